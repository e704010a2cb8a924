/*
 * Translates classic QuickDraw font numbers to script codes and back. Fixed number ranges are
 * answered by arithmetic, and the remaining numbers go through a replaceable probe whose
 * PostScript name leads to a font and its script. Both directions keep their results in one static
 * Caches object, so swapping the probe has to drop both sets of results.
 */
#include "ZQDFontNumbers.h"

#include "ZBBiFont.h"
#include "ZBFont.h"

#include <array>
#include <map>

namespace {
// The classic family numbers whose fonts have a stand-in here.
struct QDFamily {
    int16_t number;
    const char* name;
};
constexpr QDFamily kQDFamilies[] = {
    // clang-format off
    {3, "Helvetica"},     // Geneva
    {4, "Monaco"},
    {20, "Times-Roman"},
    {21, "Helvetica"},
    {22, "Courier"},
    {int16_t(0x4000), "Osaka"},
    // clang-format on
};

std::optional<QString> tableProbe(int16_t n)
{
    for (const QDFamily& f : kQDFamilies)
        if (f.number == n)
            if (ZBFont* font = findSuiteFont(QString::fromLatin1(f.name)))
                return font->postscriptName();
    return std::nullopt;
}

struct Caches {
    ZQDFamilyProbe probe = tableProbe;
    std::map<int16_t, int16_t> scripts;
    std::array<int16_t, 34> fontNumbers{};
    bool fontNumbersMade = false;
};

Caches& caches()
{
    static Caches c;
    return c;
}

constexpr int16_t kNone = int16_t(0xFFFF);
}  // namespace

std::optional<QString> qdFamilyFontName(int16_t familyNumber)
{
    return caches().probe(familyNumber);
}

void setQDFamilyProbe(ZQDFamilyProbe probe)
{
    Caches& c = caches();
    c.probe = probe ? std::move(probe) : ZQDFamilyProbe(tableProbe);
    c.scripts.clear();
    c.fontNumbersMade = false;
}

int16_t qdScriptOfFontNumber(int16_t n)
{
    if (n == kNone)
        return kNone;
    if ((n >= 2 && n <= 8) || n == 12 || (n >= 20 && n <= 22))
        return 0;
    if (n == 23)
        return 33;
    if (n == 98)
        return 41;
    // The low five bits carry the script here: 0x8001 gives 1. Negative numbers with those bits
    // clear go on to the probe.
    if (n < 0 && (n & 0x1F) != 0)
        return int16_t(n & 0x1F);
    // Each script owns 512 numbers: 0x4000 to 0x41FF give 1, 0x4200 gives 2, 0x7FFF gives 32.
    if (n >= 0x4000)
        return int16_t((n - 0x4000) / 512 + 1);
    Caches& c = caches();
    if (auto it = c.scripts.find(n); it != c.scripts.end())
        return it->second;
    int16_t script = kNone;
    if (const std::optional<QString> ps = c.probe(n)) {
        ZBFont* font = ZBFont::findFontFromName(*ps);
        if (font && font->isValid())
            script = int16_t(font->xscriptCode());
    }
    // A miss is stored as kNone too, so the probe runs once per number.
    c.scripts[n] = script;
    return script;
}

int16_t qdFontNumberForScript(uint32_t v)
{
    if (v == 0x420)
        v = 1;
    if (v == 0xFFFF)
        return kNone;
    if (v >= 34) {
        v &= 0xFFFF;  // the base of a Mac text encoding
        if (v > 33)
            return kNone;
    }
    Caches& c = caches();
    if (!c.fontNumbersMade) {
        c.fontNumbers.fill(0);
        c.fontNumbers[0] = 22;
        c.fontNumbers[1] = 0x4000;
        c.fontNumbers[33] = 23;
        c.fontNumbersMade = true;
    }
    // Zero marks a slot not yet worked out.
    int16_t& entry = c.fontNumbers[v];
    if (entry != 0)
        return entry;
    // Script 2 starts at 0x4200. The start is stored first, so it stays the answer when none of
    // the 512 numbers has a font.
    const int16_t start = int16_t(uint16_t(v * 512 + 0x3E00));
    entry = start;
    for (int i = 0; i < 512; ++i) {
        const int16_t n = int16_t(uint16_t(start + i));
        if (c.probe(n)) {
            entry = n;
            break;
        }
    }
    return entry;
}
