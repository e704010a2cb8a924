// Runs the opcodes of one DVI page in a mode that says what to compute, following
// virtual-font packets and handing characters, rules and specials on.
#pragma once

#include "ZBTFM.h"
#include "ZDVIReader.h"
#include "ZDVISpclDispatcher.h"
#include "ZPageOutput.h"

#include <QRectF>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct ZDVISpclBuff;
struct SDVIIORec;

enum : uint32_t {
    kDVIPrescan = 0x1,
    kDVIBounds = 0x2,
    kDVIDraw = 0x4,
    kDVIRangeOnly = 0x8,
    kDVILink = 0x10,
    kDVIAnchor = 0x20,
    kDVIMarks = 0x40,
    kDVISrc = 0x80,
    kDVIText = 0x100,
    kDVIStyled = 0x200,
    kDVIRegion = 0x400,
    kDVISelectedRange = 0x800,
    kDVIBoxIntersecting = 0x1000,
    kDVIBoxInside = 0x2000,
    kDVIIgnorePS = 0x4000,
    kDVIClipTest = 0x80000000u,
};

// Virtual fonts nest no deeper than this; a font that refers to itself ends here.
constexpr size_t kMaxVFDepth = 10;

// What the fonts of a book map their characters to, by font and code: a character's
// mapping, sizes and packet depend only on its font's files, and the fonts live as long as
// the book that holds the cache.
class ZDVICharCache {
public:
    struct SEntry {
        bool ok = false;
        uint32_t mapped = 0;
        SCharSize size;
        std::optional<QByteArray> packet;
    };
    // The reference stays valid as long as the cache is not cleared.
    const SEntry& lookup(ZBTFM& font, uint32_t code)
    {
        if (mMask) {
            const SSlot* table = mSlots.data();
            for (size_t i = hashOf(&font, code) & mMask; table[i].font; i = (i + 1) & mMask)
                if (table[i].font == &font && table[i].code == code)
                    return mEntries[table[i].entry];
        }
        return add(font, code);
    }
    void clear()
    {
        mSlots.clear();
        mEntries.clear();
        mMask = 0;
    }

private:
    // The table holds only the keys and where their entry is, so that growing it moves
    // little memory; the entries themselves never move.
    struct SSlot {
        const ZBTFM* font = nullptr;  // none: free
        uint32_t code = 0;
        uint32_t entry = 0;
    };
    static size_t hashOf(const ZBTFM* font, uint32_t code)
    {
        const uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(font)) >> 4) * 0x9E3779B97F4A7C15ull ^
                           uint64_t(code) * 0xC2B2AE3D27D4EB4Full;
        return size_t(h ^ (h >> 29));
    }
    void grow();
    const SEntry& add(ZBTFM& font, uint32_t code);
    // Open addressing with linear probing; the size is a power of two.
    std::vector<SSlot> mSlots;
    std::deque<SEntry> mEntries;
    // The size less one, kept for the look-ups; 0 while there are no slots.
    size_t mMask = 0;
};

struct SDVIRuleOptions {
    double minWidth = 0;
    bool printing = false;
    bool printMinWidth = false;
};

class ZGlyphDraw;
class ZRenderContext;

class ZDVIPort {
public:
    ZDVIPort(ZBTFMList* fonts, ZPageOutput& output, ZDVISpclHandlers* handlers = nullptr);
    ~ZDVIPort();
    ZDVIPort(const ZDVIPort&) = delete;
    ZDVIPort& operator=(const ZDVIPort&) = delete;

    // Throws ZDVIError for a malformed page.
    void parsePage(const uint8_t* bytes, uint64_t length, uint32_t mode, int64_t* count0 = nullptr,
                   QRectF* bounds = nullptr, ZDVISpclBuff* state = nullptr, SDVIIORec* record = nullptr);

    void setRuleOptions(const SDVIRuleOptions& options) { mRules = options; }
    // Character look-ups go through the book's cache when there is one.
    void setCharCache(ZDVICharCache* cache) { mCharCache = cache; }
    // The context measured against; without one, the output's.
    void setContext(GraphicsContext* context) { mContext = context; }
    // The glyph drawers of the fonts come from the book's render context; without one the
    // port keeps its own for the parse.
    void setRenderContext(ZRenderContext* render) { mRender = render; }
    GraphicsContext* cgContext() { return mContext ? mContext : mOutput.context(); }
    ZPageOutput& output() { return mOutput; }
    double h() const { return mH; }
    double v() const { return mV; }
    double w() const { return mW; }
    double x() const { return mX; }
    double y() const { return mY; }
    double z() const { return mZ; }
    bool vertical() const { return mVertical; }
    double scale() const { return mScale; }
    size_t stackDepth() const { return mDepth; }
    size_t vfDepth() const { return mVFCount; }
    const ZBTFM* font() const { return mFont; }
    uint32_t mode() const { return mMode; }
    SDVIIORec* record() const { return mRecord; }
    void setMode(uint32_t mode) { mMode = mode; }
    void setStop() { mStop = true; }

    // For the special handlers.
    bool recordRect(double x, double y, double width, double height);
    void setTextColour(const ZRGBA& colour) { mOutput.setTextColour(colour); }
    void setInLink(bool inLink) { mOutput.setInLink(inLink); }

private:
    struct SDVIStatus {
        double h, v, w, x, y, z;
        bool vertical;
    };
    struct SFontFacts {
        const ZBTFM* font = nullptr;
        ZBFontSpecPtr spec;
        double size = 0, slant = 0;
        std::shared_ptr<ZBVFM> vfm;
        ZBTFMPtr vfDefault;
        ZBFontSpecPtr vfDefaultSpec;
        const SFontFacts* vfDefaultFacts = nullptr;
        ZGlyphDraw* drawer = nullptr;
    };
    struct SVFStatus {
        const uint8_t* base;
        const uint8_t* cursor;
        const uint8_t* end;
        ZBTFMList* fonts;
        ZBTFM* font;
        double scale;
        double advance;
        // The facts of the character's font (alive for the parse).
        const SFontFacts* facts;
        // The status depth inside the packet: its pops may not go below it.
        size_t statusBase;
        // Whether the packet's bytes were kept in the packet array (without a cache).
        bool keptPacket;
    };

    void prescanOpcodes();
    void runOpcodes();
    void move(double d) { (mVertical ? mV : mH) += d; }
    void moveDown(double d)
    {
        if (mVertical)
            mH -= d;
        else
            mV += d;
    }
    void setChar(uint32_t code, bool advance);
    void setUncachedChar(uint32_t code, bool advance);
    void placeChar(uint32_t code, uint32_t mapped, SCharSize size, bool advance);
    void setRule(double width, double height, bool advance);
    void selectFont(uint32_t number);
    void useFont(const ZBTFMPtr& font, const ZBFontSpecPtr& spec);
    void doSpecial(int opcode);
    void enterVFPacket(const QByteArray& packet, double advance, bool keepPacket);
    bool leaveVFPacket();
    void pushStatus()
    {
        if (mDepth == mStatus.size())
            mStatus.resize(mStatus.size() * 2);
        mStatus[mDepth++] = {mH, mV, mW, mX, mY, mZ, mVertical};
    }
    void popStatus();
    bool recordCharBox(const SCharSize& size, double left);
    bool recordBox(double height, double depth, double left, double right);
    [[gnu::noinline]] bool testAndJoinBox(const QRectF& user);

    ZBTFMList* mBookFonts;
    ZPageOutput& mOutput;
    double mH = 0, mV = 0, mW = 0, mX = 0, mY = 0, mZ = 0;
    bool mVertical = false;
    // The records in use are the first mDepth: the slots stay between pushes.
    std::vector<SDVIStatus> mStatus;
    size_t mDepth = 0;
    ZDVIReader mReader;
    ZBTFMList* mFonts;
    // Held by the font lists while the parse runs.
    ZBTFM* mFont = nullptr;
    double mScale = 1.0;
    // The first mVFCount are the packets open, innermost last.
    std::array<SVFStatus, kMaxVFDepth> mVFStack;
    size_t mVFCount = 0;
    std::vector<QByteArray> mPackets;
    QRectF mBounds;
    // Whether the parse hands back the bounds: without them and a clip test, a box is only the last one.
    bool mWantsBounds = false;
    double mSlant = 0;
    int64_t mCount0 = 0;
    uint32_t mMode = 0;
    ZDVISpclDispatcher mDispatcher;
    ZDVISpclBuff* mState = nullptr;
    SDVIIORec* mRecord = nullptr;
    bool mStop = false;
    SDVIRuleOptions mRules;
    // The user-space box of the last character or rule, for the output's regions.
    QRectF mLastBox;
    GraphicsContext* mContext = nullptr;
    SFontFacts& factsFor(ZBTFM* font);
    void useFontFacts(ZBTFM* font, const SFontFacts& facts, const ZBFontSpecPtr& spec);
    // A deque: references to facts stay valid while others are added.
    std::deque<SFontFacts> mFontFacts;
    ZDVICharCache* mCharCache = nullptr;
    ZRenderContext* mRender = nullptr;
    std::unique_ptr<ZRenderContext> mOwnRender;
    const SFontFacts* mCurrentFacts = nullptr;
};
