/*
 * Shows a document's node tree as an outline of three columns and turns editing, selecting and
 * dragging into calls on the document. The model holds no values of its own: each index carries
 * its TreeNode in the internal pointer, and rows and texts are read from the nodes on demand. A
 * cell edit passes from its editor through setData to the document, and the begin and end calls of
 * the model must bracket the resulting changes to the tree. Selections and drops are put to the
 * document before they take effect. After detachDocument the model reports an empty tree.
 */
#include "PListView.h"

#include "FontPanel.h"
#include "MyDocument.h"
#include "Preferences.h"
#include "TreeNode.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>

namespace {

// Long values are cut for the cell; the pane and the cell editor show them whole.
constexpr qsizetype kMaxCellText = 2000;

}  // namespace

// ---- model

PListModel::PListModel(MyDocument* document, QObject* parent) : QAbstractItemModel(parent), mDocument(document) {}

void PListModel::detachDocument()
{
    // The reset makes attached views drop their indexes, whose internal pointers refer to nodes of
    // the document that is going away.
    beginResetModel();
    mDocument = nullptr;
    endResetModel();
}

TreeRoot* PListModel::root() const
{
    return mDocument ? mDocument->treeRoot() : nullptr;
}

TreeNode* PListModel::nodeForIndex(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex PListModel::indexForNode(const TreeNode* node, int column) const
{
    // The root is represented by the invalid index, as Qt expects, and a node without a parent has
    // no row to report, so both give an invalid index.
    if (!node || node->isRoot() || !node->nodeParent())
        return QModelIndex();
    return createIndex(int(node->row()), column, const_cast<TreeNode*>(node));
}

QModelIndex PListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!root() || row < 0 || column < 0 || column > 2)
        return QModelIndex();
    const TreeNode* p = parent.isValid() ? nodeForIndex(parent) : root();
    TreeNode* child = p ? p->childAtIndex(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex PListModel::parent(const QModelIndex& child) const
{
    TreeNode* n = nodeForIndex(child);
    TreeNode* p = n ? n->nodeParent() : nullptr;
    // Children of the root are top-level rows, whose parent is the invalid index. Any other parent
    // is given in column 0, because only column 0 has children in this model.
    if (!p || p->isRoot())
        return QModelIndex();
    return createIndex(int(p->row()), 0, p);
}

int PListModel::rowCount(const QModelIndex& parent) const
{
    if (!root() || parent.column() > 0)
        return 0;
    const TreeNode* p = parent.isValid() ? nodeForIndex(parent) : root();
    return p ? int(p->numberOfChildren()) : 0;
}

int PListModel::columnCount(const QModelIndex&) const
{
    return 3;
}

bool PListModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return root() && root()->numberOfChildren() > 0;
    if (parent.column() > 0)
        return false;
    const TreeNode* n = nodeForIndex(parent);
    // A group answers true even when it is empty and rowCount gives 0, so the view can treat it as
    // something to open.
    return n && n->isGroup();
}

QVariant PListModel::data(const QModelIndex& index, int role) const
{
    const TreeNode* n = nodeForIndex(index);
    if (!n)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case MainColumn: return n->itemLabelText();
        case ClassColumn:
            // The pop-up needs the type as a number, since it uses that number as the position in
            // the same list of titles that the other roles take their text from.
            if (role == Qt::EditRole)
                return int(n->itemType());
            return localizedPlistTypeTitles().value(int(n->itemType()));
        default: {
            if (role == Qt::ToolTipRole)
                return QVariant();
            // Large data shows its first bytes only; the pane and the cell editor get it whole.
            const QByteArray* bytes = n->leafValue().data();
            // The limit is 1000 bytes: data of 1001 bytes is described from its first 1000, and
            // the ellipsis takes the place of the last character of that description. Cutting the
            // bytes first avoids formatting all of a large value for each repaint.
            if (role == Qt::DisplayRole && bytes && bytes->size() > kMaxCellText / 2)
                return plistDescriptionText(bytes->left(kMaxCellText / 2)).chopped(1) + QChar(0x2026);
            QString v = n->itemValue();
            // Only the display text is altered: 2500 characters show as 2000 and an ellipsis, and
            // line breaks become arrows so that the value stays on one line. The edit role must
            // return the value untouched, or committing the cell would write the shortened text
            // back.
            if (role == Qt::DisplayRole) {
                if (v.size() > kMaxCellText)
                    v = v.left(kMaxCellText) + QChar(0x2026);
                v.replace(u'\n', QChar(0x21B5));
            }
            return v;
        }
        }
    }
    // Bit 0 of the code says that the label can be edited; without it the key is drawn in the
    // disabled text colour.
    if (role == Qt::ForegroundRole && index.column() == MainColumn && !(n->itemLabelIsEditable() & 1))
        return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    return QVariant();
}

bool PListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TreeNode* n = nodeForIndex(index);
    if (!n || role != Qt::EditRole || !mDocument)
        return false;
    // The document makes the change and tells the model about it, so no dataChanged is emitted
    // here. The true result means that the value was handed over, not that it differed.
    mDocument->outlineView_setObjectValue_forTableColumn_byItem(value, index.column(), n);
    return true;
}

Qt::ItemFlags PListModel::flags(const QModelIndex& index) const
{
    const TreeNode* n = nodeForIndex(index);
    // The invalid index stands for the empty area and the top level, which must accept drops even
    // though nothing there can be selected.
    if (!n)
        return Qt::ItemIsDropEnabled;
    // The code has two bits: 2 enables the cell and 1 makes it editable. A key cell with code 0 is
    // therefore neither, with 2 it is enabled only, and with 3 it is both. A locked document
    // removes the editable flag in all columns but leaves the cells selectable.
    int code = 2;
    switch (index.column()) {
    case MainColumn: code = n->itemLabelIsEditable(); break;
    case ClassColumn: code = n->itemTypeIsEditable() | 1; break;  // the pop-up is live on every row
    default: code = n->itemValueIsEditable(); break;
    }
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // A disabled value cell of a group still selects its row.
    if ((code & 2) || index.column() != MainColumn)
        f |= Qt::ItemIsEnabled;
    if ((code & 1) && !(mDocument && mDocument->isLocked()))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant PListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    static const char* const titles[] = {"Key", "Type", "Value"};
    return section >= 0 && section < 3 ? QString::fromLatin1(titles[section]) : QVariant();
}

void PListModel::beginAdd(TreeNode* parent, int row)
{
    // Must be called before the node goes into the tree; `row` is the position the new child will
    // take. A null parent or the root means the top level.
    beginInsertRows(parent && !parent->isRoot() ? indexForNode(parent) : QModelIndex(), row, row);
}

void PListModel::endAdd()
{
    endInsertRows();
}

void PListModel::beginRemove(TreeNode* node)
{
    // The node must still be in the tree at this point, because its parent and row are read from
    // it; it may be taken out only afterwards, before endRemove.
    TreeNode* p = node->nodeParent();
    beginRemoveRows(p && !p->isRoot() ? indexForNode(p) : QModelIndex(), int(node->row()), int(node->row()));
}

void PListModel::endRemove()
{
    endRemoveRows();
}

void PListModel::beginReset()
{
    beginResetModel();
}

void PListModel::endReset()
{
    endResetModel();
}

void PListModel::nodeChanged(TreeNode* node)
{
    // The root has no cells of its own. For other nodes the signal covers the value column alone.
    if (!node || node->isRoot())
        return;
    emit dataChanged(indexForNode(node, ValueColumn), indexForNode(node, ValueColumn));
}

// ---- the type pop-up

QWidget* PListTypeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("TypePopUp"));
    box->addItems(localizedPlistTypeTitles());
    // A choice commits at once, as a pop-up menu does.
    connect(box, qOverload<int>(&QComboBox::activated), this, [this, box] {
        emit const_cast<PListTypeDelegate*>(this)->commitData(box);
        emit const_cast<PListTypeDelegate*>(this)->closeEditor(box);
    });
    return box;
}

void PListTypeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        box->setCurrentIndex(index.data(Qt::EditRole).toInt());
}

void PListTypeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    // Choosing the type the node already has ends here, so the document is not asked for a change
    // that would change nothing.
    if (box && box->currentIndex() != index.data(Qt::EditRole).toInt())
        model->setData(index, box->currentIndex(), Qt::EditRole);
}

// ---- view

PListView::PListView(QWidget* parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("PListView"));
    addResponderAction(QStringLiteral("changeFont:"), [this](QObject*) { changeFont(); });
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setUniformRowHeights(true);
    setItemDelegateForColumn(PListModel::ClassColumn, new PListTypeDelegate(this));
}

QItemSelectionModel::SelectionFlags PListView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // NoUpdate is the veto: the selection stays as it was when the document refuses the node. An
    // invalid index, such as a click on the empty area, is not put to the document.
    if (mDocument && mModel && index.isValid() &&
        !mDocument->outlineView_shouldSelectItem(mModel->nodeForIndex(index), event))
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

void PListView::setDocument(MyDocument* document)
{
    mDocument = document;
    if (!document) {
        setModel(nullptr);
        return;
    }
    if (!mModel) {
        mModel = new PListModel(document, this);
        setModel(mModel);
        // This has to follow setModel, which creates the selection model the connection is made
        // to.
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            if (mDocument)
                mDocument->selectionDidChange();
        });
        // A click on a row that is already selected changes no selection, so clicks are reported
        // as well. A click that does change it reaches the document twice, and selectionDidChange
        // must bear that.
        connect(this, &QTreeView::clicked, this, [this] {
            if (mDocument)
                mDocument->selectionDidChange();
        });
    }
}

void PListView::detachDocument()
{
    mDocument = nullptr;
    if (mModel)
        mModel->detachDocument();
}

void PListView::awakeFromNib()
{
    header()->setStretchLastSection(true);
    header()->setMaximumSectionSize(7000);
    header()->resizeSection(PListModel::MainColumn, 200);
    header()->resizeSection(PListModel::ClassColumn, 130);
    setAlternatingRowColors(false);
    setTextElideMode(Qt::ElideMiddle);
    useDefaultFont();
}

void PListView::windowDidLoad()
{
    useDefaultFont();
    // Opens the first top-level node when it is a group with children, so that its contents show
    // at once; otherwise the rows are only laid out again.
    TreeNode* top = mDocument && mDocument->treeRoot() ? mDocument->treeRoot()->childAtIndex(0) : nullptr;
    if (top && top->isGroup() && top->numberOfChildren() > 0)
        expand(mModel->indexForNode(top));
    else
        doItemsLayout();
}

TreeNode* PListView::selectedItem() const
{
    const std::vector<TreeNode*> all = allSelectedItems();
    // With several rows selected, this is the topmost one.
    return all.empty() ? nullptr : all.front();
}

std::vector<TreeNode*> PListView::allSelectedItems() const
{
    std::vector<std::pair<int, TreeNode*>> rows;
    if (!selectionModel() || !mModel)
        return {};
    // Qt gives the selected rows in no promised order, so each is paired with its row number and
    // sorted. Taking column 0 alone yields each node once.
    for (const QModelIndex& i : selectionModel()->selectedRows(0)) {
        TreeNode* n = mModel->nodeForIndex(i);
        if (n)
            rows.emplace_back(rowForNode(n), n);
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TreeNode*> out;
    for (const auto& r : rows)
        out.push_back(r.second);
    return out;
}

void PListView::selectItems_byExtendingSelection(const std::vector<TreeNode*>& nodes, bool extend)
{
    if (!selectionModel())
        return;
    QItemSelection selection;
    for (TreeNode* n : nodes) {
        // Nodes inside a collapsed group and nodes the document refuses are passed over; the null
        // event tells the document that no user input is behind the request. If nothing remains
        // and `extend` is false, the selection is cleared.
        if (rowForNode(n) < 0 || (mDocument && !mDocument->outlineView_shouldSelectItem(n, nullptr)))
            continue;
        const QModelIndex i = mModel->indexForNode(n);
        selection.select(i, i);
    }
    selectionModel()->select(selection, (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                                            QItemSelectionModel::Rows);
    // NoUpdate moves the current index, where keyboard movement starts, without touching the
    // selection just made.
    if (!nodes.empty() && rowForNode(nodes.front()) >= 0)
        selectionModel()->setCurrentIndex(mModel->indexForNode(nodes.front()), QItemSelectionModel::NoUpdate);
}

int PListView::rowForNode(const TreeNode* node) const
{
    if (!node || !mModel || node->isRoot())
        return -1;
    // Every ancestor must be expanded for the node to have a row.
    for (const TreeNode* p = node->nodeParent(); p && !p->isRoot(); p = p->nodeParent()) {
        if (!isExpanded(mModel->indexForNode(p)))
            return -1;
    }
    // Example: A is expanded with children a1 and a2, and B follows A. For B the count is 1 for
    // itself and 3 for A, a1 and a2, so 4 and row 3. For a2 it is 1 for itself, 1 for a1 and 1 for
    // the parent A, so 3 and row 2.
    int row = 0;
    // Count the visible rows above: walk up, adding the visible rows of earlier siblings.
    const TreeNode* n = node;
    while (n && !n->isRoot()) {
        TreeNode* p = n->nodeParent();
        row += 1;  // n itself, or the parent row below which n sits
        for (int64_t k = 0; k < n->row(); ++k) {
            const TreeNode* s = p->childAtIndex(k);
            // The sibling and its expanded descendants.
            std::vector<const TreeNode*> stack{s};
            while (!stack.empty()) {
                const TreeNode* t = stack.back();
                stack.pop_back();
                ++row;
                // A collapsed group counts as one row and its descendants as none. The order in
                // which the stack is emptied does not matter, as the nodes are only counted.
                if (t->isGroup() && isExpanded(mModel->indexForNode(t))) {
                    for (int64_t c = 0; c < t->numberOfChildren(); ++c)
                        stack.push_back(t->childAtIndex(c));
                }
            }
        }
        n = p;
    }
    // The node itself was counted, while rows are numbered from 0.
    return row - 1;
}

TreeNode* PListView::nodeAtRow(int row) const
{
    if (!mModel || row < 0)
        return nullptr;
    // The inverse of rowForNode: it starts at row 0 and steps down `row` times over visible rows.
    // Past the last row the index becomes invalid and the result is null. The cost grows with the
    // row number.
    QModelIndex i = mModel->index(0, 0);
    for (int r = 0; i.isValid() && r < row; ++r)
        i = indexBelow(i);
    return mModel->nodeForIndex(i);
}

int PListView::numberOfRows() const
{
    if (!mModel)
        return 0;
    int n = 0;
    for (QModelIndex i = mModel->index(0, 0); i.isValid(); i = indexBelow(i))
        ++n;
    return n;
}

bool PListView::isItemExpanded(const TreeNode* node) const
{
    return node && mModel && !node->isRoot() && isExpanded(mModel->indexForNode(node));
}

void PListView::expandItem(const TreeNode* node, bool children)
{
    // Even when the descendants are to open too, the document is asked here about this node only.
    if (!node || !mModel || (mDocument && !mDocument->outlineView_shouldExpandItem(const_cast<TreeNode*>(node))))
        return;
    const QModelIndex i = mModel->indexForNode(node);
    if (children)
        expandRecursively(i);
    else
        expand(i);
}

void PListView::collapseItem(const TreeNode* node, bool children)
{
    if (!node || !mModel)
        return;
    const QModelIndex i = mModel->indexForNode(node);
    // Each group below the node is collapsed as well, so opening the node again later shows its
    // subgroups closed.
    if (children) {
        std::vector<const TreeNode*> stack{node};
        while (!stack.empty()) {
            const TreeNode* t = stack.back();
            stack.pop_back();
            if (!t->isGroup())
                continue;
            collapse(mModel->indexForNode(t));
            for (int64_t c = 0; c < t->numberOfChildren(); ++c)
                if (t->childAtIndex(c)->isGroup())
                    stack.push_back(t->childAtIndex(c));
        }
    } else {
        collapse(i);
    }
}

int PListView::editedColumn() const
{
    if (state() != QAbstractItemView::EditingState)
        return -1;
    // The editor belongs to the current cell, so the column of the current index is the one being
    // edited.
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

QLineEdit* PListView::fieldEditor() const
{
    if (state() != QAbstractItemView::EditingState)
        return nullptr;
    QWidget* w = indexWidget(currentIndex());
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e;
    // Cell editors are children of the viewport, so a line edit that indexWidget does not give is
    // searched for there. While the type pop-up is open there is no line edit, and the result is
    // null.
    return viewport()->findChild<QLineEdit*>();
}

void PListView::editColumn_row_select(int column, int row)
{
    TreeNode* n = nodeAtRow(row);
    if (!n)
        return;
    const QModelIndex i = mModel->indexForNode(n, column);
    scrollTo(i);
    selectItems_byExtendingSelection({n}, false);
    // Selecting the node has just put the current index in column 0, so it is moved to the wanted
    // column afterwards; editedColumn and fieldEditor rely on it. A cell that is not editable, as
    // in a locked document, ends up selected but without an editor.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    if (mModel->flags(i) & Qt::ItemIsEditable)
        edit(i);
}

QFont PListView::get_Font() const
{
    return font();
}

void PListView::set_Font(const QFont& f)
{
    setFont(f);
    viewport()->update();
}

void PListView::changeFont()
{
    const QFont now = get_Font();
    const QFont chosen = FontPanel::shared().convertFont(now);
    // Setting the font only when it differs avoids a needless new layout and repaint.
    if (chosen != now)
        set_Font(chosen);
}

void PListView::windowDidBecomeMain()
{
    if (window() && window()->focusWidget() == this)
        FontPanel::shared().setPanelFont(get_Font());
}

void PListView::useDefaultFont()
{
    // Without a preferred font the view keeps the one it has.
    if (const std::optional<QFont> f = preferredTableFont())
        set_Font(*f);
}

// ---- drag and drop

void PListView::mousePressEvent(QMouseEvent* event)
{
    mPressPos = event->position().toPoint();
    // This must run before the base class handles the click, which may select another node; the
    // document would otherwise be called with the new selection already in place.
    if (mDocument)
        mDocument->enterEditorValue();
    QTreeView::mousePressEvent(event);
}

void PListView::mouseMoveEvent(QMouseEvent* event)
{
    if (!mVerticalDrag && (event->buttons() & Qt::LeftButton)) {
        const QPoint d = event->position().toPoint() - mPressPos;
        // The distance is measured from the press point. With vertical dragging off, a move by (4,
        // 20) stops here, while (20, 4) and an even (10, 10) go on to the base class, which can
        // start a drag.
        if (std::abs(d.y()) > std::abs(d.x()))
            return;  // vertical motion selects, it does not drag
    }
    QTreeView::mouseMoveEvent(event);
}

void PListView::keyPressEvent(QKeyEvent* event)
{
    // While a cell is being edited the pane is left alone; otherwise the call comes before the key
    // can change the selection, as with a mouse press.
    if (mDocument && state() != QAbstractItemView::EditingState)
        mDocument->enterEditorValue();
    // A persistent index follows its row if handling the key inserts or removes rows, so it can
    // still be used to go back.
    const QPersistentModelIndex before = currentIndex();
    QTreeView::keyPressEvent(event);
    // A key that may select nothing moves nothing either.
    if (mDocument && mModel && selectionModel() && currentIndex() != before &&
        !mDocument->outlineView_shouldSelectItem(mModel->nodeForIndex(currentIndex()), event))
        selectionModel()->setCurrentIndex(before, QItemSelectionModel::NoUpdate);
}

void PListView::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
}

void PListView::startDrag(Qt::DropActions)
{
    if (!mDocument)
        return;
    const std::vector<TreeNode*> nodes = allSelectedItems();
    if (nodes.empty())
        return;
    QMimeData* data = mDocument->outlineView_writeItems(nodes);
    auto* drag = new QDrag(this);
    // The drag object takes ownership of the data.
    drag->setMimeData(data);
    // Every operation inside the program; copy, link and generic outside it.
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    // Running the drag processes events until the drop, and the document may have been detached
    // meanwhile, so the pointer is tested again.
    if (mDocument)
        mDocument->dragEnded();
}

void PListView::dropTargetAt(const QPoint& pos, TreeNode** item, int* childIndex) const
{
    const QModelIndex i = indexAt(pos);
    *item = mModel ? mModel->nodeForIndex(i) : nullptr;
    *childIndex = -1;
    // Over the empty area the target is a null item with index -1, which stands for the top level.
    if (!*item)
        return;
    const QRect r = visualRect(i);
    // A quarter of the row, but at least 2 pixels, counts as an edge. For a row of height 20 at y
    // 100 the margin is 5: up to 104 is above, 115 and more is below, and 105 to 114 is on the row
    // itself.
    const int margin = std::max(2, r.height() / 4);
    const bool above = pos.y() < r.top() + margin;
    const bool below = pos.y() > r.bottom() - margin;
    if (!above && !below)
        return;  // on the row itself
    // Top-level nodes offer no position beside them, so an edge there still means the node itself.
    // Elsewhere the edges become positions in the parent: for the child at row 2, above gives
    // index 2 and below gives 3.
    TreeNode* parent = (*item)->nodeParent();
    if (!parent || parent->isRoot())
        return;
    // Under an expanded group the next visible row is its first child, so the gap there belongs to
    // the group and not to the group's parent.
    if (below && (*item)->isGroup() && isExpanded(i)) {
        *childIndex = 0;  // the first child position of the expanded group
        return;
    }
    *childIndex = int((*item)->row()) + (below ? 1 : 0);
    *item = parent;
}

namespace {

bool copyKeyHeld(Qt::KeyboardModifiers mods)
{
    return mods & (Qt::ControlModifier | Qt::AltModifier);
}

}  // namespace

void PListView::dragEnterEvent(QDragEnterEvent* event)
{
    mIsDragTarget = true;
    // This is a rough test of the data formats only. It has to accept for move events to follow,
    // and those ask the document about the exact target.
    if (event->mimeData()->hasFormat(QString::fromLatin1(kNodewellPboardType)) || event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PListView::dragMoveEvent(QDragMoveEvent* event)
{
    TreeNode* item = nullptr;
    int childIndex = -1;
    const QPoint pos = event->position().toPoint();
    dropTargetAt(pos, &item, &childIndex);
    // A result of 0 means that the document refuses this target; a view without a document refuses
    // them all.
    const int op =
        mDocument ? mDocument->outlineView_validateDrop(event->mimeData(), event->source(), event->possibleActions(),
                                                        copyKeyHeld(event->modifiers()), item, childIndex)
                  : 0;
    if (op == 0) {
        event->ignore();
        return;
    }
    // Collapsed rows spring open under a drag only when the preference says so.
    if (prefExpandsDragTarget()) {
        const QModelIndex i = indexAt(pos);
        if (i.isValid() && !isExpanded(i))
            expand(i);
    }
    const bool copy =
        mDocument->is_ForceCopy(event->source() == this ? static_cast<QObject*>(mDocument) : event->source(),
                                event->possibleActions(), copyKeyHeld(event->modifiers()));
    // A source that does not offer a move gets a copy even with no key held: possible actions of
    // Copy alone lead to CopyAction.
    event->setDropAction(copy || !(event->possibleActions() & Qt::MoveAction) ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void PListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    mIsDragTarget = false;
    QTreeView::dragLeaveEvent(event);
}

void PListView::dropEvent(QDropEvent* event)
{
    mIsDragTarget = false;
    if (!mDocument) {
        event->ignore();
        return;
    }
    TreeNode* item = nullptr;
    int childIndex = -1;
    dropTargetAt(event->position().toPoint(), &item, &childIndex);
    // startDrag names the view as the source of the drag; the document is passed in its place, so
    // that it can recognise a drag of its own rows.
    QObject* source = event->source() == this ? static_cast<QObject*>(mDocument) : event->source();
    const bool copyKey = copyKeyHeld(event->modifiers());
    // The target is checked again because the point and the keys at release need not be those of
    // the last move event.
    if (mDocument->outlineView_validateDrop(event->mimeData(), source, event->possibleActions(), copyKey, item,
                                            childIndex) == 0) {
        event->ignore();
        return;
    }
    const bool done = mDocument->outlineView_acceptDrop(event->mimeData(), source, event->possibleActions(), copyKey,
                                                        item, childIndex);
    if (done) {
        // The move (if any) is done here already: the source must not delete anything.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
