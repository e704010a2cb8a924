// Shadings of page backgrounds and of the background panel's preview: an axial or radial
// shading whose colour comes from a function of the position along it, split into segments.
// Each segment becomes a run of gradient stops sampled from the colour function; the two ends
// extend (pad spread) unless asked not to.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <cstdint>

class GraphicsContext;
class QGradient;

class ZBCGShading {
public:
    ZBCGShading() = default;
    virtual ~ZBCGShading() = default;
    ZBCGShading(const ZBCGShading&) = delete;
    ZBCGShading& operator=(const ZBCGShading&) = delete;

    // Samples of the colour function in each segment.
    static constexpr int kStopsPerSegment = 64;

    void setAxialPts(const QPointF& start, const QPointF& end);
    void setRadialCenters_radiuses(const QPointF& start, const QPointF& end, double r0, double r1);
    void setExtends(bool start, bool end);
    // The first colour is the one at the start.
    virtual void setRGBAs(const QColor& /*first*/, const QColor& /*second*/) {}
    // Four components (red, green, blue, alpha) of segment index at t in 0..1.
    virtual void calculateRGBA_atIndex_atT(double* /*out*/, uint64_t /*index*/, double /*t*/) {}
    virtual uint64_t numberOfCallBacks() const { return 1; }

    // Into the context's current user space and clip: fills the rect with the shading.
    void drawShadingInCG(GraphicsContext& context, const QRectF& area);
    // The gradient that stands for the whole shading; asks numberOfCallBacks once.
    void fillGradient(QGradient& gradient);
    // The segment count the shading draws with (after the first draw or fillGradient).
    uint64_t segmentCount() const { return mSegments; }

    bool isRadial() const { return mRadialDrawing; }
    QPointF point(int i) const { return mPoints[i]; }
    double radius(int i) const { return mRadiuses[i]; }

protected:
    uint64_t mNumComponents = 4;
    uint64_t mSegments = 0;  // 0 until first drawn
    bool mRadialDrawing = false;
    QPointF mPoints[2] = {QPointF(0, 0), QPointF(1, 1)};
    double mRadiuses[2] = {0, 1};
    bool mExtends[2] = {true, true};
};

// A linear blend from one colour to the other; one segment.
class ZBLinearShading : public ZBCGShading {
public:
    void setRGBAs(const QColor& first, const QColor& second) override;
    void calculateRGBA_atIndex_atT(double* out, uint64_t index, double t) override;

private:
    double mRGBAs[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
};

// A cosine wave between the two colours, one segment per whole period.
class ZBSinShading : public ZBCGShading {
public:
    // More periods share the segments out: a stored setting can ask for any number.
    static constexpr uint64_t kMaxSegments = 256;

    void setPhaseDegree_periods(double phase, double periods);
    void setRGBAs(const QColor& first, const QColor& second) override;
    void calculateRGBA_atIndex_atT(double* out, uint64_t index, double t) override;
    uint64_t numberOfCallBacks() const override;

private:
    double mPhase0 = 0;
    double mPitch = 6.283185307179586;
    double mBase[4] = {0, 0, 0, 0};
    double mAmplitude[4] = {0, 0, 0, 0};
};
