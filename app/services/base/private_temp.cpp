#include "private_temp.h"

#include "services/base/backup_files.h"
#include "services/base/fs_error.h"
#include "services/base/tree_removal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace {

FileSystemError unsafe(const QString &path)
{
    return FileSystemError(QStringLiteral("dossier temporaire non sûr"), path);
}

FileSystemError cannotMake(const QString &path)
{
    return FileSystemError(QStringLiteral("dossier temporaire impossible à créer"), path);
}

QString primaryPath()
{
    return QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/lumaret-") +
           QString::number(::geteuid());
}

QString cacheHome()
{
    QString dir = qEnvironmentVariable("XDG_CACHE_HOME");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir)) {
        const QString home = qEnvironmentVariable("HOME");
        dir = (home.isEmpty() ? QDir::homePath() : home) + QStringLiteral("/.cache");
    }
    return QDir::cleanPath(dir);
}

QString fallbackPath() { return cacheHome() + QStringLiteral("/Lumaret/temp"); }

// name inside parent, looked at without being read: a descriptor of it when it is a real folder
// of this user (not a link), with its status in st.
OwnedFd openOwnFolder(int parent, const QByteArray &name, struct stat *st)
{
    OwnedFd fd(::openat(parent, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || ::fstat(fd.get(), st) != 0 || !S_ISDIR(st->st_mode) ||
        st->st_uid != ::geteuid())
        return OwnedFd();
    return fd;
}

// The folder the fallback lives in, <cache home>/Lumaret: the user's, and others may not write
// into it, so nobody else can take the fallback's name. The cache home may be a link of the
// user's own choosing; it is followed, and must be theirs.
OwnedFd openFallbackParent()
{
    const QByteArray home = QFile::encodeName(cacheHome());
    ::mkdir(home.constData(), 0700);
    const OwnedFd homeFd(::open(home.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!homeFd.valid() || ::fstat(homeFd.get(), &st) != 0 || st.st_uid != ::geteuid())
        return OwnedFd();
    ::mkdirat(homeFd.get(), "Lumaret", 0700);
    OwnedFd app = openOwnFolder(homeFd.get(), QByteArrayLiteral("Lumaret"), &st);
    if (!app.valid() || (st.st_mode & 022) != 0)
        return OwnedFd();
    return app;
}

// Moves a folder that others could write into out of the way, then removes it; whatever someone
// planted there is never read, and a link in it is removed, never followed.
void discardUntrusted(int parent, const QByteArray &name, const QString &path)
{
    const QByteArray aside =
        name + ".untrusted-" + QByteArray::number(QRandomGenerator::global()->generate64());
    if (::renameat(parent, name.constData(), parent, aside.constData()) != 0)
        throw unsafe(path);
    removeTreeAt(parent, QFile::decodeName(aside));
}

// The private folder at path, whose parent is open at parent: made when missing, a folder of ours
// with looser rights replaced, anything else refused. The descriptor opened for reading is of the
// very folder that was checked.
OwnedFd openChecked(int parent, const QString &path)
{
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
            throw cannotMake(path);
        struct stat st {};
        const OwnedFd handle = openOwnFolder(parent, name, &st);
        if (!handle.valid())
            throw unsafe(path);
        if ((st.st_mode & 077) == 0) {
            OwnedFd fd(::openat(handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!fd.valid())
                throw unsafe(path);
            return fd;
        }
        // Looser rights: others may have written into it. Tightening them would keep what they
        // left, such as a forged decrypted copy; a fresh folder keeps nothing.
        discardUntrusted(parent, name, path);
    }
    throw unsafe(path);
}

// The parent of the primary folder or of the fallback, as path names one or the other.
OwnedFd openParentOf(const QString &path)
{
    if (path == primaryPath()) {
        return OwnedFd(::open(QFile::encodeName(QDir::cleanPath(QDir::tempPath())).constData(),
                              O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return openFallbackParent();
}

OwnedFd openCheckedPath(const QString &path)
{
    const OwnedFd parent = openParentOf(path);
    if (!parent.valid())
        throw cannotMake(path);
    return openChecked(parent.get(), path);
}

// Which folder this process works in, chosen once for a given temporary folder and cache home
// (tests change them) and kept: paths below it have been handed out.
struct Choice {
    QString key;
    QString path;
};

std::mutex choiceLock;

QString chosenPath()
{
    static Choice choice;
    const QString primary = primaryPath();
    const QString key = primary + u'\n' + cacheHome();
    if (choice.key == key)
        return choice.path;
    // The primary folder is checked, and made private, before anything is put into or taken out
    // of it; one that cannot be had as ours is left alone.
    bool ours = false;
    try {
        ours = openCheckedPath(primary).valid();
    } catch (const FileSystemError &) {
    }
    choice = {key, ours ? primary : fallbackPath()};
    return choice.path;
}

}  // namespace

QString privateTempPath()
{
    const std::lock_guard guard(choiceLock);
    return chosenPath();
}

OwnedFd openPrivateTempDir()
{
    // Workers of this process come here at the same time; one of them replaces the folder.
    const std::lock_guard guard(choiceLock);
    return openCheckedPath(chosenPath());
}

QString ensurePrivateTempDir()
{
    const std::lock_guard guard(choiceLock);
    const QString path = chosenPath();
    openCheckedPath(path);
    return path;
}

bool usableCachedCopy(const QString &path)
{
    if (isStrictlyInside(path, privateTempPath()))
        ensurePrivateTempDir();
    return isRegularFileNoFollow(path);
}

bool isStrictlyInside(const QString &path, const QString &folder)
{
    const QString p = QDir::cleanPath(path);
    QString f = QDir::cleanPath(folder);
    if (f.isEmpty() || p.isEmpty())
        return false;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return p.size() > f.size() && p.startsWith(f);
}

}  // namespace lumaret
