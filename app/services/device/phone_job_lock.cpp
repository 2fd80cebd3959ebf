#include "phone_job_lock.h"

#include "services/base/fs_error.h"
#include "services/base/owned_fd.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace {

const char *const kCannotMake = "verrou impossible à créer";

off_t kindByte(PhoneJobKind kind) { return 1 + off_t(kind); }

struct flock byteRange(short type, off_t at)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    return range;
}

// Open-file-description locks: owned by this open of the file, not by the process, so two opens
// in one process exclude each other as two processes do, and closing the descriptor (or dying)
// releases them.
bool lockByte(int fd, off_t at)
{
    struct flock range = byteRange(F_WRLCK, at);
    int r;
    do {
        r = ::fcntl(fd, F_OFD_SETLK, &range);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// Whether some open of the file holds byte at: a test, which takes nothing.
bool byteHeld(int fd, off_t at)
{
    struct flock range = byteRange(F_WRLCK, at);
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0)
        return false;
    return range.l_type != F_UNLCK;
}

bool usersOwnFolder(int fd, mode_t othersMayNot)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & othersMayNot) == 0;
}

// The folder name inside parent, made with mode 0700 when missing. Invalid when it is a link (never
// followed), not a folder, someone else's, or has any of the rights othersMayNot: a folder that
// another user made or may write into could hold a lock file of theirs that they keep locked.
OwnedFd openOwnFolder(int parent, const QByteArray &name, mode_t othersMayNot)
{
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
        return OwnedFd();
    OwnedFd fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || !usersOwnFolder(fd.get(), othersMayNot))
        return OwnedFd();
    return fd;
}

// $XDG_RUNTIME_DIR when it is what that variable promises: the user's own folder, mode 0700, not
// a link. A variable inherited from another user's session (su, sudo) names a folder that is not.
OwnedFd openRuntimeHome(QString *path)
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return OwnedFd();
    OwnedFd fd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700)
        return OwnedFd();
    *path = QDir::cleanPath(dir);
    return fd;
}

// The cache home, made (0700) when missing. The user may keep it elsewhere through a link of
// their own, so it is followed; it must be theirs.
OwnedFd openCacheHome(QString *path)
{
    QString dir = qEnvironmentVariable("XDG_CACHE_HOME");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir)) {
        const QString home = qEnvironmentVariable("HOME");
        dir = (home.isEmpty() ? QDir::homePath() : home) + QStringLiteral("/.cache");
    }
    *path = QDir::cleanPath(dir);
    const QByteArray native = QFile::encodeName(*path);
    ::mkdir(native.constData(), 0700);
    OwnedFd fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || !usersOwnFolder(fd.get(), 0))
        return OwnedFd();
    return fd;
}

// home/Lumaret/phone-locks made and checked, or "" when a folder on the way is not the user's.
QString lockFolderIn(const OwnedFd &home, const QString &homePath)
{
    if (!home.valid())
        return {};
    // Others may look into Lumaret's own folder, never write there; the locks' folder is private.
    const OwnedFd app = openOwnFolder(home.get(), QByteArrayLiteral("Lumaret"), 022);
    if (!app.valid() || !openOwnFolder(app.get(), QByteArrayLiteral("phone-locks"), 077).valid())
        return {};
    return homePath + QStringLiteral("/Lumaret/phone-locks");
}

}  // namespace

QString PhoneJobLock::path(const QString &dir, const QString &udid)
{
    const QByteArray digest = QCryptographicHash::hash(udid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QDir(dir).filePath(QStringLiteral("phone-%1.lock").arg(QString::fromLatin1(digest)));
}

QString PhoneJobLock::defaultDir()
{
    QString runtimePath;
    const QString runtime = lockFolderIn(openRuntimeHome(&runtimePath), runtimePath);
    if (!runtime.isEmpty())
        return runtime;
    QString cachePath;
    const QString cache = lockFolderIn(openCacheHome(&cachePath), cachePath);
    if (cache.isEmpty())
        throw FileSystemError(QString::fromUtf8(kCannotMake), cachePath + QStringLiteral("/Lumaret/phone-locks"));
    return cache;
}

PhoneJobLock PhoneJobLock::take(const QString &dir, const QString &udid, const QString &busyText,
                                PhoneJobKind kind)
{
    const QFileInfo folder(QDir::cleanPath(dir));
    QDir().mkpath(folder.path());
    const OwnedFd parent(::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const OwnedFd locks = parent.valid() ? openOwnFolder(parent.get(), QFile::encodeName(folder.fileName()), 077)
                                    : OwnedFd();
    if (!locks.valid())
        throw FileSystemError(QString::fromUtf8(kCannotMake), folder.filePath());
    const QString file = path(folder.filePath(), udid);
    // Close-on-exec: a tool we start must not keep the phone locked after we are gone. NOFOLLOW
    // and a plain file of ours: never a lock taken through a link, on a pipe, or on someone
    // else's file that they could keep locked.
    OwnedFd fd(::openat(locks.get(), QFile::encodeName(QFileInfo(file).fileName()).constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        throw FileSystemError(QString::fromUtf8(kCannotMake), file);
    // The kind first: whoever holds the phone's byte holds its kind's byte already.
    for (const off_t at : {kindByte(kind), off_t(0)}) {
        if (!lockByte(fd.get(), at)) {
            if (errno == EAGAIN || errno == EACCES)
                throw PhoneBusyError(busyText);
            throw FileSystemError(QStringLiteral("verrou impossible à prendre"), file);
        }
    }
    return PhoneJobLock(fd.release());
}

std::optional<PhoneJobKind> PhoneJobLock::holder(const QString &dir, const QString &udid)
{
    const OwnedFd fd(::open(QFile::encodeName(path(dir, udid)).constData(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    if (!byteHeld(fd.get(), 0))
        return std::nullopt;
    for (const PhoneJobKind kind : {PhoneJobKind::Backup, PhoneJobKind::Restore,
                                    PhoneJobKind::Encryption, PhoneJobKind::Removal}) {
        if (byteHeld(fd.get(), kindByte(kind)))
            return kind;
    }
    // Held by a holder that did not say what it does.
    return PhoneJobKind::Backup;
}

PhoneJobLock::PhoneJobLock(PhoneJobLock &&other) noexcept : _fd(std::exchange(other._fd, -1)) {}

PhoneJobLock &PhoneJobLock::operator=(PhoneJobLock &&other) noexcept
{
    if (this != &other) {
        if (_fd >= 0)
            close(_fd);
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

PhoneJobLock::~PhoneJobLock()
{
    if (_fd >= 0)
        close(_fd);
}

}  // namespace lumaret
