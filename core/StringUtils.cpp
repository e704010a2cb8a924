/*
 * Provides text operations on QString: line bounds, matching and searching, shell quoting,
 * clean-up of pasted text, word selection and strict byte conversion. Line queries go through
 * lineAt, and give writes just the outputs the caller asked for. Matching is either literal, using
 * Qt's own comparison, or by canonical equivalence through equivalentLengthAt. The defaults
 * differ: matchesAtIndex uses equivalence unless kCompareLiteral is set, while
 * rangeOfStringInRange is literal unless kCompareNonLiteral is set. The one state kept between
 * calls is a constant punctuation set built on first use.
 */
#include "StringUtils.h"

#include "ZBText.h"

#include <QTextBoundaryFinder>

#include <unicode/ubrk.h>

#include <memory>

namespace {

bool isLineBreak(QChar c)
{
    return lineBreakCharacterSet().contains(c.unicode());
}

// start and end enclose the line with its break, and contentsEnd stops before the break. In
// "ab\r\ncd" index 1 gives {0, 4, 2}. On a last line without a break, end equals contentsEnd. The
// results are built by position, so the field order matters.
struct LineBounds {
    uint64_t start, end, contentsEnd;
};

// The line holding the index, as the platform's line-bounds operation counts lines.
LineBounds lineAt(const QString& s, uint64_t index)
{
    const auto len = uint64_t(s.size());
    // An index equal to the length is valid. In "a\n" index 2 gives the empty line {2, 2, 2} after
    // the break.
    uint64_t i = std::min(index, len);
    // The LF of a CR LF belongs to the line the CR ends.
    if (i > 0 && i < len && s[qsizetype(i)] == u'\n' && s[qsizetype(i - 1)] == u'\r')
        --i;
    uint64_t start = i;
    while (start > 0 && !isLineBreak(s[qsizetype(start - 1)]))
        --start;
    // When i is itself on a break, this scan stops at once, so a break belongs to the line it
    // ends.
    uint64_t q = i;
    while (q < len && !isLineBreak(s[qsizetype(q)]))
        ++q;
    uint64_t end = q;
    if (q < len)
        end = (s[qsizetype(q)] == u'\r' && q + 1 < len && s[qsizetype(q + 1)] == u'\n') ? q + 2 : q + 1;
    return {start, end, q};
}

// Callers pass null for the bounds they do not need.
void give(const LineBounds& b, uint64_t* start, uint64_t* end, uint64_t* contentsEnd)
{
    if (start)
        *start = b.start;
    if (end)
        *end = b.end;
    if (contentsEnd)
        *contentsEnd = b.contentsEnd;
}

Qt::CaseSensitivity sensitivity(uint32_t options)
{
    return (options & kCompareCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

}  // namespace

// Counts the lines the range touches, whole or in part: in "a\nb\nc" the range {1, 2} touches two.
// Each step goes to the end of the line holding pos, which lies beyond pos while pos is inside the
// text, so the loop must finish. An empty range counts 0.
uint64_t countLinesInRange(const QString& s, uint64_t location, uint64_t length)
{
    const ZRange r = intersectionRange({location, length}, {0, uint64_t(s.size())});
    uint64_t count = 0;
    for (uint64_t pos = r.location; pos < r.end(); ++count)
        pos = lineAt(s, pos).end;
    return count;
}

void lineBoundsAtIndex(const QString& s, uint64_t index, uint64_t* start, uint64_t* end, uint64_t* contentsEnd)
{
    give(lineAt(s, index), start, end, contentsEnd);
}

void lineBoundsAtLineOffset(const QString& s, uint64_t index, int64_t lineOffset, uint64_t* start, uint64_t* end,
                            uint64_t* contentsEnd)
{
    const auto len = uint64_t(s.size());
    if (s.isNull()) {
        give({0, 0, 0}, start, end, contentsEnd);
        return;
    }
    index = std::min(index, len);
    if (lineOffset == 0) {
        give(lineAt(s, index), start, end, contentsEnd);
        return;
    }
    if (lineOffset > 0) {
        // Each step lands on the start of the next line. In "a\nb" from index 0, offset 1 gives
        // {2, 3, 3}; offset 2 runs out of text and gives the empty range {3, 3, 3}, not the last
        // line again.
        uint64_t pos = index;
        for (int64_t k = 0; k < lineOffset; ++k) {
            if (pos >= len)
                break;
            pos = lineAt(s, pos).end;
        }
        if (pos >= len) {
            give({len, len, len}, start, end, contentsEnd);
            return;
        }
        give(lineAt(s, pos), start, end, contentsEnd);
        return;
    }
    uint64_t pos = lineAt(s, index).start;
    // Steps back one line fewer than asked, because the final step below also needs the start of
    // the line that follows the result. In "a\nb\nc" from index 4 with offset -2, pos goes from 4
    // to 2 and the result is {0, 2, 1}.
    for (int64_t k = 0; k < -lineOffset - 1; ++k) {
        if (pos == 0)
            break;
        pos = lineAt(s, pos - 1).start;
    }
    // There is no line before the first, so the answer is an empty range at 0 and not the first
    // line.
    if (pos == 0) {
        give({0, 0, 0}, start, end, contentsEnd);
        return;
    }
    const LineBounds before = lineAt(s, pos - 1);
    give({before.start, pos, before.contentsEnd}, start, end, contentsEnd);
}

namespace {

// Decomposing makes composed and decomposed spellings equal unit by unit. The result can differ in
// length from the source, so its size must not be used as an offset into the source.
QString comparable(QStringView s, Qt::CaseSensitivity cs)
{
    const QString n = s.toString().normalized(QString::NormalizationForm_D);
    return cs == Qt::CaseInsensitive ? n.toCaseFolded() : n;
}

// Whether a composed character sequence may end before position i.
bool endsSequence(QStringView s, qsizetype i)
{
    if (i <= 0 || i >= s.size())
        return true;
    // A mark, the second half of a surrogate pair and a zero width joiner belong to what precedes
    // them, and whatever follows a joiner belongs to it. So "e" does not match the start of "e"
    // followed by a combining accent.
    const QChar c = s[i];
    return !(c.isMark() || c.isLowSurrogate() || c == QChar(0x200D) || s[i - 1] == QChar(0x200D));
}

// The default comparison: canonically equivalent text matches (a precomposed が and か with a
// combining sound mark), and only whole composed character sequences. Gives the length of the
// text that matches from the index (backwards: up to it), -1 when none.
qsizetype equivalentLengthAt(const QString& s, const QString& target, qsizetype index, bool backwards,
                             Qt::CaseSensitivity cs)
{
    // Quick path: an exact match counts at once if neither of its ends splits a sequence.
    // Otherwise the slower comparison below decides.
    const bool literal =
        backwards ? QStringView(s).left(index).endsWith(target, cs) : QStringView(s).mid(index).startsWith(target, cs);
    const qsizetype edge = backwards ? index - target.size() : index + target.size();
    if (literal && endsSequence(s, edge) && endsSequence(s, index))
        return target.size();
    // Plain ASCII on both sides has no other equivalent form.
    const QStringView near = backwards ? QStringView(s).mid(std::max<qsizetype>(0, index - target.size() - 1))
                                       : QStringView(s).mid(index, target.size() + 1);
    if (isASCIIOnly(target) && isASCIIOnly(near.toString()))
        return -1;
    const QString wanted = comparable(target, cs);
    // A window around the index is enough: equivalent forms differ little in length.
    const qsizetype reach = 4 * target.size() + 8;
    // Backwards, the window ends at the index and candidates grow towards the start, so the anchor
    // is the window's end. Forwards it is 0.
    const qsizetype from = backwards ? std::max<qsizetype>(0, index - reach) : index;
    const QString window = s.mid(from, backwards ? index - from : reach);
    const qsizetype anchor = backwards ? window.size() : 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, window);
    graphemes.setPosition(anchor);
    // Grows the candidate by one grapheme at a time and compares the normalised forms. For the
    // target が in one unit and a text of か plus the sound mark, the first grapheme is two units
    // long and its form equals the wanted one, so 2 is returned although the target's size is 1.
    for (;;) {
        const qsizetype other = backwards ? graphemes.toPreviousBoundary() : graphemes.toNextBoundary();
        if (other < 0)
            return -1;
        const qsizetype length = backwards ? anchor - other : other;
        const QString candidate = comparable(QStringView(window).mid(backwards ? other : 0, length), cs);
        if (candidate == wanted)
            return length;
        // Further graphemes only lengthen the candidate, so it cannot become equal any more.
        if (candidate.size() > wanted.size())
            return -1;
    }
}

}  // namespace

// Forwards the match starts at the index; with kCompareBackwards it ends there, which is why an
// index equal to the size is accepted. An empty target matches nowhere.
bool matchesAtIndex(const QString& s, const QString& target, uint64_t index, uint32_t options)
{
    if (target.isEmpty() || index > uint64_t(s.size()))
        return false;
    const auto i = qsizetype(index);
    const bool backwards = options & kCompareBackwards;
    const Qt::CaseSensitivity cs = sensitivity(options);
    if (options & kCompareLiteral)
        return backwards ? QStringView(s).left(i).endsWith(target, cs) : QStringView(s).mid(i).startsWith(target, cs);
    return equivalentLengthAt(s, target, i, backwards, cs) >= 0;
}

bool hasPrefixWithOptions(const QString& s, const QString& prefix, uint32_t options)
{
    // The backwards bit must go, since a match ending at index 0 would have no text to match.
    return matchesAtIndex(s, prefix, 0, options & ~uint32_t(kCompareBackwards));
}

bool hasSuffixWithOptions(const QString& s, const QString& suffix, uint32_t options)
{
    return matchesAtIndex(s, suffix, uint64_t(s.size()), options | kCompareBackwards);
}

bool endsWithLineBreak(const QString& s)
{
    return !s.isEmpty() && isLineBreak(s.back());
}

bool isASCIIOnly(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// Compares exactly, case included. An empty prefix counts as not removed, and without a match s
// comes back unchanged.
QString removePrefix(const QString& s, const QString& prefix, bool* removed)
{
    const bool has = !prefix.isEmpty() && s.startsWith(prefix);
    if (removed)
        *removed = has;
    return has ? s.mid(prefix.size()) : s;
}

QString removeSuffix(const QString& s, const QString& suffix, bool* removed)
{
    const bool has = !suffix.isEmpty() && s.endsWith(suffix);
    if (removed)
        *removed = has;
    return has ? s.left(s.size() - suffix.size()) : s;
}

namespace {

// The search with the default comparison, tried at every position of the range.
ZRange equivalentRangeIn(const QString& s, const QString& target, ZRange r, uint32_t options)
{
    // Works on a copy of the range, so a match cannot reach outside it. The edges of the range
    // count as sequence boundaries even where they cut a sequence in the full text.
    const QString within = s.mid(qsizetype(r.location), qsizetype(r.length));
    const Qt::CaseSensitivity cs = sensitivity(options);
    const bool backwards = options & kCompareBackwards;
    const bool anchored = options & kCompareAnchored;
    const auto n = qsizetype(within.size());
    for (qsizetype k = 0; k <= n; ++k) {
        // Backwards, k counts from the end and the match ends there.
        const qsizetype at = backwards ? n - k : k;
        // equivalentLengthAt does not check this end of the match on its slower path, so it is
        // checked here. An anchored search is not skipped by this, because its first position is
        // an edge of the range.
        if (!endsSequence(within, at))
            continue;
        const qsizetype len = equivalentLengthAt(within, target, at, backwards, cs);
        // The length is that of the text found, which may differ from the target's, and backwards
        // the start is derived from it.
        if (len >= 0)
            return {r.location + uint64_t(backwards ? at - len : at), uint64_t(len)};
        if (anchored)
            break;
    }
    return ZRange::notFound();
}

}  // namespace

ZRange rangeOfStringInRange(const QString& s, const QString& target, uint64_t location, uint64_t length,
                            uint32_t options)
{
    const ZRange r = intersectionRange({location, length}, {0, uint64_t(s.size())});
    // A location past the end finds nothing, whereas one equal to the size is searched as an empty
    // range.
    if (target.isEmpty() || location > uint64_t(s.size()))
        return ZRange::notFound();
    if (options & kCompareNonLiteral)
        return equivalentRangeIn(s, target, r, options);
    const QStringView within = QStringView(s).mid(qsizetype(r.location), qsizetype(r.length));
    const Qt::CaseSensitivity cs = sensitivity(options);
    qsizetype found = -1;
    // Positions are relative to the range until the return adds its location. In "abcabc" a
    // backwards search for "bc" over the whole text gives {4, 2}.
    if (options & kCompareBackwards) {
        if (options & kCompareAnchored)
            found = within.endsWith(target, cs) ? within.size() - target.size() : -1;
        else
            found = within.lastIndexOf(target, -1, cs);
    } else {
        if (options & kCompareAnchored)
            found = within.startsWith(target, cs) ? 0 : -1;
        else
            found = within.indexOf(target, 0, cs);
    }
    if (found < 0)
        return ZRange::notFound();
    return {r.location + uint64_t(found), uint64_t(target.size())};
}

ZRange findString(const QString& s, const QString& target, uint32_t options)
{
    return rangeOfStringInRange(s, target, 0, uint64_t(s.size()), options);
}

QString shellQuote(const QString& s)
{
    if (s.isNull())
        return {};
    // A shortcut: the general steps below arrive at the same text.
    if (s == QLatin1String("'"))
        return QStringLiteral("\"'\"");
    QString r = s;
    // No escape works inside single quotes, so each quote closes the quoting, adds a double-quoted
    // quote and opens it again: it's becomes 'it'"'"'s'.
    r.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
    // A leading quote has already put a closing quote in front, with nothing to close. Dropping
    // it, instead of adding an opening one, turns 'a into "'"'a' without an empty '' pair at the
    // front. The end is handled the same way.
    if (r.startsWith(QLatin1Char('\'')))
        r.remove(0, 1);
    else
        r.prepend(QLatin1Char('\''));
    if (r.endsWith(QLatin1Char('\'')))
        r.chop(1);
    else
        r.append(QLatin1Char('\''));
    return r;
}

QString normalizedPastedString(const QString& s)
{
    if (s.isNull())
        return {};
    QString out;
    // No input unit produces more than one output unit, so this is always enough room.
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QChar(0x00A5)) {
            out += QLatin1Char('\\');
        } else if (c == u'\r') {
            out += QLatin1Char('\n');
            // Skips the LF of a CR LF, so the pair gives one line feed and not two.
            if (i + 1 < s.size() && s[i + 1] == u'\n')
                ++i;
        } else if (c == u'\x0B' || c == u'\x0C' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029)) {
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
    }
    return out;
}

ZBText normalizedPastedText(const QString& s)
{
    if (s.isNull())
        return ZBText::textWithNothing();
    return ZBText::textWithStr_isMutable(normalizedPastedString(s), true);
}

namespace {

// The word segment that holds the index, by the Unicode word rules with dictionaries for
// Japanese and Chinese, as a double click selects.
ZRange platformWordRange(const QString& s, uint64_t index)
{
    UErrorCode status = U_ZERO_ERROR;
    // The iterator reads the string's own UTF-16 buffer without copying it, so s must stay alive
    // and unchanged while bi exists.
    std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> bi(
        ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()), &status), ubrk_close);
    if (U_FAILURE(status))
        return {index, 1};
    const auto i = int32_t(index);
    // If the index is itself a boundary, the segment starts there, and ubrk_preceding would give
    // the segment before. In "foo bar" index 4 gives {4, 3}, and so does index 5, through
    // ubrk_preceding.
    int32_t start = ubrk_isBoundary(bi.get(), i) ? i : ubrk_preceding(bi.get(), i);
    int32_t end = ubrk_following(bi.get(), i);
    if (start == UBRK_DONE)
        start = 0;
    if (end == UBRK_DONE)
        end = int32_t(s.size());
    return {uint64_t(start), uint64_t(end - start)};
}

}  // namespace

ZRange wordRangeAtIndex(const ZAttrString& attributed, uint64_t index)
{
    const QString& s = attributed.string();
    if (s.isEmpty())
        return {0, 0};
    // An index at or past the end selects the word at the last unit. The empty check above keeps
    // size() - 1 from going below zero.
    index = std::min(index, uint64_t(s.size() - 1));
    const ZRange word = platformWordRange(s, index);
    if (word.length < 2 || !word.contains(index))
        return word;
    // ASCII apart from letters and digits, so the underscore and the space are included.
    static const ZCharSet punctuation =
        ZCharSet::fromRanges({{0, 0x7F}}).subtracted(ZCharSet::fromRanges({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}));
    if (punctuation.contains(s[qsizetype(index)].unicode()))
        return {index, 1};
    // The platform's segment may span punctuation, so it is cut to the run around the index. In
    // "foo_bar" the segment is {0, 7}; from index 5 the scan back meets the underscore at 3, which
    // gives {4, 3}.
    uint64_t end = word.end();
    for (uint64_t i = index; i < word.end(); ++i)
        if (punctuation.contains(s[qsizetype(i)].unicode())) {
            end = i;
            break;
        }
    uint64_t start = word.location;
    for (uint64_t i = index; i > word.location; --i)
        if (punctuation.contains(s[qsizetype(i - 1)].unicode())) {
            start = i;
            break;
        }
    return {start, end - start};
}

std::optional<QString> stringFromBytes(const char* bytes, uint64_t length, CFStringEncoding enc)
{
    if (!bytes || !isEncodingAvailable(enc))
        return std::nullopt;
    DecodeResult d = decodeBytes(bytes, int64_t(length), enc, ConversionMode::Strict);
    if (!d.ok)
        return std::nullopt;
    return std::move(d.text);
}

std::optional<QString> stringFromData(const QByteArray& data, CFStringEncoding enc)
{
    // constData() of a null array is not a null pointer, so stringFromBytes could not tell null
    // from empty data.
    if (data.isNull())
        return std::nullopt;
    return stringFromBytes(data.constData(), uint64_t(data.size()), enc);
}

std::optional<QByteArray> dataFromString(const QString& s, CFStringEncoding enc)
{
    // A null string gives no data at all, which callers can tell from the empty bytes of an empty
    // string.
    if (s.isNull() || !isEncodingAvailable(enc))
        return std::nullopt;
    EncodeResult e = encodeText(s, enc, ConversionMode::Strict);
    if (!e.ok)
        return std::nullopt;
    return std::move(e.bytes);
}

std::unique_ptr<ZRegularExpression> newRegularExpression(const QString& pattern, uint32_t options, QString* error)
{
    return ZRegularExpression::make(pattern, options, error);
}
