/*
 * Exercises the splitting of one scrollable view into panes, where one pane holds the real view
 * and the others hold mirrors that paint the same document at their own scroll positions. A page
 * of coloured bands serves as the document, so the colour of a pixel tells which part a pane
 * shows. A small splitter subclass supplies the mirrors and turns scroll positions into saved
 * values and back. The window fixture shows the page first and then installs the splitter on it,
 * and the tests usually let pending events run before they measure geometry.
 */
#include "KitTestSupport.h"
#include "ZBCachePrefsDict.h"
#include "ZBSplitter.h"
#include "ZBTypesetter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A page 300 wide and 4000 high in bands of 100 pixels, each of its own colour.
class PageView : public QAbstractScrollArea, public ZBMirroredView {
public:
    PageView()
    {
        // A splitter installed on this page therefore starts without horizontal scrollers; the
        // test that needs one from the start changes the policy itself.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setSingleStep(17);
    }
    // The hue moves on by 37 with each band: y from 300 to 399 gives 3 * 37 = 111, y from 400 to
    // 499 gives 148. Neighbouring bands differ clearly, and each y within a band gives the same
    // colour.
    static QColor band(int y) { return QColor::fromHsv((y / 100) * 37 % 360, 200, 220); }
    QSize mirroredDocumentSize() const override { return {300, 4000}; }
    // Works in document coordinates, so the painter must already be moved by the scroll position.
    // The page's own painting goes through here as well, which lets a page and a mirror be checked
    // against the same colours.
    void drawMirroredRect(QPainter* painter, const QRect& rect) const override
    {
        // Starts at the band that contains the top of the rectangle: a repaint that begins at 250
        // fills from 200.
        for (int y = rect.top() / 100 * 100; y <= rect.bottom(); y += 100)
            painter->fillRect(QRect(0, y, 300, 100), band(y));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        // The largest value leaves the viewport filled to its last row: with a viewport 300 high
        // the range ends at 3700. Splitting changes the viewport height, so this has to be renewed
        // at each resize.
        verticalScrollBar()->setRange(0, 4000 - viewport()->height());
        verticalScrollBar()->setPageStep(viewport()->height());
    }
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(viewport());
        const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
        // Moving the painter back by the scroll position and the exposed rectangle forward by it
        // puts both in document coordinates. With the scroller at 300, viewport row 10 shows
        // document row 310.
        painter.translate(-scroll);
        drawMirroredRect(&painter, event->rect().translated(scroll));
    }
};

class TestSplitter : public ZBSplitter {
public:
    // Keeps the restore calls in their order, also those whose info is no number, so a test can
    // count the panes that were given a scroll position.
    std::vector<std::pair<QAbstractScrollArea*, PlistValue>> scrolled;

protected:
    ZBHolderView* newHolderWithFrame(const QRect& frame) override
    {
        auto* holder = new ZBHolderView;
        holder->setGeometry(frame);
        return setupMirrorHolder(holder, new ZBMirrorView(realView(), this));
    }
    PlistValue scrollInfoForMirrorView(QAbstractScrollArea* view) override
    {
        // Saves the vertical place only, as a plain number. The method below reads the same form
        // back, so the two have to change together.
        return PlistValue(visibleDocumentRect(view).y());
    }
    void scrollMirrorView_byScrollInfo(QAbstractScrollArea* view, const PlistValue& info) override
    {
        scrolled.emplace_back(view, info);
        if (info.real())
            scrollDocumentViewToPoint(view, QPointF(0, *info.real()));
    }
};

void settle()
{
    // One round is not enough, since handling events can post new ones, such as the layout
    // requests that follow a change of geometry.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

struct Window {
    explicit Window(int height)
    {
        window.resize(400, height);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the panes fill the window exactly, so tests can compare pane heights
        // with the window height.
        layout->setContentsMargins(0, 0, 0, 0);
        page = new PageView;
        layout->addWidget(page);
        // The page is shown and laid out before the splitter takes it over, so the first holder
        // starts from real sizes.
        window.show();
        settle();
        first = ZBHolderView::initialHolderWithContent_forSplitter(&window, &splitter);
        splitter.installWithInitialHolder(first);
        settle();
    }
    ZBHolderView* pane(int i) const { return splitter.holderAtIndex(i); }
    ZBSplittedScrollView* scroll(int i) const { return pane(i)->scrollView(); }
    int count() const { return splitter.numberOfHolders(); }
    int heightOf(int i) const { return pane(i)->height(); }

    // Declared before the splitter and so destroyed after it: the widgets are still there while
    // the splitter goes.
    QWidget window;
    PageView* page;
    TestSplitter splitter;
    ZBHolderView* first;
};

// Where the vertical scroller of the pane starts, relative to the top of its split button.
int scrollerOffset(const ZBSplittedScrollView* view)
{
    // Both points are mapped into the pane's scroll view, so their difference holds whatever the
    // direct parent of each widget is.
    const QScrollBar* bar = view->documentView()->verticalScrollBar();
    return bar->mapTo(view, QPoint(0, 0)).y() - view->splitButton()->mapTo(view, QPoint(0, 0)).y();
}

int scrollerWidth(const ZBSplittedScrollView* view)
{
    return view->documentView()->verticalScrollBar()->width();
}

}  // namespace

TEST(SplitPanes, ButtonsAndScrollerFollowTheNumberOfPanes)
{
    Window w(500);
    ZBSplittedScrollView* one = w.scroll(0);
    ASSERT_EQ(one->documentView(), w.page);
    const int sw = scrollerWidth(one);
    EXPECT_FALSE(one->splitButton()->isHidden());
    EXPECT_TRUE(one->closeButton()->isHidden());
    EXPECT_EQ(one->splitButton()->size(), QSize(sw, sw));
    // The scroller starts one pixel below the square buttons, which are as wide as it is: sw + 1
    // with the split button alone, 2 * sw + 1 with the close button too. The width is measured,
    // not fixed, because it depends on the style.
    EXPECT_EQ(scrollerOffset(one), sw + 1);
    EXPECT_FALSE(one->splitButton()->isTinted());  // one pane: no tint

    ZBHolderView* second = w.splitter.splitHolder(w.pane(0));
    settle();
    ASSERT_EQ(w.count(), 2);
    // What the window shows: the lower pane goes on with the band where the upper one ends.
    const QImage shot = w.window.grab().toImage();
    // The page is still at scroll position 0, so the upper pane ends at the height of its
    // viewport. The sample point lies 2 pixels into the lower viewport, which makes it document
    // row upperEnd + 2.
    const int upperEnd = w.page->viewport()->height();
    const QPoint lowerTop = w.pane(1)->documentView()->viewport()->mapTo(&w.window, QPoint(10, 2));
    EXPECT_EQ(shot.pixel(lowerTop), PageView::band(upperEnd + 2).rgb());
    EXPECT_EQ(shot.pixel(10, 10), PageView::band(10).rgb());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(w.scroll(i)->closeButton()->isHidden());
        EXPECT_EQ(scrollerOffset(w.scroll(i)), 2 * scrollerWidth(w.scroll(i)) + 1);
        // Bit 1 is the small horizontal scroller and bit 2 the small vertical one. With two panes
        // the horizontal one is small although the thin setting is off.
        EXPECT_EQ(smallScrollers(w.scroll(i)->documentView()) & 1, 1);
        EXPECT_EQ(w.scroll(i)->closeButton()->geometry().top(), scrollerWidth(w.scroll(i)));
    }
    // The pane with the real view is tinted, the mirror never; the mirror's scrollers are not
    // the selected ones.
    EXPECT_TRUE(w.scroll(0)->splitButton()->isTinted());
    EXPECT_FALSE(w.scroll(1)->splitButton()->isTinted());
    EXPECT_EQ(w.scroll(0)->scrollersTint(), 0);
    EXPECT_NE(w.scroll(1)->scrollersTint(), 0);
    EXPECT_NE(dynamic_cast<ZBMirrorView*>(second->documentView()), nullptr);

    // Back to one pane: no close button, the horizontal scroller as the thin setting says.
    w.splitter.closeHolder(second);
    settle();
    ASSERT_EQ(w.count(), 1);
    EXPECT_TRUE(w.scroll(0)->closeButton()->isHidden());
    EXPECT_EQ(scrollerOffset(w.scroll(0)), sw + 1);
    EXPECT_EQ(smallScrollers(w.page) & 1, 0);
    EXPECT_FALSE(w.scroll(0)->splitButton()->isTinted());
}

TEST(SplitPanes, ThinScrollersResquareTheButtons)
{
    Window w(500);
    const int regular = scrollerWidth(w.scroll(0));
    w.splitter.setUsesThinScrollers(true);
    settle();
    const int thin = scrollerWidth(w.scroll(0));
    // Asserted before the rest, since with equal widths the checks below would pass without any
    // change having happened.
    ASSERT_LT(thin, regular);
    EXPECT_TRUE(w.splitter.usesThinScrollers());
    EXPECT_EQ(w.scroll(0)->splitButton()->size(), QSize(thin, thin));
    EXPECT_EQ(w.scroll(0)->splitButton()->iconSize(), QSize(thin - 2, thin - 2));
    EXPECT_EQ(scrollerOffset(w.scroll(0)), thin + 1);
    // A new pane takes the thin vertical scroller too.
    w.splitter.splitHolder(w.pane(0));
    settle();
    EXPECT_EQ(smallScrollers(w.scroll(1)->documentView()), 3);
    EXPECT_EQ(w.scroll(1)->closeButton()->size(), QSize(thin, thin));
}

TEST(SplitPanes, GraphiteAppearanceGivesClearScrollers)
{
    ZBCachePrefsDict& prefs = ZBCachePrefsDict::sharedCachePrefsDict();
    // The dictionary is shared, so the test empties the key both at the start and at the end; a
    // value left behind would change the tint in later tests.
    prefs.storeCachePlist_forKey(PlistValue(), "AppleAquaColorVariant");
    EXPECT_EQ(unselectedScrollerTint(), 6);
    prefs.storeCachePlist_forKey(PlistValue(6), "AppleAquaColorVariant");
    EXPECT_EQ(unselectedScrollerTint(), 7);
    Window w(500);
    w.splitter.splitHolder(w.pane(0));
    EXPECT_EQ(w.scroll(1)->scrollersTint(), 7);
    EXPECT_EQ(w.scroll(1)->documentView()->verticalScrollBar()->property("zbControlTint").toInt(), 7);
    prefs.storeCachePlist_forKey(PlistValue(), "AppleAquaColorVariant");
}

TEST(SplitPanes, ReplacingAScrollAreaKeepsItsPlace)
{
    QWidget content;
    auto* layout = new QVBoxLayout(&content);
    auto* above = new QWidget;
    auto* page = new PageView;
    auto* below = new QWidget;
    layout->addWidget(above);
    layout->addWidget(page);
    layout->addWidget(below);
    page->verticalScrollBar()->setSingleStep(23);
    // The new pane view takes the page's layout position, index 1 between its two neighbours, and
    // becomes the page's parent. The page keeps its own settings, such as the step of 23.
    ZBSplittedScrollView* view = ZBSplittedScrollView::splittedScrollViewReplacingScrollView(page);
    EXPECT_EQ(layout->indexOf(view), 1);
    EXPECT_EQ(view->documentView(), page);
    EXPECT_EQ(page->parentWidget(), view);
    EXPECT_EQ(page->verticalScrollBar()->singleStep(), 23);
    EXPECT_TRUE(view->closeButton()->isHidden());

    // A pane made from a sample takes its vertical scroller size and scroll amounts; both
    // buttons show.
    setSmallScrollers(page, 2, 2);
    auto* other = new PageView;
    ZBSplittedScrollView* made = ZBSplittedScrollView::initWithSampleScrollView(page, other);
    EXPECT_EQ(smallScrollers(other) & 2, 2);
    EXPECT_EQ(other->verticalScrollBar()->singleStep(), 23);
    EXPECT_FALSE(made->closeButton()->isHidden());
    delete made;
}

TEST(Splitter, APaneSplitsOnlyWhenHigherThanTwoMinimumPanesAndADivider)
{
    // The height limit includes the divider, whose thickness the splitter decides, so a first
    // window is built just to read it.
    Window probe(400);
    const int d = probe.splitter.dividerThickness();
    struct Case {
        int height;
        bool splits;
    };
    // The minimum pane height is 80. At 160 + d two such panes and the divider would fit exactly,
    // and that is still refused. At 161 + d the upper pane gets 161 / 2 = 80 and the lower one the
    // odd pixel as well, 81.
    for (const Case& c : {Case{160 + d, false}, Case{161 + d, true}, Case{301, true}}) {
        SCOPED_TRACE(c.height);
        Window w(c.height);
        ASSERT_EQ(w.heightOf(0), c.height);
        EXPECT_EQ(w.splitter.canSplitHolder(w.pane(0)), c.splits);
        EXPECT_EQ(w.scroll(0)->splitButton()->isEnabled(), c.splits);
        ZBHolderView* made = w.splitter.splitHolder(w.pane(0));
        EXPECT_EQ(made != nullptr, c.splits);
        EXPECT_EQ(w.count(), c.splits ? 2 : 1);
        if (c.splits) {
            settle();
            EXPECT_EQ(w.heightOf(0), (c.height - d) / 2);
            EXPECT_EQ(w.heightOf(0) + d + w.heightOf(1), c.height);
        }
    }
    // A pane too low to split keeps a usable close button.
    Window w(300);
    w.splitter.splitHolder(w.pane(0));
    settle();
    // A window of 300 leaves at most 150 to each pane, which is under the limit for another split.
    ASSERT_LT(w.heightOf(1), 161 + d);
    EXPECT_FALSE(w.scroll(1)->splitButton()->isEnabled());
    EXPECT_TRUE(w.scroll(1)->closeButton()->isEnabled());
    QTest::mouseClick(w.scroll(1)->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(w.count(), 1);
}

TEST(Splitter, ANewPaneGoesOnWhereTheSplitOneEnds)
{
    Window w(600);
    // Scrolled before the split, because the new pane's start has to include the old position.
    // With a viewport 290 high after the split, the new pane would start at 250 + 290 = 540.
    w.page->verticalScrollBar()->setValue(250);
    ZBHolderView* made = w.splitter.splitHolder(w.pane(0));
    settle();
    const int shown = w.page->viewport()->height();
    // The split pane is half as high now; the new one starts where its old visible part ended.
    EXPECT_EQ(made->documentView()->verticalScrollBar()->value(), 250 + shown);
}

TEST(Splitter, SelectingAndClosingMoveTheRealViewAndKeepEachPanesPlace)
{
    Window w(600);
    w.page->verticalScrollBar()->setValue(300);
    ZBHolderView* lower = w.splitter.splitHolder(w.pane(0));
    settle();
    // Kept by pointer because the panes exchange their widgets: after the click this same mirror
    // sits in the upper pane. Each widget then takes the scroll position of the pane it enters, so
    // 1500 stays below and 300 above.
    QAbstractScrollArea* mirror = lower->documentView();
    mirror->verticalScrollBar()->setValue(1500);
    settle();

    // A click in the mirror exchanges the contents of the panes.
    QTest::mouseClick(mirror->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    settle();
    EXPECT_EQ(w.splitter.selectedHolder(), lower);
    EXPECT_EQ(lower->documentView(), w.page);
    EXPECT_EQ(w.pane(0)->documentView(), mirror);
    EXPECT_EQ(w.page->verticalScrollBar()->value(), 1500);
    EXPECT_EQ(mirror->verticalScrollBar()->value(), 300);
    EXPECT_TRUE(w.scroll(1)->splitButton()->isTinted());
    EXPECT_FALSE(w.scroll(0)->splitButton()->isTinted());

    // The mirror draws the real view at its own place.
    const QImage shot = mirror->viewport()->grab().toImage();
    // Viewport row 10 is document row 310 and row 150 is row 450, so the two samples fall in the
    // bands of hue 111 and 148.
    EXPECT_EQ(shot.pixel(10, 10), PageView::band(300).rgb());
    EXPECT_EQ(shot.pixel(10, 150), PageView::band(450).rgb());

    // Closing the lower pane, which holds the real view, puts it in the top pane, which takes
    // the whole height.
    w.splitter.selectHolder(w.pane(0));
    settle();
    EXPECT_EQ(w.pane(0)->documentView(), w.page);
    // Selecting the lower pane brings the page back to it, so the pane closed next holds the
    // mirror. The page stays at 1500 and its pane grows to the full 600.
    w.splitter.selectHolder(lower);
    w.splitter.closeHolder(w.pane(0));
    settle();
    ASSERT_EQ(w.count(), 1);
    EXPECT_EQ(w.pane(0), lower);
    EXPECT_EQ(lower->documentView(), w.page);
    EXPECT_EQ(w.heightOf(0), 600);
    EXPECT_EQ(w.page->verticalScrollBar()->value(), 1500);
}

TEST(Splitter, ClosingTheTopPaneWithTheRealView)
{
    Window w(600);
    w.splitter.splitHolder(w.pane(0));
    settle();
    ZBHolderView* lower = w.pane(1);
    // The pane closed here holds the real view, which has to outlive it: the page moves into the
    // remaining pane in place of the mirror.
    w.splitter.closeHolder(w.pane(0));
    settle();
    ASSERT_EQ(w.count(), 1);
    EXPECT_EQ(w.pane(0), lower);
    EXPECT_EQ(lower->documentView(), w.page);
    EXPECT_EQ(w.heightOf(0), 600);
}

TEST(Splitter, SavedSplittingRoundTripsAndRestoresWhatFits)
{
    Window w(600);
    w.splitter.splitHolder(w.pane(0));
    settle();
    w.pane(1)->documentView()->verticalScrollBar()->setValue(900);
    // Each pane gives one entry, from the top down, with its height and the value from
    // scrollInfoForMirrorView. RealView is the index of the pane with the page, here 0 because no
    // other pane has been selected since the split.
    const PlistDict saved = w.splitter.plistForSave();
    const PlistArray* views = saved.array_ForKey("views");
    ASSERT_TRUE(views);
    ASSERT_EQ(views->size(), 2u);
    EXPECT_EQ(*views->dictionary_AtIndex(0)->number_ForKey("height")->real(), double(w.heightOf(0)));
    EXPECT_EQ(*views->dictionary_AtIndex(1)->number_ForKey("scroll")->real(), 900.0);
    EXPECT_EQ(saved.integer_ForKey("RealView"), 0);

    // As high as the saved window, so the saved heights fit and must come back unchanged.
    Window again(600);
    again.splitter.setSplittingForSavedPlist(saved);
    settle();
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.heightOf(0), w.heightOf(0));
    EXPECT_EQ(again.pane(1)->documentView()->verticalScrollBar()->value(), 900);

    auto entry = [](double height, double scroll) {
        return PlistValue(PlistDict{{"height", PlistValue(height)}, {"scroll", PlistValue(scroll)}});
    };
    struct Case {
        const char* name;
        int windowHeight;
        PlistDict plist;
        int panes;
        size_t scrolled;
        int selected;
        int firstHeight;  // -1: not checked
    };
    // In the first case 30 is below half of 80, so the first pane claims 10000, takes all 600 and
    // leaves no room for a second; the saved selection 1 then falls back to 0. In the second case
    // 300 of the 400 go to the first pane and the rest is too low to split, so the third entry is
    // dropped and selection 2 falls back to 0. One entry or none leaves the pane unsplit and
    // unscrolled.
    const Case cases[] = {
        {"a height below half the minimum counts as 10000", 600,
         PlistDict{{"views", PlistArray{entry(30, 10), entry(200, 20)}}, {"RealView", PlistValue(1)}}, 1, 1, 0, 600},
        {"three entries in a window too low for the second split", 400,
         PlistDict{{"views", PlistArray{entry(300, 10), entry(100, 20), entry(100, 30)}}, {"RealView", PlistValue(2)}},
         2, 2, 0, 300},
        {"the saved selection", 600,
         PlistDict{{"views", PlistArray{entry(200, 10), entry(100, 20)}}, {"RealView", PlistValue(1)}}, 2, 2, 1, 200},
        {"one entry changes nothing", 600, PlistDict{{"views", PlistArray{entry(200, 10)}}}, 1, 0, 0, 600},
        {"no views", 600, PlistDict{{"RealView", PlistValue(1)}}, 1, 0, 0, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window r(c.windowHeight);
        r.splitter.setSplittingForSavedPlist(c.plist);
        settle();
        EXPECT_EQ(r.count(), c.panes);
        EXPECT_EQ(r.splitter.scrolled.size(), c.scrolled);
        // The entries hold 10, 20 and 30 in order, so 10 * (k + 1) shows that the panes are
        // scrolled from the top down, each with its own entry.
        for (size_t k = 0; k < r.splitter.scrolled.size(); ++k)
            EXPECT_EQ(*r.splitter.scrolled[k].second.real(), 10.0 * double(k + 1));
        EXPECT_EQ(r.splitter.indexOfHolder(r.splitter.selectedHolder()), c.selected);
        if (c.firstHeight >= 0) {
            EXPECT_EQ(r.heightOf(0), c.firstHeight);
        }
    }
}

TEST(Splitter, HorizontalScrollersKeepTheDividersInPlace)
{
    Window w(600);
    w.splitter.setShowsHorizontalScrollers(false);  // a fresh splitter: nothing changes
    EXPECT_EQ(w.splitter.dividerStyle(), ZBSplitter::kThickDivider);
    w.splitter.splitHolder(w.pane(0));
    w.splitter.splitHolder(w.pane(1));
    settle();
    ASSERT_EQ(w.count(), 3);
    // The divider style changes below. If the new dividers differ in thickness, these panes keep
    // their places only because the pane above each one gives or takes the difference.
    const int top1 = w.pane(1)->y(), top2 = w.pane(2)->y();

    w.splitter.setShowsHorizontalScrollers(true);
    settle();
    EXPECT_EQ(w.splitter.dividerStyle(), ZBSplitter::kThinDivider);
    EXPECT_TRUE(w.splitter.showsHorizontalScrollers());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scrollersPresence(w.pane(i)->documentView()) & 1, 1);
    EXPECT_EQ(w.pane(1)->y(), top1);
    EXPECT_EQ(w.pane(2)->y(), top2);

    w.splitter.setShowsHorizontalScrollers(false);
    settle();
    // Hiding the scrollers again leads to the pane splitter style, not back to the thick one of a
    // fresh splitter.
    EXPECT_EQ(w.splitter.dividerStyle(), ZBSplitter::kPaneSplitterDivider);
    EXPECT_EQ(w.pane(1)->y(), top1);
    EXPECT_EQ(w.pane(2)->y(), top2);
    EXPECT_EQ(scrollersPresence(w.pane(0)->documentView()) & 1, 0);

    // A view that came with a horizontal scroller shows it from the start, and can hide it.
    QWidget content;
    auto* layout = new QVBoxLayout(&content);
    auto* page = new PageView;
    // Set before the holder is made, since the splitter takes its starting state from the view it
    // is given.
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(page);
    content.resize(400, 400);
    content.show();
    TestSplitter splitter;
    splitter.installWithInitialHolder(ZBHolderView::initialHolderWithContent_forSplitter(&content, &splitter));
    EXPECT_TRUE(splitter.showsHorizontalScrollers());
    splitter.setShowsHorizontalScrollers(false);
    EXPECT_EQ(scrollersPresence(page) & 1, 0);
}

TEST(Splitter, ACollapsedSelectedPaneGivesUpTheRealViewUnlessItHasTheFocus)
{
    for (bool focused : {false, true}) {
        SCOPED_TRACE(focused);
        Window w(600);
        w.window.activateWindow();
        w.splitter.splitHolder(w.pane(0));
        settle();
        if (focused) {
            w.page->setFocus();
            // The focus may arrive only after the window has been activated, so it is awaited. It
            // is asserted because without it this round would merely repeat the unfocused one.
            ASSERT_TRUE(waitFor([&] { return w.page->hasFocus(); }, 2000));
        } else {
            w.page->clearFocus();
        }
        // A double click on the divider collapses the pane below it; collapse the top one.
        w.splitter.splitView()->setSizes({0, 600});
        // The sizes were set from code, so the test itself calls the method that reacts to new
        // pane sizes.
        w.splitter.splitViewDidResizeSubviews();
        settle();
        EXPECT_TRUE(w.splitter.isHolderCollapsed(w.pane(0)));
        // Without the focus the real view moves to the lower pane, index 1. With it, the top pane
        // stays selected although it is collapsed.
        EXPECT_EQ(w.splitter.indexOfHolder(w.splitter.selectedHolder()), focused ? 0 : 1);
    }
    Window w(600);
    w.splitter.splitHolder(w.pane(0));
    settle();
    // A divider has the index of the pane below it, so 1 means the only divider here and collapses
    // the lower pane.
    w.splitter.collapseHolderBelowDivider(1);
    EXPECT_TRUE(w.splitter.isHolderCollapsed(w.pane(1)));
    // The visible frame of a collapsed pane is as high as the divider, not 0.
    EXPECT_EQ(w.splitter.visibleFrameForHolder(w.pane(1)).height(), w.splitter.dividerThickness());
}
