#pragma once

#include <QFile>
#include <QString>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumaret::test {

// What a hostile or broken backup may hold where a regular file belongs.
enum class SpecialFile { Pipe, Socket, Device, Link };

inline const char *specialFileName(SpecialFile kind)
{
    switch (kind) {
    case SpecialFile::Pipe: return "a pipe";
    case SpecialFile::Socket: return "a socket";
    case SpecialFile::Device: return "a device";
    case SpecialFile::Link: return "a link to a regular file";
    }
    return "?";
}

// Makes kind at path; linkTarget is where a link points. False when the system refuses (a device
// node needs the right to make one; a socket's path must fit its address).
inline bool makeSpecialFile(SpecialFile kind, const QString &path, const QString &linkTarget = {})
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case SpecialFile::Pipe:
        return ::mkfifo(native.constData(), 0600) == 0;
    case SpecialFile::Socket: {
        // A socket's address holds about a hundred bytes: the folder is named through its
        // descriptor, which keeps any path short.
        const int slash = native.lastIndexOf('/');
        const int folder = ::open(slash > 0 ? native.left(slash).constData() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return false;
        const QByteArray shortPath = "/proc/self/fd/" + QByteArray::number(folder) + '/' + native.mid(slash + 1);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        bool bound = false;
        if (size_t(shortPath.size()) < sizeof address.sun_path) {
            std::memcpy(address.sun_path, shortPath.constData(), size_t(shortPath.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            if (fd >= 0)
                ::close(fd);  // the socket file stays
        }
        ::close(folder);
        return bound;
    }
    case SpecialFile::Device:
        // The same device as /dev/zero: read without end if it were ever read.
        return ::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    case SpecialFile::Link:
        return QFile::link(linkTarget, path);
    }
    return false;
}

}  // namespace lumaret::test
