// The reference menu on the editor's 5 MB Japanese document (JapaneseCorpus.h) with 漢字
// selected (or の, below): a press (the occurrences found and up to the menu's maximum of items
// made with their titles) and the highlight of the first 10,000 occurrences drawn in the shown
// window, against `grep -o 漢字 | head -10000` on the same file in the same run. The closing table gives each
// time as a multiple of grep's (the highlight should take at most 5 times grep, a press under
// 0.1 s).
#include "BenchReporter.h"
#include "EditorUser.h"
#include "JapaneseCorpus.h"

#include "Bundle.h"
#include "ZBButtonMenu.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBEditDocTextView.h"
#include "ZBEditView.h"
#include "ZBFileRef.h"
#include "ZBFindGlue.h"
#include "ZBMorvToolbar.h"
#include "ZPrefEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include <stdlib.h>

namespace {

// The word selected: 漢字, or the particle の where the machine's corpus holds 漢字 fewer than
// 10,000 times (its sources are documentation, which names the word itself a few dozen times).
QString& label()
{
    static QString word = QStringLiteral("漢字");
    return word;
}

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<ZPrefEnvironment> env;
    ZBDocument* doc = nullptr;
    ZBEditView* view = nullptr;
    ZBReferenceMenu* menu = nullptr;
};

Setup& setup()
{
    static Setup s;
    return s;
}

// The tool's count of lines (one an occurrence).
qsizetype runGrep()
{
    QProcess p;
    // The file goes as an argument of the shell, never into its command text.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("grep -o -- \"$1\" \"$2\" | head -10000"),
                                        QStringLiteral("sh"), label(), zbench::editorSourceFile()});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().count('\n');
}

void grep(benchmark::State& state)
{
    qsizetype lines = 0;
    for (auto _ : state)
        lines = runGrep();
    state.counters["occurrences"] = double(lines);
}

void press(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        s.menu->mouseDown(Qt::NoModifier);
        state.PauseTiming();
        s.menu->menu()->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["items"] = double(s.menu->builtReferences().size());
}

void highlight(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        s.menu->removeReferenceColor();
        s.view->viewport()->repaint();
        state.ResumeTiming();
        s.menu->colorReferenceStrings();
        s.view->viewport()->repaint();
    }
    state.counters["highlighted"] = double(s.view->referenceHilites().size());
    if (s.view->referenceHilites().size() != 10000)
        state.SkipWithError("not 10,000 occurrences highlighted");
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Setup& s = setup();
    s.env = zbench::startEditorUser(s.dir.path());
    installEditView();
    if (zbench::editorSourceFile().isEmpty())
        return 1;
    ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(
        ZBFileRef::fileRefWithPath(zbench::editorSourceFile()), 0,
        [&s](ZBDocument* d, bool, const QString&) { s.doc = d; });
    if (!s.doc)
        return 1;
    s.doc->showWindows();
    s.view = editViewOfDocument(s.doc);
    s.menu = s.doc->toolbarController() ? s.doc->toolbarController()->referenceMenu() : nullptr;
    if (!s.view || !s.menu)
        return 1;
    const QString text = s.view->string();
    if (text.count(label()) < 10000)
        label() = QStringLiteral("の");
    const qsizetype first = text.indexOf(label());
    if (first < 0)
        return 1;
    s.view->setSelectedRange({uint64_t(first), uint64_t(label().size())});
    s.view->window()->resize(800, 1000);
    QCoreApplication::processEvents();
    std::printf("%lld characters, %lld occurrences of %s\n", static_cast<long long>(text.size()),
                static_cast<long long>(text.count(label())), label().toUtf8().constData());

    benchmark::RegisterBenchmark("press/grep", grep)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("press/menu", press)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("highlight/grep", grep)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("highlight/view", highlight)->Unit(benchmark::kMillisecond)->Iterations(5);
    ZBenchReporter reporter("grep", 5);
    const int rc = runBenchmarks(argc, argv, reporter);
    const auto it = reporter.seconds().find("press/menu");
    if (it != reporter.seconds().end())
        std::printf("a press takes %.1f ms (%s 100 ms)\n", it->second * 1000.0, it->second < 0.1 ? "under" : "over");
    ZDocumentController::sharedDocumentController()->closeAllDocumentsWithoutAsking();
    s.env.reset();
    return rc;
}
