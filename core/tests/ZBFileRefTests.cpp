/*
 * Runs file references against real files in temporary folders and checks the results through
 * plain Qt calls. A reference is made from a path, the item is then renamed, replaced, deleted,
 * copied or trashed, and the same reference is asked again, so the tests show what it holds by
 * itself and what it looks up anew. Refusals are checked together with what must remain on disk
 * afterwards. The trash tests also change environment variables and the current folder, which
 * belong to the whole process, and put them back at the end.
 */
#include "Bundle.h"
#include "FileSystem.h"
#include "ZBFileIO.h"
#include "ZBFileRef.h"
#include "ZError.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include <unistd.h>

namespace {

using ztest::writeFile;

// The marker text keeps a file that cannot be read from comparing equal to an empty one.
QByteArray contents(const QString& path)
{
    return ztest::readFile(path, "<unreadable>");
}

// Each test gets its own folder, removed with the fixture, so fixed names such as "a.tex" cannot
// clash between tests.
class FileRefTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString at(const QString& name) const { return dir.filePath(name); }
};

}  // namespace

TEST(FileRefForm, OnlyTheFileReferenceFormIsMade)
{
    EXPECT_EQ(osVersion(), 0x0A0F00u);
    EXPECT_TRUE(ZBFileRef::prefersURL());
    // The cast looks at the dynamic type. Other tests rely on this result when they static_cast a
    // reference to ZBURLFileRef.
    EXPECT_NE(dynamic_cast<ZBURLFileRef*>(ZBFileRef::fileRefWithPath("/tmp").get()), nullptr);
}

TEST_F(FileRefTest, FollowsItsItemThroughARenameAndAMove)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("elsewhere"));
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(writeFile(at("a.tex"), "x"));
    // The copy is taken before the first rename and not asked until after the second, so it has to
    // follow the item on its own.
    const ZBFileRefPtr copy = ref->copyWithZone();
    ASSERT_TRUE(QFile::rename(at("a.tex"), at("b.tex")));  // renamed behind the reference's back
    EXPECT_EQ(ref->filePath(), at("b.tex"));
    EXPECT_EQ(ref->fileName(), QString("b.tex"));
    ASSERT_TRUE(QFile::rename(at("b.tex"), at("elsewhere/c.tex")));
    EXPECT_EQ(ref->filePath(), at("elsewhere/c.tex"));
    EXPECT_TRUE(ref->fileExists());
    EXPECT_EQ(copy->filePath(), at("elsewhere/c.tex"));
    // renameTo takes a bare name, and the item stays in the folder it is in now, here "elsewhere".
    ASSERT_TRUE(ref->renameTo("d.tex"));
    EXPECT_EQ(ref->filePath(), at("elsewhere/d.tex"));
}

TEST_F(FileRefTest, AMissingItemKeepsItsPathAndExistsOnceMade)
{
    // A reference may be made before its item exists. Until then the size reads 0, the time is NaN
    // and the date is an empty optional.
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(at("later.tex"));
    EXPECT_FALSE(ref->fileExists());
    EXPECT_EQ(ref->fileName(), QString("later.tex"));
    EXPECT_EQ(ref->fileSize(), 0u);
    // NaN is unequal even to itself, so this has to be tested with isnan and not by comparison.
    EXPECT_TRUE(std::isnan(ref->modificationTime()));
    EXPECT_FALSE(ref->modificationDate());
    // The file is made behind the same reference, which must notice it without being built again.
    writeFile(at("later.tex"), "12345");
    EXPECT_TRUE(ref->fileExists());
    EXPECT_EQ(ref->fileSize(), 5u);
    EXPECT_FALSE(std::isnan(ref->modificationTime()));
    const auto fsPath = ref->fileSystemPath();
    ASSERT_TRUE(fsPath);
    EXPECT_EQ(fsPath->back(), '\0');
    // The terminating zero byte is part of the array, hence one more than the UTF-8 length of the
    // path.
    EXPECT_EQ(fsPath->size(), at("later.tex").toUtf8().size() + 1);
}

TEST_F(FileRefTest, AFileReplacedAtItsPathIsTheOneNamed)
{
    // The reference is made while the old file exists. Once that item is gone there is nothing to
    // follow, so the path decides and the new file is read, as when a program rewrites its output.
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(writeFile(at("out.dvi"), "old"));
    ASSERT_TRUE(QFile::remove(at("out.dvi")));
    writeFile(at("out.dvi"), "new run");
    EXPECT_EQ(ref->filePath(), at("out.dvi"));
    EXPECT_EQ(*ref->readData(), QByteArray("new run"));
}

TEST(FileRefPaths, PathContainment)
{
    struct Case {
        const char* folder;
        const char* path;
        bool inside;
    };
    // Containment goes by whole path components: "/a/bc" begins with "/a/b" but lies beside it. A
    // trailing slash on the folder makes no difference, a folder is not inside itself, and an
    // empty string on either side gives false.
    const Case cases[] = {
        // clang-format off
        {"/a/b", "/a/b/c", true}, {"/a/b", "/a/bc", false}, {"/a/b/", "/a/b/c", true},
        {"/a/b", "/a/b", false},  {"", "/a", false},        {"/a/b", "", false},
        {"/", "/x", true},
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPathInFolder(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

TEST_F(FileRefTest, ParentsChildrenAndEquality)
{
    // The root is where a walk up through the parents ends, with a null reference.
    EXPECT_EQ(ZBFileRef::fileRefWithPath("/")->parent(), nullptr);
    EXPECT_EQ(ZBFileRef::fileRefWithPath("/usr")->parent()->filePath(), QString("/"));
    const ZBFileRefPtr folder = ZBFileRef::fileRefWithPath(dir.path());
    EXPECT_FALSE(folder->isInDirectory(*folder));
    writeFile(at("x"), "");
    const ZBFileRefPtr child = folder->findChildWithName("x");
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->isInDirectory(*folder));
    EXPECT_EQ(folder->findChildWithName("missing"), nullptr);
    // A child name must be a single component. An empty name would mean the folder itself, and
    // "../etc" would lead out of it.
    EXPECT_EQ(folder->findChildWithName(""), nullptr);
    EXPECT_EQ(folder->findChildWithName("../etc"), nullptr);
    // Equality is about the item and not the spelling of the path, so "./x" equals "x".
    EXPECT_TRUE(child->isEqual(ZBFileRef::fileRefWithPath(at("./x")).get()));
    // The link points back at the folder that holds it, so "linked/x" reaches the same file as "x"
    // by a longer path.
    ASSERT_TRUE(QFile::link(dir.path(), at("linked")));
    EXPECT_TRUE(child->isEqual(ZBFileRef::fileRefWithPath(at("linked/x")).get()));
    EXPECT_FALSE(child->isEqual(folder.get()));
    // Neither exists: the same place through a link still counts as equal.
    EXPECT_TRUE(ZBFileRef::fileRefWithPath(at("no"))->isEqual(ZBFileRef::fileRefWithPath(at("linked/no")).get()));
    // A missing item never equals the existing one here, although both lie in the same folder.
    EXPECT_FALSE(ZBFileRef::fileRefWithPath(at("no"))->isEqual(child.get()));
    // The brother found is the link itself. Its path is not replaced by the path of the folder it
    // points to.
    EXPECT_EQ(child->findBrotherWithName("linked")->filePath(), at("linked"));
}

TEST_F(FileRefTest, CreatingOverAnExistingFileLeavesItWhole)
{
    const ZBFileRefPtr folder = ZBFileRef::fileRefWithPath(dir.path());
    writeFile(at("kept.txt"), "user data");
    // Creating a file whose name is taken by a file succeeds and refers to that file, with its
    // bytes untouched. The result therefore does not tell whether a file was made.
    const ZBFileRefPtr again = folder->createChildWithName("kept.txt");
    ASSERT_TRUE(again);
    EXPECT_EQ(contents(at("kept.txt")), QByteArray("user data"));
    ASSERT_TRUE(folder->createChildDirWithName("sub"));
    // Folders are stricter than files: any existing item of that name, even a folder, makes
    // createChildDirWithName fail. A file cannot be created over a folder either.
    EXPECT_EQ(folder->createChildWithName("sub"), nullptr);
    EXPECT_EQ(folder->createChildDirWithName("sub"), nullptr);
    EXPECT_EQ(folder->createChildDirWithName("kept.txt"), nullptr);
    EXPECT_EQ(folder->createChildWithName(""), nullptr);
    EXPECT_EQ(folder->createChildWithName("a/b"), nullptr);
    // The parent "none" does not exist, and it is not made on the way.
    EXPECT_EQ(ZBFileRef::fileRefWithPath(at("none"))->createChildDirWithName("x"), nullptr);
}

TEST_F(FileRefTest, DeletingAFolderNeverTakesItsContents)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("full/inner"));
    writeFile(at("full/inner/f"), "x");
    // Only an empty folder can be deleted. The file two levels down is checked afterwards, because
    // a recursive delete that failed late could also return false.
    EXPECT_FALSE(ZBFileRef::fileRefWithPath(at("full"))->deleteFile());
    EXPECT_TRUE(QFile::exists(at("full/inner/f")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("empty"));
    EXPECT_TRUE(ZBFileRef::fileRefWithPath(at("empty"))->deleteFile());
    EXPECT_TRUE(ZBFileRef::fileRefWithPath(at("full/inner/f"))->deleteFile());
    // The file went in the line before, so deleting it again reports failure and not success.
    EXPECT_FALSE(ZBFileRef::fileRefWithPath(at("full/inner/f"))->deleteFile());
}

TEST_F(FileRefTest, RenameRefusesBadNamesAndExistingItems)
{
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(writeFile(at("a"), "a"));
    writeFile(at("taken"), "other");
    // 256 characters is one more than a file name may have; the 255 at the end of the test just
    // fit.
    const QString longName = QString(256, QChar('n'));
    // Only 128 characters, but each takes 3 bytes, so a check that counted characters would let
    // this name through.
    const QString longBytes = QString(128, QChar(0x3042));  // 384 bytes in UTF-8
    // One reference goes through all the bad names. After each refusal it must still name "a", or
    // the next round would start from a wrong state.
    for (const QString& bad : {QString(), longName, longBytes, QString("x/y"), QString(".."), QString("taken")}) {
        EXPECT_FALSE(ref->renameTo(bad)) << bad.toStdString();
        EXPECT_EQ(ref->filePath(), at("a"));
    }
    EXPECT_EQ(contents(at("taken")), QByteArray("other"));
    EXPECT_TRUE(ref->renameTo(QString(255, QChar('n'))));
}

TEST_F(FileRefTest, TypeCreatorAndPermissions)
{
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(writeFile(at("t.tex"), ""));
    // Both start at 1, so the 0 read for the creator of a new file must have been written by the
    // call.
    uint32_t creator = 1, type = 1;
    ASSERT_TRUE(ref->getHFSSign_hfsType(&creator, &type));
    EXPECT_EQ(creator, 0u);
    ASSERT_TRUE(ref->setHFSSign_hfsType(0x6D52766E, 0x54455854));  // mRvn, TEXT
    // 0xFFFFFFFF as creator means leave it alone: the creator set one line earlier is read back
    // unchanged while the type is the new one.
    ASSERT_TRUE(ref->setHFSSign_hfsType(0xFFFFFFFF, 0x75746638));  // the type only
    ASSERT_TRUE(ref->getHFSSign_hfsType(&creator, &type));
    EXPECT_EQ(creator, 0x6D52766Eu);
    EXPECT_EQ(type, 0x75746638u);
    ASSERT_TRUE(ref->setPermissionMode(0640));
    uint16_t mode = 0;
    ASSERT_TRUE(ref->getPermissionMode(&mode));
    EXPECT_EQ(mode, 0640);
    // The same values must also show in the attribute dictionary, which is reached through the
    // concrete class.
    const auto attrs = static_cast<ZBURLFileRef*>(ref.get())->attributes();
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->integer_ForKey(QString(ZFileAttr::HFSTypeCode)), 0x75746638);
    EXPECT_EQ(attrs->integer_ForKey(QString(ZFileAttr::PosixPermissions)), 0640);
}

TEST_F(FileRefTest, ReadWriteEmptyAndCopy)
{
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(at("w.txt"));
    // A missing file gives an empty optional, which differs from the empty array of an existing
    // empty file.
    EXPECT_FALSE(ref->readData());
    EXPECT_TRUE(ref->writeData(QByteArray("hello")));
    EXPECT_TRUE(ref->writeData(std::nullopt));  // nothing given: nothing written
    EXPECT_EQ(*ref->readMutableData(), QByteArray("hello"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("into"));
    const ZBFileRefPtr into = ZBFileRef::fileRefWithPath(at("into"));
    // Set before copying, so that the creator read from the copy below proves that this data
    // travels with the file.
    ASSERT_TRUE(ref->setHFSSign_hfsType(0x6D52766E, 0x54455854));
    // A null name keeps the source's own name, giving "into/w.txt".
    EXPECT_TRUE(ref->copyIntoDirectory_rename(*into, QString()));
    EXPECT_FALSE(ref->copyIntoDirectory_rename(*into, QString()));  // never over an existing item
    EXPECT_TRUE(ref->copyIntoDirectory_rename(*into, "renamed.txt"));
    uint32_t creator = 0;
    // Either output may be null when the caller wants only the other value.
    ASSERT_TRUE(ZBFileRef::fileRefWithPath(at("into/w.txt"))->getHFSSign_hfsType(&creator, nullptr));
    EXPECT_EQ(creator, 0x6D52766Eu);
    EXPECT_EQ(contents(at("into/renamed.txt")), QByteArray("hello"));
    // A folder onto an existing folder copies its direct contents.
    ASSERT_TRUE(QDir(dir.path()).mkpath("src/into"));
    writeFile(at("src/into/one"), "1");
    ASSERT_TRUE(QDir(dir.path()).mkpath("dest/into"));
    // Unlike a file, a folder whose name is taken at the destination is not refused: "one" arrives
    // in the existing "dest/into".
    EXPECT_TRUE(ZBFileRef::fileRefWithPath(at("src/into"))
                    ->copyIntoDirectory_rename(*ZBFileRef::fileRefWithPath(at("dest")), QString()));
    EXPECT_EQ(contents(at("dest/into/one")), QByteArray("1"));
    EXPECT_TRUE(ref->makeEmpty());
    EXPECT_EQ(ref->fileSize(), 0u);
}

TEST_F(FileRefTest, TrashFollowsTheItemIntoTheTrash)
{
    // Whether the variable was set is kept apart from its value, since qgetenv gives an empty
    // array for an unset one.
    const bool hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    ASSERT_TRUE(QDir(dir.path()).mkpath("xdg/Trash"));
    qputenv("XDG_DATA_HOME", at("xdg").toLocal8Bit());
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(writeFile(at("gone.tex"), "x"));
    EXPECT_FALSE(ref->isInTrashFolder());
    ASSERT_TRUE(ref->moveToTrashFolder());
    EXPECT_FALSE(QFile::exists(at("gone.tex")));
    // The reference follows the item, so it still exists, now under the trash.
    EXPECT_TRUE(ref->fileExists());
    EXPECT_TRUE(ref->isInTrashFolder());
    EXPECT_TRUE(ref->filePath().startsWith(at("xdg/Trash/files/"))) << ref->filePath().toStdString();
    // An empty value is not the same as none: later trash moves would land in the current folder.
    if (hadData)
        qputenv("XDG_DATA_HOME", oldData);
    else
        qunsetenv("XDG_DATA_HOME");
}

// Qt made the home Trash only inside an existing data folder; without one its files/ and
// info/ went into the current folder. Neither the data folder nor the Trash exist here.
TEST_F(FileRefTest, TrashIsMadeInTheDataFolderAndNothingLandsInTheCurrentFolder)
{
    struct Case {
        const char* name;
        const char* dataHome;  // XDG_DATA_HOME under the test folder, null for unset
        const char* trash;     // where the Trash must be
    };
    const Case cases[] = {
        {"data home set but missing", "missing/data", "missing/data/Trash"},
        {"data home unset", nullptr, "home/.local/share/Trash"},
    };
    // Pairs the "was set" flag with the value for restore at the end of the test.
    auto saved = [](const char* var) { return std::make_pair(qEnvironmentVariableIsSet(var), qgetenv(var)); };
    const auto oldData = saved("XDG_DATA_HOME"), oldHome = saved("HOME");
    const QString oldCwd = QDir::currentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, so no folder made by the first can help the second.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        auto in = [&](const QString& n) { return root.filePath(n); };
        // Only "home" and "cwd" are made. The data folder has to stay missing, since making it is
        // what the move is tested for.
        ASSERT_TRUE(QDir(root.path()).mkpath("home"));
        ASSERT_TRUE(QDir(root.path()).mkpath("cwd"));
        qputenv("HOME", in("home").toLocal8Bit());
        if (c.dataHome)
            qputenv("XDG_DATA_HOME", in(c.dataHome).toLocal8Bit());
        else
            qunsetenv("XDG_DATA_HOME");
        // The current folder is empty at this point, so anything found in it later was put there
        // by the move.
        ASSERT_TRUE(QDir::setCurrent(in("cwd")));

        const QString original = writeFile(in("gone.tex"), "\\bye\n");
        const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(original);
        ASSERT_TRUE(ref->moveToTrashFolder());
        // Left again right after the move, before the checks and before root deletes the folder.
        QDir::setCurrent(oldCwd);

        // Hidden entries are counted too, or a stray dot folder would go unnoticed.
        EXPECT_TRUE(QDir(in("cwd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << QDir(in("cwd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(original));
        const QString trash = in(c.trash);
        EXPECT_EQ(contents(trash + "/files/gone.tex"), QByteArray("\\bye\n"));
        EXPECT_EQ(ref->filePath(), trash + "/files/gone.tex");
        EXPECT_TRUE(ref->isInTrashFolder());
        const QByteArray info = contents(trash + "/info/gone.tex.trashinfo");
        EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.toStdString();
        // The info file keeps the original path percent-encoded, with the slashes left as they
        // are. The line breaks around it make sure that it is a whole line.
        EXPECT_TRUE(info.contains("\nPath=" + QUrl::toPercentEncoding(original, "/") + "\n")) << info.toStdString();
        EXPECT_TRUE(info.contains("\nDeletionDate=")) << info.toStdString();
        // The new Trash must not be readable or writable by other users.
        EXPECT_EQ(QFile::permissions(trash) & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    }
    auto restore = [](const char* var, const std::pair<bool, QByteArray>& v) {
        if (v.first)
            qputenv(var, v.second);
        else
            qunsetenv(var);
    };
    restore("XDG_DATA_HOME", oldData);
    restore("HOME", oldHome);
}

TEST_F(FileRefTest, FileIOReadsWritesAndReportsRefusals)
{
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(writeFile(at("io.bin"), QByteArray(100, 'a')));
    // Starts as true, so the check below shows that the call resets it: a missing file is a
    // failure but not a denial.
    bool denied = true;
    EXPECT_EQ(ZBFileIO::fileIOWithFRef_permission_accessDenied(ZBFileRef::fileRefWithPath(at("none")), 1, &denied),
              nullptr);
    EXPECT_FALSE(denied);
    // Permission 0 asks for neither reading nor writing and opens nothing. As used here, 1 reads,
    // 2 writes and 3 does both.
    EXPECT_EQ(ZBFileIO::fileIOWithFRef_permission_accessDenied(ref, 0, &denied), nullptr);
    {
        auto io = ZBFileIO::fileIOWithFRef_permission_accessDenied(ref, 1, &denied);
        ASSERT_TRUE(io);
        // 100 bytes are asked for at position 60 of a 100-byte file, so the 40 that remain are
        // returned.
        EXPECT_EQ(io->readDataOfLength_position(100, 60)->size(), 40);
        // The read before left the position at the end. That gives an empty array and not an empty
        // optional, so the end of the file is not an error.
        EXPECT_EQ(io->readDataOfLength(10)->size(), 0);
        EXPECT_FALSE(io->makeEmpty());  // opened for reading: the failure is reported
        EXPECT_FALSE(io->writeData("x"));
        EXPECT_FALSE(io->accessDenied());
    }
    {
        auto io = ZBFileIO::fileIOWithFRef_permission_accessDenied(ref, 3);
        ASSERT_TRUE(io);
        // Moves to position 100, so "tail" is appended there and the read at 100 finds it.
        EXPECT_TRUE(io->seekToLast());
        EXPECT_TRUE(io->writeData("tail"));
        EXPECT_EQ(*io->readDataOfLength_position(4, 100), QByteArray("tail"));
        EXPECT_TRUE(io->makeEmpty());
        io->close();
        // After close the object still exists, but its calls fail.
        EXPECT_FALSE(io->seekToLast());
    }
    EXPECT_EQ(ref->fileSize(), 0u);
    if (geteuid() != 0) {  // root writes everywhere
        ASSERT_TRUE(ref->setPermissionMode(0444));
        EXPECT_EQ(ZBFileIO::fileIOWithFRef_permission_accessDenied(ref, 2, &denied), nullptr);
        EXPECT_TRUE(denied);
    }
}

TEST_F(FileRefTest, AFileErrorNamesTheReferencedFile)
{
    // Set before the throw so that the message can be built from the test's own resources.
    setMainBundleResourcePath(QStringLiteral(ZB_TEST_RESOURCE_DIR));
    // The file is never created: the error needs only the name, and the message ends with that
    // name and not the whole path.
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(at("report.tex"));
    try {
        throwFileError("File.Read", ref);
        FAIL() << "nothing thrown";
    } catch (const ZFileErr& e) {
        EXPECT_EQ(e.key(), QString("File.Read"));
        EXPECT_TRUE(lastErrorMessage().endsWith("(report.tex)")) << lastErrorMessage().toStdString();
    }
    // A null key stands for no error, so the call simply returns.
    EXPECT_NO_THROW(throwFileError(QString(), ref));
}
