/*
 * Exercises the lookup and creation of preference folders and files, and the main preference
 * file's reading and saving, on real files in a temporary folder. A pair joins a default root and
 * a user root, and a level number picks one of them: 1 for the default, 2 for the user's, with 8
 * added to make what is missing. Lookups report trouble by returning null and raising an alert,
 * which the fixture records, while ensureUserPrefSubfolder throws and leaves the alert to its
 * caller. The last test compares version numbers and needs no files.
 */
#include "Bundle.h"
#include "ZError.h"
#include "ZMainPrefFile.h"
#include "ZPrefFolders.h"
#include "RecordingAlerts.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ztest::writeFile;

// Holds one root of each kind in a fresh folder per test, and a recorder in place of real alerts.
class PrefFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        setMainBundleResourcePath(QStringLiteral(ZB_TEST_DATA_DIR "/../../resources"));
        setAlertPresenter(&alerts);
        // Only the default side starts with a TextPrefs folder. The user's root is empty, and the
        // tests rely on this difference.
        QDir().mkpath(home.filePath("app/DefaultPrefs/TextPrefs"));
        QDir().mkpath(home.filePath("Morvane Preferences"));
        pair.defaultFolder = ZBFileRef::fileRefWithPath(home.filePath("app/DefaultPrefs"));
        pair.userFolder = ZBFileRef::fileRefWithPath(home.filePath("Morvane Preferences"));
        pair.userFolderName = QStringLiteral("Morvane Preferences");
    }
    // The presenter was set to a member of this fixture, so it has to be taken back before the
    // fixture is destroyed, or a later alert would go to a dead object.
    void TearDown() override { setAlertPresenter(nullptr); }

    QTemporaryDir home;
    RecordingAlerts alerts;
    ZPrefFolderPair pair;
};

TEST_F(PrefFoldersTest, FolderLookupsByLevel)
{
    // The roots by their own names, at their own level.
    EXPECT_EQ(prefFolderItem(&pair, 1, "DefaultPrefs")->filePath(), pair.defaultFolder->filePath());
    EXPECT_EQ(prefFolderItem(&pair, 2, "Morvane Preferences")->filePath(), pair.userFolder->filePath());
    // At the user level the default root's name stands for the user's root.
    EXPECT_EQ(prefFolderItem(&pair, 2, "DefaultPrefs")->filePath(), pair.userFolder->filePath());

    // A default folder found, a missing user folder not made without flag 8, made with it.
    EXPECT_NE(prefFolderItem(&pair, 1, "TextPrefs"), nullptr);
    EXPECT_EQ(prefFolderItem(&pair, 2, "TextPrefs/Dictionary"), nullptr);
    // 10 is 2 + 8, the user level with making allowed. Only the last folder of the path is made,
    // so this fails until TextPrefs exists. The next two calls go in the order that works.
    EXPECT_EQ(prefFolderItem(&pair, 10, "TextPrefs/Dictionary"), nullptr);  // its parent is missing
    ASSERT_NE(prefFolderItem(&pair, 10, "TextPrefs"), nullptr);
    const ZBFileRefPtr made = prefFolderItem(&pair, 10, "TextPrefs/Dictionary");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(QFileInfo(home.filePath("Morvane Preferences/TextPrefs/Dictionary")).isDir());
    // Just one alert: a missing folder looked up without the flag is an ordinary answer and raises
    // none.
    EXPECT_EQ(alerts.modal.size(), 1u);  // the one that could not be made
    EXPECT_NE(alerts.modal[0].indexOf("TextPrefs/Dictionary"), -1);

    // No pair, no root.
    EXPECT_EQ(prefFolderItem(nullptr, 2, "TextPrefs"), nullptr);
    // A changed copy, so the fixture's own pair stays complete.
    ZPrefFolderPair noUser = pair;
    noUser.userFolder = nullptr;
    EXPECT_EQ(prefFolderItem(&noUser, 10, "TextPrefs"), nullptr);
}

TEST_F(PrefFoldersTest, FileInPlaceOfFolderAlertsIsNotDir)
{
    writeFile(home.filePath("Morvane Preferences/EditPalettes"), "x");
    EXPECT_EQ(prefFolderItem(&pair, 10, "EditPalettes"), nullptr);
    ASSERT_EQ(alerts.modal.size(), 1u);
    // The expected text is built by the same function, so this checks the message key and the
    // path, not the wording.
    EXPECT_EQ(alerts.modal[0], errorMessage("Preferences.IsNotDir", home.filePath("Morvane Preferences/EditPalettes")));
    // The file is left alone.
    EXPECT_TRUE(QFileInfo(home.filePath("Morvane Preferences/EditPalettes")).isFile());
}

TEST_F(PrefFoldersTest, FileItemsAndTheirLevels)
{
    writeFile(home.filePath("app/DefaultPrefs/TextPrefs/TextPref.plist"), "<plist/>");
    EXPECT_NE(prefFileItem(&pair, 1, "TextPrefs", "TextPref.plist"), nullptr);
    EXPECT_EQ(prefFileItem(&pair, 2, "TextPrefs", "TextPref.plist"), nullptr);  // no user TextPrefs
    EXPECT_TRUE(prefFilePath(&pair, 2, "TextPrefs", "TextPref.plist").isNull());

    // With the making flag a missing file is created empty in the user's root. A reader must
    // therefore expect a file of 0 bytes.
    const ZBFileRefPtr made = prefFileAtLevelOf(&pair, 10, "Morvane.pref.plist");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(QFileInfo(home.filePath("Morvane Preferences/Morvane.pref.plist")).isFile());
    EXPECT_EQ(QFileInfo(home.filePath("Morvane Preferences/Morvane.pref.plist")).size(), 0);

    // The reverse of the test above: a folder stands where a file is wanted, which gives null and
    // an alert of its own.
    QDir().mkpath(home.filePath("Morvane Preferences/Caches.plist"));
    EXPECT_EQ(prefFileAtLevelOf(&pair, 10, "Caches.plist"), nullptr);
    ASSERT_EQ(alerts.modal.size(), 1u);
    EXPECT_EQ(alerts.modal[0],
              errorMessage("Preferences.IsNotFile", home.filePath("Morvane Preferences/Caches.plist")));
}

TEST_F(PrefFoldersTest, EnsureUserPrefSubfolderMakesOrThrows)
{
    const ZBFileRefPtr parent = ZBFileRef::fileRefWithPath(home.path());
    // The folder is made on the first call. The same call later returns the same path, so callers
    // need not check beforehand.
    const ZBFileRefPtr made = ensureUserPrefSubfolder(parent, "Galvora Preferences");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isDirectory());
    // A second call finds it.
    EXPECT_EQ(ensureUserPrefSubfolder(parent, "Galvora Preferences")->filePath(), made->filePath());

    writeFile(home.filePath("taken"), "x");
    try {
        ensureUserPrefSubfolder(parent, "taken");
        FAIL() << "a file in the folder's place was taken";
    } catch (const ZError& e) {
        EXPECT_EQ(e.key(), "Preferences.IsNotDir");
        // The message is also kept for the caller, who can show it after catching the error.
        EXPECT_EQ(lastErrorMessage(), errorMessage("Preferences.IsNotDir", home.filePath("taken")));
    }

    if (geteuid() != 0) {  // root writes into a read-only folder anyway
        // Mode 0500 lets the owner list and enter the folder but not add to it, so making a
        // subfolder must fail. The write permission is given back after the check.
        QDir().mkpath(home.filePath("locked"));
        ::chmod(QFile::encodeName(home.filePath("locked")).constData(), 0500);
        try {
            ensureUserPrefSubfolder(ZBFileRef::fileRefWithPath(home.filePath("locked")), "sub");
            FAIL() << "a folder was made in a read-only folder";
        } catch (const ZError& e) {
            EXPECT_EQ(e.key(), "Preferences.CantMakeUserPref");
        }
        ::chmod(QFile::encodeName(home.filePath("locked")).constData(), 0700);
    }
    EXPECT_TRUE(alerts.modal.empty());  // the caller decides what to show
}

// Each step opens the same path with a new object, so what it finds comes from the disk and not
// from an earlier object's memory.
TEST_F(PrefFoldersTest, MainPrefFileReadsOnceAndWritesOnlyChanges)
{
    const QString path = home.filePath("Morvane Preferences/Morvane.pref.plist");
    {
        // Missing, empty and non-dictionary files have no contents and no version.
        ZMainPrefFile missing(ZBFileRef::fileRefWithPath(path));
        EXPECT_FALSE(missing.hasContents());
        EXPECT_TRUE(mainPrefFileVersion(missing).isNull());
        writeFile(path, "");
        ZMainPrefFile empty(ZBFileRef::fileRefWithPath(path));
        EXPECT_FALSE(empty.hasContents());
        writeFile(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
        ZMainPrefFile array(ZBFileRef::fileRefWithPath(path));
        EXPECT_FALSE(array.hasContents());
    }

    PlistDict root;
    root.set("Version", QStringLiteral("0.1"));
    root.set("Each", PlistDict());
    {
        ZMainPrefFile holder(ZBFileRef::fileRefWithPath(path));
        // Starts as the opposite of what is expected here, as it does below, so that the call has
        // to set it.
        bool wrote = false;
        ASSERT_TRUE(holder.writeContents(root, &wrote));
        EXPECT_TRUE(wrote);
    }
    ZMainPrefFile reader(ZBFileRef::fileRefWithPath(path));
    EXPECT_EQ(mainPrefFileVersion(reader), "0.1");
    ASSERT_TRUE(reader.hasContents());

    // The previewer's file keeps its version under "version".
    ZMainPrefFile lower(ZBFileRef::fileRefWithPath(path), QStringLiteral("version"));
    // The key is matched with its case, so the "Version" written above is not found under
    // "version".
    EXPECT_TRUE(mainPrefFileVersion(lower).isNull());

    // The same contents again: the bytes and the date stay.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    const ino_t inode = before.st_ino;
    // The dates are compared in whole seconds. Without the pause a rewrite could fall into the
    // same second and go unnoticed.
    sleep(1);
    {
        ZMainPrefFile holder(ZBFileRef::fileRefWithPath(path));
        bool wrote = true;
        ASSERT_TRUE(holder.writeContents(root, &wrote));
        EXPECT_FALSE(wrote);
    }
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // A save that put a new file in place would change the inode even if the date looked the same.
    EXPECT_EQ(after.st_ino, inode);

    // A change goes through the safe save: a new file takes the old one's place whole.
    root.set("Version", QStringLiteral("0.2"));
    {
        ZMainPrefFile holder(ZBFileRef::fileRefWithPath(path));
        ASSERT_TRUE(holder.writeContents(root));
    }
    ZMainPrefFile again(ZBFileRef::fileRefWithPath(path));
    EXPECT_EQ(mainPrefFileVersion(again), "0.2");
    QDir dir(home.filePath("Morvane Preferences"));
    // Hidden files are listed too, so a temporary or backup file left behind by the save would
    // raise the count above 1.
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).size(), 1)
        << dir.entryList(QDir::Files | QDir::Hidden).join(",").toStdString();
}

TEST_F(PrefFoldersTest, MainPrefFileWriteFailureIsReported)
{
    // A file where the folder should be: the write fails and says so.
    writeFile(home.filePath("notafolder"), "x");
    PlistDict root;
    root.set("Version", QStringLiteral("0.1"));
    // The path leads through a plain file, so the write cannot succeed, whatever user runs the
    // test.
    ZMainPrefFile holder(ZBFileRef::fileRefWithPath(home.filePath("notafolder/Morvane.pref.plist")));
    bool wrote = true;
    EXPECT_FALSE(holder.writeContents(root, &wrote));
    // A failed write must also clear the flag, which was set to true beforehand.
    EXPECT_FALSE(wrote);
    // The file that was in the way must keep its contents.
    QFile f(home.filePath("notafolder"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "x");
}

TEST(VersionNumbers, OrderByNumbers)
{
    // Parts are compared as numbers: 10 is above 9, and 01 equals 1. When one version runs out
    // first it is the lower, so "6.1" comes before "6.1c01" and an empty one before "0.1". After
    // an equal "6.1", a further ".1" ranks above "c01".
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        // clang-format off
        {"10.0", "6.1c01", 1},   // a plain string comparison puts "10.0" first
        {"6.1c01", "6.1c01", 0},
        {"6.1c02", "6.1c01", 1},
        {"6.1", "6.1c01", -1},
        {"6.2", "6.1c01", 1},
        {"6.1.1", "6.1c01", 1},
        {"0.1", "6.1c01", -1},
        {"6.01", "6.1", 0},
        {"6.10", "6.9", 1},
        {"", "0.1", -1},
        {"", "", 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersionNumbers(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the two sides must flip the sign exactly, so the result is always -1, 0 or 1
        // for these pairs and a sort by it is consistent.
        EXPECT_EQ(compareVersionNumbers(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

}  // namespace
