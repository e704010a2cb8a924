/*
 * Holds one property list as a tree of nodes, shows it in an outline and a text pane, and reads
 * and writes it as XML or binary. Commands, field edits and drops go down to
 * addItem_ofLabel_toParent_toLabel and removeChild_fromParent, which push undo steps that call
 * performAdd and performRemove, the pair that changes the tree and tells the outline's model.
 * beginAction and endAction bracket these calls, so that nested commands make one undo step. An
 * edit replaces a node instead of changing it, so node pointers go stale: undo steps keep paths,
 * and forgetNodesBelow clears the pointers held elsewhere. mIsLocked stops the editing commands.
 */
#include "MyDocument.h"

#include "FindPanel.h"
#include "ListConvertSheet.h"
#include "MyEditorView.h"
#include "MyUndoManager.h"
#include "NodewellScripting.h"
#include "PListView.h"
#include "PlistCodec.h"
#include "Preferences.h"
#include "TreeNode.h"
#include "ZDocumentController.h"
#include "ZDocumentWindow.h"
#include "ZResponder.h"
#include "ZTag.h"
#include "ui_MyDocument.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QUndoCommand>
#include <QUndoStack>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The platform's operation masks of a drag.
constexpr int kDragNone = 0;
// Stands for any accepted drop, copy or move alike; which of the two it is gets decided again by
// is_ForceCopy when the drop is carried out.
constexpr int kDragGeneric = 4;

// Counts the lines a string fills in the editor pane. A break counts only when text follows it:
// "a\nb" gives 2, "a\n" gives 1, and the empty string gives 0.
int64_t lineCountOfPlistString(const QString& s)
{
    if (s.isEmpty())
        return 0;
    int64_t lines = 1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const bool end = c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
        if (!end)
            continue;
        // CR followed by LF is one break, so the LF is stepped over; "a\r\nb" gives 2 and not 3.
        if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
            ++i;
        if (i + 1 < s.size())
            ++lines;
    }
    return lines;
}

// A folder of this program's own in the temporary folder, for promised files.
QString promisedFilesFolder()
{
    // Created at the first call and shared by all documents of the process; QTemporaryDir deletes
    // the folder with its contents when the static object is destroyed at exit. An empty result
    // means that no folder could be made, and callers then promise no files.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/Nodewell-XXXXXX"));
    return dir.isValid() ? dir.path() : QString();
}

}  // namespace

// ---- the two primitive edits as undo steps

class PrimitiveAdd : public QUndoCommand {
public:
    // The parent is kept as a path and not as a pointer, because other undo steps may destroy and
    // rebuild that node between an undo and a redo of this one.
    PrimitiveAdd(MyDocument* doc, std::vector<int64_t> parentPath, PlistValue value, PlistValue label,
                 PlistValue target, QUndoCommand* parent)
        : QUndoCommand(parent),
          mDoc(doc),
          mParentPath(std::move(parentPath)),
          mValue(std::move(value)),
          mLabel(std::move(label)),
          mTarget(std::move(target))
    {
    }
    void redo() override
    {
        TreeNode* parent = mDoc->nodeAtPath(mParentPath);
        added = parent ? mDoc->performAdd(mValue, mLabel, parent, mTarget) : nullptr;
        // The row is read from the node after the add, since a dictionary places it by key and an
        // array may clamp the wished position. undo() needs this real row to find the node again.
        mRow = added ? added->row() : -1;
    }
    void undo() override
    {
        TreeNode* parent = mDoc->nodeAtPath(mParentPath);
        TreeNode* node = parent && mRow >= 0 ? parent->childAtIndex(mRow) : nullptr;
        if (node) {
            // The label is thrown away: mValue, mLabel and mTarget still hold what redo() needs to
            // add the node again.
            PlistValue label;
            mDoc->performRemove(node, parent, &label);
        }
    }
    // Set by redo(), which QUndoStack::push() runs at once, so the caller can fetch the new node
    // right after the push. Later undo steps may destroy that node, so the pointer is not to be
    // kept.
    TreeNode* added = nullptr;

private:
    MyDocument* mDoc;
    std::vector<int64_t> mParentPath;
    PlistValue mValue, mLabel, mTarget;
    int64_t mRow = -1;
};

// The counterpart of PrimitiveAdd: it knows its node by parent path and row, and takes value and
// label from the node at the moment of removal.
class PrimitiveRemove : public QUndoCommand {
public:
    PrimitiveRemove(MyDocument* doc, std::vector<int64_t> parentPath, int64_t row, QUndoCommand* parent)
        : QUndoCommand(parent), mDoc(doc), mParentPath(std::move(parentPath)), mRow(row)
    {
    }
    void redo() override
    {
        TreeNode* parent = mDoc->nodeAtPath(mParentPath);
        TreeNode* node = parent ? parent->childAtIndex(mRow) : nullptr;
        // The value and label are stored afresh at each redo, so undo() brings back what this run
        // took out.
        if (node)
            mValue = mDoc->performRemove(node, parent, &mLabel);
    }
    void undo() override
    {
        TreeNode* parent = mDoc->nodeAtPath(mParentPath);
        // The label is passed twice, as the label and as the target: a string names the dictionary
        // key, a number gives the array position. A null value means that redo() removed nothing,
        // so there is nothing to bring back.
        if (parent && !mValue.isNull())
            mDoc->performAdd(mValue, mLabel, parent, mLabel);
    }

private:
    MyDocument* mDoc;
    std::vector<int64_t> mParentPath;
    int64_t mRow;
    PlistValue mValue, mLabel;
};

// Cancelling the pane: its inverse brings the typed text back.
class PaneRestore : public QUndoCommand {
public:
    PaneRestore(MyDocument* doc, QString typed) : mDoc(doc), mTyped(std::move(typed)) {}
    void redo() override
    {
        // QUndoStack::push() calls redo() immediately, but cancelEditorValue() has done the work
        // by then; the first call is therefore swallowed.
        if (mFirst) {
            mFirst = false;
            return;
        }
        // Without this reset refreshEditorWithItem() would see the same node as before and return
        // early, leaving the typed text in the pane.
        mDoc->mEdittingNode = nullptr;
        mDoc->refreshEditorWithItem(nullptr);
    }
    void undo() override
    {
        if (mDoc->mEditorView)
            mDoc->mEditorView->setString(mTyped);
    }

private:
    MyDocument* mDoc;
    QString mTyped;
    bool mFirst = true;
};

// ---- life cycle

PListView* MyDocument::plistView() const
{
    return mPListView;
}

MyEditorView* MyDocument::editorView() const
{
    return mEditorView;
}

QSplitter* MyDocument::splitView() const
{
    return mSplitView;
}

// The tree starts from an empty dictionary, so mTreeRoot is not null even before a file is read.
MyDocument::MyDocument() : mTreeRoot(std::make_unique<TreeRoot>(PlistValue(PlistDict{})))
{
    // The names registered here are the same strings that validateItem() compares to enable menu
    // items. A command renamed in one place has to be renamed in the other.
    addResponderAction(QStringLiteral("create:"), [this](QObject*) { create(); });
    addResponderAction(QStringLiteral("copy:"), [this](QObject*) { copy(); });
    addResponderAction(QStringLiteral("cut:"), [this](QObject*) { cut(); });
    addResponderAction(QStringLiteral("paste:"), [this](QObject*) { paste(); });
    addResponderAction(QStringLiteral("duplicate:"), [this](QObject*) { duplicate(); });
    addResponderAction(QStringLiteral("delete:"), [this](QObject*) { deleteSelections(); });
    addResponderAction(QStringLiteral("expandSelections:"), [this](QObject*) { expandSelections(); });
    addResponderAction(QStringLiteral("expandAllSelections:"), [this](QObject*) { expandAllSelections(); });
    addResponderAction(QStringLiteral("collapseSelections:"), [this](QObject*) { collapseSelections(); });
    addResponderAction(QStringLiteral("collapseAllSelections:"), [this](QObject*) { collapseAllSelections(); });
    addResponderAction(QStringLiteral("reopenDocument:"), [this](QObject*) { reopenDocument(); });
    addResponderAction(QStringLiteral("lockPlist:"), [this](QObject*) { lockPlist(); });
    addResponderAction(QStringLiteral("saveDocument:"), [this](QObject*) { saveDocumentCommand(); });
    addResponderAction(QStringLiteral("enterEditorValue:"), [this](QObject*) { enterEditorValue(); });
    addResponderAction(QStringLiteral("cancelEditorValue:"), [this](QObject*) { cancelEditorValue(); });
    // The format comes from the sender's "tag" property, the same number that validateItem()
    // compares with mFileFormat for the check mark. A sender without a tag changes nothing.
    addResponderAction(QStringLiteral("setPlistFileFormat:"), [this](QObject* sender) {
        const QVariant tag = sender ? sender->property("tag") : QVariant();
        if (tag.isValid())
            setPlistFileFormat(tag.toLongLong());
    });
    addResponderAction(QStringLiteral("performFindPanelAction:"), [this](QObject* sender) {
        const QVariant tag = sender ? sender->property("tag") : QVariant();
        // Without a tag the action counts as 1, which shows the find panel.
        performTableFindPanelAction(tag.isValid() ? tag.toInt() : 1);
    });
    addResponderAction(QStringLiteral("centerSelectionInVisibleArea:"),
                       [this](QObject*) { centerTableSelectionInVisibleArea(); });
    addResponderAction(QStringLiteral("toggleVerticalBeginsDrag:"), [this](QObject* sender) {
        auto* a = qobject_cast<QAction*>(sender);
        // A sender that is no QAction has no check state to read and counts as switched on.
        toggleVerticalBeginsDrag(a ? a->isChecked() : true);
    });
    addResponderAction(QStringLiteral("replace:"), [this](QObject*) { replaceText(); });
}

MyDocument::~MyDocument()
{
    // Covers a document that is destroyed without close(). mClosedNotified is shared with close(),
    // so the client hears "clos" once and not twice.
    if (mClientDict && !mClosedNotified) {
        mClosedNotified = true;
        notifyNodewellClient(QStringLiteral("clos"), *mClientDict);
    }
    // The find panel remembers the last match as a node of this document, so it has to let go
    // before the members, and with them the tree, are destroyed.
    FindPanel::forgetDocument(this);
    removePromisedFiles();
    detachViews();
}

void MyDocument::detachViews()
{
    // The views outlive neither the window nor the document: they stop asking this one.
    if (mPListView)
        mPListView->detachDocument();
    if (mEditorView)
        mEditorView->setDocument(nullptr);
}

void MyDocument::close()
{
    // The flag is set before the message goes out, so that neither a second close() nor the
    // destructor sends it again.
    if (mClientDict && !mClosedNotified) {
        mClosedNotified = true;
        notifyNodewellClient(QStringLiteral("clos"), *mClientDict);
    }
    // The views are cut off before the base class closes the document, so that they do not ask it
    // for nodes while it goes away.
    detachViews();
    ZDocument::close();
}

QWidget* MyDocument::makeWindow()
{
    auto* window = new ZDocumentWindow;
    mWindow = window;
    auto* content = new QWidget(window);
    Ui::MyDocument ui;
    ui.setupUi(content);
    window->setCentralWidget(content);
    mPListView = ui.outlineView;
    mEditorView = ui.editorView;
    mSplitView = ui.splitView;
    mPListView->setDocument(this);
    mEditorView->setDocument(this);
    mSplitView->setChildrenCollapsible(false);
    // Resize and Show events of the split view arrive in eventFilter(), which hands them to
    // splitView_resizeSubviews() to share out the height.
    mSplitView->installEventFilter(this);
    connect(mSplitView, &QSplitter::splitterMoved, this, [this] {
        // The outline keeps at least 52 points, the pane at least 16.
        QList<int> sizes = mSplitView->sizes();
        // What the outline lacks is taken from the pane, so the total stays the same: sizes of 40
        // and 300 become 52 and 288.
        if (sizes.size() == 2 && sizes[0] < 52) {
            sizes[1] -= 52 - sizes[0];
            sizes[0] = 52;
            mSplitView->setSizes(sizes);
        }
    });
    // Lets eventFilter() see WindowActivate, which is passed to the outline through
    // windowDidBecomeMain().
    window->installEventFilter(this);
    window->resize(640, 480);
    // awakeFromNib: the outline's columns and drag set-up.
    mPListView->awakeFromNib();
    mEdittingNode = nullptr;
    mNodeToSelect = nullptr;
    return window;
}

void MyDocument::windowControllerDidLoadNib(QWidget*)
{
    mPListView->windowDidLoad();
    // The history starts empty once the window is set up, so Undo cannot go back to before the
    // document was shown.
    undoStack()->clear();
    synchronizeWindowTitleWithDocumentName();
}

void MyDocument::synchronizeWindowTitleWithDocumentName()
{
    ZDocument::synchronizeWindowTitleWithDocumentName();
    // Runs after the base class has set its title, so a title given by the scripting client
    // replaces it. "[*]" is Qt's placeholder for the mark of a modified window and has to stay in
    // the text.
    if (mClientDict && mWindow) {
        if (const QString* title = mClientDict->string_ForKey(QStringLiteral("title")))
            mWindow->setWindowTitle(*title + QStringLiteral("[*]"));
    }
}

bool MyDocument::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the split view is compared only for the events it is watched for, never
    // while it is being destroyed (then it is no QSplitter any more).
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && watched == mSplitView)
        splitView_resizeSubviews();
    if (event->type() == QEvent::WindowActivate && watched == mWindow)
        windowDidBecomeMain();
    // The event is only watched, not consumed here: the base class still decides whether it goes
    // on to the widget.
    return ZDocument::eventFilter(watched, event);
}

// ---- reading and writing

bool MyDocument::readFromData_ofType_error(const QByteArray& data, const QString& type, QString* error)
{
    return loadDataRepresentation_ofType(data, type, error);
}

// Replaces the whole tree with the one read from the data. The type argument is ignored; the
// format is found from the bytes themselves and kept for the next save.
bool MyDocument::loadDataRepresentation_ofType(const QByteArray& data, const QString&, QString* error)
{
    const PlistReadResult r = readPlistAnyFormat(data);
    // The return comes before the first change, so after unreadable data the document still has
    // its old tree, format and pane text.
    if (!r.ok()) {
        nodewellLog(r.error);
        if (error)
            *error = r.error;
        return false;
    }
    // Kept as a number because the menu tags and the save code compare it: 200 stands for binary
    // here, and any other value gives the document the XML type.
    mFileFormat = uint64_t(plistFormatCode(r.format));
    setFileType(QString::fromLatin1(mFileFormat == 200 ? kBinaryPlistType : kXMLPlistType));
    // The new tree is built in full before the outline's reset begins, which keeps the span
    // between beginReset() and endReset() short.
    auto root = std::make_unique<TreeRoot>(r.value);
    if (mPListView)
        mPListView->plistModel()->beginReset();
    // From here to the move of the new root, every pointer into the old tree held by this document
    // or the find panel is dropped, because that move destroys the old nodes. A new member that
    // points to a node has to be cleared here and in forgetNodesBelow().
    mEdittingNode = nullptr;
    mNodeToConvert = nullptr;
    mNodeToSelect = nullptr;
    mDraggedNodes.clear();
    FindPanel::forgetDocument(this);
    mTreeRoot = std::move(root);
    if (mPListView) {
        // The reset ends only when mTreeRoot holds the new tree, since the views may ask for nodes
        // again as soon as it ends.
        mPListView->plistModel()->endReset();
        mPListView->windowDidLoad();
    }
    if (mEditorView)
        mEditorView->setString(QString());
    // Used once, by the next splitView_resizeSubviews() with enough height, to give the pane room
    // for the longest string.
    mInitialValuesMaxLine = maxLineCountInPlist(r.value);
    return true;
}

std::optional<QByteArray> MyDocument::dataOfType_error(const QString& type, QString* error)
{
    return dataRepresentationOfType(type, error);
}

std::optional<QByteArray> MyDocument::dataRepresentationOfType(const QString& type, QString* error)
{
    // A known type overrides the current format and is remembered. Any other type string leaves
    // mFileFormat as it was.
    if (type == QLatin1String(kXMLPlistType))
        mFileFormat = 100;
    else if (type == QLatin1String(kBinaryPlistType))
        mFileFormat = 200;
    // Codes 1 and 0 are not written back as such: a document that carries one of them is saved as
    // XML and counts as 100 from then on.
    if (mFileFormat == 1 || mFileFormat == 0)
        mFileFormat = 100;
    QString problem;
    const QByteArray bytes =
        writePlist(mTreeRoot->plist(), mFileFormat == 200 ? PlistFormat::Binary : PlistFormat::XML, &problem);
    // Empty output is the sign of failure here, as even an empty property list takes some bytes.
    // The problem text goes to the log and to the caller.
    if (bytes.isEmpty()) {
        nodewellLog(problem);
        if (error)
            *error = problem;
        return std::nullopt;
    }
    return bytes;
}

QStringList MyDocument::writableTypesForSaveOperation(ZSaveOperation) const
{
    return {QString::fromLatin1(kXMLPlistType), QString::fromLatin1(kBinaryPlistType)};
}

bool MyDocument::prepareSavePanel(QFileDialog* panel)
{
    const QString xml = QStringLiteral("XML Property List (*.plist)");
    const QString binary = QStringLiteral("Binary Property List (*.plist)");
    panel->setNameFilters({xml, binary});
    panel->selectNameFilter(mFileFormat == 200 ? binary : xml);
    panel->setDefaultSuffix(QStringLiteral("plist"));
    // Both filters end in "*.plist", so the file name cannot tell the formats apart; the chosen
    // filter text is what sets mFileFormat.
    connect(panel, &QFileDialog::filterSelected, this,
            [this, binary](const QString& filter) { mFileFormat = filter == binary ? 200 : 100; });
    return true;
}

// Finds the largest line count among all values in the tree, for the first height of the pane. A
// dictionary with "x\ny" and an array holding 7 gives 2. Null, and containers with nothing in
// them, give 0.
int64_t MyDocument::maxLineCountInPlist(const PlistValue& value)
{
    if (value.isNull())
        return 0;
    int64_t best = 0;
    // An explicit stack takes the place of recursion, so deep nesting uses heap and not call
    // stack. It holds pointers into the given value, which is not changed during the walk.
    std::vector<const PlistValue*> pending{&value};
    bool any = false;
    while (!pending.empty()) {
        const PlistValue* v = pending.back();
        pending.pop_back();
        if (const PlistArray* a = v->array()) {
            for (const PlistValue& e : *a)
                pending.push_back(&e);
        } else if (const PlistDict* d = v->dict()) {
            for (const auto& [k, e] : *d)
                pending.push_back(&e);
        } else if (const QString* s = v->string()) {
            best = std::max(best, lineCountOfPlistString(*s));
            any = true;
        } else {
            // Anything that is neither a container nor a string takes one line in the pane.
            best = std::max<int64_t>(best, 1);
            any = true;
        }
    }
    return any ? best : 0;
}

// ---- undo grouping

void MyDocument::beginAction()
{
    // Only the outermost call opens a macro; inner ones just count. Each beginAction() needs its
    // endAction(), or the macro stays open and later edits flow into it.
    if (mActionDepth++ == 0) {
        mPendingActionName.clear();
        undoStack()->beginMacro(QString());
    }
}

void MyDocument::endAction()
{
    // Inner calls return here, so the macro closes with the outermost action and takes in the
    // steps of all the commands nested in it.
    if (--mActionDepth > 0)
        return;
    undoStack()->endMacro();
    // index() is the place of the next step to redo, so the macro just closed sits at index - 1.
    // The const_cast is needed because QUndoStack hands out its commands as const.
    const int index = undoStack()->index();
    if (index > 0) {
        auto* cmd = const_cast<QUndoCommand*>(undoStack()->command(index - 1));
        if (cmd && cmd->childCount() == 0 && dynamic_cast<PaneRestore*>(cmd) == nullptr) {
            // An action that changed nothing leaves no step.
            undoStack()->undo();
            return;
        }
        // The name is null when no command set one, and the macro then keeps its empty text.
        if (cmd && !mPendingActionName.isNull())
            cmd->setText(mPendingActionName);
    }
}

void MyDocument::setActionName(const QString& name)
{
    // Inside an action the last name set wins: duplicate() calls paste(), which sets "paste", and
    // then sets "duplicate" before the outer endAction() uses it. Commands must therefore name
    // themselves after their inner calls and before endAction().
    mPendingActionName = name;
    if (mActionDepth == 0) {
        // With no action open there is no macro to wait for, so the name goes straight to the step
        // done last.
        const int index = undoStack()->index();
        if (index > 0)
            const_cast<QUndoCommand*>(undoStack()->command(index - 1))->setText(name);
    }
}

// ---- paths of nodes, for undo steps that outlive the nodes

std::vector<int64_t> MyDocument::pathOfNode(const TreeNode* node) const
{
    // Rows are collected from the node upwards and then reversed. The path {0, 2} means the third
    // child of the root's first child, and the root itself has the empty path. A path holds only
    // as long as the tree has the shape it had when the path was taken.
    std::vector<int64_t> path;
    for (const TreeNode* n = node; n && !n->isRoot(); n = n->nodeParent())
        path.push_back(n->row());
    std::reverse(path.begin(), path.end());
    return path;
}

// The inverse of pathOfNode(). A null met on the way is carried to the end, so a path that leads
// nowhere gives null, and callers test for it.
TreeNode* MyDocument::nodeAtPath(const std::vector<int64_t>& path) const
{
    TreeNode* n = mTreeRoot.get();
    for (int64_t row : path) {
        n = n ? n->childAtIndex(row) : nullptr;
    }
    return n;
}

// ---- primitive edits

TreeNode* MyDocument::performAdd(const PlistValue& value, const PlistValue& label, TreeNode* parent,
                                 const PlistValue& targetLabel)
{
    if (!parent || !parent->isGroup())
        return parent ? parent->addItem_ofLabel_toLabel(value, label, targetLabel) : nullptr;
    // The root holds a single top item, so a second add is refused. This is also why a replacement
    // has to remove the old node before it adds the new one.
    if (parent->isRoot() && parent->numberOfChildren() > 0)
        return nullptr;
    // The row the new node will take, for the outline.
    int row = int(parent->numberOfChildren());
    // The outline has to be told the row before the node exists, so it is worked out here by the
    // rule the dictionary follows: the target string is the wished key, otherwise the label, and
    // another_Key() turns the wish into the key to be used.
    if (parent->isDictionary()) {
        std::optional<QString> wanted;
        if (const QString* s = targetLabel.string())
            wanted = *s;
        else if (const QString* s2 = label.string())
            wanted = *s2;
        const QString key = *parent->another_Key(wanted);
        const QStringList keys = parent->sorted_Keys();
        // The new row is the first place whose key does not sort before the new one: with the keys
        // "a" and "c", "b" gets row 1. The comparison has to match the order of sorted_Keys(), or
        // the outline would announce the wrong row.
        row = int(std::lower_bound(keys.begin(), keys.end(), key,
                                   [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; }) -
                  keys.begin());
    } else if (targetLabel.isNumber() && !targetLabel.isBooleanType()) {
        // The target is a wished position and is forced into range: with 3 children, 7 becomes 3
        // and -1 becomes 0. Without a number the row stays at the end.
        row = int(std::clamp<int64_t>(targetLabel.integer().value_or(0), 0, parent->numberOfChildren()));
    }
    // beginAdd() comes before the change to the tree and endAdd() after it, so that the outline
    // does not look at a half-made state.
    if (mPListView)
        mPListView->plistModel()->beginAdd(parent, row);
    TreeNode* added = parent->addItem_ofLabel_toLabel(value, label, targetLabel);
    if (mPListView) {
        mPListView->plistModel()->endAdd();
        // The parent's own row is refreshed too, since the text shown for a group may depend on
        // its children.
        mPListView->plistModel()->nodeChanged(parent);
    }
    return added;
}

// Takes the node out and returns its value, with its label through the pointer, so that an undo
// step can build an equal node later. A null result means the node was no child of that parent and
// nothing changed.
PlistValue MyDocument::performRemove(TreeNode* node, TreeNode* parent, PlistValue* label)
{
    if (!node || !parent || node->nodeParent() != parent)
        return PlistValue();
    const PlistValue value = node->plist();
    *label = parent->labelOfChild(node);
    // Runs while the node is still in the tree, because the pointers to be dropped are found by
    // asking whether they lie below it.
    forgetNodesBelow(node);
    if (mPListView)
        mPListView->plistModel()->beginRemove(node);
    // Holds the detached node until the function returns, so its memory is still valid while the
    // outline finishes the removal.
    std::unique_ptr<TreeNode> gone = parent->removeChild(node);
    if (mPListView) {
        mPListView->plistModel()->endRemove();
        mPListView->plistModel()->nodeChanged(parent);
    }
    return value;
}

// Clears each pointer this document, its drag list or the find panel holds into a subtree that is
// about to go. It has to run before the nodes are destroyed.
void MyDocument::forgetNodesBelow(const TreeNode* node)
{
    if (mEdittingNode && mEdittingNode->isDescendant_OfNode(node)) {
        mEdittingNode = nullptr;
        // While enterEditorValue() swaps the node for a new one, the pane keeps its text;
        // otherwise the commit would blank what the user is looking at.
        if (mEditorView && !mIsEnteringEditorValue)
            mEditorView->setString(QString());
    }
    if (mNodeToConvert && mNodeToConvert->isDescendant_OfNode(node))
        mNodeToConvert = nullptr;
    if (mNodeToSelect && mNodeToSelect->isDescendant_OfNode(node))
        mNodeToSelect = nullptr;
    std::erase_if(mDraggedNodes, [node](TreeNode* n) { return n->isDescendant_OfNode(node); });
    FindPanel::forgetNodesBelow(node);
}

// The undoable way to add a node. The target is a key or a position and goes before the label; the
// result is null when the document is locked, when there is no parent or when performAdd()
// refuses.
TreeNode* MyDocument::addItem_ofLabel_toParent_toLabel(const PlistValue& value, const PlistValue& label,
                                                       TreeNode* parent, const PlistValue& targetLabel)
{
    if (mIsLocked || !parent)
        return nullptr;
    beginAction();
    auto* cmd = new PrimitiveAdd(this, pathOfNode(parent), value, label, targetLabel, nullptr);
    // The push runs redo() at once and gives the command to the stack, which owns it from here on.
    undoStack()->push(cmd);
    TreeNode* added = cmd->added;
    endAction();
    return added;
}

void MyDocument::removeChild_fromParent(TreeNode* node, TreeNode* parent)
{
    if (mIsLocked || !node || !parent || node->nodeParent() != parent)
        return;
    beginAction();
    // Path and row are taken before the push, because the push destroys the node. Callers must not
    // use their node pointer after this.
    undoStack()->push(new PrimitiveRemove(this, pathOfNode(parent), node->row(), nullptr));
    endAction();
}

// Swaps a node for a new one with another value, another key or both, as one undo step, then shows
// and selects the new node. The old pointer is dead afterwards; the result is the one to go on
// with. A node without a parent cannot be swapped.
TreeNode* MyDocument::modifyNodeItem_toValue_toKey(TreeNode* node, const PlistValue& value,
                                                   const std::optional<QString>& key)
{
    if (mIsLocked || !node || !node->nodeParent())
        return nullptr;
    TreeNode* parent = node->nodeParent();
    // Parent and label are read now because the node does not survive the removal below. Without a
    // new key the old label is used, which puts the new node under the same key or at the same
    // position.
    const PlistValue oldLabel = node->itemLabel();
    const PlistValue label = key ? PlistValue(*key) : oldLabel;
    beginAction();
    // Removal comes first: it frees the key for the new node, and it empties the root when the top
    // item itself is replaced.
    removeChild_fromParent(node, parent);
    TreeNode* added = addItem_ofLabel_toParent_toLabel(value, label, parent, label);
    endAction();
    if (added) {
        refreshEditorWithItem(added);
        selectNodeAlone(added);
    }
    return added;
}

void MyDocument::selectNodeAlone(TreeNode* node)
{
    if (!mPListView)
        return;
    // While this is set, outlineView_shouldSelectItem() allows this node and no other. It has to
    // go back to null, or the user could select nothing else.
    mNodeToSelect = node;
    mPListView->selectItems_byExtendingSelection({node}, false);
    mNodeToSelect = nullptr;
}

// ---- support

std::vector<TreeNode*> MyDocument::selectedNodes() const
{
    return mPListView ? mPListView->allSelectedItems() : std::vector<TreeNode*>();
}

// Picks the place for new items. The selected node lowest in the outline decides: an expanded
// group takes them inside at 0, any other node has them right behind it. With nothing selected
// they go to the end of the node named by the root.
void MyDocument::insertionParent_AndIndex(TreeNode** parent, int64_t* index) const
{
    const std::vector<TreeNode*> selected = selectedNodes();
    if (!selected.empty()) {
        TreeNode* last = selected.back();
        // The selection need not come in row order, so the largest row is searched for: with rows
        // 5 and 2 selected, the node at row 5 decides.
        int bestRow = -1;
        for (TreeNode* n : selected) {
            const int r = mPListView->rowForNode(n);
            if (r > bestRow) {
                bestRow = r;
                last = n;
            }
        }
        if (last->isGroup() && mPListView->isItemExpanded(last)) {
            *parent = last;
            *index = 0;
        } else {
            *parent = last->nodeParent();
            *index = (*parent)->indexOfChild(last) + 1;
        }
        return;
    }
    TreeNode* into = mTreeRoot->nodeIntoInsert();
    *parent = into;
    *index = into->numberOfChildren();
}

// Fills two parallel lists: the label at position k belongs to the item at position k. Both are
// copies of the content, so they stay usable after the nodes are removed.
void MyDocument::getItems_labels_forNodes(const std::vector<TreeNode*>& nodes, PlistArray* items,
                                          PlistArray* labels) const
{
    for (TreeNode* n : nodes) {
        items->append(n->plist());
        labels->append(n->itemLabel());
    }
}

// Adds all items as one undo step. Item k asks for position index + k, so three items at 2 ask for
// 2, 3 and 4 and keep their order in an array. Items that could not be added are left out of the
// result.
std::vector<TreeNode*> MyDocument::addItems_ofLabels_toParent_atIndex(const PlistArray& items, const PlistArray& labels,
                                                                      TreeNode* parent, int64_t index)
{
    std::vector<TreeNode*> added;
    if (mIsLocked || !parent)
        return added;
    beginAction();
    for (int64_t k = 0; k < items.count(); ++k) {
        const PlistValue label = labels.at(k);
        // The key comes from the label in a dictionary, the position from the index.
        TreeNode* n =
            addItem_ofLabel_toParent_toLabel(items.at(k), label, parent, PlistValue(static_cast<long long>(index + k)));
        if (n)
            added.push_back(n);
    }
    endAction();
    return added;
}

// The new item has no label of its own, so in a dictionary the key is left to another_Key(); the
// position counts in an array.
TreeNode* MyDocument::addItemToSelection(const PlistValue& value)
{
    TreeNode* parent = nullptr;
    int64_t index = 0;
    insertionParent_AndIndex(&parent, &index);
    TreeNode* n =
        addItem_ofLabel_toParent_toLabel(value, PlistValue(), parent, PlistValue(static_cast<long long>(index)));
    if (n)
        selectNodeAlone(n);
    return n;
}

// The smallest row of the selection. Nodes without a row are passed over, and -1 means that none
// has one.
int MyDocument::first_SelectedRow() const
{
    int first = -1;
    for (TreeNode* n : selectedNodes()) {
        const int r = mPListView->rowForNode(n);
        if (r >= 0 && (first < 0 || r < first))
            first = r;
    }
    return first;
}

QByteArray MyDocument::xmlTextDataOfNodes(const std::vector<TreeNode*>& nodes) const
{
    // The cover drops nodes that lie inside other given nodes, so no content is written twice. One
    // node left gives its bare value, several give an array of values.
    const std::vector<TreeNode*> cover = TreeNode::minimumNodeCoverFromNodesInArray(nodes);
    PlistValue value;
    if (cover.size() == 1) {
        value = cover.front()->plist();
    } else {
        PlistArray a;
        for (TreeNode* n : cover)
            a.append(n->plist());
        value = a;
    }
    return writePlist(value, PlistFormat::XML);
}

// ---- commands

void MyDocument::create()
{
    if (mIsLocked)
        return;
    beginAction();
    addItemToSelection(QStringLiteral("New String"));
    // The name is set before endAction(), because that call puts it on the finished undo step.
    setActionName(QStringLiteral("create"));
    endAction();
}

void MyDocument::copy()
{
    const std::vector<TreeNode*> nodes = selectedNodes();
    if (nodes.empty())
        return;
    // Only the minimum cover: a selected node inside another selected node goes once.
    const std::vector<TreeNode*> cover = TreeNode::minimumNodeCoverFromNodesInArray(nodes);
    PlistArray items, labels;
    getItems_labels_forNodes(cover, &items, &labels);
    auto* mime = new QMimeData;
    // Two forms go to the clipboard: items with their labels under the program's own type, which
    // paste() reads, and plain XML text for other programs.
    mime->setData(QString::fromLatin1(kNodewellPboardType),
                  writePlist(PlistDict{{"items", items}, {"labels", labels}}, PlistFormat::XML));
    mime->setText(QString::fromUtf8(xmlTextDataOfNodes(nodes)));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void MyDocument::cut()
{
    if (mIsLocked || selectedNodes().empty())
        return;
    // The copy has to come before the deletion, which destroys the selected nodes.
    copy();
    beginAction();
    deleteSelections();
    // Replaces the name "delete" that the nested deleteSelections() has just set.
    setActionName(QStringLiteral("cut"));
    endAction();
}

// Adds the items held in data of the program's own clipboard form. Data that cannot be read, or
// that has no "items" array, changes nothing and gives false; absent labels count as an empty
// list.
bool MyDocument::pasteFromData(const QByteArray& data)
{
    const PlistReadResult r = readPlist(data);
    const PlistDict* d = r.ok() ? r.value.dict() : nullptr;
    const PlistArray* items = d ? d->array_ForKey(QStringLiteral("items")) : nullptr;
    if (!items)
        return false;
    const PlistArray* labelsIn = d->array_ForKey(QStringLiteral("labels"));
    const PlistArray labels = labelsIn ? *labelsIn : PlistArray{};
    TreeNode* parent = nullptr;
    int64_t index = 0;
    insertionParent_AndIndex(&parent, &index);
    // An expanded group as the selection yields index 0 inside it, but a paste goes behind the
    // group: for a group at position 3 of its parent, the items go to position 4 of that parent.
    if (index == 0 && !parent->isRoot() && parent->nodeParent()) {
        TreeNode* node = parent;
        parent = node->nodeParent();
        index = parent->indexOfChild(node) + 1;
    }
    beginAction();
    const std::vector<TreeNode*> added = addItems_ofLabels_toParent_atIndex(*items, labels, parent, index);
    setActionName(QStringLiteral("paste"));
    endAction();
    if (mPListView && !added.empty()) {
        mPListView->selectItems_byExtendingSelection(added, false);
    }
    return !added.empty();
}

void MyDocument::paste()
{
    if (mIsLocked)
        return;
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // Only the program's own form is pasted; text alone on the clipboard is passed over.
    if (!mime || !mime->hasFormat(QString::fromLatin1(kNodewellPboardType)))
        return;
    pasteFromData(mime->data(QString::fromLatin1(kNodewellPboardType)));
}

void MyDocument::duplicate()
{
    if (mIsLocked || selectedNodes().empty())
        return;
    // Works through the clipboard, so a duplicate replaces what was on it. The copy changes no
    // node and can stay outside the action.
    copy();
    beginAction();
    paste();
    setActionName(QStringLiteral("duplicate"));
    endAction();
}

void MyDocument::deleteSelections()
{
    if (mIsLocked)
        return;
    const std::vector<TreeNode*> cover = TreeNode::minimumNodeCoverFromNodesInArray(selectedNodes());
    if (cover.empty())
        return;
    // Read before the removal, while the nodes still have rows; it decides which row is selected
    // afterwards.
    const int row = first_SelectedRow();
    // Later rows first, so that the paths of the others stay as they are.
    std::vector<TreeNode*> ordered = cover;
    std::sort(ordered.begin(), ordered.end(),
              [this](TreeNode* a, TreeNode* b) { return mPListView->rowForNode(a) > mPListView->rowForNode(b); });
    beginAction();
    for (TreeNode* n : ordered)
        removeChild_fromParent(n, n->nodeParent());
    setActionName(QStringLiteral("delete"));
    endAction();
    if (mTreeRoot->numberOfChildren() > 0 && row >= 0 && mPListView) {
        // The selection stays at the same row, or goes to the last one if the list got shorter: of
        // 10 rows with 8 and 9 deleted, 8 are left, and min(8, 7) selects row 7.
        TreeNode* next = mPListView->nodeAtRow(std::min(row, mPListView->numberOfRows() - 1));
        if (next)
            mPListView->selectItems_byExtendingSelection({next}, false);
        else
            mPListView->clearSelection();
    } else if (mPListView) {
        mPListView->clearSelection();
    }
}

void MyDocument::expandSelections()
{
    for (TreeNode* n : selectedNodes())
        mPListView->expandItem(n);
}

void MyDocument::expandAllSelections()
{
    for (TreeNode* n : selectedNodes()) {
        if (mPListView->isItemExpanded(n))
            mPListView->collapseItem(n);
        mPListView->expandItem(n, true);
    }
}

void MyDocument::collapseSelections()
{
    for (TreeNode* n : selectedNodes())
        mPListView->collapseItem(n);
}

void MyDocument::collapseAllSelections()
{
    for (TreeNode* n : selectedNodes()) {
        mPListView->collapseItem(n);
        mPListView->expandItem(n, true);
        mPListView->collapseItem(n, true);
    }
}

PlistValue MyDocument::current_OpenItems() const
{
    // The expansion list of a node: pairs (label, list) for each expanded group child.
    struct Walk {
        const PListView* view;
        PlistValue list(const TreeNode* node) const
        {
            // Null says that the node is closed or no group, while an empty array says that it is
            // open with no open group inside. reopenDocument() relies on the difference.
            if (!node->isGroup() || !view->isItemExpanded(node))
                return PlistValue();
            PlistArray out;
            for (int64_t i = 0; i < node->numberOfChildren(); ++i) {
                const TreeNode* c = node->childAtIndex(i);
                // Labels and lists alternate in one flat array: an open group "a" with nothing
                // open inside gives "a" followed by an empty array. Groups below a closed one are
                // not recorded.
                if (c->isGroup() && view->isItemExpanded(c)) {
                    out.append(c->itemLabel());
                    const PlistValue sub = list(c);
                    out.append(sub.isNull() ? PlistValue(PlistArray{}) : sub);
                }
            }
            return out;
        }
    };
    // The record starts at the single top item; whether that item is open shows in the result
    // being null or not.
    TreeNode* top = mTreeRoot->childAtIndex(0);
    if (!top || !mPListView)
        return PlistValue();
    return Walk{mPListView}.list(top);
}

// Opens again what current_OpenItems() noted. It goes by labels and not by pointers, so it works
// on a tree that was read anew and may differ from the old one.
void MyDocument::open_ItemList_inNode(const PlistValue& list, TreeNode* node)
{
    const PlistArray* a = list.array();
    if (!a || !node || !node->isGroup() || a->count() < 2)
        return;
    // Number labels come from an array, string labels from a dictionary. If the node has changed
    // from one to the other, the list no longer fits and is dropped.
    const bool numbers = a->at(0).isNumber();
    if (numbers != node->isArray())
        return;
    for (int64_t i = 0; i + 1 < a->count(); i += 2) {
        const PlistValue label = a->at(i);
        TreeNode* child = nullptr;
        if (node->isArray()) {
            const int64_t index = label.integer().value_or(-1);
            // The labels were noted in rising order, so once one lies past the end of the array,
            // those after it do too.
            if (index < 0 || index >= node->numberOfChildren())
                break;
            child = node->childAtIndex(index);
        } else if (const QString* key = label.string()) {
            child = node->childForKey(*key);
        }
        if (child && child->isGroup()) {
            // The child is opened before the groups inside it, working from the outside in.
            mPListView->expandItem(child);
            open_ItemList_inNode(a->at(i + 1), child);
        }
    }
}

void MyDocument::reopenDocument()
{
    if (mIsLocked || fileURL().isEmpty())
        return;
    PlistValue open;
    bool hadTop = mTreeRoot->numberOfChildren() > 0;
    // Taken before the file is read again, because that replaces the tree and all its nodes.
    if (hadTop && mPListView)
        open = current_OpenItems();
    const bool topExpanded = hadTop && mPListView && mPListView->isItemExpanded(mTreeRoot->childAtIndex(0));
    QString error;
    // Rows are opened again only after a successful read; a failure is logged and ends the command
    // here.
    if (!revertToContentsOfURL_ofType_error(fileURL(), QStringLiteral("*"), &error)) {
        nodewellLog(error);
        return;
    }
    TreeNode* top = mTreeRoot->childAtIndex(0);
    // An open top item with no open groups below it has an empty list, so it is expanded here and
    // the next call finds nothing more to do.
    if (top && mPListView && (topExpanded || !open.isNull())) {
        mPListView->expandItem(top);
        open_ItemList_inNode(open, top);
    }
}

void MyDocument::setLocked(bool locked)
{
    mIsLocked = locked;
}

void MyDocument::lockPlist()
{
    mIsLocked = !mIsLocked;
}

void MyDocument::saveDocumentCommand()
{
    if (mIsLocked)
        return;
    // Text typed in the pane is put into the tree first; otherwise the file would be written
    // without it.
    enterEditorValue();
    // The completion may run after this document is gone; QPointer then turns null and the handler
    // returns.
    QPointer<MyDocument> self(this);
    saveDocumentWithCompletion([self](ZSaveResult result) {
        // Only a file that was written is reported.
        if (!self || result != ZSaveResult::Saved)
            return;
        if (self->mClientDict)
            notifyNodewellClient(QStringLiteral("save"), *self->mClientDict);
        emit self->savedForClient();
    });
}

// ---- type change and conversion

void MyDocument::askConvertTypeForNode(TreeNode* node)
{
    if (!node || mIsLocked)
        return;
    // Remembered until convertListType() is called with the answer. If the node is removed in
    // between, forgetNodesBelow() sets this to null and the answer has no effect.
    mNodeToConvert = node;
    // With no children there is nothing to ask about, so mode 0 is used at once. The same holds
    // for a group just emptied.
    if (node->numberOfChildren() == 0) {
        convertListType(0);
        return;
    }
    ListConvertSheet::askConvertTypeForDocument_toTargetType(this, node->isArray() ? PlistType::Dictionary
                                                                                   : PlistType::Array);
}

void MyDocument::convertListType(int64_t mode)
{
    TreeNode* node = mNodeToConvert;
    if (!node)
        return;
    // A negative mode changes nothing and just forgets the node.
    if (mode >= 0) {
        const PlistValue value = node->plistWithConversion(int(mode));
        if (!value.isNull()) {
            beginAction();
            // No key is given, so the converted node keeps its label. The old node is gone after
            // this call, and the local pointer must not be used again.
            modifyNodeItem_toValue_toKey(node, value, std::nullopt);
            setActionName(QStringLiteral("item type"));
            endAction();
        }
    }
    mNodeToConvert = nullptr;
}

// ---- in-place edits

void MyDocument::outlineView_setObjectValue_forTableColumn_byItem(const QVariant& value, int column, TreeNode* node)
{
    if (!node || mIsLocked)
        return;
    PlistValue newValue;
    std::optional<QString> key;
    if (column == PListModel::MainColumn) {
        const QString text = value.toString();
        // Leaving a field without a change must not make an undo step; the class and value columns
        // have similar tests.
        if (text == node->itemLabelText())
            return;
        // A rename is a replacement with the same value under a new key, so the node may end up in
        // another row of the dictionary.
        newValue = node->plist();
        key = text;
    } else if (column == PListModel::ClassColumn) {
        const PlistType target = PlistType(value.toInt());
        if (target == node->type() || target == PlistType::None)
            return;
        // From one group type to the other there are several ways to carry the children over, so
        // the sheet takes over and the change comes later through convertListType().
        if (isGroupTypeName(target) && node->isGroup()) {
            askConvertTypeForNode(node);
            return;
        }
        newValue = node->plistWithType(target);
    } else {
        const QString text = value.toString();
        if (text == node->itemValue())
            return;
        newValue = node->plistWithValue(text);
    }
    // Null means that the input could not be turned into a value; the edit is dropped and the old
    // node stays.
    if (newValue.isNull())
        return;
    if (const QString* s = newValue.string(); s && prefReplacesInputYenByBS())
        newValue = replaceYenSignWithBackslash(*s);
    modifyNodeItem_toValue_toKey(node, newValue, key);
}

bool MyDocument::outlineView_shouldSelectItem(TreeNode* node, const QEvent* event) const
{
    // A selection made by selectNodeAlone() is under way, so just its node may be selected.
    if (mNodeToSelect)
        return mNodeToSelect == node;
    // The Return key must not change the selection, so a key press with that text is refused.
    if (event && event->type() == QEvent::KeyPress &&
        static_cast<const QKeyEvent*>(event)->text() == QStringLiteral("\r"))
        return false;
    return true;
}

bool MyDocument::outlineView_shouldExpandItem(TreeNode* node) const
{
    // While something is dragged over the outline, groups open only if the preference allows it.
    if (mPListView && mPListView->isDragTarget() && !prefExpandsDragTarget())
        return false;
    return node && node->isGroup();
}

void MyDocument::windowDidBecomeMain()
{
    if (mPListView)
        mPListView->windowDidBecomeMain();
}

// ---- the editor pane

TreeNode* MyDocument::node_ToEdit() const
{
    // The pane edits one leaf: several selected nodes, none, or a group leave it with nothing to
    // edit.
    const std::vector<TreeNode*> s = selectedNodes();
    return s.size() == 1 && !s.front()->isGroup() ? s.front() : nullptr;
}

void MyDocument::refreshEditorWithItem(TreeNode* node)
{
    // Null stands for "whatever the selection gives", not for an empty pane; the pane becomes
    // empty when node_ToEdit() finds nothing either.
    if (!node)
        node = node_ToEdit();
    // Showing the same node again must not reload the pane, since that would wipe text typed but
    // not yet entered. To force a reload, set mEdittingNode to null first, as
    // restore_EditorValue() does.
    if (node == mEdittingNode)
        return;
    mEdittingNode = node;
    refreshPaneText();
}

void MyDocument::refreshPaneText()
{
    if (mEditorView)
        mEditorView->setString(mEdittingNode ? mEdittingNode->itemValue() : QString());
}

void MyDocument::selectionDidChange()
{
    refreshEditorWithItem(nullptr);
}

void MyDocument::enterEditorValue()
{
    // Beyond the lock and the null cases, the pane's node has to be the one selected leaf, and the
    // call must not come from within itself.
    if (mIsLocked || !mEdittingNode || !mEditorView || mEdittingNode != node_ToEdit() || mIsEnteringEditorValue)
        return;
    const QString text = mEditorView->toPlainText();
    if (text == mEdittingNode->itemValue())
        return;
    // Null means that the text does not fit the node's type. Nothing is changed then, and the text
    // stays in the pane.
    PlistValue value = mEdittingNode->plistWithValue(text);
    if (value.isNull())
        return;
    TreeNode* node = mEdittingNode;
    TreeNode* parent = node->nodeParent();
    const PlistValue label = node->itemLabel();
    // Set for the whole swap: it keeps forgetNodesBelow() from blanking the pane and stops a
    // second entry through events caused by the new selection.
    mIsEnteringEditorValue = true;
    beginAction();
    removeChild_fromParent(node, parent);
    TreeNode* added = addItem_ofLabel_toParent_toLabel(value, label, parent, label);
    setActionName(QStringLiteral("modify item"));
    endAction();
    // The new node is noted before it is selected, so the selection change finds the node it
    // already has and does not reload the pane.
    mEdittingNode = added;
    refreshPaneText();
    if (added)
        selectNodeAlone(added);
    mIsEnteringEditorValue = false;
}

// With a text the pane simply shows it. Without one the pane goes back to the value of the
// selected node, and the reset to null is what makes refreshEditorWithItem() reload it.
void MyDocument::restore_EditorValue(const std::optional<QString>& text)
{
    if (text) {
        if (mEditorView)
            mEditorView->setString(*text);
        return;
    }
    mEdittingNode = nullptr;
    refreshEditorWithItem(nullptr);
}

void MyDocument::cancelEditorValue()
{
    if (!mEdittingNode || !mEditorView)
        return;
    // The typed text is caught before restore_EditorValue() overwrites it; undoing the step puts
    // it back. The push comes last, and PaneRestore ignores the redo() that comes with it.
    auto* cmd = new PaneRestore(this, mEditorView->toPlainText());
    cmd->setText(QStringLiteral("cancel editor pane"));
    restore_EditorValue(std::nullopt);
    undoStack()->push(cmd);
}

bool MyDocument::editorPaneHasFocus() const
{
    // The window's own focus, also while another window is active.
    return mEditorView && mWindow && mWindow->focusWidget() == mEditorView;
}

void MyDocument::centerTableSelectionInVisibleArea()
{
    if (editorPaneHasFocus()) {
        mEditorView->ensureCursorVisible();
        return;
    }
    if (TreeNode* n = mPListView ? mPListView->selectedItem() : nullptr)
        mPListView->scrollTo(mPListView->plistModel()->indexForNode(n), QAbstractItemView::PositionAtCenter);
}

void MyDocument::toggleVerticalBeginsDrag(bool on)
{
    if (mPListView)
        mPListView->setVerticalMotionCanBeginDrag(on);
}

// Shares the height between the outline, O, and the pane, E, with D for the handle. The pane keeps
// its size and the outline gets the rest, within minimum heights of 52 and 16.
void MyDocument::splitView_resizeSubviews()
{
    if (!mSplitView || !mEditorView)
        return;
    QList<int> sizes = mSplitView->sizes();
    if (sizes.size() != 2)
        return;
    const int H = mSplitView->height();
    const int D = mSplitView->handleWidth();
    int E = sizes[1];
    // Done once per loaded file, as soon as the view is higher than 100; setting the count to 0
    // ends it. With a height of 400 and 10 lines of 15, 150 is wanted but 0.3 of the height allows
    // 120; with a handle of 5 the outline gets 275.
    if (mInitialValuesMaxLine > 0 && H > 100) {
        const double line = QFontMetricsF(mEditorView->baseFont()).lineSpacing();
        const int wanted = int(double(mInitialValuesMaxLine) * line);
        if (wanted > E)
            E = std::min(wanted, int(0.3 * H));
        mInitialValuesMaxLine = 0;
    }
    int O = H - E - D;
    // The outline's minimum is paid for by the pane: height 100, handle 5 and pane 60 leave 35, so
    // the pane gives 17, and the result is 52 and 43.
    if (O < 52) {
        E -= 52 - O;
        O = 52;
    }
    if (E < 16)
        E = 16;
    // Sizes are set only when they differ, which spares a new layout when nothing has to move.
    if (sizes[0] != O || sizes[1] != E)
        mSplitView->setSizes({O, E});
}

// ---- find

void MyDocument::performTableFindPanelAction(int tag)
{
    // The pane has its own find. The cases below serve the outline: 1 shows the panel, 2 searches,
    // 7 takes the text of the field being edited as the search text.
    if (editorPaneHasFocus()) {
        mEditorView->performFindPanelAction(tag);
        return;
    }
    switch (tag) {
    case 1: FindPanel::showPanel(); break;
    case 2: findTextWithOptions(FindPanel::findOptions()); break;
    case 7: {
        const QString s = selectedString();
        // Null means that no field is being edited, and the panel then keeps its search text.
        if (!s.isNull())
            FindPanel::setFindString(s);
        break;
    }
    default: break;
    }
}

QString MyDocument::selectedString() const
{
    QLineEdit* editor = mPListView ? mPListView->fieldEditor() : nullptr;
    return editor ? editor->text() : QString();
}

void MyDocument::replaceText()
{
    if (mIsLocked || !mPListView)
        return;
    QLineEdit* editor = mPListView->fieldEditor();
    if (!editor)
        return;
    // QLineEdit's insert() replaces the selected text, and findTextWithOptions() selects its match
    // in this field, so a find followed by this command replaces the match.
    editor->insert(FindPanel::replaceString());
    centerTableSelectionInVisibleArea();
}

// Searches on from the selected node, or from the first row if asked to or if nothing is selected,
// then shows the match, opens its field and selects the found characters. False means no match, or
// one that could not be shown.
bool MyDocument::findTextWithOptions(uint32_t options)
{
    if (!mPListView)
        return false;
    TreeNode* start = nullptr;
    int column = 0;
    const std::vector<TreeNode*> selected = selectedNodes();
    if (!(options & FindPanel::kFromTop) && !selected.empty()) {
        start = mPListView->selectedItem();
        const int edited = mPListView->editedColumn();
        // Chooses where to go on in the start node, so that the last match is not found again.
        // Column 1 is not searched: after a match in column 0 the next is 1, which becomes 2;
        // after one in column 2 it is 3, which becomes -1, past the last column.
        if (edited < 0)
            column = FindPanel::lastMatchNode() == start ? FindPanel::lastMatchColumn() + 1 : 0;
        else
            column = edited == 2 ? -1 : 2;
        if (column > 2)
            column = -1;
        else if (column == 1)
            column = 2;
    } else {
        start = mPListView->nodeAtRow(0);
        column = 0;
    }
    if (!start)
        return false;
    FindMatch match;
    TreeNode* node = FindPanel::findNextMatchingNode(start, column, options, FindPanel::findString(), &match);
    if (!node)
        return false;
    const int row = mPListView->rowForNode(node) >= 0 ? mPListView->rowForNode(node) : -1;
    if (row < 0) {
        // Expand the ancestors until the node has a row.
        std::vector<TreeNode*> chain;
        for (TreeNode* p = node->nodeParent(); p && !p->isRoot(); p = p->nodeParent())
            chain.push_back(p);
        // Outermost first, as an inner group has no row until the groups around it are open.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            mPListView->expandItem(*it);
    }
    const int shown = mPListView->rowForNode(node);
    if (shown < 0)
        return false;
    // Typed text is entered before the selection moves, since the change of selection loads
    // another node's value into the pane.
    enterEditorValue();
    selectNodeAlone(node);
    // Noted so that the next search from this node goes on behind this column.
    FindPanel::noteMatch(this, node, match.column);
    mPListView->editColumn_row_select(match.column, shown);
    if (QLineEdit* editor = mPListView->fieldEditor())
        editor->setSelection(int(match.start), int(match.length));
    return true;
}

// ---- drag and drop

QMimeData* MyDocument::outlineView_writeItems(const std::vector<TreeNode*>& nodes)
{
    // Plain pointers, good for a drop inside this process. forgetNodesBelow() takes out those
    // whose nodes are removed during the drag.
    mDraggedNodes = nodes;
    auto* mime = new QMimeData;
    // The data is left empty on purpose of form: the presence of this type marks a drag of nodes,
    // and the drop fetches the nodes from the source document itself.
    mime->setData(QString::fromLatin1(kNodewellPboardType), QByteArray());
    // Address and process number of the source, parted by a space, which dragSourceDocument()
    // reads back.
    mime->setData(QStringLiteral("application/x-nodewell-source"),
                  QByteArray::number(qulonglong(reinterpret_cast<quintptr>(this))) + ' ' +
                      QByteArray::number(QCoreApplication::applicationPid()));
    mime->setText(QString::fromUtf8(xmlTextDataOfNodes(nodes)));
    // The promised files are written now, into the program's own temporary folder.
    removePromisedFiles();
    const QStringList names = outlineView_namesOfPromisedFilesDroppedAtDestination(promisedFilesFolder(), nodes);
    QList<QUrl> urls;
    for (const QString& n : names) {
        urls << QUrl::fromLocalFile(promisedFilesFolder() + u'/' + n);
        mPromisedFiles << promisedFilesFolder() + u'/' + n;
    }
    if (!urls.isEmpty())
        mime->setUrls(urls);
    return mime;
}

void MyDocument::dragEnded()
{
    mDraggedNodes.clear();
}

void MyDocument::removePromisedFiles()
{
    // A file manager may copy the files after the drop returns: they stay until the next
    // drag of this document or its close.
    for (const QString& f : mPromisedFiles)
        QFile::remove(f);
    mPromisedFiles.clear();
}

namespace {

// The file descriptor of a new file "base.ext", "base-1.ext", ... created exclusively.
int createUniquePromisedFile(const QString& folder, const QString& base, const QString& ext, QString* outName)
{
    for (long n = 0; n < 100000; ++n) {
        const QString name =
            n == 0 ? QStringLiteral("%1.%2").arg(base, ext) : QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(ext);
        const QByteArray path = QFile::encodeName(folder + u'/' + name);
        // O_CREAT with O_EXCL makes the test for an existing file and its creation one step, so no
        // file is overwritten, even if another process takes the name at the same moment. The
        // caller gets the descriptor and has to close it.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            *outName = name;
            return fd;
        }
        // Only a name already taken is worth another try; an unwritable folder, for instance,
        // would fail for each further name as well.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

}  // namespace

// Writes one XML file per node and returns the names, without the folder, of those written in
// full. A node whose file cannot be created is skipped and the others go on.
QStringList MyDocument::outlineView_namesOfPromisedFilesDroppedAtDestination(const QString& folder,
                                                                             const std::vector<TreeNode*>& nodes)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    for (TreeNode* n : nodes) {
        QString name;
        const int fd =
            createUniquePromisedFile(folder, QStringLiteral("PromisePListFile"), QStringLiteral("plist"), &name);
        if (fd < 0)
            continue;
        const QByteArray bytes = writePlist(n->plist(), PlistFormat::XML);
        qsizetype done = 0;
        bool ok = true;
        while (done < bytes.size()) {
            // write() may take fewer bytes than offered, so the loop goes on from where it
            // stopped; a call interrupted by a signal is repeated.
            const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            done += w;
        }
        ::close(fd);
        if (ok)
            names << name;
    }
    return names;
}

namespace {

// The document of this process that started the drag, null for another process.
MyDocument* dragSourceDocument(const QMimeData* data)
{
    if (!data || !data->hasFormat(QStringLiteral("application/x-nodewell-source")))
        return nullptr;
    const QList<QByteArray> parts = data->data(QStringLiteral("application/x-nodewell-source")).split(' ');
    // An address means something only in the process it came from, so data with another process
    // number is turned away.
    if (parts.size() != 2 || parts[1].toLongLong() != QCoreApplication::applicationPid())
        return nullptr;
    const quintptr p = quintptr(parts[0].toULongLong());
    if (!ZDocumentController::hasSharedDocumentController())
        return nullptr;
    for (ZDocument* d : ZDocumentController::sharedDocumentController()->documents()) {
        // The number is only compared with the addresses of open documents and not followed as a
        // pointer, so a source closed in the meantime gives null.
        if (reinterpret_cast<quintptr>(d) == p)
            return dynamic_cast<MyDocument*>(d);
    }
    return nullptr;
}

}  // namespace

// Decides between copy and move: it is a copy if the source allows nothing else, if the copy key
// is held, or if the drag did not start in this document or its outline.
bool MyDocument::is_ForceCopy(QObject* source, Qt::DropActions sourceActions, bool copyKey) const
{
    if ((sourceActions & Qt::CopyAction) && !(sourceActions & Qt::MoveAction))
        return true;
    if (copyKey)
        return true;
    return !(source && (source == this || source == mPListView));
}

bool MyDocument::allNodes_areInSameDictionary_ofIndex(const std::vector<TreeNode*>& nodes, TreeNode* target) const
{
    // No target means the root, and a leaf stands for the group it lies in.
    TreeNode* t = target ? target : mTreeRoot.get();
    if (t && !t->isGroup())
        t = t->nodeParent();
    if (!t || !t->isDictionary())
        return false;
    // A dictionary orders its entries by key, so moving them within it would change nothing. With
    // an empty list this is true as well, and the drop is then refused.
    return std::all_of(nodes.begin(), nodes.end(), [t](TreeNode* n) { return n->nodeParent() == t; });
}

int MyDocument::outlineView_validateDrop(const QMimeData* data, QObject* source, Qt::DropActions sourceActions,
                                         bool copyKey, TreeNode* item, int)
{
    if (mIsLocked)
        return kDragNone;
    // The root takes one top item, so a drop beside the tree is possible only while the tree is
    // empty.
    if (!item && mTreeRoot->numberOfChildren() > 0)
        return kDragNone;
    const bool nodes = data->hasFormat(QString::fromLatin1(kNodewellPboardType));
    MyDocument* sourceDoc = dragSourceDocument(data);
    if (nodes && !sourceDoc)
        return data->hasText() ? kDragGeneric : kDragNone;  // nodes of another process come as text
    if (!nodes)
        return data->hasText() ? kDragGeneric : kDragNone;
    // For a drag from another document that document is passed as the source, which is_ForceCopy()
    // does not know as its own; nodes are thus copied between documents and moved within one.
    const bool force = is_ForceCopy(sourceDoc == this ? source : sourceDoc, sourceActions, copyKey);
    if (force)
        return kDragGeneric;
    const std::vector<TreeNode*>& dragged = sourceDoc->draggedNodes();
    if (allNodes_areInSameDictionary_ofIndex(dragged, item))
        return kDragNone;
    // A group cannot move into itself or below itself: the move removes it first, and the target
    // would go with it.
    if (item && item->isDescendantOfNodeInArray(dragged))
        return kDragNone;
    return kDragGeneric;
}

bool MyDocument::outlineView_acceptDrop(const QMimeData* data, QObject* source, Qt::DropActions sourceActions,
                                        bool copyKey, TreeNode* item, int childIndex)
{
    if (mIsLocked)
        return false;
    TreeNode* parent = nullptr;
    int64_t index = 0;
    // Turns the outline's drop place into a parent and a position. On a leaf means right behind
    // it, on a group means inside it at 0, and a negative childIndex says that the drop was on the
    // item and not between rows.
    if (item && !item->isGroup()) {
        if (childIndex < 0) {
            parent = item->nodeParent();
            index = parent->indexOfChild(item) + 1;
        } else {
            parent = item->nodeParent();
            index = 0;
        }
    } else if (item && !item->isRoot()) {
        parent = item;
        index = childIndex < 0 ? 0 : childIndex;
    } else {
        parent = mTreeRoot->nodeIntoInsert();
        index = childIndex < 0 ? 0 : childIndex;
    }
    beginAction();
    MyDocument* sourceDoc = dragSourceDocument(data);
    std::vector<TreeNode*> select;
    if (data->hasFormat(QString::fromLatin1(kNodewellPboardType)) && sourceDoc) {
        const std::vector<TreeNode*> cover = TreeNode::minimumNodeCoverFromNodesInArray(sourceDoc->draggedNodes());
        PlistArray items, labels;
        // Values and labels are copied before anything is removed, as a move destroys the dragged
        // nodes.
        sourceDoc->getItems_labels_forNodes(cover, &items, &labels);
        const bool copying = is_ForceCopy(sourceDoc == this ? source : sourceDoc, sourceActions, copyKey);
        if (!copying) {
            for (TreeNode* n : cover) {
                // Each node removed in front of the target shifts it down by one. Moving the first
                // two of five to index 4: the first is at 0, giving 3; the second is then at 0
                // too, giving 2, and the pair ends up before the old fifth.
                if (n->nodeParent() == parent && parent->indexOfChild(n) < index)
                    --index;
                removeChild_fromParent(n, n->nodeParent());
            }
        }
        // Array positions are no keys: nodes from an array get "newKey" in a dictionary.
        PlistArray keys;
        // The list stays parallel to the items: a label that cannot serve as a key is replaced by
        // null and not left out.
        for (const PlistValue& l : labels)
            keys.append(l.isString() && l != PlistValue("Root") ? l : PlistValue());
        select = addItems_ofLabels_toParent_atIndex(items, keys, parent, index);
    } else if (data->hasText()) {
        // Dropped text becomes one new string item, without an attempt to read it as a property
        // list.
        TreeNode* n = addItem_ofLabel_toParent_toLabel(data->text(), PlistValue(), parent,
                                                       PlistValue(static_cast<long long>(index)));
        if (n)
            select.push_back(n);
    }
    setActionName(QStringLiteral("drop"));
    endAction();
    if (mPListView && !select.empty())
        mPListView->selectItems_byExtendingSelection(select, false);
    return true;
}

// ---- the scripting client

void MyDocument::setNodewellClient(const PlistDict& record)
{
    mClientDict = record;
    // A new client has not been told of a close yet, so the message is armed again.
    mClosedNotified = false;
    // The record can lock the document but not unlock it: false or no entry leaves the lock as it
    // is.
    if (const PlistValue* locked = record.number_ForKey(QStringLiteral("locked"));
        locked && locked->boolean().value_or(false))
        mIsLocked = true;
    synchronizeWindowTitleWithDocumentName();
}

// ---- validation

bool MyDocument::validateItem(QAction* item)
{
    const QString action = actionName(item);
    const bool hasSelection = !selectedNodes().empty();
    if (action == u"cut:" || action == u"delete:" || action == u"duplicate:")
        return !mIsLocked && hasSelection;
    if (action == u"copy:" || action == u"expandAllSelections:" || action == u"collapseAllSelections:")
        return hasSelection;
    if (action == u"paste:" || action == u"create:")
        return !mIsLocked;
    if (action == u"expandSelections:") {
        const std::vector<TreeNode*> s = selectedNodes();
        return std::any_of(s.begin(), s.end(),
                           [this](TreeNode* n) { return n->isGroup() && !mPListView->isItemExpanded(n); });
    }
    if (action == u"collapseSelections:") {
        const std::vector<TreeNode*> s = selectedNodes();
        return std::any_of(s.begin(), s.end(), [this](TreeNode* n) { return mPListView->isItemExpanded(n); });
    }
    if (action == u"performFindPanelAction:") {
        // The same menu item serves the pane and the outline, so the one with the focus answers;
        // for the outline tag 3 is disabled.
        if (editorPaneHasFocus())
            return mEditorView->validateItem(item);
        return tagOf(item) != 3;
    }
    if (action == u"centerSelectionInVisibleArea:")
        return true;
    if (action == u"revertDocumentToSaved:")
        return !mIsLocked && isDocumentEdited() && !fileURL().isEmpty();
    if (action == u"reopenDocument:")
        return !mIsLocked && !fileURL().isEmpty();
    if (action == u"lockPlist:") {
        // The check mark is set here each time, since the lock can also be changed by setLocked()
        // or by the scripting client.
        setItemState(item, mIsLocked ? 1 : 0);
        return true;
    }
    if (action == u"saveDocument:")
        return !mIsLocked;
    if (action == u"enterEditorValue:")
        return !mIsLocked && mEdittingNode && mEdittingNode == node_ToEdit();
    // There is something to cancel only if the text in the pane differs from the node's value.
    if (action == u"cancelEditorValue:")
        return mEdittingNode && mEditorView && mEditorView->toPlainText() != mEdittingNode->itemValue();
    if (action == u"setPlistFileFormat:") {
        setItemState(item, uint64_t(tagOf(item)) == mFileFormat ? 1 : 0);
        return true;
    }
    if (action == u"undo:" || action == u"redo:") {
        const bool undo = action == u"undo:";
        const QString name = undo ? undoStack()->undoText() : undoStack()->redoText();
        // The title is set before the lock is tested, so a locked document still shows which step
        // the disabled item stands for.
        item->setText(undo ? MyUndoManager::undoMenuTitleForUndoActionName(name)
                           : MyUndoManager::redoMenuTitleForUndoActionName(name));
        if (mIsLocked)
            return false;
        return undo ? undoStack()->canUndo() : undoStack()->canRedo();
    }
    return ZDocument::validateItem(item);
}
