/*
 * Wraps a graphics context by plain pointer and adds offscreen bitmaps, scope guards, PDF page
 * scopes and trim geometry around it. Without a context, the transform reads as identity and
 * drawing helpers do nothing. The guards change state in the constructor and undo it in the
 * destructor, so they must be destroyed in reverse order of creation. Scopes share two things: the
 * current context and the innermost page.
 */
#include "ZKitCGContext.h"

#include "GraphicsContext.h"
#include "ZMutableData.h"

#include <QBuffer>
#include <QFile>

#include <cmath>

namespace zkit {

ZCGContext::~ZCGContext() = default;

QTransform ZCGContext::getCTM() const
{
    return mCGContext ? mCGContext->transform() : QTransform();
}

void ZCGContext::flipVertically(double height)
{
    if (mCGContext)
        mCGContext->concat(QTransform(1, 0, 0, -1, 0, height));
}

bool ZCGContext::isRectVisible(const QRectF& rect) const
{
    if (!mCGContext)
        return true;
    const QTransform ctm = mCGContext->transform();
    QRectF device = ctm.mapRect(rect);
    device = QRectF(QPointF(std::floor(device.left()), std::floor(device.top())),
                    QPointF(std::ceil(device.right()), std::ceil(device.bottom())));
    bool invertible = false;
    const QRectF user = ctm.inverted(&invertible).mapRect(device);
    return invertible && user.intersects(mCGContext->clipBoundingBox());
}

ZNSCGContext::ZNSCGContext() : ZCGContext(GraphicsContext::current()) {}

bool graphicsContextHasPort(GraphicsContext* context)
{
    return (context ? context : GraphicsContext::current()) != nullptr;
}

bool isRectVisibleInCurrentContext(const QRectF& rect)
{
    if (!graphicsContextHasPort())
        return true;
    return ZNSCGContext().isRectVisible(rect);
}

// Subtracting the mapped origin removes any translation. Summing both components also covers
// quarter turns: at scale 2 turned by 90 degrees, a width of 50 maps to 100 along y and gives 100.
// At oblique angles the sum exceeds the true length.
QSizeF deviceSizeInContext(GraphicsContext* context, double width, double height)
{
    const QTransform ctm = context ? context->transform() : QTransform();
    const QPointF w = ctm.map(QPointF(width, 0)) - ctm.map(QPointF(0, 0));
    const QPointF h = ctm.map(QPointF(0, height)) - ctm.map(QPointF(0, 0));
    double dw = std::round(std::abs(w.x()) + std::abs(w.y()));
    double dh = std::round(std::abs(h.x()) + std::abs(h.y()));
    return QSizeF(dw == 0 ? 1 : dw, dh == 0 ? 1 : dh);
}

ZBitmapContext::ZBitmapContext() = default;
ZBitmapContext::~ZBitmapContext()
{
    // Runs before mBitmap is destroyed, so the base class is not left with a dangling pointer.
    mCGContext = nullptr;
}

// A refused size or an invalid bitmap returns before any member changes, so an earlier bitmap
// stays in use.
bool ZBitmapContext::create(uint64_t width, uint64_t height)
{
    width = width ? width : 1;
    height = height ? height : 1;
    if (width > 0x7FFF || height > 0x7FFF)
        return false;
    auto bitmap = std::make_unique<BitmapGraphicsContext>(int(width), int(height));
    if (!bitmap->isValid())
        return false;
    mBitmap = std::move(bitmap);
    mWidth = width;
    mHeight = height;
    mCGContext = mBitmap.get();
    // The painter already runs top-down; no flip is needed for a top-left origin.
    mBitmap->clearRect(QRectF(0, 0, double(width), double(height)));
    mBitmap->setFillColor(QColor(0, 0, 0, 255));
    return true;
}

QImage ZBitmapContext::createImage() const
{
    return mBitmap ? mBitmap->copyImage() : QImage();
}

ZCGStateSaver::ZCGStateSaver(GraphicsContext* context) : mContext(context)
{
    if (mContext)
        mContext->saveState();
}

ZCGStateSaver::~ZCGStateSaver()
{
    if (mContext)
        mContext->restoreState();
}

ZCGFlipSaver::ZCGFlipSaver(GraphicsContext* context, const QRectF& rect) : mContext(context)
{
    if (!mContext)
        return;
    mContext->saveState();
    flipContextAroundY(mContext, rect.y() + rect.height() / 2);
}

ZCGFlipSaver::~ZCGFlipSaver()
{
    if (mContext)
        mContext->restoreState();
}

// mChanged is computed from mSaved, so mSaved must stay declared first.
ZNSContextForCG::ZNSContextForCG(GraphicsContext* context)
    : mSaved(GraphicsContext::current()), mChanged(context != mSaved)
{
    if (mChanged)
        GraphicsContext::setCurrent(context);
}

ZNSContextForCG::~ZNSContextForCG()
{
    if (mChanged)
        GraphicsContext::setCurrent(mSaved);
}

namespace {
ZCGOnePage* gInnermostPage = nullptr;
}

// The PDF context already runs y downwards from the page's top-left corner, so the page
// needs no flip of its own.
ZCGOnePage::ZCGOnePage(PDFGraphicsContext* context, const QRectF& mediaBox)
    : mPrevious(gInnermostPage), mContext(context), mMediaBox(mediaBox)
{
    // Even a page that fails to begin becomes the innermost; mBegan only decides whether endPage
    // is called.
    mBegan = mContext && mContext->beginPage(mMediaBox);
    gInnermostPage = this;
}

ZCGOnePage::~ZCGOnePage()
{
    if (mBegan)
        mContext->endPage();
    gInnermostPage = mPrevious;
}

ZCGOnePage* ZCGOnePage::innermost()
{
    return gInnermostPage;
}

ZCGDataConsumer::ZCGDataConsumer(ZNSMutableData* data)
{
    if (!data || !data->data())
        return;
    // QBuffer writes into the byte array by plain pointer and does not own it, so the array must
    // outlive the consumer.
    auto buffer = std::make_unique<QBuffer>(data->data().get());
    if (buffer->open(QIODevice::WriteOnly | QIODevice::Append))
        mDevice = std::move(buffer);
}

ZCGDataConsumer::ZCGDataConsumer(const QString& filePath)
{
    if (filePath.isEmpty())
        return;
    auto file = std::make_unique<QFile>(filePath);
    // Truncate empties an existing file at once, even if nothing is written later.
    if (file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        mDevice = std::move(file);
}

ZCGDataConsumer::~ZCGDataConsumer() = default;

// The steps reach a point last to first: the line at y moves to 0, is mirrored and moves back.
// With y 50, a point at 60 lands at 40.
void flipContextAroundY(GraphicsContext* context, double y)
{
    if (!context)
        return;
    context->translate(0, y);
    context->scale(1, -1);
    context->translate(0, -y);
}

// Without darken the blend mode already set stays. The changes remain in the context, so a caller
// that needs the old state saves it first, as drawCachedImage does.
void applyDrawParams(GraphicsContext* context, const SDrawParams& params)
{
    if (!context)
        return;
    context->setAlpha(params.alpha);
    if (params.darken)
        context->setBlendMode(GraphicsBlendMode::Darken);
}

// A trim of (0.25, 0, 0.5, 1) into a rect of 100 by 80 at the origin gives scales 200 and 80 and a
// full rect of (-50, 0, 200, 80). An empty trim counts as none, which also avoids dividing by
// zero.
void clipToTrim(GraphicsContext* context, const QRectF* trim, QRectF* fullRect, const QRectF& rect)
{
    if (!trim || trim->width() <= 0 || trim->height() <= 0) {
        *fullRect = rect;
        return;
    }
    const double sx = rect.width() / trim->width();
    const double sy = rect.height() / trim->height();
    *fullRect = QRectF(rect.x() - trim->x() * sx, rect.y() - trim->y() * sy, sx, sy);
    if (context)
        context->clipToRect(rect);
}

}  // namespace zkit

// The result's width and height hold the far margins, not a size: (0.1, 0.2, 0.6, 0.5) becomes
// (0.1, 0.2, 0.3, 0.3).
QRectF unitRectToTrimMargins(const QRectF& rect)
{
    return QRectF(rect.x(), rect.y(), 1 - rect.x() - rect.width(), 1 - rect.y() - rect.height());
}

QRectF rectFromPoints(double x1, double y1, double x2, double y2)
{
    return QRectF(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
}

QRectF rectFromCorners(const QPointF& a, const QPointF& b)
{
    return rectFromPoints(a.x(), a.y(), b.x(), b.y());
}

void cornersFromRect(const QRectF& rect, QPointF* lowerLeft, QPointF* upperRight)
{
    *lowerLeft = rect.topLeft();
    *upperRight = QPointF(rect.x() + rect.width(), rect.y() + rect.height());
}
