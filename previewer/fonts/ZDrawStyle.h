// The style the page output device keeps current and the glyph drawers collect runs with:
// the font spec at a size, the direction, and the fonts and faces that MacFont and MacFace
// specials put in place of the font style's.
#pragma once

#include "ZBFontStyle.h"

#include <cstdint>

class ZBFont;

enum : uint32_t {
    kStyleFont = 1,
    kStyleFace = 2,  // face, slant and extension of the font style
    kStyleSize = 4,
    kStyleJapaneseFont = 8,
    kStyleRomanFont = 16,
    kStyleJapaneseFace = 32,
    kStyleRomanFace = 64,
    kStyleSlanted = 0x80,  // merge only
    kStyleFlags = 0x100,   // vertical in a merge; slanted or vertical in a comparison
    kStyleAll = 511,
};

struct ZDrawStyle {
    double size = 0;
    bool slanted = false;
    bool vertical = false;
    ZBFontSpecPtr fontSpec;
    ZBFont* japaneseFont = nullptr;
    ZBFont* romanFont = nullptr;
    uint8_t japaneseFace = 0;
    uint8_t romanFace = 0;

    void clear() { *this = ZDrawStyle(); }
    void mergeFrom(const ZDrawStyle& other, uint32_t mask);
    uint32_t differences(const ZDrawStyle& other) const;
    // The differences, with the override font and face of the font's script counted as
    // differences of font (1) and face (2).
    uint32_t scriptDifferences(const ZDrawStyle& other) const;
    // 1 for a Japanese font, else the font's script; -1 without a font.
    int script() const;
    // The font style with the override font and face of its script in place.
    ZBFontSpecPtr effectiveFontSpec() const;
};
