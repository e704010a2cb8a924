/*
 * Converts between AppleDouble bytes and an ordered list of (id, bytes) pairs held in memory.
 * Parsing checks every descriptor against the input's size before copying its bytes, and
 * serializing computes all offsets afresh, so gaps and filler of the input are not kept. The
 * list's order is the order of the data in the output; it is sorted only when a new id is added.
 */
#include "AppleDouble.h"

#include "FilesInternal.h"

#include <QFileInfo>

#include <algorithm>

namespace zfiles {

namespace {
constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kVersion2 = 0x00020000;
constexpr uint32_t kVersion1 = 0x00010000;
constexpr int kHeader = 26;

}  // namespace

// Header: magic (4), version (4), filler (16), count (2); descriptors: id, offset, length (4 each).
std::optional<AppleDouble> AppleDouble::parse(const QByteArray& bytes, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<AppleDouble> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const uint64_t size = uint64_t(bytes.size());
    if (size < kHeader || be32(b) != kAppleDoubleMagic)
        return fail(QStringLiteral("not an AppleDouble file"));
    const uint32_t version = be32(b + 4);
    if (version != kVersion2 && version != kVersion1)
        return fail(QStringLiteral("AppleDouble version %1 unknown").arg(version, 8, 16, QLatin1Char('0')));
    const uint64_t count = uint64_t(b[24]) << 8 | b[25];
    // The arithmetic is 64-bit and the count is at most 65535, so the sum cannot wrap. Two entries
    // need 26 + 2 * 12 = 50 bytes.
    if (kHeader + count * 12 > size)
        return fail(QStringLiteral("AppleDouble entry list longer than the file"));
    AppleDouble ad;
    for (uint64_t i = 0; i < count; ++i) {
        const uchar* d = b + kHeader + i * 12;
        const uint64_t off = be32(d + 4), len = be32(d + 8);
        // The first test makes the subtraction in the second one valid, and no sum can overflow.
        // With a size of 100, offset 90 and length 20 fail because 20 > 10.
        if (off > size || len > size - off)
            return fail(QStringLiteral("AppleDouble entry %1 outside the file at offset %2")
                            .arg(be32(d))
                            .arg(kHeader + i * 12));
        ad.entries.emplace_back(be32(d), QByteArray(bytes.constData() + off, qsizetype(len)));
    }
    return ad;
}

std::optional<uint32_t> AppleDouble::listedLength(const QByteArray& bytes, uint32_t id)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const uint64_t size = uint64_t(bytes.size());
    if (size < kHeader || be32(b) != kAppleDoubleMagic || (be32(b + 4) != kVersion2 && be32(b + 4) != kVersion1))
        return std::nullopt;
    const uint64_t count = uint64_t(b[24]) << 8 | b[25];
    // Unlike parse, this accepts a descriptor list that is cut off: it stops at the first
    // descriptor that is not wholly present.
    for (uint64_t i = 0; i < count && kHeader + (i + 1) * 12 <= size; ++i) {
        const uchar* d = b + kHeader + i * 12;
        if (be32(d) == id)
            return be32(d + 8);
    }
    return std::nullopt;
}

QByteArray AppleDouble::serialize() const
{
    QByteArray out;
    put32(out, kAppleDoubleMagic);
    put32(out, kVersion2);
    out.append(QByteArray(16, '\0'));
    out.append(char(entries.size() >> 8)).append(char(entries.size()));
    // Data starts right after the descriptors. With two entries that is offset 50, and if the
    // first holds 32 bytes the second starts at 82.
    uint32_t at = uint32_t(kHeader + entries.size() * 12);
    for (const auto& [id, bytes] : entries) {
        put32(out, id);
        put32(out, at);
        put32(out, uint32_t(bytes.size()));
        at += uint32_t(bytes.size());
    }
    for (const auto& e : entries)
        out.append(e.second);
    return out;
}

// The pointer leads into the list, so it is valid only until the list changes. With duplicate ids
// the first one counts.
const QByteArray* AppleDouble::entry(uint32_t id) const
{
    for (const auto& e : entries)
        if (e.first == id)
            return &e.second;
    return nullptr;
}

// A known id keeps its place and only its bytes change. A new one is appended and then sorted by
// rank; the stable sort keeps entries of equal rank in the order they had.
void AppleDouble::setEntry(uint32_t id, const QByteArray& bytes)
{
    for (auto& e : entries)
        if (e.first == id) {
            e.second = bytes;
            return;
        }
    // Finder info first, the resource fork last, as other writers lay them out.
    entries.emplace_back(id, bytes);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        auto rank = [](uint32_t i) { return i == kResourceFork ? 2 : i == kFinderInfo ? 0 : 1; };
        return rank(a.first) < rank(b.first);
    });
}

void AppleDouble::removeEntry(uint32_t id)
{
    // Removes every entry with the id, where setEntry replaces just the first.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == id; }),
                  entries.end());
}

QString appleDoublePath(const QString& path)
{
    // A relative path is made absolute against the current folder: "/a/b.txt" gives "/a/._b.txt".
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1String("/._") + info.fileName();
}

}  // namespace zfiles
