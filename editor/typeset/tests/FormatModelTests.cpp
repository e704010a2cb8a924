/*
 * Checks the data behind the format menus: how a command line yields a title and arguments, how a
 * format describes itself and picks a kanji option, how formats are looked up, and how a scan
 * result becomes a list of groups. Lookup goes through the shared list holder, which its fixture
 * fills and empties again; the scan results are built by hand as property lists, so no TeX is run
 * here. The last tests cover the TeX names of encodings and compare two tables that must agree.
 */
#include "DocKinds.h"
#include "ZBEncoding.h"
#include "ZBTeXEncodingName.h"
#include "ZBTeXFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatModel, TitleAndSplitOfCommands)
{
    struct Case {
        const char* command;
        const char* title;
        QStringList split;
    };
    // The title is what follows the last "=" if that comes after the last "/", and otherwise what
    // follows the last "/": "-fmt=platex" gives platex although the program is ptex. The title is
    // cut from the raw text, so a closing quote stays in it, while splitting removes quotes and
    // keeps the space inside them. An empty command splits into one empty part, not into an empty
    // list.
    const Case cases[] = {
        {"/usr/texbin/pdftex -fmt=pdflatex", "pdflatex", {"/usr/texbin/pdftex", "-fmt=pdflatex"}},
        {"/usr/texbin/platex", "platex", {"/usr/texbin/platex"}},
        {"/usr/texbin/ptex -fmt=platex", "platex", {"/usr/texbin/ptex", "-fmt=platex"}},
        {"'/opt/my tex/bin/platex'", "platex'", {"/opt/my tex/bin/platex"}},
        {"'/opt/my tex/bin/eptex' -fmt=foo", "foo", {"/opt/my tex/bin/eptex", "-fmt=foo"}},
        {"platex", "platex", {"platex"}},
        // "=" before the last "/" is part of a folder name.
        {"/a=b/tex", "tex", {"/a=b/tex"}},
        {"", "", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(formatTitleFromCommand(c.command), QString(c.title));
        EXPECT_EQ(splitFormatCommand(c.command), c.split);
    }
}

TEST(FormatModel, FormatTextsAndKanjiOptions)
{
    const auto grouped =
        ZBTeXFormat::make("platex", "texlive2013/x86_64-darwin", "/usr/texbin/platex", QString(), "euc|jis|sjis|utf8");
    EXPECT_EQ(titleOfTeXFormat(*grouped, false), "texlive2013/x86_64-darwin:platex");
    EXPECT_EQ(titleOfTeXFormat(*grouped, true), "Shell:texlive2013/x86_64-darwin:platex");
    const auto plain = ZBTeXFormat::make("platex", QString(), "/usr/bin/platex");
    // Without a group the middle part goes away together with its colon.
    EXPECT_EQ(titleOfTeXFormat(*plain, true), "Shell:platex");
    EXPECT_EQ(shellGroupName(), "Shell");

    EXPECT_EQ(grouped->kanjiOptForCFEnc(kCFStringEncodingDOSJapanese), "sjis");
    EXPECT_EQ(grouped->kanjiOptForCFEnc(kCFStringEncodingEUC_JP), "euc");
    EXPECT_EQ(grouped->kanjiOptForCFEnc(kCFStringEncodingUTF8), "utf8");
    // A null answer means the format cannot take this encoding. ISO-2022-JP gets one although
    // "jis" is among the options.
    EXPECT_TRUE(grouped->kanjiOptForCFEnc(kCFStringEncodingISO_2022_JP).isNull());
    const auto eucOnly = ZBTeXFormat::make("platex", QString(), "/x/platex", QString(), "euc|jis");
    EXPECT_TRUE(eucOnly->kanjiOptForCFEnc(kCFStringEncodingUTF8).isNull());
    // A format without kanji options answers with an empty string that is not null: there is no
    // option to pass, but the encoding is not refused. Callers have to keep isNull and isEmpty
    // apart.
    for (CFStringEncoding e : {kCFStringEncodingDOSJapanese, kCFStringEncodingISO_2022_JP, kCFStringEncodingMacRoman}) {
        const QString opt = plain->kanjiOptForCFEnc(e);
        EXPECT_FALSE(opt.isNull());
        EXPECT_TRUE(opt.isEmpty());
    }

    const auto invalid = ZBTeXFormat::invalidFormatWithTitle(QString());
    EXPECT_EQ(invalid->title(), "INVALID");
    EXPECT_EQ(invalid->command(), "");
    EXPECT_FALSE(invalid->isValid());
    // An invalid format has no kanji options either, but it answers null, unlike the plain format
    // above.
    EXPECT_TRUE(invalid->kanjiOptForCFEnc(kCFStringEncodingUTF8).isNull());

    // Equality ignores the group and the case of the title, but the command must match exactly.
    EXPECT_TRUE(ZBTeXFormat::make("PLATEX", "other", "/usr/bin/platex")->isEqual(plain.get()));
    EXPECT_FALSE(ZBTeXFormat::make("platex", QString(), "/usr/bin/PLATEX")->isEqual(plain.get()));
    EXPECT_EQ(plain->description(), "ZBTeXFormat platex: /usr/bin/platex");
}

// Two installations both have a platex, and the name "grp" is a prefix of "grpA". A group match by
// prefix would stop at grpA and return mA where the tests expect mB.
class FormatLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto list = std::make_unique<ZBTeXGroupList>();
        ZBTeXGroup* a = list->addGroupWithName_binPath("grpA", "/a/bin");
        mA = ZBTeXFormat::make("platex", "grpA", "/a/bin/platex");
        a->addTeXFormat(mA);
        a->addTeXFormat(ZBTeXFormat::make("latex", "grpA", "/a/bin/pdftex -fmt=latex"));
        ZBTeXGroup* b = list->addGroupWithName_binPath("grp", "/b/bin");
        mB = ZBTeXFormat::make("platex", "grp", "/b/bin/platex");
        b->addTeXFormat(mB);
        b->addTeXFormat(ZBTeXFormat::make("uplatex", "grp", "/b/bin/uplatex"));
        shellTeXGroupListHolder().setList(std::move(list));
    }
    void TearDown() override
    {
        setIgnoresTeXDuplications(true);
        shellTeXGroupListHolder().setList(nullptr);
    }
    ZBTeXFormatRef mA;
    ZBTeXFormatRef mB;
};

TEST_F(FormatLookup, ByTitleGroupAndCommand)
{
    ZBTeXGroupListHolder& holder = shellTeXGroupListHolder();
    // With no group given the first group in the list wins, so mA is found before mB.
    EXPECT_EQ(holder.texFormatByTitle("PLATEX", QString()), mA);
    EXPECT_EQ(holder.texFormatByTitle("platex", "GRP"), mB);
    // grpA has no uplatex, so the search goes on to the other groups instead of failing.
    EXPECT_EQ(holder.texFormatByTitle("uplatex", "grpA"), holder.texFormatByTitle("uplatex", QString()));
    EXPECT_EQ(holder.texFormatByTitle("nothing", QString()), nullptr);
    EXPECT_EQ(holder.texFormatByCommand("/b/bin/platex"), mB);
    EXPECT_EQ(holder.texFormatByCommand("/B/bin/platex"), nullptr);
    EXPECT_EQ(holder.texFormatByCommand(QString()), nullptr);

    // While duplications are ignored the group of a text is not used.
    setIgnoresTeXDuplications(true);
    // The text names grp, but the answer is the first platex. The next check shows that even the
    // exact command of mB does not change this.
    EXPECT_EQ(texFormatFromTitle(QString(), "Shell:grp:platex"), mA);
    EXPECT_EQ(texFormatFromTitle("/b/bin/platex", "Shell:platex"), mA);
    setIgnoresTeXDuplications(false);
    EXPECT_EQ(texFormatFromTitle(QString(), "Shell:grp:platex"), mB);
    EXPECT_EQ(texFormatFromTitle("/b/bin/platex", "Shell:platex"), mB);
    // Two parts: the title comes from the second.
    EXPECT_EQ(texFormatFromTitle(QString(), "grp:platex"), mA);
    // The command's title is tried when the text's title is not found.
    EXPECT_EQ(texFormatFromTitle("/elsewhere/uplatex", "Shell:gone"), holder.texFormatByTitle("uplatex", QString()));

    // Neither "gone" nor the command's title lualatex is listed. The caller still gets an object,
    // marked invalid and titled after the text, so it can be shown without a null check.
    const ZBTeXFormatRef missing = texFormatFromTitle("/x/bin/lualatex", "Shell:grp:gone");
    EXPECT_FALSE(missing->isValid());
    EXPECT_EQ(missing->title(), "gone");
    EXPECT_EQ(texFormatFromTitle("/x/bin/lualatex", QString())->title(), "lualatex");
    EXPECT_EQ(texFormatFromTitle(QString(), QString())->title(), "INVALID");
}

TEST(FormatModel, GroupsFromScanResults)
{
    const PlistArray dates{PlistDict{{"path", "/a/bin/kpsewhich"}}, PlistDict{{"path", "/a/ls-R"}}};
    // Without "fmt_infos" the groups are still accepted; their formats then have no subfolder,
    // kanji options or run name, as checked below.
    PlistDict result{
        {"DATE", dates},
        {"GROUP",
         PlistArray{PlistDict{{"name", "one"},
                              {"bin", "/a/bin"},
                              {"commands", PlistArray{"/a/bin/tex", "/a/bin/platex", "/a/bin/pdftex -fmt=latex"}}},
                    // The same installation again is skipped.
                    PlistDict{{"name", "again"}, {"bin", "/a/bin/."}, {"commands", PlistArray{"/a/bin/ptex"}}}}}};
    auto list = buildShellTeXGroupListFromScan(result);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->numberOfGroups(), 1u);
    const ZBTeXGroup* g = list->groupAtIndex(0);
    ASSERT_EQ(g->numberOfFormats(), 3u);
    EXPECT_EQ(g->texFormatAtIndex(2)->title(), "latex");
    EXPECT_EQ(g->texFormatAtIndex(2)->groupName(), "one");
    EXPECT_TRUE(g->texFormatAtIndex(1)->web2cSubdir().isNull());
    EXPECT_TRUE(g->texFormatAtIndex(1)->kanjiOptions().isEmpty());
    EXPECT_TRUE(g->texFormatAtIndex(1)->runName().isEmpty());
    EXPECT_FALSE(g->texFormatAtIndex(1)->isPdftex());

    // Engine information at the same index.
    PlistDict withInfos = result;
    // The nested array and dictionary are copied out, changed and put back with set. result keeps
    // its first content, because later cases start from it again.
    PlistArray groups = *withInfos.array_ForKey("GROUP");
    PlistDict first = *groups.dictionary_AtIndex(0);
    first.set("commands", PlistArray{"/a/bin/platex", "/a/bin/pdftex -fmt=pdflatex"});
    first.set("fmt_infos",
              PlistArray{PlistDict{{"dir", ""}, {"-kanji", "euc|sjis"}, {"pdftex", ""}, {"RunName", "e-pTeX"}},
                         PlistDict{{"dir", "pdftex"}, {"-kanji", ""}, {"pdftex", "YES"}, {"RunName", "pdfTeX"}}});
    groups[0] = first;
    withInfos.set("GROUP", groups);
    list = buildShellTeXGroupListFromScan(withInfos);
    ASSERT_TRUE(list);
    const ZBTeXGroup* g2 = list->groupAtIndex(0);
    // An empty "dir" is turned into a null string, the same answer as for a format without engine
    // information.
    EXPECT_TRUE(g2->texFormatAtIndex(0)->web2cSubdir().isNull());
    EXPECT_EQ(g2->texFormatAtIndex(0)->kanjiOptions(), "euc|sjis");
    EXPECT_EQ(g2->texFormatAtIndex(1)->web2cSubdir(), "pdftex");
    EXPECT_TRUE(g2->texFormatAtIndex(1)->isPdftex());
    EXPECT_EQ(g2->texFormatAtIndex(1)->runName(), "pdfTeX");

    // Infos of another count make the whole result unusable, and so does a single date.
    first.set("fmt_infos", PlistArray{PlistDict{}});
    groups[0] = first;
    withInfos.set("GROUP", groups);
    EXPECT_FALSE(buildShellTeXGroupListFromScan(withInfos));
    PlistDict oneDate = result;
    oneDate.set("DATE", PlistArray{dates[0]});
    EXPECT_FALSE(buildShellTeXGroupListFromScan(oneDate));
    PlistDict noName = result;
    noName.set("GROUP", PlistArray{PlistDict{{"bin", "/a/bin"}, {"commands", PlistArray{}}}});
    EXPECT_FALSE(buildShellTeXGroupListFromScan(noName));
    EXPECT_FALSE(buildShellTeXGroupListFromScan(PlistValue("no dictionary")));
}

TEST(TeXEncodingName, ListedSimpleEncodingsAndTheRest)
{
    struct Case {
        CFStringEncoding given;
        CFStringEncoding result;
        const char* name;
    };
    // An encoding without a TeX name falls back to Shift JIS and gives a null name, so the name
    // tells a real Shift JIS apart from the fallback.
    const Case cases[] = {
        {kCFStringEncodingUTF8, kCFStringEncodingUTF8, "utf8"},
        {kCFStringEncodingDOSJapanese, kCFStringEncodingDOSJapanese, "sjis"},
        {kCFStringEncodingEUC_JP, kCFStringEncodingEUC_JP, "euc"},
        {kCFStringEncodingISOLatin1, kCFStringEncodingISOLatin1, "latin1"},
        {kCFStringEncodingMacRoman, kCFStringEncodingMacRoman, "applemac"},
        {kCFStringEncodingWindowsLatin1, kCFStringEncodingWindowsLatin1, "cp1252"},
        {kCFStringEncodingISO_2022_JP, kCFStringEncodingDOSJapanese, nullptr},
        {kCFStringEncodingUTF16, kCFStringEncodingDOSJapanese, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // Starts with a text so that the test notices when the function leaves the name untouched
        // on the fallback path.
        QString name = "unset";
        EXPECT_EQ(texEncodingName(ZBEncoding::encodingWithCFEnc(c.given), &name), c.result);
        EXPECT_EQ(name, c.name ? QString(c.name) : QString());
    }
    QString name = "unset";
    EXPECT_EQ(texEncodingName(nullptr, &name), kCFStringEncodingDOSJapanese);
    EXPECT_TRUE(name.isNull());
}

}  // namespace

namespace {

// The documents library keeps its own copy of which encodings have a TeX name (it sits below
// typesetting); the two must never disagree.
TEST(TeXEncodingNames, TheDocumentKindsTableAgreesWithTypesetting)
{
    int named = 0;
    for (ZBEncodingRef e : ZBEncoding::allEncodings()) {
        if (!e || !e->isSimple())
            continue;
        // An encoding without a name comes back as Shift JIS, which differs from its own code, so
        // getting its own code back means it is listed. Shift JIS passes the same comparison
        // rightly, since it has the name "sjis".
        const bool typesetting = texEncodingName(e, nullptr) == e->cfEnc();
        EXPECT_EQ(hasTeXEncodingName(e), typesetting) << e->name().toStdString();
        named += typesetting;
    }
    // Keeps the loop from passing on an empty or nearly empty list. The cases above already name
    // six encodings.
    EXPECT_GT(named, 5);
}

}  // namespace
