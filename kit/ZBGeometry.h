// Screen, window and view geometry: display resolution, points to pixels, view scaling, and
// where windows go. Screen coordinates have their origin at the bottom left of the first
// screen with y upwards; top-down coordinates (Qt's global ones) at its top left, y down.
// Window frames are remembered relative to the first screen's visible frame.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QScreen;
class QWidget;

struct ZScreen {
    QRectF frame;         // screen coordinates
    QRectF visibleFrame;  // without panels and docks
};
using ZScreenList = std::vector<ZScreen>;

// The attached screens, the first (primary) one first.
ZScreenList currentScreens();

double mainDisplayDotsPerInch();
double screenDotsPerInch(const QScreen* screen);
// Pixel height over physical height, times 1600/63 (a fallback of 72 without a size).
double dotsPerInchOfDisplay(double pixelHeight, double physicalHeightMM);
void setManualScreenResolution(bool flag, double dotsPerInch);
void getManualScreenResolution(bool* flag, double* dotsPerInch);
double effectiveScreenDotsPerInch();

double screenPixelsForPoints(double value);
double unitScaleForViewScaling(double viewScaling);
double viewScalingForUnitScale(double unitScale);

// A view whose unit square can be scaled in its superview (the text views, page views).
class ZBScalableView {
public:
    virtual ~ZBScalableView() = default;
    virtual QSizeF unitSizeInSuperview() const = 0;
    virtual void scaleUnitSquareToSize(const QSizeF& factor) = 0;
};
QSizeF unitWidthInSuperview(const ZBScalableView& view);
double viewScalingOfView(const ZBScalableView& view);
void setViewScalingOfView(ZBScalableView& view, double viewScaling);
// The origin of the visible part of the view's document, in its units; (0, 0) outside a
// scroll area.
QPointF visibleDocumentRect(const QWidget* view);
// The offset from the view's coordinates to the other view's (the window's for null).
QPointF convertOffsetToView(const QWidget* view, const QWidget* other, const QPointF& offset);

QPointF windowPointFromScreen(const QWidget* window, const QPointF& point);
QPointF windowPointToScreen(const QWidget* window, const QPointF& point);
QPointF viewPointFromScreen(const QWidget* view, const QPointF& point);
QRectF viewRectToScreen(const QWidget* view, const QRectF& rect);
QRectF flipRectToFirstScreen(const QRectF& rect, const ZScreenList& screens = currentScreens());

QRectF relativeFrameOfRect(const QRectF& topDownRect, const ZScreenList& screens = currentScreens());
QRectF frameFromRelativeFrame(const QRectF& relativeFrame, const ZScreenList& screens = currentScreens());
QRectF relativeWindowFrame(const QWidget* window, const ZScreenList& screens = currentScreens());
bool moveRectIntoRect(QRectF* rect, bool shrinkAllowed, const QRectF& bounds);
bool isRectOnScreens(const QRectF& rect, const ZScreenList& screens = currentScreens());
// True when the remembered frame is left as it is; false when it was moved onto a screen.
bool fitFrameOnBestScreen(QRectF* relativeFrame, std::optional<QSizeF> minimumSize = std::nullopt,
                          const ZScreenList& screens = currentScreens());
// The frame (screen coordinates) a window of that minimum width gets for the relative
// frame, cascaded by the index; the index is updated.
QRectF placedWindowFrame(double minimumWidth, long* cascadeIndex, double stepX, double stepY,
                         const QRectF& relativeFrame, const ZScreenList& screens = currentScreens());
void placeWindowFrame(QWidget* window, long* cascadeIndex, double stepX, double stepY, const QRectF& relativeFrame,
                      const ZScreenList& screens = currentScreens());
// Screen coordinates of a window's frame and back.
QRectF windowScreenFrame(const QWidget* window, const ZScreenList& screens = currentScreens());
void setWindowScreenFrame(QWidget* window, const QRectF& frame, const ZScreenList& screens = currentScreens());
