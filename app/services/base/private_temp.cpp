#include "private_temp.h"

#include "services/base/backup_files.h"
#include "services/base/fs_error.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

QString privateTempPath()
{
    return QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/lumaret-") +
           QString::number(getuid());
}

namespace {

// Moves a folder that others could write into out of the way, then deletes what it can of it;
// whatever someone planted there is never read.
void discardUntrusted(const QString &path)
{
    const QString aside = path + QStringLiteral(".untrusted-") +
                          QString::number(QRandomGenerator::global()->generate64());
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        throw FileSystemError(QStringLiteral("dossier temporaire non sûr"), path);
    // Symbolic links inside are deleted, never followed.
    QDir(aside).removeRecursively();
}

}  // namespace

QString ensurePrivateTempDir()
{
    // Workers of this process come here at the same time; one of them replaces the folder.
    static std::mutex lock;
    const std::lock_guard guard(lock);
    const QString path = privateTempPath();
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            throw FileSystemError(QStringLiteral("dossier temporaire impossible à créer"), path);
        struct stat st {};
        // lstat: a symlink planted by another user must not redirect our files.
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != getuid())
            throw FileSystemError(QStringLiteral("dossier temporaire non sûr"), path);
        if ((st.st_mode & 07777) == 0700)
            return path;
        // Looser rights: others may have written into it. Tightening them would keep what they
        // left, such as a forged decrypted copy; a fresh folder keeps nothing.
        discardUntrusted(path);
    }
    throw FileSystemError(QStringLiteral("dossier temporaire non sûr"), path);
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
