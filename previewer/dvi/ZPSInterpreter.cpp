/*
 * Runs a small PostScript-like drawing language from a special against the port's graphics
 * context. runSpecial splits the text into numbers, which go on mStack, and words, which
 * runOperator carries out by popping operands and then extending mPath or changing the context.
 * Points are mapped through the current transform as they enter mPath, so a later translate, scale
 * or rotate affects only points added after it. Number size, stack depth, path points and open
 * gsaves are limited, and passing a limit ends the run with false.
 */
#include "ZPSInterpreter.h"

#include "GraphicsContext.h"
#include "ZDVIPort.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The order must match EPSOp, because psLookup returns an index into this table and runOperator
// switches on it as an operator: exch is 0 and stroke is 27.
const char* const kPSOperatorNames[] = {"exch",         "add",      "div",     "mul",         "sub",       "neg",
                                        "gsave",        "grestore", "setgray", "setrgbcolor", "newpath",   "closepath",
                                        "currentpoint", "moveto",   "rmoveto", "lineto",      "rlineto",   "arc",
                                        "arcn",         "arcto",    "curveto", "rcurveto",    "translate", "scale",
                                        "rotate",       "fill",     "eofill",  "stroke"};
constexpr int kPSOperatorCount = int(std::size(kPSOperatorNames));
// Catches a name added or dropped here, but not two names in swapped places.
static_assert(kPSOperatorCount == 28);

enum EPSOp {
    kPSExch,
    kPSAdd,
    kPSDiv,
    kPSMul,
    kPSSub,
    kPSNeg,
    kPSGSave,
    kPSGRestore,
    kPSSetGray,
    kPSSetRGB,
    kPSNewPath,
    kPSClosePath,
    kPSCurrentPoint,
    kPSMoveTo,
    kPSRMoveTo,
    kPSLineTo,
    kPSRLineTo,
    kPSArc,
    kPSArcN,
    kPSArcTo,
    kPSCurveTo,
    kPSRCurveTo,
    kPSTranslate,
    kPSScale,
    kPSRotate,
    kPSFill,
    kPSEOFill,
    kPSStroke
};

constexpr double kPSDegree = 0.017453292519943295;

bool psSane(double v)
{
    return std::isfinite(v) && std::abs(v) <= kPSMaxMagnitude;
}

int psLookup(const char* word, size_t length)
{
    for (int i = 0; i < kPSOperatorCount; ++i)
        if (std::strlen(kPSOperatorNames[i]) == length && std::memcmp(kPSOperatorNames[i], word, length) == 0)
            return i;
    return -1;
}

}  // namespace

ZPSInterpreter::ZPSInterpreter(ZDVIPort& port) : mPort(port) {}

// Undoes each gsave that had no grestore, also after a run that stopped early, so the context gets
// back the state depth it came with. Three gsaves and one grestore leave two to undo here.
ZPSInterpreter::~ZPSInterpreter()
{
    GraphicsContext* context = mPort.cgContext();
    if (context)
        for (; mOpenSaves > 0; --mOpenSaves)
            context->restoreState();
}

bool ZPSInterpreter::pop(double* value)
{
    if (mStack.empty())
        return false;
    *value = mStack.back();
    mStack.pop_back();
    return true;
}

// Refuses infinities, NaN and oversized values as well as a full stack, so whatever an operator
// pops is finite and within range.
bool ZPSInterpreter::push(double value)
{
    if (!psSane(value) || mStack.size() >= kPSMaxStack)
        return false;
    mStack.push_back(value);
    return true;
}

// Called before the path grows, so a refused request adds nothing. The count runs on through
// newpath and painting, which empty mPath but do not lower it.
bool ZPSInterpreter::addPoints(int count)
{
    if (mPathPoints + count > kPSMaxPathPoints)
        return false;
    mPathPoints += count;
    return true;
}

// Returns true at the end of the text and false at the first bad number, empty quoted word or
// failed operator; anything painted before that stays. An unknown word is skipped and its operands
// remain on the stack: in "2 setlinewidth 10 20 moveto" the 2 stays below while moveto takes 10
// and 20.
bool ZPSInterpreter::runSpecial(ZSpclReader& reader)
{
    GraphicsContext* context = mPort.cgContext();
    if (!context)
        return false;
    if (!addPoints(1))
        return false;
    // The drawing starts where the special stands.
    mPath.moveTo(context->transform().map(QPointF(mPort.h(), mPort.v())));
    char buffer[256];
    std::vector<char> heap;
    while (true) {
        while (!reader.atEnd() && reader.peek() <= 32)
            reader.skip(1);
        if (reader.atEnd())
            return true;
        const int c = reader.peek();
        if (c == '+' || c == '-' || (c >= '0' && c <= '9')) {
            double v = 0;
            if (!reader.readNumber(&v, 1) || !push(v))
                return false;
            continue;
        }
        const uint8_t* start;
        const uint8_t* stop;
        // A quoted word runs to the same quote character, or to the end of the text if that never
        // comes.
        if (c == '"' || c == '\'') {
            reader.skip(1);
            start = reader.cursor();
            while (!reader.atEnd() && reader.peek() != c)
                reader.skip(1);
            stop = reader.cursor();
            if (!reader.atEnd())
                reader.skip(1);
        } else {
            start = reader.cursor();
            while (!reader.atEnd() && reader.peek() != ' ')
                reader.skip(1);
            stop = reader.cursor();
        }
        while (!reader.atEnd() && reader.peek() <= 32)
            reader.skip(1);
        const size_t length = size_t(stop - start);
        // Only an empty pair of quotes gets here with no length, since an unquoted word starts at
        // a character above 32.
        if (length == 0)
            return false;
        char* word = buffer;
        if (length > sizeof buffer) {
            heap.resize(length);
            word = heap.data();
        }
        // The word is copied because the reader's bytes are const; folding the copy to lower case
        // lets MoveTo match moveto.
        for (size_t i = 0; i < length; ++i) {
            const char b = char(start[i]);
            word[i] = (b >= 'A' && b <= 'Z') ? char(b - 'A' + 'a') : b;
        }
        const int op = psLookup(word, length);
        if (op < 0)
            continue;
        if (!runOperator(op, context))
            return false;
    }
}

bool ZPSInterpreter::runOperator(int op, GraphicsContext* context)
{
    // Read afresh for each operator, since the one before may have changed the context's
    // transform.
    const QTransform ctm = context->transform();
    bool invertible = false;
    const QTransform inverse = ctm.inverted(&invertible);
    // Maps the path's end back to user space for the relative operators: under a scale of 2, a
    // stored (20, 40) gives (10, 20). An empty path or a transform without an inverse gives (0,
    // 0).
    auto currentUser = [&]() -> QPointF {
        if (mPath.elementCount() == 0)
            return QPointF(0, 0);
        return invertible ? inverse.map(mPath.currentPosition()) : QPointF(0, 0);
    };
    auto need = [&](size_t n) { return mStack.size() >= n; };
    double a, b, c, d, e, f;
    switch (op) {
    case kPSExch:
        if (!need(2))
            return false;
        std::swap(mStack[mStack.size() - 1], mStack[mStack.size() - 2]);
        return true;
    case kPSAdd:
    case kPSSub:
    case kPSMul:
    case kPSDiv: {
        if (!need(2))
            return false;
        // The second operand lies on top: "10 4 sub" pops 4 into b and 10 into a, then pushes 6. A
        // division by zero yields infinity or NaN, which push refuses.
        pop(&b);
        pop(&a);
        const double r = op == kPSAdd ? a + b : op == kPSSub ? a - b : op == kPSMul ? a * b : a / b;
        return push(r);
    }
    case kPSNeg:
        if (!pop(&a))
            return false;
        return push(-a);
    case kPSGSave:
        if (mOpenSaves >= kPSMaxSaves)
            return false;
        context->saveState();
        ++mOpenSaves;
        return true;
    case kPSGRestore:
        // A grestore without a gsave of this interpreter fails, so it cannot pop a state the
        // caller saved.
        if (mOpenSaves <= 0)
            return false;
        context->restoreState();
        --mOpenSaves;
        return true;
    case kPSSetGray: {
        if (!pop(&a))
            return false;
        // Values outside 0 to 1 are clamped, and the color is set for fill and stroke alike
        // because PostScript has one current color for both.
        const QColor g = QColor::fromRgbF(float(std::clamp(a, 0.0, 1.0)), float(std::clamp(a, 0.0, 1.0)),
                                          float(std::clamp(a, 0.0, 1.0)), 1.0f);
        context->setFillColor(g);
        context->setStrokeColor(g);
        return true;
    }
    case kPSSetRGB: {
        if (!need(3))
            return false;
        pop(&c);
        pop(&b);
        pop(&a);
        const QColor rgb = QColor::fromRgbF(float(std::clamp(a, 0.0, 1.0)), float(std::clamp(b, 0.0, 1.0)),
                                            float(std::clamp(c, 0.0, 1.0)), 1.0f);
        context->setFillColor(rgb);
        context->setStrokeColor(rgb);
        return true;
    }
    // This also drops the start point runSpecial set, so a relative move right after newpath
    // counts from (0, 0).
    case kPSNewPath: mPath = QPainterPath(); return true;
    case kPSClosePath: mPath.closeSubpath(); return true;
    case kPSCurrentPoint: {
        const QPointF p = currentUser();
        return push(p.x()) && push(p.y());
    }
    case kPSMoveTo:
    case kPSRMoveTo:
    case kPSLineTo:
    case kPSRLineTo: {
        if (!pop(&b) || !pop(&a))
            return false;
        if (!addPoints(1))
            return false;
        QPointF p(a, b);
        // The offset is added in user space, before the mapping, so the current scale and rotation
        // apply to it.
        if (op == kPSRMoveTo || op == kPSRLineTo)
            p += currentUser();
        if (op == kPSMoveTo || op == kPSRMoveTo)
            mPath.moveTo(ctm.map(p));
        else
            mPath.lineTo(ctm.map(p));
        return true;
    }
    case kPSArc:
    case kPSArcN: {
        if (!need(5))
            return false;
        double r, a1, a2;
        pop(&a2);
        pop(&a1);
        pop(&r);
        pop(&b);
        pop(&a);
        if (!addPoints(8))
            return false;
        double s = a1 * kPSDegree, t = a2 * kPSDegree;
        const double full = 2 * M_PI;
        // Whole turns beyond one change nothing drawn.
        if (op == kPSArc) {
            // arc must run upward from s. From 90 to 0 degrees, fmod gives -90 and a full turn is
            // added, so t becomes 360. arcn mirrors this below: from 0 to 90, t becomes -270.
            if (t < s)
                t = s + std::fmod(t - s, full) + (std::fmod(t - s, full) < 0 ? full : 0);
        } else if (t > s) {
            t = s - std::fmod(s - t, full) - (std::fmod(s - t, full) < 0 ? full : 0);
        }
        r = std::abs(r);
        const QRectF box(a - r, b - r, 2 * r, 2 * r);
        // Points at angle x lie at (a + r cos x, b + r sin x) of the user space; the painter
        // path measures its angles the other way round.
        QPainterPath arc;
        arc.arcMoveTo(box, -s / kPSDegree);
        arc.arcTo(box, -s / kPSDegree, -(t - s) / kPSDegree);
        const QPainterPath mapped = ctm.map(arc);
        // With a path already begun, connectPath draws a line from its end to the start of the
        // arc; otherwise the arc opens the path.
        if (mPath.elementCount() == 0)
            mPath = mapped;
        else
            mPath.connectPath(mapped);
        return true;
    }
    case kPSArcTo: {
        if (!need(5))
            return false;
        double r;
        pop(&r);
        pop(&d);
        pop(&c);
        pop(&b);
        pop(&a);
        if (!addPoints(4))
            return false;
        const QPointF p0 = currentUser(), p1(a, b), p2(c, d);
        QPointF u = p0 - p1, v = p2 - p1;
        const double lu = std::hypot(u.x(), u.y()), lv = std::hypot(v.x(), v.y());
        QPointF t2 = p1;
        const double cross = u.x() * v.y() - u.y() * v.x();
        // Dividing out both lengths makes this a test of the angle alone. Legs in one line, a leg
        // of no length or a radius not above 0 allow no rounding, and a plain line to the corner
        // is drawn instead.
        if (lu > 0 && lv > 0 && std::abs(cross) > 1e-12 * lu * lv && r > 0) {
            u /= lu;
            v /= lv;
            // theta is the angle between the legs, and both tangent points lie dist from the
            // corner. From (0, 0) with corner (10, 0), second leg to (10, 10) and r 2, theta is 90
            // degrees and dist 2, so the curve runs from (8, 0) to (10, 2). k, about 1.10, is the
            // control point distance for a cubic close to that circular arc.
            const double theta = std::acos(std::clamp(u.x() * v.x() + u.y() * v.y(), -1.0, 1.0));
            const double dist = r / std::tan(theta / 2);
            const QPointF t1 = p1 + u * dist;
            t2 = p1 + v * dist;
            const double phi = M_PI - theta;
            const double k = 4.0 / 3.0 * std::tan(phi / 4) * r;
            mPath.lineTo(ctm.map(t1));
            mPath.cubicTo(ctm.map(t1 - u * k), ctm.map(t2 - v * k), ctm.map(t2));
        } else {
            mPath.lineTo(ctm.map(p1));
        }
        return push(a) && push(b) && push(t2.x()) && push(t2.y());
    }
    case kPSCurveTo:
    case kPSRCurveTo: {
        if (!need(6))
            return false;
        pop(&f);
        pop(&e);
        pop(&d);
        pop(&c);
        pop(&b);
        pop(&a);
        if (!addPoints(3))
            return false;
        // All three points of rcurveto count from the same current point, not each from the one
        // before.
        const QPointF o = op == kPSRCurveTo ? currentUser() : QPointF(0, 0);
        mPath.cubicTo(ctm.map(o + QPointF(a, b)), ctm.map(o + QPointF(c, d)), ctm.map(o + QPointF(e, f)));
        return true;
    }
    case kPSTranslate:
        if (!pop(&b) || !pop(&a))
            return false;
        context->translate(a, b);
        return true;
    case kPSScale:
        if (!pop(&b) || !pop(&a))
            return false;
        context->scale(a, b);
        return true;
    case kPSRotate: {
        if (!pop(&a))
            return false;
        QTransform m;
        m.rotateRadians(a * kPSDegree);
        context->concat(m);
        return true;
    }
    case kPSFill:
    case kPSEOFill:
    case kPSStroke: {
        // The path goes back to user space under the transform in force now, so points set under
        // an earlier transform keep their place. Without an inverse the path is empty and a fill
        // draws nothing. mPath is cleared in every case, so painting ends the path.
        QPainterPath user = invertible ? inverse.map(mPath) : QPainterPath();
        mPath = QPainterPath();
        if (user.isEmpty() && op != kPSStroke)
            return true;
        if (op == kPSStroke) {
            context->strokePath(user);
        } else {
            user.setFillRule(op == kPSFill ? Qt::WindingFill : Qt::OddEvenFill);
            context->fillPath(user);
        }
        return true;
    }
    default: return true;
    }
}
