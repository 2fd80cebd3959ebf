#include "services/backup/backup_removal.h"

#include "services/backup/backup_completeness.h"

#include <QDateTime>
#include <QDir>

namespace lumaret {

BackupRemoval removeBackupFolder(const QString &outputDir, const QString &udid)
{
    BackupRemoval result;
    // One entry of the library's folder, or no record is written and nothing is removed.
    if (udid.isEmpty() || udid.contains(u'/') || udid.contains(QChar(0)) || udid == u"." ||
        udid == u"..")
        return result;
    const OwnedFd root = openBackupRoot(QDir(outputDir).filePath(QStringLiteral("backup")));
    if (!root.valid())
        return result;
    keepRunUnfinishedAt(root.get(), udid, QDateTime::currentDateTimeUtc());
    result.removed = removeTreeAt(root.get(), udid, &result.remains);
    if (result.removed)
        clearRunUnfinishedAt(root.get(), udid);
    return result;
}

}  // namespace lumaret
