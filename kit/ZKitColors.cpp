/*
 * Moves colours between component arrays, ZColor objects and a context's stroke and fill state,
 * draws framed swatches, and sizes bitmaps in points. The setters and drawing helpers skip a null
 * context and leave what they set in place, so a caller that needs the old state saves it.
 */
#include "ZKitColors.h"

#include <QGuiApplication>
#include <QPalette>

#include "GraphicsContext.h"
#include "ZAttrString.h"

#include <cmath>

void getRGBAOfColor(ZRGBA* out, const ZColor* color)
{
    *out = color ? ZRGBA{color->red, color->green, color->blue, color->alpha} : ZRGBA{0, 0, 0, 1};
}

// Null equals nothing, not even another null, and alpha is not compared.
bool colorsAreEqual(const ZColor* a, const ZColor* b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    return std::abs(a->red - b->red) <= 0.001 && std::abs(a->green - b->green) <= 0.001 &&
           std::abs(a->blue - b->blue) <= 0.001;
}

// Null is not black here, although getRGBAOfColor reads null as black.
bool colorIsBlack(const ZColor* c)
{
    return c && std::abs(c->red) <= 0.001 && std::abs(c->green) <= 0.001 && std::abs(c->blue) <= 0.001;
}

bool colorIsWhite(const ZColor* c)
{
    return c && std::abs(1 - c->red) <= 0.001 && std::abs(1 - c->green) <= 0.001 && std::abs(1 - c->blue) <= 0.001;
}

std::shared_ptr<const ZColor> colorWithRGBA(const double rgb[3], double alpha)
{
    return ZColor::make(rgb[0], rgb[1], rgb[2], alpha);
}

namespace {
QColor qcolor(double r, double g, double b, double a)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
}  // namespace

void setStrokeRGB(GraphicsContext* context, const double rgb[3], double alpha)
{
    if (context)
        context->setStrokeColor(qcolor(rgb[0], rgb[1], rgb[2], alpha));
}

void setFillRGB(GraphicsContext* context, const double rgb[3], double alpha)
{
    if (context)
        context->setFillColor(qcolor(rgb[0], rgb[1], rgb[2], alpha));
}

void setStrokeNSColor(GraphicsContext* context, const ZColor* color, double alpha)
{
    ZRGBA c;
    getRGBAOfColor(&c, color);
    if (context)
        context->setStrokeColor(qcolor(c.red, c.green, c.blue, alpha >= 0 ? alpha : c.alpha));
}

void setFillNSColor(GraphicsContext* context, const ZColor* color, double alpha)
{
    ZRGBA c;
    getRGBAOfColor(&c, color);
    if (context)
        context->setFillColor(qcolor(c.red, c.green, c.blue, alpha >= 0 ? alpha : c.alpha));
}

// For (0.2, 0.4, 0.6), k is 0.4 and the inks are 0.4 / 0.6 = 0.667, 0.2 / 0.6 = 0.333 and 0. Near
// black the inks stay 0, which avoids dividing by almost nothing.
void rgbToCMYK(ZCMYK* out, const double rgb[3])
{
    const double k = std::min({1.0, 1 - rgb[0], 1 - rgb[1], 1 - rgb[2]});
    *out = ZCMYK{0, 0, 0, k};
    if (1 - k > 0.001) {
        out->cyan = (1 - k - rgb[0]) / (1 - k);
        out->magenta = (1 - k - rgb[1]) / (1 - k);
        out->yellow = (1 - k - rgb[2]) / (1 - k);
    }
}

void strokeRectInside(GraphicsContext* context, const QRectF& rect, double width)
{
    if (!context || width <= 0)
        return;
    // A stroke is centred on its path, so the path moves in by half the width on each side.
    const double h = width / 2;
    context->setLineWidth(width);
    context->strokeRect(rect.adjusted(h, h, -h, -h));
}

void drawFrameProgram(GraphicsContext* context, const signed char* program, const QRectF& rect)
{
    QRectF current = rect;
    for (const signed char* p = program; p; p += 2) {
        if (p[0] < 0)
            break;
        if (p[0] == 'd') {
            if (context)
                context->fillRect(current);
        } else if (p[0] > 0) {
            strokeRectInside(context, current, std::round(double(p[0])));
        }
        if (p[1] < 0)
            break;
        if (p[1] > 0) {
            const double n = std::round(double(p[1]));
            current.adjust(n, n, -n, -n);
        }
    }
}

ZScaledBitmap::ZScaledBitmap(int width, int height, double scale) : mPointWidth(width), mPointHeight(height)
{
    const double s = scale > 0 ? scale : 1;
    // 17 points at scale 1.5 give 25.5, rounded to 26 pixels, so the size becomes just under
    // 17.333 points; rounding again below restores 26. A side of 0 ends as 1 pixel through create.
    mImageSize = QSizeF(std::round(width * s) / s - 0.000001, std::round(height * s) / s - 0.000001);
    if (create(uint64_t(std::lround(mImageSize.width() * s)), uint64_t(std::lround(mImageSize.height() * s))))
        cgContext()->scale(s, s);
}

QImage ZScaledBitmap::makeNSImage() const
{
    QImage image = createImage();
    // The ratio comes from the real pixels, 26 / 17 for 17 points at scale 1.5, so the image
    // measures the asked width in points.
    if (!image.isNull() && mPointWidth > 0)
        image.setDevicePixelRatio(double(image.width()) / mPointWidth);
    return image;
}

QColor selectionColor(bool active)
{
    return QGuiApplication::palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
}
