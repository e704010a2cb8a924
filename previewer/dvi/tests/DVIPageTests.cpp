// DVI pages made here, run through their book: prescan, \count0, bounds, broken pages and
// the one report of their error, the mode bits a page adds, box selection.
#include "CountingPresenter.h"
#include "DVIWriter.h"
#include "SDVIIORec.h"
#include "ZBDVIPage.h"
#include "ZBFileRef.h"
#include "GraphicsContext.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZDVIPort.h"
#include "ZError.h"
#include "ZPageOutput.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace {

class ModeOutput : public ZPageOutput {
public:
    void beginOutput(uint32_t m, SDVIIORec*, bool inv) override
    {
        mode = m;
        invert = inv;
    }
    uint32_t mode = 0;
    bool invert = false;
};

void put(Bytes& b, uint64_t v, int width)
{
    DVIWriter::put(b, v, width);
}

// push, right x, down y + h, set_rule h w, pop: a rule covering (x, y, w, h) in points.
Bytes ruleAt(double x, double y, double w, double h)
{
    Bytes b{141, 146};
    put(b, uint32_t(int32_t(x * 65536)), 4);
    b.push_back(160);
    put(b, uint32_t(int32_t((y + h) * 65536)), 4);
    b.push_back(132);
    put(b, uint32_t(int32_t(h * 65536)), 4);
    put(b, uint32_t(int32_t(w * 65536)), 4);
    b.push_back(142);
    return b;
}

struct BookFixture {
    explicit BookFixture(DVIWriter& w)
    {
        const Bytes bytes = w.bytes();
        path = dir.filePath(QStringLiteral("page.dvi"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        f.close();
        book = openDVIBook(ZBFileRef::fileRefWithPath(path), nullptr);
    }
    ZBDVIPage* page(uint64_t i) const { return static_cast<ZBDVIPage*>(book->pageAtIndex(i, false)); }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<ZDVIBook> book;
};

TEST(DVIPage, BrokenPagesAreSkippedAndReportedOnce)
{
    CountingPresenter alerts;
    DVIWriter w;
    w.addPage(3, ruleAt(0, 0, 5, 5));
    w.addPage(4, {250});  // the prescan breaks on it
    w.addPage(5, {142});  // pop without push: only a full run breaks on it
    w.addPage(6, ruleAt(0, 0, 5, 5));
    BookFixture f(w);
    ASSERT_TRUE(f.book);
    ASSERT_EQ(f.book->pageCount(), 4u);
    // The book keeps the broken page; callers that skip broken pages do not see it.
    EXPECT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts.at(0), errorMessage(QStringLiteral("DVI.Format")));
    EXPECT_FALSE(f.book->pageAtIndex(1, true));
    EXPECT_TRUE(f.book->pageAtIndex(1, false));
    EXPECT_TRUE(f.book->pageAtIndex(0, true));
    EXPECT_TRUE(f.book->pageAtIndex(2, true));
    EXPECT_EQ(f.book->pageAtIndex(4, false), nullptr);
    // Its \count0 was never read, and asking again reports nothing more.
    EXPECT_EQ(f.page(1)->pageNo(), int64_t(NSNotFound));
    EXPECT_EQ(alerts.texts.size(), 1u);

    // The page whose first full run fails: marked broken then, still answering its \count0.
    EXPECT_EQ(f.page(2)->pageNo(), 5);
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    PainterGraphicsContext context(&painter);
    f.page(2)->drawInCG(context);
    EXPECT_EQ(alerts.texts.size(), 2u);
    // Redrawing it, or asking it for its text, reports nothing more.
    f.page(2)->drawInCG(context);
    f.page(2)->textWithRange_space(ZRange{0, NSNotFound}, false);
    EXPECT_EQ(alerts.texts.size(), 2u);
    EXPECT_FALSE(f.book->pageAtIndex(2, true));
    EXPECT_EQ(f.page(2)->pageNo(), 5);
    EXPECT_EQ(f.book->texPageNumberAt(2), 5);
    // The neighbours draw without a word.
    f.page(3)->drawInCG(context);
    f.page(0)->drawInCG(context);
    EXPECT_EQ(alerts.texts.size(), 2u);
    EXPECT_TRUE(f.book->pageAtIndex(3, true));
}

TEST(DVIPage, BoundsRunFromTheInkToThePageSize)
{
    DVIWriter w;
    w.u = 400 << 16;
    w.l = 600 << 16;
    // Ink from (-1, 6): grown by one unit on every side, it starts at (-2, 5).
    w.addPage(1, ruleAt(-1, 6, 10, 1) + ruleAt(50, 50, 10, 10));
    BookFixture f(w);
    ASSERT_TRUE(f.book);
    const QRectF bounds = f.page(0)->pageBounds();
    EXPECT_NEAR(bounds.x(), -2, 1e-9);
    EXPECT_NEAR(bounds.y(), 5, 1e-9);
    EXPECT_NEAR(bounds.width(), 402, 1e-9);
    EXPECT_NEAR(bounds.height(), 595, 1e-9);
    const double s = f.book->vertScale();
    const QRectF frame = f.page(0)->pageFrame();
    EXPECT_NEAR(frame.x(), -2 * s, 1e-9);
    EXPECT_NEAR(frame.height(), 595 * s, 1e-9);
    EXPECT_EQ(f.book->maxPageSize(), frame.size());
}

TEST(DVIPage, ModeBitsFromTheBookAndThePage)
{
    DVIWriter w;
    w.addPage(1, ruleAt(0, 0, 5, 5));
    BookFixture f(w);
    ASSERT_TRUE(f.book);
    ModeOutput out;
    f.page(0)->parsePage_withOutput(out, kDVIDraw, nullptr, nullptr, nullptr);
    EXPECT_EQ(out.mode, uint32_t(kDVIDraw));
    EXPECT_FALSE(out.invert);
    f.book->changeBookFlags(kBookIgnoresPSSpcls, 1);
    f.page(0)->setBookPageFlag_forMask(true, kBookPageSwapsCharColor);
    f.page(0)->parsePage_withOutput(out, kDVIDraw, nullptr, nullptr, nullptr);
    EXPECT_EQ(out.mode, uint32_t(kDVIDraw | kDVIIgnorePS));
    EXPECT_TRUE(out.invert);
}

TEST(DVIPage, BoxSelectionInDeviceSpace)
{
    DVIWriter w;
    w.addPage(1, ruleAt(10, 10, 5, 5) + ruleAt(40, 40, 20, 20) + ruleAt(100, 100, 5, 5));
    BookFixture f(w);
    ASSERT_TRUE(f.book);
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    PainterGraphicsContext context(&painter);
    painter.setClipRect(QRectF(0, 0, 50, 50));
    const double s = f.book->vertScale();
    const auto device = [s](double x, double y, double wd, double ht) { return QRectF(x * s, y * s, wd * s, ht * s); };
    QRectF inside, meeting;
    f.page(0)->extendBoxSelection_inCG_extendFlag(&inside, context, false);
    f.page(0)->extendBoxSelection_inCG_extendFlag(&meeting, context, true);
    const auto near = [](const QRectF& a, const QRectF& b) {
        return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6 &&
               std::abs(a.width() - b.width()) < 1e-6 && std::abs(a.height() - b.height()) < 1e-6;
    };
    EXPECT_TRUE(near(inside, device(10, 10, 5, 5)));
    EXPECT_TRUE(near(meeting, device(10, 10, 50, 50)));
    // Nothing in the clip: the zero rectangle.
    painter.setClipRect(QRectF(150, 0, 10, 10));
    f.page(0)->extendBoxSelection_inCG_extendFlag(&meeting, context, true);
    EXPECT_EQ(meeting, QRectF());
    EXPECT_EQ(painter.transform(), QTransform());

    // The context that draws nowhere, as the window fits a frame with it: the same answers,
    // fitting never reaching past its frame.
    MeasuringGraphicsContext measure;
    measure.clipToRect(QRectF(0, 0, 50, 50));
    QRectF fitted, grown;
    f.page(0)->extendBoxSelection_inCG_extendFlag(&fitted, measure, false);
    f.page(0)->extendBoxSelection_inCG_extendFlag(&grown, measure, true);
    EXPECT_TRUE(near(fitted, device(10, 10, 5, 5))) << fitted.x() << " " << fitted.width();
    EXPECT_TRUE(near(grown, device(10, 10, 50, 50)));
    MeasuringGraphicsContext empty;
    empty.clipToRect(QRectF(150, 0, 10, 10));
    f.page(0)->extendBoxSelection_inCG_extendFlag(&fitted, empty, false);
    EXPECT_EQ(fitted, QRectF());
}

}  // namespace
