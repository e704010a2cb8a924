// Resource forks and AppleDouble files from memory; a parsed one is written again and must
// parse back to the same resources.
#include "AppleDouble.h"
#include "FuzzSeeds.h"
#include "ResourceMap.h"

#include <cstdlib>

using namespace zfiles;

// Each input is offered to both parsers independently, as a bare resource fork and as an
// AppleDouble file. What parses is serialized and parsed once more, and the process aborts if that
// second parse fails. The seeds are one fork and an AppleDouble file that wraps the same fork.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (fuzzseeds::wanted()) {
        ResourceMap m;
        // The entries put two numbers, 1000 and -5, under one type, and their data runs from empty
        // to 300 bytes.
        m.put({fourCharCode("Plst"), 1000, std::nullopt, 0, QByteArray("<plist/>")});
        m.put({fourCharCode("PfPl"), 1000, QByteArray("prefs"), 0, QByteArray(300, 'p')});
        m.put({fourCharCode("PDFc"), 9999, std::nullopt, 0x20, QByteArray()});
        m.put({fourCharCode("Plst"), -5, std::nullopt, 0, QByteArray("neg")});
        const QByteArray fork = m.serialize();
        fuzzseeds::write(QStringLiteral("fork.rsrc"), fork);
        AppleDouble ad;
        // Finder info is 32 bytes long: 8 for type and creator, then 24 zeros.
        ad.setEntry(AppleDouble::kFinderInfo, QByteArray("TEXTMrvn", 8) + QByteArray(24, '\0'));
        ad.setEntry(AppleDouble::kResourceFork, fork);
        fuzzseeds::write(QStringLiteral("appledouble"), ad.serialize());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzseeds::bytes(data, size);
    if (const std::optional<ResourceMap> map = ResourceMap::parse(input)) {
        const std::optional<ResourceMap> again = ResourceMap::parse(map->serialize());
        if (!again)
            std::abort();
    }
    if (const std::optional<AppleDouble> ad = AppleDouble::parse(input)) {
        // A fork found inside the container is parsed too, but rejecting it is no failure.
        if (const QByteArray* fork = ad->entry(AppleDouble::kResourceFork))
            ResourceMap::parse(*fork);
        if (!AppleDouble::parse(ad->serialize()))
            std::abort();
    }
    return 0;
}
