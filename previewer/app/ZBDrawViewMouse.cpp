// The page view's mouse: a press held still opens the contextual menu; otherwise the keys
// choose the gesture, which is a tracker fed by the view's mouse events until the release.
#include "ZBDrawView.h"

#include "ZBDVIPage.h"
#include "ZBDrawManager.h"
#include "ZBViewPaneOverlay.h"
#include "ZBookInterfaces.h"
#include "ZPager.h"
#include "ZPreviewPrefValues.h"
#include "ZSelection.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// A last position far from the page, so that the next pointer position does not count as a repeat
// and dragTo works it out afresh.
constexpr double kFarOutside = -32000;

// std::clamp is undefined when the upper bound lies below the lower, so a limit with a negative
// size collapses to its left or top: with left 100 and right 40 the result is x = 100.
QPointF clampInto(const QPointF& point, const QRectF& limit)
{
    return QPointF(std::clamp(point.x(), limit.left(), std::max(limit.left(), limit.right())),
                   std::clamp(point.y(), limit.top(), std::max(limit.top(), limit.bottom())));
}

// Dragging across text: character by character from an anchor, or the text inside the box
// spanned from the press when it began where there is no text.
class TextTracker : public ZBMouseTracker {
public:
    TextTracker(ZBDrawView* view, const QPointF& p, int64_t page, bool extends, const QRectF& limit)
        : mView(view), mManager(view->drawManager()), mStart(p), mPage(page), mLimit(limit)
    {
        // The old selection has to be read before release_selection below, because a Shift-press
        // takes its anchor from it.
        ZSelection& selection = *mManager->selection();
        int64_t selPage = -1;
        ZRange cur = ZRange::notFound();
        if (!selection.getTextSelection(&selPage, &cur) || selPage != page) {
            // A selection on another page, or none, cannot be extended; the press then starts a
            // new one.
            cur = ZRange::notFound();
            extends = false;
        }
        const ZRange hit = mManager->clickedTextRangeInPage_boxInImage(page, QRectF(p, QSizeF(1, 1)));
        if (extends && !hit.isNotFound()) {
            // After the middle the start stays and the end moves; else the other way.
            if (hit.location > cur.location + cur.length / 2)
                mAnchor = ZRange{cur.location, 1};
            else
                mAnchor = ZRange{cur.location + (cur.length ? cur.length - 1 : 0), 1};
        } else if (extends) {
            // Shift was held but the press missed the text, so the whole old range is the anchor
            // and a drag can only grow from it.
            mAnchor = cur;
        } else if (!hit.isNotFound()) {
            mAnchor = hit;
        } else {
            mBoxKind = true;
            cur = ZRange::notFound();
        }
        // Holds the narrowed value, not the caller's: releaseAt relies on it to tell a true
        // Shift-click from a plain one.
        mExtends = extends;
        view->flagsChanged(QGuiApplication::queryKeyboardModifiers());
        view->release_selection();
        // Nothing is selected now: a drag over the text that was selected selects it again.
        mCurrent = ZRange::notFound();
        QPointF origin;
        mManager->pager()->getPageRects(uint64_t(page), nullptr, nullptr, &origin);
        mDrawer = ZBTextSelectionDrawer::drawerForDrawView_pager_selection_page_pageLoc(
            view, mManager->pager(), mManager->selection(), page, origin);
        view->setSelectionInOverlay(true);
        mVisible = view->visibleImageRect();
        // For text, the first dragTo must run even at the press point, or a Shift-click without
        // movement would be skipped as a repeat. A box starts at the press itself, since an
        // unmoved pointer spans nothing.
        mLast = mBoxKind ? p : QPointF(kFarOutside, kFarOutside);
    }
    // Also covers a tracker dropped without a release. After releaseAt this is a second close,
    // which finds no drawer and an overlay flag already off.
    ~TextTracker() override { close(); }

    void dragTo(const QMouseEvent& event) override
    {
        QPointF at = event.position();
        // The drawer receives the address of the position and may change it, so the image point is
        // worked out afterwards.
        if (mDrawer)
            mDrawer->trackMouse(event, &at);
        const QPointF q0 = mView->imagePointAtViewportPos(at);
        if (!mVisible.contains(q0)) {
            // Out of sight nothing is selected; coming back starts again from the anchor.
            mView->selectTextInPage_range_selFlags(mPage, ZRange::notFound(), 0);
            if (mDrawer)
                mDrawer->setHilited(false);
            mCurrent = ZRange::notFound();
            mLast = QPointF(kFarOutside, kFarOutside);
            return;
        }
        // Inside the visible area the pointer may still be off the paper; clamping makes it select
        // up to the nearest edge of the page.
        const QPointF q = clampInto(q0, mLimit);
        if (q == mLast)
            return;
        mLast = q;
        // Starting from the current range means that a pointer over no text leaves the selection
        // as it stands.
        ZRange next = mCurrent;
        if (!mBoxKind) {
            const ZRange r = mManager->clickedTextRangeInPage_boxInImage(mPage, QRectF(q, QSizeF(1, 1)));
            if (!r.isNotFound()) {
                // The union of anchor and hit works in both directions: anchor {10, 1} and a hit
                // {4, 1} give 4 to 11, that is {4, 7}.
                const uint64_t from = std::min(r.location, mAnchor.location);
                const uint64_t to = std::max(r.end(), mAnchor.end());
                next = ZRange{from, to - from};
            }
        } else {
            // A drag up or to the left gives a negative size, which normalized() turns round.
            const QRectF box = QRectF(mStart, q).normalized();
            const ZRange r = mManager->clickedTextRangeInPage_boxInImage(mPage, box);
            if (!r.isNotFound())
                next = r;
        }
        // Redrawing is skipped while the pointer stays within the same characters.
        if (next == mCurrent || next.isNotFound())
            return;
        mView->selectTextInPage_range_selFlags(mPage, next, 1);
        ZSelection& selection = *mManager->selection();
        if (ZBBookPage* bp = mManager->bookPageAtPage(mPage))
            selection.updateTextRegion(bp->asDVI());
        if (mDrawer)
            mDrawer->setHilited(true);
        mCurrent = next;
    }

    void releaseAt(const QMouseEvent& event) override
    {
        // A Shift-click moves an end of the selection even without a drag; a plain click
        // selects nothing.
        if (mExtends)
            dragTo(event);
        close();
        mView->refreshSelectedRect();
    }

private:
    // May run more than once. The QPointer is null if the drawer has been deleted elsewhere, hence
    // the test before closing it.
    void close()
    {
        if (mDrawer)
            mDrawer->closeWindow();
        mDrawer = nullptr;
        mView->setSelectionInOverlay(false);
    }

    ZBDrawView* mView;
    ZBDrawManager* mManager;
    QPointF mStart;
    int64_t mPage;
    QRectF mLimit;
    QRectF mVisible;
    // The part that stays selected while the other end follows the pointer; not used when mBoxKind
    // is set.
    ZRange mAnchor = ZRange::notFound();
    // The range last handed to the view, or notFound when the drag has selected nothing.
    ZRange mCurrent = ZRange::notFound();
    bool mBoxKind = false;
    bool mExtends = false;
    QPointF mLast;
    QPointer<ZBTextSelectionDrawer> mDrawer;
};

// Dragging a graphics frame, new or by the edges or corner of the selection.
class GraphicsTracker : public ZBMouseTracker {
public:
    GraphicsTracker(ZBDrawView* view, const QPointF& p, int64_t page, bool extends, const QRectF& limit)
        : mView(view), mPage(page), mTracking(start(view, p, extends, limit))
    {
        mDrawer = new ZBSelectionDrawer(view);
        // The frame starts empty at the press and takes its size from the tracking in dragTo.
        mDrawer->setHiliteBox(QRectF(p, QSizeF(0, 0)));
    }
    ~GraphicsTracker() override { close(); }

    void dragTo(const QMouseEvent& event) override
    {
        QPointF at = event.position();
        if (mDrawer)
            mDrawer->trackMouse(event, &at);
        mTracking.moveTo(mView->imagePointAtViewportPos(at));
        if (mDrawer) {
            mDrawer->setHiliteBox(mTracking.box());
            mDrawer->setHilited(mTracking.isHilited());
        }
    }

    void releaseAt(const QMouseEvent& event) override
    {
        // The release point may differ from the last move, so it is taken in before the result is
        // read. The old selection goes in either case; without a result nothing replaces it.
        dragTo(event);
        const std::optional<QRectF> rect = mTracking.result();
        close();
        mView->release_selection();
        if (rect)
            mView->selectGraphicsInPage_rect(
                mPage, mView->drawManager()->pager()->imageRectToContentRect(uint64_t(mPage), *rect));
    }

    int edges() const { return mEdges; }

private:
    ZBGraphicsSelectionTracking start(ZBDrawView* view, const QPointF& p, bool extends, const QRectF& limit)
    {
        // Read before release_selection below, since the box of the old selection is what the
        // edges are found on and what the tracking starts from.
        const QRectF r = view->calc_SelectionBox();
        // Without Shift, or with an empty box, mEdges stays 0 and the drag draws a new frame.
        if (extends && r.width() != 0 && r.height() != 0)
            mEdges = graphicsHandleForPoint(p, r);
        // One edge shows the resize cursor of its direction; a corner sets both flags and gets the
        // cross, as does a new frame.
        const bool horizontal = mEdges & (kEdgeLeft | kEdgeRight);
        const bool vertical = mEdges & (kEdgeTop | kEdgeBottom);
        view->viewport()->setCursor(vertical && !horizontal   ? Qt::SizeVerCursor
                                    : horizontal && !vertical ? Qt::SizeHorCursor
                                                              : Qt::CrossCursor);
        view->release_selection();
        const QRectF area = view->visibleImageRect().adjusted(-20, -20, 20, 20);
        return ZBGraphicsSelectionTracking(mEdges, r, limit, p, area, view->backingScale());
    }

    void close()
    {
        if (mDrawer)
            mDrawer->closeWindow();
        mDrawer = nullptr;
        mView->viewport()->unsetCursor();
    }

    ZBDrawView* mView;
    int64_t mPage;
    // Must stay declared before mTracking: members are initialized in this order, and start(),
    // which initializes mTracking, writes the edges here.
    int mEdges = 0;
    ZBGraphicsSelectionTracking mTracking;
    QPointer<ZBSelectionDrawer> mDrawer;
};

// The glass: the view magnified round the pointer for as long as the button is down.
class GlassTracker : public ZBMouseTracker {
public:
    GlassTracker(ZBDrawView* view, const QPointF& p, const QPointF& viewportPos) : mView(view), mW0(viewportPos)
    {
        view->viewport()->setCursor(Qt::CrossCursor);
        // The scroll position is saved before the glass changes it, so that end() can put it back.
        mS0 = view->imageScroll_ForView();
        const double k = 1.0 / magnification();
        view->set_GlassMag(true);
        // The point under the pointer stays where it is.
        view->setImageScroll_forView(QPointF(p.x() - (p.x() - mS0.x()) * k, p.y() - (p.y() - mS0.y()) * k));
        view->setNeedsDisplay();
    }
    ~GlassTracker() override { end(); }

    void dragTo(const QMouseEvent& event) override
    {
        const QPointF w = event.position();
        if (w == mW0)
            return;
        // The magnified page follows the pointer: under it is what would be there unmagnified.
        const QPointF d = (w - mW0) / mView->pixelsPerUnit();
        mView->setImageScroll_forView(mView->imageScroll_ForView() + d * (magnification() - 1));
        mW0 = w;
    }

    void releaseAt(const QMouseEvent&) override { end(); }

private:
    // Falls back to 1 for a zero or negative preference, which keeps the division in the
    // constructor valid.
    static double magnification()
    {
        const double m = previewPrefs().prefGlassMag;
        return m > 0 ? m : 1.0;
    }
    // Reached from both the release and the destructor; the flag keeps the second call from
    // scrolling the view back again.
    void end()
    {
        if (mEnded)
            return;
        mEnded = true;
        mView->set_GlassMag(false);
        mView->setImageScroll_forView(mS0);
        mView->setNeedsDisplay();
        mView->viewport()->unsetCursor();
    }

    ZBDrawView* mView;
    QPointF mW0;
    QPointF mS0;
    bool mEnded = false;
};

// Moving the page by hand.
class HandScrollTracker : public ZBMouseTracker {
public:
    HandScrollTracker(ZBDrawView* view, const QPointF& viewportPos) : mView(view), mW0(viewportPos), mW(viewportPos)
    {
        view->viewport()->setCursor(Qt::ClosedHandCursor);
        mOrigin = view->visibleRect().topLeft();
    }
    ~HandScrollTracker() override { mView->viewport()->unsetCursor(); }

    void dragTo(const QMouseEvent& event) override
    {
        const QPointF w = event.position();
        if (w == mW)
            return;
        mW = w;
        // The target is counted from the press and not from the last move, so rounding does not
        // add up. Moving 50 pixels right at 2 pixels per unit puts the origin 25 units further
        // left, and the page follows the hand.
        mView->scrollPoint(mOrigin - (w - mW0) / mView->pixelsPerUnit());
    }

    void releaseAt(const QMouseEvent& event) override
    {
        dragTo(event);
        mView->setNeedsDisplay();
    }

private:
    ZBDrawView* mView;
    QPointF mW0;
    QPointF mW;
    QPointF mOrigin;
};

}  // namespace

// ---- dispatch

void ZBDrawView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    event->accept();
    // A press during a running gesture is swallowed, so that the tracker is not replaced halfway.
    if (!mManager || mManager->numberOfPages() == 0 || mTracker)
        return;
    // Other flags, such as the keypad's, are masked out, or they would keep a plain press from
    // being recognized below.
    const Qt::KeyboardModifiers keys =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int clicks = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    // With Ctrl or Alt the second press of a double click has acted already.
    if (clicks == 2 && (keys & (Qt::ControlModifier | Qt::AltModifier)))
        return;
    if (keys == Qt::NoModifier) {
        // Held still, the press opens the contextual menu; a move or the release before that
        // makes it an ordinary press.
        mPendingPress = PendingPress{event->position(), event->globalPosition(), event->modifiers(), clicks};
        // The preference is in seconds: 0.5 gives 500 ms. A negative value becomes 0, which fires
        // as soon as the event loop runs.
        mHoldTimer->start(std::max(0, int(std::lround(previewPrefs().prefContextualMenuTiming * 1000))));
        return;
    }
    dispatchPress(event->position(), event->modifiers(), clicks);
}

// Qt sends this event in place of the second press; the event type lets mousePressEvent count two
// clicks.
void ZBDrawView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

// Turns the waiting press into an ordinary one. It is copied and cleared before dispatch, so that
// events arriving during the dispatch cannot start it twice.
void ZBDrawView::startPendingPress()
{
    if (!mPendingPress)
        return;
    mHoldTimer->stop();
    const PendingPress press = *mPendingPress;
    mPendingPress.reset();
    dispatchPress(press.pos, press.modifiers, press.clickCount);
}

// Once the press is cleared, the moves and the release that follow find neither a waiting press
// nor a tracker, and start no gesture.
void ZBDrawView::holdTimerFired()
{
    if (!mPendingPress)
        return;
    const PendingPress press = *mPendingPress;
    mPendingPress.reset();
    popUpContextMenu(press.pos, press.global.toPoint());
}

void ZBDrawView::mouseMoveEvent(QMouseEvent* event)
{
    // Dispatching first lets a tracker made here receive this same move as its first drag.
    if (mPendingPress)
        startPendingPress();
    if (mTracker && (event->buttons() & Qt::LeftButton)) {
        mLastTrackedPos = event->position();
        mTracker->dragTo(*event);
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ZBDrawView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    // A quick click gets here with its press still waiting: the press is dispatched now and the
    // release follows at once.
    if (mPendingPress)
        startPendingPress();
    if (mTracker) {
        mLastTrackedPos = event->position();
        // Moved out of the member first, so that endTracking, if reached while releaseAt runs,
        // finds no tracker and does not release a second time. The tracker is destroyed before
        // flagsChanged, so its cursor reset comes first.
        std::unique_ptr<ZBMouseTracker> tracker = std::move(mTracker);
        tracker->releaseAt(*event);
        tracker.reset();
        flagsChanged(event->modifiers());
    }
    event->accept();
}

// Ends a gesture that will get no release of its own. A waiting press is dropped without acting,
// while a running tracker gets a made-up release at the last known position and so finishes as
// usual.
void ZBDrawView::endTracking()
{
    mPendingPress.reset();
    if (mHoldTimer)
        mHoldTimer->stop();
    if (!mTracker)
        return;
    const QPointF at = mLastTrackedPos;
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        QGuiApplication::queryKeyboardModifiers());
    std::unique_ptr<ZBMouseTracker> tracker = std::move(mTracker);
    tracker->releaseAt(release);
}

bool ZBDrawView::eventFilter(QObject* watched, QEvent* event)
{
    // A lost grab (the focus taken, a popup, the window going) ends the gesture where it was.
    switch (event->type()) {
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        if (mTracker || mPendingPress)
            endTracking();
        break;
    default: break;
    }
    // The event is observed and passed on, not consumed.
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ZBDrawView::dispatchPress(const QPointF& viewportPos, Qt::KeyboardModifiers modifiers, int clickCount)
{
    // Tested again because a held press arrives here later than the event, when the book or the
    // tracker may have changed.
    if (!mManager || mManager->numberOfPages() == 0 || mTracker)
        return;
    // Gives endTracking a position even if no move follows the press.
    mLastTrackedPos = viewportPos;
    const QPointF p = imagePointAtViewportPos(viewportPos);
    const bool command = modifiers & Qt::ControlModifier;
    const bool option = modifiers & Qt::AltModifier;
    // The combination comes first, since either key alone would match one of the branches below.
    if (command && option) {
        click_OffsetAtWindowPoint(viewportPos);
    } else if (command) {
        // With the selected text, a jump with it; on a link a press of the link; else a jump to
        // the source of the place.
        if (!imagePt_IsInSelRgn(p) && imagePt_IsInLink(p))
            click_HyperAtPoint_canbeButton(p, true);
        else
            click_TextAtPoint(p);
    } else if (option) {
        click_GlassAtPoint(p);
    } else if (clickCount == 2) {
        if (imagePt_IsInLink(p))
            click_HyperAtPoint_canbeButton(p, true);
        else
            click_TextAtPoint(p);
    } else if (!(modifiers & Qt::ShiftModifier) && imagePt_IsInSelRgn(p)) {
        // A press inside the selection drags it out of the program once it moves.
        beginSelectionDrag(viewportPos);
    } else {
        click_TrackAtPoint_withShiftKey(p, modifiers & Qt::ShiftModifier);
    }
}

// ---- selection tracking

void ZBDrawView::click_TrackAtPoint_withShiftKey(const QPointF& p, bool shift)
{
    if (!mManager)
        return;
    // The whole part of the page value is the index: 3.7 is page 3. A negative index becomes huge
    // as unsigned and fails the count test below.
    const int64_t page = int64_t(std::floor(mManager->pager()->pageValueForImageY(p.y())));
    if (!mManager->bookPageAtPage(page) || uint64_t(page) >= mManager->numberOfPages())
        return;
    QRectF paper;
    mManager->pager()->getPageRects(uint64_t(page), &paper, nullptr, nullptr);
    // A drag is limited to the part of the paper that could be seen at the press.
    const QRectF limit = paper & visibleImageRect();
    const ZSelection& selection = *mManager->selection();
    // Only a selection on the pressed page can be extended; elsewhere Shift starts a new one.
    const bool extends = shift && selection.page() == page;
    if (selection.mode() == ZSelection::kTextMode)
        clickTrack_TextAtPoint_inPage_extends_limitRect(p, page, extends, limit);
    else if (selection.mode() == ZSelection::kGraphicsMode)
        clickTrack_GraphicsAtPoint_inPage_extends_limitRect(p, page, extends, limit);
}

void ZBDrawView::clickTrack_TextAtPoint_inPage_extends_limitRect(const QPointF& p, int64_t page, bool extends,
                                                                 const QRectF& limit)
{
    ZBBookPage* bp = mManager ? mManager->bookPageAtPage(page) : nullptr;
    // Text can be tracked on DVI pages only; for another kind no tracker is made and the drag does
    // nothing.
    if (!bp || !dynamic_cast<ZBDVIPage*>(bp->asDVI()))
        return;
    mTracker = std::make_unique<TextTracker>(this, p, page, extends, limit);
}

void ZBDrawView::clickTrack_GraphicsAtPoint_inPage_extends_limitRect(const QPointF& p, int64_t page, bool extends,
                                                                     const QRectF& limit)
{
    if (!mManager || !mManager->bookPageAtPage(page))
        return;
    mTracker = std::make_unique<GraphicsTracker>(this, p, page, extends, limit);
}

// The early return avoids a needless refresh and makes repeated calls from a tracker's close
// harmless.
void ZBDrawView::setSelectionInOverlay(bool flag)
{
    if (flag == mSelectionInOverlay)
        return;
    mSelectionInOverlay = flag;
    refreshSelectedRect();
}

// Device pixels per image unit: 1.5 pixels per unit on a display with ratio 2 gives 3.
double ZBDrawView::backingScale() const
{
    return pixelsPerUnit() * viewport()->devicePixelRatioF();
}

// ---- the glass and the hand

void ZBDrawView::click_GlassAtPoint(const QPointF& p)
{
    mTracker =
        std::make_unique<GlassTracker>(this, p,
                                       viewPointFromImagePoint(p) * pixelsPerUnit() -
                                           QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

// Works from the normal scale and not the current one, so repeated calls do not multiply and
// switching off restores it exactly. The book gets the unmagnified scale together with the flag.
void ZBDrawView::set_GlassMag(bool on)
{
    if (!mManager)
        return;
    const double factor = on ? std::max(previewPrefs().prefGlassMag, 0.01) : 1.0;
    const double s = mManager->normalSizingScale();
    mInGlassMagMode = on;
    setupForSizingScale(s * factor);
    if (ZBook* book = mManager->book())
        book->setSizingScale(s, on);
}

void ZBDrawView::click_OffsetAtWindowPoint(const QPointF& viewportPos)
{
    mTracker = std::make_unique<HandScrollTracker>(this, viewportPos);
}
