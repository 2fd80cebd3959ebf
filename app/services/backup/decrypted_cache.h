#pragma once

#include "services/base/owned_fd.h"

#include <QString>

namespace lumaret {

// This process's folder of decrypted copies, <private temporary folder>/lumaret_dec/<a name of its
// own>. Each window keeps what it decrypted to itself: another window's start or end never takes
// it away, and it goes with the window that made it.
//
// The folder is made on first need and stays locked (flock) for as long as the process holds it,
// as the spools of private_spool.h are: the start of any Lumaret process removes the folders that
// nobody holds (those of a process that was killed or crashed) and leaves the others alone. The
// process removes its own with remove() when it ends.
//
// Everything inside is made through descriptors, from the descriptor of the checked folder down,
// never by a path that a symbolic link could lead elsewhere.
class DecryptedCache final {
public:
    DecryptedCache() = delete;

    // The folder's path; fixed for the life of the process. Touches nothing. Any thread.
    static QString path();

    // A descriptor of the folder at `relative` inside the cache ("" for the cache itself, else
    // names joined by "/"), made with its parents (mode 0700) when missing; each one is opened
    // without following a link. The private temporary folder is checked and the cache made and
    // locked first. The caller owns the descriptor. Any thread; blocks on the file system, so not
    // on the user-interface thread. Throws FileSystemError: "dossier temporaire non sûr" when a
    // folder on the way is a link, not a folder or not this user's own, "dossier temporaire
    // impossible à créer" when the cache cannot be made or was removed for good,
    // "dossier impossible à créer" when a folder inside cannot be made.
    static OwnedFd openFolder(const QString &relative);

    // `path` relative to the cache, when it lies strictly inside it ("." and ".." resolved);
    // empty otherwise.
    static QString relativePath(const QString &path);

    // Whether path names a regular file (not a link) inside the cache, reached from the cache's
    // descriptor without following any link. False while the cache has not been made, or is being
    // made or removed (never waits for that). A few system calls; never throws; any thread.
    static bool holdsFile(const QString &path);

    // Removes the folder and everything in it, for good: from now on openFolder() fails, so that
    // no copy made afterwards outlives the process. Returns whether nothing is left. Any thread;
    // never throws.
    static bool remove();

    // Removes from lumaret_dec every folder that no process holds (left by a process that was
    // killed or crashed, or by an earlier version of Lumaret) and anything there that is not a
    // folder; the caches of windows that run stay. Returns how many entries went. Reads and
    // deletes files, so not on the user-interface thread; never throws.
    static int removeAbandoned();
};

// Whether a copy made earlier at path may be used instead of making it again: inside the cache,
// holdsFile(); elsewhere (a folder the caller chose), usableCachedCopy() of private_temp.h, whose
// failures are thrown. Any thread.
bool usableDecryptedCopy(const QString &path);

// Removes what this process keeps in the private temporary folder for its own life only: its
// decrypted copies, what was made from them, and its spools. For the end of the process, once its
// workers have stopped (a worker still running afterwards fails rather than write anything
// there). Any thread; never throws.
void removePrivateFilesOfProcess();

}  // namespace lumaret
