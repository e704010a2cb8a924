// A list of byte strings stored end to end in one buffer, with one start offset per string
// plus the end offset of the last. Strings are raw bytes without terminators.
#pragma once

#include "ZArray.h"

#include <cstdint>

class ZStrArray {
public:
    ZStrArray();
    virtual ~ZStrArray();

    uint64_t count() const;

    // The bytes and length of string i; null and 0 when i is out of range. An empty string in
    // range gives a non-null pointer.
    const void* stringAt(uint64_t index, uint64_t& length) const;

    // Inserts before index (index = count appends); false when the index is out of range or
    // the storage could not grow, and then nothing changed.
    bool insertString(uint64_t index, const void* bytes, uint64_t n);

    void compact();
    void removeAll(bool compactToo);

    const ZArray<uint64_t>& offsets() const { return mOffsets; }

private:
    ZArray<uint64_t> mOffsets;
    ZDataBuffer mBytes;
};
