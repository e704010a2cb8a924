// Decoding speed of the encoding layer against a plain ICU call on the same bytes: 20 MB of
// real Japanese text (the TeX sources and message catalogs the machine has, see
// JapaneseCorpus.h) in Shift-JIS (code page 932) and in EUC-JP, decoded to UTF-16. Both sides do
// the same work in each iteration: open the converter, decode into a new QString of their own,
// and free it. The closing table gives each layer case as a multiple of its plain-ICU anchor;
// the layer should stay within 1.3 times it.
#include "TextEncoding.h"

#include "BenchReporter.h"
#include "JapaneseCorpus.h"

#include <unicode/ucnv.h>

#include <cstdio>
#include <map>
#include <string>

#include <unistd.h>

namespace {

constexpr qsizetype kTargetBytes = 20 * 1024 * 1024;

struct Sample {
    const char* group;
    CFStringEncoding encoding;
    const char* icuName;
};

const Sample kSamples[] = {
    {"DecodeShiftJIS", kCFStringEncodingDOSJapanese, "ibm-943_P15A-2003"},
    {"DecodeEUCJP", kCFStringEncodingEUC_JP, "euc-jp-2007"},
};

// Lines both encodings can hold, so that each sample decodes back to the same text.
const QString& japaneseText()
{
    static const QString text = zbench::japaneseText(kTargetBytes / 2, [](const QString& line) {
        return encodeText(line, kCFStringEncodingDOSJapanese).ok && encodeText(line, kCFStringEncodingEUC_JP).ok;
    });
    return text;
}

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
    for (auto _ : state) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open(s->icuName, &err);
        // A double-byte encoding never gives more UTF-16 units than bytes.
        QString out(bytes.size(), Qt::Uninitialized);
        const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()) + 1,
                                        bytes.constData(), int32_t(bytes.size()), &err);
        ucnv_close(cnv);
        if (U_FAILURE(err)) {
            state.SkipWithError("ICU does not decode the sample");
            break;
        }
        out.truncate(n);
        benchmark::DoNotOptimize(out.constData());
    }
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
