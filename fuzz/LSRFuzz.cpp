// ls-R file databases from memory: indexed, then searched for names with and without an
// extension, exactly and not, for the first match and for all.
#include "FuzzSeeds.h"
#include "ZBLSR_Reader.h"

// One ZLSRText is built from each input and asked for six fixed names, each with exact matching on
// and off. Answers are dropped, so only a crash or a sanitizer report counts. The seeds are a
// small handwritten database and the head of the installed one.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (fuzzseeds::wanted()) {
        // CMR12.TFM is in capitals while the lookup asks for cmr12.tfm, so that pair differs only
        // in case.
        fuzzseeds::write(
            QStringLiteral("small.ls-R"),
            "% ls-R -- filename database for kpathsea; do not change this line.\n./:\nls-R\nfonts\n\n"
            "./fonts/tfm/public/cm:\ncmr10.tfm\nCMR12.TFM\n\n./fonts/type1:\ncmr10.pfb\n\n./tex/latex/base:\narticle.cls\n");
        QProcess p;
        p.start(QStringLiteral("kpsewhich"), {QStringLiteral("-var-value=TEXMFDIST")});
        // If kpsewhich cannot be started or takes over 30 seconds, this seed is left out and the
        // handwritten one remains.
        if (p.waitForFinished(30000)) {
            QFile f(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed() + QStringLiteral("/ls-R"));
            if (f.open(QIODevice::ReadOnly))
                fuzzseeds::write(QStringLiteral("texmf-dist.ls-R"), f.read(32 * 1024));
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZLSRText text(fuzzseeds::bytes(data, size));
    const struct {
        const char* name;
        const char* extension;
    } lookups[] = {{"cmr10", "tfm"}, {"cmr12.tfm", ""}, {"article", "cls"}, {"ls-R", ""}, {"", "pfb"}, {"a", ""}};
    for (const auto& l : lookups) {
        for (const bool exact : {true, false}) {
            const ZLSRSearchKey key =
                makeLSRSearchKey(QString::fromLatin1(l.name), QString::fromLatin1(l.extension), exact);
            // A key can be refused for its name and extension; such a key must not be searched
            // with.
            if (!key.valid)
                continue;
            // All lookups share one text object, so later searches run on an object that earlier
            // ones have already used.
            text.search(key, false);
            text.search(key, true);
            text.scan(key, true);
        }
    }
    return 0;
}
