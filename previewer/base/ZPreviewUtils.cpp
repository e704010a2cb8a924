/*
 * Copies and reserves array storage as raw bytes, converts colours, and translates rectangles and
 * ranges into begin and end form. The functions share no state.
 */
#include "ZPreviewUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The target is emptied before the source's count is read, so the two must be different arrays.
void* Z_Array_copyFrom(Z_Array& array, const Z_Array& other)
{
    if (array.elementSize() != other.elementSize())
        return nullptr;
    array.removeAll(false);
    void* p = array.setCount(other.count());
    if (p && other.count())
        std::memcpy(p, other.elements(), other.count() * other.elementSize());
    return p;
}

void* Z_Array_reserveElements(Z_Array& array, uint64_t n)
{
    const uint64_t count = array.count();
    // Keeps count + n from wrapping round to a small number.
    if (n > UINT64_MAX - count)
        return nullptr;
    // The buffer never gives its block back when the length shrinks, so growing the count
    // and setting it back leaves the room in place.
    if (!array.setCount(count + n))
        return nullptr;
    return array.setCount(count);
}

ZRGB cmykToRGB(double c, double m, double y, double k)
{
    // With c 0.5 and k 0.2 the ink is 0.5 * 0.8 + 0.2 = 0.6, so red is 0.4.
    auto one = [k](double v) { return 1.0 - std::min(1.0, v * (1.0 - k) + k); };
    return {one(c), one(m), one(y)};
}

bool rgbNearlyEqual(const ZRGB& a, const ZRGB& b)
{
    return std::fabs(a.red - b.red) <= 0.001 && std::fabs(a.green - b.green) <= 0.001 &&
           std::fabs(a.blue - b.blue) <= 0.001;
}

void getRectMinMaxPoints(const QRectF& rect, QPointF* origin, QPointF* farCorner)
{
    if (origin)
        *origin = QPointF(rect.x(), rect.y());
    if (farCorner)
        *farCorner = QPointF(rect.x() + rect.width(), rect.y() + rect.height());
}

// Expects begin <= end, as the unsigned difference would wrap otherwise; 3 and 7 give length 4.
ZRange rangeFromBeginEnd(uint64_t begin, uint64_t end)
{
    return {begin, end == NSNotFound ? NSNotFound : end - begin};
}

void getBeginEndOfRange(uint64_t location, uint64_t length, uint64_t* begin, uint64_t* end)
{
    if (begin)
        *begin = location;
    if (end)
        *end = location == NSNotFound ? NSNotFound : location + length;
}
