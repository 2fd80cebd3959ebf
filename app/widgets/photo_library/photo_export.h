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

// A folder export: creates the root folder, then copies the items into it one at a time (each
// decrypted first when the backup is encrypted). A file that fails is counted and the run goes
// on; stop() ends it before the next file. Copies run on a worker, so the window stays live.
// UI thread.
class PhotoExportRun final : public ExportRun {
    Q_OBJECT
public:
    PhotoExportRun(QString root, QList<PhotoExportItem> items, QObject *parent = nullptr);

    // Creates the root folder (throws FileSystemError when it cannot) and starts the copies.
    void start();
    void stop() override { _stopped = true; }
    bool stopped() const { return _stopped; }

    int done() const override { return _next; }
    int total() const override { return int(_items.size()); }
    int copied() const { return _copied; }
    int failed() const { return _failed; }
    const QString &root() const { return _root; }

private:
    void copyNext();

    QString _root;
    QList<PhotoExportItem> _items;
    int _next = 0;
    int _copied = 0;
    int _failed = 0;
    bool _stopped = false;
};

}  // namespace lumaret
