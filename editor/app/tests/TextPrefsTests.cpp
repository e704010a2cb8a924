/*
 * Checks how the text preference lists are read, merged with their defaults, edited and written
 * back. A test writes a user plist, launches the environment, and then calls load() on a shared
 * preference object, which parses its entry into the form the editor uses. Edits go in through
 * editorDidEnd or setValue, and the tests read the plist from disk again to see what was stored.
 * The shared objects and their static settings outlive a single test, so counts are compared with
 * an earlier value and changed settings are put back.
 */
#include "AppTestSupport.h"

#include "ZAttrString.h"
#include "ZTextPrefLists.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the one-key dictionary that a preference is stored as, for example {"list": [...]}; the
// caller puts it under the preference's own name.
PlistDict entry(const char* valueKey, const PlistValue& v)
{
    return PlistDict{{valueKey, v}};
}

// Adds to the fixture a launch that starts from given user entries instead of an empty user copy.
class TextPrefsTest : public PrefsTest {
protected:
    // A launch whose user copy holds the entries given (written before the launch).
    void launchWithUserPrefs(const PlistDict& userPrefs)
    {
        // The folder has to exist before the file can be written, and the file has to be there
        // before the launch that reads it.
        QDir().mkpath(user("TextPrefs"));
        writeBytes(user("TextPrefs/TextPref.plist"), writePlist(PlistValue(userPrefs), PlistFormat::XML));
        launch();
    }
};

// Fallback works on whole top-level entries: the user file holds CloseSymbols only, so the
// parallel find pairs still come from the defaults, while the default close symbols are not mixed
// into the user's list.
TEST_F(TextPrefsTest, UserEntriesFallBackToTheDefaultsPerKey)
{
    launchWithUserPrefs(
        PlistDict{{"CloseSymbols", entry("list", PlistArray{PlistDict{{"key", "<"}, {"close", ">"}}})}});
    ZCloseSymbolPref& close = ZCloseSymbolPref::shared();
    close.load();
    EXPECT_EQ(*close.closingMap().string_ForKey("<"), ">");
    EXPECT_EQ(close.closingMap().string_ForKey("("), nullptr);  // the user's list replaces the default one whole
    ZParallelFindPref& parallel = ZParallelFindPref::shared();
    parallel.load();
    EXPECT_TRUE(parallel.hasPairs());
    EXPECT_EQ(parallel.replacementFor("、"), "，");  // from the default file
}

TEST_F(TextPrefsTest, AnAcceptedEditIsWrittenAtOnceAndNotAgainAtQuit)
{
    launch();
    ZMathRangePref& math = ZMathRangePref::shared();
    math.load();
    // The object is shared by the tests, so its counter need not start at 0; only the difference
    // counts.
    const uint32_t before = math.changeCount();
    math.editorDidEnd(0);  // closed without accepting
    EXPECT_EQ(math.changeCount(), before);

    const PlistArray edited{PlistDict{{"begin", "\\["}, {"end", "\\]"}}};
    // The same list is accepted twice on purpose: each acceptance counts as a change, even when
    // the value stays equal.
    math.editorDidEnd(1, PlistValue(edited));
    math.editorDidEnd(1, PlistValue(edited));
    EXPECT_EQ(math.changeCount(), before + 2);
    EXPECT_EQ(math.rangeList(), (QStringList{"\\[", "\\]"}));
    const QString path = user("TextPrefs/TextPref.plist");
    const PlistReadResult written = readPlistFile(path);
    ASSERT_NE(written.value.dict(), nullptr);
    EXPECT_EQ(written.value.dict()->value("MathRange"), PlistValue(entry("list", edited)));
    EXPECT_EQ(written.value.dict()->size(), 1u);  // only what the user changed

    struct stat a {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &a), 0);
    // The times are compared in whole seconds, so a rewrite within the same second would go
    // unnoticed without this wait.
    sleep(1);
    env->savePreferences();
    struct stat b {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &b), 0);
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
    // The inode catches a file that was replaced by a new one, which the time alone might not
    // show.
    EXPECT_EQ(a.st_ino, b.st_ino);
}

// The broken text ends inside a key, so it cannot be parsed. The launch must move it to a second
// name with its bytes unchanged, tell the console where it went, and go on with a usable file.
TEST_F(TextPrefsTest, AnUnreadableUserFileIsKeptAside)
{
    QDir().mkpath(user("TextPrefs"));
    writeBytes(user("TextPrefs/TextPref.plist"), "<plist><dict><key>broken");
    launch();
    const QString kept = user("TextPrefs/TextPref (unreadable).plist");
    EXPECT_EQ(readBytes(kept), "<plist><dict><key>broken");
    // Stops the test here if there is no message, since the next line reads the first one.
    ASSERT_EQ(presenter.console.size(), 1u);
    EXPECT_NE(presenter.console[0].indexOf(kept), -1);
    // The generator made a new, empty copy; the first edit goes into it.
    ZPerlFindPref::shared().setValue("text", "s/a/b/;");
    const PlistReadResult now = readPlistFile(user("TextPrefs/TextPref.plist"));
    ASSERT_NE(now.value.dict(), nullptr);
    // One entry only: the edit just made. Neither defaults nor remains of the broken file get in.
    EXPECT_EQ(now.value.dict()->size(), 1u);
    EXPECT_EQ(readBytes(kept), "<plist><dict><key>broken");
}

// A key is one character, or a backslash and one more. Here "abc" is too long, "a$" has two
// characters without a backslash, "(" has no closing text and the last item is no dictionary;
// these four are dropped without harm to the rest.
TEST_F(TextPrefsTest, CloseSymbolsParsing)
{
    launchWithUserPrefs(PlistDict{
        {"CloseSymbols",
         entry("list",
               PlistArray{PlistDict{{"key", "$"}, {"close", "whatever"}}, PlistDict{{"key", "\\["}, {"close", "\\]"}},
                          PlistDict{{"key", "["}, {"close", "]"}}, PlistDict{{"key", "abc"}, {"close", "x"}},
                          PlistDict{{"key", "a$"}, {"close", "x"}}, PlistDict{{"key", "("}}, "not a dictionary"})}});
    ZCloseSymbolPref& close = ZCloseSymbolPref::shared();
    close.load();
    // The closing text given for "$" is ignored: the dollar closes itself, and its entry brings
    // "$$" along, which makes four entries out of three accepted items.
    EXPECT_EQ(*close.closingMap().string_ForKey("$"), "$");
    EXPECT_EQ(*close.closingMap().string_ForKey("$$"), "\n/|\n$$\n");
    EXPECT_EQ(close.closingMap().size(), 4u);  // "$", "$$", "\[", "["
    EXPECT_TRUE(close.isOpeningSymbol(u'['));
    EXPECT_TRUE(close.isOpeningSymbol(u'$'));
    EXPECT_FALSE(close.isOpeningSymbol(u'('));
    // Starts at -1 so that the checks show the call writes the length in each case, also 0 when
    // nothing matches.
    int length = -1;
    // The character before the bracket is tried first: with a backslash the two-character key wins
    // and the length is 2. After "x" there is no such key, so "[" alone matches with length 1.
    EXPECT_EQ(close.closingTextFor(u'\\', u'[', &length), "\\]");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(close.closingTextFor(u'x', u'[', &length), "]");
    EXPECT_EQ(length, 1);
    EXPECT_TRUE(close.closingTextFor(0, u'q', &length).isNull());
    EXPECT_EQ(length, 0);
}

// A user file with the older CloseSymbol entry must end up with a CloseSymbols entry on disk. The
// dollar setting, kept apart from the old list, decides whether "$" is added: two items with it,
// one without.
TEST_F(TextPrefsTest, OldCloseSymbolListIsCarriedOver)
{
    for (bool dollar : {true, false}) {
        // The second round needs a launch of its own, so the store, the environment and the file
        // of the first round go before the new file is written. The dollar setting must be in
        // place before that launch.
        ZTextPrefStore::shared().reset();
        env.reset();
        QFile::remove(user("TextPrefs/TextPref.plist"));
        ZCloseSymbolPref::setCloseSymbolDollar(dollar);
        launchWithUserPrefs(
            PlistDict{{"CloseSymbol", entry("list", PlistArray{PlistDict{{"key", "<"}, {"close", ">"}}})}});
        ZCloseSymbolPref& close = ZCloseSymbolPref::shared();
        close.load();
        EXPECT_EQ(*close.closingMap().string_ForKey("<"), ">");
        EXPECT_EQ(close.closingMap().contains("$"), dollar);
        const PlistReadResult written = readPlistFile(user("TextPrefs/TextPref.plist"));
        ASSERT_NE(written.value.dict(), nullptr);
        const PlistDict* carried = written.value.dict()->dictionary_ForKey("CloseSymbols");
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ(carried->array_ForKey("list")->size(), dollar ? 2u : 1u);
    }
    // The last round left this static setting false; later tests expect it on.
    ZCloseSymbolPref::setCloseSymbolDollar(true);
}

// Each list has its own rule for items it cannot use, and drops them one by one. Of the math
// ranges only the \[ pair stays; the ones beginning with "$" or a lone backslash go.
TEST_F(TextPrefsTest, ListMembersParseTheirItems)
{
    launchWithUserPrefs(PlistDict{
        // clang-format off
        {"MathRange", entry("list", PlistArray{PlistDict{{"begin", "$"}, {"end", "$"}}, PlistDict{{"begin", "\\["}, {"end", "\\]"}},
                                               PlistDict{{"begin", "\\"}, {"end", "\\]"}}})},
        {"IndexMenu", entry("list", PlistArray{PlistDict{{"text", "\\section"}, {"face", "BI"}, {"rgb", "0,0,0"}},
                                               PlistDict{{"text", "\\label"}, {"rgb", "1,0"}},
                                               PlistDict{{"text", "\\part"}, {"rgb", " 0.5, 0.25,1"}},
                                               PlistDict{{"text", ""}, {"rgb", "1,0,0"}}})},
        {"TeXNoAutoOpen", entry("list", PlistArray{".pdf", "ps", 3})},
        {"UnixTeXViewer", entry("list", PlistArray{"okular", "Galvora"})},
        // clang-format on
    });
    ZMathRangePref::shared().load();
    EXPECT_EQ(ZMathRangePref::shared().rangeList(), (QStringList{"\\[", "\\]"}));

    ZIndexMenuPref& index = ZIndexMenuPref::shared();
    const uint32_t count = index.loadCount();
    index.load();
    EXPECT_EQ(index.loadCount(), count + 1);
    // Four items were given; the one with an empty text is left out. A colour that cannot be read
    // does not cost an item its place.
    ASSERT_EQ(index.items().size(), 3u);
    EXPECT_EQ(index.items()[0].face, 3);         // bold and italic
    EXPECT_EQ(index.items()[0].color, nullptr);  // black is the default colour
    EXPECT_EQ(index.items()[1].color, nullptr);  // "1,0" does not scan
    ASSERT_NE(index.items()[2].color, nullptr);
    EXPECT_DOUBLE_EQ(index.items()[2].color->green, 0.25);

    ZAutoOpenDVIPref::shared().load();
    // The leading dot of ".pdf" is removed and the number 3 is skipped, as it is no string.
    EXPECT_EQ(ZAutoOpenDVIPref::shared().list(), (PlistArray{"pdf", "ps"}));
    ZTeXAutoDeletePref::shared().load();
    EXPECT_NE(ZTeXAutoDeletePref::shared().list().indexOf("aux"), -1);  // the default list, without dots

    ZUnixViewerPref& viewers = ZUnixViewerPref::shared();
    // The test is set before the load and stands in for a look at the installed programs, so the
    // outcome does not depend on the machine.
    ZUnixViewerPref::setViewerTest([](const QString& v) { return v != "xdvi"; });
    viewers.load();
    // The user's viewers keep their order at the front, and the ones the user lacks follow. The
    // list still shows xdvi, which the test refuses; only validViewers leaves it out.
    EXPECT_EQ(viewers.list(), (PlistArray{"okular", "Galvora", "evince", "xdvi"}));
    EXPECT_EQ(*viewers.validViewers(), (QStringList{"okular", "Galvora", "evince"}));
    // The test function is static too and would otherwise stay in force for later tests.
    ZUnixViewerPref::setViewerTest(nullptr);
}

// Three numbers separated by commas are needed. Spaces after a comma and text after the third
// number are accepted; a full-width digit is not a number here.
TEST_F(TextPrefsTest, ColourTexts)
{
    struct Case {
        const char* text;
        bool valid;
    };
    for (const Case& c : {Case{"0,0.5,1", true}, Case{"1,0", false}, Case{"", false}, Case{"a,b,c", false},
                          Case{"0.1, 0.2, 0.3 trailing", true}, Case{"１,0,0", false}}) {
        EXPECT_EQ(colorFromRGBText(QString::fromUtf8(c.text)) != nullptr, c.valid) << c.text;
    }
    EXPECT_EQ(rgbTextOfColor(colorFromRGBText("0,0.5,1")), "0,0.5,1");
    EXPECT_EQ(colorFromRGBText(QString(256, QLatin1Char('1'))), nullptr);
}

// User marks are laid over the default ones by key. Type "ignore" removes a default from the
// lookup, a new key is added, and defaults the user does not mention, such as "! ", stay.
TEST_F(TextPrefsTest, ErrorMarksMergeOverTheDefaults)
{
    launchWithUserPrefs(
        PlistDict{{"TeXErrorMark",
                   entry("list", PlistArray{PlistDict{{"key", "Overfull \\hbox"}, {"line", ""}, {"type", "ignore"}},
                                            PlistDict{{"key", "Mine"}, {"type", "error"}}})}});
    ZTeXErrorMarkPref& marks = ZTeXErrorMarkPref::shared();
    marks.load();
    EXPECT_FALSE(marks.markForKey("Overfull \\hbox"));
    ASSERT_TRUE(marks.markForKey("Mine"));
    ASSERT_TRUE(marks.markForKey("! "));
    // The editor shows the ignore item where the default one was, sorted.
    const PlistArray shown = *marks.value().array();
    // The index stays -1 when the key is missing, and the check after the loop stops the test
    // before it is used as a position.
    int64_t at = -1;
    for (size_t i = 0; i < shown.size(); ++i)
        if (*shown[i].dict()->string_ForKey("key") == "Overfull \\hbox")
            at = int64_t(i);
    ASSERT_GE(at, 0);
    EXPECT_EQ(*shown[size_t(at)].dict()->string_ForKey("type"), "ignore");
    // An accepted edit keeps only what differs from the defaults.
    marks.editorDidEnd(1, PlistValue(shown));
    const PlistReadResult written = readPlistFile(user("TextPrefs/TextPref.plist"));
    EXPECT_EQ(written.value.dict()->dictionary_ForKey("TeXErrorMark")->array_ForKey("list")->size(), 2u);
}

TEST_F(TextPrefsTest, SkipSpellWords)
{
    struct Case {
        const char* text;
        QStringList words;
    };
    // A "%" at the start of a line, or after a single separator, begins a comment up to the line's
    // end. After two spaces it belongs to a word, so "alpha  %beta" gives two words.
    const Case cases[] = {
        {"alpha %beta", {"alpha"}},
        {"alpha  %beta", {"alpha", "%beta"}},
        {"%comment line\nword", {"word"}},
        {"one\ttwo\r\nthree\n\n%x\n", {"one", "two", "three"}},
        {"", {}},
    };
    launch();
    ZSkipSpellPref& skip = ZSkipSpellPref::shared();
    for (const Case& c : cases) {
        skip.setValue("text", QString::fromUtf8(c.text));
        skip.load();
        EXPECT_EQ(skip.ignoredWords(), c.words) << c.text;
        // The ignored words are those of the text alone; the hash looked up while spelling joins
        // them with learned words and dictionary files.
        for (const QString& w : c.words) {
            EXPECT_TRUE(skip.spellWords().contains(w)) << c.text;
        }
    }
    // A word taken out of the text leaves the hash at the next load; learned words stay, and
    // only they are written.
    skip.setValue("text", "gone kept");
    // Changing the text does not by itself bring the hash up to date; the tests load again after
    // each change.
    skip.load();
    EXPECT_TRUE(skip.spellWords().contains("gone"));
    skip.addLearnedWord("learned");
    skip.setValue("text", "kept");
    skip.load();
    EXPECT_FALSE(skip.spellWords().contains("gone"));
    EXPECT_TRUE(skip.spellWords().contains("kept"));
    EXPECT_TRUE(skip.spellWords().contains("learned"));
    EXPECT_FALSE(skip.spellWords().contains(""));
    skip.saveLearnedWords();
    EXPECT_EQ(readBytes(user("TextPrefs/LearnedWords.utf8")), "learned");
    // Dictionary files of the user level join the hash.
    writeBytes(user("TextPrefs/Dictionary/mine.words"), "platex  uplatex\ndvipdfmx\n");
    // Another load picks up the new file. Its words may be separated by several spaces or by line
    // ends.
    skip.load();
    EXPECT_TRUE(skip.spellWords().contains("uplatex"));
    EXPECT_TRUE(skip.spellWords().contains("dvipdfmx"));
}

}  // namespace
