// tpic specials: lines, polygons, arcs, ellipses and splines, as the picture macros of eepic
// and similar packages write them. Lengths are milli-inches; y grows downwards.
#pragma once

#include "ZSpclReader.h"

#include <QPointF>
#include <QTransform>

#include <cstdint>
#include <vector>

class GraphicsContext;
class QPainterPath;
class ZDVIPort;

// Limits on what one page may ask for: points of the path, "rt" saves, dashes of one path.
constexpr size_t kTpicMaxPoints = 100000;
constexpr int64_t kTpicMaxSaves = 64;
constexpr double kTpicMaxDashes = 100000;

// The natural cubic spline of one coordinate over the uniform knots 0, 1, ..., n - 1.
class ZCubicSpline {
public:
    void fit(const std::vector<double>& values);
    // Bezier control values of segment i.
    void controlValues(size_t segment, double* first, double* second) const;
    size_t segmentCount() const { return mValues.size() < 2 ? 0 : mValues.size() - 1; }

private:
    std::vector<double> mValues;
    std::vector<double> mC;
};

class ZCubicSpline2D {
public:
    void fit(const std::vector<QPointF>& points);
    void controlPoints(size_t segment, QPointF* first, QPointF* second) const;
    size_t segmentCount() const { return mX.segmentCount(); }

private:
    ZCubicSpline mX, mY;
};

class ZTpicState {
public:
    explicit ZTpicState(ZDVIPort& port) : mPort(port) {}
    ~ZTpicState();
    ZTpicState(const ZTpicState&) = delete;
    ZTpicState& operator=(const ZTpicState&) = delete;

    // True for every tpic command, a malformed one included; false for "tpic" followed by
    // no tpic keyword, and for indexes that are not tpic commands.
    bool doTpicSpecial(ZSpclReader& reader, int keyword);

    const std::vector<QPointF>& path() const { return mPath; }
    double penWidth() const { return mPenWidth; }
    double shade() const { return mShade; }
    bool cubic() const { return mCubic; }
    int64_t transformSaves() const { return mTransformSaves; }

    // Path drawing modes of the pen.
    enum EPenMode { kPenNone, kPenFill, kPenStroke, kPenFillStroke };
    EPenMode setupPen(GraphicsContext* context, bool stroke);

private:
    void drawPolygon(bool stroke);
    void drawDashed(ZSpclReader& reader, bool dotted);
    void drawArc(ZSpclReader& reader, bool stroke);
    void drawSpline(ZSpclReader& reader);
    void addPoint(ZSpclReader& reader);
    void transform(ZSpclReader& reader);
    void resetPath();
    void paint(GraphicsContext* context, const QPainterPath& path, EPenMode mode);
    void endTransform();
    void beginTransform(GraphicsContext* context);

    ZDVIPort& mPort;
    std::vector<QPointF> mPath;
    double mPenWidth = 1.0;
    double mShade = -1;
    int64_t mTransformSaves = 0;
    bool mTransformActive = false;
    bool mCubic = false;
};

// Dashes of the length on and off, or dots every length (round caps), on the context's
// stroke; false when the pattern would be finer than the dash limit allows for the path's
// length (the path is then stroked solid).
bool setDashPattern(GraphicsContext* context, double length, bool dotted, double pathLength = 0);
