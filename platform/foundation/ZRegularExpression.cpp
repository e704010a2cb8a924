/*
 * Compiles a pattern with ICU and runs it over QString text, whose UTF-16 units ICU reads in
 * place, so ranges need no conversion. Searches go through collectMatches(), which binds the text
 * to the compiled regex, walks the matches and copies their ranges out. A search is const but
 * still changes the state of that one ICU object, so two searches on the same object must not run
 * at once. Replacing works afterwards on the finished list of ranges, with expand() filling the
 * template for each match.
 */
#include "ZRegularExpression.h"

#include <unicode/uregex.h>

struct ZRegularExpression::Impl {
    URegularExpression* regex = nullptr;
    ~Impl()
    {
        if (regex)
            uregex_close(regex);
    }
};

ZRegularExpression::ZRegularExpression(std::unique_ptr<Impl> impl, QString pattern)
    : mImpl(std::move(impl)), mPattern(std::move(pattern))
{
}

ZRegularExpression::~ZRegularExpression() = default;

std::unique_ptr<ZRegularExpression> ZRegularExpression::make(const QString& pattern, uint32_t options, QString* error)
{
    // The option bits have other values than ICU's flags (case-insensitive is 1 here and 2 in
    // ICU), so each is translated on its own, and a bit not listed here is ignored.
    uint32_t flags = 0;
    if (options & kRegexCaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & kRegexAllowCommentsAndWhitespace)
        flags |= UREGEX_COMMENTS;
    if (options & kRegexIgnoreMetacharacters)
        flags |= UREGEX_LITERAL;
    if (options & kRegexDotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (options & kRegexAnchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    if (options & kRegexUseUnixLineSeparators)
        flags |= UREGEX_UNIX_LINES;
    if (options & kRegexUseUnicodeWordBoundaries)
        flags |= UREGEX_UWORD;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    auto impl = std::make_unique<Impl>();
    impl->regex =
        uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()), flags, &parse, &status);
    // A failed open leaves impl->regex null, which the destructor of Impl allows for.
    if (U_FAILURE(status)) {
        if (error)
            *error = QStringLiteral("The pattern \"%1\" is not valid (%2 at offset %3).")
                         .arg(pattern, QString::fromLatin1(u_errorName(status)))
                         .arg(parse.offset);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<ZRegularExpression>(new ZRegularExpression(std::move(impl), pattern));
}

int ZRegularExpression::numberOfCaptureGroups() const
{
    UErrorCode status = U_ZERO_ERROR;
    const int n = uregex_groupCount(mImpl->regex, &status);
    return U_FAILURE(status) ? 0 : n;
}

std::vector<ZRegexMatch> ZRegularExpression::matchesInString(const QString& s, ZRange range) const
{
    return collectMatches(s, range, false);
}

std::vector<ZRegexMatch> ZRegularExpression::collectMatches(const QString& s, ZRange range, bool firstOnly) const
{
    std::vector<ZRegexMatch> out;
    // Cuts the range to the text: {5, 10} over 8 units becomes {5, 3}.
    const ZRange r = intersectionRange(range, {0, uint64_t(s.size())});
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* re = mImpl->regex;
    // Setting the text resets the region to the whole text, so it has to come before setRegion64.
    // An ICU call does nothing once status holds a failure, so one check after the four calls is
    // enough.
    uregex_setText(re, reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()), &status);
    uregex_setRegion64(re, int64_t(r.location), int64_t(r.end()), &status);
    uregex_useTransparentBounds(re, true, &status);
    uregex_useAnchoringBounds(re, false, &status);
    if (U_FAILURE(status))
        return out;
    const int groups = numberOfCaptureGroups();
    // ICU steps forward by itself after an empty match, so a pattern such as "x*" still comes to
    // an end.
    while (uregex_findNext(re, &status) && U_SUCCESS(status)) {
        ZRegexMatch m;
        // Group 0 is the whole match, so ranges holds groups + 1 entries and range() can rely on a
        // first one. ICU reports -1 as the start of a group that took no part.
        for (int g = 0; g <= groups; ++g) {
            const int64_t start = uregex_start64(re, g, &status);
            const int64_t end = uregex_end64(re, g, &status);
            m.ranges.push_back(start < 0 ? ZRange::notFound() : ZRange{uint64_t(start), uint64_t(end - start)});
        }
        out.push_back(std::move(m));
        if (firstOnly)
            break;
    }
    // The pattern keeps no pointer into a string that may go away.
    static const UChar empty[1] = {0};
    // A failure left over from the loop would turn the next call into a no-op and keep the text
    // bound.
    status = U_ZERO_ERROR;
    uregex_setText(re, empty, 0, &status);
    return out;
}

std::optional<ZRegexMatch> ZRegularExpression::firstMatchInString(const QString& s, ZRange range) const
{
    std::vector<ZRegexMatch> all = collectMatches(s, range, true);
    if (all.empty())
        return std::nullopt;
    return std::move(all.front());
}

namespace {

// A "$" takes the longest number that still names a group: with two groups, "$12" is group 1
// followed by a plain "2". A group that does not exist or took no part adds nothing; a "$" without
// a digit and a backslash at the very end stay as they are.
QString expand(const QString& templ, const QString& s, const ZRegexMatch& m)
{
    QString out;
    const auto groups = qsizetype(m.ranges.size());
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ[i];
        if (c == u'\\' && i + 1 < templ.size()) {
            out += templ[++i];
        } else if (c == u'$' && i + 1 < templ.size() && templ[i + 1].isDigit()) {
            qsizetype g = templ[++i].digitValue();
            // Further digits belong to the number while it names a group.
            while (i + 1 < templ.size() && templ[i + 1].isDigit() && g * 10 + templ[i + 1].digitValue() < groups)
                g = g * 10 + templ[++i].digitValue();
            if (g < groups && !m.ranges[size_t(g)].isNotFound())
                out +=
                    QStringView(s).mid(qsizetype(m.ranges[size_t(g)].location), qsizetype(m.ranges[size_t(g)].length));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

QString ZRegularExpression::replacementForMatch(const QString& s, const ZRegexMatch& match, const QString& templ) const
{
    return expand(templ, s, match);
}

// The ranges refer to the text as it was searched, so the result is built apart and s is assigned
// only at the end. Without a match s is left untouched.
int64_t ZRegularExpression::replaceMatchesInString(QString& s, ZRange range, const QString& templ) const
{
    const std::vector<ZRegexMatch> matches = matchesInString(s, range);
    if (matches.empty())
        return 0;
    QString out;
    qsizetype from = 0;
    for (const ZRegexMatch& m : matches) {
        out += QStringView(s).mid(from, qsizetype(m.range().location) - from);
        out += expand(templ, s, m);
        from = qsizetype(m.range().end());
    }
    // Keeps what follows the last match, including text beyond the search range.
    out += QStringView(s).mid(from);
    s = out;
    return int64_t(matches.size());
}

QString ZRegularExpression::stringByReplacingMatches(const QString& s, ZRange range, const QString& templ) const
{
    QString copy = s;
    replaceMatchesInString(copy, range, templ);
    return copy;
}
