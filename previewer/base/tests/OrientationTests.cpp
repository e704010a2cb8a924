/*
 * Covers the orientation codes that turn and mirror pages, the decisions on whether a page fits
 * its paper, the oversize alert, and drawing a page through bitmap tiles. The mapping tests send
 * points through a code and its negative and expect to get back where they started. The bitmap
 * tests hook page.onDraw to count or measure the tiles, or compare the finished pixels. The alert
 * starter and the bitmap pixel limit are set through free functions and outlive a test, so whoever
 * sets them must reset them with null or 0.
 */
#include "TestBook.h"
#include "ZBBackground.h"
#include "ZPageBitmap.h"
#include "ZPageOrientation.h"
#include "ZViewPref.h"

#include <QImage>
#include <QObject>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Wraps the in-place mapping as a function of a value, so that calls can be nested for round
// trips.
QPointF mapped(int code, QPointF p, const QRectF& frame)
{
    mapPointByOrientation(code, &p, frame);
    return p;
}

void expectNear(const QPointF& a, const QPointF& b)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9);
    EXPECT_NEAR(a.y(), b.y(), 1e-9);
}

}  // namespace

TEST(Orientation, CodesMapCornersIntoTheFrame)
{
    const QRectF frame(10, 20, 200, 100);
    // Where the page's origin corner (0, 0 of the page) lands, for a page laid at the frame's
    // origin; odd codes turn a page that is h wide and w high.
    const struct {
        int code;
        QPointF origin;
        QPointF farCorner;  // the page's opposite corner
    } cases[] = {
        // clang-format off
        {0, {10, 20}, {210, 120}},  {1, {10, 120}, {210, 20}}, {2, {210, 120}, {10, 20}},
        {3, {210, 20}, {10, 120}},  {4, {210, 20}, {10, 120}}, {5, {10, 20}, {210, 120}},
        {6, {10, 120}, {210, 20}},  {7, {210, 120}, {10, 20}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const bool odd = c.code % 2;
        // Odd codes swap the sides, so the page is 100 by 200 and its far corner is (110, 220);
        // turned, it fills the 200 by 100 frame.
        const QPointF pageFar(10 + (odd ? 100 : 200), 20 + (odd ? 200 : 100));
        expectNear(mapped(c.code, QPointF(10, 20), frame), c.origin);
        // For code 1, x becomes the old y and y becomes 100 minus the old x, both relative to the
        // frame: (110, 220) is (100, 200) inside it and lands at (200, 0), which is (210, 20).
        expectNear(mapped(c.code, pageFar, frame), c.farCorner);
        // The negative code is the inverse.
        for (QPointF p : {QPointF(10, 20), QPointF(37, 55), pageFar}) {
            expectNear(mapped(-c.code, mapped(c.code, p, frame), frame), p);
            // The same check on the transforms in the opposite order, negative code first, so each
            // is shown to undo the other.
            expectNear(orientationTransform(c.code, frame).map(orientationTransform(-c.code, frame).map(p)), p);
        }
        QRectF page(10, 20, odd ? 100 : 200, odd ? 200 : 100);
        // Although the corners may change places, the mapped rectangle must come out with positive
        // width and height and cover the frame exactly.
        mapRectByOrientation(c.code, &page, frame);
        EXPECT_NEAR(page.x(), frame.x(), 1e-9);
        EXPECT_NEAR(page.y(), frame.y(), 1e-9);
        EXPECT_NEAR(page.width(), frame.width(), 1e-9);
        EXPECT_NEAR(page.height(), frame.height(), 1e-9);
    }
}

TEST(Orientation, WorkedPoints)
{
    const QRectF frame(0, 0, 200, 100);
    expectNear(mapped(1, {0, 0}, frame), {0, 100});
    expectNear(mapped(1, {100, 0}, frame), {0, 0});
    expectNear(mapped(-1, {0, 100}, frame), {0, 0});
    expectNear(mapped(-1, {0, 0}, frame), {100, 0});
    // Code 4 mirrors within the frame, not about zero: the left edge 10 goes to the right edge 10
    // + 100.
    expectNear(mapped(4, {10, 0}, QRectF(10, 0, 100, 50)), {110, 0});
}

TEST(Orientation, PaperFitTests)
{
    EXPECT_TRUE(paperFitsOnlyRotated(842, 595, 595, 842));
    // Turning does not help here, since 850 is far wider than 595; the answer is true only when
    // the turn makes the page fit.
    EXPECT_FALSE(paperFitsOnlyRotated(600, 850, 595, 842));
    EXPECT_FALSE(paperFitsOnlyRotated(2000, 2000, 595, 842));

    SViewAdjust topLeft{kAdjustNear, kAdjustNear, QPointF()};
    EXPECT_FALSE(placedPageFitsOnlyRotated(500, 800, 595, 842, topLeft));
    EXPECT_TRUE(placedPageFitsOnlyRotated(800, 500, 595, 842, topLeft));
    // One inch offsets push a landscape page off the paper, turned it fits.
    SViewAdjust dvi{kAdjustNone, kAdjustNone, QPointF(72, 72)};
    // Upright it ends at 72 + 400 = 472 and 72 + 600 = 672, inside 595 by 842.
    EXPECT_FALSE(placedPageFitsOnlyRotated(400, 600, 595, 842, dvi));
    // Upright it would reach 72 + 600 = 672, past 595; turned it ends at 372 by 672.
    EXPECT_TRUE(placedPageFitsOnlyRotated(600, 300, 595, 842, dvi));
    SViewAdjust centred{kAdjustCenter, kAdjustCenter, QPointF()};
    // A page of exactly the paper's size counts as fitting.
    EXPECT_FALSE(placedPageFitsOnlyRotated(595, 842, 595, 842, centred));
}

namespace {
// File-level because the alert starter is passed as a plain function, which cannot carry state of
// its own.
int gAlerts = 0;
void countAlert(QObject*)
{
    ++gAlerts;
}
}  // namespace

TEST(Orientation, ScalingAlertOnlyAboveFourTimes)
{
    setScalingAlertStarter(countAlert);
    QObject document;
    // Exactly four times the paper is still accepted; the comparison is strict.
    startScalingAlertIfOversized(&document, 4 * 595, 4 * 842, 595, 842);
    EXPECT_EQ(gAlerts, 0);
    startScalingAlertIfOversized(&document, 4 * 595 + 1, 10000, 595, 842);
    EXPECT_EQ(gAlerts, 1);
    // A huge width with a height of just 842 leaves the count where it was.
    startScalingAlertIfOversized(&document, 10000, 842, 595, 842);
    EXPECT_EQ(gAlerts, 1);
    // Takes the counter out again so that later tests don't call it.
    setScalingAlertStarter(nullptr);
}

namespace {

// A page with edges off the pixel grid, curves, a stroked path across the tile seams and a
// gradient, so that any seam shows.
void drawTestContents(GraphicsContext& context)
{
    QPainter* p = context.painter();
    // Antialiased edges depend on their position within a pixel, so a tile shifted by a fraction
    // of a pixel would show in the comparison.
    p->setRenderHint(QPainter::Antialiasing, true);
    p->fillRect(QRectF(3.3, 4.7, 120.2, 60.9), QColor(200, 30, 40));
    QLinearGradient g(0, 0, 300, 400);
    g.setColorAt(0, Qt::blue);
    g.setColorAt(1, Qt::yellow);
    p->setBrush(g);
    p->setPen(QPen(Qt::black, 1.7));
    p->drawEllipse(QRectF(40.5, 80.25, 200.3, 250.6));
    QPainterPath zigzag(QPointF(5.5, 7.25));
    zigzag.lineTo(QPointF(150.3, 190.1));
    zigzag.lineTo(QPointF(60.2, 380.6));
    p->setBrush(Qt::NoBrush);
    p->drawPath(zigzag);
}

// A background of one colour.
struct TestBackground : ZBBackground {
    TestBackground()
    {
        // Sets only the kind and the colour; drawing the background is switched on by the test
        // itself.
        backgroundRec().drawType = ZBBackgroundRec::kMono;
        backgroundRec().rgb0 = QColor(250, 240, 200);
    }
};

// Draws the page at the resolution into an image that has one pixel per bitmap pixel.
QImage renderPage(TestPage& page, ZBBackground* background, double dpi, const QRectF& paper)
{
    const double s = dpi / 72;
    // At 144 dpi the scale is 2, so a 300 by 400 paper gives 600 by 800 pixels. Rounding up keeps
    // a partly covered last row or column.
    QImage out(int(std::ceil(paper.width() * s)), int(std::ceil(paper.height() * s)),
               QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter painter(&out);
    // The painter works in points; this scale puts each bitmap pixel on one output pixel, so no
    // resampling can blur the comparison.
    painter.scale(s, s);
    PainterGraphicsContext context(&painter);
    EXPECT_TRUE(drawPageAsBitmap(context, dpi, false, &page, background, 0, page.pageFrame(), paper));
    // The painter must let go of the image before it is returned.
    painter.end();
    return out;
}

}  // namespace

TEST(BitmapPage, TilesEqualTheWholePage)
{
    const QRectF paper(0, 0, 300, 400);
    TestPage page(QRectF(0, 0, 300, 400));
    page.onDraw = drawTestContents;
    TestBackground background;
    background.backgroundRec().drawsBackground = true;

    const QImage whole = renderPage(page, &background, 144, paper);
    EXPECT_EQ(page.drawCount, 1);
    EXPECT_TRUE(page.bookPageStatForMask(kBookPageBackgroundDrawn));

    // Memory for a quarter of the page at most: the tile height halves until it fits.
    setBitmapPixelLimit(600 * 800 / 4);
    page.drawCount = 0;
    const QImage tiled = renderPage(page, &background, 144, paper);
    // Reset before the assertion below, which would leave the test early and keep the small limit
    // for others.
    setBitmapPixelLimit(0);
    // The limit is 120000 pixels. At a width of 600 the height goes from 800 to 400 to 200, where
    // 600 * 200 just fits, giving four tiles with one draw each.
    EXPECT_EQ(page.drawCount, 4);
    ASSERT_EQ(whole.size(), tiled.size());
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x)
            differing += whole.pixel(x, y) != tiled.pixel(x, y);
    }
    // Exact equality, without tolerance: the tile borders must not alter a single pixel.
    EXPECT_EQ(differing, 0);

    // Too little memory for even one row ends with a fallback.
    setBitmapPixelLimit(100);
    QImage out(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    PainterGraphicsContext context(&painter);
    // One row is already 600 pixels against a limit of 100, so false tells the caller that the
    // page was not drawn this way.
    EXPECT_FALSE(drawPageAsBitmap(context, 144, false, &page, &background, 0, page.pageFrame(), paper));
    setBitmapPixelLimit(0);
    EXPECT_FALSE(drawPageAsBitmap(context, 144, false, nullptr, &background, 0, QRectF(), paper));
}

TEST(BitmapPage, TileSizesAndArea)
{
    TestPage page(QRectF(20, 30, 100, 50));
    std::vector<QSize> tiles;
    page.onDraw = [&tiles](GraphicsContext& context) {
        // The page must be handed a bitmap context, not the caller's painter context; its image
        // size is the tile size.
        auto* bitmap = dynamic_cast<BitmapGraphicsContext*>(&context);
        ASSERT_NE(bitmap, nullptr);
        tiles.push_back(bitmap->image().size());
    };
    QImage out(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    PainterGraphicsContext context(&painter);

    // At 72 dpi one tile of the content's own size.
    EXPECT_TRUE(drawPageAsBitmap(context, 72, false, &page, nullptr, 0, page.pageFrame(), QRectF(0, 0, 595, 842)));
    EXPECT_EQ(tiles, std::vector<QSize>{QSize(100, 50)});

    // A page colour renders the whole paper.
    tiles.clear();
    page.color = ZColor(1, 1, 0.9);
    EXPECT_TRUE(drawPageAsBitmap(context, 72, false, &page, nullptr, 0, page.pageFrame(), QRectF(0, 0, 595, 842)));
    // The colour has to reach the paper's edges, so the area grows from the 100 by 50 content to
    // all 595 by 842.
    EXPECT_EQ(tiles, std::vector<QSize>{QSize(595, 842)});

    // 12000 pixels wide: two columns.
    tiles.clear();
    page.color.reset();
    TestPage wide(QRectF(0, 0, 1200, 10));
    wide.onDraw = page.onDraw;
    EXPECT_TRUE(drawPageAsBitmap(context, 720, false, &wide, nullptr, 0, wide.pageFrame(), QRectF(0, 0, 1200, 10)));
    // 720 dpi is ten pixels per point. The width is cut at 10000, leaving 2000 for the second
    // column, and 10 points of height make 100 rows.
    EXPECT_EQ(tiles, (std::vector<QSize>{QSize(10000, 100), QSize(2000, 100)}));

    // Nothing to draw for a page without height.
    tiles.clear();
    TestPage flat(QRectF(0, 0, 100, 0));
    flat.onDraw = page.onDraw;
    // An empty area counts as success: true is returned without calling the page's draw.
    EXPECT_TRUE(drawPageAsBitmap(context, 72, false, &flat, nullptr, 0, flat.pageFrame(), QRectF(0, 0, 100, 0)));
    EXPECT_TRUE(tiles.empty());
}

TEST(BitmapPage, ThickCharactersOnlyWhileDrawing)
{
    TestPage page(QRectF(0, 0, 10, 10));
    // No real ratio, so it would reveal that the callback never ran.
    double seen = -1;
    page.onDraw = [&seen](GraphicsContext&) { seen = StThickCharStroke::currentStrokeRatio(); };
    QImage out(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    PainterGraphicsContext context(&painter);
    drawPageAsBitmap(context, 72, true, &page, nullptr, 0, page.pageFrame(), page.pageFrame());
    EXPECT_EQ(seen, 0.02);
    // The ratio is in force only during the call and must not leak into later drawing.
    EXPECT_EQ(StThickCharStroke::currentStrokeRatio(), 0.0);
}
