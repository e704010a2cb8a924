// Encoding detection over bytes of unknown text, with each hint the editor passes, and the
// detected encoding's decoding of them.
#include "EncodingDetection.h"
#include "FuzzSeeds.h"
#include "TextEncoding.h"

// Start-up writes one Japanese sentence in six encodings as seeds; each run then detects the
// encoding of the input under four hints and decodes with whatever was found. Results are not
// compared, so a failure shows only as a crash or a sanitizer report.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (fuzzseeds::wanted()) {
        const QString text = QStringLiteral("日本語の文書です。\\documentclass{jarticle} ｶﾀｶﾅ ①②");
        const struct {
            const char* name;
            CFStringEncoding encoding;
        } forms[] = {
            {"utf8", kCFStringEncodingUTF8},       {"sjis", kCFStringEncodingShiftJIS},
            {"eucjp", kCFStringEncodingEUC_JP},    {"iso2022jp", kCFStringEncodingISO_2022_JP},
            {"utf16le", kCFStringEncodingUTF16LE}, {"macjapanese", kCFStringEncodingMacJapanese},
        };
        // Not every encoding here can hold the half-width kana and circled digits of the text, so
        // the conversion is lossy; an empty result would be dropped by write.
        for (const auto& f : forms)
            fuzzseeds::write(QString::fromLatin1(f.name), encodeText(text, f.encoding, ConversionMode::Lossy).bytes);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzseeds::bytes(data, size);
    for (const CFStringEncoding hint :
         {kCFStringEncodingUTF8, kCFStringEncodingShiftJIS, kCFStringEncodingEUC_JP, kCFStringEncodingISO_2022_JP}) {
        const CFStringEncoding found = detectTextEncoding(input, hint);
        // Detection can end with no encoding, or with one that cannot be converted here; neither
        // reaches decodeBytes.
        if (found != kCFStringEncodingInvalidId && isEncodingAvailable(found))
            decodeBytes(input, found, ConversionMode::Lossy);
    }
    // Called directly, these run on every input, whatever the detection above decided.
    guessUTF16or32ByZeros(input, 2, true);
    guessUTF16or32ByZeros(input, 4, false);
    unicodeEncodingFromBOM(input, 2);
    unicodeEncodingFromBOM(input, 4);
    return 0;
}
