// The outline editor of the hierarchical menus (templates, macros, conversions...).
#include "PrefItemView.h"
#include "ZBOutlinePrefModel.h"
#include "ZBPrefEditor.h"

#include "PlistCodec.h"
#include "ZBCachePrefsDict.h"
#include "ZBConsole.h"
#include "ZError.h"
#include "ZTextPrefs.h"

#include "ui_Pref-Outline.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUndoStack>

#include <algorithm>

namespace {

// The shared base supplies onDelete and endEditing. confirmSaving casts the outline view to this
// exact type, so the view placed in the editor must stay an instance of it.
class PrefOutlineView : public PrefItemView<QTreeView> {
public:
    using PrefItemView::PrefItemView;
};

// Chooses the cell editor by column: column 1 gets the menu key editor, the other a plain cell
// editor. Values pass as text, and an editor that is not a QLineEdit is left alone by both
// transfer methods.
class PrefOutlineDelegate : public QStyledItemDelegate {
public:
    PrefOutlineDelegate(ZBOutlinePrefEditor* editor) : QStyledItemDelegate(editor->outlineView()), mEditor(editor) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        if (index.column() == 1) {
            // A persistent index follows its row if rows are inserted or moved while the key
            // editor is open; a plain index could then point at another row.
            const QPersistentModelIndex row(index);
            return new ZBMenuKeyEditor(
                parent, [this, row] { return mEditor->titleForRow(row); }, mEditor->outlineView());
        }
        return new ZBCellEditor(parent);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            model->setData(index, line->text(), Qt::EditRole);
    }

private:
    ZBOutlinePrefEditor* mEditor;
};

// Drags carry an empty string under the private type; the dragged nodes stay with the model
// while the drag lasts, so nothing from outside the window can stand for them.
class OutlineDragModel : public ZBOutlinePrefModel {
public:
    OutlineDragModel(ZBOutlinePrefEditor* editor, QUndoStack* undo) : ZBOutlinePrefModel(undo, editor), mEditor(editor)
    {
    }
    QString dragType;
    // Shared pointers keep the dragged nodes alive between mimeData and the drop.
    std::vector<ZBOutlineNode::Ptr> dragging;

    QStringList mimeTypes() const override { return {dragType}; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        // Qt declares mimeData const, yet the start of a drag is the moment when the nodes must be
        // recorded.
        auto* self = const_cast<OutlineDragModel*>(this);
        self->dragging.clear();
        // The editor's selection is preferred because it gives each node once and in shown order.
        // The indexes hold one entry per column, so the fallback takes column 0 only.
        std::vector<ZBOutlineNode*> nodes = mEditor->selectedNodes();
        if (nodes.empty())
            for (const QModelIndex& i : indexes)
                if (i.column() == 0)
                    nodes.push_back(nodeOf(i));
        for (ZBOutlineNode* n : nodes)
            self->dragging.push_back(shared(n));
        auto* data = new QMimeData;
        // The empty value only marks the format. The text beside it is what other programs can
        // accept.
        data->setData(dragType, QByteArray());
        data->setText(stringFromItems(nodes));
        return data;
    }
    std::vector<ZBOutlineNode*> draggedNodes() const
    {
        std::vector<ZBOutlineNode*> out;
        for (const ZBOutlineNode::Ptr& p : dragging)
            if (p)
                out.push_back(p.get());
        return out;
    }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                         const QModelIndex& parent) const override
    {
        // The type name depends on the preference key alone, so its presence does not prove that
        // the drag began in this model; the recorded nodes must be there too.
        if (!data->hasFormat(dragType) || dragging.empty())
            return false;
        ZBOutlineNode* onto = nodeOf(parent);
        (void)row;
        // An item cannot hold children, so a drop onto one is tested against its parent, the same
        // place dropDraggedNodes will choose.
        return canDrop(draggedNodes(), onto && !onto->isMenu() ? onto->parent() : onto, action == Qt::CopyAction);
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) override
    {
        if (!data->hasFormat(dragType) || dragging.empty())
            return false;
        // Holding Alt makes a copy even when Qt reports the drop as a move.
        const bool copy = action == Qt::CopyAction || (QGuiApplication::keyboardModifiers() & Qt::AltModifier);
        const bool done = mEditor->dropDraggedNodes(draggedNodes(), nodeOf(parent), row, copy);
        // Cleared only now, since the raw pointers handed to the editor rely on this list. Another
        // drop needs a new drag to fill it again.
        dragging.clear();
        return done;
    }

private:
    ZBOutlinePrefEditor* mEditor;
};

}  // namespace

ZBOutlinePrefEditor::ZBOutlinePrefEditor(ZPListPref& pref) : ZBPrefEditor(QString(), pref)
{
    Ui::PrefOutline form;
    form.setupUi(mWindow);
    mSplitView = form.split;
    auto* view = new PrefOutlineView;
    // The form's placeholder gives way to the subclassed view. The splitter does not delete a
    // widget it has replaced, hence the delete that follows.
    mSplitView->replaceWidget(0, view);
    delete form.outline;
    mOutlineView = view;
    mTextView = form.text;
    auto* model = new OutlineDragModel(this, mUndo);
    model->dragType = privateTypeForDrag();
    // Removing a menu also removes what lies inside it, so the test covers the whole branch.
    // Without this, mEditingNode could point at a node that is gone and the next confirmEditText
    // would read it.
    model->nodeRemoved = [this](ZBOutlineNode* node) {
        if (mEditingNode && node->contains(mEditingNode))
            setEditingNode(nullptr);
    };
    mModel = model;
    // Setting the model gives the view a new selection model, so the selectionChanged connection
    // below has to come after this line.
    mOutlineView->setModel(mModel);
    mOutlineView->setItemDelegate(new PrefOutlineDelegate(this));
    mOutlineView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mOutlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mOutlineView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    mOutlineView->setDragEnabled(true);
    mOutlineView->setAcceptDrops(true);
    mOutlineView->setDropIndicatorShown(true);
    mOutlineView->setDragDropMode(QAbstractItemView::DragDrop);
    mOutlineView->setDefaultDropAction(Qt::MoveAction);
    mOutlineView->header()->setStretchLastSection(false);
    mOutlineView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    mOutlineView->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Deleting from the view takes the same route as button tag 11, with the same undo grouping.
    view->onDelete = [this] { myAction(11); };
    mTextView->setReadOnly(true);
    mTextView->setFont(editorFont());
    // The order matters: typed text is committed to the old node before setEditingNode overwrites
    // the text view. Only a selection of exactly one node can be edited; none or several leave the
    // pane empty.
    QObject::connect(mOutlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        confirmEditText();
        const std::vector<ZBOutlineNode*> nodes = selectedNodes();
        setEditingNode(nodes.size() == 1 ? nodes.front() : nullptr);
    });
    auto add = [this](QKeySequence key, std::function<void()> run) {
        auto* action = new QAction(mWindow);
        action->setShortcut(key);
        // The shortcut works only while the outline or a child of it has the focus, so the text
        // view keeps its own copy and paste.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(action, &QAction::triggered, this, std::move(run));
        mOutlineView->addAction(action);
    };
    add(QKeySequence::Copy, [this] { copy(); });
    add(QKeySequence::Paste, [this] { paste(); });
    connectButtons();
    mSplitView->setStretchFactor(0, 3);
    mSplitView->setStretchFactor(1, 2);
    mWindow->resize(560, 520);
    // The division between outline and text is kept per preference.
    const QString splitKey = QStringLiteral("Pref-Outline-SplitView: ") + pref.key();
    if (const PlistArray* sizes = ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(splitKey).array();
        sizes && sizes->count() == 2) {
        const int top = int(sizes->at(0).integer().value_or(0));
        const int bottom = int(sizes->at(1).integer().value_or(0));
        // The outline must have some height, but the text pane may be collapsed: {300, 0} is
        // restored, {0, 200} is ignored and the default division stays.
        if (top > 0 && bottom >= 0)
            mSplitView->setSizes({top, bottom});
    }
    QObject::connect(mSplitView, &QSplitter::splitterMoved, this, [this, splitKey] {
        const QList<int> sizes = mSplitView->sizes();
        ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(
            PlistValue(PlistArray{PlistValue(int64_t(sizes.value(0))), PlistValue(int64_t(sizes.value(1)))}), splitKey);
    });
}

ZBOutlinePrefEditor::~ZBOutlinePrefEditor()
{
    // The model goes with the editor; the view must not reach it afterwards.
    if (mOutlineView)
        mOutlineView->setModel(nullptr);
}

// The preference key is part of the type, so items copied in one preference's editor are not taken
// for those of another.
QString ZBOutlinePrefEditor::privateTypeForCopy() const
{
    return QStringLiteral("ZelvanePrivateCopyPboardType-Pref-%1").arg(mOwnerPref.key());
}
QString ZBOutlinePrefEditor::privateTypeForDrag() const
{
    return QStringLiteral("ZelvanePrivateDragPboardType-Pref-%1").arg(mOwnerPref.key());
}

void ZBOutlinePrefEditor::setContentObject(const PlistValue& value)
{
    // Lets go of the node before the model replaces its content. Typing not yet confirmed is
    // dropped here, not saved.
    setEditingNode(nullptr);
    if (mModel->setContentObject(value))
        mOutlineView->resizeColumnToContents(1);
}

PlistValue ZBOutlinePrefEditor::contentObject() const
{
    return PlistValue(mModel->contentObject());
}

QAbstractItemView* ZBOutlinePrefEditor::listView() const
{
    return mOutlineView;
}

// Commits both places where input may be pending, the text pane and an open cell editor, so that
// contentObject sees them. It never refuses.
bool ZBOutlinePrefEditor::confirmSaving()
{
    confirmEditText();
    static_cast<PrefOutlineView*>(mOutlineView)->endEditing();
    return true;
}

QString ZBOutlinePrefEditor::titleForRow(const QModelIndex& index) const
{
    ZBOutlineNode* node = mModel->nodeOf(index);
    return node ? node->title() : QString();
}

std::vector<ZBOutlineNode*> ZBOutlinePrefEditor::selectedNodes() const
{
    QModelIndexList rows = mOutlineView->selectionModel()->selectedRows();
    // Shown order: by the rows' positions from the top level down.
    auto path = [this](const QModelIndex& i) {
        std::vector<int> p;
        for (ZBOutlineNode* n = mModel->nodeOf(i); n; n = n->parent())
            p.insert(p.begin(), mModel->indexInParent(n));
        return p;
    };
    // Paths compare number by number and a shorter one sorts before its extensions, so {0}, {0,
    // 2}, {1} puts a menu ahead of its contents and those ahead of the next menu.
    std::sort(rows.begin(), rows.end(), [&](const QModelIndex& a, const QModelIndex& b) { return path(a) < path(b); });
    std::vector<ZBOutlineNode*> nodes;
    for (const QModelIndex& i : rows)
        if (ZBOutlineNode* n = mModel->nodeOf(i))
            nodes.push_back(n);
    return nodes;
}

// Opens every menu above each node so that the selection can be seen, and skips nodes the model
// has no index for.
void ZBOutlinePrefEditor::selectNodes(const std::vector<ZBOutlineNode*>& nodes)
{
    QItemSelection selection;
    for (ZBOutlineNode* n : nodes) {
        const QModelIndex i = mModel->indexOf(n);
        if (!i.isValid())
            continue;
        for (ZBOutlineNode* p = n->parent(); p; p = p->parent())
            mOutlineView->expand(mModel->indexOf(p));
        selection.select(i, mModel->indexOf(n, 1));
    }
    // The whole selection is applied in one call, so the handler that picks the node to edit sees
    // the final set and not each step towards it.
    mOutlineView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the keyboard position to the first node without disturbing the selection just
    // made.
    if (!nodes.empty())
        mOutlineView->selectionModel()->setCurrentIndex(mModel->indexOf(nodes.front()), QItemSelectionModel::NoUpdate);
}

// Loads a node's text into the pane, or empties and locks the pane for null or a menu. It does not
// save what was typed before, so a caller that wants to keep it must run confirmEditText first.
void ZBOutlinePrefEditor::setEditingNode(ZBOutlineNode* node)
{
    if (node && node->isMenu())
        node = nullptr;
    mEditingNode = node;
    // Filling the pane from code must not be announced as typing.
    const QSignalBlocker quiet(mTextView);
    if (node) {
        mTextView->setFont(editorFont());
        mTextView->setPlainText(node->text());
        mTextView->setReadOnly(false);
    } else {
        mTextView->clear();
        mTextView->setReadOnly(true);
    }
    // Typing in the item edited before can no longer be undone.
    mTextView->document()->clearUndoRedoStacks();
}

void ZBOutlinePrefEditor::confirmEditText()
{
    // Unchanged text records nothing, so this can be called at any time without adding empty undo
    // steps.
    if (!mEditingNode || mTextView->toPlainText() == mEditingNode->text())
        return;
    // No name: it is the typing in the text view.
    mModel->undo_replaceProp_byString_forNode(QStringLiteral("text"), mTextView->toPlainText(), mEditingNode);
}

void ZBOutlinePrefEditor::newItemForList(bool menu)
{
    const std::vector<ZBOutlineNode*> nodes = selectedNodes();
    ZBOutlineNode* selected = nodes.empty() ? nullptr : nodes.front();
    // The model is told whether the selected row is open, as the place of the new entry can depend
    // on it. With no selection it gets null and false.
    const bool expanded = selected && mOutlineView->isExpanded(mModel->indexOf(selected));
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-New")));
    ZBOutlineNode* node = mModel->newEntry(selected, expanded, menu);
    mUndo->endMacro();
    // Selecting the new node also loads it into the text pane, unless it is a menu. This comes
    // after the macro is closed because the change of selection may commit pending text, which
    // should not join this undo step.
    selectNodes({node});
}

// Tag 10 adds an item, 12 a menu and 11 deletes the selection; other tags go to the base class.
void ZBOutlinePrefEditor::myAction(long tag)
{
    if (tag == 10 || tag == 12) {
        newItemForList(tag == 12);
    } else if (tag == 11) {
        const std::vector<ZBOutlineNode*> nodes = selectedNodes();
        // Leaving before beginMacro keeps an empty step off the undo stack.
        if (nodes.empty())
            return;
        mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-Delete")));
        mModel->removeNodes(nodes);
        mUndo->endMacro();
        mOutlineView->clearSelection();
    } else {
        ZBPrefEditor::myAction(tag);
    }
}

void ZBOutlinePrefEditor::copy()
{
    const std::vector<ZBOutlineNode*> nodes = selectedNodes();
    if (nodes.empty())
        return;
    // Deep copies freeze the items as they are now, so later edits or deletions in the outline do
    // not alter what a paste inserts.
    mCopiedItems.clear();
    for (ZBOutlineNode* n : nodes)
        mCopiedItems.push_back(n->deepCopy());
    auto* data = new QMimeData;
    data->setData(privateTypeForCopy(), QByteArray());
    data->setText(ZBOutlinePrefModel::stringFromItems(nodes));
    QApplication::clipboard()->setMimeData(data);
}

void ZBOutlinePrefEditor::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // The clipboard carries only the marker and the content comes from mCopiedItems. If something
    // else has been copied since, the marker is missing and the held items are not pasted.
    if (mCopiedItems.empty() || !data || !data->hasFormat(privateTypeForCopy()))
        return;
    const std::vector<ZBOutlineNode*> nodes = selectedNodes();
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-Paste")));
    const std::vector<ZBOutlineNode*> pasted =
        mModel->pasteCopies(mCopiedItems, nodes.empty() ? nullptr : nodes.front());
    mUndo->endMacro();
    selectNodes(pasted);
}

// Turns a drop position into a parent and an index for the model. A negative index is Qt's sign
// for a drop onto a node instead of between rows; with a null node as well, it is passed on
// unchanged for the top level.
bool ZBOutlinePrefEditor::dropDraggedNodes(const std::vector<ZBOutlineNode*>& nodes, ZBOutlineNode* onto, int index,
                                           bool copy)
{
    ZBOutlineNode* parent = onto;
    if (onto && index < 0) {
        // A drop onto a node: into an open menu at its top, onto a closed menu at its end,
        // onto an item right after it.
        if (onto->isMenu() && mOutlineView->isExpanded(mModel->indexOf(onto))) {
            index = 0;
        } else if (!onto->isMenu()) {
            parent = onto->parent();
            // Dropping onto the item at index 2 gives its parent and index 3. A closed menu
            // matches neither branch and keeps the negative index.
            index = mModel->indexInParent(onto) + 1;
        }
    }
    // A drop the model refuses leaves the selection as it was.
    if (!mModel->dropNodes(nodes, parent, index, copy))
        return false;
    if (copy)
        selectNodes(nodes);
    else
        mOutlineView->clearSelection();
    return true;
}
