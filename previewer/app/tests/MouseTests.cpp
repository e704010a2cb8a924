// The page view's mouse gestures fed with mouse events as the window system sends them: text
// and graphics selections dragged out with their overlays, the held press, the glass and the
// hand; the rules of a dragged frame on point sequences; the selection commands; and the
// enabled and checked state of the view's menu items.
#include "AppTestSupport.h"

#include "ZBDVIPage.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBViewPaneOverlay.h"
#include "ZBookInterfaces.h"
#include "ZBoxRegion.h"
#include "ZPager.h"
#include "ZPreviewPrefValues.h"
#include "ZResponder.h"
#include "ZSelection.h"
#include "ZTag.h"
#include "ZViewPref.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>

#include <gtest/gtest.h>

#include <set>

#include <cmath>

namespace {

// The first widget of the class among the widget's descendants (the overlay classes have no
// meta-objects of their own, so findChild cannot tell them).
template <class T>
T* childOf(QWidget* widget)
{
    // findChildren goes through the whole tree below the widget and not just its direct children,
    // and the dynamic_cast picks the class at run time. Several tests count on a null result as
    // proof that a drag's overlay is gone.
    for (QObject* o : widget->findChildren<QObject*>())
        if (T* t = dynamic_cast<T*>(o))
            return t;
    return nullptr;
}

// ---- the frame's rules on point sequences

TEST(GraphicsTracking, ADragOfLessThanAPixelAndAHalfIsAClick)
{
    // The area is where the pointer still counts, the visible rectangle 0 to 400 with 20 more on
    // each side; the limit is what the resulting frame is clamped into.
    const QRectF area(-20, -20, 440, 440);
    const QRectF limit(0, 0, 400, 400);
    const QPointF start(100, 100);
    struct Case {
        const char* what;
        double backing;  // backing pixels of one unit
        QPointF to;
        bool selects;
    };
    // The threshold is in backing pixels, so the same move may count or not by the scale: half a
    // unit at 2x is one pixel and a click, one unit at 2x is two pixels and a drag, and one unit
    // at 1x is one pixel and a click again. Both directions have to pass it, since 30 units across
    // and none down would leave a frame without height.
    const Case cases[] = {
        {"1 backing pixel each way at 2x", 2.0, QPointF(100.5, 100.5), false},
        {"2 backing pixels each way at 2x", 2.0, QPointF(101, 101), true},
        {"1 backing pixel each way at 1x", 1.0, QPointF(101, 101), false},
        {"2 backing pixels each way at 1x", 1.0, QPointF(102, 102), true},
        {"x only: an empty frame", 1.0, QPointF(130, 100), false},
        {"far in both directions", 1.0, QPointF(300, 250), true},
    };
    for (const Case& c : cases) {
        // Edges of 0 with an empty rectangle start a new frame at the press point, instead of
        // resizing one that exists.
        ZBGraphicsSelectionTracking t(0, QRectF(), limit, start, area, c.backing);
        t.moveTo(c.to);
        const std::optional<QRectF> r = t.result();
        EXPECT_EQ(r.has_value(), c.selects) << c.what;
        if (r) {
            // The start is one corner and the pointer the opposite one; normalized() keeps the
            // comparison valid should a case drag up or to the left.
            EXPECT_EQ(*r, QRectF(start, c.to).normalized()) << c.what;
        }
    }
}

// In each resize the sides that are not named by the edge flags keep their old coordinates, and
// the pointer supplies the rest. The sides that stay are checked with pointer positions far off in
// the direction that must be ignored.
TEST(GraphicsTracking, EdgesKeepWhatTheyDoNotMove)
{
    // The rectangle spans 50 to 150 across and 50 to 130 down, the numbers from which the expected
    // frames below follow.
    const QRectF rect(50, 50, 100, 80);
    const QRectF area(-20, -20, 440, 440);
    const QRectF limit(0, 0, 400, 400);
    // The left edge only: y and height stay whatever the vertical movement.
    ZBGraphicsSelectionTracking left(kEdgeLeft, rect, limit, QPointF(52, 90), area, 1);
    // The anchor takes the x of the side opposite to the dragged one, 150. Its y is that of the
    // press, as a left edge drag has no vertical part.
    EXPECT_EQ(left.anchor(), QPointF(150, 90));
    left.moveTo(QPointF(30, 300));
    ASSERT_TRUE(left.result());
    // The left side goes to 30 while the right stays at 150, giving a width of 120; the pointer's
    // y of 300 has no effect on top or height.
    EXPECT_EQ(*left.result(), QRectF(30, 50, 120, 80));
    // Past the fixed edge the frame turns over.
    left.moveTo(QPointF(180, 10));
    // With the pointer at 180 the fixed side at 150 becomes the left one and the frame is 30 wide.
    // The width must not come out negative.
    EXPECT_EQ(*left.result(), QRectF(150, 50, 30, 80));
    // The top edge only.
    ZBGraphicsSelectionTracking top(kEdgeTop, rect, limit, QPointF(100, 51), area, 1);
    top.moveTo(QPointF(390, 20));
    // The bottom stays at 130 and the top goes to 20, so the height is 110; the pointer's x of 390
    // is ignored.
    EXPECT_EQ(*top.result(), QRectF(50, 20, 100, 110));
    // A corner moves both; a click on an edge without a move leaves the old rectangle alone.
    ZBGraphicsSelectionTracking corner(kEdgeRight | kEdgeBottom, rect, limit, QPointF(149, 129), area, 1);
    corner.moveTo(QPointF(200, 160));
    // The upper left corner at 50, 50 is the fixed one: 200 - 50 gives the width 150 and 160 - 50
    // the height 110.
    EXPECT_EQ(*corner.result(), QRectF(50, 50, 150, 110));
    ZBGraphicsSelectionTracking still(kEdgeRight, rect, limit, QPointF(149, 90), area, 1);
    EXPECT_FALSE(still.result());
}

// Hiding and showing again depend on the last clamped point, so the order of the moves matters
// here: each step starts from the state the one before it left.
TEST(GraphicsTracking, FarOutsideTheFrameHidesUntilTheClampedPointMoves)
{
    const QRectF area = QRectF(0, 0, 400, 400).adjusted(-20, -20, 20, 20);
    // The limit is smaller than the area, so that a pointer which still counts can lie outside the
    // limit, and clamping shows as a difference.
    const QRectF limit(0, 0, 300, 300);
    ZBGraphicsSelectionTracking t(0, QRectF(), limit, QPointF(100, 100), area, 1);
    t.moveTo(QPointF(200, 200));
    EXPECT_TRUE(t.isHilited());
    // Within 20 of the visible rect the pointer still counts, clamped into the limit.
    t.moveTo(QPointF(415, 380));
    EXPECT_TRUE(t.isHilited());
    // The pointer at 415, 380 is clamped to 300, 300, which makes the box 200 by 200 from the
    // start at 100, 100.
    EXPECT_EQ(t.box(), QRectF(100, 100, 200, 200));
    t.moveTo(QPointF(421, 380));
    // The area ends at 420, so 421 is just past it although the clamped point would still be 300,
    // 300.
    EXPECT_FALSE(t.isHilited());
    // Back at the place last used: still hidden, and a release there selects nothing.
    t.moveTo(QPointF(350, 350));
    // The point 350, 350 is inside the area, but clamped it is 300, 300 again, the point the box
    // had before it was hidden. Coming back into the area is therefore not enough to show the
    // frame.
    EXPECT_FALSE(t.isHilited());
    EXPECT_FALSE(t.result());
    // Anywhere else it shows again.
    t.moveTo(QPointF(250, 260));
    // The point 250, 260 lies within the limit and differs from 300, 300, which brings the frame
    // back with its old start.
    EXPECT_TRUE(t.isHilited());
    EXPECT_EQ(*t.result(), QRectF(100, 100, 150, 160));
    // Released hidden: nothing.
    t.moveTo(QPointF(-30, 100));
    EXPECT_FALSE(t.result());
}

TEST(GraphicsTracking, AHandleByWhereThePressIsInTheRectangle)
{
    // The centre is 50, 30, and the half sizes are 50 and 30. The cases below use these to turn a
    // press into fractions.
    const QRectF r(0, 0, 100, 60);
    struct Case {
        QPointF at;
        int edges;
    };
    // With u and w as the distances from the centre over half the width and half the height, one
    // side is taken when its fraction is more than twice the other, and a corner otherwise. The
    // press at 80, 36 has u = 30/50 = 0.6 and w = 6/30 = 0.2, so the right side alone; at 70, 45
    // they are 0.4 and 0.5, so the corner.
    const Case cases[] = {
        // clang-format off
        {{99, 30}, kEdgeRight},
        {{1, 31}, kEdgeLeft},
        {{50, 59}, kEdgeBottom},
        {{51, 1}, kEdgeTop},
        {{50, 30}, kEdgeRight | kEdgeBottom},  // the middle: u = w = 0
        {{95, 55}, kEdgeRight | kEdgeBottom},
        {{5, 5}, kEdgeLeft | kEdgeTop},
        {{95, 5}, kEdgeRight | kEdgeTop},
        {{5, 55}, kEdgeLeft | kEdgeBottom},
        {{80, 36}, kEdgeRight},  // u 0.6, w 0.2: more than twice
        {{70, 45}, kEdgeRight | kEdgeBottom},  // u 0.4, w 0.5
        {{55, 50}, kEdgeBottom},  // u 0.1, w 0.67
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(graphicsHandleForPoint(c.at, r), c.edges) << c.at.x() << "," << c.at.y();
    // A rectangle without width has no half width to divide by, and the answer is 0, no edge at
    // all.
    EXPECT_EQ(graphicsHandleForPoint(QPointF(5, 5), QRectF(0, 0, 0, 60)), 0);
}

// ---- the view

const char* const kLinesSource = "\\documentclass{jarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
                                 "吾輩は猫である。\n\n名前はまだ無い。\n\n"
                                 "どこで生れたかとんと見当がつかぬ。\n\\newpage\n二ページ目の文。\n\\end{document}\n";

class MouseTest : public ::testing::Test {
protected:
    // Typesetting runs an outside program, so the shared document is made once for the suite and
    // each test opens it afresh. A failed run leaves sLines empty instead of stopping here, and
    // the tests then fail at their own assertions.
    static void SetUpTestSuite()
    {
        sDocs = new QTemporaryDir;
        sLines = typesetWithPlatex(sDocs->path(), "lines", QString::fromUtf8(kLinesSource)).value_or(QString());
    }
    // Deleting the QTemporaryDir also removes the directory with the typeset files, so no document
    // may need them any more; TearDown has closed them after each test.
    static void TearDownTestSuite() { delete sDocs; }

    void TearDown() override
    {
        // The loop runs over a copy of the list, because closing a document may take it out of the
        // list that documents() gives.
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        QApplication::processEvents();
    }

    // Opens the file in a window of fixed size at 150 %, scrolled to the start, so that the pixel
    // positions written into the tests mean the same place in each run. Events are processed once
    // after showing and again after scaling, so that layout and scroll bars have settled before a
    // test measures anything. Null when the document cannot be opened.
    ZBDrawView* open(const QString& path)
    {
        ZBDocument* doc = ZBDocumentController::openDocumentWithPath(path, false);
        if (!doc)
            return nullptr;
        doc->window()->resize(800, 900);
        doc->window()->show();
        QApplication::processEvents();
        ZBDrawView* view = doc->drawView();
        view->changeViewScaling(150);
        view->scrollToPageValue(0);
        QApplication::processEvents();
        return view;
    }

    // The page's characters as the selection counts them.
    static QString pageText(ZBDVIPage* dvi) { return dvi->textWithRange_space(ZRange{0, uint64_t(1) << 40}, false); }

    // Gives null both for a page that does not exist and for one whose contents are not DVI, so a
    // caller that may meet either has to check. The index counts from 0.
    static ZBDVIPage* page(ZBDrawView* view, int64_t index)
    {
        ZBBookPage* bp = view->drawManager()->bookPageAtPage(index);
        return bp ? dynamic_cast<ZBDVIPage*>(bp->asDVI()) : nullptr;
    }

    // Where a phrase of page 0 lies: its range and its first and last character's boxes in
    // the viewport.
    struct Phrase {
        // Counted in characters of the whole page text, not of the phrase's line.
        ZRange range;
        QRectF first, last;
    };
    // Searches the page text and uses the offset found as a character index, which works because
    // pageText counts characters as the selection does. Only the first occurrence is found. A
    // phrase that is not there gives empty boxes, which is what the tests assert against. The
    // boxes hold for the scroll position and scale at the time of the call, and have to be asked
    // for again after either changes.
    static Phrase phrase(ZBDrawView* view, const QString& text)
    {
        Phrase p;
        ZBDVIPage* dvi = page(view, 0);
        const QString all = pageText(dvi);
        const qsizetype at = all.indexOf(text);
        if (at < 0)
            return p;
        p.range = ZRange{uint64_t(at), uint64_t(text.size())};
        // Takes one character from the page's content coordinates through those of the image to
        // viewport pixels, the coordinates in which mouse events are sent.
        const auto box = [view, dvi](uint64_t index) {
            ZBoxRegion region;
            dvi->getRegion_withRange(region, ZRange{index, 1});
            const QRectF content = region.boundsAtIndex(0);
            const QRectF image = view->drawManager()->pager()->contentRectToImageRect(0, content);
            return view->imageToViewportTransform().mapRect(image);
        };
        p.first = box(p.range.location);
        // The range's end is one past its last character, hence the step back.
        p.last = box(p.range.end() - 1);
        return p;
    }

    // Sends one event straight to the viewport and returns once it has been handled, so a test can
    // check the state on its next line. The coordinates are viewport pixels.
    static void send(ZBDrawView* view, QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* port = view->viewport();
        // Qt reports a move with no causing button but with the held one in buttons, and a release
        // with the causing button but none held any more. A drag handler that looks at either
        // field needs both to be right.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, port->mapToGlobal(at), button, buttons, mods);
        QApplication::sendEvent(port, &event);
    }
    // Press, the moves and the release, as a drag the window system delivers.
    static void drag(ZBDrawView* view, const std::vector<QPointF>& points, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The list needs at least one point. With exactly one, press and release fall on the same
        // place without a move between them, which is how the tests make a click.
        send(view, QEvent::MouseButtonPress, points.front(), mods);
        for (size_t i = 1; i < points.size(); ++i)
            send(view, QEvent::MouseMove, points[i], mods);
        // The release repeats the last point, so it adds no movement of its own.
        send(view, QEvent::MouseButtonRelease, points.back(), mods);
        QApplication::processEvents();
    }

    // The top-level windows in an order of their own: Qt lists them in no fixed order.
    static std::set<QWidget*> sameWindows(const QList<QWidget*>& list) { return {list.begin(), list.end()}; }

    // Folds the two ways of having no text range, a refused getTextSelection and an empty page,
    // into notFound, so that tests compare against one value. The page number is dropped.
    static ZRange selectedRange(ZBDrawView* view)
    {
        int64_t p = -1;
        ZRange r = ZRange::notFound();
        if (!view->drawManager()->selection()->getTextSelection(&p, &r))
            return ZRange::notFound();
        return r;
    }

    // Declared before mApp and therefore constructed before it and destroyed after it. Swapping
    // the two would start the application before this member exists.
    TestConfigHome mHome;
    LaunchedApp mApp;
    static QTemporaryDir* sDocs;
    static QString sLines;
};

QTemporaryDir* MouseTest::sDocs = nullptr;
QString MouseTest::sLines;

// Pixels tinted by the selection colour (blue over white).
int tinted(const QImage& image, const QRect& box)
{
    // Counts pixels whose blue exceeds their red by more than 25. White paper, black text and the
    // grey of smoothed glyph edges have equal channels and do not count.
    int n = 0;
    // Cut to the picture, since pixel() must not be asked for a place outside it. A box wholly
    // outside gives an empty rectangle and a count of 0.
    const QRect r = box.intersected(image.rect());
    // QRect's bottom() and right() are the last row and column inside it, so both loops include
    // them.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qBlue(c) - qRed(c) > 25)
                ++n;
        }
    return n;
}

// Follows one drag event by event instead of using drag(), because the state between press, move
// and release is what is checked: first the waiting press, then the tracking with its overlay,
// then the finished selection drawn by the pages.
TEST_F(MouseTest, DraggingAcrossALineSelectsItsCharactersWithTheOverlayShowingThem)
{
    // Empty when the typesetting failed; stopping here tells that apart from a fault in the view.
    ASSERT_FALSE(sLines.isEmpty());
    ZBDrawView* view = open(sLines);
    ASSERT_TRUE(view);
    const Phrase line = phrase(view, QStringLiteral("名前はまだ無い。"));
    ASSERT_FALSE(line.first.isEmpty());
    // Taken before the press, so that a highlight shown in a window of its own would appear as an
    // extra entry during the drag.
    const QList<QWidget*> windows = QApplication::topLevelWidgets();

    // Both points are character centres, well inside the first and the last box, so that rounding
    // cannot move the hit to a neighbour.
    const QPointF from = line.first.center(), to = line.last.center();
    send(view, QEvent::MouseButtonPress, from);
    EXPECT_TRUE(view->hasPendingPress()) << "a plain press waits to see whether it is held";
    send(view, QEvent::MouseMove, (from + to) / 2);
    // The first real movement ends the wait for a held press and turns it into a selection, so the
    // two states must not overlap.
    EXPECT_FALSE(view->hasPendingPress());
    ASSERT_TRUE(view->isTracking());
    send(view, QEvent::MouseMove, to);
    QApplication::processEvents();

    // Mid-drag the highlight is a child of the viewport, and no window has appeared.
    ZBOverlayWindow* overlay = childOf<ZBOverlayWindow>(view->viewport());
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->isChildOverlay());
    EXPECT_EQ(sameWindows(QApplication::topLevelWidgets()), sameWindows(windows));
    const QImage mid = view->grabViewport();
    const QRect lineBox = line.first.united(line.last).toAlignedRect();
    // A quarter of the box is asked for and not all of it, as the dark strokes of the characters
    // on the tint do not pass the colour test.
    EXPECT_GT(tinted(mid, lineBox), lineBox.width() * lineBox.height() / 4) << "the overlay shows the selection";
    // The picture is for looking at by eye; the result of save() is not checked, so a system
    // without this directory does not fail the test.
    mid.save(QStringLiteral("/tmp/galvora-text-drag.png"));

    send(view, QEvent::MouseButtonRelease, to);
    QApplication::processEvents();
    EXPECT_FALSE(view->isTracking());
    // processEvents leaves objects given to deleteLater alone when no event loop is running, so
    // their deletion is forced here. Without this the overlay could still be found below although
    // the drag has let go of it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(childOf<ZBOverlayWindow>(view->viewport())) << "the overlay ends with the drag";
    const ZRange got = selectedRange(view);
    // Both end characters belong to the selection, the one under the press as well as the one
    // under the release.
    EXPECT_EQ(got, line.range);
    EXPECT_EQ(page(view, 0)->textWithRange_space(got, false), QStringLiteral("名前はまだ無い。"));
    // The pages draw the selection again.
    EXPECT_GT(tinted(view->grabViewport(), lineBox), lineBox.width() * lineBox.height() / 4);

    // A click elsewhere selects nothing.
    drag(view, {QPointF(5, 5)});
    // A single point makes drag() a click, here near the corner of the viewport and away from the
    // text.
    EXPECT_TRUE(selectedRange(view).isNotFound());
}

// A jump (a bookmark, a link) shows where its selection starts, even in a view shorter than
// the margins or with more selected than the view holds.
TEST_F(MouseTest, AJumpShowsTheStartOfWhatItSelects)
{
    ZBDrawView* view = open(sLines);
    ASSERT_TRUE(view);
    // A low window and a scale of 800 % make the page's text much taller than the view, the case
    // in which not all of a selection can be shown.
    view->window()->resize(800, 260);
    view->changeViewScaling(800);
    QApplication::processEvents();
    const QString all = pageText(page(view, 0));
    ASSERT_FALSE(all.isEmpty());
    const int height = view->viewport()->height();
    // Far down the page first, so that the jump has to scroll up to the start.
    view->scrollToPageValue(0.9);
    QApplication::processEvents();

    // Selects the whole text of the page, from its first character, so the start lies above the
    // place scrolled to.
    view->selectTextInPage_range_selFlags(0, ZRange{0, uint64_t(all.size())}, 2 | 4 | 8);
    QApplication::processEvents();
    // The phrase is looked up after the jump, because its boxes are in viewport pixels and the
    // jump has just scrolled them.
    const Phrase whole = phrase(view, all);
    ASSERT_FALSE(whole.first.isEmpty());
    // Guards the premise: were the text to fit, the checks after it would pass without testing
    // what is meant.
    ASSERT_GT(whole.last.bottom() - whole.first.top(), height) << "the selection is taller than the view";
    EXPECT_GE(whole.first.top(), 0) << "the start of the selection is in view";
    EXPECT_LT(whole.first.bottom(), height);

    // A selection that fits is shown whole.
    const Phrase line = phrase(view, QStringLiteral("名前"));
    // Scrolls away again, as the jump before has left the start of the page in view and this line
    // might already be visible.
    view->scrollToPageValue(0.9);
    QApplication::processEvents();
    view->selectTextInPage_range_selFlags(0, line.range, 2 | 4 | 8);
    QApplication::processEvents();
    // Asked for anew for the same reason as above; the boxes in line were measured before the
    // scrolling.
    const Phrase shown = phrase(view, QStringLiteral("名前"));
    EXPECT_GE(shown.first.top(), 0);
    EXPECT_LE(shown.last.bottom(), height);
}

// Shift picks the end to move by the side of the selection's middle on which the press falls, and
// the other end becomes the anchor. The drags build on each other, each beginning with the
// selection the one before it left.
TEST_F(MouseTest, ShiftMovesTheNearerEndAndLeavingTheViewEmptiesTheSelection)
{
    ZBDrawView* view = open(sLines);
    ASSERT_TRUE(view);
    const Phrase line = phrase(view, QStringLiteral("どこで生れたかとんと見当がつかぬ。"));
    ASSERT_FALSE(line.first.isEmpty());
    // The distance between neighbouring centres: n characters have n - 1 steps between the first
    // and last centre. It relies on the line being made of characters of the same width, which is
    // why this line has no Latin letters.
    const double pitch = (line.last.center().x() - line.first.center().x()) / double(line.range.length - 1);
    // Counts from 0, so charAt(0) is the phrase's first character. The results below are checked
    // as base plus the same number.
    const auto charAt = [&](int i) { return QPointF(line.first.center().x() + pitch * i, line.first.center().y()); };
    // Characters 4 to 10 of the line.
    drag(view, {charAt(4), charAt(7), charAt(10)});
    const uint64_t base = line.range.location;
    // Characters 4 and 10 are both included, which makes 10 - 4 + 1 = 7.
    ASSERT_EQ(selectedRange(view), (ZRange{base + 4, 7}));
    // Shift after the middle: the start stays, the end moves.
    drag(view, {charAt(12)}, Qt::ShiftModifier);
    // The selection was 4 to 10 with its middle at 7. The press at 12 is past it, so 4 stays and
    // the length becomes 12 - 4 + 1 = 9.
    EXPECT_EQ(selectedRange(view), (ZRange{base + 4, 9}));
    // Before the middle: the end stays, the start moves.
    drag(view, {charAt(2)}, Qt::ShiftModifier);
    // Now 4 to 12 with its middle at 8; the press at 2 lies before that, so 12 stays and 2 to 12
    // is 11 characters.
    EXPECT_EQ(selectedRange(view), (ZRange{base + 2, 11}));
    // Shift-dragging back inside shortens from the anchor.
    drag(view, {charAt(10), charAt(8)}, Qt::ShiftModifier);
    // The press at 10 is past the middle of 2 to 12, so the start at 2 is the anchor for the whole
    // drag, and ending at 8 leaves 7 characters.
    EXPECT_EQ(selectedRange(view), (ZRange{base + 2, 7}));

    // A click inside the selection, without Shift, would drag it out had it moved; released
    // where it was pressed it selects nothing, as a click elsewhere.
    drag(view, {charAt(5)});
    EXPECT_TRUE(selectedRange(view).isNotFound());

    // Out of the visible area the selection empties; back in, it grows from the anchor again.
    const QPointF outside(-40, charAt(0).y());
    // Sent one by one, because the selection has to be read while the button is still down.
    send(view, QEvent::MouseButtonPress, charAt(3));
    send(view, QEvent::MouseMove, charAt(6));
    EXPECT_EQ(selectedRange(view), (ZRange{base + 3, 4}));
    send(view, QEvent::MouseMove, outside);
    EXPECT_TRUE(selectedRange(view).isNotFound());
    send(view, QEvent::MouseMove, charAt(5));
    // The anchor at 3 has survived the empty state, so 3 to 5 gives three characters. Had it been
    // lost with the selection, the drag would have started over at 5.
    EXPECT_EQ(selectedRange(view), (ZRange{base + 3, 3}));
    send(view, QEvent::MouseButtonRelease, charAt(5));
    // The release changes nothing that the last move has not set already.
    EXPECT_EQ(selectedRange(view), (ZRange{base + 3, 3}));

    // A drag begun where there is no text selects what its box covers.
    const Phrase first = phrase(view, QStringLiteral("吾輩は猫である。"));
    // Starts 30 pixels left of the first character and 10 above it, and ends just below the last
    // one. The press thus hits no character, and the box between the two points encloses the line.
    drag(view, {first.first.topLeft() - QPointF(30, 10), first.last.bottomRight() + QPointF(0, 2)});
    EXPECT_EQ(page(view, 0)->textWithRange_space(selectedRange(view), false), QStringLiteral("吾輩は猫である。"));
}

// Positions are given in viewport pixels and the selection is kept in content coordinates, so
// expected frames are converted before comparing. The drags follow on from each other, with the
// frame of one resized by the next.
TEST_F(MouseTest, GraphicsModeDragsAFrameWhoseEdgesAndCornersResizeIt)
{
    ZBDrawView* view = open(sLines);
    ASSERT_TRUE(view);
    ZBDrawManager* manager = view->drawManager();
    ASSERT_TRUE(view->set_SelMode(ZSelection::kGraphicsMode));
    // A reference to the manager's own selection and not a copy, so each check below sees what the
    // last drag did.
    const ZSelection& selection = *manager->selection();
    // Taken once for the whole test, which holds only as long as nothing in it scrolls or scales
    // the view.
    const QTransform toViewport = view->imageToViewportTransform();
    const QTransform toImage = toViewport.inverted();
    // The way back of what phrase() does: viewport to image, then image to content. The corners
    // may be given in either order.
    const auto contentRect = [&](const QPointF& a, const QPointF& b) {
        return manager->pager()->imageRectToContentRect(0, toImage.mapRect(QRectF(a, b).normalized()));
    };
    // The values have been through a transform and its inverse, so they may differ in the last
    // digits, and exact equality would be too strict.
    const auto near = [](const QRectF& a, const QRectF& b) {
        return std::abs(a.left() - b.left()) < 1e-6 && std::abs(a.top() - b.top()) < 1e-6 &&
               std::abs(a.right() - b.right()) < 1e-6 && std::abs(a.bottom() - b.bottom()) < 1e-6;
    };
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    send(view, QEvent::MouseButtonPress, QPointF(200, 200));
    send(view, QEvent::MouseMove, QPointF(300, 250));
    send(view, QEvent::MouseMove, QPointF(400, 300));
    QApplication::processEvents();
    ZBOverlayWindow* overlay = childOf<ZBOverlayWindow>(view->viewport());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(sameWindows(QApplication::topLevelWidgets()), sameWindows(windows));
    const QImage mid = view->grabViewport();
    mid.save(QStringLiteral("/tmp/galvora-frame-drag.png"));
    // The strip is five rows high around y = 200 and covers the edge from x = 200 to 400. More
    // than 200 tinted pixels means the edge is there along about its whole length and not just at
    // a corner.
    EXPECT_GT(tinted(mid, QRect(198, 198, 205, 5)), 200) << "the frame's top edge shows";
    send(view, QEvent::MouseButtonRelease, QPointF(400, 300));
    ASSERT_EQ(selection.mode(), ZSelection::kGraphicsMode);
    ASSERT_EQ(selection.page(), 0);
    EXPECT_TRUE(near(selection.rect(), contentRect(QPointF(200, 200), QPointF(400, 300))));

    // Shift near the right edge moves only that edge; near a corner both of it.
    drag(view, {QPointF(398, 250), QPointF(450, 280), QPointF(500, 290)}, Qt::ShiftModifier);
    // At 398, 250 the press is 0.98 of the half width from the centre and at 0 vertically, so the
    // right edge alone is taken. The pointer ends at y = 290, yet the bottom stays at 300.
    EXPECT_TRUE(near(selection.rect(), contentRect(QPointF(200, 200), QPointF(500, 300))));
    drag(view, {QPointF(202, 202), QPointF(150, 150), QPointF(100, 120)}, Qt::ShiftModifier);
    // In the frame now 300 by 100, the press at 202, 202 is 148/150 and 48/50 from the centre.
    // Neither is twice the other, so the upper left corner moves, and the right and bottom sides
    // stay at 500 and 300.
    EXPECT_TRUE(near(selection.rect(), contentRect(QPointF(100, 120), QPointF(500, 300))));

    // A drag of one pixel is a click: no selection.
    drag(view, {QPointF(600, 600), QPointF(601, 601)});
    // A page of -1 stands for no selection. The old frame is gone as well, as this press without
    // Shift began a new one.
    EXPECT_EQ(selection.page(), -1);
    // A frame dragged a little out of the view stays inside the visible part of the paper.
    drag(view, {QPointF(300, 300), QPointF(-20, 320)});
    ASSERT_EQ(selection.page(), 0);
    const QRectF inImage = manager->pager()->contentRectToImageRect(0, selection.rect());
    // At x = -20 the pointer is just within the margin round the view, so the drag counts, and its
    // left side is clamped to the visible edge.
    EXPECT_NEAR(inImage.left(), view->visibleImageRect().left(), 1e-6);
    // Far out of it, the frame goes and the release selects nothing.
    drag(view, {QPointF(300, 300), QPointF(350, 350), QPointF(300, 3000)});
    // The move to 350, 350 makes a real frame first, so that an empty result comes from leaving
    // the view and not from a drag that never began.
    EXPECT_EQ(selection.page(), -1);
}

TEST_F(MouseTest, APressHeldStillOpensTheMenuAndAMoveSoonerSelects)
{
    ZBDrawView* view = open(sLines);
    ASSERT_TRUE(view);
    // The time limits below are written for one second; this fails first, and plainly, if the
    // default setting changes.
    EXPECT_DOUBLE_EQ(previewPrefs().prefContextualMenuTiming, 1.0);
    const Phrase line = phrase(view, QStringLiteral("名前はまだ無い。"));
    QElapsedTimer clock;
    clock.start();
    send(view, QEvent::MouseButtonPress, line.first.center());
    // Runs the event loop in short turns until the menu appears, or for three seconds so that a
    // missing menu fails instead of hanging. It depends on the menu being shown without blocking,
    // since otherwise processEvents would not return while the menu is open.
    while (!QApplication::activePopupWidget() && clock.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Read before anything else, so that the checks do not add to the time measured.
    const qint64 held = clock.elapsed();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup) << "the contextual menu";
    // 50 ms early are allowed for a timer's tolerance; the wide upper limit leaves room for a busy
    // machine.
    EXPECT_GE(held, 950);
    EXPECT_LT(held, 2000);
    EXPECT_FALSE(view->isTracking());
    // The place kept for the menu's commands is that of the press, in image coordinates.
    EXPECT_NEAR(view->contextMenuLocation().x(), view->imagePointAtViewportPos(line.first.center()).x(), 1e-6);
    popup->close();
    QApplication::processEvents();
    // Ends the first press before the next begins, so that the second half starts without a button
    // held.
    send(view, QEvent::MouseButtonRelease, line.first.center());

    // Moved within the second: a selection, no menu, even long after.
    send(view, QEvent::MouseButtonPress, line.first.center());
    clock.restart();
    // Stays well under the second, but lets time pass with events running, so that the timer of
    // the press is really pending when the move comes.
    while (clock.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    send(view, QEvent::MouseMove, line.last.center());
    EXPECT_TRUE(view->isTracking());
    clock.restart();
    // Together with the 300 ms before, this is 1.5 s after the press, past the moment at which the
    // menu would have opened had the move not ended the wait.
    while (clock.elapsed() < 1200)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(QApplication::activePopupWidget());
    send(view, QEvent::MouseButtonRelease, line.last.center());
    EXPECT_EQ(selectedRange(view), line.range);

    // A press that loses the window's focus mid-drag ends as a release where it was.
    send(view, QEvent::MouseButtonPress, line.first.center());
    send(view, QEvent::MouseMove, line.last.center());
    ASSERT_TRUE(view->isTracking());
    // Made and sent by hand to the view itself, as no other window takes the focus here. No
    // release is sent before the checks that follow, so it must be this event that ends the drag.
    QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(view, &out);
    EXPECT_FALSE(view->isTracking());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(childOf<ZBOverlayWindow>(view->viewport()));
    EXPECT_EQ(selectedRange(view), line.range);
}

// How alike two pictures of one size are: the correlation of their grey levels (1 alike).
double correlation(const QImage& a, const QImage& b)
{
    // Pictures that cannot be compared count as unlike, not as an error.
    if (a.size() != b.size() || a.isNull())
        return 0;
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    // Multiplied as double, so that a large picture cannot overflow an int.
    const double n = double(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const double u = qGray(a.pixel(x, y)), v = qGray(b.pixel(x, y));
            sa += u;
            sb += v;
            saa += u * u;
            sbb += v * v;
            sab += u * v;
        }
    // Covariance as the mean of the products less the product of the means. Two pixels of 0 and
    // 255 compared with themselves give 32512.5 - 16256.25 = 16256.25; the variance is the same,
    // and the result is 1. Swapped in one of the pictures, they give -1.
    const double cov = sab / n - (sa / n) * (sb / n);
    const double va = saa / n - (sa / n) * (sa / n), vb = sbb / n - (sb / n) * (sb / n);
    // A picture of one grey has no variance; the test keeps that from dividing by zero, and
    // answers 0.
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

TEST_F(MouseTest, TheGlassMagnifiesAroundThePointAndTheHandScrollsByTheDelta)
{
    ZBDrawView* view = open(sLines);
    ASSERT_TRUE(view);
    const Phrase line = phrase(view, QStringLiteral("名前はまだ無い。"));
    const QPointF at = line.first.center() + QPointF(40, 0);
    QScrollBar* h = view->horizontalScrollBar();
    QScrollBar* v = view->verticalScrollBar();
    // Kept to show later that releasing the glass restores the scroll position exactly, and not
    // only the scale.
    const int h0 = h->value(), v0 = v->value();
    const double scale0 = view->sizingScale();
    const QImage before = view->grabViewport();
    // The image point under the pointer, the fixed point of the magnification: it has to stay
    // there when the glass opens.
    const QPointF underBefore = view->imagePointAtViewportPos(at);

    send(view, QEvent::MouseButtonPress, at, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_TRUE(view->inGlassMagMode());
    EXPECT_DOUBLE_EQ(view->sizingScale(), scale0 * 4);
    EXPECT_TRUE(view->drawManager()->book()->bookFlags() & kBookSizingMode) << "the book knows of the glass";
    const QPointF underGlass = view->imagePointAtViewportPos(at);
    EXPECT_NEAR(underGlass.x(), underBefore.x(), 0.5);
    EXPECT_NEAR(underGlass.y(), underBefore.y(), 0.5);
    const QImage glass = view->grabViewport();
    glass.save(QStringLiteral("/tmp/galvora-glass.png"));
    // What was round the point, four times as large.
    const QRect source(QPoint(int(at.x()) - 20, int(at.y()) - 15), QSize(40, 30));
    // The expected picture is made from the unmagnified view: 40 by 30 pixels round the point,
    // enlarged to 160 by 120.
    const QImage expected =
        before.copy(source).scaled(source.size() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The offsets of 80 and 60 are four times the 20 and 15 used for the source, so both pictures
    // have the pointer at the same place.
    const QImage shown = glass.copy(QRect(QPoint(int(at.x()) - 80, int(at.y()) - 60), QSize(160, 120)));
    // The same place without the glass, as a counter-check for the correlation.
    const QImage unscaled = before.copy(QRect(QPoint(int(at.x()) - 80, int(at.y()) - 60), QSize(160, 120)));
    ASSERT_EQ(expected.size(), shown.size());
    const double magnified = correlation(shown, expected);
    // Text drawn at four times the size is sharper than an enlarged picture of it, so a rough
    // likeness is enough. The next check is the stricter one: it must be clearly more like the
    // magnified picture than the unmagnified one.
    EXPECT_GT(magnified, 0.35);
    EXPECT_GT(magnified, correlation(shown, unscaled) + 0.3);

    // Moving with the glass shows what would be under the pointer unmagnified.
    send(view, QEvent::MouseMove, at + QPointF(60, 20), Qt::AltModifier);
    const QPointF moved = view->imagePointAtViewportPos(at + QPointF(60, 20));
    // While the glass is up, pixelsPerUnit() includes its factor of 4. Dividing that out turns the
    // pointer's 60 and 20 pixels into the image distance they would cover without the glass.
    const QPointF unmagnified = underBefore + QPointF(60, 20) / (view->pixelsPerUnit() / 4);
    EXPECT_NEAR(moved.x(), unmagnified.x(), 0.5);
    EXPECT_NEAR(moved.y(), unmagnified.y(), 0.5);
    send(view, QEvent::MouseButtonRelease, at + QPointF(60, 20), Qt::AltModifier);
    EXPECT_FALSE(view->inGlassMagMode());
    EXPECT_DOUBLE_EQ(view->sizingScale(), scale0);
    EXPECT_EQ(h->value(), h0);
    EXPECT_EQ(v->value(), v0);
    EXPECT_FALSE(view->drawManager()->book()->bookFlags() & kBookSizingMode);

    // Where the glass brings a scroll bar that the fitted page did not need, it stays
    // magnified until the release, and then the view is as it was.
    view->setViewSizingAdjust(kTagFitToWindow);
    QApplication::processEvents();
    // At the fit, so these are the values the release has to bring back.
    const int fitH = h->value(), fitV = v->value();
    const double fitScale = view->sizingScale();
    send(view, QEvent::MouseButtonPress, QPointF(200, 200), Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view->sizingScale(), fitScale * 4);
    send(view, QEvent::MouseMove, QPointF(230, 260), Qt::AltModifier);
    QApplication::processEvents();
    // Events have run in between, so a resize caused by a newly shown scroll bar has been
    // delivered. Were the fit computed again on that resize, the scale would drop back here.
    EXPECT_DOUBLE_EQ(view->sizingScale(), fitScale * 4);
    send(view, QEvent::MouseButtonRelease, QPointF(230, 260), Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view->sizingScale(), fitScale);
    EXPECT_EQ(h->value(), fitH);
    EXPECT_EQ(v->value(), fitV);

    // Ctrl+Alt drags the page by hand.
    view->changeViewScaling(300);
    // Starts away from the upper left corner, so that the bars have room to move in either
    // direction.
    view->setImageScroll_forView(QPointF(100, 100));
    QApplication::processEvents();
    const int h1 = h->value(), v1 = v->value();
    // Makes sure that the drag of 70 does not run into the end of the bar, which would cut the
    // distance short.
    ASSERT_GT(h->maximum(), h1 + 100);
    drag(view, {QPointF(400, 400), QPointF(380, 350), QPointF(330, 310)}, Qt::ControlModifier | Qt::AltModifier);
    // The pointer goes from 400 to 330 and from 400 to 310. The page follows it, so the bars move
    // the opposite way, by 70 and 90; the move in between must not be counted twice.
    EXPECT_EQ(h->value(), h1 + 70);
    EXPECT_EQ(v->value(), v1 + 90);
    EXPECT_FALSE(view->isTracking());
}

TEST_F(MouseTest, SelectionModesSelectAllAndGrowing)
{
    ZBDrawView* view = open(sLines);
    ASSERT_TRUE(view);
    ZBDrawManager* manager = view->drawManager();
    ZSelection& selection = *manager->selection();
    const Phrase line = phrase(view, QStringLiteral("名前はまだ無い。"));

    // Select All without a selection: the paper of the current page, as graphics.
    view->selectAll();
    QRectF paper;
    // Only the paper's rectangle is wanted, and null is passed for the others. It is in image
    // coordinates, hence the conversion of the selection before comparing.
    manager->pager()->getPageRects(0, &paper, nullptr, nullptr);
    EXPECT_EQ(selection.mode(), ZSelection::kGraphicsMode);
    EXPECT_EQ(selection.page(), 0);
    EXPECT_EQ(manager->pager()->contentRectToImageRect(0, selection.rect()), paper);
    // Graphics to text: the characters inside the frame.
    ASSERT_TRUE(view->set_SelMode(ZSelection::kTextMode));
    const QString all = pageText(page(view, 0));
    EXPECT_EQ(page(view, 0)->textWithRange_space(selectedRange(view), false), all);
    // With a text selection, Select All keeps text mode.
    view->selectTextInPage_range_selFlags(0, line.range, 4);
    view->selectAll();
    EXPECT_EQ(selection.mode(), ZSelection::kTextMode);
    EXPECT_EQ(selectedRange(view), (ZRange{0, uint64_t(all.size())}));

    // Text to graphics: the text's bounds become the frame, and back gives the same text.
    view->selectTextInPage_range_selFlags(0, line.range, 4);
    // Read while still in text mode: the rectangle of a text selection is what the switch to
    // graphics has to keep.
    const QRectF bounds = selection.rect();
    ASSERT_TRUE(view->set_SelMode(ZSelection::kGraphicsMode));
    EXPECT_EQ(selection.mode(), ZSelection::kGraphicsMode);
    EXPECT_EQ(selection.rect(), bounds);
    ASSERT_TRUE(view->set_SelMode(ZSelection::kTextMode));
    EXPECT_EQ(selectedRange(view), line.range);
    // A frame over no characters becomes text mode with nothing selected.
    view->set_SelMode(ZSelection::kGraphicsMode);
    // A small frame near the paper's lower right corner. The short text at the top of an otherwise
    // empty page does not reach there.
    view->selectGraphicsInPage_rect(0, QRectF(paper.width() - 30, paper.height() - 30, 10, 10));
    // The frame itself is a valid selection though it holds no characters, so it is the switch of
    // mode that drops it.
    ASSERT_EQ(selection.page(), 0);
    ASSERT_TRUE(view->set_SelMode(ZSelection::kTextMode));
    EXPECT_EQ(selection.mode(), ZSelection::kTextMode);
    EXPECT_EQ(selection.page(), -1);
    // An empty rectangle is no selection.
    view->selectGraphicsInPage_rect(0, QRectF(10, 10, 0, 40));
    // A width of 0 is enough to make it empty, whatever the height; the selection from before is
    // not kept.
    EXPECT_EQ(selection.page(), -1);

    // Extending: each tag by one character, never empty, never before the first one.
    struct Step {
        long tag;
        ZRange from, to;
    };
    const uint64_t s = line.range.location;
    // As the rows show, tags 0 and 2 move the end back and forward, and 1 and 3 move the start
    // back and forward. One character stays one under 0 and 3, and a start at 0 stays under 1. The
    // last row begins with the final two of the line's eight characters, so the extension goes on
    // past the line's end.
    const Step steps[] = {
        // clang-format off
        {2, {s, 3}, {s, 4}},        {0, {s, 3}, {s, 2}},       {1, {s + 2, 3}, {s + 1, 4}},
        {3, {s + 2, 3}, {s + 3, 2}}, {0, {s, 1}, {s, 1}},       {3, {s, 1}, {s, 1}},
        {1, {0, 2}, {0, 2}},         {2, {s + 6, 2}, {s + 6, 3}},
        // clang-format on
    };
    for (const Step& step : steps) {
        // Sets the range anew for each step, so that a wrong result does not carry over into the
        // next.
        view->selectTextInPage_range_selFlags(0, step.from, 4);
        ASSERT_EQ(selectedRange(view), step.from) << step.tag;
        view->extendTextSelection(step.tag);
        EXPECT_EQ(selectedRange(view), step.to) << "tag " << step.tag << " from " << step.from.location;
    }

    // Growing a frame to the content it meets never shrinks it.
    view->selectTextInPage_range_selFlags(0, ZRange{s + 2, 2}, 4);
    view->set_SelMode(ZSelection::kGraphicsMode);
    const QRectF small = selection.rect();
    // 30 wider on the left, so that the frame's edge cuts into what stands before the two
    // characters instead of falling between them.
    const QRectF loose = small.adjusted(-30, -4, 0, 4);
    view->selectGraphicsInPage_rect(0, loose);
    view->extendGrafSelection(1);
    ASSERT_EQ(selection.page(), 0);
    // Shrunk by a tiny amount on each side, since a side that has not moved may still differ by
    // rounding.
    EXPECT_TRUE(selection.rect().contains(loose.adjusted(1e-6, 1e-6, -1e-6, -1e-6)));
    EXPECT_GT(selection.rect().width(), loose.width()) << "the content it meets is taken whole";
    // Fitting keeps a frame on the page's content.
    view->selectGraphicsInPage_rect(0, loose);
    view->extendGrafSelection(-1);
    EXPECT_EQ(selection.page(), 0);
    EXPECT_FALSE(selection.rect().isEmpty());
}

TEST_F(MouseTest, APressedLinkIsHighlightedWhileThePointerIsInsideAndFollowedOnlyThere)
{
    // Typeset twice: the reference resolves on the second run.
    const QString linkSource = QStringLiteral("\\documentclass[dvipdfmx]{jarticle}\n"
                                              "\\usepackage[dvipdfmx]{hyperref}\n\\begin{document}\n"
                                              "\\section{一つ目}\n第\\ref{sec:b}節を見よ。\n\\newpage\n"
                                              "\\section{二つ目}\\label{sec:b}\nここは二ページ目。\n"
                                              "\\end{document}\n");
    // The first result is not looked at: this run only writes the label to the auxiliary file that
    // the second run reads.
    typesetWithPlatex(sDocs->path(), "links", linkSource);
    const QString links = typesetWithPlatex(sDocs->path(), "links", linkSource).value_or(QString());
    ASSERT_FALSE(links.isEmpty());
    ZBDrawView* view = open(links);
    ASSERT_TRUE(view);
    view->grabViewport();  // the link areas are those of the last drawing
    ZBDVIPage* dvi = page(view, 0);
    // Without link areas, the regions asked for next would not exist.
    ASSERT_TRUE(dvi && dvi->linkRgnList() && dvi->linkRgnList()->count() > 0);
    const QRectF content = dvi->linkRgnList()->regionAtIndex(0)->boundsAtIndex(0);
    const QRectF image = view->drawManager()->pager()->contentRectToImageRect(0, content);
    const QPointF inside = view->imageToViewportTransform().mapRect(image).center();
    // 120 pixels lower, meant to be clear of the link; the two checks after it confirm both
    // points, so that a changed layout fails here and not later in a misleading way.
    const QPointF outside = inside + QPointF(0, 120);
    ASSERT_TRUE(view->imagePt_IsInLink(view->imagePointAtViewportPos(inside)));
    ASSERT_FALSE(view->imagePt_IsInLink(view->imagePointAtViewportPos(outside)));
    // Looked up at each use and not kept, so no pointer to an overlay that has ended in the
    // meantime is held.
    const auto drawer = [view] { return childOf<ZBViewPaneOverlay>(view->viewport()); };

    // Pressed, left, entered again and released outside: highlighted twice, not followed.
    send(view, QEvent::MouseButtonPress, inside, Qt::ControlModifier);
    ASSERT_TRUE(view->isTrackingLink());
    ASSERT_TRUE(drawer());
    EXPECT_TRUE(drawer()->isHilited());
    send(view, QEvent::MouseMove, outside, Qt::ControlModifier);
    EXPECT_FALSE(drawer()->isHilited());
    // One pixel off the first place, still on the link, so this is a new position and not a repeat
    // of the press.
    send(view, QEvent::MouseMove, inside + QPointF(1, 0), Qt::ControlModifier);
    EXPECT_TRUE(drawer()->isHilited());
    send(view, QEvent::MouseMove, outside, Qt::ControlModifier);
    // Taken just before the release, so the comparison covers that step alone.
    const double place = view->scrollPageValue();
    send(view, QEvent::MouseButtonRelease, outside, Qt::ControlModifier);
    EXPECT_FALSE(view->isTrackingLink());
    EXPECT_DOUBLE_EQ(view->scrollPageValue(), place);
    EXPECT_EQ(view->drawManager()->selection()->page(), -1);

    // Released inside: the reference is followed to the section on the next page.
    send(view, QEvent::MouseButtonPress, inside, Qt::ControlModifier);
    send(view, QEvent::MouseButtonRelease, inside, Qt::ControlModifier);
    QApplication::processEvents();
    // Page index 1 is the second page, where the label stands; following the link also leaves a
    // selection there.
    EXPECT_EQ(view->drawManager()->selection()->page(), 1);
    EXPECT_GT(view->scrollPageValue(), 0.5);
}

// ---- menu validation

// The item of the window's menus with the action and tag.
QAction* menuItem(QMenuBar* bar, const QString& action, long tag, QMenu** owner)
{
    // Collects the menus of the bar first and adds submenus as they are met, so the search goes
    // level by level.
    std::vector<QMenu*> menus;
    for (QAction* top : bar->actions())
        if (top->menu())
            menus.push_back(top->menu());
    // Runs by index, because the loop appends to the vector it reads; an iterator or reference
    // into it would not survive a reallocation.
    for (size_t i = 0; i < menus.size(); ++i)
        for (QAction* a : menus[i]->actions()) {
            // An item that opens a submenu is only gone into and never returned itself.
            if (a->menu())
                menus.push_back(a->menu());
            else if (actionName(a) == action && tagOf(a) == tag) {
                *owner = menus[i];
                return a;
            }
        }
    // Nothing found; the owner is left as the caller set it.
    return nullptr;
}

TEST_F(MouseTest, TheViewsMenuItemsAreEnabledAndCheckedByTheState)
{
    // The special puts a paper size of 148 by 210 mm into this document, which the shared one has
    // not. The paper-size item depends on that difference.
    const QString single = typesetWithPlatex(sDocs->path(), "single",
                                             QStringLiteral("\\documentclass{jarticle}\n"
                                                            "\\AtBeginDvi{\\special{papersize=148mm,210mm}}\n"
                                                            "\\begin{document}\n一ページだけ。\n\\end{document}\n"))
                               .value_or(QString());
    ASSERT_FALSE(single.isEmpty());
    ZBDrawView* view = open(sLines);
    ASSERT_TRUE(view);
    ZBDrawManager* manager = view->drawManager();
    auto* window = qobject_cast<QMainWindow*>(view->window());
    ASSERT_TRUE(window);
    // Activation and focus are asked for, but the window system may not grant them, which is why
    // ask() has a second way.
    window->activateWindow();
    view->setFocus();
    QApplication::processEvents();
    QMenuBar* bar = window->menuBar();
    ASSERT_TRUE(bar);

    // Asks the item as its menu does before it shows: enabled, and its mark (-2 without one).
    const auto ask = [&](const QString& action, long tag) -> std::pair<int, int> {
        // The -9 returned for a missing item is outside the results an existing one can have, so
        // the loop below can tell a lost menu item from a disabled one.
        QMenu* owner = nullptr;
        QAction* item = menuItem(bar, action, tag, &owner);
        if (!item)
            return {-9, -9};
        // With the focus on the view, the menu's own signal is used, and with it the path a user
        // takes. Otherwise the item is validated against the view directly, so the rows do not
        // depend on the focus.
        if (QApplication::focusWidget() == view)
            emit owner->aboutToShow();
        else
            validateActionItem(item, view);
        return {item->isEnabled() ? 1 : 0, item->isCheckable() ? (item->isChecked() ? 1 : 0) : -2};
    };
    // The rows whose items have no command of the view yet: asked of the view directly.
    const auto askView = [&](const QString& action, long tag) -> std::pair<int, int> {
        // A bare action carrying just the name and tag. It starts without a mark, so a checkable
        // state can only come from the validation.
        QAction item;
        setActionName(&item, action);
        setTag(&item, tag);
        const bool enabled = view->validateMenuItem(&item);
        return {enabled ? 1 : 0, item.isCheckable() ? (item.isChecked() ? 1 : 0) : -2};
    };

    struct Row {
        const char* what;
        // Run just before the row is asked, to bring the view into the state that the row
        // describes.
        std::function<void()> state;
        const char* action;
        long tag;
        int enabled, checked;  // checked -2: no mark
        // Set for the rows that go to the view through askView() instead of through a menu item.
        bool direct = false;
    };
    const Phrase line = phrase(view, QStringLiteral("名前はまだ無い。"));
    // Releases the selection and then sets the mode too, because a frame from an earlier row would
    // otherwise leave graphics mode behind.
    const auto noSelection = [&] {
        view->release_selection();
        manager->selection()->setMode(1);
    };
    const auto textSelection = [&] { view->selectTextInPage_range_selFlags(0, line.range, 4); };
    const auto graphicsSelection = [&] {
        view->set_SelMode(2);
        view->selectGraphicsInPage_rect(0, QRectF(10, 10, 50, 50));
    };
    // The helpers from here on return a function that runs later, in the loop. Their parameters
    // are gone by then and so are captured by value, while the view and the manager outlive the
    // loop and are captured by reference.
    const auto atPage = [&](double v) { return [&, v] { view->scrollToPageValue(v); }; };
    const auto arrowsPage = [](bool on) { return [on] { previewPrefs().prefUpDownArrowKeyScrollsPage = on; }; };
    const auto sizing = [&](long tag) { return [&, tag] { view->setViewSizingAdjust(tag); }; };
    const auto scaling = [&](long tag) { return [&, tag] { view->changeViewScaling(tag); }; };
    // The turn of all pages is applied before that of the current one, since the other way round
    // it would overwrite it. A negative second value leaves the pages alike.
    const auto rotations = [&](int all, int current) {
        return [&, all, current] {
            view->set_Xform_forPage(0, -1);
            view->rotateAllImages(all);
            if (current >= 0)
                view->rotateImage(current);
        };
    };
    // Sets first and clears after, so a flag named in both would end up cleared.
    const auto flags = [&](uint32_t set, uint32_t clear) {
        return [&, set, clear] {
            manager->book()->changeBookFlags(set, 1);
            manager->book()->changeBookFlags(clear, 0);
        };
    };
    // The pointer to a member lets one helper serve each of the options: the preferences are
    // copied, one field is changed and the whole is handed back.
    const auto option = [&](bool SViewOption::*field, bool value) {
        return [&, field, value] {
            SViewPref pref = manager->viewPref();
            pref.option.*field = value;
            manager->setViewPref(pref);
        };
    };
    // Puts the option to a known value before running the command, so the expected mark does not
    // depend on the rows before.
    const auto toggled = [&](bool SViewOption::*field, bool value, const char* command) {
        return [&, field, value, command] {
            option(field, value)();
            view->performAction(QString::fromLatin1(command), nullptr);
        };
    };
    // The rows run in this order on one view, and some lean on it: those with an empty state take
    // what the earlier ones left, going back is first asked before a jump has been remembered, and
    // the second thin scrollers row undoes the first. A new row should set what it needs, and
    // moving one can change others.
    const std::vector<Row> rows = {
        // clang-format off
        {"copy without a selection", noSelection, "copy:", 0, 0, -2, true},
        {"copy with a text selection", textSelection, "copy:", 0, 1, -2, true},
        {"copy as graphics with a frame", graphicsSelection, "copyWithSelMode:", 2, 1, -2, true},
        {"save selection without one", noSelection, "saveSelectionAs:", 0, 0, -2, true},
        {"jump to a selection", textSelection, "jumpToSelection:", 0, 1, -2},
        {"jump without a selection", noSelection, "jumpToSelection:", 0, 0, -2},
        {"text mode checked", textSelection, "applySelMode:", 1, 1, 1},
        {"graphics mode unchecked in text", textSelection, "applySelMode:", 2, 1, 0},
        {"graphics mode checked", graphicsSelection, "applySelMode:", 2, 1, 1},
        {"extend text in text mode", textSelection, "extendTextSelection:", 2, 1, -2},
        {"extend text in graphics mode", graphicsSelection, "extendTextSelection:", 2, 0, -2},
        {"grow a frame in graphics mode", graphicsSelection, "extendGrafSelection:", 1, 1, -2},
        {"grow a frame in text mode", textSelection, "extendGrafSelection:", 1, 0, -2},
        {"next page on the first", atPage(0), "scrollPageDown:", 0, 1, -2},
        {"next page on the last", atPage(2), "scrollPageDown:", 0, 0, -2},
        {"previous page on the first", atPage(0), "scrollPageUp:", 0, 0, -2},
        {"previous page on the last", atPage(2), "scrollPageUp:", 0, 1, -2},
        {"arrow down paging on the last page", [&] { arrowsPage(true)(); atPage(2)(); }, "scrollDown:", 0, 0, -2, true},
        {"arrow down scrolling on the last page", [&] { arrowsPage(false)(); atPage(2)(); }, "scrollDown:", 0, 1, -2, true},
        {"arrow up paging on the first page", [&] { arrowsPage(true)(); atPage(0)(); }, "scrollUp:", 0, 0, -2, true},
        {"arrow up scrolling on the first page", [&] { arrowsPage(false)(); atPage(0)(); }, "scrollUp:", 0, 1, -2, true},
        {"go to page with three pages", [] {}, "jumpToPage:", 0, 1, -2, true},
        {"a full-screen page item", [] {}, "jumpToPage:", 1, 0, -2, true},
        {"go back with nowhere to go", [] {}, "goBack:", 0, 0, -2},
        {"go back after a jump", [&] { view->scrollToPageValue_remember(2, true); }, "goBack:", 0, 1, -2},
        {"fit to width checked", sizing(kTagFitToWidth), "setViewSizingAdjust:", kTagFitToWidth, 1, 1},
        {"fit to window unchecked", sizing(kTagFitToWidth), "setViewSizingAdjust:", kTagFitToWindow, 1, 0},
        {"200 % checked", scaling(200), "changeViewScaling:", 200, 1, 1},
        {"actual size unchecked at 200 %", scaling(200), "changeViewScaling:", 100, 1, 0},
        {"actual size at a fit", sizing(kTagFitToWindow), "changeViewScaling:", 100, 1, 0},
        {"zoom in has no mark", scaling(200), "changeViewScaling:", -1, 1, -2},
        {"page turned left", rotations(0, 1), "rotateImage:", 1, 1, 1},
        {"upright unchecked when turned", rotations(0, 1), "rotateImage:", 0, 1, 0},
        {"mirror apart from the turns", rotations(4, 3), "rotateImage:", 4, 1, 1},
        {"all pages upright", rotations(0, -1), "rotateAllImages:", 0, 1, 1},
        {"all pages differ: no upright mark", rotations(0, 1), "rotateAllImages:", 0, 1, 0},
        {"all pages differ: no left mark", rotations(0, 1), "rotateAllImages:", 1, 1, 0},
        {"all mirrored and turned", rotations(4, -1), "rotateAllImages:", 4, 1, 1},
        {"split a tall window of one pane", [] {}, "split:", 0, 1, -2, true},
        {"close split with one pane", [] {}, "closeSplit:", 0, 0, -2, true},
        {"no paper size in the DVI: disabled, the mark kept", option(&SViewOption::dviPaperSize, true),
         "toggleDviPapersize:", 0, 0, 1},
        {"separate papers", option(&SViewOption::separatePaper, true), "toggleSeparatesPapers:", 0, 1, 1},
        {"separate papers switched off", toggled(&SViewOption::separatePaper, true, "toggleSeparatesPapers:"),
         "toggleSeparatesPapers:", 0, 1, 0},
        {"print frame", option(&SViewOption::showsPrintFrame, true), "toggleHidesPrintFrame:", 0, 1, 1},
        {"print frame switched off", toggled(&SViewOption::showsPrintFrame, true, "toggleHidesPrintFrame:"),
         "toggleHidesPrintFrame:", 0, 1, 0},
        {"selection beneath the contents", option(&SViewOption::overwritesSelectionColor, false),
         "toggleOverwritesSelectionColor:", 0, 1, 0},
        {"selection over them switched on",
         toggled(&SViewOption::overwritesSelectionColor, false, "toggleOverwritesSelectionColor:"),
         "toggleOverwritesSelectionColor:", 0, 1, 1},
        {"thick characters on", [&] { view->toggleThickTeXChars(); }, "toggleThickTeXChars:", 0, 1, 1},
        {"thin scrollers on", [&] { view->toggleThinScrollers(); }, "toggleThinScrollers:", 0, 1, 1},
        {"thin scrollers off", [&] { view->toggleThinScrollers(); }, "toggleThinScrollers:", 0, 1, 0},
        {"shows graphics, allowed", flags(kBookGraphicsApply | kBookShowsGraphics, 0), "toggleShowsGraphics:", 0, 1, 1},
        {"graphics not allowed: disabled, mark kept", flags(kBookShowsGraphics, kBookGraphicsApply),
         "toggleShowsGraphics:", 0, 0, 1},
        {"graphics hidden", flags(kBookGraphicsApply, kBookShowsGraphics), "toggleShowsGraphics:", 0, 1, 0},
        {"retains graphics", flags(kBookRetainsGraphics, 0), "toggleRetainsGraphics:", 0, 1, 1},
        {"does not retain graphics", flags(0, kBookRetainsGraphics), "toggleRetainsGraphics:", 0, 1, 0},
        {"PostScript specials ignored", [&] { view->toggleIgnoresPSSpecials(); }, "toggleIgnoresPSSpecials:", 0, 1, 1},
        {"context follow link off a link", [&] { view->menuForEvent(QPointF(5, 5)); }, "contextJumpToHelper:", 0, 0,
         -2, true},
        {"context jump to source anywhere", [] {}, "contextJumpToHelper:", 1, 1, -2, true},
        // clang-format on
    };
    for (const Row& row : rows) {
        // The state is set and its events handled before asking, so that scrolling and layout have
        // taken effect when the item is validated.
        row.state();
        QApplication::processEvents();
        const auto [enabled, checked] = row.direct ? askView(QString::fromLatin1(row.action), row.tag)
                                                   : ask(QString::fromLatin1(row.action), row.tag);
        // Stops the whole test, while a wrong state in the next two checks only reports its row
        // and lets the others go on.
        ASSERT_NE(enabled, -9) << row.what << ": no such item";
        EXPECT_EQ(enabled, row.enabled) << row.what;
        EXPECT_EQ(checked, row.checked) << row.what;
    }
    // The preference is shared by the whole program and the last arrow row has turned it off; it
    // is put back so that what follows does not inherit it.
    previewPrefs().prefUpDownArrowKeyScrollsPage = true;

    // One page with its own paper size: no page items; the paper-size item is enabled, and
    // switching it (or the separate papers) keeps the page value shown.
    ZBDrawView* one = open(single);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->drawManager()->numberOfPages(), 1u);
    QAction item;
    setActionName(&item, QStringLiteral("jumpToPage:"));
    EXPECT_FALSE(one->validateMenuItem(&item));
    setActionName(&item, QStringLiteral("toggleDviPapersize:"));
    EXPECT_TRUE(one->validateMenuItem(&item));
    // The mark is set by the validation on the line above, not by creating the action, so it can
    // only be read after it.
    const bool wasOn = item.isChecked();
    // Large enough that the single page can be scrolled to a place within it, which the following
    // changes of paper have to keep.
    one->changeViewScaling(300);
    one->scrollToPageValue(0.4);
    const double pv = one->scrollPageValue();
    // Taken as a value before the switch, to show that the command really altered the page and the
    // kept scroll value is no accident.
    const QSizeF before = one->drawManager()->pager()->imageSize();
    one->performAction("toggleDviPapersize:", nullptr);
    EXPECT_NE(one->drawManager()->pager()->imageSize(), before) << "the paper changed";
    // Not exact, because scroll bars stand on whole steps and the image has another size now.
    EXPECT_NEAR(one->scrollPageValue(), pv, 1e-3);
    // Validated again because the action does not follow the option by itself; the mark read next
    // would be the old one.
    EXPECT_TRUE(one->validateMenuItem(&item));
    EXPECT_NE(item.isChecked(), wasOn);
    one->performAction("toggleSeparatesPapers:", nullptr);
    // Compared with the value from before both switches, so small shifts may not add up either.
    EXPECT_NEAR(one->scrollPageValue(), pv, 1e-3);
}

}  // namespace
