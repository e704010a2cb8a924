// The document's roman-and-kanji font pair at one size, and the operations that put its
// fonts onto text while keeping the characters' faces.
#pragma once

#include "ZRange.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

class ZAttrString;
class ZBFont;
class ZCharSet;
class PlistDict;
struct ZBSizedFont;

class ZBBiFont {
public:
    ZBBiFont(ZBFont* base, ZBFont* kanji, double size) : mBaseFont(base), mKanjiFont(kanji), mFontSize(size) {}
    static std::shared_ptr<const ZBBiFont> biFontWithBase_kanji_size(ZBFont* base, ZBFont* kanji, double size);

    ZBFont* baseFont() const { return mBaseFont; }
    ZBFont* kanjiFont() const { return mKanjiFont; }
    double fontSize() const { return mFontSize; }
    std::optional<ZBSizedFont> romanNSFont() const;
    std::optional<ZBSizedFont> kanjiNSFont() const;

    // A missing font or a size of 0 or less keeps this pair's; the pair itself when nothing
    // changes (sizes within 0.01).
    static std::shared_ptr<const ZBBiFont> biFontByReplacingWithBase_kanji_size(
        const std::shared_ptr<const ZBBiFont>& self, ZBFont* base, ZBFont* kanji, double size);
    static std::shared_ptr<const ZBBiFont> biFontByReplacingWithBase_kanji(const std::shared_ptr<const ZBBiFont>& self,
                                                                           ZBFont* base, ZBFont* kanji);
    static std::shared_ptr<const ZBBiFont> biFontByReplacingWithSize(const std::shared_ptr<const ZBBiFont>& self,
                                                                     double size);
    static std::shared_ptr<const ZBBiFont> biFontByReplacingWithBiFont(const std::shared_ptr<const ZBBiFont>& self,
                                                                       const ZBBiFont* other);

private:
    ZBFont* mBaseFont;
    ZBFont* mKanjiFont;
    double mFontSize;
};
using ZBBiFontPtr = std::shared_ptr<const ZBBiFont>;

// Japanese characters: what Shift-JIS writes in two bytes plus half-width katakana, from
// U+3000 to U+FFEF.
const ZCharSet& kanjiCharacterSet(const ZCharSet** set = nullptr, const ZCharSet** inverse = nullptr);
bool isKanjiCharAtIndex(const QString& s, uint64_t index);
bool rangeIsAllKanji(const QString& s, ZRange range);

void applyBiFontToRange(ZAttrString* storage, ZRange range, const ZBBiFont& pair, uint8_t face);
void applyPlainBiFont(ZAttrString* storage, ZRange range, const ZBBiFont& pair);
void fixBiFontInRange(ZAttrString* storage, ZRange range, const ZBBiFont& pair);
ZAttrString attributedStringWithBiFont(const QString& s);
PlistDict kanjiTypingAttributes(const PlistDict& typing, const ZBBiFont& pair);
void removeNonTextAttributes(ZAttrString* storage, ZRange range);

ZBBiFontPtr guessBiFontOfText(const ZAttrString* text);
// Counts in first-seen order; the first of equal counts wins; empty for no keys.
std::optional<QString> mostUsedKey(const std::vector<std::pair<QString, uint64_t>>& counts);

// The registry font of a name the suite uses; a name not installed here goes through the font
// table to its stand-in ("HiraMinPro-W3" to the installed mincho). Null when neither is found.
ZBFont* findSuiteFont(const QString& name);

// The document defaults' pair, made from their font names through the font registry.
ZBBiFontPtr defaultBiFont();
