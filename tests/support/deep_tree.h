#pragma once

#include "services/base/owned_fd.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret::test {

// A chain of depth folders named "level" below top, each with an empty file "f", made by
// descriptor since its path is longer than the system takes in one call. False when a level could
// not be made.
inline bool makeDeepTree(const QString &top, int depth)
{
    OwnedFd at(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth && at.valid(); ++i) {
        if (::mkdirat(at.get(), "level", 0700) != 0)
            return false;
        OwnedFd(::openat(at.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        OwnedFd next(::openat(at.get(), "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        at.reset();
        *at.out() = next.release();
    }
    return at.valid();
}

// Removes what makeDeepTree made below top: down to the last level by descriptor, then back up
// through "..", each level removed from the one above, so no call needs a long path.
inline void removeDeepTree(const QString &top, int depth)
{
    OwnedFd at(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int reached = 0;
    for (; reached < depth && at.valid(); ++reached) {
        OwnedFd next(::openat(at.get(), "level", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            break;
        at.reset();
        *at.out() = next.release();
    }
    for (; reached > 0 && at.valid(); --reached) {
        ::unlinkat(at.get(), "f", 0);
        OwnedFd up(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (up.valid())
            ::unlinkat(up.get(), "level", AT_REMOVEDIR);
        at.reset();
        *at.out() = up.release();
    }
    if (at.valid())
        ::unlinkat(at.get(), "f", 0);
}

}  // namespace lumaret::test
