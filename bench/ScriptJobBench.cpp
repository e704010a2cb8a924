// A perl script run from its document as the editor's Run does (the document saved, the setting
// checked, perl started on the file with "FilePath" set, its output decoded and appended to the
// script output window) against bare perl started on the same file with its output read. The
// script works for a while and prints a hundred lines of Japanese text. The two alternate run by
// run; the medians and their ratio are printed (the job should take at most 1.3 times perl).
#include "BenchReporter.h"
#include "EditorUser.h"
#include "Interleaved.h"

#include "Bundle.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBFileRef.h"
#include "ZBScriptJob.h"
#include "ZBTextConsole.h"
#include "ZPrefEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <stdlib.h>

namespace {

const char kScript[] = "#!/usr/bin/perl\n"
                       "use strict;\n"
                       "use utf8;\n"
                       "binmode STDOUT, ':encoding(UTF-8)';\n"
                       "my %count;\n"
                       "for my $i (1 .. 300000) { $count{$i % 97} += $i; }\n"
                       "for my $n (1 .. 100) {\n"
                       "    printf \"%3d 吾輩は猫である。名前はまだ無い。%d\\n\", $n, $count{$n % 97};\n"
                       "}\n"
                       "print \"おわり\\n\";\n";

struct Setup {
    QTemporaryDir dir;
    QString script;
    std::unique_ptr<ZPrefEnvironment> env;
    ZBDocument* doc = nullptr;
    bool ok = false;
};

Setup& setup()
{
    static Setup s;
    return s;
}

QString outputText()
{
    QTextEdit* view = ZBOutputWindow::sharedStdOut()->consoleView();
    return view ? view->toPlainText() : QString();
}

zbench::Interleaved gRuns;

// From Run to the last line in the output window.
double runJob()
{
    Setup& s = setup();
    ZBOutputWindow::sharedStdOut()->clearAllText(nullptr);
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    ZBScriptJob(s.doc).processWithKind_act(0, true);
    while (!outputText().contains(QStringLiteral("おわり")) && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(t.nsecsElapsed()) / 1e9;
}

double runBare()
{
    Setup& s = setup();
    QProcess p;
    p.setWorkingDirectory(s.dir.path());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/usr/bin/perl"), {s.script});
    p.waitForFinished(-1);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (!out.contains(QStringLiteral("おわり")))
        std::fprintf(stderr, "bare perl printed no end line\n");
    return seconds;
}

void interleaved(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("no perl, or the script did not run in the editor");
        return;
    }
    gRuns.run(state, runJob, runBare);
    state.counters["perl_ms"] = gRuns.bareMedian() * 1000.0;
    state.counters["job_ms"] = gRuns.jobMedian() * 1000.0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Setup& s = setup();
    s.env = zbench::startEditorUser(s.dir.path());
    installScriptHost();

    s.script = s.dir.filePath(QStringLiteral("lines.pl"));
    QFile f(s.script);
    if (QFileInfo(QStringLiteral("/usr/bin/perl")).isExecutable() && f.open(QIODevice::WriteOnly)) {
        f.write(kScript);
        f.close();
        ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(
            ZBFileRef::fileRefWithPath(s.script), 0, [&s](ZBDocument* d, bool, const QString&) { s.doc = d; });
        if (s.doc) {
            // Warm both: perl and its modules in the page cache, the output window made.
            runBare();
            s.ok = runJob() < 30.0 && outputText().contains(QStringLiteral("100 吾輩は猫である"));
        }
    }
    benchmark::RegisterBenchmark("ScriptJob/interleaved", interleaved)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(15);
    ZBenchReporter reporter;
    const int rc = runBenchmarks(argc, argv, reporter);
    const double bare = gRuns.bareMedian(), job = gRuns.jobMedian();
    if (bare > 0) {
        std::printf("\nmedian of %zu interleaved runs: perl %.1f ms, job %.1f ms (%.1f ms more)\n", gRuns.bare.size(),
                    bare * 1000.0, job * 1000.0, (job - bare) * 1000.0);
        ZBenchReporter limit(std::string(), 1.3);
        limit.printRatio("job / bare perl", job / bare);
    }
    ZDocumentController::sharedDocumentController()->closeAllDocumentsWithoutAsking();
    s.env.reset();
    return rc;
}
