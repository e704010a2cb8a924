// Writing the 300-page pLaTeX document with hyperref as PDF: the program's own writer (pages
// drawn as the screen draws them, with their links) against dvipdfmx on the same DVI, in the
// same run. The time and the size of the file are printed as ratios to dvipdfmx's.
#include "BenchReporter.h"
#include "Bundle.h"
#include "DVIBenchDocuments.h"
#include "ZApplication.h"
#include "ZBAppDelegate.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBPDFWrite.h"
#include "ZTFMFinders.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// main typesets the document, opens the DVI and leaves it here, where BM_Writer reaches it through
// gShared, so all of that must be done before the benchmarks run. Both cases make the same
// pdfWrite_toPath_pages call and differ only in the settings and the output name. Each leaves its
// file size in bytes, from which main prints the size ratio after the run. If the launch, the
// typesetting or the opening fails, document stays null and both cases are skipped.
struct Shared {
    QTemporaryDir folder;
    QString dvi;
    ZBDocument* document = nullptr;
    std::map<std::string, double> bytes;
};
Shared* gShared = nullptr;

void BM_Writer(benchmark::State& state, bool dvipdfmx)
{
    if (!gShared || !gShared->document) {
        state.SkipWithError("no document");
        return;
    }
    const QString pdf = gShared->folder.filePath(dvipdfmx ? QStringLiteral("tool.pdf") : QStringLiteral("own.pdf"));
    const PlistDict settings = pdfWriteSettingsPlist(dvipdfmx ? uint32_t(kPDFCallDvipdfmx) : 0u, 0);
    for (auto _ : state) {
        if (!pdfWrite_toPath_pages(*gShared->document, settings, pdf, allPagesString(dvibench::kPages))) {
            state.SkipWithError("the PDF was not written");
            return;
        }
    }
    // Every pass writes to the same path, so this is the size of the last file. A skipped case
    // records nothing, and main then leaves out the size line.
    gShared->bytes[dvipdfmx ? "dvipdfmx" : "own"] = double(QFileInfo(pdf).size());
    state.counters["bytes"] = double(QFileInfo(pdf).size());
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this has to come first; a
    // platform already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before app, so the temporary configuration folder is removed only after the
    // application is gone.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    ZApplication app(argc, argv, QStringLiteral("Galvora"), 0);
    setMainBundleResourcePath(QStringLiteral(ZB_GALVORA_RESOURCE_DIR));
    auto delegate = std::make_unique<ZBAppDelegate>();
    Shared shared;
    gShared = &shared;
    if (delegate->setUpLaunch(false)) {
        QByteArray source = dvibench::platexSource();
        // The package has to be loaded in the preamble, so the line goes in just ahead of the
        // document's start.
        source.replace("\\begin{document}", "\\usepackage[dvipdfmx]{hyperref}\n\\begin{document}");
        // hyperref's references settle on the second run.
        dvibench::typesetInto(shared.folder.path(), QStringLiteral("bench"), "platex", source);
        shared.dvi = dvibench::typesetInto(shared.folder.path(), QStringLiteral("bench"), "platex", source);
        if (!shared.dvi.isEmpty())
            shared.document = ZBDocumentController::openDocumentWithPath(shared.dvi, false);
    }
    benchmark::RegisterBenchmark("pdfwrite/dvipdfmx", BM_Writer, true)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("pdfwrite/own", BM_Writer, false)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    ZBenchReporter reporter("dvipdfmx", 10.0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (shared.bytes.count("dvipdfmx") && shared.bytes.count("own") && shared.bytes["dvipdfmx"] > 0)
        std::printf("size: own %.0f bytes, dvipdfmx %.0f bytes, ratio %.1f (limit 5)\n", shared.bytes["own"],
                    shared.bytes["dvipdfmx"], shared.bytes["own"] / shared.bytes["dvipdfmx"]);
    // Shared holds a plain pointer and would not close the document itself; this happens while the
    // application and delegate still exist.
    if (shared.document)
        shared.document->close();
    releaseTFMFinders();
    return 0;
}
