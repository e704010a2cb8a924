// The text value handed between edit operations, conversions, scripts and consoles: a plain
// or an attributed string that becomes mutable or attributed only when an operation needs it.
// Also the character sets the text code classifies characters with.
#pragma once

#include "ZAttrString.h"
#include "ZCharSet.h"

#include <QString>

class ZBText {
public:
    ZBText() = default;
    // An empty value: no string held, neither flag set.
    static ZBText text() { return ZBText(); }
    static ZBText textWithStr_isMutable(const QString& str, bool isMutable);
    static ZBText textWithStr_isMutable(const ZAttrString& str, bool isMutable);
    // No string at all (the attributed flag is set: nothing held is not a plain string).
    static ZBText textWithNothing();

    void setStr_isMutable(const QString& str, bool isMutable);
    void setStr_isMutable(const ZAttrString& str, bool isMutable);
    void setNothing();

    bool isMutable() const { return mIsMutable; }
    bool isAttributed() const { return mIsAttributed; }
    bool holdsString() const { return mHasObject; }

    void makeMutable();
    void makeAttributed();

    int64_t length() const;
    // The characters (of an attributed value too).
    QString string() const;
    // The plain string to change in place; null for an attributed value, which is changed
    // through mutableAttributedString().
    QString* mutableString();
    const ZAttrString& attributedString();
    ZAttrString& mutableAttributedString();

    // Replaces every occurrence of the target (an empty target never occurs); the count.
    int64_t replaceString_withString(const QString& target, const QString& replacement);
    // Replaces every character of the set; the count.
    int64_t replaceCharSet_withString(const ZCharSet& set, const QString& replacement);

private:
    QString mPlain;
    ZAttrString mAttr;
    bool mHasObject = false;
    bool mIsAttributed = false;
    bool mIsMutable = false;
};

// Character sets made once per process. Each getter fills the given out-parameters with the
// set and its inverse and gives the set.
using ZCharSetGetter = const ZCharSet& (*)(const ZCharSet** set, const ZCharSet** inverse);

const ZCharSet& asciiCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& whitespaceCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& lineBreakCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& otherLineBreakCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& whitespaceAndLineBreakCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& controlAndSpaceCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& letterCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& uppercaseLetterCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& asciiUppercaseLetterCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& asciiLowercaseLetterCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& asciiLetterCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& asciiDigitCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& shiftJISDoubleByteCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& halfwidthKatakanaCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
const ZCharSet& wordCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);

// The platform's predefined sets by number: 1 control, 2 white space, 3 white space and new
// lines, 4 decimal digits, 5 letters, 6 lower case, 7 upper case, 8 non-base, 9 decomposable,
// 10 alphanumerics, 11 punctuation, 12 illegal, 13 capitalised, 14 symbols, 15 new lines.
// The caller keeps the two made sets in its cache variables; an unknown number gives the
// empty set.
struct ZCharSetCache {
    const ZCharSet* set = nullptr;
    const ZCharSet* inverse = nullptr;
};
const ZCharSet& predefinedCharacterSet(int number, ZCharSetCache& cache, const ZCharSet** set = nullptr,
                                       const ZCharSet** inverse = nullptr);

// New sets for the caller: the characters of the string, or of a range of code points; with
// the flag false their inverse.
ZCharSet newCharacterSetFromString(const QString& chars, bool inside);
ZCharSet newCharacterSetFromRange(char32_t first, uint32_t count, bool inside);

// Walks a range of a string in alternating runs inside and outside a set.
class ZCharSetLoop {
public:
    ZCharSetLoop(ZCharSetGetter getter, const QString& string, ZRange range);
    virtual ~ZCharSetLoop() = default;
    // The next run and whether it lies inside the set; false at the end.
    bool next(ZRange* range, bool* inside);

private:
    const ZCharSet* mSet = nullptr;
    const ZCharSet* mInverse = nullptr;
    QString mString;
    uint64_t mIndex = 0;
    uint64_t mEnd = 0;
    bool mInside = false;
};
