#pragma once

#include "support/scoped_env.h"
#include "theme.h"
#include "widgets/overlays/snack_bar_host.h"

#include <QByteArray>
#include <QStringList>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <cstdlib>

namespace lumaret::test {

// The texts of the snack bar that host shows now, joined by "|"; "" when none is shown.
inline QString shownSnackText(const SnackBarHost &host)
{
    QWidget *bar = host.current();
    if (!bar)
        return {};
    QStringList texts;
    for (QLabel *label : bar->findChildren<QLabel *>())
        texts.append(label->text());
    return texts.join(u'|');
}

// The widget drawn at pixel ratio 2 over a background, as window captures draw it.
inline QImage renderAt2x(QWidget *widget, const QColor &background)
{
    widget->ensurePolished();
    if (QLayout *layout = widget->layout())
        layout->activate();
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(background);
    widget->render(&image);
    return image;
}

// The colour at a logical point of an image drawn at pixel ratio 2.
inline QColor pixelAt(const QImage &image, qreal x, qreal y)
{
    return image.pixelColor(qRound(x * 2), qRound(y * 2));
}

// True when every channel is within `tolerance` (anti-aliasing, gradients).
inline bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The visible widgets under `root` that reach past the left or right edge of one of their
// ancestors up to `root` (cut where nothing scrolls sideways), each named by its class and object
// name. Lay `root` out first.
inline QStringList cutSideways(QWidget *root)
{
    QStringList cut;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        for (QWidget *a = w->parentWidget(); a; a = a->parentWidget()) {
            const QRect r(w->mapTo(a, QPoint(0, 0)), w->size());
            if (r.left() < 0 || r.right() > a->width() - 1) {
                cut.append(QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName()
                           + QStringLiteral(" in ") + QString::fromLatin1(a->metaObject()->className()));
                break;
            }
            if (a == root)
                break;
        }
    }
    return cut;
}

// The visible wrapping labels under `root` that are given less height than their text needs at
// their width, each named by its text. Lay `root` out first.
inline QStringList squeezedLabels(QWidget *root)
{
    QStringList squeezed;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root) && label->wordWrap() && !label->text().isEmpty()
            && label->height() < label->heightForWidth(label->width()))
            squeezed.append(label->text());
    }
    return squeezed;
}

}  // namespace lumaret::test
