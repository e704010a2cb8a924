// The toolbar kit of document windows: items that are custom views remembering their natural
// size and resized for the regular and the small size mode, a toolbar that tells its
// controller when the size mode changes, and a controller that installs the toolbar in a
// window and answers which items it allows and makes them. A person customises a toolbar from
// its context menu (add, remove and reorder the allowed items, the size mode); the
// configuration is kept per toolbar identifier in the cache preferences under
// "NSToolbar Configuration <identifier>" as {"TB Item Identifiers": [...], "TB Size Mode": n}.
#pragma once

#include "PlistValue.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QToolBar>

#include <optional>

class QDialog;
class QLabel;
class ZResponder;
class ZBToolbar;
class ZBToolbarController;

// Size modes of a toolbar.
enum ZBToolbarSizeMode { kToolbarSizeModeDefault = 0, kToolbarSizeModeRegular = 1, kToolbarSizeModeSmall = 2 };
// Display modes of a toolbar whose controller shows labels (`supportsDisplayModes`).
enum ZBToolbarDisplayMode {
    kToolbarDisplayModeDefault = 0,
    kToolbarDisplayModeIconAndLabel = 1,
    kToolbarDisplayModeIconOnly = 2,
    kToolbarDisplayModeLabelOnly = 3,
};

// Identifiers of the standard items every toolbar may carry.
extern const QString kToolbarSeparatorItemIdentifier;
extern const QString kToolbarSpaceItemIdentifier;
extern const QString kToolbarFlexibleSpaceItemIdentifier;

// A view that validates itself when its toolbar item is validated.
class ZBValidatableItemView {
public:
    virtual ~ZBValidatableItemView();
    virtual void validateItemView() = 0;
};

class ZBToolbarItem : public QObject {
    Q_OBJECT
public:
    explicit ZBToolbarItem(const QString& identifier, QObject* parent = nullptr);
    ~ZBToolbarItem() override;

    QString itemIdentifier() const { return mIdentifier; }
    QString label() const { return mLabel; }
    void setLabel(const QString& label) { mLabel = label; }
    QString paletteLabel() const { return mPaletteLabel; }
    void setPaletteLabel(const QString& label) { mPaletteLabel = label; }
    QString toolTip() const { return mToolTip; }
    void setToolTip(const QString& tip);

    // The labels from the "Toolbar" table of "Language.plist"; none when the item has no entry.
    std::optional<PlistDict> setupLabels();

    QWidget* view() const { return mView; }
    // Remembers the view's size, takes the view (the item owns it) and sizes it for the mode.
    void setView(QWidget* view);
    QSizeF initialSize() const { return mInitialSize; }
    QSizeF minSize() const { return mMinSize; }
    QSizeF maxSize() const { return mMaxSize; }
    void setMinSize(const QSizeF& size) { mMinSize = size; }
    void setMaxSize(const QSizeF& size) { mMaxSize = size; }
    // Both sizes are the initial size, but in the small mode the height is 4 less from 21 on,
    // else 15. Subclasses call this first.
    virtual void getMinSize_maxSize_forSizeMode(QSizeF* minSize, QSizeF* maxSize, int sizeMode);
    void resetViewSizeForMode(int sizeMode);
    virtual void validate();
    // The view with its label below it, as a toolbar that shows labels holds it (made on first
    // use; the view moves into it).
    QWidget* labelledBox();
    bool hasLabelledBox() const { return mBox != nullptr; }
    void setShowsLabel(bool flag);
    bool showsLabel() const;

    // The action the item's view sends (through the responder chain when the target is null).
    void setAction_target(const QString& action, ZResponder* target);
    QString action() const { return mAction; }
    ZResponder* target() const { return mTarget; }
    ZBToolbar* toolbar() const;

private:
    QString mIdentifier;
    QString mLabel;
    QString mPaletteLabel;
    QString mToolTip;
    QPointer<QWidget> mView;
    QPointer<QWidget> mBox;
    QLabel* mLabelView = nullptr;
    QSizeF mInitialSize;
    QSizeF mMinSize;
    QSizeF mMaxSize;
    QString mAction;
    ZResponder* mTarget = nullptr;
};

class ZBToolbar : public QToolBar {
    Q_OBJECT
public:
    ZBToolbar(const QString& identifier, ZBToolbarController* controller, QWidget* parent = nullptr);
    ~ZBToolbar() override;
    static ZBToolbar* initWithIdentifier_controller(const QString& identifier, ZBToolbarController* controller);

    QString identifier() const { return mIdentifier; }
    ZBToolbarController* controller() const { return mController; }
    int sizeMode() const { return mSizeMode; }
    void setSizeMode(int sizeMode);
    // Labels show below the items in the icon-and-label mode; kept with the configuration
    // ("TB Display Mode") only where the controller supports display modes.
    int displayMode() const { return mDisplayMode; }
    void setDisplayMode(int displayMode);

    const std::vector<ZBToolbarItem*>& items() const { return mItems; }
    ZBToolbarItem* toolbarItem_WithIdentifier(const QString& identifier) const;
    long indexOfToolbarItem_WithIdentifier(const QString& identifier) const;
    QStringList itemIdentifiers() const;
    // Replaces the items by those of the identifiers (the controller makes them), in order.
    void setItemIdentifiers(const QStringList& identifiers);
    void insertItemWithItemIdentifier_atIndex(const QString& identifier, int index);
    void removeItemAtIndex(int index);

    void setAllowsUserCustomization(bool flag) { mAllowsUserCustomization = flag; }
    bool allowsUserCustomization() const { return mAllowsUserCustomization; }
    void setAutosavesConfiguration(bool flag);
    bool autosavesConfiguration() const { return mAutosaves; }
    PlistDict configurationDictionary() const;
    void setConfigurationFromDictionary(const PlistDict& configuration);
    static QString configurationKey(const QString& identifier);

    // Validates every item (segments follow their targets).
    void validateVisibleItems();
    // The customisation sheet; it applies its result when it ends with Done.
    QDialog* runCustomizationPalette();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void saveConfiguration();
    ZBToolbarItem* makeItem(const QString& identifier, bool willBeInserted);

    QString mIdentifier;
    QPointer<ZBToolbarController> mController;
    int mSizeMode = kToolbarSizeModeDefault;
    int mDisplayMode = kToolbarDisplayModeDefault;
    std::vector<ZBToolbarItem*> mItems;
    bool mAllowsUserCustomization = false;
    bool mAutosaves = false;
    QTimer* mValidator;
};

class ZBToolbarController : public QObject {
    Q_OBJECT
public:
    ZBToolbarController();
    ~ZBToolbarController() override;

    // Makes the toolbar of the identifier, customisable and saved, and puts it at the top of the
    // window (a main window's tool bar area, else the top of its layout).
    ZBToolbar* setupWithIdentifier_forWindow(const QString& identifier, QWidget* window);
    ZBToolbar* toolbar() const { return mToolbar; }
    void setupToolItem_withView_action_target(ZBToolbarItem* item, QWidget* view, const QString& action,
                                              ZResponder* target);
    virtual void setAllItemsSizeMode(int sizeMode);
    // Whether the toolbar offers icon only and icon with label (its items then carry a label
    // below their view); the base shows views only.
    virtual bool supportsDisplayModes() const { return false; }

    // What the toolbar asks of its delegate.
    virtual QStringList toolbarDefaultItemIdentifiers(ZBToolbar* toolbar) = 0;
    virtual QStringList toolbarAllowedItemIdentifiers(ZBToolbar* toolbar) = 0;
    // A new item of the identifier, null when there is none; the toolbar owns it.
    virtual ZBToolbarItem* toolbar_itemForItemIdentifier_willBeInsertedIntoToolbar(ZBToolbar* toolbar,
                                                                                   const QString& identifier,
                                                                                   bool willBeInserted) = 0;

private:
    QPointer<ZBToolbar> mToolbar;
};

// The customisation sheet of a toolbar: the allowed items, the toolbar's items in order, the
// size mode. Tags: 10 allowed list, 11 items list, 20 Add, 21 Remove, 22 Up, 23 Down,
// 24 default set, 30 size mode pop-up, 31 display mode pop-up (where the toolbar supports
// display modes: 1 icon and label, 2 icon only), 1 Done, 2 Cancel.
class ZBToolbarCustomizeSheet {
public:
    explicit ZBToolbarCustomizeSheet(ZBToolbar* toolbar);
    ~ZBToolbarCustomizeSheet();
    QDialog* dialog() const { return mDialog; }
    QStringList itemIdentifiers() const { return mIdentifiers; }
    int sizeMode() const;
    // The chosen display mode; the toolbar's own where there is no choice.
    int displayMode() const;
    void addSelectedAllowedItem();
    void removeSelectedItem();
    void moveSelectedItem(int delta);
    void useDefaultSet();
    void selectAllowedRow(int row);
    void selectItemRow(int row);
    // Applies the lists to the toolbar.
    void apply();

private:
    void refill(int selectRow);
    QString paletteLabelFor(const QString& identifier);

    QPointer<ZBToolbar> mToolbar;
    QDialog* mDialog;
    QStringList mIdentifiers;
    QStringList mAllowed;
};
