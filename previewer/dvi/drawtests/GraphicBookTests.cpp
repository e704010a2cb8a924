// Files opened as books: a DVI file as a DVI book, PDF, EPS and bitmap files as pages of
// their graphics loader, files of no kind as nothing; and a DVI page drawn as a graphic.
#include "DrawTestSupport.h"
#include "TestFiles.h"

#include "ZBFileRef.h"
#include "ZCGBook.h"
#include "ZDVIBook.h"
#include "ZKitCGContext.h"
#include "GraphicsContext.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Counts the pages with a tool that shares no code with the book under test. It returns -1 when
// pdfinfo can't be started, takes over 30 seconds or prints no page count, and -1 matches no
// expected number.
int pdfinfoPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    if (!p.waitForFinished(30000))
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Draws without scaling, so one unit of the page is one pixel and the caller chooses a size that
// holds the page bounds. The sheet is filled with white first, because a new QImage has undefined
// contents.
QImage drawPage(ZBBookPage* page, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    PainterGraphicsContext context(&painter);
    page->drawInCG(context);
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

// Pixels with some ink: small text drawn at half size is grey, not black.
int darkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                ++n;
    return n;
}

// Two page breaks make three pages, the count both tests that typeset this rely on.
const QByteArray kThreePages =
    "\\documentclass{jarticle}\n\\begin{document}\n一ページ目\n\\newpage\n二ページ目\n\\newpage\n三\n\\end{document}\n";

// The finders are set up once for the suite, while googletest builds a new fixture for each test,
// so every test works in an empty folder of its own.
class GraphicBookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setUpDrawFinders(); }
    QTemporaryDir mDir;
    QString mLog;
};

TEST_F(GraphicBookTest, DVIAndItsPDFOpenWithTheSamePageCount)
{
    const QString dvi = ztest::typeset(mDir.path(), "platex", {{"three.tex", kThreePages}}, {}, &mLog);
    ASSERT_FALSE(dvi.isEmpty());
    QProcess dvipdfmx;
    dvipdfmx.setWorkingDirectory(mDir.path());
    // The name is relative to the working directory set above, and dvipdfmx puts three.pdf into
    // the same folder.
    dvipdfmx.start(QStringLiteral("dvipdfmx"), {QStringLiteral("-q"), QStringLiteral("three.dvi")});
    ASSERT_TRUE(dvipdfmx.waitForFinished(60000));
    const QString pdf = mDir.filePath("three.pdf");
    // Makes sure that the PDF is sound before the book is blamed for a wrong count.
    ASSERT_EQ(pdfinfoPages(pdf), 3);

    ZBFileRefPtr replacement;
    std::unique_ptr<ZBook> dviBook = openBook(ZBFileRef::fileRefWithPath(dvi), &replacement);
    ASSERT_TRUE(dviBook);
    EXPECT_TRUE(dviBook->asDVIBook());
    EXPECT_EQ(dviBook->pageCount(), 3u);

    std::unique_ptr<ZBook> pdfBook = openBook(ZBFileRef::fileRefWithPath(pdf), &replacement);
    ASSERT_TRUE(pdfBook);
    // Only the DVI file may come back as a DVI book; this PDF holds the same pages but has to go
    // through the graphics loader.
    EXPECT_FALSE(pdfBook->asDVIBook());
    EXPECT_FALSE(replacement);
    EXPECT_EQ(pdfBook->pageCount(), 3u);
    // A4 in points, and the PDF page carries ink.
    const QRectF bounds = pdfBook->pageAtIndex(0, false)->pageBounds();
    // 210 mm / 25.4 x 72 gives 595.3 points, and 297 mm gives 841.9. The tolerance of a point
    // allows for a page size rounded to whole points.
    EXPECT_NEAR(bounds.width(), 595.3, 1.0);
    EXPECT_NEAR(bounds.height(), 841.9, 1.0);
    EXPECT_GT(darkPixels(drawPage(pdfBook->pageAtIndex(0, false), 600, 850)), 20);
}

TEST_F(GraphicBookTest, ImagesAndEPSShow)
{
    // A black square on white, saved in both bitmap forms.
    QImage square(40, 30, QImage::Format_RGB32);
    square.fill(Qt::white);
    {
        QPainter p(&square);
        p.fillRect(10, 10, 20, 10, Qt::black);
    }
    // 2835 dots per metre is 72 dpi, so 40 x 30 pixels measure 40 x 30 points. The sizes expected
    // below depend on it: at another resolution the page bounds would differ from the pixel
    // counts.
    square.setDotsPerMeterX(2835);
    square.setDotsPerMeterY(2835);
    ASSERT_TRUE(square.save(mDir.filePath("square.png")));
    ASSERT_TRUE(square.save(mDir.filePath("square.jpg"), "JPEG", 95));
    QFile eps(mDir.filePath("box.eps"));
    ASSERT_TRUE(eps.open(QIODevice::WriteOnly));
    eps.write("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
              "newpath 10 10 moveto 90 10 lineto 90 40 lineto 10 40 lineto closepath fill\nshowpage\n");
    // Closed here so that the whole EPS is on disk before it is opened as a book.
    eps.close();

    struct Row {
        const char* file;
        double width, height;
    };
    for (const Row& row : {Row{"square.png", 40, 30}, Row{"square.jpg", 40, 30}, Row{"box.eps", 100, 50}}) {
        ZBFileRefPtr replacement;
        std::unique_ptr<ZBook> book = openBook(ZBFileRef::fileRefWithPath(mDir.filePath(row.file)), &replacement);
        ASSERT_TRUE(book) << row.file;
        ASSERT_EQ(book->pageCount(), 1u) << row.file;
        ZBBookPage* page = book->pageAtIndex(0, false);
        EXPECT_NEAR(page->pageBounds().width(), row.width, 1.0) << row.file;
        EXPECT_NEAR(page->pageBounds().height(), row.height, 1.0) << row.file;
        const QImage image = drawPage(page, int(row.width), int(row.height));
        // An eighth of the area is well below the ink each file holds: the bitmaps need more than
        // 150 of their 200 black pixels, the EPS more than 625 of about 2400. That leaves room for
        // JPEG noise and soft edges.
        EXPECT_GT(darkPixels(image), int(row.width * row.height / 8)) << row.file;
        EXPECT_GT(qGray(image.pixel(2, 2)), 200) << row.file;  // the white corner stays white
    }
}

TEST_F(GraphicBookTest, FilesOfNoKindGiveNoBook)
{
    QFile junk(mDir.filePath("notes.xyz"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("plain words, no picture\n");
    junk.close();
    ZBFileRefPtr replacement;
    // The kind can't be told from the name or from the contents here, and openBook must then
    // return null without offering a replacement.
    EXPECT_FALSE(openBook(ZBFileRef::fileRefWithPath(junk.fileName()), &replacement));
    EXPECT_FALSE(replacement);
    EXPECT_FALSE(openBook(ZBFileRef::fileRefWithPath(mDir.filePath("missing.pdf")), &replacement));
    // A file that says it is DVI but is cut short is no book either, and no graphic.
    QFile cut(mDir.filePath("cut.dvi"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(QByteArray("\xF7\x02\x01\x83\x92\xC0\x1C\x3B", 8));
    cut.close();
    EXPECT_FALSE(openBook(ZBFileRef::fileRefWithPath(cut.fileName()), &replacement));
}

TEST_F(GraphicBookTest, ADVIPageAsAGraphicIsScaledToItsRectangle)
{
    const QString dvi = ztest::typeset(mDir.path(), "platex", {{"three.tex", kThreePages}}, {}, &mLog);
    ASSERT_FALSE(dvi.isEmpty());
    std::unique_ptr<ZBDVILoader> loader = newDVILoaderForFile(ZBFileRef::fileRefWithPath(dvi));
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->numberOfPages(), 3u);
    ZBCGViewer* viewer = loader->cgViewerAtPage(0);
    ASSERT_TRUE(viewer && viewer->isValidViewer());
    QRectF raw;
    QSizeF resolution;
    ASSERT_TRUE(viewer->getRawBounds_resolution(&raw, &resolution));
    // The frame that encloses all the pages, not just page 0, so each page of the file has the
    // same bounds as a graphic.
    const QRectF frame = loader->dviBook()->unionPageFrame();
    // The frame is measured from the DVI origin, which lies one inch in from the paper's corner;
    // adding 72 each way gives bounds measured from that corner.
    EXPECT_EQ(raw, frame.translated(72, 72));
    EXPECT_EQ(resolution, QSizeF(72, 72));

    // Drawn into half the frame's size, the ink lies in that half only.
    const int w = int(frame.width() / 2), h = int(frame.height() / 2);
    QImage image(w * 2, h * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The block ends the context, the graphics and the painter, in that order, before the
        // pixels are read.
        QPainter painter(&image);
        std::unique_ptr<GraphicsContext> graphics =
            GraphicsContext::overPainter(&painter, GraphicsContext::Kind::Bitmap);
        zkit::ZCGContext context(graphics.get());
        EXPECT_TRUE(viewer->drawInCG_inRect_trim_params(&context, QRectF(0, 0, w, h), nullptr, nullptr));
    }
    EXPECT_GT(darkPixels(image.copy(0, 0, w, h)), 10);
    // These two areas, the right half and the lower half, cover everything outside the target, so
    // not one dark pixel may lie there.
    EXPECT_EQ(darkPixels(image.copy(w, 0, w, h * 2)), 0);
    EXPECT_EQ(darkPixels(image.copy(0, h, w * 2, h)), 0);
}

}  // namespace
