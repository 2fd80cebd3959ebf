#include "phone_job_lock.h"

#include "services/base/fs_error.h"
#include "services/base/private_temp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lumaret {

QString PhoneJobLock::path(const QString &dir, const QString &udid)
{
    const QByteArray digest = QCryptographicHash::hash(udid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QDir(dir).filePath(QStringLiteral("phone-%1.lock").arg(QString::fromLatin1(digest)));
}

QString PhoneJobLock::defaultDir()
{
    return QDir(ensurePrivateTempDir()).filePath(QStringLiteral("phone-locks"));
}

PhoneJobLock PhoneJobLock::take(const QString &dir, const QString &udid, const QString &busyText)
{
    QDir().mkpath(dir);
    const QByteArray file = QFile::encodeName(path(dir, udid));
    // Close-on-exec: a tool we start must not keep the phone locked after we are gone. NOFOLLOW:
    // never a lock taken through a link someone put in the folder.
    const int fd = open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw FileSystemError(QStringLiteral("verrou impossible à créer"), QFile::decodeName(file));
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            throw PhoneBusyError(busyText);
        throw FileSystemError(QStringLiteral("verrou impossible à prendre"), QFile::decodeName(file));
    }
    return PhoneJobLock(fd);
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
