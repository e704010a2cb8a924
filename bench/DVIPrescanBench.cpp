// Reading a 300-page pLaTeX document: our book (openDVIBook, the prescan of every page, then
// every page interpreted without drawing) against pdvitype -output-level=0 on the same file.
// The closing table gives ours as a fraction of pdvitype; it should stay below 0.1.
#include "Bundle.h"
#include "TeXBinFolders.h"
#include "ZBDVIPage.h"
#include "ZBFileRef.h"
#include "ZBTFM.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZDVIPort.h"
#include "ZPageOutput.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include "BenchReporter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kPages = 300;

// The document, typeset once per run; empty when platex could not make it.
const QString& dviPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        if (!dir.isValid())
            return QString();
        QByteArray source = "\\documentclass{jarticle}\n\\begin{document}\n";
        for (int i = 1; i <= kPages; ++i) {
            source += "\\section*{第" + QByteArray::number(i) + "節}\n";
            for (int k = 0; k < 4; ++k)
                source += "日本語の文章を組版して、頁ごとに読み込む速さを測ります。"
                          "Latin text and \\textbf{太字} 混在、「括弧」（全角）と句読点。\n\n";
            source += "\\newpage\n";
        }
        source += "\\end{document}\n";
        QFile f(dir.filePath(QStringLiteral("bench.tex")));
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(source);
        f.close();
        QProcess tex;
        tex.setWorkingDirectory(dir.path());
        tex.start(QStringLiteral("platex"), {QStringLiteral("-interaction=batchmode"), QStringLiteral("bench.tex")});
        tex.waitForFinished(-1);
        const QString dvi = dir.filePath(QStringLiteral("bench.dvi"));
        return QFile::exists(dvi) ? dvi : QString();
    }();
    return path;
}

void setUpFinders()
{
    setMissingReporter([](const QString&, const QString&) {});
    setupTFMFindersWithDefaultPrefs(QStringLiteral(ZB_GALVORA_RESOURCE_DIR), QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
}

void ours(benchmark::State& state)
{
    if (dviPath().isEmpty()) {
        state.SkipWithError("platex made no DVI");
        return;
    }
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(dviPath());
    uint64_t pages = 0;
    for (auto _ : state) {
        std::unique_ptr<ZDVIBook> book = openDVIBook(file, nullptr);
        if (!book) {
            state.SkipWithError("the book did not open");
            return;
        }
        ZPageOutput nothing;
        for (uint64_t i = 0; i < book->pageCount(); ++i)
            static_cast<ZBDVIPage*>(book->pageAtIndex(i, false))
                ->parsePage_withOutput(nothing, kDVIDraw, nullptr, nullptr, nullptr);
        pages = book->pageCount();
    }
    state.counters["pages"] = double(pages);
}

void pdvitype(benchmark::State& state)
{
    if (dviPath().isEmpty()) {
        state.SkipWithError("platex made no DVI");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("pdvitype"), {QStringLiteral("-output-level=0"), dviPath()});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("pdvitype failed");
            return;
        }
        benchmark::DoNotOptimize(p.readAllStandardOutput().size());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    setUpFinders();
    benchmark::RegisterBenchmark("DVIPrescan/pdvitype", pdvitype)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("DVIPrescan/ours", ours)->Unit(benchmark::kMillisecond);
    ZBenchReporter reporter("pdvitype", 0.1);
    const int status = runBenchmarks(argc, argv, reporter);
    releaseTFMFinders();
    return status;
}
