#pragma once

#include "services/base/text_utils.h"

#include <QString>

namespace lumaret {

// Names that come from a backup (file names, extensions, titles) made fit to reach a path.

// ".ext" of name when it has a real extension: after its last dot, which is not its first
// character, at most 16 letters and digits. Empty otherwise (".bashrc", "v1.2 notes", "a.").
QString plainExtension(const QString &name);

// The longest file name the file systems we write to accept, in bytes of UTF-8.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// name with its control characters (C0, DEL, C1, the line and paragraph separators and the
// bidirectional controls) and slashes removed, so that it stays one component of a path and
// shows as what it is; "." and ".." become empty.
QString pathSafeName(const QString &name);

// The name a file written into a folder the user chose gets from a name the backup gave: its
// last path component with control characters and leading dots removed (never a hidden file).
// An empty result, or one longer than maxBytes in UTF-8, is replaced by `fallback` followed by
// the name's own extension when that is short and plain. `fallback` must be a short plain name
// itself.
QString exportFileName(const QString &name, const QString &fallback,
                       qsizetype maxBytes = kMaxFileNameBytes);

// A path a save dialog gave, its last component made usable as exportFileName does.
QString exportTarget(const QString &path, const QString &fallback);

}  // namespace lumaret
