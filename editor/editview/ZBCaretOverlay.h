// The small windows that float over the editing view: the flash of a bracket's partner and
// the one-pixel caret that marks where a drop would go.
#pragma once

#include "ZBOverlayWindow.h"

#include <QColor>
#include <QRectF>

class ZBHiliteCaretView : public ZBOverlayView {
public:
    explicit ZBHiliteCaretView(ZBOverlayWindow* window);
    // Shows the highlight over the rectangle of the view for that many seconds; returns at once.
    static ZBOverlayWindow* hiliteCaretForView_frame_interval(QWidget* view, const QRectF& rect, double seconds);
    const QColor& hiliteColor() const { return mHiliteColor; }
    // The colour that, at the window's opacity over white, shows the selection colour.
    static QColor hiliteColorForSelection(const QColor& selection, double* outAlpha);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor mHiliteColor;
};

class ZBCaretOverlayView : public ZBOverlayView {
public:
    using ZBOverlayView::ZBOverlayView;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ZBCaretOverlay : public ZBOverlayWindow {
public:
    static ZBCaretOverlay* initForView(QWidget* view);
    // The zero rectangle hides the caret; any other shows it one device pixel wide.
    void showCareRect_inView(const QRectF& rect, QWidget* view);
    const QRectF& prevRect() const { return mPrevRect; }

private:
    explicit ZBCaretOverlay(const QRectF& frame) : ZBOverlayWindow(frame) {}
    QRectF mPrevRect;
};
