// Menus that show the contents of folders: the script collection, the TeX documentation and
// the alias lists (memo files). The top level is filled when the menu opens, a folder's submenu
// only when the user moves into it; everything scanned goes again when the menu event ends
// (the menu hides, then a zero timer), so each opening reads the disk anew.
//
// Linux rules: an entry is hidden when its name begins with "."; symbolic links are the
// aliases; names sort by ICU collation with numeric ordering ("a2" before "a10"). A file the
// editor does not open as text is enabled only when Alt is held as its menu opens (unless the
// menu enables all types). Ctrl held when choosing asks how to open the file.
#pragma once

#include "ZBAlias.h"
#include "ZBFileRef.h"

#include <QMenu>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>

Q_DECLARE_METATYPE(ZBAliasPtr)

class QKeyEvent;
class QTimer;

class ZBFolderMenu : public QMenu {
public:
    // Limits of one menu event.
    static constexpr uint32_t kMaxFoldersPerEvent = 500;
    static constexpr uint32_t kMaxItemsPerEvent = 10000;
    static constexpr int kMaxEntriesPerFolder = 1000;
    static constexpr int kMaxMenuDepth = 100;

    // Item kinds of `itemKind_ForFile`.
    enum : int { kItemSkipped = 0, kItemFile = 1, kItemFolder = 2 };

    // initWithTitle: a folder menu made in code, no fixed items, open flags 4.
    explicit ZBFolderMenu(const QString& title = QString(), QWidget* parent = nullptr);
    ~ZBFolderMenu() override;

    // The items present now become the fixed ones; the menu starts answering its events.
    void setupFolderMenu();
    // Cancels a pending end of the menu event.
    void invalidate();
    // Removes every scanned item (from the fixed count on) and resets the event's counters.
    void deleteAllMenus();

    // The menu (this one or a submenu) is about to open.
    void menuNeedsUpdate(QMenu* menu);
    // The folder menu hid: the event ends once the current event is done.
    void menuDidEndTracking();
    void finishMenuEvent();

    // Fills the top level; nothing in the base.
    virtual void scanRootFolder();
    QAction* addRootItemFRef_title(const ZBFileRefPtr& file, const QString& title);
    QAction* addRootItemAlias_title(const ZBAliasPtr& alias, const QString& title);
    QMenu* attachChildMenu_ToItem(QAction* item);
    // The kind of a directory entry; a link is replaced by its target, a dangling one by null.
    static int itemKind_ForFile(ZBFileRefPtr* file);
    QAction* add_File_withTitle_toMenu(const ZBFileRefPtr& file, const QString& title, QMenu* menu);
    // Whether the event's item count grew.
    bool scanFolderFRef_forMenu(const ZBFileRefPtr& folder, QMenu* menu);
    void scanFolderFRef(const ZBFileRefPtr& folder) { scanFolderFRef_forMenu(folder, this); }
    virtual void formatMenuItem(QAction* item);

    // The action of every file item; errors are shown as alerts.
    void openFolderMenuItemFile(QAction* item);
    virtual bool openFileForMenuItem(QAction* item);
    virtual void openTargetFRef(const ZBFileRefPtr& file);
    virtual bool open1TargetFRef_withOpenFlags_opener(const ZBFileRefPtr& file, uint8_t flags, int opener);
    // For the folder menu itself: the first top-level item whose key and modifiers are the
    // event's; false for its submenus and when none.
    bool menuHasKeyEquivalent_forEvent_target_action(QMenu* menu, const QKeyEvent* event, QAction** found) const;

    // Item files.
    static void setFRef_forMenuItem(const ZBFileRefPtr& file, QAction* item);
    static ZBFileRefPtr fileRefForMenuItem_forOpen(QAction* item, bool forOpen);
    static void setAlias_forMenuItem(const ZBAliasPtr& alias, QAction* item);
    static ZBAliasPtr aliasForMenuItem(const QAction* item);

    uint32_t fixedItems() const { return mFixedItems; }
    void setFixedItems(uint32_t count) { mFixedItems = count; }
    uint32_t itemsThisEvent() const { return mItemsThisEvent; }
    uint32_t foldersThisEvent() const { return mFoldersThisEvent; }
    bool opensOnlyOnTracking() const { return mOpenOnlyOnTracking; }
    void setOpensOnlyOnTracking(bool flag) { mOpenOnlyOnTracking = flag; }
    bool enablesAllTypes() const { return mEnablesAllTypes; }
    void setEnablesAllTypes(bool flag) { mEnablesAllTypes = flag; }
    uint8_t defaultOpenFlags() const { return mDefaultOpenFlags; }
    void setDefaultOpenFlags(uint8_t flags) { mDefaultOpenFlags = flags; }
    bool endPending() const { return mEndTimer != nullptr; }

    // The modifiers held as a menu opens and as an item is chosen; tests set them (null
    // restores the keyboard's).
    static void setModifierSource(Qt::KeyboardModifiers (*source)());
    static Qt::KeyboardModifiers currentModifiers();

protected:
    // Whether the item is one of this menu's fixed items.
    bool isFixedItem(const QAction* item) const;
    // The file of the top level's chosen item as the base opens it (for subclasses).
    ZBFileRefPtr targetForMenuItem(QAction* item);

private:
    void connectMenu(QMenu* menu);
    QMenu* supermenuOf(const QMenu* menu) const;

    uint32_t mFixedItems = 0;
    uint32_t mItemsThisEvent = 0;
    uint32_t mFoldersThisEvent = 0;
    bool mOpenOnlyOnTracking = false;
    bool mEnablesAllTypes = false;
    bool mSetUp = false;
    uint8_t mDefaultOpenFlags = 4;
    QTimer* mEndTimer = nullptr;
    bool mOpeningItem = false;
    bool mEndAfterOpening = false;
};

// Folder entries in the order the menus show them: ICU collation of the user's locale with
// numeric ordering.
void sortFolderMenuNames(QStringList& names);

// The script collection: the user's "TextPrefs/ScriptCollection" folder, then the
// application's, into the top level.
class ZBScriptCollectionMenu : public ZBFolderMenu {
public:
    explicit ZBScriptCollectionMenu(const QString& title = QString(), QWidget* parent = nullptr);
    void awakeFromNib();
    void scanRootFolder() override;
    // The user's folder (made when missing) shown in the file manager.
    static void openScriptCollectionFolder();
};

// The TeX documentation: the documentation folders kpsewhich names, then the documentation
// files opened recently ("RecentTeXDocFiles" of the cache preferences).
class ZBTeXDocFileMenu : public ZBFolderMenu {
public:
    explicit ZBTeXDocFileMenu(const QString& title = QString(), QWidget* parent = nullptr);
    void awakeFromNib();
    void scanRootFolder() override;
    void formatMenuItem(QAction* item) override;
    void openTargetFRef(const ZBFileRefPtr& file) override;
    bool open1TargetFRef_withOpenFlags_opener(const ZBFileRefPtr& file, uint8_t flags, int opener) override;

    // The root folders, made at the first scan of the program's run.
    const QStringList& rootFolders();
    QStringList read_Pref();
    void write_Pref(const QStringList& paths);

    // The documentation folders of the TeX installation of the bin folder (kpsewhich's
    // "TeX system documentation"), kpathsea's "!!" and "//" markers taken off, links resolved,
    // missing ones and those beginning with "." dropped.
    static QStringList texDocFoldersForBinPath(const QString& binFolder);
    // A root folder's title: its last two path components joined by "/".
    static QString titleForRootFolder(const QString& path);

private:
    bool mRootsMade = false;
    QStringList mRootFolders;
    QStringList* mOpenedPaths = nullptr;  // during one open command
};
