/*
 * Checks what the workflows do with backups that are incomplete, and with backup jobs that fail or
 * are cancelled. A WorkflowRig supplies fakes for the view, the device, the jobs and the desktop:
 * a call on the workflows opens a dialog or starts a job, the test clicks a button or ends the job
 * by hand, and the event loop then carries the result back to the view. The deletion tests work on
 * real temporary folders, so they check the disk as well as the messages.
 */
#include "workflow_fakes.h"

#include "support/immutable_entry.h"
#include "support/temp_home.h"
#include "widgets/assistant_panel/confirm_dialog.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::WorkflowRig;

// Describes a backup of one fixed phone in the library's layout, outputDir/backup/UDID-1. It
// writes nothing to disk; a test that needs files creates them itself.
BackupSummary leftover(const QString &outputDir, BackupGap gap)
{
    BackupSummary b;
    b.udid = QStringLiteral("UDID-1");
    b.path = outputDir + QStringLiteral("/backup/UDID-1");
    b.device_name = QStringLiteral("Holdout Phone");
    b.ios = QStringLiteral("17.5");
    b.gap = gap;
    return b;
}

// Gives null when no dialog is open or when the top one is of another type.
ConfirmDialog *openDialog(WorkflowRig &rig)
{
    ModalRoute *route = rig.view.modal->top();
    return route ? dynamic_cast<ConfirmDialog *>(route->content()) : nullptr;
}

// Confirms the deletion of backup and waits until the library is read again.
void deleteAndWait(WorkflowRig &rig, const BackupSummary &backup)
{
    // Taken before the deletion, because the rig may have reloaded already: a test that deletes
    // twice waits for 1 and then for 2.
    const int reloads = rig.view.reloads;
    ASSERT_TRUE(rig.workflows->deleteBackup(backup));
    openDialog(rig)->confirmButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view.reloads == reloads + 1; }, 5000));
}

TEST(IncompleteBackup, ExploreTellsWhatIsMissingAndRestoreIsRefused)
{
    struct Case {
        BackupGap gap;
        // A pointer to the text's getter rather than the text, so the message is looked up in the
        // current localization when the row runs.
        QString (AppLocalizations::*reason)() const;
    };
    using T = AppLocalizations;
    const Case cases[] = {
        {BackupGap::CatalogueDamaged, &T::homeIncompleteCatalogue},
        {BackupGap::CatalogueMissing, &T::homeIncompleteNoCatalogue},
        {BackupGap::CatalogueKeyMissing, &T::homeIncompleteKey},
        {BackupGap::InfoMissing, &T::homeIncompleteInfo},
        {BackupGap::SnapshotUnfinished, &T::homeIncompleteSnapshot},
        {BackupGap::RunUnfinished, &T::homeIncompleteRun},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(backupGapCode(c.gap)));
        WorkflowRig rig;
        rig.view.output = QStringLiteral("/out");
        const BackupSummary backup = leftover(rig.view.output, c.gap);
        EXPECT_FALSE(rig.workflows->askRestore(backup));
        EXPECT_TRUE(rig.device.calls.isEmpty()) << "not even Find My is asked";

        ASSERT_TRUE(rig.workflows->explore(backup));
        EXPECT_TRUE(rig.view.reports.isEmpty()) << "no report of a broken copy";
        ConfirmDialog *dialog = openDialog(rig);
        ASSERT_NE(dialog, nullptr);
        // Escaped because the label holds HTML, where a character such as & is written differently
        // from the plain message.
        const QString reason = (l10n::tr().*c.reason)().toHtmlEscaped();
        EXPECT_TRUE(test::labelTexts(dialog).contains(reason)) << qPrintable(test::labelTexts(dialog));
        // Confirming here shows the backup's folder on the desktop and ends the workflow, so
        // engaged() is false again.
        dialog->confirmButton()->click();
        rig.pump();
        EXPECT_EQ(rig.desktop.urls.revealed, QStringList{backup.path});
        EXPECT_FALSE(rig.workflows->engaged());
    }
}

TEST(IncompleteBackup, DeleteAsksThenErasesTheDeviceFolderAndReadsTheLibraryAgain)
{
    WorkflowRig rig;
    test::TempDir out;
    rig.view.output = out.path();
    // A file of another device in the same library, which the deletion must leave alone.
    const QString kept = out.write(QStringLiteral("backup/OTHER/Manifest.db"), "x");
    out.write(QStringLiteral("backup/UDID-1/inner/Manifest.db"), "cut");
    // The record must really exist first, or the later check that the deletion removed it would
    // prove nothing.
    ASSERT_EQ(markRunUnfinished(out.path(QStringLiteral("backup")), QStringLiteral("UDID-1"),
                                QDateTime::currentDateTimeUtc()),
              RunRecordWrite::Written);
    BackupSummary backup = leftover(out.path(), BackupGap::CatalogueDamaged);
    // The summary points one level below the device folder. Deleting must still take the whole of
    // backup/UDID-1, not just the inner folder.
    backup.path += QStringLiteral("/inner");

    ASSERT_TRUE(rig.workflows->deleteBackup(backup));
    // Cancelling leaves the folder in place, and the deletion can be asked for again afterwards.
    openDialog(rig)->cancelButton()->click();
    rig.pump();
    EXPECT_TRUE(QFileInfo::exists(out.path(QStringLiteral("backup/UDID-1"))));

    deleteAndWait(rig, backup);
    EXPECT_FALSE(QFileInfo::exists(out.path(QStringLiteral("backup/UDID-1"))));
    EXPECT_FALSE(QFileInfo::exists(unfinishedRunRecord(out.path(QStringLiteral("backup")), "UDID-1")));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(rig.workflows->engaged());

    // A running backup may be writing into the folder.
    ASSERT_TRUE(rig.jobs.begin(false, QStringLiteral("Copying"), QStringLiteral("UDID-1"), out.path()));
    EXPECT_FALSE(rig.workflows->deleteBackup(backup));
}

// A deletion that cannot take everything says what stayed and leaves it listed, incomplete, to
// be deleted again once it can be.
TEST(IncompleteBackup, ADeletionThatStopsPartWaySaysWhatStayedAndCanBeTriedAgain)
{
    WorkflowRig rig;
    test::TempDir out;
    rig.view.output = out.path();
    const QString stuck = out.write(QStringLiteral("backup/UDID-1/ab/abcdef"), "stored");
    out.write(QStringLiteral("backup/UDID-1/Manifest.db"), "cut");
    test::ImmutableEntry pin(stuck);
    // Where the entry cannot be pinned, the deletion would succeed in full and the test would have
    // nothing to check, so it is skipped.
    if (!pin.set())
        GTEST_SKIP() << "no immutable files here";

    deleteAndWait(rig, leftover(out.path(), BackupGap::CatalogueDamaged));
    const QString folder = QDir::toNativeSeparators(out.path(QStringLiteral("backup/UDID-1")));
    // The message gives the device folder, the number of entries left, here 1, and the path of one
    // relative to that folder, with the platform's separators.
    EXPECT_EQ(rig.view.snackText(),
              l10n::tr().homeDeleteBackupRemains(folder, 1, QDir::toNativeSeparators(QStringLiteral("ab/abcdef"))));
    // The file that cannot be removed must not keep the rest from being deleted.
    EXPECT_FALSE(QFileInfo::exists(out.path(QStringLiteral("backup/UDID-1/Manifest.db"))));
    const QList<BackupSummary> listed = listBackups(out.path());
    ASSERT_EQ(listed.size(), 1) << "what stayed is still listed";
    EXPECT_FALSE(listed[0].complete());
    EXPECT_FALSE(rig.workflows->engaged());

    pin.release();
    // The second attempt uses the summary read from disk, as a user would pick it from the list,
    // not the one built by hand.
    deleteAndWait(rig, listed[0]);
    EXPECT_TRUE(listBackups(out.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(out.path(QStringLiteral("backup/UDID-1"))));
}

// A library whose "backup" is a link (made by someone who may write the library folder) has
// nothing deleted where the link points, and the window says the deletion failed.
TEST(IncompleteBackup, ABackupFolderThatIsALinkLosesNothingAndTheFailureIsShown)
{
    WorkflowRig rig;
    test::TempDir out;
    test::TempDir other;
    rig.view.output = out.path();
    const QString theirs = other.write(QStringLiteral("backup/UDID-1/Manifest.db"), "theirs");
    // The first argument is the target and the second the link, so backup in this library leads
    // into the other folder.
    ASSERT_TRUE(QFile::link(other.path(QStringLiteral("backup")), out.path(QStringLiteral("backup"))));

    // The library is read again after a failed deletion too, which is what this helper waits for.
    deleteAndWait(rig, leftover(out.path(), BackupGap::CatalogueDamaged));
    EXPECT_EQ(rig.view.snackText(), l10n::tr().homeDeleteBackupFailed(QDir::toNativeSeparators(
                                        out.path(QStringLiteral("backup/UDID-1")))));
    EXPECT_TRUE(QFileInfo::exists(theirs));
    // Looked up under the target's real path, so a record written through the link would be found.
    EXPECT_FALSE(QFileInfo::exists(unfinishedRunRecord(other.path(QStringLiteral("backup")), "UDID-1")))
        << "no record written where the link points";
}

TEST(IncompleteBackup, TheLibraryIsReadAgainAfterAFailedBackup)
{
    WorkflowRig rig;
    ASSERT_TRUE(rig.workflows->runBackup());
    // The fake backup stays open until the test ends it; pump() then lets the workflow handle the
    // error.
    rig.device.backup.fail(BackupError(1, QStringLiteral("The backup failed (code 1).")));
    rig.pump();
    EXPECT_EQ(rig.jobs.lastOk, false);
    EXPECT_EQ(rig.view.reloads, 1);
}

}  // namespace
}  // namespace lumaret

namespace lumaret {
namespace {

TEST(DeviceJobCancel, CancelStopsTheRunningJobAndSaysCancelled)
{
    WorkflowRig rig;
    EXPECT_FALSE(rig.workflows->cancelJob()) << "nothing runs";
    ASSERT_TRUE(rig.workflows->runBackup());
    EXPECT_FALSE(rig.device.jobCancel.isCancelled());
    ASSERT_TRUE(rig.workflows->cancelJob());
    EXPECT_TRUE(rig.device.jobCancel.isCancelled()) << "the engine sees the flag it was given";
    // Cancelling raises the flag but does not end the job. The job ends when the engine reports
    // DeviceJobCancelled, which the test does in its place.
    rig.device.backup.fail(DeviceJobCancelled());
    rig.pump();
    EXPECT_FALSE(rig.jobs.busy());
    EXPECT_EQ(rig.jobs.lastOk, false);
    // A cancelled job counts as not successful, like a failed one, but its status has a text of
    // its own.
    EXPECT_EQ(rig.jobs.status, l10n::tr().homeStatusCancelled());
    EXPECT_EQ(rig.view.reloads, 1) << "the folder left behind is listed as incomplete";
    // The job has ended, so there is nothing left to cancel and the call is refused as it was at
    // the start.
    EXPECT_FALSE(rig.workflows->cancelJob());

    // The next job gets a flag of its own.
    ASSERT_TRUE(rig.workflows->runBackup());
    EXPECT_FALSE(rig.device.jobCancel.isCancelled());
}

}  // namespace
}  // namespace lumaret
