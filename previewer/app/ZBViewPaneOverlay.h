// Feedback drawn over the page view while the mouse is tracked, never into the pages: the
// frame of a graphics selection being dragged, a pressed link, a text selection being dragged.
// Each drawer lies in a transparent child overlay of the view's viewport and draws in image
// coordinates. The rules of a dragged graphics frame are kept apart from any widget so that
// point sequences can be run through them.
#pragma once

#include "ZBOverlayWindow.h"
#include "ZAttrString.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>

class QPainter;
class ZBDrawView;
class ZPager;
class ZSelection;

class ZBViewPaneOverlay : public ZBOverlayView {
public:
    explicit ZBViewPaneOverlay(ZBDrawView* view);
    ZBDrawView* ownerView() const { return mOwnerView; }
    bool isHilited() const { return mIsHilited; }
    void setHilited(bool flag);
    // Shows the drawer in an overlay of its own over the view's visible rect; the overlay
    // holds it, and closing the overlay ends it.
    void showInOverlay();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws in image coordinates.
    virtual void drawOverlay(QPainter& painter);

    ZBDrawView* mOwnerView;
    bool mIsHilited = false;
};

class ZBSelectionDrawer : public ZBViewPaneOverlay {
public:
    // Shows itself at once.
    explicit ZBSelectionDrawer(ZBDrawView* view);
    void setHiliteBox(const QRectF& box);
    const QRectF& hiliteBox() const { return mHiliteBox; }

protected:
    void drawOverlay(QPainter& painter) override;

private:
    ZColor mHiliteColor;
    QRectF mHiliteBox;
};

class ZBButtonDrawer : public ZBViewPaneOverlay {
public:
    ZBButtonDrawer(ZBDrawView* view, const QPainterPath& path);

protected:
    void drawOverlay(QPainter& painter) override;

private:
    QPainterPath mViewHilite;
    ZColor mHiliteColor;
};

class ZBTextSelectionDrawer : public ZBViewPaneOverlay {
public:
    // Made, shown in its overlay and handed back; held by the overlay only.
    static ZBTextSelectionDrawer* drawerForDrawView_pager_selection_page_pageLoc(ZBDrawView* view, ZPager* pager,
                                                                                 ZSelection* selection, int64_t page,
                                                                                 const QPointF& pageLoc);

protected:
    void drawOverlay(QPainter& painter) override;

private:
    ZBTextSelectionDrawer(ZBDrawView* view, ZPager* pager, ZSelection* selection, int64_t page, const QPointF& pageLoc);
    ZColor mHiliteColor;
    ZPager* mPager;
    ZSelection* mSelection;
    int64_t mPage;
    QPointF mPageLoc;
};

// Edge bits of a graphics selection's handles: which edges the drag moves.
enum : int { kEdgeRight = 1, kEdgeLeft = 2, kEdgeBottom = 4, kEdgeTop = 8 };

// The edges of the rectangle (image coordinates) that a press at the point takes: one edge
// near the middle of a side, both edges near a corner.
int graphicsHandleForPoint(const QPointF& point, const QRectF& rect);

// Dragging a graphics selection rectangle, point by point in image coordinates.
class ZBGraphicsSelectionTracking {
public:
    // edges 0: a new rectangle from the start; else the edges of `rect` that move. limit: the
    // rectangle it may not leave; area: where the pointer counts (outside, the frame hides);
    // backingScale: backing pixels of one image unit.
    ZBGraphicsSelectionTracking(int edges, const QRectF& rect, const QRectF& limit, const QPointF& start,
                                const QRectF& area, double backingScale);
    // A drag to the point; at the release the release point goes through here too.
    void moveTo(const QPointF& point);
    // The new rectangle, or none when the gesture selects nothing (a click, a frame hidden
    // or empty at the release).
    std::optional<QRectF> result() const;
    bool isHilited() const { return mHilited; }
    const QRectF& box() const { return mBox; }
    const QPointF& anchor() const { return mAnchor; }

private:
    int mEdges;
    QRectF mRect;
    QRectF mLimit;
    QPointF mStart;
    QRectF mArea;
    double mBackingScale;
    QPointF mAnchor;
    QPointF mPrevious;
    QPointF mLast;
    QRectF mBox;
    bool mHilited = false;
};
