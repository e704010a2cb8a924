// The entries of an outline preference (kind 2) apart from any view: menus that hold entries and
// items with a title, a menu key and a text. Every change goes through the undo stack.
#pragma once

#include "PlistValue.h"

#include <QAbstractItemModel>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QUndoStack;

class ZBOutlineNode {
public:
    using Ptr = std::shared_ptr<ZBOutlineNode>;

    // An entry dictionary: "list" makes a menu; the title is "title_j" (Japanese interface) or
    // "title_e" first, then "title". The node keeps the keys it was read with.
    ZBOutlineNode(ZBOutlineNode* parent, const PlistDict& item);
    // "new item" or, with the flag, "new menu" holding one new item.
    static Ptr newNodeForList(bool menu);
    // A deep copy without a parent.
    Ptr deepCopy() const;
    // The entry as written back: the kept keys, the title under the key it was shown from, and
    // "list" for a menu or "menukey" and "text" for an item.
    PlistDict copyContentDictionary() const;

    ZBOutlineNode* parent() const { return mParent; }
    void setParent(ZBOutlineNode* parent) { mParent = parent; }
    bool isMenu() const { return mIsMenu; }
    std::vector<Ptr>& subnodes() { return mSubNodes; }
    const std::vector<Ptr>& subnodes() const { return mSubNodes; }
    const QString& title() const { return mTitle; }
    const QString& menuKey() const { return mMenuKey; }
    const QString& text() const { return mText; }
    // "title", "menukey" and "text"; null for other keys and for the menu key and text of a menu.
    QString stringForKey(const QString& key) const;
    void setString_forKey(const QString& string, const QString& key);
    // Whether the node is this one or lies inside it.
    bool contains(const ZBOutlineNode* node) const;

private:
    ZBOutlineNode() = default;
    ZBOutlineNode* mParent = nullptr;
    QString mTitle;
    QString mTitleKey = QStringLiteral("title");
    bool mIsMenu = false;
    std::vector<Ptr> mSubNodes;
    QString mMenuKey;
    QString mText;
    PlistDict mKeptKeys;
    friend class ZBOutlinePrefModel;
};

class ZBOutlinePrefModel : public QAbstractItemModel {
public:
    ZBOutlinePrefModel(QUndoStack* undo, QObject* parent = nullptr);
    ~ZBOutlinePrefModel() override;

    // Arrays only; elements that are not dictionaries are skipped.
    bool setContentObject(const PlistValue& value);
    PlistArray contentObject() const;
    const std::vector<ZBOutlineNode::Ptr>& topNodes() const { return mRoot->subnodes(); }

    ZBOutlineNode* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const ZBOutlineNode* node, int column = 0) const;
    // The parent for the model: null stands for the top level.
    ZBOutlineNode* parentOf(const ZBOutlineNode* node) const;
    int indexInParent(const ZBOutlineNode* node) const;
    ZBOutlineNode::Ptr shared(const ZBOutlineNode* node) const;

    // Undoable: index -1 removes the node, any other inserts it there (null parent: top level).
    void undo_insertNode_inParent_atIndex(const ZBOutlineNode::Ptr& node, ZBOutlineNode* parent, int index);
    void undo_replaceProp_byString_forNode(const QString& key, const QString& string, ZBOutlineNode* node);
    // Removes the nodes, the last first.
    void removeNodes(std::vector<ZBOutlineNode*> nodes);

    // A new entry at the place for the selection; returns it. The caller names the undo step.
    ZBOutlineNode* newEntry(ZBOutlineNode* selected, bool selectedIsExpanded, bool menu);
    // Fresh copies of the nodes before the node among its siblings (the end of the top level for
    // null); returns the inserted nodes.
    std::vector<ZBOutlineNode*> pasteCopies(const std::vector<ZBOutlineNode::Ptr>& copies, ZBOutlineNode* before);
    // Whether the dragged nodes may go into the parent (null: top level): a move may not go into
    // one of them.
    static bool canDrop(const std::vector<ZBOutlineNode*>& dragged, const ZBOutlineNode* parent, bool copy);
    // Deep copies inserted at the place (index -1: the end), then for a move the originals
    // removed; one undo step "Item-Drag". Returns false when refused.
    bool dropNodes(const std::vector<ZBOutlineNode*>& dragged, ZBOutlineNode* parent, int index, bool copy);

    // The titles, for an item with a tab, its menu key, "\n----\n" and its text, each entry
    // followed by "\n====\n".
    static QString stringFromItems(const std::vector<ZBOutlineNode*>& nodes);

    // Called when a node leaves the outline (the editor stops editing its text).
    std::function<void(ZBOutlineNode*)> nodeRemoved;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ZBOutlineNode* menuFor(ZBOutlineNode* parent) const { return parent ? parent : mRoot.get(); }
    ZBOutlineNode::Ptr mRoot;
    QUndoStack* mUndo;
};
