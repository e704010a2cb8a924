/*
 * Holds the shared defaults in memory. Setters with a limit silently drop a value outside it and
 * keep the old one, so a caller that must know has to read the value back. TeX colours and the
 * font names are created on first request. Fonts are stored as names and turned into a ZBBiFont
 * only when asked for.
 */
#include "ZBDocDefaults.h"

#include "ZAttrString.h"
#include "ZBBiFont.h"
#include "ZBEncoding.h"

#include <cmath>

ZBDocDefaults& ZBDocDefaults::sharedDocDefaults()
{
    static ZBDocDefaults defaults;
    return defaults;
}

// The second encoding is copied from the first, which relies on mEncoding being declared before it
// in the class.
ZBDocDefaults::ZBDocDefaults()
    : mEncoding(ZBEncoding::encodingWithCFEnc(kCFStringEncodingDOSJapanese)), mEncodingForOldEncoding(mEncoding)
{
}

// The ratio is in fractions of the screen and is judged against the screen frame held now, so that
// frame has to be set first. On 1280 by 800, a width of 0.05 gives 64 points and is refused.
void ZBDocDefaults::setWindowFrameRatio(const QRectF& ratio)
{
    const QRectF& screen = mScreenVisibleFrame;
    const double width = ratio.width() * screen.width();
    const double height = ratio.height() * screen.height();
    const bool onScreen =
        ratio.x() >= 0 && ratio.y() >= 0 && ratio.x() + ratio.width() <= 1 && ratio.y() + ratio.height() <= 1;
    if (width >= 100 && height >= 100 && onScreen) {
        mWindowFrameRatio = ratio;
    }
}

const ZBEncoding* ZBDocDefaults::encodingForOldEncoding()
{
    // The check sits here because the setter stores whatever it is given.
    if (!mEncodingForOldEncoding || mEncodingForOldEncoding->isMacClassic()) {
        mEncodingForOldEncoding = ZBEncoding::encodingWithCFEnc(kCFStringEncodingUTF8);
    }
    return mEncodingForOldEncoding;
}

void ZBDocDefaults::setCommentMark(const QString& mark)
{
    // Only null is refused; an empty, non-null text is stored.
    if (!mark.isNull()) {
        mCommentMark = mark;
    }
}

void ZBDocDefaults::setFontSizeAdjustMode(int32_t mode)
{
    if (mode >= 0 && mode <= 2) {
        mFontSizeAdjustMode = mode;
    }
}

void ZBDocDefaults::getSplitLinesNumChars_countsJapanese2(int32_t* outNumChars, bool* outCountsJapanese2) const
{
    if (outNumChars) {
        *outNumChars = mSplitLinesNumChars;
    }
    if (outCountsJapanese2) {
        *outCountsJapanese2 = mSplitLinesCountsJapanese2;
    }
}

void ZBDocDefaults::setSplitLinesNumChars_countsJapanese2(int32_t numChars, bool countsJapanese2)
{
    if (numChars > 0) {
        mSplitLinesNumChars = numChars;
    }
    mSplitLinesCountsJapanese2 = countsJapanese2;
}

void ZBDocDefaults::setSizingScale(double v)
{
    // A NaN fails this comparison too and leaves the old scale.
    if (v >= 0.01) {
        mSizingScale = v;
    }
}

void ZBDocDefaults::setTabNumChars(double v)
{
    if (v > 0) {
        mTabNumChars = v;
    }
}

void ZBDocDefaults::setBracketTiming(double v)
{
    if (v > 0) {
        mBracketTiming = v;
    }
}

std::shared_ptr<const ZColor> ZBDocDefaults::colorForTeX(int category)
{
    if (category < 1 || category > 5) {
        return nullptr;
    }
    // A reference into the array, so the default made below stays in its slot. The category is the
    // index, which leaves slot 0 unused.
    auto& held = mTeXColors[size_t(category)];
    if (!held) {
        switch (category) {
        case 2: held = ZColor::make(1, 0, 0.75, 1); break;
        case 3: held = ZColor::make(1, 0, 0, 1); break;   // red
        default: held = ZColor::make(0, 0, 1, 1); break;  // blue
        }
    }
    return held;
}

void ZBDocDefaults::setColor_forTeX(const std::shared_ptr<const ZColor>& color, int category)
{
    if (color && category >= 1 && category <= 5) {
        mTeXColors[size_t(category)] = color;
    }
}

const ZBDocFontPair& ZBDocDefaults::biFont()
{
    if (!mBiFont) {
        mBiFont = std::make_unique<ZBDocFontPair>(
            ZBDocFontPair{QStringLiteral("Courier"), QStringLiteral("HiraMinPro-W3"), 12});
    }
    return *mBiFont;
}

// The names are resolved on every call, so a font that becomes available later is picked up. The
// held pair is reused while both fonts and the size are the same; otherwise a new one replaces it,
// and earlier holders keep theirs.
std::shared_ptr<const ZBBiFont> ZBDocDefaults::zbBiFont()
{
    const ZBDocFontPair& names = biFont();
    ZBFont* roman = findSuiteFont(names.romanName);
    ZBFont* kanji = findSuiteFont(names.kanjiName);
    if (!mZBBiFont || mZBBiFont->baseFont() != roman || mZBBiFont->kanjiFont() != kanji ||
        mZBBiFont->fontSize() != names.size) {
        mZBBiFont = ZBBiFont::biFontWithBase_kanji_size(roman, kanji, names.size);
    }
    return mZBBiFont;
}

void ZBDocDefaults::setBiFontNameBase_kanji(const QString& romanName, const QString& kanjiName)
{
    // Called to make sure mBiFont exists before it is written to.
    biFont();
    if (!romanName.isEmpty()) {
        mBiFont->romanName = romanName;
    }
    if (!kanjiName.isEmpty()) {
        mBiFont->kanjiName = kanjiName;
    }
}

void ZBDocDefaults::setFontSize(double size)
{
    const double rounded = std::round(size * 10) / 10;
    // Written as a negation so that NaN is refused as well. 12.34 is kept as 12.3, while 0.04
    // rounds to 0 and is ignored.
    if (!(rounded > 0)) {
        return;
    }
    biFont();
    mBiFont->size = rounded;
}

void ZBDocDefaults::setBalanceChars(const QString& chars)
{
    if (chars.isNull()) {
        return;
    }
    static const QString kBrackets = QStringLiteral("(){}[]<>");
    QString result;
    for (QChar c : chars) {
        if (result.contains(c)) {
            continue;
        }
        const qsizetype at = kBrackets.indexOf(c);
        if (at >= 0) {
            // Clearing the lowest bit gives the index of the pair's opening bracket: "]" at 5
            // becomes 4, which yields "[]". So "x](" gives "[]()".
            result += kBrackets.mid(at & ~qsizetype(1), 2);
        }
    }
    mBalanceChars = result;
}

char16_t ZBDocDefaults::balanceLeftChar(char16_t c) const
{
    const qsizetype at = mBalanceChars.indexOf(QChar(c));
    // Pairs are stored whole, so opening brackets sit at even indexes and closing ones at odd. In
    // "(){}[]", "]" at 5 gives "[" at 4.
    if (at > 0 && at % 2 == 1) {
        return mBalanceChars.at(at - 1).unicode();
    }
    return 0;
}
