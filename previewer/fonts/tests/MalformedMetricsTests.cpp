// Malformed TFM, JFM and VF files are refused by the byte layer without reading out of
// bounds; this program also runs under the address and undefined-behaviour sanitizers.
#include "MetricsWriter.h"
#include "TFMFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

enum class Verdict { Parses, Refused };

// The bytes are made by a function, so they are built when the test runs. The name becomes part of
// the test's name and must be unique and made of letters, digits or underscores.
struct MetricCase {
    const char* name;
    std::function<QByteArray()> make;
    bool jfm;
    Verdict verdict;
};

// Any outcome but a crash: either tables or the format's error.
Verdict runTFM(const QByteArray& data, bool jfm)
{
    // Only the format's own error counts as a refusal; an exception of another type leaves this
    // function and fails the test.
    try {
        if (jfm)
            parseJFM(data);
        else
            parseTFM(data);
        return Verdict::Parses;
    } catch (const TFMFormatError&) {
        return Verdict::Refused;
    }
}

TestTFM widthIndexBeyondTable()
{
    TestTFM t;
    // The width table has two entries, so 1 is the last valid index.
    t.chars[0].width = 7;
    return t;
}

// The total length is computed with the negative width count: 6 + 2 + 2 - 1 + 2 + 1 + 1 + 6 = 19.
// The sum therefore agrees, and a parser that compares only the sum would go on with a negative
// length.
TestTFM negativeLengthBalanced()
{
    TestTFM t;
    t.nwOverride = -1;
    t.lfOverride = int16_t(6 + t.lh + 2 + (-1) + 2 + 1 + 1 + 6);
    return t;
}

std::vector<MetricCase> metricCases()
{
    // The default TFM is 22 words, or 88 bytes. An extra byte at the end is tolerated, while a
    // missing word is not. In noCharacters and codeBeyond255 the number of char_info words still
    // fits bc and ec, so the refusal must come from the range itself. A JFM with a single
    // parameter is refused because the quad is the sixth.
    return {
        // clang-format off
        {"wellFormedTFM", [] { return writeTFM(TestTFM{}); }, false, Verdict::Parses},
        {"oneByteLonger", [] { return writeTFM(TestTFM{}) + QByteArray(1, 0); }, false, Verdict::Parses},
        {"truncatedTFM", [] { return writeTFM(TestTFM{}).chopped(4); }, false, Verdict::Refused},
        {"headerOnly", [] { return writeTFM(TestTFM{}).left(20); }, false, Verdict::Refused},
        {"lfDisagrees", [] { TestTFM t; t.lfOverride = 99; return writeTFM(t); }, false, Verdict::Refused},
        {"noCharacters", [] { TestTFM t; t.bc = 66; t.ec = 65; t.chars.clear(); return writeTFM(t); }, false, Verdict::Refused},
        {"codeBeyond255", [] { TestTFM t; t.bc = 255; t.ec = 256; return writeTFM(t); }, false, Verdict::Refused},
        {"widthIndexOutOfTable", [] { return writeTFM(widthIndexBeyondTable()); }, false, Verdict::Refused},
        {"heightIndexOutOfTable", [] { TestTFM t; t.chars[1].height = 15; return writeTFM(t); }, false, Verdict::Refused},
        {"negativeTableLength", [] { return writeTFM(negativeLengthBalanced()); }, false, Verdict::Refused},
        {"wellFormedJFM", [] { TestTFM t; t.bc = 0; t.ec = 1; t.charTypes = {{0, 0}, {0x2121, 1}}; return writeJFM(t); }, true, Verdict::Parses},
        {"jfmTypeOutOfTable", [] { TestTFM t; t.bc = 0; t.ec = 1; t.charTypes = {{0, 0}, {0x2121, 9}}; return writeJFM(t); }, true, Verdict::Refused},
        {"jfmCharTypesTruncated", [] { TestTFM t; t.bc = 0; t.ec = 1; t.charTypes = {{0, 0}, {0x2121, 1}}; return writeJFM(t).left(32); }, true, Verdict::Refused},
        {"jfmTablesTruncated", [] { TestTFM t; t.bc = 0; t.ec = 1; return writeJFM(t).chopped(8); }, true, Verdict::Refused},
        {"jfmWithoutQuad", [] { TestTFM t; t.bc = 0; t.ec = 1; t.params = {0}; return writeJFM(t); }, true, Verdict::Refused},
        {"jfmWrongId", [] { TestTFM t; t.bc = 0; t.ec = 1; t.jfmId = 12; return writeJFM(t); }, true, Verdict::Refused},
        {"jfmCodeBeyond255", [] { TestTFM t; t.bc = 0; t.ec = 300; return writeJFM(t); }, true, Verdict::Refused},
        // clang-format on
    };
}

class MalformedMetrics : public testing::TestWithParam<MetricCase> {};

TEST_P(MalformedMetrics, RefusedCleanly)
{
    const MetricCase& c = GetParam();
    EXPECT_EQ(runTFM(c.make(), c.jfm), c.verdict);
}

// The lambda puts the case name into the test name, so a failure names the table row and not just
// its index.
INSTANTIATE_TEST_SUITE_P(Table, MalformedMetrics, testing::ValuesIn(metricCases()),
                         [](const testing::TestParamInfo<MetricCase>& i) { return std::string(i.param.name); });

TEST(MalformedMetrics, EveryPrefixOfAGoodFileIsSafe)
{
    TestTFM t;
    const QByteArray tfm = writeTFM(t);
    // The bound leaves out the full size, so each prefix lacks at least one byte that lf counts
    // and has to be refused, even the one cut by a single byte.
    for (qsizetype n = 0; n < tfm.size(); ++n)
        EXPECT_EQ(runTFM(tfm.left(n), false), Verdict::Refused) << n;
    TestTFM j;
    j.bc = 0;
    j.ec = 1;
    j.charTypes = {{0, 0}, {0x2121, 1}, {0x2122, 0}};
    const QByteArray jfm = writeJFM(j);
    for (qsizetype n = 0; n < jfm.size(); ++n)
        EXPECT_EQ(runTFM(jfm.left(n), true), Verdict::Refused) << n;
    // Code 65 is written as a short packet and code 300, being above 255, as a long one, so the
    // cuts fall inside both forms.
    const QByteArray vf = writeVF({{0, 10 << 16, "cmr10"}}, {{65, QByteArray("\x41", 1)}, {300, QByteArray(4, 'x')}});
    for (qsizetype n = 0; n < vf.size(); ++n) {
        try {
            // A VF cut between packets may still parse, so both an error and a result are
            // accepted. The post byte is the last one in the file, so no prefix may claim to have
            // reached it.
            EXPECT_FALSE(parseVF(vf.left(n)).endedAtPost) << n;
        } catch (const VFFormatError&) {
        }
    }
}

TEST(MalformedMetrics, ErrorsCarryTheOffset)
{
    TestTFM t = widthIndexBeyondTable();
    try {
        parseTFM(writeTFM(t));
        // Reached only when nothing was thrown, which would otherwise pass unnoticed.
        FAIL();
    } catch (const TFMFormatError& e) {
        // 24 bytes of lengths and 4 * 2 bytes of header put the bad word at offset 32.
        EXPECT_EQ(e.offset(), 24u + 4 * t.lh);  // the first char_info word
    }
}

// endedAtPost is compared only for cases that do not throw; in the others its value has no effect.
struct MalformedVFCase {
    const char* name;
    std::function<QByteArray()> make;
    bool throws;
    bool endedAtPost;
};

std::vector<MalformedVFCase> vfCases()
{
    // The lambdas below capture this by value because they are called after the function has
    // returned.
    const std::vector<TestVFFont> fonts{{0, 10 << 16, "cmr10"}};
    // A file that ends after the font definitions is an error, but once a packet has been read a
    // missing post is accepted and reported by the flag. A font definition after the packets also
    // ends the reading without an error. The length overrides claim 40 and -5 bytes where two are
    // present.
    return {
        // clang-format off
        {"wellFormed", [=] { return writeVF(fonts, {{65, QByteArray("\x41", 1)}}); }, false, true},
        {"empty", [] { return QByteArray(); }, true, false},
        {"badPreamble", [] { QByteArray v = writeVF({}, {}); v[0] = char(1); return v; }, true, false},
        {"badIdentification", [] { QByteArray v = writeVF({}, {}); v[1] = char(3); return v; }, true, false},
        {"endsAfterFontDef", [=] { return writeVF(fonts, {}, false); }, true, false},
        {"packetPastEnd", [=] { return writeVF(fonts, {{65, "ab", false, 40}}); }, true, false},
        {"negativeLongPacket", [=] { return writeVF(fonts, {{65, "ab", true, -5}}); }, true, false},
        {"noPost", [=] { return writeVF(fonts, {{65, "ab"}}, false); }, false, false},
        {"fontDefAmongPackets", [=] { QByteArray v = writeVF(fonts, {{65, "ab"}}, false); v.append(char(243)); return v; }, false, false},
        // clang-format on
    };
}

class MalformedVF : public testing::TestWithParam<MalformedVFCase> {};

TEST_P(MalformedVF, RefusedCleanly)
{
    const MalformedVFCase& c = GetParam();
    if (c.throws) {
        EXPECT_THROW(parseVF(c.make()), VFFormatError);
        return;
    }
    EXPECT_EQ(parseVF(c.make()).endedAtPost, c.endedAtPost);
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedVF, testing::ValuesIn(vfCases()),
                         [](const testing::TestParamInfo<MalformedVFCase>& i) { return std::string(i.param.name); });

TEST(VFPackets, OutOfOrderAndRepeatedCodesAreRead)
{
    const QByteArray vf =
        writeVF({{0, 10 << 16, "cmr10"}}, {{66, "bb"}, {65, QByteArray("\x41", 1)}, {65, "zz"}, {0x3042, "xyz"}});
    const VFProgram p = parseVF(vf);
    EXPECT_TRUE(p.endedAtPost);
    // Codes are listed in file order, each once, even when a packet is repeated or not stored.
    EXPECT_EQ(p.definedCodes, (std::vector<uint32_t>{66, 65, 0x3042}));
    // 65 sets itself: not stored; the second packet for 65 does not replace the first.
    EXPECT_EQ(p.packets.count(65), 0u);
    EXPECT_EQ(p.packets.at(66), QByteArray("bb"));
    EXPECT_EQ(p.packets.at(0x3042), QByteArray("xyz"));
    // The packet that sets its own character: opcode 0x81 takes a two-byte code, high byte first.
    // For 65 it is the single byte 0x41.
    EXPECT_EQ(trivialVFPacket(0x3042), QByteArray("\x81\x30\x42", 3));
    ASSERT_EQ(p.fonts.size(), 1u);
    // The writer stored 10 << 16, so the scale is read as a fixed-point number with 16 fraction
    // bits.
    EXPECT_EQ(p.fonts[0].scale, 10.0);
}

TEST(TFMTables, ValuesAndMaxima)
{
    TestTFM t;
    // A fix_word has 20 fraction bits, so these heights are 0, -1 and 0.5, and the single depth
    // below is -0.25.
    t.heights = {0, -(1 << 20), 1 << 19};
    t.depths = {-(1 << 18)};
    const TFMTables tab = parseTFM(writeTFM(t));
    // sizes holds the width, height, depth and italic tables one after another, so index 1 is the
    // second width, 2^19 / 2^20 = 0.5.
    EXPECT_EQ(tab.sizes.size(), 2u + 3 + 1 + 1);
    EXPECT_DOUBLE_EQ(tab.sizes[1], 0.5);
    EXPECT_DOUBLE_EQ(tab.maxHeight, 0.5);
    // The maximum starts from zero, so it does not follow the table down to -0.25.
    EXPECT_DOUBLE_EQ(tab.maxDepth, 0.0);  // every depth negative
    EXPECT_DOUBLE_EQ(tab.slant, 0.125);
}

}  // namespace
