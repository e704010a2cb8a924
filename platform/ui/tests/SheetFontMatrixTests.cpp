/*
 * Checks independent groups of user interface helpers: a window-modal sheet that reports its end
 * to a callback, the mapping of font names to installed families and back, and the selection rules
 * of button grids and segmented controls. The font cases pass only where the families named in the
 * table are installed.
 */
#include "ZFontTable.h"
#include "ZMatrix.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QWidget>

#include <gtest/gtest.h>

TEST(Sheet, WindowModalDialogEndsThroughItsCallbackOnce)
{
    QWidget window;
    window.show();
    auto* dialog = new QDialog;
    // The start value differs from the code passed to endSheet, so a callback that never ran can't
    // look like a result.
    int calls = 0, code = -99;
    beginSheet(dialog, &window, [&](int c) {
        ++calls;
        code = c;
    });
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(attachedSheet(&window), dialog);
    EXPECT_TRUE(isSheet(dialog));
    EXPECT_FALSE(isSheet(&window));
    // The callback has to run before endSheet returns: its count is checked next, with no event
    // loop in between.
    endSheet(dialog, 1002);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, 1002);
    EXPECT_EQ(attachedSheet(&window), nullptr);
    EXPECT_FALSE(isSheet(dialog));
    // A second use of the dialog is not reported to the first callback.
    dialog->open();
    // Ends the dialog a second time. The count stays at 1 because the callback was dropped with
    // the first end.
    dialog->done(0);
    EXPECT_EQ(calls, 1);
}

TEST(FontTable, SuiteNamesMapToInstalledFonts)
{
    struct Case {
        const char* name;
        const char* family;
        bool bold;
    };
    // Each name gives a family and a weight. The same suite can differ by suffix: W3 is expected
    // as regular, W6 as bold.
    const Case cases[] = {
        {"Courier", "Liberation Mono", false},
        {"Courier-Bold", "Liberation Mono", true},
        {"Monaco", "DejaVu Sans Mono", false},
        {"HiraMinPro-W3", "IPAexMincho", false},
        {"HiraKakuProN-W6", "IPAexGothic", true},
        {"DejaVu Serif", "DejaVu Serif", false},  // installed as named
        // PostScript names of installed faces, as the font registry gives them.
        {"LiberationMono", "Liberation Mono", false},
        {"LiberationSerif-Bold", "Liberation Serif", true},
        {"DejaVuSansMono-Oblique", "DejaVu Sans Mono", false},
        {"IPAexGothic", "IPAexGothic", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QFont> f = fontForName(c.name, 12);
        // An ASSERT, because reading an empty optional below would be undefined.
        ASSERT_TRUE(f);
        // QFontInfo describes the font that Qt really uses, so a silent substitute for a missing
        // family shows up here.
        const QFontInfo info(*f);
        EXPECT_EQ(info.family(), QString::fromLatin1(c.family));
        EXPECT_EQ(info.bold(), c.bold);
        EXPECT_DOUBLE_EQ(f->pointSizeF(), 12.0);
    }
    EXPECT_TRUE(fontForName("DejaVuSansMono-Oblique", 12)->italic());
    EXPECT_FALSE(fontForName("NoSuchFont-W9", 12));
    EXPECT_FALSE(fontForName("Liberation-Mono", 12));
    EXPECT_FALSE(fontForName("", 12));
    EXPECT_FALSE(fontForName("Courier", 0));
    // The way back prefers the suite name: "Courier" became Liberation Mono, yet "Courier" is
    // returned. A family without a suite name gives its name without the space.
    EXPECT_EQ(suiteNameOfFont(*fontForName("Courier", 12)), "Courier");
    EXPECT_EQ(suiteNameOfFont(*fontForName("Courier-Bold", 12)), "Courier-Bold");
    EXPECT_EQ(suiteNameOfFont(*fontForName("HiraMinPro-W3", 12)), "HiraMinPro-W3");
    EXPECT_EQ(suiteNameOfFont(*fontForName("DejaVu Serif", 12)), "DejaVuSerif");
}

TEST(Matrix, RadioSelectionByRowAndColumn)
{
    ZMatrix m(2, 3, ZMatrix::Kind::Radio);
    EXPECT_EQ(m.selectedRow(), -1);
    EXPECT_EQ(m.selectedColumn(), -1);
    m.selectCellAtRow_column(1, 2);
    EXPECT_TRUE(m.cellAtRow_column(1, 2)->isChecked());
    EXPECT_EQ(m.selectedRow(), 1);
    EXPECT_EQ(m.selectedColumn(), 2);
    m.cellAtRow_column(0, 1)->click();
    EXPECT_EQ(m.selectedRow(), 0);
    EXPECT_EQ(m.selectedColumn(), 1);
    EXPECT_FALSE(m.cellAtRow_column(1, 2)->isChecked());
    // Row 5 is outside the two rows. Such a call clears the selection and does not keep the cell
    // at 0, 1.
    m.selectCellAtRow_column(5, 0);
    EXPECT_EQ(m.selectedCell(), nullptr);
    setTag(m.cellAtRow_column(1, 0), 40);
    EXPECT_EQ(m.cellWithTag(40), m.cellAtRow_column(1, 0));
    EXPECT_EQ(m.cellWithTag(41), nullptr);
}

TEST(SegmentedControl, SelectOneAndSelectAny)
{
    ZSegmentedControl one(ZSegmentedControl::Tracking::SelectOne);
    one.addSegment("a", 3);
    one.addSegment("b", 0);
    EXPECT_EQ(one.selectedSegment(), -1);
    one.setSelectedSegment(1);
    EXPECT_EQ(one.selectedSegment(), 1);
    one.setSelectedSegment(0);
    EXPECT_FALSE(one.isSelectedForSegment(1));
    EXPECT_EQ(one.segmentTag(0), 3);

    ZSegmentedControl any(ZSegmentedControl::Tracking::SelectAny);
    any.addSegment("x");
    any.addSegment("y");
    any.setSelected_forSegment(true, 0);
    any.setSelected_forSegment(true, 1);
    EXPECT_TRUE(any.isSelectedForSegment(0));
    // With both segments on the answer is 1. Once segment 1 is off it falls back to 0, which is
    // still on.
    EXPECT_EQ(any.selectedSegment(), 1);
    any.setSelected_forSegment(false, 1);
    EXPECT_EQ(any.selectedSegment(), 0);
    any.setEnabled_forSegment(false, 0);
    EXPECT_FALSE(any.isEnabledForSegment(0));
    // There is no segment 7, and an index out of range counts as not enabled.
    EXPECT_FALSE(any.isEnabledForSegment(7));
}
