// The colour palettes: one floating window per colour of a style (characters, background,
// frame) showing a cube of colours; a click or a drag over its cells colours the selection
// of the current style target through the style manager.
#pragma once

#include "ZBQDStyle.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <cstdint>

// The cells of S x S x S colours, S = 2^(accuracy + 1).
class ZBColorPaletteView : public QWidget {
public:
    explicit ZBColorPaletteView(QWidget* parent = nullptr);

    void setSteps_horizontally_gridSize(int64_t steps, bool wide, QSizeF cellSize);
    void setColorMode(uint8_t mode) { mColorMode = mode; }
    uint8_t colorMode() const { return mColorMode; }
    int64_t steps() const { return mSteps; }
    bool isWide() const { return mIsWide; }
    QSizeF gridSize() const { return mGridSize; }
    int64_t numGrids() const { return mSteps * mSteps * mSteps; }

    ZColorPtr colorAtIndex(int64_t index) const;
    // The cell of the colour and how it matches (1 exactly, 2 closely); -1 for no colour.
    int64_t indexOfColor_selType(const ZColorPtr& color, int* selType) const;
    int selTypeAtIndex(int64_t index) const;
    ZColorPtr selectedColor() const;
    int64_t selectedIndex() const { return mIndex; }
    QRectF gridBoxAtIndex_enlarge(int64_t index, bool enlarge) const;
    void refreshGridAtIndex(int64_t index);
    void selectColor(const ZColorPtr& color);
    // The first cell whose enlarged rectangle holds the point; -1 when none.
    int64_t indexAtPoint(const QPointF& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drawGridAtIndex_selType(class QPainter& painter, int64_t index, int selType) const;
    // The cell under the mouse becomes the selection and its colour goes to the target.
    void trackPoint(const QPointF& point);

    int64_t mIndex = -1;
    int mSelType = 0;
    int64_t mSteps = 2;
    bool mIsWide = true;
    uint8_t mColorMode = 8;
    QSizeF mGridSize{2, 2};
    bool mGrouping = false;
    QPointer<QObject> mUndoOwner;
};

class ZBColorPalette : public QObject {
public:
    ~ZBColorPalette() override;

    static ZBColorPalette* colorPalette_WithMode(uint8_t mode);
    static void openPaletteForColor_styleMode(const ZColorPtr& color, uint8_t mode);
    static void updateColorWithStyle_styleMode(const ZBQDStyle& style, uint32_t flags);
    static void recalcPalettesSizes();
    static void setAccuracy(uint32_t accuracy);
    static uint32_t accuracy();
    // S for the accuracy (values above 4 count as 4).
    static int64_t stepsForAccuracy(uint32_t accuracy);

    QSizeF goodBoundsSizeForSize(QSizeF size);
    void recalPaletteSize();
    void updateColor(const ZColorPtr& color);
    QWidget* window() const { return mWindow; }
    ZBColorPaletteView* view() const { return mView; }
    uint8_t colorMode() const { return mColorMode; }

private:
    explicit ZBColorPalette(uint8_t mode);
    // After a resize by the user the window is fitted to whole cells.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> mWindow;
    ZBColorPaletteView* mView = nullptr;
    uint8_t mColorMode;
    bool mFitting = false;
};

// The floating window of a palette: a tool window that never takes the keyboard.
QWidget* makePaletteWindow(const QString& objectName);
