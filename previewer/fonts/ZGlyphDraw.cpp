/*
 * Turns character codes into glyph runs and hands them to the painter, batching neighbours that
 * share a style, a baseline and a way of drawing. ZGlyphDraw and ZGlyphRun each keep one pending
 * run; a change in any of these flushes it first, since flushing draws with the state stored at
 * that moment. Runs end up in drawUnicodeRun or drawGlyphRun, which meet in drawResolvedGlyphs.
 * The caller has to flush at the end, or the last horizontal run stays pending. The scratch
 * buffers of the render context are reused from run to run.
 */
#include "ZGlyphDraw.h"

#include "StringUtils.h"
#include "ZBFont.h"
#include "ZBTFM.h"
#include "ZQDFaceInCG.h"
#include "ZRenderContext.h"

#include <QColor>
#include <QPainter>
#include <QRawFont>

#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace {

// Each font is warned about once for the program, whichever book draws it.
std::mutex gWarningsLock;

// insert reports true only for a name not yet in the set, so a repeated failure stays silent. The
// one lock covers both warning sets, which are touched only here.
void logOnce(std::set<QString>& names, const char* format, const QString& psName)
{
    std::lock_guard<std::mutex> guard(gWarningsLock);
    if (names.insert(psName).second)
        qWarning(format, qPrintable(psName));
}

std::set<QString>& unicodeWarnings()
{
    static std::set<QString> names;
    return names;
}

std::set<QString>& glyphWarnings()
{
    static std::set<QString> names;
    return names;
}

QColor toQColor(const ZRGBA& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// Draws glyph ids with the face emulation in the colour of TeX characters.
bool drawResolvedGlyphs(ZRenderContext& render, QPainter* context, size_t count, const uint32_t* glyphs,
                        const double* xPositions, const ZBFontStyle& style, bool rotated, double baseline)
{
    if (!count)
        return true;
    // The buffer belongs to the render context and is overwritten by the next run. It is separate
    // from render.glyphs, which may be the source of this copy.
    std::vector<uint16_t>& ids = render.glyphIds;
    ids.resize(count);
    for (size_t i = 0; i < count; ++i)
        ids[i] = uint16_t(glyphs[i]);
    // The face drawing takes its default fill and stroke colour from the pen, so the text colour
    // has to be in place before the call.
    const QColor colour = toQColor(render.textColour);
    if (context->pen().color() != colour)
        context->setPen(colour);
    return drawGlyphsWithCGFont(render, context, uint32_t(count), ids.data(), xPositions, style, rotated, baseline);
}

}  // namespace

// ---- ZCharsLocsBuff

void ZCharsLocsBuff::append(uint32_t code, double x)
{
    // take() only marks the run as taken. The old contents are dropped here, at the first append
    // after it, so the pointers it gave out stay readable until then.
    if (emptied) {
        codes.clear();
        xPositions.clear();
    }
    codes.push_back(code);
    xPositions.push_back(x);
    emptied = false;
}

size_t ZCharsLocsBuff::take(const uint32_t** outCodes, const double** outX)
{
    const size_t n = emptied ? 0 : codes.size();
    *outCodes = codes.data();
    *outX = xPositions.data();
    emptied = true;
    return n;
}

// ---- code conversion

uint32_t unicodeForCodeInEncoding(uint32_t encoding, uint32_t code)
{
    // For example, code 0x82A0 becomes the bytes 0x82 and 0xA0, which Shift JIS decodes to U+3042,
    // while 0x41 stays a single byte.
    char bytes[2];
    uint64_t length = 0;
    if (code > 255) {
        bytes[0] = char(code >> 8 & 0xFF);
        bytes[1] = char(code & 0xFF);
        length = 2;
    } else {
        bytes[0] = char(code);
        length = 1;
    }
    std::optional<QString> s = stringFromBytes(bytes, length, CFStringEncoding(encoding));
    if ((!s || s->isEmpty()) && encoding == kCFStringEncodingDOSJapanese)
        s = stringFromBytes(bytes, length, kCFStringEncodingMacJapanese);
    // A code that stands for no single character draws nothing: the code's own number would
    // be some unrelated character.
    uint32_t unicode = 0;
    // One UTF-16 unit is the character itself and a surrogate pair is joined into one code point;
    // any other result leaves 0.
    if (s && s->size() == 1)
        unicode = s->at(0).unicode();
    else if (s && s->size() == 2 && s->at(0).isHighSurrogate() && s->at(1).isLowSurrogate())
        unicode = QChar::surrogateToUcs4(s->at(0), s->at(1));
    return unicode;
}

uint32_t unicodeForCodeInStyle(ZRenderContext& render, uint32_t code, const ZDrawStyle& style)
{
    const ZBFontSpecPtr spec = style.effectiveFontSpec();
    // A style without a font is read as Mac Roman, the same fallback as in ZGlyphRun::setStyle, so
    // both decode a code alike.
    ZBFont* font = spec ? spec->font() : nullptr;
    return render.unicodeForCode(font ? font->fontCFEnc() : kCFStringEncodingMacRoman, code);
}

// ---- run drawing

bool drawUnicodeRun(ZRenderContext& render, QPainter* context, size_t count, const uint32_t* codes,
                    const double* xPositions, const ZBFontStyle& style, bool rotated, double baseline)
{
    if (!context || !count)
        return false;
    const QRawFont* raw = style.canDrawWithNSFont() ? render.rawFont(style.fontToDraw(), style.fontSize()) : nullptr;
    if (!raw) {
        logOnce(unicodeWarnings(), "Can't draw unicodes: %s", style.psName());
        return false;
    }
    std::vector<uint32_t>& glyphs = render.glyphs;
    glyphs.resize(count);
    for (size_t i = 0; i < count; ++i) {
        QChar units[2];
        int n = 1;
        // Qt takes UTF-16, so U+20BB7 goes in as the pair 0xD842 0xDFB7.
        if (codes[i] > 0xFFFF) {
            units[0] = QChar::highSurrogate(codes[i]);
            units[1] = QChar::lowSurrogate(codes[i]);
            n = 2;
        } else {
            units[0] = QChar(char16_t(codes[i]));
        }
        quint32 g[2] = {0, 0};
        int numGlyphs = 2;
        // A character the font cannot map takes glyph 0, the missing glyph, instead of being
        // skipped: the glyph array has to stay in step with xPositions.
        if (!raw->glyphIndexesForChars(units, n, g, &numGlyphs) || numGlyphs < 1)
            g[0] = 0;
        glyphs[i] = g[0];
    }
    return drawResolvedGlyphs(render, context, count, glyphs.data(), xPositions, style, rotated, baseline);
}

bool drawGlyphRun(ZRenderContext& render, QPainter* context, size_t count, const uint32_t* glyphs,
                  const double* xPositions, const ZBFontStyle& style, bool rotated, double baseline)
{
    if (!context || !count)
        return false;
    // The raw font is fetched only to see that it exists; the face drawing looks it up again and
    // asks for a different one for PDF output.
    if (!(style.canDrawWithNSFont() || style.canDrawWithCGFont()) ||
        !render.rawFont(style.fontToDraw(), style.fontSize())) {
        logOnce(glyphWarnings(), "Can't draw glyphs: %s", style.psName());
        return false;
    }
    return drawResolvedGlyphs(render, context, count, glyphs, xPositions, style, rotated, baseline);
}

// ---- ZGlyphDraw

std::unique_ptr<ZGlyphDraw> makeGlyphDraw(ZRenderContext& render, const QString& texName, int otfType,
                                          const ZBFontSpecPtr& spec)
{
    if (otfType == 0 && spec && spec->font() && spec->font()->xscriptCode() == 1)
        return nullptr;
    return std::make_unique<ZGlyphDraw>(render, texName, otfType, spec);
}

ZGlyphDraw::ZGlyphDraw(ZRenderContext& render, const QString& texName, int otfType, const ZBFontSpecPtr& spec)
    : mRender(render), mTeXName(otfType == 0 ? texName : QString()), mOTFType(otfType)
{
    // Only otfType 0 keeps the TeX name, so for the other types loadCharMap never looks for a map.
    // The font size is not set here; it arrives through setDrawStyle.
    mDrawStyle.fontSpec = spec;
    mMode = mTeXName.isEmpty() ? (otfType == 1 ? kModeUnicode : otfType == 2 ? kModeGlyph : kModeNone) : kModeNone;
    if (spec && spec->font())
        mPSName = spec->font()->postscriptName();
    mFontStyle.setFontSpec(spec);
}

ZGlyphDraw::~ZGlyphDraw() = default;

bool ZGlyphDraw::loadCharMap()
{
    // The lookup is tried once: the name is cleared whether or not a map was found, so a missing
    // map is reported a single time.
    if (!mTeXName.isNull() && !mCharMap) {
        ZBFont* font = ZBFont::findFontFromName(mPSName);
        if (ZBTeXCharMapPtr map = ZBGlyphMaps::sharedGlyphMaps().charMapForTeXNameAndFont(mTeXName, font))
            mCharMap = std::make_shared<const ZBTeXCharMap>(map->copy());
        else
            reportMissingWithKey_name(QStringLiteral("MissingCharMap"), mTeXName);
        mTeXName = QString();
    }
    return mCharMap || mOTFType != 0;
}

void ZGlyphDraw::setDrawStyle(QPainter* context, const ZDrawStyle& style)
{
    // The mask 0x17f leaves out only 0x80, the slant bit that counts in merges alone. The flush
    // comes before the merge because the pending characters need the old font style and direction;
    // the effective font spec is taken after it, so that it reflects the merged overrides.
    const uint32_t d = mDrawStyle.scriptDifferences(style);
    if (!(d & 0x17f))
        return;
    flushRun(context);
    mDrawStyle.mergeFrom(style, kStyleAll);
    if (d & (kStyleFont | kStyleFace))
        mFontStyle.setFontSpec(mDrawStyle.effectiveFontSpec());
    if (d & kStyleSize)
        mFontStyle.setFontSize(mDrawStyle.size);
}

void ZGlyphDraw::drawChar(QPainter* context, uint32_t code, double x, double y, double dx, double dy)
{
    if (!context)
        return;
    int mode = kModeNone;
    uint32_t mapped = code;
    uint32_t unicode = 0;
    if (mOTFType == 2) {
        mode = kModeGlyph;
    } else if (mOTFType == 1) {
        mode = kModeUnicode;
        unicode = code;
    } else {
        loadCharMap();
        // A code beyond the map, or an entry with neither glyph nor character, draws nothing but
        // still ends the pending run.
        if (!mCharMap || code >= uint32_t(mCharMap->length())) {
            flushRun(context);
            return;
        }
        const SCharMapCode entry = mCharMap->charMapCodeAtIndex(qsizetype(code));
        // 0xFFFF marks an absent field. The glyph id wins when the entry has both.
        if (entry.glyph != 0xFFFF) {
            mode = kModeGlyph;
            mapped = entry.glyph;
        } else if (entry.unicode != 0xFFFF) {
            mode = kModeUnicode;
            mapped = entry.unicode;
        } else {
            flushRun(context);
            return;
        }
    }
    if (mDrawStyle.vertical) {
        flushRun(context);
        // Roman TFM characters are turned a quarter turn as a whole, so only upright
        // (OpenType JFM) characters take vertical forms.
        if (mode == kModeUnicode && mOTFType != 0 && unicode <= 0xFFFF) {
            // Only otfType 1 gets here, and the table's keys are 16 bits wide. When no vertical
            // glyph is found, the character keeps its code and mode and is drawn in its ordinary
            // shape.
            const SVerticalForm form = verticalFormForUnicode(uint16_t(unicode));
            if (form.unicode || form.cid) {
                if (const uint16_t g = verticalGlyphForCharacter(mRender, mFontStyle.fontToDraw(), unicode, form)) {
                    mode = kModeGlyph;
                    mapped = g;
                }
            }
        }
    }
    appendCode(context, mapped, mode, x, y, dx, dy);
}

void ZGlyphDraw::appendCode(QPainter* context, uint32_t code, int mode, double x, double y, double dx, double dy)
{
    if (mode == kModeNone) {
        flushRun(context);
        return;
    }
    // The offset counts only for upright characters in vertical writing; otherwise dx and dy are
    // ignored.
    if (mDrawStyle.vertical && mOTFType != 0) {
        x += dx;
        y += dy;
    }
    // Flush before mMode and mBaseline change, as flushRun draws with them. Baselines are compared
    // exactly, so the slightest difference in y starts a new run.
    if (!mRun.isEmpty() && (mode != mMode || y != mBaseline))
        flushRun(context);
    mMode = mode;
    mBaseline = y;
    mRun.append(code, x);
    if (mDrawStyle.vertical)
        flushRun(context);
}

void ZGlyphDraw::flushRun(QPainter* context)
{
    // Without a context the run stays pending, whereas ZGlyphRun::flush drops it.
    if (!context || mRun.isEmpty())
        return;
    const uint32_t* codes = nullptr;
    const double* xs = nullptr;
    const size_t n = mRun.take(&codes, &xs);
    const bool rotated = mDrawStyle.vertical && mOTFType == 0;
    if (mMode == kModeUnicode)
        drawUnicodeRun(mRender, context, n, codes, xs, mFontStyle, rotated, mBaseline);
    else
        drawGlyphRun(mRender, context, n, codes, xs, mFontStyle, rotated, mBaseline);
}

void ZGlyphDraw::discardRun()
{
    const uint32_t* codes = nullptr;
    const double* xs = nullptr;
    mRun.take(&codes, &xs);
}

uint32_t ZGlyphDraw::mappedCharCode(uint32_t code)
{
    if (mOTFType == 1)
        return code;
    // A glyph id does not tell the character. A map entry that holds only a glyph id gives 0 below
    // for the same reason.
    if (mOTFType == 2)
        return 0;
    loadCharMap();
    if (!mCharMap || code >= uint32_t(mCharMap->length()))
        return 0;
    const uint16_t u = mCharMap->charMapCodeAtIndex(qsizetype(code)).unicode;
    return u == 0xFFFF ? 0 : u;
}

// ---- ZGlyphRun

ZGlyphRun::ZGlyphRun(ZRenderContext& render) : mRender(render) {}
ZGlyphRun::~ZGlyphRun() = default;

void ZGlyphRun::setStyle(const ZDrawStyle& style)
{
    if (!mRunFontStyle)
        mRunFontStyle = std::make_unique<ZBFontStyle>();
    const ZBFontSpecPtr spec = style.effectiveFontSpec();
    mRunFontStyle->setFontSpec(spec);
    mRunFontStyle->setFontSize(style.size);
    ZBFont* font = spec ? spec->font() : nullptr;
    mEncoding = font ? font->fontCFEnc() : kCFStringEncodingMacRoman;
}

void ZGlyphRun::appendGlyph(QPainter* context, uint32_t code, const ZDrawStyle& style, double x, double y, double dx,
                            double dy)
{
    // flush() puts the old run's style into mRunFontStyle and mEncoding, so the new style has to
    // be set after it. With no run pending, mDrawStyle may be out of date, which is why an empty
    // run sets the style too.
    if (mRun.isEmpty() || mBaseline != y || mDrawStyle.differences(style) != 0) {
        flush(context);
        setStyle(style);
        mRotated = false;
    }
    if (style.vertical && code > 255) {
        const SVerticalForm form = verticalFormForSJIS(uint16_t(code));
        if (form.unicode || form.cid) {
            // The form is found by the two-byte code, but shaping needs the Unicode character.
            const uint32_t unicode = mRender.unicodeForCode(mEncoding, code);
            const ZBFontSpecPtr spec = style.effectiveFontSpec();
            if (const uint16_t g = verticalGlyphForCharacter(mRender, spec ? spec->font() : nullptr, unicode, form)) {
                // The pending run goes first to keep the drawing order. The form is drawn alone
                // because it is a glyph id, while the run holds Unicode characters.
                flush(context);
                drawSingleGlyph(context, g, style, x + dx, y + dy);
                return;
            }
        }
    }
    const bool rotated = style.vertical && code < 256;
    // A one-byte character in vertical writing is turned and stays at the given point; the others
    // are shifted.
    if (!rotated) {
        x += dx;
        y += dy;
    }
    const uint32_t unicode = mRender.unicodeForCode(mEncoding, code);
    if (!unicode)
        return;
    // y may have moved by dy since the first test, so the baseline is compared again in the form
    // in which it is stored.
    if (!mRun.isEmpty() && (mBaseline != y || mRotated != rotated))
        flush(context);
    mRun.append(unicode, x);
    mDrawStyle.mergeFrom(style, kStyleAll);
    mBaseline = y;
    mRotated = rotated;
    if (style.vertical)
        flush(context);
}

void ZGlyphRun::flush(QPainter* context)
{
    if (!mRun.isEmpty() && context) {
        setStyle(mDrawStyle);
        const uint32_t* codes = nullptr;
        const double* xs = nullptr;
        const size_t n = mRun.take(&codes, &xs);
        drawUnicodeRun(mRender, context, n, codes, xs, *mRunFontStyle, mRotated, mBaseline);
    }
    mRun.emptied = true;
}

void ZGlyphRun::drawSingleGlyph(QPainter* context, uint32_t glyph, const ZDrawStyle& style, double x, double y)
{
    // A font style of its own leaves mRunFontStyle as it was set for the run.
    if (!mGlyphFontStyle)
        mGlyphFontStyle = std::make_unique<ZBFontStyle>();
    mGlyphFontStyle->setFontSpec(style.effectiveFontSpec());
    mGlyphFontStyle->setFontSize(style.size);
    drawGlyphRun(mRender, context, 1, &glyph, &x, *mGlyphFontStyle, false, y);
}
