/*
 * Tests the resource map, the AppleDouble container, Finder info and the stores that keep a fork
 * beside or on a file, along with the file system calls for atomic writes and tree removal.
 * ResourceMap turns resources into fork bytes, writeResourceForkData puts these in an extended
 * attribute or an AppleDouble file, and readResourceForkData returns them from either. The tests
 * write real extended attributes, so the temporary folder must be on a file system that supports
 * them.
 */
#include "AppleDouble.h"
#include "FileSystem.h"
#include "ForkStore.h"
#include "ResourceMap.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace zfiles;

namespace {

// The QFile is closed as it goes out of scope, so the bytes are in the file before the caller uses
// the path.
QString makeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data = "data")
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

// A small fork that covers the uneven cases: one type with two ids, one of them negative, a named
// resource, one with attributes but no data, and two Plst entries added with other types between
// them.
ResourceMap sampleMap()
{
    ResourceMap m;
    m.put({fourCharCode("Plst"), 1000, std::nullopt, 0, QByteArray("<plist/>")});
    m.put({fourCharCode("PfPl"), 1000, QByteArray("prefs"), 0, QByteArray(3000, 'p')});
    m.put({fourCharCode("PDFc"), 9999, std::nullopt, 0x20, QByteArray()});
    m.put({fourCharCode("Plst"), -5, std::nullopt, 0, QByteArray("neg")});
    return m;
}

}  // namespace

TEST(ResourceMap, RoundTripKeepsTypesIdsNamesAndData)
{
    const QByteArray fork = sampleMap().serialize();
    // An empty array is how serialize reports a map that outgrew the format, so it must be ruled
    // out before parsing.
    ASSERT_FALSE(fork.isEmpty());
    QString error;
    const auto back = ResourceMap::parse(fork, &error);
    ASSERT_TRUE(back) << error.toStdString();
    ASSERT_EQ(back->resources().size(), 4u);
    EXPECT_EQ(back->find(fourCharCode("Plst"), 1000)->data, QByteArray("<plist/>"));
    EXPECT_EQ(*back->find(fourCharCode("PfPl"), 1000)->name, QByteArray("prefs"));
    EXPECT_EQ(back->find(fourCharCode("PDFc"), 9999)->attributes, 0x20);
    EXPECT_TRUE(back->find(fourCharCode("PDFc"), 9999)->data.isEmpty());
    // Indexes count from 1 in map order, not by id: -5 was put after 1000 and so comes second.
    EXPECT_EQ(back->indexed(fourCharCode("Plst"), 2)->id, -5);
    EXPECT_EQ(back->count(fourCharCode("Plst")), 2);
    // The type exists but the id doesn't, which gives null.
    EXPECT_EQ(back->find(fourCharCode("Plst"), 1), nullptr);
}

TEST(ResourceMap, EmptyMapIsAValidFork)
{
    // A map without resources still has a header and a map, so its fork isn't empty, unlike the
    // zero bytes refused below.
    const auto back = ResourceMap::parse(ResourceMap().serialize());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->resources().empty());
}

TEST(ResourceMap, DamagedForksAreRefused)
{
    const QByteArray good = sampleMap().serialize();
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray mapPastEnd = good;
    mapPastEnd[7] = char(0xF0);  // map offset far beyond the fork
    QByteArray longData = good;
    // Depends on serialize starting the data at byte 256. This is the high byte of the first
    // block's length, which becomes more than two billion.
    longData[256] = char(0x7F);  // first block claims a huge length
    QByteArray typeCount = good;
    // The map offset is the big-endian number in bytes 4 to 7. The uchar casts keep a byte of 0x80
    // or more from being sign-extended into the higher bits.
    const int mapOff = (uchar(good[4]) << 24) | (uchar(good[5]) << 16) | (uchar(good[6]) << 8) | uchar(good[7]);
    // The fixed part of the map takes 28 bytes: the header copy 16, then 4, 2, 2, 2 and 2. Next
    // comes the number of types less one, so the 2 stored for three types becomes 0x7F02, or
    // 32514.
    typeCount[mapOff + 28] = char(0x7F);  // thousands of types
    const Case cases[] = {
        // clang-format off
        {"empty", QByteArray()},
        {"header only", good.left(16)},
        {"truncated", good.left(good.size() - 10)},
        {"map past end", mapPastEnd},
        {"block too long", longData},
        {"type count", typeCount},
        // clang-format on
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(ResourceMap::parse(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(AppleDouble, RoundTripAndDamage)
{
    AppleDouble ad;
    // The entries are set with the fork first, so that the order checked below must come from
    // serialize and not from the calls.
    ad.setEntry(AppleDouble::kResourceFork, "fork");
    ad.setEntry(AppleDouble::kFinderInfo, QByteArray(32, 'f'));
    ad.setEntry(3, "real name");
    const QByteArray bytes = ad.serialize();
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("0005160700020000"));
    const auto back = AppleDouble::parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->entry(AppleDouble::kResourceFork), QByteArray("fork"));
    EXPECT_EQ(*back->entry(3), QByteArray("real name"));
    // Finder info is written first and the resource fork last, whatever the order of setEntry.
    EXPECT_EQ(back->entries.front().first, AppleDouble::kFinderInfo);
    EXPECT_EQ(back->entries.back().first, AppleDouble::kResourceFork);
    QByteArray bad = bytes;
    // The header takes 26 bytes and each descriptor 12: id, offset and length. Byte 7 of the first
    // descriptor is the low byte of its offset. With the data packed right after three
    // descriptors, 62 becomes 127, past the file's 107 bytes.
    bad[26 + 7] = char(0x7F);  // first entry's offset outside the file
    EXPECT_FALSE(AppleDouble::parse(bad));
    EXPECT_FALSE(AppleDouble::parse("not at all"));
}

TEST(FinderInfo, TypeAndCreatorLiveInTheFirstEightBytes)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir, "a.txt");
    // Starting from 1 shows that the zeros below were written by the call. A file without Finder
    // info reads as two zeros with success; a missing file fails.
    uint32_t type = 1, creator = 1;
    ASSERT_TRUE(readTypeAndCreator(path, &type, &creator));
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(creator, 0u);
    ASSERT_TRUE(writeTypeAndCreator(path, fourCharCode("TEXT"), fourCharCode("mRvn")));
    const auto raw = getXattr(path, kFinderInfoXattr);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), 32);
    EXPECT_EQ(raw->left(8), QByteArray("TEXTmRvn"));
    // 0xFFFFFFFF leaves a field as it is, so the type stays TEXT.
    ASSERT_TRUE(writeTypeAndCreator(path, 0xFFFFFFFF, fourCharCode("gVlv")));  // creator only
    ASSERT_TRUE(readTypeAndCreator(path, &type, &creator));
    EXPECT_EQ(type, fourCharCode("TEXT"));
    EXPECT_EQ(creator, fourCharCode("gVlv"));
    ASSERT_TRUE(writeTypeAndCreator(path, 0, 0));
    int err = 0;
    // Clearing both codes leaves nothing worth keeping, and the attribute is removed instead of
    // staying as zeros. ENODATA tells an absent attribute from any other failure.
    EXPECT_FALSE(getXattr(path, kFinderInfoXattr, &err));
    EXPECT_EQ(err, ENODATA);
    EXPECT_FALSE(readTypeAndCreator(dir.filePath("missing"), &type, &creator));
}

TEST(ForkStore, EachStoreWritesAndEitherIsRead)
{
    QTemporaryDir dir;
    const QByteArray fork = sampleMap().serialize();
    struct Case {
        const char* name;
        ForkStore store;
        ForkStore expected;
    };
    // The sample fork is about 3 KB, small enough for Automatic to choose the attribute.
    const Case cases[] = {
        {"attr.tex", ForkStore::ExtendedAttribute, ForkStore::ExtendedAttribute},
        {"double.tex", ForkStore::AppleDouble, ForkStore::AppleDouble},
        {"auto.tex", ForkStore::Automatic, ForkStore::ExtendedAttribute},
    };
    for (const Case& c : cases) {
        const QString path = makeFile(dir, c.name);
        ASSERT_TRUE(writeResourceForkData(path, fork, c.store)) << c.name;
        EXPECT_EQ(resourceForkStoreOf(path), c.expected) << c.name;
        const auto back = readResourceForkData(path);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(*back, fork) << c.name;
        // The AppleDouble file must exist exactly when that store was used, so no write leaves a
        // second copy.
        EXPECT_EQ(pathExists(appleDoublePath(path)), c.expected == ForkStore::AppleDouble) << c.name;
    }
}

TEST(ForkStore, ALargeForkGoesToAppleDoubleAndMovingBackRemovesIt)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir, "big.dvi");
    // Written before the fork, so that the end of the test can show the type outliving both moves.
    ASSERT_TRUE(writeTypeAndCreator(path, fourCharCode("ODVI"), fourCharCode("gVlv")));
    ResourceMap big;
    // Linux limits one attribute value to 65536 bytes, so 200000 can't be stored there.
    big.put({fourCharCode("PfPl"), 1000, std::nullopt, 0, QByteArray(200000, 'x')});
    ASSERT_TRUE(writeResourceForkData(path, big.serialize()));
    EXPECT_EQ(resourceForkStoreOf(path), ForkStore::AppleDouble);
    // The length is that of the fork alone, without the AppleDouble header and descriptors around
    // it.
    EXPECT_EQ(resourceForkLength(path), uint64_t(big.serialize().size()));
    // A small fork fits the attribute again; the AppleDouble copy must not shadow it.
    ASSERT_TRUE(writeResourceForkData(path, sampleMap().serialize()));
    EXPECT_EQ(resourceForkStoreOf(path), ForkStore::ExtendedAttribute);
    EXPECT_FALSE(pathExists(appleDoublePath(path)));
    uint32_t type = 0, creator = 0;
    ASSERT_TRUE(readTypeAndCreator(path, &type, &creator));
    EXPECT_EQ(type, fourCharCode("ODVI"));
}

TEST(ForkStore, FinderInfoInAppleDoubleIsReadWhenTheAttributeIsAbsent)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir, "old.tex");
    AppleDouble ad;
    QByteArray info(32, '\0');
    // Replaces eight bytes by eight, so the entry keeps its 32 bytes.
    info.replace(0, 8, "TEXTmRvn");
    ad.setEntry(AppleDouble::kFinderInfo, info);
    ad.setEntry(AppleDouble::kResourceFork, sampleMap().serialize());
    QFile f(appleDoublePath(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ad.serialize());
    // Closed here because the reads below open the file by its path and would miss bytes still in
    // the buffer.
    f.close();
    uint32_t type = 0, creator = 0;
    ASSERT_TRUE(readTypeAndCreator(path, &type, &creator));
    EXPECT_EQ(type, fourCharCode("TEXT"));
    EXPECT_EQ(creator, fourCharCode("mRvn"));
    EXPECT_EQ(*readResourceForkData(path), sampleMap().serialize());
}

TEST(ForkStore, ALinkInPlaceOfTheAppleDoubleFileIsNotFollowed)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir, "x.tex");
    const QString victim = makeFile(dir, "victim", "keep me");
    // The link sits at the very name the AppleDouble file would take. Writing through it would
    // overwrite victim, so the write must fail and leave the target's bytes alone.
    ASSERT_TRUE(QFile::link(victim, appleDoublePath(path)));
    EXPECT_FALSE(writeResourceForkData(path, sampleMap().serialize(), ForkStore::AppleDouble));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("keep me"));
}

TEST(FileSystem, AtomicWriteKeepsModeAttributesAndBirthTime)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir, "doc.tex", "old");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // The new content arrives in a new file renamed over the old one, so attributes, mode and
    // birth time survive just when the write carries them over.
    ASSERT_TRUE(setXattr(path, "user.test", "value"));
    // The half second shows that the fraction is kept too.
    const double born = 12345.5;
    const AtomicWriteResult r = writeFileAtomically(path, "new", born);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.lostAttributes.isEmpty());
    // The mask drops the file type bits. Owner read and write with group read is 0400 + 0200 +
    // 0040 = 0640.
    EXPECT_EQ(statPath(path)->mode & 0777, 0640u);
    EXPECT_EQ(*getXattr(path, "user.test"), QByteArray("value"));
    EXPECT_DOUBLE_EQ(birthTime(path), born);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new"));
}

TEST(FileSystem, RemoveTreeDoesNotFollowLinksOutOfTheTree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("tree/sub"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("outside"));
    makeFile(dir, "outside/precious");
    makeFile(dir, "tree/sub/f");
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), dir.filePath("tree/link")));
    // The link itself must go with the tree, but the folder it points to must keep its file.
    ASSERT_TRUE(removeTree(dir.filePath("tree")));
    EXPECT_FALSE(pathExists(dir.filePath("tree")));
    EXPECT_TRUE(pathExists(dir.filePath("outside/precious")));
}
