// Big-endian writers for the PICT pictures that the tests and the fuzz target put together
// field by field.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace pictwriter {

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

// A QuickDraw rectangle: top, left, bottom, right.
inline void putRect(QByteArray& b, int top, int left, int bottom, int right)
{
    put16(b, top), put16(b, left), put16(b, bottom), put16(b, right);
}

}  // namespace pictwriter
