#pragma once

#include "services/base/regular_file.h"

#include <QByteArray>
#include <QString>

namespace lumaret {

// Opening the files of a backup, which may come from anywhere: only regular files, never through
// a symbolic link, and small files only up to a bound.

// The largest property list (Info.plist, Manifest.plist) read whole.
inline constexpr qint64 kMaxPlistBytes = 64 * 1024 * 1024;

// Whether name, a single path component, is a regular file inside the sub-folder sub of folder,
// with neither the file nor sub a symbolic link: whatever it is, it lies inside folder.
bool isRegularFileBelow(const QString &folder, const QString &sub, const QString &name);

}  // namespace lumaret
