// Replace All on 5 MB of real Japanese TeX source (JapaneseCorpus.h) in a shown editing view:
// every 漢字 becomes 感じ (and, for many matches, every の becomes ノ), from the command to the
// repainted view, as plain text (mode 1) and as a regular expression through ICU (mode 2),
// against sed and perl doing the same on the file in the same run. The closing table gives each time as a multiple of sed's; the texts must
// equal sed's output.
#include "Bundle.h"
#include "ZBEditView.h"
#include "ZBTextConversion.h"
#include "ZFindEngine.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchReporter.h"
#include "JapaneseCorpus.h"

namespace {

// The pairs replaced: the word the issue names, and a particle frequent enough to give tens of
// thousands of matches.
struct Pair {
    QString find;
    QString replace;
};
const Pair kPairs[] = {{QStringLiteral("漢字"), QStringLiteral("感じ")}, {QStringLiteral("の"), QStringLiteral("ノ")}};

const QString& source()
{
    return zbench::editorSource();
}
const QString& sourcePath()
{
    return zbench::editorSourceFile();
}

// The output of a tool run on the source file.
QByteArray runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardInputFile(sourcePath());
    p.start(program, args);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

QByteArray& sedOutput(int pair)
{
    static QByteArray out[2];
    return out[pair];
}

QString substitution(int pair)
{
    return "s/" + kPairs[pair].find + "/" + kPairs[pair].replace + "/g";
}

void sed(benchmark::State& state, int pair)
{
    for (auto _ : state)
        sedOutput(pair) = runTool(QStringLiteral("sed"), {substitution(pair)});
}

void perl(benchmark::State& state, int pair)
{
    QByteArray out;
    for (auto _ : state)
        out = runTool(QStringLiteral("perl"),
                      {QStringLiteral("-CSD"), QStringLiteral("-Mutf8"), QStringLiteral("-pe"), substitution(pair)});
    if (!sedOutput(pair).isEmpty() && out != sedOutput(pair))
        state.SkipWithError("perl's text differs from sed's");
}

void view(benchmark::State& state, int pair, uint8_t mode)
{
    ZBEditView v;
    v.setupInitialStatus();
    v.resize(800, 1000);
    v.show();
    ZBTextConversion::setUsesPerlRegEx(false);
    ZFindEngine engine;
    for (auto _ : state) {
        state.PauseTiming();
        ZAttrString s(source());
        v.useAttributedString_monoStyledFlag(&s, 1);
        v.clearUndo();
        v.setSelectedRange({0, 0});
        v.repaint();
        QApplication::processEvents();
        engine.setFindParameters(mode, kFindWraps, kPairs[pair].find, kPairs[pair].replace);
        state.ResumeTiming();
        engine.performFindAction(&v, 4);
        v.viewport()->repaint();
    }
    const QByteArray got = v.plainString().toUtf8();
    const QByteArray& expected = sedOutput(pair);
    if (!expected.isEmpty() && got != expected) {
        qsizetype at = 0;
        while (at < got.size() && at < expected.size() && got[at] == expected[at])
            ++at;
        std::fprintf(stderr, "differs at byte %lld of %lld/%lld: view \"%s\" sed \"%s\"\n", static_cast<long long>(at),
                     static_cast<long long>(got.size()), static_cast<long long>(expected.size()),
                     got.mid(at, 24).toHex().constData(), expected.mid(at, 24).toHex().constData());
        state.SkipWithError("the view's text differs from sed's");
    }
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
    std::printf("%lld characters\n", static_cast<long long>(source().size()));
    const char* groups[] = {"kanji", "particle"};
    for (int pair = 0; pair < 2; ++pair) {
        std::printf("%s: %lld matches of %s\n", groups[pair], static_cast<long long>(source().count(kPairs[pair].find)),
                    kPairs[pair].find.toUtf8().constData());
        const std::string g = groups[pair];
        benchmark::RegisterBenchmark((g + "/sed").c_str(), sed, pair)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((g + "/perl").c_str(), perl, pair)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((g + "/mode1").c_str(), view, pair, kFindPlain)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark((g + "/mode2").c_str(), view, pair, kFindGrep)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    ZBenchReporter reporter("sed", 5);
    return runBenchmarks(argc, argv, reporter);
}
