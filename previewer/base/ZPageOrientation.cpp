#include "ZPageOrientation.h"

#include "StThickCharStroke.h"
#include "ZBookInterfaces.h"
#include "ZCGContext.h"
#include "ZCGLifeExtender.h"
#include "ZViewPref.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

ZScalingAlertStarter gScalingAlertStarter = nullptr;
uint64_t gBitmapPixelLimit = 0;

QRectF integralRect(const QRectF& r)
{
    const QRectF n = r.normalized();
    const double x0 = std::floor(n.left()), y0 = std::floor(n.top());
    const double x1 = std::ceil(n.right()), y1 = std::ceil(n.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

bool rectContainsRect(const QRectF& outer, const QRectF& inner)
{
    return inner.left() >= outer.left() && inner.top() >= outer.top()
        && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}

}  // namespace

QTransform orientationTransform(int code, const QRectF& frame)
{
    if (code == 0)
        return QTransform();
    const int n = std::abs(code);
    const int k = n % 4;
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    const double turnedWidth = k % 2 == 0 ? w : h;
    QTransform t;
    if (n & 4)
        t = QTransform(-1, 0, 0, 1, 2 * x + turnedWidth, 0);
    t *= QTransform(1, 0, 0, 1, -x, -y);
    switch (k) {
    case 1:
        t *= QTransform(0, -1, 1, 0, x, y + h);
        break;
    case 2:
        t *= QTransform(-1, 0, 0, -1, x + w, y + h);
        break;
    case 3:
        t *= QTransform(0, 1, -1, 0, x + w, y);
        break;
    default:
        t *= QTransform(1, 0, 0, 1, x, y);
        break;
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
    if (pw / PW < 1.05 && ph / PH < 1.05)
        return false;
    return ph / PW < 1.05 && pw / PH < 1.05;
}

bool placedPageFitsOnlyRotated(double pw, double ph, double PW, double PH, const SViewAdjust& placement)
{
    auto place = [](int8_t alignment, double room) {
        return alignment == 1 ? room : alignment == 0 ? room / 2 : 0.0;
    };
    const double ox = place(placement.horizontal, PW - pw) + placement.offset.x();
    const double oy = place(placement.vertical, PH - ph) + placement.offset.y();
    const QRectF paper(0, 0, PW, PH);
    if (rectContainsRect(paper, QRectF(ox, oy, pw, ph)))
        return false;
    return rectContainsRect(paper, QRectF(PW - (oy + ph), ox, ph, pw));
}

void setScalingAlertStarter(ZScalingAlertStarter starter)
{
    gScalingAlertStarter = starter;
}

void startScalingAlertIfOversized(QObject* document, double contentWidth, double contentHeight,
                                  double paperWidth, double paperHeight)
{
    if (contentWidth > 4 * paperWidth && contentHeight > 4 * paperHeight && gScalingAlertStarter)
        gScalingAlertStarter(document);
}

void setBitmapPixelLimit(uint64_t pixels)
{
    gBitmapPixelLimit = pixels;
}

// ---- StBitmapContext

bool StBitmapContext::begin(QPainter* destination, const QRectF& rect, double sx, double sy)
{
    mDestination = destination;
    mRect = rect;
    const QRectF integral = integralRect(rect);
    const QRectF pixels = integralRect(QRectF(rect.x(), rect.y(), rect.width() * sx, rect.height() * sy));
    const double pw = pixels.width(), ph = pixels.height();
    if (!(pw < 1e6 && ph < 1e6) || (gBitmapPixelLimit && pw * ph > double(gBitmapPixelLimit)))
        return false;
    auto bitmap = std::make_unique<ZBitmapContext>();
    if (!bitmap->create(int(pw), int(ph)))
        return false;
    QPainter* p = bitmap->cgContext();
    p->scale(sx, sy);
    p->translate(-integral.x(), -integral.y());
    mBitmap = std::move(bitmap);
    return true;
}

StBitmapContext::~StBitmapContext()
{
    if (!mBitmap)
        return;
    auto image = std::make_shared<QImage>(mBitmap->createImage());
    mBitmap.reset();
    if (image->isNull() || !mDestination)
        return;
    mDestination->drawImage(integralRect(mRect), *image);
    ZCGLifeExtender::keepAlive(image);
}

// ---- drawPageAsBitmap

// Painters and images both run y downwards here, so the tiles need no flip around them.
bool drawPageAsBitmap(ZCGContext& context, double dotsPerInch, bool thickChars, ZBBookPage* page,
                      ZBBackground* background, uint64_t pageIndex, const QRectF& contentFrame,
                      const QRectF& paperRect)
{
    if (!page)
        return false;
    QPainter* destination = context.cgContext();
    if (!destination || !(dotsPerInch > 0))
        return false;
    const ZBBackgroundRec rec = background ? background->backgroundRec() : ZBBackgroundRec();
    ZBDVIPageBase* dvi = page->asDVI();
    const bool wholePaper = (dvi && dvi->pageColor()) || rec.drawsBackground;
    const QRectF area = wholePaper ? paperRect : contentFrame;

    ZCGStateSaver saved(destination);
    const double s = dotsPerInch / 72.0;
    destination->translate(area.x(), area.y());
    destination->scale(1 / s, 1 / s);
    const QRectF P = integralRect(QRectF(0, 0, s * area.width(), s * area.height()));
    if (P.height() <= 0)
        return true;
    const double tileWidth = std::min(10000.0, P.width());
    double tileHeight = P.height();

    for (double y = P.top(); y < P.bottom();) {
        double rowHeight = tileHeight;
        for (double x = P.left(); x < P.right();) {
            const QRectF tile = QRectF(x, y, tileWidth, tileHeight).intersected(P);
            ZCGStateSaver tileState(destination);
            StBitmapContext bitmap;
            if (!bitmap.begin(destination, tile, 1, 1)) {
                tileHeight = std::floor(tileHeight / 2);
                if (x == P.left() && tileHeight > 0) {
                    rowHeight = tileHeight;
                    continue;
                }
                return false;
            }
            ZBitmapContext& bm = *bitmap.bitmap();
            QPainter* p = bm.cgContext();
            p->scale(s, s);
            p->translate(-area.x(), -area.y());
            if (background && !rec.drawsAfterContents) {
                const bool drawn = background->drawInCG_frame_forBookPage_page(bm, paperRect, page, pageIndex);
                page->setBookPageFlag_forMask(drawn, kBookPageBackgroundDrawn);
            }
            {
                ZCGStateSaver pageState(p);
                p->translate(contentFrame.x(), contentFrame.y());
                StThickCharStroke stroke(thickChars);
                page->drawInCG(bm);
            }
            if (background && rec.drawsAfterContents) {
                background->drawInCG_frame_forBookPage_page(bm, paperRect, page, pageIndex);
                page->setBookPageFlag_forMask(false, kBookPageBackgroundDrawn);
            }
            rowHeight = tile.height();
            x += tile.width();
        }
        y += std::max(1.0, std::min(rowHeight, P.bottom() - y));
    }
    return true;
}
