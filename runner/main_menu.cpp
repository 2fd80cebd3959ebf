/*
 * Builds the four menus and gives them their titles again when the language changes. Each
 * translated action stores a key in a property, and menuText maps that key to a catalogue call;
 * building and retranslating share this one table, so a new item needs an entry there. Window
 * items act on the window given, edit items on whichever widget has the focus, and the update and
 * quit items on application-wide objects.
 */
#include "main_menu.h"

#include "app_delegate.h"
#include "l10n/app_localizations.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace lumaret {

namespace {

const QString kAppName = QStringLiteral("Lumaret");
// The property naming an action's title in menuText: its selector, or the menu's name.
constexpr char kTextKey[] = "menuTextKey";

// The menus and items in the catalogue's current language, by object name.
QString menuText(const QString &name)
{
    const AppLocalizations &t = l10n::tr();
    // Built once, yet right for every language: it holds functions, not texts, and each lookup
    // passes them the current catalogue.
    static const QHash<QString, QString (*)(const AppLocalizations &)> texts = {
        {QStringLiteral("checkForUpdates:"), [](const AppLocalizations &t) { return t.menuCheckForUpdates(); }},
        {QStringLiteral("terminate:"), [](const AppLocalizations &t) { return t.menuQuit(kAppName); }},
        {QStringLiteral("editMenu"), [](const AppLocalizations &t) { return t.menuEdit(); }},
        {QStringLiteral("undo:"), [](const AppLocalizations &t) { return t.menuUndo(); }},
        {QStringLiteral("redo:"), [](const AppLocalizations &t) { return t.menuRedo(); }},
        {QStringLiteral("cut:"), [](const AppLocalizations &t) { return t.menuCut(); }},
        {QStringLiteral("copy:"), [](const AppLocalizations &t) { return t.menuCopy(); }},
        {QStringLiteral("paste:"), [](const AppLocalizations &t) { return t.menuPaste(); }},
        {QStringLiteral("selectAll:"), [](const AppLocalizations &t) { return t.menuSelectAll(); }},
        {QStringLiteral("windowMenu"), [](const AppLocalizations &t) { return t.menuWindow(); }},
        {QStringLiteral("performMiniaturize:"), [](const AppLocalizations &t) { return t.menuMinimize(); }},
        {QStringLiteral("performZoom:"), [](const AppLocalizations &t) { return t.menuZoom(); }},
        {QStringLiteral("toggleFullScreen:"), [](const AppLocalizations &t) { return t.menuEnterFullScreen(); }},
        {QStringLiteral("helpMenu"), [](const AppLocalizations &t) { return t.menuHelp(); }},
        {QStringLiteral("helpItem"), [](const AppLocalizations &t) { return t.menuHelpItem(kAppName); }},
    };
    // An unknown name yields a null function pointer, hence an empty title, which
    // retranslateMainMenu takes as "leave alone".
    const auto text = texts.value(name);
    return text ? text(t) : QString();
}

QMenu *addMenu(QMenuBar *bar, const char *name)
{
    QMenu *menu = bar->addMenu(menuText(QString::fromLatin1(name)));
    // The key goes on the menu's action because that is where the title shown in the bar lives,
    // and where retranslateMainMenu looks.
    menu->menuAction()->setProperty(kTextKey, QString::fromLatin1(name));
    return menu;
}

QAction *addItem(QMenu *menu, const char *selector, QKeySequence shortcut = {})
{
    QAction *action = menu->addAction(menuText(QString::fromLatin1(selector)));
    action->setProperty(kTextKey, QString::fromLatin1(selector));
    action->setObjectName(QString::fromLatin1(selector));
    action->setShortcut(shortcut);
    return action;
}

// Edit commands go to the focused text field, as its own context menu would. They carry no
// shortcut: the field handles its keys itself.
void addEditItem(QMenu *menu, const char *selector, const char *slot)
{
    QAction *action = addItem(menu, selector);
    QObject::connect(action, &QAction::triggered, action, [slot] {
        // Looked up when the item is chosen, since the focus moves between fields after the menu
        // is built.
        QWidget *focus = QApplication::focusWidget();
        // The two Qt calls want different forms: indexOfSlot takes the signature "undo()",
        // invokeMethod the bare name, so chopped(2) drops the parentheses. Without a focused
        // widget, or with one that lacks the slot, nothing happens.
        if (focus && focus->metaObject()->indexOfSlot(slot) >= 0)
            QMetaObject::invokeMethod(focus, QByteArray(slot).chopped(2).constData());
    });
}

void buildApplicationMenu(QMenuBar *bar)
{
    // Bypasses addMenu and so has no key: the application's name stays the same in every language.
    QMenu *menu = bar->addMenu(kAppName);
    QAction *check = addItem(menu, "checkForUpdates:");
    QObject::connect(check, &QAction::triggered, check, [] {
        if (AppDelegate *delegate = AppDelegate::find())
            delegate->checkForUpdates();
    });
    menu->addSeparator();
    QAction *quit = addItem(menu, "terminate:", QKeySequence(QKeySequence::Quit));
    // Closing the windows lets MainWindow's closeEvent refuse while its quit guard objects; once
    // the last one closes, the setting made in AppDelegate ends the application.
    QObject::connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
}

void buildEditMenu(QMenuBar *bar)
{
    QMenu *menu = addMenu(bar, "editMenu");
    addEditItem(menu, "undo:", "undo()");
    addEditItem(menu, "redo:", "redo()");
    menu->addSeparator();
    addEditItem(menu, "cut:", "cut()");
    addEditItem(menu, "copy:", "copy()");
    addEditItem(menu, "paste:", "paste()");
    addEditItem(menu, "selectAll:", "selectAll()");
}

void buildWindowMenu(QMenuBar *bar, QMainWindow *window)
{
    QMenu *menu = addMenu(bar, "windowMenu");
    QAction *minimize = addItem(menu, "performMiniaturize:");
    // With the window as context, the connection ends when the window is destroyed; the two below
    // capture it and depend on this.
    QObject::connect(minimize, &QAction::triggered, window, &QWidget::showMinimized);
    QAction *zoom = addItem(menu, "performZoom:");
    QObject::connect(zoom, &QAction::triggered, window, [window] {
        window->isMaximized() ? window->showNormal() : window->showMaximized();
    });
    QAction *fullScreen =
        addItem(menu, "toggleFullScreen:", QKeySequence(QKeySequence::FullScreen));
    QObject::connect(fullScreen, &QAction::triggered, window, [window] {
        window->isFullScreen() ? window->showNormal() : window->showFullScreen();
    });
}

void buildHelpMenu(QMenuBar *bar)
{
    QMenu *menu = addMenu(bar, "helpMenu");
    // No help book ships with the application: the item is shown, greyed, without an action.
    QAction *help = menu->addAction(menuText(QStringLiteral("helpItem")));
    // addItem is not used here, so the key must be set by hand for the title to follow the
    // language.
    help->setProperty(kTextKey, QStringLiteral("helpItem"));
    help->setEnabled(false);
}

}  // namespace

void buildMainMenu(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    // The order of these calls is the order of the menus in the bar.
    buildApplicationMenu(bar);
    buildEditMenu(bar);
    buildWindowMenu(bar, window);
    buildHelpMenu(bar);
}

void retranslateMainMenu(QMainWindow *window)
{
    // The search is recursive, so it finds the menus' own actions as well as the items inside
    // them.
    const QList<QAction *> actions = window->menuBar()->findChildren<QAction *>();
    for (QAction *action : actions) {
        const QString text = menuText(action->property(kTextKey).toString());
        // Separators and the application menu have no key, so their text comes back empty and they
        // are skipped.
        if (!text.isEmpty())
            action->setText(text);
    }
}

}  // namespace lumaret
