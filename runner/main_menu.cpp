#include "main_menu.h"

#include "app_delegate.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace lumaret {

namespace {

QAction *addItem(QMenu *menu, const QString &title, const char *selector,
                 QKeySequence shortcut = {})
{
    QAction *action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(selector));
    action->setShortcut(shortcut);
    return action;
}

// Edit commands go to the focused text field, as its own context menu would. They carry no
// shortcut: the field handles its keys itself.
void addEditItem(QMenu *menu, const QString &title, const char *selector, const char *slot)
{
    QAction *action = addItem(menu, title, selector);
    QObject::connect(action, &QAction::triggered, action, [slot] {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->metaObject()->indexOfSlot(slot) >= 0)
            QMetaObject::invokeMethod(focus, QByteArray(slot).chopped(2).constData());
    });
}

void buildApplicationMenu(QMenuBar *bar)
{
    QMenu *menu = bar->addMenu(QStringLiteral("Lumaret"));
    QAction *check = addItem(menu, QStringLiteral("Check for Updates…"), "checkForUpdates:");
    QObject::connect(check, &QAction::triggered, check, [] {
        if (AppDelegate *delegate = AppDelegate::find())
            delegate->checkForUpdates();
    });
    menu->addSeparator();
    QAction *quit = addItem(menu, QStringLiteral("Quit Lumaret"), "terminate:",
                            QKeySequence(QKeySequence::Quit));
    QObject::connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
}

void buildEditMenu(QMenuBar *bar)
{
    QMenu *menu = bar->addMenu(QStringLiteral("Edit"));
    addEditItem(menu, QStringLiteral("Undo"), "undo:", "undo()");
    addEditItem(menu, QStringLiteral("Redo"), "redo:", "redo()");
    menu->addSeparator();
    addEditItem(menu, QStringLiteral("Cut"), "cut:", "cut()");
    addEditItem(menu, QStringLiteral("Copy"), "copy:", "copy()");
    addEditItem(menu, QStringLiteral("Paste"), "paste:", "paste()");
    addEditItem(menu, QStringLiteral("Select All"), "selectAll:", "selectAll()");
}

void buildWindowMenu(QMenuBar *bar, QMainWindow *window)
{
    QMenu *menu = bar->addMenu(QStringLiteral("Window"));
    QAction *minimize = addItem(menu, QStringLiteral("Minimize"), "performMiniaturize:");
    QObject::connect(minimize, &QAction::triggered, window, &QWidget::showMinimized);
    QAction *zoom = addItem(menu, QStringLiteral("Zoom"), "performZoom:");
    QObject::connect(zoom, &QAction::triggered, window, [window] {
        window->isMaximized() ? window->showNormal() : window->showMaximized();
    });
    QAction *fullScreen = addItem(menu, QStringLiteral("Enter Full Screen"), "toggleFullScreen:",
                                  QKeySequence(QKeySequence::FullScreen));
    QObject::connect(fullScreen, &QAction::triggered, window, [window] {
        window->isFullScreen() ? window->showNormal() : window->showFullScreen();
    });
}

void buildHelpMenu(QMenuBar *bar)
{
    QMenu *menu = bar->addMenu(QStringLiteral("Help"));
    // No help book ships with the application: the item is shown, greyed, without an action.
    menu->addAction(QStringLiteral("Lumaret Help"))->setEnabled(false);
}

}  // namespace

void buildMainMenu(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    buildApplicationMenu(bar);
    buildEditMenu(bar);
    buildWindowMenu(bar, window);
    buildHelpMenu(bar);
}

}  // namespace lumaret
