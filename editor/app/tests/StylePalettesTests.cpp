// The colour, face and font-size palettes: the colour cube and its cells, fitting the windows
// to whole cells and buttons, the faces shown; the scale sheet's factors.
#include "ZBColorPalette.h"
#include "ZBFacePalette.h"
#include "ZBFont.h"
#include "ZBFontSizeAlert.h"
#include "ZBQDStyle.h"
#include "ZMatrix.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Holds a colour's three components as doubles, so that a test can compare them one at a time.
struct RGB {
    double r, g, b;
};

// Alpha is read because the call fills four values, but it is dropped: the palette tests compare
// red, green and blue only.
RGB rgbOf(const ZColorPtr& c)
{
    double r, g, b, a;
    getRGBAOfColor(c, &r, &g, &b, &a);
    return {r, g, b};
}

}  // namespace

// The cube has S steps per component and S * S * S cells, with S doubling for each accuracy: 0
// gives 2 and 8 cells, 1 gives 4 and 64, 4 gives 32 and 32768. Accuracy 9 gives the same cube as
// 4, so the range is capped there. A cell's index is r * S * S + g * S + b, which the sums below
// spell out for S = 4.
TEST(ColorPalette, TheAccuracyGivesTheCubeAndFourStepsMatchExactlyOrClosely)
{
    struct Case {
        uint32_t accuracy;
        int64_t cells;
    };
    for (const Case& c : {Case{0, 8}, Case{1, 64}, Case{4, 32768}, Case{9, 32768}}) {
        ZBColorPalette::setAccuracy(c.accuracy);
        ZBColorPalette::openPaletteForColor_styleMode(nullptr, 8);
        ZBColorPalette* palette = ZBColorPalette::colorPalette_WithMode(8);
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->view()->numGrids(), c.cells) << "accuracy " << c.accuracy;
    }
    // The palette is not opened again after this call, so the open one has to follow the change
    // from 32 steps to 4 by itself.
    ZBColorPalette::setAccuracy(1);
    ZBColorPaletteView& view = *ZBColorPalette::colorPalette_WithMode(8)->view();
    ASSERT_EQ(view.steps(), 4);
    // The type tells how the cell matches: 1 for an exact colour, 2 for the closest one, 0 for a
    // cell that is not selected.
    int type = -1;
    // Pure red is a cell of its own, framed black.
    EXPECT_EQ(view.indexOfColor_selType(colorWithRGBA(1, 0, 0, 1), &type), 3 * 16);
    EXPECT_EQ(type, 1);
    // Middle grey is the closest cell (2/3, 2/3, 2/3), framed grey.
    const int64_t grey = view.indexOfColor_selType(colorWithRGBA(0.5, 0.5, 0.5, 1), &type);
    // With four steps the levels are 0, 1/3, 2/3 and 1. A half lies midway between 1/3 and 2/3,
    // and the upper level is expected: 32 + 8 + 2 = 42.
    EXPECT_EQ(grey, 2 * 16 + 2 * 4 + 2);
    EXPECT_EQ(type, 2);
    const RGB near = rgbOf(view.colorAtIndex(grey));
    EXPECT_NEAR(near.r, 2.0 / 3, 1e-9);
    EXPECT_NEAR(near.b, 2.0 / 3, 1e-9);
    EXPECT_EQ(view.indexOfColor_selType(nullptr, &type), -1);
    // One third is exact with four steps.
    EXPECT_EQ(view.indexOfColor_selType(colorWithRGBA(1.0 / 3, 0, 1, 1), &type), 16 + 3);
    EXPECT_EQ(type, 1);

    // Selecting keeps the closest cell as the selection, with the same type that the lookup gave.
    view.selectColor(colorWithRGBA(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(view.selTypeAtIndex(grey), 2);
    EXPECT_TRUE(view.selectedColor());
    view.selectColor(nullptr);
    EXPECT_EQ(view.selectedIndex(), -1);
    // With nothing selected the selected index is itself -1, so asking about -1 must not be taken
    // for a hit on the selection.
    EXPECT_EQ(view.selTypeAtIndex(-1), 0);
}

// Mode 8 runs from black at index 0 to white at the last index; modes 16 and 32 run the other way.
// Code that turns an index into a colour must therefore go through the view of the right mode.
TEST(ColorPalette, CharacterColoursStartBlackBackgroundAndFrameColoursWhite)
{
    ZBColorPalette::setAccuracy(1);
    for (uint8_t mode : {uint8_t(8), uint8_t(16), uint8_t(32)}) {
        ZBColorPalette::openPaletteForColor_styleMode(nullptr, mode);
        ZBColorPaletteView& view = *ZBColorPalette::colorPalette_WithMode(mode)->view();
        const RGB first = rgbOf(view.colorAtIndex(0));
        const RGB last = rgbOf(view.colorAtIndex(view.numGrids() - 1));
        const double expectFirst = mode == 8 ? 0 : 1;
        EXPECT_EQ(first.r, expectFirst);
        EXPECT_EQ(first.g, expectFirst);
        EXPECT_EQ(last.b, 1 - expectFirst);
        // A colour's cell gives the colour back, in either direction of the index.
        int type = 0;
        // The index of red differs between the two directions, so the check goes to the cell and
        // back instead of expecting a fixed number.
        const int64_t red = view.indexOfColor_selType(colorWithRGBA(1, 0, 0, 1), &type);
        EXPECT_EQ(rgbOf(view.colorAtIndex(red)).r, 1.0);
        EXPECT_EQ(rgbOf(view.colorAtIndex(red)).g, 0.0);
    }
}

// The fitting call also lays out the view, so the grid size and the orientation read after it
// belong to the last size asked for.
TEST(ColorPalette, AResizeEndsOnWholeCells)
{
    ZBColorPalette::setAccuracy(1);
    ZBColorPalette::openPaletteForColor_styleMode(nullptr, 8);
    ZBColorPalette* palette = ZBColorPalette::colorPalette_WithMode(8);
    // Sixteen columns and four rows: the width is 16 * 5 + 3 + 11 = 94, the height 4 * 9 + 3 = 39.
    // The 11 is the corner's room, added along the longer side.
    const QSizeF wide = palette->goodBoundsSizeForSize(QSizeF(100, 40));
    EXPECT_EQ(wide, QSizeF(94, 39));
    EXPECT_TRUE(palette->view()->isWide());
    EXPECT_EQ(palette->view()->gridSize(), QSizeF(5, 9));
    // Taller than wide: four columns of sixteen rows, the corner's room below.
    const QSizeF tall = palette->goodBoundsSizeForSize(QSizeF(40, 100));
    EXPECT_FALSE(palette->view()->isWide());
    EXPECT_EQ(tall, QSizeF(4 * 9 + 3, 16 * 5 + 3 + 11));
    // Cells are never below 2 points.
    const QSizeF tiny = palette->goodBoundsSizeForSize(QSizeF(10, 10));
    EXPECT_EQ(palette->view()->gridSize(), QSizeF(2, 2));
    EXPECT_EQ(tiny, QSizeF(16 * 2 + 3 + 11, 4 * 2 + 3));
    // The cell rectangles of the wide layout: column g * S + b, row r.
    palette->goodBoundsSizeForSize(QSizeF(100, 40));
    // Index 27 is r = 1, g = 2, b = 3: column 2 * 4 + 3 = 11, row 1. The box starts at (56, 10),
    // one point in from the edge, and the point (58, 14) below lies inside it.
    EXPECT_EQ(palette->view()->gridBoxAtIndex_enlarge(1 * 16 + 2 * 4 + 3, false), QRectF(11 * 5 + 1, 1 * 9 + 1, 5, 9));
    EXPECT_EQ(palette->view()->indexAtPoint(QPointF(11 * 5 + 3, 9 + 5)), 1 * 16 + 2 * 4 + 3);
    palette->recalPaletteSize();
    EXPECT_EQ(palette->window()->minimumSize(), QSize(11, 11));
}

// Eight buttons stand at a pitch of 23, in 1, 2, 4 or 8 columns by the shape of the window, and 12
// more points go to the longer side: two columns of four rows give 46 x (4 * 23 + 12) = 46 x 104.
TEST(FacePalette, TheShapeChoosesColumnsAndTheFaceLightsItsButtons)
{
    ZBFacePalette::openPaletteWithFace_forWindow(0, nullptr);
    ZBFacePalette* palette = ZBFacePalette::sharedPalette();
    ASSERT_TRUE(palette);
    struct Case {
        QSizeF size, fitted;
    };
    for (const Case& c : {Case{{46, 92}, {46, 104}}, Case{{104, 46}, {104, 46}}, Case{{23, 200}, {23, 196}},
                          Case{{200, 23}, {196, 23}}}) {
        EXPECT_EQ(palette->goodBoundsSizeForSize(c.size), c.fitted) << c.size.width() << " x " << c.size.height();
    }
    palette->goodBoundsSizeForSize(QSizeF(46, 92));
    // Buttons are 24 wide on a pitch of 23, so neighbours share a line of one point. The tags run
    // along the rows: tag 13 is the fourth button.
    EXPECT_EQ(palette->buttonWithTag(13)->geometry(), QRect(23, 23, 24, 24));  // U: second column, second row

    // Mixed faces differ from plain: no button is lit, yet the plain button stays enabled so that
    // it can still be chosen. With face 0 it is lit and disabled, as there is nothing left to
    // remove.
    palette->updateFace(std::nullopt);  // mixed faces
    for (long tag = 10; tag <= 17; ++tag)
        EXPECT_FALSE(palette->buttonWithTag(tag)->isChecked()) << tag;
    EXPECT_TRUE(palette->buttonWithTag(10)->isEnabled());
    palette->updateFace(0);  // plain
    EXPECT_TRUE(palette->buttonWithTag(10)->isChecked());
    EXPECT_FALSE(palette->buttonWithTag(10)->isEnabled());
    palette->updateFace(uint8_t(kQDBold | kQDItalic));
    EXPECT_TRUE(palette->buttonWithTag(11)->isChecked());
    EXPECT_TRUE(palette->buttonWithTag(12)->isChecked());
    EXPECT_FALSE(palette->buttonWithTag(13)->isChecked());
    EXPECT_FALSE(palette->buttonWithTag(10)->isChecked());
    // The face is not 0, so the plain button stays dark too.
    palette->updateFace(uint8_t(128));  // no button for that bit
    for (long tag = 10; tag <= 17; ++tag)
        EXPECT_FALSE(palette->buttonWithTag(tag)->isChecked()) << tag;
}

// A result of 0 means that nothing is to be scaled. It comes from a cancelled sheet, from a factor
// too close to 1 and from an old size of 0, which cannot be divided by.
TEST(FontsScaleSheet, TheFactorComesFromTheFieldOrFromTwoSizes)
{
    // The common font size fills the old size field; the factor starts at 1 and the mode at row 0,
    // scaling by the factor.
    auto* sheet = ZBFontsScaleSheet::beginSheetForScaleReceiver_window_commonFontSize([](double) {}, nullptr, 12);
    EXPECT_EQ(read_Double(sheet->factorField()), 1.0);
    EXPECT_EQ(read_Double(sheet->oldSizeField()), 12.0);
    EXPECT_EQ(sheet->modeMatrix()->selectedRow(), 0);
    struct Case {
        const char* name;
        int row;
        QString factor, from, to;
        int code;
        double expected;
    };
    const Case cases[] = {
        // clang-format off
        {"a factor", 0, "1.5", "12", "12", 1, 1.5},
        {"within 0.01 of 1", 0, "1.004", "12", "12", 1, 0},
        {"12 to 18", 1, "1", "12", "18", 1, 1.5},
        {"from 0", 1, "1", "0", "18", 1, 0},
        {"cancelled", 0, "2", "12", "18", 0, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        // The row decides which fields count: row 0 reads the factor, row 1 divides the new size
        // by the old, 18 / 12 = 1.5.
        sheet->modeMatrix()->selectCellAtRow_column(c.row, 0);
        sheet->factorField()->setText(c.factor);
        sheet->oldSizeField()->setText(c.from);
        sheet->newSizeField()->setText(c.to);
        EXPECT_NEAR(sheet->factorForReturnCode(c.code), c.expected, 1e-9) << c.name;
    }
    // Typing into a size field chooses the scale from one size to another.
    sheet->modeMatrix()->selectCellAtRow_column(0, 0);
    sheet->newSizeField()->setFocus();
    // QLineEdit emits textEdited for typing but not for setText, so the signal is raised by hand
    // here. That is also why filling the fields in the loop above leaves the chosen row alone.
    QMetaObject::invokeMethod(sheet->newSizeField(), "textEdited", Q_ARG(QString, QStringLiteral("2")));
    EXPECT_EQ(sheet->modeMatrix()->selectedRow(), 1);
    sheet->cancelButton()->click();
}
