// Regular expressions in the ICU syntax, with the option bits of the platform's regular
// expression objects and ranges in UTF-16 units.
#pragma once

#include "ZRange.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

enum : uint32_t {
    kRegexCaseInsensitive = 1,
    kRegexAllowCommentsAndWhitespace = 2,
    kRegexIgnoreMetacharacters = 4,
    kRegexDotMatchesLineSeparators = 8,
    kRegexAnchorsMatchLines = 16,
    kRegexUseUnixLineSeparators = 32,
    kRegexUseUnicodeWordBoundaries = 64,
};

struct ZRegexMatch {
    // The whole match first, then each capture group ({NSNotFound, 0} when it took no part).
    std::vector<ZRange> ranges;
    ZRange range() const { return ranges.front(); }
};

class ZRegularExpression {
public:
    ~ZRegularExpression();
    // Null with the error text on a bad pattern.
    static std::unique_ptr<ZRegularExpression> make(const QString& pattern, uint32_t options, QString* error = nullptr);

    const QString& pattern() const { return mPattern; }
    int numberOfCaptureGroups() const;

    // A search within a range sees the text around it: "^", "\b" and look-behind act at the
    // range's start as they would in the whole text (transparent, non-anchoring bounds).
    std::optional<ZRegexMatch> firstMatchInString(const QString& s, ZRange range) const;
    std::vector<ZRegexMatch> matchesInString(const QString& s, ZRange range) const;
    // The template filled for one match of the string.
    QString replacementForMatch(const QString& s, const ZRegexMatch& match, const QString& templ) const;
    // Each match within the range replaced by the template ("$1" names a group, a backslash
    // takes the next character as it is); the number of replacements.
    int64_t replaceMatchesInString(QString& s, ZRange range, const QString& templ) const;
    QString stringByReplacingMatches(const QString& s, ZRange range, const QString& templ) const;

private:
    struct Impl;
    explicit ZRegularExpression(std::unique_ptr<Impl> impl, QString pattern);
    std::vector<ZRegexMatch> collectMatches(const QString& s, ZRange range, bool firstOnly) const;
    std::unique_ptr<Impl> mImpl;
    QString mPattern;
};
