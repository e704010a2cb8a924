/*
 * Provides see-through surfaces to draw over a view, delayed closing of windows, and one shared
 * warning text. An overlay is either a top-level tool window placed in global coordinates or a
 * child that fills its host and follows the host's resizes through an event filter. Its content
 * view holds the visible rect of the followed view, and trackMouse converts mouse positions to
 * that view's coordinates. The warning text sits in a floating overlay that is hidden and reused
 * between messages. Overlays are deleted by closing them, so pointers to one must not be used
 * afterwards.
 */
#include "ZBOverlayWindow.h"

#include "ZBTextView.h"
#include "ZBTypesetter.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace {
QRectF visibleRectOf(QWidget* view)
{
    if (!view)
        return QRectF();
    return QRectF(view->visibleRegion().boundingRect());
}

// The widget an overlay of the view lies in: a scroll area's viewport, else the view.
QWidget* overlayHostOf(QWidget* view)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(view))
        return area->viewport();
    return view;
}

ZBWarningView* gWarning = nullptr;

// Window geometry here is top-down global coordinates.
QRectF viewRectToGlobal(const QWidget* view, const QRectF& rect)
{
    // Only the corner is mapped and the size is kept: with the view at global (200, 300), the rect
    // (10, 20, 50, 8) becomes (210, 320, 50, 8).
    return QRectF(view->mapToGlobal(rect.topLeft()), rect.size());
}
}  // namespace

ZBOverlayWindow::ZBOverlayWindow(const QRectF& frameInScreen)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(1.0);
    setGeometry(frameInScreen.toRect());
    mContent = new ZBOverlayView(this);
    mContent->setGeometry(rect());
}

ZBOverlayWindow::ZBOverlayWindow(QWidget* view) : QWidget(overlayHostOf(view)), mIsChild(true)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    QWidget* host = parentWidget();
    setGeometry(host ? host->rect() : QRect());
    mContent = new ZBOverlayView(this);
    mContent->setGeometry(rect());
    if (host)
        host->installEventFilter(this);
}

ZBOverlayWindow* ZBOverlayWindow::initForView_frame(QWidget* view, const QRectF& rect)
{
    return new ZBOverlayWindow(view ? viewRectToGlobal(view, rect) : rect);
}

ZBOverlayWindow* ZBOverlayWindow::initForView_syncToVisibleRect(QWidget* view, bool sync)
{
    ZBOverlayWindow* window = view ? new ZBOverlayWindow(view) : initForView_frame(nullptr, QRectF());
    // The followed view is the host, so for a scroll area the tracked points are in viewport
    // coordinates.
    if (sync)
        window->syncToVisibleRectForView(view ? overlayHostOf(view) : nullptr);
    return window;
}

bool ZBOverlayWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A child overlay covers its host whatever the host's size.
    if (mIsChild && watched == parentWidget() && event->type() == QEvent::Resize) {
        // The host already has its new size when this event arrives. A move needs no handling,
        // since a child travels with its parent.
        setGeometry(parentWidget()->rect());
        mContent->setGeometry(rect());
        if (mSyncView)
            mContent->setBounds(visibleRectOf(mSyncView));
    }
    return QWidget::eventFilter(watched, event);
}

ZBOverlayWindow::~ZBOverlayWindow()
{
    hide();
}

void ZBOverlayWindow::syncToVisibleRectForView(QWidget* view)
{
    // A null view ends the following but leaves the last bounds in place.
    if (view)
        mContent->setBounds(visibleRectOf(view));
    mSyncView = view;
}

void ZBOverlayWindow::setOverlayView(ZBOverlayView* view)
{
    if (!view || view == mContent)
        return;
    // Takes ownership of the view and deletes the former content, so pointers to that go stale.
    // Reparenting hides a widget, hence the show() below.
    view->setParent(this);
    view->setGeometry(mContent->geometry());
    delete mContent;
    mContent = view;
    if (mSyncView)
        syncToVisibleRectForView(mSyncView);
    view->show();
    show();
    raise();
}

bool ZBOverlayWindow::trackMouse(const QMouseEvent& event, QPointF* point)
{
    mContent->update();
    const QPointF global = event.globalPosition();
    // Going through global coordinates makes it irrelevant which widget received the event. The
    // release that ends the gesture still delivers its point.
    if (point)
        *point = mSyncView ? mSyncView->mapFromGlobal(global) : mContent->mapFromGlobal(global);
    return !(event.type() == QEvent::MouseButtonRelease && event.button() == Qt::LeftButton);
}

ZBOverlayView::ZBOverlayView(QWidget* parent) : QWidget(parent) {}

ZBOverlayWindow* ZBOverlayView::overlayWindow() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* overlay = dynamic_cast<ZBOverlayWindow*>(w))
            return overlay;
    return nullptr;
}

void ZBOverlayView::closeWindow()
{
    if (ZBOverlayWindow* overlay = overlayWindow())
        overlay->close();
    else if (QWidget* top = window())
        top->close();
}

bool ZBOverlayView::trackMouse(const QMouseEvent& event, QPointF* point)
{
    ZBOverlayWindow* w = overlayWindow();
    // Outside an overlay the answer is false, the same as for an ended gesture.
    return w && w->trackMouse(event, point);
}

void ZBAutoCloseWindow::autoCloseWindow(QWidget* window)
{
    if (!window)
        return;
    // Closing will now delete the window, so it must be on the heap and have no other owner that
    // deletes it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> guarded(window);
    // Queued, so that the current event is handled first.
    QTimer::singleShot(0, window, [guarded] {
        if (guarded)
            guarded->close();
    });
}

void ZBAutoCloseWindow::autoCloseWindow_delay(QWidget* window, double seconds)
{
    if (seconds <= 0 || !window) {
        autoCloseWindow(window);
        return;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> guarded(window);
    // The delay is rounded to whole milliseconds: 0.25 seconds becomes 250. With the window as
    // context, the timer is dropped if the window dies first.
    QTimer::singleShot(int(std::lround(seconds * 1000)), window, [guarded] {
        if (guarded)
            guarded->close();
    });
}

ZBWarningView::ZBWarningView(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette p = palette();
    p.setColor(QPalette::Base, QColor::fromRgbF(1.0f, 1.0f, 0.5f, 1.0f));
    setPalette(p);
    setAutoFillBackground(true);
}

ZBWarningView* ZBWarningView::warningView()
{
    // The view is a child of the overlay's content and dies with the overlay. The destroyed
    // handler then clears the global, so that the next call builds a new pair; callers should ask
    // here each time and not keep the pointer.
    if (!gWarning) {
        auto* window = new ZBOverlayWindow(QRectF(0, 0, 100, 100));
        window->setAttribute(Qt::WA_TranslucentBackground, false);
        gWarning = new ZBWarningView(window->overlayView());
        gWarning->setGeometry(0, 0, 100, 100);
        QObject::connect(gWarning, &QObject::destroyed, [] { gWarning = nullptr; });
    }
    return gWarning;
}

void ZBWarningView::hideWarningIfShown()
{
    if (gWarning)
        gWarning->hideWarning();
}

void ZBWarningView::closeView()
{
    if (!gWarning)
        return;
    ZBWarningView* view = gWarning;
    view->hideWarning();
    gWarning = nullptr;
    view->window()->close();
}

void ZBWarningView::setAttributedMessage(const QString* html)
{
    if (html)
        setHtml(*html);
}

void ZBWarningView::setMessage_withFont(const QString* message, const std::optional<QFont>& font)
{
    if (!message)
        return;
    const ZTextAttributes attributes = textAttributesForFont(
        font ? font : QFontDatabase::systemFont(QFontDatabase::GeneralFont), defaultTabWidthChars());
    // Font and tab settings go in before the text, so that the new text is laid out with them.
    setCurrentFont(attributes.font);
    document()->setDefaultFont(attributes.font);
    document()->setDefaultTextOption(attributes.paragraphStyle);
    setPlainText(*message);
}

void ZBWarningView::showWarningForView_locationRect(QWidget* view, const QRectF& rect)
{
    hideWarning();
    if (!view)
        return;
    // The height is far beyond need, so that the text wraps at the rect's width and can be
    // measured in full. The overlay then shrinks to the text: a used size of 143.2 by 31.5 gives
    // 144 by 32.
    setGeometry(0, 0, int(std::ceil(rect.width())), 100000);
    document()->setTextWidth(rect.width());
    const int64_t length = toPlainText().size();
    const double usedWidth =
        std::ceil(usedLayoutWidthForCharIndex_lineCount_usedRange(this, 0, std::max<int64_t>(length, 1), nullptr));
    const double usedHeight = std::ceil(usedLayoutHeight(this));
    const QRectF location = viewRectToGlobal(view, QRectF(rect.x(), rect.y(), usedWidth, rect.height()));
    QWidget* overlay = window();
    overlay->setGeometry(QRectF(location.x(), location.y(), location.width(), usedHeight).toRect());
    if (auto* content = dynamic_cast<ZBOverlayWindow*>(overlay))
        content->overlayView()->setGeometry(overlay->rect());
    setGeometry(overlay->rect());
    // A tool window that belongs to the view's window moves and stacks with it.
    overlay->setParent(view->window(), overlay->windowFlags());
    // Placed a second time because setParent can move the window; it also hides it, so show() must
    // follow. From here on the view's window owns the overlay, and deleting that window deletes
    // the warning too.
    overlay->setGeometry(QRectF(location.x(), location.y(), location.width(), usedHeight).toRect());
    overlay->show();
    overlay->raise();
}

void ZBWarningView::hideWarning()
{
    // Hides the whole overlay and keeps it for the next message; a view that is its own window is
    // left alone.
    if (QWidget* overlay = window(); overlay && overlay != this)
        overlay->hide();
}
