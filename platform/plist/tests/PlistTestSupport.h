// Helpers shared by the property-list tests.
#pragma once

#include "PlistValue.h"

#include <QStringList>

#include <ostream>
#include <vector>

// Lets gtest show values in failure messages.
inline void PrintTo(const PlistValue& v, std::ostream* os)
{
    *os << v.description().toStdString();
}

// A binary property list from raw object bytes: object i is objects[i]; offsets take
// `offsetSize` bytes.
inline QByteArray makeBinary(const std::vector<QByteArray>& objects, int refSize = 1, uint64_t top = 0,
                             int offsetSize = 4)
{
    QByteArray out("bplist00");
    std::vector<uint64_t> offsets;
    for (const QByteArray& o : objects) {
        offsets.push_back(uint64_t(out.size()));
        out += o;
    }
    const uint64_t table = uint64_t(out.size());
    for (uint64_t off : offsets) {
        // Offsets wider than 64 bits (refused by the reader) get zero bytes above the value.
        for (int k = offsetSize - 1; k >= 0; --k)
            out += char(k < 8 ? (off >> (8 * k)) & 0xFF : 0);
    }
    QByteArray trailer(32, '\0');
    trailer[6] = char(offsetSize);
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

// The keys of a binary property list's top dictionary in the order the file lists them
// (the reader's dictionaries are sorted maps and cannot show it). Empty when the top object is
// not a dictionary of string keys.
inline QStringList binaryTopKeys(const QByteArray& bin)
{
    const auto* b = reinterpret_cast<const uchar*>(bin.constData());
    auto be = [&](qsizetype at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | b[at + i];
        return v;
    };
    if (bin.size() < 40)
        return {};
    const qsizetype t = bin.size() - 32;
    const int offsetSize = b[t + 6], refSize = b[t + 7];
    const uint64_t top = be(t + 16, 8), table = be(t + 24, 8);
    auto offsetOf = [&](uint64_t i) { return qsizetype(be(qsizetype(table + i * offsetSize), offsetSize)); };
    // A count below 15 is in the marker; else an integer object follows it.
    auto countAt = [&](qsizetype at, qsizetype* payload) {
        if ((b[at] & 0x0F) != 0x0F) {
            *payload = at + 1;
            return uint64_t(b[at] & 0x0F);
        }
        const int n = 1 << (b[at + 1] & 0x0F);
        *payload = at + 2 + n;
        return be(at + 2, n);
    };
    const qsizetype dictAt = offsetOf(top);
    if ((b[dictAt] >> 4) != 0xD)
        return {};
    qsizetype refs = 0;
    const uint64_t count = countAt(dictAt, &refs);
    QStringList keys;
    for (uint64_t i = 0; i < count; ++i) {
        const qsizetype keyAt = offsetOf(be(refs + qsizetype(i) * refSize, refSize));
        qsizetype text = 0;
        const uint64_t n = countAt(keyAt, &text);
        if ((b[keyAt] >> 4) == 0x5) {
            keys << QString::fromLatin1(bin.constData() + text, qsizetype(n));
        } else if ((b[keyAt] >> 4) == 0x6) {
            QString s;
            for (uint64_t k = 0; k < n; ++k)
                s += QChar(char16_t(be(text + 2 * qsizetype(k), 2)));
            keys << s;
        } else {
            return {};
        }
    }
    return keys;
}
