// The TeX fonts of the Type 1 world through the font map "psfonts_t1.map": which system font
// draws a TeX font, with which slant and extension, and which glyph names its codes stand for.
#pragma once

#include "ZTeXFileLookup.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ZBFont;
class ZBTeXEncCollection;
class ZBGlyphListCollection;
class ZBTeXPSCollection;
class ZBTeXMapParser;

class ZBTeXFontCollection {
public:
    // Made on first use.
    static ZBTeXFontCollection* sharedTeXFontCollection();
    // The next use makes a new one (with fresh caches).
    static void releaseSharedTeXFontCollection();

    explicit ZBTeXFontCollection(ZTeXFileLookup lookup = ZTeXFileLookup::texDatabase());
    ~ZBTeXFontCollection();
    ZBTeXFontCollection(const ZBTeXFontCollection&) = delete;
    ZBTeXFontCollection& operator=(const ZBTeXFontCollection&) = delete;

    // Slant and extension are those of the map line used (0 when it sets none).
    ZBFont* findFontForTeXName_slant_extension(const QString& texName, double* slant, double* extension);
    // Whether the map has a readable line of the name (exact, else loose).
    bool findStyleForTeXName_slant_extension(const QString& texName, double* slant, double* extension);
    // The glyph names of the TeX font's codes; none when neither its encoding nor a font file
    // gives any.
    std::optional<QStringList> glyphNameListForTeXName(const QString& texName);

    ZBTeXEncCollection& encCollection() { return *mTeXEncCollection; }
    ZBGlyphListCollection& glyphListCollection() { return *mGlyphListCollection; }
    ZBTeXMapParser& mapParser() { return *mTeXMapParser; }
    // Made on the first font request: it scans the font folders.
    ZBTeXPSCollection& psCollection();

private:
    ZTeXFileLookup mLookup;
    std::unique_ptr<ZBTeXEncCollection> mTeXEncCollection;
    std::unique_ptr<ZBGlyphListCollection> mGlyphListCollection;
    std::unique_ptr<ZBTeXPSCollection> mTeXPSCollection;
    std::unique_ptr<ZBTeXMapParser> mTeXMapParser;
};

// Lets the TFM finders' font-spec lookup ask the shared collection.
void installTeXFontCollectionLookup();
