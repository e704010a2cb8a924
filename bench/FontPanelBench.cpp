// The font panel from its first open to every collection's font list: fontconfig read anew,
// the registry filled, the panel made, the background result applied and each collection's
// families and their fonts listed; against `fc-list : family style postscriptname`, which
// lists the same faces, in the same run. The closing line gives the panel's time as a
// multiple of fc-list's (the target is at most 2).
#include "BenchReporter.h"
#include "ZBFont.h"
#include "ZBFontPanel.h"
#include "ZFontManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

namespace {

void panelFirstOpen(benchmark::State& state)
{
    for (auto _ : state) {
        auto manager = makeFontconfigManager();
        ZBFontCollection registry(makeFontconfigSource());
        registry.allFonts();
        ZBFontPanel panel({manager.get(), &registry});
        QElapsedTimer t;
        t.start();
        while (!panel.hasOperationResult() && t.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!panel.hasOperationResult()) {
            state.SkipWithError("no background result");
            return;
        }
        size_t fonts = 0;
        for (const auto& collection : panel.collections())
            for (const auto& family : collection->families())
                fonts += family->fonts().size();
        benchmark::DoNotOptimize(fonts);
        state.counters["fonts"] = double(fonts);
    }
}

void fcList(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("fc-list"), {QStringLiteral(":"), QStringLiteral("family"), QStringLiteral("style"),
                                            QStringLiteral("postscriptname")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            state.SkipWithError("fc-list failed");
            return;
        }
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
}

class PanelReporter : public ZBenchReporter {
public:
    PanelReporter() : ZBenchReporter("fc-list", 2) {}
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("fontpanel/fc-list", fcList)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("fontpanel/first-open", panelFirstOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
    PanelReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}
