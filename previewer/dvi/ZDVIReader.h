// The big-endian byte reader under every DVI-level parser: pages, packets, postambles and
// specials. Every read is checked against the end of its range.
#pragma once

#include "ZError.h"

#include <QSizeF>

#include <cstdint>
#include <utility>

// "DVI.Format" with the offset of the failing read from the start of the range.
class ZDVIError : public ZError {
public:
    explicit ZDVIError(uint64_t offset, const QString& key = QStringLiteral("DVI.Format"));
    uint64_t offset() const { return mOffset; }

private:
    uint64_t mOffset;
};

class ZDVIReader {
public:
    ZDVIReader() = default;
    ZDVIReader(const uint8_t* bytes, uint64_t length) { setRange(bytes, length); }
    virtual ~ZDVIReader();
    ZDVIReader(const ZDVIReader&) = default;
    ZDVIReader& operator=(const ZDVIReader&) = default;

    void setRange(const uint8_t* bytes, uint64_t length)
    {
        mBase = mCursor = bytes;
        mEnd = bytes + length;
    }
    // Widths 1 to 4; other widths advance and give 0. Throws past the end.
    uint32_t readUnsigned(int width)
    {
        if (width < 0 || uint64_t(width) > remaining())
            fail();
        const uint8_t* p = mCursor;
        mCursor += width;
        if (width < 1 || width > 4)
            return 0;
        uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | p[i];
        return value;
    }
    int32_t readSigned(int width)
    {
        const uint32_t u = readUnsigned(width);
        if (width < 1 || width >= 4)
            return int32_t(u);
        const int shift = 32 - 8 * width;
        return int32_t(u << shift) >> shift;
    }
    void skip(uint64_t count);
    bool atEnd() const { return mCursor >= mEnd; }
    uint64_t remaining() const { return uint64_t(mEnd - mCursor); }
    std::pair<const uint8_t*, uint64_t> remainder() const { return {mCursor, remaining()}; }
    const uint8_t* cursor() const { return mCursor; }
    const uint8_t* end() const { return mEnd; }
    // Within the range only.
    void setCursor(const uint8_t* cursor) { mCursor = cursor; }
    const uint8_t* base() const { return mBase; }
    // Back to a range left part-way, offsets again counted from its start.
    void resumeRange(const uint8_t* base, const uint8_t* cursor, const uint8_t* end)
    {
        mBase = base;
        mCursor = cursor;
        mEnd = end;
    }
    uint64_t offset() const { return uint64_t(mCursor - mBase); }
    [[noreturn]] void fail() const;

    // fnt_def1..4 after the opcode: k[opcode-242] c[4] s[4] d[4] a[1] l[1] n[a+l].
    // Gives the area and name bytes together; size is s x 2^-16 points.
    std::pair<const uint8_t*, uint64_t> readFontDef(int opcode, int32_t* fontNumber, double* scaledSize);
    // bop after the opcode: c0[4] c1..c9[36] p[4].
    void readBopCount0(int32_t* count0);
    // post: p[4] num[4] den[4] mag[4] l[4] u[4] s[2] t[2], then the font definitions.
    // False when the byte is not 248 or the 29 bytes do not fit; else the cursor is past them.
    bool readPostamble(uint32_t* lastBop, double* magnification, QSizeF* pageSize, uint32_t* pageCount);

protected:
    const uint8_t* mBase = nullptr;
    const uint8_t* mCursor = nullptr;
    const uint8_t* mEnd = nullptr;
};
