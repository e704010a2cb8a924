/*
 * Holds the previewer's shared preference state in function-local statics and file variables.
 * Colours are filled with a default when first asked for, and the setters ignore input that yields
 * no colour. The system UI functions record a mode and pass it to an installed handler, which does
 * the actual work. A window's collection behaviour is kept on the window itself as a dynamic
 * property.
 */
#include "ZPreviewPrefValues.h"

#include <QGuiApplication>
#include <QPalette>
#include <QVariant>
#include <QWidget>

namespace {

// An empty optional means that the colour has not been asked for or set yet.
struct ColorState {
    std::optional<ZColor> selection2;
    uint8_t selection2Type = kSelColorSystemFront;
    std::optional<ZColor> linkChar;
    std::optional<ZColor> linkLine;
};

ColorState& colors()
{
    static ColorState state;
    return state;
}

int gSystemUIMode = kUIModeNormal;
ZSystemUIModeHandler gUIModeHandler = nullptr;

const char kCollectionBehaviorProperty[] = "zbCollectionBehavior";

ZColor blueColor()
{
    return ZColor(0, 0, 1, 1);
}

}  // namespace

ZPreviewPrefValues& previewPrefs()
{
    static ZPreviewPrefValues values;
    return values;
}

const char* selectionColorTypeName(uint8_t type)
{
    static const char* const names[] = {"SystemBack", "SystemFront", "ReverseRedBlue", "Other"};
    return type <= 3 ? names[type] : nullptr;
}

ZColor systemSelectionColor(bool active)
{
    QColor c;
    // The palette is read only when a GUI application exists; otherwise, or when it gives no valid
    // colour, fixed light blue and grey stand in.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        c = QGuiApplication::palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    if (!c.isValid())
        c = active ? QColor::fromRgbF(0.70f, 0.84f, 1.0f) : QColor::fromRgbF(0.83f, 0.83f, 0.83f);
    const QColor rgb = c.toRgb();
    return ZColor(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

// The fallback blue (0.70, 0.84, 1.0) turns into (1.0, 0.84, 0.70) with alpha 1 - 0.19 * 0.3 =
// 0.943.
ZColor reverseRedBlueColor(const ZColor& color)
{
    const double r = color.red, g = color.green, b = color.blue;
    return ZColor(b, g, r, b > r ? 1.0 - 0.19 * (b - r) : 1.0);
}

// System colours are resolved here and stored as values, so a later palette change does not reach
// the stored colour. Colour and type change together or not at all.
void setSelectionColor2(uint8_t type, const std::optional<ZColor>& color)
{
    std::optional<ZColor> chosen;
    switch (type) {
    case kSelColorSystemBack:
    case kSelColorSystemFront: chosen = systemSelectionColor(type == kSelColorSystemFront); break;
    case kSelColorReverseRedBlue: chosen = reverseRedBlueColor(systemSelectionColor(true)); break;
    case kSelColorOther: chosen = color; break;
    default: break;
    }
    if (!chosen)
        return;
    colors().selection2 = chosen;
    colors().selection2Type = type;
}

ZColor selectionColor2(uint8_t* type)
{
    ColorState& s = colors();
    if (!s.selection2) {
        s.selection2 = systemSelectionColor(true);
        s.selection2Type = kSelColorSystemFront;
    }
    if (type)
        *type = s.selection2Type;
    return *s.selection2;
}

ZColor hyperLinkCharColor()
{
    if (!colors().linkChar)
        colors().linkChar = blueColor();
    return *colors().linkChar;
}

ZColor hyperLinkLineColor()
{
    if (!colors().linkLine)
        colors().linkLine = blueColor();
    return *colors().linkLine;
}

void setHyperLinkCharColor(const std::optional<ZColor>& color)
{
    if (color)
        colors().linkChar = color;
}

void setHyperLinkLineColor(const std::optional<ZColor>& color)
{
    if (color)
        colors().linkLine = color;
}

int getSystemUIMode()
{
    return gSystemUIMode;
}

void setSystemUIMode(int mode, uint32_t options)
{
    // The mode is stored before the call, so a handler that asks for it gets the new one. The
    // handler runs even when the mode is unchanged.
    gSystemUIMode = mode;
    if (gUIModeHandler)
        gUIModeHandler(mode, options);
}

void setSystemUIModeHandler(ZSystemUIModeHandler handler)
{
    gUIModeHandler = handler;
}

bool systemUIModeIsChanged()
{
    return getSystemUIMode() != kUIModeNormal;
}

void hideAllSystemUI()
{
    setSystemUIMode(kUIModeAllHidden, 0);
}

void restoreNormalSystemUI()
{
    if (getSystemUIMode() != kUIModeNormal)
        setSystemUIMode(kUIModeNormal, 0);
}

// Modes 0 to 2 go to all hidden, 3 and above to content suppressed; the toggle never returns to
// normal, which is left to restoreNormalSystemUI.
void toggleMenuBarSystemUI()
{
    setSystemUIMode(getSystemUIMode() < kUIModeAllHidden ? kUIModeAllHidden : kUIModeContentSuppressed, 0);
}

void setFullScreenPrimary(QWidget* window)
{
    // The bit is added to the existing value so that other behaviour bits survive; a window
    // without the property reads as 0.
    if (window)
        window->setProperty(kCollectionBehaviorProperty,
                            windowCollectionBehavior(window) | kCollectionBehaviorFullScreenPrimary);
}

uint32_t windowCollectionBehavior(const QWidget* window)
{
    return window ? window->property(kCollectionBehaviorProperty).toUInt() : 0;
}
