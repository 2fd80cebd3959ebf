/*
 * Runs the home screen's device workflows against a rig of fakes: turning encryption off, pairing,
 * choosing the output folder, exploring a backup, and keeping device jobs from overlapping. Where
 * a workflow waits for the phone, the test settles the fake call with answer() or fail(), pumps,
 * and then reads the dialog, the view, the recorded events and the list of running work. The
 * encryption tests share a fixture with a device already set and a list of the choices reported
 * back; the others build their own rig.
 */
#include "workflow_fakes.h"

#include "screens/home/password_dialog.h"
#include "services/device/tool_locator.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::WorkflowRig;

class EncryptionOffTest : public ::testing::Test {
protected:
    EncryptionOffTest()
    {
        DeviceSummary device;
        device.udid = QStringLiteral("UDID-1");
        device.ios = QStringLiteral("17.4");
        rig.view.device = device;
    }
    PasswordDialog *open()
    {
        EXPECT_TRUE(rig.workflows->encryptionDialog([this](EncChoice c) { choices.append(c); }));
        return rig.workflows->passwordDialog();
    }

    WorkflowRig rig;
    QList<EncChoice> choices;
};

TEST_F(EncryptionOffTest, FailureKeepsTheDialogThenSuccessClosesItAndRefreshes)
{
    PasswordDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->actionButton()->isEnabled());
    dialog->field()->setText(QStringLiteral("pw"));
    dialog->actionButton()->click();
    // Clicking a disabled button does nothing in Qt, so this one recorded call also shows that
    // typing enabled it.
    EXPECT_EQ(rig.device.calls, QStringList{"disable|UDID-1|pw"});
    EXPECT_TRUE(dialog->working());

    // Escape cannot abandon the switch half-way.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_NE(rig.workflows->passwordDialog(), nullptr);

    // The call completes but reports that encryption is still on. No exception is involved: the
    // dialog stays open and idle, one event carries the reason under "erreur", and nothing is
    // refreshed.
    rig.device.disable.answer(EncryptionOffResult{false, QStringLiteral("mot_de_passe")});
    rig.pump();
    EXPECT_FALSE(dialog->working());
    EXPECT_EQ(dialog->error(), "Encryption is still on: wrong password, or the request wasn't "
                               "confirmed on the iPhone. Try again.");
    ASSERT_EQ(rig.events.size(), 1);
    EXPECT_EQ(rig.events[0].name, "chiffrement_desactive");
    EXPECT_EQ(rig.events[0].keys(), (QStringList{"ok", "ios", "erreur"}));
    EXPECT_EQ(rig.events[0].value("erreur"), "mot_de_passe");
    EXPECT_EQ(rig.view.refreshes, 0);

    // The second try sends the text still in the field. Its event has no "erreur" key, the view
    // refreshes for the first time, and the callback runs only now, so choices holds a single
    // Disabled.
    dialog->actionButton()->click();
    rig.device.disable.answer(EncryptionOffResult{true, std::nullopt});
    rig.pump();
    EXPECT_EQ(rig.workflows->passwordDialog(), nullptr);
    EXPECT_EQ(rig.events[1].keys(), (QStringList{"ok", "ios"}));
    EXPECT_EQ(rig.events[1].value("ok"), true);
    EXPECT_EQ(rig.events[1].value("ios"), "17.4");
    EXPECT_EQ(rig.view.refreshes, 1);
    EXPECT_EQ(choices, QList<EncChoice>{EncChoice::Disabled});
}

// A tool missing or too old says which, with its title and remedy; the dialog stays, idle.
TEST_F(EncryptionOffTest, AToolFailureIsReportedByItsClassAndSaysWhichProblemItIs)
{
    const QString failed = l10n::tr().homeDisableEncryptionFailed();
    struct Case {
        const char *name;
        ToolError error;
        QString said;
    };
    // A missing or old tool is told as its title and text on two lines, such as "Missing" above
    // "install". The last error is built from a text alone, and the dialog shows the general
    // failure sentence instead of that text.
    const Case cases[] = {
        {"missing", ToolError(ToolError::Kind::Missing, QStringLiteral("Missing"), QStringLiteral("install")),
         QStringLiteral("Missing\ninstall")},
        {"too old", ToolError(ToolError::Kind::TooOld, QStringLiteral("Too old"), QStringLiteral("1.2.0 < 1.3.0")),
         QStringLiteral("Too old\n1.2.0 < 1.3.0")},
        {"phone unreadable", ToolError(l10n::tr().deviceReadFailed()), failed},
    };
    // The cases share the fixture's rig, so each has to close its dialog with Escape before the
    // next open(). Events and choices pile up across cases, hence last().
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PasswordDialog *dialog = open();
        ASSERT_NE(dialog, nullptr);
        dialog->field()->setText(QStringLiteral("pw"));
        dialog->submit();
        rig.device.disable.fail(c.error);
        rig.pump();
        EXPECT_EQ(rig.events.last().value("erreur"), "ToolError");
        EXPECT_EQ(dialog->error(), c.said);
        QTest::keyClick(dialog, Qt::Key_Escape);  // idle again: Escape cancels
        rig.pump();
        EXPECT_EQ(choices.last(), EncChoice::Cancel);
    }
    EXPECT_EQ(rig.view.refreshes, 0);
}

TEST_F(EncryptionOffTest, ASwitchIsListedForTheQuitQuestionAndABusyPhoneIsNamed)
{
    PasswordDialog *dialog = open();
    dialog->field()->setText(QStringLiteral("pw"));
    dialog->submit();
    EXPECT_EQ(rig.running.current(), DeviceWorkKind::Encryption);
    // Cancelling raises the cancel flag but doesn't settle the fake call. The test does that with
    // fail() below, and the list is checked as empty after the pump.
    rig.running.cancelAll();
    EXPECT_TRUE(rig.device.encryptionCancel.isCancelled());
    rig.device.disable.fail(PhoneBusyError(l10n::tr().backupPhoneBusy()));
    rig.pump();
    EXPECT_TRUE(rig.running.empty());
    EXPECT_EQ(dialog->error(), l10n::tr().backupPhoneBusy());
    EXPECT_EQ(rig.view.snackText(), QString()) << "said once, in the dialog";
    EXPECT_EQ(rig.events[0].value("erreur"), "PhoneBusyError");
}

TEST_F(EncryptionOffTest, NoDeviceGivesCancelWithoutADialog)
{
    rig.view.selected.reset();
    // False tells that no dialog opened, yet the callback still runs, at once and with Cancel, so
    // a caller waiting for a choice gets one.
    EXPECT_FALSE(rig.workflows->encryptionDialog([this](EncChoice c) { choices.append(c); }));
    EXPECT_EQ(choices, QList<EncChoice>{EncChoice::Cancel});
    EXPECT_EQ(rig.view.modal->depth(), 0);
}

TEST(PairWorkflow, TheToolsOutputChoosesTheMessage)
{
    struct Case {
        const char *name;
        // Without a value the pairing call fails with a ToolError instead of answering.
        std::optional<PairResult> result;
        QString message;
    };
    // "pairing pending, password set" holds words of both the trust and the locked cases and has
    // to give the trust message, so that check must win over the password one. "DIALOG" and
    // "Password" vary the letter case. Other output is quoted after the prefix, as in "Pairing
    // failed: boom".
    const Case cases[] = {
        {"paired", PairResult{true, QStringLiteral("SUCCESS")}, "Paired successfully."},
        {"trust dialog", PairResult{false, QStringLiteral("Please accept the trust DIALOG")},
         "Tap “Trust” on the iPhone, then wait a few seconds."},
        {"pending", PairResult{false, QStringLiteral("pairing pending, password set")},
         "Tap “Trust” on the iPhone, then wait a few seconds."},
        {"locked", PairResult{false, QStringLiteral("Device is Password protected")},
         "Unlock the iPhone, then click “Pair” again."},
        {"other", PairResult{false, QStringLiteral("boom")}, "Pairing failed: boom"},
        {"tool missing", std::nullopt, "Pairing failed: no tool"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkflowRig rig;
        ASSERT_TRUE(rig.workflows->pair(QStringLiteral("UDID-9")));
        EXPECT_EQ(rig.view.pairingShown, QList<bool>{true});
        EXPECT_FALSE(rig.workflows->runBackup());  // one workflow at a time
        if (c.result)
            rig.device.pairing.answer(*c.result);
        else
            rig.device.pairing.fail(ToolError(QStringLiteral("no tool")));
        rig.pump();
        EXPECT_EQ(rig.view.pairingShown, (QList<bool>{true, false}));
        EXPECT_EQ(rig.view.snackText(), c.message);
        EXPECT_EQ(rig.view.refreshes, 1);
        EXPECT_TRUE(rig.events.isEmpty());
        EXPECT_FALSE(rig.workflows->engaged());
    }
}

TEST(FolderWorkflow, CancelledChangesNothingChosenStoresAndReloads)
{
    WorkflowRig rig;
    rig.view.output = QStringLiteral("/home/me/Quorvin");
    // A cleared answer plays a cancelled folder dialog: output, reload count and preference all
    // stay as they were. The workflow has to end as well, or the next pickFolder() would be
    // refused.
    rig.desktop.dialogs.answer.clear();
    ASSERT_TRUE(rig.workflows->pickFolder());
    EXPECT_EQ(rig.desktop.dialogs.folderRequests, QStringList{"Choose|/home/me/Quorvin"});
    EXPECT_EQ(rig.view.output, "/home/me/Quorvin");
    EXPECT_EQ(rig.view.reloads, 0);
    EXPECT_FALSE(rig.preferences.value(QStringLiteral("outputDir")).isValid());

    rig.desktop.dialogs.answer = QStringLiteral("/media/disk/Backups");
    ASSERT_TRUE(rig.workflows->pickFolder());
    EXPECT_EQ(rig.preferences.value(QStringLiteral("outputDir")), "/media/disk/Backups");
    EXPECT_EQ(rig.view.output, "/media/disk/Backups");
    EXPECT_EQ(rig.view.reloads, 1);
    EXPECT_FALSE(rig.workflows->engaged());
}

TEST(OneWorkflowAtATime, ADeviceJobBlocksTheOtherDeviceWorkflows)
{
    WorkflowRig rig;
    ASSERT_TRUE(rig.workflows->runBackup());
    BackupSummary backup;
    backup.path = QStringLiteral("/b");
    EXPECT_FALSE(rig.workflows->askRestore(backup));
    EXPECT_FALSE(rig.workflows->encryptionDialog());
    EXPECT_FALSE(rig.workflows->pair(QStringLiteral("UDID-1")));
    // Reading a backup or choosing the folder does not touch the phone.
    EXPECT_TRUE(rig.workflows->explore(backup));
    // The backup is left unsettled through the whole test. One begun job shows that neither the
    // refused workflows nor the explore started another.
    EXPECT_EQ(rig.jobs.begun, 1);
}

// A backup with a folder that cannot be read opens, and says at once which part it cannot show.
TEST(ExploreWorkflow, ABackupWithAnUnreadableFolderOpensNamingIt)
{
    WorkflowRig rig;
    BackupSummary backup;
    backup.path = QStringLiteral("/b/backup/A");
    backup.unreadable = QStringLiteral("/b/backup/A/3f");
    ASSERT_TRUE(rig.workflows->explore(backup));
    EXPECT_EQ(rig.view.reports, QStringList{backup.path});
    EXPECT_EQ(rig.view.snackText(), l10n::tr().homeBackupUnreadable(backup.unreadable));
}

}  // namespace
}  // namespace lumaret
