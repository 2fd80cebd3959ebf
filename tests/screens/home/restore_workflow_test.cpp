/*
 * Drives the restore workflow from the question to the job's result, with the device, the jobs and
 * the view replaced by the rig's fakes. A restore first asks the device about Find My; once the
 * test answers and pumps the events, the dialog opens with its notices and its confirm button set
 * from that answer and the two iOS versions. Confirming sends the restore to the fake device,
 * whose progress, answer or failure the test then supplies by hand. Each answer needs a pump
 * before its effect is checked. The fake's list of calls shows what reached the device.
 */
#include "workflow_fakes.h"

#include "screens/home/restore_dialog.h"
#include "services/device/device_backup.h"
#include "widgets/ui/ui_glyphs.h"
#include "widgets/ui/ui_panels.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::WorkflowRig;

// The path ends in the udid, and the tests rely on it when they compare the recorded restore call.
// Passing encrypted as true is what makes the dialog offer a password field.
BackupSummary backupOf(const QString &udid, const QString &ios, bool encrypted = false)
{
    BackupSummary b;
    b.udid = udid;
    b.path = QStringLiteral("/library/backup/") + udid;
    b.device_name = QStringLiteral("Old iPhone");
    b.ios = ios;
    b.date = QStringLiteral("2026-02-01T09:00:00Z");
    b.encrypted = encrypted;
    return b;
}

// Joins the label texts of all notices into one flat list, so callers can search for a phrase
// without knowing which notice holds it.
QStringList noticeTexts(QWidget *dialog)
{
    QStringList texts;
    for (Notice *notice : test::widgetsOf<Notice>(dialog))
        texts.append(test::labelTexts(notice));
    return texts;
}

// The glyphs of the dialog's notices, in order.
QList<Glyph> noticeGlyphs(QWidget *dialog)
{
    QList<Glyph> glyphs;
    for (Notice *notice : test::widgetsOf<Notice>(dialog))
        glyphs.append(test::widgetsOf<GlyphIcon>(notice).first()->glyph());
    return glyphs;
}

class RestoreWorkflowTest : public ::testing::Test {
protected:
    // The target's udid is fixed at UDID-1, so a backup made with that udid belongs to the target
    // and one made with another udid comes from a different device. Call this before ask(), as the
    // dialog compares the versions when it opens.
    void setTarget(const QString &ios)
    {
        DeviceSummary device;
        device.name = QStringLiteral("New iPhone");
        device.ios = ios;
        device.udid = QStringLiteral("UDID-1");
        rig.view.device = device;
    }

    // Asks for the restore and answers the Find My query; the dialog is then shown.
    RestoreDialog *ask(const BackupSummary &backup, std::optional<bool> findMy)
    {
        EXPECT_TRUE(rig.workflows->askRestore(backup));
        // The query is still open after askRestore() returns, so the test has to answer it; the
        // pump then lets the workflow go on and show the dialog. An empty optional stands for a
        // state that could not be found out.
        rig.device.findMy.answer(findMy);
        rig.pump();
        return rig.workflows->restoreDialog();
    }

    WorkflowRig rig;
};

TEST_F(RestoreWorkflowTest, GatingBySystemVersionAndFindMy)
{
    struct Case {
        const char *name;
        QString targetIos;
        QString backupIos;
        std::optional<bool> findMy;
        bool tooOld;
        bool enabled;
    };
    // Versions compare part by part as numbers: 17.10 is newer than 17.9 because 10 > 9, though as
    // text it would sort lower. 17.5 counts as older than 17.5.1. An empty or unreadable target
    // version does not block the restore, and neither does an unknown Find My state; only Find My
    // known to be on does.
    const Case cases[] = {
        {"target older", "17.5", "17.5.1", false, true, false},
        {"17.10 above 17.9", "17.10", "17.9", false, false, true},
        {"no target version", "", "18.0", false, false, true},
        {"unknown target version", "?", "18.0", false, false, true},
        {"Find My on", "18.0", "17.0", true, false, false},
        {"Find My unknown", "18.0", "17.0", std::nullopt, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setTarget(c.targetIos);
        RestoreDialog *dialog = ask(backupOf(QStringLiteral("UDID-1"), c.backupIos), c.findMy);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->facts().tooOld, c.tooOld);
        EXPECT_EQ(dialog->confirmButton()->isEnabled(), c.enabled);
        const QString notices = noticeTexts(dialog).join(u'\n');
        EXPECT_EQ(notices.contains(u"older than the backup"), c.tooOld);
        // The button to check again is there only when Find My is known to be on. An unknown state
        // gets the location notice below but no button.
        EXPECT_EQ(dialog->checkAgainButton() != nullptr, c.findMy == std::optional<bool>(true));
        // Too old: a block sign; Find My on or unknown: a location sign.
        const QList<Glyph> glyphs = noticeGlyphs(dialog);
        EXPECT_EQ(glyphs.contains(Glyph::Block), c.tooOld);
        EXPECT_EQ(glyphs.contains(Glyph::Place), c.findMy != std::optional<bool>(false));
        // The dialog must be closed before the next row, since askRestore() refuses while one is
        // open.
        ModalRoute::of(dialog)->close();
        rig.pump();
    }
    // Opening and closing the dialogs, enabled or not, must never have begun a job.
    EXPECT_EQ(rig.jobs.begun, 0);
}

TEST_F(RestoreWorkflowTest, CheckAgainUnblocksOnceFindMyIsOff)
{
    setTarget(QStringLiteral("18.0"));
    // The backup's udid differs from the target's UDID-1, so the dialog also has to name the
    // device the backup came from.
    RestoreDialog *dialog = ask(backupOf(QStringLiteral("OTHER"), QStringLiteral("17.0")), true);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(noticeTexts(dialog).join(u'\n').contains(u"Old iPhone"));  // another device
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    // Each click sends a new query that the test answers again. The first answer is still "on" and
    // must leave the button disabled; the second is "off" and enables it. The check button is
    // fetched anew for each click, as it is gone once the block is lifted.
    dialog->checkAgainButton()->click();
    rig.device.findMy.answer(std::optional<bool>(true));
    rig.pump();
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    dialog->checkAgainButton()->click();
    rig.device.findMy.answer(std::optional<bool>(false));
    rig.pump();
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    EXPECT_EQ(dialog->checkAgainButton(), nullptr);
}

TEST_F(RestoreWorkflowTest, CancelledOrDismissedStartsNothing)
{
    setTarget(QStringLiteral("18.0"));
    RestoreDialog *dialog = ask(backupOf(QStringLiteral("UDID-1"), QStringLiteral("17.0")), false);
    // While the dialog is open no other workflow starts.
    EXPECT_FALSE(rig.workflows->runBackup());
    EXPECT_FALSE(rig.workflows->pair(QStringLiteral("UDID-1")));
    EXPECT_FALSE(rig.workflows->askRestore(dialog->facts().backup));
    ModalRoute::of(dialog)->close();  // a click on the barrier
    rig.pump();
    EXPECT_EQ(rig.jobs.begun, 0);
    EXPECT_FALSE(rig.workflows->engaged());
    // The Find My query is the sole call, so neither the refused workflows nor the dismissed
    // dialog reached the device.
    EXPECT_EQ(rig.device.calls, QStringList{"findmy|UDID-1"});
}

TEST_F(RestoreWorkflowTest, ConfirmedRestoreRunsWithThePasswordAndShowsItsResult)
{
    setTarget(QStringLiteral("18.0"));
    const BackupSummary backup = backupOf(QStringLiteral("UDID-1"), QStringLiteral("17.0"), true);
    RestoreDialog *dialog = ask(backup, false);
    ASSERT_NE(dialog->passwordField(), nullptr);
    dialog->passwordField()->setText(QStringLiteral("secret"));
    dialog->confirmButton()->click();
    rig.pump();
    EXPECT_TRUE(rig.jobs.busy());
    EXPECT_TRUE(rig.jobs.restoring);
    EXPECT_EQ(rig.jobs.status, "Restoring…");
    // The call is recorded as action, backup path, target udid and password, joined by bars, which
    // shows that the typed password arrives unchanged.
    EXPECT_EQ(rig.device.calls.last(), "restore|" + backup.path + "|UDID-1|secret");
    // Progress moves the percentage but leaves the status text alone.
    rig.device.progress.onProgress(55);
    EXPECT_EQ(rig.jobs.pct(), 55);
    EXPECT_EQ(rig.jobs.status, "Restoring…");
    rig.device.restore.answer();
    rig.pump();
    EXPECT_FALSE(rig.jobs.busy());
    EXPECT_EQ(rig.jobs.lastOk, true);
    EXPECT_EQ(rig.jobs.status, "Restore complete. The iPhone is restarting.");
    EXPECT_EQ(rig.view.snackText(), rig.jobs.status);
    EXPECT_TRUE(rig.events.isEmpty());
}

TEST_F(RestoreWorkflowTest, AnEmptyPasswordGoesToTheEngineWhichFailsTheRestore)
{
    setTarget(QStringLiteral("18.0"));
    const BackupSummary backup = backupOf(QStringLiteral("UDID-1"), QStringLiteral("17.0"), true);
    // The field is left empty on purpose: the dialog does not stop an empty password, so the
    // recorded call below ends in a bare bar and the refusal comes from the engine.
    ask(backup, false)->confirmButton()->click();
    rig.pump();
    EXPECT_EQ(rig.device.calls.last(), "restore|" + backup.path + "|UDID-1|");
    // The engine's own message is kept and shown after "Failed: ", both in the job's status and in
    // the snack bar.
    rig.device.restore.fail(DeviceJobError(QStringLiteral("Password required")));
    rig.pump();
    EXPECT_EQ(rig.jobs.lastOk, false);
    EXPECT_EQ(rig.jobs.status, "Failed: Password required");
    EXPECT_EQ(rig.view.snackText(), rig.jobs.status);
}

TEST_F(RestoreWorkflowTest, APhoneBusyInAnotherWindowIsSaidOnceInTheSnackBar)
{
    // The restore starts from the library, where the job's result line is not shown: the snack
    // bar is the one place that says it, and it says it once.
    setTarget(QStringLiteral("18.0"));
    RestoreDialog *dialog = ask(backupOf(QStringLiteral("UDID-1"), QStringLiteral("17.0")), false);
    dialog->confirmButton()->click();
    rig.pump();
    rig.device.restore.fail(PhoneBusyError(l10n::tr().backupPhoneBusy()));
    rig.pump();
    EXPECT_TRUE(rig.running.empty());
    EXPECT_EQ(rig.jobs.lastOk, false);
    EXPECT_EQ(rig.view.snackText(), "Failed: " + l10n::tr().backupPhoneBusy());
}

}  // namespace
}  // namespace lumaret
