/*
 * Gathers a page's links to section anchors as marks over its text, and cleans the text under a
 * link into a title. addMark opens a mark of length zero and closeLast gives it its length.
 */
#include "ZBBookMark.h"

void ZHRefMarkList::addMark(uint64_t textPosition, const QString& target)
{
    int64_t level;
    if (target.startsWith(QLatin1String("#chapter.")))
        level = 0;
    else if (target.startsWith(QLatin1String("#section.")))
        level = 1;
    else if (target.startsWith(QLatin1String("#subsection.")))
        level = 2;
    else
        return;
    mMarks.push_back(ZBHRefMark::hrefMarkWithRange_level_mark({textPosition, 0}, level, target));
}

void ZHRefMarkList::closeLast(uint64_t textPosition)
{
    if (mMarks.empty())
        return;
    ZBHRefMark& last = *mMarks.back();
    const ZRange r = last.range();
    // Only a mark still of length zero is closed, so the end of a link that addMark passed over
    // cannot stretch one already closed. Opened at 40 and closed at 52, it becomes {40, 12}.
    if (r.length == 0 && r.location < textPosition)
        last.setRange({r.location, textPosition - r.location});
}

QString bookMarkTitleFromText(const QString& text)
{
    const auto isTrimmed = [](QChar c) {
        const char16_t u = c.unicode();
        return c.isSpace() || u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 ||
               u == 0x2029;
    };
    qsizetype from = 0, to = text.size();
    while (from < to && isTrimmed(text[from]))
        ++from;
    while (to > from && isTrimmed(text[to - 1]))
        --to;
    QString title = text.mid(from, to - from);
    title.remove(QChar(u'\n'));
    return title;
}
