// The font map's line search and line fields, over prepared texts and a map file of a fixture
// tree.
#include "ConsoleCapture.h"
#include "ZBTeXMapParser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// One map line and what it should yield. A slant or extension of 0 means that the line gives none.
// Where ok is false the remaining columns are not compared.
struct LineCase {
    const char* name;
    const char* line;
    bool ok;
    const char* ps;
    const char* enc;
    const char* file;
    double slant;
    double extension;
};

// Fills two of the fields with values that no case expects. A parser that left a field alone when
// the line lacks it would then show "stale" or 9 instead of an empty name or 0.
ZTeXMapEntry parse(const QByteArray& line, bool* ok)
{
    ZTeXMapEntry e;
    e.psName = QStringLiteral("stale");
    e.slant = 9;
    *ok = ZBTeXMapParser::parse_PSFontMapLine_psName_encName_file_slant_extension(line, &e.psName, &e.encName, &e.file,
                                                                                  &e.slant, &e.extension);
    return e;
}

}  // namespace

TEST(FontMapParser, LineFields)
{
    // In the quoted part a number belongs to the keyword after it: "-.25 Slant 1.2 Ext" gives
    // slant -0.25 and extension 1.2, and in "SlantFont 2 ExtendFont" the slant stays 0. Of the
    // words after a less-than sign, the .enc one becomes the encoding without its extension, the
    // other the font file with it. A second plain word after the TeX name is an error, as is a
    // quote left open.
    const LineCase cases[] = {
        {"base35", "ptmr8r Times-Roman \"TeXBase1Encoding ReEncodeFont\" <8r.enc <utmr8a.pfb", true, "Times-Roman",
         "8r", "utmr8a.pfb", 0, 0},
        {"slant", "ptmro8r Times-Roman \".167 SlantFont TeXBase1Encoding ReEncodeFont\" <8r.enc <utmr8a.pfb", true,
         "Times-Roman", "8r", "utmr8a.pfb", 0.167, 0},
        {"extend", "ptmr8rn Times-Roman \".82 ExtendFont TeXBase1Encoding ReEncodeFont\" <8r.enc <utmr8a.pfb", true,
         "Times-Roman", "8r", "utmr8a.pfb", 0, 0.82},
        {"abbreviated keyword", "x X \"-.25 Slant 1.2 Ext\"", true, "X", "", "", -0.25, 1.2},
        {"number with trailing text", "x X \"0.5abc SlantFont\"", true, "X", "", "", 0.5, 0},
        {"keyword without number", "x X \"SlantFont 2 ExtendFont\"", true, "X", "", "", 0, 2},
        {"word after ReEncodeFont", "x X \"Enc ReEncodeFont SlantFont\"", true, "X", "", "", 0, 0},
        {"lone number", "x X \".3\"", true, "X", "", "", 0, 0},
        {"space after less-than", "cmr10 CMR10 < cmr10.pfb", true, "CMR10", "", "cmr10.pfb", 0, 0},
        {"two less-thans", "cmr10 CMR10 <<cmr10.pfb", true, "CMR10", "", "cmr10.pfb", 0, 0},
        {"bracketed encoding", "ectt1000 SFTT1000 <[cm-super-t1.enc <sftt1000.pfb", true, "SFTT1000", "cm-super-t1",
         "sftt1000.pfb", 0, 0},
        {"tab separated", "cmr10\tCMR10\t<cmr10.pfb", true, "CMR10", "", "cmr10.pfb", 0, 0},
        {"PostScript name after the instructions", "x \"1 ExtendFont\" XPS <x.pfa", true, "XPS", "", "x.pfa", 0, 1},
        {"third plain word", "cmr10 CMR10 extra <cmr10.pfb", false, "CMR10", "", "", 0, 0},
        {"unclosed quote", "x X \".2 SlantFont <x.pfb", false, "", "", "", 0, 0},
        {"TeX name only", "cmr10", true, "", "", "", 0, 0},
        {"line begins with a quote", "\"1 ExtendFont\" cmr10 CMR10", true, "", "", "", 0, 1},
        {"file without a PostScript name", "cmr10 <cmr10.pfb", true, "", "", "cmr10.pfb", 0, 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray prepared = ZBTeXMapParser::prepareMapText(QByteArray(c.line));
        // Preparing appends a NUL, which is cut off here to leave the bare line. The view points
        // into prepared, which therefore has to stay alive.
        const QByteArrayView line = QByteArrayView(prepared).chopped(1);
        bool ok = false;
        const ZTeXMapEntry e = parse(line.toByteArray(), &ok);
        EXPECT_EQ(ok, c.ok);
        // A refused line promises nothing about its fields, so they are not looked at.
        if (!ok)
            continue;
        EXPECT_EQ(e.psName, QLatin1String(c.ps));
        EXPECT_EQ(e.encName, QLatin1String(c.enc));
        EXPECT_EQ(e.file, QLatin1String(c.file));
        EXPECT_DOUBLE_EQ(e.slant, c.slant);
        EXPECT_DOUBLE_EQ(e.extension, c.extension);
    }
}

TEST(FontMapParser, PreparedText)
{
    // The carriage return becomes a line feed, the tab a space, and the blanks after "<" and "["
    // go, so the field parser need not deal with them. The length 9 is given because the expected
    // text includes the NUL at its end.
    EXPECT_EQ(ZBTeXMapParser::prepareMapText("a\r\tb<   c[  d"), QByteArray("a\n b<c[d\0", 9));
    // A text that ends in a NUL gets no second one.
    EXPECT_EQ(ZBTeXMapParser::prepareMapText(QByteArray("x\0", 2)).size(), 2);
}

TEST(FontMapParser, LineSearch)
{
    // The order of the lines matters: a loose search takes the first that fits. The last line has
    // no line feed, and the first has none before it.
    const QByteArray text = ZBTeXMapParser::prepareMapText("cmr17x CMR17X\n"
                                                           "% comment\n"
                                                           "cmr10 CMR10 <cmr10.pfb\n"
                                                           "cmr12 CMR12 <cmr12.pfb\n"
                                                           "cmbx10 CMBX10 <cmbx10.pfb\n"
                                                           "cmss CMSS <cmss.pfb");
    // An empty line in a row means that nothing is found.
    struct Row {
        const char* name;
        bool exact;
        const char* line;
    };
    // An exact search needs the whole name in the same case, so "cmr1" does not stop at cmr10. A
    // loose one for "CMR17" looks for "cmr" and digits: cmr17x fails on its x, and cmr10 comes
    // before cmr12. "cmss12" finds cmss because there may be no digits at all.
    const Row rows[] = {
        {"cmr10", true, "cmr10 CMR10 <cmr10.pfb"},
        {"cmr12", true, "cmr12 CMR12 <cmr12.pfb"},
        {"cmr1", true, ""},
        {"CMR10", true, ""},
        // Loose: the name without its size, in small letters, followed by any digits.
        {"CMR17", false, "cmr10 CMR10 <cmr10.pfb"},
        {"cmbx5", false, "cmbx10 CMBX10 <cmbx10.pfb"},
        // The first line counts although no line feed precedes it.
        {"cmr17x", true, "cmr17x CMR17X"},
        // A last line without its line end.
        {"cmss", true, "cmss CMSS <cmss.pfb"},
        {"cmss12", false, "cmss CMSS <cmss.pfb"},
        {"cmtt10", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ZBTeXMapParser::findLineInText(text, r.name, r.exact).toByteArray(), QByteArray(r.line));
    }
}

// Takes a map from the file to the entry: finding it in the tree, preparing its text, searching
// the line and reading its fields.
TEST(FontMapParser, MapFileOfTheTree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("fonts/map/dvips/updmap")));
    QFile map(dir.path() + QStringLiteral("/fonts/map/dvips/updmap/psfonts_t1.map"));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    // The file has what preparing must smooth out: two-byte line ends, blanks inside the quotes
    // and blanks after "<[". The last line can be found but not parsed.
    map.write("% map\r\nabc12 ABC-Twelve \" .2 SlantFont \" <abc.pfb\r\nabc10 ABC-Ten <[ abc.enc <abc10.pfb\r\n"
              "bad10 Bad Extra\r\n");
    map.close();

    ZBTeXMapParser parser(ZTeXFileLookup::folderTree(dir.path()));
    std::optional<ZTeXMapEntry> e = parser.entryForTeXName(QStringLiteral("abc10"), true);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->psName, QStringLiteral("ABC-Ten"));
    EXPECT_EQ(e->encName, QStringLiteral("abc"));
    EXPECT_EQ(e->file, QStringLiteral("abc10.pfb"));
    // Without the size, abc7 fits both abc12 and abc10. The one that stands first in the file
    // wins, not the one nearest in size.
    e = parser.entryForTeXName(QStringLiteral("abc7"), false);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->psName, QStringLiteral("ABC-Twelve"));
    EXPECT_DOUBLE_EQ(e->slant, 0.2);
    // Here the line is found but has two plain words after the TeX name, so there is no entry. The
    // next two names are refused for a letter outside ASCII and for being empty.
    EXPECT_FALSE(parser.entryForTeXName(QStringLiteral("bad10"), true));
    EXPECT_FALSE(parser.entryForTeXName(QString::fromUtf8("abc\u00e910"), true));
    EXPECT_FALSE(parser.entryForTeXName(QString(), true));
    // Five look-ups, failed ones among them, have read the file once: the text is kept between
    // them.
    EXPECT_EQ(parser.readCount(), 1);
    // Released, the map is read again on the next look-up.
    parser.my_Release_Obj();
    EXPECT_TRUE(parser.entryForTeXName(QStringLiteral("abc12"), true));
    // The count runs over the parser's whole life and is not set back by the release.
    EXPECT_EQ(parser.readCount(), 2);
}

// A missing map is reported on the console and brings it to the front, and the parser stays
// usable.
TEST(FontMapParser, MissingMap)
{
    QTemporaryDir dir;
    ConsoleCapture console;
    ZBTeXMapParser parser(ZTeXFileLookup::folderTree(dir.path()));
    EXPECT_EQ(parser.texMap_text(), nullptr);
    EXPECT_EQ(console.lines, QStringList{"psfonts_t1.map not found"});
    EXPECT_EQ(console.broughtToFront, 1);
    // Starts from values that must not survive: a failed look-up clears the fields it was given,
    // so a caller cannot go on with those of an earlier font. Fields passed as null are skipped.
    QString ps = QStringLiteral("stale");
    double slant = 3;
    EXPECT_FALSE(parser.getInfoViaMapForTeXName_ps_enc_file_slant_extension_exact(QStringLiteral("cmr10"), &ps, nullptr,
                                                                                  nullptr, &slant, nullptr, true));
    EXPECT_TRUE(ps.isEmpty());
    EXPECT_EQ(slant, 0);
    // Nothing is kept: a map that appears later is found.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("m")));
    // The file lies in another folder than in the test before: the map is found by its name
    // anywhere in the tree.
    QFile map(dir.path() + QStringLiteral("/m/psfonts_t1.map"));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write("cmr10 CMR10\n");
    map.close();
    // The same parser object is asked again, which shows that the earlier failure was not
    // remembered.
    EXPECT_NE(parser.texMap_text(), nullptr);
}
