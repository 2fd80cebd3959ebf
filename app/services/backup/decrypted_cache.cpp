#include "decrypted_cache.h"

#include "services/base/fs_error.h"
#include "services/base/private_spool.h"
#include "services/base/private_temp.h"
#include "services/base/tree_removal.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr char kRootName[] = "lumaret_dec";
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A start that is removing a folder it found unlocked holds that folder's lock meanwhile; the
// process whose name it is waits for the removal to end, then makes its folder anew.
constexpr int kMakeAttempts = 200;
constexpr std::chrono::milliseconds kMakeRetryPause{10};
// A worker that was still writing when the removal began can leave a file behind its walk.
constexpr int kRemoveAttempts = 3;
constexpr std::chrono::milliseconds kRemoveRetryPause{20};

const QString &unsafeText()
{
    static const QString text = QStringLiteral("dossier temporaire non sûr");
    return text;
}

const QString &cannotMakeCacheText()
{
    static const QString text = QStringLiteral("dossier temporaire impossible à créer");
    return text;
}

struct Held {
    std::mutex lock;
    int fd = -1;   // the cache's own descriptor, holding its flock
    QString path;  // where it was made; a new temporary folder (TMPDIR changed) gets a new cache
    bool removed = false;
};

Held &held()
{
    static Held h;
    return h;
}

QString rootPath()
{
    return privateTempPath() + u'/' + QLatin1String(kRootName);
}

QString cacheName()
{
    static const QString name = QStringLiteral("w") +
                                QString::number(QRandomGenerator::system()->generate64(), 16);
    return name;
}

// A folder of this user's own (opened with O_NOFOLLOW, so not a link). Inside the private folder,
// which nobody else may enter, the owner is all that matters.
bool isOwnFolder(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The folder `name` in parent, made first when missing and `make` is set.
OwnedFd openOwnFolder(int parent, const QString &name, bool make, const QString &shown,
                      const QString &cannotMake)
{
    const QByteArray native = QFile::encodeName(name);
    if (make && ::mkdirat(parent, native.constData(), 0700) != 0 && errno != EEXIST)
        throw FileSystemError(cannotMake, shown);
    OwnedFd fd(::openat(parent, native.constData(), kFolderFlags));
    if (!fd.valid()) {
        if (errno == ENOENT)
            throw FileSystemError(cannotMake, shown);
        throw FileSystemError(unsafeText(), shown);
    }
    if (!isOwnFolder(fd.get()))
        throw FileSystemError(unsafeText(), shown);
    return fd;
}

bool isUnlinked(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) != 0 || st.st_nlink == 0;
}

// Makes this process's folder and locks it. Another process's start may find it between the
// two steps, take it for abandoned and remove it: the folder is then made again.
int makeLockedCache()
{
    const OwnedFd privateFolder = openPrivateTempDir();
    const OwnedFd root = openOwnFolder(privateFolder.get(), QLatin1String(kRootName), true,
                                       rootPath(), cannotMakeCacheText());
    const QByteArray name = QFile::encodeName(cacheName());
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        if (::mkdirat(root.get(), name.constData(), 0700) != 0 && errno != EEXIST)
            throw FileSystemError(cannotMakeCacheText(), DecryptedCache::path());
        OwnedFd fd(::openat(root.get(), name.constData(), kFolderFlags));
        if (!fd.valid()) {
            if (errno == ENOENT)
                continue;
            throw FileSystemError(unsafeText(), DecryptedCache::path());
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            std::this_thread::sleep_for(kMakeRetryPause);
            continue;
        }
        if (isUnlinked(fd.get()))
            continue;
        if (!isOwnFolder(fd.get()))
            throw FileSystemError(unsafeText(), DecryptedCache::path());
        return fd.release();
    }
    throw FileSystemError(cannotMakeCacheText(), DecryptedCache::path());
}

// A duplicate of the cache's descriptor, the cache made first when needed.
OwnedFd cacheFolder()
{
    Held &h = held();
    const std::lock_guard guard(h.lock);
    if (h.removed)
        throw FileSystemError(cannotMakeCacheText(), DecryptedCache::path());
    const QString wanted = DecryptedCache::path();
    if (h.fd >= 0 && (isUnlinked(h.fd) || h.path != wanted)) {
        // Deleted behind this process's back (by hand, say), or left in a temporary folder that
        // is no longer ours: made anew, empty.
        ::close(h.fd);
        h.fd = -1;
    }
    if (h.fd < 0) {
        h.fd = makeLockedCache();
        h.path = wanted;
    }
    OwnedFd copy(::fcntl(h.fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.valid())
        throw FileSystemError(cannotMakeCacheText(), DecryptedCache::path());
    return copy;
}

}  // namespace

QString DecryptedCache::path()
{
    return rootPath() + u'/' + cacheName();
}

QString DecryptedCache::relativePath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QString root = DecryptedCache::path();
    if (!isStrictlyInside(clean, root))
        return {};
    return clean.mid(root.size() + 1);
}

OwnedFd DecryptedCache::openFolder(const QString &relative)
{
    int current = cacheFolder().release();
    QString shown = path();
    for (const QString &name : relative.split(u'/', Qt::SkipEmptyParts)) {
        const OwnedFd parent(current);
        if (name == u"." || name == u"..")
            throw FileSystemError(unsafeText(), shown);
        shown += u'/' + name;
        current = openOwnFolder(parent.get(), name, true, shown,
                                QStringLiteral("dossier impossible à créer"))
                      .release();
    }
    return OwnedFd(current);
}

bool DecryptedCache::holdsFile(const QString &path)
{
    const QStringList names = relativePath(path).split(u'/', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return false;
    int current = -1;
    {
        Held &h = held();
        // Asked from the user-interface thread too: while the cache is being made or removed
        // (which may take a while) it holds nothing usable yet, or any longer.
        const std::unique_lock guard(h.lock, std::try_to_lock);
        if (!guard.owns_lock() || h.removed || h.fd < 0 || h.path != DecryptedCache::path())
            return false;
        current = ::fcntl(h.fd, F_DUPFD_CLOEXEC, 0);
    }
    for (qsizetype i = 0; current >= 0 && i + 1 < names.size(); ++i) {
        const OwnedFd parent(current);
        current = ::openat(parent.get(), QFile::encodeName(names[i]).constData(), kFolderFlags);
    }
    if (current < 0)
        return false;
    const OwnedFd folder(current);
    struct stat st {};
    return ::fstatat(folder.get(), QFile::encodeName(names.last()).constData(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

bool DecryptedCache::remove()
{
    Held &h = held();
    const std::lock_guard guard(h.lock);
    h.removed = true;
    if (h.fd < 0)
        return true;
    bool gone = false;
    for (int attempt = 0; attempt < kRemoveAttempts && !gone; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kRemoveRetryPause);
        gone = removeTree(h.path);
    }
    ::close(h.fd);
    h.fd = -1;
    return gone;
}

int DecryptedCache::removeAbandoned()
{
    try {
        const OwnedFd privateFolder = openPrivateTempDir();
        int removed = 0;
        // Where an earlier version moved its shared cache aside before deleting it.
        const QString aside = QLatin1String(kRootName) + QStringLiteral(".old-");
        for (const QString &name : entriesAt(privateFolder.get())) {
            if (name.startsWith(aside))
                removed += removeTreeAt(privateFolder.get(), name) ? 1 : 0;
        }
        struct stat st {};
        if (::fstatat(privateFolder.get(), kRootName, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return removed;
        if (!S_ISDIR(st.st_mode))
            return removed + (::unlinkat(privateFolder.get(), kRootName, 0) == 0 ? 1 : 0);
        const OwnedFd root(::openat(privateFolder.get(), kRootName, kFolderFlags));
        if (!root.valid() || !isOwnFolder(root.get()))
            return removed;
        for (const QString &name : entriesAt(root.get()))
            removed += removeTreeUnlessHeldAt(root.get(), name) ? 1 : 0;
        return removed;
    } catch (...) {
        // An unsafe or missing private folder holds nothing of ours to remove.
        return 0;
    }
}

bool usableDecryptedCopy(const QString &path)
{
    if (!DecryptedCache::relativePath(path).isEmpty())
        return DecryptedCache::holdsFile(path);
    return usableCachedCopy(path);
}

void removePrivateFilesOfProcess()
{
    DecryptedCache::remove();
    PrivateSpool::removeAll();
}

}  // namespace lumaret
