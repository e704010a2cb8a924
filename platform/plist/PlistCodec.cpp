#include "PlistCodec.h"

#include <QFile>
#include <QSaveFile>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Deeper nesting is refused on reading and writing: libplist's binary reader slows down
// quadratically with depth, and the value tree is freed recursively.
constexpr int kMaxDepth = 512;

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

uint64_t readBigEndian(const uchar* p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// libplist keeps a date as a double but its API gives whole seconds and unsigned
// microseconds (so -0.5 and 0.5 look alike) within int32 range. Its binary codec carries
// the double unchanged, so dates cross the API as a one-element binary array:
//   "bplist00", A1 01 (array of one ref), 33 + big-endian double, offsets 08 0A, trailer.
constexpr int kDateArraySize = 8 + 11 + 2 + 32;

double dateSeconds(plist_t node)
{
    Node array(plist_new_array());
    plist_array_append_item(array.get(), plist_copy(node));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(array.get(), &bin, &length);
    std::unique_ptr<char, decltype(&std::free)> owned(bin, &std::free);
    const auto* b = reinterpret_cast<const uchar*>(bin);
    if (b && length >= 19 && b[8] == 0xA1 && b[10] == 0x33) {
        const uint64_t bits = readBigEndian(b + 11, 8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    return sec < 0 ? sec - usec / 1e6 : sec + usec / 1e6;
}

plist_t newDate(double seconds)
{
    uchar b[kDateArraySize] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x01, 0x33};
    uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    for (int i = 0; i < 8; ++i)
        b[11 + i] = uchar(bits >> (56 - 8 * i));
    b[19] = 0x08;
    b[20] = 0x0A;
    uchar* trailer = b + 21;
    trailer[6] = 1;  // offset int size
    trailer[7] = 1;  // object ref size
    trailer[15] = 2; // object count
    trailer[31] = 19; // offset table offset
    plist_t array = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(b), kDateArraySize, &array);
    Node owned(array);
    if (plist_t item = array ? plist_array_get_item(array, 0) : nullptr;
        item && plist_get_node_type(item) == PLIST_DATE)
        return plist_copy(item);
    const double whole = std::trunc(seconds);
    return plist_new_date(int32_t(whole), int32_t(std::lround((seconds - whole) * 1e6)));
}

// Checks a binary property list before libplist sees it: libplist 2.2 has no guard against
// sharing that expands exponentially, and is slow on deep nesting. Layout:
//   "bplist00", objects, offset table, trailer of 32 bytes:
//   6 unused, offset int size, object ref size, object count, top object, offset table
//   offset (the last three big-endian 64-bit).
// An object is a marker byte (type in the high nibble, size or count in the low nibble; a
// count of 15 is followed by an integer object holding the count) and its payload.
class BinaryCheck {
public:
    explicit BinaryCheck(const QByteArray& bytes)
        : mBytes(reinterpret_cast<const uchar*>(bytes.constData())), mSize(uint64_t(bytes.size()))
    {
    }

    QString run()
    {
        if (mSize < 8 + 1 + 32)
            return QStringLiteral("The binary property list is too short.");
        const uchar* trailer = mBytes + mSize - 32;
        mOffsetSize = trailer[6];
        mRefSize = trailer[7];
        mCount = readBigEndian(trailer + 8, 8);
        const uint64_t top = readBigEndian(trailer + 16, 8);
        mTableOffset = readBigEndian(trailer + 24, 8);
        mEnd = mSize - 32;
        auto validSize = [](int n) { return n == 1 || n == 2 || n == 4 || n == 8; };
        if (!validSize(mOffsetSize) || !validSize(mRefSize))
            return QStringLiteral("The binary property list has an invalid trailer.");
        if (mCount == 0 || top >= mCount)
            return QStringLiteral("The binary property list has no valid top object.");
        if (mTableOffset < 8 || mTableOffset > mEnd ||
            mCount > (mEnd - mTableOffset) / uint64_t(mOffsetSize))
            return QStringLiteral("The offset table of the binary property list lies outside "
                                  "the data.");
        mState.assign(mCount, 0);
        mExpanded.assign(mCount, 0);
        mLimit = std::max<uint64_t>(uint64_t(1) << 20, 8 * mSize);
        visit(top, 0);
        return mError;
    }

private:
    QString at(uint64_t index, uint64_t offset) const
    {
        return QStringLiteral("object %1 at offset %2").arg(index).arg(offset);
    }

    bool fail(const QString& text)
    {
        if (mError.isEmpty())
            mError = QStringLiteral("The binary property list is malformed: ") + text + u'.';
        return false;
    }

    // The count of a sized object and the position of its payload.
    bool readCount(uint64_t index, uint64_t offset, uint64_t* count, uint64_t* payload)
    {
        const uint64_t low = mBytes[offset] & 0x0F;
        if (low != 0x0F) {
            *count = low;
            *payload = offset + 1;
            return true;
        }
        if (offset + 2 > mEnd || (mBytes[offset + 1] & 0xF0) != 0x10 ||
            (mBytes[offset + 1] & 0x0F) > 3)
            return fail(at(index, offset) + QStringLiteral(" has an invalid length"));
        const int n = 1 << (mBytes[offset + 1] & 0x0F);
        if (offset + 2 + uint64_t(n) > mEnd)
            return fail(at(index, offset) + QStringLiteral(" runs past the end of the data"));
        *count = readBigEndian(mBytes + offset + 2, n);
        *payload = offset + 2 + uint64_t(n);
        return true;
    }

    bool isString(uint64_t index)
    {
        const uint64_t offset = readBigEndian(mBytes + mTableOffset + index * uint64_t(mOffsetSize),
                                              mOffsetSize);
        const int type = offset >= 8 && offset < mEnd ? mBytes[offset] >> 4 : 0;
        return type == 0x5 || type == 0x6;
    }

    // The number of values the object expands to; 0 after an error.
    uint64_t visit(uint64_t index, int depth)
    {
        if (depth > kMaxDepth) {
            fail(QStringLiteral("it nests deeper than %1 levels").arg(kMaxDepth));
            return 0;
        }
        if (mState[index] == 2)
            return mExpanded[index];
        if (mState[index] == 1) {
            fail(QStringLiteral("object %1 contains itself").arg(index));
            return 0;
        }
        mState[index] = 1;
        const uint64_t expanded = expand(index, depth);
        mState[index] = 2;
        mExpanded[index] = expanded;
        return expanded;
    }

    uint64_t expand(uint64_t index, int depth)
    {
        const uint64_t offset = readBigEndian(mBytes + mTableOffset + index * uint64_t(mOffsetSize),
                                              mOffsetSize);
        if (offset < 8 || offset >= mEnd) {
            fail(at(index, offset) + QStringLiteral(" lies outside the data"));
            return 0;
        }
        const uchar marker = mBytes[offset];
        const int type = marker >> 4;
        const int low = marker & 0x0F;
        uint64_t payloadSize = 0;
        uint64_t count = 0;
        uint64_t payload = offset + 1;
        switch (type) {
        case 0x0:
            if (low != 0x0 && low != 0x8 && low != 0x9 && low != 0xF) {
                fail(at(index, offset) + QStringLiteral(" has an unknown type"));
                return 0;
            }
            break;
        case 0x1:
            if (low > 4) {
                fail(at(index, offset) + QStringLiteral(" is an integer of invalid size"));
                return 0;
            }
            payloadSize = uint64_t(1) << low;
            break;
        case 0x2:
            if (low != 2 && low != 3) {
                fail(at(index, offset) + QStringLiteral(" is a real of invalid size"));
                return 0;
            }
            payloadSize = uint64_t(1) << low;
            break;
        case 0x3:
            if (low != 3) {
                fail(at(index, offset) + QStringLiteral(" has an unknown type"));
                return 0;
            }
            payloadSize = 8;
            break;
        case 0x8: payloadSize = uint64_t(low) + 1; break;
        case 0x4:
        case 0x5:
        case 0x6:
        case 0xA:
        case 0xC:
        case 0xD: {
            if (!readCount(index, offset, &count, &payload))
                return 0;
            const uint64_t unit = type == 0x6   ? 2
                                  : type == 0xA || type == 0xC ? uint64_t(mRefSize)
                                  : type == 0xD ? 2 * uint64_t(mRefSize)
                                                : 1;
            if (count > (mEnd - payload) / unit) {
                fail(at(index, offset) + QStringLiteral(" runs past the end of the data"));
                return 0;
            }
            payloadSize = count * unit;
            break;
        }
        default: fail(at(index, offset) + QStringLiteral(" has an unknown type")); return 0;
        }
        if (payloadSize > mEnd - payload) {
            fail(at(index, offset) + QStringLiteral(" runs past the end of the data"));
            return 0;
        }
        const uchar* p = mBytes + payload;
        if (type == 0x5 && std::memchr(p, 0, payloadSize)) {
            fail(at(index, offset) + QStringLiteral(" is a string with a NUL character"));
            return 0;
        }
        if (type == 0x6) {
            for (uint64_t i = 0; i < count; ++i) {
                if (p[2 * i] == 0 && p[2 * i + 1] == 0) {
                    fail(at(index, offset) + QStringLiteral(" is a string with a NUL character"));
                    return 0;
                }
            }
        }
        if (type != 0xA && type != 0xC && type != 0xD)
            return 1;

        const uint64_t refs = type == 0xD ? 2 * count : count;
        uint64_t total = 1;
        for (uint64_t i = 0; i < refs; ++i) {
            const uint64_t ref = readBigEndian(p + i * uint64_t(mRefSize), mRefSize);
            if (ref >= mCount) {
                fail(at(index, offset) + QStringLiteral(" refers to a missing object"));
                return 0;
            }
            if (type == 0xD && i < count && !isString(ref)) {
                fail(at(index, offset) + QStringLiteral(" has a key that is not a string"));
                return 0;
            }
            const uint64_t n = visit(ref, depth + 1);
            if (n == 0)
                return 0;
            total += n;
            if (total > mLimit) {
                fail(QStringLiteral("its shared objects expand to more than %1 values").arg(mLimit));
                return 0;
            }
        }
        return total;
    }

    const uchar* mBytes;
    uint64_t mSize;
    uint64_t mEnd = 0;
    int mOffsetSize = 0;
    int mRefSize = 0;
    uint64_t mCount = 0;
    uint64_t mTableOffset = 0;
    uint64_t mLimit = 0;
    std::vector<uint8_t> mState; // 0 unseen, 1 being visited, 2 done
    std::vector<uint64_t> mExpanded;
    QString mError;
};

QString depthError()
{
    return QStringLiteral("The property list nests deeper than %1 levels.").arg(kMaxDepth);
}

QString utf8String(plist_t node)
{
    uint64_t length = 0;
    const char* p = plist_get_string_ptr(node, &length);
    return p ? QString::fromUtf8(p, qsizetype(length)) : QString();
}

PlistValue fromNode(plist_t node, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        *error = depthError();
        return PlistValue();
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PlistValue(b != 0);
    }
    case PLIST_UINT: {
        // libplist has only unsigned integers; the bits are those of the signed value.
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return PlistValue(int64_t(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return PlistValue(d);
    }
    case PLIST_STRING: return PlistValue(utf8String(node));
    case PLIST_KEY: {
        char* key = nullptr;
        plist_get_key_val(node, &key);
        const QString s = QString::fromUtf8(key);
        std::free(key);
        return PlistValue(s);
    }
    case PLIST_DATE: return PlistValue(PlistDate{dateSeconds(node)});
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        return PlistValue(p ? QByteArray(p, qsizetype(length)) : QByteArray());
    }
    case PLIST_UID: {
        // A keyed-archive reference, given in the form the XML form spells it.
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        return PlistValue(PlistDict{{"CF$UID", PlistValue(int64_t(uid))}});
    }
    case PLIST_ARRAY: {
        PlistArray array;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            PlistValue v = fromNode(plist_array_get_item(node, i), depth + 1, error);
            if (!error->isEmpty())
                return PlistValue();
            array.append(v);
        }
        return PlistValue(array);
    }
    case PLIST_DICT: {
        PlistDict dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        std::unique_ptr<void, decltype(&std::free)> ownedIter(it, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            const QString k = QString::fromUtf8(key);
            std::free(key);
            if (!item)
                break;
            PlistValue v = fromNode(item, depth + 1, error);
            if (!error->isEmpty())
                return PlistValue();
            dict.set(k, v);
        }
        return PlistValue(dict);
    }
    default: *error = QStringLiteral("The property list holds a value of an unknown type."); return PlistValue();
    }
}

bool checkString(const QString& s, QString* error)
{
    if (s.contains(QChar(0))) {
        // libplist takes strings as C strings and would cut them short.
        *error = QStringLiteral("A string with a NUL character cannot be written to a property "
                                "list.");
        return false;
    }
    return true;
}

Node toNode(const PlistValue& v, int depth, QString* error)
{
    if (depth > kMaxDepth) {
        *error = depthError();
        return nullptr;
    }
    switch (v.type()) {
    case PlistValue::Type::Null:
        *error = QStringLiteral("A null value cannot be written to a property list.");
        return nullptr;
    case PlistValue::Type::Object:
        *error = QStringLiteral("The object %1 cannot be written to a property list.")
                     .arg(v.object()->description());
        return nullptr;
    case PlistValue::Type::Boolean: return Node(plist_new_bool(*v.boolean() ? 1 : 0));
    case PlistValue::Type::Integer: return Node(plist_new_uint(uint64_t(*v.integer())));
    case PlistValue::Type::Real: return Node(plist_new_real(*v.real()));
    case PlistValue::Type::String:
        if (!checkString(*v.string(), error))
            return nullptr;
        return Node(plist_new_string(v.string()->toUtf8().constData()));
    case PlistValue::Type::Date: return Node(newDate(v.date()->seconds));
    case PlistValue::Type::Data:
        return Node(plist_new_data(v.data()->constData(), uint64_t(v.data()->size())));
    case PlistValue::Type::Array: {
        Node array(plist_new_array());
        for (const PlistValue& item : *v.array()) {
            Node child = toNode(item, depth + 1, error);
            if (!child)
                return nullptr;
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    case PlistValue::Type::Dict: {
        // libplist writes keys in the order they were added, so adding them in the order
        // of the map writes them sorted.
        Node dict(plist_new_dict());
        for (const auto& [key, item] : *v.dict()) {
            if (key.isInteger()) {
                *error = QStringLiteral("A dictionary with the integer key %1 cannot be written "
                                        "to a property list.")
                             .arg(key.integer());
                return nullptr;
            }
            if (!checkString(key.string(), error))
                return nullptr;
            Node child = toNode(item, depth + 1, error);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), key.string().toUtf8().constData(), child.release());
        }
        return dict;
    }
    }
    return nullptr;
}

} // namespace

PlistReadResult readPlist(const QByteArray& bytes)
{
    PlistReadResult result;
    auto failed = [&](const QString& text) {
        result.value = PlistValue();
        result.error = text;
        return result;
    };
    if (bytes.isEmpty())
        return failed(QStringLiteral("The property list is empty."));
    if (uint64_t(bytes.size()) > std::numeric_limits<uint32_t>::max())
        return failed(QStringLiteral("The property list is too large."));

    plist_t root = nullptr;
    if (bytes.startsWith("bplist")) {
        result.format = PlistFormat::Binary;
        if (!bytes.startsWith("bplist00"))
            return failed(QStringLiteral("The binary property list has an unsupported version."));
        const QString problem = BinaryCheck(bytes).run();
        if (!problem.isEmpty())
            return failed(problem);
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
        if (!root)
            return failed(QStringLiteral("The binary property list is malformed."));
    } else {
        result.format = PlistFormat::XML;
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
        if (!root)
            return failed(QStringLiteral("The data is not a valid XML property list."));
    }
    Node owned(root);
    QString error;
    PlistValue value = fromNode(root, 0, &error);
    if (!error.isEmpty())
        return failed(error);
    result.value = value;
    return result;
}

QByteArray writePlist(const PlistValue& value, PlistFormat format, QString* error)
{
    QString problem;
    Node root = toNode(value, 0, &problem);
    char* out = nullptr;
    uint32_t length = 0;
    if (root) {
        if (format == PlistFormat::XML)
            plist_to_xml(root.get(), &out, &length);
        else
            plist_to_bin(root.get(), &out, &length);
        if (!out && problem.isEmpty())
            problem = QStringLiteral("The property list could not be encoded.");
    }
    QByteArray bytes;
    if (out && problem.isEmpty())
        bytes = QByteArray(out, qsizetype(length));
    std::free(out);
    if (error)
        *error = problem;
    return bytes;
}

PlistReadResult readPlistFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        PlistReadResult result;
        result.error = QStringLiteral("Cannot read the file \"%1\": %2.").arg(path, file.errorString());
        return result;
    }
    PlistReadResult result = readPlist(file.readAll());
    if (!result.ok())
        result.error = QStringLiteral("The file \"%1\" is not a valid property list: %2")
                           .arg(path, result.error);
    return result;
}

bool writePlistFile(const PlistValue& value, const QString& path, PlistFormat format,
                    QString* error)
{
    QString problem;
    const QByteArray bytes = writePlist(value, format, &problem);
    if (!problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("Cannot write the file \"%1\": %2").arg(path, problem);
        return false;
    }
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    if (!written && file.isOpen())
        file.cancelWriting();
    written = written && file.commit();
    if (!written) {
        if (error)
            *error = QStringLiteral("Cannot write the file \"%1\": %2.").arg(path, file.errorString());
        return false;
    }
    if (error)
        error->clear();
    return true;
}
