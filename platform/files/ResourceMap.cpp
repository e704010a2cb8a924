/*
 * Turns the bytes of a resource fork into a list of resources and back, with lookup and editing on
 * that list. parse checks each offset and length against its area before reading through it,
 * copies data and names out of the fork, and gives up on the first bad one, so no partial map is
 * returned. serialize groups the list by type and builds the data, type list, reference lists and
 * names apart, because their offsets depend on each other's sizes. The list's order is what
 * indexed counts by, and parse, put and remove keep it.
 */
#include "ResourceMap.h"

#include "FilesInternal.h"

#include <algorithm>
#include <map>

namespace zfiles {

namespace {

uint32_t be24(const uchar* p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
uint16_t be16(const uchar* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

void put16(QByteArray& b, uint16_t v)
{
    b.append(char(v >> 8)).append(char(v));
}
void set32(QByteArray& b, qsizetype at, uint32_t v)
{
    b[at] = char(v >> 24);
    b[at + 1] = char(v >> 16);
    b[at + 2] = char(v >> 8);
    b[at + 3] = char(v);
}

// Its false result is dropped by parse, which uses the comma operator to set the message and
// return nullopt in one statement.
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

constexpr uint32_t kDataStart = 256;  // the header plus the reserved system and application areas
constexpr uint32_t kMapHeader = 28;   // header copy 16, next map 4, file ref 2, attributes 2, two offsets

}  // namespace

// Gives four characters, high byte first, each byte taken as the code point of the same number:
// 0x54455854 becomes "TEXT".
QString fourCharString(uint32_t code)
{
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s.append(QChar(char16_t((code >> shift) & 0xFF)));
    return s;
}

// Header: dataOffset, mapOffset, dataLength, mapLength (4 each).
// Map: header copy (16), next map (4), file ref (2), fork attributes (2), type list offset (2),
// name list offset (2), then at the type list: count - 1 (2) and per type: type (4),
// count - 1 (2), reference list offset from the type list (2). A reference: id (2), name offset
// from the name list or -1 (2), attributes (1), data offset from the data start (3), handle (4).
std::optional<ResourceMap> ResourceMap::parse(const QByteArray& fork, QString* error)
{
    const auto* b = reinterpret_cast<const uchar*>(fork.constData());
    const uint64_t size = uint64_t(fork.size());
    if (size < 16)
        return fail(error, QStringLiteral("resource fork shorter than its header")), std::nullopt;
    // The 32-bit fields are widened to 64 bits so that the sums below cannot wrap past the size
    // check.
    const uint64_t dataOff = be32(b), mapOff = be32(b + 4), dataLen = be32(b + 8), mapLen = be32(b + 12);
    if (dataOff + dataLen > size || mapOff + mapLen > size || mapLen < kMapHeader)
        return fail(error, QStringLiteral("resource data or map outside the fork")), std::nullopt;
    const uchar* map = b + mapOff;
    const uint64_t typeListOff = be16(map + 24), nameListOff = be16(map + 26);
    if (typeListOff + 2 > mapLen || nameListOff > mapLen)
        return fail(error, QStringLiteral("type or name list outside the map at offset %1").arg(mapOff)), std::nullopt;
    ResourceMap result;
    result.forkAttributes = be16(map + 22);
    const uchar* typeList = map + typeListOff;
    const uint64_t typeRoom = mapLen - typeListOff;
    // The stored count is one less than the real one and is read as signed: 0xFFFF is -1, giving 0
    // types for an empty map. Values from 0x8000 to 0xFFFE give a negative count and are rejected
    // below.
    const int types = int(int16_t(be16(typeList))) + 1;
    if (types < 0 || 2 + uint64_t(types) * 8 > typeRoom)
        return fail(error, QStringLiteral("type list longer than the map")), std::nullopt;
    for (int t = 0; t < types; ++t) {
        const uchar* entry = typeList + 2 + t * 8;
        const uint32_t type = be32(entry);
        // Unlike the type count this one is unsigned, so a listed type has from 1 to 65536
        // references.
        const uint64_t refs = uint64_t(be16(entry + 4)) + 1;
        const uint64_t refOff = be16(entry + 6);
        if (refOff + refs * 12 > typeRoom)
            return fail(error, QStringLiteral("reference list of '%1' outside the map").arg(fourCharString(type))),
                   std::nullopt;
        for (uint64_t i = 0; i < refs; ++i) {
            const uchar* ref = typeList + refOff + i * 12;
            Resource r;
            r.type = type;
            r.id = int16_t(be16(ref));
            const uint16_t nameOff = be16(ref + 2);
            r.attributes = ref[4];
            const uint64_t blockOff = be24(ref + 5);
            // The block's 4-byte length must itself lie in the data area; this also keeps the
            // subtraction in the next check from going below zero. With dataLen 20 and blockOff
            // 10, the data may be at most 6 bytes long.
            if (blockOff + 4 > dataLen)
                return fail(
                           error,
                           QStringLiteral("data of '%1' %2 outside the data area").arg(fourCharString(type)).arg(r.id)),
                       std::nullopt;
            const uint64_t len = be32(b + dataOff + blockOff);
            if (len > dataLen - blockOff - 4)
                return fail(error, QStringLiteral("data of '%1' %2 longer than the data area")
                                       .arg(fourCharString(type))
                                       .arg(r.id)),
                       std::nullopt;
            r.data = QByteArray(fork.constData() + dataOff + blockOff + 4, qsizetype(len));
            // 0xFFFF marks a resource without a name, which differs from a name of length 0; both
            // survive a round trip through serialize.
            if (nameOff != 0xFFFF) {
                const uint64_t at = nameListOff + nameOff;
                // The length byte at map[at] is read only after at is known to be inside the map.
                if (at >= mapLen || at + 1 + map[at] > mapLen)
                    return fail(error,
                                QStringLiteral("name of '%1' %2 outside the map").arg(fourCharString(type)).arg(r.id)),
                           std::nullopt;
                r.name = QByteArray(reinterpret_cast<const char*>(map + at + 1), map[at]);
            }
            result.mResources.push_back(std::move(r));
        }
    }
    return result;
}

// Gives an empty array when the content does not fit the format's offsets. A map with no resources
// is still a fork of 286 bytes: 256 before the data, no data, and a 30-byte map.
QByteArray ResourceMap::serialize() const
{
    // Types in first-seen order, their resources in stored order.
    std::vector<uint32_t> typeOrder;
    std::map<uint32_t, std::vector<const Resource*>> byType;
    for (const Resource& r : mResources) {
        if (!byType.count(r.type))
            typeOrder.push_back(r.type);
        byType[r.type].push_back(&r);
    }
    QByteArray data;
    QByteArray names;
    QByteArray typeList;
    QByteArray refLists;
    put16(typeList, uint16_t(typeOrder.size() - 1));  // -1 for an empty map
    // Reference lists follow the type entries, and their offsets count from the start of the type
    // list. With two types the first list is at 2 + 2 * 8 = 18; if it holds 3 references of 12
    // bytes, the second is at 54.
    const uint32_t refBase = uint32_t(2 + typeOrder.size() * 8);
    for (uint32_t type : typeOrder) {
        const auto& list = byType[type];
        put32(typeList, type);
        put16(typeList, uint16_t(list.size() - 1));
        put16(typeList, uint16_t(refBase + refLists.size()));
        for (const Resource* r : list) {
            // Checked before each block because its start must fit the 3 bytes written below.
            if (data.size() > 0xFFFFFF)
                return {};
            put16(refLists, uint16_t(r->id));
            if (r->name) {
                put16(refLists, uint16_t(names.size()));
                // The length is stored in one byte, so longer names are cut to 255 bytes.
                const QByteArray n = r->name->left(255);
                names.append(char(n.size())).append(n);
            } else {
                put16(refLists, 0xFFFF);
            }
            const uint32_t at = uint32_t(data.size());
            refLists.append(char(r->attributes)).append(char(at >> 16)).append(char(at >> 8)).append(char(at));
            put32(refLists, 0);
            put32(data, uint32_t(r->data.size()));
            data.append(r->data);
        }
    }
    // The map's offsets are 16 bits wide and data offsets 24 bits.
    if (data.size() > 0xFFFFFF || kMapHeader + typeList.size() + refLists.size() + names.size() > 0xFFFF)
        return {};
    // These 16 zero bytes hold the place of the header copy, filled in once the sizes are known.
    // With the fields that follow they make up the 28 bytes of kMapHeader.
    QByteArray map(16, '\0');
    put32(map, 0);
    put16(map, 0);
    put16(map, forkAttributes);
    put16(map, uint16_t(kMapHeader));
    put16(map, uint16_t(kMapHeader + typeList.size() + refLists.size()));
    map.append(typeList).append(refLists).append(names);

    QByteArray fork(kDataStart, '\0');
    fork.append(data);
    const uint32_t mapOff = uint32_t(fork.size());
    fork.append(map);
    // The same four header fields go to the start of the fork and to the start of the map.
    for (qsizetype at : {qsizetype(0), qsizetype(mapOff)}) {
        set32(fork, at, kDataStart);
        set32(fork, at + 4, mapOff);
        set32(fork, at + 8, uint32_t(data.size()));
        set32(fork, at + 12, uint32_t(map.size()));
    }
    return fork;
}

// Where a parsed fork repeats a type and id, the first one is returned. The pointer leads into the
// map's own list, so do not keep it across put or remove.
const Resource* ResourceMap::find(uint32_t type, int16_t id) const
{
    for (const Resource& r : mResources)
        if (r.type == type && r.id == id)
            return &r;
    return nullptr;
}

const Resource* ResourceMap::indexed(uint32_t type, int index) const
{
    // index counts from 1 and goes down only on resources of the type, since the type test comes
    // first; index 0 finds nothing.
    for (const Resource& r : mResources)
        if (r.type == type && --index == 0)
            return &r;
    return nullptr;
}

int ResourceMap::count(uint32_t type) const
{
    return int(std::count_if(mResources.begin(), mResources.end(), [&](const Resource& r) { return r.type == type; }));
}

// Takes out the first match only, so a repeated type and id needs another call.
bool ResourceMap::remove(uint32_t type, int16_t id)
{
    const auto it = std::find_if(mResources.begin(), mResources.end(),
                                 [&](const Resource& r) { return r.type == type && r.id == id; });
    if (it == mResources.end())
        return false;
    mResources.erase(it);
    return true;
}

void ResourceMap::put(Resource r)
{
    for (Resource& old : mResources)
        if (old.type == r.type && old.id == r.id) {
            // The new resource takes the old one's place in the list, so indexed numbers stay the
            // same; name, attributes and data are all replaced.
            old = std::move(r);
            return;
        }
    mResources.push_back(std::move(r));
}

}  // namespace zfiles
