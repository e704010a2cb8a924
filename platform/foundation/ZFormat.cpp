/*
 * Expands printf-style formats, with "%@" for objects, over a list of typed arguments.
 * formatWithArgs parses each placeholder into a Spec, takes its argument and hands both to
 * formatOne, which checks the argument's kind before anything reaches the C library. Numbers
 * mostly go through a C format rebuilt by cSpec, text through pad. A missing or unfit argument
 * leaves a marker with the placeholder in the output, so a wrong call still gives a string.
 */
#include "ZFormat.h"

#include "PlistValue.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <vector>

// The kind stays Object even for a number, so "%@" and "%s" print the description while the
// numeric conversions look at the number kind. An object holding a real therefore fits "%f" but
// gives a marker for "%d".
ZFormatArg::ZFormatArg(const PlistValue& v) : mKind(Kind::Object), mText(v.description())
{
    if (v.isIntegerType() || v.isBooleanType()) {
        mNumberKind = Kind::Signed;
        mInt = v.integer().value_or(0);
        mReal = double(mInt);
    } else if (v.isRealType()) {
        mNumberKind = Kind::Real;
        mReal = v.real().value_or(0);
        mInt = int64_t(mReal);
    }
}

namespace {

struct Spec {
    QString flags;
    int width = -1;
    int precision = -1;
    QChar conversion;
    QString source;  // the placeholder as written, for the markers
};

// Formats with the C library in the C locale, whatever the process's locale is.
QString cFormat(const QByteArray& fmt, auto value)
{
    // Made once, at the first call, and kept for the life of the process. uselocale switches the
    // calling thread only, so other threads keep their locale.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    locale_t old = uselocale(cLocale);
    char small[128];
    int n = std::snprintf(small, sizeof small, fmt.constData(), value);
    QString result;
    // snprintf returns the length without the closing zero: 127 characters still fit, while 128
    // need the second pass with a buffer of n + 1.
    if (n >= 0 && size_t(n) < sizeof small) {
        result = QString::fromUtf8(small, n);
    } else if (n >= 0) {
        std::vector<char> big(size_t(n) + 1);
        std::snprintf(big.data(), big.size(), fmt.constData(), value);
        result = QString::fromUtf8(big.data(), n);
    }
    // Must run on every way out, or the thread would stay in the C locale; keep early returns out
    // of this function.
    uselocale(old);
    return result;
}

// Length letters written in the format are not carried over; the caller names the one that fits
// the value it really passes. "%-5hd" becomes "%-5lld" for a long long, so format and argument
// agree.
QByteArray cSpec(const Spec& s, const char* length, QChar conv)
{
    QByteArray f = "%" + s.flags.toLatin1();
    if (s.width >= 0)
        f += QByteArray::number(s.width);
    if (s.precision >= 0)
        f += "." + QByteArray::number(s.precision);
    f += length;
    f += char(conv.unicode());
    return f;
}

QString pad(const Spec& s, QString text)
{
    // Cuts first and fills afterwards, as C does for strings, counting UTF-16 units: width 6 and
    // precision 3 turn "abcdef" into three spaces and "abc". The fill is spaces even with the 0
    // flag.
    if (s.precision >= 0 && text.size() > s.precision)
        text.truncate(s.precision);
    if (s.width > text.size()) {
        const QString fill(s.width - text.size(), QLatin1Char(' '));
        text = s.flags.contains(QLatin1Char('-')) ? text + fill : fill + text;
    }
    return text;
}

QString marker(const char* what, const Spec& s)
{
    return QStringLiteral("<%1 %2>").arg(QLatin1String(what), s.source);
}

QString formatOne(const Spec& s, const ZFormatArg& a)
{
    using K = ZFormatArg::Kind;
    const char c = char(s.conversion.unicode());
    // For an object this is the kind of the number in it, for other arguments their own kind.
    const K numeric = a.kind() == K::Object ? a.numberKind() : a.kind();
    switch (c) {
    case '@':
        if (a.kind() == K::Text || a.kind() == K::Object)
            return pad(s, a.text());
        // "%g" keeps six significant digits, so 1234567.0 prints as 1.23457e+06.
        if (a.kind() == K::Real)
            return pad(s, cFormat("%g", a.real()));
        if (a.kind() == K::Unsigned)
            return pad(s, QString::number(uint64_t(a.integer())));
        return pad(s, QString::number(a.integer()));
    case 's':
    case 'S':
        // Plain numbers are refused here, though an object that holds a number prints its
        // description.
        if (a.kind() != K::Text && a.kind() != K::Object)
            return marker("bad", s);
        return pad(s, a.text());
    case 'd':
    case 'i':
        if (numeric != K::Signed && numeric != K::Unsigned)
            return marker("bad", s);
        return cFormat(cSpec(s, "ll", QLatin1Char('d')), (long long)a.integer());
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (numeric != K::Signed && numeric != K::Unsigned)
            return marker("bad", s);
        // A negative value prints as its 64-bit two's complement: -1 with "%x" gives sixteen f's.
        return cFormat(cSpec(s, "ll", s.conversion), (unsigned long long)a.integer());
    case 'c':
    case 'C':
        if (numeric != K::Signed && numeric != K::Unsigned)
            return marker("bad", s);
        {
            const auto code = char32_t(a.integer());
            // The precision is dropped because pad would cut by it, and "%.0c" would lose the
            // character.
            return pad(Spec{s.flags, s.width, -1, s.conversion, s.source}, QString::fromUcs4(&code, 1));
        }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (numeric == K::Real)
            return cFormat(cSpec(s, "", s.conversion), a.real());
        if (numeric == K::Signed)
            return cFormat(cSpec(s, "", s.conversion), double(a.integer()));
        // integer() hands out a signed value, so values from 2^63 up must go back to unsigned
        // first or they would print as negative.
        if (numeric == K::Unsigned)
            return cFormat(cSpec(s, "", s.conversion), double(uint64_t(a.integer())));
        return marker("bad", s);
    }
    return marker("bad", s);
}

bool isLengthChar(QChar c)
{
    return QStringLiteral("hlqLztj").contains(c);
}

bool isConversion(QChar c)
{
    // A letter added here needs a case in formatOne, or it yields the "bad" marker. It must not be
    // a length letter either, since those are skipped before the conversion is read.
    return QStringLiteral("@diuxXocCsSfFeEgGaA").contains(c);
}

}  // namespace

QString formatWithArgs(const QString& format, std::span<const ZFormatArg> args)
{
    QString out;
    out.reserve(format.size() + 16);
    size_t nextArg = 0;
    const qsizetype n = format.size();

    // Takes the argument at a 1-based position, or the next one.
    auto take = [&](int position) -> const ZFormatArg* {
        // A numbered placeholder does not move the running position: "%2$@ %@" takes the second
        // argument and then the first.
        const size_t index = position > 0 ? size_t(position - 1) : nextArg++;
        return index < args.size() ? &args[index] : nullptr;
    };
    auto readNumber = [&](qsizetype& i) {
        int v = 0;
        // Stops once the value reaches 100000, so it cannot pass 999999 and the int does not
        // overflow on a long row of digits.
        while (i < n && format[i].isDigit() && v < 100000)
            v = v * 10 + format[i++].digitValue();
        return v;
    };

    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = format[i];
        if (ch != QLatin1Char('%')) {
            out += ch;
            continue;
        }
        const qsizetype start = i++;
        if (i < n && format[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        Spec s;
        int position = 0;
        // "%2$@": a position is digits followed by '$'.
        qsizetype j = i;
        // Looks ahead without moving i, because the same digits are a width when no '$' follows,
        // as in "%12d".
        while (j < n && format[j].isDigit())
            ++j;
        if (j > i && j < n && format[j] == QLatin1Char('$')) {
            position = readNumber(i);
            ++i;
        }
        while (i < n && QStringLiteral("-+ #0'").contains(format[i]))
            s.flags += format[i++];
        bool badStar = false;
        if (i < n && format[i] == QLatin1Char('*')) {
            ++i;
            // A star takes its argument before the value does, in the order width, precision,
            // value: "%*d" with 5 and 42 gives 42 filled to five places.
            const ZFormatArg* w = take(0);
            if (w && (w->kind() == ZFormatArg::Kind::Signed || w->kind() == ZFormatArg::Kind::Unsigned)) {
                const int64_t v = w->integer();
                // As in C, a negative width means left-aligned: -5 acts like the '-' flag with
                // width 5.
                if (v < 0)
                    s.flags += QLatin1Char('-');
                s.width = int(std::min<int64_t>(v < 0 ? -v : v, 100000));
            } else {
                // The error is only noted here, so that the value's argument is still taken below
                // and later placeholders keep theirs.
                badStar = true;
            }
        } else if (i < n && format[i].isDigit()) {
            s.width = readNumber(i);
        }
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            if (i < n && format[i] == QLatin1Char('*')) {
                ++i;
                const ZFormatArg* p = take(0);
                // A negative precision counts as none given, as in C.
                if (p && (p->kind() == ZFormatArg::Kind::Signed || p->kind() == ZFormatArg::Kind::Unsigned))
                    s.precision = p->integer() < 0 ? -1 : int(std::min<int64_t>(p->integer(), 100000));
                else
                    badStar = true;
            } else {
                // With no digits behind the dot this gives 0, so "%.f" prints no decimals.
                s.precision = readNumber(i);
            }
        }
        while (i < n && isLengthChar(format[i]))
            ++i;
        // The copy includes the character that did not fit, so "%y" comes out unchanged, and a
        // lone '%' at the end stays too. No value is taken for it, though a star read before has
        // used its argument.
        if (i >= n || !isConversion(format[i])) {
            // Not a placeholder we know: keep the text as written.
            out += format.mid(start, (i < n ? i + 1 : n) - start);
            continue;
        }
        s.conversion = format[i];
        s.source = format.mid(start, i + 1 - start);
        const ZFormatArg* a = take(position);
        // Checked before the star error, as there is no argument to format: "%d" with an empty
        // list gives "<missing %d>".
        if (!a)
            out += marker("missing", s);
        else if (badStar)
            out += marker("bad", s);
        else
            out += formatOne(s, *a);
    }
    // Arguments that no placeholder asked for are ignored.
    return out;
}
