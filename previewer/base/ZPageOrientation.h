// Page orientation codes (quarter turns and a mirror within the paper frame), the paper fit
// tests of the paper-size check and the alert for content far larger than its paper.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cstdint>

class QObject;
class QPainter;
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
bool placedPageFitsOnlyRotated(double pageWidth, double pageHeight, double paperWidth, double paperHeight,
                               const SViewAdjust& placement);

// The scaling alert's timer for a document, installed by the page panel.
using ZScalingAlertStarter = void (*)(QObject* document);
void setScalingAlertStarter(ZScalingAlertStarter starter);
// Starts it when the content is more than 4 times the paper in both directions.
void startScalingAlertIfOversized(QObject* document, double contentWidth, double contentHeight, double paperWidth,
                                  double paperHeight);
