// The styled-text model: a base size, the distinct styles and the runs that use them, and the
// way between it and attributed text in the document's roman and kanji fonts.
#pragma once

#include "ZBBiFont.h"
#include "ZBQDStyle.h"

#include "PlistValue.h"
#include "ZBText.h"
#include "ZRange.h"

#include <vector>

class ZAttrString;

class ZBQDStyleList {
public:
    const std::vector<ZBQDStylePtr>& styleArray() const { return mStyleList; }
    uint64_t count() const { return mStyleList.size(); }
    // The list's own object; the index must be below count.
    const ZBQDStylePtr& styleAtIndex(uint64_t index) const { return mStyleList[index]; }
    int64_t find_ZBQDStyle(const ZBQDStyle& style) const;
    // The stored styles are copies.
    uint64_t addStyle(const ZBQDStyle& style);
    uint64_t appendStyle(const ZBQDStyle& style);
    uint64_t addNSAttribute_requiredStyles(const PlistDict& attrs, uint32_t flags);

private:
    std::vector<ZBQDStylePtr> mStyleList;
};

struct SNSQDStyleRun {
    uint64_t offset;
    uint64_t index;
};

class ZBQDStyleRunList {
public:
    uint64_t count() const { return mRunArray.size(); }
    const SNSQDStyleRun* runArray() const { return mRunArray.data(); }
    // Nothing when the last run has the same index.
    void appendRun(SNSQDStyleRun run);
    // Runs read from a property list stand as they are.
    void appendRunUnmerged(SNSQDStyleRun run) { mRunArray.push_back(run); }
    bool getRunRange_styleIndex_forTextRange_runIndex(ZRange* outRange, uint64_t* outIndex, ZRange textRange,
                                                      uint64_t runIndex) const;

private:
    std::vector<SNSQDStyleRun> mRunArray;
};

class ZBQDAttributes {
public:
    double fontBaseSize() const { return mFontBaseSize; }
    void setFontBaseSize(double v) { mFontBaseSize = v; }
    ZBQDStyleList& styleList() { return mStyles; }
    const ZBQDStyleList& styleList() const { return mStyles; }
    ZBQDStyleRunList& runList() { return mRuns; }
    const ZBQDStyleRunList& runList() const { return mRuns; }

    static std::unique_ptr<ZBQDAttributes> attributesFromString_range_fontBaseSize_monoStyled(const ZAttrString& text,
                                                                                              ZRange range,
                                                                                              double baseSize,
                                                                                              bool monoStyled);
    void storeAttributesOfString_range_fontBaseSize_requiredStyles_monoStyled(const ZAttrString& text, ZRange range,
                                                                              double baseSize, uint32_t flags,
                                                                              bool monoStyled);
    void add_MonostyledString_range_requiredStyles(const ZAttrString& text, ZRange range, uint32_t flags);

    // A null pair: the document defaults' pair as it stands.
    void applyToString_range_biFont(ZAttrString* storage, ZRange range, const ZBBiFont* pair) const;
    void addToString_range_biFont(ZAttrString* storage, ZRange range, const ZBBiFont* pair) const;
    // The text with the model's styles when they change anything against plain text in the
    // document defaults, else the plain string; none for no string.
    std::optional<ZBText> kstextWithString_biFont_isMutable(const QString* s, const ZBBiFont* pair,
                                                            bool isMutable) const;

private:
    double mFontBaseSize = 0;
    ZBQDStyleList mStyles;
    ZBQDStyleRunList mRuns;
};

class ZBQDStyleToNSAttributes {
public:
    ZBQDStyleToNSAttributes(const ZBQDStyleList& styles, double baseSize, ZBBiFontPtr pair);
    bool hasNonDefaultAttributes() const;
    const PlistDict& nsAttributesAtIndex_forKanji(uint64_t index, bool kanji);
    double fontSizeRatio() const { return mFontSizeRatio; }

private:
    const ZBQDStyleList& mStyleList;
    ZBBiFontPtr mBiFont;
    std::vector<std::optional<PlistDict>> mNSAttributes;
    double mFontSizeRatio = 0;
};
