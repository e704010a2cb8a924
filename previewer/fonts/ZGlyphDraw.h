// Puts a page's characters on a context with the system's fonts. `ZGlyphDraw` (one per TFM
// and font spec) maps each TeX code through the font's char map, or takes it as a Unicode
// character or glyph id of an OpenType JFM; `ZGlyphRun` (one per page output device) reads
// the code as a character of the font's own encoding. Both collect the characters of one
// line and style and draw them in one call; vertical writing draws them one by one, roman
// characters turned a quarter turn, punctuation and the like in their vertical forms.
#pragma once

#include "ZBFontStyle.h"
#include "ZBTeXCharMap.h"
#include "ZDrawStyle.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class ZRenderContext;

// Codes are 32-bit so that characters beyond the BMP keep their code point.
struct ZCharsLocsBuff {
    std::vector<uint32_t> codes;
    std::vector<double> xPositions;
    bool emptied = true;

    void append(uint32_t code, double x);
    // The count is 0 when the run was taken already. The storage stays for the next run.
    size_t take(const uint32_t** codes, const double** xPositions);
    bool isEmpty() const { return emptied || codes.empty(); }
};

// The Unicode character that a code of the encoding stands for (two bytes, high first, above
// 255); 0 when it stands for none. DOS Japanese codes that do not decode are tried as Mac
// Japanese.
uint32_t unicodeForCodeInEncoding(uint32_t encoding, uint32_t code);
// The same through the render context's cache, in the encoding of the style's font.
uint32_t unicodeForCodeInStyle(ZRenderContext& render, uint32_t code, const ZDrawStyle& style);

// The lowest level; each gives true when it drew. Unicode runs map each character through
// the font's character map.
bool drawUnicodeRun(ZRenderContext& render, QPainter* context, size_t count, const uint32_t* codes,
                    const double* xPositions, const ZBFontStyle& style, bool rotated, double baseline);
bool drawGlyphRun(ZRenderContext& render, QPainter* context, size_t count, const uint32_t* glyphs,
                  const double* xPositions, const ZBFontStyle& style, bool rotated, double baseline);

class ZGlyphDraw {
public:
    enum Mode { kModeNone = 0, kModeUnicode = 1, kModeGlyph = 2 };

    // Draws with the fonts of the render context, which outlives it.
    ZGlyphDraw(ZRenderContext& render, const QString& texName, int otfType, const ZBFontSpecPtr& spec);
    ~ZGlyphDraw();
    ZGlyphDraw(const ZGlyphDraw&) = delete;
    ZGlyphDraw& operator=(const ZGlyphDraw&) = delete;

    bool loadCharMap();
    void setDrawStyle(QPainter* context, const ZDrawStyle& style);
    void drawChar(QPainter* context, uint32_t code, double x, double y, double dx, double dy);
    void appendCode(QPainter* context, uint32_t code, int mode, double x, double y, double dx, double dy);
    void flushRun(QPainter* context);
    void discardRun();
    uint32_t mappedCharCode(uint32_t code);

    int otfType() const { return mOTFType; }
    const ZDrawStyle& drawStyle() const { return mDrawStyle; }
    const ZBFontStyle& fontStyle() const { return mFontStyle; }

private:
    ZRenderContext& mRender;
    ZCharsLocsBuff mRun;
    ZBFontStyle mFontStyle;
    ZBTeXCharMapPtr mCharMap;
    QString mTeXName;
    int mOTFType;
    int mMode;
    double mBaseline = 0;
    ZDrawStyle mDrawStyle;
    QString mPSName;
};

// No drawer for a Japanese font of a JFM without OpenType type: the glyph run draws those.
std::unique_ptr<ZGlyphDraw> makeGlyphDraw(ZRenderContext& render, const QString& texName, int otfType,
                                          const ZBFontSpecPtr& spec);

class ZGlyphRun {
public:
    explicit ZGlyphRun(ZRenderContext& render);
    ~ZGlyphRun();
    ZGlyphRun(const ZGlyphRun&) = delete;
    ZGlyphRun& operator=(const ZGlyphRun&) = delete;

    // A code of one byte, or the lead byte times 256 plus the trail byte.
    void appendGlyph(QPainter* context, uint32_t code, const ZDrawStyle& style, double x, double y, double dx,
                     double dy);
    void flush(QPainter* context);
    void setStyle(const ZDrawStyle& style);
    void drawSingleGlyph(QPainter* context, uint32_t glyph, const ZDrawStyle& style, double x, double y);

private:
    ZRenderContext& mRender;
    uint32_t mEncoding = 0;
    ZCharsLocsBuff mRun;
    ZDrawStyle mDrawStyle;
    double mBaseline = 0;
    bool mRotated = false;
    std::unique_ptr<ZBFontStyle> mRunFontStyle;
    std::unique_ptr<ZBFontStyle> mGlyphFontStyle;
};
