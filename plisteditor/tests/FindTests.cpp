// Finding in the outline: the order of matches, the match kinds, expanding to a match, and
// the pane's own finding.
#include "FindPanel.h"
#include "MyDocument.h"
#include "MyEditorView.h"
#include "PListView.h"
#include "PlistCodec.h"
#include "TreeNode.h"
#include "ZDocumentController.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Opens small property lists in real document windows, searches them, and reads the outline's
// selection, the cell being edited and the text pane to see where each search landed. The tests
// get their documents from this helper, set the needle through FindPanel's static setters, ask the
// document to find or replace, and then close it. The needle belongs to FindPanel and not to a
// document, so it has to be set before the search that uses it. Registering the document and
// showing its windows comes first, since the checks need a live outline and keyboard focus.
MyDocument* openDoc(const char* body)
{
    auto* doc = new MyDocument;
    EXPECT_TRUE(doc->readFromData_ofType_error(QByteArray("<plist version=\"1.0\">") + body + "</plist>",
                                               QString::fromLatin1(kXMLPlistType), nullptr));
    doc->makeWindowControllers();
    ZDocumentController::sharedDocumentController()->addDocument(doc);
    doc->showWindows();
    return doc;
}

// Runs find next until nothing more is found: the label and column of each match.
QStringList allMatches(MyDocument* doc, uint32_t options)
{
    QStringList out;
    // The guard caps the run at 50 matches, so a search that wrapped around would give a wrong
    // list instead of hanging the test.
    for (int guard = 0; guard < 50 && doc->findTextWithOptions(options); ++guard) {
        TreeNode* n = doc->plistView()->selectedItem();
        out << n->itemLabelText() + u'@' + QString::number(doc->plistView()->editedColumn());
        // The user leaves the cell, as after looking at the match.
        if (QLineEdit* e = doc->plistView()->fieldEditor())
            QTest::keyClick(e, Qt::Key_Escape);
        EXPECT_EQ(doc->plistView()->editedColumn(), -1);
        // Only the first call may start from the top. If the flag stayed set, each call would
        // return the first match again until the guard ran out.
        options &= ~FindPanel::kFromTop;
    }
    return out;
}

}  // namespace

// The keys sort as a, c, xb, so the string under inner comes first although xb stands first in the
// XML. In the array the match is the second element, labelled with its zero-based position 1. The
// last key matches twice, as label in column 0 and as value in column 2.
TEST(Find, FindNextVisitsEveryMatchOnceInOutlineOrder)
{
    MyDocument* doc = openDoc("<dict><key>xb</key><string>x here</string><key>a</key><dict><key>inner</key>"
                              "<string>x</string></dict><key>c</key><array><string>no</string><string>x</string>"
                              "</array></dict>");
    FindPanel::setFindString("x");
    // Key before value, sorted keys, into collapsed groups, and no wrap-around.
    EXPECT_EQ(allMatches(doc, FindPanel::kFromTop), (QStringList{"inner@2", "1@2", "xb@0", "xb@2"}));
    // After the last match the selection stays.
    EXPECT_EQ(doc->plistView()->selectedItem()->itemLabelText(), QStringLiteral("xb"));
    EXPECT_FALSE(doc->findTextWithOptions(0));
    EXPECT_EQ(doc->plistView()->selectedItem()->itemLabelText(), QStringLiteral("xb"));
    doc->close();
}

TEST(Find, MatchKindsAndPositionLabels)
{
    struct Case {
        const char* name;
        const char* needle;
        uint32_t options;
        const char* expectLabel;  // null: nothing found
    };
    // In "abcabc" the needle "bca" occurs at index 1 but not at the start, so the starts-with case
    // finds nothing. The needle "2" is the label of the third array element, since positions count
    // from 0.
    const Case cases[] = {
        {"whole and ignore case finds YES", "yes", 3 | FindPanel::kIgnoreCase, "flag"},
        {"whole is case-sensitive without the option", "yes", 3, nullptr},
        {"ends with takes the last occurrence", "abc", FindPanel::kEndsWith, "rep"},
        {"starts with", "bca", FindPanel::kStartsWith, nullptr},
        {"the position label", "2", 3, "2"},
        {"empty never matches", "", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument* doc = openDoc("<dict><key>flag</key><true/><key>rep</key><string>abcabc</string>"
                                  "<key>list</key><array><string>p</string><string>q</string><string>r</string>"
                                  "</array></dict>");
        FindPanel::setFindString(QString::fromLatin1(c.needle));
        const bool found = doc->findTextWithOptions(c.options | FindPanel::kFromTop);
        EXPECT_EQ(found, c.expectLabel != nullptr);
        if (found && c.expectLabel) {
            EXPECT_EQ(doc->plistView()->selectedItem()->itemLabelText(), QString::fromLatin1(c.expectLabel));
        }
        doc->close();
    }
    // The label "rep" cannot tell which "abc" was matched, so the matcher is called directly: the
    // last occurrence in "abcabc" starts at 3.
    qsizetype start = 0, length = 0;
    EXPECT_TRUE(FindPanel::stringMatchesFind("abcabc", "abc", FindPanel::kEndsWith, &start, &length));
    EXPECT_EQ(start, 3);
}

TEST(Find, AMatchInACollapsedGroupExpandsItsAncestorsAndSelectsTheText)
{
    MyDocument* doc = openDoc("<dict><key>outer</key><dict><key>inner</key><array><string>needle here</string>"
                              "</array></dict></dict>");
    FindPanel::setFindString("needle");
    ASSERT_TRUE(doc->findTextWithOptions(FindPanel::kFromTop));
    TreeNode* match = doc->plistView()->selectedItem();
    EXPECT_EQ(*match->plist().string(), QStringLiteral("needle here"));
    // A row of 0 or more means the node is shown, so both groups above it were opened.
    EXPECT_GE(doc->plistView()->rowForNode(match), 0);
    QLineEdit* editor = doc->plistView()->fieldEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("needle"));
    EXPECT_EQ(doc->selectedString(), QStringLiteral("needle here"));
    // Replace changes the cell's text; the node changes when the edit ends.
    FindPanel::setReplaceString("pin");
    // The match is still selected in the open editor, so only "needle" gives way to "pin" and "
    // here" stays.
    doc->replaceText();
    EXPECT_EQ(editor->text(), QStringLiteral("pin here"));
    doc->close();
}

TEST(Find, ReplaceWithoutAnEditedCellDoesNothingAndThePaneFindsInItsText)
{
    MyDocument* doc = openDoc("<dict><key>s</key><string>alpha beta alpha</string></dict>");
    const PlistValue before = doc->treeRoot()->plist();
    FindPanel::setReplaceString("zzz");
    doc->replaceText();
    EXPECT_TRUE(doc->treeRoot()->plist() == before);

    // The top dictionary is child 0 of the root and the entry for "s" is child 0 of that.
    // Selecting it puts its string in the pane.
    doc->plistView()->selectItems_byExtendingSelection({doc->treeRoot()->childAtIndex(0)->childAtIndex(0)}, false);
    doc->windowForSheet()->activateWindow();
    doc->editorView()->setFocus();
    // The cursor starts at 0 so that the first find lands on the first "alpha". The second begins
    // at 11, after "alpha beta " with its 5 + 1 + 4 + 1 characters.
    doc->editorView()->moveCursor(QTextCursor::Start);
    ASSERT_TRUE(doc->editorPaneHasFocus());
    FindPanel::setFindString("alpha");
    doc->performTableFindPanelAction(2);
    EXPECT_EQ(doc->editorView()->textCursor().selectionStart(), 0);
    doc->performTableFindPanelAction(2);
    EXPECT_EQ(doc->editorView()->textCursor().selectionStart(), 11);
    // The outline's selection did not move.
    EXPECT_EQ(doc->plistView()->editedColumn(), -1);
    doc->close();
}
