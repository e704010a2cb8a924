// The files the font finders read for names: encoding vectors (.enc), Type 1 fonts (.pfb and
// .pfa) for their font name and built-in encoding, and AFM metrics for their glyph names.
// The readers take files: each input is one file in shared memory.
#include "FuzzSeeds.h"
#include "ZBFileRef.h"
#include "ZBFontFile_Reader.h"
#include "ZBTeXEncCollection.h"

#include <QTemporaryDir>

namespace {
QString inputPath(const char* extension)
{
    static QTemporaryDir dir(QStringLiteral("/dev/shm/zbfuzz-font-XXXXXX"));
    return dir.filePath(QStringLiteral("input.") + QLatin1String(extension));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzseeds::writeTeXFiles({QStringLiteral("8r.enc"), QStringLiteral("cm-super-t1.enc"),
                              QStringLiteral("texnansi.enc"), QStringLiteral("cmr10.afm"), QStringLiteral("ptmr8a.afm"),
                              QStringLiteral("uptmr8a.afm")},
                             32 * 1024);
    // Type 1 fonts: the clear-text head is where the names are.
    fuzzseeds::writeTeXFiles({QStringLiteral("cmr10.pfb"), QStringLiteral("utmr8a.pfb")}, 8 * 1024);
    fuzzseeds::write(
        QStringLiteral("small.pfa"),
        "%!PS-AdobeFont-1.0: Fuzz-Roman 001.000\n/FontName /Fuzz-Roman def\n/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 97 /a put\nreadonly def\ncurrentfile eexec\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzseeds::bytes(data, size);
    ZBTeXEncCollection::glyphNamesFromENCText(input);
    for (const char* extension : {"pfb", "afm"}) {
        const QString path = inputPath(extension);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(input);
        f.close();
        const ZBFileRefPtr fref = ZBFileRef::fileRefWithPath(path);
        if (extension[0] == 'p') {
            readType1FontName(fref);
            ZBGlyphs_PFABParser().readGlyphNames_InFRef(fref);
        } else {
            ZBGlyphs_AFMParser().readGlyphNames_InFRef(fref);
        }
    }
    return 0;
}
