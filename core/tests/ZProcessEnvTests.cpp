// The environment children inherit, the search path and the lookup of tools.
#include "ZProcessEnv.h"
#include "TestApp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Restores PATH and the current folder after each test.
class ZProcessEnvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object is made before each test runs; ensureApp returns the existing one
        // from the second test on.
        ztest::ensureApp();
        mPath = qgetenv("PATH");
        mDir = QDir::currentPath();
    }
    void TearDown() override
    {
        // The tests overwrite or unset PATH and one of them changes the current folder. Both
        // belong to the whole process, so without this step the tests that follow would start from
        // altered values.
        qputenv("PATH", mPath);
        // TearDown runs before the fixture's members are destroyed, so the process has left the
        // temporary folder by the time dir removes it.
        QDir::setCurrent(mDir);
    }
    // Writes a small shell script into the temporary folder and returns its full path. A newly
    // created file has no execute bit, so with executable false the result is a file that exists
    // but cannot be run.
    QString makeTool(const QString& name, bool executable)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return f.fileName();
    }
    QTemporaryDir dir;
    QByteArray mPath;
    QString mDir;
};

}  // namespace

TEST_F(ZProcessEnvTest, EnvironmentVariables)
{
    EXPECT_TRUE(setEnvironmentString(QStringLiteral("ZB_TEST_VAR"), QString::fromUtf8("値 1")));
    EXPECT_EQ(environmentString(QStringLiteral("ZB_TEST_VAR")), QString::fromUtf8("値 1"));
    // A null value removes the variable, so reading it back gives a null string. An empty value,
    // further down, keeps the variable and reads back as empty but not null.
    EXPECT_TRUE(setEnvironmentString(QStringLiteral("ZB_TEST_VAR"), QString()));
    EXPECT_TRUE(environmentString(QStringLiteral("ZB_TEST_VAR")).isNull());
    EXPECT_FALSE(setEnvironmentString(QString(), QStringLiteral("x")));
    EXPECT_FALSE(setEnvironmentString(QStringLiteral(""), QStringLiteral("x")));
    EXPECT_FALSE(setEnvironmentVariable(nullptr, "x"));
    EXPECT_FALSE(setEnvironmentVariable("", "x"));
    EXPECT_FALSE(setEnvironmentVariable("A=B", "x"));  // refused by the system
    EXPECT_TRUE(setEnvironmentVariable("ZB_TEST_VAR", ""));
    EXPECT_EQ(environmentString(QStringLiteral("ZB_TEST_VAR")), QString(""));
    // A null QString compares equal to an empty one, so the comparison above would also pass for a
    // variable that is gone. This check tells the two apart.
    EXPECT_FALSE(environmentString(QStringLiteral("ZB_TEST_VAR")).isNull());
    // TearDown restores only PATH, so the test variable has to be removed here.
    setEnvironmentVariable("ZB_TEST_VAR", nullptr);
    EXPECT_TRUE(environmentString(QString()).isNull());
}

TEST_F(ZProcessEnvTest, CurrentDirectory)
{
    EXPECT_FALSE(changeCurrentDirectory(QString()));
    EXPECT_FALSE(changeCurrentDirectory(dir.filePath(QStringLiteral("missing"))));
    ASSERT_TRUE(changeCurrentDirectory(dir.path()));
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, while the system reports the current folder with links resolved.
    EXPECT_EQ(QDir(currentDirectoryPath()).canonicalPath(), QDir(dir.path()).canonicalPath());
}

TEST_F(ZProcessEnvTest, DefaultPath)
{
    setDefaultPathVariable();
    // The tilde in the first item stays as written; setting the default does not expand it.
    EXPECT_EQ(environmentString(QStringLiteral("PATH")),
              QStringLiteral(
                  "~/bin:/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin:/opt/local/bin:/opt/local/sbin"));
}

TEST_F(ZProcessEnvTest, EditPathVariable)
{
    // These two folders are really created because an added folder counts only if it exists: the
    // case with the missing folder expects PATH unchanged and a null result.
    const QString texbin = dir.filePath(QStringLiteral("texbin"));
    const QString other = dir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(texbin));
    ASSERT_TRUE(QDir().mkpath(other));
    // Takes the first component of the temporary path: a folder /tmp/abc gives /tmp/ here.
    const QString top = QStringLiteral("/") + dir.path().section(QLatin1Char('/'), 1, 1) + QStringLiteral("/");
    const QString missing = dir.filePath(QStringLiteral("missing"));
    // One call of editPathVariable: PATH before, the lists to remove and to add, the PATH expected
    // afterwards and the string returned. A null path stands for an unset variable.
    struct Case {
        const char* name;
        QString path, remove, add;
        bool group;
        QString newPath, result;  // a null result is nil
    } cases[] = {
        // clang-format off
        {"grouped under the first folder", "/usr/bin:/bin:/usr/local/bin", "", "/usr/lib", true,
         "/usr/lib:/usr/bin:/usr/local/bin:/bin", "/usr/lib"},
        {"not grouped", "/usr/bin:/bin", "", texbin, false, "/usr/bin:/bin:" + texbin, texbin},
        {"missing folder", "/usr/bin:/bin", "", missing, false, "/usr/bin:/bin", QString()},
        {"already present", "/usr/bin:" + texbin, "", texbin, false, "/usr/bin:" + texbin, QString()},
        {"removed and added", "/usr/bin:/old:/bin", "/old:/nothing", texbin + ":" + other + ":" + texbin, false,
         "/usr/bin:/bin:" + texbin + ":" + other, texbin + ":" + other},
        {"present folder moves to the front", "/bin:/usr/bin:/usr/lib", "", "/usr/lib", true,
         "/usr/lib:/usr/bin:/bin", QString()},
        {"one-level first item", "/bin:/usr/bin:/usr", "", "/usr", true, "/usr:/usr/bin:/bin", QString()},
        {"home group", "/usr/bin:~/bin:/bin", "", "~/zb-no-such-folder", true, "~/bin:/usr/bin:/bin", QString()},
        {"relative first item", "/usr/bin:/bin", "", "x/y", true, "/usr/bin:/bin", QString()},
        {"unset PATH", QString(), "", texbin, false, texbin, texbin},
        // clang-format on
    };
    for (const Case& c : cases) {
        // Putting a null string would leave PATH set but empty, so the unset case needs its own
        // call.
        if (c.path.isNull())
            qunsetenv("PATH");
        else
            qputenv("PATH", c.path.toUtf8());
        // In the first case /usr/lib is added with grouping, so the items under /usr/ move ahead
        // of /bin and keep their order: /usr/lib, /usr/bin, /usr/local/bin, /bin. The return value
        // lists just the folders that were new, once each; a folder that merely moved to the front
        // gives null.
        const QString result = editPathVariable(c.remove, c.add, c.group);
        EXPECT_EQ(environmentString(QStringLiteral("PATH")).toStdString(), c.newPath.toStdString()) << c.name;
        EXPECT_EQ(result.toStdString(), c.result.toStdString()) << c.name;
        // The conversion to std::string makes null and empty look the same, so nullness is
        // compared separately.
        EXPECT_EQ(result.isNull(), c.result.isNull()) << c.name;
    }
    // The group is the top folder of the first added item (here the temporary folder's).
    qputenv("PATH", ("/usr/bin:" + top + "x:/bin").toUtf8());
    // The new folder goes first, then the old item under the same top folder, then /usr/bin and
    // /bin in their former order.
    editPathVariable(QString(), texbin, true);
    EXPECT_EQ(environmentString(QStringLiteral("PATH")), texbin + ":" + top + "x:/usr/bin:/bin");
}

TEST_F(ZProcessEnvTest, HomeFoldersCountAsFolders)
{
    const QString home = QDir::homePath();
    // The folder must lie in the home folder so that a path starting with a tilde can name it.
    QTemporaryDir inHome(home + QStringLiteral("/zb-path-XXXXXX"));
    if (!inHome.isValid())
        GTEST_SKIP() << "no writable home folder";
    // With the home folder /home/u and the new folder /home/u/zb-path-abc, mid(7) leaves
    // /zb-path-abc and the result is ~/zb-path-abc.
    const QString tilde = QStringLiteral("~") + inHome.path().mid(home.size());
    qputenv("PATH", "/usr/bin:/bin");
    // The folder is found through the expanded path, yet the returned item keeps its tilde.
    EXPECT_EQ(editPathVariable(QString(), tilde, false), tilde);
}

TEST_F(ZProcessEnvTest, WhichTool)
{
    const QString tool = makeTool(QStringLiteral("zb-test-tool"), true);
    const QString plain = makeTool(QStringLiteral("zb-plain"), false);
    const QString second = makeTool(QStringLiteral("zb-second"), true);
    // A null name gives null even though both fallback paths are runnable tools.
    EXPECT_TRUE(whichTool(QString(), tool, tool).isNull());
    qputenv("PATH", (dir.path() + ":/usr/bin:/bin").toUtf8());
    EXPECT_EQ(whichTool(QStringLiteral("zb-test-tool"), QString(), QString()), tool);
    // The search follows the order of PATH, so /usr/bin is tried before /bin.
    EXPECT_EQ(whichTool(QStringLiteral("sh"), QString(), QString()), QStringLiteral("/usr/bin/sh"));
    // The name is not in PATH, so the fallbacks are tried in turn. The first exists but is not
    // executable and is passed over for the second.
    EXPECT_EQ(whichTool(QStringLiteral("zb-no-such-tool"), plain, second), second);
    EXPECT_TRUE(whichTool(QStringLiteral("zb-no-such-tool"), plain, QString()).isNull());
    EXPECT_TRUE(whichTool(QStringLiteral("zb-no-such-tool"), QString(), QString()).isNull());
}

// A literal "~" in the search path reaches "which" expanded.
TEST_F(ZProcessEnvTest, WhichToolFindsToolsUnderATildePath)
{
    const QString home = QDir::homePath();
    QTemporaryDir inHome(home + QStringLiteral("/zb-bin-XXXXXX"));
    if (!inHome.isValid())
        GTEST_SKIP() << "no writable home folder";
    QFile f(inHome.filePath(QStringLiteral("zb-home-tool")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    // The script needs its execute bit, since a plain file would not count as a tool.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    const QString tilde = QStringLiteral("~") + inHome.path().mid(home.size());
    qputenv("PATH", (tilde + ":/usr/bin:/bin").toUtf8());
    // The answer is the full path, not the tilde form that stands in PATH.
    EXPECT_EQ(whichTool(QStringLiteral("zb-home-tool"), QString(), QString()), f.fileName());
}
