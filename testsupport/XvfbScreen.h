// The screen of an Xvfb started with -fbdir: the XWD dump the server keeps current in that
// folder ("Xvfb_screen0"). Header only, so that test programs without a GUI link no Qt Gui.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

namespace ztest {

// An empty image when the dump is missing, cut short or not 32 bits a pixel.
inline QImage readXvfbScreen(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray d = f.readAll();
    if (d.size() < 100)
        return {};
    const auto field = [&d](int i) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(d.constData()) + 4 * i);
    };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const quint32 bitsPerPixel = field(11), bytesPerLine = field(12), ncolors = field(19);
    const qsizetype offset = qsizetype(headerSize) + qsizetype(ncolors) * 12;
    if (bitsPerPixel != 32 || d.size() < offset + qsizetype(bytesPerLine) * height)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const uchar* row = reinterpret_cast<const uchar*>(d.constData()) + offset + qsizetype(y) * bytesPerLine;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x)
            out[x] = byteOrder == 0 ? qFromLittleEndian<quint32>(row + 4 * x) : qFromBigEndian<quint32>(row + 4 * x);
    }
    return image;
}

}  // namespace ztest
