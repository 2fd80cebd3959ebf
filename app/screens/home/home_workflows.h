#pragma once

#include "screens/home/home_workflow_host.h"
#include "screens/home/password_dialog.h"
#include "screens/home/restore_dialog.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_service.h"
#include "services/base/telemetry.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumaret {

class Clock;
class FileDialogs;
class PreferencesStore;
class RestoreDialog;
class RunningDeviceWork;
class UrlOpener;

// Outcome of the turn-off-encryption dialog.
enum class EncChoice { Cancel, Disabled };

// Negative, 0 or positive as iOS version a is below, equal to or above b; missing pieces count 0,
// so 17.5 equals 17.5.0 and 17.10 is above 17.9.
int compareIosVersions(const QString &a, const QString &b);

// Usage-event figures: bytes as gigabytes with one decimal, and whole seconds as minutes rounded
// half away from zero.
double roundedGigabytes(qint64 bytes);
int roundedMinutes(qint64 seconds);

// The class name of a failure (without namespace), the code the usage events send for it.
QString failureClassName(const std::exception_ptr &failure);

// What the workflows use besides the screen; everything is borrowed and must outlive them.
struct HomeWorkflowDeps {
    using EventSink = std::function<void(const QString &name, const EventProperties &properties)>;
    using Unlock = std::function<QFuture<BackupKeys>(const QString &path, const QString &password)>;
    using HasKeys = std::function<bool(const QString &path)>;
    // The library of a folder; runs on a worker thread, may throw.
    using ListBackups = std::function<QList<BackupSummary>(const QString &outputDir)>;

    WorkflowJobs *jobs = nullptr;
    WorkflowDevice *device = nullptr;
    PreferencesStore *preferences = nullptr;
    FileDialogs *dialogs = nullptr;
    // Shows an incomplete backup's folder; nothing is shown without it.
    UrlOpener *urls = nullptr;
    const Clock *clock = nullptr;
    EventSink events;
    Unlock unlock = &BackupCrypto::unlock;
    HasKeys hasKeys = [](const QString &path) { return BackupCrypto::keysFor(path).has_value(); };
    ListBackups listBackups = [](const QString &dir) { return lumaret::listBackups(dir); };
    // The folder of the phones' job locks; none: PhoneJobLock::defaultDir().
    std::optional<QString> phoneLockDir;
    // Where the backups, restores and encryption switches under way are listed for the quit
    // question; none: the process's RunningDeviceWork.
    RunningDeviceWork *running = nullptr;
    // ZQ_PASSWORD in the screenshot mode: filled into the unlock dialog and submitted once.
    std::optional<QString> presetPassword;
};

// The workflows that the home screen's controls start: back up, restore, unlock, turn backup
// encryption off, explore, pair and choose the output folder. One workflow at a time: while a
// dialog, the folder chooser or a pairing is under way every start is refused (returns false),
// and a backup, restore or encryption switch is refused while a device job runs.
//
// Lives as long as the device job (one per process), so that a job started from a screen that is
// then made again still ends, writes its result into WorkflowJobs and sends its usage events; the
// screen attaches itself with setView, and the workflows touch it only while its widget exists.
// UI thread only.
class HomeWorkflows final : public QObject {
    Q_OBJECT
public:
    explicit HomeWorkflows(HomeWorkflowDeps deps, QObject *parent = nullptr);
    ~HomeWorkflows() override;

    void setView(HomeView *view);
    // A workflow holds the screen (dialog open, chooser open, pairing running).
    bool engaged() const { return _hold != Hold::None; }

    bool runBackup();
    bool askRestore(const BackupSummary &backup);
    // Opens the unlock dialog for the backup at path; done(true) once unlocked.
    bool unlockDialog(const QString &path, std::function<void(bool)> done);
    bool encryptionDialog(std::function<void(EncChoice)> done = {});
    // Opens the report, or for an incomplete backup tells what is missing.
    bool explore(const BackupSummary &backup);
    // Asks, then erases the backup's device folder on a worker and reads the library again.
    // Refused while a device job runs, which may be writing into it.
    bool deleteBackup(const BackupSummary &backup);
    bool pair(const QString &udid);
    // Stops the running backup or restore; its folder is left marked incomplete. False when no
    // device job of these workflows runs.
    bool cancelJob();
    bool pickFolder();

    // The dialog shown now, for tests and captures.
    PasswordDialog *passwordDialog() const { return _passwordDialog; }
    RestoreDialog *restoreDialog() const { return _restoreDialog; }

private:
    struct BackupRun;
    HomeView *view() const;
    bool canStartDeviceJob() const;
    void backupSucceeded(const BackupRun &run, const QList<BackupSummary> &library);
    void backupFailed(const BackupRun &run, const std::exception_ptr &failure);
    void explainIncomplete(const BackupSummary &backup);
    void eraseBackup(const QString &outputDir, const QString &udid);
    void showRestoreDialog(const QString &udid, const RestoreFacts &facts);
    void startRestore(const BackupSummary &backup, const QString &udid, const QString &password);
    PasswordDialog *openPasswordDialog(const PasswordDialogTexts &texts, const QString &initial,
                                       std::function<void(const QString &)> submit,
                                       std::function<void(bool)> closed);
    bool beginDialogWork();
    // Closes the dialog with true without an error, else shows the error in it.
    void endDialogWork(const std::optional<QString> &error);
    void runUnlock(const QString &path, const QString &password);
    void runDisable(const QString &udid, const QString &password);
    void showSnack(const QString &text);
    void release();

    HomeWorkflowDeps _deps;
    HomeView *_view = nullptr;
    QPointer<QWidget> _viewWidget;
    // Dialog: released when the dialog or chooser closes, or with the screen; Task: released
    // when the tool call ends.
    enum class Hold { None, Dialog, Task };
    Hold _hold = Hold::None;
    QPointer<PasswordDialog> _passwordDialog;
    QPointer<RestoreDialog> _restoreDialog;
    // The running device job's; a new one for each job.
    std::optional<CancelFlag> _jobCancel;
    RunningDeviceWork *_running;
};

}  // namespace lumaret
