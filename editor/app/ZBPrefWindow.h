// The preferences window: an index of the panels beside a stack of their views. The window
// object makes the eleven panels over the pages of the form "Preferences", routes every
// control's action to them, refreshes the selected panel and shows the two progress
// indicators of the long scans. Each panel applies a change at once to the component that
// keeps the value; nothing is applied in bulk and there is no cancel.
#pragma once

#include "ZBCtrlOwner.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QListWidget;
class QProgressBar;
class QStackedWidget;
class QWidget;
class ZBPrefWindow;

// The base of every panel: a control owner over the view of its page.
class ZBPrefPanel : public ZBCtrlOwner {
public:
    ZBPrefPanel(ZBPrefWindow* owner, QWidget* view);
    ~ZBPrefPanel() override;

    // Refreshes the controls from the current values; nothing in the base.
    virtual void updatePanel();
    // Handles a control of the panel by its tag; true when handled.
    virtual bool panelAction(QWidget* sender);
    bool isContentView(const QWidget* view) const { return view && view == ctrlOwnerView(); }
    // The control's number limited to the range; the control shows the result when it differs.
    static double verifiedValueForItem_min_max(QWidget* control, double minimum, double maximum);
    void setShowsProgressIndicator_showsFlag(int kind, bool show);
    ZBPrefWindow* prefWindow() const { return mOwner; }
    QWidget* window() const;

private:
    ZBPrefWindow* mOwner;
};

class ZBPrefWindow : public QObject {
public:
    ~ZBPrefWindow() override;

    // Makes the window when there is none, selects the identifier's panel (null: the one
    // shown last) and brings the window to the front.
    static ZBPrefWindow* openWithItemIdentifier(const QString& identifier);
    static void openHelperPanel();
    // Refreshes the selected panel when the window exists and shows.
    static void updatePanel();
    // The window, null before it was first opened.
    static ZBPrefWindow* shared();
    // Tests: the window goes.
    static void closeShared();

    QWidget* window() const { return mWindow; }
    QStackedWidget* tabView() const { return mTabView; }
    QListWidget* indexView() const { return mIndexView; }

    QWidget* itemView_WithIdentifier(const QString& identifier) const;
    void selectViewWithIdentifier(const QString& identifier);
    QString selectedIdentifier() const;
    ZBPrefPanel* selectedPanel() const;
    ZBPrefPanel* panelWithIdentifier(const QString& identifier) const;
    const std::vector<std::unique_ptr<ZBPrefPanel>>& panels() const { return mPrefPanelList; }

    // Offers the control to each panel in turn; the first that takes it ends the offer.
    void myAction(QWidget* sender);
    void setShowsProgressIndicator_showsFlag(int kind, bool show);
    QProgressBar* progressIndicator(int kind) const;

    // The window stopped being the active one: a number typed but not confirmed is applied.
    void windowDidResignMain();
    void windowDidBecomeKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZBPrefWindow();
    void setupAllTabViewItems();
    void connectControls(QWidget* view);
    void tableViewSelectionDidChange();

    QPointer<QWidget> mWindow;
    QStackedWidget* mTabView = nullptr;
    QListWidget* mIndexView = nullptr;
    QProgressBar* mEnvironProgress = nullptr;
    QProgressBar* mShellTeXProgress = nullptr;
    std::vector<std::unique_ptr<ZBPrefPanel>> mPrefPanelList;
    bool mPanelsMade = false;
};

// The identifier of the panel shown last ("pref dialog panel identifier", default "edit").
QString rememberedPrefPanelIdentifier();
void setRememberedPrefPanelIdentifier(const QString& identifier);

// The menu actions of the preferences ("showPreferences:") and the editors of the text
// preferences; called once at launch.
void installPreferences();
