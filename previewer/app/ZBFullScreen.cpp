/*
 * Takes a document window into and out of full screen and draws the huge cursor there. Each
 * direction of toggleFullScreenMode has three steps: a prepare step that records what will change,
 * the system UI call, and a complete step that adapts the view. The window and manager in full
 * screen are shared through fs(), which must be filled before the UI mode handler runs and cleared
 * after it. The cursor has two drivers, pointer moves and a one-second timer; both end in
 * set_NormalCursor, which switches the overlay, the blank pointer, the move watcher and the
 * tracking on or off together.
 */
#include "ZBFullScreen.h"

#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBDrawSplitter.h"
#include "ZBDrawView.h"
#include "ZBFSPanels.h"
#include "ZBHugeCursor.h"
#include "ZPreviewPrefValues.h"
#include "ZSelection.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Counts from its own first call, so a single value means nothing; callers use the difference of
// two.
double steadyUptime()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

ZFullScreenClock gClock = nullptr;
QPointF gLastPointer;

// The window in full screen, its draw manager, and what the mode changed in it.
struct FullScreenState {
    QPointer<QMainWindow> window;
    // Not owned and not tracked like the window: completeExitFullScreenMode and releaseFullScreen
    // clear it when it is the manager that is leaving.
    ZBDrawManager* manager = nullptr;
    // Has a meaning while barsHidden is set, since both are written in the same step.
    bool toolbarWasShown = false;
    bool barsHidden = false;
    // Widgets with the mouse tracking they had before; a filled list also means that tracking is
    // switched on.
    std::vector<std::pair<QPointer<QWidget>, bool>> tracking;
};

FullScreenState& fs()
{
    static FullScreenState s;
    return s;
}

// The huge cursor: a child over the whole window that lets the mouse through and draws the
// cursor image centred on the pointer. Only the rectangles of the old and the new image are
// redrawn.
class HugeCursorOverlay : public QWidget {
public:
    explicit HugeCursorOverlay(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("HugeCursorOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(window->rect());
        // The filter lets the overlay follow the size of its parent, as a child without a layout
        // would keep its old size.
        window->installEventFilter(this);
    }

    // Moves the image so that its hot spot lies on the pointer. With the pointer at (500, 300) in
    // the window and a 192 x 192 image with hot spot (96, 96), the image goes to (404, 204) and
    // the redrawn rectangle is 194 x 194 from (403, 203). The extra pixel on each side covers the
    // rounding of point and size.
    void showCursor(const ZHugeCursor& cursor, const QPointF& global)
    {
        const QWidget* w = parentWidget();
        if (w->size() != size())
            setGeometry(w->rect());
        const QPoint at = mapFromGlobal(global.toPoint());
        QRect r;
        if (!cursor.isNull()) {
            const QSizeF s = cursor.image.deviceIndependentSize();
            r = QRect(at - cursor.hotSpot.toPoint(), s.toSize()).adjusted(-1, -1, 1, 1);
        }
        // The image's cache key is compared too, because the cursor with and without its cross has
        // the same rectangle.
        if (r == mRect && cursor.image.cacheKey() == mImage.cacheKey() && isVisible())
            return;
        const QRect old = mRect;
        mImage = cursor.image;
        mRect = r;
        mTopLeft = at - cursor.hotSpot.toPoint();
        if (!isVisible())
            show();
        // Palettes or views added to the window later would otherwise lie above the overlay.
        raise();
        update(old);
        update(mRect);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (mImage.isNull())
            return;
        QPainter p(this);
        p.drawImage(mTopLeft, mImage);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }

private:
    QImage mImage;
    QRect mRect;
    QPoint mTopLeft;
};

// The overlay is a child of the window and goes with it; the guarded pointer then reads null and
// set_NormalCursor makes a new one.
QPointer<HugeCursorOverlay> gOverlay;

// Every mouse move in the program's windows is the last pointer position; in full screen it
// also counts as movement for the huge cursor.
class PointerWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
            const auto* e = static_cast<QMouseEvent*>(event);
            // An ignored move is passed on to the parent widget and comes through this filter
            // again with the same global position; the comparison lets it count once.
            if (e->globalPosition() != gLastPointer) {
                gLastPointer = e->globalPosition();
                // The check also means that set_NormalCursor takes its active branch, so this
                // filter is not deleted by watchPointer(false) while it is still running.
                if (ZBDrawManager* m = fs().manager; m && m->showsFSHugeCursor())
                    m->mouseMoved();
            }
        }
        return false;
    }
};

// Can be called repeatedly with the same flag, as set_NormalCursor does at each refresh: one
// watcher is installed at a time.
void watchPointer(bool flag)
{
    static PointerWatcher* watcher = nullptr;
    if (flag && !watcher && qApp) {
        watcher = new PointerWatcher;
        qApp->installEventFilter(watcher);
    } else if (!flag && watcher) {
        qApp->removeEventFilter(watcher);
        delete watcher;
        watcher = nullptr;
    }
}

// Mouse moves without a button reach the page views and the window only with tracking.
void trackMoves(QWidget* window, bool flag)
{
    FullScreenState& s = fs();
    if (flag) {
        // A second call must not record again, or it would take the tracking switched on here for
        // the original setting.
        if (!s.tracking.empty() || !window)
            return;
        QList<QWidget*> widgets{window};
        for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>())
            widgets << area->viewport();
        if (QMainWindow* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget())
            widgets << main->centralWidget();
        for (QWidget* w : widgets) {
            s.tracking.emplace_back(w, w->hasMouseTracking());
            w->setMouseTracking(true);
        }
    } else {
        // The window argument is not used for switching off; widgets deleted in the meantime read
        // as null and are skipped.
        for (auto& [w, old] : s.tracking)
            if (w)
                w->setMouseTracking(old);
        s.tracking.clear();
    }
}

// Override cursors form a stack. The flag pushes one blank cursor however often this is called, so
// that the single restore brings the normal pointer back.
void setBlankPointer(bool flag)
{
    static bool blank = false;
    if (flag == blank)
        return;
    blank = flag;
    if (flag)
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

// Runs on the window named in fs(), and does nothing when none is set; hence the manager must
// register before the UI is hidden and unregister after it is restored.
void applySystemUIMode(int mode, uint32_t)
{
    FullScreenState& s = fs();
    QMainWindow* window = s.window;
    if (!window)
        return;
    ZBDocument* doc = drawDocumentForWindow(window);
    if (mode == kUIModeNormal) {
        if (s.barsHidden) {
            if (window->menuBar())
                window->menuBar()->setMaximumHeight(QWIDGETSIZE_MAX);
            if (doc && s.toolbarWasShown)
                doc->setShowsToolbar(true);
            s.barsHidden = false;
        }
        window->showNormal();
        return;
    }
    // The toolbar state is read once, on the way out of the normal mode. A later change between
    // two full-screen modes would find the toolbar already hidden and lose the state to put back.
    if (!s.barsHidden) {
        s.toolbarWasShown = doc && doc->showsToolbar();
        if (doc)
            doc->setShowsToolbar(false);
        s.barsHidden = true;
    }
    // A menu bar of no height keeps its key equivalents working, which a hidden one does not.
    if (QMenuBar* bar = window->menuBar()) {
        bar->setMaximumHeight(mode < kUIModeAllHidden ? QWIDGETSIZE_MAX : 0);
        bar->setMinimumHeight(0);
    }
    if (!window->isFullScreen())
        window->showFullScreen();
}

// Tells whether the pointer is over a palette or another window, which keeps the cross in the huge
// cursor even when the pointer rests. Child palettes are compared in the window's coordinates,
// top-level windows in global ones.
bool pointerOverOtherWindow(const QWidget* window, const QPointF& global)
{
    if (!window)
        return false;
    const QPoint p = global.toPoint();
    // A palette over the window.
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->property("ZBFSPalette").toBool() &&
            child->geometry().contains(window->mapFromGlobal(p)))
            return true;
    // Another window of the program.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible() && !top->isMinimized() && top->frameGeometry().contains(p) &&
            top->windowType() != Qt::Desktop)
            return true;
    return false;
}

}  // namespace

double fullScreenUptime()
{
    return gClock ? gClock() : steadyUptime();
}

void setFullScreenClock(ZFullScreenClock clock)
{
    gClock = clock;
}

QPointF lastSeenPointerLocation()
{
    return gLastPointer;
}

void setLastSeenPointerLocation(const QPointF& point)
{
    gLastPointer = point;
}

void installFullScreenUIHandler()
{
    setSystemUIModeHandler(applySystemUIMode);
}

ZBDrawManager* fullScreenDrawManager()
{
    return fs().manager;
}

QWidget* hugeCursorOverlay()
{
    return gOverlay && gOverlay->isVisible() ? gOverlay.data() : nullptr;
}

// ---- what entering changes

ZBNonFSInfo::ZBNonFSInfo(ZBDrawManager* manager)
{
    // Has to be made before anything is changed for full screen, since it reads the current values
    // from the window and the manager.
    ZBDocument* doc = manager->document();
    if (doc && doc->window())
        mWindowFrame = doc->window()->geometry();
    mViewSizingRec = manager->viewPref().sizing;
    mThickTeXChars = manager->drawsThickTeXChars();
    mSelMode = manager->selection()->mode();
}

void ZBNonFSInfo::restoreForViewManager(ZBDrawManager* manager) const
{
    ZBDocument* doc = manager->document();
    // An empty frame means there was no window when the values were taken, so there is no geometry
    // to give back.
    if (doc && doc->window() && !mWindowFrame.isEmpty())
        doc->window()->setGeometry(mWindowFrame);
    // Starts from the present view preferences and replaces the sizing alone; other changes made
    // during full screen stay.
    SViewPref pref = manager->viewPref();
    pref.sizing = mViewSizingRec;
    manager->setViewPref(pref);
    manager->setDrawsThickTeXChars(mThickTeXChars);
    if (manager->selection()->mode() != mSelMode)
        manager->selection()->setMode(mSelMode);
}

// ---- the draw manager's mode

void ZBDrawManager::toggleFullScreenMode()
{
    if (!isInFullScreenMode()) {
        // fs() has room for one window, so entering is refused while the system UI is already
        // changed.
        if (systemUIModeIsChanged())
            return;
        prepareFullScreenMode();
        hideAllSystemUI();
        completeFullScreenMode();
    } else {
        prepareExitFullScreenMode();
        restoreNormalSystemUI();
        completeExitFullScreenMode();
    }
    // On leaving, the full-screen flag is off by now, so this takes down the overlay, the watcher,
    // the tracking and the timer.
    adjustNormalCursor();
}

void ZBDrawManager::prepareFullScreenMode()
{
    FSTransition t;
    // The scroll positions are read before the window is resized and the sizing changes, and go
    // back in completeFullScreenMode.
    if (mSplitter)
        t.scrolls = mSplitter->currentScrolls();
    QMainWindow* window = mDocument ? mDocument->window() : nullptr;
    if (window) {
        t.windFrame = window->frameGeometry();
        if (QWidget* content = window->centralWidget())
            t.viewFrame = QRectF(content->mapTo(window, QPoint()), content->size());
    }
    // Taken before the mode flag is set, so that the values are those of the normal view.
    mNonFSInfo = std::make_unique<ZBNonFSInfo>(this);
    setInFullScreenMode(true);
    mFSCocoaInfo = t;
    // The system UI handler finds its window here; toggleFullScreenMode calls hideAllSystemUI
    // right after this.
    fs().window = window;
    fs().manager = this;
}

void ZBDrawManager::completeFullScreenMode()
{
    // The window manager's full-screen state (set by the system UI mode) covers the screen;
    // without a handler the window is put into it here.
    if (QMainWindow* window = mDocument ? mDocument->window() : nullptr; window && !window->isFullScreen())
        window->showFullScreen();
    SViewPref pref = viewPref();
    const QSizeF paper = paperSize();
    // Landscape paper, such as 792 x 612, is fitted to the window. Portrait paper, such as 612 x
    // 792, keeps a fit to window or to width if it has one, and otherwise gets kSizingFitToImage.
    if (paper.width() > paper.height())
        pref.sizing.sizing = kSizingFitToWindow;
    else if (pref.sizing.sizing != kSizingFitToWindow && pref.sizing.sizing != kSizingFitToWidth)
        pref.sizing.sizing = kSizingFitToImage;
    setViewPref(pref);
    if (previewPrefs().prefBoldInFullScreen)
        setDrawsThickTeXChars(true);
    // Comes after setViewPref, because a new sizing changes the extent that the scroll positions
    // refer to.
    if (mFSCocoaInfo && mSplitter)
        mSplitter->restoreScrolls(mFSCocoaInfo->scrolls);
    ZBFSArrowPalette::showPalette();
    const int32_t mode = fullScreenSelModeIsGraphics() ? 2 : 1;
    if (mSelection->mode() != mode)
        mSelection->setMode(mode);
    showFSHugeCursor(hugeCursorUses());
    refreshAllViews();
    mFSCocoaInfo.reset();
}

void ZBDrawManager::prepareExitFullScreenMode()
{
    // Replaces the scrolls recorded on entering with those of the full-screen view, so the reader
    // stays at the place reached there.
    FSTransition t;
    if (mSplitter)
        t.scrolls = mSplitter->currentScrolls();
    mFSCocoaInfo = t;
}

void ZBDrawManager::completeExitFullScreenMode()
{
    setInFullScreenMode(false);
    // The window must have left the full-screen state before its old geometry is set in
    // restoreForViewManager.
    if (QMainWindow* window = mDocument ? mDocument->window() : nullptr; window && window->isFullScreen())
        window->showNormal();
    if (mNonFSInfo)
        mNonFSInfo->restoreForViewManager(this);
    mNonFSInfo.reset();
    if (mFSCocoaInfo && mSplitter)
        mSplitter->restoreScrolls(mFSCocoaInfo->scrolls);
    ZBFSPanel::hideAll();
    refreshAllViews();
    mFSCocoaInfo.reset();
    // Another manager's entry is left alone.
    if (fs().manager == this) {
        fs().manager = nullptr;
        fs().window = nullptr;
    }
}

// Ends the mode for good without putting back sizing, geometry or selection mode; ZBNonFSInfo is
// not applied here.
void ZBDrawManager::releaseFullScreen()
{
    if (mDocument && mDocument->window())
        ZBFSPanel::windowWillClose(mDocument->window());
    if (mHugeCursorTimer) {
        // Deleted at once, not later: the timer's callback holds this manager and must not fire
        // after it.
        mHugeCursorTimer->stop();
        delete mHugeCursorTimer;
        mHugeCursorTimer = nullptr;
    }
    if (!isInFullScreenMode())
        return;
    // Needs fs().window still set, as the handler brings back the bars and the normal window state
    // through it.
    restoreNormalSystemUI();
    ZBFSPanel::hideAll();
    if (fs().manager == this) {
        trackMoves(nullptr, false);
        watchPointer(false);
        setBlankPointer(false);
        if (gOverlay)
            gOverlay->hide();
        fs().manager = nullptr;
        fs().window = nullptr;
    }
}

// ---- the cursor

bool ZBDrawManager::showsFSHugeCursor() const
{
    return systemUIModeIsChanged() && mIsShowingHugeCursor && isInFullScreenMode();
}

void ZBDrawManager::showFSHugeCursor(bool flag)
{
    // A null last point makes the next verify_FSMHugeCursor see a movement, unless the pointer is
    // at (0, 0), so the cross shows for a while after the cursor is switched on.
    if (flag != mIsShowingHugeCursor)
        mLastMousePoint = QPointF();
    mIsShowingHugeCursor = flag;
    adjustNormalCursor();
}

void ZBDrawManager::adjustNormalCursor()
{
    set_NormalCursor();
    if (showsFSHugeCursor()) {
        // The timer notices a pointer at rest: without moves, nothing else would find that the two
        // seconds are over and take the cross away. It has no parent, so the manager has to delete
        // it.
        if (!mHugeCursorTimer) {
            mHugeCursorTimer = new QTimer;
            mHugeCursorTimer->setInterval(1000);
            QObject::connect(mHugeCursorTimer, &QTimer::timeout, [this] { verify_FSMHugeCursor(); });
            mHugeCursorTimer->start();
        }
    } else if (mHugeCursorTimer) {
        mHugeCursorTimer->stop();
        mHugeCursorTimer->deleteLater();
        mHugeCursorTimer = nullptr;
    }
}

bool ZBDrawManager::hasHugeCursorTimer() const
{
    return mHugeCursorTimer && mHugeCursorTimer->isActive();
}

// Stamps the time when the pointer has moved since the last check, then redraws. After a move at
// 10.0 s, checks at 10.4 and 11.4 s keep the cross, and the one at 12.4 s, 2.4 s later, removes
// it.
void ZBDrawManager::verify_FSMHugeCursor()
{
    const QPointF location = lastSeenPointerLocation();
    if (location != mLastMousePoint)
        mLastMouseTime = fullScreenUptime();
    mLastMousePoint = location;
    set_NormalCursor();
    if (!showsFSHugeCursor() && mHugeCursorTimer) {
        mHugeCursorTimer->stop();
        // This can run inside the timer's own timeout signal, so the timer may not be deleted on
        // the spot.
        mHugeCursorTimer->deleteLater();
        mHugeCursorTimer = nullptr;
    }
}

void ZBDrawManager::mouseMoved()
{
    // Clearing the point makes the check below take the call as a movement.
    mLastMousePoint = QPointF();
    verify_FSMHugeCursor();
}

void ZBDrawManager::set_NormalCursor()
{
    QMainWindow* window = mDocument ? mDocument->window() : nullptr;
    if (!showsFSHugeCursor()) {
        // The branch for switching off undoes all that the branch below sets up, and does nothing
        // for parts that are already off.
        mHugeCursorActive = false;
        setBlankPointer(false);
        if (gOverlay)
            gOverlay->hide();
        if (window)
            window->setCursor(Qt::ArrowCursor);
        watchPointer(false);
        trackMoves(nullptr, false);
        return;
    }
    bool active = fullScreenUptime() - mLastMouseTime < 2.0;
    if (!active)
        active = pointerOverOtherWindow(window, mLastMousePoint);
    mHugeCursorActive = active;
    // Builds the cursor that currentHugeCursor returns further down, so it has to come before
    // showCursor. The flag decides whether the image carries the cross.
    setHugeCursor(active);
    // The pointer is followed all the time, to move the overlay.
    watchPointer(true);
    trackMoves(window, true);
    setBlankPointer(true);
    if (window) {
        // An overlay cannot serve two windows; one left from another window is replaced.
        if (!gOverlay || gOverlay->parentWidget() != window) {
            delete gOverlay;
            gOverlay = new HugeCursorOverlay(window);
        }
        gOverlay->showCursor(currentHugeCursor(), lastSeenPointerLocation());
    }
}
