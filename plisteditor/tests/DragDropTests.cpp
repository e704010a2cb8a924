// Drops on the outline, through the document's validation and acceptance with the drag data
// its own outline writes; promised files; requests of a scripting client.
#include "MyDocument.h"

#include "NodewellScripting.h"
#include "PListView.h"
#include "PlistCodec.h"
#include "TestFiles.h"
#include "TreeNode.h"
#include "ZDocumentController.h"
#include "ZResponder.h"

#include <QAction>
#include <QDir>
#include <QMimeData>
#include <QRegularExpression>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Opens a document with its window, as the application would. The caller has to close it; the
// tests do so on their last line, and a fatal failure before that leaves the document open.
MyDocument* openDoc(const char* body, const QString& path = QString())
{
    auto* doc = new MyDocument;
    EXPECT_TRUE(doc->readFromData_ofType_error(QByteArray("<plist version=\"1.0\">") + body + "</plist>",
                                               QString::fromLatin1(kXMLPlistType), nullptr));
    if (!path.isEmpty())
        doc->setFileURL(QUrl::fromLocalFile(path));
    doc->makeWindowControllers();
    ZDocumentController::sharedDocumentController()->addDocument(doc);
    doc->showWindows();
    return doc;
}

PlistValue parse(const char* body)
{
    return readPlist(QByteArray("<plist version=\"1.0\">") + body + "</plist>").value;
}

// A drag of the nodes from the source dropped on (item, childIndex) of the target.
bool drop(MyDocument* source, std::vector<TreeNode*> nodes, MyDocument* target, TreeNode* item, int childIndex,
          bool copyKey = false)
{
    // The drag data is made by the source outline and owned here until the drop is done, as
    // validation and acceptance both read it.
    std::unique_ptr<QMimeData> data(source->outlineView_writeItems(nodes));
    // All three actions are offered, so whether the drop moves or copies is left to the target
    // document and the copy key.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // The drag source as the target sees it: the document itself for a drag within it, otherwise
    // the other document's outline. This is how a move inside one document is told from a copy
    // between two.
    QObject* from = source == target ? static_cast<QObject*>(target) : source->plistView();
    // A result of 0 means the drop is refused, and then acceptance is not tried. An index of -1
    // means a drop on the item itself and not between its children.
    if (target->outlineView_validateDrop(data.get(), from, actions, copyKey, item, childIndex) == 0)
        return false;
    const bool ok = target->outlineView_acceptDrop(data.get(), from, actions, copyKey, item, childIndex);
    source->dragEnded();
    return ok;
}

}  // namespace

TEST(DragDrop, MovesAndCopiesInsideAnArray)
{
    const char* abc = "<array><string>a</string><string>b</string><string>c</string></array>";
    MyDocument* doc = openDoc(abc);
    TreeNode* top = doc->treeRoot()->childAtIndex(0);
    // The index counts the elements before the move. 2 is the gap between b and c with a still in
    // place; once a has left index 0 the result is b, a, c. Using 2 after the removal would give
    // b, c, a.
    ASSERT_TRUE(drop(doc, {top->childAtIndex(0)}, doc, top, 2));
    EXPECT_TRUE(doc->treeRoot()->plist() == PlistValue(PlistArray{"b", "a", "c"}));
    // The stack holds the bare action name. The menu title is made from it elsewhere.
    EXPECT_EQ(doc->undoStack()->undoText(), QStringLiteral("drop"));
    doc->undoStack()->undo();
    EXPECT_TRUE(doc->treeRoot()->plist() == parse(abc));
    // With the copy key the original stays, so the same gap gives a, b, a, c.
    ASSERT_TRUE(drop(doc, {top->childAtIndex(0)}, doc, top, 2, true));
    EXPECT_TRUE(doc->treeRoot()->plist() == PlistValue(PlistArray{"a", "b", "a", "c"}));
    // Dropped on a leaf: just after it.
    doc->undoStack()->undo();
    ASSERT_TRUE(drop(doc, {top->childAtIndex(2)}, doc, top->childAtIndex(0), -1));
    EXPECT_TRUE(doc->treeRoot()->plist() == PlistValue(PlistArray{"a", "c", "b"}));
    doc->close();
}

TEST(DragDrop, DictionariesKeepKeysAndRefuseDropsThatChangeNothing)
{
    MyDocument* doc =
        openDoc("<dict><key>src</key><dict><key>x</key><integer>1</integer><key>y</key><integer>2</integer></dict>"
                "<key>dst</key><dict><key>x</key><string>there</string></dict>"
                "<key>arr</key><array><string>from array</string></array></dict>");
    TreeNode* top = doc->treeRoot()->childAtIndex(0);
    TreeNode* src = top->childForKey("src");
    // The same two nodes serve both the refused drops and the accepted one, so a refusal must
    // leave them in place and usable.
    std::vector<TreeNode*> both{src->childForKey("x"), src->childForKey("y")};
    // They are already in this dictionary, where order is no reason for a move. Dropping on the
    // leaf x in the next check means the same dictionary and is refused as well.
    EXPECT_FALSE(drop(doc, both, doc, src, -1));  // onto their own dictionary
    EXPECT_FALSE(drop(doc, both, doc, src->childForKey("x"), -1));
    // Onto a group inside what is dragged.
    EXPECT_FALSE(drop(doc, {src}, doc, src, -1));
    // The top level takes no second value.
    EXPECT_FALSE(drop(doc, {src}, doc, nullptr, -1));
    // The target already has an x, which keeps its value "there". The moved x becomes x2 with its
    // 1, and y finds its name free.
    ASSERT_TRUE(drop(doc, both, doc, top->childForKey("dst"), -1));
    EXPECT_TRUE(top->childForKey("dst")->plist() == PlistValue(PlistDict{{"x", "there"}, {"x2", 1}, {"y", 2}}));
    // Without the copy key this was a move, so src is left behind as an empty dictionary.
    EXPECT_EQ(top->childForKey("src")->numberOfChildren(), 0);
    // An array element gets a new key in a dictionary.
    ASSERT_TRUE(drop(doc, {top->childForKey("arr")->childAtIndex(0)}, doc, top->childForKey("dst"), -1));
    EXPECT_TRUE(top->childForKey("dst")->childForKey("newKey")->plist() == PlistValue("from array"));
    doc->close();
}

TEST(DragDrop, BetweenDocumentsACopyAndTextFromElsewhereANewString)
{
    MyDocument* a = openDoc("<dict><key>k</key><string>v</string></dict>");
    MyDocument* b = openDoc("<dict><key>other</key><true/></dict>");
    const PlistValue before = a->treeRoot()->plist();
    ASSERT_TRUE(drop(a, {a->treeRoot()->childAtIndex(0)->childAtIndex(0)}, b, b->treeRoot()->childAtIndex(0), -1));
    // Between documents the nodes are copied even without the copy key, and the source stays
    // whole.
    EXPECT_TRUE(a->treeRoot()->plist() == before);
    EXPECT_TRUE(b->treeRoot()->plist() == PlistValue(PlistDict{{"k", "v"}, {"other", true}}));

    QMimeData text;
    text.setText(QStringLiteral("dropped text"));
    TreeNode* row = b->treeRoot()->childAtIndex(0);
    // A null source stands for a drag from another program. Plain text has no key, so acceptance
    // makes a string entry under a new one.
    ASSERT_NE(b->outlineView_validateDrop(&text, nullptr, Qt::CopyAction, false, row, -1), 0);
    ASSERT_TRUE(b->outlineView_acceptDrop(&text, nullptr, Qt::CopyAction, false, row, -1));
    EXPECT_TRUE(row->childForKey("newKey")->plist() == PlistValue("dropped text"));
    // The same data can be accepted again; newKey is taken now, so the second entry is newKey2.
    ASSERT_TRUE(b->outlineView_acceptDrop(&text, nullptr, Qt::CopyAction, false, row, -1));
    EXPECT_TRUE(row->childForKey("newKey2"));
    // Neither flavour: nothing.
    QMimeData none;
    EXPECT_EQ(b->outlineView_validateDrop(&none, nullptr, Qt::CopyAction, false, row, -1), 0);
    // Locked: no drop.
    b->lockPlist();
    // Validation and acceptance are each asked directly, since both must refuse by themselves
    // while the document is locked.
    EXPECT_EQ(b->outlineView_validateDrop(&text, nullptr, Qt::CopyAction, false, row, -1), 0);
    EXPECT_FALSE(b->outlineView_acceptDrop(&text, nullptr, Qt::CopyAction, false, row, -1));
    a->close();
    b->close();
}

TEST(DragDrop, PromisedFilesTakeTheNextFreeNameAndHoldTheNodes)
{
    ztest::TempTree tree;
    MyDocument* doc = openDoc("<array><string>one</string><dict><key>k</key><integer>2</integer></dict></array>");
    TreeNode* top = doc->treeRoot()->childAtIndex(0);
    // Writes one file per node into the folder and returns bare file names in the order of the
    // nodes, without the folder.
    const QStringList first = doc->outlineView_namesOfPromisedFilesDroppedAtDestination(
        tree.root(), {top->childAtIndex(0), top->childAtIndex(1)});
    EXPECT_EQ(first, (QStringList{"PromisePListFile.plist", "PromisePListFile-1.plist"}));
    // The two names from the first call exist in the folder by now, so the numbering goes on at 2
    // although this is a separate call.
    const QStringList third =
        doc->outlineView_namesOfPromisedFilesDroppedAtDestination(tree.root(), {top->childAtIndex(1)});
    EXPECT_EQ(third, QStringList{"PromisePListFile-2.plist"});
    EXPECT_TRUE(readPlist(ztest::readFile(tree.path("PromisePListFile.plist"))).value == PlistValue("one"));
    EXPECT_TRUE(readPlist(ztest::readFile(tree.path("PromisePListFile-2.plist"))).value ==
                PlistValue(PlistDict{{"k", 2}}));
    // A folder that cannot be written gives no names, and nothing else breaks.
    EXPECT_TRUE(doc->outlineView_namesOfPromisedFilesDroppedAtDestination(tree.path("missing"), {top}).isEmpty());
    // A drag offers the files as links, written at its start.
    std::unique_ptr<QMimeData> data(doc->outlineView_writeItems({top->childAtIndex(0)}));
    ASSERT_EQ(data->urls().size(), 1);
    // The number is optional in the pattern, because files from earlier drags may still occupy the
    // plain name.
    EXPECT_TRUE(
        QRegularExpression("/PromisePListFile(-[0-9]+)?\\.plist$").match(data->urls()[0].toLocalFile()).hasMatch())
        << data->urls()[0].toLocalFile().toStdString();
    // Reading the file while the drag data is still alive shows that it was written at the start
    // of the drag and not at the drop.
    EXPECT_TRUE(readPlist(ztest::readFile(data->urls()[0].toLocalFile())).value == PlistValue("one"));
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(kNodewellPboardType)));
    EXPECT_TRUE(readPlist(data->text().toUtf8()).value == PlistValue("one"));
    doc->close();
}

TEST(Scripting, RequestsAttachLockAndTitleTheDocument)
{
    ztest::TempTree tree;
    const QString path = tree.write("doc.plist", "<plist version=\"1.0\"><dict/></plist>");
    // The document's path is what a request names to find it, so it has to match the plistPath
    // below.
    MyDocument* doc = openDoc("<dict/>", path);
    // Builds a request for this document, with other events or paths on demand. The extra part is
    // inserted as raw XML and must be complete key and value pairs. Passing all three strings to
    // one arg call keeps a % in the path from being taken for a placeholder.
    const auto request = [&](const char* extra, const char* event = "odoc", const QString& p = QString()) {
        return QStringLiteral("<plist version=\"1.0\"><dict><key>event</key><string>%1</string><key>plistPath</key>"
                              "<string>%2</string>%3</dict></plist>")
            .arg(QString::fromLatin1(event), p.isEmpty() ? path : p, QString::fromLatin1(extra));
    };
    // The 8 bytes identify the client's process. They are kept in the client record as
    // "clientPSN", and a request without them leaves that entry out.
    setNodewellRequest(request("<key>locked</key><true/><key>title</key><string>From the client</string>"),
                       QByteArray(8, '\x01'));
    ASSERT_TRUE(doc->clientDict());
    EXPECT_TRUE(doc->isLocked());
    EXPECT_TRUE(doc->clientDict()->data_ForKey("clientPSN"));
    EXPECT_TRUE(doc->windowForSheet()->windowTitle().startsWith("From the client"));
    QAction cut;
    setActionName(&cut, QStringLiteral("delete:"));
    // A row is selected so that delete: would have something to act on, and its refusal comes from
    // the lock. The action checked is delete:, whatever the variable is called.
    doc->plistView()->selectItems_byExtendingSelection({doc->treeRoot()->childAtIndex(0)}, false);
    EXPECT_FALSE(doc->validateItem(&cut));
    // "locked" NO does not unlock.
    setNodewellRequest(request("<key>locked</key><false/>"), std::nullopt);
    // A request can set the lock but not lift it; that takes lockPlist on the document.
    EXPECT_TRUE(doc->isLocked());
    EXPECT_FALSE(doc->clientDict()->data_ForKey("clientPSN"));  // the new record replaced the old
    // Requests that cannot be understood leave the document as it was.
    const PlistDict record = *doc->clientDict();
    setNodewellRequest(QStringLiteral("<plist><dict><key>event</key><string>odoc</string></dict></plist>"),
                       std::nullopt);
    // "./doc.plist" leads to the same file, yet it does not match, since the paths are not
    // normalised before they are compared.
    setNodewellRequest(request("", "odoc", tree.path("./doc.plist")), std::nullopt);  // another spelling
    setNodewellRequest(request("", "what"), std::nullopt);
    EXPECT_TRUE(*doc->clientDict() == record);
    EXPECT_TRUE(requestDictionaryFromString("{ event = odoc; plistPath = \"/x\"; }"));  // old-style text too
    // A valid old-style array with one string, but a request has to be a dictionary at the top.
    EXPECT_FALSE(requestDictionaryFromString("(array)"));
    // A report needs the 8 bytes of a process.
    EXPECT_FALSE(sendSetDataEventToProcess(std::nullopt, kNodewellReportProperty, PlistDict{}));
    // Four bytes are as useless as none: the length is checked before anything is sent.
    EXPECT_FALSE(sendSetDataEventToProcess(QByteArray(4, '\0'), kNodewellReportProperty, PlistDict{}));
    // The lock is a toggle and still on from the first request, so this call releases it before
    // closing.
    doc->lockPlist();
    doc->close();
}
