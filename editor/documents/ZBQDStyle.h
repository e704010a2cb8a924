// The look of a run of characters in the classic terms: point size, face bits, three colours
// and an optional inline graphic. Every styled-text operation of the editor speaks in it.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class ZColor;
class PlistObject;

using ZColorPtr = std::shared_ptr<const ZColor>;
// The inline graphic: the attachment object that the text carries under ZAttr::GraphicsCell.
using ZAttachmentPtr = std::shared_ptr<const PlistObject>;

// Style flags: the kinds of style information an operation reads, compares or applies.
enum : uint32_t {
    kZStyleFontFamily = 1,
    kZStyleFace = 2,
    kZStyleSize = 4,
    kZStyleForeColor = 8,
    kZStyleBackColor = 16,
    kZStyleFrameColor = 32,
    kZStyleAttachment = 64,
    kZStyleAll = 126,
};

class ZBQDStyle {
public:
    static std::shared_ptr<ZBQDStyle> qdStyle();
    // The colours and the attachment are shared, not duplicated.
    std::shared_ptr<ZBQDStyle> copy() const;

    double fontSize() const { return mFontSize; }
    void setFontSize(double v) { mFontSize = v; }
    uint8_t qdFace() const { return mQdFace; }
    void setQdFace(uint8_t v) { mQdFace = v; }
    const ZColorPtr& charColor() const { return mCharColor; }
    void setCharColor(ZColorPtr c) { mCharColor = std::move(c); }
    const ZColorPtr& backColor() const { return mBackColor; }
    void setBackColor(ZColorPtr c) { mBackColor = std::move(c); }
    const ZColorPtr& frameColor() const { return mFrameColor; }
    void setFrameColor(ZColorPtr c) { mFrameColor = std::move(c); }
    const ZAttachmentPtr& attachment() const { return mAttachment; }
    void setAttachment(ZAttachmentPtr a) { mAttachment = std::move(a); }

    // Mode as an 8-bit value: 16 background, 32 frame, anything else the character colour.
    ZColorPtr partColorForMode(uint32_t mode) const;
    // An unset colour filled with its default: black for mode 8, white for every other mode.
    ZColorPtr filledPartColorForMode(uint32_t mode) const;
    void setPartColor_forMode(ZColorPtr color, uint32_t mode);

private:
    double mFontSize = 0;
    uint8_t mQdFace = 0;
    ZColorPtr mCharColor;
    ZColorPtr mBackColor;
    ZColorPtr mFrameColor;
    ZAttachmentPtr mAttachment;
};
using ZBQDStylePtr = std::shared_ptr<ZBQDStyle>;

// "biuosce" in bit order; bit 128 is ignored.
QString faceLettersFromFlags(uint8_t face, bool upperCase);
// Face 0 and not valid for any character outside the seven letters; no text or the empty
// text gives 0, valid.
uint8_t faceFlagsFromLetters(const QString* text, bool ignoreCase, bool* valid = nullptr);

// The style flags of the kinds in which two styles differ (the attachment is not compared).
uint32_t compareQDStyles(const ZBQDStyle& a, const ZBQDStyle& b);
// Unset matches set only when the set one is its kind's default (white or black).
bool styleColorsMatch(const ZColorPtr& a, const ZColorPtr& b, bool whiteDefault);

// Colours in calibrated RGB, compared within 0.001 per component, alpha ignored.
bool colorsAreEqual(const ZColorPtr& a, const ZColorPtr& b);
bool colorIsBlack(const ZColorPtr& c);
bool colorIsWhite(const ZColorPtr& c);
// Null gives opaque black.
void getRGBAOfColor(const ZColorPtr& c, double* r, double* g, double* b, double* a);
ZColorPtr colorWithRGBA(double r, double g, double b, double a);

// Sizes closer than this are one size throughout the styled-text model.
constexpr double kZSizeTolerance = 0.01;
