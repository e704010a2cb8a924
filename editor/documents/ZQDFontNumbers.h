// Classic QuickDraw font numbers and the scripts they stand for, both ways, cached for the
// life of the program.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// 0xFFFF (no script) passes through.
int16_t qdScriptOfFontNumber(int16_t fontNumber);
// A script (below 34) or a Mac text encoding; 0xFFFF when there is no font number.
int16_t qdFontNumberForScript(uint32_t scriptOrEncoding);

// The PostScript name of the installed font that stands for a QuickDraw family number, none
// when no font is made for it.
using ZQDFamilyProbe = std::function<std::optional<QString>(int16_t familyNumber)>;
std::optional<QString> qdFamilyFontName(int16_t familyNumber);
// Replaces the probe and empties both caches (tests give their own font world).
void setQDFamilyProbe(ZQDFamilyProbe probe);
