/*
 * Implements editable byte storage twice: over a shared QByteArray and over a block from realloc.
 * The base class expresses appending, inserting, deleting and replacing everything through
 * replaceBytes, and growing through setLength, so a subclass needs few primitives of its own.
 * Editing calls return a pointer to signal success and null for failure. Pointers into the content
 * must be fetched again after a change, as the storage may have moved.
 */
#include "ZMutableData.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

uint8_t gEmptySuccess = 0;

// QByteArray counts in qsizetype; anything beyond it cannot be represented.
constexpr uint64_t kMaxQtLength = static_cast<uint64_t>(std::numeric_limits<qsizetype>::max());

}  // namespace

// ---- ZMutableData

ZMutableData::~ZMutableData() = default;

void* ZMutableData::emptySuccess()
{
    // The address of a static byte: it is never null, belongs to no buffer and must not be freed.
    return &gEmptySuccess;
}

void* ZMutableData::increaseLengthBy(uint64_t n)
{
    const uint64_t len = length();
    // Compared by subtraction because len + n itself could wrap around.
    if (n > std::numeric_limits<uint64_t>::max() - len)
        return nullptr;
    return setLength(len + n);
}

void* ZMutableData::appendBytes(const void* bytes, uint64_t n)
{
    return replaceBytes(length(), 0, bytes, n);
}

void* ZMutableData::insertBytes(uint64_t position, const void* bytes, uint64_t n)
{
    return replaceBytes(position, 0, bytes, n);
}

void* ZMutableData::deleteBytes(uint64_t position, uint64_t n)
{
    return replaceBytes(position, n, nullptr, 0);
}

void* ZMutableData::setBytes(const void* bytes, uint64_t n)
{
    return replaceBytes(0, length(), bytes, n);
}

// ---- ZNSMutableData

ZNSMutableData::ZNSMutableData() : mData(std::make_shared<QByteArray>()) {}

ZNSMutableData::ZNSMutableData(std::shared_ptr<QByteArray> data) : mData(std::move(data)) {}

ZNSMutableData::~ZNSMutableData() = default;

bool ZNSMutableData::isNull() const
{
    return !mData;
}

void* ZNSMutableData::mutableBytes()
{
    // For an array shared with other QByteArray copies, data() detaches first, so writing through
    // the pointer does not alter those copies.
    return mData ? mData->data() : nullptr;
}

uint64_t ZNSMutableData::length() const
{
    return mData ? static_cast<uint64_t>(mData->size()) : 0;
}

void* ZNSMutableData::bytesIfLength(uint64_t expected)
{
    // Confirms that the edit produced the expected size before reporting success.
    return length() == expected ? mutableBytes() : nullptr;
}

void* ZNSMutableData::increaseLengthBy(uint64_t n)
{
    if (!mData)
        return nullptr;
    const uint64_t len = length();
    // The length comes from a qsizetype, so the subtraction cannot go below zero.
    if (n > kMaxQtLength - len)
        return nullptr;
    try {
        mData->append(static_cast<qsizetype>(n), '\0');
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return bytesIfLength(len + n);
}

void* ZNSMutableData::setLength(uint64_t n)
{
    if (!mData)
        return nullptr;
    const uint64_t len = length();
    // Growth fills the new bytes with zeros, unlike ZDataBuffer, which leaves them uninitialised.
    if (n > len)
        return increaseLengthBy(n - len);
    if (n < len)
        return deleteBytes(n, len - n);
    return mutableBytes();
}

void* ZNSMutableData::replaceBytes(uint64_t position, uint64_t oldLength, const void* bytes, uint64_t newLength)
{
    if (!mData || !rangeInContent(position, oldLength))
        return nullptr;
    const uint64_t len = length();
    // Only the net growth counts: replacing 4 bytes by 6 in a content of 10 needs room for 2 more.
    // The first test keeps the unsigned difference from wrapping.
    if (newLength > oldLength && newLength - oldLength > kMaxQtLength - len)
        return nullptr;
    try {
        mData->replace(static_cast<qsizetype>(position), static_cast<qsizetype>(oldLength),
                       QByteArrayView(static_cast<const char*>(bytes), static_cast<qsizetype>(newLength)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // oldLength lies within the content, so subtracting it first cannot wrap.
    return bytesIfLength(len - oldLength + newLength);
}

void* ZNSMutableData::appendBytes(const void* bytes, uint64_t n)
{
    if (!mData)
        return nullptr;
    const uint64_t len = length();
    if (n > kMaxQtLength - len)
        return nullptr;
    try {
        mData->append(QByteArrayView(static_cast<const char*>(bytes), static_cast<qsizetype>(n)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return bytesIfLength(len + n);
}

void* ZNSMutableData::deleteBytes(uint64_t position, uint64_t n)
{
    if (!mData || !rangeInContent(position, n))
        return nullptr;
    const uint64_t len = length();
    try {
        mData->remove(static_cast<qsizetype>(position), static_cast<qsizetype>(n));
    } catch (const std::bad_alloc&) {
        // Removing from a shared array copies it first.
        return nullptr;
    }
    return bytesIfLength(len - n);
}

// ---- ZDataBuffer

ZDataBuffer::~ZDataBuffer()
{
    // The block comes from realloc, so it must be released with free; a null pointer is allowed.
    std::free(mBytes);
}

// The source is left null with zero length and capacity, so its destructor frees nothing and it
// can be filled again.
ZDataBuffer::ZDataBuffer(ZDataBuffer&& other) noexcept
    : mBytes(std::exchange(other.mBytes, nullptr)),
      mLength(std::exchange(other.mLength, 0)),
      mCapacity(std::exchange(other.mCapacity, 0))
{
}

ZDataBuffer& ZDataBuffer::operator=(ZDataBuffer&& other) noexcept
{
    // Without this test, moving a buffer onto itself would free the block it is about to take
    // over.
    if (this != &other) {
        std::free(mBytes);
        mBytes = std::exchange(other.mBytes, nullptr);
        mLength = std::exchange(other.mLength, 0);
        mCapacity = std::exchange(other.mCapacity, 0);
    }
    return *this;
}

bool ZDataBuffer::isNull() const
{
    return mBytes == nullptr;
}

void* ZDataBuffer::mutableBytes()
{
    return mBytes;
}

uint64_t ZDataBuffer::length() const
{
    return mLength;
}

void* ZDataBuffer::setLength(uint64_t n)
{
    // Within the capacity only the length changes, so shrinking keeps the block and its memory.
    if (n > mCapacity) {
        // Doubling a larger n would overflow.
        if (n > std::numeric_limits<uint64_t>::max() / 2)
            return nullptr;
        // Asking for 100 bytes allocates 200, so a later 150 needs no new block. On failure
        // realloc leaves the old block intact, which is why the members are set only afterwards.
        void* grown = std::realloc(mBytes, n * 2);
        if (!grown)
            return nullptr;
        mBytes = static_cast<uint8_t*>(grown);
        mCapacity = n * 2;
    }
    mLength = n;
    return result();
}

void* ZDataBuffer::replaceBytes(uint64_t position, uint64_t oldLength, const void* bytes, uint64_t newLength)
{
    if (!rangeInContent(position, oldLength))
        return nullptr;
    const uint64_t len = mLength;
    // Space is made before any byte moves, so a failure leaves the content as it was. Growing may
    // move the block, so the source bytes must not lie inside this buffer.
    if (newLength >= oldLength && !increaseLengthBy(newLength - oldLength))
        return nullptr;
    // Replacing 2 bytes at position 1 of "abcdef" by 3 moves the tail "def" (6 - 1 - 2 = 3 bytes)
    // from offset 3 to 4. The two ranges overlap, hence memmove.
    if (newLength != oldLength)
        std::memmove(mBytes + position + newLength, mBytes + position + oldLength, len - position - oldLength);
    if (newLength)
        std::memcpy(mBytes + position, bytes, newLength);
    // A shorter replacement reduces the length only now, after the tail has been moved down.
    if (newLength < oldLength)
        mLength = len - (oldLength - newLength);
    return result();
}

void* ZDataBuffer::reserve(uint64_t n)
{
    const uint64_t len = mLength;
    if (!increaseLengthBy(n))
        return nullptr;
    // Growing and then restoring the length keeps just the capacity: with length 10, reserve(20)
    // makes sure that 30 bytes fit without another allocation.
    mLength = len;
    return result();
}

void* ZDataBuffer::compact()
{
    if (!mBytes)
        return result();
    // An empty buffer keeps one byte so that it still counts as allocated.
    void* shrunk = std::realloc(mBytes, mLength ? mLength : 1);
    // If shrinking fails, the larger block and its capacity remain in use, so nothing is lost.
    if (shrunk) {
        mBytes = static_cast<uint8_t*>(shrunk);
        // For an empty buffer this records 0 although one byte is held, so the next growth goes
        // through realloc.
        mCapacity = mLength;
    }
    return result();
}

void* ZDataBuffer::clear(bool compactToo)
{
    mLength = 0;
    // Without compacting, the block stays allocated for the next filling.
    if (compactToo)
        return compact();
    return result();
}

// ---- ZData

ZData::ZData(const QByteArray& data) : bytes(data.constData()), length(static_cast<uint64_t>(data.size())) {}
