// The state of specials that a book carries from page to page, and the part of it saved at
// the start of each page so that a page can be run alone.
#pragma once

#include "ZPageOutput.h"

#include <QByteArray>
#include <QSizeF>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct SSrcSpecial {
    int64_t line = 0;
    int32_t fileIndex = -1;
    double h = 0, v = 0;
};

struct SFacePair {
    uint32_t faces = 0, mask = 0;
};

struct SDVISpclInfo {
    std::vector<ZRGBA> colourStack;
    std::vector<SFacePair> faces;
    std::vector<QByteArray> macFontStack;
    ZRGBA pageColour{1, 1, 1, 1};
    std::vector<QByteArray> anchorNames;
    std::optional<QByteArray> baseURL;
    uint32_t outlineEncoding = 0x420;
    std::vector<SSrcSpecial> srcSpecials;
};

struct ZDVISpclBuff {
    explicit ZDVISpclBuff(uint32_t kind) : kindTag(kind) {}

    void savePageState(SDVISpclInfo& info) const;
    void restorePageState(SDVISpclInfo& info, bool collectsSources);
    ZRGBA currentColour() const { return colourStack.empty() ? ZRGBA{0, 0, 0, 1} : colourStack.back(); }

    uint32_t mode = 0;
    ZRGBA backgroundColour{1, 1, 1, 1};
    std::vector<ZRGBA> colourStack;
    std::vector<SFacePair> faces;
    std::vector<QByteArray> macFontStack;
    // Links open on a page are closed at its end; only the base URL crosses pages.
    std::vector<QByteArray> linkStack;
    std::optional<QByteArray> baseURL;
    SDVISpclInfo* pageInfo = nullptr;
    QStringList sourceFileNames;
    int32_t currentFileIndex = -1;
    bool landscape = false;
    QSizeF paperSize{0, 0};
    bool invert = false;
    uint32_t kindTag;
};
