/*
 * Walks the multi-byte structures of a DVI file: font definitions, the start of a page and the
 * postamble. Each of them moves the one shared cursor field by field in file order, so a field the
 * caller does not want must still be skipped. A read or skip that does not fit throws with the
 * cursor's offset.
 */
#include "ZDVIReader.h"

ZDVIError::ZDVIError(uint64_t offset, const QString& key) : ZError(key), mOffset(offset) {}

ZDVIReader::~ZDVIReader() = default;

void ZDVIReader::fail() const
{
    throw ZDVIError(offset());
}

void ZDVIReader::skip(uint64_t count)
{
    if (count > remaining())
        fail();
    mCursor += count;
}

std::pair<const uint8_t*, uint64_t> ZDVIReader::readFontDef(int opcode, int32_t* fontNumber, double* scaledSize)
{
    // Opcodes 243 to 246 give number widths of 1 to 4 bytes.
    const int width = opcode - 242;
    if (fontNumber)
        *fontNumber = int32_t(readUnsigned(width));
    else
        skip(uint64_t(width));
    skip(4);
    if (scaledSize)
        *scaledSize = readSigned(4) / 65536.0;
    else
        skip(4);
    skip(4);
    const uint32_t a = readUnsigned(1);
    const uint32_t l = readUnsigned(1);
    const uint8_t* name = mCursor;
    // The skip checks that the name fits before its pointer is handed out.
    skip(a + l);
    return {name, a + l};
}

void ZDVIReader::readBopCount0(int32_t* count0)
{
    const int32_t c0 = readSigned(4);
    skip(40);
    if (count0)
        *count0 = c0;
}

bool ZDVIReader::readPostamble(uint32_t* lastBop, double* magnification, QSizeF* pageSize, uint32_t* pageCount)
{
    if (remaining() < 29 || *mCursor != 248)
        return false;
    readUnsigned(1);
    const uint32_t p = readUnsigned(4);
    skip(8);  // num, den: positions are taken as 2^-16 pt whatever they say
    const int32_t mag = readSigned(4);
    const int32_t l = readSigned(4);
    const int32_t u = readSigned(4);
    skip(2);
    const uint32_t t = readUnsigned(2);
    if (lastBop)
        *lastBop = p;
    if (magnification)
        *magnification = mag / 1000.0;
    // The postamble stores the height before the width, so the two are swapped for QSizeF.
    if (pageSize)
        *pageSize = QSizeF(u / 65536.0, l / 65536.0);
    if (pageCount)
        *pageCount = t;
    return true;
}
