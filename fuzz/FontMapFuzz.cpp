// Font map texts from memory: dvips maps looked up by TeX name and each line taken apart,
// the pTeX font map of the Japanese fonts, and the OpenType map scanner over a map file.
#include "FuzzSeeds.h"
#include "ZBOTFMapScanner.h"
#include "ZBTeXMapParser.h"
#include "ZUnixTeXJFMMap.h"

#include <QTemporaryDir>

namespace {
// The directory is made on the first call and kept in a static, so later inputs overwrite one file
// instead of leaving a new one each; it is removed at normal exit.
QString mapPath()
{
    static QTemporaryDir dir(QStringLiteral("/dev/shm/zbfuzz-map-XXXXXX"));
    return dir.filePath(QStringLiteral("fuzz.map"));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The helpers test wanted() themselves, so no guard is needed here. A map that kpsewhich
    // cannot find leaves no seed, and one longer than 16 KiB may end in mid-line.
    fuzzseeds::writeTeXFiles({QStringLiteral("pdftex.map"), QStringLiteral("kanjix.map"),
                              QStringLiteral("ptex-ipaex.map"), QStringLiteral("otf-up-ipaex.map"),
                              QStringLiteral("uptex-ipaex.map"), QStringLiteral("dvipdfmx.cfg")},
                             16 * 1024);
    fuzzseeds::write(QStringLiteral("small.map"),
                     "% comment\ncmr10 CMR10 <cmr10.pfb\nptmr8r Times-Roman \"TeXBase1Encoding ReEncodeFont\" <8r.enc\n"
                     "rml H :0:ipaexm.ttf\nfoo Foo \" .167 SlantFont 0.9 ExtendFont \" <<foo.pfa\n");
    return 0;
}

// The input takes three separate routes: lookups in the prepared text, the pTeX map parser in
// memory, and the OpenType scanner through a real file, since that one reads from a path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzseeds::bytes(data, size);
    const QByteArray prepared = ZBTeXMapParser::prepareMapText(input);
    // The first four names have entries in the small.map seed, so lookups can succeed from the
    // start; the empty name is the edge case.
    for (const char* name : {"cmr10", "ptmr8r", "rml", "foo", ""}) {
        for (const bool exact : {true, false}) {
            // The result goes to the line parser without a test, so the parser must also cope with
            // what a failed lookup returns.
            const QByteArrayView line = ZBTeXMapParser::findLineInText(prepared, QByteArrayView(name), exact);
            QString psName, encName, file;
            double slant = 0, extension = 0;
            ZBTeXMapParser::parse_PSFontMapLine_psName_encName_file_slant_extension(line, &psName, &encName, &file,
                                                                                    &slant, &extension);
        }
    }
    // Splitting the raw input hands the parser every line, including comments, empty lines and
    // those that none of the five names selects.
    for (const QByteArray& line : input.split('\n')) {
        QString psName, encName, file;
        double slant = 0, extension = 0;
        ZBTeXMapParser::parse_PSFontMapLine_psName_encName_file_slant_extension(line, &psName, &encName, &file, &slant,
                                                                                &extension);
    }
    ZUnixTeXJFMMap jfm;
    jfm.parseMapText(input);
    jfm.jfmMap();

    QFile f(mapPath());
    // Truncation matters because the file is reused: the tail of a longer earlier input would
    // otherwise remain.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(input);
        // Closing flushes Qt's write buffer, so the scanner finds the whole input when it reads
        // the path.
        f.close();
        ZBOTFMapScanner scanner;
        scanner.read_mapfile(mapPath());
        scanner.scanned();
    }
    return 0;
}
