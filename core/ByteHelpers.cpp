/*
 * Compares and searches raw memory given as pointer and length. The equality, prefix and suffix
 * tests check the lengths first and then share one memcmp wrapper, while the forward search goes
 * through std::string_view. A zero length never reads through its pointer.
 */
#include "ByteHelpers.h"

#include <cstring>
#include <string_view>

namespace {

// memcmp wants valid pointers even for zero bytes.
bool sameBytes(const void* a, const void* b, uint64_t n)
{
    return n == 0 || std::memcmp(a, b, n) == 0;
}

std::string_view view(const void* bytes, uint64_t length)
{
    return length ? std::string_view(static_cast<const char*>(bytes), length) : std::string_view();
}

}  // namespace

bool bytesEqual(const void* a, uint64_t aLength, const void* b, uint64_t bLength)
{
    return aLength == bLength && sameBytes(a, b, aLength);
}

bool bytesHavePrefix(const void* bytes, uint64_t length, const void* prefix, uint64_t prefixLength)
{
    return prefixLength <= length && sameBytes(bytes, prefix, prefixLength);
}

bool bytesHaveSuffix(const void* bytes, uint64_t length, const void* suffix, uint64_t suffixLength)
{
    // The length test comes first because the unsigned subtraction after it would wrap for a
    // suffix longer than the bytes.
    return suffixLength <= length &&
           sameBytes(static_cast<const uint8_t*>(bytes) + (length - suffixLength), suffix, suffixLength);
}

uint64_t findBytes(const void* bytes, uint64_t length, const void* needle, uint64_t needleLength)
{
    const size_t at = view(bytes, length).find(view(needle, needleLength));
    return at == std::string_view::npos ? NSNotFound : at;
}

uint64_t lastIndexOfByte(const void* bytes, uint64_t length, uint8_t byte)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    // i stays one above the index, so the unsigned counter can end at 0 without wrapping.
    for (uint64_t i = length; i > 0; --i) {
        if (p[i - 1] == byte)
            return i - 1;
    }
    return NSNotFound;
}
