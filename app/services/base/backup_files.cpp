#include "backup_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "fs_error.h"

namespace lumaret {

namespace {

// Closes a file descriptor on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

bool lstatIs(const QString &path, mode_t type) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

QByteArray readRegularFile(const QString &path, qint64 maxBytes) {
    const QString unreadable = QStringLiteral("lecture impossible");
    const QString tooLarge = QStringLiteral("fichier trop volumineux");
    const Descriptor fd(::open(QFile::encodeName(path).constData(),
                               O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw FileSystemError(unreadable, path);
    if (st.st_size > maxBytes)
        throw FileSystemError(tooLarge, path);
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileSystemError(unreadable, path);
        if (n == 0)
            break;
        done += qsizetype(n);
    }
    bytes.truncate(done);
    // A file that grew since it was measured is read up to its measured size and no further.
    return bytes;
}

bool isRegularFileNoFollow(const QString &path) {
    return lstatIs(path, S_IFREG);
}

bool isRegularFileBelow(const QString &folder, const QString &sub, const QString &name) {
    const QString inner = folder + QLatin1Char('/') + sub;
    return lstatIs(inner, S_IFDIR) && lstatIs(inner + QLatin1Char('/') + name, S_IFREG);
}

}  // namespace lumaret
