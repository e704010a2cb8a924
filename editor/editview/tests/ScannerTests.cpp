// The control-sequence dictionary, the string scanners, escapes and math ranges.
#include "StringUtils.h"
#include "TestFiles.h"
#include "ZBText.h"
#include "ZBFileIO.h"
#include "ZError.h"
#include "ZStrSearch.h"
#include "ZTeXCSHash.h"

#include <gtest/gtest.h>

namespace {

// Checks the text scanners from the bottom up: the dictionary of control sequences, backslash
// escapes, searches for several strings at once, and the math delimiters built on top. Word files
// are read into a hash as raw bytes, and names in the text are then looked up by range. Scanners
// report hits as ranges, and several mark the end of the text with an empty range there. The alert
// presenter, the preference folder lookup and the math list source are shared by the whole
// program, so a test that sets one resets it to null. The recorder takes the presenter's place and
// keeps console lines for checking.
struct ConsoleRecorder : ZAlertPresenter {
    ZWindowFacts windowFacts(const QObject*) override { return {}; }
    void runModalAlert(const QString&) override {}
    void beginSheetAlert(QObject*, const QString&) override {}
    void appendAppConsoleText(const QString& text, bool front) override
    {
        lines << text;
        // Sticky: one message that asks for the front is enough, and later ones do not clear it.
        broughtToFront = broughtToFront || front;
    }
    QStringList lines;
    bool broughtToFront = false;
};

// The result is dereferenced at once, so the text must be convertible to this encoding.
QByteArray sjis(const QString& s)
{
    return *dataFromString(s, 0x420);
}

}  // namespace

TEST(TeXCSHash, WordsAreRunsOfBytesAboveSpaceAndKeepTheirBytes)
{
    ztest::TempTree tree;
    // In Shift-JIS the second of these kanji ends in byte 0x5C, the same as a backslash, so a
    // reader that split words at backslashes would cut the name apart.
    const QByteArray kanjiName = sjis(QStringLiteral("\\図表"));
    const QString path =
        tree.write("a.words", "\\section\t\\begin\r\n\\end\x01\\item  \\\\ \\" + kanjiName + "\x7f\\x");
    ZTeXCSHash hash;
    readWordsFile(hash, ZBFileRef::fileRefWithPath(path));
    // Prefixes such as "\sect" are unknown although "\section" is in the file: the whole name has
    // to match, backslash included. "\x" is unknown because it is only the tail of a longer word.
    struct Case {
        QString name;
        bool known;
    } cases[] = {
        // clang-format off
        {QStringLiteral("\\section"), true},  {QStringLiteral("\\begin"), true},
        {QStringLiteral("\\end"), true},      {QStringLiteral("\\item"), true},
        {QStringLiteral("\\\\"), true},       {QStringLiteral("\\sect"), false},
        {QStringLiteral("\\sectio"), false},  {QStringLiteral("\\x"), false},
        {QStringLiteral("\\図表"), false},    {QStringLiteral("section"), false},
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(isKnownCSName(hash, c.name, {0, uint64_t(c.name.size())}), c.known) << qPrintable(c.name);
    // 0x7F is above 0x20, so it belongs to the word before it.
    const QByteArray joined = "\\" + kanjiName + "\x7f\\x";
    EXPECT_NE(hash.valueForKey(joined.constData(), uint64_t(joined.size())), 0);
}

TEST(TeXCSHash, KanjiNamesAreLookedUpInShiftJIS)
{
    ztest::TempTree tree;
    const QString path = tree.write("k.words", sjis(QStringLiteral("\\図表 \\章")) + "\n");
    ZTeXCSHash hash;
    readWordsFile(hash, ZBFileRef::fileRefWithPath(path));
    // The range {1, 3} picks the backslash and two kanji out of the middle, so the lookup must not
    // take in the kanji that follows.
    const QString text = QStringLiteral("前\\図表後");
    EXPECT_TRUE(isKnownCSName(hash, text, {1, 3}));
    EXPECT_TRUE(isKnownCSName(hash, QStringLiteral("\\章"), {0, 2}));
    // A name without a Shift-JIS form is never known.
    EXPECT_FALSE(isKnownCSName(hash, QStringLiteral("\\😀"), {0, 3}));
}

TEST(TeXCSHash, UnreadableFileIsReportedOnTheConsoleAndAddsNothing)
{
    ConsoleRecorder console;
    setAlertPresenter(&console);
    ZTeXCSHash hash;
    readWordsFile(hash, ZBFileRef::fileRefWithPath(QStringLiteral("/nonexistent/folder/gone.words")));
    // The recorder is a local, so it is unhooked before the checks, which may leave the test
    // early.
    setAlertPresenter(nullptr);
    EXPECT_EQ(hash.count(), 0u);
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_TRUE(console.lines[0].contains(QStringLiteral("gone.words")));
    EXPECT_FALSE(console.broughtToFront);
}

TEST(TeXCSHash, RebuildReadsBothLevelsAndKeepsLocalMarks)
{
    ztest::TempTree tree;
    tree.write("default/TextPrefs/TeXCSName/latex.words", "\\section \\begin\n");
    tree.write("default/TextPrefs/TeXCSName/notes.txt", "\\ignored\n");
    tree.write("default/TextPrefs/TeXCSName/empty.words", "");
    tree.write("user/TextPrefs/TeXCSName/mine.words", "\\mymacro\n");
    // Level 1 is the default folder and any other level the user's; a folder that does not exist
    // gives null. The lookup refers to the local tree and is therefore removed at the end.
    ZBPrefDirScanner::setPrefFolderLookup([&](const QString& name, int level) -> ZBFileRefPtr {
        const QString folder = tree.path(QString(level == 1 ? "default/" : "user/") + name);
        return QFileInfo(folder).isDir() ? ZBFileRef::fileRefWithPath(folder) : nullptr;
    });
    ZTeXCSHash hash;
    rebuildTeXCSNameHash(hash);
    auto known = [&](const char* name) {
        const QString s = QString::fromLatin1(name);
        return isKnownCSName(hash, s, {0, uint64_t(s.size())});
    };
    EXPECT_TRUE(known("\\section"));
    EXPECT_TRUE(known("\\mymacro"));
    EXPECT_FALSE(known("\\ignored"));
    // A name ends before "{", and "%" hides the rest of its line only, so "\other" on the next
    // line is marked as well.
    markLocalCSNames(hash, QStringLiteral("\\localone{x} % \\notmarked\n\\other"), true);
    EXPECT_TRUE(hash.hasLocalNames());
    EXPECT_TRUE(known("\\localone"));
    EXPECT_FALSE(known("\\notmarked"));
    // The file's word goes away with its file; the local name stays.
    tree.write("user/TextPrefs/TeXCSName/mine.words", "\\replaced\n");
    // The rebuild has to forget words whose file no longer holds them, while names marked from the
    // text live on until the marks are cleared.
    rebuildTeXCSNameHash(hash);
    EXPECT_TRUE(known("\\localone"));
    EXPECT_TRUE(known("\\other"));
    EXPECT_TRUE(known("\\replaced"));
    EXPECT_FALSE(known("\\mymacro"));
    hash.clearLocalMarks();
    EXPECT_FALSE(hash.hasLocalNames());
    EXPECT_FALSE(known("\\localone"));
    ZBPrefDirScanner::setPrefFolderLookup(nullptr);
}

TEST(StrScanners, EscapesCountBackslashRuns)
{
    // A character is escaped when an odd number of backslashes stands directly before it. The
    // character itself does not count, so the backslash at 1, which follows the "a", is not
    // escaped.
    const QString s = QStringLiteral("a\\\\\\$\\\\$\\$");
    // indexes: a0 \1 \2 \3 $4 \5 \6 $7 \8 $9
    EXPECT_FALSE(isEscapedByBackslash(s, 0));
    EXPECT_TRUE(isEscapedByBackslash(s, 4));   // three backslashes
    EXPECT_FALSE(isEscapedByBackslash(s, 7));  // two
    EXPECT_TRUE(isEscapedByBackslash(s, 9));
    EXPECT_FALSE(isEscapedByBackslash(s, 1));
}

TEST(StrScanners, MultiStringScanFindsEarliestThenLongestThenFirstAdded)
{
    ZStrSearch search;
    search.addString(QStringLiteral("ab"));
    search.addString(QStringLiteral("abc"));
    search.addString(QStringLiteral("xy"));
    search.addString(QStringLiteral("xz"));
    // Single characters of this set count as hits too. Such a hit leaves the string null and
    // reports the character instead.
    search.setCharacterSet(newCharacterSetFromString(QStringLiteral("q"), true));
    const ZAttrString text(QStringLiteral("abcqxyab"));
    search.setText(text, 0, uint64_t(text.length()), 0, 0);
    QString found;
    char16_t c = 0;
    EXPECT_EQ(search.nextHit(&found, &c), (ZRange{0, 3}));
    EXPECT_EQ(found, QStringLiteral("abc"));
    EXPECT_EQ(search.nextHit(&found, &c), (ZRange{3, 1}));
    EXPECT_TRUE(found.isNull());
    EXPECT_EQ(c, u'q');
    EXPECT_EQ(search.nextHit(&found), (ZRange{4, 2}));
    EXPECT_EQ(found, QStringLiteral("xy"));
    EXPECT_EQ(search.nextHit(&found), (ZRange{6, 2}));
    // With nothing left, the result is an empty range at the end of the text, 8, and not a special
    // value.
    EXPECT_EQ(search.nextHit(&found), (ZRange{8, 0}));
}

TEST(StrScanners, EqualHitsGoToTheStringAddedFirst)
{
    ZStrSearch search;
    search.addString(QStringLiteral("cd"));
    search.addString(QStringLiteral("cd"));
    search.addString(QStringLiteral("c"));
    const ZAttrString text(QStringLiteral("xcd"));
    search.setText(text, 0, 3, 0, 0);
    QString found;
    // The shorter "c" matches at 1 too, but length decides before the order of adding does.
    EXPECT_EQ(search.nextHit(&found), (ZRange{1, 2}));
}

TEST(StrScanners, WordBoundariesSkipMatchesInsideWords)
{
    // The words start at 0, 10, 14 and 19, and the text is 22 long. With both boundaries asked
    // for, the match at 0 fails at its end because "hedral" follows, so 10 is the first hit.
    const ZAttrString text(QStringLiteral("cathedral cat scat cat"));
    EXPECT_EQ(findStringWithWordBoundaries(text, QStringLiteral("cat"), 0, 22, 0, kWordStart | kWordEnd),
              (ZRange{10, 3}));
    EXPECT_EQ(findStringWithWordBoundaries(text, QStringLiteral("cat"), 0, 22, 0, kWordStart), (ZRange{0, 3}));
    // Location 11 and length 11 search the rest of the text. With only the end checked, the "cat"
    // inside "scat" counts, at 15.
    EXPECT_EQ(findStringWithWordBoundaries(text, QStringLiteral("cat"), 11, 11, 0, kWordEnd), (ZRange{15, 3}));
    // Anchored: the first failed match ends the search.
    EXPECT_EQ(findStringWithWordBoundaries(text, QStringLiteral("cat"), 0, 22, kCompareAnchored, kWordStart | kWordEnd),
              (ZRange{22, 0}));
    // No match gives an empty range at the end of the searched stretch: 0 + 22 here, and 5 + 0 for
    // the empty stretch below.
    EXPECT_EQ(findStringWithWordBoundaries(text, QStringLiteral("dog"), 0, 22, 0, kWordStart), (ZRange{22, 0}));
    EXPECT_EQ(findStringWithWordBoundaries(text, QStringLiteral("cat"), 5, 0, 0, 0), (ZRange{5, 0}));
}

TEST(StrScanners, ListMatcherTakesTheLongestAndChecksItsSets)
{
    ZStrListMatcher matcher;
    initStrListMatcher(
        &matcher, {QStringLiteral("\\begin{a}"), QStringLiteral("\\begin{align}"), QStringLiteral("\\[")}, true, true);
    ZRange r;
    const QString text = QStringLiteral("x\\begin{align}y\\[");
    // The result is the index in the list. "\begin{a}" fails at its closing brace, where the text
    // has "l", so entry 1 matches with 13 characters.
    EXPECT_EQ(strListMatchAt(matcher, text, 1, 20, &r), 1);
    EXPECT_EQ(r, (ZRange{1, 13}));
    EXPECT_EQ(strListMatchAt(matcher, text, 15, 2, &r), 2);
    EXPECT_EQ(strListMatchAt(matcher, text, 15, 1, &r), -1);  // the second character is not available
    EXPECT_EQ(strListMatchAt(matcher, text, 0, 20, &r), -1);
    // A failed match also resets the range, so no earlier hit remains in it.
    EXPECT_EQ(r, (ZRange{0, 0}));
    releaseStrListMatcher(&matcher);
    EXPECT_TRUE(matcher.strings.isEmpty());
}

class MathRanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        setMathRangeListSource([] {
            // The list is flat, with each opening string directly followed by its closing one. The
            // last pair has no backslashes and is there to be dropped.
            return QStringList{QStringLiteral("\\begin{equation}"),
                               QStringLiteral("\\end{equation}"),
                               QStringLiteral("\\["),
                               QStringLiteral("\\]"),
                               QStringLiteral("x"),
                               QStringLiteral("y")};
        });
    }
    void TearDown() override { setMathRangeListSource(nullptr); }
};

TEST_F(MathRanges, MatcherKeepsOnlyBackslashPairsOfTwoCharactersOrMore)
{
    const ZStrListMatcher& m = mathRangeMatcher();
    EXPECT_EQ(m.strings.size(), 4);
    // Every string kept starts with a backslash, so only a set for the second character can help
    // to rule out a place.
    EXPECT_FALSE(m.firstChars.has_value());
    EXPECT_TRUE(m.secondChars.has_value());
}

TEST_F(MathRanges, DelimitersGoInAndOutOrFail)
{
    // Reaching the end gives an empty range at the text's length: success outside math, as {7, 0}
    // in the first case, and failure inside an open formula, as {4, 0} for "a $b".
    struct Case {
        const char* name;
        QString text;
        std::vector<std::pair<bool, ZRange>> steps;  // results of nextMathDelimiter in turn
    } cases[] = {
        {"dollars", QStringLiteral("a $b$ c"), {{true, {2, 1}}, {true, {4, 1}}, {true, {7, 0}}}},
        {"display inside inline fails", QStringLiteral("$a $$ b$"), {{true, {0, 1}}, {false, {3, 2}}}},
        {"inline inside display is ignored", QStringLiteral("$$a $b$ c$$"), {{true, {0, 2}}, {true, {9, 2}}}},
        {"end outside math fails", QStringLiteral("a \\end{equation}"), {{false, {2, 14}}}},
        {"escaped dollar and comment open nothing", QStringLiteral("\\$ % $x\nq"), {{true, {9, 0}}}},
        {"pair", QStringLiteral("\\[x\\]"), {{true, {0, 2}}, {true, {3, 2}}}},
        {"unclosed formula", QStringLiteral("a $b"), {{true, {2, 1}}, {false, {4, 0}}}},
        {"last dollar is single", QStringLiteral("a$"), {{true, {1, 1}}, {false, {2, 0}}}},
    };
    for (const Case& c : cases) {
        // A new scanner for each case, so a formula left open by one text cannot affect the next.
        ZMathScanner scanner(c.text, uint64_t(c.text.size()));
        uint64_t position = mathScannerParagraphStart(&scanner, 0);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            ZRange r;
            // The position is moved on by each call, so the steps of a case must run in order and
            // stop at the first failure.
            const bool ok = nextMathDelimiter(&scanner, &position, &r);
            EXPECT_EQ(ok, c.steps[i].first) << c.name << " step " << i;
            EXPECT_EQ(r, c.steps[i].second) << c.name << " step " << i;
            if (!ok)
                break;
        }
    }
}

TEST_F(MathRanges, InsideMathLooksOnlyAtTheParagraph)
{
    const QString text = QStringLiteral("a $b c\n\nd e $f$ g");
    // Index 2 holds the lone "$". The blank line ends its paragraph, so the formula it opens does
    // not reach index 9.
    EXPECT_TRUE(isInsideMath(text, 4));    // after an unclosed "$" of its paragraph
    EXPECT_FALSE(isInsideMath(text, 9));   // after the blank line
    EXPECT_TRUE(isInsideMath(text, 14));   // between "$f" and "$"
    EXPECT_FALSE(isInsideMath(text, 17));  // after the formula
    EXPECT_FALSE(isInsideMath(text, 0));
}

TEST_F(MathRanges, NonMathRangeSkipsFormulas)
{
    const QString text = QStringLiteral("ab $x$ cd \\[y\\] ef");
    // The range goes in as the place to start and comes back as the stretch found. From 0 that is
    // "ab " up to the "$" at 3; from 4, inside the formula, it is " cd " from 6 up to "\[" at 10.
    ZRange r{0, 0};
    EXPECT_TRUE(nextNonMathRange(text, &r));
    EXPECT_EQ(r, (ZRange{0, 3}));
    r = {4, 0};  // inside the first formula: the stretch after it
    EXPECT_TRUE(nextNonMathRange(text, &r));
    EXPECT_EQ(r, (ZRange{6, 4}));
}
