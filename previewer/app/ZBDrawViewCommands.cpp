// The page view's selection commands (modes, Select All, growing and shrinking), its menu
// validation and the commands that change the view options and the book's graphics flags.
#include "ZBDrawView.h"

#include "GraphicsContext.h"
#include "ZBDVIPage.h"
#include "ZBDrawManager.h"
#include "ZBDrawSplitter.h"
#include "ZBInputDlog.h"
#include "ZBTypesetter.h"
#include "ZBookInterfaces.h"
#include "ZBoxRegion.h"
#include "ZPager.h"
#include "ZPreviewPrefValues.h"
#include "ZResponder.h"
#include "ZSelection.h"
#include "ZTag.h"
#include "ZViewPref.h"

#include <QAction>
#include <QTimer>

#include <cmath>

namespace {

// Returns null for a missing manager, a page index outside the book, a page object that cannot be
// had, or a page without a DVI form. The commands below use that null as their test for whether a
// page has text or content boxes to work on.
ZBDVIPage* dviPageAt(ZBDrawManager* manager, int64_t page)
{
    if (!manager || page < 0 || uint64_t(page) >= manager->numberOfPages())
        return nullptr;
    ZBBookPage* bp = manager->bookPageAtPage(page);
    return bp ? dynamic_cast<ZBDVIPage*>(bp->asDVI()) : nullptr;
}

}  // namespace

void ZBDrawView::installSelectionActions()
{
    // The view is the timer's Qt parent and deletes it. It is single shot, so each start leads to
    // at most one call of holdTimerFired.
    mHoldTimer = new QTimer(this);
    mHoldTimer->setSingleShot(true);
    connect(mHoldTimer, &QTimer::timeout, this, [this] { holdTimerFired(); });
    // The scroll area and its viewport are separate widgets that receive their events separately,
    // so the filter goes on both for eventFilter to see what reaches either one.
    installEventFilter(this);
    viewport()->installEventFilter(this);

    // A call without a sender counts as tag 0, which is a valid tag for the extend commands: it
    // moves the end of a text selection back by one, or fits a graphics selection to its content.
    const auto tagged = [](QObject* sender) { return sender ? tagOf(sender) : 0L; };
    // Only the low eight bits of the tag are the mode, so a tag of 0x102 asks for mode 2. The
    // views are refreshed whenever set_SelMode returns true, which includes the case where that
    // mode was already set.
    addResponderAction("applySelMode:", [this, tagged](QObject* s) {
        if (set_SelMode(int(tagged(s) & 0xFF)) && mManager)
            mManager->refreshAllViews();
    });
    addResponderAction("selectAll:", [this](QObject*) { selectAll(); });
    addResponderAction("extendTextSelection:", [this, tagged](QObject* s) { extendTextSelection(tagged(s)); });
    addResponderAction("extendGrafSelection:", [this, tagged](QObject* s) { extendGrafSelection(tagged(s)); });
    addResponderAction("toggleDviPapersize:", [this](QObject*) { toggleDviPapersize(); });
    addResponderAction("toggleSeparatesPapers:", [this](QObject*) { toggleSeparatesPapers(); });
    addResponderAction("toggleHidesPrintFrame:", [this](QObject*) { toggleHidesPrintFrame(); });
    addResponderAction("toggleOverwritesSelectionColor:", [this](QObject*) { toggleOverwritesSelectionColor(); });
    addResponderAction("toggleThickTeXChars:", [this](QObject*) { toggleThickTeXChars(); });
    addResponderAction("toggleThinScrollers:", [this](QObject*) { toggleThinScrollers(); });
    addResponderAction("split:", [this](QObject*) { split(); });
    addResponderAction("closeSplit:", [this](QObject*) { closeSplit(); });
    addResponderAction("toggleShowsGraphics:", [this](QObject*) { toggleShowsGraphics(); });
    addResponderAction("toggleRetainsGraphics:", [this](QObject*) { toggleRetainsGraphics(); });
    addResponderAction("toggleIgnoresPSSpecials:", [this](QObject*) { toggleIgnoresPSSpecials(); });
    installCopyActions();
}

// ---- selection modes and changes

bool ZBDrawView::set_SelMode(int m)
{
    if (!mManager)
        return false;
    ZSelection& selection = *mManager->selection();
    if (selection.mode() == m)
        return true;
    // Without a page, or in a mode that is neither text nor graphics, there is no covered area to
    // carry over, so only the mode is stored.
    if ((selection.mode() != ZSelection::kTextMode && selection.mode() != ZSelection::kGraphicsMode) ||
        selection.page() < 0) {
        selection.setMode(m);
        return true;
    }
    // The rectangle and page are read before anything changes, because selection refers to the
    // live object and selectGraphicsInPage_rect releases it first. The same area in image
    // coordinates serves both the text search and the redisplay of the old place.
    const QRectF r = mManager->selectedRect();
    const int64_t p = selection.page();
    const QRectF i = mManager->pager()->contentRectToImageRect(uint64_t(p), r);
    if (m == ZSelection::kGraphicsMode) {
        // The text's bounds become the rectangle.
        selectGraphicsInPage_rect(p, r);
        refreshSelectedRect(i);
    } else if (m == ZSelection::kTextMode) {
        // Leaving here keeps the graphics selection untouched, and the false result tells the
        // caller that nothing was switched.
        if (!dviPageAt(mManager, p))
            return false;
        // The characters inside the old box become the selection. Flags 6 are 4, which clears the
        // graphics selection first, plus 2, which scrolls and redisplays old and new. When the box
        // holds no text the mode still changes, and the result is still true.
        const ZRange range = mManager->clickedTextRangeInPage_boxInImage(p, i);
        if (!range.isNotFound())
            selectTextInPage_range_selFlags(p, range, 6);
        else
            selection.setMode(ZSelection::kTextMode);
        refreshSelectedRect(i);
    } else {
        refreshSelectedRect(i);
    }
    return true;
}

// An existing selection keeps its mode and page: graphics mode takes the paper's rectangle, text
// mode the characters found on the paper. A text selection on a page without a DVI form stays as
// it is, and the view is merely redrawn.
void ZBDrawView::selectAll()
{
    if (!mManager)
        return;
    const ZSelection& selection = *mManager->selection();
    const bool has = selection.page() >= 0;
    const int64_t p = has ? selection.page() : currentPage();
    if (p < 0)
        return;
    // Without a selection, the whole paper as a graphics selection.
    const int m = has ? selection.mode() : ZSelection::kGraphicsMode;
    QRectF paper;
    // The paper comes in image coordinates. The text search takes it like that, while
    // selectGraphicsInPage_rect expects content coordinates and needs the conversion.
    mManager->pager()->getPageRects(uint64_t(p), &paper, nullptr, nullptr);
    if (m == ZSelection::kGraphicsMode) {
        selectGraphicsInPage_rect(p, mManager->pager()->imageRectToContentRect(uint64_t(p), paper));
    } else if (m == ZSelection::kTextMode && dviPageAt(mManager, p)) {
        const ZRange range = mManager->clickedTextRangeInPage_boxInImage(p, paper);
        if (!range.isNotFound())
            selectTextInPage_range_selFlags(p, range, 4);
    }
    setNeedsDisplay();
}

// Moves one end of the text selection by one character. From location 10 and length 5, tag 0 gives
// 10 and 4, tag 2 gives 10 and 6, tag 1 gives 9 and 6, and tag 3 gives 11 and 4.
void ZBDrawView::extendTextSelection(long tag)
{
    if (!mManager)
        return;
    int64_t page = -1;
    ZRange range;
    if (!mManager->selection()->getTextSelection(&page, &range) || !dviPageAt(mManager, page))
        return;
    const int64_t d = (tag & 2) ? 1 : -1;
    // Signed copies let a step back from location 0 become -1, which the test below rejects. In
    // the range's unsigned type it would wrap to a huge value.
    int64_t location = int64_t(range.location), length = int64_t(range.length);
    if (tag & 1) {
        // The length changes against the start, so that the other end of the selection stays where
        // it is.
        location += d;
        length -= d;
    } else {
        length += d;
    }
    // Never an empty selection, never before the page's first character.
    if (location >= 0 && length > 0)
        selectTextInPage_range_selFlags(page, ZRange{uint64_t(location), uint64_t(length)}, 4);
}

// The selection goes from content to image coordinates, is adjusted by the DVI page against a
// measuring context, and comes back through selectGraphicsInPage_rect in content coordinates. It
// does nothing outside graphics mode or on a page without a DVI form.
void ZBDrawView::extendGrafSelection(long tag)
{
    if (!mManager)
        return;
    const ZSelection& selection = *mManager->selection();
    const int64_t page = selection.page();
    if (selection.mode() != ZSelection::kGraphicsMode || page < 0)
        return;
    ZBDVIPage* dvi = dviPageAt(mManager, page);
    if (!dvi)
        return;
    const QRectF i = mManager->pager()->contentRectToImageRect(uint64_t(page), mManager->selectedRect());
    // A context that draws nowhere: image coordinates are its device space.
    MeasuringGraphicsContext context;
    // The transform is taken before concat, while it still maps image coordinates to the device.
    // Taken later it would include the content transform, and mapping the box in and out with it
    // would misplace it.
    const QTransform device = context.transform();
    // The clip must come before concat, because the rectangle is in image coordinates and would
    // afterwards be read as content coordinates.
    context.clipToRect(i);
    context.concat(mManager->contentToImageTransform(page));
    QRectF b = device.mapRect(i);
    dvi->extendBoxSelection_inCG_extendFlag(&b, context, tag > 0);
    // The boxes come in the context's device space.
    b = device.inverted().mapRect(b);
    // For example, a selection at (10, 10) of size 20 by 20 that meets a box at (25, 5) of size 10
    // by 10 grows to (10, 5) with size 25 by 25. When fitting, the box found replaces the old
    // rectangle as it is.
    if (tag > 0)
        b = b.isEmpty() ? i : b.united(i);  // growing never shrinks
    selectGraphicsInPage_rect(page, mManager->pager()->imageRectToContentRect(uint64_t(page), b));
    refreshSelectedRect(b);
}

// The old selection is released before the new rectangle is checked, which is how an empty
// rectangle or a negative page ends with no selection. Callers must therefore read what they need
// from the old selection beforehand.
void ZBDrawView::selectGraphicsInPage_rect(int64_t page, const QRectF& rect)
{
    if (!mManager)
        return;
    release_selection();
    if (rect.isEmpty() || page < 0)
        return;
    mManager->selection()->selectGraphics(page, rect);
    QRectF paper;
    mManager->pager()->getPageRects(uint64_t(page), &paper, nullptr, nullptr);
    // This view is redrawn only when the page's paper reaches into its visible part;
    // refreshAllViews is called in either case.
    if (paper.intersects(visibleImageRect()))
        setNeedsDisplay();
    mManager->refreshAllViews();
}

// Converts the selection's rectangles one by one from the content coordinates of its page. The
// caller's list is cleared and filled only on success; when false is returned it keeps its former
// contents.
bool ZBDrawView::calc_PageSelRgn(ZRectsRgn& list) const
{
    if (!mManager)
        return false;
    const ZSelection& selection = *mManager->selection();
    ZRectsRgn rects;
    if (!selection.getRectList(rects))
        return false;
    list.clear();
    for (uint64_t i = 0; i < rects.count(); ++i)
        list.appendRect(mManager->pager()->contentRectToImageRect(uint64_t(selection.page()), rects.rectAtIndex(i)));
    return true;
}

// ---- validation

bool ZBDrawView::validateItem(QAction* item)
{
    return validateMenuItem(item);
}

// Returns whether the item is enabled and, on the way, sets the check mark of items that show a
// state. Items are told apart by action name, the same strings the actions are registered under,
// so a renamed action must change in both places. A name not handled here counts as enabled.
bool ZBDrawView::validateMenuItem(QAction* item)
{
    if (!item)
        return false;
    const QString action = actionName(item);
    const long tag = tagOf(item);
    // Without a manager only the thin scrollers command has something to act on, namely this
    // view's own scroll bars.
    if (!mManager)
        return action == u"toggleThinScrollers:";
    const ZSelection& selection = *mManager->selection();
    const bool sel = selection.page() >= 0 &&
                     (selection.mode() == ZSelection::kTextMode || selection.mode() == ZSelection::kGraphicsMode);
    const bool dvi = mManager->dviBook() != nullptr;
    const int64_t pages = int64_t(mManager->numberOfPages());
    const int64_t current = currentPage();
    const SViewPref& pref = mManager->viewPref();
    const uint32_t flags = mManager->book() ? mManager->book()->bookFlags() : 0;
    const auto check = [item](bool on) { setItemState(item, on ? 1 : 0); };
    // The mark of a rotation item for an orientation code; none for a negative code.
    const auto rotation = [item, tag](int code) {
        // The low two bits of the code are one choice and bit 4 is a separate one, so two items
        // can be marked together: code 5 marks the items with tags 1 and 4. Tag 4 is tested first
        // because its low bits are 0 and it would otherwise pass for tag 0.
        if (code < 0)
            setItemState(item, 0);
        else if (tag == 4)
            setItemState(item, (code & 4) ? 1 : 0);
        else
            setItemState(item, (code & 3) == (tag & 3) ? 1 : 0);
    };

    if (action == u"saveSelectionAs:" || action == u"copy:" || action == u"copyWithSelMode:" ||
        action == u"jumpToSelection:")
        return sel;
    if (action == u"applySelMode:") {
        check(tag == selection.mode());
        return dvi;
    }
    if (action == u"extendTextSelection:")
        return dvi && selection.mode() == ZSelection::kTextMode;
    if (action == u"extendGrafSelection:")
        return dvi && selection.mode() == ZSelection::kGraphicsMode;
    // The command is limited at the last page only while the preference makes the arrow keys turn
    // pages.
    if (action == u"scrollDown:")
        return !previewPrefs().prefUpDownArrowKeyScrollsPage || current < pages - 1;
    if (action == u"scrollUp:")
        return !previewPrefs().prefUpDownArrowKeyScrollsPage || current > 0;
    // Pages count from 0, so with five pages this is enabled on pages 0 to 3.
    if (action == u"scrollPageDown:")
        return current < pages - 1;
    if (action == u"scrollPageUp:")
        return current > 0;
    if (action == u"jumpToPage:")
        return pages >= 2 && tag == 0;  // the items of other tags belong to full screen
    // The field starts at -1, which stands for no place to go back to.
    if (action == u"goBack:")
        return mPreLocation > -1.0;
    if (action == u"setViewSizingAdjust:") {
        check(pref.sizing.sizing == sizingForMenuTag(tag));
        return true;
    }
    if (action == u"changeViewScaling:") {
        // Tag -3 has its item updated from the current scale. Tags -1 and -2 are zoom steps, not
        // states, and get no mark; the remaining tags are marked when they match the scale in use.
        if (tag == -3)
            updateViewScalingMenuItem(item, mManager->normalSizingScale());
        else if (tag != -1 && tag != -2)
            check(tag == sizingMenuTag(pref.sizing.sizing, mManager->normalSizingScale()));
        return true;
    }
    if (action == u"rotateImage:") {
        rotation(current >= 0 ? int(mManager->pager()->orientationOfPage(uint64_t(current))) : -1);
        return true;
    }
    if (action == u"rotateAllImages:") {
        rotation(mManager->pager()->commonOrientation());
        return true;
    }
    if (action == u"split:") {
        ZBDrawSplitter* splitter = mManager->splitter();
        return splitter && splitter->canSplitHolder(splitter->selectedHolder());
    }
    if (action == u"closeSplit:")
        return mManager->splitter() && mManager->splitter()->canCloseHolder();
    if (action == u"toggleDviPapersize:") {
        check(pref.option.dviPaperSize);
        return mManager->hasDviPapersize();
    }
    if (action == u"toggleSeparatesPapers:") {
        check(pref.option.separatePaper);
        return true;
    }
    if (action == u"toggleHidesPrintFrame:") {
        check(pref.option.showsPrintFrame);
        return true;
    }
    if (action == u"toggleOverwritesSelectionColor:") {
        check(pref.option.overwritesSelectionColor);
        return true;
    }
    if (action == u"toggleThickTeXChars:") {
        check(dvi && mManager->drawsThickTeXChars());
        return dvi;
    }
    if (action == u"toggleThinScrollers:") {
        check(usesThinScrollers());
        return true;
    }
    if (action == u"toggleShowsGraphics:") {
        check(flags & kBookShowsGraphics);
        // The flags are 0 without a book, so the item is then unmarked and disabled.
        return flags & kBookGraphicsApply;
    }
    if (action == u"toggleRetainsGraphics:") {
        check(flags & kBookRetainsGraphics);
        return true;
    }
    if (action == u"toggleIgnoresPSSpecials:") {
        check(mManager->ignoresPSSpcls());
        return dvi;
    }
    // Tag 0 follows a link and needs one at the menu's point; the other kinds are offered without
    // that test.
    if (action == u"contextJumpToHelper:")
        return tag != 0 || canContextJumpToLink();
    return true;
}

// ---- view options and graphics flags

void ZBDrawView::toggleDviPapersize()
{
    if (!mManager)
        return;
    // The page slots change: the page value shown stays.
    const double pv = scrollPageValue();
    SViewPref pref = mManager->viewPref();
    pref.option.dviPaperSize = !pref.option.dviPaperSize;
    // The new preference must be set before scrolling, so that the saved page value is turned into
    // a position in the new layout.
    mManager->setViewPref(pref);
    scrollToPageValue(pv);
}

void ZBDrawView::toggleSeparatesPapers()
{
    if (!mManager)
        return;
    // Read before the option changes, for the same image position can belong to another part of
    // the document once the papers are laid out differently.
    const double pv = scrollPageValue();
    SViewPref pref = mManager->viewPref();
    pref.option.separatePaper = !pref.option.separatePaper;
    mManager->setViewPref(pref);
    scrollToPageValue(pv);
}

void ZBDrawView::toggleHidesPrintFrame()
{
    if (!mManager)
        return;
    // The preference is changed in a copy and handed back whole through setViewPref. Here a
    // redisplay follows, with no page value saved and restored.
    SViewPref pref = mManager->viewPref();
    pref.option.showsPrintFrame = !pref.option.showsPrintFrame;
    mManager->setViewPref(pref);
    setNeedsDisplay();
}

void ZBDrawView::toggleOverwritesSelectionColor()
{
    if (!mManager)
        return;
    SViewPref pref = mManager->viewPref();
    pref.option.overwritesSelectionColor = !pref.option.overwritesSelectionColor;
    mManager->setViewPref(pref);
    setNeedsDisplay();
}

void ZBDrawView::toggleThickTeXChars()
{
    if (!mManager)
        return;
    mManager->setDrawsThickTeXChars(!mManager->drawsThickTeXChars());
    setNeedsDisplay();
}

// With a splitter the setting is the splitter's. Otherwise both bits of this view's own setting
// change together, from 3 to 0 or from 0 to 3.
void ZBDrawView::toggleThinScrollers()
{
    if (ZBDrawSplitter* splitter = mManager ? mManager->splitter() : nullptr)
        splitter->setUsesThinScrollers(!splitter->usesThinScrollers());
    else
        setSmallScrollers(this, 3, usesThinScrollers() ? 0 : 3);
    setNeedsDisplay();
}

bool ZBDrawView::usesThinScrollers() const
{
    if (ZBDrawSplitter* splitter = mManager ? mManager->splitter() : nullptr)
        return splitter->usesThinScrollers();
    // Bit 2 alone decides the answer, so a setting of 3 counts as thin and 0 does not.
    return smallScrollers(this) & 2;
}

// Acts on the splitter's selected pane, which need not be the one showing this view, and does
// nothing without a splitter.
void ZBDrawView::split()
{
    if (ZBDrawSplitter* splitter = mManager ? mManager->splitter() : nullptr)
        splitter->splitHolder(splitter->selectedHolder());
}

void ZBDrawView::closeSplit()
{
    if (ZBDrawSplitter* splitter = mManager ? mManager->splitter() : nullptr)
        splitter->closeHolder(splitter->selectedHolder());
}

void ZBDrawView::toggleShowsGraphics()
{
    if (!mManager || !mManager->book())
        return;
    mManager->book()->changeBookFlags(kBookShowsGraphics, -1);
    setNeedsDisplay();
}

void ZBDrawView::toggleRetainsGraphics()
{
    if (mManager && mManager->book())
        mManager->book()->changeBookFlags(kBookRetainsGraphics, -1);
}

void ZBDrawView::toggleIgnoresPSSpecials()
{
    if (mManager)
        mManager->setIgnoresPSSpcls(!mManager->ignoresPSSpcls());
}
