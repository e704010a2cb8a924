// A page with ten included graphics (five 1200 x 900 PNG photos, PDF and EPS figures) drawn at
// 150 dpi: the first draw (every graphic loaded and rendered) and a redraw from the book's
// image cache, each against dvipdfmx followed by pdftoppm -r 150 on the same DVI.
#include "BenchReporter.h"
#include "DVIBenchDocuments.h"

#include "DVIDocument.h"
#include "ZBTFM.h"
#include "ZTFMFinders.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Times one DVI page full of graphics in three ways, all on the same document, which gfxDocument()
// builds once in a temporary folder. main makes the Qt application and sets up the fonts first,
// then asks for the document before the benchmarks run, so painting the photos and typesetting
// stay outside the timings. The anchor case runs outside programs through gfxBenchRun, while the
// other two open the DVI in this process and render page 0.
constexpr double kGfxBenchDPI = 150;

// Waits without a time limit. True needs a normal end and exit code 0; a program that cannot be
// started gives false. Relative arguments such as fig.eps or ref.pdf are found through the working
// folder.
bool gfxBenchRun(const QString& program, const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// dir owns the folder that holds the pictures and the DVI, so it has to outlive every use of dvi.
// ok stays false until typesetting has given a path.
struct GfxBenchDocument {
    QTemporaryDir dir;
    QString dvi;
    bool ok = false;
};

// The static is filled at the first call, and a failed build is kept too: later callers see ok
// false, not a second try.
GfxBenchDocument& gfxDocument()
{
    static GfxBenchDocument* d = [] {
        auto* doc = new GfxBenchDocument;
        const QString folder = doc->dir.path();
        for (int k = 0; k < 5; ++k) {
            QImage photo(1200, 900, QImage::Format_RGB32);
            QPainter p(&photo);
            QLinearGradient g(0, 0, 1200, 900);
            g.setColorAt(0, QColor::fromHsv(k * 60, 200, 250));
            g.setColorAt(1, QColor::fromHsv(k * 60 + 30, 255, 80));
            // Covers the whole image, whose pixels start uninitialised.
            p.fillRect(photo.rect(), g);
            // The remainders keep the 80 x 60 boxes inside the photo: x + 80 is at most 1179 and y
            // + 60 at most 879. For k = 1, i = 12 the box stands at x = 1195 % 1100 = 95, y = 636.
            for (int i = 0; i < 40; ++i)
                p.fillRect(QRect((i * 97 + k * 31) % 1100, (i * 53) % 820, 80, 60),
                           QColor::fromHsv((i * 23) % 360, 180, 200));
            p.end();
            // 2835 * 0.0254 is about 72 dots per inch, so a photo's natural width is 1200 / 72,
            // about 16.7 inches, before LaTeX scales it.
            photo.setDotsPerMeterX(2835);
            photo.setDotsPerMeterY(2835);
            photo.save(folder + QStringLiteral("/photo%1.png").arg(k));
        }
        QFile eps(folder + QStringLiteral("/fig.eps"));
        if (eps.open(QIODevice::WriteOnly))
            eps.write("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n"
                      "1 0 0 setrgbcolor 10 10 80 80 rectfill 0 0 1 setrgbcolor 150 50 40 0 360 arc fill\n"
                      "0 setgray 2 setlinewidth 0 0 moveto 200 100 lineto stroke showpage\n");
        eps.close();
        // Has to follow the close, which flushes fig.eps, and precede the typesetting, which
        // includes fig.pdf. -dEPSCrop makes the PDF page the size of the bounding box, 200 x 100
        // points.
        gfxBenchRun(QStringLiteral("gs"),
                    {QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                     QStringLiteral("-dQUIET"), QStringLiteral("-dEPSCrop"), QStringLiteral("-sDEVICE=pdfwrite"),
                     QStringLiteral("-sOutputFile=fig.pdf"), QStringLiteral("fig.eps")},
                    folder);
        QByteArray source = "\\documentclass[dvipdfmx]{jarticle}\n\\usepackage{graphicx}\n\\pagestyle{empty}\n"
                            "\\begin{document}\n図の多いページ。\\par\n";
        // 3 cm at 150 dpi is about 177 pixels, so a 1200-pixel photo is reduced nearly seven
        // times.
        for (int k = 0; k < 5; ++k)
            source += "\\includegraphics[width=3cm]{photo" + QByteArray::number(k) + ".png}\\hfil\n";
        source += "\\par\n";
        for (int k = 0; k < 3; ++k)
            source += "\\includegraphics[width=3.5cm]{fig.pdf}\\hfil\n";
        for (int k = 0; k < 2; ++k)
            source += "\\includegraphics[width=3.5cm]{fig.eps}\\hfil\n";
        source += "\\end{document}\n";
        doc->dvi = dvibench::typesetInto(folder, QStringLiteral("graphics"), "platex", source);
        doc->ok = !doc->dvi.isEmpty();
        return doc;
    }();
    return *d;
}

// The reference: dvipdfmx then pdftoppm, both processes inside the timing.
void BM_GfxDvipdfmxPdftoppm(benchmark::State& state)
{
    if (!gfxDocument().ok)
        return state.SkipWithError("no document");
    const QString folder = gfxDocument().dir.path();
    for (auto _ : state) {
        // pdftoppm is started only if dvipdfmx succeeded, since it reads the ref.pdf just written.
        if (!gfxBenchRun(QStringLiteral("dvipdfmx"),
                         {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("ref.pdf"), gfxDocument().dvi},
                         folder) ||
            !gfxBenchRun(QStringLiteral("pdftoppm"),
                         {QStringLiteral("-r"), QString::number(kGfxBenchDPI), QStringLiteral("-png"),
                          QStringLiteral("ref.pdf"), QStringLiteral("ref")},
                         folder))
            return state.SkipWithError("dvipdfmx or pdftoppm failed");
    }
}

// First draw: a new book every time, so every graphic is loaded, converted PDFs reread and
// their bitmaps rendered.
void BM_GfxOursFirstDraw(benchmark::State& state)
{
    if (!gfxDocument().ok)
        return state.SkipWithError("no document");
    for (auto _ : state) {
        QString error;
        // Declared inside the loop, so opening and destroying the book are timed along with the
        // drawing.
        std::unique_ptr<DVIDocument> doc = DVIDocument::openFile(gfxDocument().dvi, &error);
        if (!doc)
            return state.SkipWithError("the DVI does not open");
        benchmark::DoNotOptimize(doc->renderPage(0, kGfxBenchDPI).constBits());
    }
}

// Redraw: the same book again, the graphics drawn from their cached bitmaps.
void BM_GfxOursRedraw(benchmark::State& state)
{
    if (!gfxDocument().ok)
        return state.SkipWithError("no document");
    QString error;
    static std::unique_ptr<DVIDocument> doc = DVIDocument::openFile(gfxDocument().dvi, &error);
    if (!doc)
        return state.SkipWithError("the DVI does not open");
    // An untimed draw fills the image cache; without it the first timed pass would pay for loading
    // the graphics.
    doc->renderPage(0, kGfxBenchDPI);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc->renderPage(0, kGfxBenchDPI).constBits());
}

}  // namespace

// Real time is needed because the work is done in child processes, which this process's own CPU
// time leaves out.
BENCHMARK(BM_GfxDvipdfmxPdftoppm)
    ->Name("graphics_page/anchor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_GfxOursFirstDraw)
    ->Name("graphics_page/ours_first_draw")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_GfxOursRedraw)
    ->Name("graphics_page/ours_redraw")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

int main(int argc, char** argv)
{
    // Must be set before the application is made, which picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setMissingReporter([](const QString&, const QString&) {});
    setUpDVIFonts(QStringLiteral(ZB_GALVORA_RESOURCE_DIR), QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
    // This first call builds the document, ahead of the timings.
    if (!gfxDocument().ok) {
        releaseTFMFinders();
        return 1;
    }
    ZBenchReporter reporter("anchor");
    const int status = runBenchmarks(argc, argv, reporter);
    std::printf("\ntargets: graphics_page/ours_first_draw at most 1.0 of the anchor's time, ours_redraw at most 0.1\n");
    std::fflush(stdout);
    releaseTFMFinders();
    return status;
}
