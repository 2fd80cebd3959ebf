#pragma once

#include <QPixmap>

class QWidget;

namespace lumaret {

// Fades `before` (a picture of what `area` showed) out over `area`'s new content in `ms`
// milliseconds, then removes the picture. Returns the overlay, which deletes itself.
QWidget *crossFade(QWidget *area, const QPixmap &before, int ms);

}  // namespace lumaret
