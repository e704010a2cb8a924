// The editor's forward find as the user waits for it: the 300-page pLaTeX document of the DVI
// benchmarks typeset with source specials and open in the built Galvora (offscreen) on a
// session bus of the benchmark's own; for 50 source lines across it, the link's find sent
// waiting for the answer, which comes once the page is shown and the place selected. Against
// it `synctex view` of the same lines on a -synctex=1 run of the same source, and the round
// trip of an event that does nothing.
#include "BenchReporter.h"
#include "DVIBenchDocuments.h"
#include "AEBus.h"
#include "ZBFileRef.h"
#include "ZBRoughFind.h"
#include "ZPreviewerLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <signal.h>

namespace {

// Times jumps from source lines to the typeset page and prints their medians and 95th percentiles.
// The first call of setup() builds one Setup, which every later caller shares: both typeset
// copies, the private bus, the running Galvora and the chosen lines. Each benchmark stops its own
// clock around the call it measures, hands the duration to the library and also appends it to a
// vector in the Setup. After the run, main reads those vectors for its closing lines and then
// takes everything down in order: quit event, previewer link, Setup. When the preparation fails,
// ok stays false and the benchmarks skip themselves.
constexpr int kLines = 50;

struct Line {
    int number;    // from 1
    QString text;  // the source line
};

// The folders are declared before the processes because members are destroyed in reverse order:
// both processes are gone before the folders they use are removed.
struct Setup {
    QTemporaryDir specials;  // -src-specials
    QTemporaryDir synctex;   // -synctex=1
    QTemporaryDir config;
    QProcess bus;
    QProcess galvora;
    QString tex;
    std::vector<Line> lines;
    // Becomes true only when Galvora lists the DVI; every early return of setup() leaves it false.
    bool ok = false;
    // Seconds per iteration, one vector for each benchmark, kept because percentiles need the
    // single samples and not a mean.
    std::vector<double> forward, view, empty;

    // Galvora goes before the bus, so that it does not lose its connection while it is still
    // shutting down. After a normal run it has already quit and the first branch is skipped.
    ~Setup()
    {
        if (galvora.state() != QProcess::NotRunning) {
            galvora.terminate();
            galvora.waitForFinished(5000);
        }
        bus.terminate();
        bus.waitForFinished(3000);
    }
};

// Success is judged by the DVI being there, not by the exit code of platex. The folder must be
// fresh, since an older bench.dvi would pass for a new one.
bool typeset(const QString& folder, const QByteArray& source, const QString& option)
{
    QFile f(folder + QStringLiteral("/bench.tex"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(source);
    f.close();
    QProcess tex;
    tex.setWorkingDirectory(folder);
    tex.start(QStringLiteral("platex"),
              {QStringLiteral("-interaction=batchmode"), option, QStringLiteral("bench.tex")});
    tex.waitForFinished(-1);
    return QFile::exists(folder + QStringLiteral("/bench.dvi"));
}

Setup* setup()
{
    // The lambda runs once per process. A failed preparation is kept as well and not tried again,
    // so later callers see the same ok == false at once.
    static Setup* s = [] {
        auto* d = new Setup;
        const QByteArray source = dvibench::platexSource();
        if (source.isEmpty() || !typeset(d->specials.path(), source, QStringLiteral("-src-specials")) ||
            !typeset(d->synctex.path(), source, QStringLiteral("-synctex=1")))
            return d;
        d->tex = d->specials.path() + QStringLiteral("/bench.tex");
        // Lines of text (no commands) spread over the whole source.
        const QStringList all = QString::fromUtf8(source).split(u'\n');
        std::vector<Line> candidates;
        for (int i = 0; i < all.size(); ++i)
            if (all[i].size() > 40 && !all[i].startsWith(u'\\'))
                candidates.push_back({i + 1, all[i]});
        // Picks at even steps through the candidates: of 1000, the indices 0, 20, 40 up to 980.
        // With fewer than 50 candidates some lines repeat, so the count stays at kLines.
        for (int k = 0; k < kLines && !candidates.empty(); ++k)
            d->lines.push_back(candidates[size_t(k) * candidates.size() / kLines]);

        d->bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!d->bus.waitForStarted(5000))
            return d;
        QString address;
        // The daemon writes its address to standard output once it is ready; up to 100 waits of
        // 100 ms give it about ten seconds.
        for (int i = 0; i < 100 && address.isEmpty(); ++i) {
            d->bus.waitForReadyRead(100);
            address = QString::fromLatin1(d->bus.readLine()).trimmed();
        }
        if (address.isEmpty())
            return d;
        // Set in this process too, before anything here uses the bus, so that the benchmark's
        // events go to the private bus. The environment copied on the next line then carries the
        // address to Galvora.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // A configuration folder of its own keeps the user's preferences out of the measurement.
        env.insert("XDG_CONFIG_HOME", d->config.path());
        d->galvora.setProcessEnvironment(env);
        d->galvora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        d->galvora.start(QStringLiteral(ZB_GALVORA_BIN), {d->specials.path() + QStringLiteral("/bench.dvi")});
        if (!d->galvora.waitForStarted(5000))
            return d;
        ZPreviewerLink* link = makePreviewerLink(ZBFileRef::fileRefWithPath(QStringLiteral(ZB_GALVORA_BIN)));
        QElapsedTimer t;
        t.start();
        // Both waiting loops share one timer, so starting up and opening the document have 60 s
        // together, not 60 s each.
        while (!isPreviewerRunning(*link) && t.elapsed() < 60000)
            QThread::msleep(100);
        // The document is open once its DVI is listed.
        const ZBFileRefPtr dvi = ZBFileRef::fileRefWithPath(d->specials.path() + QStringLiteral("/bench.dvi"));
        while (!previewerHasDvi(*link, dvi) && t.elapsed() < 60000)
            QThread::msleep(100);
        d->ok = previewerHasDvi(*link, dvi);
        return d;
    }();
    return s;
}

// The request the editor makes for a caret at the start of the line.
ZBTeXFindSpec requestForLine(const Line& line)
{
    QString previous, main;
    ZRange range{0, 0};
    fillFindSpecTexts(line.text, &range, &previous, &main);
    // The main text is cut to its first 64 characters; the line number goes in as the start of a
    // range of length 1.
    return ZBTeXFindSpec(main.left(64), previous, false, 0, QStringLiteral("bench.tex"),
                         ZRange{uint64_t(line.number), 1}, false, 0);
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ForwardFind(benchmark::State& state)
{
    Setup* s = setup();
    if (!s->ok) {
        state.SkipWithError("no document open in Galvora (platex, the IPA dictionary or the bus missing)");
        return;
    }
    ZPreviewerLink* link = sharedPreviewerLink();
    const ZBFileRefPtr job = ZBFileRef::fileRefWithPath(s->tex);
    size_t k = 0;
    for (auto _ : state) {
        // The request is built before the clock starts, so only the send and the wait for its
        // answer are timed.
        const ZBTeXFindSpec spec = requestForLine(s->lines[k++ % s->lines.size()]);
        const auto start = std::chrono::steady_clock::now();
        const bool found = sendFindToPreviewer(*link, job, spec, false, kFindSendWait);
        const double elapsed = seconds(start);
        if (!found) {
            state.SkipWithError("the find failed");
            return;
        }
        s->forward.push_back(elapsed);
        state.SetIterationTime(elapsed);
    }
}

void BM_SynctexView(benchmark::State& state)
{
    Setup* s = setup();
    if (!s->ok) {
        state.SkipWithError("no document");
        return;
    }
    size_t k = 0;
    for (auto _ : state) {
        // The index starts at 0 as in the forward find, so both benchmarks ask for the same lines
        // in the same order.
        const Line& line = s->lines[k++ % s->lines.size()];
        const auto start = std::chrono::steady_clock::now();
        // The time includes starting the process, since each lookup by this tool is a run of its
        // own.
        QProcess view;
        view.setWorkingDirectory(s->synctex.path());
        view.start(QStringLiteral("synctex"),
                   {QStringLiteral("view"), QStringLiteral("-i"), QStringLiteral("%1:0:bench.tex").arg(line.number),
                    QStringLiteral("-o"), QStringLiteral("bench.dvi")});
        view.waitForFinished(-1);
        const double elapsed = seconds(start);
        // Checked after the clock has stopped; a run counts only if it exits with 0 and names a
        // page.
        if (view.exitCode() != 0 || !view.readAllStandardOutput().contains("Page:")) {
            state.SkipWithError("synctex found nothing");
            return;
        }
        s->view.push_back(elapsed);
        state.SetIterationTime(elapsed);
    }
}

void BM_EmptyEvent(benchmark::State& state)
{
    Setup* s = setup();
    if (!s->ok) {
        state.SkipWithError("no document");
        return;
    }
    AEDesc event = AEDesc::event(kGalvoraSign, fourCC("ClsW"), AEDesc::fromCode(aetype::Signature, kGalvoraSign));
    for (auto _ : state) {
        AEDesc reply;
        const auto start = std::chrono::steady_clock::now();
        // WaitReply makes the send last until the answer is back, so the sample covers both
        // directions.
        const OSErr err = ZAEBus::shared().send(event, &reply, aesendmode::WaitReply, kAEDefaultTimeout);
        const double elapsed = seconds(start);
        if (err != 0) {
            state.SkipWithError("no answer");
            return;
        }
        s->empty.push_back(elapsed);
        state.SetIterationTime(elapsed);
    }
}

// The fixed iteration count equals the number of chosen lines, so one run asks for each pick once.
// Manual time makes the library use the values from SetIterationTime.
BENCHMARK(BM_ForwardFind)->Name("forward/galvora")->Iterations(kLines)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynctexView)->Name("forward/synctex")->Iterations(kLines)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyEvent)->Name("event/empty")->Iterations(kLines)->UseManualTime()->Unit(benchmark::kMillisecond);

// Takes the samples by value, so sorting leaves the caller's vector in order. No samples give 0,
// which main uses to leave out the synctex line.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank: with 50 samples, p = 0.5 gives 24.5 + 0.5 = 25, the 26th smallest, and p =
    // 0.95 gives 46.55 + 0.5, cut to 47, the 48th smallest.
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ZBenchReporter reporter("synctex");
    const int status = runBenchmarks(argc, argv, reporter);
    // Returns the Setup the benchmarks used; if none of them ran, for instance because of a
    // filter, it is built here.
    Setup* s = setup();
    if (!s->forward.empty()) {
        // Samples are in seconds: the factor 1e3 prints milliseconds, and the limit 0.05 is the 50
        // ms target.
        const double median = percentile(s->forward, 0.5), p95 = percentile(s->forward, 0.95);
        const double synctexMedian = percentile(s->view, 0.5);
        std::printf(
            "\nforward find, %zu lines: median %.1f ms, 95th percentile %.1f ms (target: median under 50 ms: %s)\n",
            s->forward.size(), median * 1e3, p95 * 1e3, median < 0.05 ? "met" : "missed");
        if (synctexMedian > 0)
            std::printf("synctex view: median %.1f ms, 95th percentile %.1f ms; galvora / synctex %.2f\n",
                        synctexMedian * 1e3, percentile(s->view, 0.95) * 1e3, median / synctexMedian);
        std::printf("empty event round trip: median %.2f ms\n", percentile(s->empty, 0.5) * 1e3);
    }
    // Galvora ends with its quit event; the bus and the folders go with the setup.
    AEDesc quit = AEDesc::event(fourCC("aevt"), fourCC("quit"), AEDesc::fromCode(aetype::Signature, kGalvoraSign));
    // No reply is awaited; the wait for the process below, at most 10 s, shows when Galvora has
    // gone.
    ZAEBus::shared().send(quit, nullptr, aesendmode::NoReply, 5000);
    s->galvora.waitForFinished(10000);
    // The link is dropped while the bus still runs, because deleting the Setup ends the bus.
    deleteSharedPreviewerLink(false);
    // The static pointer in setup() still holds this address, so setup() must not be called after
    // this point.
    delete s;
    return status;
}
