#include "private_spool.h"

#include "services/base/atomic_file.h"
#include "services/base/fs_error.h"
#include "services/base/private_temp.h"
#include "services/base/tree_removal.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder's own descriptor, locked for this process; -1 when someone else holds it or the
// folder is gone (a start that removed it between its making and its locking).
int lockFolder(int parent, const QByteArray &name)
{
    const int fd = ::openat(parent, name.constData(), kFolderFlags);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray randomSuffix()
{
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray out(6, '\0');
    for (char &c : out)
        c = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return out;
}

// The spools alive in this process, for removeAll().
struct LiveSpools {
    QMutex mutex;
    QList<PrivateSpool *> spools;
};

LiveSpools &liveSpools()
{
    static LiveSpools live;
    return live;
}

}  // namespace

std::shared_ptr<PrivateSpool> PrivateSpool::create(const QString &prefix)
{
    OwnedFd parent = openPrivateTempDir();
    const QString parentPath = privateTempPath();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray name = QFile::encodeName(prefix) + '-' + randomSuffix();
        if (::mkdirat(parent.get(), name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            throw FileSystemError(QStringLiteral("dossier temporaire impossible à créer"),
                                  parentPath);
        }
        const int fd = lockFolder(parent.get(), name);
        if (fd >= 0) {
            auto spool = std::shared_ptr<PrivateSpool>(
                new PrivateSpool(parentPath + u'/' + QFile::decodeName(name), parent.release(),
                                 name, fd));
            const QMutexLocker guard(&liveSpools().mutex);
            liveSpools().spools.append(spool.get());
            return spool;
        }
        // Removed by another start before it was locked (it held nothing yet): a new one.
        ::unlinkat(parent.get(), name.constData(), AT_REMOVEDIR);
    }
    throw FileSystemError(QStringLiteral("dossier temporaire impossible à créer"), parentPath);
}

PrivateSpool::~PrivateSpool()
{
    {
        // Before anything of it goes: removeAll() may be using it until then.
        const QMutexLocker guard(&liveSpools().mutex);
        liveSpools().spools.removeOne(this);
    }
    remove();
}

void PrivateSpool::removeAll()
{
    const QMutexLocker guard(&liveSpools().mutex);
    for (PrivateSpool *spool : std::as_const(liveSpools().spools))
        spool->remove();
}

QString PrivateSpool::filePath(const QString &name) const
{
    return _path + u'/' + name;
}

bool PrivateSpool::write(const QString &name, const QByteArray &bytes)
{
    const QMutexLocker guard(&_mutex);
    if (_lock < 0)
        return false;
    // One job's scratch files, made in the very folder that was locked: no flush to disk.
    const OwnedFd fd(::openat(_lock, QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    qsizetype done = 0;
    while (fd.valid() && done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    if (!fd.valid() || done != bytes.size())
        throw FileSystemError(writeFailureText(errno), filePath(name));
    return true;
}

void PrivateSpool::remove()
{
    const QMutexLocker guard(&_mutex);
    if (_lock < 0)
        return;
    // Still locked while it goes: no start elsewhere races this removal.
    removeTreeAt(_parent.get(), QFile::decodeName(_name));
    ::close(_lock);
    _lock = -1;
}

int removeAbandonedSpools(const QString &prefix)
{
    try {
        // A folder that is not ours is never searched.
        const OwnedFd parent = openPrivateTempDir();
        const QString start = prefix + u'-';
        int removed = 0;
        for (const QString &name : entriesAt(parent.get())) {
            if (name.startsWith(start) && removeTreeUnlessHeldAt(parent.get(), name))
                ++removed;
        }
        return removed;
    } catch (const FileSystemError &) {
        return 0;
    }
}

}  // namespace lumaret
