// The panel that edits a list of files kept as an alias item list (the other helper
// applications, later the memo and script-button files): a table of the files' icons and
// paths, rows reordered by dragging and deleted with undo, files dropped from outside added
// where they land. OK writes the rows back through the list's reader and writer; Cancel leaves
// the list as it was. Controls by tag: 1 OK, 2 Cancel; table columns "Image" and "Text".
#pragma once

#include "PlistValue.h"
#include "ZBCtrlOwner.h"
#include "ZBTableView.h"

#include <QImage>

#include <functional>
#include <memory>

class QDialog;

class ZBPathListItem : public ZBTableViewItem {
public:
    explicit ZBPathListItem(const PlistDict& aliasItem);
    static std::shared_ptr<ZBPathListItem> initWithAliasItem(const PlistDict& aliasItem);
    const PlistDict& itemInfo() const { return mItemInfo; }
    void changeItemInfo(const PlistDict& info);
    // The stored path of the item's alias, empty for none.
    QString storedPath() const;
    // "Image": the icon of the stored path; "Text": the stored path.
    QVariant objectValueForColumnIdentifier(const QString& identifier) override;
    PlistValue valueForCopy() override;

private:
    PlistDict mItemInfo;
    QImage mImage;
    bool mImageInited = false;
};

// Where a panel's list comes from and goes to.
struct ZPathListIO {
    std::function<PlistArray()> aliasItemList;
    std::function<void(const PlistArray&)> setAliasItemList;
};

class ZBPathListPanel : public ZBTableViewController, public ZBCtrlOwner {
    Q_OBJECT
public:
    // The form of that name ("PathListPanel" for an empty name); the owner's slot is cleared
    // when the panel goes.
    ZBPathListPanel(const QString& nibName, ZPathListIO listIO, ZBPathListPanel** ownerPtr);
    ~ZBPathListPanel() override;

    QDialog* window() const { return mWindow.get(); }
    // The window's title from "PathListPanel_Titles" of the localised table under the key;
    // its frame is kept under the key between launches.
    void setTitlesWithKey(const QString& key);
    void readListItems();
    void writeListItems();
    // The row of an entry (subclasses show more columns).
    virtual std::shared_ptr<ZBPathListItem> newListItem(const PlistDict& aliasItem) const;
    // Whether a dropped path may become a row: any non-empty path here.
    virtual bool isAcceptablePath(const QString& path) const;

    QString typeForCopy() const override;
    QStringList typesForPaste() const override;
    bool allowsEdit() const override { return true; }
    Qt::DropAction tableView_validateDrop_proposedRow(const ZDraggingInfo& info, int* row) const override;
    bool tableView_acceptDrop_row(const ZDraggingInfo& info, int row) override;
    void myAction(long tag);

private:
    void endPanel();
    void saveFrame();

    std::unique_ptr<QDialog> mWindow;
    ZPathListIO mListIO;
    ZBPathListPanel** mOwnerPtr;
    QString mFrameKey;
    bool mEnding = false;
};
