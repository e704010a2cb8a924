// The bookmarks of a DVI document (from outline specials, or from the links to hyperref's
// section anchors in a table of contents) and the href marks gathered while a page runs.
#pragma once

#include "ZRange.h"

#include <QString>

#include <memory>
#include <vector>

class ZBBookMark {
public:
    ZBBookMark(int64_t level, const QString& title, const QString& mark) : mLevel(level), mTitle(title), mMark(mark) {}
    static std::shared_ptr<ZBBookMark> bookMarkWithLevel_title_mark(int64_t level, const QString& title,
                                                                    const QString& mark)
    {
        return std::make_shared<ZBBookMark>(level, title, mark);
    }

    int64_t level() const { return mLevel; }
    const QString& title() const { return mTitle; }
    const QString& mark() const { return mMark; }

private:
    int64_t mLevel;
    QString mTitle;
    QString mMark;
};
using ZBBookMarkPtr = std::shared_ptr<ZBBookMark>;

class ZBHRefMark {
public:
    ZBHRefMark(ZRange range, int64_t level, const QString& mark) : mRange(range), mLevel(level), mMark(mark) {}
    static std::shared_ptr<ZBHRefMark> hrefMarkWithRange_level_mark(ZRange range, int64_t level, const QString& mark)
    {
        return std::make_shared<ZBHRefMark>(range, level, mark);
    }

    ZRange range() const { return mRange; }
    void setRange(ZRange range) { mRange = range; }
    int64_t level() const { return mLevel; }
    const QString& mark() const { return mMark; }

private:
    ZRange mRange;
    int64_t mLevel;
    QString mMark;
};
using ZBHRefMarkPtr = std::shared_ptr<ZBHRefMark>;

class ZHRefMarkList {
public:
    // Only links to hyperref's chapter, section and subsection anchors are kept.
    void addMark(uint64_t textPosition, const QString& target);
    void closeLast(uint64_t textPosition);
    void removeAll() { mMarks.clear(); }
    const std::vector<ZBHRefMarkPtr>& array() const { return mMarks; }
    bool isEmpty() const { return mMarks.empty(); }

private:
    std::vector<ZBHRefMarkPtr> mMarks;
};

// What a bookmark title keeps of the text a link spans: trimmed of blanks and line breaks,
// with the line feeds inside removed.
QString bookMarkTitleFromText(const QString& text);
