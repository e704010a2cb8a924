/*
 * Runs tpic specials: commands gather points, pen width and shade in ZTpicState, and a drawing
 * command turns them into a path on the port's context. Drawing methods shift the context to the
 * port's current point, ask setupPen whether to fill or stroke, and end in paint. Points and shade
 * serve one figure, while pen width and spline kind last until changed. The dash pattern reaches
 * paint through tTpicDash, which all states on a thread share, so it must be cleared between
 * figures. The rt command keeps graphics states open across specials; the destructor restores
 * those left.
 */
#include "ZTpicState.h"

#include "GraphicsContext.h"
#include "ZDVIPort.h"
#include "ZQDFaceInCG.h"

#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double kTpicTwoPi = 6.283185307179586;

// A finite number of sensible size (what no page needs counts as absent).
bool tpicNumber(ZSpclReader& reader, double* out, int divisor)
{
    // Read into a local first: *out changes on success only, so a caller's default survives a bad
    // number.
    double v = 0;
    if (!reader.readNumber(&v, divisor) || !std::isfinite(v) || std::abs(v) > 1e9)
        return false;
    *out = v;
    return true;
}

// Milli-inches to TeX points: the divisor 1000 gives inches of 72.27 points each, so 500 becomes
// 36.135.
bool tpicLength(ZSpclReader& reader, double* out)
{
    double v = 0;
    if (!tpicNumber(reader, &v, 1000))
        return false;
    *out = v * 72.27;
    return true;
}

QColor tpicPenColour()
{
    const ZRGBA c = textSystemDrawColor();
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// An empty pattern means a solid stroke.
struct STpicDash {
    std::vector<double> pattern;  // on, off, ... in TeX points
    bool round = false;
};

// The stroke of the path with the dash pattern, filled in the stroke colour.
void tpicStroke(GraphicsContext* context, const QPainterPath& path, double width, const STpicDash* dash)
{
    if (!dash || dash->pattern.empty()) {
        context->setLineWidth(width);
        context->strokePath(path);
        return;
    }
    QPainterPathStroker stroker;
    // Qt counts dash lengths in pen widths, so each is divided by w, which therefore must not be
    // zero. With a pen of 0.5, a dash of 4 points becomes 8 units.
    const double w = width > 0 ? width : 0.0001;
    stroker.setWidth(w);
    stroker.setCapStyle(dash->round ? Qt::RoundCap : Qt::FlatCap);
    QList<qreal> units;
    for (double d : dash->pattern)
        units.append(d / w);
    stroker.setDashPattern(units);
    const QPainterPath outline = stroker.createStroke(path);
    context->saveState();
    context->setFillColor(tpicPenColour());
    context->setBlendMode(GraphicsBlendMode::Normal);
    context->fillPath(outline);
    context->restoreState();
}

double tpicPathLength(const std::vector<QPointF>& points)
{
    double total = 0;
    for (size_t i = 1; i < points.size(); ++i)
        total += std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
    return total;
}

// The dash of the last setDashPattern, for the tpic stroke.
thread_local STpicDash tTpicDash;

}  // namespace

bool setDashPattern(GraphicsContext* /*context*/, double length, bool dotted, double pathLength)
{
    // Cleared first, so that a refusal below leaves the solid pattern behind. A pathLength of 0,
    // the default, skips the limit.
    tTpicDash = STpicDash();
    length = std::max(length, 0.0001);
    // Finer than the limit of dashes per path: stroked solid.
    if (pathLength > 0 && pathLength / length > kTpicMaxDashes)
        return false;
    if (dotted) {
        // A dash of almost no length with round caps shows as a dot as wide as the pen. Dash and
        // gap add up to the length: 5 gives 0.0001 on and 4.9999 off, so dots stand 5 apart.
        tTpicDash.pattern = {0.0001, length <= 0.0002 ? 0.0001 : length - 0.0001};
        tTpicDash.round = true;
    } else {
        tTpicDash.pattern = {length, length};
    }
    return true;
}

// ---- splines

void ZCubicSpline::fit(const std::vector<double>& values)
{
    mValues = values;
    const size_t n = values.size();
    // The zeros at both ends are the natural end condition. With fewer than three points all stay
    // zero, which makes a lone segment straight.
    mC.assign(n, 0.0);
    if (n < 3)
        return;
    // Forward elimination keeps m[i] and the eliminated right side in two arrays; the back
    // substitution runs from the last inner point down.
    std::unique_ptr<double[]> m(new double[n]()), r(new double[n]());
    for (size_t i = 1; i + 1 < n; ++i) {
        const double rhs = 3 * (values[i - 1] - 2 * values[i] + values[i + 1]);
        m[i] = 1 / (4 - m[i - 1]);
        r[i] = (rhs - r[i - 1]) * m[i];
    }
    // k runs from n - 2 down to 1, leaving the end zeros alone. Values 0, 1, 0 give rhs = -6, m[1]
    // = 0.25 and mC[1] = -1.5.
    for (size_t k = n - 1; k-- > 1;)
        mC[k] = r[k] - m[k] * mC[k + 1];
}

// The segment is y0 + b*t + c*t^2 + d*t^3 for t from 0 to 1, and its inner Bezier values follow
// from b and c alone. For values 0, 1, 0 and segment 0, b is 1.5 and the results are 0.5 and 1.
// Needs i < segmentCount(), since i + 1 is read too.
void ZCubicSpline::controlValues(size_t i, double* first, double* second) const
{
    const double y0 = mValues[i], y1 = mValues[i + 1];
    const double b = y1 - y0 - (2 * mC[i] + mC[i + 1]) / 3;
    *first = y0 + b / 3;
    *second = y0 + (2 * b + mC[i]) / 3;
}

// Both coordinates are fitted over the same knots, so segment i of mX and of mY describe the same
// stretch of the curve.
void ZCubicSpline2D::fit(const std::vector<QPointF>& points)
{
    std::vector<double> xs, ys;
    xs.reserve(points.size());
    ys.reserve(points.size());
    for (const QPointF& p : points) {
        xs.push_back(p.x());
        ys.push_back(p.y());
    }
    mX.fit(xs);
    mY.fit(ys);
}

void ZCubicSpline2D::controlPoints(size_t segment, QPointF* first, QPointF* second) const
{
    double x1, x2, y1, y2;
    mX.controlValues(segment, &x1, &x2);
    mY.controlValues(segment, &y1, &y2);
    *first = QPointF(x1, y1);
    *second = QPointF(x2, y2);
}

// ---- the state

ZTpicState::~ZTpicState()
{
    // Saves that rt commands left open are undone here, so the context's state stack is balanced
    // again. The port must therefore outlive this object.
    GraphicsContext* context = mPort.cgContext();
    if (!context)
        return;
    for (; mTransformSaves > 0; --mTransformSaves)
        context->restoreState();
}

// A negative mShade means no fill; otherwise 0 is white and 1 is black, so shade 0.3 paints grey
// 0.7. The mode is worked out even without a context.
ZTpicState::EPenMode ZTpicState::setupPen(GraphicsContext* context, bool stroke)
{
    const bool fill = mShade >= 0;
    if (context && fill) {
        const double g = 1 - mShade;
        context->setFillColor(QColor::fromRgbF(float(g), float(g), float(g), 1.0f));
        // Darken lets what lies beneath show through a grey shade. White would change nothing that
        // way, so the two extremes paint over in Normal mode.
        context->setBlendMode(mShade < 0.0001 || mShade > 0.9999 ? GraphicsBlendMode::Normal
                                                                 : GraphicsBlendMode::Darken);
    }
    if (stroke) {
        if (context) {
            context->setStrokeColor(tpicPenColour());
            context->setLineWidth(mPenWidth);
        }
        return fill ? kPenFillStroke : kPenStroke;
    }
    return fill ? kPenFill : kPenNone;
}

void ZTpicState::paint(GraphicsContext* context, const QPainterPath& path, EPenMode mode)
{
    // The fill must come first: it uses the colour and blend mode left by setupPen, and the stroke
    // below replaces both.
    if (mode == kPenFill || mode == kPenFillStroke)
        context->fillPath(path);
    if (mode == kPenStroke || mode == kPenFillStroke) {
        context->setBlendMode(GraphicsBlendMode::Normal);
        context->setFillColor(tpicPenColour());
        // The stroke is filled as an outline so that dashes and the pen colour go together.
        STpicDash dash = tTpicDash;
        if (dash.pattern.empty()) {
            QPainterPathStroker stroker;
            stroker.setWidth(mPenWidth > 0 ? mPenWidth : 0.0001);
            context->fillPath(stroker.createStroke(path));
        } else {
            tpicStroke(context, path, mPenWidth, &dash);
        }
    }
}

// Run after every path command, even one that drew nothing, so points, shade and dashes don't leak
// into the next figure. Pen width and mCubic are kept.
void ZTpicState::resetPath()
{
    mPath.clear();
    mShade = -1;
    tTpicDash = STpicDash();
}

// Both coordinates must parse before anything is stored, so half a pair adds no point. Points
// beyond kTpicMaxPoints are dropped and the path keeps those it has.
void ZTpicState::addPoint(ZSpclReader& reader)
{
    double x = 0, y = 0;
    if (!tpicLength(reader, &x) || !tpicLength(reader, &y))
        return;
    if (mPath.size() >= kTpicMaxPoints)
        return;
    mPath.emplace_back(x, y);
}

void ZTpicState::drawPolygon(bool stroke)
{
    GraphicsContext* context = mPort.cgContext();
    if (mPath.empty() || !context)
        return;
    GraphicsStateSaver saved(context);
    // Path points are relative to the port's current position.
    context->translate(mPort.h(), mPort.v());
    const EPenMode mode = setupPen(context, stroke);
    if (mode == kPenNone)
        return;
    QPainterPath path(mPath.front());
    for (size_t i = 1; i < mPath.size(); ++i)
        path.lineTo(mPath[i]);
    if (mPath.size() == 1)
        path.lineTo(mPath.front());
    paint(context, path, mode);
}

void ZTpicState::drawDashed(ZSpclReader& reader, bool dotted)
{
    GraphicsContext* context = mPort.cgContext();
    double d = 0;
    if (mPath.empty() || !context || !tpicLength(reader, &d) || d < 0.0001)
        return;
    GraphicsStateSaver saved(context);
    context->translate(mPort.h(), mPort.v());
    const EPenMode mode = setupPen(context, true);
    std::vector<double> more;
    if (!dotted) {
        double e = 0;
        // Further lengths make a pattern of their own: on, off, on and so forth. Reading ends at
        // the first one that is missing or too small.
        while (tpicLength(reader, &e) && e >= 0.0001 && more.size() < 1024)
            more.push_back(e);
    }
    // An explicit pattern runs along the whole path without restarting at corners, and its lengths
    // are not adjusted to the segments.
    if (!more.empty()) {
        QPainterPath path(mPath.front());
        for (size_t i = 1; i < mPath.size(); ++i)
            path.lineTo(mPath[i]);
        double sum = d;
        for (double e : more)
            sum += e;
        tTpicDash = STpicDash();
        // The estimate is pattern repeats times entries: a path of 100 with lengths 4 and 2 gives
        // 100 / 6 * 2, about 33. Over the limit the pattern stays empty and the path is solid.
        if (tpicPathLength(mPath) / sum * (1 + double(more.size())) <= kTpicMaxDashes) {
            tTpicDash.pattern.push_back(d);
            tTpicDash.pattern.insert(tTpicDash.pattern.end(), more.begin(), more.end());
            if (tTpicDash.pattern.size() % 2)
                tTpicDash.pattern.insert(tTpicDash.pattern.end(), tTpicDash.pattern.begin(), tTpicDash.pattern.end());
        }
        paint(context, path, mode);
        return;
    }
    // With a single length each segment is stroked separately, its spacing stretched or shrunk to
    // fit, so that dashes or dots meet the corners.
    for (size_t i = 1; i < mPath.size(); ++i) {
        const QPointF a = mPath[i - 1], b = mPath[i];
        const double L = std::hypot(b.x() - a.x(), b.y() - a.y());
        double pieceLength = L;
        if (!dotted) {
            // An odd number of pieces makes the segment begin and end with a dash. For L = 10 and
            // d = 3, k is 3: dash, gap and dash of 3.33 each.
            const double k = 2 * std::round((L - d) / (2 * d)) + 1;
            if (k > 0)
                pieceLength = L / k;
        } else {
            // A whole number of gaps per segment: L = 10 and d = 3 give n = 3 and dots 3.33 apart.
            // A segment shorter than half of d rounds to n = 0 and keeps its own length as
            // spacing.
            const double n = std::round(L / d);
            if (n > 0)
                pieceLength = L / n;
            // The dot at a corner is the first dot of the following segment. The last segment has
            // no follower, so its spacing shrinks slightly to bring the closing dot just inside
            // the end.
            if (i + 1 == mPath.size())
                pieceLength *= 0.9999;
        }
        QPainterPath segment(a);
        segment.lineTo(b);
        if (!setDashPattern(context, pieceLength, dotted, L))
            tTpicDash = STpicDash();
        paint(context, segment, mode);
    }
}

void ZTpicState::drawArc(ZSpclReader& reader, bool stroke)
{
    GraphicsContext* context = mPort.cgContext();
    double cx, cy, rx, ry, start, end;
    // Lengths come first, then the two angles in radians; a missing value drops the whole arc.
    if (!tpicLength(reader, &cx) || !tpicLength(reader, &cy) || !tpicLength(reader, &rx) || !tpicLength(reader, &ry) ||
        !tpicNumber(reader, &start, 1) || !tpicNumber(reader, &end, 1))
        return;
    if (!context || rx < 0.0001 || ry < 0.0001)
        return;
    GraphicsStateSaver saved(context);
    context->translate(mPort.h(), mPort.v());
    const EPenMode mode = setupPen(context, stroke);
    if (mode == kPenNone)
        return;
    const bool differ = std::abs(rx - ry) / rx >= 0.0001;
    const bool fullTurn = std::abs(std::abs(end - start) - kTpicTwoPi) < 0.0001;
    QPainterPath path;
    // A whole ellipse is built directly and needs no scaled context.
    if (differ && fullTurn) {
        path.addEllipse(QPointF(cx, cy), rx, ry);
        paint(context, path, mode);
        return;
    }
    // Squeezes y about the centre, so that the circle of radius rx drawn below becomes the
    // ellipse. With rx = 20 and ry = 10 heights are halved.
    if (differ) {
        context->translate(cx, cy);
        context->scale(1, ry / rx);
        context->translate(-cx, -cy);
    }
    // The page runs y downwards, so the angles turn clockwise on the page as tpic's do.
    const QRectF box(cx - rx, cy - rx, 2 * rx, 2 * rx);
    // Qt wants degrees, counted counterclockwise, hence the minus signs. Angles from 0 to pi / 2
    // give a sweep of -90, from the right of the circle to its bottom.
    const double startDeg = -start * 180 / M_PI;
    const double sweep = -(end - start) * 180 / M_PI;
    QPainterPath arc;
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, sweep);
    if (mode == kPenStroke || fullTurn) {
        paint(context, arc, mode);
        return;
    }
    // A partial arc is filled as a slice out to the centre, but only the curve is stroked, so the
    // two radii get no line. The slice goes first to keep the stroke on top.
    QPainterPath pie(QPointF(cx, cy));
    pie.arcTo(box, startDeg, sweep);
    pie.closeSubpath();
    paint(context, pie, kPenFill);
    if (mode == kPenFillStroke)
        paint(context, arc, kPenStroke);
}

void ZTpicState::drawSpline(ZSpclReader& reader)
{
    GraphicsContext* context = mPort.cgContext();
    if (mPath.size() < 3 || !context)
        return;
    GraphicsStateSaver saved(context);
    context->translate(mPort.h(), mPort.v());
    double d = 0;
    tTpicDash = STpicDash();
    // The sign picks the style: positive for dashes, negative for dots. A missing or near-zero
    // length leaves the curve solid.
    if (tpicLength(reader, &d) && std::abs(d) > 0.0001)
        if (!setDashPattern(context, std::abs(d), d < 0, tpicPathLength(mPath)))
            tTpicDash = STpicDash();
    const EPenMode mode = setupPen(context, true);
    QPainterPath path(mPath.front());
    // Inner points only pull the curve, which passes through the midpoints between them. Points A,
    // B, C give a line from A to the middle of AB, a curve with control point B to the middle of
    // BC, and a line to C.
    if (!mCubic) {
        auto mid = [](QPointF a, QPointF b) { return (a + b) / 2; };
        path.lineTo(mid(mPath[0], mPath[1]));
        for (size_t i = 2; i < mPath.size(); ++i)
            path.quadTo(mPath[i - 1], mid(mPath[i - 1], mPath[i]));
        path.lineTo(mPath.back());
    } else {
        // The cubic kind passes through every point of the path.
        ZCubicSpline2D spline;
        spline.fit(mPath);
        for (size_t i = 0; i < spline.segmentCount(); ++i) {
            QPointF c1, c2;
            spline.controlPoints(i, &c1, &c2);
            path.cubicTo(c1, c2, mPath[i + 1]);
        }
    }
    paint(context, path, mode);
}

// mTransformActive says that the topmost save belongs to the running transform. At most that one
// is undone; saves kept by "rt 1" stay.
void ZTpicState::endTransform()
{
    GraphicsContext* context = mPort.cgContext();
    if (mTransformActive && mTransformSaves > 0 && context) {
        context->restoreState();
        --mTransformSaves;
    }
    mTransformActive = false;
}

void ZTpicState::beginTransform(GraphicsContext* context)
{
    // The running transform ends first, so a new one replaces it instead of adding to it.
    endTransform();
    context->saveState();
    ++mTransformSaves;
    mTransformActive = true;
    context->translate(mPort.h(), mPort.v());
}

void ZTpicState::transform(ZSpclReader& reader)
{
    GraphicsContext* context = mPort.cgContext();
    // Count the words of the rest of the special.
    const uint8_t* p = reader.cursor();
    // Counting uses a copy of the cursor, so the numbers can still be read afterwards. The count
    // selects the form: one word is a control code, two a scale, three a rotation, more a matrix.
    const uint8_t* e = reader.end();
    int words = 0;
    while (p < e) {
        while (p < e && *p == ' ')
            ++p;
        if (p >= e)
            break;
        ++words;
        while (p < e && *p != ' ')
            ++p;
    }
    if (words == 0 || !context)
        return;
    const QPointF here(mPort.h(), mPort.v());
    if (words == 1) {
        double k = 0;
        if (!tpicNumber(reader, &k, 1))
            return;
        const int64_t code = int64_t(k);
        if (code == -1) {
            // Code -1 undoes the topmost save, whether kept or running. If others remain, the next
            // one down counts as running.
            if (mTransformActive && mTransformSaves > 0) {
                context->restoreState();
                --mTransformSaves;
            }
            mTransformActive = mTransformSaves > 0;
        } else if (code == 0) {
            endTransform();
        } else if (code == 1) {
            // Code 1 keeps the current state: a running transform's save stays open but is no
            // longer marked as running, so the next transform nests inside it. With none running,
            // a plain save is opened for a later -1 to undo.
            if (!mTransformActive && mTransformSaves < kTpicMaxSaves) {
                context->saveState();
                ++mTransformSaves;
            }
            mTransformActive = false;
        }
        return;
    }
    QTransform m;
    bool identity = false;
    if (words == 2) {
        double sx, sy;
        if (!tpicNumber(reader, &sx, 1) || !tpicNumber(reader, &sy, 1))
            return;
        identity = sx == 1 && sy == 1;
        m = QTransform::fromScale(sx, sy);
    } else if (words == 3) {
        double x, y, a;
        if (!tpicLength(reader, &x) || !tpicLength(reader, &y) || !tpicNumber(reader, &a, 1))
            return;
        identity = a == 0;
        // Rotates about (x, y), measured from the current point: QTransform applies the last call
        // first, so the pivot moves to the origin, turns, and moves back.
        m.translate(x, y);
        m.rotateRadians(a);
        m.translate(-x, -y);
    } else {
        double pp, q, r, s;
        if (!tpicNumber(reader, &pp, 1) || !tpicNumber(reader, &q, 1) || !tpicNumber(reader, &r, 1) ||
            !tpicNumber(reader, &s, 1))
            return;
        identity = pp == 1 && q == 1 && r == 0 && s == 0;
        // The first two words are the diagonal: x' = pp * x + r * y and y' = s * x + q * y. The
        // words 1 1 0.5 0 slant x by half of y.
        m = QTransform(pp, s, r, q, 0, 0);
    }
    // An identity needs no save; it just ends the running transform. The limit counts only when
    // none is running, because otherwise beginTransform frees a save before taking one.
    if (identity || (!mTransformActive && mTransformSaves >= kTpicMaxSaves)) {
        endTransform();
        return;
    }
    beginTransform(context);
    context->concat(m);
    // beginTransform moved the origin to the current point, so the matrix acts about that point.
    // This shift back keeps later drawing in page coordinates.
    context->translate(-here.x(), -here.y());
}

bool ZTpicState::doTpicSpecial(ZSpclReader& reader, int keyword)
{
    // After a "tpic" prefix the command itself is the next word.
    if (keyword == kSpclTpic) {
        const ZSpclText word = reader.readKeyword(0);
        keyword = word.empty() ? -1 : classifySpecialKeyword(word);
    }
    if (keyword < kSpclTpicFirst || keyword > kSpclTpicLast)
        return false;
    double v = 0;
    // The cases are offsets from kSpclTpicFirst, so their order must match the keyword numbering;
    // offset 14 is kSpclTpicLast.
    switch (keyword - kSpclTpicFirst) {
    case 0:  // pn
        if (tpicLength(reader, &v))
            mPenWidth = v;
        break;
    case 1:  // fp
        drawPolygon(true);
        resetPath();
        break;
    case 2:  // ip
        drawPolygon(false);
        resetPath();
        break;
    case 3:  // da
        drawDashed(reader, false);
        resetPath();
        break;
    case 4:  // dt
        drawDashed(reader, true);
        resetPath();
        break;
    case 5: addPoint(reader); break;  // pa
    case 6:                           // ar
        drawArc(reader, true);
        // Arcs bring their own geometry, so only the shade is used up; points gathered so far wait
        // for a path command.
        mShade = -1;
        break;
    case 7:  // ia
        drawArc(reader, false);
        mShade = -1;
        break;
    case 8:  // sp
        drawSpline(reader);
        resetPath();
        break;
    case 9:  // sh
        // Without a usable number the shade is a medium grey.
        mShade = tpicNumber(reader, &v, 1) ? std::clamp(v, 0.0, 1.0) : 0.5;
        break;
    case 10: mShade = 0; break;  // wh
    case 11: mShade = 1; break;  // bk
    // The shade is the share of set bits in the hex pattern: "88" has 2 of 8, giving 0.25. A
    // character that is neither hex nor a blank leaves the shade as it was, and so does an empty
    // pattern.
    case 12: {                   // tx
        int ones = 0, bits = 0;
        while (!reader.atEnd()) {
            const int c = reader.peek();
            reader.skip(1);
            if (c == ' ')
                continue;
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                digit = (c | 0x20) - 'a' + 10;
            else
                return true;
            ones += __builtin_popcount(unsigned(digit));
            bits += 4;
        }
        if (bits > 0)
            mShade = double(ones) / bits;
        break;
    }
    case 13: transform(reader); break;  // rt
    case 14:                            // bz
        // Zero selects the cubic spline, other numbers the midpoint curve; without a number the
        // choice stays.
        if (tpicNumber(reader, &v, 1))
            mCubic = v == 0;
        break;
    default: break;
    }
    return true;
}
