// Rough find: what the source reduces to, the texts cut around a place, the scoring search and
// the find request read from scripting arguments.
#include "PlistValue.h"
#include "ZBRoughFind.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QString reduced(const QString& text)
{
    return reduceTextForRoughFind(text, 0, uint64_t(text.size()), nullptr, nullptr);
}

}  // namespace

TEST(RoughFind, SourceReducesToTheLettersThePageShows)
{
    struct Case {
        const char* source;
        const char* reduced;
    };
    const Case cases[] = {
        {"\\begin{itemize}", ""},
        {"\\end{itemize} after", "after"},
        {"\\section{Intro}", "intro"},
        {"50\\% of", "of"},
        {"a % comment", "a"},
        {"Mixed CASE", "mixedcase"},
        {"吾輩は\\textbf{猫}である。", "吾輩は猫である。"},
        // A control word runs over letters and double-byte characters alike.
        {"\\TeX日本語 x", "x"},
        {"\\日本語a b", "b"},
        // An environment without its closing brace on the line is a plain control word.
        {"\\begin{list\n}rest", "listrest"},
        // Letters above U+007F count only in the C locale's letter classes: none.
        {"café naïve", "cafnave"},
        {"half ｶﾅ full カナ", "halffullカナ"},
        {"end\\", "end"},
        {"\\\\ line", "line"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reduced(QString::fromUtf8(c.source)), QString::fromUtf8(c.reduced)) << c.source;
}

TEST(RoughFind, ReductionKeepsPositionsAndStopsAtAComment)
{
    const QString text = QStringLiteral("Ab \\cs c%x\nde");
    std::vector<uint64_t> map;
    uint64_t end = 0;
    EXPECT_EQ(reduceTextForRoughFind(text, 0, 11, &map, &end), QStringLiteral("abc"));
    EXPECT_EQ(map, (std::vector<uint64_t>{0, 1, 7}));
    // The comment ends the range at the end of the line of its last character.
    EXPECT_EQ(end, 11u);
    // A control word that runs past the range moves the end past it.
    EXPECT_EQ(reduceTextForRoughFind(text, 3, 2, nullptr, &end), QString());
    EXPECT_EQ(end, 6u);
    EXPECT_EQ(roughFindKey(QStringLiteral("Ab,1 猫。")), QStringLiteral("ab猫。"));
    EXPECT_EQ(roughFindKey(QString()), QStringLiteral(""));
}

TEST(RoughFind, TextsAroundTheCaretAndTheSelection)
{
    const QString text = QStringLiteral("first line\nsecond Line here\nthird");
    struct Case {
        ZRange range;
        const char* previous;
        const char* main;
        uint64_t length;
    };
    const Case cases[] = {
        {{18, 0}, "firstlinesecond", "lineherethird", 0},
        {{18, 4}, "firstlinesecond", "lineherethird", 4},
        // One reduced character is no selection.
        {{18, 1}, "firstlinesecond", "lineherethird", 0},
        // At the start of the text there is nothing before.
        {{0, 0}, "", "firstlinesecondlineherethird", 0},
    };
    for (const Case& c : cases) {
        ZRange range = c.range;
        QString previous, main;
        cutFindSpecTexts(text, &range, &previous, &main, 512, 512, nullptr);
        EXPECT_EQ(previous, QString::fromUtf8(c.previous)) << c.range.location << "+" << c.range.length;
        EXPECT_EQ(main, QString::fromUtf8(c.main)) << c.range.location << "+" << c.range.length;
        EXPECT_EQ(range.length, c.length) << c.range.location << "+" << c.range.length;
    }
    // A caret on an empty line takes the next line with text, and moves there.
    const QString blank = QStringLiteral("ab\n\n\ncd\n");
    ZRange range{3, 0};
    QString previous, main;
    fillFindSpecTexts(blank, &range, &previous, &main);
    EXPECT_EQ(main, QStringLiteral("cd"));
    EXPECT_EQ(previous, QStringLiteral("ab"));
    EXPECT_EQ(range, (ZRange{5, 0}));
    // Limits: the main text stops after the line that reaches it, then at 512 characters.
    QString lines;
    for (int i = 0; i < 200; ++i)
        lines += QStringLiteral("abcdefghij\n");
    range = {0, 0};
    fillFindSpecTexts(lines, &range, &previous, &main);
    EXPECT_EQ(main.size(), 512);
    QString shortMain;
    range = {0, 0};
    cutFindSpecTexts(lines, &range, nullptr, &shortMain, 0, 25, nullptr);
    EXPECT_EQ(shortMain.size(), 30);
}

TEST(RoughFind, ScoringFindsTheBestPlace)
{
    const QString line = QStringLiteral("xxabcdyy");
    // Score 4 at "c" equals the query's length: with select the match covers "cd".
    EXPECT_EQ(findRoughMatch(line, {0, 8}, QStringLiteral("ab"), QStringLiteral("cd"), true), (ZRange{4, 2}));
    // Without select: four characters from "c", within the line.
    EXPECT_EQ(findRoughMatch(line, {0, 8}, QStringLiteral("ab"), QStringLiteral("cd"), false), (ZRange{4, 4}));
    EXPECT_EQ(findRoughMatch(QStringLiteral("xxabcd\nyy"), {0, 9}, QStringLiteral("ab"), QStringLiteral("cd"), false),
              (ZRange{4, 2}));
    // Two equally good places: the earlier wins.
    const QString twice = QStringLiteral("ab cd\nab cd\n");
    EXPECT_EQ(findRoughMatch(twice, {0, 12}, QStringLiteral("ab"), QStringLiteral("cd"), true), (ZRange{3, 2}));
    EXPECT_EQ(findRoughMatch(twice, {6, 6}, QStringLiteral("ab"), QStringLiteral("cd"), true), (ZRange{9, 2}));
    // Positions go back through commands and spaces to the source.
    const QString source = QStringLiteral("\\section{Intro} Text \\emph{here}");
    EXPECT_EQ(
        findRoughMatch(source, {0, uint64_t(source.size())}, QStringLiteral("intro"), QStringLiteral("texthere"), true),
        (ZRange{16, 15}));
    // A partial match is shown as four characters.
    EXPECT_EQ(findRoughMatch(line, {0, 8}, QString(), QStringLiteral("cdzz"), true), (ZRange{4, 4}));
    EXPECT_TRUE(findRoughMatch(line, {0, 8}, QString(), QStringLiteral("qq"), true).isNotFound());
    EXPECT_TRUE(findRoughMatch(line, {0, 8}, QString(), QString(), true).isNotFound());
}

TEST(RoughFind, AMatchOnlyOfTheTextBeforeEndsWhereItStarts)
{
    // "ab" matches backwards before "q"; nothing of "zz" matches forwards.
    const QString text = QStringLiteral("xxab q rest\nnext");
    EXPECT_EQ(findRoughMatch(text, {0, uint64_t(text.size())}, QStringLiteral("ab"), QStringLiteral("zz"), true),
              (ZRange{5, 4}));
    // At the end of its line the four characters are cut there.
    const QString atEnd = QStringLiteral("xxab q\nnext");
    EXPECT_EQ(findRoughMatch(atEnd, {0, 6}, QStringLiteral("ab"), QStringLiteral("zz"), false), (ZRange{5, 1}));
}

TEST(RoughFind, ShowingWithinLinesFallsBackToTheirFirstCharacter)
{
    const QString text = QStringLiteral("one\ntwo words\nthree\n");
    bool matched = false;
    EXPECT_EQ(findRoughlyInText(text, QString(), QStringLiteral("words"), true, ZRange{4, 10}, &matched),
              (std::optional<ZRange>(ZRange{8, 5})));
    EXPECT_TRUE(matched);
    EXPECT_EQ(findRoughlyInText(text, QString(), QStringLiteral("zzz"), true, ZRange{4, 10}, &matched),
              (std::optional<ZRange>(ZRange{4, 1})));
    EXPECT_FALSE(matched);
    EXPECT_FALSE(findRoughlyInText(text, QString(), QStringLiteral("zzz"), true, ZRange{4, 0}, &matched));
    EXPECT_FALSE(findRoughlyInText(text, QString(), QStringLiteral("zzz"), true, std::nullopt, &matched));
    EXPECT_FALSE(findRoughlyInText(text, QStringLiteral("one"), QString(), true, std::nullopt, &matched));
}

TEST(RoughFind, RequestFromScriptingArguments)
{
    struct Lines {
        std::optional<int64_t> start, until, single;
        ZRange expected;
    };
    const Lines lines[] = {
        {10, 12, std::nullopt, {10, 2}},
        {10, 10, 7, {7, NSNotFound}},
        {10, 10, std::nullopt, ZRange::notFound()},
        {12, 10, std::nullopt, ZRange::notFound()},
        {5, std::nullopt, std::nullopt, {5, NSNotFound}},
        {5, -1, std::nullopt, {5, NSNotFound}},
        {std::nullopt, 4, std::nullopt, {0, 4}},
        {-1, -1, 3, {3, NSNotFound}},
        {std::nullopt, std::nullopt, -2, ZRange::notFound()},
    };
    for (const Lines& l : lines) {
        PlistDict args;
        args.set("text", QStringLiteral("abc"));
        if (l.start)
            args.set("startLine", *l.start);
        if (l.until)
            args.set("untilLine", *l.until);
        if (l.single)
            args.set("sourceLine", *l.single);
        const std::unique_ptr<ZBTeXFindSpec> spec = ZBTeXFindSpec::texFindSpecWithArguments_caller(args, 0);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->srcLineRange, l.expected)
            << l.start.value_or(-99) << " " << l.until.value_or(-99) << " " << l.single.value_or(-99);
    }

    PlistDict args;
    args.set("", QStringLiteral("吾輩ab"));
    args.set("text", QStringLiteral("other"));
    args.set("previousText", QStringLiteral("xy"));
    args.set("selectedLength", int64_t(3));
    args.set("selecting", true);
    args.set("withSource", QStringLiteral("ch/one.tex"));
    const std::unique_ptr<ZBTeXFindSpec> spec = ZBTeXFindSpec::texFindSpecWithArguments_caller(args, 0x6756'6C76);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->mainStr, QStringLiteral("吾輩ab"));
    EXPECT_EQ(spec->prevStr, QStringLiteral("xy"));
    EXPECT_EQ(spec->selectedLength, 3u);
    EXPECT_TRUE(spec->isSelected);
    EXPECT_FALSE(spec->needsReopen);
    EXPECT_EQ(spec->srcPath, QStringLiteral("ch/one.tex"));
    EXPECT_EQ(spec->caller, 0x6756'6C76u);

    // No main text, or one with characters that are no letters, is refused.
    for (const char* bad : {"ab1", "a b", "x-y"}) {
        PlistDict b;
        b.set("text", QString::fromUtf8(bad));
        EXPECT_FALSE(ZBTeXFindSpec::texFindSpecWithArguments_caller(b, 0)) << bad;
    }
    EXPECT_FALSE(ZBTeXFindSpec::texFindSpecWithArguments_caller(PlistDict(), 0));
    PlistDict empty;
    empty.set("text", QStringLiteral(""));
    EXPECT_TRUE(ZBTeXFindSpec::texFindSpecWithArguments_caller(empty, 0));
}
