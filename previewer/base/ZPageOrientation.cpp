/*
 * Builds the transforms that turn or mirror a page within a frame, and judges by size whether a
 * page fits its paper only when turned or is large enough to start the scaling alert. The painter,
 * rectangle and point helpers take their mapping from orientationTransform, so they agree for the
 * same code and frame. A negative code gives the inverse mapping.
 */
#include "ZPageOrientation.h"

#include "ZBookInterfaces.h"
#include "ZViewPref.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

ZScalingAlertStarter gScalingAlertStarter = nullptr;

bool rectContainsRect(const QRectF& outer, const QRectF& inner)
{
    return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

}  // namespace

QTransform orientationTransform(int code, const QRectF& frame)
{
    if (code == 0)
        return QTransform();
    const int n = std::abs(code);
    // The remainder counts quarter turns and bit 4 adds a mirroring before them: code 5 mirrors,
    // then turns once.
    const int k = n % 4;
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    // The mirroring acts on the page before it is turned, whose width is the frame's height for
    // odd turns.
    const double turnedWidth = k % 2 == 0 ? w : h;
    QTransform t;
    if (n & 4)
        t = QTransform(-1, 0, 0, 1, 2 * x + turnedWidth, 0);
    t *= QTransform(1, 0, 0, 1, -x, -y);
    switch (k) {
    // For a frame of 600 by 800 at (0, 0), the source corner (0, 0) goes to (0, 800) and (800, 0)
    // goes to (0, 0), so an 800 by 600 page fills the frame.
    case 1: t *= QTransform(0, -1, 1, 0, x, y + h); break;
    case 2: t *= QTransform(-1, 0, 0, -1, x + w, y + h); break;
    case 3: t *= QTransform(0, 1, -1, 0, x + w, y); break;
    default: t *= QTransform(1, 0, 0, 1, x, y); break;
    }
    return code < 0 ? t.inverted() : t;
}

void applyOrientation(QPainter* context, uint8_t code, const QRectF& frame)
{
    if (code != 0 && context)
        context->setTransform(orientationTransform(code, frame), true);
}

void mapRectByOrientation(int code, QRectF* rect, const QRectF& frame)
{
    if (code == 0 || !rect)
        return;
    const QTransform t = orientationTransform(code, frame);
    const QPointF origin = t.map(rect->topLeft());
    // The size is mapped without the translation and may turn negative: under code 1, 30 by 10
    // becomes 10 by -30, which normalized() turns into a proper rectangle.
    const double dw = t.m11() * rect->width() + t.m21() * rect->height();
    const double dh = t.m12() * rect->width() + t.m22() * rect->height();
    *rect = QRectF(origin.x(), origin.y(), dw, dh).normalized();
}

void mapPointByOrientation(int code, QPointF* point, const QRectF& frame)
{
    if (code != 0 && point)
        *point = orientationTransform(code, frame).map(*point);
}

bool paperFitsOnlyRotated(double pw, double ph, double PW, double PH)
{
    // An excess just under 5 percent still counts as fitting. A page of 842 by 595 on paper of 595
    // by 842 fails upright at 1.42 but fits when swapped.
    if (pw / PW < 1.05 && ph / PH < 1.05)
        return false;
    return ph / PW < 1.05 && pw / PH < 1.05;
}

bool placedPageFitsOnlyRotated(double pw, double ph, double PW, double PH, const SViewAdjust& placement)
{
    auto place = [](int8_t alignment, double room) { return alignment == 1 ? room : alignment == 0 ? room / 2 : 0.0; };
    const double ox = place(placement.horizontal, PW - pw) + placement.offset.x();
    const double oy = place(placement.vertical, PH - ph) + placement.offset.y();
    const QRectF paper(0, 0, PW, PH);
    if (rectContainsRect(paper, QRectF(ox, oy, pw, ph)))
        return false;
    // The placed page after a quarter turn, with no tolerance. With zero offsets, 700 by 500 on
    // 600 by 800 paper overflows upright, but turned it lies at (100, 0) sized 500 by 700 and
    // fits.
    return rectContainsRect(paper, QRectF(PW - (oy + ph), ox, ph, pw));
}

void setScalingAlertStarter(ZScalingAlertStarter starter)
{
    gScalingAlertStarter = starter;
}

void startScalingAlertIfOversized(QObject* document, double contentWidth, double contentHeight, double paperWidth,
                                  double paperHeight)
{
    // Both sides must exceed four times the paper, so a long but narrow page starts no alert.
    if (contentWidth > 4 * paperWidth && contentHeight > 4 * paperHeight && gScalingAlertStarter)
        gScalingAlertStarter(document);
}
