// Edit palettes: floating panels that show panes of symbols side by side in balanced columns
// and insert the macro of a clicked cell into the front document. Each has a toolbar with the
// pane index (several panes may be chosen) and an action menu; the numbered actions open,
// hide, remember and restore palettes, and the remembered palettes can come back at launch.
//
// A palette never takes the keyboard: it is a tool window that does not accept focus, so
// typing goes on in the document while the palette is used.
#pragma once

#include "ZBEditPaletteSettings.h"

#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class QWidgetAction;
class ZBEPContent;
class ZBEPImageInfo;
class ZBEPImageInfoList;
class ZBEditPalette;
class ZBEPButtonView;
class ZBOverlayWindow;
class ZSegmentedControl;
struct ZEPLayout;
namespace Ui {
class EditPalette;
}

// The panel: a tool window that never becomes the key window.
class ZBEditPalettePanel : public QMainWindow {
public:
    explicit ZBEditPalettePanel(ZBEditPalette* owner);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ZBEditPalette* mOwner;
};

// The panes shown, drawn in balanced columns; a click tracks the cell under the mouse.
class ZBEditPaletteView : public QWidget {
public:
    explicit ZBEditPaletteView(QWidget* parent = nullptr);
    ~ZBEditPaletteView() override;

    void setImageInfoList(const std::vector<ZBEPImageInfo*>& panes);
    const std::vector<ZBEPImageInfo*>& imageInfoList() const { return mImageInfoList; }
    // The reserved square at the corner of largest x and y.
    double required_Margin() const;
    // The layout for the view's bounds; the panes that loaded, with their rectangles.
    std::pair<std::vector<ZBEPContent*>, ZEPLayout> layout() const;
    // Sends the tracked macro at once when a click still waits for its highlight.
    void finishPendingClick();
    bool isTracking() const { return mTrackedContent != nullptr || mPendingSend; }

    // Where a macro goes; by default into the front document (tests put their own).
    static void setMacroSender(std::function<void(const QString&)> sender);
    static void sendMacro(const QString& macro);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void trackPoint(const QPointF& point);
    void endTracking();

    std::vector<ZBEPImageInfo*> mImageInfoList;
    // The click being tracked.
    ZBEPContent* mTrackedContent = nullptr;
    QRectF mTrackedFrame;
    QRectF mTrackedBox;
    QRectF mHiliteBox;
    QString mCurrentMacro;
    bool mHasCurrentItem = false;
    qint64 mHiliteTime = 0;
    QPointer<ZBOverlayWindow> mOverlay;
    ZBEPButtonView* mButtonView = nullptr;
    QTimer* mWaitTimer = nullptr;
    bool mPendingSend = false;
};

class ZBEditPalette {
public:
    ZBEditPalette();
    ~ZBEditPalette();
    ZBEditPalette(const ZBEditPalette&) = delete;
    ZBEditPalette& operator=(const ZBEditPalette&) = delete;

    // A new palette, appended to the open palettes.
    static ZBEditPalette* editPalette();
    // The numbered actions of the menus (see the table in the .cpp).
    static void editPaletteAction(long tag);
    static bool validateEditPaletteAction(QAction* item);
    static void loadPalettesAtStartup();
    static const std::vector<std::unique_ptr<ZBEditPalette>>& openPalettes();
    // The open palettes are dropped, their panels closed.
    static void closeAllPalettes();
    // The palettes and the pane list released, at quit.
    static void releaseAtQuit();
    // The remembered palettes made again; whether one was.
    static bool restorePalettes();
    // The menu actions of the application ("performEditPaletteAction:") and their validation.
    static std::vector<std::pair<QString, std::function<void(QObject*)>>> appActions();
    static bool validateAppItem(QAction* item, bool* enabled);

    void selectImageInfos(const std::vector<ZBEPImageInfo*>& panes);
    void setImageInfoList(const std::vector<ZBEPImageInfo*>& panes);
    const std::vector<ZBEPImageInfo*>& imageInfoList() const;
    ZBEditPalettePanel* window() const { return mWindow; }
    ZBEditPaletteView* view() const { return mView; }
    ZSegmentedControl* indexView() const { return mIndexView; }
    QToolBar* toolbar() const { return mToolbar; }
    QMenu* actionMenu() const { return mActionMenu; }
    // A segment clicked (fromMenu false) or a pane item of the action menu chosen (true).
    void selectEPItem(int index, bool fromMenu);
    void myAction(QAction* sender);
    void closeButtonPressed();
    bool isInRestoreList() const { return isInRestoreListFlag; }
    void setIsInRestoreList(bool flag) { isInRestoreListFlag = flag; }
    // The toolbar's size for the small or regular size mode.
    void adjustIndexViewForSizeMode();
    // "x y w h" of the panel, then of its screen.
    QString frameString() const;
    void setFrameFromString(const QString& frame);

private:
    void setupIndexView();
    void setupToolbar();
    void validateActionMenu();

    ZBEditPalettePanel* mWindow = nullptr;  // deleted with the palette
    ZBEditPaletteView* mView = nullptr;
    QToolButton* mToolButton = nullptr;
    ZSegmentedControl* mIndexView = nullptr;
    QToolBar* mToolbar = nullptr;
    QMenu* mActionMenu = nullptr;
    std::vector<QAction*> mPaneItems;
    std::unique_ptr<Ui::EditPalette> mUi;
    bool isInRestoreListFlag = false;
};
