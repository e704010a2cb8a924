// Controls Qt lacks: a matrix of button cells in rows and columns with one selected cell,
// and a segmented control. Cells and segments carry their own tags.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QGridLayout;
class QMenu;
class QPoint;
class QToolButton;

class ZMatrix : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Radio, Check, Push };
    ZMatrix(int rows, int columns, Kind kind, QWidget* parent = nullptr);

    int numberOfRows() const { return mRows; }
    int numberOfColumns() const { return mColumns; }
    QAbstractButton* cellAtRow_column(int row, int column) const;
    QAbstractButton* cellWithTag(long tag) const;
    bool getRow_column_ofCell(const QAbstractButton* cell, int* row, int* column) const;

    // The selected cell, -1 and -1 when none. A radio matrix's selected cell is its checked one.
    int selectedRow() const;
    int selectedColumn() const;
    QAbstractButton* selectedCell() const;
    void selectCellAtRow_column(int row, int column);  // out of range: deselects

signals:
    void cellClicked(QAbstractButton* cell);

private:
    int mRows;
    int mColumns;
    Kind mKind;
    std::vector<QAbstractButton*> mCells;
    int mSelected = -1;
};

class ZSegmentedControl : public QWidget {
    Q_OBJECT
public:
    enum class Tracking { SelectOne, SelectAny, Momentary };
    explicit ZSegmentedControl(Tracking tracking, QWidget* parent = nullptr);

    int addSegment(const QString& label, long tag = 0);
    int segmentCount() const { return int(mSegments.size()); }
    long segmentTag(int index) const;
    QString segmentLabel(int index) const;

    // The last selected segment, -1 when none is selected.
    int selectedSegment() const;
    void setSelectedSegment(int index);  // out of range deselects in select-one mode
    void setSelected_forSegment(bool selected, int index);
    bool isSelectedForSegment(int index) const;
    void setEnabled_forSegment(bool enabled, int index);
    bool isEnabledForSegment(int index) const;
    // The button of a segment, for its label, image, width and menu; null out of range.
    QToolButton* segmentButton(int index) const { return segment(index); }
    // Pops the menu up below the segment, or at a point of the screen, and returns at once;
    // the segment shows pressed until the menu closes.
    void popUpMenu_forSegment(QMenu* menu, int index);
    void popUpMenu_atPoint_forSegment(QMenu* menu, const QPoint& globalPoint, int index);

signals:
    void segmentClicked(int index);

private:
    QToolButton* segment(int index) const;

    Tracking mTracking;
    std::vector<QToolButton*> mSegments;
    int mLastSelected = -1;
};
