#include "ZBOverlayWindow.h"

#include "ZBTextView.h"
#include "ZBTypesetter.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEventLoop>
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

// Catches the next left-button drag or release anywhere in the application.
class MouseWaiter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton))
            return false;
        if (type == QEvent::MouseButtonRelease && mouse->button() != Qt::LeftButton)
            return false;
        globalPoint = mouse->globalPosition();
        window = qobject_cast<QWidget*>(watched);
        released = type == QEvent::MouseButtonRelease;
        done = true;
        loop.quit();
        return true;
    }
    QEventLoop loop;
    QPointF globalPoint;
    QWidget* window = nullptr;
    bool released = false;
    bool done = false;
};

ZBWarningView* gWarning = nullptr;

// Window geometry here is top-down global coordinates.
QRectF viewRectToGlobal(const QWidget* view, const QRectF& rect)
{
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

ZBOverlayWindow* ZBOverlayWindow::initForView_frame(QWidget* view, const QRectF& rect)
{
    return new ZBOverlayWindow(view ? viewRectToGlobal(view, rect) : rect);
}

ZBOverlayWindow* ZBOverlayWindow::initForView_syncToVisibleRect(QWidget* view, bool sync)
{
    ZBOverlayWindow* window = initForView_frame(view, visibleRectOf(view));
    if (sync)
        window->syncToVisibleRectForView(view);
    return window;
}

ZBOverlayWindow::~ZBOverlayWindow() { hide(); }

void ZBOverlayWindow::syncToVisibleRectForView(QWidget* view)
{
    if (view)
        mContent->setBounds(visibleRectOf(view));
    mSyncView = view;
}

void ZBOverlayWindow::setOverlayView(ZBOverlayView* view)
{
    if (!view || view == mContent)
        return;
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

bool ZBOverlayWindow::trackMouse(QPointF* point)
{
    mContent->update();
    MouseWaiter waiter;
    qApp->installEventFilter(&waiter);
    if (!waiter.done)
        waiter.loop.exec();
    qApp->removeEventFilter(&waiter);
    if (mSyncView)
        *point = QPointF(mSyncView->mapFromGlobal(waiter.globalPoint));
    else
        *point = QPointF(mContent->mapFromGlobal(waiter.globalPoint));
    return !waiter.released;
}

ZBOverlayView::ZBOverlayView(QWidget* parent) : QWidget(parent) {}

ZBOverlayWindow* ZBOverlayView::overlayWindow() const { return dynamic_cast<ZBOverlayWindow*>(window()); }

void ZBOverlayView::closeWindow()
{
    if (QWidget* w = window())
        w->close();
}

bool ZBOverlayView::trackMouse(QPointF* point)
{
    ZBOverlayWindow* w = overlayWindow();
    return w && w->trackMouse(point);
}

void ZBAutoCloseWindow::autoCloseWindow(QWidget* window)
{
    if (!window)
        return;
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
    const ZTextAttributes attributes =
        textAttributesForFont(font ? font : QFontDatabase::systemFont(QFontDatabase::GeneralFont), defaultTabWidthChars());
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
    overlay->setGeometry(QRectF(location.x(), location.y(), location.width(), usedHeight).toRect());
    overlay->show();
    overlay->raise();
}

void ZBWarningView::hideWarning()
{
    if (QWidget* overlay = window(); overlay && overlay != this)
        overlay->hide();
}
