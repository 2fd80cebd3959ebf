#include "backup_files.h"

#include <sys/stat.h>

#include <QFile>

namespace lumaret {

namespace {

bool lstatIs(const QString &path, mode_t type) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

bool isRegularFileBelow(const QString &folder, const QString &sub, const QString &name) {
    const QString inner = folder + QLatin1Char('/') + sub;
    return lstatIs(inner, S_IFDIR) && lstatIs(inner + QLatin1Char('/') + name, S_IFREG);
}

}  // namespace lumaret
