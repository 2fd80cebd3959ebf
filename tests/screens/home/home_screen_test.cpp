/*
 * Drives the home screen and its sidebar with device scans that the test answers by hand. Building
 * the screen starts a first scan, refreshDevices() asks for another once that one is answered, and
 * answerScan() delivers a result, after which the tests read the state and the widgets. A scan
 * left open blocks the next, so the order of refresh and answer matters. The jobs object belongs
 * to the fixture and lives on when a screen is destroyed. One derived fixture also sends the
 * telemetry to a local server, and the last test uses DeviceJobs without a screen.
 */
#include "home_fixture.h"

#include "screens/home/backup_cards.h"
#include "screens/home/backup_page.h"
#include "screens/home/home_sidebar.h"
#include "screens/home/library_page.h"
#include "services/base/telemetry.h"
#include "support/local_http_server.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/button_glyph.h"
#include "widgets/ui/ui_base.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_phone.h"
#include "widgets/ui/ui_tiles.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumaret::test {
namespace {

using HomeScreenTest = HomeFixture;

// Builds a scan that found a problem instead of a phone. A udid ties the problem to one phone, as
// when it has to be paired; nullopt leaves it general. The telemetry test relies on this: with
// toolMissing false, a udid is reported as "appairage" and no udid as "autre".
DeviceScan problemScan(bool toolMissing, std::optional<QString> udid)
{
    DeviceScan scan;
    scan.problemTitle = toolMissing ? QStringLiteral("Tools missing") : QStringLiteral("Locked");
    scan.problemDetail = QStringLiteral("detail");
    scan.toolMissing = toolMissing;
    scan.problemUdid = std::move(udid);
    return scan;
}

TEST_F(HomeScreenTest, DeviceCardShowsEachState)
{
    struct Case {
        const char *name;
        DeviceScan scan;
        QString title;
        QString subtitle;
        QString dot;
        bool on;
        bool warn;
        bool meter;
    };
    // The last two rows keep a connected phone but hide the meter: a total of 0 is treated like
    // storage that is not known.
    const QList<Case> cases = {
        {"no phone", scanOf({}), "No iPhone", "Connect it via USB", "Waiting", false, false, false},
        {"tools missing", problemScan(true, std::nullopt), "No iPhone", "Tools missing",
         "Action required", false, true, false},
        {"phone to pair", problemScan(false, QStringLiteral("U1")), "No iPhone", "Locked",
         "Action required", false, true, false},
        {"phone", scanOf({phone("A")}), "Anna's iPhone", "iOS 17.4", "Connected", true, false, true},
        {"storage total 0", scanOf({phone("A", "Anna's iPhone", false, StorageInfo{0, 0, 0})}),
         "Anna's iPhone", "iOS 17.4", "Connected", true, false, false},
        {"no storage", scanOf({phone("A", "Anna's iPhone", false, std::nullopt)}), "Anna's iPhone",
         "iOS 17.4", "Connected", true, false, false},
    };
    // One screen passes through all the rows, so the card must also drop what an earlier row
    // showed, such as the meter after the "phone" row.
    HomeScreen &home = make();
    DeviceCard *card = home.sidebar()->deviceCard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This answers the scan that is already open, at first the one started by make(). The
        // refresh after it opens the scan for the next row, which is why one more answer follows
        // the loop.
        answerScan(c.scan);
        home.refreshDevices();
        EXPECT_EQ(card->title(), c.title);
        EXPECT_EQ(card->subtitle(), c.subtitle);
        EXPECT_EQ(card->statusDot()->label(), c.dot);
        // isVisibleTo() tells whether the meter would show if the card did, so the check does not
        // need a window on screen.
        EXPECT_EQ(card->storageMeter()->isVisibleTo(card), c.meter);
        EXPECT_EQ(card->detailsButton()->isVisibleTo(card), c.on);
        const QColor expected = c.on ? AppColors::light().success
                                : c.warn ? QColor::fromRgba(fixed_colors::kWarningOrange)
                                         : AppColors::light().textTertiary;
        EXPECT_EQ(card->statusDot()->color(), expected);
    }
    answerScan(scanOf({}));
}

TEST_F(HomeScreenTest, ALongProblemTitleNeitherGrowsTheCardNorMovesTheNavigation)
{
    HomeScreen &home = make();
    DeviceCard *card = home.sidebar()->deviceCard();
    answerScan(problemScan(false, QStringLiteral("U1")));
    // Lets pending layout events run, so that the height and position taken next are settled ones.
    QCoreApplication::processEvents();
    const int height = card->height();
    QWidget *nav = home.sidebar()->navItem(HomePage::Backup);
    // Measured in the screen's coordinates, so a shift of a parent widget would show up as well.
    const int navTop = nav->mapTo(&home, QPoint()).y();

    DeviceScan wordy = problemScan(false, QStringLiteral("U1"));
    wordy.problemTitle = QStringLiteral("The iPhone was found but it cannot be read until it is "
                                        "unlocked and paired with this computer again");
    home.refreshDevices();
    answerScan(wordy);
    QCoreApplication::processEvents();
    EXPECT_EQ(card->subtitle(), *wordy.problemTitle);
    EXPECT_EQ(card->height(), height);
    EXPECT_EQ(nav->mapTo(&home, QPoint()).y(), navTop);
}

TEST_F(HomeScreenTest, StorageMeterAndDetailsButton)
{
    HomeScreen &home = make();
    answerScan(scanOf({phone("A")}));
    DeviceCard *card = home.sidebar()->deviceCard();
    // 64 GB used of 128 GB gives 64 / 128 = 0.5.
    EXPECT_DOUBLE_EQ(card->storageMeter()->value(), 0.5);
    EXPECT_EQ(card->storageLabel()->text(), "64 GB of 128 GB used");
    QString udid, name;
    QObject::connect(&home, &HomeScreen::deviceDetailsRequested,
                     [&](const QString &u, const QString &n) { udid = u, name = n; });
    card->detailsButton()->click();
    EXPECT_EQ(udid, "A");
    EXPECT_EQ(name, "Anna's iPhone");
}

TEST_F(HomeScreenTest, SelectionIsKeptOrMovesWhenPhonesComeAndGo)
{
    HomeScreen &home = make();
    QComboBox *picker = home.sidebar()->deviceCard()->devicePicker();
    // Nothing was selected before, so the first phone of the list is taken.
    answerScan(scanOf({phone("A", "Anna"), phone("B", "Ben")}));
    EXPECT_EQ(home.state().selectedUdid, "A");
    EXPECT_TRUE(picker->isVisibleTo(&home));
    EXPECT_EQ(picker->itemText(1), "Ben · iOS 17.4");

    // Emitting the signal stands for the user's choice but does not move the combo box itself. The
    // index checked after the next scan therefore shows that the screen set it from its selection.
    picker->activated(1);
    EXPECT_EQ(home.state().selectedUdid, "B");
    EXPECT_EQ(home.sidebar()->deviceCard()->title(), "Ben");
    home.refreshDevices();
    answerScan(scanOf({phone("A", "Anna"), phone("B", "Ben")}));
    EXPECT_EQ(home.state().selectedUdid, "B");
    EXPECT_EQ(picker->currentIndex(), 1);

    // The selected B is gone, so the selection moves to the phone that is left, and with a single
    // phone there is nothing to pick.
    home.refreshDevices();
    answerScan(scanOf({phone("A", "Anna")}));
    EXPECT_EQ(home.state().selectedUdid, "A");
    EXPECT_FALSE(picker->isVisibleTo(&home));

    home.refreshDevices();
    answerScan(scanOf({}));
    EXPECT_FALSE(home.state().selectedUdid.has_value());
}

// The closed chooser cuts a long name with "…" and keeps the version readable while it fits;
// only a box too narrow for even that cuts the whole entry, again with "…".
TEST_F(HomeScreenTest, ThePickerCutsTheNameAndKeepsTheVersion)
{
    // The same metrics go into pickerText() and into the widths below, so the test does not depend
    // on how wide the installed font is.
    const QFontMetrics fm(uiFont(13));
    const QString ellipsis(QChar(0x2026));
    const QString rest = QStringLiteral(" · iOS 17.5");
    struct Case {
        const char *label;
        QString name;
    };
    const Case cases[] = {
        {"latin", QStringLiteral("Holdout Phone")},
        {"arabic", QStringLiteral("هاتف عائلة هولداوت")},
        {"hebrew", QStringLiteral("הטלפון של משפחת הולדאוט")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The exact width of the whole entry must still fit uncut; 20 pixels less must shorten the
        // name and leave the version alone.
        const int whole = fm.horizontalAdvance(c.name + rest);
        EXPECT_EQ(pickerText(c.name, "17.5", fm, whole).text(), c.name + rest);

        const PickerText cut = pickerText(c.name, "17.5", fm, whole - 20);
        EXPECT_EQ(cut.rest, rest);
        EXPECT_TRUE(cut.name.endsWith(ellipsis)) << qPrintable(cut.name);
        // Arabic letters keep their joined form before the "…" through a zero-width joiner.
        QString kept = cut.name.chopped(1);
        kept.remove(QChar(0x200D));
        // What is kept must be a non-empty start of the name in string order, which holds for the
        // right-to-left names too.
        EXPECT_TRUE(!kept.isEmpty() && c.name.startsWith(kept)) << qPrintable(cut.name);
        EXPECT_LE(fm.horizontalAdvance(cut.text()), whole - 20);

        // Half the width of the version part cannot hold even that part, which forces the cut of
        // the whole entry.
        const int tiny = fm.horizontalAdvance(rest) / 2;
        const PickerText squeezed = pickerText(c.name, "17.5", fm, tiny);
        EXPECT_TRUE(squeezed.text().endsWith(ellipsis)) << qPrintable(squeezed.text());
        EXPECT_LE(fm.horizontalAdvance(squeezed.text()), tiny);
    }

    // In the sidebar, the phone's whole entry stays in the list.
    HomeScreen &home = make();
    answerScan(scanOf({phone("A", "Holdout Phone"), phone("B", QString(40, u'W'))}));
    QComboBox *picker = home.sidebar()->deviceCard()->devicePicker();
    EXPECT_EQ(picker->itemText(1), QString(40, u'W') + " · iOS 17.4");
    picker->activated(1);
    // grab() renders the widget, so the painting of the closed box runs with the 40-letter name
    // just chosen.
    EXPECT_FALSE(picker->grab().isNull());
}

TEST_F(HomeScreenTest, PickerIsDisabledWhileAJobRuns)
{
    HomeScreen &home = make();
    answerScan(scanOf({phone("A"), phone("B")}));
    QComboBox *picker = home.sidebar()->deviceCard()->devicePicker();
    EXPECT_TRUE(picker->isEnabled());
    // The picker is checked right after begin(), with no event loop in between, so it must follow
    // the job's change at once.
    ASSERT_TRUE(jobs.begin(false, QStringLiteral("Preparing")));
    EXPECT_FALSE(picker->isEnabled());
    jobs.finish(true, QStringLiteral("Done"));
    EXPECT_TRUE(picker->isEnabled());
}

TEST_F(HomeScreenTest, NeverTwoScansAtOnce)
{
    HomeScreen &home = make();
    EXPECT_EQ(scanner.calls, 1);
    // The first scan is still unanswered, so neither request may start another; after the answer,
    // the next request brings the count to 2.
    home.refreshDevices();
    home.refreshDevices();
    EXPECT_EQ(scanner.calls, 1);
    answerScan(scanOf({}));
    home.refreshDevices();
    EXPECT_EQ(scanner.calls, 2);
    answerScan(scanOf({}));
}

TEST_F(HomeScreenTest, PollingSkipsItsTicksWhileAJobRuns)
{
    // Set before make(), so that the screen is built with the short interval.
    pollMs = 20;
    make();
    answerScan(scanOf({phone("A")}));
    // Nothing here calls refreshDevices(), so the second call must come from the poll timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanner.calls >= 2; }, 2000));
    // Answered before the job begins; otherwise the open scan, and not the job, could be what
    // holds polling back.
    answerScan(scanOf({phone("A")}));
    ASSERT_TRUE(jobs.begin(false, QStringLiteral("Preparing")));
    const int before = scanner.calls;
    // 150 ms spans about seven intervals of 20 ms, enough for a tick that is not skipped to show
    // in the count.
    QTest::qWait(150);
    EXPECT_EQ(scanner.calls, before);
    jobs.finish(true, QStringLiteral("Done"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scanner.calls > before; }, 2000));
    answerScan(scanOf({}));
}

TEST_F(HomeScreenTest, AFailedScanBecomesASearchProblemAndPollingGoesOn)
{
    HomeScreen &home = make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanner.pending() > 0; }, 2000));
    scanner.fail(std::runtime_error("usbmuxd gone"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans == 1; }, 2000));
    ASSERT_TRUE(home.state().lastScan);
    // The exception's text becomes the detail under a fixed title, and toolMissing stays false,
    // since the failure does not say that a tool is absent.
    EXPECT_EQ(home.state().lastScan->problemTitle, "Search failed");
    EXPECT_EQ(home.state().lastScan->problemDetail, "usbmuxd gone");
    EXPECT_FALSE(home.state().lastScan->toolMissing);
    EXPECT_EQ(home.sidebar()->deviceCard()->statusDot()->label(), "Action required");
    // The failed scan must count as ended, or this request would be ignored and the count would
    // stay at 1.
    home.refreshDevices();
    EXPECT_EQ(scanner.calls, 2);
    answerScan(scanOf({}));
}

TEST_F(HomeScreenTest, AScanEndingAfterTheScreenIsGoneChangesNothing)
{
    make();
    // The scan has to be open when the screen is destroyed, so that its answer really arrives
    // late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanner.pending() > 0; }, 2000));
    screen.reset();
    scanner.answer(scanOf({phone("A")}));
    // Runs the event loop for a moment, so a late result has its chance to be delivered before the
    // count is checked.
    QTest::qWait(20);
    EXPECT_EQ(scans, 0);
}

class HomeEventsTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        Telemetry::Setup setup;
        setup.preferences = std::make_unique<MemoryPreferences>();
        setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"), server.url().toString());
        events = std::make_unique<Telemetry>(std::move(setup));
        events->load();
        // The fixture gets a plain pointer; events keeps the ownership. This must be set before a
        // test calls make().
        telemetry = events.get();
    }

    // name and the properties of each event received, in order.
    QStringList received() const
    {
        QStringList list;
        for (const RecordedRequest &request : server.requests()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QJsonObject properties = body.value(QStringLiteral("properties")).toObject();
            QString line = body.value(QStringLiteral("name")).toString();
            // The keys are read in a fixed order and absent ones are skipped, so a line is stable,
            // for example "iphone_detecte ios=17.4 chiffre=true".
            for (const char *key : {"ios", "chiffre", "cause"}) {
                const QString k = QString::fromLatin1(key);
                if (properties.contains(k))
                    line += u' ' + k + u'=' + properties.value(k).toVariant().toString();
            }
            list << line;
        }
        // Each event travels on its own connection, so they may arrive in any order.
        list.sort();
        return list;
    }

    // Declared before events and so destroyed after it: the server outlives the Telemetry that
    // sends to it.
    LocalHttpServer server;
    std::unique_ptr<Telemetry> events;
};

TEST_F(HomeEventsTest, EachPhoneAndEachCauseIsReportedOncePerRun)
{
    HomeScreen &home = make();
    answerScan(scanOf({phone("A", "Anna", true)}));
    // A was already reported as encrypted, so its return adds nothing, even when it comes back
    // unencrypted; B adds the second detection. The five problem scans hold three causes, two of
    // them twice, which makes 2 + 3 = 5 events.
    for (const DeviceScan &scan :
         {scanOf({}), scanOf({phone("A", "Anna", true)}), scanOf({phone("A"), phone("B")}),
          problemScan(true, std::nullopt), problemScan(true, std::nullopt),
          problemScan(false, QStringLiteral("U")), problemScan(false, std::nullopt),
          problemScan(false, std::nullopt)}) {
        home.refreshDevices();
        answerScan(scan);
    }
    ASSERT_TRUE(server.waitForRequests(5));
    // waitForRequests(5) can return before a surplus sixth event arrives, so the test gives one
    // time to come in.
    QTest::qWait(100);
    EXPECT_EQ(received(), QStringList({"iphone_detecte ios=17.4 chiffre=false",
                                       "iphone_detecte ios=17.4 chiffre=true",
                                       "iphone_illisible cause=appairage",
                                       "iphone_illisible cause=autre",
                                       "iphone_illisible cause=outil"}));
}

TEST_F(HomeScreenTest, TheJobOutlivesTheScreenAndNoSecondOneStarts)
{
    make();
    ASSERT_TRUE(jobs.begin(false, QStringLiteral("Copying")));
    jobs.progress(45);
    screen.reset();
    // No change is signalled after this screen is built, so it must take the running job from the
    // jobs object itself.
    HomeScreen &again = make();
    EXPECT_TRUE(again.sidebar()->progressPanel()->isVisibleTo(&again));
    EXPECT_EQ(again.sidebar()->progressPercent()->text(), "45%");
    EXPECT_EQ(again.sidebar()->progressTitle()->text(), "Backup");
    EXPECT_FALSE(jobs.begin(true, QStringLiteral("Restoring")));
    EXPECT_FALSE(again.backupPage()->heroCard()->startButton()->isVisibleTo(&again));
}

TEST(DeviceJobsTest, OneJobAtATimeWithClampedProgress)
{
    DeviceJobs jobs;
    int changes = 0;
    QObject::connect(&jobs, &DeviceJobs::changed, [&] { ++changes; });
    // Progress without a running job must be ignored, with no change signalled.
    jobs.progress(30);
    EXPECT_EQ(changes, 0);
    const QString udid = QStringLiteral("UDID-1");
    const QString folder = QStringLiteral("/home/anna/Quorvin");
    ASSERT_TRUE(jobs.begin(true, QStringLiteral("Restoring"), udid, folder));
    EXPECT_FALSE(jobs.begin(false, QStringLiteral("Preparing"), QStringLiteral("UDID-2"), folder));
    // 140 is clamped to 100.
    jobs.progress(140, QStringLiteral("Almost"));
    EXPECT_EQ(jobs.state(),
              (JobState{true, true, 100, QStringLiteral("Almost"), std::nullopt, udid, folder}));
    jobs.finish(false, QStringLiteral("Failed"));
    // Finishing clears the busy flag and sets the status and the result, while the kind of job,
    // its progress, the phone and the folder stay readable.
    EXPECT_EQ(jobs.state(), (JobState{false, true, 100, QStringLiteral("Failed"), false, udid, folder}));
    ASSERT_TRUE(jobs.begin(false, QStringLiteral("Preparing")));
    EXPECT_EQ(jobs.state().lastOk, std::nullopt);
    // The first begin, the progress, the finish and the second begin make four; the idle progress
    // and the refused begin add none.
    EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace lumaret::test
