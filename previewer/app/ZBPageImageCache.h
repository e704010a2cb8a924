// What one pane of the page view last drew, kept as an image of its pixels. A paint that only
// exposes what was drawn before (an overlay such as the huge cursor moving over the page, a
// window uncovered) copies from the image instead of drawing the page again; only the parts
// not yet in it are drawn. The image holds for one scroll position, pane size, pixel ratio,
// scale and drawing state: any other key drops it, and so does a redisplay request.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRegion>
#include <QSize>
#include <QtGui/qrgb.h>

#include <cstdint>
#include <functional>

class QPainter;

class ZBPageImageCache {
public:
    struct Key {
        QPoint scroll;
        QSize size;
        // Where the pane's origin lies in the image the pane shows, in that image's units.
        QPointF imageOrigin;
        double pixelRatio = 1;
        double scale = 1;
        QRgb selectionColour = 0;
        uint64_t generation = 0;
        bool operator==(const Key&) const = default;
    };
    // Draws the parts of the region (pane pixels) that are not cached into the image: the
    // painter it is given maps pane pixels onto the image and clips to those parts.
    using DrawFn = std::function<void(QPainter& painter, const QRegion& parts)>;

    // Paints the region of the pane onto the painter, which must map pane pixels one to one
    // (its world transform is set aside meanwhile).
    void paint(QPainter& target, const QRegion& region, const Key& key, const DrawFn& draw);
    void drop();
    // Drops the cached pixels of the rectangle (pane pixels).
    void drop(const QRect& rect);
    // How many times parts of the pane were drawn anew.
    uint64_t drawCount() const { return mDrawCount; }
    bool isEmpty() const { return mValid.isEmpty(); }

private:
    QImage mImage;
    QRegion mValid;
    Key mKey;
    uint64_t mDrawCount = 0;
};
