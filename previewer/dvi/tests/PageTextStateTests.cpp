// Source specials, script runs and the find state on small cases: the record rules, the
// source range around a place, matching typed text in the text TeX set, and shaping a found
// place for display.
#include "DVIStateTestKit.h"
#include "SDVIIORec.h"
#include "ZBFont.h"
#include "ZBStyleBlock.h"
#include "ZDVIFindState.h"
#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZDVISourceSync.h"
#include "PlistValue.h"
#include "TextEncoding.h"

#include <gtest/gtest.h>

namespace {

// Keeps one special state for all its pages, as a book does, and beside each page's bytes the
// information saved for that page. What one page leaves in the state, such as the current source
// file, thereby reaches the next. Add every page and then call prescan before running a single
// page in another mode, since such a run restores what the prescan saved.
struct SpecialsBook {
    ZDVISpclBuff state{0};
    std::vector<std::pair<std::vector<uint8_t>, SDVISpclInfo>> pages;

    void add(const std::vector<QByteArray>& specials) { pages.emplace_back(pageOfSpecials(specials), SDVISpclInfo()); }
    // Parses one page with a fresh port and output, so nothing but the special state can carry
    // over between runs. The port has no font list, which is enough for pages made of specials.
    void run(size_t page, uint32_t mode)
    {
        auto& [bytes, info] = pages[page];
        ZPageOutput out;
        ZDVIPort port(nullptr, out);
        state.beginParse(mode, &port);
        // The prescan meets the pages in order, so the state on arrival is the page's starting
        // state and has to be saved before the parse changes it. Every other mode puts that state
        // back first, which lets pages run in any order.
        if (mode & kDVIPrescan)
            state.savePageState(info);
        else
            state.restorePageState(info);
        port.parsePage(bytes.data(), bytes.size(), mode, nullptr, nullptr, &state);
    }
    void prescan()
    {
        for (size_t i = 0; i < pages.size(); ++i)
            run(i, kDVIPrescan);
    }
    // Reduces the records to file index and line, leaving their places in the text out of the
    // comparison.
    std::vector<std::pair<int64_t, uint64_t>> records(size_t page) const
    {
        std::vector<std::pair<int64_t, uint64_t>> r;
        for (const SSrcSpclRec& rec : pages[page].second.srcSpecials.records)
            r.emplace_back(rec.fileIndex, rec.line);
        return r;
    }
};

TEST(SourceSpecials, WhatIsRecorded)
{
    // The bytes are made by hand because a plain literal would reach the special as UTF-8 and
    // never try the other decoding.
    const QByteArray sjisName = encodeText(QStringLiteral("章一.tex"), kCFStringEncodingDOSJapanese).bytes;
    SpecialsBook book;
    book.add({"src:12 chap1.tex", "src:14", "src:20 chap1.tex"});
    book.add({"src:12chap1.tex", "src::12", "src:-3 x.tex", "src:7.9 x.tex", "src: 9 : y.tex", "src:x"});
    // The second special has no name, so it takes the file of the one before it and is recorded as
    // {3, 4}.
    book.add({"src:3 " + sjisName, "SRC:4"});
    book.prescan();
    EXPECT_EQ(book.records(0), (std::vector<std::pair<int64_t, uint64_t>>{{0, 12}, {0, 14}, {0, 20}}));
    EXPECT_EQ(book.records(1), (std::vector<std::pair<int64_t, uint64_t>>{{0, 12}, {1, 7}, {2, 9}}));
    // Keywords match in any case; the name not valid as UTF-8 is Shift JIS.
    EXPECT_EQ(book.records(2), (std::vector<std::pair<int64_t, uint64_t>>{{3, 3}, {3, 4}}));
    // Names stand in the order the book first uses them, and a repeated name adds no entry, so the
    // indexes in the records stay valid.
    EXPECT_EQ(book.state.srcState.fileNames, QStringList({QStringLiteral("chap1.tex"), QStringLiteral("x.tex"),
                                                          QStringLiteral("y.tex"), QStringLiteral("章一.tex")}));
}

// With no file in force, "src:5" has nothing to point to and is dropped. The name that comes later
// on the page is not applied to it backwards.
TEST(SourceSpecials, NoRecordBeforeAFileName)
{
    SpecialsBook book;
    book.add({"src:5", "src:6 a.tex"});
    book.prescan();
    EXPECT_EQ(book.records(0), (std::vector<std::pair<int64_t, uint64_t>>{{0, 6}}));
}

// A page's specials without a name belong to the file in force at that page's start, also
// when the page is run again after a later page left another file current.
TEST(SourceSpecials, APageKeepsItsOwnFile)
{
    SpecialsBook book;
    book.add({"src:1 a.tex"});
    book.add({"src:3", "src:4"});
    book.add({"src:1 b.tex"});
    book.prescan();
    // This leaves b.tex, index 1, as the current file. Without the restored state page 1 would
    // then give {1, 3} and {1, 4}.
    book.run(2, kDVISrc);
    book.run(1, kDVISrc);
    // Exactly two records also means that a source run does not pile its records on top of those
    // from the prescan.
    EXPECT_EQ(book.records(1), (std::vector<std::pair<int64_t, uint64_t>>{{0, 3}, {0, 4}}));
    // Other parses leave the records alone.
    book.run(1, kDVIDraw);
    EXPECT_EQ(book.records(1).size(), 2u);
}

// An SSrcInfo reads as file index, line, place in the text where that line begins, then the
// following line and its place. kSrcNone marks a value that is not known.
TEST(SourceSpecials, SourceRangeAroundAPlace)
{
    const ZSrcSpclList list{{{0, 10, 0}, {0, 12, 40}, {0, 15, 90}}, true};
    struct Case {
        uint64_t at;
        SSrcInfo want;
    };
    const Case cases[] = {
        {50, {0, 12, 40, 15, 90}},
        {95, {0, 15, 90, kSrcNone, kSrcNone}},
        {0, {0, 10, 0, 12, 40}},
    };
    for (const Case& c : cases) {
        SSrcInfo got;
        ASSERT_TRUE(getSrcInfo(list, c.at, &got));
        EXPECT_EQ(got, c.want) << c.at;
    }
    SSrcInfo got;
    ASSERT_TRUE(getSrcInfo(ZSrcSpclList{{{1, 10, 5}, {1, 12, 30}}, true}, 2, &got));
    EXPECT_EQ(got, (SSrcInfo{1, 0, 0, 10, 5}));
    // A first record that does not belong to the page's flow.
    ASSERT_TRUE(getSrcInfo(ZSrcSpclList{{{0, 50, 0}, {0, 8, 20}, {0, 9, 30}}, true}, 10, &got));
    EXPECT_EQ(got, (SSrcInfo{0, kSrcNone, 0, kSrcNone, kSrcNone}));
    // The next line is the next greater line of the same file.
    ASSERT_TRUE(getSrcInfo(ZSrcSpclList{{{0, 10, 0}, {1, 30, 20}, {0, 9, 25}, {0, 11, 30}}, true}, 5, &got));
    // The following line and its place come from different records: 9 is passed over for 11, while
    // the place is 20, where the very next record stands although it names another file.
    EXPECT_EQ(got, (SSrcInfo{0, 10, 0, 11, 20}));
    EXPECT_FALSE(getSrcInfo(ZSrcSpclList{}, 0, &got));
}

// Relative names on either side are resolved against the folder of the DVI file and cleaned of "."
// and ".." before they are compared, so sub/../b.tex equals ./b.tex.
TEST(SourceSpecials, PathsMatchAfterNormalising)
{
    const QStringList names = {QStringLiteral("./a.tex"), QStringLiteral("sub/../b.tex"), QStringLiteral("/abs/c.tex")};
    const QString dvi = QStringLiteral("/work/doc/main.dvi");
    EXPECT_EQ(sourceFileIndex(names, QStringLiteral("a.tex"), dvi), 0);
    EXPECT_EQ(sourceFileIndex(names, QStringLiteral("/work/doc/a.tex"), dvi), 0);
    EXPECT_EQ(sourceFileIndex(names, QStringLiteral("./b.tex"), dvi), 1);
    EXPECT_EQ(sourceFileIndex(names, QStringLiteral("/abs/c.tex"), dvi), 2);
    // This becomes /work/doc/c.tex, which is not /abs/c.tex: an equal file name in another folder
    // is no match.
    EXPECT_EQ(sourceFileIndex(names, QStringLiteral("c.tex"), dvi), -1);
    EXPECT_EQ(sourceFileIndex(names, QString(), dvi), -1);
}

std::shared_ptr<ZBStyleBlock> block(ZBFont* font, uint64_t at)
{
    return ZBStyleBlock::styleBlockWithFontSpec_size_color_blockLoc(ZBFontSpec::fontSpecWithFont(font), 10, {}, at);
}

// Two different roman fonts are needed to show that a change of font within one script opens no
// new run.
TEST(ScriptRuns, ChangeWithTheScriptOnly)
{
    ZBFont* roman = ZBFont::findFontFromName(QStringLiteral("LiberationSerif"));
    ZBFont* roman2 = ZBFont::findFontFromName(QStringLiteral("DejaVuSans"));
    ZBFont* jp = ZBFont::findFontFromName(QStringLiteral("IPAexMincho"));
    ASSERT_TRUE(roman->isValid() && roman2->isValid() && jp->isValid());
    ZScriptRunIterator it;
    makeScriptRuns({block(roman, 0)}, 20, &it);
    // One style block gives two script blocks. The second has no font and stands at the text
    // length, so that the last run has an end like the others.
    ASSERT_EQ(it.blocks.size(), 2u);
    EXPECT_EQ(it.blocks[1]->blockLoc(), 20u);
    EXPECT_EQ(it.blocks[1]->font(), nullptr);

    // The roman blocks at 5 and 8 join into one run from 5 to 10. The block at 30 lies past the
    // text length of 20 and is dropped, and the closing block stands at 20.
    makeScriptRuns({block(jp, 0), block(roman, 5), block(roman2, 8), block(jp, 10), block(roman, 15), block(jp, 30)},
                   20, &it);
    std::vector<std::pair<uint64_t, bool>> runs;
    for (const auto& b : it.blocks)
        runs.emplace_back(b->blockLoc(), b->sjis());
    EXPECT_EQ(runs,
              (std::vector<std::pair<uint64_t, bool>>{{0, true}, {5, false}, {10, true}, {15, false}, {20, false}}));
    // Place 12 lies in the run from 10 to 15. The later call with 3 shows that the iterator can
    // also go back, and 25 stops at the closing block.
    it.runAt(12);
    EXPECT_EQ(it.block().blockLoc(), 10u);
    EXPECT_EQ(it.runEnd, 15u);
    it.runAt(3);
    EXPECT_EQ(it.block().blockLoc(), 0u);
    EXPECT_EQ(it.runEnd, 5u);
    it.runAt(25);
    EXPECT_EQ(it.block().blockLoc(), 20u);

    // Reusing the iterator replaces its blocks. Even without input there is a first block, so
    // blocks[0] can be read without a test for emptiness.
    makeScriptRuns({}, 0, &it);
    ASSERT_EQ(it.blocks.size(), 2u);
    EXPECT_FALSE(it.blocks[0]->sjis());
}

// Builds script runs from the characters alone, without fonts. A block opens wherever the script
// changes and one more closes the list at the text length: "a漢b" gives blocks at 0, 1, 2 and 3.
// Places count UTF-16 units, as the match ranges do.
ZBScriptRuns runsOf(const QString& text)
{
    ZBScriptRuns runs;
    bool sjis = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const bool jp = (u >= 0x3000 && u < 0xA000) || (u >= 0xFF00 && u < 0xFFF0);
        // The first character has to open a run even when it is roman, because sjis starts out
        // false and would show no change.
        if (i == 0 || jp != sjis)
            runs.push_back(ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(nullptr, jp, uint64_t(i)));
        sjis = jp;
    }
    runs.push_back(ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(nullptr, false, uint64_t(text.size())));
    return runs;
}

// Digits, spaces and ASCII punctuation go and letters become lower case. Japanese punctuation
// stays, while half-width kana and accented letters are dropped.
TEST(FindState, NormalisedText)
{
    EXPECT_EQ(normalizeFindText(QStringLiteral("Figure 12: Results")), QStringLiteral("figureresults"));
    EXPECT_EQ(normalizeFindText(QStringLiteral("日本語、テキスト。ｶﾅ é")), QStringLiteral("日本語、テキスト。"));
    EXPECT_TRUE(normalizeFindText(QString()).isEmpty());
}

// The number matched counts normalised characters, those of the previous text included, whereas
// the range counts characters of the page as it stands and covers the main text.
struct MatchCase {
    const char* name;
    QString previous, main, page;
    uint64_t matched;
    ZRange range;
};

class FindMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(FindMatch, BestPlace)
{
    const MatchCase& c = GetParam();
    ZDVIFindState state;
    state.setTexts(c.previous, c.main);
    // The range is both input and output: it limits the search on entry, here to the whole text,
    // and holds the found place afterwards.
    ZRange range{0, NSNotFound};
    EXPECT_EQ(state.matchInText(c.page, runsOf(c.page), &range), c.matched);
    if (c.matched) {
        EXPECT_EQ(range, c.range);
    }
}

// In the caption 13 letters match over 18 page characters, since digits and punctuation lie
// between them. The ligature counts as two of four matches but one of three page characters. "the"
// before the first "cat" makes 6 matches, against 3 for the second. With no main text, the range
// is the one character after the previous text, at 22.
const MatchCase kMatchCases[] = {
    // clang-format off
    {"TypedCaptionMatchesSetText", {}, QStringLiteral("Figure 12: Results"), QStringLiteral("xx Figure 12. Results yy"),
     13, {3, 18}},
    {"LigatureOpensUp", {}, QStringLiteral("find"), QStringLiteral("the \uFB01nd here"), 4, {4, 3}},
    {"PreviousTextChoosesThePlace", QStringLiteral("the"), QStringLiteral("cat"),
     QStringLiteral("the cat, then later a cat"), 6, {4, 3}},
    {"EmptyMainStillMatchesPrevious", QStringLiteral("later a"), {}, QStringLiteral("the cat, then later a cat"), 6,
     {22, 1}},
    {"Japanese", QStringLiteral("名前は"), QStringLiteral("まだ無い"),
     QStringLiteral("吾輩は猫である。名前はまだ無い。"), 7, {11, 4}},
    // clang-format on
};

INSTANTIATE_TEST_SUITE_P(, FindMatch, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& row) { return std::string(row.param.name); });

TEST(FindState, RomanRunsDropKanji)
{
    ZDVIFindState state;
    state.setTexts({}, QStringLiteral("ab"));
    const QString page = QStringLiteral("a漢b");
    // One roman run over all three characters is built by hand, as runsOf would give the kanji a
    // Japanese run of its own.
    const ZBScriptRuns roman{ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(nullptr, false, 0),
                             ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(nullptr, false, 3)};
    ZRange range{0, NSNotFound};
    // The kanji is dropped from the roman run, so "a" and "b" become neighbours and both match.
    // The range still spans all three page characters.
    EXPECT_EQ(state.matchInText(page, roman, &range), 2u);
    EXPECT_EQ(range, (ZRange{0, 3}));
    // The first call wrote its result here, so the range has to be opened again. With its own run
    // the kanji stays between the letters and only one of them matches.
    range = {0, NSNotFound};
    EXPECT_EQ(state.matchInText(page, runsOf(page), &range), 1u);
}

// No text set, or a page that normalises to nothing, gives 0 matches.
TEST(FindState, NothingToFind)
{
    ZDVIFindState state;
    ZRange range{0, NSNotFound};
    EXPECT_EQ(state.matchInText(QStringLiteral("text"), runsOf(QStringLiteral("text")), &range), 0u);
    state.setTexts({}, QStringLiteral("zzz"));
    EXPECT_EQ(state.matchInText(QStringLiteral("...."), runsOf(QStringLiteral("....")), &range), 0u);
    // The range limits the places.
    state.setTexts({}, QStringLiteral("abc"));
    // Without the limit the same word at 0 would match just as well.
    range = {4, 3};
    EXPECT_EQ(state.matchInText(QStringLiteral("abc abc"), runsOf(QStringLiteral("abc abc")), &range), 3u);
    EXPECT_EQ(range, (ZRange{4, 3}));
}

// A received text becomes the whole main text and clears the previous one. It is normalised on the
// way in, so "Dog" is kept as "dog" and its length is 3.
TEST(FindState, ReceivingFindText)
{
    ZDVIFindState state;
    state.setTexts(QStringLiteral("the"), QStringLiteral("cat"));
    EXPECT_TRUE(state.receiveFindText(QStringLiteral("thecat"), -1, 0, 0));
    EXPECT_EQ(state.main(), QStringLiteral("thecat"));
    EXPECT_EQ(state.previous(), QString());
    EXPECT_TRUE(state.receiveFindText(QStringLiteral("Dog"), -1, 0, 0));
    EXPECT_EQ(state.main(), QStringLiteral("dog"));
    EXPECT_EQ(state.findTextLength(), 3u);
}

TEST(FindState, ShapingAFoundPlace)
{
    // Lines end at 10, 14 and 30.
    const std::vector<uint64_t> eols{10, 14, 30};
    struct Case {
        ZRange in;
        uint32_t flags;
        ZRange out;
    };
    // A short mark grows to four characters but not over its line end: from 8 it would reach 12,
    // past the end at 10, so it starts at 6 instead. With kSelectionAfterPrevious the start is
    // fixed and the length gives way, leaving 12 to 14. {5, 6} is long enough already and may
    // cross a line end.
    const Case cases[] = {
        // clang-format off
        {{2, 1}, kSelectionMark, {2, 4}},                     // four characters from it
        {{8, 1}, kSelectionMark, {6, 4}},                     // the last four of its line
        {{12, 1}, kSelectionMark, {10, 1}},                   // a short line: moved to its start
        {{2, 1}, kSelectionMark | kSelectionAfterPrevious, {2, 4}},
        {{12, 1}, kSelectionMark | kSelectionAfterPrevious, {12, 2}},
        {{5, 6}, kSelectionMark, {5, 6}},                     // longer ranges stay
        {{40, 0}, 0, {39, 1}},                                // clamped to the text
        {{7, NSNotFound}, 0, {7, 33}},
        {{0, 0}, 0, {0, 1}},
        // clang-format on
    };
    for (const Case& c : cases) {
        ZRange r = c.in;
        expandTextSelection(40, eols, &r, c.flags);
        EXPECT_EQ(r, c.out) << c.in.location << "," << c.in.length << " flags " << c.flags;
    }
    // In an empty text there is no character to cover, so here the length may be 0.
    ZRange r{3, 2};
    expandTextSelection(0, eols, &r, kSelectionMark);
    EXPECT_EQ(r, (ZRange{0, 0}));
}

}  // namespace

namespace {

// When both main texts are given, the one under "text" loses.
TEST(FindAESpec, ArgumentsOfAFindRequest)
{
    const ZBFindAESpec full(PlistDict{{"", QStringLiteral("main")},
                                      {"text", QStringLiteral("other")},
                                      {"previousText", QStringLiteral("before")},
                                      {"withSource", QStringLiteral("./a.tex")},
                                      {"startLine", 12},
                                      {"untilLine", 15},
                                      {"reopen", true},
                                      {"selecting", false},
                                      {"selectedLength", 4}});
    EXPECT_EQ(full.mainStr(), QStringLiteral("main"));
    EXPECT_EQ(full.prevStr(), QStringLiteral("before"));
    EXPECT_EQ(full.srcPath(), QStringLiteral("./a.tex"));
    EXPECT_EQ(full.srcLine0(), 12);
    EXPECT_EQ(full.srcLine1(), 15);
    EXPECT_TRUE(full.needsReopen());
    EXPECT_FALSE(full.isSelected());
    EXPECT_EQ(full.selectedLength(), 4u);

    // A null main text falls back to "text". startLine -3 is refused, so sourceLine supplies 9,
    // and untilLine 4 is dropped because it is less than 9.
    const ZBFindAESpec fallbacks(PlistDict{{"", QString()},
                                           {"text", QStringLiteral("other")},
                                           {"previousText", QString()},
                                           {"startLine", -3},
                                           {"sourceLine", 9},
                                           {"untilLine", 4}});
    EXPECT_EQ(fallbacks.mainStr(), QStringLiteral("other"));
    EXPECT_TRUE(fallbacks.prevStr().isNull());
    EXPECT_TRUE(fallbacks.srcPath().isNull());
    // A negative line is none; the last line may not come before the first.
    EXPECT_EQ(fallbacks.srcLine0(), 9);
    EXPECT_EQ(fallbacks.srcLine1(), kSrcNone);

    // The braces matter: with round brackets the line would declare a function instead of an
    // object.
    const ZBFindAESpec empty{PlistDict()};
    EXPECT_TRUE(empty.mainStr().isNull());
    EXPECT_EQ(empty.srcLine0(), kSrcNone);
    EXPECT_EQ(empty.srcLine1(), kSrcNone);
    EXPECT_EQ(empty.selectedLength(), 0u);
}

}  // namespace
