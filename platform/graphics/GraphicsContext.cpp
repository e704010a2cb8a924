/*
 * Draws shapes, images and text through a QPainter, or only measures them when there is none.
 * Drawing calls first add their area to mDrawn in device coordinates and then stop if mPainter is
 * null. Colours, alpha, clip, shadow and matrix are kept in mState, whose stack moves together
 * with the painter's own. A transparency group swaps mPainter for a painter on an image until the
 * group ends. The bitmap context paints on its own image, and the PDF context gets its painter
 * with the first page.
 */
#include "GraphicsContext.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <limits>

// One open transparency group. The image is declared before the painter, so the painter is
// destroyed first and never outlives what it paints on. base is not owned; it is the painter to
// return to.
struct GraphicsContext::Layer {
    QImage image;
    std::unique_ptr<QPainter> painter;
    QPainter* base = nullptr;
    double alpha = 1.0;
};

namespace {
// Not owned; a context that is destroyed while current clears it.
GraphicsContext* gCurrent = nullptr;

QPainter::CompositionMode compositionFor(GraphicsBlendMode mode)
{
    switch (mode) {
    case GraphicsBlendMode::Multiply: return QPainter::CompositionMode_Multiply;
    case GraphicsBlendMode::Screen: return QPainter::CompositionMode_Screen;
    case GraphicsBlendMode::Darken: return QPainter::CompositionMode_Darken;
    case GraphicsBlendMode::Lighten: return QPainter::CompositionMode_Lighten;
    case GraphicsBlendMode::Copy: return QPainter::CompositionMode_Source;
    case GraphicsBlendMode::Clear: return QPainter::CompositionMode_Clear;
    // Normal leaves the switch and gets the usual source-over, as would a value outside the enum.
    case GraphicsBlendMode::Normal: break;
    }
    return QPainter::CompositionMode_SourceOver;
}

}  // namespace

GraphicsContext::GraphicsContext(Kind kind, QPainter* painter) : mKind(kind), mPainter(painter)
{
    // Starts from the transform the painter already has, so both sides agree from the first call.
    if (mPainter)
        mState.matrix = mPainter->worldTransform();
}

GraphicsContext::~GraphicsContext()
{
    // Ending a group paints on its base painter, which must still exist. Members of a derived
    // class are already destroyed here, so a context that owns its painter ends its groups in its
    // own destructor.
    while (!mLayers.empty())
        endTransparencyGroup();
    if (gCurrent == this)
        gCurrent = nullptr;
}

std::unique_ptr<GraphicsContext> GraphicsContext::overPainter(QPainter* painter, Kind kind)
{
    // A measuring context has no painter, so that kind is refused here.
    if (!painter || kind == Kind::Measure)
        return nullptr;
    return std::make_unique<PainterGraphicsContext>(painter, kind);
}

GraphicsContext::Kind GraphicsContext::kindOfDevice(const QPaintDevice* device)
{
    if (!device)
        return Kind::Window;
    switch (device->devType()) {
    case QInternal::Image: return Kind::Bitmap;
    case QInternal::Printer: return Kind::Printer;
    default: break;
    }
    // A PDF writer is a paged device of its own kind; Qt gives it no device type of its own.
    return dynamic_cast<const QPdfWriter*>(device) ? Kind::PDF : Kind::Window;
}

// A null painter is accepted: the kind is then Window and the context only records.
PainterGraphicsContext::PainterGraphicsContext(QPainter* painter)
    : GraphicsContext(kindOfDevice(painter ? painter->device() : nullptr), painter)
{
}

PainterGraphicsContext::PainterGraphicsContext(QPainter* painter, Kind kind) : GraphicsContext(kind, painter) {}

PainterGraphicsContext::~PainterGraphicsContext() = default;

QPainter* GraphicsContext::painter() const
{
    return mPainter;
}
GraphicsContext* GraphicsContext::current()
{
    return gCurrent;
}
void GraphicsContext::setCurrent(GraphicsContext* context)
{
    gCurrent = context;
}

void GraphicsContext::saveState()
{
    mStack.push_back(mState);
    if (mPainter)
        mPainter->save();
}

void GraphicsContext::restoreState()
{
    // Without a matching saveState() the painter is left alone too, so a save made by the
    // painter's owner is not undone.
    if (mStack.empty())
        return;
    mState = mStack.back();
    mStack.pop_back();
    if (mPainter)
        mPainter->restore();
}

QTransform GraphicsContext::transform() const
{
    // The painter's matrix wins where there is one, so a transform set directly on it is seen.
    return mPainter ? mPainter->worldTransform() : mState.matrix;
}

void GraphicsContext::concat(const QTransform& matrix)
{
    if (mPainter) {
        // Both branches apply the new matrix before the existing one. After a move by 10,
        // concatenating a scale of 2 takes x = 1 to 2 and then to 12.
        mPainter->setWorldTransform(matrix, true);
        mState.matrix = mPainter->worldTransform();
    } else {
        mState.matrix = matrix * mState.matrix;
    }
}

void GraphicsContext::clipToRect(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    clipToPath(path);
}

void GraphicsContext::clipToPath(const QPainterPath& path)
{
    // The clip is stored in device coordinates, so a later concat() does not move it.
    const QPainterPath device = transform().map(path);
    mState.deviceClip = mState.clipped ? mState.deviceClip.intersected(device) : device;
    mState.clipped = true;
    // The first clip replaces and later ones intersect, so the clip can only shrink until a state
    // is restored.
    if (mPainter)
        mPainter->setClipPath(path, mPainter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

// Answers in user coordinates: the painter's clip if it has one, else the recorded clip or the
// whole device mapped back through the inverse matrix.
QRectF GraphicsContext::clipBoundingBox() const
{
    if (mPainter && mPainter->hasClipping())
        return mPainter->clipBoundingRect();
    QRectF device;
    if (mState.clipped && !mPainter)
        device = mState.deviceClip.boundingRect();
    else if (mPainter && mPainter->device())
        device = QRectF(0, 0, mPainter->device()->width(), mPainter->device()->height());
    else {
        // With neither clip nor device the area counts as unlimited, given as a very large
        // rectangle around the origin.
        const double big = 1e9;
        return QRectF(-big, -big, 2 * big, 2 * big);
    }
    bool invertible = false;
    const QTransform inverse = transform().inverted(&invertible);
    // A matrix that cannot be inverted, such as a scale of 0, gives an empty rectangle.
    return invertible ? inverse.mapRect(device) : QRectF();
}

void GraphicsContext::setFillColor(const QColor& color)
{
    mState.fill = color;
}
void GraphicsContext::setStrokeColor(const QColor& color)
{
    mState.stroke = color;
}
void GraphicsContext::setLineWidth(double width)
{
    mState.lineWidth = width;
}
QColor GraphicsContext::fillColor() const
{
    return mState.fill;
}
double GraphicsContext::alpha() const
{
    return mState.alpha;
}
GraphicsBlendMode GraphicsContext::blendMode() const
{
    return mState.blend;
}

void GraphicsContext::setAlpha(double alpha)
{
    mState.alpha = std::clamp(alpha, 0.0, 1.0);
    if (mPainter)
        mPainter->setOpacity(mState.alpha);
}

void GraphicsContext::setBlendMode(GraphicsBlendMode mode)
{
    mState.blend = mode;
    if (mPainter)
        mPainter->setCompositionMode(compositionFor(mode));
}

// Only stores the values; paintShape() reads them later. A colour with alpha 0 turns the shadow
// off, and a negative blur counts as 0.
void GraphicsContext::setShadow(const QPointF& offset, double blur, const QColor& color)
{
    mState.shadowOffset = offset;
    mState.shadowBlur = std::max(0.0, blur);
    mState.shadowColor = color;
}

// Grows mDrawn by the part of the rectangle inside the clip's bounding box. With no transform and
// a clip of 50 by 50 at the origin, a 20 by 20 rectangle at (40, 40) adds only 10 by 10. A clip
// that is not a rectangle can make the result larger than what is painted.
void GraphicsContext::record(const QRectF& userRect)
{
    QRectF device = transform().mapRect(userRect);
    if (mState.clipped)
        device = device.intersected(mState.deviceClip.boundingRect());
    if (device.isEmpty())
        return;
    mDrawn = mDrawn.isEmpty() ? device : mDrawn.united(device);
}

// A stroke is first turned into its outline, so fills and strokes share the same recording, shadow
// and painting. The shadow's area is recorded before the painter check, so measuring includes it.
void GraphicsContext::paintShape(const QPainterPath& path, bool fill)
{
    QPainterPath shape = path;
    if (!fill) {
        QPainterPathStroker stroker;
        stroker.setWidth(mState.lineWidth);
        shape = stroker.createStroke(path);
    }
    const bool shadow = mState.shadowColor.alpha() > 0;
    if (shadow)
        record(shape.boundingRect()
                   .translated(mState.shadowOffset)
                   .adjusted(-mState.shadowBlur, -mState.shadowBlur, mState.shadowBlur, mState.shadowBlur));
    record(shape.boundingRect());
    if (!mPainter)
        return;
    if (shadow) {
        // Stacked, widening copies of falling alpha stand for the blur.
        const int steps = mState.shadowBlur > 0 ? 4 : 1;
        QColor c = mState.shadowColor;
        // Each copy gets an equal share of the alpha, and their overlap makes the middle denser
        // than the rim. A blur of 8 gives pen widths 16, 12, 8 and 4, which widen the shape by 8,
        // 6, 4 and 2 on each side; the widest matches the recorded margin.
        c.setAlphaF(c.alphaF() / steps);
        for (int i = steps; i >= 1; --i) {
            QPainterPath copy = shape.translated(mState.shadowOffset);
            if (steps > 1) {
                QPainterPathStroker grow;
                grow.setWidth(2 * mState.shadowBlur * i / steps);
                copy = copy.united(grow.createStroke(copy));
            }
            mPainter->fillPath(copy, c);
        }
    }
    mPainter->fillPath(shape, fill ? mState.fill : mState.stroke);
}

void GraphicsContext::fillPath(const QPainterPath& path)
{
    paintShape(path, true);
}
void GraphicsContext::strokePath(const QPainterPath& path)
{
    paintShape(path, false);
}

void GraphicsContext::fillRect(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    fillPath(path);
}

void GraphicsContext::strokeRect(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    strokePath(path);
}

// A cleared area counts as drawn. The painter's mode is switched for this one fill and then put
// back, so the blend mode in mState stays true.
void GraphicsContext::clearRect(const QRectF& rect)
{
    record(rect);
    if (!mPainter)
        return;
    const auto mode = mPainter->compositionMode();
    mPainter->setCompositionMode(QPainter::CompositionMode_Clear);
    mPainter->fillRect(rect, Qt::transparent);
    mPainter->setCompositionMode(mode);
}

void GraphicsContext::drawLinearShading(const QRectF& rect, const QPointF& from, const QPointF& to, const QColor& c0,
                                        const QColor& c1)
{
    record(rect);
    if (!mPainter)
        return;
    // The end colours continue beyond the two points, so the whole rectangle is filled.
    QLinearGradient gradient(from, to);
    gradient.setColorAt(0, c0);
    gradient.setColorAt(1, c1);
    mPainter->fillRect(rect, gradient);
}

void GraphicsContext::drawImage(const QRectF& rect, const QImage& image)
{
    record(rect);
    if (mPainter && !image.isNull())
        mPainter->drawImage(rect, image);
}

void GraphicsContext::drawText(const QPointF& baseline, const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    // The metrics give a box relative to the start of the baseline, so moving it by that point
    // places it in user coordinates.
    record(metrics.boundingRect(text).translated(baseline));
    if (!mPainter)
        return;
    mPainter->setFont(font);
    // Qt draws glyphs with the pen, so the fill colour has to be set there.
    mPainter->setPen(mState.fill);
    mPainter->drawText(baseline, text);
}

// Collects the following drawing in an image of the device's size, which endTransparencyGroup()
// lays down as one picture. The alpha is taken now and applied once to the whole, so overlapping
// shapes inside the group do not show through each other because of it.
void GraphicsContext::beginTransparencyGroup()
{
    auto layer = std::make_unique<Layer>();
    layer->alpha = mState.alpha;
    layer->base = mPainter;
    if (mPainter && mPainter->device()) {
        QPaintDevice* device = mPainter->device();
        layer->image = QImage(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
        layer->image.fill(Qt::transparent);
        layer->painter = std::make_unique<QPainter>(&layer->image);
        layer->painter->setRenderHints(mPainter->renderHints());
        // The clip is mapped to device coordinates and set while the new painter still has no
        // transform; set after the transform, it would be mapped twice.
        if (mPainter->hasClipping())
            layer->painter->setClipPath(mPainter->worldTransform().map(mPainter->clipPath()));
        layer->painter->setWorldTransform(mPainter->worldTransform());
        layer->painter->setCompositionMode(compositionFor(mState.blend));
        mPainter = layer->painter.get();
    }
    // A layer is stored even without a painter, so begin and end stay paired while measuring.
    mLayers.push_back(std::move(layer));
}

void GraphicsContext::endTransparencyGroup()
{
    if (mLayers.empty())
        return;
    std::unique_ptr<Layer> layer = std::move(mLayers.back());
    mLayers.pop_back();
    if (!layer->painter)
        return;
    // Painting on the image has to be finished before the image is drawn.
    layer->painter->end();
    mPainter = layer->base;
    mPainter->save();
    // The image is already in device coordinates and was clipped while it was painted, so it goes
    // down without transform or clip. The save and restore around it keep the base painter's own
    // settings.
    mPainter->resetTransform();
    mPainter->setClipping(false);
    mPainter->setOpacity(layer->alpha);
    mPainter->drawImage(QPointF(0, 0), layer->image);
    mPainter->restore();
}

// A size below 1 is raised to 1. If the image cannot be allocated no painter is made, isValid() is
// false and drawing only records.
BitmapGraphicsContext::BitmapGraphicsContext(int width, int height)
    : GraphicsContext(Kind::Bitmap, nullptr),
      mImage(std::make_unique<QImage>(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied))
{
    if (mImage->isNull())
        return;
    mImage->fill(Qt::transparent);
    mOwnPainter = std::make_unique<QPainter>(mImage.get());
    mOwnPainter->setRenderHint(QPainter::Antialiasing);
    mOwnPainter->setRenderHint(QPainter::SmoothPixmapTransform);
    mPainter = mOwnPainter.get();
}

BitmapGraphicsContext::~BitmapGraphicsContext()
{
    // Open groups still paint on mOwnPainter, so they end before it does.
    while (!mLayers.empty())
        endTransparencyGroup();
    if (mOwnPainter)
        mOwnPainter->end();
}

bool BitmapGraphicsContext::isValid() const
{
    return mOwnPainter != nullptr;
}

// The copy is independent of later drawing. What an open transparency group has painted is not in
// it until that group ends.
QImage BitmapGraphicsContext::copyImage() const
{
    if (!mOwnPainter)
        return QImage();
    // The raster engine writes through to the image; a copy sees every finished operation.
    return mImage->copy();
}

PDFGraphicsContext::PDFGraphicsContext(QPdfWriter* writer) : GraphicsContext(Kind::PDF, nullptr), mWriter(writer)
{
    // At 72 units per inch one device unit is one point, the unit of the media box.
    if (mWriter)
        mWriter->setResolution(72);
}

PDFGraphicsContext::~PDFGraphicsContext()
{
    close();
}

bool PDFGraphicsContext::beginPage(const QRectF& mediaBox)
{
    // Pages do not nest, and none can be added after close().
    if (!mWriter || mInPage || mClosed)
        return false;
    // The layout has to be set before the page is started, as it applies to the page that begins
    // next.
    mWriter->setPageLayout(QPageLayout(QPageSize(mediaBox.size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    // Starting the painter opens the first page by itself; newPage() is needed only from the
    // second on, or a blank page would come first. If the start fails the count stays 0 and a
    // later call can try again.
    if (mPageCount == 0) {
        auto painter = std::make_unique<QPainter>();
        if (!painter->begin(mWriter))
            return false;
        painter->setRenderHint(QPainter::Antialiasing);
        mOwnPainter = std::move(painter);
        mPainter = mOwnPainter.get();
    } else if (!mWriter->newPage()) {
        return false;
    }
    ++mPageCount;
    mInPage = true;
    // Saved before the move so that endPage() can undo it. A media box starting at (10, 20) has
    // that point moved to the page's corner.
    saveState();
    translate(-mediaBox.x(), -mediaBox.y());
    return true;
}

void PDFGraphicsContext::endPage()
{
    if (!mInPage)
        return;
    mInPage = false;
    // Groups end before the states are restored, since restoreState() acts on the current painter,
    // which would otherwise be a group's. Unwinding the whole stack also covers saves the caller
    // left open, so nothing carries over to the next page.
    while (!mLayers.empty())
        endTransparencyGroup();
    while (!mStack.empty())
        restoreState();
}

// Can be called again without effect, as the destructor does after an explicit close. The writer
// is not owned and must live until then, because ending the painter finishes the document.
void PDFGraphicsContext::close()
{
    endPage();
    mClosed = true;
    if (mOwnPainter && mOwnPainter->isActive())
        mOwnPainter->end();
    mOwnPainter.reset();
    // The painter is gone, so later drawing calls only record.
    mPainter = nullptr;
}

// With a null painter the drawing calls stop after record(), which leaves the measured area in
// mDrawn.
MeasuringGraphicsContext::MeasuringGraphicsContext() : GraphicsContext(Kind::Measure, nullptr) {}
MeasuringGraphicsContext::~MeasuringGraphicsContext() = default;
