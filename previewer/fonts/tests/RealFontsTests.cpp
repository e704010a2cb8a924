// The installed TeX Live through our own ls-R reader and finders, checked against the TeX
// tools' property-list output of the same files.
#include "Bundle.h"
#include "PlistCodec.h"
#include "StringUtils.h"
#include "TeXBinFolders.h"
#include "ZBFont.h"
#include "ZBLSR_Reader.h"
#include "ZBTFM.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <map>

namespace {

// Compares the metrics that the program reads from installed TFM and JFM files with the listings
// tftopl, ptftopl and uptftopl print for them. The helpers run a tool, cut one character or type
// block out of its listing and turn it into PLMetrics, in units of the design size. The tests then
// look a font up by its TeX name, map a code and compare the sizes. Others follow a virtual font,
// a missing name, the ls-R list and the font definitions of a DVI file. The finders are set up
// once and shared by the suite.
struct PLMetrics {
    double wd = 0, ht = 0, dp = 0, ic = 0;
};

// Only standard output comes back. A tool that cannot start gives an empty string rather than a
// failure here, so the callers notice it through their own checks.
QString runTool(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The tools leave out dimensions that are zero, so a property that is not in the block reads as 0.
// Only the first match counts, which is why callers pass a single block when the property occurs
// in several.
double plValue(const QString& block, const char* key)
{
    const QRegularExpression re(QStringLiteral("\\(%1 R (-?[0-9.]+)\\)").arg(QLatin1String(key)));
    const QRegularExpressionMatch m = re.match(block);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// "(CHARACTER C A" blocks of tftopl.
PLMetrics plCharacter(const QString& pl, QChar c)
{
    // The tools write a character after C only for letters and digits and use octal codes for the
    // others, so this search suits letters and digits alone.
    const qsizetype at = pl.indexOf(QStringLiteral("(CHARACTER C ") + c + u'\n');
    EXPECT_GE(at, 0) << c.toLatin1();
    const qsizetype next = pl.indexOf(QStringLiteral("(CHARACTER"), at + 1);
    // The last block has no successor; a length of -1 then takes the rest of the listing.
    const QString block = pl.mid(at, next < 0 ? -1 : next - at);
    return {plValue(block, "CHARWD"), plValue(block, "CHARHT"), plValue(block, "CHARDP"), plValue(block, "CHARIC")};
}

// ptftopl's "(TYPE O n" blocks and the characters of "(CHARSINTYPE O n".
PLMetrics plType(const QString& pl, int type)
{
    // The listing numbers types in octal, so type 8 is sought as "10". The line break in the
    // pattern keeps type 1 from matching type 10.
    const QString head = QStringLiteral("(TYPE O %1\n").arg(type, 0, 8);
    const qsizetype at = pl.indexOf(head);
    EXPECT_GE(at, 0) << type;
    const qsizetype next = pl.indexOf(QStringLiteral("(TYPE O"), at + 1);
    const QString block = pl.mid(at, next < 0 ? -1 : next - at);
    return {plValue(block, "CHARWD"), plValue(block, "CHARHT"), plValue(block, "CHARDP"), 0};
}

QString firstCharOfType(const QString& pl, int type)
{
    const QString head = QStringLiteral("(CHARSINTYPE O %1\n").arg(type, 0, 8);
    const qsizetype at = pl.indexOf(head);
    if (at < 0)
        return {};
    // Trimming skips the line break and indent before the first character. One QChar is enough for
    // characters of the basic plane.
    return pl.mid(at + head.size()).trimmed().left(1);
}

// Gives the JIS code of a character through EUC-JP, which is JIS with the high bit of both bytes
// set: bytes B0 A1 make 0xB0A1, and the mask leaves 0x3021. A character that does not take exactly
// two bytes gives 0, which the caller rejects.
uint32_t jisOf(const QString& ch)
{
    const auto euc = dataFromString(ch, CFStringEncoding(kCFStringEncodingEUC_JP));
    if (!euc || euc->size() != 2)
        return 0;
    const QByteArray& b = *euc;
    // The casts to uint8_t matter where char is signed: a sign-extended second byte would
    // overwrite the first one in the OR.
    return (static_cast<uint32_t>(static_cast<uint8_t>(b[0])) << 8 | static_cast<uint8_t>(b[1])) & 0x7F7F;
}

class RealFonts : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setupTFMFindersWithDefaultPrefs(QStringLiteral(ZB_GALVORA_RESOURCE_DIR),
                                        QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
    }
    static void TearDownTestSuite() { releaseTFMFinders(); }

    static void expectNear(const SCharSize& s, const PLMetrics& m, bool italic = false)
    {
        // TFM dimensions are multiples of 2^-20, about 0.00000095, so this allows roughly two such
        // steps for the decimal rounding of the listing.
        constexpr double tol = 2e-6;
        EXPECT_NEAR(s.width, m.wd, tol);
        EXPECT_NEAR(s.height, m.ht, tol);
        EXPECT_NEAR(s.depth, m.dp, tol);
        if (italic) {
            EXPECT_NEAR(s.italic, m.ic, tol);
        }
    }
};

TEST_F(RealFonts, DebianBinFolderAndLinkedDatabases)
{
    EXPECT_EQ(currentTeXBinPath(), QStringLiteral("/usr/bin"));
    const QStringList bases = lsRAllBases();
    // texmf-dist/ls-R is a link into /var/lib/texmf: its base is the folder it was found in.
    EXPECT_TRUE(bases.contains(QStringLiteral("/usr/share/texlive/texmf-dist"))) << bases.join(u' ').toStdString();
    EXPECT_EQ(bases.first(), ZBLSR_Reader::home_Bases()[1]);
    // With nothing changed, the stored list is taken again without running kpsewhich.
    const int runs = lsRListRunCount();
    setLSRListPref(nullptr);
    lsRAllBases();
    EXPECT_EQ(lsRListRunCount(), runs);
    // The same once the list went through the previewer's preference file, which is XML and
    // keeps its dates to the second.
    for (const PlistFormat format : {PlistFormat::XML, PlistFormat::Binary}) {
        const PlistReadResult back = readPlist(writePlist(PlistValue(lsRListPref()), format));
        ASSERT_TRUE(back.ok() && back.value.array());
        setLSRListPref(back.value.array());
        lsRAllBases();
        EXPECT_EQ(lsRListRunCount(), runs) << plistFormatCode(format);
    }
}

TEST_F(RealFonts, TFMsMatchTftopl)
{
    struct Row {
        const char* name;
        const char* chars;
        bool italic;
    };
    for (const Row& row :
         {Row{"cmr10", "Agx", false}, Row{"cmmi10", "fAQ", true}, Row{"lmroman10-regular", "Ag", false}}) {
        const QString expected =
            runTool(QStringLiteral("kpsewhich"), {QString::fromLatin1(row.name) + ".tfm"}).trimmed();
        if (expected.isEmpty())
            continue;  // Latin Modern is not installed everywhere
        const ZBTFMRsrcPtr rsrc = findTFMRsrcForTeXName(QString::fromLatin1(row.name), true);
        ASSERT_TRUE(rsrc) << row.name;
        EXPECT_FALSE(rsrc->isJFM());
        // Both paths are made canonical because the finder and kpsewhich may reach the same file
        // through different links.
        EXPECT_EQ(QFileInfo(rsrc->tfmFRef()->filePath()).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
        const QString pl = runTool(QStringLiteral("tftopl"), {expected});
        for (const char* c = row.chars; *c; ++c) {
            // The code is passed by address and can be rewritten by the mapping, so each call gets
            // its own copy.
            uint32_t code = uint8_t(*c);
            SCharSize s;
            ASSERT_TRUE(rsrc->mapChar_charSizes_vfData(&code, &s, nullptr)) << row.name << *c;
            expectNear(s, plCharacter(pl, QLatin1Char(*c)), row.italic);
        }
        ZBTFM instance(rsrc, 3, 12.0);
        uint32_t code = 'A';
        SCharSize s;
        ASSERT_TRUE(instance.mapChar_sizes_vfData(&code, &s, nullptr));
        // An instance gives sizes scaled by its font size, here 12 times the listed width. The
        // tolerance is wider because the error is scaled as well: 12 times 0.000002 is 0.000024.
        EXPECT_NEAR(s.width, 12.0 * plCharacter(pl, u'A').wd, 1e-4);
    }
}

TEST_F(RealFonts, JFMsMatchPtftopl)
{
    struct Row {
        const char* name;
        const char* tool;
        const char* ps;
        bool unicode;
    };
    for (const Row& row :
         {Row{"min10", "ptftopl", "IPAexMincho", false}, Row{"goth10", "ptftopl", "IPAexGothic", false},
          Row{"upjisr-h", "uptftopl", "IPAexMincho", true}}) {
        const ZBTFMRsrcPtr rsrc = findTFMRsrcForTeXName(QString::fromLatin1(row.name), true);
        ASSERT_TRUE(rsrc) << row.name;
        ASSERT_TRUE(rsrc->isJFM());
        auto* jfm = dynamic_cast<ZBJFMRsrc*>(rsrc.get());
        ASSERT_TRUE(jfm);
        ASSERT_TRUE(rsrc->initData()) << row.name;
        // uptftopl writes UTF-8 by default; ptftopl is told to.
        const QStringList args = row.unicode ? QStringList{rsrc->tfmFRef()->filePath()}
                                             : QStringList{QStringLiteral("-kanji=utf8"), rsrc->tfmFRef()->filePath()};
        const QString pl = runTool(QString::fromLatin1(row.tool), args);
        // Type 0 is the default for characters not listed in the file, so it has no CHARSINTYPE
        // block to take a sample from.
        for (int type : {1, 3}) {
            const QString ch = firstCharOfType(pl, type);
            ASSERT_FALSE(ch.isEmpty()) << row.name << type;
            // The Unicode JFM is asked by code point, the other two by JIS code.
            uint32_t code = row.unicode ? ch.toUcs4().first() : jisOf(ch);
            ASSERT_NE(code, 0u) << row.name << " " << type << " " << ch.toStdString();
            EXPECT_EQ(jfm->find_KanjiType(code), type) << row.name;
            SCharSize s;
            // Kept because the mapping replaces a JIS code with the Shift JIS code used for
            // drawing; 0x3021, for example, becomes 0x889F.
            const uint32_t original = code;
            ASSERT_TRUE(rsrc->mapChar_charSizes_vfData(&code, &s, nullptr));
            expectNear(s, plType(pl, type));
            if (row.unicode)
                EXPECT_EQ(code, original);  // drawn by its Unicode code
            else
                EXPECT_EQ(code, jisToShiftJIS(uint16_t(original)));
        }
        double factor = 0, h = 0, d = 0, slant = 0;
        EXPECT_TRUE(rsrc->getSizeFactor_maxHeight_maxDepth_slant(&factor, &h, &d, &slant)) << row.name;
        // QUAD is a parameter of the whole font and stands outside the type blocks, so the whole
        // listing is searched.
        EXPECT_NEAR(factor, plValue(pl, "QUAD"), 2e-6);
        const ZBFontSpecPtr spec = rsrc->fontSpec();
        ASSERT_TRUE(spec && spec->font()) << row.name;
        EXPECT_EQ(spec->font()->postscriptName(), QString::fromLatin1(row.ps));
    }
    EXPECT_EQ(otfTypeForJFMName(QStringLiteral("upjisr-h")), 1);
}

TEST_F(RealFonts, JisGoesThroughItsVirtualFontToRml)
{
    const ZBTFMRsrcPtr jis = findTFMRsrcForTeXName(QStringLiteral("jis"), true);
    ASSERT_TRUE(jis && jis->isJFM());
    const std::shared_ptr<ZBVFM> vf = jis->vfm();
    ASSERT_TRUE(vf);
    ASSERT_FALSE(vf->localFonts().empty());
    EXPECT_EQ(vf->localFonts()[0].name, QStringLiteral("rml"));
    const ZBTFMPtr rml = vf->defaultTFM();
    ASSERT_TRUE(rml);
    EXPECT_EQ(rml->rsrc()->tfmName(), QStringLiteral("rml"));
    EXPECT_TRUE(vf->defaultFontSpec());

    // A kanji of jis is a packet that sets the same code in rml, whose metrics are rml's own.
    const uint32_t kanji = 0x3021;
    uint32_t code = kanji;
    SCharSize s;
    std::optional<QByteArray> packet;
    ASSERT_TRUE(jis->mapChar_charSizes_vfData(&code, &s, &packet));
    ASSERT_TRUE(packet);
    // In DVI code 0x81 is set2, which sets the character given by the next two bytes, here 0x3021.
    // The explicit length passes exactly these three bytes.
    EXPECT_TRUE(packet->contains(QByteArray("\x81\x30\x21", 3)));
    const QString pl =
        runTool(QStringLiteral("ptftopl"), {QStringLiteral("-kanji=utf8"), rml->rsrc()->tfmFRef()->filePath()});
    uint32_t rmlCode = kanji;
    SCharSize rs;
    ASSERT_TRUE(rml->rsrc()->mapChar_charSizes_vfData(&rmlCode, &rs, nullptr));
    // This kanji has the metrics of the default type, 0.
    expectNear(rs, plType(pl, 0));
}

TEST_F(RealFonts, MissingFontStaysMissingWhenCached)
{
    bool missing = false;
    fontSpecForTeXName(QStringLiteral("zzznotafont10"), QString(), false, true, &missing);
    EXPECT_TRUE(missing);
    // Cleared so that the second true can come only from the second look-up, when the name has
    // been tried before.
    missing = false;
    fontSpecForTeXName(QStringLiteral("zzznotafont10"), QString(), false, true, &missing);
    EXPECT_TRUE(missing);
    EXPECT_TRUE(fontNameForTeXName(QStringLiteral("zzznotafont10")).has_value());
}

TEST_F(RealFonts, DVIFontListFallsBackToCmr10Once)
{
    std::vector<QString> reports;
    // The reporter holds a reference to the local vector, so it has to be taken out again before
    // this test returns.
    setMissingReporter([&](const QString& key, const QString& name) { reports.push_back(key + u':' + name); });
    QByteArray bytes;
    // Writes a DVI fnt_def1 command: opcode 243, a one-byte font number, a four-byte checksum, the
    // scaled size, the design size, then the lengths of the area and the name, and the name
    // itself.
    auto def = [&](int id, const QByteArray& name) {
        bytes.append(char(243));
        bytes.append(char(id));
        bytes.append(QByteArray(4, 0));
        // 0x000A0000 is 655360 scaled points; divided by 65536 that is 10 points, the font scale
        // expected below.
        bytes.append(QByteArray("\x00\x0a\x00\x00", 4));
        bytes.append(QByteArray("\x00\x0a\x00\x00", 4));
        bytes.append(char(0));
        bytes.append(char(name.size()));
        bytes.append(name);
    };
    def(1, "foo10");
    // The same unknown name under a second number keeps its own entry in the list but must not be
    // reported again.
    def(2, "foo10");
    def(3, "CMR10");
    // Opcode 249 is post_post, which ends the font definitions.
    bytes.append(char(249));
    const auto list = ZBDVITFMList::tfmListWithDVIData(bytes);
    setMissingReporter(nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 3u);
    EXPECT_EQ(reports, std::vector<QString>{QStringLiteral("MissingTFM:foo10")});
    EXPECT_EQ(list->tfmWithFontID(1)->rsrc()->tfmName(), QStringLiteral("cmr10"));
    EXPECT_DOUBLE_EQ(list->tfmWithFontID(3)->fontScale(), 10.0);
    // A number that was never defined gets the first font of the list, not null.
    EXPECT_EQ(list->tfmWithFontID(99), list->tfmAtIndex(0));
    // Without the closing opcode the data gives no list, even though its three definitions are
    // complete.
    EXPECT_FALSE(ZBDVITFMList::tfmListWithDVIData(bytes.chopped(1)));
}

}  // namespace
