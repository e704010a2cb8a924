// Property lists from memory in every form the reader takes (XML, binary and the old text
// form); what is read is written again in both forms and must read back.
#include "FuzzSeeds.h"
#include "PlistCodec.h"
#include "PlistValue.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (fuzzseeds::wanted()) {
        const PlistValue sample(PlistDict{
            {"string", "テキスト <&>"},
            {"integer", int64_t(-42)},
            {"big", int64_t(1) << 40},
            {"real", 2.5},
            {"bool", true},
            {"data", QByteArray("\x00\x01\xFF", 3)},
            {"array", PlistArray{PlistValue("a"), PlistValue(PlistDict{{"k", 1}}), PlistValue(PlistArray{})}},
        });
        fuzzseeds::write(QStringLiteral("sample.xml"), writePlist(sample, PlistFormat::XML));
        fuzzseeds::write(QStringLiteral("sample.bplist"), writePlist(sample, PlistFormat::Binary));
        fuzzseeds::write(QStringLiteral("sample.txt"), "{ key = value; list = (a, \"b c\", <0fa1>); n = 3; }");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PlistReadResult read = readPlist(fuzzseeds::bytes(data, size));
    if (!read.ok())
        return 0;
    for (const PlistFormat format : {PlistFormat::XML, PlistFormat::Binary}) {
        QString error;
        const QByteArray written = writePlist(read.value, format, &error);
        if (written.isEmpty())
            continue;  // values that only live in memory, keys that are numbers
        if (!readPlist(written).ok())
            std::abort();  // what was written must read back
    }
    return 0;
}
