// Small helpers over property-list values: casts that give null for another kind, boxing and
// checked unboxing of scalars, colours and four-character codes, and two small records.
#pragma once

#include "PlistValue.h"
#include "ZAttrString.h"

#include <memory>

// ---- casts: the held value when it is of the named kind, else null
template <class T>
const T* castToClass(const PlistValue& v)
{
    return v.objectAs<T>();
}
inline const QString* castToString(const PlistValue& v)
{
    return v.string();
}
inline const PlistValue* castToNumber(const PlistValue& v)
{
    return v.isNumber() ? &v : nullptr;
}
inline const PlistArray* castToArray(const PlistValue& v)
{
    return v.array();
}
inline const PlistDict* castToDictionary(const PlistValue& v)
{
    return v.dict();
}
inline const QByteArray* castToData(const PlistValue& v)
{
    return v.data();
}
inline const PlistDate* castToDate(const PlistValue& v)
{
    return v.date();
}

// An attributed string carried in a property-list value.
class ZAttrStringObject final : public PlistObject {
public:
    explicit ZAttrStringObject(ZAttrString s) : value(std::move(s)) {}
    QString description() const override { return value.string(); }
    bool isEqual(const PlistObject& other) const override;
    ZAttrString value;
};
const ZAttrString* castToAttributedString(const PlistValue& v);

// ---- boxing
inline PlistValue boxBool(bool b)
{
    return PlistValue(b);
}
inline PlistValue boxUnsignedChar(uint8_t v)
{
    return PlistValue(int64_t(v));
}
inline PlistValue boxShort(int16_t v)
{
    return PlistValue(int64_t(v));
}
inline PlistValue boxUnsignedShort(uint16_t v)
{
    return PlistValue(int64_t(v));
}
inline PlistValue boxInt(int32_t v)
{
    return PlistValue(int64_t(v));
}
inline PlistValue boxUnsignedInt(uint32_t v)
{
    return PlistValue(int64_t(v));
}
inline PlistValue boxLong(int64_t v)
{
    return PlistValue(v);
}
// Values above the signed range keep their bits and come back unchanged through
// getUnsignedLongValue.
inline PlistValue boxUnsignedLong(uint64_t v)
{
    return PlistValue(int64_t(v));
}
inline PlistValue boxFloat(float v)
{
    return PlistValue(double(v));
}
inline PlistValue boxDouble(double v)
{
    return PlistValue(v);
}

// ---- checked unboxing of numbers and of strings ("12", " 3.5", "YES"); false for null and
// for values without a numeric reading (arrays, dictionaries, data, dates), leaving the
// out-parameter as it was.
bool getBoolValue(const PlistValue& v, bool* out);
bool getBOOLValue(const PlistValue& v, signed char* out);
bool getIntValue(const PlistValue& v, int32_t* out);
bool getUnsignedIntValue(const PlistValue& v, uint32_t* out);
bool getLongValue(const PlistValue& v, int64_t* out);
bool getUnsignedLongValue(const PlistValue& v, uint64_t* out);
bool getDoubleValue(const PlistValue& v, double* out);

// Stores the value under the key, or removes the key for a null value.
void setOrRemoveObjectForKey(PlistDict& dict, const PlistValue& value, const PlistKey& key);

// Reads "{n1,n2,...}" of exactly count numbers; white space may stand before a number only.
bool scanBracedNumbers(const QString& text, int count, double* out);

// {"red", "green", "blue"} of the colour; alpha is not stored.
PlistDict dictionaryFromColor(const ZColor& color);
// A colour from that dictionary or from the text "{r,g,b}", alpha 1; null when malformed.
std::shared_ptr<const ZColor> colorFromPlist(const PlistValue& v);

// The four ASCII characters as a big-endian code; false unless exactly four ASCII characters.
bool fourCharCodeFromString(const QString& s, uint32_t* code);

// A dictionary shared with others until the first real change, which copies it once.
class ZCopyOnWriteDict {
public:
    // Over a dictionary that callers share.
    explicit ZCopyOnWriteDict(std::shared_ptr<const PlistDict> shared) : mDict(std::move(shared)), mOwned(false) {}
    // Over one it may change.
    explicit ZCopyOnWriteDict(std::shared_ptr<PlistDict> own) : mDict(own), mOwnDict(std::move(own)), mOwned(true) {}

    // False when nothing changes; a null value removes the key.
    bool setValue(const PlistValue& value, const PlistKey& key);
    const PlistDict& dict() const { return *mDict; }
    std::shared_ptr<const PlistDict> shared() const { return mDict; }
    bool isOwned() const { return mOwned; }

private:
    void own();

    std::shared_ptr<const PlistDict> mDict;
    std::shared_ptr<PlistDict> mOwnDict;
    bool mOwned;
};

// The text of a document with its styles, handed to the TeX transfer.
struct ZNSQDTextData {
    QString text;
    std::shared_ptr<const PlistObject> styles;

    void set(const QString& t, std::shared_ptr<const PlistObject> s)
    {
        text = t;
        styles = std::move(s);
    }
    int64_t length() const { return text.size(); }
};
