// Looking up 10,000 file names in the full texmf-dist ls-R: our reader (loading the database
// included) against the same names fed to one long-running kpsewhich on standard input. The
// closing table gives ours as a fraction of kpsewhich; it should stay below 0.1.
#include "ZBLSR_Reader.h"

#include "BenchReporter.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace {

const char kDatabase[] = "/usr/share/texlive/texmf-dist/ls-R";
constexpr int kLookups = 10000;

// File names of the font sections, repeated until there are enough.
const QStringList& names()
{
    // Built once and shared, so both sides look up the same names in the same order.
    static const QStringList list = [] {
        QFile f(QString::fromLatin1(kDatabase));
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        bool fonts = false;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("./")) {
                // A line starting with "./" heads a directory and decides for the names after it.
                // "./fonts/tfm/public/cm:" turns collecting on, so "cmr10.tfm" below it is kept;
                // "./tex/latex/base:" turns it off again.
                fonts = line.startsWith("./fonts/");
                continue;
            }
            if (fonts &&
                (line.endsWith(".tfm") || line.endsWith(".vf") || line.endsWith(".pfb") || line.endsWith(".enc")))
                out.append(QString::fromLatin1(line));
        }
        QStringList repeated;
        // With 3,000 names found, entry 3,000 is the first name again and the list stops at
        // 10,000; a longer list gives just its first 10,000. The test for an empty list also keeps
        // the remainder from dividing by zero.
        for (int i = 0; !out.isEmpty() && repeated.size() < kLookups; ++i)
            repeated.append(out[i % out.size()]);
        return repeated;
    }();
    return list;
}

void ours(benchmark::State& state)
{
    for (auto _ : state) {
        QFile f(QString::fromLatin1(kDatabase));
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no texmf-dist ls-R");
            return;
        }
        // Built anew in every pass, so reading and preparing the database is paid for each time,
        // as kpsewhich pays for its own start.
        const ZLSRText text(f.readAll());
        int found = 0;
        for (const QString& n : names()) {
            // names() lets through only names ending in one of four extensions, so a dot is always
            // found. The last one counts: "cmr10.tfm" is searched as "cmr10" and "tfm".
            const qsizetype dot = n.lastIndexOf(u'.');
            // Adds one for a name with at least one match, however many places hold it.
            found += !text.search(makeLSRSearchKey(n.left(dot), n.mid(dot + 1), true), false).empty();
        }
        benchmark::DoNotOptimize(found);
        state.counters["found"] = found;
    }
}

void kpsewhich(benchmark::State& state)
{
    for (auto _ : state) {
        const QStringList& list = names();
        if (list.isEmpty()) {
            state.SkipWithError("no names");
            return;
        }
        QProcess p;
        // The first name goes on the command line and the rest through standard input, which is
        // why the loop below starts at 1.
        p.start(QStringLiteral("kpsewhich"), {QStringLiteral("-interactive"), list.first()});
        if (!p.waitForStarted()) {
            state.SkipWithError("kpsewhich does not start");
            return;
        }
        QByteArray input;
        for (qsizetype i = 1; i < list.size(); ++i)
            input += list[i].toLatin1() + '\n';
        p.write(input);
        // The end of input is what makes kpsewhich finish. With the channel left open, the wait
        // below, which has no time limit, would not return.
        p.closeWriteChannel();
        p.waitForFinished(-1);
        const int found = int(p.readAllStandardOutput().count('\n'));
        state.counters["found"] = found;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("LsRLookup/kpsewhich", kpsewhich)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("LsRLookup/ours", ours)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ZBenchReporter reporter("kpsewhich", 0.1);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
