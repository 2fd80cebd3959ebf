#pragma once

#include "screens/home/home_state.h"
#include "services/base/snapshot_settings.h"
#include "widgets/ui/desktop_services.h"
#include "widgets/ui/ui_base.h"

#include <QFuture>
#include <QPointer>
#include <QProcessEnvironment>

#include <chrono>
#include <functional>
#include <memory>

class QStackedLayout;
class QTimer;

namespace lumaret {

class BackupPage;
class DeviceJobs;
class DeviceService;
class HomeSidebar;
class LibraryPage;
class PreferencesStore;
class Telemetry;

// What the home screen works with. The real ones come from real(); tests give fakes.
struct HomeDependencies {
    // Makes the content of the settings page.
    using SettingsFactory = std::function<QWidget *(QWidget *parent)>;
    // Makes the report of a backup; onBack closes it.
    using ReportFactory = std::function<QWidget *(const BackupSummary &backup,
                                                  std::function<void()> onBack, QWidget *parent)>;

    SnapshotSettings snapshot;
    std::shared_ptr<PreferencesStore> preferences;
    // Usage events; none are sent without it.
    Telemetry *telemetry = nullptr;
    // The process's device job; must outlive the screen.
    DeviceJobs *jobs = nullptr;
    DesktopServices desktop;
    // The device tools, for the workflows that the screen's buttons start.
    std::shared_ptr<const DeviceService> devices;
    // One scan for phones; its future may fail with any exception.
    std::function<QFuture<DeviceScan>()> scanDevices;
    // The library of a folder; runs on a worker thread, may throw.
    std::function<QList<BackupSummary>(const QString &outputDir)> listBackups;
    // The folder of the phones' job locks, where the listing asks which folders a job holds now;
    // none: PhoneJobLock::defaultDir().
    std::optional<QString> phoneLockDir;
    // HOME and USERPROFILE give the default output folder.
    QProcessEnvironment environment;
    std::chrono::milliseconds pollInterval{3000};
    // ZQ_DIALOG opens its dialog this long after the preferences were read.
    std::chrono::milliseconds dialogDelay{1500};
    // Without them the settings page and the report are empty.
    SettingsFactory makeSettings;
    ReportFactory makeReport;

    // The user's preferences, the process's usage events and device job, the desktop's services,
    // the real device tools and library, the process environment and the screenshot settings.
    static HomeDependencies real();
};

// The application's one top-level screen: a sidebar (device card, navigation, the job's
// progress) and a content area that shows the backup page, the library page (or the report of
// an opened backup) or the settings. It scans for phones every few seconds while no device job
// runs, and reads the output folder's library on a worker. The device job itself lives in
// DeviceJobs, so a screen made again still shows a running job. UI thread only.
//
// The workflows behind the buttons (backup, restore, explore, turning encryption off, pairing,
// choosing a folder, the device details) are not part of the screen: it announces each through a
// signal, and the workflows act back on it through the public operations below.
class HomeScreen final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int kCrossFadeMs = 180;

    explicit HomeScreen(HomeDependencies dependencies, QWidget *parent = nullptr);
    ~HomeScreen() override;

    const HomeState &state() const { return _state; }
    const JobState &job() const;
    DeviceJobs &jobs() const { return *_deps.jobs; }
    const HomeDependencies &dependencies() const { return _deps; }
    // The encryption password typed on the backup page.
    QString encryptionPassword() const;

    // One scan for phones, unless one runs already; its result updates the device list, the
    // selection and the usage events.
    void refreshDevices();
    // Reads the library of the output folder again on a worker; an older read still running is
    // dropped. `then` runs after the new library is shown.
    void loadBackups(std::function<void()> then = {});
    // Asks on a worker which listed folders a job holds now, in this process or another, and which
    // entries the library's folder holds, and reads the library again when either changed (a job
    // started or ended, another window made, replaced or deleted a backup). Asked while a read of
    // the library runs, it looks once that read is shown. The device poll calls it on every tick.
    void probeRunningJobs();
    // Shows a page and closes any opened report.
    void go(HomePage page);
    // Shows the report of a backup inside the library page.
    void openBackup(const BackupSummary &backup);
    void setOutputDir(const QString &dir);
    void setPairing(bool pairing);
    void selectDevice(const QString &udid);

    HomeSidebar *sidebar() const { return _sidebar; }
    // The pages, made now if they have not been shown yet.
    BackupPage *backupPage();
    LibraryPage *libraryPage();
    // The widget the content area shows now.
    QWidget *currentContent() const;
    QTimer *pollTimer() const { return _pollTimer; }

Q_SIGNALS:
    void backupRequested();
    void restoreRequested(const BackupSummary &backup);
    void exploreRequested(const BackupSummary &backup);
    void deleteRequested(const BackupSummary &backup);
    void cancelJobRequested();
    void encryptionOffRequested();
    void pairRequested(const QString &udid);
    void folderChangeRequested();
    void deviceDetailsRequested(const QString &udid, const QString &name);
    // A scan's result has been taken in.
    void devicesScanned();
    // A read of the library has been taken in.
    void backupsLoaded();
    // The user (or the screenshot mode) went to another page.
    void pageChanged(HomePage page);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildLayout();
    void connectSidebar();
    void loadPrefs();
    void startSnapshotActions();
    void snapshotPage();
    QFuture<DeviceScan> scanDevices() const;
    void takeScan(const DeviceScan &scan);
    void sendScanEvents(const DeviceScan &scan) const;
    void copyInstallCommand();
    void refresh();
    void updateContent();
    QWidget *makeContent();
    QString contentKey() const;

    HomeDependencies _deps;
    HomeState _state;
    HomeSidebar *_sidebar = nullptr;
    QWidget *_contentArea = nullptr;
    QStackedLayout *_content = nullptr;
    BackupPage *_backupPage = nullptr;
    LibraryPage *_libraryPage = nullptr;
    QPointer<QWidget> _transient;  // the settings or the report, made for the current key
    QString _shownKey;
    QTimer *_pollTimer = nullptr;
    quint64 _libraryGeneration = 0;
    bool _readingLibrary = false;
    bool _probeAfterRead = false;
    // The entries of the library's folder as the shown listing found them (libraryEntries).
    QStringList _libraryEntries;
    bool _probingJobs = false;
};

}  // namespace lumaret
