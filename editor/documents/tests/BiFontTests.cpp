/*
 * Exercises the pairing of a base font with a kanji font: which characters take the kanji half,
 * how a pair is replaced piece by piece, how it is spread over mixed text, and how one is guessed
 * back from styled text. The tests share the roman and kanji fonts and often compare pointers,
 * because an unchanged pair is expected to come back as the same object.
 */
#include "StyleTestMain.h"
#include "ZBDocDefaults.h"

TEST_F(StyleTest, KanjiCharacters)
{
    struct Case {
        char16_t c;
        bool kanji;
    };
    // Kana, ideographs, the ideographic comma and both the full-width and half-width forms take
    // the kanji font. Greek, box drawing, backslash and the yen sign stay roman.
    const Case cases[] = {{u'A', false},   {0x3042, true},  {0x6F22, true}, {0x3001, true}, {0xFF71, true},
                          {0x03B1, false}, {0x2500, false}, {0xFF21, true}, {u'\\', false}, {0x00A5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(isKanjiCharAtIndex(QString(QChar(c.c)), 0), c.kanji) << std::hex << int(c.c);
    // Index 10 lies past the three characters and still gives true here, where the text ends in
    // kana. An empty string gives false.
    EXPECT_TRUE(isKanjiCharAtIndex(QStringLiteral("ab\u3042"), 10));
    EXPECT_FALSE(isKanjiCharAtIndex(QString(), 0));
    // An empty range, or one starting past the end, is not all kanji, so callers cannot rely on it
    // being vacuously true.
    EXPECT_FALSE(rangeIsAllKanji(QStringLiteral("\u3042\u3044"), {0, 0}));
    EXPECT_FALSE(rangeIsAllKanji(QStringLiteral("\u3042\u3044"), {5, 2}));
    EXPECT_TRUE(rangeIsAllKanji(QStringLiteral("\u3042\u3044a"), {0, 2}));
    EXPECT_FALSE(rangeIsAllKanji(QStringLiteral("\u3042\u3044a"), {0, 3}));
}

TEST_F(StyleTest, ReplacingInAPair)
{
    auto pair = ZBBiFont::biFontWithBase_kanji_size(roman, kanji, 12);
    // A difference of 0.005 is too small to make a new pair, and size 0 means no change. Both must
    // return the very same object.
    EXPECT_EQ(ZBBiFont::biFontByReplacingWithSize(pair, 12.005), pair);
    EXPECT_EQ(ZBBiFont::biFontByReplacingWithSize(pair, 0), pair);
    auto bigger = ZBBiFont::biFontByReplacingWithSize(pair, 14);
    EXPECT_NE(bigger, pair);
    EXPECT_EQ(bigger->baseFont(), roman);
    EXPECT_EQ(bigger->kanjiFont(), kanji);
    ZBFont* gothic = findSuiteFont(QStringLiteral("HiraKakuPro-W3"));
    ASSERT_TRUE(gothic);
    // A null base font and size 0 leave those parts of the original alone, so only the kanji half
    // changes and the size stays 12.
    ZBBiFont other(nullptr, gothic, 0);
    auto replaced = ZBBiFont::biFontByReplacingWithBiFont(pair, &other);
    EXPECT_EQ(replaced->baseFont(), roman);
    EXPECT_EQ(replaced->kanjiFont(), gothic);
    EXPECT_DOUBLE_EQ(replaced->fontSize(), 12);
    EXPECT_EQ(ZBBiFont::biFontByReplacingWithBiFont(pair, nullptr), pair);
    ASSERT_TRUE(pair->romanNSFont());
    EXPECT_DOUBLE_EQ(pair->romanNSFont()->size, 12);
}

TEST_F(StyleTest, DefaultsPairComesFromTheRegistry)
{
    auto pair = defaultBiFont();
    EXPECT_EQ(pair->baseFont(), roman);
    EXPECT_EQ(pair->kanjiFont(), kanji);
    EXPECT_EQ(defaultBiFont(), pair);  // kept while the names stay
}

TEST_F(StyleTest, PairOnMixedJapaneseAndLatinText)
{
    // "TeX で「日本語」を組む。ｶﾀｶﾅ and αβ"
    const QString s = QStringLiteral(
        "TeX \u3067\u300c\u65e5\u672c\u8a9e\u300d\u3092\u7d44\u3080\u3002\uff76\uff80\uff76\uff85 and \u03b1\u03b2");
    ZAttrString text(s);
    auto pair = ZBBiFont::biFontWithBase_kanji_size(roman, kanji, 13);
    applyPlainBiFont(&text, {0, uint64_t(text.length())}, *pair);
    // The expected font comes from the character test itself, so this checks that the runs are
    // split exactly where that test changes its answer.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const PlistDict d = text.attributesAtIndex(i);
        EXPECT_EQ(fontOfAttributes(d), isKanjiCharAtIndex(s, uint64_t(i)) ? kanji : roman) << i;
        EXPECT_DOUBLE_EQ(fontSizeOfAttributes(d), 13);
    }
    EXPECT_EQ(fontOfAttributes(text.attributesAtIndex(s.size() - 1)), roman);  // Greek stays roman

    // Fixing other fonts keeps each run's size and face.
    ZBFont* serif = findSuiteFont(QStringLiteral("Times-Roman"));
    ASSERT_TRUE(serif);
    PlistDict bold = fontAttrs(serif, 10);
    applyQDFaceToAttributes(kQDBold, bold, true);
    ZAttrString other(QStringLiteral("ab\u3042"), bold);
    fixBiFontInRange(&other, {0, 3}, *pair);
    EXPECT_EQ(fontOfAttributes(other.attributesAtIndex(0)), roman);
    EXPECT_EQ(fontOfAttributes(other.attributesAtIndex(2)), kanji);
    EXPECT_DOUBLE_EQ(fontSizeOfAttributes(other.attributesAtIndex(2)), 10);
    EXPECT_EQ(qdFaceFromAttributes(other.attributesAtIndex(0)), kQDBold);
    EXPECT_EQ(qdFaceFromAttributes(other.attributesAtIndex(2)), kQDBold);
    // A second pass with the same pair must leave the text equal, so the fix can be repeated
    // without drift.
    const ZAttrString before = other;
    fixBiFontInRange(&other, {0, 3}, *pair);
    EXPECT_TRUE(other == before);
}

// A text read from a file gets the same runs as the pair applied to it afterwards would give.
TEST_F(StyleTest, NewTextWithTheDefaultPair)
{
    // The samples mix TeX commands, kana, half-width katakana and Greek, and end with a null
    // string, for which both ways must agree too.
    for (const QString& s :
         {QStringLiteral("\\section{\u7b2c1\u7bc0} TeX \u3067\u300c\u65e5\u672c\u8a9e\u300d$x^2$\uff76\uff80 \u03b1\n"),
          QStringLiteral("\u3042"), QStringLiteral("ascii only"), QString()}) {
        ZAttrString expected(s);
        applyBiFontToRange(&expected, {0, uint64_t(expected.length())}, *defaultBiFont(), 0);
        const ZAttrString made = attributedStringWithBiFont(s);
        EXPECT_TRUE(made == expected) << s.toStdString();
        EXPECT_EQ(made.runCount(), expected.runCount());
    }
}

TEST_F(StyleTest, GuessingAPairAndTypingAttributes)
{
    ZBFont* serif = findSuiteFont(QStringLiteral("Times-Roman"));
    ASSERT_TRUE(serif);
    // 300 characters at size 12 outweigh 100 at size 14, so the guess takes font and size from the
    // first run. With no kanji in the text, the kanji half stays null.
    ZAttrString text(QString(300, 'a'), fontAttrs(roman, 12));
    text.append(ZAttrString(QString(100, 'b'), fontAttrs(serif, 14)));
    auto guess = guessBiFontOfText(&text);
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->baseFont(), roman);
    EXPECT_EQ(guess->kanjiFont(), nullptr);
    EXPECT_DOUBLE_EQ(guess->fontSize(), 12);
    EXPECT_FALSE(guessBiFontOfText(nullptr));
    EXPECT_EQ(mostUsedKey({{"x", 2}, {"y", 2}}), QStringLiteral("x"));
    EXPECT_FALSE(mostUsedKey({}));

    PlistDict typing = fontAttrs(roman, 12);
    typing.set(ZAttr::ForegroundColor, colorValue(1, 0, 0));
    typing.set(QStringLiteral("Other"), 1);
    // Font and size come from the pair, 16 rather than the typed 12, and the colour is not carried
    // over.
    const PlistDict k = kanjiTypingAttributes(typing, *ZBBiFont::biFontWithBase_kanji_size(roman, kanji, 16));
    EXPECT_EQ(fontOfAttributes(k), kanji);
    EXPECT_DOUBLE_EQ(fontSizeOfAttributes(k), 16);
    EXPECT_FALSE(k.contains(ZAttr::ForegroundColor));
    ZAttrString t(QStringLiteral("abc"), typing);
    // Unlike the call above, this keeps the colour and drops only the key that is not a text
    // attribute.
    removeNonTextAttributes(&t, {0, 3});
    EXPECT_FALSE(t.attributesAtIndex(1).contains(QStringLiteral("Other")));
    EXPECT_TRUE(t.attributesAtIndex(1).contains(ZAttr::ForegroundColor));
}
