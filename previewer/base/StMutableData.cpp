/*
 * Edits a byte sequence in fixed storage and moves it to a growable buffer once it no longer fits.
 * Append, insert, delete and set all come down to replaceBytes, which checks the range, makes room
 * and hands on to the buffer that current() picks. After the move the inner bytes are stale, so a
 * pointer obtained earlier no longer shows the content.
 */
#include "StMutableData.h"

#include <cstring>
#include <limits>

void* StBuffer_Imp::setLength(uint64_t n)
{
    if (n > mCapacity)
        return nullptr;
    // Bytes gained by growing are not cleared.
    mLength = n;
    return mBytes;
}

void* StBuffer_Imp::replaceBytes(uint64_t position, uint64_t oldLength, const void* bytes, uint64_t newLength)
{
    if (!rangeInContent(position, oldLength))
        return nullptr;
    // With length 10, position 2, oldLength 3 and newLength 5, rest is 5 and kept is 7; the tail
    // moves from offset 5 to 7 and the length becomes 12.
    const uint64_t rest = mLength - position - oldLength;
    const uint64_t kept = mLength - oldLength;
    // Subtracting from the capacity avoids a sum that could wrap around.
    if (newLength > mCapacity || kept > mCapacity - newLength)
        return nullptr;
    // The tail moves first, or a longer replacement would overwrite it.
    std::memmove(mBytes + position + newLength, mBytes + position + oldLength, rest);
    if (newLength) {
        if (bytes)
            std::memmove(mBytes + position, bytes, newLength);
        else
            std::memset(mBytes + position, 0, newLength);
    }
    mLength = kept + newLength;
    return mBytes;
}

StMutableData_Imp::~StMutableData_Imp() = default;

ZMutableData& StMutableData_Imp::current()
{
    return mOverflow ? static_cast<ZMutableData&>(*mOverflow) : mInner;
}

const ZMutableData& StMutableData_Imp::current() const
{
    return mOverflow ? static_cast<const ZMutableData&>(*mOverflow) : mInner;
}

bool StMutableData_Imp::makeRoomFor(uint64_t newLength)
{
    if (mOverflow || newLength <= mInner.capacity())
        return true;
    auto overflow = std::make_unique<ZNSMutableData>();
    if (!overflow->setLength(mInner.length()))
        return false;
    if (mInner.length())
        std::memcpy(overflow->mutableBytes(), mInner.mutableBytes(), mInner.length());
    // Set last, so that a failure above leaves the inner buffer current.
    mOverflow = std::move(overflow);
    return true;
}

bool StMutableData_Imp::isNull() const
{
    return current().isNull();
}
void* StMutableData_Imp::mutableBytes()
{
    return current().mutableBytes();
}
uint64_t StMutableData_Imp::length() const
{
    return current().length();
}

void* StMutableData_Imp::setLength(uint64_t n)
{
    if (!mOverflow && n > mInner.capacity()) {
        auto overflow = std::make_unique<ZNSMutableData>();
        void* p = overflow->setLength(n);
        if (!p)
            return nullptr;
        if (mInner.length())
            std::memcpy(p, mInner.mutableBytes(), mInner.length());
        mOverflow = std::move(overflow);
        return p;
    }
    return current().setLength(n);
}

void* StMutableData_Imp::increaseLengthBy(uint64_t n)
{
    const uint64_t len = length();
    if (n > std::numeric_limits<uint64_t>::max() - len)
        return nullptr;
    return setLength(len + n);
}

// Every change that would not fit the inner buffer moves to the overflow one first, so that
// appending past the inner capacity grows the buffer instead of failing.
void* StMutableData_Imp::replaceBytes(uint64_t position, uint64_t oldLength, const void* bytes, uint64_t newLength)
{
    const uint64_t len = length();
    // Checked before making room, so a bad range never causes the move.
    if (position > len || oldLength > len - position)
        return nullptr;
    const uint64_t kept = len - oldLength;
    if (newLength > std::numeric_limits<uint64_t>::max() - kept)
        return nullptr;
    if (!makeRoomFor(kept + newLength))
        return nullptr;
    return current().replaceBytes(position, oldLength, bytes, newLength);
}

void* StMutableData_Imp::appendBytes(const void* bytes, uint64_t n)
{
    return replaceBytes(length(), 0, bytes, n);
}

void* StMutableData_Imp::insertBytes(uint64_t position, const void* bytes, uint64_t n)
{
    return replaceBytes(position, 0, bytes, n);
}

void* StMutableData_Imp::deleteBytes(uint64_t position, uint64_t n)
{
    // The content can only shrink here, so this never leaves the inner buffer.
    return replaceBytes(position, n, nullptr, 0);
}

void* StMutableData_Imp::setBytes(const void* bytes, uint64_t n)
{
    return replaceBytes(0, length(), bytes, n);
}
