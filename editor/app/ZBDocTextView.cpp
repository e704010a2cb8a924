/*
 * Edits a document's plain text in a text widget whose own undo is off, and records each undoable
 * change as a command on the delegate's undo stack. A shadow copy of the text is kept beside the
 * widget's document: when the user types, the document has already changed, and the shadow still
 * supplies the text that was replaced. Changes made by code go through functions that raise a
 * flag, so the widget's change signal does not record them a second time. Undo and redo take the
 * same flagged path, and consecutive typing is merged into one step until something breaks the
 * run.
 */
#include "ZBDocTextView.h"

#include "ZBBiFont.h"
#include "ZBDocDefaults.h"
#include "ZBFont.h"
#include "ZBTextView.h"
#include "ZError.h"
#include "ZFontTable.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoCommand>
#include <QUndoStack>

ZBDocTextViewDelegate::~ZBDocTextViewDelegate() = default;
ZBDocTextView::~ZBDocTextView() = default;

namespace {

class ZBPlainDocTextView;

// The raw text of a document: block breaks as line feeds, every other character as it is.
QString rawText(const QTextDocument* doc)
{
    QString s = doc->toRawText();
    // One character is swapped for one, so an index into this string is also a cursor position in
    // the document.
    s.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    return s;
}

// The kit's view with the menu's undo and redo keys left to the menu.
class ZBPlainEditor : public ZBTextView {
public:
    using ZBTextView::ZBTextView;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ShortcutOverride) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->matches(QKeySequence::Undo) || k->matches(QKeySequence::Redo)) {
                // Left ignored, the key goes on to the menu's shortcut; returning here keeps the
                // base class from accepting it and handling it as editor input.
                e->ignore();
                return true;
            }
        }
        return ZBTextView::event(e);
    }
};

// One change of the text: the range it covers after the change, the text before and after.
class ZBTextChange : public QUndoCommand {
public:
    ZBTextChange(ZBPlainDocTextView* view, int64_t location, QString before, QString after, const QString& name,
                 bool typing, bool applied);
    void undo() override;
    void redo() override;
    // QUndoStack tries to merge a pushed command only when its id equals that of the step before
    // and is not -1, so named replacements stay separate steps.
    int id() const override { return mTyping ? 1 : -1; }
    bool mergeWith(const QUndoCommand* other) override;

    bool mOpen = true;  // later typing may join this step

private:
    // Watches the editor widget and turns null when that is destroyed; undo and redo then do
    // nothing.
    QPointer<QObject> mGuard;
    ZBPlainDocTextView* mView;
    int64_t mLocation;
    QString mBefore;
    QString mAfter;
    bool mTyping;
    // True while the document already holds the new text, so the redo that QUndoStack::push runs
    // at once must not insert it again.
    bool mSkipRedo;
};

class ZBPlainDocTextView : public ZBDocTextView {
public:
    explicit ZBPlainDocTextView(QWidget* parent)
    {
        mEditor = new ZBPlainEditor(parent);
        mEditorGuard = mEditor;
        mEditor->setObjectName(QStringLiteral("TextView"));
        // With the widget's own history on, each edit would be recorded twice, there and on the
        // delegate's stack.
        mEditor->setUndoRedoEnabled(false);
        mEditor->setAcceptRichText(false);
        QObject::connect(mEditor->document(), &QTextDocument::contentsChange, mEditor,
                         [this](int position, int removed, int added) { contentsChanged(position, removed, added); });
        QObject::connect(mEditor, &QTextEdit::selectionChanged, mEditor, [this] {
            if (mDelegate)
                mDelegate->textViewDidChangeSelection();
        });
        mBiFont = defaultBiFont();
        mTabNumChars = ZBDocDefaults::sharedDocDefaults().tabNumChars();
        mCommentMark = ZBDocDefaults::sharedDocDefaults().commentMark();
        applyFont();
    }

    ~ZBPlainDocTextView() override
    {
        // The editor may outlive this object for a moment (its window goes later).
        if (mEditorGuard) {
            // Both lambdas capture this but have the editor as their context object, so without
            // the disconnects they would still be called for as long as the editor lives.
            QObject::disconnect(mEditor->document(), nullptr, mEditor, nullptr);
            QObject::disconnect(mEditor, &QTextEdit::selectionChanged, mEditor, nullptr);
        }
    }

    QWidget* widget() override { return mEditor; }
    ZBTextView* textView() override { return mEditor; }
    void setDelegate(ZBDocTextViewDelegate* delegate) override { mDelegate = delegate; }
    void setupInitialStatus() override
    {
        setWrapsLine(ZBDocDefaults::sharedDocDefaults().wrapsLine());
        setSizingScale(ZBDocDefaults::sharedDocDefaults().sizingScale());
    }

    QString string() const override { return mShadow; }
    int64_t length() const override { return mShadow.size(); }
    ZAttrString textStorage() const override
    {
        ZAttrString s = attributedStringWithBiFont(mShadow);
        return s;
    }

    void useAttributedString_monoStyledFlag(const ZAttrString& text, int monoFlag) override
    {
        // Deciding from the text, a single run counts as mono whatever its attributes. Several
        // runs count as mono if they differ in nothing but font and font size; one run with
        // another attribute, such as a colour, makes the text rich.
        if (monoFlag >= 0)
            mMono = monoFlag == 1;
        else
            mMono = text.runCount() <= 1 || !hasStyles(text);
        applyText(text.string());
        if (mDelegate)
            mDelegate->textDidChange();
    }

    void insertString_atRange_smartFlag_undoKey(const QString& string, ZRange range, bool,
                                                const QString& undoKey) override
    {
        const ZRange r = clipped(range);
        // Has to be read before replaceInDocument, which overwrites this part of the shadow; the
        // undo step needs it to restore the old text.
        const QString before = mShadow.mid(qsizetype(r.location), qsizetype(r.length));
        if (!undoKey.isEmpty() && mDelegate)
            mDelegate->textView_shouldChangeTextInRange_replacementString(r, string);
        replaceInDocument(int64_t(r.location), before.size(), string);
        if (!undoKey.isEmpty() && mDelegate)
            if (QUndoStack* stack = mDelegate->undoStackForTextView())
                stack->push(new ZBTextChange(this, int64_t(r.location), before, string,
                                             localizedUndoActionName(undoKey), false, true));
        if (mDelegate)
            mDelegate->textDidChange();
    }

    void clearUndo() override
    {
        if (mDelegate)
            if (QUndoStack* stack = mDelegate->undoStackForTextView())
                stack->clear();
    }
    void breakUndoCoalescing() override { closeTyping(); }

    std::vector<ZRange> selectedRanges() const override
    {
        const QTextCursor c = mEditor->textCursor();
        return {ZRange{uint64_t(c.selectionStart()), uint64_t(c.selectionEnd() - c.selectionStart())}};
    }
    void setSelectedRanges(const std::vector<ZRange>& ranges) override
    {
        // The editor has one selection, so just the first range counts; an empty list puts the
        // caret at the start.
        const ZRange r = clipped(ranges.empty() ? ZRange{0, 0} : ranges.front());
        QTextCursor c(mEditor->document());
        c.setPosition(int(r.location));
        c.setPosition(int(r.location + r.length), QTextCursor::KeepAnchor);
        mEditor->setTextCursor(c);
    }
    void selectAndShowRange(ZRange range) override
    {
        setSelectedRanges({range});
        mEditor->ensureCursorVisible();
    }
    void scrollToRange_display(ZRange range, bool) override
    {
        const ZRange r = clipped(range);
        QTextCursor c(mEditor->document());
        c.setPosition(int(r.location));
        const QTextCursor keep = mEditor->textCursor();
        mEditor->setTextCursor(c);
        mEditor->ensureCursorVisible();
        mEditor->setTextCursor(keep);
    }
    int64_t currentScrollCharIndex() const override { return std::max<int64_t>(0, charIndexForScrollY(mEditor)); }
    void scrollToCharIndex(int64_t index) override
    {
        ::scrollToCharIndex(mEditor, std::clamp<int64_t>(index, 0, length()));
    }

    bool isMonoStyled() const override { return mMono; }
    void setMonoStyled(bool mono) override { mMono = mono; }
    ZBBiFontPtr biFont() const override { return mBiFont; }
    void setBiFont(const ZBBiFontPtr& pair) override
    {
        if (!pair)
            return;
        mBiFont = pair;
        applyFont();
    }
    double tabNumChars() const override { return mTabNumChars; }
    void setTabNumChars(double chars) override
    {
        if (chars <= 0)
            return;
        mTabNumChars = chars;
        applyFont();
    }
    bool wrapsLine() const override { return mEditor->lineWrapMode() != QTextEdit::NoWrap; }
    void setWrapsLine(bool wraps) override
    {
        mEditor->setLineWrapMode(wraps ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    }
    double sizingScale() const override { return ::sizingScale(mEditor); }
    void setSizingScale(double scale) override
    {
        // The leading :: reaches the free function of the same name, which the member would
        // otherwise hide.
        if (scale > 0)
            ::setSizingScale(mEditor, scale);
    }
    double lineSpaceMultiple() const override { return mLineMultiple; }
    void setLineSpaceMultiple(double multiple) override { mLineMultiple = multiple; }
    const QString& commentMark() const override { return mCommentMark; }
    void setCommentMark(const QString& mark) override { mCommentMark = mark; }

    // ---- for the undo steps
    void replaceInDocument(int64_t location, int64_t length, const QString& text)
    {
        // insertText emits contentsChange before it returns. The flag makes contentsChanged ignore
        // that signal, so the shadow is brought up to date by hand below, with the same location
        // and length.
        mApplying = true;
        QTextCursor c(mEditor->document());
        c.setPosition(int(location));
        c.setPosition(int(location + length), QTextCursor::KeepAnchor);
        c.insertText(text);
        mShadow.replace(qsizetype(location), qsizetype(length), text);
        mApplying = false;
    }
    void applyUndoChange(int64_t location, int64_t oldLength, const QString& text)
    {
        // The old length is that of the text now in the document, not of the text to put back.
        // Undoing "abc" typed at 5 replaces 3 characters with nothing and leaves the caret at 5.
        replaceInDocument(location, oldLength, text);
        QTextCursor c(mEditor->document());
        c.setPosition(int(location + text.size()));
        mEditor->setTextCursor(c);
        if (mDelegate)
            mDelegate->textDidChange();
    }
    bool coalescingBroken() const { return mBroken; }

private:
    static bool hasStyles(const ZAttrString& text)
    {
        bool styled = false;
        text.enumerateRuns({0, uint64_t(text.length())}, [&](const PlistDict& attrs, ZRange) {
            for (const auto& [k, v] : attrs) {
                const QString key = k.string();
                if (key != ZAttr::Font && key != ZAttr::FontSize)
                    styled = true;
            }
        });
        return styled;
    }

    ZRange clipped(ZRange r) const
    {
        // Limiting the location first keeps the subtraction from wrapping below zero. With 10
        // characters, {8, 5} becomes {8, 2} and {15, 3} becomes {10, 0}.
        const uint64_t len = uint64_t(mShadow.size());
        const uint64_t loc = std::min(r.location, len);
        return {loc, std::min(r.length, len - loc)};
    }

    void applyText(const QString& text)
    {
        mApplying = true;
        mEditor->setPlainText(text);
        // Read back from the document instead of copied from the argument, because setPlainText
        // may store line breaks differently and the shadow's indexes must match cursor positions.
        mShadow = rawText(mEditor->document());
        mApplying = false;
    }

    void applyFont()
    {
        double size = mBiFont ? mBiFont->fontSize() : 12;
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The roman families come before the kanji ones, so Qt takes a character from the kanji
        // font when the roman one lacks it. If neither font is found, the system's fixed font
        // stays.
        QStringList families;
        if (mBiFont && mBiFont->baseFont())
            if (const std::optional<QFont> roman = fontForName(mBiFont->baseFont()->postscriptName(), size))
                families << roman->families();
        if (mBiFont && mBiFont->kanjiFont())
            if (const std::optional<QFont> kanji = fontForName(mBiFont->kanjiFont()->postscriptName(), size))
                families << kanji->families();
        if (!families.isEmpty())
            font.setFamilies(families);
        font.setPointSizeF(size > 0 ? size : 12);
        mEditor->setBaseFont(font);
        // The tab width follows the space of the font just chosen, so it is computed anew on each
        // change of font or tab count: a space 7 wide and 4 characters give 28.
        mEditor->setBaseTabInterval(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * mTabNumChars);
    }

    void closeTyping() { mBroken = true; }

    void contentsChanged(int position, int removed, int added)
    {
        if (mApplying || (removed == 0 && added == 0))
            return;
        const QTextDocument* doc = mEditor->document();
        // characterCount includes the final paragraph separator, so "abc" counts 4 and has 3
        // characters of text. The counts in the signal can include that separator too, hence the
        // limits on added and removed.
        const int docLength = doc->characterCount() - 1;
        added = std::min(added, docLength - position);
        removed = std::min<int>(removed, int(mShadow.size()) - position);
        if (added < 0 || removed < 0)
            return;
        QTextCursor c(const_cast<QTextDocument*>(doc));
        c.setPosition(position);
        c.setPosition(position + added, QTextCursor::KeepAnchor);
        QString after = c.selectedText();
        after.replace(QChar::ParagraphSeparator, QChar(u'\n'));
        // The document no longer has the removed text at this point; the shadow still does.
        const QString before = mShadow.mid(position, removed);
        // A change of formatting alone is also signalled, as the same characters removed and
        // added; it must not become an undo step.
        if (before == after)
            return;
        // The document has already changed here, but string() still returns the old text, since
        // the shadow is updated after this call.
        if (mDelegate)
            mDelegate->textView_shouldChangeTextInRange_replacementString({uint64_t(position), uint64_t(removed)},
                                                                          after);
        mShadow.replace(position, removed, after);
        if (mDelegate)
            if (QUndoStack* stack = mDelegate->undoStackForTextView()) {
                stack->push(new ZBTextChange(this, position, before, after,
                                             localizedUndoActionName(QStringLiteral("Typing")), true, true));
                // Cleared after the push, because mergeWith runs inside it and must still see the
                // break to refuse the merge.
                mBroken = false;
            }
        if (mDelegate)
            mDelegate->textDidChange();
    }

    ZBPlainEditor* mEditor;
    // Turns null if the editor is destroyed first, which tells the destructor to leave it alone.
    QPointer<QObject> mEditorGuard;
    ZBDocTextViewDelegate* mDelegate = nullptr;
    // The text as last recorded, with line feeds for block breaks. Outside a change it equals the
    // document's text, and every range is clipped against its length.
    QString mShadow;
    bool mApplying = false;
    bool mMono = true;
    bool mBroken = false;
    ZBBiFontPtr mBiFont;
    double mTabNumChars = 4;
    double mLineMultiple = 0;
    QString mCommentMark;
};

ZBTextChange::ZBTextChange(ZBPlainDocTextView* view, int64_t location, QString before, QString after,
                           const QString& name, bool typing, bool applied)
    : QUndoCommand(name.isEmpty() ? QStringLiteral("Typing") : name),
      mGuard(view->textView()),
      mView(view),
      mLocation(location),
      mBefore(std::move(before)),
      mAfter(std::move(after)),
      mTyping(typing),
      mSkipRedo(applied)
{
}

void ZBTextChange::undo()
{
    if (!mGuard)
        return;
    mView->applyUndoChange(mLocation, mAfter.size(), mBefore);
    // Once undone, a step takes in no more typing, even after a redo; what is typed next becomes a
    // step of its own.
    mOpen = false;
}

void ZBTextChange::redo()
{
    if (mSkipRedo) {
        mSkipRedo = false;
        return;
    }
    if (!mGuard)
        return;
    mView->applyUndoChange(mLocation, mBefore.size(), mAfter);
}

bool ZBTextChange::mergeWith(const QUndoCommand* other)
{
    const auto* o = static_cast<const ZBTextChange*>(other);
    // This is the step on top of the stack and the other is the one being pushed. Returning true
    // makes the stack discard the other, so its effect must be fully taken over here.
    if (!mOpen || !mTyping || !o->mTyping || mView->coalescingBroken() || !mGuard)
        return false;
    // Typing on at the end of this step, or deleting backwards from it.
    if (o->mBefore.isEmpty() && o->mLocation == mLocation + mAfter.size()) {
        // After "ab" at 5, a "c" at 7 fits, as 7 = 5 + 2, and the step becomes "abc". The text
        // before stays that of the first change, so one undo also restores a selection that was
        // typed over.
        mAfter += o->mAfter;
        return true;
    }
    // With "abc" at 5, deleting "c" at 7 fits, as 7 + 1 = 5 + 3, and "ab" remains. A deletion
    // reaching back past the typed text fails the size test and becomes its own step, since this
    // one has no record of those characters.
    if (o->mAfter.isEmpty() && o->mLocation + o->mBefore.size() == mLocation + mAfter.size() &&
        o->mBefore.size() <= mAfter.size() && mAfter.endsWith(o->mBefore)) {
        mAfter.chop(o->mBefore.size());
        return true;
    }
    return false;
}

}  // namespace

ZBDocTextViewMaker& docTextViewMaker()
{
    // Returned by reference, so assigning to it changes which view is made from then on; until
    // then it makes the plain view.
    static ZBDocTextViewMaker maker = makePlainDocTextView;
    return maker;
}

std::unique_ptr<ZBDocTextView> makePlainDocTextView(QWidget* parent)
{
    // The caller owns the returned object, while the editor widget inside it belongs to the parent
    // given here.
    return std::make_unique<ZBPlainDocTextView>(parent);
}
