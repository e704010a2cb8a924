#include "ZBOverlayWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

TEST(OverlayWindow, NilViewHasEmptyFrameAndFollowsNothing)
{
    QPointer<ZBOverlayWindow> window = ZBOverlayWindow::initForView_syncToVisibleRect(nullptr, true);
    EXPECT_TRUE(window->geometry().isEmpty());
    EXPECT_EQ(window->syncView(), nullptr);
    window->overlayView()->closeWindow();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(OverlayWindow, AutoCloseWaitsForTheCurrentEvent)
{
    QPointer<QWidget> window = new QWidget;
    window->show();
    ZBAutoCloseWindow::autoCloseWindow_delay(window, 0);
    EXPECT_TRUE(window->isVisible());
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(OverlayWindow, TrackMouseAnswersNoOnlyAtRelease)
{
    QPointer<ZBOverlayWindow> overlay = new ZBOverlayWindow(QRectF(100, 100, 200, 200));
    overlay->show();
    QWidget* content = overlay->overlayView();
    QPointF point;
    QTimer::singleShot(0, [content] {
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 12), content->mapToGlobal(QPointF(10, 12)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(content, &move);
    });
    EXPECT_TRUE(overlay->trackMouse(&point));
    EXPECT_EQ(point, QPointF(10, 12));
    QTimer::singleShot(0, [content] {
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(20, 30), content->mapToGlobal(QPointF(20, 30)),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(content, &up);
    });
    EXPECT_FALSE(overlay->trackMouse(&point));
    EXPECT_EQ(point, QPointF(20, 30));
    delete overlay;
}

TEST(WarningView, WrapsAndHangsFromTheTopOfTheRect)
{
    QMainWindow host;
    host.setGeometry(50, 50, 600, 400);
    host.show();
    ZBWarningView* warning = ZBWarningView::warningView();
    EXPECT_EQ(warning, ZBWarningView::warningView());
    const QString text = "This key is used by another menu item already, and so it cannot be assigned here.";
    warning->setMessage_withFont(&text, std::nullopt);
    warning->setMessage_withFont(nullptr, std::nullopt);
    EXPECT_EQ(warning->toPlainText(), text);
    warning->showWarningForView_locationRect(&host, QRectF(20, 30, 120, 20));
    const QRect frame = warning->window()->geometry();
    const QPoint topLeft = host.mapToGlobal(QPoint(20, 30));
    EXPECT_EQ(frame.left(), topLeft.x());
    EXPECT_EQ(frame.top(), topLeft.y());
    EXPECT_LE(frame.width(), 120);
    EXPECT_GT(frame.height(), 2 * QFontMetrics(warning->font()).height());
    warning->showWarningForView_locationRect(&host, QRectF(200, 100, 300, 20));
    EXPECT_EQ(warning->window()->geometry().left(), host.mapToGlobal(QPoint(200, 100)).x());
    ZBWarningView::closeView();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(ZBWarningView::warningView(), nullptr);
    ZBWarningView::closeView();
}
