/*
 * Lets tests run HomeWorkflows without a phone or the real home screen. WorkflowRig wires it to
 * fakes that record what they are asked, while device calls return futures that stay open until
 * the test calls answer() or fail() on the matching Pending. A test then calls pump() so queued
 * continuations run, and reads the recorded fields. Theme and catalogue are shared by the process:
 * the rig holds English for its lifetime, and the light theme is installed once.
 */
#pragma once

#include "l10n/app_localizations.h"
#include "screens/home/home_workflows.h"
#include "services/backup/backup_service.h"
#include "services/base/clock.h"
#include "services/base/preferences.h"
#include "services/device/phone_job_lock.h"
#include "services/device/running_device_work.h"
#include "support/fake_desktop.h"
#include "support/gtest_qt.h"
#include "theme.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/ui_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

namespace lumaret::test {

// The widgets of type T below root. The components have no meta-object of their own, so
// findChildren cannot tell them apart.
template <typename T>
QList<T *> widgetsOf(const QWidget *root)
{
    QList<T *> found;
    // The search is recursive and leaves out root itself.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (auto *t = dynamic_cast<T *>(w))
            found.append(t);
    }
    return found;
}

// The texts of the labels below root, joined by new lines (wrapped texts keep their markup).
inline QString labelTexts(const QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        // Visibility is measured against the window, so a label inside a hidden panel is skipped,
        // while a window that has not been shown yet still yields its texts.
        if (label->isVisibleTo(root->window()))
            texts.append(label->text());
    }
    return texts.join(u'\n');
}

// The light theme for the whole application, as the program installs it at start.
inline void ensureTheme()
{
    // The static initializer runs once per process, so a later call does not undo a theme that a
    // test has installed since.
    static const bool installed = [] {
        installTheme(*qApp, buildTheme(Brightness::Light));
        return true;
    }();
    (void)installed;
}

// Makes English the catalogue of l10n::tr() for the scope.
class EnglishTexts final {
public:
    // Members are initialized in declaration order, so the previous catalogue is looked up by the
    // current locale name before setTr() switches to English.
    EnglishTexts()
        : _theme((ensureTheme(), true)),
          _previous(lookupAppLocalizations(l10n::tr().localeName)),
          _english(lookupAppLocalizations(QStringLiteral("en")))
    {
        l10n::setTr(*_english);
    }
    // The body runs before the members are destroyed, so both catalogues still exist while the
    // switch back is made.
    ~EnglishTexts() { l10n::setTr(*_previous); }

private:
    // Its value has no use; the member gives ensureTheme() a place in the initializer list.
    bool _theme;
    std::unique_ptr<AppLocalizations> _previous;
    std::unique_ptr<AppLocalizations> _english;
};

// A pending answer that the test gives later.
template <typename T>
struct Pending {
    // Call start() before answering: it replaces this promise, so an answer given earlier would
    // never reach the returned future.
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    QFuture<T> start()
    {
        // A finished promise cannot be used again, so each call gets a new one and the same
        // Pending can serve several calls. If the old one was still unanswered, dropping it
        // cancels its future.
        promise = std::make_shared<QPromise<T>>();
        promise->start();
        return promise->future();
    }
    template <typename... A>
    void answer(A &&...value)
    {
        // QPromise<void> has no addResult(), so the branch must vanish at compile time for an
        // empty call: restore.answer() just finishes, backup.answer(path) stores the path first.
        if constexpr (sizeof...(A) > 0)
            promise->addResult(std::forward<A>(value)...);
        promise->finish();
    }
    template <typename E>
    void fail(E error)
    {
        // The exception keeps its own type E, so code under test can catch it by that type. It is
        // stored before finish(), since a finished promise accepts nothing more.
        promise->setException(std::make_exception_ptr(std::move(error)));
        promise->finish();
    }
};

// The job board of the process, recorded.
class FakeJobs final : public WorkflowJobs {
public:
    bool busy() const override { return _busy; }
    int pct() const override { return _pct; }
    bool begin(bool restoring, const QString &status, const QString &udid,
               const QString &folder) override
    {
        // A refused begin() leaves the running job's fields and the begun count untouched.
        if (_busy)
            return false;
        _busy = true;
        this->restoring = restoring;
        this->udid = udid;
        this->folder = folder;
        _pct = 0;
        this->status = status;
        // Empty while a job runs, so a test can tell "not finished" from "finished with failure".
        lastOk.reset();
        ++begun;
        return true;
    }
    void progress(int pct, const std::optional<QString> &status) override
    {
        // Progress that arrives after finish() is dropped, so it cannot overwrite the final
        // status.
        if (!_busy)
            return;
        _pct = pct;
        // Without a status the old text stays: progress(40, std::nullopt) moves the percentage to
        // 40 only.
        if (status)
            this->status = *status;
    }
    void finish(bool ok, const QString &status) override
    {
        // The percentage keeps its last value until the next begin() sets it to 0.
        _busy = false;
        lastOk = ok;
        this->status = status;
    }
    bool restoring = false;
    QString udid;
    QString folder;
    QString status;
    std::optional<bool> lastOk;
    int begun = 0;

private:
    bool _busy = false;
    int _pct = 0;
};

// Device calls answered by the test.
class FakeDevice final : public WorkflowDevice {
public:
    QFuture<QString> createBackup(const QString &backupRoot, const QString &password,
                                  const ProgressSink &sink, const QString &udid,
                                  const CancelFlag &cancel) override
    {
        // Gives an entry such as "backup|/out|pw|UDID-1". The three values are filled in one pass,
        // so a "%1" inside a password is not replaced in turn.
        calls.append(QStringLiteral("backup|%1|%2|%3").arg(backupRoot, password, udid));
        // Kept so that the test can report progress itself and see whether the job was cancelled.
        // A restore uses the same two fields, so they belong to the latest job.
        progress = sink;
        jobCancel = cancel;
        return backup.start();
    }
    QFuture<void> restoreBackup(const QString &backupDir, const QString &udid,
                                const ProgressSink &sink, const QString &password,
                                const CancelFlag &cancel, const QString &sourceUdid) override
    {
        calls.append(QStringLiteral("restore|%1|%2|%3").arg(backupDir, udid, password));
        restoreSource = sourceUdid;
        progress = sink;
        jobCancel = cancel;
        return restore.start();
    }
    QFuture<std::optional<bool>> findMyEnabled(const QString &udid) override
    {
        calls.append(QStringLiteral("findmy|") + udid);
        return findMy.start();
    }
    QFuture<EncryptionOffResult> disableEncryption(const QString &udid, const QString &password,
                                                   const CancelFlag &cancel) override
    {
        calls.append(QStringLiteral("disable|%1|%2").arg(udid, password));
        // Kept apart from jobCancel, so switching encryption off does not replace the flag of a
        // backup or restore.
        encryptionCancel = cancel;
        return disable.start();
    }
    QFuture<PairResult> pairDevice(const QString &udid) override
    {
        calls.append(QStringLiteral("pair|") + udid);
        return pairing.start();
    }

    // In call order across all operations, so a test can check what came before what.
    QStringList calls;
    ProgressSink progress;
    CancelFlag jobCancel;
    QString restoreSource;  // the library's folder name the last restore was told to hold
    CancelFlag encryptionCancel;
    Pending<QString> backup;
    Pending<void> restore;
    Pending<std::optional<bool>> findMy;
    Pending<EncryptionOffResult> disable;
    Pending<PairResult> pairing;
};

// A window with the home screen's hosts, standing for the screen.
class FakeView final : public HomeView {
public:
    FakeView()
    {
        window = std::make_unique<QWidget>();
        // The colours are installed before the hosts are created as children of the window.
        installColors(window.get(), AppColors::light());
        window->resize(900, 700);
        modal = new ModalHost(window.get());
        snacks = new SnackBarHost(window.get());
        window->show();
    }
    QWidget *widget() override { return window.get(); }
    std::optional<QString> selectedUdid() const override { return selected; }
    std::optional<DeviceSummary> currentDevice() const override { return device; }
    std::optional<BackupSummary> currentBackup() const override { return backup; }
    QString outputDir() const override { return output; }
    void setOutputDir(const QString &dir) override { output = dir; }
    bool encryptRequested() const override { return encrypt; }
    QString backupPassword() const override { return password; }
    void reloadBackups() override { ++reloads; }
    void refreshDevices() override { ++refreshes; }
    // Keeps the sequence and not just the last state: pairing switched on and then off reads
    // {true, false}.
    void setPairing(bool on) override { pairingShown.append(on); }
    void openReport(const BackupSummary &b) override { reports.append(b.path); }

    // The text of the snack bar shown now, or "".
    QString snackText() const { return shownSnackText(*snacks); }

    std::unique_ptr<QWidget> window;
    // Owned by the window as its children, so these pointers are valid as long as it is.
    ModalHost *modal;
    SnackBarHost *snacks;
    // A phone is selected from the start, but device and backup are empty until a test fills them.
    std::optional<QString> selected = QStringLiteral("UDID-1");
    std::optional<DeviceSummary> device;
    std::optional<BackupSummary> backup;
    QString output;
    bool encrypt = false;
    QString password;
    int reloads = 0;
    int refreshes = 0;
    QList<bool> pairingShown;
    QStringList reports;
};

struct SentEvent {
    QString name;
    EventProperties properties;
    // Keeps the order in which the properties were sent, so one comparison checks names, order and
    // absence of extras.
    QStringList keys() const
    {
        QStringList k;
        for (const auto &p : properties)
            k.append(p.first);
        return k;
    }
    QVariant value(const QString &key) const
    {
        for (const auto &p : properties) {
            if (p.first == key)
                return p.second;
        }
        // A missing key gives an invalid QVariant; use keys() to tell it from a property sent
        // without a value.
        return {};
    }
};

// The workflows over the fakes.
struct WorkflowRig {
    // The dependencies are pointers to members of this rig and lambdas that capture it, so the rig
    // must stay in place while the workflows live.
    explicit WorkflowRig(std::optional<QString> presetPassword = std::nullopt)
    {
        HomeWorkflowDeps deps;
        deps.jobs = &jobs;
        deps.device = &device;
        deps.preferences = &preferences;
        deps.dialogs = &desktop.dialogs;
        deps.urls = &desktop.urls;
        deps.clock = &clock;
        deps.events = [this](const QString &name, const EventProperties &p) {
            events.append({name, p});
        };
        deps.presetPassword = presetPassword;
        deps.running = &running;
        deps.phoneLockDir = lockHome.path() + QStringLiteral("/locks");
        deps.listBackups = [this](const QString &dir) {
            // Checked at each call, so a test can set the failure after the rig is built.
            // Otherwise the real listing reads the folder.
            if (libraryFailure)
                std::rethrow_exception(libraryFailure);
            return listBackups(dir);
        };
        workflows = std::make_unique<HomeWorkflows>(deps);
        workflows->setView(&view);
    }
    // Lets queued continuations and progress run.
    static void pump()
    {
        // A continuation may queue another, so one round may not be enough; five is a fixed bound,
        // not a wait for idle.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            // processEvents() does not handle deferred deletions, so without this a widget closed
            // with deleteLater() would still exist after pumping.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // First member, so English is active before the other members are built and until they are
    // gone.
    EnglishTexts english;
    // Where deleting a folder takes its phone's lock.
    QTemporaryDir lockHome;
    FakeJobs jobs;
    FakeDevice device;
    RunningDeviceWork running;
    MemoryPreferences preferences;
    FakeDesktop desktop;
    FixedClock clock{QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC)};
    QList<SentEvent> events;
    // Makes every read of the library fail when set.
    std::exception_ptr libraryFailure;
    FakeView view;
    // Declared last so that it is destroyed first, while the fakes and the view it points to still
    // exist.
    std::unique_ptr<HomeWorkflows> workflows;
};

}  // namespace lumaret::test
