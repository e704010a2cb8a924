/*
 * Checks the functions that read, merge, search and change face, size and colour attributes on
 * attributed text. The tests build short texts out of runs with known attribute dictionaries, call
 * one function and compare offsets, flags or attributes read back from the result. The fonts come
 * from the StyleTest fixture, so a run starts as a font dictionary that is copied and then varied.
 */
#include "StyleTestMain.h"

namespace {
// Runs are appended in order, so a run's offset is the sum of the lengths before it; the offsets
// expected in the tests rest on that.
ZAttrString textOfRuns(const std::vector<std::pair<QString, PlistDict>>& runs)
{
    ZAttrString t;
    for (const auto& [s, d] : runs)
        t.append(ZAttrString(s, d));
    return t;
}

// Takes the dictionary by value, so one plain base can serve for several faces without being
// changed.
PlistDict withFace(PlistDict d, uint8_t face)
{
    applyQDFaceToAttributes(face, d, true);
    return d;
}
}  // namespace

TEST_F(StyleTest, CommonStyleOfSelections)
{
    const PlistDict plain = fontAttrs(roman, 12);
    const PlistDict bold = withFace(plain, kQDBold);
    const PlistDict boldItalic = withFace(plain, kQDBold | kQDItalic);
    const PlistDict italic = withFace(plain, kQDItalic);
    struct Case {
        PlistDict a, b;
        uint8_t face;
        bool faceUniform;
    };
    // The common face holds the bits shared by both runs: bold with bold italic leaves bold and
    // keeps the flag. With no shared bit, as in bold with italic, the face is 0 and the flag is
    // dropped.
    const Case cases[] = {
        {bold, boldItalic, kQDBold, true},
        {bold, italic, 0, false},
        {plain, bold, 0, false},
        {bold, bold, kQDBold, true},
    };
    for (const Case& c : cases) {
        const ZAttrString t = textOfRuns({{"ab", c.a}, {"cd", c.b}});
        const ZRange r{0, 4};
        uint32_t flags = 0;
        auto s = commonQDStyleOfRanges(t, &r, 1, kZStyleAll, &flags);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->qdFace(), c.face);
        EXPECT_EQ(bool(flags & kZStyleFace), c.faceUniform);
    }
    // Red against the default black drops the foreground; explicit black keeps it.
    PlistDict red = plain, black = plain;
    red.set(ZAttr::ForegroundColor, colorValue(1, 0, 0));
    black.set(ZAttr::ForegroundColor, colorValue(0, 0, 0));
    uint32_t flags = 0;
    const ZRange r{0, 4};
    commonQDStyleOfRanges(textOfRuns({{"ab", red}, {"cd", plain}}), &r, 1, kZStyleAll, &flags);
    EXPECT_FALSE(flags & kZStyleForeColor);
    commonQDStyleOfRanges(textOfRuns({{"ab", plain}, {"cd", black}}), &r, 1, kZStyleAll, &flags);
    EXPECT_TRUE(flags & kZStyleForeColor);
    // Empty and missing ranges give no style.
    const ZRange empty{2, 0};
    // The flags still hold the foreground bit from the call before, so the zero expected next
    // shows that the call clears them even when it returns no style.
    EXPECT_FALSE(commonQDStyleOfRanges(textOfRuns({{"ab", plain}}), &empty, 1, kZStyleAll, &flags));
    EXPECT_EQ(flags, 0u);
    EXPECT_FALSE(commonQDStyleOfRanges(textOfRuns({{"ab", plain}}), nullptr, 0, kZStyleAll, &flags));
}

TEST_F(StyleTest, GraphicRunKeepsCommonSizeButNotUniformSize)
{
    const PlistDict plain = fontAttrs(roman, 12);
    // This run has no font at all, which is what sets the two size functions apart: the common
    // style passes over it, while the uniform size counts it as a difference.
    PlistDict graphic{
        {ZAttr::GraphicsCell, PlistValue(std::shared_ptr<const PlistObject>(std::make_shared<PlistObject>()))}};
    const ZAttrString t = textOfRuns({{"ab", plain}, {QString(QChar(kZAttachmentChar)), graphic}, {"cd", plain}});
    const ZRange r{0, 5};
    uint32_t flags = 0;
    auto s = commonQDStyleOfRanges(t, &r, 1, kZStyleAll & ~kZStyleAttachment, &flags);
    ASSERT_TRUE(s);
    EXPECT_TRUE(flags & kZStyleSize);
    EXPECT_DOUBLE_EQ(s->fontSize(), 12);
    double uniform = 0;
    EXPECT_DOUBLE_EQ(mostUsedFontSize(t, &uniform), 12);
    // -1 means that no single size covers the text, although the four characters of 12 points
    // still make 12 the most used size.
    EXPECT_EQ(uniform, -1);
}

TEST_F(StyleTest, ApplyingFacesAndColours)
{
    PlistDict d = withFace(fontAttrs(roman, 12), kQDExtend);
    ZBQDStyle condense;
    condense.setQdFace(kQDCondense);
    // Condense and extend exclude each other. With a clear mask of 0 the new bit still pushes out
    // its opposite, and a style that has both bits leaves neither.
    applyQDStyleToAttributes(d, kZStyleFace, condense, 0);
    EXPECT_EQ(qdFaceFromAttributes(d), kQDCondense);
    ZBQDStyle both;
    both.setQdFace(kQDCondense | kQDExtend);
    applyQDStyleToAttributes(d, kZStyleFace, both, 0);
    EXPECT_EQ(qdFaceFromAttributes(d), 0);
    // A clear mask of the other bits sets exactly the style's face.
    d = withFace(fontAttrs(roman, 12), kQDBold | kQDUnderline);
    ZBQDStyle italic;
    italic.setQdFace(kQDItalic);
    // The complement is computed as an int, so the cast brings the mask back to one byte. Bold and
    // underline are cleared by it, while the mask of 0 in the next call adds condense to the
    // italic already there.
    applyQDStyleToAttributes(d, kZStyleFace, italic, uint8_t(~kQDItalic));
    EXPECT_EQ(qdFaceFromAttributes(d), kQDItalic);
    applyQDStyleToAttributes(d, kZStyleFace, condense, 0);
    EXPECT_EQ(qdFaceFromAttributes(d), kQDItalic | kQDCondense);
    // Bold shows through the family's bold member.
    d = withFace(fontAttrs(roman, 12), kQDBold);
    EXPECT_EQ(fontOfAttributes(d)->postscriptName(), QStringLiteral("LiberationMono-Bold"));
    // A stroke width would mean that bold is drawn artificially; here the family has a bold font,
    // so none is set.
    EXPECT_FALSE(d.contains(ZAttr::StrokeWidth));

    d = fontAttrs(roman, 12);
    d.set(ZAttr::ForegroundColor, colorValue(1, 0, 0));
    ZBQDStyle none;
    // The mask names the foreground but the style has no colour, and that removes the attribute
    // instead of leaving the red.
    applyQDStyleToAttributes(d, kZStyleForeColor, none, 0);
    EXPECT_FALSE(d.contains(ZAttr::ForegroundColor));
    ZBQDStyle framed;
    framed.setFrameColor(ZColor::make(0, 0, 1));
    framed.setFontSize(18);
    applyQDStyleToAttributes(d, kZStyleFrameColor | kZStyleSize, framed, 0);
    EXPECT_TRUE(colorsAreEqual(colorOfAttributes(d, ZNSQDFrameColor), framed.frameColor()));
    EXPECT_DOUBLE_EQ(fontSizeOfAttributes(d), 18);
}

TEST_F(StyleTest, FindingGraphicsAndFrames)
{
    auto g = std::make_shared<PlistObject>();
    PlistDict plain = fontAttrs(roman, 12);
    PlistDict framed = plain;
    framed.set(ZNSQDFrameColor, colorValue(0, 1, 0));
    PlistDict graphic{{ZAttr::GraphicsCell, PlistValue(std::shared_ptr<const PlistObject>(g))}};
    // A bare U+FFFC without the attribute is not a graphic.
    const ZAttrString t =
        textOfRuns({{QStringLiteral("a\ufffcb"), plain}, {"c", framed}, {QString(QChar(kZAttachmentChar)), graphic}});
    uint64_t at = 0;
    // The range runs past the five characters and is cut at the end. The bare U+FFFC at 1 is
    // passed over, and the graphic is found at 4.
    EXPECT_EQ(findAttachmentInRange(t, 0, 10, &at), g);
    EXPECT_EQ(at, 4u);
    EXPECT_EQ(findAttachmentInRange(t, 0, 4, &at), nullptr);
    EXPECT_EQ(findAttachmentInRange(t, 2, 0, &at), nullptr);
    EXPECT_TRUE(findFrameColorInRange(t, 1, 4));
    // The framed "c" is at offset 3, just behind the characters 0 to 2 searched here.
    EXPECT_FALSE(findFrameColorInRange(t, 0, 3));
}

TEST_F(StyleTest, FontSizeCountingAndScaling)
{
    ZAttrString t = textOfRuns({{QString(60, 'a'), fontAttrs(roman, 12)}, {QString(20, 'b'), fontAttrs(roman, 14)}});
    double uniform = 0;
    EXPECT_DOUBLE_EQ(mostUsedFontSize(t, &uniform), 12);
    EXPECT_EQ(uniform, -1);
    // Among equal counts the first seen wins.
    ZAttrString even = textOfRuns({{"xx", fontAttrs(roman, 14)}, {"yy", fontAttrs(roman, 10)}});
    EXPECT_DOUBLE_EQ(mostUsedFontSize(even, &uniform), 14);
    // Counting is limited to the ranges: ten characters of 14 points beat five of 12, though 12
    // leads in the whole text.
    EXPECT_DOUBLE_EQ(mostUsedFontSizeInRanges(t, {{60, 10}, {0, 5}}), 14);

    struct Case {
        double size, factor, expect;
    };
    // Scaled sizes are rounded to whole points with halves going up: 11 x 1.05 = 11.55 gives 12,
    // 10 x 1.25 = 12.5 gives 13 and 10 x 0.85 = 8.5 gives 9.
    const Case cases[] = {{11, 1.1, 12}, {11, 1.05, 12}, {10, 1.25, 13}, {10, 0.85, 9}, {12, 0.5, 6}};
    for (const Case& c : cases) {
        ZAttrString s = textOfRuns({{"abc", fontAttrs(roman, c.size)}});
        std::vector<ZRange> ranges;
        std::vector<ZSizedFontRef> fonts;
        // The second range is empty and must add no run, hence the single font expected.
        scaledFontRuns(s, {{0, 3}, {1, 0}}, &ranges, &fonts, c.factor);
        ASSERT_EQ(fonts.size(), 1u);
        EXPECT_DOUBLE_EQ(fonts[0].size, c.expect) << c.size << " x " << c.factor;
        EXPECT_EQ(fonts[0].font, roman);
        ZFontSizeChanger changer{0, c.factor};
        changeFontSizes(&changer, s, {0, 3});
        EXPECT_DOUBLE_EQ(fontSizeOfAttributes(s.attributesAtIndex(1)), c.expect);
        // The kept runs undo the scaling.
        std::vector<ZRange> keptRanges;
        std::vector<ZSizedFontRef> kept;
        // The runs are taken from a fresh text at the old size, because s has been scaled by now.
        fontRunsInRanges(textOfRuns({{"abc", fontAttrs(roman, c.size)}}), {{0, 3}}, &keptRanges, &kept);
        applyFontRuns(s, keptRanges, kept);
        EXPECT_DOUBLE_EQ(fontSizeOfAttributes(s.attributesAtIndex(1)), c.size);
    }
    ZAttrString mixed =
        textOfRuns({{"a", fontAttrs(roman, 9)}, {"b", fontAttrs(kanji, 10)}, {"c", fontAttrs(roman, 24)}});
    setFontSizeOfAllText(mixed, 14);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(fontSizeOfAttributes(mixed.attributesAtIndex(i)), 14);
    EXPECT_EQ(fontOfAttributes(mixed.attributesAtIndex(1)), kanji);
}

TEST_F(StyleTest, AttributeRunWalk)
{
    const ZAttrString t = textOfRuns({{"ab", fontAttrs(roman, 12)}, {"cde", fontAttrs(roman, 14)}});
    ZAttrRunIterator it;
    const ZRange r{1, 3};
    // The range covers offsets 1 to 3 and cuts both runs: "ab" gives {1, 1} and "cde" gives {2,
    // 2}. The offsets count from the start of the text, not of the range.
    initAttributeRunIterator(&it, t, &r, true);
    ZRange run;
    PlistDict attrs;
    ASSERT_TRUE(nextAttributeRun(&it, &run, &attrs));
    EXPECT_EQ(run, (ZRange{1, 1}));
    ASSERT_TRUE(nextAttributeRun(&it, &run, &attrs));
    EXPECT_EQ(run, (ZRange{2, 2}));
    EXPECT_DOUBLE_EQ(fontSizeOfAttributes(attrs), 14);
    EXPECT_FALSE(nextAttributeRun(&it, &run, &attrs));
}
