// The editor's main menu at launch, after its description was loaded: the menus that fill
// themselves take the places of their menus in the description, the menus built from the text
// preferences are loaded, the menu keys of the MenuKey list are applied, and the window-tab
// items, which this desktop has no use for, are hidden. Also the contextual menu of the edit
// view, which copies the main-menu items that the ContextEditMenu list names.
#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QMenu;
class QObject;
class ZBEditView;

// Installs the self-filling menus of the table in ZMainMenuSetup.cpp into the main menu, each
// in the place of its menu of the description (found by "name"; `replaceMainMenuSubmenu`,
// ZMenuUtils.h), then loads the Template, Macro, Conversion and Script menus from their
// preferences and applies the MenuKey list from then on. Once, at launch.
void setupMainMenusAtLaunch();
// The installers of that table, in order (tests run them on a main menu of their own).
void installSelfFillingMenus(QMenu* mainMenu);

// Refills the contextual menu of an edit view: after the view's own items, a copy of every
// main-menu item that a path of the ContextEditMenu list names, when it is a whole menu, a
// submenu, or an item that its target would perform now.
void contextMenuFromMainMenu(QMenu* menu, ZBEditView* view);

// The application's actions of the menus: the Script menu without a document, and opening the
// editors of the menu preferences.
std::vector<std::pair<QString, std::function<void(QObject*)>>> mainMenuAppActions();
