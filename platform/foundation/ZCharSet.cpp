/*
 * Builds sets of code points and answers membership, set operations and searches in text. The
 * operations count on the ranges being sorted, disjoint and not touching: fromRanges brings loose
 * ranges into that form, and inverted keeps it by walking the gaps. Union goes back through
 * fromRanges, and subtraction is made of the other two. Text is read through codePointAt, so a
 * surrogate pair counts as one code point.
 */
#include "ZCharSet.h"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>

namespace {
constexpr char32_t kMaxCodePoint = 0x10FFFF;
}

ZCharSet ZCharSet::fromRanges(std::vector<std::pair<char32_t, char32_t>> ranges)
{
    // Sorted by first code point, a range can only meet the last one kept, so one pass is enough.
    std::sort(ranges.begin(), ranges.end());
    ZCharSet set;
    for (auto [first, last] : ranges) {
        if (first > last || first > kMaxCodePoint)
            continue;
        last = std::min(last, kMaxCodePoint);
        // The + 1 also joins ranges that merely touch: a-c and d-f become a-f. Ends are already
        // cut to the highest code point, so it cannot overflow.
        if (!set.mRanges.empty() && first <= set.mRanges.back().second + 1)
            set.mRanges.back().second = std::max(set.mRanges.back().second, last);
        else
            set.mRanges.emplace_back(first, last);
    }
    return set;
}

ZCharSet ZCharSet::fromString(const QString& chars)
{
    std::vector<std::pair<char32_t, char32_t>> ranges;
    for (qsizetype i = 0; i < chars.size();) {
        int len = 1;
        const char32_t c = codePointAt(chars, i, &len);
        ranges.emplace_back(c, c);
        i += len;
    }
    return fromRanges(std::move(ranges));
}

ZCharSet ZCharSet::fromPattern(const QString& icuPattern)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern(reinterpret_cast<const UChar*>(icuPattern.utf16()), int32_t(icuPattern.size()));
    icu::UnicodeSet uset(pattern, status);
    ZCharSet set;
    // A pattern that ICU rejects gives an empty set, which the caller cannot tell from a pattern
    // that matches nothing.
    if (U_FAILURE(status))
        return set;
    for (int32_t i = 0; i < uset.getRangeCount(); ++i)
        set.mRanges.emplace_back(char32_t(uset.getRangeStart(i)), char32_t(uset.getRangeEnd(i)));
    return set;
}

bool ZCharSet::contains(char32_t c) const
{
    // The only range that can hold the code point is the last one starting at or before it.
    auto it =
        std::upper_bound(mRanges.begin(), mRanges.end(), c, [](char32_t v, const auto& r) { return v < r.first; });
    if (it == mRanges.begin())
        return false;
    --it;
    return c <= it->second;
}

ZCharSet ZCharSet::inverted() const
{
    ZCharSet out;
    char32_t next = 0;
    for (auto [first, last] : mRanges) {
        if (first > next)
            out.mRanges.emplace_back(next, first - 1);
        // The first code point not yet covered. After a range that ends at 0x10FFFF it lies beyond
        // the limit, and no tail is added below.
        next = last + 1;
    }
    if (next <= kMaxCodePoint)
        out.mRanges.emplace_back(next, kMaxCodePoint);
    return out;
}

ZCharSet ZCharSet::united(const ZCharSet& other) const
{
    auto ranges = mRanges;
    ranges.insert(ranges.end(), other.mRanges.begin(), other.mRanges.end());
    return fromRanges(std::move(ranges));
}

// For A = 0-9 and B = 3-5: the complement of A starts at 10, with B it is 3-5 and 10 onwards, and
// inverting that leaves 0-2 and 6-9.
ZCharSet ZCharSet::subtracted(const ZCharSet& other) const
{
    // A minus B is the complement of (complement A) united with B.
    return inverted().united(other).inverted();
}

uint64_t ZCharSet::size() const
{
    uint64_t n = 0;
    for (auto [first, last] : mRanges)
        n += uint64_t(last - first) + 1;
    return n;
}

char32_t codePointAt(const QString& s, qsizetype index, int* unitLength)
{
    const char16_t c = s.at(index).unicode();
    // A high surrogate counts as half of a pair only when a low one follows: D83D DE00 gives 1F600
    // with length 2. The index must lie inside the string.
    if (QChar::isHighSurrogate(c) && index + 1 < s.size()) {
        const char16_t d = s.at(index + 1).unicode();
        if (QChar::isLowSurrogate(d)) {
            if (unitLength)
                *unitLength = 2;
            return QChar::surrogateToUcs4(c, d);
        }
    }
    if (unitLength)
        *unitLength = 1;
    return c;
}

qsizetype findCharFromSet(const QString& s, const ZCharSet& set, qsizetype from, qsizetype to)
{
    // The end limits where a code point may start, not where it ends: a pair whose first unit is
    // the last before it is still read whole.
    to = std::min(to, s.size());
    const auto& ranges = set.ranges();
    // The gap between two ranges of the set that the last code point fell in: the code points
    // of one script mostly share it, and need no search then.
    char32_t gapFirst = 1, gapLast = 0;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to;) {
        int len = 1;
        const char32_t c = codePointAt(s, i, &len);
        if (c < gapFirst || c > gapLast) {
            const auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                             [](char32_t v, const auto& r) { return v < r.first; });
            if (it != ranges.begin() && c <= std::prev(it)->second)
                return i;
            // Reached only for a code point outside the set, so the gap runs from behind the range
            // before it to ahead of the next. With 30-39 and 41-5A in hex, 3A gives the gap 3A-40.
            // An empty set gives one gap over everything, hence a single search.
            gapFirst = it == ranges.begin() ? 0 : std::prev(it)->second + 1;
            gapLast = it == ranges.end() ? char32_t(0x10FFFF) : it->first - 1;
        }
        i += len;
    }
    return -1;
}
