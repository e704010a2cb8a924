/*
 * Launches and quits the preference environment on the fixture's folders and checks the files,
 * settings and environment variables that result. Much turns on the version in the user's main
 * preference file: quit writes it, and the next launch compares it to decide what to refresh or
 * offer. The tests therefore prepare the user's folder first, then launch, and some launch again
 * on what the first run left. A launch that cannot go on throws FatalEnd, which the tests catch to
 * read its message.
 */
#include "AppTestSupport.h"

#include "ZMainPrefFile.h"
#include "ZNSTask.h"
#include "ZProcessEnv.h"

#include <QCoreApplication>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the file through a new holder, so the version comes from the disk and not from the running
// environment.
QString versionIn(const QString& path)
{
    ZMainPrefFile holder(ZBFileRef::fileRefWithPath(path));
    return mainPrefFileVersion(holder);
}

// Leaves a main preference file with nothing but a version in it, as the trace of a run by another
// version.
void writePrefVersion(const QString& path, const QString& version)
{
    PlistDict root;
    root.set("Version", version);
    writeBytes(path, writePlist(PlistValue(root), PlistFormat::XML));
}

// Starts with no user folder and checks what the launch creates, then what the quit adds.
TEST_F(PrefsTest, FirstLaunchMakesTheFoldersAndCopiesTheDefaultFiles)
{
    launch();
    for (const char* sub :
         {"EditPalettes", "TextPrefs", "TextPrefs/Dictionary", "TextPrefs/ScriptCollection", "TextPrefs/TeXCSName"})
        EXPECT_TRUE(QFileInfo(user(sub)).isDir()) << sub;
    EXPECT_TRUE(QFileInfo(user("Morvane.pref.plist")).isFile());
    // The launch makes the file empty. With no version in it the launch counts as a new version,
    // and the version is written at quit.
    EXPECT_EQ(QFileInfo(user("Morvane.pref.plist")).size(), 0);
    EXPECT_TRUE(env->isNewVersion());
    EXPECT_EQ(readBytes(user("TextPrefs/TeXCSName/words.pl")), readBytes(defaults("TextPrefs/TeXCSName/words.pl")));
    EXPECT_EQ(readBytes(user("TextPrefs/UniCharToTeX.plist")),
              readBytes(defaults("TextPrefs/UniCharToTeX_Copy.plist")));
    // The generator made the user's own, empty, text preferences with the real perl.
    const PlistReadResult generated = readPlistFile(user("TextPrefs/TextPref.plist"));
    ASSERT_NE(generated.value.dict(), nullptr) << generated.error.toStdString();
    EXPECT_TRUE(generated.value.dict()->isEmpty());
    EXPECT_TRUE(eachPrefStoreExists());
    EXPECT_TRUE(presenter.alerts.empty());

    // The quit writes the file with this version; no untitled settings are lost.
    quit();
    EXPECT_EQ(versionIn(user("Morvane.pref.plist")), appShortVersion());
}

// Goes through launches with the same and with an older stored version, on default files the user
// has edited.
TEST_F(PrefsTest, VersionDecidesWhichDefaultFilesAreRefreshed)
{
    launch();
    // This quit stores the current version, which makes the next launch one of the same version.
    quit();
    writeBytes(user("TextPrefs/TeXCSName/words.pl"), "edited words\n");
    writeBytes(user("TextPrefs/UniCharToTeX.plist"), "edited table\n");

    // Same version: nothing is copied.
    launch();
    EXPECT_FALSE(env->isNewVersion());
    EXPECT_EQ(env->prefFileVersion(), appShortVersion());
    EXPECT_EQ(readBytes(user("TextPrefs/TeXCSName/words.pl")), "edited words\n");
    // Drops the environment without the quit, and the next launch starts from the files as the
    // test leaves them.
    env.reset();

    // A new version: the edited words.pl is replaced, the edited table stays.
    writePrefVersion(user("Morvane.pref.plist"), "0.0.1");
    launch();
    EXPECT_TRUE(env->isNewVersion());
    EXPECT_EQ(readBytes(user("TextPrefs/TeXCSName/words.pl")), readBytes(defaults("TextPrefs/TeXCSName/words.pl")));
    EXPECT_EQ(readBytes(user("TextPrefs/UniCharToTeX.plist")), "edited table\n");
    env.reset();

    // A folder in words.pl's place is replaced by the default file.
    QFile::remove(user("TextPrefs/TeXCSName/words.pl"));
    // The inner folder makes it a folder with content, which can't be removed like a file.
    QDir().mkpath(user("TextPrefs/TeXCSName/words.pl/inner"));
    writePrefVersion(user("Morvane.pref.plist"), "0.0.1");
    launch();
    EXPECT_TRUE(QFileInfo(user("TextPrefs/TeXCSName/words.pl")).isFile());
    EXPECT_EQ(readBytes(user("TextPrefs/TeXCSName/words.pl")), readBytes(defaults("TextPrefs/TeXCSName/words.pl")));
}

// A quit with nothing changed must not write the file again, not even with the same bytes.
TEST_F(PrefsTest, TwoQuitsWithoutAChangeLeaveTheFileAlone)
{
    launch();
    quit();
    const QString path = user("Morvane.pref.plist");
    const QByteArray first = readBytes(path);
    ASSERT_FALSE(first.isEmpty());
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    // Lets the clock move on, so that a second write would show in the file's time.
    sleep(1);
    launch();
    quit();
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(readBytes(path), first);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The same inode rules out a new file renamed into the old one's place, which equal bytes
    // would hide.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// Tries two damaged resource folders: one without the default preferences, and one that has the
// folder but not the file in it.
TEST_F(PrefsTest, BrokenApplicationEndsBeforeWritingAnything)
{
    struct Case {
        const char* what;
        bool withTextPrefs;
    };
    for (const Case& c : {Case{"no DefaultPrefs", false}, Case{"no TextPref.plist", true}}) {
        QTemporaryDir bundle;
        // The message texts are copied into the damaged folder, since the error has to be looked
        // up there.
        writeBytes(bundle.filePath("ErrorMessages.plist"), readBytes(ZB_TEST_RESOURCE_DIR "/ErrorMessages.plist"));
        if (c.withTextPrefs)
            QDir().mkpath(bundle.filePath("DefaultPrefs/TextPrefs"));
        setMainBundleResourcePath(bundle.path());
        try {
            launch();
            // Records the failure without leaving the loop, so the other case still runs.
            ADD_FAILURE() << c.what << ": the launch went on";
        } catch (const FatalEnd& e) {
            EXPECT_EQ(e.message, "I am broken. Please reinstall me.") << c.what;
            EXPECT_TRUE(e.informative.isEmpty());
        }
        EXPECT_TRUE(QDir(config).isEmpty()) << c.what;
    }
}

TEST_F(PrefsTest, UserFolderThatCannotBeMadeEndsWithItsMessage)
{
    // A file takes the place of the user folder, so the folder can't be made. The launch must name
    // that path and leave the file as it is.
    writeBytes(user(), "a file");
    try {
        launch();
        FAIL() << "the launch went on";
    } catch (const FatalEnd& e) {
        EXPECT_TRUE(e.message.isEmpty());
        EXPECT_EQ(e.informative, errorMessage("Preferences.IsNotDir", user()));
    }
    EXPECT_EQ(readBytes(user()), "a file");
}

// A line is split at its first equals sign, so "ZT_A=b=c" sets ZT_A to "b=c". Comments, lines
// without a sign and lines without a name set nothing and return false, and a carriage return at
// the end is cut off.
TEST_F(PrefsTest, EnvironmentLines)
{
    struct Case {
        const char* line;
        const char* name;  // null: sets nothing
        const char* value;
    };
    const Case cases[] = {
        // clang-format off
        {"ZT_A=b=c", "ZT_A", "b=c"},
        {"#ZT_X=y", nullptr, nullptr},
        {"noequals", nullptr, nullptr},
        {"=v", nullptr, nullptr},
        {"ZT_CR=value\r", "ZT_CR", "value"},
        {"ZT_EMPTY=", "ZT_EMPTY", ""},
        {"ZT_JA=日本語", "ZT_JA", "日本語"},
        // clang-format on
    };
    for (const Case& c : cases) {
        // Noted before the line is applied, to show that the commented-out line doesn't set its
        // variable.
        const QString before = environmentString("ZT_X");
        EXPECT_EQ(applyEnvironmentLine(QString::fromUtf8(c.line)), c.name != nullptr) << c.line;
        if (c.name) {
            EXPECT_EQ(environmentString(c.name), QString::fromUtf8(c.value)) << c.line;
        }
        EXPECT_EQ(environmentString("ZT_X"), before);
    }
    EXPECT_TRUE(environmentString("v").isNull());
}

TEST_F(PrefsTest, ChildProcessesInheritTheEnvironment)
{
    // The file is there before the launch that reads it. Its Windows line ends, comment and
    // nameless line must leave no trace in the child.
    writeBytes(user("TextPrefs/environments"), "ZT_CHILD=one=two\r\n# ZT_COMMENT=x\r\nZT_SECOND=2\r\n=nothing\r\n");
    launch();
    ZNSTask task(QStringLiteral("/usr/bin/env"));
    QByteArray out;
    int status = -1;
    ASSERT_TRUE(task.runCollectingOutput(&out, false, &status));
    const QStringList lines = QString::fromUtf8(out).split('\n');
    // Compares whole lines, so a stray character at the end of a value would fail.
    auto has = [&](const QString& line) { return lines.contains(line); };
    EXPECT_TRUE(has("ZT_CHILD=one=two"));
    EXPECT_TRUE(has("ZT_SECOND=2"));
    EXPECT_FALSE(QString::fromUtf8(out).contains("ZT_COMMENT"));
    EXPECT_TRUE(has("MorvaneDefaultPrefDir=" + QStringLiteral(ZB_TEST_RESOURCE_DIR "/DefaultPrefs")));
    EXPECT_TRUE(has("MorvaneUserPrefDir=" + user()));
    EXPECT_TRUE(has("MorvaneShellCommands=" + QStringLiteral(ZB_TEST_RESOURCE_DIR "/DefaultPrefs/ShellCommands")));
    EXPECT_TRUE(has("MorvaneScriptCollection=" + user("TextPrefs/ScriptCollection")));  // no default one
    EXPECT_TRUE(has("UserLanguage=English"));
    EXPECT_TRUE(has("PERL_UNICODE=SDA"));
    EXPECT_FALSE(QString::fromUtf8(out).contains('\r'));
}

// The quit clears old items away but must keep a folder with real content and the target of a
// link.
TEST_F(PrefsTest, ObsoleteItemsGoToTheTrashAtQuit)
{
    const QString trashHome = home.filePath("data");
    QDir().mkpath(trashHome);
    // The trash lies below this folder, so the test's items stay out of the user's real trash.
    setenv("XDG_DATA_HOME", QFile::encodeName(trashHome).constData(), 1);
    launch();
    writeBytes(user("Morvane prefs"), "old");
    writeBytes(user("PrintInfo.plist"), "old");
    QDir().mkpath(user("TextPrefs/MacroMenus Folder"));
    writeBytes(user("Helper/real file"), "kept");
    QDir().mkpath(user("Memo"));
    // Memo holds nothing but a link and a Finder file, so it goes as a whole. TextPrefs, which the
    // link points to, has to stay.
    QFile::link(user("TextPrefs"), user("Memo/alias"));
    writeBytes(user("Memo/.DS_Store"), "");
    quit();
    EXPECT_FALSE(QFileInfo::exists(user("Morvane prefs")));
    EXPECT_FALSE(QFileInfo::exists(user("PrintInfo.plist")));
    EXPECT_FALSE(QFileInfo::exists(user("TextPrefs/MacroMenus Folder")));
    EXPECT_FALSE(QFileInfo::exists(user("Memo")));
    EXPECT_TRUE(QFileInfo::exists(user("Helper/real file")));
    EXPECT_TRUE(QFileInfo::exists(user("TextPrefs")));
    unsetenv("XDG_DATA_HOME");
}

// A failed install is remembered under "RedoVersionUp", so the offer returns at the next launch
// even though the version is no longer new.
TEST_F(PrefsTest, HelperInstallFailureOffersTheUpdateAgain)
{
    int offers = 0;
    bool installs = false;
    ZPrefEnvironmentHooks& hooks = ZPrefEnvironmentHooks::shared();
    // The hook reads the variable by reference, so setting it later changes the outcome of the
    // next install.
    hooks.installSMJobHelper = [&] { return installs; };
    hooks.offerEnvironmentUpdate = [&] { ++offers; };
    launch();
    env->checkHelperTool();  // a new version: offered; the install failed
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(eachPrefObjectForKey("RedoVersionUp"), PlistValue(true));
    quit();
    hooks.installSMJobHelper = [&] { return installs; };
    hooks.offerEnvironmentUpdate = [&] { ++offers; };
    installs = true;
    launch();
    EXPECT_FALSE(env->isNewVersion());
    env->checkHelperTool();  // same version, but the last install failed: offered again
    EXPECT_EQ(offers, 2);
    // The install worked this time, so the reminder is removed and the check after it makes no
    // third offer.
    EXPECT_TRUE(eachPrefObjectForKey("RedoVersionUp").isNull());
    env->checkHelperTool();
    EXPECT_EQ(offers, 2);
}

}  // namespace
