// Reading a 300-page pLaTeX document of varied text, whole process against whole process: our
// side is this program started again on the DVI file (the font finders' set-up, the book's
// open with the prescan of every page, then every page interpreted with its metrics: where
// each character and rule stands and the box it takes, as pdvitype works out where they
// stand; no glyph is drawn, so no drawing font is looked up), against
// pdvitype -output-level=0 on the same file. Like the previewer at a later start, the process
// takes up the TeX bin folder and the ls-R list that its last run kept (DVIBenchDocuments.h),
// and the caches of its last run in a caches folder of its own.
// The closing table gives ours as a fraction of pdvitype; the target is at most 0.3. Beside it
// stands our floor: the same program started and ended with nothing read (its libraries
// loaded, the application object made), which any process of ours pays.
#include "BenchReporter.h"
#include "DVIBenchDocuments.h"

#include "DVIDocument.h"
#include "ZBCachePrefsDict.h"
#include "ZBDVIPage.h"
#include "ZDVIPort.h"
#include "ZPageOutput.h"
#include "ZTFMFinders.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

// The floor: argv is  --start.
int startOnly(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}

// The cold side: argv is  --read DVI CACHE.
int readPages(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    QCoreApplication app(argc, argv);
    setCachePrefsFolderPath(QString::fromLocal8Bit(argv[3]));
    setMissingReporter([](const QString&, const QString&) {});
    dvibench::restorePreviewerState(QString::fromLocal8Bit(argv[3]));
    setUpDVIFonts(QStringLiteral(ZB_GALVORA_RESOURCE_DIR), QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
    {
        QString error;
        const std::unique_ptr<DVIDocument> document = DVIDocument::openFile(QString::fromLocal8Bit(argv[2]), &error);
        if (!document) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        ZPageOutput nothing;
        for (uint64_t i = 0; i < document->pageCount(); ++i)
            document->page(i)->parsePage_withOutput(nothing, kDVIBounds, nullptr, nullptr, nullptr);
    }
    dvibench::keepPreviewerState(QString::fromLocal8Bit(argv[3]));
    releaseTFMFinders();
    return 0;
}

struct Document {
    QTemporaryDir dir;
    QString dvi, cache;
};

Document& document()
{
    static Document* d = [] {
        auto* doc = new Document;
        doc->dvi = dvibench::typesetInto(doc->dir.path(), QStringLiteral("bench"), "platex", dvibench::platexSource());
        doc->cache = doc->dir.filePath(QStringLiteral("cache"));
        QDir().mkpath(doc->cache);
        return doc;
    }();
    return *d;
}

bool run(const QString& program, const QStringList& args, const QString& cacheHome = QString())
{
    QProcess p;
    if (!cacheHome.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
        p.setProcessEnvironment(env);
    }
    // What a side prints goes where the benchmark does not read it: pdvitype's two megabytes of
    // listing are its own work, reading them through a pipe would be the benchmark's.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void ours(benchmark::State& state)
{
    if (document().dvi.isEmpty())
        return state.SkipWithError("platex made no DVI");
    for (auto _ : state)
        if (!run(QCoreApplication::applicationFilePath(), {QStringLiteral("--read"), document().dvi, document().cache},
                 document().cache))
            return state.SkipWithError("our reader failed");
}

void startFloor(benchmark::State& state)
{
    for (auto _ : state)
        if (!run(QCoreApplication::applicationFilePath(), {QStringLiteral("--start")}))
            return state.SkipWithError("our program did not start");
}

void pdvitype(benchmark::State& state)
{
    if (document().dvi.isEmpty())
        return state.SkipWithError("platex made no DVI");
    for (auto _ : state)
        if (!run(QStringLiteral("pdvitype"), {QStringLiteral("-output-level=0"), document().dvi}))
            return state.SkipWithError("pdvitype failed");
}

class PrescanReporter : public ZBenchReporter {
public:
    PrescanReporter() : ZBenchReporter("pdvitype", 0.3) {}

protected:
    void summary() override
    {
        ZBenchReporter::summary();
        const auto floor = seconds().find("DVIPrescanFloor/start");
        const auto anchor = seconds().find("DVIPrescan/pdvitype");
        if (floor != seconds().end() && anchor != seconds().end() && anchor->second > 0)
            std::printf("our floor, the program started and ended: %.1f ms, %.2f of pdvitype\n", floor->second * 1e3,
                        floor->second / anchor->second);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--read") == 0)
        return readPages(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--start") == 0)
        return startOnly(argc, argv);
    QCoreApplication app(argc, argv);
    if (document().dvi.isEmpty()) {
        std::fprintf(stderr, "platex made no DVI\n");
        return 1;
    }
    // One untimed run of each: the file and the programs are in the page cache for both, and
    // the font scans' indexes are made as at the previewer's first start.
    run(QCoreApplication::applicationFilePath(), {QStringLiteral("--read"), document().dvi, document().cache},
        document().cache);
    run(QStringLiteral("pdvitype"), {QStringLiteral("-output-level=0"), document().dvi});
    benchmark::RegisterBenchmark("DVIPrescan/pdvitype", pdvitype)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("DVIPrescan/ours", ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("DVIPrescanFloor/start", startFloor)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(10);
    PrescanReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}
