/*
 * Converts, stores and compares the values that make up a style. The three colours are reached
 * through a mode number, and a null colour stands for the default of its kind. compareQDStyles
 * goes through face, size and colours and gathers a flag for each kind that differs, leaving the
 * colours to styleColorsMatch, which relies on colorsAreEqual, colorIsBlack and colorIsWhite. The
 * face letters and the face bits share one table.
 */
#include "ZBQDStyle.h"

#include "ZAttrString.h"

#include <cmath>
#include <cstring>

namespace {
// A letter's position is its bit number: b is bit 0 and e is bit 6. Reordering the string changes
// what both conversions mean.
const char kFaceLetters[] = "biuosce";
}

std::shared_ptr<ZBQDStyle> ZBQDStyle::qdStyle()
{
    return std::make_shared<ZBQDStyle>();
}

std::shared_ptr<ZBQDStyle> ZBQDStyle::copy() const
{
    return std::make_shared<ZBQDStyle>(*this);
}

ZColorPtr ZBQDStyle::partColorForMode(uint32_t mode) const
{
    switch (uint8_t(mode)) {
    case 16: return mBackColor;
    case 32: return mFrameColor;
    default: return mCharColor;
    }
}

ZColorPtr ZBQDStyle::filledPartColorForMode(uint32_t mode) const
{
    if (ZColorPtr c = partColorForMode(mode))
        return c;
    return mode == 8 ? colorWithRGBA(0, 0, 0, 1) : colorWithRGBA(1, 1, 1, 1);
}

void ZBQDStyle::setPartColor_forMode(ZColorPtr color, uint32_t mode)
{
    if (mode == 32)
        mFrameColor = std::move(color);
    else if (mode == 16)
        mBackColor = std::move(color);
    else
        mCharColor = std::move(color);
}

QString faceLettersFromFlags(uint8_t face, bool upperCase)
{
    QString s;
    for (int i = 0; i < 7; ++i)
        if (face & (1u << i))
            s += QChar(upperCase ? kFaceLetters[i] - 'a' + 'A' : kFaceLetters[i]);
    return s;
}

uint8_t faceFlagsFromLetters(const QString* text, bool ignoreCase, bool* valid)
{
    if (valid)
        *valid = true;
    if (!text)
        return 0;
    const QString s = ignoreCase ? text->toLower() : *text;
    uint8_t face = 0;
    for (QChar c : s) {
        // Zero is ruled out because strchr would match the terminator, and non-ASCII characters
        // because narrowing to char would turn U+0162 into b.
        const char* p = c.unicode() < 128 && c.unicode() ? std::strchr(kFaceLetters, char(c.unicode())) : nullptr;
        if (!p) {
            if (valid)
                *valid = false;
            // One unknown letter discards the bits gathered so far: bx gives 0, not 1.
            return 0;
        }
        face |= uint8_t(1u << (p - kFaceLetters));
    }
    return face;
}

bool styleColorsMatch(const ZColorPtr& a, const ZColorPtr& b, bool whiteDefault)
{
    if (!a && !b)
        return true;
    if (a && b)
        return colorsAreEqual(a, b);
    const ZColorPtr& set = a ? a : b;
    return whiteDefault ? colorIsWhite(set) : colorIsBlack(set);
}

uint32_t compareQDStyles(const ZBQDStyle& a, const ZBQDStyle& b)
{
    uint32_t flags = 0;
    if (a.qdFace() != b.qdFace())
        flags |= kZStyleFace;
    // 12 and 12.005 count as one size, 12 and 12.02 do not.
    if (std::fabs(a.fontSize() - b.fontSize()) >= kZSizeTolerance)
        flags |= kZStyleSize;
    if (!styleColorsMatch(a.charColor(), b.charColor(), false))
        flags |= kZStyleForeColor;
    if (!styleColorsMatch(a.backColor(), b.backColor(), true))
        flags |= kZStyleBackColor;
    if (!styleColorsMatch(a.frameColor(), b.frameColor(), true))
        flags |= kZStyleFrameColor;
    return flags;
}

bool colorsAreEqual(const ZColorPtr& a, const ZColorPtr& b)
{
    // Two nulls do not pass here and come out unequal below, so styleColorsMatch settles that case
    // before it calls.
    if (a && a == b)
        return true;
    if (!a || !b)
        return false;
    return std::fabs(a->red - b->red) <= 0.001 && std::fabs(a->green - b->green) <= 0.001 &&
           std::fabs(a->blue - b->blue) <= 0.001;
}

bool colorIsBlack(const ZColorPtr& c)
{
    return c && std::fabs(c->red) <= 0.001 && std::fabs(c->green) <= 0.001 && std::fabs(c->blue) <= 0.001;
}

bool colorIsWhite(const ZColorPtr& c)
{
    return c && std::fabs(c->red - 1) <= 0.001 && std::fabs(c->green - 1) <= 0.001 && std::fabs(c->blue - 1) <= 0.001;
}

void getRGBAOfColor(const ZColorPtr& c, double* r, double* g, double* b, double* a)
{
    *r = c ? c->red : 0;
    *g = c ? c->green : 0;
    *b = c ? c->blue : 0;
    *a = c ? c->alpha : 1;
}

ZColorPtr colorWithRGBA(double r, double g, double b, double a)
{
    return ZColor::make(r, g, b, a);
}
