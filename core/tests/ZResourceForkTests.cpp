/*
 * Checks resource forks on temporary files at three levels: single resources, the whole fork and
 * memory handles. A StResourceFile makes its file the current one for as long as the object lives,
 * and the free functions that get or replace resources act on the innermost such object. Tests
 * therefore depend on scopes: one is closed before the same file is reopened, and nested ones show
 * which file a call reaches. Mode 3 allows changes, mode 1 only reading, and mode 0 opens nothing.
 * The whole-fork tests go through ZBFileRef and need no open scope.
 */
#include "ForkStore.h"
#include "ResourceMap.h"
#include "ZResourceFork.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kPlst = zfiles::fourCharCode("Plst");
constexpr uint32_t kPfPl = zfiles::fourCharCode("PfPl");
constexpr uint32_t kPDFc = zfiles::fourCharCode("PDFc");

// Makes a file with four bytes of ordinary content and no resource fork. The QFile is flushed and
// closed when the function returns, so the caller gets a reference to a finished file.
ZBFileRefPtr newFile(const QTemporaryDir& dir, const QString& name)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("body");
    return ZBFileRef::fileRefWithPath(dir.filePath(name));
}

}  // namespace

TEST(ResourceFile, RoundTripThroughBothStores)
{
    QTemporaryDir dir;
    const QByteArray settings = QByteArray(5000, 's');  // too large for one attribute here
    for (zfiles::ForkStore store : {zfiles::ForkStore::ExtendedAttribute, zfiles::ForkStore::AppleDouble}) {
        const ZBFileRefPtr file = newFile(dir, store == zfiles::ForkStore::AppleDouble ? "d.tex" : "x.tex");
        // An empty map is written first so that the fork already exists in the store under test
        // when the scope below opens it.
        ASSERT_TRUE(zfiles::writeResourceForkData(file->filePath(), zfiles::ResourceMap().serialize(), store));
        {
            // The braces end this scope before the file is opened again, so the checks further
            // down see what a fresh open finds.
            StResourceFile res(file, 3);
            ASSERT_TRUE(res.isOpen());
            EXPECT_TRUE(replaceResource(QByteArray("<plist>editor</plist>"), kPlst, 1000));
            EXPECT_TRUE(replaceResource(QByteArray("previewer"), kPfPl, 1000));
            EXPECT_TRUE(replaceResource(settings, kPDFc, 9999));
            EXPECT_TRUE(replaceResource(QByteArray("second"), kPDFc, 9999));  // replaced, not added
        }
        StResourceFile res(file, 1);
        ASSERT_TRUE(res.isOpen());
        EXPECT_EQ(*getResourceData(kPlst, 1000), QByteArray("<plist>editor</plist>"));
        EXPECT_EQ(*getResourceData(kPfPl, 1000), QByteArray("previewer"));
        EXPECT_EQ(*getIndexedResourceData(kPDFc, 1), QByteArray("second"));
        // Indexes start at 1. Both writes used id 9999, so there is one resource of this type and
        // index 2 finds nothing.
        EXPECT_FALSE(getIndexedResourceData(kPDFc, 2));
        EXPECT_FALSE(getResourceData(kPlst, 1001));
        EXPECT_FALSE(replaceResource(QByteArray("x"), kPlst, 1));  // opened for reading only
    }
}

TEST(ResourceFile, CallsWithoutAnOpenFileFailAndNeverReachAnOuterOne)
{
    QTemporaryDir dir;
    const ZBFileRefPtr outer = newFile(dir, "outer.tex");
    EXPECT_FALSE(getResourceData(kPlst, 1000));
    EXPECT_FALSE(replaceResource(QByteArray("x"), kPlst, 1000));
    StResourceFile a(outer, 3);
    ASSERT_TRUE(replaceResource(QByteArray("outer"), kPlst, 1000));
    {
        // The flag starts with the opposite of the expected value, here and in the next block, so
        // the test fails if the constructor does not set it.
        bool ok = true;
        StResourceFile failed(ZBFileRef::fileRefWithPath(dir.filePath("missing")), 3, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(failed.isOpen());
        // The outer file does hold this resource. A scope that failed to open still hides it,
        // which keeps the write below from landing in the wrong file.
        EXPECT_FALSE(getResourceData(kPlst, 1000));
        EXPECT_FALSE(replaceResource(QByteArray("wrong file"), kPlst, 1000));
    }
    {
        bool ok = false;
        // Mode 0 reports success without opening anything, and hides the outer file as well.
        StResourceFile none(outer, 0, &ok);
        EXPECT_TRUE(ok);
        EXPECT_FALSE(none.isOpen());
        EXPECT_FALSE(getResourceData(kPlst, 1000));
    }
    // With the inner scopes gone the outer file is current again, and its data is unchanged.
    EXPECT_EQ(*getResourceData(kPlst, 1000), QByteArray("outer"));
}

TEST(ResourceFile, ReadingAFileWithoutForkOrWithADamagedOneFails)
{
    QTemporaryDir dir;
    const ZBFileRefPtr plain = newFile(dir, "plain.tex");
    // Opening for reading does not create a fork, whereas mode 3 also opens a file that has none,
    // as the next test shows.
    EXPECT_FALSE(StResourceFile(plain, 1).isOpen());
    const ZBFileRefPtr damaged = newFile(dir, "bad.tex");
    ASSERT_TRUE(zfiles::writeResourceForkData(damaged->filePath(), QByteArray(300, '\xff')));
    // A fork that cannot be parsed is refused even for writing, so its bytes are not replaced by a
    // new map.
    EXPECT_FALSE(StResourceFile(damaged, 3).isOpen());
    EXPECT_EQ(*zfiles::readResourceForkData(damaged->filePath()), QByteArray(300, '\xff'));  // left alone
    // Both temporaries above ended with their statements, so no file is open and even a removal
    // fails.
    EXPECT_TRUE(replaceResource(std::nullopt, kPlst, 1) == false);
}

TEST(ResourceFile, RemovingAMissingResourceSucceeds)
{
    QTemporaryDir dir;
    const ZBFileRefPtr file = newFile(dir, "r.tex");
    StResourceFile res(file, 3);
    ASSERT_TRUE(res.isOpen());
    EXPECT_TRUE(replaceResource(std::nullopt, kPlst, 1000));
    EXPECT_TRUE(replaceResource(QByteArray("v"), kPlst, 1000));
    EXPECT_TRUE(replaceResource(std::nullopt, kPlst, 1000));
    EXPECT_FALSE(getResourceData(kPlst, 1000));
}

TEST(WholeFork, AddWriteCopyAndRemove)
{
    QTemporaryDir dir;
    const ZBFileRefPtr file = newFile(dir, "a.tex");
    EXPECT_FALSE(file->hasResFork());
    EXPECT_FALSE(file->readResFork());
    // Starts at 1 so that the 0 expected below must have been written by the call.
    int32_t result = 1;
    EXPECT_TRUE(file->addResForkWithResultCode(&result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(file->addResForkWithResultCode(&result));  // already there counts as made
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(file->hasResFork());  // an empty fork
    ASSERT_TRUE(file->writeResFork_accessDenied(QByteArray(100, 'a'), nullptr));
    EXPECT_TRUE(file->writeResFork_accessDenied(QByteArray(), nullptr));  // nothing written
    EXPECT_EQ(file->readResFork()->size(), 100);
    // The shorter write replaces the whole fork: 10 bytes remain, not 100 with the first 10
    // changed.
    ASSERT_TRUE(file->writeResFork_accessDenied(QByteArray(10, 'b'), nullptr));
    EXPECT_EQ(*file->readResFork(), QByteArray(10, 'b'));
    const ZBFileRefPtr other = newFile(dir, "b.tex");
    ASSERT_TRUE(other->writeResFork_accessDenied(QByteArray("keep"), nullptr));
    // A source without a fork counts as success and leaves the target's own fork in place.
    EXPECT_TRUE(other->copyResForkFromFile(*newFile(dir, "empty.tex")));
    EXPECT_EQ(*other->readResFork(), QByteArray("keep"));
    EXPECT_TRUE(other->copyResForkFromFile(*file));
    EXPECT_EQ(*other->readResFork(), QByteArray(10, 'b'));
    EXPECT_TRUE(file->removeResFork());
    EXPECT_FALSE(file->hasResFork());
    // Adding a fork does not create a missing file.
    EXPECT_FALSE(ZBFileRef::fileRefWithPath(dir.filePath("none"))->addResFork());
}

TEST(Handles, CopyBytesBothWays)
{
    ZHandle h = handleFromData(QByteArray("abc"));
    ASSERT_NE(h, nullptr);
    // The handle holds bytes that may be changed in place, and dataFromHandle reads the changed
    // state. The caller has to dispose of the handle.
    h->bytes[0] = 'x';
    EXPECT_EQ(*dataFromHandle(h), QByteArray("xbc"));
    disposeHandle(h);
    EXPECT_FALSE(dataFromHandle(nullptr));
    disposeHandle(nullptr);
    ZHandle empty = handleFromData(QByteArray());
    // Empty data still gives a real handle; a null one would yield no value here instead of an
    // empty array.
    EXPECT_TRUE(dataFromHandle(empty)->isEmpty());
    disposeHandle(empty);
}
