// Graphics files that the cell tests make for themselves: bitmaps in the image formats, a PDF
// page, an EPS and a version-2 PICT, each of one solid colour; and the file reference and the
// view's delegate that the cell and source tests share.
#pragma once

#include "TestFiles.h"
#include "ZBEditViewDelegate.h"
#include "ZBFileRef.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace gtest_files {

inline ZBFileRefPtr ref(const QString& path)
{
    return ZBFileRef::fileRefWithPath(path);
}

// The delegate of a view whose document is the given file.
struct DocDelegate : ZBEditViewDelegate {
    ZBFileRefPtr docFRef() const override { return doc; }
    ZBFileRefPtr doc;
};

// A bitmap of the size and colour at the resolution, in the format of the path's extension.
inline QString writeBitmap(const QString& path, int width, int height, const QColor& color, double dpi = 72,
                           const char* format = nullptr)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    // Written with its resolution (72 dpi as 2835 dots per meter), as other programs write it.
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QString ext = path.section(QLatin1Char('.'), -1).toLower();
    image.save(&buffer, format ? format : (ext == QLatin1String("jpg") ? "JPEG" : qPrintable(ext.toUpper())), 95);
    return ztest::writeFile(path, bytes);
}

// One page of the size in points, filled with the colour.
inline QString writePdf(const QString& path, double width, double height, const QColor& color)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRectF(0, 0, width, height), color);
    painter.end();
    return path;
}

inline QString writeEps(const QString& path, int width, int height, const QColor& color)
{
    const QByteArray eps = QStringLiteral("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 %1 %2\n%%EndComments\n"
                                          "%3 %4 %5 setrgbcolor 0 0 %1 %2 rectfill\nshowpage\n%%EOF\n")
                               .arg(width)
                               .arg(height)
                               .arg(color.redF())
                               .arg(color.greenF())
                               .arg(color.blueF())
                               .toLatin1();
    return ztest::writeFile(path, eps);
}

inline void put16(QByteArray& b, int v)
{
    b.append(char(v >> 8 & 0xFF));
    b.append(char(v & 0xFF));
}
inline void put32(QByteArray& b, uint32_t v)
{
    put16(b, int(v >> 16));
    put16(b, int(v & 0xFFFF));
}
inline void putRect(QByteArray& b, int top, int left, int bottom, int right)
{
    put16(b, top), put16(b, left), put16(b, bottom), put16(b, right);
}

// A version-2 picture of one unpacked 32-bit DirectBitsRect, without the 512-byte header.
inline QByteArray pictData(int width, int height, const QColor& color)
{
    QByteArray b;
    put16(b, 0);
    putRect(b, 0, 0, height, width);
    put16(b, 0x0011), put16(b, 0x02FF);
    put16(b, 0x0C00), b.append(QByteArray(24, 0));
    put16(b, 0x001E);
    put16(b, 0x009A), put32(b, 0xFF);
    put16(b, 0x8000 | (width * 4));
    putRect(b, 0, 0, height, width);
    put16(b, 0), put16(b, 1), put32(b, 0), put32(b, 0x00480000), put32(b, 0x00480000);
    put16(b, 16), put16(b, 32), put16(b, 3), put16(b, 8), put32(b, 0), put32(b, 0), put32(b, 0);
    putRect(b, 0, 0, height, width);
    putRect(b, 0, 0, height, width);
    put16(b, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            b.append(char(0));
            b.append(char(color.red()));
            b.append(char(color.green()));
            b.append(char(color.blue()));
        }
    put16(b, 0x00FF);
    return b;
}

inline QString writePict(const QString& path, int width, int height, const QColor& color)
{
    return ztest::writeFile(path, QByteArray(512, '\0') + pictData(width, height, color));
}

// Whether the pixel is near the colour.
inline bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace gtest_files
