// Rendering whole documents at 150 dpi: our page drawing on a 300-page pLaTeX document and a
// 300-page LaTeX one, against dvipng on the LaTeX one (it cannot read pTeX DVI) and dvipdfmx
// followed by pdftoppm on the pLaTeX one.
#include "BenchReporter.h"
#include "DrawTestSupport.h"

#include "ZBCachePrefsDict.h"
#include "ZCGContext.h"
#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZPageOutput.h"
#include "ZTFMFinders.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int kPages = 300;
constexpr double kDPI = 150;

QByteArray platexSource()
{
    QByteArray s = "\\documentclass{jarticle}\n\\begin{document}\n";
    for (int i = 0; i < kPages; ++i) {
        s += "\\section{第" + QByteArray::number(i + 1) + "節}\n";
        for (int k = 0; k < 4; ++k)
            s += "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
                 "ニャーニャー泣いていた事だけは記憶している。Latin words in between, \\textbf{太字} and "
                 "$x^2+y^2$. 吾輩はここで始めて人間というものを見た。\n\n";
        s += "\\newpage\n";
    }
    return s + "\\end{document}\n";
}

QByteArray latexSource()
{
    QByteArray s = "\\documentclass{article}\n\\begin{document}\n";
    for (int i = 0; i < kPages; ++i) {
        s += "\\section{Section " + QByteArray::number(i + 1) + "}\n";
        for (int k = 0; k < 4; ++k)
            s += "The quick brown fox jumps over the lazy dog, \\emph{again and again}, while "
                 "\\textbf{bold words} and a formula $\\int_0^1 x^2\\,dx = \\frac13$ fill the line. "
                 "Pack my box with five dozen liquor jugs; sphinx of black quartz, judge my vow.\n\n";
        s += "\\newpage\n";
    }
    return s + "\\end{document}\n";
}

struct Documents {
    QTemporaryDir dir;
    QString platexDVI, latexDVI;
    DrawDVI platex, latex;
    bool ok = false;
};

Documents& documents()
{
    static Documents* d = [] {
        auto* docs = new Documents;
        setUpDrawFinders();
        QString log, error;
        docs->platexDVI = typeset(docs->dir.path(), QStringLiteral("jbook"), "platex", platexSource(), &log);
        docs->latexDVI = typeset(docs->dir.path(), QStringLiteral("book"), "latex", latexSource(), &log);
        docs->ok = !docs->platexDVI.isEmpty() && !docs->latexDVI.isEmpty() && docs->platex.load(docs->platexDVI, &error)
            && docs->latex.load(docs->latexDVI, &error);
        if (!docs->ok)
            std::fprintf(stderr, "typesetting failed: %s %s\n", qPrintable(error), qPrintable(log.right(2000)));
        return docs;
    }();
    return *d;
}

// Every page onto one reused A4 bitmap; with `png` each page is also written as a PNG, as
// dvipng and pdftoppm do.
void renderAll(benchmark::State& state, DrawDVI& dvi, bool png)
{
    const int width = int(8.27 * kDPI + 0.5), height = int(11.69 * kDPI + 0.5);
    ZBitmapContext context;
    if (!context.create(width, height)) {
        state.SkipWithError("no bitmap");
        return;
    }
    QPainter* p = context.cgContext();
    p->setRenderHint(QPainter::Antialiasing, true);
    for (auto _ : state) {
        for (size_t i = 0; i < dvi.pages.size(); ++i) {
            context.fillWithWhite();
            p->save();
            p->scale(kDPI / 72.27, kDPI / 72.27);
            p->translate(72.27, 72.27);
            std::unique_ptr<ZPageOutput> output = makePageOutput(&context);
            ZDVISpclBuff spcl(0);
            ZDVIPort port(&dvi.fonts, *output);
            port.parsePage(dvi.pageBytes(i), dvi.pageLength(i), kDVIDraw, nullptr, nullptr, &spcl, nullptr);
            output.reset();
            p->restore();
            if (png) {
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                // Colour PNGs at a middling compression, about what the other tools write.
                context.createImage().convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG", 60);
                benchmark::DoNotOptimize(bytes.size());
            }
        }
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(double(dvi.pages.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

bool run(const QString& program, const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_OursPLaTeX(benchmark::State& state)
{
    Documents& d = documents();
    if (!d.ok)
        return state.SkipWithError("no documents");
    renderAll(state, d.platex, false);
}

void BM_OursPLaTeXWithPNG(benchmark::State& state)
{
    Documents& d = documents();
    if (!d.ok)
        return state.SkipWithError("no documents");
    renderAll(state, d.platex, true);
}

void BM_OursLaTeX(benchmark::State& state)
{
    Documents& d = documents();
    if (!d.ok)
        return state.SkipWithError("no documents");
    renderAll(state, d.latex, false);
}

void BM_OursLaTeXWithPNG(benchmark::State& state)
{
    Documents& d = documents();
    if (!d.ok)
        return state.SkipWithError("no documents");
    renderAll(state, d.latex, true);
}

void BM_DvipngLaTeX(benchmark::State& state)
{
    Documents& d = documents();
    if (!d.ok)
        return state.SkipWithError("no documents");
    const QString out = d.dir.path() + QStringLiteral("/dvipng");
    QDir().mkpath(out);
    for (auto _ : state) {
        if (!run(QStringLiteral("dvipng"), {QStringLiteral("-q"), QStringLiteral("-D"), QString::number(kDPI),
                                            QStringLiteral("-o"), out + QStringLiteral("/p%d.png"), d.latexDVI},
                 d.dir.path()))
            return state.SkipWithError("dvipng failed");
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(double(d.latex.pages.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DvipdfmxPdftoppmPLaTeX(benchmark::State& state)
{
    Documents& d = documents();
    if (!d.ok)
        return state.SkipWithError("no documents");
    const QString pdf = d.dir.path() + QStringLiteral("/jbook.pdf");
    const QString out = d.dir.path() + QStringLiteral("/ppm");
    QDir().mkpath(out);
    for (auto _ : state) {
        if (!run(QStringLiteral("dvipdfmx"), {QStringLiteral("-q"), QStringLiteral("-o"), pdf, d.platexDVI}, d.dir.path())
            || !run(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-r"), QString::number(kDPI), QStringLiteral("-png"), pdf, out + QStringLiteral("/p")},
                    d.dir.path()))
            return state.SkipWithError("dvipdfmx or pdftoppm failed");
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(double(d.platex.pages.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_OursPLaTeX)->Name("render/ours_platex")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OursPLaTeXWithPNG)->Name("render/ours_platex_png")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DvipdfmxPdftoppmPLaTeX)->Name("render/dvipdfmx_pdftoppm_platex")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OursLaTeX)->Name("render/ours_latex")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OursLaTeXWithPNG)->Name("render/ours_latex_png")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DvipngLaTeX)->Name("render/dvipng_latex")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The font scans keep their indexes in the cache preferences: not the user's.
    QTemporaryDir cache;
    setCachePrefsFolderPath(cache.path());
    benchmark::Initialize(&argc, argv);
    ZBenchReporter reporter("ours_platex");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, seconds] : reporter.seconds()) {
        const double pages = name.find("platex") != std::string::npos ? documents().platex.pages.size()
                                                                      : documents().latex.pages.size();
        std::printf("%-36s %8.1f pages per second\n", name.c_str(), seconds > 0 ? pages / seconds : 0.0);
    }
    std::fflush(stdout);
    // The finders go before the static objects they use are destroyed.
    releaseTFMFinders();
    return 0;
}
