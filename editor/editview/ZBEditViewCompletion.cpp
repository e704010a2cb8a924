// The editing view's side of completion: the range of the partial word, the list, the live
// insertion of the candidate shown and the list window itself.
#include "ZBEditView.h"

#include "StringUtils.h"
#include "ZBEditViewDelegate.h"
#include "ZCompletion.h"
#include "ZStrSearch.h"
#include "ZTeXCSHash.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>

namespace {

const QString kBegin = QStringLiteral("\\begin{");
// The insertion code below tests only for the cancel code; the other two take the same path there.
constexpr int kCancelMovement = 23;
constexpr int kReturnMovement = 16;
constexpr int kOtherMovement = 0;

// Each symbol is swapped one for one, U+23CE for a line break and U+21E5 for a tab, so the length
// of the text does not change.
QString expandedTemplate(QString s)
{
    s.replace(QChar(0x23CE), QLatin1Char('\n'));
    s.replace(QChar(0x21E5), QLatin1Char('\t'));
    return s;
}

}  // namespace

// The list of completions under the partial word; its keys move, choose or cancel.
class ZBCompletionPopup : public QListWidget {
public:
    // Building the list changes no text: the row signal is connected after the first row is
    // chosen, so the first candidate goes in when start() is called. The selection is read here,
    // before a preview can move it.
    ZBCompletionPopup(ZBEditView* view, ZRange range, const QString& original, const QStringList& items, int index)
        : QListWidget(nullptr),
          mView(view),
          mRange(range),
          mOriginal(original),
          mOriginalSelection(view->selectedRange())
    {
        setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        setObjectName(QStringLiteral("CompletionPopup"));
        setAttribute(Qt::WA_DeleteOnClose);
        setUniformItemSizes(true);
        setFont(view->font());
        addItems(items);
        setCurrentRow(index >= 0 ? index : 0);
        // At most 12 rows are visible at once. With 30 items, rows 16 high and a frame of 1, the
        // height is 12 * 16 + 2 + 2 = 196.
        const int rows = std::min(int(items.size()), 12);
        const int rowHeight = std::max(sizeHintForRow(0), 12);
        int width = 120;
        for (int i = 0; i < std::min(int(items.size()), 200); ++i)
            width = std::max(width, sizeHintForColumn(0));
        resize(std::min(width + 30, 640), rows * rowHeight + 2 * frameWidth() + 2);
        // Row -1 means that there is no current row, and after the choice is made the row signal
        // must not write to the text again.
        QObject::connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
            if (!mDone && row >= 0)
                showCandidate(item(row)->text(), false, kOtherMovement);
        });
        QObject::connect(this, &QListWidget::itemClicked, this,
                         [this](QListWidgetItem* i) { finish(i->text(), kReturnMovement); });
    }
    ~ZBCompletionPopup() override
    {
        // The view may already point at a newer list, because finish() and cancel() detach this
        // one before it is deleted; hence the comparison.
        if (mView && mView->mCompletionPopup == this)
            mView->mCompletionPopup = nullptr;
    }

    // The view's mCompletionPopup must already point at this list, because the insertion reads its
    // state from there and previews nothing without it.
    void start()
    {
        if (count() > 0)
            showCandidate(currentItem() ? currentItem()->text() : QString(), false, kOtherMovement);
        const QRectF caret = mView->rectForCharIndex(mRange.location);
        QPoint at = mView->viewport()->mapToGlobal(mView->viewToViewport(caret.bottomLeft()).toPoint());
        if (QScreen* screen = QApplication::screenAt(at)) {
            const QRect area = screen->availableGeometry();
            // A list that would run off the bottom goes above the line instead. With the caret's
            // bottom at 900, a height of 196, a caret 16 high and a screen ending at 1000, the top
            // becomes 900 - 196 - 16 = 688.
            if (at.y() + height() > area.bottom())
                at.setY(at.y() - height() - int(caret.height()));
            at.setX(std::min(at.x(), area.right() - width()));
        }
        move(at);
        show();
        setFocus();
    }

    // The range the candidate now takes in the text.
    ZRange currentRange() const { return mCurrent; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        // The base class moves the current row, and its row signal then replaces the preview in
        // the text.
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: QListWidget::keyPressEvent(event); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            if (currentItem())
                finish(currentItem()->text(), kReturnMovement);
            else
                cancel();
            return;
        case Qt::Key_Escape: cancel(); return;
        default: break;
        }
        // Any other key keeps the candidate shown and goes on to the text.
        QPointer<ZBEditView> view(mView);
        if (currentItem())
            finish(currentItem()->text(), kOtherMovement);
        else
            cancel();
        // The guarded pointer covers a view that went away during the insertion. A key that yields
        // no text closes the list but is not sent on.
        if (view && !event->text().isEmpty())
            QApplication::sendEvent(view, event);
    }
    // A popup can be hidden without a key of its own, for example by a click elsewhere. Without a
    // choice made, that counts as cancelling, so no preview stays behind in the text.
    void hideEvent(QHideEvent* event) override
    {
        QListWidget::hideEvent(event);
        if (!mDone)
            cancel();
    }

private:
    friend class ZBEditView;
    void showCandidate(const QString& completion, bool isFinal, int movement)
    {
        if (!mView)
            return;
        // The range passed is that of the partial word, even while a longer candidate stands
        // there, because the insertion first puts the partial word back.
        mView->insertCompletion_forPartialWordRange_movement_isFinal(completion, mRange, movement, isFinal);
    }
    void finish(const QString& completion, int movement)
    {
        if (mDone)
            return;
        // This is set before close(), since closing hides the list and hideEvent would otherwise
        // cancel the choice. The insertion comes before detach(), because it needs the view's
        // pointer to this list to withdraw the preview.
        mDone = true;
        showCandidate(completion, true, movement);
        detach();
        close();
    }
    // The view forgets the list as soon as the choice is made.
    void detach()
    {
        if (mView && mView->mCompletionPopup == this)
            mView->mCompletionPopup = nullptr;
    }
    void cancel()
    {
        if (mDone)
            return;
        mDone = true;
        // The withdrawal of the preview restores the partial word; the insertion then returns on
        // the cancel code without using the string.
        showCandidate(mOriginal, true, kCancelMovement);
        detach();
        close();
    }

    QPointer<ZBEditView> mView;
    ZRange mRange;
    QString mOriginal;
    ZRange mOriginalSelection;
    // Where the preview stands in the text; it holds good only while mShowing is true.
    ZRange mCurrent{0, 0};
    bool mDone = false;
    bool mShowing = false;
    // The text that the preview displaced, put back before the next preview or the final
    // insertion.
    QString mShownOriginalText;
};

QWidget* ZBEditView::completionPopup() const
{
    return mCompletionPopup;
}

uint8_t ZBEditView::completionType_ForString(const QString& string) const
{
    if (!isTeXMode())
        return kCompleteWord;
    return completionKindOfString(string);
}

// The word is sought backward from the end of the selection; where the selection starts plays no
// part. An empty range means that there is nothing to complete.
ZRange ZBEditView::rangeForUserCompletion()
{
    // The flag tells the later insertion that the range took in a closing brace, so a value from
    // an earlier completion must not survive.
    mPrivateFlag_Completion = false;
    const QString text = string();
    const ZRange sel = selectedRange();
    uint64_t end = sel.end();
    uint64_t start = end;
    while (start > 0 && (text.at(qsizetype(start - 1)).isLetterOrNumber() || text.at(qsizetype(start - 1)) == u'_'))
        --start;
    ZRange range{start, end - start};
    if (range.length == 0 || !isTeXMode())
        return range;
    // The backslash joins the range, so 3 letters at 5 become 4 characters at 4 and the partial
    // reads as a command.
    if (isEscapedByBackslash(text, range.location))
        return {range.location - 1, range.length + 1};
    const uint64_t k = uint64_t(kBegin.size());
    if (range.location >= k && text.mid(qsizetype(range.location - k), qsizetype(k)) == kBegin &&
        !isEscapedByBackslash(text, range.location - k)) {
        // A word that starts with the range is taken to its end, even past the caret. One that
        // starts earlier and ends elsewhere leaves the plain range.
        const ZRange word = wordRangeAtCharIndex(range.end() - 1);
        if (word.length > 0 && word.location == range.location)
            range.length = std::max(range.length, word.end() - range.location);
        else if (word.length > 0 && word.end() != range.end())
            return range;
        const QString candidate = kBegin + text.mid(qsizetype(range.location), qsizetype(range.length));
        // The opening is taken in only if there are environments to offer. For "\begin{ite" at 0
        // the range {7, 3} becomes {0, 10}, and a brace right after it makes that {0, 11}.
        if (envCompletions(text, candidate, nullptr)) {
            range = {range.location - k, range.length + k};
            if (range.end() < uint64_t(text.size()) && text.at(qsizetype(range.end())) == u'}') {
                range.length += 1;
                mPrivateFlag_Completion = true;
            }
        }
    }
    return range;
}

QStringList ZBEditView::completionsForPartialWordRange_indexOfSelectedItem(ZRange range, int* index)
{
    const QString text = string();
    const QString partial = text.mid(qsizetype(range.location), qsizetype(range.length));
    int dummy = -1;
    // A caller may pass null for the index; -1 stands for no preferred row, and the list then
    // starts at its first.
    if (!index)
        index = &dummy;
    *index = -1;
    switch (completionType_ForString(partial)) {
    case kCompleteCS: {
        QStringList candidates = completionsForCSPrefix(sharedTeXCSHash(), partial).value_or(QStringList{});
        sortNamesCaseInsensitively(candidates);
        return orderCompletions(text, partial, partial, index, kCompleteCS, candidates).value_or(QStringList{});
    }
    case kCompleteEnv: return envCompletions(text, partial, index).value_or(QStringList{});
    default: {
        // The words of the document and of the spelling dictionary that begin with the partial.
        QStringList candidates = documentCompletionWords(text, partial, true);
        // The dictionary source is optional. Its words follow those of the document and are added
        // only if longer than the partial and not yet present.
        if (completionSources().dictionaryWords)
            for (const QString& w : completionSources().dictionaryWords(partial))
                if (w.size() > partial.size() && !candidates.contains(w))
                    candidates.append(w);
        return orderCompletions(text, partial, partial, index, kCompleteWord, candidates).value_or(QStringList{});
    }
    }
}

// A call that is not final writes a preview and records it in the list. A final one withdraws the
// preview and then either stops, on cancel, or inserts the text, places the caret and learns the
// choice.
void ZBEditView::insertCompletion_forPartialWordRange_movement_isFinal(const QString& completion, ZRange range,
                                                                       int movement, bool isFinal)
{
    // What the list shows before the choice is final is no undo step: the partial word comes
    // back first, then the final text goes in as one change.
    ZBCompletionPopup* popup = mCompletionPopup;
    if (popup && popup->mShowing) {
        const ZEditUndoDisabler off(this);
        private_replaceRange_withText(popup->mCurrent, ZBText::textWithStr_isMutable(popup->mShownOriginalText, false));
        popup->mShowing = false;
        // The selection must be back before the brace test below, which looks at the character
        // after its end.
        setSelectedRange(popup->mOriginalSelection);
    }
    const uint8_t kind = completionType_ForString(completion);
    QString insert = completion;
    ZRange replaced = range;
    qsizetype expandedLength = insert.size();
    if (kind == kCompleteEnv) {
        insert = expandedTemplate(completion);
        expandedLength = insert.size();
        // A template ending with "}" over a range that took the typed closing brace keeps one.
        const uint64_t after = selectedRange().end();
        // Say the range {0, 11} covers "\begin{ite}" with the caret at 10. The template loses its
        // last brace and the range shrinks to 10, so the typed brace stays and closes the
        // template.
        if (mPrivateFlag_Completion && insert.endsWith(u'}') && after < textLength() && characterAt(after) == u'}' &&
            movement != kCancelMovement) {
            insert.chop(1);
            replaced.length -= 1;
        }
    }
    const bool cancel = movement == kCancelMovement;
    if (!isFinal) {
        if (popup) {
            // The displaced text has to be read before the replacement, or the partial word could
            // not be put back.
            popup->mShownOriginalText = string().mid(qsizetype(replaced.location), qsizetype(replaced.length));
            const ZEditUndoDisabler off(this);
            private_replaceRange_withText(replaced, ZBText::textWithStr_isMutable(insert, false));
            popup->mCurrent = {replaced.location, uint64_t(insert.size())};
            popup->mShowing = true;
            setSelectedRange({replaced.location + uint64_t(insert.size()), 0});
        }
        return;
    }
    if (cancel)
        return;
    // Breaking on both sides keeps the completion from merging with the typing before or after it
    // in the undo stack.
    breakUndoCoalescing();
    insertString_atRange_smartFlag_undoKey(insert, replaced, false, QStringLiteral("Typing"));
    breakUndoCoalescing();
    const uint64_t start = replaced.location;
    if (kind == kCompleteEnv) {
        // The end counts a brace dropped above, since that brace still stands in the text. A
        // template of 30 characters at 0 puts in 29, and its end is 30.
        const uint64_t end = start + uint64_t(expandedLength);
        // A template of several lines gets a line break after it unless one is there, so following
        // text does not share the line of its end.
        if (insert.contains(u'\n') && (end >= textLength() || characterAt(end) != u'\n')) {
            const ZEditUndoDisabler off(this);
            private_replaceRange_withText({end, 0}, ZBText::textWithStr_isMutable(QStringLiteral("\n"), false));
        }
        // The caret goes to the first empty line: in "\begin{a}", two line breaks and "\end{a}",
        // the pair is found at 9 and the caret lands at 10, between them.
        qsizetype caret = insert.indexOf(QStringLiteral("\n\n"));
        if (caret >= 0)
            caret += 1;
        if (caret < 0) {
            // Without an empty line, the caret goes before the first column or row separator,
            // whichever comes first.
            const qsizetype amp = firstUnescapedOccurrence(insert, QStringLiteral("&"));
            const qsizetype row = firstUnescapedOccurrence(insert, QStringLiteral("\\\\"));
            if (amp >= 0 && (row < 0 || amp < row))
                caret = amp;
            else
                caret = row;
        }
        // Failing that, it goes to the end of the line before "\end", or right before "\end" if no
        // line break precedes it.
        if (caret < 0) {
            caret = insert.indexOf(QStringLiteral("\n\\end"));
            if (caret < 0)
                caret = insert.indexOf(QStringLiteral("\\end"));
        }
        if (caret >= 0)
            setSelectedRange({start + uint64_t(caret), 0});
        if (mDelegate)
            mDelegate->setFlashDelay(2);
    }
    // Learning.
    if (insert.isEmpty())
        return;
    // Cancelled choices have returned by now. For an environment the bare name is learned: in
    // "\begin{itemize}" the brace is at 14, so 7 characters from 7 are taken, and the length
    // passed leaves out the opening too.
    if (kind == kCompleteEnv) {
        const qsizetype close = insert.indexOf(u'}', kBegin.size());
        if (close < 0)
            return;
        learnCompletion(completionStoreOfKind(kCompleteEnv, true), insert.mid(kBegin.size(), close - kBegin.size()),
                        qsizetype(range.length) - kBegin.size());
    } else {
        learnCompletion(completionStoreOfKind(kind, true), completion, qsizetype(range.length));
    }
}

void ZBEditView::complete()
{
    // A second request while a list is open is ignored, as the open one may have a preview in the
    // text.
    if (mCompletionPopup)
        return;
    const ZRange range = rangeForUserCompletion();
    if (range.length == 0) {
        beep();
        return;
    }
    int index = -1;
    const QStringList items = completionsForPartialWordRange_indexOfSelectedItem(range, &index);
    if (items.isEmpty()) {
        beep();
        return;
    }
    const QString original = string().mid(qsizetype(range.location), qsizetype(range.length));
    // The pointer is set before start(), whose first preview depends on it.
    mCompletionPopup = new ZBCompletionPopup(this, range, original, items, index);
    mCompletionPopup->start();
}

void ZBEditView::writeTeXCompletionsToDisk()
{
    writeCompletionStores();
}
