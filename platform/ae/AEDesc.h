// Typed descriptors of the event link between the suite's programs: a four-character type with
// its data, lists, keyed records and events (a record of parameters plus one of attributes).
// Values with shared nothing: copying a descriptor copies its tree.
//
// Numbers inside atomic data are in the host's byte order, as the peers are on one machine;
// 'utxt' is UTF-16 little-endian without a mark, 'ut16' UTF-16 behind a byte-order mark,
// 'TEXT' and 'utf8' are UTF-8, 'furl' and 'alis' hold a file URL in UTF-8.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

using FourCharCode = uint32_t;
using DescType = FourCharCode;
using AEKeyword = FourCharCode;
using AEEventClass = FourCharCode;
using AEEventID = FourCharCode;
using OSErr = int32_t;

constexpr FourCharCode fourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// The four bytes of a code, high byte first, as Latin-1 characters.
QString fourCCString(FourCharCode code);

namespace aetype {
inline constexpr DescType Null = fourCC("null");
inline constexpr DescType Wildcard = fourCC("****");
inline constexpr DescType Boolean = fourCC("bool");
inline constexpr DescType True = fourCC("true");
inline constexpr DescType False = fourCC("fals");
inline constexpr DescType SInt16 = fourCC("shor");
inline constexpr DescType SInt32 = fourCC("long");
inline constexpr DescType SInt64 = fourCC("comp");
inline constexpr DescType UInt32 = fourCC("magn");
inline constexpr DescType Float32 = fourCC("sing");
inline constexpr DescType Float64 = fourCC("doub");
inline constexpr DescType Text = fourCC("TEXT");
inline constexpr DescType UTF8 = fourCC("utf8");
inline constexpr DescType UnicodeText = fourCC("utxt");
inline constexpr DescType UTF16External = fourCC("ut16");
inline constexpr DescType FileURL = fourCC("furl");
inline constexpr DescType Alias = fourCC("alis");
inline constexpr DescType Type = fourCC("type");
inline constexpr DescType Enumerated = fourCC("enum");
inline constexpr DescType Keyword = fourCC("keyw");
inline constexpr DescType Property = fourCC("prop");
inline constexpr DescType Signature = fourCC("sign");
inline constexpr DescType ProcessSerial = fourCC("psn ");  // 8 bytes: the process id
inline constexpr DescType ProcessID = fourCC("kpid");      // 4 bytes
inline constexpr DescType List = fourCC("list");
inline constexpr DescType Record = fourCC("reco");
inline constexpr DescType AppleEvent = fourCC("aevt");
inline constexpr DescType ObjectSpecifier = fourCC("obj ");
}  // namespace aetype

namespace aekey {
inline constexpr AEKeyword DirectObject = fourCC("----");
inline constexpr AEKeyword ErrorNumber = fourCC("errn");
inline constexpr AEKeyword ErrorString = fourCC("errs");
// Attributes of an event.
inline constexpr AEKeyword EventClass = fourCC("evcl");
inline constexpr AEKeyword EventID = fourCC("evid");
inline constexpr AEKeyword Address = fourCC("addr");  // the target; on arrival, the sender
inline constexpr AEKeyword ReturnID = fourCC("rtid");
inline constexpr AEKeyword TransactionID = fourCC("tran");
inline constexpr AEKeyword InteractLevel = fourCC("inte");
inline constexpr AEKeyword SenderPID = fourCC("spid");
inline constexpr AEKeyword SenderSignature = fourCC("ssig");
// Object specifiers.
inline constexpr AEKeyword Want = fourCC("want");
inline constexpr AEKeyword Form = fourCC("form");
inline constexpr AEKeyword Selector = fourCC("seld");
inline constexpr AEKeyword From = fourCC("from");
}  // namespace aekey

class AEDesc {
public:
    enum class Kind : uint8_t { Atomic = 0, List = 1, Record = 2, Event = 3 };

    // The null descriptor: type 'null', no data.
    AEDesc() = default;
    AEDesc(DescType type, QByteArray data) : mType(type), mData(std::move(data)) {}

    static AEDesc fromBool(bool b);
    static AEDesc fromInt16(int16_t v);
    static AEDesc fromInt32(int32_t v);
    static AEDesc fromInt64(int64_t v);
    static AEDesc fromUInt32(uint32_t v);
    static AEDesc fromDouble(double v);
    static AEDesc fromUTF8(const QString& s);                  // 'utf8'
    static AEDesc fromUnicodeText(const QString& s);           // 'utxt', little-endian, no mark
    static AEDesc fromCode(DescType type, FourCharCode code);  // 'type', 'enum', 'keyw', 'sign', ...
    static AEDesc fromFilePath(const QString& path);           // 'furl'
    static AEDesc fromProcess(int64_t pid);                    // 'psn '
    static AEDesc list();
    static AEDesc record(DescType type = aetype::Record);
    // An event with its class, id and target address; return and transaction ids are 0
    // (the transport gives each sent event its own return id).
    static AEDesc event(AEEventClass eventClass, AEEventID eventID, const AEDesc& target);
    // The specifier of a property of the application ('obj ' of form 'prop').
    static AEDesc propertySpecifier(FourCharCode property);

    DescType type() const { return mType; }
    Kind kind() const { return mKind; }
    bool isNull() const { return mType == aetype::Null && mKind == Kind::Atomic && mData.isEmpty(); }
    bool isList() const { return mKind == Kind::List; }
    bool isRecord() const { return mKind == Kind::Record || mKind == Kind::Event; }
    bool isEvent() const { return mKind == Kind::Event; }
    // The data of an atomic descriptor; empty for the others.
    const QByteArray& data() const { return mData; }
    // Changes the type of a record (a record of any type stays a record).
    void setType(DescType type) { mType = type; }

    // ---- lists (index from 1) and records/events (parameters, in order of insertion)
    int64_t count() const { return int64_t(mItems.size()); }
    const AEDesc* itemAt(int64_t index) const;
    // The keyword of a record item, 0 for a list or a bad index.
    AEKeyword keyAt(int64_t index) const;
    bool append(const AEDesc& item);
    bool putItem(int64_t index, const AEDesc& item);  // 0 or count + 1 appends
    // Replaces an existing parameter of that keyword.
    bool putParam(AEKeyword key, const AEDesc& value);
    const AEDesc* param(AEKeyword key) const;
    bool removeParam(AEKeyword key);

    // ---- events
    bool putAttribute(AEKeyword key, const AEDesc& value);
    const AEDesc* attribute(AEKeyword key) const;
    bool removeAttribute(AEKeyword key);
    int64_t attributeCount() const { return int64_t(mAttrItems.size()); }
    AEKeyword attributeKeyAt(int64_t index) const;
    const AEDesc* attributeAt(int64_t index) const;
    AEEventClass eventClass() const;
    AEEventID eventID() const;

    // ---- typed reading through coercion; empty when the value does not coerce
    std::optional<bool> toBool() const;
    std::optional<int32_t> toInt32() const;
    std::optional<int64_t> toInt64() const;
    std::optional<double> toDouble() const;
    std::optional<QString> toString() const;
    std::optional<FourCharCode> toCode() const;
    std::optional<QString> toFilePath() const;

    friend bool operator==(const AEDesc& a, const AEDesc& b);

private:
    DescType mType = aetype::Null;
    Kind mKind = Kind::Atomic;
    QByteArray mData;
    std::vector<AEKeyword> mKeys;  // one per item of a record or event
    std::vector<AEDesc> mItems;
    std::vector<AEKeyword> mAttrKeys;
    std::vector<AEDesc> mAttrItems;
};

// The descriptor coerced to the type: a copy when it has the type already or the type is
// '****'; empty when the coercion does not exist or the value does not fit.
std::optional<AEDesc> coerceDesc(const AEDesc& desc, DescType to);

// Readable text of a descriptor for people and logs: «type» forms with the values.
QString aeDescText(const AEDesc& desc);

// ---- the form that travels between the programs
// "zbAE", version 1, then one descriptor:
//   type u32 BE, kind u8,
//   Atomic: length u32 BE, bytes;  List: count u32 BE, descriptors;
//   Record: count u32 BE, (key u32 BE, descriptor)*;  Event: attributes as Record, parameters as Record.
QByteArray flattenDesc(const AEDesc& desc);
// Reads the flattened form; every length and count is checked against what is left. An
// error fills `error` with the reason and the byte offset.
std::optional<AEDesc> unflattenDesc(const QByteArray& bytes, QString* error);

// The property an object specifier of form 'prop' names, with its container (null for the
// application's own). False when the descriptor is no property specifier.
bool propertyOfSpecifier(const AEDesc& spec, FourCharCode* property, const AEDesc** container);

inline constexpr int kMaxDescDepth = 32;
inline constexpr int64_t kMaxFlatDescSize = 64 * 1024 * 1024;
