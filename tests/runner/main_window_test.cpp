#include "audio_channel.h"
#include "channel_call.h"
#include "main_window.h"

#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "locale_controller.h"
#include "widgets/overlays/snack_bar_host.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

namespace lumaret {
namespace {

TEST(MainWindow, SetsUpWindowPluginsAndBothChannels)
{
    MainWindow window({}, [] { return nullptr; });
    EXPECT_EQ(window.minimumSize(), QSize(900, 600));
    EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("appRoot"));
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
    EXPECT_EQ(updater->errorCode, QStringLiteral("unavailable"));
}

// The titles of the menu bar's menus and of the items of the menu at `index`.
QStringList menuTitles(const QMainWindow &window, int index)
{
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
    LocaleController &locale = LocaleController::instance();
    const QString before = locale.value();
    locale.set(QStringLiteral("en"));
    EXPECT_EQ(menuTitles(window, 1),
              (QStringList{"Lumaret", "Edit", "Window", "Help", "Undo", "Redo", "Cut", "Copy",
                           "Paste", "Select All"}));
    locale.set(QStringLiteral("fr"));
    EXPECT_EQ(menuTitles(window, 0), (QStringList{"Lumaret", "Édition", "Fenêtre", "Aide",
                                                  "Rechercher les mises à jour…",
                                                  "Quitter Lumaret"}));
    EXPECT_EQ(window.menuBar()->actions().at(0)->menu()->actions().at(0)->objectName(),
              "checkForUpdates:");

    // A notice goes to the window's snack bar; the window has no status line.
    window.showNotice(l10n::tr().updatesNoSource());
    SnackBarHost *bars = window.centralWidget()->findChild<SnackBarHost *>();
    ASSERT_NE(bars, nullptr);
    ASSERT_NE(bars->current(), nullptr);
    EXPECT_EQ(window.findChildren<QStatusBar *>().size(), 0);
    locale.set(before);
}

}  // namespace
}  // namespace lumaret
