/*
 * Tests how a bookmark record is made, stored and resolved, using real files in a temporary
 * folder. A typical test takes a record of a file, changes the tree around it and resolves the old
 * record, judging the result by its state, path and stale flag. Records are plain values, so tests
 * also edit their fields to stage what is hard to bring about on disk, such as an absent volume or
 * a reused inode. The malformed cases instead cut and patch the encoded bytes, and so depend on
 * the layout that encodeBookmark writes.
 */
#include "Bookmark.h"
#include "FileSystem.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace zfiles;

namespace {

class BookmarkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // cleanPath matters because results are compared with these paths as text, so a doubled or
    // trailing slash would fail a test.
    QString at(const QString& rel) const { return QDir::cleanPath(dir.path() + "/" + rel); }
    QString make(const QString& rel, const QByteArray& data = "text") { return ztest::writeFile(at(rel), data); }
    // The ASSERT macros return void and can't be used in a function with a result. A failed record
    // is therefore reported by EXPECT, and the test goes on with a default one.
    BookmarkRecord recordOf(const QString& path, const QString& origin = QString(), bool byID = false)
    {
        const auto r = makeBookmarkRecord(path, origin, byID);
        EXPECT_TRUE(r) << path.toStdString();
        return r.value_or(BookmarkRecord());
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(BookmarkTest, RecordDescribesTheItemAndSurvivesItsStoredForm)
{
    const QString path = make("proj/chap/a.tex");
    const BookmarkRecord r = recordOf(path, at("proj"));
    const auto st = statPath(path, false);
    ASSERT_TRUE(st);
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(r.device, st->device);
    EXPECT_EQ(r.inode, st->inode);
    EXPECT_EQ(r.mountPoint, mountPointOf(path));
    EXPECT_FALSE(r.isDirectory);
    EXPECT_EQ(r.modificationTime, st->modificationTime);
    // Counted from the origin, here the folder proj itself.
    EXPECT_EQ(r.relativePath, "chap/a.tex");
    // The parent and grandparent (the origin is among them already).
    EXPECT_EQ(r.searchFolders, QStringList({at("proj/chap"), at("proj")}));

    const QByteArray stored = encodeBookmark(r);
    EXPECT_TRUE(isBookmarkData(stored));
    QString why;
    const auto back = decodeBookmark(stored, &why);
    ASSERT_TRUE(back) << why.toStdString();
    EXPECT_EQ(*back, r);

    EXPECT_TRUE(recordOf(at("proj")).isDirectory);
    EXPECT_FALSE(makeBookmarkRecord(at("proj/none.tex")));
    EXPECT_FALSE(makeBookmarkRecord(QStringLiteral("relative/a.tex")));
}

TEST_F(BookmarkTest, MalformedRecordsAreRefusedWithoutReadingPastTheirEnd)
{
    BookmarkRecord r = recordOf(make("a.tex"));
    // Two folder strings put more than one list entry at the end of the encoding, so the cuts
    // below also fall between and inside folders.
    r.searchFolders = {at("x"), at("y")};
    const QByteArray good = encodeBookmark(r);

    // Every cut of a good record is refused.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(decodeBookmark(good.left(n))) << "cut at " << n;

    // The good record with its path replaced by these bytes under a declared length.
    const qsizetype pathEnd = 40 + 4 + r.path.toUtf8().size();
    // Relies on a fixed head of 40 bytes, then the path's 4-byte length and its bytes. The
    // declared length is separate from the bytes given, so a case can make the two disagree.
    auto withString = [&](const QByteArray& pathBytes, quint32 declared) {
        QByteArray d = good.left(40);
        // Highest byte first: a declared 4000 (0xFA0) is written as 00 00 0F A0.
        for (int s = 24; s >= 0; s -= 8)
            d.append(char((declared >> s) & 0xFF));
        d.append(pathBytes);
        d.append(good.mid(pathEnd));
        return d;
    };
    // Overwrites in place, so the size stays that of the good record and just the patched field
    // differs.
    auto patched = [&](qsizetype offset, const QByteArray& bytes) {
        QByteArray d = good;
        d.replace(offset, bytes.size(), bytes);
        return d;
    };
    struct Case {
        const char* name;
        QByteArray data;
    };
    // Literals holding a NUL carry an explicit size, because QByteArray would otherwise end them
    // at the first NUL.
    const std::vector<Case> cases = {
        {"foreign data", QByteArray("book\0\0\0\x01xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 52)},
        {"unknown version", patched(4, QByteArray("\x00\x02", 2))},
        {"unknown flags", patched(6, QByteArray("\x80\x00", 2))},
        {"huge string length", withString("/a", 0xFFFFFFFFu)},
        {"string past the end", withString("/a", 4000)},
        {"string over the limit", withString(QByteArray(kBookmarkMaxString + 1, 'a'), kBookmarkMaxString + 1)},
        {"relative path", withString("a.tex", 5)},
        {"invalid UTF-8", withString("/\xff\xfe", 3)},
        {"NUL inside", withString(QByteArray("/a\0b", 4), 4)},
        {"trailing bytes", good + QByteArray("x")},
        {"too long", good + QByteArray(kBookmarkMaxLength, '\0')},
    };
    // A refusal must also fill in the reason, not just return none.
    for (const Case& c : cases) {
        QString why;
        EXPECT_FALSE(decodeBookmark(c.data, &why)) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name;
    }

    // A folder count over the limit.
    BookmarkRecord many = r;
    many.searchFolders.clear();
    // With no folders the encoding ends in the two-byte folder count. Those bytes are replaced by
    // a count one over the limit, which fits the low byte as long as the limit stays below 255.
    QByteArray d = encodeBookmark(many);
    d.chop(2);
    d.append(char(0)).append(char(kBookmarkMaxFolders + 1));
    EXPECT_FALSE(decodeBookmark(d));
}

TEST_F(BookmarkTest, FindsTheItemByPathFirstThenInItsFolderTree)
{
    const QString original = make("proj/chap/a.tex");
    const BookmarkRecord r = recordOf(original);

    BookmarkResolution res = resolveBookmark(r);
    EXPECT_EQ(res.state, BookmarkState::Resolved);
    EXPECT_EQ(res.path, original);
    EXPECT_FALSE(res.stale);

    struct Move {
        const char* name;
        QString to;
    };
    // The moves add up: each starts where the previous one left the file, while r stays the record
    // of the first place. The last target lies outside chap but under proj, the grandparent among
    // the search folders.
    const std::vector<Move> moves = {
        {"renamed in its folder", at("proj/chap/b.tex")},
        {"into a deeper folder", at("proj/chap/old/deep/b.tex")},
        {"into a sibling folder", at("proj/other/c.tex")},
    };
    QString current = original;
    for (const Move& m : moves) {
        // QFile::rename doesn't create missing folders, so the target's folder has to exist first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m.to).absolutePath()));
        ASSERT_TRUE(QFile::rename(current, m.to)) << m.name;
        current = m.to;
        res = resolveBookmark(r);
        EXPECT_EQ(res.state, BookmarkState::Resolved) << m.name;
        EXPECT_EQ(res.path, m.to) << m.name;
        EXPECT_TRUE(res.stale) << m.name;
    }

    // A file taking the stored path wins over the moved original (path first)...
    make("proj/chap/a.tex", "new");
    res = resolveBookmark(r);
    EXPECT_EQ(res.path, original);
    EXPECT_TRUE(res.stale);  // another item: the record must be made again
    // ...unless the record prefers the file identity.
    BookmarkRecord byID = r;
    // Both candidates exist now: a new file at the stored path and the original at
    // proj/other/c.tex. This flag alone turns the answer from the first to the second.
    byID.prefersFileID = true;
    res = resolveBookmark(byID);
    EXPECT_EQ(res.state, BookmarkState::Resolved);
    EXPECT_EQ(res.path, current);
}

TEST_F(BookmarkTest, ADeletedFileIsMissingAndAnAbsentVolumeIsUnavailable)
{
    const QString path = make("proj/a.tex");
    BookmarkRecord r = recordOf(path);
    ASSERT_TRUE(QFile::remove(path));
    // The volume is still mounted and the folder proj is still there, so the search runs and finds
    // nothing. That is Missing, not VolumeUnavailable.
    EXPECT_EQ(resolveBookmark(r).state, BookmarkState::Missing);

    // A volume whose mount point is gone, and one whose folder is there but nothing is mounted.
    BookmarkRecord gone = r;
    // Path, mount point and search folder all move to the made-up volume, so that no field leads
    // back to the real folder.
    gone.mountPoint = at("volumes/Thesis");
    gone.path = at("volumes/Thesis/a.tex");
    gone.searchFolders = {at("volumes/Thesis/sub")};
    EXPECT_EQ(resolveBookmark(gone).state, BookmarkState::VolumeUnavailable);
    ASSERT_TRUE(QDir().mkpath(gone.mountPoint));
    // An existing folder isn't enough to count as a volume; something must be mounted on it.
    EXPECT_FALSE(isVolumeMounted(gone.mountPoint));
    EXPECT_EQ(resolveBookmark(gone).state, BookmarkState::VolumeUnavailable);
    EXPECT_TRUE(isVolumeMounted(mountPointOf(dir.path())));
}

TEST_F(BookmarkTest, AnInodeOfAnotherCreationDateIsNotTheFile)
{
    const QString path = make("proj/a.tex");
    // Set before the record is made, so that the record holds a known creation time to compare
    // with.
    ASSERT_TRUE(setBirthTime(path, 700000000.0));
    BookmarkRecord r = recordOf(path);
    EXPECT_EQ(r.creationTime, 700000000.0);
    const QString moved = at("proj/sub/b.tex");
    ASSERT_TRUE(QDir().mkpath(at("proj/sub")));
    ASSERT_TRUE(QFile::rename(path, moved));
    // A rename keeps the inode and the birth time, so both still match and the file is found.
    EXPECT_EQ(resolveBookmark(r).path, moved);
    // The same inode born at another time is a new file that reuses the number.
    r.creationTime = 700000500.0;
    EXPECT_EQ(resolveBookmark(r).state, BookmarkState::Missing);
}

TEST_F(BookmarkTest, ARecordMadeRelativeToAnOriginFollowsTheMovedTree)
{
    const QString doc = make("proj/main.tex");
    const QString figure = make("proj/fig/plot.eps");
    // The origin may be a file. The relative path then starts from its folder: proj/main.tex and
    // proj/fig/plot.eps give fig/plot.eps.
    const BookmarkRecord r = recordOf(figure, doc);
    EXPECT_EQ(r.relativePath, "fig/plot.eps");

    ASSERT_TRUE(QDir().rename(at("proj"), at("moved-proj")));
    // The folders the record names are gone: the origin's folder leads to the file.
    const BookmarkResolution res = resolveBookmark(r, at("moved-proj/main.tex"));
    EXPECT_EQ(res.state, BookmarkState::Resolved);
    EXPECT_EQ(res.path, at("moved-proj/fig/plot.eps"));
    EXPECT_TRUE(res.stale);
    // Without an origin, the stored path and folders all lie under the old name proj, so nothing
    // leads to the file.
    EXPECT_EQ(resolveBookmark(r).state, BookmarkState::Missing);
}
