/*
 * Runs PDF, PNG and EPS files through a loader and checks the flags, page bounds and pixels that
 * come out. The usual path is a file in a temporary directory, a file reference to it, a
 * ZGraphicsFileLoader on that, a viewer for one page, and a draw call into a bitmap or a PDF
 * painter. EPS input takes one more step, a conversion to PDF whose record ties the result to its
 * source. Ghostscript's time limit is shared by all conversions, so the test that shortens it puts
 * it back. Tests that run outside programs skip themselves when these are not installed.
 */
#include "GraphicsContext.h"
#include "ZBCGLoader.h"
#include "ZBPDFConversion.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>

#include <gtest/gtest.h>

namespace {
using ztest::writeFile;

// A page of 100 x 50 points filled with blue. The reconversion test turns it red by replacing the
// text "0 0 1 setrgbcolor", so that text has to stay here letter for letter.
const QByteArray kEPS = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%EndComments\n"
                        "0 0 1 setrgbcolor 0 0 100 50 rectfill showpage\n";
}  // namespace

TEST(GraphicsLoader, PLaTeXPagesDrawIntoBitmapAndStayVectorInPdf)
{
    if (QStandardPaths::findExecutable("platex").isEmpty() || QStandardPaths::findExecutable("dvipdfmx").isEmpty())
        GTEST_SKIP() << "platex or dvipdfmx missing";
    QTemporaryDir dir;
    QString log;
    ASSERT_FALSE(ztest::typeset(dir.path(), "platex",
                                {{"doc.tex", "\\documentclass{jarticle}\\pagestyle{empty}\\begin{document}"
                                             "\\rule{5cm}{5cm} テスト abc\\end{document}\n"}},
                                {}, &log)
                     .isEmpty())
        << log.toStdString();
    // The Japanese text in an embedded TrueType font, which a PDF writer can embed again.
    ASSERT_TRUE(ztest::runProgram("dvipdfmx", {"-f", "ptex-ipaex.map", "doc.dvi"}, dir.path()).succeeded());
    ZGraphicsFileLoader file(ZBFileRef::fileRefWithPath(dir.filePath("doc.pdf")));
    ASSERT_TRUE(file.isValid());
    // The flag word tells the kinds apart: 6 for this PDF, 0 for the PNG below and 7 for an EPS
    // that was converted.
    EXPECT_EQ(file.sourceFlags(), 6u);
    QRectF raw, adjusted;
    QSizeF res;
    ASSERT_TRUE(file.getRawBounds(0, &raw, &res));
    EXPECT_EQ(res, QSizeF(72, 72));
    ASSERT_TRUE(file.loader()->cgViewerAtPage(0)->getAdjustedBounds(&adjusted));
    EXPECT_EQ(raw, adjusted);

    zkit::ZBitmapContext bitmap;
    // One pixel per point; the casts cut off the fraction of a point, so the bitmap can be
    // slightly smaller than the page.
    ASSERT_TRUE(bitmap.create(uint64_t(raw.width()), uint64_t(raw.height())));
    ASSERT_TRUE(file.loader()->cgViewerAtPage(0)->drawInCG_inRect_trim_params(&bitmap, raw, nullptr, nullptr));
    const QImage image = bitmap.createImage();
    // The rule is black; the paper far right stays unpainted or white.
    int black = 0;
    // Every second pixel is read in both directions, so one hit stands for four pixels. The alpha
    // test is needed because an unpainted pixel is transparent black and would otherwise count as
    // part of the rule.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            black += qGray(image.pixel(x, y)) < 40 && qAlpha(image.pixel(x, y)) > 200;
    // 5 cm is 141.7 points, so the rule covers about 20079 pixels. Four fifths of that is 16063,
    // which takes at least 4016 sampled hits and leaves room for soft edges.
    EXPECT_GT(black * 4, int(141.7 * 141.7 * 0.8));

    const QString out = dir.filePath("out.pdf");
    {
        // The block ends the painter before the writer, and both before the file is read. The PDF
        // is complete only then; pdfimages would find a truncated file if they were still alive.
        QPdfWriter writer(out);
        writer.setPageSize(QPageSize(raw.size(), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        // At 72 dots per inch one painter unit is one point, so the page's raw bounds serve as the
        // drawing rect unchanged.
        writer.setResolution(72);
        QPainter painter(&writer);
        auto context = GraphicsContext::overPainter(&painter, GraphicsContext::Kind::PDF);
        zkit::ZCGContext wrapper(context.get());
        ASSERT_TRUE(file.loader()->cgViewerAtPage(0)->drawInCG_inRect_trim_params(&wrapper, raw, nullptr, nullptr));
    }
    // Vector: no image in the result, and the page's text is there as glyph outlines (the
    // PDF writer embeds no fonts taken from another PDF).
    const ztest::ProgramRun list = ztest::runProgram("pdfimages", {"-list", out}, dir.path());
    ASSERT_TRUE(list.succeeded());
    const QByteArray& images = list.output;
    // pdfimages prints two heading lines and then one line for each image, so exactly two line
    // ends mean an empty list.
    EXPECT_EQ(images.count('\n'), 2) << images.constData();
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_FALSE(bytes.contains("/Subtype /Image"));
    EXPECT_LT(bytes.size(), 64 * 1024);
}

TEST(GraphicsLoader, PngBoundsAndPixelsAndPlaceholders)
{
    QTemporaryDir dir;
    QImage png(600, 300, QImage::Format_RGB32);
    png.fill(Qt::red);
    png.setDotsPerMeterX(11811);  // 300 dpi
    png.setDotsPerMeterY(11811);
    ASSERT_TRUE(png.save(dir.filePath("a.png")));
    ZGraphicsFileLoader file(ZBFileRef::fileRefWithPath(dir.filePath("a.png")));
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.sourceFlags(), 0u);
    QRectF adjusted;
    ASSERT_TRUE(file.loader()->cgViewerAtPage(0)->getAdjustedBounds(&adjusted));
    // 600 pixels at 300 dpi are 2 inches, or 144 points, and 300 pixels are 72. The tolerance is
    // there because 11811 dots per metre is a rounded 300 dpi.
    EXPECT_NEAR(adjusted.width(), 144, 0.01);
    EXPECT_NEAR(adjusted.height(), 72, 0.01);
    // Asking for page 5 extends the slots to 0..5 although the picture has one page. The slots
    // passed over stay empty, since a viewer is made only for the page asked for.
    file.loader()->cgViewerAtPage(5);
    EXPECT_EQ(file.loader()->viewerSlotCount(), 6u);
    EXPECT_FALSE(file.loader()->hasViewerInSlot(3));

    zkit::ZBitmapContext bitmap;
    ASSERT_TRUE(bitmap.create(20, 10));
    // The trim is in fractions of the page: its right half fills the 10 x 10 rect. That rect
    // covers only the left half of the 20-pixel bitmap, so x 5 is painted and x 15 is not.
    const QRectF trim(0.5, 0, 0.5, 1);
    ASSERT_TRUE(
        file.loader()->cgViewerAtPage(0)->drawInCG_inRect_trim_params(&bitmap, QRectF(0, 0, 10, 10), &trim, nullptr));
    const QImage image = bitmap.createImage();
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(15, 5)), 0);  // clipped to the drawing rect
}

TEST(GraphicsLoader, UnknownKindHasNoLoader)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("x.unknownext"), "hello");
    ZGraphicsFileLoader file(ZBFileRef::fileRefWithPath(dir.filePath("x.unknownext")));
    // Without a loader the object can still be asked: it answers with an empty type, not valid and
    // no flags. Callers must test the pointer before they use the loader.
    EXPECT_EQ(file.loader(), nullptr);
    EXPECT_TRUE(file.uti().isEmpty());
    EXPECT_FALSE(file.isValid());
    EXPECT_EQ(file.sourceFlags(), 0u);
}

TEST(PDFConversion, BoundingBoxArguments)
{
    // The page is the box's far edge plus its near margin, which leaves equal margins on both
    // sides: 110 + 10 = 120 wide and 220 + 20 = 240 high. A HiResBoundingBox wins over the plain
    // one before it and the plain one after it, also with CR line ends. A box put off to the end
    // gives an empty list, meaning no size arguments, while a box without width or height gives
    // nullopt, meaning refusal.
    struct Case {
        const char* head;
        std::optional<QStringList> expected;
    } cases[] = {
        {"%!PS\n%%BoundingBox: 10 20 110 220\n",
         QStringList{"-dDEVICEWIDTHPOINTS=120.000000", "-dDEVICEHEIGHTPOINTS=240.000000"}},
        {"%!PS\r%%BoundingBox: 0 0 100 100\r%%HiResBoundingBox: 0 0 99.5 99.5\r%%BoundingBox: 0 0 5 5\n",
         QStringList{"-dDEVICEWIDTHPOINTS=99.500000", "-dDEVICEHEIGHTPOINTS=99.500000"}},
        {"%!PS\n%%BoundingBox: (atend)\n", QStringList()},
        {"%!PS\n%%BoundingBox: 0 0 100 0\n", std::nullopt},
        {"%!PS\n%%BoundingBox: 50 0 50 100\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psPageSizeArguments(c.head), c.expected) << c.head;
}

TEST(PDFConversion, EpsConvertedRecordedAndReconvertedOnlyWhenChanged)
{
    if (QStandardPaths::findExecutable("gs").isEmpty())
        GTEST_SKIP() << "gs missing";
    QTemporaryDir dir;
    // Ghostscript reads %d in an output name as a page number. The name checks that such a path
    // comes through literally, as "fig%d.pdf".
    const QString eps = dir.filePath("fig%d.eps");
    writeFile(eps, kEPS);
    ZGraphicsFileLoader file(ZBFileRef::fileRefWithPath(eps));
    ASSERT_TRUE(file.isValid());
    ZBFileRefPtr pdf = file.dataFile();
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->fileName(), "fig%d.pdf");
    EXPECT_EQ(file.sourceFlags(), 7u);
    auto info = readPDFConversionInfo(pdf);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info->string_ForKey("ZPDFConversion_SourceName"), "fig%d.eps");
    EXPECT_EQ(*info->string_ForKey("ZPDFConversion_SourceUTI"), "com.adobe.postscript");
    // Compared in whole seconds, so a fraction lost when the date is recorded does not matter.
    EXPECT_EQ(std::floor(conversionSourceDate(pdf)), std::floor(ZBFileRef::fileRefWithPath(eps)->modificationTime()));

    zkit::ZBitmapContext bitmap;
    ASSERT_TRUE(bitmap.create(100, 50));
    ASSERT_TRUE(file.loader()->cgViewerAtPage(0)->drawInCG_inRect_trim_params(&bitmap, QRectF(0, 0, 100, 50), nullptr,
                                                                              nullptr));
    EXPECT_EQ(QColor(bitmap.createImage().pixel(50, 25)), QColor(Qt::blue));

    // With the source unchanged the update reports false and keeps the viewer already made for
    // page 0.
    EXPECT_FALSE(file.loader()->updateLoaderWithForceFlag(false));
    EXPECT_TRUE(file.loader()->hasViewerInSlot(0));
    writeFile(eps, QByteArray(kEPS).replace("0 0 1 setrgbcolor", "1 0 0 setrgbcolor"));
    {
        // The rewrite can fall within the same second as the recorded date and then look
        // unchanged, so the time is moved five seconds on. QFile sets a file time only while the
        // file is open.
        QFile edited(eps);
        ASSERT_TRUE(edited.open(QIODevice::ReadWrite));
        edited.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    }
    // A changed source empties the slots, so the next request for page 0 makes a viewer from the
    // new PDF. Red over the earlier blue in the same bitmap proves that the new page was drawn.
    EXPECT_TRUE(file.loader()->updateLoaderWithForceFlag(false));
    EXPECT_FALSE(file.loader()->hasViewerInSlot(0));
    ASSERT_TRUE(file.loader()->cgViewerAtPage(0)->drawInCG_inRect_trim_params(&bitmap, QRectF(0, 0, 100, 50), nullptr,
                                                                              nullptr));
    EXPECT_EQ(QColor(bitmap.createImage().pixel(50, 25)), QColor(Qt::red));
}

TEST(PDFConversion, PersonMadePdfBesideEpsIsNeverOverwritten)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("own.eps"), kEPS);
    writeFile(dir.filePath("own.pdf"), "%PDF-1.4 made by hand");
    ZBFileRefPtr pdf;
    auto src = ZBFileRef::fileRefWithPath(dir.filePath("own.eps"));
    // Result 2 stands for a PDF that is used as it is. It carries no conversion record, which
    // shows as a source date of 0.
    EXPECT_EQ(ZBTempPDFCacheList::findPDFOrCreateEmptyFileForSrc_pdf_reconvert(src, &pdf, false), 2);
    EXPECT_EQ(conversionSourceDate(pdf), 0);
    // A forced reconversion gives 1 and a file marked as converted. As own.pdf still holds its own
    // bytes afterwards, the marked file must be a different one.
    EXPECT_EQ(ZBTempPDFCacheList::findPDFOrCreateEmptyFileForSrc_pdf_reconvert(src, &pdf, true), 1);
    EXPECT_TRUE(isConvertedPDF(pdf));
    QFile own(dir.filePath("own.pdf"));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), "%PDF-1.4 made by hand");
}

TEST(PDFConversion, ZeroBoxRefusedBeforeGhostscript)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("flat.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 0\nshowpage\n");
    // The box has no height, so the conversion returns null and leaves no empty PDF beside the
    // source.
    EXPECT_EQ(convertPSToPDF(ZBFileRef::fileRefWithPath(dir.filePath("flat.eps")), false), nullptr);
    EXPECT_FALSE(QFile::exists(dir.filePath("flat.pdf")));
}

// A turned placement: the page lands where the transform puts it, as the axis-aligned one does.
TEST(GraphicsLoader, PdfPageDrawnTurnedAndScaled)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("half.pdf");
    {
        // 100 x 50 points: the left half red, the right half blue.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QSizeF(100, 50), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRectF(0, 0, 50, 50), Qt::red);
        painter.fillRect(QRectF(50, 0, 50, 50), Qt::blue);
    }
    ZGraphicsFileLoader file(ZBFileRef::fileRefWithPath(path));
    ASSERT_TRUE(file.isValid());
    zkit::ZBitmapContext bitmap;
    ASSERT_TRUE(bitmap.create(200, 200));
    GraphicsContext* cg = bitmap.cgContext();
    // A quarter turn about (100, 100), then the page twice its size: 200 wide along y.
    cg->translate(100, 100);
    // The transform added last acts on a point first. The middle of the page's left edge, (0, 50),
    // moves to (-100, 0), turns to (0, -100) and lands at (100, 0), the top of the bitmap.
    cg->concat(QTransform().rotate(90));
    cg->translate(-100, -50);
    ASSERT_TRUE(file.loader()->cgViewerAtPage(0)->drawInCG_inRect_trim_params(&bitmap, QRectF(0, 0, 200, 100), nullptr,
                                                                              nullptr));
    const QImage image = bitmap.createImage();
    // Turned clockwise: the page's left (red) is at the top, its right (blue) at the bottom,
    // and it spans x 50..150.
    EXPECT_EQ(QColor(image.pixel(100, 40)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(100, 160)), QColor(Qt::blue));
    // Still red five rows above the colour change at y 100, and close to the page's long edge at x
    // 50. The next two points lie outside x 50..150 and must stay unpainted.
    EXPECT_EQ(QColor(image.pixel(60, 100 - 5)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(30, 100)), 0);
    EXPECT_EQ(qAlpha(image.pixel(170, 100)), 0);
}

// A program that never ends is stopped at the limit: nothing is drawn and no Ghostscript of
// the file is left running.
TEST(PDFConversion, LoopingEpsIsStoppedAtTheLimit)
{
    if (QStandardPaths::findExecutable("gs").isEmpty())
        GTEST_SKIP() << "gs missing";
    QTemporaryDir dir;
    const QString eps = dir.filePath("loop.eps");
    writeFile(eps, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n{ 1 pop } loop\nshowpage\n");
    // Counts the processes that have the file's path on their command line. Directories of /proc
    // that are not processes, and processes that end during the scan, fail to open or do not match
    // and are passed over.
    auto runningForFile = [&eps] {
        int n = 0;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(eps.toLocal8Bit()))
                ++n;
        }
        return n;
    };
    const double saved = ghostscriptTimeLimit();
    setGhostscriptTimeLimit(1.0);
    QElapsedTimer clock;
    clock.start();
    const ZBFileRefPtr pdf = convertPSToPDF(ZBFileRef::fileRefWithPath(eps), false);
    const qint64 elapsed = clock.elapsed();
    // Put back before the checks, so that a failed one cannot leave the short limit to later
    // tests.
    setGhostscriptTimeLimit(saved);
    EXPECT_EQ(pdf, nullptr);
    // Ten times the limit, to allow for a slow machine while still catching a conversion that
    // never stops.
    EXPECT_LT(elapsed, 10000);
    // Counted as soon as the call has returned, without waiting: the process must be gone by then,
    // not merely told to stop.
    EXPECT_EQ(runningForFile(), 0);
    // The loader of the file has nothing to draw either.
    setGhostscriptTimeLimit(1.0);
    clock.restart();
    ZGraphicsFileLoader file(ZBFileRef::fileRefWithPath(eps));
    // It is enough that one link is missing, be it validity, the loader or the viewer; the order
    // keeps a null loader from being used.
    EXPECT_FALSE(file.isValid() && file.loader() && file.loader()->cgViewerAtPage(0));
    setGhostscriptTimeLimit(saved);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(runningForFile(), 0);
    EXPECT_EQ(ghostscriptTimeLimit(), saved);
}

// A PDF's loaders made one after another share its opened document, so that reading its type,
// its size and drawing it open it once; a rewritten file is opened afresh, a loader handed
// over is not shared, and another file's loader takes the one place kept.
TEST(GraphicsLoader, SuccessiveLoadersOfAPdfShareItsDocumentUntilRewritten)
{
    QTemporaryDir dir;
    // Painter and writer end with the call, so the file is complete on return.
    const auto writePDF = [](const QString& path, const QSizeF& size) {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(size, QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRectF(QPointF(0, 0), size), Qt::red);
    };
    const QString a = dir.filePath("a.pdf");
    const QString b = dir.filePath("b.pdf");
    writePDF(a, QSizeF(100, 50));
    writePDF(b, QSizeF(30, 20));
    const ZBFileRefPtr fileA = ZBFileRef::fileRefWithPath(a);
    const ZBFileRefPtr fileB = ZBFileRef::fileRefWithPath(b);
    // Uses EXPECT because a gtest ASSERT returns without a value, which a lambda with a result
    // does not allow.
    const auto boundsOf = [](ZGraphicsFileLoader& loader) {
        QRectF bounds;
        EXPECT_TRUE(loader.getRawBounds(0, &bounds, nullptr));
        return bounds.size();
    };
    {
        ZGraphicsFileLoader first(fileA);
        ASSERT_TRUE(first.isValid());
    }
    {
        ZGraphicsFileLoader second(fileA);
        ASSERT_NE(second.loader(), nullptr);
        // No page was asked of this loader yet, so a filled slot can only come from the one before
        // it.
        EXPECT_TRUE(second.loader()->hasViewerInSlot(0)) << "the document opened before is used";
        EXPECT_EQ(boundsOf(second), QSizeF(100, 50));
    }

    writePDF(a, QSizeF(60, 40));
    QFile file(a);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The same file reference is used after the rewrite, so the change has to show in the file's
    // date. Ten seconds ahead makes the date differ even when both writes fall close together.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    file.close();
    {
        ZGraphicsFileLoader rewritten(fileA);
        ASSERT_NE(rewritten.loader(), nullptr);
        EXPECT_FALSE(rewritten.loader()->hasViewerInSlot(0));
        EXPECT_EQ(boundsOf(rewritten), QSizeF(60, 40));
        // Taking the loader moves ownership to the caller, here a temporary that ends at once. The
        // next loader for this file has to start with empty slots.
        EXPECT_NE(rewritten.takeLoader(), nullptr);
    }
    {
        ZGraphicsFileLoader afterTake(fileA);
        ASSERT_NE(afterTake.loader(), nullptr);
        EXPECT_FALSE(afterTake.loader()->hasViewerInSlot(0)) << "a loader handed over stays its taker's";
        EXPECT_EQ(boundsOf(afterTake), QSizeF(60, 40));
    }
    {
        // Reading b.pdf puts its loader in the single place, so a.pdf has to be opened again below
        // although it did not change.
        ZGraphicsFileLoader other(fileB);
        EXPECT_EQ(boundsOf(other), QSizeF(30, 20));
    }
    ZGraphicsFileLoader again(fileA);
    ASSERT_NE(again.loader(), nullptr);
    EXPECT_FALSE(again.loader()->hasViewerInSlot(0)) << "one loader is kept, the last";
    EXPECT_EQ(boundsOf(again), QSizeF(60, 40));
}
