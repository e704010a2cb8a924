// TeX font metrics from memory: TFM, the pTeX JFM forms and virtual fonts, as the font
// finders hand them to the pages.
#include "FuzzSeeds.h"
#include "TFMFormat.h"

// The seeds are installed TFM, JFM and virtual font files. Each input goes to all three parsers,
// whatever its sign says. The format errors are the expected answer to bad bytes and are
// swallowed; any other exception would end the process.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzseeds::writeTeXFiles({QStringLiteral("cmr10.tfm"), QStringLiteral("cmmi10.tfm"), QStringLiteral("min10.tfm"),
                              QStringLiteral("tmin10.tfm"), QStringLiteral("upjisr-h.tfm"),
                              QStringLiteral("upjisr-v.tfm"), QStringLiteral("jis.tfm"), QStringLiteral("upjisr-h.vf"),
                              QStringLiteral("uprml-h.vf"), QStringLiteral("ptmr7t.vf")});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzseeds::bytes(data, size);
    readTFMSign(input);
    if (isValidTFM(input)) {
        try {
            // parseTexturesHeader needs tables parsed from the same input, so the sign first
            // chooses the parser that fits.
            const TFMTables tables = isJTFMSign(readTFMSign(input)) ? parseJFM(input) : parseTFM(input);
            parseTexturesHeader(input, tables);
        } catch (const TFMFormatError&) {
        }
    }
    // From here on nothing is checked beforehand, so input that isValidTFM refused still reaches
    // the parsers.
    try {
        parseTFM(input);
    } catch (const TFMFormatError&) {
    }
    try {
        parseJFM(input);
    } catch (const TFMFormatError&) {
    }
    try {
        parseVF(input);
    } catch (const VFFormatError&) {
    } catch (const TFMFormatError&) {
    }
    return 0;
}
