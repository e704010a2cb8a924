// Marking a paragraph: at once with the default title, or through the marker sheet, which
// edits a mark's title and menu key (a key already used by a main-menu item is warned about),
// removes it, and sets whether new marks open the sheet too.
#pragma once

#include "ZBCtrlOwner.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QDialog;
class QWidget;
class ZBEditView;

// The edit view's mark command (index -1: the selection): an existing mark, or a new one while
// "mark menu open dialog" is on, opens the sheet; otherwise the paragraph is marked at once.
void editParagraphMarkAt(ZBEditView* view, int64_t index);

class ZBMarkerPanel : public QObject, public ZBCtrlOwner {
public:
    // The key is the stored text form, null for a new mark. The sheet keeps itself alive while
    // it is up.
    static ZBMarkerPanel* beginSheetForMarkReceiver_window_markName_menuKey_atCharIndex(
        ZBEditView* receiver, QWidget* window, const QString& title, const QString& key, int64_t index);
    // 10 OK, 20 cancel, 30 remove, 120 the key button.
    void myAction(long tag);
    void markerPanel_DidEnd_returnCode_contextInfo(int code);
    // The key button's report of a key and the main-menu item already using it (null: none).
    void menukey_isUsedWithMenuTitle(const QString& display, const QString& title);

    QDialog* window() const;
    // The warning now shown, null when hidden.
    QString shownWarning() const { return mShownWarning; }
    // The sheet shown on the window, null when none.
    static ZBMarkerPanel* shownPanelForWindow(const QWidget* window);

private:
    ZBMarkerPanel(ZBEditView* receiver, QWidget* window);
    ~ZBMarkerPanel() override;
    void begin(const QString& title, const QString& key, int64_t index);

    QPointer<QDialog> mWindow;
    QPointer<QWidget> mParentWindow;
    QPointer<ZBEditView> mReceiver;
    int64_t mMarkLocation = 0;
    QString mMenuKey;
    QString mShownWarning;
};
