// Macro texts over the selection and templates after it, in a real edit view: the expansion,
// the selection it leaves, and one undo step that puts the text back.
#include "ZBEditView.h"
#include "ZMacroText.h"
#include "ZAttrString.h"
#include "ZRange.h"

#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Gives the view its initial state first and then the text, which is the starting point that undo
// has to return to.
void setText(ZBEditView& view, const char* text)
{
    view.setupInitialStatus();
    const ZAttrString string(QString::fromUtf8(text));
    view.useAttributedString_monoStyledFlag(&string, 0);
}

// One macro run: the text and selection before it, the macro, and the text and selection after it.
struct MacroCase {
    const char* name;
    const char* text;
    ZRange selection;
    // "/#" stands for the selected text, "/|" for a mark, "/n" and "/r" for a line end, "/t" for a
    // tab and "//" for a slash. An unknown letter keeps its slash, so "/t///x/r" gives a tab, "/",
    // "/x" and a line end: five units.
    const char* macro;
    const char* expected;
    // Runs from the first mark to the last. In the first case "word" starts at 2, so the mark
    // after its line end is at 2 + 4 + 1 = 7.
    ZRange selectionAfter;
};

// Ranges count UTF-16 units.
const MacroCase kMacroCases[] = {
    {"word, empty line, word", "a word b", {2, 4}, "/#/n/|/n/#", "a word\n\nword b", {7, 0}},
    {"marks around a letter on an empty selection", "", {0, 0}, "/|x/|", "x", {0, 1}},
    {"no mark leaves the caret after", "強調する", {0, 2}, "\\emph{/#}", "\\emph{強調}する", {9, 0}},
    {"selection escape on an empty selection", "ab", {1, 0}, "[/#]", "a[]b", {3, 0}},
    {"a trailing marker is dropped", "", {0, 0}, "ab/", "ab", {2, 0}},
    {"tab, slash, unknown letter, carriage return", "", {0, 0}, "/t///x/r", "\t//x\n", {5, 0}},
    {"pasted line ends and yen sign are normalised", "", {0, 0}, "a\r\nb\xC2\xA5", "a\nb\\", {4, 0}},
    {"three marks: the last one ends the selection", "", {0, 0}, "/|a/|b/|c", "abc", {0, 2}},
    {"emoji before and inside", "😀語😀", {2, 3}, "</|/#/|>", "😀<語😀>", {3, 3}},
};

struct TemplateCase {
    const char* name;
    const char* text;
    ZRange selection;
    const char* insert;
    const char* expected;
    ZRange selectionAfter;
};

// The insertion goes after the selection, which stays. With "xy" and {0, 1} it starts at 1, "a"
// and its line end take 1 and 2, and the empty line is at 3. After "z" the first line end only
// closes the line of "z", so the empty line starts at 2.
const TemplateCase kTemplateCases[] = {
    // clang-format off
    {"caret on the empty second line", "", {0, 0}, "\\begin{document}\n\n\\end{document}\n",
     "\\begin{document}\n\n\\end{document}\n", {17, 0}},
    {"inserted after the selection", "xy", {0, 1}, "a\n\nb\n", "xa\n\nb\ny", {3, 0}},
    {"no empty line: caret after the insertion", "xy", {1, 0}, "abc", "xabcy", {4, 0}},
    {"an empty line after the insertion is not taken", "\n\n", {0, 0}, "a\n", "a\n\n\n", {2, 0}},
    {"the empty line at the very end of the insertion", "z", {1, 0}, "\n\n", "z\n\n", {2, 0}},
    // clang-format on
};

}  // namespace

TEST(MacroText, ExpandsOverTheSelectionAndSelectsByTheMarks)
{
    for (const MacroCase& c : kMacroCases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so its undo stack holds nothing from the case before.
        ZBEditView view;
        setText(view, c.text);
        view.setSelectedRange(c.selection);
        applyMacroText(QString::fromUtf8(c.macro), &view);
        EXPECT_EQ(view.plainString(), QString::fromUtf8(c.expected));
        EXPECT_EQ(view.selectedRange().location, c.selectionAfter.location);
        EXPECT_EQ(view.selectedRange().length, c.selectionAfter.length);
        ASSERT_TRUE(view.undoStack());
        view.undoStack()->undo();
        EXPECT_EQ(view.plainString(), QString::fromUtf8(c.text)) << "one undo restores";
    }
}

TEST(MacroText, TemplatesPutTheCaretOnTheirFirstEmptyLine)
{
    for (const TemplateCase& c : kTemplateCases) {
        SCOPED_TRACE(c.name);
        ZBEditView view;
        setText(view, c.text);
        view.setSelectedRange(c.selection);
        insertTemplateText(QString::fromUtf8(c.insert), &view);
        EXPECT_EQ(view.plainString(), QString::fromUtf8(c.expected));
        EXPECT_EQ(view.selectedRange().location, c.selectionAfter.location);
        EXPECT_EQ(view.selectedRange().length, c.selectionAfter.length);
        ASSERT_TRUE(view.undoStack());
        view.undoStack()->undo();
        EXPECT_EQ(view.plainString(), QString::fromUtf8(c.text));
    }
}

TEST(MacroText, NothingWithoutASelectionOrContent)
{
    ZBEditView view;
    setText(view, "abc");
    // With "b" selected, a null macro treated as an empty one would delete it, and the text check
    // would show that.
    view.setSelectedRange({1, 1});
    applyMacroMenuItem(nullptr, &view);
    applyTemplateMenuItem(nullptr, &view);
    applyMacroText(QString(), &view);
    EXPECT_EQ(view.plainString(), QStringLiteral("abc"));
    // There is no view to look at afterwards; the call only has to return.
    applyMacroText(QStringLiteral("x"), nullptr);
}
