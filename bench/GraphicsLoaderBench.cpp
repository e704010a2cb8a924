// Page 1 of a 20-page PDF at 150 dpi into a bitmap: through the graphics loader and its
// bitmap cache, through the loader without the cache, and by the command-line rasteriser.
#include "BenchReporter.h"
#include "PDFFigure.h"
#include "GraphicsContext.h"
#include "ZBCGLoader.h"
#include "ZImageCache.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {
// The rasteriser gets the same figure as the literal "150" in BM_Pdftoppm; change both together,
// or the two sides draw bitmaps of different sizes.
constexpr double kDPI = 150;

bool run(const QString& program, const QStringList& args)
{
    return zbench::runInBenchFolder(program, args);
}

// A pLaTeX document of 20 pages of Japanese text and a formula each.
QString makePDF()
{
    QString tex = QStringLiteral("\\documentclass{jarticle}\\begin{document}\n");
    for (int page = 1; page <= 20; ++page) {
        tex += QStringLiteral("\\section{第%1節}\n").arg(page);
        for (int i = 0; i < 12; ++i)
            tex += QStringLiteral("日本語の文章を組版する。漢字と仮名とカタカナ、$x^2+y^2=z^2$ の式。\n\n");
        tex += QStringLiteral("\\newpage\n");
    }
    tex += QStringLiteral("\\end{document}\n");
    return zbench::typesetPDF(QStringLiteral("bench"), tex);
}

const QString& pdfPath()
{
    // The document is typeset on the first call only. An empty path from a failed run is kept too,
    // so later calls don't try again and each benchmark skips itself.
    static const QString path = makePDF();
    return path;
}

QRectF pageBounds(ZGraphicsFileLoader& file)
{
    QRectF bounds;
    file.getRawBounds(0, &bounds, nullptr);
    return bounds;
}

void drawPage(benchmark::State& state, bool cached)
{
    if (pdfPath().isEmpty()) {
        state.SkipWithError("the test PDF could not be made");
        return;
    }
    ZGraphicsFileLoader file(ZBFileRef::fileRefWithPath(pdfPath()));
    // The deleter does nothing because the loader stays with `file`; this pointer only lends it to
    // the cache. `file` is declared first and so destroyed last, after the cache and this pointer.
    std::shared_ptr<ZBCGLoader> loader(file.loader(), [](ZBCGLoader*) {});
    const QRectF page = pageBounds(file);
    // PDF units are points, 72 to the inch, so s is about 2.083. A page of 595 by 842 points gives
    // a bitmap of 1240 by 1754 pixels after rounding.
    const double s = kDPI / 72;
    // Held outside the loop so that what the cache keeps from one pass can serve the next. It is
    // made inside the first pass because its constructor takes a bitmap context.
    std::unique_ptr<ZCGCache> cache;
    for (auto _ : state) {
        zkit::ZBitmapContext bitmap;
        bitmap.create(uint64_t(std::lround(page.width() * s)), uint64_t(std::lround(page.height() * s)));
        bitmap.cgContext()->scale(s, s);
        if (!cache)
            cache = std::make_unique<ZCGCache>(&bitmap, loader, 0, nullptr, page.width(), page.height());
        // Each pass has a new bitmap, so the cache is prepared again for it before drawing, in the
        // cached and the uncached case alike.
        cache->prepare(&bitmap, nullptr, page.width(), page.height());
        const bool drawn = cached ? cache->draw(&bitmap, nullptr, page) : cache->drawUncached(&bitmap, nullptr, page);
        if (!drawn)
            state.SkipWithError("the page was not drawn");
        benchmark::DoNotOptimize(bitmap.createImage());
    }
}

void BM_LoaderCache(benchmark::State& state)
{
    drawPage(state, true);
}
void BM_LoaderUncached(benchmark::State& state)
{
    drawPage(state, false);
}

void BM_Pdftoppm(benchmark::State& state)
{
    // Asking for the path before the loop keeps the typesetting out of the measured time.
    if (pdfPath().isEmpty()) {
        state.SkipWithError("the test PDF could not be made");
        return;
    }
    for (auto _ : state)
        if (!run("pdftoppm", {"-r", "150", "-f", "1", "-l", "1", "-png", pdfPath(), "out"}))
            state.SkipWithError("pdftoppm failed");
}
}  // namespace

BENCHMARK(BM_Pdftoppm)->Name("page1/pdftoppm")->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_LoaderCache)->Name("page1/loaderCache")->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_LoaderUncached)->Name("page1/loaderUncached")->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv)
{
    // The platform is read when the QApplication is made, so it has to be set before that. A value
    // given by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has by now taken its own options out of argv, which leaves the benchmark flags
    // for this call.
    benchmark::Initialize(&argc, argv);
    ZBenchReporter reporter("pdftoppm");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
