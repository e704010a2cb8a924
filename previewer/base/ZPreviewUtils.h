// Small helpers of the previewer over the shared types: whole-array copies and reservations,
// colour conversions of the colour specials, and begin/end forms of rectangles and ranges.
#pragma once

#include "ZArray.h"
#include "ZRange.h"

#include <QPointF>
#include <QRectF>

// Empties the storage (keeping its block) and copies the other array in; both arrays must
// have the same element size. The storage bytes, or null when it cannot hold them.
void* Z_Array_copyFrom(Z_Array& array, const Z_Array& other);
// Grows the storage so that n further elements fit, keeping the count; null when it cannot.
void* Z_Array_reserveElements(Z_Array& array, uint64_t n);

struct ZRGB {
    double red = 0, green = 0, blue = 0;
};
// Each component 1 - min(1, component x (1 - k) + k); all values between 0 and 1.
ZRGB cmykToRGB(double c, double m, double y, double k);
// Each of the three components within 0.001.
bool rgbNearlyEqual(const ZRGB& a, const ZRGB& b);

void getRectMinMaxPoints(const QRectF& rect, QPointF* origin, QPointF* farCorner);
// Length end - begin, or NSNotFound when end is NSNotFound.
ZRange rangeFromBeginEnd(uint64_t begin, uint64_t end);
// End location + length, or NSNotFound when the location is; either output may be null.
void getBeginEndOfRange(uint64_t location, uint64_t length, uint64_t* begin, uint64_t* end);
