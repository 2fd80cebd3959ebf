#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace lumaret {

// The initials of a name (first letters of its first two words, upper-cased) on a disc whose
// colour follows from the name, so that the same person keeps one colour.
void paintAvatar(QPainter &painter, const QRectF &box, const QString &name);
QString avatarInitials(const QString &name);

}  // namespace lumaret
