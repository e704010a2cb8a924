// Plain byte-range helpers and the Shift-JIS byte classes.
// Null bytes with length 0 are an empty range everywhere.
#pragma once

#include "ZRange.h"

#include <array>
#include <cstdint>

// Flags of shiftJISByteClasses; a byte can carry both.
constexpr uint8_t kShiftJISLeadByte = 1;
constexpr uint8_t kShiftJISTrailByte = 2;

constexpr std::array<uint8_t, 256> initShiftJISByteClasses()
{
    std::array<uint8_t, 256> classes{};
    for (unsigned b = 0; b < 256; ++b) {
        uint8_t c = 0;
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
            c |= kShiftJISLeadByte;
        if (b >= 0x40 && b <= 0xFC && b != 0x7F)
            c |= kShiftJISTrailByte;
        classes[b] = c;
    }
    return classes;
}

// Built at compile time, so it is ready before any code runs.
inline constexpr std::array<uint8_t, 256> shiftJISByteClasses = initShiftJISByteClasses();

bool bytesEqual(const void* a, uint64_t aLength, const void* b, uint64_t bLength);
bool bytesHavePrefix(const void* bytes, uint64_t length, const void* prefix, uint64_t prefixLength);
bool bytesHaveSuffix(const void* bytes, uint64_t length, const void* suffix, uint64_t suffixLength);

// Offset of the first occurrence of the needle; 0 for an empty needle, NSNotFound when absent.
uint64_t findBytes(const void* bytes, uint64_t length, const void* needle, uint64_t needleLength);

// Index of the last occurrence of the byte; NSNotFound when absent.
uint64_t lastIndexOfByte(const void* bytes, uint64_t length, uint8_t byte);
