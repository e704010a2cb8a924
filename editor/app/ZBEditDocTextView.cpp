// The document's text view is the TeX-aware editing view, with its ruler and its panes.
#include "ZBEditDocTextView.h"

#include "ZBDocDefaults.h"
#include "ZBDocTextView.h"
#include "ZBEditSplitter.h"
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBLineNumView.h"
#include "ZBMarkerPanel.h"
#include "ZBStylePanelsGlue.h"
#include "ZEditViewSetup.h"

#include <QApplication>
#include <QPointer>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

// Stands between the document and the editing view: the document's calls go down to mView, and
// what the view asks or reports as its delegate goes up to mDocDelegate. While a text is being put
// in or set up, mUsesOwnUndo cuts the document out of the undo history and of the permission to
// change.
class ZBEditDocTextView : public ZBDocTextView, public ZBEditViewDelegate {
public:
    explicit ZBEditDocTextView(QWidget* parent)
    {
        mContent = new QWidget(parent);
        auto* layout = new QVBoxLayout(mContent);
        layout->setContentsMargins(0, 0, 0, 0);
        mView = new ZBEditView(mContent);
        layout->addWidget(mView);
        // The window gives the focus to its content: the typing goes to the text.
        mContent->setFocusProxy(mView);
        mView->setDelegate(this);
        mRuler = new ZBLineNumView(mView);
        QObject::connect(mView, &QPlainTextEdit::cursorPositionChanged, mView, [this] {
            if (mDocDelegate)
                mDocDelegate->textViewDidChangeSelection();
            mView->updateStyleMenus();
        });
        // The palettes and the font panel follow the view that has the keyboard.
        QObject::connect(qApp, &QApplication::focusChanged, mView, [this](QWidget*, QWidget* now) {
            // Only gaining the focus counts. When the focus leaves, the menus keep the state of
            // this view until another one takes over.
            if (now == mView)
                mView->updateStyleMenus();
        });
    }
    ~ZBEditDocTextView() override
    {
        // The window may have deleted the view already, which empties the QPointer. A view that
        // still lives must not keep a pointer to this object.
        if (mView)
            mView->setDelegate(nullptr);
    }

    // ---- ZBDocTextView
    QWidget* widget() override { return mContent; }
    // Answers null, so callers have to work through the other methods of this interface.
    ZBTextView* textView() override { return nullptr; }
    void setDelegate(ZBDocTextViewDelegate* delegate) override { mDocDelegate = delegate; }
    void setupInitialStatus() override
    {
        // Held to the end of the method, so whatever undo stack the view asks for during the
        // set-up is mOwnUndo and the document's history stays as it was.
        const ZOwnUndo own(this);
        mView->setupInitialStatus();
        mRuler->setEditView(mView);
        mRuler->setRulerVisible(ZBDocDefaults::sharedDocDefaults().showsLineNum());
        // Built last because it takes both the view and the ruler; until then editSplitter()
        // answers null.
        mSplitter = std::make_unique<ZBEditSplitter>();
        mSplitter->initWithEditView_lineView(mView, mRuler);
    }
    QString string() const override { return mView->plainString(); }
    int64_t length() const override { return int64_t(mView->textLength()); }
    ZAttrString textStorage() const override { return mView->textStorage(); }
    void useAttributedString_monoStyledFlag(const ZAttrString& text, int monoFlag) override
    {
        // A new text is no edit of the document: its style steps stay out of the document's
        // undo history, which would count them as changes.
        {
            const ZOwnUndo own(this);
            mView->useAttributedString_monoStyledFlag(&text, monoFlag);
            // Cleared while the guard still holds: the steps of putting the text in cannot be
            // undone later.
            mOwnUndo.clear();
        }
        // Told after the guard's block has ended, so a document that asks for the undo stack from
        // here gets its own one again.
        if (mDocDelegate)
            mDocDelegate->textDidChange();
    }
    void insertString_atRange_smartFlag_undoKey(const QString& string, ZRange range, bool smart,
                                                const QString& undoKey) override
    {
        // An empty key goes on as a null QString, so the view meets one form for "no key".
        mView->insertString_atRange_smartFlag_undoKey(string, range, smart, undoKey.isEmpty() ? QString() : undoKey);
    }
    void clearUndo() override { mView->clearUndo(); }
    void breakUndoCoalescing() override { mView->breakUndoCoalescing(); }
    std::vector<ZRange> selectedRanges() const override { return mView->selectedRanges(); }
    void setSelectedRanges(const std::vector<ZRange>& ranges) override
    {
        // Only the first range is used; an empty list leaves the selection as it is.
        if (!ranges.empty())
            mView->setSelectedRange(ranges.front());
    }
    void selectAndShowRange(ZRange range) override { mView->selectAndShowRange(range); }
    void scrollToRange_display(ZRange range, bool display) override { mView->scrollToRange_display(range, display); }
    int64_t currentScrollCharIndex() const override { return mView->currentScrollCharIndex(); }
    // Clamped before the unsigned cast: -1 would otherwise turn into 18446744073709551615 instead
    // of the start of the text.
    void scrollToCharIndex(int64_t index) override { mView->scrollToCharIndex(uint64_t(std::max<int64_t>(0, index))); }
    bool isMonoStyled() const override { return mView->isMonoStyled(); }
    void setMonoStyled(bool mono) override { mView->setMonoStyled(mono); }
    ZBBiFontPtr biFont() const override { return mView->biFont(); }
    void setBiFont(const ZBBiFontPtr& pair) override { mView->setBiFont(pair); }
    double tabNumChars() const override { return mView->tabNumChars(); }
    void setTabNumChars(double chars) override { mView->setTabNumChars(chars); }
    bool wrapsLine() const override { return mView->wrapsLines(); }
    void setWrapsLine(bool wraps) override { mView->setWrapsLines(wraps); }
    double sizingScale() const override { return mView->sizingScale(); }
    void setSizingScale(double scale) override { mView->setSizingScale(scale); }
    double lineSpaceMultiple() const override { return mView->lineSpaceMultiple(); }
    void setLineSpaceMultiple(double multiple) override { mView->setLineSpaceMultiple(multiple); }
    const QString& commentMark() const override
    {
        // The interface returns a reference, so the text needs a place that outlives the call. The
        // next call overwrites it.
        mCommentMark = mView->commentMark();
        return mCommentMark;
    }
    void setCommentMark(const QString& mark) override { mView->setCommentMark(mark); }

    // ---- ZBEditViewDelegate
    void showStyle(const PlistDict&, uint32_t, bool kanji) override { showEditViewStyle(mView, kanji); }
    ZBEditSplitter* editSplitter() const override { return mSplitter.get(); }
    ZBLineNumView* lineNumView() const override { return mRuler; }
    QUndoStack* undoStack() const override
    {
        // The own stack wins over the document's while a ZOwnUndo lives. Without it and without a
        // document delegate the answer is null, so callers have to check.
        if (mUsesOwnUndo)
            return &mOwnUndo;
        return mDocDelegate ? mDocDelegate->undoStackForTextView() : nullptr;
    }
    bool textView_shouldChangeTextInRanges(ZBEditView*, const std::vector<ZRange>& ranges,
                                           const std::vector<QString>* strings) override
    {
        // A new text being put in is no change the document has to hear about.
        if (!mDocDelegate || mUsesOwnUndo)
            return true;
        // Each range is put to the document in turn, and the first refusal stops the whole change.
        // Ranges without a matching string are asked about with an empty replacement: with three
        // ranges and one string, the second and third go as deletions.
        for (size_t i = 0; i < ranges.size(); ++i)
            if (!mDocDelegate->textView_shouldChangeTextInRange_replacementString(
                    ranges[i], strings && i < strings->size() ? (*strings)[i] : QString()))
                return false;
        return true;
    }
    void textDidChange(ZBEditView*) override
    {
        if (mDocDelegate)
            mDocDelegate->textDidChange();
    }
    ZBFileRefPtr docFRef() const override { return mDocDelegate ? mDocDelegate->docFileRefForTextView() : nullptr; }
    bool backupsGraphicsLocs() const override { return mDocDelegate && mDocDelegate->backupsGraphicsLocsForTextView(); }
    uint32_t jumpHelperSign() const override { return mDocDelegate ? mDocDelegate->jumpHelperSign() : 0; }
    void textView_doubleClickedOnCell_inRect_atIndex(ZBEditView* view, ZBGraphicsCell* cell, const QRectF& rect,
                                                     uint64_t index) override
    {
        // The base class acts first, then the document hears of the click.
        ZBEditViewDelegate::textView_doubleClickedOnCell_inRect_atIndex(view, cell, rect, index);
        if (mDocDelegate)
            mDocDelegate->textViewDoubleClickedOnGraphic();
    }
    void jumpToViewer() override
    {
        if (mDocDelegate)
            mDocDelegate->jumpToViewer();
    }
    bool isScriptDocument() const override { return mDocDelegate && mDocDelegate->isScriptDocumentForTextView(); }
    bool acceptsArgumentDrop(const QMimeData* data) const override
    {
        return mDocDelegate && mDocDelegate->acceptsArgumentDropForTextView(data);
    }
    bool receiveArgumentDrop(const QMimeData* data) override
    {
        return mDocDelegate && mDocDelegate->receiveArgumentDropForTextView(data);
    }
    void editParagraphMarkAt(ZBEditView* view, int64_t index) override { ::editParagraphMarkAt(view, index); }

private:
    // Switches undoStack() to mOwnUndo for a scope. It puts back the earlier value rather than
    // false, so guards may nest: an inner one finds true and leaves true, and only the outermost
    // turns the flag off.
    struct ZOwnUndo {
        explicit ZOwnUndo(ZBEditDocTextView* view) : mView(view), mWas(view->mUsesOwnUndo)
        {
            view->mUsesOwnUndo = true;
        }
        ~ZOwnUndo() { mView->mUsesOwnUndo = mWas; }
        ZBEditDocTextView* mView;
        bool mWas;
    };

    // Belongs to the parent widget given to the constructor; it is not deleted here.
    QWidget* mContent = nullptr;
    // The window owns the view and may go first (the document then outlives it a moment).
    QPointer<ZBEditView> mView;
    ZBLineNumView* mRuler = nullptr;
    std::unique_ptr<ZBEditSplitter> mSplitter;
    // Not owned, and null until setDelegate is called; calls upward test it first and fall back to
    // null, false or 0.
    ZBDocTextViewDelegate* mDocDelegate = nullptr;
    mutable QString mCommentMark;
    // Mutable because the const undoStack() hands out a pointer through which the view pushes its
    // steps.
    mutable QUndoStack mOwnUndo;
    bool mUsesOwnUndo = false;
};

}  // namespace

void installEditView()
{
    // Replaces the maker, so document windows made from now on get this view; each call returns a
    // new one, owned by the caller.
    docTextViewMaker() = [](QWidget* parent) -> std::unique_ptr<ZBDocTextView> {
        return std::make_unique<ZBEditDocTextView>(parent);
    };
    installEditViewPreferences();
}
