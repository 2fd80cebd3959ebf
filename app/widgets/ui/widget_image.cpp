/*
 * Draws a widget into a caller's image through a painter whose direction is set before rendering.
 */
#include "widgets/ui/widget_image.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace lumaret {

void renderAsShown(QWidget &widget, QImage &image)
{
    QPainter painter(&image);
    painter.setLayoutDirection(widget.layoutDirection());
    widget.render(&painter);
}

}  // namespace lumaret
