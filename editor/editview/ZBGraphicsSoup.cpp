/*
 * Reads the stored forms of graphics records and converts old resources to host order. The two
 * readers, parseGraphicsSoupRecord and nextGraphicsSoupChunk, expect host order, so big-endian
 * data has to go through a swap function exactly once before it is read. The swaps of whole
 * resources work on a copy and return it only when their length checks pass. The swaps of a single
 * record or item work in place and may leave the buffer half converted when they return false. No
 * state is kept between calls.
 */
#include "ZBGraphicsSoup.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Copies the bytes instead of casting the pointer, because a field may lie at an address that is
// not aligned for its type.
template <class T>
T readAt(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void writeAt(char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Big-endian on disk into host order, in place.
void swap16(char* p)
{
    // On a little-endian host a second call would undo the first, so a field may be swapped only
    // once.
    writeAt<uint16_t>(p, qFromBigEndian<uint16_t>(p));
}
void swap32(char* p)
{
    writeAt<uint32_t>(p, qFromBigEndian<uint32_t>(p));
}
void swap64(char* p)
{
    writeAt<uint64_t>(p, qFromBigEndian<uint64_t>(p));
}

// The first character becomes the highest byte: "alis" gives 0x616C6973, the value its big-endian
// field has once swapped.
constexpr uint32_t fourCC(const char (&s)[5])
{
    return uint32_t(uchar(s[0])) << 24 | uint32_t(uchar(s[1])) << 16 | uint32_t(uchar(s[2])) << 8 |
           uint32_t(uchar(s[3]));
}

}  // namespace

bool parseGraphicsSoupRecord(const char* r, int64_t length, SGraphicsInfo* info, QByteArray* fileRecord,
                             QByteArray* alias)
{
    if (!r || length < 108)
        return false;
    info->flags = readAt<uint32_t>(r);
    info->fileType = readAt<uint32_t>(r + 20);
    uint32_t aliasTag = 0;
    int32_t aliasLength = 0;
    // The length alone picks the form. From 192 bytes on the doubles count and the short integers
    // at the front are ignored; from 108 to 191 bytes only the front is used.
    if (length >= 192) {
        const double top = readAt<double>(r + 112), left = readAt<double>(r + 120);
        const double bottom = readAt<double>(r + 128), right = readAt<double>(r + 136);
        info->x = left;
        info->y = top;
        info->width = right - left;
        info->height = bottom - top;
        // Here the vertical scale comes first, while the short form below stores the horizontal
        // one first.
        info->scaleV = readAt<double>(r + 144);
        info->scaleH = readAt<double>(r + 152);
        info->cutTop = readAt<double>(r + 160);
        info->cutLeft = readAt<double>(r + 168);
        info->cutBottom = readAt<double>(r + 176);
        info->cutRight = readAt<double>(r + 184);
        // With less than 200 bytes the tag and the length stay 0, so the alias comes out empty.
        if (length >= 200) {
            aliasTag = readAt<uint32_t>(r + 192);
            aliasLength = readAt<int32_t>(r + 196);
        }
    } else {
        // With top 10, left 20, bottom 110, right 220 and a horizontal scale of 1500 this gives x
        // 20, y 10, width 200, height 100 and scaleH 1.5.
        const int16_t top = readAt<int16_t>(r + 4), left = readAt<int16_t>(r + 6);
        const int16_t bottom = readAt<int16_t>(r + 8), right = readAt<int16_t>(r + 10);
        info->x = left;
        info->y = top;
        info->width = double(right) - left;
        info->height = double(bottom) - top;
        info->scaleH = readAt<int32_t>(r + 12) / 1000.0;
        info->scaleV = readAt<int32_t>(r + 16) / 1000.0;
        info->cutLeft = info->cutTop = info->cutRight = info->cutBottom = 0;
    }
    if (fileRecord)
        *fileRecord = QByteArray(r + 30, 70);
    if (alias) {
        alias->clear();
        // The sum is taken in 64 bits so that a huge length cannot wrap and pass. An incomplete
        // alias is left empty, but the record still counts as read.
        if (aliasTag == fourCC("alis") && aliasLength > 0 && 200 + int64_t(aliasLength) <= length)
            *alias = QByteArray(r + 200, aliasLength);
    }
    return true;
}

// An empty result does not by itself mean the end: a chunk of another type also returns nothing,
// but sets the position and moves the cursor past it. The returned pointer points into the
// cursor's own bytes, so these must outlive it.
std::optional<std::pair<const char*, int64_t>> nextGraphicsSoupChunk(ZSoupCursor* cursor, int64_t* position)
{
    const char* bytes = cursor->bytes;
    const int64_t remaining = cursor->length;
    // Emptied first, so that each early return for a missing or cut-off chunk leaves nothing to go
    // on with.
    cursor->bytes = nullptr;
    cursor->length = 0;
    if (position)
        *position = -1;
    if (!bytes || remaining < 24)
        return std::nullopt;
    const int32_t dataLength = readAt<int32_t>(bytes + 12);
    if (dataLength < 0 || remaining < 24 + int64_t(dataLength))
        return std::nullopt;
    // A graphics chunk with a record of 108 bytes moves the cursor on by 132.
    cursor->bytes = bytes + 24 + dataLength;
    cursor->length = remaining - 24 - dataLength;
    if (position)
        *position = readAt<int32_t>(bytes);
    if (readAt<uint32_t>(bytes + 4) != kGraphicsChunkType)
        return std::nullopt;
    return std::make_pair(bytes + 24, int64_t(dataLength));
}

void initGraphicsSoupRecordDefault(char record[200])
{
    std::memset(record, 0, 200);
    // The scale is set in both forms, so the record reads as scale 1 whether it is used at 108
    // bytes or in full.
    writeAt<int32_t>(record + 12, 1000);
    writeAt<int32_t>(record + 16, 1000);
    writeAt<double>(record + 144, 1.0);
    writeAt<double>(record + 152, 1.0);
}

// Accepts 108 bytes, 192 bytes, or 200 and more. The lengths in between fail only after the
// leading fields were swapped, so the buffer is not usable after a false.
bool swapGraphicsSoupRecord(char* r, int64_t length)
{
    if (length < 108)
        return false;
    swap32(r);
    for (int k = 0; k < 4; ++k)
        swap16(r + 4 + 2 * k);
    for (int at : {12, 16, 20, 24})
        swap32(r + at);
    // Bytes 30 to 107, which include the file record, stay as stored, and so does the alias data
    // from byte 200 on.
    swap16(r + 28);
    if (length == 108)
        return true;
    if (length < 192)
        return false;
    swap32(r + 108);
    for (int at = 112; at < 192; at += 8)
        swap64(r + at);
    if (length == 192)
        return true;
    if (length < 200)
        return false;
    swap32(r + 192);
    swap32(r + 196);
    return true;
}

std::optional<QByteArray> swapLegacyDocRecord(const QByteArray& soup)
{
    if (soup.size() < 24)
        return std::nullopt;
    QByteArray copy = soup;
    char* base = copy.data();
    const int64_t size = copy.size();
    int64_t at = 0;
    while (at < size) {
        if (size - at < 24)
            return std::nullopt;
        char* chunk = base + at;
        const uint32_t storedType = qFromBigEndian<uint32_t>(chunk + 4);
        for (int k = 0; k < 4; ++k)
            swap32(chunk + 4 * k);
        for (int k = 0; k < 4; ++k)
            swap16(chunk + 16 + 2 * k);
        // A negative length counts as 0, so the next header is expected right behind this one.
        const int64_t length = std::max<int32_t>(0, readAt<int32_t>(chunk + 12));
        if (size - at - 24 < length)
            return std::nullopt;
        // Only graphics chunks have their contents converted; the data of other chunks is copied
        // as stored.
        if (storedType == kGraphicsChunkType && !swapGraphicsSoupRecord(chunk + 24, std::min<int64_t>(length, 200)))
            return std::nullopt;
        at += 24 + length;
    }
    return at == size ? std::optional<QByteArray>(copy) : std::nullopt;
}

// Converts one item and, by recursion, the items inside it. `end` bounds the enclosing record or
// the data, and the cursor moves only on success.
bool swapWEstItem(char** cursor, const char* end)
{
    char* p = *cursor;
    if (end - p < 4)
        return false;
    swap32(p);
    const uint32_t code = readAt<uint32_t>(p);
    if (code == fourCC("reco")) {
        if (end - p < 16)
            return false;
        swap32(p + 4);
        swap32(p + 8);
        swap32(p + 12);
        if (readAt<uint32_t>(p + 12) != 0)
            return false;
        const int64_t recordSize = readAt<uint32_t>(p + 4);
        const uint32_t count = readAt<uint32_t>(p + 8);
        if (recordSize > end - (p + 8))
            return false;
        // The size counts from offset 8, behind the size field itself, so an empty record has size
        // 8 and ends at p + 16.
        char* recordEnd = p + 8 + recordSize;
        char* q = p + 16;
        if (count == 0) {
            if (recordEnd != q)
                return false;
            *cursor = q;
            return true;
        }
        for (uint32_t i = 0; i < count; ++i)
            if (q >= recordEnd || !swapWEstItem(&q, recordEnd))
                return false;
        if (q != recordEnd)
            return false;
        *cursor = q;
        return true;
    }
    if (code == fourCC("list")) {
        if (end - p < 12)
            return false;
        swap32(p + 4);
        swap32(p + 8);
        if (readAt<uint32_t>(p + 8) != 0)
            return false;
        const uint32_t count = readAt<uint32_t>(p + 4);
        // A list stores no size, so its items must run exactly to `end`; it can only be the last
        // item of what encloses it.
        char* q = p + 12;
        if (count == 0) {
            if (q != end)
                return false;
            *cursor = q;
            return true;
        }
        for (uint32_t i = 0; i < count; ++i)
            if (q >= end || !swapWEstItem(&q, end))
                return false;
        if (q != end)
            return false;
        *cursor = q;
        return true;
    }
    // A keyword: a value item.
    if (end - p < 12)
        return false;
    swap32(p + 4);
    swap32(p + 8);
    const uint32_t type = readAt<uint32_t>(p + 4);
    const int64_t length = readAt<uint32_t>(p + 8);
    char* data = p + 12;
    if (length > end - data)
        return false;
    bool ok = false;
    if (type == fourCC("QDpt")) {
        if ((ok = length == 4)) {
            swap16(data);
            swap16(data + 2);
        }
    } else if (type == fourCC("TEXT")) {
        ok = true;
    } else if (type == fourCC("bool")) {
        ok = length == 1;
    } else if (type == fourCC("cRGB")) {
        if ((ok = length == 6))
            for (int k = 0; k < 3; ++k)
                swap16(data + 2 * k);
    } else if (type == fourCC("enum") || type == fourCC("fixd") || type == fourCC("long")) {
        if ((ok = length == 4))
            swap32(data);
    } else if (type == kGraphicsChunkType) {
        ok = swapGraphicsSoupRecord(data, length);
    } else if (type == fourCC("shor")) {
        if ((ok = length == 2))
            swap16(data);
    }
    // An unknown type fails as well as a wrong length, since its byte layout cannot be told.
    if (!ok)
        return false;
    // Data of odd length is followed by a pad byte, so 5 bytes take 6; the pad byte must be there
    // even at the very end.
    const int64_t padded = length + (length & 1);
    if (padded > end - data)
        return false;
    *cursor = data + padded;
    return true;
}

std::optional<QByteArray> swapWEstResource(const QByteArray& data)
{
    if (data.size() < 12)
        return std::nullopt;
    QByteArray copy = data;
    char* base = copy.data();
    for (int k = 0; k < 3; ++k)
        swap32(base + 4 * k);
    char* cursor = base + 12;
    const char* end = base + copy.size();
    // A single top item has to fill everything behind the 12-byte header.
    if (!swapWEstItem(&cursor, end) || cursor != end)
        return std::nullopt;
    return copy;
}

std::optional<QByteArray> swapFISHResource(const QByteArray& data)
{
    if (data.size() < 16)
        return std::nullopt;
    QByteArray copy = data;
    char* base = copy.data();
    for (int k = 0; k < 4; ++k)
        swap32(base + 4 * k);
    const int32_t count = readAt<int32_t>(base + 8);
    if (count < 0)
        return std::nullopt;
    // Without records only the header is returned; bytes behind it are dropped.
    if (count == 0)
        return copy.left(16);
    // The stride of the font-script reader: an exact fit of 24- or 20-byte records, else the
    // longer ones when they fit.
    const int64_t body = copy.size() - 16;
    // For 3 records, a body of 72 bytes gives 24 and one of 60 gives 20. A body of 70 fits neither
    // exactly and is too short for 24, so it gives 20; one of 50 fails.
    int stride = 0;
    if (body == int64_t(count) * 24)
        stride = 24;
    else if (body == int64_t(count) * 20)
        stride = 20;
    else if (body >= int64_t(count) * 24)
        stride = 24;
    else if (body >= int64_t(count) * 20)
        stride = 20;
    if (!stride)
        return std::nullopt;
    for (int32_t i = 0; i < count; ++i) {
        char* r = base + 16 + int64_t(i) * stride;
        swap16(r);
        swap16(r + 2);
        swap32(r + 4);
        swap32(r + 8);
        swap32(r + 12);
    }
    return copy;
}

std::optional<QByteArray> swapKStBResource(const QByteArray& data)
{
    if (data.size() < 8)
        return std::nullopt;
    QByteArray copy = data;
    char* base = copy.data();
    swap32(base);
    swap32(base + 4);
    const int64_t count = readAt<int32_t>(base);
    // The size must match exactly: 3 entries of 16 bytes and the header make 56.
    if (count < 0 || int64_t(copy.size()) != count * 16 + 8)
        return std::nullopt;
    for (int64_t i = 0; i < count; ++i) {
        char* r = base + 8 + i * 16;
        swap32(r);
        for (int k = 0; k < 6; ++k)
            swap16(r + 4 + 2 * k);
    }
    return copy;
}
