/*
 * Builds the panes of a split window and passes scale and scroll work to the one real page view.
 * Each loop walks the holders by index and hands the holder's document view to the real view,
 * which keeps or computes the scroll and scale for real view and mirrors alike.
 * initWithInitialView has to run first, because it installs the first holder and the window
 * filter. Without a real view, most methods return early or give neutral values.
 */
#include "ZBDrawSplitter.h"

#include "ZBDrawView.h"
#include "ZBTypesetter.h"
#include "ZError.h"
#include "ZPreviewPrefFile.h"

#include <QEvent>
#include <QScrollBar>

// ---- a new pane

ZBDrawHolderView* ZBDrawHolderView::initWithRealHolder_splitter(ZBHolderView* realHolder, ZBDrawSplitter* splitter)
{
    auto* holder = new ZBDrawHolderView;
    holder->setGeometry(realHolder ? realHolder->geometry() : QRect());
    ZBDrawView* real = splitter ? splitter->drawView() : nullptr;
    // With no real view there is nothing to mirror, so the caller gets a bare holder.
    if (!real)
        return holder;
    auto* mirror = new ZBMirrorView(real, splitter);
    ZBSplittedScrollView* sample = realHolder ? realHolder->scrollView() : nullptr;
    ZBSplittedScrollView* view =
        ZBSplittedScrollView::initWithSampleScrollView(sample ? sample->documentView() : real, mirror);
    // The mirror is a widget of its own, so the background settings are copied to make both panes
    // look alike.
    mirror->viewport()->setAutoFillBackground(real->viewport()->autoFillBackground());
    mirror->viewport()->setPalette(real->viewport()->palette());
    // Both scrollers: the vertical one always shows under the split buttons.
    setScrollersPresence(mirror, 1, 1);
    view->setButtonReceiver(splitter);
    view->setScrollersSelected(false);
    holder->addSubview(view);
    view->adjustButtons();
    real->setupForSizingScale_forView(viewScalingOfView(*real), mirror);
    return holder;
}

// ---- the splitter

ZBDrawSplitter::ZBDrawSplitter() = default;

ZBDrawSplitter::~ZBDrawSplitter()
{
    // mKeyWindow is a QPointer: it reads null if the window was destroyed first, and the call is
    // skipped.
    if (mKeyWindow)
        mKeyWindow->removeEventFilter(this);
}

void ZBDrawSplitter::initWithInitialView(ZBDrawView* drawView)
{
    // The tooltips are class-wide defaults, so only the first splitter of the process sets them.
    static bool tipsSet = false;
    if (!tipsSet) {
        tipsSet = true;
        ZBSplittedScrollView::setDefaultSplitToolTip_closeToolTip(
            localizedString(QStringLiteral("ToolTip"), QStringLiteral("split-split")),
            localizedString(QStringLiteral("ToolTip"), QStringLiteral("split-close")));
    }
    QWidget* content = drawView->parentWidget();
    ZBHolderView* holder = ZBHolderView::initialHolderWithContent_forSplitter<ZBDrawHolderView>(content, this);
    installWithInitialHolder(holder);
    if (splitView())
        splitView()->setHandleWidth(1);  // the thin divider
    setUsesThinScrollers(thinScrollersPreference());
    // window() gives the top-level widget of this moment, so the view must already stand in its
    // final window.
    mKeyWindow = drawView->window();
    if (mKeyWindow)
        mKeyWindow->installEventFilter(this);
}

ZBDrawView* ZBDrawSplitter::drawView() const
{
    return dynamic_cast<ZBDrawView*>(realView());
}

bool ZBDrawSplitter::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and still goes on to the base class.
    if (watched == mKeyWindow && event->type() == QEvent::WindowActivate)
        windowDidBecomeKey();
    return ZBSplitter::eventFilter(watched, event);
}

ZBHolderView* ZBDrawSplitter::newHolderWithFrame(const QRect&)
{
    // The frame argument is not used: the new pane takes its geometry from the selected pane.
    return ZBDrawHolderView::initWithRealHolder_splitter(selectedHolder(), this);
}

std::vector<QPointF> ZBDrawSplitter::currentScrolls() const
{
    std::vector<QPointF> scrolls;
    ZBDrawView* real = drawView();
    // Records follow the holder order, which lets restoreScrolls pair them by index. Without a
    // real view, zero points keep one entry per pane.
    for (int i = 0; i < numberOfHolders(); ++i)
        scrolls.push_back(real ? real->scrollRecForView(holderAtIndex(i)->documentView()) : QPointF());
    return scrolls;
}

void ZBDrawSplitter::restoreScrolls(const std::vector<QPointF>& scrolls)
{
    ZBDrawView* real = drawView();
    if (!real)
        return;
    // With two records and three panes, the third pane keeps its present scroll.
    for (int i = 0; i < numberOfHolders() && size_t(i) < scrolls.size(); ++i)
        real->setScrollRec_forView(scrolls[size_t(i)], holderAtIndex(i)->documentView());
}

void ZBDrawSplitter::resetScrollPositionsForImageWidth(double width)
{
    ZBDrawView* real = drawView();
    if (!real)
        return;
    for (int i = 0; i < numberOfHolders(); ++i) {
        QAbstractScrollArea* view = holderAtIndex(i)->documentView();
        const double visible = view ? real->visibleRectOfView(view).width() : 0;
        // Half of the width that does not fit goes to the left: an 800 wide image in a 600 wide
        // pane gets x = 100.
        real->setImageScroll_forView(QPointF((width - visible) * 0.5, 0), view);
    }
}

void ZBDrawSplitter::setupForSizingScale(double scale)
{
    ZBDrawView* real = drawView();
    if (!real)
        return;
    // The real view first: the mirrors take its document size.
    real->setupForSizingScale_forView(scale, real);
    for (int i = 0; i < numberOfHolders(); ++i)
        if (QAbstractScrollArea* view = holderAtIndex(i)->documentView(); view && view != real)
            real->setupForSizingScale_forView(scale, view);
}

void ZBDrawSplitter::windowDidBecomeKey()
{
    ZBDrawView* real = drawView();
    if (!real)
        return;
    for (int i = 0; i < numberOfHolders(); ++i)
        real->applyScrollHeight(holderAtIndex(i)->documentView());
}

void ZBDrawSplitter::hideScrollers(bool flag)
{
    // A second hide in a row would record the horizontal scroller as already hidden and lose the
    // state to return to.
    if (flag == mScrollersHidden)
        return;
    if (flag)
        mHorizontalShownBeforeHiding = showsHorizontalScrollers();
    mScrollersHidden = flag;
    for (int i = 0; i < numberOfHolders(); ++i) {
        QAbstractScrollArea* view = holderAtIndex(i)->documentView();
        if (!view)
            continue;
        // Shown again, the vertical scroller stands under the split buttons as before.
        view->setVerticalScrollBarPolicy(flag ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        // The horizontal scroller comes back only if it was there before hiding.
        setScrollersPresence(view, 1, !flag && mHorizontalShownBeforeHiding ? 1 : 0);
    }
}

PlistValue ZBDrawSplitter::scrollInfoForMirrorView(QAbstractScrollArea* view)
{
    ZBDrawView* real = drawView();
    if (!view || !real)
        return PlistValue(0.0);
    const QPointF r = real->scrollRecForView(view);
    // The 0.001 absorbs rounding: a page 600.0005 wide in a 600 wide pane still counts as fully
    // shown, and only the page value is saved.
    if (real->viewSizeForView(view).width() > real->visibleRectOfView(view).width() + 0.001)
        return PlistValue(stringFromPoint(r));
    return PlistValue(r.y());
}

void ZBDrawSplitter::scrollMirrorView_byScrollInfo(QAbstractScrollArea* view, const PlistValue& info)
{
    ZBDrawView* real = drawView();
    if (!view || !real)
        return;
    // Reads both forms that scrollInfoForMirrorView writes. A number moves by page value alone, a
    // string restores both coordinates, and a value of another type leaves the pane as it is.
    if (info.isNumber())
        real->scrollToPageValue_forView(info.real().value_or(0), view);
    else if (const QString* text = info.string())
        real->setScrollRec_forView(pointFromString(*text), view);
}
