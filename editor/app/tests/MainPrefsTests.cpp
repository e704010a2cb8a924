/*
 * Reads preference dictionaries into the running settings with applyMainPrefDict(), builds them
 * back with buildMainPrefDict(), and compares the two. The settings live in shared objects that
 * outlast a test, so known starting values are set before a read; a value that should be refused
 * then shows as the starting value still in place. One test takes nearly every key through a full
 * round trip, and the others cover unusable input, notes printed on pages, the version gate and
 * rules that join several keys. The last goes through a real quit and launch.
 */
#include "AppTestSupport.h"

#include "ZBTeXFormat.h"
#include "ZBTeXJob.h"

#include "ZAttrString.h"
#include "ZBDocDefaults.h"
#include "ZBDocParams.h"
#include "ZBEncoding.h"
#include "ZBPrintEditView.h"
#include "ZMainPrefFile.h"
#include "ZBTypesetter.h"
#include "ZFontTable.h"
#include "ZProcessEnv.h"
#include "ZTextPrefLists.h"

#include <QGuiApplication>

namespace {

// Group names with a dot, such as "Edit.Style", are plain keys beside "Edit", not paths into it.
// The result points into the root, so on a dictionary just built by buildMainPrefDict() it is good
// only within the same statement; a test that needs the group for longer copies it.
const PlistDict* groupOf(const PlistDict& root, const char* name)
{
    return root.dictionary_ForKey(name);
}

// Every key of the file away from its default.
PlistDict awayFromDefaults(const QString& binFolder)
{
    // The form in which a colour is stored: one dictionary with a number for each of its three
    // parts.
    auto color = [](double r, double g, double b) {
        return PlistValue(PlistDict{{"red", r}, {"green", g}, {"blue", b}});
    };
    PlistDict root;
    // Needed for the font size below to count. A file with no version, or with one that fails the
    // gate, has its "font size" ignored.
    root.set("Version", appShortVersion());
    // clang-format off
    root.set("File", PlistDict{
        {"EditIsScript", true}, {"FileEncodingType", "UTF-8"}, {"FileCFEncoding", 134217984}, {"FileEOLType", "EOLw"},
        {"WarnsForOldEncoding", false}, {"FileEncodingTypeForOldEncoding", "EUC_JP"}, {"FileCFEncodingForOldEncoding", 2336},
        {"CommentMark", "#"}, {"BackupsGraphicsLocs", false}, {"GraphicsLocsBackupCount", 3}, {"AliasPrefersFileID", true}});
    // The tab width is a real number in the file although the setting is a whole one, and it must
    // be written back as a real number to compare equal. The two split-lines keys go together,
    // since the number is ignored without its flag.
    root.set("Edit", PlistDict{
        {"wrap line", false}, {"auto indent", false}, {"tab width", 8.0}, {"smart cut & paste script", true},
        {"smart cut & paste text", true}, {"check brackets", false}, {"check brackets list", "[]<>"},
        {"check brackets time", 0.5}, {"close symbols", true}, {"close symbol dollar", false},
        {"SplitLinesNumChars", 72}, {"SplitLinesCountsJapanese2", false}});
    // The colours dictionary holds five colours and, beside them, the "symbol list" text. Six
    // entries are therefore expected wherever the group is written.
    root.set("Edit.Style", PlistDict{
        {"mono styled", false}, {"font size", 14.5}, {"roman font", "Monaco"}, {"kanji font", "Osaka"},
        {"SizingScale", 1.5}, {"tex color show", false}, {"tex color print", true},
        {"tex colors", PlistDict{{"csname", color(0, 0.5, 0)}, {"escape", color(0.5, 0, 0)}, {"comment", color(0, 0, 0.5)},
                                 {"symbol", color(0.25, 0.25, 0.25)}, {"directive", color(1, 0.5, 0)}, {"symbol list", "$&"}}}});
    root.set("Edit.Find", PlistDict{
        {"wraps", false}, {"enter selection", false}, {"AutoClosesFindWindow", true}, {"history max count", 20},
        {"ascii before Japanese", "(["}, {"ascii after Japanese", ")]"}, {"spell check in math", false},
        {"spell check csname", true}});
    root.set("Edit.Window", PlistDict{
        {"frameRatio", "{{0.1, 0.1}, {0.6, 0.7}}"}, {"cascade", "{10, 20}"}, {"new at startup", false},
        {"new at reopen", false}, {"restore", false}, {"SavesWindowState", true}, {"header", false},
        {"line number", false}, {"line number settings", PlistDict{{"font", "Monaco"}, {"font size", 10.0}, {"width", 5.0}}},
        {"screen", PlistDict{{"manual", true}, {"dpi", 120.0}}}, {"ThinScroller", true}});
    root.set("Edit.Dialog", PlistDict{
        {"pref dialog panel identifier", "tex"}, {"pref dialog window panel unit", "mm"}, {"edit palette pane name", "Greek"},
        {"edit palette list", PlistArray{"Greek"}}, {"edit palette multiple", true}, {"edit palette restores", true},
        {"edit palette small toolbar", true}});
    root.set("Edit.Menu", PlistDict{
        {"index menu max count", 30}, {"reference menu max count", 40}, {"reference menu left width", 8},
        {"auto menus width", 60}, {"contextual menu timing", 0.5}, {"color palette accuracy", 3},
        {"mark menu open dialog", true}, {"prefers morvane menukeys", true}});
    root.set("Edit.Print", PlistDict{
        {"margin", PlistDict{{"left", 20.0}, {"top", 10.0}, {"right", 20.0}, {"bottom", 10.0}}}, {"margin unit", "mm"},
        {"header", false},
        {"header settings", PlistDict{{"formats", PlistArray{PlistDict(), PlistDict(), PlistDict{{"text", "%p"}, {"face", "b"}}}},
                                      {"format", "$r$b%p"}, {"separation", 8.0}, {"height", 20.0}, {"height unit", "mm"},
                                      {"font", "Courier"}, {"font size", 10.0}}},
        {"footer", true},
        {"footer settings", PlistDict{{"formats", PlistArray{PlistDict{{"text", "%n"}}, PlistDict(), PlistDict()}},
                                      {"format", "$l%n"}, {"separation", 5.0}, {"height", 15.0}, {"height unit", "pt"},
                                      {"font", "Courier"}, {"font size", 9.0}}}, {"PrintPanelShowsPreview", true},
        {"ConsolePrintInfo", PlistDict{{"NSLeftMargin", 30.0}}}, {"printInfo", PlistDict{{"NSTopMargin", 40.0}}},
        {"FixesOSX107PrintBug", false}});
    // Several keys here share one setting. The two "save before" keys together give the auto-save
    // mode, and the embed list gives the bits of one mask.
    root.set("TeX", PlistDict{
        {"FormatCommand", "uplatex"}, {"format", "uplatex"}, {"save before flash", false}, {"save before typeset", false},
        {"open DVI", false}, {"close DVI", false}, {"close TeX viewer", true}, {"retain DVI file", false},
        {"retain temp files", true}, {"embed style & graph", false},
        {"embed style & graph list", PlistDict{{"color", false}, {"back color", false}, {"font size", false},
                                               {"font face", false}, {"char code", true}, {"graphics", false}}},
        {"multiple typeset", true}, {"multiple typeset count", 3}, {"include initialization", false},
        {"IgnoresTeXDuplications", 0}});
    // clang-format on
    root.set("TeX.Unix TeX", PlistDict{{"viewer", "okular"},
                                       {"shell tex path", binFolder},
                                       {"follow focus", false},
                                       {"flash mode", false},
                                       {"flash mode settings", PlistDict{{"input timing", 0.5}, {"interval", 1.0}}},
                                       {"xfers to SJIS", true}});
    root.set("Script", PlistDict{{"PerlPrefersUTF8", false}, {"UsesPerlRegEx", false}, {"PerlVersion", ""}});
    root.set("Environment",
             PlistDict{{"Helper", PlistDict{{"Galvora", PlistDict{{"uses", false}, {"path", "/usr/bin/Galvora"}}}}}});
    root.set("TextPref", PlistDict{{"MorvWindows", PlistArray{PlistDict{{"path", "/tmp/a.tex"}}}}});
    root.set("Other", PlistDict{{"FontSizeAdjustMode", "auto"}});
    root.set("Each", PlistDict{{"StyleMark", "mark"}, {"RedoVersionUp", true}});
    return root;
}

// Puts the sizes that the tests rely on back to known values. The shared defaults keep what an
// earlier test read, such as a font size of 14.5 or a tab width of 8, and the tests of refused
// values expect 12, 4 and 1.0.
class MainPrefsTest : public PrefsTest {
protected:
    void SetUp() override
    {
        PrefsTest::SetUp();
        ZBDocDefaults& dd = ZBDocDefaults::sharedDocDefaults();
        dd.setFontSize(12);
        dd.setTabNumChars(4);
        dd.setSizingScale(1.0);
    }
};

TEST_F(MainPrefsTest, EveryKeyReadsIntoItsComponentAndWritesBackEqual)
{
    // A second TeX bin folder, so the TeX folder key can differ from its default.
    QDir().mkpath(home.filePath("texbin"));
    // The link makes the folder acceptable as a TeX folder, since one without kpsewhich is
    // refused. The folder has to exist before the link can be made in it.
    QFile::link("/usr/bin/kpsewhich", home.filePath("texbin/kpsewhich"));
    const PlistDict fixture = awayFromDefaults(home.filePath("texbin"));
    applyMainPrefDict(fixture);

    ZBDocDefaults& dd = ZBDocDefaults::sharedDocDefaults();
    EXPECT_TRUE(dd.isScriptDoc());
    EXPECT_EQ(dd.encoding()->name(), "UTF-8");
    EXPECT_EQ(dd.eolType(), 3);
    EXPECT_EQ(dd.commentMark(), "#");
    EXPECT_EQ(dd.tabNumChars(), 8);
    EXPECT_EQ(dd.balanceChars(), "[]<>");
    EXPECT_TRUE(ZCloseSymbolPref::closeSymbolsEnabled());
    EXPECT_DOUBLE_EQ(dd.biFont().size, 14.5);
    EXPECT_EQ(dd.biFont().romanName, "Monaco");
    EXPECT_EQ(dd.biFont().kanjiName, "Osaka");
    // The expected family comes from the same kind of lookup by name, so the check holds for
    // whatever family that lookup finds on this machine.
    EXPECT_EQ(defaultFixedPitchFont().family(), fontForName("Monaco", 14.5)->family());
    EXPECT_DOUBLE_EQ(defaultFixedPitchFont().pointSizeF(), 14.5);
    EXPECT_EQ(dd.windowOffset(), QPointF(10, 20));
    EXPECT_FALSE(ZAppSettings::shared().newAtStartup);
    // Both "save before" keys are false in the fixture, which leaves mode 0.
    EXPECT_EQ(ZAppSettings::shared().autoSaveMode, 0);
    // Only "char code" is true in the embed list, so a single bit is left of the mask.
    EXPECT_EQ(ZAppSettings::shared().embedMask, 0x01);
    EXPECT_EQ(ZBDocParamsStart::shared().defaultJobFlags, 0x20 | 0x10 | 0x04 | 0x100);
    EXPECT_EQ(ZBDocParamsStart::shared().defaultViewerName, "okular");
    EXPECT_EQ(dd.fontSizeAdjustMode(), 1);
    EXPECT_EQ(eachPrefObjectForKey("StyleMark"), PlistValue("mark"));

    const PlistDict written = buildMainPrefDict();
    // Each group of the fixture is looked up without a null check, so a group added to
    // mainPrefGroups() needs an entry in awayFromDefaults() too. Only keys present in the fixture
    // are compared; extra keys in the written group pass here and are checked further down.
    for (const QString& group : mainPrefGroups()) {
        const PlistDict* in = fixture.dictionary_ForKey(group);
        const PlistDict* out = written.dictionary_ForKey(group);
        ASSERT_NE(out, nullptr) << group.toStdString();
        for (const auto& [key, value] : *in) {
            if (key.string() == "shell tex list")
                continue;
            if (key.string() == "FormatCommand" || key.string() == "format")
                continue;  // below: the default format they name
            EXPECT_EQ(out->value(key), value) << group.toStdString() << " / " << key.string().toStdString() << ": "
                                              << out->value(key).description().toStdString();
        }
    }
    // The free group is compared as a whole, because its keys belong to whoever stores them and
    // each must come back unchanged.
    EXPECT_EQ(written.value("Each"), fixture.value("Each"));
    // "uplatex" names the installed format when there is one, which is written back in full;
    // without one the texts go back as they were read.
    const ZBTeXFormatRef format = ZBTeXJob::defaultTeXFormat();
    const PlistDict* tex = groupOf(written, "TeX");
    // Which branch runs depends on the TeX installation of the machine, so the test has to hold on
    // both. Only the end of the command is compared in the first, since what comes before the name
    // differs between installations.
    if (format && format->isValid()) {
        EXPECT_TRUE(format->command().endsWith("uplatex")) << format->command().toStdString();
        EXPECT_EQ(tex->value("FormatCommand"), PlistValue(format->command()));
        EXPECT_EQ(tex->value("format"), PlistValue(titleOfTeXFormat(*format, false)));
    } else {
        EXPECT_EQ(tex->value("FormatCommand"), PlistValue("uplatex"));
        EXPECT_EQ(tex->value("format"), PlistValue("uplatex"));
    }
    // The written-only keys are there too.
    EXPECT_EQ(groupOf(written, "TeX.Unix TeX")->value("prefer shell tex"), PlistValue(true));
    EXPECT_TRUE(groupOf(written, "Edit.Style")->contains("ViewScaling"));
    EXPECT_TRUE(groupOf(written, "Edit.Style")->contains("ConsoleFontName"));
    EXPECT_EQ(*groupOf(written, "Edit.Style")->string_ForKey("ConsoleFontName"), "Monaco");
}

TEST_F(MainPrefsTest, KeysKeepTheirValueWhereTheFileSaysNothingUsable)
{
    ZBDocDefaults& dd = ZBDocDefaults::sharedDocDefaults();
    // One small file and the condition that must hold after it is read. The condition is a
    // function because it has to look at the settings after the read, not when the table is built.
    struct Case {
        const char* what;
        PlistDict root;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        // clang-format off
        {"tab width 0", PlistDict{{"Edit", PlistDict{{"tab width", 0.0}}}}, [&] { return dd.tabNumChars() == 4; }},
        {"tab width as text", PlistDict{{"Edit", PlistDict{{"tab width", "8"}}}}, [&] { return dd.tabNumChars() == 4; }},
        {"split lines without its flag", PlistDict{{"Edit", PlistDict{{"SplitLinesNumChars", 40}}}}, [&] {
             // Both variables start away from the expected pair, so a getter that filled in
             // nothing would fail the check. The pair was set to 80 and true before the read, and
             // the 40 in the file is dropped because its flag is missing.
             int32_t n = 0;
             bool j = false;
             dd.getSplitLinesNumChars_countsJapanese2(&n, &j);
             return n == 80 && j;
         }},
        {"brackets list", PlistDict{{"Edit", PlistDict{{"check brackets list", "[x)"}}}}, [&] { return dd.balanceChars() == "[]()"; }},
        {"unknown roman font", PlistDict{{"Edit.Style", PlistDict{{"roman font", "NoSuchFont-Regular"}, {"kanji font", "Osaka"}}}},
         [&] { return dd.biFont().romanName == "Courier" && dd.biFont().kanjiName == "Osaka"; }},
        {"tiny sizing scale", PlistDict{{"Edit.Style", PlistDict{{"SizingScale", 0.005}}}}, [&] { return dd.sizingScale() == 1.0; }},
        {"EOL keyword", PlistDict{{"File", PlistDict{{"FileEOLType", "EOLx"}}}}, [&] { return dd.eolType() == 2; }},
        {"unknown encoding name", PlistDict{{"File", PlistDict{{"FileEncodingType", "no-such"}, {"FileCFEncoding", 1056}}}},
         [&] { return dd.encoding() && dd.encoding()->cfEnc() == 0x420; }},
        {"incomplete margin", PlistDict{{"Edit.Print", PlistDict{{"margin", PlistDict{{"left", 10.0}, {"top", 20.0}, {"right", 10.0}}}}}},
         [&] { return dd.printMargin() == QMarginsF(15, 0, 15, 0); }},
        {"font size of an old file", PlistDict{{"Version", "5.0"}, {"Edit.Style", PlistDict{{"font size", 18.0}}}},
         [&] { return dd.biFont().size == 12; }},
        {"font size of a file without version", PlistDict{{"Edit.Style", PlistDict{{"font size", 18.0}}}},
         [&] { return dd.biFont().size == 12; }},
        {"group of the wrong kind", PlistDict{{"Edit", PlistArray{}}}, [&] { return dd.tabNumChars() == 4; }},
        // clang-format on
    };
    // Puts back the settings that a case might have changed, so that the cases do not depend on
    // their order. The tab width, font size and scale come from SetUp() and need no repeat,
    // because no case here is expected to change them.
    for (const Case& c : cases) {
        // The two font names are judged separately: the unknown roman name leaves "Courier" in
        // place while "Osaka" from the same dictionary replaces this kanji name.
        ZBDocDefaults::sharedDocDefaults().setBiFontNameBase_kanji("Courier", "HiraMinPro-W3");
        dd.setEolType(2);
        // Differs from the result expected for "[x)", so that case proves the list was read. "["
        // brings in its partner, "x" is no bracket and is dropped, and ")" also becomes a full
        // pair, which gives "[]()".
        dd.setBalanceChars("(){}[]");
        // A margin counts only with all four sides. The case that lacks "bottom" must leave all of
        // these values, not replace the three sides it does give.
        dd.setPrintMargin(QMarginsF(15, 0, 15, 0));
        // 0x420 is 1056, the number that the case with the unknown encoding name has in
        // "FileCFEncoding".
        dd.setEncoding(ZBEncoding::encodingWithCFEnc(0x420));
        dd.setSplitLinesNumChars_countsJapanese2(80, true);
        applyMainPrefDict(c.root);
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

// The header and footer settings go into the shared note formats and come back from them; what
// the user changed during the run is what the file holds at the next launch.
TEST_F(MainPrefsTest, HeaderAndFooterSettingsReadIntoTheNoteFormatsAndWriteBack)
{
    // The settings to read and the whole state expected afterwards, including the parts that the
    // settings do not mention.
    struct Case {
        const char* what;
        PlistDict settings;
        QString left, centre, right;  // the header's texts after reading
        int16_t leftFace;
        double separation;
        QString font;  // the suite's name of the note font
        double fontSize;
        double height;
        QString unit;
    };
    // In "$l$bTitle$r$P" the "$l" opens the left text, "$b" gives it face 1, and "$r" opens the
    // right text, which is "$P"; the centre stays empty. When "formats" is present, "format" is
    // not used at all. A known font without a size gets 12, but an unknown font is refused
    // together with its size, so the 10.0 beside it is dropped and 9 stays.
    const Case cases[] = {
        // clang-format off
        {"old format string", PlistDict{{"format", "$l$bTitle$r$P"}}, "Title", "", "$P", 1, 5, "Monaco", 9, 25, "pt"},
        {"formats win over format",
         PlistDict{{"format", "$lold"}, {"formats", PlistArray{PlistDict{{"text", "new"}}, PlistDict{}, PlistDict{}}}},
         "new", "", "", 0, 5, "Monaco", 9, 25, "pt"},
        {"neither: the format stays", PlistDict{{"separation", 7.5}}, "\"$F\"", "", "($D, $T), [$P]", 2, 7.5, "Monaco",
         9, 25, "pt"},
        {"font without size: 12", PlistDict{{"font", "Courier"}}, "\"$F\"", "", "($D, $T), [$P]", 2, 5, "Courier", 12,
         25, "pt"},
        {"unknown font: kept", PlistDict{{"font", "NoSuchFont-W9"}, {"font size", 10.0}}, "\"$F\"", "",
         "($D, $T), [$P]", 2, 5, "Monaco", 9, 25, "pt"},
        {"height and a known unit", PlistDict{{"height", 30.0}, {"height unit", "in"}}, "\"$F\"", "", "($D, $T), [$P]", 2,
         5, "Monaco", 9, 30, "in"},
        {"unknown unit: kept", PlistDict{{"height unit", "furlong"}}, "\"$F\"", "", "($D, $T), [$P]", 2, 5, "Monaco", 9,
         25, "pt"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from the built-in header: the file name in quotes on the left with face
        // 2, date, time and page on the right, a separation of 5 and Monaco at 9. Without this,
        // the texts of one case would still be there in the next.
        resetMainPrefState();
        applyMainPrefDict(PlistDict{{"Edit.Print", PlistDict{{"header settings", c.settings}}}});
        const ZBPrintNoteFormat& header = ZBPrintNoteFormat::headerFormat();
        int16_t face = 0;
        // Position 0 is the left text, 1 the centre and 2 the right. The face is an optional
        // result, and the calls below pass null because they do not need it.
        EXPECT_EQ(header.formatAtPos_face(0, &face), c.left);
        EXPECT_EQ(face, c.leftFace);
        EXPECT_EQ(header.formatAtPos_face(1, nullptr), c.centre);
        EXPECT_EQ(header.formatAtPos_face(2, nullptr), c.right);
        EXPECT_DOUBLE_EQ(header.noteSeparation(), c.separation);
        // The font is turned back into the name used in the file, as the family reported by the
        // system may be another one.
        EXPECT_EQ(suiteNameOfFont(header.noteFont()), c.font);
        EXPECT_DOUBLE_EQ(header.noteFont().pointSizeF(), c.fontSize);
        // Written back from the format: what was read, in both forms.
        const PlistDict written = *groupOf(buildMainPrefDict(), "Edit.Print")->dictionary_ForKey("header settings");
        EXPECT_EQ(written.value("formats"), PlistValue(header.formatSpecs()));
        EXPECT_EQ(written.value("format"), PlistValue(header.formatString_old()));
        EXPECT_EQ(written.value("separation"), PlistValue(c.separation));
        // The height and its unit are checked only in the written group, so these two lines cover
        // reading and writing at once.
        EXPECT_EQ(written.value("height"), PlistValue(c.height));
        EXPECT_EQ(written.value("height unit"), PlistValue(c.unit));
        EXPECT_EQ(written.value("font"), PlistValue(c.font));
        EXPECT_EQ(written.value("font size"), PlistValue(c.fontSize));
    }
    // A change made during the run is what goes into the file.
    resetMainPrefState();
    // Position 2 is the right text, and face 4 is written as "$u" in the old string. The expected
    // result keeps the built-in centre text, "$c$b- $P -", and adds "$r$up. $P" for the change.
    // The left text is empty and leaves no "$l".
    ZBPrintNoteFormat::footerFormat().setFormatAtPos_text_face(2, QStringLiteral("p. $P"), 4);
    const PlistDict footer = *groupOf(buildMainPrefDict(), "Edit.Print")->dictionary_ForKey("footer settings");
    EXPECT_EQ(footer.value("format"), PlistValue("$c$b- $P -$r$up. $P"));
    // The footer has its own starting height: 15, where the header starts from 25.
    EXPECT_EQ(footer.value("height"), PlistValue(15.0));
}

// Decides whether the font sizes in a file can be taken as they are. Files that fail still have
// their other keys read.
TEST_F(MainPrefsTest, VersionGateComparesNumbersAndPassesThisSuitesFiles)
{
    struct Case {
        const char* version;
        bool passes;
    };
    // "10.0" passes although it sorts before "6.1" as text, so the parts are compared as numbers.
    // "6.1" itself fails while "6.1c01" passes, which puts the limit between the two. "0.1" passes
    // in spite of being lower, and a missing version fails.
    for (const Case& c : {Case{"10.0", true}, Case{"6.1c01", true}, Case{"6.1", false}, Case{"5.0", false},
                          Case{"0.1", true}, Case{"", false}}) {
        EXPECT_EQ(versionHasCurrentFontSizes(QString::fromLatin1(c.version)), c.passes) << c.version;
    }
    // Files written by the running application must pass, or a font size saved at quit would be
    // ignored at the next launch.
    EXPECT_TRUE(versionHasCurrentFontSizes(appShortVersion()));
}

TEST_F(MainPrefsTest, GroupRules)
{
    // The auto-save rule.
    struct SaveCase {
        // The mode before the read. It matters because a key missing from the file leaves its part
        // of the mode as it was.
        int mode;
        PlistDict tex;
        int expected;
    };
    // From mode 2, turning off "save before flash" leads to 1, while turning off only "save before
    // typeset" leaves 2. From 1, turning on the flash key leads to 2. With both off the mode is 0.
    for (const SaveCase& c :
         {SaveCase{2, PlistDict{{"save before flash", false}}, 1},
          SaveCase{2, PlistDict{{"save before typeset", false}}, 2},
          SaveCase{1, PlistDict{{"save before flash", true}}, 2},
          SaveCase{2, PlistDict{{"save before flash", false}, {"save before typeset", false}}, 0}}) {
        ZAppSettings::shared().autoSaveMode = c.mode;
        applyMainPrefDict(PlistDict{{"TeX", c.tex}});
        EXPECT_EQ(ZAppSettings::shared().autoSaveMode, c.expected)
            << c.tex.value("save before flash").description().toStdString();
    }
    // "back color" clears both of its bits.
    ZAppSettings::shared().embedMask = 0x7E;
    applyMainPrefDict(PlistDict{{"TeX", PlistDict{{"embed style & graph list", PlistDict{{"back color", false}}}}}});
    EXPECT_EQ(ZAppSettings::shared().embedMask, 0x4E);
    // One TeX colour changes; the next write has all five.
    ZBDocDefaults& dd = ZBDocDefaults::sharedDocDefaults();
    // Gives colour 1 a value of its own before the read. The file names only "comment", which is
    // colour 3, so the blue must still be there afterwards.
    dd.setColor_forTeX(ZColor::make(0, 0, 1), 1);
    applyMainPrefDict(PlistDict{
        {"Edit.Style",
         PlistDict{{"tex colors", PlistDict{{"comment", PlistDict{{"red", 0.0}, {"green", 0.5}, {"blue", 0.0}}}}}}}});
    EXPECT_DOUBLE_EQ(dd.colorForTeX(3)->green, 0.5);
    EXPECT_DOUBLE_EQ(dd.colorForTeX(1)->blue, 1.0);
    // Five colours and the "symbol list" make six, although the file that was read had only one of
    // them.
    EXPECT_EQ(groupOf(buildMainPrefDict(), "Edit.Style")->dictionary_ForKey("tex colors")->size(), 6u);
    // A TeX folder without kpsewhich is refused.
    QDir().mkpath(home.filePath("nokpse"));
    const QString before =
        groupOf(buildMainPrefDict(), "TeX.Unix TeX")->string_ForKey("shell tex path")->toStdString().c_str();
    // The folder exists but is empty, so it is the lack of kpsewhich that has it refused. The path
    // in use before must then be the one written.
    applyMainPrefDict(PlistDict{{"TeX.Unix TeX", PlistDict{{"shell tex path", home.filePath("nokpse")}}}});
    EXPECT_EQ(*groupOf(buildMainPrefDict(), "TeX.Unix TeX")->string_ForKey("shell tex path"), before);
    // An unknown perl version removes the variable.
    setEnvironmentString("VERSIONER_PERL_VERSION", "5.36");
    applyMainPrefDict(PlistDict{{"Script", PlistDict{{"PerlVersion", "5.0"}}}});
    EXPECT_TRUE(environmentString("VERSIONER_PERL_VERSION").isNull());
    // The free group: nil removes; before any read there is no store.
    resetMainPrefState();
    // After the reset there is no store for the value to go into, so it is dropped and the lookup
    // gives null.
    setEachPrefObject(PlistValue(1), "X");
    EXPECT_TRUE(eachPrefObjectForKey("X").isNull());
    // Reading a file with this group creates the store. The null value then takes out the one key,
    // while the group itself is still written, which the last check depends on because it uses the
    // group without testing for null.
    applyMainPrefDict(PlistDict{{"Each", PlistDict{{"X", 1}}}});
    setEachPrefObject(PlistValue(), "X");
    EXPECT_FALSE(buildMainPrefDict().dictionary_ForKey("Each")->contains("X"));
}

// The same path a user takes: the size is changed, written at quit and read at launch. It also
// needs the written version to pass the gate, since otherwise the size in the file would not be
// used.
TEST_F(MainPrefsTest, AFontSizeChosenAtOneLaunchIsBackAtTheNext)
{
    launch();
    ZBDocDefaults::sharedDocDefaults().setFontSize(16);
    quit();
    ZBDocDefaults::sharedDocDefaults().setFontSize(12);  // what a new process starts from
    // The shared defaults now hold 12, so only the file can bring back the 16. Both launches run
    // in one process, and without that change the old value would simply still be in memory.
    launch();
    EXPECT_DOUBLE_EQ(ZBDocDefaults::sharedDocDefaults().biFont().size, 16);
}

}  // namespace
