// The styled-text forms of old documents, from memory: classic bytes with their 'styl' scrap,
// colour records and font-script table, the legacy run and style records beside Unicode
// text, and the property-list form of styles and runs. The input holds the parts one after
// the other, cut at "\n--\n".
#include "FuzzSeeds.h"
#include "PlistCodec.h"
#include "ZBQDAttributes.h"
#include "ZBQDStyle.h"
#include "ZBStylePlist.h"
#include "ZBStyleResource.h"

#include <QGuiApplication>

#include <cstdlib>

// Start-up creates the Qt application, then writes two seeds if asked. Each run cuts the input
// into five parts: text, style scrap, colours, font table and property list. The scrap and the
// table are read alone first, then together with the text, and the property list goes to readers
// chosen by its top-level type. Nothing is compared afterwards.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Font numbers and names go through the platform's font database.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt keeps using argc and argv for as long as the application object lives, which is until the
    // process ends, so they must outlast this function.
    static int argc = 1;
    static char name[] = "styled_text_fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    if (fuzzseeds::wanted()) {
        // The second style starts at byte 5, where "Hello" ends and the two-byte characters begin.
        // Its font, 16384, is also the second entry of the font table below.
        const std::vector<ScrpSTElement> elements = {{0, 12, 10, 4, 0, 12, 0, 0, 0},
                                                     {5, 16, 12, 16384, 1, 14, 0xFFFF, 0, 0}};
        const QByteArray styl = stylDataWithElements(elements);
        const QByteArray fish = fontEncodingTableData({{4, 0}, {16384, 1}});
        const QByteArray sjis("Hello\x93\xfa\x96\x7b\x8c\xea", 11);
        const PlistArray styles{PlistValue(PlistDict{{"font", "Courier"}, {"size", 12}})};
        // Empty parts still leave their separators, so the font table stays the fourth part.
        fuzzseeds::write(QStringLiteral("classic"), fuzzseeds::joined({sjis, styl, QByteArray(), fish, QByteArray()}));
        fuzzseeds::write(QStringLiteral("plist"),
                         fuzzseeds::joined({QByteArray("text"), QByteArray(), QByteArray(), QByteArray(),
                                            writePlist(PlistValue(styles), PlistFormat::XML)}));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly five parts come back: short input is filled up with empty ones, so p[4] exists, and
    // separators after the fourth stay inside it.
    const QList<QByteArray> p = fuzzseeds::parts(fuzzseeds::bytes(data, size), 5);
    const QByteArray& bytes = p[0];
    const QByteArray& styl = p[1];
    const QByteArray& colours = p[2];
    const QByteArray& fish = p[3];
    isValidStylData(styl);
    stylElements(styl);
    // The number stays 0 unless uniformStylFont sets it, and is looked up either way, with a null
    // table when the data gives none.
    int16_t font = 0;
    uniformStylFont(styl, &font);
    const std::optional<ZFontEncodingTable> table = fontEncodingTableFromData(fish);
    encodingOfFontNumber(table ? &*table : nullptr, font);
    for (const uint32_t start : {0u, 1u, 0xFFFFu}) {
        // The conversion gets the address of encoding, so each pass starts from a fresh copy.
        uint32_t encoding = start;
        styledTextFromMacBytes(
            bytes, styl.isEmpty() ? nullptr : &styl, colours.isEmpty() ? nullptr : &colours,
            [](int64_t*, std::shared_ptr<const PlistObject>*) { return false; }, fish.isEmpty() ? nullptr : &fish, 12,
            nullptr, &encoding);
        stringFromMacBytes(bytes.constData(), bytes.size(), start);
    }
    // Here the scrap and colours are passed even when empty, while the loop above passes null for
    // them.
    textWithLegacyStyleRecords(QString::fromUtf8(bytes), &styl, &colours, nullptr);
    const PlistReadResult read = readPlist(p[4]);
    // One array goes to both the style and the run reader, since nothing in the input tells which
    // it holds. A failed read enters neither branch.
    if (const PlistArray* array = read.ok() ? read.value.array() : nullptr) {
        ZBQDStyleList styles;
        readStylePlist_forDocFRef(&styles, *array, nullptr);
        ZBQDStyleRunList runs;
        readRunPlist(&runs, *array);
    } else if (const PlistDict* dict = read.ok() ? read.value.dict() : nullptr) {
        ZBQDAttributes model;
        readPlist_forDocFRef_biFont(&model, *dict, nullptr, nullptr);
        biFontFromPlist(*dict);
    }
    return 0;
}
