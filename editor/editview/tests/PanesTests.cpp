// Split panes and the paragraph-number ruler: mirrors follow every change of the text, the
// ruler counts as a plain count does.
#include "ZBEditSplitter.h"
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBLineNumView.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QUndoStack>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Splits a real edit view into panes and checks that a mirror pane and the paragraph-number ruler
// keep pace with the one text they share. The fixture builds view, ruler and splitter and fills
// the view with 200 numbered lines, so a paragraph's own text tells where it stood before any
// edit. The delegate ties the parts together: its two pointers stay null until the fixture has
// made the ruler and the splitter. The tests then edit or scroll, and read back a mirror's top
// character, the saved panes, the ruler's numbers or drawn pixels.
struct PaneDelegate : ZBEditViewDelegate {
    ZBEditSplitter* editSplitter() const override { return splitter; }
    ZBLineNumView* lineNumView() const override { return ruler; }
    ZBEditSplitter* splitter = nullptr;
    ZBLineNumView* ruler = nullptr;
};

class Panes : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(700, 600);
        auto* content = new QWidget(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        auto* inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        view = new ZBEditView(content);
        inner->addWidget(view);
        // The delegate goes in while both its pointers are still null, because the ruler and the
        // splitter are made from the finished view.
        view->setDelegate(&delegate);
        view->setupInitialStatus();
        ruler = new ZBLineNumView(view);
        ruler->setEditView(view);
        delegate.ruler = ruler;
        splitter = std::make_unique<ZBEditSplitter>();
        delegate.splitter = splitter.get();
        splitter->initWithEditView_lineView(view, ruler);
        window->show();
        QString text;
        // Each line ends in a break, so the document gets 201 paragraphs: block n reads "line n"
        // for n from 0 to 199, and block 200 is empty.
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        ZAttrString s(text);
        view->useAttributedString_monoStyledFlag(&s, 1);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The delegate holds a bare pointer to the splitter, so the view must let go of the
        // delegate before the splitter is destroyed. The window goes last and takes the view with
        // it.
        view->setDelegate(nullptr);
        splitter.reset();
        window.reset();
    }
    // Splits the first pane and returns the first mirror, or null when the split made none, so
    // callers assert on the result before using it.
    ZBEditMirrorView* splitOnce()
    {
        splitter->splitHolder(splitter->holderAtIndex(0));
        QApplication::processEvents();
        const std::vector<ZBEditMirrorView*> mirrors = splitter->mirrorViews();
        return mirrors.empty() ? nullptr : mirrors.front();
    }
    uint64_t startOfLine(int n) const { return uint64_t(view->document()->findBlockByNumber(n).position()); }
    // The top index may lie anywhere in a paragraph; findBlock turns it into the paragraph holding
    // it.
    QString topLineOf(ZBEditMirrorView* mirror) const
    {
        return view->document()->findBlock(int(mirror->scrollCharIndex())).text();
    }

    PaneDelegate delegate;
    std::unique_ptr<QWidget> window;
    ZBEditView* view = nullptr;
    ZBLineNumView* ruler = nullptr;
    std::unique_ptr<ZBEditSplitter> splitter;
};

}  // namespace

TEST_F(Panes, FollowRuleOfTheTopCharacter)
{
    // The end of the edit is counted in the text before the edit, and delta is the growth. A
    // deletion of 40 characters ending at 120 covers 80 to 120, so a top of 100 lies inside it and
    // lands on 120 - 40 = 80.
    struct Case {
        int64_t top;
        uint64_t editEnd;
        int64_t delta;
        int64_t moved;
    } cases[] = {
        // clang-format off
        {100, 50, 5, 105},   // inserted above: moves with the text
        {100, 150, 5, 100},  // edited below: stays
        {100, 120, -40, 80}, // a deletion swallowed it: the end of the edit
        {100, 100, 3, 103},  // the edit ended at it
        {-1, 10, 5, -1},     // no place taken yet
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZBEditSplitter::followEdit(c.top, c.editEnd, c.delta), c.moved) << c.top << " " << c.editEnd;
}

TEST_F(Panes, MirrorKeepsItsLineAcrossTypingPasteUndoAndDeletion)
{
    ZBEditMirrorView* mirror = splitOnce();
    ASSERT_TRUE(mirror);
    mirror->scrollToCharIndex(int64_t(startOfLine(120)));
    ASSERT_EQ(topLineOf(mirror), QStringLiteral("line 120"));
    // Typing a line break above it in the real pane.
    view->setSelectedRange({startOfLine(10), 0});
    // A real key press goes through the view's own typing path and leaves an undo step, which the
    // second undo below takes back.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(topLineOf(mirror), QStringLiteral("line 120"));
    // A paste of several lines above it.
    view->insertString_atRange_smartFlag_undoKey(QStringLiteral("p1\np2\np3\n"), {startOfLine(5), 0}, false,
                                                 QStringLiteral("Paste"));
    // The paste adds 9 characters and three paragraphs. With the typed break, the top character
    // has moved from 970 to 980 and its block number from 120 to 124.
    EXPECT_EQ(topLineOf(mirror), QStringLiteral("line 120"));
    // Undo of the paste and of the line break.
    view->undoStack()->undo();
    EXPECT_EQ(topLineOf(mirror), QStringLiteral("line 120"));
    view->undoStack()->undo();
    EXPECT_EQ(topLineOf(mirror), QStringLiteral("line 120"));
    // With both edits undone the line is number 120 again, and the bar's value equals the number
    // of lines above it.
    EXPECT_EQ(mirror->verticalScrollBar()->value(), 120);
    // Deleting the lines that hold its top line: it goes to the place of the deletion.
    const uint64_t from = startOfLine(118);
    view->replaceRange_withText({from, startOfLine(123) - from}, ZBText::textWithStr_isMutable(QString(""), false));
    EXPECT_EQ(uint64_t(mirror->scrollCharIndex()), from);
    EXPECT_EQ(topLineOf(mirror), QStringLiteral("line 123"));
}

TEST_F(Panes, PanesScrollOnTheirOwnAndSurviveAZoom)
{
    ZBEditMirrorView* mirror = splitOnce();
    ASSERT_TRUE(mirror);
    mirror->scrollToCharIndex(int64_t(startOfLine(80)));
    view->scrollToCharIndex(startOfLine(30));
    EXPECT_EQ(topLineOf(mirror), QStringLiteral("line 80"));
    EXPECT_EQ(view->document()->findBlock(int(view->currentScrollCharIndex())).text(), QStringLiteral("line 30"));
    // Tab width and scale both change the layout, so each pane has to find its place again by
    // character and not by its old pixel offset.
    view->setTabNumChars(8);
    view->setSizingScale(1.5);
    EXPECT_EQ(topLineOf(mirror), QStringLiteral("line 80"));
    EXPECT_EQ(view->document()->findBlock(int(view->currentScrollCharIndex())).text(), QStringLiteral("line 30"));
    // The saved panes name each pane's top character.
    const PlistDict saved = splitter->plistForSave();
    const PlistArray* views = saved.array_ForKey(QStringLiteral("views"));
    ASSERT_TRUE(views);
    ASSERT_EQ(views->count(), 2);
    EXPECT_EQ(*views->dictionary_AtIndex(1)->value(QStringLiteral("scroll")).integer(), int64_t(startOfLine(80)));
}

TEST_F(Panes, MirrorDrawsTheRealTextAndItsRuler)
{
    ZBEditMirrorView* mirror = splitOnce();
    ASSERT_TRUE(mirror);
    mirror->scrollToCharIndex(int64_t(startOfLine(150)));
    QApplication::processEvents();
    const QImage text = mirror->viewport()->grab().toImage();
    // Counts dark pixels in the leftmost 120 columns, where the short lines are drawn. The low
    // limit of 50 leaves room for different fonts.
    int ink = 0;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < std::min(text.width(), 120); ++x)
            if (text.pixelColor(x, y).lightness() < 128)
                ++ink;
    EXPECT_GT(ink, 50);
    ASSERT_TRUE(mirror->lineMirror());
    EXPECT_TRUE(mirror->lineMirror()->isVisible());
    EXPECT_EQ(mirror->lineMirror()->width(), ruler->rulerWidth());
    // Hiding the ruler hides every pane's ruler.
    ruler->setRulerVisible(false);
    EXPECT_FALSE(mirror->lineMirror()->isVisible());
}

TEST_F(Panes, RulerNumbersAgainstAPlainCount)
{
    // Counting forward from the cache, backward from it, and from the start.
    for (int line : {0, 1, 57, 120, 60, 110, 5, 199, 200}) {
        const QTextBlock block = view->document()->findBlockByNumber(line);
        ASSERT_TRUE(block.isValid()) << line;
        ZRange range;
        int64_t number = 0;
        // Each call may start from the place the previous one left, so the order of the lines in
        // the loop is part of the test. Block 57 has 57 breaks before it and must get number 58.
        ruler->getStartParagraphRange_number_atPosition(block, &range, &number);
        const QString before = view->plainString().left(block.position());
        EXPECT_EQ(number, before.count(u'\n') + 1) << line;
        EXPECT_EQ(range.location, uint64_t(block.position()));
    }
    // A final line break gives an empty last paragraph with its own number; none without it.
    EXPECT_EQ(view->document()->blockCount(), 201);
    ZAttrString noBreak(QStringLiteral("a\nb"));
    view->useAttributedString_monoStyledFlag(&noBreak, 1);
    EXPECT_EQ(view->document()->blockCount(), 2);
}

TEST_F(Panes, RulerDigitsAndItsMarks)
{
    ruler->setDigits(2);
    const double two = ruler->rulerWidth();
    ruler->setDigits(10.5);
    ruler->setDigits(0.5);
    ruler->setDigits(2.05);
    // None of the three calls above leaves a trace: 10.5, 0.5 and 2.05 all end with exactly 2.
    EXPECT_EQ(ruler->digits(), 2);
    ruler->setDigits(2.5);
    const QFontMetricsF metrics(ZBLineNumView::lineNumDisplayFont_ForView());
    // The width is the digit count times the width of one digit, plus 4. If "00" were 14 wide, 2.5
    // digits would give 2.5 / 2 * 14 + 4 = 21.5.
    EXPECT_NEAR(ruler->rulerWidth(), 2.5 / 2 * metrics.horizontalAdvance(QStringLiteral("00")) + 4, 1.0);
    EXPECT_GT(ruler->rulerWidth(), two);
    // Tag 1 marks the paragraph at the index; any other tag removes its mark.
    ruler->setLineMark(1, startOfLine(3) + 2);
    EXPECT_TRUE(view->findParagraphMarkInRange_foundRange({startOfLine(3), 4}, nullptr));
    // The mark was set two characters into the paragraph and is removed through its first
    // character, so it belongs to the paragraph and not to the index.
    ruler->setLineMark(0, startOfLine(3));
    EXPECT_FALSE(view->findParagraphMarkInRange_foundRange({startOfLine(3), 4}, nullptr));
}

TEST_F(Panes, HiddenRulerIsSilentAndRecountsWhenShown)
{
    ZRange range;
    int64_t number = 0;
    // Gives the ruler a remembered place first; otherwise the -1 after hiding would prove nothing.
    ruler->getStartParagraphRange_number_atPosition(view->document()->findBlockByNumber(40), &range, &number);
    EXPECT_EQ(ruler->startLineCharIndex(), int64_t(startOfLine(40)));
    ruler->setRulerVisible(false);
    EXPECT_TRUE(ruler->isSilent());
    EXPECT_EQ(ruler->startLineCharIndex(), -1);
    ruler->hiliteSelectedParagraph();
    EXPECT_EQ(ruler->hilitedCharIndex(), -1);
    ruler->setRulerVisible(true);
    view->setSelectedRange({startOfLine(7) + 3, 0});
    ruler->hiliteSelectedParagraph();
    // The caret stands at 52, but the highlight is recorded by the start of its paragraph, 49.
    EXPECT_EQ(ruler->hilitedCharIndex(), int64_t(startOfLine(7)));
}

TEST_F(Panes, DropOntoAMirrorGoesToTheRealViewInThatPane)
{
    ZBEditMirrorView* mirror = splitOnce();
    ASSERT_TRUE(mirror);
    mirror->scrollToCharIndex(int64_t(startOfLine(150)));
    QApplication::processEvents();
    ZBHolderView* pane = mirror->holder();
    const QRectF r = view->rectForCharIndex(startOfLine(150));
    // The rectangle is in the view's document coordinates, so the mirror's own scroll offsets are
    // taken off to get a point in its viewport. One pixel right of the left edge keeps the drop
    // before the first character.
    const QPointF at(r.x() + 1 - mirror->horizontalScrollBar()->value(), r.center().y() - mirror->topY());
    QMimeData data;
    data.setText(QStringLiteral("DROP "));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mirror->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mirror->viewport(), &drop);
    EXPECT_EQ(splitter->selectedHolder(), pane);
    // The mirror has no text of its own, so the drop must show up in the real document, as one
    // undo step.
    EXPECT_EQ(view->document()->findBlockByNumber(150).text(), QStringLiteral("DROP line 150"));
    EXPECT_EQ(view->undoStack()->undoText(), QStringLiteral("Drag"));
}
