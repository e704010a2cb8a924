// The document's commands on a real window (offscreen): edits, their undo steps and titles,
// paste and copy, the lock, reopen, and the file formats.
#include "MyDocument.h"

#include "FindPanel.h"
#include "FontPanel.h"
#include "ListConvertSheet.h"
#include "MyEditorView.h"
#include "MyUndoManager.h"
#include "PListView.h"
#include "PlistCodec.h"
#include "Preferences.h"
#include "TestFiles.h"
#include "TreeNode.h"
#include "ZDocumentController.h"
#include "ZMainMenu.h"
#include "ZResponder.h"
#include "ZTag.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QSplitter>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Scope guard for one open document. The constructor reads the bytes, sets the path, builds the
// window and registers the document before showing it, so the window opens on the tree that was
// read. The destructor closes the document, so node pointers taken from it are for use inside the
// scope. Where two of these stand in one test, the later one closes first.
struct Doc {
    MyDocument* doc;
    // Empty bytes skip the read and leave the tree a new document starts with. An empty path
    // leaves the file URL unset, which suits tests that do not reopen or save by location.
    explicit Doc(const QByteArray& bytes = QByteArray(), const QString& path = QString())
    {
        doc = new MyDocument;
        if (!bytes.isEmpty()) {
            QString error;
            // A non-fatal check, because the fatal gtest macros return from the function and
            // cannot be used in a constructor. After a failed read the setup goes on, and the read
            // error is printed with the failure.
            EXPECT_TRUE(doc->readFromData_ofType_error(bytes, QString::fromLatin1(kXMLPlistType), &error))
                << error.toStdString();
        }
        if (!path.isEmpty())
            doc->setFileURL(QUrl::fromLocalFile(path));
        doc->makeWindowControllers();
        ZDocumentController::sharedDocumentController()->addDocument(doc);
        doc->showWindows();
    }
    ~Doc() { doc->close(); }
    // The tree root is a container above the rows, and its child 0 is the row of the top-level
    // value. It is looked up on each call, so it stays right after a reopen. It needs a root that
    // has a child, which is not so once the top-level row is deleted.
    TreeNode* top() const { return doc->treeRoot()->childAtIndex(0); }
    // The root's plist is the top-level value itself, not a list around it: a document holding one
    // string compares equal to that string.
    PlistValue value() const { return doc->treeRoot()->plist(); }
    // The false replaces the selection. A test that wants to add a row calls the view itself with
    // true.
    void select(std::vector<TreeNode*> nodes) { doc->plistView()->selectItems_byExtendingSelection(nodes, false); }
    // Goes the way of the menu: a throwaway action named "undo:" is validated, and validation
    // writes the title into its text, which is then read back.
    QString undoTitle()
    {
        QAction a;
        setActionName(&a, QStringLiteral("undo:"));
        doc->validateItem(&a);
        return a.text();
    }
    // Same route as undoTitle, but it returns the verdict of the validation. The tag is for
    // commands that share one action name and differ by number, such as setPlistFileFormat: with
    // 100 or 200.
    bool enabled(const char* action, long tag = 0)
    {
        QAction a;
        setActionName(&a, QString::fromLatin1(action));
        setTag(&a, tag);
        return doc->validateItem(&a);
    }
};

// The body is pasted in as it is, so it must be one well-formed element with its special
// characters already escaped.
QByteArray plistXml(const char* body)
{
    return QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\">") + body + "</plist>";
}

// Builds expected values. Only the value is kept and the read result is not checked, so a slip in
// the body is not reported here but where the value is compared.
PlistValue parse(const char* body)
{
    return readPlist(plistXml(body)).value;
}

}  // namespace

TEST(Document, ANewDocumentIsAnEmptyDictionarySavedAsXML)
{
    Doc d;
    EXPECT_TRUE(d.value() == PlistValue(PlistDict{}));
    // 100 is the XML format; the table in the next test also has 1 for old-style text and 200 for
    // binary.
    EXPECT_EQ(d.doc->fileFormat(), 100u);
    const std::optional<QByteArray> bytes = d.doc->dataOfType_error(QString::fromLatin1(kXMLPlistType), nullptr);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->contains("<dict/>")) << bytes->toStdString();
    // Building the initial dictionary must not count as an edit, or a fresh document would offer
    // an undo.
    EXPECT_EQ(d.doc->undoStack()->count(), 0);
}

TEST(Document, FormatsFollowTheFileAndTheSaveType)
{
    // The type and format are what the document must report after reading, and binaryOut is what
    // saving under that type must write. The old-style row keeps format 1 but has the XML type, so
    // it is read in one form and written in another.
    struct Case {
        const char* name;
        QByteArray input;
        const char* type;
        uint64_t format;
        bool binaryOut;
    };
    // Holds an integer beside a string, so that a format that loses number types shows up in the
    // round trip.
    const PlistValue v = PlistDict{{"a", PlistArray{1, "x"}}};
    const Case cases[] = {
        {"old-style", "{ a = (1, x); }", kXMLPlistType, 1, false},
        {"xml", writePlist(v, PlistFormat::XML), kXMLPlistType, 100, false},
        {"binary", writePlist(v, PlistFormat::Binary), kBinaryPlistType, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper passes the XML type for every input. The binary case still has to end up with
        // the binary type, so type and format must come from the bytes and not from the type given
        // to the read.
        Doc d(c.input);
        EXPECT_EQ(d.doc->fileType(), QString::fromLatin1(c.type));
        EXPECT_EQ(d.doc->fileFormat(), c.format);
        const std::optional<QByteArray> out = d.doc->dataOfType_error(d.doc->fileType(), nullptr);
        // Fatal, since the optional is dereferenced next. A failure here leaves the whole test,
        // not just this case.
        ASSERT_TRUE(out);
        // Binary property lists begin with the signature "bplist00", so the first bytes tell the
        // two outputs apart.
        EXPECT_EQ(out->startsWith("bplist00"), c.binaryOut);
        const PlistReadResult back = readPlist(*out);
        ASSERT_TRUE(back.ok());
        // The old-style file has only strings: its 1 is the string "1".
        const PlistValue expected = c.format != 1 ? v : PlistValue(PlistDict{{"a", PlistArray{"1", "x"}}});
        EXPECT_TRUE(back.value == expected);
    }
    // The format command chooses, and a save type overrides it.
    Doc d(writePlist(v, PlistFormat::XML));
    // Picks binary for a document that was read as XML. The type "other" in the next check names
    // no format, so this choice decides; with the XML type the same document is written as XML
    // again.
    d.doc->setPlistFileFormat(200);
    EXPECT_TRUE(d.doc->dataOfType_error(QStringLiteral("other"), nullptr)->startsWith("bplist00"));
    EXPECT_FALSE(d.doc->dataOfType_error(QString::fromLatin1(kXMLPlistType), nullptr)->startsWith("bplist00"));
    EXPECT_TRUE(d.enabled("setPlistFileFormat:", 100));
}

TEST(Document, CreateInADictionaryGivesNewKeyThenNewKey2AndUndoTitlesNameTheAction)
{
    Doc d(plistXml("<dict><key>a</key><string>1</string></dict>"));
    // The selected row is a leaf inside the dictionary, so new items become its siblings. With the
    // dictionary itself selected the target could be read in more than one way.
    d.select({d.top()->childAtIndex(0)});
    d.doc->create();
    d.doc->create();
    // The first free name has no number and the second starts at 2: newKey, then newKey2. Both get
    // the same placeholder string.
    EXPECT_TRUE(d.value() == PlistValue(PlistDict{{"a", "1"}, {"newKey", "New String"}, {"newKey2", "New String"}}));
    EXPECT_EQ(d.undoTitle(), QStringLiteral("Undo New Item"));
    // Each create is a step of its own: one undo takes newKey2 away and leaves newKey.
    d.doc->undoStack()->undo();
    EXPECT_FALSE(d.top()->childForKey("newKey2"));
    EXPECT_TRUE(d.top()->childForKey("newKey"));
}

TEST(Document, UndoTitlesUseTheTableOrTheKey)
{
    // These are static lookups by action name and need no document, unlike undoTitle, which goes
    // through menu validation.
    EXPECT_EQ(MyUndoManager::undoMenuTitleForUndoActionName("delete"), QStringLiteral("Undo Delete"));
    EXPECT_EQ(MyUndoManager::redoMenuTitleForUndoActionName("paste"), QStringLiteral("Redo Paste"));
    // No entry: the key itself inside the format.
    EXPECT_EQ(MyUndoManager::undoMenuTitleForUndoActionName("drop"), QStringLiteral("Undo undo-drop"));
}

TEST(Document, DeletingAndUndoingPutsNodesBackWhereTheyWere)
{
    Doc d(plistXml("<dict><key>arr</key><array><string>a</string><string>b</string><string>c</string></array>"
                   "<key>k</key><integer>5</integer></dict>"));
    const PlistValue before = d.value();
    TreeNode* arr = d.top()->childForKey("arr");
    // Expanded so that the elements show as rows, as they would for a user picking one.
    d.doc->plistView()->expandItem(arr);
    // The middle element is taken on purpose: undo has to put it back at index 1, and appending it
    // would give a, c, b and fail the comparison.
    d.select({arr->childAtIndex(1)});
    d.doc->deleteSelections();
    EXPECT_TRUE(d.value() == parse("<dict><key>arr</key><array><string>a</string><string>c</string></array>"
                                   "<key>k</key><integer>5</integer></dict>"));
    // The row that followed is selected now.
    ASSERT_EQ(d.doc->selectedNodes().size(), 1u);
    EXPECT_EQ(*d.doc->selectedNodes()[0]->plist().string(), QStringLiteral("c"));
    EXPECT_EQ(d.undoTitle(), QStringLiteral("Undo Delete"));
    d.doc->undoStack()->undo();
    EXPECT_TRUE(d.value() == before);

    // Now a dictionary entry instead of an array element, and through redo as well, so the step
    // has to work in both directions more than once.
    d.select({d.top()->childForKey("k")});
    d.doc->deleteSelections();
    d.doc->undoStack()->undo();
    EXPECT_TRUE(d.value() == before);
    d.doc->undoStack()->redo();
    EXPECT_FALSE(d.top()->childForKey("k"));

    // A group and one of its children go once.
    d.doc->undoStack()->undo();
    // The child "a" lies inside the selected array. Only the array may be removed and put back;
    // handling the child a second time would leave the undo with one node too many, which the
    // comparison with the first snapshot would show.
    d.select({arr, arr->childAtIndex(0)});
    d.doc->deleteSelections();
    EXPECT_TRUE(d.value() == parse("<dict><key>k</key><integer>5</integer></dict>"));
    d.doc->undoStack()->undo();
    EXPECT_TRUE(d.value() == before);

    // Deleting the top-level row empties the document; create then makes a new top level.
    d.select({d.top()});
    // From here until the next create the root has no child, so top() must not be called in
    // between.
    d.doc->deleteSelections();
    EXPECT_EQ(d.doc->treeRoot()->numberOfChildren(), 0);
    d.doc->create();
    // With an empty root there is no dictionary to hold a key, so the new string becomes the whole
    // value of the document.
    EXPECT_TRUE(d.value() == PlistValue("New String"));
}

TEST(Document, RenamingAKeyToOneInUseAppendsANumber)
{
    Doc d(plistXml("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer></dict>"));
    // Column 0 is the key, 1 the type and 2 the value. Setting data through the model is the path
    // an in-place cell edit takes.
    const QModelIndex keyCell = d.doc->plistView()->plistModel()->indexForNode(d.top()->childForKey("a"), 0);
    d.doc->plistView()->plistModel()->setData(keyCell, QStringLiteral("b"));
    // The entry already called b keeps its name, and the renamed one yields: a with value 1
    // becomes b2, still with value 1. Replacing the other entry would lose its 2.
    EXPECT_TRUE(d.value() == parse("<dict><key>b</key><integer>2</integer><key>b2</key><integer>1</integer></dict>"));
    // The rename and its added number are one step, so a single undo brings back a.
    d.doc->undoStack()->undo();
    EXPECT_TRUE(d.top()->childForKey("a"));
    EXPECT_FALSE(d.top()->childForKey("b2"));
}

TEST(Document, InPlaceEditsOfValuesAndTypes)
{
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Passing through a
    // double would turn it into 9007199254740992, and the typed ...995 below into ...996, so the
    // exact text proves the integer path.
    Doc d(plistXml("<dict><key>n</key><integer>9007199254740993</integer><key>s</key><string>42</string>"
                   "<key>t</key><date>2020-01-01T00:00:00Z</date></dict>"));
    PListModel* m = d.doc->plistView()->plistModel();
    // Typing a whole number keeps an integer.
    m->setData(m->indexForNode(d.top()->childForKey("n"), 2), QStringLiteral("9007199254740995"));
    // The type is checked apart from the digits, because a real number could print the same way
    // for smaller values.
    EXPECT_TRUE(d.top()->childForKey("n")->plist().isIntegerType());
    EXPECT_EQ(d.top()->childForKey("n")->plist().description(), QStringLiteral("9007199254740995"));
    // String to Number, by the type pop-up.
    m->setData(m->indexForNode(d.top()->childForKey("s"), 1), int(PlistType::Number));
    // The string "42" has to become the integer 42 and not a real 42.0, hence the second check on
    // the type.
    EXPECT_TRUE(d.top()->childForKey("s")->plist() == PlistValue(42));
    EXPECT_TRUE(d.top()->childForKey("s")->plist().isIntegerType());
    // A text that is no date changes nothing.
    const int steps = d.doc->undoStack()->count();
    m->setData(m->indexForNode(d.top()->childForKey("t"), 2), QStringLiteral("next week"));
    // A refused edit must also leave no empty step behind, or undo would seem to do nothing once.
    EXPECT_EQ(d.doc->undoStack()->count(), steps);
    // Keys of array elements are not editable; the type pop-up is, on every row.
    Doc a(plistXml("<array><string>x</string></array>"));
    PListModel* am = a.doc->plistView()->plistModel();
    TreeNode* x = a.top()->childAtIndex(0);
    // An element's place in the array is its label, so there is no key to rename. In the rows
    // below, a group has no value text of its own to edit, and the top-level row has a fixed
    // label.
    EXPECT_FALSE(am->flags(am->indexForNode(x, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(am->flags(am->indexForNode(x, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(am->flags(am->indexForNode(a.top(), 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(am->flags(am->indexForNode(a.top(), 0)) & Qt::ItemIsEditable);  // "Root"
}

TEST(Document, ChangingAnArrayToADictionaryAsksWithTheSheet)
{
    // Five elements, an odd count, so that a conversion into pairs has one left over.
    Doc d(plistXml("<dict><key>arr</key><array><string>a</string><string>b</string><string>c</string>"
                   "<string>d</string><string>e</string></array><key>empty</key><array/></dict>"));
    PListModel* m = d.doc->plistView()->plistModel();
    // An empty array converts at once.
    m->setData(m->indexForNode(d.top()->childForKey("empty"), 1), int(PlistType::Dictionary));
    EXPECT_TRUE(d.top()->childForKey("empty")->plist() == PlistValue(PlistDict{}));
    EXPECT_EQ(d.undoTitle(), QStringLiteral("Undo Change Type"));

    // One sheet serves all documents and remembers the last confirmed mode for the life of the
    // process. The next check for mode 1 therefore holds only if no conversion was confirmed with
    // another mode earlier in the same run.
    ListConvertSheet& sheet = ListConvertSheet::shared();
    EXPECT_EQ(ListConvertSheet::lastConfirmedMode(), 1);
    // This only opens the sheet. The array stays as it is until the sheet closes, so the tests
    // must call closeSheet to see a result.
    m->setData(m->indexForNode(d.top()->childForKey("arr"), 1), int(PlistType::Dictionary));
    ASSERT_TRUE(sheet.sheet()->isVisible());
    // The sheet has a list for each direction: tag 200 for array to dictionary, and 201, used
    // further down, for dictionary to array.
    auto* list = qobject_cast<QListWidget*>(viewWithTag(sheet.sheet(), 200));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->currentRow(), 1);  // the first conversion of a run preselects mode 1
    // Cancel: nothing changes, no step.
    const int steps = d.doc->undoStack()->count();
    // 101 is the cancelling code and 100 the confirming one. Cancelling must not store the mode
    // either, since the mode is recorded on confirmation.
    sheet.closeSheet(101);
    EXPECT_EQ(d.doc->undoStack()->count(), steps);
    EXPECT_TRUE(d.top()->childForKey("arr")->isArray());

    m->setData(m->indexForNode(d.top()->childForKey("arr"), 1), int(PlistType::Dictionary));
    list->setCurrentRow(4);
    sheet.closeSheet(100);
    // Mode 4 takes keys first and values after them. Of a, b, c, d, e the first two become the
    // keys of the next two, giving a to c and b to d, and the leftover e becomes a key with an
    // empty string.
    EXPECT_TRUE(d.top()->childForKey("arr")->plist() == PlistValue(PlistDict{{"a", "c"}, {"b", "d"}, {"e", ""}}));
    EXPECT_EQ(ListConvertSheet::lastConfirmedMode(), 4);
    // The next time, also the other way, mode 4 is preselected.
    m->setData(m->indexForNode(d.top()->childForKey("arr"), 1), int(PlistType::Array));
    auto* back = qobject_cast<QListWidget*>(viewWithTag(sheet.sheet(), 201));
    EXPECT_EQ(back->currentRow(), 4);
    sheet.closeSheet(100);
    // The same mode backwards writes all keys and then all values. The empty string made for e is
    // kept, so the result has six elements and not the five it started from.
    EXPECT_TRUE(d.top()->childForKey("arr")->plist() == PlistValue(PlistArray{"a", "b", "e", "c", "d", ""}));
}

TEST(Document, CopyTakesTheMinimumCoverAndPasteLandsAfterTheLastSelectedRow)
{
    Doc d(plistXml("<dict><key>g</key><dict><key>x</key><integer>1</integer></dict>"
                   "<key>z</key><string>last</string></dict>"));
    TreeNode* g = d.top()->childForKey("g");
    d.doc->plistView()->expandItem(g);
    // Selects the group and the entry inside it, the case in which copying row by row would put x
    // on the clipboard twice.
    d.select({g, g->childAtIndex(0)});
    d.doc->copy();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime->hasFormat(QString::fromLatin1(kNodewellPboardType)));
    // The private flavour is itself a property list: a dictionary with the parallel arrays "items"
    // and "labels", where labels hold the keys so that a paste can reuse them.
    const PlistValue nodes = readPlist(mime->data(QString::fromLatin1(kNodewellPboardType))).value;
    ASSERT_TRUE(nodes.dict());
    EXPECT_EQ(nodes.dict()->array_ForKey("items")->count(), 1);  // the child inside the group goes once
    EXPECT_EQ(*nodes.dict()->array_ForKey("labels")->at(0).string(), QStringLiteral("g"));
    // The text flavour for one node is the plist of its value alone. The key g travels only in the
    // private flavour.
    EXPECT_TRUE(readPlist(mime->text().toUtf8()).value == g->plist());

    // Pasted with the expanded group selected: after the group, in its parent.
    d.select({g});
    d.doc->paste();
    // The name g is taken, so the copy becomes g2. It is found in the top dictionary and not
    // inside g, although g was selected and open.
    EXPECT_TRUE(d.top()->childForKey("g2"));
    EXPECT_TRUE(d.top()->childForKey("g2")->plist() == g->plist());
    EXPECT_EQ(d.undoTitle(), QStringLiteral("Undo Paste"));
    // With a collapsed row selected: just after it, in its parent.
    d.doc->plistView()->collapseItem(g);
    d.select({d.top()->childForKey("z")});
    d.doc->paste();
    // g and g2 are both in use by now, so the next free name is g3.
    EXPECT_TRUE(d.top()->childForKey("g3"));
    // With nothing selected: appended to the top level.
    Doc a(plistXml("<array><string>a</string></array>"));
    // This copy replaces the clipboard contents, which matters for the last paste of the test.
    a.select({a.top()->childAtIndex(0)});
    a.doc->copy();
    a.doc->plistView()->clearSelection();
    a.doc->paste();
    EXPECT_TRUE(a.value() == PlistValue(PlistArray{"a", "a"}));
    // An array element pasted into a dictionary gets a new key.
    d.doc->plistView()->clearSelection();
    // Pastes the element copied from the other document, no longer the group g. It came from an
    // array and carries no key.
    d.doc->paste();
    EXPECT_TRUE(d.top()->childForKey("newKey"));
}

TEST(Document, WhileLockedNothingChangesButCopyWorks)
{
    Doc d(plistXml("<array><string>a</string><string>b</string></array>"));
    // Selected before locking, so that cut, delete and duplicate have a row to work on and their
    // refusal comes from the lock.
    d.select({d.top()->childAtIndex(0)});
    // The command is a toggle: this call locks, and the one near the end of the test unlocks.
    d.doc->lockPlist();
    const PlistValue before = d.value();
    // Also puts nodes on the clipboard, so the paste below has something to insert and fails for
    // no other reason than the lock.
    d.doc->copy();
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(kNodewellPboardType)));
    d.doc->cut();
    d.doc->paste();
    d.doc->deleteSelections();
    d.doc->create();
    d.doc->duplicate();
    PListModel* m = d.doc->plistView()->plistModel();
    // Edits the cell through the model, which bypasses the commands; the lock has to hold there
    // too.
    m->setData(m->indexForNode(d.top()->childAtIndex(1), 2), QStringLiteral("changed"));
    EXPECT_TRUE(d.value() == before);
    EXPECT_EQ(d.doc->undoStack()->count(), 0);
    for (const char* action : {"cut:", "delete:", "duplicate:", "paste:", "create:", "saveDocument:", "undo:"})
        EXPECT_FALSE(d.enabled(action)) << action;
    EXPECT_TRUE(d.enabled("copy:"));
    EXPECT_TRUE(d.enabled("lockPlist:"));
    d.doc->lockPlist();
    // The row is still selected after unlocking, so delete is available again at once.
    EXPECT_TRUE(d.enabled("delete:"));
}

TEST(Document, ReopenKeepsTheExpandedRows)
{
    // Declared before the document and so destroyed after it: the document is closed while the
    // folder object still exists.
    ztest::TempTree tree;
    const QByteArray body = plistXml("<dict><key>a</key><dict><key>b</key><array><string>x</string>"
                                     "<array><string>deep</string></array></array></dict>"
                                     "<key>c</key><dict><key>d</key><integer>1</integer></dict></dict>");
    const QString path = tree.write("r.plist", body);
    // Gets the bytes for the first read and the path for the later ones, since reopening reads
    // from the file.
    Doc d(body, path);
    PListView* v = d.doc->plistView();
    TreeNode* a = d.top()->childForKey("a");
    // Opened from the outside in. The last of the three is an array element, which has no key and
    // can be found again only by its position, index 1.
    v->expandItem(a);
    v->expandItem(a->childForKey("b"));
    v->expandItem(a->childForKey("b")->childAtIndex(1));
    d.doc->reopenDocument();
    // Looked up afresh, because the reopen builds the tree again from the file. The view pointer
    // is kept and used on the new nodes.
    TreeNode* a2 = d.top()->childForKey("a");
    ASSERT_NE(a2, nullptr);
    // The test did not expand the top row itself; it was open from the start and must still be.
    EXPECT_TRUE(v->isItemExpanded(d.top()));
    EXPECT_TRUE(v->isItemExpanded(a2));
    EXPECT_TRUE(v->isItemExpanded(a2->childForKey("b")));
    EXPECT_TRUE(v->isItemExpanded(a2->childForKey("b")->childAtIndex(1)));
    // A collapsed row has to stay collapsed, which rules out a reopen that simply expands
    // everything.
    EXPECT_FALSE(v->isItemExpanded(d.top()->childForKey("c")));
    // The file lost the inner array: that level stops, the rest still opens.
    ztest::writeFile(path,
                     plistXml("<dict><key>a</key><dict><key>b</key><array><string>x</string></array></dict></dict>"));
    d.doc->reopenDocument();
    EXPECT_TRUE(v->isItemExpanded(d.top()->childForKey("a")->childForKey("b")));
}

TEST(Document, ThePaneCommitsCancelsAndUndoesItsOwnTyping)
{
    Doc d(plistXml("<dict><key>s</key><string>one</string><key>t</key><date>2020-01-01T00:00:00Z</date>"
                   "<key>g</key><array/></dict>"));
    MyEditorView* pane = d.doc->editorView();
    // A group or two rows: the pane is empty.
    d.select({d.top()->childForKey("g")});
    EXPECT_TRUE(pane->toPlainText().isEmpty());
    d.select({d.top()->childForKey("s")});
    EXPECT_EQ(pane->toPlainText(), QStringLiteral("one"));
    // The true adds t to the selected s, which makes two rows.
    d.doc->plistView()->selectItems_byExtendingSelection({d.top()->childForKey("t")}, true);
    EXPECT_TRUE(pane->toPlainText().isEmpty());

    d.select({d.top()->childForKey("s")});
    pane->setFocus();
    // Puts the cursor behind "one", so that typing appends to the text.
    pane->moveCursor(QTextCursor::End);
    QTest::keyClicks(pane, QStringLiteral(" two"));
    QTest::keyClick(pane, Qt::Key_Return);  // a line break
    QTest::keyClicks(pane, QStringLiteral("three"));
    // Typed text lives in the pane alone until it is committed, so the node still has its old
    // string.
    EXPECT_EQ(*d.top()->childForKey("s")->plist().string(), QStringLiteral("one"));
    QTest::keyClick(pane, Qt::Key_Return, Qt::ShiftModifier);  // commits
    EXPECT_EQ(*d.top()->childForKey("s")->plist().string(), QStringLiteral("one two\nthree"));
    EXPECT_EQ(d.undoTitle(), QStringLiteral("Undo Edit Value"));

    // Cancel restores the node's text; undo brings the typed text back.
    QTest::keyClicks(pane, QStringLiteral(" four"));
    // Cancelling goes onto the document's undo stack. The undo that follows takes back the cancel
    // and not the earlier commit, so the pane shows " four" again.
    d.doc->cancelEditorValue();
    EXPECT_EQ(pane->toPlainText(), QStringLiteral("one two\nthree"));
    d.doc->undoStack()->undo();
    EXPECT_EQ(pane->toPlainText(), QStringLiteral("one two\nthree four"));

    // A date pane with a text that is no date: nothing changes.
    d.select({d.top()->childForKey("t")});
    pane->setString(QStringLiteral("not a date"));
    // Commits the pane the way Shift-Return does. Text that cannot be read as a date must leave
    // the node a date and not turn it into a string.
    d.doc->enterEditorValue();
    EXPECT_TRUE(d.top()->childForKey("t")->plist().isDate());
    // Another row is clicked: the pane commits first.
    d.select({d.top()->childForKey("s")});
    pane->setString(QStringLiteral("typed"));
    // A real click at the centre of the row for t. It is sent to the viewport because item views
    // take mouse events there and visualRect uses its coordinates.
    QTest::mouseClick(d.doc->plistView()->viewport(), Qt::LeftButton, {},
                      d.doc->plistView()
                          ->visualRect(d.doc->plistView()->plistModel()->indexForNode(d.top()->childForKey("t")))
                          .center());
    // The text went to s, the row being left, and not to t, the row being clicked.
    EXPECT_EQ(*d.top()->childForKey("s")->plist().string(), QStringLiteral("typed"));
}

TEST(Document, ThePaneGrowsForLongValuesWithinLimits)
{
    QByteArray longString;
    for (int i = 0; i < 40; ++i)
        longString += "line\n";
    // The pointer from constData is into a temporary that lives until the end of this statement,
    // by which time the document has read its own copy. The value has 41 lines: 40 and the closing
    // "end".
    Doc tall(plistXml(("<dict><key>s</key><string>" + longString + "end</string></dict>").constData()));
    // The first layout of the window, as it opened.
    QSplitter* split = tall.doc->splitView();
    // Lets the pending layout run before the sizes are read.
    QApplication::processEvents();
    const int H = split->height();
    // Index 0 is the outline and 1 the pane. The pane may take three tenths of the height, with a
    // little slack for whole pixels: at a height of 600 this check and the next allow 178 to 181.
    EXPECT_LE(split->sizes()[1], int(0.3 * H) + 1);
    EXPECT_GE(split->sizes()[1], int(0.3 * H) - 2);
    EXPECT_GE(split->sizes()[0], 52);
    // One-line values keep the pane's size.
    Doc flat(plistXml("<dict><key>s</key><string>one</string></dict>"));
    flat.doc->windowForSheet()->resize(640, 600);
    QApplication::processEvents();
    const int before = flat.doc->splitView()->sizes()[1];
    // Asks for the layout again with a one-line value, which gives no cause to grow, so the size
    // must come out unchanged.
    flat.doc->splitView_resizeSubviews();
    EXPECT_EQ(flat.doc->splitView()->sizes()[1], before);
    // The outline never gets lower than 52.
    flat.doc->splitView()->setSizes({10, 590});
    flat.doc->splitView_resizeSubviews();
    EXPECT_GE(flat.doc->splitView()->sizes()[0], 52);
    // The longest single string counts, not the sum: the empty string does not add to the 2 lines
    // of "a\nb". An empty array has nothing to count and gives 0, and a number counts as one line.
    EXPECT_EQ(MyDocument::maxLineCountInPlist(parse("<array><string></string><string>a\nb</string></array>")), 2);
    EXPECT_EQ(MyDocument::maxLineCountInPlist(parse("<array/>")), 0);
    EXPECT_EQ(MyDocument::maxLineCountInPlist(parse("<integer>3</integer>")), 1);
}

TEST(Document, TheOutlineSelectsNoRowOnACarriageReturnAndOnlyTheNodeToSelect)
{
    Doc d(plistXml("<dict><key>a</key><string>1</string><key>b</key><string>2</string>"
                   "<key>c</key><string>3</string></dict>"));
    TreeNode* a = d.top()->childForKey("a");
    TreeNode* b = d.top()->childForKey("b");
    // The rule looks at the text of a key press and not at the key code. Return, keypad Enter and
    // Ctrl-M all carry "\r" and are refused, while the arrow without text passes, as does the
    // release of Return.
    const QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    const QKeyEvent enterKey(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
    const QKeyEvent ctrlM(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier, QStringLiteral("\r"));
    const QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    const QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    const QKeyEvent returnUp(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    const QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    struct Case {
        const char* what;
        const QEvent* event;
        bool allowed;
    } cases[] = {
        // clang-format off
        {"no event", nullptr, true},          {"a click", &click, true},
        {"the down arrow", &down, true},      {"a letter", &letter, true},
        {"Return", &returnKey, false},        {"keypad Enter", &enterKey, false},
        {"Ctrl-M", &ctrlM, false},            {"Return released", &returnUp, true},
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.doc->outlineView_shouldSelectItem(b, c.event), c.allowed) << c.what;

    // The view asks for every selection a key makes: a carriage return moves nothing.
    PListView* view = d.doc->plistView();
    view->setFocus();
    d.select({a});
    // Makes a the current row without touching the selection. Arrow keys start from the current
    // row, so without this the next Down could set out from elsewhere.
    view->selectionModel()->setCurrentIndex(view->plistModel()->indexForNode(a), QItemSelectionModel::NoUpdate);
    // An arrow key that carries a carriage return, which a keyboard would not send. The key asks
    // for a move and the text forbids it, so an unchanged selection shows that the view consulted
    // the rule.
    QKeyEvent downWithReturn(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(view, &downWithReturn);
    EXPECT_EQ(view->allSelectedItems(), std::vector<TreeNode*>{a});
    QTest::keyClick(view, Qt::Key_Down);
    // Getting b and not c also shows that the refused key left the current row on a.
    EXPECT_EQ(view->allSelectedItems(), std::vector<TreeNode*>{b});

    // Return ending an edit of a key keeps the renamed node selected alone.
    view->editColumn_row_select(PListModel::MainColumn, view->rowForNode(b));
    // Fatal, since the editor is used in the next lines and exists only while a cell is being
    // edited.
    ASSERT_TRUE(view->fieldEditor());
    // The old key is selected as a whole, so typing replaces it: "bee" and not "bbee".
    view->fieldEditor()->selectAll();
    QTest::keyClicks(view->fieldEditor(), QStringLiteral("bee"));
    QTest::keyClick(view->fieldEditor(), Qt::Key_Return);
    QApplication::processEvents();  // the cell commits after the key
    // Found by its new key. The Return that ended the edit must neither move the selection on to c
    // nor drop it.
    TreeNode* bee = d.top()->childForKey("bee");
    ASSERT_TRUE(bee);
    EXPECT_EQ(view->allSelectedItems(), std::vector<TreeNode*>{bee});
}

TEST(Document, TheFontPanelSetsTheFontOfTheFocusedViewAndShowsTheOutlines)
{
    Doc d(plistXml("<dict><key>s</key><string>text</string></dict>"));
    QWidget* window = d.doc->windowForSheet();
    PListView* view = d.doc->plistView();
    MyEditorView* pane = d.doc->editorView();
    FontPanel& panel = FontPanel::shared();
    panel.orderFront();
    window->activateWindow();
    // Activation arrives asynchronously, and the panel follows the active window, so nothing below
    // makes sense until it has happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    view->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(panel.mainWindow(), window);

    // The window becomes main with the outline focused: the panel shows the outline's font.
    view->set_Font(QFont(QStringLiteral("DejaVu Serif"), 17));
    // The window is already active and gets no new activation by itself. Sending the event by hand
    // makes the panel read the focused view's font again.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window, &activate);
    // QFontInfo tells the family actually in use after font matching, whereas QFont only repeats
    // the one asked for. The test therefore needs the DejaVu fonts installed.
    EXPECT_EQ(QFontInfo(panel.panelFont()).family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(panel.dialog()->currentFont().pointSizeF(), 17.0);
    // With the pane focused, the panel keeps what it showed.
    pane->setFocus();
    QApplication::sendEvent(window, &activate);
    EXPECT_EQ(QFontInfo(panel.panelFont()).family(), QStringLiteral("DejaVu Serif"));

    // A font picked in the panel goes to the focused view only.
    const QFont paneBefore = pane->baseFont();
    view->setFocus();
    QApplication::processEvents();
    // Changing the dialog's current font stands in for the user's pick; the dialog signals the
    // change and the panel passes it on.
    panel.dialog()->setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono"), 20));
    EXPECT_EQ(QFontInfo(view->get_Font()).family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(view->get_Font().pointSizeF(), 20.0);
    EXPECT_EQ(pane->baseFont(), paneBefore);
    pane->setFocus();
    QApplication::processEvents();
    panel.dialog()->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    EXPECT_EQ(QFontInfo(pane->baseFont()).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(pane->baseFont().pointSizeF(), 11.0);
    // The pane's text document has to follow the base font, otherwise the setting would be stored
    // but not seen.
    EXPECT_EQ(QFontInfo(pane->document()->defaultFont()).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(view->get_Font()).family(), QStringLiteral("DejaVu Sans Mono"));
    // Showing a font sends nothing.
    panel.setPanelFont(QFont(QStringLiteral("DejaVu Serif"), 9));
    EXPECT_EQ(QFontInfo(pane->baseFont()).family(), QStringLiteral("DejaVu Sans"));

    // With the preferences panel main, a picked font is the chosen record's pending font.
    Preferences::ShowPanel();
    Preferences& prefs = Preferences::shared();
    ASSERT_TRUE(QTest::qWaitForWindowActive(prefs.window()));
    // Tag 101 is the toggle that chooses the record, and tag 102 is asked below for the
    // description of that record's font.
    auto* tableToggle = qobject_cast<QAbstractButton*>(prefs.control_WithTag(101));
    ASSERT_TRUE(tableToggle);
    tableToggle->click();
    QApplication::processEvents();
    ASSERT_EQ(panel.mainWindow(), prefs.window());
    panel.dialog()->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 12));
    EXPECT_EQ(prefs.describedFont(102), QStringLiteral("DejaVu Serif 12.0 pt"));
    // The outline's font stays put: while the preferences window is main, a pick goes there and
    // not to a document behind it.
    EXPECT_EQ(QFontInfo(view->get_Font()).family(), QStringLiteral("DejaVu Sans Mono"));
    // The font panel is shared by the whole process, so the test ends with it hidden.
    prefs.ButtonPressed(2);
    EXPECT_FALSE(panel.isVisible());
}
