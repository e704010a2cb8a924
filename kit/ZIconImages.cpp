/*
 * Draws small icons in code and caches them for the process. A request by name goes to the
 * installed lookup if there is one, otherwise to the cache and then to the two sets of names in
 * makerFor; the maker found renders the picture at scales 1 and 2 and stores the pair under its
 * name and size. Shapes are largely given in a unit square, y downwards, to which the context is
 * scaled, with chosen coordinates rounded to the pixel grid beforehand. setButtonIcon puts a
 * finished pair on a button and records its key there, so that asking again for the same icon
 * costs little.
 */
#include "ZIconImages.h"

#include "GraphicsContext.h"
#include "ZKitColors.h"

#include <QAbstractButton>
#include <QHash>
#include <QIcon>
#include <QPalette>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace {
QHash<QString, ZIconImagePtr>* gIconCache = nullptr;
ZIconImageLookup gIconImageLookup = nullptr;
const char* const kIconNameProperty = "zbIconName";

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Rounds a unit coordinate to a whole step of the given size, so that edges fall on pixel
// boundaries: at size 16, 0.05 becomes 0.8, rounds to 1 and returns as 0.0625.
struct Snap {
    double size;
    double operator()(double v) const { return std::round(v * size) / size; }
};

QPainterPath polygonPath(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    path.closeSubpath();
    return path;
}

// Lets a plain function or lambda serve as a maker, so an icon needs no class of its own.
class FunctionMaker : public ZIconImageMaker {
public:
    explicit FunctionMaker(std::function<void(GraphicsContext*, double)> f) : mDraw(std::move(f)) {}
    void draw(GraphicsContext* context, double size) override { mDraw(context, size); }

private:
    std::function<void(GraphicsContext*, double)> mDraw;
};

void shadowed(GraphicsContext* c, double s, std::initializer_list<QPointF> pts, double dx, double dy,
              const double fill[3], const double shadow[3])
{
    const std::vector<QPointF> v(pts);
    drawShadowedPolygon(c, v.data(), int(v.size()), s, dx, dy, fill, shadow);
}

void drawFlash(GraphicsContext* c, double s, bool hilited)
{
    // The rings are drawn in pixel units and so must come before the context is scaled to the unit
    // square.
    drawFlashRings(c, s);
    const Snap snap{s};
    const double m = snap(0.05), d = snap(0.9);
    const QRectF q(m, m, d, d);
    c->saveState();
    c->scale(s, s);
    c->clipToRect(q);
    const double dia = 0.9 * d;
    const QPointF corners[] = {q.topLeft(), q.topRight(), q.bottomLeft(), q.bottomRight()};
    c->setFillColor(Qt::black);
    c->setStrokeColor(Qt::black);
    if (hilited) {
        QPainterPath path;
        // With the odd-even rule the quarter circles inside the square count twice and stay empty,
        // leaving a black four-pointed star. The circles' outer parts would be filled, but the
        // clip removes them.
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(q);
        for (const QPointF& p : corners)
            path.addEllipse(p, dia / 2, dia / 2);
        c->fillPath(path);
    } else {
        c->setLineWidth(1 / s);
        for (const QPointF& p : corners) {
            QPainterPath circle;
            // Half a line width is added to the radius so that the stroke lies wholly outside the
            // circle the highlighted form cuts out.
            const double r = dia / 2 + 0.5 / s;
            circle.addEllipse(p, r, r);
            c->strokePath(circle);
        }
    }
    c->restoreState();
}

void drawFollows(GraphicsContext* c, double s, bool hilited)
{
    drawFlashRings(c, s);
    const Snap snap{s};
    const double y0 = snap(0.1), w = snap(0.95), h = snap(0.75);
    const QPointF cp(w / 2, y0 + h / 2);
    c->saveState();
    c->scale(s, s);
    c->clipToRect(QRectF(0, y0, w, h));
    QPainterPath e1, e2;
    // Two tall ellipses, one reaching 0.2 above the centre and the other 0.2 below it, overlap in
    // an eye-shaped lens about 0.85 wide and 0.4 high. Their outlines run on past its corners
    // until the clip cuts them.
    e1.addEllipse(QRectF(cp.x() - 0.85, cp.y() - 0.2, 1.7, 3));
    e2.addEllipse(QRectF(cp.x() - 0.85, cp.y() + 0.2 - 3, 1.7, 3));
    c->setFillColor(Qt::white);
    c->fillPath(e1.intersected(e2));
    c->setStrokeColor(Qt::black);
    c->setLineWidth(1 / s);
    c->strokePath(e1);
    c->strokePath(e2);
    c->setFillColor(Qt::black);
    if (hilited) {
        QPainterPath pupil;
        pupil.addEllipse(QRectF(cp.x() - 0.175, cp.y() - 0.15, 0.35, 0.3));
        c->fillPath(pupil);
    } else {
        c->fillRect(QRectF(0, snap(cp.y()), w, 1 / s));
    }
    c->restoreState();
}

void drawTeXError(GraphicsContext* c, double s)
{
    const double cx = Snap{s}(0.5);
    c->saveState();
    c->scale(s, s);
    const QPainterPath triangle = polygonPath({{cx, 0.05}, {cx + 0.4, 0.9}, {cx - 0.4, 0.9}});
    c->setFillColor(rgb(1, 1, 0));
    c->fillPath(triangle);
    c->setStrokeColor(Qt::black);
    c->setLineWidth(0.03);
    c->strokePath(triangle);
    c->setFillColor(Qt::black);
    QPainterPath bar;
    const double lw = Snap{s}(0.1);
    // Half the bar's width is added at both ends for the round caps, so the straight part runs
    // from 0.35 to 0.55.
    bar.addRoundedRect(QRectF(cx - lw / 2, 0.35 - lw / 2, lw, 0.2 + lw), lw / 2, lw / 2);
    c->fillPath(bar);
    QPainterPath dot;
    dot.addEllipse(QPointF(cx, 0.75), 0.08, 0.08);
    c->fillPath(dot);
    c->restoreState();
}

void drawExclamation(GraphicsContext* c, double s)
{
    const double cx = Snap{s}(0.5);
    const double black[3] = {0, 0, 0};
    // The zero offset and equal colours leave no visible shadow; the helper serves here just to
    // fill the tapered stroke. The first circle below rounds its top, the second is the dot.
    shadowed(c, s, {{cx - 0.1, 0.3}, {cx + 0.1, 0.3}, {cx + 0.05, 0.6}, {cx - 0.05, 0.6}}, 0, 0, black, black);
    c->saveState();
    c->scale(s, s);
    c->setFillColor(Qt::black);
    QPainterPath dots;
    dots.addEllipse(QPointF(cx, 0.3), 0.1, 0.1);
    dots.addEllipse(QPointF(cx, Snap{s}(0.8)), 0.1, 0.1);
    c->fillPath(dots);
    c->restoreState();
}

void drawIndexMenu(GraphicsContext* c, double s)
{
    const int n = int(std::lround(c->clipBoundingBox().width()));
    if (n <= 0)
        return;
    // Maps a position on a grid of n steps, n being the width of the clip, to the size asked for
    // and rounds it. When both are 16, positions stay unchanged.
    auto pt = [&](double v) { return std::round(v * s / n); };
    const QRectF page(pt(2), pt(1), pt(n - 4), pt(n - 2));
    c->setFillColor(rgb(0.6, 1, 1));
    c->fillRect(page);
    c->setStrokeColor(rgb(0.5, 0.5, 0.5));
    strokeRectInside(c, page, 1);
    c->setFillColor(rgb(0.2, 0, 0.6));
    const int q = n / 4;
    // Stripes on every second row, ending short of the page's lower edge: for n of 16 they are at
    // 3, 5, 7, 9 and 11, starting at column 4 and 5 wide.
    for (int y = 3; y + 1 <= n - 3; y += 2)
        c->fillRect(QRectF(pt(q), pt(y), pt(q + 1), 1));
}

void drawSplit(GraphicsContext* c, double s, bool split)
{
    const int n = int(std::lround(s));
    c->setFillColor(QPalette().color(QPalette::Button));
    c->fillRect(QRectF(0, 0, n, n));
    c->setFillColor(Qt::black);
    c->setStrokeColor(Qt::black);
    if (split) {
        // Integer division keeps the bar on whole pixels: for 16 it covers rows 8 and 9.
        c->fillRect(QRectF(0, n / 2, n, 2));
        return;
    }
    c->setLineWidth(std::sqrt(2.0));
    QPainterPath lines;
    lines.moveTo(0, 0);
    lines.lineTo(n, n);
    lines.moveTo(n, 0);
    lines.lineTo(0, n);
    c->strokePath(lines);
}

// Returns null for a name it does not know. The flag picks one of two separate sets, so a name of
// the second set is not found with false; callers use that to go on to the next step.
std::unique_ptr<ZIconImageMaker> makerFor(const QString& name, bool more)
{
    // The lambdas below capture these arrays by copy, since they run after this function has
    // returned.
    const double grey2[3] = {0.2, 0.2, 0.2}, grey7[3] = {0.7, 0.7, 0.7};
    using F = std::function<void(GraphicsContext*, double)>;
    F f;
    if (!more) {
        if (name == "Image_SizingScale")
            f = [=](GraphicsContext* c, double s) {
                shadowed(c, s, {{0, 0.8}, {0.2, 0.4}, {0.4, 0.8}}, 0.1, -0.1, grey2, grey7);
                shadowed(c, s, {{0.4, 0.8}, {0.7, 0.2}, {1, 0.8}}, 0.1, -0.1, grey2, grey7);
            };
        else if (name == "Image_CheckMark")
            f = [](GraphicsContext* c, double s) {
                const double fill[3] = {1.0, 0.3, 0.3}, shadow[3] = {0.7, 0.5, 0.5};
                shadowed(c, s, {{0.1, 0.4}, {0.3, 0.8}, {0.9, 0.3}, {0.9, 0.2}, {0.4, 0.5}, {0.2, 0.3}}, 0.1, -0.1,
                         fill, shadow);
            };
        else if (name == "Image_Reference")
            f = [](GraphicsContext* c, double s) {
                const Snap snap{s};
                // Centre, arm and shaft are snapped on their own and the corners built from them,
                // so the double arrow keeps equal halves on both sides of its axis.
                const double cx = snap(0.45), cy = snap(0.5), a = snap(0.15), b = snap(0.05);
                const double fill[3] = {0, 0.7, 0}, shadow[3] = {0, 0.5, 0};
                shadowed(c, s,
                         {{cx, cy - a - 0.3},
                          {cx + 0.3, cy - a},
                          {cx + b, cy - a},
                          {cx + b, cy + a},
                          {cx + 0.3, cy + a},
                          {cx, cy + a + 0.3},
                          {cx - 0.3, cy + a},
                          {cx - b, cy + a},
                          {cx - b, cy - a},
                          {cx - 0.3, cy - a},
                          {cx, cy - a - 0.3}},
                         0.15, 0, fill, shadow);
            };
        else if (name == "Image_PullDown")
            f = [](GraphicsContext* c, double s) { drawPullDownMark(c, s, 0.4, 0.3, 0.8); };
        else if (name == "Image_PullDownMini")
            f = [](GraphicsContext* c, double s) { drawPullDownMark(c, s, 0.3, 0.3, 0.7); };
        else if (name == "Image_FlashMode" || name == "Image_FlashMode-Hilited")
            f = [h = name.endsWith("-Hilited")](GraphicsContext* c, double s) { drawFlash(c, s, h); };
        else if (name == "Image_FollowsFocus" || name == "Image_FollowsFocus-Hilited")
            f = [h = name.endsWith("-Hilited")](GraphicsContext* c, double s) { drawFollows(c, s, h); };
        else if (name == "Image_TeXError")
            f = drawTeXError;
        else if (name == "Image_Exclamation")
            f = drawExclamation;
    } else {
        if (name == "Image_IndexMenu")
            f = drawIndexMenu;
        else if (name == "Image_SplitIcon" || name == "Image_SplitIcon-Close")
            f = [split = name == "Image_SplitIcon"](GraphicsContext* c, double s) { drawSplit(c, s, split); };
    }
    return f ? std::make_unique<FunctionMaker>(std::move(f)) : nullptr;
}
}  // namespace

ZIconImageMaker::~ZIconImageMaker() = default;

ZIconImagePtr ZIconImageMaker::makeImage(const QString& name, int size)
{
    const QString key = iconCacheKey(name, size);
    // A hit returns without drawing, so a maker whose picture changes needs another name or size
    // to be drawn again.
    if (ZIconImagePtr cached = cachedIconImage(key))
        return cached;
    ZIconImage image;
    for (int scale = 1; scale <= 2; ++scale) {
        ZScaledBitmap bitmap(size, size, scale);
        // Dividing the pixel width by the scale gives draw its size in unscaled units, so the
        // drawing code need not know which of the two renderings it makes.
        draw(bitmap.cgContext(), bitmap.pixelSize().width() / scale);
        (scale == 1 ? image.rep1x : image.rep2x) = bitmap.makeNSImage();
    }
    return cacheIconImage(key, std::move(image));
}

QString iconCacheKey(const QString& name, int size)
{
    // Sizes are cached apart: Image_TeXError at 16 has the key Image_TeXError-16.
    return QStringLiteral("%1-%2").arg(name).arg(size);
}

ZIconImagePtr cachedIconImage(const QString& key)
{
    return gIconCache ? gIconCache->value(key) : nullptr;
}

ZIconImagePtr cacheIconImage(const QString& key, ZIconImage image)
{
    if (!gIconCache)
        gIconCache = new QHash<QString, ZIconImagePtr>();  // lives for the process
    // The name becomes the full key, size included, and must be set before the image is frozen as
    // const; setButtonIcon compares it.
    image.name = key;
    auto stored = std::make_shared<const ZIconImage>(std::move(image));
    // An entry with the same key is replaced, but holders of the earlier image keep it through
    // their shared pointer.
    gIconCache->insert(key, stored);
    return stored;
}

void setIconImageLookup(ZIconImageLookup lookup)
{
    gIconImageLookup = lookup;
}

ZIconImagePtr iconImageNamed(const QString& name, int size)
{
    // An installed lookup has the final word: even a null answer is returned, without trying the
    // cache or the built-in icons.
    if (gIconImageLookup)
        return gIconImageLookup(name, size);
    if (ZIconImagePtr cached = cachedIconImage(iconCacheKey(name, size)))
        return cached;
    if (auto maker = makerFor(name, false))
        return maker->makeImage(name, size);
    return moreIconImageNamed(name, size);
}

ZIconImagePtr moreIconImageNamed(const QString& name, int size)
{
    // Repeats the check made by iconImageNamed because this function can also be called directly.
    if (ZIconImagePtr cached = cachedIconImage(iconCacheKey(name, size)))
        return cached;
    auto maker = makerFor(name, true);
    return maker ? maker->makeImage(name, size) : nullptr;
}

QString buttonIconName(const QAbstractButton* button)
{
    return button ? button->property(kIconNameProperty).toString() : QString();
}

void setButtonIcon(QAbstractButton* button, const QString& name, int size)
{
    ZIconImagePtr image = iconImageNamed(name, size);
    // The stored name contains the size, so the same icon at another size is still applied. A
    // button whose icon was replaced by other means keeps the old name, and asking for that icon
    // again then does nothing.
    if (!button || !image || buttonIconName(button) == image->name)
        return;
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image->rep1x));
    icon.addPixmap(QPixmap::fromImage(image->rep2x));
    button->setIcon(icon);
    button->setIconSize(QSize(size, size));
    button->setProperty(kIconNameProperty, image->name);
}

void drawShadowedPolygon(GraphicsContext* c, const QPointF* points, int count, double size, double dx, double dy,
                         const double fill[3], const double shadow[3])
{
    if (!c || count < 2)
        return;
    // Colour, scale and shadow are confined to this pair of save and restore, so that later
    // drawing casts no shadow.
    c->saveState();
    c->scale(size, size);
    // The offset is given y-up; these contexts run y downwards, so -dy goes down.
    c->setShadow(QPointF(dx, -dy), 0, rgb(shadow[0], shadow[1], shadow[2]));
    c->setFillColor(rgb(fill[0], fill[1], fill[2]));
    QPainterPath path;
    path.moveTo(points[0]);
    for (int i = 1; i < count; ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    c->fillPath(path);
    c->restoreState();
}

void drawPullDownMark(GraphicsContext* c, double size, double halfWidth, double top, double apex)
{
    // Only the flat top edge is snapped, as the slanted sides gain nothing from it; at size 16 a
    // top of 0.3 becomes 5/16.
    const double t = Snap{size}(top);
    const double grey2[3] = {0.2, 0.2, 0.2}, grey7[3] = {0.7, 0.7, 0.7};
    shadowed(c, size, {{0.5, apex}, {0.5 - halfWidth, t}, {0.5 + halfWidth, t}}, 0.1, -0.1, grey2, grey7);
}

void drawFlashRings(GraphicsContext* c, double size)
{
    const int n = int(std::lround(size));
    if (!c || n < 2)
        return;
    const int h = n / 2;
    for (int i = 0; i < h; ++i) {
        QColor white = Qt::white;
        // Rings grow more opaque inwards: for size 16 alpha rises from 0.1 at the edge to 0.5375
        // at the innermost of 8 rings.
        white.setAlphaF(float(0.1 + 0.5 * i / h));
        c->setStrokeColor(white);
        c->setLineWidth(1);
        // The half step centres the line of width 1 on a row of pixels, so it covers that row
        // fully and is not smeared over two.
        const double inset = i + 0.5;
        c->strokeRect(QRectF(inset, inset, n - 2 * inset, n - 2 * inset));
    }
}
