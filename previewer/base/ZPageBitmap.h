// The drawing of one page as bitmap tiles at a chosen resolution, which printing and PDF
// writing use when a bitmap resolution is set.
#pragma once

#include <QRectF>

#include <cstdint>
#include <memory>

class BitmapGraphicsContext;
class GraphicsContext;
class ZBBackground;
class ZBBookPage;

// An offscreen target for one rectangle of a destination context; at its end the pixels
// are drawn into the destination at the rectangle made integral.
class StBitmapContext {
public:
    StBitmapContext() = default;
    virtual ~StBitmapContext();
    StBitmapContext(const StBitmapContext&) = delete;
    StBitmapContext& operator=(const StBitmapContext&) = delete;

    // False when no bitmap can be made.
    bool begin(GraphicsContext* destination, const QRectF& rect, double sx, double sy);
    BitmapGraphicsContext* bitmap() const { return mBitmap.get(); }

private:
    GraphicsContext* mDestination = nullptr;
    std::unique_ptr<BitmapGraphicsContext> mBitmap;
    QRectF mRect;
};

// Draws the page with its background as bitmap tiles at the resolution (dots per inch).
// False without a page or when no bitmap can be made; the caller then draws vectors.
bool drawPageAsBitmap(GraphicsContext& context, double dotsPerInch, bool thickChars, ZBBookPage* page,
                      ZBBackground* background, uint64_t pageIndex, const QRectF& contentFrame,
                      const QRectF& paperRect);

// Bitmaps above this many pixels fail as if memory ran out (0: no limit). For tests of the
// fallback and for callers that must bound the memory of one tile.
void setBitmapPixelLimit(uint64_t pixels);
