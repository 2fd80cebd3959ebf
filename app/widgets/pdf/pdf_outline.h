#pragma once

#include <QByteArray>
#include <QString>

namespace lumaret {

// Enters `title` in the outline (the bookmarks) of a finished PDF as one entry that opens its
// first page, and asks viewers to show the outline, by appending an incremental update: the file
// is otherwise left byte for byte as it was. Made for the classic cross-reference tables that
// QPdfWriter writes. Returns false and leaves `pdf` unchanged when it cannot find the catalog,
// the first page or the cross-reference table. Any thread.
bool addPdfOutline(QByteArray &pdf, const QString &title);

}  // namespace lumaret
