// Opening a large binary property list in Nodewell against Python's plistlib in the same run:
// about 51 MB of binary property list made by plistlib (380,000 records of nine values:
// strings, integers, reals, booleans, dates, data and a short array), from the file's bytes
// to the first painted outline of the document window (read, model, window, paint), against
// plistlib.load of the same file (timed inside Python around the one call). The closing
// table gives ours as a multiple of plistlib's; it should be at most 1.
#include "BenchReporter.h"

#include "MyAppDelegate.h"
#include "MyDocument.h"
#include "PListView.h"
#include "ZApplication.h"
#include "ZDocumentController.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr qint64 kTargetBytes = 51 * 1000 * 1000;

// python3 -c MAKE RECORDS PATH: a binary property list of records of nine values.
const char* const kMake = R"PY(
import datetime, plistlib, sys
count, path = int(sys.argv[1]), sys.argv[2]
words = ["日本語の文書", "組版", "Typeset", "プレビュー", "bibliography", "索引", "emph"]
def record(i):
    return {
        "Name": "%s %d" % (words[i % len(words)], i),
        "Path": "/home/user/文書/chapter%06d.tex" % i,
        "Count": i * 7919,
        "Offset": -i,
        "Ratio": i / 7.0,
        "Enabled": i % 3 == 0,
        "Modified": datetime.datetime(2020, 1, 1) + datetime.timedelta(seconds=i * 37),
        "Bookmark": bytes((i * k) & 0xFF for k in range(40)),
        "Tags": [words[(i + k) % len(words)] for k in range(2)],
    }
with open(path, "wb") as f:
    plistlib.dump({"Version": 3, "Records": [record(i) for i in range(count)]}, f, fmt=plistlib.FMT_BINARY)
)PY";

const char* const kTime = R"PY(
import plistlib, sys, time
with open(sys.argv[1], "rb") as f:
    t = time.perf_counter(); plistlib.load(f); t = time.perf_counter() - t
print(t)
)PY";

struct Fixture {
    QTemporaryDir dir;
    QString path;
    bool ok = false;
};

Fixture& fixture()
{
    static Fixture* f = [] {
        auto* fx = new Fixture;
        fx->path = fx->dir.filePath(QStringLiteral("records.plist"));
        auto make = [&](qint64 records) {
            QProcess p;
            p.start(QStringLiteral("python3"),
                    {QStringLiteral("-c"), QString::fromUtf8(kMake), QString::number(records), fx->path});
            return p.waitForFinished(-1) && p.exitCode() == 0 ? QFile(fx->path).size() : qint64(-1);
        };
        qint64 records = 380000;
        qint64 size = make(records);
        for (int round = 0; round < 3 && size > 0 && std::abs(size - kTargetBytes) > kTargetBytes / 20; ++round) {
            records = records * kTargetBytes / size;
            size = make(records);
        }
        std::printf("binary property list by plistlib: %.1f MB, %lld records\n", double(size) / 1e6,
                    static_cast<long long>(records));
        fx->ok = size > 0;
        return fx;
    }();
    return *f;
}

template <class F>
double timed(F&& f)
{
    const auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void openOurs(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("no input");
        return;
    }
    for (auto _ : state) {
        MyDocument* doc = nullptr;
        bool painted = false;
        state.SetIterationTime(timed([&] {
            QFile file(fx.path);
            if (!file.open(QIODevice::ReadOnly))
                return;
            const QByteArray bytes = file.readAll();
            doc = new MyDocument;
            if (!doc->readFromData_ofType_error(bytes, QString::fromLatin1(kXMLPlistType), nullptr))
                return;
            doc->makeWindowControllers();
            ZDocumentController::sharedDocumentController()->addDocument(doc);
            doc->showWindows();
            // The first painted outline.
            const QImage image = doc->windowForSheet()->grab().toImage();
            painted = !image.isNull() && doc->plistView()->numberOfRows() > 1;
        }));
        if (!painted)
            state.SkipWithError("the document did not open");
        if (doc)
            doc->close();
        QCoreApplication::processEvents();
    }
}

void loadPython(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("no input");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kTime), fx.path});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("python3 failed");
            break;
        }
        state.SetIterationTime(p.readAllStandardOutput().trimmed().toDouble());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    int qargc = 1;
    char name[] = "PlistOpenBench";
    char* qargv[] = {name, nullptr};
    ZApplication app(qargc, qargv, QStringLiteral("Nodewell"), 0);
    registerNodewellDocumentTypes();
    benchmark::RegisterBenchmark("OpenBinary/plistlib", loadPython)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("OpenBinary/nodewell", openOurs)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    fixture();
    ZBenchReporter reporter("plistlib", 1.0);
    return runBenchmarks(argc, argv, reporter);
}
