// Small controls of toolbars and panels: a segmented control whose segments are enabled and
// selected like menu items by the target of its action, a field showing the document's file
// path, and a button that shows a font name and size and reports the font chosen for it.
#pragma once

#include "ZBToolbar.h"
#include "ZMatrix.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAction;
#include <QMenu>
class ZBFont;

class ZBValidatableSegmentedControl : public ZSegmentedControl, public ZBValidatableItemView {
    Q_OBJECT
public:
    explicit ZBValidatableSegmentedControl(Tracking tracking = Tracking::SelectOne, QWidget* parent = nullptr);
    ~ZBValidatableSegmentedControl() override;

    // One validation item per segment: the segment's tag and the control's action (its action
    // name). Segments added later have none.
    void awakeFromNib();
    const std::vector<QAction*>& validationMenuItems() const { return mValidationMenuItems; }
    // Each segment selected when its item's state is not off, enabled when the target
    // validates it; nothing without a target.
    void validateItemView() override;
    // The tag of the selected segment, 0 when none: what the action's receiver reads.
    long tag() const;
    // Sends the action through the responder chain from the control when a segment is clicked.
    void sendActionForSegment(int index);

private:
    std::vector<QAction*> mValidationMenuItems;
};

class ZBFilePathToolView : public QLineEdit {
public:
    explicit ZBFilePathToolView(QWidget* parent = nullptr);

    // Supplied by each application: the path to show (null when none) and the field's item
    // identifier.
    static void setFilePathForDisplayHook(std::function<QString(const ZBFilePathToolView*)> hook);
    static void setItemIdentifierHook(std::function<QString(const ZBFilePathToolView*)> hook);
    QString filePathForDisplay() const;
    QString itemIdentifier() const;

    // The menu a click pops up.
    void setPathMenu(QMenu* menu) { mMenu = menu; }
    QMenu* pathMenu() const { return mMenu; }
    void refreshFilePath();
    void resetCursorRects();
    static void adjustMinSize_maxSize_forSizeMode(QSizeF* minSize, QSizeF* maxSize, int sizeMode);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QMenu> mMenu;
};

// A toolbar item for a file-path field: as wide as the toolbar gives, from 40 points on.
class ZBFilePathToolItem : public ZBToolbarItem {
public:
    using ZBToolbarItem::ZBToolbarItem;
    void getMinSize_maxSize_forSizeMode(QSizeF* minSize, QSizeF* maxSize, int sizeMode) override;
};

class ZBFontButton : public QPushButton {
public:
    explicit ZBFontButton(QWidget* parent = nullptr);

    // Supplied by each application: show the button's font in the font menus and panel, and
    // what a click does (make the button first responder, bring the font panel front).
    static void setUpdateMenusHook(std::function<void(ZBFontButton*)> hook);
    static void setButtonClickedHook(std::function<void(ZBFontButton*)> hook);

    // Takes the action and target the form gave (the action name set on the button) as the
    // external ones; a click goes to `buttonClicked`.
    void awakeFromNib();
    void setExternalAction_target(const QString& action, ZResponder* target);
    void resetTitle();
    void setShowsFontSize(bool flag);
    bool showsFontSize() const { return mOptions & 1; }
    void setCurrentFont_size(ZBFont* font, double size);
    ZBFont* currentFont() const { return mZBFont; }
    double currentFontSize() const { return mFontSize; }
    void setCurrentNSFont(const QFont& font);
    std::optional<QFont> currentNSFont() const;
    // The font panel chose a font for the button: it takes it and sends its external action.
    void changeFont(const QFont& chosen);
    void updateMenus();
    void buttonClicked();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    uint32_t mOptions = 0;
    ZBFont* mZBFont = nullptr;
    double mFontSize = 16;
    QString mExternalAction;
    ZResponder* mExternalTarget = nullptr;
};
