/*
 * Draws a DVI page through the previewer's own code, gets the same page from dvipdfmx and
 * pdftoppm, and scores how far two such images differ. The finders have to be set up before a page
 * is drawn. A caller takes the reference images first and passes their pixel sizes to
 * renderOnPaper, so that both sheets cover the same paper, then gives each pair to
 * blurredDifference. The map, the PDF and the page images are written beside the DVI file, so its
 * folder must be writable.
 */
#include "DrawTestSupport.h"

#include "TestFiles.h"

#include "GraphicsContext.h"
#include "SDVIIORec.h"
#include "ZBDVIPage.h"
#include "ZPageOutput.h"

#include <QDir>
#include <QFile>

#include <cmath>

void setUpDrawFinders()
{
    setUpDVIFonts(QStringLiteral(ZB_GALVORA_RESOURCE_DIR), QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
}

QImage renderOnPaper(DVIDocument& document, uint64_t page, int width, int height, double dpi, double shiftPoints)
{
    BitmapGraphicsContext context(width, height);
    if (!context.isValid())
        return {};
    context.setFillColor(Qt::white);
    context.fillRect(QRectF(0, 0, width, height));
    // From here one unit is a point of 72 to the inch: at 150 dpi that is about 2.08 pixels. The
    // white fill comes first because its rectangle is in pixels.
    context.scale(dpi / 72, dpi / 72);
    const QPointF origin = document.pageOrigin(page);
    // The two 72s are the one-inch margins. The shift is in TeX points, 72.27 to the inch, so a
    // shift of 2 moves the page by about 1.99 units.
    context.translate(72 + origin.x() + shiftPoints * 72 / 72.27, 72 + origin.y());
    document.drawPage(page, context);
    return context.copyImage();
}

void parsePage(DVIDocument& document, uint64_t page, uint32_t mode, ZPageOutput& output, SDVIIORec* record)
{
    ZBDVIPage* p = document.page(page);
    // A page that can't be had leaves the output and the record untouched, with no error reported.
    if (p)
        p->parsePage_withOutput(output, mode, output.context(), nullptr, record);
}

std::vector<QImage> referencePages(const QString& dviPath, double dpi, QString* log, bool gray)
{
    const QFileInfo info(dviPath);
    const QString pdf = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("-ref.pdf");
    // The kanji embedded as IPAex, the fonts our side draws with: the installed maps leave
    // them out, and a viewer would then draw whatever it has in their place.
    const QString map = info.absolutePath() + QStringLiteral("/zb-ipaex.map");
    {
        // The block closes the map, and so flushes it, before dvipdfmx reads it.
        QFile out(map);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        for (const char* name : {"ptex-ipaex.map", "uptex-ipaex.map"}) {
            QFile in(ztest::kpsewhich(QString::fromLatin1(name)));
            // The added newline keeps the last entry of one map apart from the first entry of the
            // next. A map that can't be opened is left out.
            if (in.open(QIODevice::ReadOnly))
                out.write(in.readAll() + '\n');
        }
    }
    const ztest::ProgramRun dvipdfmx =
        ztest::runProgram(QStringLiteral("dvipdfmx"), {QStringLiteral("-f"), map, QStringLiteral("-o"), pdf, dviPath},
                          info.absolutePath());
    *log = QString::fromUtf8(dvipdfmx.errors);
    // Success is judged by the PDF being there, not by the exit status; the log tells the caller
    // why it is not.
    if (!QFile::exists(pdf))
        return {};
    const QString prefix = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("-ref");
    // Grey pages come as PGM: at high resolutions compressing and reading back PNG files would
    // take most of the test's time.
    ztest::runProgram(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QString::number(dpi),
                       gray ? QStringLiteral("-gray") : QStringLiteral("-png"), pdf, prefix});
    std::vector<QImage> images;
    QDir dir(info.absolutePath());
    const QString pattern =
        info.completeBaseName() + (gray ? QStringLiteral("-ref-*.pgm") : QStringLiteral("-ref-*.png"));
    // Name order is page order, since pdftoppm pads the page numbers with zeros to one width (-01
    // before -10).
    QStringList names = dir.entryList({pattern}, QDir::Files, QDir::Name);
    for (const QString& n : names)
        images.push_back(QImage(dir.filePath(n)));
    return images;
}

namespace {

// Ink (0 white, 1 black) box-blurred over (2r+1)² pixels.
std::vector<float> blurredInk(const QImage& image, int w, int h, int r)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // A running sum over the area, with an extra row and column of zeros: entry (y + 1, x + 1)
    // holds the ink of rows 0 to y and columns 0 to x. Any box then costs four lookups, whatever
    // the radius.
    std::vector<double> integral(size_t(w + 1) * size_t(h + 1), 0.0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = gray.constScanLine(y);
        double sum = 0;
        for (int x = 0; x < w; ++x) {
            sum += (255 - row[x]) / 255.0;
            integral[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] =
                integral[size_t(y) * size_t(w + 1) + size_t(x + 1)] + sum;
        }
    }
    std::vector<float> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // The box is cut at the image's edges and the sum divided by the pixels left in it: with r
        // = 3 a corner averages 4 x 4 pixels, an inner pixel 7 x 7.
        const int y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
            const auto at = [&](int yy, int xx) { return integral[size_t(yy) * size_t(w + 1) + size_t(xx)]; };
            const double s = at(y1, x1) - at(y0, x1) - at(y1, x0) + at(y0, x0);
            out[size_t(y) * size_t(w) + size_t(x)] = float(s / double((y1 - y0) * (x1 - x0)));
        }
    }
    return out;
}

}  // namespace

double blurredDifference(const QImage& ours, const QImage& reference, int radius)
{
    // Only the top left area common to both images is compared, so a size that is off by a pixel
    // does no harm.
    const int w = std::min(ours.width(), reference.width()), h = std::min(ours.height(), reference.height());
    if (w <= 0 || h <= 0)
        return 1e9;
    const std::vector<float> a = blurredInk(ours, w, h, radius);
    const std::vector<float> b = blurredInk(reference, w, h, radius);
    double diff = 0, ink = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff += std::fabs(double(a[i]) - double(b[i]));
        ink += double(b[i]);
    }
    // A reference without ink gives no scale to measure by, so it scores 1e9 and fails a threshold
    // test, as an empty image does.
    return ink > 0 ? diff / ink : 1e9;
}
