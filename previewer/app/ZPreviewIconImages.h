// The previewer's own toolbar images, drawn in code at the size a control asks for (once at
// backing scale 1, once at 2) and kept in the kit's icon cache: the oblique "A" of the text
// selection mode and the dashed marquee of the graphics selection mode. Every other name goes
// to the kit's second set (the bookmark menu and the split buttons).
#pragma once

#include "ZIconImages.h"
#include "ZNSTextBox.h"

#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

// A one-character text icon.
struct SSampleTextSpec {
    char16_t character = u'A';
    std::optional<QString> fontName;  // none: the sample text's "Monaco", else "Courier"
    double fontSize = 16;
    std::optional<QColor> textColor;           // black or none: the default colour
    double shadowWidth = 0, shadowHeight = 0;  // y up; a width of 0 means no shadow
    QColor shadowColor;
    double baselineOffset = 0;
    double scaleFactor = 1;
    double pointX = 0, pointY = 0;
};

// Text attributes the kit's format has no property for.
enum : int {
    kSampleShadowOffsetProperty = QTextFormat::UserProperty + 0x5301,    // QPointF, y up
    kSampleShadowColorProperty = QTextFormat::UserProperty + 0x5302,     // QColor
    kSampleBaselineOffsetProperty = QTextFormat::UserProperty + 0x5303,  // double, up
    kSampleObliquenessProperty = QTextFormat::UserProperty + 0x5304,     // double
};

// The sample text of the description: font, colour, baseline offset and shadow.
ZSampleText sampleTextWithSpec(const SSampleTextSpec& spec);

// The previewer's lookup (installed as the kit's): the cached image, the two mode images,
// else the kit's second set; none for a name nobody knows.
ZIconImagePtr previewIconImageNamed(const QString& name, int size);
void installPreviewIconImages();

// The text drawn at the point (its line's top left) into a size × size bitmap at backing
// scales 1 and 2, its drawing scaled by the scale.
ZIconImage textIconImage(const ZSampleText& text, double size, double scale, const QPointF& point);

// Both corners to the nearest whole point.
QRectF roundRectToIntegral(const QRectF& rect);

// What the graphics-mode image draws at a size: the frame, the selection-coloured fill
// inside it, the line width and the dash lengths.
struct SGraphicsModeIconGeometry {
    QRectF frame;
    QRectF fill;
    double lineWidth;
    double dashOn;
    double dashOff;
};
SGraphicsModeIconGeometry graphicsModeIconGeometry(double size);

class ZGraphicsModeIconImage_Maker : public ZIconImageMaker {
public:
    void draw(GraphicsContext* context, double size) override;
};

// The image as an icon with its pixmaps at pixel ratios 1 and 2; an empty icon without one.
QIcon iconFromIconImage(const ZIconImagePtr& image);
QIcon previewIcon(const QString& name, int size);
