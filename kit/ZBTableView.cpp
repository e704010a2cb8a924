/*
 * Shows a controller's list of items in a Qt table and lets rows be copied, deleted and moved by
 * dragging, with undo. The controller holds the items; the model asks it for a cell's value on
 * demand, and the view sends keys, menu actions and drops back to it. Undoable edits go through
 * pushEdit(), whose command on the window's undo stack calls doInsert() or doRemove(), and these
 * refresh the view. setupTableView() has to come first, since it empties the list and ties the
 * three together. The functions at the end put property lists and file names on a pasteboard and
 * read them back.
 */
#include "ZBTableView.h"

#include "PlistCodec.h"
#include "ZBConsole.h"
#include "ZBInputDlog.h"
#include "ZBTypesetter.h"
#include "ZFontTable.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace {

// The column with this identifier gets no font and takes its width from the row height.
const QString kImageColumn = QStringLiteral("Image");
const QString kTextColumn = QStringLiteral("Text");
const QString kFileNamesType = QStringLiteral("text/uri-list");
// Name of the dynamic property under which a window carries its undo stack.
constexpr const char* kUndoStackProperty = "zbUndoStack";

// Works on its own copy of the list. The sort has to come first, as std::unique only drops equal
// neighbours: {3, 1, 3} becomes {1, 3}.
ZIndexSet sortedUnique(ZIndexSet indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

QByteArray archiveIndexSet(const ZIndexSet& rows)
{
    PlistArray array;
    for (int r : rows)
        array.append(PlistValue(r));
    return writePlist(PlistValue(array), PlistFormat::Binary);
}

// One entry that is no integer or is out of range makes the whole list invalid. An empty array is
// valid and gives an empty set. The result is ascending, so callers may take back() as the largest
// row.
std::optional<ZIndexSet> unarchiveIndexSet(const QByteArray& bytes)
{
    const PlistReadResult read = readPlist(bytes);
    if (!read.ok() || !read.value.isArray())
        return std::nullopt;
    ZIndexSet rows;
    for (const PlistValue& v : *read.value.array()) {
        const auto n = v.integer();
        // The range is tested before the cast, so the narrowing to int cannot change the number.
        if (!n || *n < 0 || *n > INT32_MAX)
            return std::nullopt;
        rows.push_back(int(*n));
    }
    return sortedUnique(rows);
}

}  // namespace

// ---- items

ZBTableViewItem::~ZBTableViewItem() = default;

// An invalid value leaves the cell blank.
QVariant ZBTableViewItem::objectValueForColumnIdentifier(const QString&)
{
    return {};
}

// A null value means that the row adds nothing to a copy.
PlistValue ZBTableViewItem::valueForCopy()
{
    return {};
}

ZBTableViewItemPtr ZBTableViewTextItem::itemWithText(const QString& text)
{
    return std::make_shared<ZBTableViewTextItem>(text);
}

QVariant ZBTableViewTextItem::objectValueForColumnIdentifier(const QString& identifier)
{
    if (identifier == kTextColumn)
        return mText;
    return {};
}

// ---- the model between the controller and the Qt view

class ZBTableModel : public QAbstractTableModel {
public:
    // The controller is also the QObject parent, so the model is deleted with it and the plain
    // pointer stays good. The table can go earlier, hence the guarded pointer and the tests for
    // it.
    ZBTableModel(ZBTableViewController* controller, ZBTableView* table)
        : QAbstractTableModel(controller), mController(controller), mTable(table)
    {
    }

    int rowCount(const QModelIndex& parent) const override
    {
        // A valid parent is a cell, and cells of a table have no children.
        return parent.isValid() ? 0 : mController->numberOfRowsInTableView();
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() || !mTable ? 0 : int(mTable->columnIdentifiers().size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!mTable || !index.isValid())
            return {};
        const QString identifier = mTable->columnIdentifiers().value(index.column());
        if (role == Qt::CheckStateRole) {
            const QVariant value = mController->tableView_objectValueForTableColumn_row(identifier, index.row());
            // Only a Bool value gets a check box; an invalid answer here tells Qt to draw none.
            if (value.typeId() != QMetaType::Bool)
                return {};
            return value.toBool() ? Qt::Checked : Qt::Unchecked;
        }
        if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ToolTipRole)
            return {};
        const QVariant value = mController->tableView_objectValueForTableColumn_row(identifier, index.row());
        // A Bool is shown by its check box alone, without the words true or false beside it.
        if (value.typeId() == QMetaType::Bool)
            return {};
        // A value goes to one side only: pictures to the decoration, the rest to the text and tool
        // tip. Strings are kept out of the picture test by their type.
        const bool picture = value.canConvert<QIcon>() && value.typeId() != QMetaType::QString;
        if (role == Qt::DecorationRole)
            return picture ? value : QVariant();
        return picture ? QVariant() : value;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !mTable)
            return {};
        const QStringList titles = mTable->columnTitles();
        // There may be fewer titles than columns; the columns left over get an empty header.
        return section < titles.size() ? titles[section] : QString();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // An invalid index stands for the space outside the cells.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
        if (!mTable)
            return flags;
        const QString identifier = mTable->columnIdentifiers().value(index.column());
        // A disabled cell is not asked whether it can be edited, so it cannot become checkable.
        if (!mController->tableView_isCellEnabled(identifier, index.row()))
            flags &= ~Qt::ItemIsEnabled;
        else if (mController->tableView_shouldEditTableColumn_row(identifier, index.row()))
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!mTable || !index.isValid() || role != Qt::CheckStateRole)
            return false;
        const QString identifier = mTable->columnIdentifiers().value(index.column());
        // Asked again here, because setData() can be called without a look at flags().
        if (!mController->tableView_shouldEditTableColumn_row(identifier, index.row()))
            return false;
        // Qt passes the check state as a number: Checked becomes true, Unchecked and
        // PartiallyChecked become false.
        mController->tableView_setObjectValue_forTableColumn_row(QVariant(value.toInt() == Qt::Checked), identifier,
                                                                 index.row());
        emit dataChanged(index, index);
        return true;
    }
    // Announces new values for one row without a reset, so the selection and scroll position stay.
    // A row out of range is ignored.
    void refreshRow(int row)
    {
        if (row >= 0 && row < rowCount(QModelIndex()))
            emit dataChanged(index(row, 0), index(row, columnCount(QModelIndex()) - 1));
    }
    // The controller has changed its items by the time this is called; the view now reads all of
    // them afresh. A reset also drops the selection, which refreshItems() saves and restores
    // around it.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    ZBTableViewController* mController;
    QPointer<ZBTableView> mTable;
};

// One undoable change of the rows: its redo does it, its undo does the inverse.
class ZBTableEdit : public QUndoCommand {
public:
    // For an insertion the indexes are the rows the items have afterwards; for a removal, the rows
    // they have before. The two are the same positions, which is why one command can run either
    // way.
    ZBTableEdit(ZBTableViewController* controller, bool insert, ZBTableViewItems items, ZIndexSet indexes)
        : mAlive(controller->mAlive),
          mController(controller),
          mInsert(insert),
          mItems(std::move(items)),
          mIndexes(std::move(indexes))
    {
    }
    // QUndoStack::push() calls redo() once, so pushing the command is what carries out the edit.
    void redo() override { apply(mInsert); }
    void undo() override { apply(!mInsert); }
    // Compares the address only and does not use the controller, so it can be called while that is
    // being destroyed.
    bool belongsTo(const ZBTableViewController* controller) const { return mController == controller; }

private:
    void apply(bool insert)
    {
        if (mAlive.expired())
            return;  // the table is gone; the edit does nothing any more
        // A removal keeps the items it took out, so the next insertion puts the same objects back.
        if (insert)
            mController->doInsert(mItems, mIndexes);
        else
            mItems = mController->doRemove(mIndexes);
    }

    // Expires when the controller is destroyed. The stack belongs to the window and can outlive
    // the controller, so mController may be used only after this has been tested.
    std::weak_ptr<int> mAlive;
    ZBTableViewController* mController;
    bool mInsert;
    ZBTableViewItems mItems;
    ZIndexSet mIndexes;
};

// ---- ZBTableView

ZBTableView::ZBTableView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // No cell opens an editor. Check boxes still work, since the delegate toggles them through the
    // model's setData().
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // Menu actions and keys end in the same methods, so both pass the same tests in canCopy() and
    // canDelete().
    addResponderAction(QStringLiteral("copy:"), [this](QObject*) { copy(); });
    addResponderAction(QStringLiteral("delete:"), [this](QObject*) { deleteRows(); });
}

ZBTableView::~ZBTableView() = default;

// The model reads its column count from this list, so a change needs a reset. Without a data
// source there is nothing to reset yet; setupTableView() refreshes later.
void ZBTableView::setColumnIdentifiers(const QStringList& identifiers)
{
    mColumnIdentifiers = identifiers;
    if (mDataSource)
        mDataSource->refreshItems();
}

void ZBTableView::setColumnTitles(const QStringList& titles)
{
    mColumnTitles = titles;
    if (mDataSource)
        mDataSource->refreshItems();
}

// Gives -1 for an identifier the table does not have.
int ZBTableView::columnWithIdentifier(const QString& identifier) const
{
    return int(mColumnIdentifiers.indexOf(identifier));
}

void ZBTableView::setDataSource(ZBTableViewController* controller)
{
    mDataSource = controller;
}

int ZBTableView::rowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

// The font object is made on first use and then kept. A new name or scale is first saved in that
// object and then takes effect through this call.
void ZBTableView::resetTableViewFont()
{
    if (!mConsoleFont)
        mConsoleFont = std::make_unique<ZBConsoleFont>();
    tableView_resetTableViewFont(this, mConsoleFont->tableFontForWindow());
}

void ZBTableView::tableView_resetTableViewFont(ZBTableView* table, const QFont& font)
{
    // Text columns take the font; picture columns have none. The rows are as high as the
    // highest text cell.
    int height = 0;
    // A table with picture columns alone keeps its font and row height, because height stays 0.
    // With a text font 16 pixels high the rows become 20 high.
    for (const QString& identifier : table->mColumnIdentifiers) {
        if (identifier == kImageColumn)
            continue;
        table->setFont(font);
        height = std::max(height, QFontMetrics(font).height() + 4);
    }
    if (height > 0) {
        // The minimum is only ever lowered: with a minimum of 25, a height of 20 brings it down to
        // 20, while a height of 40 leaves it at 25. This makes room for rows lower than the header
        // would otherwise allow.
        table->verticalHeader()->setMinimumSectionSize(std::min(height, table->verticalHeader()->minimumSectionSize()));
        table->verticalHeader()->setDefaultSectionSize(height);
    }
    table->viewport()->update();
}

ZIndexSet ZBTableView::selectedRowIndexes() const
{
    ZIndexSet rows;
    if (!selectionModel())
        return rows;
    // Qt lists the rows in the order of the selection's ranges, not from top to bottom, so the
    // result is sorted before it is returned.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    return sortedUnique(rows);
}

// Replaces the present selection. Rows outside the model are skipped, and an empty set clears the
// selection.
void ZBTableView::selectRowIndexes(const ZIndexSet& rows)
{
    if (!selectionModel() || !model())
        return;
    QItemSelection selection;
    // At least 1, so that the last column below cannot become -1 in a table without columns.
    const int columns = std::max(1, model()->columnCount());
    for (int r : rows)
        if (r >= 0 && r < model()->rowCount())
            selection.select(model()->index(r, 0), model()->index(r, columns - 1));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// A null copy type means that the controller has nothing to copy; an empty selection is refused as
// well.
bool ZBTableView::canCopy() const
{
    return mDataSource && !mDataSource->typeForCopy().isNull() && !selectedRowIndexes().empty();
}

bool ZBTableView::canDelete() const
{
    return mDataSource && mDataSource->allowsEdit() && !selectedRowIndexes().empty();
}

bool ZBTableView::validateItem(QAction* item)
{
    const QString action = actionName(item);
    if (action == QLatin1String("copy:"))
        return canCopy();
    if (action == QLatin1String("delete:"))
        return canDelete();
    // Actions not known here stay enabled.
    return true;
}

// The controller registers the undo, redo, scaling and scroller actions that the table does not
// have itself.
ZResponder* ZBTableView::nextResponder() const
{
    return mDataSource;
}

void ZBTableView::copy()
{
    if (canCopy())
        mDataSource->copySelectedTableViewItems();
}

void ZBTableView::deleteRows()
{
    if (canDelete())
        mDataSource->deleteSelectedTableViewItems();
}

void ZBTableView::keyPressEvent(QKeyEvent* event)
{
    // Copy copies the rows' copy values, not the text of the current cell.
    if (event->matches(QKeySequence::Copy) && mDataSource && !mDataSource->typeForCopy().isNull()) {
        copy();
        return;
    }
    const QString chars = event->text();
    // The delete key is known by its key code or by the single character it sends, 127 or 8.
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace ||
                           (chars.size() == 1 && (chars[0] == QChar(127) || chars[0] == QChar(8)));
    // With a modifier the key goes on to the base class. In an editable table the plain key is
    // used up here even when no row is selected; deleteRows() then does nothing.
    if (mDataSource && mDataSource->allowsEdit() && deleteKey && chars.size() <= 1 &&
        event->modifiers() == Qt::NoModifier) {
        deleteRows();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ZBTableView::startDrag(Qt::DropActions)
{
    if (!mDataSource)
        return;
    const ZIndexSet rows = selectedRowIndexes();
    if (rows.empty())
        return;
    auto* drag = new QDrag(this);
    // The drag takes over the data. The call also sets the selection to exactly these rows.
    drag->setMimeData(mDataSource->tableView_writeRowsWithIndexes(rows));
    // The picture of the dragged rows, as they look in the table.
    QRect area;
    for (int r : rows)
        area |= visualRect(model()->index(r, 0)) | visualRect(model()->index(r, model()->columnCount() - 1));
    // Rows scrolled out of sight are cut off; if none of them can be seen, the drag goes without a
    // picture.
    area &= viewport()->rect();
    if (!area.isEmpty()) {
        QPixmap picture = viewport()->grab(area);
        drag->setPixmap(picture);
        // Keeps the picture where it was under the pointer: with the pointer at (50, 70) and the
        // area starting at (0, 60), the hot spot is (50, 10).
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - area.topLeft());
    }
    // Only copies are offered: a move offered to other programs would let a file manager move
    // the files a list names. A drop inside the table moves its rows all the same.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

int ZBTableView::dropRowForPosition(const QPoint& position) const
{
    // Below the last row rowAt() gives -1, and the drop then goes to the end of the table.
    const int row = rowAt(position.y());
    if (row < 0)
        return model() ? model()->rowCount() : 0;
    // The lowest quarter of a row is the gap below it; the rest is the row, and a drop on a
    // row goes above it.
    const QRect rect = visualRect(model()->index(row, 0));
    // For row 2 with its top at 40 and a height of 20 the limit is 55: y = 55 gives row 2 and y =
    // 56 gives row 3.
    return position.y() > rect.top() + rect.height() * 3 / 4 ? row + 1 : row;
}

// Shared by enter, move and drop. It asks the controller about the row under the pointer, answers
// the event and keeps mDropRow, the row of the drop line, up to date; -1 means no line. The
// controller may change the row it is given.
bool ZBTableView::takeDrag(QDropEvent* event)
{
    int row = dropRowForPosition(event->position().toPoint());
    const ZDraggingInfo info{event->source(), event->mimeData()};
    if (!mDataSource || mDataSource->tableView_validateDrop_proposedRow(info, &row) == Qt::IgnoreAction) {
        event->ignore();
        // Repaints only when the line has to go or move, not on each mouse move.
        if (mDropRow != -1) {
            mDropRow = -1;
            viewport()->update();
        }
        return false;
    }
    // The controller may answer with a move, but startDrag() offers only a copy, so the event has
    // to report a copy.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (mDropRow != row) {
        mDropRow = row;
        viewport()->update();
    }
    return true;
}

void ZBTableView::dragEnterEvent(QDragEnterEvent* event)
{
    takeDrag(event);
}

void ZBTableView::dragMoveEvent(QDragMoveEvent* event)
{
    takeDrag(event);
}

void ZBTableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    mDropRow = -1;
    viewport()->update();
    event->accept();
}

void ZBTableView::dropEvent(QDropEvent* event)
{
    // The position is checked once more, since the drop decides the final row. The row is saved
    // before mDropRow is cleared to remove the line.
    const bool taken = takeDrag(event);
    const int row = mDropRow;
    mDropRow = -1;
    viewport()->update();
    // A refused event has already been ignored in takeDrag().
    if (!taken)
        return;
    const ZDraggingInfo info{event->source(), event->mimeData()};
    if (mDataSource->tableView_acceptDrop_row(info, row))
        event->accept();
    else
        event->ignore();
}

void ZBTableView::paintEvent(QPaintEvent* event)
{
    // The rows are painted first so that the line lies on top of them.
    QTableView::paintEvent(event);
    if (mDropRow < 0 || !model())
        return;
    // The line where the dragged rows would go.
    int y = 0;
    // The line is at the top of the row it would push down, or just under the last row for a drop
    // at the end. In an empty table it stays at 0.
    if (mDropRow < model()->rowCount())
        y = visualRect(model()->index(mDropRow, 0)).top();
    else if (model()->rowCount() > 0)
        y = visualRect(model()->index(model()->rowCount() - 1, 0)).bottom() + 1;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(0, y, viewport()->width(), y);
}

void ZBTableView::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    // A window moved to a screen of another pixel density gets its table font again.
    QWindow* handle = window()->windowHandle();
    if (!handle || handle == mWatchedWindow)
        return;
    // The table may have been put into another window since; the old one must no longer trigger a
    // font change.
    if (mWatchedWindow)
        disconnect(mWatchedWindow, nullptr, this, nullptr);
    mWatchedWindow = handle;
    connect(handle, &QWindow::screenChanged, this, [this] {
        if (mDataSource)
            mDataSource->windowDidChangeBackingProperties();
    });
}

// ---- ZBTableViewController

ZBTableViewController::ZBTableViewController() : mAlive(std::make_shared<int>(0))
{
    // The cast gives null when the sender is no QAction, and changeViewScaling() tests for that.
    addResponderAction(QStringLiteral("changeViewScaling:"),
                       [this](QObject* s) { changeViewScaling(qobject_cast<QAction*>(s)); });
    addResponderAction(QStringLiteral("toggleThinScrollers:"), [this](QObject*) { toggleThinScrollers(); });
    // The stack is looked up at each call, as it depends on the window the table is in at that
    // time.
    addResponderAction(QStringLiteral("undo:"), [this](QObject*) {
        if (QUndoStack* stack = undoManager())
            stack->undo();
    });
    addResponderAction(QStringLiteral("redo:"), [this](QObject*) {
        if (QUndoStack* stack = undoManager())
            stack->redo();
    });
}

ZBTableViewController::~ZBTableViewController()
{
    // Goes first, so that from here on edits still on the stack do nothing.
    mAlive.reset();
    QUndoStack* stack = mTableView ? undoManager() : nullptr;
    if (stack) {
        // Clearing the stack emits indexChanged, which must not reach checkModification() in a
        // controller that is being destroyed.
        disconnect(stack, nullptr, this, nullptr);
        // Our edits are inert now; a stack that holds nothing else is emptied.
        bool onlyOurs = true;
        for (int i = 0; i < stack->count() && onlyOurs; ++i) {
            const QUndoCommand* c = stack->command(i);
            // A row move is a macro and no ZBTableEdit itself, so its first child is tested in its
            // place.
            if (c->childCount() > 0)
                c = c->child(0);
            const auto* edit = dynamic_cast<const ZBTableEdit*>(c);
            onlyOurs = edit && edit->belongsTo(this);
        }
        if (onlyOurs)
            stack->clear();
    }
    if (mTableView) {
        // The table may have been given to another controller since; its data source and model are
        // then left alone.
        if (mTableView->dataSource() == this)
            mTableView->setDataSource(nullptr);
        if (mTableView->model() == mModel)
            mTableView->setModel(nullptr);
    }
}

QString ZBTableViewController::typeForCopy() const
{
    return {};
}

QStringList ZBTableViewController::typesForPaste() const
{
    return {};
}

// With false here the delete key, drops on the table and the link to the undo stack are all off.
// Dragging rows out still works.
bool ZBTableViewController::allowsEdit() const
{
    return false;
}

// Items added before this call are lost, so the list has to be filled afterwards. The table should
// already be in its window, because the undo stack is found through the table's top-level widget
// at this moment.
void ZBTableViewController::setupTableView(ZBTableView* table)
{
    mTableViewItems.clear();
    mTableView = table;
    table->setDataSource(this);
    mModel = new ZBTableModel(this, table);
    table->setModel(mModel);
    if (allowsEdit()) {
        table->setAcceptDrops(true);
        if (QUndoStack* stack = undoManager())
            connect(stack, &QUndoStack::indexChanged, this, [this] { checkModification(); });
    }
    // The font sets the row height, from which refreshItems() then derives the width of the
    // picture column, so it has to come first.
    table->resetTableViewFont();
    if (thinScrollersPreference())
        setSmallScrollers(table, 3, 3);
    refreshItems();
}

QWidget* ZBTableViewController::window() const
{
    return mTableView ? mTableView->window() : nullptr;
}

// A stack is made on the first request, so the result is null only when there is no window.
QUndoStack* ZBTableViewController::undoManager() const
{
    return undoStackOfWindow(window());
}

// A row out of range gives an invalid value, which the view shows as a blank cell.
QVariant ZBTableViewController::tableView_objectValueForTableColumn_row(const QString& identifier, int row) const
{
    if (row < 0 || row >= numberOfRowsInTableView())
        return {};
    return mTableViewItems[size_t(row)]->objectValueForColumnIdentifier(identifier);
}

// Without a window there is no stack; the edit is then done directly and cannot be undone.
void ZBTableViewController::pushEdit(bool insert, const ZBTableViewItems& items, const ZIndexSet& indexes)
{
    if (QUndoStack* stack = undoManager()) {
        stack->push(new ZBTableEdit(this, insert, items, indexes));  // does the edit
    } else if (insert) {
        doInsert(items, indexes);
    } else {
        doRemove(indexes);
    }
}

// Each item needs its own index, in ascending order and counted as the rows will be afterwards. An
// empty list or unequal sizes change nothing.
void ZBTableViewController::insertTableViewItems_atIndexes(const ZBTableViewItems& items, const ZIndexSet& indexes)
{
    if (items.empty() || indexes.size() != items.size())
        return;
    pushEdit(true, items, indexes);
}

// Three items at row 4 get the indexes 4, 5 and 6.
void ZBTableViewController::insertTableViewItems_atRow(const ZBTableViewItems& items, int row)
{
    ZIndexSet indexes;
    for (size_t i = 0; i < items.size(); ++i)
        indexes.push_back(row + int(i));
    insertTableViewItems_atIndexes(items, indexes);
}

// Duplicates and rows out of range are dropped first, so the command holds exactly one item for
// each index. If nothing is left, no undo step is made.
void ZBTableViewController::removeTableViewItemsAtIndexes(const ZIndexSet& given)
{
    ZIndexSet indexes;
    for (int i : sortedUnique(given))
        if (i >= 0 && i < numberOfRowsInTableView())
            indexes.push_back(i);
    if (indexes.empty())
        return;
    ZBTableViewItems items;
    for (int i : indexes)
        items.push_back(mTableViewItems[size_t(i)]);
    pushEdit(false, items, indexes);
}

void ZBTableViewController::doInsert(const ZBTableViewItems& items, const ZIndexSet& indexes)
{
    // The indexes are those the items have afterwards, ascending.
    for (size_t i = 0; i < items.size(); ++i) {
        // A negative index goes to the front, one past the end is appended.
        const size_t at = std::min(size_t(std::max(0, indexes[i])), mTableViewItems.size());
        mTableViewItems.insert(mTableViewItems.begin() + ptrdiff_t(at), items[i]);
    }
    refreshItems();
    // Has to follow the refresh, whose reset would drop the selection again.
    if (mTableView)
        mTableView->selectRowIndexes(indexes);
    checkModification();
}

// Returns the items in the order of the indexes, so that doInsert() with the same indexes restores
// the rows.
ZBTableViewItems ZBTableViewController::doRemove(const ZIndexSet& indexes)
{
    ZBTableViewItems removed;
    for (int i : indexes)
        if (i >= 0 && i < numberOfRowsInTableView())
            removed.push_back(mTableViewItems[size_t(i)]);
    // Erases from the highest row down, so the lower indexes stay right: {1, 3} in A X B Y C
    // removes Y, then X, and leaves A B C.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        if (*it >= 0 && *it < numberOfRowsInTableView())
            mTableViewItems.erase(mTableViewItems.begin() + *it);
    refreshItems();
    checkModification();
    return removed;
}

// Changes the list only: no undo step, and the view is not told. Call refreshItems() once after
// the last item.
void ZBTableViewController::appendTableViewItem(const ZBTableViewItemPtr& item)
{
    mTableViewItems.push_back(item);
}

// As with appending, the view learns of this only through refreshItems().
void ZBTableViewController::removeAllTableViewItems()
{
    mTableViewItems.clear();
}

void ZBTableViewController::refreshItems()
{
    if (!mModel)
        return;
    // The selection is kept by row, as the platform's table keeps it over a reload.
    const ZIndexSet selected = mTableView ? mTableView->selectedRowIndexes() : ZIndexSet();
    mModel->reset();
    // The selection follows row numbers, not items: when five rows shrink to three, a selection of
    // {1, 4} becomes {1}.
    if (mTableView) {
        ZIndexSet still;
        for (int r : selected)
            if (r < numberOfRowsInTableView())
                still.push_back(r);
        mTableView->selectRowIndexes(still);
    }
    adjustImageWidth();
}

void ZBTableViewController::adjustImageWidth()
{
    if (!mTableView)
        return;
    QHeaderView* header = mTableView->horizontalHeader();
    const int column = mTableView->columnWithIdentifier(kImageColumn);
    // The header must already have this section before it can be resized.
    if (column >= 0 && column < header->count()) {
        // With rows 20 high the column is 24 wide and the pictures are 18 by 18. Whoever changes
        // the row height has to call this method again.
        const int width = mTableView->rowHeight() + 4;
        header->setMinimumSectionSize(std::min(header->minimumSectionSize(), width));
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, width);
        mTableView->setIconSize(QSize(mTableView->rowHeight() - 2, mTableView->rowHeight() - 2));
    }
    header->setStretchLastSection(true);
}

// The window counts as modified as long as there is something to undo, so undoing all steps clears
// the mark.
void ZBTableViewController::checkModification()
{
    QWidget* w = window();
    QUndoStack* stack = undoManager();
    if (w && stack)
        w->setWindowModified(stack->canUndo());
}

void ZBTableViewController::copyTableViewItemsAtIndexes_toPboard(const ZIndexSet& indexes, QMimeData* pasteboard) const
{
    const QString type = typeForCopy();
    if (type.isNull() || !pasteboard)
        return;
    PlistArray values;
    // Values go out from top to bottom, whatever order the rows were selected in.
    for (int i : sortedUnique(indexes)) {
        if (i < 0 || i >= numberOfRowsInTableView())
            continue;
        const PlistValue v = mTableViewItems[size_t(i)]->valueForCopy();
        if (!v.isNull())
            values.append(v);
    }
    setPropertyList_forType(pasteboard, PlistValue(values), type);
}

void ZBTableViewController::copySelectedTableViewItems()
{
    if (!mTableView || typeForCopy().isNull())
        return;
    const ZIndexSet rows = mTableView->selectedRowIndexes();
    if (rows.empty())
        return;
    auto* data = new QMimeData;
    copyTableViewItemsAtIndexes_toPboard(rows, data);
    // The clipboard takes over the data.
    QApplication::clipboard()->setMimeData(data);
}

void ZBTableViewController::deleteSelectedTableViewItems()
{
    if (!mTableView)
        return;
    const ZIndexSet rows = mTableView->selectedRowIndexes();
    removeTableViewItemsAtIndexes(rows);
    // After a single deletion the selection stays on the same row number, so deleting row 2 of 5
    // selects the item that moved up and the key can be pressed again. After several, the old
    // numbers would mark unrelated items.
    if (rows.size() >= 2)
        mTableView->clearSelection();
}

QMimeData* ZBTableViewController::tableView_writeRowsWithIndexes(const ZIndexSet& given)
{
    const ZIndexSet rows = sortedUnique(given);
    if (mTableView)
        mTableView->selectRowIndexes(rows);
    auto* data = new QMimeData;
    // Two forms travel together: the row numbers for a move inside this table, and the copy
    // values, if there are any, for other targets. The caller owns the result.
    data->setData(QString::fromLatin1(kTableViewPrivateDragType), archiveIndexSet(rows));
    copyTableViewItemsAtIndexes_toPboard(rows, data);
    return data;
}

bool ZBTableViewController::tableView_isCellEnabled(const QString&, int) const
{
    return true;
}

bool ZBTableViewController::tableView_shouldEditTableColumn_row(const QString&, int) const
{
    return false;
}

// Not reached from the model while tableView_shouldEditTableColumn_row() answers false.
void ZBTableViewController::tableView_setObjectValue_forTableColumn_row(const QVariant&, const QString&, int) {}

void ZBTableViewController::refreshRow(int row)
{
    if (mModel)
        mModel->refreshRow(row);
}

Qt::DropAction ZBTableViewController::tableView_validateDrop_proposedRow(const ZDraggingInfo& info, int* row) const
{
    // Only rows dragged from this same table are taken. A refusal leaves the proposed row as it
    // was.
    if (!mTableView || info.source != mTableView.data() || !allowsEdit())
        return Qt::IgnoreAction;
    *row = std::clamp(*row, 0, numberOfRowsInTableView());
    return Qt::MoveAction;
}

bool ZBTableViewController::tableView_acceptDrop_row(const ZDraggingInfo& info, int row)
{
    if (!mTableView || info.source != mTableView.data() || !info.pasteboard ||
        !info.pasteboard->hasFormat(QString::fromLatin1(kTableViewPrivateDragType)))
        return false;
    const auto rows = unarchiveIndexSet(info.pasteboard->data(QString::fromLatin1(kTableViewPrivateDragType)));
    // The set is sorted, so testing its last entry covers them all.
    if (!rows || rows->empty() || rows->back() >= numberOfRowsInTableView())
        return false;
    row = std::clamp(row, 0, numberOfRowsInTableView());
    ZBTableViewItems items;
    for (int i : *rows)
        items.push_back(mTableViewItems[size_t(i)]);
    // Removing rows above the target shifts it up by their number. Moving rows {0, 1} of A B C D E
    // to row 4 gives below = 2; C D E remain, and inserting at 2 makes C D A B E.
    const int below = int(std::count_if(rows->begin(), rows->end(), [row](int i) { return i < row; }));
    // Both halves of the move are one undo step.
    QUndoStack* stack = undoManager();
    if (stack)
        stack->beginMacro(QStringLiteral("Item-Drag"));
    removeTableViewItemsAtIndexes(*rows);
    insertTableViewItems_atRow(items, row - below);
    if (stack)
        stack->endMacro();
    // While a macro is open canUndo() is false, so the checks made within the two edits clear the
    // modified mark. This one comes after endMacro() and sees the finished step.
    checkModification();
    return true;
}

bool ZBTableViewController::validateItem(QAction* item)
{
    const QString action = actionName(item);
    if (action == QLatin1String("changeViewScaling:")) {
        const ZBConsoleFont* font = mTableView ? mTableView->consoleFont() : nullptr;
        // Before the table has its font object the menu shows a scale of 1.0.
        return updateViewScalingMenuItem(item, font ? font->consoleSizingScale() : 1.0);
    }
    if (action == QLatin1String("toggleThinScrollers:")) {
        setItemState(item, mTableView && smallScrollers(mTableView) != 0 ? 1 : 0);
        return true;
    }
    if (action == QLatin1String("undo:"))
        return undoManager() && undoManager()->canUndo();
    if (action == QLatin1String("redo:"))
        return undoManager() && undoManager()->canRedo();
    return true;
}

void ZBTableViewController::changeFont(const QFont& chosen)
{
    if (!mTableView || !mTableView->consoleFont())
        return;
    // A font without a suite name, or the one already in use, changes nothing.
    const QString name = suiteNameOfFont(chosen);
    if (name.isEmpty() || name == mTableView->consoleFont()->fontName())
        return;
    // The order matters: the reset reads the saved name, and the picture column needs the row
    // height that results.
    mTableView->consoleFont()->saveFontName(name);
    mTableView->resetTableViewFont();
    adjustImageWidth();
}

void ZBTableViewController::changeViewScaling(QAction* item)
{
    if (!mTableView || !item || !mTableView->consoleFont())
        return;
    const double scale = askViewScaling(item, window(), mTableView->consoleFont()->consoleSizingScale());
    // A scale of zero or less leaves everything as it is.
    if (scale > 0) {
        mTableView->consoleFont()->saveSizingScale(scale);
        mTableView->resetTableViewFont();
        adjustImageWidth();
    }
}

void ZBTableViewController::toggleThinScrollers()
{
    if (mTableView)
        toggleSmallScrollers(mTableView, 3);
}

// Reached from the table when its window changes screens.
void ZBTableViewController::windowDidChangeBackingProperties()
{
    if (mTableView) {
        mTableView->resetTableViewFont();
        adjustImageWidth();
    }
}

// ---- window undo stacks and pasteboard property lists

QUndoStack* undoStackOfWindow(QWidget* window)
{
    if (!window)
        return nullptr;
    // The cast gives null when the property is unset or holds something else, and a new stack is
    // then made.
    if (auto* stack = qobject_cast<QUndoStack*>(window->property(kUndoStackProperty).value<QObject*>()))
        return stack;
    // The window is the parent, so the stack is deleted with it.
    auto* stack = new QUndoStack(window);
    setUndoStackOfWindow(window, stack);
    return stack;
}

// Stored as QObject*, the type undoStackOfWindow() reads back. The window does not become the
// owner of the stack.
void setUndoStackOfWindow(QWidget* window, QUndoStack* stack)
{
    if (window)
        window->setProperty(kUndoStackProperty, QVariant::fromValue<QObject*>(stack));
}

void setPropertyList_forType(QMimeData* pasteboard, const PlistValue& plist, const QString& type)
{
    if (!pasteboard || type.isEmpty())
        return;
    if (type == kFileNamesType) {
        // File names travel as file URLs, and as plain text for programs that take only text.
        QList<QUrl> urls;
        QStringList paths;
        // Entries that are not strings are skipped; a value that is no array gives an empty list.
        if (const PlistArray* array = plist.array())
            for (const PlistValue& v : *array)
                if (const QString* path = v.string()) {
                    urls.append(QUrl::fromLocalFile(*path));
                    paths.append(*path);
                }
        pasteboard->setUrls(urls);
        pasteboard->setText(paths.join(QLatin1Char('\n')));
        // Keeps the type present even without names, so propertyListForType() gives an empty array
        // and not a null value.
        if (urls.isEmpty())
            pasteboard->setData(kFileNamesType, QByteArray());
        return;
    }
    pasteboard->setData(type, writePlist(plist, PlistFormat::XML));
}

// A missing type or data that cannot be read gives a null value.
PlistValue propertyListForType(const QMimeData* pasteboard, const QString& type)
{
    if (!pasteboard || !pasteboard->hasFormat(type))
        return {};
    if (type == kFileNamesType) {
        PlistArray paths;
        // URLs that are not local files have no path and are left out.
        for (const QUrl& url : pasteboard->urls())
            if (url.isLocalFile())
                paths.append(PlistValue(url.toLocalFile()));
        return PlistValue(paths);
    }
    const PlistReadResult read = readPlist(pasteboard->data(type));
    return read.ok() ? read.value : PlistValue();
}
