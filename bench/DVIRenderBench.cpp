// Writing every page of a 300-page document as PNG at 150 dpi, whole process against whole
// process: our side is this program started again on the DVI file (Qt, the font finders, the
// book's open and prescan, drawing and PNG writing all inside the timing), against dvipng on
// the LaTeX document (it cannot read pTeX DVI) and dvipdfmx followed by pdftoppm on the pLaTeX
// one. The documents are varied text (DVIBenchDocuments.h). Like the previewer at a later start,
// our process takes up the TeX bin folder and the ls-R list that its last run kept. The pages are also drawn in this
// process without writing anything, warm, as the previewer redraws them, and the earlier
// document of one repeated paragraph as the earlier figures drew it.
#include "BenchReporter.h"
#include "DVIBenchDocuments.h"

#include "DVIDocument.h"
#include "GraphicsContext.h"
#include "ZBCachePrefsDict.h"
#include "ZTFMFinders.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>
#include <memory>

namespace {

constexpr double kDPI = 150;

QString fontResources()
{
    return QStringLiteral(ZB_GALVORA_RESOURCE_DIR);
}

QString defaultPrefs()
{
    return QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs");
}

// The cold side: argv is  --write-pages DVI FOLDER CACHE. Every page as FOLDER/pN.png.
int writePages(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setCachePrefsFolderPath(QString::fromLocal8Bit(argv[4]));
    setMissingReporter([](const QString&, const QString&) {});
    dvibench::restorePreviewerState(QString::fromLocal8Bit(argv[4]));
    setUpDVIFonts(fontResources(), defaultPrefs());
    QString error;
    std::unique_ptr<DVIDocument> document = DVIDocument::openFile(QString::fromLocal8Bit(argv[2]), &error);
    if (!document) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[3]);
    // Pages are drawn here and compressed by a few workers meanwhile: gray PNGs for pages
    // without colour, colour ones for the others, at a middling compression.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<uint64_t, QImage>> queue;
    bool drawn = false;
    std::atomic<bool> failed = false;
    const auto compress = [&] {
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return !queue.empty() || drawn; });
            if (queue.empty())
                return;
            auto [i, page] = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
            hold.unlock();
            const QImage out = page.convertToFormat(page.allGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
            if (!out.save(folder + QStringLiteral("/p%1.png").arg(i + 1), "PNG", 60))
                failed = true;
        }
    };
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < std::clamp(std::thread::hardware_concurrency(), 1u, 3u); ++k)
        workers.emplace_back(compress);
    for (uint64_t i = 0; i < document->pageCount() && !failed; ++i) {
        QImage page = document->renderPage(i, kDPI);
        if (page.isNull()) {
            failed = true;
            break;
        }
        std::unique_lock<std::mutex> hold(lock);
        // A few pages ahead at most: the images are large.
        changed.wait(hold, [&] { return queue.size() < 8; });
        queue.emplace_back(i, std::move(page));
        changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        drawn = true;
    }
    changed.notify_all();
    for (std::thread& t : workers)
        t.join();
    if (failed)
        return 1;
    document.reset();
    dvibench::keepPreviewerState(QString::fromLocal8Bit(argv[4]));
    releaseTFMFinders();
    return 0;
}

bool run(const QString& program, const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Documents {
    QTemporaryDir dir;
    QString platexDVI, latexDVI, repeatedDVI, cache;
    std::unique_ptr<DVIDocument> platex, latex, repeated;
    bool ok = false;
};

Documents& documents()
{
    static Documents* d = [] {
        auto* docs = new Documents;
        docs->platexDVI =
            dvibench::typesetInto(docs->dir.path(), QStringLiteral("jbook"), "platex", dvibench::platexSource());
        docs->latexDVI =
            dvibench::typesetInto(docs->dir.path(), QStringLiteral("book"), "latex", dvibench::latexSource());
        docs->repeatedDVI = dvibench::typesetInto(docs->dir.path(), QStringLiteral("repeated"), "platex",
                                                  dvibench::repeatedPlatexSource());
        docs->cache = docs->dir.filePath(QStringLiteral("cache"));
        QDir().mkpath(docs->cache);
        // The cache preferences are the program's own, as the previewer has them after its first
        // start: the font scans keep their indexes there.
        setCachePrefsFolderPath(docs->cache);
        setUpDVIFonts(fontResources(), defaultPrefs());
        QString error;
        if (!docs->platexDVI.isEmpty() && !docs->latexDVI.isEmpty()) {
            docs->platex = DVIDocument::openFile(docs->platexDVI, &error);
            docs->latex = DVIDocument::openFile(docs->latexDVI, &error);
            docs->repeated = DVIDocument::openFile(docs->repeatedDVI, &error);
        }
        docs->ok = docs->platex && docs->latex && docs->repeated;
        if (!docs->ok)
            std::fprintf(stderr, "the documents could not be made: %s\n",
                         qPrintable(error.isEmpty() ? QStringLiteral("platex or latex failed") : error));
        return docs;
    }();
    return *d;
}

QString outFolder(const char* name)
{
    const QString out = documents().dir.filePath(QString::fromLatin1(name));
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    return out;
}

double pagesOf(const std::string& name)
{
    const Documents& d = documents();
    if (name.find("repeated") != std::string::npos)
        return double(d.repeated->pageCount());
    return double((name.find("platex") != std::string::npos ? d.platex : d.latex)->pageCount());
}

void setPages(benchmark::State& state, const char* document)
{
    state.counters["pages_per_s"] =
        benchmark::Counter(pagesOf(document) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void oursCold(benchmark::State& state, const QString& dvi, const char* document)
{
    if (!documents().ok)
        return state.SkipWithError("no documents");
    const QString out = outFolder("ours");
    for (auto _ : state) {
        if (!run(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--write-pages"), dvi, out, documents().cache}, documents().dir.path()))
            return state.SkipWithError("our page writer failed");
    }
    setPages(state, document);
}

void BM_OursPLaTeXPNG(benchmark::State& state)
{
    oursCold(state, documents().platexDVI, "platex");
}

void BM_OursLaTeXPNG(benchmark::State& state)
{
    oursCold(state, documents().latexDVI, "latex");
}

void BM_DvipngLaTeX(benchmark::State& state)
{
    if (!documents().ok)
        return state.SkipWithError("no documents");
    const QString out = outFolder("dvipng");
    for (auto _ : state) {
        if (!run(QStringLiteral("dvipng"),
                 {QStringLiteral("-q"), QStringLiteral("-D"), QString::number(kDPI), QStringLiteral("-o"),
                  out + QStringLiteral("/p%d.png"), documents().latexDVI},
                 documents().dir.path()))
            return state.SkipWithError("dvipng failed");
    }
    setPages(state, "latex");
}

void BM_DvipdfmxPdftoppmPLaTeX(benchmark::State& state)
{
    if (!documents().ok)
        return state.SkipWithError("no documents");
    const QString out = outFolder("ppm");
    const QString pdf = out + QStringLiteral("/jbook.pdf");
    for (auto _ : state) {
        if (!run(QStringLiteral("dvipdfmx"), {QStringLiteral("-q"), QStringLiteral("-o"), pdf, documents().platexDVI},
                 documents().dir.path()) ||
            !run(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(kDPI), QStringLiteral("-png"), pdf, out + QStringLiteral("/p")},
                 documents().dir.path()))
            return state.SkipWithError("dvipdfmx or pdftoppm failed");
    }
    setPages(state, "platex");
}

// Warm: every page drawn again in this process, nothing written.
void drawWarm(benchmark::State& state, const char* name)
{
    if (!documents().ok)
        return state.SkipWithError("no documents");
    DVIDocument& document = std::strcmp(name, "platex") == 0 ? *documents().platex : *documents().latex;
    for (auto _ : state)
        for (uint64_t i = 0; i < document.pageCount(); ++i)
            benchmark::DoNotOptimize(document.renderPage(i, kDPI).constBits());
    setPages(state, name);
}

void BM_OursPLaTeXWarm(benchmark::State& state)
{
    drawWarm(state, "platex");
}

void BM_OursLaTeXWarm(benchmark::State& state)
{
    drawWarm(state, "latex");
}

// The earlier document, drawn as the earlier figures were: every page onto one reused A4
// bitmap cleared to white, nothing written.
void BM_OursRepeatedReused(benchmark::State& state)
{
    if (!documents().ok)
        return state.SkipWithError("no documents");
    DVIDocument& document = *documents().repeated;
    const int width = int(8.27 * kDPI + 0.5), height = int(11.69 * kDPI + 0.5);
    BitmapGraphicsContext context(width, height);
    for (auto _ : state) {
        for (uint64_t i = 0; i < document.pageCount(); ++i) {
            context.saveState();
            context.setFillColor(Qt::white);
            context.fillRect(QRectF(0, 0, width, height));
            context.scale(kDPI / 72, kDPI / 72);
            const QPointF origin = document.pageOrigin(i);
            context.translate(72 + origin.x(), 72 + origin.y());
            document.drawPage(i, context);
            context.restoreState();
        }
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(double(document.pageCount()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DvipdfmxPdftoppmPLaTeX)
    ->Name("platex_png/anchor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_OursPLaTeXPNG)->Name("platex_png/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DvipngLaTeX)->Name("latex_png/anchor")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OursLaTeXPNG)->Name("latex_png/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OursPLaTeXWarm)
    ->Name("warm/ours_platex_draw")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_OursLaTeXWarm)->Name("warm/ours_latex_draw")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OursRepeatedReused)
    ->Name("warm/ours_platex_repeated_reused")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--write-pages") == 0)
        return writePages(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setMissingReporter([](const QString&, const QString&) {});
    if (!documents().ok) {
        releaseTFMFinders();
        return 1;
    }
    // One untimed run of each side first: the files are in the page cache for all of them alike.
    for (const QString& dvi : {documents().platexDVI, documents().latexDVI})
        run(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--write-pages"), dvi, outFolder("ours"), documents().cache}, documents().dir.path());
    ZBenchReporter reporter("anchor");
    const int status = runBenchmarks(argc, argv, reporter);
    std::printf("\n%-34s %10s\n", "case", "pages/s");
    for (const auto& [name, seconds] : reporter.seconds())
        std::printf("%-34s %10.1f\n", name.c_str(), seconds > 0 ? pagesOf(name) / seconds : 0.0);
    std::printf("\ntargets: latex_png/ours at most 1.0 of dvipng's time, platex_png/ours at most 0.2 of "
                "dvipdfmx + pdftoppm's\n");
    std::fflush(stdout);
    documents().platex.reset();
    documents().latex.reset();
    documents().repeated.reset();
    // The finders go before the static objects they use are destroyed.
    releaseTFMFinders();
    return status;
}
