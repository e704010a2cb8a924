/*
 * Holds a text as either a plain or an attributed string, replaces matches in both forms, and
 * supplies ready-made character sets. The setters fill one form and empty the other, with
 * mIsAttributed telling which one counts; makeAttributed moves a plain text over and does not go
 * back. Both replace methods run the same loop with a different finder. The ready-made sets are
 * built with their inverses on first use and stay for the life of the process, so pointers to them
 * can be kept, as ZCharSetLoop does while it splits a string into runs inside and outside a set.
 */
#include "ZBText.h"

#include "StringUtils.h"
#include "TextEncoding.h"

#include <map>
#include <memory>

ZBText ZBText::textWithStr_isMutable(const QString& str, bool isMutable)
{
    ZBText t;
    t.setStr_isMutable(str, isMutable);
    return t;
}

ZBText ZBText::textWithStr_isMutable(const ZAttrString& str, bool isMutable)
{
    ZBText t;
    t.setStr_isMutable(str, isMutable);
    return t;
}

ZBText ZBText::textWithNothing()
{
    ZBText t;
    t.setNothing();
    return t;
}

void ZBText::setStr_isMutable(const QString& str, bool isMutable)
{
    mPlain = str;
    mAttr = ZAttrString();
    mHasObject = true;
    mIsAttributed = false;
    mIsMutable = isMutable;
}

void ZBText::setStr_isMutable(const ZAttrString& str, bool isMutable)
{
    mPlain.clear();
    mAttr = str;
    mHasObject = true;
    mIsAttributed = true;
    mIsMutable = isMutable;
}

// Marked as attributed although nothing is held: length() and string() then answer from the empty
// mAttr, and mutableString() gives null.
void ZBText::setNothing()
{
    mPlain.clear();
    mAttr = ZAttrString();
    mHasObject = false;
    mIsAttributed = true;
    mIsMutable = false;
}

void ZBText::makeMutable()
{
    // Values are copied on write, so a mutable copy costs nothing until it is changed.
    mIsMutable = true;
}

void ZBText::makeAttributed()
{
    // An already attributed text keeps its mutable flag as it was, and a text with nothing stays
    // that way.
    if (mIsAttributed || !mHasObject)
        return;
    // The copy must be made before the plain string is cleared. It belongs to this text alone, so
    // it counts as mutable.
    mAttr = ZAttrString(mPlain);
    mPlain.clear();
    mIsAttributed = true;
    mIsMutable = true;
}

int64_t ZBText::length() const
{
    return mIsAttributed ? mAttr.length() : mPlain.size();
}

QString ZBText::string() const
{
    return mIsAttributed ? mAttr.string() : mPlain;
}

QString* ZBText::mutableString()
{
    makeMutable();
    // Callers must expect null for an attributed text. The pointer leads into this object, and a
    // later makeAttributed() empties the string behind it.
    return mIsAttributed ? nullptr : &mPlain;
}

const ZAttrString& ZBText::attributedString()
{
    // Not a plain getter: a plain text is converted for good, so mutableString() gives null from
    // then on.
    makeAttributed();
    return mAttr;
}

ZAttrString& ZBText::mutableAttributedString()
{
    makeAttributed();
    makeMutable();
    return mAttr;
}

namespace {

// Replaces, from the first match on, each match of the finder behind the last inserted text;
// inserted characters take the attributes of the first replaced one.
template <class Find>
int64_t replaceAll(ZBText& t, const QString& replacement, Find find)
{
    // The first search works on a copy, so a text without a match keeps its form and its mutable
    // flag.
    ZRange found = find(t.string(), 0);
    if (found.isNotFound())
        return 0;
    int64_t count = 0;
    if (!t.isAttributed()) {
        QString* s = t.mutableString();
        QString out;
        qsizetype from = 0;
        while (!found.isNotFound()) {
            // The source is not changed while the result grows, so found positions stay valid.
            // Replacing "," by "--" in "a,b,c" appends "a--" with from at 2, then "b--" with from
            // at 4; the tail "c" gives "a--b--c" and a count of 2.
            out += QStringView(*s).mid(from, qsizetype(found.location) - from);
            out += replacement;
            from = qsizetype(found.end());
            ++count;
            found = from < s->size() ? find(*s, uint64_t(from)) : ZRange::notFound();
        }
        out += QStringView(*s).mid(from);
        *s = out;
        return count;
    }
    ZAttrString& a = t.mutableAttributedString();
    ZAttrString::EditingBatch batch(a);
    while (!found.isNotFound()) {
        a.replaceCharacters(found, replacement);
        ++count;
        // Here the text changes in place, so the position is counted in the new text: a match at 3
        // replaced by two characters resumes at 5. Searching the inserted text again would not end
        // when replacing "a" by "aa".
        const uint64_t next = found.location + uint64_t(replacement.size());
        found = next < uint64_t(a.length()) ? find(a.string(), next) : ZRange::notFound();
    }
    return count;
}

}  // namespace

int64_t ZBText::replaceString_withString(const QString& target, const QString& replacement)
{
    // An empty target would match at the same place again and again, and the loop would not
    // advance.
    if (target.isEmpty())
        return 0;
    return replaceAll(*this, replacement, [&](const QString& s, uint64_t from) {
        const qsizetype i = s.indexOf(target, qsizetype(from));
        return i < 0 ? ZRange::notFound() : ZRange{uint64_t(i), uint64_t(target.size())};
    });
}

int64_t ZBText::replaceCharSet_withString(const ZCharSet& set, const QString& replacement)
{
    return replaceAll(*this, replacement, [&](const QString& s, uint64_t from) {
        // Matches are single characters, so three neighbouring ones from the set give three
        // replacements.
        const qsizetype i = findCharFromSet(s, set, qsizetype(from), s.size());
        if (i < 0)
            return ZRange::notFound();
        // A character beyond U+FFFF takes two UTF-16 units; the range then has length 2, so no
        // half of the pair is left behind.
        int len = 1;
        codePointAt(s, i, &len);
        return ZRange{uint64_t(i), uint64_t(len)};
    });
}

// ---- character sets

namespace {

struct SetPair {
    ZCharSet set;
    ZCharSet inverse;
    // Members are initialised in the order they are declared, so set must stay before inverse,
    // which is made from it.
    explicit SetPair(ZCharSet s) : set(std::move(s)), inverse(set.inverted()) {}
};

// Either pointer may be null. The results point into the pair, which must therefore outlive their
// use; the callers pass static pairs.
const ZCharSet& give(const SetPair& p, const ZCharSet** set, const ZCharSet** inverse)
{
    if (set)
        *set = &p.set;
    if (inverse)
        *inverse = &p.inverse;
    return p.set;
}

ZCharSet lineBreaks()
{
    return ZCharSet::fromRanges({{0x0A, 0x0D}, {0x85, 0x85}, {0x2028, 0x2029}});
}

// The white space of the platform: spaces of category Zs and the tab.
ZCharSet whitespace()
{
    return ZCharSet::fromPattern(QStringLiteral("[[:Zs:]\\u0009]"));
}

// Tries the 60 lead bytes with their 188 trail bytes, 11280 pairs, and collects the characters
// they stand for. The static in the getter makes this a one-time cost.
ZCharSet buildShiftJISDoubleByte()
{
    std::vector<std::pair<char32_t, char32_t>> chars;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        // Bytes 0xA1 to 0xDF are single-byte halfwidth katakana in Shift JIS, so they cannot lead
        // a pair.
        if (lead > 0x9F && lead < 0xE0)
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            const char bytes[2] = {char(lead), char(trail)};
            const DecodeResult d = decodeBytes(bytes, 2, kCFStringEncodingDOSJapanese);
            if (!d.ok || d.text.isEmpty())
                continue;
            int len = 0;
            const char32_t c = codePointAt(d.text, 0, &len);
            // Pairs that decode to more than one character are left out, since a set holds single
            // code points.
            if (len != d.text.size())
                continue;
            const EncodeResult e = encodeText(d.text, kCFStringEncodingDOSJapanese);
            // The character must encode back to the same two bytes. One that has several codes is
            // thus entered once, from the code the encoder chooses.
            if (e.ok && e.bytes == QByteArray(bytes, 2))
                chars.emplace_back(c, c);
        }
    }
    return ZCharSet::fromRanges(std::move(chars));
}

}  // namespace

// Defines a getter whose static pair is built at the first call. Commas in expr must stand inside
// the parentheses of a call, as they do below; braces alone would not keep them from splitting the
// macro's arguments.
#define ZB_CHARSET(name, expr)                                                                                         \
    const ZCharSet& name(const ZCharSet** set, const ZCharSet** inverse)                                               \
    {                                                                                                                  \
        static const SetPair pair{expr};                                                                               \
        return give(pair, set, inverse);                                                                               \
    }

// otherLineBreakCharacterSet is the line-break set without U+000A. wordCharacterSet calls two of
// the other getters, which builds their sets first if needed.
ZB_CHARSET(asciiCharacterSet, ZCharSet::fromRanges({{0, 0x7F}}))
ZB_CHARSET(whitespaceCharacterSet, whitespace())
ZB_CHARSET(lineBreakCharacterSet, lineBreaks())
ZB_CHARSET(otherLineBreakCharacterSet, ZCharSet::fromRanges({{0x0B, 0x0D}, {0x85, 0x85}, {0x2028, 0x2029}}))
ZB_CHARSET(whitespaceAndLineBreakCharacterSet, whitespace().united(lineBreaks()))
ZB_CHARSET(controlAndSpaceCharacterSet, ZCharSet::fromRanges({{0, 0x20}, {0x7F, 0x7F}}))
ZB_CHARSET(letterCharacterSet, ZCharSet::fromPattern(QStringLiteral("[[:L:][:M:]]")))
ZB_CHARSET(uppercaseLetterCharacterSet, ZCharSet::fromPattern(QStringLiteral("[[:Lu:][:Lt:]]")))
ZB_CHARSET(asciiUppercaseLetterCharacterSet, ZCharSet::fromRanges({{'A', 'Z'}}))
ZB_CHARSET(asciiLowercaseLetterCharacterSet, ZCharSet::fromRanges({{'a', 'z'}}))
ZB_CHARSET(asciiLetterCharacterSet, ZCharSet::fromRanges({{'A', 'Z'}, {'a', 'z'}}))
ZB_CHARSET(asciiDigitCharacterSet, ZCharSet::fromRanges({{'0', '9'}}))
ZB_CHARSET(shiftJISDoubleByteCharacterSet, buildShiftJISDoubleByte())
ZB_CHARSET(halfwidthKatakanaCharacterSet, ZCharSet::fromRanges({{0xFF61, 0xFF9F}}))
ZB_CHARSET(wordCharacterSet, asciiLetterCharacterSet().united(shiftJISDoubleByteCharacterSet()))

#undef ZB_CHARSET

const ZCharSet& predefinedCharacterSet(int number, ZCharSetCache& cache, const ZCharSet** set, const ZCharSet** inverse)
{
    // The number is looked at only while the cache is empty, so a cache belongs to one number; a
    // filled one gives its old set whatever number is passed.
    if (!cache.set) {
        static const char* const patterns[] = {
            "[]",                                      // 0: none
            "[[:Cc:][:Cf:]]",                          // control
            "[[:Zs:]\\u0009]",                         // white space
            "[[:Z:]\\u0009-\\u000D\\u0085]",           // white space and new lines
            "[[:Nd:]]",                                // decimal digits
            "[[:L:][:M:]]",                            // letters
            "[[:Ll:]]",                                // lower case
            "[[:Lu:][:Lt:]]",                          // upper case
            "[[:M:]]",                                 // non-base
            "[[:^NFD_QC=Y:]]",                         // decomposable
            "[[:L:][:M:][:N:]]",                       // alphanumerics
            "[[:P:]]",                                 // punctuation
            "[[:Cn:]]",                                // illegal
            "[[:Lt:]]",                                // capitalised
            "[[:S:]]",                                 // symbols
            "[\\u000A-\\u000D\\u0085\\u2028\\u2029]",  // new lines
        };
        // Numbers outside 0 to 15, such as -1 or 16, get entry 0, the empty set.
        const int index = number >= 0 && number <= 15 ? number : 0;
        // Made once per number for the process; the caller's cache points at them.
        static std::map<int, SetPair> made;
        auto it = made.find(index);
        // Adding entries to a std::map does not move the existing ones, so pointers in earlier
        // caches stay valid.
        if (it == made.end())
            it = made.emplace(index, SetPair(ZCharSet::fromPattern(QString::fromLatin1(patterns[index])))).first;
        cache.set = &it->second.set;
        cache.inverse = &it->second.inverse;
    }
    if (set)
        *set = cache.set;
    if (inverse)
        *inverse = cache.inverse;
    return *cache.set;
}

ZCharSet newCharacterSetFromString(const QString& chars, bool inside)
{
    ZCharSet s = ZCharSet::fromString(chars);
    return inside ? s : s.inverted();
}

ZCharSet newCharacterSetFromRange(char32_t first, uint32_t count, bool inside)
{
    // 'A' with a count of 26 gives 0x41 to 0x5A. A count of 0 is kept apart because subtracting 1
    // would wrap; it gives the empty set, or its inverse when inside is false.
    ZCharSet s = count ? ZCharSet::fromRanges({{first, char32_t(first + count - 1)}}) : ZCharSet();
    return inside ? s : s.inverted();
}

ZCharSetLoop::ZCharSetLoop(ZCharSetGetter getter, const QString& string, ZRange range) : mString(string)
{
    getter(&mSet, &mInverse);
    // Clipping to the string keeps later reads within its bounds.
    const ZRange r = intersectionRange(range, {0, uint64_t(string.size())});
    mIndex = r.location;
    mEnd = r.end();
    // The side of the first character sets the start of the alternation. An empty range has no
    // character to test, and next() ends at once.
    if (r.length > 0)
        mInside = mSet->contains(codePointAt(mString, qsizetype(mIndex)));
}

bool ZCharSetLoop::next(ZRange* range, bool* inside)
{
    if (mIndex >= mEnd)
        return false;
    // A run lasts until the first character of the other side, or to the end of the range. With
    // the digits as the set, "ab12" gives {0, 2} outside, then {2, 2} inside, then false.
    const ZCharSet& opposite = mInside ? *mInverse : *mSet;
    const qsizetype found = findCharFromSet(mString, opposite, qsizetype(mIndex), qsizetype(mEnd));
    const uint64_t end = found < 0 ? mEnd : uint64_t(found);
    if (range)
        *range = {mIndex, end - mIndex};
    if (inside)
        *inside = mInside;
    mIndex = end;
    // The next run begins at a character of the other side, so flipping the flag is enough and no
    // new test is needed.
    mInside = !mInside;
    return true;
}
