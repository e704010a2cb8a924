/*
 * Implements the dynamically typed property list value, its array and dictionary containers, and
 * the text shown for them. A value keeps one typed payload in mData, and its accessors give a null
 * pointer or an empty optional when the type does not fit; numbers convert among themselves.
 * Arrays and dictionaries sit behind shared pointers and are cloned on mutable access while
 * shared, so edits go through mutableArray() and mutableDict(). The containers' typed getters look
 * up an element and hand it to the matching value accessor. description() turns scalars into plain
 * text and recurses through describe() for collections.
 */
#include "PlistValue.h"

#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Seconds between 1970-01-01 and 2001-01-01.
constexpr double kUnixToReferenceSeconds = 978307200.0;

// A real that holds an integer value within int64 range, as that integer.
std::optional<int64_t> exactInteger(double d)
{
    // -2^63 is exact in double; 2^63 is the first value past the range.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d)
        return std::nullopt;
    // The range test has to come before this cast, since converting an out-of-range double to
    // int64_t is undefined. It is written as a negated "in range" so that NaN, which fails both
    // comparisons, is rejected too.
    return int64_t(d);
}

// Drops the fraction and saturates instead of overflowing: -2.9 gives -2, 1e19 gives INT64_MAX and
// NaN gives 0.
int64_t truncatedInteger(double d)
{
    // NaN would slip past both comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(d))
        return 0;
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    return int64_t(d);
}

QString realDescription(double d)
{
    // The shortest form that reads back as the same double, so 0.1 prints as 0.1 and not with a
    // tail of rounding digits.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QString dateDescription(PlistDate date)
{
    using namespace std::chrono;
    const double unix = date.toUnixSeconds();
    // NaN and infinities have no int64_t value, so they must be turned away before the cast below.
    if (!std::isfinite(unix) || std::fabs(unix) > 1e15)
        return QStringLiteral("(invalid date)");
    // Rounding down rather than toward zero keeps times before 1970 in the right second: -0.5
    // becomes -1, printed as 1969-12-31 23:59:59.
    const sys_seconds secs{seconds(int64_t(std::floor(unix)))};
    const sys_days day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    return QString::asprintf("%04d-%02u-%02u %02ld:%02ld:%02ld +0000", int(ymd.year()), unsigned(ymd.month()),
                             unsigned(ymd.day()), long(hms.hours().count()), long(hms.minutes().count()),
                             long(hms.seconds().count()));
}

QString dataDescription(const QByteArray& data)
{
    // The bytes 01 and ff print as {length = 2, bytes = 0x01ff}; empty data ends in a bare 0x.
    return QStringLiteral("{length = %1, bytes = 0x%2}").arg(data.size()).arg(QString::fromLatin1(data.toHex()));
}

// Strings inside the old-style text form are quoted unless they are a plain word.
QString quotedIfNeeded(const QString& s)
{
    // An empty string starts out as not plain, so it is written as a pair of quotes instead of
    // vanishing from the output.
    bool plain = !s.isEmpty();
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Only these ASCII characters count as plain; a space or an accented letter forces quotes,
        // though neither is escaped.
        const bool word = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                          u == '$' || u == '+' || u == '/' || u == ':' || u == '.' || u == '-';
        if (!word) {
            plain = false;
            break;
        }
    }
    if (plain)
        return s;
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString indent(int level)
{
    return QString(level * 4, QLatin1Char(' '));
}

// Declared early because describeElement() and describe() call each other for nested collections.
QString describe(const PlistValue& v, int level);

// A value as an element of the old-style form: collections nest, text values are quoted.
QString describeElement(const PlistValue& v, int level)
{
    switch (v.type()) {
    case PlistValue::Type::Array:
    case PlistValue::Type::Dict: return describe(v, level);
    case PlistValue::Type::String: return quotedIfNeeded(*v.string());
    // Numbers such as -5 or 1.5 pass as plain words, while dates, data and null contain spaces,
    // braces or parentheses and come out quoted.
    default: return quotedIfNeeded(v.description());
    }
}

// Builds the text of a collection, opening bracket included, at the given nesting level. The
// bracket carries its own indent even after a key, so a dictionary holding a = (1) prints the line
// "    a =     (", then 1 indented by eight spaces, then "    );".
QString describe(const PlistValue& v, int level)
{
    if (const PlistArray* a = v.array()) {
        QString out = indent(level) + QLatin1String("(\n");
        for (size_t i = 0; i < a->size(); ++i) {
            out += indent(level + 1) + describeElement((*a)[i], level + 1);
            // Commas separate array elements, so the last one gets none; dictionary entries below
            // each end in a semicolon, the last included.
            out += QLatin1String(i + 1 < a->size() ? ",\n" : "\n");
        }
        return out + indent(level) + QLatin1Char(')');
    }
    if (const PlistDict* d = v.dict()) {
        QString out = indent(level) + QLatin1String("{\n");
        for (const auto& [key, value] : *d) {
            // Integer keys print as bare digits, so the key 5 and the string key "5" look the same
            // here although they are different keys.
            const QString k = key.isString() ? quotedIfNeeded(key.string()) : QString::number(key.integer());
            out +=
                indent(level + 1) + k + QLatin1String(" = ") + describeElement(value, level + 1) + QLatin1String(";\n");
        }
        return out + indent(level) + QLatin1Char('}');
    }
    return v.description();
}

}  // namespace

PlistDate PlistDate::now()
{
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    // Converting to a double count of seconds keeps the fraction of the clock reading.
    return fromUnixSeconds(duration<double>(since).count());
}

PlistDate PlistDate::fromUnixSeconds(double unixSeconds)
{
    // Dates are stored relative to 2001, so the Unix time 978307200 becomes 0 and earlier times
    // are negative. toUnixSeconds() is the inverse.
    return PlistDate{unixSeconds - kUnixToReferenceSeconds};
}

double PlistDate::toUnixSeconds() const
{
    return seconds + kUnixToReferenceSeconds;
}

QString PlistObject::description() const
{
    return QStringLiteral("<object>");
}

// Orders integer keys before string keys, so 10 sorts before "2". When the kinds differ, answering
// with isInteger() gives opposite results for the two argument orders, as a strict ordering must.
bool PlistKey::operator<(const PlistKey& o) const
{
    if (isInteger() != o.isInteger())
        return isInteger();
    if (isInteger())
        return integer() < o.integer();
    // Compares UTF-16 code units without regard to locale, so "B" sorts before "a" and the order
    // is the same on every machine.
    return QString::compare(std::get<QString>(mKey), std::get<QString>(o.mKey), Qt::CaseSensitive) < 0;
}

// Copies the container into storage of its own, so later changes to the argument do not reach this
// value.
PlistValue::PlistValue(const PlistArray& a) : mData(std::make_shared<PlistArray>(a)) {}
PlistValue::PlistValue(const PlistDict& d) : mData(std::make_shared<PlistDict>(d)) {}
PlistValue::PlistValue(std::shared_ptr<const PlistObject> o)
{
    // A null pointer leaves mData untouched, so this constructor cannot produce an Object value
    // without an object; description() and operator== dereference object() without checking.
    if (o)
        mData = std::move(o);
}

// Booleans count as numbers, so the number getters of both containers return them too.
bool PlistValue::isNumber() const
{
    const Type t = type();
    return t == Type::Boolean || t == Type::Integer || t == Type::Real;
}

// No conversion takes place: an integer 5 gives null here, not "5". The pointer refers to storage
// inside this value and must not be used after the value is changed or destroyed.
const QString* PlistValue::string() const
{
    return std::get_if<QString>(&mData);
}

const QByteArray* PlistValue::data() const
{
    return std::get_if<QByteArray>(&mData);
}

const PlistDate* PlistValue::date() const
{
    return std::get_if<PlistDate>(&mData);
}

const PlistArray* PlistValue::array() const
{
    const auto* p = std::get_if<std::shared_ptr<PlistArray>>(&mData);
    return p ? p->get() : nullptr;
}

const PlistDict* PlistValue::dict() const
{
    const auto* p = std::get_if<std::shared_ptr<PlistDict>>(&mData);
    return p ? p->get() : nullptr;
}

const PlistObject* PlistValue::object() const
{
    const auto* p = std::get_if<std::shared_ptr<const PlistObject>>(&mData);
    return p ? p->get() : nullptr;
}

// Shares ownership, so the object can outlive this value; the pointer from object() does not keep
// it alive.
std::shared_ptr<const PlistObject> PlistValue::objectPtr() const
{
    const auto* p = std::get_if<std::shared_ptr<const PlistObject>>(&mData);
    return p ? *p : nullptr;
}

PlistArray* PlistValue::mutableArray()
{
    auto* p = std::get_if<std::shared_ptr<PlistArray>>(&mData);
    if (!p)
        return nullptr;
    // Copy on write: another holder still refers to this array, so it is cloned before the caller
    // can change it. The clone is one level deep; nested collections stay shared until their own
    // mutable access. Pointers taken earlier from array() keep referring to the old array, and a
    // pointer returned here should be fetched again once the value has been copied.
    if (p->use_count() > 1)
        *p = std::make_shared<PlistArray>(**p);
    return p->get();
}

PlistDict* PlistValue::mutableDict()
{
    auto* p = std::get_if<std::shared_ptr<PlistDict>>(&mData);
    if (!p)
        return nullptr;
    // Detaches from other holders in the same way as mutableArray().
    if (p->use_count() > 1)
        *p = std::make_shared<PlistDict>(**p);
    return p->get();
}

std::optional<int64_t> PlistValue::integer() const
{
    switch (type()) {
    case Type::Boolean: return std::get<bool>(mData) ? 1 : 0;
    case Type::Integer: {
        const Integer& i = std::get<Integer>(mData);
        // Bits flagged unsigned do not fit int64_t, so the result is pinned to the maximum: 2^63
        // reads as 2^63 - 1. Use unsignedInteger() for the exact number.
        return i.isUnsigned ? std::numeric_limits<int64_t>::max() : i.bits;
    }
    case Type::Real: return truncatedInteger(std::get<double>(mData));
    default: return std::nullopt;
    }
}

std::optional<uint64_t> PlistValue::unsignedInteger() const
{
    switch (type()) {
    case Type::Boolean: return std::get<bool>(mData) ? 1 : 0;
    case Type::Integer: {
        const Integer& i = std::get<Integer>(mData);
        // Negative integers have no unsigned reading and give nothing, rather than wrapping -1
        // round to 2^64 - 1.
        if (!i.isUnsigned && i.bits < 0)
            return std::nullopt;
        return uint64_t(i.bits);
    }
    case Type::Real: {
        const double d = std::get<double>(mData);
        // Written as a negation so that NaN is refused along with negatives. Even -0.5 is refused,
        // although integer() truncates it to 0.
        if (!(d >= 0))
            return std::nullopt;
        // Reals from 2^64 upward saturate, because casting them to uint64_t would be undefined.
        return d >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : uint64_t(d);
    }
    default: return std::nullopt;
    }
}

bool PlistValue::isLargeUnsigned() const
{
    const auto* i = std::get_if<Integer>(&mData);
    return i && i->isUnsigned;
}

std::optional<double> PlistValue::real() const
{
    switch (type()) {
    case Type::Boolean: return std::get<bool>(mData) ? 1.0 : 0.0;
    case Type::Integer: {
        const Integer& i = std::get<Integer>(mData);
        // The bits must be reinterpreted as unsigned before widening, or 2^64 - 1 would become
        // -1.0. Integers beyond 2^53 may be rounded.
        return i.isUnsigned ? double(uint64_t(i.bits)) : double(i.bits);
    }
    case Type::Real: return std::get<double>(mData);
    default: return std::nullopt;
    }
}

std::optional<bool> PlistValue::boolean() const
{
    switch (type()) {
    case Type::Boolean: return std::get<bool>(mData);
    case Type::Integer: return std::get<Integer>(mData).bits != 0;
    // Tests the real itself without truncating, so 0.5 is true although integer() gives 0 for it;
    // NaN is true as well.
    case Type::Real: return std::get<double>(mData) != 0.0;
    default: return std::nullopt;
    }
}

bool PlistValue::operator==(const PlistValue& o) const
{
    // Numbers compare by value across their types, so true, 1 and 1.0 are all equal. This has to
    // precede the type check, which would call them different.
    if (isNumber() && o.isNumber()) {
        if (isRealType() || o.isRealType()) {
            if (isRealType() && o.isRealType())
                return std::get<double>(mData) == std::get<double>(o.mData);
            // Compare exactly: a large integer must not equal a nearby rounded real.
            const double d = isRealType() ? std::get<double>(mData) : std::get<double>(o.mData);
            const PlistValue& n = isRealType() ? o : *this;
            // The bounds keep the cast to uint64_t defined, and the truncation test rejects
            // fractions.
            if (n.isLargeUnsigned())
                return d >= 9223372036854775808.0 && d < 18446744073709551616.0 && std::trunc(d) == d &&
                       uint64_t(d) == *n.unsignedInteger();
            // Going through int64_t rather than double keeps 9007199254740993 (2^53 + 1) unequal
            // to the real 9007199254740992.0, which converting the integer to double would make
            // equal.
            const std::optional<int64_t> di = exactInteger(d);
            return di && *di == *n.integer();
        }
        // Handled before the signed comparison because integer() saturates: without this, 2^63 and
        // 2^63 - 1 would both read as INT64_MAX and compare equal.
        if (isLargeUnsigned() || o.isLargeUnsigned())
            return isLargeUnsigned() == o.isLargeUnsigned() && *unsignedInteger() == *o.unsignedInteger();
        return *integer() == *o.integer();
    }
    if (type() != o.type())
        return false;
    switch (type()) {
    case Type::Null: return true;
    case Type::String: return *string() == *o.string();
    case Type::Date: return *date() == *o.date();
    case Type::Data: return *data() == *o.data();
    // Values sharing one array are equal without a walk through the elements. The shortcut also
    // makes a shared array equal to itself when it holds a NaN, which is unequal to itself when
    // compared directly.
    case Type::Array: return array() == o.array() || *array() == *o.array();
    case Type::Dict: return dict() == o.dict() || *dict() == *o.dict();
    case Type::Object: return object() == o.object() || object()->isEqual(*o.object());
    default: return false;
    }
}

QString PlistValue::description() const
{
    switch (type()) {
    case Type::Null: return QStringLiteral("(null)");
    case Type::Boolean: return std::get<bool>(mData) ? QStringLiteral("1") : QStringLiteral("0");
    case Type::Integer: {
        const Integer& i = std::get<Integer>(mData);
        return i.isUnsigned ? QString::number(uint64_t(i.bits)) : QString::number(i.bits);
    }
    case Type::Real: return realDescription(std::get<double>(mData));
    // A string on its own is returned as it is; quotes and escapes are added just inside
    // collections, by describeElement().
    case Type::String: return *string();
    case Type::Date: return dateDescription(*date());
    case Type::Data: return dataDescription(*data());
    case Type::Array:
    case Type::Dict: return describe(*this, 0);
    case Type::Object: return object()->description();
    }
    return QString();
}

PlistValue PlistArray::at(int64_t index) const
{
    // An index out of range gives a null value, which looks the same as a stored null.
    if (index < 0 || index >= count())
        return PlistValue();
    return mItems[size_t(index)];
}

void PlistArray::insert(size_t index, const PlistValue& v)
{
    // An index past the end is clamped, so inserting at 9 into three items appends as item 3.
    mItems.insert(mItems.begin() + std::ptrdiff_t(std::min(index, mItems.size())), v);
}

void PlistArray::removeAt(size_t index)
{
    // An index out of range is ignored.
    if (index < mItems.size())
        mItems.erase(mItems.begin() + std::ptrdiff_t(index));
}

int64_t PlistArray::indexOf(const PlistValue& v) const
{
    for (size_t i = 0; i < mItems.size(); ++i) {
        // Uses the value comparison above, so a search for 1 also stops at true or 1.0, whichever
        // comes first.
        if (mItems[i] == v)
            return int64_t(i);
    }
    return -1;
}

namespace {
// Gives a pointer to the stored item, not a copy as at() does, so the typed getters below can
// return pointers that outlive the call. They stay usable until the array changes.
const PlistValue* element(const PlistArray::Items& items, int64_t index)
{
    if (index < 0 || uint64_t(index) >= items.size())
        return nullptr;
    return &items[size_t(index)];
}
}  // namespace

// Null means either that the index is out of range or that the item has another type; the other
// typed getters follow the same rule.
const QString* PlistArray::string_AtIndex(int64_t index) const
{
    const PlistValue* v = element(mItems, index);
    return v ? v->string() : nullptr;
}

// Returns the whole value so that the caller can choose integer(), real() or boolean().
const PlistValue* PlistArray::number_AtIndex(int64_t index) const
{
    const PlistValue* v = element(mItems, index);
    return v && v->isNumber() ? v : nullptr;
}

const PlistArray* PlistArray::array_AtIndex(int64_t index) const
{
    const PlistValue* v = element(mItems, index);
    return v ? v->array() : nullptr;
}

const PlistDict* PlistArray::dictionary_AtIndex(int64_t index) const
{
    const PlistValue* v = element(mItems, index);
    return v ? v->dict() : nullptr;
}

const QByteArray* PlistArray::data_AtIndex(int64_t index) const
{
    const PlistValue* v = element(mItems, index);
    return v ? v->data() : nullptr;
}

const PlistDate* PlistArray::date_AtIndex(int64_t index) const
{
    const PlistValue* v = element(mItems, index);
    return v ? v->date() : nullptr;
}

// Returns a copy, and a null value for a missing key; find() tells a missing key from a stored
// null.
PlistValue PlistDict::value(const PlistKey& key) const
{
    const PlistValue* v = find(key);
    return v ? *v : PlistValue();
}

const PlistValue* PlistDict::find(const PlistKey& key) const
{
    const auto it = mItems.find(key);
    return it == mItems.end() ? nullptr : &it->second;
}

// Allows the stored value to be edited in place; a missing key gives null and is not added.
PlistValue* PlistDict::find(const PlistKey& key)
{
    const auto it = mItems.find(key);
    return it == mItems.end() ? nullptr : &it->second;
}

void PlistDict::set(const PlistKey& key, const PlistValue& v)
{
    // Replaces the value of an existing key. Storing a null value keeps the key present; use
    // remove() to drop it.
    mItems.insert_or_assign(key, v);
}

bool PlistDict::remove(const PlistKey& key)
{
    return mItems.erase(key) != 0;
}

std::vector<PlistKey> PlistDict::keys() const
{
    // The keys are copied out, so a caller can change the dictionary while going through the list.
    std::vector<PlistKey> out;
    out.reserve(mItems.size());
    for (const auto& item : mItems)
        out.push_back(item.first);
    return out;
}

const QString* PlistDict::string_ForKey(const PlistKey& key) const
{
    const PlistValue* v = find(key);
    return v ? v->string() : nullptr;
}

const PlistValue* PlistDict::number_ForKey(const PlistKey& key) const
{
    const PlistValue* v = find(key);
    return v && v->isNumber() ? v : nullptr;
}

const PlistArray* PlistDict::array_ForKey(const PlistKey& key) const
{
    const PlistValue* v = find(key);
    return v ? v->array() : nullptr;
}

const PlistDict* PlistDict::dictionary_ForKey(const PlistKey& key) const
{
    const PlistValue* v = find(key);
    return v ? v->dict() : nullptr;
}

const QByteArray* PlistDict::data_ForKey(const PlistKey& key) const
{
    const PlistValue* v = find(key);
    return v ? v->data() : nullptr;
}

const PlistDate* PlistDict::date_ForKey(const PlistKey& key) const
{
    const PlistValue* v = find(key);
    return v ? v->date() : nullptr;
}

int64_t PlistDict::integer_ForInteger(int64_t key) const
{
    return integer_ForKey(PlistKey(key));
}

bool PlistDict::get_Integer_forInteger(int64_t* out, int64_t key) const
{
    return get_Integer_forKey(out, PlistKey(key));
}

int64_t PlistDict::integer_ForKey(const PlistKey& key) const
{
    const PlistValue* v = find(key);
    // A missing key and a non-numeric value both give 0, just like a stored 0;
    // get_Integer_forKey() tells them apart. Reals are truncated, so 2.9 gives 2.
    return v ? v->integer().value_or(0) : 0;
}

bool PlistDict::get_Integer_forKey(int64_t* out, const PlistKey& key) const
{
    const PlistValue* v = find(key);
    const std::optional<int64_t> i = v ? v->integer() : std::nullopt;
    // On failure *out is left as it was, so a caller can fill in a default beforehand.
    if (!i)
        return false;
    // A null out is allowed, which turns the call into a test for a numeric value.
    if (out)
        *out = *i;
    return true;
}

PlistValue PlistDict::object_ForInteger(int64_t key) const
{
    return value(PlistKey(key));
}

// The integer key 5 set here is not found under the string key "5".
void PlistDict::set_Integer_forInteger(int64_t value, int64_t key)
{
    set(PlistKey(key), PlistValue(value));
}

void PlistDict::set_Integer_forKey(int64_t value, const PlistKey& key)
{
    set(key, PlistValue(value));
}

void PlistDict::set_Object_forInteger(const PlistValue& object, int64_t key)
{
    set(PlistKey(key), object);
}
