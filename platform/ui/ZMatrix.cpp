/*
 * Two widgets that lay out Qt buttons and keep track of the selected one: a grid of cells and a
 * row of segments. The buttons sit in a vector whose index serves as the cell or segment number,
 * and each click handler captures its own index. Where the mode keeps a selection, a click updates
 * it before the widget's signal goes out, so a listener already sees the new state. Radio cells
 * and segments answer by the buttons' checked state, check and push cells by the stored index
 * alone.
 */
#include "ZMatrix.h"

#include "ZTag.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

// Negative counts become 0 and give a matrix without cells. Cells are created row by row, and the
// index arithmetic of the other methods rests on that order.
ZMatrix::ZMatrix(int rows, int columns, Kind kind, QWidget* parent)
    : QWidget(parent), mRows(std::max(rows, 0)), mColumns(std::max(columns, 0)), mKind(kind)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    QButtonGroup* group = nullptr;
    if (kind == Kind::Radio) {
        group = new QButtonGroup(this);
        group->setExclusive(true);
    }
    for (int r = 0; r < mRows; ++r) {
        for (int c = 0; c < mColumns; ++c) {
            QAbstractButton* b = nullptr;
            switch (kind) {
            case Kind::Radio: b = new QRadioButton(this); break;
            case Kind::Check: b = new QCheckBox(this); break;
            case Kind::Push: b = new QPushButton(this); break;
            }
            if (group)
                group->addButton(b);
            const int index = int(mCells.size());
            // Qt emits clicked for a user's click or a call of click(), not for setChecked, so a
            // selection made in code sends no cellClicked.
            connect(b, &QAbstractButton::clicked, this, [this, b, index] {
                mSelected = index;
                emit cellClicked(b);
            });
            grid->addWidget(b, r, c);
            mCells.push_back(b);
        }
    }
}

QAbstractButton* ZMatrix::cellAtRow_column(int row, int column) const
{
    if (row < 0 || column < 0 || row >= mRows || column >= mColumns)
        return nullptr;
    // With 3 columns, row 1 and column 2 give cell 1 * 3 + 2 = 5.
    return mCells[size_t(row * mColumns + column)];
}

// When several cells share a tag, the first in row order is returned.
QAbstractButton* ZMatrix::cellWithTag(long tag) const
{
    for (QAbstractButton* b : mCells)
        if (tagOf(b) == tag)
            return b;
    return nullptr;
}

// Reverses the index: with 3 columns, cell 5 is row 5 / 3 = 1 and column 5 % 3 = 2. The outputs
// must not be null and are written only when the cell is found. A matrix of zero columns has no
// cells, so the division is never reached.
bool ZMatrix::getRow_column_ofCell(const QAbstractButton* cell, int* row, int* column) const
{
    for (size_t i = 0; i < mCells.size(); ++i) {
        if (mCells[i] == cell) {
            *row = int(i) / mColumns;
            *column = int(i) % mColumns;
            return true;
        }
    }
    return false;
}

int ZMatrix::selectedRow() const
{
    const QAbstractButton* cell = selectedCell();
    int r = -1, c = -1;
    return cell && getRow_column_ofCell(cell, &r, &c) ? r : -1;
}

int ZMatrix::selectedColumn() const
{
    const QAbstractButton* cell = selectedCell();
    int r = -1, c = -1;
    return cell && getRow_column_ofCell(cell, &r, &c) ? c : -1;
}

QAbstractButton* ZMatrix::selectedCell() const
{
    if (mKind == Kind::Radio) {
        for (QAbstractButton* b : mCells)
            if (b->isChecked())
                return b;
        return nullptr;
    }
    return mSelected >= 0 ? mCells[size_t(mSelected)] : nullptr;
}

void ZMatrix::selectCellAtRow_column(int row, int column)
{
    QAbstractButton* cell = cellAtRow_column(row, column);
    if (mKind == Kind::Radio) {
        if (cell) {
            cell->setChecked(true);
        } else if (QAbstractButton* old = selectedCell()) {
            // An exclusive group does not let its checked button be unchecked, so exclusivity is
            // lifted for this one call and then put back as it was.
            auto* group = old->group();
            const bool exclusive = group && group->exclusive();
            if (group)
                group->setExclusive(false);
            old->setChecked(false);
            if (group)
                group->setExclusive(exclusive);
        }
    }
    // For check and push cells this index is the whole selection; the mark of a check box is left
    // as it is.
    mSelected = cell ? row * mColumns + column : -1;
}

ZSegmentedControl::ZSegmentedControl(Tracking tracking, QWidget* parent) : QWidget(parent), mTracking(tracking)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
}

int ZSegmentedControl::addSegment(const QString& label, long tag)
{
    auto* b = new QToolButton(this);
    b->setText(label);
    // Momentary buttons cannot be checked, so in that mode selectedSegment gives -1.
    b->setCheckable(mTracking != Tracking::Momentary);
    setTag(b, tag);
    const int index = int(mSegments.size());
    connect(b, &QToolButton::clicked, this, [this, index](bool checked) {
        // A click on the segment already chosen has just unchecked it, and setSelectedSegment
        // checks it again. In select-any mode an unchecking click leaves mLastSelected alone,
        // because selectedSegment tests it before use.
        if (mTracking == Tracking::SelectOne)
            setSelectedSegment(index);
        else if (checked)
            mLastSelected = index;
        emit segmentClicked(index);
    });
    layout()->addWidget(b);
    mSegments.push_back(b);
    return index;
}

QToolButton* ZSegmentedControl::segment(int index) const
{
    return index >= 0 && index < segmentCount() ? mSegments[size_t(index)] : nullptr;
}

long ZSegmentedControl::segmentTag(int index) const
{
    return tagOf(segment(index));
}

QString ZSegmentedControl::segmentLabel(int index) const
{
    const QToolButton* b = segment(index);
    return b ? b->text() : QString();
}

int ZSegmentedControl::selectedSegment() const
{
    if (mTracking == Tracking::SelectAny) {
        if (mLastSelected >= 0 && isSelectedForSegment(mLastSelected))
            return mLastSelected;
        // When the last selected segment has been unchecked, the first one still checked stands
        // in: after choosing 0, then 2, then unchecking 2, the answer is 0.
        for (int i = 0; i < segmentCount(); ++i)
            if (isSelectedForSegment(i))
                return i;
        return -1;
    }
    return mLastSelected >= 0 && isSelectedForSegment(mLastSelected) ? mLastSelected : -1;
}

void ZSegmentedControl::setSelectedSegment(int index)
{
    // An index out of range equals no i, so the loop unchecks every segment. In select-any mode
    // the other segments keep their state.
    if (mTracking == Tracking::SelectOne)
        for (int i = 0; i < segmentCount(); ++i)
            mSegments[size_t(i)]->setChecked(i == index);
    else if (QToolButton* b = segment(index))
        b->setChecked(true);
    mLastSelected = segment(index) ? index : -1;
}

void ZSegmentedControl::setSelected_forSegment(bool selected, int index)
{
    QToolButton* b = segment(index);
    if (!b)
        return;
    if (selected) {
        setSelectedSegment(index);
    } else {
        b->setChecked(false);
        if (mLastSelected == index)
            mLastSelected = -1;
    }
}

bool ZSegmentedControl::isSelectedForSegment(int index) const
{
    const QToolButton* b = segment(index);
    return b && b->isChecked();
}

void ZSegmentedControl::setEnabled_forSegment(bool enabled, int index)
{
    if (QToolButton* b = segment(index))
        b->setEnabled(enabled);
}

bool ZSegmentedControl::isEnabledForSegment(int index) const
{
    const QToolButton* b = segment(index);
    return b && b->isEnabled();
}

void ZSegmentedControl::popUpMenu_forSegment(QMenu* menu, int index)
{
    const QToolButton* b = segment(index);
    // Without such a segment the menu opens below the whole control.
    const QWidget* at = b ? static_cast<const QWidget*>(b) : this;
    popUpMenu_atPoint_forSegment(menu, at->mapToGlobal(QPoint(0, at->height())), index);
}

void ZSegmentedControl::popUpMenu_atPoint_forSegment(QMenu* menu, const QPoint& globalPoint, int index)
{
    if (!menu)
        return;
    // The button may be deleted while the menu is open; the QPointer is then null and the release
    // is skipped.
    QPointer<QToolButton> b = segment(index);
    if (b)
        b->setDown(true);
    // The connection serves one closing only, so a menu used again for another segment does not
    // release this one too.
    QObject::connect(
        menu, &QMenu::aboutToHide, menu,
        [b] {
            if (b)
                b->setDown(false);
        },
        Qt::SingleShotConnection);
    menu->popup(globalPoint);
}
