/*
 * Turns a property-list array into a tree of menus and items, shows it as a two-column item model
 * and writes it back as an array. Apart from setContentObject, which swaps the whole tree, edits
 * become commands on the undo stack whose closures change the tree and send the model signals. An
 * unseen root menu owns the top entries, yet their parent pointer is null, and menuFor turns that
 * null back into the root. Ownership runs downwards through shared pointers, while parent links
 * and model indexes are plain pointers.
 */
#include "ZBOutlinePrefModel.h"
#include "ZLambdaCommand.h"

#include "ZError.h"
#include "ZMenuKeyText.h"
#include "ZPrefEnvironment.h"

#include <QUndoStack>

#include <algorithm>

namespace {

// Also the name callers use to ask for the title, whichever dictionary key it was read from.
const QString kTitle = QStringLiteral("title");
const QString kMenuKey = QStringLiteral("menukey");
const QString kText = QStringLiteral("text");
const QString kList = QStringLiteral("list");

}  // namespace

// ---- ZBOutlineNode

ZBOutlineNode::ZBOutlineNode(ZBOutlineNode* parent, const PlistDict& item) : mParent(parent), mKeptKeys(item)
{
    // With a Japanese interface, {title_j: "A", title: "B"} gives the title "A" and mTitleKey
    // "title_j"; "B" stays untouched in mKeptKeys.
    const QString variant = isJapaneseLanguage() ? QStringLiteral("title_j") : QStringLiteral("title_e");
    if (const QString* t = item.string_ForKey(variant)) {
        mTitle = *t;
        mTitleKey = variant;
    } else if (const QString* plain = item.string_ForKey(kTitle)) {
        mTitle = *plain;
    }
    // The presence of the list decides, so an empty array still makes a menu.
    if (const PlistArray* list = item.array_ForKey(kList)) {
        mIsMenu = true;
        for (const PlistValue& v : *list)
            if (const PlistDict* d = v.dict())
                mSubNodes.push_back(std::shared_ptr<ZBOutlineNode>(new ZBOutlineNode(this, *d)));
    } else {
        if (const QString* k = item.string_ForKey(kMenuKey))
            mMenuKey = *k;
        if (const QString* t = item.string_ForKey(kText))
            mText = *t;
    }
    // What the node writes itself is not kept.
    mKeptKeys.remove(kList);
    // These go for menus too, so a menu that was read with a menu key or text is written back
    // without them.
    mKeptKeys.remove(kMenuKey);
    mKeptKeys.remove(kText);
}

ZBOutlineNode::Ptr ZBOutlineNode::newNodeForList(bool menu)
{
    // The default constructor is private, which rules out make_shared here.
    Ptr node(new ZBOutlineNode);
    if (!menu) {
        node->mTitle = QStringLiteral("new item");
        return node;
    }
    node->mTitle = QStringLiteral("new menu");
    node->mIsMenu = true;
    Ptr item = newNodeForList(false);
    // The link is a plain pointer: the menu owns the item, and a shared pointer back would keep
    // both alive for good.
    item->mParent = node.get();
    node->mSubNodes.push_back(item);
    return node;
}

ZBOutlineNode::Ptr ZBOutlineNode::deepCopy() const
{
    Ptr copy(new ZBOutlineNode);
    copy->mTitle = mTitle;
    copy->mTitleKey = mTitleKey;
    copy->mIsMenu = mIsMenu;
    copy->mMenuKey = mMenuKey;
    copy->mText = mText;
    copy->mKeptKeys = mKeptKeys;
    for (const Ptr& sub : mSubNodes) {
        Ptr s = sub->deepCopy();
        // The recursive call returns a node with a null parent; left so, indexInParent would look
        // for it at the top level.
        s->mParent = copy.get();
        copy->mSubNodes.push_back(s);
    }
    return copy;
}

PlistDict ZBOutlineNode::copyContentDictionary() const
{
    PlistDict d = mKeptKeys;
    // Replaces the kept value under the key the title came from. After renaming {title_e: "A",
    // title: "B"} to "C" in a non-Japanese interface, the result has title_e "C" and still title
    // "B".
    d.set(mTitleKey, PlistValue(mTitle));
    if (mIsMenu) {
        PlistArray list;
        for (const Ptr& sub : mSubNodes)
            list.append(PlistValue(sub->copyContentDictionary()));
        d.set(kList, PlistValue(list));
    } else {
        // Both keys are set even if the entry was read without them.
        d.set(kMenuKey, PlistValue(mMenuKey));
        d.set(kText, PlistValue(mText));
    }
    return d;
}

QString ZBOutlineNode::stringForKey(const QString& key) const
{
    if (key == kTitle)
        return mTitle;
    if (mIsMenu)
        return {};
    if (key == kMenuKey)
        return mMenuKey;
    if (key == kText)
        return mText;
    return {};
}

void ZBOutlineNode::setString_forKey(const QString& string, const QString& key)
{
    // A null string is stored as an empty one; stringForKey returns null for a key that does not
    // apply.
    const QString value = string.isNull() ? QStringLiteral("") : string;
    if (key == kTitle)
        mTitle = value;
    else if (key == kMenuKey && !mIsMenu)
        mMenuKey = value;
    else if (key == kText && !mIsMenu)
        mText = value;
}

bool ZBOutlineNode::contains(const ZBOutlineNode* node) const
{
    // Walks from the given node up through its parents. A null node, meaning the top level, gives
    // false, so a move there is not refused by canDrop.
    for (; node; node = node->mParent)
        if (node == this)
            return true;
    return false;
}

// ---- ZBOutlinePrefModel

ZBOutlinePrefModel::ZBOutlinePrefModel(QUndoStack* undo, QObject* parent)
    : QAbstractItemModel(parent), mRoot(ZBOutlineNode::newNodeForList(true)), mUndo(undo)
{
    // newNodeForList puts one item into a new menu; the root has to start empty but remain a menu,
    // as index and rowCount ask for isMenu.
    mRoot->subnodes().clear();
}

ZBOutlinePrefModel::~ZBOutlinePrefModel() = default;

bool ZBOutlinePrefModel::setContentObject(const PlistValue& value)
{
    const PlistArray* items = value.array();
    if (!items)
        return false;
    beginResetModel();
    mRoot->subnodes().clear();
    for (const PlistValue& v : *items)
        if (const PlistDict* d = v.dict())
            mRoot->subnodes().push_back(std::make_shared<ZBOutlineNode>(nullptr, *d));
    endResetModel();
    return true;
}

PlistArray ZBOutlinePrefModel::contentObject() const
{
    PlistArray out;
    for (const ZBOutlineNode::Ptr& n : mRoot->subnodes())
        out.append(PlistValue(n->copyContentDictionary()));
    return out;
}

ZBOutlineNode* ZBOutlinePrefModel::nodeOf(const QModelIndex& index) const
{
    // The pointer inside an index is not owned, so an index must not be used after its node is
    // gone.
    return index.isValid() ? static_cast<ZBOutlineNode*>(index.internalPointer()) : nullptr;
}

ZBOutlineNode* ZBOutlinePrefModel::parentOf(const ZBOutlineNode* node) const
{
    return node ? node->parent() : nullptr;
}

int ZBOutlinePrefModel::indexInParent(const ZBOutlineNode* node) const
{
    // The node must not be null. One that has been taken out has a null parent, is searched for
    // among the top nodes and gives -1.
    const auto& siblings = menuFor(node->parent())->subnodes();
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node)
            return int(i);
    return -1;
}

ZBOutlineNode::Ptr ZBOutlinePrefModel::shared(const ZBOutlineNode* node) const
{
    // Finds the owning pointer held by the parent menu; null tells the callers that the node is
    // not in the outline.
    const int i = indexInParent(node);
    return i < 0 ? nullptr : menuFor(node->parent())->subnodes()[size_t(i)];
}

QModelIndex ZBOutlinePrefModel::indexOf(const ZBOutlineNode* node, int column) const
{
    // The invalid index is Qt's sign for the top level, so a null parent can be passed straight to
    // beginInsertRows and beginRemoveRows.
    if (!node)
        return {};
    const int row = indexInParent(node);
    return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<ZBOutlineNode*>(node));
}

void ZBOutlinePrefModel::undo_insertNode_inParent_atIndex(const ZBOutlineNode::Ptr& node, ZBOutlineNode* parent,
                                                          int index)
{
    // The command applies the change itself when pushed.
    auto remove = [this, node] {
        // The row is looked up each time the closure runs. The captured shared pointer keeps the
        // node alive while it is out of the tree and the command exists.
        const int at = indexInParent(node.get());
        if (at < 0)
            return;
        // The parent index and the sibling list both depend on the node's parent, so the parent is
        // cleared only after the erase.
        beginRemoveRows(indexOf(node->parent()), at, at);
        auto& siblings = menuFor(node->parent())->subnodes();
        siblings.erase(siblings.begin() + at);
        node->setParent(nullptr);
        endRemoveRows();
        // Called once the rows are settled, so the receiver sees the finished tree. Undoing an
        // insertion comes through here as well.
        if (nodeRemoved)
            nodeRemoved(node.get());
    };
    auto insert = [this, node](ZBOutlineNode* into, int at) {
        auto& siblings = menuFor(into)->subnodes();
        // An index past the end appends: 9 in a menu of three entries becomes 3.
        at = std::clamp(at, 0, int(siblings.size()));
        beginInsertRows(indexOf(into), at, at);
        siblings.insert(siblings.begin() + at, node);
        // Must be set before endInsertRows, because views may then ask for the new row's parent.
        node->setParent(into);
        endInsertRows();
    };
    if (index < 0) {
        ZBOutlineNode* from = node->parent();
        // Parent and row are taken before the push, since the push runs remove, which clears the
        // parent. The parent argument plays no part in a removal.
        const int at = indexInParent(node.get());
        if (at < 0)
            return;
        mUndo->push(new ZLambdaCommand(remove, [insert, from, at] { insert(from, at); }));
    } else {
        mUndo->push(new ZLambdaCommand([insert, parent, index] { insert(parent, index); }, remove));
    }
}

void ZBOutlinePrefModel::undo_replaceProp_byString_forNode(const QString& key, const QString& string,
                                                           ZBOutlineNode* node)
{
    // The command holds the shared pointer, so the node outlives its removal from the tree. A node
    // outside the outline is left unchanged.
    const ZBOutlineNode::Ptr kept = shared(node);
    if (!kept)
        return;
    const QString old = node->stringForKey(key);
    auto set = [this, kept, key](const QString& value) {
        kept->setString_forKey(value, key);
        // The index is invalid while the node is out of the tree, and then no signal is sent.
        const QModelIndex first = indexOf(kept.get(), 0);
        if (first.isValid())
            emit dataChanged(first, indexOf(kept.get(), 1));
    };
    mUndo->push(new ZLambdaCommand([set, string] { set(string); }, [set, old] { set(old); }));
}

void ZBOutlinePrefModel::removeNodes(std::vector<ZBOutlineNode*> nodes)
{
    // The last first: later siblings go before earlier ones, inner nodes before their menus.
    std::vector<ZBOutlineNode::Ptr> kept;
    // Owning pointers are collected before anything is removed; nodes not in the outline drop out.
    // The list is expected in display order: rows 1, 2, 3 go as 3, 2, 1, so each command records
    // its original row and undoing them in turn puts back 1, 2, 3.
    for (ZBOutlineNode* n : nodes)
        if (ZBOutlineNode::Ptr p = shared(n))
            kept.push_back(p);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        undo_insertNode_inParent_atIndex(*it, nullptr, -1);
}

ZBOutlineNode* ZBOutlinePrefModel::newEntry(ZBOutlineNode* selected, bool selectedIsExpanded, bool menu)
{
    ZBOutlineNode* parent = nullptr;
    // With no selection the entry goes to the end of the top level. An expanded menu takes it as
    // its first child; otherwise it follows the selection, so row 2 selected gives index 3 under
    // the same parent.
    int index = int(topNodes().size());
    if (selected && selected->isMenu() && selectedIsExpanded) {
        parent = selected;
        index = 0;
    } else if (selected) {
        parent = selected->parent();
        index = indexInParent(selected) + 1;
    }
    const ZBOutlineNode::Ptr node = ZBOutlineNode::newNodeForList(menu);
    undo_insertNode_inParent_atIndex(node, parent, index);
    return node.get();
}

std::vector<ZBOutlineNode*> ZBOutlinePrefModel::pasteCopies(const std::vector<ZBOutlineNode::Ptr>& copies,
                                                            ZBOutlineNode* before)
{
    ZBOutlineNode* parent = before ? before->parent() : nullptr;
    int index = before ? indexInParent(before) : int(topNodes().size());
    std::vector<ZBOutlineNode*> inserted;
    for (const ZBOutlineNode::Ptr& c : copies) {
        // Copied again so that pasting the same copies twice gives separate nodes.
        const ZBOutlineNode::Ptr fresh = c->deepCopy();
        // Counting up keeps the order: three copies pasted before row 2 land in rows 2, 3 and 4,
        // and the old row 2 becomes row 5.
        undo_insertNode_inParent_atIndex(fresh, parent, index++);
        inserted.push_back(fresh.get());
    }
    return inserted;
}

bool ZBOutlinePrefModel::canDrop(const std::vector<ZBOutlineNode*>& dragged, const ZBOutlineNode* parent, bool copy)
{
    if (dragged.empty())
        return false;
    if (copy)
        return true;
    // A moved node cannot go into itself or its own contents, as removing the original would take
    // the new copy along. A copy may, since it is made before it is inserted.
    for (const ZBOutlineNode* n : dragged)
        if (n->contains(parent))
            return false;
    return true;
}

bool ZBOutlinePrefModel::dropNodes(const std::vector<ZBOutlineNode*>& dragged, ZBOutlineNode* parent, int index,
                                   bool copy)
{
    if (!canDrop(dragged, parent, copy))
        return false;
    // All refusals come before beginMacro, so a refused drop leaves neither a partial change nor
    // an undo step.
    for (ZBOutlineNode* n : dragged)
        if (!shared(n))
            return false;
    if (parent && !parent->isMenu())
        return false;
    // Has to be resolved here, because undo_insertNode_inParent_atIndex takes a negative index as
    // a removal.
    if (index < 0)
        index = int(menuFor(parent)->subnodes().size());
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-Drag")));
    // Copies go in while the originals are still there, so the index needs no correction. Moving A
    // to index 3 in A, B, C gives A, B, C, A and then B, C, A. The moved entry is a new node; old
    // pointers refer to the removed one.
    for (ZBOutlineNode* n : dragged)
        undo_insertNode_inParent_atIndex(n->deepCopy(), parent, index++);
    if (!copy)
        removeNodes(dragged);
    mUndo->endMacro();
    return true;
}

QString ZBOutlinePrefModel::stringFromItems(const std::vector<ZBOutlineNode*>& nodes)
{
    QString out;
    for (const ZBOutlineNode* n : nodes) {
        // A menu adds its title only; its entries appear only if they are in the list themselves.
        out += n->title();
        if (!n->isMenu())
            out += QLatin1Char('\t') + n->menuKey() + QStringLiteral("\n----\n") + n->text();
        out += QStringLiteral("\n====\n");
    }
    return out;
}

QModelIndex ZBOutlinePrefModel::index(int row, int column, const QModelIndex& parent) const
{
    ZBOutlineNode* menu = parent.isValid() ? nodeOf(parent) : mRoot.get();
    if (!menu || !menu->isMenu() || row < 0 || row >= int(menu->subnodes().size()) || column < 0 || column > 1)
        return {};
    // Both columns of a row carry the same node pointer.
    return createIndex(row, column, menu->subnodes()[size_t(row)].get());
}

QModelIndex ZBOutlinePrefModel::parent(const QModelIndex& child) const
{
    ZBOutlineNode* node = nodeOf(child);
    // The parent index is always in column 0, which is why rowCount gives no children to other
    // columns.
    return node ? indexOf(node->parent()) : QModelIndex();
}

int ZBOutlinePrefModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    ZBOutlineNode* menu = parent.isValid() ? nodeOf(parent) : mRoot.get();
    return menu && menu->isMenu() ? int(menu->subnodes().size()) : 0;
}

int ZBOutlinePrefModel::columnCount(const QModelIndex&) const
{
    return 2;
}

bool ZBOutlinePrefModel::hasChildren(const QModelIndex& parent) const
{
    // Unlike rowCount, this answers true for an empty menu, so a view can still treat it as a menu
    // that opens.
    if (!parent.isValid())
        return true;
    ZBOutlineNode* node = nodeOf(parent);
    return parent.column() == 0 && node && node->isMenu();
}

QVariant ZBOutlinePrefModel::data(const QModelIndex& index, int role) const
{
    ZBOutlineNode* node = nodeOf(index);
    // Display and edit roles give the same value, so an editor starts with the display form of the
    // menu key, which setData converts back to the stored form.
    if (!node || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    if (index.column() == 0)
        return node->title();
    if (node->isMenu())
        return QString();
    const QString display = menuKeyDisplayFromKeyText(node->menuKey());
    return display.isNull() ? QString() : display;
}

QVariant ZBOutlinePrefModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? localizedString(QStringLiteral("Pref-Outline-Title"))
                        : localizedString(QStringLiteral("Pref-Outline-MenuKey"));
}

bool ZBOutlinePrefModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    ZBOutlineNode* node = nodeOf(index);
    if (!node || role != Qt::EditRole || value.typeId() != QMetaType::QString)
        return false;
    QString string = value.toString();
    QString key = kTitle;
    if (index.column() == 1) {
        if (node->isMenu())
            return false;
        key = kMenuKey;
        string = menuKeyTextFromDisplay(string);
        if (string.isNull())
            string = QStringLiteral("");
    }
    // An unchanged value counts as success but adds no undo step. Qt treats null and empty strings
    // as equal, so clearing a key that is already empty adds none either.
    if (node->stringForKey(key) == string)
        return true;
    // The macro is there to give the single change its name in the undo stack.
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-Modify")));
    undo_replaceProp_byString_forNode(key, string, node);
    mUndo->endMacro();
    return true;
}

Qt::ItemFlags ZBOutlinePrefModel::flags(const QModelIndex& index) const
{
    // The invalid index is the empty area of a view, where a drop goes to the top level.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    ZBOutlineNode* node = nodeOf(index);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (node->isMenu())
        f |= Qt::ItemIsDropEnabled;
    // Matches setData, which refuses a menu key for a menu.
    if (!(index.column() == 1 && node->isMenu()))
        f |= Qt::ItemIsEditable;
    return f;
}
