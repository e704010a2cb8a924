#include "ZBGeometry.h"

#include <gtest/gtest.h>

namespace {

// Screen coordinates, y up: a 1440 x 900 first screen with a 22-point panel at the top,
// and a 1920 x 1080 screen to its right.
ZScreenList twoScreens()
{
    return {{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 878)},
            {QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1080)}};
}

struct ManualResolution {
    explicit ManualResolution(double dpi)
    {
        getManualScreenResolution(&flag, &value), setManualScreenResolution(true, dpi);
    }
    ~ManualResolution() { setManualScreenResolution(flag, value); }
    bool flag;
    double value;
};

}  // namespace

TEST(Geometry, ResolutionAndPoints)
{
    EXPECT_NEAR(dotsPerInchOfDisplay(1080, 300), 91.43, 0.005);
    EXPECT_EQ(dotsPerInchOfDisplay(1080, 0), 72.0);
    ManualResolution manual(100);
    EXPECT_DOUBLE_EQ(effectiveScreenDotsPerInch(), 100);
    EXPECT_DOUBLE_EQ(screenPixelsForPoints(72), 100);
    setManualScreenResolution(true, -5);  // a non-positive value is not stored
    EXPECT_DOUBLE_EQ(effectiveScreenDotsPerInch(), 100);
    setManualScreenResolution(true, 72);
    EXPECT_DOUBLE_EQ(viewScalingForUnitScale(1.2345), 1.23);
    EXPECT_DOUBLE_EQ(viewScalingForUnitScale(1.235), 1.24);  // half away from zero
}

TEST(Geometry, MoveRectIntoBounds)
{
    const QRectF bounds(0, 0, 100, 100);
    QRectF inside(10, 10, 20, 20);
    EXPECT_FALSE(moveRectIntoRect(&inside, false, bounds));
    QRectF wide(20, 10, 150, 20);
    EXPECT_TRUE(moveRectIntoRect(&wide, false, bounds));
    EXPECT_EQ(wide, QRectF(-50, 10, 150, 20));  // right edges meet
    QRectF shrunk(20, -30, 150, 20);
    EXPECT_TRUE(moveRectIntoRect(&shrunk, true, bounds));
    EXPECT_EQ(shrunk, QRectF(0, 0, 100, 20));
}

TEST(Geometry, CoverageByScreensAllowsTwoPoints)
{
    const ZScreenList s = twoScreens();
    EXPECT_TRUE(isRectOnScreens(QRectF(-2, -2, 1444, 882), s));
    EXPECT_FALSE(isRectOnScreens(QRectF(100, -3, 200, 200), s));
    // Across both screens, where the second is taller than the first's visible frame.
    EXPECT_TRUE(isRectOnScreens(QRectF(1000, 100, 1000, 700), s));
    EXPECT_FALSE(isRectOnScreens(QRectF(1000, 800, 1000, 200), s));  // above the first's panel
    EXPECT_FALSE(isRectOnScreens(QRectF(5000, 0, 100, 100), s));
}

TEST(Geometry, RelativeFramesRoundTrip)
{
    const ZScreenList s = twoScreens();
    const QRectF topDown(144, 22 + 87.8, 720, 439);
    const QRectF rel = relativeFrameOfRect(topDown, s);
    EXPECT_NEAR(rel.x(), 0.1, 1e-12);
    EXPECT_NEAR(rel.y(), 0.1, 1e-12);
    EXPECT_NEAR(rel.width(), 0.5, 1e-12);
    EXPECT_NEAR(rel.height(), 0.5, 1e-12);
    const QRectF back = frameFromRelativeFrame(rel, s);
    EXPECT_NEAR(back.x(), topDown.x(), 1e-9);
    EXPECT_NEAR(back.y(), topDown.y(), 1e-9);
    EXPECT_EQ(flipRectToFirstScreen(QRectF(0, 0, 10, 10), s), QRectF(0, 890, 10, 10));
}

TEST(Geometry, FitFrameOnBestScreen)
{
    const ZScreenList s = twoScreens();
    // A small frame on screen stays, not even enlarged.
    QRectF small = relativeFrameOfRect(QRectF(100, 100, 50, 50), s);
    const QRectF before = small;
    EXPECT_TRUE(fitFrameOnBestScreen(&small, std::nullopt, s));
    EXPECT_EQ(small, before);
    // A frame far off every screen moves onto the first, at the minimum size.
    QRectF off = relativeFrameOfRect(QRectF(-900, 100, 50, 50), s);
    EXPECT_FALSE(fitFrameOnBestScreen(&off, std::nullopt, s));
    const QRectF placed = frameFromRelativeFrame(off, s);
    EXPECT_NEAR(placed.x(), 0, 1e-9);
    EXPECT_NEAR(placed.width(), 100, 1e-9);
    EXPECT_NEAR(placed.height(), 100, 1e-9);
}

TEST(Geometry, PlaceAndCascadeWindows)
{
    const ZScreenList s = twoScreens();
    const QRectF rel = relativeFrameOfRect(QRectF(100, 100, 400, 300), s);
    const QRectF home = flipRectToFirstScreen(frameFromRelativeFrame(rel, s), s);

    long index = -1;
    EXPECT_EQ(placedWindowFrame(0, &index, 0, 0, rel, s), home);
    EXPECT_EQ(index, 0);

    index = 2;
    const QRectF cascaded = placedWindowFrame(0, &index, 20, 20, rel, s);
    EXPECT_EQ(index, 3);
    EXPECT_NEAR(cascaded.x(), home.x() + 60, 1e-9);
    EXPECT_NEAR(cascaded.y(), home.y() - 60, 1e-9);

    // So far down that less than half the height stays visible: back home, index 0.
    index = 40;
    const QRectF wrapped = placedWindowFrame(0, &index, 20, 20, rel, s);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(wrapped, home);

    // A frame on a screen that is gone: the top left of the first screen, index -1.
    const ZScreenList one = {s.front()};
    const QRectF gone = relativeFrameOfRect(QRectF(2000, 100, 400, 300), s);
    index = 0;
    const QRectF corner = placedWindowFrame(0, &index, 20, 20, gone, one);
    EXPECT_EQ(index, -1);
    EXPECT_NEAR(corner.x(), 0, 1e-9);
    EXPECT_NEAR(corner.y() + corner.height(), 878, 1e-9);
}
