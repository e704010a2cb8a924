// The previewer's program-wide preference values with their built-in defaults (the
// preference file fills them at launch, the preferences window edits them), the secondary
// selection colour, the hyperlink colours, and the system UI mode that full screen changes.
#pragma once

#include "ZAttrString.h"

#include <cstdint>
#include <optional>

class QWidget;

struct ZPreviewPrefValues {
    uint8_t linkShowFlags = 3;   // bit 0 colour specials, bit 1 hyperlinks, on screen
    uint8_t linkPrintFlags = 1;  // the same bits when printing
    bool hyperLinkCharUsesColor = true;
    bool hyperLinkLineUsesColor = true;
    double prefScrollHeight = 16.0;
    bool prefUpDownArrowKeyScrollsPage = true;
    bool prefOrientsPaper = true;
    bool prefBoldInFullScreen = true;
    double prefContextualMenuTiming = 1.0;  // seconds
    double prefGlassMag = 4.0;
    double prefExportDPI = 600.0;
    double prefExportScale = 1.0;
    double prefCopyGraphDPI = 300.0;
    double prefCopyGraphScale = 1.0;
    double prefCopyTextScale = 1.0;
    double prefRuleMinWidth = 0.0;  // points
    bool prefRuleMinWidthPrints = false;
    int64_t prefPanelIndex = 0;
};
ZPreviewPrefValues& previewPrefs();

// Secondary selection colour types, as the preference file names them.
enum : uint8_t {
    kSelColorSystemBack = 0,
    kSelColorSystemFront = 1,
    kSelColorReverseRedBlue = 2,
    kSelColorOther = 3,
};
const char* selectionColorTypeName(uint8_t type);  // null above 3

// The system's selected-text background (active) or inactive selection colour.
ZColor systemSelectionColor(bool active);
// Red and blue exchanged; alpha 1 - 0.19 x (b - r) when blue exceeds red.
ZColor reverseRedBlueColor(const ZColor& color);
// Type 3 without a colour, or a type above 3, changes nothing.
void setSelectionColor2(uint8_t type, const std::optional<ZColor>& color);
ZColor selectionColor2(uint8_t* type = nullptr);

ZColor hyperLinkCharColor();
ZColor hyperLinkLineColor();
void setHyperLinkCharColor(const std::optional<ZColor>& color);
void setHyperLinkLineColor(const std::optional<ZColor>& color);

// The system UI mode: 0 normal, 1 content suppressed, 2 content hidden, 3 all hidden,
// 4 all suppressed. The full-screen code installs what the mode does to the desktop.
enum : int {
    kUIModeNormal = 0,
    kUIModeContentSuppressed = 1,
    kUIModeContentHidden = 2,
    kUIModeAllHidden = 3,
    kUIModeAllSuppressed = 4
};
int getSystemUIMode();
void setSystemUIMode(int mode, uint32_t options);
using ZSystemUIModeHandler = void (*)(int mode, uint32_t options);
void setSystemUIModeHandler(ZSystemUIModeHandler handler);

bool systemUIModeIsChanged();
void hideAllSystemUI();
void restoreNormalSystemUI();
void toggleMenuBarSystemUI();

// The collection behaviour a window's full-screen code reads; bit 128 full-screen primary.
inline constexpr uint32_t kCollectionBehaviorFullScreenPrimary = 128;
void setFullScreenPrimary(QWidget* window);
uint32_t windowCollectionBehavior(const QWidget* window);
