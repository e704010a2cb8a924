// The graphics cells in the view's text: finding them, changing them with undo, taking changed
// or moved files again, and pasting graphics data as new cells.
#include "ZBEditView.h"

#include "ZBEditViewDelegate.h"
#include "ZBGraphicsCell.h"
#include "ZBStyleAttributes.h"
#include "ZEditTextStorage.h"

#include <QPointer>

// Walks the attachment characters from the start and compares cells by pointer, so an equal but
// separate cell does not match. Gives -1 for a null cell or one that is not in the text.
int64_t ZBEditView::find_GraphicsCell(const ZBGraphicsCell* cell) const
{
    if (!cell)
        return -1;
    const QString text = plainString();
    for (qsizetype i = text.indexOf(QChar(kZAttachmentChar)); i >= 0; i = text.indexOf(QChar(kZAttachmentChar), i + 1))
        if (graphicsCellOfAttachment_(attachmentOfAttributes(attributesAtIndex(document(), uint64_t(i)))) == cell)
            return i;
    return -1;
}

std::vector<ZBGraphicsCell*> ZBEditView::graphicsCellsInRange(ZRange range) const
{
    std::vector<ZBGraphicsCell*> cells;
    const QString text = plainString();
    // The end is exclusive and cut to the text: location 8 with length 5 in a text of 10
    // characters stops at 10.
    const uint64_t end = std::min<uint64_t>(range.location + range.length, uint64_t(text.size()));
    for (qsizetype i = text.indexOf(QChar(kZAttachmentChar), qsizetype(range.location)); i >= 0 && uint64_t(i) < end;
         i = text.indexOf(QChar(kZAttachmentChar), i + 1))
        if (ZBGraphicsCell* cell =
                graphicsCellOfAttachment_(attachmentOfAttributes(attributesAtIndex(document(), uint64_t(i)))))
            cells.push_back(cell);
    return cells;
}

ZBGraphicsCell* ZBEditView::selectedGraphicsCell_Type(QString* type) const
{
    const ZRange sel = selectedRange();
    // A cell stands on a single attachment character, so a longer selection never counts as one
    // graphic, even if it contains one.
    if (sel.length != 1)
        return nullptr;
    ZBGraphicsCell* cell =
        graphicsCellOfAttachment_(attachmentOfAttributes(attributesAtIndex(document(), sel.location)));
    if (!cell || !(cell->getGraphicsInfo().flags & SGraphicsInfo::kHasGraphicsFile))
        return nullptr;
    const QString t = cell->pboardType();
    if (t.isEmpty())
        return nullptr;
    // Written only on success; on each null return the caller's string is left as it was.
    if (type)
        *type = t;
    return cell;
}

// Changes the cell in place and leaves the attachment character alone. The former state is taken
// first, then permission is asked, then the undo step is pushed, and only then is the cell
// altered. A missing cell, missing info or a refusal ends it before anything is changed.
void ZBEditView::private_changeGraphicsAtIndex_byUndoInfo(uint64_t index,
                                                          const std::shared_ptr<ZBGraphicsUndoInfo>& info)
{
    ZBGraphicsCell* cell = graphicsCellOfAttachment_(attachmentOfAttributes(attributesAtIndex(document(), index)));
    if (!cell || !info)
        return;
    // Must come before applyUndoInfo_forDoc, which overwrites the state that undo has to bring
    // back.
    const std::shared_ptr<ZBGraphicsUndoInfo> old = ZBGraphicsUndoInfo::oldUndoInfoForCell_newInfo(cell, *info);
    if (!old)
        return;
    if (!private_shouldChangeTextInRange_replacementString({index, 1}, nullptr))
        return;
    // The cell object stays in the text; undo and redo find it again by its index.
    QPointer<ZBEditView> self(this);
    // Undo and redo both come back through this method, which pushes a step itself; the disabler
    // is held during that call so that replaying a step does not record another. The guarded
    // pointer turns null if the view is destroyed before the step runs.
    const auto apply = [self, index](const std::shared_ptr<ZBGraphicsUndoInfo>& state) {
        if (!self)
            return;
        ZEditUndoDisabler inside(self.data());
        self->private_changeGraphicsAtIndex_byUndoInfo(index, state);
    };
    pushUndoStep([apply, old] { apply(old); }, [apply, info] { apply(info); });
    if (isMonoStyled())
        scrollToRange_display({index, 1}, false);
    cell->applyUndoInfo_forDoc(*info, docFRef());
    // The new graphics may take a different size, so the character's layout is dropped before the
    // repaint.
    invalidateLayoutForRange({index, 1});
    viewport()->update();
    private_didChangeText();
}

bool ZBEditView::modifyGraphicsCell_withGraphicsInfo_newFRef(ZBGraphicsCell* cell, const SGraphicsInfo& info,
                                                             const ZBFileRefPtr& file)
{
    // The undo steps work by index, so the cell is first turned into its position in the text.
    const int64_t index = find_GraphicsCell(cell);
    if (index < 0)
        return false;
    private_changeGraphicsAtIndex_byUndoInfo(uint64_t(index),
                                             ZBGraphicsUndoInfo::undoInfoWithGraphicsInfo_graphics(info, file));
    setActionNameWithUndoKey(QStringLiteral("PictInfo"));
    return true;
}

bool ZBEditView::validateGraphicsFiles()
{
    bool any = false;
    const ZBFileRefPtr doc = docFRef();
    // One copy of the text serves the whole loop, because checking files alters cells and layout
    // but no characters, and the indexes stay valid.
    const QString text = plainString();
    for (qsizetype i = text.indexOf(QChar(kZAttachmentChar)); i >= 0;
         i = text.indexOf(QChar(kZAttachmentChar), i + 1)) {
        ZBGraphicsCell* cell =
            graphicsCellOfAttachment_(attachmentOfAttributes(attributesAtIndex(document(), uint64_t(i))));
        if (!cell)
            continue;
        // Set for each cell found, changed or not: the result tells whether the text has graphics,
        // whereas rescanGraphicsFiles tells whether one changed.
        any = true;
        if (cell->validateGraphicsForDoc(doc))
            invalidateLayoutForRange({uint64_t(i), 1});
        else if (!(cell->getGraphicsInfo().flags & SGraphicsInfo::kHasGraphicsFile) && cell->rescanGraphicsForDoc(doc))
            // A file that was missing and is back.
            invalidateLayoutForRange({uint64_t(i), 1});
    }
    if (any)
        viewport()->update();
    return any;
}

bool ZBEditView::rescanGraphicsFiles(const ZBFileRefPtr& doc)
{
    bool changed = false;
    const QString text = plainString();
    for (qsizetype i = text.indexOf(QChar(kZAttachmentChar)); i >= 0;
         i = text.indexOf(QChar(kZAttachmentChar), i + 1)) {
        ZBGraphicsCell* cell =
            graphicsCellOfAttachment_(attachmentOfAttributes(attributesAtIndex(document(), uint64_t(i))));
        // Each cell is rescanned against the document passed in, not the view's own docFRef.
        if (cell && cell->rescanGraphicsForDoc(doc)) {
            invalidateLayoutForRange({uint64_t(i), 1});
            changed = true;
        }
    }
    if (changed)
        viewport()->update();
    return changed;
}

bool ZBEditView::pasteGraphicsData_forUTI_docFRef(const QByteArray& data, const QString& uti, const ZBFileRef* doc)
{
    // The const_cast allows copyWithZone to be called through the const pointer. Without a
    // document the reference stays null and the attachment is still tried.
    const ZBFileRefPtr docRef = doc ? const_cast<ZBFileRef*>(doc)->copyWithZone() : nullptr;
    const ZAttachmentPtr cell = graphicsAttachmentWithData(data, uti, docRef, QString());
    // Data that gives no attachment leaves the text untouched.
    if (!cell)
        return false;
    return insertGraphicsAttachment(PlistValue(cell));
}
