/*
 * Checks the store that keeps small property lists between launches, and the separate cache files
 * beside it. Components register with the store; when it writes, it asks them for their current
 * values, which they hand back through storeCachePlist_forKey before the file is written. A new
 * store object reads that file again, so the tests play a later launch by constructing another
 * one. The preferences folder and the alert presenter are process-wide settings, which the fixture
 * points at a temporary folder and a recorder and then resets.
 */
#include "Bundle.h"
#include "FileSystem.h"
#include "ForkStore.h"
#include "PlistCodec.h"
#include "ZBAlias.h"
#include "ZBCachePrefsDict.h"
#include "ZError.h"
#include "RecordingAlerts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A component that stores whatever the test gives it, and notes when it was asked.
class Component : public ZBCachePref {
public:
    // The constructor does not register the component; the test does that itself, so that it
    // controls the order. The order list may be null when a test does not need it.
    Component(ZBCachePrefsDict& caches, QString key, std::vector<QString>* order)
        : mCaches(caches), mKey(std::move(key)), mOrder(order)
    {
    }
    void saveCurrentPref() override
    {
        if (mOrder)
            mOrder->push_back(mKey);
        // Storing into the same object that is asking is the expected way to answer. A value left
        // at its default is null and removes the key.
        mCaches.storeCachePlist_forKey(value, mKey);
    }
    PlistValue value;

private:
    ZBCachePrefsDict& mCaches;
    QString mKey;
    std::vector<QString>* mOrder;
};

class CachePrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        setMainBundleResourcePath(QStringLiteral(ZB_TEST_DATA_DIR "/../../resources"));
        setAlertPresenter(&alerts);
        // The folder is named but not created, so a test starts as a first launch would, without a
        // preferences folder.
        prefs = home.filePath("Morvane Preferences");
        setCachePrefsFolderPath(prefs);
    }
    void TearDown() override
    {
        resetCachePrefsFolderPath();
        // The recorder is a member of the fixture and dies with it, so the presenter must not keep
        // pointing to it.
        setAlertPresenter(nullptr);
    }
    QString cachesPlist() const { return prefs + "/Caches.plist"; }
    // A file that cannot be opened reads as empty, the same as an empty file.
    QByteArray contents(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A failed assertion here leaves this helper but does not stop the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir home;
    QString prefs;
    RecordingAlerts alerts;
};

}  // namespace

TEST_F(CachePrefsTest, FirstLaunchStartsEmptyAndTheQuitWritesEveryComponent)
{
    std::vector<QString> order;
    {
        ZBCachePrefsDict caches;
        EXPECT_TRUE(caches.cachePlistForKey("WindowStates").isNull());
        // Asking for a key must not create the file.
        EXPECT_FALSE(QFile::exists(cachesPlist()));
        Component second(caches, "FindHistory", &order), first(caches, "LastScriptButtons", &order);
        caches.registerCachePref(&second);
        caches.registerCachePref(&first);
        second.value = PlistArray{"tex", "dvi"};
        first.value = PlistDict{{"a", 1}};
        // This value has no component behind it; it is written because it was stored directly, and
        // it survives later writes as well.
        caches.storeCachePlist_forKey("kept", "Other");
        ASSERT_TRUE(caches.writeCachePrefPlists());
        // The components are asked in the order of registration, not in the order of their keys or
        // of their use.
        EXPECT_EQ(order, std::vector<QString>({"FindHistory", "LastScriptButtons"}));
    }
    const QByteArray bytes = contents(cachesPlist());
    EXPECT_TRUE(bytes.startsWith("<?xml")) << bytes.left(20).toStdString();
    EXPECT_TRUE(alerts.modal.empty());

    ZBCachePrefsDict next;
    EXPECT_EQ(next.cachePlistForKey("FindHistory"), PlistValue(PlistArray{"tex", "dvi"}));
    EXPECT_EQ(next.cachePlistForKey("Other"), PlistValue("kept"));
    // A component that stores nothing removes its key at the next quit.
    Component cleared(next, "FindHistory", nullptr);
    next.registerCachePref(&cleared);
    ASSERT_TRUE(next.writeCachePrefPlists());
    ZBCachePrefsDict third;
    EXPECT_TRUE(third.cachePlistForKey("FindHistory").isNull());
    EXPECT_EQ(third.cachePlistForKey("Other"), PlistValue("kept"));
}

TEST_F(CachePrefsTest, AFailedWriteLeavesTheOldFileWhole)
{
    {
        ZBCachePrefsDict caches;
        caches.storeCachePlist_forKey(PlistArray{"old"}, "FindHistory");
        ASSERT_TRUE(caches.writeCachePrefPlists());
    }
    const QByteArray before = contents(cachesPlist());
    ZBCachePrefsDict caches;
    // A live object cannot be written: nothing replaces the file.
    const ZBAliasPtr alias = ZBAlias::aliasWithPlist({{"path", cachesPlist()}});
    // The alias object itself is put into the value, not its saved form, so the property list
    // writer has to refuse it.
    caches.storeCachePlist_forKey(PlistValue(std::shared_ptr<const PlistObject>(alias)), "FindHistory");
    EXPECT_FALSE(caches.writeCachePrefPlists());
    EXPECT_EQ(contents(cachesPlist()), before);
    // Hidden files are listed too, so that a temporary file left by the failed write would be
    // found even under a name with a leading dot.
    const QStringList leftovers = QDir(prefs).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList({"Caches.plist"}));
}

TEST_F(CachePrefsTest, AFolderInThePlaceOfTheFileIsReportedAndLeftAlone)
{
    ASSERT_TRUE(QDir().mkpath(cachesPlist()));
    ZBCachePrefsDict caches;
    // The constructor already reads, so the alert has appeared by now. The assertion also guards
    // the access to element 0 below.
    ASSERT_EQ(alerts.modal.size(), 1u);
    EXPECT_EQ(alerts.modal[0], "A folder stands where the preference file should be: " + cachesPlist());
    EXPECT_TRUE(caches.cachePlistForKey("WindowStates").isNull());
    caches.storeCachePlist_forKey(1, "x");
    EXPECT_FALSE(caches.writeCachePrefPlists());
    EXPECT_TRUE(QFileInfo(cachesPlist()).isDir());

    // A damaged file reads as empty too.
    ASSERT_TRUE(QDir().rmdir(cachesPlist()));
    write(cachesPlist(), "<plist><dict><key>x</key>");
    EXPECT_TRUE(ZBCachePrefsDict().cachePlistForKey("x").isNull());
}

TEST_F(CachePrefsTest, WithoutAUserFolderNothingIsReadOrWritten)
{
    write(cachesPlist(), writePlist(PlistDict{{"x", 1}}, PlistFormat::XML));
    // A null path means having no folder at all. It differs from resetCachePrefsFolderPath, which
    // brings back the default.
    setCachePrefsFolderPath(QString());
    ZBCachePrefsDict caches;
    EXPECT_TRUE(caches.cachePlistForKey("x").isNull());
    caches.storeCachePlist_forKey(2, "x");
    EXPECT_FALSE(caches.writeCachePrefPlists());
    EXPECT_TRUE(ZBCachePrefsDict::URLForCachesDirectory().isEmpty());
    setCachePrefsFolderPath(prefs);
    // The file still holds 1, so neither was it read above nor did the stored 2 reach it.
    EXPECT_EQ(ZBCachePrefsDict().cachePlistForKey("x"), PlistValue(1));
}

TEST_F(CachePrefsTest, TheDefaultFolderLivesInTheUserConfigFolder)
{
    // SetUp has set a folder of its own, which must be dropped before the default can be seen.
    resetCachePrefsFolderPath();
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const QString folder = cachePrefsFolderPath();
    // A null value means the variable was not set, so it is removed again; an empty but set
    // variable is restored as empty.
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_TRUE(folder.startsWith(home.path() + "/")) << folder.toStdString();
    EXPECT_TRUE(folder.endsWith(" Preferences")) << folder.toStdString();
}

TEST_F(CachePrefsTest, CacheFilesOfFreeNames)
{
    const PlistDict plist{{"fonts", PlistArray{"a.pfb", "b.otf"}}, {"n", 3}};
    ASSERT_TRUE(ZBCachePrefsDict::storeCachePlist_withFileName(plist, "index.plist"));
    ASSERT_TRUE(ZBCachePrefsDict::storeCachePlist_withFileName_binary(plist, "index.bin", true));
    EXPECT_TRUE(QFileInfo(prefs + "/Caches").isDir());
    EXPECT_TRUE(contents(prefs + "/Caches/index.plist").startsWith("<?xml"));
    EXPECT_TRUE(contents(prefs + "/Caches/index.bin").startsWith("bplist00"));
    EXPECT_EQ(ZBCachePrefsDict::cachePlistWithFileName("index.plist"), PlistValue(plist));
    // The reader takes no format argument: the same call reads the XML file and the binary one.
    EXPECT_EQ(ZBCachePrefsDict::cachePlistWithFileName("index.bin"), PlistValue(plist));
    EXPECT_EQ(ZBCachePrefsDict::url_ForCacheFileWithName("index.plist"),
              QUrl::fromLocalFile(prefs + "/Caches/index.plist"));
    // What cannot be written leaves no file.
    EXPECT_FALSE(ZBCachePrefsDict::storeCachePlist_withFileName(PlistValue(), "null.plist"));
    EXPECT_FALSE(QFile::exists(prefs + "/Caches/null.plist"));

    const QString text = QString::fromUtf8("日本語の索引\nline 2\n");
    ASSERT_TRUE(ZBCachePrefsDict::storeCacheText_withFileName(text, "index.txt"));
    EXPECT_EQ(contents(prefs + "/Caches/index.txt"), text.toUtf8());
    EXPECT_EQ(ZBCachePrefsDict::cacheTextWithFileName("index.txt"), text);
    ASSERT_TRUE(ZBCachePrefsDict::storeCacheText_withFileName(QString(), "empty.txt"));
    const QString empty = ZBCachePrefsDict::cacheTextWithFileName("empty.txt");
    // An empty text file gives an empty string that is not null, since null is the answer for a
    // missing or unreadable file.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());

    ASSERT_TRUE(QDir().mkpath(prefs + "/Caches/folder"));
    write(prefs + "/Caches/bad.txt", "\xff\xfe not UTF-8");
    write(prefs + "/Caches/bad.plist", "<plist><arr");
    // A folder, a missing file and a damaged file give the same null answer, and the check at the
    // end shows that none of them raises an alert.
    for (const char* name : {"folder", "missing", "bad.plist"})
        EXPECT_TRUE(ZBCachePrefsDict::cachePlistWithFileName(name).isNull()) << name;
    for (const char* name : {"folder", "missing", "bad.txt"})
        EXPECT_TRUE(ZBCachePrefsDict::cacheTextWithFileName(name).isNull()) << name;
    EXPECT_TRUE(alerts.modal.empty());
}

TEST_F(CachePrefsTest, AFileInThePlaceOfTheCachesFolderIsReported)
{
    write(prefs + "/Caches", "not a folder");
    EXPECT_TRUE(ZBCachePrefsDict::URLForCachesDirectory().isEmpty());
    EXPECT_FALSE(ZBCachePrefsDict::storeCacheText_withFileName("x", "a.txt"));
    // Both calls above need the folder and may each report it, so the test does not fix the number
    // of alerts.
    ASSERT_FALSE(alerts.modal.empty());
    EXPECT_EQ(alerts.modal[0], "A file stands where the preference folder should be: " + prefs + "/Caches");
}

TEST_F(CachePrefsTest, PreferenceFilesInAFolder)
{
    ASSERT_TRUE(QDir().mkpath(prefs));
    const ZBFileRefPtr folder = ZBFileRef::fileRefWithPath(prefs);
    // With 2 a missing file is not created and the result is null; with 10, on the next line, it
    // is created empty.
    EXPECT_FALSE(prefFileInFolder(2, folder, "Morvane.pref.plist"));
    const ZBFileRefPtr made = prefFileInFolder(10, folder, "Morvane.pref.plist");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->fileExists());
    EXPECT_EQ(made->fileSize(), 0u);
    EXPECT_TRUE(zfiles::hasResourceForkEntry(made->filePath()));  // an empty fork
    // An existing file is given back, never emptied.
    write(prefs + "/Morvane.pref.plist", "kept");
    EXPECT_EQ(prefFileInFolder(10, folder, "Morvane.pref.plist")->readData(), QByteArray("kept"));
    EXPECT_TRUE(alerts.modal.empty());
}
