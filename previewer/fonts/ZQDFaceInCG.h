// QuickDraw faces that the drawing font lacks, imitated while glyphs are drawn: bold and
// outline by stroking the outlines, italic by a slant, condense and extend by a horizontal
// scale; the program-wide colours and extra stroke that every TeX character is drawn with;
// and the vertical forms that vertical writing puts in place of punctuation, brackets,
// small kana and the like.
#pragma once

#include "StThickCharStroke.h"

#include "ZRGBAColour.h"

#include <QPointF>
#include <QTransform>

#include <cstdint>
#include <optional>

class QPainter;
class QRawFont;
class ZBFont;
class ZBFontStyle;
class ZRenderContext;

// ---- program-wide drawing settings

// The colour TeX characters were last drawn in, by any book; the drawing itself takes the
// colour of its book's render context.
void setTextSystemDrawColor(const ZRGBA& colour);
ZRGBA textSystemDrawColor();
const ZRGBA& outlineFillColor();
double thickStrokeRatio();

// While it lives, outlined characters are filled black (flag set) or white.
class StOutlineFillColor {
public:
    explicit StOutlineFillColor(bool black);
    ~StOutlineFillColor();
    StOutlineFillColor(const StOutlineFillColor&) = delete;
    StOutlineFillColor& operator=(const StOutlineFillColor&) = delete;

private:
    ZRGBA mSaved;
};

// ---- face emulation

enum class ZTextMode { fill, stroke, fillStroke };

class ZQDFaceInCG {
public:
    ZQDFaceInCG(QPainter* context, double fontSize, uint8_t face);
    virtual ~ZQDFaceInCG();
    ZQDFaceInCG(const ZQDFaceInCG&) = delete;
    ZQDFaceInCG& operator=(const ZQDFaceInCG&) = delete;

    void setRun(uint32_t count, const uint16_t* glyphs, const double* xPositions);
    // Draws the run with its origin at (x, y), the face imitated.
    virtual void drawAt(double x, double y);
    virtual bool strokeWidths(double* outer, double* inner) const;
    // Puts the run's glyphs on the context in the current text state.
    virtual void showAt(double x, double y) = 0;

    // The text state that `drawAt` sets up for `showAt`. The painters here run y downwards,
    // so glyphs stand upright without the flip a y-up context needs; the text matrix is in
    // that orientation (a slant c leans the tops right: x' = x - c·y).
    ZTextMode textMode() const { return mTextMode; }
    double lineWidth() const { return mLineWidth; }
    const QTransform& textMatrix() const { return mTextMatrix; }
    // The fill and stroke colours; none means the context's current colour.
    const std::optional<ZRGBA>& fillColour() const { return mFillColour; }
    const std::optional<ZRGBA>& strokeColour() const { return mStrokeColour; }

protected:
    QPainter* mContext;
    double mFontSize;
    uint8_t mFace;
    uint32_t mCount = 0;
    const uint16_t* mGlyphs = nullptr;
    const double* mXPositions = nullptr;

    ZTextMode mTextMode = ZTextMode::fill;
    double mLineWidth = 0;
    QTransform mTextMatrix;
    std::optional<ZRGBA> mFillColour, mStrokeColour;
};

// The face emulation for a font style's drawing font: the text matrix from the style's slant
// and extension (or the face's italic, condense and extend) and the run's quarter turn.
class ZCGWithQDFace : public ZQDFaceInCG {
public:
    // The shadow of the shadow face is the render context's: an offset in device pixels
    // (y down), drawn in black at half alpha under every glyph while it is set.
    ZCGWithQDFace(ZRenderContext& render, QPainter* context, const ZBFontStyle& style, bool rotated);
    ~ZCGWithQDFace() override;

    bool hasFont() const { return mFont != nullptr; }
    void showAt(double x, double y) override;

private:
    ZRenderContext& mRender;
    const QRawFont* mFont = nullptr;
};

// Draws the run with the style's font file; false when the style has none.
bool drawGlyphsWithCGFont(ZRenderContext& render, QPainter* context, uint32_t count, const uint16_t* glyphs,
                          const double* xPositions, const ZBFontStyle& style, bool rotated, double baseline);

// ---- vertical forms

struct SVerticalForm {
    uint16_t unicode = 0;  // the vertical presentation form, 0 for none
    uint16_t cid = 0;      // the vertical glyph in Adobe-Japan1 order, 0 for none
};
SVerticalForm verticalFormForUnicode(uint16_t unicode);
// Keyed by the two-byte Shift-JIS code of the horizontal character.
SVerticalForm verticalFormForSJIS(uint16_t sjis);

// The glyph that draws a character upright in vertical writing with this font: the CID for a
// CID-keyed Adobe-Japan1 font; else the vertical form's own character when the font has it;
// else the font's vertical alternate ('vert'); else the character's glyph. 0 when the font
// has none of them.
uint16_t verticalGlyphForCharacter(ZRenderContext& render, ZBFont* font, uint32_t unicode, const SVerticalForm& form);
