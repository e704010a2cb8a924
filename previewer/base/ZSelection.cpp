/*
 * Keeps one selection, either a text range or a rectangle, and draws it. A page index of -1 means
 * that nothing is selected, whatever the other members still hold, and the mode decides which of
 * them count. A text selection passes through its region to an outline, whose bounds become the
 * selection rectangle; a graphics selection sets the rectangle directly. Drawing adapts colour and
 * stroke to the system UI mode, and the full-screen selection mode is cached from the preference
 * store.
 */
#include "ZSelection.h"

#include "ZBookInterfaces.h"
#include "GraphicsContext.h"
#include "ZPlistHelpers.h"
#include "ZPreviewPrefValues.h"
#include "ZPreviewerEachPrefs.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kFullScreenSelModeKey = QStringLiteral("FullScreenSelModeIsGraphics");

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Moves every component towards white so that the mean darkness becomes the target.
ZColor withDarkness(const ZColor& c, double darkness, double target, double alpha)
{
    // The darkness must not be zero; both callers test it against a threshold first.
    const double k = target / darkness;
    return ZColor(clamp01(1 - k * (1 - c.red)), clamp01(1 - k * (1 - c.green)), clamp01(1 - k * (1 - c.blue)), alpha);
}

// Ranges from 0 for white to 1 for black.
double darknessOf(const ZColor& c)
{
    return (3 - (c.red + c.green + c.blue)) / 3;
}

// Uses just the linear part of the transform, since lengths must not pick up its translation.
QPointF absVector(const QTransform& t, double x, double y)
{
    return QPointF(std::fabs(t.m11() * x + t.m21() * y), std::fabs(t.m12() * x + t.m22() * y));
}

QRectF pixelAlignedRect(const QRectF& r)
{
    const QRectF n = r.normalized();
    const double x0 = std::floor(n.left()), y0 = std::floor(n.top());
    return QRectF(x0, y0, std::ceil(n.right()) - x0, std::ceil(n.bottom()) - y0);
}

void strokeRect(QPainter* p, const QRectF& rect, const QColor& color, double width)
{
    QPen pen(color);
    pen.setWidthF(width);
    pen.setJoinStyle(Qt::MiterJoin);
    // The width is in user units and scales with the painter, so callers convert pixel widths
    // beforehand.
    pen.setCosmetic(false);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawRect(rect);
}

struct FullScreenSelMode {
    bool known = false;
    bool graphics = true;
};

FullScreenSelMode& fullScreenSelMode()
{
    static FullScreenSelMode mode;
    return mode;
}

}  // namespace

ZSelection::ZSelection() : mRange{0, std::numeric_limits<uint64_t>::max()} {}

ZSelection::~ZSelection() = default;

void ZSelection::setMode(int32_t mode)
{
    mMode = mode;
    mPage = -1;
}

void ZSelection::selectText(int64_t pageIndex, ZBDVIPageBase* page, ZRange range)
{
    mMode = kTextMode;
    mPage = pageIndex;
    mRange = range;
    // Marks the region for rebuilding; without this updateTextRegion would return early and keep
    // the previous outline.
    mRegionIsStale = true;
    updateTextRegion(page);
}

void ZSelection::updateTextRegion(ZBDVIPageBase* page)
{
    if (mMode != kTextMode || !mRegionIsStale)
        return;
    mRegionIsStale = false;
    mRegion.clear();
    mOutline.reset();
    if (page)
        page->getRegion_withRange(mRegion, mRange);
    mOutline = mRegion.outlinePathObject(1.0);
    // A range that yields no outline, as may happen without a page, cancels the selection.
    if (!mOutline)
        mPage = -1;
    else
        mRect = mOutline->bounds();
}

// The text region and outline are left in place; the mode tests elsewhere keep them from being
// used.
void ZSelection::selectGraphics(int64_t pageIndex, const QRectF& rect)
{
    mMode = kGraphicsMode;
    mPage = pageIndex;
    mRect = rect;
}

// In text mode both outputs are written even when no page is selected and the result is false.
bool ZSelection::getTextSelection(int64_t* pageIndex, ZRange* range) const
{
    if (mMode != kTextMode)
        return false;
    if (pageIndex)
        *pageIndex = mPage;
    if (range)
        *range = mRange;
    return mPage >= 0;
}

bool ZSelection::scaledRect(QRectF* rect, double scale) const
{
    if (mPage < 0) {
        if (rect)
            *rect = QRectF();
        return false;
    }
    if (rect)
        *rect = QRectF(mRect.x() * scale, mRect.y() * scale, mRect.width() * scale, mRect.height() * scale);
    return true;
}

bool ZSelection::containsImagePoint(const QPointF& point) const
{
    if (mPage < 0)
        return false;
    const QRectF r = mRect.normalized();
    // The right and bottom edges are exclusive. For text this is a quick rejection before the
    // exact region test.
    if (!(point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom()))
        return false;
    switch (mMode) {
    case kTextMode: return mRegion.containsPoint(point);
    case kGraphicsMode: return true;
    default: return false;
    }
}

bool ZSelection::getRectList(ZRectsRgn& list) const
{
    if (mPage < 0 || (mMode != kTextMode && mMode != kGraphicsMode))
        return false;
    if (mMode == kGraphicsMode)
        list.setSingleRect(mRect);
    else
        mRegion.collectBoundingRects(std::nullopt, list, 1.0);
    return true;
}

QRectF ZSelection::refreshRect(const QRectF& rect) const
{
    // Leaves room for strokes outside the rectangle. At one pixel per unit the normal frame
    // reaches 3 pixels out and the full-screen one 5, and pixel alignment can add almost one more.
    double outset = 2.0;
    if (mMode & kGraphicsMode)
        outset = systemUIModeIsChanged() ? 6.0 : 4.0;
    return rect.adjusted(-outset, -outset, outset, outset);
}

void ZSelection::draw(GraphicsContext& context, const ZColor& color, bool overContents) const
{
    if (mMode == kTextMode && mPage >= 0 && mOutline)
        drawTextOutline(context, color, overContents);
    else if (mMode == kGraphicsMode && mPage >= 0)
        drawGraphicsFrame(context, color);
}

void ZSelection::drawTextOutline(GraphicsContext& context, const ZColor& color, bool overContents) const
{
    if (mMode != kTextMode || mPage < 0 || !mOutline)
        return;
    const ZColor fill = systemUIModeIsChanged() ? fullScreenTextColor(color) : color;
    fillHighlightPath(context.painter(), fill, &mOutline->cgpath(), mOutline->transform(), overContents);
}

void ZSelection::drawGraphicsFrame(GraphicsContext& context, const ZColor& color) const
{
    if (mMode != kGraphicsMode || mPage < 0)
        return;
    strokeGraphicsFrame(context.painter(), graphicsFrameColor(color), mRect);
}

// Makes pale colours dark enough for a frame, and near-white ones plain white, which also avoids
// dividing by almost zero. For (0.70, 0.84, 1.0) the darkness is 0.153, so the factor is 1.96 and
// the result about (0.41, 0.69, 1.0).
ZColor graphicsFrameColor(const ZColor& color)
{
    const double t = darknessOf(color);
    if (t < 0.01)
        return ZColor(1, 1, 1, 1);
    if (t < 0.3)
        return withDarkness(color, t, 0.3, 1.0);
    return ZColor(color.red, color.green, color.blue, 1.0);
}

// Lightens strong colours and keeps their alpha. Pure blue has darkness 0.667, so the factor is
// 0.225 and the result (0.775, 0.775, 1).
ZColor fullScreenTextColor(const ZColor& color)
{
    const double t = darknessOf(color);
    if (t > 0.15)
        return withDarkness(color, t, 0.15, color.alpha);
    return color;
}

void strokeGraphicsFrame(QPainter* context, const ZColor& color, const QRectF& rect)
{
    if (!context)
        return;
    context->save();
    const QTransform toDevice = context->transform();
    bool invertible = false;
    const QTransform toUser = toDevice.inverted(&invertible);
    // Without an inverse the pixel-aligned rectangle cannot be brought back to user units, so
    // nothing is drawn; restore still has to balance the save.
    if (!invertible) {
        context->restore();
        return;
    }
    const QRectF device = pixelAlignedRect(toDevice.mapRect(rect));
    if (systemUIModeIsChanged()) {
        // Five user units are rounded up to whole pixels and converted back: at scale 1.5, 7.5
        // becomes 8 pixels or 5.33 units. Moving the frame out by half of that puts the stroke's
        // inner edge on the selection.
        const QPointF d = absVector(toDevice, 5, 5);
        const QPointF f = absVector(toUser, std::ceil(d.x()), std::ceil(d.y()));
        const QRectF frame = toUser.mapRect(device).adjusted(-f.x() / 2, -f.y() / 2, f.x() / 2, f.y() / 2);
        strokeRect(context, frame, QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), 0.5f),
                   (f.x() + f.y()) / 2);
    } else {
        // The coloured stroke is 2 pixels wide and centred 1 pixel out, the white one 1 pixel wide
        // and centred 2.5 out, so they meet at 2 pixels without overlapping.
        const QPointF px = absVector(toUser, 1, 1);
        const QRectF inner = toUser.mapRect(device.adjusted(-1, -1, 1, 1));
        const QRectF outer = toUser.mapRect(device.adjusted(-2.5, -2.5, 2.5, 2.5));
        strokeRect(context, inner,
                   QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha)),
                   px.x() + px.y());
        strokeRect(context, outer, QColor::fromRgbF(1, 1, 1, 1), (px.x() + px.y()) / 2);
    }
    context->restore();
}

bool fullScreenSelModeIsGraphics()
{
    FullScreenSelMode& m = fullScreenSelMode();
    // The store is consulted once; a missing or non-numeric value means graphics, and later edits
    // to the store are not noticed here.
    if (!m.known) {
        m.known = true;
        m.graphics = true;
        const PlistValue v = previewerEachPrefObject(kFullScreenSelModeKey);
        bool flag = true;
        if (v.isNumber() && getBoolValue(v, &flag))
            m.graphics = flag;
    }
    return m.graphics;
}

void setFullScreenSelModeIsGraphics(bool flag)
{
    // This call also loads the cached value, so the assignment below cannot be overwritten by a
    // later first read.
    if (flag == fullScreenSelModeIsGraphics())
        return;
    fullScreenSelMode().graphics = flag;
    setPreviewerEachPrefObject(boxBool(flag), kFullScreenSelModeKey);
}
