// The item view of a preference editor (outline or table): it ends a cell edit in progress on
// request, drags the selected rows, and hands Delete and Backspace to the editor.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <functional>

template <class View>
class PrefItemView : public View {
public:
    using View::View;
    std::function<void()> onDelete;

    // Ends the cell edit in progress, storing its value.
    void endEditing()
    {
        if (this->state() != QAbstractItemView::EditingState)
            return;
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (w->parentWidget() == this->viewport()) {
                this->commitData(w);
                this->closeEditor(w, QAbstractItemDelegate::NoHint);
                break;
            }
    }

protected:
    // What a drag of the selected rows carries: the rows themselves unless the view says more.
    virtual QModelIndexList draggedIndexes(const QModelIndexList& rows) const { return rows; }

    // The rows are moved by the drop itself; the view removes nothing after the drag.
    void startDrag(Qt::DropActions) override
    {
        const QModelIndexList rows = this->selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(this->model()->mimeData(draggedIndexes(rows)));
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
            this->state() != QAbstractItemView::EditingState && onDelete) {
            onDelete();
            return;
        }
        View::keyPressEvent(event);
    }
};
