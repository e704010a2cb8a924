/*
 * Turns paragraph marks into plist records and carries them to and from a saved list. The record
 * for a new mark takes its title from a word near the given index. Saving walks the marks in text
 * order and adds a line number to a copy of each record; restoring turns those numbers back into
 * text positions and sets the marks on the view. Both directions must count lines alike, or a mark
 * comes back on another paragraph.
 */
#include "ZBParagraphMarks.h"

#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "StringUtils.h"
#include "ZBText.h"
#include "ZCharSet.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <optional>
#include <vector>

PlistDict paragraphMarkRecord(const QString& title, const QString* key)
{
    PlistDict mark;
    mark.set(QStringLiteral("title"), PlistValue(title));
    if (key)
        mark.set(QStringLiteral("key"), PlistValue(*key));
    return mark;
}

// Everything before the index is tried first, from near to far, so a match there wins over a
// closer one after it: in "ab  cd" with index 4, on the c, a search for letters returns 1, the b.
// The paragraph is cut to the string and the index clamped into it.
int64_t findCharacterNear(const QString& string, const ZCharSet& set, ZRange paragraph, uint64_t index)
{
    const uint64_t n = uint64_t(string.size());
    const uint64_t start = std::min(paragraph.location, n);
    const uint64_t end = std::min(n, start + paragraph.length);
    index = std::clamp(index, start, end);
    for (uint64_t i = index; i > start; --i)
        if (set.contains(string.at(qsizetype(i - 1)).unicode()))
            return int64_t(i - 1);
    for (uint64_t i = index; i < end; ++i)
        if (set.contains(string.at(qsizetype(i)).unicode()))
            return int64_t(i);
    return -1;
}

ZRange defaultMarkTitleRange(const ZBEditView* view, uint64_t index)
{
    const ZRange paragraph = view->paragraphRangeAtCharIndex(index);
    // An index at the end of a paragraph steps back onto its last character; in an empty paragraph
    // it stays.
    if (index >= paragraph.location + paragraph.length && index > paragraph.location)
        --index;
    const QString text = view->textStorage(paragraph).string();
    const ZRange local{0, paragraph.length};
    // The searches run in the paragraph's own text: with the paragraph at 100 and index 107, at is
    // 7, and a match at 5 stands for 105 in the view.
    const uint64_t at = index - std::min(index, paragraph.location);
    int64_t found = findCharacterNear(text, letterCharacterSet(), local, at);
    if (found < 0) {
        const ZCharSet* inverse = nullptr;
        whitespaceAndLineBreakCharacterSet(nullptr, &inverse);
        if (inverse)
            found = findCharacterNear(text, *inverse, local, at);
    }
    return view->wordRangeAtCharIndex(found < 0 ? index : paragraph.location + uint64_t(found));
}

PlistDict defaultParagraphMarkRecord(const ZBEditView* view, uint64_t index)
{
    const ZRange range = defaultMarkTitleRange(view, index);
    return paragraphMarkRecord(view->textStorage(range).string().left(255), nullptr);
}

PlistArray paragraphMarksPlist(const ZBEditView* view)
{
    // Lines are counted as the saved file will hold them: every line-break character ends one
    // (a line separator inside a paragraph of the view too), so that the list read back puts
    // each mark on the same text.
    PlistArray list;
    const QString text = view->string();
    const uint64_t n = uint64_t(text.size());
    uint64_t from = 0;
    uint64_t counted = 0;  // lines before `counted` are in `line`
    int64_t line = 0;
    while (from < n) {
        ZRange found;
        const std::optional<PlistDict> mark = view->findParagraphMarkInRange_foundRange({from, n - from}, &found);
        if (!mark)
            break;
        // Just the stretch since the previous mark is counted, so earlier text is not gone over
        // again for each mark.
        line += int64_t(countLinesInRange(text, counted, found.location - counted));
        counted = found.location;
        PlistDict record = *mark;
        record.set(QStringLiteral("line"), PlistValue(line));
        list.append(PlistValue(record));
        // Moves on by at least one character, so the loop also ends when a found range is empty.
        from = std::max(from + 1, found.location + std::max<uint64_t>(found.length, 1));
    }
    return list;
}

void restoreParagraphMarks(ZBEditView* view, const PlistArray& list)
{
    // The line starts, counted as the list was saved; made as far as the entries need.
    const QString text = view->string();
    const uint64_t n = uint64_t(text.size());
    std::vector<uint64_t> starts{0};
    auto lineStart = [&](int64_t index) -> std::optional<uint64_t> {
        while (int64_t(starts.size()) <= index) {
            uint64_t end = 0;
            lineBoundsAtIndex(text, starts.back(), nullptr, &end, nullptr);
            if (end <= starts.back() || end >= n)
                return std::nullopt;
            starts.push_back(end);
        }
        return starts[size_t(index)];
    };
    const ZRange selection = view->selectedRange();
    bool changed = false;
    for (const PlistValue& item : list) {
        const PlistDict* entry = item.dict();
        const QString* title = entry ? entry->string_ForKey(QStringLiteral("title")) : nullptr;
        const PlistValue* number = entry ? entry->number_ForKey(QStringLiteral("line")) : nullptr;
        if (!title || !number)
            continue;
        std::optional<int64_t> index = number->integer();
        if (!index)
            if (const std::optional<double> d = number->real())
                index = int64_t(*d);
        if (!index || *index < 0)
            continue;
        const std::optional<uint64_t> start = lineStart(*index);
        if (!start || *start >= n)
            continue;  // past the end of the text
        view->setMark_atIndex(paragraphMarkRecord(*title, entry->string_ForKey(QStringLiteral("key"))), *start);
        changed = true;
    }
    if (changed)
        view->setSelectedRange(selection);
}
