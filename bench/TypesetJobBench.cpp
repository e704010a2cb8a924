// A typeset through the editor's job against the bare engine: the 300-page pLaTeX document of
// the DVI benchmarks, typeset by the job (transfer file, one pass in the mini terminal, log
// scan, the DVI handed to a "shell true" viewer) and by platex run directly with the same
// arguments on the source. The two alternate run by run; the medians and their ratio are
// printed (the job should add at most 5 %).
#include "BenchReporter.h"
#include "Interleaved.h"
#include "DVIBenchDocuments.h"

#include "ZBEncoding.h"
#include "ZBJobDocument.h"
#include "ZBTeXJob.h"
#include "ZBTeXPass.h"
#include "ZJobHandler.h"
#include "ZTerminalMonitor.h"

#include "ZBTaskController.h"
#include "ZNSTask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A minimal document for a job to work on: it hands over a file, a text, an encoding and the job
// itself, and its display and status calls do nothing. The job is made in the constructor body,
// when the file, text and encoding are already in place for it to ask for.
class BenchDocument : public ZBJobDocument {
public:
    BenchDocument(ZBFileRefPtr file, QString text)
        : mFile(std::move(file)),
          mText(std::move(text)),
          mEncoding(ZBEncoding::encodingWithCFEnc(kCFStringEncodingUTF8))
    {
        job = ZBTeXJob::initWithDocument(this);
    }
    // Members die in reverse order of declaration, so without this reset the job would outlive the
    // file, text and encoding that the overrides return.
    ~BenchDocument() override { job.reset(); }
    ZBFileRefPtr fileRef() const override { return mFile; }
    ZStyledText getTextDataForTeX() const override { return ZStyledText{mText, nullptr}; }
    QObject* windowForSheet() const override { return nullptr; }
    void showParagraphAtIndex(int64_t) override {}
    void scrollToRange_display(ZRange) override {}
    void performClose() override {}
    ZBTeXJob* texJob() const override { return job.get(); }
    int docKind() const override { return kDocKindTeX; }
    void setDocType(int) override {}
    const ZBEncoding* documentEncoding() const override { return mEncoding; }
    void showSavedStatus() override {}
    void setTeXStatus(int) override {}
    int texStatus() const override { return 0; }
    bool fileIsVisible() const override { return true; }
    void flashAfterTimeInterval(double) override {}
    void showCharRange_selectedRange_ordersFront(ZRange, bool) override {}
    void makeKeyDocument() override {}
    std::unique_ptr<ZBTeXJob> job;

private:
    ZBFileRefPtr mFile;
    QString mText;
    ZBEncodingRef mEncoding;
};

// Finds documents by file among those in docs, which it points to but does not own. Lookups by
// name and the book calls come back empty.
class BenchHost : public ZBJobHost {
public:
    std::vector<ZBJobDocument*> docs;
    std::vector<ZBJobDocument*> jobDocuments() override { return docs; }
    void saveAllDocumentsForSaveOp(int) override {}
    QStringList texAutoDeleteList() override { return {}; }
    ZBTeXDocument* documentForJobFile(const ZBFileRefPtr& f) override { return match(f); }
    ZBTeXDocument* documentForJobName(const QString&) override { return nullptr; }
    ZBFileRefPtr jobFileForName(const QString&) override { return nullptr; }
    ZBTeXDocument* documentWithFRef(const ZBFileRefPtr& f) override { return match(f); }
    void openDocumentWithFRef_openFlags(const ZBFileRefPtr&, uint32_t, DocumentHandler h) override
    {
        // Nothing is opened, but the handler is still called, so that a caller waiting for the
        // answer can go on.
        if (h)
            h(nullptr);
    }
    ZStyledText readDocFileStyledText(const ZBFileRefPtr&) override { return {}; }
    void addBookMenu_forWindow(ZBBookMenu*, QObject*) override {}
    bool shelfContainsBook(const ZBBook*) override { return false; }
    std::vector<ZBBook*> booksWithSubFiles() override { return {}; }
    void forgetFoundBook(const ZBBook*) override {}

private:
    ZBTeXDocument* match(const ZBFileRefPtr& f)
    {
        // A null file matches no document; otherwise the first document with an equal file
        // reference wins.
        for (ZBJobDocument* d : docs)
            if (f && d->fileRef()->isEqualToFileRef(*f))
                return d;
        return nullptr;
    }
};

// The order of the members matters on destruction: the document goes before the host that points
// to it, and the temporary directory with the files goes last.
struct Setup {
    QTemporaryDir dir;
    QString source;
    BenchHost host;
    std::unique_ptr<BenchDocument> doc;
    bool ok = false;
};

Setup& setup()
{
    static Setup s;
    return s;
}

zbench::Interleaved gRuns;

// Gives the seconds from the request until there is no current job handler and the terminal is
// idle.
double runJob()
{
    Setup& s = setup();
    QElapsedTimer t;
    t.start();
    s.doc->job->doJob_request(kJobTypeset, s.doc->fileRef());
    // Waits in the event loop as the editor does: each turn sleeps until the pass, the terminal
    // or a timer has something to report (polling would take the processor from platex).
    while (currentJobHandler() || ZTerminalMonitor::sharedTerminalMonitor()->isTerminalBusy())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return double(t.nsecsElapsed()) / 1e9;
}

double runBare()
{
    Setup& s = setup();
    const ZBTeXFormatRef format = s.doc->job->texFormat();
    QStringList args = texPassArguments(*format, kCFStringEncodingUTF8, kTeXPassLast, QStringLiteral("bare.tex"));
    args.append(QString());  // the same empty last argument as the terminal's
    QProcess p;
    p.setWorkingDirectory(s.dir.path());
    QElapsedTimer t;
    t.start();
    // The first element is the program. start() takes the list by reference, so it sees the list
    // without that element, whichever argument is evaluated first.
    p.start(args.takeFirst(), args);
    // -1 waits without limit; the default would give up after 30 seconds.
    p.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e9;
}

void interleaved(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("no platex or no source");
        return;
    }
    gRuns.run(state, runJob, runBare);
    state.counters["platex_s"] = gRuns.bareMedian();
    state.counters["job_s"] = gRuns.jobMedian();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Setup& s = setup();
    const QByteArray source = dvibench::platexSource();
    if (!source.isEmpty()) {
        s.source = s.dir.path() + "/bench.tex";
        QFile f(s.source);
        f.open(QIODevice::WriteOnly);
        f.write(source);
        f.close();
        // The same bytes under a second name: TeX names its output after the source, so the two
        // sides write bench.dvi and bare.dvi and do not overwrite each other.
        QFile::copy(s.source, s.dir.path() + "/bare.tex");
        setJobHost(&s.host);
        ZBTeXJob::setDefaultTeXFormat(
            ZBTeXFormat::make("platex", "texlive", "platex", QString(), "euc|jis|sjis|utf8", "e-pTeX"));
        ZBTeXJob::setAutoSaveMode(0);
        s.doc = std::make_unique<BenchDocument>(ZBFileRef::fileRefWithPath(s.source), QString::fromUtf8(source));
        s.host.docs.push_back(s.doc.get());
        // The check for bench.dvi further down comes after the job has ended, so the DVI has to be
        // kept.
        const uint16_t flags = kJobKeepDVI | kJobKeepTemporaries;
        s.doc->job->setJobFlag_format_viewer(&flags, nullptr, nullptr);
        s.doc->job->applyViewerMenu(QStringLiteral("shell true"));
        // Warm both: the fonts and formats in the page cache, the terminal made.
        runBare();
        // The times of these two warm-up runs are dropped; they do not go into gRuns.
        runJob();
        // Without platex neither DVI appears, ok stays false, and the benchmark reports an error
        // in place of times.
        s.ok = QFile::exists(s.dir.path() + "/bench.dvi") && QFile::exists(s.dir.path() + "/bare.dvi");
    }
    benchmark::RegisterBenchmark("TypesetJob/interleaved", interleaved)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(7);
    ZBenchReporter reporter;
    const int rc = runBenchmarks(argc, argv, reporter);
    const double bare = gRuns.bareMedian(), job = gRuns.jobMedian();
    // Guards the division below. With medians of 2.000 s for platex and 2.060 s for the job, this
    // prints 60 ms more and a ratio of 1.03, inside the limit of 1.05.
    if (bare > 0) {
        std::printf("\nmedian of %zu interleaved runs: platex %.3f s, job %.3f s (%.0f ms more)\n", gRuns.bare.size(),
                    bare, job, (job - bare) * 1000.0);
        ZBenchReporter limit(std::string(), 1.05);
        limit.printRatio("job / bare platex", job / bare);
    }
    // The host's plain pointer goes first, then the document with its job, and the host is
    // unregistered last, so it is still there while the job is destroyed. Leaving this to the
    // static Setup would destroy the document after the QApplication has gone.
    s.host.docs.clear();
    s.doc.reset();
    setJobHost(nullptr);
    return rc;
}
