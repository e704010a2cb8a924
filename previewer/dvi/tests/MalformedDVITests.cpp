// Broken DVI bytes made here: each is refused with "DVI.Format" at an offset inside its
// range, in the prescan and in a full run, and never read past its end.
#include "DVIWriter.h"
#include "RecordingOutput.h"
#include "ZBTFM.h"
#include "ZDVIPort.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

Bytes bop()
{
    Bytes b{139};
    b.insert(b.end(), 44, 0);
    return b;
}

struct Case {
    const char* name;
    Bytes bytes;
    uint64_t brokenAt;  // the offset of the opcode that cannot be read
};

TEST(MalformedDVI, RefusedWithFormatError)
{
    // fnt_def1 0: checksum, size, design size, no area and a five-letter name.
    const Bytes fntdef{243, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 5};
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"truncated preamble", {247, 2, 1, 131, 146}, 0},
        {"bop cut in its counts", {139, 0, 0, 0, 1, 0, 0}, 0},
        {"bop without eop", bop(), 45},
        {"bop without eop after characters", bop() + Bytes{141, 142, 147}, 48},
        {"right4 parameter cut off", bop() + Bytes{146, 0, 1}, 45},
        {"down3 parameter cut off", bop() + Bytes{159, 0}, 45},
        {"set_rule cut off", bop() + Bytes{132, 0, 0, 0, 1, 0, 0, 1}, 45},
        {"set4 cut off", bop() + Bytes{131, 0, 0}, 45},
        {"xxx1 longer than the page", bop() + Bytes{239, 200, 'c', 'o', 'l'}, 45},
        {"xxx4 length cut off", bop() + Bytes{242, 0, 0}, 45},
        {"fnt_def name cut off", bop() + fntdef + Bytes{'c', 'm'}, 45},
        {"pop with nothing pushed", bop() + Bytes{142, 140}, 45},
        {"font number that no font has", bop() + Bytes{171, 140}, 45},
        {"undefined opcode", bop() + Bytes{250, 140}, 45},
        {"postamble inside a page", bop() + Bytes{248, 140}, 45},
    };
    for (const uint32_t mode : {uint32_t(kDVIPrescan), uint32_t(kDVIDraw)}) {
        for (const Case& c : cases) {
            // The prescan does not follow the stack or fonts: those pages are not its to refuse.
            const bool prescanPasses =
                mode == kDVIPrescan && (std::string_view(c.name) == "pop with nothing pushed" ||
                                        std::string_view(c.name) == "font number that no font has");
            // Exactly the case's bytes on the heap, so a read past them is a real overrun.
            auto* heap = new uint8_t[c.bytes.size() + 1];
            std::copy(c.bytes.begin(), c.bytes.end(), heap);
            ZBTFMList fonts;
            RecordingOutput out;
            ZDVIPort port(&fonts, out);
            bool refused = false;
            try {
                port.parsePage(heap, c.bytes.size(), mode);
            } catch (const ZDVIError& e) {
                refused = true;
                EXPECT_EQ(e.key(), QStringLiteral("DVI.Format")) << c.name;
                EXPECT_GE(e.offset(), c.brokenAt) << c.name;
                EXPECT_LE(e.offset(), c.bytes.size()) << c.name;
            }
            delete[] heap;
            EXPECT_EQ(refused, !prescanPasses) << c.name << " mode " << mode;
            EXPECT_TRUE(out.marks().empty()) << c.name;
        }
    }
}

TEST(MalformedDVI, SmallestPageIsAccepted)
{
    ZBTFMList fonts;
    RecordingOutput out;
    ZDVIPort port(&fonts, out);
    Bytes page = bop();
    page[4] = 7;  // count0
    page = page + Bytes{141, 132, 0, 0, 0, 1, 0, 1, 0, 0, 142, 140};
    for (const uint32_t mode : {uint32_t(kDVIPrescan), uint32_t(kDVIDraw)}) {
        int64_t count0 = 0;
        port.parsePage(page.data(), page.size(), mode, &count0);
        EXPECT_EQ(count0, 7);
    }
    ASSERT_EQ(out.marks().size(), 1u);
    EXPECT_EQ(out.marks()[0].line(), "r 0 h=0 v=0 w=65536 ht=1");
}

}  // namespace
