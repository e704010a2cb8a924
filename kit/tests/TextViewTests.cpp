/*
 * Exercises the functions that translate between character indices, points, lines and scroll
 * positions of a shown text view, and also zooming and input-method composition. Most tests set a
 * text through the fixture, which processes pending events before it returns, and then read
 * geometry back from the view. Expected positions are mostly taken from the rects the view reports
 * for known characters, so the tests do not depend on exact font metrics. Scrolling commands are
 * plain numbers whose sign gives the direction.
 */
#include "KitTestSupport.h"
#include "TextViewFixture.h"
#include "ZBTextView.h"
#include "ZFontTable.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include <QAction>
#include <QInputMethodEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

using ViewFixture = TextViewFixture;

}  // namespace

using TextView = ViewFixture;

TEST_F(TextView, InsertionPointsBeyondLineEndsAndBelowTheText)
{
    // The line break is index 3, so the second line starts at 4 and the text length is 7.
    setText(QStringLiteral("日本語\nabc"));
    const QRectF first = rectForCharIndex(&view, 0);
    // Right of the first line: before its line break.
    EXPECT_EQ(charIndexForInsertionPoint(&view, QPointF(300, first.center().y())), 3);
    // On the far half of a glyph the insertion point is after it.
    const QRectF second = rectForCharIndex(&view, 1);
    EXPECT_EQ(charIndexForInsertionPoint(&view, QPointF(second.right() - 1, second.center().y())), 2);
    // The same point gives 1 here and 2 above: this function names the glyph under the point, the
    // other the nearest gap between glyphs.
    EXPECT_EQ(charIndexForPoint(&view, QPointF(second.right() - 1, second.center().y())), 1);
    // Below the last line of a text without a final line break: the text length.
    EXPECT_EQ(charIndexForInsertionPoint(&view, QPointF(10, 250)), 7);
    EXPECT_EQ(charIndexForfLineY(&view, 250), 7);
    // Index 7 is the end of the text and has no glyph, so its rect is that of the caret.
    EXPECT_EQ(rectForCharIndex(&view, 7), caretRectForCharIndex(&view, 7));
    const QRectF lineTwo = rectForCharIndex(&view, 4);
    EXPECT_EQ(charIndexForfLineY(&view, lineTwo.y() + 2), 4);
    EXPECT_GT(rectForCharRange(&view, (ZRange{0, 7})).height(), first.height() * 1.5);
}

TEST_F(TextView, LineFragmentsAndRangeClipping)
{
    setText(QString());
    EXPECT_EQ(lineFragmentRangeForCharIndex(&view, 0), (ZRange{0, 0}));
    setText(QStringLiteral("ab\ncd\n"));
    // Index 6 follows the final line break, on an empty line: the range is empty but keeps its
    // location.
    EXPECT_EQ(lineFragmentRangeForCharIndex(&view, 6), (ZRange{6, 0}));
    // A line's range includes its line break: "cd" and the break are 3 characters from index 3.
    EXPECT_EQ(lineFragmentRangeForCharIndex(&view, 4), (ZRange{3, 3}));
    // A start beyond the text is pulled back to its length, 6, and nothing is left of the count.
    EXPECT_EQ(validateCharRange(&view, (ZRange{11, 3})), (ZRange{6, 0}));
    // Only the end is cut here: 4 + 9 = 13 becomes 6, which leaves 2 characters.
    EXPECT_EQ(validateCharRange(&view, (ZRange{4, 9})), (ZRange{4, 2}));
    // Inside a surrogate pair the insertion point moves after it.
    setText(QStringLiteral("a\U00020B9Fb"));
    // The pair takes indices 1 and 2, so "b" is at 3. An empty range at 2 moves forward to 3,
    // while a range that covers only the second half grows backward to take in the whole pair.
    EXPECT_EQ(validateCharRange(&view, (ZRange{2, 0})), (ZRange{3, 0}));
    EXPECT_EQ(validateCharRange(&view, (ZRange{2, 1})), (ZRange{1, 2}));
}

TEST_F(TextView, SelectionIncludeFlags)
{
    setText(QStringLiteral("0123456789"));
    QTextCursor c = view.textCursor();
    c.setPosition(2);
    c.setPosition(5, QTextCursor::KeepAnchor);
    view.setTextCursor(c);
    struct Case {
        int flags;
        int64_t index;
        bool inside;
    };
    // Bit 1 of the flags counts the selection's start (2) as inside and bit 2 its end (5). Index 3
    // lies strictly between them and is inside even with no flag set.
    const Case cases[] = {{1, 2, true}, {1, 5, false}, {0, 2, false}, {0, 3, true},
                          {2, 5, true}, {2, 2, false}, {3, 2, true},  {3, 5, true}};
    for (const Case& k : cases)
        EXPECT_EQ(selectedRangesIncludesCharIndex_forIncludesFlags(&view, k.index, k.flags), k.inside)
            << k.flags << " " << k.index;
}

TEST_F(TextView, ZoomScalesTheUnitAndTheScrollSteps)
{
    setText(manyLines(200));
    const double start = sizingScale(&view);
    const int step = view.verticalScrollBar()->singleStep();
    // Zero and negative scales are ignored, and so is a change as small as 0.00005.
    setSizingScale(&view, 0);
    setSizingScale(&view, -1);
    setSizingScale(&view, start + 0.00005);
    EXPECT_DOUBLE_EQ(sizingScale(&view), start);
    setSizingScale(&view, 2.0);
    EXPECT_NEAR(sizingScale(&view), 2.0, 1e-9);
    // The scroll step is a whole number, so it may be off by up to one from the exact ratio.
    EXPECT_NEAR(view.verticalScrollBar()->singleStep(), step * 2.0 / start, 1.0);
    // The unit is the number of viewport pixels per point: at 96 dots per inch, scale 2 gives 2 *
    // 96 / 72, about 2.67.
    EXPECT_NEAR(view.unitSizeInSuperview().width(), 2.0 * effectiveScreenDotsPerInch() / 72.0, 1e-9);
    // Lines are about twice as tall in the viewport and still wrap within it.
    const double lineHeight = rectForCharIndex(&view, 0).height() * view.unitSizeInSuperview().width();
    // A 12 point font at scale 2 sets the expected height; the factor 0.8 leaves room for fonts
    // with tight lines.
    EXPECT_GT(lineHeight, 2 * 12 * effectiveScreenDotsPerInch() / 72.0 * 0.8);
    EXPECT_LE(view.document()->documentLayout()->documentSize().width(), view.viewport()->width() + 1);
}

TEST_F(TextView, LineAndPageScrollingStayOnWholeLines)
{
    setText(manyLines(300));
    const double lineH = rectForCharIndex(&view, 0).height();
    const auto line = [&](int i) { return rectForCharIndex(&view, view.document()->findBlockByNumber(i).position()); };

    // Commands 2 and -2 scroll by a line, 3 and -3 by a page; a positive number goes down.
    scrollForVect(&view, 2);
    EXPECT_NEAR(scrollPosition(&view).y(), line(1).y(), 1.0);
    // Top line 70% visible: line up goes to the line above.
    scrollToPoint(&view, QPointF(0, line(10).y() + 0.3 * lineH));
    scrollForVect(&view, -2);
    EXPECT_NEAR(scrollPosition(&view).y(), line(9).y(), 1.0);
    // Top line 50% visible: line up shows it whole.
    scrollToPoint(&view, QPointF(0, line(10).y() + 0.5 * lineH));
    scrollForVect(&view, -2);
    EXPECT_NEAR(scrollPosition(&view).y(), line(10).y(), 1.0);

    // More than half of the top line above the edge: the next line is the first visible one.
    scrollToPoint(&view, QPointF(0, line(20).y() + 0.6 * lineH));
    EXPECT_EQ(charIndexForScrollY(&view), view.document()->findBlockByNumber(21).position());

    scrollToPoint(&view, QPointF(0, line(20).y()));
    const QRectF visible = visibleRectOfView(&view);
    scrollForVect(&view, 3);
    const double top = scrollPosition(&view).y();
    // A page down moves on by more than 60% and at most 100% of the visible height, so no text is
    // skipped.
    EXPECT_GT(top, visible.y() + visible.height() * 0.6);
    EXPECT_LE(top, visible.y() + visible.height());
    EXPECT_EQ(charIndexForScrollY(&view), charIndexForfLineY(&view, top));  // a whole line at the top
    scrollForVect(&view, -3);
    // Both page steps may adjust to whole lines, so the way back can miss the start by about a
    // line.
    EXPECT_NEAR(scrollPosition(&view).y(), line(20).y(), lineH + 1);

    const QPointF here = scrollPosition(&view);
    // Numbers that are not scroll commands leave the position alone.
    scrollForVect(&view, 0);
    scrollForVect(&view, 4);
    scrollForVect(&view, -7);
    EXPECT_EQ(scrollPosition(&view), here);

    scrollToPoint(&view, QPointF(0, 0));
    EXPECT_FALSE(canScrollForVect(&view, -2));
    EXPECT_TRUE(canScrollForVect(&view, 3));
    QAction up;
    setActionName(&up, "scrollLineUp:");
    // Starts as true, so the false below proves that the call wrote it.
    bool enabled = true;
    EXPECT_TRUE(validateScrollMenuItem_enabled(&view, &up, &enabled));
    EXPECT_FALSE(enabled);
    QAction other;
    setActionName(&other, "copy:");
    // False means the item is not a scroll command, which is separate from whether it is enabled.
    EXPECT_FALSE(validateScrollMenuItem_enabled(&view, &other, &enabled));
}

TEST_F(TextView, WidthChangeKeepsTheFirstVisibleLine)
{
    setText(manyLines(300));
    scrollToCharIndex(&view, view.document()->findBlockByNumber(100).position());
    const int64_t before = charIndexForScrollY(&view);
    view.resize(250, 300);
    QApplication::processEvents();
    // Compares the starts of the lines, not the raw indices, so another index within the same line
    // still passes.
    EXPECT_EQ(lineFragmentRangeForCharIndex(&view, charIndexForScrollY(&view)).location,
              lineFragmentRangeForCharIndex(&view, before).location);
}

TEST_F(TextView, InputMethodCompositionCommitsJapanese)
{
    setText(QStringLiteral("前後"));
    QTextCursor c = view.textCursor();
    c.setPosition(1);
    view.setTextCursor(c);
    view.setFocus();
    QInputMethodEvent preedit(QStringLiteral("にほんご"), {});
    QApplication::sendEvent(&view, &preedit);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("前後"));  // composing text is not yet text
    EXPECT_TRUE(view.inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_TRUE(view.inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
    // The commit replaces the composed text, which was never part of the document.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本語"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("前日本語後"));
    // The caret was at 1 and ends after the three committed characters.
    EXPECT_EQ(view.textCursor().position(), 4);
}
