#include "AEDesc.h"

#include "TextEncoding.h"

#include <QUrl>

#include <cmath>
#include <cstring>
#include <limits>

QString fourCCString(FourCharCode code)
{
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.append(QChar(char16_t((code >> shift) & 0xFF)));
    return s;
}

namespace {

template <typename T>
QByteArray rawBytes(T v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
std::optional<T> readRaw(const QByteArray& d)
{
    if (d.size() != qsizetype(sizeof(T)))
        return std::nullopt;
    T v;
    std::memcpy(&v, d.constData(), sizeof v);
    return v;
}

QByteArray utf16LE(const QString& s)
{
    QByteArray out;
    out.resize(s.size() * 2);
    for (qsizetype i = 0; i < s.size(); ++i) {
        char16_t u = s.at(i).unicode();
        out[i * 2] = char(u & 0xFF);
        out[i * 2 + 1] = char(u >> 8);
    }
    return out;
}

std::optional<QString> fromUTF16(const QByteArray& d, bool bigEndian)
{
    if (d.size() % 2)
        return std::nullopt;
    QString s;
    s.resize(d.size() / 2);
    for (qsizetype i = 0; i < s.size(); ++i) {
        uint8_t a = uint8_t(d[i * 2]), b = uint8_t(d[i * 2 + 1]);
        s[i] = QChar(char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return s;
}

std::optional<QString> strictUTF8(const QByteArray& d)
{
    DecodeResult r = decodeBytes(d, kCFStringEncodingUTF8, ConversionMode::Strict);
    if (!r.ok)
        return std::nullopt;
    return r.text;
}

bool isTextType(DescType t)
{
    return t == aetype::Text || t == aetype::UTF8 || t == aetype::UnicodeText || t == aetype::UTF16External;
}
bool isCodeType(DescType t)
{
    return t == aetype::Type || t == aetype::Enumerated || t == aetype::Keyword || t == aetype::Property ||
           t == aetype::Signature;
}
bool isFileType(DescType t)
{
    return t == aetype::FileURL || t == aetype::Alias;
}
bool isBoolType(DescType t)
{
    return t == aetype::Boolean || t == aetype::True || t == aetype::False;
}
bool isNumberType(DescType t)
{
    return t == aetype::SInt16 || t == aetype::SInt32 || t == aetype::SInt64 || t == aetype::UInt32 ||
           t == aetype::Float32 || t == aetype::Float64;
}

std::optional<QString> textOf(const AEDesc& d)
{
    const QByteArray& b = d.data();
    switch (d.type()) {
    case aetype::Text:
    case aetype::UTF8: return strictUTF8(b);
    case aetype::UnicodeText: return fromUTF16(b, false);
    case aetype::UTF16External:
        if (b.size() >= 2 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xFE)
            return fromUTF16(b.mid(2), false);
        if (b.size() >= 2 && uint8_t(b[0]) == 0xFE && uint8_t(b[1]) == 0xFF)
            return fromUTF16(b.mid(2), true);
        return fromUTF16(b, true);  // without a mark the external form is big-endian
    default: return std::nullopt;
    }
}

AEDesc textDesc(DescType to, const QString& s)
{
    switch (to) {
    case aetype::UnicodeText: return AEDesc(to, utf16LE(s));
    case aetype::UTF16External: return AEDesc(to, QByteArray("\xFF\xFE", 2) + utf16LE(s));
    default: return AEDesc(to, s.toUtf8());
    }
}

// Integers and reals widen to this pair: an exact integer when there is one.
struct Number {
    bool isInteger = true;
    int64_t i = 0;
    double d = 0;
};

std::optional<Number> numberOf(const AEDesc& desc)
{
    const QByteArray& b = desc.data();
    Number n;
    switch (desc.type()) {
    // clang-format off
    case aetype::SInt16:
        if (auto v = readRaw<int16_t>(b)) { n.i = *v; return n; }
        return std::nullopt;
    case aetype::SInt32:
        if (auto v = readRaw<int32_t>(b)) { n.i = *v; return n; }
        return std::nullopt;
    case aetype::SInt64:
        if (auto v = readRaw<int64_t>(b)) { n.i = *v; return n; }
        return std::nullopt;
    case aetype::UInt32:
        if (auto v = readRaw<uint32_t>(b)) { n.i = *v; return n; }
        return std::nullopt;
    // clang-format on
    case aetype::Float32:
    case aetype::Float64: {
        double d;
        if (desc.type() == aetype::Float32) {
            auto v = readRaw<float>(b);
            if (!v)
                return std::nullopt;
            d = *v;
        } else {
            auto v = readRaw<double>(b);
            if (!v)
                return std::nullopt;
            d = *v;
        }
        n.isInteger = false;
        n.d = d;
        return n;
    }
    default: return std::nullopt;
    }
}

std::optional<bool> boolOf(const AEDesc& desc)
{
    if (desc.type() == aetype::True)
        return true;
    if (desc.type() == aetype::False)
        return false;
    if (desc.type() == aetype::Boolean) {
        if (desc.data().size() != 1 || uint8_t(desc.data()[0]) > 1)
            return std::nullopt;
        return desc.data()[0] == 1;
    }
    return std::nullopt;
}

// An integral value of the number, when it has one that fits 64 bits.
std::optional<int64_t> integralOf(const Number& n)
{
    if (n.isInteger)
        return n.i;
    if (!std::isfinite(n.d) || std::trunc(n.d) != n.d || n.d < -9.2233720368547758e18 || n.d >= 9.2233720368547758e18)
        return std::nullopt;
    return int64_t(n.d);
}

std::optional<AEDesc> numberDesc(DescType to, const Number& n)
{
    auto inRange = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    if (to == aetype::Float64)
        return AEDesc(to, rawBytes(n.isInteger ? double(n.i) : n.d));
    if (to == aetype::Float32) {
        double d = n.isInteger ? double(n.i) : n.d;
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            return std::nullopt;
        return AEDesc(to, rawBytes(float(d)));
    }
    auto i = integralOf(n);
    if (!i)
        return std::nullopt;
    switch (to) {
    case aetype::SInt16:
        if (!inRange(*i, INT16_MIN, INT16_MAX))
            return std::nullopt;
        return AEDesc(to, rawBytes(int16_t(*i)));
    case aetype::SInt32:
        if (!inRange(*i, INT32_MIN, INT32_MAX))
            return std::nullopt;
        return AEDesc(to, rawBytes(int32_t(*i)));
    case aetype::UInt32:
        if (!inRange(*i, 0, UINT32_MAX))
            return std::nullopt;
        return AEDesc(to, rawBytes(uint32_t(*i)));
    case aetype::SInt64: return AEDesc(to, rawBytes(*i));
    default: return std::nullopt;
    }
}

QString numberText(const Number& n)
{
    if (n.isInteger)
        return QString::number(n.i);
    return QString::number(n.d, 'g', 17);
}

std::optional<Number> parseNumber(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    Number n;
    n.i = t.toLongLong(&ok);
    if (ok)
        return n;
    n.d = t.toDouble(&ok);  // QString::toDouble reads the C locale
    if (!ok)
        return std::nullopt;
    n.isInteger = false;
    return n;
}

std::optional<QString> filePathOf(const AEDesc& desc)
{
    auto s = strictUTF8(desc.data());
    if (!s)
        return std::nullopt;
    QUrl url(*s, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

}  // namespace

// ---------------------------------------------------------------- constructors

AEDesc AEDesc::fromBool(bool b)
{
    return AEDesc(aetype::Boolean, QByteArray(1, b ? 1 : 0));
}
AEDesc AEDesc::fromInt16(int16_t v)
{
    return AEDesc(aetype::SInt16, rawBytes(v));
}
AEDesc AEDesc::fromInt32(int32_t v)
{
    return AEDesc(aetype::SInt32, rawBytes(v));
}
AEDesc AEDesc::fromInt64(int64_t v)
{
    return AEDesc(aetype::SInt64, rawBytes(v));
}
AEDesc AEDesc::fromUInt32(uint32_t v)
{
    return AEDesc(aetype::UInt32, rawBytes(v));
}
AEDesc AEDesc::fromDouble(double v)
{
    return AEDesc(aetype::Float64, rawBytes(v));
}
AEDesc AEDesc::fromUTF8(const QString& s)
{
    return AEDesc(aetype::UTF8, s.toUtf8());
}
AEDesc AEDesc::fromUnicodeText(const QString& s)
{
    return AEDesc(aetype::UnicodeText, utf16LE(s));
}
AEDesc AEDesc::fromCode(DescType type, FourCharCode code)
{
    return AEDesc(type, rawBytes(code));
}
AEDesc AEDesc::fromFilePath(const QString& path)
{
    return AEDesc(aetype::FileURL, QUrl::fromLocalFile(path).toEncoded());
}
AEDesc AEDesc::fromProcess(int64_t pid)
{
    return AEDesc(aetype::ProcessSerial, rawBytes(uint64_t(pid)));
}

AEDesc AEDesc::list()
{
    AEDesc d;
    d.mType = aetype::List;
    d.mKind = Kind::List;
    return d;
}

AEDesc AEDesc::record(DescType type)
{
    AEDesc d;
    d.mType = type;
    d.mKind = Kind::Record;
    return d;
}

AEDesc AEDesc::event(AEEventClass eventClass, AEEventID eventID, const AEDesc& target)
{
    AEDesc d;
    d.mType = aetype::AppleEvent;
    d.mKind = Kind::Event;
    d.putAttribute(aekey::EventClass, fromCode(aetype::Type, eventClass));
    d.putAttribute(aekey::EventID, fromCode(aetype::Type, eventID));
    d.putAttribute(aekey::Address, target);
    d.putAttribute(aekey::ReturnID, fromInt32(0));
    d.putAttribute(aekey::TransactionID, fromInt32(0));
    return d;
}

AEDesc AEDesc::propertySpecifier(FourCharCode property)
{
    AEDesc spec = record(aetype::ObjectSpecifier);
    spec.putParam(aekey::Want, fromCode(aetype::Type, aetype::Property));
    spec.putParam(aekey::Form, fromCode(aetype::Enumerated, aetype::Property));
    spec.putParam(aekey::Selector, fromCode(aetype::Type, property));
    spec.putParam(aekey::From, AEDesc());
    return spec;
}

// ---------------------------------------------------------------- items

const AEDesc* AEDesc::itemAt(int64_t index) const
{
    if (mKind == Kind::Atomic || index < 1 || index > count())
        return nullptr;
    return &mItems[size_t(index - 1)];
}

AEKeyword AEDesc::keyAt(int64_t index) const
{
    if (!isRecord() || index < 1 || index > count())
        return 0;
    return mKeys[size_t(index - 1)];
}

bool AEDesc::append(const AEDesc& item)
{
    if (mKind != Kind::List)
        return false;
    mItems.push_back(item);
    return true;
}

bool AEDesc::putItem(int64_t index, const AEDesc& item)
{
    if (mKind != Kind::List || index < 0 || index > count() + 1)
        return false;
    if (index == 0 || index == count() + 1)
        mItems.push_back(item);
    else
        mItems[size_t(index - 1)] = item;
    return true;
}

bool AEDesc::putParam(AEKeyword key, const AEDesc& value)
{
    if (!isRecord())
        return false;
    for (size_t i = 0; i < mKeys.size(); ++i)
        if (mKeys[i] == key) {
            mItems[i] = value;
            return true;
        }
    mKeys.push_back(key);
    mItems.push_back(value);
    return true;
}

const AEDesc* AEDesc::param(AEKeyword key) const
{
    if (!isRecord())
        return nullptr;
    for (size_t i = 0; i < mKeys.size(); ++i)
        if (mKeys[i] == key)
            return &mItems[i];
    return nullptr;
}

bool AEDesc::removeParam(AEKeyword key)
{
    for (size_t i = 0; i < mKeys.size(); ++i)
        if (mKeys[i] == key) {
            mKeys.erase(mKeys.begin() + long(i));
            mItems.erase(mItems.begin() + long(i));
            return true;
        }
    return false;
}

bool AEDesc::putAttribute(AEKeyword key, const AEDesc& value)
{
    if (mKind != Kind::Event)
        return false;
    for (size_t i = 0; i < mAttrKeys.size(); ++i)
        if (mAttrKeys[i] == key) {
            mAttrItems[i] = value;
            return true;
        }
    mAttrKeys.push_back(key);
    mAttrItems.push_back(value);
    return true;
}

const AEDesc* AEDesc::attribute(AEKeyword key) const
{
    for (size_t i = 0; i < mAttrKeys.size(); ++i)
        if (mAttrKeys[i] == key)
            return &mAttrItems[i];
    return nullptr;
}

bool AEDesc::removeAttribute(AEKeyword key)
{
    for (size_t i = 0; i < mAttrKeys.size(); ++i)
        if (mAttrKeys[i] == key) {
            mAttrKeys.erase(mAttrKeys.begin() + long(i));
            mAttrItems.erase(mAttrItems.begin() + long(i));
            return true;
        }
    return false;
}

AEKeyword AEDesc::attributeKeyAt(int64_t index) const
{
    return index >= 1 && index <= attributeCount() ? mAttrKeys[size_t(index - 1)] : 0;
}

const AEDesc* AEDesc::attributeAt(int64_t index) const
{
    return index >= 1 && index <= attributeCount() ? &mAttrItems[size_t(index - 1)] : nullptr;
}

AEEventClass AEDesc::eventClass() const
{
    const AEDesc* a = attribute(aekey::EventClass);
    return a ? a->toCode().value_or(0) : 0;
}

AEEventID AEDesc::eventID() const
{
    const AEDesc* a = attribute(aekey::EventID);
    return a ? a->toCode().value_or(0) : 0;
}

bool operator==(const AEDesc& a, const AEDesc& b)
{
    return a.mType == b.mType && a.mKind == b.mKind && a.mData == b.mData && a.mKeys == b.mKeys &&
           a.mItems == b.mItems && a.mAttrKeys == b.mAttrKeys && a.mAttrItems == b.mAttrItems;
}

// ---------------------------------------------------------------- coercion

std::optional<AEDesc> coerceDesc(const AEDesc& desc, DescType to)
{
    DescType from = desc.type();
    if (to == from || to == aetype::Wildcard)
        return desc;
    if (to == aetype::List) {
        AEDesc l = AEDesc::list();
        l.append(desc);
        return l;
    }
    if (desc.isList()) {
        if (desc.count() == 1)
            return coerceDesc(*desc.itemAt(1), to);
        return std::nullopt;
    }
    if (desc.kind() != AEDesc::Kind::Atomic) {
        if (to == aetype::Record && desc.kind() == AEDesc::Kind::Record) {
            AEDesc r = desc;
            r.setType(aetype::Record);
            return r;
        }
        return std::nullopt;
    }

    if (isTextType(from)) {
        auto s = textOf(desc);
        if (!s)
            return std::nullopt;
        if (isTextType(to))
            return textDesc(to, *s);
        if (isNumberType(to)) {
            auto n = parseNumber(*s);
            return n ? numberDesc(to, *n) : std::nullopt;
        }
        if (isBoolType(to) || to == aetype::Boolean) {
            QString t = s->trimmed().toLower();
            if (t == u"true" || t == u"yes")
                return AEDesc::fromBool(true);
            if (t == u"false" || t == u"no")
                return AEDesc::fromBool(false);
            return std::nullopt;
        }
        if (isFileType(to)) {
            // A text names a file by its absolute path.
            if (!s->startsWith(u'/'))
                return std::nullopt;
            AEDesc f = AEDesc::fromFilePath(*s);
            return AEDesc(to, f.data());
        }
        if (isCodeType(to)) {
            QByteArray l1 = s->toLatin1();
            if (s->size() != 4 || QString::fromLatin1(l1) != *s)
                return std::nullopt;
            return AEDesc::fromCode(to, fourCC({l1[0], l1[1], l1[2], l1[3], 0}));
        }
        return std::nullopt;
    }

    if (isNumberType(from)) {
        auto n = numberOf(desc);
        if (!n)
            return std::nullopt;
        if (isNumberType(to))
            return numberDesc(to, *n);
        if (isTextType(to))
            return textDesc(to, numberText(*n));
        if (to == aetype::Boolean) {
            auto i = integralOf(*n);
            if (!i || (*i != 0 && *i != 1))
                return std::nullopt;
            return AEDesc::fromBool(*i == 1);
        }
        return std::nullopt;
    }

    if (isBoolType(from)) {
        auto b = boolOf(desc);
        if (!b)
            return std::nullopt;
        if (to == aetype::Boolean)
            return AEDesc::fromBool(*b);
        if (isNumberType(to))
            return numberDesc(to, Number{true, *b ? 1 : 0, 0});
        if (isTextType(to))
            return textDesc(to, *b ? QStringLiteral("true") : QStringLiteral("false"));
        return std::nullopt;
    }

    if (isCodeType(from)) {
        if (desc.data().size() != 4)
            return std::nullopt;
        if (isCodeType(to))
            return AEDesc(to, desc.data());
        if (isTextType(to)) {
            FourCharCode code;
            std::memcpy(&code, desc.data().constData(), 4);
            return textDesc(to, fourCCString(code));
        }
        return std::nullopt;
    }

    if (isFileType(from)) {
        auto path = filePathOf(desc);
        if (!path)
            return std::nullopt;
        if (isFileType(to))
            return AEDesc(to, desc.data());
        if (isTextType(to))
            return textDesc(to, *path);
        return std::nullopt;
    }

    if (from == aetype::ProcessSerial || from == aetype::ProcessID) {
        std::optional<int64_t> pid;
        if (from == aetype::ProcessSerial) {
            if (auto v = readRaw<uint64_t>(desc.data()); v && *v <= uint64_t(INT32_MAX))
                pid = int64_t(*v);
        } else if (auto v = readRaw<int32_t>(desc.data()); v && *v >= 0) {
            pid = *v;
        }
        if (!pid)
            return std::nullopt;
        if (to == aetype::ProcessSerial)
            return AEDesc::fromProcess(*pid);
        if (to == aetype::ProcessID)
            return AEDesc(to, rawBytes(int32_t(*pid)));
        if (isNumberType(to))
            return numberDesc(to, Number{true, *pid, 0});
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<bool> AEDesc::toBool() const
{
    auto d = coerceDesc(*this, aetype::Boolean);
    return d ? boolOf(*d) : std::nullopt;
}

std::optional<int32_t> AEDesc::toInt32() const
{
    auto d = coerceDesc(*this, aetype::SInt32);
    return d ? readRaw<int32_t>(d->data()) : std::nullopt;
}

std::optional<int64_t> AEDesc::toInt64() const
{
    auto d = coerceDesc(*this, aetype::SInt64);
    return d ? readRaw<int64_t>(d->data()) : std::nullopt;
}

std::optional<double> AEDesc::toDouble() const
{
    auto d = coerceDesc(*this, aetype::Float64);
    return d ? readRaw<double>(d->data()) : std::nullopt;
}

std::optional<QString> AEDesc::toString() const
{
    auto d = coerceDesc(*this, aetype::UnicodeText);
    return d ? textOf(*d) : std::nullopt;
}

std::optional<FourCharCode> AEDesc::toCode() const
{
    auto d = coerceDesc(*this, aetype::Type);
    return d ? readRaw<uint32_t>(d->data()) : std::nullopt;
}

std::optional<QString> AEDesc::toFilePath() const
{
    auto d = coerceDesc(*this, aetype::FileURL);
    return d ? filePathOf(*d) : std::nullopt;
}

// ---------------------------------------------------------------- readable text

namespace {

QString quoted(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

QString codeText(FourCharCode code)
{
    QString out = QStringLiteral("'");
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t b = (code >> shift) & 0xFF;
        if (b < 32 || b > 126 || b == '\'' || b == '\\')
            out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        else
            out += QChar(b);
    }
    return out + u'\'';
}

QString keyedItems(const std::vector<std::pair<AEKeyword, const AEDesc*>>& items)
{
    QStringList parts;
    for (const auto& [k, v] : items)
        parts << codeText(k) + QStringLiteral(": ") + aeDescText(*v);
    return parts.join(QStringLiteral(", "));
}

}  // namespace

QString aeDescText(const AEDesc& desc)
{
    DescType t = desc.type();
    switch (desc.kind()) {
    case AEDesc::Kind::List: {
        QStringList parts;
        for (int64_t i = 1; i <= desc.count(); ++i)
            parts << aeDescText(*desc.itemAt(i));
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case AEDesc::Kind::Record:
    case AEDesc::Kind::Event: {
        std::vector<std::pair<AEKeyword, const AEDesc*>> items;
        for (int64_t i = 1; i <= desc.count(); ++i)
            items.emplace_back(desc.keyAt(i), desc.itemAt(i));
        QString head = t == aetype::Record ? QString() : codeText(t);
        if (desc.isEvent()) {
            std::vector<std::pair<AEKeyword, const AEDesc*>> attrs;
            for (int64_t i = 1; i <= desc.attributeCount(); ++i)
                attrs.emplace_back(desc.attributeKeyAt(i), desc.attributeAt(i));
            head += QStringLiteral("<") + keyedItems(attrs) + u'>';
        }
        return head + u'{' + keyedItems(items) + u'}';
    }
    case AEDesc::Kind::Atomic: break;
    }
    if (desc.isNull())
        return QStringLiteral("null");
    if (isTextType(t)) {
        if (auto s = textOf(desc))
            return t == aetype::UnicodeText ? quoted(*s) : codeText(t) + u':' + quoted(*s);
    } else if (isBoolType(t)) {
        if (auto b = boolOf(desc))
            return *b ? QStringLiteral("true") : QStringLiteral("false");
    } else if (isNumberType(t)) {
        if (auto n = numberOf(desc))
            return t == aetype::SInt32 ? numberText(*n) : codeText(t) + u':' + numberText(*n);
    } else if (isCodeType(t)) {
        if (auto c = readRaw<uint32_t>(desc.data()))
            return codeText(t) + u':' + codeText(*c);
    } else if (isFileType(t)) {
        if (auto p = filePathOf(desc))
            return codeText(t) + u':' + quoted(*p);
    } else if (t == aetype::ProcessSerial || t == aetype::ProcessID) {
        if (auto p = coerceDesc(desc, aetype::ProcessSerial))
            return codeText(t) + u':' + QString::number(*readRaw<uint64_t>(p->data()));
    }
    return codeText(t) + QStringLiteral(":x\"") + QString::fromLatin1(desc.data().toHex()) + u'"';
}

// ---------------------------------------------------------------- flattened form

namespace {

constexpr char kMagic[4] = {'z', 'b', 'A', 'E'};
constexpr uint8_t kVersion = 1;
// Smallest flattened descriptor: type, kind, length or count.
constexpr int64_t kMinDescSize = 9;

void putU32(QByteArray& out, uint32_t v)
{
    char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void flattenInto(QByteArray& out, const AEDesc& d);

void flattenKeyed(QByteArray& out, int64_t n, AEKeyword (AEDesc::*key)(int64_t) const,
                  const AEDesc* (AEDesc::*item)(int64_t) const, const AEDesc& d)
{
    putU32(out, uint32_t(n));
    for (int64_t i = 1; i <= n; ++i) {
        putU32(out, (d.*key)(i));
        flattenInto(out, *(d.*item)(i));
    }
}

void flattenInto(QByteArray& out, const AEDesc& d)
{
    putU32(out, d.type());
    out.append(char(d.kind()));
    switch (d.kind()) {
    case AEDesc::Kind::Atomic:
        putU32(out, uint32_t(d.data().size()));
        out.append(d.data());
        break;
    case AEDesc::Kind::List:
        putU32(out, uint32_t(d.count()));
        for (int64_t i = 1; i <= d.count(); ++i)
            flattenInto(out, *d.itemAt(i));
        break;
    case AEDesc::Kind::Event:
        flattenKeyed(out, d.attributeCount(), &AEDesc::attributeKeyAt, &AEDesc::attributeAt, d);
        [[fallthrough]];
    case AEDesc::Kind::Record: flattenKeyed(out, d.count(), &AEDesc::keyAt, &AEDesc::itemAt, d); break;
    }
}

class Reader {
public:
    explicit Reader(const QByteArray& b) : mBytes(b) {}

    bool fail(const QString& what)
    {
        if (mError.isEmpty())
            mError = QStringLiteral("malformed descriptor at byte %1: %2").arg(mPos).arg(what);
        return false;
    }
    int64_t left() const { return mBytes.size() - mPos; }
    bool u32(uint32_t* v, const char* what)
    {
        if (left() < 4)
            return fail(QStringLiteral("the data ends inside the %1").arg(QLatin1String(what)));
        const auto* p = reinterpret_cast<const uint8_t*>(mBytes.constData() + mPos);
        *v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        mPos += 4;
        return true;
    }
    bool count(uint32_t* n, int64_t minItemSize)
    {
        if (!u32(n, "item count"))
            return false;
        if (int64_t(*n) > left() / minItemSize)
            return fail(QStringLiteral("%1 items cannot fit in the %2 bytes left").arg(*n).arg(left()));
        return true;
    }

    bool desc(AEDesc* out, int depth)
    {
        if (depth > kMaxDescDepth)
            return fail(QStringLiteral("nested deeper than %1 levels").arg(kMaxDescDepth));
        uint32_t type = 0;
        if (!u32(&type, "type"))
            return false;
        if (left() < 1)
            return fail(QStringLiteral("the data ends before the kind"));
        auto kind = uint8_t(mBytes[qsizetype(mPos)]);
        ++mPos;
        switch (kind) {
        case uint8_t(AEDesc::Kind::Atomic): {
            if (type == aetype::List || type == aetype::Record || type == aetype::AppleEvent)
                return fail(QStringLiteral("type %1 cannot hold plain data").arg(fourCCString(type)));
            uint32_t len = 0;
            if (!u32(&len, "data length"))
                return false;
            if (int64_t(len) > left())
                return fail(QStringLiteral("data of %1 bytes with %2 left").arg(len).arg(left()));
            *out = AEDesc(type, mBytes.mid(mPos, len));
            mPos += len;
            return true;
        }
        case uint8_t(AEDesc::Kind::List): {
            if (type != aetype::List)
                return fail(QStringLiteral("a list of type %1").arg(fourCCString(type)));
            uint32_t n = 0;
            if (!count(&n, kMinDescSize))
                return false;
            *out = AEDesc::list();
            for (uint32_t i = 0; i < n; ++i) {
                AEDesc item;
                if (!desc(&item, depth + 1))
                    return false;
                out->append(item);
            }
            return true;
        }
        case uint8_t(AEDesc::Kind::Record):
            if (type == aetype::List || type == aetype::AppleEvent)
                return fail(QStringLiteral("a record of type %1").arg(fourCCString(type)));
            *out = AEDesc::record(type);
            return keyed(out, depth, false);
        case uint8_t(AEDesc::Kind::Event):
            if (type != aetype::AppleEvent)
                return fail(QStringLiteral("an event of type %1").arg(fourCCString(type)));
            *out = AEDesc::event(0, 0, AEDesc());
            // The attributes put by event() are replaced by the ones read.
            for (AEKeyword k :
                 {aekey::EventClass, aekey::EventID, aekey::Address, aekey::ReturnID, aekey::TransactionID})
                out->removeAttribute(k);
            return keyed(out, depth, true) && keyed(out, depth, false);
        default: return fail(QStringLiteral("unknown kind %1").arg(kind));
        }
    }

    bool keyed(AEDesc* out, int depth, bool attributes)
    {
        uint32_t n = 0;
        if (!count(&n, 4 + kMinDescSize))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t key = 0;
            if (!u32(&key, "keyword"))
                return false;
            if (attributes ? out->attribute(key) != nullptr : out->param(key) != nullptr)
                return fail(QStringLiteral("keyword %1 given twice").arg(fourCCString(key)));
            AEDesc value;
            if (!desc(&value, depth + 1))
                return false;
            attributes ? out->putAttribute(key, value) : out->putParam(key, value);
        }
        return true;
    }

    const QByteArray& mBytes;
    int64_t mPos = 0;
    QString mError;
};

}  // namespace

QByteArray flattenDesc(const AEDesc& desc)
{
    QByteArray out(kMagic, 4);
    out.append(char(kVersion));
    flattenInto(out, desc);
    return out;
}

std::optional<AEDesc> unflattenDesc(const QByteArray& bytes, QString* error)
{
    Reader r(bytes);
    auto failed = [&](const QString& why) -> std::optional<AEDesc> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (bytes.size() > kMaxFlatDescSize)
        return failed(QStringLiteral("malformed descriptor: %1 bytes is more than the limit of %2")
                          .arg(bytes.size())
                          .arg(kMaxFlatDescSize));
    if (bytes.size() < 5 || std::memcmp(bytes.constData(), kMagic, 4) != 0)
        return failed(QStringLiteral("malformed descriptor at byte 0: not a flattened descriptor"));
    if (uint8_t(bytes[4]) != kVersion)
        return failed(QStringLiteral("malformed descriptor at byte 4: unknown version %1").arg(uint8_t(bytes[4])));
    r.mPos = 5;
    AEDesc d;
    if (!r.desc(&d, 0))
        return failed(r.mError);
    if (r.left() != 0) {
        r.fail(QStringLiteral("%1 bytes after the end").arg(r.left()));
        return failed(r.mError);
    }
    return d;
}

bool propertyOfSpecifier(const AEDesc& spec, FourCharCode* property, const AEDesc** container)
{
    if (spec.type() != aetype::ObjectSpecifier)
        return false;
    const AEDesc* selector = spec.param(aekey::Selector);
    const std::optional<FourCharCode> code = selector ? selector->toCode() : std::nullopt;
    if (!code)
        return false;
    *property = *code;
    const AEDesc* from = spec.param(aekey::From);
    *container = from && !from->isNull() ? from : nullptr;
    return true;
}
