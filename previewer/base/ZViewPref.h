// The view preferences of a previewer document (alignment and offset of the page on its
// paper, sizing, print scale and view flags) with their "view pref" dictionary form, the
// program-wide defaults of new documents, and the menu tags of the sizings.
#pragma once

#include "PlistValue.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>

// Alignment codes along one axis.
enum : int8_t { kAdjustNone = -2, kAdjustNear = -1, kAdjustCenter = 0, kAdjustFar = 1 };

// Sizing kinds.
enum : uint8_t { kSizingFitToWindow = 1, kSizingFitToWidth = 2, kSizingFitToImage = 3, kSizingScale = 4 };

// Menu tags of the fit sizings; other tags are whole percentages.
enum : int64_t { kTagFitToWindow = -10, kTagFitToWidth = -11, kTagFitToImage = -12 };

struct SViewAdjust {
    int8_t horizontal = kAdjustNone;  // -2 none, -1 left, 0 centre, 1 right
    int8_t vertical = kAdjustNone;    // -2 none, -1 top, 0 centre, 1 bottom
    QPointF offset;                   // points
};

struct SSizingRec {
    uint8_t sizing = kSizingScale;
    double sizingScale = 1.0;  // for kind 4
};

struct SViewOption {
    double scale = 1.0;  // print scale
    bool dviPaperSize = false;
    bool separatePaper = false;
    bool showsPrintFrame = false;
    bool overwritesSelectionColor = false;
};

struct SViewPref {
    SViewAdjust adjust;
    SSizingRec sizing;
    SViewOption option;
};

// Nothing for a null dictionary; keys that are absent or of another type leave the field.
void readViewPrefPlist(const PlistDict* dict, SViewPref* pref);
PlistDict viewPrefPlist(const SViewPref& pref);
void readSizingPlist(const PlistDict& dict, SSizingRec* sizing);
void writeSizingPlist(PlistDict& dict, const SSizingRec& sizing);
void readViewOptionPlist(const PlistDict& dict, SViewOption* option);
void writeViewOptionPlist(PlistDict& dict, const SViewOption& option);

void getDefaultViewPref(bool isDVI, SViewPref* pref);
SSizingRec defaultSizingRec(bool isDVI);
void setDefaultSizingRec(bool isDVI, uint8_t kind, double scale);
SViewOption defaultViewOption();
// Keeps the four flags; the stored scale is always 1.0.
void setDefaultViewOption(const SViewOption& option);
// Fractions of the screen for new windows, and the cascade step; either output may be null.
void getDefaultWindowFrameRatio(QRectF* ratio, QPointF* cascadeStep);
void setDefaultWindowFrameRatio(const std::optional<QRectF>& ratio, const std::optional<QPointF>& cascadeStep);

// -10, -11, -12 for the fit kinds; else the scale in whole percent, or 0 when it is none.
int64_t sizingMenuTag(uint8_t kind, double scale);
uint8_t sizingForMenuTag(int64_t tag);
