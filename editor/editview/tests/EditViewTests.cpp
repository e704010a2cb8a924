// The editing view driven as a person drives it: keys, an input method, marks, styles, undo.
#include "ZAutoClose.h"
#include "ZBCaretOverlay.h"
#include "ZBDocDefaults.h"
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBFont.h"
#include "ZBStyleAttributes.h"
#include "ZEditTextStorage.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Stands in for the document behind the view: it logs the callbacks a test wants to count and
// returns answers the test sets beforehand. The fields are public so that a test can read a log,
// or change an answer such as allow, in the middle of its run.
struct RecordingDelegate : ZBEditViewDelegate {
    void textDidChange(ZBEditView*) override { ++changes; }
    void setFlashDelay(int code) override { delays.push_back(code); }
    bool textView_shouldChangeTextInRanges(ZBEditView*, const std::vector<ZRange>&,
                                           const std::vector<QString>*) override
    {
        return allow;
    }
    uint32_t jumpHelperSign() const override { return sign; }
    void jumpToViewer() override { ++jumps; }
    int changes = 0;
    std::vector<int> delays;
    bool allow = true;
    uint32_t sign = 0;
    int jumps = 0;
};

class EditView : public ::testing::Test {
protected:
    // The delegate is attached before setupInitialStatus, so it is already in place when the view
    // sets itself up. The view is really shown, because the tests count visible overlay windows,
    // send mouse clicks and grab painted pixels.
    void SetUp() override
    {
        view = std::make_unique<ZBEditView>();
        view->setDelegate(&delegate);
        view->setupInitialStatus();
        view->resize(600, 400);
        view->show();
        // The beep handler is set on the class, not on this one view, and the lambda holds this
        // fixture's address. TearDown has to clear it, or a beep in a later test would write into
        // a fixture that is gone.
        ZBEditView::setBeepHandler([this] { ++beeps; });
    }
    void TearDown() override
    {
        ZBEditView::setBeepHandler(nullptr);
        // topLevelWidgets returns a list by value, so deleting windows inside the loop does not
        // disturb the iteration. An overlay left over from one test would otherwise be counted by
        // overlays() in the next.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<ZBOverlayWindow*>(w))
                delete w;
    }
    // Loads plain text with flag 1, which asks for mono-styled text. The tests further down that
    // need styles pass 0 to keep them, or -1 to let the view decide from the styles themselves.
    void setText(const QString& text)
    {
        ZAttrString s(text);
        view->useAttributedString_monoStyledFlag(&s, 1);
    }
    // Return goes through keyClick, because the view has to see its key code. Other characters are
    // sent as a press with key code 0 and the character as the event's text, so kana can be typed
    // without any matching key. The loop runs over QChars, so a character outside the basic plane
    // would arrive as two halves.
    void type(const QString& keys)
    {
        for (QChar c : keys) {
            if (c == u'\n') {
                QTest::keyClick(view.get(), Qt::Key_Return);
            } else {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(view.get(), &press);
            }
        }
    }
    void caretAt(uint64_t index) { view->setSelectedRange({index, 0}); }
    // Counts over the whole application, since overlays are windows of their own and not part of
    // the view. Tests compare the count before and after a keystroke rather than expect a fixed
    // number.
    int overlays() const
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<ZBOverlayWindow*>(w) && w->isVisible())
                ++n;
        return n;
    }

    // Must stay declared before view: members are destroyed in reverse order, so the view, which
    // holds a pointer to the delegate, goes first.
    RecordingDelegate delegate;
    std::unique_ptr<ZBEditView> view;
    int beeps = 0;
};

}  // namespace

// Return copies the white space that stands between the line start and the caret. In the last case
// two of the four spaces lie before caret 2, so a line feed and two spaces go in ahead of the
// remaining "  x", and the new line shows four spaces. At caret 0 nothing lies before it and a
// bare line feed is inserted.
TEST_F(EditView, ReturnRepeatsTheIndentation)
{
    struct Case {
        const char* name;
        QString text;
        uint64_t caret;
        QString result;
    } cases[] = {
        {"spaces and a tab", QStringLiteral("  \tfoo"), 6, QStringLiteral("  \tfoo\n  \t")},
        {"at the line start", QStringLiteral("  \tfoo"), 0, QStringLiteral("\n  \tfoo")},
        {"no indentation", QStringLiteral("foo"), 3, QStringLiteral("foo\n")},
        {"only the part before the caret", QStringLiteral("    x"), 2, QStringLiteral("  \n    x")},
    };
    for (const Case& c : cases) {
        setText(c.text);
        caretAt(c.caret);
        type(QStringLiteral("\n"));
        EXPECT_EQ(view->plainString(), c.result) << c.name;
    }
}

TEST_F(EditView, TypingCoalescesUntilABreakAndUndoesAsOneStep)
{
    setText(QStringLiteral("xy"));
    caretAt(1);
    type(QStringLiteral("abc"));
    EXPECT_EQ(view->plainString(), QStringLiteral("xabcy"));
    // Setting the caret ends the run of typing. Without this the Q would join the step that holds
    // "abc", and the first undo would remove both.
    caretAt(0);
    type(QStringLiteral("Q"));
    EXPECT_EQ(view->plainString(), QStringLiteral("Qxabcy"));
    view->undoStack()->undo();
    EXPECT_EQ(view->plainString(), QStringLiteral("xabcy"));
    view->undoStack()->undo();
    EXPECT_EQ(view->plainString(), QStringLiteral("xy"));
    // Undo brings back the selection as well as the text: the caret returns to 1, where the typing
    // of "abc" began.
    EXPECT_EQ(view->selectedRange(), (ZRange{1, 0}));
    view->undoStack()->redo();
    EXPECT_EQ(view->plainString(), QStringLiteral("xabcy"));
    // The document's own history has to stay empty. The undo stack of the view is the one record
    // of changes, and a second one in QTextDocument could undo the same edit twice.
    EXPECT_FALSE(view->document()->isUndoAvailable());
}

TEST_F(EditView, BackspacesCoalesceAndRestoreTheText)
{
    setText(QStringLiteral("hello world"));
    // 11 is the length of the text, so the five backspaces eat "world" from its end. They count as
    // one run, and a single undo restores all five letters.
    caretAt(11);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(view.get(), Qt::Key_Backspace);
    EXPECT_EQ(view->plainString(), QStringLiteral("hello "));
    view->undoStack()->undo();
    EXPECT_EQ(view->plainString(), QStringLiteral("hello world"));
}

TEST_F(EditView, EmptyReplacementOfAnEmptyRangeRegistersNothing)
{
    setText(QStringLiteral("abc"));
    const int before = view->undoStack()->count();
    // Nothing is removed and nothing is inserted, so no command may be pushed. An empty step would
    // give the user an undo that appears to do nothing.
    view->private_replaceRange_withText({1, 0}, ZBText::textWithStr_isMutable(QString(""), false));
    EXPECT_EQ(view->undoStack()->count(), before);
    // From here the delegate refuses the change. replaceRange_withText must then leave both the
    // text and the undo stack as they were, though the replacement itself is a real one.
    delegate.allow = false;
    view->replaceRange_withText({0, 1}, ZBText::textWithStr_isMutable(QStringLiteral("Z"), false));
    EXPECT_EQ(view->plainString(), QStringLiteral("abc"));
    EXPECT_EQ(view->undoStack()->count(), before);
}

TEST_F(EditView, PastedTextIsNormalised)
{
    setText(QString());
    // The bytes C2 A5 are the yen sign in UTF-8. The literal is split before "b" because b is a
    // hexadecimal digit and would otherwise be read as part of the \xA5 escape.
    view->insertString_atRange_smartFlag_undoKey(QString::fromUtf8("a\xC2\xA5"
                                                                   "b\r\nc\rd"),
                                                 {0, 0}, false, QStringLiteral("Paste"));
    // The yen sign becomes a backslash, the CR LF pair becomes one line feed and not two, and the
    // lone CR becomes a line feed too. The undo key passed in then serves as the name of the step.
    EXPECT_EQ(view->plainString(), QStringLiteral("a\\b\nc\nd"));
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Paste"));
}

// A space is added where the new word would touch another word. In "one two," the range {4, 3} has
// a space before it and a comma after it, so nothing is added. In "one twofour" the letter f
// follows, so a space goes in behind "two", while the one already in front is not doubled.
TEST_F(EditView, SmartReplacementAddsOnlyTheMissingSpace)
{
    setText(QStringLiteral("one two,"));
    view->smartReplaceRange_withText_smartFlag({4, 3}, ZBText::textWithStr_isMutable(QStringLiteral("three"), false),
                                               true);
    EXPECT_EQ(view->plainString(), QStringLiteral("one three,"));
    setText(QStringLiteral("one twofour"));
    view->smartReplaceRange_withText_smartFlag({4, 3}, ZBText::textWithStr_isMutable(QStringLiteral("two"), false),
                                               true);
    EXPECT_EQ(view->plainString(), QStringLiteral("one two four"));
}

TEST_F(EditView, ClosingBraceFollowsTheCommandAndTheDelayGoesToTheDocument)
{
    ZCloseSymbolTable table;
    table.setPair(QStringLiteral("{"), QStringLiteral("}"));
    // The table is a local variable handed over by address through a free function, so it is not
    // tied to this view. The test takes it back at its end.
    setCloseSymbolSource(&table);
    setText(QString());
    type(QStringLiteral("\\section{"));
    EXPECT_EQ(view->plainString(), QStringLiteral("\\section{}"));
    // The nine typed characters put the caret at 9, between the typed brace and the added one,
    // ready for the argument.
    EXPECT_EQ(view->selectedRange(), (ZRange{9, 0}));
    // The backslash delays, the letters of the name give 1.
    ASSERT_GE(delegate.delays.size(), 3u);
    // Codes are logged in typing order, so index 0 belongs to the backslash and index 1 to the s.
    // The size check above keeps these reads inside the vector.
    EXPECT_EQ(delegate.delays[0], 2);
    EXPECT_EQ(delegate.delays[1], 1);
    // The typed brace and its added partner go in one undo step, while the letters before them
    // stay: inserting a pair does not join the run of typing that led up to it.
    view->undoStack()->undo();
    EXPECT_EQ(view->plainString(), QStringLiteral("\\section"));
    // Typing over a selection never closes.
    view->setSelectedRange({1, 3});
    type(QStringLiteral("{"));
    EXPECT_EQ(view->plainString(), QStringLiteral("\\{tion"));
    setCloseSymbolSource(nullptr);
}

TEST_F(EditView, ClosingBracketFlashesItsPartnerOrBeeps)
{
    setText(QString());
    type(QStringLiteral("f(a(b)c"));
    EXPECT_EQ(beeps, 0);
    // Taken after the inner pair was closed, whose own flash may still be on screen, so the next
    // check looks for exactly one more window.
    const int shown = overlays();
    type(QStringLiteral(")"));
    EXPECT_EQ(overlays(), shown + 1);
    // In "f(a(b)c)" the search passes over the inner pair at 3 and 5 and ends at the outer bracket
    // at index 1.
    EXPECT_EQ(view->find_BalanceLeft_right(u'(', u')'), 1u);
    EXPECT_EQ(beeps, 0);
    setText(QStringLiteral("a)"));
    caretAt(2);
    // The text holds no opening bracket at all, so there is nothing to flash and the view beeps
    // instead.
    type(QStringLiteral(")"));
    EXPECT_EQ(beeps, 1);
    setText(QString());
    type(QStringLiteral("]"));  // nothing precedes it
    EXPECT_EQ(beeps, 2);
    // Comments and escapes do not hide a bracket.
    setText(QStringLiteral("% (\n\\("));
    // The text is six characters long: the bracket in the comment is at 2 and the escaped one at
    // 5. The closing bracket typed at the end pairs with the nearer one, at 5, despite its
    // backslash, so the beep count stays at 2.
    caretAt(6);
    type(QStringLiteral(")"));
    EXPECT_EQ(view->find_BalanceLeft_right(u'(', u')'), 5u);
    EXPECT_EQ(beeps, 2);
}

// A beep means that no partner exists, and a flash needs one that can be seen. Here the partner is
// at index 0, 300 lines above the caret in a view 400 pixels high, so it exists but is scrolled
// away, and neither signal is due.
TEST_F(EditView, PartnerOutOfSightIsNeitherFlashedNorBeeped)
{
    QString text = QStringLiteral("(");
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("line\n");
    setText(text);
    caretAt(uint64_t(text.size()));
    view->ensureCursorVisible();
    // Lets pending layout and scrolling finish, so that the view has the end of the text in sight
    // when the bracket is typed.
    QApplication::processEvents();
    const int shown = overlays();
    type(QStringLiteral(")"));
    EXPECT_EQ(overlays(), shown);
    EXPECT_EQ(beeps, 0);
}

TEST_F(EditView, LineFeedNeverBalancesWithAutomaticIndentation)
{
    // The defaults object is shared by the whole process. The old characters are kept and put back
    // at the end so that the tests that follow see the usual set.
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    const QString saved = defaults.balanceChars();
    defaults.setBalanceChars(QStringLiteral("()"));
    setText(QString());
    type(QStringLiteral("\n"));
    EXPECT_EQ(beeps, 0);
    defaults.setBalanceChars(saved);
}

TEST_F(EditView, TabWidthAndLineSpacingIgnoreTinyChanges)
{
    setText(QStringLiteral("a\tb"));
    view->setTabNumChars(4);
    // Kept as a reference so that the later check can ask for twice this distance, from 4 to 8
    // characters, without knowing how wide a character is in the current font.
    const double interval = view->defaultParagraphStyle().tabStopDistance();
    // A change of 0.005 counts as none and the stored value stays exactly 4. Zero and negative
    // widths are refused in the same way, with the old width kept.
    view->setTabNumChars(4.005);
    EXPECT_EQ(view->tabNumChars(), 4);
    view->setTabNumChars(0);
    view->setTabNumChars(-1);
    EXPECT_EQ(view->tabNumChars(), 4);
    view->setTabNumChars(8);
    EXPECT_NEAR(view->defaultParagraphStyle().tabStopDistance(), interval * 2, 0.01);
    view->setLineSpaceMultiple(0.5);
    EXPECT_NEAR(view->lineSpaceMultiple(), 0.5, 1e-9);
    // Unlike the tab width, a line spacing of 0 is a valid setting and replaces the 0.5. The
    // negative value after it leaves the spacing at 0.
    view->setLineSpaceMultiple(0);
    EXPECT_EQ(view->lineSpaceMultiple(), 0);
    view->setLineSpaceMultiple(-2);
    EXPECT_EQ(view->lineSpaceMultiple(), 0);
}

// The start is clipped first and the length then to what remains. With three characters, {10, 5}
// becomes an empty range at 3, and {1, 10} keeps 3 - 1 = 2 characters.
TEST_F(EditView, SelectAndShowClipsToTheText)
{
    setText(QStringLiteral("abc"));
    view->selectAndShowRange({10, 5});
    EXPECT_EQ(view->selectedRange(), (ZRange{3, 0}));
    view->selectAndShowRange({1, 10});
    EXPECT_EQ(view->selectedRange(), (ZRange{1, 2}));
}

TEST_F(EditView, MarksSitOnTheLineStartAndUndoRestoresThem)
{
    setText(QStringLiteral("first line\nsecond line\nthird"));
    // Index 15 is inside "second". The first line takes 10 characters and its line feed, so the
    // second paragraph starts at 11 and has 12 characters with its own line feed. The mark is
    // therefore looked for in {11, 12} and its attribute at 11, not at 15.
    view->setMarkAtIndex_putFlag(15, true);
    ZRange found;
    std::optional<PlistDict> mark = view->findParagraphMarkInRange_foundRange({11, 12}, &found);
    ASSERT_TRUE(mark);
    EXPECT_EQ(found, (ZRange{11, 12}));
    // Named after the word at the place marked.
    EXPECT_EQ(*mark->string_ForKey(QStringLiteral("title")), QStringLiteral("second"));
    EXPECT_TRUE(attributesAtIndex(view->document(), 11).contains(ZTeXMarkerAttribute));
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Mark"));

    PlistDict other;
    other.set(QStringLiteral("title"), PlistValue(QStringLiteral("other")));
    // Index 20 is in the same paragraph as 15, so this replaces the existing mark rather than
    // adding a second one. The first undo must bring back the old title, and the second must
    // remove the mark.
    view->setMark_atIndex(other, 20);
    EXPECT_EQ(*view->findParagraphMarkInRange_foundRange({11, 12}, nullptr)->string_ForKey(QStringLiteral("title")),
              QStringLiteral("other"));
    view->undoStack()->undo();
    EXPECT_EQ(*view->findParagraphMarkInRange_foundRange({11, 12}, nullptr)->string_ForKey(QStringLiteral("title")),
              QStringLiteral("second"));
    view->undoStack()->undo();
    EXPECT_FALSE(view->findParagraphMarkInRange_foundRange({0, view->textLength()}, nullptr));

    // Removing where there is none registers nothing.
    const int count = view->undoStack()->count();
    // The two undone steps are still counted on the stack. A push would discard them and leave the
    // count one lower, so an equal count shows that nothing was pushed.
    view->setMarkAtIndex_putFlag(3, false);
    EXPECT_EQ(view->undoStack()->count(), count);
    view->setMarkAtIndex_putFlag(3, true);
    // Set at 3 and removed at 5: any index in the paragraph reaches its mark, because both calls
    // work on the paragraph start.
    view->setMarkAtIndex_putFlag(5, false);
    EXPECT_FALSE(view->findParagraphMarkInRange_foundRange({0, 11}, nullptr));
    // A mark on an empty paragraph.
    setText(QStringLiteral("a\n\nb"));
    // The paragraph at index 2 consists of its line feed alone, so there is no word to name the
    // mark after, and yet it must be found in {2, 1}.
    view->setMarkAtIndex_putFlag(2, true);
    EXPECT_TRUE(view->findParagraphMarkInRange_foundRange({2, 1}, nullptr));
}

namespace {

// Builds the attributes for one run. Bit 1 of face is bold, and a null color leaves the foreground
// key out altogether, which is not the same as storing black.
PlistDict styled(uint8_t face, const ZColorPtr& color, double size)
{
    ZBFont* font = findSuiteFont(QStringLiteral("Times-Roman"));
    PlistDict d = zfont::attributesForFontWithQDFace(font, size, face, false, 0, 0);
    if (color)
        d.set(ZAttr::ForegroundColor, PlistValue(std::static_pointer_cast<const PlistObject>(color)));
    return d;
}

}  // namespace

TEST_F(EditView, RichToMonoStyledAndUndoBringsBackEveryRun)
{
    ZAttrString text(QStringLiteral("bold red big plain"));
    // The four runs differ in one respect each: bold at 0, red at 5, 18 points at 9, plain from 12
    // to the end at 18. The checks after the undo read an index within each run, so a style lost
    // or shifted by the undo shows up.
    text.setAttributes(styled(1, nullptr, 12), {0, 4});
    text.setAttributes(styled(0, ZColor::make(1, 0, 0), 12), {5, 3});
    text.setAttributes(styled(0, nullptr, 18), {9, 3});
    text.setAttributes(styled(0, nullptr, 12), {12, 6});
    view->useAttributedString_monoStyledFlag(&text, 0);
    ASSERT_TRUE(view->isRichText());
    const ZAttrString before = view->textStorage();
    view->setMonoStyled(true);
    EXPECT_TRUE(view->isMonoStyled());
    const ZAttrString mono = view->textStorage();
    // Mono-styled text carries neither the colour of the red run nor the bold of the first one.
    EXPECT_FALSE(colorOfAttributes(mono.attributesAtIndex(5), ZAttr::ForegroundColor));
    EXPECT_EQ(qdFaceFromAttributes(mono.attributesAtIndex(0)), 0);
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Mono-Styled Text"));
    view->undoStack()->undo();
    EXPECT_TRUE(view->isRichText());
    const ZAttrString after = view->textStorage();
    EXPECT_EQ(qdFaceFromAttributes(after.attributesAtIndex(0)) & 1, 1);
    const ZColorPtr red = colorOfAttributes(after.attributesAtIndex(6), ZAttr::ForegroundColor);
    ASSERT_TRUE(red);
    EXPECT_NEAR(red->red, 1, 0.001);
    EXPECT_NEAR(fontSizeOfAttributes(after.attributesAtIndex(10)), 18, 0.01);
    EXPECT_NEAR(fontSizeOfAttributes(after.attributesAtIndex(14)), 12, 0.01);
}

TEST_F(EditView, NewTextIsMonoStyledWhenItsStylesAreUniform)
{
    ZAttrString colours(QStringLiteral("ab"));
    colours.setAttributes(styled(0, ZColor::make(0, 0, 1), 14), {0, 1});
    colours.setAttributes(styled(0, ZColor::make(0, 1, 0), 14), {1, 1});
    // Flag -1 lets the view judge. Two different colours make the text rich. The second string is
    // bold throughout, but the same throughout, so it becomes mono-styled and its 14 points become
    // the base size.
    view->useAttributedString_monoStyledFlag(&colours, -1);
    EXPECT_TRUE(view->isRichText());
    ZAttrString uniform(QStringLiteral("ab"));
    uniform.setAttributes(styled(1, nullptr, 14), {0, 2});
    view->useAttributedString_monoStyledFlag(&uniform, -1);
    EXPECT_TRUE(view->isMonoStyled());
    EXPECT_NEAR(view->fontBaseSize(), 14, 0.01);
    // Loading a text is not an edit, so there is nothing to undo back to the text before it.
    EXPECT_FALSE(view->undoStack()->canUndo());
}

// Both letters are typed in one go, yet each run gets its font by script: index 0 the base font of
// the pair, index 1 its kanji font. The pointers are compared, so the very fonts of the pair are
// required, not similar ones.
TEST_F(EditView, TypedKanjiTakeTheKanjiFontOfThePair)
{
    setText(QString());
    type(QStringLiteral("aあ"));
    const ZAttrString text = view->textStorage();
    ZBFont* roman = fontOfAttributes(text.attributesAtIndex(0));
    ZBFont* kanji = fontOfAttributes(text.attributesAtIndex(1));
    ASSERT_TRUE(roman && kanji);
    EXPECT_EQ(roman, view->biFont()->baseFont());
    EXPECT_EQ(kanji, view->biFont()->kanjiFont());
}

TEST_F(EditView, CommandClickJumpsToTheViewerAndKeepsTheSelection)
{
    setText(QStringLiteral("\\section{A}\ntext"));
    delegate.sign = 0x67566C76;  // the previewer's signature
    view->setSelectedRange({0, 8});
    const QRectF r = view->rectForCharIndex(2);
    // rectForCharIndex answers in the view's text coordinates, while mouseClick on the viewport
    // expects viewport coordinates, so the point has to be converted. On macOS Qt reports the
    // Command key as ControlModifier.
    const QPointF at = view->viewToViewport(r.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at.toPoint());
    EXPECT_EQ(delegate.jumps, 1);
    // The click falls inside the selected "\section". An ordinary click would set the caret there,
    // but a jump must leave the selection alone.
    EXPECT_EQ(view->selectedRange(), (ZRange{0, 8}));
    delegate.sign = 0x55524C20;  // "URL ": a browser shows the result
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at.toPoint());
    EXPECT_EQ(delegate.jumps, 1);
}

TEST_F(EditView, InputMethodPreeditShowsInPlaceAndTheCommitIsOneStep)
{
    setText(QStringLiteral("ab"));
    caretAt(1);
    view->setFocus();
    QApplication::processEvents();
    // Both the caret's place and the picture are taken before composing starts, since the preedit
    // moves the caret and repaints the line.
    const QRect caret = view->cursorRect();
    const QImage before = view->viewport()->grab().toImage();
    QInputMethodEvent preedit(QStringLiteral("にほんご"), {});
    QApplication::sendEvent(view.get(), &preedit);
    EXPECT_TRUE(view->hasMarkedText());
    EXPECT_EQ(view->plainString(), QStringLiteral("ab"));  // the preedit is not text yet
    const QImage during = view->viewport()->grab().toImage();
    EXPECT_NE(before, during);
    // The pixels right of the caret changed: the preedit stands where the caret was.
    bool changedAtCaret = false;
    // Starts one pixel to the right of the caret's left edge, so that a blinking caret in that
    // column alone does not pass for the preedit. The bounds test in the loop keeps pixel() inside
    // the image.
    for (int x = caret.x() + 1; x < caret.x() + 40 && !changedAtCaret; ++x)
        for (int y = caret.top(); y <= caret.bottom(); ++y)
            if (x < before.width() && y < before.height() && before.pixel(x, y) != during.pixel(x, y))
                changedAtCaret = true;
    EXPECT_TRUE(changedAtCaret);
    const QRect reported = view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // Input methods place their candidate window by this rectangle, so it has to follow the cursor
    // during composition and not stay at the old caret.
    EXPECT_EQ(reported, view->cursorRect());
    const int steps = view->undoStack()->count();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本語"));
    QApplication::sendEvent(view.get(), &commit);
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_EQ(view->plainString(), QStringLiteral("a日本語b"));
    // The committed text replaces the preedit, and its three characters are one undo step. The
    // preedit itself never reached the stack, so a single undo leads straight back to "ab".
    EXPECT_EQ(view->undoStack()->count(), steps + 1);
    EXPECT_EQ(fontOfAttributes(view->textStorage().attributesAtIndex(2)), view->biFont()->kanjiFont());
    view->undoStack()->undo();
    EXPECT_EQ(view->plainString(), QStringLiteral("ab"));
}

TEST_F(EditView, NoSelectionIsDrawnWhileComposing)
{
    setText(QStringLiteral("abcdef"));
    view->setSelectedRange({0, 3});
    view->setFocus();
    QApplication::processEvents();
    const QRectF r = view->rectForCharIndex(1);
    // One pixel in from the top left corner of the character's box, where the background is likely
    // to show rather than the ink of the letter. The probe therefore reads the selection's fill.
    const QPoint probe = view->viewToViewport(QPointF(r.left() + 1, r.top() + 1)).toPoint();
    const QColor withSelection = view->viewport()->grab().toImage().pixelColor(probe);
    EXPECT_NE(withSelection, QColor(Qt::white));
    QInputMethodEvent preedit(QStringLiteral("か"), {});
    QApplication::sendEvent(view.get(), &preedit);
    // The selection's box is gone while the input method composes.
    const QColor composing = view->viewport()->grab().toImage().pixelColor(probe);
    EXPECT_NE(composing, withSelection);
}

TEST_F(EditView, ColouringIsDrawnNotStored)
{
    // The misspelt name makes this an unknown command. The indexes probed below are 2 in the
    // command, 8 for the opening brace, 10 in the argument and 19 in the comment.
    setText(QStringLiteral("\\sectiom{Intro} % note"));
    // An empty selection at the end keeps the highlight off the glyphs whose colours are measured.
    view->setSelectedRange({view->textLength(), 0});
    QApplication::processEvents();
    const QImage image = view->viewport()->grab().toImage();
    // Antialiasing blends the edges of a glyph into the white paper, so the darkest pixel in the
    // box comes closest to the true colour of the ink.
    auto inkOf = [&](uint64_t index) {
        const QRectF r = view->rectForCharIndex(index);
        const QRect box = QRectF(view->viewToViewport(r.topLeft()), r.size()).toRect();
        // The darkest pixel of the glyph.
        QColor best(Qt::white);
        for (int x = box.left(); x <= box.right(); ++x)
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() < best.lightness())
                    best = c;
            }
        return best;
    };
    const QColor command = inkOf(2);   // "e" of an unknown command: RGB (1, 0, 0.75)
    const QColor comment = inkOf(19);  // "o" of the comment: red
    const QColor plain = inkOf(10);    // "n" of the argument: black
    // The brace of the argument is in the special colour, blue.
    {
        const QRectF r = view->rectForCharIndex(8);
        const QRect box = QRectF(view->viewToViewport(r.topLeft()), r.size()).toRect();
        // A brace is so thin that it may hold no pixel of full strength. Instead, pixels whose
        // blue leads both red and green by more than 60 are counted, and four are enough.
        int blue = 0;
        for (int x = box.left(); x <= box.right(); ++x)
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > c.red() + 60 && c.blue() > c.green() + 60)
                    ++blue;
            }
        EXPECT_GT(blue, 3);
    }
    // The limits leave room for blending: 0.75 of 255 is 191, and the test asks for a blue above
    // 100. Blue is also what tells the command from the comment, as both are strong in red.
    EXPECT_GT(command.red(), 150);
    EXPECT_GT(command.blue(), 100);
    EXPECT_LT(command.green(), 100);
    EXPECT_GT(comment.red(), 150);
    EXPECT_LT(comment.blue(), 100);
    EXPECT_LT(plain.red(), 100);
    EXPECT_LT(plain.blue(), 100);
    // Nothing of it is in the text's formats, and nothing went on the undo stack.
    EXPECT_TRUE(attributesAtIndex(view->document(), 2).isEmpty());
    EXPECT_FALSE(view->undoStack()->canUndo());
}

// QTextDocument's own plain text turns no-break spaces into ordinary ones and it keeps paragraph
// ends in a form of its own. All three readers must undo this and return exactly the string that
// was set, including the ideographic space and the empty line.
TEST_F(EditView, TheTextKeepsNoBreakSpacesAndLineFeeds)
{
    const QString text = QStringLiteral("a\u00A0b\n\u3000c\n\nd");
    setText(text);
    EXPECT_EQ(view->string(), text);
    EXPECT_EQ(view->plainString(), text);
    EXPECT_EQ(view->textStorage().string(), text);
}
