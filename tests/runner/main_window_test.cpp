/*
 * Drives a real MainWindow from outside: through its channels, its menu bar and the question it
 * asks before quitting. The windows are made with a factory that returns no updater, so the
 * updater channel can be reached but has nothing to act on. The language and the register of
 * running device work are process-wide singletons, so tests that change the language put the old
 * one back at their end, and each piece of work begun is ended by its token. Menus exist only
 * after a turn of the event loop, which is why tests that read them or use the Quit item wait for
 * menusBuilt first.
 */
#include "audio_channel.h"
#include "channel_call.h"
#include "main_window.h"
#include "services/device/running_device_work.h"
#include "widgets/assistant_panel/confirm_dialog.h"
#include "widgets/overlays/modal_host.h"

#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "locale_controller.h"
#include "widgets/overlays/snack_bar_host.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

namespace lumaret {
namespace {

TEST(MainWindow, SetsUpWindowPluginsAndBothChannels)
{
    MainWindow window({}, [] { return nullptr; });
    EXPECT_EQ(window.minimumSize(), QSize(900, 600));
    EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("appRoot"));
    // List equality also checks the order, so adding, removing or reordering a plugin means
    // changing this list.
    EXPECT_EQ(window.channels()->plugins(),
              QStringList({QStringLiteral("fileChooser"), QStringLiteral("printing"),
                           QStringLiteral("share"), QStringLiteral("preferences"),
                           QStringLiteral("urlOpener")}));

    ChannelRegistry &channels = *window.channels();
    const auto audioState =
        test::callChannel(channels, QStringLiteral("quorvin/audio"), QStringLiteral("state"));
    ASSERT_TRUE(audioState);
    EXPECT_EQ(audioState->value.toMap().value(QStringLiteral("playing")), QVariant(false));

    const auto updater =
        test::callChannel(channels, QStringLiteral("lumaret/updater"), QStringLiteral("getAuto"));
    ASSERT_TRUE(updater);
    // An "unavailable" error still proves that the channel is registered: a channel without a
    // handler would answer NotImplemented.
    EXPECT_EQ(updater->errorCode, QStringLiteral("unavailable"));
}

// The titles of the menu bar's menus and of the items of the menu at `index`.
QStringList menuTitles(const QMainWindow &window, int index)
{
    // The result is one flat list: the titles of all menus first, then the items of the chosen
    // menu. For index 1 in English that is four titles followed by the six items of Edit. The
    // index must name an existing entry that has a menu.
    QStringList titles;
    const QList<QAction *> menus = window.menuBar()->actions();
    for (QAction *menu : menus)
        titles << menu->text();
    for (QAction *item : menus.at(index)->menu()->actions()) {
        if (!item->isSeparator())
            titles << item->text();
    }
    return titles;
}

TEST(MainWindow, MenusAndUpdateNoticesSpeakTheLanguageShown)
{
    MainWindow window({}, [] { return nullptr; });
    // The menu bar is made after the window's first turn of the event loop, and the window grows
    // by its height: the content area keeps the size it was made with.
    QSignalSpy built(&window, &MainWindow::menusBuilt);
    // The spy is made before the event loop first runs, so the signal cannot be missed. The wait
    // returns false if no signal comes within 5 seconds.
    ASSERT_TRUE(built.wait(5000));
    EXPECT_EQ(window.size(), QSize(1100, 720 + window.menuBar()->sizeHint().height()));
    LocaleController &locale = LocaleController::instance();
    const QString before = locale.value();
    locale.set(QStringLiteral("en"));
    // No turn of the event loop separates the language change from this reading, so the texts must
    // already be replaced when set() returns.
    EXPECT_EQ(menuTitles(window, 1),
              (QStringList{"Lumaret", "Edit", "Window", "Help", "Undo", "Redo", "Cut", "Copy",
                           "Paste", "Select All"}));
    locale.set(QStringLiteral("fr"));
    EXPECT_EQ(menuTitles(window, 0), (QStringList{"Lumaret", "Édition", "Fenêtre", "Aide",
                                                  "Rechercher les mises à jour…",
                                                  "Quitter Lumaret"}));
    // The object name stays the same in French while the text changes, so actions can be looked up
    // by it in any language.
    EXPECT_EQ(window.menuBar()->actions().at(0)->menu()->actions().at(0)->objectName(),
              "checkForUpdates:");

    // A notice goes to the window's snack bar; the window has no status line.
    window.showNotice(l10n::tr().updatesNoSource());
    SnackBarHost *bars = window.centralWidget()->findChild<SnackBarHost *>();
    ASSERT_NE(bars, nullptr);
    ASSERT_NE(bars->current(), nullptr);
    // Searches the children rather than calling QMainWindow::statusBar(), which would create a
    // status bar when there is none.
    EXPECT_EQ(window.findChildren<QStatusBar *>().size(), 0);
    locale.set(before);
}

// The open quit question of window, or none.
ConfirmDialog *quitQuestion(const MainWindow &window)
{
    // Each step may find nothing: no modal host, no open route, or a route whose content is
    // another widget, for which the dynamic_cast gives null. All of these read as "no question".
    ModalHost *host = window.centralWidget()->findChild<ModalHost *>();
    ModalRoute *top = host ? host->top() : nullptr;
    return top ? dynamic_cast<ConfirmDialog *>(top->content()) : nullptr;
}

TEST(MainWindow, QuittingWhileDeviceWorkRunsAsksThenStopsItAndCloses)
{
    LocaleController &locale = LocaleController::instance();
    const QString before = locale.value();
    locale.set(QStringLiteral("en"));
    struct Case {
        DeviceWorkKind kind;
        QString question;
        QString keep;
    };
    const Case cases[] = {
        {DeviceWorkKind::Backup, "A backup is running. Stop it and quit?",
         "Keep the backup running"},
        {DeviceWorkKind::Restore, "A restore is running. Stop it and quit?",
         "Keep the restore running"},
        {DeviceWorkKind::Encryption, "Backup encryption is being changed. Stop it and quit?",
         "Keep the encryption change running"}};
    RunningDeviceWork &work = RunningDeviceWork::instance();
    // Each kind of work gets its own window, since the pass ends with the window closed.
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.question));
        MainWindow window({}, [] { return nullptr; });
        QSignalSpy menus(&window, &MainWindow::menusBuilt);
        window.show();
        ASSERT_TRUE(menus.wait(5000));
        const CancelFlag cancel;
        // The work counts as running from here until end() is called with this token. The test
        // keeps the flag to see whether the window raised it.
        const int token = work.begin(c.kind, cancel);
        // The Quit item (Ctrl+Q) closes every window: this one asks instead.
        QAction *quit = window.findChild<QAction *>(QStringLiteral("terminate:"));
        ASSERT_NE(quit, nullptr);
        quit->trigger();
        ConfirmDialog *asked = quitQuestion(window);
        ASSERT_NE(asked, nullptr);
        EXPECT_TRUE(window.isVisible());
        QStringList labels;
        for (const QLabel *label : asked->findChildren<QLabel *>())
            labels << label->text();
        // The dialog may hold other labels besides the question, so the text is searched among
        // them all; on failure they are printed joined by bars.
        EXPECT_TRUE(labels.contains(c.question)) << qPrintable(labels.join(u'|'));
        EXPECT_EQ(asked->cancelButton()->text(), c.keep);
        EXPECT_EQ(asked->confirmButton()->text(), QStringLiteral("Stop and quit"));

        asked->cancelButton()->click();
        // Keeping the work must dismiss the question at once, without a turn of the event loop,
        // and leave both the work's flag and the window alone.
        EXPECT_EQ(quitQuestion(window), nullptr);
        EXPECT_FALSE(cancel.isCancelled());
        EXPECT_TRUE(window.isVisible());

        // The close box asks the same; "Stop and quit" raises the work's stop flag and closes the
        // window once the work has ended.
        window.close();
        ASSERT_NE(quitQuestion(window), nullptr);
        // Having as many labels as the first question stands in for comparing the two dialogs text
        // by text.
        EXPECT_EQ(quitQuestion(window)->findChildren<QLabel *>().size(), labels.size());
        quitQuestion(window)->confirmButton()->click();
        EXPECT_TRUE(cancel.isCancelled());
        // Gives a close that was queued too early the chance to happen. Raising the flag is only a
        // request, and the window has to stay until the work reports its end.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.isVisible()) << "closed before the work ended";
        work.end(token);
        // The window learns of the end through the event loop, so it is expected to be hidden only
        // after this turn.
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.isVisible());
    }
    // Nothing runs: the window closes at once.
    MainWindow idle({}, [] { return nullptr; });
    idle.show();
    // Every token begun above has been ended, so no work is left and close() hides the window
    // without a question or a further turn.
    idle.close();
    EXPECT_FALSE(idle.isVisible());
    locale.set(before);
}

}  // namespace
}  // namespace lumaret
