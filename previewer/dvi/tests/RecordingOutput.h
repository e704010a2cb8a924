// A page output that keeps one line per character and rule with the registers in scaled
// points, so a page can be compared with what the TeX tools print for the same file.
#pragma once

#include "ZPageOutput.h"

#include <cstdint>
#include <string>
#include <vector>

struct SRecordedMark {
    char kind;  // 'c' a character of the page, 'g' a glyph inside a virtual-font packet, 'r' a rule
    uint32_t code;
    int64_t h, v;
    int64_t width, height;  // rules only
    bool operator==(const SRecordedMark&) const = default;
    std::string line() const;
};

class RecordingOutput : public ZPageOutput {
public:
    // The port whose packet depth tells a page character from a glyph a packet draws.
    void watch(const ZDVIPort* port) { mPort = port; }
    // A page parsed through its book makes its own port: the first opcode tells which.
    void beginOutput(uint32_t mode, SDVIIORec* record, bool invert) override;

    void drawGlyph(uint32_t code, uint32_t mapped, double h, double v, QPointF offset) override;
    void drawRule(double h, double v, double width, double height) override;
    void setDirection(bool vertical) override;
    void opcodeDone(const ZDVIPort& port, int opcode) override;
    // Leaving a packet sets the outer font again, without an opcode of its own.
    void setFont(const SOutputFont& font) override;

    const std::vector<SRecordedMark>& marks() const { return mMarks; }
    // Without the glyphs drawn inside packets.
    std::vector<SRecordedMark> pageMarks() const;
    bool sawVertical() const { return mSawVertical; }

private:
    size_t depth() const;

    const ZDVIPort* mPort = nullptr;
    std::vector<SRecordedMark> mMarks;
    size_t mLastDepth = 0;
    // Where the page character that opened a packet stood; its code is the packet's first glyph's.
    bool mEntryPending = false;
    int64_t mEntryH = 0, mEntryV = 0;
    bool mSawVertical = false;
};

// Points to scaled points.
int64_t toScaled(double points);
