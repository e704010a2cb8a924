// The preference file: what reading hands to the values, what writing collects, and that a
// file read and written back keeps its bytes.
#include "AppTestSupport.h"

#include "PlistCodec.h"
#include "ZBFileRef.h"
#include "ZBFileTypes.h"
#include "ZBGeometry.h"
#include "ZMainPrefFile.h"
#include "ZPreviewPrefFile.h"
#include "ZPreviewPrefValues.h"
#include "ZPreviewerEachPrefs.h"
#include "ZViewPref.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The file name is fixed and opening with WriteOnly truncates, so a second call in the same
// directory replaces the earlier file. The reference returned names the path only after the bytes
// are written and the file is closed.
ZBFileRefPtr writeFile(const QTemporaryDir& dir, const PlistDict& root)
{
    const QString path = dir.filePath("Galvora.pref.plist");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(writePlist(root, PlistFormat::XML));
    f.close();
    return ZBFileRef::fileRefWithPath(path);
}

// Makes a new holder for each call, so nothing carries over from the holder of an earlier read.
// The results land in process-wide values, which is why the tests set those beforehand and put
// them back at the end.
void readRoot(const QTemporaryDir& dir, const PlistDict& root)
{
    auto holder = newPreviewerPrefFile(writeFile(dir, root));
    readPreviewerPrefFile(*holder);
}

// Turns a failed parse into an empty optional, so callers must assert on the result before they
// look inside it.
std::optional<PlistValue> readPlistValue(const QByteArray& bytes)
{
    PlistReadResult r = readPlist(bytes);
    return r.ok() ? std::optional<PlistValue>(r.value) : std::nullopt;
}

// A file that cannot be opened gives an empty array, so a comparison with real contents fails
// instead of crashing.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TEST(PrefFileTest, ScreenResolutionTable)
{
    struct Row {
        const char* name;
        // An empty optional leaves the "screen" key out of the file altogether, while an empty
        // dictionary writes the group without keys. The first two rows show that these differ: 110
        // is kept without the group, but becomes 72 with an empty one.
        std::optional<PlistDict> screen;
        bool manualBefore;
        double dpiBefore;
        bool manual;
        double dpi;
    };
    // Without a "manual" key the sign of "dpi" decides: -96 means automatic at 96, and 96 means
    // manual at 96. With the key present its value wins over the sign, so a positive 120 with
    // false stays automatic.
    const Row rows[] = {
        {"no screen group", std::nullopt, true, 110, true, 110},
        {"neither key", PlistDict{}, true, 110, false, 72},
        {"negative dpi", PlistDict{{"dpi", -96.0}}, true, 110, false, 96},
        {"positive dpi", PlistDict{{"dpi", 96.0}}, false, 110, true, 96},
        {"manual given", PlistDict{{"dpi", 120.0}, {"manual", false}}, true, 110, false, 120},
    };
    for (const Row& row : rows) {
        QTemporaryDir dir;
        // The state before the read differs from the expected one in every row except the one
        // without a group, where staying the same is the point.
        setManualScreenResolution(row.manualBefore, row.dpiBefore);
        PlistDict root;
        if (row.screen)
            root.set("screen", *row.screen);
        readRoot(dir, root);
        bool manual = false;
        double dpi = 0;
        getManualScreenResolution(&manual, &dpi);
        EXPECT_EQ(manual, row.manual) << row.name;
        EXPECT_DOUBLE_EQ(dpi, row.dpi) << row.name;
    }
    // The setting outlives this test, so the last row's 120 is replaced.
    setManualScreenResolution(false, 72);
}

TEST(PrefFileTest, SelectionColorTypes)
{
    QTemporaryDir dir;
    // "Other" with a colour that does not parse changes nothing.
    setSelectionColor2(kSelColorOther, ZColor(0.1, 0.2, 0.3));
    readRoot(dir, PlistDict{{"SelectionColor2Type", "Other"}, {"SelectionColor2", "not a colour"}});
    // Passed by address, because the getter returns the colour and hands the type out through the
    // pointer.
    uint8_t type = 0;
    ZColor c = selectionColor2(&type);
    EXPECT_EQ(type, kSelColorOther);
    EXPECT_DOUBLE_EQ(c.red, 0.1);
    // "SystemBack" without a colour takes the system colour.
    readRoot(dir, PlistDict{{"SelectionColor2Type", "SystemBack"}});
    c = selectionColor2(&type);
    EXPECT_EQ(type, kSelColorSystemBack);
    // Compared with the system colour asked for at run time, not with a fixed number, so the test
    // holds whatever that colour is.
    EXPECT_DOUBLE_EQ(c.red, systemSelectionColor(false).red);
    // An unknown type with a colour is "Other".
    readRoot(dir, PlistDict{{"SelectionColor2Type", "Purple"},
                            {"SelectionColor2", PlistDict{{"red", 0.5}, {"green", 0.25}, {"blue", 1.0}}}});
    c = selectionColor2(&type);
    EXPECT_EQ(type, kSelColorOther);
    EXPECT_DOUBLE_EQ(c.green, 0.25);
}

TEST(PrefFileTest, OlderFormsOfValues)
{
    QTemporaryDir dir;
    // "textures" as a plain boolean sets only the uses flag.
    sharedTexturesStatus().clear();
    readRoot(dir, PlistDict{{"tex", PlistDict{{"helper", PlistDict{{"textures", true}}}}}});
    EXPECT_TRUE(sharedTexturesStatus().mUses);
    EXPECT_FALSE(sharedTexturesStatus().fileRef());
    // Clears the flag that the read has just set, so that it does not reach later tests.
    sharedTexturesStatus().clear();

    // "graph format" PDFb: the PDF with the bitmap flag; a type without identifier: unchanged.
    copyGraphicsFormat() = ZBGraphicsFormat{};
    readRoot(dir, PlistDict{{"copy", PlistDict{{"graph format", "PDFb"}}}});
    EXPECT_EQ(copyGraphicsFormat().uti, kUTTypePDF);
    EXPECT_TRUE(copyGraphicsFormat().bitmapPDF);
    // "zzzz" names no known type, so the format left by the PDFb read must survive: a PDF with the
    // bitmap flag, which pdfKind() reports as 2.
    readRoot(dir, PlistDict{{"copy", PlistDict{{"graph format", "zzzz"}}}});
    EXPECT_EQ(copyGraphicsFormat().pdfKind(), 2);
    // A known file type gives its identifier; "graph uti" wins over the older key.
    readRoot(dir, PlistDict{{"export", PlistDict{{"format", "PNGf"}}}});
    // The hexadecimal number is the four characters PNGf, one byte each: 50 4E 47 66.
    EXPECT_EQ(exportGraphicsFormat().uti, utiForOSType(0x504E4766));
    readRoot(dir, PlistDict{{"export", PlistDict{{"graph uti", "public.jpeg"}, {"format", "PDF "}}}});
    EXPECT_EQ(exportGraphicsFormat().uti, QStringLiteral("public.jpeg"));
    exportGraphicsFormat() = ZBGraphicsFormat{};
    copyGraphicsFormat() = ZBGraphicsFormat{};

    // A print scale in "doc view" is read as 1.0 and written as 1.0.
    readRoot(dir, PlistDict{{"doc view", PlistDict{{"scale", 2.0}, {"separate paper", true}}}});
    EXPECT_DOUBLE_EQ(defaultViewOption().scale, 1.0);
    EXPECT_TRUE(defaultViewOption().separatePaper);
    // This path has no file yet; the holder is made only to collect the values in memory and write
    // them.
    auto holder = newPreviewerPrefFile(ZBFileRef::fileRefWithPath(dir.filePath("out.plist")));
    ASSERT_TRUE(writePreviewerPrefFile(*holder));
    const std::optional<PlistValue> written = readPlistValue(bytesOf(dir.filePath("out.plist")));
    ASSERT_TRUE(written && written->dict());
    EXPECT_EQ(written->dict()->dictionary_ForKey("doc view")->value("scale"), PlistValue(1.0));
    // Takes the current option and changes one member, so the other view settings stay as they
    // are.
    SViewOption option = defaultViewOption();
    option.separatePaper = false;
    setDefaultViewOption(option);
}

TEST(PrefFileTest, FlagBitsAndTypeChecks)
{
    QTemporaryDir dir;
    // Bit 0 stands for colour and bit 1 for links. Clearing bit 0 of 3 leaves 2, and setting bit 1
    // of 1 gives 3.
    previewPrefs().linkShowFlags = 3;
    previewPrefs().linkPrintFlags = 1;
    previewPrefs().prefScrollHeight = 16;
    // "show" holds the string "yes" where a boolean is expected, so the link bit for showing must
    // not change.
    readRoot(dir, PlistDict{{"tex", PlistDict{{"color", PlistDict{{"show", false}}},
                                              {"hyperTeX", PlistDict{{"print", true}, {"show", "yes"}}}}},
                            {"scroll", PlistDict{{"scroll height", "twenty"}}}});
    EXPECT_EQ(previewPrefs().linkShowFlags, 2);               // colour off, links left as they were
    EXPECT_EQ(previewPrefs().linkPrintFlags, 3);              // links printed
    EXPECT_DOUBLE_EQ(previewPrefs().prefScrollHeight, 16.0);  // a string is no real
    previewPrefs().linkShowFlags = 3;
    previewPrefs().linkPrintFlags = 1;
}

TEST(PrefFileTest, AntiAliasingThresholdIsLimitedWhenAHolderIsMade)
{
    TestConfigHome home;
    for (const auto& [before, after] : {std::pair{4.0, 2.0}, std::pair{2.0, 2.0}, std::pair{1.5, 1.5}}) {
        setAntiAliasingThresholdDefault(before);
        // The holder is dropped at once and nothing is read from it: making it is what brings 4.0
        // down to 2.0. A threshold at or below 2.0 is left alone.
        newPreviewerPrefFile(ZBFileRef::fileRefWithPath(home.path() + "/x.plist"));
        EXPECT_DOUBLE_EQ(antiAliasingThresholdDefault(), after) << before;
    }
    setAntiAliasingThresholdDefault(PlistValue());
}

TEST(PrefFileTest, WrittenFileReadsAndWritesBackToTheSameBytes)
{
    QTemporaryDir dir;
    previewPrefs().prefGlassMag = 3.5;
    previewPrefs().prefUpDownArrowKeyScrollsPage = false;
    setPreviewerEachPrefObject(PlistValue(true), "RestoresLastWindows");
    setDefaultWindowFrameRatio(QRectF(0.1, 0.05, 0.5, 0.9), QPointF(8, 20));
    const QString first = dir.filePath("first.plist");
    auto holder = newPreviewerPrefFile(ZBFileRef::fileRefWithPath(first));
    ASSERT_TRUE(writePreviewerPrefFile(*holder));
    const QByteArray bytes = bytesOf(first);
    const std::optional<PlistValue> root = readPlistValue(bytes);
    ASSERT_TRUE(root && root->dict());
    EXPECT_EQ(root->dict()->value("scroll").dict()->value("upDownArrowKeyScrollsPage"), PlistValue(int64_t(0)));
    // The flag is written as the integer 0, not as a boolean, and this pins the type as well as
    // the value. The entry under "Each" below stays a boolean.
    EXPECT_TRUE(root->dict()->value("scroll").dict()->value("upDownArrowKeyScrollsPage").isIntegerType());
    EXPECT_EQ(*root->dict()->value("window").dict()->string_ForKey("cascade"), QStringLiteral("{8, 20}"));
    EXPECT_EQ(root->dict()->value("Each").dict()->value("RestoresLastWindows"), PlistValue(true));

    // Other values in memory; the file read back restores them and writes the same bytes.
    previewPrefs().prefGlassMag = 4.0;
    // These values must differ from the ones written, otherwise equal bytes in the second file
    // would not show that the read restored anything.
    previewPrefs().prefUpDownArrowKeyScrollsPage = true;
    setDefaultWindowFrameRatio(QRectF(0, 0, 0.5, 0.95), QPointF(4, 16));
    auto reader = newPreviewerPrefFile(ZBFileRef::fileRefWithPath(first));
    readPreviewerPrefFile(*reader);
    EXPECT_DOUBLE_EQ(previewPrefs().prefGlassMag, 3.5);
    const QString second = dir.filePath("second.plist");
    auto writer = newPreviewerPrefFile(ZBFileRef::fileRefWithPath(second));
    ASSERT_TRUE(writePreviewerPrefFile(*writer));
    EXPECT_EQ(bytesOf(second), bytes);

    // Writing again without a change leaves the file and its date alone.
    const QDateTime stamp = QFileInfo(first).lastModified();
    // Gives the clock time to move on, so that a rewrite would show up as a later date.
    QThread::msleep(20);
    auto again = newPreviewerPrefFile(ZBFileRef::fileRefWithPath(first));
    ASSERT_TRUE(writePreviewerPrefFile(*again));
    EXPECT_EQ(QFileInfo(first).lastModified(), stamp);
    EXPECT_EQ(bytesOf(first), bytes);
    setPreviewerEachPrefObject(PlistValue(), "RestoresLastWindows");
    previewPrefs().prefGlassMag = 4.0;
    previewPrefs().prefUpDownArrowKeyScrollsPage = true;
}

TEST(PrefFileTest, EachValuesSetWithoutAFileAreWritten)
{
    // There was no file to read: a value set during the run still reaches the new file.
    QTemporaryDir dir;
    setPreviewerEachPrefObject(PlistValue(false), "SavesWindowState");
    auto holder = newPreviewerPrefFile(ZBFileRef::fileRefWithPath(dir.filePath("new.plist")));
    ASSERT_TRUE(writePreviewerPrefFile(*holder));
    const std::optional<PlistValue> root = readPlistValue(bytesOf(dir.filePath("new.plist")));
    ASSERT_TRUE(root && root->dict());
    // Points into root, which therefore has to outlive it.
    const PlistDict* each = root->dict()->dictionary_ForKey("Each");
    ASSERT_TRUE(each);
    // The stored false must be found as a value, not dropped as if it were unset.
    EXPECT_EQ(each->value("SavesWindowState"), PlistValue(false));
    setPreviewerEachPrefObject(PlistValue(), "SavesWindowState");
    // Entries unknown to the program are kept as they are.
    readRoot(dir, PlistDict{{"Each", PlistDict{{"SomeoneElse", PlistArray{1, 2}}}}});
    EXPECT_EQ(previewerEachPrefObject("SomeoneElse"), PlistValue(PlistArray{1, 2}));
    setPreviewerEachPrefObject(PlistValue(), "SomeoneElse");
}

TEST(PrefFileTest, RectAndPointStrings)
{
    EXPECT_EQ(stringFromRect(QRectF(0, 0, 0.5, 0.95)), QStringLiteral("{{0, 0}, {0.5, 0.95}}"));
    // Exponents are accepted, so 3e1 is read as 30.
    EXPECT_EQ(rectFromString("{{1.5, -2}, {3e1, 4}}"), QRectF(1.5, -2, 30, 4));
    // With the size missing, the point is kept and width and height become 0.
    EXPECT_EQ(rectFromString("{{1, 2}}"), QRectF(1, 2, 0, 0));
    EXPECT_EQ(pointFromString("{4, 16}"), QPointF(4, 16));
    EXPECT_EQ(pointFromString("junk"), QPointF(0, 0));
}

}  // namespace
