// Plain operations on menus and menu items that the menus of the editor share, and the look-up of
// a main-menu item by its menu path: its title alone, or the titles on its way joined by " : "
// ("Edit : Copy", "TeX : Format : platex"). Main thread only.
//
// The "key" of an item is its key equivalent as the menu description writes it (one character,
// Command held, an upper-case letter adding Shift; "" or null for none).
#pragma once

#include <QString>

#include <cstdint>

class QAction;
class QMenu;
class QWidget;
class ZResponder;

// Removes the items from the index to the end.
void removeMenuItemsFromIndex(QMenu* menu, int index);
// The first item of the menu (not of its submenus) with both; null when none.
QAction* menuItemWithActionAndTag(QMenu* menu, const QString& action, long tag);
// Adds a copy of the item to the menu and gives it: title, action, key equivalent, tag, target,
// represented object, font and state; a submenu is copied deeply, after it was brought up to
// date as though it opened. The flag makes the copied submenus keep the enabled state of their
// items instead of validating them.
QAction* copyMenuItemInto(QAction* item, QMenu* menu, bool noAutoenable);
// An item sending the action through the responder chain, added at the end of the menu / made
// without a menu (the caller owns it).
QAction* addMenuItem(QMenu* menu, const QString& title, const QString& action, const QString& key = QString());
QAction* newMenuItem(const QString& title, const QString& action, const QString& key = QString());
// The item of the menu that holds the menu as its submenu; null for a menu without one.
QAction* parentMenuItem(QMenu* menu);

// A one-line title made from any text: runs of spaces and of tabs shortened to one, one leading
// space dropped, line breaks shown as ⏎, object replacement characters as ▱, tabs as ⇥ and other
// control characters as ◆; " " for an empty result.
QString menuTitleFromText(const QString& text);

enum : uint8_t { kMenuTitleBold = 1, kMenuTitleItalic = 2, kMenuTitleUnderline = 4 };
// Restyles the item's title: (current or set) without clear; nothing when that is the current.
void setMenuItemTitleFace(QAction* item, uint8_t set, uint8_t clear);

// Performs the item's action (its fixed target, else the responder chain from the start widget,
// else from the focused widget). An item without an action name is triggered when enabled.
// False for null or when nothing answered.
bool performMenuItem(QAction* item, QWidget* start = nullptr);
// Performs an action as a menu item of that tag (0: none) would, sent to the target when given.
bool performActionWithTag(const QString& action, long tag, ZResponder* target = nullptr, QWidget* start = nullptr);

// The main-menu item of a path; the out flag is false when it or an item on its way is
// disabled. Null when none.
QAction* menuItemForPath(const QString& path, bool* enabled = nullptr);
// Performs the item of the path, the chain starting at the window when given; false when no
// item has that path or when the item is disabled there now.
bool performMenuPath(const QString& path, QWidget* window = nullptr);
// The item with the title in the menu or, depth first, in its submenus.
QAction* menuItemWithTitleInMenu(const QString& title, QMenu* menu);
// The first item with the action, depth first; in the application's main menu.
QAction* menuItemWithAction(QMenu* menu, const QString& action);
QAction* mainMenuItemWithAction(const QString& action);
// The application's main menu; null when none.
QMenu* applicationMainMenu();

// The menu takes the place of the main menu's (sub)menu of that "name": its title, name,
// update hook and items, which become the first items of the menu. False (and the menu
// deleted) when the main menu has no such menu.
bool replaceMainMenuSubmenu(QMenu* mainMenu, const QString& name, QMenu* menu);
