// Latin TeX fonts of the installed TeX Live through its real font map, encodings and Type 1
// files, and a fixture tree for the collection's fall-backs.
#include "Bundle.h"
#include "ConsoleCapture.h"
#include "TeXBinFolders.h"
#include "ZBCachePrefsDict.h"
#include "ZBFont.h"
#include "ZBFontFile_Reader.h"
#include "ZBFontFiles.h"
#include "ZBLSR_Reader.h"
#include "ZBTeXCharMap.h"
#include "ZBTeXEncCollection.h"
#include "ZBTeXFontCollection.h"
#include "ZBTeXMapParser.h"
#include "ZBTeXPSCollection.h"
#include "ZTFMFinders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QString kpsewhich(const QString& name)
{
    QProcess p;
    p.start(QStringLiteral("kpsewhich"), {name});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The map line of a TeX name as the file has it.
QByteArray realMapLine(const QString& mapPath, const QByteArray& texName)
{
    QFile f(mapPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(texName + ' '))
            return line;
    return {};
}

class RealType1Fonts : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sCache = new QTemporaryDir;
        setCachePrefsFolderPath(sCache->path());
        setMainBundleResourcePath(QStringLiteral(ZB_GALVORA_RESOURCE_DIR));
        chooseDefaultTeXBinPath();
        createTFMFinders();
        setupTFMFinders(nullptr);
        // As at launch: the finders' font specs come from the collection from the start.
        installTeXFontCollectionLookup();
    }
    static void TearDownTestSuite()
    {
        setTeXFontCollectionLookup({});
        ZBTeXFontCollection::releaseSharedTeXFontCollection();
        releaseTFMFinders();
        resetCachePrefsFolderPath();
        delete sCache;
    }

    static QTemporaryDir* sCache;
};
QTemporaryDir* RealType1Fonts::sCache = nullptr;

}  // namespace

TEST_F(RealType1Fonts, MapLinesEncodingsAndGlyphNames)
{
    const QString mapPath = kpsewhich(QStringLiteral("psfonts_t1.map"));
    ASSERT_FALSE(mapPath.isEmpty());
    ZBTeXFontCollection collection;
    ZBTeXMapParser& parser = collection.mapParser();

    struct Row {
        const char* tex;
        const char* enc;  // "" for the built-in encoding of the font file
        int code;
        const char* glyph;
    };
    for (const Row& r : {Row{"cmr10", "", 65, "A"}, Row{"cmr10", "", 11, "ff"}, Row{"cmbx12", "", 11, "ff"},
                         Row{"ptmr8r", "8r", 65, "A"}, Row{"ptmr8r", "8r", 0x13, "ff"}}) {
        SCOPED_TRACE(r.tex);
        // Our reading of the line agrees with the line itself.
        const QByteArray line = realMapLine(mapPath, r.tex);
        ASSERT_FALSE(line.isEmpty());
        const std::optional<ZTeXMapEntry> e = parser.entryForTeXName(QString::fromLatin1(r.tex), true);
        ASSERT_TRUE(e);
        EXPECT_TRUE(line.contains(' ' + e->psName.toLatin1() + ' '));
        EXPECT_TRUE(line.contains('<' + e->file.toLatin1()));
        EXPECT_EQ(e->encName, QLatin1String(r.enc));

        const std::optional<QStringList> names = collection.glyphNameListForTeXName(QString::fromLatin1(r.tex));
        ASSERT_TRUE(names);
        EXPECT_EQ(names->value(r.code), QLatin1String(r.glyph));
        if (*r.enc) {
            EXPECT_EQ(names, collection.encCollection().glyphNameListForENC(QString::fromLatin1(r.enc)));
        }
    }
    // The standard glyph names are those of 8a.enc.
    const std::optional<QStringList> standard = collection.encCollection().glyphNameListForENC(QStringLiteral("8a"));
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->value(65), QStringLiteral("A"));

    double slant = 0, extension = 0;
    EXPECT_TRUE(collection.findStyleForTeXName_slant_extension(QStringLiteral("ptmr8rn"), &slant, &extension));
    EXPECT_DOUBLE_EQ(extension, 0.82);
    EXPECT_DOUBLE_EQ(slant, 0);
    EXPECT_TRUE(collection.findStyleForTeXName_slant_extension(QStringLiteral("ptmro8r"), &slant, &extension));
    EXPECT_DOUBLE_EQ(slant, 0.167);
}

TEST_F(RealType1Fonts, FontsAndCharacterMaps)
{
    ZBTeXFontCollection* collection = ZBTeXFontCollection::sharedTeXFontCollection();
    for (const char* tex : {"cmr10", "cmbx12"}) {
        SCOPED_TRACE(tex);
        double slant = 1, extension = 1;
        ZBFont* font = collection->findFontForTeXName_slant_extension(QString::fromLatin1(tex), &slant, &extension);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->postscriptName(), QString::fromLatin1(tex).toUpper());
        EXPECT_EQ(slant, 0);
        EXPECT_EQ(extension, 0);
        const std::optional<ZBFontFile> file = font->cgFont();
        ASSERT_TRUE(file);
        EXPECT_EQ(QFileInfo(file->path).fileName().toLower(), QString::fromLatin1(tex) + QStringLiteral(".pfb"));
    }

    // The Times line names a font that this installation may lack (no utmr8a.pfb, no font of
    // that PostScript name): then there is no font, and the name is not tried again.
    {
        ConsoleCapture console;
        ZBFont* times = collection->findFontForTeXName_slant_extension(QStringLiteral("ptmr8r"), nullptr, nullptr);
        const QString ps = collection->mapParser().entryForTeXName(QStringLiteral("ptmr8r"), true)->psName;
        if (times) {
            EXPECT_EQ(times->postscriptName(), ps);
        } else {
            EXPECT_TRUE(collection->psCollection().hasFailed(ps));
        }
        EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join(u'\n').toStdString();
    }

    // The TeX tree's Type 1 files were indexed; with nothing changed, no folder is read again.
    EXPECT_EQ(collection->psCollection().ps2LBodies().at(QStringLiteral("CMR10")), QStringList{"cmr10"});
    EXPECT_FALSE(ZBCachePrefsDict::cacheTextWithFileName(QStringLiteral("TeXFile2PSName")).isEmpty());
    ZBTeXFontFile_Reader again;
    EXPECT_EQ(again.countUpdates(), 0u);

    // cmr10 through the char maps as the glyph drawer asks for them.
    ZBFont* cmr10 = collection->findFontForTeXName_slant_extension(QStringLiteral("cmr10"), nullptr, nullptr);
    ASSERT_NE(cmr10, nullptr);
    ZBCharMapCache cache{ZCharMapSources{}};
    ZBGlyphMaps maps(nullptr, nullptr, cache);
    const ZBTeXCharMapPtr map = maps.charMapForTeXNameAndFont(QStringLiteral("cmr10"), cmr10);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->length(), 128);
    const SCharMapCode a = map->charMapCodeAtIndex(65);
    EXPECT_EQ(a.unicode, u'A');
    EXPECT_EQ(a.glyph, glyphIndexForName(cmr10, "A"));
    EXPECT_NE(a.glyph, 0xFFFF);
    const SCharMapCode ff = map->charMapCodeAtIndex(11);
    EXPECT_EQ(ff.unicode, 0xFB00);
    EXPECT_EQ(ff.glyph, glyphIndexForName(cmr10, "ff"));
    EXPECT_NE(ff.glyph, 0xFFFF);

    // The TFM finders' font-spec look-up goes through the collection.
    bool missing = true;
    const ZBFontSpecPtr spec = fontSpecForTeXName(QStringLiteral("cmr10"), QString(), false, false, &missing);
    ASSERT_TRUE(spec);
    EXPECT_FALSE(missing);
    EXPECT_EQ(spec->font(), cmr10);
}

TEST(TeXFontCollectionFallbacks, ReplacementAndTypeOneFileOfTheTeXName)
{
    const QString cmr10 = kpsewhich(QStringLiteral("cmr10.pfb"));
    const QString cmbx12 = kpsewhich(QStringLiteral("cmbx12.pfb"));
    if (cmr10.isEmpty() || cmbx12.isEmpty())
        GTEST_SKIP() << "no Computer Modern Type 1 files";
    QTemporaryDir dir;
    setCachePrefsFolderPath(dir.path() + QStringLiteral("/prefs"));
    QDir().mkpath(dir.path() + QStringLiteral("/prefs"));
    setMainBundleResourcePath(QStringLiteral(ZB_GALVORA_RESOURCE_DIR));
    const QString tree = dir.path() + QStringLiteral("/texmf-var");
    QDir().mkpath(tree + "/fonts/map/dvips/updmap");
    QDir().mkpath(tree + "/fonts/type1");
    {
        QFile map(tree + "/fonts/map/dvips/updmap/psfonts_t1.map");
        ASSERT_TRUE(map.open(QIODevice::WriteOnly));
        map.write("abc12 CMR10 \".1 SlantFont\" <cmr10.pfb\n"
                  "abc10 Missing-Regular <missing.pfb\n");
    }
    ASSERT_TRUE(QFile::copy(cmr10, tree + "/fonts/type1/cmr10.pfb"));
    ASSERT_TRUE(QFile::copy(cmbx12, tree + "/fonts/type1/zzz12.pfb"));
    // The registry keeps fonts for the process: they are to stand for the installed files.
    ASSERT_TRUE(registerFontInFRef_psName(ZBFileRef::fileRefWithPath(cmr10), QString()));
    ASSERT_TRUE(registerFontInFRef_psName(ZBFileRef::fileRefWithPath(cmbx12), QString()));

    ConsoleCapture console;
    ZBTeXFontCollection collection(ZTeXFileLookup::folderTree(tree));
    // The exact line's font is not to be had; the line of another size gives one.
    double slant = 0, extension = 0;
    ZBFont* font = collection.findFontForTeXName_slant_extension(QStringLiteral("abc10"), &slant, &extension);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->postscriptName(), QStringLiteral("CMR10"));
    EXPECT_DOUBLE_EQ(slant, 0.1);
    const QString replacement = localizedString(QStringLiteral("T1macError"), QStringLiteral("Replacement"))
                                    .replace(QStringLiteral("%@"), QStringLiteral("CMR10"), Qt::CaseSensitive);
    ASSERT_EQ(console.lines.size(), 1) << console.lines.join(u'\n').toStdString();
    EXPECT_TRUE(console.lines[0].contains(QStringLiteral("CMR10")));
    EXPECT_TRUE(console.lines[0].contains(QStringLiteral("Missing-Regular")));
    EXPECT_FALSE(replacement.isEmpty());

    // No line at all: the Type 1 file named like the TeX font.
    console.lines.clear();
    font = collection.findFontForTeXName_slant_extension(QStringLiteral("zzz12"), &slant, &extension);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->postscriptName(), QStringLiteral("CMBX12"));
    EXPECT_TRUE(console.lines.isEmpty());
    EXPECT_EQ(collection.glyphNameListForTeXName(QStringLiteral("zzz12"))->value(11), QStringLiteral("ff"));
    EXPECT_FALSE(collection.findFontForTeXName_slant_extension(QStringLiteral("nothing10"), nullptr, nullptr));
    resetCachePrefsFolderPath();
}
