/*
 * Merges and compares drawing styles by a bit mask and works out the font spec that a style
 * finally draws with. A font spec joins a font with a face, slant and extension, so the font bit
 * and the face bit each govern a part of one object. The script of the spec's font decides whether
 * the Japanese or the Roman overrides apply.
 */
#include "ZDrawStyle.h"

#include "ZBFont.h"

void ZDrawStyle::mergeFrom(const ZDrawStyle& o, uint32_t mask)
{
    // With both bits, or with no spec here to combine with, one of the bits is enough to take the
    // other spec whole.
    if ((mask & (kStyleFont | kStyleFace)) == (kStyleFont | kStyleFace) || !fontSpec) {
        if (mask & (kStyleFont | kStyleFace))
            fontSpec = o.fontSpec;
    } else if (o.fontSpec) {
        // The font bit takes the other font and keeps the face, slant and extension here; the face
        // bit does the reverse.
        if (mask & kStyleFont)
            fontSpec = ZBFontSpec::fontSpecWithFont_face_slant_extension(o.fontSpec->font(), fontSpec->face(),
                                                                         fontSpec->slant(), fontSpec->extension());
        else if (mask & kStyleFace)
            fontSpec = ZBFontSpec::fontSpecWithFont_face_slant_extension(fontSpec->font(), o.fontSpec->face(),
                                                                         o.fontSpec->slant(), o.fontSpec->extension());
    } else if (mask & kStyleFont) {
        // The other style has no font, so this one loses its spec; the face bit alone would leave
        // it unchanged.
        fontSpec = nullptr;
    }
    if (mask & kStyleSize)
        size = o.size;
    if (mask & kStyleJapaneseFont)
        japaneseFont = o.japaneseFont;
    if (mask & kStyleRomanFont)
        romanFont = o.romanFont;
    if (mask & kStyleJapaneseFace)
        japaneseFace = o.japaneseFace;
    if (mask & kStyleRomanFace)
        romanFace = o.romanFace;
    if (mask & kStyleSlanted)
        slanted = o.slanted;
    if (mask & kStyleFlags)
        vertical = o.vertical;
}

uint32_t ZDrawStyle::differences(const ZDrawStyle& o) const
{
    uint32_t d = 0;
    // Unequal specs are compared part by part, so two that agree in their parts set no bit.
    if (fontSpec != o.fontSpec) {
        if (!fontSpec || !o.fontSpec) {
            d |= kStyleFont | kStyleFace;
        } else {
            if (fontSpec->font() != o.fontSpec->font() || fontSpec->marker() != o.fontSpec->marker())
                d |= kStyleFont;
            if (fontSpec->face() != o.fontSpec->face() || fontSpec->slant() != o.fontSpec->slant() ||
                fontSpec->extension() != o.fontSpec->extension())
                d |= kStyleFace;
        }
    }
    if (size != o.size)
        d |= kStyleSize;
    if (japaneseFont != o.japaneseFont)
        d |= kStyleJapaneseFont;
    if (romanFont != o.romanFont)
        d |= kStyleRomanFont;
    if (japaneseFace != o.japaneseFace)
        d |= kStyleJapaneseFace;
    if (romanFace != o.romanFace)
        d |= kStyleRomanFace;
    if (slanted != o.slanted || vertical != o.vertical)
        d |= kStyleFlags;
    return d;
}

int ZDrawStyle::script() const
{
    ZBFont* font = fontSpec ? fontSpec->font() : nullptr;
    return font ? font->xscriptCode() : -1;
}

uint32_t ZDrawStyle::scriptDifferences(const ZDrawStyle& o) const
{
    uint32_t d = differences(o);
    const bool japanese = script() == 1;
    // A change in the override for this style's own script counts as a change of the font itself.
    // If just romanFont differs, kStyleFont is added unless the script is 1.
    if (d & (japanese ? kStyleJapaneseFont : kStyleRomanFont))
        d |= kStyleFont;
    if (d & (japanese ? kStyleJapaneseFace : kStyleRomanFace))
        d |= kStyleFace;
    return d;
}

ZBFontSpecPtr ZDrawStyle::effectiveFontSpec() const
{
    if (!fontSpec)
        return nullptr;
    const bool japanese = script() == 1;
    ZBFont* override = japanese ? japaneseFont : romanFont;
    ZBFont* font = override ? override : fontSpec->font();
    if (!japaneseFace && !romanFace) {
        // Handing back the same spec avoids making an equal copy.
        if (font == fontSpec->font())
            return fontSpec;
        return fontSpec->replacingFont(font);
    }
    uint8_t face = japanese ? japaneseFace : romanFace;
    if (!face)
        face = fontSpec->face();
    // A slant replaces the italic bit, and an extension the condense and extend bits. Italic plus
    // condense with slant 0.2 and extension 0 leaves condense.
    if (slanted || fontSpec->slant() != 0)
        face &= uint8_t(~kQDItalic);
    if (fontSpec->extension() != 0)
        face &= uint8_t(~(kQDCondense | kQDExtend));
    if (font == fontSpec->font() && face == fontSpec->face())
        return fontSpec;
    return fontSpec->replacingFont_face(font, face);
}
