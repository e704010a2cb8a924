// What drawing a book's pages keeps between one character and the next: the font programs at
// their sizes, the HarfBuzz views of fonts for vertical forms, the glyph drawers of the TeX
// fonts, the Unicode character of each code met, the colour and shadow glyphs are drawn with
// and the buffers of a glyph run. A book owns one, so two books, or a book drawn on a worker
// thread, share none of it; one context is used by one thread at a time.
#pragma once

#include "ZRGBAColour.h"

#include <QPointF>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QRawFont;
class ZBFont;
class ZBTFM;
class ZBTFMRsrc;
class ZGlyphDraw;
struct hb_face_t;
struct hb_font_t;
struct FT_LibraryRec_;

// HarfBuzz's view of one font file, for its vertical alternates.
struct SVerticalFont {
    SVerticalFont() = default;
    ~SVerticalFont();
    SVerticalFont(const SVerticalFont&) = delete;
    SVerticalFont& operator=(const SVerticalFont&) = delete;

    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    bool cidKeyedJapan1 = false;
    std::unordered_map<uint32_t, uint16_t> glyphs;
};

class ZRenderContext {
public:
    ZRenderContext();
    ~ZRenderContext();
    ZRenderContext(const ZRenderContext&) = delete;
    ZRenderContext& operator=(const ZRenderContext&) = delete;

    // The font program of a font at a size in points, loaded once; null when it cannot be read.
    const QRawFont* rawFont(ZBFont* font, double size);
    // The same font program for a PDF (a printer or a PDF file), as a face of the font
    // database, which the PDF writer embeds with the text it stands for: fontconfig's face of
    // the family and style when it is the very font of the file, else the file added to the
    // program's font database (a Type 1 font under its PostScript name as family); failing
    // both, the program of rawFont, whose glyphs the writer can only draw as outlines.
    const QRawFont* pdfRawFont(ZBFont* font, double size);
    // Null when the font has no file HarfBuzz can read.
    SVerticalFont* verticalFont(ZBFont* font);
    // The Unicode character a code of the encoding stands for (see unicodeForCodeInEncoding).
    uint32_t unicodeForCode(uint32_t encoding, uint32_t code);
    // The drawer of a TFM, made on first request and made again when the font spec of the
    // TFM's metrics changes; null when the TFM has none to draw with.
    ZGlyphDraw* glyphDrawForTFM(const ZBTFM& tfm);

    // The colour of TeX characters and the shadow of the shadow face (device pixels, y down).
    ZRGBA textColour{0, 0, 0, 1};
    std::optional<QPointF> shadowOffset;
    // Scratch of one glyph run.
    std::vector<uint16_t> glyphIds;
    std::vector<uint32_t> glyphs;

private:
    struct SRawFontKey {
        ZBFont* font;
        double size;
        bool operator<(const SRawFontKey& o) const { return font != o.font ? font < o.font : size < o.size; }
    };
    struct SDrawerEntry;

    bool isCIDKeyedJapan1(const QString& path, int index);

    std::map<SRawFontKey, std::unique_ptr<QRawFont>> mSized;
    std::map<ZBFont*, std::unique_ptr<QRawFont>> mBases;
    std::map<SRawFontKey, std::unique_ptr<QRawFont>> mPDFSized;
    std::map<ZBFont*, std::unique_ptr<QRawFont>> mPDFBases;
    std::map<ZBFont*, std::unique_ptr<SVerticalFont>> mVertical;
    std::unordered_map<uint64_t, uint32_t> mUnicode;
    std::map<const ZBTFMRsrc*, SDrawerEntry> mDrawers;
    FT_LibraryRec_* mFreeType = nullptr;
};
