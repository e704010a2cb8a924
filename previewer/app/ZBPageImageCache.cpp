/*
 * Paints a pane from a kept image of its pixels and has only the parts still lacking drawn. The
 * valid region, in pane pixels, ties the methods together: paint adds what it draws, a changed key
 * empties it and the drops take from it, so a dropped rectangle is drawn anew by the next paint
 * that wants it.
 */
#include "ZBPageImageCache.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

void ZBPageImageCache::paint(QPainter& target, const QRegion& region, const Key& key, const DrawFn& draw)
{
    if (region.isEmpty() || key.size.isEmpty())
        return;
    // Rounded up so that a part pixel at the edge has room: 101 wide at ratio 1.5 gives 152.
    const QSize pixels(int(std::ceil(key.size.width() * key.pixelRatio)),
                       int(std::ceil(key.size.height() * key.pixelRatio)));
    if (!(key == mKey) || mImage.size() != pixels) {
        mKey = key;
        mValid = QRegion();
        // A new key of the same pixel size keeps the memory; its old pixels no longer count as
        // valid.
        if (mImage.size() != pixels)
            mImage = QImage(pixels, QImage::Format_RGB32);
        mImage.setDevicePixelRatio(key.pixelRatio);
    }
    const QRegion wanted = region & QRect(QPoint(0, 0), key.size);
    const QRegion missing = wanted - mValid;
    if (!missing.isEmpty() && !mImage.isNull()) {
        QPainter painter(&mImage);
        painter.setClipRegion(missing);
        draw(painter, missing);
        painter.end();
        mValid += missing;
        ++mDrawCount;
    }
    if (mImage.isNull()) {
        // No memory for the image: the pane is drawn straight away.
        target.save();
        target.setWorldTransform(QTransform());
        target.setClipRegion(wanted, Qt::IntersectClip);
        draw(target, wanted);
        target.restore();
        ++mDrawCount;
        return;
    }
    target.save();
    target.setWorldTransform(QTransform());
    target.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : wanted) {
        const QRect source(int(std::floor(r.x() * key.pixelRatio)), int(std::floor(r.y() * key.pixelRatio)),
                           int(std::ceil(r.width() * key.pixelRatio)), int(std::ceil(r.height() * key.pixelRatio)));
        target.drawImage(QRectF(r), mImage, QRectF(source));
    }
    target.restore();
}

void ZBPageImageCache::drop()
{
    mValid = QRegion();
}

void ZBPageImageCache::drop(const QRect& rect)
{
    mValid -= rect;
}
