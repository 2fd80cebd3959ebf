#include "private_temp.h"

#include "services/base/fs_error.h"

#include <QDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

QString privateTempPath()
{
    return QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/lumaret-") +
           QString::number(getuid());
}

QString ensurePrivateTempDir()
{
    const QString path = privateTempPath();
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw FileSystemError(QStringLiteral("dossier temporaire impossible à créer"), path);
    struct stat st {};
    // lstat: a symlink planted by another user must not redirect our files.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        throw FileSystemError(QStringLiteral("dossier temporaire non sûr"), path);
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw FileSystemError(QStringLiteral("dossier temporaire non sûr"), path);
    return path;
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
