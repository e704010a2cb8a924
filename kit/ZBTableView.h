// The table kit: a table whose rows are item objects, with copy, delete, reordering by drag and
// undo in place. A panel derives its controller from ZBTableViewController and its rows from
// ZBTableViewItem, and says what may be copied, what may be dropped and whether the list may be
// edited. Every change of the rows goes through the undo stack of the table's window, and the
// window's modified mark shows whether anything can be undone.
#pragma once

#include "PlistValue.h"
#include "ZResponder.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QVariant>

#include <memory>
#include <vector>

class QMimeData;
class QUndoStack;
class ZBConsoleFont;
class ZBTableModel;

// The private drag type of a table: the index set of the dragged rows, meaningful only to the
// table that wrote it.
constexpr const char* kTableViewPrivateDragType = "ZBTableViewPrivateDragData";

// A sorted set of row indexes.
using ZIndexSet = std::vector<int>;

class ZBTableViewItem {
public:
    virtual ~ZBTableViewItem();
    // What the column of that identifier shows: a QString as text, a QImage or QIcon as picture.
    virtual QVariant objectValueForColumnIdentifier(const QString& identifier);
    // The property-list value standing for the row on a pasteboard; null leaves it out.
    virtual PlistValue valueForCopy();
};
using ZBTableViewItemPtr = std::shared_ptr<ZBTableViewItem>;
using ZBTableViewItems = std::vector<ZBTableViewItemPtr>;

class ZBTableViewTextItem : public ZBTableViewItem {
public:
    explicit ZBTableViewTextItem(const QString& text) : mText(text) {}
    static ZBTableViewItemPtr itemWithText(const QString& text);
    QVariant objectValueForColumnIdentifier(const QString& identifier) override;
    const QString& text() const { return mText; }

private:
    QString mText;
};

class ZBTableViewController;

// Columns are named by identifiers ("Image", "Text", ...); the property "columnIdentifiers" of a
// form sets them, "columnTitles" their header titles.
class ZBTableView : public QTableView, public ZResponder {
    Q_OBJECT
    Q_PROPERTY(QStringList columnIdentifiers READ columnIdentifiers WRITE setColumnIdentifiers)
    Q_PROPERTY(QStringList columnTitles READ columnTitles WRITE setColumnTitles)
public:
    explicit ZBTableView(QWidget* parent = nullptr);
    ~ZBTableView() override;

    QStringList columnIdentifiers() const { return mColumnIdentifiers; }
    void setColumnIdentifiers(const QStringList& identifiers);
    QStringList columnTitles() const { return mColumnTitles; }
    void setColumnTitles(const QStringList& titles);
    int columnWithIdentifier(const QString& identifier) const;  // -1 when none

    ZBTableViewController* dataSource() const { return mDataSource; }
    void setDataSource(ZBTableViewController* controller);

    ZBConsoleFont* consoleFont() const { return mConsoleFont.get(); }
    void resetTableViewFont();
    static void tableView_resetTableViewFont(ZBTableView* table, const QFont& font);
    int rowHeight() const;

    ZIndexSet selectedRowIndexes() const;
    void selectRowIndexes(const ZIndexSet& rows);

    bool validateItem(QAction* item) override;
    ZResponder* nextResponder() const override;
    void copy();
    void deleteRows();
    bool canCopy() const;
    bool canDelete() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int dropRowForPosition(const QPoint& position) const;
    bool takeDrag(QDropEvent* event);

    QStringList mColumnIdentifiers;
    QStringList mColumnTitles;
    ZBTableViewController* mDataSource = nullptr;
    std::unique_ptr<ZBConsoleFont> mConsoleFont;
    int mDropRow = -1;  // where a hovering drop would go, -1 when none
    QPointer<QWindow> mWatchedWindow;
};

// What a drop brings: where it comes from and what it carries.
struct ZDraggingInfo {
    QObject* source = nullptr;  // the table (or other widget of this program) it started in
    const QMimeData* pasteboard = nullptr;
};

class ZBTableViewController : public QObject, public ZResponder {
    Q_OBJECT
public:
    ZBTableViewController();
    ~ZBTableViewController() override;

    // The pasteboard type rows are copied and dragged out under; null when they cannot be.
    virtual QString typeForCopy() const;
    // Further types accepted as drops; the panel class handles their drops itself.
    virtual QStringList typesForPaste() const;
    virtual bool allowsEdit() const;

    // Once, after the panel's window is built.
    void setupTableView(ZBTableView* table);
    ZBTableView* tableView() const { return mTableView; }
    QWidget* window() const;
    QUndoStack* undoManager() const;

    int numberOfRowsInTableView() const { return int(mTableViewItems.size()); }
    QVariant tableView_objectValueForTableColumn_row(const QString& identifier, int row) const;
    const ZBTableViewItems& tableViewItems() const { return mTableViewItems; }

    // Undoable edits of the rows; one user action is one undo step.
    void insertTableViewItems_atIndexes(const ZBTableViewItems& items, const ZIndexSet& indexes);
    void insertTableViewItems_atRow(const ZBTableViewItems& items, int row);
    void removeTableViewItemsAtIndexes(const ZIndexSet& indexes);
    // Changes the rows without undo (filling the table).
    void appendTableViewItem(const ZBTableViewItemPtr& item);
    void removeAllTableViewItems();

    void refreshItems();
    void adjustImageWidth();
    // The modified mark of the window follows whether anything can be undone.
    virtual void checkModification();

    void copyTableViewItemsAtIndexes_toPboard(const ZIndexSet& indexes, QMimeData* pasteboard) const;
    void copySelectedTableViewItems();
    void deleteSelectedTableViewItems();

    // Drag and drop: the data a drag of the rows writes, the operation a drop above the row gets
    // (Qt::IgnoreAction when refused) and the drop itself.
    QMimeData* tableView_writeRowsWithIndexes(const ZIndexSet& rows);
    // Cells shown as check boxes (a column whose value is a boolean): whether the cell is
    // enabled, whether it may be changed, and the change itself.
    virtual bool tableView_isCellEnabled(const QString& identifier, int row) const;
    virtual bool tableView_shouldEditTableColumn_row(const QString& identifier, int row) const;
    virtual void tableView_setObjectValue_forTableColumn_row(const QVariant& value, const QString& identifier, int row);
    // Shows a change of the rows' values made outside the table.
    void refreshRow(int row);
    virtual Qt::DropAction tableView_validateDrop_proposedRow(const ZDraggingInfo& info, int* row) const;
    virtual bool tableView_acceptDrop_row(const ZDraggingInfo& info, int row);

    bool validateItem(QAction* item) override;
    void changeFont(const QFont& chosen);
    void changeViewScaling(QAction* item);
    void toggleThinScrollers();
    void windowDidChangeBackingProperties();

private:
    friend class ZBTableEdit;
    void doInsert(const ZBTableViewItems& items, const ZIndexSet& indexes);
    ZBTableViewItems doRemove(const ZIndexSet& indexes);
    void pushEdit(bool insert, const ZBTableViewItems& items, const ZIndexSet& indexes);

    QPointer<ZBTableView> mTableView;
    ZBTableViewItems mTableViewItems;
    ZBTableModel* mModel = nullptr;
    std::shared_ptr<int> mAlive;  // edits on the undo stack hold it weakly
};

// The undo stack of a window: the one a document gave it, else one made for it on first use.
QUndoStack* undoStackOfWindow(QWidget* window);
void setUndoStackOfWindow(QWidget* window, QUndoStack* stack);
// A property list as the data of a pasteboard type; the file-names type "text/uri-list" takes an
// array of paths as file URLs.
void setPropertyList_forType(QMimeData* pasteboard, const PlistValue& plist, const QString& type);
PlistValue propertyListForType(const QMimeData* pasteboard, const QString& type);
