// One page of a graphics loader kept as a bitmap at the screen's device size, so that text
// views do not interpret the page again at every redraw. Rendered again when the device size
// or the trim changes, or when the file changed.
#pragma once

#include "ZKitCGContext.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <memory>

class ZBCGLoader;

class ZImageCache {
public:
    virtual ~ZImageCache();
    ZImageCache(const ZImageCache&) = delete;
    ZImageCache& operator=(const ZImageCache&) = delete;

    virtual void prepare(zkit::ZCGContext* context, const QRectF* trim, double width, double height);
    virtual bool drawUncached(zkit::ZCGContext* context, const SDrawParams* params, const QRectF& rect) = 0;
    virtual bool getPageBounds(QRectF* out) = 0;
    virtual void releaseImage();
    virtual bool reloadIfModified() { return false; }
    virtual bool isCacheValid(zkit::ZCGContext* context, const QRectF* trim, double width, double height) const;
    virtual bool renderImage();

    void resetForContext(zkit::ZCGContext* context, const QRectF* trim, double width, double height);
    bool draw(zkit::ZCGContext* context, const SDrawParams* params, const QRectF& rect);
    void drawCachedImage(zkit::ZCGContext* context, const SDrawParams* params, const QRectF& rect);
    // The size from the page bounds; false when they cannot be had.
    bool cachedImageSize(QSizeF* out);

    bool isUsable() const { return mUsable; }
    bool hasImage() const { return !mImage.isNull(); }
    QSizeF deviceSize() const { return mDeviceSize; }
    const QRectF& trim() const { return mTrim; }
    double renderTime() const { return mRenderTime; }
    double drawTime() const { return mDrawTime; }

protected:
    ZImageCache() = default;

    bool mUsable = true;
    QRectF mTrim{0, 0, 1, 1};
    QSizeF mDeviceSize;
    QImage mImage;
    double mRenderTime = -1;
    double mDrawTime = -1;
};

class ZCGCache : public ZImageCache {
public:
    ZCGCache(zkit::ZCGContext* context, std::shared_ptr<ZBCGLoader> loader, int64_t page, const QRectF* trim,
             double width, double height);
    ~ZCGCache() override;

    bool drawUncached(zkit::ZCGContext* context, const SDrawParams* params, const QRectF& rect) override;
    bool getPageBounds(QRectF* out) override;
    bool reloadIfModified() override;
    bool renderImage() override;

    // Asked once of the page's viewer; false, with the cache made unusable, without one.
    bool rawPageSize(QSizeF* out);
    int64_t pageNumber() const { return mPageIndex; }
    const std::shared_ptr<ZBCGLoader>& loader() const { return mLoader; }

private:
    std::shared_ptr<ZBCGLoader> mLoader;
    int64_t mPageIndex;
    QRectF mPageBounds;
    QSizeF mRawPageSize;
};
