/*
 * Draws two small overlays above an editing view: a coloured patch that goes away after a time,
 * and a thin black caret. Each is a window holding a view that fills its exposed part with one
 * colour. The patch gets its transparency from the window, so its colour is worked out together
 * with that opacity. The caret keeps its last screen rectangle, which decides whether a call moves
 * the window at all.
 */
#include "ZBCaretOverlay.h"

#include "ZKitColors.h"

#include <QPainter>
#include <QPaintEvent>
#include <QWindow>

#include <cmath>

ZBHiliteCaretView::ZBHiliteCaretView(ZBOverlayWindow* window) : ZBOverlayView(window)
{
    double alpha = 1;
    mHiliteColor = hiliteColorForSelection(selectionColor(true), &alpha);
    if (window)
        window->setWindowOpacity(alpha);
}

QColor ZBHiliteCaretView::hiliteColorForSelection(const QColor& selection, double* outAlpha)
{
    double c[3] = {selection.redF(), selection.greenF(), selection.blueF()};
    double m = 0;
    for (double v : c)
        m = std::max(m, 1 - v);
    double alpha = 1;
    if (m >= 0.001) {
        // Takes the strongest ink out of the colour and puts it into the opacity. For (0.7, 0.85,
        // 1.0), m is 0.3 and the colour becomes (0, 0.5, 1); at opacity 0.3 over white that gives
        // (0.7, 0.85, 1.0) again. White itself has m 0 and skips the division.
        for (double& v : c)
            v = 1 - (1 - v) / m;
        alpha = m;
    }
    if (outAlpha)
        *outAlpha = alpha;
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), 1.0f);
}

ZBOverlayWindow* ZBHiliteCaretView::hiliteCaretForView_frame_interval(QWidget* view, const QRectF& rect, double seconds)
{
    ZBOverlayWindow* window = ZBOverlayWindow::initForView_frame(view, rect);
    ZBAutoCloseWindow::autoCloseWindow_delay(window, seconds);
    auto* hilite = new ZBHiliteCaretView(window);
    window->setOverlayView(hilite);
    window->show();
    window->raise();
    return window;
}

void ZBHiliteCaretView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), mHiliteColor);
}

void ZBCaretOverlayView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
}

ZBCaretOverlay* ZBCaretOverlay::initForView(QWidget* view)
{
    auto* overlay = new ZBCaretOverlay(QRectF());
    overlay->setOverlayView(new ZBCaretOverlayView(overlay));
    (void)view;
    return overlay;
}

void ZBCaretOverlay::showCareRect_inView(const QRectF& rect, QWidget* view)
{
    if (rect.isNull() || !view) {
        if (!mPrevRect.isNull())
            hide();
        mPrevRect = QRectF();
        return;
    }
    const double scale = view->devicePixelRatioF() > 0 ? view->devicePixelRatioF() : 1.0;
    // One device pixel wide, whole pixels inward vertically.
    const double top = std::ceil(rect.top() * scale);
    const double bottom = std::floor(rect.bottom() * scale);
    const double x = std::floor(rect.x() * scale);
    const QRectF pixels(x, top, 1, std::max(0.0, bottom - top));
    const QRectF points(pixels.x() / scale, pixels.y() / scale, pixels.width() / scale, pixels.height() / scale);
    const QRectF screen(view->mapToGlobal(points.topLeft()), points.size());
    // An unchanged rectangle leaves the window alone rather than hiding and showing it again.
    if (screen != mPrevRect) {
        hide();
        setGeometry(screen.toAlignedRect());
        if (overlayView())
            overlayView()->setGeometry(rect.isNull() ? QRect() : QRect(QPoint(0, 0), screen.toAlignedRect().size()));
        show();
    }
    mPrevRect = screen;
}
