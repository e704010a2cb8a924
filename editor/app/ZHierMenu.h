// Menus built from the hierarchical lists of the text preferences: the Template, Macro,
// Conversion and Script menus. Each list entry is a dictionary with a title ("title_j" in a
// Japanese interface, "title_e" otherwise, "title" when the language's own is missing, else
// "untitled"), and either a "list" of entries (a submenu) or a "text", the item's content, with
// an optional "menukey" (the stored menu-key form). A leaf titled "-" is a separator.
//
// The items send the menu's hierarchy action through the responder chain: the edit view inserts
// a template, expands a macro or applies a conversion; the document (or, without one, the
// application) runs a script of the editor's own language, compiled once and kept on the item.
#pragma once

#include "PlistValue.h"
#include "ZTextPrefs.h"

#include <QMenu>
#include <QString>

#include <cstdint>
#include <optional>

class QAction;
class ZBDocument;

class ZBHierMenu : public QMenu {
public:
    explicit ZBHierMenu(QWidget* parent = nullptr);
    ~ZBHierMenu() override;

    // The action of the built items; the items the menu holds now stay when it is cleared.
    void setHierAction(const QString& action);
    const QString& hierAction() const { return mHierAction; }
    int64_t fixedItemCount() const { return mFixedItems; }

    // A separator for a null title or "-"; else an item sending the hierarchy action, with the
    // key when it parses and the content under "@HierMenuItemContent". The caller adds it.
    QAction* hierMenuItemWithTitle_menuKey_content(const QString& title, const QString& key, const QString& content);
    // Adds the entries to the menu (submenus for nested lists); false for a null list or menu,
    // or when a nested list fails.
    bool addHierList_toMenu(const PlistArray* list, QMenu* menu);
    bool appendPList(const PlistArray* list) { return addHierList_toMenu(list, this); }
    // Removes every built item (from the fixed item count on).
    void clearMenu();

    // The item's content when it is a text; null otherwise.
    static QString contentForMenuItem(const QAction* item);
    // The entry the item was built from; none for items that are no leaves of a list.
    static std::optional<PlistDict> dictionaryForMenuItem(const QAction* item);

    // The entry's title as the interface language shows it.
    static QString titleOfEntry(const PlistDict& entry);

private:
    QString mHierAction;
    int64_t mFixedItems = 0;
};

// The four menus; each takes its place in the main menu ("TemplateMenu", "MacroMenu",
// "ConversionMenu", "ScriptMenu" of the menu description) and registers for its preference.
class ZBTemplateMenu : public ZBHierMenu {
public:
    void awakeFromNib();
    static ZBTemplateMenu* shared();
};
class ZBMacroMenu : public ZBHierMenu {
public:
    void awakeFromNib();
    static ZBMacroMenu* shared();
};
class ZBConversionMenu : public ZBHierMenu {
public:
    void awakeFromNib();
    static ZBConversionMenu* shared();
};
class ZBScriptMenu : public ZBHierMenu {
public:
    void awakeFromNib();
    static ZBScriptMenu* shared();
};

// The preference of one of the menus: loading it rebuilds the menu, the user's entries first,
// then the application's. The outline editor edits the user's list alone.
class ZHierMenuPref : public ZPListPref {
public:
    ZHierMenuPref(const QString& key, ZBHierMenu* (*menu)());
    void load() override;
    PlistValue value() override;
    virtual void clearMenu();

protected:
    ZBHierMenu* menu() const { return mMenu ? mMenu() : nullptr; }

private:
    ZBHierMenu* (*mMenu)();
};

// Clearing the Script menu stops the running script first.
class ZScriptMenuPref : public ZHierMenuPref {
public:
    using ZHierMenuPref::ZHierMenuPref;
    void clearMenu() override;
};

ZHierMenuPref& templateMenuPref();
ZHierMenuPref& macroMenuPref();
ZHierMenuPref& conversionMenuPref();
ZHierMenuPref& scriptMenuPref();
// The menu preference of a key of the four, null for any other.
ZHierMenuPref* hierMenuPrefForKey(const QString& key);

// Runs the Script menu item's script with the document as its target (none: no document);
// the script is compiled on the first run and kept; compiler messages go to the application
// console between the item's title and its text. False when there is nothing to run or the
// runner is full.
bool runScriptMenuItem(QAction* item, ZBDocument* document);
// The Script menu's action for a document window, and for the application without one: nothing
// while the window shows a sheet; FilePath is the document's file (unset without one).
void applyScriptMenuForDocument(ZBDocument* document, QObject* sender);
void applyScriptMenuForApplication(QObject* sender);

// Puts the four menus into the main menu, gives the edit view the template, macro and
// conversion actions, and loads the four preferences.
void installHierMenus(QMenu* mainMenu);
