/*
 * Shows floating palettes of colour cells, at most one for each style mode, and applies the picked
 * colour to the style manager's current target. Each palette's window holds a view whose cells
 * step evenly through the RGB cube; a press or drag marks a cell and sends a style holding just
 * that mode's colour. In the other direction, updateColorWithStyle_styleMode moves the marks to
 * match a given style without applying anything. One accuracy shared by all palettes sets the
 * steps per component, and every size change is refitted to whole cells. Window frames are kept in
 * the cache preferences by name.
 */
#include "ZBColorPalette.h"

#include "PlistValue.h"
#include "ZBCachePrefsDict.h"
#include "ZBEditView.h"
#include "ZBStyleManager.h"
#include "ZError.h"
#include "ZMainPrefs.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace {

// Shared by all palettes. The starting value 1 gives 4 steps per component, thus 64 cells.
uint32_t& paletteAccuracy()
{
    static uint32_t accuracy = 1;
    return accuracy;
}

// Indexed by styleModeIndex. A slot is null until its palette is first opened and is nulled again
// by the palette's destructor, so loops over the table must test each entry.
std::array<ZBColorPalette*, 3>& paletteSlots()
{
    static std::array<ZBColorPalette*, 3> table{};
    return table;
}

// The room beside the cells for the window's resize corner.
constexpr double kCornerRoom = 11;

// Keeps a palette's frame in the cache preferences under its name.
class PaletteFrameSaver : public QObject {
public:
    // The window is the parent, so the saver is destroyed along with it.
    PaletteFrameSaver(QWidget* window, QString name) : QObject(window), mName(std::move(name)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Hide) {
            auto* window = qobject_cast<QWidget*>(watched);
            // Changes made while the window is hidden are not stored, so setting up a palette does
            // not overwrite its saved frame.
            if (window && window->isVisible())
                ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(
                    PlistValue(stringFromRect(QRectF(window->geometry()))), QStringLiteral("WindowFrame ") + mName);
        }
        // Only observes: the event always goes on to the window.
        return false;
    }

private:
    QString mName;
};

// The undo stack of the current target that groups a drag, when it has one.
QUndoStack* targetUndoStack()
{
    // Null when the current target is not an edit view; a drag then runs without an undo group.
    if (auto* view = dynamic_cast<ZBEditView*>(ZBStyleManager::styleManager().currentTarget()))
        return view->undoStack();
    return nullptr;
}

}  // namespace

QWidget* makePaletteWindow(const QString& objectName)
{
    // The window neither takes focus nor activates when shown, so the keyboard stays with the
    // window being edited while colours are picked.
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    window->setObjectName(objectName);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setFocusPolicy(Qt::NoFocus);
    return window;
}

// Gives the window its frame stored under the name, and stores it from now on.
void setPaletteFrameAutosaveName(QWidget* window, const QString& name)
{
    const PlistValue stored =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(QStringLiteral("WindowFrame ") + name);
    if (const QString* text = stored.string()) {
        const QRect frame = rectFromString(*text).toRect();
        bool onScreen = false;
        for (const QScreen* s : QGuiApplication::screens())
            onScreen = onScreen || s->availableGeometry().intersects(frame);
        // A stored frame is used only when it has an area and touches some screen's available
        // space; otherwise a palette last used on a screen now disconnected would open out of
        // reach. If it is rejected, the window keeps the size it already has.
        if (frame.width() > 0 && frame.height() > 0 && onScreen)
            window->setGeometry(frame);
    }
    // Installed after the frame is restored, so restoring does not itself trigger a store.
    window->installEventFilter(new PaletteFrameSaver(window, name));
}

// ---- the view

ZBColorPaletteView::ZBColorPaletteView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ColorPaletteView"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ZBColorPaletteView::setSteps_horizontally_gridSize(int64_t steps, bool wide, QSizeF cellSize)
{
    // At least 2 steps are needed because the colour levels are computed by dividing by steps - 1.
    mSteps = steps < 2 ? 2 : steps;
    mIsWide = wide;
    mGridSize = cellSize;
    update();
}

// Reads the index as a three-digit number in base mSteps, with red as the highest digit and blue
// as the lowest. With 4 steps in mode 8, index 27 = 1*16 + 2*4 + 3 gives red 1/3, green 2/3, blue
// 1. In the other modes the order is reversed, so 27 becomes 36 and gives 2/3, 1/3, 0; index 0 is
// thus black in mode 8 and white elsewhere. Null outside the grid.
ZColorPtr ZBColorPaletteView::colorAtIndex(int64_t index) const
{
    const int64_t s = mSteps;
    if (index < 0 || index >= s * s * s)
        return nullptr;
    if (mColorMode != 8)
        index = s * s * s - 1 - index;
    const double top = double(s - 1);
    const double b = double(index % s) / top;
    index /= s;
    const double g = double(index % s) / top;
    index /= s;
    const double r = double(index % s) / top;
    return colorWithRGBA(r, g, b, 1.0);
}

// The inverse of colorAtIndex, ignoring alpha. selType receives 0 for no colour, 1 when every
// component lies on a grid level within 0.0001, and 2 when the cell is only an approximation.
// selType may be null.
int64_t ZBColorPaletteView::indexOfColor_selType(const ZColorPtr& color, int* selType) const
{
    if (!color) {
        if (selType)
            *selType = 0;
        return -1;
    }
    double rgba[4];
    getRGBAOfColor(color, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    const int64_t s = mSteps;
    bool exact = true;
    int64_t digits[3];
    for (int k = 0; k < 3; ++k) {
        // With 4 steps, 1/3 gives floor(1.33) = 1, an exact level, while 0.5 gives 2, whose level
        // 2/3 makes the match approximate. A component of 1.0 gives 4, which the next line clamps
        // to 3.
        int64_t d = int64_t(std::floor(rgba[k] * double(s)));
        d = d < 0 ? 0 : (d > s - 1 ? s - 1 : d);
        digits[k] = d;
        if (std::abs(double(d) / double(s - 1) - rgba[k]) > 0.0001)
            exact = false;
    }
    if (selType)
        *selType = exact ? 1 : 2;
    int64_t index = digits[0] * s * s + digits[1] * s + digits[2];
    // Must mirror the reversal in colorAtIndex, or a picked cell would not map back to itself.
    if (mColorMode != 8)
        index = s * s * s - 1 - index;
    return index;
}

int ZBColorPaletteView::selTypeAtIndex(int64_t index) const
{
    return index >= 0 && index == mIndex ? mSelType : 0;
}

ZColorPtr ZBColorPaletteView::selectedColor() const
{
    // For an approximate mark this is the cell's colour, not the colour that was passed to
    // selectColor.
    return mSelType >= 1 ? colorAtIndex(mIndex) : nullptr;
}

// A wide grid has one row per red level with green and blue running across; a tall one has blue
// across and red and green running down. With 4 steps, index 27 (digits 1, 2, 3) is at column 11,
// row 1 when wide and at column 3, row 6 when tall. The enlarged box adds one pixel on each side
// for the frame and overlaps the neighbouring cells.
QRectF ZBColorPaletteView::gridBoxAtIndex_enlarge(int64_t index, bool enlarge) const
{
    const int64_t s = mSteps;
    const int64_t r = index / (s * s), g = (index / s) % s, b = index % s;
    const int64_t column = mIsWide ? g * s + b : b;
    const int64_t row = mIsWide ? r : r * s + g;
    QRectF box(double(column) * mGridSize.width() + 1, double(row) * mGridSize.height() + 1, mGridSize.width(),
               mGridSize.height());
    return enlarge ? box.adjusted(-1, -1, 1, 1) : box;
}

void ZBColorPaletteView::refreshGridAtIndex(int64_t index)
{
    // A negative index means no cell is marked, so there is nothing to repaint.
    if (index >= 0)
        update(gridBoxAtIndex_enlarge(index, true).toAlignedRect());
}

// Moves the mark only and applies no style, unlike trackPoint. A null colour gives index -1 and
// type 0, which removes the mark. Both the old and the new cell are repainted, since the frame
// changes on each.
void ZBColorPaletteView::selectColor(const ZColorPtr& color)
{
    int type = 0;
    const int64_t index = indexOfColor_selType(color, &type);
    if (index == mIndex && type == mSelType)
        return;
    refreshGridAtIndex(mIndex);
    mIndex = index;
    mSelType = type;
    refreshGridAtIndex(index);
}

int64_t ZBColorPaletteView::indexAtPoint(const QPointF& point) const
{
    const int64_t n = numGrids();
    // The cells are laid out in rows and columns: the hit cell is found from the point and its
    // neighbours checked for the enlarged rectangles that overlap.
    const double w = mGridSize.width(), h = mGridSize.height();
    if (w <= 0 || h <= 0)
        return -1;
    // With wide cells of 10 by 10, x = 11.5 computes to column 1, yet the enlarged box of column 0
    // reaches to 12 and also contains the point. That is why the neighbours are tested too; where
    // boxes overlap, the lowest index wins, here column 0.
    const int64_t column = int64_t(std::floor((point.x() - 1) / w));
    const int64_t row = int64_t(std::floor((point.y() - 1) / h));
    const int64_t s = mSteps;
    const int64_t columns = mIsWide ? s * s : s, rows = mIsWide ? s : s * s;
    int64_t best = -1;
    for (int64_t dr = -1; dr <= 1; ++dr)
        for (int64_t dc = -1; dc <= 1; ++dc) {
            const int64_t c = column + dc, rr = row + dr;
            if (c < 0 || rr < 0 || c >= columns || rr >= rows)
                continue;
            const int64_t index = mIsWide ? rr * s * s + c : (rr / s) * s * s + (rr % s) * s + c;
            if (index < n && gridBoxAtIndex_enlarge(index, true).contains(point) && (best < 0 || index < best))
                best = index;
        }
    return best;
}

void ZBColorPaletteView::drawGridAtIndex_selType(QPainter& painter, int64_t index, int selType) const
{
    if (index < 0)
        return;
    double r, g, b, a;
    getRGBAOfColor(colorAtIndex(index), &r, &g, &b, &a);
    painter.fillRect(gridBoxAtIndex_enlarge(index, false), QColor::fromRgbF(float(r), float(g), float(b)));
    // White frames an unmarked cell, black an exact match and grey an approximate one.
    const QColor frame = selType == 0 ? QColor(Qt::white) : (selType == 1 ? QColor(Qt::black) : QColor(128, 128, 128));
    painter.setPen(QPen(frame, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel pen inside the enlarged box, so the frame stays
    // within the area that refreshGridAtIndex repaints.
    painter.drawRect(gridBoxAtIndex_enlarge(index, true).adjusted(0.5, 0.5, -0.5, -0.5));
}

void ZBColorPaletteView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = event->rect();
    const int64_t n = numGrids();
    for (int64_t i = 0; i < n; ++i)
        if (i != mIndex && gridBoxAtIndex_enlarge(i, true).intersects(dirty))
            drawGridAtIndex_selType(painter, i, 0);
    // The marked cell is drawn last because the neighbours' enlarged frames would otherwise paint
    // over its own.
    if (mIndex >= 0 && mIndex < n)
        drawGridAtIndex_selType(painter, mIndex, mSelType);
}

void ZBColorPaletteView::trackPoint(const QPointF& point)
{
    const int64_t index = indexAtPoint(point);
    // Outside the grid, or still within the marked cell, nothing happens, so a drag applies the
    // style once per cell entered and not on every mouse move.
    if (index < 0 || index == mIndex)
        return;
    refreshGridAtIndex(mIndex);
    // The mark is set before the style is applied, so an update reporting this same colour back
    // finds it in place and selectColor returns early.
    mIndex = index;
    mSelType = 1;
    refreshGridAtIndex(index);
    if (const ZColorPtr color = colorAtIndex(index)) {
        // Only the part belonging to this palette's mode is filled in, and the same mode goes
        // along with the style.
        ZBQDStyle style;
        style.setPartColor_forMode(color, mColorMode);
        ZBStyleManager::styleManager().processApplyZBQDStyle_forStyleMode(style, mColorMode);
    }
}

void ZBColorPaletteView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Opens one undo macro for the whole drag, so undo takes back all the cells passed over in a
    // single step. The stack is remembered because the current target may be a different one at
    // release; mGrouping keeps a second press from opening a nested macro.
    if (QUndoStack* stack = targetUndoStack(); stack && !mGrouping) {
        stack->beginMacro(localizedUndoActionName(QStringLiteral("Style")));
        mUndoOwner = stack;
        mGrouping = true;
    }
    trackPoint(event->position());
}

void ZBColorPaletteView::mouseMoveEvent(QMouseEvent* event)
{
    // Tests buttons(), the buttons held down, because button() is empty for move events.
    if (event->buttons() & Qt::LeftButton)
        trackPoint(event->position());
}

void ZBColorPaletteView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Each beginMacro needs exactly one endMacro, on the same stack; a release without an open
    // group does nothing.
    if (mGrouping) {
        mGrouping = false;
        if (auto* stack = qobject_cast<QUndoStack*>(mUndoOwner.data()))
            stack->endMacro();
    }
}

// ---- the palettes

int64_t ZBColorPalette::stepsForAccuracy(uint32_t accuracy)
{
    // Doubles with each level: accuracy 0 gives 2 steps, 1 gives 4, and 4 or more gives 32, which
    // is already 32768 cells.
    return int64_t(1) << ((accuracy > 4 ? 4 : accuracy) + 1);
}

ZBColorPalette::ZBColorPalette(uint8_t mode) : mColorMode(mode)
{
    // The key serves three purposes: looking up the title, standing in for it when there is no
    // translation, and naming the stored window frame. Changing it would lose the saved positions.
    const QString key = mode == 8    ? QStringLiteral("RGBPalette_Char")
                        : mode == 16 ? QStringLiteral("RGBPalette_Back")
                                     : QStringLiteral("RGBPalette_Frame");
    mWindow = makePaletteWindow(QStringLiteral("ColorPalette"));
    QString title = localizedString(key);
    mWindow->setWindowTitle(title.isEmpty() ? key : title);
    auto* layout = new QVBoxLayout(mWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    mView = new ZBColorPaletteView(mWindow);
    mView->setColorMode(mode);
    layout->addWidget(mView);
    mWindow->setMinimumSize(32, 32);
    // The default size, replaced by the next call when a usable frame is stored.
    mWindow->resize(220, 90);
    setPaletteFrameAutosaveName(mWindow, key);
    // Fitted after the frame is restored, because the stored size may not end on whole cells at
    // the current accuracy.
    recalPaletteSize();
    mWindow->installEventFilter(this);
}

ZBColorPalette::~ZBColorPalette()
{
    auto& slot = paletteSlots()[size_t(ZBStyleManager::styleModeIndex(mColorMode))];
    // Cleared only if the slot still holds this palette, so that colorPalette_WithMode cannot
    // return a destroyed object.
    if (slot == this)
        slot = nullptr;
    delete mWindow.data();
}

ZBColorPalette* ZBColorPalette::colorPalette_WithMode(uint8_t mode)
{
    return paletteSlots()[size_t(ZBStyleManager::styleModeIndex(mode))];
}

void ZBColorPalette::openPaletteForColor_styleMode(const ZColorPtr& color, uint8_t mode)
{
    ZBColorPalette*& slot = paletteSlots()[size_t(ZBStyleManager::styleModeIndex(mode))];
    // Created on first use and then reused. The mode is passed through its index and back, so the
    // palette's own mode is the one its slot stands for.
    if (!slot)
        slot = new ZBColorPalette(ZBStyleManager::styleModeAtIndex(ZBStyleManager::styleModeIndex(mode)));
    slot->mWindow->show();
    slot->mWindow->raise();
    slot->updateColor(color);
}

void ZBColorPalette::updateColorWithStyle_styleMode(const ZBQDStyle& style, uint32_t flags)
{
    for (ZBColorPalette* palette : paletteSlots()) {
        if (!palette)
            continue;
        const uint8_t mode = palette->mColorMode;
        // A palette whose mode bit is missing from the flags receives null, which removes its mark
        // instead of leaving an outdated one.
        palette->updateColor((flags & mode) ? style.filledPartColorForMode(mode) : nullptr);
    }
}

void ZBColorPalette::recalcPalettesSizes()
{
    for (ZBColorPalette* palette : paletteSlots())
        if (palette)
            palette->recalPaletteSize();
}

void ZBColorPalette::setAccuracy(uint32_t accuracy)
{
    // An unchanged value returns early; a new one refits every existing palette, since the number
    // of cells differs.
    if (accuracy == paletteAccuracy())
        return;
    paletteAccuracy() = accuracy;
    recalcPalettesSizes();
}

uint32_t ZBColorPalette::accuracy()
{
    return paletteAccuracy();
}

// Returns the nearest size that ends on whole cells and also lays out the view's grid for it, so
// calling it is not a mere query. With 4 steps, 220 by 90 is wide: 16 columns of floor((8 + 206) /
// 16) = 13 and 4 rows of floor((2 + 87) / 4) = 22 give 222 by 91.
QSizeF ZBColorPalette::goodBoundsSizeForSize(QSizeF size)
{
    const int64_t s = stepsForAccuracy(paletteAccuracy());
    // Leaves room for one run of cells at their smallest size of 2 pixels: 11 by 11 with 4 steps.
    if (mWindow)
        mWindow->setMinimumSize(int(2 * s + 3), int(2 * s + 3));
    const double w = size.width() - 3, h = size.height() - 3;
    const bool wide = w >= h;
    const int64_t columns = wide ? s * s : s;
    const int64_t rows = wide ? s : s * s;
    // The resize corner's room comes off the longer direction only, and is added back to the same
    // side of the result below.
    const double availableW = wide ? w - kCornerRoom : w;
    const double availableH = wide ? h : h - kCornerRoom;
    // Adding half the number of cells before dividing rounds the cell size to the nearest whole
    // pixel. It also keeps a fitted size stable: fitting it again in the same orientation gives
    // the same cells.
    double cellW = std::floor((double(columns / 2) + availableW) / double(columns));
    double cellH = std::floor((double(rows / 2) + availableH) / double(rows));
    cellW = cellW < 2 ? 2 : cellW;
    cellH = cellH < 2 ? 2 : cellH;
    if (mView)
        mView->setSteps_horizontally_gridSize(s, wide, QSizeF(cellW, cellH));
    QSizeF fitted(double(columns) * cellW + 3, double(rows) * cellH + 3);
    if (wide)
        fitted.rwidth() += kCornerRoom;
    else
        fitted.rheight() += kCornerRoom;
    return fitted;
}

void ZBColorPalette::recalPaletteSize()
{
    if (!mWindow)
        return;
    const QSizeF fitted = goodBoundsSizeForSize(QSizeF(mWindow->size()));
    // Tells eventFilter that this resize is the palette's own; without the flag each fitting would
    // schedule another one.
    mFitting = true;
    mWindow->resize(fitted.toSize());
    mFitting = false;
}

void ZBColorPalette::updateColor(const ZColorPtr& color)
{
    if (mView)
        mView->selectColor(color);
}

bool ZBColorPalette::eventFilter(QObject* watched, QEvent* event)
{
    // The window system gives no say before a resize: a size that does not end on whole
    // cells is put right once the resize has happened.
    if (watched == mWindow && event->type() == QEvent::Resize && !mFitting) {
        // The fitting waits for the event loop, so it does not resize the window from inside its
        // own resize event. By then the palette may be gone or its window hidden, hence the
        // guarded pointer and the checks.
        QPointer<ZBColorPalette> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->mWindow && self->mWindow->isVisible())
                self->recalPaletteSize();
        });
    }
    return false;
}
