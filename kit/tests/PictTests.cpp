/*
 * Builds PICT pictures in memory and feeds them to the bitmap decoder, the PDF converter and the
 * graphics file loader. One builder gives a fixed picture that decodes, the other writes a similar
 * layout from a set of fields, so that a case can spoil some and leave the rest sound. The refusal
 * tests check the error text as well as the null image, because a picture refused for an unrelated
 * reason would otherwise pass. Fields carry no markers, so both builders must keep the format's
 * exact order and widths.
 */
#include "PictWriter.h"
#include "ZBCGLoader.h"
#include "ZBPDFConversion.h"
#include "ZPictDecoder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
using pictwriter::put16;
using pictwriter::put32;
using pictwriter::putRect;

// A 4 x 2 version-2 picture of one unpacked 32-bit DirectBitsRect: left half red, right blue;
// optionally followed by a line opcode, which is not drawn.
QByteArray directBitsPict(bool withLine)
{
    QByteArray b;
    put16(b, 0);
    putRect(b, 0, 0, 2, 4);
    put16(b, 0x0011), put16(b, 0x02FF);
    put16(b, 0x0C00), b.append(QByteArray(24, 0));
    put16(b, 0x001E);
    put16(b, 0x009A), put32(b, 0xFF);
    // The top bit says that a pixel map follows and not a plain bitmap; the rest is the row
    // length, 4 pixels of 4 bytes = 16.
    put16(b, 0x8000 | 16);
    putRect(b, 0, 0, 2, 4);
    put16(b, 0), put16(b, 1), put32(b, 0), put32(b, 0x00480000), put32(b, 0x00480000);
    put16(b, 16), put16(b, 32), put16(b, 3), put16(b, 8), put32(b, 0), put32(b, 0), put32(b, 0);
    putRect(b, 0, 0, 2, 4);
    putRect(b, 0, 0, 2, 4);
    put16(b, 0);
    // Each pixel is an unused byte followed by red, green and blue. The explicit length of 4 is
    // needed because the literals contain zero bytes, at which a plain string would end.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            b.append(x < 2 ? QByteArray("\x00\xFF\x00\x00", 4) : QByteArray("\x00\x00\x00\xFF", 4));
    // The line comes after the bitmap, so the decoder has met a complete image by the time it
    // reaches the opcode it must refuse.
    if (withLine)
        put16(b, 0x0020), putRect(b, 0, 0, 1, 1);
    put16(b, 0x00FF);
    return b;
}
// A picture of one copy-bits opcode with the pixel map's fields as given and `pixels` as its
// data; the frame is the bounds unless given.
struct PixMapFields {
    // The defaults describe a sound picture: two rows of 16 bytes, so 32 bytes of pixels. Cases
    // override them with designated initialisers, which have to follow the order of declaration
    // here.
    int op = 0x9A;
    int rowBytes = 16;
    int width = 4, height = 2;
    int packType = 1, pixelSize = 32, cmpCount = 3;
    // Zero stands for "not given". Separate values let a huge pixel map sit in a small frame and
    // the reverse, so that each size limit is tested by itself.
    int frameWidth = 0, frameHeight = 0;
    int clipRegionSize = -1;  // a clip region opcode with this size field when not negative
};

// Writes the fields as they come, without comparing them with each other or with the length of
// `pixels`, so a caller can build a picture that contradicts itself.
QByteArray pixMapPict(const PixMapFields& f, const QByteArray& pixels)
{
    QByteArray b;
    put16(b, 0);
    putRect(b, 0, 0, f.frameHeight ? f.frameHeight : f.height, f.frameWidth ? f.frameWidth : f.width);
    put16(b, 0x0011), put16(b, 0x02FF);
    put16(b, 0x0C00), b.append(QByteArray(24, 0));
    // A size of 0 is one of the cases, which is why -1 means no clip region. The same eight bytes
    // follow whatever size the field claims.
    if (f.clipRegionSize >= 0)
        put16(b, 0x0001), put16(b, f.clipRegionSize), b.append(QByteArray(8, 0));
    put16(b, f.op);
    // The direct opcode has this extra field and no colour table; the indexed ones have the table
    // further down and not this field.
    if (f.op == 0x9A)
        put32(b, 0xFF);
    // The flag takes the top bit alone, so the largest row length used here, 0x3FFF, does not run
    // into it.
    put16(b, 0x8000 | f.rowBytes);
    putRect(b, 0, 0, f.height, f.width);
    put16(b, 0), put16(b, f.packType), put32(b, 0), put32(b, 0x00480000), put32(b, 0x00480000);
    put16(b, f.pixelSize == 32 ? 16 : 0), put16(b, f.pixelSize), put16(b, f.cmpCount), put16(b, 8);
    put32(b, 0), put32(b, 0), put32(b, 0);
    if (f.op != 0x9A) {
        put32(b, 0), put16(b, 0), put16(b, 1);  // a colour table of two entries
        // Entry 0 is white and entry 1 black, so a set bit in 1-bit pixel data draws black.
        for (int i = 0; i < 2; ++i)
            put16(b, i), put16(b, i ? 0 : 0xFFFF), put16(b, i ? 0 : 0xFFFF), put16(b, i ? 0 : 0xFFFF);
    }
    putRect(b, 0, 0, f.height, f.width);
    putRect(b, 0, 0, f.height, f.width);
    put16(b, 0);
    b.append(pixels);
    // Opcodes in a version-2 picture start at even offsets, so pixel data of odd length is padded
    // before the closing opcode.
    if (b.size() & 1)
        b.append('\0');
    put16(b, 0x00FF);
    return b;
}
}  // namespace

TEST(Pict, DirectBitsDecodeAndUnknownOpcodesRefused)
{
    QRectF frame;
    const QImage image = decodePictBitmaps(directBitsPict(false), &frame);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(frame, QRectF(0, 0, 4, 2));
    EXPECT_EQ(QColor(image.pixel(0, 1)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(3, 0)), QColor(Qt::blue));
    // One opcode that cannot be drawn refuses the whole picture; the bitmap is not returned
    // without its line.
    EXPECT_TRUE(decodePictBitmaps(directBitsPict(true)).isNull());
    EXPECT_TRUE(decodePictBitmaps(QByteArray(40, 0)).isNull());
    EXPECT_TRUE(pictDataToPDFData(directBitsPict(false)).startsWith("%PDF"));
}

TEST(Pict, FileConvertsToPdfBesideIt)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("pic.pict"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A picture file has 512 bytes ahead of the picture itself, while the decoding functions take
    // the data without them.
    file.write(QByteArray(512, 0) + directBitsPict(false));
    file.close();
    ZGraphicsFileLoader loader(ZBFileRef::fileRefWithPath(dir.filePath("pic.pict")));
    ASSERT_TRUE(loader.isValid());
    // The data file is the converted PDF and not the picture that the loader was given, and the
    // bounds below are read from it.
    EXPECT_EQ(loader.dataFile()->fileName(), "pic.pdf");
    EXPECT_EQ(loader.sourceFlags(), 14u);
    auto info = readPDFConversionInfo(loader.dataFile());
    ASSERT_TRUE(info);
    EXPECT_EQ(*info->string_ForKey("ZPDFConversion_SourceUTI"), "com.apple.pict");
    QRectF bounds;
    ASSERT_TRUE(loader.getRawBounds(0, &bounds, nullptr));
    // One pixel becomes one point, so the 4 x 2 picture gives a page of 4 x 2 points.
    EXPECT_EQ(bounds.size(), QSizeF(4, 2));
}

TEST(Pict, HostilePixelMapsAreRefusedWithAnError)
{
    struct Case {
        const char* what;
        PixMapFields fields;
        QByteArray pixels;
        const char* error;
    };
    // A 4 x 2 picture needs 32 bytes and the widest small case 128, so a case that uses this data
    // cannot fail for want of pixels.
    const QByteArray enough(4096, '\x40');
    // The row lengths named in the errors are width times bytes per pixel: 4 pixels need 16 bytes
    // at 32 bits, 8 at 16 bits and 12 as three one-byte planes. The planar case with alpha has 12
    // bytes, enough for three planes but not for the 16 that four take.
    const std::vector<Case> cases = {
        // clang-format off
        {"rows of no bytes", {.rowBytes = 0}, enough, "rows hold 0 bytes"},
        {"direct rows shorter than four bytes a pixel", {.rowBytes = 12}, enough, "rows hold 12 bytes where 4 pixels need 16"},
        {"planar rows shorter than three planes", {.rowBytes = 10, .packType = 4}, enough,
         "rows hold 10 bytes where 4 pixels need 12"},
        {"planar rows with alpha shorter than four planes", {.rowBytes = 12, .packType = 4, .cmpCount = 4}, enough,
         "rows hold 12 bytes where 4 pixels need 16"},
        {"16-bit rows of one byte a pixel", {.rowBytes = 4, .packType = 1, .pixelSize = 16}, enough,
         "rows hold 4 bytes where 4 pixels need 8"},
        {"indexed rows shorter than their pixels", {.op = 0x90, .rowBytes = 2, .width = 20, .packType = 0, .pixelSize = 8},
         enough, "rows hold 2 bytes where 20 pixels need 20"},
        {"a pixel size that does not exist", {.rowBytes = 64, .pixelSize = 24}, enough, "pixel size 24"},
        {"pixel data cut short", {}, QByteArray(20, '\x40'), "truncated"},
        {"a pixel map of a billion pixels", {.rowBytes = 0x3FFF, .width = 32000, .height = 32000, .frameWidth = 4, .frameHeight = 2},
         QByteArray(), "too large"},
        {"a frame of a billion pixels", {.frameWidth = 32000, .frameHeight = 32000}, enough, "too large"},
        {"a clip region whose size field is too small", {.clipRegionSize = 0}, enough, "clip region"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray data = pixMapPict(c.fields, c.pixels);
        QString error;
        EXPECT_TRUE(decodePictBitmaps(data, nullptr, &error).isNull());
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        // The converter has no error argument, so empty data is its only sign of failure.
        EXPECT_TRUE(pictDataToPDFData(data).isEmpty());
    }
    // The same builder with sound fields draws: the cases above fail for their one field.
    QString error;
    const QImage drawn = decodePictBitmaps(pixMapPict({}, QByteArray(32, '\x40')), nullptr, &error);
    ASSERT_FALSE(drawn.isNull()) << error.toStdString();
    EXPECT_EQ(QColor(drawn.pixel(1, 1)), QColor(0x40, 0x40, 0x40));
    EXPECT_TRUE(error.isEmpty());
    // Each row is two bytes for 16 pixels. The first byte, 0xF0, has its upper four bits set, so
    // pixels 0 to 3 take entry 1, black, and pixels 4 to 7 take entry 0, white.
    const QImage indexed = decodePictBitmaps(pixMapPict(
        {.op = 0x90, .rowBytes = 2, .width = 16, .packType = 0, .pixelSize = 1}, QByteArray("\xF0\x0F\xF0\x0F", 4)));
    ASSERT_FALSE(indexed.isNull());
    EXPECT_EQ(QColor(indexed.pixel(0, 0)), QColor(Qt::black));
    EXPECT_EQ(QColor(indexed.pixel(4, 0)), QColor(Qt::white));
}

TEST(Pict, SmallFileAskingForAHugeImageAllocatesNothing)
{
    // Under 200 bytes: a frame and pixel map of 32767 x 32767 pixels, packed rows.
    const QByteArray data =
        pixMapPict({.op = 0x98, .rowBytes = 0x3FFF, .width = 32767, .height = 32767, .packType = 0, .pixelSize = 8},
                   QByteArray(8, '\0'));
    ASSERT_LT(data.size(), 200);
    QString error;
    EXPECT_TRUE(decodePictBitmaps(data, nullptr, &error).isNull());
    // The data is also far too short for its claimed size, so the text matters: the refusal must
    // come from the size fields. At one byte a pixel, 32767 x 32767 would ask for about a gigabyte
    // before the missing data was noticed.
    EXPECT_TRUE(error.contains(QLatin1String("too large"))) << error.toStdString();
}
