#pragma once

#include "services/backup/backup_types.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lumaret {

// The local backup library. Everything here only reads files and keeps no state, so it may run
// on any thread; callers keep it off the UI thread because the size walk can be long.
// A folder that cannot be listed throws FileSystemError.

// The backups in <outputDir>/backup, newest date first; empty when that folder does not exist.
// Throws only when <outputDir>/backup itself cannot be listed: a device folder that cannot be
// read is left out and the others are still listed. A backup with a folder inside that cannot be
// read is listed, with that folder named in BackupSummary::unreadable.
QList<BackupSummary> listBackups(const QString &outputDir);

// The entries of <outputDir>/backup (device folders and run records) as "name/inode", sorted,
// without looking inside any: a cheap sign that another process added, removed or replaced a
// backup or ended a run since the library was listed. Empty when the folder cannot be listed.
// Never throws; any thread.
QStringList libraryEntries(const QString &outputDir);

// The folder that holds Manifest.db: dir itself, dir/udid, a sub-folder of dir, or a folder of the
// same name inside such a sub-folder. nullopt when there is none.
std::optional<QString> findBackupDir(const QString &dir, const QString &udid = {});

// Whether the backup in dir is encrypted: Manifest.plist's IsEncrypted when it says true;
// otherwise, unless it says false, whether Manifest.db lacks the SQLite header and Manifest.plist
// holds the key it is read with. A catalogue that is neither a database nor said to be encrypted
// (zeros, a file cut short) is a damaged one, not an encrypted one.
bool isEncryptedBackup(const QString &dir);

// The device fields of dir/Info.plist.
BackupInfo _readBackupInfo(const QString &dir);

// IsEncrypted of a binary property list's root dictionary; nullopt on anything unexpected.
std::optional<bool> bplistRootBool(const QByteArray &bytes);

// Whether dir/Manifest.db starts with the SQLite header (true when it is missing or cannot be
// read as a regular file: it then tells nothing).
bool _manifestDbReadable(const QString &dir);

// What _dirSize found below a folder.
struct FolderSize {
    qint64 bytes = 0;  // the regular files' sizes; links are neither followed nor counted
    // The first folder that could not be listed or searched, as a path ("" when none): the files
    // below it are not counted.
    QString unreadable;
    // The walk stopped at its bound of depth or entries, far past any real backup's: bytes counts
    // only what came before.
    bool cut = false;
};
// The size below dir, walked without recursion, never through a link, with one descriptor per
// level and a bounded depth and number of entries. Nothing when dir is not a folder. Never throws.
FolderSize _dirSize(const QString &dir);
QString _manifestDate(const QString &dir);

}  // namespace lumaret
