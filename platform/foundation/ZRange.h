// A range of UTF-16 units, bytes or elements, and the "not found" location.
#pragma once

#include <cstdint>

constexpr uint64_t NSNotFound = 0x7FFFFFFFFFFFFFFF;

struct ZRange {
    uint64_t location = 0;
    uint64_t length = 0;

    constexpr uint64_t end() const { return location + length; }
    constexpr bool contains(uint64_t index) const { return index >= location && index < end(); }
    constexpr bool isNotFound() const { return location == NSNotFound; }
    constexpr bool operator==(const ZRange&) const = default;

    static constexpr ZRange notFound() { return {NSNotFound, 0}; }
};

// The overlap of two ranges; an empty range at the later start when they do not meet.
constexpr ZRange intersectionRange(ZRange a, ZRange b)
{
    const uint64_t start = a.location > b.location ? a.location : b.location;
    const uint64_t e = a.end() < b.end() ? a.end() : b.end();
    return e > start ? ZRange{start, e - start} : ZRange{start, 0};
}
