// The page output device: draws a page's characters and rules into a context, collects its
// text (codes with inserted spaces and newlines, line ends, style blocks) and turns character
// boxes into selected ranges and regions, each as the parse mode asks.
#pragma once

#include "ZDrawStyle.h"
#include "ZPageOutput.h"

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class ZBoxRegionMaker;
class ZBStyleBlock;
class ZGlyphDraw;
class ZGlyphRun;

// The colour preferences of the output ("tex" → "color" and "hyperTeX"): bit 1 use colour
// specials, bit 2 show hyperlinks. Until the preferences are read the screen's bits are 3 and
// the print's 1, and link characters and link frames are blue.
struct SDVIOutputPrefs {
    uint32_t screenColourBits = 3;
    uint32_t printColourBits = 1;
    bool linkCharUseColour = true;
    ZRGBA linkCharColour{0, 0, 1, 1};
    bool linkLineUseColour = true;
    ZRGBA linkLineColour{0, 0, 1, 1};
};
SDVIOutputPrefs& dviOutputPrefs();
uint32_t useColorForOutput(bool printing);

class ZStyleBlockBuilder {
public:
    void begin(std::vector<std::shared_ptr<ZBStyleBlock>>* blocks);
    // A non-zero break adds a Courier block for the inserted character at the position;
    // the character's block starts after it.
    void update(uint64_t position, uint32_t breakCode, bool withCharacter);

    std::vector<std::shared_ptr<ZBStyleBlock>>* blocks = nullptr;
    ZBFontSpecPtr fontSpec;
    double size = -1.0;
    ZRGBA colour{0, 0, 0, 1};
};

class ZTextCollector {
public:
    ZTextCollector();
    ~ZTextCollector();

    void begin(uint32_t mode, SDVIIORec* record);
    // A code of 0 is counted but not collected (a character that stands for no text). True
    // once the character lies past the record's range: the parse can stop.
    bool addChar(uint32_t code, const SCharSize* sizes, double h, double v);
    // 10 before a character of a new line, 32 before one after a gap, else 0.
    uint32_t breakBefore(double width, double height, double depth, double h, double v);
    // `breakCode` is the break found before the character (a line end is recorded at it);
    // `inserted` the one that enters the codes as a character of its own (styled text only).
    void append(uint32_t code, uint32_t breakCode, uint32_t inserted);
    void recordBox(bool visible, const QRectF& rect, const QTransform& ctm);
    void finish();

    bool inRange() const { return mInRange; }
    uint64_t textIndex() const { return mTextIndex; }
    uint64_t codeCount() const { return mCodeCount; }
    ZStyleBlockBuilder& builder() { return mBuilder; }

private:
    bool indexInRange(uint64_t index) const;
    uint64_t rangeEnd() const;

    std::vector<uint16_t>* mCodes = nullptr;
    uint64_t mCodeCount = 0;
    std::vector<uint64_t>* mEOLs = nullptr;
    QRectF mLastBox;
    uint64_t mTextIndex = 0;
    ZStyleBlockBuilder mBuilder;
    uint32_t mMode = 0;
    SDVIIORec* mRecord = nullptr;
    std::unique_ptr<ZBoxRegionMaker> mRegionMaker;
    bool mLineBreakSeen = false;
    bool mInRange = true;
    bool mFinished = false;
};

class ZDVIPageOutput : public ZPageOutput {
public:
    // Draws with the fonts of the render context, which outlives the output; with none, with
    // a context of its own.
    explicit ZDVIPageOutput(GraphicsContext* context, ZRenderContext* render = nullptr);
    ~ZDVIPageOutput() override;

    // Textures books set their Japanese characters as two one-byte codes.
    void setShiftJISPairing(bool pairing) { mPairing = pairing; }
    // The page is being printed (its status bit 4): the print's colour preferences apply.
    void setPrinting(bool printing) { mPrinting = printing; }

    void beginOutput(uint32_t mode, SDVIIORec* record, bool invert) override;
    void endOutput() override;
    void setDirection(bool vertical) override;
    void setFont(const SOutputFont& font) override;
    bool addChar(uint32_t code, uint32_t mapped, double h, double v, const SCharSize* sizes) override;
    uint64_t textIndex() const override { return mCollector.textIndex(); }
    void noteCharBox(bool visible, const QRectF& rect) override;
    void drawGlyph(uint32_t code, uint32_t mapped, double h, double v, QPointF offset) override;
    void drawRule(double h, double v, double width, double height) override;
    void flushRun() override;
    void setInLink(bool inLink) override;
    void setTextColour(const ZRGBA& colour) override;
    void setOverrideFaces(uint32_t faces) override;
    void setOverrideFonts(ZBFont* japanese, ZBFont* roman) override;

    GraphicsContext* context() override { return mContext; }
    void saveGState() override;
    void restoreGState() override;
    void concatCTM(const QTransform& matrix) override;

    const ZDrawStyle& style() const { return mStyle; }
    const ZRGBA& effectiveColour() const { return mEffectiveColour; }
    ZTextCollector& collector() { return mCollector; }

private:
    bool pairForText(uint32_t code, uint32_t* unicode);
    void textDrawChar(uint32_t code, double x, double y, QPointF offset);
    void updateColour();
    void applyStyle();
    void applyShadow();
    QPainter* painter() const;
    // Charges the pixels a mark covers inside the clip (device space) to the draw's budget:
    // false once the budget is spent, and the mark is not drawn.
    bool chargePaint(const QRectF& device);

    GraphicsContext* mContext;
    std::unique_ptr<ZRenderContext> mOwnRender;
    ZRenderContext* mRender;
    ZDrawStyle mStyle;
    ZGlyphDraw* mGlyphDraw = nullptr;
    // The text drawer.
    std::unique_ptr<ZGlyphRun> mGlyphRun;
    ZDrawStyle mTextStyle;
    bool mPairing = false;
    uint32_t mHeldLead = 0;
    QPointF mHeldLeadAt;
    uint32_t mHeldTextLead = 0;

    ZTextCollector mCollector;
    uint32_t mMode = 0;
    bool mInLink = false;
    bool mInvert = false;
    bool mShadowOn = false;
    bool mPrinting = false;
    bool mDrew = false;
    // What one draw may still paint, in device pixels, and the clip it paints into. A page
    // that covers its clip many times over (a hostile file of huge rules or characters)
    // stops painting there instead of taking minutes.
    double mPaintBudget = 0;
    QRectF mDeviceClip;
    QRectF mLastCharBox;
    ZRGBA mTextColour{0, 0, 0, 1};
    ZRGBA mEffectiveColour{0, 0, 0, 1};
};
