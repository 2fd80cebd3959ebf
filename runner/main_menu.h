#pragma once

class QMainWindow;

namespace lumaret {

// Fills `window`'s menu bar with the application, Edit, Window and Help menus. Each action carries
// a selector-like object name ("checkForUpdates:"), which the menu dump shows. "Check for
// Updates…" goes to the application's AppDelegate, found when the item is chosen.
void buildMainMenu(QMainWindow *window);

}  // namespace lumaret
