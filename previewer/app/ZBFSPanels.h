// The palettes of full screen: the arrow palette (paging, the cursor palette, leaving), the
// help panel that lists and performs the full-screen commands, the scale palette and the
// cursor palette that chooses between the arrow and the huge cursors. Each exists once for the
// program and acts on the front document. They are child widgets of the full-screen window
// that can be dragged inside it; their placement is reckoned with the origin at the screen's
// lower left corner and mapped to the window at the end.
#pragma once

#include "ZBCtrlOwner.h"

#include <QImage>
#include <QPointer>
#include <QRectF>

#include <vector>

class QFrame;
class QTableWidget;
class ZBDrawManager;

class ZBFSPanel : public ZBCtrlOwner {
public:
    enum { kArrow = 0, kHelp = 1, kScale = 2, kCursor = 3 };
    ~ZBFSPanel() override;

    QFrame* window() const { return mWindow.data(); }
    bool isVisible() const;
    // Lower-left origin, in the front document's screen.
    QRectF frame() const;
    void setFrame(const QRectF& frame);
    void orderFront();
    void orderOut();
    virtual void showForFrontDocument();
    virtual void myAction(QObject* sender);
    // Back inside the screen when it changed, without shrinking.
    void windowDidChangeBackingProperties();

    static ZBFSPanel* panel(int index);
    // Makes and shows the palette of the index, hides a visible one, shows a hidden one
    // again at its place (moved inside the screen).
    static void toggleShow(int index);
    static void hideAll();
    static void releaseAll();
    // The palettes leave a window that goes away.
    static void windowWillClose(QWidget* window);

protected:
    explicit ZBFSPanel(int index);
    void makeWindow(const QString& name);
    int mIndex;
    QPointer<QFrame> mWindow;
    bool mPlaced = false;
};

// The front document's screen, lower-left origin: the window's own rectangle in full screen.
QRectF screenFrameOfFrontDocument();
// The front document's draw manager when it is in full screen.
ZBDrawManager* frontFullScreenManager();

class ZBFSArrowPalette : public ZBFSPanel {
public:
    ZBFSArrowPalette();
    void showForFrontDocument() override;
    void myAction(QObject* sender) override;
    static void showPalette();
    static void togglePaletteDirection();
    static bool isVertical();
    static QRectF rememberedFrame();
    static void resetForTesting();
};

// The origin of the arrow palette of size f, from the remembered frame r (zero: none) in the
// screen s; r is first brought onto the screen.
QPointF arrowPaletteOrigin(QRectF* remembered, const QRectF& screen, const QSizeF& size);
// The cursor palette's frame of the size beside the arrow palette's frame.
QRectF cursorPaletteFrame(const QRectF& screen, const QRectF& arrow, const QSizeF& size);

class ZBFSHelpPanel : public ZBFSPanel {
public:
    ZBFSHelpPanel();
    void myAction(QObject* sender) override;
    int redisplayCount() const { return mRedisplays; }

private:
    int mRedisplays = 0;
};

class ZBFSScalePanel : public ZBFSPanel {
public:
    ZBFSScalePanel();
    static ZBDrawManager* frontViewManager();
    void showForFrontDocument() override;
    void myAction(QObject* sender) override;
};

class ZBFSCursorPalette : public ZBFSPanel {
public:
    ZBFSCursorPalette();
    int64_t reset_ImageList();
    void adjust_WindowHeight_display(int64_t rows, bool display);
    int numberOfRows() const { return int(mImageList.size()); }
    void selectRow(int row);
    void tableViewSelectionDidChange();
    void windowDidResize();
    // The rows that the list's visible height holds become the stored row count.
    void storeRowsForVisibleHeight(double height);
    void hugeCursorPrefDidChange();
    QRectF reposition_Window(const QRectF& frame) const;
    void showForFrontDocument() override;
    QTableWidget* listView() const { return mListView; }
    double rowStep() const;

private:
    void reloadTable();
    QTableWidget* mListView = nullptr;
    std::vector<QImage> mImageList;
    bool mAdjusting = false;
};
