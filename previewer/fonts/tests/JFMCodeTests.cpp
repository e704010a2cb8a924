// The codes a JFM hands to the glyph drawer: JIS rewritten to Shift_JIS, checked cell by
// cell against the C library's converters; Unicode and CID-keyed JFMs left alone; and the
// char_type search at the ends of its table.
#include "MetricsWriter.h"
#include "ZBTFM.h"
#include "ZTFMFinders.h"

#include "ZBFileRef.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <set>

namespace {

// The two bytes that iconv gives for the two bytes in, or none when it has no mapping.
std::optional<uint16_t> convertPair(const char* from, const char* to, uint8_t b0, uint8_t b1)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return std::nullopt;
    char in[2] = {char(b0), char(b1)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    size_t il = 2, ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || il != 0 || sizeof out - ol != 2)
        return std::nullopt;
    return uint16_t(uint8_t(out[0]) << 8 | uint8_t(out[1]));
}

// The character that the two bytes stand for in the encoding, or none.
std::optional<uint32_t> decodePair(const char* from, uint16_t pair)
{
    iconv_t cd = iconv_open("UTF-32BE", from);
    if (cd == iconv_t(-1))
        return std::nullopt;
    char in[2] = {char(pair >> 8), char(pair & 0xFF)};
    unsigned char out[8] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 2, ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || il != 0 || sizeof out - ol != 4)
        return std::nullopt;
    return uint32_t(out[0]) << 24 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 8 | out[3];
}

TEST(JFMCodes, ShiftJISOfEveryJISCellMatchesIconv)
{
    int standard = 0, vendor = 0;
    std::set<uint16_t> seen;
    for (unsigned row = 0x21; row <= 0x7E; ++row) {
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            const uint16_t jis = uint16_t(row << 8 | cell);
            const uint16_t sjis = jisToShiftJIS(jis);
            // Every cell lands on a distinct double-byte Shift_JIS code.
            const unsigned lead = sjis >> 8, trail = sjis & 0xFF;
            EXPECT_TRUE((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF)) << std::hex << jis;
            EXPECT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F) << std::hex << jis;
            EXPECT_TRUE(seen.insert(sjis).second) << std::hex << jis;
            // JIS X 0208 through EUC-JP; NEC's row 13, which it leaves empty, through the
            // vendor tables of Windows. (Those put the user-defined rows 85 to 94 elsewhere
            // than the arithmetic does: they are checked above only for landing in range.)
            const uint8_t e0 = uint8_t(row | 0x80), e1 = uint8_t(cell | 0x80);
            if (const std::optional<uint16_t> want = convertPair("EUC-JP", "SHIFT_JIS", e0, e1)) {
                EXPECT_EQ(sjis, *want) << std::hex << jis;
                ++standard;
            } else if (const std::optional<uint32_t> character =
                           row < 0x75 ? decodePair("EUC-JP-MS", uint16_t(e0 << 8 | e1)) : std::nullopt) {
                // Some of them have a second code in that table: the same character is enough.
                EXPECT_EQ(decodePair("CP932", sjis), character) << std::hex << jis;
                ++vendor;
            }
        }
    }
    // JIS X 0208 has 6879 characters, NEC's row 13 another 83.
    EXPECT_GE(standard, 6879);
    EXPECT_GE(vendor, 83);
    EXPECT_EQ(jisToShiftJIS(0x2121), 0x8140);
    EXPECT_EQ(jisToShiftJIS(0x3021), 0x889F);
    EXPECT_EQ(jisToShiftJIS(0x7E7E), 0xEFFC);
}

class JFMResources : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setupTFMFindersWithDefaultPrefs(QStringLiteral(ZB_GALVORA_RESOURCE_DIR),
                                        QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
    }
    static void TearDownTestSuite() { releaseTFMFinders(); }

    QTemporaryDir mDir;
    int mMade = 0;

    // A JFM of its own (no Unicode or CID name) with the char_type entries given and one
    // char_info per type, each a different width.
    std::shared_ptr<ZBJFMRsrc> madeJFM(const std::vector<std::pair<uint16_t, uint16_t>>& types, uint16_t count)
    {
        TestTFM t;
        t.bc = 0;
        t.ec = uint16_t(count - 1);
        t.widths = {0};
        t.chars.clear();
        for (uint16_t i = 0; i < count; ++i) {
            t.widths.push_back(int32_t(i + 1) << 20);
            t.chars.push_back({uint8_t(i + 1), 1, 0, 0});
        }
        t.charTypes = types;
        QFile file(mDir.filePath(QStringLiteral("zbtestjfm%1.tfm").arg(++mMade)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writeJFM(t));
        file.close();
        auto rsrc = std::make_shared<ZBJFMRsrc>(QStringLiteral("zbtestjfm"));
        rsrc->useTFMFRef_vfmFRef(ZBFileRef::fileRefWithPath(file.fileName()), nullptr);
        EXPECT_TRUE(rsrc->initData());
        return rsrc;
    }
};

TEST_F(JFMResources, CharTypeSearchAtTheEndsOfItsTable)
{
    struct Case {
        std::vector<std::pair<uint16_t, uint16_t>> table;
        std::vector<std::pair<uint32_t, uint16_t>> lookups;  // code, type
    };
    const Case cases[] = {
        // The three-entry table: both entries found, the codes either side of them not.
        {{{0, 0}, {0x2121, 1}, {0x2122, 2}}, {{0x2122, 2}, {0x2121, 1}, {0x2123, 0}, {0x2120, 0}}},
        // A longer table, odd and even: the last entry, the first, one in the middle, a gap.
        {{{0, 0}, {0x2121, 1}, {0x2123, 2}, {0x2130, 3}, {0x2470, 4}, {0x2572, 5}},
         {{0x2572, 5}, {0x2121, 1}, {0x2130, 3}, {0x2470, 4}, {0x2122, 0}, {0x2573, 0}, {0x7E7E, 0}}},
        {{{0, 3}, {0x2121, 1}, {0x2123, 2}, {0x2130, 1}, {0x2470, 2}},
         {{0x2470, 2}, {0x2121, 1}, {0x2123, 2}, {0x2124, 3}, {0x2471, 3}, {0x2000, 3}}},
        // Only the default entry: everything has its type.
        {{{0, 2}}, {{0x2121, 2}, {0x7E7E, 2}}},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<ZBJFMRsrc> jfm = madeJFM(c.table, 6);
        for (const auto& [code, type] : c.lookups) {
            EXPECT_EQ(jfm->find_KanjiType(code), type) << std::hex << code << " in a table of " << c.table.size();
            // The type picks the char_info: its width says which one was used.
            uint32_t mapped = code;
            SCharSize size;
            ASSERT_TRUE(jfm->mapChar_charSizes_vfData(&mapped, &size, nullptr));
            EXPECT_DOUBLE_EQ(size.width, type + 1.0) << std::hex << code;
        }
    }
}

TEST_F(JFMResources, OnlyJISCodesAreRewritten)
{
    const std::shared_ptr<ZBJFMRsrc> jis = madeJFM({{0, 0}, {0x2422, 1}}, 2);
    EXPECT_EQ(jis->otfType(), 0);
    struct Case {
        uint32_t code, drawn;
    };
    for (const Case& c : {Case{0x2422, 0x82A0}, Case{0x3021, 0x889F}, Case{0x41, 0x41}, Case{0xFF, 0xFF}}) {
        uint32_t code = c.code;
        SCharSize size;
        ASSERT_TRUE(jis->mapChar_charSizes_vfData(&code, &size, nullptr));
        EXPECT_EQ(code, c.drawn) << std::hex << c.code;
    }
    // The installed Unicode and CID-keyed JFMs draw their codes as they stand.
    struct Real {
        const char* name;
        int otfType;
    };
    for (const Real& r : {Real{"otf-ujmr-h", 1}, Real{"otf-cjmr-h", 2}, Real{"upjisr-h", 1}}) {
        const ZBTFMRsrcPtr rsrc = findTFMRsrcForTeXName(QString::fromLatin1(r.name), true);
        ASSERT_TRUE(rsrc && rsrc->isJFM()) << r.name;
        EXPECT_EQ(rsrc->otfType(), r.otfType) << r.name;
        for (uint32_t original : {0x2422u, 0x3042u, 0x4E00u, 1000u}) {
            uint32_t code = original;
            SCharSize size;
            std::optional<QByteArray> packet;
            ASSERT_TRUE(rsrc->mapChar_charSizes_vfData(&code, &size, &packet)) << r.name;
            if (!packet) {
                EXPECT_EQ(code, original) << r.name << " " << std::hex << original;
            }
        }
    }
}

}  // namespace
