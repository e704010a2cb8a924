// Borderless, transparent windows that float over a view and draw on top of it without
// touching it; an object that closes a window later; and the one warning text shown beside
// a control.
//
// An overlay made for a view's visible rect is a child widget of that view: transparent, with
// no background, blind to the mouse, so that it needs no compositor and no window placement.
// Its mouse tracking is driven by events: the view hands each mouse event of the gesture to
// `trackMouse`; nothing waits in a loop of its own.
#pragma once

#include <QPointer>
#include <QMouseEvent>
#include <QTextEdit>
#include <QWidget>

#include <optional>

class ZBOverlayView;

class ZBOverlayWindow : public QWidget {
public:
    // A floating window; screen coordinates (top-down).
    explicit ZBOverlayWindow(const QRectF& frameInScreen);
    // A child of the view over its visible rect (for a scroll area, of its viewport).
    explicit ZBOverlayWindow(QWidget* view);
    static ZBOverlayWindow* initForView_frame(QWidget* view, const QRectF& rect);
    static ZBOverlayWindow* initForView_syncToVisibleRect(QWidget* view, bool sync);
    ~ZBOverlayWindow() override;

    void syncToVisibleRectForView(QWidget* view);
    void setOverlayView(ZBOverlayView* view);
    ZBOverlayView* overlayView() const { return mContent; }
    QWidget* syncView() const { return mSyncView; }
    // One mouse event of the gesture: marks the content for redisplay and gives the event's
    // location in the followed view's coordinates, or the overlay's. False at the release of
    // the left button, which ends the gesture.
    bool trackMouse(const QMouseEvent& event, QPointF* point);
    bool isChildOverlay() const { return mIsChild; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mSyncView;
    bool mIsChild = false;
    ZBOverlayView* mContent = nullptr;
};

class ZBOverlayView : public QWidget {
public:
    explicit ZBOverlayView(QWidget* parent = nullptr);
    ZBOverlayWindow* overlayWindow() const;
    void closeWindow();
    bool trackMouse(const QMouseEvent& event, QPointF* point);
    // The followed view's visible rect, in whose coordinates the overlay draws.
    QRectF bounds() const { return mBounds; }
    void setBounds(const QRectF& bounds) { mBounds = bounds; }

private:
    QRectF mBounds;
};

class ZBAutoCloseWindow {
public:
    // Closes the window once the current event has been handled (or after the delay).
    static void autoCloseWindow(QWidget* window);
    static void autoCloseWindow_delay(QWidget* window, double seconds);
};

class ZBWarningView : public QTextEdit {
public:
    static ZBWarningView* warningView();
    static void hideWarningIfShown();
    static void closeView();

    void setAttributedMessage(const QString* html);
    void setMessage_withFont(const QString* message, const std::optional<QFont>& font);
    void showWarningForView_locationRect(QWidget* view, const QRectF& rect);
    void hideWarning();

private:
    explicit ZBWarningView(QWidget* parent);
};
