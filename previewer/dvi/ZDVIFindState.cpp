/*
 * Finds text from an editor in the text of a typeset page. Both sides are reduced to lower-case
 * ASCII letters and Japanese characters, so spaces, digits and punctuation cannot spoil a match;
 * an index table leads from the reduced page text back to the real one. Script runs, built from
 * the style blocks, decide which page characters count as Japanese. The shared find state holds
 * the wanted text, split into the part before the place and the place itself, and a separate step
 * shapes a found range for display.
 */
#include "ZDVIFindState.h"

#include "ZBFont.h"
#include "ZBStyleBlock.h"
#include "ZBText.h"

#include <algorithm>

namespace {

bool isJapaneseSpec(const ZBFontSpecPtr& spec)
{
    if (!spec)
        return false;
    // The default mincho and gothic markers stand for Japanese fonts.
    if (!spec->marker().isEmpty())
        return true;
    return spec->font() && spec->font()->xscriptCode() == 1;
}

bool isASCIILetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t lowerASCII(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

}  // namespace

// The first run starts at 0 and a new one starts only where the script flips, so font changes
// within one script add nothing. Roman at 0, Japanese fonts at 10 and 14 and roman at 20 in a text
// of 30 give runs at 0, 10 and 20 and the closing block at 30. Without style blocks or text there
// is one roman Courier run.
void makeScriptRuns(const std::vector<std::shared_ptr<ZBStyleBlock>>& styleBlocks, uint64_t textLength,
                    ZScriptRunIterator* iterator)
{
    ZBScriptRuns runs;
    if (styleBlocks.empty() || textLength == 0) {
        runs.push_back(ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(
            ZBFont::findFontFromName(QStringLiteral("Courier")), false, 0));
    } else {
        const ZBFontSpecPtr& first = styleBlocks.front()->fontSpec();
        bool sjis = isJapaneseSpec(first);
        runs.push_back(ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(first ? first->font() : nullptr, sjis, 0));
        const ZBFontSpec* previous = first.get();
        for (const auto& block : styleBlocks) {
            // The style blocks must be in ascending order; one at or past the text end would put a
            // run behind the closing block.
            if (block->blockLoc() >= textLength)
                break;
            const ZBFontSpecPtr& spec = block->fontSpec();
            const bool fontChanged = (spec ? spec->font() : nullptr) != (previous ? previous->font() : nullptr) ||
                                     (spec ? spec->marker() : QString()) != (previous ? previous->marker() : QString());
            const bool japanese = isJapaneseSpec(spec);
            if (fontChanged && japanese != sjis) {
                sjis = japanese;
                runs.push_back(ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(spec ? spec->font() : nullptr, sjis,
                                                                                block->blockLoc()));
            }
            previous = spec.get();
        }
    }
    runs.push_back(ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(nullptr, false, textLength));
    iterator->blocks = std::move(runs);
    iterator->current = 0;
    iterator->runEnd = iterator->blocks.size() > 1 ? iterator->blocks[1]->blockLoc() : textLength;
}

// Made for rising indexes: it stays in the current run or walks forward, and starts again from the
// first block only when the index lies before the current one.
void ZScriptRunIterator::runAt(uint64_t index)
{
    if (blocks.empty())
        return;
    if (blocks[current]->blockLoc() <= index && index < runEnd)
        return;
    if (blocks[current]->blockLoc() > index)
        current = 0;
    while (current + 1 < blocks.size() && blocks[current + 1]->blockLoc() <= index)
        ++current;
    // The last block has no successor. Its end is set to the index itself, so the quick test above
    // fails the next time and the position is worked out again.
    runEnd = current + 1 < blocks.size() ? blocks[current + 1]->blockLoc() : index;
}

QString normalizeFindText(const QString& text)
{
    const ZCharSet& doubleByte = shiftJISDoubleByteCharacterSet();
    QString out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (isASCIILetter(c))
            out += QChar(lowerASCII(c));
        else if (c >= 0x80 && doubleByte.contains(c))
            out += qc;
    }
    return out;
}

ZDVIFindState& sharedDVIFindState()
{
    static ZDVIFindState state;
    return state;
}

void ZDVIFindState::setTexts(const QString& previous, const QString& main)
{
    mPrevious = normalizeFindText(previous);
    mMain = normalizeFindText(main);
    mValid = true;
}

// Text equal to the stored parts joined leaves them as they are; other text replaces both. On a
// true result the two parts have been merged, so the whole text is the main part and previous is
// empty.
bool ZDVIFindState::receiveFindText(const QString& text, int64_t fileIndex, int64_t line, int64_t fileNameCount)
{
    if (!text.isEmpty()) {
        mValid = true;
        if (text != mPrevious + mMain) {
            mMain = normalizeFindText(text);
            mPrevious.clear();
        }
    }
    const bool hasSource = line > 0 && fileIndex >= 0 && fileNameCount > 0;
    if (mValid || hasSource) {
        mMain = mPrevious + mMain;
        mPrevious.clear();
        return true;
    }
    return false;
}

// At each place the main part is compared forwards and the previous part backwards. With previous
// "the" and main "cat", the page text "The cat sat" reduces to "thecatsat"; at place 3 both match
// fully, giving a result of 6 and the range {4, 3}, which covers "cat" alone.
uint64_t ZDVIFindState::matchInText(const QString& text, const ZBScriptRuns& runs, ZRange* range) const
{
    const QString& prev = mPrevious;
    const QString& main = mMain;
    const qsizetype p = prev.size(), m = main.size();
    if (p + m == 0)
        return 0;
    const uint64_t location = range->location == NSNotFound ? 0 : range->location;
    uint64_t cut = uint64_t(text.size());
    if (range->length != NSNotFound)
        cut = std::min(cut, location + range->length);

    // The normalised page text with the text index of each character.
    QString norm;
    std::vector<uint64_t> from;
    ZScriptRunIterator it;
    it.blocks = runs;
    if (it.blocks.empty())
        it.blocks.push_back(ZBScriptBlock::scriptBlockWithFont_sjis_blockLoc(nullptr, false, 0));
    it.runEnd = it.blocks.size() > 1 ? it.blocks[1]->blockLoc() : cut;
    static const char* const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl"};
    // The reduced text is built from index 0, not from the range start, so the previous part can
    // match characters that stand before the range.
    for (uint64_t i = 0; i < cut; ++i) {
        it.runAt(i);
        const char16_t c = text[qsizetype(i)].unicode();
        if (it.block().sjis() && c >= 256) {
            norm += QChar(c);
            from.push_back(i);
        } else if (isASCIILetter(c)) {
            norm += QChar(lowerASCII(c));
            from.push_back(i);
        } else if (c >= 0xFB00 && c <= 0xFB04) {
            // Each letter of a ligature gets the same page index: an fi ligature at 7 adds "f" and
            // "i", both with index 7.
            for (const char* l = kLigatures[c - 0xFB00]; *l; ++l) {
                norm += QChar(char16_t(*l));
                from.push_back(i);
            }
        }
    }
    const qsizetype n = norm.size();
    if (n == 0)
        return 0;

    qsizetype x = 0;
    while (x < n && from[size_t(x)] < location)
        ++x;
    int64_t best = -int64_t(n);
    qsizetype bestAt = -1, bestForward = 0;
    int64_t bestMatched = 0;
    // The place n, behind the last character, is tried too, since the previous part may match
    // right up to the end.
    for (; x <= n; ++x) {
        qsizetype f = 0;
        while (f < m && x + f < n && norm[x + f] == main[f])
            ++f;
        qsizetype b = 0;
        while (b < p && b < x && norm[x - 1 - b] == prev[p - 1 - b])
            ++b;
        const int64_t matched = f + b;
        // With 20 reduced characters, a main part of 4 and a full match of it at place 6, the
        // penalty is 20 - 6 - 4 = 10 and the score 5 * 4 - 10 = 10. The penalty never grows with
        // x, so the first complete match beats all earlier places and ends the loop.
        const int64_t penalty = m <= 100 ? std::max<int64_t>(0, int64_t(n - x) - m) : 0;
        const int64_t score = 5 * matched - penalty;
        if (score > best) {
            best = score;
            bestAt = x;
            bestForward = f;
            bestMatched = matched;
            if (matched >= p + m)
                break;
        }
    }
    if (bestAt < 0 || bestMatched <= 0)
        return 0;
    // Place n has no index entry, so the last character stands in. When only the previous part
    // matched, the range is one character long.
    const uint64_t first = from[size_t(bestAt < n ? bestAt : n - 1)];
    const uint64_t last = bestForward > 0 ? from[size_t(bestAt + bestForward - 1)] : first;
    *range = {first, last - first + 1};
    return uint64_t(bestMatched);
}

// The result lies inside the text and is at least one character long, unless the text is empty.
// With kSelectionMark, a range of up to 3 characters is first brought to about 4 without crossing
// its line end.
void expandTextSelection(uint64_t textLength, const std::vector<uint64_t>& eols, ZRange* range, uint32_t flags)
{
    ZRange r = *range;
    const uint64_t rEnd = r.length == NSNotFound ? textLength : r.location + r.length;
    if ((flags & kSelectionMark) && !eols.empty() && r.location != NSNotFound && rEnd - r.location <= 3) {
        if (!(flags & kSelectionAfterPrevious)) {
            size_t e = 0;
            while (e < eols.size() && eols[e] < rEnd)
                ++e;
            if (e == eols.size())
                e = eols.size() - 1;
            const uint64_t E = eols[e];
            const uint64_t S = e > 0 ? eols[e - 1] : 0;
            // With line ends at 10 and 30, {12, 1} becomes {12, 4}. {28, 1} has only 2 characters
            // left in its line, so it becomes the line's last four, {26, 4}.
            if (E >= r.location && E - r.location >= 4) {
                r.length = 4;
            } else {
                r.location = S;
                if (E >= S && E - S >= 5)
                    r = {E - 4, 4};
            }
        } else {
            size_t e = 0;
            while (e < eols.size() && eols[e] <= r.location)
                ++e;
            const uint64_t E = e < eols.size() ? eols[e] : eols.back();
            // Here the start stays fixed and only the length is cut at the line end; a length of 0
            // is widened to 1 below.
            r.length = E > r.location ? std::min<uint64_t>(4, E - r.location) : 0;
        }
    }
    if (textLength == 0) {
        *range = {0, 0};
        return;
    }
    uint64_t start = r.location == NSNotFound ? textLength : r.location;
    uint64_t end = r.length == NSNotFound ? textLength : start + r.length;
    start = std::min(start, textLength);
    end = std::min(end, textLength);
    if (end < start)
        std::swap(start, end);
    // An empty range takes the character at its start, or the last one when it stands at the text
    // end: {100, 0} in a text of 100 becomes {99, 1}.
    if (start == end) {
        if (end == 0)
            start = 0;
        else if (start >= textLength)
            start = textLength - 1;
        end = start + 1;
    }
    *range = {start, end - start};
}
