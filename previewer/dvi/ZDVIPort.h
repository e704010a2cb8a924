// Runs the opcodes of one DVI page in a mode that says what to compute, following
// virtual-font packets and handing characters, rules and specials on.
#pragma once

#include "ZBTFM.h"
#include "ZDVIReader.h"
#include "ZDVISpclDispatcher.h"
#include "ZPageOutput.h"

#include <QRectF>

#include <memory>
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

struct SDVIRuleOptions {
    double minWidth = 0;
    bool printing = false;
    bool printMinWidth = false;
};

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
    ZPageOutput& output() { return mOutput; }
    double h() const { return mH; }
    double v() const { return mV; }
    double w() const { return mW; }
    double x() const { return mX; }
    double y() const { return mY; }
    double z() const { return mZ; }
    bool vertical() const { return mVertical; }
    double scale() const { return mScale; }
    size_t stackDepth() const { return mStatus.size(); }
    size_t vfDepth() const { return mVFStack.size(); }
    const ZBTFM* font() const { return mFont.get(); }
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
    struct SVFStatus {
        const uint8_t* cursor;
        const uint8_t* end;
        ZBTFMList* fonts;
        ZBTFMPtr font;
        double scale;
        double advance;
        std::shared_ptr<ZBVFM> vfm;
        // The status depth inside the packet: its pops may not go below it.
        size_t statusBase;
    };

    void prescanOpcodes();
    void runOpcodes();
    void move(double d);
    void moveDown(double d);
    void setChar(uint32_t code, bool advance);
    void setRule(double width, double height, bool advance);
    void selectFont(uint32_t number);
    void useFont(const ZBTFMPtr& font, const ZBFontSpecPtr& spec);
    void doSpecial(int opcode);
    void enterVFPacket(const QByteArray& packet, double advance);
    bool leaveVFPacket();
    void pushStatus();
    void popStatus();
    bool recordCharBox(const SCharSize& size, double left);
    bool recordBox(double height, double depth, double left, double right);

    ZBTFMList* mBookFonts;
    ZPageOutput& mOutput;
    double mH = 0, mV = 0, mW = 0, mX = 0, mY = 0, mZ = 0;
    bool mVertical = false;
    std::vector<SDVIStatus> mStatus;
    ZDVIReader mReader;
    ZBTFMList* mFonts;
    ZBTFMPtr mFont;
    double mScale = 1.0;
    std::vector<SVFStatus> mVFStack;
    std::vector<QByteArray> mPackets;
    QRectF mBounds;
    double mSlant = 0;
    int64_t mCount0 = 0;
    uint32_t mMode = 0;
    ZDVISpclDispatcher mDispatcher;
    ZDVISpclBuff* mState = nullptr;
    SDVIIORec* mRecord = nullptr;
    bool mStop = false;
    SDVIRuleOptions mRules;
};
