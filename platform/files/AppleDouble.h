// AppleDouble files ("._name" beside the file): the header (magic 0x00051607, version
// 0x00020000, 16 filler bytes, entry count), then entry descriptors (id, offset, length) and
// the entries. Entries kept here: 9 Finder info (32 bytes) and 2 resource fork; others are
// carried through unchanged.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zfiles {

struct AppleDouble {
    static constexpr uint32_t kResourceFork = 2;
    static constexpr uint32_t kFinderInfo = 9;

    std::vector<std::pair<uint32_t, QByteArray>> entries;

    static std::optional<AppleDouble> parse(const QByteArray& bytes, QString* error = nullptr);
    // The length the descriptor of entry `id` gives, read from the header alone (its bytes may
    // lie past the end of a truncated file); none without a valid header or such an entry.
    static std::optional<uint32_t> listedLength(const QByteArray& bytes, uint32_t id);
    QByteArray serialize() const;

    const QByteArray* entry(uint32_t id) const;
    void setEntry(uint32_t id, const QByteArray& bytes);
    void removeEntry(uint32_t id);
};

// The AppleDouble path of a file: "._name" in the same folder.
QString appleDoublePath(const QString& path);

}  // namespace zfiles
