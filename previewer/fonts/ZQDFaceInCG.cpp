/*
 * Draws runs of glyph ids with emulated faces and finds the vertical forms of characters.
 * drawGlyphsWithCGFont builds a ZCGWithQDFace, which picks the raw font and a matrix for slant,
 * extension and rotation; drawAt then works out the stroke widths and calls showAt once, or twice
 * for outline, with the text mode and colours set for each pass. showAt paints the run as filled
 * glyphs or as paths. Separately, verticalFormForUnicode and verticalFormForSJIS look a character
 * up in one shared table, and verticalGlyphForCharacter turns the result into a glyph of a given
 * font.
 */
#include "ZQDFaceInCG.h"

#include "StringUtils.h"
#include "ZBFont.h"
#include "ZBFontStyle.h"
#include "ZRenderContext.h"

#include <QColor>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <hb.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Guards gTextColour, whose four components have to be read and written as one; the getter
// therefore returns a copy.
std::mutex gTextColourLock;
ZRGBA gTextColour{0, 0, 0, 1};
ZRGBA gOutlineFill{1, 1, 1, 1};

QColor qColorOf(const ZRGBA& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

}  // namespace

void setTextSystemDrawColor(const ZRGBA& colour)
{
    std::lock_guard<std::mutex> guard(gTextColourLock);
    gTextColour = colour;
}

ZRGBA textSystemDrawColor()
{
    std::lock_guard<std::mutex> guard(gTextColourLock);
    return gTextColour;
}

// Gives a reference to the global itself, so what it reads follows the StOutlineFillColor in force
// at that moment.
const ZRGBA& outlineFillColor()
{
    return gOutlineFill;
}

double thickStrokeRatio()
{
    return StThickCharStroke::currentStrokeRatio();
}

// The previous colour is kept for the destructor, so nested objects restore it in turn as long as
// they end in reverse order of creation, as locals do.
StOutlineFillColor::StOutlineFillColor(bool black) : mSaved(gOutlineFill)
{
    gOutlineFill = black ? ZRGBA{0, 0, 0, 1} : ZRGBA{1, 1, 1, 1};
}

StOutlineFillColor::~StOutlineFillColor()
{
    gOutlineFill = mSaved;
}

// ---- ZQDFaceInCG

ZQDFaceInCG::ZQDFaceInCG(QPainter* context, double fontSize, uint8_t face)
    : mContext(context), mFontSize(fontSize), mFace(face)
{
}

ZQDFaceInCG::~ZQDFaceInCG() = default;

// Only the pointers are kept: both arrays need count entries and have to outlive the drawing.
void ZQDFaceInCG::setRun(uint32_t count, const uint16_t* glyphs, const double* xPositions)
{
    mCount = count;
    mGlyphs = glyphs;
    mXPositions = xPositions;
}

bool ZQDFaceInCG::strokeWidths(double* outer, double* inner) const
{
    // A false result leaves both outputs untouched and means a plain fill.
    if ((thickStrokeRatio() == 0 && !(mFace & (kQDBold | kQDOutline))) || mFontSize == 0)
        return false;
    double o = 0, i = 0;
    // At size 10, outline gives outer 0.8 and inner 0, bold outline gives 1.2 and 0.4, and bold
    // alone gives outer 0.4. Half of a stroke falls outside the contour, hence the factor 2 on the
    // outline figures.
    if (mFace & kQDOutline) {
        const double w = (mFace & kQDBold) ? 0.06 : 0.04;
        o = 2 * w * mFontSize;
        i = 2 * (w - 0.04) * mFontSize;
    } else if (mFace & kQDBold) {
        o = 0.04 * mFontSize;
    }
    // The thick stroke comes on top of any face: a ratio of 0.01 at size 10 adds 0.2, which is 0.1
    // on each side of the contour.
    if (thickStrokeRatio() != 0)
        o += 2 * thickStrokeRatio() * mFontSize;
    *outer = o;
    *inner = i;
    return true;
}

void ZQDFaceInCG::drawAt(double x, double y)
{
    mFillColour.reset();
    mStrokeColour.reset();
    double outer = 0, inner = 0;
    if (!strokeWidths(&outer, &inner)) {
        showAt(x, y);
        return;
    }
    // Outline takes two passes: a wide stroke in the current colour, then the fill colour over its
    // inner part, which leaves a rim. For bold outline at size 10 the first reaches 0.6 beyond the
    // contour and the second 0.2, so the rim is 0.4, as wide as for plain outline but further out.
    if (mFace & kQDOutline) {
        mTextMode = ZTextMode::stroke;
        // A pen of width 0 is a cosmetic one-pixel line in Qt whatever the scale, so a tiny width
        // is used instead.
        mLineWidth = outer > 0 ? outer : 0.0001;
        showAt(x, y);
        mTextMode = ZTextMode::fillStroke;
        ZRGBA fill = gOutlineFill;
        // Opaque, or the stroke of the first pass would show through.
        fill.alpha = 1.0;
        mFillColour = fill;
        // Without an inner stroke the colour stays unset, and the hairline takes the pen's colour.
        if (inner > 0)
            mStrokeColour = fill;
        mLineWidth = inner != 0 ? std::fabs(inner) : 0.0001;
        showAt(x, y);
    } else if ((mFace & kQDBold) || thickStrokeRatio() != 0) {
        mTextMode = ZTextMode::fillStroke;
        mLineWidth = outer > 0 ? outer : 0.0001;
        showAt(x, y);
    } else {
        mTextMode = ZTextMode::fill;
        showAt(x, y);
    }
    mTextMode = ZTextMode::fill;
    mFillColour.reset();
    mStrokeColour.reset();
}

// ---- ZCGWithQDFace

ZCGWithQDFace::ZCGWithQDFace(ZRenderContext& render, QPainter* context, const ZBFontStyle& style, bool rotated)
    : ZQDFaceInCG(context, style.fontSize(), style.extraFace()), mRender(render)
{
    // A PDF (a printer or a file) embeds only installed fonts, with their text.
    const QPaintEngine* engine = context ? context->paintEngine() : nullptr;
    mFont = engine && engine->type() == QPaintEngine::Pdf ? render.pdfRawFont(style.fontToDraw(), style.fontSize())
                                                          : render.rawFont(style.fontToDraw(), style.fontSize());
    // Emulation steps in only where the font style has no slant of its own; the same goes for the
    // extension below.
    double slant = style.slant();
    if (slant == 0 && (mFace & kQDItalic))
        slant = 0.25;
    double extension = style.extension();
    // Here 0 means no extension. exp(0.2) is about 1.22 and exp(-0.2) about 0.82, factors that
    // cancel each other. Extend wins when both bits are set.
    if (extension == 0) {
        if (mFace & kQDExtend)
            extension = std::exp(0.2);
        else if (mFace & kQDCondense)
            extension = std::exp(-0.2);
    }
    QTransform m;
    // With y pointing down, this maps (1, 0) to (0, 1), a quarter turn clockwise.
    if (rotated)
        m = QTransform(0, 1, -1, 0, 0, 0);
    // Qt applies the left factor first, so shapes are slanted and widened upright and turned
    // afterwards. With y pointing down the slant needs its minus sign: at 0.25, a point 10 above
    // the baseline moves 2.5 to the right.
    if (slant != 0 || extension != 0)
        m = QTransform(extension != 0 ? extension : 1, 0, -slant, 1, 0, 0) * m;
    mTextMatrix = m;
}

ZCGWithQDFace::~ZCGWithQDFace() = default;

void ZCGWithQDFace::showAt(double x, double y)
{
    if (!mFont || !mCount || !mContext)
        return;
    QPainter* p = mContext;
    // Read before the shadow changes the pen. It serves for whichever of the two colours the pass
    // has not set.
    const QColor current = p->pen().color();
    const QColor fill = mFillColour ? qColorOf(*mFillColour) : current;
    const QColor stroke = mStrokeColour ? qColorOf(*mStrokeColour) : current;
    const bool plainMatrix = mTextMatrix.isIdentity();
    p->save();
    // The shadow is this same call repeated at an offset, with both colours replaced by
    // half-transparent black. Clearing shadowOffset first keeps the nested call from casting a
    // shadow of its own; everything is put back before the run itself is drawn on top.
    if (mRender.shadowOffset) {
        // The offset is the device's: taken back into user space for this drawing.
        const QTransform inverse = p->worldTransform().inverted();
        // Subtracting the mapped origin removes the translation and leaves a pure vector: under a
        // scale of 2, a device offset of (4, 4) becomes (2, 2).
        const QPointF d = inverse.map(*mRender.shadowOffset) - inverse.map(QPointF(0, 0));
        std::optional<QPointF> saved = mRender.shadowOffset;
        mRender.shadowOffset.reset();
        const std::optional<ZRGBA> fillKept = mFillColour, strokeKept = mStrokeColour;
        const QPen penKept = p->pen();
        mFillColour = ZRGBA{0, 0, 0, 0.5};
        mStrokeColour = ZRGBA{0, 0, 0, 0.5};
        p->setPen(QColor::fromRgbF(0, 0, 0, 0.5f));
        showAt(x + d.x(), y + d.y());
        p->setPen(penKept);
        mFillColour = fillKept;
        mStrokeColour = strokeKept;
        mRender.shadowOffset = saved;
    }
    // The origin moves to the first glyph, so the positions below are taken relative to
    // mXPositions[0].
    p->translate(x, y);
    if (mTextMode == ZTextMode::fill) {
        // The glyph run keeps the positions exact; the text matrix bends the shapes only,
        // so each position goes through its inverse.
        QVector<quint32> indexes(static_cast<qsizetype>(mCount));
        QVector<QPointF> positions(static_cast<qsizetype>(mCount));
        const QTransform inverse = plainMatrix ? QTransform() : mTextMatrix.inverted();
        for (uint32_t i = 0; i < mCount; ++i) {
            indexes[i] = mGlyphs[i];
            // With an extension of 1.25, a glyph 10 units along is placed at 8 and the matrix
            // brings it back to 10. A rotated run likewise keeps its spacing along x; only the
            // shapes turn.
            const QPointF at(mXPositions[i] - mXPositions[0], 0);
            positions[i] = plainMatrix ? at : inverse.map(at);
        }
        QGlyphRun run;
        run.setRawFont(*mFont);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        // Combined with the translation above instead of replacing it, so the bending is centred
        // on the first glyph's origin.
        if (!plainMatrix)
            p->setTransform(mTextMatrix, true);
        p->setPen(fill);
        p->drawGlyphRun(QPointF(0, 0), run);
    } else {
        QPainterPath path;
        // Winding fill keeps contours that overlap in the same direction solid, where the odd-even
        // rule would leave holes.
        path.setFillRule(Qt::WindingFill);
        for (uint32_t i = 0; i < mCount; ++i) {
            QPainterPath g = mFont->pathForGlyph(mGlyphs[i]);
            // Each shape is bent before it is moved, so the spacing stays exact. The pen comes
            // later still, so the matrix does not distort the stroke width.
            path.addPath(mTextMatrix.map(g).translated(mXPositions[i] - mXPositions[0], 0));
        }
        if (mTextMode == ZTextMode::fillStroke)
            p->fillPath(path, fill);
        QPen pen(stroke, mLineWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        p->strokePath(path, pen);
    }
    p->restore();
}

bool drawGlyphsWithCGFont(ZRenderContext& render, QPainter* context, uint32_t count, const uint16_t* glyphs,
                          const double* xPositions, const ZBFontStyle& style, bool rotated, double baseline)
{
    ZCGWithQDFace face(render, context, style, rotated);
    // The font is checked before the count, so an empty run still tells whether there is a font to
    // draw with. xPositions[0] is read only once the count is known to be positive.
    if (!face.hasFont())
        return false;
    if (!count)
        return true;
    face.setRun(count, glyphs, xPositions);
    face.drawAt(xPositions[0], baseline);
    return true;
}

// ---- vertical forms

namespace {

// A `vertical` of 0 means that the row names no Unicode character for the form. `cid` serves
// directly as a glyph id, but only in fonts flagged cidKeyedJapan1.
struct SVerticalEntry {
    uint16_t horizontal, vertical, cid;
};

// To trace one row: for U+3001 a font flagged cidKeyedJapan1 gives glyph 7887; another font gives
// its glyph for U+FE11, or failing that, the shaped glyph of U+3001 itself.
const SVerticalEntry kVerticalForms[] = {
    // clang-format off
    {0x00B0, 0, 8269}, {0x2010, 0xFE32, 7893}, {0x2015, 0xFE31, 7892}, {0x2016, 0, 7895}, {0x2025, 0x205A, 7898}, {0x2026, 0x205D, 7897},
    {0x2032, 0, 8273}, {0x2033, 0, 8283}, {0x2190, 0x2191, 738}, {0x2191, 0x2192, 736}, {0x2192, 0x2193, 739}, {0x2193, 0x2190, 737},
    {0x21C4, 0x21C5, 8311}, {0x21C5, 0x21C4, 8310}, {0x21C6, 0, 8312}, {0x21E6, 0x21E7, 8012}, {0x21E7, 0x21E8, 8014}, {0x21E8, 0x21E9, 8011},
    {0x21E9, 0x21E6, 8013}, {0x239B, 0, 12148}, {0x239C, 0, 12168}, {0x239D, 0, 12147}, {0x239E, 0, 12150}, {0x239F, 0, 12168},
    {0x23A0, 0, 12149}, {0x23A1, 0, 12156}, {0x23A2, 0, 12168}, {0x23A3, 0, 12155}, {0x23A4, 0, 12158}, {0x23A5, 0, 12168},
    {0x23A6, 0, 12157}, {0x23A7, 0, 8168}, {0x23A8, 0, 8167}, {0x23A9, 0, 8166}, {0x23AA, 0, 12168}, {0x23AB, 0, 8172},
    {0x23AC, 0, 8171}, {0x23AD, 0, 8170}, {0x23B0, 0, 16350}, {0x23B1, 0, 16351}, {0x2500, 0x2502, 7481}, {0x2501, 0x2503, 7482},
    {0x2502, 0x2500, 7479}, {0x2503, 0x2501, 7480}, {0x2504, 0x2506, 7485}, {0x2505, 0x2507, 7486}, {0x2506, 0x2504, 7483}, {0x2507, 0x2505, 7484},
    {0x2508, 0x250A, 7489}, {0x2509, 0x250B, 7490}, {0x250A, 0x2508, 7487}, {0x250B, 0x2509, 7488}, {0x250C, 0x2510, 7495}, {0x250D, 0x2512, 7497},
    {0x250E, 0x2511, 7496}, {0x250F, 0x2513, 7498}, {0x2510, 0x2518, 7503}, {0x2511, 0x251A, 7505}, {0x2512, 0x2519, 7504}, {0x2513, 0x251B, 7506},
    {0x2514, 0x250C, 7491}, {0x2515, 0x250E, 7493}, {0x2516, 0x250D, 7492}, {0x2517, 0x250F, 7494}, {0x2518, 0x2514, 7499}, {0x2519, 0x2516, 7501},
    {0x251A, 0x2515, 7500}, {0x251B, 0x2517, 7502}, {0x251C, 0x252C, 7523}, {0x251D, 0x2530, 7527}, {0x251E, 0x252E, 7525}, {0x251F, 0x252D, 7524},
    {0x2520, 0x252F, 7526}, {0x2521, 0x2532, 7529}, {0x2522, 0x2531, 7528}, {0x2523, 0x2533, 7530}, {0x2524, 0x2534, 7531}, {0x2525, 0x2538, 7535},
    {0x2526, 0x2536, 7533}, {0x2527, 0x2535, 7532}, {0x2528, 0x2537, 7534}, {0x2529, 0x253A, 7537}, {0x252A, 0x2539, 7536}, {0x252B, 0x253B, 7538},
    {0x252C, 0x2524, 7515}, {0x252D, 0x2526, 7517}, {0x252E, 0x2527, 7518}, {0x252F, 0x2528, 7519}, {0x2530, 0x2525, 7516}, {0x2531, 0x2529, 7520},
    {0x2532, 0x252A, 7521}, {0x2533, 0x252B, 7522}, {0x2534, 0x251C, 7507}, {0x2535, 0x251E, 7509}, {0x2536, 0x251F, 7510}, {0x2537, 0x2520, 7511},
    {0x2538, 0x251D, 7508}, {0x2539, 0x2521, 7512}, {0x253A, 0x2522, 7513}, {0x253B, 0x2523, 7514}, {0x253D, 0x2540, 7543}, {0x253E, 0x2541, 7544},
    {0x253F, 0x2542, 7545}, {0x2540, 0x253E, 7541}, {0x2541, 0x253D, 7540}, {0x2542, 0x253F, 7542}, {0x2543, 0x2544, 7547}, {0x2544, 0x2546, 7549},
    {0x2545, 0x2543, 7546}, {0x2546, 0x2545, 7548}, {0x2547, 0x254A, 7553}, {0x2548, 0x2549, 7552}, {0x2549, 0x2547, 7550}, {0x254A, 0x2548, 7551},
    {0x261C, 0x261D, 8221}, {0x261D, 0x261E, 8219}, {0x261E, 0x261F, 8222}, {0x261F, 0x261C, 8220}, {0x2702, 0, 12178}, {0x27A1, 0x2B07, 8209},
    {0x3001, 0xFE11, 7887}, {0x3002, 0xFE12, 7888}, {0x3008, 0xFE3F, 7907}, {0x3009, 0xFE40, 7908}, {0x300A, 0xFE3D, 7909}, {0x300B, 0xFE3E, 7910},
    {0x300C, 0xFE41, 7911}, {0x300D, 0xFE42, 7912}, {0x300E, 0xFE43, 7913}, {0x300F, 0xFE44, 7914}, {0x3010, 0xFE3B, 7915}, {0x3011, 0xFE3C, 7916},
    {0x3014, 0xFE39, 7901}, {0x3015, 0xFE3A, 7902}, {0x3016, 0, 16329}, {0x3017, 0, 16330}, {0x3018, 0, 12139}, {0x3019, 0, 12140},
    {0x301C, 0, 7894}, {0x301D, 0, 7956}, {0x301F, 0, 7957}, {0x3041, 0, 7918}, {0x3043, 0, 7919}, {0x3045, 0, 7920},
    {0x3047, 0, 7921}, {0x3049, 0, 7922}, {0x3063, 0, 7923}, {0x3083, 0, 7924}, {0x3085, 0, 7925}, {0x3087, 0, 7926},
    {0x308E, 0, 7927}, {0x3095, 0, 8264}, {0x3096, 0, 8265}, {0x309B, 0, 8272}, {0x309C, 0, 8271}, {0x30A0, 0, 16331},
    {0x30A1, 0, 7928}, {0x30A3, 0, 7929}, {0x30A5, 0, 7930}, {0x30A7, 0, 7931}, {0x30A9, 0, 7932}, {0x30C3, 0, 7933},
    {0x30E3, 0, 7934}, {0x30E5, 0, 7935}, {0x30E7, 0, 7936}, {0x30EE, 0, 7937}, {0x30F5, 0, 7938}, {0x30F6, 0, 7939},
    {0x30FC, 0, 7891}, {0x31F0, 0, 16333}, {0x31F1, 0, 16334}, {0x31F2, 0, 16335}, {0x31F3, 0, 16336}, {0x31F4, 0, 16337},
    {0x31F5, 0, 16338}, {0x31F6, 0, 16339}, {0x31F7, 0, 16340}, {0x31F8, 0, 16341}, {0x31F9, 0, 16342}, {0x31FA, 0, 16344},
    {0x31FB, 0, 16345}, {0x31FC, 0, 16346}, {0x31FD, 0, 16347}, {0x31FE, 0, 16348}, {0x31FF, 0, 16349}, {0x3300, 0, 8350},
    {0x3301, 0, 11958}, {0x3302, 0, 11959}, {0x3303, 0, 8338}, {0x3304, 0, 11960}, {0x3305, 0, 8333}, {0x3306, 0, 11961},
    {0x3307, 0, 11965}, {0x3308, 0, 11963}, {0x3309, 0, 11968}, {0x330A, 0, 11966}, {0x330B, 0, 11970}, {0x330C, 0, 11972},
    {0x330D, 0, 7950}, {0x330E, 0, 11973}, {0x330F, 0, 11974}, {0x3310, 0, 11975}, {0x3311, 0, 11976}, {0x3312, 0, 11977},
    {0x3313, 0, 11978}, {0x3314, 0, 7941}, {0x3315, 0, 8340}, {0x3316, 0, 8330}, {0x3317, 0, 11980}, {0x3318, 0, 8339},
    {0x3319, 0, 11982}, {0x331A, 0, 11984}, {0x331B, 0, 11985}, {0x331C, 0, 11986}, {0x331D, 0, 11987}, {0x331E, 0, 8353},
    {0x331F, 0, 11988}, {0x3320, 0, 11989}, {0x3321, 0, 11990}, {0x3322, 0, 8329}, {0x3323, 0, 8348}, {0x3324, 0, 11991},
    {0x3325, 0, 11993}, {0x3326, 0, 7951}, {0x3327, 0, 7945}, {0x3328, 0, 11996}, {0x3329, 0, 11997}, {0x332A, 0, 8356},
    {0x332B, 0, 7953}, {0x332D, 0, 11999}, {0x332E, 0, 12002}, {0x332F, 0, 12003}, {0x3330, 0, 12004}, {0x3331, 0, 8358},
    {0x3332, 0, 12005}, {0x3333, 0, 8334}, {0x3334, 0, 12008}, {0x3335, 0, 12009}, {0x3336, 0, 7947}, {0x3337, 0, 12014},
    {0x3338, 0, 12016}, {0x3339, 0, 8343}, {0x333A, 0, 12017}, {0x333B, 0, 8349}, {0x333C, 0, 12010}, {0x333D, 0, 12018},
    {0x333E, 0, 12020}, {0x333F, 0, 12021}, {0x3340, 0, 12022}, {0x3341, 0, 12019}, {0x3342, 0, 8347}, {0x3343, 0, 12023},
    {0x3344, 0, 12024}, {0x3345, 0, 12025}, {0x3346, 0, 12026}, {0x3347, 0, 8357}, {0x3348, 0, 12027}, {0x3349, 0, 7940},
    {0x334A, 0, 7954}, {0x334B, 0, 12028}, {0x334C, 0, 12029}, {0x334D, 0, 7943}, {0x334E, 0, 8337}, {0x334F, 0, 12030},
    {0x3350, 0, 12031}, {0x3351, 0, 7948}, {0x3352, 0, 12034}, {0x3353, 0, 12038}, {0x3354, 0, 12035}, {0x3355, 0, 12039},
    {0x3356, 0, 12040}, {0x3357, 0, 8344}, {0x337F, 0, 8324}, {0xFF08, 0xFE35, 7899}, {0xFF09, 0xFE36, 7900}, {0xFF0C, 0xFE10, 8268},
    {0xFF0E, 0, 8274}, {0xFF1D, 0, 7917}, {0xFF3B, 0xFE47, 7903}, {0xFF3D, 0xFE48, 7904}, {0xFF3F, 0xFE33, 7890}, {0xFF5B, 0xFE37, 7905},
    {0xFF5C, 0, 7896}, {0xFF5D, 0xFE38, 7906}, {0xFF5E, 0, 7894}, {0xFF5F, 0, 12141}, {0xFF60, 0, 12142}, {0xFFE3, 0, 7889},
    // clang-format on
};

// Two indexes over the same rows: ZGlyphDraw comes with Unicode characters, ZGlyphRun with
// two-byte codes.
struct SVerticalTables {
    std::unordered_map<uint16_t, SVerticalForm> byUnicode;
    std::unordered_map<uint16_t, SVerticalForm> bySJIS;
};

const SVerticalTables& verticalTables()
{
    // Built at the first lookup. C++ initialises a static local once even when several threads
    // arrive together, and the tables are only read afterwards.
    static const SVerticalTables tables = [] {
        SVerticalTables t;
        for (const SVerticalEntry& e : kVerticalForms) {
            const SVerticalForm form{e.vertical, e.cid};
            t.byUnicode.emplace(e.horizontal, form);
            const QString s(QChar(char16_t(e.horizontal)));
            const std::optional<QByteArray> sjis = dataFromString(s, kCFStringEncodingDOSJapanese);
            // Rows without a two-byte code can be found by Unicode only. U+3001 encodes as 0x81
            // 0x41 and gets the key 0x8141. Should two rows share a code, emplace keeps the
            // earlier one.
            if (sjis && sjis->size() == 2 && uint8_t(sjis->at(0)) >= 0x80)
                t.bySJIS.emplace(uint16_t(uint8_t(sjis->at(0)) << 8 | uint8_t(sjis->at(1))), form);
        }
        return t;
    }();
    return tables;
}

// The glyph of a character after top-to-bottom shaping, which applies 'vert' and 'vrt2'.
uint16_t shapedVerticalGlyph(SVerticalFont& v, uint32_t unicode)
{
    // Results are cached with the font, a 0 for failure included, so a character is not shaped
    // again.
    auto it = v.glyphs.find(unicode);
    if (it != v.glyphs.end())
        return it->second;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, &unicode, 1, 0, 1);
    hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
    // Guessing fills in the script and language for shaping. The direction is set again after it,
    // so that shaping runs top to bottom in any case.
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
    hb_shape(v.font, buffer, nullptr, 0);
    unsigned int length = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &length);
    // The info array belongs to the buffer and has to be read before the buffer is destroyed. A
    // result of several glyphs counts as none, since the callers draw a single one.
    const uint16_t glyph = length == 1 ? uint16_t(info[0].codepoint) : 0;
    hb_buffer_destroy(buffer);
    v.glyphs.emplace(unicode, glyph);
    return glyph;
}

}  // namespace

SVerticalForm verticalFormForUnicode(uint16_t unicode)
{
    const auto& t = verticalTables().byUnicode;
    auto it = t.find(unicode);
    // Callers take a form with both fields 0 as a character that has no vertical form.
    return it == t.end() ? SVerticalForm{} : it->second;
}

SVerticalForm verticalFormForSJIS(uint16_t sjis)
{
    const auto& t = verticalTables().bySJIS;
    auto it = t.find(sjis);
    return it == t.end() ? SVerticalForm{} : it->second;
}

// Tries the sources in a fixed order: the row's cid, the font's glyph for the row's Unicode form,
// then shaping. With 0 the callers fall back to the ordinary character.
uint16_t verticalGlyphForCharacter(ZRenderContext& render, ZBFont* font, uint32_t unicode, const SVerticalForm& form)
{
    SVerticalFont* v = render.verticalFont(font);
    if (!v)
        return 0;
    if (v->cidKeyedJapan1 && form.cid)
        return form.cid;
    hb_codepoint_t glyph = 0;
    // The second test on glyph rejects 0, the missing glyph, so that shaping still gets its turn.
    if (form.unicode && hb_font_get_nominal_glyph(v->font, form.unicode, &glyph) && glyph)
        return uint16_t(glyph);
    // Shaping starts from the original character, not the form, and so also serves rows without a
    // Unicode form. In a font without vertical substitutions it can yield the ordinary glyph.
    if (const uint16_t shaped = shapedVerticalGlyph(*v, unicode))
        return shaped;
    return 0;
}
