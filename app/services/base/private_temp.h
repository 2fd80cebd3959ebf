#pragma once

#include <QString>

namespace lumaret {

// The per-user private folder inside the system temporary folder, <temp>/lumaret-<uid>, where
// decrypted copies and converted media live.

// Its path; touches nothing. Any thread.
QString privateTempPath();

// Its path after making sure that it is a real folder (not a symlink) owned by this user with
// mode 0700, creating it when missing. A folder with looser rights is not trusted: it is moved
// aside and emptied, and a fresh one is made, so nothing another user put there is ever read.
// Any thread. Throws FileSystemError "dossier temporaire non sûr" when it belongs to someone else
// or is not a folder, and "dossier temporaire impossible à créer" when it cannot be made.
QString ensurePrivateTempDir();

// Whether a copy made earlier at path may be used instead of making it again: when path lies in
// the private folder, that folder is checked first (see ensurePrivateTempDir, whose failures are
// thrown), and the copy must be a regular file itself, not a symbolic link. Any thread.
bool usableCachedCopy(const QString &path);

// Whether path, once "." and ".." are resolved, lies strictly below folder.
bool isStrictlyInside(const QString &path, const QString &folder);

}  // namespace lumaret
