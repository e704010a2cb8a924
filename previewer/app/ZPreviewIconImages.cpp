/*
 * Draws the previewer's two mode icons in code and turns icon images into QIcons. A request by
 * name and size goes to the cache first, then to the text or the graphics drawing, and other names
 * are passed on to moreIconImageNamed. The text icon is described by a spec, turned into
 * attributed text and drawn once for each backing scale; the graphics icon takes its measures from
 * a geometry rounded to whole units. Sizes are in points, laid out on a grid of 16 and scaled from
 * there.
 */
#include "ZPreviewIconImages.h"

#include "GraphicsContext.h"
#include "ZKitCGContext.h"
#include "ZKitColors.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>

#include <cmath>

ZSampleText sampleTextWithSpec(const SSampleTextSpec& spec)
{
    const QString* name = spec.fontName ? &*spec.fontName : nullptr;
    ZSampleText text(QChar(spec.character), name, spec.fontSize);
    // Opaque black is left unset, because drawSampleText falls back to black when there is no
    // foreground.
    if (spec.textColor && spec.textColor->isValid() &&
        !(spec.textColor->red() == 0 && spec.textColor->green() == 0 && spec.textColor->blue() == 0 &&
          spec.textColor->alpha() == 255))
        text.attributes.setForeground(*spec.textColor);
    if (spec.baselineOffset != 0)
        text.setDoubleAttribute(QTextFormat::Property(kSampleBaselineOffsetProperty), spec.baselineOffset);
    // The width alone switches the shadow on; height and colour are stored only along with it.
    if (spec.shadowWidth != 0) {
        text.setAttribute(QTextFormat::Property(kSampleShadowOffsetProperty),
                          QPointF(spec.shadowWidth, spec.shadowHeight));
        text.setAttribute(QTextFormat::Property(kSampleShadowColorProperty), spec.shadowColor);
    }
    return text;
}

namespace {

// The text at the point (its line's top left): the shadow first, as a second drawing, then
// the text, slanted about its baseline.
void drawSampleText(GraphicsContext* context, const ZSampleText& text, const QPointF& point)
{
    const QFont font = text.attributes.font();
    const QFontMetricsF metrics(font);
    const double raise = text.attributes.doubleProperty(kSampleBaselineOffsetProperty);
    // The point is the top of the line, so the ascent leads down to the baseline. A positive raise
    // lifts the text, and the -1 of the text mode icon lowers it by one unit.
    const QPointF baseline(point.x(), point.y() + metrics.ascent() - raise);
    const double slant = text.attributes.doubleProperty(kSampleObliquenessProperty);
    const QColor colour = text.attributes.hasProperty(QTextFormat::ForegroundBrush)
                              ? text.attributes.foreground().color()
                              : QColor(Qt::black);
    const auto drawAt = [&](const QPointF& origin, const QColor& c) {
        context->saveState();
        context->translate(origin.x(), origin.y());
        // The origin already lies on the baseline, so the slant leaves the baseline in place: at
        // 0.3, a spot 10 units above it moves 3 units to the right.
        if (slant != 0)
            context->concat(QTransform(1, 0, -slant, 1, 0, 0));  // the top leans to the right
        context->setFillColor(c);
        context->drawText(QPointF(0, 0), text.string, font);
        context->restoreState();
    };
    if (text.attributes.hasProperty(kSampleShadowOffsetProperty)) {
        const QPointF offset = text.attributes.property(kSampleShadowOffsetProperty).toPointF();
        const QColor shadow = text.attributes.property(kSampleShadowColorProperty).value<QColor>();
        // The shadow height counts upwards while y here grows downwards, hence the sign change:
        // the offset (1, -1) puts the shadow one unit right and one unit down.
        drawAt(baseline + QPointF(offset.x(), -offset.y()), shadow);
    }
    drawAt(baseline, colour);
}

}  // namespace

ZIconImage textIconImage(const ZSampleText& text, double size, double scale, const QPointF& point)
{
    ZIconImage image;
    const int points = int(std::lround(size));
    for (int backing = 1; backing <= 2; ++backing) {
        ZScaledBitmap bitmap(points, points, backing);
        GraphicsContext* context = bitmap.cgContext();
        // A scale without a context leaves its image null, and iconFromIconImage skips it.
        if (!context)
            continue;
        context->saveState();
        context->scale(scale, scale);
        {
            zkit::ZNSContextForCG current(context);
            drawSampleText(context, text, point);
        }
        context->restoreState();
        (backing == 1 ? image.rep1x : image.rep2x) = bitmap.makeNSImage();
    }
    return image;
}

QRectF roundRectToIntegral(const QRectF& rect)
{
    // The edges are rounded rather than the size, so each lands on its nearest whole unit: x 2.4
    // with width 3.3 runs from 2 to 6 and becomes 4 wide, not 3.
    const double x = std::round(rect.x()), y = std::round(rect.y());
    return QRectF(x, y, std::round(rect.x() + rect.width()) - x, std::round(rect.y() + rect.height()) - y);
}

SGraphicsModeIconGeometry graphicsModeIconGeometry(double s)
{
    // Size 16 gives the frame (2, 3, 12, 12), line width 1 and dashes of 3 on and 2 off. Size 24
    // gives (3, 5, 18, 18), line width 2 and dashes of 5 and 3, as halves round up.
    const double u = s / 16;
    SGraphicsModeIconGeometry g;
    g.frame = roundRectToIntegral(QRectF(2 * u, 3 * u, 12 * u, 12 * u));
    g.lineWidth = std::round(u);
    g.fill = g.frame.adjusted(g.lineWidth, g.lineWidth, -g.lineWidth, -g.lineWidth);
    g.dashOn = std::round(3 * u);
    g.dashOff = std::round(2 * u);
    return g;
}

void ZGraphicsModeIconImage_Maker::draw(GraphicsContext* context, double size)
{
    if (!context)
        return;
    const SGraphicsModeIconGeometry g = graphicsModeIconGeometry(size);
    context->saveState();
    QColor fill = selectionColor(true);
    // The fill is made opaque whatever alpha the selection colour has.
    fill.setAlpha(255);
    context->setFillColor(fill);
    context->fillRect(g.fill);
    // The dashed line inside the frame, phase 0, black with its own alpha.
    const double w = g.lineWidth > 0 ? g.lineWidth : 1;
    // Half the line width moves the path inwards, so the stroke's outer side lies on the frame and
    // its inner side meets the fill. At size 16 the left line is centred on 2.5 and covers 2 to 3,
    // where the fill begins.
    const double h = w / 2;
    QPainterPath outline;
    outline.addRect(g.frame.adjusted(h, h, -h, -h));
    QPainterPathStroker stroker;
    stroker.setWidth(w);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    // The stroker counts dashes in line widths, so the lengths are divided by w; at size 24 the
    // pattern is 2.5 and 1.5. A line width rounded to 0 has been replaced by 1, which keeps this
    // division valid.
    stroker.setDashPattern(QList<qreal>{g.dashOn / w, g.dashOff / w});
    stroker.setDashOffset(0);
    context->setFillColor(Qt::black);
    context->fillPath(stroker.createStroke(outline));
    context->restoreState();
}

ZIconImagePtr previewIconImageNamed(const QString& name, int size)
{
    const QString key = iconCacheKey(name, size);
    if (ZIconImagePtr cached = cachedIconImage(key))
        return cached;
    if (name == QLatin1String("Image_TextMode")) {
        SSampleTextSpec spec;
        spec.character = u'A';
        spec.fontSize = 16.0;
        spec.textColor = QColor(Qt::black);
        spec.shadowWidth = 1.0;
        spec.shadowHeight = -1.0;
        spec.shadowColor = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
        spec.baselineOffset = -1.0;
        spec.scaleFactor = 1.0;
        spec.pointX = 2.0;
        spec.pointY = -1.5;
        ZSampleText text = sampleTextWithSpec(spec);
        // The spec carries no slant as sampleTextWithSpec reads it, so it is set on the finished
        // text.
        text.setDoubleAttribute(QTextFormat::Property(kSampleObliquenessProperty), 0.3);
        // The spec's measures are for size 16; at size 32 the factor of 2 enlarges font, position
        // and shadow alike.
        return cacheIconImage(
            key, textIconImage(text, size, size / 16.0 * spec.scaleFactor, QPointF(spec.pointX, spec.pointY)));
    }
    if (name == QLatin1String("Image_GraphicsMode"))
        return ZGraphicsModeIconImage_Maker().makeImage(name, size);
    return moreIconImageNamed(name, size);
}

void installPreviewIconImages()
{
    // previewIcon calls previewIconImageNamed directly and does not depend on this registration.
    setIconImageLookup(previewIconImageNamed);
}

QIcon iconFromIconImage(const ZIconImagePtr& image)
{
    QIcon icon;
    if (!image)
        return icon;
    // Both images go into one icon with their own pixel ratios, so Qt can choose the one that
    // suits the screen.
    for (const QImage* rep : {&image->rep1x, &image->rep2x}) {
        if (rep->isNull())
            continue;
        QPixmap pixmap = QPixmap::fromImage(*rep);
        pixmap.setDevicePixelRatio(rep->devicePixelRatio());
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon previewIcon(const QString& name, int size)
{
    return iconFromIconImage(previewIconImageNamed(name, size));
}
