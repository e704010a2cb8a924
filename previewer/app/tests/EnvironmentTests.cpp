// The preference folders at launch and the items the quit removes.
#include "AppTestSupport.h"

#include "Bundle.h"
#include "ZError.h"
#include "ZPreviewPrefEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes the parent folders first, because opening a QFile creates the file but never its folders.
// A test can so put a file deep inside a preference folder that no launch has made yet; a file
// already there is emptied and rewritten.
void writeText(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

TEST(EnvironmentTest, FirstLaunchMakesTheSubfolders)
{
    TestConfigHome home;
    setMainBundleResourcePath(galvoraResourceDir());
    // The variable belongs to the whole process and outlives a test, so it is cleared here; the
    // value compared below can then come only from this setup.
    qunsetenv("GalvoraTextPrefDir");
    ZPreviewPrefEnvironment env;
    const ZPreviewPrefEnvironment::SetupResult result = env.setup();
    ASSERT_TRUE(result.ok) << result.errorMessage.toStdString();
    for (const char* sub : {"resources", "texts", "texts/font maps", "texts/font maps/glyph_maps"})
        EXPECT_TRUE(QFileInfo(home.prefFolder() + '/' + sub).isDir()) << sub;
    // Both "texts" folders exist: the variable names both, default first.
    EXPECT_EQ(qgetenv("GalvoraTextPrefDir"),
              (galvoraResourceDir() + "/DefaultPrefs/texts\n" + home.prefFolder() + "/texts").toUtf8());
    EXPECT_TRUE(env.prefFileVersion().isEmpty());
}

TEST(EnvironmentTest, AFileInTheFolderPlaceStopsTheLaunch)
{
    struct Row {
        const char* blocked;
        const char* key;
    };
    // Each row puts a plain file at one level of the folder chain. For the second row, writeText
    // makes "Galvora Preferences" as a real folder and "texts" as a file in it, so setup has to
    // get past the first level and stop at the second.
    for (const Row& row :
         {Row{"Galvora Preferences", "Preferences.IsNotDir"}, Row{"Galvora Preferences/texts", "Preferences.IsNotDir"},
          Row{"Galvora Preferences/texts/font maps", "Preferences.IsNotDir"}}) {
        TestConfigHome home;
        setMainBundleResourcePath(galvoraResourceDir());
        writeText(home.path() + '/' + row.blocked, "in the way");
        ZPreviewPrefEnvironment env;
        const ZPreviewPrefEnvironment::SetupResult result = env.setup();
        EXPECT_FALSE(result.ok) << row.blocked;
        EXPECT_EQ(result.errorKey, QString::fromUtf8(row.key)) << row.blocked;
        // The message has to name the full path of the blocked place, not only the key's general
        // text.
        EXPECT_TRUE(result.errorMessage.contains(home.path() + '/' + row.blocked)) << result.errorMessage.toStdString();
    }
}

TEST(EnvironmentTest, MissingDefaultPrefsIsBroken)
{
    TestConfigHome home;
    QTemporaryDir empty;
    setMainBundleResourcePath(empty.path());
    ZPreviewPrefEnvironment env;
    const ZPreviewPrefEnvironment::SetupResult result = env.setup();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.broken);
    EXPECT_EQ(result.errorMessage, QStringLiteral("I am broken. Please reinstall me."));
    // The check for the defaults has to come before any folder is made: a broken bundle leaves the
    // home untouched.
    EXPECT_FALSE(QFileInfo::exists(home.prefFolder()));
    // The resource path stays set for the tests that follow, and the temporary folder is deleted
    // at the end of this one.
    setMainBundleResourcePath(galvoraResourceDir());
}

TEST(EnvironmentTest, TextPrefDirNeedsBothTextsFolders)
{
    // A resource folder whose "DefaultPrefs" has no "texts": the variable stays unset.
    TestConfigHome home;
    QTemporaryDir bundle;
    // "DefaultPrefs" itself exists, which is enough for setup to succeed; compare the test above,
    // where it is absent.
    QDir().mkpath(bundle.path() + "/DefaultPrefs");
    setMainBundleResourcePath(bundle.path());
    qunsetenv("GalvoraTextPrefDir");
    ZPreviewPrefEnvironment env;
    ASSERT_TRUE(env.setup().ok);
    EXPECT_TRUE(QFileInfo(home.prefFolder() + "/texts").isDir());
    EXPECT_TRUE(qgetenv("GalvoraTextPrefDir").isEmpty());
    setMainBundleResourcePath(galvoraResourceDir());
}

TEST(EnvironmentTest, GlyphMapsAreRefreshedOnANewVersion)
{
    TestConfigHome home;
    QTemporaryDir bundle;
    const QString defaults = bundle.path() + "/DefaultPrefs/texts/font maps/glyph_maps/";
    writeText(defaults + "_IdentityMap_", "identity v2");
    writeText(defaults + "_SwapMap_", "swap v2");
    setMainBundleResourcePath(bundle.path());
    const QString user = home.prefFolder() + "/texts/font maps/glyph_maps/";
    // An older version's file: the differing map is replaced, a folder of that name goes.
    writeText(home.prefFolder() + "/Galvora.pref.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>version</key>"
              "<string>1.0</string></dict></plist>\n");
    writeText(user + "_IdentityMap_", "identity v1");
    // Writing a file below the name makes "_SwapMap_" a folder that is not empty, so the refresh
    // must remove it with its contents before the map can be copied there.
    writeText(user + "_SwapMap_/inside", "x");
    {
        ZPreviewPrefEnvironment env;
        ASSERT_TRUE(env.setup().ok);
        // The version is the one read from the user's file, so it still says 1.0 after the maps
        // were refreshed.
        EXPECT_EQ(env.prefFileVersion(), QStringLiteral("1.0"));
    }
    QFile identity(user + "_IdentityMap_");
    ASSERT_TRUE(identity.open(QIODevice::ReadOnly));
    EXPECT_EQ(identity.readAll(), QByteArray("identity v2"));
    EXPECT_TRUE(QFileInfo(user + "_SwapMap_").isFile());
    setMainBundleResourcePath(galvoraResourceDir());
}

TEST(EnvironmentTest, ObsoleteItemsGoToTheTrashInOrder)
{
    TestConfigHome home;
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // By the XDG standard the home trash lies below this folder, so the trashed items land in the
    // temporary folder and not in the trash of whoever runs the tests.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    setMainBundleResourcePath(galvoraResourceDir());
    ZPreviewPrefEnvironment env;
    ASSERT_TRUE(env.setup().ok);
    writeText(home.prefFolder() + "/Galvora Pref", "old");
    writeText(home.prefFolder() + "/texts/PrintInfo.plist", "old");
    EXPECT_EQ(env.trashObsoleteItems(), 2);
    EXPECT_FALSE(QFileInfo::exists(home.prefFolder() + "/Galvora Pref"));
    EXPECT_FALSE(QFileInfo::exists(home.prefFolder() + "/texts/PrintInfo.plist"));
    // A variable that was unset comes back empty, which the XDG standard treats the same way.
    qputenv("XDG_DATA_HOME", oldData);
}

}  // namespace
