/*
 * Checks the string helpers on short literals whose UTF-16 indices can be counted by hand. The
 * tests are independent of each other; the line tests alone go through a small adapter that turns
 * three output pointers into one comparable value. Many expectations pin down how failure is told:
 * a not-found range, false, a null string or an empty result, depending on the helper.
 * Out-of-range indices and lengths are part of the contract and are either cut to the string or
 * answered as no match. One test runs a real shell, so it needs a POSIX system.
 */
#include "StringUtils.h"
#include "ZBText.h"

#include <gtest/gtest.h>

namespace {

// The three outputs of the line helpers as one value, so a table row can state them in braces. The
// end lies after the line break and contentsEnd before it: for "b\n" at index 2 they are 4 and 3.
struct Bounds {
    uint64_t start, end, contentsEnd;
    bool operator==(const Bounds&) const = default;
};

Bounds boundsAt(const QString& s, uint64_t index, int64_t offset)
{
    // No expected row contains 99, so an output the helper leaves unwritten shows up as a
    // mismatch.
    Bounds b{99, 99, 99};
    lineBoundsAtLineOffset(s, index, offset, &b.start, &b.end, &b.contentsEnd);
    return b;
}

TEST(Lines, CountAndBounds)
{
    const QString abc = QStringLiteral("a\nb\nc");
    EXPECT_EQ(countLinesInRange(abc, 0, 5), 3u);
    EXPECT_EQ(countLinesInRange(abc, 0, 0), 0u);
    // The range covers "a\n". The break closes that line, and the empty rest behind it is not
    // counted as another one.
    EXPECT_EQ(countLinesInRange(abc, 0, 2), 1u);
    // The length 100 is cut at the end of the string, leaving "b\nc".
    EXPECT_EQ(countLinesInRange(abc, 2, 100), 2u);
    EXPECT_EQ(countLinesInRange(QString(), 0, 10), 0u);
    // CR LF counts as one break; every other break character ends a line too.
    EXPECT_EQ(countLinesInRange(QStringLiteral("a\r\nb\rc\u2028d"), 0, 8), 4u);

    struct Case {
        const char* name;
        QString text;
        uint64_t index;
        int64_t offset;
        Bounds expected;
    };
    // The index picks a line and the offset moves from there by whole lines. From index 2 in "b",
    // offset -1 lands on "a\n", which gives 0, 2, 1. Moving past either end gives an empty range,
    // at 5 behind the last line and at 0 before the first.
    const Case cases[] = {
        {"own line", abc, 2, 0, {2, 4, 3}},
        {"next line", abc, 0, 1, {2, 4, 3}},
        {"past the last line", abc, 4, 1, {5, 5, 5}},
        {"two past", abc, 0, 5, {5, 5, 5}},
        {"before the first", abc, 0, -1, {0, 0, 0}},
        {"line before the second", abc, 2, -1, {0, 2, 1}},
        {"two before the third", abc, 4, -2, {0, 2, 1}},
        {"CR LF is one break", QStringLiteral("ab\r\ncd"), 5, -1, {0, 4, 2}},
        {"index in the LF of CR LF", QStringLiteral("ab\r\ncd"), 3, 0, {0, 4, 2}},
        {"index past the end is cut", abc, 50, 0, {4, 5, 5}},
        {"null string", QString(), 3, 1, {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boundsAt(c.text, c.index, c.offset), c.expected) << c.name;

    uint64_t start = 9, end = 9;
    // Index 3 is the break that ends "b", and it still belongs to that line. The null pointer
    // shows that a caller may leave out an output it does not need.
    lineBoundsAtIndex(abc, 3, &start, &end, nullptr);
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 4u);
}

TEST(Comparisons, AnchoredPrefixesSuffixesAndRanges)
{
    const QString s = QStringLiteral("Chapter.TeX");
    EXPECT_TRUE(matchesAtIndex(s, "ter", 4, 0));
    EXPECT_FALSE(matchesAtIndex(s, "ter", 3, 0));
    // With the backwards option the index is where the match ends, not where it begins: "ter"
    // occupies 4 to 7.
    EXPECT_TRUE(matchesAtIndex(s, "ter", 7, kCompareBackwards));
    EXPECT_FALSE(matchesAtIndex(s, "x", 99, 0));
    EXPECT_TRUE(hasPrefixWithOptions(s, "chap", kCompareCaseInsensitive));
    EXPECT_FALSE(hasPrefixWithOptions(s, "chap", 0));
    EXPECT_TRUE(hasSuffixWithOptions(s, ".tex", kCompareCaseInsensitive));
    EXPECT_FALSE(hasSuffixWithOptions(s, "", 0));

    // The default comparison takes canonically equivalent forms as equal; the literal one not.
    const QString composed = QStringLiteral("がくせい.tex");
    // The first character is two code units here and one in the composed string, so the matched
    // part can differ in length from the prefix.
    const QString decomposed = QStringLiteral("か\u3099くせい");
    EXPECT_TRUE(hasPrefixWithOptions(composed, decomposed, 0));
    EXPECT_FALSE(hasPrefixWithOptions(composed, decomposed, kCompareLiteral));
    EXPECT_TRUE(hasPrefixWithOptions(decomposed + ".tex", QStringLiteral("がく"), 0));
    // The bare kana is followed by its combining mark. A match would split one character in two,
    // so it is refused.
    EXPECT_FALSE(hasPrefixWithOptions(decomposed, QStringLiteral("か"), 0));
    EXPECT_TRUE(hasSuffixWithOptions(QStringLiteral("Cafe\u0301"), QStringLiteral("CAFÉ"), kCompareCaseInsensitive));

    const QString t = QStringLiteral("abcABCabc");
    EXPECT_EQ(findString(t, "abc", 0), (ZRange{0, 3}));
    EXPECT_EQ(findString(t, "abc", kCompareBackwards), (ZRange{6, 3}));
    // The search starts at 1 and so misses the match at 0. The locations returned count from the
    // start of the string, not of the range.
    EXPECT_EQ(rangeOfStringInRange(t, "abc", 1, 8, 0), (ZRange{6, 3}));
    EXPECT_EQ(rangeOfStringInRange(t, "abc", 1, 8, kCompareCaseInsensitive), (ZRange{3, 3}));
    EXPECT_TRUE(rangeOfStringInRange(t, "abc", 1, 8, kCompareAnchored).isNotFound());
    // Anchored and backwards together demand a match that ends exactly at the end of the range,
    // here 6 to 9.
    EXPECT_EQ(rangeOfStringInRange(t, "abc", 0, 9, kCompareAnchored | kCompareBackwards), (ZRange{6, 3}));
    EXPECT_TRUE(rangeOfStringInRange(t, "abc", 20, 5, 0).isNotFound());
    EXPECT_TRUE(findString(t, "", 0).isNotFound());
    EXPECT_EQ(rangeOfStringInRange(t, "abc", 6, 100, 0), (ZRange{6, 3}));

    // Only the non-literal bit asks the range search for equivalent forms.
    const QString mixed = QStringLiteral("か\u3099と が");
    EXPECT_EQ(findString(mixed, QStringLiteral("が"), 0), (ZRange{4, 1}));
    // The range found has length 2 although the needle has length 1, because it covers the kana
    // and its mark. Callers must use the returned length, not the needle's.
    EXPECT_EQ(findString(mixed, QStringLiteral("が"), kCompareNonLiteral), (ZRange{0, 2}));
    EXPECT_EQ(findString(mixed, QStringLiteral("が"), kCompareNonLiteral | kCompareBackwards), (ZRange{4, 1}));
    EXPECT_TRUE(findString(mixed, QStringLiteral("か"), kCompareNonLiteral).isNotFound());
    EXPECT_TRUE(findString(mixed, QStringLiteral("と"), kCompareNonLiteral | kCompareAnchored).isNotFound());

    EXPECT_TRUE(endsWithLineBreak(QStringLiteral("a\u2029")));
    EXPECT_FALSE(endsWithLineBreak(QString()));
    EXPECT_TRUE(isASCIIOnly(QStringLiteral("plain \\TeX")));
    EXPECT_FALSE(isASCIIOnly(QStringLiteral("¥")));
}

TEST(PrefixSuffix, RemovedOnlyWhenThere)
{
    bool flag = false;
    EXPECT_EQ(removeSuffix("file.tex", ".tex", &flag), "file");
    EXPECT_TRUE(flag);
    // The flag is still true from the call before, so this also proves that a miss resets it.
    EXPECT_EQ(removeSuffix("file", ".tex", &flag), "file");
    EXPECT_FALSE(flag);
    EXPECT_EQ(removePrefix("~/doc", "~/", &flag), "doc");
    EXPECT_TRUE(flag);
    EXPECT_EQ(removePrefix("doc", "", &flag), "doc");
    EXPECT_FALSE(flag);
}

TEST(ShellQuote, QuotesForAPosixShell)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Runs without a quote go into single quotes and the quote itself into double quotes: "it's"
    // becomes 'it', "'" and 's' joined together. No empty pair is written where a quote stands
    // first or last, and empty input gives empty output, not an empty shell argument.
    const Case cases[] = {
        // clang-format off
        {"abc", "'abc'"},
        {"'", "\"'\""},
        {"'x", "\"'\"'x'"},
        {"x'", "'x'\"'\""},
        {"it's", "'it'\"'\"'s'"},
        {"a b;rm -rf $HOME", "'a b;rm -rf $HOME'"},
        {"", ""},
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(shellQuote(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
    EXPECT_TRUE(shellQuote(QString()).isNull());
}

TEST(ShellQuote, RoundTripsThroughARealShell)
{
    for (const QString& s : {QStringLiteral("it's"), QStringLiteral("'x'"), QStringLiteral("日本 語$`\\\"")}) {
        // With %s, printf writes its argument as it is and adds no newline, so the output can be
        // compared directly. An unquoted $, backtick or backslash would be changed by the shell
        // first.
        const QString command = QStringLiteral("printf %s ") + shellQuote(s);
        FILE* p = popen(command.toUtf8().constData(), "r");
        ASSERT_TRUE(p);
        char buf[256] = {};
        const size_t n = fread(buf, 1, sizeof buf - 1, p);
        pclose(p);
        EXPECT_EQ(QString::fromUtf8(buf, qsizetype(n)), s);
    }
}

TEST(PastedText, YenAndLineBreaksNormalised)
{
    // CR LF must collapse to one newline, while CR, U+2028, U+000B and U+0085 each give one. The
    // yen sign turns into the backslash that TeX commands start with.
    EXPECT_EQ(normalizedPastedString(QStringLiteral("¥section\r\na\rb\u2028c\u000Bd\u0085e")),
              "\\section\na\nb\nc\nd\ne");
    const ZBText t = normalizedPastedText(QStringLiteral("x\r\n"));
    EXPECT_EQ(t.string(), "x\n");
    EXPECT_TRUE(normalizedPastedString(QString()).isNull());
}

TEST(WordRange, DoubleClickSelection)
{
    const ZAttrString s(QStringLiteral("foo.bar baz"));
    EXPECT_EQ(wordRangeAtIndex(s, 4), (ZRange{4, 3}));
    // The dot at 3 belongs to neither neighbour and is selected by itself.
    EXPECT_EQ(wordRangeAtIndex(s, 3), (ZRange{3, 1}));
    EXPECT_EQ(wordRangeAtIndex(s, 0), (ZRange{0, 3}));
    // An index behind the end falls back to the last word, "baz" at 8.
    EXPECT_EQ(wordRangeAtIndex(s, 100), (ZRange{8, 3}));
    EXPECT_EQ(wordRangeAtIndex(ZAttrString(), 5), (ZRange{0, 0}));
    const ZAttrString tex(QStringLiteral("\\section{日本語}"));
    // The backslash and the brace bound the word, so neither is selected with it.
    const ZRange w = wordRangeAtIndex(tex, 3);
    EXPECT_EQ(tex.string().mid(qsizetype(w.location), qsizetype(w.length)), "section");
}

TEST(ByteConversion, NeverLossy)
{
    EXPECT_FALSE(dataFromString(QStringLiteral("TeX 漢字"), kCFStringEncodingASCII));
    EXPECT_FALSE(stringFromBytes("abc", 3, 0xFFFF));
    // A null pointer fails even with length 0, whereas an empty literal of length 0 gives an empty
    // string, as the last check shows.
    EXPECT_FALSE(stringFromBytes(nullptr, 0, kCFStringEncodingUTF8));
    EXPECT_FALSE(stringFromBytes("\xff\xfe\xfd", 3, kCFStringEncodingUTF8));

    const auto sjis = dataFromString(QStringLiteral("日本語"), kCFStringEncodingDOSJapanese);
    ASSERT_TRUE(sjis);
    EXPECT_EQ(*sjis, QByteArray("\x93\xfa\x96\x7b\x8c\xea"));
    EXPECT_EQ(stringFromData(*sjis, kCFStringEncodingDOSJapanese), QStringLiteral("日本語"));
    const auto euc = dataFromString(QStringLiteral("日本語"), kCFStringEncodingEUC_JP);
    ASSERT_TRUE(euc);
    EXPECT_EQ(*euc, QByteArray("\xc6\xfc\xcb\xdc\xb8\xec"));
    EXPECT_EQ(stringFromBytes("", 0, kCFStringEncodingUTF8), QString(""));
}

TEST(RegularExpressions, NewFromPattern)
{
    QString error;
    EXPECT_TRUE(newRegularExpression(QStringLiteral("\\\\begin\\{(\\w+)\\}"), 0, &error));
    // An unclosed bracket gives no expression, and the reason comes back through the error string.
    EXPECT_FALSE(newRegularExpression(QStringLiteral("[unclosed"), 0, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
