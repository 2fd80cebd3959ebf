#pragma once

class QMainWindow;

namespace lumaret {

// Fills `window`'s menu bar with the application, Edit, Window and Help menus. Each action carries
// a selector-like object name ("checkForUpdates:"), which the menu dump shows. "Check for
// Updates…" goes to the application's AppDelegate, found when the item is chosen.
// Titles come from the catalogue's current language.
void buildMainMenu(QMainWindow *window);

// Gives every menu and item of `window`'s menu bar its title in the catalogue's current language.
void retranslateMainMenu(QMainWindow *window);

}  // namespace lumaret
