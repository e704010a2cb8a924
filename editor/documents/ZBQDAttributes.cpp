/*
 * Records the attributes of a stretch of text as a list of distinct styles and a list of runs,
 * each an offset and a style index, and later puts them onto a text with a given font pair.
 * Storing walks the attribute runs, or uses one common style for monostyled text. Applying turns
 * each run back into a range, splits it into kanji and other stretches and asks
 * ZBQDStyleToNSAttributes for the attributes of each. Offsets count from the start of the stored
 * range, so they also fit a text at another location.
 */
#include "ZBQDAttributes.h"

#include "ZAttrString.h"
#include "ZBFont.h"
#include "ZBStyleAttributes.h"
#include "ZCharSet.h"

#include <cmath>

namespace {
bool sameColor(const ZColorPtr& a, const ZColorPtr& b)
{
    return a == b || (a && b && colorsAreEqual(a, b));
}

// Decides when two styles share an entry. Sizes may differ by less than kZSizeTolerance, and
// attachments are compared by pointer, so two that merely look alike stay separate styles.
bool stylesEqual(const ZBQDStyle& a, const ZBQDStyle& b)
{
    return std::fabs(a.fontSize() - b.fontSize()) < kZSizeTolerance && a.qdFace() == b.qdFace() &&
           sameColor(a.charColor(), b.charColor()) && sameColor(a.backColor(), b.backColor()) &&
           sameColor(a.frameColor(), b.frameColor()) && a.attachment() == b.attachment();
}

// Subtracts instead of adding, so a very large length cannot overflow: {8, 100} in a text of 12
// becomes {8, 4}. A location at or past the end gives an empty range at the end.
ZRange clipToText(ZRange r, uint64_t length)
{
    if (r.location >= length)
        return {length, 0};
    return {r.location, std::min(r.length, length - r.location)};
}

// The given pair completed from the document defaults' pair.
ZBBiFontPtr completedPair(const ZBBiFont* pair)
{
    return ZBBiFont::biFontByReplacingWithBiFont(defaultBiFont(), pair);
}
}  // namespace

int64_t ZBQDStyleList::find_ZBQDStyle(const ZBQDStyle& style) const
{
    for (size_t i = 0; i < mStyleList.size(); ++i)
        if (stylesEqual(*mStyleList[i], style))
            return int64_t(i);
    return -1;
}

uint64_t ZBQDStyleList::addStyle(const ZBQDStyle& style)
{
    const int64_t i = find_ZBQDStyle(style);
    return i >= 0 ? uint64_t(i) : appendStyle(style);
}

// Stores a copy, because add_MonostyledString_range_requiredStyles goes on changing the style it
// passed. Runs hold the returned index, so entries must keep their places.
uint64_t ZBQDStyleList::appendStyle(const ZBQDStyle& style)
{
    mStyleList.push_back(style.copy());
    return mStyleList.size() - 1;
}

// A property is taken over only when its flag is set; size and face also need a font in attrs.
// Black text and a white background or frame are stored as null, which later puts no colour
// attribute back.
uint64_t ZBQDStyleList::addNSAttribute_requiredStyles(const PlistDict& attrs, uint32_t flags)
{
    ZBQDStyle s;
    if (fontOfAttributes(attrs)) {
        if (flags & kZStyleSize)
            s.setFontSize(fontSizeOfAttributes(attrs));
        if (flags & kZStyleFace)
            s.setQdFace(qdFaceFromAttributes(attrs));
    }
    if (flags & kZStyleForeColor) {
        ZColorPtr c = colorOfAttributes(attrs, ZAttr::ForegroundColor);
        s.setCharColor(colorIsBlack(c) ? nullptr : c);
    }
    if (flags & kZStyleBackColor) {
        ZColorPtr c = colorOfAttributes(attrs, ZAttr::BackgroundColor);
        s.setBackColor(colorIsWhite(c) ? nullptr : c);
    }
    if (flags & kZStyleFrameColor) {
        ZColorPtr c = colorOfAttributes(attrs, ZNSQDFrameColor);
        s.setFrameColor(colorIsWhite(c) ? nullptr : c);
    }
    if (flags & kZStyleAttachment)
        s.setAttachment(attachmentOfAttributes(attrs));
    return addStyle(s);
}

// Dropping a repeated index lengthens the run before it, since a run ends where the next one
// starts: {0, 3}, {5, 3}, {9, 1} is kept as {0, 3}, {9, 1}. Runs must come in rising offset.
void ZBQDStyleRunList::appendRun(SNSQDStyleRun run)
{
    if (!mRunArray.empty() && mRunArray.back().index == run.index)
        return;
    mRunArray.push_back(run);
}

// The last run ends with textRange. With offsets 0 and 5 and textRange {100, 12} the runs are
// {100, 5} and {105, 7}. A run reaching past textRange is refused whole, not shortened: with a
// length of 4 both fail. Either out pointer may be null.
bool ZBQDStyleRunList::getRunRange_styleIndex_forTextRange_runIndex(ZRange* outRange, uint64_t* outIndex,
                                                                    ZRange textRange, uint64_t runIndex) const
{
    if (runIndex >= mRunArray.size())
        return false;
    const uint64_t start = mRunArray[runIndex].offset;
    const uint64_t end = runIndex + 1 < mRunArray.size() ? mRunArray[runIndex + 1].offset : textRange.length;
    if (end > textRange.length || end <= start)
        return false;
    if (outRange)
        *outRange = {textRange.location + start, end - start};
    if (outIndex)
        *outIndex = mRunArray[runIndex].index;
    return true;
}

std::unique_ptr<ZBQDAttributes> ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(
    const ZAttrString& text, ZRange range, double baseSize, bool monoStyled)
{
    auto m = std::make_unique<ZBQDAttributes>();
    m->storeAttributesOfString_range_fontBaseSize_requiredStyles_monoStyled(text, range, baseSize, kZStyleAll,
                                                                            monoStyled);
    return m;
}

// Nothing held before is cleared and the new offsets start at 0, so this needs an empty object.
// The base size is stored even when the clipped range is empty.
void ZBQDAttributes::storeAttributesOfString_range_fontBaseSize_requiredStyles_monoStyled(const ZAttrString& text,
                                                                                          ZRange range, double baseSize,
                                                                                          uint32_t flags,
                                                                                          bool monoStyled)
{
    mFontBaseSize = baseSize;
    const ZRange r = clipToText(range, uint64_t(text.length()));
    if (r.length == 0)
        return;
    if (monoStyled) {
        add_MonostyledString_range_requiredStyles(text, r, flags);
        return;
    }
    // Neighbouring runs of one style become one run (appendRun), so the runs are walked as the
    // text holds them, without a copy of each one's attributes.
    std::vector<std::pair<PlistDict, uint64_t>> seen;
    text.enumerateRuns(r, [&](const PlistDict& attrs, ZRange run) {
        uint64_t index = UINT64_MAX;
        for (const auto& [d, i] : seen)
            if (d == attrs) {
                index = i;
                break;
            }
        if (index == UINT64_MAX) {
            index = mStyles.addNSAttribute_requiredStyles(attrs, flags);
            seen.emplace_back(attrs, index);
        }
        mRuns.appendRun({run.location - r.location, index});
    });
}

// One common style covers the range, and attachments, when required, interrupt it with runs of
// their own. For range {10, 6} with an attachment at 12 the runs are {0, common}, {2, common with
// attachment}, {3, common}.
void ZBQDAttributes::add_MonostyledString_range_requiredStyles(const ZAttrString& text, ZRange range, uint32_t flags)
{
    ZBQDStylePtr common = commonQDStyleOfRanges(text, &range, 1, flags & 0xBF, nullptr);
    if (!common)
        common = ZBQDStyle::qdStyle();
    if (!(flags & kZStyleAttachment)) {
        mRuns.appendRun({0, mStyles.addStyle(*common)});
        return;
    }
    std::optional<uint64_t> commonIndex;
    uint64_t pos = range.location;
    const uint64_t end = range.end();
    while (pos < end) {
        uint64_t at = end;
        ZAttachmentPtr a = findAttachmentInRange(text, pos, end - pos, &at);
        if (!a)
            at = end;
        if (at > pos) {
            if (!commonIndex)
                commonIndex = mStyles.addStyle(*common);
            mRuns.appendRun({pos - range.location, *commonIndex});
        }
        if (!a)
            break;
        common->setAttachment(a);
        mRuns.appendRun({at - range.location, mStyles.addStyle(*common)});
        // Cleared before the next pass, which may be the first to add the plain common style, as
        // when the range starts with an attachment.
        common->setAttachment(nullptr);
        pos = at + 1;
    }
}

void ZBQDAttributes::applyToString_range_biFont(ZAttrString* storage, ZRange range, const ZBBiFont* pair) const
{
    if (!storage)
        return;
    const ZBBiFontPtr p = completedPair(pair);
    const ZRange r = clipToText(range, uint64_t(storage->length()));
    if (r.length == 0)
        return;
    applyBiFontToRange(storage, r, *p, 0);
    addToString_range_biFont(storage, r, p.get());
}

// Runs are measured against the range as it was on entry. inserted counts the characters that
// earlier runs added, and shift those added within the current run, so later runs and stretches
// still meet their own text.
void ZBQDAttributes::addToString_range_biFont(ZAttrString* storage, ZRange range, const ZBBiFont* pair) const
{
    if (!storage)
        return;
    const ZBBiFontPtr p = completedPair(pair);
    const ZRange r = clipToText(range, uint64_t(storage->length()));
    if (r.length == 0)
        return;
    ZBQDStyleToNSAttributes conv(mStyles, mFontBaseSize, p);
    uint64_t inserted = 0;
    ZAttrString::EditingBatch batch(*storage);
    for (uint64_t i = 0; i < mRuns.count(); ++i) {
        ZRange runRange;
        uint64_t index = 0;
        if (!mRuns.getRunRange_styleIndex_forTextRange_runIndex(&runRange, &index, r, i) || index >= mStyles.count())
            continue;
        runRange.location += inserted;
        if (runRange.location > uint64_t(storage->length()))
            continue;
        // The stretches of the text as it was when the run's walk began.
        const QString snapshot = storage->string();
        std::vector<std::pair<ZRange, bool>> stretches;
        ZCharSetLoop loop(kanjiCharacterSet, snapshot, runRange);
        ZRange st;
        bool kanji = false;
        while (loop.next(&st, &kanji))
            stretches.emplace_back(st, kanji);
        uint64_t shift = 0;
        for (auto [stretch, isKanji] : stretches) {
            stretch.location += shift;
            const PlistDict attrs = conv.nsAttributesAtIndex_forKanji(index, isKanji);
            if (attrs.contains(ZAttr::GraphicsCell)) {
                const ZAttrString graphic(QString(QChar(kZAttachmentChar)), attrs);
                uint64_t p0 = stretch.location;
                for (uint64_t k = 0; k < stretch.length; ++k, ++p0) {
                    const QString& s = storage->string();
                    // A character that already stands for a graphic is replaced one for one;
                    // otherwise the graphic is inserted. A run of one character at 4 over an x
                    // puts the graphic at 4, moves the x to 5 and shifts later runs by 1.
                    if (p0 < uint64_t(s.size()) &&
                        (s[qsizetype(p0)] == QChar(1) || s[qsizetype(p0)] == QChar(kZAttachmentChar))) {
                        storage->replaceCharacters({p0, 1}, graphic);
                    } else {
                        storage->insert(int64_t(p0), graphic);
                        ++inserted;
                        ++shift;
                    }
                }
            } else if (attrs.size() == 2 && attrs.contains(ZAttr::Font) && attrs.contains(ZAttr::FontSize)) {
                storage->addAttribute(ZAttr::Font, attrs.value(ZAttr::Font), stretch);
                storage->addAttribute(ZAttr::FontSize, attrs.value(ZAttr::FontSize), stretch);
            } else {
                storage->addAttributes(attrs, stretch);
            }
        }
    }
}

// Nothing without a string. An empty string, or one with only default styles, becomes plain text
// with the caller's isMutable; styled text is made with true whatever the caller asked for.
std::optional<ZBText> ZBQDAttributes::kstextWithString_biFont_isMutable(const QString* s, const ZBBiFont* pair,
                                                                        bool isMutable) const
{
    if (!s)
        return std::nullopt;
    const ZBBiFontPtr p = ZBBiFont::biFontByReplacingWithBase_kanji(defaultBiFont(), pair ? pair->baseFont() : nullptr,
                                                                    pair ? pair->kanjiFont() : nullptr);
    if (!s->isEmpty() && ZBQDStyleToNSAttributes(mStyles, mFontBaseSize, p).hasNonDefaultAttributes()) {
        ZAttrString text = attributedStringWithBiFont(*s);
        addToString_range_biFont(&text, {0, uint64_t(text.length())}, p.get());
        return ZBText::textWithStr_isMutable(text, true);
    }
    return ZBText::textWithStr_isMutable(*s, isMutable);
}

ZBQDStyleToNSAttributes::ZBQDStyleToNSAttributes(const ZBQDStyleList& styles, double baseSize, ZBBiFontPtr pair)
    : mStyleList(styles), mBiFont(std::move(pair)), mNSAttributes(styles.count() * 2)
{
    // The ratio carries stored sizes over to the pair: with a base of 12 and a pair of 18 it is
    // 1.5, and a size of 10 becomes 15. A ratio within 0.01 of 1 is kept as 0, which means no
    // scaling.
    if (baseSize > 0 && mBiFont) {
        const double ratio = mBiFont->fontSize() / baseSize;
        mFontSizeRatio = std::fabs(ratio - 1) <= 0.01 ? 0 : ratio;
    }
}

// Fonts are compared with the defaults by pointer. The style list is examined, not the runs, so a
// style that no run uses also counts.
bool ZBQDStyleToNSAttributes::hasNonDefaultAttributes() const
{
    if (mFontSizeRatio > 0 && std::fabs(mFontSizeRatio - 1) > 0.01)
        return true;
    const ZBBiFontPtr defaults = defaultBiFont();
    if (mBiFont && ((mBiFont->baseFont() && mBiFont->baseFont() != defaults->baseFont()) ||
                    (mBiFont->kanjiFont() && mBiFont->kanjiFont() != defaults->kanjiFont())))
        return true;
    const double pairSize = mBiFont ? mBiFont->fontSize() : defaults->fontSize();
    for (const ZBQDStylePtr& s : mStyleList.styleArray())
        if (std::fabs(s->fontSize() - pairSize) > 0.01 || s->charColor() || s->backColor() || s->frameColor() ||
            s->attachment() || s->qdFace() != 0)
            return true;
    return false;
}

// Builds the attributes on first request and keeps them in slot 2 * index, plus 1 for kanji, so
// style 3 has slots 6 and 7. The returned reference points into that cache, or to a shared empty
// dictionary when the index is out of range.
const PlistDict& ZBQDStyleToNSAttributes::nsAttributesAtIndex_forKanji(uint64_t index, bool kanji)
{
    static const PlistDict empty;
    if (index >= mStyleList.count())
        return empty;
    std::optional<PlistDict>& slot = mNSAttributes[2 * index + (kanji ? 1 : 0)];
    if (slot)
        return *slot;
    const ZBQDStyle& style = *mStyleList.styleAtIndex(index);
    PlistDict d;
    double size = style.fontSize();
    if (mFontSizeRatio > 0)
        size *= mFontSizeRatio;
    if (!(size > 0))
        size = mBiFont ? mBiFont->fontSize() : kZDefaultFontSize;
    if (ZBFont* font = mBiFont ? (kanji ? mBiFont->kanjiFont() : mBiFont->baseFont()) : nullptr) {
        d.set(ZAttr::Font, fontAttrValue(font));
        d.set(ZAttr::FontSize, size);
    }
    const auto setObj = [&d](const QString& key, const std::shared_ptr<const PlistObject>& o) {
        if (o)
            d.set(key, PlistValue(o));
    };
    setObj(ZAttr::ForegroundColor, style.charColor());
    setObj(ZAttr::BackgroundColor, style.backColor());
    setObj(ZNSQDFrameColor, style.frameColor());
    setObj(ZAttr::GraphicsCell, style.attachment());
    // Comes after the font is set, because the face is compared with what the attributes built so
    // far already give and applied only on a difference.
    if (qdFaceFromAttributes(d) != style.qdFace())
        applyQDFaceToAttributes(style.qdFace(), d, true);
    slot = d;
    return *slot;
}
