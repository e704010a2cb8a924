/*
 * Does the parallelogram arithmetic behind text regions and keeps the results in lists.
 * ZBoxRegionMaker turns incoming rectangles into boxes, growing the last box or appending a new
 * one, and hands the finished ZBoxRegion over. The region answers hit tests, bounds, outlines and
 * underlines by running the free functions over its boxes, placing and outsetting them first where
 * asked. ZRectsRgn takes the axis-aligned bounds, and fillHighlightPath paints an outline.
 */
#include "ZBoxRegion.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

void insetParallelogram(SParallelogram& box, double distance)
{
    if (distance == 0)
        return;
    // An edge without length has no direction to move along, so such a box is left as it is.
    const double lu = std::hypot(box.a, box.b);
    if (lu == 0)
        return;
    const double lv = std::hypot(box.c, box.d);
    if (lv == 0)
        return;
    // Both offsets come from the original edges. Each edge then loses two of them, one per end,
    // while the origin moves by one of each: edges (10, 0) and (0, 4) at (0, 0) with distance 1
    // become (8, 0) and (0, 2) at (1, 1).
    const double dux = distance / lu * box.a, duy = distance / lu * box.b;
    const double dvx = distance / lv * box.c, dvy = distance / lv * box.d;
    box.a -= 2 * dux;
    box.b -= 2 * duy;
    box.c -= 2 * dvx;
    box.d -= 2 * dvy;
    box.tx += dux + dvx;
    box.ty += duy + dvy;
}

bool parallelogramContainsPoint(const SParallelogram& box, const QPointF& point)
{
    // The determinant is the signed area; near 0 the edges are parallel or missing and the
    // division below would be meaningless.
    const double det = box.a * box.d - box.c * box.b;
    if (std::fabs(det) < 1e-10)
        return false;
    const double x = point.x() - box.tx, y = point.y() - box.ty;
    // Solves point = origin + p * u + q * v, so p and q are fractions along the edges. With u =
    // (10, 0), v = (0, 4) and origin (2, 3), the point (7, 5) gives p = 20 / 40 and q = 20 / 40,
    // inside.
    const double p = (box.d * x - box.c * y) / det;
    const double q = (-box.b * x + box.a * y) / det;
    return p >= 0 && p <= 1 && q >= 0 && q <= 1;
}

QRectF parallelogramBounds(const SParallelogram& box)
{
    // Corner offsets from the origin. The extremes of x and y may come from different corners: u =
    // (3, 4) and v = (-4, 3) give x from -4 to 3 and y from 0 to 7.
    const double xs[] = {0, box.a, box.c, box.a + box.c};
    const double ys[] = {0, box.b, box.d, box.b + box.d};
    const auto [minX, maxX] = std::minmax_element(std::begin(xs), std::end(xs));
    const auto [minY, maxY] = std::minmax_element(std::begin(ys), std::end(ys));
    return QRectF(box.tx + *minX, box.ty + *minY, *maxX - *minX, *maxY - *minY);
}

void strokeParallelogramUnderline(const SParallelogram& box, QPainter* context)
{
    const double lv = std::hypot(box.c, box.d);
    if (lv == 0 || !context)
        return;
    // Dividing by the length of v makes the extra 1.5 a true distance whatever the text size: v =
    // (0, 12) from y = 100 puts the line at y = 113.5.
    const QPointF s(box.tx + box.c + 1.5 / lv * box.c, box.ty + box.d + 1.5 / lv * box.d);
    const QPointF e(s.x() + box.a, s.y() + box.b);
    QPainterPath line(s);
    line.lineTo(e);
    context->strokePath(line, context->pen());
}

QRectF ZBCGPath::bounds() const
{
    if (mPath.isEmpty())
        return QRectF();
    // The path is mapped before its box is taken; under a rotation, mapping the finished box could
    // give a larger one.
    return mTransform.map(mPath).boundingRect();
}

// ---- ZBoxRegion

ZBoxRegion::~ZBoxRegion() = default;

void ZBoxRegion::clear()
{
    mBoxes.removeAll(false);
}

void ZBoxRegion::appendRegion(const ZBoxRegion& other)
{
    if (other.count())
        mBoxes.insertElements(count(), other.mBoxes.data(), other.count());
}

QRectF ZBoxRegion::boundsAtIndex(uint64_t index) const
{
    const SParallelogram* box = mBoxes.at(index);
    return box ? parallelogramBounds(*box) : QRectF();
}

void ZBoxRegion::applyTransform(const QTransform& transform)
{
    // QTransform products apply the left factor first: the unit square becomes the box, then the
    // box is transformed. Swapping the factors would give another result.
    for (uint64_t i = 0; i < count(); ++i)
        mBoxes[i] = SParallelogram::fromTransform(mBoxes[i].toTransform() * transform);
}

bool ZBoxRegion::containsPoint(const QPointF& point) const
{
    for (uint64_t i = 0; i < count(); ++i) {
        if (parallelogramContainsPoint(mBoxes[i], point))
            return true;
    }
    return false;
}

namespace {

// The outset is applied after the transform, so it is measured in the target's units and not
// scaled: a box 10 wide under a scale of 2 with outset 3 ends up 26 wide.
SParallelogram placedBox(SParallelogram box, const std::optional<QTransform>& transform, double outset)
{
    if (transform)
        box = SParallelogram::fromTransform(box.toTransform() * *transform);
    insetParallelogram(box, -outset);
    return box;
}

}  // namespace

// Boxes whose bounds have neither width nor height add nothing, so an index into rects need not
// match the box index.
void ZBoxRegion::collectBoundingRects(const std::optional<QTransform>& transform, ZRectsRgn& rects, double outset) const
{
    rects.clear();
    for (uint64_t i = 0; i < count(); ++i)
        rects.addParallelogramBounds(placedBox(mBoxes[i], transform, outset));
}

std::optional<QPainterPath> ZBoxRegion::createOutlinePath(const std::optional<QTransform>& transform,
                                                          double outset) const
{
    if (!count())
        return std::nullopt;
    QPainterPath path;
    // With the odd-even rule, the area shared by two overlapping boxes would become a hole.
    path.setFillRule(Qt::WindingFill);
    for (uint64_t i = 0; i < count(); ++i) {
        const QTransform m = placedBox(mBoxes[i], transform, outset).toTransform();
        QPolygonF polygon;
        // The corners go round the perimeter; any order that jumps across a diagonal would give a
        // crossed shape.
        polygon << m.map(QPointF(0, 0)) << m.map(QPointF(1, 0)) << m.map(QPointF(1, 1)) << m.map(QPointF(0, 1));
        path.addPolygon(polygon);
        path.closeSubpath();
    }
    return path;
}

std::optional<ZBCGPath> ZBoxRegion::outlinePathObject(double outset) const
{
    std::optional<QPainterPath> path = createOutlinePath(std::nullopt, outset);
    if (!path)
        return std::nullopt;
    return ZBCGPath(*path);
}

void ZBoxRegion::strokeUnderlines(QPainter* context) const
{
    for (uint64_t i = 0; i < count(); ++i)
        strokeParallelogramUnderline(mBoxes[i], context);
}

// ---- ZBoxRegionMaker

ZBoxRegionMaker::ZBoxRegionMaker() : mRegion(std::make_unique<ZBoxRegion>()) {}

ZBoxRegionMaker::~ZBoxRegionMaker() = default;

void ZBoxRegionMaker::reset()
{
    mRegion->clear();
    // An empty current box fails the merge test, so the next rectangle starts a new box; the
    // stored transform can therefore stay.
    mCurrentBox = QRectF();
}

namespace {

// The tolerance is absolute and covers the translation too, so a transform that moves on with each
// glyph does not count as the same.
bool nearlySameTransform(const QTransform& x, const QTransform& y)
{
    constexpr double eps = 0.0001;
    return std::fabs(x.m11() - y.m11()) <= eps && std::fabs(x.m12() - y.m12()) <= eps &&
           std::fabs(x.m21() - y.m21()) <= eps && std::fabs(x.m22() - y.m22()) <= eps &&
           std::fabs(x.dx() - y.dx()) <= eps && std::fabs(x.dy() - y.dy()) <= eps;
}

}  // namespace

void ZBoxRegionMaker::addRect(const QTransform& transform, const QRectF& rect)
{
    // Written as negated comparisons so that a NaN size is rejected as well.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return;
    const QRectF& box = mCurrentBox;
    // Merging needs a start to the right of the box's left edge, at whatever distance, and
    // overlapping vertical ranges. For a box at (0, 0) sized 10 by 12, a rectangle at (10, 2)
    // merges, but one at y = 12 only touches and starts a new box.
    const bool merges = box.width() > 0 && box.height() > 0 && nearlySameTransform(transform, mCurrentCTM) &&
                        rect.x() > box.x() && rect.y() + rect.height() > box.y() && box.y() + box.height() > rect.y();
    if (merges) {
        // The union is made before the transform, where both rectangles are axis-aligned, and the
        // region's last box is then rebuilt from it.
        mCurrentBox = mCurrentBox.united(rect);
        if (SParallelogram* last = mRegion->lastBox())
            *last = SParallelogram::fromRect(mCurrentBox, mCurrentCTM);
        return;
    }
    mCurrentBox = rect;
    mCurrentCTM = transform;
    mRegion->appendBox(SParallelogram::fromRect(rect, transform));
}

// A new region is installed at once because addRect and region() dereference mRegion unchecked.
// The current box is emptied so that the next rectangle cannot merge into a box that has left.
std::unique_ptr<ZBoxRegion> ZBoxRegionMaker::takeRegion()
{
    std::unique_ptr<ZBoxRegion> taken = std::move(mRegion);
    mRegion = std::make_unique<ZBoxRegion>();
    mCurrentBox = QRectF();
    return taken;
}

// ---- ZRectsRgn

QRectF ZRectsRgn::rectAtIndex(uint64_t index) const
{
    const QRectF* r = mRects.at(index);
    return r ? *r : QRectF();
}

void ZRectsRgn::setSingleRect(const QRectF& rect)
{
    mRects.removeAll(false);
    mRects.append(rect);
}

void ZRectsRgn::appendRects(const ZRectsRgn& other)
{
    if (other.count())
        mRects.insertElements(count(), other.mRects.data(), other.count());
}

void ZRectsRgn::addParallelogramBounds(const SParallelogram& box)
{
    const QRectF bounds = parallelogramBounds(box);
    if (bounds.width() == 0 && bounds.height() == 0)
        return;
    mRects.append(bounds);
}

void ZRectsRgn::intersectWithRect(const QRectF& clip)
{
    // Compacts in place: kept never passes i, so no unread rectangle is overwritten. If the second
    // of three misses the clip, the third moves to slot 1 and the count becomes 2.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < count(); ++i) {
        const QRectF& r = mRects[i];
        const double x0 = std::max(r.left(), clip.left()), x1 = std::min(r.right(), clip.right());
        const double y0 = std::max(r.top(), clip.top()), y1 = std::min(r.bottom(), clip.bottom());
        // Rectangles that only touch the clip have an extent of 0 and are dropped.
        if (x1 - x0 > 0 && y1 - y0 > 0)
            mRects[kept++] = QRectF(x0, y0, x1 - x0, y1 - y0);
    }
    mRects.setCount(kept);
}

void fillHighlightPath(QPainter* context, const std::optional<ZColor>& color, const QPainterPath* path,
                       const std::optional<QTransform>& transform, bool translucent)
{
    if (!path || !context)
        return;
    const double r = color ? color->red : 0, g = color ? color->green : 0, b = color ? color->blue : 0;
    const QColor fill = QColor::fromRgbF(float(r), float(g), float(b), translucent ? 0.3f : 1.0f);
    const QColor stroke = QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
    context->save();
    // Combined with the painter's present transform, not put in its place; restore() below undoes
    // it.
    if (transform)
        context->setTransform(*transform, true);
    // The fill rule belongs to the path, so it is set on a copy and the caller's path keeps its
    // own.
    QPainterPath filled = *path;
    filled.setFillRule(Qt::WindingFill);
    context->fillPath(filled, fill);
    QPen pen = context->pen();
    pen.setColor(stroke);
    context->strokePath(*path, pen);
    context->restore();
}
