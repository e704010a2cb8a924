#include "ZBShading.h"

#include "GraphicsContext.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

void componentsOf(const QColor& color, double* out)
{
    const QColor rgb = color.toRgb();
    out[0] = rgb.redF();
    out[1] = rgb.greenF();
    out[2] = rgb.blueF();
    out[3] = rgb.alphaF();
}

double unit(double v)
{
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

}  // namespace

void ZBCGShading::setAxialPts(const QPointF& start, const QPointF& end)
{
    mPoints[0] = start;
    mPoints[1] = end;
    mRadialDrawing = false;
}

void ZBCGShading::setRadialCenters_radiuses(const QPointF& start, const QPointF& end, double r0, double r1)
{
    mPoints[0] = start;
    mPoints[1] = end;
    mRadiuses[0] = r0;
    mRadiuses[1] = r1;
    mRadialDrawing = true;
}

void ZBCGShading::setExtends(bool start, bool end)
{
    mExtends[0] = start;
    mExtends[1] = end;
}

void ZBCGShading::fillGradient(QGradient& gradient)
{
    if (!mSegments)
        mSegments = std::max<uint64_t>(1, numberOfCallBacks());
    const uint64_t n = mSegments;
    QGradientStops stops;
    stops.reserve(qsizetype(n * (kStopsPerSegment + 1) + 2));
    double c[4];
    // Stops of one segment run from its start to its end; the next segment's first stop sits
    // on the same position and wins there, as its own function would.
    for (uint64_t i = 0; i < n; ++i) {
        for (int k = 0; k <= kStopsPerSegment; ++k) {
            if (k == kStopsPerSegment && i + 1 < n)
                break;
            const double t = double(k) / kStopsPerSegment;
            calculateRGBA_atIndex_atT(c, i, t);
            const double position = (double(i) + t) / double(n);
            stops.append({position, QColor::fromRgbF(float(unit(c[0])), float(unit(c[1])), float(unit(c[2])),
                                                     float(unit(c[3])))});
        }
    }
    // An end that does not extend leaves what lies beyond it unpainted: pad spread carries
    // the outermost stop on, so a transparent one goes just outside.
    constexpr double kEdge = 1e-6;
    if (!mExtends[0] && !stops.isEmpty()) {
        stops.first().first = kEdge;
        stops.prepend({0.0, Qt::transparent});
    }
    if (!mExtends[1] && !stops.isEmpty()) {
        stops.last().first = 1 - kEdge;
        stops.append({1.0, Qt::transparent});
    }
    gradient.setStops(stops);
    gradient.setSpread(QGradient::PadSpread);
}

void ZBCGShading::drawShadingInCG(GraphicsContext& context, const QRectF& area)
{
    QPainter* painter = context.painter();
    if (!painter)
        return;
    if (mRadialDrawing) {
        // Qt's two-circle form: the end circle is the centre one, the start circle the focal
        // one, as a PDF radial shading runs from its first circle to its second.
        QRadialGradient gradient(mPoints[1], std::max(0.0, mRadiuses[1]), mPoints[0], std::max(0.0, mRadiuses[0]));
        fillGradient(gradient);
        painter->fillRect(area, QBrush(gradient));
    } else {
        QLinearGradient gradient(mPoints[0], mPoints[1]);
        fillGradient(gradient);
        painter->fillRect(area, QBrush(gradient));
    }
}

// ---- linear

void ZBLinearShading::setRGBAs(const QColor& first, const QColor& second)
{
    componentsOf(first, mRGBAs[0]);
    componentsOf(second, mRGBAs[1]);
}

void ZBLinearShading::calculateRGBA_atIndex_atT(double* out, uint64_t, double t)
{
    for (int k = 0; k < 4; ++k)
        out[k] = mRGBAs[0][k] * (1 - t) + mRGBAs[1][k] * t;
}

// ---- sine

void ZBSinShading::setPhaseDegree_periods(double phase, double periods)
{
    mPhase0 = phase * std::numbers::pi / 180;
    mPitch = 2 * periods * std::numbers::pi;
}

void ZBSinShading::setRGBAs(const QColor& first, const QColor& second)
{
    double c0[4], c1[4];
    componentsOf(first, c0);
    componentsOf(second, c1);
    for (int k = 0; k < 4; ++k) {
        mBase[k] = (c0[k] + c1[k]) / 2;
        mAmplitude[k] = (c0[k] - c1[k]) / 2;
    }
}

uint64_t ZBSinShading::numberOfCallBacks() const
{
    const double periods = mPitch / (2 * std::numbers::pi);
    if (!std::isfinite(periods) || periods < 1)
        return 1;
    return uint64_t(std::min(double(kMaxSegments), std::floor(periods)));
}

void ZBSinShading::calculateRGBA_atIndex_atT(double* out, uint64_t index, double t)
{
    const double n = double(mSegments ? mSegments : std::max<uint64_t>(1, numberOfCallBacks()));
    const double u = (t + double(index)) / n;
    const double w = std::cos(u * mPitch + mPhase0);
    for (int k = 0; k < 4; ++k)
        out[k] = mAmplitude[k] * w + mBase[k];
}
