/*
 * Makes push buttons whose look the style sheet picks from a property, and two buttons that paint
 * themselves. GlyphButton and Switch take clicking and checking from QAbstractButton and only draw
 * the state they find. Colours are looked up at each paint, unless a GlyphButton was given its
 * own, and both widgets stay at their size hint in a layout.
 */
#include "ui_controls.h"

#include "theme.h"

#include <QPainter>
#include <QStyle>
#include <QtMath>

namespace lumaret {

namespace {

// The switch asks for exactly this size, and the thumb's positions are derived from it.
constexpr QSizeF kTrack{52, 32};

}  // namespace

void setButtonKind(QPushButton *button, ButtonKind kind)
{
    switch (kind) {
    case ButtonKind::Filled: button->setProperty("kind", QStringLiteral("filled")); break;
    case ButtonKind::Outlined: button->setProperty("kind", QStringLiteral("outlined")); break;
    case ButtonKind::Text: button->setProperty("kind", QStringLiteral("text")); break;
    }
    // The style sheet matches on the property only when the widget is polished again.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

QPushButton *makeButton(const QString &text, ButtonKind kind, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    setButtonKind(button, kind);
    return button;
}

GlyphButton::GlyphButton(Glyph glyph, qreal glyphSize, QWidget *parent)
    : QAbstractButton(parent), _glyph(glyph), _glyphSize(glyphSize)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GlyphButton::setColor(const QColor &color)
{
    _color = color;
    update();
}

QSize GlyphButton::sizeHint() const
{
    // Four pixels on each side leave room for the halo: a glyph of 20 gives a button of 28.
    const int side = qCeil(_glyphSize) + 8;
    return {side, side};
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Until setColor gives a valid colour, the palette decides.
    QColor color = _color.isValid() ? _color : palette().color(QPalette::ButtonText);
    if (underMouse() || isDown()) {
        QColor halo = color;
        halo.setAlphaF(isDown() ? 0.18 : 0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(rect());
    }
    const QRectF box((width() - _glyphSize) / 2, (height() - _glyphSize) / 2, _glyphSize,
                     _glyphSize);
    paintGlyph(painter, _glyph, box, color);
}

Switch::Switch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const
{
    return kTrack.toSize();
}

void Switch::paintEvent(QPaintEvent *)
{
    const AppColors &c = AppColorsX::c(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.38);
    const QRectF track(QPointF(0, (height() - kTrack.height()) / 2), kTrack);
    QColor trackColor = isChecked() ? c.success : c.textTertiary;
    if (!isChecked())
        trackColor.setAlphaF(0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The thumb of an off switch grows as soon as it is pressed, before the state changes on
    // release.
    const qreal thumb = isChecked() || isDown() ? 24 : 16;
    // Half the track's height from either end centres the thumb in the rounded cap: x = 16 when
    // off, 36 when on.
    const qreal centreX = isChecked() ? track.right() - track.height() / 2
                                      : track.left() + track.height() / 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(centreX, track.center().y()), thumb / 2, thumb / 2);
}

}  // namespace lumaret
