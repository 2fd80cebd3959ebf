#include "backup_files.h"

#include "services/base/fs_error.h"
#include "services/base/owned_fd.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>

namespace lumaret {

namespace {

bool lstatIs(const QString &path, mode_t type) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// O_NOFOLLOW makes a link fail with ELOOP; O_DIRECTORY makes anything else that is no folder
// fail with ENOTDIR.
[[noreturn]] void throwWalkFailure(int error, const QString &path)
{
    const bool notOrdinary = error == ELOOP || error == ENOTDIR;
    throw FileSystemError(notOrdinary ? notRegularFileText() : QStringLiteral("lecture impossible"),
                          path);
}

bool plainComponent(const QString &c)
{
    return !c.isEmpty() && c != QLatin1String(".") && c != QLatin1String("..") &&
           !c.contains(QChar(0));
}

}  // namespace

bool isRegularFileBelow(const QString &folder, const QString &sub, const QString &name) {
    const QString inner = folder + QLatin1Char('/') + sub;
    return lstatIs(inner, S_IFDIR) && lstatIs(inner + QLatin1Char('/') + name, S_IFREG);
}

RegularFile openBackupFile(const QString &backupDir, const QString &relative)
{
    const QString full = backupDir + QLatin1Char('/') + relative;
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (!plainComponent(part))
            throw FileSystemError(QStringLiteral("lecture impossible"), full);
    }
    // The backup folder itself may be a link the user made; nothing below it may be.
    std::optional<OwnedFd> dir;
    dir.emplace(::open(QFile::encodeName(backupDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir->valid())
        throw FileSystemError(QStringLiteral("lecture impossible"), full);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int inner = ::openat(dir->get(), QFile::encodeName(parts[i]).constData(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0)
            throwWalkFailure(errno, full);
        dir.emplace(inner);
    }
    // O_NONBLOCK: a pipe in the file's place never holds the open up.
    const QByteArray name = QFile::encodeName(parts.last());
    OwnedFd file(::openat(dir->get(), name.constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        const int error = errno;
        // A socket, or a device without a driver, refuses the open itself; it is still something
        // other than a regular file, not a file that is missing.
        struct stat st {};
        if (::fstatat(dir->get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            throwWalkFailure(ELOOP, full);
        throwWalkFailure(error, full);
    }
    return RegularFile(std::move(file), full);
}

RegularFile openBackupFile(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype last = clean.lastIndexOf(QLatin1Char('/'));
    if (last <= 0)
        return openBackupFile(last == 0 ? QStringLiteral("/") : QStringLiteral("."), clean.mid(last + 1));
    const QString name = clean.mid(last + 1);
    const QString parent = clean.left(last);
    const qsizetype above = parent.lastIndexOf(QLatin1Char('/'));
    const QString sub = parent.mid(above + 1);
    if (above > 0 && name.size() > 2 && sub.size() == 2 && name.startsWith(sub))
        return openBackupFile(parent.left(above), sub + QLatin1Char('/') + name);
    return openBackupFile(parent, name);
}

}  // namespace lumaret
