// Documents opened, measured, drawn, read and linked through DVIDocument, as the previewer,
// printing and the tools use them.
#include "../tests/DVIWriter.h"
#include "DrawTestSupport.h"
#include "TestFiles.h"

#include "GraphicsContext.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

namespace {

// The darkest pixel inside the rect (pixels), 255 for white.
int darkest(const QImage& image, const QRect& rect)
{
    int least = 255;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            least = std::min(least, qGray(image.pixel(x, y)));
    return least;
}

class Document : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setUpDrawFinders();
        dir = new QTemporaryDir;
        QString log;
        // Page 1 black on white with a link to an anchor of page 2; page 2 on yellow.
        path = new QString(ztest::typeset(
            dir->path(), "latex",
            {{"doc.tex", "\\documentclass{article}\\usepackage{color}\\pagestyle{empty}\n"
                         "\\begin{document}\nHello world, "
                         "\\special{html:<a href=\"\\string#there\">}Follow this link\\special{html:</a>} now.\n"
                         "\\newpage\\pagecolor{yellow}\\special{html:<a name=\"there\">}Second\\special{html:</a>}"
                         " page text.\n\\end{document}\n"}},
            {}, &log));
        ASSERT_FALSE(path->isEmpty()) << log.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete path;
        delete dir;
    }

    static QTemporaryDir* dir;
    static QString* path;
};

QTemporaryDir* Document::dir = nullptr;
QString* Document::path = nullptr;

TEST_F(Document, PagesAreCountedMeasuredAndNumbered)
{
    QString error;
    const std::unique_ptr<DVIDocument> doc = DVIDocument::openFile(*path, &error);
    ASSERT_TRUE(doc) << error.toStdString();
    ASSERT_EQ(doc->pageCount(), 2u);
    EXPECT_EQ(doc->pageNumber(0), 1);
    EXPECT_EQ(doc->pageNumber(1), 2);
    for (uint64_t i = 0; i < 2; ++i) {
        // The frame runs from the ink's corner to the TeX page: the text block of an article.
        const QSizeF size = doc->pageSize(i);
        const QPointF origin = doc->pageOrigin(i);
        EXPECT_GT(size.width(), 200) << i;
        EXPECT_LT(size.width(), 400) << i;
        EXPECT_GT(size.height(), 400) << i;
        EXPECT_GE(origin.x(), 0) << i;
        EXPECT_LT(origin.x(), 150) << i;
        // The image is the frame at the resolution, twice as many pixels a side at twice it.
        for (const double dpi : {72.0, 144.0}) {
            const QImage image = doc->renderPage(i, dpi);
            EXPECT_EQ(image.width(), int(std::ceil(size.width() * dpi / 72))) << i << " at " << dpi;
            EXPECT_EQ(image.height(), int(std::ceil(size.height() * dpi / 72))) << i << " at " << dpi;
        }
    }
    // Past the last page there is nothing to draw or measure.
    EXPECT_TRUE(doc->renderPage(2, 72).isNull());
    EXPECT_TRUE(doc->pageSize(2).isEmpty());
    EXPECT_TRUE(doc->pageText(2).isEmpty());
    EXPECT_TRUE(doc->pageLinks(2).empty());
    EXPECT_TRUE(doc->renderPage(0, 0).isNull());
}

TEST_F(Document, TheBytesOpenAsTheFileDoes)
{
    const std::unique_ptr<DVIDocument> file = DVIDocument::openFile(*path);
    QString error;
    const std::unique_ptr<DVIDocument> bytes = DVIDocument::openData(ztest::readFile(*path), &error, *path);
    ASSERT_TRUE(file && bytes) << error.toStdString();
    ASSERT_EQ(bytes->pageCount(), file->pageCount());
    for (uint64_t i = 0; i < file->pageCount(); ++i) {
        EXPECT_EQ(bytes->pageSize(i), file->pageSize(i)) << i;
        EXPECT_EQ(bytes->renderPage(i, 100), file->renderPage(i, 100)) << i;
        EXPECT_EQ(bytes->pageText(i), file->pageText(i)) << i;
    }
}

TEST_F(Document, TextBackgroundAndLinksOfThePages)
{
    const std::unique_ptr<DVIDocument> doc = DVIDocument::openFile(*path);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageText(0).toStdString(), "Hello world, Follow this link now.");
    EXPECT_EQ(doc->pageText(1).toStdString(), "Second page text.");

    const double dpi = 150;
    const QImage first = doc->renderPage(0, dpi), second = doc->renderPage(1, dpi);
    EXPECT_EQ(first.pixelColor(first.width() - 1, first.height() - 1), QColor(Qt::white));
    EXPECT_EQ(second.pixelColor(second.width() - 1, second.height() - 1), QColor(Qt::yellow));

    // One link, over the three words it holds: they are drawn where its boxes are, and the
    // first words of the line are left of it.
    const std::vector<DVILink> links = doc->pageLinks(0);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target, QByteArray("#there"));
    ASSERT_EQ(links[0].rects.size(), 1u);
    const QRectF r = links[0].rects[0];
    EXPECT_GT(r.width(), 50);
    EXPECT_LT(r.width(), 100);
    EXPECT_GT(r.left(), 40);
    EXPECT_GT(r.height(), 5);
    const QRect pixels = QTransform::fromScale(dpi / 72, dpi / 72).mapRect(r).toAlignedRect();
    EXPECT_LT(darkest(first, pixels), 60);
    EXPECT_EQ(darkest(first, pixels.translated(0, pixels.height() * 2)), 255);
    // Asked again, after a draw at another resolution, the link lies in the same place.
    doc->renderPage(0, 300);
    const std::vector<DVILink> again = doc->pageLinks(0);
    ASSERT_EQ(again.size(), 1u);
    ASSERT_EQ(again[0].rects.size(), 1u);
    EXPECT_NEAR(again[0].rects[0].left(), r.left(), 0.01);
    EXPECT_NEAR(again[0].rects[0].width(), r.width(), 0.01);
    EXPECT_TRUE(doc->pageLinks(1).empty());
}

// Drawn into a context of the caller, translated and scaled, the page lands where the context
// says, the same as the page's own image, and the context's state is left as it was.
TEST_F(Document, DrawnIntoAGraphicsContext)
{
    const std::unique_ptr<DVIDocument> doc = DVIDocument::openFile(*path);
    ASSERT_TRUE(doc);
    const double dpi = 150;
    const QImage image = doc->renderPage(0, dpi);
    BitmapGraphicsContext context(image.width() + 40, image.height() + 30);
    ASSERT_TRUE(context.isValid());
    context.setFillColor(Qt::white);
    context.fillRect(QRectF(0, 0, image.width() + 40, image.height() + 30));
    context.translate(40, 30);
    context.scale(dpi / 72, dpi / 72);
    const QTransform before = context.transform();
    doc->drawPage(0, context);
    EXPECT_EQ(context.transform(), before);
    const QImage drawn = context.copyImage().copy(40, 30, image.width(), image.height());
    EXPECT_LT(blurredDifference(drawn, image, 1), 0.02);
    // A context without pixels is left alone.
    MeasuringGraphicsContext measure;
    doc->drawPage(0, measure);
    EXPECT_EQ(measure.transform(), QTransform());
}

// Each book draws with its own fonts and scratch state: two books drawn at once on two
// threads give the pixels they give drawn one after the other.
TEST(DocumentThreads, TwoBooksAtOnceDrawAsOneAfterTheOther)
{
    setUpDrawFinders();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString log;
    const QString japanese = ztest::typeset(
        dir.path(), "platex",
        {{"ja.tex", "\\documentclass{jarticle}\\usepackage{color}\\begin{document}\n"
                    "日本語の文章です。\\textbf{太字}と\\textcolor{red}{赤い文字}、Latin text 混在。\\newpage\n"
                    "二ページ目、「括弧」（全角）と句読点。\\end{document}\n"}},
        {}, &log);
    const QString vertical = ztest::typeset(
        dir.path(), "platex",
        {{"tate.tex",
          "\\documentclass{tarticle}\\begin{document}\n"
          "縦書きの文章です。Latin 混在、「括弧」と小書きぁっ、長音ー。\\newpage 次の頁。\\end{document}\n"}},
        {}, &log);
    ASSERT_FALSE(japanese.isEmpty() || vertical.isEmpty()) << log.toStdString();
    const double dpi = 120;
    const auto drawAll = [dpi](DVIDocument& doc) {
        std::vector<QImage> pages;
        for (uint64_t i = 0; i < doc.pageCount(); ++i)
            pages.push_back(doc.renderPage(i, dpi));
        return pages;
    };
    std::vector<std::vector<QImage>> alone;
    for (const QString& path : {japanese, vertical}) {
        const std::unique_ptr<DVIDocument> doc = DVIDocument::openFile(path);
        ASSERT_TRUE(doc);
        alone.push_back(drawAll(*doc));
    }
    // Fresh books, so that neither starts from what the first draws made.
    const std::unique_ptr<DVIDocument> a = DVIDocument::openFile(japanese), b = DVIDocument::openFile(vertical);
    ASSERT_TRUE(a && b);
    std::vector<std::vector<QImage>> together(2);
    {
        std::thread first([&] {
            for (int round = 0; round < 4; ++round)
                together[0] = drawAll(*a);
        });
        std::thread second([&] {
            for (int round = 0; round < 4; ++round)
                together[1] = drawAll(*b);
        });
        first.join();
        second.join();
    }
    for (size_t d = 0; d < 2; ++d) {
        ASSERT_EQ(together[d].size(), alone[d].size()) << d;
        for (size_t i = 0; i < alone[d].size(); ++i) {
            ASSERT_FALSE(alone[d][i].isNull());
            EXPECT_EQ(together[d][i], alone[d][i]) << "document " << d << " page " << i + 1;
        }
    }
}

// What does not open says why, and nothing is shown.
TEST(DocumentOpening, RefusedFilesSayWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setUpDrawFinders();
    const QString garbage = dir.filePath(QStringLiteral("garbage.dvi"));
    ztest::writeFile(garbage, QByteArray(200, 'x'));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    ztest::writeFile(text, "plain words\n");
    struct Case {
        QString path;
        const char* says;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.dvi")), "No file at"},
        {dir.path(), "No file at"},
        {garbage, "is damaged"},
        {text, "is not a DVI file"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(DVIDocument::openFile(c.path, &error)) << c.path.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << error.toStdString();
    }
    // Bytes: none, noise, and a real file cut before its postamble.
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray(64, char(223)), QByteArray("\xf7\x02\x01\x83\x92\xc0", 6)}) {
        QString error;
        EXPECT_FALSE(DVIDocument::openData(bytes, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(Document, ACutFileDoesNotOpen)
{
    const QByteArray whole = ztest::readFile(*path);
    ASSERT_GT(whole.size(), 100);
    for (const qsizetype keep : {whole.size() - 8, whole.size() / 2, qsizetype(20)}) {
        QString error;
        EXPECT_FALSE(DVIDocument::openData(whole.left(keep), &error)) << keep;
    }
}

// A hostile page: tens of thousands of rules, each over the whole of a page that a
// magnification made huge. The draw stops painting once it has covered its clip many times
// over, so the page and the one after it are drawn at once instead of in hours; what was
// drawn first is there.
TEST(HostileDVI, AHugePageOfHugeRulesCostsBoundedWork)
{
    DVIWriter w;
    w.mag = 10000;
    const auto word = [](Bytes& b, double points) { DVIWriter::put(b, uint32_t(int32_t(points * 65536)), 4); };
    Bytes rules{146};  // right4 to the far left, down4 far below: the ink's corner
    word(rules, -6500);
    rules.push_back(160);
    word(rules, 500);
    for (int i = 0; i < 30000; ++i) {
        rules.push_back(137);  // put_rule: height, width
        word(rules, 7000);
        word(rules, 7000);
    }
    w.addPage(1, rules);
    Bytes small{141, 146};
    word(small, 10);
    small.push_back(160);
    word(small, 20);
    small.push_back(137);
    word(small, 10);
    word(small, 10);
    small.push_back(142);
    w.addPage(2, small);
    const Bytes bytes = w.bytes();
    QString error;
    const std::unique_ptr<DVIDocument> doc =
        DVIDocument::openData(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), &error);
    ASSERT_TRUE(doc) << error.toStdString();
    ASSERT_EQ(doc->pageCount(), 2u);
    const QSizeF size = doc->pageSize(0);
    ASSERT_GT(size.width(), 60000);
    ASSERT_GT(size.height(), 60000);

    // Whole, at a low resolution: some 3,900 pixels a side, black where the rules lie.
    const QImage page = doc->renderPage(0, 4);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.width(), int(std::ceil(size.width() * 4 / 72)));
    EXPECT_EQ(qGray(page.pixel(page.width() / 2, page.height() / 2)), 0);
    // As the window draws it, a tile at a time.
    QImage tile(256, 256, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::white);
    {
        QPainter painter(&tile);
        painter.setClipRect(QRect(0, 0, 256, 256));
        PainterGraphicsContext context(&painter);
        context.translate(-30000, -30000);
        doc->drawPage(0, context);
    }
    EXPECT_EQ(qGray(tile.pixel(128, 128)), 0);
    // The next page draws in full.
    const QImage next = doc->renderPage(1, 9);
    ASSERT_FALSE(next.isNull());
    EXPECT_LT(darkest(next, next.rect()), 60);
}

}  // namespace
