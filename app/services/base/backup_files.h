#pragma once

#include <QByteArray>
#include <QString>

namespace lumaret {

// Opening the files of a backup, which may come from anywhere: only regular files, never through
// a symbolic link, and small files only up to a bound.

// The largest property list (Info.plist, Manifest.plist) read whole.
inline constexpr qint64 kMaxPlistBytes = 64 * 1024 * 1024;

// Reads a whole regular file of at most maxBytes, refusing a symbolic link, a folder, a device or
// a pipe (which is never waited on). Throws FileSystemError with the path: "fichier trop
// volumineux" above maxBytes, "lecture impossible" for any other failure.
QByteArray readRegularFile(const QString &path, qint64 maxBytes);

// Whether path names a regular file itself, not through a symbolic link. Any thread.
bool isRegularFileNoFollow(const QString &path);

// Whether name, a single path component, is a regular file inside the sub-folder sub of folder,
// with neither the file nor sub a symbolic link: whatever it is, it lies inside folder.
bool isRegularFileBelow(const QString &folder, const QString &sub, const QString &name);

}  // namespace lumaret
