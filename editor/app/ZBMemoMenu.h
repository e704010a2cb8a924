// Alias-list menus and the memo files: files the user keeps at hand, listed in the Memo menu,
// added from any document, edited in the memo-files panel; those marked to open at start-up
// open when the editor launches. The list is the alias item list "MemoFiles" of the main
// preference file's "Each" group; an entry is {"@alias": alias, "opensAtStartUp": true}, the
// flag present only when on.
#pragma once

#include "PlistValue.h"
#include "ZBFolderMenu.h"
#include "ZBPathListPanel.h"

#include <vector>

// A folder menu whose top level comes from a stored list of aliases; a chosen entry whose file
// is gone offers to remove it.
class ZBAliasFolderMenu : public ZBFolderMenu {
public:
    explicit ZBAliasFolderMenu(const QString& title = QString(), QWidget* parent = nullptr);

    virtual PlistArray aliasItemList() const { return {}; }
    virtual void setAliasItemList(const PlistArray&) {}
    // Removes every entry whose alias has the alias's path; the list is stored when any went.
    void removeAlias(const ZBAliasPtr& alias);
    void appendAliasItemList(const PlistArray& list);
    void scanRootFolder() override;
    bool openFileForMenuItem(QAction* item) override;
};

class ZBMemoMenu : public ZBAliasFolderMenu {
public:
    explicit ZBMemoMenu(const QString& title = QString(), QWidget* parent = nullptr);
    void awakeFromNib();

    // The program-wide memo list: read once, kept, written at every change.
    static PlistArray sharedAliasItemList();
    static void setSharedAliasItemList(const PlistArray& list);
    static void forgetCachedList();
    PlistArray aliasItemList() const override { return sharedAliasItemList(); }
    void setAliasItemList(const PlistArray& list) override { setSharedAliasItemList(list); }

    // The entries marked to open at start-up that resolve (mounting allowed), in list order;
    // an entry whose file is gone loses its mark, one whose volume is unavailable keeps it.
    static PlistArray memoAliasesWithAutoOpen();
    // Appends the file unless an entry already resolves to it.
    static void addMemoFRef(const ZBFileRefPtr& file);
};

bool isMemoOpenedAtStartUp(const PlistDict& entry);
PlistDict memoItemWithOpensAtStartUp(const PlistDict& entry, bool flag);

class ZBMemoFileItem : public ZBPathListItem {
public:
    using ZBPathListItem::ZBPathListItem;
    // "Open": the start-up flag as a boolean; the other columns as the base row.
    QVariant objectValueForColumnIdentifier(const QString& identifier) override;
};

// The one memo-files panel: the base panel's rows with an "Open" check box.
class ZBMemoFilesPanel : public ZBPathListPanel {
    Q_OBJECT
public:
    static ZBMemoFilesPanel* openMemoFilesPanel();
    static ZBMemoFilesPanel* sharedPanel();

    std::shared_ptr<ZBPathListItem> newListItem(const PlistDict& aliasItem) const override;
    bool tableView_isCellEnabled(const QString& identifier, int row) const override;
    bool tableView_shouldEditTableColumn_row(const QString& identifier, int row) const override;
    void tableView_setObjectValue_forTableColumn_row(const QVariant& value, const QString& identifier,
                                                     int row) override;

private:
    ZBMemoFilesPanel();
};
