// The toolbar of every previewer window, kept under "MyToolbar": the selection-mode and
// jump-target switches, the page number with its page menu, the page arrows, the sizing menu,
// the bookmark menu and the file path, and the print and customise buttons. A person
// rearranges it in the customisation sheet (its context menu), chooses icons only or icons with
// labels and the small (14-point) or regular (16-point) images; new windows take that choice.
#pragma once

#include "ZBToolbar.h"
#include "ZBToolbarControls.h"

#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <cstdint>

class QMenu;
class ZBDocument;
class ZBDrawManager;

inline const QString kDrawToolbarIdentifier = QStringLiteral("MyToolbar");
inline const QString kSelModeItem = QStringLiteral("SelModeItem");
inline const QString kJumpTargetItem = QStringLiteral("JumpTargetItem");
inline const QString kPageNumberItem = QStringLiteral("PageNumberItem");
inline const QString kPageArrowItem = QStringLiteral("PageArrowItem");
inline const QString kScalingItem = QStringLiteral("ScalingItem");
inline const QString kIndexMenuItem = QStringLiteral("IndexMenuItem");
inline const QString kFilePathItem = QStringLiteral("FilePathItem");
inline const QString kDrawToolbarPrintItem = QStringLiteral("NSToolbarPrintItem");
inline const QString kDrawToolbarCustomizeItem = QStringLiteral("NSToolbarCustomizeToolbarItem");

// The page number label: "%ld / %lu" when the page has no TeX number or it is the page's own
// number, else "%ld[%ld]/%lu" (page is 0-based, tex INT64_MAX for none).
QString pageNumberLabel(int64_t page, int64_t tex, uint64_t count);
// A page menu item: "%ld" without a TeX number, "%ld [%ld]" with one.
QString pageMenuItemTitle(int64_t page, int64_t tex);
// Whether the page menu uses the smaller font: (count + 2) menu rows higher than 1.2 windows.
bool pageMenuUsesSmallFont(uint64_t count, double rowHeight, double windowHeight);

// The page number and, on its arrow, the menu of pages (item 0 opens the page panel).
class ZBPageMenuToolView : public QToolButton, public ZBValidatableItemView {
public:
    explicit ZBPageMenuToolView(QWidget* parent = nullptr);
    void validateItemView() override;
    void menuNeedsUpdate(QMenu* menu);
    // Tag below 0: the page panel; otherwise that page.
    void performPageToolItem(long tag);

private:
    ZBDrawManager* drawManager() const;

    int64_t mPage = -2;
    int64_t mTeXPage = -2;
    uint64_t mNumPages = 0;
};

// The sizing pull-down: fit to window, width or image, and fixed scales; its title the scale
// in percent.
class ZBSizingToolView : public QToolButton, public ZBValidatableItemView {
public:
    explicit ZBSizingToolView(QWidget* parent = nullptr);
    void validateItemView() override;
    // The item tagged like the view's sizing, or none (a scale of no item's percentage).
    QAction* selectedItem() const;

private:
    ZBDrawManager* drawManager() const;
};

// The bookmark menu, filled from the document when it opens; "emptyTitle" when it has none.
class ZBIndexMenuToolView : public QToolButton {
public:
    explicit ZBIndexMenuToolView(QWidget* parent = nullptr);
    void refillMenu();
};

// Two arrows: the previous page (+1) and the next (−1), with Alt the first or the last.
class ZBPageArrowToolView : public QWidget {
public:
    explicit ZBPageArrowToolView(QWidget* parent = nullptr);
    QToolButton* upButton() const { return mUp; }
    QToolButton* downButton() const { return mDown; }

private:
    void send(int value);
    QToolButton* mUp;
    QToolButton* mDown;
};

class ZBDrawToolbarItem : public ZBToolbarItem {
public:
    using ZBToolbarItem::ZBToolbarItem;
    void getMinSize_maxSize_forSizeMode(QSizeF* minSize, QSizeF* maxSize, int sizeMode) override;
};

class ZBDrawToolbarController : public ZBToolbarController {
    Q_OBJECT
public:
    ZBDrawToolbarController();
    ~ZBDrawToolbarController() override;

    void setupForDocument(ZBDocument* document);
    void clipBoundsDidChange();
    void refreshFilePath();
    void refreshSizing();
    void setAllItemsSizeMode(int sizeMode) override;
    bool supportsDisplayModes() const override { return true; }
    void setupToolItem_withView(ZBToolbarItem* item, QWidget* view);
    QStringList toolbarDefaultItemIdentifiers(ZBToolbar* toolbar) override;
    QStringList myToolbarItemIdentifies() const;
    QStringList toolbarAllowedItemIdentifiers(ZBToolbar* toolbar) override;
    ZBToolbarItem* toolbar_itemForItemIdentifier_willBeInsertedIntoToolbar(ZBToolbar* toolbar,
                                                                           const QString& identifier,
                                                                           bool willBeInserted) override;

    ZBValidatableSegmentedControl* selModeTool() const { return mSelModeTool; }
    ZBValidatableSegmentedControl* jumpTargetTool() const { return mJumpTargetTool; }
    ZBPageMenuToolView* pageNumberTool() const { return mPageNumberTool; }
    ZBPageArrowToolView* pageArrowTool() const { return mPageArrowTool; }
    ZBSizingToolView* sizingTool() const { return mSizingTool; }
    ZBIndexMenuToolView* indexMenuTool() const { return mIndexMenuTool; }
    ZBFilePathToolView* filePathTool() const { return mFilePathTool; }

    // The previewer's hooks of the kit's file-path view.
    static void installFilePathHooks();

private:
    QWidget* makeTool(const QString& identifier);

    QPointer<ZBDocument> mDocument;
    QPointer<ZBIndexMenuToolView> mIndexMenuTool;
    QPointer<ZBValidatableSegmentedControl> mSelModeTool;
    QPointer<ZBValidatableSegmentedControl> mJumpTargetTool;
    QPointer<ZBPageMenuToolView> mPageNumberTool;
    QPointer<ZBPageArrowToolView> mPageArrowTool;
    QPointer<ZBSizingToolView> mSizingTool;
    QPointer<ZBFilePathToolView> mFilePathTool;
};
