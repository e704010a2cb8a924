/*
 * Checks the folder scan, the search for a file by name, the titles that tell equal file names
 * apart, the file paths taken from dropped or pasted data, and the mapping between type names. The
 * file tests build small trees in a temporary folder, with links where these matter, and compare
 * full paths. One test runs against an installed TeX tree and is skipped where there is none.
 */
#include "ZBDirScanner.h"
#include "ZBFileTypes.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Collector : public ZBDirScanner {
public:
    QStringList files, folders;
    // The answer true lets the scan go down into the folder. Recording the path here shows how
    // often a folder is entered.
    bool parseDirPath(const QString& p) override
    {
        folders.append(p);
        return true;
    }
    void parseFilePath(const QString& p) override { files.append(p); }
};

}  // namespace

TEST(DirScanner, ALinkLoopIsEnteredOnceAndBrokenLinksAreSkipped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("a/b"));
    ztest::writeFile(dir.filePath("top.tex"), {});
    ztest::writeFile(dir.filePath("a/b/deep.tex"), {});
    ASSERT_TRUE(QFile::link(dir.filePath("a"), dir.filePath("a/b/up")));  // a loop
    ASSERT_TRUE(QFile::link(dir.filePath("missing"), dir.filePath("a/broken")));
    ASSERT_TRUE(QFile::link(dir.filePath("top.tex"), dir.filePath("a/linked.tex")));
    Collector c;
    c.scanDirectory(dir.path());
    QStringList files = c.files;
    files.sort();
    // The file top.tex appears twice: once for itself and once through a/linked.tex, which is
    // reported under its target's path. The list is sorted first because the order of the scan is
    // not part of the check.
    EXPECT_EQ(files, (QStringList{dir.filePath("a/b/deep.tex"), dir.filePath("top.tex"), dir.filePath("top.tex")}));
    EXPECT_EQ(c.folders.size(), 2);  // a and a/b; "up" is a again
}

TEST(FileFinder, BreadthFirstAndLinksToFilesMatch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("one/two"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("three"));
    ztest::writeFile(dir.filePath("one/two/jarticle.cls"), {});
    ztest::writeFile(dir.filePath("three/jarticle.cls"), {});
    ASSERT_TRUE(QDir(dir.path()).mkpath("asfolder/platex"));  // a folder of the name is no match
    ztest::writeFile(dir.filePath("real-eptex"), {});
    ASSERT_TRUE(QDir(dir.path()).mkpath("bin"));
    // The link carries the wanted name while its target has another, so a match must go by the
    // name of the link, and the path returned is that of the link.
    ASSERT_TRUE(QFile::link(dir.filePath("real-eptex"), dir.filePath("bin/platex")));
    const QString found = ZBFileFinder::findFileWithName_inDirectory("jarticle.cls", dir.path());
    // The copy in three lies one level down and the one in one/two lies two levels down, so the
    // search by levels meets the shallower copy first.
    EXPECT_EQ(found, dir.filePath("three/jarticle.cls"));
    auto finder = ZBFileFinder::finder();
    // The second name is a fallback: no file is called none.sty, so the search ends with platex.
    EXPECT_EQ(finder->findFileWithName1_name2_inDirectory("none.sty", "platex", dir.path()),
              dir.filePath("bin/platex"));
    finder->clearHistory();
    // A null second name leaves just the first one to look for.
    EXPECT_EQ(finder->findFileWithName1_name2_inDirectory("platex", QString(), dir.path()), dir.filePath("bin/platex"));
    EXPECT_TRUE(ZBFileFinder::findFileWithName_inDirectory(QString(), dir.path()).isNull());
}

TEST(FileFinder, FindsARealTeXFile)
{
    QProcess kpse;
    kpse.start("kpsewhich", {"jarticle.cls"});
    if (!kpse.waitForFinished(30000) || kpse.exitCode() != 0)
        GTEST_SKIP() << "no kpsewhich";
    const QString path = QString::fromLocal8Bit(kpse.readAllStandardOutput()).trimmed();
    const QString parent = QFileInfo(path).absolutePath();
    // The search starts one folder above the file's own, so the finder has to descend at least one
    // level.
    const QString grand = QFileInfo(parent).absolutePath();
    // Just the name is compared, because another copy of the class file may lie in the same tree
    // and be found first.
    EXPECT_EQ(QFileInfo(ZBFileFinder::findFileWithName_inDirectory("jarticle.cls", grand)).fileName(),
              QString("jarticle.cls"));
}

TEST(DisplayTitles, SameNamesAreToldApartByTheirFolders)
{
    const QString bar = QString::fromUtf8(" \u2015 ");
    // The folder x is the same in both paths and does not help, so the title shows the first
    // folder upwards that differs.
    EXPECT_EQ(uniqueDisplayTitlesForPaths({"/Users/a/x/doc.tex", "/Users/b/x/doc.tex"}),
              (QStringList{"doc.tex" + bar + "a", "doc.tex" + bar + "b"}));
    // Here "b" is enough for the second path, but "a" is shared by the other two, which therefore
    // add the folder below it: a/x and a/y.
    EXPECT_EQ(uniqueDisplayTitlesForPaths({"/Users/a/x/doc.tex", "/Users/b/x/doc.tex", "/Users/a/y/doc.tex"}),
              (QStringList{"doc.tex" + bar + "a/x", "doc.tex" + bar + "b", "doc.tex" + bar + "a/y"}));
    EXPECT_EQ(uniqueDisplayTitlesForPaths({"/A/doc.tex", "/A/B/doc.tex"}),
              (QStringList{"doc.tex" + bar + "A", "doc.tex" + bar + "B"}));
    EXPECT_EQ(uniqueDisplayTitlesForPaths({"/a/one.tex", "/b/two.tex"}), (QStringList{"one.tex", "two.tex"}));
}

TEST(Pasteboard, FilePathsOfDropsAndPastes)
{
    QTemporaryDir dir;
    ztest::writeFile(dir.filePath("here.tex"), {});
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dir.filePath("gone.tex")), QUrl::fromLocalFile(dir.filePath("here.tex"))});
    // With false the paths are taken as they come; with true those of missing files are left out.
    EXPECT_EQ(filePathsFromPasteboard(&files, false)->size(), 2);
    EXPECT_EQ(*filePathsFromPasteboard(&files, true), QStringList{dir.filePath("here.tex")});
    QMimeData gone;
    gone.setUrls({QUrl::fromLocalFile(dir.filePath("gone.tex"))});
    // File URLs that all point to missing files give an empty list, whereas data without file URLs
    // gives no list at all. Callers have to check for both.
    ASSERT_TRUE(filePathsFromPasteboard(&gone, true));
    EXPECT_TRUE(filePathsFromPasteboard(&gone, true)->isEmpty());
    QMimeData web;
    web.setUrls({QUrl("https://example.org/x")});
    EXPECT_FALSE(filePathsFromPasteboard(&web, false));
    QMimeData text;
    text.setText("plain");
    EXPECT_FALSE(filePathsFromPasteboard(&text, false));
}

TEST(TypeIdentifiers, TheSuiteNamesMapBothWays)
{
    EXPECT_EQ(utiForExtension("pdf"), QString("com.adobe.pdf"));
    EXPECT_EQ(osTypeForUTI("com.adobe.pdf"), 0x50444620u);  // "PDF "
    // The number is the four letters "TEXT" in ASCII: 54 45 58 54.
    EXPECT_EQ(utiForOSType(0x54455854), QString("public.plain-text"));
    EXPECT_TRUE(utiForExtension("qqqz").isNull());
    EXPECT_TRUE(utiForOSType(0).isNull());
    EXPECT_EQ(osTypeForUTI(QString()), 0u);
    EXPECT_EQ(pboardTypeForUTI("public.png"), QString("image/png"));
    // An identifier without a known counterpart passes through unchanged in both directions.
    EXPECT_EQ(pboardTypeForUTI("com.example.own"), QString("com.example.own"));
    EXPECT_EQ(utiForPboardType("com.example.own"), QString("com.example.own"));
    EXPECT_EQ(utiForPboardType("application/pdf"), QString("com.adobe.pdf"));
    EXPECT_EQ(pboardTypeForOSType(0x50444620), QString("application/pdf"));
    EXPECT_TRUE(pboardTypeForOSType(0).isNull());
    EXPECT_TRUE(withoutDynamicUTI("dyn.ah62d4rv4ge80").isNull());
    QTemporaryDir dir;
    ztest::writeFile(dir.filePath("picture.png"), {});
    // The file is empty, so its type can come from nothing but the extension of its name.
    EXPECT_EQ(contentTypeOfFileRef(ZBFileRef::fileRefWithPath(dir.filePath("picture.png"))), QString("public.png"));
    EXPECT_TRUE(contentTypeOfFileRef(ZBFileRef::fileRefWithPath(dir.filePath("none"))).isNull());
}
