// Nodewell's document: one property-list file shown in one window as an outline over an
// editor pane for the selected value. Every change of the property list goes through the two
// primitive edits (add a value, remove a node), each an undo step; the user's commands group
// them under their action names.
//
// Formats: 1 old-style text (read only: saved as XML), 100 XML, 200 binary. The document types
// are "XML Property List" and "Binary Property List".
#pragma once

#include "PlistValue.h"
#include "ZDocument.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class MyEditorView;
class PListView;
class QMimeData;
class QSplitter;
class TreeNode;
class TreeRoot;
class ZDocumentWindow;

inline constexpr const char* kXMLPlistType = "XML Property List";
inline constexpr const char* kBinaryPlistType = "Binary Property List";
// The node flavour of the pasteboard and of drags.
inline constexpr const char* kNodewellPboardType = "nodewellCustomPboardType";

class MyDocument : public ZDocument {
    Q_OBJECT
public:
    MyDocument();
    ~MyDocument() override;

    // ---- ZDocument
    bool readFromData_ofType_error(const QByteArray& data, const QString& type, QString* error) override;
    std::optional<QByteArray> dataOfType_error(const QString& type, QString* error) override;
    QStringList writableTypesForSaveOperation(ZSaveOperation op) const override;
    bool prepareSavePanel(class QFileDialog* panel) override;
    QWidget* makeWindow() override;
    void windowControllerDidLoadNib(QWidget* window) override;
    bool validateItem(QAction* item) override;
    void synchronizeWindowTitleWithDocumentName() override;

    // ---- reading and writing
    bool loadDataRepresentation_ofType(const QByteArray& data, const QString& type, QString* error = nullptr);
    std::optional<QByteArray> dataRepresentationOfType(const QString& type, QString* error = nullptr);
    void setPlistFileFormat(int64_t format) { mFileFormat = uint64_t(format); }
    uint64_t fileFormat() const { return mFileFormat; }

    // ---- the model
    TreeRoot* treeRoot() const { return mTreeRoot.get(); }
    PListView* plistView() const;
    MyEditorView* editorView() const;
    QSplitter* splitView() const;
    bool isLocked() const { return mIsLocked; }
    void setLocked(bool locked);
    TreeNode* edittingNode() const { return mEdittingNode; }

    // ---- commands
    void create();
    void copy();
    void cut();
    void paste();
    void duplicate();
    void deleteSelections();
    void expandSelections();
    void expandAllSelections();
    void collapseSelections();
    void collapseAllSelections();
    void reopenDocument();
    void lockPlist();
    // Commits the pane, saves, then tells an attached client of the written file.
    void saveDocumentCommand();

    // ---- primitive edits (undoable)
    TreeNode* addItem_ofLabel_toParent_toLabel(const PlistValue& value, const PlistValue& label, TreeNode* parent,
                                               const PlistValue& targetLabel);
    void removeChild_fromParent(TreeNode* node, TreeNode* parent);
    TreeNode* modifyNodeItem_toValue_toKey(TreeNode* node, const PlistValue& value, const std::optional<QString>& key);

    // ---- support
    std::vector<TreeNode*> selectedNodes() const;
    void insertionParent_AndIndex(TreeNode** parent, int64_t* index) const;
    void getItems_labels_forNodes(const std::vector<TreeNode*>& nodes, PlistArray* items, PlistArray* labels) const;
    std::vector<TreeNode*> addItems_ofLabels_toParent_atIndex(const PlistArray& items, const PlistArray& labels,
                                                              TreeNode* parent, int64_t index);
    TreeNode* addItemToSelection(const PlistValue& value);
    int first_SelectedRow() const;
    PlistValue current_OpenItems() const;
    void open_ItemList_inNode(const PlistValue& list, TreeNode* node);
    // The XML text of the nodes' minimum cover.
    QByteArray xmlTextDataOfNodes(const std::vector<TreeNode*>& nodes) const;

    // ---- type change and conversion
    void askConvertTypeForNode(TreeNode* node);
    void convertListType(int64_t mode);

    // ---- outline and pane
    void outlineView_setObjectValue_forTableColumn_byItem(const QVariant& value, int column, TreeNode* node);
    // While a node is to be selected only it may be; no row while the event (null: none) is a
    // key press of a carriage return.
    bool outlineView_shouldSelectItem(TreeNode* node, const QEvent* event) const;
    bool outlineView_shouldExpandItem(TreeNode* node) const;
    TreeNode* node_ToEdit() const;
    void refreshEditorWithItem(TreeNode* node);
    void enterEditorValue();
    void restore_EditorValue(const std::optional<QString>& text);
    void cancelEditorValue();
    void centerTableSelectionInVisibleArea();
    void selectionDidChange();
    bool editorPaneHasFocus() const;
    // The split view's layout rule for a new size.
    void splitView_resizeSubviews();
    void toggleVerticalBeginsDrag(bool on);
    // The window became the main window.
    void windowDidBecomeMain();

    // ---- find (the shared state is FindPanel's)
    void performTableFindPanelAction(int tag);
    bool findTextWithOptions(uint32_t options);
    void replaceText();
    QString selectedString() const;

    // ---- drag and drop
    QMimeData* outlineView_writeItems(const std::vector<TreeNode*>& nodes);
    const std::vector<TreeNode*>& draggedNodes() const { return mDraggedNodes; }
    // The drag is over: its nodes are forgotten.
    void dragEnded();
    // 0 none, 4 generic.
    int outlineView_validateDrop(const QMimeData* data, QObject* source, Qt::DropActions sourceActions, bool copyKey,
                                 TreeNode* item, int childIndex);
    bool outlineView_acceptDrop(const QMimeData* data, QObject* source, Qt::DropActions sourceActions, bool copyKey,
                                TreeNode* item, int childIndex);
    bool is_ForceCopy(QObject* source, Qt::DropActions sourceActions, bool copyKey) const;
    bool allNodes_areInSameDictionary_ofIndex(const std::vector<TreeNode*>& nodes, TreeNode* target) const;
    // Writes each node into a new file of the folder; the names written.
    QStringList outlineView_namesOfPromisedFilesDroppedAtDestination(const QString& folder,
                                                                     const std::vector<TreeNode*>& nodes);

    // ---- the scripting client
    void setNodewellClient(const PlistDict& record);
    const std::optional<PlistDict>& clientDict() const { return mClientDict; }
    void close() override;

    // The largest line count of the strings of a value.
    static int64_t maxLineCountInPlist(const PlistValue& value);

signals:
    void savedForClient();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PrimitiveAdd;
    friend class PrimitiveRemove;
    friend class PaneRestore;
    TreeNode* nodeAtPath(const std::vector<int64_t>& path) const;
    std::vector<int64_t> pathOfNode(const TreeNode* node) const;
    TreeNode* performAdd(const PlistValue& value, const PlistValue& label, TreeNode* parent,
                         const PlistValue& targetLabel);
    PlistValue performRemove(TreeNode* node, TreeNode* parent, PlistValue* label);
    void forgetNodesBelow(const TreeNode* node);
    void setActionName(const QString& name);
    void beginAction();
    void endAction();
    void selectNodeAlone(TreeNode* node);
    void refreshPaneText();
    bool pasteFromData(const QByteArray& data);
    void removePromisedFiles();
    void detachViews();

    QPointer<ZDocumentWindow> mWindow;
    // The window owns the views; they may go before the document does.
    QPointer<PListView> mPListView;
    QPointer<MyEditorView> mEditorView;
    QPointer<QSplitter> mSplitView;
    std::unique_ptr<TreeRoot> mTreeRoot;
    std::vector<TreeNode*> mDraggedNodes;
    TreeNode* mEdittingNode = nullptr;
    TreeNode* mNodeToConvert = nullptr;
    TreeNode* mNodeToSelect = nullptr;
    uint64_t mFileFormat = 100;
    std::optional<PlistDict> mClientDict;
    bool mIsLocked = false;
    bool mIsEnteringEditorValue = false;
    int64_t mInitialValuesMaxLine = 0;
    int mActionDepth = 0;
    QString mPendingActionName;
    bool mClosedNotified = false;
    QStringList mPromisedFiles;
};
