// The kit's drawing contexts over the shared graphics-context interface: a wrapper that
// drawing code passes around, the current window context, an offscreen premultiplied bitmap,
// scope guards, the one-page scope of PDF writing, where written PDF data goes, and trim
// geometry. In the kit's namespace.
#pragma once

#include "ZCGLifeExtender.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <memory>

class GraphicsContext;
class BitmapGraphicsContext;
class PDFGraphicsContext;
class QIODevice;
class QString;
class ZNSMutableData;

// Alpha for the drawing and the darken blend.
struct SDrawParams {
    double alpha = 1.0;
    bool darken = false;
};

namespace zkit {

class ZCGContext {
public:
    explicit ZCGContext(GraphicsContext* context = nullptr) : mCGContext(context) {}
    virtual ~ZCGContext();
    ZCGContext(const ZCGContext&) = delete;
    ZCGContext& operator=(const ZCGContext&) = delete;

    GraphicsContext* cgContext() const { return mCGContext; }
    virtual ZCGContext* asPDFContext() { return nullptr; }

    QTransform getCTM() const;
    // Concatenates (1, 0, 0, -1, 0, height).
    void flipVertically(double height);
    // True without a context; else the rect, made integral in device space, meets the clip.
    bool isRectVisible(const QRectF& rect) const;

protected:
    GraphicsContext* mCGContext;
};

// Over the context current when it was made.
class ZNSCGContext : public ZCGContext {
public:
    ZNSCGContext();
};

bool graphicsContextHasPort(GraphicsContext* context = nullptr);
bool isRectVisibleInCurrentContext(const QRectF& rect);
// Whole device pixels of a user size; 0 becomes 1.
QSizeF deviceSizeInContext(GraphicsContext* context, double width, double height);

class ZBitmapContext : public ZCGContext, public ZCGLifeExtender {
public:
    ZBitmapContext();
    ~ZBitmapContext() override;

    // Pixel sides, 0 taken as 1: transparent, fill colour opaque black, origin top-left.
    bool create(uint64_t width, uint64_t height);
    QImage createImage() const;
    QSizeF pixelSize() const { return QSizeF(double(mWidth), double(mHeight)); }

private:
    std::unique_ptr<BitmapGraphicsContext> mBitmap;
    uint64_t mWidth = 0, mHeight = 0;
};

class ZCGStateSaver {
public:
    explicit ZCGStateSaver(GraphicsContext* context);
    explicit ZCGStateSaver(ZCGContext* context) : ZCGStateSaver(context ? context->cgContext() : nullptr) {}
    ~ZCGStateSaver();
    ZCGStateSaver(const ZCGStateSaver&) = delete;
    ZCGStateSaver& operator=(const ZCGStateSaver&) = delete;

private:
    GraphicsContext* mContext;
};

// Saves the state and flips about the horizontal line through the rect's middle.
class ZCGFlipSaver {
public:
    ZCGFlipSaver(GraphicsContext* context, const QRectF& rect);
    ZCGFlipSaver(ZCGContext* context, const QRectF& rect) : ZCGFlipSaver(context ? context->cgContext() : nullptr, rect)
    {
    }
    ~ZCGFlipSaver();
    ZCGFlipSaver(const ZCGFlipSaver&) = delete;
    ZCGFlipSaver& operator=(const ZCGFlipSaver&) = delete;

private:
    GraphicsContext* mContext;
};

// Makes the context current for drawing code that asks for the current one.
class ZNSContextForCG {
public:
    explicit ZNSContextForCG(GraphicsContext* context);
    ~ZNSContextForCG();
    ZNSContextForCG(const ZNSContextForCG&) = delete;
    ZNSContextForCG& operator=(const ZNSContextForCG&) = delete;

private:
    GraphicsContext* mSaved;
    bool mChanged;
};

// One page of a PDF while it is being drawn. Scopes nest; the innermost open one is known
// to page drawing (DVI pages then write their links). The outermost scope is also the
// active life extender and releases what was kept alive during it.
class ZCGOnePage : public ZCGLifeExtender {
public:
    ZCGOnePage(PDFGraphicsContext* context, const QRectF& mediaBox);
    ~ZCGOnePage();
    ZCGOnePage(const ZCGOnePage&) = delete;
    ZCGOnePage& operator=(const ZCGOnePage&) = delete;

    static ZCGOnePage* innermost();
    PDFGraphicsContext* context() const { return mContext; }
    const QRectF& mediaBox() const { return mMediaBox; }

private:
    ZCGOnePage* mPrevious;
    PDFGraphicsContext* mContext;
    QRectF mMediaBox;
    bool mBegan = false;
};

// Where written PDF data goes: appended to a data object, or into a file (replaced).
// No consumer when none is given or the file cannot be opened.
class ZCGDataConsumer {
public:
    explicit ZCGDataConsumer(ZNSMutableData* data);
    explicit ZCGDataConsumer(const QString& filePath);
    ~ZCGDataConsumer();
    ZCGDataConsumer(const ZCGDataConsumer&) = delete;
    ZCGDataConsumer& operator=(const ZCGDataConsumer&) = delete;

    QIODevice* consumer() const { return mDevice.get(); }

private:
    std::unique_ptr<QIODevice> mDevice;
};

void flipContextAroundY(GraphicsContext* context, double y);
void applyDrawParams(GraphicsContext* context, const SDrawParams& params);
// The rect the whole page fills so that the trimmed part fills the rect; clips to the rect
// when a trim is given.
void clipToTrim(GraphicsContext* context, const QRectF* trim, QRectF* fullRect, const QRectF& rect);

}  // namespace zkit

QRectF unitRectToTrimMargins(const QRectF& rect);
QRectF rectFromPoints(double x1, double y1, double x2, double y2);
QRectF rectFromCorners(const QPointF& a, const QPointF& b);
void cornersFromRect(const QRectF& rect, QPointF* lowerLeft, QPointF* upperRight);
