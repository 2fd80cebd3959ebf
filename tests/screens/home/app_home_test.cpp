// The whole home of the application: the root widget, its home screens and the workflows behind
// their buttons, over fake tools, scans and dialogs.
#include "workflow_fakes.h"

#include "app_home.h"
#include "locale_controller.h"
#include "screens/home/backup_cards.h"
#include "screens/home/backup_page.h"
#include "screens/home/details.h"
#include "screens/home/home_fixture.h"
#include "screens/home/home_sidebar.h"
#include "screens/home/library_page.h"
#include "screens/home/password_dialog.h"
#include "screens/home/restore_dialog.h"
#include "screens/home/settings.h"
#include "screens/report/report_screen.h"
#include "services/base/telemetry.h"
#include "services/device/device_backup.h"
#include "services/device/device_jobs.h"
#include "services/device/device_service.h"
#include "services/device/phone_job_lock.h"
#include "support/failing_preferences.h"
#include "support/fake_tools.h"
#include "support/fixture_backup.h"
#include "support/program_run.h"
#include "support/temp_home.h"
#include "tarnwick_app.h"
#include "widgets/assistant_panel/confirm_dialog.h"
#include "widgets/ui/failure_text.h"

#include <QAbstractItemView>
#include <QProcess>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QThreadPool>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace lumaret {
namespace {

using test::phone;
using test::scanOf;

// Where the stand-ins for another window find the phones' locks and the folder they restore.
const char *const kOtherWindowLocks = "LUMARET_TEST_OTHER_WINDOW_LOCKS";
const char *const kOtherWindowFolder = "LUMARET_TEST_OTHER_WINDOW_FOLDER";

class AppHomeTest : public ::testing::Test {
protected:
    // With devices, the workflows run their tools (fakes in `tools`) as the program does.
    explicit AppHomeTest(std::function<std::shared_ptr<const DeviceService>(const test::FakeTools &)> devices = {})
    {
        test::ensureTheme();
        // An encrypted backup of the phone in the library, password "letmein".
        test::EncryptionOptions options;
        options.password = QStringLiteral("letmein");
        test::FixtureBackup backup(library.path() + "/backup/UDID-1", options);
        backup.writeInfo(QStringLiteral("Test iPhone"), QStringLiteral("17.4"));
        backup.writeManifestPlist(true);
        backup.writeManifestDb();
        backupPath = backup.dir();

        auto preferences = std::make_shared<MemoryPreferences>();
        preferences->setValue(QStringLiteral("outputDir"), library.path());
        // Events go nowhere: no service address.
        Telemetry::Setup events;
        events.preferences = std::make_unique<test::SharedPreferences>(settings);
        events.environment = QProcessEnvironment();
        telemetry = std::make_unique<Telemetry>(std::move(events));
        telemetry->load();
        AppHomeServices services;
        services.home.preferences = preferences;
        services.home.telemetry = telemetry.get();
        services.home.jobs = &jobs;
        services.home.desktop = desktop.services();
        services.home.scanDevices = scanner.function();
        // Runs on workers, several at once.
        services.home.listBackups = [this](const QString &dir) {
            {
                QMutexLocker lock(&foldersMutex);
                folders.append(dir);
            }
            return listBackups(dir);
        };
        services.home.pollInterval = std::chrono::hours(1);
        services.home.phoneLockDir = lockHome.path(QStringLiteral("locks"));
        if (devices) {
            services.home.devices = devices(tools);
        } else {
            auto fakeDevice = std::make_unique<test::FakeDevice>();
            device = fakeDevice.get();
            services.device = std::move(fakeDevice);
        }
        services.details = [this](const QString &udid) {
            detailsAsked.append(udid);
            return details.start();
        };
        locale = std::make_unique<LocaleController>(
            std::make_unique<test::SharedPreferences>(settings), SnapshotSettings{},
            [] { return QStringList{QStringLiteral("en")}; });
        locale->load();
        home = new AppHome(std::move(services), *locale, nullptr);
        root = std::make_unique<TarnwickApp>(*locale, SnapshotSettings{},
                                             [this](QWidget *b) { return home->makeHome(b); });
        home->setParent(root.get());
        root->resize(1100, 760);
        root->show();
        answerScan();
    }
    ~AppHomeTest() override
    {
        root.reset();
        // A library read started by the last screen may still run, and it reads this fixture.
        QThreadPool::globalInstance()->waitForDone();
    }

    HomeScreen *screen() const { return qobject_cast<HomeScreen *>(root->home()); }

    // The text of the snack bar shown now, "" when none is.
    QString snackText() const
    {
        QWidget *bar = root->snackBars()->current();
        auto *text = bar ? bar->findChild<QLabel *>(QStringLiteral("snackBarText")) : nullptr;
        return text ? text->text() : QString();
    }

    // Starts the stand-in for another window `test` (its full name), which holds the phone
    // UDID-1's lock, has the device poll look, and returns the library's first backup once it shows
    // the job; none when either never happens.
    std::optional<BackupSummary> heldByOtherWindow(QProcess &other, QProcessEnvironment env, const QString &test)
    {
        env.insert(QLatin1String(kOtherWindowLocks), lockHome.path(QStringLiteral("locks")));
        if (!test::startOtherWindow(other, env, test)) {
            ADD_FAILURE() << other.readAllStandardError().constData();
            return std::nullopt;
        }
        screen()->probeRunningJobs();
        if (!QTest::qWaitFor([&] { return screen()->state().backups.value(0).job.has_value(); }, 5000))
            return std::nullopt;
        return screen()->state().backups.value(0);
    }

    // The first tile offers none of buttons while a job holds its folder, and says why.
    void expectHeld(const QList<QPushButton *> &buttons) const
    {
        for (QPushButton *button : buttons) {
            ASSERT_NE(button, nullptr);
            EXPECT_FALSE(button->isEnabled());
            EXPECT_EQ(button->toolTip(), l10n::tr().homeJobBusyTip());
        }
    }

    // Deleting the folder of UDID-1, asked from a listing made before another window's job began,
    // is refused in words and erases nothing.
    void expectDeletionRefused(const BackupSummary &before)
    {
        ASSERT_TRUE(confirmDeletion(before));
        const QString folder = QDir::toNativeSeparators(library.path(QStringLiteral("backup/UDID-1")));
        EXPECT_EQ(snackText(), l10n::tr().homeDeleteBackupBusy(folder));
        EXPECT_TRUE(QFileInfo::exists(backupPath + QStringLiteral("/Manifest.db"))) << "nothing erased";
    }

    // Ends the other window; true once the next poll shows the folder free again.
    bool endOtherWindow(QProcess &other)
    {
        other.kill();
        if (!other.waitForFinished(30000))
            return false;
        screen()->probeRunningJobs();
        return QTest::qWaitFor([&] { return !screen()->state().backups.value(0).job.has_value(); }, 5000);
    }

    // Asks to delete backup, confirms, and waits for the deletion to end; false when no question
    // was asked.
    bool confirmDeletion(const BackupSummary &backup)
    {
        if (!home->workflows().deleteBackup(backup))
            return false;
        ModalRoute *route = root->modalHost()->top();
        auto *question = route ? dynamic_cast<ConfirmDialog *>(route->content()) : nullptr;
        if (!question)
            return false;
        question->confirmButton()->click();
        return QTest::qWaitFor([&] { return !home->workflows().engaged(); }, 5000);
    }

    // Answers the screen's pending scan with the phone, and waits for its library.
    void answerScan()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return scanner.pending() > 0; }, 5000));
        scanner.answer(scanOf({phone(QStringLiteral("UDID-1"), QStringLiteral("Test iPhone"))}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen()->state().backups.isEmpty(); }, 5000));
    }

    test::TempDir library;
    test::TempDir lockHome;
    test::TempDir toolsHome;
    test::FakeTools tools{toolsHome.path(QStringLiteral("bin"))};
    QString backupPath;
    // The language and the statistics switch.
    std::shared_ptr<test::SharedPreferences::State> settings =
        std::make_shared<test::SharedPreferences::State>();
    DeviceJobs jobs;
    test::FakeDesktop desktop;
    test::FakeScanner scanner;
    test::FakeDevice *device = nullptr;
    test::Pending<DeviceDetailSections> details;
    QStringList detailsAsked;
    QStringList folders;
    QMutex foldersMutex;
    std::unique_ptr<LocaleController> locale;
    std::unique_ptr<Telemetry> telemetry;
    AppHome *home = nullptr;
    std::unique_ptr<TarnwickApp> root;
};

TEST_F(AppHomeTest, ExploringTheEncryptedBackupAsksForItsPasswordThenShowsTheReport)
{
    screen()->go(HomePage::Library);
    LibraryPage *page = screen()->libraryPage();
    ASSERT_EQ(page->tiles().size(), 1);
    page->tiles().first()->exploreButton()->click();

    PasswordDialog *dialog = home->workflows().passwordDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // A second workflow cannot start while the dialog is open.
    Q_EMIT screen()->folderChangeRequested();
    EXPECT_TRUE(desktop.dialogs.folderRequests.isEmpty());

    dialog->field()->setText(QStringLiteral("letmein"));
    dialog->actionButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<ReportScreen *>(screen()->currentContent()) != nullptr; },
        10000));
    auto *report = qobject_cast<ReportScreen *>(screen()->currentContent());
    EXPECT_EQ(screen()->state().openedBackup->path, backupPath);
    ASSERT_NE(report, nullptr);
    // The dialog goes with the next turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return home->workflows().passwordDialog() == nullptr; }, 5000));
}

TEST_F(AppHomeTest, ABackupStartedBeforeALanguageChangeEndsOnTheNewScreen)
{
    Q_EMIT screen()->backupRequested();
    ASSERT_EQ(device->calls.size(), 1);
    EXPECT_EQ(device->calls.first(), "backup|" + library.path() + "/backup||UDID-1");
    device->progress.onProgress(40);
    EXPECT_EQ(screen()->job().pct, 40);

    QPointer<HomeScreen> before = screen();
    locale->set(QStringLiteral("de"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !before; }, 5000));
    answerScan();
    EXPECT_TRUE(screen()->job().busy);
    // The job's one tool run is all: the new screen starts no second backup.
    Q_EMIT screen()->backupRequested();
    EXPECT_EQ(device->calls.size(), 1);

    device->backup.answer(library.path() + "/backup/UDID-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.busy(); }, 5000));
    EXPECT_EQ(screen()->job().lastOk, true);
    EXPECT_EQ(screen()->job().status, l10n::tr().homeStatusBackupDone());
    locale->set(QStringLiteral("en"));
}

TEST_F(AppHomeTest, ALanguageChosenWithTheMouseInSettingsMakesTheHomeAgain)
{
    screen()->go(HomePage::Settings);
    const QList<SettingsPage *> pages = test::widgetsOf<SettingsPage>(root.get());
    ASSERT_EQ(pages.size(), 1);
    QComboBox *menu = pages.first()->languageMenu();
    QPointer<HomeScreen> before = screen();
    // Connected after the page's own handler: it runs only if the box outlives the choice.
    QStringList seen;
    QObject::connect(menu, &QComboBox::textActivated,
                     [&seen](const QString &text) { seen.append(text); });

    menu->showPopup();
    QAbstractItemView *list = menu->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000));
    const QModelIndex german = list->model()->index(menu->findData(QStringLiteral("de")), 0);
    const QPoint at = list->visualRect(german).center();
    QTest::mouseMove(list->viewport(), at);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);

    EXPECT_EQ(seen, QStringList{QStringLiteral("Deutsch")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !before; }, 5000));
    EXPECT_EQ(locale->value(), "de");
    EXPECT_EQ(root->shownLocale(), "de");
    // The new screen stays where the language was chosen.
    EXPECT_EQ(screen()->state().page, HomePage::Settings);
    EXPECT_EQ(test::widgetsOf<SettingsPage>(root.get()).size(), 1);
    EXPECT_NE(dynamic_cast<SettingsPage *>(screen()->currentContent()), nullptr);
    answerScan();
    EXPECT_EQ(screen()->state().page, HomePage::Settings);
    locale->set(QStringLiteral("en"));
}

// Preferences that cannot be saved: the language and the statistics chosen in the settings hold
// until Lumaret closes, as the window says each time.
TEST_F(AppHomeTest, ChoicesThatCannotBeSavedHoldForTheRunAndTheWindowSaysSo)
{
    settings->failing = true;
    const PreferencesError failure = *settings->failure();
    const auto snackText = [this] {
        QWidget *bar = root->snackBars()->current();
        auto *text = bar ? bar->findChild<QLabel *>(QStringLiteral("snackBarText")) : nullptr;
        return text ? text->text() : QString();
    };
    screen()->go(HomePage::Settings);
    SettingsPage *page = test::widgetsOf<SettingsPage>(root.get()).value(0);
    ASSERT_NE(page, nullptr);
    QPointer<HomeScreen> before = screen();
    Q_EMIT page->languageMenu()->activated(page->languageMenu()->findData(QStringLiteral("fr")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !before; }, 5000));
    EXPECT_EQ(root->shownLocale(), "fr");
    EXPECT_EQ(screen()->state().page, HomePage::Settings);
    EXPECT_EQ(snackText(), preferencesNotSavedText(failure));
    EXPECT_TRUE(snackText().startsWith(u"Les réglages ne peuvent pas être enregistrés"));
    answerScan();

    page = test::widgetsOf<SettingsPage>(root.get()).value(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->languageMenu()->currentData().toString(), "fr");
    root->snackBars()->hideCurrent();
    page->statsSwitch()->click();
    EXPECT_FALSE(telemetry->enabled());
    EXPECT_FALSE(page->statsSwitch()->isChecked());
    EXPECT_EQ(snackText(), preferencesNotSavedText(failure));

    settings->failing = false;
    locale->set(QStringLiteral("en"));
}

TEST_F(AppHomeTest, TheFolderButtonReadsTheChosenFolderAndTheCardOpensTheDetails)
{
    const QString chosen = library.mkdir(QStringLiteral("elsewhere"));
    desktop.dialogs.answer = chosen;
    Q_EMIT screen()->folderChangeRequested();
    ASSERT_EQ(desktop.dialogs.folderRequests.size(), 1);
    EXPECT_TRUE(desktop.dialogs.folderRequests.first().endsWith(u'|' + library.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QMutexLocker lock(&foldersMutex);
        return folders.contains(chosen);
    }, 5000));
    EXPECT_EQ(screen()->state().outputDir, chosen);

    ASSERT_NE(screen()->state().currentDevice(), nullptr);
    ASSERT_FALSE(home->workflows().engaged());
    screen()->sidebar()->deviceCard()->detailsButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detailsAsked.isEmpty(); }, 5000));
    EXPECT_EQ(detailsAsked, QStringList{QStringLiteral("UDID-1")});
    const QList<DeviceDetailsDialog *> shown = test::widgetsOf<DeviceDetailsDialog>(root.get());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first()->shown(), DeviceDetailsDialog::Shown::Loading);
}

TEST_F(AppHomeTest, PairingAndTurningEncryptionOffComeFromTheScreen)
{
    Q_EMIT screen()->pairRequested(QStringLiteral("UDID-1"));
    EXPECT_TRUE(screen()->state().pairing);
    device->pairing.answer(PairResult{true, QString()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen()->state().pairing; }, 5000));

    Q_EMIT screen()->encryptionOffRequested();
    PasswordDialog *dialog = home->workflows().passwordDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->field()->setText(QStringLiteral("pw"));
    dialog->actionButton()->click();
    EXPECT_EQ(device->calls.last(), "disable|UDID-1|pw");
}

TEST_F(AppHomeTest, TheSidebarStopsABackupOrARestoreFromAnyPage)
{
    for (const bool restoring : {true, false}) {
        SCOPED_TRACE(restoring ? "restore from My backups" : "backup");
        if (restoring) {
            screen()->go(HomePage::Library);
            LibraryPage *page = screen()->libraryPage();
            ASSERT_EQ(page->tiles().size(), 1);
            ASSERT_NE(page->tiles().first()->restoreButton(), nullptr);
            page->tiles().first()->restoreButton()->click();
            device->findMy.answer(std::optional<bool>(false));
            ASSERT_TRUE(QTest::qWaitFor([&] { return home->workflows().restoreDialog() != nullptr; }, 5000));
            RestoreDialog *dialog = home->workflows().restoreDialog();
            dialog->passwordField()->setText(QStringLiteral("letmein"));
            dialog->confirmButton()->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return device->calls.last().startsWith("restore|"); }, 5000));
            EXPECT_EQ(device->restoreSource, QStringLiteral("UDID-1")) << "the folder read is held too";
        } else {
            screen()->go(HomePage::Settings);
            Q_EMIT screen()->backupRequested();
            ASSERT_TRUE(device->calls.last().startsWith("backup|"));
        }
        ASSERT_TRUE(jobs.busy());
        HomeSidebar *sidebar = screen()->sidebar();
        EXPECT_EQ(sidebar->progressTitle()->text(),
                  restoring ? l10n::tr().homeProgressRestore() : l10n::tr().homeProgressBackup());
        ASSERT_TRUE(sidebar->progressCancel()->isVisibleTo(root.get()));
        EXPECT_FALSE(screen()->backupPage()->heroCard()->cancelButton()->isVisibleTo(root.get()))
            << "the job's own page is not the one shown";
        EXPECT_FALSE(device->jobCancel.isCancelled());
        sidebar->progressCancel()->click();
        EXPECT_TRUE(device->jobCancel.isCancelled()) << "the engine sees the flag it was given";
        if (restoring)
            device->restore.fail(DeviceJobCancelled());
        else
            device->backup.fail(DeviceJobCancelled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.busy(); }, 5000));
        EXPECT_EQ(jobs.state().status, l10n::tr().homeStatusCancelled());
        EXPECT_FALSE(sidebar->progressPanel()->isVisibleTo(root.get()));
        // The library read after the job may still run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !home->workflows().engaged(); }, 5000));
    }
}

// The backup tool redraws its bar every 10 ms, as it does while a phone sends many small files.
class AppHomeBusyToolTest : public AppHomeTest {
protected:
    AppHomeBusyToolTest()
        : AppHomeTest([](const test::FakeTools &tools) {
              test::FakeTool backup;
              backup.responses = {test::FakeResponse::when(QStringLiteral("backup"))
                                      .out("Backup Started.\r\n")
                                      .repeats("\r[=====     ]  45% (1.2 GB/2.7 GB)", 0.01, 30)};
              tools.install(QStringLiteral("idevicebackup2"), backup);
              DeviceToolOptions options;
              options.helpersDir = QString();
              options.searchDirs = {tools.dir()};
              options.phoneLockDir = QDir(tools.dir()).filePath(QStringLiteral("locks"));
              return std::make_shared<const DeviceService>(options);
          })
    {
    }
};

TEST_F(AppHomeBusyToolTest, CancelEndsABackupWhoseToolNeverStopsDrawing)
{
    Q_EMIT screen()->backupRequested();
    ASSERT_TRUE(jobs.busy());
    HomeSidebar *sidebar = screen()->sidebar();
    // The bar moves: the tool is at work and its output read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.state().pct == 45; }, 10000));
    ASSERT_TRUE(sidebar->progressCancel()->isVisibleTo(root.get()));
    QElapsedTimer clock;
    clock.start();
    sidebar->progressCancel()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.busy(); }, 30000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(jobs.state().status, l10n::tr().homeStatusCancelled());
    ASSERT_EQ(tools.runs(QStringLiteral("idevicebackup2")).size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->workflows().engaged(); }, 5000));
}

}  // namespace
}  // namespace lumaret

namespace lumaret {
namespace {


// Run only as a child of the test below (disabled in ordinary runs): another window backing the
// phone UDID-1 up, which holds the phone's lock until it is killed.
TEST(AppHomeOtherWindow, DISABLED_BacksThePhoneUp)
{
    const PhoneJobLock held = PhoneJobLock::take(qEnvironmentVariable(kOtherWindowLocks),
                                                 QStringLiteral("UDID-1"), QString(),
                                                 PhoneJobKind::Backup);
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// While another window backs the phone up, its folder is being written: this window lists it as
// backed up now, not as an incomplete backup, and neither deletes, restores nor opens it, even
// when asked by a tile listed before the job started. Once that window ends, all is offered again.
TEST_F(AppHomeTest, AFolderAnotherWindowBacksUpIsNotOfferedUntilItsJobEnds)
{
    // The folder as a running backup leaves it: the phone's snapshot not finished yet.
    test::FixtureBackup(backupPath).writeStatusPlist(QStringLiteral("uploading"));
    screen()->go(HomePage::Library);
    screen()->loadBackups();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen()->state().backups.value(0).complete(); }, 5000));
    const BackupSummary before = screen()->state().backups.value(0);
    ASSERT_FALSE(before.job.has_value());

    // The device poll notices the job and reads the library again.
    QProcess other;
    const std::optional<BackupSummary> held = heldByOtherWindow(
        other, QProcessEnvironment::systemEnvironment(), QStringLiteral("AppHomeOtherWindow.DISABLED_BacksThePhoneUp"));
    ASSERT_TRUE(held.has_value());
    const BackupSummary busy = *held;
    EXPECT_EQ(busy.job, PhoneJobKind::Backup);
    BackupTile *tile = screen()->libraryPage()->tiles().value(0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->jobBadgeText(), l10n::tr().homeJobBadgeBackup());
    EXPECT_FALSE(tile->showsIncompleteBadge());
    expectHeld({tile->deleteButton(), tile->exploreButton()});
    EXPECT_FALSE(home->workflows().deleteBackup(busy));
    EXPECT_FALSE(home->workflows().explore(busy));
    EXPECT_EQ(snackText(), l10n::tr().homeJobBusyTip()) << "the report's button says why";
    EXPECT_FALSE(screen()->state().openedBackup.has_value());
    BackupSummary busyWhole = busy;
    busyWhole.gap = BackupGap::None;
    EXPECT_FALSE(home->workflows().askRestore(busyWhole));
    EXPECT_TRUE(device->calls.isEmpty()) << "not even Find My is asked";

    // Asked from a listing made before the job started, the deletion looks again as it erases.
    expectDeletionRefused(before);
    EXPECT_TRUE(QFileInfo::exists(backupPath + QStringLiteral("/Status.plist")));

    // The other window ends: the next poll offers the folder again.
    ASSERT_TRUE(endOtherWindow(other));
    tile = screen()->libraryPage()->tiles().value(0);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->jobBadgeText().isEmpty());
    EXPECT_TRUE(tile->showsIncompleteBadge());
    EXPECT_TRUE(tile->deleteButton()->isEnabled());
    EXPECT_TRUE(tile->exploreButton()->isEnabled());
    ASSERT_TRUE(confirmDeletion(screen()->state().backups.value(0)));
    EXPECT_FALSE(QFileInfo::exists(backupPath));
}



// Run only as a child of the test below: another window restoring the folder of UDID-1 onto the
// phone UDID-2 through the real engine and fake tools, the restore's tool drawing its bar until the
// window is killed.
TEST(AppHomeOtherWindow, DISABLED_RestoresTheFolderOntoAnotherPhone)
{
    test::TempDir toolsHome;
    const test::FakeTools tools(toolsHome.path(QStringLiteral("bin")));
    test::FakeTool ids;
    ids.responses = {test::FakeResponse::when(QStringLiteral("-l")).out("UDID-2\n")};
    tools.install(QStringLiteral("idevice_id"), ids);
    test::FakeTool info;
    info.responses = {test::FakeResponse::when(QStringLiteral("com.apple.fmip")).out("IsAssociated: false\n"),
                      test::FakeResponse::when(QString()).out("DeviceName: Other\n")};
    tools.install(QStringLiteral("ideviceinfo"), info);
    test::FakeTool backup;
    backup.responses = {test::FakeResponse::when(QStringLiteral("restore"))
                            .onTerminal()
                            .repeats("\r[==        ]  20% (0.5 GB/2.7 GB)", 0.05, 120)};
    tools.install(QStringLiteral("idevicebackup2"), backup);
    DeviceToolOptions options;
    options.helpersDir = QString();
    options.searchDirs = {tools.dir()};
    options.phoneLockDir = qEnvironmentVariable(kOtherWindowLocks);
    const DeviceBackup restorer(DeviceQueries(ToolLocator(options, std::make_shared<SystemProcessRunner>(), l10n::tr())));
    bool said = false;
    restorer.restoreBackup(qEnvironmentVariable(kOtherWindowFolder), QStringLiteral("UDID-2"),
                           [&said](int) {
                               if (!said)
                                   std::fputs("held\n", stdout);
                               std::fflush(stdout);
                               said = true;
                           },
                           QStringLiteral("letmein"), {}, QStringLiteral("UDID-1"));
    for (;;)
        ::pause();
}

// Another window restores this library's backup of UDID-1 onto another phone: this window lists
// the folder as being restored now and neither restores, opens nor deletes it, even when asked by
// a tile listed before, until that restore ends.
TEST_F(AppHomeTest, AFolderAnotherWindowRestoresIsHeldHereUntilTheRestoreEnds)
{
    screen()->go(HomePage::Library);
    const BackupSummary before = screen()->state().backups.value(0);
    ASSERT_TRUE(before.complete());
    ASSERT_FALSE(before.job.has_value());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kOtherWindowFolder), backupPath);
    QProcess other;
    const std::optional<BackupSummary> held =
        heldByOtherWindow(other, env, QStringLiteral("AppHomeOtherWindow.DISABLED_RestoresTheFolderOntoAnotherPhone"));
    ASSERT_TRUE(held.has_value());
    const BackupSummary busy = *held;
    EXPECT_EQ(busy.job, PhoneJobKind::Restore);
    BackupTile *tile = screen()->libraryPage()->tiles().value(0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->jobBadgeText(), l10n::tr().homeJobBadgeRestore());
    expectHeld({tile->restoreButton(), tile->exploreButton()});
    EXPECT_FALSE(home->workflows().askRestore(busy));
    EXPECT_FALSE(home->workflows().explore(busy));
    EXPECT_FALSE(home->workflows().deleteBackup(busy));
    EXPECT_TRUE(device->calls.isEmpty()) << "not even Find My is asked";

    // Asked from a listing made before the restore started, the deletion is refused in words.
    expectDeletionRefused(before);

    ASSERT_TRUE(endOtherWindow(other));
    tile = screen()->libraryPage()->tiles().value(0);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->jobBadgeText().isEmpty());
    EXPECT_TRUE(tile->exploreButton()->isEnabled());
}

// Backups that another window makes or deletes show at the device poll's next tick, and at the
// latest when this window's own job ends, without a refresh by hand.
TEST_F(AppHomeTest, TheLibraryFollowsWhatAnotherWindowChanges)
{
    screen()->go(HomePage::Library);
    ASSERT_EQ(screen()->state().backups.size(), 1);
    const auto udids = [this] {
        QStringList out;
        for (const BackupSummary &b : screen()->state().backups)
            out << b.udid;
        out.sort();
        return out;
    };
    const auto addBackup = [this](const QString &udid) {
        test::FixtureBackup made(library.path(QStringLiteral("backup/") + udid));
        made.writeInfo(udid, QStringLiteral("17.4"));
        made.writeManifestPlist(false);
        made.writeManifestDb();
    };

    addBackup(QStringLiteral("UDID-2"));
    screen()->probeRunningJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return udids().size() == 2; }, 5000));
    EXPECT_EQ(screen()->libraryPage()->tiles().size(), 2);

    ASSERT_TRUE(QDir(library.path(QStringLiteral("backup/UDID-2"))).removeRecursively());
    screen()->probeRunningJobs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return udids() == QStringList{QStringLiteral("UDID-1")}; }, 5000));

    // Nothing changed: the poll reads nothing again.
    const qsizetype reads = [this] {
        QMutexLocker lock(&foldersMutex);
        return folders.size();
    }();
    screen()->probeRunningJobs();
    QTest::qWait(300);
    {
        QMutexLocker lock(&foldersMutex);
        EXPECT_EQ(folders.size(), reads);
    }

    // This window's restore ends: the library is read again whatever the poll did meanwhile.
    screen()->libraryPage()->tiles().first()->restoreButton()->click();
    device->findMy.answer(std::optional<bool>(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->workflows().restoreDialog() != nullptr; }, 5000));
    home->workflows().restoreDialog()->passwordField()->setText(QStringLiteral("letmein"));
    home->workflows().restoreDialog()->confirmButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->calls.last().startsWith("restore|"); }, 5000));
    addBackup(QStringLiteral("UDID-3"));
    device->restore.answer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return udids().size() == 2; }, 5000));
    EXPECT_TRUE(udids().contains(QStringLiteral("UDID-3")));
}

}  // namespace
}  // namespace lumaret
