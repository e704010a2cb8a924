/*
 * Runs the sheet that edits a working copy of the huge cursor list, held as rows in mInfoList.
 * Controls are reached by number tags and their events go through myAction: readInputs carries the
 * controls into the selected row, and write_Item carries a row or the current item into the
 * controls. Each row caches its sample image until its property list changes. The mReloading flag
 * mutes the table's selection signal while items are rebuilt, so that a half-built table never
 * fills the controls. The store is written only in sheetDidEnd_returnCode, which also schedules
 * the panel's deletion.
 */
#include "ZBHugeCursorPanel.h"

#include "ZBHugeCursor.h"
#include "ZTag.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDrag>
#include <QDropEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <climits>
#include <cmath>
#include <memory>
#include <set>

namespace {

const QString kPboardType = QStringLiteral("@HugeCursor");

// The panels whose sheet is running. Membership is what lets sheetDidEnd_returnCode act, and act
// only once.
std::set<ZBHugeCursorPanel*>& openPanels()
{
    static std::set<ZBHugeCursorPanel*> panels;
    return panels;
}

// The tag is three bits, 4 for red, 2 for green and 1 for blue, so 6 gives yellow. write_Item and
// readInputs use the same bits and must change together with this.
QColor colorOfTag(long tag)
{
    return QColor::fromRgbF(tag & 4 ? 1 : 0, tag & 2 ? 1 : 0, tag & 1 ? 1 : 0, 1);
}

// The rows' table: the drags of a row carry its index under "@HugeCursor", drops go to the
// panel.
class CursorTable : public QTableWidget {
public:
    CursorTable(ZBHugeCursorPanel* panel) : QTableWidget(0, 1), mPanel(panel)
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
    }

protected:
    // Replaces the base class's drag, which would remove the dragged row from the table after a
    // move. Here the move is made in mInfoList by tableView_acceptDrop_row and the table is
    // rebuilt from it.
    void startDrag(Qt::DropActions) override
    {
        const int row = currentRow();
        if (row < 0)
            return;
        auto mime = std::make_unique<QMimeData>();
        if (!mPanel->tableView_writeRowsWithIndexes_toPasteboard({row}, mime.get()))
            return;
        auto* drag = new QDrag(this);
        // The drag takes ownership of the data; until this point the unique_ptr frees it on the
        // early return.
        drag->setMimeData(mime.release());
        if (QTableWidgetItem* it = item(row, 0))
            drag->setPixmap(it->data(Qt::DecorationRole).value<QPixmap>());
        drag->exec(Qt::MoveAction);
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (mPanel->tableView_validateDrop(e->mimeData(), e->source()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (mPanel->tableView_validateDrop(e->mimeData(), e->source()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    // Turns the pointer's place into a gap between rows, from 0 to rowCount(). The upper half of a
    // row means the gap before it, the lower half the gap after it: with rows 48 high, y = 80 lies
    // in the lower half of row 1 and gives 2. Below the last row the gap is the end.
    void dropEvent(QDropEvent* e) override
    {
        const QPoint p = e->position().toPoint();
        const QModelIndex index = indexAt(p);
        int row = rowCount();
        if (index.isValid()) {
            const QRect r = visualRect(index);
            row = index.row() + (p.y() > r.center().y() ? 1 : 0);
        }
        if (mPanel->tableView_acceptDrop_row(e->mimeData(), e->source(), row))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void paintEvent(QPaintEvent* e) override
    {
        QTableWidget::paintEvent(e);
        // Dashed lines between the rows.
        QPainter p(viewport());
        p.setPen(QPen(QColor(160, 160, 160), 1, Qt::DashLine));
        for (int r = 0; r < rowCount(); ++r) {
            // The last pixel line of the row: a row 48 high at position 0 gets its line at y = 47.
            const int y = rowViewportPosition(r) + rowHeight(r) - 1;
            p.drawLine(0, y, viewport()->width(), y);
        }
    }

private:
    ZBHugeCursorPanel* mPanel;
};

// The cursor under test, over the sheet, centred on the pointer.
class TestOverlay : public QWidget {
public:
    TestOverlay(QWidget* parent, const ZHugeCursor& cursor) : QWidget(parent), mCursor(cursor)
    {
        // The overlay covers the whole sheet, so mouse events have to pass through to the controls
        // under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(parent->rect());
        // Since the overlay gets no mouse events itself, it watches those of the whole
        // application. Qt drops the filter when the overlay is destroyed.
        qApp->installEventFilter(this);
        follow(QCursor::pos());
        show();
        raise();
    }
    void follow(const QPointF& global)
    {
        mAt = mapFromGlobal(global.toPoint());
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseMove)
            follow(static_cast<QMouseEvent*>(e)->globalPosition());
        // The event is only observed; returning true would keep mouse moves from every widget of
        // the program.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Puts the hot spot on the pointer: with the pointer at (200, 150) and a hot spot of (60,
        // 40), the image's corner goes to (140, 110).
        p.drawImage(mAt - mCursor.hotSpot.toPoint(), mCursor.image);
    }

private:
    ZHugeCursor mCursor;
    QPoint mAt;
};

}  // namespace

// The selection signal is connected last, so loading and selecting the first row do not touch the
// controls; beginSheetForWindow fills them afterwards.
ZBHugeCursorPanel::ZBHugeCursorPanel()
{
    mWindow = new QDialog;
    mWindow->setObjectName(QStringLiteral("HugeCursor"));
    mWindow->setWindowTitle(QStringLiteral("Huge Cursors"));
    auto* top = new QHBoxLayout(mWindow);
    auto* left = new QVBoxLayout;
    mListView = new CursorTable(this);
    mListView->horizontalHeader()->hide();
    mListView->verticalHeader()->hide();
    mListView->setColumnWidth(0, 96);
    mListView->verticalHeader()->setDefaultSectionSize(48);
    mListView->setFixedWidth(96 + 2 * mListView->frameWidth() + 18);
    mListView->setSelectionMode(QAbstractItemView::SingleSelection);
    mListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTag(mListView, 200);
    left->addWidget(mListView);
    auto* rowButtons = new QHBoxLayout;
    auto button = [this](const QString& title, long tag) {
        auto* b = new QPushButton(title);
        setTag(b, tag);
        QObject::connect(b, &QPushButton::clicked, b, [this, tag] { myAction(tag); });
        return b;
    };
    rowButtons->addWidget(button(QStringLiteral("Duplicate"), 201));
    rowButtons->addWidget(button(QStringLiteral("Delete"), 202));
    left->addLayout(rowButtons);
    top->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    auto* shape = new QComboBox;
    shape->addItems({QStringLiteral("Circle"), QStringLiteral("Rounded Rectangle")});
    setTag(shape, 100);
    form->addRow(QStringLiteral("Shape:"), shape);
    auto* fill = new QCheckBox(QStringLiteral("Filled"));
    setTag(fill, 105);
    form->addRow(QString(), fill);
    auto* color = new QComboBox;
    color->setIconSize(QSize(24, 12));
    for (long tag = 0; tag < 8; ++tag) {
        QPixmap swatch(24, 12);
        swatch.fill(colorOfTag(tag));
        color->addItem(QIcon(swatch), QString());
        color->setItemData(int(tag), qlonglong(tag), kTagRole);
    }
    setTag(color, 110);
    form->addRow(QStringLiteral("Colour:"), color);
    auto field = [this, form](const QString& label, long tag) {
        auto* f = new QLineEdit;
        f->setFixedWidth(70);
        setTag(f, tag);
        form->addRow(label, f);
        QObject::connect(f, &QLineEdit::editingFinished, f, [this, tag] { myAction(tag); });
    };
    field(QStringLiteral("Opacity:"), 111);
    field(QStringLiteral("Width:"), 121);
    field(QStringLiteral("Height:"), 122);
    field(QStringLiteral("Line width:"), 130);
    right->addLayout(form);
    auto* sample = new QLabel;
    sample->setFixedSize(144, 96);
    sample->setFrameShape(QFrame::Box);
    setTag(sample, 140);
    right->addWidget(sample);
    auto* test = button(QStringLiteral("Test"), 30);
    // button() has connected clicked to myAction(30). A click is reported after the release, so it
    // would start the test again just after endTestCursor, with no release left to end it.
    QObject::disconnect(test, &QPushButton::clicked, nullptr, nullptr);
    // The test acts on mouse down and lasts while the button is held.
    QObject::connect(test, &QPushButton::pressed, test, [this] { myAction(30); });
    QObject::connect(test, &QPushButton::released, test, [this] { endTestCursor(); });
    right->addWidget(test);
    right->addStretch();
    auto* ends = new QHBoxLayout;
    ends->addStretch();
    ends->addWidget(button(QStringLiteral("Cancel"), 20));
    QPushButton* ok = button(QStringLiteral("OK"), 10);
    ok->setDefault(true);
    ends->addWidget(ok);
    right->addLayout(ends);
    top->addLayout(right);

    setupCtrlOwnerWithWindow(mWindow);
    for (long tag : {111, 121, 122, 130})
        setFloatDecimals_percent_forTag(0, true, tag);
    // activated and clicked come only from the user, unlike the change signals, so write_Item can
    // set these controls without starting readInputs halfway through.
    QObject::connect(shape, &QComboBox::activated, shape, [this] { myAction(100); });
    QObject::connect(fill, &QCheckBox::clicked, fill, [this] { myAction(105); });
    QObject::connect(color, &QComboBox::activated, color, [this] { myAction(110); });
    // Escape and closing the dialog arrive here and end the sheet as Cancel does.
    QObject::connect(mWindow, &QDialog::rejected, mWindow, [this] { sheetDidEnd_returnCode(0); });

    for (const PlistValue& item : hugeCursorList())
        mInfoList.push_back(Row{item, std::nullopt});
    reloadTable();
    // The stored index is limited to the last row: index 5 with three rows selects row 2. An empty
    // list gets no selection.
    if (!mInfoList.empty())
        selectRow(int(std::min<int64_t>(currentHugeCursorIndex(), int64_t(mInfoList.size()) - 1)));
    QObject::connect(mListView, &QTableWidget::itemSelectionChanged, mListView, [this] {
        if (!mReloading)
            tableViewSelectionDidChange();
    });
}

// The test is ended first, while its overlay still exists, so that the override cursor is taken
// back. Deleting the window also deletes the table and the controls.
ZBHugeCursorPanel::~ZBHugeCursorPanel()
{
    endTestCursor();
    openPanels().erase(this);
    delete mWindow;
}

// The panel deletes itself after the sheet ends, so the caller must not delete it or use the
// pointer after that.
ZBHugeCursorPanel* ZBHugeCursorPanel::beginHugeCursorSheetForWindow(QWidget* window)
{
    auto* panel = new ZBHugeCursorPanel;
    panel->beginSheetForWindow(window);
    return panel;
}

void ZBHugeCursorPanel::beginSheetForWindow(QWidget* window)
{
    write_Item(currentHugeCursorItem());
    // Before this entry is made, sheetDidEnd_returnCode returns without doing anything.
    openPanels().insert(this);
    if (window)
        mWindow->setParent(window->window(), Qt::Sheet);
    mWindow->setWindowModality(Qt::WindowModal);
    mWindow->open();
}

PlistValue ZBHugeCursorPanel::rowPlist(int row) const
{
    return row >= 0 && row < numberOfRows() ? mInfoList[size_t(row)].plist : PlistValue();
}

int ZBHugeCursorPanel::selectedRow() const
{
    const QList<QTableWidgetItem*> items = mListView->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

void ZBHugeCursorPanel::selectRow(int row)
{
    mListView->selectRow(row);
}

void ZBHugeCursorPanel::write_Item(const PlistValue& plist)
{
    set_SampleImagePlist(plist);
    const SHugeCursorItem item = readHugeCursorItem(plist);
    setLong_forTag(item.isRect ? 1 : 0, 100);
    setBool_forTag(item.fill, 105);
    // A channel counts as on above 0.5, giving the tag of colorOfTag: red 0, green 1, blue 0 makes
    // 2.
    selectSubTag_forTag(4 * (item.red > 0.5) + 2 * (item.green > 0.5) + (item.blue > 0.5), 110);
    setDouble_forTag(item.alpha, 111);
    setDouble_forTag(item.size.width(), 121);
    setDouble_forTag(item.size.height(), 122);
    setDouble_forTag(item.lineWidth, 130);
}

// Stores the controls in the selected row, and does nothing without a selection. An unchanged
// property list leaves the row and its cached image alone.
void ZBHugeCursorPanel::readInputs()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    SHugeCursorItem item;
    item.isRect = longForTag(100) != 0;
    item.fill = boolForTag(105);
    const long color = selectedSubTagForTag(110);
    item.red = color & 4 ? 1.0 : 0.0;
    item.green = color & 2 ? 1.0 : 0.0;
    item.blue = color & 1 ? 1.0 : 0.0;
    item.alpha = doubleForTag(111);
    item.size = QSizeF(doubleForTag(121), doubleForTag(122));
    item.lineWidth = doubleForTag(130);
    const PlistValue plist = hugeCursorItemPlist(item);
    Row& r = mInfoList[size_t(row)];
    if (plist == r.plist)
        return;
    r.plist = plist;
    // The cached image must go before reloadRow, which would otherwise show the old one again.
    r.image.reset();
    set_SampleImagePlist(plist);
    reloadRow(row);
}

// Draws in device pixels so that the sample is sharp on dense screens: 96 by 48 points at a ratio
// of 2 become 192 by 96 pixels.
QImage ZBHugeCursorPanel::sampleImage(const PlistValue& plist, const QSize& size) const
{
    const double ratio = mWindow ? mWindow->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::lround(size.width() * ratio)), int(std::lround(std::abs(size.height() * ratio))));
    const SHugeCursorItem item = readHugeCursorItem(plist);
    return drawHugeCursorImage(item, true, QSizeF(size), pixels, 0,
                               hugeCursorSampleRect(item, pixels.width(), pixels.height()));
}

void ZBHugeCursorPanel::set_SampleImagePlist(const PlistValue& plist)
{
    if (plist == mSamplePlist)
        return;
    mSamplePlist = plist;
    if (auto* view = qobject_cast<QLabel*>(ctrlWithTag(140))) {
        const QSize size = view->contentsRect().size();
        view->setPixmap(QPixmap::fromImage(sampleImage(plist, size)));
    }
}

void ZBHugeCursorPanel::myAction(long tag)
{
    switch (tag) {
    case 10:
        readInputs();
        sheetDidEnd_returnCode(1);
        return;
    case 20: sheetDidEnd_returnCode(0); return;
    case 30:
        readInputs();
        testCursorImage();
        return;
    case 100:
    case 105:
    case 110:
    case 111:
    case 121:
    case 122:
    case 130: readInputs(); return;
    case 201: {
        const int row = selectedRow();
        if (row < 0)
            return;
        // The copy goes right below its source and takes the cached image along, so it need not be
        // drawn again.
        mInfoList.insert(mInfoList.begin() + row + 1, mInfoList[size_t(row)]);
        reloadTable();
        selectRow(row + 1);
        return;
    }
    case 202: {
        const int row = selectedRow();
        // The last remaining row cannot be deleted, so this button never empties the list.
        if (numberOfRows() < 2 || row < 0)
            return;
        mInfoList.erase(mInfoList.begin() + row);
        reloadTable();
        const int next = std::min(row, numberOfRows() - 1);
        selectRow(next);
        // Needed because reloadTable may already have selected this index with the signal muted.
        // Deleting row 1 of three leaves row 1 selected, selectRow then changes nothing, and the
        // controls would keep the deleted item, which the next readInputs would write into the row
        // now there.
        write_Item(mInfoList[size_t(next)].plist);
        return;
    }
    default: return;
    }
}

// Any code but 0 saves. The entry in openPanels is removed first, so a second call returns at
// once. The list is saved before the notifier posts, so receivers find the new list. Deletion
// waits for the event loop because the call usually comes from a signal of the dialog or a button
// that the destructor deletes.
void ZBHugeCursorPanel::sheetDidEnd_returnCode(int code)
{
    if (!openPanels().count(this))
        return;
    openPanels().erase(this);
    endTestCursor();
    if (code != 0) {
        readInputs();
        PlistArray list;
        for (const Row& r : mInfoList)
            list.append(r.plist);
        // Without a selection selectedRow() is -1, and index 0 is saved.
        saveHugeCursorList(list, std::max(0, selectedRow()));
        ZHugeCursorNotifier::shared()->post();
    }
    if (mWindow) {
        QObject::disconnect(mWindow, &QDialog::rejected, nullptr, nullptr);
        mWindow->hide();
    }
    // The panel goes once the event that ended it is handled.
    QTimer::singleShot(0, [this] { delete this; });
}

// ---- the table

void ZBHugeCursorPanel::reloadTable()
{
    mReloading = true;
    // Read before the row count changes, since shrinking the table can drop the selection. It is
    // restored by index, not by content, so callers that move rows select the right one
    // themselves.
    const int selected = selectedRow();
    mListView->setRowCount(numberOfRows());
    for (int r = 0; r < numberOfRows(); ++r)
        reloadRow(r);
    if (selected >= 0 && selected < numberOfRows())
        mListView->selectRow(selected);
    mReloading = false;
}

void ZBHugeCursorPanel::reloadRow(int row)
{
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DecorationRole, QPixmap::fromImage(imageForRow(row)));
    // The old value is put back rather than false, because reloadTable calls this in a loop with
    // the flag set and must stay muted to its end.
    const bool reloading = mReloading;
    mReloading = true;
    mListView->setItem(row, 0, item);
    mReloading = reloading;
}

QImage ZBHugeCursorPanel::imageForRow(int row)
{
    if (row < 0 || row >= numberOfRows())
        return QImage();
    Row& r = mInfoList[size_t(row)];
    // Drawn on first need and kept in the row, so reordering draws nothing again. A null image
    // from a failed drawing is kept too and not tried again.
    if (!r.image)
        r.image =
            sampleImage(r.plist, QSize(mListView->columnWidth(0), mListView->verticalHeader()->defaultSectionSize()));
    return *r.image;
}

void ZBHugeCursorPanel::tableViewSelectionDidChange()
{
    const int row = selectedRow();
    if (row >= 0)
        write_Item(mInfoList[size_t(row)].plist);
}

bool ZBHugeCursorPanel::tableView_writeRowsWithIndexes_toPasteboard(const std::vector<int>& rows,
                                                                    QMimeData* pasteboard) const
{
    if (rows.size() != 1 || !pasteboard)
        return false;
    pasteboard->setData(kPboardType, QByteArray::number(rows.front()));
    return true;
}

// INT64_MAX is above any row count, so the callers' comparison with numberOfRows() rejects a bad
// drag with no further test. The source is checked because the index means something only in this
// table, and another panel's table uses the same format.
int64_t ZBHugeCursorPanel::srcrow_InDraggingInfo(const QMimeData* pasteboard, const QObject* source) const
{
    if (!pasteboard || source != mListView || !pasteboard->hasFormat(kPboardType))
        return INT64_MAX;
    bool ok = false;
    const qlonglong row = pasteboard->data(kPboardType).toLongLong(&ok);
    return ok && row >= 0 ? row : INT64_MAX;
}

bool ZBHugeCursorPanel::tableView_validateDrop(const QMimeData* pasteboard, const QObject* source) const
{
    return srcrow_InDraggingInfo(pasteboard, source) < numberOfRows();
}

bool ZBHugeCursorPanel::tableView_acceptDrop_row(const QMimeData* pasteboard, const QObject* source, int row)
{
    const int64_t s = srcrow_InDraggingInfo(pasteboard, source);
    if (s >= numberOfRows())
        return false;
    // The gap is counted with the dragged row still in place, so a move downwards loses one. With
    // four rows, row 0 dropped at gap 3 gets d = 2 and the order becomes 1, 2, 0, 3. The gaps on
    // either side of the row itself give d == s and change nothing.
    const int64_t d = s < row ? row - 1 : row;
    if (d == s || d < 0 || d >= numberOfRows())
        return false;
    Row moved = mInfoList[size_t(s)];
    mInfoList.erase(mInfoList.begin() + s);
    mInfoList.insert(mInfoList.begin() + d, moved);
    reloadTable();
    selectRow(int(d));
    return true;
}

// ---- the test

void ZBHugeCursorPanel::testCursorImage()
{
    const int row = selectedRow();
    if (row < 0 || !mWindow)
        return;
    // Override cursors are stacked, so a running test is ended first to keep one restore for each
    // set.
    endTestCursor();
    mTestOverlay = new TestOverlay(mWindow, makeHugeCursor(mInfoList[size_t(row)].plist, true));
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

// May be called at any time: without an overlay it returns before the restore, which would
// otherwise take back a cursor set elsewhere. The QPointer becomes null with the delete, so a
// second call does nothing.
void ZBHugeCursorPanel::endTestCursor()
{
    if (!mTestOverlay)
        return;
    delete mTestOverlay;
    QGuiApplication::restoreOverrideCursor();
}
