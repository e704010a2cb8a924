/*
 * Runs a text search over a tree of nodes and drives the panel that starts it. A button or Return
 * first copies the controls into one shared state, then takes the first MyDocument in window order
 * and has it search or replace. The search itself gets all it needs as arguments and walks on in
 * document order without wrapping round to the start. The state holds plain pointers to the last
 * match, so the forget methods must drop them before a node or document is deleted.
 */
#include "FindPanel.h"

#include "MyDocument.h"
#include "TreeNode.h"
#include "ZDocumentController.h"
#include "ZMainMenu.h"
#include "ZTag.h"
#include "ui_FindPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace {

struct SharedState {
    QString find = QStringLiteral("");
    QString replace = QStringLiteral("");
    uint32_t options = 0;
    MyDocument* matchDocument = nullptr;
    TreeNode* matchNode = nullptr;
    int matchColumn = 0;
};

SharedState& state()
{
    static SharedState s;
    return s;
}

// The arguments of one search. The column says where the next node is entered: the caller's start
// column for the first node, 0 for those after it.
struct Context {
    QString needle;
    uint32_t options;
    int column;
    FindMatch* match;
};

// Tries the key, then the value, and fills the match only on a hit. The key is tried only at
// column 0, so a search entered at column 2 goes on with the value of the same node. Groups and
// the root are matched by key alone.
bool nodeMatchesFind(const TreeNode* node, Context& c)
{
    qsizetype start = 0, length = 0;
    if (c.column == 0 && FindPanel::stringMatchesFind(node->itemLabelText(), c.needle, c.options, &start, &length)) {
        *c.match = {0, start, length};
        return true;
    }
    if (!node->isGroup() && !node->isRoot() &&
        FindPanel::stringMatchesFind(node->itemValue(), c.needle, c.options, &start, &length)) {
        *c.match = {2, start, length};
        return true;
    }
    return false;
}

// The node itself, then its descendants in child order (without recursion).
TreeNode* findMatchInSubtree(TreeNode* node, Context& c)
{
    if (nodeMatchesFind(node, c))
        return node;
    // The start column holds for the first node only; its descendants are searched from the key
    // on.
    c.column = 0;
    if (!node->isGroup())
        return nullptr;
    // Each entry is a group with the index of its next child, so a deep tree grows this vector and
    // not the call stack.
    std::vector<std::pair<TreeNode*, int64_t>> stack{{node, 0}};
    while (!stack.empty()) {
        auto& [n, next] = stack.back();
        if (next >= n->numberOfChildren()) {
            stack.pop_back();
            continue;
        }
        // The index is a reference into the vector, so it is advanced before emplace_back, which
        // may move the entries.
        TreeNode* child = n->childAtIndex(next++);
        if (nodeMatchesFind(child, c))
            return child;
        if (child->isGroup())
            stack.emplace_back(child, 0);
    }
    return nullptr;
}

}  // namespace

FindPanel::FindPanel()
{
    mWindow = new QWidget(nullptr, Qt::Tool);
    mWindow->setObjectName(QStringLiteral("FindPanel"));
    Ui::FindPanel ui;
    ui.setupUi(mWindow);
    installMainMenuKeyEquivalents(mWindow);
    for (QPushButton* b : mWindow->findChildren<QPushButton*>()) {
        // The tag is read once and captured, so changing it later has no effect. A button without
        // a tag gives 0, which saves the controls but starts no action.
        const long tag = tagOf(b);
        QObject::connect(b, &QPushButton::clicked, mWindow, [this, tag] { performFindPanelAction(int(tag)); });
    }
    if (auto* field = mWindow->findChild<QLineEdit*>(QStringLiteral("findTextField")))
        QObject::connect(field, &QLineEdit::returnPressed, mWindow, [this] { findNextAndOrderFindPanelOut(); });
}

FindPanel& FindPanel::shared()
{
    // Not deleted, so no widget is destroyed by static destructors after QApplication has ended.
    static FindPanel* panel = new FindPanel;
    return *panel;
}

void FindPanel::showPanel()
{
    FindPanel& p = shared();
    // Without this, save_Status would write the field's old text back over a find string set from
    // elsewhere.
    if (auto* field = p.mWindow->findChild<QLineEdit*>(QStringLiteral("findTextField")))
        field->setText(state().find);
    p.mWindow->show();
    p.mWindow->raise();
    p.mWindow->activateWindow();
}

uint32_t FindPanel::findOptions()
{
    return state().options;
}
QString FindPanel::findString()
{
    return state().find;
}
QString FindPanel::replaceString()
{
    return state().replace;
}
void FindPanel::setFindString(const QString& text)
{
    state().find = text;
}
void FindPanel::setReplaceString(const QString& text)
{
    state().replace = text;
}
void FindPanel::setFindOptions(uint32_t options)
{
    // Searching from the first row belongs to a single search and is not kept: 12 is stored as 4.
    state().options = options & ~kFromTop;
}

void FindPanel::noteMatch(MyDocument* document, TreeNode* node, int column)
{
    state().matchDocument = document;
    state().matchNode = node;
    state().matchColumn = column;
}

TreeNode* FindPanel::lastMatchNode()
{
    return state().matchNode;
}
int FindPanel::lastMatchColumn()
{
    return state().matchColumn;
}

// The test reads the stored node, so call this before the nodes are deleted. The document and
// column stay as they are.
void FindPanel::forgetNodesBelow(const TreeNode* node)
{
    if (state().matchNode && state().matchNode->isDescendant_OfNode(node))
        state().matchNode = nullptr;
}

void FindPanel::forgetDocument(const MyDocument* document)
{
    if (state().matchDocument == document) {
        state().matchDocument = nullptr;
        state().matchNode = nullptr;
    }
}

// Finds one candidate position and then tests it against the anchors. In "abab" the needle "ab"
// with ends-with gives start 2, length 2; with both anchors (3) it fails, since 2 is not 0. An
// empty needle matches nothing, and start and length are untouched on failure.
bool FindPanel::stringMatchesFind(const QString& text, const QString& needle, uint32_t options, qsizetype* start,
                                  qsizetype* length)
{
    if (needle.isEmpty())
        return false;
    const Qt::CaseSensitivity cs = (options & kIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Ends-with searches backwards, so that the last occurrence is the candidate.
    const qsizetype at = (options & kEndsWith) ? text.lastIndexOf(needle, -1, cs) : text.indexOf(needle, 0, cs);
    if (at < 0)
        return false;
    if ((options & kStartsWith) && at != 0)
        return false;
    if ((options & kEndsWith) && at + needle.size() != text.size())
        return false;
    *start = at;
    *length = needle.size();
    return true;
}

// A start column of 0 or more searches the start node and its descendants first; a negative one
// goes straight to what follows. From child 1 of a group that is the root's child 0, the loop
// tries the group's children from 2 on, then the root's from 1 on.
TreeNode* FindPanel::findNextMatchingNode(TreeNode* start, int startColumn, uint32_t options, const QString& needle,
                                          FindMatch* match)
{
    if (!start)
        return nullptr;
    Context c{needle, options, startColumn, match};
    if (startColumn >= 0) {
        if (TreeNode* n = findMatchInSubtree(start, c))
            return n;
    }
    // Then in document order: the siblings that follow, for the node and each ancestor.
    for (TreeNode* n = start; n && n->nodeParent() && !n->isRoot(); n = n->nodeParent()) {
        TreeNode* parent = n->nodeParent();
        for (int64_t i = n->row() + 1; i < parent->numberOfChildren(); ++i) {
            // A negative start column is still set here the first time, and would make the first
            // sibling's key be skipped.
            c.column = 0;
            if (TreeNode* found = findMatchInSubtree(parent->childAtIndex(i), c))
                return found;
        }
    }
    return nullptr;
}

void FindPanel::save_Status()
{
    auto* find = mWindow->findChild<QLineEdit*>(QStringLiteral("findTextField"));
    auto* replace = mWindow->findChild<QLineEdit*>(QStringLiteral("replaceTextField"));
    auto* ignore = mWindow->findChild<QCheckBox*>(QStringLiteral("ignoreCaseButton"));
    auto* match = mWindow->findChild<QComboBox*>(QStringLiteral("matchPopUp"));
    if (find)
        state().find = find->text();
    if (replace)
        state().replace = replace->text();
    uint32_t options = 0;
    // The index of the pop-up is used directly as the two anchor bits, from 0 for anywhere to 3
    // for the whole text. With nothing selected, -1 becomes 0.
    if (match)
        options |= uint32_t(std::clamp(match->currentIndex(), 0, 3));
    if (ignore && ignore->isChecked())
        options |= kIgnoreCase;
    state().options = options;
}

MyDocument* FindPanel::main_Document() const
{
    if (!ZDocumentController::hasSharedDocumentController())
        return nullptr;
    const std::vector<ZDocument*> docs = ZDocumentController::sharedDocumentController()->documentsInWindowOrder();
    for (ZDocument* d : docs) {
        if (auto* m = dynamic_cast<MyDocument*>(d))
            return m;
    }
    return nullptr;
}

bool FindPanel::findText_InDocument_withOptions(MyDocument* document, uint32_t options)
{
    return document && document->findTextWithOptions(options);
}

// Saves the controls before it looks for a document, so they are kept even when none is open. Tag
// 3 adds the from-top bit for this call alone; tag 6 replaces first and then moves to the next
// match.
void FindPanel::performFindPanelAction(int tag)
{
    save_Status();
    MyDocument* doc = main_Document();
    if (!doc)
        return;
    switch (tag) {
    case 2: findText_InDocument_withOptions(doc, state().options); break;
    case 3: findText_InDocument_withOptions(doc, state().options | kFromTop); break;
    case 5: doc->replaceText(); break;
    case 6:
        doc->replaceText();
        findText_InDocument_withOptions(doc, state().options);
        break;
    default: break;
    }
}

// The panel is hidden whether or not a document or a match was found.
void FindPanel::findNextAndOrderFindPanelOut()
{
    save_Status();
    if (MyDocument* doc = main_Document())
        findText_InDocument_withOptions(doc, state().options);
    mWindow->hide();
}
