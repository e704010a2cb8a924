/*
 * Paints tracking feedback on transparent widgets above the page view and works out the rectangle
 * of a dragged graphics frame. A repaint runs through the base's paintEvent, which clears the
 * widget, sets the image-to-viewport transform and calls the subclass's drawOverlay; nothing but
 * the clearing happens until setHilited(true). The tracking class touches no widget: it is built
 * at the press, fed through moveTo and asked for its result at the end, so the release point must
 * go through moveTo first.
 */
#include "ZBViewPaneOverlay.h"

#include "GraphicsContext.h"
#include "ZBDrawView.h"
#include "ZBoxRegion.h"
#include "ZPager.h"
#include "ZPreviewPrefValues.h"
#include "ZSelection.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

QPointF clampOverlayInto(const QPointF& point, const QRectF& limit)
{
    // A null rectangle, with width and height both zero, means no limit.
    if (limit.isNull())
        return point;
    // std::clamp needs its upper bound at or above the lower one, so a limit of negative width
    // pins x to its left edge, and negative height pins y to its top.
    return QPointF(std::clamp(point.x(), limit.left(), std::max(limit.left(), limit.right())),
                   std::clamp(point.y(), limit.top(), std::max(limit.top(), limit.bottom())));
}

QRectF rectFromPoints(const QPointF& a, const QPointF& b)
{
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

}  // namespace

// ---- the overlay base

ZBViewPaneOverlay::ZBViewPaneOverlay(ZBDrawView* view) : mOwnerView(view)
{
    // Mouse events pass through to the view below, so the overlay can appear during a drag without
    // taking it over.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void ZBViewPaneOverlay::setHilited(bool flag)
{
    if (flag == mIsHilited)
        return;
    mIsHilited = flag;
    update();
}

void ZBViewPaneOverlay::showInOverlay()
{
    ZBOverlayWindow* window = ZBOverlayWindow::initForView_syncToVisibleRect(mOwnerView, true);
    window->setOverlayView(this);
}

void ZBViewPaneOverlay::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Source mode overwrites the old pixels with transparency; painting transparent in SourceOver
    // mode would leave the last frame standing. This comes before the hilite test so that
    // switching the hilite off also erases.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!mIsHilited || !mOwnerView)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The overlay covers the viewport: image coordinates map as they do onto the pages.
    painter.setTransform(mOwnerView->imageToViewportTransform());
    drawOverlay(painter);
    painter.restore();
}

void ZBViewPaneOverlay::drawOverlay(QPainter&) {}

// ---- the graphics frame

ZBSelectionDrawer::ZBSelectionDrawer(ZBDrawView* view)
    : ZBViewPaneOverlay(view), mHiliteColor(graphicsFrameColor(systemSelectionColor(true)))
{
    showInOverlay();
}

void ZBSelectionDrawer::setHiliteBox(const QRectF& box)
{
    mHiliteBox = box;
    update();
}

void ZBSelectionDrawer::drawOverlay(QPainter& painter)
{
    strokeGraphicsFrame(&painter, mHiliteColor, mHiliteBox);
}

// ---- a pressed link

ZBButtonDrawer::ZBButtonDrawer(ZBDrawView* view, const QPainterPath& path)
    : ZBViewPaneOverlay(view), mViewHilite(path), mHiliteColor(systemSelectionColor(true))
{
    // With winding fill, overlapping parts of the path that run the same way stay filled; the
    // default odd-even rule would punch holes there.
    mViewHilite.setFillRule(Qt::WindingFill);
}

void ZBButtonDrawer::drawOverlay(QPainter& painter)
{
    fillHighlightPath(&painter, mHiliteColor, &mViewHilite, std::nullopt, true);
}

// ---- a dragged text selection

ZBTextSelectionDrawer::ZBTextSelectionDrawer(ZBDrawView* view, ZPager* pager, ZSelection* selection, int64_t page,
                                             const QPointF& pageLoc)
    : ZBViewPaneOverlay(view),
      mHiliteColor(systemSelectionColor(true)),
      mPager(pager),
      mSelection(selection),
      mPage(page),
      mPageLoc(pageLoc)
{
}

// The pager and the selection are kept as plain pointers and read at each repaint, so both must
// outlive the drawer.
ZBTextSelectionDrawer* ZBTextSelectionDrawer::drawerForDrawView_pager_selection_page_pageLoc(
    ZBDrawView* view, ZPager* pager, ZSelection* selection, int64_t page, const QPointF& pageLoc)
{
    auto* drawer = new ZBTextSelectionDrawer(view, pager, selection, page, pageLoc);
    drawer->showInOverlay();
    return drawer;
}

void ZBTextSelectionDrawer::drawOverlay(QPainter& painter)
{
    // A negative page would turn into a huge page number in the unsigned cast below.
    if (!mPager || !mSelection || mPage < 0)
        return;
    // This adds to the view transform already set by paintEvent, and the shift by mPageLoc then
    // applies in the page's own coordinates.
    mPager->applyPageTransform(&painter, uint64_t(mPage));
    painter.translate(mPageLoc);
    PainterGraphicsContext context(&painter);
    mSelection->draw(context, mHiliteColor, true);
}

// ---- graphics tracking

int graphicsHandleForPoint(const QPointF& p, const QRectF& r)
{
    // An empty side would divide by zero below; 0 stands for no edge.
    if (r.width() == 0 || r.height() == 0)
        return 0;
    // Both offsets run from -1 to 1 across the rectangle, with 0 at its centre. In a rectangle of
    // 100 by 50 at the origin, the point (90, 25) gives 0.8 and 0, so the right edge alone; (90,
    // 45) gives 0.8 and 0.8, so the bottom right corner.
    const double u = 2 * (p.x() - (r.x() + r.width() / 2)) / r.width();
    const double w = 2 * (p.y() - (r.y() + r.height() / 2)) / r.height();
    const int horizontal = u < 0 ? kEdgeLeft : kEdgeRight;
    const int vertical = w >= 0 ? kEdgeBottom : kEdgeTop;
    if (std::fabs(u) > 2 * std::fabs(w))
        return horizontal;
    if (std::fabs(w) > 2 * std::fabs(u))
        return vertical;
    return horizontal | vertical;
}

ZBGraphicsSelectionTracking::ZBGraphicsSelectionTracking(int edges, const QRectF& rect, const QRectF& limit,
                                                         const QPointF& start, const QRectF& area, double backingScale)
    : mEdges(edges),
      mRect(rect),
      mLimit(limit),
      mStart(start),
      mArea(area),
      mBackingScale(backingScale > 0 ? backingScale : 1.0),
      mAnchor(start),
      mPrevious(start.x() + 1, start.y()),
      mLast(start),
      mBox(start, QSizeF(0, 0))
{
    // The anchor is the corner or edge that stays.
    if (edges & kEdgeRight)
        mAnchor.setX(rect.x());
    if (edges & kEdgeLeft)
        mAnchor.setX(rect.x() + rect.width());
    if (edges & kEdgeBottom)
        mAnchor.setY(rect.y());
    if (edges & kEdgeTop)
        mAnchor.setY(rect.y() + rect.height());
    // With edges 0 the anchor is still the start point. Clamping it like the moving point keeps a
    // frame spanned by the two inside the limit.
    mAnchor = clampOverlayInto(mAnchor, mLimit);
}

void ZBGraphicsSelectionTracking::moveTo(const QPointF& point)
{
    mLast = point;
    // The area is tested with the raw point and the limit applied afterwards, so a pointer beyond
    // the limit but within the area still drags the frame, which stops at the limit.
    if (!mArea.contains(point)) {
        mHilited = false;  // far away, the frame goes
        return;
    }
    const QPointF q = clampOverlayInto(point, mLimit);
    if (q == mPrevious)
        return;
    // A single edge changes one axis and takes the other from the old rectangle: dragging the
    // right edge of (10, 10, 40, 20) to (70, 99) gives (10, 10, 60, 20). A corner or a new
    // rectangle follows both axes.
    const bool horizontal = mEdges & (kEdgeRight | kEdgeLeft);
    const bool vertical = mEdges & (kEdgeBottom | kEdgeTop);
    QRectF r;
    if (horizontal && !vertical)
        r = QRectF(std::min(q.x(), mAnchor.x()), mRect.y(), std::fabs(q.x() - mAnchor.x()), mRect.height());
    else if (vertical && !horizontal)
        r = QRectF(mRect.x(), std::min(q.y(), mAnchor.y()), mRect.width(), std::fabs(q.y() - mAnchor.y()));
    else
        r = rectFromPoints(q, mAnchor);
    mHilited = r.width() > 0 && r.height() > 0;
    mBox = r;
    mPrevious = q;
}

std::optional<QRectF> ZBGraphicsSelectionTracking::result() const
{
    if (!mHilited)
        return std::nullopt;
    // Only a new rectangle has to pass this test; a dragged handle counts however short the way.
    // At a backing scale of 2, a move of 0.6 units is 1.2 pixels and selects nothing, while 0.8
    // units is 1.6 pixels and goes through.
    if (mEdges == 0) {
        // A drag of less than a pixel and a half on the screen is a click.
        const double dx = std::fabs(mLast.x() - mStart.x()) * mBackingScale;
        const double dy = std::fabs(mLast.y() - mStart.y()) * mBackingScale;
        if (dx < 1.5 && dy < 1.5)
            return std::nullopt;
    }
    return mBox;
}
