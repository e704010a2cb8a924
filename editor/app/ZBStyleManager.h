// The one controller through which the size, face and colour commands of the menus and the
// colour panel reach the object that holds the text (the first style target of the responder
// chain), and which keeps the size menu and the colour panel in step with what that target's
// selection looks like.
#pragma once

#include "ZBQDStyle.h"
#include "ZBStyleTarget.h"
#include "ZResponder.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QColorDialog;
class QComboBox;
class QFont;
class ZBFont;
class ZBFontSizePalette;
#include <QDialog>
#include <QMenu>

// What a size item shows: its title as the menu gives it, the size it stands for now, and
// whether the title is the composite form.
class ZBSizeMenu_Info : public QObject {
public:
    explicit ZBSizeMenu_Info(QAction* item);
    static void attachInfo_ToSizeMenuItem(QAction* item);
    static ZBSizeMenu_Info* infoOfItem(const QAction* item);
    static void updateTitle_ForMenuItem_withSize_composite(QAction* item, double size, bool composite);
    double fontSize() const { return mFontSize; }
    const QString& text() const { return mText; }

private:
    QString mText;
    double mFontSize = -1;
    bool mComposite = false;
    bool mShown = false;
};

// The colour panel: a colour chooser without alpha, with the choice of the colour it edits
// (characters, background, frame) and an apply button.
class ZBColorPanelManager : public QObject {
public:
    static ZBColorPanelManager& colorPanelManager();
    void setup_ColorPanel();
    void setStyleMode(uint32_t mode);
    uint32_t styleMode() const { return mStyleMode; }
    void showZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags);
    void orderFrontForStyleMode(uint32_t mode);
    // The apply button (sender 0) or the mode pop-up (sender 1).
    void myAction(int sender);
    QDialog* panel() const { return mPanel; }
    QColorDialog* colorChooser() const { return mChooser; }
    QComboBox* modeButton() const { return mModeButton; }

private:
    ZBColorPanelManager() = default;
    QPointer<QDialog> mPanel;
    QColorDialog* mChooser = nullptr;
    QComboBox* mModeButton = nullptr;
    uint32_t mStyleMode = 8;
    uint32_t mStatusFlags = 0;
};

class ZBStyleManager : public ZResponder {
public:
    static ZBStyleManager& styleManager();

    // The size menu (its items get their infos) and the style items of the main menu take
    // the manager as their target.
    void attachToMainMenu(QMenu* mainMenu);
    QMenu* sizeMenu() const { return mSizeMenu; }

    // The target and, through it, a view of the console that only takes fonts.
    ZBStyleTarget* currentTarget() const;

    void showZBQDStyle_forStyleMode_enabledMode(const ZBQDStyle& style, uint32_t valid, uint32_t enabled);
    void showZBQDStyle_forStyleMode_enabledMode_fontBaseSize_showsTeXSizes(const ZBQDStyle& style, uint32_t valid,
                                                                           uint32_t enabled, double baseSize,
                                                                           bool texSizes);
    void processApplyZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags);
    void updateForStyleMode(uint32_t flags);
    void orderFrontColorPanelForStyleMode(uint32_t mode);

    // Menu actions.
    void changeFontSize(QAction* item);
    void receive_FontSize(std::optional<double> size);
    void changeFontQDFace(QAction* item);
    void changeTextColor(QAction* item);
    void orderFrontColorPanel(QAction* item);
    void menuNeedsUpdate(QMenu* menu);

    // The palettes and the font panel.
    void processFontSizePaletteCommand(double command);
    void orderFrontFontSizePalette();
    void orderFrontFontFacePalette();
    void orderFrontColorPalette(QAction* item);
    void orderFrontFontPanel(QObject* sender);
    // The font the panel shows as current; none clears it.
    void setSelectedZBFont(ZBFont* font);
    void setSelectedNSFont(const std::optional<QFont>& font);
    // The rows of the font-size palette: a title and its command for each size item.
    std::vector<std::pair<QString, double>> fontSizePalette_TitleAndCommands() const;
    void update_FontSizePalette();
    ZBFontSizePalette* fontSizePalette() const { return mFontSizePalette; }

    bool respondsToAction(const QString& action) const override;
    bool performAction(const QString& action, QObject* sender) override;
    bool validateItem(QAction* item) override;

    uint32_t styleMode() const { return mStyleMode; }
    uint32_t enabledMode() const { return mEnabledMode; }
    const ZBQDStyle& shownStyle() const { return mZBQDStyle; }
    double fontBaseSize() const { return mFontBaseSize; }
    bool showsTeXSizes() const { return mShowsTeXSizes; }
    // The size that 100 per cent of the size items stands for.
    double baseSizeOfItems() const;

    static int styleModeIndex(uint32_t mode);
    static uint32_t styleModeAtIndex(int64_t index);
    // The colour of a colour item at a position of its menu (0 to 7).
    static ZColorPtr colorOfMenuPosition(int position);
    static QImage styleSampleImage(int modeIndex, const ZColorPtr& color);

private:
    ZBStyleManager() = default;
    void save_ZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags);
    // The target's own report (or its size for the menu) taken as the shown style.
    void store_CurrentStyles();
    void applyToTarget(const ZBQDStyle& style, uint32_t flags);

    QPointer<QMenu> mSizeMenu;
    uint32_t mStyleMode = 0;
    uint32_t mEnabledMode = 0;
    ZBQDStyle mZBQDStyle;
    double mFontBaseSize = 0;
    bool mShowsTeXSizes = false;
    ZBStyleTarget* mValidatedTarget = nullptr;
    uint64_t mValidatedSerial = 0;
    QElapsedTimer mValidationClock;
    // Made by the first request to show it; lives as long as the manager.
    ZBFontSizePalette* mFontSizePalette = nullptr;
};
