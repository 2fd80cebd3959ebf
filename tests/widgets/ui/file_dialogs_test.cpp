/*
 * Tests how file dialogs choose their starting folder, type filter and button text. The first two
 * tests call the helper functions directly; the last opens the real Qt dialogs on a window and
 * inspects them as child widgets. The remembered folder is state shared across tests, so the tests
 * that touch it set it first and clear it with an empty string at the end.
 */
#include "support/temp_home.h"
#include "widgets/ui/desktop_services.h"

#include <QFileDialog>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

TEST(SaveDialogFilter, OffersTheTypeOfTheSuggestedName)
{
    struct Case {
        const char *name;
        SaveRequest request;
        QString filter;
    };
    // A filter given in the request wins over the file name. Otherwise the text after the last dot
    // decides, so "file.tar.gz" gives "GZ (*.gz)", and a name with no dot gives an empty filter.
    const Case cases[] = {
        {"own filter kept", {{}, "shot.png", {}, "PNG image (*.png)"}, "PNG image (*.png)"},
        {"from the extension", {{}, "Calls_Anna.csv", {}, {}}, "CSV (*.csv)"},
        {"last extension", {{}, "2024-03-05_140509_sent_file.tar.gz", {}, {}}, "GZ (*.gz)"},
        {"no extension", {{}, "notes", {}, {}}, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(saveDialogFilter(c.request), c.filter) << c.name;
}

TEST(DialogStartFolder, GivenThenLastUsedThenDocuments)
{
    test::TempDir tmp;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The expected fallback is worked out at run time, because a test machine may have no
    // Documents folder; the home folder then stands in.
    const QString fallback = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    // Clears what an earlier test may have remembered, so the next line really exercises the
    // fallback.
    rememberDialogChoice(QString());
    EXPECT_EQ(dialogStartFolder(QString()), fallback);
    EXPECT_EQ(dialogStartFolder(tmp.path()), tmp.path());
    rememberDialogChoice(tmp.mkdir("exports"));
    EXPECT_EQ(dialogStartFolder(QString()), tmp.path("exports"));
    // This folder was not created, so the remembered choice must be passed over in favour of the
    // fallback.
    rememberDialogChoice(tmp.path("gone"));
    EXPECT_EQ(dialogStartFolder(QString()), fallback);
    rememberDialogChoice(QString());
}

TEST(FileDialogs, TheRealDialogsOpenWhereTheUserWorksWithTheRightTypeAndConfirmText)
{
    test::TempDir tmp;
    rememberDialogChoice(tmp.mkdir("last"));
    QWidget window;
    window.show();
    FileDialogs *dialogs = DesktopServices::real().dialogs;

    bool answered = false;
    // The request has no start folder and no filter, so the dialog must take the remembered folder
    // and derive CSV from the name. The callback sets answered when it receives an empty path,
    // which is how a cancelled dialog reports back.
    dialogs->chooseSaveFile(&window, {QString(), "Calls_Anna.csv", "Save", QString()},
                            [&](const QString &path) { answered = path.isEmpty(); });
    auto *save = window.findChild<QFileDialog *>();
    ASSERT_NE(save, nullptr);
    // Comparing QFileInfo objects rather than strings lets two spellings of one folder, such as a
    // path through a symbolic link, count as equal.
    EXPECT_EQ(QFileInfo(save->directory().absolutePath()), QFileInfo(tmp.path("last")));
    EXPECT_EQ(save->selectedNameFilter(), "CSV (*.csv)");
    EXPECT_EQ(save->defaultSuffix(), "csv");
    EXPECT_EQ(save->labelText(QFileDialog::Accept), "Save");
    save->reject();
    EXPECT_TRUE(answered);
    // Runs pending events and then deferred deletions, so that a closed save dialog waiting to be
    // deleted is gone before findChild looks for the folder dialog below.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    dialogs->chooseFolder(&window, "Export here", QString(), [](const QString &) {});
    auto *folder = window.findChild<QFileDialog *>();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->labelText(QFileDialog::Accept), "Export here");
    EXPECT_EQ(QFileInfo(folder->directory().absolutePath()), QFileInfo(tmp.path("last")));
    folder->reject();
    rememberDialogChoice(QString());
}

}  // namespace
}  // namespace lumaret
