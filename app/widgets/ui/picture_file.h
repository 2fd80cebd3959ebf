#pragma once

#include <QImage>
#include <QString>

namespace lumaret {

// Decodes the picture in path, a stored file of a backup or a converted one, opened as a regular
// file of its own: a pipe or a device in its place is refused at once instead of holding the
// decoding worker up, and the file decoded is the one checked. With a positive maxWidth a wider
// picture is scaled down to it while decoding. A null image when the file cannot be opened or
// decoded. Any thread.
QImage decodePictureFile(const QString &path, int maxWidth = 0);

}  // namespace lumaret
