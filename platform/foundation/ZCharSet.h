// A set of Unicode code points, kept as sorted ranges.
#pragma once

#include <QString>

#include <utility>
#include <vector>

class ZCharSet {
public:
    ZCharSet() = default;
    // Inclusive [first, last] ranges in any order; overlaps are joined.
    static ZCharSet fromRanges(std::vector<std::pair<char32_t, char32_t>> ranges);
    static ZCharSet fromString(const QString& chars);
    // Code points of a Unicode property, through ICU ("[:Zs:]" style patterns).
    static ZCharSet fromPattern(const QString& icuPattern);

    bool contains(char32_t c) const;
    bool isEmpty() const { return mRanges.empty(); }
    ZCharSet inverted() const;
    ZCharSet united(const ZCharSet& other) const;
    ZCharSet subtracted(const ZCharSet& other) const;
    // Number of code points in the set.
    uint64_t size() const;
    const std::vector<std::pair<char32_t, char32_t>>& ranges() const { return mRanges; }

    bool operator==(const ZCharSet&) const = default;

private:
    std::vector<std::pair<char32_t, char32_t>> mRanges;  // sorted, disjoint, not touching
};

// The code point that starts at the index (a lone surrogate stands for itself) and its
// length in UTF-16 units.
char32_t codePointAt(const QString& s, qsizetype index, int* unitLength = nullptr);

// The first code point of the set in [from, to): its index, or -1.
qsizetype findCharFromSet(const QString& s, const ZCharSet& set, qsizetype from, qsizetype to);
