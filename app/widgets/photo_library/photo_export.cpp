#include "photo_export.h"

#include "services/backup/backup_crypto.h"
#include "services/base/atomic_file.h"
#include "services/base/backup_files.h"
#include "services/base/fs_error.h"
#include "services/base/worker.h"
#include "widgets/photo_library/photo_rules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace lumaret {

void copyDated(const QString &source, const QString &target, const std::optional<QDateTime> &date)
{
    // Beside the target under a short name of its own: a target's name may be as long as a name
    // can be.
    const QString part = QFileInfo(target).absolutePath() + QStringLiteral("/.lumaret-") +
                         QString::number(QRandomGenerator::global()->generate64(), 36) +
                         QStringLiteral(".part");
    // The copy is the user's file: the umask sets its mode, whatever the source's (a decrypted
    // copy is private).
    std::optional<RegularFile> in;
    try {
        in.emplace(openBackupFile(source));
    } catch (const FileSystemError &) {
        throw FileSystemError(QStringLiteral("copie impossible"), part);
    }
    copyToNewFile(*in, part, kUserFileMode);
    if (date) {
        QFile file(part);
        if (!file.open(QIODevice::ReadWrite) ||
            !file.setFileTime(*date, QFileDevice::FileModificationTime)) {
            QFile::remove(part);
            throw FileSystemError(QStringLiteral("date impossible à écrire"), target);
        }
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(part);
        throw FileSystemError(QStringLiteral("copie impossible"), target);
    }
}

QFuture<void> copyBackupFile(const QString &path, const QString &target,
                             const std::optional<QDateTime> &date)
{
    return BackupCrypto::materialize(path)
        .then(QCoreApplication::instance(),
              [target, date](const QString &source) {
                  return runInWorker([source, target, date] {
                      const QString folder = QFileInfo(target).absolutePath();
                      if (!QDir().mkpath(folder))
                          throw FileSystemError(QStringLiteral("dossier impossible à créer"), folder);
                      copyDated(source, target, date);
                  });
              })
        .unwrap();
}

PhotoExportRun::PhotoExportRun(QString root, QList<PhotoExportItem> items, QObject *parent)
    : ExportRun(parent), _root(std::move(root)), _items(std::move(items))
{
}

namespace {

// Makes a new folder at the first free name of parent/name, "name (2)" and on; its path, or
// empty with errno set.
QString makeFreshFolder(const QString &parent, const QString &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = freePhotoExportFolder(parent, name);
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
            return path;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Moves from onto the first free name of parent/name without ever replacing what is there; the
// name it took, or empty when it could not be moved.
QString moveToFreeName(const QString &from, const QString &parent, const QString &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString to = freePhotoExportFolder(parent, name);
        if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                        QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

}  // namespace

void PhotoExportRun::start()
{
    const QFileInfo root(_root);
    const QString parent = root.absolutePath();
    if (!QDir().mkpath(parent))
        throw FileSystemError(QStringLiteral("dossier impossible à créer"), parent);
    _work = makeFreshFolder(parent, root.fileName() + QStringLiteral(".part"));
    if (_work.isEmpty())
        throw FileSystemError(QStringLiteral("dossier impossible à créer"), _root);
    copyNext();
}

void PhotoExportRun::finish()
{
    const QFileInfo root(_root);
    const QString named = moveToFreeName(_work, root.absolutePath(), root.fileName());
    // Left under its working name, the files are still the user's, and the summary shows them.
    _root = named.isEmpty() ? _work : named;
    Q_EMIT finished();
}

void PhotoExportRun::copyNext()
{
    if (_stopped || _next >= _items.size()) {
        finish();
        return;
    }
    const PhotoExportItem item = _items[_next];
    copyBackupFile(item.path, QDir(_work).filePath(item.name), item.date)
        .then(this, [this](QFuture<void> done) {
            try {
                done.waitForFinished();
                ++_copied;
            } catch (...) {
                ++_failed;
            }
            ++_next;
            Q_EMIT progressed(_next, total());
            copyNext();
        });
}

}  // namespace lumaret
