/*
 * Draws a page through offscreen bitmaps laid side by side over the destination. drawPageAsBitmap
 * scales the destination so that one unit is one bitmap pixel and walks rows of tiles. For each
 * tile a StBitmapContext supplies the bitmap, the background and page are drawn into it, and its
 * destructor draws the pixels into the destination. When a bitmap cannot be had at the start of a
 * row, the tile height is halved and the row is tried again.
 */
#include "ZPageBitmap.h"

#include "StThickCharStroke.h"
#include "ZBBackground.h"
#include "ZBookInterfaces.h"
#include "GraphicsContext.h"
#include "ZPageOrientation.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

uint64_t gBitmapPixelLimit = 0;

// Rounds outward so that the result covers the whole input: x from 0.4 to 10.6 becomes 0 to 11.
QRectF integralRect(const QRectF& r)
{
    const QRectF n = r.normalized();
    const double x0 = std::floor(n.left()), y0 = std::floor(n.top());
    const double x1 = std::ceil(n.right()), y1 = std::ceil(n.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

void setBitmapPixelLimit(uint64_t pixels)
{
    gBitmapPixelLimit = pixels;
}

// ---- StBitmapContext

bool StBitmapContext::begin(GraphicsContext* destination, const QRectF& rect, double sx, double sy)
{
    mDestination = destination;
    mRect = rect;
    const QRectF integral = integralRect(rect);
    const QRectF pixels = integralRect(QRectF(rect.x(), rect.y(), rect.width() * sx, rect.height() * sy));
    const double pw = pixels.width(), ph = pixels.height();
    // The negated test also rejects NaN, and it bounds the sizes before they are converted to int.
    if (!(pw < 1e6 && ph < 1e6) || (gBitmapPixelLimit && pw * ph > double(gBitmapPixelLimit)))
        return false;
    auto bitmap = std::make_unique<BitmapGraphicsContext>(int(pw), int(ph));
    if (!bitmap->isValid())
        return false;
    bitmap->setFillColor(QColor(0, 0, 0));
    bitmap->scale(sx, sy);
    // Puts the rectangle's integral corner at pixel (0, 0), so callers draw in the destination's
    // coordinates.
    bitmap->translate(-integral.x(), -integral.y());
    mBitmap = std::move(bitmap);
    return true;
}

StBitmapContext::~StBitmapContext()
{
    // Empty after a failed begin, so an abandoned tile draws nothing.
    if (!mBitmap)
        return;
    // The image is shared with whatever the destination keeps of it (a PDF or print page
    // holds its own reference until it is written), so nothing has to outlive this scope.
    const QImage image = mBitmap->copyImage();
    mBitmap.reset();
    if (image.isNull() || !mDestination)
        return;
    mDestination->drawImage(integralRect(mRect), image);
}

// ---- drawPageAsBitmap

// Painters and images both run y downwards here, so the tiles need no flip around them.
bool drawPageAsBitmap(GraphicsContext& context, double dotsPerInch, bool thickChars, ZBBookPage* page,
                      ZBBackground* background, uint64_t pageIndex, const QRectF& contentFrame, const QRectF& paperRect)
{
    if (!page)
        return false;
    GraphicsContext* destination = &context;
    if (!destination->painter() || !(dotsPerInch > 0))
        return false;
    const ZBBackgroundRec rec = background ? background->backgroundRec() : ZBBackgroundRec();
    ZBDVIPageBase* dvi = page->asDVI();
    // A page colour or a background reaches beyond the contents, so the tiles must then cover the
    // whole paper; otherwise the content frame is enough.
    const bool wholePaper = (dvi && dvi->pageColor()) || rec.drawsBackground;
    const QRectF area = wholePaper ? paperRect : contentFrame;
    // Tiles are bitmaps, where darken blending holds whatever the destination is.
    const bool after = background && rec.drawsAfterContents;

    GraphicsStateSaver saved(destination);
    // Pixels per point: at 300 dots per inch a width of 612 points becomes 2550 pixels. The
    // inverse scale on the destination brings the tiles back to page size.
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
            // Declared before the bitmap, so it is destroyed after it: the pixels are drawn first,
            // then the destination's state is restored.
            GraphicsStateSaver tileState(destination);
            StBitmapContext bitmap;
            if (!bitmap.begin(destination, tile, 1, 1)) {
                // The lower height stays for later rows, for example 3300, 1650, 825. Only the
                // first tile of a row may retry, because tiles already drawn in the row have the
                // old height.
                tileHeight = std::floor(tileHeight / 2);
                if (x == P.left() && tileHeight > 0) {
                    rowHeight = tileHeight;
                    continue;
                }
                return false;
            }
            BitmapGraphicsContext& bm = *bitmap.bitmap();
            // The bitmap is in tile pixels so far; these two steps let the background and page
            // draw in page coordinates.
            bm.scale(s, s);
            bm.translate(-area.x(), -area.y());
            if (background && !after) {
                const bool drawn = background->drawInCG_frame_forBookPage_page(bm, paperRect, page, pageIndex);
                page->setBookPageFlag_forMask(drawn, kBookPageBackgroundDrawn);
            }
            {
                // Ends the shift to the content frame before a background drawn after the
                // contents, which is placed by the paper rectangle.
                GraphicsStateSaver pageState(bm);
                bm.translate(contentFrame.x(), contentFrame.y());
                StThickCharStroke stroke(thickChars);
                page->drawInCG(bm);
            }
            if (background && after) {
                background->drawInCG_frame_forBookPage_page(bm, paperRect, page, pageIndex);
                page->setBookPageFlag_forMask(false, kBookPageBackgroundDrawn);
            }
            rowHeight = tile.height();
            x += tile.width();
        }
        // A step of at least 1 guarantees that the loop ends.
        y += std::max(1.0, std::min(rowHeight, P.bottom() - y));
    }
    return true;
}
