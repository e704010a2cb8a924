/*
 * Converts between Qt's top-down global coordinates and bottom-up screen coordinates, between
 * points and pixels, and between absolute and remembered window frames, and places windows with
 * these. The two vertical directions are joined by the height of the first screen in the list, so
 * one calculation must use the same list throughout. Scaling goes through
 * effectiveScreenDotsPerInch, which reads the manual resolution shared by the whole program. For
 * placement, a relative frame becomes a top-down rect, is flipped to screen coordinates for the
 * tests against visible frames, and is flipped back when the widget is moved.
 */
#include "ZBGeometry.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>

#include <cmath>

namespace {

bool gManualFlag = false;
double gManualDPI = 100.0;

double firstScreenHeight(const ZScreenList& screens)
{
    return screens.empty() ? 0.0 : screens.front().frame.height();
}

// The y of a rect is its top edge in one system and its bottom edge in the other, hence the height
// in the formula. It is its own inverse: with H 1000, y 100 and height 200 give 700, and 700 gives
// 100 again.
QRectF flip(const QRectF& r, double H)
{
    return QRectF(r.x(), H - (r.y() + r.height()), r.width(), r.height());
}

double area(const QRectF& r)
{
    return r.isEmpty() ? 0.0 : r.width() * r.height();
}

QRectF insetBy(const QRectF& r, double d)
{
    return r.adjusted(d, d, -d, -d);
}

QRectF firstVisibleFrame(const ZScreenList& screens)
{
    return screens.empty() ? QRectF() : screens.front().visibleFrame;
}

// The visible frame of the screen that holds most of the rect; the first screen's when none
// holds any of it.
QRectF visibleFrameOfScreenFor(const QRectF& frame, const ZScreenList& screens)
{
    double best = 0.0;
    QRectF vf = firstVisibleFrame(screens);
    for (const ZScreen& s : screens) {
        const double a = area(s.frame.intersected(frame));
        if (a > best) {
            best = a;
            vf = s.visibleFrame;
        }
    }
    return vf;
}

// Pixels per view unit, taken from the width alone. A null view, a widget that is no
// ZBScalableView or a width that is not positive gives 1.0, so callers can divide by the result.
double unitScaleOf(const QWidget* view)
{
    if (auto* s = dynamic_cast<const ZBScalableView*>(view)) {
        const double w = s->unitSizeInSuperview().width();
        return w > 0 ? w : 1.0;
    }
    return 1.0;
}

}  // namespace

ZScreenList currentScreens()
{
    ZScreenList list;
    QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen must come first: the helpers take front() as the reference for flipping
    // and for relative frames.
    if (primary) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    const double H = primary ? primary->geometry().height() : 0.0;
    for (QScreen* s : screens)
        list.push_back({flip(QRectF(s->geometry()), H), flip(QRectF(s->availableGeometry()), H)});
    return list;
}

double dotsPerInchOfDisplay(double pixelHeight, double physicalHeightMM)
{
    // The negated comparisons also catch NaN. For a valid size, 1080 pixels over 300 mm give about
    // 91.43.
    if (!(physicalHeightMM > 0) || !(pixelHeight > 0))
        return 72.0;  // a display that reports no size
    return pixelHeight / physicalHeightMM * 25.396825396825395;
}

double screenDotsPerInch(const QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 72.0;
    // QScreen's geometry is in device-independent pixels, so the ratio restores the physical
    // count: 1080 at ratio 2 is 2160.
    return dotsPerInchOfDisplay(screen->geometry().height() * screen->devicePixelRatio(),
                                screen->physicalSize().height());
}

double mainDisplayDotsPerInch()
{
    return screenDotsPerInch(nullptr);
}

void setManualScreenResolution(bool flag, double dotsPerInch)
{
    gManualFlag = flag;
    // A resolution that is not positive keeps the previous one, while the flag still changes.
    // gManualDPI thus stays above zero, which the divisions by effectiveScreenDotsPerInch rely on.
    if (dotsPerInch > 0)
        gManualDPI = dotsPerInch;
}

void getManualScreenResolution(bool* flag, double* dotsPerInch)
{
    if (flag)
        *flag = gManualFlag;
    if (dotsPerInch)
        *dotsPerInch = gManualDPI;
}

double effectiveScreenDotsPerInch()
{
    return gManualFlag ? gManualDPI : screenDotsPerInch(nullptr);
}

double screenPixelsForPoints(double value)
{
    return value * effectiveScreenDotsPerInch() / 72.0;
}

double unitScaleForViewScaling(double viewScaling)
{
    return viewScaling * effectiveScreenDotsPerInch() / 72.0;
}

double viewScalingForUnitScale(double unitScale)
{
    // Rounding to two decimals hides small scale errors: at 100 dots per inch a unit scale of 1.39
    // gives 1.0008, returned as 1.0.
    return std::round(unitScale * 72.0 / effectiveScreenDotsPerInch() * 100.0) / 100.0;
}

QSizeF unitWidthInSuperview(const ZBScalableView& view)
{
    return view.unitSizeInSuperview();
}

double viewScalingOfView(const ZBScalableView& view)
{
    return unitWidthInSuperview(view).width() * 72.0 / effectiveScreenDotsPerInch();
}

void setViewScalingOfView(ZBScalableView& view, double viewScaling)
{
    const double target = effectiveScreenDotsPerInch() * viewScaling / 72.0;
    const QSizeF unit = unitWidthInSuperview(view);
    if (unit.width() == target && unit.height() == target)
        return;
    // The factor is relative to the current unit size, so the target is divided by it: at 144 dots
    // per inch, scaling 1 wants a unit of 2, and a current unit of 0.5 needs the factor 4. The
    // current size must not be zero.
    view.scaleUnitSquareToSize(QSizeF(target / unit.width(), target / unit.height()));
}

QPointF visibleDocumentRect(const QWidget* view)
{
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(view)) {
        const double s = unitScaleOf(view);
        return QPointF(area->horizontalScrollBar()->value() / s, area->verticalScrollBar()->value() / s);
    }
    for (const QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
            // The viewport's corner seen from the view is the scrolled distance: a view lying at
            // (0, -200) in the viewport with unit scale 2 gives (0, 100).
            const QPointF origin = view->mapFrom(area->viewport(), QPointF(0, 0));
            return origin / unitScaleOf(view);
        }
    }
    return QPointF(0, 0);
}

QPointF convertOffsetToView(const QWidget* view, const QWidget* other, const QPointF& offset)
{
    const QWidget* to = other ? other : view->window();
    const double from = unitScaleOf(view), into = unitScaleOf(to);
    const QPointF p = to->mapFrom(view, offset * from) / into;
    const QPointF o = to->mapFrom(view, QPointF(0, 0)) / into;
    return p - o;
}

QPointF windowPointFromScreen(const QWidget* window, const QPointF& point)
{
    if (!window)
        return QPointF(0, 0);
    const ZScreenList screens = currentScreens();
    // The point is flipped as a tiny rect, whose height is taken off again at the end. With H 1000
    // and a window 400 high whose top is at 100, screen y 600 is 400 from the top, 300 inside the
    // window, and so 100 above its bottom.
    const QRectF r = flip(QRectF(point, QSizeF(1e-6, 1e-6)), firstScreenHeight(screens));
    const QPointF local = window->mapFromGlobal(r.topLeft());
    // Window coordinates have y upwards from the window's bottom.
    return QPointF(local.x(), window->height() - local.y() - r.height());
}

QPointF windowPointToScreen(const QWidget* window, const QPointF& point)
{
    if (!window)
        return QPointF(0, 0);
    const ZScreenList screens = currentScreens();
    // Subtracting the tiny height here balances the one flip takes off, so this undoes
    // windowPointFromScreen.
    const QPointF topDown = window->mapToGlobal(QPointF(point.x(), window->height() - point.y() - 1e-6));
    return flip(QRectF(topDown, QSizeF(1e-6, 1e-6)), firstScreenHeight(screens)).topLeft();
}

// Unlike the window functions, this keeps y downwards, in the view's own units, and needs a view
// that is not null.
QPointF viewPointFromScreen(const QWidget* view, const QPointF& point)
{
    const ZScreenList screens = currentScreens();
    const QPointF topDown(point.x(), firstScreenHeight(screens) - point.y());
    return view->mapFromGlobal(topDown) / unitScaleOf(view);
}

QRectF viewRectToScreen(const QWidget* view, const QRectF& rect)
{
    if (!view || !view->window())
        return QRectF();
    const double s = unitScaleOf(view);
    // Qt maps widget pixels, so view units are scaled first: at scale 2, a rect at (10, 10) sized
    // 5 by 5 becomes (20, 20) sized 10 by 10.
    const QRectF scaled(rect.topLeft() * s, rect.size() * s);
    const QRectF global(view->mapToGlobal(scaled.topLeft()), scaled.size());
    return flip(global, firstScreenHeight(currentScreens()));
}

QRectF flipRectToFirstScreen(const QRectF& rect, const ZScreenList& screens)
{
    return flip(rect, firstScreenHeight(screens));
}

QRectF relativeFrameOfRect(const QRectF& r, const ZScreenList& screens)
{
    const QRectF vf = firstVisibleFrame(screens);
    if (vf.width() <= 0 || vf.height() <= 0)
        return QRectF();
    // The top edge of the visible frame in top-down coordinates, to match r. On a screen 1000 high
    // with a visible frame from 50 to 950, it is 50, and a rect at y 500 gets the relative y 450 /
    // 900 = 0.5.
    const double vfTop = firstScreenHeight(screens) - (vf.y() + vf.height());
    return QRectF((r.x() - vf.x()) / vf.width(), (r.y() - vfTop) / vf.height(), r.width() / vf.width(),
                  r.height() / vf.height());
}

// The inverse of relativeFrameOfRect; the result is top-down and must be flipped before it is
// compared with a ZScreen.
QRectF frameFromRelativeFrame(const QRectF& rel, const ZScreenList& screens)
{
    const QRectF vf = firstVisibleFrame(screens);
    const double vfTop = firstScreenHeight(screens) - (vf.y() + vf.height());
    return QRectF(vf.x() + rel.x() * vf.width(), vfTop + rel.y() * vf.height(), rel.width() * vf.width(),
                  rel.height() * vf.height());
}

QRectF windowScreenFrame(const QWidget* window, const ZScreenList& screens)
{
    return window ? flip(QRectF(window->frameGeometry()), firstScreenHeight(screens)) : QRectF();
}

void setWindowScreenFrame(QWidget* window, const QRectF& frame, const ZScreenList& screens)
{
    const QRect topDown = flip(frame, firstScreenHeight(screens)).toAlignedRect();
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    // setGeometry takes the content without title bar and borders, while the given frame includes
    // them. The margins are measured on the window as it is now; a title bar of 28 puts the
    // content 28 below the frame's top.
    const QMargins decoration(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                              outer.bottom() - inner.bottom());
    window->setGeometry(topDown.marginsRemoved(decoration));
}

QRectF relativeWindowFrame(const QWidget* window, const ZScreenList& screens)
{
    const QRectF frame = window ? QRectF(window->frameGeometry()) : QRectF();
    return relativeFrameOfRect(frame, screens);
}

// Each axis is handled alone: bounds from 0 to 1000 move a rect at 900 of width 200 to 800.
// Without shrinking, a rect larger than the bounds still sticks out although the result is true.
bool moveRectIntoRect(QRectF* rect, bool shrinkAllowed, const QRectF& b)
{
    QRectF& r = *rect;
    if (b.contains(r))
        return false;
    if (shrinkAllowed && r.width() >= b.width()) {
        // setX moves the left edge and keeps the right one, changing the width, so setWidth has to
        // follow.
        r.setX(b.x());
        r.setWidth(b.width());
    } else if (r.x() < b.x()) {
        r.moveLeft(b.x());
    } else if (r.x() + r.width() > b.x() + b.width()) {
        r.moveLeft(b.x() + b.width() - r.width());
    }
    if (shrinkAllowed && r.height() >= b.height()) {
        r.setY(b.y());
        r.setHeight(b.height());
    } else if (r.y() < b.y()) {
        r.moveTop(b.y());
    } else if (r.y() + r.height() > b.y() + b.height()) {
        r.moveTop(b.y() + b.height() - r.height());
    }
    return true;
}

// Sums the parts lying on visible frames, so a window across two adjacent screens passes. The
// inset forgives an overhang of 2 on each side, and less than 1.0 of uncovered area is ignored.
bool isRectOnScreens(const QRectF& rect, const ZScreenList& screens)
{
    const QRectF r = insetBy(rect, 2.0);
    std::vector<QRectF> pieces;
    for (const ZScreen& s : screens) {
        const QRectF i = r.intersected(s.visibleFrame);
        if (i.isEmpty())
            continue;
        bool inside = false;
        for (const QRectF& kept : pieces)
            if (kept.contains(i))
                inside = true;
        if (inside)
            continue;
        // Pieces within one another, as on mirrored screens, must count once. The erasing comes
        // before push_back, since the new piece contains itself.
        std::erase_if(pieces, [&](const QRectF& kept) { return i.contains(kept); });
        pieces.push_back(i);
    }
    double covered = 0.0;
    for (const QRectF& p : pieces)
        covered += area(p);
    return area(r) - covered < 1.0;
}

// The frame is tested in screen coordinates after growing to the minimum size, 100 by 100 by
// default. Only the last path, where the frame is moved or shrunk into the chosen visible frame,
// writes to rel.
bool fitFrameOnBestScreen(QRectF* rel, std::optional<QSizeF> minimumSize, const ZScreenList& screens)
{
    const QSizeF m = minimumSize.value_or(QSizeF(100, 100));
    const double H = firstScreenHeight(screens);
    QRectF f = flip(frameFromRelativeFrame(*rel, screens), H);
    bool unchanged = true;
    if (m.width() > f.width()) {
        f.setWidth(m.width());
        unchanged = false;
    }
    if (m.height() > f.height()) {
        f.setHeight(m.height());
        unchanged = false;
    }
    const QRectF g = insetBy(f, 2.0);
    double best = 0.0;
    QRectF vf = firstVisibleFrame(screens);
    for (const ZScreen& s : screens) {
        const double a = area(s.visibleFrame.intersected(g));
        if (a > best) {
            best = a;
            vf = s.visibleFrame;
        }
    }
    if (unchanged && vf.contains(g))
        return true;
    if (isRectOnScreens(f, screens))
        return true;
    moveRectIntoRect(&f, true, vf);
    *rel = relativeFrameOfRect(flip(f, H), screens);
    return false;
}

// A negative index asks for the remembered frame itself, which is returned unclipped if it is on
// the screens. Otherwise the index advances when there is a step, and the visible part of the
// frame is shifted by index times step, right and down for positive steps.
QRectF placedWindowFrame(double minimumWidth, long* n, double dx, double dy, const QRectF& rel,
                         const ZScreenList& screens)
{
    const double H = firstScreenHeight(screens);
    const QRectF f = flip(frameFromRelativeFrame(rel, screens), H);
    if (*n < 0 && isRectOnScreens(f, screens)) {
        *n = 0;
        return f;
    }
    if (dx != 0 || dy != 0)
        *n += 1;
    const QRectF vf = visibleFrameOfScreenFor(f, screens);
    const QRectF i = f.intersected(vf);
    const double mw = std::max(0.7 * i.width(), minimumWidth);
    const double mh = 0.5 * i.height();
    // A clipped candidate needs 70% of the visible width, or the minimum width if larger, and half
    // the height. With a visible part 500 wide at x 100, a right edge at 1000 and dx 20, index 27
    // leaves 360 and passes, while 28 leaves 340, below 350, and the cascade restarts at 0.
    // Failing at 0 ends the loop.
    for (;;) {
        const double k = double(*n);
        const QRectF c = QRectF(i.x() + k * dx, i.y() - k * dy, i.width(), i.height()).intersected(vf);
        if (!c.isEmpty() && c.width() >= mw && c.height() >= mh)
            return c;
        if (*n == 0)
            break;
        *n = 0;
    }
    *n = -1;
    // The last resort keeps the remembered size at the top left of the first visible frame; the
    // index of -1 makes the next call try the remembered frame again.
    return flip(frameFromRelativeFrame(QRectF(0, 0, rel.width(), rel.height()), screens), H);
}

void placeWindowFrame(QWidget* window, long* cascadeIndex, double stepX, double stepY, const QRectF& rel,
                      const ZScreenList& screens)
{
    // Both calls get the same screen list, so the frame is flipped back with the height it was
    // made with.
    const QRectF frame = placedWindowFrame(window->minimumWidth(), cascadeIndex, stepX, stepY, rel, screens);
    setWindowScreenFrame(window, frame, screens);
}
