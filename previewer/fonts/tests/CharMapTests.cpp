// Character maps: the glyph list, glyph map files, and maps built from glyph names for a real
// Type 1 font of a fixture tree.
#include "ConsoleCapture.h"
#include "MetricsWriter.h"
#include "ZBFont.h"
#include "ZBFontFiles.h"
#include "ZBTFM.h"
#include "ZBTeXCharMap.h"
#include "ZBTeXFontCollection.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

namespace {

using ztest::writeFile;

// These tests drive the character map code from its parts up to whole look-ups: name
// normalization, glyph list parsing, map storage, glyph map files, then maps built from glyph
// names and a TFM. The look-up tests write a small font tree to a temporary folder first, then
// build a collection, a cache over it and, in one case, the glyph maps over that cache. The helper
// here gives the cache sources that find no TFM, which leaves the glyph map files to supply the
// codes.
ZCharMapSources noTFMs(ZBTeXFontCollection* collection, const QString& tree)
{
    ZCharMapSources s;
    s.collection = collection;
    s.findTFM = [](const QString&, bool) { return ZBTFMRsrcPtr(); };
    s.lookup = ZTeXFileLookup::folderTree(tree);
    return s;
}

}  // namespace

TEST(CharMaps, Names)
{
    EXPECT_EQ(normalizedTeXName(QStringLiteral("%CMR10")), QStringLiteral("cmr10"));
    // The font key also drops the trailing digits, which the TeX name keeps. Fonts that differ
    // just in a final number share one key: W3 and W6 both end as "-w".
    EXPECT_EQ(normalizedFontKey(QStringLiteral("%CMR10")), QStringLiteral("cmr"));
    EXPECT_EQ(normalizedFontKey(QStringLiteral("HiraMinPro-W3")), QStringLiteral("hiraminpro-w"));
}

TEST(CharMaps, GlyphList)
{
    const ZGlyphNameTable table = ZGlyphNameTable::fromText(
        "# comment;0041\nA;0041\nAlpha;0391\nAring;00C5\nangstrom;00C5\nAlpha;0392\nshort;41\nlong;00410\n"
        "multi;0042 0043\r\nB;0042\ncaf\xe9;0044\n;0045\n");
    EXPECT_EQ(table.name2Code.at(QStringLiteral("A")), 0x41);
    EXPECT_EQ(table.name2Code.at(QStringLiteral("Alpha")), 0x392);  // a later line wins
    // A row with several codes counts for its first one, and the carriage return at its end does
    // no harm.
    EXPECT_EQ(table.name2Code.at(QStringLiteral("multi")), 0x42);
    EXPECT_FALSE(table.name2Code.count(QStringLiteral("short")));
    EXPECT_FALSE(table.name2Code.count(QStringLiteral("long")));
    // The six are A, Alpha, Aring, angstrom, multi and B. The row with a non-ASCII name and the
    // one with an empty name are dropped, like the codes that are not four digits long.
    EXPECT_EQ(table.name2Code.size(), 6u);
    EXPECT_EQ(table.code2Names.at(0xC5), (QStringList{"Aring", "angstrom"}));
    EXPECT_EQ(table.code2Names.at(0x42), (QStringList{"multi", "B"}));
    // A code with a single name, as 0x41 has here, gets no entry; the two codes found above have
    // two names each, in file order.
    EXPECT_FALSE(table.code2Names.count(0x41));

    const ZGlyphNameTable empty;
    // Names of the form "uni" plus exactly four hex digits, in either case, are decoded without
    // the table, so an empty one is enough. "bullet" needs a row and fails.
    EXPECT_EQ(empty.unicodeForName(QStringLiteral("uni2022")), 0x2022);
    EXPECT_EQ(empty.unicodeForName(QStringLiteral("uni00e9")), 0xE9);
    EXPECT_FALSE(empty.unicodeForName(QStringLiteral("uni20221")));
    EXPECT_FALSE(empty.unicodeForName(QStringLiteral("uni202")));
    EXPECT_FALSE(empty.unicodeForName(QStringLiteral("uniXYZW")));
    EXPECT_FALSE(empty.unicodeForName(QStringLiteral("bullet")));
}

TEST(CharMaps, MapData)
{
    ZBMutableTeXCharMap m(3);
    EXPECT_EQ(m.length(), 3);
    EXPECT_EQ(m.charMapCodeAtIndex(2).glyph, 0xFFFF);
    EXPECT_EQ(m.charMapCodeAtIndex(2).unicode, 0xFFFF);
    // The unicode comes first, then the glyph. Each entry takes four bytes, so entry 1 begins at
    // byte 4 of the data, where the check below finds the low byte 0x41.
    m.mutableCharMapCodes()[1] = {0x41, 36};
    const ZBTeXCharMap frozen = m.copy();
    // The copy must hold its own codes: a change to the source after copying may not reach it.
    m.mutableCharMapCodes()[1].glyph = 7;
    EXPECT_EQ(frozen.charMapCodeAtIndex(1).glyph, 36);
    EXPECT_EQ(frozen.charMapCodeAtIndex(1).unicode, 0x41);
    // Unicode first in the data.
    EXPECT_EQ(uint8_t(frozen.listData()[4]), 0x41);
    ZBMutableTeXCharMap again = frozen.mutableCopy();
    again.mutableCharMapCodes()[0].glyph = 1;
    EXPECT_EQ(frozen.charMapCodeAtIndex(0).glyph, 0xFFFF);
}

TEST(CharMaps, GlyphMapFiles)
{
    struct Row {
        const char* text;
        // The entry to inspect, which is not always the code in the text: for "100 3", past the
        // end of a 256-entry map, it is the last entry, which must stay unset.
        int code;
        uint16_t glyph;
    };
    // Both numbers are hex, and the stored glyph is one more than the written one: 24 gives 0x25.
    // FFFF has no successor in 16 bits, so it leaves the entry unset, as do larger numbers, a
    // missing glyph and a line behind a semicolon.
    const Row rows[] = {
        // clang-format off
        {"41 24", 0x41, 0x25},
        {"  7 0", 7, 1},
        {"42", 0x42, 0xFFFF},
        {"43 FFFF", 0x43, 0xFFFF},
        {"44 12345", 0x44, 0xFFFF},
        {"46 FFFFFFFFFFFFFFFFFFFFFFFF", 0x46, 0xFFFF},
        {"; 45 1", 0x45, 0xFFFF},
        {"100 3", 0xFF, 0xFFFF},
        {"a1 2\r", 0xA1, 3},
        // clang-format on
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        ZBMutableTeXCharMap map(256);
        ZBGlyphMaps::applyGlyphMapText(r.text, map);
        EXPECT_EQ(map.charMapCodeAtIndex(r.code).glyph, r.glyph);
        // Glyph map lines set glyphs alone; the unicode keeps its unset value.
        EXPECT_EQ(map.charMapCodeAtIndex(r.code).unicode, 0xFFFF);
    }
}

TEST(CharMaps, DefaultAndUserGlyphMaps)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    writeFile(d + "/default/SomeFont-W3", "41 10\n42 20\n");
    writeFile(d + "/user/somefont-w6", "42 30\n43 40\n");
    // Names that begin with a digit or a dot are passed over, and so is the folder made below,
    // which leaves one user file.
    writeFile(d + "/user/9digit", "41 1\n");
    writeFile(d + "/user/.hidden", "41 1\n");
    QDir().mkpath(d + "/user/folder");
    ConsoleCapture console;
    // The sources hold a plain pointer to the collection, so it is declared before the cache and
    // outlives it.
    ZBTeXFontCollection collection(ZTeXFileLookup::folderTree(d + "/tree"));
    ZBCharMapCache cache(noTFMs(&collection, d + "/tree"));
    ZBGlyphMaps maps(ZBFileRef::fileRefWithPath(d + "/default"), ZBFileRef::fileRefWithPath(d + "/user"), cache);
    EXPECT_EQ(maps.files(1).size(), 1u);
    EXPECT_EQ(maps.files(0).at(QStringLiteral("somefont-w")), QStringLiteral("SomeFont-W3"));

    // No glyph names for the TeX font: the files of the font name, the user's lines winning.
    const ZBTeXCharMapPtr map =
        maps.charMapForTeXNameAndFontName(QStringLiteral("xyz10"), QStringLiteral("SomeFont-W3"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->length(), 256);
    // 0x41 comes from the default file (10 plus one). 0x42 is in both files and takes the user's
    // 30 plus one, and 0x43 is in the user's file alone.
    EXPECT_EQ(map->charMapCodeAtIndex(0x41).glyph, 0x11);
    EXPECT_EQ(map->charMapCodeAtIndex(0x42).glyph, 0x31);
    EXPECT_EQ(map->charMapCodeAtIndex(0x43).glyph, 0x41);
    EXPECT_TRUE(console.lines.contains(QStringLiteral("GlyphName not found: xyz10")));
    // Kept for the TeX name, whatever font comes next.
    EXPECT_EQ(maps.charMapForTeXNameAndFontName(QStringLiteral("xyz10"), QStringLiteral("Other")), map);
    // No file for the font: nothing, and nothing kept.
    EXPECT_FALSE(maps.charMapForTeXNameAndFontName(QStringLiteral("abc10"), QStringLiteral("Other")));
}

TEST(CharMaps, MapFromGlyphNamesFollowsTheTFMRange)
{
    const QString cmr10 = ztest::kpsewhich(QStringLiteral("cmr10.pfb"));
    const QString glyphlist = ztest::kpsewhich(QStringLiteral("glyphlist.txt"));
    if (cmr10.isEmpty() || glyphlist.isEmpty())
        GTEST_SKIP() << "no cmr10.pfb";
    QTemporaryDir dir;
    const QString tree = dir.path() + QStringLiteral("/texmf-dist");
    // This row ties the TeX name tst10 to the PostScript name CMR10 and its font file.
    writeFile(tree + "/fonts/map/dvips/updmap/psfonts_t1.map", "tst10 CMR10 <cmr10.pfb\n");
    ASSERT_TRUE(QDir().mkpath(tree + "/fonts/type1"));
    ASSERT_TRUE(QDir().mkpath(tree + "/fonts/map/glyphlist"));
    ASSERT_TRUE(QFile::copy(cmr10, tree + "/fonts/type1/cmr10.pfb"));
    ASSERT_TRUE(QFile::copy(glyphlist, tree + "/fonts/map/glyphlist/glyphlist.txt"));
    // The registry keeps fonts for the process: CMR10 is to stand for the installed file.
    const ZBFont* font = registerFontInFRef_psName(ZBFileRef::fileRefWithPath(cmr10), QStringLiteral("cmr10"));
    ASSERT_TRUE(font);
    ASSERT_EQ(font->postscriptName(), QStringLiteral("CMR10"));

    TestTFM t;
    t.bc = 32;
    t.ec = 127;
    // One entry for each code from 32 to 127, so index 0 stands for code 32 and 'A' sits at 65 -
    // 32 = 33.
    t.chars.assign(96, TestCharInfo{1, 1, 0, 0});
    t.chars[65 - 32] = TestCharInfo{0, 0, 0, 0};  // 'A' is not in this TFM
    writeFile(dir.path() + "/tst10.tfm", writeTFM(t));
    auto rsrc = std::make_shared<ZBUnixTFMRsrc>(QStringLiteral("tst10"));
    ASSERT_TRUE(rsrc->useTFMFRef_vfmFRef(ZBFileRef::fileRefWithPath(dir.path() + "/tst10.tfm"), nullptr));

    ConsoleCapture console;
    ZBTeXFontCollection collection(ZTeXFileLookup::folderTree(tree));
    ZCharMapSources sources;
    sources.collection = &collection;
    sources.lookup = ZTeXFileLookup::folderTree(tree);
    QStringList asked;
    sources.findTFM = [&](const QString& name, bool exact) {
        // Records each request in order, with "~" after a name that need not match exactly.
        asked.append(name + (exact ? "" : "~"));
        return name == QLatin1String("tst10") ? ZBTFMRsrcPtr(rsrc) : ZBTFMRsrcPtr();
    };
    ZBCharMapCache cache(sources);
    // Looked up without the "%" and in small letters.
    const ZBTeXCharMapPtr map = cache.charMapCodeListForTeXName(QStringLiteral("%TST10"), QStringLiteral("CMR10"));
    ASSERT_TRUE(map);
    EXPECT_EQ(asked, QStringList{"tst10"});
    // The map runs from code 0 to the TFM's last code, 127, not just over its 96 characters.
    EXPECT_EQ(map->length(), 128);
    // These codes lie below the TFM's first code, 32. They stay unset even where the font has a
    // glyph, as cmr10 does at 11.
    for (int code : {0, 11, 31}) {
        EXPECT_EQ(map->charMapCodeAtIndex(code).glyph, 0xFFFF) << code;
        EXPECT_EQ(map->charMapCodeAtIndex(code).unicode, 0xFFFF) << code;
    }
    EXPECT_EQ(map->charMapCodeAtIndex(65).glyph, 0xFFFF);
    const SCharMapCode b = map->charMapCodeAtIndex(66);
    EXPECT_EQ(b.glyph, glyphIndexForName(font, "B"));
    // Without this check the one above would also pass if both sides were the missing glyph.
    EXPECT_NE(b.glyph, 0xFFFF);
    EXPECT_EQ(b.unicode, u'B');
    EXPECT_EQ(map->charMapCodeAtIndex(0x7B).unicode, 0x2013);  // endash
    // Kept for the TeX name.
    EXPECT_EQ(cache.charMapCodeListForTeXName(QStringLiteral("%TST10"), QStringLiteral("Other")), map);

    // Without a TFM of the name: the 10-point, then the 8-point one, then any size.
    asked.clear();
    // A new cache, since the first one already keeps a map for tst10 and would not show the full
    // search.
    ZBCharMapCache cache2(sources);
    cache2.charMapCodeListForTeXName(QStringLiteral("tst12"), QStringLiteral("CMR10"));
    // The search stops at the first TFM found, so the 8-point name is not asked for.
    EXPECT_EQ(asked, (QStringList{"tst12", "tst10"}));
    asked.clear();
    cache2.charMapCodeListForTeXName(QStringLiteral("qqq12"), QStringLiteral("CMR10"));
    EXPECT_EQ(asked, (QStringList{"qqq12", "qqq10", "qqq8", "qqq~"}));
    asked.clear();
    cache2.charMapCodeListForTeXName(QStringLiteral("qqq10"), QStringLiteral("CMR10"));
    // The 10-point name is not asked for a second time when it is the name given.
    EXPECT_EQ(asked, (QStringList{"qqq10", "qqq8"}));
}
