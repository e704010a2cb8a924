// Reading and writing a 5 MB Shift-JIS TeX source as the editor does (the encoding detected,
// the bytes decoded, line ends normalised, the styled text made; on writing the line ends and
// the encoding converted, the file saved safely with its stored settings) against nkf in the
// same run: `nkf -w` for reading the Shift-JIS file into UTF-8, `nkf -s` for writing Shift-JIS
// from UTF-8. nkf runs as a child process with its output to /dev/null, so its start-up is
// counted against it (about a millisecond). The closing table gives each of our cases as a
// multiple of nkf's; ours should be at most 1.
#include "BenchReporter.h"

#include "EncodingConversion.h"
#include "ZBEncoding.h"
#include "ZMorvFile.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr qsizetype kTargetBytes = 5 * 1000 * 1000;

struct Fixture {
    QTemporaryDir dir;
    QString sjisPath;
    QString utf8Path;
    ZAttrString text;
    bool ok = false;
};

// A pLaTeX source of sections, paragraphs of kanji and kana, commands and maths.
QString sourceText()
{
    const QString paragraph = QStringLiteral(
        "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
        "ニャーニャー泣いていた事だけは記憶している。\\textbf{吾輩}はここで始めて人間というものを見た。\n"
        "表示するソースの例：$\\sum_{i=1}^{n} x_i^2 = \\frac{a}{b}$ と \\verb|\\input{章.tex}| を参照。\n"
        "\\begin{itemize}\n\\item 第一の項目（全角括弧）\n\\item Second item with ASCII text\n\\end{itemize}\n\n");
    QString s = QStringLiteral("\\documentclass{jsarticle}\n\\begin{document}\n");
    int section = 0;
    // About 1.45 bytes of Shift-JIS for each UTF-16 unit of this text.
    while (s.size() * 145 / 100 < kTargetBytes) {
        s += QStringLiteral("\\section{第%1節}\n").arg(++section);
        for (int i = 0; i < 8; ++i)
            s += paragraph;
    }
    s += QStringLiteral("\\end{document}\n");
    return s;
}

Fixture& fixture()
{
    static Fixture* f = [] {
        auto* fx = new Fixture;
        const QString text = sourceText();
        QByteArray sjis;
        uint64_t bad = 0;
        if (!encodeStringRange(&text, 0, uint64_t(text.size()), kCFStringEncodingDOSJapanese, &bad, &sjis)) {
            std::fprintf(stderr, "the source could not be made in Shift-JIS\n");
            return fx;
        }
        fx->sjisPath = fx->dir.filePath(QStringLiteral("source-sjis.tex"));
        fx->utf8Path = fx->dir.filePath(QStringLiteral("source-utf8.tex"));
        QFile a(fx->sjisPath), b(fx->utf8Path);
        fx->ok = a.open(QIODevice::WriteOnly) && a.write(sjis) == sjis.size() && b.open(QIODevice::WriteOnly) &&
                 b.write(text.toUtf8()) > 0;
        a.close();
        b.close();
        std::fprintf(stderr, "source: %lld bytes of Shift-JIS, %lld UTF-16 units\n", (long long)sjis.size(),
                     (long long)text.size());
        ZMorvFile rec;
        initDocFile(&rec, ZBFileRef::fileRefWithPath(fx->sjisPath));
        const ZBEncoding* e = nullptr;
        if (const std::optional<ZAttrString> t = readDocFileText(&rec, nullptr, &e, nullptr, nullptr, 0))
            fx->text = *t;
        fx->ok = fx->ok && fx->text.length() == text.size();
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

void viaNkf(benchmark::State& state, bool write)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("no input");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        const QStringList args =
            write ? QStringList{QStringLiteral("-s"), fx.utf8Path} : QStringList{QStringLiteral("-w"), fx.sjisPath};
        bool ok = false;
        state.SetIterationTime(timed([&] {
            p.start(QStringLiteral("nkf"), args);
            ok = p.waitForFinished(-1) && p.exitCode() == 0;
        }));
        if (!ok) {
            state.SkipWithError("nkf failed");
            break;
        }
    }
}

void readOurs(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("no input");
        return;
    }
    for (auto _ : state) {
        ZMorvFile rec;
        initDocFile(&rec, ZBFileRef::fileRefWithPath(fx.sjisPath));
        const ZBEncoding* e = nullptr;
        uint8_t eol = 0;
        int64_t length = -1;
        state.SetIterationTime(timed([&] {
            const std::optional<ZAttrString> t = readDocFileText(&rec, &eol, &e, nullptr, nullptr, 0);
            length = t ? t->length() : -1;
        }));
        if (length != fx.text.length() || !e || e->cfEnc() != kCFStringEncodingDOSJapanese)
            state.SkipWithError("not read as Shift-JIS");
    }
}

void writeOurs(benchmark::State& state)
{
    Fixture& fx = fixture();
    if (!fx.ok) {
        state.SkipWithError("no input");
        return;
    }
    const QString out = fx.dir.filePath(QStringLiteral("ours.tex"));
    QFile(out).open(QIODevice::WriteOnly);
    const ZBEncoding* sjis = ZBEncoding::encodingWithCFEnc(kCFStringEncodingDOSJapanese);
    for (auto _ : state) {
        ZMorvFile rec;
        initDocFile(&rec, ZBFileRef::fileRefWithPath(out));
        bool ok = false;
        state.SetIterationTime(
            timed([&] { ok = writeDocFileText(&rec, fx.text, kEOLTypeLF, sjis, nullptr, true, false); }));
        if (!ok)
            state.SkipWithError("not written");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    char name[] = "DocFileBench";
    char* qargv[] = {name, nullptr};
    QGuiApplication app(qargc, qargv);
    const auto add = [](const char* caseName, auto fn) {
        benchmark::RegisterBenchmark(caseName, fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    };
    add("ReadShiftJIS/nkf", [](benchmark::State& s) { viaNkf(s, false); });
    add("ReadShiftJIS/ours", [](benchmark::State& s) { readOurs(s); });
    add("WriteShiftJIS/nkf", [](benchmark::State& s) { viaNkf(s, true); });
    add("WriteShiftJIS/ours", [](benchmark::State& s) { writeOurs(s); });
    fixture();
    ZBenchReporter reporter("nkf", 1.0);
    return runBenchmarks(argc, argv, reporter);
}
