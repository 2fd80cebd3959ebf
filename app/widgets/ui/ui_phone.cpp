/*
 * Draws the phone pictures: a still phone, a phone that fills with water to show progress, and the
 * square logo. The progress phone is driven by two animations, one looping the wave's phase and
 * one easing the water level, and both end in repaintIfChanged, which asks for a repaint only if
 * the recorded paint inputs have changed. The wave starts in showEvent and stops in hideEvent, so
 * it costs nothing while hidden. Free functions at the top draw the parts in the coordinates they
 * are given and keep no state of their own.
 */
#include "ui_phone.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace lumaret {

namespace {

constexpr qreal kTwoPi = 2 * std::numbers::pi;

// The gradient is fixed to absolute y positions, not to the shape it fills. Rising water therefore
// uncovers more of the same gradient instead of stretching it.
QLinearGradient screenGradient(qreal top, qreal bottom)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, QColor::fromRgba(fixed_colors::kPhoneScreenTop));
    g.setColorAt(1, QColor::fromRgba(fixed_colors::kPhoneScreenBottom));
    return g;
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(std::clamp<qreal>(alpha, 0, 1));
    return c;
}

// The closed area under a sine wave across the screen, down to its bottom edge.
QPainterPath wavePath(const QRectF &screen, qreal waterY, qreal amplitude, qreal phase,
                      qreal shift)
{
    // Starts at the bottom left, follows the surface in steps of one unit, then closes through the
    // bottom right. The surface shows 1.2 waves across the width, and a phase going from 0 to 1
    // adds one full turn, so the loop restarts without a jump.
    QPainterPath path(screen.bottomLeft());
    for (int x = 0; x <= screen.width(); ++x) {
        const qreal angle = kTwoPi * x * 1.2 / screen.width() + kTwoPi * phase + shift;
        path.lineTo(screen.left() + x, waterY + amplitude * std::sin(angle));
    }
    path.lineTo(screen.bottomRight());
    path.closeSubpath();
    return path;
}

void paintGlow(QPainter &painter, const QRectF &body, qreal phase)
{
    // The pulse runs between 0 and 1, which moves the centre's opacity from 0.2 to 0.28 and the
    // radius from 50 to 53.
    const qreal pulse = 0.5 + 0.5 * std::sin(kTwoPi * phase);
    const QColor accent = QColor::fromRgba(fixed_colors::kPrimary);
    QRadialGradient glow(body.center(), 56);
    glow.setColorAt(0, withAlpha(accent, 0.2 + 0.08 * pulse));
    glow.setColorAt(1, withAlpha(accent, 0));
    // This pen setting outlasts the function: PhoneProgress::paintEvent draws the body and waves
    // without an outline because of it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    const qreal radius = 100 * (0.5 + 0.03 * pulse);
    painter.drawEllipse(body.center(), radius, radius);
}

void paintSweep(QPainter &painter, const QRectF &screen, qreal phase)
{
    // The band's top climbs from the screen's bottom to 1.4 screen heights above it. On a screen
    // 91 high, the 22-high band has left the top at a phase of about 0.89, so each cycle ends with
    // a short pause. The caller's clip hides what lies outside the screen.
    const qreal top = screen.bottom() - screen.height() * std::fmod(1.4 * phase, 1.4);
    const QRectF band(screen.left(), top, screen.width(), 22);
    QLinearGradient g(band.topLeft(), band.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255, 0));
    g.setColorAt(0.5, QColor(255, 255, 255, qRound(255 * 0.3)));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(band, g);
}

}  // namespace

PhoneGlyph::PhoneGlyph(qreal size, bool lit, QWidget *parent)
    : ThemedWidget(parent), _size(size), _lit(lit)
{
    // Needs _size to be set already, as sizeHint computes from it. A size of 100 gives 52 by 100.
    setFixedSize(sizeHint());
}

void PhoneGlyph::setLit(bool lit)
{
    if (lit == _lit)
        return;
    _lit = lit;
    update();
}

QSize PhoneGlyph::sizeHint() const
{
    return {static_cast<int>(std::ceil(0.52 * _size)), static_cast<int>(std::ceil(_size))};
}

void PhoneGlyph::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    const qreal s = _size;
    const QColor bodyColor = _lit ? c.text : c.textTertiary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF body(0, 0, 0.52 * s, s);
    painter.setBrush(bodyColor);
    painter.drawRoundedRect(body, 0.17 * s, 0.17 * s);
    const qreal pad = 0.045 * s;
    const QRectF screen = body.adjusted(pad, pad, -pad, -pad);
    if (_lit)
        painter.setBrush(screenGradient(screen.top(), screen.bottom()));
    else
        painter.setBrush(c.fill);
    painter.drawRoundedRect(screen, 0.13 * s, 0.13 * s);
    // The notch has the same proportions as in PhoneProgress: 17.68 by 6 at size 100.
    const QSizeF notch(0.34 * 0.52 * s, 0.06 * s);
    const QRectF notchBox(screen.center().x() - notch.width() / 2, screen.top() + 0.05 * s,
                          notch.width(), notch.height());
    painter.setBrush(bodyColor);
    painter.drawRoundedRect(notchBox, notch.height() / 2, notch.height() / 2);
}

PhoneProgress::PhoneProgress(std::optional<double> progress, qreal size, QWidget *parent)
    : ThemedWidget(parent),
      _progress(progress),
      _size(size),
      _level(progress.value_or(kIndeterminateLevel)),
      _wave(new QVariantAnimation(this)),
      _levelTween(new QVariantAnimation(this))
{
    // The first level is taken over directly in the initialisers, without easing. The wave is only
    // configured here; showEvent starts it.
    setFixedSize(sizeHint());
    _wave->setObjectName(QStringLiteral("wave"));
    _wave->setStartValue(0.0);
    _wave->setEndValue(1.0);
    _wave->setDuration(kWavePeriodMs);
    _wave->setLoopCount(-1);
    connect(_wave, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _phase = v.toDouble();
        repaintIfChanged();
    });
    _levelTween->setObjectName(QStringLiteral("levelTween"));
    _levelTween->setDuration(kLevelTweenMs);
    _levelTween->setEasingCurve(QEasingCurve::OutCubic);
    connect(_levelTween, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _level = v.toDouble();
        repaintIfChanged();
    });
}

void PhoneProgress::setProgress(std::optional<double> progress)
{
    const double target = progress.value_or(kIndeterminateLevel);
    // Compared before _progress is overwritten. Going from no progress to exactly 0.08 keeps the
    // target and starts no tween, yet indeterminate() changes, which the final repaintIfChanged
    // picks up.
    const bool sameTarget = _progress.value_or(kIndeterminateLevel) == target;
    _progress = progress;
    if (!sameTarget) {
        // Stopping first matters because start() does nothing on a running animation. The new
        // tween begins at the level now drawn, so a change in mid-ease continues from there
        // without a jump.
        _levelTween->stop();
        _levelTween->setStartValue(_level);
        _levelTween->setEndValue(target);
        _levelTween->start();
    }
    repaintIfChanged();
}

QSize PhoneProgress::sizeHint() const
{
    const qreal k = _size / 100;
    return {static_cast<int>(std::ceil(92 * k)), static_cast<int>(std::ceil(106 * k))};
}

void PhoneProgress::showEvent(QShowEvent *event)
{
    ThemedWidget::showEvent(event);
    if (_wave->state() != QAbstractAnimation::Running)
        _wave->start();
}

void PhoneProgress::hideEvent(QHideEvent *event)
{
    // Only the wave stops; a level tween under way runs on while hidden. The next showEvent
    // restarts the wave from phase 0.
    _wave->stop();
    ThemedWidget::hideEvent(event);
}

PhoneProgress::PaintInputs PhoneProgress::currentInputs() const
{
    return {_level, _phase, indeterminate(), colors().text.rgba()};
}

void PhoneProgress::repaintIfChanged()
{
    // Before the first paint _painted is empty and counts as different, so an update is requested.
    if (_painted != currentInputs())
        update();
}

void PhoneProgress::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    _painted = currentInputs();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on everything is drawn in units of a 92 by 106 box, whatever the real size. The
    // body spans x 20 to 72 and y 3 to 103.
    painter.scale(_size / 100, _size / 100);
    const QRectF body((92 - 52) / 2.0, (106 - 100) / 2.0, 52, 100);
    paintGlow(painter, body, _phase);
    painter.setBrush(c.text);
    painter.drawRoundedRect(body, 17, 17);

    const QRectF screen = body.adjusted(4.5, 4.5, -4.5, -4.5);
    QPainterPath screenShape;
    screenShape.addRoundedRect(screen, 13, 13);
    painter.save();
    painter.setClipPath(screenShape);
    painter.fillRect(screen, c.fill);
    const double level = std::clamp(_level, 0.0, 1.0);
    // y grows downwards, so a higher level gives a smaller waterY: the screen spans 7.5 to 98.5,
    // and level 0.5 puts the water at 53.
    const qreal waterY = screen.bottom() - screen.height() * level;
    // A practically full screen gets a flat surface, since wave troughs would leave gaps along the
    // top edge.
    const qreal amplitude = level >= 0.995 ? 0 : 1.8;
    painter.setBrush(withAlpha(QColor::fromRgba(fixed_colors::kPhoneScreenTop), 0.45));
    // The paler back wave is drawn first, 1.3 times as high and shifted by almost half a turn, so
    // its crests show above the front wave's troughs.
    painter.drawPath(wavePath(screen, waterY, 1.3 * amplitude, _phase, 0.9 * std::numbers::pi));
    painter.setBrush(screenGradient(screen.top(), screen.bottom()));
    painter.drawPath(wavePath(screen, waterY, amplitude, _phase, 0));
    if (indeterminate())
        paintSweep(painter, screen, _phase);
    // Lifts the screen clip before the notch is drawn on top of the water.
    painter.restore();

    const QSizeF notch(17.68, 6);
    painter.setBrush(c.text);
    painter.drawRoundedRect(QRectF(body.center().x() - notch.width() / 2,
                                   screen.top() + 8 - notch.height() / 2, notch.width(),
                                   notch.height()),
                            3, 3);
}

LogoMark::LogoMark(int size, qreal radius, QWidget *parent) : QWidget(parent), _radius(radius)
{
    setFixedSize(size, size);
}

void LogoMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor::fromRgba(fixed_colors::kPhoneScreenTop));
    fill.setColorAt(1, QColor::fromRgba(fixed_colors::kPhoneScreenBottom));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), _radius, _radius);
    // At size 40 the glyph is 24 wide and starts 8 in from each edge.
    const qreal glyph = width() * 0.6;
    paintGlyph(painter, Glyph::Smartphone,
               QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph), Qt::white);
}

}  // namespace lumaret
