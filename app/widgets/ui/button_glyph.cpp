/*
 * Keeps a glyph or a turning spinner as the icon of a push button, in a colour taken from the
 * button's state. The helper is a child of its button and is found again by object name, so a
 * second install() changes the existing one. The animation's ticks, setSpinning() and the watched
 * button events all end in redraw(), which paints a new pixmap and sets it as the icon.
 */
#include "button_glyph.h"

#include "theme.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVariantAnimation>

namespace lumaret {

namespace {

constexpr qreal kPixelRatio = 2;
constexpr int kTurnMs = 900;
// Room between the glyph and the label, part of the icon.
constexpr int kGap = 7;

// The first match decides: disabled wins over the accent property, which wins over the kind. A
// button of another kind, or of none, gets white.
QColor glyphColor(const QPushButton *button)
{
    const AppColors &c = AppColorsX::c(button);
    if (!button->isEnabled())
        return c.textTertiary;
    if (button->property(ButtonGlyph::kAccentProperty).toBool())
        return c.accent;
    const QString kind = button->property("kind").toString();
    if (kind == QLatin1String("outlined"))
        return c.text;
    if (kind == QLatin1String("text"))
        return QColor::fromRgba(fixed_colors::kPrimary);
    return Qt::white;
}

QPixmap blankPixmap(int side)
{
    // The gap widens the pixmap only: a side of 16 gives 23 by 16 logical, 46 by 32 device pixels.
    QPixmap pixmap(QSize(side + kGap, side) * kPixelRatio);
    pixmap.setDevicePixelRatio(kPixelRatio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A three-quarter ring of stroke 2, turned by `angle` degrees.
QPixmap spinnerPixmap(const QColor &color, qreal angle)
{
    // In the glyph's box, so the button keeps its size while it spins.
    QPixmap pixmap = blankPixmap(ButtonGlyph::kGlyphSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // (16 - 14) / 2 + 1 = 2, and the ring is 12 wide, so it runs from 2 to 14. The pen of 2 adds 1
    // on either side, which makes the spinner 14 across.
    const qreal inset = (ButtonGlyph::kGlyphSize - ButtonGlyph::kSpinnerSize) / 2.0 + 1;
    const QRectF ring(inset, inset, ButtonGlyph::kSpinnerSize - 2, ButtonGlyph::kSpinnerSize - 2);
    // drawArc() counts in sixteenths of a degree, counterclockwise; the minus sign makes the
    // growing angle turn the ring clockwise.
    painter.drawArc(ring, qRound(-angle * 16), 270 * 16);
    return pixmap;
}

}  // namespace

ButtonGlyph::ButtonGlyph(QPushButton *button, Glyph glyph)
    : QObject(button), _button(button), _glyph(glyph), _turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("buttonGlyph"));
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(kTurnMs);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this] { redraw(); });
    button->installEventFilter(this);
    redraw();
}

ButtonGlyph *ButtonGlyph::install(QPushButton *button, Glyph glyph)
{
    if (ButtonGlyph *existing = of(button)) {
        existing->_glyph = glyph;
        existing->redraw();
        return existing;
    }
    return new ButtonGlyph(button, glyph);
}

ButtonGlyph *ButtonGlyph::of(const QPushButton *button)
{
    return button->findChild<ButtonGlyph *>(QStringLiteral("buttonGlyph"), Qt::FindDirectChildrenOnly);
}

void ButtonGlyph::setSpinning(bool spinning)
{
    if (spinning == _spinning)
        return;
    _spinning = spinning;
    if (spinning)
        _turn->start();
    else
        _turn->stop();
    redraw();
}

bool ButtonGlyph::eventFilter(QObject *watched, QEvent *event)
{
    // glyphColor() reads the accent and kind properties, so a change of a dynamic property can
    // change the colour too.
    if (watched == _button &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange ||
         event->type() == QEvent::DynamicPropertyChange))
        redraw();
    return QObject::eventFilter(watched, event);
}

void ButtonGlyph::redraw()
{
    const QColor color = glyphColor(_button);
    QPixmap pixmap;
    if (_spinning) {
        pixmap = spinnerPixmap(color, _turn->currentValue().toDouble());
    } else {
        pixmap = blankPixmap(kGlyphSize);
        QPainter painter(&pixmap);
        paintGlyph(painter, _glyph, QRectF(0, 0, kGlyphSize, kGlyphSize), color);
    }
    QIcon icon;
    // Setting the disabled pixmap as well keeps Qt from deriving a greyed one; glyphColor() has
    // already chosen the disabled colour.
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    _button->setIcon(icon);
    // Includes the gap, 23 by 16, so that the icon is not scaled down to the style's default size.
    _button->setIconSize(pixmap.deviceIndependentSize().toSize());
}

}  // namespace lumaret
