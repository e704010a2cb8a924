/*
 * Saves real files with safeSaveData in a fresh temporary directory for each test and compares
 * what is on disk before and after. The successful saves check that a new file replaces the old
 * one while its mode, type, creator, resource fork and creation date carry over. The failing ones
 * check that the old bytes stay when the fork cannot be read or the folder refuses new entries.
 * The last test kills a child process during the save and accepts just the complete old or the
 * complete new contents.
 */
#include "AppleDouble.h"
#include "FileSystem.h"
#include "ForkStore.h"
#include "ResourceMap.h"
#include "ZBSafeSave.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ztest::writeFile;

// Makes a folder refuse new entries, for root too (the immutable flag), else by its mode.
bool makeFolderReadOnly(const QString& path, bool on)
{
    // Root is not held back by permission bits, so the mode alone would only stop an ordinary
    // user.
    if (geteuid() != 0)
        return QFile::setPermissions(path, on ? QFile::ReadOwner | QFile::ExeOwner
                                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes. If the filesystem
    // does not support this, ok turns false and the write below is skipped.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

TEST(SafeSave, KeepsModeTypeCreatorForkAndCreationDate)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("doc.tex"), "old text");
    // Owner read and write plus group read is 0640, the mode expected after the save.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    ASSERT_TRUE(file->setHFSSign_hfsType(0x6D52766E, 0x54455854));
    zfiles::ResourceMap map;
    map.put({zfiles::fourCharCode("Plst"), 1000, std::nullopt, 0, QByteArray("<plist/>")});
    ASSERT_TRUE(file->writeResFork_accessDenied(map.serialize(), nullptr));
    ASSERT_TRUE(zfiles::setBirthTime(path, 100.0));
    // Taken once the setup is done, so a different inode later can only come from the save.
    const auto inodeBefore = zfiles::statPath(path)->inode;

    // Both outputs start with the opposite of what is expected, so a save that leaves them unset
    // fails the checks.
    bool denied = true;
    QString warning = "x";
    ASSERT_TRUE(safeSaveData(file, "new text", &denied, &warning));
    EXPECT_FALSE(denied);
    EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
    EXPECT_EQ(ztest::readFile(path), QByteArray("new text"));
    EXPECT_NE(zfiles::statPath(path)->inode, inodeBefore);  // a new file took the old one's place
    EXPECT_EQ(file->filePath(), path);
    uint32_t creator = 0, type = 0;
    ASSERT_TRUE(file->getHFSSign_hfsType(&creator, &type));
    EXPECT_EQ(creator, 0x6D52766Eu);
    EXPECT_EQ(type, 0x54455854u);
    EXPECT_EQ(*file->readResFork(), map.serialize());
    EXPECT_DOUBLE_EQ(zfiles::birthTime(path), 100.0);
    uint16_t mode = 0;
    ASSERT_TRUE(file->getPermissionMode(&mode));
    EXPECT_EQ(mode, 0640);
    // Hidden entries are listed too, so a leftover temporary file or a "._" companion would show
    // up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"doc.tex"});
}

TEST(SafeSave, AForkInAppleDoubleStaysWithTheFile)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("big.tex"), "old");
    ASSERT_TRUE(zfiles::writeResourceForkData(path, QByteArray(50000, 'r')));
    // The rest proves something about AppleDouble only if the 50000 bytes really went there, so
    // the test stops otherwise.
    ASSERT_EQ(zfiles::resourceForkStoreOf(path), zfiles::ForkStore::AppleDouble);
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    ASSERT_TRUE(safeSaveData(file, "new"));
    EXPECT_EQ(file->readResFork()->size(), 50000);
}

TEST(SafeSave, AForkThatIsListedButCannotBeReadStopsTheSaveBeforeWriting)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("cut.tex"), "old");
    ASSERT_TRUE(zfiles::writeResourceForkData(path, QByteArray(50000, 'r')));
    ASSERT_EQ(zfiles::resourceForkStoreOf(path), zfiles::ForkStore::AppleDouble);
    // A "._" file cut short, as a copy that broke off: its header still lists the fork.
    ASSERT_TRUE(QFile::resize(zfiles::appleDoublePath(path), 2000));
    const auto inodeBefore = zfiles::statPath(path)->inode;
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    // The case needs these two answers to disagree: the fork is reported as present, yet reading
    // it yields nothing. Saving anyway would lose a fork the user still believes in.
    ASSERT_TRUE(file->hasResFork());
    ASSERT_FALSE(file->readResFork());

    bool denied = true;
    EXPECT_FALSE(safeSaveData(file, "new", &denied));
    // The failure comes from damaged data and not from missing rights, so denied has to be
    // cleared.
    EXPECT_FALSE(denied);
    EXPECT_EQ(ztest::readFile(path), QByteArray("old"));
    EXPECT_EQ(zfiles::statPath(path)->inode, inodeBefore);
    EXPECT_EQ(QFileInfo(zfiles::appleDoublePath(path)).size(), 2000);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"._cut.tex", "cut.tex"}));
}

TEST(SafeSave, ASaveIntoAReadOnlyFolderLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    const QString path = writeFile(dir.filePath("locked/doc.tex"), "precious");
    if (!makeFolderReadOnly(dir.filePath("locked"), true))
        GTEST_SKIP() << "cannot make a read-only folder here";
    bool denied = false;
    const bool saved = safeSaveData(ZBFileRef::fileRefWithPath(path), "replacement", &denied);
    // Undone before any check, so that the temporary directory can be removed whatever the
    // outcome.
    makeFolderReadOnly(dir.filePath("locked"), false);
    EXPECT_FALSE(saved);
    // As root the refusal comes from the immutable flag and not from the mode, and the value of
    // denied is left open.
    if (geteuid() != 0) {
        EXPECT_TRUE(denied);
    }
    EXPECT_EQ(ztest::readFile(path), QByteArray("precious"));
}

TEST(SafeSave, ASaveKilledHalfwayNeverLeavesAPartialFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("large.tex");
    // Sizes and fill bytes both differ, so a truncated or mixed file equals neither. The 48 MiB
    // also give the kill time to land during the write.
    const QByteArray oldData(8 << 20, 'o');
    const QByteArray newData(48 << 20, 'n');
    writeFile(path, oldData);
    for (int round = 0; round < 5; ++round) {
        // The pipe is a starting signal: the parent blocks in read until the child is about to
        // save, so the delay does not count process start-up.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, which skips destructors and so keeps it from removing
        // the parent's temporary directory.
        if (child == 0) {
            ::close(ready[0]);
            const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
            (void)!::write(ready[1], "g", 1);
            safeSaveData(file, newData);
            ::_exit(0);
        }
        ::close(ready[1]);
        char go = 0;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        ::close(ready[0]);
        // Later rounds let the writer get further before it dies.
        for (int spin = 0; spin < round * 200000; ++spin)
            (void)zfiles::pathExists(path);
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child guarantees that it writes nothing more once the file is read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const QByteArray now = ztest::readFile(path);
        EXPECT_TRUE(now == oldData || now == newData) << "round " << round << ": " << now.size() << " bytes";
        // A round may have finished its save, so the old contents are put back for the next one.
        writeFile(path, oldData);
    }
}
