/*
 * Runs what the user starts from the home screen: backup, restore, unlock, encryption switch-off,
 * report, deletion, pairing and choice of folder. Each entry point checks that nothing else is in
 * the way, takes a hold or begins a job, starts asynchronous work and returns at once with whether
 * it started. A continuation on this object then releases the hold or finishes the job, sends its
 * event where there is one, and updates the screen. The screen may be replaced during a wait, so
 * continuations ask view() again and never reuse an earlier pointer.
 */
#include "home_workflows.h"

#include "l10n/app_localizations.h"
#include "screens/home/password_dialog.h"
#include "services/backup/backup_removal.h"
#include "services/backup/backup_service.h"
#include "services/backup/keybag.h"
#include "services/base/clock.h"
#include "services/base/preferences.h"
#include "services/base/worker.h"
#include "services/device/phone_job_lock.h"
#include "services/device/running_device_work.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/desktop_services.h"
#include "widgets/assistant_panel/confirm_dialog.h"
#include "widgets/ui/failure_text.h"

#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace lumaret {

namespace {

constexpr char kOutputDirKey[] = "outputDir";

// The text of a DeviceSummary's "ios" as the workflows read it: "" when the phone did not say.
QString knownIos(const std::optional<DeviceSummary> &device)
{
    if (!device || device->ios == u"?")
        return {};
    return device->ios;
}

// The status line of a device job that ended in failure, or was cancelled.
QString failureStatus(const std::exception_ptr &failure)
{
    // An exception_ptr can only be examined by throwing it again, so it must not be null here.
    // Cancellation gets its own wording because the user asked for it; other failures carry their
    // own text.
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceJobCancelled &) {
        return l10n::tr().homeStatusCancelled();
    } catch (...) {
        return l10n::tr().homeStatusFailed(failureText(failure));
    }
}

}  // namespace

// Compares part by part as numbers, not as text: "17.4" against "17.10" finds 17 equal, then 4
// below 10, and gives -1. A missing part or one that is not a number counts as 0, so "17" and
// "17.0" are equal.
int compareIosVersions(const QString &a, const QString &b)
{
    const QStringList pa = a.split(u'.');
    const QStringList pb = b.split(u'.');
    const auto number = [](const QStringList &parts, qsizetype i) {
        if (i >= parts.size())
            return 0;
        bool ok = false;
        const int n = parts[i].toInt(&ok, 10);
        return ok ? n : 0;
    };
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const int x = number(pa, i);
        const int y = number(pb, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

double roundedGigabytes(qint64 bytes)
{
    // Decimal gigabytes, rounded by way of text so that the double is the closest one to a single
    // decimal: 12345678901 bytes become "12.3", then 12.3.
    return QString::number(double(bytes) / 1e9, 'f', 1).toDouble();
}

int roundedMinutes(qint64 seconds)
{
    // Halves round up for positive times: 90 seconds are 1.5 and give 2, while 89 seconds give 1.
    return int(std::round(double(seconds) / 60.0));
}

QString failureClassName(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        // The type can only be asked for while the exception is being handled, hence the throw and
        // catch around it. It may be null for an exception that does not come from C++.
        const std::type_info *type = abi::__cxa_current_exception_type();
        if (!type)
            return QStringLiteral("Exception");
        int status = 0;
        char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
        // __cxa_demangle allocates its result with malloc, so it is released with free once the
        // name has been copied. When demangling failed the pointer is null, which free accepts.
        std::free(demangled);
        // Keeps the part after the last "::". For "lumaret::PhoneBusyError" the index is 7, mid(8)
        // leaves ":PhoneBusyError", and remove takes the colon away. Without a namespace the index
        // is -1, so mid(0) keeps the whole name.
        return name.mid(name.lastIndexOf(QStringLiteral("::")) + 1).remove(u':');
    }
}

// What a backup knew when it started. The continuations carry a copy of it, because the selection,
// the folder or the screen itself may have changed by the time the tool ends.
struct HomeWorkflows::BackupRun {
    QString udid;
    QString ios;
    QString outputDir;
    bool first = false;
    bool encryptRequested = false;
    QDateTime started;
};

HomeWorkflows::HomeWorkflows(HomeWorkflowDeps deps, QObject *parent)
    : QObject(parent),
      _deps(std::move(deps)),
      _running(_deps.running ? _deps.running : &RunningDeviceWork::instance())
{
}

HomeWorkflows::~HomeWorkflows() = default;

void HomeWorkflows::setView(HomeView *view)
{
    // Drops the old screen's connection first, so that its later destruction cannot clear a hold
    // that belongs to a dialog on the new one.
    if (_viewWidget)
        disconnect(_viewWidget, nullptr, this, nullptr);
    _view = view;
    _viewWidget = view ? view->widget() : nullptr;
    if (_viewWidget) {
        // Dialogs and the folder chooser die with the screen without answering.
        connect(_viewWidget, &QObject::destroyed, this, [this] {
            // Only a dialog's hold ends here. A Task hold stays, since its continuation runs on
            // this object and releases it whether or not a screen remains.
            if (_hold == Hold::Dialog)
                _hold = Hold::None;
        });
    }
}

// Null once the screen's widget is gone, even though _view itself still holds its old value. Read
// the screen through this method and not through _view.
HomeView *HomeWorkflows::view() const { return _viewWidget ? _view : nullptr; }

bool HomeWorkflows::canStartDeviceJob() const { return !engaged() && !_deps.jobs->busy(); }

void HomeWorkflows::release() { _hold = Hold::None; }

void HomeWorkflows::showSnack(const QString &text)
{
    if (HomeView *v = view()) {
        if (SnackBarHost *host = SnackBarHost::of(v->widget()))
            host->show(text);
    }
}

bool HomeWorkflows::runBackup()
{
    HomeView *v = view();
    if (!v || !canStartDeviceJob())
        return false;
    const std::optional<QString> udid = v->selectedUdid();
    // begin() is the last check and the point of commitment: once it has returned true, each path
    // below must end in finish(), or the job board would stay busy.
    if (!udid || !_deps.jobs->begin(false, l10n::tr().homeStatusPreparing(), *udid, v->outputDir()))
        return false;
    const std::optional<DeviceSummary> device = v->currentDevice();
    BackupRun run{*udid,
                  device ? device->ios : QString(),
                  v->outputDir(),
                  !v->currentBackup().has_value(),
                  v->encryptRequested(),
                  _deps.clock->now()};
    // Encrypted when the user asks for it now or when the phone has reported that its backups
    // already are. A phone that did not say counts as no.
    const bool encrypts = run.encryptRequested || (device && device->encrypts.value_or(false));
    _deps.events(QStringLiteral("sauvegarde_lancee"), {{QStringLiteral("ios"), run.ios},
                                                       {QStringLiteral("premiere"), run.first},
                                                       {QStringLiteral("chiffree"), encrypts}});
    WorkflowJobs *jobs = _deps.jobs;
    // Each progress value also sets the copying line, which replaces the preparing line at the
    // first one.
    const ProgressSink sink{this, [jobs](int value) {
                                jobs->progress(value, l10n::tr().homeStatusCopying());
                            }};
    // A new flag for each job, so that an earlier cancellation cannot stop this one. The same flag
    // goes to the register of running work and to the tool, and cancelJob() finds it here.
    _jobCancel = CancelFlag();
    const int work = _running->begin(DeviceWorkKind::Backup, *_jobCancel);
    _deps.device
        ->createBackup(run.outputDir + QStringLiteral("/backup"),
                       run.encryptRequested ? v->backupPassword() : QString(), sink, *udid,
                       *_jobCancel)
        .then(this, [this, run, work](QFuture<QString> done) {
            // From here cancelJob() refuses, although the job stays busy until the library has
            // been listed: the tool has ended and there is nothing left to stop.
            _jobCancel.reset();
            _running->end(work);
            // The library changes whatever the outcome: a new backup, or a folder left incomplete.
            if (HomeView *shown = view(); shown && shown->outputDir() == run.outputDir)
                shown->reloadBackups();
            try {
                // The future has already finished, so this does not block; it is called to throw
                // the stored failure.
                done.waitForFinished();
            } catch (...) {
                backupFailed(run, std::current_exception());
                return;
            }
            // The new backup as the library lists it, whether or not the screen still shows
            // it; a large library takes a while to measure, so it is read on a worker.
            runInWorker([list = _deps.listBackups, dir = run.outputDir] { return list(dir); })
                .then(this, [this, run](QFuture<QList<BackupSummary>> listed) {
                    try {
                        backupSucceeded(run, listed.result());
                    } catch (...) {
                        // A listing that fails must finish the job as well, otherwise no further
                        // job could begin.
                        backupFailed(run, std::current_exception());
                    }
                });
        });
    return true;
}

void HomeWorkflows::backupSucceeded(const BackupRun &run, const QList<BackupSummary> &library)
{
    std::optional<BackupSummary> newest;
    // Takes the first entry with this udid as the new backup, so the listing must put the newest
    // first. When none matches, the job still counts as done and the event reports a size of 0.
    for (const BackupSummary &b : library) {
        if (b.udid == run.udid) {
            newest = b;
            break;
        }
    }
    _deps.jobs->finish(true, l10n::tr().homeStatusBackupDone());
    const qint64 seconds = run.started.secsTo(_deps.clock->now());
    _deps.events(QStringLiteral("sauvegarde_reussie"),
                 {{QStringLiteral("ios"), run.ios},
                  {QStringLiteral("taille_go"), roundedGigabytes(newest ? newest->size : 0)},
                  {QStringLiteral("duree_min"), roundedMinutes(seconds)},
                  {QStringLiteral("chiffree"), newest && newest->encrypted},
                  {QStringLiteral("chiffrement_demande"), run.encryptRequested},
                  {QStringLiteral("premiere"), run.first}});
}

void HomeWorkflows::backupFailed(const BackupRun &run, const std::exception_ptr &failure)
{
    // Sent as the code when the failure is not a BackupError and so has no number of its own.
    int code = -999;
    try {
        std::rethrow_exception(failure);
    } catch (const BackupError &e) {
        code = e.code;
    } catch (...) {
        // Any other failure, a phone busy in another window included, is said once: on the
        // card's result line, beside the button that started the backup.
    }
    // The event is sent before finish(), so it reports the progress the job had reached while it
    // was still running.
    const qint64 seconds = run.started.secsTo(_deps.clock->now());
    _deps.events(QStringLiteral("sauvegarde_echec"), {{QStringLiteral("ios"), run.ios},
                                                      {QStringLiteral("code"), code},
                                                      {QStringLiteral("pct"), _deps.jobs->pct()},
                                                      {QStringLiteral("duree_min"), roundedMinutes(seconds)}});
    _deps.jobs->finish(false, failureStatus(failure));
}

bool HomeWorkflows::askRestore(const BackupSummary &backup)
{
    HomeView *v = view();
    // An incomplete backup, or one that a job is using, is refused before the phone is asked
    // anything.
    if (!v || !canStartDeviceJob() || !backup.complete() || backup.job)
        return false;
    const std::optional<QString> udid = v->selectedUdid();
    if (!udid)
        return false;
    const std::optional<DeviceSummary> device = v->currentDevice();
    RestoreFacts facts;
    facts.backup = backup;
    facts.targetName = device && !device->name.isEmpty() ? device->name : QStringLiteral("iPhone");
    facts.targetIos = knownIos(device);
    facts.otherDevice = backup.udid != *udid;
    // Judged only when both versions are known. A phone on 16.7 and a backup from 17.1 compare as
    // -1, so the phone is too old; an equal or newer phone passes.
    facts.tooOld = !backup.ios.isEmpty() && !facts.targetIos.isEmpty() &&
                   compareIosVersions(facts.targetIos, backup.ios) < 0;
    // Holds the workflows while the phone answers, so that no second dialog or job can start in
    // between.
    _hold = Hold::Task;
    _deps.device->findMyEnabled(*udid).then(
        this, [this, udid = *udid, facts](QFuture<std::optional<bool>> answer) mutable {
            release();
            try {
                facts.findMy = answer.result();
            } catch (...) {
                // A question that failed counts as an unknown state. The dialog still opens and
                // offers to check again.
                facts.findMy = std::nullopt;
            }
            if (view())
                showRestoreDialog(udid, facts);
        });
    return true;
}

void HomeWorkflows::showRestoreDialog(const QString &udid, const RestoreFacts &facts)
{
    ModalHost *host = ModalHost::of(view()->widget());
    if (!host)
        return;
    auto *dialog = new RestoreDialog(facts);
    _restoreDialog = dialog;
    WorkflowDevice *device = _deps.device;
    // The dialog is the context of both the connection and the answer, so an answer that arrives
    // after it has closed is dropped and does not reach a deleted object.
    connect(dialog, &RestoreDialog::checkAgainRequested, dialog, [dialog, device, udid] {
        dialog->checkAgainButton()->setEnabled(false);
        device->findMyEnabled(udid).then(dialog, [dialog](QFuture<std::optional<bool>> answer) {
            std::optional<bool> state;
            try {
                state = answer.result();
            } catch (...) {
            }
            dialog->setFindMy(state);
        });
    });
    _hold = Hold::Dialog;
    host->open(dialog, ModalOptions{}, [this, udid, backup = facts.backup](const QVariant &result) {
        release();
        // An invalid result means that the dialog closed without a confirmation. A valid one
        // carries the password, and an empty string still starts the restore, as for a backup that
        // is not encrypted.
        if (result.isValid())
            startRestore(backup, udid, result.toString());
    });
}

void HomeWorkflows::startRestore(const BackupSummary &backup, const QString &udid,
                                 const QString &password)
{
    const HomeView *v = view();
    // The board is asked again here because the dialog may have stayed open for a long time. The
    // restore does not need a screen: without one it runs with an empty output folder.
    if (!_deps.jobs->begin(true, l10n::tr().homeStatusRestoring(), udid,
                           v ? v->outputDir() : QString()))
        return;
    WorkflowJobs *jobs = _deps.jobs;
    // No status is passed, so the restoring line set by begin() stays while the percentage moves.
    const ProgressSink sink{this, [jobs](int value) { jobs->progress(value, std::nullopt); }};
    _jobCancel = CancelFlag();
    const int work = _running->begin(DeviceWorkKind::Restore, *_jobCancel);
    _deps.device
        ->restoreBackup(backup.path, udid, sink, backup.encrypted ? password : QString(), *_jobCancel,
                        backup.udid)
        .then(this, [this, work, outputDir = v ? v->outputDir() : QString()](QFuture<void> done) {
            _jobCancel.reset();
            _running->end(work);
            // Whatever another window did to the library while the folder was held shows now.
            if (HomeView *shown = view(); shown && shown->outputDir() == outputDir)
                shown->reloadBackups();
            QString status;
            bool ok = true;
            try {
                done.waitForFinished();
                status = l10n::tr().homeStatusRestoreDone();
            } catch (...) {
                ok = false;
                status = failureStatus(std::current_exception());
            }
            _deps.jobs->finish(ok, status);
            showSnack(status);
        });
}

bool HomeWorkflows::unlockDialog(const QString &path, std::function<void(bool)> done)
{
    // A running device job does not prevent this, unlike the workflows that use
    // canStartDeviceJob(): unlocking reads a backup folder and does not call the phone.
    if (engaged())
        return false;
    PasswordDialog *dialog = openPasswordDialog(
        PasswordDialogTexts::unlock(), _deps.presetPassword.value_or(QString()),
        [this, path](const QString &password) { runUnlock(path, password); },
        [done = std::move(done)](bool unlocked) {
            if (done)
                done(unlocked);
        });
    // The screenshot automation submits its password once, as soon as the dialog shows.
    if (dialog && _deps.presetPassword)
        QTimer::singleShot(0, dialog, [dialog] { dialog->submit(); });
    return dialog != nullptr;
}

// Shared by the unlock and the encryption switch-off. submit may run several times, once for each
// password tried, while closed runs when the dialog goes. Null means that no dialog was opened,
// and then neither is called.
PasswordDialog *HomeWorkflows::openPasswordDialog(const PasswordDialogTexts &texts,
                                                  const QString &initial,
                                                  std::function<void(const QString &)> submit,
                                                  std::function<void(bool)> closed)
{
    HomeView *v = view();
    ModalHost *host = v ? ModalHost::of(v->widget()) : nullptr;
    if (!host)
        return nullptr;
    auto *dialog = new PasswordDialog(texts, initial);
    _passwordDialog = dialog;
    connect(dialog, &PasswordDialog::submitted, this, std::move(submit));
    _hold = Hold::Dialog;
    ModalOptions options;
    // The dialog must not vanish under work that is still running behind it, so both ways out are
    // turned off. On success endDialogWork() closes it.
    options.dismissible = false;
    options.escapeCloses = false;
    host->open(dialog, options, [this, closed = std::move(closed)](const QVariant &result) {
        release();
        // An empty result converts to false, so only the close(true) of a successful attempt, or
        // an equal answer from the dialog, counts as done.
        closed(result.toBool());
    });
    return dialog;
}

// Clears the error of the last attempt and shows the dialog as working. False means that the
// dialog is gone, and the caller must then start nothing.
bool HomeWorkflows::beginDialogWork()
{
    if (!_passwordDialog)
        return false;
    _passwordDialog->setError(std::nullopt);
    _passwordDialog->setWorking(true);
    return true;
}

void HomeWorkflows::endDialogWork(const std::optional<QString> &error)
{
    if (!_passwordDialog)
        return;
    // Success closes the route with true, which leads to the closed callback given to
    // openPasswordDialog(). An error keeps the dialog open and usable, so the user can try again.
    if (!error) {
        if (ModalRoute *route = ModalRoute::of(_passwordDialog))
            route->close(true);
        return;
    }
    _passwordDialog->setWorking(false);
    _passwordDialog->setError(error);
}

void HomeWorkflows::runUnlock(const QString &path, const QString &password)
{
    if (!beginDialogWork())
        return;
    const QDateTime started = _deps.clock->now();
    _deps.unlock(path, password).then(this, [this, started](QFuture<BackupKeys> keys) {
        const AppLocalizations &t = l10n::tr();
        std::optional<QString> error;
        std::optional<QString> code;
        try {
            keys.waitForFinished();
        } catch (const WrongBackupPassword &) {
            error = t.homeUnlockWrongPassword();
            code = QStringLiteral("mot_de_passe");
        } catch (const UnsupportedBackup &) {
            error = t.homeUnlockUnsupported();
            code = QStringLiteral("format");
        } catch (...) {
            error = t.homeUnlockUnsupported();
            code = failureClassName(std::current_exception());
        }
        EventProperties properties{
            {QStringLiteral("ok"), !error.has_value()},
            {QStringLiteral("duree_s"), int(started.secsTo(_deps.clock->now()))}};
        if (code)
            properties.append({QStringLiteral("erreur"), *code});
        _deps.events(QStringLiteral("deverrouillage"), properties);
        endDialogWork(error);
    });
}

bool HomeWorkflows::encryptionDialog(std::function<void(EncChoice)> done)
{
    HomeView *v = view();
    if (!v || !canStartDeviceJob())
        return false;
    const std::optional<QString> udid = v->selectedUdid();
    // Only this refusal calls done. When the method returns false for a busy workflow or a dialog
    // that could not open, done is not called, so a caller must look at the return value too.
    if (!udid) {
        if (done)
            done(EncChoice::Cancel);
        return false;
    }
    return openPasswordDialog(
               PasswordDialogTexts::encryptionOff(), QString(),
               [this, udid = *udid](const QString &password) { runDisable(udid, password); },
               [this, done = std::move(done)](bool disabled) {
                   const EncChoice choice = disabled ? EncChoice::Disabled : EncChoice::Cancel;
                   // The options card shows the phone's new state after the next scan.
                   if (HomeView *shown = view(); shown && disabled)
                       shown->refreshDevices();
                   if (done)
                       done(choice);
               }) != nullptr;
}

void HomeWorkflows::runDisable(const QString &udid, const QString &password)
{
    if (!beginDialogWork())
        return;
    // This flag is not kept in _jobCancel, so cancelJob() does not reach it. It is shared only
    // with the register of running work and the tool. The job board is not involved either:
    // progress shows in the dialog.
    const CancelFlag cancel;
    const int work = _running->begin(DeviceWorkKind::Encryption, cancel);
    _deps.device->disableEncryption(udid, password, cancel)
        .then(this, [this, work](QFuture<EncryptionOffResult> answer) {
            _running->end(work);
            EncryptionOffResult result;
            std::optional<QString> said;
            try {
                result = answer.result();
            } catch (const PhoneBusyError &e) {
                // A thrown failure is turned into an ordinary refusal with the class name as its
                // reason, so that one event below covers both kinds.
                result = {false, failureClassName(std::current_exception())};
                said = e.message();
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                result = {false, failureClassName(failure)};
                if (const auto tool = toolProblemText(failure))
                    said = tool->title + u'\n' + tool->text;
            }
            // The screen may have gone during the call. The event is then sent with an empty
            // version.
            HomeView *v = view();
            EventProperties properties{
                {QStringLiteral("ok"), result.success},
                {QStringLiteral("ios"), v ? knownIos(v->currentDevice()) : QString()}};
            if (result.reason)
                properties.append({QStringLiteral("erreur"), *result.reason});
            _deps.events(QStringLiteral("chiffrement_desactive"), properties);
            // Whatever the phone's reason, the user is told the same: the switch did not happen;
            // a phone busy in another window, or a device tool missing or too old, is told as
            // such, since the remedy is the user's: wait, or install the tools.
            if (said)
                endDialogWork(said);
            else
                endDialogWork(result.success ? std::nullopt
                                             : std::optional(l10n::tr().homeDisableEncryptionFailed()));
        });
}

bool HomeWorkflows::explore(const BackupSummary &backup)
{
    HomeView *v = view();
    // Reading is allowed while a device job runs on some other backup; only an open workflow
    // stands in the way here.
    if (!v || engaged())
        return false;
    // A folder a job is writing into or reading from is opened once the job has ended.
    if (backup.job) {
        showSnack(l10n::tr().homeJobBusyTip());
        return false;
    }
    if (!backup.complete()) {
        // Returns true although no report opens, since the explanation is itself the answer to the
        // click.
        explainIncomplete(backup);
        return true;
    }
    // What the report cannot show is told as it opens, not left to look like missing data.
    if (!backup.unreadable.isEmpty())
        showSnack(l10n::tr().homeBackupUnreadable(QDir::toNativeSeparators(backup.unreadable)));
    // A backup whose keys are already held opens directly. Otherwise the report waits for the
    // unlock, and the callback asks for the screen again because v may no longer exist by then.
    if (backup.encrypted && !_deps.hasKeys(backup.path)) {
        return unlockDialog(backup.path, [this, backup](bool unlocked) {
            if (HomeView *shown = view(); shown && unlocked)
                shown->openReport(backup);
        });
    }
    v->openReport(backup);
    return true;
}

namespace {

QString incompleteReason(BackupGap gap)
{
    const AppLocalizations &t = l10n::tr();
    // There is no default case, so that a compiler which checks switches over enums can point out
    // a gap added later. The last two values share the general text after the switch.
    switch (gap) {
    case BackupGap::CatalogueMissing:
        return t.homeIncompleteNoCatalogue();
    case BackupGap::CatalogueDamaged:
        return t.homeIncompleteCatalogue();
    case BackupGap::CatalogueNotRegular:
        return t.homeIncompleteCatalogueNotRegular();
    case BackupGap::CatalogueKeyMissing:
        return t.homeIncompleteKey();
    case BackupGap::InfoMissing:
        return t.homeIncompleteInfo();
    case BackupGap::SnapshotUnfinished:
        return t.homeIncompleteSnapshot();
    case BackupGap::RunUnfinished:
    case BackupGap::None:
        break;
    }
    return t.homeIncompleteRun();
}

}  // namespace

void HomeWorkflows::explainIncomplete(const BackupSummary &backup)
{
    ModalHost *host = ModalHost::of(view()->widget());
    if (!host)
        return;
    const AppLocalizations &t = l10n::tr();
    auto *dialog = new ConfirmDialog(t.homeIncompleteBadge(),
                                     t.homeIncompleteText(incompleteReason(backup.gap)),
                                     t.homeRevealBackup());
    _hold = Hold::Dialog;
    host->open(dialog, ModalOptions{}, [this, path = backup.path](const QVariant &result) {
        release();
        HomeView *shown = view();
        if (result.toBool() && shown)
            revealInFileManager(_deps.urls, shown->widget(), path);
    });
}

bool HomeWorkflows::deleteBackup(const BackupSummary &backup)
{
    HomeView *v = view();
    ModalHost *host = v ? ModalHost::of(v->widget()) : nullptr;
    // An empty udid is refused because the path built below would then be "backup/" itself, the
    // folder that holds the backups of all devices.
    if (!host || !canStartDeviceJob() || backup.udid.isEmpty() || backup.job)
        return false;
    // The device folder directly inside "backup", which holds the backup wherever it lies below.
    const QString folder = QDir(v->outputDir()).filePath(QStringLiteral("backup/") + backup.udid);
    if (!QDir::cleanPath(backup.path).startsWith(QDir::cleanPath(folder)))
        return false;
    const AppLocalizations &t = l10n::tr();
    auto *dialog = new ConfirmDialog(t.homeDeleteBackupTitle(),
                                     t.homeDeleteBackupText(QDir::toNativeSeparators(folder)),
                                     t.homeDeleteBackup());
    _hold = Hold::Dialog;
    // The output folder and the udid are captured now, so the erasure concerns the folder named in
    // the question, even if the screen shows another one when the answer comes.
    host->open(dialog, ModalOptions{},
               [this, output = v->outputDir(), udid = backup.udid](const QVariant &result) {
                   release();
                   if (result.toBool())
                       eraseBackup(output, udid);
               });
    return true;
}

namespace {

// What the window says of a removal that left something: what stayed, when the walk could name
// it (below the folder, which the text names already), and that the rest stays listed to be
// deleted again.
QString removalFailureText(const QString &shownFolder, const QString &udid,
                           const TreeRemains &remains)
{
    const AppLocalizations &t = l10n::tr();
    // With nothing counted there is no list to show, so the general failure text is used.
    if (remains.count == 0)
        return t.homeDeleteBackupFailed(shownFolder);
    QStringList named;
    for (const QString &path : remains.named) {
        // Cuts the udid and the separator after it: with udid "A1", "A1/Manifest.db" loses 3
        // characters and gives "Manifest.db". For "A1" alone nothing is left, and the path itself
        // is shown.
        const QString below = path.mid(udid.size() + 1);
        named << QDir::toNativeSeparators(below.isEmpty() ? path : below);
    }
    // The text takes an int, so a larger count is capped at the greatest int before it is
    // converted.
    return t.homeDeleteBackupRemains(shownFolder,
                                     int(qMin<qsizetype>(remains.count, std::numeric_limits<int>::max())),
                                     named.join(QStringLiteral(", ")));
}

}  // namespace

void HomeWorkflows::eraseBackup(const QString &outputDir, const QString &udid)
{
    // Checked again, since a job may have begun while the question was open.
    if (!canStartDeviceJob())
        return;
    _hold = Hold::Task;
    // A job may have started on the phone, here or in another window, since the library was
    // listed or the question asked. The removal holds the phone's lock itself for as long as it
    // runs: a job that is already running makes it refuse, and a backup that starts meanwhile is
    // refused as the phone being busy instead of writing into a folder being erased.
    runInWorker([outputDir, udid, locks = _deps.phoneLockDir] {
        // The lock needs a name: a temporary would be released at the end of this statement,
        // before the removal. As a local it lasts until the function has returned. The worker gets
        // copies and does not touch this object.
        const PhoneJobLock held = PhoneJobLock::take(locks ? *locks : PhoneJobLock::defaultDir(),
                                                     udid, QString(), PhoneJobKind::Removal);
        return removeBackupFolder(outputDir, udid);
    }).then(this, [this, outputDir, udid](QFuture<BackupRemoval> done) {
            release();
            const QString backupRoot = QDir(outputDir).filePath(QStringLiteral("backup"));
            const QString shown = QDir::toNativeSeparators(QDir(backupRoot).filePath(udid));
            try {
                const BackupRemoval removal = done.result();
                if (!removal.removed)
                    showSnack(removalFailureText(shown, udid, removal.remains));
            } catch (const PhoneBusyError &) {
                showSnack(l10n::tr().homeDeleteBackupBusy(shown));
            } catch (...) {
                showSnack(l10n::tr().homeDeleteBackupFailed(shown));
            }
            // Reloaded after a failure too, because a removal that stopped halfway may already
            // have changed what the library lists.
            if (HomeView *shownView = view())
                shownView->reloadBackups();
        });
}

bool HomeWorkflows::cancelJob()
{
    if (!_jobCancel || !_deps.jobs->busy())
        return false;
    // Only asks the tool to stop. The job remains busy until its continuation runs, and that is
    // where it is finished with the cancelled status.
    _jobCancel->cancel();
    return true;
}

bool HomeWorkflows::pair(const QString &udid)
{
    HomeView *v = view();
    if (!v || !canStartDeviceJob())
        return false;
    _hold = Hold::Task;
    // Cleared again when the answer arrives, on whichever screen is shown then.
    v->setPairing(true);
    _deps.device->pairDevice(udid).then(this, [this](QFuture<PairResult> answer) {
        release();
        const AppLocalizations &t = l10n::tr();
        QString message;
        try {
            const PairResult result = answer.result();
            // The tool's answer is recognised by words in lower case, so "PasswordProtected"
            // matches "password" and asks the user to unlock the phone. The order counts: text
            // with both "dialog" and "password" gives the trust message. Text that matches nothing
            // is shown as it is.
            const QString output = result.text.toLower();
            if (result.success)
                message = t.homePairSuccess();
            else if (output.contains(u"pending") || output.contains(u"dialog"))
                message = t.homePairTrust();
            else if (output.contains(u"password"))
                message = t.homePairUnlock();
            else
                message = t.homePairFailed(result.text);
        } catch (...) {
            message = t.homePairFailed(failureText(std::current_exception()));
        }
        if (HomeView *shown = view()) {
            shown->setPairing(false);
            showSnack(message);
            shown->refreshDevices();
        }
    });
    return true;
}

bool HomeWorkflows::pickFolder()
{
    HomeView *v = view();
    // The folder may change during a device job. The job keeps the folder it started with, which
    // is why its continuation compares folders before it reloads.
    if (!v || engaged())
        return false;
    _hold = Hold::Dialog;
    _deps.dialogs->chooseFolder(
        v->widget(), l10n::tr().homeChooseFolderButton(), v->outputDir(),
        [this](const QString &folder) {
            // Released before the checks, so that a cancelled choice, which comes back as an empty
            // folder, does not leave the workflows held.
            release();
            HomeView *shown = view();
            if (folder.isEmpty() || !shown)
                return;
            // A folder that cannot be saved is still used until Lumaret closes, as the window says.
            try {
                keepValue(*_deps.preferences, QString::fromLatin1(kOutputDirKey), folder);
            } catch (const PreferencesError &e) {
                showSnack(preferencesNotSavedText(e));
            }
            // Must come before the reload, which reads the library of the screen's current output
            // folder.
            shown->setOutputDir(folder);
            shown->reloadBackups();
        });
    return true;
}

}  // namespace lumaret
