// The ls-R search rules on small databases, the name rules of the finders, and the font spec.
#include "ZBFont.h"
#include "ZBFontStyle.h"
#include "ZBLSR_Reader.h"
#include "ZBOTFMapScanner.h"
#include "ZTFMFinders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const char kDatabase[] = "% ls-R -- filename database for kpathsea; do not change this line.\n"
                         "./:\n"
                         "fonts\n"
                         "doc\n"
                         "\n"
                         "./doc/fonts:\n"
                         "cmr10.tfm\n"
                         "cmr17.tfm\n"
                         "\n"
                         "./fonts/tfm/public/cm:\n"
                         "CMR10.TFM\n"
                         "cmrb10.tfm\n"
                         "cmr.tfm\n"
                         "cmr12.tfm\n"
                         "\n"
                         "./fonts/vf/jis:\n"
                         "jis.vf\n"
                         "jisg.vf\n";

// Runs one key through either the index or the linear scan and joins the first directory and its
// first name with a slash, so that both ways can be held against the same expected path. Nothing
// found gives a null string, which compares equal to the empty strings in the tables.
QString firstFound(const ZLSRText& text, const QString& name, const QString& ext, bool exact, bool indexed)
{
    const ZLSRSearchKey key = makeLSRSearchKey(name, ext, exact);
    // The last argument is false here, which leaves the extension on the names; the search for all
    // tfm names below passes true and gets them without it.
    const auto found = indexed ? text.search(key, false) : text.scan(key, false);
    if (found.empty())
        return {};
    return QString::fromLatin1(found.begin()->first + '/' + found.begin()->second.first());
}

// Every row goes through both the index and the scan, so a rule changed in one of them alone fails
// here.
TEST(LsRSearch, RulesOfTheDatabase)
{
    const ZLSRText text{QByteArray(kDatabase)};
    struct Row {
        const char* name;
        const char* ext;
        bool exact;
        const char* expected;
    };
    // In the inexact row for cmr17 the digits are dropped and the base cmr is left. CMR10.TFM,
    // cmr.tfm and cmr12.tfm all fit it, and the first in listing order is expected. With an empty
    // extension the name must be the whole file name, so jis finds nothing while jis.vf does.
    const Row rows[] = {
        {"cmr10", "tfm", true, "fonts/tfm/public/cm/CMR10.TFM"},  // case is ignored, doc/ is not searched
        {"cmr17", "tfm", true, ""},
        {"cmr17", "tfm", false, "fonts/tfm/public/cm/CMR10.TFM"},  // digits after the base; cmrb10 skipped
        {"cmrb12", "tfm", false, "fonts/tfm/public/cm/cmrb10.tfm"},
        {"%12", "tfm", false, ""},  // no base left
        {"jis", "", true, ""},
        {"jis.vf", "", true, "fonts/vf/jis/jis.vf"},
        {"jisg", "vf", true, "fonts/vf/jis/jisg.vf"},
    };
    for (const Row& r : rows) {
        for (bool indexed : {true, false})
            EXPECT_EQ(firstFound(text, QString::fromLatin1(r.name), QString::fromLatin1(r.ext), r.exact, indexed),
                      QString::fromLatin1(r.expected))
                << r.name << (indexed ? " indexed" : " scanned");
    }
    // An empty name stands for every file with the extension. The result is keyed by directory,
    // and the names keep their case and the order of the listing.
    const auto all = text.search(makeLSRSearchKey(QString(), QStringLiteral("tfm"), true), true);
    // An assertion, because the next line dereferences begin(). One entry also shows that the tfm
    // files under doc/fonts were left out.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.begin()->second, (QList<QByteArray>{"CMR10", "cmrb10", "cmr", "cmr12"}));
}

TEST(LsRSearch, TopSectionOfTheHomeListingFindsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The temporary QFile creates an empty file and closes it at the end of the statement; the
    // listing needs only the names.
    QFile(dir.path() + "/top.tfm").open(QIODevice::WriteOnly);
    // The folders must exist before deep.tfm is created, since opening a file does not make them.
    QDir(dir.path()).mkpath("fonts/tfm");
    QFile(dir.path() + "/fonts/tfm/deep.tfm").open(QIODevice::WriteOnly);
    const QByteArray listing = homeTeXTreeListing(dir.path());
    EXPECT_TRUE(listing.startsWith("./:\n"));
    // The newline in front ties the match to the start of a line, so the section header has to be
    // exactly ./fonts/tfm: with deep.tfm directly below it.
    EXPECT_TRUE(listing.contains("\n./fonts/tfm:\ndeep.tfm\n"));
    const ZLSRText text(listing);
    for (bool indexed : {true, false}) {
        // top.tfm lies in the listed tree, directly under ./, and still must not be found, while
        // deep.tfm two folders down is.
        EXPECT_EQ(firstFound(text, "top", "tfm", true, indexed), QString());
        EXPECT_EQ(firstFound(text, "deep", "tfm", true, indexed), QStringLiteral("fonts/tfm/deep.tfm"));
    }
}

TEST(FinderNames, FaceSuffixes)
{
    struct Row {
        const char* name;
        bool ok;
        const char* base;
        uint8_t face;
    };
    // The part after the plus sign is made of small face letters: bi gives 1 + 2 = 3. The letter p
    // means the plain face 0 and cannot be joined with others, in either order. An empty base is
    // accepted, but a name without a plus sign, an unknown letter or a capital is refused.
    for (const Row& r : {Row{"abc+p", true, "abc", 0}, Row{"abc+pb", false, "", 0}, Row{"abc+bp", false, "", 0},
                         Row{"+b", true, "", 1}, Row{"abc+x", false, "", 0}, Row{"abc+B", false, "", 0},
                         Row{"ptmr+bi", true, "ptmr", 3}, Row{"abc", false, "", 0}, Row{"x+ss", true, "x", 16}}) {
        QString base;
        // No row expects 0xFF, so a success that leaves the face unwritten is noticed.
        uint8_t face = 0xFF;
        EXPECT_EQ(parseFaceSuffix(QString::fromLatin1(r.name), &base, &face), r.ok) << r.name;
        // On a refusal the outputs are not looked at; the base and face in those rows are only
        // fillers.
        if (r.ok) {
            EXPECT_EQ(base, QString::fromLatin1(r.base));
            EXPECT_EQ(face, r.face) << r.name;
        }
    }
}

TEST(FinderNames, SizeDigitsAndOpenTypeTypes)
{
    // Starts at a value that no call should give, so the 0 expected for an all-digit name must
    // really be written.
    int64_t v = -1;
    EXPECT_EQ(splitTrailingSizeDigits("cmr12", &v), "cmr");
    EXPECT_EQ(v, 12);
    // A name of digits only is not split: it comes back whole with size 0, so the base does not
    // become empty.
    EXPECT_EQ(splitTrailingSizeDigits("12", &v), "12");
    EXPECT_EQ(v, 0);
    EXPECT_EQ(jfmMapBaseName("min10"), "min");
    EXPECT_EQ(jfmMapBaseName("upjisr-H"), "upjisr");
    // A name with neither size digits nor a direction suffix has no separate base, and the result
    // is empty rather than the name itself.
    EXPECT_EQ(jfmMapBaseName("rml"), QString());
    // Without a finder only the name rule applies.
    EXPECT_EQ(otfTypeForJFMName("upjisr-h"), 1);
    // The suffix -h does not decide the type alone: with it upjisr-h gives 1, hiramin-w3-h gives 2
    // and hminr-h gives 0.
    EXPECT_EQ(otfTypeForJFMName("hiramin-w3-h"), 2);
    EXPECT_EQ(otfTypeForJFMName("hminr-h"), 0);
    EXPECT_EQ(otfTypeForJFMName("utfjmr"), 0);
}

// The type comes from the second column: 1 for a Unicode CMap, 2 for Identity, 0 for other
// accepted ones. The comment line and the line whose CMap ends in X, not H or V, must leave no
// entry.
TEST(OpenTypeMaps, LinesAndStyles)
{
    QTemporaryDir dir;
    QFile map(dir.path() + "/test.map");
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write("otf-ujmr-h UniJIS-UTF16-H HiraMinProN-W3\n"
              "otf-cjmr-h Identity-H HiraMinProN-W3\n"
              "rml H Ryumin-Light\n"
              "%cmnt H Foo\n"
              "nodir UniJIS-UTF16-X Foo\n"
              "bold Ryumin-Bold-H Foo\n");
    // Closing flushes the text to disk before the scanner opens the file by itself.
    map.close();
    ZBOTFMapScanner scanner;
    scanner.scan_mapdir(dir.path());
    const std::map<QString, int> expected{{"otf-ujmr-h", 1}, {"otf-cjmr-h", 2}, {"rml", 0}, {"bold", 0}};
    EXPECT_EQ(scanner.scanned(), expected);

    ZBJFMFontStyler styler;
    EXPECT_EQ(styler.detectStyle("upgbm-h"), 'G');
    EXPECT_EQ(styler.detectStyle("jis"), 0);
    EXPECT_EQ(styler.detectStyle("jis-v"), 'M');
    // This name holds both goth and min, and the result shows that goth wins.
    EXPECT_EQ(styler.detectStyle("gothmin"), 'G');
}

// The scan of the installed maps takes exactly what the expression finds in each file's whole
// text, though it runs the expression only on the lines that can name a font.
TEST(OpenTypeMaps, InstalledMapsAsTheWholeTextGives)
{
    // The name has at least two characters and the CMap must end in H or V. Since \s+ also matches
    // a line end, a match may run from one line into the next, which is why the expected values
    // come from the whole text and not from single lines.
    const QRegularExpression line(QStringLiteral("^([^%\n]\\S+)\\s+(\\S*)[HV](\\s|$)"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpression style(QStringLiteral("-(Bold|Medium|Light|Regular|W\\d+)(-|$)"));
    int files = 0;
    // A folder that does not exist yields no files and no error; the count after the loop then
    // fails the test.
    QDirIterator it(QStringLiteral("/usr/share/texlive/texmf-dist/fonts/map"), {QStringLiteral("*.map")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        std::map<QString, int> expected;
        for (auto m = line.globalMatch(QString::fromLatin1(f.readAll())); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            QString cmap = match.captured(2);
            // Cuts everything up to and including a weight word. For Ryumin-Bold-H the capture is
            // Ryumin-Bold-, the match ends at its end and nothing is left, so the line is accepted
            // with type 0. X-Bold-Identity-H would leave Identity- and give 2.
            if (const QRegularExpressionMatch s = style.match(cmap); s.hasMatch())
                cmap = cmap.mid(s.capturedEnd());
            // What stands before H or V must be empty or end in a hyphen. A lone H passes,
            // UniJIS-UTF16- becomes UniJIS-UTF16, and a word such as FooH is skipped.
            if (cmap.endsWith(u'-'))
                cmap.chop(1);
            else if (!cmap.isEmpty())
                continue;
            // Assignment lets a later line for the same name replace an earlier one. Identity is
            // tested first, so it wins over the Unicode marks.
            expected[match.captured(1)] = cmap.endsWith(QStringLiteral("Identity")) ? 2
                                          : cmap.endsWith(QStringLiteral("UTF16")) ||
                                                  cmap.startsWith(QStringLiteral("Uni")) ||
                                                  cmap.contains(QStringLiteral("-Uni"))
                                              ? 1
                                              : 0;
        }
        // A new scanner for each file, since scanned() would otherwise be compared with the names
        // of earlier files mixed in.
        ZBOTFMapScanner scanner;
        scanner.read_mapfile(path);
        EXPECT_EQ(scanner.scanned(), expected) << path.toStdString();
        ++files;
    }
    EXPECT_GT(files, 20);

    // Line ends of every kind, tabs, and a last line without one.
    QTemporaryDir dir;
    QFile map(dir.path() + "/ends.map");
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    // The blank line must not produce a name, and the last CMap ends at the end of the text, where
    // no white space follows it.
    map.write("crlf H Ryumin-Light\r\ntab\tUniJIS-UTF16-V\tFoo\n\nlast Identity-H");
    map.close();
    ZBOTFMapScanner scanner;
    scanner.read_mapfile(map.fileName());
    const std::map<QString, int> expected{{"crlf", 0}, {"tab", 1}, {"last", 2}};
    EXPECT_EQ(scanner.scanned(), expected);
}

TEST(FontSpec, FaceLettersAndFields)
{
    uint8_t face = 0xFF;
    EXPECT_TRUE(qdFaceFromLetters("bi", &face));
    EXPECT_EQ(face, 3);
    EXPECT_TRUE(qdFaceFromLetters("", &face));
    EXPECT_EQ(face, 0);
    EXPECT_FALSE(qdFaceFromLetters("BX", &face));
    // Four bits give three letters, so the letters cannot be counted to get the number of bits.
    EXPECT_EQ(faceLetters(1 | 4 | 16 | 32), "BUS");

    const QByteArray line("IPAexMincho\tb\tnext\n");
    // The field readers move this pointer through the buffer, so the byte array has to outlive it.
    const char* pos = line.constData();
    const ZBFontSpecPtr spec = fontSpecFromTextFields(pos, line.constData() + line.size());
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->font()->postscriptName(), "IPAexMincho");
    EXPECT_EQ(spec->face(), 1);
    // The spec took the name and the face letters, which leaves pos at the third field. The reader
    // stops before the line end, so a caller stepping through lines must pass the newline itself.
    EXPECT_EQ(nextTextField(pos, line.constData() + line.size()), "next");
    EXPECT_EQ(*pos, '\n');  // stays on the line end

    EXPECT_EQ(ZBFontSpec::zeroFontSpec(), ZBFontSpec::zeroFontSpec());
    // isEqual goes by font and face: a spec made separately with the same two is equal.
    // replacingFace must return another spec, for a change made in spec itself would leave both
    // sides equal.
    EXPECT_TRUE(ZBFontSpec::isEqual(ZBFontSpec::fontSpecWithFont_face(spec->font(), 1), spec));
    EXPECT_FALSE(ZBFontSpec::isEqual(spec->replacingFace(2), spec));
}

TEST(FontSpec, StyleImitatesWhatTheFamilyLacks)
{
    ZBFont* mincho = ZBFont::findFontFromName("IPAexMincho");
    ASSERT_TRUE(mincho);
    ZBFontStyle style;
    EXPECT_EQ(style.fontSize(), 0);
    // Sizes of zero or less are ignored, not stored: -3 leaves the initial 0, and the later 0
    // leaves 10.
    style.setFontSize(-3);
    EXPECT_EQ(style.fontSize(), 0);
    style.setFontSize(10);
    style.setFontSize(0);
    EXPECT_EQ(style.fontSize(), 10);
    // IPAex has no bold member: the font itself, bold imitated.
    style.setFontSpec(ZBFontSpec::fontSpecWithFont_face(mincho, 1 | 4));
    EXPECT_EQ(style.fontToDraw(), mincho);
    // Both requested bits, 1 and 4, are left for the drawing code to imitate, as the font supplies
    // neither.
    EXPECT_EQ(style.extraFace(), 1 | 4);
    EXPECT_TRUE(style.canDrawWithCGFont());
}

}  // namespace

#include "ZUnixTeXJFMMap.h"

namespace {

// Loads the default list and a user text through a replaced file lookup, then checks how rows from
// the two combine.
TEST(JFMMaps, DefaultListUserTextAndFaceRows)
{
    QTemporaryDir dir;
    const QString text = dir.path() + "/ptex map";
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Rows are name, font and face letters, separated by tabs. The font column holds a font name,
    // a marker in angle brackets or a list of qd and ps items. The last row has an empty name.
    f.write("% the default row\n"
            "default\t<goth>\t\n"
            "jis\tqd = \"NoSuchDisplay\", ps = \"IPAexGothic\".\tb\n"
            "upjisr-h+b\tIPAexMincho\t\n"
            "\tIPAexMincho\t\n");
    f.close();
    // The lookup offers two files: the property list for place 1 and the user text for place 2. It
    // captures text by reference, so it must be taken out again before this test ends.
    setJFMMapPrefFileLookup([&](int where, int kind, bool plist) -> ZBFileRefPtr {
        if (kind != 0)
            return nullptr;
        if (where == 1 && plist)
            return ZBFileRef::fileRefWithPath(
                QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs/texts/ptex map.plist"));
        if (where == 2 && !plist)
            return ZBFileRef::fileRefWithPath(text);
        return nullptr;
    });
    ZUnixTeXJFMMap map;
    // The map has to be taken while the lookup is still in place, for the next line removes it.
    const auto m = map.jfmMap();
    setJFMMapPrefFileLookup(nullptr);
    // Stops the test here if a row is absent; the at() calls below would throw instead.
    ASSERT_TRUE(m.count("min") && m.count("goth") && m.count("jis") && m.count("rml"));
    EXPECT_EQ(m.at("min")->marker(), "goth");               // "default" is the min row
    EXPECT_EQ(map.comments().at("min"), "Default mincho");  // the first comment stays
    EXPECT_EQ(m.at("goth")->font()->postscriptName(), "IPAexGothic");
    EXPECT_EQ(m.at("jis")->font()->postscriptName(), "IPAexGothic");  // the ps item when qd is unknown
    EXPECT_EQ(m.at("jis")->face(), 1);
    // The user text has no row for rml, so this marker does not come from there; min in turn
    // points to goth.
    EXPECT_EQ(m.at("rml")->marker(), "min");
    EXPECT_FALSE(m.count("upjisr-h+b"));  // face rows follow their base
    EXPECT_EQ(map.names().first(), "min");
}

}  // namespace
