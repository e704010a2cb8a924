#include "KitTestSupport.h"
#include "TextViewFixture.h"
#include "ZBConsole.h"
#include "ZBText.h"
#include "ZBTextView.h"
#include "ZFontTable.h"

#include <QAbstractTextDocumentLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

struct LayoutFixture : TextViewFixture {
    int64_t blockStart(int n) const { return view.document()->findBlockByNumber(n).position(); }
    // The right edge of a character in container coordinates.
    double rightOf(int64_t index) const { return rectForCharIndex(&view, index).right() - view.textContainerInset(); }
    // A point of the view in its viewport's coordinates.
    QPointF viewportPoint(QPointF p) const
    {
        const double u = view.unitSizeInSuperview().width();
        return p * u - QPointF(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
    }
};

}  // namespace

using TextViewLayout = LayoutFixture;

TEST_F(TextViewLayout, UsedWidthOfLinesForwardAndBackward)
{
    // Lines of 2, 7 and 1 characters; the Japanese one is the widest.
    setText(QStringLiteral("ab\n日本語テキスト\nx"));
    const int64_t length = 12;
    ZRange used;
    struct Case {
        int64_t index;
        int64_t count;
        double width;
        ZRange range;
    };
    const Case cases[] = {
        // clang-format off
        {0, 1, rightOf(1), {0, 3}},
        {3, 1, rightOf(9), {3, 8}},
        {5, 1, rightOf(9), {3, 8}},                  // from inside the line
        {0, 3, rightOf(9), {0, uint64_t(length)}},
        {0, 9, rightOf(9), {0, uint64_t(length)}},  // stops at the last glyph
        {11, 1, rightOf(11), {11, 1}},
        {3, -1, rightOf(1), {0, 3}},                // the line before the index
        {12, -2, rightOf(9), {3, 9}},
        {12, -9, rightOf(9), {0, uint64_t(length)}},
        {0, -1, 0, {0, 0}},                         // nothing before glyph 0
        {4, 0, 0, {4, 0}},
        {12, 1, 0, {12, 0}},                        // no glyph at the end
        // clang-format on
    };
    for (const Case& k : cases) {
        used = (ZRange{99, 99});
        EXPECT_NEAR(usedLayoutWidthForCharIndex_lineCount_usedRange(&view, k.index, k.count, &used), k.width, 0.5)
            << k.index << " " << k.count;
        EXPECT_EQ(used, k.range) << k.index << " " << k.count;
    }
    EXPECT_GT(rightOf(9), 3 * rightOf(1));
    EXPECT_NEAR(usedLayoutWidthForCharIndex_lineCount_usedRange(&view, 0, 3, nullptr), rightOf(9), 0.5);

    // The empty line after a final line break has no glyphs and adds nothing.
    setText(QStringLiteral("abc\n"));
    EXPECT_NEAR(usedLayoutWidthForCharIndex_lineCount_usedRange(&view, 0, 5, &used), rightOf(2), 0.5);
    EXPECT_EQ(used, (ZRange{0, 4}));
}

TEST_F(TextViewLayout, UsedWidthCountsVisualLinesOfAWrappedParagraph)
{
    setText(QString(60, QChar(0x6F22)) + QStringLiteral("\n短い"));
    ZRange first, both;
    const double one = usedLayoutWidthForCharIndex_lineCount_usedRange(&view, 0, 1, &first);
    const double two = usedLayoutWidthForCharIndex_lineCount_usedRange(&view, 0, 2, &both);
    ASSERT_GT(first.length, 0u);
    EXPECT_LT(first.length, 60u);  // the paragraph wraps
    EXPECT_EQ(both.location, 0u);
    EXPECT_GT(both.length, first.length);
    EXPECT_LE(one, visibleRectOfView(&view).width());
    EXPECT_GE(one, two - 0.5);  // the first line is full, the ones after are not wider
    EXPECT_EQ(lineFragmentRangeForCharIndex(&view, 0), first);
}

TEST_F(TextViewLayout, EnsureLayoutGivesTheWholeLinesOfARect)
{
    setText(manyLines(300));
    const QRectF line10 = rectForCharIndex(&view, blockStart(10));
    const QRectF line12 = rectForCharIndex(&view, blockStart(12));
    const ZRange expected{uint64_t(blockStart(10)), uint64_t(blockStart(13) - blockStart(10))};
    // From the middle of line 10 to the middle of line 12, at any x.
    EXPECT_EQ(ensureLayoutForRect(&view, QRectF(QPointF(30, line10.center().y()), QPointF(60, line12.center().y()))),
              expected);
    // A rect that ends on the top of line 13 does not touch it.
    EXPECT_EQ(ensureLayoutForRect(&view, QRectF(QPointF(0, line10.y()), QPointF(10, line12.bottom()))), expected);
    // An empty rect gives its line; one above the text starts at 0; one below it is empty at the end.
    EXPECT_EQ(ensureLayoutForRect(&view, QRectF(5, line12.y() + 1, 0, 0)),
              (ZRange{uint64_t(blockStart(12)), uint64_t(blockStart(13) - blockStart(12))}));
    EXPECT_EQ(ensureLayoutForRect(&view, QRectF(0, -50, 10, 52 + line10.y() - line10.y())).location, 0u);
    const int64_t length = view.document()->characterCount() - 1;
    EXPECT_EQ(ensureLayoutForRect(&view, QRectF(0, usedLayoutHeight(&view) + 10, 100, 100)),
              (ZRange{uint64_t(length), 0}));
    // The last line has no line break to include.
    const ZRange last = ensureLayoutForRect(&view, QRectF(0, rectForCharIndex(&view, length - 1).y(), 10, 500));
    EXPECT_EQ(last, (ZRange{uint64_t(blockStart(299)), uint64_t(length - blockStart(299))}));
}

TEST(TextViewLazyLayout, EnsureLayoutLaysOutTheLinesOfTheRect)
{
    ZBTextView view;
    view.resize(400, 300);
    view.setBaseFont(*fontForName("Courier", 12));
    view.show();
    QApplication::processEvents();
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << QStringLiteral("%1 行目").arg(i, 4, 10, QLatin1Char('0'));
    view.setPlainText(lines.join('\n'));
    // Qt lays a long text out in slices; far blocks wait.
    const QTextBlock far = view.document()->findBlockByNumber(2000);
    if (far.layout()->lineCount() > 0)
        GTEST_SKIP() << "this Qt lays the document out at once";
    const QRectF firstLine = view.document()->documentLayout()->blockBoundingRect(view.document()->begin());
    const double u = view.unitSizeInSuperview().width();
    const double y = (firstLine.top() + firstLine.height() * 2000.5) / u;
    const ZRange r = ensureLayoutForRect(&view, QRectF(0, y, 50, 1));
    EXPECT_GT(far.layout()->lineCount(), 0);
    EXPECT_EQ(r, (ZRange{uint64_t(far.position()), uint64_t(far.length())}));
}

// ---- the cursor

TEST_F(TextViewLayout, ArrowCursorOverSelectedTextOnly)
{
    setText(QStringLiteral("選択する文字と\nしない文字"));
    setArrowCursorInSelection(&view);
    QTextCursor c = view.textCursor();
    c.setPosition(0);
    c.setPosition(4, QTextCursor::KeepAnchor);
    view.setTextCursor(c);
    const auto at = [&](int64_t index) { return viewportPoint(rectForCharIndex(&view, index).center()); };
    EXPECT_EQ(cursorShapeForViewportPoint(&view, at(1)), Qt::ArrowCursor);
    EXPECT_EQ(cursorShapeForViewportPoint(&view, at(5)), Qt::IBeamCursor);
    EXPECT_EQ(cursorShapeForViewportPoint(&view, at(9)), Qt::IBeamCursor);
    // A real move over the view sets its cursor.
    const auto moveTo = [&](QPointF p) {
        QMouseEvent move(QEvent::MouseMove, p, view.viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        return view.viewport()->cursor().shape();
    };
    EXPECT_EQ(moveTo(at(2)), Qt::ArrowCursor);
    EXPECT_EQ(moveTo(at(6)), Qt::IBeamCursor);
    EXPECT_EQ(moveTo(at(0)), Qt::ArrowCursor);
    // Once the tracking ends (as every text view does before it goes), moves leave the cursor.
    stopTrackingCursorAttributes(&view);
    view.viewport()->setCursor(Qt::WaitCursor);
    EXPECT_EQ(moveTo(at(2)), Qt::WaitCursor);
    EXPECT_EQ(moveTo(at(6)), Qt::WaitCursor);
    // A view that was not asked for it keeps the I-beam over its selection.
    ZBTextView other;
    other.resize(300, 200);
    other.setPlainText(QStringLiteral("選択"));
    other.show();
    other.selectAll();
    EXPECT_EQ(cursorShapeForViewportPoint(&other, viewportPoint(rectForCharIndex(&other, 0).center())),
              Qt::IBeamCursor);
}

TEST(ConsoleCursor, ArrowOverTheTextItHolds)
{
    ZBConsole console(QStringLiteral("Cursor Console"));
    console.window()->show();
    console.appendText_withEOL(ZBText::textWithStr_isMutable(QStringLiteral("出力 output"), false), true);
    console.appendText(ZBText::textWithStr_isMutable(QStringLiteral("次の行"), false));
    QApplication::processEvents();
    ZBConsoleView* v = console.consoleView();
    const double u = v->unitSizeInSuperview().width();
    const auto toViewport = [&](QPointF p) {
        return p * u - QPointF(v->horizontalScrollBar()->value(), v->verticalScrollBar()->value());
    };
    const QRectF first = rectForCharIndex(v, 0);
    const QRectF last = rectForCharIndex(v, 12);
    EXPECT_EQ(cursorShapeForViewportPoint(v, toViewport(first.center())), Qt::ArrowCursor);
    EXPECT_EQ(cursorShapeForViewportPoint(v, toViewport(last.center())), Qt::ArrowCursor);
    // Beyond the end of a line and below the text there is no text: the text cursor.
    EXPECT_EQ(cursorShapeForViewportPoint(v, toViewport(QPointF(first.x() + 300, first.center().y()))),
              Qt::IBeamCursor);
    EXPECT_EQ(cursorShapeForViewportPoint(v, toViewport(QPointF(first.x(), last.bottom() + 40))), Qt::IBeamCursor);
    // Text typed into an editable console carries the arrow too.
    console.setEditable();
    QTextCursor c = v->textCursor();
    c.movePosition(QTextCursor::End);
    v->setTextCursor(c);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(v, &key);
    ASSERT_EQ(v->toPlainText().right(1), "a");
    EXPECT_EQ(cursorShapeForViewportPoint(v, toViewport(rectForCharIndex(v, v->currentTextLength() - 1).center())),
              Qt::ArrowCursor);
}

// ---- drag or context menu

namespace {

// Closes every menu that pops up and keeps the titles of its items.
class MenuCloser : public QObject {
public:
    MenuCloser() { qApp->installEventFilter(this); }
    ~MenuCloser() override { qApp->removeEventFilter(this); }
    int shown = 0;
    QStringList items;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* menu = qobject_cast<QMenu*>(watched)) {
                ++shown;
                for (QAction* a : menu->actions())
                    items << a->text();
                QTimer::singleShot(0, menu, &QMenu::close);
            }
        }
        return false;
    }
};

// Counts the mouse events the view's viewport receives.
class MouseCounter : public QObject {
public:
    explicit MouseCounter(QWidget* w) { w->installEventFilter(this); }
    int moves = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            ++moves;
        else if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        return false;
    }
};

}  // namespace

struct PressFixture : LayoutFixture {
    PressFixture()
    {
        setText(QStringLiteral("日本語の文章を選ぶ\nsecond line"));
        select(4, 6);  // 文章
        view.activateWindow();
        QApplication::processEvents();
    }
    void select(int from, int to)
    {
        QTextCursor c = view.textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        view.setTextCursor(c);
    }
    QPointF pointOf(int64_t index) const { return viewportPoint(rectForCharIndex(&view, index).center()); }
    QMouseEvent press(QPointF p, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      QEvent::Type type = QEvent::MouseButtonPress) const
    {
        return QMouseEvent(type, p, view.viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, modifiers);
    }
    // A mouse event that arrives while the press is handled.
    void queue(QEvent::Type type, QPointF viewportP)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QCoreApplication::postEvent(view.viewport(),
                                    new QMouseEvent(type, viewportP, view.viewport()->mapToGlobal(viewportP),
                                                    Qt::LeftButton, held, Qt::NoModifier));
    }
    QString selected() const { return view.textCursor().selectedText(); }
};

TEST_F(PressFixture, PressesLeftToTheView)
{
    MenuCloser menus;
    // A double click, a modifier, a hidden view: not handled, and nothing waited for.
    QMouseEvent dbl = press(pointOf(4), Qt::NoModifier, QEvent::MouseButtonDblClick);
    EXPECT_FALSE(dragSelectionOrPopContextMenuForEvent_contextMenuDelay(&view, &dbl, 60));
    for (Qt::KeyboardModifier m :
         {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier, Qt::KeypadModifier}) {
        QMouseEvent e = press(pointOf(4), m);
        EXPECT_FALSE(dragSelectionOrPopContextMenuForEvent_contextMenuDelay(&view, &e, 60)) << m;
    }
    ZBTextView hidden;
    hidden.setPlainText(QStringLiteral("隠れた"));
    hidden.selectAll();
    QMouseEvent e = press(QPointF(5, 5));
    EXPECT_FALSE(dragSelectionOrPopContextMenuForEvent_contextMenuDelay(&hidden, &e, 60));
    EXPECT_EQ(menus.shown, 0);
    EXPECT_EQ(selected(), QStringLiteral("文章"));
}

TEST_F(PressFixture, AReleaseWithinTheDelayIsAClick)
{
    MenuCloser menus;
    MouseCounter counter(view.viewport());
    queue(QEvent::MouseButtonRelease, pointOf(4));
    QMouseEvent e = press(pointOf(4));
    EXPECT_FALSE(dragSelectionOrPopContextMenuForEvent_contextMenuDelay(&view, &e, 60));
    EXPECT_EQ(counter.releases, 0);  // kept back while waiting
    // The release goes on to the view after the press.
    ASSERT_TRUE(waitFor([&] { return counter.releases == 1; }));
    EXPECT_EQ(menus.shown, 0);
}

TEST_F(PressFixture, AMoveOutsideTheSelectionIsLeftToTheView)
{
    MouseCounter counter(view.viewport());
    queue(QEvent::MouseMove, pointOf(1));
    QMouseEvent e = press(pointOf(0));
    EXPECT_FALSE(dragSelectionOrPopContextMenuForEvent_contextMenuDelay(&view, &e, 60));
    ASSERT_TRUE(waitFor([&] { return counter.moves >= 1; }));
    EXPECT_EQ(selected(), QStringLiteral("文章"));
}

TEST_F(PressFixture, AMoveInsideTheSelectionDragsIt)
{
    MenuCloser menus;
    queue(QEvent::MouseMove, pointOf(5) + QPointF(0, 20));
    queue(QEvent::MouseButtonRelease, pointOf(5) + QPointF(0, 20));
    QMouseEvent e = press(pointOf(4));
    EXPECT_TRUE(dragSelectionOrPopContextMenuForEvent_contextMenuDelay(&view, &e, 60));
    // A read-only view is only copied from: the text stays whole.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("日本語の文章を選ぶ\nsecond line"));
    EXPECT_EQ(menus.shown, 0);
}

TEST_F(PressFixture, AHeldPressPopsTheContextMenu)
{
    MenuCloser menus;
    // Inside the selection: the selection stays.
    QMouseEvent inside = press(pointOf(5));
    EXPECT_TRUE(dragSelectionOrPopContextMenuForEvent_contextMenuDelay(&view, &inside, 0));
    EXPECT_EQ(menus.shown, 1);
    EXPECT_FALSE(menus.items.isEmpty());
    EXPECT_EQ(selected(), QStringLiteral("文章"));
    // Outside it: the word under the mouse is selected first.
    QMouseEvent outside = press(pointOf(11));
    EXPECT_TRUE(dragSelectionOrPopContextMenuForEvent_contextMenuDelay(&view, &outside, 0));
    EXPECT_EQ(menus.shown, 2);
    EXPECT_EQ(selected(), QStringLiteral("second"));
    // A view without a context menu still handles the press.
    view.setContextMenuPolicy(Qt::NoContextMenu);
    EXPECT_TRUE(dragSelectionOrPopContextMenuForEvent_contextMenuDelay(&view, &inside, 0));
    EXPECT_EQ(menus.shown, 2);
}
