// Resource look-ups by name and by index in the innermost open resource file.
#include "ForkStore.h"
#include "ResourceMap.h"
#include "ZResourceFork.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kTFM = zfiles::fourCharCode("*TFM");
constexpr uint32_t kOther = zfiles::fourCharCode("FONT");

// Stores the serialized map as an AppleDouble fork beside a small file, so that the look-ups work
// on what is parsed back from disk and not on the map object itself.
ZBFileRefPtr fileWithFork(const QTemporaryDir& dir, const QString& name, const zfiles::ResourceMap& map)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("body");
    f.close();
    EXPECT_TRUE(zfiles::writeResourceForkData(dir.filePath(name), map.serialize(), zfiles::ForkStore::AppleDouble));
    return ZBFileRef::fileRefWithPath(dir.filePath(name));
}

// The entries are chosen to collide: two names differ only in case, two types share id 128, and
// the other type sits between the first and second entries of the main one. The tests rely on this
// order of insertion.
zfiles::ResourceMap sampleMap()
{
    zfiles::ResourceMap map;
    map.put({kTFM, 128, QByteArray("Cmr10"), 0, QByteArray("first")});
    map.put({kOther, 128, QByteArray("cmr10"), 0, QByteArray("other type")});
    map.put({kTFM, 129, std::nullopt, 0, QByteArray("unnamed")});
    map.put({kTFM, 130, QByteArray("cmr10"), 0, QByteArray("lower")});
    // A resource name stores its length in one byte, so 255 is the longest possible.
    map.put({kTFM, 131, QByteArray(255, 'n'), 0, QByteArray("long")});
    return map;
}

}  // namespace

// The name of 256 bytes must find nothing. Cut to 255 it would match the long entry, and with its
// length wrapped to one byte it would become 0, an empty name.
TEST(ResourceLookup, ByNameIsExactAndBoundedInLength)
{
    QTemporaryDir dir;
    const ZBFileRefPtr file = fileWithFork(dir, "app", sampleMap());
    StResourceFile res(file, 1);
    ASSERT_TRUE(res.isOpen());
    struct Case {
        uint32_t type;
        QByteArray name;
        std::optional<QByteArray> data;
    } cases[] = {
        // clang-format off
        {kTFM, "Cmr10", QByteArray("first")},
        {kTFM, "cmr10", QByteArray("lower")},   // names compare byte for byte
        {kTFM, "CMR10", std::nullopt},
        {kOther, "cmr10", QByteArray("other type")},
        {kOther, "Cmr10", std::nullopt},
        {kTFM, "", std::nullopt},               // a resource without name is never found by name
        {kTFM, QByteArray(255, 'n'), QByteArray("long")},
        {kTFM, QByteArray(256, 'n'), std::nullopt},
        // clang-format on
    };
    // The comparison is between optionals, so a missing resource differs from one with empty data.
    // Names are shortened to 20 bytes in the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(readNamedResourceData(c.type, c.name), c.data) << c.name.left(20).toStdString();
}

TEST(ResourceLookup, CountAndIndexedInfoInMapOrder)
{
    QTemporaryDir dir;
    const ZBFileRefPtr file = fileWithFork(dir, "app", sampleMap());
    StResourceFile res(file, 1);
    ASSERT_TRUE(res.isOpen());
    EXPECT_EQ(countResourcesOfType(kTFM), 4);
    EXPECT_EQ(countResourcesOfType(kOther), 1);
    EXPECT_EQ(countResourcesOfType(zfiles::fourCharCode("none")), 0);
    const std::pair<int16_t, QByteArray> expected[] = {
        {128, "Cmr10"}, {129, ""}, {130, "cmr10"}, {131, QByteArray(255, 'n')}};
    // Index 2 must give id 129, although an entry of the other type was inserted second: the index
    // counts within one type.
    for (int i = 1; i <= 4; ++i) {
        int16_t id = 0;
        // The old content must be replaced even for the resource without a name, which gives an
        // empty string.
        QByteArray name = "stale";
        ASSERT_TRUE(getIndexedResourceInfo(kTFM, i, &id, &name)) << i;
        EXPECT_EQ(id, expected[i - 1].first);
        EXPECT_EQ(name, expected[i - 1].second);
    }
    int16_t id = 7;
    QByteArray name = "kept";
    // Valid indexes run from 1 to 4, so 5 is the first one past the end. On failure both outputs
    // keep their former values.
    for (int bad : {0, -1, 5}) {
        EXPECT_FALSE(getIndexedResourceInfo(kTFM, bad, &id, &name)) << bad;
        EXPECT_EQ(id, 7);
        EXPECT_EQ(name, "kept");
    }
    // Null pointers are accepted for outputs the caller does not want.
    EXPECT_TRUE(getIndexedResourceInfo(kTFM, 1, nullptr, nullptr));
}

TEST(ResourceLookup, OnlyTheInnermostOpenFileCounts)
{
    QTemporaryDir dir;
    // With no file open the look-ups report nothing found.
    EXPECT_EQ(countResourcesOfType(kTFM), 0);
    EXPECT_FALSE(readNamedResourceData(kTFM, "Cmr10"));
    const ZBFileRefPtr outer = fileWithFork(dir, "outer", sampleMap());
    zfiles::ResourceMap small;
    small.put({kTFM, 1, QByteArray("inner"), 0, QByteArray("inner data")});
    const ZBFileRefPtr inner = fileWithFork(dir, "inner", small);
    StResourceFile a(outer, 1);
    {
        StResourceFile b(inner, 1);
        ASSERT_TRUE(b.isOpen());
        EXPECT_EQ(countResourcesOfType(kTFM), 1);
        // The name exists in the outer file, but the search stops at the innermost one and does
        // not fall through.
        EXPECT_FALSE(readNamedResourceData(kTFM, "Cmr10"));
        EXPECT_EQ(readNamedResourceData(kTFM, "inner"), QByteArray("inner data"));
    }
    {
        // A scope that did not open hides the outer file too.
        StResourceFile missing(ZBFileRef::fileRefWithPath(dir.filePath("nothing")), 1);
        EXPECT_FALSE(missing.isOpen());
        EXPECT_EQ(countResourcesOfType(kTFM), 0);
        EXPECT_FALSE(getIndexedResourceInfo(kTFM, 1, nullptr, nullptr));
        EXPECT_FALSE(readNamedResourceData(kTFM, "Cmr10"));
    }
    // Once the inner scopes have closed, the outer file answers again with its four entries.
    EXPECT_EQ(countResourcesOfType(kTFM), 4);
}
