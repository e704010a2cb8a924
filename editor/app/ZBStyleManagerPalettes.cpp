// The style manager's side of the palettes and of the font panel.
#include "ZBStyleManager.h"

#include "ZBColorPalette.h"
#include "ZBFacePalette.h"
#include "ZBFont.h"
#include "ZBFontPanel.h"
#include "ZBFontSizePalette.h"
#include "ZBPlatformFont.h"

#include <QAction>
#include <QMenu>

#include <cmath>

// Runs after the manager has saved the style: size and face are read back from the manager, and
// only the colours come from the arguments. A face whose bit is not set is passed as none.
void showStyleInPalettes(const ZBQDStyle& style, uint32_t valid)
{
    ZBStyleManager& manager = ZBStyleManager::styleManager();
    manager.update_FontSizePalette();
    ZBFacePalette::updateFace_shared(
        (manager.styleMode() & kZStyleFace) ? std::optional<uint8_t>(manager.shownStyle().qdFace()) : std::nullopt);
    ZBColorPalette::updateColorWithStyle_styleMode(style, valid);
}

namespace {

int paletteItemTag(const QAction* item)
{
    const QVariant tag = item ? item->property("tag") : QVariant();
    return tag.isValid() ? tag.toInt() : 0;
}

}  // namespace

// Each row carries the number that processFontSizePaletteCommand later receives: -1 or -2 for the
// step items, or else a finished size in points. Tag 150 with a base of 10 gives "15pt" and 15.
// The -3 item is left out, and without a size menu the list is empty.
std::vector<std::pair<QString, double>> ZBStyleManager::fontSizePalette_TitleAndCommands() const
{
    std::vector<std::pair<QString, double>> list;
    if (!mSizeMenu)
        return list;
    const double base = baseSizeOfItems();
    for (QAction* item : mSizeMenu->actions()) {
        if (item->isSeparator() || actionName(item) != QLatin1String("changeFontSize:"))
            continue;
        const int tag = paletteItemTag(item);
        if (tag == -1 || tag == -2) {
            list.emplace_back(item->text(), double(tag));
        } else if (tag >= 1) {
            const double size = std::round(tag * base / 100.0);
            list.emplace_back(QStringLiteral("%1pt").arg(int(size)), size);
        }
    }
    return list;
}

void ZBStyleManager::update_FontSizePalette()
{
    if (!mFontSizePalette)
        return;
    // The rows hold finished sizes, so they are rebuilt when the reported base size moves by more
    // than 0.1.
    if (std::abs(mFontSizePalette->baseSize() - mFontBaseSize) > 0.1)
        mFontSizePalette->resetTitleAndCommands_forBaseSize(fontSizePalette_TitleAndCommands(), mFontBaseSize);
    const double size = (mStyleMode & kZStyleSize) ? mZBQDStyle.fontSize() : 0;
    // Rounded because the rows carry whole sizes: 11.8 selects the row for 12. An unknown size is
    // passed as 0, which no size row has.
    mFontSizePalette->selectCommand(std::round(size));
}

// Steps and sizes share one number, so -1 and -2 are tested first; other values below 1 are
// ignored.
void ZBStyleManager::processFontSizePaletteCommand(double command)
{
    ZBStyleTarget* target = currentTarget();
    if (!target)
        return;
    if (command == -1 || command == -2) {
        target->styleSizeStep(command == -1);
        return;
    }
    if (command >= 1) {
        ZBQDStyle s;
        s.setFontSize(command);
        target->applyZBQDStyle_forStyleMode(s, kZStyleSize);
    }
}

void ZBStyleManager::orderFrontFontSizePalette()
{
    if (!currentTarget())
        return;
    if (!mFontSizePalette) {
        // The target is read before the rows are made, so that they start from its base size.
        // update_FontSizePalette does nothing during this read, as the palette doesn't exist yet.
        store_CurrentStyles();
        mFontSizePalette = new ZBFontSizePalette;
        mFontSizePalette->resetTitleAndCommands_forBaseSize(fontSizePalette_TitleAndCommands(), mFontBaseSize);
    }
    mFontSizePalette->openPalette();
    update_FontSizePalette();
}

void ZBStyleManager::orderFrontFontFacePalette()
{
    ZBStyleTarget* target = currentTarget();
    QWidget* window = target ? target->styleTargetWindow() : nullptr;
    ZBFacePalette::openPaletteWithFace_forWindow(mZBQDStyle.qdFace(), window);
}

void ZBStyleManager::orderFrontColorPalette(QAction* item)
{
    const uint32_t mode = styleModeAtIndex(paletteItemTag(item));
    ZColorPtr color;
    // Without the bit the held colour may belong to an earlier selection, so the palette opens
    // with a null colour instead.
    if (mStyleMode & mode)
        color = mZBQDStyle.filledPartColorForMode(mode);
    ZBColorPalette::openPaletteForColor_styleMode(color, uint8_t(mode));
}

void ZBStyleManager::orderFrontFontPanel(QObject*)
{
    ZBFontPanel::myFontPanel();
}

void ZBStyleManager::setSelectedZBFont(ZBFont* font)
{
    ZBFontPanel::setSelectedZBFont(font);
}

void ZBStyleManager::setSelectedNSFont(const std::optional<QFont>& font)
{
    // No font becomes a null pointer, which clears the panel's current font.
    setSelectedZBFont(font ? registryFontOfPlatformFont(*font) : nullptr);
}
