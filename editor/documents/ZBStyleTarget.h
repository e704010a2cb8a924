// An object that holds styled text and takes the style commands of the menus, palettes and
// panels (the style manager finds the first one in the responder chain).
#pragma once

#include "ZBQDStyle.h"

#include <cstdint>
#include <optional>
class QWidget;
struct ZBStyleReport {
    ZBQDStyle style;
    uint32_t validFlags = 0;
    uint32_t enabledFlags = 63;
    double fontBaseSize = 0;
    bool showsTeXSizes = false;
};
class ZBStyleTarget {
public:
    virtual ~ZBStyleTarget() = default;
    virtual void applyZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags) = 0;
    // The kinds the target accepts; none: judged by what it last reported.
    virtual std::optional<uint32_t> supportedStyleMode() const { return std::nullopt; }
    // The size the size menu shows for a target that reports no styles.
    virtual std::optional<double> fontSizeForMenu() const { return std::nullopt; }
    // What the selection looks like; false when the target reports nothing itself.
    virtual bool reportStyle(ZBStyleReport*) const { return false; }
    // One step of the size (the bigger and smaller items).
    virtual void styleSizeStep(bool) {}
    virtual QWidget* styleTargetWindow() const { return nullptr; }
    // Changes whenever what the target would report may have changed; 0: always ask again.
    virtual uint64_t styleSerial() const { return 0; }
};
