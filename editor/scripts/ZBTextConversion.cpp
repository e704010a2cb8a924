/*
 * Turns a command written by the user into replacements for a range of text. The command's opening
 * characters decide its kind; setConversionCommand_opts then prepares either a native conversion,
 * for regular expressions and transliteration, or a script file for a child process. After that,
 * convertText_range_viaTop returns a list of hits in UTF-16 units, while
 * processText_file_argRng_repRng_selRng_errCode returns one output with its ranges and works with
 * child processes alone. The error reporting flag, the error sink, the timeout and the choice
 * between perl and native matching are statics shared by all conversions in the process.
 */
#include "ZBTextConversion.h"

#include "StringUtils.h"
#include "ZBTempFile.h"
#include "ZBTextConsole.h"
#include "ZTerminalMonitor.h"
#include "ZError.h"
#include "ZProcessEnv.h"
#include "ZRegularExpression.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <functional>
#include <ostream>

// ---- error report

namespace {

bool& reportingFlag()
{
    static bool on = true;
    return on;
}

// Empty until setConversionErrorSink fills it; while it is empty, reports go to addScriptStdErr.
std::function<void(const QString&)>& errorSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

// A key without a localized text stands for itself, so a report still names its cause.
QString conversionText(const QString& key)
{
    const QString s = localizedString(QStringLiteral("Conversion_Error"), key);
    return s.isEmpty() ? key : s;
}

// Output as the error report shows it.
QString escapedOutput(const std::optional<QString>& out)
{
    // A missing output and an empty one look different in the report, since the first means that
    // no run delivered anything.
    if (!out)
        return QStringLiteral("<null>");
    if (out->isEmpty())
        return QStringLiteral("''");
    QString s = *out;
    s.replace(QChar(1), QStringLiteral("\\x01"));
    s.replace(u'\n', QStringLiteral("\\n"));
    s.replace(u'\t', QStringLiteral("\\t"));
    return s;
}

// Counts the backslashes directly before the index; an odd number means the last one escapes the
// character there. The slash in "a\/" has one before it and is escaped, the one in "a\\/" has two
// and is not.
bool isEscapedAt(const QString& text, qsizetype index)
{
    qsizetype n = 0;
    while (index - n - 1 >= 0 && text[index - n - 1] == u'\\')
        ++n;
    return n % 2 == 1;
}

// Seconds a child process may run before launchTask_file_range kills it, one value for all shell
// conversions.
double& timeoutSeconds()
{
    static double seconds = 30.0;
    return seconds;
}

}  // namespace

// Returns the former state so that a caller can put it back when its own work is over, as
// convertText_range_viaTop does.
bool setConversionErrorReporting(bool on)
{
    const bool old = reportingFlag();
    reportingFlag() = on;
    return old;
}

bool conversionErrorReporting()
{
    return reportingFlag();
}

void setConversionErrorSink(std::function<void(const QString&)> sink)
{
    errorSink() = std::move(sink);
}

// Builds one text from the title, the message for the key, the detail and, when a program is
// given, its listing with line numbers, so that line numbers in perl's messages can be looked up.
void reportConversionError(const QString& key, const QString& detail, const QString& program)
{
    if (!reportingFlag())
        return;
    QString text = conversionText(QStringLiteral("Title")) + conversionText(key);
    if (!detail.isEmpty())
        text += detail;
    if (!program.isEmpty()) {
        text += u'\n' + conversionText(QStringLiteral("Script")) + QStringLiteral("\n----\n");
        // A program that ends in a newline splits into one empty piece too many, which would show
        // up as a numbered line of its own.
        QStringList lines = program.split(u'\n');
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        const int width = int(QString::number(lines.size()).size());
        // The line's text goes in with the last arg call, so a "%1" inside the program is not
        // taken for a place to fill.
        for (qsizetype i = 0; i < lines.size(); ++i)
            text += QStringLiteral("%1: %2\n").arg(i + 1, width).arg(lines[i]);
    }
    if (errorSink())
        errorSink()(text);
    else
        addScriptStdErr(text);
}

// GoogleTest looks for a function of this name and form to print a value in a failed assertion, so
// neither can change freely.
void PrintTo(const ZConversionHit& hit, std::ostream* os)
{
    *os << "{" << hit.range.location << "," << hit.range.length << " \"" << hit.replacement.toStdString() << "\"}";
}

// ---- command forms

int conversionKindOfCommand(const QString& text, uint32_t options)
{
    // With kConvOneLineOnly the "#!" forms are not looked at, and such a text ends up as
    // kConvNone.
    if (!(options & kConvOneLineOnly)) {
        // Must come before the test for "#!", which this prefix would also satisfy.
        if (text.startsWith(QStringLiteral("#!! "))) {
            const bool three = options & kConvThreeArgFunction;
            // The two prototypes exclude each other: after "($$" one goes on with a parenthesis
            // and the other with a third "$". A header with the wrong number of arguments is
            // therefore reported instead of being run with the wrong driver.
            if (text.startsWith(three ? QStringLiteral("#!! sub Perl_Sub($$$)")
                                      : QStringLiteral("#!! sub Perl_Sub($$)")))
                return kConvFunction;
            reportConversionError(three ? QStringLiteral("Function3") : QStringLiteral("Function2"));
            return kConvBadFunction;
        }
        if (text.startsWith(QStringLiteral("#!")))
            return kConvShebang;
    }
    // A bare leading slash is the short form of "m/"; both split into the same pieces later, as
    // nothing reads the part before the first slash.
    if (text.startsWith(QStringLiteral("m/")) || text.startsWith(u'/'))
        return kConvMatch;
    if (text.startsWith(QStringLiteral("s/")))
        return kConvSubstitute;
    if (text.startsWith(QStringLiteral("tr/")) || text.startsWith(QStringLiteral("y/")))
        return kConvTransliterate;
    return kConvNone;
}

// Gives the index of the first occurrence at or after start that no backslash escapes, or -1. In
// "a\/b/c" the slash at 2 is passed over and 4 is returned. A negative start counts as 0.
int64_t findUnescaped(const QString& text, int64_t start, const QString& string)
{
    // An empty string would be found at every position, so it counts as not found.
    if (string.isEmpty())
        return -1;
    for (qsizetype i = text.indexOf(string, qsizetype(std::max<int64_t>(start, 0))); i >= 0;
         i = text.indexOf(string, i + 1)) {
        if (!isEscapedAt(text, i))
            return i;
    }
    return -1;
}

// Puts a backslash before each occurrence that has none in effect and leaves the others as they
// are: "a/b\/c" becomes "a\/b\/c". The search goes on behind the occurrence just handled, so
// occurrences do not overlap.
QString escapeUnescaped(const QString& text, const QString& string)
{
    QString out;
    qsizetype from = 0;
    for (int64_t i = findUnescaped(text, 0, string); i >= 0; i = findUnescaped(text, i + string.size(), string)) {
        out += QStringView(text).mid(from, qsizetype(i) - from);
        out += u'\\';
        out += string;
        from = qsizetype(i) + string.size();
    }
    out += QStringView(text).mid(from);
    return out;
}

// True as soon as the text holds a slash that is not escaped; the pattern itself is not compiled
// here.
bool grepPatternIsValid(const QString& text)
{
    return findUnescaped(text, 0, QStringLiteral("/")) >= 0;
}

// Builds a "m/" command when replace is null and a "s/" command otherwise, so a pointer to an
// empty string means deleting the matches. A refused input gives a null string. With options 0x7,
// "cat" and "dog" become "s/\bcat\b/dog/i".
QString makeGrepCommand(const QString& find, const QString* replace, uint32_t options, bool reportErrors)
{
    const bool old = setConversionErrorReporting(reportErrors);
    // The destructor puts the reporting flag back on every way out, the early returns included.
    struct Restore {
        bool old;
        ~Restore() { setConversionErrorReporting(old); }
    } restore{old};
    if (find.isEmpty()) {
        reportConversionError(QStringLiteral("EmptyPattern"));
        return QString();
    }
    auto check = [](const QString& s) {
        if (findUnescaped(s, 0, QStringLiteral("/")) >= 0) {
            reportConversionError(QStringLiteral("Slash"));
            return false;
        }
        // Asks whether a character placed right after the text would be escaped. "ab\" is refused
        // because its backslash would swallow the closing slash of the command; "ab\\" ends in a
        // complete pair and passes.
        if (s.endsWith(u'\\') && isEscapedAt(s + u'x', s.size())) {
            reportConversionError(QStringLiteral("BackSlash"));
            return false;
        }
        return true;
    };
    if (!check(find) || (replace && !check(*replace)))
        return QString();
    QString pattern = find;
    if (options & 0x1)
        pattern = QStringLiteral("\\b") + pattern;
    if (options & 0x2)
        pattern += QStringLiteral("\\b");
    const QString flag = (options & 0x4) ? QStringLiteral("i") : QStringLiteral("");
    // The three values are filled in by one call, so a "%2" inside the pattern stays text and is
    // not replaced by the next value.
    if (replace)
        return QStringLiteral("s/%1/%2/%3").arg(pattern, *replace, flag);
    return QStringLiteral("m/%1/%2").arg(pattern, flag);
}

// A low surrogate that follows its high one adds nothing, so a pair counts once. In "a", an emoji
// and "b", offset 3 gives 2. A surrogate without its partner counts as one character.
int64_t utf16ToCodePointOffset(const QString& text, int64_t utf16)
{
    int64_t n = 0;
    const int64_t end = std::min<int64_t>(utf16, text.size());
    for (int64_t i = 0; i < end; ++i) {
        if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
            continue;
        ++n;
    }
    // What lies past the end of the text is added unit by unit, so an offset beyond the end stays
    // beyond it: 5 in a text of 3 plain characters gives 5.
    return n + std::max<int64_t>(0, utf16 - end);
}

// Walks from the start of the text and stops at its end, so a count that is too large gives the
// text size. With "a", an emoji and "b", count 2 gives unit 3.
int64_t codePointToUtf16Offset(const QString& text, int64_t codePoints)
{
    int64_t i = 0;
    for (int64_t n = 0; n < codePoints && i < text.size(); ++n) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            i += 2;
        else
            ++i;
    }
    return i;
}

namespace {

// Code points to UTF-16 units for ascending places: each step walks on from the last one.
class CodePointCursor {
public:
    // Keeps a reference, so the text has to outlive the cursor. For n ascending places the text is
    // walked once in total, not n times from its start.
    explicit CodePointCursor(const QString& text) : mText(text) {}
    int64_t toUtf16(int64_t codePoints)
    {
        // A place before the last one starts over from the beginning; the answer is still right,
        // it just costs a new walk.
        if (codePoints < mCodePoints)
            mCodePoints = mUnits = 0;
        const int64_t n = mText.size();
        while (mCodePoints < codePoints && mUnits < n) {
            if (mText[mUnits].isHighSurrogate() && mUnits + 1 < n && mText[mUnits + 1].isLowSurrogate())
                mUnits += 2;
            else
                ++mUnits;
            ++mCodePoints;
        }
        return mUnits;
    }

private:
    const QString& mText;
    // This and mUnits name the same place in the text, counted in code points and in UTF-16 units,
    // and must move together.
    int64_t mCodePoints = 0;
    int64_t mUnits = 0;
};

}  // namespace

// ---- native regular expressions

ZBMacConversion::~ZBMacConversion() = default;
ZBRegExConversion::~ZBRegExConversion() = default;

std::unique_ptr<ZBRegExConversion> ZBRegExConversion::initWithPattern_replaceStr_option_error(
    const QString& pattern, const QString& replacement, const QString& flags, QString* error)
{
    // The native engine is used without flags alone. With any flag the result is null and error is
    // left untouched, which parse1LineType_command_opts turns into a format error.
    if (!flags.isEmpty())
        return nullptr;
    // Lines are anchored as in the perl programs, which match with "m" unless told "s".
    auto regex = ZRegularExpression::make(pattern, kRegexAnchorsMatchLines, error);
    if (!regex)
        return nullptr;
    std::unique_ptr<ZBRegExConversion> c(new ZBRegExConversion);
    c->mRegEx = std::move(regex);
    // A null replacement marks a command that just matches, while an empty one belongs to a
    // substitution that deletes. Both end in empty replacements in the hits.
    c->mHasTemplate = !replacement.isNull();
    c->mReplaceStr = rewriteTemplate(replacement);
    return c;
}

// Turns the escapes for characters into the characters themselves and passes everything else on,
// so group references and other escapes reach the engine as written. It runs once when the
// conversion is made, not for each match.
QString ZBRegExConversion::rewriteTemplate(const QString& templ)
{
    QString out;
    const qsizetype n = templ.size();
    auto hexRun = [&](qsizetype from, int count, uint32_t* value) {
        if (from + count > n)
            return false;
        bool ok = false;
        *value = QStringView(templ).mid(from, count).toUInt(&ok, 16);
        // Each character is checked as well because toUInt alone would accept spaces around the
        // digits.
        for (int k = 0; k < count; ++k) {
            const char16_t h = templ[from + k].unicode();
            if (!((h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') || (h >= u'A' && h <= u'F')))
                return false;
        }
        return ok;
    };
    // Returns false for a number above 0x10FFFF and adds nothing; the caller then leaves its
    // position alone and the escape is copied as written.
    auto appendCode = [&](uint32_t code) {
        if (code > 0x10FFFF)
            return false;
        // A "$" or backslash written as an escape is that character, not a group or an escape.
        if (code == u'$' || code == u'\\')
            out += u'\\';
        const char32_t c = code;
        out += QString::fromUcs4(&c, 1);
        return true;
    };
    qsizetype i = 0;
    while (i < n) {
        if (templ[i] != u'\\') {
            out += templ[i++];
            continue;
        }
        // Backslashes are taken as a whole run, since only an odd one at its end escapes what
        // follows. In "\\\n" the first two are kept as a pair and the third makes the "n" a
        // newline.
        qsizetype run = 0;
        while (i + run < n && templ[i + run] == u'\\')
            ++run;
        // Pairs of backslashes stay as they are for the engine.
        for (qsizetype k = 0; k < run - (run % 2); ++k)
            out += u'\\';
        i += run - (run % 2);
        if (run % 2 == 0)
            continue;
        // One escaping backslash at i.
        if (i + 1 >= n) {
            out += templ[i++];
            continue;
        }
        const QChar e = templ[i + 1];
        uint32_t v = 0;
        bool done = false;
        // Takes exactly three octal digits after the zero: "\0101" is octal 101, that is 65 or
        // "A", and five characters are consumed. With fewer digits the escape is passed on.
        if (e == u'0' && i + 5 <= n) {
            bool octal = true;
            for (int k = 2; k < 5; ++k)
                octal = octal && templ[i + k] >= u'0' && templ[i + k] <= u'7';
            if (octal) {
                v = QStringView(templ).mid(i + 2, 3).toUInt(nullptr, 8);
                done = appendCode(v);
                if (done)
                    i += 5;
            }
        } else if (e == u'U' && hexRun(i + 2, 8, &v)) {
            done = appendCode(v);
            if (done)
                i += 10;
        } else if (e == u'u' && hexRun(i + 2, 4, &v)) {
            done = appendCode(v);
            if (done)
                i += 6;
        } else if (e == u'x' && i + 2 < n && templ[i + 2] == u'{') {
            // In "\x{41}" the brace closes at i + 5, so there are two digits and the value is 65.
            // Without a closing brace indexOf gives -1 and the escape falls through to the copy
            // below.
            const qsizetype close = templ.indexOf(u'}', i + 3);
            const qsizetype digits = close - (i + 3);
            if (close > 0 && digits >= 1 && digits <= 6 && hexRun(i + 3, int(digits), &v)) {
                done = appendCode(v);
                if (done)
                    i = close + 1;
            }
        } else if (e == u'x' && hexRun(i + 2, 2, &v)) {
            done = appendCode(v);
            if (done)
                i += 4;
        } else if (e == u'n') {
            out += u'\n';
            i += 2;
            done = true;
        } else if (e == u't') {
            out += u'\t';
            i += 2;
            done = true;
        }
        // An escape not handled above, such as "\1", is copied with both its characters, so that
        // the second is not looked at again on its own.
        if (!done) {
            out += templ[i];
            out += templ[i + 1];
            i += 2;
        }
    }
    return out;
}

// No match gives an empty list, not a missing result, so a caller can tell it from a conversion
// that failed.
std::optional<ZConversionResult> ZBRegExConversion::applyToText_range(const QString& text, ZRange range) const
{
    ZConversionResult result;
    auto one = [&](const ZRegexMatch& m) {
        ZConversionHit hit{m.range(), QStringLiteral("")};
        // An empty template needs no expansion; the hit already holds an empty, non-null
        // replacement.
        if (mHasTemplate && !mReplaceStr.isEmpty())
            hit.replacement = mRegEx->replacementForMatch(text, m, mReplaceStr);
        result.push_back(std::move(hit));
    };
    if (mRepeats) {
        for (const ZRegexMatch& m : mRegEx->matchesInString(text, range))
            one(m);
    } else if (auto m = mRegEx->firstMatchInString(text, range)) {
        one(*m);
    }
    return result;
}

// ---- native transliteration

std::optional<std::u16string> expandTrList(const QString& list)
{
    std::u16string out;
    // The list is kept as single UTF-16 units, so characters outside the basic plane cannot be
    // listed here. Each nullopt from this function leaves the command to perl's own
    // transliteration.
    for (QChar c : list)
        if (c.isSurrogate())
            return std::nullopt;
    // Set after a hyphen whose left end is already the last unit in out; the next character then
    // closes the range.
    bool rangeOpen = false;
    auto add = [&](char16_t c) {
        if (rangeOpen) {
            const char16_t last = out.back();
            // Refuses a descending range and one that would run across the surrogates, which are
            // not characters.
            if (last > c || (last < 0xD800 && c >= 0xE000))
                return false;
            // The left end is already in the list, so "a-d" adds b, c and d. The counter is wider
            // than a unit so that the loop can end when c is 0xFFFF.
            for (uint32_t k = uint32_t(last) + 1; k <= c; ++k)
                out.push_back(char16_t(k));
            rangeOpen = false;
        } else {
            out.push_back(c);
        }
        return true;
    };
    const qsizetype n = list.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = list[i].unicode();
        if (c == u'-') {
            // A hyphen is itself when it comes first or closes an open range; anywhere else it
            // opens a range. In "a-c-e" the second one continues from c, which gives a to e.
            if (out.empty() || rangeOpen) {
                if (!add(c))
                    return std::nullopt;
            } else {
                rangeOpen = true;
            }
            continue;
        }
        if (c != u'\\') {
            if (!add(c))
                return std::nullopt;
            continue;
        }
        if (i + 1 >= n)
            return std::nullopt;
        const char16_t e = list[++i].unicode();
        char16_t v = 0;
        auto isHex = [](char16_t h) {
            return (h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') || (h >= u'A' && h <= u'F');
        };
        switch (e) {
        case u'\\': v = u'\\'; break;
        case u'a': v = 7; break;
        case u'b': v = 8; break;
        case u'e': v = 27; break;
        case u'f': v = 12; break;
        case u'n': v = 10; break;
        case u'r': v = 13; break;
        case u't': v = 9; break;
        case u'-': v = u'-'; break;
        case u'/': v = u'/'; break;
        case u'x':
            if (i + 1 < n && list[i + 1] == u'{') {
                const qsizetype close = list.indexOf(u'}', i + 2);
                const qsizetype digits = close - (i + 2);
                // Just two or four digits are accepted between the braces, which keeps the value
                // within one unit.
                if (close < 0 || (digits != 2 && digits != 4))
                    return std::nullopt;
                for (qsizetype k = i + 2; k < close; ++k)
                    if (!isHex(list[k].unicode()))
                        return std::nullopt;
                v = char16_t(QStringView(list).mid(i + 2, digits).toUInt(nullptr, 16));
                i = close;
            } else {
                if (i + 2 >= n || !isHex(list[i + 1].unicode()) || !isHex(list[i + 2].unicode()))
                    return std::nullopt;
                v = char16_t(QStringView(list).mid(i + 1, 2).toUInt(nullptr, 16));
                i += 2;
            }
            break;
        default:
            // Reads up to three octal digits: "\101" goes 1, 8, 65 and gives "A". The largest
            // value, octal 777, is 511 and fits.
            if (e >= u'0' && e <= u'7') {
                uint32_t code = e - u'0';
                int digits = 1;
                while (digits < 3 && i + 1 < n && list[i + 1] >= u'0' && list[i + 1] <= u'7') {
                    code = code * 8 + (list[++i].unicode() - u'0');
                    ++digits;
                }
                v = char16_t(code & 0xFFFF);
            } else {
                return std::nullopt;
            }
        }
        if (!add(v))
            return std::nullopt;
    }
    // A range left open, as in "a-", is not settled here but refused like the other unclear lists.
    if (rangeOpen)
        return std::nullopt;
    return out;
}

std::unique_ptr<ZBTrConversion> ZBTrConversion::initWithPattern_replaceStr_option(const QString& find,
                                                                                  const QString& replace,
                                                                                  const QString& flags)
{
    // Either list failing to expand gives null, which is not an error for the caller: the same
    // command then goes to the perl program.
    auto f = expandTrList(find);
    auto r = expandTrList(replace);
    if (!f || !r)
        return nullptr;
    std::unique_ptr<ZBTrConversion> c(new ZBTrConversion);
    c->mDelete = flags.contains(u'd');
    c->mComplement = flags.contains(u'c');
    c->mFindStr = *f;
    // As in perl, an empty replacement list without "d" or "c" maps each listed character to
    // itself, so the hits are still found.
    c->mReplaceStr = (r->empty() && !c->mDelete && !c->mComplement) ? *f : *r;
    // One entry for every 16-bit unit, so the test for each character of the text is a single
    // lookup.
    c->mInFind.assign(0x10000, false);
    for (char16_t ch : c->mFindStr)
        c->mInFind[ch] = true;
    // A sorted copy without duplicates serves the complement, where it tells how many listed
    // characters lie below a given one; a duplicate would count twice there. mFindStr keeps its
    // own order, because its positions pair up with those of mReplaceStr.
    c->mSortedFind = std::vector<char16_t>(c->mFindStr.begin(), c->mFindStr.end());
    std::sort(c->mSortedFind.begin(), c->mSortedFind.end());
    c->mSortedFind.erase(std::unique(c->mSortedFind.begin(), c->mSortedFind.end()), c->mSortedFind.end());
    return c;
}

bool ZBTrConversion::inFindSet(char16_t c) const
{
    // The comparison flips the answer under "c": a listed unit is then outside the set and all
    // others are inside.
    return mInFind[c] != mComplement;
}

std::optional<ZConversionResult> ZBTrConversion::applyToText_range(const QString& text, ZRange range) const
{
    ZConversionResult result;
    const ZRange r = intersectionRange(range, {0, uint64_t(text.size())});
    for (uint64_t i = r.location; i < r.end(); ++i) {
        // A character outside the basic plane is one character (never listed: lists hold none).
        char32_t c = text[qsizetype(i)].unicode();
        uint64_t length = 1;
        // The second half must lie inside the range as well; a pair cut by the range's end is
        // treated as a lone unit.
        if (QChar::isHighSurrogate(c) && i + 1 < r.end() && text[qsizetype(i + 1)].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[qsizetype(i + 1)].unicode());
            length = 2;
        }
        const bool listed = c < 0x10000 && mInFind[c];
        // Listed characters are skipped under "c" and unlisted ones without it. The loop adds one
        // itself, so only the rest of a pair is added here.
        if (listed == mComplement) {
            i += length - 1;
            continue;
        }
        std::optional<size_t> index;
        if (mComplement) {
            // Its place among the characters not listed, in code point order.
            if (!mReplaceStr.empty()) {
                // With "b" as the whole list, "d" has code 100 and one listed character below it,
                // so its place is 99.
                const size_t below =
                    size_t(std::lower_bound(mSortedFind.begin(), mSortedFind.end(), c) - mSortedFind.begin());
                index = size_t(c) - below;
            }
        } else {
            // The first occurrence counts, so with "aab" and "xyz" an "a" becomes "x" and a "b"
            // becomes "z".
            const size_t at = mFindStr.find(char16_t(c));
            if (at != std::u16string::npos)
                index = at;
        }
        QString replacement;
        // Under "c" with nothing to put in and no "d", the character is replaced by itself and
        // still reported as a hit.
        if (mComplement && mReplaceStr.empty() && !mDelete) {
            replacement = text.mid(qsizetype(i), qsizetype(length));
        } else if (!index || *index >= mReplaceStr.size()) {
            // The replacement list has run out. With "a-d" and "xy" a "c" becomes "y", the last
            // entry, and with "d" it is deleted.
            if (mDelete || mReplaceStr.empty())
                replacement = QStringLiteral("");
            else
                replacement = QString(QChar(mReplaceStr.back()));
        } else {
            replacement = QString(QChar(mReplaceStr[*index]));
        }
        result.push_back({{i, length}, replacement});
        i += length - 1;
        if (!mRepeats)
            break;
    }
    return result;
}

// ---- perl and scripts

ZBShellConversion::ZBShellConversion(const QString& typeName) : mFileName(typeName) {}

ZBShellConversion::~ZBShellConversion()
{
    // The script, text and parts files live as long as the object and are deleted with it.
    clearScript();
}

void ZBShellConversion::setTimeoutSeconds(double seconds)
{
    timeoutSeconds() = seconds;
}

QString ZBShellConversion::perlHeader()
{
    // The file is opened for reading only, whatever its name holds ("|", ">").
    return QStringLiteral("#!/usr/bin/perl -w\nuse utf8;\nmy ($Top_, $End_, $File_) = @ARGV;\n"
                          "if ($File_ eq '-') { *IN = *STDIN; } else { open(IN, '<', $File_) or die; }\n"
                          "my $Text_ = join('', <IN>);\n");
}

// Deletes the files and returns every field to its starting state. The filed copies become null,
// not empty, because null stands for nothing written yet.
void ZBShellConversion::clearScript()
{
    if (!mScriptPath.isEmpty())
        QFile::remove(mScriptPath);
    if (!mTextPath.isEmpty())
        QFile::remove(mTextPath);
    if (!mPartsPath.isEmpty())
        QFile::remove(mPartsPath);
    mPartsPath.clear();
    mFiledParts = QString();
    mToolArgs.clear();
    mTextPath.clear();
    mFiledText = QString();
    mGenerated = false;
    mScriptPath.clear();
    mFiledScript = QString();
    mToolPath.clear();
}

bool ZBShellConversion::setScript_tool(const QString& program, const QString& tool)
{
    if (program.isNull()) {
        clearScript();
        return false;
    }
    // Cleared before anything can fail, so that a program that could not be filed leaves no tool
    // behind; launchTask_file_range refuses to run without one.
    mToolPath.clear();
    mToolArgs.clear();
    // The same program again keeps its file; a different one is written over the old file, so the
    // path stays the same.
    if (program != mFiledScript || mScriptPath.isEmpty()) {
        if (mScriptPath.isEmpty()) {
            ZBFileRefPtr file =
                ZBTempFile::makeNewFileWithNameBody_extension(mFileName + QStringLiteral("-script"), QString());
            if (!file) {
                reportConversionError(QStringLiteral("FileCreate"));
                clearScript();
                return false;
            }
            mScriptPath = file->filePath();
        }
        QFile f(mScriptPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(program.toUtf8()) < 0) {
            reportConversionError(QStringLiteral("FileWrite"));
            clearScript();
            return false;
        }
        f.close();
        // Noted after the write has succeeded, since this copy is what decides whether the next
        // call may skip writing.
        mFiledScript = program;
    }
    mToolPath = tool;
    return true;
}

void ZBShellConversion::setPerl1LineScript_repeat(const OneLineParts& parts, bool repeat)
{
    const QString kind = parts.kind == kConvTransliterate ? QStringLiteral("tr")
                         : parts.kind == kConvSubstitute  ? QStringLiteral("s")
                                                          : QStringLiteral("m");
    // The order has to match the split at the top of the one-line program. Replacing "a" with "b"
    // everywhere without flags gives s, a, b, m, 1, 0.
    const QString data = QStringList{kind,
                                     parts.pattern,
                                     parts.replacement,
                                     parts.perlFlags,
                                     repeat ? QStringLiteral("1") : QStringLiteral("0"),
                                     parts.evaluates ? QStringLiteral("1") : QStringLiteral("0")}
                             .join(QChar(0));
    if (!setScript_tool(oneLinePerlProgram(), QStringLiteral("/usr/bin/perl")))
        return;
    if (mPartsPath.isEmpty()) {
        ZBFileRefPtr file =
            ZBTempFile::makeNewFileWithNameBody_extension(mFileName + QStringLiteral("-parts"), QString());
        if (!file) {
            reportConversionError(QStringLiteral("FileCreate"));
            clearScript();
            return;
        }
        mPartsPath = file->filePath();
        // Null forces the first write below, whatever the parts are.
        mFiledParts = QString();
    }
    if (mFiledParts.isNull() || mFiledParts != data) {
        QFile f(mPartsPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data.toUtf8()) < 0) {
            reportConversionError(QStringLiteral("FileWrite"));
            clearScript();
            return;
        }
        mFiledParts = data;
    }
    // Set last, when both files are in place; from here on the text is handed over on the standard
    // input.
    mGenerated = true;
}

// Returns the kind that will run, or kConvNone when nothing could be prepared. Function forms get
// a header and a driver around the user's code; scripts with a "#!" line and plain perl are filed
// as they are.
int ZBShellConversion::compileCommand_type_opts(const QString& command, int kind, uint32_t options)
{
    QString program;
    QString tool;
    QStringList toolArgs;
    if (kind == kConvFunction) {
        // Drops the "#!! " marker, so the perl code starts at "sub".
        const QString body = command.mid(4);
        QString driver;
        if (options & kConvOutputFunction) {
            driver = QStringLiteral("my ($out) = Perl_Sub($Top_, $End_, $Text_);\nprint $out;\n");
        } else if (options & kConvThreeArgFunction) {
            // Prints the replace range, the selection range and the text, the form that
            // processText_file_argRng_repRng_selRng_errCode reads. Nothing is printed when the
            // function returns no text or its range ends past the end.
            driver = QStringLiteral("my ($rt, $re, $st, $se, $r) = Perl_Sub($Top_, $End_, $Text_);\nprint "
                                    "\"$rt\\n$re\\n$st\\n$se\\n$r\" if (defined $r and $re <= $End_);\n");
        } else {
            // Prints hits in the same form as the one-line program. Each round starts where the
            // last hit ended, and without kConvRepeat a "last" ends the loop after the first one.
            // An undefined replacement means there is nothing more to find.
            driver =
                QStringLiteral("while ($Top_ <= $End_) {\n\tmy ($t, $e, $r) = Perl_Sub($Top_, $Text_);\n\tlast unless "
                               "defined($r);\n\tlast if ($e > $End_);\n\tprint \"$t\\n$e\\n$r\\x01\";\n") +
                ((options & kConvRepeat) ? QString() : QStringLiteral("\tlast;\n")) +
                QStringLiteral("\t$Top_ = $e;\n}\n");
        }
        // The newline keeps a comment on the function's last line from swallowing the start of the
        // driver.
        program = perlHeader() + body + (body.endsWith(u'\n') ? QString() : QStringLiteral("\n")) + driver;
        tool = QStringLiteral("/usr/bin/perl");
    } else if (kind == kConvShebang) {
        // The header's words run the program: "#!/usr/bin/env ruby" is ruby on the program file.
        const QString first = command.section(u'\n', 0, 0).mid(2).trimmed();
        const std::optional<QStringList> words = splitToolCommand(first);
        if (!words || words->isEmpty()) {
            reportConversionError(QStringLiteral("Tool"));
            clearScript();
            return kConvNone;
        }
        tool = words->first();
        toolArgs = words->mid(1);
        program = command;
    } else if (kind == kConvNone && (options & kConvPlainPerl)) {
        program = command;
        tool = QStringLiteral("/usr/bin/perl");
        kind = kConvPerlScript;
    } else {
        clearScript();
        return kConvNone;
    }
    if (!setScript_tool(program, tool))
        return kConvNone;
    // Has to follow setScript_tool, which empties the tool's arguments.
    mToolArgs = toolArgs;
    // The parts belong to a one-line command; if the path stayed, the launch would hand it to this
    // program as an extra argument.
    if (!mPartsPath.isEmpty())
        QFile::remove(mPartsPath);
    mPartsPath.clear();
    mFiledParts = QString();
    mGenerated = kind == kConvFunction;
    return kind;
}

// Runs the filed program once and returns its standard output, or nothing when it could not start,
// took too long, crashed or wrote bytes that are not UTF-8. Without text the program is given the
// file's name and the offsets go through unconverted.
std::optional<QString> ZBShellConversion::launchTask_file_range(const QString* text, const QString& file, ZRange range)
{
    if (!isValid() || mToolPath.isEmpty())
        return std::nullopt;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes perl treat the standard streams, opened files and arguments as UTF-8, so that its
    // offsets count characters and not bytes.
    env.insert(QStringLiteral("PERL_UNICODE"), QStringLiteral("SDA"));
    process.setProcessEnvironment(env);
    // perl counts code points where the editor counts UTF-16 units.
    const int64_t top = text ? utf16ToCodePointOffset(*text, int64_t(range.location)) : int64_t(range.location);
    const int64_t end = text ? utf16ToCodePointOffset(*text, int64_t(range.end())) : int64_t(range.end());
    // The text goes on the standard input, which the generated programs open as their file "-";
    // the user's own scripts get it in a file as well, written again only when it changed.
    QString fileArg = QStringLiteral("-");
    if (!text) {
        fileArg = file;
    } else if (!mGenerated) {
        if (mTextPath.isEmpty()) {
            ZBFileRefPtr made =
                ZBTempFile::makeNewFileWithNameBody_extension(mFileName + QStringLiteral("-text"), QString());
            if (!made) {
                reportConversionError(QStringLiteral("FileCreate"));
                return std::nullopt;
            }
            mTextPath = made->filePath();
            mFiledText = QString();
        }
        // A null copy means nothing was written yet, so even an empty text is written the first
        // time.
        if (mFiledText.isNull() || mFiledText != *text) {
            QFile f(mTextPath);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text->toUtf8()) < 0) {
                reportConversionError(QStringLiteral("FileWrite"));
                return std::nullopt;
            }
            mFiledText = *text;
        }
        fileArg = mTextPath;
    }
    QStringList args = mToolArgs;
    // The order matches the list that perlHeader and the one-line program take from @ARGV; the
    // parts file comes fourth. The tool's own arguments must stand before the script path.
    args << mScriptPath << QString::number(top) << QString::number(end) << fileArg;
    if (!mPartsPath.isEmpty())
        args << mPartsPath;
    process.start(mToolPath, args);
    auto stripPath = [&](QByteArray bytes) {
        QString s = QString::fromUtf8(bytes);
        // Bytes that do not survive the round trip are not UTF-8 and are read as Latin-1, so that
        // the message can still be shown.
        if (s.toUtf8() != bytes)
            s = QString::fromLatin1(bytes);
        // The name of the temporary script means nothing to the user, so it is taken out of the
        // messages.
        s.remove(mScriptPath);
        return s;
    };
    if (!process.waitForStarted(10000)) {
        reportConversionError(QStringLiteral("Launch"), process.errorString());
        return std::nullopt;
    }
    if (text && fileArg == QStringLiteral("-"))
        process.write(text->toUtf8());
    // Gives the child its end of input; a program reading to the end of the standard input would
    // otherwise wait until the timeout. A script that gets its text in a file finds the input
    // empty.
    process.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    QByteArray out, err;
    // Waits in slices of 50 milliseconds, collecting output and letting the application handle its
    // events in between. User input is held back, but timers and other events can run code while
    // this call is still on the stack.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < qint64(timeoutSeconds() * 1000)) {
        process.waitForFinished(50);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Still running after the time allowed: the child is killed and whatever it printed is
    // dropped, though its error output goes into the report.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
        err += process.readAllStandardError();
        reportConversionError(QStringLiteral("Timeout"), err.isEmpty() ? QString() : stripPath(err));
        return std::nullopt;
    }
    // Picks up what arrived after the last read in the loop.
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit) {
        reportConversionError(QStringLiteral("Launch"), err.isEmpty() ? QString() : stripPath(err));
        return std::nullopt;
    }
    // Messages on the error stream are reported with the script's listing but do not fail the run;
    // warnings from perl's -w come this way. The exit code is not looked at.
    if (!err.isEmpty())
        reportConversionError(QStringLiteral("StdErr"), stripPath(err), mFiledScript);
    QString decoded = QString::fromUtf8(out);
    // Decoding replaces invalid bytes, so encoding the result again shows whether anything was
    // lost.
    if (decoded.toUtf8() != out) {
        reportConversionError(QStringLiteral("UTF8"));
        return std::nullopt;
    }
    return decoded;
}

std::optional<ZConversionResult> ZBShellConversion::applyToText_range_viaTop(const QString& text, ZRange range,
                                                                             bool viaTop)
{
    // With viaTop the program is told an empty range at the start, so its end equals its top,
    // while the hits are still checked against the full range.
    const ZRange handed = viaTop ? ZRange{range.location, 0} : range;
    const std::optional<QString> raw = launchTask_file_range(&text, QString(), handed);
    if (!raw)
        return std::nullopt;
    ZConversionResult result;
    // No output means no hits and is not an error.
    if (raw->isEmpty())
        return result;
    const QString output = normalizedPastedString(*raw);
    qsizetype pos = 0;
    uint64_t previousEnd = range.location;
    const int64_t endCodePoints = utf16ToCodePointOffset(text, int64_t(range.end()));
    CodePointCursor cursor(text);
    // Reads one line as a number and moves past its newline; false when there is no newline or no
    // number.
    auto readInt = [&](int64_t* value) {
        const qsizetype nl = output.indexOf(u'\n', pos);
        if (nl < 0)
            return false;
        bool ok = false;
        *value = QStringView(output).mid(pos, nl - pos).trimmed().toLongLong(&ok);
        pos = nl + 1;
        return ok;
    };
    while (pos < output.size()) {
        int64_t start = 0, end = 0;
        if (!readInt(&start) || !readInt(&end)) {
            reportConversionError(QStringLiteral("ResultForm"), escapedOutput(*raw));
            return std::nullopt;
        }
        // The last record may lack its closing character 1 and then runs to the end of the output.
        qsizetype stop = output.indexOf(QChar(1), pos);
        if (stop < 0)
            stop = output.size();
        const QString replacement = output.mid(pos, stop - pos);
        pos = stop + 1;
        // A record with a negative start is passed over, and the ones behind it still count.
        if (start < 0)
            continue;
        // With "a", an emoji and "b", the offsets 2 and 3 become the units 3 and 4, a hit of
        // length 1.
        const uint64_t s = uint64_t(cursor.toUtf16(start));
        const uint64_t e = uint64_t(cursor.toUtf16(end));
        // Hits have to come in ascending order without overlap; touching the one before is
        // allowed. One bad record discards the whole result, so no part of it is applied.
        if (end < start || s < previousEnd) {
            reportConversionError(QStringLiteral("Range"), escapedOutput(*raw));
            return std::nullopt;
        }
        // Compared in perl's own count: an end past the text is past the range too.
        if (end > endCodePoints)
            break;
        result.push_back({{s, e - s}, replacement});
        previousEnd = e;
    }
    return result;
}

std::optional<QString> ZBShellConversion::processText_file_argRng_repRng_selRng_errCode(
    const QString* text, const QString& file, ZRange argRange, ZRange* repRange, ZRange* selRange, int64_t* errCode)
{
    if (errCode)
        *errCode = 0;
    // "FilePath" names the file for the program (and every child it starts) during the run.
    if (!file.isEmpty() && !setEnvironmentString(QStringLiteral("FilePath"), file))
        return std::nullopt;
    const std::optional<QString> output = launchTask_file_range(text, file, argRange);
    // Done before the output is looked at, so that a failed run resets the variable as well.
    if (!file.isEmpty())
        setEnvironmentString(QStringLiteral("FilePath"), QString());
    if (!output)
        return std::nullopt;
    // A caller that passes no place for the replace range gets the output as it is, without any
    // lines read from it.
    if (!repRange)
        return output;
    qsizetype pos = 0;
    auto readInt = [&](int64_t* value) {
        const qsizetype nl = output->indexOf(u'\n', pos);
        if (nl < 0)
            return false;
        bool ok = false;
        *value = QStringView(*output).mid(pos, nl - pos).trimmed().toLongLong(&ok);
        pos = nl + 1;
        return ok;
    };
    auto toUtf16 = [&](int64_t cp) { return text ? codePointToUtf16Offset(*text, cp) : cp; };
    // Reads two lines as start and end. A negative start is an error code from the program: it is
    // stored with an empty range, or makes the output invalid when the caller gave no place for
    // it.
    auto readRange = [&](ZRange* range, int64_t* code) {
        int64_t start = 0, end = 0;
        if (!readInt(&start) || !readInt(&end))
            return false;
        if (start < 0) {
            if (!code)
                return false;
            *code = start;
            *range = {0, 0};
            return true;
        }
        if (end < start)
            return false;
        *range = {uint64_t(start), uint64_t(end - start)};
        return true;
    };
    // The replace range counts in the text given, the selection range in the text after the
    // replacement.
    int64_t second = 0;
    ZRange replace, selection;
    if (readRange(&replace, errCode) && readRange(&selection, errCode ? &second : nullptr)) {
        // The code given in place of the replace range wins; the one from the selection range
        // counts when the first is 0.
        if (errCode && *errCode == 0)
            *errCode = second;
        // Everything after the four number lines is the new text, newlines included.
        const QString result = output->mid(pos);
        if (text) {
            const ZRange units{uint64_t(toUtf16(int64_t(replace.location))), 0};
            const uint64_t unitsEnd = uint64_t(toUtf16(int64_t(replace.end())));
            // The selection can be converted only in the text as it will be. With "a", an emoji
            // and "b", replacing 1 to 2 by "xy" covers the units 1 to 3 and gives "axyb", where a
            // selection at 3 is unit 3.
            const QString changed = text->left(qsizetype(units.location)) + result + text->mid(qsizetype(unitsEnd));
            replace = {units.location, unitsEnd - units.location};
            const uint64_t top = uint64_t(codePointToUtf16Offset(changed, int64_t(selection.location)));
            selection = {top, uint64_t(codePointToUtf16Offset(changed, int64_t(selection.end()))) - top};
        }
        *repRange = replace;
        if (selRange)
            *selRange = selection;
        return result;
    }
    // Reached when a number line is missing or malformed; repRange and selRange have not been
    // written by then.
    reportConversionError(QStringLiteral("ResultForm2"), escapedOutput(output));
    return std::nullopt;
}

// ---- the conversion

namespace {

// Starts as true, so one-line commands go to perl until setUsesPerlRegEx turns it off.
bool& perlRegExFlag()
{
    static bool flag = true;
    return flag;
}

}  // namespace

ZBTextConversion::ZBTextConversion(const QString& typeName)
    : mShellConversion(typeName.isEmpty() ? QStringLiteral("conversion") : typeName)
{
}

ZBTextConversion::~ZBTextConversion() = default;

bool ZBTextConversion::usesPerlRegEx()
{
    return perlRegExFlag();
}
void ZBTextConversion::setUsesPerlRegEx(bool flag)
{
    perlRegExFlag() = flag;
}

// Returns the kind that is ready to run, or kConvNone after a command that could not be prepared.
// The former command is gone in either case, so a failed call leaves nothing to run by mistake.
int ZBTextConversion::setConversionCommand_opts(const QString& command, uint32_t options)
{
    // Find and replace all set the same one-line command for every match: the native
    // conversion made from it last time (it keeps no state of its own) serves again.
    if (mMacConversion && !usesPerlRegEx() && command == mMacCommand && options == mMacOptions) {
        mMacConversion->setRepeats(options & kConvRepeat);
        return mMacKind;
    }
    mMacConversion.reset();
    int kind = conversionKindOfCommand(command, options);
    if (kind == kConvBadFunction) {
        mShellConversion.clearScript();
    } else if (kind == kConvNone || kind == kConvFunction || kind == kConvShebang) {
        kind = mShellConversion.compileCommand_type_opts(command, kind, options);
    } else {
        // A native conversion needs no script, so the files of an earlier command are removed on
        // success here as well as on failure.
        if (!parse1LineType_command_opts(kind, command, options) || mMacConversion)
            mShellConversion.clearScript();
    }
    if (!mShellConversion.isValid() && !mMacConversion)
        return kConvNone;
    if (mMacConversion) {
        mMacConversion->setRepeats(options & kConvRepeat);
        mMacCommand = command;
        mMacOptions = options;
        mMacKind = kind;
    }
    return kind;
}

bool ZBTextConversion::parse1LineType_command_opts(int kind, const QString& command, uint32_t options)
{
    // Returns false in every case, so that the checks below can report and leave in one statement.
    auto formatError = [&](const QString& detail) {
        const QString forms =
            (options & kConvRepeat) ? QStringLiteral("s///, tr///") : QStringLiteral("m//, s///, tr///");
        QString message =
            conversionText((options & kConvOneLineOnly) ? QStringLiteral("Format_1Line") : QStringLiteral("Format"));
        message = message.contains(QStringLiteral("%@")) ? QString(message).replace(QStringLiteral("%@"), forms)
                                                         : message + u' ' + forms;
        if (!detail.isEmpty())
            message += u'\n' + detail;
        reportConversionError(QString(), message);
        return false;
    };
    QStringList pieces;
    qsizetype from = 0;
    // Splits at the slashes that are not escaped: "s/a\/b/c/i" gives "s", "a\/b", "c" and "i". The
    // backslash stays in the piece for the engine to read.
    for (int64_t i = findUnescaped(command, 0, QStringLiteral("/")); i >= 0;
         i = findUnescaped(command, i + 1, QStringLiteral("/"))) {
        pieces << command.mid(from, qsizetype(i) - from);
        from = qsizetype(i) + 1;
    }
    pieces << command.mid(from);
    if (pieces.size() < 3)
        return formatError(QString());
    const QString pattern = pieces[1];
    if (pattern.isEmpty()) {
        reportConversionError(QStringLiteral("EmptyPattern"));
        return false;
    }
    const QString written = pieces.back();
    ZBShellConversion::OneLineParts parts;
    parts.kind = kind;
    parts.pattern = pattern;
    // Exactly one of "s" and "m" is passed on, "m" unless "s" was written, and letters other than
    // "i" are dropped: "gi" becomes "im".
    auto regexFlags = [&] {
        QString f = written.contains(u'i') ? QStringLiteral("i") : QString();
        f += written.contains(u's') ? QStringLiteral("s") : QStringLiteral("m");
        return f;
    };
    if (pieces.size() == 4) {
        if (kind == kConvSubstitute) {
            parts.replacement = pieces[2];
            parts.perlFlags = regexFlags();
            parts.evaluates = written.contains(u'e');
        } else if (kind == kConvTransliterate) {
            parts.replacement = pieces[2];
            if (written.contains(u'd'))
                parts.perlFlags += u'd';
            if (written.contains(u'c'))
                parts.perlFlags += u'c';
        } else {
            return formatError(QString());
        }
    } else if (pieces.size() == 3 && kind == kConvMatch && !(options & kConvRepeat)) {
        parts.replacement = QStringLiteral("");
        parts.perlFlags = regexFlags();
    } else {
        return formatError(QString());
    }
    if (!usesPerlRegEx()) {
        if (kind == kConvTransliterate) {
            // May come back null for lists it cannot expand, and the command then goes on to perl
            // below.
            mMacConversion = ZBTrConversion::initWithPattern_replaceStr_option(pattern, parts.replacement, written);
        } else if (!(kind == kConvSubstitute && written.contains(u'e'))) {
            QString error;
            mMacConversion = ZBRegExConversion::initWithPattern_replaceStr_option_error(
                pattern, kind == kConvSubstitute ? parts.replacement : QString(), written, &error);
            // Unlike a transliteration, a pattern the native engine refuses is reported and does
            // not fall back to perl.
            if (!mMacConversion)
                return formatError(error);
        }
    }
    // Reached with perl matching on, for a substitution with "e", whose replacement is code, and
    // for transliterations the native class declined. A failure to write the files shows later, in
    // the caller's check of isValid.
    if (!mMacConversion) {
        mShellConversion.setPerl1LineScript_repeat(parts, options & kConvRepeat);
    }
    return true;
}

std::optional<ZConversionResult> ZBTextConversion::convertText_range_viaTop(const QString& text, ZRange range,
                                                                            bool viaTop)
{
    // Reports are switched on for the run, whatever the caller had set, and put back afterwards.
    const bool old = setConversionErrorReporting(true);
    std::optional<ZConversionResult> result;
    // The native conversion goes first and takes the full range, with no regard to viaTop. With
    // neither one ready the result is missing, not empty.
    if (mMacConversion)
        result = mMacConversion->applyToText_range(text, range);
    else if (mShellConversion.isValid())
        result = mShellConversion.applyToText_range_viaTop(text, range, viaTop);
    setConversionErrorReporting(old);
    return result;
}

std::optional<QString> ZBTextConversion::processText_file_argRng_repRng_selRng_errCode(
    const QString* text, const QString& file, ZRange argRange, ZRange* repRange, ZRange* selRange, int64_t* errCode)
{
    // Native conversions produce hits and no output of this form, so without a script there is
    // nothing to run.
    if (!mShellConversion.isValid())
        return std::nullopt;
    const bool old = setConversionErrorReporting(true);
    auto result = mShellConversion.processText_file_argRng_repRng_selRng_errCode(text, file, argRange, repRange,
                                                                                 selRange, errCode);
    setConversionErrorReporting(old);
    return result;
}
