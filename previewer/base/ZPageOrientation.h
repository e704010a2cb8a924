// Page orientation codes (quarter turns and a mirror within the paper frame), the paper fit
// tests of the paper-size check, and the drawing of one page as bitmap tiles at a chosen
// resolution, which printing and PDF writing use when a bitmap resolution is set.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <memory>

class QObject;
class QPainter;
class ZBBackground;
class ZBBookPage;
class ZBitmapContext;
class ZCGContext;
struct SViewAdjust;

// Bits 0-1 the quarter turns (each -90 degrees), bit 2 the horizontal mirror; a negative
// code is the inverse of its absolute value.
QTransform orientationTransform(int code, const QRectF& frame);
void applyOrientation(QPainter* context, uint8_t code, const QRectF& frame);
// The origin as a point, the size as a vector; the result standardised.
void mapRectByOrientation(int code, QRectF* rect, const QRectF& frame);
void mapPointByOrientation(int code, QPointF* point, const QRectF& frame);

// The page does not fit (5% tolerance) but would when turned by a quarter.
bool paperFitsOnlyRotated(double pageWidth, double pageHeight, double paperWidth, double paperHeight);
// The same for the page placed by the alignment and offset of the view preferences.
bool placedPageFitsOnlyRotated(double pageWidth, double pageHeight, double paperWidth,
                               double paperHeight, const SViewAdjust& placement);

// The scaling alert's timer for a document, installed by the page panel.
using ZScalingAlertStarter = void (*)(QObject* document);
void setScalingAlertStarter(ZScalingAlertStarter starter);
// Starts it when the content is more than 4 times the paper in both directions.
void startScalingAlertIfOversized(QObject* document, double contentWidth, double contentHeight,
                                  double paperWidth, double paperHeight);

// An offscreen target for one rectangle of a destination painter; at its end the pixels
// are drawn into the destination at the rectangle made integral.
class StBitmapContext {
public:
    StBitmapContext() = default;
    virtual ~StBitmapContext();
    StBitmapContext(const StBitmapContext&) = delete;
    StBitmapContext& operator=(const StBitmapContext&) = delete;

    // False when no bitmap can be made.
    bool begin(QPainter* destination, const QRectF& rect, double sx, double sy);
    ZBitmapContext* bitmap() const { return mBitmap.get(); }

private:
    QPainter* mDestination = nullptr;
    std::unique_ptr<ZBitmapContext> mBitmap;
    QRectF mRect;
};

// Draws the page with its background as bitmap tiles at the resolution (dots per inch).
// False without a page or when no bitmap can be made; the caller then draws vectors.
bool drawPageAsBitmap(ZCGContext& context, double dotsPerInch, bool thickChars, ZBBookPage* page,
                      ZBBackground* background, uint64_t pageIndex, const QRectF& contentFrame,
                      const QRectF& paperRect);

// Bitmaps above this many pixels fail as if memory ran out (0: no limit). For tests of the
// fallback and for callers that must bound the memory of one tile.
void setBitmapPixelLimit(uint64_t pixels);
