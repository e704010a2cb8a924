// The font-file indexes: their text, the folder-by-folder update of a fixture tree, the
// PostScript font collection over it, and the scan progress.
#include "ConsoleCapture.h"
#include "Bundle.h"
#include "ZBCachePrefsDict.h"
#include "ZBFile_Reader.h"
#include "ZBFont.h"
#include "ZBFontFile_Reader.h"
#include "ZBFontFiles.h"
#include "ZBFontScanProgress.h"
#include "ZBTeXPSCollection.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using ztest::writeFile;

// The text holds only a header line, a FontName and the standard encoding, with no encrypted part
// and no glyphs. That is enough to index the file under its name but not to make a font of it,
// which the Broken-Font case further down relies on. The quotes close around the name, so it must
// be passed without its leading slash.
QByteArray pfa(const char* fontName)
{
    return QByteArray("%!PS-AdobeFont-1.0: x\n/FontName /") + fontName + " def\n/Encoding StandardEncoding def\n";
}

// Stamps a folder with a chosen time, so that a test need not wait for the clock to move on. A
// failed assertion here returns from this helper only; the calling test goes on. Call it after the
// last file is written into the folder, since adding a file moves the folder's time again.
void setFolderTime(const QString& path, int64_t seconds, long nanoseconds)
{
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    const timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Gives each test a temporary folder of its own with the fixture tree and the cache preferences
// side by side. The tree is only named here, and the tests fill it. Index text written by one
// reader stays in the preferences folder for the next reader of the same test, but does not reach
// another test.
class FontIndex : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mTree = mDir.path() + QStringLiteral("/texmf");
        // The path is set for the whole process, not for one reader, so it has to be in place
        // before a test makes its first reader.
        setCachePrefsFolderPath(mDir.path() + QStringLiteral("/prefs"));
        QDir().mkpath(mDir.path() + QStringLiteral("/prefs"));
    }
    // Runs before mDir is destroyed, so the preferences path stops pointing into the temporary
    // folder before that folder is deleted.
    void TearDown() override { resetCachePrefsFolderPath(); }

    QTemporaryDir mDir;
    QString mTree;
};

}  // namespace

// The index nests base folder, subfolder, then a date with the files and their PostScript names.
// The text writes one item a line under the tags B, D, d, F and p, and reading it back must lose
// nothing.
TEST(FontIndexText, RoundTrip)
{
    ZFontIndex index;
    // The empty key stands for the base folder itself and comes out as a bare "D:". The date 0 is
    // still written, as 1970-01-01T00:00:00Z, and no F line follows.
    index["/b/Zeta"][QString()] = {0, {}};  // a folder without font files
    auto& dirs = index["/b/alpha"];
    // 1700000000 seconds is 2023-11-14T22:13:20Z. A.pfb holds two names and so takes two p lines
    // under one F line.
    dirs["fonts/type1"] = {1700000000, {{"b.pfb", {"B-Regular"}}, {"A.pfb", {"A-One", "A-Two"}}}};
    dirs["Fonts/otf"] = {1, {{"c.otf", {"C"}}}};
    const QString text = ZBFontFile_Reader::text_FromB2D2I(index);
    // Case-insensitive order: Fonts/otf before fonts/type1, A.pfb before b.pfb.
    EXPECT_TRUE(text.startsWith(QStringLiteral("B:/b/alpha\nD:Fonts/otf\nd:1970-01-01T00:00:01Z\nF:c.otf\np:C\n"
                                               "D:fonts/type1\nd:2023-11-14T22:13:20Z\nF:A.pfb\np:A-One\np:A-Two\n"
                                               "F:b.pfb\np:B-Regular\nB:/b/Zeta\nD:\nd:1970-01-01T00:00:00Z\n")))
        << text.toStdString();
    const std::optional<ZFontIndex> back = ZBFontFile_Reader::b2d2i_FromText(text);
    ASSERT_TRUE(back);
    // Writing the parsed index again and comparing texts covers all levels at once; the two checks
    // after it look at single values, so an error made alike in both directions would still show.
    EXPECT_EQ(ZBFontFile_Reader::text_FromB2D2I(*back), text);
    EXPECT_EQ(back->at("/b/alpha").at("fonts/type1").date, 1700000000);
    EXPECT_EQ(back->at("/b/alpha").at("fonts/type1").f2p.at("A.pfb"), (QStringList{"A-One", "A-Two"}));
}

// A faulty line makes the whole text fail: the result is empty, not an index of the lines before
// the fault.
TEST(FontIndexText, Rejections)
{
    struct Row {
        const char* name;
        const char* text;
        bool accepted;
    };
    // A refused row shows a rule about order or form. For example, "F:a.pfb" must be followed by a
    // p line before the next F or B, a d line is taken only after a D line, and month 13 is no
    // date. The last two rows keep a stored path from leading out of its folder: no slash in a
    // file name, and no ".." that climbs above the base.
    const Row rows[] = {
        {"well formed with a comment", "# cache\nB:/x\nD:\nd:2020-01-02T03:04:05Z\nF:a.pfb\np:A\n", true},
        {"no line feed at the end", "B:/x\nD:\nd:2020-01-02T03:04:05Z", true},
        {"empty line inside", "B:/x\n\nD:\n", false},
        {"short line", "B:/x\nD\n", false},
        {"unknown tag", "B:/x\nX:y\n", false},
        {"tag without colon", "B:/x\nDD\n", false},
        {"date not after a folder", "B:/x\nd:2020-01-02T03:04:05Z\n", false},
        {"date that does not parse", "B:/x\nD:\nd:2020-13-02T03:04:05Z\n", false},
        {"date in another form", "B:/x\nD:\nd:2020-01-02 03:04:05\n", false},
        {"name right after a folder", "B:/x\nD:\np:A\n", false},
        {"file after a file without names", "B:/x\nD:\nF:a.pfb\nF:b.pfb\np:B\n", false},
        {"base after a file without names", "B:/x\nD:\nF:a.pfb\nB:/y\n", false},
        {"folder before any base", "D:\n", false},
        {"file name with a slash", "B:/x\nD:\nF:../a.pfb\np:A\n", false},
        {"folder leaving its base", "B:/x\nD:fonts/../../etc\n", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ZBFontFile_Reader::b2d2i_FromText(QString::fromLatin1(r.text)).has_value(), r.accepted);
    }
    // A null text, such as one from a cache not yet written, is refused too and does not count as
    // a valid index without entries.
    EXPECT_FALSE(ZBFontFile_Reader::b2d2i_FromText(QString()));
}

// Three readers run one after the other over the same tree, sharing nothing but the index text in
// the preferences folder. What the second and third still have to read shows what that text saved
// them.
TEST_F(FontIndex, SecondScanOfAnUnchangedTreeReadsNoFontFile)
{
    writeFile(mTree + "/fonts/type1/a/one.pfa", pfa("One-Regular"));
    // The file has the .pfb extension but plain text without segment headers, and its name is
    // still found, as the check of the written text shows.
    writeFile(mTree + "/fonts/type1/a/two.pfb", pfa("Two-Regular"));
    writeFile(mTree + "/fonts/type1/a/.hidden.pfa", pfa("Hidden"));
    writeFile(mTree + "/fonts/type1/a/fonts.dir", "2\n");
    writeFile(mTree + "/fonts/type1/b/three.pfa", pfa("Three-Regular"));
    writeFile(mTree + "/fonts/type1/b/notes.txt", "not a font");
    const ZTeXFileLookup lookup = ZTeXFileLookup::folderTree(mTree);

    ZBTeXFontFile_Reader first(lookup);
    // Of the six files three count: one.pfa, two.pfb and three.pfa. The dot file, fonts.dir and
    // notes.txt are passed over. The number is one of font files, not of folders.
    EXPECT_EQ(first.countUpdates(), 3u);
    // The counting comes first and the update then reads the files it found. A null progress means
    // that the scan runs without reporting.
    first.updateWithProgress(nullptr);
    EXPECT_EQ(first.fontFilesRead(), 3u);
    const QString written = ZBCachePrefsDict::cacheTextWithFileName(QStringLiteral("TeXFile2PSName"));
    EXPECT_TRUE(written.contains(QStringLiteral("F:two.pfb\np:Two-Regular\n"))) << written.toStdString();
    const auto bodies = first.ps2BodiesFromB2D2I();
    // The map leads from a PostScript name to file names without folder or extension, as a list,
    // because several files may hold the same name.
    EXPECT_EQ(bodies.at(QStringLiteral("Three-Regular")), QStringList{"three"});

    // The open count belongs to the class and adds up over all readers, so the test compares it
    // with a value taken beforehand. It would also catch a font file opened without being counted
    // in fontFilesRead.
    const uint64_t opened = ZBFile_Reader::openCount();
    ZBTeXFontFile_Reader second(lookup);
    EXPECT_EQ(second.countUpdates(), 0u);
    second.updateWithProgress(nullptr);
    EXPECT_EQ(second.fontFilesRead(), 0u);
    EXPECT_EQ(ZBFile_Reader::openCount(), opened);
    EXPECT_EQ(second.ps2BodiesFromB2D2I(), bodies);

    // A new file changes its folder's date: that folder alone is read again.
    writeFile(mTree + "/fonts/type1/b/four.pfa", pfa("Four-Regular"));
    // The new file alone might leave the folder's date within the second already stored, which
    // would count as unchanged. The fixed date, in 2001, rules that out. It also lies before the
    // stored one, so a folder is read again when its date differs, not just when it is newer.
    setFolderTime(mTree + "/fonts/type1/b", 1000000000, 0);
    ZBTeXFontFile_Reader third(lookup);
    // The two files are three.pfa and four.pfa, both in folder b. A changed folder is read whole,
    // including the file that was known before.
    EXPECT_EQ(third.countUpdates(), 2u);
    third.updateWithProgress(nullptr);
    EXPECT_EQ(third.fontFilesRead(), 2u);
    EXPECT_TRUE(ZBCachePrefsDict::cacheTextWithFileName(QStringLiteral("TeXFile2PSName"))
                    .contains(QStringLiteral("p:Four-Regular")));
    // One-Regular is in folder a, which was not read this time, so its entry must have been
    // carried over from the stored text.
    EXPECT_EQ(third.ps2BodiesFromB2D2I().count(QStringLiteral("One-Regular")), 1u);
}

// The folder's time starts at 1600000000.1 and is then moved twice: by 0.8 seconds within the same
// second, and by another 0.1 into the next one.
TEST_F(FontIndex, DatesCountInWholeSeconds)
{
    writeFile(mTree + "/fonts/type1/a/one.pfa", pfa("One-Regular"));
    const QString folder = mTree + "/fonts/type1/a";
    setFolderTime(folder, 1600000000, 100000000);
    ZBTeXFontFile_Reader first(ZTeXFileLookup::folderTree(mTree));
    first.countUpdates();
    first.updateWithProgress(nullptr);
    // The text keeps whole seconds; a date within the same second is the same date.
    setFolderTime(folder, 1600000000, 900000000);
    ZBTeXFontFile_Reader second(ZTeXFileLookup::folderTree(mTree));
    // This reader only counts and does not update, so the stored date is still 1600000000 when the
    // third one compares.
    EXPECT_EQ(second.countUpdates(), 0u);
    setFolderTime(folder, 1600000001, 0);
    ZBTeXFontFile_Reader third(ZTeXFileLookup::folderTree(mTree));
    // From .9 to the next full second is the smaller step, yet it changes the whole second and so
    // the one file is due again.
    EXPECT_EQ(third.countUpdates(), 1u);
}

// Both readers judge a name by itself, without looking at a file, so none of these names exists in
// the tree.
TEST_F(FontIndex, AdmissibleNames)
{
    ZBTeXFontFile_Reader tex;
    ZBSysFontFile_Reader sys([] { return std::vector<ZBFontInfo>{}; });
    struct Row {
        const char* name;
        bool tex, sys;
    };
    // The two differ here in .ttc alone, which just the system reader takes. Capitals in the
    // extension do not matter, and a name without an extension passes. A leading dot, fonts.scale
    // and a letter outside ASCII are refused by both.
    for (const Row& r : {Row{"a.pfb", true, true}, Row{"A.PFA", true, true}, Row{"b.otf", true, true},
                         Row{"c.ttc", false, true}, Row{"README", true, true}, Row{".x.pfb", false, false},
                         Row{"fonts.scale", false, false}, Row{"caf\xc3\xa9.pfb", false, false}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(tex.isAdmissible_FileName(QString::fromUtf8(r.name)), r.tex);
        EXPECT_EQ(sys.isAdmissible_FileName(QString::fromUtf8(r.name)), r.sys);
    }
}

// Bodies are compared in small letters, but the path handed back must be the one on disk, or a
// case-sensitive file system would not open it.
TEST_F(FontIndex, CandidatePathsKeepTheirCase)
{
    // The lookup goes by name alone, so the content need not be a font.
    writeFile(mTree + "/fonts/opentype/Foo-Bold.OTF", "x");
    const QStringList tex = ZBTeXFontFile_Reader::allFilesWithFBody_type(
        QStringLiteral("foo-bold"), QStringLiteral("otf"), ZTeXFileLookup::folderTree(mTree));
    EXPECT_EQ(tex, QStringList{mTree + "/fonts/opentype/Foo-Bold.OTF"});

    // The system reader takes its fonts from the function it is given. The path need not exist:
    // the name comes with the entry, and no file is due for reading.
    ZBSysFontFile_Reader sys([] {
        ZBFontInfo a;
        a.psName = QStringLiteral("Bar-Regular");
        a.file.path = QStringLiteral("/usr/share/fonts/X/BarRegular.TTF");
        return std::vector<ZBFontInfo>{a};
    });
    EXPECT_EQ(sys.countUpdates(), 0u);
    EXPECT_EQ(ZBSysFontFile_Reader::allFilesWithFBody_inB2D2Fs(QStringLiteral("barregular"), sys.b2d2fsFromB2D2I()),
              QStringList{"/usr/share/fonts/X/BarRegular.TTF"});
    EXPECT_EQ(sys.ps2BodiesFromB2D2I().at(QStringLiteral("Bar-Regular")), QStringList{"barregular"});
}

TEST_F(FontIndex, PostScriptCollectionRegistersType1FilesAsTheyAre)
{
    // The test needs a real Type 1 font and is skipped where the TeX installation has none.
    const QString cmr10 = ztest::kpsewhich(QStringLiteral("cmr10.pfb"));
    if (cmr10.isEmpty())
        GTEST_SKIP() << "no cmr10.pfb";
    // The registry keeps fonts for the process: CMR10 is to stand for the installed file.
    ASSERT_TRUE(registerFontInFRef_psName(ZBFileRef::fileRefWithPath(cmr10), QString()));
    ASSERT_TRUE(QDir().mkpath(mTree + "/fonts/type1/cm"));
    // The copy has capitals in body and extension, while the index must list it as "cmr10" and the
    // loading must still find the file.
    ASSERT_TRUE(QFile::copy(cmr10, mTree + "/fonts/type1/cm/Cmr10.PFB"));
    writeFile(mTree + "/fonts/type1/bad/broken.pfa", pfa("Broken-Font"));
    setMainBundleResourcePath(QStringLiteral(ZB_GALVORA_RESOURCE_DIR));
    ConsoleCapture console;
    const ZTeXFileLookup lookup = ZTeXFileLookup::folderTree(mTree);
    ZBTeXFontFile_Reader tex(lookup);
    ZBSysFontFile_Reader sys([] { return std::vector<ZBFontInfo>{}; });
    // The clock stands still at 0 and there is no panel factory, so the scan cannot bring up a
    // panel.
    ZBFontScanProgress progress([] { return 0.0; }, {});
    // The collection works with the four objects declared above it. Keep that order, so that they
    // are destroyed after it.
    ZBTeXPSCollection collection(lookup, tex, sys, progress);
    // No update was called on either reader in this test, so the collection has brought the index
    // up to date by itself.
    EXPECT_EQ(collection.ps2LBodies().at(QStringLiteral("CMR10")), QStringList{"cmr10"});

    // The arguments are the PostScript name, the font file's body and the TeX metrics name. The
    // body is left empty here, so the file has to be found through the index.
    ZBFont* font = collection.loadFontForPS_pfab_tfm(QStringLiteral("CMR10"), QString(), QStringLiteral("cmr10"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->postscriptName(), QStringLiteral("CMR10"));
    EXPECT_TRUE(font->cgFont());
    // Without a PostScript name, the FontName of the Type 1 file.
    EXPECT_EQ(collection.loadFontForPS_pfab_tfm(QString(), QStringLiteral("cmr10"), QString()), font);
    EXPECT_EQ(collection.loadFontForPS_pfab_tfm(QString(), QString(), QString()), nullptr);

    // A name that no file holds fails once and is not tried again.
    EXPECT_EQ(collection.loadFontForPS_pfab_tfm(QStringLiteral("Nowhere-Regular"), QStringLiteral("nowhere"),
                                                QStringLiteral("nowhere10")),
              nullptr);
    // The failure is remembered under the PostScript name. It leaves no console line, unlike a
    // file that is indexed and then turns out to be unusable.
    EXPECT_TRUE(collection.hasFailed(QStringLiteral("Nowhere-Regular")));
    EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join(u'\n').toStdString();
    // An indexed file that is no font: reported once, then not tried again.
    EXPECT_EQ(collection.loadFontForPS_pfab_tfm(QStringLiteral("Broken-Font"), QString(), QString()), nullptr);
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_TRUE(console.lines[0].contains(QStringLiteral("broken.pfa"))) << console.lines[0].toStdString();
    EXPECT_EQ(collection.loadFontForPS_pfab_tfm(QStringLiteral("Broken-Font"), QString(), QString()), nullptr);
    EXPECT_EQ(console.lines.size(), 1);
    console.lines.clear();
    // An indexed body whose file went away is reported.
    ASSERT_TRUE(QFile::remove(mTree + "/fonts/type1/cm/Cmr10.PFB"));
    // This calls the Type 1 step directly, because CMR10 is already loaded and the general entry
    // point could answer without touching the file. The index still lists cmr10, so its missing
    // file is worth a message, which names both extensions tried.
    EXPECT_EQ(collection.fontViaType1_WithPS_fbody(QStringLiteral("CMR10"), QStringLiteral("cmr10")), nullptr);
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_TRUE(console.lines[0].contains(QStringLiteral("cmr10.pfa, cmr10.pfb"))) << console.lines[0].toStdString();
}

// ---- progress

namespace {

// Turns each call into a word in the log, so that a test can compare the order and the numbers at
// once. The log belongs to the test and must outlive the panel.
class RecordingPanel final : public ZBFontScanPanel {
public:
    explicit RecordingPanel(QStringList* log) : mLog(log) {}
    void show_Panel(uint64_t total) override { mLog->append(QStringLiteral("show %1").arg(total)); }
    void setProgress(uint64_t count) override { mLog->append(QStringLiteral("bar %1").arg(count)); }
    void endProgress() override { mLog->append(QStringLiteral("end")); }

private:
    QStringList* mLog;
};

}  // namespace

// The clock is a variable that the test moves by hand, so the decisions depend on the numbers
// below and not on the machine's speed.
TEST(FontScanProgress, PanelOnlyForLongScans)
{
    QStringList log;
    double now = 0;
    const auto factory = [&log] { return std::make_unique<RecordingPanel>(&log); };

    {
        // Done within a second: never shown.
        ZBFontScanProgress p([&now] { return now; }, factory);
        // A thousand steps of 0.0009 seconds end at 0.9, just short of the second. As no panel was
        // made, endProgress logs nothing either.
        p.prepareForTotalCount(1000);
        for (int i = 0; i < 1000; ++i) {
            now += 0.0009;
            p.showProgressForCount(1);
        }
        p.endProgress();
        EXPECT_TRUE(log.isEmpty());
    }
    {
        // 100 of 1000 in 1.5 seconds: 900 more at 0.015 seconds each; then steps of 10.
        now = 0;
        ZBFontScanProgress p([&now] { return now; }, factory);
        p.prepareForTotalCount(1000);
        now = 1.5;
        // The 900 files left would take 900 × 0.015 = 13.5 seconds, so the panel appears at this
        // call and at once shows the 100 already done.
        p.showProgressForCount(100);
        EXPECT_TRUE(p.isShown());
        for (int i = 0; i < 15; ++i)
            p.showProgressForCount(1);
        p.endProgress();
        // Fifteen single steps lead from 100 to 115, but the bar moves only at 110, since a step
        // is a hundredth of the total.
        EXPECT_EQ(log, (QStringList{"show 1000", "bar 100", "bar 110", "end"}));
    }
    log.clear();
    {
        // Past a second, but what is left takes less than one more.
        now = 0;
        ZBFontScanProgress p([&now] { return now; }, factory);
        p.prepareForTotalCount(1000);
        now = 1.2;
        // 950 files in 1.2 seconds leave 50 for about 0.06 seconds, too little to be worth a
        // panel. The count goes on all the same.
        p.showProgressForCount(950);
        EXPECT_FALSE(p.isShown());
        EXPECT_EQ(p.count(), 950u);
    }
    // Checked after the block, so that the destruction of an object that was never ended is
    // covered as well.
    EXPECT_TRUE(log.isEmpty());
}

TEST(FontScanProgress, CJKFontsGroupedByScript)
{
    // The fonts need a file for their script to be known.
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/f.otf");
    writeFile(file, "x");
    // Owns the fonts for the length of the test; the lists compared below hold bare pointers into
    // it.
    std::vector<std::unique_ptr<ZBFont>> owned;
    const auto make = [&](const char* ps, QStringList langs) {
        ZBFontInfo info;
        info.psName = QString::fromLatin1(ps);
        info.file.path = file;
        info.langs = std::move(langs);
        owned.push_back(std::make_unique<ZBFont>(info, nullptr));
        return owned.back().get();
    };
    ZBFont* korean = make("KoFont", {"ko"});
    ZBFont* latin = make("Latin", {});
    ZBFont* jaB = make("bJapanese", {"ja"});
    ZBFont* jaA = make("AJapanese", {"ja"});
    ZBFont* simp = make("SimpFont", {"zh-cn"});
    ZBFont* trad = make("TradFont", {"zh-tw"});
    const std::vector<ZBFont*> grouped = fontsGroupedByScript({korean, latin, jaB, simp, jaA, trad});
    // The order is Japanese, simplified Chinese, traditional Chinese, Korean, whatever the order
    // of the input. Within Japanese the names decide, so AJapanese moves before bJapanese, and the
    // font without a language is left out.
    EXPECT_EQ(grouped, (std::vector<ZBFont*>{jaA, jaB, simp, trad, korean}));
}
