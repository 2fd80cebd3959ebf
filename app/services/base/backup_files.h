#pragma once

#include "services/base/regular_file.h"

#include <QByteArray>
#include <QString>

namespace lumaret {

// Opening the files of a backup, which may come from anywhere: only regular files, never through
// a symbolic link, and small files only up to a bound.
//
// The backup folder is the root the user chose and may itself be reached through a link of
// theirs; everything below it is reached from the folder's open descriptor, one component at a
// time, none of them followed if it is a link. A folder or link swapped in below the backup
// folder while a file is looked up, checked and opened can therefore never lead the open outside
// it: the open fails instead. Any thread.

// The largest property list (Info.plist, Manifest.plist) read whole.
inline constexpr qint64 kMaxPlistBytes = 64 * 1024 * 1024;

// Whether name, a single path component, is a regular file inside the sub-folder sub of folder,
// with neither the file nor sub a symbolic link: whatever it is, it lies inside folder.
bool isRegularFileBelow(const QString &folder, const QString &sub, const QString &name);

// Opens relative ("Manifest.db", "ab/abcdef…": components joined by "/", none empty, "." or
// "..") inside backupDir, walking from backupDir's descriptor without following any link below
// it. Throws FileSystemError (path: backupDir/relative): notRegularFileText() when a component
// is a link, a folder is not one, or the file is not a regular file (a pipe, a socket, a
// device, a folder); "lecture impossible" when something is absent or cannot be opened.
RegularFile openBackupFile(const QString &backupDir, const QString &relative);

// openBackupFile for a path built from a backup's layout: a stored file (its decrypted copy has
// the same layout below the cache folder), "<folder>/<first two characters of id>/<id>", is
// walked from <folder>; any other path from its parent folder. Throws as openBackupFile does.
RegularFile openBackupFile(const QString &path);

}  // namespace lumaret
