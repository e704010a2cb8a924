/*
 * Checks box regions and rectangle lists against shapes small enough to work out by hand.
 * Rectangles go through a maker that joins runs into boxes, and the region it yields is then
 * counted, probed for points, grown, moved and outlined. The last test paints into an image and
 * reads single pixels back. The tests share no objects, so they can run in any order.
 */
#include "ZBoxRegion.h"

#include <QImage>
#include <QPainter>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// The transform is the identity, so the box keeps its sides parallel to the axes and its bounds
// are the numbers passed in.
SParallelogram rectBox(double x, double y, double w, double h)
{
    return SParallelogram::fromRect(QRectF(x, y, w, h), QTransform());
}

}  // namespace

TEST(Region, MakerMergesRunsOfOneLine)
{
    // Maps x to x + 0.2 * y, so the bottom edge of a rectangle 12 high sits 2.4 further right than
    // its top edge.
    const QTransform slant(1, 0, 0.2, 1, 0, 0);
    // The order of the rectangles is part of each case: the one at x = 5 cannot join a run that
    // began at x = 20. Lines that only touch, one ending at y = 12 where the next begins, stay
    // apart, while an offset of 1 still joins. The two transform cases put the tolerance for a
    // matrix element between 0.00005 and 0.0002.
    const struct {
        const char* name;
        std::vector<std::pair<QTransform, QRectF>> rects;
        uint64_t boxes;
    } cases[] = {
        // clang-format off
        {"one line left to right", {{QTransform(), {0, 0, 10, 12}}, {QTransform(), {12, 1, 10, 12}}, {QTransform(), {30, 0, 5, 12}}}, 1},
        {"same x starts a box", {{QTransform(), {0, 0, 10, 12}}, {QTransform(), {0, 0, 8, 12}}}, 2},
        {"backwards starts a box", {{QTransform(), {20, 0, 10, 12}}, {QTransform(), {5, 0, 10, 12}}}, 2},
        {"touching lines", {{QTransform(), {0, 0, 10, 12}}, {QTransform(), {12, 12, 10, 12}}}, 2},
        {"next line", {{QTransform(), {0, 0, 10, 12}}, {QTransform(), {0, 14, 10, 12}}}, 2},
        {"zero width keeps the box growing", {{QTransform(), {0, 0, 10, 12}}, {QTransform(), {11, 0, 0, 12}}, {QTransform(), {12, 0, 10, 12}}}, 1},
        {"transforms 0.0002 apart", {{QTransform(), {0, 0, 10, 12}}, {QTransform(1.0002, 0, 0, 1, 0, 0), {12, 0, 10, 12}}}, 2},
        {"transforms 0.00005 apart", {{QTransform(), {0, 0, 10, 12}}, {QTransform(1.00005, 0, 0, 1, 0, 0), {12, 0, 10, 12}}}, 1},
        {"slanted run", {{slant, {0, 0, 10, 12}}, {slant, {12, 0, 10, 12}}}, 1},
        {"empty rectangles only", {{QTransform(), {0, 0, 0, 12}}, {QTransform(), {0, 0, 5, -1}}}, 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new maker for each case, so that no box still growing from the last case can take in
        // the first rectangle.
        ZBoxRegionMaker maker;
        for (const auto& [t, r] : c.rects)
            maker.addRect(t, r);
        EXPECT_EQ(maker.region().count(), c.boxes);
    }
    // The merged box spans the run, gaps included.
    ZBoxRegionMaker maker;
    maker.addRect(QTransform(), {0, 0, 10, 12});
    maker.addRect(QTransform(), {30, 2, 5, 12});
    // Left 0 and right 30 + 5 = 35, top 0 and bottom 2 + 12 = 14. The hole between x = 10 and x =
    // 30 is covered too.
    EXPECT_EQ(maker.region().boundsAtIndex(0), QRectF(0, 0, 35, 14));
    maker.reset();
    EXPECT_EQ(maker.region().count(), 0u);
    // This rectangle lies to the right of the old run and on its line, so a box left over from
    // before the reset would have taken it in.
    maker.addRect(QTransform(), {40, 0, 5, 5});
    EXPECT_EQ(maker.region().count(), 1u);  // a reset forgets the growing box
}

TEST(Region, HitTests)
{
    ZBoxRegion region;
    EXPECT_FALSE(region.containsPoint({0, 0}));
    region.appendBox(rectBox(0, 0, 10, 10));
    // Slanted box: u = (10, 0), v = (5, 10) from (20, 0).
    region.appendBox({10, 0, 5, 10, 20, 0});
    // Degenerate box.
    region.appendBox({10, 0, 20, 0, 50, 0});
    // At (21, 9) the slanted box begins at x = 20 + 0.9 * 5 = 24.5, so the point is outside,
    // although it is within the box's bounds. (35, 10) and (25, 10) are its far corners, and
    // corners count as inside. (60, 0) lies on the line of the degenerate box, whose edges are
    // parallel and enclose no area.
    const struct {
        QPointF p;
        bool inside;
    } cases[] = {
        // clang-format off
        {{5, 5}, true},   {{0, 0}, true},     {{10, 10}, true},  {{10.001, 5}, false},
        {{22, 1}, true},  {{21, 9}, false},   {{35, 10}, true},  {{25, 10}, true},
        {{60, 0}, false}, {{15, 5}, false},
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ(region.containsPoint(c.p), c.inside) << c.p.x() << "," << c.p.y();
}

TEST(Region, InsetBoundsAndRectLists)
{
    SParallelogram box = rectBox(10, 10, 20, 10);
    insetParallelogram(box, 2);
    EXPECT_EQ(parallelogramBounds(box), QRectF(12, 12, 16, 6));
    // A negative inset grows the box, starting from the one already inset: 12 - 3 = 9, 16 + 6 = 22
    // and 6 + 6 = 12.
    insetParallelogram(box, -3);
    EXPECT_EQ(parallelogramBounds(box), QRectF(9, 9, 22, 12));
    // The second edge has no length and so no direction to move along. Such a box must come back
    // unchanged, and memcmp would show even a rounding difference.
    SParallelogram flat{10, 0, 0, 0, 1, 1};
    const SParallelogram before = flat;
    insetParallelogram(flat, 1);
    EXPECT_EQ(std::memcmp(&flat, &before, sizeof flat), 0);
    // A slanted box moves along its slanted edge.
    SParallelogram slanted{10, 0, 0, 10, 0, 0};
    slanted.c = 6;
    slanted.d = 8;
    insetParallelogram(slanted, 1);
    // The second edge (6, 8) is 10 long, so one unit along it is (0.6, 0.8). The origin moves by
    // that and by one unit along the first edge, (1, 0).
    EXPECT_NEAR(slanted.tx, 1 + 0.6, 1e-12);
    EXPECT_NEAR(slanted.ty, 0.8, 1e-12);

    ZBoxRegion region;
    ZRectsRgn rects;
    // Gives the list an old entry, so that the zero count below proves collecting replaces the
    // contents instead of adding to them, even when the region is empty.
    rects.appendRect({0, 0, 1, 1});
    region.collectBoundingRects(std::nullopt, rects, 1.0);
    EXPECT_EQ(rects.count(), 0u);
    EXPECT_FALSE(region.createOutlinePath(std::nullopt, 1.0));
    EXPECT_FALSE(region.outlinePathObject(1.0));

    region.appendBox(rectBox(0, 0, 10, 10));
    region.appendBox(rectBox(20, 0, 10, 10));
    region.collectBoundingRects(QTransform::fromTranslate(100, 0), rects, 1.0);
    ASSERT_EQ(rects.count(), 2u);
    // The box moves by 100 first and then grows by 1 on each side: 100 - 1 = 99, and 10 + 2 = 12.
    EXPECT_EQ(rects.rectAtIndex(0), QRectF(99, -1, 12, 12));
    // Index 2 is one past the last box and yields an empty rectangle.
    EXPECT_EQ(region.boundsAtIndex(2), QRectF());
    const std::optional<ZBCGPath> outline = region.outlinePathObject(1.0);
    ASSERT_TRUE(outline);
    // The grown boxes span x from -1 to 11 and from 19 to 31, which makes the outline 32 wide.
    EXPECT_EQ(outline->bounds(), QRectF(-1, -1, 32, 12));

    region.applyTransform(QTransform::fromScale(2, 2));
    EXPECT_EQ(region.boundsAtIndex(1), QRectF(40, 0, 20, 20));

    ZRectsRgn list;
    list.addParallelogramBounds({10, 0, 0, 0, 0, 0});  // 10 wide, 0 high: kept
    list.addParallelogramBounds({0, 0, 0, 0, 5, 5});   // no extent: dropped
    EXPECT_EQ(list.count(), 1u);
    list.appendRect({0, 0, 10, 10});
    list.appendRect({50, 50, 10, 10});
    list.appendRect({5, 5, 10, 10});
    // The flat entry and the one at (50, 50) drop out, and those that remain are clipped and close
    // up in their old order.
    list.intersectWithRect(QRectF(0, 0, 8, 8));
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list.rectAtIndex(0), QRectF(0, 0, 8, 8));
    EXPECT_EQ(list.rectAtIndex(1), QRectF(5, 5, 3, 3));
    list.intersectWithRect(QRectF(100, 100, 1, 1));
    EXPECT_EQ(list.count(), 0u);
}

TEST(Region, UnderlinesAndHighlightFill)
{
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 1));
    ZBoxRegion region;
    region.appendBox(rectBox(10, 10, 30, 10));
    region.strokeUnderlines(&p);
    p.end();
    // Just below the box, along its width.
    EXPECT_LT(std::min(qRed(image.pixel(25, 21)), qRed(image.pixel(25, 22))), 128);
    EXPECT_EQ(image.pixel(25, 15), qRgb(255, 255, 255));

    image.fill(Qt::white);
    p.begin(&image);
    p.setPen(QPen(Qt::black, 1));
    QPainterPath path;
    // With its edges on half pixels, a pen one pixel wide covers whole pixels instead of two
    // half-covered columns.
    path.addRect(QRectF(10.5, 10.5, 30, 20));
    fillHighlightPath(&p, ZColor(1, 0, 0), &path, std::nullopt, true);
    // A null path must paint nothing: a second layer of 30% would bring the green below from 0.7
    // down to 0.49.
    fillHighlightPath(&p, ZColor(1, 0, 0), nullptr, std::nullopt, true);
    p.end();
    const QColor inside = image.pixelColor(25, 20);  // 30% red over white
    EXPECT_NEAR(inside.greenF(), 0.7, 0.02);
    EXPECT_NEAR(inside.redF(), 1.0, 0.01);
    const QColor edge = image.pixelColor(10, 20).greenF() < image.pixelColor(11, 20).greenF()
                            ? image.pixelColor(10, 20)
                            : image.pixelColor(11, 20);  // opaque stroke
    EXPECT_NEAR(edge.greenF(), 0.0, 0.02);
    EXPECT_NEAR(edge.redF(), 1.0, 0.01);
}
