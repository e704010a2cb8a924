// 1,000 one-line readings through the editor's Morphan client (one tool process kept running,
// a framed request and reply per line) against the same lines read by `mecab -Oyomi` started
// once per line, in the same run. The closing line gives the client's time as a share of the
// per-line tool's; the target is 0.02 at most.
#include "ZMorphanTask.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "BenchReporter.h"

#include <cstdio>

namespace {

// Both benchmarks walk one cached list of lines, clientReadings through laaConvert and
// mecabPerLine by starting a new process for each line. main creates the QCoreApplication,
// registers the two under fixed names and hands a MorphanReporter to runBenchmarks. The reporter's
// summary finds the two times by those same names and prints their ratio, so a name changed in one
// place must change in the other.
constexpr int kLines = 1000;

const QStringList& morphanBenchLines()
{
    static const QStringList lines = [] {
        const QStringList words = {QStringLiteral("漢字の読み方"), QStringLiteral("東京都に住む"),
                                   QStringLiteral("日本語の文書を組版する"), QStringLiteral("今日は良い天気です"),
                                   QStringLiteral("形態素解析の結果")};
        QStringList out;
        // The index at the end keeps the lines distinct although the five phrases repeat: 7 takes
        // words[2] and appends 7.
        for (int i = 0; i < kLines; ++i)
            out.append(words[i % words.size()] + QString::number(i));
        return out;
    }();
    return lines;
}

void clientReadings(benchmark::State& state)
{
    setMorphanToolPath(QStringLiteral(ZB_BIN_DIR "/Morphan"));
    // One conversion ahead of the loop keeps the cost of the first call out of the timed passes,
    // and a tool that cannot answer ends the benchmark here.
    const PlistDict warm{{"convType", PlistValue(int64_t(0x4C417370))}, {"", PlistValue("始め")}};
    QString error;
    if (!laaConvert(&warm, &error).isString()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        for (const QString& line : morphanBenchLines()) {
            const PlistDict args{{"convType", PlistValue(int64_t(0x4C417370))}, {"", PlistValue(line)}};
            if (!laaConvert(&args, &error).isString()) {
                state.SkipWithError(error.toUtf8().constData());
                return;
            }
        }
    }
}

void mecabPerLine(benchmark::State& state)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/mecab"))) {
        state.SkipWithError("mecab is not installed");
        return;
    }
    for (auto _ : state) {
        for (const QString& line : morphanBenchLines()) {
            QProcess p;
            p.start(QStringLiteral("/usr/bin/mecab"), {QStringLiteral("-Oyomi")});
            p.write(line.toUtf8() + '\n');
            // mecab reads until its input ends, so without this close it would go on waiting and
            // waitForFinished would run into its 30 seconds.
            p.closeWriteChannel();
            if (!p.waitForFinished(30000) || p.readAllStandardOutput().isEmpty()) {
                state.SkipWithError("mecab failed");
                return;
            }
        }
    }
}

class MorphanReporter : public ZBenchReporter {
public:
    MorphanReporter() : ZBenchReporter("mecab", 0.02) {}

protected:
    void summary() override
    {
        const auto& s = seconds();
        const auto ours = s.find("read1000/client");
        const auto tool = s.find("read1000/mecab");
        if (ours == s.end() || tool == s.end() || tool->second <= 0)
            return;
        // A pass holds 1,000 lines, so its seconds equal the milliseconds for one line and are
        // printed unscaled: 2.5 s gives 2500 ms in all and 2.5 ms a line.
        std::printf("\n1,000 readings: client %.1f ms (%.3f ms a line), mecab per line %.1f ms (%.2f ms a line)\n",
                    ours->second * 1e3, ours->second, tool->second * 1e3, tool->second);
        printRatio("client / mecab per line", ours->second / tool->second);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The work is done in a child process, whose CPU time is not this thread's, so wall-clock time
    // is measured.
    benchmark::RegisterBenchmark("read1000/mecab", mecabPerLine)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("read1000/client", clientReadings)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    MorphanReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}
