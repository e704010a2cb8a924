/*
 * Reads property lists from their binary, XML and old-style text forms and writes the binary and
 * XML ones. The entry points at the end pick a form from the first bytes or the requested format,
 * bring text to UTF-8 where needed and run one reader or writer object made for that single call.
 * These objects keep their position or tables as members and report the first error as text. An
 * empty error string means success, so callers hand in an empty one. A failed read gives a default
 * value, a failed write empty bytes.
 */
#include "PlistCodec.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Deeper nesting is refused on reading and writing. Both readers and the writers descend by
// recursion, and values are freed recursively, so the limit keeps the stack small however
// deep the input tries to go: the depth is checked as each level opens, before it is read.
constexpr int kMaxDepth = 512;

// Seconds between 1970-01-01 and 2001-01-01.
constexpr int64_t kUnixToReference = 978307200;

// The wording shared by the XML reader and both writers. The binary and old-style readers put the
// same limit into their own fail(), which adds their prefix.
QString depthError()
{
    return QStringLiteral("The property list nests deeper than %1 levels.").arg(kMaxDepth);
}

// Reads n bytes with the most significant first: 01 2C gives 1 * 256 + 44 = 300. n may be at most
// 8, since further bytes would push the first ones out of the result. There is no bounds check
// here, so the caller must have checked that the n bytes exist.
uint64_t readBigEndian(const uchar* p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Copies the bit pattern instead of converting the number. memcpy is the defined way to do this;
// reading the integer through a double pointer would break the aliasing rules.
double doubleFromBits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The reverse of doubleFromBits. Besides writing reals and dates it serves scalarKey, where
// comparing bits keeps 0.0 and -0.0 apart and lets equal NaN patterns match.
uint64_t bitsOfDouble(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// ---------------------------------------------------------------------------------------------
// The binary form:
//   "bplist00", objects, offset table, trailer of 32 bytes:
//   6 unused, offset int size, object ref size, object count, top object, offset table
//   offset (the last three big-endian 64-bit).
// An object is a marker byte (type in the high nibble, size or count in the low nibble; a
// count of 15 is followed by an integer object holding the count) and its payload. Objects
// may be shared; each is decoded once and its value shared (values share their storage).

class BinaryReader {
public:
    // Keeps a pointer into the bytes without copying them, so the array must outlive the reader
    // and stay unchanged while run works.
    explicit BinaryReader(const QByteArray& bytes)
        : mBytes(reinterpret_cast<const uchar*>(bytes.constData())), mSize(uint64_t(bytes.size()))
    {
    }

    // The value counts only if mError stayed empty; a value built before a failure is dropped
    // here, so a caller gets either a whole tree or an error.
    PlistValue run(QString* error)
    {
        const PlistValue v = readTop();
        if (!mError.isEmpty()) {
            *error = mError;
            return PlistValue();
        }
        return v;
    }

private:
    PlistValue readTop()
    {
        // 41 bytes is the least a file can hold: the 8-byte header, one object byte and the
        // 32-byte trailer. The check comes first because the trailer is addressed back from the
        // end of the data.
        if (mSize < 8 + 1 + 32) {
            mError = QStringLiteral("The binary property list is too short.");
            return PlistValue();
        }
        const uchar* trailer = mBytes + mSize - 32;
        mOffsetSize = trailer[6];
        mRefSize = trailer[7];
        mCount = readBigEndian(trailer + 8, 8);
        const uint64_t top = readBigEndian(trailer + 16, 8);
        mTableOffset = readBigEndian(trailer + 24, 8);
        // Objects and the offset table have to end before the trailer, so the later bounds checks
        // use mEnd and not mSize.
        mEnd = mSize - 32;
        // A field wider than 8 bytes would not fit the 64-bit result of readBigEndian, and a width
        // of 0 would lead to a division by zero in the size checks that follow.
        if (mOffsetSize < 1 || mOffsetSize > 8 || mRefSize < 1 || mRefSize > 8) {
            mError = QStringLiteral("The binary property list has an invalid trailer.");
            return PlistValue();
        }
        // Object numbers run from 0 to mCount - 1. A file with no objects has nothing that could
        // be the top one.
        if (mCount == 0 || top >= mCount) {
            mError = QStringLiteral("The binary property list has no valid top object.");
            return PlistValue();
        }
        // Dividing the room by the entry size, instead of multiplying the count, keeps a huge
        // count from overflowing the test. With 100 bytes between the table and the trailer and
        // 2-byte offsets, up to 50 objects pass. The test also bounds the three vectors below,
        // which are sized by mCount, by the length of the data, so it must come before them.
        if (mTableOffset < 8 || mTableOffset > mEnd || mCount > (mEnd - mTableOffset) / uint64_t(mOffsetSize)) {
            mError = QStringLiteral("The offset table of the binary property list lies outside "
                                    "the data.");
            return PlistValue();
        }
        mState.assign(mCount, 0);
        mExpanded.assign(mCount, 0);
        mValues.resize(mCount);
        // The limit grows with the input but has a floor of 1048576 values. Inputs of up to 131072
        // bytes get the floor; one of 1000000 bytes gets 8000000.
        mLimit = std::max<uint64_t>(uint64_t(1) << 20, 8 * mSize);
        uint64_t expanded = 0;
        return visit(top, 0, &expanded);
    }

    QString at(uint64_t index, uint64_t offset) const
    {
        return QStringLiteral("object %1 at offset %2").arg(index).arg(offset);
    }

    // Keeps the first error, which is the one nearest the cause, and ignores those raised while
    // the recursion unwinds. It returns a default value so that decode and visit can end with
    // "return fail(...)". The default value is no signal by itself: callers look at mError.
    PlistValue fail(const QString& text)
    {
        if (mError.isEmpty())
            mError = QStringLiteral("The binary property list is malformed: ") + text + u'.';
        return PlistValue();
    }

    // Needs an index below mCount. readTop has checked the top object and the extent of the table,
    // and the ref lambda in decode checks each reference, so no test is repeated here.
    uint64_t offsetOf(uint64_t index) const
    {
        return readBigEndian(mBytes + mTableOffset + index * uint64_t(mOffsetSize), mOffsetSize);
    }

    // The count of a sized object and the position of its payload.
    bool readCount(uint64_t index, uint64_t offset, uint64_t* count, uint64_t* payload)
    {
        // A low nibble of 0 to 14 is the count itself and the payload starts right after the
        // marker. With 15 an integer object comes between them: 5F 10 14 is a string of 0x14 = 20
        // characters whose payload starts three bytes after the marker.
        const uint64_t low = mBytes[offset] & 0x0F;
        if (low != 0x0F) {
            *count = low;
            *payload = offset + 1;
            return true;
        }
        // The count must be an integer object with marker 0x10 to 0x13, that is 1, 2, 4 or 8
        // bytes. A 16-byte integer is refused, since a count is held in 64 bits. The length test
        // comes first in the condition so that the marker is not read beyond mEnd.
        if (offset + 2 > mEnd || (mBytes[offset + 1] & 0xF0) != 0x10 || (mBytes[offset + 1] & 0x0F) > 3) {
            fail(at(index, offset) + QStringLiteral(" has an invalid length"));
            return false;
        }
        const int n = 1 << (mBytes[offset + 1] & 0x0F);
        if (offset + 2 + uint64_t(n) > mEnd) {
            fail(at(index, offset) + QStringLiteral(" runs past the end of the data"));
            return false;
        }
        *count = readBigEndian(mBytes + offset + 2, n);
        *payload = offset + 2 + uint64_t(n);
        return true;
    }

    // The value of object `index`; `expanded` gets the number of values it stands for once
    // its shared parts are counted at each place, which is held below a limit so that a few
    // bytes of shared references cannot stand for an enormous tree.
    PlistValue visit(uint64_t index, int depth, uint64_t* expanded)
    {
        // Tested before the object is looked at, so a chain of nested containers stops here and
        // does not use up the stack.
        if (depth > kMaxDepth)
            return fail(QStringLiteral("it nests deeper than %1 levels").arg(kMaxDepth));
        // An object read earlier is handed out again with the size noted for it. The caller adds
        // that size once more, since the value now stands in another place of the tree.
        if (mState[index] == 2) {
            *expanded = mExpanded[index];
            return mValues[index];
        }
        // State 1 means that the object is still being decoded further up the call chain, so this
        // reference closes a loop. An array with number 3 that lists object 3 ends here.
        if (mState[index] == 1)
            return fail(QStringLiteral("object %1 contains itself").arg(index));
        mState[index] = 1;
        // The object counts as one value and decode adds the sizes of its children. A leaf is 1,
        // an array of ten references to it 11, an array of ten references to that array 111. Six
        // such levels make 1111111, which is above the floor of 1048576 and is refused, although
        // the file needs just a few dozen bytes for them.
        uint64_t n = 1;
        PlistValue v = decode(index, depth, &n);
        // On an error the state stays at 1 and nothing is stored. That does no harm, as the whole
        // read ends once mError is set.
        if (!mError.isEmpty())
            return PlistValue();
        mState[index] = 2;
        mExpanded[index] = n;
        mValues[index] = v;
        *expanded = n;
        return v;
    }

    PlistValue decode(uint64_t index, int depth, uint64_t* expanded)
    {
        const uint64_t offset = offsetOf(index);
        // The first 8 bytes are the header and the last 32 the trailer, so an object can start in
        // neither. This also guarantees that the marker can be read and that room below does not
        // wrap.
        if (offset < 8 || offset >= mEnd)
            return fail(at(index, offset) + QStringLiteral(" lies outside the data"));
        const uchar marker = mBytes[offset];
        const int type = marker >> 4;
        const int low = marker & 0x0F;
        const uchar* p = mBytes + offset + 1;
        // The bytes left between the marker and the trailer. Each fixed-size type compares its
        // payload with this before reading it.
        const uint64_t room = mEnd - offset - 1;
        auto pastEnd = [&] { return fail(at(index, offset) + QStringLiteral(" runs past the end of the data")); };
        switch (type) {
        case 0x0:
            if (low == 0x8)
                return PlistValue(false);
            if (low == 0x9)
                return PlistValue(true);
            if (low == 0x0 || low == 0xF)
                return fail(at(index, offset) + QStringLiteral(" is a value of an unknown type"));
            return fail(at(index, offset) + QStringLiteral(" has an unknown type"));
        case 0x1: {
            if (low > 4)
                return fail(at(index, offset) + QStringLiteral(" is an integer of invalid size"));
            const uint64_t n = uint64_t(1) << low;
            if (n > room)
                return pastEnd();
            // Integers of 1, 2 and 4 bytes are unsigned, and the 8-byte form is signed. So 10 FF
            // is 255, while 13 followed by eight FF bytes is -1. BinaryWriter relies on the same
            // rule when it picks a width.
            if (n <= 4)
                return PlistValue(int64_t(readBigEndian(p, int(n))));
            if (n == 8)
                return PlistValue(int64_t(readBigEndian(p, 8)));
            // 16 bytes: an unsigned value in the low half, or a sign-extended negative one.
            const uint64_t high = readBigEndian(p, 8);
            const uint64_t lowBits = readBigEndian(p + 8, 8);
            if (high == 0)
                return PlistValue((unsigned long long)lowBits);
            // The low half must have its top bit set as well. With a high half of all ones and
            // that bit clear, the number lies below -2^63 and does not fit a signed 64-bit value.
            if (high == ~uint64_t(0) && (lowBits >> 63))
                return PlistValue(int64_t(lowBits));
            return fail(at(index, offset) + QStringLiteral(" is an integer beyond 64 bits"));
        }
        case 0x2: {
            if (low != 2 && low != 3)
                return fail(at(index, offset) + QStringLiteral(" is a real of invalid size"));
            const uint64_t n = uint64_t(1) << low;
            if (n > room)
                return pastEnd();
            // The bits are copied into a float first and then widened. Every float has an exact
            // double, so the value does not change.
            if (n == 4) {
                const uint32_t bits = uint32_t(readBigEndian(p, 4));
                float f;
                std::memcpy(&f, &bits, sizeof f);
                return PlistValue(double(f));
            }
            return PlistValue(doubleFromBits(readBigEndian(p, 8)));
        }
        case 0x3:
            if (low != 3)
                return fail(at(index, offset) + QStringLiteral(" has an unknown type"));
            if (room < 8)
                return pastEnd();
            // The payload is a double that is stored as it stands in PlistDate, with no shift of
            // the epoch. The XML form does need one, see kUnixToReference.
            return PlistValue(PlistDate{doubleFromBits(readBigEndian(p, 8))});
        case 0x8: {
            // A keyed-archive reference, given in the form the XML form spells it.
            const uint64_t n = uint64_t(low) + 1;
            // The low nibble holds the byte count less one: 80 05 is a one-byte reference and
            // becomes a dictionary with CF$UID set to 5. Up to 16 bytes can be announced, but more
            // than 8 do not fit the integer and are refused.
            if (n > room)
                return pastEnd();
            if (n > 8)
                return fail(at(index, offset) + QStringLiteral(" is a reference beyond 64 bits"));
            return PlistValue(PlistDict{{"CF$UID", PlistValue((unsigned long long)readBigEndian(p, int(n)))}});
        }
        case 0x4:
        case 0x5:
        case 0x6:
        case 0xA:
        case 0xC:
        case 0xD: break;
        default: return fail(at(index, offset) + QStringLiteral(" has an unknown type"));
        }

        uint64_t count = 0;
        uint64_t payload = 0;
        if (!readCount(index, offset, &count, &payload))
            return PlistValue();
        // The bytes that one counted item takes: 2 for a UTF-16 unit, one reference for an array
        // element, two references for a dictionary entry, and 1 for data and single-byte strings.
        const uint64_t unit = type == 0x6                  ? 2
                              : type == 0xA || type == 0xC ? uint64_t(mRefSize)
                              : type == 0xD                ? 2 * uint64_t(mRefSize)
                                                           : 1;
        // readCount leaves the payload position at mEnd or before it, so the subtraction cannot
        // wrap, and the division avoids the overflow that count * unit could have. After this test
        // the loops below can read their items without further bounds checks.
        if (count > (mEnd - payload) / unit)
            return pastEnd();
        const uchar* q = mBytes + payload;
        const char* chars = reinterpret_cast<const char*>(q);
        switch (type) {
        case 0x4: return PlistValue(QByteArray(chars, qsizetype(count)));
        case 0x5:
            // A NUL is refused in both string types. The writers refuse it too, so a string that
            // was read can be written again in either form.
            if (std::memchr(q, 0, count))
                return fail(at(index, offset) + QStringLiteral(" is a string with a NUL character"));
            return PlistValue(QString::fromLatin1(chars, qsizetype(count)));
        // The count is in UTF-16 units and not in characters, so a character outside the basic
        // plane counts twice. Units are copied as they come, high byte first.
        case 0x6: {
            QString s(qsizetype(count), Qt::Uninitialized);
            char16_t* out = reinterpret_cast<char16_t*>(s.data());
            for (uint64_t i = 0; i < count; ++i) {
                const char16_t c = char16_t(q[2 * i] << 8 | q[2 * i + 1]);
                if (c == 0)
                    return fail(at(index, offset) + QStringLiteral(" is a string with a NUL character"));
                out[i] = c;
            }
            return PlistValue(s);
        }
        default: break;
        }

        const int depthHere = depth + 1;
        // Reads the i-th reference of the payload and makes sure that it names an existing object,
        // which visit takes for granted when it indexes mState.
        auto ref = [&](uint64_t i, uint64_t* out) {
            *out = readBigEndian(q + i * uint64_t(mRefSize), mRefSize);
            if (*out >= mCount) {
                fail(at(index, offset) + QStringLiteral(" refers to a missing object"));
                return false;
            }
            return true;
        };
        // Adds the size of a child to that of this container. Each child is itself within mLimit,
        // as is the sum so far, so the addition cannot overflow before the comparison.
        auto count1 = [&](uint64_t n) {
            *expanded += n;
            if (*expanded > mLimit) {
                fail(QStringLiteral("its shared objects expand to more than %1 values").arg(mLimit));
                return false;
            }
            return true;
        };
        // Containers are filled in place: a value made from a finished container would copy it.
        if (type == 0xA || type == 0xC) {
            PlistValue result{PlistArray{}};
            PlistArray& items = *result.mutableArray();
            for (uint64_t i = 0; i < count; ++i) {
                uint64_t r = 0, n = 0;
                if (!ref(i, &r))
                    return PlistValue();
                // A default value from visit does not tell failure from success reliably, so
                // mError is asked. The sum is checked after each element, which stops a long list
                // of references to one big object early.
                PlistValue v = visit(r, depthHere, &n);
                if (!mError.isEmpty() || !count1(n))
                    return PlistValue();
                items.append(v);
            }
            return result;
        }
        PlistValue result{PlistDict{}};
        PlistDict& dict = *result.mutableDict();
        // The payload holds all key references first and then all value references. With 3
        // entries, entry 0 takes references 0 and 3, entry 1 takes 1 and 4, and entry 2 takes 2
        // and 5.
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t kr = 0, vr = 0, kn = 0, vn = 0;
            if (!ref(i, &kr) || !ref(count + i, &vr))
                return PlistValue();
            const PlistValue key = visit(kr, depthHere, &kn);
            if (!mError.isEmpty())
                return PlistValue();
            // The format lets any object stand as a key, but PlistDict is filled from strings
            // here. The check must come before key.string() is dereferenced below.
            if (!key.isString())
                return fail(at(index, offset) + QStringLiteral(" has a key that is not a string"));
            PlistValue v = visit(vr, depthHere, &vn);
            if (!mError.isEmpty() || !count1(vn))
                return PlistValue();
            dict.set(*key.string(), v);
        }
        return result;
    }

    const uchar* mBytes;
    uint64_t mSize;
    uint64_t mEnd = 0;
    int mOffsetSize = 0;
    int mRefSize = 0;
    uint64_t mCount = 0;
    uint64_t mTableOffset = 0;
    uint64_t mLimit = 0;
    std::vector<uint8_t> mState;  // 0 unseen, 1 being read, 2 done
    // Sizes by object number, valid where the state is 2. They are kept beside the values so that
    // a repeated reference adds its full size without walking the subtree again.
    std::vector<uint64_t> mExpanded;
    std::vector<PlistValue> mValues;
    QString mError;
};

// The number of bytes, 1 to 8, that hold every value up to `max`.
int bytesFor(uint64_t max)
{
    int n = 1;
    // The test n < 8 has to come first: it holds the shift to at most 56 bits, as shifting a
    // 64-bit value by 64 is undefined. 255 needs 1 byte, 256 needs 2 and 65536 needs 3.
    while (n < 8 && (max >> (8 * n)) != 0)
        ++n;
    return n;
}

// Offsets and references take 1, 2, 4 or 8 bytes, the sizes every reader takes.
int fieldSizeFor(uint64_t max)
{
    const int n = bytesFor(max);
    // Rounds up to the next width: a largest value of 65536 needs 3 bytes and gets 4, and one that
    // needs 5 gets 8.
    return n <= 1 ? 1 : n <= 2 ? 2 : n <= 4 ? 4 : 8;
}

// Writes in two passes. flatten walks the tree, numbers the objects and notes the children of each
// container; then run writes the objects in that order, since references need numbers and a width
// that are known only once all objects are counted. The tables are filled by one run and not
// cleared, so an object of this class serves for one tree.
class BinaryWriter {
public:
    bool run(const PlistValue& root, QByteArray* out, QString* error)
    {
        mError = error;
        // Everything that can be refused is found in this pass, before a byte goes to out. The
        // writing pass has no error path.
        if (!flatten(root, 0))
            return false;
        const uint64_t count = mObjects.size();
        // The width is taken from the count, one more than the largest object number. So 255
        // objects get 1-byte references and 256 get 2-byte ones.
        mRefSize = fieldSizeFor(count);
        QByteArray& b = *out;
        b.reserve(qsizetype(mEstimate + count * 4 + 64));
        b.append("bplist00");
        std::vector<uint64_t> offsets(count);
        for (uint64_t i = 0; i < count; ++i) {
            offsets[i] = uint64_t(b.size());
            writeObject(b, mObjects[i]);
        }
        const uint64_t table = uint64_t(b.size());
        // Objects are written one after the other, so the last offset is the largest and sets the
        // width for the whole table.
        const int offsetSize = fieldSizeFor(offsets.empty() ? 0 : offsets.back());
        for (uint64_t o : offsets)
            putBigEndian(b, o, offsetSize);
        // The zeroed array also supplies the number of the top object in bytes 16 to 23. That is
        // right because flatten starts with the root, which therefore is object 0.
        char trailer[32] = {};
        trailer[6] = char(offsetSize);
        trailer[7] = char(mRefSize);
        // Fills two big-endian fields from their last byte backwards: the object count in bytes 8
        // to 15 and the table offset in bytes 24 to 31.
        for (int k = 0; k < 8; ++k) {
            trailer[15 - k] = char(count >> (8 * k));
            trailer[31 - k] = char(table >> (8 * k));
        }
        b.append(trailer, 32);
        return true;
    }

private:
    // One object of the file: a value, or a dictionary key (a string with no value object).
    struct Object {
        // Points into the tree given to run, which must stay in place and unchanged until the
        // writing pass is over.
        const PlistValue* value = nullptr;  // null for strings, which are held in `string`
        QString string;
        size_t firstChild = 0;  // into mChildren, for arrays and dictionaries
    };

    bool failed(const QString& text)
    {
        *mError = text;
        return false;
    }

    // Writes the low n bytes of v, highest first: 300 in 2 bytes is 01 2C. n is 1 to 8, and the
    // caller picks it large enough, as higher bytes are dropped without notice.
    static void putBigEndian(QByteArray& b, uint64_t v, int n)
    {
        char buf[8] = {};
        for (int i = 0; i < n; ++i)
            buf[i] = char(v >> (8 * (n - 1 - i)));
        b.append(buf, n);
    }

    // Decides between the two string types. One code unit of 0x80 or more is enough to put the
    // whole string into UTF-16.
    static bool isAscii(const QString& s)
    {
        for (QChar c : s)
            if (c.unicode() >= 0x80)
                return false;
        return true;
    }

    // A NUL is caught while the tree is numbered, both in keys and in values, because writeString
    // has no way to fail.
    static bool checkString(const QString& s, QString* error)
    {
        if (s.contains(QChar(0))) {
            // The XML form cannot carry it, so neither form takes it.
            *error = QStringLiteral("A string with a NUL character cannot be written to a "
                                    "property list.");
            return false;
        }
        return true;
    }

    // Scalars that are equal and of one kind share one object, as the platform's writer does;
    // containers are written each time they occur.
    static QByteArray scalarKey(const PlistValue& v)
    {
        // The first letter keeps the kinds apart, so the integer 0 and the real 0.0, whose eight
        // bytes are equal, get different keys. Large unsigned integers have a letter of their own,
        // since their bits can match those of a negative number: 2^64 - 1 and -1 are both all
        // ones.
        QByteArray k;
        switch (v.type()) {
        case PlistValue::Type::Boolean: k = *v.boolean() ? "b1" : "b0"; break;
        case PlistValue::Type::Integer: {
            k = v.isLargeUnsigned() ? "u" : "i";
            const uint64_t bits = v.isLargeUnsigned() ? *v.unsignedInteger() : uint64_t(*v.integer());
            k.append(reinterpret_cast<const char*>(&bits), 8);
            break;
        }
        case PlistValue::Type::Real: {
            const uint64_t bits = bitsOfDouble(*v.real());
            k = "r";
            k.append(reinterpret_cast<const char*>(&bits), 8);
            break;
        }
        case PlistValue::Type::Date: {
            const uint64_t bits = bitsOfDouble(v.date()->seconds);
            k = "d";
            k.append(reinterpret_cast<const char*>(&bits), 8);
            break;
        }
        // The key holds the complete contents, so two data values share an object only if they
        // agree in every byte. It also means that the table keeps a copy of each data value while
        // the writer lives.
        case PlistValue::Type::Data: k = "D" + *v.data(); break;
        default: break;
        }
        return k;
    }

    // Gives the object of a string (keys and string values share them).
    uint64_t stringObject(const QString& s)
    {
        // Looks the text up first and creates an object only for a new one. In a dictionary where
        // the key "a" has the value "a", both references carry the same number.
        const auto it = mStrings.constFind(s);
        if (it != mStrings.constEnd())
            return *it;
        const uint64_t index = mObjects.size();
        mObjects.push_back(Object{nullptr, s, 0});
        mStrings.insert(s, index);
        mEstimate += uint64_t(s.size()) * 2 + 10;
        return index;
    }

    // Assigns object numbers, `v` getting `number`; false on an error.
    bool flatten(const PlistValue& v, int depth, uint64_t* number = nullptr)
    {
        if (depth > kMaxDepth)
            return failed(depthError());
        // The number of a container is fixed before its children are visited, so parents come
        // before children and the root is 0. Scalars and strings may take the number of an equal
        // one met earlier.
        uint64_t index = 0;
        switch (v.type()) {
        case PlistValue::Type::Null:
            return failed(QStringLiteral("A null value cannot be written to a property list."));
        case PlistValue::Type::Object:
            return failed(
                QStringLiteral("The object %1 cannot be written to a property list.").arg(v.object()->description()));
        case PlistValue::Type::String:
            if (!checkString(*v.string(), mError))
                return false;
            index = stringObject(*v.string());
            break;
        case PlistValue::Type::Array: {
            index = mObjects.size();
            mObjects.push_back(Object{&v, QString(), 0});
            const PlistArray& a = *v.array();
            // Reserves one connected block for the children before descending, because nested
            // containers append blocks of their own. For ("a", ("b")) the outer array is object 0
            // with slots 0 and 1, "a" is object 1, the inner array is object 2 with slot 2, and
            // "b" is object 3, so mChildren ends as 1, 2, 3.
            const size_t first = mChildren.size();
            // Reached through the index and not through a kept reference, since the push_back
            // calls for later objects can move the vector.
            mObjects[index].firstChild = first;
            mChildren.resize(first + a.size());
            mEstimate += 10 + a.size() * 4;
            for (size_t i = 0; i < a.size(); ++i) {
                uint64_t child = 0;
                if (!flatten(a[i], depth + 1, &child))
                    return false;
                // Stored after the recursive call returns and again by index, as that call may
                // have enlarged and moved mChildren.
                mChildren[first + i] = child;
            }
            break;
        }
        case PlistValue::Type::Dict: {
            index = mObjects.size();
            mObjects.push_back(Object{&v, QString(), 0});
            const PlistDict& d = *v.dict();
            // A dictionary takes two slots for each entry: the keys fill the first half of the
            // block and the values the second. This is the order of the file, so writeObject can
            // copy the block straight through.
            const size_t first = mChildren.size();
            mObjects[index].firstChild = first;
            mChildren.resize(first + 2 * d.size());
            mEstimate += 10 + d.size() * 8;
            size_t i = 0;
            for (const auto& [key, item] : d) {
                // Both written forms know string keys only. Refusing here is preferable to turning
                // the number into text, after which it would read back as another kind of key.
                if (key.isInteger())
                    return failed(QStringLiteral("A dictionary with the integer key %1 cannot be "
                                                 "written to a property list.")
                                      .arg(key.integer()));
                const QString name = key.string();
                if (!checkString(name, mError))
                    return false;
                mChildren[first + i] = stringObject(name);
                uint64_t child = 0;
                if (!flatten(item, depth + 1, &child))
                    return false;
                mChildren[first + d.size() + i] = child;
                ++i;
            }
            break;
        }
        default: {
            // Booleans, integers, reals, dates and data arrive here; the other kinds have cases of
            // their own above.
            const QByteArray key = scalarKey(v);
            const auto it = mScalars.constFind(key);
            if (it != mScalars.constEnd()) {
                index = *it;
            } else {
                index = mObjects.size();
                mObjects.push_back(Object{&v, QString(), 0});
                mScalars.insert(key, index);
                mEstimate += 20 + (v.data() ? uint64_t(v.data()->size()) : 0);
            }
            break;
        }
        }
        // The root call passes no pointer, since its number is known to be 0.
        if (number)
            *number = index;
        return true;
    }

    static void writeMarker(QByteArray& b, int type, uint64_t count)
    {
        // Counts up to 14 fit the marker byte. 15 in the low nibble announces a separate integer,
        // so a count of exactly 15 also takes the long form: an array of 15 elements starts AF 10
        // 0F.
        if (count < 15) {
            b.append(char(type << 4 | int(count)));
            return;
        }
        b.append(char(type << 4 | 0x0F));
        writeInteger(b, count);
    }

    // For values that are not negative. Readers take the 1, 2 and 4-byte forms as unsigned, so the
    // shortest fitting width is chosen: 200 becomes 10 C8, 300 becomes 11 01 2C. Negative numbers
    // are written by writeObject in 8 bytes.
    static void writeInteger(QByteArray& b, uint64_t u)
    {
        if (u <= 0xFF) {
            b.append(char(0x10));
            putBigEndian(b, u, 1);
        } else if (u <= 0xFFFF) {
            b.append(char(0x11));
            putBigEndian(b, u, 2);
        } else if (u <= 0xFFFFFFFFu) {
            b.append(char(0x12));
            putBigEndian(b, u, 4);
        } else {
            b.append(char(0x13));
            putBigEndian(b, u, 8);
        }
    }

    static void writeString(QByteArray& b, const QString& s)
    {
        // ASCII text takes one byte for each character. Other text takes two bytes for each UTF-16
        // unit, and the count is in units in both cases, so the reader finds the byte length from
        // the type.
        if (isAscii(s)) {
            writeMarker(b, 0x5, uint64_t(s.size()));
            const qsizetype at = b.size();
            // The array is enlarged once and filled through a pointer. The pointer must be taken
            // after the resize, which can move the buffer.
            b.resize(at + s.size());
            char* out = b.data() + at;
            const char16_t* in = reinterpret_cast<const char16_t*>(s.constData());
            for (qsizetype i = 0; i < s.size(); ++i)
                out[i] = char(in[i]);
            return;
        }
        writeMarker(b, 0x6, uint64_t(s.size()));
        const qsizetype at = b.size();
        b.resize(at + 2 * s.size());
        char* out = b.data() + at;
        const char16_t* in = reinterpret_cast<const char16_t*>(s.constData());
        for (qsizetype i = 0; i < s.size(); ++i) {
            out[2 * i] = char(in[i] >> 8);
            out[2 * i + 1] = char(in[i]);
        }
    }

    void writeObject(QByteArray& b, const Object& o)
    {
        // A null value marks a string. For these the text lies in the object itself, since a
        // dictionary key has no PlistValue to point to.
        if (!o.value) {
            writeString(b, o.string);
            return;
        }
        const PlistValue& v = *o.value;
        switch (v.type()) {
        case PlistValue::Type::Boolean: b.append(char(*v.boolean() ? 0x09 : 0x08)); break;
        case PlistValue::Type::Integer:
            // A number above the signed range cannot use the 8-byte form, which reads back as
            // signed. It is written in 16 bytes with a high half of zero, the case that
            // BinaryReader accepts as unsigned.
            if (v.isLargeUnsigned()) {
                b.append(char(0x14));
                putBigEndian(b, 0, 8);
                putBigEndian(b, *v.unsignedInteger(), 8);
            } else if (*v.integer() < 0) {
                // The 8-byte form is the shortest one that is read as signed, so even -1 takes 8
                // bytes.
                b.append(char(0x13));
                putBigEndian(b, uint64_t(*v.integer()), 8);
            } else {
                writeInteger(b, uint64_t(*v.integer()));
            }
            break;
        case PlistValue::Type::Real:
            b.append(char(0x23));
            putBigEndian(b, bitsOfDouble(*v.real()), 8);
            break;
        case PlistValue::Type::Date:
            b.append(char(0x33));
            putBigEndian(b, bitsOfDouble(v.date()->seconds), 8);
            break;
        case PlistValue::Type::Data:
            writeMarker(b, 0x4, uint64_t(v.data()->size()));
            b.append(*v.data());
            break;
        case PlistValue::Type::Array: {
            const size_t n = v.array()->size();
            writeMarker(b, 0xA, n);
            for (size_t i = 0; i < n; ++i)
                putBigEndian(b, mChildren[o.firstChild + i], mRefSize);
            break;
        }
        case PlistValue::Type::Dict: {
            // Writes 2 * n references although the marker says n, because the count of a
            // dictionary is in entries. The keys come first, as flatten laid them out.
            const size_t n = v.dict()->size();
            writeMarker(b, 0xD, n);
            for (size_t i = 0; i < 2 * n; ++i)
                putBigEndian(b, mChildren[o.firstChild + i], mRefSize);
            break;
        }
        // Null and object values were refused by flatten, and strings are stored with a null value
        // pointer, so no object of these kinds reaches this switch.
        default: break;
        }
    }

    QString* mError = nullptr;
    std::vector<Object> mObjects;
    std::vector<uint64_t> mChildren;
    QHash<QString, uint64_t> mStrings;
    QHash<QByteArray, uint64_t> mScalars;
    // A rough size in bytes, used just to reserve the output buffer. A wrong estimate costs a
    // reallocation and does not change the result.
    uint64_t mEstimate = 0;
    int mRefSize = 1;
};

// ---------------------------------------------------------------------------------------------
// The XML form. A small reader of its own: the property-list elements, with comments,
// processing instructions, a document type declaration (its entities are not expanded) and
// CDATA sections. Text is taken as it stands: line ends and control characters are kept,
// which is how the platform's own writer and reader treat them. The input must be UTF-8
// (a UTF-16 file with its byte-order mark is converted first); anything else is refused.

// The first byte that is not part of valid UTF-8 (overlong forms, surrogates and values
// past U+10FFFF are invalid), or -1.
qsizetype invalidUtf8At(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // Runs of ASCII go eight bytes at a time.
        while (i + 8 <= n) {
            // memcpy allows a start at any address. The mask tests the top bit of all eight bytes
            // at once, and as it is the same for each byte, the byte order of the machine plays no
            // part.
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        uint32_t cp = 0;
        // C0 and C1 are left out because they could only start overlong forms, and 80 to BF
        // because they are continuation bytes. The last branch returns for these and for F5 and
        // above.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return i;
        }
        // A sequence cut off by the end of the data is reported at its first byte, before its
        // missing bytes would be read.
        if (i + len > n)
            return i;
        // Each further byte must have the form 10xxxxxx and adds six bits. E2 82 AC starts with 2,
        // becomes 0x82 and then 0x20AC.
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        // The first byte alone does not rule out every bad form, so the finished number is tested:
        // E0 80 80 has the right shape but gives 0, which is overlong, and ED A0 80 gives the
        // surrogate D800.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return i;
        i += len;
    }
    return -1;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // The year is counted from March, which puts a leap day at the very end and makes the month
    // lengths regular. For 2001-01-01 y becomes 2000, so era is 5, yoe is 0, doy is 306, and the
    // result is 5 * 146097 + 306 - 719468 = 11323. Times 86400 this is 978307200, the value of
    // kUnixToReference.
    y -= m <= 2;
    // Integer division cuts towards zero, so negative years are shifted first to get the lower
    // 400-year block. January of the year 0 has y = -1, which gives era -1 and yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// Walks the input once with the cursor mP. document handles the frame, value picks the reader for
// an element, and array and dict call value again for their contents. The helpers return false
// after setting mError, and the readers of values return a default value, so after each nested
// call mError must be looked at before going on.
class XmlReader {
public:
    explicit XmlReader(const QByteArray& bytes)
        : mP(bytes.constData()), mEnd(bytes.constData() + bytes.size()), mBegin(bytes.constData())
    {
    }

    PlistValue run(QString* error)
    {
        PlistValue v = document();
        if (!mError.isEmpty()) {
            *error = mError;
            return PlistValue();
        }
        return v;
    }

private:
    // The line number is worked out from mP at the moment of the call. Places that want to point
    // at an earlier spot move mP back before they call this. Errors after the first leave the text
    // as it is.
    bool fail(const QString& text)
    {
        if (mError.isEmpty())
            mError =
                QStringLiteral("The data is not a valid XML property list: %1 (line %2).").arg(text).arg(lineAt(mP));
        return false;
    }

    // Counts the line feeds before the position each time it is called. That is a pass over the
    // input, which is acceptable since fail calls it once, for the first error.
    qsizetype lineAt(const char* at) const { return 1 + std::count(mBegin, std::min(at, mEnd), '\n'); }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Compares the remaining length first, so a test near the end of the input does not read
    // beyond it.
    bool startsWith(const char* s) const
    {
        const size_t n = std::strlen(s);
        return size_t(mEnd - mP) >= n && std::memcmp(mP, s, n) == 0;
    }

    bool skipPast(const char* s)
    {
        const size_t n = std::strlen(s);
        for (const char* q = mP; size_t(mEnd - q) >= n; ++q) {
            // memchr jumps to the next byte that could start the mark, and the full comparison
            // follows. The length is tested again after the jump, because the byte found may lie
            // too close to the end for the whole mark.
            q = static_cast<const char*>(std::memchr(q, s[0], size_t(mEnd - q)));
            if (!q || size_t(mEnd - q) < n)
                break;
            if (std::memcmp(q, s, n) == 0) {
                mP = q + n;
                return true;
            }
        }
        // A missing mark puts the cursor at the end of the input, so the error names the last line
        // and not the one where the comment or section began.
        mP = mEnd;
        return fail(QStringLiteral("\"%1\" is missing").arg(QString::fromLatin1(s)));
    }

    // Skips white space, comments and processing instructions; in the prolog also the
    // document type declaration.
    bool skipMisc(bool prolog)
    {
        for (;;) {
            while (mP < mEnd && isSpace(*mP))
                ++mP;
            if (startsWith("<!--")) {
                mP += 4;
                if (!skipPast("-->"))
                    return false;
            } else if (startsWith("<?")) {
                // The XML declaration is passed over here like other processing instructions. The
                // encoding it names is therefore not consulted; the input has become UTF-8 before
                // this class sees it.
                mP += 2;
                if (!skipPast("?>"))
                    return false;
            } else if (prolog && startsWith("<!DOCTYPE")) {
                mP += 9;
                // Up to the closing '>', past an internal subset in brackets and quoted text.
                char quote = 0;
                // A ">" ends the declaration only outside quotes and brackets. In <!DOCTYPE plist
                // [ <!ENTITY a "x>y"> ]> the first one is quoted and the second lies in the
                // brackets, so the third is the end.
                int brackets = 0;
                while (mP < mEnd) {
                    // Comments in the subset are skipped as a whole, because an apostrophe in one,
                    // as in "don't", would otherwise open a quote that swallows the rest.
                    if (!quote && startsWith("<!--")) {
                        mP += 4;
                        if (!skipPast("-->"))
                            return false;
                        continue;
                    }
                    const char c = *mP++;
                    if (quote) {
                        if (c == quote)
                            quote = 0;
                    } else if (c == '"' || c == '\'') {
                        quote = c;
                    } else if (c == '[') {
                        ++brackets;
                    } else if (c == ']') {
                        --brackets;
                    } else if (c == '>' && brackets <= 0) {
                        break;
                    }
                }
                if (mP >= mEnd && mP[-1] != '>')
                    return fail(QStringLiteral("the document type declaration is not closed"));
            } else {
                return true;
            }
        }
    }

    // What openTag found. The name is a view and stays valid as long as the input bytes do, so
    // closeTag can compare against it after the contents were read.
    struct Tag {
        QByteArrayView name;  // into the input
        bool empty = false;   // "<name/>"
    };

    // Reads "<name attributes>" or "<name .../>" at mP.
    bool openTag(Tag* tag)
    {
        if (mP >= mEnd || *mP != '<')
            return fail(mP >= mEnd ? QStringLiteral("the data ends before a value")
                                   : QStringLiteral("text where an element belongs"));
        ++mP;
        const char* start = mP;
        // The name ends at white space, ">" or "/", so <true/> and <plist version="1.0"> give
        // "true" and "plist".
        while (mP < mEnd && !isSpace(*mP) && *mP != '>' && *mP != '/')
            ++mP;
        tag->name = QByteArrayView(start, mP - start);
        if (tag->name.isEmpty())
            return fail(QStringLiteral("an element without a name"));
        // Attributes are passed over without being read. Quotes still have to be followed, since a
        // quoted value may hold a ">" that does not end the tag.
        char quote = 0;
        while (mP < mEnd) {
            const char c = *mP++;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // The cursor stands after the ">", so mP[-2] is the character before it. In
                // <dict/> that is the slash, and callers must then not look for a closing tag.
                tag->empty = mP - 2 >= start && mP[-2] == '/';
                return true;
            }
        }
        return fail(QStringLiteral("the element <%1> is not closed").arg(QString::fromUtf8(tag->name)));
    }

    // Reads "</name>" at mP, after white space and comments.
    bool closeTag(QByteArrayView name)
    {
        // Containers and the plist element may have white space or comments before their end.
        // After text the cursor already stands at the closing tag, so usually nothing is skipped.
        if (!skipMisc(false))
            return false;
        if (mEnd - mP < name.size() + 2 || mP[0] != '<' || mP[1] != '/' ||
            std::memcmp(mP + 2, name.data(), size_t(name.size())) != 0)
            return fail(QStringLiteral("<%1> is not closed where it ends").arg(QString::fromUtf8(name)));
        mP += name.size() + 2;
        while (mP < mEnd && isSpace(*mP))
            ++mP;
        // The name was compared by its own length only, so what follows has to be the end of the
        // tag. For "string", the tag </strings> passes the comparison and is refused here at the
        // "s".
        if (mP >= mEnd || *mP != '>')
            return fail(QStringLiteral("a malformed closing tag </%1>").arg(QString::fromUtf8(name)));
        ++mP;
        return true;
    }

    // The character data of an element up to its closing tag, entities and CDATA resolved:
    // a view of the input where it has none of them, else of `scratch`.
    bool text(QByteArrayView name, QByteArrayView* result, QByteArray* scratch)
    {
        // The quick path for common text: if the next "<" starts a closing tag and no "&" lies
        // before it, the bytes are used where they are. Otherwise the text is put together in
        // scratch, and the result is a view of it, so scratch must live as long as the result is
        // used.
        const char* first = static_cast<const char*>(std::memchr(mP, '<', size_t(mEnd - mP)));
        if (first && first + 1 < mEnd && first[1] == '/' && !std::memchr(mP, '&', size_t(first - mP))) {
            *result = QByteArrayView(mP, first - mP);
            mP = first;
            return closeTag(name);
        }
        if (!textWithMarkup(name, scratch))
            return false;
        *result = *scratch;
        return true;
    }

    bool textWithMarkup(QByteArrayView name, QByteArray* out)
    {
        out->clear();
        for (;;) {
            // Each round resolves the plain text up to the next "<" and then deals with what
            // starts there. Comments vanish and join the text on both sides: a<!-- x -->b gives
            // "ab". Any other markup has to be the closing tag.
            const char* lt = static_cast<const char*>(std::memchr(mP, '<', size_t(mEnd - mP)));
            const char* stop = lt ? lt : mEnd;
            if (!appendResolved(mP, stop, out))
                return false;
            mP = stop;
            if (!lt)
                return fail(QStringLiteral("<%1> is not closed").arg(QString::fromUtf8(name)));
            if (startsWith("<![CDATA[")) {
                mP += 9;
                const char* begin = mP;
                if (!skipPast("]]>"))
                    return false;
                // skipPast leaves the cursor behind "]]>", so three bytes are taken off to find
                // the end of the contents. They are appended directly, because "&" and "<" have no
                // special meaning in such a section.
                out->append(begin, mP - 3 - begin);
            } else if (startsWith("<!--")) {
                mP += 4;
                if (!skipPast("-->"))
                    return false;
            } else {
                return closeTag(name);
            }
        }
    }

    bool appendResolved(const char* from, const char* to, QByteArray* out)
    {
        while (from < to) {
            const char* amp = static_cast<const char*>(std::memchr(from, '&', size_t(to - from)));
            if (!amp) {
                out->append(from, to - from);
                return true;
            }
            out->append(from, amp - from);
            const char* semi = static_cast<const char*>(std::memchr(amp, ';', size_t(to - amp)));
            // The search for ";" is limited to the text before the next markup, and a name longer
            // than 11 characters is not accepted. A lone "&" in running text is thus reported
            // where it stands, and not joined to some far semicolon.
            if (!semi || semi - amp > 12) {
                mP = amp;
                return fail(QStringLiteral("an unterminated entity"));
            }
            const QByteArray name(amp + 1, semi - amp - 1);
            if (name == "lt")
                out->append('<');
            else if (name == "gt")
                out->append('>');
            else if (name == "amp")
                out->append('&');
            else if (name == "quot")
                out->append('"');
            else if (name == "apos")
                out->append('\'');
            else if (name.startsWith('#')) {
                bool ok = false;
                const uint cp = name.startsWith("#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
                // Zero is excluded with the surrogates and the values above U+10FFFF, as strings
                // here may hold no NUL. &#65; and &#x41; both give "A".
                if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    mP = amp;
                    return fail(QStringLiteral("the character reference &%1; is not a valid "
                                               "character")
                                    .arg(QString::fromLatin1(name)));
                }
                const char32_t c = char32_t(cp);
                out->append(QString::fromUcs4(&c, 1).toUtf8());
            } else {
                mP = amp;
                return fail(QStringLiteral("the unknown entity &%1;").arg(QString::fromUtf8(name)));
            }
            // Continues behind the semicolon in the input and does not look at the output again.
            // So &amp;lt; gives the four characters &lt; and not "<".
            from = semi + 1;
        }
        return true;
    }

    PlistValue document()
    {
        if (!skipMisc(true))
            return PlistValue();
        Tag tag;
        // Remembers the start of the first element. If it is not <plist>, the cursor returns here
        // and value reads the same tag again.
        const char* at = mP;
        if (!openTag(&tag))
            return PlistValue();
        PlistValue v;
        if (tag.name == "plist") {
            if (tag.empty) {
                fail(QStringLiteral("the property list holds no value"));
                return PlistValue();
            }
            if (!skipMisc(false))
                return PlistValue();
            // Tested ahead of value so that <plist></plist> gets a message of its own. Reading a
            // value there would complain about a nameless element.
            if (startsWith("</")) {
                fail(QStringLiteral("the property list holds no value"));
                return PlistValue();
            }
            v = value(0);
            // After one value the closing tag must follow, so a second value within <plist> is an
            // error here.
            if (!mError.isEmpty() || !closeTag("plist"))
                return PlistValue();
        } else {
            // A bare value without the <plist> element, as older writers made.
            mP = at;
            v = value(0);
            if (!mError.isEmpty())
                return PlistValue();
        }
        if (!skipMisc(false))
            return PlistValue();
        // Comments and white space may follow the list, but nothing else. A failed skip has
        // returned above, so mP is at the first byte that does not belong.
        if (mP != mEnd) {
            fail(QStringLiteral("data after the end of the property list"));
            return PlistValue();
        }
        return v;
    }

    PlistValue value(int depth)
    {
        if (depth > kMaxDepth) {
            // Set directly and not through fail, because the message is a whole sentence of its
            // own and takes neither the prefix nor the line number.
            if (mError.isEmpty())
                mError = depthError();
            return PlistValue();
        }
        if (!skipMisc(false))
            return PlistValue();
        Tag tag;
        if (!openTag(&tag))
            return PlistValue();
        const QByteArrayView name = tag.name;
        if (name == "true" || name == "false") {
            // Both <true/> and <true></true> are accepted, but there may be no text between the
            // tags.
            if (!tag.empty && !closeTag(name))
                return PlistValue();
            return PlistValue(name == "true");
        }
        if (name == "array")
            return array(tag, depth);
        if (name == "dict")
            return dict(tag, depth);

        // The remaining elements hold plain text, and the body stays empty for a form such as
        // <string/>. An empty body is a valid string or data; integer, real and date refuse it.
        QByteArrayView body;
        QByteArray scratch;
        if (!tag.empty && !text(name, &body, &scratch))
            return PlistValue();
        if (name == "string")
            return PlistValue(QString::fromUtf8(body));
        if (name == "integer")
            return integer(body.toByteArray());
        if (name == "real")
            return real(body.toByteArray());
        if (name == "date")
            return date(body.toByteArray());
        if (name == "data")
            return data(body.toByteArray());
        if (name == "key")
            fail(QStringLiteral("a key outside a dictionary"));
        else
            fail(QStringLiteral("the unknown element <%1>").arg(QString::fromUtf8(name)));
        return PlistValue();
    }

    // Containers are filled in place: a value made from a finished container would copy it.
    PlistValue array(const Tag& tag, int depth)
    {
        PlistValue result{PlistArray{}};
        PlistArray& items = *result.mutableArray();
        if (!tag.empty) {
            for (;;) {
                if (!skipMisc(false))
                    return PlistValue();
                // A closing tag of whatever name ends the loop, and closeTag below checks that it
                // is the right one. A stray </dict> in an array therefore fails there.
                if (startsWith("</"))
                    break;
                PlistValue v = value(depth + 1);
                if (!mError.isEmpty())
                    return PlistValue();
                items.append(v);
            }
            if (!closeTag("array"))
                return PlistValue();
        }
        return result;
    }

    PlistValue dict(const Tag& tag, int depth)
    {
        // The dictionary is created before the check for <dict/>, so the empty form gives an empty
        // dictionary and not a default value.
        PlistValue result{PlistDict{}};
        if (tag.empty)
            return result;
        PlistDict& d = *result.mutableDict();
        // One buffer serves all keys of this dictionary. That works because each key is turned
        // into a QString before the next one is read.
        QByteArray scratch;
        for (;;) {
            if (!skipMisc(false))
                return PlistValue();
            if (startsWith("</"))
                break;
            Tag keyTag;
            if (!openTag(&keyTag))
                return PlistValue();
            if (keyTag.name != "key") {
                fail(QStringLiteral("<%1> where a dictionary key belongs").arg(QString::fromUtf8(keyTag.name)));
                return PlistValue();
            }
            QByteArrayView keyBytes;
            if (!keyTag.empty && !text("key", &keyBytes, &scratch))
                return PlistValue();
            const QString key = QString::fromUtf8(keyBytes);
            if (!skipMisc(false))
                return PlistValue();
            // Without this test <key>a</key></dict> would make value take the closing tag for an
            // element and hide which key lacks its value.
            if (startsWith("</")) {
                fail(QStringLiteral("the key \"%1\" has no value").arg(key));
                return PlistValue();
            }
            PlistValue v = value(depth + 1);
            if (!mError.isEmpty())
                return PlistValue();
            d.set(key, v);
        }
        if (!closeTag("dict"))
            return PlistValue();
        return result;
    }

    // Numbers, dates and the like may be surrounded by white space, such as line breaks from
    // indented files. Strings and keys do not pass through here and keep theirs.
    static QByteArray trimmed(const QByteArray& b) { return b.trimmed(); }

    PlistValue integer(const QByteArray& body)
    {
        const QByteArray t = trimmed(body);
        const char* p = t.constData();
        const char* end = p + t.size();
        bool negative = false;
        // The sign is taken off by hand because std::from_chars reads neither sign into an
        // unsigned type. Working unsigned makes the whole range from -2^63 to 2^64 - 1 available.
        // A second sign, as in "--5", is left for from_chars to refuse.
        if (p < end && (*p == '-' || *p == '+')) {
            negative = *p == '-';
            ++p;
        }
        int base = 10;
        // More than two characters are required, so "0x" alone is not a hexadecimal number: it is
        // read as decimal, stops at the "x" and is refused. "-0x10" gives -16.
        if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        }
        uint64_t u = 0;
        const auto r = std::from_chars(p, end, u, base);
        // The pointer must have reached the end, otherwise "12a" would be read as 12.
        if (p == end || r.ec != std::errc() || r.ptr != end) {
            fail(r.ec == std::errc::result_out_of_range
                     ? QStringLiteral("the integer %1 is out of range").arg(QString::fromUtf8(t))
                     : QStringLiteral("\"%1\" is not an integer").arg(QString::fromUtf8(t)));
            return PlistValue();
        }
        if (negative) {
            // -9223372036854775808 is the lowest value: u is then exactly 2^63, which passes. The
            // subtraction below is done unsigned, as negating that number in a signed type would
            // overflow.
            if (u > uint64_t(1) << 63) {
                fail(QStringLiteral("the integer %1 is out of range").arg(QString::fromUtf8(t)));
                return PlistValue();
            }
            return PlistValue(int64_t(0 - u));
        }
        return PlistValue((unsigned long long)u);
    }

    PlistValue real(const QByteArray& body)
    {
        const QByteArray t = trimmed(body);
        const QByteArray lower = t.toLower();
        constexpr double inf = std::numeric_limits<double>::infinity();
        // The special values are compared without regard to case before the number is parsed.
        // "+infinity", "-infinity" and "nan", the spellings that appendReal writes, are among
        // them.
        if (lower == "nan" || lower == "+nan" || lower == "-nan")
            return PlistValue(std::numeric_limits<double>::quiet_NaN());
        if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
            return PlistValue(inf);
        if (lower == "-inf" || lower == "-infinity")
            return PlistValue(-inf);
        const char* p = t.constData();
        const char* end = p + t.size();
        // std::from_chars does not accept a leading plus, so it is stepped over. The function
        // always uses a point for decimals, whatever the locale.
        if (p < end && *p == '+')
            ++p;
        double d = 0;
        const auto r = std::from_chars(p, end, d);
        if (p == end || r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
            fail(QStringLiteral("\"%1\" is not a real number").arg(QString::fromUtf8(t)));
            return PlistValue();
        }
        // from_chars leaves d untouched in this case and does not say in which direction the range
        // was left. The sign of the exponent decides: 1e999 becomes infinity and -1e-999 becomes
        // -0.0.
        if (r.ec == std::errc::result_out_of_range) {
            // Too large reads as infinity, too small as zero, each with its sign.
            const bool negative = *p == '-';
            const qsizetype e = lower.indexOf('e');
            const bool tiny = e >= 0 && e + 1 < lower.size() && lower[e + 1] == '-';
            d = tiny ? (negative ? -0.0 : 0.0) : (negative ? -inf : inf);
        }
        return PlistValue(d);
    }

    PlistValue date(const QByteArray& body)
    {
        // YYYY-MM-DDTHH:MM:SSZ
        const QByteArray t = trimmed(body);
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        // Parses exactly len characters. Asking that the pointer reached the end of the field
        // refuses "1a", where from_chars would stop after the first digit. It runs after the
        // length was found to be 20, so each field lies within the text.
        auto num = [&](int from, int len, int* out) {
            const auto r = std::from_chars(t.constData() + from, t.constData() + from + len, *out);
            return r.ec == std::errc() && r.ptr == t.constData() + from + len;
        };
        const bool shaped = t.size() == 20 && t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' &&
                            t[16] == ':' && t[19] == 'Z';
        // shaped is tested first, since the num calls read at fixed positions. Second 60 is
        // allowed for leap seconds and falls together with second 0 of the next minute.
        if (!shaped || !num(0, 4, &y) || !num(5, 2, &mo) || !num(8, 2, &d) || !num(11, 2, &h) || !num(14, 2, &mi) ||
            !num(17, 2, &s) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) {
            fail(QStringLiteral("\"%1\" is not a date").arg(QString::fromUtf8(t)));
            return PlistValue();
        }
        const int64_t days = daysFromCivil(y, unsigned(mo), unsigned(d));
        // Seconds since 1970, which the next line moves to the epoch of PlistDate.
        // 2001-01-01T00:00:00Z gives 11323 * 86400 - 978307200 = 0.
        const int64_t unix = days * 86400 + h * 3600 + mi * 60 + s;
        return PlistValue(PlistDate{double(unix - kUnixToReference)});
    }

    PlistValue data(const QByteArray& body)
    {
        QByteArray clean;
        clean.reserve(body.size());
        for (char c : body) {
            // White space is taken out beforehand because the strict decoding below stops at it,
            // and data is normally broken into indented lines.
            if (isSpace(c))
                continue;
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                            c == '/' || c == '=';
            if (!ok) {
                fail(QStringLiteral("the data holds a character that is not Base64"));
                return PlistValue();
            }
            clean.append(c);
        }
        const auto decoded = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            fail(QStringLiteral("the data is not valid Base64"));
            return PlistValue();
        }
        return PlistValue(*decoded);
    }

    const char* mP;
    const char* mEnd;
    const char* mBegin;
    QString mError;
};

// The character data of a string, with "&", "<" and ">" escaped.
void appendEscaped(QByteArray& out, const QString& s)
{
    // Searching bytes is enough: in UTF-8 all bytes of a character beyond ASCII are 0x80 or
    // higher, so none of them can be mistaken for one of the three marks.
    const QByteArray utf8 = s.toUtf8();
    const char* p = utf8.constData();
    const char* end = p + utf8.size();
    while (p < end) {
        const char* q = p;
        while (q < end && *q != '&' && *q != '<' && *q != '>')
            ++q;
        out.append(p, q - p);
        if (q == end)
            break;
        // The run before the mark is already written, and p moves behind it. "a<b" goes out as
        // "a", "&lt;" and "b". Quotes need no escape, as the text stands in elements and not in
        // attributes.
        out.append(*q == '&' ? "&amp;" : *q == '<' ? "&lt;" : "&gt;");
        p = q + 1;
    }
}

void appendReal(QByteArray& out, double d)
{
    if (std::isnan(d)) {
        out.append("nan");
        return;
    }
    if (std::isinf(d)) {
        out.append(d > 0 ? "+infinity" : "-infinity");
        return;
    }
    char buf[32];
    // Without a precision std::to_chars gives the shortest text that reads back as the same
    // double, so 0.1 is written as 0.1. The longest such text has 24 characters and fits the
    // buffer.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr - buf);
}

void appendDate(QByteArray& out, double seconds, QString* error, bool* ok)
{
    using namespace std::chrono;
    // Whole seconds, the precision of the form; beyond the years 0 to 9999 it has no spelling.
    const double unix = std::floor(seconds) + double(kUnixToReference);
    // The bounds are 0000-01-01 and 10000-01-01 in seconds since 1970. The condition is negated so
    // that NaN, for which every comparison is false, is refused too. It must stand before the cast
    // below, which is undefined for values an int64_t cannot hold.
    if (!(unix >= -62167219200.0 && unix < 253402300800.0)) {
        *error = QStringLiteral("The date %1 cannot be written to an XML property list.").arg(seconds);
        *ok = false;
        return;
    }
    const sys_seconds secs{std::chrono::seconds(int64_t(unix))};
    // Rounds down and not towards zero, which keeps the time of day positive before 1970. A value
    // of -0.5 was floored to -1 above and comes out as 2000-12-31T23:59:59Z.
    const sys_days day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", int(ymd.year()),
                                unsigned(ymd.month()), unsigned(ymd.day()), long(hms.hours().count()),
                                long(hms.minutes().count()), long(hms.seconds().count()));
    out.append(buf, n);
}

// Writes the tree in one pass straight into the output. An error can therefore turn up after text
// was already appended; the caller has to discard the output when run returns false, as writePlist
// does.
class XmlWriter {
public:
    bool run(const PlistValue& v, QByteArray* out, QString* error)
    {
        mOut = out;
        mError = error;
        out->append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                    "<plist version=\"1.0\">\n");
        // The outermost value is at depth 0 and is not indented, though it stands inside <plist>.
        // Each container level below adds one tab.
        if (!write(v, 0))
            return false;
        out->append("</plist>\n");
        return true;
    }

private:
    bool failed(const QString& text)
    {
        *mError = text;
        return false;
    }

    void indent(int depth) { mOut->append(QByteArray(depth, '\t')); }

    static bool checkString(const QString& s, QString* error)
    {
        if (s.contains(QChar(0))) {
            *error = QStringLiteral("A string with a NUL character cannot be written to a "
                                    "property list.");
            return false;
        }
        return true;
    }

    bool write(const PlistValue& v, int depth)
    {
        if (depth > kMaxDepth)
            return failed(depthError());
        QByteArray& o = *mOut;
        switch (v.type()) {
        case PlistValue::Type::Null:
            return failed(QStringLiteral("A null value cannot be written to a property list."));
        case PlistValue::Type::Object:
            return failed(
                QStringLiteral("The object %1 cannot be written to a property list.").arg(v.object()->description()));
        case PlistValue::Type::Boolean:
            indent(depth);
            o.append(*v.boolean() ? "<true/>\n" : "<false/>\n");
            return true;
        case PlistValue::Type::Integer:
            indent(depth);
            o.append("<integer>");
            // The two accessors belong to the two storage forms, so the kind must be asked first.
            // Numbers above the signed range would otherwise be lost or appear negative.
            o.append(v.isLargeUnsigned() ? QByteArray::number(qulonglong(*v.unsignedInteger()))
                                         : QByteArray::number(qlonglong(*v.integer())));
            o.append("</integer>\n");
            return true;
        case PlistValue::Type::Real:
            indent(depth);
            o.append("<real>");
            appendReal(o, *v.real());
            o.append("</real>\n");
            return true;
        case PlistValue::Type::String:
            // Checked before the opening tag is written; XML has no spelling for a NUL, not even
            // as a character reference.
            if (!checkString(*v.string(), mError))
                return false;
            indent(depth);
            o.append("<string>");
            appendEscaped(o, *v.string());
            o.append("</string>\n");
            return true;
        case PlistValue::Type::Date: {
            indent(depth);
            o.append("<date>");
            bool ok = true;
            appendDate(o, v.date()->seconds, mError, &ok);
            // appendDate adds nothing when it fails, but the opening tag is already in the output,
            // which is one reason why the caller clears it.
            if (!ok)
                return false;
            o.append("</date>\n");
            return true;
        }
        case PlistValue::Type::Data: {
            indent(depth);
            o.append("<data>\n");
            const QByteArray b64 = v.data()->toBase64();
            // 68 characters are 17 groups of four and hold 51 bytes. 100 bytes make 136
            // characters, which is two full lines. Empty data writes no line between its tags.
            constexpr qsizetype kLine = 68;
            for (qsizetype at = 0; at < b64.size(); at += kLine) {
                indent(depth);
                o.append(b64.constData() + at, std::min(kLine, b64.size() - at));
                o.append('\n');
            }
            indent(depth);
            o.append("</data>\n");
            return true;
        }
        case PlistValue::Type::Array: {
            const PlistArray& a = *v.array();
            indent(depth);
            // Empty containers get the short form, which the reader accepts through Tag::empty.
            if (a.isEmpty()) {
                o.append("<array/>\n");
                return true;
            }
            o.append("<array>\n");
            for (const PlistValue& item : a)
                if (!write(item, depth + 1))
                    return false;
            indent(depth);
            o.append("</array>\n");
            return true;
        }
        case PlistValue::Type::Dict: {
            const PlistDict& d = *v.dict();
            indent(depth);
            if (d.isEmpty()) {
                o.append("<dict/>\n");
                return true;
            }
            o.append("<dict>\n");
            for (const auto& [key, item] : d) {
                if (key.isInteger())
                    return failed(QStringLiteral("A dictionary with the integer key %1 cannot be "
                                                 "written to a property list.")
                                      .arg(key.integer()));
                const QString name = key.string();
                if (!checkString(name, mError))
                    return false;
                // Keys stand one level deeper than the dictionary, and so does the value that
                // follows on its own line.
                indent(depth + 1);
                o.append("<key>");
                appendEscaped(o, name);
                o.append("</key>\n");
                if (!write(item, depth + 1))
                    return false;
            }
            indent(depth);
            o.append("</dict>\n");
            return true;
        }
        }
        // Each kind handled above returns by itself. This line is for a type value outside them
        // and sets no message, so writePlist supplies a general one.
        return false;
    }

    QByteArray* mOut = nullptr;
    QString* mError = nullptr;
};

// The input as UTF-8: UTF-16 and UTF-32 files with a byte-order mark are converted, a UTF-8
// mark is dropped.
bool xmlAsUtf8(const QByteArray& bytes, QByteArray* out, QString* error)
{
    // The position counts from the start of the original bytes, including a byte-order mark, since
    // the test runs before the mark is dropped.
    auto invalid = [&](qsizetype at) {
        *error = QStringLiteral("The XML property list is not valid UTF-8 (at byte %1).").arg(at);
        return false;
    };
    const auto bom = QStringConverter::encodingForData(bytes);
    // Without a mark the input is taken as UTF-8. A UTF-8 mark also leads to the path below, which
    // checks the bytes themselves instead of decoding them.
    if (bom && *bom != QStringConverter::Utf8) {
        QStringDecoder decoder(*bom);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError()) {
            *error = QStringLiteral("The XML property list holds bytes that are not valid in its "
                                    "encoding.");
            return false;
        }
        *out = text.toUtf8();
        // Covers the case that the mark came through the conversion. Both readers would otherwise
        // have to deal with it before the first token.
        if (out->startsWith("\xEF\xBB\xBF"))
            out->remove(0, 3);
        return true;
    }
    const qsizetype bad = invalidUtf8At(bytes);
    if (bad >= 0)
        return invalid(bad);
    *out = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The old-style text form (format 1), read only:
//   value  = string | data | array | dict
//   string = "quoted" (escapes \a \b \f \n \r \t \v \\ \" \ooo octal, \Uxxxx) | unquoted run
//            of letters, digits and _ $ + / : . -
//   data   = < hexadecimal digits, white space between them >
//   array  = ( value, value, ... )        a comma after the last element is allowed
//   dict   = { key = value; ... }         keys are strings
// White space, // and /* */ comments go between the tokens. A text that holds only
// "key = value;" entries without braces is read as a dictionary (the strings-file form).
// Every value is a string, data, an array or a dictionary: the form has no other types.
// The limits are the other readers': nesting deeper than kMaxDepth is refused as it opens,
// the input must be valid UTF-8 (UTF-16 and UTF-32 with their marks are converted), and a
// string may hold no NUL character.
class OpenStepReader {
public:
    // Holds a reference to the text and pointers into it, so the string must outlive the reader; a
    // temporary is good only for the expression it stands in.
    explicit OpenStepReader(const QString& text) : mText(text), mP(text.constData()), mEnd(mP + text.size()) {}

    PlistValue run(QString* error)
    {
        // Has to be set first, because failed() takes a non-empty error string as the sign of
        // failure. The string passed in must be empty for the same reason, or the read would count
        // as failed from the start.
        mError = error;
        skipSpace();
        if (mP >= mEnd) {
            fail(QStringLiteral("the text holds no value"));
            return finish(PlistValue());
        }
        // The strings-file form: a first string followed by "=".
        const QChar* start = mP;
        // These three characters can start a value but not a string. With any other one the text
        // is either a lone string or the form without braces, and only what follows the first
        // string tells which.
        if (*mP != u'{' && *mP != u'(' && *mP != u'<') {
            PlistValue first = readString();
            if (!failed()) {
                skipSpace();
                if (mP < mEnd && *mP == u'=') {
                    // The string read was just a look ahead, so the cursor goes back and
                    // readEntries reads it again as the first key. The entries run to the end of
                    // the text, which is why atEnd is not needed here.
                    mP = start;
                    PlistValue result{PlistDict{}};
                    readEntries(result.mutableDict(), false, 1);
                    return finish(result);
                }
                return finish(atEnd(first));
            }
            return finish(PlistValue());
        }
        PlistValue v = readValue(0);
        return finish(atEnd(v));
    }

private:
    // The parsing methods share this flag, as several of them return nothing. It must be tested
    // after each call that can fail, skipSpace included.
    bool failed() const { return !mError->isEmpty(); }

    bool fail(const QString& what)
    {
        if (mError->isEmpty()) {
            const qsizetype line = std::count(mText.constData(), std::min(mP, mEnd), u'\n') + 1;
            *mError = QStringLiteral("The old-style property list is malformed: %1 (line %2).").arg(what).arg(line);
        }
        return false;
    }

    PlistValue finish(PlistValue v) { return failed() ? PlistValue() : v; }

    // Makes sure that the value was the whole text apart from white space and comments. Something
    // like "a b" fails here, since an unquoted string ends at the space.
    PlistValue atEnd(PlistValue v)
    {
        if (failed())
            return PlistValue();
        skipSpace();
        if (mP < mEnd) {
            fail(QStringLiteral("text after the end of the property list"));
            return PlistValue();
        }
        return v;
    }

    void skipSpace()
    {
        while (mP < mEnd) {
            const char16_t c = mP->unicode();
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' || c == 0x2028 ||
                c == 0x2029 || c == 0xFEFF) {
                // Besides the usual white space, the Unicode line and paragraph separators and a
                // byte-order mark count as space.
                ++mP;
            } else if (c == u'/' && mP + 1 < mEnd && mP[1] == u'/') {
                // Comments are recognised just at the start of a token. "/" may also be part of an
                // unquoted string, so /usr is a string, and a//b is one string too because
                // readString does not look for comments.
                while (mP < mEnd && *mP != u'\n' && *mP != u'\r')
                    ++mP;
            } else if (c == u'/' && mP + 1 < mEnd && mP[1] == u'*') {
                const QChar* p = mP + 2;
                while (p + 1 < mEnd && !(p[0] == u'*' && p[1] == u'/'))
                    ++p;
                if (p + 1 >= mEnd) {
                    // Reported before the cursor is moved, so that the line named is the one where
                    // the comment starts. Moving to the end then stops the loops that are still
                    // running.
                    fail(QStringLiteral("a comment is not closed"));
                    mP = mEnd;
                    return;
                }
                mP = p + 2;
            } else {
                return;
            }
        }
    }

    static bool isUnquoted(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'$' || c == u'+' || c == u'/' || c == u':' || c == u'.' || c == u'-';
    }

    // The value of a digit, or -1, which callers use both to refuse a character and to find the
    // end of a run of digits.
    static int hexValue(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    PlistValue readValue(int depth)
    {
        skipSpace();
        if (failed())
            return PlistValue();
        if (mP >= mEnd) {
            fail(QStringLiteral("the text ends before a value"));
            return PlistValue();
        }
        const char16_t c = mP->unicode();
        if (c == u'{' || c == u'(') {
            // Tested as the bracket is met and before it is consumed or a container made. Strings
            // and data add no level, so they are still allowed at the deepest one.
            if (depth + 1 > kMaxDepth) {
                fail(QStringLiteral("it nests deeper than %1 levels").arg(kMaxDepth));
                return PlistValue();
            }
            ++mP;
            if (c == u'{') {
                PlistValue result{PlistDict{}};
                readEntries(result.mutableDict(), true, depth + 1);
                return failed() ? PlistValue() : result;
            }
            PlistValue result{PlistArray{}};
            readElements(result.mutableArray(), depth + 1);
            return failed() ? PlistValue() : result;
        }
        if (c == u'<')
            return readData();
        // All that remains is a string, numbers included: 12 becomes the string "12", since this
        // form has no number type.
        return readString();
    }

    void readElements(PlistArray* items, int depth)
    {
        for (;;) {
            skipSpace();
            if (failed())
                return;
            if (mP >= mEnd) {
                fail(QStringLiteral("an array is not closed"));
                return;
            }
            // Handles both the empty array and a closing bracket after a trailing comma, so "(a,
            // )" has one element. A comma without an element before it goes on to readValue and is
            // refused there.
            if (*mP == u')') {
                ++mP;
                return;
            }
            PlistValue v = readValue(depth);
            if (failed())
                return;
            items->append(v);
            skipSpace();
            if (mP < mEnd && *mP == u',') {
                ++mP;
            } else if (mP < mEnd && *mP == u')') {
                ++mP;
                return;
            } else if (mP >= mEnd) {
                fail(QStringLiteral("an array is not closed"));
                return;
            } else {
                fail(QStringLiteral("an array element is not followed by \",\" or \")\""));
                return;
            }
        }
    }

    void readEntries(PlistDict* dict, bool braced, int depth)
    {
        for (;;) {
            skipSpace();
            if (failed())
                return;
            // The end of the text is the regular end of a dictionary without braces and an error
            // for one with them.
            if (mP >= mEnd) {
                if (braced)
                    fail(QStringLiteral("a dictionary is not closed"));
                return;
            }
            // Without braces a "}" is not an end; it goes to readString, which refuses it.
            if (braced && *mP == u'}') {
                ++mP;
                return;
            }
            const PlistValue key = readString();
            if (failed())
                return;
            skipSpace();
            PlistValue value;
            if (mP < mEnd && *mP == u'=') {
                ++mP;
                value = readValue(depth);
                if (failed())
                    return;
                skipSpace();
            } else if (mP < mEnd && *mP == u';') {
                // "key;" stands for "key = key;".
                value = key;
            } else {
                fail(QStringLiteral("the key \"%1\" is not followed by \"=\"").arg(*key.string()));
                return;
            }
            // The semicolon is required after the last entry as well: {a = 1; b;} is accepted and
            // gives a the value "1" and b the value "b", while {a = 1} is not.
            if (mP >= mEnd || *mP != u';') {
                fail(QStringLiteral("the entry \"%1\" is not ended by \";\"").arg(*key.string()));
                return;
            }
            ++mP;
            dict->set(*key.string(), value);
        }
    }

    PlistValue readData()
    {
        ++mP;  // '<'
        QByteArray bytes;
        // Holds the first digit of a pair until the second arrives, with -1 for none. <0fbd7761>
        // gives the four bytes 0F BD 77 61.
        int high = -1;
        while (mP < mEnd && *mP != u'>') {
            const char16_t c = mP->unicode();
            // A space may stand anywhere, even between the two digits of a byte, as high is kept
            // over it.
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                ++mP;
                continue;
            }
            const int h = hexValue(c);
            if (h < 0) {
                fail(QStringLiteral("data holds a character that is not a hexadecimal digit"));
                return PlistValue();
            }
            if (high < 0) {
                high = h;
            } else {
                bytes.append(char(high << 4 | h));
                high = -1;
            }
            ++mP;
        }
        if (mP >= mEnd) {
            fail(QStringLiteral("data is not closed by \">\""));
            return PlistValue();
        }
        // A digit left over has no partner, so <abc> is refused and not padded. <> is valid and
        // gives empty data.
        if (high >= 0) {
            fail(QStringLiteral("data holds an odd number of hexadecimal digits"));
            return PlistValue();
        }
        ++mP;  // '>'
        return PlistValue(bytes);
    }

    PlistValue readString()
    {
        if (mP >= mEnd) {
            fail(QStringLiteral("the text ends before a string"));
            return PlistValue();
        }
        if (*mP == u'"' || *mP == u'\'')
            return readQuoted(mP->unicode());
        // Takes the longest run of permitted characters. If there is none, the character is one
        // that needs quotes or is out of place, such as a stray "=", and mP is still on it for the
        // message.
        const QChar* start = mP;
        while (mP < mEnd && isUnquoted(mP->unicode()))
            ++mP;
        if (mP == start) {
            fail(QStringLiteral("the character '%1' where a string belongs").arg(QString(*mP)));
            return PlistValue();
        }
        return PlistValue(QString(start, mP - start));
    }

    // Starts on the opening quote, either kind, and ends behind the matching one. The other kind
    // is ordinary text in between, and so are line breaks.
    PlistValue readQuoted(char16_t quote)
    {
        ++mP;
        QString out;
        for (;;) {
            const QChar* run = mP;
            // Plain stretches are copied as a whole; the loop stops for the closing quote or a
            // backslash only.
            while (mP < mEnd && *mP != quote && *mP != u'\\')
                ++mP;
            out.append(run, mP - run);
            if (mP >= mEnd) {
                fail(QStringLiteral("a quoted string is not closed"));
                return PlistValue();
            }
            if (*mP == quote) {
                ++mP;
                break;
            }
            ++mP;  // backslash
            if (mP >= mEnd) {
                fail(QStringLiteral("a quoted string is not closed"));
                return PlistValue();
            }
            const char16_t c = mP->unicode();
            ++mP;
            switch (c) {
            case u'a': out += QChar(7); break;
            case u'b': out += QChar(8); break;
            case u'f': out += QChar(12); break;
            case u'n': out += QChar(10); break;
            case u'r': out += QChar(13); break;
            case u't': out += QChar(9); break;
            case u'v': out += QChar(11); break;
            case u'U': {
                uint32_t u = 0;
                int n = 0;
                // Takes one to four digits and stops at the first character that is not one, so
                // \U41g gives "A" and "g". The result is a single UTF-16 unit; a character beyond
                // U+FFFF needs two such escapes, one for each surrogate.
                while (n < 4 && mP < mEnd && hexValue(mP->unicode()) >= 0) {
                    u = u << 4 | uint32_t(hexValue(mP->unicode()));
                    ++mP;
                    ++n;
                }
                if (n == 0) {
                    fail(QStringLiteral("\\U without hexadecimal digits"));
                    return PlistValue();
                }
                out += QChar(char16_t(u));
                break;
            }
            default:
                if (c >= u'0' && c <= u'7') {
                    uint32_t o = c - u'0';
                    int n = 1;
                    // At most three digits in all, the first of which has been read already. \101
                    // runs through 1, 8 and 65 and gives "A", and \1012 gives "A" followed by "2".
                    while (n < 3 && mP < mEnd && mP->unicode() >= u'0' && mP->unicode() <= u'7') {
                        o = o * 8 + (mP->unicode() - u'0');
                        ++mP;
                        ++n;
                    }
                    // Octal escapes name bytes of the NeXTSTEP encoding; those below 128 are ASCII.
                    out += QChar(char16_t(o & 0xFF));
                } else {
                    // An unknown escape stands for the character itself. This is also how an
                    // escaped quote, an escaped backslash and a backslash before a line break are
                    // resolved.
                    out += QChar(c);
                }
                break;
            }
        }
        // Tested on the finished string, so a NUL is caught whether it came from the text itself,
        // from \000 or from \U0000.
        if (out.contains(QChar(0))) {
            fail(QStringLiteral("a string holds a NUL character"));
            return PlistValue();
        }
        return PlistValue(out);
    }

    const QString& mText;
    const QChar* mP;
    const QChar* mEnd;
    QString* mError = nullptr;
};

// XML is told by its declaration, a document type or one of the property-list elements;
// anything else is old-style text ("<0fbd7761>" is old-style data).
bool looksLikeXml(const QByteArray& utf8)
{
    qsizetype i = 0;
    while (i < utf8.size() && (utf8[i] == ' ' || utf8[i] == '\t' || utf8[i] == '\n' || utf8[i] == '\r'))
        ++i;
    if (i + 1 >= utf8.size() || utf8[i] != '<')
        return false;
    // "<?" and "<!" cannot start old-style data, which holds hexadecimal digits and white space
    // only.
    if (utf8[i + 1] == '?' || utf8[i + 1] == '!')
        return true;
    // The name must end at ">", "/" or white space to count as a tag. In <0fbd7761> no letter
    // follows the bracket and the next character is "0", so it is not XML.
    qsizetype j = i + 1;
    while (j < utf8.size() && std::isalpha(uchar(utf8[j])))
        ++j;
    if (j >= utf8.size() || !(utf8[j] == '>' || utf8[j] == '/' || std::isspace(uchar(utf8[j]))))
        return false;
    // Comparing with known names is needed because data can look like a tag: <fade> is two bytes
    // of data. Each name listed has at least one letter that is not a hexadecimal digit, so valid
    // data cannot match one.
    static const char* const kElements[] = {"plist", "dict",    "array", "key",  "string", "data",
                                            "date",  "integer", "real",  "true", "false"};
    const QByteArray name = utf8.mid(i + 1, j - i - 1);
    return std::any_of(std::begin(kElements), std::end(kElements), [&](const char* e) { return name == e; });
}

}  // namespace

PlistReadResult readPlist(const QByteArray& bytes)
{
    PlistReadResult result;
    // Drops the value but keeps the format set so far, so a failed result still tells which form
    // was tried.
    auto failed = [&](const QString& text) {
        result.value = PlistValue();
        result.error = text;
        return result;
    };
    if (bytes.isEmpty())
        return failed(QStringLiteral("The property list is empty."));

    QString error;
    if (bytes.startsWith("bplist")) {
        result.format = PlistFormat::Binary;
        // The bare prefix selects the binary reader's branch, and other version digits are refused
        // there. Without this they would go to the XML reader and give a misleading message.
        if (!bytes.startsWith("bplist00"))
            return failed(QStringLiteral("The binary property list has an unsupported version."));
        result.value = BinaryReader(bytes).run(&error);
    } else {
        result.format = PlistFormat::XML;
        // Must live until the XML reader has finished, since that reader keeps pointers into these
        // bytes.
        QByteArray utf8;
        if (!xmlAsUtf8(bytes, &utf8, &error))
            return failed(error);
        result.value = XmlReader(utf8).run(&error);
    }
    if (!error.isEmpty())
        return failed(error);
    return result;
}

// Success shows in an empty error string, as the returned bytes are cleared on failure. The error
// is assigned in both cases, which also removes an old message of the caller.
QByteArray writePlist(const PlistValue& value, PlistFormat format, QString* error)
{
    QString problem;
    QByteArray bytes;
    bool ok = false;
    if (format == PlistFormat::XML)
        ok = XmlWriter().run(value, &bytes, &problem);
    else if (format == PlistFormat::Binary)
        ok = BinaryWriter().run(value, &bytes, &problem);
    else
        problem = QStringLiteral("Old-style property lists are read, not written.");
    if (!ok) {
        // Removes what XmlWriter may have written before it met the error, so no partial list gets
        // out.
        bytes.clear();
        if (problem.isEmpty())
            problem = QStringLiteral("The property list could not be encoded.");
    }
    if (error)
        *error = problem;
    return bytes;
}

PlistReadResult readPlistAnyFormat(const QByteArray& bytes)
{
    // Empty input goes along with the binary one to get the usual message from readPlist.
    if (bytes.isEmpty() || bytes.startsWith("bplist"))
        return readPlist(bytes);
    PlistReadResult result;
    QString error;
    QByteArray utf8;
    if (!xmlAsUtf8(bytes, &utf8, &error)) {
        // At this point it is not known whether the text is XML, so the wording of the shared
        // function is made neutral.
        result.error = error.replace(QStringLiteral("The XML property list"), QStringLiteral("The property list"));
        return result;
    }
    if (looksLikeXml(utf8))
        return readPlist(bytes);
    return readOpenStepPlist(QString::fromUtf8(utf8));
}

PlistReadResult readOpenStepPlist(const QString& text)
{
    // Takes decoded text, so a caller that has a string already can use it directly. The check for
    // valid UTF-8 is done by readPlistAnyFormat before it calls this.
    PlistReadResult result;
    result.format = PlistFormat::OpenStep;
    QString error;
    result.value = OpenStepReader(text).run(&error);
    if (!error.isEmpty()) {
        result.value = PlistValue();
        result.error = error;
    }
    return result;
}

int plistFormatCode(PlistFormat format)
{
    switch (format) {
    case PlistFormat::OpenStep: return 1;
    case PlistFormat::XML: return 100;
    case PlistFormat::Binary: return 200;
    }
    // Reached for a value outside the enumerators, which is then treated like XML.
    return 100;
}

PlistReadResult readPlistFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        PlistReadResult result;
        result.error = QStringLiteral("Cannot read the file \"%1\": %2.").arg(path, file.errorString());
        return result;
    }
    // Uses readPlist and not readPlistAnyFormat, so an old-style text file is reported as invalid
    // here.
    PlistReadResult result = readPlist(file.readAll());
    if (!result.ok())
        result.error = QStringLiteral("The file \"%1\" is not a valid property list: %2").arg(path, result.error);
    return result;
}

// Encodes first and touches the file only when that worked, so a tree that cannot be written
// leaves an existing file as it was.
bool writePlistFile(const PlistValue& value, const QString& path, PlistFormat format, QString* error)
{
    QString problem;
    const QByteArray bytes = writePlist(value, format, &problem);
    if (!problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("Cannot write the file \"%1\": %2").arg(path, problem);
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place of the target on commit. A full
    // disk or a short write thus leaves the old contents intact.
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    // Discards the temporary file after an incomplete write. commit is then skipped by the short
    // circuit in the next statement.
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
