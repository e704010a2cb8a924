/*
 * Turns a stream of picture opcodes into one raster image and can wrap that image in a one-page
 * PDF. The decoder walks the opcodes in order through a single Reader and hands each bitmap opcode
 * to copyBits, which expands the rows and paints them onto the shared picture. Opcodes carry no
 * common length field, so each case has to consume its own operands or the next opcode is read
 * from the wrong place. Reader failures stick, which lets the code read several fields and test
 * ok() once afterwards.
 */
#include "ZPictDecoder.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

#include <optional>
#include <vector>

namespace {
// A forward-only cursor over bytes it does not own, so the array must outlive it. Once a read or
// skip runs past the end, mOk stays false and reads return 0.
class Reader {
public:
    explicit Reader(const QByteArray& d) : mData(d) {}
    bool ok() const { return mOk; }
    size_t pos() const { return mPos; }
    void skip(size_t n)
    {
        // Compares with the bytes that remain instead of adding first, so a huge n cannot wrap the
        // position. mPos never exceeds the data size.
        if (n > size_t(mData.size()) - mPos)
            mOk = false, mPos = size_t(mData.size());
        else
            mPos += n;
    }
    uint8_t u8()
    {
        if (mPos >= size_t(mData.size())) {
            mOk = false;
            return 0;
        }
        return uint8_t(mData[qsizetype(mPos++)]);
    }
    uint16_t u16() { return uint16_t(u8() << 8 | u8()); }
    int16_t s16() { return int16_t(u16()); }
    uint32_t u32() { return uint32_t(u16()) << 16 | u16(); }
    QRect rect()
    {
        // The file order is top, left, bottom, right. QRect's corner is inclusive, hence the minus
        // 1: 0, 0, 100, 200 gives a width of 200 and a height of 100.
        const int top = s16(), left = s16(), bottom = s16(), right = s16();
        return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    }
    void align() { skip(mPos & 1); }

private:
    const QByteArray& mData;
    size_t mPos = 0;
    bool mOk = true;
};

// Expands one run-length coded row. A count n from 0 to 127 copies the next n + 1 bytes, a
// negative one repeats the next byte 1 - n times, and -128 does nothing: the bytes FE AA mean n =
// -2, so AA three times.
std::vector<uint8_t> unpackBits(Reader& r, size_t rowBytes, size_t packed)
{
    std::vector<uint8_t> out;
    const size_t end = r.pos() + packed;
    while (r.ok() && r.pos() < end && out.size() < rowBytes) {
        const int8_t n = int8_t(r.u8());
        if (n >= 0) {
            for (int i = 0; i <= n; ++i)
                out.push_back(r.u8());
        } else if (n != -128) {
            const uint8_t v = r.u8();
            for (int i = 0; i < 1 - n; ++i)
                out.push_back(v);
        }
    }
    // The loop also stops when the row is full. Packed bytes left over are stepped over so that
    // the next row starts at its own count.
    if (r.pos() < end)
        r.skip(end - r.pos());
    // A short row is padded with zeros and a long one cut, so the caller can index up to rowBytes.
    out.resize(rowBytes, 0);
    return out;
}

// Returns exactly rowBytes bytes. Rows under 8 bytes are stored raw even in a packed picture; for
// the others the packed length comes first, in two bytes when rowBytes is above 250 and in one
// otherwise.
std::vector<uint8_t> readRow(Reader& r, size_t rowBytes, bool packed)
{
    if (!packed || rowBytes < 8) {
        std::vector<uint8_t> row(rowBytes);
        for (auto& b : row)
            b = r.u8();
        return row;
    }
    const size_t count = rowBytes > 250 ? r.u16() : r.u8();
    return unpackBits(r, rowBytes, count);
}

// Pictures are drawn whole into memory: a frame or pixel map larger than this many pixels
// (a 16384 x 16384 picture at 4 bytes each would need 1 GB) is refused.
constexpr int64_t kMaxPictPixels = int64_t(1) << 26;
// Coordinates are signed 16-bit values, so a side can come out as long as 65535; this limits each
// side apart from the pixel total.
constexpr int kMaxPictSide = 32767;

// Both limits are inclusive: 8192 x 8192 is exactly the maximum and passes, 8193 x 8192 is
// refused.
bool sizeIsDrawable(const QSize& size, QString* error)
{
    if (size.width() <= kMaxPictSide && size.height() <= kMaxPictSide &&
        int64_t(size.width()) * size.height() <= kMaxPictPixels)
        return true;
    if (error)
        *error = QStringLiteral("The picture is too large to draw (%1 \u00D7 %2 pixels).")
                     .arg(size.width())
                     .arg(size.height());
    return false;
}

// The bytes one row of the pixel map needs for its width.
size_t bytesNeededPerRow(int width, uint16_t pixelSize, bool planar, uint16_t cmpCount)
{
    const size_t w = size_t(width);
    switch (pixelSize) {
    case 32: return planar ? (cmpCount == 4 ? 4 : 3) * w : 4 * w;
    case 16: return 2 * w;
    case 1:
    case 2:
    case 4:
    // Rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2.
    case 8: return (w * pixelSize + 7) / 8;
    // Zero marks a depth that copyBits refuses.
    default: return 0;
    }
}

// Keeps the first message, so a general one set later cannot hide the specific cause.
void setError(QString* error, const QString& text)
{
    if (error && error->isEmpty())
        *error = text;
}

// One copy-bits opcode drawn into the picture.
bool copyBits(Reader& r, uint16_t op, QPainter& painter, const QRect& frame, QString* error)
{
    if (op == 0x9A || op == 0x9B)
        r.skip(4);  // base address
    uint16_t rowBytes = r.u16();
    // The top bit tells a pixel map from a plain bitmap; the row length is in the low 14 bits.
    const bool isPixMap = rowBytes & 0x8000;
    rowBytes &= 0x3FFF;
    const QRect bounds = r.rect();
    uint16_t packType = 0, pixelSize = 1, cmpCount = 1;
    std::vector<QRgb> table;
    if (isPixMap) {
        r.skip(2);
        packType = r.u16();
        r.skip(4 + 8 + 2);
        pixelSize = r.u16();
        cmpCount = r.u16();
        r.skip(2 + 4 + 4 + 4);
        if (op != 0x9A && op != 0x9B) {
            r.skip(4 + 2);
            // The stored number is one less than the entries: 255 means 256 colours, and -1 gives
            // none.
            const int n = r.s16() + 1;
            for (int i = 0; i < n && r.ok(); ++i) {
                r.skip(2);
                // Keeps the high byte of each 16-bit component: 0xFFFF becomes 255.
                const int red = r.u16() >> 8, green = r.u16() >> 8, blue = r.u16() >> 8;
                table.push_back(qRgb(red, green, blue));
            }
        }
    } else {
        // In a plain bitmap a 0 bit is white and a 1 bit black.
        table = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
    }
    const QRect src = r.rect(), dst = r.rect();
    r.skip(2);  // transfer mode
    if (op == 0x91 || op == 0x99 || op == 0x9B) {
        const uint16_t regionSize = r.u16();
        // The size counts its own two bytes, so a smaller value would wrap around in the
        // subtraction below.
        if (regionSize < 2) {
            setError(error, QStringLiteral("The picture's mask region is malformed."));
            return false;
        }
        r.skip(regionSize - 2u);  // mask region
    }
    if (!r.ok() || bounds.isEmpty()) {
        setError(error, QStringLiteral("The picture's pixel map is truncated or empty."));
        return false;
    }
    if (!sizeIsDrawable(bounds.size(), error))
        return false;
    const bool packed = op != 0x90 && op != 0x91;
    const bool planar = pixelSize == 32 && (packType == 4 || (packed && rowBytes >= 8 && packType == 0));
    const size_t needed = bytesNeededPerRow(bounds.width(), pixelSize, planar, cmpCount);
    if (needed == 0) {
        setError(error, QStringLiteral("The picture's pixel size %1 is not supported.").arg(pixelSize));
        return false;
    }
    // This check keeps the pixel loop's indexes inside the row.
    if (rowBytes < needed) {
        setError(error, QStringLiteral("The picture's rows hold %1 bytes where %2 pixels need %3.")
                            .arg(rowBytes)
                            .arg(bounds.width())
                            .arg(needed));
        return false;
    }
    QImage image(bounds.size(), QImage::Format_ARGB32);
    if (image.isNull()) {
        setError(error, QStringLiteral("There is not enough memory to draw the picture."));
        return false;
    }
    for (int y = 0; y < bounds.height() && r.ok(); ++y) {
        const std::vector<uint8_t> row =
            readRow(r, rowBytes, packed && !(isPixMap && (packType == 1 || (pixelSize == 32 && packType == 2))));
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bounds.width(); ++x) {
            if (pixelSize == 32) {
                const int w = bounds.width();
                if (planar) {
                    // With four components the first plane is passed over. For w = 10 and x = 3,
                    // red is at 13, green at 23 and blue at 33.
                    const int off = cmpCount == 4 ? w : 0;
                    line[x] = qRgb(row[size_t(off + x)], row[size_t(off + w + x)], row[size_t(off + 2 * w + x)]);
                } else {
                    line[x] = qRgb(row[size_t(4 * x + 1)], row[size_t(4 * x + 2)], row[size_t(4 * x + 3)]);
                }
            } else if (pixelSize == 16) {
                const uint16_t v = uint16_t(row[size_t(2 * x)] << 8 | row[size_t(2 * x + 1)]);
                // Stretches 5 bits to 8: 31 becomes 255 and 16 becomes 131.
                line[x] = qRgb((v >> 10 & 31) * 255 / 31, (v >> 5 & 31) * 255 / 31, (v & 31) * 255 / 31);
            } else if (pixelSize == 1 || pixelSize == 2 || pixelSize == 4 || pixelSize == 8) {
                const int bit = x * pixelSize;
                // The leftmost pixel sits in the highest bits. At 2 bits, x = 5 starts at bit 10,
                // which is byte 1 shifted right by 4.
                const int index = row[size_t(bit / 8)] >> (8 - pixelSize - bit % 8) & ((1 << pixelSize) - 1);
                line[x] = size_t(index) < table.size() ? table[size_t(index)] : qRgb(0, 0, 0);
            }
        }
    }
    r.align();
    if (!r.ok()) {
        setError(error, QStringLiteral("The picture's pixel data is truncated."));
        return false;
    }
    // The picture image starts at 0, 0, so the frame's origin is taken off: with a frame at 10,
    // 20, a target at 15, 30 lands at 5, 10. Source and target of different sizes are scaled.
    painter.drawImage(QRectF(dst.translated(-frame.topLeft())), image, QRectF(src.translated(-bounds.topLeft())));
    return true;
}
}  // namespace

QImage decodePictBitmaps(const QByteArray& data, QRectF* outFrame, QString* error)
{
    if (error)
        error->clear();
    Reader r(data);
    r.skip(2);
    const QRect frame = r.rect();
    // The version opcode and its operand are consumed here, left to right, so the loop starts
    // right after them.
    if (!r.ok() || frame.isEmpty() || r.u16() != 0x0011 || r.u16() != 0x02FF) {
        setError(error, QStringLiteral("The data is not a version 2 picture."));
        return QImage();
    }
    if (!sizeIsDrawable(frame.size(), error))
        return QImage();
    QImage picture(frame.size(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        setError(error, QStringLiteral("There is not enough memory to draw the picture."));
        return QImage();
    }
    // A new QImage has undefined content; whatever no bitmap covers stays white.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    bool drew = false;
    while (r.ok()) {
        const uint16_t op = r.u16();
        // clang-format off
        switch (op) {
        case 0x0000: case 0x001E: break;                      // nop, default highlight
        case 0x0C00: r.skip(24); break;                       // header
        case 0x0001: {                                        // clip region
            const uint16_t regionSize = r.u16();
            if (regionSize < 2) {
                setError(error, QStringLiteral("The picture's clip region is malformed."));
                return QImage();
            }
            r.skip(regionSize - 2u);
            break;
        }
        case 0x00A0: r.skip(2); break;                        // short comment
        // Unlike a region size, this length does not count itself.
        case 0x00A1: r.skip(2); r.skip(r.u16()); break;       // long comment
        case 0x0090: case 0x0091: case 0x0098: case 0x0099: case 0x009A: case 0x009B:
            if (!copyBits(r, op, painter, frame, error))
                return QImage();
            drew = true;
            break;
        case 0x00FF:
            // The painter must let go of the picture before it is returned.
            painter.end();
            if (!drew) {
                setError(error, QStringLiteral("The picture holds no bitmap."));
                return QImage();
            }
            // Only the frame's size is passed on; its origin becomes 0, 0, matching the image.
            if (outFrame)
                *outFrame = QRectF(0, 0, frame.width(), frame.height());
            return picture;
        // The operand length of an unknown opcode is not known, so decoding cannot continue behind
        // it.
        default:  // vector drawing is not interpreted
            setError(error, QStringLiteral("The picture draws with opcode 0x%1, which cannot be shown.")
                                .arg(op, 4, 16, QLatin1Char('0')));
            return QImage();
        }
        // clang-format on
        r.align();
    }
    setError(error, QStringLiteral("The picture ends before its end opcode."));
    return QImage();
}

QByteArray pictDataToPDFData(const QByteArray& data, QString* error)
{
    QRectF frame;
    const QImage image = decodePictBitmaps(data, &frame, error);
    if (image.isNull())
        return QByteArray();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The block ends the painter and then the writer, which completes the PDF before the
        // buffer is read.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one unit is one point, so the frame serves as the drawing rectangle
        // unchanged.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF());
        writer.setPageSize(QPageSize(frame.size(), QPageSize::Point));
        QPainter painter(&writer);
        painter.drawImage(frame, image);
    }
    return buffer.data();
}
