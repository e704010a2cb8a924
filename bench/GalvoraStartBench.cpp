// The previewer as a person meets it, against the Japanese xdvi of the system on the same
// 300-page pLaTeX document: the time from the start of the program to the first ink of the page
// on the screen (the frame buffer of a private Xvfb polled), the time from a next-page key to
// the changed screen, and the peak memory after paging through every page. pdftoppm's first
// page of the dvipdfmx PDF is the floor of the first ink.
//
// xdvi draws kanji only with a font map of its own: "config.xdvi" names the encodings and
// includes "ipa.map", which maps the pTeX fonts rml and gbm (and their vertical forms) to the
// IPAex files; TEXCONFIG and TEXFONTMAPS point xdvi at them.
//
// Each start is an everyday one: the previewer is ended with its quit event, as a person
// quits it, so that the next start finds the preferences the last one wrote; one untimed start
// of each viewer comes first (the previewer's first launch makes its preference folder, xdvi's
// may make its fonts). A viewer without a quit event is killed.
//
// GALVORA_BASELINE names another build of the previewer (one from before a change): its first
// ink is measured in the same run, so that the two ratios compare on a loaded machine.
//
// The toolkit's floor: this program, which loads the previewer's libraries, started again to
// show a window of a dark block on white and nothing more (no document, no fonts, no menus);
// what the previewer takes beyond it is its own work.
#include "BenchReporter.h"
#include "Bundle.h"
#include "DVIBenchDocuments.h"
#include "ZApplication.h"
#include "ZBAppDelegate.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawView.h"
#include "ZTFMFinders.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kNextPageSamples = 20;
constexpr double kFirstInkShare = 0.8;  // of the ink of the settled page

// The frame buffer of the Xvfb: an XWD file the server keeps current.
class FrameBuffer {
public:
    void setPath(const QString& path) { mPath = path; }

    // Dark pixels of the screen (text and rules; the root window is white).
    int ink()
    {
        if (!read())
            return -1;
        int count = 0;
        const uchar* p = pixels();
        for (quint32 y = 0; y < mHeight; ++y) {
            const uchar* row = p + qsizetype(y) * mBytesPerLine;
            for (quint32 x = 0; x < mWidth; ++x) {
                const uchar* px = row + 4 * x;
                if (int(px[0]) + px[1] + px[2] < 3 * 110)
                    ++count;
            }
        }
        return count;
    }
    // The pixels as they stand, to tell a change.
    QByteArray snapshot()
    {
        if (!read())
            return {};
        return mData.mid(mOffset);
    }

private:
    bool read()
    {
        QFile f(mPath);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        mData = f.readAll();
        if (mData.size() < 100)
            return false;
        auto field = [this](int i) {
            return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(mData.constData()) + 4 * i);
        };
        mWidth = field(4);
        mHeight = field(5);
        mBytesPerLine = field(12);
        mOffset = qsizetype(field(0)) + qsizetype(field(19)) * 12;
        return field(11) == 32 && mData.size() >= mOffset + qsizetype(mBytesPerLine) * mHeight;
    }
    const uchar* pixels() const { return reinterpret_cast<const uchar*>(mData.constData()) + mOffset; }

    QString mPath;
    QByteArray mData;
    quint32 mWidth = 0, mHeight = 0, mBytesPerLine = 0;
    qsizetype mOffset = 0;
};

// A server of the benchmark's own that prints its address on its first line.
class Daemon {
public:
    void start(const QString& program, const QStringList& args)
    {
        mProcess.start(program, args);
        if (!mProcess.waitForStarted(5000))
            return;
        for (int i = 0; i < 100 && mLine.isEmpty(); ++i) {
            mProcess.waitForReadyRead(100);
            mLine = QString::fromLatin1(mProcess.readLine()).trimmed();
        }
    }
    ~Daemon()
    {
        mProcess.terminate();
        mProcess.waitForFinished(5000);
    }
    const QString& line() const { return mLine; }

private:
    QProcess mProcess;
    QString mLine;
};

struct Viewer {
    const char* name;
    QString program;
    QStringList args;
    QStringList nextPageKey;  // xdotool key arguments
    QStringList quitEvent;    // aesend arguments that quit it; none: it is killed
};

struct Fixture {
    QTemporaryDir dir;
    Daemon xvfb;
    Daemon bus;
    FrameBuffer screen;
    QProcessEnvironment env;
    QString dvi;
    QString pdf;
    QString error;
    std::vector<Viewer> viewers;
    double peakMB[2] = {0, 0};
    bool warmed[4] = {false, false, false, false};
};

std::unique_ptr<Fixture>& fixtureSlot()
{
    static std::unique_ptr<Fixture> slot;
    return slot;
}

Fixture& fixture()
{
    static Fixture* f = [] {
        fixtureSlot() = std::make_unique<Fixture>();
        Fixture* fx = fixtureSlot().get();
        for (const char* tool : {"Xvfb", "dbus-daemon", "xdotool", "pxdvi-xaw", "platex", "dvipdfmx", "pdftoppm"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                fx->error = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
        if (!fx->error.isEmpty())
            return fx;
        const QString root = fx->dir.path();
        QDir().mkpath(root + "/fb");
        QDir().mkpath(root + "/config");
        fx->dvi = dvibench::typesetInto(root, QStringLiteral("jbook"), "platex", dvibench::platexSource());
        if (fx->dvi.isEmpty()) {
            fx->error = QStringLiteral("the document could not be typeset");
            return fx;
        }
        QProcess pdf;
        pdf.setWorkingDirectory(root);
        pdf.start(QStringLiteral("dvipdfmx"), {QStringLiteral("-q"), fx->dvi});
        pdf.waitForFinished(-1);
        fx->pdf = root + "/jbook.pdf";

        // xdvi's own font map: the encodings, then the IPAex files for the pTeX fonts.
        QFile config(root + "/config.xdvi");
        config.open(QIODevice::WriteOnly);
        config.write("r H JIS-H\nr V JIS-V\nx ipa.map\n");
        config.close();
        QFile map(root + "/ipa.map");
        map.open(QIODevice::WriteOnly);
        map.write("rml H ipaexm.ttf\nrmlv V ipaexm.ttf\ngbm H ipaexg.ttf\ngbmv V ipaexg.ttf\n");
        map.close();

        fx->xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-wr", "-fbdir",
                                                root + "/fb", "-nolisten", "tcp"});
        fx->bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (fx->xvfb.line().isEmpty() || fx->bus.line().isEmpty()) {
            fx->error = QStringLiteral("Xvfb or the session bus did not start");
            return fx;
        }
        fx->screen.setPath(root + "/fb/Xvfb_screen0");
        fx->env = QProcessEnvironment::systemEnvironment();
        fx->env.insert("DISPLAY", ":" + fx->xvfb.line());
        fx->env.insert("DBUS_SESSION_BUS_ADDRESS", fx->bus.line());
        fx->env.insert("QT_QPA_PLATFORM", "xcb");
        fx->env.insert("XDG_CONFIG_HOME", root + "/config");
        fx->env.insert("TEXCONFIG", root + ":");
        fx->env.insert("TEXFONTMAPS", root + ":");
        const QStringList quit{"-t", "20", "gVlv", "aevt", "quit"};
        fx->viewers = {
            {"galvora", QStringLiteral(ZB_GALVORA_BIN), {fx->dvi}, {"ctrl+Down"}, quit},
            {"xdvi", QStringLiteral("pxdvi-xaw"), {"-geometry", "900x1000+0+0", fx->dvi}, {"n"}, {}},
            {"galvora_baseline", qEnvironmentVariable("GALVORA_BASELINE"), {fx->dvi}, {"ctrl+Down"}, quit},
            {"empty_window", QCoreApplication::applicationFilePath(), {"--empty-window"}, {}, {}},
        };
        return fx;
    }();
    return *f;
}

void xdotool(const QStringList& args, int timeoutMs = 10000)
{
    QProcess p;
    p.setProcessEnvironment(fixture().env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(timeoutMs);
}

QString xdotoolOutput(const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(fixture().env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().section(u'\n', 0, 0);
}

// Waits until the screen has not changed for a while; its ink.
int settle()
{
    Fixture& fx = fixture();
    QByteArray last = fx.screen.snapshot();
    for (int still = 0, i = 0; still < 6 && i < 200; ++i) {
        QThread::msleep(100);
        QByteArray now = fx.screen.snapshot();
        still = now == last ? still + 1 : 0;
        last = std::move(now);
    }
    return fx.screen.ink();
}

// One running viewer, ended with the object.
class Running {
public:
    explicit Running(const Viewer& viewer) : mViewer(viewer)
    {
        mProcess.setProcessEnvironment(fixture().env);
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mProcess.setStandardOutputFile(QProcess::nullDevice());
    }
    ~Running()
    {
        if (!mViewer.quitEvent.isEmpty() && mProcess.state() == QProcess::Running) {
            QProcess quit;
            quit.setProcessEnvironment(fixture().env);
            quit.start(QStringLiteral(ZB_AESEND), mViewer.quitEvent);
            quit.waitForFinished(20000);
            mProcess.waitForFinished(10000);
        }
        mProcess.kill();
        mProcess.waitForFinished(5000);
        settle();
    }
    // Starts the viewer; the seconds until the page's ink stands on the screen, or -1.
    double startToFirstInk()
    {
        Fixture& fx = fixture();
        std::vector<std::pair<qint64, int>> samples;
        QElapsedTimer clock;
        clock.start();
        mProcess.start(mViewer.program, mViewer.args);
        if (!mProcess.waitForStarted(5000))
            return -1;
        qint64 lastChange = 0;
        while (clock.elapsed() < 20000) {
            const int ink = fx.screen.ink();
            if (samples.empty() || samples.back().second != ink)
                lastChange = clock.elapsed();
            samples.emplace_back(clock.nsecsElapsed(), ink);
            // Done when the screen shows ink and has not changed for two seconds.
            if (ink > 2000 && clock.elapsed() - lastChange > 2000)
                break;
        }
        // The page is what stood on the screen once it stopped changing; what a viewer draws
        // after a long pause (xdvi's own furniture) does not count.
        int settled = 0;
        for (const auto& sample : samples)
            settled = std::max(settled, sample.second);
        settle();
        for (const auto& [ns, ink] : samples)
            if (settled > 0 && ink >= kFirstInkShare * settled)
                return double(ns) / 1e9;
        std::fprintf(stderr, "%s: no ink (%zu samples, the last %d, settled %d)\n", mViewer.name, samples.size(),
                     samples.empty() ? -1 : samples.back().second, settled);
        return -1;
    }
    // The window to give the keys to.
    bool focus()
    {
        const QString id =
            xdotoolOutput({"search", "--onlyvisible", "--pid", QString::number(mProcess.processId()), "--name", "."});
        if (id.isEmpty())
            return false;
        mWindow = id;
        xdotool({"windowfocus", "--sync", mWindow});
        return true;
    }
    // Seconds from the key to the changed screen.
    double nextPage()
    {
        Fixture& fx = fixture();
        const QByteArray before = fx.screen.snapshot();
        QElapsedTimer clock;
        clock.start();
        xdotool(QStringList{"key"} + mViewer.nextPageKey);
        while (clock.elapsed() < 5000)
            if (fx.screen.snapshot() != before)
                return double(clock.nsecsElapsed()) / 1e9;
        return -1;
    }
    // Pages through the whole document; the peak resident memory in MB.
    double peakAfterPagingThrough()
    {
        xdotool(QStringList{"key", "--delay", "15", "--repeat", QString::number(dvibench::kPages - 1)} +
                    mViewer.nextPageKey,
                120000);
        settle();
        QFile status(QStringLiteral("/proc/%1/status").arg(mProcess.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        return -1;
    }

private:
    const Viewer& mViewer;
    QProcess mProcess;
    QString mWindow;
};

void firstInk(benchmark::State& state, int viewer)
{
    Fixture& fx = fixture();
    if (!fx.error.isEmpty()) {
        state.SkipWithError(fx.error.toStdString().c_str());
        return;
    }
    // The first start of the set, untimed.
    if (!fx.warmed[viewer]) {
        Running run(fx.viewers[size_t(viewer)]);
        run.startToFirstInk();
        fx.warmed[viewer] = true;
    }
    for (auto _ : state) {
        Running run(fx.viewers[size_t(viewer)]);
        const double s = run.startToFirstInk();
        if (s < 0) {
            state.SkipWithError("no ink on the screen");
            break;
        }
        state.SetIterationTime(s);
    }
}

void pdftoppmFloor(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.error.isEmpty()) {
        state.SkipWithError(fx.error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess p;
        p.start(QStringLiteral("pdftoppm"), {"-f", "1", "-l", "1", "-png", fx.pdf, fx.dir.path() + "/floor"});
        p.waitForFinished(-1);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// The median of the next-page samples of one start, then the peak after the rest of the pages.
void nextPage(benchmark::State& state, int viewer)
{
    Fixture& fx = fixture();
    if (!fx.error.isEmpty()) {
        state.SkipWithError(fx.error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        Running run(fx.viewers[size_t(viewer)]);
        if (run.startToFirstInk() < 0 || !run.focus()) {
            state.SkipWithError("the viewer did not show");
            break;
        }
        std::vector<double> samples;
        for (int i = 0; i < kNextPageSamples; ++i) {
            const double s = run.nextPage();
            if (s >= 0)
                samples.push_back(s);
            settle();
        }
        if (samples.empty()) {
            state.SkipWithError("the page did not change");
            break;
        }
        std::sort(samples.begin(), samples.end());
        state.SetIterationTime(samples[samples.size() / 2]);
        fx.peakMB[viewer] = run.peakAfterPagingThrough();
        state.counters["peak_MB"] = fx.peakMB[viewer];
    }
}

// The cost of the key tool itself, which both next-page times include.
void keyToolAlone(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.error.isEmpty()) {
        state.SkipWithError(fx.error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        xdotool({"key", "shift"});
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// The next page drawn at 100 % inside the previewer: the page view moves one page down and
// renders its viewport at once, each page of the document once.
void nextPageInProcess(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.error.isEmpty()) {
        state.SkipWithError(fx.error.toStdString().c_str());
        return;
    }
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    setMainBundleResourcePath(QStringLiteral(ZB_GALVORA_RESOURCE_DIR));
    ZBAppDelegate delegate;
    if (!delegate.setUpLaunch(false)) {
        state.SkipWithError("the previewer did not launch");
        return;
    }
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(fx.dvi, false);
    if (!doc || !doc->drawView()) {
        state.SkipWithError("the document did not open");
        return;
    }
    doc->window()->resize(900, 1000);
    ZBDrawView* view = doc->drawView();
    view->changeViewScaling(100);
    view->grabViewport();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        view->scrollPageBy(1);
        // The viewport rendered as the screen would show it.
        const QImage page = view->grabViewport();
        benchmark::DoNotOptimize(page.constBits());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    doc->close();
    QCoreApplication::processEvents();
}

class StartReporter : public ZBenchReporter {
public:
    StartReporter() : ZBenchReporter("xdvi") {}

protected:
    void summary() override
    {
        const auto& s = seconds();
        const auto get = [&s](const char* name) {
            const auto it = s.find(name);
            return it == s.end() ? 0.0 : it->second;
        };
        const double gInk = get("first_ink/galvora"), xInk = get("first_ink/xdvi"), floor = get("first_ink/pdftoppm");
        const double gNext = get("next_page/galvora"), xNext = get("next_page/xdvi"), tool = get("next_page/xdotool");
        std::printf("\nfirst ink: galvora %.3f s, xdvi %.3f s, pdftoppm floor %.3f s\n", gInk, xInk, floor);
        if (xInk > 0)
            printRatio("first ink galvora / xdvi (<= 0.5)", gInk / xInk);
        if (const double empty = get("first_ink/empty_window"); empty > 0 && xInk > 0) {
            std::printf("first ink of an empty window of this program (the toolkit's floor): %.3f s\n", empty);
            printRatio("first ink empty window / xdvi", empty / xInk);
        }
        if (const double base = get("first_ink/galvora_baseline"); base > 0 && xInk > 0) {
            std::printf("first ink of the baseline build: %.3f s\n", base);
            printRatio("first ink baseline / xdvi", base / xInk);
        }
        std::printf("next page at 100 %%, from the key to the changed screen: galvora %.1f ms, xdvi %.1f ms\n",
                    gNext * 1e3, xNext * 1e3);
        if (xNext > 0)
            printRatio("next page galvora / xdvi", gNext / xNext);
        std::printf("(the key tool's own run, start to end: %.1f ms)\n", tool * 1e3);
        std::printf("next page at 100 %% inside the previewer: %.1f ms (target 16 ms)\n",
                    get("next_page/galvora_in_process") * 1e3);
        const Fixture& fx = fixture();
        std::printf("peak memory after %d pages: galvora %.1f MB (target 150 MB), xdvi %.1f MB\n", dvibench::kPages,
                    fx.peakMB[0], fx.peakMB[1]);
    }
};

// The toolkit's floor: a window of xdvi's size, a dark block on white, until killed.
int emptyWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    class Block : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.fillRect(rect(), Qt::white);
            p.fillRect(QRect(60, 60, 600, 800), Qt::black);
        }
    } window;
    window.resize(900, 1000);
    window.show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--empty-window") == 0)
        return emptyWindow(argc, argv);
    // The in-process case draws offscreen; the programs it starts get their own display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ZApplication app(argc, argv, QStringLiteral("Galvora"), 0);
    const auto add = [](const char* name, auto fn) {
        return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseManualTime();
    };
    add("first_ink/xdvi", [](benchmark::State& s) { firstInk(s, 1); })->Iterations(5);
    add("first_ink/galvora", [](benchmark::State& s) { firstInk(s, 0); })->Iterations(5);
    add("first_ink/empty_window", [](benchmark::State& s) { firstInk(s, 3); })->Iterations(5);
    if (!qEnvironmentVariableIsEmpty("GALVORA_BASELINE"))
        add("first_ink/galvora_baseline", [](benchmark::State& s) { firstInk(s, 2); })->Iterations(5);
    add("first_ink/pdftoppm", pdftoppmFloor)->Iterations(5);
    add("next_page/xdvi", [](benchmark::State& s) { nextPage(s, 1); })->Iterations(1);
    add("next_page/galvora", [](benchmark::State& s) { nextPage(s, 0); })->Iterations(1);
    add("next_page/xdotool", keyToolAlone)->Iterations(10);
    add("next_page/galvora_in_process", nextPageInProcess)->Iterations(dvibench::kPages - 1);
    StartReporter reporter;
    const int result = runBenchmarks(argc, argv, reporter);
    releaseTFMFinders();
    // The display server and the bus of the run end with it.
    fixtureSlot().reset();
    return result;
}
