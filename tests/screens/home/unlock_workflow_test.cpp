/*
 * Drives the unlocking of an encrypted backup through HomeWorkflows, from explore() to an opened
 * report or an error in the password dialog, using a real fixture on disk and fakes around the
 * workflow. The unlock is asynchronous: the usual sequence is to submit a password, wait for the
 * usage event to reach the rig, then call pump() so that the continuations updating the dialog and
 * the view have run. Outcomes are read from the dialog, rig.events and rig.view.reports.
 */
#include "workflow_fakes.h"

#include "screens/home/password_dialog.h"
#include "support/fixture_backup.h"
#include "support/temp_home.h"
#include "widgets/ui/ui_panels.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::WorkflowRig;

// An encrypted backup with the password "letmein", and its library entry.
struct EncryptedBackup {
    // The fixture needs the folder and the options first, and the summary takes its path from the
    // fixture, so these steps keep their order.
    EncryptedBackup()
    {
        test::EncryptionOptions options;
        options.password = QStringLiteral("letmein");
        fixture.emplace(home.path() + "/backup/UDID-1", options);
        fixture->writeInfo(QStringLiteral("Test iPhone"), QStringLiteral("17.4"));
        fixture->writeManifestPlist(true);
        fixture->writeManifestDb();
        summary.udid = QStringLiteral("UDID-1");
        summary.path = fixture->dir();
        summary.device_name = QStringLiteral("Test iPhone");
        summary.encrypted = true;
    }
    test::TempDir home;
    // Optional because its options are prepared in the constructor body. Declared after home, so
    // it is destroyed before the folder it lives in.
    std::optional<test::FixtureBackup> fixture;
    BackupSummary summary;
};

QString errorShown(PasswordDialog *dialog)
{
    QStringList texts;
    for (Notice *notice : test::widgetsOf<Notice>(dialog)) {
        // isVisibleTo() asks whether the notice would show if the dialog did, so the result does
        // not depend on the dialog being on screen.
        if (notice->isVisibleTo(dialog))
            texts.append(test::labelTexts(notice));
    }
    return texts.join(u'|');
}

TEST(UnlockWorkflow, WrongPasswordKeepsTheDialogThenTheRightOneOpensTheReport)
{
    EncryptedBackup backup;
    WorkflowRig rig;
    ASSERT_TRUE(rig.workflows->explore(backup.summary));
    PasswordDialog *dialog = rig.workflows->passwordDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->echoMode(), QLineEdit::Password);

    // Empty field: the action is disabled and Enter does nothing.
    EXPECT_FALSE(dialog->actionButton()->isEnabled());
    // Emitting the signal directly reaches the Enter handler without needing keyboard focus.
    Q_EMIT dialog->field()->returnPressed();
    EXPECT_FALSE(dialog->working());
    EXPECT_TRUE(rig.events.isEmpty());

    dialog->field()->setText(QStringLiteral("wrong"));
    EXPECT_TRUE(dialog->actionButton()->isEnabled());
    // (The unlock of this small fixture may end before the click returns.)
    dialog->actionButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.events.isEmpty(); }, 10000));
    // The event can be recorded before the dialog has been updated; pumping lets the rest of the
    // continuation run.
    rig.pump();
    ASSERT_NE(rig.workflows->passwordDialog(), nullptr);
    EXPECT_FALSE(dialog->working());
    EXPECT_EQ(dialog->error(), "Wrong password. Try again.");
    EXPECT_TRUE(errorShown(dialog).contains(u"Wrong password. Try again."));
    EXPECT_EQ(dialog->field()->text(), "wrong");
    EXPECT_EQ(rig.events[0].name, "deverrouillage");
    // Comparing the whole list fixes the order too, and shows that "erreur" is present on failure;
    // the success below has just the first two keys. The duration varies, so its value is not
    // compared.
    EXPECT_EQ(rig.events[0].keys(), (QStringList{"ok", "duree_s", "erreur"}));
    EXPECT_EQ(rig.events[0].value("ok"), false);
    EXPECT_EQ(rig.events[0].value("erreur"), "mot_de_passe");
    EXPECT_TRUE(rig.view.reports.isEmpty());

    dialog->field()->setText(QStringLiteral("letmein"));
    Q_EMIT dialog->field()->returnPressed();
    // The failed attempt's event is still in the list, so the second result is the one that brings
    // the size to 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.events.size() == 2; }, 10000));
    rig.pump();
    EXPECT_EQ(rig.events[1].keys(), (QStringList{"ok", "duree_s"}));
    EXPECT_EQ(rig.events[1].value("ok"), true);
    // From here the local dialog pointer must not be used: pump() also carries out deferred
    // deletions.
    EXPECT_EQ(rig.workflows->passwordDialog(), nullptr);
    EXPECT_EQ(rig.view.reports, QStringList{backup.summary.path});
    EXPECT_FALSE(rig.workflows->engaged());

    // Unlocked once in this run: the next explore opens at once.
    ASSERT_TRUE(rig.workflows->explore(backup.summary));
    EXPECT_EQ(rig.workflows->passwordDialog(), nullptr);
    EXPECT_EQ(rig.view.reports.size(), 2);
}

TEST(UnlockWorkflow, ThePresetPasswordIsSubmittedOnce)
{
    EncryptedBackup backup;
    WorkflowRig rig(QStringLiteral("letmein"));
    ASSERT_TRUE(rig.workflows->explore(backup.summary));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.view.reports.isEmpty(); }, 10000));
    EXPECT_EQ(rig.events.size(), 1);

    // A separate folder and a new rig keep the wrong password apart from the unlock that has just
    // succeeded.
    EncryptedBackup other;
    WorkflowRig wrong(QStringLiteral("nope"));
    ASSERT_TRUE(wrong.workflows->explore(other.summary));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wrong.events.isEmpty(); }, 10000));
    // Gives a repeated submission time to add a second event; checking at once could miss it.
    QTest::qWait(50);
    EXPECT_EQ(wrong.events.size(), 1);  // no second try after the error
    ASSERT_NE(wrong.workflows->passwordDialog(), nullptr);
    EXPECT_EQ(wrong.workflows->passwordDialog()->error(), "Wrong password. Try again.");
}

TEST(UnlockWorkflow, CancelOpensNothingAndAPlainBackupNeedsNoDialog)
{
    EncryptedBackup backup;
    WorkflowRig rig;
    ASSERT_TRUE(rig.workflows->explore(backup.summary));
    rig.workflows->passwordDialog()->cancelButton()->click();
    rig.pump();
    EXPECT_TRUE(rig.view.reports.isEmpty());
    EXPECT_FALSE(rig.workflows->engaged());

    // The files on disk are still encrypted. Clearing the flag alone skips the dialog, so
    // explore() decides by the summary and not by looking at the folder.
    BackupSummary plain = backup.summary;
    plain.encrypted = false;
    ASSERT_TRUE(rig.workflows->explore(plain));
    EXPECT_EQ(rig.view.reports, QStringList{plain.path});
}

TEST(UnlockWorkflow, AnUnreadableBackupSaysSoWithTheFailureClass)
{
    test::TempDir empty;
    BackupSummary broken;
    // Nothing is written into this folder, so there is no manifest to read, whatever the password.
    broken.path = empty.mkdir(QStringLiteral("broken"));
    broken.encrypted = true;
    WorkflowRig rig;
    ASSERT_TRUE(rig.workflows->explore(broken));
    PasswordDialog *dialog = rig.workflows->passwordDialog();
    // The text only has to be non-empty, since an empty field submits nothing.
    dialog->field()->setText(QStringLiteral("x"));
    dialog->submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.events.isEmpty(); }, 10000));
    rig.pump();
    EXPECT_EQ(dialog->error(),
              "This encrypted backup couldn't be opened: its format isn't recognized.");
    EXPECT_FALSE(rig.events[0].value("erreur").toString().isEmpty());
    // The exact class is left open; what matters is that an unreadable backup is not counted as a
    // wrong password.
    EXPECT_NE(rig.events[0].value("erreur"), "mot_de_passe");
}

}  // namespace
}  // namespace lumaret
