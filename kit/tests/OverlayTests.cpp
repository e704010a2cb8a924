/*
 * Tests overlay windows, their content views and the shared warning view, with overlays both as
 * windows of their own and as children of a scroll area's viewport. Closed windows go away through
 * deferred deletion, so the tests watch them with a QPointer, send the DeferredDelete events by
 * hand and then expect null. Layout and resizing take effect through events, which is why
 * processEvents stands between a change to a view and the check of its overlay.
 */
#include "ZBOverlayWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include <gtest/gtest.h>

TEST(OverlayWindow, NilViewHasEmptyFrameAndFollowsNothing)
{
    QPointer<ZBOverlayWindow> window = ZBOverlayWindow::initForView_syncToVisibleRect(nullptr, true);
    EXPECT_TRUE(window->geometry().isEmpty());
    EXPECT_EQ(window->syncView(), nullptr);
    window->overlayView()->closeWindow();
    // No event loop runs in a test, and processEvents alone leaves deferred deletions posted
    // outside a loop pending, so they are sent explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(OverlayWindow, AutoCloseWaitsForTheCurrentEvent)
{
    QPointer<QWidget> window = new QWidget;
    window->show();
    ZBAutoCloseWindow::autoCloseWindow_delay(window, 0);
    // Even with a delay of 0 the window must outlive the call itself; it closes only when events
    // are next processed.
    EXPECT_TRUE(window->isVisible());
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(OverlayWindow, TrackMouseTakesTheEventsOfTheGestureAndEndsAtTheRelease)
{
    QPointer<ZBOverlayWindow> overlay = new ZBOverlayWindow(QRectF(100, 100, 200, 200));
    overlay->show();
    QWidget* content = overlay->overlayView();
    // Maps the local point to a global one, so that both positions in the event agree whichever
    // the tracking code reads.
    const auto event = [content](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        return QMouseEvent(type, at, content->mapToGlobal(at), button, buttons, Qt::NoModifier);
    };
    QPointF point;
    // A move has no button of its own; the held one is found only in the set of pressed buttons.
    EXPECT_TRUE(overlay->trackMouse(event(QEvent::MouseMove, QPointF(10, 12), Qt::NoButton, Qt::LeftButton), &point));
    EXPECT_EQ(point, QPointF(10, 12));
    // Another button's release does not end the gesture; the left button's does.
    EXPECT_TRUE(overlay->overlayView()->trackMouse(
        event(QEvent::MouseButtonRelease, QPointF(15, 16), Qt::RightButton, Qt::LeftButton), &point));
    // False means that the gesture is over, yet the point is filled in all the same, so a drag
    // loop has to use the release position before it stops.
    EXPECT_FALSE(
        overlay->trackMouse(event(QEvent::MouseButtonRelease, QPointF(20, 30), Qt::LeftButton, Qt::NoButton), &point));
    EXPECT_EQ(point, QPointF(20, 30));
    delete overlay;
}

// Paints a red square where it is asked to, nothing elsewhere.
class SquareOverlay : public ZBOverlayView {
public:
    using ZBOverlayView::ZBOverlayView;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(10, 10, 20, 20), Qt::red);
    }
};

TEST(OverlayWindow, AnOverlayOfAViewIsATransparentChildOfItsViewport)
{
    QScrollArea area;
    auto* page = new QWidget;
    // The page needs an opaque white ground, or the pixel check further down could not tell a
    // see-through overlay from one that paints its own background.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::white);
    page->setPalette(palette);
    page->resize(600, 600);
    area.setWidget(page);
    area.resize(300, 200);
    area.show();
    QApplication::processEvents();
    // Taken once the scroll area is on screen, so that a later difference can come only from the
    // overlay.
    const QList<QWidget*> before = QApplication::topLevelWidgets();

    // Given a scroll area, the overlay attaches to the viewport, which shows the contents, and not
    // to the area with its scroll bars.
    QPointer<ZBOverlayWindow> overlay = ZBOverlayWindow::initForView_syncToVisibleRect(&area, true);
    auto* square = new SquareOverlay;
    overlay->setOverlayView(square);
    QApplication::processEvents();
    EXPECT_TRUE(overlay->isChildOverlay());
    EXPECT_EQ(overlay->parentWidget(), area.viewport());
    EXPECT_EQ(overlay->syncView(), area.viewport());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay->geometry(), area.viewport()->rect());
    EXPECT_EQ(square->overlayWindow(), overlay.data());
    EXPECT_EQ(QApplication::topLevelWidgets(), before) << "no window of its own";

    // The page shows through everywhere but under the square.
    const QImage shot = area.viewport()->grab().toImage();
    // The square spans pixels 10 to 29 both ways, so (20, 20) is inside it and (100, 100) is well
    // outside.
    EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(100, 100)), QColor(Qt::white));

    // Clicks go through to the view; a tracked event comes in the viewport's coordinates.
    const QPointF at(40, 50);
    // The event is built by hand and passed straight to trackMouse, since Qt delivers no mouse
    // events to a widget that is transparent for them.
    QMouseEvent move(QEvent::MouseMove, at, area.viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QPointF point;
    EXPECT_TRUE(square->trackMouse(move, &point));
    EXPECT_EQ(point, at);
    // childAt skips widgets that are transparent for the mouse, so it finds the page although the
    // red square lies on top at this point.
    EXPECT_EQ(area.viewport()->childAt(20, 20), page);

    // It keeps covering the viewport when the view changes size, and closing it ends it.
    area.resize(400, 260);
    QApplication::processEvents();
    EXPECT_EQ(overlay->geometry(), area.viewport()->rect());
    square->closeWindow();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay.isNull());
    EXPECT_TRUE(area.isVisible());
}

TEST(WarningView, WrapsAndHangsFromTheTopOfTheRect)
{
    QMainWindow host;
    host.setGeometry(50, 50, 600, 400);
    host.show();
    ZBWarningView* warning = ZBWarningView::warningView();
    // Both calls give the one shared view, so a message set through either is seen by all users.
    EXPECT_EQ(warning, ZBWarningView::warningView());
    const QString text = "This key is used by another menu item already, and so it cannot be assigned here.";
    warning->setMessage_withFont(&text, std::nullopt);
    // A null message leaves the earlier text in place and does not clear it.
    warning->setMessage_withFont(nullptr, std::nullopt);
    EXPECT_EQ(warning->toPlainText(), text);
    // The rect is in the host's coordinates while the warning is a window of its own, so its
    // corner is compared after mapping to global coordinates. The rect's width of 120 is the upper
    // limit for the warning's width.
    warning->showWarningForView_locationRect(&host, QRectF(20, 30, 120, 20));
    const QRect frame = warning->window()->geometry();
    const QPoint topLeft = host.mapToGlobal(QPoint(20, 30));
    EXPECT_EQ(frame.left(), topLeft.x());
    EXPECT_EQ(frame.top(), topLeft.y());
    EXPECT_LE(frame.width(), 120);
    // The message is far too long for one line of 120 pixels, so a height beyond two lines shows
    // that it wrapped and was not cut off.
    EXPECT_GT(frame.height(), 2 * QFontMetrics(warning->font()).height());
    warning->showWarningForView_locationRect(&host, QRectF(200, 100, 300, 20));
    EXPECT_EQ(warning->window()->geometry().left(), host.mapToGlobal(QPoint(200, 100)).x());
    ZBWarningView::closeView();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the close and the deletion the accessor has to build a fresh view and not return the
    // old pointer. That new view is closed too, so that none stays open for later tests.
    EXPECT_NE(ZBWarningView::warningView(), nullptr);
    ZBWarningView::closeView();
}
