/*
 * Checks the cached page image by counting how often the page behind it is really drawn. A
 * counting loader makes viewers that fill themselves red and add to the loader's counter; the
 * cache sits between them and the screen and should ask for a drawing only when it has no fitting
 * image. Bitmap contexts at single and double scale stand for screens. The last tests cover the
 * bitmap context itself and the trim arithmetic.
 */
#include "GraphicsContext.h"
#include "ZBCGLoader.h"
#include "ZImageCache.h"

#include <gtest/gtest.h>

namespace {
// A page that fills itself red and counts how often it is drawn.
class CountingViewer : public ZBCGViewer {
public:
    explicit CountingViewer(QRectF bounds, int* draws) : mBounds(bounds), mDraws(draws) {}
    bool isValidViewer() const override { return true; }
    bool getRawBounds_resolution(QRectF* b, QSizeF* r) const override
    {
        if (b)
            *b = mBounds;
        if (r)
            *r = QSizeF(72, 72);
        return true;
    }
    bool drawInCG_inRect_trim_params(zkit::ZCGContext* c, const QRectF& rect, const QRectF*,
                                     const SDrawParams*) override
    {
        ++*mDraws;
        c->cgContext()->setFillColor(Qt::red);
        c->cgContext()->fillRect(rect);
        return true;
    }

private:
    QRectF mBounds;
    // Points into the loader that made the viewer, so the loader has to outlive its viewers.
    int* mDraws;
};

class CountingLoader : public ZBCGLoader {
public:
    explicit CountingLoader(QRectF bounds = QRectF(0, 0, 50, 20)) : mBounds(bounds) {}
    uint64_t numberOfPages() const override { return 1; }
    std::unique_ptr<ZBCGViewer> newViewerAtPage(uint64_t) override
    {
        return std::make_unique<CountingViewer>(mBounds, &draws);
    }
    int draws = 0;

private:
    QRectF mBounds;
};
}  // namespace

TEST(ImageCache, DeviceSizeTrimAndRedraws)
{
    auto loader = std::make_shared<CountingLoader>();
    BitmapGraphicsContext screen2x(200, 100);
    screen2x.scale(2, 2);
    zkit::ZCGContext ctx2(&screen2x);
    ZCGCache cache(&ctx2, loader, 0, nullptr, 50.3, 20);
    // The size is in device pixels, rounded: 50.3 x 2 = 100.6 gives 101, and 20 x 2 gives 40.
    EXPECT_EQ(cache.deviceSize(), QSizeF(101, 40));
    ASSERT_TRUE(cache.draw(&ctx2, nullptr, QRectF(0, 0, 50.3, 20)));
    ASSERT_TRUE(cache.draw(&ctx2, nullptr, QRectF(0, 0, 50.3, 20)));
    EXPECT_EQ(loader->draws, 1);
    EXPECT_TRUE(cache.hasImage());
    EXPECT_EQ(QColor(screen2x.copyImage().pixel(60, 20)), QColor(Qt::red));

    // A trim shift of 0.00005 counts as no change from the whole page, which a null trim stands
    // for, and keeps the image. The shift of 0.0002 below is past the tolerance and drops it.
    const QRectF nearlyUnit(0.00005, 0, 1, 1);
    cache.prepare(&ctx2, &nearlyUnit, 50.3, 20);
    EXPECT_TRUE(cache.hasImage());
    const QRectF moved(0.0002, 0, 1, 1);
    cache.prepare(&ctx2, &moved, 50.3, 20);
    EXPECT_FALSE(cache.hasImage());

    BitmapGraphicsContext screen1x(100, 50);
    zkit::ZCGContext ctx1(&screen1x);
    cache.prepare(&ctx1, nullptr, 50.3, 20);
    EXPECT_EQ(cache.deviceSize(), QSizeF(50, 20));
    cache.draw(&ctx1, nullptr, QRectF(0, 0, 50.3, 20));
    EXPECT_EQ(loader->draws, 2);

    // 0.2 would round to nothing, so the size is held at one pixel or more. Preparing for a new
    // size does not drop the image by itself: the one drawn at 50 x 20 is still reported.
    cache.prepare(&ctx1, nullptr, 0.2, 20);
    EXPECT_EQ(cache.deviceSize(), QSizeF(1, 20));
    QSizeF size;
    ASSERT_TRUE(cache.cachedImageSize(&size));
    EXPECT_EQ(size, QSizeF(50, 20));
    ASSERT_TRUE(cache.rawPageSize(&size));
    EXPECT_EQ(size, QSizeF(50, 20));
    EXPECT_EQ(cache.pageNumber(), 0);
}

TEST(ImageCache, NoBitmapCacheFlagDrawsDirectlyEveryTime)
{
    auto loader = std::make_shared<CountingLoader>();
    loader->setLoaderFlags(kLoaderFlagNoBitmapCache);
    BitmapGraphicsContext screen(60, 30);
    zkit::ZCGContext ctx(&screen);
    ZCGCache cache(&ctx, loader, 0, nullptr, 50, 20);
    // With this flag drawing succeeds without an image being kept, so isUsable() is false here
    // although nothing failed.
    EXPECT_TRUE(cache.draw(&ctx, nullptr, QRectF(0, 0, 50, 20)));
    EXPECT_TRUE(cache.draw(&ctx, nullptr, QRectF(0, 0, 50, 20)));
    EXPECT_EQ(loader->draws, 2);
    EXPECT_FALSE(cache.hasImage());
    EXPECT_FALSE(cache.isUsable());
}

TEST(ImageCache, ZeroWidthPageIsUnusable)
{
    auto loader = std::make_shared<CountingLoader>(QRectF(0, 0, 0, 20));
    BitmapGraphicsContext screen(10, 10);
    zkit::ZCGContext ctx(&screen);
    ZCGCache cache(&ctx, loader, 0, nullptr, 10, 10);
    QRectF bounds;
    // The viewer itself reports success for its bounds; it is the cache that refuses a page
    // without width.
    EXPECT_FALSE(cache.getPageBounds(&bounds));
    EXPECT_FALSE(cache.isUsable());
    QSizeF size;
    EXPECT_FALSE(cache.rawPageSize(&size));
}

TEST(BitmapContext, TopLeftOriginAndNestedLifeExtension)
{
    std::weak_ptr<int> kept;
    {
        zkit::ZBitmapContext outer;
        // A width of 0 is raised to 1, so that a bitmap can be made at all.
        ASSERT_TRUE(outer.create(0, 4));
        EXPECT_EQ(outer.pixelSize(), QSizeF(1, 4));
        outer.cgContext()->fillRect(QRectF(0, 0, 1, 1));
        const QImage image = outer.createImage();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
        EXPECT_EQ(qAlpha(image.pixel(0, 3)), 0);
        {
            zkit::ZBitmapContext inner;
            ASSERT_TRUE(inner.create(2, 2));
            auto object = std::make_shared<int>(7);
            kept = object;
            // The local pointer ends with the inner block, so from there only the extender holds
            // the object. It is let go when the outermost context ends, not the inner one.
            ZCGLifeExtender::keepAlive(object);
        }
        EXPECT_FALSE(kept.expired());
    }
    EXPECT_TRUE(kept.expired());
}

TEST(TrimGeometry, ClipToTrimAndMargins)
{
    QRectF full;
    const QRectF trim(0.25, 0.5, 0.5, 0.25);
    zkit::clipToTrim(nullptr, &trim, &full, QRectF(10, 10, 100, 50));
    // The rect shows half the width and a quarter of the height, so the whole page is 100 / 0.5 =
    // 200 by 50 / 0.25 = 200. Its origin is 10 - 0.25 x 200 = -40 and 10 - 0.5 x 200 = -90.
    EXPECT_EQ(full, QRectF(-40, -90, 200, 200));
    // The result holds four margins, not a size: left 0.25, top 0.5, right 1 - 0.75 = 0.25 and
    // bottom 1 - 0.75 = 0.25.
    EXPECT_EQ(unitRectToTrimMargins(trim), QRectF(0.25, 0.5, 0.25, 0.25));
    EXPECT_EQ(rectFromPoints(5, 9, 1, 2), QRectF(1, 2, 4, 7));
}
