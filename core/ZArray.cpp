/*
 * Keeps an untyped array of fixed-size elements in one byte buffer. Inserting, removing, appending
 * and setting the count check their arguments first and change mCount only after the buffer has
 * returned a pointer, so a failure leaves the count as it was.
 */
#include "ZArray.h"

#include <cstring>
#include <limits>

Z_Array::Z_Array(uint64_t elementSize) : mElementSize(elementSize) {}

Z_Array::~Z_Array() = default;

// Bytes of n elements; false when the product does not fit.
bool Z_Array::byteLength(uint64_t n, uint64_t& bytes) const
{
    // Dividing tests the product without overflowing. With 8-byte elements, 2^61 is the first
    // count refused.
    if (mElementSize && n > std::numeric_limits<uint64_t>::max() / mElementSize)
        return false;
    bytes = n * mElementSize;
    return true;
}

void* Z_Array::insertElements(uint64_t index, const void* elements, uint64_t n)
{
    uint64_t bytes = 0;
    // An index equal to the count is allowed and inserts at the end.
    if (index > mCount || n > std::numeric_limits<uint64_t>::max() - mCount || !byteLength(n, bytes))
        return nullptr;
    void* p = mStorage.insertBytes(index * mElementSize, elements, bytes);
    if (p)
        mCount += n;
    return p;
}

void* Z_Array::removeElements(uint64_t index, uint64_t n)
{
    // Written as a subtraction because index + n could wrap round and pass.
    if (index > mCount || n > mCount - index)
        return nullptr;
    void* p = mStorage.deleteBytes(index * mElementSize, n * mElementSize);
    if (p)
        mCount -= n;
    return p;
}

void* Z_Array::appendElements(uint64_t n)
{
    uint64_t bytes = 0;
    if (n > std::numeric_limits<uint64_t>::max() - mCount || !byteLength(n, bytes))
        return nullptr;
    void* p = mStorage.increaseLengthBy(bytes);
    if (p)
        mCount += n;
    return p;
}

void* Z_Array::setCount(uint64_t n)
{
    uint64_t bytes = 0;
    if (!byteLength(n, bytes))
        return nullptr;
    void* p = mStorage.setLength(bytes);
    if (!p)
        return nullptr;
    // A longer length within the capacity keeps whatever bytes were there.
    if (n > mCount)
        std::memset(static_cast<uint8_t*>(p) + mCount * mElementSize, 0, (n - mCount) * mElementSize);
    // Must follow the clearing above, which uses the old count to find the new elements.
    mCount = n;
    return p;
}

int64_t Z_Array::indexOfElement(const void* element) const
{
    if (mCount == 0 || mElementSize == 0)
        return -1;
    const auto* p = static_cast<const uint8_t*>(elements());
    // Bytes are compared, so differing padding makes otherwise equal elements differ.
    for (uint64_t i = 0; i < mCount; ++i, p += mElementSize) {
        if (std::memcmp(p, element, mElementSize) == 0)
            return static_cast<int64_t>(i);
    }
    return -1;
}

void* Z_Array::compact()
{
    return mStorage.compact();
}

void Z_Array::removeAll(bool compactToo)
{
    mCount = 0;
    mStorage.clear(compactToo);
}
