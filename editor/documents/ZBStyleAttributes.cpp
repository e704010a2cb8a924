/*
 * Translates attribute dictionaries into styles and back, and walks the attribute runs of a text
 * to find, count or change what they hold. Searches and size counts step through ZAttrRunIterator,
 * which is set up once and then advanced until it reports the end; the common style uses the
 * text's own run enumeration. Functions that edit or list fonts go through forEachFontRun, which
 * finishes its walk before the first callback. The font and its size are separate attributes, so
 * code that writes a font also writes a size.
 */
#include "ZBStyleAttributes.h"

#include "ZAttrString.h"
#include "ZBFont.h"

#include <cmath>
#include <algorithm>

double fontSizeOfAttributes(const PlistDict& attrs)
{
    const PlistValue* v = attrs.number_ForKey(ZAttr::FontSize);
    return v ? v->real().value_or(kZDefaultFontSize) : kZDefaultFontSize;
}

ZColorPtr colorOfAttributes(const PlistDict& attrs, const QString& key)
{
    const PlistValue* v = attrs.find(key);
    // The type check is what makes the static cast below valid; a value of another type reads as
    // no colour.
    if (!v || !v->objectAs<ZColor>())
        return nullptr;
    return std::static_pointer_cast<const ZColor>(v->objectPtr());
}

ZAttachmentPtr attachmentOfAttributes(const PlistDict& attrs)
{
    const PlistValue* v = attrs.find(ZAttr::GraphicsCell);
    return v ? v->objectPtr() : nullptr;
}

const std::vector<QString>& faceAndColorAttributeNames()
{
    static const std::vector<QString> names{ZAttr::ForegroundColor, ZAttr::BackgroundColor, ZNSQDFrameColor,
                                            ZAttr::StrokeWidth,     ZAttr::Obliqueness,     ZAttr::Underline,
                                            ZAttr::Shadow,          ZAttr::Expansion};
    return names;
}

const std::vector<QString>& keptAttributeNames()
{
    // Built once, on the first call, from a copy of the shorter list, so a name added there is
    // kept as well.
    static const std::vector<QString> names = [] {
        std::vector<QString> n = faceAndColorAttributeNames();
        // The size belongs to the font here: it is kept with it.
        n.insert(n.end(), {ZAttr::GraphicsCell, ZAttr::Font, ZAttr::FontSize, kZParagraphStyleAttr});
        return n;
    }();
    return names;
}

ZBQDStylePtr qdStyleFromAttributes(const PlistDict& attrs, uint32_t flags)
{
    // Kinds that are not asked for stay as a new style has them: face 0, size 0, null colours and
    // attachment.
    auto s = ZBQDStyle::qdStyle();
    if (flags & kZStyleFace)
        s->setQdFace(qdFaceFromAttributes(attrs));
    // Size 0 marks text without a font, which commonQDStyleOfRanges treats as no opinion on the
    // size.
    if (flags & kZStyleSize)
        s->setFontSize(fontOfAttributes(attrs) ? fontSizeOfAttributes(attrs) : 0);
    if (flags & kZStyleForeColor)
        s->setCharColor(colorOfAttributes(attrs, ZAttr::ForegroundColor));
    if (flags & kZStyleBackColor)
        s->setBackColor(colorOfAttributes(attrs, ZAttr::BackgroundColor));
    if (flags & kZStyleFrameColor)
        s->setFrameColor(colorOfAttributes(attrs, ZNSQDFrameColor));
    if (flags & kZStyleAttachment)
        s->setAttachment(attachmentOfAttributes(attrs));
    return s;
}

static ZRange clipToStyledText(ZRange r, uint64_t length)
{
    if (r.location >= length)
        return {length, 0};
    // Subtracting from the length avoids the overflow that location plus length could cause. With
    // 10 characters, {8, 5} becomes {8, 2}, and {12, 3} has already become {10, 0}.
    return {r.location, std::min(r.length, length - r.location)};
}

// Starts from the style of the first run and folds each further distinct dictionary into it,
// clearing a flag as soon as its kind differs. The returned style still carries values for the
// cleared kinds, so callers must consult outFlags before relying on them.
ZBQDStylePtr commonQDStyleOfRanges(const ZAttrString& text, const ZRange* ranges, uint64_t count, uint32_t flags,
                                   uint32_t* outFlags)
{
    if (outFlags)
        *outFlags = 0;
    if (!ranges || count == 0)
        return nullptr;
    const uint64_t len = uint64_t(text.length());
    const ZRange first = clipToStyledText(ranges[0], len);
    if (first.length == 0)
        return nullptr;
    ZRange firstRun;
    const PlistDict firstAttrs = text.attributesAtIndex(int64_t(first.location), &firstRun);
    ZBQDStylePtr c = qdStyleFromAttributes(firstAttrs, flags);
    // Explicit default colours become null, so the result looks the same whether the first run
    // spelled out the default or left it unset.
    if ((flags & kZStyleForeColor) && colorIsBlack(c->charColor()))
        c->setCharColor(nullptr);
    if ((flags & kZStyleBackColor) && colorIsWhite(c->backColor()))
        c->setBackColor(nullptr);
    if ((flags & kZStyleFrameColor) && colorIsWhite(c->frameColor()))
        c->setFrameColor(nullptr);
    const uint8_t firstFace = c->qdFace();
    std::vector<std::pair<PlistDict, ZBQDStylePtr>> cache;  // few distinct dictionaries
    // Dictionaries already folded in; meeting an equal one again cannot change the result.
    std::vector<PlistDict> compared{firstAttrs};
    uint32_t uniform = flags;
    for (uint64_t i = 0; i < count && uniform; ++i) {
        ZRange r = clipToStyledText(ranges[i], len);
        // The first run is already in the result, so the first range resumes behind it: {0, 10}
        // with a run ending at 4 becomes {4, 6}. If the run covers the range, nothing remains.
        if (i == 0) {
            const uint64_t from = std::min(r.end(), firstRun.end());
            r = {from, r.end() - from};
        }
        // The runs as the text holds them, without a copy of each one's attributes.
        text.enumerateRuns(r, [&](const PlistDict& attrs, ZRange) {
            // Returning leaves only this callback; the enumeration goes on, and the remaining runs
            // are passed over here.
            if (!uniform)
                return;
            if (std::find(compared.begin(), compared.end(), attrs) != compared.end())
                return;
            // Once attachments are not asked for or already differ, a graphic's own font and
            // colours must not spoil the uniformity of the text around it.
            if (!(uniform & kZStyleAttachment) && attrs.contains(ZAttr::GraphicsCell))
                return;
            compared.push_back(attrs);
            ZBQDStylePtr s;
            for (auto& [d, st] : cache)
                if (d == attrs)
                    s = st;
            if (!s) {
                s = qdStyleFromAttributes(attrs, flags);
                cache.emplace_back(attrs, s);
            }
            // A face stays uniform while some bit is shared by all runs: 3 followed by 1 leaves 1,
            // and a following 2 leaves 0 and clears the flag. When the first run is plain, any
            // face bit in a later run clears it.
            if (uniform & kZStyleFace) {
                const uint8_t common = c->qdFace() & s->qdFace();
                c->setQdFace(common);
                if (firstFace ? common == 0 : s->qdFace() != 0)
                    uniform &= ~kZStyleFace;
            }
            // A size of 0 never conflicts: 0, 12, 0 ends as a uniform 12, while 12 followed by 14
            // clears the flag.
            if ((uniform & kZStyleSize) && std::fabs(c->fontSize() - s->fontSize()) >= kZSizeTolerance) {
                if (c->fontSize() == 0)
                    c->setFontSize(s->fontSize());
                else if (s->fontSize() != 0)
                    uniform &= ~kZStyleSize;
            }
            if ((uniform & kZStyleForeColor) && !styleColorsMatch(c->charColor(), s->charColor(), false))
                uniform &= ~kZStyleForeColor;
            if ((uniform & kZStyleBackColor) && !styleColorsMatch(c->backColor(), s->backColor(), true))
                uniform &= ~kZStyleBackColor;
            if ((uniform & kZStyleFrameColor) && !styleColorsMatch(c->frameColor(), s->frameColor(), true))
                uniform &= ~kZStyleFrameColor;
            // Attachments are compared by identity, so two graphics with the same content still
            // differ.
            if ((uniform & kZStyleAttachment) && s->attachment() != c->attachment())
                uniform &= ~kZStyleAttachment;
        });
    }
    if (outFlags)
        *outFlags = uniform;
    return c;
}

// Merges the style's face into the one present, but replaces size and colours. The font family and
// attachment flags have no effect here.
void applyQDStyleToAttributes(PlistDict& attrs, uint32_t flags, const ZBQDStyle& style, uint8_t clearMask)
{
    if (flags & kZStyleFace) {
        uint8_t current = qdFaceFromAttributes(attrs);
        const uint8_t f = style.qdFace();
        // Condense and extend exclude each other, so the incoming one drops its opposite from the
        // present face.
        if (f & kQDCondense)
            current &= uint8_t(~kQDExtend);
        if (f & kQDExtend)
            current &= uint8_t(~kQDCondense);
        // The mask acts after the merge and wins over the style: style 1, present 2 and mask 2
        // give 1.
        uint8_t face = uint8_t((f | current) & ~clearMask);
        // Both width bits can still meet when the style itself carries both; then neither is kept,
        // only the five lower bits.
        if ((face & (kQDCondense | kQDExtend)) == (kQDCondense | kQDExtend))
            face &= 0x1F;
        applyQDFaceToAttributes(face, attrs, true);
    }
    if (flags & kZStyleSize) {
        if (ZBFont* f = fontOfAttributes(attrs)) {
            // If the lookup by PostScript name gives no valid font, both font and size stay as
            // they were.
            if (ZBFont* again = ZBFont::findFontFromName(f->postscriptName()); again && again->isValid()) {
                const double size = style.fontSize() > 0 ? style.fontSize() : kZDefaultFontSize;
                attrs.set(ZAttr::Font, fontAttrValue(again));
                attrs.set(ZAttr::FontSize, size);
            }
        }
    }
    const auto setColor = [&](uint32_t flag, const QString& key, const ZColorPtr& c) {
        if (!(flags & flag))
            return;
        // An unset colour removes the attribute, so the text reads back as unset and not as an
        // explicit default.
        if (c)
            attrs.set(key, PlistValue(std::shared_ptr<const PlistObject>(c)));
        else
            attrs.remove(key);
    };
    setColor(kZStyleForeColor, ZAttr::ForegroundColor, style.charColor());
    setColor(kZStyleBackColor, ZAttr::BackgroundColor, style.backColor());
    setColor(kZStyleFrameColor, ZNSQDFrameColor, style.frameColor());
}

ZAttachmentPtr findAttachmentInRange(const ZAttrString& text, uint64_t location, uint64_t length, uint64_t* outLocation)
{
    const ZRange r = clipToStyledText({location, length}, uint64_t(text.length()));
    const QString& s = text.string();
    for (uint64_t i = r.location; i < r.end(); ++i) {
        // The character test comes first and spares an attribute lookup at every other position.
        // Both tests must pass: a placeholder character without an attachment is skipped. When
        // nothing is found, outLocation is left untouched.
        if (s[qsizetype(i)] != QChar(kZAttachmentChar))
            continue;
        if (ZAttachmentPtr a = attachmentOfAttributes(text.attributesAtIndex(int64_t(i)))) {
            if (outLocation)
                *outLocation = i;
            return a;
        }
    }
    return nullptr;
}

ZColorPtr findFrameColorInRange(const ZAttrString& text, uint64_t location, uint64_t length)
{
    const ZRange r = clipToStyledText({location, length}, uint64_t(text.length()));
    ZAttrRunIterator it;
    initAttributeRunIterator(&it, text, &r, false);
    ZRange run;
    PlistDict attrs;
    // Runs come in text order, so the first frame colour in the range wins.
    while (nextAttributeRun(&it, &run, &attrs))
        if (ZColorPtr c = colorOfAttributes(attrs, ZNSQDFrameColor))
            return c;
    return nullptr;
}

void initAttributeRunIterator(ZAttrRunIterator* it, const ZAttrString& text, const ZRange* range, bool longest)
{
    const uint64_t len = uint64_t(text.length());
    // The end is fixed here and the iterator keeps a pointer to the text, so the text must outlive
    // the walk, and a change of its length is not noticed.
    const ZRange r = range ? clipToStyledText(*range, len) : ZRange{0, len};
    *it = {&text, r.location, r.end(), longest};
}

bool nextAttributeRun(ZAttrRunIterator* it, ZRange* outRange, PlistDict* outAttributes)
{
    if (!it->text || it->position >= it->end)
        return false;
    ZRange eff;
    PlistDict attrs = it->text->attributesAtIndex(int64_t(it->position), &eff);
    // The run found may reach beyond the range, so its end is cut; its start is ignored in favour
    // of the current position.
    uint64_t runEnd = std::min(eff.end(), it->end);
    // Runs are joined at the end of an editing batch only; the longest walk joins equal ones.
    while (it->longest && runEnd < it->end) {
        ZRange next;
        // Equal neighbours are swallowed one by one: runs 0 to 3 and 3 to 7 with the same
        // attributes come out as a single run of 7.
        if (!(it->text->attributesAtIndex(int64_t(runEnd), &next) == attrs))
            break;
        runEnd = std::min(next.end(), it->end);
    }
    if (outRange)
        *outRange = {it->position, runEnd - it->position};
    if (outAttributes)
        *outAttributes = std::move(attrs);
    it->position = runEnd;
    return true;
}

// Adds to what the collector already holds, so several ranges can be counted into one. Once
// uniformSize is -1 no branch below changes it back.
void collectFontSizes(ZFontSizeCollector* c, const ZAttrString& text, ZRange range)
{
    ZAttrRunIterator it;
    initAttributeRunIterator(&it, text, &range, false);
    ZRange run;
    PlistDict attrs;
    while (nextAttributeRun(&it, &run, &attrs)) {
        if (!fontOfAttributes(attrs)) {
            c->uniformSize = -1;
            continue;
        }
        // A graphic makes the sizes mixed, yet the size of its run is still counted below.
        if (attrs.contains(ZAttr::GraphicsCell))
            c->uniformSize = -1;
        const double size = fontSizeOfAttributes(attrs);
        if (c->uniformSize == 0)
            c->uniformSize = size;
        else if (c->uniformSize > 0 && std::fabs(c->uniformSize - size) > kZSizeTolerance)
            c->uniformSize = -1;
        if (size > 0) {
            // Must precede the increment, because indexing the map creates the entry. Keys are
            // exact, so 12 and 12.005 are counted apart although they pass as uniform above.
            if (!c->counts.count(size))
                c->order.push_back(size);
            c->counts[size] += run.length;
        }
    }
}

double mostUsedCollectedSize(const ZFontSizeCollector& c)
{
    double best = 0;
    uint64_t bestCount = 0;
    for (double size : c.order) {
        const uint64_t n = c.counts.at(size);
        // The strict comparison lets the size seen first win a tie: five characters in 12 followed
        // by five in 14 give 12. With nothing collected the result is 0.
        if (n > bestCount) {
            best = size;
            bestCount = n;
        }
    }
    return best;
}

double mostUsedFontSize(const ZAttrString& text, double* outUniformSize)
{
    ZFontSizeCollector c;
    collectFontSizes(&c, text, {0, uint64_t(text.length())});
    if (outUniformSize)
        *outUniformSize = c.uniformSize;
    return mostUsedCollectedSize(c);
}

double mostUsedFontSizeInRanges(const ZAttrString& text, const std::vector<ZRange>& ranges)
{
    ZFontSizeCollector c;
    // Characters in overlapping ranges count once for each range that covers them.
    for (const ZRange& r : ranges)
        collectFontSizes(&c, text, r);
    return mostUsedCollectedSize(c);
}

// Gathers the runs before calling back, since a callback may change the very attributes being
// walked. Runs without a font are left out.
static void forEachFontRun(const ZAttrString& text, ZRange range, const std::function<void(ZRange, ZBFont*, double)>& f)
{
    ZAttrRunIterator it;
    initAttributeRunIterator(&it, text, &range, false);
    ZRange run;
    PlistDict attrs;
    std::vector<std::tuple<ZRange, ZBFont*, double>> runs;
    while (nextAttributeRun(&it, &run, &attrs))
        if (ZBFont* font = fontOfAttributes(attrs))
            runs.emplace_back(run, font, fontSizeOfAttributes(attrs));
    for (auto& [r, font, size] : runs)
        f(r, font, size);
}

void changeFontSizes(ZFontSizeChanger* changer, ZAttrString& storage, ZRange range)
{
    ZAttrString::EditingBatch batch(storage);
    forEachFontRun(storage, range, [&](ZRange r, ZBFont*, double size) {
        // Only scaled sizes are rounded: 13 by 1.5 is 19.5 and becomes 20, while a fixed size is
        // used as given.
        const double newSize = changer->fixedSize != 0 ? changer->fixedSize : std::round(size * changer->factor);
        storage.addAttribute(ZAttr::FontSize, newSize, r);
    });
}

void setFontSizeOfAllText(ZAttrString& storage, double size)
{
    ZFontSizeChanger changer{size, 1};
    changeFontSizes(&changer, storage, {0, uint64_t(storage.length())});
}

// Only computes the scaled sizes and leaves the text alone. Results are appended to both lists in
// step, so entry i of one belongs to entry i of the other, which is the pairing applyFontRuns
// reads.
void scaledFontRuns(const ZAttrString& text, const std::vector<ZRange>& ranges, std::vector<ZRange>* outRanges,
                    std::vector<ZSizedFontRef>* outFonts, double factor)
{
    for (const ZRange& range : ranges) {
        if (range.length == 0)
            continue;
        forEachFontRun(text, range, [&](ZRange r, ZBFont* font, double size) {
            outRanges->push_back(r);
            outFonts->push_back({font, std::round(size * factor)});
        });
    }
}

// Lists fonts at their present sizes, unrounded, so handing the lists to applyFontRuns writes the
// same fonts and sizes back.
void fontRunsInRanges(const ZAttrString& text, const std::vector<ZRange>& ranges, std::vector<ZRange>* outRanges,
                      std::vector<ZSizedFontRef>* outFonts)
{
    for (const ZRange& range : ranges)
        forEachFontRun(text, range, [&](ZRange r, ZBFont* font, double size) {
            outRanges->push_back(r);
            outFonts->push_back({font, size});
        });
}

void applyFontRuns(ZAttrString& storage, const std::vector<ZRange>& ranges, const std::vector<ZSizedFontRef>& fonts)
{
    ZAttrString::EditingBatch batch(storage);
    // Stops at the shorter list. The ranges are not clipped here, so they must still fit the
    // storage.
    for (size_t i = 0; i < ranges.size() && i < fonts.size(); ++i) {
        storage.addAttribute(ZAttr::Font, fontAttrValue(fonts[i].font), ranges[i]);
        storage.addAttribute(ZAttr::FontSize, fonts[i].size, ranges[i]);
    }
}
