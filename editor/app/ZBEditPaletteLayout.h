// Balanced columns of the panes an edit palette shows: the column count that lets the
// pictures fill the palette best, the panes dealt into the columns by height, each column
// fitted to the palette's height with even gaps. Pure geometry over the panes' picture sizes.
#pragma once

#include <QRectF>
#include <QSizeF>

#include <vector>

// The picture's size scaled to fit the frame, aspect kept; zero for a picture of no size.
QSizeF epFitSize(const QSizeF& image, const QSizeF& frame);

struct ZEPLayout {
    double frameWidth = 0;
    double frameHeight = 0;
    double cornerMargin = 0;
    int columns = 0;
    // One rectangle per pane, in the order of the panes.
    std::vector<QRectF> rects;
};

// The layout of panes of these picture sizes in a frame of W by H with the reserved corner
// square of the margin. Nothing is laid out without panes or when no column count scores.
ZEPLayout epLayoutPanes(const std::vector<QSizeF>& imageSizes, double width, double height, double cornerMargin);

// The part of a pane's rectangle that lies in the reserved corner square; (0, 0) when either
// is below 1.
QSizeF epCornerOverlap(const QRectF& rect, double boundsWidth, double boundsHeight, double margin);
