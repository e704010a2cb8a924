// The encoding pop-up's background tests on 5 MB of real Japanese TeX source (the text view
// benchmark's source): from handing the text to the selector to every encoding tested and
// merged, as the menu waits for it when it opens. The anchor is iconv converting the same
// UTF-8 text into the nine standard encodings one after another, in the same run.
#include "TextEncoding.h"
#include "ZBEncoding.h"
#include "ZBEncodingSelector.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>

#include "BenchReporter.h"
#include "JapaneseCorpus.h"

namespace {

const QString& source()
{
    static const QString text = QStringLiteral("\\documentclass{jsarticle}\n\\begin{document}\n") +
                                zbench::japaneseText(5 * 1024 * 1024 / 3) + QStringLiteral("\\end{document}\n");
    return text;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString sourcePath()
{
    return folder().filePath(QStringLiteral("source.tex"));
}

// iconv's names of the nine standard encodings.
const char* const kIconvNames[] = {"ASCII",  "UTF-8",       "UTF-16",    "UTF-32",    "CP932",
                                   "EUC-JP", "ISO-2022-JP", "MACINTOSH", "ISO-8859-1"};

void iconvAll(benchmark::State& state)
{
    for (auto _ : state)
        for (const char* to : kIconvNames) {
            QProcess p;
            p.setStandardInputFile(sourcePath());
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(QStringLiteral("iconv"),
                    {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QString::fromLatin1(to)});
            p.waitForFinished(120000);
        }
}

void selector(benchmark::State& state)
{
    size_t tested = 0;
    for (auto _ : state) {
        QToolButton button;
        ZBEncodingSelector s(&button);
        s.setFilterSample(source());
        s.finishEncodingOperations();
        tested = s.testedEncodings().size();
    }
    if (tested != ZBEncoding::allEncodings().size())
        state.SkipWithError("not every encoding was tested");
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        QFile f(sourcePath());
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(source().toUtf8());
    }
    std::printf("%lld characters, %zu encodings\n", static_cast<long long>(source().size()),
                ZBEncoding::allEncodings().size());
    benchmark::RegisterBenchmark("choice/iconv", iconvAll)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("choice/selector", selector)->Unit(benchmark::kMillisecond)->Iterations(3);
    ZBenchReporter reporter("iconv", 1);
    return runBenchmarks(argc, argv, reporter);
}
