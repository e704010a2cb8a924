// Small text scanners shared by the find engine, the colouring, auto-closing and spelling:
// the next character of a set, the earliest of several strings (optionally at word
// boundaries), which string of a list starts at a place, backslash escapes, and where TeX
// formulas begin and end ("$", "$$" and the begin/end pairs of the "MathRange" preference).
#pragma once

#include "ZAttrString.h"
#include "ZCharSet.h"
#include "ZRange.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Word flags of the string scanners.
enum : uint8_t {
    kWordStart = 0x1,
    kWordEnd = 0x2,
};

class ZCharSearch {
public:
    ZCharSearch() = default;
    virtual ~ZCharSearch();
    virtual void setCharacterSet(const ZCharSet& set);
    void setWindow(const QString& text, uint64_t location, uint64_t length, uint32_t options);

    // The next character of the set in the window; the window then starts after it. Without
    // one the window is used up and the result is its end with length 0.
    ZRange nextCharHit(char16_t* outChar = nullptr);

    uint64_t position() const { return mPosition; }
    uint64_t remaining() const { return mRemaining; }

protected:
    QString mText;
    uint64_t mPosition = 0;
    uint64_t mRemaining = 0;
    uint32_t mOptions = 0;
    std::optional<ZCharSet> mCharSet;
};

class ZStrSearch : public ZCharSearch {
public:
    ZStrSearch();
    ~ZStrSearch() override;
    void setCharacterSet(const ZCharSet& set) override;
    void addString(const QString& string);
    void setText(const ZAttrString& text, uint64_t location, uint64_t length, uint32_t options, uint8_t wordFlags);
    // The earliest hit after the position (then the longest, then the string added first, the
    // character set last); the window moves past it. Without one: (end, 0).
    ZRange nextHit(QString* outString = nullptr, char16_t* outChar = nullptr);

private:
    ZAttrString mTextObject;
    QStringList mStrings;
    std::vector<ZRange> mHits;
    bool mDirty = true;
    uint8_t mWordFlags = 0;
};

// The first match in the range that starts and ends as the word flags ask; (location +
// length, 0) when there is none.
ZRange findStringWithWordBoundaries(const ZAttrString& text, const QString& pattern, uint64_t location, uint64_t length,
                                    uint32_t options, uint8_t wordFlags);

struct ZStrListMatcher {
    QStringList strings;
    std::optional<ZCharSet> firstChars;
    std::optional<ZCharSet> secondChars;
};
void initStrListMatcher(ZStrListMatcher* matcher, const QStringList& strings, bool useFirst, bool useSecond);
// The index of the longest string of the list at the index (the first of equal ones), or -1.
int64_t strListMatchAt(const ZStrListMatcher& matcher, const QString& text, uint64_t index, uint64_t available,
                       ZRange* outRange);
void releaseStrListMatcher(ZStrListMatcher* matcher);

// Whether an odd number of backslashes stands right before the index.
bool isEscapedByBackslash(const QString& text, uint64_t index);

// The begin and end strings of the "MathRange" preference as one flat list (begin, end, ...);
// the application installs where they come from.
void setMathRangeListSource(std::function<QStringList()> source);
// The matcher over the pairs whose strings are both two characters or longer and begin with a
// backslash: begin strings at even indexes, each end string after its begin.
const ZStrListMatcher& mathRangeMatcher();

// Math states: 0 outside, 1 in "$", 2 in "$$", 4 + j inside the pair whose begin string is
// the matcher's string j.
struct ZMathScanner {
    ZMathScanner(const QString& text, uint64_t end);
    const ZStrListMatcher* matcher;
    const QString* text;
    uint64_t limit;
    int64_t state = 0;
};
uint64_t mathScannerParagraphStart(ZMathScanner* scanner, uint64_t index);
// One delimiter or character from the position; false for unbalanced delimiters.
bool mathScannerStep(ZMathScanner* scanner, uint64_t* position);
// The next place where the scan goes into or out of math.
bool nextMathDelimiter(ZMathScanner* scanner, uint64_t* position, ZRange* outRange);
// The stretch without math at or after the range's location.
bool nextNonMathRange(const QString& text, ZRange* range);
bool isInsideMath(const QString& text, uint64_t index);
