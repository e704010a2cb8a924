// Between styles and text attributes: the font attribute, the faces that attributes show,
// reading and writing styles, walking runs, and counting, setting and scaling font sizes.
#pragma once

#include "ZBFont.h"

#include "ZBQDStyle.h"

#include "PlistValue.h"
#include "ZRange.h"

#include <map>
#include <vector>

class ZAttrString;
class ZBFont;

// The frame-colour attribute: a colour framing the characters.
inline const QString ZNSQDFrameColor = QStringLiteral("ZNSQDFrameColor");
// The character that stands for an inline graphic.
constexpr char16_t kZAttachmentChar = 0xFFFC;
// The size a font attribute without a size shows at.
constexpr double kZDefaultFontSize = 12.0;

// The font attribute and the face conversions are the font registry's.
using zfont::applyQDFaceToAttributes;
using zfont::fontAttrValue;
using zfont::fontOfAttributes;
using zfont::qdFaceFromAttributes;
// The point size of the font attribute; kZDefaultFontSize when no size is given.
double fontSizeOfAttributes(const PlistDict& attrs);
ZColorPtr colorOfAttributes(const PlistDict& attrs, const QString& key);
ZAttachmentPtr attachmentOfAttributes(const PlistDict& attrs);

// The two attribute-name lists of styled text: those that show faces and colours (8), and
// those that styled text keeps (11: the eight, attachment, font with its size, paragraph style).
const std::vector<QString>& faceAndColorAttributeNames();
const std::vector<QString>& keptAttributeNames();
inline const QString kZParagraphStyleAttr = QStringLiteral("ParagraphStyle");

ZBQDStylePtr qdStyleFromAttributes(const PlistDict& attrs, uint32_t flags);
// Null when there are no ranges or the first is empty; outFlags: the kinds that are uniform.
ZBQDStylePtr commonQDStyleOfRanges(const ZAttrString& text, const ZRange* ranges, uint64_t count, uint32_t flags,
                                   uint32_t* outFlags);
void applyQDStyleToAttributes(PlistDict& attrs, uint32_t flags, const ZBQDStyle& style, uint8_t clearMask);

ZAttachmentPtr findAttachmentInRange(const ZAttrString& text, uint64_t location, uint64_t length,
                                     uint64_t* outLocation);
ZColorPtr findFrameColorInRange(const ZAttrString& text, uint64_t location, uint64_t length);

struct ZAttrRunIterator {
    const ZAttrString* text = nullptr;
    uint64_t position = 0;
    uint64_t end = 0;
    bool longest = false;
};
void initAttributeRunIterator(ZAttrRunIterator* it, const ZAttrString& text, const ZRange* range, bool longest);
bool nextAttributeRun(ZAttrRunIterator* it, ZRange* outRange, PlistDict* outAttributes);

struct ZFontSizeCollector {
    std::map<double, uint64_t> counts;
    std::vector<double> order;  // sizes in the order first seen
    double uniformSize = 0;     // 0 none yet, -1 mixed
};
void collectFontSizes(ZFontSizeCollector* c, const ZAttrString& text, ZRange range);
double mostUsedCollectedSize(const ZFontSizeCollector& c);
double mostUsedFontSize(const ZAttrString& text, double* outUniformSize);
double mostUsedFontSizeInRanges(const ZAttrString& text, const std::vector<ZRange>& ranges);

// A font with its size, as a font run holds it.
struct ZSizedFontRef {
    ZBFont* font = nullptr;
    double size = 0;
    bool operator==(const ZSizedFontRef&) const = default;
};
struct ZFontSizeChanger {
    double fixedSize = 0;  // 0: scale by the factor
    double factor = 1;
};
void changeFontSizes(ZFontSizeChanger* changer, ZAttrString& storage, ZRange range);
void setFontSizeOfAllText(ZAttrString& storage, double size);
void scaledFontRuns(const ZAttrString& text, const std::vector<ZRange>& ranges, std::vector<ZRange>* outRanges,
                    std::vector<ZSizedFontRef>* outFonts, double factor);
void fontRunsInRanges(const ZAttrString& text, const std::vector<ZRange>& ranges, std::vector<ZRange>* outRanges,
                      std::vector<ZSizedFontRef>* outFonts);
void applyFontRuns(ZAttrString& storage, const std::vector<ZRange>& ranges, const std::vector<ZSizedFontRef>& fonts);
