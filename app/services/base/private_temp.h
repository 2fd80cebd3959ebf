#pragma once

#include "services/base/owned_fd.h"

#include <QString>

namespace lumaret {

// The per-user private folder where decrypted copies and converted media live: <temp>/lumaret-<uid>
// when that is a real folder of this user, or can be made one. Another user may make that name
// first in a shared temporary folder, or put a link there: such a folder is never listed,
// entered or removed, and Lumaret works instead in a private folder of its own under the cache
// home, <cache home>/Lumaret/temp ($XDG_CACHE_HOME, else ~/.cache), checked the same way.

// Its path. The first call for a temporary folder checks the folder in the temporary folder
// (see ensurePrivateTempDir) and chooses it or the fallback for good; it may therefore make and
// replace that folder, but it never enters a folder that is not ours. Never throws: when even the
// fallback cannot be had, its path is returned and ensurePrivateTempDir says why. Any thread.
QString privateTempPath();

// Its path after making sure that it is a real folder (not a symlink) owned by this user with
// mode 0700, creating it when missing. A folder of ours with looser rights is not trusted: it is
// moved aside and removed (see removeTree), and a fresh one is made, so nothing another user put
// there is ever read. Any thread. Throws FileSystemError "dossier temporaire non sûr" when it
// belongs to someone else or is not a folder, and "dossier temporaire impossible à créer" when it
// cannot be made.
QString ensurePrivateTempDir();

// The same checks, returning the descriptor of the very folder checked (read-only, close-on-exec),
// for making and writing files below it with openat, mkdirat and renameat rather than by path.
// Throws as ensurePrivateTempDir.
OwnedFd openPrivateTempDir();

// Whether a copy made earlier at path may be used instead of making it again: when path lies in
// the private folder, that folder is checked first (see ensurePrivateTempDir, whose failures are
// thrown), and the copy must be a regular file itself, not a symbolic link. Any thread.
bool usableCachedCopy(const QString &path);

// Whether path, once "." and ".." are resolved, lies strictly below folder.
bool isStrictlyInside(const QString &path, const QString &folder);

}  // namespace lumaret
