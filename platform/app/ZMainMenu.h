// The main menu, built from a description in the program's resources ("MainMenu.plist"), and
// shown as the menu bar of every document window.
//
// The description is a property list: a dictionary whose "menus" array holds the menus of the
// menu bar in order. A menu or an item is a dictionary:
//   "title"      the key of its title in the "MainMenu" table of "Language.plist" (the key
//                itself when the table has none)
//   "items"      the items of a menu or of an item's submenu
//   "action"     the action it sends through the responder chain ("saveDocument:"); for an
//                item with a submenu, the update hook that is validated (and so may enable,
//                fill or mark the submenu) before the menu holding it shows
//   "key"        the key equivalent as the original writes it: one character, Command held
//                (an upper-case letter adds Shift), or a key name ("Left", "F5", "Delete")
//   "modifiers"  more keys to hold: an array of "shift", "option", "control"; "nocommand"
//                drops Command
//   "tag"        the integer tag
//   "separator"  true for a separator line
//   "role"       "recentDocuments" (the open-recent menu, filled by the document controller),
//                "windows" (the program's windows are listed at its end)
//   "name"       an identifier by which the program finds the menu or item (objectName)
// Command is Ctrl here, Option Alt, Control Meta.
//
// Every item is validated through the responder chain before its menu shows, and before its
// key equivalent fires, in every window of the program (floating panels too, once given the
// keys with installMainMenuKeyEquivalents); an item whose action no object answers is
// disabled.
#pragma once

#include "PlistValue.h"

#include <QKeySequence>
#include <QString>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QWidget;

// The main menu of a description; null (with the reason) when it is not one. The caller owns it.
QMenu* buildMainMenu(const PlistValue& description, QString* error = nullptr);
// The description read from the resource file of the main bundle, built; null when missing.
QMenu* loadMainMenuFromResources(const QString& fileName = QStringLiteral("MainMenu.plist"), QString* error = nullptr);

// The key sequence of an item's "key" and "modifiers".
QKeySequence keyEquivalentSequence(const QString& key, const PlistArray& modifiers);

// A menu bar on the window (a QMainWindow takes it as its own) showing the application's
// main menu; null when there is none.
QMenuBar* installMainMenuBar(QWidget* window);
// The key equivalents of the main menu work in the window (a floating panel).
void installMainMenuKeyEquivalents(QWidget* window);

// Depth first, in item order, the first item of the menu tree with the action; null when none.
QAction* findMainMenuItemWithAction(QMenu* menu, const QString& action);
// The item or menu of that "name", or null.
QAction* findMainMenuItemNamed(QMenu* menu, const QString& name);

// Validates the main menu's items that the key event would fire; called by the application
// before the key is dispatched. True when an item answers the key.
bool validateKeyEquivalentsForEvent(QMenu* mainMenu, const QKeyEvent* event, QWidget* start);
