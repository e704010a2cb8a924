// PICT pictures from memory, as graphics files and editor documents hold them.
#include "FuzzSeeds.h"
#include "PictWriter.h"
#include "ZPictDecoder.h"

namespace {
using pictwriter::put16;
using pictwriter::put32;

// Every rectangle of these pictures starts at the origin.
void putRect(QByteArray& b, int bottom, int right)
{
    pictwriter::putRect(b, 0, 0, bottom, right);
}

// An 8 x 4 picture of one pixel map: direct 32-bit (unpacked or planar packed) or indexed.
QByteArray picture(int op, int packType, int pixelSize, int rowBytes, const QByteArray& pixels)
{
    // The order of the writes is the file format: size, frame, version and header, clip and
    // comment, then the pixel opcode and its data. A field left out would shift all that follow.
    QByteArray b;
    put16(b, 0);
    putRect(b, 4, 8);
    put16(b, 0x0011), put16(b, 0x02FF);
    put16(b, 0x0C00), b.append(QByteArray(24, 0));
    // The region's 10 bytes are its own size word and one rectangle, 2 + 8.
    put16(b, 0x0001), put16(b, 10), putRect(b, 4, 8);
    put16(b, 0x00A1), put16(b, 100), put16(b, 2), b.append("hi");
    put16(b, op);
    // 0x9A has this extra long before its pixel map and no colour table; the other opcodes have
    // the table instead.
    if (op == 0x9A)
        put32(b, 0xFF);
    // The high bit marks a pixel map rather than a plain bitmap, so a row of 32 bytes is written
    // as 0x8020.
    put16(b, 0x8000 | rowBytes);
    putRect(b, 4, 8);
    put16(b, 0), put16(b, packType), put32(b, 0), put32(b, 0x00480000), put32(b, 0x00480000);
    put16(b, pixelSize == 32 ? 16 : 0), put16(b, pixelSize), put16(b, pixelSize == 32 ? 3 : 1), put16(b, 8);
    put32(b, 0), put32(b, 0), put32(b, 0);
    if (op != 0x9A) {
        // The table stores its last index, 3 for four colours. Entry 1 is then red 0x4000, green
        // 0xBFFF, blue 0x8000.
        put32(b, 0), put16(b, 0), put16(b, 3);
        for (int i = 0; i < 4; ++i)
            put16(b, i), put16(b, i * 0x4000), put16(b, 0xFFFF - i * 0x4000), put16(b, 0x8000);
    }
    putRect(b, 4, 8);
    putRect(b, 4, 8);
    put16(b, 0);
    b.append(pixels);
    // Opcodes begin at even offsets in this version, so odd pixel data gets one byte of padding.
    if (b.size() & 1)
        b.append('\0');
    put16(b, 0x00FF);
    return b;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (fuzzseeds::wanted()) {
        // Eight pixels of 4 bytes make a 32-byte row, stored unpacked, and four rows make 128
        // bytes.
        fuzzseeds::write(QStringLiteral("direct.pict"), picture(0x9A, 1, 32, 32, QByteArray(4 * 32, '\x7F')));
        QByteArray planar;
        // The count 0x17 is 23: seven run pairs and nine further bytes. 0xFD repeats the byte
        // after it 257 - 253 = 4 times.
        for (int y = 0; y < 4; ++y)
            planar +=
                QByteArray("\x17\xFD\x10\xFD\x20\xFD\x30\xFD\x40\xFD\x50\xFD\x60\xFD\x70", 15) + QByteArray(9, '\x01');
        fuzzseeds::write(QStringLiteral("planar.pict"), picture(0x9A, 4, 32, 32, planar));
        QByteArray packed;
        for (int y = 0; y < 4; ++y)
            packed += QByteArray("\x03\xFD\x01\x00\x02", 5);  // count, run of 4, literal of 1
        fuzzseeds::write(QStringLiteral("indexed.pict"), picture(0x98, 0, 8, 8, packed));
        // Eight 2-bit pixels fill 2 bytes, and rows under 8 bytes are stored unpacked. 0x1B is 00
        // 01 10 11, so all four colours occur.
        fuzzseeds::write(QStringLiteral("bits.pict"), picture(0x90, 0, 2, 2, QByteArray(8, '\x1B')));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QRectF frame;
    QString error;
    decodePictBitmaps(fuzzseeds::bytes(data, size), &frame, &error);
    return 0;
}
