// The toolbar of every editor document window: jump targets, the view scale menu, the
// marker, index, reference and variety menus, the file path, the TeX synchronicity switches
// and the action button (typeset, or run the script, with its pull-down menu). A person
// customises it from its context menu; the configuration is kept under "MyMorvToolbar".
#pragma once

#include "ZBButtonMenu.h"
#include "ZBToolbar.h"
#include "ZBToolbarControls.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class QMenu;
class ZBDocument;

inline const QString kMorvToolbarIdentifier = QStringLiteral("MyMorvToolbar");
inline const QString kJumpTargetsItem = QStringLiteral("Morvane.ToolbarItem.JumpTargets");
inline const QString kSizingScaleItem = QStringLiteral("Morvane.ToolbarItem.SizingScale");
inline const QString kMarkerMenuItem = QStringLiteral("Morvane.ToolbarItem.MarkerMenu");
inline const QString kIndexMenuItem = QStringLiteral("Morvane.ToolbarItem.IndexMenu");
inline const QString kReferenceMenuItem = QStringLiteral("Morvane.ToolbarItem.ReferenceMenu");
inline const QString kVarietyMenuItem = QStringLiteral("Morvane.ToolbarItem.VarietyMenu");
inline const QString kFilePathViewItem = QStringLiteral("Morvane.ToolbarItem.FilePathView");
inline const QString kTeXSynchronicityItem = QStringLiteral("Morvane.ToolbarItem.TeXSynchronicity");
inline const QString kModeButtonsViewItem = QStringLiteral("Morvane.ToolbarItem.ModeButtonsView");
inline const QString kToolbarPrintItemIdentifier = QStringLiteral("NSToolbarPrintItem");
inline const QString kToolbarCustomizeItemIdentifier = QStringLiteral("NSToolbarCustomizeToolbarItem");

// What a saved configuration of an older version lacks, put in: the items (edited in place),
// and the display and size modes forced for the oldest (unchanged otherwise). A version this
// suite wrote is current.
void migrateMorvToolbarConfiguration(const QString& prefVersion, QStringList* identifiers, int* displayMode,
                                     int* sizeMode);

// The action button's label for a script kind (1 "perl" ... 4 "Morv"); any other kind gives
// "script ?" with error status 1.
QString actionLabelForScriptKind(int scriptKind, int* errorStatus);
// The status icon of the action button's menu segment for a TeX document's error status.
QString actionIconForErrorStatus(int errorStatus);
// A TeX document's error status from its TeX status: 3 for an error, 2 for a warning.
int errorStatusForTeXStatus(int texStatus);

class ZBTeXSynchronicityView : public ZBValidatableSegmentedControl {
    Q_OBJECT
public:
    explicit ZBTeXSynchronicityView(QWidget* parent = nullptr);
    void setImage_ForSize(int size);
    void validateItemView() override;
};

class ZBActionToolView : public ZSegmentedControl, public ZBValidatableItemView {
    Q_OBJECT
public:
    explicit ZBActionToolView(QWidget* parent = nullptr);
    void validateItemView() override;
    void setToolIcon_WithSize(int size);
    // The TeX menu (only its typeset items and the error submenu after an error or a
    // warning), or the script menu.
    QMenu* menu_ForToolSegment();
    int errorStat() const { return mErrorStatus; }
    QString currentAction() const { return mAction; }
    // A click on segment 0 sends the action; one on segment 1 pops the menu up.
    void segmentWasClicked(int index);
    // The script menu that script documents pull down (the scripts' own, once they have one).
    static void setScriptMenuProvider(std::function<QMenu*()> provider);

private:
    ZBDocument* document() const;
    void restoreHiddenItems();

    int mErrorStatus = 0;
    QString mAction;
    bool mHasLabel = false;
    QPointer<QMenu> mShownMenu;
    std::vector<QPointer<QAction>> mHiddenItems;
};

class ZBMorvToolbarItem : public ZBToolbarItem {
public:
    using ZBToolbarItem::ZBToolbarItem;
    void getMinSize_maxSize_forSizeMode(QSizeF* minSize, QSizeF* maxSize, int sizeMode) override;
};

class ZBMorvToolbarController : public ZBToolbarController {
    Q_OBJECT
public:
    ZBMorvToolbarController();
    ~ZBMorvToolbarController() override;

    void setupForWindow(QWidget* window, ZBDocument* document);
    void setAllItemsSizeMode(int sizeMode) override;
    void setupToolItem_withView(ZBToolbarItem* item, QWidget* view);
    QStringList toolbarDefaultItemIdentifiers(ZBToolbar* toolbar) override;
    QStringList myToolbarItemIdentifies() const;
    QStringList toolbarAllowedItemIdentifiers(ZBToolbar* toolbar) override;
    ZBToolbarItem* toolbar_itemForItemIdentifier_willBeInsertedIntoToolbar(ZBToolbar* toolbar,
                                                                           const QString& identifier,
                                                                           bool willBeInserted) override;
    void setVisible(bool visible);
    void showTeXStatus();
    void refreshFilePath();

    // The run's first window migrates the saved configuration; tests start a new run.
    static void resetRunState();

    ZBActionToolView* actionView() const { return mActionView; }
    ZBFilePathToolView* filePathView() const { return mFilePathView; }
    ZBMenuButton* sizingScaleView() const { return mSizingScaleView; }
    ZBTeXSynchronicityView* synchronicityView() const { return mSynchronicityView; }
    ZBValidatableSegmentedControl* jumpTargetsView() const { return mJumpTargetsView; }
    ZBMarkerMenu* markerMenu() const { return mMarkerMenu; }
    ZBIndexMenu* indexMenu() const { return mIndexMenu; }
    ZBReferenceMenu* referenceMenu() const { return mReferenceMenu; }
    ZBVarietyMenu* varietyMenu() const { return mVarietyMenu; }

private:
    QWidget* makeView(const QString& identifier);
    QMenu* makeSizingScaleMenu(QWidget* parent);

    QPointer<ZBDocument> mDocument;
    QPointer<ZBValidatableSegmentedControl> mJumpTargetsView;
    QPointer<ZBMenuButton> mSizingScaleView;
    QPointer<ZBMarkerMenu> mMarkerMenu;
    QPointer<ZBIndexMenu> mIndexMenu;
    QPointer<ZBReferenceMenu> mReferenceMenu;
    QPointer<ZBVarietyMenu> mVarietyMenu;
    QPointer<ZBFilePathToolView> mFilePathView;
    QPointer<ZBTeXSynchronicityView> mSynchronicityView;
    QPointer<ZBActionToolView> mActionView;
};
