// The cache of the dvipdfmx maps' scan: taken up while the folders and map files are as they
// were, made again when one changed, ignored when damaged, and whole when processes race.
#include "ZBOTFMapScanner.h"

#include "TestApp.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Use = ZBOTFMapScanner::CacheUse;

// Gives the reference result that the cached scans are compared with.
std::map<QString, int> scanWithoutCache(const QStringList& bases)
{
    ZBOTFMapScanner scanner;
    return scanner.tex2otfInBases(bases);
}

// A new scanner for each call, so a repeated result can come only from the file and not from the
// object's memory.
std::map<QString, int> scanWithCache(const QStringList& bases, const QString& cache, Use* use)
{
    ZBOTFMapScanner scanner;
    std::map<QString, int> types = scanner.tex2otfInBases(bases, cache);
    *use = scanner.lastCacheUse();
    return types;
}

// Sets a file's or folder's modification time some seconds away from now, as an edit made at
// another moment leaves it.
void touchAt(const QString& path, int secondsAgo)
{
    // The first entry is the access time and the second the modification time; both are moved
    // back.
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << qPrintable(path);
}

// A texmf tree with two map folders and a cache path whose folders do not exist yet. The text file
// holds a valid map line, and its name is absent from the expected results, so only files ending
// in .map may be read.
struct MapTree {
    ztest::TempTree tree;
    QString base;
    QString cache;
    MapTree()
    {
        base = tree.mkdir(QStringLiteral("texmf"));
        tree.write(QStringLiteral("texmf/fonts/map/dvipdfmx/ptex/a.map"),
                   "rml H Ryumin-Light\notf-ujmr-h UniJIS-UTF16-H HiraMinProN-W3\n");
        tree.write(QStringLiteral("texmf/fonts/map/dvipdfmx/uptex/b.map"), "otf-cjmr-h Identity-H HiraMinProN-W3\n");
        tree.write(QStringLiteral("texmf/fonts/map/dvipdfmx/uptex/notes.txt"), "upjisr-h UniJIS-UTF16-H x\n");
        cache = tree.path(QStringLiteral("cache/Galvora/OpenType map types"));
    }
    // The second base does not exist at first, so the cache has to notice when it appears.
    QStringList bases() const { return {base, tree.path(QStringLiteral("other"))}; }
};

TEST(OTFMapCache, TakenUpUntilAFolderOrMapFileChanges)
{
    struct Change {
        const char* what;
        std::function<void(const MapTree&)> apply;
        std::map<QString, int> expected;
    };
    const std::map<QString, int> initial{{"rml", 0}, {"otf-ujmr-h", 1}, {"otf-cjmr-h", 2}};
    // Each expected map is the whole result after the change, not the difference.
    const Change changes[] = {
        {"nothing changed", [](const MapTree&) {}, initial},
        {"a map file edited to the same size",
         [](const MapTree& t) {
             // Identity and Adobe-EU are both eight characters long, so the size stays and only
             // the modification time tells the edit. The type goes from 2 to 0.
             const QString path = t.tree.write(QStringLiteral("texmf/fonts/map/dvipdfmx/uptex/b.map"),
                                               "otf-cjmr-h Adobe-EU-H HiraMinProN-W3\n");
             touchAt(path, 5);
         },
         {{"rml", 0}, {"otf-ujmr-h", 1}, {"otf-cjmr-h", 0}}},
        {"a map file added in a folder",
         [](const MapTree& t) {
             t.tree.write(QStringLiteral("texmf/fonts/map/dvipdfmx/uptex/c.map"), "upjisr-h UniJIS-UTF16-H x\n");
             // The folder's time is moved explicitly, since the file may have been added within
             // the same clock step as the first scan.
             touchAt(t.tree.path(QStringLiteral("texmf/fonts/map/dvipdfmx/uptex")), 5);
         },
         {{"rml", 0}, {"otf-ujmr-h", 1}, {"otf-cjmr-h", 2}, {"upjisr-h", 1}}},
        {"a map file removed",
         [](const MapTree& t) {
             QFile::remove(t.tree.path(QStringLiteral("texmf/fonts/map/dvipdfmx/ptex/a.map")));
             touchAt(t.tree.path(QStringLiteral("texmf/fonts/map/dvipdfmx/ptex")), 5);
         },
         {{"otf-cjmr-h", 2}}},
        {"a base that had no map folder gets one",
         [](const MapTree& t) { t.tree.write(QStringLiteral("other/fonts/map/d.map"), "gbm H GothicBBB-Medium\n"); },
         {{"rml", 0}, {"otf-ujmr-h", 1}, {"otf-cjmr-h", 2}, {"gbm", 0}}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // A new tree for every change, so that neither edits nor cache carry over.
        MapTree t;
        Use use = Use::None;
        EXPECT_EQ(scanWithCache(t.bases(), t.cache, &use), initial);
        EXPECT_EQ(use, Use::Written);
        EXPECT_EQ(scanWithCache(t.bases(), t.cache, &use), initial);
        EXPECT_EQ(use, Use::Read);

        change.apply(t);
        // Checks the expected map against a plain scan first; a failure only in the lines below
        // then points to the cache.
        EXPECT_EQ(scanWithoutCache(t.bases()), change.expected);
        const bool unchanged = change.expected == initial;
        EXPECT_EQ(scanWithCache(t.bases(), t.cache, &use), change.expected);
        EXPECT_EQ(use, unchanged ? Use::Read : Use::Written);
        // The cache written after the change is taken up in its turn.
        EXPECT_EQ(scanWithCache(t.bases(), t.cache, &use), change.expected);
        EXPECT_EQ(use, Use::Read);
    }
}

TEST(OTFMapCache, DamagedCacheIsIgnoredAndMadeAgain)
{
    // Each function gets a copy of a good cache and returns the bytes to put in its place. The
    // replaced mark is as long as the old one, so the size does not give it away, and the XOR
    // flips one bit, so the byte is sure to differ.
    const std::pair<const char*, std::function<QByteArray(QByteArray)>> damages[] = {
        {"empty", [](QByteArray) { return QByteArray(); }},
        {"cut short", [](QByteArray b) { return b.left(b.size() / 2); }},
        {"only the trailer gone", [](QByteArray b) { return b.left(b.size() - 8); }},
        {"a byte changed in the middle",
         [](QByteArray b) {
             b[b.size() / 2] = char(b[b.size() / 2] ^ 0x20);
             return b;
         }},
        {"another form's mark", [](QByteArray b) { return b.replace(0, 8, "ZBOTFMT9"); }},
        {"bytes after the end", [](QByteArray b) { return b + "trailing"; }},
        {"not a cache at all", [](QByteArray) { return QByteArray("rml\t0\notf-ujmr-h\t2\n"); }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        MapTree t;
        const std::map<QString, int> expected = scanWithoutCache(t.bases());
        Use use = Use::None;
        scanWithCache(t.bases(), t.cache, &use);
        // There must be a written cache to damage, or the cases would test only a cold start.
        ASSERT_EQ(use, Use::Written);
        ztest::writeFile(t.cache, damage(ztest::readFile(t.cache)));
        EXPECT_EQ(scanWithCache(t.bases(), t.cache, &use), expected);
        // The right map alone would not show that the damage was noticed; a new write does.
        EXPECT_EQ(use, Use::Written);
        EXPECT_EQ(scanWithCache(t.bases(), t.cache, &use), expected);
        EXPECT_EQ(use, Use::Read);
    }

    // A folder where the cache belongs: the scan goes on without one.
    MapTree t;
    ASSERT_TRUE(QDir().mkpath(t.cache));
    Use use = Use::None;
    EXPECT_EQ(scanWithCache(t.bases(), t.cache, &use), scanWithoutCache(t.bases()));
    // The failed write is reported only here, and the map returned is still complete.
    EXPECT_EQ(use, Use::WriteFailed);
}

// Without a cache path nothing is written anywhere; the default path is in the user's caches
// folder.
TEST(OTFMapCache, PathsOfTheCache)
{
    MapTree t;
    ZBOTFMapScanner scanner;
    // A null path turns the cache off, and the check below makes sure that not even its folder was
    // created.
    scanner.tex2otfInBases(t.bases(), QString());
    EXPECT_EQ(scanner.lastCacheUse(), Use::None);
    EXPECT_FALSE(QFile::exists(t.tree.path(QStringLiteral("cache"))));

    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    // The variable must be set before the path is asked for; the old value is put back so that
    // later tests in this process do not use the temporary folder.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(t.tree.path(QStringLiteral("xdg"))));
    EXPECT_EQ(otfMapCachePath(), t.tree.path(QStringLiteral("xdg/Galvora/OpenType map types")));
    qputenv("XDG_CACHE_HOME", saved);
}

// The child side of the race: scans the bases of ZB_OTF_RACE_BASES through the cache of
// ZB_OTF_RACE_CACHE and prints how many names it found.
TEST(OTFMapCacheRaceChild, ScanThroughTheCache)
{
    const QByteArray bases = qgetenv("ZB_OTF_RACE_BASES");
    // In an ordinary run the variable is not set and this test skips; only the racing test starts
    // it with work to do.
    if (bases.isEmpty())
        GTEST_SKIP() << "run by OTFMapCache.ProcessesRacingLeaveAWholeCache";
    ZBOTFMapScanner scanner;
    const std::map<QString, int> types = scanner.tex2otfInBases(QString::fromLocal8Bit(bases).split(u':'),
                                                                QString::fromLocal8Bit(qgetenv("ZB_OTF_RACE_CACHE")));
    // The parent looks for this text in the output, so its form must agree with the line built
    // there.
    std::printf("names %zu use %d\n", types.size(), int(scanner.lastCacheUse()));
}

// Processes started together on a cold cache, over the installed maps: each gets the whole
// map, and the cache left behind is whole and taken up.
TEST(OTFMapCache, ProcessesRacingLeaveAWholeCache)
{
    const ztest::ProgramRun dist =
        ztest::runProgram(QStringLiteral("kpsewhich"), {QStringLiteral("-var-value=TEXMFDIST")});
    const QString base = QString::fromLocal8Bit(dist.output).trimmed();
    if (!dist.succeeded() || !QFileInfo(base + QStringLiteral("/fonts/map")).isDir())
        GTEST_SKIP() << "no installed TeX maps";
    // applicationFilePath() below needs an application object.
    ztest::ensureApp();
    const QStringList bases{base};
    const std::map<QString, int> expected = scanWithoutCache(bases);
    // Makes sure that the maps are large enough for the comparison to mean something.
    ASSERT_GT(expected.size(), 100u);
    ztest::TempTree tree;
    const QString cache = tree.path(QStringLiteral("Galvora/OpenType map types"));
    const QByteArray line = QByteArrayLiteral("names ") + QByteArray::number(qulonglong(expected.size()));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each round has to begin without a cache, or the children would only read the one from
        // the round before.
        QFile::remove(cache);
        std::vector<std::unique_ptr<QProcess>> children;
        // All four are started before any is waited for, so that their scans can overlap.
        for (int i = 0; i < 4; ++i) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = ztest::environmentForChosenCases();
            // The child splits this at the colons again.
            env.insert(QStringLiteral("ZB_OTF_RACE_BASES"), bases.join(u':'));
            env.insert(QStringLiteral("ZB_OTF_RACE_CACHE"), cache);
            p->setProcessEnvironment(env);
            // The test program runs itself, with the filter limited to the child test.
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=OTFMapCacheRaceChild.*")});
            children.push_back(std::move(p));
        }
        for (const auto& p : children) {
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitCode(), 0);
            const QByteArray out = p->readAllStandardOutput();
            // The text after the number keeps a longer count from matching. The use value is left
            // open, since a child may write the cache or find one already written by another.
            EXPECT_TRUE(out.contains(line + " use ")) << out.constData();
        }
        Use use = Use::None;
        EXPECT_EQ(scanWithCache(bases, cache, &use), expected);
        // Taking the file up shows that it passed the reader's checks, so the writers did not
        // leave a mixture.
        EXPECT_EQ(use, Use::Read);
        // No temporary of the writers is left beside the cache.
        EXPECT_EQ(QDir(QFileInfo(cache).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

}  // namespace
