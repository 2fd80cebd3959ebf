#pragma once

#include "screens/report/report_data_model.h"
#include "services/backup/backup_crypto.h"
#include "services/base/sqlite_db.h"
#include "services/base/telemetry.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumaret {



// The usage event "lecture_sauvegarde" of a successful read.
EventProperties readEventProperties(const ReportIndex &index);
// The usage event "lecture_echec" of a failed one.
EventProperties readFailureProperties(const std::exception_ptr &error);
// The text the screen shows for a failed read: the encrypted-backup and no-backup texts of the
// catalogue for the reader's two known file-system failures, else the failure's own text.
QString readErrorText(const std::exception_ptr &error);
// A failure text as the screen shows it: at most 300 UTF-16 units, then "…".
QString cutErrorText(const QString &text);

// Reads one backup for the report screen, once: finds its folder, takes the keys unlocked earlier
// in this run (never asks for a password), reads and indexes it on one-shot workers, then reports
// on the UI thread and sends one usage event about the outcome. Destroying the loader (the
// screen's Back, its window closing) or the application quitting cancels the read: its queries
// stop at once and the workers end soon after, dropping any result still to come, with no signal
// and no event. UI thread only.
class ReportLoader final : public QObject {
    Q_OBJECT
public:
    using EventSink = std::function<void(const QString &name, const EventProperties &properties)>;
    using KeyLookup = std::function<std::optional<BackupKeys>(const QString &folder)>;

    // Without a sink events go to Telemetry::instance(); without a lookup keys come from
    // BackupCrypto::keysFor.
    ReportLoader(QString path, EventSink events = {}, KeyLookup keys = {},
                 QObject *parent = nullptr);
    ~ReportLoader() override;

    // Starts the read; a second call does nothing.
    void start();

Q_SIGNALS:
    // The event follows the signal, so receivers change their state first.
    void loaded(std::shared_ptr<const lumaret::ReportIndex> index);
    void failed(const QString &text);

private:
    void _onFolder();
    void _onRead();
    void _fail(const std::exception_ptr &error);

    QString _path;
    EventSink _events;
    KeyLookup _keys;
    bool _started = false;
    // Shared with the read's workers, which are never waited for.
    QueryCancel _cancel;
    QFutureWatcher<std::optional<QString>> _folderWatcher;
    QFutureWatcher<std::shared_ptr<const ReportIndex>> _readWatcher;
};

}  // namespace lumaret
