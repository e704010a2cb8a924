// The Resource Manager's file format, as a resource fork holds it: a 16-byte header (offsets
// and lengths of the data and the map), the resource data (each block a 4-byte length and the
// bytes), and the map (a copy of the header, the fork attributes, a type list with the
// reference list of each type, and a name list of Pascal strings). All numbers big-endian.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zfiles {

struct Resource {
    uint32_t type = 0;
    int16_t id = 0;
    std::optional<QByteArray> name;  // Pascal string bytes without the length; none: no name
    uint8_t attributes = 0;
    QByteArray data;
};

class ResourceMap {
public:
    // A structural error (an offset or length outside the fork) gives none, with the reason.
    static std::optional<ResourceMap> parse(const QByteArray& fork, QString* error = nullptr);
    // Empty when the map outgrows the format (16-bit map offsets, 24-bit data offsets).
    QByteArray serialize() const;

    const Resource* find(uint32_t type, int16_t id) const;
    // The index-th (from 1) resource of the type, in map order.
    const Resource* indexed(uint32_t type, int index) const;
    int count(uint32_t type) const;
    bool remove(uint32_t type, int16_t id);
    // Adds or replaces the resource of that type and id.
    void put(Resource r);

    const std::vector<Resource>& resources() const { return mResources; }
    uint16_t forkAttributes = 0;

private:
    std::vector<Resource> mResources;
};

// The four characters of a code, for messages and tests.
QString fourCharString(uint32_t code);
constexpr uint32_t fourCharCode(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

}  // namespace zfiles
