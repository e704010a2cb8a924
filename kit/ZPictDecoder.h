// Version-2 PICT pictures reduced to their bitmaps: the copy-bits opcodes (BitsRect,
// PackBitsRect, DirectBitsRect and their region forms) are drawn; a picture using any other
// drawing opcode cannot be shown and gives a null image.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>

// The data without the 512-byte file header. The frame is in points.
QImage decodePictBitmaps(const QByteArray& data, QRectF* frame = nullptr);
// One PDF page of the picture's frame, or empty data.
QByteArray pictDataToPDFData(const QByteArray& data);
inline QByteArray pictToPDFData(const QByteArray& data) { return pictDataToPDFData(data); }
