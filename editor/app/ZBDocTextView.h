// What a document asks of the view that edits its text: the text, the undoable replacement
// with a named undo step, the selection, the scroll position as a character index, the style
// state (mono-styled or rich, the roman-and-kanji pair, tab width, wrap, scale, line spacing)
// and its comment mark. Undo steps go onto the document's undo stack; the view tells its
// delegate (the document) before and after every change of the text.
#pragma once

#include "ZBFileRef.h"

#include "ZAttrString.h"
#include "ZRange.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;
class QUndoStack;
class QWidget;
class ZBBiFont;
class ZBTextView;
using ZBBiFontPtr = std::shared_ptr<const ZBBiFont>;

class ZBDocTextViewDelegate {
public:
    virtual ~ZBDocTextViewDelegate();
    virtual QUndoStack* undoStackForTextView() = 0;
    // Before a change of the text made by the user or by an undoable replacement.
    virtual bool textView_shouldChangeTextInRange_replacementString(ZRange range, const QString& replacement) = 0;
    // After every change of the text (typing, replacement, undo and redo, a new text).
    virtual void textDidChange() = 0;
    virtual void textViewDidChangeSelection() {}
    // The signature of the application that shows the typeset result (0 none), and the jump
    // to it that a Ctrl-click in the text asks for.
    virtual uint32_t jumpHelperSign() const { return 0; }
    virtual void jumpToViewer() {}
    // The document's file (an untitled document's file in the untitled folder), which its
    // graphics cells are resolved against, and whether copied cells keep their old locations.
    virtual ZBFileRefPtr docFileRefForTextView() const { return nullptr; }
    virtual bool backupsGraphicsLocsForTextView() const { return false; }
    // A double click on a graphic, which the view has selected: its info opens.
    virtual void textViewDoubleClickedOnGraphic() {}
    // A script document takes files and texts dropped from elsewhere as its arguments.
    virtual bool isScriptDocumentForTextView() const { return false; }
    virtual bool acceptsArgumentDropForTextView(const QMimeData*) const { return false; }
    virtual bool receiveArgumentDropForTextView(const QMimeData*) { return false; }
};

class ZBDocTextView {
public:
    virtual ~ZBDocTextView();

    // The widget to put into the window, and the text view inside it.
    virtual QWidget* widget() = 0;
    virtual ZBTextView* textView() = 0;
    virtual void setDelegate(ZBDocTextViewDelegate* delegate) = 0;
    virtual void setupInitialStatus() = 0;

    // ---- the text
    virtual QString string() const = 0;
    virtual int64_t length() const = 0;
    // The text with its attributes.
    virtual ZAttrString textStorage() const = 0;
    // A new text. Mono flag: 1 mono-styled, 0 rich, -1 the view decides from the text.
    virtual void useAttributedString_monoStyledFlag(const ZAttrString& text, int monoFlag) = 0;
    // Replaces the range: an undo step named by the key of the "UndoRedo" table, none with an
    // empty key. The string is put in as it is.
    virtual void insertString_atRange_smartFlag_undoKey(const QString& string, ZRange range, bool smart,
                                                        const QString& undoKey) = 0;

    // ---- undo
    virtual void clearUndo() = 0;
    // The next typing starts a new undo step.
    virtual void breakUndoCoalescing() = 0;

    // ---- selection and scrolling
    virtual std::vector<ZRange> selectedRanges() const = 0;
    virtual void setSelectedRanges(const std::vector<ZRange>& ranges) = 0;
    virtual void selectAndShowRange(ZRange range) = 0;
    virtual void scrollToRange_display(ZRange range, bool display) = 0;
    virtual int64_t currentScrollCharIndex() const = 0;
    virtual void scrollToCharIndex(int64_t index) = 0;

    // ---- style state
    virtual bool isMonoStyled() const = 0;
    virtual void setMonoStyled(bool mono) = 0;
    virtual ZBBiFontPtr biFont() const = 0;
    virtual void setBiFont(const ZBBiFontPtr& pair) = 0;
    virtual double tabNumChars() const = 0;
    virtual void setTabNumChars(double chars) = 0;
    virtual bool wrapsLine() const = 0;
    virtual void setWrapsLine(bool wraps) = 0;
    virtual double sizingScale() const = 0;
    virtual void setSizingScale(double scale) = 0;
    virtual double lineSpaceMultiple() const = 0;
    virtual void setLineSpaceMultiple(double multiple) = 0;
    virtual const QString& commentMark() const = 0;
    virtual void setCommentMark(const QString& mark) = 0;
};

// Makes the view of a new document window; the edit view installs its own maker.
using ZBDocTextViewMaker = std::function<std::unique_ptr<ZBDocTextView>(QWidget* parent)>;
ZBDocTextViewMaker& docTextViewMaker();
// The plain view over the kit's text view.
std::unique_ptr<ZBDocTextView> makePlainDocTextView(QWidget* parent);
