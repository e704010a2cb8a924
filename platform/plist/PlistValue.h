// The property-list value of the whole suite: dictionary, array, string, integer, real,
// boolean, date, data, plus "null" (no value) and live objects that only exist in memory
// (an alias, a font, a colour) and are never written to a file.
//
// Values have value semantics with shared storage: copying is cheap, changing a copy never
// changes the original.
#pragma once

#include <QByteArray>
#include <QString>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class PlistValue;
class PlistArray;
class PlistDict;

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of property-list dates.
struct PlistDate {
    double seconds = 0;
    auto operator<=>(const PlistDate&) const = default;
    static PlistDate now();
    static PlistDate fromUnixSeconds(double unixSeconds);
    double toUnixSeconds() const;
};

// Base of the in-memory objects a dictionary or array may carry besides plain values.
class PlistObject {
public:
    virtual ~PlistObject() = default;
    // What a "%@" placeholder shows of the object.
    virtual QString description() const;
    virtual bool isEqual(const PlistObject& other) const { return this == &other; }
};

// A dictionary key: a string, or an integer (dictionaries keyed by numbers exist only in
// memory). Integer keys sort before string keys; strings sort by UTF-16 code units, which is
// also the order in which written dictionaries list their keys.
class PlistKey {
public:
    PlistKey(const QString& s) : mKey(s) {}
    PlistKey(const char* s) : mKey(QString::fromUtf8(s)) {}
    explicit PlistKey(int64_t i) : mKey(i) {}

    bool isString() const { return std::holds_alternative<QString>(mKey); }
    bool isInteger() const { return std::holds_alternative<int64_t>(mKey); }
    QString string() const { return isString() ? std::get<QString>(mKey) : QString(); }
    int64_t integer() const { return isInteger() ? std::get<int64_t>(mKey) : 0; }

    bool operator==(const PlistKey& o) const { return mKey == o.mKey; }
    bool operator<(const PlistKey& o) const;

private:
    std::variant<int64_t, QString> mKey;
};

class PlistValue {
public:
    enum class Type { Null, Boolean, Integer, Real, String, Date, Data, Array, Dict, Object };

    PlistValue() = default;
    PlistValue(std::nullptr_t) {}
    PlistValue(bool b) : mData(b) {}
    PlistValue(int i) : mData(Integer{i}) {}
    PlistValue(unsigned i) : mData(Integer{int64_t(i)}) {}
    PlistValue(long i) : mData(Integer{int64_t(i)}) {}
    PlistValue(unsigned long i) : PlistValue((unsigned long long)(i)) {}
    PlistValue(long long i) : mData(Integer{int64_t(i)}) {}
    // Values from 2^63 to 2^64-1 stay unsigned (files may hold them).
    PlistValue(unsigned long long i) : mData(Integer{int64_t(i), i > uint64_t(INT64_MAX)}) {}
    PlistValue(double d) : mData(d) {}
    PlistValue(float f) : mData(double(f)) {}
    PlistValue(const QString& s) : mData(s) {}
    PlistValue(const char* s) : mData(QString::fromUtf8(s)) {}
    PlistValue(PlistDate d) : mData(d) {}
    PlistValue(const QByteArray& data) : mData(data) {}
    PlistValue(const PlistArray& a);
    PlistValue(const PlistDict& d);
    PlistValue(std::shared_ptr<const PlistObject> o);

    Type type() const { return Type(mData.index()); }
    bool isNull() const { return type() == Type::Null; }
    explicit operator bool() const { return !isNull(); }
    // Boolean, integer and real values are all numbers.
    bool isNumber() const;
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isDict() const { return type() == Type::Dict; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }

    // Typed access: a pointer to the held value, null when the value has another type.
    const QString* string() const;
    const QByteArray* data() const;
    const PlistDate* date() const;
    const PlistArray* array() const;
    const PlistDict* dict() const;
    const PlistObject* object() const;
    std::shared_ptr<const PlistObject> objectPtr() const;
    template <class T>
    const T* objectAs() const
    {
        return dynamic_cast<const T*>(object());
    }
    // Mutable access detaches shared storage first.
    PlistArray* mutableArray();
    PlistDict* mutableDict();

    // Number access: value of a boolean, integer or real; empty for anything else. An integer
    // above the signed range gives the largest signed value here, its own in unsignedInteger.
    std::optional<int64_t> integer() const;
    // The value as unsigned; empty for negative numbers and anything that is not a number.
    std::optional<uint64_t> unsignedInteger() const;
    // An integer from 2^63 to 2^64-1.
    bool isLargeUnsigned() const;
    std::optional<double> real() const;
    std::optional<bool> boolean() const;
    bool isIntegerType() const { return type() == Type::Integer; }
    bool isRealType() const { return type() == Type::Real; }
    bool isBooleanType() const { return type() == Type::Boolean; }

    // Deep equality; numbers compare by value across boolean, integer and real.
    bool operator==(const PlistValue& o) const;

    // What a "%@" placeholder shows.
    QString description() const;

private:
    // An integer: its 64 bits, read as unsigned when `isUnsigned` (only set above 2^63-1).
    struct Integer {
        int64_t bits = 0;
        bool isUnsigned = false;
    };
    std::variant<std::monostate, bool, Integer, double, QString, PlistDate, QByteArray, std::shared_ptr<PlistArray>,
                 std::shared_ptr<PlistDict>, std::shared_ptr<const PlistObject>>
        mData;
};

class PlistArray {
public:
    using Items = std::vector<PlistValue>;

    PlistArray() = default;
    PlistArray(std::initializer_list<PlistValue> items) : mItems(items) {}
    explicit PlistArray(Items items) : mItems(std::move(items)) {}

    size_t size() const { return mItems.size(); }
    int64_t count() const { return int64_t(mItems.size()); }
    bool isEmpty() const { return mItems.empty(); }
    // The element at an index; null outside the array.
    PlistValue at(int64_t index) const;
    const PlistValue& operator[](size_t i) const { return mItems[i]; }
    PlistValue& operator[](size_t i) { return mItems[i]; }
    void append(const PlistValue& v) { mItems.push_back(v); }
    void insert(size_t index, const PlistValue& v);
    void removeAt(size_t index);
    void clear() { mItems.clear(); }
    // Index of the first equal element, -1 when none.
    int64_t indexOf(const PlistValue& v) const;

    Items::const_iterator begin() const { return mItems.begin(); }
    Items::const_iterator end() const { return mItems.end(); }
    Items::iterator begin() { return mItems.begin(); }
    Items::iterator end() { return mItems.end(); }
    const Items& items() const { return mItems; }

    bool operator==(const PlistArray& o) const { return mItems == o.mItems; }

    // Typed getters: the element when it is of the named kind, else null.
    const QString* string_AtIndex(int64_t index) const;
    const PlistValue* number_AtIndex(int64_t index) const;
    const PlistArray* array_AtIndex(int64_t index) const;
    const PlistDict* dictionary_AtIndex(int64_t index) const;
    const QByteArray* data_AtIndex(int64_t index) const;
    const PlistDate* date_AtIndex(int64_t index) const;

private:
    Items mItems;
};

class PlistDict {
public:
    using Items = std::map<PlistKey, PlistValue>;

    PlistDict() = default;
    PlistDict(std::initializer_list<std::pair<const PlistKey, PlistValue>> items) : mItems(items) {}

    size_t size() const { return mItems.size(); }
    int64_t count() const { return int64_t(mItems.size()); }
    bool isEmpty() const { return mItems.empty(); }
    bool contains(const PlistKey& key) const { return mItems.count(key) != 0; }
    // The value under the key; null when absent.
    PlistValue value(const PlistKey& key) const;
    // Pointer to the stored value, null when absent.
    const PlistValue* find(const PlistKey& key) const;
    PlistValue* find(const PlistKey& key);
    void set(const PlistKey& key, const PlistValue& v);
    // Removes the key; whether it was there.
    bool remove(const PlistKey& key);
    void clear() { mItems.clear(); }
    std::vector<PlistKey> keys() const;

    Items::const_iterator begin() const { return mItems.begin(); }
    Items::const_iterator end() const { return mItems.end(); }
    const Items& items() const { return mItems; }

    bool operator==(const PlistDict& o) const { return mItems == o.mItems; }

    // Typed getters: the value when it is of the named kind, else null (also when absent).
    const QString* string_ForKey(const PlistKey& key) const;
    const PlistValue* number_ForKey(const PlistKey& key) const;
    const PlistArray* array_ForKey(const PlistKey& key) const;
    const PlistDict* dictionary_ForKey(const PlistKey& key) const;
    const QByteArray* data_ForKey(const PlistKey& key) const;
    const PlistDate* date_ForKey(const PlistKey& key) const;

    // Integer keys and values, boxed as signed 64-bit numbers.
    int64_t integer_ForInteger(int64_t key) const;
    bool get_Integer_forInteger(int64_t* out, int64_t key) const;
    int64_t integer_ForKey(const PlistKey& key) const;
    bool get_Integer_forKey(int64_t* out, const PlistKey& key) const;
    PlistValue object_ForInteger(int64_t key) const;
    void set_Integer_forInteger(int64_t value, int64_t key);
    void set_Integer_forKey(int64_t value, const PlistKey& key);
    void set_Object_forInteger(const PlistValue& object, int64_t key);

private:
    Items mItems;
};
