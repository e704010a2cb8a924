/*
 * Passes the style commands of the menus and the colour panel to the style target nearest in the
 * responder chain, and reads that target's style back to tick, title and enable the menu items.
 * Both directions share one held style, mZBQDStyle, together with mStyleMode, whose bits tell
 * which of its parts count at the moment. Reading runs from store_CurrentStyles through
 * save_ZBQDStyle_forStyleMode to the palettes and the colour panel; applying builds a style with
 * one part set and hands it over with the matching flag. attachToMainMenu has to run before the
 * size menu can be updated, since it finds that menu and connects its aboutToShow signal.
 */
#include "ZBStyleManager.h"

#include "ZBConsole.h"
#include "ZBDocDefaults.h"
#include "ZBInputDlog.h"
#include "ZBBiFont.h"
#include "ZMainMenu.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// The font-size, face and colour palettes show the style (ZBStyleManagerPalettes.cpp).
void showStyleInPalettes(const ZBQDStyle& style, uint32_t valid);

namespace {

bool isPaletteAction(const QString& action)
{
    return action == QLatin1String("orderFrontFontSizePalette:") ||
           action == QLatin1String("orderFrontFontFacePalette:") ||
           action == QLatin1String("orderFrontColorPalette:") || action == QLatin1String("orderFrontFontPanel:");
}

bool isStyleManagerAction(const QString& action)
{
    return action == QLatin1String("changeFontSize:") || action == QLatin1String("changeFontQDFace:") ||
           action == QLatin1String("changeTextColor:") || action == QLatin1String("orderFrontColorPanel:") ||
           isPaletteAction(action);
}

// A missing item or a missing "tag" property both give 0, which the callers read differently:
// plain for a face item, character colour for a colour item, and no action for a size item.
int styleItemTag(const QAction* item)
{
    const QVariant tag = item ? item->property("tag") : QVariant();
    return tag.isValid() ? tag.toInt() : 0;
}

// The console takes fonts only: its style commands are off, its font panel item on.
class ZConsoleStyleTarget : public ZBStyleTarget {
public:
    void applyZBQDStyle_forStyleMode(const ZBQDStyle&, uint32_t) override {}
    std::optional<uint32_t> supportedStyleMode() const override { return 1u; }
};

ZConsoleStyleTarget& consoleStyleTarget()
{
    // Static, because currentTarget hands out its address and callers keep using the pointer after
    // the call returns.
    static ZConsoleStyleTarget target;
    return target;
}

// Every action of the tree under the menu.
void collectStyleItems(QMenu* menu, std::vector<QAction*>* items)
{
    for (QAction* item : menu->actions()) {
        // An item that opens a submenu is not collected itself, only what lies below it;
        // separators are collected and drop out later by their action name.
        if (item->menu())
            collectStyleItems(item->menu(), items);
        else
            items->push_back(item);
    }
}

}  // namespace

// ---- size items

ZBSizeMenu_Info::ZBSizeMenu_Info(QAction* item) : QObject(item), mText(item->text()) {}

void ZBSizeMenu_Info::attachInfo_ToSizeMenuItem(QAction* item)
{
    const int tag = styleItemTag(item);
    // Tags from 1 up are percentages of the base size and -3 is the item for a freely typed size.
    // The step items -1 and -2 get no info because their titles stay as they are. The info is a
    // child of the item and is deleted with it.
    if ((tag >= 1 || tag == -3) && !infoOfItem(item))
        new ZBSizeMenu_Info(item);
}

ZBSizeMenu_Info* ZBSizeMenu_Info::infoOfItem(const QAction* item)
{
    return item ? item->findChild<ZBSizeMenu_Info*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ZBSizeMenu_Info::updateTitle_ForMenuItem_withSize_composite(QAction* item, double size, bool composite)
{
    ZBSizeMenu_Info* info = infoOfItem(item);
    if (!info)
        return;
    // Skips rewriting an unchanged title. mShown forces the first write, as until then the item
    // still carries the title from the menu.
    if (info->mShown && info->mComposite == composite && std::abs(size - info->mFontSize) < 0.01)
        return;
    const int tag = styleItemTag(item);
    QString title;
    // For a size of 12 a percentage item reads "12pt", or "12pt (Large)" in the composite form if
    // its menu title was "Large". The -3 item keeps its own title and adds the size with one
    // decimal, such as "Other (13.5pt)". The int conversion loses nothing for percentage items,
    // since menuNeedsUpdate passes rounded sizes.
    if (tag >= 1) {
        if (!composite || info->mText.isEmpty())
            title = QStringLiteral("%1pt").arg(int(size));
        else
            title = QStringLiteral("%1pt (%2)").arg(int(size)).arg(info->mText);
    } else {
        title = composite ? QStringLiteral("%1 (%2pt)").arg(info->mText).arg(size, 0, 'f', 1) : info->mText;
    }
    item->setText(title);
    // changeFontSize later applies this stored size, so a click gives the size that the title
    // showed.
    info->mFontSize = size;
    info->mComposite = composite;
    info->mShown = true;
}

// ---- colour panel

ZBColorPanelManager& ZBColorPanelManager::colorPanelManager()
{
    // Created on first use and never deleted, so the reference holds until the process ends.
    static ZBColorPanelManager* manager = new ZBColorPanelManager;
    return *manager;
}

void ZBColorPanelManager::setup_ColorPanel()
{
    // mPanel is a QPointer and turns null if the dialog is destroyed; the flag alone would then
    // block a rebuild, so both are tested.
    if ((mStatusFlags & 2) && mPanel)
        return;
    mStatusFlags |= 2;
    auto* panel = new QDialog(nullptr, Qt::Tool);
    panel->setObjectName(QStringLiteral("ColorPanel"));
    panel->setWindowTitle(QApplication::translate("ZBColorPanel", "Colours"));
    // Closing must only hide the panel: mChooser and mModeButton are plain pointers to its
    // children and would dangle if it were deleted.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(panel);
    mChooser = new QColorDialog(panel);
    // A QColorDialog is a window by default. The plain widget flag lets it sit in the layout, and
    // the non-native form is needed because a system dialog can't be embedded.
    mChooser->setWindowFlags(Qt::Widget);
    mChooser->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    layout->addWidget(mChooser);
    // The accessory: which colour the panel edits, and the apply button.
    auto* accessory = new QHBoxLayout;
    mModeButton = new QComboBox(panel);
    mModeButton->setObjectName(QStringLiteral("ColorPanelMode"));
    // The order of the entries must match styleModeIndex and styleModeAtIndex: 0 is mode 8, 1 is
    // mode 16 and 2 is mode 32.
    mModeButton->addItems({QApplication::translate("ZBColorPanel", "Character Colour"),
                           QApplication::translate("ZBColorPanel", "Background Colour"),
                           QApplication::translate("ZBColorPanel", "Frame Colour")});
    auto* apply = new QPushButton(QApplication::translate("ZBColorPanel", "Apply"), panel);
    apply->setObjectName(QStringLiteral("ColorPanelApply"));
    accessory->addWidget(mModeButton, 1);
    accessory->addWidget(apply);
    layout->addLayout(accessory);
    // Catches up with a mode chosen before the pop-up existed, as orderFrontForStyleMode sets the
    // mode first and builds the panel afterwards.
    mModeButton->setCurrentIndex(ZBStyleManager::styleModeIndex(mStyleMode));
    QObject::connect(apply, &QPushButton::clicked, panel, [this] { myAction(0); });
    // QComboBox::activated is sent for a choice by the user, not for setCurrentIndex, so
    // setStyleMode can move the pop-up without coming back into myAction.
    QObject::connect(mModeButton, &QComboBox::activated, panel, [this] { myAction(1); });
    mPanel = panel;
}

void ZBColorPanelManager::setStyleMode(uint32_t mode)
{
    // 56 is 8 + 16 + 32, the three colour bits. Exactly one must remain, as the panel edits one
    // colour at a time: 33 becomes 32, while 24 (two colours) and 1 (none) both become 8.
    mStyleMode = mode & 56;
    if (mStyleMode != 8 && mStyleMode != 16 && mStyleMode != 32)
        mStyleMode = 8;
    if (mModeButton)
        mModeButton->setCurrentIndex(ZBStyleManager::styleModeIndex(mStyleMode));
}

void ZBColorPanelManager::showZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags)
{
    // If the flags don't cover the colour being edited, the chooser keeps what it shows. Alpha is
    // read but not passed on, since the panel works with opaque colours.
    if (!(flags & mStyleMode) || !mChooser)
        return;
    double r, g, b, a;
    getRGBAOfColor(style.filledPartColorForMode(mStyleMode), &r, &g, &b, &a);
    mChooser->setCurrentColor(QColor::fromRgbF(float(r), float(g), float(b)));
}

// The order matters: the mode is set before the panel is built so that the pop-up starts on it,
// and the panel is built before the update because showZBQDStyle_forStyleMode does nothing without
// a chooser.
void ZBColorPanelManager::orderFrontForStyleMode(uint32_t mode)
{
    setStyleMode(mode);
    setup_ColorPanel();
    ZBStyleManager::styleManager().updateForStyleMode(mStyleMode);
    mPanel->show();
    mPanel->raise();
}

void ZBColorPanelManager::myAction(int sender)
{
    if (sender == 1) {
        // Changing the pop-up only loads the chooser with the held colour of the new mode; the
        // text is not touched until the apply button is pressed.
        setStyleMode(ZBStyleManager::styleModeAtIndex(mModeButton ? mModeButton->currentIndex() : 0));
        ZBStyleManager::styleManager().updateForStyleMode(mStyleMode);
        return;
    }
    if (!mChooser)
        return;
    const QColor c = mChooser->currentColor().toRgb();
    ZBQDStyle style;
    // Only the part for mStyleMode is set in this style, so the same mode goes along as the flag
    // that says which part to take.
    style.setPartColor_forMode(colorWithRGBA(c.redF(), c.greenF(), c.blueF(), 1.0), mStyleMode);
    ZBStyleManager::styleManager().processApplyZBQDStyle_forStyleMode(style, mStyleMode);
}

// ---- the manager

ZBStyleManager& ZBStyleManager::styleManager()
{
    static ZBStyleManager* manager = new ZBStyleManager;
    return *manager;
}

int ZBStyleManager::styleModeIndex(uint32_t mode)
{
    switch (mode) {
    case 16: return 1;
    case 32: return 2;
    default: return 0;
    }
}

// Inverse of styleModeIndex. It also turns the tags of colour items into modes, and an index
// outside 1 and 2, including -1 for no selection, means character colour.
uint32_t ZBStyleManager::styleModeAtIndex(int64_t index)
{
    switch (uint64_t(index)) {
    case 1: return 16;
    case 2: return 32;
    default: return 8;
    }
}

ZColorPtr ZBStyleManager::colorOfMenuPosition(int position)
{
    // Each entry is a three-bit colour with 4 for red, 2 for green and 1 for blue. Position 0
    // holds 7, which is white; position 3 holds 6 = 4 + 2, red and green, which is yellow.
    static const int bits[8] = {7, 0, 4, 6, 2, 3, 1, 5};
    if (position < 0 || position > 7)
        return nullptr;
    const int b = bits[position];
    return colorWithRGBA((b & 4) ? 1 : 0, (b & 2) ? 1 : 0, (b & 1) ? 1 : 0, 1);
}

// Draws the icon of a colour item: a filled box for characters, a thick border for the background
// and a thin one for the frame. The index uses the same numbering as the colour items' tags.
QImage ZBStyleManager::styleSampleImage(int modeIndex, const ZColorPtr& color)
{
    QImage image(24, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    double r, g, b, a;
    getRGBAOfColor(color, &r, &g, &b, &a);
    const QColor c = QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
    QPainter p(&image);
    const QRectF all(0, 0, 24, 12);
    // A stroke of the width inside the rectangle.
    auto strokeInside = [&](const QRectF& rect, double width, const QColor& colour) {
        QPen pen(colour);
        pen.setWidthF(width);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen paints half its width on either side of its path, so the path is moved in by half.
        // With width 4 the path lies 2 inside the edge and the paint covers 0 to 4.
        p.drawRect(rect.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    };
    switch (modeIndex) {
    case 1: strokeInside(all, 4, c); break;
    case 2: strokeInside(all, 2, c); break;
    default: p.fillRect(all.adjusted(2, 2, -2, -2), c); break;
    }
    // White would vanish on a light menu, so the shape gets grey outlines.
    if (colorIsWhite(color)) {
        const QColor grey = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
        switch (modeIndex) {
        case 1:
            strokeInside(all, 1, grey);
            // The inner outline lies on the band, not in the hole: insetting by 4 and growing by 1
            // gives a rectangle 3 inside the edge, whose stroke of 1 covers 3 to 4, the last unit
            // of the border of 4.
            strokeInside(all.adjusted(4, 4, -4, -4).adjusted(-1, -1, 1, 1), 1, grey);
            break;
        case 2:
            strokeInside(all, 1, grey);
            strokeInside(all.adjusted(2, 2, -2, -2).adjusted(-1, -1, 1, 1), 1, grey);
            break;
        default: strokeInside(all.adjusted(2, 2, -2, -2), 1, grey); break;
        }
    }
    return image;
}

void ZBStyleManager::attachToMainMenu(QMenu* mainMenu)
{
    if (!mainMenu)
        return;
    std::vector<QAction*> items;
    collectStyleItems(mainMenu, &items);
    for (QAction* item : items) {
        const QString action = actionName(item);
        if (!isStyleManagerAction(action))
            continue;
        setActionTarget(item, this);
        if (action == QLatin1String("changeFontSize:")) {
            ZBSizeMenu_Info::attachInfo_ToSizeMenuItem(item);
            // The menu that owns a size item is taken as the size menu. Comparing with mSizeMenu
            // keeps the other size items of the same menu from connecting the signal again, which
            // would run the update once per item.
            if (auto* menu = qobject_cast<QMenu*>(item->parent()); menu && menu != mSizeMenu) {
                mSizeMenu = menu;
                QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { menuNeedsUpdate(menu); });
            }
        }
    }
    ZBColorPanelManager::colorPanelManager();
}

ZBStyleTarget* ZBStyleManager::currentTarget() const
{
    // The nearest responder decides: a console view met before any style target wins over targets
    // further along. A null result means that nothing takes styles, and callers then do nothing or
    // disable the item.
    for (ZResponder* r : responderChain()) {
        if (auto* target = dynamic_cast<ZBStyleTarget*>(r))
            return target;
        if (dynamic_cast<ZBConsoleView*>(r))
            return &consoleStyleTarget();
    }
    return nullptr;
}

void ZBStyleManager::save_ZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags)
{
    // The flags replace the old ones, but parts without a flag keep their earlier value in
    // mZBQDStyle. After a save with kZStyleSize alone an old colour is still stored, yet its bit
    // is gone, so a part describes the current selection only while its bit is set in mStyleMode.
    mStyleMode = flags;
    if (flags & kZStyleSize)
        mZBQDStyle.setFontSize(style.fontSize());
    if (flags & kZStyleFace)
        mZBQDStyle.setQdFace(style.qdFace());
    if (flags & kZStyleForeColor)
        mZBQDStyle.setCharColor(style.charColor());
    if (flags & kZStyleBackColor)
        mZBQDStyle.setBackColor(style.backColor());
    if (flags & kZStyleFrameColor)
        mZBQDStyle.setFrameColor(style.frameColor());
    if (flags & kZStyleAttachment)
        mZBQDStyle.setAttachment(style.attachment());
}

void ZBStyleManager::showZBQDStyle_forStyleMode_enabledMode(const ZBQDStyle& style, uint32_t valid, uint32_t enabled)
{
    showZBQDStyle_forStyleMode_enabledMode_fontBaseSize_showsTeXSizes(style, valid, enabled, 0, false);
}

void ZBStyleManager::showZBQDStyle_forStyleMode_enabledMode_fontBaseSize_showsTeXSizes(const ZBQDStyle& style,
                                                                                       uint32_t valid, uint32_t enabled,
                                                                                       double baseSize, bool texSizes)
{
    // The fields must be stored before showStyleInPalettes runs, because the palettes read the
    // size, the face and the base size back from the manager and not from the arguments.
    save_ZBQDStyle_forStyleMode(style, valid);
    mEnabledMode = enabled;
    mFontBaseSize = baseSize;
    mShowsTeXSizes = texSizes;
    showStyleInPalettes(style, valid);
    ZBColorPanelManager::colorPanelManager().showZBQDStyle_forStyleMode(style, valid);
}

void ZBStyleManager::store_CurrentStyles()
{
    ZBStyleTarget* target = currentTarget();
    if (!target)
        return;
    const std::optional<uint32_t> supported = target->supportedStyleMode();
    // A target that names its modes and leaves out size is not asked for a report. Only the
    // enabled modes change; the held style stays as it was.
    if (supported && !(*supported & kZStyleSize)) {
        mEnabledMode = *supported;
        return;
    }
    ZBStyleReport report;
    if (target->reportStyle(&report)) {
        showZBQDStyle_forStyleMode_enabledMode_fontBaseSize_showsTeXSizes(
            report.style, report.validFlags, report.enabledFlags, report.fontBaseSize, report.showsTeXSizes);
        return;
    }
    // Fallback for a target that gives no report but knows a size. Base size 0 makes
    // baseSizeOfItems use this size as 100 per cent. If there is no size either, the previous
    // state stays.
    if (const std::optional<double> size = target->fontSizeForMenu()) {
        ZBQDStyle s;
        s.setFontSize(*size);
        save_ZBQDStyle_forStyleMode(s, kZStyleSize);
        mEnabledMode = kZStyleSize;
        mFontBaseSize = 0;
        mShowsTeXSizes = false;
    }
}

// Takes the first value available: the reported base size, the held size if its bit is set, the
// size of the default font pair, then 12. Zero counts as not known in the first two, so the
// percentage items don't all come out as 0.
double ZBStyleManager::baseSizeOfItems() const
{
    if (mFontBaseSize != 0)
        return mFontBaseSize;
    if ((mStyleMode & kZStyleSize) && mZBQDStyle.fontSize() != 0)
        return mZBQDStyle.fontSize();
    const ZBBiFontPtr pair = ZBDocDefaults::sharedDocDefaults().zbBiFont();
    return pair ? pair->fontSize() : 12;
}

void ZBStyleManager::menuNeedsUpdate(QMenu* menu)
{
    if (!menu || menu != mSizeMenu)
        return;
    // The target must be read first, as the base size, the current size and the enabled state
    // below all come from what this stores.
    store_CurrentStyles();
    const double base = baseSizeOfItems();
    // 0 stands for a size that is not known, and then no item is ticked.
    const double current = (mStyleMode & kZStyleSize) ? mZBQDStyle.fontSize() : 0;
    const bool enabled = mEnabledMode & kZStyleSize;
    bool matched = false;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        item->setEnabled(enabled);
        const int tag = styleItemTag(item);
        if (tag == -1 || tag == -2)
            continue;
        // While size is disabled, the items keep the titles and ticks of the last update.
        if (!enabled || actionName(item) != QLatin1String("changeFontSize:"))
            continue;
        double size = current;
        bool composite = mShowsTeXSizes;
        bool check = false;
        if (tag >= 1) {
            // With a base of 10, tag 120 gives 12 and tag 75 gives 7.5, rounded to 8. A current
            // size of 12 ticks the first of these.
            size = std::round(tag * base / 100.0);
            check = current > 0 && std::abs(current - size) < 0.1;
            matched = matched || check;
        } else if (tag == -3) {
            // Ticked when no percentage item matched, so this item has to come after them in the
            // menu. With a base of 10 and a current size of 13.5 no whole size matches, and the
            // item is ticked with 13.5 in its title; unticked, it shows its plain title.
            check = current != 0 && !matched;
            composite = check;
        }
        item->setCheckable(true);
        item->setChecked(check);
        ZBSizeMenu_Info::updateTitle_ForMenuItem_withSize_composite(item, size, composite);
    }
}

// Sends the style without storing it; the held style changes only when the target is read again or
// shows its style.
void ZBStyleManager::applyToTarget(const ZBQDStyle& style, uint32_t flags)
{
    if (ZBStyleTarget* target = currentTarget())
        target->applyZBQDStyle_forStyleMode(style, flags);
}

// Unlike applyToTarget, this stores the new part first, so the held style already has the colour
// picked in the panel. The target receives the whole held style, and the flags tell it which part
// is meant.
void ZBStyleManager::processApplyZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags)
{
    save_ZBQDStyle_forStyleMode(style, flags);
    if (ZBStyleTarget* target = currentTarget())
        target->applyZBQDStyle_forStyleMode(mZBQDStyle, mStyleMode);
}

void ZBStyleManager::updateForStyleMode(uint32_t flags)
{
    if (flags & 56)
        ZBColorPanelManager::colorPanelManager().showZBQDStyle_forStyleMode(mZBQDStyle, flags);
}

void ZBStyleManager::orderFrontColorPanelForStyleMode(uint32_t mode)
{
    // Reads the selection first, since the panel loads its chooser from the held style as it
    // opens.
    store_CurrentStyles();
    ZBColorPanelManager::colorPanelManager().orderFrontForStyleMode(mode);
}

void ZBStyleManager::changeFontSize(QAction* item)
{
    ZBStyleTarget* target = currentTarget();
    if (!target || !item)
        return;
    const int tag = styleItemTag(item);
    if (tag == -1 || tag == -2) {
        // True stands for tag -1, false for tag -2; processFontSizePaletteCommand uses the same
        // pairing.
        target->styleSizeStep(tag == -1);
        return;
    }
    ZBSizeMenu_Info* info = ZBSizeMenu_Info::infoOfItem(item);
    if (tag >= 1) {
        // The info holds -1 until the menu has been updated once, as when a shortcut comes first.
        // The size is then worked out here: tag 150 with a base of 12 gives 18.
        double size = info && info->fontSize() > 0 ? info->fontSize() : std::round(tag * baseSizeOfItems() / 100.0);
        ZBQDStyle s;
        s.setFontSize(size);
        target->applyZBQDStyle_forStyleMode(s, kZStyleSize);
        return;
    }
    if (tag != -3)
        return;
    const double size = info ? info->fontSize() : 0;
    std::shared_ptr<ZBInputDlog> dialog = ZBInputDlog::inputDialogWithKey(QStringLiteral("Input_FontSize"));
    if (!dialog)
        return;
    dialog->setPrecision_withPercent(1, false);
    dialog->setMinValue(0.1);
    // An unknown size, 0 or -1, is handed over as NaN so that no false number is offered as the
    // start value.
    const QVariant value = size > 0 ? QVariant(size) : QVariant(std::nan(""));
    if (QWidget* window = target->styleTargetWindow()) {
        // The callback keeps neither the target nor the item, as either could be gone when the
        // answer arrives; receive_FontSize looks up the target again.
        dialog->beginSheetForReceiver_window_value(
            [](const QVariant& result) {
                ZBStyleManager::styleManager().receive_FontSize(
                    result.isValid() ? std::optional<double>(result.toDouble()) : std::nullopt);
            },
            window, value);
        return;
    }
    const QVariant result = dialog->runModalForValue(value);
    if (result.isValid())
        receive_FontSize(result.toDouble());
}

void ZBStyleManager::receive_FontSize(std::optional<double> size)
{
    // Written as a negated comparison so that NaN is refused too; a test for size <= 0 would let
    // it through.
    if (!size || !(*size > 0))
        return;
    ZBQDStyle s;
    s.setFontSize(*size);
    applyToTarget(s, kZStyleSize);
}

void ZBStyleManager::changeFontQDFace(QAction* item)
{
    if (!currentTarget() || !item)
        return;
    ZBQDStyle s;
    // The low byte of the tag is the face itself, and 0 asks for plain text.
    s.setQdFace(uint8_t(styleItemTag(item) & 0xFF));
    applyToTarget(s, kZStyleFace);
}

void ZBStyleManager::changeTextColor(QAction* item)
{
    // validateItem fills in the colour of the item, so an item without one has nothing to apply.
    if (!currentTarget() || !item || !item->data().isValid())
        return;
    const QColor c = item->data().value<QColor>();
    const uint32_t mode = styleModeAtIndex(styleItemTag(item));
    ZBQDStyle s;
    s.setPartColor_forMode(colorWithRGBA(c.redF(), c.greenF(), c.blueF(), 1.0), mode);
    applyToTarget(s, mode);
}

void ZBStyleManager::orderFrontColorPanel(QAction* item)
{
    if (!currentTarget())
        return;
    orderFrontColorPanelForStyleMode(styleModeAtIndex(styleItemTag(item)));
}

bool ZBStyleManager::respondsToAction(const QString& action) const
{
    return isStyleManagerAction(action);
}

// The result tells whether the action name is known, not whether anything changed. A sender that
// is not a QAction arrives as null in the handlers, which allow for it.
bool ZBStyleManager::performAction(const QString& action, QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    if (action == QLatin1String("changeFontSize:"))
        changeFontSize(item);
    else if (action == QLatin1String("changeFontQDFace:"))
        changeFontQDFace(item);
    else if (action == QLatin1String("changeTextColor:"))
        changeTextColor(item);
    else if (action == QLatin1String("orderFrontColorPanel:"))
        orderFrontColorPanel(item);
    else if (action == QLatin1String("orderFrontFontSizePalette:"))
        orderFrontFontSizePalette();
    else if (action == QLatin1String("orderFrontFontFacePalette:"))
        orderFrontFontFacePalette();
    else if (action == QLatin1String("orderFrontColorPalette:"))
        orderFrontColorPalette(item);
    else if (action == QLatin1String("orderFrontFontPanel:"))
        orderFrontFontPanel(sender);
    else
        return false;
    return true;
}

bool ZBStyleManager::validateItem(QAction* item)
{
    ZBStyleTarget* target = currentTarget();
    if (!target)
        return false;
    // The items of one menu are validated one after another: the target is asked once for them.
    const uint64_t serial = target->styleSerial();
    // The stored answer is reused only for the same target with the same non-zero serial, for up
    // to 500 ms. A serial of 0 therefore makes the target be read for each item. mValidatedTarget
    // is only compared, never called through, so it may outlive its object.
    if (target != mValidatedTarget || serial != mValidatedSerial || serial == 0 || !mValidationClock.isValid() ||
        mValidationClock.elapsed() > 500) {
        store_CurrentStyles();
        mValidatedTarget = target;
        mValidatedSerial = serial;
        mValidationClock.start();
    }
    const std::optional<uint32_t> answered = target->supportedStyleMode();
    // A target that doesn't name its modes is judged by the enabled flags that the last read left
    // in mEnabledMode.
    const uint32_t supported = answered ? *answered : mEnabledMode;
    const QString action = actionName(item);
    const int tag = styleItemTag(item);
    if (action == QLatin1String("changeFontSize:")) {
        return (supported & kZStyleSize) != 0;
    }
    if (action == QLatin1String("changeFontQDFace:")) {
        if (!(supported & kZStyleFace))
            return false;
        // 128 marks a face that is not known and ticks nothing. Otherwise the bits decide: face 3
        // ticks the items with tags 1 and 2 but not 4, and tag 0 is ticked only for face 0.
        const uint8_t face = (mStyleMode & kZStyleFace) ? mZBQDStyle.qdFace() : 128;
        const bool check = tag == 0 ? face == 0 : (face & tag) != 0 && face != 128;
        item->setCheckable(true);
        item->setChecked(check);
        return true;
    }
    if (action == QLatin1String("changeTextColor:")) {
        // The colour comes from the item's position in its menu, with separators counted, and is
        // set once. Positions past 7, or an item whose parent is no menu, get no colour.
        if (!item->data().isValid()) {
            QMenu* menu = qobject_cast<QMenu*>(item->parent());
            const int position = menu ? int(menu->actions().indexOf(item)) : -1;
            if (const ZColorPtr c = colorOfMenuPosition(position)) {
                double r, g, b, a;
                getRGBAOfColor(c, &r, &g, &b, &a);
                item->setData(QColor::fromRgbF(float(r), float(g), float(b)));
                item->setIcon(QIcon(QPixmap::fromImage(styleSampleImage(tag, c))));
            }
        }
        const uint32_t mode = styleModeAtIndex(tag);
        item->setCheckable(true);
        if (!(supported & mode)) {
            item->setChecked(false);
            return false;
        }
        // The command stays available when the selection's colour is not known; there is just
        // nothing to tick.
        if (!(mStyleMode & mode) || !item->data().isValid()) {
            item->setChecked(false);
            return true;
        }
        const QColor c = item->data().value<QColor>();
        // The colour is built in the same way as in changeTextColor, with alpha 1, so an applied
        // colour compares equal to its item.
        item->setChecked(colorsAreEqual(mZBQDStyle.filledPartColorForMode(mode),
                                        colorWithRGBA(c.redF(), c.greenF(), c.blueF(), 1.0)));
        return true;
    }
    if (action == QLatin1String("orderFrontColorPanel:") || action == QLatin1String("orderFrontColorPalette:"))
        return supported & styleModeAtIndex(tag);
    if (action == QLatin1String("orderFrontFontPanel:"))
        return supported & 1;
    if (action == QLatin1String("orderFrontFontFacePalette:"))
        return supported & kZStyleFace;
    // Reached by the font-size palette command, which needs no more than a target.
    return true;
}
