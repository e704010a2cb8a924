// Property-list reading and writing against Python's plistlib in the same run: a 50 MB binary
// and a 50 MB XML property list made by plistlib (preference-like records: nested
// dictionaries and arrays of Japanese and Latin strings, integers, reals, booleans, dates and
// small data), each read and written by our codec and by plistlib.load/plistlib.dump. The
// plistlib side is timed inside Python around the one call, so interpreter start-up is not
// counted against it. The closing table gives each of our cases as a multiple of plistlib's;
// ours should be at most 1.
#include "BenchReporter.h"

#include "PlistCodec.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr qint64 kTargetBytes = 50 * 1000 * 1000;

// Makes the value and writes it: python3 -c MAKE FORMAT RECORDS PATH.
const char* const kMake = R"PY(
import datetime, plistlib, sys
fmt, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
words = ["日本語の文書", "組版", "Typeset", "プレビュー", "bibliography", "索引", "emph"]
def record(i):
    return {
        "Name": "%s %d" % (words[i % len(words)], i),
        "Path": "/home/user/文書/chapter%04d.tex" % i,
        "Count": i * 7919,
        "Offset": -i,
        "Ratio": i / 7.0,
        "Enabled": i % 3 == 0,
        "Modified": datetime.datetime(2020, 1, 1) + datetime.timedelta(seconds=i * 37),
        "Bookmark": bytes((i * k) & 0xFF for k in range(24)),
        "Window": {"x": i % 1600, "y": i % 900, "w": 640.5, "h": 480.25},
        "Tags": [words[(i + k) % len(words)] for k in range(3)],
    }
value = {"Version": 3, "Records": [record(i) for i in range(count)]}
with open(path, "wb") as f:
    plistlib.dump(value, f, fmt=plistlib.FMT_BINARY if fmt == "binary" else plistlib.FMT_XML)
)PY";

// Times one plistlib call on a file: python3 -c TIME read|write PATH [OUT]; prints seconds.
const char* const kTime = R"PY(
import plistlib, sys, time
what, path = sys.argv[1], sys.argv[2]
with open(path, "rb") as f:
    if what == "read":
        t = time.perf_counter(); plistlib.load(f); t = time.perf_counter() - t
    else:
        value = plistlib.load(f)
if what == "write":
    fmt = plistlib.FMT_BINARY if open(path, "rb").read(8) == b"bplist00" else plistlib.FMT_XML
    with open(sys.argv[3], "wb") as out:
        t = time.perf_counter(); plistlib.dump(value, out, fmt=fmt, sort_keys=True); t = time.perf_counter() - t
print(t)
)PY";

struct Fixture {
    QTemporaryDir dir;
    QString binaryPath;
    QString xmlPath;
    PlistValue binaryValue;
    PlistValue xmlValue;
    bool ok = false;
};

Fixture& fixture()
{
    static Fixture* f = [] {
        auto* fx = new Fixture;
        fx->binaryPath = fx->dir.filePath(QStringLiteral("records.bplist"));
        fx->xmlPath = fx->dir.filePath(QStringLiteral("records.plist"));
        auto make = [](const char* form, qint64 records, const QString& path) {
            QProcess p;
            p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kMake),
                                                QString::fromLatin1(form), QString::number(records), path});
            return p.waitForFinished(-1) && p.exitCode() == 0 ? QFile(path).size() : qint64(-1);
        };
        bool ok = true;
        for (auto [form, path] : {std::pair{"binary", fx->binaryPath}, std::pair{"xml", fx->xmlPath}}) {
            // Shared strings make the binary form grow less than linearly: a few rounds
            // bring it within 5 % of the target.
            qint64 records = 2000;
            qint64 size = make(form, records, path);
            for (int round = 0; round < 4 && size > 0 && std::abs(size - kTargetBytes) > kTargetBytes / 20; ++round) {
                records = records * kTargetBytes / size;
                size = make(form, records, path);
            }
            std::printf("%s property list by plistlib: %.1f MB\n", form, double(size) / 1e6);
            ok = ok && size > 0;
        }
        if (ok) {
            const PlistReadResult b = readPlistFile(fx->binaryPath);
            const PlistReadResult x = readPlistFile(fx->xmlPath);
            ok = b.ok() && x.ok();
            if (!ok)
                std::fprintf(stderr, "cannot read the made files: %s %s\n", qPrintable(b.error), qPrintable(x.error));
            fx->binaryValue = b.value;
            fx->xmlValue = x.value;
        } else {
            std::fprintf(stderr, "python3 with plistlib could not make the property lists\n");
        }
        fx->ok = ok;
        return fx;
    }();
    return *f;
}

double python(const QString& what, const QString& path, const QString& out = QString())
{
    QProcess p;
    QStringList args{QStringLiteral("-c"), QString::fromUtf8(kTime), what, path};
    if (!out.isEmpty())
        args << out;
    p.start(QStringLiteral("python3"), args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toDouble();
}

template <class F>
double timed(F&& f)
{
    const auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void readOurs(benchmark::State& state, bool binary)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("no input");
        return;
    }
    const QString path = binary ? fx.binaryPath : fx.xmlPath;
    for (auto _ : state) {
        PlistReadResult r;
        state.SetIterationTime(timed([&] { r = readPlistFile(path); }));
        if (!r.ok())
            state.SkipWithError(qPrintable(r.error));
        // Freeing the tree is not part of reading (plistlib's side frees after its timing too).
        r = PlistReadResult();
    }
}

void writeOurs(benchmark::State& state, bool binary)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("no input");
        return;
    }
    const QString out = fx.dir.filePath(QStringLiteral("ours.out"));
    const PlistValue& v = binary ? fx.binaryValue : fx.xmlValue;
    for (auto _ : state) {
        bool ok = false;
        state.SetIterationTime(timed([&] {
            const QByteArray bytes = writePlist(v, binary ? PlistFormat::Binary : PlistFormat::XML);
            QFile f(out);
            ok = !bytes.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        }));
        if (!ok)
            state.SkipWithError("writing failed");
    }
}

void viaPython(benchmark::State& state, bool binary, bool write)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("no input");
        return;
    }
    const QString path = binary ? fx.binaryPath : fx.xmlPath;
    for (auto _ : state) {
        const double s = python(write ? QStringLiteral("write") : QStringLiteral("read"), path,
                                write ? fx.dir.filePath(QStringLiteral("python.out")) : QString());
        if (s < 0) {
            state.SkipWithError("python3 failed");
            break;
        }
        state.SetIterationTime(s);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const auto add = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
    };
    add("ReadBinary/plistlib", [](benchmark::State& s) { viaPython(s, true, false); });
    add("ReadBinary/ours", [](benchmark::State& s) { readOurs(s, true); });
    add("ReadXML/plistlib", [](benchmark::State& s) { viaPython(s, false, false); });
    add("ReadXML/ours", [](benchmark::State& s) { readOurs(s, false); });
    add("WriteBinary/plistlib", [](benchmark::State& s) { viaPython(s, true, true); });
    add("WriteBinary/ours", [](benchmark::State& s) { writeOurs(s, true); });
    add("WriteXML/plistlib", [](benchmark::State& s) { viaPython(s, false, true); });
    add("WriteXML/ours", [](benchmark::State& s) { writeOurs(s, false); });
    fixture();
    ZBenchReporter reporter("plistlib", 1.0);
    return runBenchmarks(argc, argv, reporter);
}
