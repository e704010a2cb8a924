// Encoding detection over 50 MB of Japanese TeX sources in the encodings a Japanese TeX user
// meets (Shift-JIS, EUC-JP, ISO-2022-JP, UTF-8 with and without mark, UTF-16 with and without
// mark), against `nkf --guess` and `uchardet` on the same files in the same run. Prints the
// throughput of each in MB/s and the share of files each detected right; the detector should
// get every file right and be at least as fast as uchardet.
#include "EncodingDetection.h"

#include "BenchReporter.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The corpus ends with the file that reaches this size, so its total can lie a little above.
constexpr qsizetype kCorpusBytes = 50 * 1000 * 1000;

// Each line can land in a file of any form, so a new one may use only characters that all the
// encodings in forms() can write, the Japanese ones included.
const char* const kLines[] = {
    "\\section{はじめに}\n",
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。\n",
    "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。\n",
    "\\begin{itemize}\n\\item 第一の項目：組版の設定\n\\item 第二の項目：図表の配置\n\\end{itemize}\n",
    "数式 $x^2+y^2=z^2$ は本文中に置き、\\cite{knuth} を参照する。\n",
    "記号：「」『』（）【】、。・…＋×÷＝≠〒※ と \\textbf{太字} と \\emph{強調}。\n",
    "% コメント行：ここは組版されない\n",
    "\\begin{table}[htbp]\\centering\\caption{実験結果の一覧}\\end{table}\n",
    "東京都千代田区の図書館で資料を調べ、論文の第三章を書き直した。\n",
    "This paragraph is written in English to mix scripts, as TeX sources often do.\n",
    "ギリシャ文字 αβγΩ とキリル文字 абвЖ も使う。\n",
};

// One way of writing a file, together with the answers that count as right. The outside tools have
// lists because they may use several names for one encoding.
struct Form {
    const char* label;
    CFStringEncoding encoding;  // how the file is written and what the detector should say
    const char* mark;           // bytes put before the text
    // Given apart from the bytes, so that a form without a mark is simply an empty string of
    // length 0.
    int markLength;
    QStringList nkfNames;       // what `nkf --guess` would say when right
    QStringList uchardetNames;  // and uchardet
};

// Built once and never changed afterwards, as each corpus file keeps a pointer into this vector.
// With a mark, UTF-16 is expected as the general encoding; without one, the answer must name the
// byte order.
const std::vector<Form>& forms()
{
    static const std::vector<Form> f = {
        // clang-format off
        {"Shift-JIS", kCFStringEncodingDOSJapanese, "", 0, {"Shift_JIS", "CP932"},
         {"SHIFT_JIS", "WINDOWS-31J", "CP932"}},
        {"EUC-JP", kCFStringEncodingEUC_JP, "", 0, {"EUC-JP", "CP51932", "eucJP-ms"}, {"EUC-JP"}},
        {"ISO-2022-JP", kCFStringEncodingISO_2022_JP, "", 0, {"ISO-2022-JP"}, {"ISO-2022-JP"}},
        {"UTF-8", kCFStringEncodingUTF8, "", 0, {"UTF-8"}, {"UTF-8"}},
        {"UTF-8 mark", kCFStringEncodingUTF8, "\xEF\xBB\xBF", 3, {"UTF-8", "UTF-8N"}, {"UTF-8"}},
        {"UTF-16LE mark", kCFStringEncodingUTF16, "\xFF\xFE", 2, {"UTF-16", "UTF-16LE"},
         {"UTF-16", "UTF-16LE"}},
        {"UTF-16BE mark", kCFStringEncodingUTF16, "\xFE\xFF", 2, {"UTF-16", "UTF-16BE"},
         {"UTF-16", "UTF-16BE"}},
        {"UTF-16LE", kCFStringEncodingUTF16LE, "", 0, {"UTF-16LE"}, {"UTF-16LE"}},
        {"UTF-16BE", kCFStringEncodingUTF16BE, "", 0, {"UTF-16BE", "UTF-16"}, {"UTF-16BE"}},
        // clang-format on
    };
    return f;
}

// The same content twice: our detector reads the bytes in memory, the outside tools open the path.
struct CorpusFile {
    QString path;
    QByteArray bytes;
    // Not owned; points into forms().
    const Form* form;
};

// The folder is removed with its files when this object dies, so it must outlive the runs of the
// outside tools. corpus() keeps it in a static for that.
struct Corpus {
    QTemporaryDir dir;
    std::vector<CorpusFile> files;
    qsizetype totalBytes = 0;
};

QByteArray encodeForm(const QString& text, const Form& form)
{
    QByteArray b(form.mark, form.markLength);
    CFStringEncoding enc = form.encoding;
    // The general UTF-16 value doesn't say which byte order to write, so the mark decides: one
    // starting with FF gives little endian, otherwise big endian. Text and mark thus agree.
    if (enc == kCFStringEncodingUTF16) {
        enc = form.mark[0] == '\xFF' ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF16BE;
    }
    return b + encodeText(text, enc).bytes;
}

Corpus& corpus()
{
    static Corpus c = [] {
        Corpus k;
        // The fixed seed makes the choice of lines and sizes repeat from run to run, so results
        // can be compared.
        std::mt19937 random(19);
        // The upper bound is inclusive, hence the size less one.
        std::uniform_int_distribution<size_t> line(0, std::size(kLines) - 1);
        std::uniform_int_distribution<int> size(60 * 1000, 400 * 1000);
        for (int i = 0; k.totalBytes < kCorpusBytes; ++i) {
            // Takes the nine forms in turn: file 0 is Shift-JIS, file 8 is UTF-16BE and file 9 is
            // Shift-JIS again. Their numbers of files therefore differ by at most one.
            const Form& form = forms()[size_t(i) % forms().size()];
            QString text = QStringLiteral("\\documentclass{jsarticle}\n\\begin{document}\n");
            const int target = size(random);
            // Reckons two bytes a character, so a target of 100000 stops at 50000 characters or
            // just after. The real size depends on the form, since Japanese takes three bytes in
            // UTF-8 and ASCII one.
            while (text.size() * 2 < target) {
                text += QString::fromUtf8(kLines[line(random)]);
            }
            text += QStringLiteral("\\end{document}\n");
            CorpusFile f;
            f.form = &form;
            f.bytes = encodeForm(text, form);
            f.path = k.dir.filePath(QStringLiteral("f%1.tex").arg(i, 4, 10, QLatin1Char('0')));
            QFile out(f.path);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(f.bytes);
            }
            // Has to come before the move below, which takes the bytes out of f.
            k.totalBytes += f.bytes.size();
            k.files.push_back(std::move(f));
        }
        return k;
    }();
    return c;
}

struct Score {
    int right = 0;
    int files = 0;
    // Holds only forms with at least one miss, so it stays empty when all answers are right.
    std::map<std::string, int> missedByForm;
    bool ran = false;
};
// Filled by the benchmark functions and read by summary(). Each key must be the start of its
// benchmark's name, as that is how summary() finds the speed belonging to it.
std::map<std::string, Score> gScores;

void ourDetector(benchmark::State& state)
{
    Corpus& c = corpus();
    Score s;
    for (auto _ : state) {
        // Starts afresh in each iteration, so the score is that of one pass over the corpus and
        // not a sum over all of them.
        s = Score();
        for (const CorpusFile& f : c.files) {
            // Works on bytes already in memory, while the times of the outside tools include
            // starting the process and reading the files.
            const CFStringEncoding e = detectTextEncoding(f.bytes, kCFStringEncodingDOSJapanese);
            ++s.files;
            if (e == f.form->encoding) {
                ++s.right;
            } else {
                ++s.missedByForm[f.form->label];
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c.totalBytes);
    s.ran = true;
    // Replaces any earlier score. The library may call this function several times while it looks
    // for a fitting number of iterations.
    gScores["detectTextEncoding"] = s;
}

// Runs the tool once over all files and scores its answers ("path: NAME ...", one a line).
void outsideTool(benchmark::State& state, const char* program, QStringList args, bool nkfNames)
{
    Corpus& c = corpus();
    const QString exe = QStandardPaths::findExecutable(QString::fromUtf8(program));
    // Leaves before a score is stored, so a tool that isn't installed has no row in the table.
    if (exe.isEmpty()) {
        state.SkipWithError("not installed");
        return;
    }
    // All paths go into one command line, so the cost of starting the process is paid once per
    // pass and not once per file.
    for (const CorpusFile& f : c.files) {
        args << f.path;
    }
    Score s;
    for (auto _ : state) {
        QProcess p;
        p.start(exe, args);
        // -1 waits without limit, as the default limit of 30 seconds could cut off a slow pass.
        p.waitForFinished(-1);
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        // Parsing and scoring the answers are our own work and stay out of the tool's time.
        state.PauseTiming();
        s = Score();
        std::map<QString, QString> answers;
        for (const QByteArray& l : lines) {
            // Splits at the last colon and space, so a path that contains them stays whole. From
            // "f0000.tex: Shift_JIS (LF)" the name is "Shift_JIS (LF)", and the cut at the first
            // space leaves "Shift_JIS". Empty lines have no colon and are skipped.
            const qsizetype colon = l.lastIndexOf(": ");
            if (colon > 0) {
                QString name = QString::fromUtf8(l.mid(colon + 2)).trimmed();
                name = name.section(QLatin1Char(' '), 0, 0);  // nkf adds the line ends
                answers[QString::fromUtf8(l.left(colon))] = name;
            }
        }
        for (const CorpusFile& f : c.files) {
            const QStringList& good = nkfNames ? f.form->nkfNames : f.form->uchardetNames;
            ++s.files;
            // A file without an answer yields an empty name, which is in none of the lists and so
            // counts as a miss.
            if (good.contains(answers[f.path], Qt::CaseInsensitive)) {
                ++s.right;
            } else {
                ++s.missedByForm[f.form->label];
            }
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * c.totalBytes);
    s.ran = true;
    gScores[program] = s;
}

// Throughput and the share of files each detector got right.
class ShareReporter : public ZBenchReporter {
protected:
    // Joins two sources by name: the times from the base class and the scores in gScores.
    void summary() override
    {
        std::map<std::string, double> mMBps;
        // MB here means a million bytes: 50 MB in 0.25 s gives 200 MB/s. A time of 0 gives 0 and
        // not a division by zero.
        for (const auto& [bench, s] : seconds())
            mMBps[bench] = s > 0 ? double(corpus().totalBytes) / 1e6 / s : 0;
        std::printf("\n%zu files, %.1f MB\n", corpus().files.size(), double(corpus().totalBytes) / 1e6);
        std::printf("%-22s %10s %10s  %s\n", "detector", "MB/s", "right", "missed");
        double ours = 0, uchardet = 0;
        bool allRight = false;
        for (const auto& [name, score] : gScores) {
            double mbps = 0;
            for (const auto& [bench, v] : mMBps) {
                // Tests whether the benchmark's name starts with the detector's. The names need
                // not be equal, as the library can add suffixes such as the iteration count.
                if (bench.rfind(name, 0) == 0)
                    mbps = v;
            }
            std::string missed;
            for (const auto& [form, n] : score.missedByForm)
                missed += form + " " + std::to_string(n) + "; ";
            std::printf("%-22s %10.1f %9.1f%%  %s\n", name.c_str(), mbps,
                        100.0 * score.right / std::max(1, score.files), missed.c_str());
            if (name == "detectTextEncoding") {
                ours = mbps;
                allRight = score.right == score.files;
            } else if (name == "uchardet") {
                uchardet = mbps;
            }
        }
        // uchardet's speed is still 0 when it has no score, and then no comparison of speed is
        // claimed.
        std::printf("\ndetectTextEncoding: %s, %s\n", allRight ? "every file right" : "MISSES FILES",
                    uchardet <= 0      ? "uchardet did not run"
                    : ours >= uchardet ? "at least as fast as uchardet"
                                       : "SLOWER THAN UCHARDET");
    }
};

}  // namespace

int main(int argc, char** argv)
{
    corpus();  // written before any timing
    // Wall time is used for all three because the outside tools work in child processes, whose
    // processor time would not show up in the benchmark's own. The number of iterations is left to
    // the library here and fixed at 3 for the tools.
    benchmark::RegisterBenchmark("detectTextEncoding", ourDetector)->Unit(benchmark::kMillisecond)->UseRealTime();
    // The values after the function are passed on to outsideTool. The last one selects the list of
    // names that the answers are compared with.
    benchmark::RegisterBenchmark("nkf", outsideTool, "nkf", QStringList{QStringLiteral("--guess")}, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
    benchmark::RegisterBenchmark("uchardet", outsideTool, "uchardet", QStringList{}, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
    ShareReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}
