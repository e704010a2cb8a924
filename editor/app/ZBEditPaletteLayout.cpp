/*
 * Turns a list of picture sizes and a frame into one rectangle per pane. epLayoutPanes picks a
 * column count by scoring two candidates, deals the panes into columns in their given order by
 * estimated height, then fits and spaces each column. fitColumn serves twice, first for the
 * estimate over one long column and then for the real columns. Nothing is stored between calls, so
 * the result depends on the arguments alone.
 */
#include "ZBEditPaletteLayout.h"

#include <algorithm>
#include <cmath>

// The smaller of the two ratios wins, so neither side passes the frame: 200 by 100 in 50 by 50
// scales by 0.25 to 50 by 25. Small pictures are enlarged too.
QSizeF epFitSize(const QSizeF& image, const QSizeF& frame)
{
    if (!(image.width() > 0 && image.height() > 0))
        return QSizeF(0, 0);
    const double scale = std::min(frame.width() / image.width(), frame.height() / image.height());
    return QSizeF(image.width() * scale, image.height() * scale);
}

namespace {

// Panes from a start, m of them, fitted into a column of w by h: each gets an equal share of
// twice the height; those limited by the height share what is left over.
std::vector<QSizeF> fitColumn(const std::vector<QSizeF>& images, size_t start, size_t m, double w, double h)
{
    std::vector<QSizeF> fitted;
    if (m == 0)
        return fitted;
    // Twice the even share lets tall pictures use what flat ones leave. The heights may therefore
    // add up to more than h, and the caller has to shrink them.
    const double share = 2 * h / double(m);
    std::vector<bool> growable(m, false);
    double total = 0;
    bool anyGrowable = false;
    for (size_t i = 0; i < m; ++i) {
        fitted.push_back(epFitSize(images[start + i], QSizeF(w, share)));
        // Narrower than the column by over 1 means the height was the limit, so more height still
        // enlarges this picture.
        growable[i] = fitted[i].width() < w - 1;
        anyGrowable = anyGrowable || growable[i];
        total += fitted[i].height();
    }
    const double e = h - total;
    if (!anyGrowable || !(e > 1))
        return fitted;
    std::vector<QSizeF> grown = fitted;
    std::vector<double> growth(m, 0);
    double totalGrowth = 0;
    for (size_t i = 0; i < m; ++i)
        if (growable[i]) {
            grown[i] = epFitSize(images[start + i], QSizeF(w, share + e));
            growth[i] = grown[i].height() - fitted[i].height();
            totalGrowth += growth[i];
        }
    // Growth is cut in proportion when it exceeds the spare height. With h 500 and five panes the
    // share is 200; two tall panes and three of height 10 total 430, leaving 70. Each tall one
    // could grow by 70, 140 together, so each gets 35 and the column is exactly 500.
    if (totalGrowth > e)
        for (size_t i = 0; i < m; ++i)
            if (growable[i])
                grown[i] = epFitSize(images[start + i], QSizeF(w, share + growth[i] * e / totalGrowth));
    return grown;
}

// Scores k columns as if all cells were equal, with the row count rounded up. Needs at least one
// image and k above zero.
double columnScore(const std::vector<QSizeF>& images, int k, double W, double H)
{
    const int n = int(images.size());
    const int rows = (n - 1) / k + 1;
    double score = 0;
    for (const QSizeF& image : images) {
        const QSizeF s = epFitSize(image, QSizeF(W / k, H / rows));
        score += s.width() + s.height();
    }
    return score;
}

}  // namespace

ZEPLayout epLayoutPanes(const std::vector<QSizeF>& images, double W, double H, double cornerMargin)
{
    ZEPLayout layout;
    layout.frameWidth = W;
    layout.frameHeight = H;
    layout.cornerMargin = cornerMargin;
    const size_t n = images.size();
    if (n == 0 || !(W > 0 && H > 0))
        return layout;
    double sumW = 0, sumH = 0;
    for (const QSizeF& image : images) {
        const QSizeF s = epFitSize(image, QSizeF(W, H));
        sumW += s.width();
        sumH += s.height();
    }
    if (!(sumW > 0 && sumH > 0))
        return layout;
    // Four squares in 200 by 100 give sqrt(8), rounded up to 3, so 2 and 3 are scored. Both reach
    // 400, and the strict comparison below keeps the smaller count.
    const int c = std::max(1, int(std::ceil(std::sqrt(double(n) * (sumH * W) / (sumW * H)))));
    int k = 0;
    double best = 0;
    for (int candidate : {c - 1, c}) {
        if (candidate <= 0)
            continue;
        const double score = columnScore(images, candidate, W, H);
        if (score > best) {
            best = score;
            k = candidate;
        }
    }
    if (k == 0)
        return layout;
    layout.columns = k;
    layout.rects.assign(n, QRectF());
    const double w = W / k;

    // Heights as one column of k times the height, then dealt out by them.
    const std::vector<QSizeF> tall = fitColumn(images, 0, n, w, k * H);
    std::vector<size_t> columnStart(size_t(k), n), columnCount(size_t(k), 0);
    size_t placed = 0;
    for (int col = 0; col < k && placed < n; ++col) {
        const size_t remaining = n - placed;
        size_t take = remaining;
        if (col < k - 1) {
            double rest = 0;
            for (size_t i = placed; i < n; ++i)
                rest += tall[i].height();
            // The target is worked out again for each column from what is left, so one column's
            // excess is spread over the later ones.
            const double target = rest / double(k - col);
            double running = 0;
            take = 0;
            for (size_t i = placed; i < n; ++i) {
                const double h = tall[i].height();
                if (running + h < target) {
                    running += h;
                    ++take;
                    continue;
                }
                // A pane across the target stays if its middle lies before it: with heights 50,
                // 70, 60 and target 90, 50 + 35 is below 90, so two are taken.
                if (running + h - h / 2 < target)
                    ++take;
                break;
            }
            const size_t columnsAfter = size_t(k - col - 1);
            // Holds back one pane for each later column while there are enough.
            if (remaining < columnsAfter + take)
                take = remaining > columnsAfter ? remaining - columnsAfter : 0;
            take = std::clamp<size_t>(take, 1, remaining);
        }
        columnStart[size_t(col)] = placed;
        columnCount[size_t(col)] = take;
        placed += take;
    }

    for (int col = 0; col < k; ++col) {
        const size_t m = columnCount[size_t(col)];
        if (m == 0)
            continue;
        const size_t start = columnStart[size_t(col)];
        std::vector<QSizeF> sizes = fitColumn(images, start, m, w, H);
        double total = 0;
        for (const QSizeF& s : sizes)
            total += s.height();
        double free = H - total;
        double gap = 0;
        if (free >= 0) {
            // The last column gives up the corner margin from its free height, moving its panes
            // up, away from the reserved corner.
            if (col == k - 1 && m >= 2)
                free = std::max(0.0, free - cornerMargin);
            gap = free / double(m + 1);
        } else {
            const double scale = H / total;
            for (QSizeF& s : sizes)
                s *= scale;
        }
        double y = gap;
        for (size_t i = 0; i < m; ++i) {
            const QSizeF& s = sizes[i];
            layout.rects[start + i] = QRectF(col * w + (w - s.width()) / 2, y, s.width(), s.height());
            y += s.height() + gap;
        }
    }
    return layout;
}

QSizeF epCornerOverlap(const QRectF& rect, double boundsWidth, double boundsHeight, double margin)
{
    // With bounds 200 wide, margin 15 and a right edge at 195, the overlap is 15 - 5 = 10; an edge
    // at 180 gives 0.
    const double mw = std::max(0.0, margin - (boundsWidth - rect.right()));
    const double mh = std::max(0.0, margin - (boundsHeight - rect.bottom()));
    if (mw < 1 || mh < 1)
        return QSizeF(0, 0);
    return QSizeF(mw, mh);
}
