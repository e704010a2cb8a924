// Helpers shared by the property-list tests.
#pragma once

#include "PlistValue.h"

#include <ostream>
#include <vector>

// Lets gtest show values in failure messages.
inline void PrintTo(const PlistValue& v, std::ostream* os)
{
    *os << v.description().toStdString();
}

// A binary property list from raw object bytes: object i is objects[i]; offsets are 4 bytes.
inline QByteArray makeBinary(const std::vector<QByteArray>& objects, int refSize = 1,
                             uint64_t top = 0)
{
    QByteArray out("bplist00");
    std::vector<uint32_t> offsets;
    for (const QByteArray& o : objects) {
        offsets.push_back(uint32_t(out.size()));
        out += o;
    }
    const uint64_t table = uint64_t(out.size());
    for (uint32_t off : offsets) {
        for (int k = 3; k >= 0; --k)
            out += char((off >> (8 * k)) & 0xFF);
    }
    QByteArray trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = char(refSize);
    for (int k = 0; k < 8; ++k) {
        trailer[15 - k] = char((uint64_t(objects.size()) >> (8 * k)) & 0xFF);
        trailer[23 - k] = char((top >> (8 * k)) & 0xFF);
        trailer[31 - k] = char((table >> (8 * k)) & 0xFF);
    }
    return out + trailer;
}

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out += char(b);
    return out;
}
