#pragma once

#include <QString>

namespace lumaret {

// The per-user private folder inside the system temporary folder, <temp>/lumaret-<uid>, where
// decrypted copies and converted media live.

// Its path; touches nothing. Any thread.
QString privateTempPath();

// Its path after making sure that it is a real folder (not a symlink) owned by this user with
// mode 0700, creating it when missing and tightening its mode when it is looser. Any thread.
// Throws FileSystemError "dossier temporaire non sûr" when it belongs to someone else or is not a
// folder, and "dossier temporaire impossible à créer" when it cannot be made.
QString ensurePrivateTempDir();

// Whether path, once "." and ".." are resolved, lies strictly below folder.
bool isStrictlyInside(const QString &path, const QString &folder);

}  // namespace lumaret
