/*
 * Turns what a DVI port draws into a list of marks in scaled points, and uses the port's packet
 * depth to tell the page's own characters from glyphs drawn inside a packet. After an opcode takes
 * the depth from 0 to 1, opcodeDone keeps the port's position, and the packet's first glyph then
 * yields a page mark there before its own. With no port known the depth counts as 0, so what is
 * drawn goes down as page marks.
 */
#include "RecordingOutput.h"

#include "ZDVIPort.h"

#include <algorithm>
#include <cmath>

int64_t toScaled(double points)
{
    return std::llround(points * 65536.0);
}

std::string SRecordedMark::line() const
{
    std::string s(1, kind);
    s += ' ' + std::to_string(code) + " h=" + std::to_string(h) + " v=" + std::to_string(v);
    if (kind == 'r')
        s += " w=" + std::to_string(width) + " ht=" + std::to_string(height);
    return s;
}

size_t RecordingOutput::depth() const
{
    return mPort ? mPort->vfDepth() : 0;
}

void RecordingOutput::setDirection(bool vertical)
{
    mSawVertical = mSawVertical || vertical;
}

void RecordingOutput::beginOutput(uint32_t /*mode*/, SDVIIORec* /*record*/, bool /*invert*/)
{
    mPort = nullptr;
    mLastDepth = 0;
    mEntryPending = false;
}

void RecordingOutput::opcodeDone(const ZDVIPort& port, int opcode)
{
    mPort = &port;
    const size_t now = port.vfDepth();
    // A set or put that opened a packet leaves h and v where the character stands.
    if (now == 1 && mLastDepth == 0 && opcode <= 136 && opcode != 132) {
        mEntryPending = true;
        mEntryH = toScaled(port.h());
        mEntryV = toScaled(port.v());
    }
    mLastDepth = now;
}

void RecordingOutput::setFont(const SOutputFont& /*font*/)
{
    // Only ever lowers the remembered depth. Without this, a packet opened right after another
    // would still find 1 here and would not count as a step from 0 to 1.
    mLastDepth = std::min(mLastDepth, depth());
}

void RecordingOutput::drawGlyph(uint32_t code, uint32_t /*mapped*/, double h, double v, QPointF /*offset*/)
{
    if (depth() == 0) {
        mMarks.push_back({'c', code, toScaled(h), toScaled(v), 0, 0});
        return;
    }
    if (mEntryPending) {
        mEntryPending = false;
        mMarks.push_back({'c', code, mEntryH, mEntryV, 0, 0});
    }
    mMarks.push_back({'g', code, toScaled(h), toScaled(v), 0, 0});
}

void RecordingOutput::drawRule(double h, double v, double width, double height)
{
    if (depth() == 0)
        mMarks.push_back({'r', 0, toScaled(h), toScaled(v), toScaled(width), toScaled(height)});
    else
        mMarks.push_back({'g', 0, toScaled(h), toScaled(v), toScaled(width), toScaled(height)});
}

std::vector<SRecordedMark> RecordingOutput::pageMarks() const
{
    std::vector<SRecordedMark> page;
    for (const SRecordedMark& m : mMarks)
        if (m.kind != 'g')
            page.push_back(m);
    return page;
}
