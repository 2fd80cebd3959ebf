/*
 * Both constructors pass an open descriptor to checkOpened(), which asks the descriptor rather
 * than the path what it is and records its size. read() then advances the descriptor's own
 * position, and readAll() is bounded by the recorded size. _fd alone marks ownership: -1 means
 * nothing is held, as after a move, a refusal or handTo(), and the destructor then closes nothing.
 */
#include "services/base/regular_file.h"

#include "services/base/fs_error.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace lumaret {

namespace {

QString unreadableText() { return QStringLiteral("lecture impossible"); }

}  // namespace

QString notRegularFileText() { return QStringLiteral("pas un fichier ordinaire"); }

RegularFile::RegularFile(const QString &path, Links links) : _path(path)
{
    // O_NONBLOCK: opening a pipe for reading otherwise waits for a writer, for ever. It changes
    // nothing for a regular file.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    _fd = ::open(QFile::encodeName(path).constData(), flags);
    if (_fd < 0) {
        // O_NOFOLLOW on a symbolic link fails with ELOOP.
        throw FileSystemError(errno == ELOOP ? notRegularFileText() : unreadableText(), path);
    }
    checkOpened();
}

RegularFile::RegularFile(OwnedFd fd, const QString &path) : _path(path), _fd(fd.release())
{
    if (_fd < 0)
        throw FileSystemError(unreadableText(), path);
    checkOpened();
}

void RegularFile::checkOpened()
{
    struct stat st {};
    // The destructor does not run when a constructor throws, so each refusal closes _fd here
    // first; otherwise the descriptor would leak.
    if (::fstat(_fd, &st) != 0) {
        ::close(std::exchange(_fd, -1));
        throw FileSystemError(unreadableText(), _path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(std::exchange(_fd, -1));
        throw FileSystemError(notRegularFileText(), _path);
    }
    _size = qint64(st.st_size);
}

RegularFile::~RegularFile()
{
    if (_fd >= 0)
        ::close(_fd);
}

RegularFile::RegularFile(RegularFile &&other) noexcept
    : _path(std::move(other._path)), _fd(std::exchange(other._fd, -1)), _size(other._size)
{
}

RegularFile &RegularFile::operator=(RegularFile &&other) noexcept
{
    // Without this test a self-assignment would close the descriptor and then keep its number.
    if (this != &other) {
        if (_fd >= 0)
            ::close(_fd);
        _path = std::move(other._path);
        _fd = std::exchange(other._fd, -1);
        _size = other._size;
    }
    return *this;
}

QByteArray RegularFile::read(qint64 n)
{
    if (_fd < 0)
        throw FileSystemError(unreadableText(), _path);
    // A negative n becomes 0, which gives an empty array without any read.
    QByteArray bytes(qsizetype(std::max<qint64>(n, 0)), Qt::Uninitialized);
    qsizetype done = 0;
    // ::read may return fewer bytes than asked: for n = 10, returns of 6 and 4 take done from 0 to
    // 6 to 10, which ends the loop.
    while (done < bytes.size()) {
        const ssize_t got = ::read(_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw FileSystemError(unreadableText(), _path);
        if (got == 0)
            break;
        done += qsizetype(got);
    }
    bytes.truncate(done);
    return bytes;
}

QByteArray RegularFile::readAll(qint64 maxBytes)
{
    // Tested before read() allocates _size bytes. Reading starts at the current position, so bytes
    // already taken by read() are not returned again.
    if (_size > maxBytes)
        throw FileSystemError(QStringLiteral("fichier trop volumineux"), _path);
    return read(_size);
}

void RegularFile::handTo(QFile &file)
{
    if (_fd < 0 || !file.open(_fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw FileSystemError(unreadableText(), _path);
    // Cleared only once open() has succeeded, since AutoCloseHandle makes file close the
    // descriptor; after a failure the destructor still closes it.
    _fd = -1;
}

QByteArray readRegularFile(const QString &path, qint64 maxBytes, Links links)
{
    return RegularFile(path, links).readAll(maxBytes);
}

QByteArray readRegularFileHead(const QString &path, qint64 n, Links links)
{
    return RegularFile(path, links).read(n);
}

bool isRegularFileNoFollow(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace lumaret
