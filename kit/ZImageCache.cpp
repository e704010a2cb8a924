/*
 * Keeps one drawn page as a bitmap and blits it at later redraws. A caller first runs prepare,
 * which drops the bitmap when the device size or trim has changed, then draw, which renders the
 * bitmap on first need and falls back to direct drawing when that fails. ZImageCache holds this
 * logic with the shared size, trim and image; ZCGCache supplies the page through its loader's
 * viewer. Rendering and direct drawing both go through drawUncached.
 */
#include "ZImageCache.h"

#include "GraphicsContext.h"
#include "ZBCGLoader.h"

#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>

#include <cmath>

namespace {
const QRectF kUnitRect(0, 0, 1, 1);
GraphicsContext* cgOf(zkit::ZCGContext* context)
{
    return context ? context->cgContext() : nullptr;
}
}  // namespace

ZImageCache::~ZImageCache() = default;

// A width of 0 stores a 0 by 0 size, which deviceSizeInContext does not return because it raises 0
// to 1, so the next prepare resets again.
void ZImageCache::resetForContext(zkit::ZCGContext* context, const QRectF* trim, double width, double height)
{
    mUsable = true;
    mTrim = trim ? *trim : kUnitRect;
    mDeviceSize = width == 0 ? QSizeF(0, 0) : zkit::deviceSizeInContext(cgOf(context), width, height);
    mImage = QImage();
    mRenderTime = mDrawTime = -1;
}

void ZImageCache::prepare(zkit::ZCGContext* context, const QRectF* trim, double width, double height)
{
    if (isCacheValid(context, trim, width, height))
        return;
    releaseImage();
    resetForContext(context, trim, width, height);
}

// Looks at size and trim only, so a cache whose bitmap is not rendered yet still counts as valid.
// Device sizes are whole numbers and compare directly; the trim fractions get a small tolerance.
bool ZImageCache::isCacheValid(zkit::ZCGContext* context, const QRectF* trim, double width, double height) const
{
    if (zkit::deviceSizeInContext(cgOf(context), width, height) != mDeviceSize)
        return false;
    const QRectF& t = trim ? *trim : kUnitRect;
    return std::abs(t.x() - mTrim.x()) < 0.0001 && std::abs(t.y() - mTrim.y()) < 0.0001 &&
           std::abs(t.width() - mTrim.width()) < 0.0001 && std::abs(t.height() - mTrim.height()) < 0.0001;
}

void ZImageCache::releaseImage()
{
    mImage = QImage();
}

bool ZImageCache::renderImage()
{
    const int64_t w = std::max<int64_t>(1, std::llround(mDeviceSize.width()));
    const int64_t h = std::max<int64_t>(1, std::llround(mDeviceSize.height()));
    if (w > 0x7FFF || h > 0x7FFF)
        return false;
    // Drawn straight into the image that is kept, which a bitmap context would copy out.
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return false;
    // A new QImage of a given size has undefined pixels, so it has to be cleared before drawing.
    image.fill(Qt::transparent);
    QElapsedTimer timer;
    {
        // The inner scope ends the painter before the image is moved into mImage and before the
        // clock is read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        PainterGraphicsContext cg(&painter, GraphicsContext::Kind::Bitmap);
        cg.setFillColor(QColor(0, 0, 0, 255));
        cg.setBlendMode(GraphicsBlendMode::Screen);
        zkit::ZCGContext context(&cg);
        timer.start();
        // No params here: alpha and darken are applied at each blit, so one bitmap serves them
        // all.
        if (!drawUncached(&context, nullptr, QRectF(0, 0, double(w), double(h))))
            return false;
    }
    mRenderTime = double(timer.nsecsElapsed()) / 1e9;
    mImage = std::move(image);
    return true;
}

bool ZImageCache::draw(zkit::ZCGContext* context, const SDrawParams* params, const QRectF& rect)
{
    // A failed render is tried again at the next draw; mUsable stays false until resetForContext.
    if (mImage.isNull() && !renderImage()) {
        mUsable = false;
        return drawUncached(context, params, rect);
    }
    drawCachedImage(context, params, rect);
    return true;
}

void ZImageCache::drawCachedImage(zkit::ZCGContext* context, const SDrawParams* params, const QRectF& rect)
{
    GraphicsContext* cg = cgOf(context);
    if (mImage.isNull() || !cg)
        return;
    QElapsedTimer timer;
    timer.start();
    zkit::ZCGStateSaver saver(cg);
    if (params)
        zkit::applyDrawParams(cg, *params);
    QRectF target = rect;
    const QTransform ctm = cg->transform();
    const bool axisAligned = std::abs(ctm.m12()) < 0.0001 && std::abs(ctm.m21()) < 0.0001;
    const bool quarterTurn = std::abs(ctm.m11()) < 0.0001 && std::abs(ctm.m22()) < 0.0001;
    bool invertible = false;
    const QTransform inverse = ctm.inverted(&invertible);
    // With backing scale 2, a rect at x 10.3 and 20.2 wide maps to 20.6 and 40.4, rounds to 21 and
    // 40, and goes back as 10.5 and 20. At other angles mapRect would return a larger bounding
    // box, so the rect is left alone.
    if ((axisAligned || quarterTurn) && invertible) {
        // Whole device pixels keep the blit sharp.
        const QRectF device = ctm.mapRect(rect);
        target = inverse.mapRect(QRectF(std::round(device.x()), std::round(device.y()), std::round(device.width()),
                                        std::round(device.height())));
    }
    // The bitmap and our contexts both run top-down, so the image goes in unflipped.
    cg->drawImage(target, mImage);
    mDrawTime = double(timer.nsecsElapsed()) / 1e9;
}

bool ZImageCache::cachedImageSize(QSizeF* out)
{
    QRectF bounds;
    if (!getPageBounds(&bounds))
        return false;
    *out = bounds.size();
    return true;
}

ZCGCache::ZCGCache(zkit::ZCGContext* context, std::shared_ptr<ZBCGLoader> loader, int64_t page, const QRectF* trim,
                   double width, double height)
    : mLoader(std::move(loader)), mPageIndex(page)
{
    resetForContext(context, trim, width, height);
}

ZCGCache::~ZCGCache() = default;

bool ZCGCache::drawUncached(zkit::ZCGContext* context, const SDrawParams* params, const QRectF& rect)
{
    ZBCGViewer* viewer = mLoader && mPageIndex >= 0 ? mLoader->cgViewerAtPage(uint64_t(mPageIndex)) : nullptr;
    return viewer && viewer->drawInCG_inRect_trim_params(context, rect, &mTrim, params);
}

// Bounds are kept once known. Without a viewer the cache is left as it is, but a viewer with empty
// bounds makes it unusable and drops the bitmap.
bool ZCGCache::getPageBounds(QRectF* out)
{
    if (mPageBounds.width() > 0) {
        *out = mPageBounds;
        return true;
    }
    ZBCGViewer* viewer = mLoader && mPageIndex >= 0 ? mLoader->cgViewerAtPage(uint64_t(mPageIndex)) : nullptr;
    if (!viewer)
        return false;
    QRectF bounds;
    if (viewer->getAdjustedBounds(&bounds) && bounds.width() > 0 && bounds.height() > 0) {
        mPageBounds = bounds;
        *out = bounds;
        return true;
    }
    mUsable = false;
    releaseImage();
    return false;
}

// Device size and trim stay, so the cache remains valid and the next draw renders the new
// contents.
bool ZCGCache::reloadIfModified()
{
    if (!mLoader || !mLoader->updateLoaderWithForceFlag(false))
        return false;
    releaseImage();
    mPageBounds = QRectF();
    return true;
}

// Returning false makes draw take the direct path for loaders flagged against bitmap caching.
bool ZCGCache::renderImage()
{
    if (mLoader && (mLoader->loaderFlags() & kLoaderFlagNoBitmapCache))
        return false;
    return ZImageCache::renderImage();
}

bool ZCGCache::rawPageSize(QSizeF* out)
{
    if (mRawPageSize.width() <= 0 || mRawPageSize.height() <= 0) {
        ZBCGViewer* viewer = mLoader && mPageIndex >= 0 ? mLoader->cgViewerAtPage(uint64_t(mPageIndex)) : nullptr;
        QRectF raw;
        if (!viewer || !viewer->getRawBounds_resolution(&raw, nullptr) || raw.width() <= 0 || raw.height() <= 0) {
            mUsable = false;
            releaseImage();
            return false;
        }
        mRawPageSize = raw.size();
    }
    *out = mRawPageSize;
    return true;
}
