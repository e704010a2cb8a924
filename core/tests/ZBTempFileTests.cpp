/*
 * Checks how ZBTempFile and createUniqueChild pick names, create their folder and clean up. The
 * fixture points TMPDIR at its own directory, so the main folder appears there under the
 * application name. That folder is shared by the temporary files of the process, which is why
 * TearDown deletes it before the next test sets another TMPDIR. Failures show up as an exception
 * from the constructor and as null from the functions that return a reference.
 */
#include "FileSystem.h"
#include "ZBTempFile.h"
#include "ZError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points the process's temporary directory at a fresh folder for each test.
class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old value is kept because the environment belongs to the whole process and outlives
        // the test.
        mOldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir.path().toLocal8Bit());
        QCoreApplication::setApplicationName("Morvane");
    }
    void TearDown() override
    {
        ZBTempFile::deleteMainDirectory();
        qputenv("TMPDIR", mOldTmp);
    }
    QTemporaryDir dir;
    QByteArray mOldTmp;
};

}  // namespace

TEST_F(TempFileTest, NamesCountUpFromTheBody)
{
    // The three objects live at the same time, so each name is still taken when the next is
    // chosen.
    ZBTempFile a("UnixScript"), b("UnixScript"), c("UnixScript");
    EXPECT_EQ(a.fileRef()->fileName(), QString("UnixScript"));
    EXPECT_EQ(b.fileRef()->fileName(), QString("UnixScript1"));
    EXPECT_EQ(c.fileRef()->fileName(), QString("UnixScript2"));
    // The first "Temp 12" is used as it stands. For the second, the number and the space before it
    // are cut and counting starts at 1, which gives "Temp1".
    ZBTempFile d("Temp 12"), e("Temp 12");
    EXPECT_EQ(d.fileRef()->fileName(), QString("Temp 12"));
    EXPECT_EQ(e.fileRef()->fileName(), QString("Temp1"));
    ZBTempFile f("fig", "eps", true), g("fig", "eps", true);
    EXPECT_EQ(g.fileRef()->fileName(), QString("fig1.eps"));
    // An empty body cannot name a file, so "x" takes its place.
    ZBTempFile empty("");
    EXPECT_EQ(empty.fileRef()->fileName(), QString("x"));
}

TEST_F(TempFileTest, TheFolderIsPrivateAndAvoidsAnExistingOne)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("Morvane"));  // another copy's, or another user's
    ASSERT_TRUE(ZBTempFile::createMainDirectory());
    const ZBFileRefPtr main = ZBTempFile::mainDirectory();
    EXPECT_EQ(main->filePath(), dir.filePath("Morvane1"));
    // The mask drops the file type bits and leaves the permissions, here access for the owner
    // alone.
    EXPECT_EQ(zfiles::statPath(main->filePath())->mode & 0777, 0700u);
    const ZBFileRefPtr sub = ZBTempFile::makeSubDirectory("fonts");
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->isInDirectory(*main));
}

TEST_F(TempFileTest, AutoDeleteAndDeletingEverything)
{
    // The paths are copied out because both objects are destroyed at the end of the block, and
    // that is the moment under test.
    QString kept;
    QString dropped;
    {
        ZBTempFile keep("keep", false);
        ZBTempFile drop("drop");
        kept = keep.fileRef()->filePath();
        dropped = drop.fileRef()->filePath();
    }
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(dropped));
    // A link inside the folder is removed, never what it points to.
    ASSERT_TRUE(QDir(dir.path()).mkdir("outside"));
    // This file is the witness: following the link while deleting would take it along.
    QFile outside(dir.filePath("outside/precious"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    const ZBFileRefPtr main = ZBTempFile::mainDirectory();
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), main->filePath() + "/link"));
    ASSERT_TRUE(ZBTempFile::makeSubDirectory("sub"));
    EXPECT_TRUE(ZBTempFile::deleteAllContents());
    EXPECT_FALSE(main->fileExists());
    EXPECT_TRUE(QFile::exists(dir.filePath("outside/precious")));
    EXPECT_TRUE(ZBTempFile::deleteAllContents());  // none left: nothing to do
    // Everything is gone by now, so this constructor has to make the main folder again by itself.
    ZBTempFile next("again");
    EXPECT_TRUE(next.fileRef()->fileExists());
    EXPECT_TRUE(ZBTempFile::mainDirectory()->fileExists());
}

TEST_F(TempFileTest, UniqueChildrenAnywhereAndTheFailureOfTheFolder)
{
    const ZBFileRefPtr folder = ZBFileRef::fileRefWithPath(dir.path());
    const ZBFileRefPtr one = createUniqueChild(folder, "item", "txt", false);
    const ZBFileRefPtr two = createUniqueChild(folder, "item", "txt", false);
    // A null folder is accepted and the child is still created, here as a directory without
    // extension.
    const ZBFileRefPtr sub = createUniqueChild(nullptr, "item", QString(), true);
    ASSERT_TRUE(one && two && sub);
    EXPECT_EQ(two->fileName(), QString("item1.txt"));
    EXPECT_TRUE(sub->isDirectory());
    EXPECT_EQ(createUniqueChild(ZBFileRef::fileRefWithPath(dir.filePath("none")), "x", QString(), false), nullptr);
}

TEST_F(TempFileTest, AMissingTemporaryFolderFails)
{
    // The folder kept by an earlier test is gone by now, so the missing one is fetched.
    qputenv("TMPDIR", dir.filePath("none/deeper").toLocal8Bit());
    // The constructor has no return value to report the failure, so it throws, while
    // makeSubDirectory below answers the same cause with null.
    try {
        ZBTempFile failing("Body");
        FAIL() << "no error";
    } catch (const ZErrorWithOption& e) {
        EXPECT_EQ(e.key(), QString("File.Make"));
    }
    EXPECT_EQ(ZBTempFile::makeSubDirectory("x"), nullptr);
}
