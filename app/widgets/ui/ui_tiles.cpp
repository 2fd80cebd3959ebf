/*
 * Draws icon tiles, status dots and progress bars, each from values held in the widget. The tile
 * painting is a free function taking a painter and a box, so IconTile::paintEvent and callers
 * without a widget share it. The setters of the dot and the bar return early when nothing changes,
 * and otherwise store the new state and schedule a repaint.
 */
#include "ui_tiles.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace lumaret {

namespace {

constexpr qreal kDot = 7;
constexpr qreal kDotGap = 6;
constexpr qreal kGlowReach = 4;

double clampedValue(double value)
{
    // NaN needs its own case: std::clamp would pass it through, and as NaN never equals itself,
    // Meter::setValue would repaint on every such call.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

// Moves each channel the fraction t of its way to 255 and keeps the alpha. With t at 0.12, a
// channel of 100 becomes 119.
QColor towardWhite(const QColor &c, qreal t)
{
    return QColor(qRound(c.red() + (255 - c.red()) * t), qRound(c.green() + (255 - c.green()) * t),
                  qRound(c.blue() + (255 - c.blue()) * t), c.alpha());
}

}  // namespace

IconTile::IconTile(Glyph icon, const QColor &color, qreal size, QWidget *parent)
    : ThemedWidget(parent), _icon(icon), _color(color), _size(size)
{
    setFixedSize(sizeHint());
}

QSize IconTile::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(_size));
    return {side, side};
}

void paintIconTile(QPainter &painter, const QRectF &box, Glyph icon, const QColor &color)
{
    // The painter may belong to a caller that goes on drawing, so its pen, brush and hints are
    // restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, towardWhite(color, 0.12));
    gradient.setColorAt(1, color);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // The width alone sets the corner radius and glyph size, hence the need for a square box. At
    // 40 the radius is 10.4 and the glyph 22.4.
    const qreal size = box.width();
    painter.drawRoundedRect(box, 0.26 * size, 0.26 * size);
    const qreal glyph = 0.56 * size;
    paintGlyph(painter, icon, QRectF(box.center().x() - glyph / 2, box.center().y() - glyph / 2,
                                     glyph, glyph),
               Qt::white);
    painter.restore();
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Paints at the exact size, not the widget's rounded-up side: a size of 22.5 fills 22.5 of 23
    // units.
    paintIconTile(painter, QRectF(0, 0, _size, _size), _icon, _color);
}

CategoryTile::CategoryTile(const QString &category, qreal size, QWidget *parent)
    : IconTile(categoryStyle(category).glyph, categoryStyle(category).color, size, parent)
{
}

StatusDot::StatusDot(bool on, bool warn, const QString &label, QWidget *parent)
    : ThemedWidget(parent), _on(on), _warn(warn), _label(label)
{
    // Set on the widget so that sizeHint measures with the same font paintEvent draws with.
    setFont(uiFont(11.5, 600));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::set(bool on, bool warn, const QString &label)
{
    if (on == _on && warn == _warn && label == _label)
        return;
    _on = on;
    _warn = warn;
    _label = label;
    // The width depends on the label, so the layout has to ask for sizeHint again.
    updateGeometry();
    update();
}

QSize StatusDot::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal width = kDot + kDotGap + metrics.horizontalAdvance(_label);
    // Leaves room for the glow above and below the dot, at least 7 + 2 × 4 = 15, even if the font
    // is lower.
    const qreal height = std::max(metrics.height(), kDot + 2 * kGlowReach);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QColor StatusDot::color() const
{
    // Being on takes precedence: with both flags set, the warning colour is not used.
    if (_on)
        return colors().success;
    if (_warn)
        return QColor::fromRgba(fixed_colors::kWarningOrange);
    return colors().textTertiary;
}

void StatusDot::paintEvent(QPaintEvent *)
{
    const QColor c = color();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(kDot / 2, height() / 2.0);
    painter.setPen(Qt::NoPen);
    if (_on) {
        QRadialGradient glow(centre, kDot / 2 + kGlowReach);
        QColor inner = c;
        inner.setAlphaF(0.35);
        QColor outer = c;
        outer.setAlphaF(0);
        // The stop sits at the dot's edge, 3.5 / 7.5 or about 0.47 of the radius, so the fade
        // begins where the dot ends.
        glow.setColorAt(kDot / 2 / (kDot / 2 + kGlowReach), inner);
        glow.setColorAt(1, outer);
        painter.setBrush(glow);
        painter.drawEllipse(centre, kDot / 2 + kGlowReach, kDot / 2 + kGlowReach);
    }
    painter.setBrush(c);
    painter.drawEllipse(centre, kDot / 2, kDot / 2);
    painter.setPen(c);
    painter.setFont(font());
    painter.drawText(QRectF(kDot + kDotGap, 0, width() - kDot - kDotGap, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _label);
}

Meter::Meter(double value, std::optional<QColor> color, qreal height, QWidget *parent)
    : ThemedWidget(parent),
      _value(clampedValue(value)),
      _color(std::move(color)),
      _height(height)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::ceil(height)));
}

void Meter::setValue(double value)
{
    const double clamped = clampedValue(value);
    if (clamped == _value)
        return;
    _value = clamped;
    update();
}

QSize Meter::sizeHint() const
{
    return {100, static_cast<int>(std::ceil(_height))};
}

void Meter::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), _height);
    QPainterPath clip;
    // A radius of the full thickness comes out as a fully rounded end.
    clip.addRoundedRect(track, _height / 2, _height / 2);
    // The clip rounds the fill as well as the track, so a very short fill follows the curve of the
    // left end instead of showing square corners.
    painter.setClipPath(clip);
    painter.fillRect(track, c.fill);
    // At width 200 a value of 0.25 fills 50 units; without a colour of its own the bar takes the
    // current accent.
    painter.fillRect(QRectF(0, 0, width() * _value, _height), _color.value_or(c.accent));
}

}  // namespace lumaret
