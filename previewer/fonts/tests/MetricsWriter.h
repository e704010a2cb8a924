// Writes small TFM, JFM and VF files for the tests, well-formed unless told otherwise.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// These are indices into the dimension tables, not dimensions. The file has 4 bits for height and
// depth and 6 for italic.
struct TestCharInfo {
    uint8_t width = 0, height = 0, depth = 0, italic = 0;
};

// The defaults give a small valid font for codes 65 and 66. A test that changes bc or ec must keep
// chars at ec - bc + 1 entries if the file is to stay consistent.
struct TestTFM {
    uint16_t bc = 65, ec = 66;
    uint16_t lh = 2;
    std::vector<int32_t> widths{0, 1 << 19};  // fix_words
    std::vector<int32_t> heights{0, 1 << 18};
    std::vector<int32_t> depths{0};
    std::vector<int32_t> italics{0};
    std::vector<TestCharInfo> chars{{1, 1, 0, 0}, {0, 0, 0, 0}};
    std::vector<int32_t> params{1 << 17, 0, 0, 0, 0, 1 << 20};  // slant ... quad
    uint16_t nl = 0;
    // Replaces the length word only; the tables are written in full.
    std::optional<int16_t> lfOverride;
    std::optional<int16_t> nwOverride;
    std::vector<uint8_t> headerBytes;  // replaces the start of the header
    // JFM only
    uint16_t jfmId = 11;
    std::vector<std::pair<uint16_t, uint16_t>> charTypes{{0, 0}};
};

QByteArray writeTFM(const TestTFM& t);
QByteArray writeJFM(const TestTFM& t);

struct TestVFFont {
    int32_t id = 0;
    int32_t scale = 10 << 16;
    QByteArray name = "cmr10";
};
struct TestVFPacket {
    // Allows short braces such as {65, "ab", false, 40}; without the last value the length is that
    // of dvi.
    TestVFPacket(uint32_t c, QByteArray d, bool l = false, std::optional<int32_t> pl = std::nullopt)
        : code(c), dvi(std::move(d)), longForm(l), plOverride(pl)
    {
    }
    uint32_t code = 0;
    QByteArray dvi;
    bool longForm = false;
    std::optional<int32_t> plOverride;
};
QByteArray writeVF(const std::vector<TestVFFont>& fonts, const std::vector<TestVFPacket>& packets, bool post = true);
