// A main menu of the editor's shape for the menu tests: the four menus of the text preferences
// with their fixed items, an Edit menu, a Format menu with a submenu, and the Window menu's tab
// items; installed as the application's main menu.
#pragma once

#include "PlistCodec.h"
#include "PlistValue.h"
#include "ZApplication.h"
#include "ZMainMenu.h"

#include <QMenu>

#include <gtest/gtest.h>

// Builds a fresh main menu from a plist text, installs it for the whole application and returns
// it. Lookups by path, key or action in the tests then search this menu. Failures are reported
// with non-fatal checks, since the fatal ones of GoogleTest cannot be used in a function that
// returns a value; a caller may therefore be handed null.
inline QMenu* installTestMainMenu()
{
    // The tests depend on these titles, keys and their order. A lower-case key means Command and
    // an upper-case one adds Shift, so "a" and "A" are two different keys. "Format : odd" has the
    // path separator inside its title, to try whole titles against split paths. "Nobody" has an
    // action that no responder of these tests answers, and "Bigger" lies two levels down so that
    // longer paths can be tried.
    const QByteArray description = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>menus</key><array>
 <dict><key>title</key><string>Edit</string><key>name</key><string>EditMenu</string><key>items</key><array>
  <dict><key>title</key><string>Undo</string><key>action</key><string>undo:</string><key>key</key><string>z</string></dict>
  <dict><key>title</key><string>Cut</string><key>action</key><string>cut:</string><key>key</key><string>x</string></dict>
  <dict><key>title</key><string>Copy</string><key>action</key><string>copy:</string><key>key</key><string>c</string></dict>
  <dict><key>title</key><string>Select All</string><key>action</key><string>selectAll:</string><key>key</key><string>a</string></dict>
  <dict><key>title</key><string>Shout</string><key>action</key><string>shout:</string><key>key</key><string>A</string></dict>
  <dict><key>title</key><string>Nobody</string><key>action</key><string>nobodyAnswers:</string></dict>
 </array></dict>
 <dict><key>title</key><string>Format</string><key>items</key><array>
  <dict><key>title</key><string>Size</string><key>items</key><array>
   <dict><key>title</key><string>Bigger</string><key>action</key><string>bigger:</string></dict>
   <dict><key>title</key><string>Smaller</string><key>action</key><string>smaller:</string></dict>
  </array></dict>
  <dict><key>title</key><string>Format : odd</string><key>action</key><string>odd:</string></dict>
 </array></dict>
 <dict><key>title</key><string>Template</string><key>name</key><string>TemplateMenu</string><key>items</key><array>
  <dict><key>title</key><string>Edit Template Menu…</string><key>action</key><string>openTemplateMenuPrefWindow:</string></dict>
  <dict><key>separator</key><true/></dict>
 </array></dict>
 <dict><key>title</key><string>Macro</string><key>name</key><string>MacroMenu</string><key>items</key><array>
  <dict><key>title</key><string>Edit Macro Menu…</string><key>action</key><string>openMacroMenuPrefWindow:</string></dict>
  <dict><key>separator</key><true/></dict>
 </array></dict>
 <dict><key>title</key><string>Conversion</string><key>name</key><string>ConversionMenu</string><key>items</key><array>
  <dict><key>title</key><string>Edit Conversion Menu…</string><key>action</key><string>openConversionMenuPrefWindow:</string></dict>
  <dict><key>separator</key><true/></dict>
 </array></dict>
 <dict><key>title</key><string>Script</string><key>name</key><string>ScriptMenu</string><key>items</key><array>
  <dict><key>title</key><string>Edit Script Menu…</string><key>action</key><string>openScriptMenuPrefWindow:</string></dict>
  <dict><key>title</key><string>Abort Script</string><key>action</key><string>abortScript:</string></dict>
  <dict><key>separator</key><true/></dict>
 </array></dict>
 <dict><key>title</key><string>Window</string><key>items</key><array>
  <dict><key>title</key><string>Minimize</string><key>action</key><string>performMiniaturize:</string></dict>
  <dict><key>title</key><string>Window Tabs</string><key>items</key><array>
   <dict><key>title</key><string>Merge All Windows</string><key>action</key><string>mergeAllWindows:</string></dict>
  </array></dict>
 </array></dict>
</array></dict></plist>)";
    // The text is parsed first and built second, each with its own error text, so a slip in the
    // description can be told from a failure to build the menu.
    const PlistReadResult read = readPlist(description);
    EXPECT_TRUE(read.ok()) << read.error.toStdString();
    QString error;
    QMenu* menu = buildMainMenu(read.value, &error);
    EXPECT_NE(menu, nullptr) << error.toStdString();
    // Installing replaces the main menu of the shared application object. Tests that change items
    // or keys call this function again to start from an unchanged menu.
    ZApplication::shared()->setMainMenu(menu);
    return menu;
}

// Finds a menu directly under the main menu by its exact title and does not look into submenus:
// "Format" is found, but "Size" gives null. Callers use the result unchecked, so the title must be
// one from the description above.
inline QMenu* topMenu(QMenu* mainMenu, const QString& title)
{
    for (QAction* a : mainMenu->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

// Lists the titles from position from on, with "---" for a separator, so that a whole menu can be
// compared as one string list. A start at or past the end gives an empty list.
inline QStringList itemTitles(const QMenu* menu, int from = 0)
{
    QStringList titles;
    const QList<QAction*> items = menu->actions();
    for (qsizetype i = from; i < items.size(); ++i)
        titles << (items[i]->isSeparator() ? QStringLiteral("---") : items[i]->text());
    return titles;
}
