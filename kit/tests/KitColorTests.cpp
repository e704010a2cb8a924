/*
 * Checks the colour comparison and conversion helpers and the small frame-drawing interpreter by
 * calling them with literal values and reading back a struct, a fill colour or a pixel. The tests
 * share no state and can run in any order. The drawing test samples alpha alone, so it proves
 * where ink lands and not which colour it has.
 */
#include "GraphicsContext.h"
#include "ZAttrString.h"
#include "ZKitColors.h"

#include <gtest/gtest.h>

TEST(KitColors, EqualityIgnoresAlphaWithinTolerance)
{
    auto a = ZColor::make(0.2, 0.4, 0.6, 1.0);
    auto alphaOnly = ZColor::make(0.2, 0.4, 0.6, 0.1);
    // Green is off by 0.0015, which must already count as different, while the alpha gap of 0.9
    // above must not.
    auto greenOff = ZColor::make(0.2, 0.4015, 0.6, 1.0);
    EXPECT_TRUE(colorsAreEqual(a.get(), alphaOnly.get()));
    EXPECT_FALSE(colorsAreEqual(a.get(), greenOff.get()));
    EXPECT_FALSE(colorsAreEqual(a.get(), nullptr));
    EXPECT_FALSE(colorIsBlack(nullptr));
    ZRGBA none;
    getRGBAOfColor(&none, nullptr);
    EXPECT_EQ(none.alpha, 1);
    EXPECT_EQ(none.red, 0);
}

TEST(KitColors, RgbToCmyk)
{
    struct Case {
        double rgb[3];
        // Black is one minus the largest channel, and the other inks are scaled by that channel:
        // {0.5, 0.25, 0.5} gives black 0.5 and magenta (0.5 - 0.25) / 0.5 = 0.5. Pure black would
        // divide by zero, so its row expects no other ink.
        ZCMYK cmyk;
    } cases[] = {{{1, 1, 1}, {0, 0, 0, 0}},
                 {{0, 0, 0}, {0, 0, 0, 1}},
                 {{1, 0, 0}, {0, 1, 1, 0}},
                 {{0.5, 0.25, 0.5}, {0, 0.5, 0, 0.5}}};
    for (const Case& c : cases) {
        ZCMYK out;
        rgbToCMYK(&out, c.rgb);
        EXPECT_DOUBLE_EQ(out.cyan, c.cmyk.cyan);
        EXPECT_DOUBLE_EQ(out.magenta, c.cmyk.magenta);
        EXPECT_DOUBLE_EQ(out.yellow, c.cmyk.yellow);
        EXPECT_DOUBLE_EQ(out.black, c.cmyk.black);
    }
}

TEST(KitColors, FillAlphaOverride)
{
    auto c = ZColor::make(1, 0, 0, 0.5);
    BitmapGraphicsContext bitmap(2, 2);
    // A negative override keeps the colour's own alpha; 0 is a real override and makes the fill
    // fully transparent.
    setFillNSColor(&bitmap, c.get(), -1);
    EXPECT_NEAR(bitmap.fillColor().alphaF(), 0.5, 0.01);
    setFillNSColor(&bitmap, c.get(), 0);
    EXPECT_EQ(bitmap.fillColor().alpha(), 0);
}

TEST(KitColors, FrameProgramsAndScaledBitmap)
{
    ZScaledBitmap bitmap(16, 16, 2);
    EXPECT_EQ(bitmap.pixelSize(), QSizeF(32, 32));
    EXPECT_EQ(bitmap.makeNSImage().deviceIndependentSize(), QSizeF(16, 16));

    // Fill inset by 2 points.
    const signed char fill[] = {0, 2, 'd', -1};
    drawFrameProgram(bitmap.cgContext(), fill, QRectF(0, 0, 16, 16));
    QImage image = bitmap.createImage();
    // At scale 2 the inset covers pixels 4 to 27, so 2 and 29 lie outside it and 5 and 27 inside.
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 255);
    EXPECT_EQ(qAlpha(image.pixel(27, 27)), 255);
    EXPECT_EQ(qAlpha(image.pixel(29, 29)), 0);

    // Two 1-point frames 4 points apart.
    ZScaledBitmap frames(16, 16, 1);
    // The 4 runs from the outer edge of one frame to that of the next. As a gap after the first
    // frame it would start the second at column 5, and the check of column 4 would fail.
    const signed char frame[] = {1, 4, 1, -1};
    drawFrameProgram(frames.cgContext(), frame, QRectF(0, 0, 16, 16));
    image = frames.createImage();
    EXPECT_EQ(qAlpha(image.pixel(0, 8)), 255);
    EXPECT_EQ(qAlpha(image.pixel(2, 8)), 0);
    EXPECT_EQ(qAlpha(image.pixel(4, 8)), 255);
    EXPECT_EQ(qAlpha(image.pixel(8, 8)), 0);
}
