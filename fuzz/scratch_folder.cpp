/*
 * Gives file-reading fuzz targets a fresh folder to work in, made at construction and deleted with
 * the object.
 */
#include "scratch_folder.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

namespace lumaret::fuzz {

ScratchFolder::ScratchFolder() {
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/lumaret-fuzz-XXXXXX";
    // mkdtemp replaces the X's in pattern's own buffer, so _path must be read from it afterwards.
    if (!::mkdtemp(pattern.data()))
        std::abort();
    _path = QFile::decodeName(pattern);
    // Decrypted copies go below the scratch folder too, never into the user's own cache.
    qputenv("TMPDIR", QFile::encodeName(_path + QStringLiteral("/tmp")));
    QDir().mkpath(_path + QStringLiteral("/tmp"));
}

ScratchFolder::~ScratchFolder() {
    QDir(_path).removeRecursively();
}

QString ScratchFolder::reset(const QString &relative, const QByteArray &bytes) const {
    const QDir root(_path);
    for (const QString &name :
         root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // TMPDIR names this folder for the whole run, so it has to survive each reset.
        if (name == QLatin1String("tmp"))
            continue;
        const QString p = root.filePath(name);
        // isDir follows links: without the second test, a link to a directory would have its
        // target emptied instead of being removed itself.
        if (QFileInfo(p).isDir() && !QFileInfo(p).isSymLink())
            QDir(p).removeRecursively();
        else
            QFile::remove(p);
    }
    return write(relative, bytes);
}

QString ScratchFolder::write(const QString &relative, const QByteArray &bytes) const {
    const QString file = _path + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        std::abort();
    return file;
}

}  // namespace lumaret::fuzz
