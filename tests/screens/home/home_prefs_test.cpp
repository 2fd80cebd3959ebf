/*
 * Checks what the home screen takes from its surroundings when it starts: the output folder, the
 * page and the demo state that the snapshot settings ask for. A test fills the fixture's inputs
 * first and builds the screen afterwards, then reads its state and counts its signals. Library
 * reads and device scans may end later, so tests that depend on them wait in the event loop before
 * they compare.
 */
#include "home_fixture.h"

#include "screens/home/home_sidebar.h"

#include <QThread>

namespace lumaret::test {
namespace {

using HomePrefsTest = HomeFixture;

SnapshotSettings settings(std::initializer_list<std::pair<const char *, const char *>> values)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : values)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return SnapshotSettings::fromEnvironment(env);
}

TEST(DefaultOutputDir, HomeThenUserProfileThenShared)
{
    struct Case {
        const char *home;
        const char *profile;
        QString expected;
    };
    // Row one sets both variables and HOME wins; row two has no HOME and falls back to
    // USERPROFILE; with neither, the shared folder is used.
    for (const Case &c : {Case{"/home/anna", "C:/Users/anna", "/home/anna/Quorvin"},
                          Case{nullptr, "/profiles/anna", "/profiles/anna/Quorvin"},
                          Case{nullptr, nullptr, "/Users/Shared/Quorvin"}}) {
        QProcessEnvironment env;
        if (c.home)
            env.insert(QStringLiteral("HOME"), QString::fromLatin1(c.home));
        if (c.profile)
            env.insert(QStringLiteral("USERPROFILE"), QString::fromLatin1(c.profile));
        EXPECT_EQ(defaultOutputDir(env), c.expected);
    }
}

TEST_F(HomePrefsTest, OutputFolderComesFromZqDirThenThePreference)
{
    struct Case {
        const char *name;
        // Nullopt leaves ZQ_DIR unset, while "" sets it empty. The last row needs the difference:
        // an empty ZQ_DIR gives the default folder although /media/usb is stored.
        std::optional<const char *> zqDir;
        std::optional<QString> preference;
        QString expected;
    };
    const QList<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, "/home/anna/Quorvin"},
        {"preference", std::nullopt, QStringLiteral("/media/usb"), "/media/usb"},
        {"empty preference", std::nullopt, QString(), "/home/anna/Quorvin"},
        {"ZQ_DIR wins", "/srv/shots", QStringLiteral("/media/usb"), "/srv/shots"},
        {"empty ZQ_DIR ignores the preference", "", QStringLiteral("/media/usb"),
         "/home/anna/Quorvin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snapshot = c.zqDir ? settings({{"ZQ_DIR", *c.zqDir}}) : SnapshotSettings();
        preferences = std::make_shared<MemoryPreferences>();
        if (c.preference)
            preferences->setValue(QStringLiteral("outputDir"), *c.preference);
        // Cleared because the check below compares the whole list: the screen must read the
        // library once, from the expected folder.
        library->folders.clear();
        loads = 0;
        HomeScreen &home = make();
        EXPECT_EQ(home.state().outputDir, c.expected);
        EXPECT_EQ(library->folders, QStringList{c.expected});
        screen.reset();
    }
}

TEST_F(HomePrefsTest, AnOlderLibraryReadIsDropped)
{
    HomeDependencies deps = dependencies();
    // The backup carries its folder as udid, so the result tells which of the two reads filled the
    // state.
    deps.listBackups = [](const QString &dir) {
        if (dir == QStringLiteral("/slow"))
            QThread::msleep(200);
        return QList<BackupSummary>{backupOf(dir)};
    };
    screen = std::make_unique<HomeScreen>(std::move(deps));
    // A read that ends after a newer one must not replace the newer one's library.
    screen->setOutputDir(QStringLiteral("/slow"));
    screen->loadBackups();
    screen->setOutputDir(QStringLiteral("/fast"));
    int done = 0;
    screen->loadBackups([&] { ++done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }, 3000));
    // The slow read sleeps 200 ms, so 300 ms more gives it time to end and try to replace the
    // newer list.
    QTest::qWait(300);
    ASSERT_EQ(screen->state().backups.size(), 1);
    EXPECT_EQ(screen->state().backups.first().udid, "/fast");
}

TEST_F(HomePrefsTest, ScreenshotModeStartsItsRunningBackupPageAndDialog)
{
    struct Case {
        const char *pct;
        int expectedPct;
        QString status;
    };
    for (const Case &c : {Case{"45", 45, "Copying data from the iPhone…"},
                          Case{"0", 0, "Preparing the backup…"}}) {
        SCOPED_TRACE(c.pct);
        // The demo starts a job, so each row gets its own idle DeviceJobs. It is declared before
        // home and thus outlives the screen that points to it.
        DeviceJobs fresh;
        snapshot = settings({{"ZQ_SNAPSHOT", "/tmp/x.png"}, {"ZQ_PCT", c.pct},
                             {"ZQ_PAGE", "library"}, {"ZQ_DIALOG", "encrypt"},
                             {"ZQ_DEVICE", "1"}});
        HomeDependencies deps = dependencies();
        deps.jobs = &fresh;
        HomeScreen home(std::move(deps));
        int dialogs = 0;
        // Connected after the constructor has returned, so a dialog request counts here if it is
        // emitted later, from the event loop. The job, in contrast, is checked without waiting and
        // must already run.
        QObject::connect(&home, &HomeScreen::encryptionOffRequested, [&] { ++dialogs; });
        EXPECT_TRUE(fresh.busy());
        EXPECT_FALSE(fresh.state().restoring);
        EXPECT_EQ(fresh.state().pct, c.expectedPct);
        EXPECT_EQ(fresh.state().status, c.status);
        EXPECT_EQ(home.state().page, HomePage::Library);
        // The demo phone, without running any tool.
        EXPECT_TRUE(QTest::qWaitFor([&] { return home.state().lastScan.has_value(); }, 2000));
        EXPECT_EQ(home.state().selectedUdid, "00008150-DEMO0000000000AA");
        EXPECT_EQ(scanner.calls, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs == 1; }, 2000));
    }
}

BackupSummary cutShort(BackupSummary backup)
{
    backup.gap = BackupGap::SnapshotUnfinished;
    return backup;
}

TEST_F(HomePrefsTest, ReportPageOpensTheFirstBackupItMayRead)
{
    struct Case {
        const char *name;
        QList<BackupSummary> backups;
        bool password;
        std::optional<QString> opened;
    };
    const QList<Case> cases = {
        {"first unencrypted", {backupOf("E", true), backupOf("P")}, false, QStringLiteral("P")},
        {"only encrypted, no password", {backupOf("E", true)}, false, std::nullopt},
        {"encrypted with a password", {backupOf("E", true), backupOf("P")}, true,
         QStringLiteral("E")},
        {"an incomplete one is passed over", {cutShort(backupOf("I")), backupOf("P")}, false,
         QStringLiteral("P")},
    };
    // Rows one and three read the same list and differ in the password alone: without it the
    // encrypted E is skipped for P, with it E is opened.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        library->backups = c.backups;
        snapshot = c.password ? settings({{"ZQ_SNAPSHOT", "/tmp/x.png"}, {"ZQ_PAGE", "report"},
                                          {"ZQ_PASSWORD", "pw"}})
                              : settings({{"ZQ_SNAPSHOT", "/tmp/x.png"}, {"ZQ_PAGE", "report"}});
        std::optional<QString> opened;
        screen = std::make_unique<HomeScreen>(dependencies());
        QObject::connect(screen.get(), &HomeScreen::exploreRequested,
                         [&](const BackupSummary &b) { opened = b.udid; });
        int read = 0;
        QObject::connect(screen.get(), &HomeScreen::backupsLoaded, [&] { ++read; });
        // Waiting for the load gives the nullopt row its meaning: the list was read and still no
        // backup was opened.
        ASSERT_TRUE(QTest::qWaitFor([&] { return read == 1; }, 2000));
        EXPECT_EQ(opened, c.opened);
        // The handlers hold references to this row's locals, so the screen is destroyed before
        // those go out of scope.
        screen.reset();
    }
}

}  // namespace
}  // namespace lumaret::test
