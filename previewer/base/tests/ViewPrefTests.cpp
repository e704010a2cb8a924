/*
 * Checks how view preferences turn into menu tags and property-list values and back, and what the
 * defaults, colours and system UI modes do. The readers skip what they cannot use, so several
 * tests fill the target first and then look at which fields changed. Defaults, colours and the UI
 * mode are shared by the whole process. Tests that change a default put a value back at the end,
 * and new ones should do the same.
 */
#include "ZPreviewPrefValues.h"
#include "ZViewPref.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(ViewPref, SizingTags)
{
    // Kinds 1 to 3 have fixed negative tags whatever the scale. Otherwise the tag is the
    // percentage, so 0.75 gives 75 and 0.7504 is close enough to give the same. A scale of 0.333
    // is not a whole percentage and gives 0, and so does 1e300, which would not fit an integer.
    const struct {
        uint8_t kind;
        double scale;
        int64_t tag;
    } cases[] = {
        {1, 2.0, -10},  {2, 0.333, -11}, {3, 1.0, -12},   {4, 1.0, 100}, {4, 0.75, 75},
        {4, 1.25, 125}, {4, 0.333, 0},   {4, 0.7504, 75}, {0, 2.0, 200}, {4, 1e300, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sizingMenuTag(c.kind, c.scale), c.tag) << int(c.kind) << " " << c.scale;
    // The way back yields only the kind. Tags outside the three fixed ones mean a scale, even 0
    // and -1.
    const struct {
        int64_t tag;
        uint8_t kind;
    } back[] = {{-10, 1}, {-11, 2}, {-12, 3}, {0, 4}, {100, 4}, {-1, 4}};
    for (const auto& c : back)
        EXPECT_EQ(sizingForMenuTag(c.tag), c.kind) << c.tag;
}

TEST(ViewPref, SizingPlistForms)
{
    // The fitting kinds are written as words and lose their scale of 3.0. Only kind 4 writes a
    // number. The unknown kinds 0 and 9 are written as "fit to width".
    const struct {
        SSizingRec rec;
        PlistValue written;
    } writes[] = {
        {{1, 3.0}, "fit to window"}, {{2, 3.0}, "fit to width"}, {{3, 3.0}, "fit to image"}, {{4, 1.5}, 1.5},
        {{0, 3.0}, "fit to width"},  {{9, 3.0}, "fit to width"},
    };
    for (const auto& c : writes) {
        PlistDict d;
        writeSizingPlist(d, c.rec);
        EXPECT_EQ(d.value("sizing"), c.written) << int(c.rec.sizing);
        EXPECT_EQ(d.value("sizing").isRealType(), c.rec.sizing == 4);
    }
    // A word sets the scale to 1.0, and the unknown word "zoom" falls back to kind 2. Numbers,
    // integers included, become kind 4 with that scale. An array is neither, so the record stays
    // as it was.
    const struct {
        PlistValue stored;
        uint8_t kind;
        double scale;
    } reads[] = {
        {"fit to window", 1, 1.0}, {"fit to image", 3, 1.0}, {"zoom", 2, 1.0}, {0.5, 4, 0.5},
        {int64_t(2), 4, 2.0},      {PlistArray{}, 4, 7.0},
    };
    for (const auto& c : reads) {
        // No stored value holds 7.0, so finding it afterwards means the reader left the record
        // alone.
        SSizingRec rec{4, 7.0};
        PlistDict d{{"sizing", c.stored}};
        readSizingPlist(d, &rec);
        EXPECT_EQ(rec.sizing, c.kind) << c.stored.description().toStdString();
        EXPECT_EQ(rec.sizingScale, c.scale) << c.stored.description().toStdString();
    }
}

TEST(ViewPref, ViewPrefRoundTrip)
{
    SViewPref pref;
    pref.adjust = {kAdjustFar, kAdjustNear, QPointF(12.5, -3)};
    pref.sizing = {kSizingScale, 1.75};
    pref.option = {0.8, true, true, false, true};
    const PlistDict dict = viewPrefPlist(pref);
    // The vertical word comes first in the array, although the struct lists the horizontal setting
    // first.
    EXPECT_EQ(dict.value("adjust"), PlistValue(PlistArray{"top", "right"}));
    EXPECT_EQ(dict.value("offset"), PlistValue(PlistDict{{"h", 12.5}, {"v", -3.0}}));
    EXPECT_TRUE(dict.value("separate paper").isBooleanType());
    EXPECT_EQ(dict.value("shows print frame"), PlistValue(false));
    EXPECT_EQ(dict.value("overwrites selection color"), PlistValue(true));

    SViewPref back;
    readViewPrefPlist(&dict, &back);
    EXPECT_EQ(back.adjust.horizontal, kAdjustFar);
    EXPECT_EQ(back.adjust.vertical, kAdjustNear);
    EXPECT_EQ(back.adjust.offset, QPointF(12.5, -3));
    EXPECT_EQ(back.sizing.sizing, kSizingScale);
    EXPECT_EQ(back.sizing.sizingScale, 1.75);
    EXPECT_EQ(back.option.scale, 0.8);
    EXPECT_TRUE(back.option.dviPaperSize && back.option.separatePaper && back.option.overwritesSelectionColor);
    EXPECT_FALSE(back.option.showsPrintFrame);
}

TEST(ViewPref, PartialAndForeignDictionaries)
{
    SViewPref pref;
    getDefaultViewPref(true, &pref);
    const SViewPref before = pref;
    // A null dictionary must change nothing; the comparisons with the earlier copy below would
    // show it.
    readViewPrefPlist(nullptr, &pref);
    // Each entry is judged by itself. "right" sets the horizontal side, while the unknown word and
    // the integer are passed over. In the offset the number for "v" is taken and the text for "h"
    // is not.
    PlistDict onlyRight{{"adjust", PlistArray{"right", "sideways", int64_t(3)}},
                        {"offset", PlistDict{{"v", 10.0}, {"h", "wide"}}},
                        {"scale", "big"},
                        {"separate paper", true}};
    readViewPrefPlist(&onlyRight, &pref);
    EXPECT_EQ(pref.adjust.horizontal, kAdjustFar);
    EXPECT_EQ(pref.adjust.vertical, before.adjust.vertical);
    // The 72 is the DVI default that was there before; only the 10 came from the dictionary.
    EXPECT_EQ(pref.adjust.offset, QPointF(72, 10));
    EXPECT_EQ(pref.sizing.sizing, before.sizing.sizing);
    EXPECT_EQ(pref.option.scale, 1.0);
    EXPECT_TRUE(pref.option.separatePaper);
    // The dictionary has no key for this option, so it keeps its default.
    EXPECT_TRUE(pref.option.dviPaperSize);
}

TEST(ViewPref, Defaults)
{
    SViewPref dvi, doc;
    getDefaultViewPref(true, &dvi);
    getDefaultViewPref(false, &doc);
    EXPECT_EQ(dvi.adjust.horizontal, kAdjustNone);
    EXPECT_EQ(dvi.adjust.offset, QPointF(72, 72));
    EXPECT_EQ(doc.adjust.vertical, kAdjustCenter);
    EXPECT_EQ(doc.adjust.offset, QPointF(0, 0));
    EXPECT_TRUE(dvi.option.dviPaperSize && dvi.option.showsPrintFrame);
    EXPECT_FALSE(dvi.option.separatePaper || dvi.option.overwritesSelectionColor);

    setDefaultSizingRec(true, kSizingFitToWidth, 2.0);
    EXPECT_EQ(defaultSizingRec(true).sizing, kSizingFitToWidth);
    // The two values of the flag have separate records, so the change above does not reach this
    // one.
    EXPECT_EQ(defaultSizingRec(false).sizing, kSizingScale);
    setDefaultSizingRec(true, kSizingScale, 1.0);

    SViewOption option{3.0, false, true, false, true};
    setDefaultViewOption(option);
    // The scale of 3.0 is not kept with the default option, while the flags are.
    EXPECT_EQ(defaultViewOption().scale, 1.0);
    EXPECT_TRUE(defaultViewOption().separatePaper);
    setDefaultViewOption({1.0, true, false, true, false});

    QRectF ratio;
    QPointF step;
    getDefaultWindowFrameRatio(&ratio, &step);
    EXPECT_EQ(ratio, QRectF(0, 0, 0.5, 0.95));
    EXPECT_EQ(step, QPointF(4, 16));
    // An empty optional leaves the ratio as it is and changes only the step.
    setDefaultWindowFrameRatio(std::nullopt, QPointF(8, 8));
    getDefaultWindowFrameRatio(&ratio, &step);
    EXPECT_EQ(ratio, QRectF(0, 0, 0.5, 0.95));
    EXPECT_EQ(step, QPointF(8, 8));
    setDefaultWindowFrameRatio(std::nullopt, QPointF(4, 16));
}

TEST(PrefValues, SelectionColours)
{
    // 9 is no valid type, so the check below can only pass if the call writes the variable.
    uint8_t type = 9;
    const ZColor first = selectionColor2(&type);
    EXPECT_EQ(type, kSelColorSystemFront);
    const ZColor front = systemSelectionColor(true);
    EXPECT_TRUE(first.isEqual(front));

    // A custom colour needs a colour to go with it. Without one, the system selection colour stays
    // in force, as it does for the unknown type 7 below.
    setSelectionColor2(kSelColorOther, std::nullopt);
    selectionColor2(&type);
    EXPECT_EQ(type, kSelColorSystemFront);
    setSelectionColor2(7, ZColor(1, 0, 0));
    EXPECT_TRUE(selectionColor2(&type).isEqual(front));
    setSelectionColor2(kSelColorOther, ZColor(0.1, 0.2, 0.3));
    EXPECT_TRUE(selectionColor2(&type).isEqual(ZColor(0.1, 0.2, 0.3)));
    EXPECT_EQ(type, kSelColorOther);
    // This type needs no colour of its own, because the result is worked out from the system
    // colour.
    setSelectionColor2(kSelColorReverseRedBlue, std::nullopt);
    EXPECT_TRUE(selectionColor2(&type).isEqual(reverseRedBlueColor(front)));
    EXPECT_EQ(type, kSelColorReverseRedBlue);
    setSelectionColor2(kSelColorSystemFront, std::nullopt);

    const ZColor reversed = reverseRedBlueColor(ZColor(0.2, 0.5, 0.9));
    EXPECT_DOUBLE_EQ(reversed.red, 0.9);
    EXPECT_DOUBLE_EQ(reversed.green, 0.5);
    EXPECT_DOUBLE_EQ(reversed.blue, 0.2);
    // Alpha drops when the swap moves the stronger blue into red. The opposite swap, two lines
    // below, stays opaque.
    EXPECT_NEAR(reversed.alpha, 0.867, 1e-12);
    EXPECT_EQ(reverseRedBlueColor(ZColor(0.9, 0.5, 0.2)).alpha, 1.0);
    EXPECT_STREQ(selectionColorTypeName(2), "ReverseRedBlue");
    // An unknown type has no name and gives a null pointer, not an empty string.
    EXPECT_EQ(selectionColorTypeName(4), nullptr);

    EXPECT_TRUE(hyperLinkCharColor().isEqual(ZColor(0, 0, 1)));
    setHyperLinkLineColor(std::nullopt);
    EXPECT_TRUE(hyperLinkLineColor().isEqual(ZColor(0, 0, 1)));
    setHyperLinkLineColor(ZColor(1, 0, 0));
    EXPECT_TRUE(hyperLinkLineColor().isEqual(ZColor(1, 0, 0)));
    EXPECT_EQ(previewPrefs().linkShowFlags, 3);
    EXPECT_EQ(previewPrefs().linkPrintFlags, 1);
}

TEST(PrefValues, SystemUIModes)
{
    // Each row sets its starting mode itself, so the rows do not depend on one another. Modes 0 to
    // 2 go to 3, and modes 3 and 4 go to 1.
    const struct {
        int from, to;
    } toggles[] = {{0, 3}, {1, 3}, {2, 3}, {3, 1}, {4, 1}};
    for (const auto& c : toggles) {
        setSystemUIMode(c.from, 0);
        toggleMenuBarSystemUI();
        EXPECT_EQ(getSystemUIMode(), c.to) << c.from;
    }
    // Static, so that the handler can count without capturing anything.
    static int calls = 0;
    setSystemUIModeHandler([](int, uint32_t) { ++calls; });
    // The last toggle left mode 1, so this restore is a real change and calls the handler. The
    // second restore finds the normal mode already set and must not call it again.
    restoreNormalSystemUI();
    EXPECT_FALSE(systemUIModeIsChanged());
    EXPECT_EQ(calls, 1);
    restoreNormalSystemUI();
    EXPECT_EQ(calls, 1);
    hideAllSystemUI();
    EXPECT_TRUE(systemUIModeIsChanged());
    restoreNormalSystemUI();
    setSystemUIModeHandler(nullptr);

    // A QWidget can only be created once a QApplication exists, so the test program has to make
    // one first.
    QWidget window;
    EXPECT_EQ(windowCollectionBehavior(&window), 0u);
    setFullScreenPrimary(&window);
    EXPECT_EQ(windowCollectionBehavior(&window), kCollectionBehaviorFullScreenPrimary);
}
