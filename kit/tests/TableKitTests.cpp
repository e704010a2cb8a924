/*
 * Tests a table whose controller holds the rows and carries out drags, deletions, copying and
 * undo. A row drag travels as private data that names row numbers, and the controller takes it
 * only from its own table. Edits go onto the undo stack of the window, and the window's modified
 * mark follows them back and forth. The panel fixture shows a window with one row per string, so
 * the tests can write row orders as plain lists and hand in drops and key presses directly.
 */
#include "KitTestSupport.h"
#include "PlistCodec.h"
#include "ZBConsole.h"
#include "ZBTableView.h"

#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

const char* const kCopyType = "application/x-zb-test-rows";

// A row whose copy value is its text, or nothing for texts starting with "-".
class Row : public ZBTableViewTextItem {
public:
    using ZBTableViewTextItem::ZBTableViewTextItem;
    // An empty value means that the row has nothing to copy; the copied list leaves such a row out
    // and keeps no gap for it.
    PlistValue valueForCopy() override { return text().startsWith('-') ? PlistValue() : PlistValue(text()); }
};

class TableController : public ZBTableViewController {
public:
    bool edit = true;
    QString typeForCopy() const override { return QString::fromLatin1(kCopyType); }
    bool allowsEdit() const override { return edit; }
};

struct TablePanel {
    explicit TablePanel(const QStringList& rows, bool edit = true, QStringList columns = {"Text"})
    {
        // Qt needs the [*] in the title as the place for its modified mark.
        window.setWindowTitle("Rows[*]");
        auto* layout = new QVBoxLayout(&window);
        table = new ZBTableView;
        table->setColumnIdentifiers(columns);
        layout->addWidget(table);
        controller.edit = edit;
        controller.setupTableView(table);
        for (const QString& r : rows)
            controller.appendTableViewItem(std::make_shared<Row>(r));
        controller.refreshItems();
        window.resize(300, 300);
        window.show();
    }
    QStringList order() const
    {
        QStringList texts;
        for (const auto& item : controller.tableViewItems())
            texts << static_cast<const Row&>(*item).text();
        return texts;
    }
    void key(int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Sent straight to the table, so the test does not depend on the keyboard focus, and the
        // key has been handled when sendEvent returns.
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(table, &press);
    }

    QWidget window;
    ZBTableView* table;
    // Declared last and so destroyed first, while the table and the window it works on still
    // exist.
    TableController controller;
};

const QStringList kFive = {"0", "1", "2", "3", "4"};

}  // namespace

TEST(TableKit, DraggedRowsMoveAsOneBlockAndOneUndoRestoresThem)
{
    struct Case {
        const char* name;
        ZIndexSet rows;
        int dropRow;
        QStringList expected;
    };
    // The drop row is a position in the old order, before the dragged rows are taken out: 0 and 1
    // dropped at 4 land in front of the old row 4, which gives 2, 3, 0, 1, 4. Rows that lie apart
    // are brought together and keep their order.
    const Case cases[] = {
        {"two rows down", {0, 1}, 4, {"2", "3", "0", "1", "4"}},
        {"to the end", {0, 1}, 5, {"2", "3", "4", "0", "1"}},
        {"apart, to the top", {1, 3}, 0, {"1", "3", "0", "2", "4"}},
        {"around the drop row", {1, 3}, 2, {"0", "1", "3", "2", "4"}},
        {"onto itself", {2}, 2, {"0", "1", "2", "3", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TablePanel p(kFive);
        QMimeData* data = p.controller.tableView_writeRowsWithIndexes(c.rows);
        EXPECT_EQ(p.table->selectedRowIndexes(), c.rows);  // a drag selects its rows
        const ZDraggingInfo info{p.table, data};
        // Validation gets the row by pointer and may change it, so the drop uses the value it
        // leaves.
        int row = c.dropRow;
        ASSERT_EQ(p.controller.tableView_validateDrop_proposedRow(info, &row), Qt::MoveAction);
        ASSERT_TRUE(p.controller.tableView_acceptDrop_row(info, row));
        EXPECT_EQ(p.order(), c.expected);
        const int moved = int(c.rows.size());
        ZIndexSet block;
        // Each dragged row above the drop point moves the block up by one. For rows 1 and 3
        // dropped at 2 one row lies above, so the block starts at 2 - 1 = 1 and covers rows 1 and
        // 2.
        const int below = int(std::count_if(c.rows.begin(), c.rows.end(), [&](int i) { return i < c.dropRow; }));
        for (int i = 0; i < moved; ++i)
            block.push_back(c.dropRow - below + i);
        EXPECT_EQ(p.table->selectedRowIndexes(), block);
        // This holds for the drop onto itself too: the order stays the same, yet the move is an
        // undo step and marks the window as modified.
        EXPECT_TRUE(p.window.isWindowModified());

        p.controller.undoManager()->undo();
        EXPECT_EQ(p.order(), kFive);
        EXPECT_FALSE(p.controller.undoManager()->canUndo());
        EXPECT_FALSE(p.window.isWindowModified());
        p.controller.undoManager()->redo();
        EXPECT_EQ(p.order(), c.expected);
        EXPECT_TRUE(p.window.isWindowModified());
        // No real drag takes over the data, so the test has to delete it.
        delete data;
    }
}

TEST(TableKit, DropsFromElsewhereAreRefused)
{
    TablePanel p(kFive);
    TablePanel other(kFive);
    QMimeData* data = other.controller.tableView_writeRowsWithIndexes({0});
    int row = 3;
    // Rows of another table, and a drop without the private data.
    EXPECT_EQ(p.controller.tableView_validateDrop_proposedRow({other.table, data}, &row), Qt::IgnoreAction);
    EXPECT_FALSE(p.controller.tableView_acceptDrop_row({other.table, data}, 3));
    QMimeData plain;
    plain.setText("0");
    EXPECT_FALSE(p.controller.tableView_acceptDrop_row({p.table, &plain}, 3));
    // Private data naming rows the table does not have.
    QMimeData forged;
    // Row 1 exists but row 9 does not in a table of five. One bad number refuses the whole drop,
    // so no row is moved before the error is found.
    forged.setData(kTableViewPrivateDragType,
                   writePlist(PlistArray{PlistValue(1), PlistValue(9)}, PlistFormat::Binary));
    EXPECT_FALSE(p.controller.tableView_acceptDrop_row({p.table, &forged}, 0));
    forged.setData(kTableViewPrivateDragType, "garbage");
    EXPECT_FALSE(p.controller.tableView_acceptDrop_row({p.table, &forged}, 0));
    EXPECT_EQ(p.order(), kFive);
    EXPECT_FALSE(p.controller.undoManager()->canUndo());

    // A drag from another program (no source here) hovering over the table is not taken.
    QDragMoveEvent move(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.table->viewport(), &move);
    EXPECT_FALSE(move.isAccepted());

    // A table that may not be edited takes no drop at all, not even its own rows.
    TablePanel fixed(kFive, false);
    QMimeData* own = fixed.controller.tableView_writeRowsWithIndexes({0});
    row = 2;
    EXPECT_EQ(fixed.controller.tableView_validateDrop_proposedRow({fixed.table, own}, &row), Qt::IgnoreAction);
    delete own;
    delete data;
}

TEST(TableKit, DeleteKeysRemoveTheSelectionOnlyWhenEditingIsAllowed)
{
    {
        TablePanel p(kFive);
        p.key(Qt::Key_Delete, QString(QChar(127)));  // nothing selected
        EXPECT_EQ(p.order(), kFive);
        p.table->selectRowIndexes({1});
        p.key(Qt::Key_Backspace, QString(QChar(8)));
        EXPECT_EQ(p.order(), QStringList({"0", "2", "3", "4"}));
        EXPECT_TRUE(p.window.isWindowModified());
        // Two rows deleted: nothing stays selected.
        p.table->selectRowIndexes({0, 2});
        // Rows 0 and 2 of the shortened table are "0" and "3", so "2" and "4" remain.
        p.key(Qt::Key_Delete, QString(QChar(127)));
        EXPECT_EQ(p.order(), QStringList({"2", "4"}));
        EXPECT_TRUE(p.table->selectedRowIndexes().empty());
        // Each deletion is its own undo step.
        p.controller.undoManager()->undo();
        EXPECT_EQ(p.order(), QStringList({"0", "2", "3", "4"}));
        // Undo brings back the selection the deletion started from, not only the rows.
        EXPECT_EQ(p.table->selectedRowIndexes(), ZIndexSet({0, 2}));
        p.controller.undoManager()->undo();
        EXPECT_EQ(p.order(), kFive);
        EXPECT_FALSE(p.window.isWindowModified());
    }
    {
        TablePanel p(kFive, false);
        p.table->selectRowIndexes({1});
        p.key(Qt::Key_Delete, QString(QChar(127)));
        EXPECT_EQ(p.order(), kFive);
        QAction del;
        // The table tells actions apart by this name, so it must be set before validateItem is
        // asked.
        setActionName(&del, "delete:");
        EXPECT_FALSE(p.table->validateItem(&del));
    }
}

TEST(TableKit, CopyPutsTheRowsCopyValuesOnThePasteboard)
{
    TablePanel p({"a", "-b", "c", "-d"});
    QAction copy;
    setActionName(&copy, "copy:");
    EXPECT_FALSE(p.table->validateItem(&copy));  // nothing selected

    // Selected as 2, 1, 0 but expected as "a", "c": the copied list follows the rows from the top
    // down, and "-b" drops out because it has no copy value.
    p.table->selectRowIndexes({2, 1, 0});
    EXPECT_TRUE(p.table->validateItem(&copy));
    p.table->copy();
    const QMimeData* board = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(board->hasFormat(kCopyType));
    EXPECT_EQ(propertyListForType(board, kCopyType), PlistValue(PlistArray{PlistValue("a"), PlistValue("c")}));

    // The Copy key does the same, not the cell's text.
    QApplication::clipboard()->clear();
    p.table->selectRowIndexes({2});
    p.key(Qt::Key_C, "c", Qt::ControlModifier);
    EXPECT_EQ(propertyListForType(QApplication::clipboard()->mimeData(), kCopyType),
              PlistValue(PlistArray{PlistValue("c")}));

    // Rows without copy values still declare the type, with an empty list.
    p.table->selectRowIndexes({1, 3});
    p.table->copy();
    board = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(board->hasFormat(kCopyType));
    EXPECT_EQ(propertyListForType(board, kCopyType), PlistValue(PlistArray{}));
}

TEST(TableKit, ImageColumnIsAsWideAsTheRowsAndFontsSetTheRowHeight)
{
    TablePanel withImage({"a"}, true, {"Image", "Text"});
    const int h = withImage.table->rowHeight();
    // The width follows the row height with 4 pixels added: rows 20 high give an image column of
    // 24.
    EXPECT_EQ(withImage.table->horizontalHeader()->sectionSize(0), h + 4);
    EXPECT_GE(h, QFontMetrics(withImage.table->font()).height());

    // Without a text column no cell takes a font: the row height stays.
    TablePanel onlyImage({"a"}, true, {"Image"});
    const int before = onlyImage.table->rowHeight();
    QFont big = onlyImage.table->font();
    big.setPointSize(40);
    ZBTableView::tableView_resetTableViewFont(onlyImage.table, big);
    EXPECT_EQ(onlyImage.table->rowHeight(), before);

    // A window that moves to another screen takes the table font again, at its sizing scale.
    TablePanel moved({"a"});
    const int regular = moved.table->rowHeight();
    moved.table->consoleFont()->saveSizingScale(3.0);
    // The native window handle exists only once the window has been created, which show has done.
    // The signal is then emitted by hand with the present screen, so no second screen is needed to
    // set off the new font size.
    ASSERT_TRUE(moved.window.windowHandle());
    emit moved.window.windowHandle()->screenChanged(moved.window.screen());
    EXPECT_GT(moved.table->rowHeight(), regular);

    TablePanel text({"a"});
    ZBTableView::tableView_resetTableViewFont(text.table, big);
    EXPECT_GE(text.table->rowHeight(), QFontMetrics(big).height());
    EXPECT_TRUE(text.table->horizontalHeader()->stretchLastSection());
}

TEST(TableKit, EditsOfAGoneTableLeaveTheWindowsUndoStackEmpty)
{
    QWidget window;
    auto* table = new ZBTableView(&window);
    table->setColumnIdentifiers({"Text"});
    // The stack belongs to the window and lives on when the controller goes at the end of the
    // block. The controller's commands must leave the stack with it, and the table must let go of
    // its data source, or both would refer to a destroyed object.
    QUndoStack* stack = undoStackOfWindow(&window);
    {
        TableController c;
        c.setupTableView(table);
        c.insertTableViewItems_atRow({ZBTableViewTextItem::itemWithText("x")}, 0);
        EXPECT_TRUE(stack->canUndo());
    }
    EXPECT_EQ(stack->count(), 0);
    EXPECT_EQ(table->dataSource(), nullptr);
}
