/*
 * Opens a stored picture through the backup file layer, learns its size ahead of decoding and
 * decodes it, shrunk when it is wider than allowed.
 */
#include "widgets/ui/picture_file.h"

#include "services/base/backup_files.h"
#include "services/base/fs_error.h"
#include "services/base/regular_file.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>

namespace lumaret {

QImage decodePictureFile(const QString &path, int maxWidth)
{
    QFile file;
    try {
        openBackupFile(path).handTo(file);
    } catch (const FileSystemError &) {
        return {};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // 4000 x 3000 with maxWidth 1000 decodes at 1000 x 750.
    if (maxWidth > 0 && full.isValid() && full.width() > maxWidth) {
        reader.setScaledSize(QSize(
            maxWidth, std::max(1, qRound(double(full.height()) * maxWidth / full.width()))));
    }
    return reader.read();
}

}  // namespace lumaret
