/*
 * Scans text forwards for characters, strings and TeX math. A ZStrSearch is given its strings and
 * set, then a window by setText, and each nextHit call returns the earliest hit and shrinks the
 * window behind it. The math functions build on the list matcher: mathRangeMatcher supplies the
 * delimiter pairs, mathScannerStep consumes one item and updates the state, and nextMathDelimiter
 * repeats it until the scan enters or leaves math. nextNonMathRange and isInsideMath start at a
 * paragraph start with state 0 and take these crossings in turn as opener and closer.
 */
#include "ZStrSearch.h"

#include "StringUtils.h"
#include "ZBText.h"

#include <utility>

namespace {

// Masked out of the options before a string search, since the scanners rely on getting the first
// match in the window.
constexpr uint32_t kBackwardsBit = 0x4;

}  // namespace

ZCharSearch::~ZCharSearch() = default;

void ZCharSearch::setCharacterSet(const ZCharSet& set)
{
    mCharSet = set;
}

void ZCharSearch::setWindow(const QString& text, uint64_t location, uint64_t length, uint32_t options)
{
    mText = text;
    mPosition = location;
    mRemaining = length;
    mOptions = options;
}

// Only characters inside the text are examined, but a failed scan reports the end of the window as
// it was set: with 10 characters and a window at 8 of length 5, indexes 8 and 9 are tried and the
// result is (13, 0).
ZRange ZCharSearch::nextCharHit(char16_t* outChar)
{
    const uint64_t end = std::min<uint64_t>(mPosition + mRemaining, uint64_t(mText.size()));
    if (mRemaining > 0 && mCharSet) {
        const bool caseless = mOptions & kCompareCaseInsensitive;
        for (uint64_t i = mPosition; i < end; ++i) {
            const QChar c = mText.at(qsizetype(i));
            bool hit = mCharSet->contains(c.unicode());
            // The set may hold just one case of a letter, so both are tried.
            if (!hit && caseless)
                hit = mCharSet->contains(c.toLower().unicode()) || mCharSet->contains(c.toUpper().unicode());
            if (!hit)
                continue;
            const uint64_t after = i + 1;
            // The end of the window stays fixed: position 4 with 6 remaining and a hit at 7 become
            // position 8 with 2 remaining. The position must be changed last, as the subtraction
            // needs the old one.
            mRemaining -= after - mPosition;
            mPosition = after;
            if (outChar)
                *outChar = c.unicode();
            return {i, 1};
        }
    }
    const uint64_t windowEnd = mPosition + mRemaining;
    mPosition = windowEnd;
    mRemaining = 0;
    return {windowEnd, 0};
}

ZStrSearch::ZStrSearch() = default;
ZStrSearch::~ZStrSearch() = default;

void ZStrSearch::setCharacterSet(const ZCharSet& set)
{
    ZCharSearch::setCharacterSet(set);
    mDirty = true;
}

// An empty string could only match with length 0, which nextHit takes for no match. The dirty mark
// is needed because mHits has one slot per string.
void ZStrSearch::addString(const QString& string)
{
    if (string.isEmpty())
        return;
    mStrings.append(string);
    mDirty = true;
}

void ZStrSearch::setText(const ZAttrString& text, uint64_t location, uint64_t length, uint32_t options,
                         uint8_t wordFlags)
{
    mTextObject = text;
    mText = text.string();
    mPosition = location;
    mRemaining = length;
    mOptions = options & ~kBackwardsBit;
    mWordFlags = wordFlags;
    mDirty = true;
}

// Each string keeps its last hit in a slot of its own, with one more slot at the back for the
// character set. A call searches again only for slots whose hit lies before the position, then
// picks the best of all, so a far hit is found once and reused until the window reaches it.
ZRange ZStrSearch::nextHit(QString* outString, char16_t* outChar)
{
    const uint64_t end = mPosition + mRemaining;
    if (mDirty) {
        mDirty = false;
        // A stale entry lies before the window: it is searched again at the next scan.
        const uint64_t stale = mPosition == 0 ? UINT64_MAX : mPosition - 1;
        mHits.assign(size_t(mStrings.size()) + 1, ZRange{stale, 0});
        // Without a set the last slot is marked as exhausted, so it is passed over from the start.
        if (!mCharSet)
            mHits.back() = ZRange{end, 0};
    }
    if (mRemaining == 0)
        return {mPosition, 0};
    auto isStale = [&](const ZRange& r) { return r.location == UINT64_MAX || r.location < mPosition; };
    ZRange best{end, 0};
    int64_t bestIndex = -1;
    for (size_t i = 0; i < mHits.size(); ++i) {
        ZRange& hit = mHits[i];
        // Slots at the window's end have no hit left. They stay valid between calls because the
        // position and the remaining length move together and `end` does not change.
        if (!isStale(hit) && hit.location >= end)
            continue;
        if (isStale(hit)) {
            ZRange found{end, 0};
            if (i < size_t(mStrings.size())) {
                found = findStringWithWordBoundaries(mTextObject, mStrings.at(qsizetype(i)), mPosition, mRemaining,
                                                     mOptions, mWordFlags);
            } else {
                // nextCharHit moves the window past its own hit, which may not be the winner, so
                // the window is put back for the slots still to come and for the final move.
                const uint64_t savedPosition = mPosition, savedRemaining = mRemaining;
                found = nextCharHit();
                mPosition = savedPosition;
                mRemaining = savedRemaining;
            }
            hit = found.length > 0 ? found : ZRange{end, 0};
            if (found.length == 0)
                continue;
        }
        // Strict comparisons let the lower slot win a full tie. With "ab" and "abc" both at 5,
        // "abc" wins and the window moves to 8; the hit of "ab" then lies before the window and is
        // searched again.
        if (hit.location < best.location || (hit.location == best.location && hit.length > best.length)) {
            best = hit;
            bestIndex = int64_t(i);
        }
    }
    if (bestIndex < 0) {
        mPosition = end;
        mRemaining = 0;
        return {end, 0};
    }
    const uint64_t after = best.location + best.length;
    mRemaining = end > after ? end - after : 0;
    mPosition = after;
    const bool isChar = bestIndex == int64_t(mStrings.size());
    if (outString)
        *outString = isChar ? QString() : mStrings.at(qsizetype(bestIndex));
    if (outChar)
        *outChar = isChar ? mText.at(qsizetype(best.location)).unicode() : 0;
    return best;
}

ZRange findStringWithWordBoundaries(const ZAttrString& text, const QString& pattern, uint64_t location, uint64_t length,
                                    uint32_t options, uint8_t wordFlags)
{
    const ZRange notFound{location + length, 0};
    if (length == 0)
        return notFound;
    const QString& s = text.string();
    uint64_t loc = location;
    uint64_t len = length;
    const uint64_t end = location + length;
    for (;;) {
        const ZRange match = rangeOfStringInRange(s, pattern, loc, len, options & ~kBackwardsBit);
        // Without word flags the first match is good enough and no word range is computed.
        if (pattern.isEmpty() || (wordFlags & (kWordStart | kWordEnd)) == 0)
            return match.location == NSNotFound ? notFound : match;
        if (match.location == NSNotFound || match.length == 0)
            return notFound;
        // A side that isn't asked for uses the match itself, so its half of the test below passes.
        const ZRange startWord = (wordFlags & kWordStart) ? wordRangeAtIndex(text, match.location) : match;
        const ZRange endWord =
            (wordFlags & kWordEnd) ? wordRangeAtIndex(text, match.location + match.length - 1) : match;
        if (startWord.location == match.location && endWord.location + endWord.length == match.location + match.length)
            return match;
        // Resumes after the word that holds the rejected start, and at least one character on so
        // that the loop ends. For "cat" in "concat cat" with both flags, the match at 3 lies in
        // the word 0 to 6, the search goes on from 6 and finds the one at 7.
        const uint64_t next = std::max(startWord.location + startWord.length, match.location + 1);
        if ((options & kCompareAnchored) || next >= end)
            return notFound;
        loc = next;
        len = end - next;
    }
}

// The character sets are quick filters for strListMatchAt. A string of one character adds nothing
// to the second set, so `useSecond` suits only lists whose strings have two characters or more.
void initStrListMatcher(ZStrListMatcher* matcher, const QStringList& strings, bool useFirst, bool useSecond)
{
    matcher->strings = strings;
    QString first, second;
    for (const QString& s : strings) {
        if (s.size() >= 1)
            first.append(s.at(0));
        if (s.size() >= 2)
            second.append(s.at(1));
    }
    matcher->firstChars.reset();
    matcher->secondChars.reset();
    if (useFirst)
        matcher->firstChars = newCharacterSetFromString(first, true);
    if (useSecond)
        matcher->secondChars = newCharacterSetFromString(second, true);
}

int64_t strListMatchAt(const ZStrListMatcher& matcher, const QString& text, uint64_t index, uint64_t available,
                       ZRange* outRange)
{
    auto none = [&] {
        if (outRange)
            *outRange = {0, 0};
        return int64_t(-1);
    };
    const uint64_t n = uint64_t(text.size());
    if (matcher.firstChars &&
        (available == 0 || index >= n || !matcher.firstChars->contains(text.at(qsizetype(index)).unicode())))
        return none();
    if (matcher.secondChars &&
        (available < 2 || index + 1 >= n || !matcher.secondChars->contains(text.at(qsizetype(index + 1)).unicode())))
        return none();
    int64_t best = -1;
    qsizetype bestLength = 0;
    for (qsizetype i = 0; i < matcher.strings.size(); ++i) {
        const QString& s = matcher.strings.at(i);
        // Only a strictly longer string can replace the best one, so the first of equal length
        // stays and an empty string never matches.
        if (s.size() <= bestLength)
            continue;
        if (index <= n && QStringView(text).mid(qsizetype(index)).startsWith(s)) {
            best = i;
            bestLength = s.size();
        }
    }
    if (best < 0)
        return none();
    if (outRange)
        *outRange = {index, uint64_t(bestLength)};
    return best;
}

void releaseStrListMatcher(ZStrListMatcher* matcher)
{
    matcher->strings.clear();
    matcher->firstChars.reset();
    matcher->secondChars.reset();
}

// Backslashes pair up from the left, so only an odd run escapes: in "\$" the dollar at 1 is
// escaped, in "\\$" the one at 2 is not. An index past the text gives false.
bool isEscapedByBackslash(const QString& text, uint64_t index)
{
    uint64_t count = 0;
    const uint64_t n = std::min<uint64_t>(index, uint64_t(text.size()));
    for (uint64_t i = n; i > 0 && text.at(qsizetype(i - 1)) == u'\\'; --i)
        ++count;
    return index <= uint64_t(text.size()) && (count % 2) == 1;
}

namespace {

std::function<QStringList()>& mathRangeSource()
{
    static std::function<QStringList()> source;
    return source;
}

}  // namespace

void setMathRangeListSource(std::function<QStringList()> source)
{
    mathRangeSource() = std::move(source);
}

// The source is asked on each call, but the matcher is rebuilt only when its list has changed. It
// is one shared object that scanners point to, and their states are indexes into its strings, so a
// scan under way counts on the list staying the same.
const ZStrListMatcher& mathRangeMatcher()
{
    static ZStrListMatcher matcher;
    static QStringList madeFrom;
    // Needed because an empty list equals the initial `madeFrom` and would otherwise never be
    // built.
    static bool made = false;
    const QStringList list = mathRangeSource() ? mathRangeSource()() : QStringList();
    if (!made || list != madeFrom) {
        made = true;
        madeFrom = list;
        QStringList pairs;
        for (qsizetype i = 0; i + 1 < list.size(); i += 2) {
            const QString& begin = list.at(i);
            const QString& end = list.at(i + 1);
            // A pair is dropped as a whole, which keeps begins at even and ends at odd indexes.
            // The backslash is required because mathScannerStep consults the matcher only at one,
            // and the second character because it is what the filter tests.
            if (begin.size() >= 2 && end.size() >= 2 && begin.startsWith(u'\\') && end.startsWith(u'\\'))
                pairs << begin << end;
        }
        initStrListMatcher(&matcher, pairs, false, true);
    }
    return matcher;
}

// The scanner keeps a pointer to the text, which must outlive it.
ZMathScanner::ZMathScanner(const QString& t, uint64_t end)
    : matcher(&mathRangeMatcher()), text(&t), limit(std::min<uint64_t>(end, uint64_t(t.size())))
{
}

// Goes back to just after the last empty line, on the assumption that no formula runs across one,
// so the scan can begin outside math without reading the whole text.
uint64_t mathScannerParagraphStart(ZMathScanner* scanner, uint64_t index)
{
    scanner->state = 0;
    if (index == 0)
        return 0;
    const QString& s = *scanner->text;
    // The two line feeds must end at or before the index: for index 10 the search begins at 8, and
    // a pair found there gives 10. A negative start is caught because lastIndexOf would count it
    // from the end of the text.
    const qsizetype from = qsizetype(std::min<uint64_t>(index, uint64_t(s.size()))) - 2;
    if (from < 0)
        return 0;
    const qsizetype found = s.lastIndexOf(QLatin1String("\n\n"), from);
    return found < 0 ? 0 : uint64_t(found + 2);
}

namespace {

uint64_t skipControlWord(const ZMathScanner& scanner, uint64_t p)
{
    if (p + 1 >= scanner.limit)
        return scanner.limit;
    const ZCharSet& word = wordCharacterSet();
    const QString& s = *scanner.text;
    for (uint64_t i = p + 1; i < scanner.limit; ++i) {
        // A character outside the word set right after the backslash is skipped with it, so the
        // dollar of "\$" never opens math and the percent sign of "\%" never starts a comment.
        // After a longer word the scan stops at the first character that isn't part of it.
        if (!word.contains(s.at(qsizetype(i)).unicode()))
            return i == p + 1 ? i + 1 : i;
    }
    return scanner.limit;
}

}  // namespace

bool mathScannerStep(ZMathScanner* scanner, uint64_t* position)
{
    const uint64_t p = *position;
    if (p >= scanner->limit)
        return true;
    const QString& s = *scanner->text;
    const QChar c = s.at(qsizetype(p));
    if (c == u'\\') {
        ZRange r;
        const int64_t k = strListMatchAt(*scanner->matcher, s, p, scanner->limit - p, &r);
        if (k < 0) {
            *position = skipControlWord(*scanner, p);
            return true;
        }
        *position = p + r.length;
        // Outside math an end string is unbalanced. A begin string opens its pair: index 2 gives
        // state 6.
        if (scanner->state == 0) {
            if (k % 2 == 1)
                return false;
            scanner->state = k + 4;
            return true;
        }
        // An end string stands one after its begin, so index 3 closes state 6 (3 + 3). A begin
        // string can't pass this test, as its even index gives an odd sum while pair states are
        // even.
        if (k + 3 == scanner->state) {
            scanner->state = 0;
            return true;
        }
        // Another delimiter inside a formula is ignored if its pair is listed before the open one,
        // else it is unbalanced. In state 6, indexes 0 and 1 give 4 and 5 and pass, while a second
        // begin with index 2 gives 6 and fails. In "$" or "$$" each listed string fails.
        return k + 4 < scanner->state;
    }
    if (c == u'%') {
        uint64_t start = 0, end = 0, contentsEnd = 0;
        lineBoundsAtIndex(s, std::min<uint64_t>(p + 1, uint64_t(s.size())), &start, &end, &contentsEnd);
        *position = std::max(end, p + 1);
        return true;
    }
    if (c == u'$') {
        int64_t kind = 1;
        if (p + 1 < uint64_t(s.size()) && s.at(qsizetype(p + 1)) == u'$')
            kind = 2;
        *position = p + uint64_t(kind);
        // Dollars follow the same ranking: a lower kind inside a higher state is ignored, such as
        // "$" within "$$" or within a listed pair, while "$$" within "$" is unbalanced.
        if (scanner->state == 0)
            scanner->state = kind;
        else if (kind == scanner->state)
            scanner->state = 0;
        else if (kind > scanner->state)
            return false;
        return true;
    }
    *position = p + 1;
    return true;
}

// Returns true with the delimiter that crosses the border of math, and false with the offending
// one when the scan finds it unbalanced. At the limit the range is empty, and the result is false
// if the call began inside a formula, since that formula was never closed.
bool nextMathDelimiter(ZMathScanner* scanner, uint64_t* position, ZRange* outRange)
{
    const bool startedInside = scanner->state >= 1;
    const QString& s = *scanner->text;
    while (*position < scanner->limit) {
        uint64_t p = *position;
        // Other characters can't change the state, so they are passed over without a step each.
        while (p < scanner->limit) {
            const QChar c = s.at(qsizetype(p));
            if (c == u'$' || c == u'%' || c == u'\\')
                break;
            ++p;
        }
        if (p >= scanner->limit)
            break;
        const bool insideBefore = scanner->state >= 1;
        uint64_t q = p;
        const bool ok = mathScannerStep(scanner, &q);
        *position = q;
        if (!ok) {
            *outRange = {p, q - p};
            return false;
        }
        if (insideBefore != (scanner->state >= 1)) {
            *outRange = {p, q - p};
            return true;
        }
    }
    *position = scanner->limit;
    *outRange = {scanner->limit, 0};
    return !startedInside;
}

// On failure the range is set to the place where the scan gave up. Otherwise, for "a $x$ b" and
// location 3, the opener at 2 lies before the location, its closer ends at 5, and the stretch
// becomes (5, 2).
bool nextNonMathRange(const QString& text, ZRange* range)
{
    ZMathScanner scanner(text, uint64_t(text.size()));
    const uint64_t location = range->location;
    uint64_t position = mathScannerParagraphStart(&scanner, location);
    if (position >= scanner.limit) {
        *range = {uint64_t(text.size()), 0};
        return true;
    }
    ZRange result{location, 0};
    for (;;) {
        ZRange opener;
        if (!nextMathDelimiter(&scanner, &position, &opener)) {
            *range = opener;
            return false;
        }
        // A formula starting after the location, or none at all, ends the stretch. One that starts
        // exactly at the location has to be skipped first.
        if (opener.location > location || opener.length == 0) {
            result.length = opener.location - result.location;
            *range = result;
            return true;
        }
        ZRange closer;
        position = opener.location + opener.length;
        if (!nextMathDelimiter(&scanner, &position, &closer)) {
            *range = closer;
            return false;
        }
        const uint64_t closerEnd = closer.location + closer.length;
        // A formula that ended before the location leaves the start alone; one that covers it
        // pushes the start to its end.
        if (closerEnd > location)
            result.location = closerEnd;
        if (closerEnd >= scanner.limit) {
            *range = {uint64_t(text.size()), 0};
            return true;
        }
        position = closerEnd;
    }
}

// The index is the scanner's limit, so only what stands before it counts. In "a $x$ b", index 4
// finds the opener but no closer and gives true, while index 5 has passed the closer and gives
// false. Unbalanced delimiters count as inside.
bool isInsideMath(const QString& text, uint64_t index)
{
    ZMathScanner scanner(text, index);
    uint64_t position = mathScannerParagraphStart(&scanner, index);
    if (position >= scanner.limit)
        return false;
    while (position < scanner.limit) {
        ZRange opener;
        if (!nextMathDelimiter(&scanner, &position, &opener))
            return true;
        if (opener.location > index || opener.length == 0)
            return false;
        ZRange closer;
        position = opener.location + opener.length;
        if (!nextMathDelimiter(&scanner, &position, &closer))
            return true;
        position = closer.location + closer.length;
        if (closer.length == 0)
            break;
    }
    return false;
}
