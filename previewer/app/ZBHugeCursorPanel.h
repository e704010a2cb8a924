// The huge cursor editor: a sheet with the list of huge cursors as sample images, the
// selected one's shape, fill, colour, opacity, size and line width, a sample, Duplicate and
// Delete, rows reordered by dragging, and a Test button that shows the cursor while it is
// held. The list is saved only when the sheet ends with OK.
#pragma once

#include "PlistValue.h"
#include "ZBCtrlOwner.h"

#include <QImage>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <vector>

class QDialog;
class QMimeData;
class QTableWidget;
class QWidget;

class ZBHugeCursorPanel : public ZBCtrlOwner {
public:
    ZBHugeCursorPanel();
    ~ZBHugeCursorPanel() override;

    // The sheet on the window; the panel lives until it ends.
    static ZBHugeCursorPanel* beginHugeCursorSheetForWindow(QWidget* window);
    void beginSheetForWindow(QWidget* window);

    QDialog* window() const { return mWindow; }
    QTableWidget* listView() const { return mListView; }
    int numberOfRows() const { return int(mInfoList.size()); }
    PlistValue rowPlist(int row) const;
    int selectedRow() const;
    void selectRow(int row);

    void write_Item(const PlistValue& itemPlist);
    void readInputs();
    void set_SampleImagePlist(const PlistValue& itemPlist);
    const PlistValue& samplePlist() const { return mSamplePlist; }
    void myAction(long tag);
    void sheetDidEnd_returnCode(int code);

    // Table data and drags.
    QImage imageForRow(int row);
    void tableViewSelectionDidChange();
    bool tableView_writeRowsWithIndexes_toPasteboard(const std::vector<int>& rows, QMimeData* pasteboard) const;
    // INT64_MAX when the drag does not come from this table or carries no row.
    int64_t srcrow_InDraggingInfo(const QMimeData* pasteboard, const QObject* source) const;
    bool tableView_validateDrop(const QMimeData* pasteboard, const QObject* source) const;
    bool tableView_acceptDrop_row(const QMimeData* pasteboard, const QObject* source, int row);

    // The Test button: the cursor shown over the sheet while it is held.
    void testCursorImage();
    void endTestCursor();
    QWidget* testOverlay() const { return mTestOverlay; }

private:
    struct Row {
        PlistValue plist;
        std::optional<QImage> image;
    };
    void reloadTable();
    void reloadRow(int row);
    QImage sampleImage(const PlistValue& plist, const QSize& size) const;

    QPointer<QDialog> mWindow;
    QTableWidget* mListView = nullptr;
    std::vector<Row> mInfoList;
    PlistValue mSamplePlist;
    QPointer<QWidget> mTestOverlay;
    bool mReloading = false;
};
