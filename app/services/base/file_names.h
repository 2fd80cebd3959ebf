#pragma once

#include <QString>

namespace lumaret {

// Names that come from a backup (file names, extensions, titles) made fit to reach a path.

// The longest file name the file systems we write to accept, in bytes of UTF-8.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// The bidirectional embedding, override and isolate controls (U+202A to U+202E, U+2066 to
// U+2069): in a name they make "photo\u202Egnp.exe" show as "photoexe.png".
bool isBidiControl(char16_t c);
QString withoutBidiControls(QString text);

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
