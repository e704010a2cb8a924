// Borderless, transparent windows that float over a view and draw on top of it without
// touching it; an object that closes a window later; and the one warning text shown beside
// a control.
#pragma once

#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <optional>

class ZBOverlayView;

class ZBOverlayWindow : public QWidget {
public:
    // Screen coordinates (top-down).
    explicit ZBOverlayWindow(const QRectF& frameInScreen);
    static ZBOverlayWindow* initForView_frame(QWidget* view, const QRectF& rect);
    static ZBOverlayWindow* initForView_syncToVisibleRect(QWidget* view, bool sync);
    ~ZBOverlayWindow() override;

    void syncToVisibleRectForView(QWidget* view);
    void setOverlayView(ZBOverlayView* view);
    ZBOverlayView* overlayView() const { return mContent; }
    QWidget* syncView() const { return mSyncView; }
    // Waits for the next drag or release of the left button; the point is in the followed
    // view's coordinates, or the overlay's. False at the release.
    bool trackMouse(QPointF* point);

private:
    QPointer<QWidget> mSyncView;
    ZBOverlayView* mContent = nullptr;
};

class ZBOverlayView : public QWidget {
public:
    explicit ZBOverlayView(QWidget* parent = nullptr);
    ZBOverlayWindow* overlayWindow() const;
    void closeWindow();
    bool trackMouse(QPointF* point);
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
