/*
 * Follows a selection through its text and graphics modes. A text selection gets its region from
 * the glyph boxes of a test page, a graphics selection holds the rectangle it is given, and both
 * are then asked for points, rectangles, refresh areas and pixels. The system UI mode and the
 * preference store are shared by the whole process, so a guard object puts the first back and the
 * preference test clears the second before it starts.
 */
#include "TestBook.h"
#include "ZPreviewPrefValues.h"
#include "ZPreviewerEachPrefs.h"
#include "ZSelection.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Being a scoped object, it brings the normal UI back even when a failed ASSERT returns from the
// test early. Otherwise the full-screen margins and colours would leak into later tests.
struct FullScreen {
    FullScreen() { hideAllSystemUI(); }
    ~FullScreen() { restoreNormalSystemUI(); }
};

// Two lines of text: characters 0-2 on the first, 3-4 on the second.
TestPage twoLinePage()
{
    TestPage page(QRectF(0, 0, 200, 100));
    page.glyphs = {
        {0, {10, 10, 8, 10}}, {1, {18, 10, 8, 10}}, {2, {26, 10, 8, 10}}, {3, {10, 30, 8, 10}}, {4, {18, 30, 8, 10}}};
    return page;
}

void expectColor(const ZColor& c, double r, double g, double b)
{
    EXPECT_NEAR(c.red, r, 1e-9);
    EXPECT_NEAR(c.green, g, 1e-9);
    EXPECT_NEAR(c.blue, b, 1e-9);
    // Compared exactly, because the result must be opaque even when the colour passed in was half
    // transparent.
    EXPECT_EQ(c.alpha, 1.0);
}

}  // namespace

TEST(Selection, TextRegionRefresh)
{
    ZSelection selection;
    EXPECT_EQ(selection.mode(), ZSelection::kTextMode);
    // Both out pointers may be null when the caller only wants to know whether there is a text
    // selection.
    EXPECT_FALSE(selection.getTextSelection(nullptr, nullptr));

    TestPage page = twoLinePage();
    selection.selectText(2, &page, {0, 5});
    int64_t index = -1;
    ZRange range;
    ASSERT_TRUE(selection.getTextSelection(&index, &range));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(range, (ZRange{0, 5}));
    EXPECT_EQ(selection.region().count(), 2u);
    // The lines are (10, 10, 24, 10) and (10, 30, 16, 10). Their union is (10, 10, 24, 30), and
    // growing it by 1 on each side gives this rectangle.
    EXPECT_EQ(selection.rect(), QRectF(9, 9, 26, 32));  // both lines outset by 1
    EXPECT_FALSE(selection.regionIsStale());
    // Inside the rectangle, between the lines, is outside the selection.
    EXPECT_FALSE(selection.containsImagePoint({20, 25}));
    EXPECT_TRUE(selection.containsImagePoint({20, 15}));

    ZRectsRgn rects;
    ASSERT_TRUE(selection.getRectList(rects));
    ASSERT_EQ(rects.count(), 2u);
    // The second line by itself, 16 wide, grown by 1 on each side.
    EXPECT_EQ(rects.rectAtIndex(1), QRectF(9, 29, 18, 12));

    // Refreshing again without a change does not ask the page.
    selection.updateTextRegion(nullptr);
    EXPECT_EQ(selection.region().count(), 2u);

    // A range without glyphs ends the selection.
    selection.selectText(0, &page, {10, 3});
    EXPECT_EQ(selection.page(), -1);
    EXPECT_FALSE(selection.outline());
    EXPECT_FALSE(selection.getRectList(rects));
    // Starts out non-empty, to show that a failed call still writes an empty rectangle.
    QRectF scaled(1, 1, 1, 1);
    EXPECT_FALSE(selection.scaledRect(&scaled, 2));
    EXPECT_EQ(scaled, QRectF());
}

TEST(Selection, GraphicsModeAndRectangles)
{
    ZSelection selection;
    selection.selectGraphics(1, QRectF(10, 10, 20, 20));
    EXPECT_FALSE(selection.getTextSelection(nullptr, nullptr));
    EXPECT_TRUE(selection.containsImagePoint({15, 15}));
    EXPECT_FALSE(selection.containsImagePoint({31, 15}));
    QRectF scaled;
    ASSERT_TRUE(selection.scaledRect(&scaled, 2));
    EXPECT_EQ(scaled, QRectF(20, 20, 40, 40));
    ZRectsRgn rects;
    ASSERT_TRUE(selection.getRectList(rects));
    EXPECT_EQ(rects.count(), 1u);

    const QRectF r(10, 10, 20, 20);
    // The margin depends on both the mode and the system UI. Graphics mode adds 4 on each side, so
    // 10 - 4 = 6 and 20 + 8 = 28. In full screen that becomes 6, and text mode in full screen adds
    // 2.
    EXPECT_EQ(selection.refreshRect(r), QRectF(6, 6, 28, 28));
    {
        FullScreen fullScreen;
        EXPECT_EQ(selection.refreshRect(r), QRectF(4, 4, 32, 32));
        selection.setMode(ZSelection::kTextMode);
        EXPECT_EQ(selection.refreshRect(r), QRectF(8, 8, 24, 24));
    }
    // Setting the same mode again still clears.
    selection.selectGraphics(1, r);
    selection.setMode(ZSelection::kGraphicsMode);
    EXPECT_EQ(selection.page(), -1);
    selection.selectGraphics(1, r);
    selection.clear();
    EXPECT_FALSE(selection.containsImagePoint({15, 15}));
}

TEST(Selection, FrameAndFillColours)
{
    // White and nearly white stay white, while a light grey of 0.9 is darkened to 0.7 so that the
    // frame shows. Black and the mixed colour keep their components.
    expectColor(graphicsFrameColor(ZColor(1, 1, 1)), 1, 1, 1);
    expectColor(graphicsFrameColor(ZColor(0.995, 0.995, 0.995)), 1, 1, 1);
    expectColor(graphicsFrameColor(ZColor(0.9, 0.9, 0.9)), 0.7, 0.7, 0.7);
    expectColor(graphicsFrameColor(ZColor(0, 0, 0, 0.5)), 0, 0, 0);
    expectColor(graphicsFrameColor(ZColor(0.2, 0.4, 0.6)), 0.2, 0.4, 0.6);
    // Black has a mean darkness of 1 and is lifted to 0.85 grey. Grey 0.9 has only 0.1, which is
    // light enough to be left alone.
    expectColor(fullScreenTextColor(ZColor(0, 0, 0)), 0.85, 0.85, 0.85);
    expectColor(fullScreenTextColor(ZColor(0.9, 0.9, 0.9)), 0.9, 0.9, 0.9);
    // A darker colour keeps its hue and ends with mean darkness 0.15.
    const ZColor c = fullScreenTextColor(ZColor(0, 0.5, 1));
    EXPECT_NEAR((3 - (c.red + c.green + c.blue)) / 3, 0.15, 1e-12);
    EXPECT_NEAR(c.blue, 1.0, 1e-12);
}

TEST(Selection, DrawingRules)
{
    QImage image(100, 80, QImage::Format_ARGB32_Premultiplied);
    // Starts from white each time, so that translucent layers do not build up between calls. The
    // painter ends with the lambda, before the caller reads any pixels.
    auto render = [&image](const ZSelection& selection, const ZColor& color, bool over) {
        image.fill(Qt::white);
        QPainter p(&image);
        PainterGraphicsContext context(&p);
        selection.draw(context, color, over);
    };
    TestPage page = twoLinePage();
    ZSelection text;
    text.selectText(0, &page, {0, 3});
    render(text, ZColor(0, 0, 1), true);
    // Blue at 30% over white leaves 1 - 0.3 = 0.7 of the red.
    EXPECT_NEAR(image.pixelColor(20, 15).redF(), 0.7, 0.02);  // translucent over the contents
    render(text, ZColor(0, 0, 1), false);
    EXPECT_NEAR(image.pixelColor(20, 15).redF(), 0.0, 0.02);  // opaque beneath them
    {
        FullScreen fullScreen;
        render(text, ZColor(0, 0, 0), false);
        // Black text colour is lightened in full screen, as the colour test above works out.
        EXPECT_NEAR(image.pixelColor(20, 15).redF(), 0.85, 0.02);
    }

    ZSelection graphics;
    graphics.selectGraphics(0, QRectF(20, 20, 40, 30));
    render(graphics, ZColor(0, 0, 0), true);
    // A two-pixel frame just outside the rectangle, a white line beyond it, inside untouched.
    EXPECT_LT(image.pixelColor(19, 35).redF(), 0.1);
    // The rectangle runs from x = 20 to x = 60, so pixel 60 is the first one past its right edge,
    // just as 19 is the last one before its left edge.
    EXPECT_LT(image.pixelColor(60, 35).redF(), 0.1);
    EXPECT_EQ(image.pixelColor(40, 35), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(16, 35), QColor(Qt::white));

    // Nothing without a selection.
    graphics.clear();
    render(graphics, ZColor(0, 0, 0), true);
    EXPECT_EQ(image.pixelColor(19, 35), QColor(Qt::white));
}

TEST(Selection, FullScreenModePreference)
{
    previewerEachPrefs().clear();
    EXPECT_TRUE(fullScreenSelModeIsGraphics());
    // True is already the default, and setting it leaves no key in the store.
    setFullScreenSelModeIsGraphics(true);
    EXPECT_FALSE(previewerEachPrefs().contains("FullScreenSelModeIsGraphics"));
    setFullScreenSelModeIsGraphics(false);
    EXPECT_FALSE(fullScreenSelModeIsGraphics());
    // The value must be kept as a real boolean, not as the number 0.
    EXPECT_EQ(previewerEachPrefObject("FullScreenSelModeIsGraphics"), PlistValue(false));
    EXPECT_TRUE(previewerEachPrefObject("FullScreenSelModeIsGraphics").isBooleanType());
}
