// The Textures finder over resource forks written here: indexing an application, its font
// folder and a bundle's metrics folder, the names and virtual fonts of the TFM headers, the
// kanji map, and resources that are refused.
#include "ForkStore.h"
#include "MetricsWriter.h"
#include "ResourceMap.h"
#include "ZBFont.h"
#include "ZBTFM.h"
#include "ZError.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Resources of this type hold the metrics, and writeForkFile gives it to each resource it stores.
constexpr uint32_t kTFMType = zfiles::fourCharCode("*TFM");
constexpr uint32_t kFFIL = zfiles::fourCharCode("FFIL");

// The name is kept as raw bytes rather than a QString, so that a test can store a name that is not
// ASCII.
struct TestResource {
    QByteArray name;
    QByteArray data;
};

// A file of the given body whose resource fork holds the resources, ids from 128.
ZBFileRefPtr writeForkFile(const QString& path, const std::vector<TestResource>& resources, uint32_t hfsType = 0)
{
    // The data fork is written first, so that the file exists before writeResourceForkData
    // attaches the resource fork to it.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data fork");
    f.close();
    zfiles::ResourceMap map;
    int16_t id = 128;
    for (const TestResource& r : resources)
        map.put({kTFMType, id++, r.name, 0, r.data});
    EXPECT_TRUE(zfiles::writeResourceForkData(path, map.serialize()));
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    // With a type of zero the file gets neither creator nor type; the tests use such files for
    // "notes" and for the metrics of a bundle.
    if (hfsType) {
        EXPECT_TRUE(file->setHFSSign_hfsType(zfiles::fourCharCode("Ttex"), hfsType));
    }
    return file;
}

// Writes a length byte at the offset and the characters after it, growing the vector only when the
// string would pass its end. "Times" at 48 puts 5 at 48 and the letters at 49 to 53. The string
// must be shorter than 256 bytes, as its length is stored in one byte.
void putPascal(std::vector<uint8_t>& bytes, size_t at, const QByteArray& s)
{
    if (bytes.size() < at + 1 + size_t(s.size()))
        bytes.resize(at + 1 + size_t(s.size()));
    bytes[at] = uint8_t(s.size());
    for (qsizetype i = 0; i < s.size(); ++i)
        bytes[at + 1 + size_t(i)] = uint8_t(s[i]);
}

// The standard 18-word header: coding scheme at byte 32, family at 72, face at 95 of the file.
TestTFM lh18(const QByteArray& coding, const QByteArray& family, uint8_t face)
{
    // Offsets into headerBytes are 24 less than those in the file, where twelve 16-bit lengths
    // come first: 8 is byte 32, 48 is byte 72 and 71 is byte 95. The 18 words make 72 bytes, so
    // the strings land in space that is already there. A coding scheme longer than 39 characters
    // would run into the family.
    TestTFM t;
    t.lh = 18;
    t.headerBytes.assign(72, 0);
    putPascal(t.headerBytes, 8, coding);
    putPascal(t.headerBytes, 48, family);
    t.headerBytes[71] = face;
    return t;
}

void put32(std::vector<uint8_t>& bytes, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        bytes.push_back(uint8_t(v >> s));
}

// A header with the item trailer after the standard words; the lengths may be given wrong.
TestTFM withTrailer(const std::vector<QByteArray>& items, uint8_t face,
                    std::optional<uint32_t> countOverride = std::nullopt,
                    std::optional<uint32_t> lastLength = std::nullopt)
{
    // The trailer is a marker word, the item count, one length word for each item and then the
    // items themselves. For the Pascal strings "Zero" and "Osaka" the items begin at 72 + 4 + 4 +
    // 8 = 88, the second at 96, and the header ends at 104 bytes, which gives lh = 26.
    TestTFM t;
    std::vector<uint8_t> h(72, 0);
    h[71] = face;
    put32(h, 0xDEADFACE);
    put32(h, countOverride.value_or(uint32_t(items.size())));
    // The lengths are those of the items without their padding. An override replaces the last one
    // alone, so the items before it still read correctly.
    for (size_t i = 0; i < items.size(); ++i)
        put32(h, i + 1 == items.size() && lastLength ? *lastLength : uint32_t(items[i].size()));
    for (const QByteArray& item : items) {
        for (char c : item)
            h.push_back(uint8_t(c));
        // Each item is filled up to a word boundary, because lh counts whole words and the
        // division below must leave no rest.
        while (h.size() % 4)
            h.push_back(0);
    }
    t.lh = uint16_t(h.size() / 4);
    t.headerBytes = h;
    return t;
}

QByteArray pascal(const QByteArray& s)
{
    return char(s.size()) + s;
}

// A virtual font with one font and one packet: character 65 is drawn by the single DVI byte 0x42.
// HeaderNamesFacesAndVirtualFonts looks for that byte again.
QByteArray goodVF()
{
    return writeVF({TestVFFont{}}, {TestVFPacket(65, QByteArray("\x42", 1))});
}

// Each test gets its own temporary folder and newly created finders. The finders and the lookups
// are shared by the whole program, so what SetUp installs has to be undone in TearDown.
class TexturesFinder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        // The kanji map: Osaka drawn with IPAex Mincho, its bold with IPAex Gothic.
        const QString plist = mDir.filePath("textures map.plist");
        QFile f(plist);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><dict>"
                "<key>source</key><string>Osaka</string>"
                "<key>normal map</key><string>IPAexMincho</string>"
                "<key>bold map</key><string>IPAexGothic</string><key>bold face</key><string>O</string>"
                "</dict></array></plist>\n");
        f.close();
        // The lookup answers for one combination of arguments and gives null for the others. It
        // holds a copy of the path, since it is called after the local string is gone.
        setJFMMapPrefFileLookup([plist](int where, int kind, bool isPlist) -> ZBFileRefPtr {
            return where == 1 && kind == 1 && isPlist ? ZBFileRef::fileRefWithPath(plist) : nullptr;
        });
        // The finders are created after the lookup is installed, so that a map read from here on
        // is the one written above.
        createTFMFinders();
    }
    // The lookups are cleared as well as the finders: the one for the user's folder captures the
    // fixture, which is destroyed after the test.
    void TearDown() override
    {
        releaseTFMFinders();
        setJFMMapPrefFileLookup(nullptr);
        setUserResourcesFolderLookup(nullptr);
    }

    QString path(const QString& rel) const { return mDir.filePath(rel); }
    // A failed assertion here leaves this helper but not the test that called it; the test goes on
    // with the failure recorded.
    void mkdir(const QString& rel) const { ASSERT_TRUE(QDir().mkpath(path(rel))); }

    QTemporaryDir mDir;
};

TEST_F(TexturesFinder, OldApplicationIndexesItsForkAndFontFilesOnly)
{
    // The stored name is in capitals while the index below is expected to list "cmr10", so the
    // names are lowered when they are indexed.
    const ZBFileRefPtr app = writeForkFile(path("Textures"), {{"CMR10", writeTFM(TestTFM{})}});
    mkdir("TeX fonts/sub");
    // The second resource has a name outside ASCII and a body that is no TFM; it must be passed
    // over at indexing and not stop the scan.
    writeForkFile(path("TeX fonts/Times"), {{"ptmr", writeTFM(TestTFM{})}, {QByteArray("\x83\x65"), "x"}}, kFFIL);
    writeForkFile(path("TeX fonts/notes"), {{"notafont", writeTFM(TestTFM{})}});  // not 'FFIL'
    writeForkFile(path("TeX fonts/.hidden"), {{"hidden", writeTFM(TestTFM{})}}, kFFIL);
    writeForkFile(path("TeX fonts/sub/Deep"), {{"deep", writeTFM(TestTFM{})}}, kFFIL);  // not entered

    ZTexturesTFMFinder finder;
    finder.scanTexturesApplication(app);
    EXPECT_FALSE(finder.isBundle());
    std::vector<QString> names;
    for (const auto& [name, file] : finder.resourceFiles())
        names.push_back(name);
    // The whole list is compared, which also proves that the file of another type, the hidden file
    // and the one in the subfolder added nothing.
    EXPECT_EQ(names, (std::vector<QString>{"cmr10", "ptmr"}));  // a non-ASCII name is skipped

    // The resource is asked for by its stored name; any case of the TeX name finds it.
    for (const char* asked : {"cmr10", "CMR10", "Cmr10"}) {
        const ZBTFMRsrcPtr rsrc = finder.findTFMRsrc(asked, true);
        ASSERT_TRUE(rsrc) << asked;
        EXPECT_EQ(rsrc->tfmName(), "cmr10");
        EXPECT_EQ(rsrc->initStatus(), 1);  // parsed when loaded
        EXPECT_FALSE(rsrc->tfmFRef());
        // The code is passed by pointer, so every round starts again from a fresh 65. The sizes
        // expected are those of that character in a default TestTFM.
        uint32_t code = 65;
        SCharSize sizes;
        ASSERT_TRUE(rsrc->mapChar_charSizes_vfData(&code, &sizes, nullptr));
        EXPECT_DOUBLE_EQ(sizes.width, 0.5);
        EXPECT_DOUBLE_EQ(sizes.height, 0.25);
    }
    // The two pointers must be equal, not just the contents: neither the case of the name nor the
    // flag makes a second object. The loop above has shown that they are not null.
    EXPECT_EQ(finder.findTFMRsrc("cmr10", false), finder.findTFMRsrc("CMR10", true));  // cached
    EXPECT_TRUE(finder.findTFMRsrc("ptmr", true));
    for (const char* absent : {"notafont", "hidden", "deep", "cmr12", ""})
        EXPECT_FALSE(finder.findTFMRsrc(absent, true)) << absent;
}

TEST_F(TexturesFinder, MissingMetricsFoldersThrowWithTheirNames)
{
    // An old application without its font folder: its own fork is indexed before the error.
    mkdir("old");
    const ZBFileRefPtr app = writeForkFile(path("old/Textures"), {{"cmr10", writeTFM(TestTFM{})}});
    ZTexturesTFMFinder old;
    try {
        old.scanTexturesApplication(app);
        // Reached only when the scan did not throw, so a missing error fails the test instead of
        // passing unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const ZError& e) {
        EXPECT_EQ(e.key(), "File.NotFound");
        EXPECT_NE(lastErrorMessage().indexOf("TeX fonts"), -1);
    }
    EXPECT_TRUE(old.findTFMRsrc("cmr10", true));

    // Everything down to Contents/Resources exists, so the folder named in the message must be the
    // Metrics folder itself.
    mkdir("Empty.app/Contents/Resources");
    ZTexturesTFMFinder bundle;
    try {
        bundle.scanTexturesApplication(ZBFileRef::fileRefWithPath(path("Empty.app")));
        ADD_FAILURE() << "no error";
    } catch (const ZError& e) {
        EXPECT_EQ(e.key(), "File.NotFound");
        EXPECT_NE(lastErrorMessage().indexOf("Contents/Resources/Metrics"), -1);
    }
    // The finder knows that it was given a bundle although the scan ended in an error.
    EXPECT_TRUE(bundle.isBundle());
}

TEST_F(TexturesFinder, BundleMetricsNeedNoFileType)
{
    mkdir("Textures.app/Contents/Resources/Metrics");
    // No type is passed, so this file is like "notes" in the first test, which was ignored beside
    // an old application; inside a bundle it has to be indexed.
    writeForkFile(path("Textures.app/Contents/Resources/Metrics/Basic"), {{"cmbx10", writeTFM(TestTFM{})}});
    ZTexturesTFMFinder finder;
    finder.scanTexturesApplication(ZBFileRef::fileRefWithPath(path("Textures.app")));
    EXPECT_TRUE(finder.isBundle());
    EXPECT_TRUE(finder.findTFMRsrc("cmbx10", true));
}

TEST_F(TexturesFinder, HeaderNamesFacesAndVirtualFonts)
{
    const QByteArray sjisName("\x83\x71\x83\x89\x83\x4d\x83\x6d", 8);  // katakana "hiragino" in code page 932
    // Each row pairs a header with the font name, face and virtual font it must yield. "PS
    // Times-Roman" loses its prefix and becomes "Times-Roman"; a header that gives no name at all
    // falls back to the TeX name, which is "font" in every row.
    struct Case {
        const char* label;
        TestTFM tfm;
        QString fontName;
        uint8_t face;
        bool hasVF;
    } cases[] = {
        {"coding scheme", lh18("PS Times-Roman", "Times", 1), "Times-Roman", 1, false},
        {"empty coding scheme takes the family", lh18("", "Palatino", 2), "Palatino", 2, false},
        {"DOS Japanese name", lh18("PostScript " + sjisName, "", 0), QString::fromUtf8("ヒラギノ"), 0, false},
        {"no name: the TFM name", lh18("", "", 4), "font", 4, false},
        {"short header: plain, no name", TestTFM{}, "font", 0, false},
        {"trailer item 1", withTrailer({pascal("Zero"), pascal("Osaka")}, 0), "Osaka", 0, false},
        {"empty item 1 falls back to item 0", withTrailer({pascal("Zero"), ""}, 8), "Zero", 8, false},
        {"no items", withTrailer({}, 0), "font", 0, false},
        {"item 5 is a virtual font", withTrailer({"", pascal("Courier"), "", "", "", goodVF()}, 0), "Courier", 0, true},
        {"a bad virtual font is dropped", withTrailer({"", pascal("Courier"), "", "", "", "garbage"}, 0), "Courier", 0,
         false},
    };
    for (const Case& c : cases) {
        auto rsrc = std::make_shared<ZBTexturesTFMRsrc>(QStringLiteral("font"));
        // No separate virtual font is passed, so one can come only from item 5 of the trailer.
        ASSERT_TRUE(rsrc->parseTFM_vfm(writeTFM(c.tfm), std::nullopt)) << c.label;
        EXPECT_EQ(rsrc->originalFontName(), c.fontName) << c.label;
        EXPECT_EQ(rsrc->originalFace(), c.face) << c.label;
        EXPECT_EQ(bool(rsrc->vfm()), c.hasVF) << c.label;
        // This holds for the row with the bad virtual font too: dropping it does not make the
        // metrics unusable.
        EXPECT_TRUE(rsrc->initData()) << c.label;
    }
    auto withVF = std::make_shared<ZBTexturesTFMRsrc>(QStringLiteral("font"));
    // Index 8 is the row "item 5 is a virtual font"; a row added above it shifts the index.
    ASSERT_TRUE(withVF->parseTFM_vfm(writeTFM(cases[8].tfm), std::nullopt));
    uint32_t code = 65;
    SCharSize sizes;
    std::optional<QByteArray> packet;
    ASSERT_TRUE(withVF->mapChar_charSizes_vfData(&code, &sizes, &packet));
    EXPECT_EQ(packet, QByteArray("\x42", 1));
}

TEST_F(TexturesFinder, MalformedResourcesAreRefusedAndNotAskedAgain)
{
    QByteArray truncated = writeTFM(TestTFM{});
    truncated.chop(5);
    // The length field says 99 words whatever the real size of the file is.
    TestTFM wrongLf;
    wrongLf.lfOverride = 99;
    TestTFM emptyRange;
    // The first character code lies above the last and there are no characters, a range that
    // describes an empty font.
    emptyRange.bc = 66;
    emptyRange.ec = 65;
    emptyRange.chars.clear();
    // The last three rows overstate the trailer: 1000 items where there is one, an item of 4000
    // bytes in a short header, and a length of 0xFFFFFFFF, which added to an offset in 32 bits
    // would give the offset less one and seem to fit.
    const struct {
        const char* name;
        QByteArray data;
    } bad[] = {
        {"empty", QByteArray()},
        {"truncated", truncated},
        {"shortword", QByteArray("\x00\x06", 2)},
        {"wronglf", writeTFM(wrongLf)},
        {"norange", writeTFM(emptyRange)},
        {"toomanyitems", writeTFM(withTrailer({pascal("Osaka")}, 0, 1000))},
        {"itempastheader", writeTFM(withTrailer({pascal("Osaka")}, 0, std::nullopt, 4000))},
        {"itemlengthwraps", writeTFM(withTrailer({pascal("Osaka")}, 0, std::nullopt, 0xFFFFFFFF))},
    };
    // "late" is indexed with the others but not asked for until the fork has been overwritten, so
    // its first load happens then.
    std::vector<TestResource> resources{{"good", writeTFM(TestTFM{})}, {"late", writeTFM(TestTFM{})}};
    for (const auto& b : bad)
        resources.push_back({b.name, b.data});
    const ZBFileRefPtr app = writeForkFile(path("Textures"), resources);
    mkdir("TeX fonts");
    ZTexturesTFMFinder finder;
    finder.scanTexturesApplication(app);
    for (const auto& b : bad) {
        // Indexing records a resource by name without judging its data, so the bad ones are listed
        // here and refused only when they are loaded.
        EXPECT_TRUE(finder.resourceFiles().count(b.name)) << b.name;
        EXPECT_FALSE(finder.findTFMRsrc(b.name, true)) << b.name;
        EXPECT_FALSE(finder.findTFMRsrc(b.name, false)) << b.name;
    }
    EXPECT_TRUE(finder.findTFMRsrc("good", true));
    // A fork gone after indexing is a failed load, not a crash.
    ASSERT_TRUE(zfiles::writeResourceForkData(path("Textures"), "not a resource map"));
    EXPECT_FALSE(finder.findTFMRsrc("late", true));
    EXPECT_TRUE(finder.findTFMRsrc("good", true));  // loaded before: kept
    ZTexturesTFMFinder again;
    // Scanning a file whose fork is no resource map neither throws nor adds a name.
    EXPECT_NO_THROW(again.scanResourceFile(app));
    EXPECT_TRUE(again.resourceFiles().empty());
}

TEST_F(TexturesFinder, KanjiMapDrawsTheMacintoshFont)
{
    // Both fonts must be installed where the tests run; without them the checks on the map would
    // compare nothing useful.
    ASSERT_TRUE(ZBFont::findFontFromName("IPAexMincho") && ZBFont::findFontFromName("IPAexGothic"));
    // The three resources differ in header name and face. Face 3 is bold (1) and italic (2)
    // together in QuickDraw's style bits.
    const ZBFileRefPtr app = writeForkFile(path("Textures"), {{"osr", writeTFM(lh18("Osaka", "", 0))},
                                                              {"osbi", writeTFM(lh18("Osaka", "", 3))},
                                                              {"other", writeTFM(lh18("NoSuchMacFont", "", 0))}});
    mkdir("TeX fonts");
    setupTFMFinders(app);
    ZTexturesTFMFinder* finder = texturesTFMFinder();
    ASSERT_TRUE(finder);

    const ZBTFMRsrcPtr plain = findTFMRsrcForTeXName("osr", true);
    ASSERT_TRUE(plain);
    // The cast shows that the answer came from the Textures resources and not from the finder of
    // TFM files.
    EXPECT_TRUE(dynamic_cast<ZBTexturesTFMRsrc*>(plain.get()));
    EXPECT_EQ(plain->fontSpec()->font()->postscriptName(), "IPAexMincho");
    EXPECT_EQ(plain->fontSpec()->face(), 0);
    EXPECT_FALSE(plain->fontIsMissing());
    // Bold takes the bold map with its face; the italic bit stays.
    const ZBTFMRsrcPtr boldItalic = findTFMRsrcForTeXName("osbi", true);
    ASSERT_TRUE(boldItalic);
    EXPECT_EQ(boldItalic->fontSpec()->font()->postscriptName(), "IPAexGothic");
    // The bold bit is gone, since the map's bold font stands for it; "O" in the map adds outline,
    // and italic is carried over.
    EXPECT_EQ(boldItalic->fontSpec()->face(), kQDOutline | kQDItalic);
    // A Macintosh font the map does not list goes through the font look-up: Courier, missing.
    const ZBTFMRsrcPtr other = findTFMRsrcForTeXName("other", true);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->fontIsMissing());
    // The name from the header is still reported although the font drawn is a substitute.
    EXPECT_EQ(fontNameForTeXName("other"), QString("NoSuchMacFont"));

    // After the map changed the resources take its fonts again.
    plain->resetTFMMap(ZBFontSpec::fontSpecWithFont(nullptr));
    resetKanjiMapsOfKind(1);
    EXPECT_EQ(plain->fontSpec()->font()->postscriptName(), "IPAexMincho");
    other->resetTFMMap(ZBFontSpec::fontSpecWithFont(nullptr));
    resetKanjiMapsOfKind(1);
    EXPECT_FALSE(other->fontSpec()->hasFont());  // not a source of the map: left alone
}

TEST_F(TexturesFinder, SetUpGoesOnAfterAMissingFolderAndScansTheUserResources)
{
    mkdir("user resources");
    writeForkFile(path("user resources/Mine"), {{"mine10", writeTFM(TestTFM{})}}, kFFIL);
    setUserResourcesFolderLookup([this] { return ZBFileRef::fileRefWithPath(path("user resources")); });

    const ZBFileRefPtr app = writeForkFile(path("Textures"), {{"texapp10", writeTFM(TestTFM{})}});
    // No "TeX fonts" yet: the alert ends the step before the user's folder.
    setupTFMFinders(app);
    // The error for the missing folder does not leave setupTFMFinders, and the finder for TFM
    // files is there all the same.
    ASSERT_TRUE(unixTFMFinder());
    EXPECT_TRUE(findTFMRsrcForTeXName("texapp10", true));
    EXPECT_FALSE(findTFMRsrcForTeXName("mine10", true));

    // Releasing and creating the finders drops the first index, so the names found below come from
    // the second set-up.
    releaseTFMFinders();
    createTFMFinders();
    mkdir("TeX fonts");
    setupTFMFinders(app);
    EXPECT_TRUE(findTFMRsrcForTeXName("texapp10", true));
    EXPECT_TRUE(findTFMRsrcForTeXName("mine10", false));

    // Without a Textures application nothing is indexed.
    releaseTFMFinders();
    createTFMFinders();
    setupTFMFinders(nullptr);
    EXPECT_FALSE(findTFMRsrcForTeXName("texapp10", true));
}

}  // namespace
