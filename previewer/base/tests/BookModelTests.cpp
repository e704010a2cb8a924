// The book and page base classes: page look-up, sizes, flags and the caches they drop.
#include "TestBook.h"
#include "ZBFileRef.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Counts cache drops instead of performing them, so a test can see exactly which setter calls
// invalidated.
class CountingBook : public TestBook {
public:
    using TestBook::TestBook;
    void invalidateCaches() override { ++invalidations; }
    int invalidations = 0;
};

TEST(BookModel, PagesAndFrames)
{
    CountingBook book(0, QRectF());
    EXPECT_EQ(book.unionPageFrame(), QRectF());
    EXPECT_EQ(book.maxPageSize(), QSizeF(0, 0));
    book.add(QRectF(0, 0, 100, 300));
    book.add(QRectF(10, 20, 200, 150));
    // The largest width and the largest height are taken separately, here from different pages.
    EXPECT_EQ(book.maxPageSize(), QSizeF(200, 300));
    // The right edge comes from the second page (10 + 200 = 210) and the bottom from the first
    // (300 against 20 + 150).
    EXPECT_EQ(book.unionPageFrame(), QRectF(0, 0, 210, 300));
    book.setVertScaleRatio(2.0);
    // The ratio multiplies the origin as well as the size, on both axes.
    EXPECT_EQ(book.pages[1]->pageFrame(), QRectF(20, 40, 400, 300));
    EXPECT_EQ(book.pageAtIndex(2, false), nullptr);
    // With true as its second argument, pageAtIndex gives null for a hidden page; with false it
    // still returns it.
    book.pages[0]->setBookPageFlag_forMask(true, kBookPageHidden);
    EXPECT_EQ(book.pageAtIndex(0, true), nullptr);
    EXPECT_EQ(book.pageAtIndex(0, false), book.pages[0]);
    EXPECT_EQ(book.pageAtIndex(1, true), book.pages[1]);
    EXPECT_EQ(book.texPageNumberAt(1), 1);
    EXPECT_EQ(book.fileRef(), nullptr);
    EXPECT_EQ(book.fileModificationTime(), 0);
}

TEST(BookModel, SettersDropCachesOnChange)
{
    CountingBook book(1, QRectF(0, 0, 10, 10));
    EXPECT_EQ(book.bookFlags(), uint32_t(kBookShowsGraphics));
    // Toggling twice comes back; each change drops the caches unless graphics are retained.
    book.changeBookFlags(4, 2);
    // The second argument picks the operation: 2 toggles the bits, 1 sets them and 0 clears them.
    book.changeBookFlags(4, 2);
    EXPECT_EQ(book.bookFlags(), uint32_t(kBookShowsGraphics));
    EXPECT_EQ(book.invalidations, 2);
    book.changeBookFlags(kBookRetainsGraphics, 1);
    book.changeBookFlags(4, 2);
    EXPECT_EQ(book.invalidations, 2);  // retained: neither change drops them
    book.changeBookFlags(kBookRetainsGraphics | 4, 0);
    EXPECT_EQ(book.bookFlags(), 0u);

    // Restart the count, so that the expectations below don't depend on whether the clearing above
    // dropped the caches.
    book.invalidations = 0;
    // A change of 0.0005 is within the tolerance: the old alpha is kept and nothing is dropped.
    book.setDrawAlpha(1.0005);
    EXPECT_EQ(book.drawAlpha(), 1.0);
    EXPECT_EQ(book.invalidations, 0);
    book.setDrawAlpha(0.5);
    EXPECT_EQ(book.drawAlpha(), 0.5);
    EXPECT_EQ(book.invalidations, 1);

    book.setVertScaleRatio(1.0);
    EXPECT_EQ(book.invalidations, 1);
    book.setVertScaleRatio(1.5);
    EXPECT_EQ(book.invalidations, 2);
    // A stored scale that is not a number always differs.
    book.ZBook::setSizingScale(std::nan(""), true);
    EXPECT_EQ(book.invalidations, 3);
    EXPECT_TRUE(book.bookFlags() & kBookSizingMode);
    // The stored NaN differs from 2.0, so this counts as a change; the identical call after it
    // does not. Qualifying with ZBook runs the base implementation even where TestBook overrides
    // it.
    book.ZBook::setSizingScale(2.0, false);
    EXPECT_EQ(book.invalidations, 4);
    book.ZBook::setSizingScale(2.0, false);
    EXPECT_EQ(book.invalidations, 4);
    EXPECT_FALSE(book.bookFlags() & kBookSizingMode);
}

class ReloadingFile : public ZBookFile {
public:
    using ZBookFile::ZBookFile;
    // The comma operator counts the call first and then returns the answer the test has chosen.
    bool reloadContents() override { return ++reloads, changed; }
    int reloads = 0;
    bool changed = false;
};

TEST(BookModel, ReloadIfModified)
{
    ZBook empty;
    // Starts as true to prove that the call writes false even when the book has no file.
    bool reloaded = true;
    EXPECT_FALSE(empty.reloadIfModified(&reloaded));
    EXPECT_FALSE(reloaded);

    QTemporaryDir dir;
    const QString path = dir.filePath("a.pdf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    auto owned = std::make_unique<ReloadingFile>(ZBFileRef::fileRefWithPath(path));
    // The book takes ownership below, so this raw pointer is valid only while the book lives.
    ReloadingFile* file = owned.get();
    ZBook book(std::move(owned));
    EXPECT_EQ(book.fileRef()->filePath(), path);
    EXPECT_EQ(book.fileModificationTime(), file->modificationTime());
    // Unchanged: still asks the book file to reload what it holds.
    file->changed = true;
    EXPECT_FALSE(book.reloadIfModified(&reloaded));
    EXPECT_TRUE(reloaded);
    EXPECT_EQ(file->reloads, 1);
    // A newer file: the answer says so; the recorded time stays.
    const double before = book.fileModificationTime();
    {
        QFile touch(path);
        // setFileTime needs an open file. A minute ahead keeps the new time distinct even where
        // the file system stores coarse times.
        ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touch.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }
    file->changed = false;
    EXPECT_TRUE(book.reloadIfModified(&reloaded));
    // The two results are independent: the return value reports a newer file, the out parameter
    // passes on what reloadContents returned.
    EXPECT_FALSE(reloaded);
    EXPECT_EQ(book.fileModificationTime(), before);
}

}  // namespace
