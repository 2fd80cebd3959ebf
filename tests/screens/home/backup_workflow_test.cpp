/*
 * Exercises the backup workflow end to end against fakes, after checking the small helpers that
 * compare iOS versions, round usage figures and name failure classes. The fixture points a rig's
 * view at a temporary folder and gives it one unencrypted device. A test then starts a run, feeds
 * progress through the fake device, and settles the pending backup with an answer or an exception.
 * That order matters, since the pending result is settled only after runBackup has started the
 * job. Results are read from the rig's shared state: the job's status and flags, the list of sent
 * events and the list of running work.
 */
#include "workflow_fakes.h"

#include "services/base/fs_error.h"
#include "services/device/device_backup.h"
#include "support/fixture_backup.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::WorkflowRig;

TEST(IosVersions, CompareNumbersPieceByPiece)
{
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    // Pieces compare as numbers, so 17.10 beats 17.9 although it sorts lower as text. Missing
    // pieces count as zero, as does a piece that is not a number: "17.x" equals "17.0", and an
    // empty version equals "0".
    const Case cases[] = {
        {"17.5", "17.5.0", 0}, {"17.10", "17.9", 1}, {"18", "17.6.1", 1},
        {"17.5", "17.5.1", -1}, {"17.x", "17.0", 0}, {"", "0", 0}, {"16.7.2", "16.7.10", -1},
    };
    for (const Case &c : cases) {
        const int got = compareIosVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Reduces the result to -1, 0 or 1, so the helper may return any magnitude as long as the
        // sign is right.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(UsageFigures, SizesAndDurationsAreRounded)
{
    // A gigabyte is 10^9 bytes here, kept to one decimal: 1.23 becomes 1.2, and a value just past
    // 1.25 becomes 1.3.
    EXPECT_DOUBLE_EQ(roundedGigabytes(1'230'000'000), 1.2);
    EXPECT_DOUBLE_EQ(roundedGigabytes(1'250'000'001), 1.3);
    EXPECT_DOUBLE_EQ(roundedGigabytes(0), 0.0);
    EXPECT_EQ(roundedMinutes(29), 0);
    EXPECT_EQ(roundedMinutes(89), 1);
    EXPECT_EQ(roundedMinutes(90), 2);
    // Halves round up: 150 seconds is 2.5 minutes and gives 3, where rounding halves to the even
    // number would give 2.
    EXPECT_EQ(roundedMinutes(150), 3);
}

TEST(UsageFigures, FailureClassNameDropsTheNamespace)
{
    EXPECT_EQ(failureClassName(std::make_exception_ptr(DeviceJobError(QStringLiteral("x")))),
              "DeviceJobError");
    EXPECT_EQ(failureClassName(std::make_exception_ptr(std::runtime_error("x"))), "runtime_error");
}

class BackupWorkflowTest : public ::testing::Test {
protected:
    BackupWorkflowTest()
    {
        rig.view.output = home.path();
        DeviceSummary device;
        device.name = QStringLiteral("Test iPhone");
        device.ios = QStringLiteral("17.4");
        device.udid = QStringLiteral("UDID-1");
        device.encrypts = false;
        rig.view.device = device;
    }

    // Declared before the rig so that it is destroyed after it: the view holds this folder's path
    // for the rig's whole life.
    test::TempDir home;
    WorkflowRig rig;
};

TEST_F(BackupWorkflowTest, FirstBackupReportsProgressThenSuccessWithItsEvents)
{
    ASSERT_TRUE(rig.workflows->runBackup());
    EXPECT_TRUE(rig.jobs.busy());
    EXPECT_FALSE(rig.jobs.restoring);
    EXPECT_EQ(rig.jobs.status, "Preparing the backup…");
    // The fake records a call as destination, password and UDID joined by bars. The password slot
    // is empty because no encryption was asked for.
    EXPECT_EQ(rig.device.calls, QStringList{"backup|" + home.path() + "/backup||UDID-1"});
    ASSERT_EQ(rig.events.size(), 1);
    EXPECT_EQ(rig.events[0].name, "sauvegarde_lancee");
    EXPECT_EQ(rig.events[0].keys(), (QStringList{"ios", "premiere", "chiffree"}));
    EXPECT_EQ(rig.events[0].value("premiere"), true);
    EXPECT_EQ(rig.events[0].value("chiffree"), false);

    // A second start while the job runs is refused.
    EXPECT_FALSE(rig.workflows->runBackup());

    rig.device.progress.onProgress(37);
    EXPECT_EQ(rig.jobs.pct(), 37);
    EXPECT_EQ(rig.jobs.status, "Copying data from the iPhone…");

    // The backup must be on disk before the fake answers, because the workflow reads the library
    // once the tool is done, and a failed read turns the run into a failure.
    test::FixtureBackup backup(home.path() + "/backup/UDID-1");
    backup.writeInfo(QStringLiteral("Test iPhone"), QStringLiteral("17.4"));
    backup.writeManifestPlist(false);
    backup.writeManifestDb();
    // Moved before the answer so that the run lasts 90 seconds, which rounds to the 2 minutes
    // expected below.
    rig.clock.set(rig.clock.now().addSecs(90));
    rig.device.backup.answer(home.path() + "/backup/UDID-1");
    // Success involves further work after the answer, so the event loop runs until the job clears,
    // for at most five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.jobs.busy(); }, 5000));

    EXPECT_FALSE(rig.jobs.busy());
    EXPECT_EQ(rig.jobs.lastOk, true);
    EXPECT_EQ(rig.jobs.status, "Backup complete.");
    EXPECT_EQ(rig.view.reloads, 1);
    ASSERT_EQ(rig.events.size(), 2);
    const test::SentEvent &done = rig.events[1];
    EXPECT_EQ(done.name, "sauvegarde_reussie");
    // List equality also compares order, so this fixes both which fields are sent and their
    // sequence.
    EXPECT_EQ(done.keys(), (QStringList{"ios", "taille_go", "duree_min", "chiffree",
                                        "chiffrement_demande", "premiere"}));
    EXPECT_EQ(done.value("ios"), "17.4");
    // Only the type is checked, as the size depends on what the fixture wrote.
    EXPECT_EQ(done.value("taille_go").typeId(), QMetaType::Double);
    EXPECT_EQ(done.value("duree_min"), 2);
    EXPECT_EQ(done.value("premiere"), true);
    EXPECT_EQ(done.value("chiffree"), false);
}

TEST_F(BackupWorkflowTest, EncryptionAskedPassesThePasswordAndMarksTheEvent)
{
    rig.view.encrypt = true;
    rig.view.password = QStringLiteral("pw");
    // An existing backup with the device's UDID is what makes the "premiere" field false.
    BackupSummary existing;
    existing.udid = QStringLiteral("UDID-1");
    rig.view.backup = existing;
    ASSERT_TRUE(rig.workflows->runBackup());
    EXPECT_EQ(rig.device.calls.first(), "backup|" + home.path() + "/backup|pw|UDID-1");
    EXPECT_EQ(rig.events[0].value("premiere"), false);
    // True although the fixture's device does not encrypt yet: asking for encryption is enough to
    // mark the start event.
    EXPECT_EQ(rig.events[0].value("chiffree"), true);
}

TEST_F(BackupWorkflowTest, FailuresSendTheirCodeThePercentageAndTheDuration)
{
    struct Case {
        const char *name;
        std::function<void(test::Pending<QString> &)> fail;
        int code;
        QString status;
    };
    const QString toolText = QStringLiteral("The backup tool failed");
    // A tool error keeps its own exit code, here 208, while an error that carries none is reported
    // as -999.
    const Case cases[] = {
        {"tool exit code", [&](auto &p) { p.fail(BackupError(208, toolText)); }, 208,
         "Failed: " + toolText},
        {"encryption refused",
         [](auto &p) { p.fail(DeviceJobError(QStringLiteral("no encryption"))); }, -999,
         "Failed: no encryption"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one rig, so old events are dropped to keep the start event at index 0
        // and the failure at index 1. The second case also shows that a failed run lets another
        // begin.
        rig.events.clear();
        ASSERT_TRUE(rig.workflows->runBackup());
        rig.device.progress.onProgress(42);
        // 89 seconds is just under a minute and a half, so the duration rounds down to 1.
        rig.clock.set(rig.clock.now().addSecs(89));
        c.fail(rig.device.backup);
        rig.pump();
        EXPECT_FALSE(rig.jobs.busy());
        EXPECT_EQ(rig.jobs.lastOk, false);
        EXPECT_EQ(rig.jobs.status, c.status);
        ASSERT_EQ(rig.events.size(), 2);
        EXPECT_EQ(rig.events[1].name, "sauvegarde_echec");
        EXPECT_EQ(rig.events[1].keys(), (QStringList{"ios", "code", "pct", "duree_min"}));
        EXPECT_EQ(rig.events[1].value("code"), c.code);
        EXPECT_EQ(rig.events[1].value("pct"), 42);
        EXPECT_EQ(rig.events[1].value("duree_min"), 1);
    }
}

TEST_F(BackupWorkflowTest, ALibraryThatCannotBeReadAfterwardsFailsTheBackup)
{
    // The tool itself succeeds in this test; only the library read that follows throws, and that
    // alone must fail the run.
    rig.libraryFailure = std::make_exception_ptr(
        FileSystemError(QStringLiteral("Permission denied"), home.path() + "/backup"));
    ASSERT_TRUE(rig.workflows->runBackup());
    rig.device.backup.answer(home.path() + "/backup/UDID-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.jobs.busy(); }, 5000));
    EXPECT_EQ(rig.jobs.lastOk, false);
    EXPECT_TRUE(rig.jobs.status.startsWith("Failed: ")) << rig.jobs.status.toStdString();
    ASSERT_EQ(rig.events.size(), 2);
    EXPECT_EQ(rig.events[1].name, "sauvegarde_echec");
    EXPECT_EQ(rig.events[1].value("code"), -999);
}

TEST_F(BackupWorkflowTest, NothingStartsWithoutASelectedDevice)
{
    rig.view.selected.reset();
    EXPECT_FALSE(rig.workflows->runBackup());
    // The refusal comes before any side effect: no job is begun and no event is sent.
    EXPECT_EQ(rig.jobs.begun, 0);
    EXPECT_TRUE(rig.events.isEmpty());
}

TEST_F(BackupWorkflowTest, AJobEndsAndReportsAfterTheScreenIsGone)
{
    ASSERT_TRUE(rig.workflows->runBackup());
    // Destroys the window in mid-run. Progress and failure arriving later must still reach the job
    // state and the events, so the run cannot depend on the window being alive.
    rig.view.window.reset();
    rig.device.progress.onProgress(10);
    rig.device.backup.fail(BackupError(1, QStringLiteral("x")));
    rig.pump();
    EXPECT_FALSE(rig.jobs.busy());
    EXPECT_EQ(rig.jobs.lastOk, false);
    EXPECT_EQ(rig.events.last().name, "sauvegarde_echec");
    EXPECT_EQ(rig.events.last().value("pct"), 10);
}

TEST_F(BackupWorkflowTest, ARunIsListedForTheQuitQuestionAndStopsAsCancelDoes)
{
    ASSERT_TRUE(rig.workflows->runBackup());
    EXPECT_EQ(rig.running.current(), DeviceWorkKind::Backup);
    // "Stop and quit" stops the run through the flag the Cancel button sets.
    rig.running.cancelAll();
    EXPECT_TRUE(rig.device.jobCancel.isCancelled());
    EXPECT_FALSE(rig.running.empty()) << "listed until it has ended";
    // Cancelling only raises the flag; the run ends when the device side reports the cancellation.
    // The status then reads "Cancelled" without the "Failed: " prefix, yet the run still counts as
    // not successful.
    rig.device.backup.fail(DeviceJobCancelled());
    rig.pump();
    EXPECT_TRUE(rig.running.empty());
    EXPECT_EQ(rig.jobs.status, "Cancelled");
    EXPECT_EQ(rig.jobs.lastOk, false);

    // A phone busy in another window: nothing ran, and the user is told why once, on the card's
    // result line beside the button they pressed, not a second time in a snack bar.
    ASSERT_TRUE(rig.workflows->runBackup());
    rig.device.backup.fail(PhoneBusyError(l10n::tr().backupPhoneBusy()));
    rig.pump();
    EXPECT_TRUE(rig.running.empty());
    EXPECT_EQ(rig.jobs.status, "Failed: " + l10n::tr().backupPhoneBusy());
    EXPECT_EQ(rig.jobs.lastOk, false);
    EXPECT_EQ(rig.view.snackText(), QString());
}

}  // namespace
}  // namespace lumaret
