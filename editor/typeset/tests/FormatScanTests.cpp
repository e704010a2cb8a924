/*
 * Checks the scan that finds TeX formats on disk and the choice of the bin folder it starts from.
 * The fixture lays out a small TeX tree with format files, links and logs, and FakeTeX supplies
 * the programs and counts how often engines are asked for help. The tests scan this tree, hand
 * results back as a stored cache, and change file dates or records to see when the cache is
 * refused. Others cover candidate folders and the answers of kpsewhich, and the last one runs
 * against the TeX Live of the machine.
 */
#include "TypesetTestSupport.h"

#include "PlistCodec.h"
#include "ZBTeXBinPath.h"
#include "ZBTeXFormat.h"
#include "ZBTeXFormatScan.h"
#include "ZProcessEnv.h"

#include <QFileInfo>

#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace ztypeset;

namespace {

// Moves a file's modification time by whole seconds, so that the change survives a result
// kept at whole seconds.
void shiftModificationTime(const QString& path, int seconds)
{
    const QFileInfo info(path);
    // Starts from the file's present time, so a negative number makes it older. utimes takes the
    // access time first and then the modification time; both get the same value with no
    // microseconds. A failed ASSERT leaves just this helper, and the calling test goes on.
    const qint64 t = info.lastModified().toSecsSinceEpoch() + seconds;
    struct timeval times[2] = {{time_t(t), 0}, {time_t(t), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

class FormatScanFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString web2c = fake.tree + "/web2c";
        // platex.fmt beside a program platex; latex.fmt a link to pdftex.fmt.
        writeFile(web2c + "/platex.fmt", "fmt");
        writeFile(web2c + "/pdftex.fmt", "fmt");
        // The link target is relative, so it resolves inside web2c. It leads to pdftex.fmt, from
        // which the scan learns the engine for latex.
        ASSERT_EQ(::symlink("pdftex.fmt", QFile::encodeName(web2c + "/latex.fmt").constData()), 0);
        // Formats whose logs name the engine.
        writeFile(web2c + "/eplain.fmt", "fmt");
        // The first words of the log give the engine: "e-pTeX" leads to the program eptex, so the
        // command becomes "eptex -fmt=eplain". In the next log "pdfTeXk" leads to pdftex.
        writeFile(web2c + "/eplain.log", "This is e-pTeX, Version 3.14159265 (INITEX)\n");
        writeFile(web2c + "/etex.fmt", "fmt");
        writeFile(web2c + "/etex.log", "This is pdfTeXk, Version 3.14159265-2.6\n");
        writeFile(web2c + "/lost.fmt", "fmt");
        // The log names an engine with no matching program, so the format is left out. noengine
        // has no log at all and is left out too.
        writeFile(web2c + "/lost.log", "This is NoSuchTeX, Version 1\n");
        writeFile(web2c + "/noengine.fmt", "fmt");
        // Formats for one kanji encoding are not offered.
        writeFile(web2c + "/platex-sjis.fmt", "fmt");
        writeFile(web2c + "/platex-euc.fmt", "fmt");
        writeFile(web2c + "/.hidden.fmt", "fmt");
        writeFile(web2c + "/texmf.cnf", "% not a format\n");
        // Deeper folders belong to the first level below web2c.
        writeFile(web2c + "/pdftex/extra/pdfcsplain.fmt", "fmt");
        writeFile(web2c + "/pdftex/extra/pdfcsplain.log", "This is pdfTeX, Version 3\n");
        // Has no log; it is offered as the plain command mptopdf, without -fmt.
        writeFile(web2c + "/eptex/mptopdf.fmt", "fmt");
        fake.install();
    }
    // The chosen bin folder is state shared by the tests, so it goes back to the machine's TeX.
    void TearDown() override { useMachineTeX(); }

    FakeTeX fake;
};

TEST_F(FormatScanFixture, FindsEnginesByProgramLinkAndLog)
{
    const auto result = scanShellTeXFormats();
    ASSERT_TRUE(result);
    const PlistDict* group = groupWithBin(*result, fake.bin);
    ASSERT_TRUE(group);
    EXPECT_EQ(*group->string_ForKey("name"), "fake");
    const QString b = fake.bin;
    // A format named like its program is a bare command, as with pdftex and platex; the others
    // name their engine and add -fmt. Formats directly in web2c come first, sorted by title, and
    // those from subfolders follow. lost, noengine, the two platex formats for one encoding and
    // the hidden file are absent.
    const QStringList expected = {
        b + "/eptex -fmt=eplain", b + "/pdftex -fmt=etex",       b + "/pdftex -fmt=latex", b + "/pdftex", b + "/platex",
        b + "/mptopdf",           b + "/pdftex -fmt=pdfcsplain",
    };
    QStringList commands;
    for (const PlistValue& c : *group->array_ForKey("commands"))
        commands.append(*c.string());
    EXPECT_EQ(commands, expected);

    const PlistDict* platex = infoOfCommand(*group, b + "/platex");
    ASSERT_TRUE(platex);
    EXPECT_EQ(*platex->string_ForKey("-kanji"), "euc|jis|sjis|utf8");
    EXPECT_EQ(*platex->string_ForKey("RunName"), "e-pTeX");
    // Flags are strings here: "YES" for an engine of the pdfTeX kind and an empty string for the
    // rest.
    EXPECT_EQ(*platex->string_ForKey("pdftex"), "");
    EXPECT_EQ(*platex->string_ForKey("dir"), "");
    const PlistDict* latex = infoOfCommand(*group, b + "/pdftex -fmt=latex");
    ASSERT_TRUE(latex);
    EXPECT_EQ(*latex->string_ForKey("pdftex"), "YES");
    EXPECT_EQ(*latex->string_ForKey("RunName"), "pdfTeX");
    EXPECT_EQ(*latex->string_ForKey("-kanji"), "");
    // The file lies in pdftex/extra, but just the first folder below web2c is kept.
    EXPECT_EQ(*infoOfCommand(*group, b + "/pdftex -fmt=pdfcsplain")->string_ForKey("dir"), "pdftex");
    const PlistDict* mptopdf = infoOfCommand(*group, b + "/mptopdf");
    ASSERT_TRUE(mptopdf);
    EXPECT_EQ(*mptopdf->string_ForKey("dir"), "eptex");
    EXPECT_EQ(*mptopdf->string_ForKey("RunName"), "");

    // Each engine ran once: platex, pdftex and eptex; mptopdf never runs.
    EXPECT_EQ(fake.helpRuns(), 3);

    // The dates: kpsewhich and the ls-R of the tree that has one.
    const PlistArray* dates = result->array_ForKey("DATE");
    ASSERT_TRUE(dates);
    ASSERT_EQ(dates->count(), 2);
    EXPECT_EQ(*dates->dictionary_AtIndex(0)->string_ForKey("path"), fake.bin + "/kpsewhich");
    EXPECT_EQ(*dates->dictionary_AtIndex(1)->string_ForKey("path"), fake.tree + "/ls-R");

    // The user's tree was made with its web2c and tex folders, and comes first.
    EXPECT_TRUE(QFileInfo(fake.home + "/web2c").isDir());
    EXPECT_TRUE(QFileInfo(fake.home + "/tex").isDir());
    EXPECT_EQ(texmfRootsForBinPath(fake.bin), QStringList({fake.home, fake.tree}));

    auto list = buildShellTeXGroupList();
    ASSERT_TRUE(list);
    // Index 2 is latex in the list of commands above as well, so the group keeps the order of the
    // scan.
    EXPECT_EQ(list->groupAtIndex(0)->texFormatAtIndex(2)->title(), "latex");
    EXPECT_EQ(engineBinFolders(), QStringList{fake.bin});
}

// The same format of the same engine in two trees is offered once; the list is sorted
// without regard to case (a case-sensitive order would put "Alpha" and "Zeta" first).
TEST_F(FormatScanFixture, MergesDuplicatesAndSortsIgnoringCase)
{
    // Puts a second platex.fmt into the user's tree, which is searched before the other one.
    writeFile(fake.home + "/web2c/platex.fmt", "fmt");
    const QString web2c = fake.tree + "/web2c";
    for (const char* name : {"Zeta.fmt", "Alpha.fmt"})
        ASSERT_EQ(::symlink("pdftex.fmt", QFile::encodeName(web2c + "/" + name).constData()), 0);

    const auto result = scanShellTeXFormats();
    ASSERT_TRUE(result);
    const PlistDict* group = groupWithBin(*result, fake.bin);
    ASSERT_TRUE(group);
    const QString b = fake.bin;
    // platex appears once although two trees have it. Zeta ends the formats of web2c but still
    // stands before mptopdf, so formats from subfolders are not sorted in among them.
    const QStringList expected = {
        b + "/pdftex -fmt=Alpha",
        b + "/eptex -fmt=eplain",
        b + "/pdftex -fmt=etex",
        b + "/pdftex -fmt=latex",
        b + "/pdftex",
        b + "/platex",
        b + "/pdftex -fmt=Zeta",
        b + "/mptopdf",
        b + "/pdftex -fmt=pdfcsplain",
    };
    QStringList commands;
    for (const PlistValue& c : *group->array_ForKey("commands"))
        commands.append(*c.string());
    EXPECT_EQ(commands, expected);
    // Commands and infos belong together by index, so dropping a duplicate or sorting must treat
    // both lists alike.
    EXPECT_EQ(group->array_ForKey("fmt_infos")->count(), group->array_ForKey("commands")->count());
}

TEST_F(FormatScanFixture, StoredResultIsCheckedByDatesAndReused)
{
    const auto first = scanShellTeXFormats();
    ASSERT_TRUE(first);
    // Taken as a base value: a cache that is reused must not raise it.
    const int runs = fake.helpRuns();

    // Kept at whole seconds (the preference file's XML) and handed back at the next launch.
    const QByteArray xml = writePlist(PlistValue(*first), PlistFormat::XML);
    PlistValue stored = readPlist(xml).value;
    ASSERT_TRUE(stored.dict());
    // MARK is a key the scan does not write itself. Finding it in a later result proves that the
    // stored result was handed back, and its absence proves a new scan.
    stored.mutableDict()->set("MARK", true);
    setShellTeXScanCache(stored);
    auto again = scanShellTeXFormats();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->contains("MARK"));
    EXPECT_EQ(fake.helpRuns(), runs);
    // Further calls answer at once.
    EXPECT_TRUE(shellTeXScanIsCurrent());
    EXPECT_TRUE(scanShellTeXFormats()->contains("MARK"));

    // A newer ls-R makes the next check scan again.
    shiftModificationTime(fake.tree + "/ls-R", 10);
    // Handing the result in again forces a new check against the files. Without this the earlier
    // check would still count, and the changed ls-R would go unnoticed.
    setShellTeXScanCache(stored);
    again = scanShellTeXFormats();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->contains("MARK"));
    EXPECT_GT(fake.helpRuns(), runs);

    // So does a replaced kpsewhich.
    stored = PlistValue(*again);
    // again already holds the new date of ls-R, so this copy is accepted at first, and what
    // follows depends on kpsewhich alone.
    stored.mutableDict()->set("MARK", true);
    setShellTeXScanCache(stored);
    EXPECT_TRUE(scanShellTeXFormats()->contains("MARK"));
    // Moves the time backwards: a date that differs is enough to refuse the result, even when the
    // file has become older.
    shiftModificationTime(fake.bin + "/kpsewhich", -20);
    setShellTeXScanCache(stored);
    EXPECT_FALSE(scanShellTeXFormats()->contains("MARK"));

    // A result without engine information is scanned again.
    PlistDict old = *scanShellTeXFormats();
    // Copied from a result that was just scanned, so its dates fit and the missing infos are the
    // one reason left to refuse it.
    PlistArray groups = *old.array_ForKey("GROUP");
    PlistDict g = *groups.dictionary_AtIndex(0);
    g.remove("fmt_infos");
    groups[0] = g;
    old.set("GROUP", groups);
    old.set("MARK", true);
    setShellTeXScanCache(old);
    EXPECT_FALSE(scanShellTeXFormats()->contains("MARK"));

    // A new bin folder forgets the check, and anything but a dictionary is ignored.
    setShellTeXScanCache(PlistValue("junk"));
    EXPECT_FALSE(shellTeXScanIsCurrent());
    EXPECT_TRUE(scanShellTeXFormats());
    // Setting the folder already in use succeeds and still drops the check.
    EXPECT_TRUE(setShellTeXBinPath(fake.bin));
    EXPECT_FALSE(shellTeXScanIsCurrent());
}

TEST_F(FormatScanFixture, ReaderRules)
{
    const auto result = scanShellTeXFormats();
    ASSERT_TRUE(result);
    PlistArray dates;
    PlistArray groups;
    EXPECT_TRUE(readShellTeXScanCache(*result, &dates, &groups));
    EXPECT_EQ(dates.count(), 2);
    EXPECT_EQ(groups.count(), 1);

    struct Case {
        const char* what;
        std::function<void(PlistDict&)> change;
    };
    const Case cases[] = {
        {"one date record", [](PlistDict& d) { d.set("DATE", PlistArray{d.array_ForKey("DATE")->at(0)}); }},
        {"no group", [](PlistDict& d) { d.set("GROUP", PlistArray{}); }},
        {"a date that is no date",
         [](PlistDict& d) {
             PlistArray a = *d.array_ForKey("DATE");
             // The two good records stay in place; one bad record among them makes the whole
             // result unusable.
             a.append(PlistDict{{"path", "/x"}, {"date", "yesterday"}});
             d.set("DATE", a);
         }},
        {"a command that is no string",
         [](PlistDict& d) {
             PlistArray g = *d.array_ForKey("GROUP");
             PlistDict r = *g.dictionary_AtIndex(0);
             PlistArray c = *r.array_ForKey("commands");
             c.append(3);
             r.set("commands", c);
             // The added command would leave the infos one short. They are removed so that this
             // case tests the type of the command and not the count.
             r.remove("fmt_infos");
             g[0] = r;
             d.set("GROUP", g);
         }},
        {"GROUP no array", [](PlistDict& d) { d.set("GROUP", PlistDict{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes its own copy, so the cases do not build on one another.
        PlistDict changed = *result;
        c.change(changed);
        EXPECT_FALSE(readShellTeXScanCache(changed, nullptr, nullptr));
    }
    // A record without "bin" takes the candidate's.
    PlistDict noBin = *result;
    PlistArray g = *noBin.array_ForKey("GROUP");
    PlistDict r = *g.dictionary_AtIndex(0);
    // The name stays in the record, and the output is expected to have the bin folder filled in.
    r.remove("bin");
    g[0] = r;
    noBin.set("GROUP", g);
    ASSERT_TRUE(readShellTeXScanCache(noBin, nullptr, &groups));
    EXPECT_EQ(*groups.dictionary_AtIndex(0)->string_ForKey("bin"), fake.bin);
}

TEST_F(FormatScanFixture, BinFolderPathAndCandidates)
{
    // A folder without kpsewhich is refused and changes nothing.
    EXPECT_FALSE(setShellTeXBinPath(fake.root));
    // The refused folder must leave the stored path and both environment variables as they were.
    EXPECT_EQ(shellTeXBinPath(), fake.bin);
    EXPECT_TRUE(environmentString("PATH").startsWith(fake.bin + ":"));
    EXPECT_EQ(environmentString("MorvaneTeXBinPath"), fake.bin);

    // TeX Live years and applications, a link to a known folder counting once.
    const QString tl = fake.root + "/texlive";
    for (const char* y : {"2012", "2013"}) {
        writeFile(tl + "/" + y + "/bin/x86_64-linux/kpsewhich", "#!/bin/sh\n", true);
        // This folder has no kpsewhich and must not turn up as a candidate.
        QDir().mkpath(tl + QString("/") + y + "/bin/empty-arch");
    }
    const QString apps = fake.root + "/apps";
    writeFile(apps + "/pTeX.app/teTeX/bin/kpsewhich", "#!/bin/sh\n", true);
    // Both application folders have the same name, and just the one below TeX is expected in the
    // list.
    writeFile(apps + "/TeX/pTeX.app/teTeX/bin/kpsewhich", "#!/bin/sh\n", true);
    ASSERT_EQ(::symlink(QFile::encodeName(fake.bin).constData(), QFile::encodeName(fake.root + "/linked").constData()),
              0);
    // Of the four entries just the first counts: one is no dictionary, one has no bin, and the
    // last is a link to the folder already listed.
    ZTeXBinTesting::setShellTeXGroupsResource(
        PlistDict{{"list", PlistArray{PlistDict{{"name", "fake"}, {"bin", fake.bin}}, "not a dictionary",
                                      PlistDict{{"name", "no bin"}},
                                      PlistDict{{"name", "linked"}, {"bin", fake.root + "/linked"}}}}});
    ZTeXBinTesting::setSearchRoots(tl, apps);
    const auto candidates = shellTeXCandidates();
    ASSERT_TRUE(candidates);
    QStringList names;
    for (const ZTeXCandidate& c : *candidates)
        names.append(c.name + "=" + c.bin);
    // Folders from the resource list come first, then TeX Live with the newest year ahead, then
    // applications. A TeX Live name is put together from year and architecture folder, as in
    // "texlive2013/x86_64-linux".
    EXPECT_EQ(names, QStringList({"fake=" + fake.bin, "texlive2013/x86_64-linux=" + tl + "/2013/bin/x86_64-linux",
                                  "texlive2012/x86_64-linux=" + tl + "/2012/bin/x86_64-linux",
                                  "pTeX.app=" + apps + "/TeX/pTeX.app/teTeX/bin"}));
    EXPECT_EQ(binPathForGroupName("TEXLIVE2012/x86_64-linux"), tl + "/2012/bin/x86_64-linux");
    EXPECT_TRUE(binPathForGroupName("none").isNull());

    // The chosen folder comes first, also when no candidate names it.
    ASSERT_TRUE(setShellTeXBinPath(tl + "/2012/bin/x86_64-linux"));
    // This folder is a candidate already, so it moves to the front.
    EXPECT_EQ(orderedTeXBinPaths()->first(), tl + "/2012/bin/x86_64-linux");
    ASSERT_TRUE(setShellTeXBinPath(apps + "/pTeX.app/teTeX/bin"));
    const QStringList ordered = *orderedTeXBinPaths();
    EXPECT_EQ(ordered.first(), apps + "/pTeX.app/teTeX/bin");
    // The four candidates plus the chosen folder, which is not one of them.
    EXPECT_EQ(ordered.size(), 5);

    // No resource list: no candidates at all.
    ZTeXBinTesting::setShellTeXGroupsResource(PlistDict{{"rename", PlistDict{}}});
    EXPECT_FALSE(shellTeXCandidates());
    EXPECT_FALSE(orderedTeXBinPaths());
}

TEST_F(FormatScanFixture, KpsewhichAnswersAndFolders)
{
    // "!!" and colons separate folders; empty parts go.
    writeFile(fake.bin + "/kpsewhich", "#!/bin/sh\necho '!!/a/web2c:/b/web2c::'\n", true);
    EXPECT_EQ(kpsewhichShowPath(fake.bin, "web2c files"), QStringList({"/a/web2c", "/b/web2c"}));
    // kpsewhichFind gives the answer back unsplit, with "!!" and the empty parts, and removes just
    // the line end.
    EXPECT_EQ(kpsewhichFind(fake.bin, "x"), "!!/a/web2c:/b/web2c::");
    writeFile(fake.bin + "/kpsewhich", "#!/bin/sh\nexit 3\n", true);
    // A failing program gives no value at all, which differs from an empty list of folders.
    EXPECT_FALSE(kpsewhichShowPath(fake.bin, "web2c files"));
    EXPECT_TRUE(kpsewhichFind(fake.bin, "x").isNull());
    EXPECT_TRUE(texmfRootsForBinPath(fake.bin).isEmpty());
    EXPECT_FALSE(kpsewhichShowPath(fake.root, "web2c files"));

    writeFile(fake.root + "/file", "x");
    // A plain file of that name blocks the folder, and the answer is null.
    EXPECT_TRUE(ensureSubfolder("file", fake.root).isNull());
    EXPECT_EQ(ensureSubfolder("made", fake.root), fake.root + "/made");
    EXPECT_TRUE(QFileInfo(fake.root + "/made").isDir());
    // Just the last folder is created; a missing parent is not made along with it.
    EXPECT_TRUE(ensureSubfolder("deeper", fake.root + "/missing").isNull());
}

// The machine's own TeX Live.
TEST(FormatScanTeXLive, FindsDebianTeXLive)
{
    useMachineTeX();
    // The test needs TeX Live in /usr/bin and stops here on a machine set up otherwise.
    ASSERT_EQ(shellTeXBinPath(), "/usr/bin");
    const auto result = scanShellTeXFormats();
    ASSERT_TRUE(result);
    const PlistDict* group = groupWithBin(*result, "/usr/bin");
    ASSERT_TRUE(group);
    EXPECT_EQ(*group->string_ForKey("name"), "texlive");
    const PlistDict* platex = infoOfCommand(*group, "/usr/bin/platex");
    ASSERT_TRUE(platex);
    EXPECT_EQ(*platex->string_ForKey("RunName"), "e-pTeX");
    EXPECT_EQ(*platex->string_ForKey("-kanji"), "euc|jis|sjis|utf8");
    const PlistDict* uplatex = infoOfCommand(*group, "/usr/bin/uplatex");
    ASSERT_TRUE(uplatex);
    EXPECT_EQ(*uplatex->string_ForKey("RunName"), "e-upTeX");
    const PlistDict* pdflatex = infoOfCommand(*group, "/usr/bin/pdflatex");
    ASSERT_TRUE(pdflatex);
    EXPECT_EQ(*pdflatex->string_ForKey("RunName"), "pdfTeX");
    EXPECT_EQ(*pdflatex->string_ForKey("pdftex"), "YES");

    // The text alone is enough to find the format, as no command is given. This follows the result
    // from the scan through to the object used for typesetting.
    const ZBTeXFormatRef f = texFormatFromTitle(QString(), "Shell:platex");
    ASSERT_TRUE(f->isValid());
    EXPECT_EQ(f->command(), "/usr/bin/platex");
    EXPECT_EQ(f->kanjiOptForCFEnc(kCFStringEncodingUTF8), "utf8");
    EXPECT_EQ(f->runName(), "e-pTeX");

    // Kept in the preference file and reused at the next launch.
    PlistValue stored = readPlist(writePlist(PlistValue(*result), PlistFormat::XML)).value;
    stored.mutableDict()->set("MARK", true);
    setShellTeXScanCache(stored);
    EXPECT_TRUE(scanShellTeXFormats()->contains("MARK"));
    EXPECT_EQ(engineBinFolders(), QStringList{"/usr/bin"});
    // The user's tree named by TEXMFHOME heads the trees.
    const QString home = QDir::cleanPath(qEnvironmentVariable("TEXMFHOME"));
    const QStringList trees = texmfRootsForBinPath("/usr/bin");
    ASSERT_FALSE(trees.isEmpty());
    EXPECT_EQ(trees.first(), home);
    EXPECT_TRUE(QFileInfo(home + "/tex").isDir());
    EXPECT_TRUE(trees.contains("/var/lib/texmf"));
    // There is no fixture here to do this, so the test resets the shared state itself.
    useMachineTeX();
}

}  // namespace
