/*
 * Puts a roman font and a kanji font onto styled text. A text is cut into stretches inside and
 * outside one Japanese character set, and each stretch takes the pair's font for its side. The
 * walks that restyle existing text remember the outcome for each distinct attribute dictionary, so
 * repeated styling is worked out once. guessBiFontOfText goes the other way and builds a pair from
 * the fonts a text already uses. The default pair comes from ZBDocDefaults, which in turn resolves
 * its font names through findSuiteFont.
 */
#include "ZBBiFont.h"

#include "ZAttrString.h"
#include "ZBDocDefaults.h"
#include "ZBFont.h"
#include "ZBStyleAttributes.h"
#include "ZBText.h"
#include "ZCharSet.h"
#include "ZFontTable.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

ZBBiFontPtr ZBBiFont::biFontWithBase_kanji_size(ZBFont* base, ZBFont* kanji, double size)
{
    return std::make_shared<const ZBBiFont>(base, kanji, size);
}

std::optional<ZBSizedFont> ZBBiFont::romanNSFont() const
{
    return mBaseFont ? mBaseFont->nsFontWithSize(mFontSize) : std::nullopt;
}

std::optional<ZBSizedFont> ZBBiFont::kanjiNSFont() const
{
    return mKanjiFont ? mKanjiFont->nsFontWithSize(mFontSize) : std::nullopt;
}

// A pair has no setters and may be shared, so a change makes a new one. Handing back self when
// nothing differs spares an allocation and lets holders keep the same pointer. self must not be
// null.
ZBBiFontPtr ZBBiFont::biFontByReplacingWithBase_kanji_size(const ZBBiFontPtr& self, ZBFont* base, ZBFont* kanji,
                                                           double size)
{
    ZBFont* b = base ? base : self->mBaseFont;
    ZBFont* k = kanji ? kanji : self->mKanjiFont;
    const double s = size > 0 ? size : self->mFontSize;
    if (b == self->mBaseFont && k == self->mKanjiFont && std::fabs(s - self->mFontSize) <= kZSizeTolerance)
        return self;
    return biFontWithBase_kanji_size(b, k, s);
}

ZBBiFontPtr ZBBiFont::biFontByReplacingWithBase_kanji(const ZBBiFontPtr& self, ZBFont* base, ZBFont* kanji)
{
    // Size 0 stands for "keep the size".
    return biFontByReplacingWithBase_kanji_size(self, base, kanji, 0);
}

ZBBiFontPtr ZBBiFont::biFontByReplacingWithSize(const ZBBiFontPtr& self, double size)
{
    return biFontByReplacingWithBase_kanji_size(self, nullptr, nullptr, size);
}

// Each half of the other pair is merged on its own: one with a null base font, a kanji font and
// size 0 changes the kanji font alone.
ZBBiFontPtr ZBBiFont::biFontByReplacingWithBiFont(const ZBBiFontPtr& self, const ZBBiFont* other)
{
    if (!other)
        return self;
    return biFontByReplacingWithBase_kanji_size(self, other->mBaseFont, other->mKanjiFont, other->mFontSize);
}

// Both sets are built on the first call and live until the program ends, so the pointers handed
// out stay valid. The optional out-parameters let ZCharSetLoop take this function itself as its
// source of the set and its inverse.
const ZCharSet& kanjiCharacterSet(const ZCharSet** set, const ZCharSet** inverse)
{
    static const ZCharSet kanji = [] {
        const ZCharSet sjis = shiftJISDoubleByteCharacterSet().united(halfwidthKatakanaCharacterSet());
        // Subtracting the inverse of a range is intersecting with that range. It drops what lies
        // below U+3000, such as the Greek letters that Shift-JIS also writes in two bytes, so they
        // take the roman font.
        return sjis.subtracted(ZCharSet::fromRanges({{0x3000, 0xFFEF}}).inverted());
    }();
    static const ZCharSet notKanji = kanji.inverted();
    if (set)
        *set = &kanji;
    if (inverse)
        *inverse = &notKanji;
    return kanji;
}

bool isKanjiCharAtIndex(const QString& s, uint64_t index)
{
    if (s.isEmpty())
        return false;
    // An index at or past the end means the last character: with 5 characters, index 5 looks at
    // character 4. An insertion point at the end of the text therefore gets the kind of the
    // character before it.
    const qsizetype i = index >= uint64_t(s.size()) ? s.size() - 1 : qsizetype(index);
    return kanjiCharacterSet().contains(s[i].unicode());
}

// An empty range, or one that starts at or past the end, is false rather than vacuously true. A
// range that runs over the end is cut there: in a text of 3 characters, {1, 9} tests characters 1
// and 2.
bool rangeIsAllKanji(const QString& s, ZRange range)
{
    const uint64_t len = uint64_t(s.size());
    if (range.location >= len || range.length == 0)
        return false;
    const uint64_t end = std::min(range.end(), len);
    const ZCharSet& k = kanjiCharacterSet();
    for (uint64_t i = range.location; i < end; ++i)
        if (!k.contains(s[qsizetype(i)].unicode()))
            return false;
    return true;
}

namespace {
// What a font walk did to one distinct attribute dictionary.
struct FontChange {
    // Nothing leaves the text as it is, FontOnly sets font and size beside the other attributes,
    // and Dict replaces the whole dictionary. attrs is filled for Dict alone.
    enum Kind { Nothing, FontOnly, Dict } kind = Nothing;
    PlistDict attrs;
};
using ChangeCache = std::vector<std::pair<PlistDict, FontChange>>;

// A linear search that compares whole dictionaries. The result points into the vector, so it must
// not be used after the next emplace_back.
const FontChange* lookup(const ChangeCache& cache, const PlistDict& d)
{
    for (const auto& [k, v] : cache)
        if (k == d)
            return &v;
    return nullptr;
}

void setFont(ZAttrString& s, ZBFont* font, double size, ZRange r)
{
    s.addAttribute(ZAttr::Font, fontAttrValue(font), r);
    s.addAttribute(ZAttr::FontSize, size, r);
}
}  // namespace

// Gives the range the pair's fonts and size, with the QuickDraw face asked for. A stretch whose
// font is missing from the pair is left untouched.
void applyBiFontToRange(ZAttrString* storage, ZRange range, const ZBBiFont& pair, uint8_t face)
{
    if (!storage)
        return;
    // One cache for each side, since the same old dictionary leads to a different font in a kanji
    // stretch than in a roman one.
    ChangeCache caches[2];
    ZAttrString::EditingBatch batch(*storage);
    ZCharSetLoop loop(kanjiCharacterSet, storage->string(), range);
    ZRange stretch;
    bool kanji = false;
    while (loop.next(&stretch, &kanji)) {
        ZBFont* font = kanji ? pair.kanjiFont() : pair.baseFont();
        if (!font || stretch.length == 0)
            continue;
        ChangeCache& cache = caches[kanji ? 1 : 0];
        // The attributes of the first character decide for the whole stretch, unlike in
        // fixBiFontInRange, which goes run by run.
        const PlistDict old = storage->attributesAtIndex(int64_t(stretch.location));
        if (const FontChange* c = lookup(cache, old)) {
            if (c->kind == FontChange::FontOnly)
                setFont(*storage, font, pair.fontSize(), stretch);
            else if (c->kind == FontChange::Dict)
                storage->setAttributes(c->attrs, stretch);
            continue;
        }
        PlistDict now = old;
        now.set(ZAttr::Font, fontAttrValue(font));
        now.set(ZAttr::FontSize, pair.fontSize());
        FontChange change;
        // The face is read with the new font already in place. If it is the wanted one, font and
        // size are all that need setting; if not, the dictionary is reworked for the face and
        // stored whole.
        if (qdFaceFromAttributes(now) == face) {
            change.kind = now == old ? FontChange::Nothing : FontChange::FontOnly;
            if (change.kind == FontChange::FontOnly)
                setFont(*storage, font, pair.fontSize(), stretch);
        } else {
            applyQDFaceToAttributes(face, now, true);
            storage->setAttributes(now, stretch);
            change = {FontChange::Dict, now};
        }
        // Filed under the dictionary as it was before the change, because that is what a later
        // stretch with the same styling will show.
        cache.emplace_back(old, change);
    }
}

// Applies the pair with face 0, then strips face and colour attributes. The stripping covers the
// whole range, so it also reaches stretches the first step skipped for want of a font.
void applyPlainBiFont(ZAttrString* storage, ZRange range, const ZBBiFont& pair)
{
    if (!storage)
        return;
    ZAttrString::EditingBatch batch(*storage);
    applyBiFontToRange(storage, range, pair, 0);
    for (const QString& name : faceAndColorAttributeNames())
        storage->removeAttribute(name, range);
}

// Swaps in the pair's font only where a run uses another one, keeping the run's own size and face.
// The pair's size plays no part: a 14-point run in a foreign font becomes 14 points in the pair's
// font, even if the pair is at 12.
void fixBiFontInRange(ZAttrString* storage, ZRange range, const ZBBiFont& pair)
{
    if (!storage)
        return;
    ChangeCache caches[2];
    // Used for runs that carry no font and so have no size of their own to keep.
    const double defaultSize = defaultBiFont()->fontSize();
    ZAttrString::EditingBatch batch(*storage);
    ZCharSetLoop loop(kanjiCharacterSet, storage->string(), range);
    ZRange stretch;
    bool kanji = false;
    while (loop.next(&stretch, &kanji)) {
        ZBFont* member = kanji ? pair.kanjiFont() : pair.baseFont();
        if (!member)
            continue;
        ChangeCache& cache = caches[kanji ? 1 : 0];
        // The runs are copied out first because setAttributes below changes the very runs that
        // enumerateRuns would be walking.
        std::vector<std::pair<ZRange, PlistDict>> runs;
        storage->enumerateRuns(stretch, [&](const PlistDict& d, ZRange r) { runs.emplace_back(r, d); });
        for (const auto& [r, old] : runs) {
            if (const FontChange* c = lookup(cache, old)) {
                if (c->kind == FontChange::Dict)
                    storage->setAttributes(c->attrs, r);
                continue;
            }
            ZBFont* font = fontOfAttributes(old);
            // Matching by PostScript name leaves a run already in the right font entirely alone,
            // whatever its size.
            if (font && font->postscriptName() == member->postscriptName()) {
                cache.emplace_back(old, FontChange{});
                continue;
            }
            const double size = font ? fontSizeOfAttributes(old) : defaultSize;
            // Must be read before the font is replaced, as the new font can change the face the
            // attributes give; the check below then puts the old face back.
            const uint8_t oldFace = qdFaceFromAttributes(old);
            PlistDict now = old;
            now.set(ZAttr::Font, fontAttrValue(member));
            now.set(ZAttr::FontSize, size);
            if (qdFaceFromAttributes(now) != oldFace)
                applyQDFaceToAttributes(oldFace, now, false);
            storage->setAttributes(now, r);
            cache.emplace_back(old, FontChange{FontChange::Dict, now});
        }
    }
}

ZAttrString attributedStringWithBiFont(const QString& s)
{
    // Glyphs the fonts lack are substituted by the text view's renderer when it draws.
    const ZBBiFont& pair = *defaultBiFont();
    // A new text has no attributes yet: each stretch of one kind gets the attributes that
    // applyBiFontToRange gives a stretch without any, set at once rather than added one by one.
    PlistDict kinds[2];
    // Slot 0 is roman and slot 1 kanji. A missing font leaves its dictionary empty, and the loop
    // below then gives its stretches no attributes.
    for (const bool kanji : {false, true}) {
        ZBFont* font = kanji ? pair.kanjiFont() : pair.baseFont();
        if (!font)
            continue;
        PlistDict& now = kinds[kanji ? 1 : 0];
        now.set(ZAttr::Font, fontAttrValue(font));
        now.set(ZAttr::FontSize, pair.fontSize());
        if (qdFaceFromAttributes(now) != 0)
            applyQDFaceToAttributes(0, now, true);
    }
    ZAttrString text(s);
    {
        ZAttrString::EditingBatch batch(text);
        ZCharSetLoop loop(kanjiCharacterSet, text.string(), {0, uint64_t(text.length())});
        ZRange stretch;
        bool kanji = false;
        while (loop.next(&stretch, &kanji))
            if (stretch.length > 0 && !kinds[kanji ? 1 : 0].isEmpty())
                text.setAttributes(kinds[kanji ? 1 : 0], stretch);
    }
    return text;
}

// Returns the typing attributes unchanged when the pair has no kanji font or that font cannot be
// had at the pair's size. Otherwise font and size are replaced, face and colour go, and the rest
// stays.
PlistDict kanjiTypingAttributes(const PlistDict& typing, const ZBBiFont& pair)
{
    if (!pair.kanjiFont() || !pair.kanjiNSFont())
        return typing;
    PlistDict d = typing;
    d.set(ZAttr::Font, fontAttrValue(pair.kanjiFont()));
    d.set(ZAttr::FontSize, pair.fontSize());
    for (const QString& name : faceAndColorAttributeNames())
        d.remove(name);
    return d;
}

void removeNonTextAttributes(ZAttrString* storage, ZRange range)
{
    if (!storage)
        return;
    // Removals are gathered during the walk and carried out after it, so the runs do not change
    // while they are being enumerated.
    std::vector<std::pair<ZRange, std::vector<QString>>> removals;
    const auto& kept = keptAttributeNames();
    storage->enumerateRuns(range, [&](const PlistDict& d, ZRange r) {
        std::vector<QString> names;
        for (const PlistKey& k : d.keys())
            if (std::find(kept.begin(), kept.end(), k.string()) == kept.end())
                names.push_back(k.string());
        if (!names.empty())
            removals.emplace_back(r, std::move(names));
    });
    for (const auto& [r, names] : removals)
        for (const QString& n : names)
            storage->removeAttribute(n, r);
}

std::optional<QString> mostUsedKey(const std::vector<std::pair<QString, uint64_t>>& counts)
{
    std::optional<QString> best;
    uint64_t bestCount = 0;
    // The strict comparison makes the earlier key win a tie: A 3, B 5, C 5 gives B. The test for
    // no best yet lets a first key with count 0 be chosen.
    for (const auto& [k, n] : counts)
        if (!best || n > bestCount) {
            best = k;
            bestCount = n;
        }
    return best;
}

namespace {
// New keys go to the end, which keeps the first-seen order that settles ties in mostUsedKey.
template <class K>
void countUnder(std::vector<std::pair<K, uint64_t>>& counts, const K& key, uint64_t n)
{
    for (auto& [k, c] : counts)
        if (k == key) {
            c += n;
            return;
        }
    counts.emplace_back(key, n);
}
}  // namespace

// Weighs fonts and sizes by the characters they cover. Names are counted apart for roman and
// kanji, sizes together: 10 roman characters at 12 points and 30 kanji at 14 give a pair at 14. A
// text without named fonts gives a pair with no fonts and size 0, which
// biFontByReplacingWithBiFont takes as "change nothing".
ZBBiFontPtr guessBiFontOfText(const ZAttrString* text)
{
    if (!text)
        return nullptr;
    std::vector<std::pair<float, uint64_t>> sizes;
    std::vector<std::pair<QString, uint64_t>> roman, kanjiNames;
    ZCharSetLoop loop(kanjiCharacterSet, text->string(), {0, uint64_t(text->length())});
    ZRange stretch;
    bool kanji = false;
    while (loop.next(&stretch, &kanji)) {
        text->enumerateRuns(stretch, [&](const PlistDict& d, ZRange r) {
            ZBFont* f = fontOfAttributes(d);
            if (!f || f->postscriptName().isEmpty())
                return;
            countUnder(sizes, float(fontSizeOfAttributes(d)), r.length);
            countUnder(kanji ? kanjiNames : roman, f->postscriptName(), r.length);
        });
    }
    float size = 0;
    uint64_t best = 0;
    for (const auto& [s, n] : sizes)
        if (n > best) {
            size = s;
            best = n;
        }
    const auto find = [](const std::optional<QString>& name) -> ZBFont* {
        if (!name)
            return nullptr;
        ZBFont* f = ZBFont::findFontFromName(*name);
        return f && f->isValid() ? f : nullptr;
    };
    return ZBBiFont::biFontWithBase_kanji_size(find(mostUsedKey(roman)), find(mostUsedKey(kanjiNames)), size);
}

// The pair itself is never null, so callers dereference it directly, but either font in it may be.
ZBBiFontPtr defaultBiFont()
{
    return ZBDocDefaults::sharedDocDefaults().zbBiFont();
}

// Runs inside ZBDocDefaults::zbBiFont, so it must not call defaultBiFont, or the two would recurse
// without end.
ZBFont* findSuiteFont(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    ZBFont* f = ZBFont::findFontFromName(name);
    if (f && f->isValid())
        return f;
    // The font table asks the platform's font database, which needs the GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    const std::optional<ZFontMapping> m = installedFontForName(name);
    if (!m)
        return nullptr;
    f = ZBFont::findFontFromName(m->family);
    if (!f || !f->isValid())
        return nullptr;
    // The table names a family plus weight and slant, so the matching member is looked up by face.
    // Weights from DemiBold up count as bold. If the family has no such member, its font as found
    // is used.
    const uint8_t face = uint8_t((m->weight >= QFont::DemiBold ? kQDBold : 0) | (m->italic ? kQDItalic : 0));
    if (face)
        if (ZBFont* member = f->fontWithQDFace(face))
            f = member;
    return f;
}
