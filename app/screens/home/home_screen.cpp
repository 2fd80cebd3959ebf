/*
 * Keeps the home window's state in one place and draws the sidebar and the content area from it.
 * User actions and finished background work change _state and then call refresh(), which passes it
 * with the current job to the parts already made and lets updateContent() swap the content when
 * its key has changed. Library reads, library probes and phone scans come back on the event loop
 * through watchers owned by the screen, while flags and a generation counter keep overlapping
 * answers apart. A timer repeats the probe and the scan. Requests such as backing up, restoring or
 * deleting leave as signals.
 */
#include "home_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/device_tool_hints.h"
#include "screens/home/backup_page.h"
#include "screens/home/home_sidebar.h"
#include "screens/home/library_page.h"
#include "services/backup/backup_service.h"
#include "services/base/fs_error.h"
#include "services/base/preferences.h"
#include "services/base/telemetry.h"
#include "services/base/worker.h"
#include "services/device/device_jobs.h"
#include "services/device/device_service.h"
#include "services/device/phone_job_lock.h"
#include "widgets/overlays/cross_fade.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/failure_text.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>

#include <utility>

namespace lumaret {

namespace {

// The preference under which loadPrefs looks up the backup folder; with another key, a folder
// already stored would no longer be found.
const QString kOutputDirKey = QStringLiteral("outputDir");

// The rule between the sidebar and the content: 0.5 thick in the border colour.
class VerticalRule final : public ThemedWidget {
public:
    explicit VerticalRule(QWidget *parent = nullptr) : ThemedWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colors().border, 0.5));
        // Drawn along the middle of the one-wide widget: a pen 0.5 thick at x = 0.5 covers 0.25 to
        // 0.75, so neither side is cut off.
        painter.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
    }
};

// Which job holds udid's phone now; none when no job does or the lock folder cannot be found.
std::optional<PhoneJobKind> runningJob(const std::optional<QString> &lockDir, const QString &udid)
{
    if (udid.isEmpty())
        return std::nullopt;
    try {
        return PhoneJobLock::holder(lockDir ? *lockDir : PhoneJobLock::defaultDir(), udid);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
}

// A read of the library: the backups, and the folder's entries as it began.
struct LibraryRead {
    QList<BackupSummary> backups;
    QStringList entries;
};

// What the device poll compares with the shown library.
struct LibraryProbe {
    // The jobs are in the order of the shown backups. The comparison goes by position, so both
    // probes must list the same phones in the same order.
    QStringList entries;
    QList<std::optional<PhoneJobKind>> jobs;
    friend bool operator==(const LibraryProbe &, const LibraryProbe &) = default;
};

// Turns a failure into a scan that has a problem and no phones, so that takeScan handles it like
// any other result.
DeviceScan failedScan(const std::exception_ptr &failure)
{
    DeviceScan scan;
    scan.problemTitle = l10n::tr().homeScanFailed();
    scan.problemDetail = failureText(failure);
    return scan;
}

}  // namespace

HomeDependencies HomeDependencies::real()
{
    HomeDependencies deps;
    deps.snapshot = SnapshotSettings::current();
    deps.preferences = std::make_shared<SettingsPreferences>();
    deps.telemetry = &Telemetry::instance();
    deps.jobs = &DeviceJobs::instance();
    deps.desktop = DesktopServices::real();
    deps.devices = std::make_shared<const DeviceService>();
    // The function holds its own share of the service, which therefore lives as long as the
    // function does.
    deps.scanDevices = [devices = deps.devices] { return devices->scanDevices(); };
    // The namespace is needed: without it the name would mean the member of this struct and not
    // the free function.
    deps.listBackups = [](const QString &dir) { return lumaret::listBackups(dir); };
    deps.environment = QProcessEnvironment::systemEnvironment();
    return deps;
}

HomeScreen::HomeScreen(HomeDependencies dependencies, QWidget *parent)
    : ThemedWidget(parent), _deps(std::move(dependencies))
{
    setObjectName(QStringLiteral("homeScreen"));
    // The rest of the class uses jobs without a check, so a missing one is replaced before
    // anything is connected or drawn.
    if (!_deps.jobs)
        _deps.jobs = &DeviceJobs::instance();
    _state.outputDir = defaultOutputDir(_deps.environment);
    buildLayout();
    connectSidebar();
    connect(_deps.jobs, &DeviceJobs::changed, this, &HomeScreen::refresh);
    // Shows the window with the default folder first. loadPrefs may then change the folder and
    // starts the library read, and refreshDevices starts the first scan without waiting for the
    // timer.
    refresh();
    loadPrefs();
    refreshDevices();
    _pollTimer = new QTimer(this);
    _pollTimer->setInterval(_deps.pollInterval);
    // No tool queries while a backup or a restore talks to the phone.
    connect(_pollTimer, &QTimer::timeout, this, [this] {
        // Looks at the library folder and the phone locks, not at the phone, so it also runs while
        // a job is busy.
        probeRunningJobs();
        if (!_deps.jobs->busy())
            refreshDevices();
    });
    _pollTimer->start();
}

HomeScreen::~HomeScreen() = default;

const JobState &HomeScreen::job() const
{
    return _deps.jobs->state();
}

QString HomeScreen::encryptionPassword() const
{
    // The page may not have been made yet, and then no password can have been typed.
    return _backupPage ? _backupPage->password() : QString();
}

void HomeScreen::buildLayout()
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Each part is made in its place: with the application's style sheet, moving a finished part
    // under another widget restyles every widget in it.
    _sidebar = new HomeSidebar(this);
    row->addWidget(_sidebar);
    row->addWidget(new VerticalRule(this));
    _contentArea = new QWidget(this);
    _content = new QStackedLayout(_contentArea);
    // The stretch gives the content all the width that the sidebar and the rule leave.
    row->addWidget(_contentArea, 1);
    // The backup and library pages are made when first shown (or asked for): the window's first
    // build, which the user waits for, makes only the one it shows.
}

void HomeScreen::connectSidebar()
{
    connect(_sidebar, &HomeSidebar::pageClicked, this, &HomeScreen::go);
    connect(_sidebar, &HomeSidebar::cancelClicked, this, &HomeScreen::cancelJobRequested);
    DeviceCard *card = _sidebar->deviceCard();
    connect(card, &DeviceCard::deviceChosen, this, &HomeScreen::selectDevice);
    connect(card, &DeviceCard::detailsClicked, this, [this] {
        if (const DeviceSummary *device = _state.currentDevice())
            Q_EMIT deviceDetailsRequested(device->udid, device->name);
    });
}

// Makes the page on first use and connects it once; later calls return the same one. Signals that
// need a decision or a dialog are passed on, while those that concern the shown state are handled
// here.
BackupPage *HomeScreen::backupPage()
{
    if (_backupPage)
        return _backupPage;
    auto *backup = new BackupPage(_contentArea);
    _backupPage = backup;
    _content->addWidget(backup);
    connect(backup, &BackupPage::startClicked, this, &HomeScreen::backupRequested);
    connect(backup, &BackupPage::readClicked, this, [this] {
        if (const BackupSummary *newest = _state.currentBackup())
            Q_EMIT exploreRequested(*newest);
    });
    connect(backup, &BackupPage::cancelClicked, this, &HomeScreen::cancelJobRequested);
    connect(backup, &BackupPage::changeFolderClicked, this, &HomeScreen::folderChangeRequested);
    connect(backup, &BackupPage::encryptionOffClicked, this, &HomeScreen::encryptionOffRequested);
    connect(backup, &BackupPage::encryptToggled, this, [this](bool on) {
        // The choice is kept in the state and the page is redrawn from it, so it also reaches the
        // sidebar.
        _state.encryptRequested = on;
        refresh();
    });
    connect(backup, &BackupPage::passwordEdited, this, &HomeScreen::refresh);
    connect(backup, &BackupPage::copyCommandClicked, this, &HomeScreen::copyInstallCommand);
    connect(backup, &BackupPage::pairClicked, this, &HomeScreen::pairRequested);
    connect(backup, &BackupPage::retryClicked, this, &HomeScreen::refreshDevices);
    // What happened while it was not made: scans, the library, a job.
    backup->refresh(_state, job());
    return backup;
}

// Made on first use like the backup page, and refreshed at once because refresh() passes over
// pages that do not exist.
LibraryPage *HomeScreen::libraryPage()
{
    if (_libraryPage)
        return _libraryPage;
    auto *library = new LibraryPage(_contentArea);
    _libraryPage = library;
    _content->addWidget(library);
    connect(library, &LibraryPage::refreshClicked, this, [this] { loadBackups(); });
    connect(library, &LibraryPage::backUpClicked, this, [this] { go(HomePage::Backup); });
    connect(library, &LibraryPage::restoreClicked, this, &HomeScreen::restoreRequested);
    connect(library, &LibraryPage::exploreClicked, this, &HomeScreen::exploreRequested);
    connect(library, &LibraryPage::deleteClicked, this, &HomeScreen::deleteRequested);
    connect(library, &LibraryPage::revealClicked, this, [this](const BackupSummary &backup) {
        revealInFileManager(_deps.desktop.urls, this, backup.path);
    });
    library->refresh(_state, job());
    return library;
}

void HomeScreen::loadPrefs()
{
    // ZQ_DIR wins over the preference, also outside the screenshot mode; an empty one keeps
    // the default folder.
    QString dir;
    if (_deps.snapshot.snapshotDir)
        dir = *_deps.snapshot.snapshotDir;
    else if (_deps.preferences)
        dir = _deps.preferences->value(kOutputDirKey).toString();
    if (!dir.isEmpty()) {
        // Set before loadBackups below, which takes its folder from the state at the moment it is
        // called.
        _state.outputDir = dir;
        refresh();
    }
    loadBackups([this, first = true]() mutable {
        if (first && _deps.snapshot.modeOn())
            snapshotPage();
        first = false;
    });
    if (_deps.snapshot.modeOn())
        startSnapshotActions();
}

void HomeScreen::startSnapshotActions()
{
    const AppLocalizations &t = l10n::tr();
    if (const std::optional<int> pct = _deps.snapshot.snapshotPct) {
        // A screen made again finds the shown job already running: a backup of the demo phone
        // into the folder shown.
        const std::optional<DeviceScan> demo = snapshotDemoScan(_deps.snapshot);
        // Without a demo phone the job runs with an empty udid.
        const QString udid = demo && !demo->devices.isEmpty() ? demo->devices.first().udid : QString();
        // Progress is set only if begin accepts the job. A percentage of 0 shows the preparing
        // text, any other the copying text.
        if (_deps.jobs->begin(false, *pct == 0 ? t.homeStatusPreparing() : t.homeStatusCopying(),
                              udid, _state.outputDir))
            _deps.jobs->progress(*pct);
    }
    if (_deps.snapshot.snapshotDialog == QStringLiteral("encrypt")) {
        QTimer::singleShot(_deps.dialogDelay, this, [this] { Q_EMIT encryptionOffRequested(); });
    }
    const QString page = _deps.snapshot.snapshotPage;
    if (page == QStringLiteral("library"))
        go(HomePage::Library);
    else if (page == QStringLiteral("settings"))
        go(HomePage::Settings);
}

// Opens the first backup that can be shown. With an unfinished, an encrypted and a plain backup in
// that order, a given password selects the second; without one the third is taken.
void HomeScreen::snapshotPage()
{
    if (_deps.snapshot.snapshotPage != QStringLiteral("report"))
        return;
    const bool anyBackup = _deps.snapshot.snapshotPassword.has_value();
    // A backup whose run did not finish has nothing to show.
    for (const BackupSummary &backup : std::as_const(_state.backups)) {
        if (backup.complete() && (anyBackup || !backup.encrypted)) {
            Q_EMIT exploreRequested(backup);
            return;
        }
    }
}

// Reads the folder of the current state in a worker and shows the result. `then` runs after the
// refresh and before backupsLoaded, also when the read failed, but not when a newer read has
// replaced this one.
void HomeScreen::loadBackups(std::function<void()> then)
{
    const quint64 generation = ++_libraryGeneration;
    auto list = _deps.listBackups;
    if (!list)
        return;
    _readingLibrary = true;
    // A watcher hands the result over from the event loop, never from inside this call.
    auto *watcher = new QFutureWatcher<LibraryRead>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, then] {
        watcher->deleteLater();
        // A newer read (another folder, another refresh) replaces this one.
        if (generation != _libraryGeneration)
            return;
        _readingLibrary = false;
        try {
            LibraryRead read = watcher->future().result();
            _state.backups = std::move(read.backups);
            _libraryEntries = std::move(read.entries);
        } catch (...) {
            // A failed read empties the library rather than leaving the backups of an earlier
            // read, perhaps from another folder, on show.
            _state.backups.clear();
            _libraryEntries.clear();
        }
        refresh();
        if (then)
            then();
        Q_EMIT backupsLoaded();
        // Clears the request as it is taken, so one probe follows however many were asked for
        // during the read. The timer starts it after this handler has returned.
        if (std::exchange(_probeAfterRead, false))
            QTimer::singleShot(0, this, &HomeScreen::probeRunningJobs);
    });
    // The worker gets copies of the folder, the lock folder and the list function, so it touches
    // no member while the screen goes on changing.
    watcher->setFuture(runInWorker([list, dir = _state.outputDir, locks = _deps.phoneLockDir] {
        LibraryRead read;
        // Taken first: a change made while the folders are walked shows at the next probe.
        read.entries = libraryEntries(dir);
        read.backups = list(dir);
        for (BackupSummary &backup : read.backups)
            backup.job = runningJob(locks, backup.udid);
        return read;
    }));
}

// Checks in a worker whether the folder's entries or the jobs holding the phones differ from what
// is shown, and reads the library again only if they do. One probe runs at a time.
void HomeScreen::probeRunningJobs()
{
    if (_readingLibrary) {
        // That read may have begun before the change: look again once it is shown.
        _probeAfterRead = true;
        return;
    }
    if (_probingJobs)
        return;
    _probingJobs = true;
    QStringList udids;
    // What is on show is recorded now and compared when the worker is done, so both sides cover
    // the same list of backups.
    LibraryProbe shown{_libraryEntries, {}};
    for (const BackupSummary &backup : std::as_const(_state.backups)) {
        udids << backup.udid;
        shown.jobs << backup.job;
    }
    auto *watcher = new QFutureWatcher<LibraryProbe>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, shown, dir = _state.outputDir] {
        watcher->deleteLater();
        _probingJobs = false;
        // A failed probe is ignored: the shown library stays, and the next poll looks again.
        try {
            // A read started meanwhile, or another folder chosen, already shows the new state.
            if (!_readingLibrary && dir == _state.outputDir && !(watcher->future().result() == shown))
                loadBackups();
        } catch (...) {
        }
    });
    watcher->setFuture(runInWorker([udids, dir = _state.outputDir, locks = _deps.phoneLockDir] {
        LibraryProbe now{libraryEntries(dir), {}};
        for (const QString &udid : udids)
            now.jobs << runningJob(locks, udid);
        return now;
    }));
}

// The demo scan comes as a finished future, so it takes the same path through refreshDevices as a
// real one.
QFuture<DeviceScan> HomeScreen::scanDevices() const
{
    if (std::optional<DeviceScan> demo = snapshotDemoScan(_deps.snapshot))
        return QtFuture::makeReadyFuture(*demo);
    return _deps.scanDevices();
}

void HomeScreen::refreshDevices()
{
    // Never two scans at once.
    if (_state.scanning)
        return;
    _state.scanning = true;
    QFuture<DeviceScan> scan;
    // Starting the scan can throw as well, for instance when no scan function is set. The failure
    // is put in a future so that it is reported below and the scanning flag is cleared in
    // takeScan.
    try {
        scan = scanDevices();
    } catch (...) {
        scan = QtFuture::makeExceptionalFuture<DeviceScan>(std::current_exception());
    }
    // The watcher goes with the screen: a scan that ends after it is dropped. (A continuation
    // bound to the screen would still run its cancel handler on the dead screen.)
    auto *watcher = new QFutureWatcher<DeviceScan>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        QFuture<DeviceScan> done = watcher->future();
        DeviceScan result;
        try {
            done.waitForFinished();  // rethrows the scan's failure
            // A cancelled future ends without a result and nothing to rethrow. Throwing here sends
            // it through the catch, so it is shown as a failed scan.
            if (done.resultCount() == 0)
                throw std::runtime_error("cancelled");
            result = done.result();
        } catch (...) {
            result = failedScan(std::current_exception());
        }
        takeScan(result);
    });
    // Set after the connection, so that the end of a future that is already finished is not
    // missed.
    watcher->setFuture(scan);
}

// Every scan ends here, failed ones too. The flag is cleared first so that the next scan can
// start, and the selection is worked out from the previous one and the new phones before anything
// is drawn.
void HomeScreen::takeScan(const DeviceScan &scan)
{
    _state.scanning = false;
    sendScanEvents(scan);
    _state.lastScan = scan;
    _state.devices = scan.devices;
    _state.selectedUdid = selectionAfterScan(_state.selectedUdid, scan.devices);
    refresh();
    Q_EMIT devicesScanned();
}

void HomeScreen::sendScanEvents(const DeviceScan &scan) const
{
    if (!_deps.telemetry)
        return;
    for (const DeviceSummary &device : scan.devices) {
        // The poll finds the same phone again and again, so the event is keyed by its udid. When
        // it is unknown whether the phone encrypts, false is sent.
        _deps.telemetry->sendOnce(QStringLiteral("iphone:") + device.udid,
                                  QStringLiteral("iphone_detecte"),
                                  {{QStringLiteral("ios"), device.ios},
                                   {QStringLiteral("chiffre"), device.encrypts.value_or(false)}});
    }
    if (const std::optional<QString> cause = unreadableCause(scan)) {
        _deps.telemetry->sendOnce(QStringLiteral("probleme:") + *cause,
                                  QStringLiteral("iphone_illisible"),
                                  {{QStringLiteral("cause"), *cause}});
    }
}

void HomeScreen::copyInstallCommand()
{
    if (_deps.desktop.clipboard)
        _deps.desktop.clipboard->setText(installToolCommand());
    if (SnackBarHost *bars = SnackBarHost::of(this))
        bars->show(l10n::tr().homeCommandCopied());
}

// Choosing a page also closes an opened report, even on the page already shown: from a report,
// choosing the library returns to the list. pageChanged is sent only when the page itself differs.
void HomeScreen::go(HomePage page)
{
    const bool changed = page != _state.page;
    _state.page = page;
    _state.openedBackup.reset();
    refresh();
    if (changed)
        Q_EMIT pageChanged(page);
}

// Shows a backup's report as part of the library page. The page and the backup are set together
// before the refresh, so the list is not shown in between.
void HomeScreen::openBackup(const BackupSummary &backup)
{
    const bool changed = _state.page != HomePage::Library;
    _state.page = HomePage::Library;
    _state.openedBackup = backup;
    refresh();
    if (changed)
        Q_EMIT pageChanged(HomePage::Library);
}

// Changes the folder on show without reading it; the backups of the new folder appear after a call
// to loadBackups.
void HomeScreen::setOutputDir(const QString &dir)
{
    _state.outputDir = dir;
    refresh();
}

void HomeScreen::setPairing(bool pairing)
{
    _state.pairing = pairing;
    refresh();
}

void HomeScreen::selectDevice(const QString &udid)
{
    // The next scan starts from this choice when it works out the selection.
    _state.selectedUdid = udid;
    refresh();
}

void HomeScreen::refresh()
{
    const JobState &current = job();
    _sidebar->refresh(_state, current);
    if (_backupPage)
        _backupPage->refresh(_state, current);
    if (_libraryPage)
        _libraryPage->refresh(_state, current);
    // Comes last: a page made in this step brings itself up to date, so the calls above need not
    // reach it.
    updateContent();
}

// Names what the content area should show: the page's number and, for an opened report, the
// backup's path. Two different reports thus have different keys, while opening the same backup
// again keeps its report as it is.
QString HomeScreen::contentKey() const
{
    QString key = QString::number(static_cast<int>(_state.page));
    if (_state.page == HomePage::Library && _state.openedBackup)
        key += u'|' + _state.openedBackup->path;
    return key;
}

void HomeScreen::updateContent()
{
    const QString key = contentKey();
    if (key == _shownKey)
        return;
    // The first content appears without a fade, since there is nothing to fade from. The picture
    // has to be taken before the old content is deleted.
    const bool fade = !_shownKey.isEmpty() && _contentArea->isVisible();
    const QPixmap before = fade ? _contentArea->grab() : QPixmap();
    // Stored before the page is built, so a refresh set off during the building finds the key
    // already current and does not start a second one.
    _shownKey = key;
    // A new key makes the settings or the report anew, so each report starts from its own state.
    delete _transient;
    if (_state.page == HomePage::Backup) {
        _content->setCurrentWidget(backupPage());
    } else if (_state.page == HomePage::Library && !_state.openedBackup) {
        _content->setCurrentWidget(libraryPage());
    } else {
        _transient = makeContent();
        _content->addWidget(_transient);
        _content->setCurrentWidget(_transient);
    }
    if (fade)
        crossFade(_contentArea, before, kCrossFadeMs);
}

// Makes the settings or a report, with an empty widget where no maker is given. updateContent
// comes here for the library page only when a backup is opened, which is why openedBackup is read
// without a check.
QWidget *HomeScreen::makeContent()
{
    if (_state.page == HomePage::Settings)
        return _deps.makeSettings ? _deps.makeSettings(nullptr) : new QWidget;
    if (!_deps.makeReport)
        return new QWidget;
    // The callback belongs to the report and may be called after the screen is gone; the guarded
    // pointer then makes it do nothing.
    QPointer<HomeScreen> self(this);
    auto onBack = [self] {
        if (!self)
            return;
        self->_state.openedBackup.reset();
        // Clearing the opened backup changes the key, so this refresh deletes the report that made
        // the call. The report must not use its own members once onBack has returned.
        self->refresh();
    };
    return _deps.makeReport(*_state.openedBackup, onBack, nullptr);
}

QWidget *HomeScreen::currentContent() const
{
    return _content->currentWidget();
}

void HomeScreen::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), colors().background);
}

}  // namespace lumaret
