/*
 * Shows an old picture of a widget over its new content and lets it fade: a child widget the size
 * of the area repaints the picture at an opacity that an animation drives from 1 to 0, and the
 * animation's end schedules the child's deletion.
 */
#include "cross_fade.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace lumaret {

namespace {

class FadeOverlay final : public QWidget {
public:
    FadeOverlay(QWidget *area, const QPixmap &before, int ms) : QWidget(area), _before(before)
    {
        // Clicks made during the fade reach the new content underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Taken once: a resize of the area during the fade does not resize the overlay.
        setGeometry(area->rect());
        auto *fade = new QVariantAnimation(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(ms);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            _opacity = value.toDouble();
            update();
        });
        connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        raise();
        show();
        fade->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(_opacity);
        painter.drawPixmap(0, 0, _before);
    }

private:
    QPixmap _before;
    qreal _opacity = 1.0;
};

}  // namespace

QWidget *crossFade(QWidget *area, const QPixmap &before, int ms)
{
    return new FadeOverlay(area, before, ms);
}

}  // namespace lumaret
