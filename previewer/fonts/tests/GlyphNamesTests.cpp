// Glyph names of encoding vectors and of the encodings inside PFA, PFB and AFM files.
#include "ZBFile_Reader.h"
#include "ZBTeXEncCollection.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

namespace {

using ztest::writeFile;

// Builds a Type 1 text around an encoding. The part given follows "/Encoding" directly and so must
// bring its own leading space. The padding is a line of percent signs, a PostScript comment, which
// moves the encoding further into the file without changing its meaning. The x bytes stand in for
// the encrypted part.
QByteArray pfaWith(const QByteArray& encodingPart, qsizetype padding = 0)
{
    return "%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n" + QByteArray(padding, '%') + "\n/Encoding" +
           encodingPart + "\nreadonly def\ncurrentdict end\ncurrentfile eexec\n" + QByteArray(6000, 'x');
}

// A lookup of a folder tree that counts its searches.
ZTeXFileLookup countingLookup(const QString& folder, int* searches)
{
    ZTeXFileLookup l = ZTeXFileLookup::folderTree(folder);
    // The original function is copied before it is replaced; a wrapper that called l.findFile
    // would call itself without end.
    auto inner = l.findFile;
    // The counter is held by pointer, so it must outlive the lookup and all that copies it.
    l.findFile = [inner, searches](const QString& n, const QString& e, bool exact) {
        ++*searches;
        return inner(n, e, exact);
    };
    return l;
}

}  // namespace

TEST(GlyphNames, EncodingVectors)
{
    struct Row {
        const char* name;
        const char* text;
        std::optional<QStringList> names;
    };
    // Where the names are empty optionals the whole vector is refused, as for a number or a brace
    // between the names. A .notdef or a name outside ASCII is not refused but becomes an empty
    // string, because the position in the list is the character code and later names must not move
    // up.
    const Row rows[] = {
        {"names on their own lines", "% header\n/Test [\n/A /.notdef\n/B % comment\n/C\n] def\n",
         QStringList{"A", "", "B", "C"}},
        {"vector on the first line", "/Test[/a /b ] def", QStringList{"a", "b"}},
        // A name runs to the next white space.
        {"bracket glued to the last name", "/Test[/a /b] def", std::nullopt},
        {"space before the bracket, carriage returns", "/T   [\r/x\r/y\r]\r", QStringList{"x", "y"}},
        {"lines before the vector are skipped", "junk\n123\n/T [ /z ]", QStringList{"z"}},
        {"a number inside", "/T [\n/a 12 /b\n] def\n", std::nullopt},
        {"a brace inside", "/T [\n/a { /b\n] def\n", std::nullopt},
        {"text ends inside the vector", "/T [\n/a\n", std::nullopt},
        {"no vector", "% nothing\n", std::nullopt},
        {"empty vector", "/T [ ] def", std::nullopt},
        {"non-ASCII name", "/T [ /a\xe9 /b ]", QStringList{"", "b"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ZBTeXEncCollection::glyphNamesFromENCText(QByteArray(r.text)), r.names);
    }
}

// Failures are kept as well as lists: two calls for "missing" cost one search, and two for "t1x"
// one more, which makes 2.
TEST(GlyphNames, EncodingCacheReadsOnce)
{
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/enc/t1x.enc"), "/T1X [ /A /B ] def\n");
    int searches = 0;
    ZBTeXEncCollection collection(countingLookup(dir.path(), &searches));
    EXPECT_FALSE(collection.glyphNameListForENC(QStringLiteral("missing")));
    EXPECT_FALSE(collection.glyphNameListForENC(QStringLiteral("missing")));
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(collection.glyphNameListForENC(QStringLiteral("t1x")), (QStringList{"A", "B"}));
    EXPECT_EQ(collection.glyphNameListForENC(QStringLiteral("t1x")), (QStringList{"A", "B"}));
    EXPECT_EQ(searches, 2);
}

TEST(GlyphNames, FontFileEncodings)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // The array is filled by a loop and then by single dup lines. Only the dup lines matter to the
    // reader, which does not run the program. Code 3 comes twice, 300 is out of range, and the
    // name for 67 is not ASCII.
    writeFile(d + "/pfa/builtin.pfa",
              pfaWith(" 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 66 /B put readonly\n"
                      "dup 3 /three put\ndup 3 /trois put\ndup 300 /big put\ndup 67 /C\xe9 put\n"));
    writeFile(d + "/pfa/standard.pfa", pfaWith(" StandardEncoding def"));
    // The FontName and the encoding in the first segment of a PFB, lines ending in carriage
    // returns, the encoding found across a chunk border.
    QByteArray pfbText = pfaWith(" 256 array\ndup 11 /ff put\ndup 65 /A put\n", 2040);
    // Replaced after the text is complete, so that the whole file has carriage returns, not just
    // the encoding.
    pfbText.replace('\n', '\r');
    // The six bytes are a PFB segment header: the marker, type 1 for text, and the length 0x1000,
    // low byte first. These 4096 bytes reach well past the encoding.
    writeFile(d + "/pfb/crlines.pfb", QByteArray("\x80\x01\x00\x10\x00\x00", 6) + pfbText);
    // The glyph with code -1 has no place in the encoding and must not appear in the list.
    writeFile(d + "/afm/metrics.afm",
              "StartFontMetrics 2.0\nStartCharMetrics 3\nC 65 ; WX 722 ; N A ; B 15 0 706 674 ;\n"
              "C -1 ; WX 500 ; N ffi ; B 0 0 1 1 ;\nC 66 ; WX 600 ; N B ;\nEndCharMetrics\n");
    // Two ways to fail: this file has no encoding at all, and the next one begins an encoding but
    // ends before it is closed.
    writeFile(d + "/pfa/nomark.pfa", "%!PS-AdobeFont-1.0\n/FontName /N def\n");
    writeFile(d + "/pfa/noend.pfa", "%!PS\n/Encoding 256 array\ndup 1 /a put\n");

    ZBGlyphs_PFABParser pfab;
    ZBGlyphs_AFMParser afm;
    const auto ref = [&](const char* rel) { return ZBFileRef::fileRefWithPath(d + u'/' + QLatin1String(rel)); };

    std::optional<QStringList> names = pfab.readGlyphNames_InFRef(ref("pfa/builtin.pfa"));
    ASSERT_TRUE(names);
    // Codes above 255 and non-ASCII names are left out; a later line for a code wins.
    ASSERT_EQ(names->size(), 66);
    EXPECT_EQ(names->at(65), QStringLiteral("A"));
    EXPECT_EQ(names->at(3), QStringLiteral("trois"));
    EXPECT_TRUE(names->at(0).isEmpty());

    // An empty list is an answer of its own, for a font that uses the standard encoding. It
    // differs from no list, which means failure, and the collection below replaces it with its
    // standard names.
    EXPECT_EQ(pfab.readGlyphNames_InFRef(ref("pfa/standard.pfa")), QStringList());

    names = pfab.readGlyphNames_InFRef(ref("pfb/crlines.pfb"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->value(11), QStringLiteral("ff"));
    EXPECT_EQ(names->value(65), QStringLiteral("A"));

    names = afm.readGlyphNames_InFRef(ref("afm/metrics.afm"));
    ASSERT_TRUE(names);
    // Codes 65 and 66 give 67 entries.
    EXPECT_EQ(names->size(), 67);
    EXPECT_EQ(names->at(65), QStringLiteral("A"));
    EXPECT_EQ(names->at(66), QStringLiteral("B"));

    EXPECT_FALSE(pfab.readGlyphNames_InFRef(ref("pfa/nomark.pfa")));
    EXPECT_FALSE(pfab.readGlyphNames_InFRef(ref("pfa/noend.pfa")));
    EXPECT_FALSE(pfab.readGlyphNames_InFRef(ref("pfa/absent.pfa")));

    // The collection: PFB before PFA before AFM; the standard encoding gives the standard list.
    int searches = 0;
    // The two names passed in take the place of the real standard list, so the test can tell where
    // a result came from.
    ZBGlyphListCollection collection(QStringList{"std0", "std1"}, countingLookup(d, &searches));
    EXPECT_EQ(collection.glyphNameListForPFABAFM(QStringLiteral("standard")), (QStringList{"std0", "std1"}));
    EXPECT_EQ(collection.glyphNameListForPFABAFM(QStringLiteral("metrics"))->value(65), QStringLiteral("A"));
    EXPECT_EQ(collection.glyphNameListForPFABAFM(QStringLiteral("crlines"))->value(11), QStringLiteral("ff"));
    // The searches for one body are not counted exactly, since several extensions may be tried.
    // The test asks only that the first call searches and that a later one adds nothing, so the
    // failure was kept.
    const int before = searches;
    EXPECT_FALSE(collection.glyphNameListForPFABAFM(QStringLiteral("nomark")));
    EXPECT_FALSE(collection.glyphNameListForPFABAFM(QStringLiteral("nomark")));
    EXPECT_GT(searches, before);
    const int afterFirst = searches;
    collection.glyphNameListForPFABAFM(QStringLiteral("nomark"));
    EXPECT_EQ(searches, afterFirst);
}

// The text before the mark is short and more than 200000 bytes follow, so a reader that loaded the
// whole file would stand out.
TEST(GlyphNames, FontFileStopsAtTheEncoding)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/big.pfa");
    writeFile(path, pfaWith(" 256 array\ndup 65 /A put\n") + QByteArray(200000, 'y'));
    ZBFile_Reader reader(ZBFileRef::fileRefWithPath(path));
    const ZByteRange end = reader.read_AndFindMark_offset("currentdict end", 0);
    ASSERT_TRUE(end.found());
    // Two chunks are allowed, because the mark may end just past the first one.
    EXPECT_LE(reader.data().size(), 2 * ZBFile_Reader::kChunkSize);
    // A mark that straddles the offset is found.
    const ZByteRange again = reader.find_Mark_offset("currentdict end", end.location + 3);
    EXPECT_EQ(again.location, end.location);
}

TEST(GlyphNames, LineSplitter)
{
    // The length is given so that the bytes behind the NUL belong to the view; the splitter must
    // stop at the NUL by itself.
    ZLineSplitter s(QByteArrayView("a\r\nb\n\0ignored", 14));
    QList<QByteArray> lines;
    while (auto l = s.nextLine())
        lines.append(l->toByteArray());
    // Carriage return and line feed each end a line, so the pair yields an empty line between "a"
    // and "b". The line feed before the NUL opens one more, also empty, and then the lines are
    // over.
    EXPECT_EQ(lines, (QList<QByteArray>{"a", "", "b", ""}));
}
