// Small drawing helpers: colours as calibrated components, CMYK, framed swatches from a tiny
// byte program, and a bitmap measured in points at a backing scale.
#pragma once

#include "ZKitCGContext.h"
#include "ZRGBA.h"

#include <QColor>
#include <QImage>
#include <QSizeF>

#include <memory>

class ZColor;
class GraphicsContext;

struct ZCMYK {
    double cyan = 0, magenta = 0, yellow = 0, black = 0;
};

// Null gives opaque black.
void getRGBAOfColor(ZRGBA* out, const ZColor* color);
bool colorsAreEqual(const ZColor* a, const ZColor* b);
bool colorIsBlack(const ZColor* color);
bool colorIsWhite(const ZColor* color);
std::shared_ptr<const ZColor> colorWithRGBA(const double rgb[3], double alpha);
void setStrokeRGB(GraphicsContext* context, const double rgb[3], double alpha);
void setFillRGB(GraphicsContext* context, const double rgb[3], double alpha);
// An alpha of 0 or more replaces the colour's own.
void setStrokeNSColor(GraphicsContext* context, const ZColor* color, double alpha);
void setFillNSColor(GraphicsContext* context, const ZColor* color, double alpha);
void rgbToCMYK(ZCMYK* out, const double rgb[3]);
// The selection colour: the selected-text background while active, else the inactive one.
QColor selectionColor(bool active);

// Strokes with the line kept inside the rect.
void strokeRectInside(GraphicsContext* context, const QRectF& rect, double width);
// Pairs of (action, inset) until a negative byte: 'd' fills, n > 0 strokes n wide inside.
void drawFrameProgram(GraphicsContext* context, const signed char* program, const QRectF& rect);

class ZScaledBitmap : public zkit::ZBitmapContext {
public:
    ZScaledBitmap(int width, int height, double scale);
    // The pixels with their size in points.
    QImage makeNSImage() const;
    QSizeF imageSize() const { return mImageSize; }
    QSizeF pointSize() const { return QSizeF(mPointWidth, mPointHeight); }

private:
    double mPointWidth, mPointHeight;
    QSizeF mImageSize;
};
