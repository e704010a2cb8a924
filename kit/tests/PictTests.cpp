#include "ZBCGLoader.h"
#include "ZBPDFConversion.h"
#include "ZPictDecoder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
void put16(QByteArray& b, int v)
{
    b.append(char(v >> 8 & 0xFF));
    b.append(char(v & 0xFF));
}
void put32(QByteArray& b, uint32_t v)
{
    put16(b, int(v >> 16));
    put16(b, int(v & 0xFFFF));
}
void putRect(QByteArray& b, int top, int left, int bottom, int right)
{
    put16(b, top), put16(b, left), put16(b, bottom), put16(b, right);
}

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
    put16(b, 0x8000 | 16);
    putRect(b, 0, 0, 2, 4);
    put16(b, 0), put16(b, 1), put32(b, 0), put32(b, 0x00480000), put32(b, 0x00480000);
    put16(b, 16), put16(b, 32), put16(b, 3), put16(b, 8), put32(b, 0), put32(b, 0), put32(b, 0);
    putRect(b, 0, 0, 2, 4);
    putRect(b, 0, 0, 2, 4);
    put16(b, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            b.append(x < 2 ? QByteArray("\x00\xFF\x00\x00", 4) : QByteArray("\x00\x00\x00\xFF", 4));
    if (withLine)
        put16(b, 0x0020), putRect(b, 0, 0, 1, 1);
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
    EXPECT_TRUE(decodePictBitmaps(directBitsPict(true)).isNull());
    EXPECT_TRUE(decodePictBitmaps(QByteArray(40, 0)).isNull());
    EXPECT_TRUE(pictDataToPDFData(directBitsPict(false)).startsWith("%PDF"));
}

TEST(Pict, FileConvertsToPdfBesideIt)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("pic.pict"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(512, 0) + directBitsPict(false));
    file.close();
    ZGraphicsFileLoader loader(ZBFileRef::fileRefWithPath(dir.filePath("pic.pict")));
    ASSERT_TRUE(loader.isValid());
    EXPECT_EQ(loader.dataFile()->fileName(), "pic.pdf");
    EXPECT_EQ(loader.sourceFlags(), 14u);
    auto info = readPDFConversionInfo(loader.dataFile());
    ASSERT_TRUE(info);
    EXPECT_EQ(*info->string_ForKey("ZPDFConversion_SourceUTI"), "com.apple.pict");
    QRectF bounds;
    ASSERT_TRUE(loader.getRawBounds(0, &bounds, nullptr));
    EXPECT_EQ(bounds.size(), QSizeF(4, 2));
}
