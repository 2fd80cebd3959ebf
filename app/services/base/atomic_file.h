#pragma once

#include "services/base/regular_file.h"

#include <QByteArray>
#include <QString>

namespace lumaret {

// Files that another worker or a later start may read while they are being written.

// The creation mode of a file the user exports: an ordinary file of theirs, which the process's
// umask narrows like every other. Private files keep 0600.
inline constexpr unsigned kUserFileMode = 0666;

// Writes `bytes` to a new file of a unique name beside `target` (`target` + ".part-" and a suffix
// of this write's own, created with `mode` under the umask), flushes it to disk and renames it
// over `target`, so a reader sees either the old file or the new one, never a mix. Nothing is left
// behind on failure and the old target stays untouched. Any thread; writers of the same target
// never share a temporary file, but the last rename wins: callers that read, change and write
// serialize that themselves. Throws FileSystemError (path: target) with writeFailureText of the failing call's
// errno, or "remplacement impossible" when the final rename is refused.
void replaceFileAtomically(const QString &target, const QByteArray &bytes, unsigned mode = 0600);

// Copies `source` into the new file `target` (which must not exist), created with `mode` under
// the umask: the copy does not take the source's permissions. Any thread. Throws FileSystemError
// (path: target): "copie impossible" when the source cannot be opened or is not a regular file of
// its own (a pipe is never waited on; with Links::Follow the source may be a link to a regular
// file), else writeFailureText. The source is copied up to its size when opened.
void copyToNewFile(const QString &source, const QString &target, unsigned mode,
                   Links links = Links::Refuse);
// The same from a source already open (a backup's file reached from its folder's descriptor),
// read from its current position.
void copyToNewFile(RegularFile &source, const QString &target, unsigned mode);

// Creates `folder` and its missing parents; the last component gets `mode` and is tightened to
// it when it already exists with looser permissions. Any thread. Throws FileSystemError
// "dossier impossible à créer" when it cannot be made or is not a folder.
void ensureFolder(const QString &folder, unsigned mode);

// The fixed text of a failed write: "disque plein" (no space, quota), "écriture refusée"
// (permission, read-only file system) or "écriture impossible" (anything else).
QString writeFailureText(int error);

}  // namespace lumaret
