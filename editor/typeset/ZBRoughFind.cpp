/*
 * Reduces TeX source to the characters that rough matching compares and scores where a request
 * fits best. findRoughlyInText passes the work to findRoughMatch, which has cutFindSpecTexts
 * reduce the range piece by piece through reduceTextForRoughFind. A map kept beside the reduced
 * text, one source index for each kept character, turns the best position back into a place in the
 * source. fillFindSpecTexts uses the same cutting to make a request out of a place. The comparison
 * is exact, so both request texts must be reduced in the same way beforehand.
 */
#include "ZBRoughFind.h"

#include "PlistValue.h"
#include "StringUtils.h"
#include "ZBText.h"

#include <algorithm>

namespace {

bool isASCIILetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t lowerASCII(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The comparison with 0x80 comes first, so ASCII skips the set lookup and stays out whatever the
// set holds.
bool isDoubleByte(char16_t c)
{
    static const ZCharSet& set = shiftJISDoubleByteCharacterSet();
    return c >= 0x80 && set.contains(c);
}

// This end lies past the line's terminator, which lets the loops in cutFindSpecTexts step from one
// line to the next.
uint64_t lineEndAt(const QString& text, uint64_t index)
{
    uint64_t end = 0;
    lineBoundsAtIndex(text, index, nullptr, &end, nullptr);
    return end;
}

uint64_t lineStartAt(const QString& text, uint64_t index)
{
    uint64_t start = 0;
    lineBoundsAtIndex(text, index, &start, nullptr, nullptr);
    return start;
}

// Whether the text holds the word at the index and a "}" follows on the same line; the index
// just past that "}".
std::optional<uint64_t> environmentEnd(const QString& text, uint64_t index)
{
    // The environment's name has to go with the command: in "\begin{document}" skipping just the
    // word would leave "document" behind as page text.
    static const QString kBegin = QStringLiteral("begin{");
    static const QString kEnd = QStringLiteral("end{");
    const QStringView rest = QStringView(text).mid(qsizetype(index));
    qsizetype from = -1;
    if (rest.startsWith(kBegin))
        from = qsizetype(index) + kBegin.size();
    else if (rest.startsWith(kEnd))
        from = qsizetype(index) + kEnd.size();
    if (from < 0)
        return std::nullopt;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'}')
            return uint64_t(i + 1);
        // An unclosed brace must not swallow later lines, so the search ends with the line and the
        // caller falls back to skipping the bare command word.
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85)
            break;
    }
    return std::nullopt;
}

// A real is cut toward zero, so 12.7 gives 12; a missing key and a value of another kind both give
// none.
std::optional<int64_t> integerArgument(const PlistDict& arguments, const char* key)
{
    const PlistValue* v = arguments.find(key);
    if (!v)
        return std::nullopt;
    if (const std::optional<int64_t> n = v->integer())
        return n;
    if (const std::optional<double> r = v->real())
        return int64_t(*r);
    return std::nullopt;
}

bool flagArgument(const PlistDict& arguments, const char* key)
{
    const PlistValue* v = arguments.find(key);
    if (!v)
        return false;
    if (const std::optional<bool> b = v->boolean())
        return *b;
    const std::optional<int64_t> n = v->integer();
    return n && *n != 0;
}

}  // namespace

bool isRoughFindCharacter(char16_t c)
{
    return isASCIILetter(c) || isDoubleByte(c);
}

// Takes the texts as they are, without the character check of initWithArguments_caller; just a
// null main text is turned into an empty one.
ZBTeXFindSpec::ZBTeXFindSpec(const QString& main, const QString& previous, bool selected, uint64_t length,
                             const QString& path, ZRange lines, bool reopen, uint32_t callerSign)
    : mainStr(main.isNull() ? QStringLiteral("") : main),
      prevStr(previous),
      selectedLength(length),
      isSelected(selected),
      needsReopen(reopen),
      srcPath(path),
      srcLineRange(lines),
      caller(callerSign)
{
}

std::unique_ptr<ZBTeXFindSpec> ZBTeXFindSpec::texFindSpecWithArguments_caller(const PlistDict& arguments,
                                                                              uint32_t callerSign)
{
    auto spec = std::make_unique<ZBTeXFindSpec>();
    if (!spec->initWithArguments_caller(arguments, callerSign))
        return nullptr;
    return spec;
}

// The main text is checked before the first member is written, so a refused request leaves the
// object as it was. An empty main text passes the check. Letters keep their case here.
bool ZBTeXFindSpec::initWithArguments_caller(const PlistDict& arguments, uint32_t callerSign)
{
    const QString* main = arguments.string_ForKey(findkey::Direct);
    if (!main)
        main = arguments.string_ForKey(findkey::Text);
    if (!main)
        return false;
    for (QChar c : *main)
        if (!isRoughFindCharacter(c.unicode()))
            return false;
    mainStr = *main;
    const QString* previous = arguments.string_ForKey(findkey::PreviousText);
    prevStr = previous ? *previous : QString();
    const std::optional<int64_t> length = integerArgument(arguments, findkey::SelectedLength);
    selectedLength = length && *length > 0 ? uint64_t(*length) : 0;
    isSelected = flagArgument(arguments, findkey::Selecting);
    needsReopen = flagArgument(arguments, findkey::Reopen);
    const QString* path = arguments.string_ForKey(findkey::WithSource);
    srcPath = path ? *path : QString();

    std::optional<int64_t> s = integerArgument(arguments, findkey::StartLine);
    std::optional<int64_t> u = integerArgument(arguments, findkey::UntilLine);
    if (s && *s < 0)
        s.reset();
    if (u && *u < 0)
        u.reset();
    std::optional<ZRange> lines;
    if (s && u) {
        if (*u > *s)
            lines = ZRange{uint64_t(*s), uint64_t(*u - *s)};
    } else if (s) {
        lines = ZRange{uint64_t(*s), NSNotFound};
    } else if (u) {
        lines = ZRange{0, uint64_t(*u)};
    }
    if (!lines) {
        const std::optional<int64_t> l = integerArgument(arguments, findkey::SourceLine);
        lines = l && *l >= 0 ? ZRange{uint64_t(*l), NSNotFound} : ZRange::notFound();
    }
    srcLineRange = *lines;
    caller = callerSign;
    return true;
}

// Knows nothing of TeX syntax: "\section{A}" becomes "sectiona" here, while reduceTextForRoughFind
// drops the command and gives "a".
QString roughFindKey(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (isASCIILetter(c))
            out += QChar(lowerASCII(c));
        else if (isDoubleByte(c))
            out += qc;
    }
    return out;
}

// Walks the range once, and each branch moves the index past what it handled. For "a\bc d%x" it
// keeps "ad" with the map 0 and 5: the command ends at 4, the space is dropped, and the percent
// sign ends the walk.
QString reduceTextForRoughFind(const QString& text, uint64_t start, uint64_t length, std::vector<uint64_t>* map,
                               uint64_t* end)
{
    const uint64_t size = uint64_t(text.size());
    const ZRange range = intersectionRange({start, length}, {0, size});
    const uint64_t stop = range.end();
    QString out;
    uint64_t i = range.location;
    const auto keep = [&](char16_t c, uint64_t at) {
        out += QChar(c);
        if (map)
            map->push_back(at);
    };
    // Control words: letters and double-byte characters.
    const auto skipWord = [&](uint64_t from) {
        // Bounded by the text and not by the range, so a command cut by the range's end is skipped
        // whole and the index may finish beyond it.
        while (from < size && isRoughFindCharacter(text[qsizetype(from)].unicode()))
            ++from;
        return from;
    };
    while (i < stop) {
        const char16_t c = text[qsizetype(i)].unicode();
        if (isDoubleByte(c)) {
            keep(c, i);
            ++i;
        } else if (isASCIILetter(c)) {
            keep(lowerASCII(c), i);
            ++i;
        } else if (c == u'\\') {
            // Letters from U+0080 to U+00FF would count in the locale's letter classes; in the
            // C locale there are none, as in the previewer's page text.
            if (i + 1 >= size)
                break;
            const char16_t next = text[qsizetype(i + 1)].unicode();
            if (isASCIILetter(next)) {
                if (const std::optional<uint64_t> past = environmentEnd(text, i + 1))
                    i = *past;
                else
                    i = skipWord(i + 1);
            } else if (isDoubleByte(next)) {
                i = skipWord(i + 1);
            } else {
                // A control symbol goes as a pair. Skipping the backslash alone would let the sign
                // in "\%" start a comment, or the second half of "\\" start a command.
                i += 2;
            }
        } else if (c == u'%') {
            // Everything left in the range counts as comment, up to the end of the last
            // character's line. Callers therefore pass pieces of one line; with several lines in
            // the range, the text after the commented line would be lost too.
            const uint64_t last = range.length ? stop - 1 : range.location;
            i = std::max(i, lineEndAt(text, last));
            break;
        } else {
            ++i;
        }
    }
    if (end)
        *end = i;
    return out;
}

// The range is both input and result, so the original is kept in "given" for the later steps. The
// position only moves forward through the main text's pieces, which keeps the map's indices in
// ascending order.
void cutFindSpecTexts(const QString& text, ZRange* range, QString* previous, QString* main, uint64_t previousLimit,
                      uint64_t mainLimit, std::vector<uint64_t>* map)
{
    const uint64_t size = uint64_t(text.size());
    *range = intersectionRange(*range, {0, size});
    const ZRange given = *range;
    main->clear();
    if (previous)
        previous->clear();
    const uint64_t firstLine = lineStartAt(text, given.location);
    uint64_t pos = given.location;
    if (previous && given.location > firstLine) {
        uint64_t stopped = pos;
        *previous = reduceTextForRoughFind(text, firstLine, given.location - firstLine, nullptr, &stopped);
        // A command or comment that begins before the range may run into it. In "\alpha beta" with
        // the range at 3, the piece before it stops at 6, and reading resumes there instead of
        // taking "pha" for text.
        pos = std::max(pos, stopped);
    }
    // The range, one line at a time.
    while (pos < given.end()) {
        const uint64_t lineEnd = std::min(lineEndAt(text, pos), given.end());
        uint64_t stopped = lineEnd;
        main->append(reduceTextForRoughFind(text, pos, lineEnd - pos, map, &stopped));
        pos = std::max(lineEnd, stopped);
    }
    // Must come before the rest of the line is appended, so that it counts the range's own
    // characters. From here on the length is in reduced characters while the location is a source
    // index: a selected "\emph{ab}" gives 2.
    range->length = main->size() >= 2 ? uint64_t(main->size()) : 0;
    // The rest of the line where the range ends.
    const uint64_t lastLineEnd = lineEndAt(text, given.length ? given.end() - 1 : given.location);
    // The line end was taken from the range's last character, so a selection that ends with a line
    // break does not draw in the next line at this step.
    if (pos < lastLineEnd) {
        uint64_t stopped = lastLineEnd;
        main->append(reduceTextForRoughFind(text, pos, lastLineEnd - pos, map, &stopped));
        pos = std::max(lastLineEnd, stopped);
    }
    // Whole lines after it.
    while (uint64_t(main->size()) < mainLimit && pos < size) {
        const uint64_t lineEnd = lineEndAt(text, pos);
        uint64_t stopped = lineEnd;
        main->append(reduceTextForRoughFind(text, pos, lineEnd - pos, map, &stopped));
        pos = std::max(lineEnd, stopped);
        // While nothing has been kept, the place moves on to the start of the next line, so blank
        // and comment lines are passed over and the location stays near the text that is found.
        if (main->isEmpty())
            *range = {lineEnd, 0};
    }
    // Whole lines before it.
    if (previous) {
        uint64_t lineStart = firstLine;
        while (uint64_t(previous->size()) < previousLimit && lineStart > 0) {
            // The index just before a line's start lies on the previous line's terminator, so this
            // gives the start of that line. The loop's test for a start above 0 keeps the
            // subtraction from wrapping.
            const uint64_t before = lineStartAt(text, lineStart - 1);
            previous->prepend(reduceTextForRoughFind(text, before, lineStart - before, nullptr, nullptr));
            lineStart = before;
        }
    }
}

void fillFindSpecTexts(const QString& text, ZRange* range, QString* previous, QString* main)
{
    constexpr uint64_t kLimit = 512;
    // A selection of fewer than two characters is treated as a mere insertion point.
    if (range->length < 2)
        range->length = 0;
    cutFindSpecTexts(text, range, previous, main, kLimit, kLimit, nullptr);
    if (uint64_t(main->size()) > kLimit)
        main->truncate(qsizetype(kLimit));
    // Keeps the end of the previous text, because the characters nearest the place are what
    // findRoughMatch compares first, going backward.
    if (previous && uint64_t(previous->size()) > kLimit)
        *previous = previous->right(qsizetype(kLimit));
}

// Each document position is scored by how many characters agree forward with the main text plus
// how many agree backward with the previous text. With "ab" and "cd" in "xabcdcd", position 3
// scores 2 + 2 and ends the search, though "cd" occurs again at 5.
ZRange findRoughMatch(const QString& text, ZRange range, const QString& previous, const QString& main, bool select)
{
    if (previous.isEmpty() && main.isEmpty())
        return ZRange::notFound();
    const uint64_t queryLength = uint64_t(previous.size() + main.size());
    range = intersectionRange(range, {0, uint64_t(text.size())});
    std::vector<uint64_t> map;
    QString document;
    // Zero limits and no previous text confine the document to the range and the rest of its last
    // line.
    cutFindSpecTexts(text, &range, nullptr, &document, 0, 0, &map);
    const QChar* d = document.constData();
    const QChar* m = main.constData();
    const QChar* p = previous.constData();
    const uint64_t dn = uint64_t(document.size()), mn = uint64_t(main.size()), pn = uint64_t(previous.size());
    uint64_t best = 0, bestAt = 0, bestForward = 0;
    for (uint64_t i = 0; i < dn; ++i) {
        const uint64_t forwardLimit = std::min(dn - i, mn);
        uint64_t f = 0;
        while (f < forwardLimit && d[i + f] == m[f])
            ++f;
        const uint64_t backwardLimit = std::min(i, pn);
        uint64_t b = 0;
        while (b < backwardLimit && d[i - 1 - b] == p[pn - 1 - b])
            ++b;
        // Strictly greater, so the earliest of equal scores wins.
        if (f + b > best) {
            best = f + b;
            bestAt = i;
            bestForward = f;
            if (best >= queryLength)
                break;
        }
    }
    // Also covers an empty document, where the map has no entry to read.
    if (best < 1)
        return ZRange::notFound();
    const uint64_t start = map[bestAt];
    // A match made only of the text before has no forward part: it ends where it starts.
    const uint64_t last = bestForward ? map[bestAt + bestForward - 1] : start;
    // Map indices are source positions, so the result spans any commands dropped between the first
    // and last matched character.
    if (select && best >= pn + mn)
        return {start, last + 1 - start};
    uint64_t contentsEnd = 0;
    lineBoundsAtIndex(text, start, nullptr, nullptr, &contentsEnd);
    // With a start of 10 and the line's contents ending at 12 the result is {10, 2}; the outer
    // maximum keeps the length from wrapping below zero.
    const uint64_t end = std::max(start, std::min(start + 4, contentsEnd));
    return {start, end - start};
}

std::optional<ZRange> findRoughlyInText(const QString& text, const QString& previous, const QString& main, bool select,
                                        std::optional<ZRange> within, bool* matched)
{
    if (matched)
        *matched = false;
    // Previous text alone is refused here, although findRoughMatch would search with it.
    if (main.isEmpty())
        return std::nullopt;
    if (within) {
        if (within->isNotFound())
            return std::nullopt;
        const ZRange found = findRoughMatch(text, *within, previous, main, select);
        if (!found.isNotFound()) {
            if (matched)
                *matched = true;
            return found;
        }
        // The lines a request names are still worth showing without a match, so their first
        // character is returned and "matched" stays false. An empty range or one past the text has
        // no such character.
        if (within->length == 0 || within->location >= uint64_t(text.size()))
            return std::nullopt;
        return ZRange{within->location, 1};
    }
    const ZRange found = findRoughMatch(text, {0, uint64_t(text.size())}, previous, main, select);
    if (found.isNotFound())
        return std::nullopt;
    if (matched)
        *matched = true;
    return found;
}
