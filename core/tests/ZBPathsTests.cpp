/*
 * Checks how file names and paths are built, how paths are resolved to references and how programs
 * are found and started. The naming and resolving tests put real files and links into a temporary
 * folder, since the answers depend on what already exists there. Launching goes through a
 * replaceable launcher, so a recorder can take its place and no program is started. That launcher
 * and PATH are shared by the whole process and are put back after use.
 */
#include "FileSystem.h"
#include "ForkStore.h"
#include "LaunchServices.h"
#include "ZBPaths.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PathsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay below dir, as members are initialised in the order of declaration and this one
    // needs its path.
    ZBFileRefPtr folder = ZBFileRef::fileRefWithPath(dir.path());
    QString at(const QString& n) const { return dir.filePath(n); }
};

}  // namespace

TEST_F(PathsTest, UniqueNames)
{
    ztest::writeFile(at("Untitled 3"), {});
    // The number at the end and the space before it are dropped, and counting starts at 1:
    // "Untitled 3" becomes "Untitled1".
    EXPECT_EQ(uniqueFileName(folder, "Untitled 3", QString()), QString("Untitled1"));
    ztest::writeFile(at("Untitled1"), {});
    EXPECT_EQ(uniqueFileName(folder, "Untitled 3", QString()), QString("Untitled2"));
    // The last argument is the number to start counting from.
    EXPECT_EQ(uniqueFileName(folder, "Untitled 3", QString(), 5), QString("Untitled5"));
    EXPECT_EQ(uniqueFileName(folder, "fresh", QString()), QString("fresh"));
    ztest::writeFile(at("a1.tex"), {});
    // Here the digit is kept as part of the name, so the added 1 gives "a11".
    EXPECT_EQ(uniqueFileName(folder, "a1", "tex"), QString("a11.tex"));
    ztest::writeFile(at("123"), {});
    EXPECT_EQ(uniqueFileName(folder, "123", QString()), QString("1231"));  // digits only stay whole
    ztest::writeFile(at("x"), {});
    // A starting number this large is refused with a null string, so callers have to check the
    // result.
    EXPECT_TRUE(uniqueFileName(folder, "x", QString(), 100000).isNull());
    // File names are limited in bytes: 100 kana are 300 bytes.
    EXPECT_TRUE(uniqueFileName(folder, QString(100, QChar(0x3042)), "tex").isNull());
    const QString body = QString(84, QChar(0x3042)) + "a";      // 253 bytes
    EXPECT_EQ(uniqueFileName(folder, body, "t"), body + ".t");  // 255 bytes: fits
    ztest::writeFile(at(body + ".t"), {});
    EXPECT_TRUE(uniqueFileName(folder, body, "t").isNull());  // a number would pass 255 bytes
}

TEST(Paths, JoiningAndExtensions)
{
    EXPECT_EQ(appendPathComponents("/a", "b/c", "d.tex"), QString("/a/b/c/d.tex"));
    // Null parts are skipped and leave no slash behind, and a slash already there is not doubled
    // in the next case.
    EXPECT_EQ(appendPathComponents(QString(), "b", QString()), QString("b"));
    EXPECT_EQ(appendPathComponents("/a/", QString(), "x"), QString("/a/x"));
    EXPECT_TRUE(appendPathComponents(QString(), QString(), QString()).isNull());
    EXPECT_EQ(replacePathExtension("/a/doc.tex", "dvi"), QString("/a/doc.dvi"));
    // Only a dot in the last component starts an extension; the one in "/a.b" belongs to a folder.
    EXPECT_EQ(replacePathExtension("/a.b/doc", "pdf"), QString("/a.b/doc.pdf"));
    EXPECT_EQ(replacePathExtension("/a/doc.tex", ""), QString("/a/doc"));
    // A leading dot marks a hidden name and not an extension, so the new one is added and nothing
    // is replaced.
    EXPECT_EQ(replacePathExtension("/a/.profile", "x"), QString("/a/.profile.x"));
}

TEST_F(PathsTest, ResolvingRelativePaths)
{
    // The last item is made, with an empty resource fork; a missing folder is not.
    const ZBFileRefPtr made = resolvePathFromFileRef(nullptr, at("new.tex"), 2);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->fileExists());
    EXPECT_TRUE(zfiles::hasResourceForkEntry(at("new.tex")));
    EXPECT_EQ(resolvePathFromFileRef(nullptr, at("nofolder/new.tex"), 2), nullptr);
    // sub/../other walks in and out; a link on the way is followed.
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("real"));
    ztest::writeFile(at("real/target.sty"), {});
    ASSERT_TRUE(QFile::link(at("real"), at("other")));
    const ZBFileRefPtr found = resolvePathFromFileRef(folder, "sub/../other/target.sty", 0);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isEqual(ZBFileRef::fileRefWithPath(at("real/target.sty")).get()));
    EXPECT_EQ(resolvePathFromFileRef(folder, "sub/../other/none.sty", 0), nullptr);
    // "other" is a link to "real", so the new folder appears in "real".
    const ZBFileRefPtr newDir = resolvePathFromFileRef(folder, "sub/../other/made", 1);
    ASSERT_TRUE(newDir);
    EXPECT_TRUE(QFileInfo(at("real/made")).isDir());
    EXPECT_EQ(resolvePathFromFileRef(nullptr, at("real/target.sty"), 1), nullptr);  // a file, not a folder
    EXPECT_EQ(resolvePathFromFileRef(nullptr, QString(), 0), nullptr);
    // A relative path needs a folder to start from; the current folder is not used in its place.
    EXPECT_EQ(resolvePathFromFileRef(nullptr, "relative/x", 0), nullptr);
}

TEST_F(PathsTest, BrothersAndPlists)
{
    ztest::writeFile(at("paper.tex"), "tex");
    const ZBFileRefPtr tex = ZBFileRef::fileRefWithPath(at("paper.tex"));
    EXPECT_EQ(tex->findBrotherWithExtension("dvi"), nullptr);
    ztest::writeFile(at("paper.bak"), "the user's own backup");
    // As with children, creating a brother that exists returns it with its contents intact.
    const ZBFileRefPtr bak = tex->createBrotherWithExtension("bak");
    ASSERT_TRUE(bak);
    EXPECT_EQ(*bak->readData(), QByteArray("the user's own backup"));
    EXPECT_EQ(tex->findBrotherWithExtension("bak")->filePath(), at("paper.bak"));
    ASSERT_TRUE(tex->createBrotherDirWithExtension("d"));
    EXPECT_TRUE(QFileInfo(at("paper.d")).isDir());

    const ZBFileRefPtr plist = ZBFileRef::fileRefWithPath(at("Caches.plist"));
    PlistDict d{{QString("key"), PlistValue(QString("value"))}};
    ASSERT_TRUE(writePlistIfChanged(PlistValue(d), plist));
    // Sets a time that no new write could produce, so a rewrite with the same contents would show.
    ASSERT_TRUE(static_cast<ZBURLFileRef*>(plist.get())
                    ->setAttribute_forKey(PlistValue(PlistDate{1000.0}), ZFileAttr::ModificationDate));
    // True means the file holds the value, not that it was written.
    EXPECT_TRUE(writePlistIfChanged(PlistValue(d), plist));
    EXPECT_DOUBLE_EQ(plist->modificationTime(), 1000.0);  // unchanged: not written
    EXPECT_EQ(plistFromData(*plist->readData())->string_ForKey(QString("key"))->toStdString(), "value");
    // The outermost value has to be a dictionary; a valid list of another kind gives nothing.
    EXPECT_FALSE(plistFromData("<plist><array/></plist>"));
    EXPECT_TRUE(writePlistIfChanged(PlistValue(), plist));
}

TEST_F(PathsTest, LaunchServicesGoThroughTheLauncher)
{
    // Notes each call as text and reports success, so the test can compare the calls and their
    // order.
    struct Recorder : ZLauncher {
        QStringList calls;
        bool openUrl(const QUrl& url) override
        {
            calls.append("open " + url.toLocalFile());
            return true;
        }
        bool launchProgram(const QString& program, const QStringList& args, bool wait) override
        {
            calls.append("launch " + program + " " + args.join(' ') + (wait ? " wait" : ""));
            return true;
        }
        bool isFrontProcess() override { return true; }
    } recorder;
    setLauncher(&recorder);
    ztest::writeFile(at("doc.pdf"), {});
    ztest::writeFile(at("Galvora"), {});
    // The execute permission is what makes this empty file count as an application.
    QFile::setPermissions(at("Galvora"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ZBFileRefPtr doc = ZBFileRef::fileRefWithPath(at("doc.pdf"));
    const ZBFileRefPtr app = ZBFileRef::fileRefWithPath(at("Galvora"));
    EXPECT_TRUE(doc->open());
    EXPECT_TRUE(doc->openWithApplication_flags(*app, kLSLaunchDefaults | kLSLaunchDontSwitch));
    EXPECT_TRUE(app->openAsApplicationWithSyncFlag(true));
    EXPECT_TRUE(folder->openAsFolder());
    // The recorder is local to this test, so it must be taken out before it goes out of scope.
    setLauncher(nullptr);
    // The two spaces before "wait" come from joining an empty argument list.
    EXPECT_EQ(recorder.calls, (QStringList{"open " + at("doc.pdf"), "launch " + at("Galvora") + " " + at("doc.pdf"),
                                           "launch " + at("Galvora") + "  wait", "open " + dir.path()}));
    uint32_t creator = 0;
    EXPECT_TRUE(app->isApplicationWithSign(&creator));
    EXPECT_EQ(creator, 0x67566C76u);  // gVlv
    EXPECT_FALSE(doc->isApplicationWithSign(&creator));
    EXPECT_TRUE(folder->lsItemInfoFlags() & kLSItemInfoIsContainer);
    ASSERT_TRUE(QFile::link(at("doc.pdf"), at("link.pdf")));
    // The flags describe the link itself and not the document it points to.
    EXPECT_TRUE(ZBFileRef::fileRefWithPath(at("link.pdf"))->lsItemInfoFlags() & kLSItemInfoIsAliasFile);
    EXPECT_EQ(lsItemInfoFlagsOfURL(QUrl()), 0u);

    const QByteArray oldPath = qgetenv("PATH");
    // PATH holds only the test folder, so installed programs cannot affect the search.
    qputenv("PATH", dir.path().toLocal8Bit());
    // With no name given, the program is found by its creator code alone.
    EXPECT_EQ(findApplication(QString(), 0x67566C76)->filePath(), at("Galvora"));
    EXPECT_EQ(findApplication("Galvora.app", 0)->filePath(), at("Galvora"));  // without the extension
    ztest::writeFile(at("Tool.app"), {});
    QFile::setPermissions(at("Tool.app"), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(findApplication("Tool", 0)->filePath(), at("Tool.app"));  // with "app" added
    EXPECT_EQ(findApplication("Nothing", 0), nullptr);
    qputenv("PATH", oldPath);
}
