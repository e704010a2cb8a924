// What the editing view asks of its document: the panes and the ruler around it, the file,
// the undo stack, consent to changes, the TeX job's viewer, and the marks of the script
// machinery. The editor's document implements it; a view without one edits on its own.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"
#include "ZRange.h"

#include <QString>

#include <cstdint>
#include <vector>

class QMimeData;
class QUndoStack;
class ZBEditSplitter;
class QRectF;
class ZBEditView;
class ZBGraphicsCell;
class ZBLineNumView;

class ZBEditViewDelegate {
public:
    virtual ~ZBEditViewDelegate();

    virtual ZBEditSplitter* editSplitter() const { return nullptr; }
    virtual ZBLineNumView* lineNumView() const { return nullptr; }
    virtual ZBFileRefPtr docFRef() const { return nullptr; }
    // The document's undo stack; null: the view keeps one of its own.
    virtual QUndoStack* undoStack() const { return nullptr; }

    // Consent to a change of the ranges (the replacement strings null for a change of
    // attributes only).
    virtual bool textView_shouldChangeTextInRanges(ZBEditView* view, const std::vector<ZRange>& ranges,
                                                   const std::vector<QString>* strings);
    virtual void textDidChange(ZBEditView* view);
    // The undo stack was cleared (change kind 2).
    virtual void updateChangeCount(int kind);
    virtual void showSavedStatus();
    // The delay code of what was typed, for the automatic re-typeset.
    virtual void setFlashDelay(int code);
    virtual void updateLastInputTime();
    // The signature of the application that shows the TeX job's result; "URL " for a browser.
    virtual uint32_t jumpHelperSign() const { return 0; }
    virtual void jumpToViewer();
    // Marks the paragraph at the index: edits its mark, or sets a new one.
    virtual void editParagraphMarkAt(ZBEditView* view, int64_t index);
    // A double click on a graphics cell (the cell, its rect in the viewport, its index).
    virtual void textView_doubleClickedOnCell_inRect_atIndex(ZBEditView* view, ZBGraphicsCell* cell, const QRectF& rect,
                                                             uint64_t index);
    // Whether the cells copied out keep their graphics locations backed up.
    virtual bool backupsGraphicsLocs() const { return false; }
    // A script document takes drops from elsewhere as the arguments of its script.
    virtual bool isScriptDocument() const { return false; }
    virtual bool acceptsArgumentDrop(const QMimeData*) const { return false; }
    virtual bool receiveArgumentDrop(const QMimeData*) { return false; }
    // The style of the selection changed (the style manager shows it).
    virtual void showStyle(const PlistDict& attributes, uint32_t commonFlags, bool kanji);
    // Shows a found range: the document selects it in the view and brings its window up (to the
    // front when asked).
    virtual void showCharRange_selectedRange_ordersFront(ZBEditView* view, ZRange range, bool ordersFront);
};

// A mark record {title}: up to 255 characters of the word the mark is named after
// (`defaultMarkTitleRange`, ZBParagraphMarks.h).
PlistDict defaultParagraphMarkRecord(const ZBEditView* view, uint64_t index);
