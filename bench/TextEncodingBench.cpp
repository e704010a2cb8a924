// Decoding speed of the encoding layer against a plain ICU call on the same bytes: 20 MB of
// Japanese TeX source in Shift-JIS (code page 932) and in EUC-JP, decoded to UTF-16. The
// closing table gives each layer case as a multiple of its plain-ICU anchor; the layer should
// stay within 1.3 times it.
#include "TextEncoding.h"

#include "BenchReporter.h"

#include <unicode/ucnv.h>

#include <cstdio>
#include <map>
#include <string>

#include <unistd.h>

namespace {

constexpr qsizetype kTargetBytes = 20 * 1024 * 1024;

const char kSampleUtf8[] =
    "\\section{はじめに}\n"
    "吾輩は猫である。名前はまだ無い。\\textbf{太字}と\\verb|\\\\|。ｶﾀｶﾅも混じる。\n"
    "どこで生れたかとんと見当がつかぬ。$x^2+y^2=z^2$ \\cite{key} ニャー「」①②\n"
    "\\begin{itemize}\\item 項目一 \\item 項目二\\end{itemize}\n";

const QString& japaneseText()
{
    static const QString text = [] {
        const QString piece = QString::fromUtf8(kSampleUtf8);
        QString t;
        t.reserve(kTargetBytes);
        while (t.size() * 2 < kTargetBytes)
            t += piece;
        return t;
    }();
    return text;
}

struct Sample {
    const char* group;
    CFStringEncoding encoding;
    const char* icuName;
};

const Sample kSamples[] = {
    {"DecodeShiftJIS", kCFStringEncodingDOSJapanese, "ibm-943_P15A-2003"},
    {"DecodeEUCJP", kCFStringEncodingEUC_JP, "euc-jp-2007"},
};

const QByteArray& bytesFor(const Sample& s)
{
    static std::map<CFStringEncoding, QByteArray> cache;
    QByteArray& b = cache[s.encoding];
    if (b.isEmpty())
        b = encodeText(japaneseText(), s.encoding).bytes;
    return b;
}

void plainICU(benchmark::State& state, const Sample* s)
{
    const QByteArray& bytes = bytesFor(*s);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(s->icuName, &err);
    for (auto _ : state) {
        // A double-byte encoding never gives more UTF-16 units than bytes.
        std::u16string out(size_t(bytes.size()) + 1, u'\0');
        err = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(cnv, out.data(), int32_t(out.size()), bytes.constData(),
                                        int32_t(bytes.size()), &err);
        out.resize(size_t(n));
        benchmark::DoNotOptimize(out.data());
    }
    ucnv_close(cnv);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void layer(benchmark::State& state, const Sample* s)
{
    const QByteArray& bytes = bytesFor(*s);
    for (auto _ : state) {
        DecodeResult r = decodeBytes(bytes, s->encoding);
        if (!r.ok)
            state.SkipWithError("the sample does not decode");
        benchmark::DoNotOptimize(r.text.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Sample& s : kSamples) {
        benchmark::RegisterBenchmark((std::string(s.group) + "/plain-icu").c_str(), plainICU, &s)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(s.group) + "/layer").c_str(), layer, &s)
            ->Unit(benchmark::kMillisecond);
    }
    ZBenchReporter reporter("plain-icu", 1.3);
    return runBenchmarks(argc, argv, reporter);
}
