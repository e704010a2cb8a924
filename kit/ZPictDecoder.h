// Version-2 PICT pictures reduced to their bitmaps: the copy-bits opcodes (BitsRect,
// PackBitsRect, DirectBitsRect and their region forms) are drawn; a picture using any other
// drawing opcode cannot be shown and gives a null image.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>

// The data without the 512-byte file header. The frame is in points. A null image when the
// picture cannot be drawn: malformed, truncated, rows shorter than their pixels, or larger than
// the pixels that can be drawn in memory; `error` then says why.
QImage decodePictBitmaps(const QByteArray& data, QRectF* frame = nullptr, QString* error = nullptr);
// One PDF page of the picture's frame, or empty data (and `error` says why).
QByteArray pictDataToPDFData(const QByteArray& data, QString* error = nullptr);
inline QByteArray pictToPDFData(const QByteArray& data)
{
    return pictDataToPDFData(data);
}
