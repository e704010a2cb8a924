/*
 * Connects documents, edit views and toolbar font buttons to the style manager and the font-size
 * sheets. installStylePanels sets the hooks that those classes call, so it has to run before they
 * are used; showEditViewStyle takes the other path and pushes a view's reported style and font
 * into the manager.
 */
#include "ZBStylePanelsGlue.h"

#include "ZBColorPalette.h"
#include "ZBDocument.h"
#include "ZBEditView.h"
#include "ZBFont.h"
#include "ZBFontSizeAlert.h"
#include "ZBStyleManager.h"
#include "ZBToolbarControls.h"
#include "ZMainPrefs.h"

#include <QPointer>

void showEditViewStyle(ZBEditView* view, bool kanji)
{
    if (!view)
        return;
    ZBStyleReport report;
    if (!view->reportStyle(&report))
        return;
    ZBStyleManager& manager = ZBStyleManager::styleManager();
    manager.showZBQDStyle_forStyleMode_enabledMode_fontBaseSize_showsTeXSizes(
        report.style, report.validFlags, 63, report.fontBaseSize, report.showsTeXSizes);
    // A view without a font pair leaves the panel's current font unchanged.
    if (const ZBBiFontPtr& pair = view->biFont())
        manager.setSelectedZBFont(kanji ? pair->kanjiFont() : pair->baseFont());
}

void installStylePanels()
{
    ZBDocumentHooks::shared().askFontSizeAdjust = [](ZBDocument* document) {
        ZBFontSizeAlert::registerFontSizeSheetDocument(document);
    };
    ZBEditView::setScaleSheetOpener([](ZBEditView* view, double common) {
        // The view may be closed while the sheet is open. The QPointer is then null and the factor
        // is dropped.
        QPointer<ZBEditView> target(view);
        ZBFontsScaleSheet::beginSheetForScaleReceiver_window_commonFontSize(
            [target](double factor) {
                if (target)
                    target->receiveFontsScale(factor);
            },
            view->window(), common);
    });
    ZBFontButton::setButtonClickedHook([](ZBFontButton* button) {
        button->setFocus(Qt::MouseFocusReason);
        button->updateMenus();
        ZBStyleManager::styleManager().orderFrontFontPanel(button);
    });
    ZBFontButton::setUpdateMenusHook([](ZBFontButton* button) {
        ZBStyleManager& manager = ZBStyleManager::styleManager();
        manager.setSelectedZBFont(button->currentFont());
        if (button->showsFontSize()) {
            ZBQDStyle size;
            size.setFontSize(button->currentFontSize());
            // Only size is marked valid and enabled. With no base size given, the button's size
            // becomes the 100 per cent of the size items.
            manager.showZBQDStyle_forStyleMode_enabledMode(size, kZStyleSize, kZStyleSize);
        }
    });
    const PlistValue accuracy = heldPrefValue(QStringLiteral("Edit.Menu"), QStringLiteral("color palette accuracy"));
    // A missing, non-integer or negative preference leaves the palette's accuracy as it is; the
    // sign test also keeps the unsigned conversion from turning -1 into a huge number.
    if (const std::optional<int64_t> n = accuracy.integer(); n && *n >= 0)
        ZBColorPalette::setAccuracy(uint32_t(*n));
}
