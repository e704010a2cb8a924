// Regions of page text: the area a run of text covers, kept as parallelograms because text
// on a page may be rotated, scaled or slanted. Built from the glyph rectangles the page
// interpreter reports while it draws; used for selections, hyperlinks, their outlines, hit
// tests, cursor areas and link underlines.
#pragma once

#include "ZArray.h"
#include "ZAttrString.h"

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <memory>
#include <optional>

class QPainter;

// The image of the unit square under the map (a, b, c, d, tx, ty): origin corner (tx, ty),
// edge u = (a, b) along the text, edge v = (c, d) across it.
struct SParallelogram {
    double a = 0, b = 0, c = 0, d = 0, tx = 0, ty = 0;

    QTransform toTransform() const { return QTransform(a, b, c, d, tx, ty); }
    static SParallelogram fromTransform(const QTransform& t)
    {
        return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
    }
    // The box of a rectangle drawn under a transform.
    static SParallelogram fromRect(const QRectF& rect, const QTransform& transform)
    {
        return fromTransform(QTransform(rect.width(), 0, 0, rect.height(), rect.x(), rect.y()) * transform);
    }
};

// Moves each side inward by the distance along the other edge; negative moves outward.
void insetParallelogram(SParallelogram& box, double distance);
// Closed: edges and corners belong to the box; a degenerate box contains nothing.
bool parallelogramContainsPoint(const SParallelogram& box, const QPointF& point);
QRectF parallelogramBounds(const SParallelogram& box);
// A line parallel to the text, 1.5 units beyond the side opposite the origin, in the
// painter's current pen.
void strokeParallelogramUnderline(const SParallelogram& box, QPainter* context);

class ZRectsRgn;

// A path held for the selection, with the transform it is drawn under.
class ZBCGPath {
public:
    explicit ZBCGPath(const QPainterPath& path) : mPath(path) {}

    const QPainterPath& cgpath() const { return mPath; }
    const QTransform& transform() const { return mTransform; }
    // The path's bounding box through the transform; the zero rectangle for an empty path.
    QRectF bounds() const;

private:
    QPainterPath mPath;
    QTransform mTransform;
};

class ZBoxRegion {
public:
    ZBoxRegion() = default;
    virtual ~ZBoxRegion();
    ZBoxRegion(const ZBoxRegion&) = delete;
    ZBoxRegion& operator=(const ZBoxRegion&) = delete;

    virtual void clear();

    void appendRegion(const ZBoxRegion& other);
    uint64_t count() const { return mBoxes.count(); }
    const SParallelogram* boxAtIndex(uint64_t index) const { return mBoxes.at(index); }
    // The zero rectangle at or past the count.
    QRectF boundsAtIndex(uint64_t index) const;
    // Every box followed by the transform.
    void applyTransform(const QTransform& transform);
    bool containsPoint(const QPointF& point) const;
    // Clears the list, then one bounding rectangle per box (through the transform when
    // given), outset by the distance.
    void collectBoundingRects(const std::optional<QTransform>& transform, ZRectsRgn& rects, double outset) const;
    // One closed polygon per box; none for an empty region.
    std::optional<QPainterPath> createOutlinePath(const std::optional<QTransform>& transform, double outset) const;
    std::optional<ZBCGPath> outlinePathObject(double outset) const;
    void strokeUnderlines(QPainter* context) const;

    // The maker appends and replaces boxes.
    SParallelogram* appendBox(const SParallelogram& box) { return mBoxes.append(box); }
    SParallelogram* lastBox() { return count() ? mBoxes.at(count() - 1) : nullptr; }

private:
    ZArray<SParallelogram> mBoxes;
};

// Builds a region from drawn rectangles: the glyphs of one line drawn left to right under
// one transform grow a single box.
class ZBoxRegionMaker {
public:
    ZBoxRegionMaker();
    ~ZBoxRegionMaker();
    ZBoxRegionMaker(const ZBoxRegionMaker&) = delete;
    ZBoxRegionMaker& operator=(const ZBoxRegionMaker&) = delete;

    void reset();
    void addRect(const QTransform& transform, const QRectF& rect);

    ZBoxRegion& region() { return *mRegion; }
    // Hands the region over; the maker starts a new empty one.
    std::unique_ptr<ZBoxRegion> takeRegion();

private:
    std::unique_ptr<ZBoxRegion> mRegion;
    QRectF mCurrentBox;
    QTransform mCurrentCTM;
};

// A flat list of axis-aligned rectangles: cursor areas, link rectangles.
class ZRectsRgn {
public:
    ZRectsRgn() = default;
    ZRectsRgn(const ZRectsRgn&) = delete;
    ZRectsRgn& operator=(const ZRectsRgn&) = delete;

    void clear() { mRects.removeAll(false); }
    uint64_t count() const { return mRects.count(); }
    QRectF rectAtIndex(uint64_t index) const;
    void appendRect(const QRectF& rect) { mRects.append(rect); }
    void setSingleRect(const QRectF& rect);
    void appendRects(const ZRectsRgn& other);
    // Unless both the width and the height are 0.
    void addParallelogramBounds(const SParallelogram& box);
    // Clips every rectangle, dropping those left with no width or height; order kept.
    void intersectWithRect(const QRectF& clip);

private:
    ZArray<QRectF> mRects;
};

// Fills (non-zero winding) then strokes the path in the colour (black for none): the fill
// at alpha 0.3 when translucent, else 1.0; the stroke opaque in the painter's pen width.
void fillHighlightPath(QPainter* context, const std::optional<ZColor>& color, const QPainterPath* path,
                       const std::optional<QTransform>& transform, bool translucent);
