/*
 * Draws a three-quarter arc whose start angle a timer moves on while the widget is shown.
 */
#include "widgets/ui/spinner.h"

#include <QPainter>

namespace lumaret {

Spinner::Spinner(int size, qreal thickness, QWidget *parent)
    : ThemedWidget(parent), _thickness(thickness)
{
    setFixedSize(size, size);
    _timer.setInterval(40);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 40 ms make a full turn in 1.2 seconds.
        _angle = (_angle + 12) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent *)
{
    _timer.start();
}

void Spinner::hideEvent(QHideEvent *)
{
    _timer.stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colors().accent, _thickness, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = _thickness;
    // drawArc counts sixteenths of a degree, counter-clockwise, so the negated start turns the
    // ring clockwise.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -_angle * 16, 270 * 16);
}

}  // namespace lumaret
