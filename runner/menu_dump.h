#pragma once

#include <QString>
#include <QStringList>

class QMainWindow;
class QMenuBar;

namespace lumaret {

// The screenshot automation's view of the main menu: "[" title "]" per top-level item, then per
// entry of its submenu (separators skipped) two blanks, the title, " → " and the action's name
// when it has one, and " (grisé)" when it is disabled. An action's name is its object name.
QStringList menuDumpLines(const QMenuBar *bar);

// Writes the lines, joined by line feeds, atomically to `path`; a failure to write is ignored.
void writeMenuDump(const QMenuBar *bar, const QString &path);

// With ZQ_MENU_DUMP in the environment (even empty), writes the dump of `window`'s menu bar to
// that path one second from now and ends the application with status 0.
void scheduleMenuDump(QMainWindow *window);

}  // namespace lumaret
