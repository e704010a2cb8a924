// Line ranges, comparisons, quoting, pasted-text normalisation, the double-click word range
// and conversion between bytes and strings. Ranges and indexes count UTF-16 units.
#pragma once

#include "TextEncoding.h"
#include "ZAttrString.h"
#include "ZRange.h"
#include "ZRegularExpression.h"

#include <QByteArray>
#include <QString>

#include <optional>

class ZBText;

// String-compare bits.
enum : uint32_t {
    kCompareCaseInsensitive = 1,
    kCompareLiteral = 2,
    kCompareBackwards = 4,
    kCompareAnchored = 8,
    // Asks the range search for the default comparison, which it otherwise does not use.
    kCompareNonLiteral = 16,
};

// Lines end with any line-break character, CR LF counting as one.
uint64_t countLinesInRange(const QString& s, uint64_t location, uint64_t length);
void lineBoundsAtIndex(const QString& s, uint64_t index, uint64_t* start, uint64_t* end, uint64_t* contentsEnd);
void lineBoundsAtLineOffset(const QString& s, uint64_t index, int64_t lineOffset, uint64_t* start, uint64_t* end,
                            uint64_t* contentsEnd);

bool matchesAtIndex(const QString& s, const QString& target, uint64_t index, uint32_t options);
bool hasPrefixWithOptions(const QString& s, const QString& prefix, uint32_t options);
bool hasSuffixWithOptions(const QString& s, const QString& suffix, uint32_t options);
bool endsWithLineBreak(const QString& s);
bool isASCIIOnly(const QString& s);
QString removePrefix(const QString& s, const QString& prefix, bool* removed = nullptr);
QString removeSuffix(const QString& s, const QString& suffix, bool* removed = nullptr);

// The first occurrence within the range ({NSNotFound, 0} when none).
ZRange rangeOfStringInRange(const QString& s, const QString& target, uint64_t location, uint64_t length,
                            uint32_t options);
ZRange findString(const QString& s, const QString& target, uint32_t options);

// Quoted for a POSIX shell; a null string stays null.
QString shellQuote(const QString& s);

// Yen signs become backslashes and every line break a line feed; null stays null.
ZBText normalizedPastedText(const QString& s);
QString normalizedPastedString(const QString& s);

// The range a double click at the index selects.
ZRange wordRangeAtIndex(const ZAttrString& s, uint64_t index);

// Byte conversion in a CFStringEncoding, never lossy; empty when the bytes do not decode, the
// text does not encode, or the encoding is none (0xFFFF) or unknown.
std::optional<QString> stringFromBytes(const char* bytes, uint64_t length, CFStringEncoding enc);
std::optional<QString> stringFromData(const QByteArray& data, CFStringEncoding enc);
std::optional<QByteArray> dataFromString(const QString& s, CFStringEncoding enc);

// A new regular expression; null with the error on a bad pattern.
std::unique_ptr<ZRegularExpression> newRegularExpression(const QString& pattern, uint32_t options, QString* error);
