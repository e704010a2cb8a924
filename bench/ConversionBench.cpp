// A Conversion menu command on 5 MB of real Japanese TeX source (JapaneseCorpus.h) in a shown
// editing view: "s/。/．/" over the whole text (tens of thousands of matches), through perl and
// through ICU, from the command to the repainted view, against `perl -CSD -Mutf8 -pe` doing the
// same on the file in the same run. The closing table gives each time as a multiple of perl's;
// the texts must equal perl's output.
#include "Bundle.h"
#include "ZBConversionMenu.h"
#include "ZBEditView.h"
#include "ZBTextConversion.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include "BenchReporter.h"
#include "JapaneseCorpus.h"

namespace {

// The full stop the issue names, and a particle frequent enough for tens of thousands of matches.
const QString kCommands[] = {QStringLiteral("s/。/．/"), QStringLiteral("s/の/ノ/")};

const QString& source()
{
    return zbench::editorSource();
}
const QString& sourcePath()
{
    return zbench::editorSourceFile();
}

QByteArray& perlOutput(int which)
{
    static QByteArray out[2];
    return out[which];
}

void perl(benchmark::State& state, int which)
{
    const QString& kCommand = kCommands[which];
    for (auto _ : state) {
        QProcess p;
        p.setStandardInputFile(sourcePath());
        p.start(QStringLiteral("perl"),
                {QStringLiteral("-CSD"), QStringLiteral("-Mutf8"), QStringLiteral("-pe"), kCommand + u'g'});
        p.waitForFinished(120000);
        perlOutput(which) = p.readAllStandardOutput();
    }
}

void menu(benchmark::State& state, int which, bool usesPerl)
{
    const QString& kCommand = kCommands[which];
    ZBEditView v;
    v.setupInitialStatus();
    v.resize(800, 1000);
    v.show();
    ZBTextConversion::setUsesPerlRegEx(usesPerl);
    for (auto _ : state) {
        state.PauseTiming();
        ZAttrString s(source());
        v.useAttributedString_monoStyledFlag(&s, 1);
        v.clearUndo();
        v.setSelectedRange({0, v.textLength()});
        v.repaint();
        QApplication::processEvents();
        state.ResumeTiming();
        if (!applyConversionCommand(kCommand, &v, v.selectedRanges())) {
            state.SkipWithError("the command changed nothing");
            return;
        }
        v.viewport()->repaint();
    }
    if (!perlOutput(which).isEmpty() && v.plainString().toUtf8() != perlOutput(which))
        state.SkipWithError("the view's text differs from perl's");
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setMainBundleResourcePath(QStringLiteral(ZB_MORVANE_RESOURCE_DIR));
    if (sourcePath().isEmpty())
        return 1;
    setConversionErrorSink(
        [](const QString& text) { std::fprintf(stderr, "%s\n", text.left(300).toUtf8().constData()); });
    std::printf("%lld characters\n", static_cast<long long>(source().size()));
    const char* groups[] = {"stop", "particle"};
    for (int which = 0; which < 2; ++which) {
        const QString find = kCommands[which].section(u'/', 1, 1);
        std::printf("%s: %lld matches of %s\n", groups[which], static_cast<long long>(source().count(find)),
                    find.toUtf8().constData());
        const std::string g = groups[which];
        benchmark::RegisterBenchmark((g + "/perl-pe").c_str(), perl, which)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark((g + "/through-perl").c_str(), menu, which, true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark((g + "/through-icu").c_str(), menu, which, false)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    ZBenchReporter reporter("perl-pe", 5);
    return runBenchmarks(argc, argv, reporter);
}
