// Small helpers that the file layer's own sources share: big-endian fields of the records it
// reads and writes, and the error out-parameters of its calls.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace zfiles {

inline uint32_t be32(const uchar* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void put32(QByteArray& b, uint32_t v)
{
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// Stores the error number where the caller asked for it.
inline void setErr(int* err, int value)
{
    if (err)
        *err = value;
}

}  // namespace zfiles
