/*
 * Converts property-list values to and from plain C++ types. The scalar getters share one path:
 * `read` turns a boolean, number or string into a `Reading` with an integer and a real form, and
 * `unbox` lets each getter pick the form it needs. The boolean and 32-bit signed getters treat
 * strings separately, as their rules differ. Colours build on the same getters and on a parser of
 * braced numbers, and a small wrapper copies a shared dictionary at its first real change.
 */
#include "ZPlistHelpers.h"

#include "StringUtils.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <optional>

bool ZAttrStringObject::isEqual(const PlistObject& other) const
{
    const auto* o = dynamic_cast<const ZAttrStringObject*>(&other);
    return o && o->value == value;
}

const ZAttrString* castToAttributedString(const PlistValue& v)
{
    const auto* o = v.objectAs<ZAttrStringObject>();
    return o ? &o->value : nullptr;
}

namespace {

// Parsing uses its own "C" locale so that "3.5" reads the same under a process locale with a
// decimal comma. It is made once and kept.
locale_t cLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// The numeric readings of a string, as the platform's string objects give them: leading
// white space skipped, the longest number prefix read, 0 when there is none.
double stringDouble(const QString& s)
{
    const QByteArray b = s.toUtf8();
    return strtod_l(b.constData(), nullptr, cLocale());
}

int64_t stringLongLong(const QString& s)
{
    const QByteArray b = s.toUtf8();
    const long long v = strtoll_l(b.constData(), nullptr, 10, cLocale());
    return v;  // strtoll saturates at the limits, as the platform does
}

int32_t stringInt(const QString& s)
{
    // Saturates instead of cutting off bits: "3000000000" gives 2147483647.
    const int64_t v = stringLongLong(s);
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// "Y", "y", "T", "t" or a digit 1-9 after white space, signs and zeros: true.
bool stringBool(const QString& s)
{
    // " -07" is true by its 7 and "YES" by its Y. "0.5" is false, because after the zero comes a
    // point, although the real number 0.5 reads as true in `getBoolValue`.
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    while (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    while (i < s.size() && s[i] == u'0')
        ++i;
    if (i >= s.size())
        return false;
    const char16_t c = s[i].unicode();
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// A real converted to an integer type without undefined behaviour: truncated, saturated.
template <class T>
T fromReal(double d)
{
    if (std::isnan(d))
        return 0;
    if (d <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // The limits are tested before the cast because an out-of-range cast is undefined. For int64_t
    // the maximum rounds up to 2^63 as a double, which no longer fits, so the test must include
    // equality.
    if (d >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(d);
}

// The numeric readings of a number or a string; none for other values.
struct Reading {
    // Lets the getters convert from the real itself instead of from the integer already saturated
    // to 64 bits.
    bool isRealNumber = false;  // a real number, not a string
    int64_t integer = 0;
    double real = 0;
};

std::optional<Reading> read(const PlistValue& v)
{
    if (v.isBooleanType() || v.isIntegerType()) {
        const int64_t i = v.integer().value_or(0);
        return Reading{false, i, double(i)};
    }
    if (v.isRealType()) {
        const double d = v.real().value_or(0);
        return Reading{true, fromReal<int64_t>(d), d};
    }
    if (const QString* s = v.string())
        return Reading{false, stringLongLong(*s), stringDouble(*s)};
    return std::nullopt;
}

template <class T, class Convert>
bool unbox(const PlistValue& v, T* out, Convert convert)
{
    // The output is written only when there is a reading, so a caller's default survives a false
    // result.
    const std::optional<Reading> r = read(v);
    if (!r)
        return false;
    *out = convert(*r);
    return true;
}

}  // namespace

bool getBoolValue(const PlistValue& v, bool* out)
{
    if (const QString* s = v.string()) {
        *out = stringBool(*s);
        return true;
    }
    return unbox(v, out, [](const Reading& r) { return r.real != 0 || r.integer != 0; });
}

bool getBOOLValue(const PlistValue& v, signed char* out)
{
    bool b = false;
    if (!getBoolValue(v, &b))
        return false;
    *out = b ? 1 : 0;
    return true;
}

bool getIntValue(const PlistValue& v, int32_t* out)
{
    if (const QString* s = v.string()) {
        *out = stringInt(*s);
        return true;
    }
    // Reals saturate, but integers keep their low 32 bits: the integer 4294967297 gives 1, while
    // the string "4294967297" gives 2147483647 above.
    return unbox(v, out,
                 [](const Reading& r) { return r.isRealNumber ? fromReal<int32_t>(r.real) : int32_t(r.integer); });
}

bool getUnsignedIntValue(const PlistValue& v, uint32_t* out)
{
    // Negative values wrap around, so -1 gives 4294967295.
    return unbox(v, out, [](const Reading& r) { return uint32_t(r.integer); });
}

bool getLongValue(const PlistValue& v, int64_t* out)
{
    return unbox(v, out, [](const Reading& r) { return r.integer; });
}

bool getUnsignedLongValue(const PlistValue& v, uint64_t* out)
{
    return unbox(v, out, [](const Reading& r) {
        // Positive reals are converted directly, so 1e19 survives although it exceeds the signed
        // range. Everything else passes on the bits of the signed integer, which undoes
        // `boxUnsignedLong`.
        return r.isRealNumber && r.real > 0 ? fromReal<uint64_t>(r.real) : uint64_t(r.integer);
    });
}

bool getDoubleValue(const PlistValue& v, double* out)
{
    return unbox(v, out, [](const Reading& r) { return r.real; });
}

void setOrRemoveObjectForKey(PlistDict& dict, const PlistValue& value, const PlistKey& key)
{
    if (value.isNull())
        dict.remove(key);
    else
        dict.set(key, value);
}

bool scanBracedNumbers(const QString& text, int count, double* out)
{
    const QByteArray b = text.toUtf8();
    const char* p = b.constData();
    if (*p != '{')
        return false;
    ++p;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const double d = strtod_l(p, &end, cLocale());
        if (end == p)
            return false;
        // The separator must follow the number directly: "{1, 2}" is accepted for a count of 2,
        // "{1 ,2}" is not. On failure the numbers read so far are already in the output.
        const char expected = i + 1 < count ? ',' : '}';
        if (*end != expected)
            return false;
        out[i] = d;
        p = end + 1;
    }
    return true;
}

PlistDict dictionaryFromColor(const ZColor& color)
{
    return PlistDict{{"red", color.red}, {"green", color.green}, {"blue", color.blue}};
}

std::shared_ptr<const ZColor> colorFromPlist(const PlistValue& v)
{
    if (const PlistDict* d = v.dict()) {
        double rgb[3];
        const char* keys[] = {"red", "green", "blue"};
        for (int i = 0; i < 3; ++i) {
            const PlistValue* n = d->number_ForKey(keys[i]);
            if (!n || !getDoubleValue(*n, &rgb[i]))
                return nullptr;
        }
        return ZColor::make(rgb[0], rgb[1], rgb[2], 1.0);
    }
    if (const QString* s = v.string()) {
        double rgb[3];
        if (!scanBracedNumbers(*s, 3, rgb))
            return nullptr;
        return ZColor::make(rgb[0], rgb[1], rgb[2], 1.0);
    }
    return nullptr;
}

bool fourCharCodeFromString(const QString& s, uint32_t* code)
{
    const std::optional<QByteArray> bytes = dataFromString(s, kCFStringEncodingASCII);
    if (!bytes || bytes->size() != 4)
        return false;
    // The first character takes the highest byte, so "TEXT" gives 0x54455854.
    const auto* u = reinterpret_cast<const unsigned char*>(bytes->constData());
    *code = uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | uint32_t(u[3]);
    return true;
}

void ZCopyOnWriteDict::own()
{
    if (mOwned)
        return;
    // The copy leaves the shared dictionary untouched for its other holders. From here on both
    // pointers name the same object, so changes through the writable one show in `dict`.
    mOwnDict = std::make_shared<PlistDict>(*mDict);
    mDict = mOwnDict;
    mOwned = true;
}

bool ZCopyOnWriteDict::setValue(const PlistValue& value, const PlistKey& key)
{
    const PlistValue* current = mDict->find(key);
    if (value.isNull()) {
        if (!current)
            return false;
        own();
        mOwnDict->remove(key);
        return true;
    }
    // Storing an equal value, like removing a missing key, returns before `own` and so costs no
    // copy.
    if (current && *current == value)
        return false;
    own();
    mOwnDict->set(key, value);
    return true;
}
