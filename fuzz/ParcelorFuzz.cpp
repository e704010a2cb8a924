// What Parcelor reads of an archive it unpacks: the info file and tar's listed names.
#include "FuzzSeeds.h"
#include "Parcelor.h"

// Every input is read both ways: whole as an info file, whose names then go to makeMangledNameMap,
// and line by line as names listed by tar. The message sink is replaced on every start, with or
// without seeds, so messages sent to it are discarded.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    parcelor::setMessageSink([](const QString&) {});
    fuzzseeds::write(QStringLiteral("info"), "Docs=1700000000\nDocs/a.txt=1700000001\nDocs/é.txt=1\n");
    fuzzseeds::write(QStringLiteral("packinfo"), "Old =12/31/2004 23:59:59\nOld/a.txt =01/02/2003 04:05:06\nend0\n");
    // The doubled backslashes leave tar's own escapes in the seed: \040 is a space, \303\251 the
    // two UTF-8 bytes of é.
    fuzzseeds::write(QStringLiteral("listing"), "./a\\040b.tar\n./\\303\\251\\n.txt\n./._x.tar\n./x\\\\y\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzseeds::bytes(data, size));
    const QMap<QString, int64_t> dates = parcelor::parseInfoFile(text);
    parcelor::makeMangledNameMap(dates.keys());
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString name = parcelor::unescapeListedName(line);
        parcelor::isArchiveNameOrNumberedVariant(name, line);
    }
    return 0;
}
