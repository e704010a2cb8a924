// The state of specials that a book carries from page to page, and the part of it saved at
// the start of each page so that a page can be run alone.
#pragma once

#include "ZBBookMark.h"
#include "ZHyperStack.h"
#include "ZMacFontStack.h"
#include "ZRGBAColour.h"
#include "ZSpclColorStack.h"
#include "ZSrcSpcl.h"

#include <QByteArray>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

class ZBFont;
class ZDVIPort;
struct SDVIIORec;

// The book kind of Textures documents ('DVI2'), whose colour numbers are thousandths.
constexpr uint32_t kDVIBookKindTextures = 0x44564932;

struct SDVISpclInfo {
    // Each saved stack ends with what was current at the page's start.
    std::vector<ZRGBA> colourStack;
    std::vector<QDFace2> faces;
    std::vector<ZBFont*> macFontStack;
    ZRGBA pageColour{1, 1, 1, 1};
    std::vector<QByteArray> anchorNames;
    std::optional<QByteArray> baseURL;
    ZBoxRgnList linkRegions;
    // The book's vertical scale the link regions were made for; 0 until made.
    double linkRegionScale = 0;
    uint32_t outlineEncoding = 0x420;
    // Lent for one marks parse.
    std::vector<ZBBookMarkPtr>* outlineMarks = nullptr;
    ZHRefMarkList* hrefMarks = nullptr;
    ZSrcSpclList srcSpecials;
    // The source file in force at the page's start, so that a page run alone never takes
    // the file of the page parsed before it.
    int64_t startFileIndex = -1;
};

struct ZDVISpclBuff {
    explicit ZDVISpclBuff(uint32_t kind) : kindTag(kind) {}
    ZDVISpclBuff(const ZDVISpclBuff&) = delete;
    ZDVISpclBuff& operator=(const ZDVISpclBuff&) = delete;

    void beginParse(uint32_t parseMode, ZDVIPort* port);
    // Prescan: the state at the page's start goes into the page's info.
    void savePageState(SDVISpclInfo& info);
    // Every other parse: the state comes back from the page's info.
    void restorePageState(SDVISpclInfo& info, SDVIIORec* record = nullptr);
    // After the prescan of a page.
    void endPrescanPage(SDVISpclInfo& info);
    ZRGBA currentColour() const { return colourStack.currentColor(); }
    // What a drawing parse starts with: the colour, faces and fonts the pages before left.
    void applyToPort(ZDVIPort& port) const;

    uint32_t mode = 0;
    ZRGBA backgroundColour{1, 1, 1, 1};
    ZSpclColorStack colourStack{*this};
    ZMacFaceList faceList;
    ZMacFontStack macFontStack;
    ZHyperStack hyperStack;
    ZSrcSpclState srcState;
    bool landscape = false;
    QSizeF paperSize{0, 0};
    bool invert = false;
    uint32_t kindTag;
};
