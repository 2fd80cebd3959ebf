#include "private_spool.h"

#include "services/base/atomic_file.h"
#include "services/base/fs_error.h"
#include "services/base/private_temp.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace {

// The folder's own descriptor, locked for this process; -1 when someone else holds it or the
// folder is gone (a start that removed it between its making and its locking).
int lockFolder(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    const QString parent = ensurePrivateTempDir();
    for (int attempt = 0; attempt < 3; ++attempt) {
        QByteArray name = QFile::encodeName(parent + u'/' + prefix + QStringLiteral("-XXXXXX"));
        if (!::mkdtemp(name.data())) {
            throw FileSystemError(QStringLiteral("dossier temporaire impossible à créer"),
                                  parent);
        }
        const int fd = lockFolder(name);
        if (fd >= 0) {
            auto spool = std::shared_ptr<PrivateSpool>(new PrivateSpool(QFile::decodeName(name), fd));
            const QMutexLocker guard(&liveSpools().mutex);
            liveSpools().spools.append(spool.get());
            return spool;
        }
        // Removed by another start before it was locked (it held nothing yet): a new one.
        ::rmdir(name.constData());
    }
    throw FileSystemError(QStringLiteral("dossier temporaire impossible à créer"), parent);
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
    // One job's scratch files: no flush to disk.
    QFile file(filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.flush())
        throw FileSystemError(writeFailureText(errno), file.fileName());
    return true;
}

void PrivateSpool::remove()
{
    const QMutexLocker guard(&_mutex);
    if (_lock < 0)
        return;
    // Still locked while it goes: no start elsewhere races this removal.
    QDir(_path).removeRecursively();
    ::close(_lock);
    _lock = -1;
}

int removeAbandonedSpools(const QString &prefix)
{
    QDir parent;
    try {
        // A folder that is not ours is never searched.
        parent.setPath(ensurePrivateTempDir());
    } catch (const FileSystemError &) {
        return 0;
    }
    const QStringList names = parent.entryList({prefix + QStringLiteral("-*")},
                                               QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    int removed = 0;
    for (const QString &name : names) {
        const QString path = parent.filePath(name);
        const int fd = lockFolder(QFile::encodeName(path));
        if (fd < 0)
            continue;
        removed += QDir(path).removeRecursively() ? 1 : 0;
        ::close(fd);
    }
    return removed;
}

}  // namespace lumaret
