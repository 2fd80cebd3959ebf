#pragma once

#include "services/base/owned_fd.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace lumaret::test {

// Makes a file or folder immutable (nobody, root included, may remove it, change it or change
// what a folder holds) and takes that away again at the end of the scope, so that the temporary
// folder holding it can go. set() is false where the file system or the process's rights do not
// allow it: a test then skips.
class ImmutableEntry final {
public:
    explicit ImmutableEntry(const QString &path) : _path(path) { _set = change(true); }
    ~ImmutableEntry() { release(); }
    ImmutableEntry(const ImmutableEntry &) = delete;
    ImmutableEntry &operator=(const ImmutableEntry &) = delete;

    bool set() const { return _set; }
    void release()
    {
        if (_set)
            change(false);
        _set = false;
    }

private:
    bool change(bool on) const
    {
        const OwnedFd fd(::open(QFile::encodeName(_path).constData(),
                                O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        int flags = 0;
        if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
    }

    QString _path;
    bool _set = false;
};

}  // namespace lumaret::test
