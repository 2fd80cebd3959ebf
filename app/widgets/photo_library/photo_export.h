#pragma once

#include "widgets/overlays/export_progress.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace lumaret {

// Copies a readable file to target, replacing what is there, through a temporary file beside it
// moved into place, and dates the copy when a date is given. Any thread; throws FileSystemError.
void copyDated(const QString &source, const QString &target, const std::optional<QDateTime> &date);

// Copies the backup file at path (its decrypted copy in an encrypted backup) to target, making
// target's folder when missing, through copyDated on a worker. Call on the UI thread; the future
// finishes on it, failed with the failure's own exception.
QFuture<void> copyBackupFile(const QString &path, const QString &target,
                             const std::optional<QDateTime> &date);

// One item of a folder export: where it is in the backup, the name it gets (a path relative to
// the root, whose folders are made as needed), its date.
struct PhotoExportItem {
    QString path;
    QString name;
    std::optional<QDateTime> date;
};

// A folder export: creates a working folder beside the root, "<root>.part", copies the items
// into it one at a time (each decrypted first when the backup is encrypted), and gives it the
// root's name when the run ends, so that a run cut short (the process killed) never leaves a
// folder that looks finished. A file that fails is counted and the run goes on; stop() ends it
// before the next file, and the files copied so far keep the root's name: the summary says the
// run was stopped. Copies run on a worker, so the window stays live. UI thread.
class PhotoExportRun final : public ExportRun {
    Q_OBJECT
public:
    PhotoExportRun(QString root, QList<PhotoExportItem> items, QObject *parent = nullptr);

    // Creates the working folder (throws FileSystemError when it cannot) and starts the copies.
    void start();
    void stop() override { _stopped = true; }
    bool stopped() const { return _stopped; }

    int done() const override { return _next; }
    int total() const override { return int(_items.size()); }
    int copied() const { return _copied; }
    int failed() const { return _failed; }
    // The folder the export ends in: the root asked for, or "root (n)" when that name was taken
    // while the run went on, or the working folder when it could not be renamed. Known once
    // finished.
    const QString &root() const { return _root; }
    // Where the files are written while the run goes on.
    const QString &workingFolder() const { return _work; }

private:
    void copyNext();
    void finish();

    QString _root;
    QString _work;
    QList<PhotoExportItem> _items;
    int _next = 0;
    int _copied = 0;
    int _failed = 0;
    bool _stopped = false;
};

}  // namespace lumaret
