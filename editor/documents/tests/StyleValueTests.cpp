/*
 * Pins down how text styles are held, compared, collected from attributed text and written back to
 * it. The plain tests cover face letters, tolerant comparison, part colours and the style and run
 * lists. The tests on the StyleTest fixture use its application and two fonts: they fill a
 * ZBQDAttributes model from a string or by hand, then check its lists or the text it produces. A
 * run in the model is a start offset plus an index into the style list, so the hand-built models
 * add their styles first and rely on the indices that follow.
 */
#include "StyleTestMain.h"
#include "ZBQDAttributes.h"
#include "ZBQDStyle.h"

TEST(QDStyleTest, FaceLettersBothWays)
{
    EXPECT_EQ(faceLettersFromFlags(0x7F, false), "biuosce");
    // Bit 7 has no letter, so 0xFF gives the same seven letters as 0x7F.
    EXPECT_EQ(faceLettersFromFlags(0xFF, false), "biuosce");
    // 5 is 1 + 4, the first and third letters of "biuosce"; the true flag asks for capitals.
    EXPECT_EQ(faceLettersFromFlags(5, true), "BU");
    EXPECT_EQ(faceLettersFromFlags(0, false), "");
    struct Case {
        const char* text;
        bool ignoreCase;
        uint8_t face;
        bool valid;
    };
    // Order and repeats do not matter: "ub" gives 4 + 1 = 5 and "bb" stays 1. One unknown
    // character voids the whole text, so "b i" yields 0 and not the bit of its b.
    const Case cases[] = {
        {"ub", false, 5, true},   {"bb", false, 1, true}, {"B", false, 0, false},         {"B", true, 1, true},
        {"b i", false, 0, false}, {"", false, 0, true},   {"biuosce", false, 0x7F, true}, {"x", true, 0, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails.
        bool valid = !c.valid;
        const QString t = QString::fromUtf8(c.text);
        EXPECT_EQ(faceFlagsFromLetters(&t, c.ignoreCase, &valid), c.face) << c.text;
        EXPECT_EQ(valid, c.valid) << c.text;
    }
    bool valid = false;
    EXPECT_EQ(faceFlagsFromLetters(nullptr, false, &valid), 0);
    EXPECT_TRUE(valid);
}

TEST(QDStyleTest, CompareAndDefaultColours)
{
    ZBQDStyle a, b;
    a.setCharColor(ZColor::make(0, 0, 0));
    b.setBackColor(ZColor::make(1, 1, 1));
    // Each style leaves unset what the other sets to a default: black text in a, white background
    // in b. The comparison takes unset and default as the same.
    EXPECT_EQ(compareQDStyles(a, b), 0u);
    b.setFontSize(0.009);
    EXPECT_EQ(compareQDStyles(a, b), 0u);
    a.setFontSize(12);
    b.setFontSize(12.009);
    EXPECT_EQ(compareQDStyles(a, b), 0u);
    b.setFontSize(12.02);
    EXPECT_EQ(compareQDStyles(a, b), uint32_t(kZStyleSize));
    b.setCharColor(ZColor::make(1, 0, 0));
    b.setFrameColor(ZColor::make(0, 0, 1));
    b.setQdFace(1);
    // The result has one bit for each property that differs. Size is still among them because b
    // keeps 12.02, while the white background of b still matches the unset one of a.
    EXPECT_EQ(compareQDStyles(a, b), uint32_t(kZStyleSize | kZStyleForeColor | kZStyleFrameColor | kZStyleFace));
    // Components within 0.001 are one colour, alpha aside.
    EXPECT_TRUE(colorsAreEqual(ZColor::make(0.5, 0.5, 0.5, 1), ZColor::make(0.5005, 0.5, 0.5, 0.2)));
    EXPECT_FALSE(colorsAreEqual(ZColor::make(0.5, 0.5, 0.5), ZColor::make(0.502, 0.5, 0.5)));
    // Two missing colours do not count as equal, so a caller that wants unset to match unset must
    // test for it first.
    EXPECT_FALSE(colorsAreEqual(nullptr, nullptr));
}

TEST(QDStyleTest, PartColoursByMode)
{
    auto s = ZBQDStyle::qdStyle();
    for (uint32_t mode : {8u, 16u, 32u})
        EXPECT_EQ(s->partColorForMode(mode), nullptr);
    // The filled getter puts a default where the plain one returned null: black for 8, white for
    // 16 and 32.
    EXPECT_TRUE(colorIsBlack(s->filledPartColorForMode(8)));
    EXPECT_TRUE(colorIsWhite(s->filledPartColorForMode(16)));
    EXPECT_TRUE(colorIsWhite(s->filledPartColorForMode(32)));
    auto red = ZColor::make(1, 0, 0);
    // 64 is none of the modes read above, yet the colour lands in the character colour.
    s->setPartColor_forMode(red, 64);
    EXPECT_EQ(s->charColor(), red);
    s->setPartColor_forMode(red, 32);
    EXPECT_EQ(s->frameColor(), red);
    // The mode is taken as 8 bits: 16 + 256 names the background.
    s->setBackColor(red);
    EXPECT_EQ(s->partColorForMode(16 + 256), red);
    auto c = s->copy();
    EXPECT_EQ(c->charColor(), red);  // shared, not duplicated
    c->setQdFace(3);
    EXPECT_EQ(s->qdFace(), 0);
}

TEST(QDStyleListTest, FindAddAndRuns)
{
    ZBQDStyleList list;
    ZBQDStyle s;
    s.setFontSize(12);
    EXPECT_EQ(list.addStyle(s), 0u);
    s.setFontSize(12.005);
    // A style within the size tolerance reuses the entry already there: 12.005 returns index 0,
    // while 12.02 becomes entry 1.
    EXPECT_EQ(list.addStyle(s), 0u);
    s.setFontSize(12.02);
    EXPECT_EQ(list.addStyle(s), 1u);
    s.setFontSize(99);  // the list keeps copies
    EXPECT_DOUBLE_EQ(list.styleAtIndex(1)->fontSize(), 12.02);
    // An unset colour equals only an unset colour here.
    ZBQDStyle black;
    black.setFontSize(12);
    black.setCharColor(ZColor::make(0, 0, 0));
    // This is stricter than compareQDStyles, which takes black and unset as equal.
    EXPECT_EQ(list.find_ZBQDStyle(black), -1);
    // Appending skips the search, so a copy of entry 0 becomes entry 2.
    EXPECT_EQ(list.appendStyle(*list.styleAtIndex(0)), 2u);

    ZBQDStyleRunList runs;
    runs.appendRun({5, 3});
    // A run with the same style index as the last one is absorbed: the run from 5 simply
    // continues.
    runs.appendRun({10, 3});
    EXPECT_EQ(runs.count(), 1u);
    runs.appendRun({40, 4});
    ZRange r;
    uint64_t index = 0;
    EXPECT_TRUE(runs.getRunRange_styleIndex_forTextRange_runIndex(&r, &index, {100, 50}, 1));
    // Offsets count from the start of the text range, and the last run ends with that range: 100 +
    // 40 = 140, which leaves 10 up to 150. Run 0 goes from 105 to the next start, 140, so its
    // length is 35.
    EXPECT_EQ(r, (ZRange{140, 10}));
    EXPECT_EQ(index, 4u);
    EXPECT_TRUE(runs.getRunRange_styleIndex_forTextRange_runIndex(&r, &index, {100, 50}, 0));
    EXPECT_EQ(r, (ZRange{105, 35}));
    ZBQDStyleRunList atEnd;
    atEnd.appendRun({50, 1});
    // A run starting at 50 in a range 50 long covers nothing, and index 7 is past the only run.
    EXPECT_FALSE(atEnd.getRunRange_styleIndex_forTextRange_runIndex(&r, &index, {100, 50}, 0));
    EXPECT_FALSE(atEnd.getRunRange_styleIndex_forTextRange_runIndex(&r, &index, {100, 50}, 7));
}

TEST_F(StyleTest, CollectingStylesFromText)
{
    ZAttrString text;
    PlistDict plain = fontAttrs(roman, 12);
    PlistDict red = plain;
    red.set(ZAttr::ForegroundColor, colorValue(1, 0, 0));
    PlistDict defaults = plain;
    defaults.set(ZAttr::ForegroundColor, colorValue(0, 0, 0));
    defaults.set(ZAttr::BackgroundColor, colorValue(1, 1, 1));
    defaults.set(kZParagraphStyleAttr, 1);  // a different dictionary, the same style
    // Styles are shared but runs are not: six alternating pieces and the final "ef" make seven
    // runs over two styles, with "ef" starting at 6 x 2 = 12.
    for (int i = 0; i < 3; ++i) {
        text.append(ZAttrString(QStringLiteral("ab"), plain));
        text.append(ZAttrString(QStringLiteral("cd"), red));
    }
    text.append(ZAttrString(QStringLiteral("ef"), defaults));
    // The range reaches past the 14 characters of the text, which must add no run.
    auto m = ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(text, {0, 100}, 12, false);
    ASSERT_EQ(m->styleList().count(), 2u);
    EXPECT_EQ(m->styleList().styleAtIndex(0)->charColor(), nullptr);
    EXPECT_EQ(m->styleList().styleAtIndex(0)->backColor(), nullptr);
    EXPECT_TRUE(colorsAreEqual(m->styleList().styleAtIndex(1)->charColor(), ZColor::make(1, 0, 0)));
    // Black on white at the end is the plain style again: a run of style 0.
    ASSERT_EQ(m->runList().count(), 7u);
    EXPECT_EQ(m->runList().runArray()[6].offset, 12u);
    EXPECT_EQ(m->runList().runArray()[6].index, 0u);
}

TEST_F(StyleTest, MonoStyledWithTwoGraphics)
{
    auto g1 = std::make_shared<PlistObject>();
    auto g2 = std::make_shared<PlistObject>();
    const PlistDict f = fontAttrs(roman, 12);
    ZAttrString text(QStringLiteral("ab"), f);
    PlistDict a1 = f;
    a1.set(ZAttr::GraphicsCell, PlistValue(std::shared_ptr<const PlistObject>(g1)));
    PlistDict a2 = f;
    a2.set(ZAttr::GraphicsCell, PlistValue(std::shared_ptr<const PlistObject>(g2)));
    text.append(ZAttrString(QString(QChar(kZAttachmentChar)), a1));
    text.append(ZAttrString(QStringLiteral("cd"), f));
    text.append(ZAttrString(QString(QChar(kZAttachmentChar)), a2));
    text.append(ZAttrString(QStringLiteral("e"), f));
    auto m = ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(text, {0, 100}, 12, true);
    ASSERT_EQ(m->runList().count(), 5u);
    const SNSQDStyleRun* r = m->runList().runArray();
    // Each graphic takes a one-character run of its own: "ab" fills 0 and 1, the first graphic 2,
    // "cd" 3 and 4, the second graphic 5, and "e" is 6.
    const uint64_t expectOffsets[] = {0, 2, 3, 5, 6};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r[i].offset, expectOffsets[i]);
    EXPECT_EQ(r[0].index, r[2].index);
    EXPECT_EQ(r[2].index, r[4].index);
    EXPECT_EQ(m->styleList().styleAtIndex(r[1].index)->attachment(), g1);
    EXPECT_EQ(m->styleList().styleAtIndex(r[3].index)->attachment(), g2);
}

TEST_F(StyleTest, ApplyingScalesByTheBaseSize)
{
    ZBQDAttributes m;
    m.setFontBaseSize(12);
    ZBQDStyle s;
    s.setFontSize(24);
    m.styleList().addStyle(s);
    m.runList().appendRun({0, 0});
    ZAttrString text(QStringLiteral("TeX \u65e5\u672c\u8a9e"));
    // Sizes in the model are relative to its base size: 24 / 12 = 2, times the 14 of this pair
    // gives 28.
    auto pair = ZBBiFont::biFontWithBase_kanji_size(roman, kanji, 14);
    m.applyToString_range_biFont(&text, {0, uint64_t(text.length())}, pair.get());
    const PlistDict latin = text.attributesAtIndex(0);
    // "TeX " fills 0 to 3, so index 5 is the second kanji. The style names no font, and each
    // script takes its own half of the pair.
    const PlistDict jp = text.attributesAtIndex(5);
    EXPECT_EQ(fontOfAttributes(latin), roman);
    EXPECT_EQ(fontOfAttributes(jp), kanji);
    EXPECT_DOUBLE_EQ(fontSizeOfAttributes(latin), 28);
    EXPECT_DOUBLE_EQ(fontSizeOfAttributes(jp), 28);
    EXPECT_DOUBLE_EQ(m.styleList().styleAtIndex(0)->fontSize(), 24);  // the model is unchanged
}

TEST_F(StyleTest, AttachmentRunsReplaceOrInsert)
{
    auto g = std::make_shared<PlistObject>();
    ZBQDAttributes m;
    ZBQDStyle plain;
    m.styleList().addStyle(plain);
    ZBQDStyle graphic;
    graphic.setAttachment(g);
    m.styleList().addStyle(graphic);
    // Run offsets refer to the text before anything is inserted: the run at 4 is for "c", which
    // ends up at 5.
    m.runList().appendRun({0, 0});
    m.runList().appendRun({1, 1});
    m.runList().appendRun({2, 0});
    m.runList().appendRun({3, 1});
    m.runList().appendRun({4, 0});
    ZAttrString text(QStringLiteral("a\u0001bxc"));
    auto pair = ZBBiFont::biFontWithBase_kanji_size(roman, kanji, 12);
    m.applyToString_range_biFont(&text, {0, uint64_t(text.length())}, pair.get());
    // U+0001 is swapped for the graphic; before the "x" one is inserted and "c" moves on.
    EXPECT_EQ(text.string(), QStringLiteral("a\ufffcb\ufffcxc"));
    EXPECT_EQ(attachmentOfAttributes(text.attributesAtIndex(1)), g);
    EXPECT_EQ(attachmentOfAttributes(text.attributesAtIndex(3)), g);
    EXPECT_EQ(attachmentOfAttributes(text.attributesAtIndex(4)), nullptr);
    EXPECT_EQ(attachmentOfAttributes(text.attributesAtIndex(5)), nullptr);
}

TEST_F(StyleTest, PlainStringStaysPlainWithDefaultStyles)
{
    ZBQDAttributes m;
    ZBQDStyle s;
    // With the size of the default pair and nothing else set, the style adds nothing that would
    // need attributes.
    s.setFontSize(defaultBiFont()->fontSize());
    m.styleList().addStyle(s);
    m.runList().appendRun({0, 0});
    const QString str = QStringLiteral("plain");
    auto t = m.kstextWithString_biFont_isMutable(&str, nullptr, false);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->isAttributed());
    EXPECT_FALSE(t->isMutable());
    ZBQDStyle bold = s;
    bold.setQdFace(kQDBold);
    m.styleList().appendStyle(bold);
    m.runList().appendRun({2, 1});
    t = m.kstextWithString_biFont_isMutable(&str, nullptr, false);
    ASSERT_TRUE(t);
    // The bold run forces attributes, and the result is then mutable although false was passed.
    EXPECT_TRUE(t->isAttributed());
    EXPECT_TRUE(t->isMutable());
    EXPECT_EQ(qdFaceFromAttributes(t->attributedString().attributesAtIndex(3)) & kQDBold, kQDBold);
    EXPECT_EQ(qdFaceFromAttributes(t->attributedString().attributesAtIndex(0)), 0);
    EXPECT_FALSE(m.kstextWithString_biFont_isMutable(nullptr, nullptr, false));
}
