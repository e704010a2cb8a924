// The outline of a Nodewell document: a tree view over the document's nodes with the three
// columns "MainColumn" (key or position), "ClassColumn" (the type, a pop-up) and
// "ValueColumn" (the value). The model reads the nodes; every change goes back to the
// document, which performs it undoably and tells the model.
#pragma once

#include "ZResponder.h"

#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <vector>

class MyDocument;
class TreeNode;
class TreeRoot;

class PListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { MainColumn = 0, ClassColumn = 1, ValueColumn = 2 };

    explicit PListModel(MyDocument* document, QObject* parent = nullptr);

    void detachDocument();
    TreeNode* nodeForIndex(const QModelIndex& index) const;
    QModelIndex indexForNode(const TreeNode* node, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Around the document's primitive edits.
    void beginAdd(TreeNode* parent, int row);
    void endAdd();
    void beginRemove(TreeNode* node);
    void endRemove();
    void beginReset();
    void endReset();
    void nodeChanged(TreeNode* node);

private:
    TreeRoot* root() const;
    MyDocument* mDocument;
};

// The type column's pop-up.
class PListTypeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

class PListView : public QTreeView, public ZResponder {
    Q_OBJECT
public:
    explicit PListView(QWidget* parent = nullptr);

    void setDocument(MyDocument* document);
    // The document goes: the view keeps its model but asks the document nothing more.
    void detachDocument();
    PListModel* plistModel() const { return mModel; }

    void awakeFromNib();
    TreeNode* selectedItem() const;
    // The nodes of the selected rows in ascending row order.
    std::vector<TreeNode*> allSelectedItems() const;
    void selectItems_byExtendingSelection(const std::vector<TreeNode*>& nodes, bool extend);
    int rowForNode(const TreeNode* node) const;  // -1 when it has no row
    TreeNode* nodeAtRow(int row) const;
    int numberOfRows() const;
    bool isItemExpanded(const TreeNode* node) const;
    void expandItem(const TreeNode* node, bool children = false);
    void collapseItem(const TreeNode* node, bool children = false);
    // The column whose cell is being edited, -1 when none.
    int editedColumn() const;
    // The editor of the cell being edited, null when none.
    class QLineEdit* fieldEditor() const;
    void editColumn_row_select(int column, int row);

    QFont get_Font() const;
    void set_Font(const QFont& font);
    // The font panel chose a font: the outline takes what it makes of the current one.
    void changeFont();
    // The window became the main window: with the outline as its first responder, the font
    // panel shows the outline's font.
    void windowDidBecomeMain();
    void windowDidLoad();
    void useDefaultFont();
    bool isDragTarget() const { return mIsDragTarget; }
    // Whether a vertical drag may start a drag of rows.
    void setVerticalMotionCanBeginDrag(bool on) { mVerticalDrag = on; }

protected:
    // Every selection the user makes asks the document first.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The target of a drop at the point: the node (null for the top level) and the child
    // index (-1 for a drop on the node itself).
    void dropTargetAt(const QPoint& pos, TreeNode** item, int* childIndex) const;

    MyDocument* mDocument = nullptr;
    PListModel* mModel = nullptr;
    bool mIsDragTarget = false;
    bool mVerticalDrag = true;
    QPoint mPressPos;
};
