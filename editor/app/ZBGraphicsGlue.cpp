/*
 * Ties the graphics cells of a document to the graphics info panel and carries out the changes the
 * panel asks for. One part is installed once for the application: an event filter that makes the
 * panel follow the active document window, and a lookup from a file ref to the window for its
 * sheets. The rest are methods of the document, which reach the cells through its edit view. The
 * commands that change cells note the selection first and show its first range again afterwards,
 * because the panel works on the selected cells.
 */
#include "ZBGraphicsGlue.h"

#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBGraphicsCell.h"
#include "ZMorvFile.h"
#include "ZBEditView.h"
#include "ZBFindGlue.h"
#include "ZBGraphicsInfoPanel.h"
#include "ZError.h"

#include <QApplication>
#include <QEvent>

void installDocumentGraphicsGlue()
{
    static bool installed = false;
    if (installed)
        return;
    // Set before the work, so a second call can't add another filter and refresh the panel twice
    // for one activation.
    installed = true;
    installGraphicsCellHooks();
    // The panel follows the document whose window is active.
    struct Follower : QObject {
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // A filter on the application sees the events of its objects in the main thread, so
            // the cheap test of the type comes before the walk through the documents.
            if (event->type() == QEvent::WindowActivate && watched->isWidgetType())
                for (ZBDocument* doc : ZBDocumentList::allDocuments(false))
                    if (doc->window() == watched) {
                        // With true, the panel refreshes if it belongs to this document and hides
                        // if it belongs to another one.
                        ZBGraphicsInfoPanel::updatePanelForDocument_makeVisible(doc, true);
                        break;
                    }
            // The filter just watches; true would keep the event from the window.
            return false;
        }
    };
    // The application owns the follower: it goes with it.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new Follower(app));
    setGraphicsWindowLookup([](const ZBFileRefPtr& doc) -> QObject* {
        ZBDocument* document = doc ? ZBDocumentList::documentWithFRef(doc) : nullptr;
        return document ? document->windowForSheet() : nullptr;
    });
}

void ZBDocument::textViewDidChangeSelection()
{
    // A selection that changes in a background window, such as after a command run from elsewhere,
    // leaves the panel alone.
    if (QWidget* w = window(); w && w->isActiveWindow())
        updateGraphicsInfoPanel();
}

// Refreshes the panel when it is shown for this document; nothing otherwise.
void ZBDocument::updateGraphicsInfoPanel()
{
    ZBGraphicsInfoPanel::updatePanelForDocument_makeVisible(this, false);
}

ZBFileRefPtr ZBDocument::docFileRefForTextView() const
{
    return mMorvFile ? mMorvFile->fileRef : nullptr;
}

// ---- the graphics cell commands of the document

void ZBDocument::changeGraphicsFile_forGraphicsCell(const ZBFileRefPtr& file, ZBGraphicsCell* cell)
{
    ZBEditView* view = editViewOfDocument(this);
    if (!cell || !view)
        return;
    const std::vector<ZRange> selection = view->selectedRanges();
    // The cell keeps its present record; just the file it shows is exchanged.
    view->modifyGraphicsCell_withGraphicsInfo_newFRef(cell, cell->getGraphicsInfo(), file);
    view->setActionNameWithUndoKey(QStringLiteral("PictInfo"));
    if (!selection.empty())
        view->selectAndShowRange(selection.front());
}

// Applies one record to several cells, where a value can mean "leave as it is". The cells are
// changed inside one undo group, so that a single undo takes back the whole command.
void ZBDocument::modifyGraphicsForCells_withInfo_name_doFlags_controller(const std::vector<ZBGraphicsCell*>& cells,
                                                                         const SGraphicsInfo& record,
                                                                         const QString& name, uint32_t flags,
                                                                         QWidget* window)
{
    ZBEditView* view = editViewOfDocument(this);
    if (!view)
        return;
    const std::vector<ZRange> selection = view->selectedRanges();
    const ZBFileRefPtr doc = mMorvFile ? mMorvFile->fileRef : nullptr;
    view->beginUndoGroup(QStringLiteral("PictInfo"));
    for (ZBGraphicsCell* cell : cells) {
        SGraphicsInfo info = cell->getGraphicsInfo();
        // A scale must be above 0 to count, but a cut of 0 is a real value (nothing cut off),
        // hence the different tests. A record with scaleH -2 and cutLeft 0 keeps the cell's scale
        // and resets its left cut.
        if (record.scaleH > 0)
            info.scaleH = record.scaleH;
        if (record.scaleV > 0)
            info.scaleV = record.scaleV;
        if (record.cutLeft >= 0)
            info.cutLeft = record.cutLeft;
        if (record.cutTop >= 0)
            info.cutTop = record.cutTop;
        if (record.cutRight >= 0)
            info.cutRight = record.cutRight;
        if (record.cutBottom >= 0)
            info.cutBottom = record.cutBottom;
        // The flags argument is a mask of the bits to take from the record. With just kShowBox in
        // it, the box follows the record and kHideGraph stays as the cell has it.
        for (uint32_t bit : {uint32_t(SGraphicsInfo::kHideGraph), uint32_t(SGraphicsInfo::kShowBox)})
            if (flags & bit)
                info.flags = (info.flags & ~bit) | (record.flags & bit);
        if (!name.isEmpty()) {
            const ZBFileRefPtr file = cell->graphicsFRef();
            if (!file)
                continue;
            const ZBFileRefPtr folder = file->parent();
            // One file name, never a path out of the folder.
            if (!folder || folder->findChildWithName(name) || name.contains(QLatin1Char('/')) ||
                name == QLatin1String("..") || name == QLatin1String(".")) {
                // The group is closed before the early return; otherwise later edits would fall
                // into it.
                view->endUndoGroup();
                alertErrorForWindow(QStringLiteral("Morv.DupGraphicsName"), window);
                return;
            }
            // Several cells can show the same file. They are collected before the rename, while
            // the file still has the name they refer to.
            std::vector<ZBGraphicsCell*> same;
            for (ZBGraphicsCell* other : view->graphicsCellsInRange({0, view->textLength()}))
                if (const ZBFileRefPtr f = other->graphicsFRef(); f && f->isEqualToFileRef(*file))
                    same.push_back(other);
            if (!file->renameTo(name))
                continue;
            for (ZBGraphicsCell* other : same) {
                if (other == cell)
                    continue;
                // The other cells get a record made for the renamed file instead of info, so the
                // scale and cuts entered for this cell don't spread to them.
                SGraphicsInfo renamed;
                if (other->getGraphicsInfo_forRenamed_doc(&renamed, file, doc))
                    view->modifyGraphicsCell_withGraphicsInfo_newFRef(other, renamed, file);
            }
            // The cell takes the renamed file, so its name follows too.
            view->modifyGraphicsCell_withGraphicsInfo_newFRef(cell, info, file);
            continue;
        }
        view->modifyGraphicsCell_withGraphicsInfo_newFRef(cell, info, nullptr);
    }
    view->endUndoGroup();
    view->setActionNameWithUndoKey(QStringLiteral("PictInfo"));
    if (!selection.empty())
        view->selectAndShowRange(selection.front());
}

void ZBDocument::openGraphicsInfoDialog()
{
    ZBEditView* view = editViewOfDocument(this);
    if (!view)
        return;
    // The first selected range with a graphic is enough; a selection without one opens nothing.
    for (const ZRange& range : view->selectedRanges())
        if (!view->graphicsCellsInRange(range).empty()) {
            ZBGraphicsInfoPanel::openPanelForDocument(this);
            return;
        }
}
