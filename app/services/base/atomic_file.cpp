#include "atomic_file.h"

#include "services/base/fs_error.h"
#include "services/base/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace {

[[noreturn]] void throwWriteFailure(int error, const QString &target)
{
    throw FileSystemError(writeFailureText(error), target);
}

// Writes every byte, retrying short writes and interruptions; the errno of the failure or 0.
int writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= n;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// The rename made the new file visible; syncing its folder makes that survive a power cut.
// A failure here cannot undo the replacement, so it is not reported.
void syncFolderOf(const QByteArray &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

QString writeFailureText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("disque plein");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("écriture refusée");
    default:
        return QStringLiteral("écriture impossible");
    }
}

void replaceFileAtomically(const QString &target, const QByteArray &bytes, unsigned mode)
{
    const QByteArray finalPath = QFile::encodeName(target);
    // A name of this write's own: another thread or process writing the same target at the same
    // time never shares it. Creating afresh (O_EXCL) means we never write through a link or into
    // a file someone else holds open.
    const QByteArray partPath = finalPath + ".part-" + QByteArray::number(::getpid()) + '-' +
                                QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    const int fd = ::open(partPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(mode));
    if (fd < 0)
        throwWriteFailure(errno, target);
    const int writeError = writeAll(fd, bytes);
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    if (writeError != 0 || closeError != 0) {
        ::unlink(partPath.constData());
        throwWriteFailure(writeError != 0 ? writeError : closeError, target);
    }
    if (std::rename(partPath.constData(), finalPath.constData()) != 0) {
        ::unlink(partPath.constData());
        throw FileSystemError(QStringLiteral("remplacement impossible"), target);
    }
    syncFolderOf(finalPath);
}

void copyToNewFile(const QString &source, const QString &target, unsigned mode, Links links)
{
    std::optional<RegularFile> in;
    try {
        in.emplace(source, links);
    } catch (const FileSystemError &) {
        throw FileSystemError(QStringLiteral("copie impossible"), target);
    }
    copyToNewFile(*in, target, mode);
}

void copyToNewFile(RegularFile &source, const QString &target, unsigned mode)
{
    RegularFile *in = &source;
    const QByteArray path = QFile::encodeName(target);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(mode));
    if (fd < 0)
        throwWriteFailure(errno, target);
    int error = 0;
    for (qint64 left = in->size(); error == 0 && left > 0;) {
        QByteArray piece;
        try {
            piece = in->read(std::min<qint64>(left, 1 << 20));
        } catch (const FileSystemError &) {
            error = EIO;
            break;
        }
        // A file cut short while it is copied ends the copy there.
        if (piece.isEmpty())
            break;
        left -= piece.size();
        error = writeAll(fd, piece);
    }
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    if (error != 0 || closeError != 0) {
        ::unlink(path.constData());
        throwWriteFailure(error != 0 ? error : closeError, target);
    }
}

void ensureFolder(const QString &folder, unsigned mode)
{
    const QString clean = QDir::cleanPath(folder);
    const QString parent = QFileInfo(clean).absolutePath();
    const QByteArray native = QFile::encodeName(clean);
    const auto fail = [&] {
        throw FileSystemError(QStringLiteral("dossier impossible à créer"), clean);
    };
    if (!QDir().mkpath(parent))
        fail();
    if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST)
        fail();
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        fail();
    if ((st.st_mode & 07777 & ~mode) != 0 && ::chmod(native.constData(), mode) != 0)
        fail();
}

}  // namespace lumaret
