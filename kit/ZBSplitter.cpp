/*
 * Keeps the panes of one window in a vertical QSplitter, with one real document view moving among
 * them. installWithInitialHolder must come first: it sets the split view and the real view that
 * the other methods read. Which pane is selected is not stored but follows from where the real
 * view sits, so selecting a pane means exchanging the contents of two panes. Splitting, closing,
 * collapsing and restoring all read the list of pane heights, change it and hand it back whole, so
 * that the sum fits the window. Button requests, divider moves and window events come in from
 * outside and end in these same methods.
 */
#include "ZBSplitter.h"

#include "ZBCachePrefsDict.h"
#include "ZBTypesetter.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyle>

namespace {

// The first is both the least saved height that is accepted and the room that must remain below a
// restored pane. The second replaces a height that is missing or too small: 40 + 10000 + divider
// exceeds an ordinary pane, so restoring stops there.
constexpr double kHalfMinimumHeight = 40;
constexpr double kUnfittingHeight = 10000;

// A divider whose double click collapses the pane below it.
class ZBSplitHandle : public QSplitterHandle {
public:
    ZBSplitHandle(QSplitter* parent, ZBSplitter* splitter) : QSplitterHandle(Qt::Vertical, parent), mSplitter(splitter)
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // QSplitter numbers a handle like the widget after it, so the handle's index is that of
        // the pane below. Handle 0 belongs to the first pane and has nothing above it.
        const int index = splitter()->indexOf(this);
        if (mSplitter && index > 0)
            mSplitter->collapseHolderBelowDivider(index);
        event->accept();
    }

private:
    QPointer<ZBSplitter> mSplitter;
};

// QSplitter calls createHandle whenever a widget is inserted, so each divider gets the double
// click behaviour without further setup.
class ZBSplitView : public QSplitter {
public:
    explicit ZBSplitView(ZBSplitter* splitter) : QSplitter(Qt::Vertical), mSplitter(splitter) {}

protected:
    QSplitterHandle* createHandle() override { return new ZBSplitHandle(this, mSplitter); }

private:
    QPointer<ZBSplitter> mSplitter;
};

// A style with very thin dividers still gets one that can be grabbed: a style width of 1 gives 5,
// a width of 7 stays 7.
int defaultDividerWidth()
{
    return std::max(5, QApplication::style()->pixelMetric(QStyle::PM_SplitterWidth));
}

}  // namespace

int unselectedScrollerTint()
{
    // A value that holds no integer compares unequal to 6, so without a usable preference the
    // result is graphite.
    const PlistValue variant =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(QStringLiteral("AppleAquaColorVariant"));
    return variant.integer() == 6 ? 7 : 6;
}

ZBSplitter::ZBSplitter() = default;

// The split view and its panes are not deleted here; they belong to their Qt parent and may live
// on.
ZBSplitter::~ZBSplitter()
{
    // Panes that outlive their splitter send their buttons' requests nowhere.
    for (int i = 0; i < numberOfHolders(); ++i)
        if (ZBSplittedScrollView* view = holderAtIndex(i)->scrollView())
            view->setButtonReceiver(nullptr);
    if (mObservedWindow)
        mObservedWindow->removeEventFilter(this);
    if (mSplitView)
        mSplitView->removeEventFilter(this);
}

// Serves as the minimum height of each pane. With a scroll bar extent of 16 a pane is at least 32
// high or collapsed to 0, with nothing between.
double ZBSplitter::collapsLimitSize() const
{
    return 2.0 * QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void ZBSplitter::installWithInitialHolder(ZBHolderView* holder)
{
    // Parent and frame are read before addWidget, which makes the split view the holder's parent.
    QWidget* parent = holder->parentWidget();
    const QRect frame = holder->geometry();
    auto* split = new ZBSplitView(this);
    split->setChildrenCollapsible(true);
    split->setHandleWidth(defaultDividerWidth());
    split->setOpaqueResize(true);
    // The old layout must let go of the holder before the split view takes it over; the split view
    // is then added at the end of that layout.
    if (parent && parent->layout())
        parent->layout()->removeWidget(holder);
    split->addWidget(holder);
    holder->setMinimumHeight(int(collapsLimitSize()));
    if (parent) {
        QLayout* layout = parent->layout();
        if (!layout) {
            auto* box = new QVBoxLayout(parent);
            box->setContentsMargins(0, 0, 0, 0);
            layout = box;
        }
        layout->addWidget(split);
    }
    split->setGeometry(frame);
    split->show();
    holder->show();
    mSplitView = split;
    // Set once: from here on the same widget stays the real view, whichever pane it is moved into.
    mRealView = holder->documentView();
    if (ZBSplittedScrollView* view = holder->scrollView()) {
        view->setScrollersSelected(true);
        view->adjustButtons();  // the divider counts now in whether the pane can be split
    }
    // QSplitter emits this for moved dividers but not for setSizes, so code that sets heights
    // itself has to call splitViewDidResizeSubviews when the selection may be affected.
    connect(split, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(); });
    split->installEventFilter(this);
    // The tint of the selected pane's buttons follows the window's active state.
    mObservedWindow = split->window();
    if (mObservedWindow)
        mObservedWindow->installEventFilter(this);
}

bool ZBSplitter::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type is looked at first: the split view and the window are compared only for
    // the events they are watched for, never while they are being destroyed (a widget that is
    // half gone is no QSplitter any more).
    if (event->type() == QEvent::ActivationChange && watched == mObservedWindow)
        redrawSplitButtons();
    if (event->type() == QEvent::Resize && watched == mSplitView)
        splitViewDidResizeSubviews();
    // When the split view gets into another window, the filter moves along, so that activation is
    // followed in the new window and no longer in the old one.
    if (event->type() == QEvent::ParentChange && watched == mSplitView && mSplitView->window() != mObservedWindow) {
        if (mObservedWindow)
            mObservedWindow->removeEventFilter(this);
        mObservedWindow = mSplitView->window();
        mObservedWindow->installEventFilter(this);
    }
    // The events are only observed; they go on to their widgets.
    return QObject::eventFilter(watched, event);
}

int ZBSplitter::numberOfHolders() const
{
    return mSplitView ? mSplitView->count() : 0;
}

// Null for an index out of range. The loops over all panes use the result unchecked, so nothing
// but ZBHolderView widgets may be put into the split view.
ZBHolderView* ZBSplitter::holderAtIndex(int index) const
{
    return mSplitView ? dynamic_cast<ZBHolderView*>(mSplitView->widget(index)) : nullptr;
}

int ZBSplitter::indexOfHolder(const ZBHolderView* holder) const
{
    return mSplitView && holder ? mSplitView->indexOf(const_cast<ZBHolderView*>(holder)) : -1;
}

int ZBSplitter::dividerThickness() const
{
    return mSplitView ? mSplitView->handleWidth() : 0;
}

// Relies on the real view being a direct child of its split scroll view; a wrapper between the two
// would leave no pane selected.
ZBHolderView* ZBSplitter::selectedHolder() const
{
    if (!mRealView)
        return nullptr;
    auto* scrollView = dynamic_cast<ZBSplittedScrollView*>(mRealView->parentWidget());
    return scrollView ? scrollView->holder() : nullptr;
}

// Does nothing when the target is already selected or is not a pane of this split view.
void ZBSplitter::selectHolder(ZBHolderView* target)
{
    ZBHolderView* selected = selectedHolder();
    if (!target || !selected || target == selected || indexOfHolder(target) < 0)
        return;
    // Both places are read before the exchange. If the real view shows 500 in one pane and a
    // mirror shows 0 in the other, afterwards the mirror shows 500 in the first and the real view
    // 0 in the second.
    const QPointF pSelected = visibleDocumentRect(selected->documentView());
    const QPointF pTarget = visibleDocumentRect(target->documentView());
    // The contents change places; the panes stay where they are.
    {
        // Holds the first pane's contents during the exchange. It must be empty again at the end
        // of the block, because a widget deletes its children with itself.
        QWidget temporary;
        moveSubviews(&temporary, selected);
        moveSubviews(selected, target);
        moveSubviews(target, &temporary);
    }
    // Each pane keeps showing the place it showed.
    selected->contentsDidSwapWithScrollPt(pSelected);
    target->contentsDidSwapWithScrollPt(pTarget);
    // A widget loses the keyboard focus when it changes its parent, so it is given back.
    if (mRealView)
        mRealView->setFocus(Qt::OtherFocusReason);
    redrawSplitButtons();
}

// Both halves must reach the minimum. With a minimum of 80 and a divider of 5, a height of 165 is
// refused and 166 gives 80 and 81.
bool ZBSplitter::canSplitHolder(const ZBHolderView* holder) const
{
    return holder && holder->height() > dividerThickness() + 2 * minimumHolderSize();
}

// Takes one height for each pane, top to bottom, and needs the split view. A 0 collapses a pane;
// QSplitter raises other heights below the minimum and spreads any difference from its own height
// over the panes.
void ZBSplitter::setHolderHeights(const std::vector<int>& heights)
{
    QList<int> sizes;
    for (int h : heights)
        sizes.append(std::max(0, h));
    mSplitView->setSizes(sizes);
}

ZBHolderView* ZBSplitter::splitHolder(ZBHolderView* holder)
{
    const int index = indexOfHolder(holder);
    if (index < 0 || !canSplitHolder(holder))
        return nullptr;
    // Noted before the new pane is inserted, to recognise the step from one pane to two.
    const bool several = numberOfHolders() > 1;
    const int d = dividerThickness();
    const int height = holder->height();
    // The divider's height is taken off first and an odd pixel goes to the lower pane: 400 with a
    // divider of 5 gives 197 and 198.
    const int upper = (height - d) / 2;
    ZBHolderView* pane = newHolderWithFrame(QRect(holder->x(), holder->y(), holder->width(), upper));
    // Nothing has been changed up to here, so a splitter that makes no pane leaves the arrangement
    // as it was.
    if (!pane)
        return nullptr;
    pane->setMinimumHeight(int(collapsLimitSize()));
    std::vector<int> heights;
    // Read before the insertion, which makes QSplitter share out the heights anew.
    for (int s : mSplitView->sizes())
        heights.push_back(s);
    mSplitView->insertWidget(index + 1, pane);
    heights[size_t(index)] = upper;
    heights.insert(heights.begin() + index + 1, height - d - upper);
    setHolderHeights(heights);
    pane->show();

    QAbstractScrollArea* from = holder->documentView();
    QAbstractScrollArea* to = pane->documentView();
    if (to && from) {
        setScrollersPresence(to, 1, scrollersPresence(from) & 1);
        // Only the first split changes the old pane's scrollers and shows its close button; with
        // more panes they are already so.
        if (!several && numberOfHolders() == 2) {
            show_CloseButton_inHolder(true, holder);
            show_CloseButton_inHolder(true, pane);
            setSmallScrollers(from, 1, 1);
        }
        setSmallScrollers(to, 1, 1);
        setSmallScrollers(to, 2, usesThinScrollers() ? 2 : 0);
        // The new pane goes on where the visible part of the split one ends.
        pane->contentsDidSwapWithScrollPt(std::nullopt);
        const QPointF origin = visibleDocumentRect(from);
        // The viewport's height is in pixels and the origin in units, hence the division: origin
        // 100, viewport 300 and unit 1.5 put the new pane at 300.
        const double unit = unitSizeOf(from);
        scrollDocumentViewToPoint(to, QPointF(origin.x(), origin.y() + from->viewport()->height() / unit));
    }
    if (ZBSplittedScrollView* view = pane->scrollView())
        view->setScrollersSelected(false);
    // Every pane's buttons are adjusted, since whether a pane can be split depends on its height.
    for (int i = 0; i < numberOfHolders(); ++i)
        if (ZBSplittedScrollView* view = holderAtIndex(i)->scrollView())
            view->adjustButtons();
    return pane;
}

// Falls back to 1 for views without a scale or with a width that is not positive, so the result
// can be divided by.
double ZBSplitter::unitSizeOf(const QWidget* view)
{
    if (const auto* s = dynamic_cast<const ZBScalableView*>(view))
        if (s->unitSizeInSuperview().width() > 0)
            return s->unitSizeInSuperview().width();
    return 1.0;
}

void ZBSplitter::closeHolder(ZBHolderView* holder)
{
    const int index = indexOfHolder(holder);
    if (index < 0 || numberOfHolders() < 2)
        return;
    // The pane above takes the room; only the first pane gives it to the one below.
    const int neighbourIndex = index > 0 ? index - 1 : index + 1;
    ZBHolderView* neighbour = holderAtIndex(neighbourIndex);
    // The real view has to leave first, or it would be deleted together with the pane.
    if (selectedHolder() == holder)
        selectHolder(neighbour);
    // The neighbour takes the visible frames of both.
    std::vector<int> heights;
    for (int s : mSplitView->sizes())
        heights.push_back(s);
    const QRect united = visibleFrameForHolder(holder).united(visibleFrameForHolder(neighbour));
    // The divider between the two goes as well, so its thickness is added: 200 and 195 with a
    // divider of 5 make 400.
    heights[size_t(neighbourIndex)] =
        std::max(heights[size_t(neighbourIndex)] + heights[size_t(index)] + dividerThickness(),
                 isHolderCollapsed(holder) ? 0 : united.height());
    heights.erase(heights.begin() + index);
    holder->hide();
    // Losing its parent takes the pane out of the split view at once, so the count and the heights
    // below agree. Deletion waits for the event loop, because the request can come from a button
    // inside this pane.
    holder->setParent(nullptr);
    holder->deleteLater();
    // A single pane has nothing to close, and its scrollers stay small only if thin ones are in
    // use.
    if (numberOfHolders() == 1) {
        if (QAbstractScrollArea* view = neighbour->documentView())
            setSmallScrollers(view, 1, usesThinScrollers() ? 1 : 0);
        show_CloseButton_inHolder(false, neighbour);
    }
    setHolderHeights(heights);
    for (int i = 0; i < numberOfHolders(); ++i)
        if (ZBSplittedScrollView* view = holderAtIndex(i)->scrollView())
            view->adjustButtons();
}

// Collapsed means a height of exactly 0 in the split view; a holder that is not one of its panes
// counts as not collapsed.
bool ZBSplitter::isHolderCollapsed(const ZBHolderView* holder) const
{
    const int index = indexOfHolder(holder);
    if (index < 0)
        return false;
    const QList<int> sizes = mSplitView->sizes();
    return index < sizes.size() && sizes[index] == 0;
}

QRect ZBSplitter::visibleFrameForHolder(const ZBHolderView* holder) const
{
    QRect frame = holder->geometry();
    if (isHolderCollapsed(holder))
        frame.setHeight(dividerThickness());
    return frame;
}

void ZBSplitter::show_CloseButton_inHolder(bool flag, ZBHolderView* holder)
{
    if (ZBSplittedScrollView* view = holder ? holder->scrollView() : nullptr)
        view->showCloseButton(flag);
}

void ZBSplitter::splitOrClose_scrollView(bool split, ZBSplittedScrollView* scrollView)
{
    ZBHolderView* holder = scrollView ? scrollView->holder() : nullptr;
    if (!holder)
        return;
    if (split)
        splitHolder(holder);
    else
        closeHolder(holder);
}

bool ZBSplitter::canSplitHolderForScrollView(ZBSplittedScrollView* scrollView)
{
    ZBHolderView* holder = scrollView ? scrollView->holder() : nullptr;
    return holder && canSplitHolder(holder);
}

bool ZBSplitter::showsHorizontalScrollers() const
{
    // Read from the panes: the first pane keeps the scrollers of the view it took over.
    return mRealView && (scrollersPresence(mRealView) & 1);
}

// Only the thin style has a width of its own, 1 pixel; the other two look alike and differ just in
// the stored value.
void ZBSplitter::setDividerStyle(int style)
{
    mDividerStyle = style;
    if (mSplitView)
        mSplitView->setHandleWidth(style == kThinDivider ? 1 : defaultDividerWidth());
}

void ZBSplitter::setShowsHorizontalScrollers(bool flag)
{
    if (!mSplitView || flag == showsHorizontalScrollers())
        return;
    // Taken before the divider's thickness changes, since that moves the panes.
    std::vector<int> tops;
    for (int i = 0; i < numberOfHolders(); ++i)
        tops.push_back(holderAtIndex(i)->y());
    for (int i = 0; i < numberOfHolders(); ++i)
        if (QAbstractScrollArea* view = holderAtIndex(i)->documentView())
            setScrollersPresence(view, 1, flag ? 1 : 0);
    setDividerStyle(flag ? kThinDivider : kPaneSplitterDivider);
    // The dividers stay where they were: each pane from the second on keeps its top, and the
    // pane above it takes up what the divider's new thickness changed.
    const int d = dividerThickness();
    const int total = mSplitView->height();
    std::vector<int> heights;
    for (size_t i = 0; i < tops.size(); ++i) {
        const int top = tops[i];
        // Tops 0 and 205 in a height of 400, with the divider going from 5 to 1, give heights 204
        // and 195: the second pane keeps its top and 204 + 1 + 195 is 400.
        const int bottom = i + 1 < tops.size() ? tops[i + 1] - d : total;
        heights.push_back(bottom - top);
    }
    setHolderHeights(heights);
}

void ZBSplitter::setUsesThinScrollers(bool flag)
{
    const bool several = numberOfHolders() > 1;
    for (int i = 0; i < numberOfHolders(); ++i) {
        ZBHolderView* holder = holderAtIndex(i);
        // Bit 2 stands for thin and bit 1 for small scrollers. Thin sets both (3); otherwise
        // several panes give 1 and a single one 0.
        if (QAbstractScrollArea* view = holder->documentView())
            setSmallScrollers(view, 3, (flag ? 2 : 0) | (flag || several ? 1 : 0));
        if (ZBSplittedScrollView* view = holder->scrollView()) {
            view->adjustButtons();
            view->adjustScrollers();
        }
    }
}

bool ZBSplitter::usesThinScrollers() const
{
    return mRealView && (smallScrollers(mRealView) & 2);
}

void ZBSplitter::setNeedsDisplay()
{
    for (int i = 0; i < numberOfHolders(); ++i)
        holderAtIndex(i)->setNeedsDisplay(true);
}

void ZBSplitter::redrawSplitButtons()
{
    if (!mSplitView || !mSplitView->window())
        return;
    for (int i = 0; i < numberOfHolders(); ++i)
        if (ZBSplittedScrollView* view = holderAtIndex(i)->scrollView())
            view->redrawSplitButtons();
}

PlistDict ZBSplitter::plistForSave() const
{
    PlistArray views;
    for (int i = 0; i < numberOfHolders(); ++i) {
        ZBHolderView* holder = holderAtIndex(i);
        PlistDict entry;
        entry.set(QStringLiteral("height"), PlistValue(double(holder->height())));
        // The cast is needed because the method that applications override is not const.
        entry.set(QStringLiteral("scroll"),
                  const_cast<ZBSplitter*>(this)->scrollInfoForMirrorView(holder->documentView()));
        views.append(PlistValue(entry));
    }
    PlistDict plist;
    plist.set(QStringLiteral("views"), PlistValue(views));
    // Without a selected pane the index would be -1; the first pane is stored instead.
    plist.set(QStringLiteral("RealView"), PlistValue(std::max(0, indexOfHolder(selectedHolder()))));
    return plist;
}

// Expects the first pane alone to be installed and splits the lowest pane again for each further
// entry. Fewer than two entries leave the window as it is.
void ZBSplitter::setSplittingForSavedPlist(const PlistDict& plist)
{
    const PlistArray* views = plist.array_ForKey(QStringLiteral("views"));
    if (!views || views->size() < 2 || !mSplitView)
        return;
    const int count = int(views->size());
    const int d = dividerThickness();
    int i = 1;
    for (; i < count; ++i) {
        ZBHolderView* last = holderAtIndex(i - 1);
        const PlistDict* entry = views->dictionary_AtIndex(i - 1);
        const PlistValue* number = entry ? entry->number_ForKey(QStringLiteral("height")) : nullptr;
        double h = number && number->real() ? *number->real() : 0;
        if (h < kHalfMinimumHeight)
            h = kUnfittingHeight;
        // The saved height, the divider and a remainder of 40 must fit into the lowest pane. If
        // they don't, the entries from here on are dropped and the panes made so far stay.
        if (kHalfMinimumHeight + h + d > last->height())
            break;
        ZBHolderView* pane = splitHolder(last);
        if (!pane)
            break;
        // The split pane gets exactly the saved height; the new one below takes the rest.
        std::vector<int> heights;
        for (int s : mSplitView->sizes())
            heights.push_back(s);
        const int afterSplit = heights[size_t(i - 1)];
        heights[size_t(i - 1)] = int(std::lround(h));
        // What the upper pane gains, the lower one loses. A pane of 600 with a divider of 5 is
        // split into 297 and 298; a saved height of 300 turns this into 300 and 295.
        heights[size_t(i)] -= int(std::lround(h)) - afterSplit;
        setHolderHeights(heights);
    }
    // At this point i is the number of panes there are: three entries whose second split fails
    // leave 2.
    const int n = i < count ? i : count;
    for (int k = 0; k < n; ++k) {
        const PlistDict* entry = views->dictionary_AtIndex(k);
        const PlistValue scroll = entry ? entry->value(QStringLiteral("scroll")) : PlistValue();
        if (ZBHolderView* holder = holderAtIndex(k)) {
            // Scrolling waits until all heights are set, since splitting scrolls each new pane to
            // a place of its own.
            holder->contentsDidSwapWithScrollPt(std::nullopt);
            scrollMirrorView_byScrollInfo(holder->documentView(), scroll);
        }
    }
    const PlistValue* real = plist.number_ForKey(QStringLiteral("RealView"));
    // Done last, because selecting a pane keeps the places just restored. An index outside the
    // panes leaves the real view where it is.
    if (real && real->integer() && *real->integer() >= 0 && *real->integer() < n)
        selectHolder(holderAtIndex(int(*real->integer())));
}

// Keeps the real view out of a collapsed pane: it moves to the first open pane below, or else to
// the nearest above. With pane 1 of three collapsed, 2 is tried before 0. While the real view has
// the focus it stays, and likewise if all panes are collapsed.
void ZBSplitter::splitViewDidResizeSubviews()
{
    ZBHolderView* selected = selectedHolder();
    if (!selected || !isHolderCollapsed(selected) || (mRealView && mRealView->hasFocus()))
        return;
    const int index = indexOfHolder(selected);
    for (int i = index + 1; i < numberOfHolders(); ++i)
        if (!isHolderCollapsed(holderAtIndex(i))) {
            selectHolder(holderAtIndex(i));
            return;
        }
    for (int i = index - 1; i >= 0; --i)
        if (!isHolderCollapsed(holderAtIndex(i))) {
            selectHolder(holderAtIndex(i));
            return;
        }
}

void ZBSplitter::collapseHolderBelowDivider(int index)
{
    if (!mSplitView || index <= 0 || index >= numberOfHolders())
        return;
    std::vector<int> heights;
    for (int s : mSplitView->sizes())
        heights.push_back(s);
    // The pane above takes the whole height, so the sum stays the same; a pane already collapsed
    // adds 0.
    heights[size_t(index - 1)] += heights[size_t(index)];
    heights[size_t(index)] = 0;
    setHolderHeights(heights);
    // Called directly, because setting the heights sends no splitterMoved.
    splitViewDidResizeSubviews();
}

ZBHolderView* ZBSplitter::newHolderWithFrame(const QRect&)
{
    return nullptr;
}

PlistValue ZBSplitter::scrollInfoForMirrorView(QAbstractScrollArea*)
{
    return PlistValue(0);
}

void ZBSplitter::scrollMirrorView_byScrollInfo(QAbstractScrollArea*, const PlistValue&) {}

ZBHolderView* ZBSplitter::setupMirrorHolder(ZBHolderView* holder, ZBMirrorView* mirror)
{
    ZBSplittedScrollView* view = ZBSplittedScrollView::initWithSampleScrollView(mRealView, mirror);
    // The receiver and the holder come before adjustButtons, since whether a scroll view can be
    // split is answered through both. splitHolder adjusts the buttons again once the pane has its
    // final height.
    view->setButtonReceiver(this);
    holder->addSubview(view);
    view->adjustButtons();
    return holder;
}
