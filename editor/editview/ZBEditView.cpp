/*
 * Runs a plain text editor whose changes take its own route instead of Qt's built-in undo. An edit
 * first asks the delegate, then changes the document through applyReplacement, pushes a command on
 * the undo stack and ends with private_didChangeText, which tells the delegate and repaints the
 * mirrors. The commands replay through the same applyReplacement. Two flags tie this together:
 * mApplyingEdit silences the selection handler during the view's own changes, and mTypingBreak
 * says whether the next keystroke may join the last undo step. Fonts come from a pair, drawn over
 * the whole text when mono-styled and stored in runs when rich.
 */
#include "ZBEditView.h"

#include "ZBCaretOverlay.h"
#include "ZBGraphicsCell.h"
#include "ZBGraphicsSource.h"

#include "StringUtils.h"
#include "ZAutoClose.h"
#include "ZBDocDefaults.h"
#include "ZBEditSplitter.h"
#include "ZBEditViewDelegate.h"
#include "ZBFont.h"
#include "ZBLineNumView.h"
#include "ZBQDAttributes.h"
#include "ZBStyleAttributes.h"
#include "ZBTypesetter.h"
#include "ZEditTextStorage.h"
#include "ZError.h"
#include "ZStyledExchange.h"
#include "ZFontTable.h"
#include "ZKitColors.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QUndoStack>

#include <cmath>
#include <functional>
#include <map>
#include <optional>

// ---- delegate defaults

ZBEditViewDelegate::~ZBEditViewDelegate() = default;
bool ZBEditViewDelegate::textView_shouldChangeTextInRanges(ZBEditView*, const std::vector<ZRange>&,
                                                           const std::vector<QString>*)
{
    return true;
}
void ZBEditViewDelegate::textDidChange(ZBEditView*) {}
void ZBEditViewDelegate::updateChangeCount(int) {}
void ZBEditViewDelegate::showSavedStatus() {}
void ZBEditViewDelegate::setFlashDelay(int) {}
void ZBEditViewDelegate::updateLastInputTime() {}
void ZBEditViewDelegate::jumpToViewer() {}
void ZBEditViewDelegate::showStyle(const PlistDict&, uint32_t, bool) {}
void ZBEditViewDelegate::showCharRange_selectedRange_ordersFront(ZBEditView* view, ZRange range, bool ordersFront)
{
    // The window comes forward before the selection is made, so the range is shown in a window the
    // user can already see.
    if (ordersFront && view->window()) {
        view->window()->raise();
        view->window()->activateWindow();
    }
    view->selectAndShowRange(range);
}

void ZBEditViewDelegate::textView_doubleClickedOnCell_inRect_atIndex(ZBEditView* view, ZBGraphicsCell*, const QRectF&,
                                                                     uint64_t index)
{
    view->setSelectedRange({index, 1});
}

void ZBEditViewDelegate::editParagraphMarkAt(ZBEditView* view, int64_t index)
{
    // A negative index stands for the start of the selection. The mark is set first, because
    // setActionNameWithUndoKey names the step that is already on the stack.
    const uint64_t at = index < 0 ? view->selectedRange().location : uint64_t(index);
    view->setMark_atIndex(defaultParagraphMarkRecord(view, at), at);
    view->setActionNameWithUndoKey(QStringLiteral("Mark"));
}

// ---- undo commands

// One replacement: undo puts the old text back and selects what was selected before.
class ZBEditCommand : public QUndoCommand {
public:
    // The kind decides what may be merged: typing joins typing, and each direction of deleting
    // joins only itself. A step of kind kOther stays on its own.
    enum Kind { kOther = 0, kTyping = 1, kDeleteBackward = 2, kDeleteForward = 3 };
    ZBEditCommand(ZBEditView* view, uint64_t location, ZAttrString oldText, ZAttrString newText, ZRange selBefore,
                  Kind kind)
        : mView(view),
          mLocation(location),
          mOld(std::move(oldText)),
          mNew(std::move(newText)),
          mSelBefore(selBefore),
          mKind(kind)
    {
    }
    void redo() override
    {
        // QUndoStack::push calls redo at once, but the edit has been made before the command is
        // pushed. The first call is therefore skipped; without that the text would be put in
        // twice.
        if (mFirst) {
            mFirst = false;
            return;
        }
        if (!mView)
            return;
        // The old text's length gives the range to replace, so this works only on the text as it
        // was before the edit. The undo stack's strict order guarantees that, provided the changes
        // to the text are themselves recorded.
        mView->applyReplacement({mLocation, uint64_t(mOld.length())}, mNew);
        const ZRange end{mLocation + uint64_t(mNew.length()), 0};
        mView->selectAndShowRange(end);
        mView->private_didChangeText();
    }
    void undo() override
    {
        if (!mView)
            return;
        // The mirror image of redo: the range now has the new text's length. The selection from
        // before the edit comes back, while redo leaves a caret after the inserted text.
        mView->applyReplacement({mLocation, uint64_t(mNew.length())}, mOld);
        mView->selectAndShowRange(mSelBefore);
        mView->private_didChangeText();
    }
    // Qt tries mergeWith only between commands with the same id, and -1 rules merging out. The
    // typing and deleting kinds share one id, so mergeWith has to compare the kinds itself.
    int id() const override { return mKind == kOther ? -1 : 0x5A42; }
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* o = dynamic_cast<const ZBEditCommand*>(other);
        // The two flags guard different sides: mCanMerge belongs to the step already on the stack,
        // mMergeable to the one arriving. Either can keep the steps apart.
        if (!o || o->mKind != mKind || o->mView != mView || !mCanMerge || !o->mMergeable)
            return false;
        switch (mKind) {
        case kTyping:
            // Typing joins only when it replaced nothing and starts where the earlier text ends.
            // With "ab" put in at 10, a "c" at 12 joins and makes "abc"; a "c" at 11 becomes a
            // step of its own.
            if (o->mOld.length() != 0 || o->mLocation != mLocation + uint64_t(mNew.length()))
                return false;
            mNew.append(o->mNew);
            return true;
        case kDeleteBackward: {
            // Deleting backward walks down the text: after the character at 11 went, the one at 10
            // ends exactly at 11 and joins. Its text goes in front of what was kept, and the
            // location moves to 10, so that undo puts both back in reading order.
            if (o->mNew.length() != 0 || o->mLocation + uint64_t(o->mOld.length()) != mLocation)
                return false;
            ZAttrString joined = o->mOld;
            joined.append(mOld);
            mOld = joined;
            mLocation = o->mLocation;
            return true;
        }
        case kDeleteForward:
            // Deleting forward leaves the caret in place, so the locations must be equal and the
            // newly removed text goes after the earlier one.
            if (o->mNew.length() != 0 || o->mLocation != mLocation)
                return false;
            mOld.append(o->mOld);
            return true;
        default: return false;
        }
    }
    // Called on a new command before it is pushed, to keep it from joining the step below it.
    void setMergeable(bool flag) { mMergeable = flag; }
    // Called on a command on the stack, to keep later ones from joining it.
    void closeForMerging() { mCanMerge = false; }

private:
    // Becomes null when the view is destroyed. The stack can belong to the delegate and outlive
    // the view, and a command left there then does nothing.
    QPointer<ZBEditView> mView;
    uint64_t mLocation;
    ZAttrString mOld;
    ZAttrString mNew;
    ZRange mSelBefore;
    Kind mKind;
    bool mFirst = true;
    bool mMergeable = true;
    bool mCanMerge = true;
};

// An undoable step given as its two halves; the first redo has been done by the caller.
class ZBFunctionCommand : public QUndoCommand {
public:
    // Both halves are run later, so what they capture must still be valid then; the callers here
    // that capture the view do so through a QPointer.
    ZBFunctionCommand(std::function<void()> undoFn, std::function<void()> redoFn)
        : mUndo(std::move(undoFn)), mRedo(std::move(redoFn))
    {
    }
    void redo() override
    {
        // The push itself calls redo, and the step has been done already, so that call is passed
        // over.
        if (mFirst) {
            mFirst = false;
            return;
        }
        mRedo();
    }
    void undo() override { mUndo(); }

private:
    std::function<void()> mUndo;
    std::function<void()> mRedo;
    bool mFirst = true;
};

ZEditUndoDisabler::ZEditUndoDisabler(ZBEditView* view) : mView(view)
{
    // A count and not a flag, so disablers can nest: undo comes back only when the last one is
    // destroyed.
    ++mView->mUndoDisabled;
}
ZEditUndoDisabler::~ZEditUndoDisabler()
{
    --mView->mUndoDisabled;
}
bool ZEditUndoDisabler::isDisabled(const ZBEditView* view)
{
    return view->mUndoDisabled > 0;
}

// ---- beep

namespace {

std::function<void()>& beepHandler()
{
    // A static inside the function is made on first use, so a handler can be installed early
    // without depending on the order in which other statics are built.
    static std::function<void()> handler;
    return handler;
}

constexpr uint32_t fourCharCode(const char* s)
{
    // Packs the first four characters with the first in the highest byte: "URL " gives 0x55524C20.
    // The string must have at least four characters. The casts to uint8_t keep a character above
    // 0x7F from spreading its sign over the other bytes.
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

}  // namespace

void ZBEditView::setBeepHandler(std::function<void()> handler)
{
    beepHandler() = std::move(handler);
}

void ZBEditView::beep()
{
    // An installed handler replaces the system beep; an empty one brings it back.
    if (beepHandler())
        beepHandler()();
    else
        QApplication::beep();
}

// ---- set-up

ZBEditView::ZBEditView(QWidget* parent) : QPlainTextEdit(parent)
{
    // Qt's own undo is off for the document and the widget, because the steps are kept in a
    // QUndoStack. With both at work, one edit would be recorded twice and the two histories would
    // drift apart.
    document()->setUndoRedoEnabled(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { selectionDidChange(); });
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] { selectionDidChange(); });
    // Qt sends this for changes of format too, with equal counts removed and added; the splitter's
    // textDidChange sorts those out. It runs on edits, undo and loading alike, so mirrors and
    // ruler need no separate call from each of them.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        if (ZBEditSplitter* splitter = editSplitter())
            splitter->textDidChange(uint64_t(position), uint64_t(removed), uint64_t(added));
        if (ZBLineNumView* ruler = lineNumView())
            ruler->editorWasModified();
    });
    // The scale is a function and not a number, so a later change of the zoom or the screen is
    // taken into account. At scale 1.0 and 96 dots per inch it gives 96 / 72, or about 1.33 pixels
    // for a point.
    installGraphicsCellHandler(
        document(),
        ZGraphicsCellDrawing{[this] { return mSizingScale * (logicalDpiY() > 0 ? logicalDpiY() : 96) / 72.0; },
                             [this] { return fontBaseSize(); }, true});
    addResponderAction(QStringLiteral("undo:"), [this](QObject*) { undo(); });
    addResponderAction(QStringLiteral("redo:"), [this](QObject*) { redo(); });
    addResponderAction(QStringLiteral("cut:"), [this](QObject*) { cutSelection(); });
    addResponderAction(QStringLiteral("copy:"), [this](QObject*) { copy(); });
    addResponderAction(QStringLiteral("paste:"), [this](QObject*) { paste(); });
    addResponderAction(QStringLiteral("selectAll:"), [this](QObject*) { selectAll(); });
    registerEditCommands();
}

ZBEditView::~ZBEditView()
{
    // The drop caret is deleted here by hand; when none was made, deleting null does nothing.
    delete mDropCaret.data();
}

namespace {

std::map<QString, std::pair<ZBEditView::ProgramAction, ZBEditView::ProgramValidation>>& programActions()
{
    // One table for the program: an action added here is available in each edit view, and the view
    // is passed to it when it runs.
    static std::map<QString, std::pair<ZBEditView::ProgramAction, ZBEditView::ProgramValidation>> actions;
    return actions;
}

}  // namespace

void ZBEditView::addProgramAction(const QString& action, ProgramAction perform, ProgramValidation validate)
{
    programActions()[action] = {std::move(perform), std::move(validate)};
}

bool ZBEditView::respondsToAction(const QString& action) const
{
    return ZResponder::respondsToAction(action) || programActions().count(action) != 0;
}

bool ZBEditView::performAction(const QString& action, QObject* sender)
{
    // The view's own actions win over program actions of the same name. The table is asked only
    // when the responder did not perform the action, and an entry without a function counts as not
    // handled.
    if (ZResponder::performAction(action, sender))
        return true;
    const auto it = programActions().find(action);
    if (it == programActions().end() || !it->second.first)
        return false;
    it->second.first(this, sender);
    return true;
}

bool ZBEditView::validateItem(QAction* item)
{
    // Three sources are asked in turn: the edit commands, which say through `handled` whether the
    // item is theirs, then the program action's validation, then the responder. A program action
    // without a validation goes on to the last.
    bool handled = false;
    const bool enabled = validateEditItem(item, &handled);
    if (handled)
        return enabled;
    const auto it = programActions().find(actionName(item));
    if (it != programActions().end() && it->second.second)
        return it->second.second(this, item);
    return ZResponder::validateItem(item);
}

void ZBEditView::windowDidClose()
{
    // From here on the accessors below give null, and edits run without asking or telling a
    // delegate.
    mDelegate = nullptr;
}

ZBFileRefPtr ZBEditView::docFRef() const
{
    return mDelegate ? mDelegate->docFRef() : nullptr;
}
ZBEditSplitter* ZBEditView::editSplitter() const
{
    return mDelegate ? mDelegate->editSplitter() : nullptr;
}
ZBLineNumView* ZBEditView::lineNumView() const
{
    return mDelegate ? mDelegate->lineNumView() : nullptr;
}

QUndoStack* ZBEditView::undoStack() const
{
    // The delegate's stack is preferred, so the view's steps share a history with the document's
    // others. The view's own stack is made on first need; the const_cast is there because asking
    // is logically const. The result is not null, and callers rely on that.
    if (mDelegate)
        if (QUndoStack* stack = mDelegate->undoStack())
            return stack;
    if (!mOwnUndoStack)
        const_cast<ZBEditView*>(this)->mOwnUndoStack = std::make_unique<QUndoStack>();
    return mOwnUndoStack.get();
}

void ZBEditView::setupInitialStatus()
{
    {
        // The defaults go in without leaving undo steps. The inner block ends the disabler before
        // the stack is cleared below.
        ZEditUndoDisabler disabler(this);
        ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
        mBiFont = defaults.zbBiFont();
        mSizingScale = 1.0;
        setViewportMargins(0, 0, 0, 0);
        document()->setDocumentMargin(4);
        mTabNumChars = 4;
        // The font must be in place before the tab width is measured from it on the next line.
        applyDisplayFont();
        mParagraphStyle = paragraphStyleWithTabWidth(font(), 4);
        if (mBiFont)
            setBiFont(mBiFont);
        setTabNumChars(defaults.tabNumChars());
        setRichText(!defaults.isMonoStyled());
        setCommentMark(QStringLiteral("%"));
        mSmartInsertDelete = defaults.smartInsertsDeletes();
        setWrapsLines(defaults.wrapsLine());
        resetDefaultParagraphStyle();
    }
    mScrollCharIndex = -1;
    clearUndo();
}

uint64_t ZBEditView::textLength() const
{
    return documentTextLength(document());
}

QString ZBEditView::plainString() const
{
    // toPlainText() would turn every no-break space into a space.
    QString text = document()->toRawText();
    // Separators are swapped one for one, so indices into this string are the same as positions in
    // the document.
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    return text;
}

char16_t ZBEditView::characterAt(uint64_t index) const
{
    // Past the end the answer is 0, which callers such as smartReplaceRange_withText_smartFlag
    // treat as a blank. The document's closing paragraph separator lies outside textLength and is
    // not reported as a line feed.
    if (index >= textLength())
        return 0;
    const QChar c = document()->characterAt(int(index));
    return c == QChar::ParagraphSeparator ? u'\n' : c.unicode();
}

ZAttrString ZBEditView::textStorage(ZRange range) const
{
    ZAttrString text = attributedSubstring(document(), range);
    // Mono-styled text takes its fonts from the pair at drawing time. The copy handed out gets
    // them written into its runs, with the face of the mono style, so that it looks the same
    // elsewhere.
    if (!mRichText && mBiFont && !text.isEmpty()) {
        const PlistDict mono = monostyle_attributes().value_or(PlistDict());
        applyBiFontToRange(&text, {0, uint64_t(text.length())}, *mBiFont, qdFaceFromAttributes(mono));
    }
    return text;
}

ZRange ZBEditView::selectedRange() const
{
    const QTextCursor c = textCursor();
    return {uint64_t(c.selectionStart()), uint64_t(c.selectionEnd() - c.selectionStart())};
}

void ZBEditView::setSelectedRange(ZRange range)
{
    const uint64_t n = textLength();
    // Both ends are cut to the text: with 10 characters, {8, 5} selects 8 to 10 and {20, 3}
    // becomes a caret at 10. Setting the cursor can run selectionDidChange, so callers that must
    // keep the typing state raise mApplyingEdit around the call.
    const uint64_t start = std::min(range.location, n);
    const uint64_t end = std::min(std::max(start, range.location + range.length), n);
    QTextCursor c(document());
    c.setPosition(int(start));
    c.setPosition(int(end), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

bool ZBEditView::hasMarkedText() const
{
    // Text being composed by an input method is kept in the layout of the caret's block and not in
    // the document, so that is where it is looked for.
    const QTextBlock block = textCursor().block();
    return block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

// ---- fonts and paragraph style

namespace {

// Fonts of the pair are asked for at every change of the layout: looked up once per size.
std::optional<QFont> qfontOf(ZBFont* font, double size)
{
    if (!font || !font->isValid())
        return std::nullopt;
    static std::map<std::pair<ZBFont*, int64_t>, std::optional<QFont>> cache;
    // The size is kept in hundredths of a point, so 12 and 12.004 share the key 1200 and rounding
    // in the zoom does not fill the cache. A font that was not found is remembered as well and not
    // looked up again.
    const auto key = std::make_pair(font, int64_t(std::llround(size * 100)));
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, fontForName(font->postscriptName(), size)).first;
    return it->second;
}

}  // namespace

void ZBEditView::applyDisplayFont()
{
    QFont f = font();
    if (mBiFont) {
        const double size = mBiFont->fontSize() * mSizingScale;
        const std::optional<QFont> roman = qfontOf(mBiFont->baseFont(), size);
        const std::optional<QFont> kanji = qfontOf(mBiFont->kanjiFont(), size);
        if (roman)
            f = *roman;
        else if (kanji)
            f = *kanji;
        // Both families go into one font, the base font first, so Qt draws a character with the
        // second when the first lacks it. This is how mono-styled text shows two fonts without any
        // runs.
        QStringList families;
        if (roman)
            families << roman->family();
        if (kanji)
            families << kanji->family();
        if (!families.isEmpty())
            f.setFamilies(families);
        f.setPointSizeF(size);
    }
    if (!mRichText) {
        // Mono text has one style, so its bold and italic can sit in the display font: bit 1 is
        // bold and bit 2 italic.
        const PlistDict mono = monostyle_attributes().value_or(PlistDict());
        const uint8_t face = qdFaceFromAttributes(mono);
        f.setBold(face & 1);
        f.setItalic(face & 2);
    }
    // Setting a font lays the whole document out again, so an unchanged one is left alone.
    if (f == document()->defaultFont() && f == font())
        return;
    setFont(f);
    document()->setDefaultFont(f);
}

void ZBEditView::applyParagraphStyle(const QTextOption& style)
{
    // The style is kept as given, without the wrap mode. The copy for the document gets the wrap
    // mode from the view, so switching the wrapping only needs this method called again with the
    // stored style.
    mParagraphStyle = style;
    QTextOption option = style;
    option.setWrapMode(wrapsLines() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // Setting the option means a new layout of all the text, so it happens only if the wrapping or
    // a tab distance differs.
    const QTextOption current = document()->defaultTextOption();
    if (current.wrapMode() == option.wrapMode() && current.tabStopDistance() == option.tabStopDistance() &&
        tabStopDistance() == style.tabStopDistance())
        return;
    document()->setDefaultTextOption(option);
    setTabStopDistance(style.tabStopDistance());
}

QSizeF ZBEditView::set_NormalViewScrolls()
{
    double height = 0;
    double width = 8;
    if (mBiFont) {
        // The line height follows the taller of the two fonts, so a line that mixes them fits. The
        // width is that of the base font alone, with 8 as the starting value when there is no
        // pair.
        for (ZBFont* f : {mBiFont->baseFont(), mBiFont->kanjiFont()}) {
            if (const std::optional<QFont> q = qfontOf(f, mBiFont->fontSize() * mSizingScale))
                height = std::max(height, std::round(QFontMetricsF(*q).lineSpacing()));
        }
        width = charAdvanceOfFont(qfontOf(mBiFont->baseFont(), mBiFont->fontSize() * mSizingScale));
    }
    if (height <= 0)
        height = std::round(QFontMetricsF(font()).lineSpacing());
    if (mLineSpaceMultiple > 0)
        height = std::round(height * mLineSpaceMultiple);
    // The vertical bar of a plain text editor counts lines, so its step is 1, while the horizontal
    // bar counts pixels and steps by about one character.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(int(std::lround(std::max(1.0, width))));
    return {width, height};
}

void ZBEditView::resetDefaultParagraphStyle()
{
    ZBEditSplitter* splitter = editSplitter();
    // The mirrors' places are saved before the font and tabs change and restored at the end. The
    // order between matters too: the font first, then the character width measured from it, then
    // the tab distance. With a width of 8 and 4 characters the tab is 32 wide.
    const PlistArray saved = splitter ? splitter->editGeometryWillChange() : PlistArray();
    applyDisplayFont();
    const QSizeF size = set_NormalViewScrolls();
    QTextOption style = mParagraphStyle;
    setDefaultTabInterval(style, size.width() * mTabNumChars);
    // Lines are drawn at the font's line spacing; the view counts in the pair's line height.
    mLineHeight = std::max(1.0, std::round(QFontMetricsF(document()->defaultFont()).lineSpacing()));
    applyParagraphStyle(style);
    if (splitter)
        splitter->editGeometryDidChange(saved);
}

void ZBEditView::readjustTextSize()
{
    const double scale = mSizingScale;
    mSizingScale = -1;
    setSizingScale(scale);
    resetDefaultParagraphStyle();
    if (mDelegate)
        mDelegate->showSavedStatus();
}

void ZBEditView::setTabNumChars(double n)
{
    // A positive number is taken when it differs by 0.01 or more, or when no tab distance is set
    // yet. Zero or less is taken only in that second state, so it cannot replace a width already
    // in use.
    if (n > 0 && std::abs(n - mTabNumChars) >= 0.01) {
        mTabNumChars = n;
        resetDefaultParagraphStyle();
        return;
    }
    if (n > 0 && mParagraphStyle.tabStopDistance() == 0) {
        mTabNumChars = n;
        resetDefaultParagraphStyle();
        return;
    }
    if (n <= 0 && mParagraphStyle.tabStopDistance() == 0) {
        mTabNumChars = n;
        resetDefaultParagraphStyle();
    }
}

double ZBEditView::lineSpaceMultiple() const
{
    // Stored as a factor but given out as the extra space: 1.5 is reported as 0.5. A stored 0
    // means normal spacing and is reported as 0.
    return mLineSpaceMultiple > 0 ? mLineSpaceMultiple - 1 : 0;
}

void ZBEditView::setLineSpaceMultiple(double extra)
{
    if (std::abs(extra - lineSpaceMultiple()) < 0.01)
        return;
    // An extra of 0.5 is stored as 1.5. A factor close to 1 or below 0 becomes 0, the one value
    // for normal spacing, and set_NormalViewScrolls then skips the multiplication.
    double multiple = extra + 1;
    if (multiple < 0 || std::abs(multiple - 1) < 0.01)
        multiple = 0;
    mLineSpaceMultiple = multiple;
    applyParagraphStyle(mParagraphStyle);
    resetDefaultParagraphStyle();
}

bool ZBEditView::wrapsLines() const
{
    return lineWrapMode() == QPlainTextEdit::WidgetWidth;
}

void ZBEditView::setWrapsLines(bool flag)
{
    if (flag == wrapsLines() && document()->defaultTextOption().wrapMode() != QTextOption::WrapMode(-1))
        return;
    setLineWrapMode(flag ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    mLayoutWidth = 0;
    // The stored style is put in again because the document's option carries the wrap mode; the
    // horizontal scrollers follow, since wrapped lines have nothing to scroll sideways.
    applyParagraphStyle(mParagraphStyle);
    if (ZBEditSplitter* splitter = editSplitter())
        splitter->setHasHorizontalScrollers(!flag);
}

void ZBEditView::setBiFont(const ZBBiFontPtr& pair)
{
    if (!pair)
        return;
    // The new pair is merged into the current one first, and the result is used only when both of
    // its members are there.
    const ZBBiFontPtr merged = mBiFont ? ZBBiFont::biFontByReplacingWithBiFont(mBiFont, pair.get()) : pair;
    if (!merged || !merged->baseFont() || !merged->kanjiFont())
        return;
    // The same fonts and size are skipped, but only when there is text. With an empty document the
    // call still goes through, which is how setupInitialStatus can pass in the pair the view
    // already holds.
    if (mBiFont && merged->baseFont() == mBiFont->baseFont() && merged->kanjiFont() == mBiFont->kanjiFont() &&
        std::abs(merged->fontSize() - mBiFont->fontSize()) < 0.01 && textLength() > 0)
        return;
    private_setBiFont(merged);
    setActionNameWithUndoKey(QStringLiteral("Style"));
}

void ZBEditView::private_setBiFont(const ZBBiFontPtr& pair)
{
    // A null string tells the delegate that only attributes will change, and its refusal leaves
    // everything as it was.
    if (!private_shouldChangeTextInRange_replacementString({0, textLength()}, nullptr))
        return;
    const ZBBiFontPtr old = mBiFont;
    reset_BiFont_forRange(pair, {0, textLength()});
    if (!ZEditUndoDisabler::isDisabled(this) && old && old != mBiFont) {
        QPointer<ZBEditView> self(this);
        const ZBBiFontPtr now = mBiFont;
        undoStack()->push(new ZBFunctionCommand(
            [self, old] {
                if (self)
                    self->private_setBiFont(old);
            },
            [self, now] {
                if (self)
                    self->private_setBiFont(now);
            }));
    }
    private_didChangeText();
}

void ZBEditView::reset_BiFont_forRange(const ZBBiFontPtr& pair, ZRange range)
{
    // The face is read before the pair changes and put back afterwards if it was lost, so choosing
    // other fonts does not switch off bold or italic for the next typed text.
    const uint8_t face = qdFaceFromAttributes(typingAttributes());
    mBiFont = mBiFont ? ZBBiFont::biFontByReplacingWithBiFont(mBiFont, pair.get()) : pair;
    // Only rich text has its runs rewritten. Mono text needs nothing in the document, as the
    // display font set at the end covers it; an empty range changes just the pair and the typing
    // attributes.
    if (range.length > 0 && mRichText && mBiFont) {
        ZAttrString styled = attributedSubstring(document(), range);
        fixBiFontInRange(&styled, {0, uint64_t(styled.length())}, *mBiFont);
        setAttributesInDocument(document(), range, styled, false);
    }
    if (mBiFont)
        mTypingAttributes = kanjiTypingAttributes(mTypingAttributes, *mBiFont);
    if (qdFaceFromAttributes(mTypingAttributes) != face)
        applyQDFaceToAttributes(face, mTypingAttributes, true);
    resetDefaultParagraphStyle();
}

PlistDict ZBEditView::typingAttributes() const
{
    PlistDict attributes = mTypingAttributes;
    if (mBiFont && mBiFont->kanjiFont()) {
        // Typing attributes come out with the pair's kanji font, whatever the character beside the
        // caret uses. Its size and face are carried over, and a missing font takes the pair's
        // size. insertText fits the fonts to the actual characters later.
        ZBFont* font = fontOfAttributes(attributes);
        if (!font || font->postscriptName() != mBiFont->kanjiFont()->postscriptName()) {
            const uint8_t face = qdFaceFromAttributes(attributes);
            const double size = font ? fontSizeOfAttributes(attributes) : mBiFont->fontSize();
            attributes.set(ZAttr::Font, fontAttrValue(mBiFont->kanjiFont()));
            attributes.set(ZAttr::FontSize, PlistValue(size));
            if (face)
                applyQDFaceToAttributes(face, attributes, false);
        }
    }
    return attributes;
}

// ---- rich and mono-styled text

void ZBEditView::setRichText(bool flag)
{
    if (flag == mRichText)
        return;
    // The work is done before the name is set, because the name goes to the step on top of the
    // stack.
    private_setRichText_withNSQDAttributes(flag, nullptr);
    setActionNameWithUndoKey(QStringLiteral("MonoStyle"));
}

void ZBEditView::setMonoStyled(bool flag)
{
    if (flag == isMonoStyled())
        return;
    if (ZBLineNumView* ruler = lineNumView())
        ruler->invalidate();
    setRichText(!flag);
    viewport()->update();
    setActionNameWithUndoKey(QStringLiteral("MonoStyle"));
}

void ZBEditView::private_setRichText_withNSQDAttributes(bool rich, const std::shared_ptr<const ZBQDAttributes>& styles)
{
    const ZRange all{0, textLength()};
    if (!private_shouldChangeTextInRange_replacementString(all, nullptr))
        return;
    // Going from rich to mono drops the styles of the runs, so they are taken down first for the
    // undo step to put back. The 0 in the call stands where a base size could be given.
    std::shared_ptr<const ZBQDAttributes> saved;
    if (!rich && mRichText && all.length > 0)
        saved = ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(textStorage(all), all, 0, false);
    const bool wasRich = mRichText;
    mRichText = rich;
    if (all.length > 0 && mBiFont) {
        // There are three ways through. Given styles are laid over the plain text, as an undo
        // needs; going to mono puts the plain pair over everything; going to rich without styles
        // keeps the text and only fills in missing fonts.
        if (styles) {
            ZAttrString text(plainString());
            styles->applyToString_range_biFont(&text, {0, uint64_t(text.length())}, mBiFont.get());
            setAttributesInDocument(document(), all, text, !rich);
        } else if (!rich) {
            ZAttrString text(plainString());
            applyPlainBiFont(&text, {0, uint64_t(text.length())}, *mBiFont);
            setAttributesInDocument(document(), all, text, true);
            mTypingAttributes = kanjiTypingAttributes(mTypingAttributes, *mBiFont);
        } else if (rich && !wasRich) {
            // Mono-styled text the pair draws carries no font of its own: each run takes the
            // pair's members and size, so that the faces and sizes given to it later are kept.
            ZAttrString text = textStorage(all);
            std::vector<std::pair<ZRange, PlistDict>> fontless;
            // The runs without a font are collected first and changed afterwards, so the runs are
            // not altered while they are being walked.
            text.enumerateRuns({0, uint64_t(text.length())}, [&](const PlistDict& d, ZRange r) {
                if (!fontOfAttributes(d))
                    fontless.emplace_back(r, d);
            });
            if (!fontless.empty()) {
                for (const auto& [r, d] : fontless)
                    applyBiFontToRange(&text, r, *mBiFont, qdFaceFromAttributes(d));
                setAttributesInDocument(document(), all, text, false);
            }
        }
    }
    applyDisplayFont();
    // A step is recorded only if the mode really changed, and the closures keep the styles alive
    // for as long as the step exists.
    if (!ZEditUndoDisabler::isDisabled(this) && wasRich != rich) {
        QPointer<ZBEditView> self(this);
        undoStack()->push(new ZBFunctionCommand(
            [self, wasRich, saved] {
                if (self)
                    self->private_setRichText_withNSQDAttributes(wasRich, saved);
            },
            [self, rich, styles] {
                if (self)
                    self->private_setRichText_withNSQDAttributes(rich, styles);
            }));
    }
    private_didChangeText();
}

std::optional<PlistDict> ZBEditView::monostyle_attributes() const
{
    if (mRichText || textLength() == 0)
        return std::nullopt;
    // Mono text has the same style throughout, so its first character speaks for all of it. Rich
    // or empty text has no such style and gives nullopt, as does a first character without any of
    // the styles asked for.
    const PlistDict first = attributesAtIndex(document(), 0);
    const ZBQDStylePtr style = qdStyleFromAttributes(first, 58);
    if (!style)
        return std::nullopt;
    PlistDict attributes;
    applyQDStyleToAttributes(attributes, 58, *style, 0);
    if (attributes.isEmpty())
        return std::nullopt;
    return attributes;
}

void ZBEditView::useAttributedString_monoStyledFlag(const ZAttrString* text, int mode)
{
    if (!text)
        return;
    // The history goes before the text does, since its steps hold positions in the old text.
    clearUndo();
    {
        ZEditUndoDisabler disabler(this);
        // Mode 1 makes the text mono and mode 0 makes it rich. With another mode the text decides:
        // the value set here is provisional and is replaced below.
        mRichText = mode != 1;
        mNeedsUpdateScroller = true;
        ZAttrString whole = *text;
        if (!whole.isEmpty())
            removeNonTextAttributes(&whole, {0, uint64_t(whole.length())});
        // A plain text goes in as it is: the pair draws it.
        bool plain = whole.runCount() <= 1 && whole.attributesAtIndex(0).isEmpty();
        if (mode == 0) {
        } else if (mode == 1) {
        } else {
            uint32_t common = 0;
            const ZRange all{0, uint64_t(whole.length())};
            const ZBQDStylePtr style = whole.isEmpty() ? nullptr : commonQDStyleOfRanges(whole, &all, 1, 62, &common);
            // The text counts as uniform if it is empty or if all the asked-for properties are
            // common to the whole of it; it then becomes mono and the pair takes on its size. One
            // differing run is enough to keep it rich.
            const bool uniform = whole.isEmpty() || (style && (common & 62) == 62);
            mRichText = !uniform;
            if (uniform) {
                const double size = style && style->fontSize() > 0 ? style->fontSize() : ZBQDStyle().fontSize();
                if (mBiFont && size > 0 && std::abs(size - mBiFont->fontSize()) >= 0.01)
                    mBiFont = ZBBiFont::biFontByReplacingWithSize(mBiFont, size);
            }
        }
        // While the text is swapped the cursor moves about, and the flag keeps selectionDidChange
        // from taking typing attributes from a half-built document.
        mApplyingEdit = true;
        if (plain) {
            document()->setPlainText(whole.string());
        } else {
            document()->clear();
            replaceInDocument(document(), {0, 0}, whole, !mRichText);
        }
        mApplyingEdit = false;
        // In the modes other than 0, the pair follows the size of the first character. The empty
        // range makes reset_BiFont_forRange change the pair and typing attributes without touching
        // the runs just put in.
        if (mode != 0 && !whole.isEmpty() && mBiFont) {
            const double size = fontSizeOfAttributes(whole.attributesAtIndex(0));
            if (fontOfAttributes(whole.attributesAtIndex(0)) && std::abs(size - mBiFont->fontSize()) >= 0.01)
                reset_BiFont_forRange(ZBBiFont::biFontByReplacingWithSize(mBiFont, size), {0, 0});
        }
        applyDisplayFont();
        resetDefaultParagraphStyle();
    }
    if (ZBLineNumView* ruler = lineNumView())
        ruler->invalidate();
    // Cleared again so that the new text starts with an empty history and a fresh change count.
    clearUndo();
    moveCursor(QTextCursor::Start);
}

// ---- changes and undo

bool ZBEditView::private_shouldChangeTextInRange_replacementString(ZRange range, const QString* string)
{
    // The difference between null and empty matters: null announces a change of attributes only,
    // while an empty string announces a deletion. Callers that delete therefore pass QString("").
    std::vector<QString> strings;
    if (string)
        strings.push_back(*string);
    return private_shouldChangeTextInRanges_replacementStrings({range}, string ? &strings : nullptr);
}

bool ZBEditView::private_shouldChangeTextInRanges_replacementStrings(const std::vector<ZRange>& ranges,
                                                                     const std::vector<QString>* strings)
{
    // A view without a delegate may change freely.
    if (!mDelegate)
        return true;
    return mDelegate->textView_shouldChangeTextInRanges(this, ranges, strings);
}

void ZBEditView::private_didChangeText()
{
    // The delegate hears first, then the view and the mirrors are repainted. An empty list of
    // rectangles means the whole of each mirror.
    if (mDelegate)
        mDelegate->textDidChange(this);
    viewport()->update();
    if (ZBEditSplitter* splitter = editSplitter())
        splitter->refreshTextViewsForRects({});
}

void ZBEditView::applyReplacement(ZRange range, const ZAttrString& text)
{
    // The bare change to the document: it asks nobody and records nothing, which lets both edits
    // and undo commands use it. The old flag value is put back and not cleared, so a call inside a
    // larger edit does not end the silence early. Typing is marked as broken; insertText and
    // deleteBackward lift that again when they are done.
    const bool wasApplying = mApplyingEdit;
    mApplyingEdit = true;
    replaceInDocument(document(), range, text, !mRichText);
    mApplyingEdit = wasApplying;
    mTypingBreak = true;
}

void ZBEditView::private_replaceRange_withText_sendDidChange(ZRange range, const ZBText& textValue, bool send)
{
    ZBText text = textValue;
    const uint64_t n = textLength();
    // The range is cut to the text. With 10 characters, {8, 5} becomes {8, 2}. When nothing is
    // left to remove and nothing is to be added, no step is recorded.
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    if (range.length == 0 && text.length() == 0)
        return;
    if (text.length() > 1024)
        mNeedsUpdateScroller = true;
    // Read before the edit, because it comes from the first character, which the edit may remove.
    const std::optional<PlistDict> mono = monostyle_attributes();
    ZAttrString replaced = attributedSubstring(document(), range);
    ZAttrString newPart;
    if (text.isAttributed() && text.holdsString()) {
        newPart = text.attributedString();
    } else {
        // Plain text takes the attributes of the first replaced character, else of the one before.
        PlistDict base;
        if (range.length > 0)
            base = attributesAtIndex(document(), range.location);
        else if (range.location > 0)
            base = attributesAtIndex(document(), range.location - 1);
        else if (n > 0)
            base = attributesAtIndex(document(), 0);
        // The TeX marker belongs to the text it was set on and must not spread to what is put in
        // beside it.
        base.remove(ZTeXMarkerAttribute);
        newPart = ZAttrString(text.string(), base);
    }
    if (!newPart.isEmpty() && mBiFont) {
        const ZRange all{0, uint64_t(newPart.length())};
        // In mono text even styled input loses its own look: the pair is laid over it and the
        // common style added. In rich text, plain input gets its fonts fitted to its characters,
        // while styled input keeps the fonts it came with.
        if (!mRichText) {
            applyPlainBiFont(&newPart, all, *mBiFont);
            if (mono)
                newPart.addAttributes(*mono, all);
        } else if (!text.isAttributed()) {
            fixBiFontInRange(&newPart, all, *mBiFont);
        }
        removeNonTextAttributes(&newPart, all);
    }
    // Taken before the replacement moves the cursor, so undo can bring the user's selection back.
    const ZRange selBefore = selectedRange();
    applyReplacement(range, newPart);
    if (!ZEditUndoDisabler::isDisabled(this)) {
        auto* command = new ZBEditCommand(this, range.location, replaced, newPart, selBefore, ZBEditCommand::kOther);
        undoStack()->push(command);
    }
    if (send)
        private_didChangeText();
}

void ZBEditView::private_scrollRangeToVisibleForUndo_selectedRanges(ZRange range, const std::vector<ZRange>* ranges)
{
    // The changed range is selected just to scroll it into view; the wanted selection is then set
    // without scrolling again.
    setSelectedRange(range);
    ensureCursorVisible();
    if (ranges && !ranges->empty())
        setSelectedRange(ranges->front());
}

void ZBEditView::replaceRange_withText(ZRange range, const ZBText& text)
{
    // Attributed text that holds no string and has no length asks for no edit at all, not for a
    // deletion.
    if (!text.holdsString() && text.length() == 0 && text.isAttributed())
        return;
    const QString string = text.string();
    if (!private_shouldChangeTextInRange_replacementString(range, &string))
        return;
    private_replaceRange_withText(range, text);
    // The caret goes after the new text. The sum uses the range as given, and selectAndShowRange
    // cuts it to the text if it lay past the end.
    const ZRange end{range.location + uint64_t(text.length()), 0};
    selectAndShowRange(end);
}

void ZBEditView::smartReplaceRange_withText_smartFlag(ZRange range, const ZBText& text, bool smart)
{
    if (!text.holdsString())
        return;
    QString before, after;
    if (smart && text.length() > 0) {
        const QString s = text.string();
        // Both neighbours are read before anything changes, as the first replacement would shift
        // the second. The end of the text reads as 0 and counts as a blank.
        const char16_t prev = range.location > 0 ? characterAt(range.location - 1) : 0;
        const char16_t next = characterAt(range.location + range.length);
        auto isBlank = [](char16_t c) { return c == 0 || c == u' ' || c == u'\t' || c == u'\n'; };
        auto isPunct = [](char16_t c) { return c != 0 && QChar(c).isPunct(); };
        // A space goes in only where two words would otherwise touch: "cat" put between "big" and
        // "dog" gets one on each side, while after an opening bracket, or before a comma or a line
        // end, none is added.
        if (!isBlank(prev) && !isPunct(prev) && !isBlank(s.front().unicode()) && !isPunct(s.front().unicode()))
            before = QStringLiteral(" ");
        if (!isBlank(next) && !isPunct(next) && !isBlank(s.back().unicode()) && !isPunct(s.back().unicode()))
            after = QStringLiteral(" ");
    }
    uint64_t at = range.location;
    if (!before.isEmpty()) {
        // The space takes the place of the selected text, so the text itself then goes into an
        // empty range one character on.
        replaceRange_withText(range, ZBText::textWithStr_isMutable(before, false));
        at = range.location + 1;
        replaceRange_withText({at, 0}, text);
    } else {
        replaceRange_withText(range, text);
    }
    if (!after.isEmpty())
        replaceRange_withText({at + uint64_t(text.length()), 0}, ZBText::textWithStr_isMutable(after, false));
}

void ZBEditView::insertString_atRange_smartFlag_undoKey(const QString& string, ZRange range, bool smart,
                                                        const QString& key)
{
    // Deleting exactly the current selection goes straight to the replacement. Other input is
    // normalised first, and a null string is turned into an empty one so that it still counts as a
    // string.
    if (string.isEmpty() && range.length > 0 && range == selectedRange() && smart) {
        replaceRange_withText(range, ZBText::textWithStr_isMutable(QString(""), false));
    } else {
        const QString normalised = string.isNull() ? QString("") : normalizedPastedString(string);
        smartReplaceRange_withText_smartFlag(range, ZBText::textWithStr_isMutable(normalised, false), smart);
    }
    if (!key.isNull())
        setActionNameWithUndoKey(key);
}

// Many replacements as one change: one edit block of the text (so the layout and the ruler see
// one change), one undo step. The ranges ascend and do not overlap, in the text before the change.
class ZBBatchEditCommand : public QUndoCommand {
public:
    struct Part {
        // Locations already include the growth of the earlier parts. Replacing one character by
        // three at 2 and at 10 stores 2 and 12.
        uint64_t location;  // in the text after the parts before it were replaced
        ZAttrString oldText;
        ZAttrString newText;
    };
    ZBBatchEditCommand(ZBEditView* view, std::vector<Part> parts, ZRange selBefore, ZRange selAfter)
        : mView(view), mParts(std::move(parts)), mSelBefore(selBefore), mSelAfter(selAfter)
    {
    }
    void redo() override
    {
        if (mFirst) {
            mFirst = false;
            return;
        }
        if (!mView)
            return;
        // The cursor is only there to open an edit block on the document, which joins the parts
        // into a single change for the layout. The parts run in ascending order, since each
        // location assumes that the ones before it are done.
        QTextCursor block(mView->document());
        block.beginEditBlock();
        for (const Part& part : mParts)
            mView->applyReplacement({part.location, uint64_t(part.oldText.length())}, part.newText);
        block.endEditBlock();
        mView->selectAndShowRange(mSelAfter);
        mView->private_didChangeText();
    }
    void undo() override
    {
        if (!mView)
            return;
        QTextCursor block(mView->document());
        block.beginEditBlock();
        // Undo goes from the last part to the first. A part's location holds only while the parts
        // before it are still replaced, so undoing 2 before 12 would leave the second one pointing
        // two characters too far.
        for (auto it = mParts.rbegin(); it != mParts.rend(); ++it)
            mView->applyReplacement({it->location, uint64_t(it->newText.length())}, it->oldText);
        block.endEditBlock();
        mView->selectAndShowRange(mSelBefore);
        mView->private_didChangeText();
    }

private:
    QPointer<ZBEditView> mView;
    std::vector<Part> mParts;
    ZRange mSelBefore;
    ZRange mSelAfter;
    bool mFirst = true;
};

bool ZBEditView::replaceRanges_withStrings_undoKey(const std::vector<ZRange>& ranges, const QStringList& strings,
                                                   ZRange selectionAfter, const QString& key)
{
    // Each range needs its own string. Otherwise nothing is changed, and the delegate is not
    // asked.
    if (ranges.empty() || ranges.size() != size_t(strings.size()))
        return false;
    std::vector<QString> texts(strings.begin(), strings.end());
    // The delegate sees all ranges together and can only allow or refuse the whole change.
    if (!private_shouldChangeTextInRanges_replacementStrings(ranges, &texts))
        return false;
    const ZRange selBefore = selectedRange();
    // As in a single replacement, the mono style is read while the first character is still the
    // old one.
    const std::optional<PlistDict> mono = monostyle_attributes();
    std::vector<ZBBatchEditCommand::Part> parts;
    parts.reserve(ranges.size());
    int64_t growth = 0;
    QTextCursor block(document());
    block.beginEditBlock();
    bool havePart = false;
    QString lastString;
    PlistDict lastBase;
    ZAttrString lastPart;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const uint64_t n = textLength();
        // The ranges are given in the old text and moved by the growth so far. If the first
        // replacement turned 1 character into 3, growth is 2 and a range at 10 is looked for at
        // 12.
        ZRange range{uint64_t(int64_t(ranges[i].location) + growth), ranges[i].length};
        range.location = std::min(range.location, n);
        range.length = std::min(range.length, n - range.location);
        const QString string = normalizedPastedString(texts[i]);
        PlistDict base;
        if (range.length > 0)
            base = attributesAtIndex(document(), range.location);
        else if (range.location > 0)
            base = attributesAtIndex(document(), range.location - 1);
        else if (n > 0)
            base = attributesAtIndex(document(), 0);
        base.remove(ZTeXMarkerAttribute);
        // Replace all puts one string over and over into text of one style: the styled
        // replacement of the last range serves again when its string and attributes are the same.
        if (!havePart || string != lastString || base != lastBase) {
            lastPart = ZAttrString(string, base);
            if (!lastPart.isEmpty() && mBiFont) {
                const ZRange all{0, uint64_t(lastPart.length())};
                if (!mRichText) {
                    applyPlainBiFont(&lastPart, all, *mBiFont);
                    if (mono)
                        lastPart.addAttributes(*mono, all);
                } else {
                    fixBiFontInRange(&lastPart, all, *mBiFont);
                }
                removeNonTextAttributes(&lastPart, all);
            }
            lastString = string;
            lastBase = std::move(base);
            havePart = true;
        }
        ZAttrString newPart = lastPart;
        ZAttrString replaced = attributedSubstring(document(), range);
        applyReplacement(range, newPart);
        growth += int64_t(newPart.length()) - int64_t(range.length);
        parts.push_back({range.location, std::move(replaced), std::move(newPart)});
    }
    // The block is closed before the selection is set, so the layout has caught up by then. The
    // selection is given in positions of the new text.
    block.endEditBlock();
    setSelectedRange(selectionAfter);
    if (!ZEditUndoDisabler::isDisabled(this)) {
        auto* command = new ZBBatchEditCommand(this, std::move(parts), selBefore, selectionAfter);
        // The name is set before the push, so the menu shows it as soon as the step arrives.
        command->setText(localizedUndoActionName(key.isNull() ? QStringLiteral("Replace") : key));
        undoStack()->push(command);
        mTypingBreak = true;
    }
    private_didChangeText();
    return true;
}

void ZBEditView::clearUndo()
{
    undoStack()->clear();
    if (mDelegate)
        mDelegate->updateChangeCount(2);
}

void ZBEditView::breakUndoCoalescing()
{
    // Two sides have to be closed: the flag makes the next typed command refuse to join, and
    // closeForMerging makes the step on top refuse to be joined. The const_cast is needed because
    // QUndoStack gives its commands out as const.
    mTypingBreak = true;
    QUndoStack* stack = undoStack();
    if (stack->index() > 0)
        if (auto* top = dynamic_cast<const ZBEditCommand*>(stack->command(stack->index() - 1)))
            const_cast<ZBEditCommand*>(top)->closeForMerging();
}

void ZBEditView::setActionNameWithUndoKey(const QString& key)
{
    QUndoStack* stack = undoStack();
    if (mUndoGroupDepth > 0) {
        // The open group is the command at the index until it closes.
        if (stack->index() < stack->count() && !ZEditUndoDisabler::isDisabled(this))
            if (auto* group = const_cast<QUndoCommand*>(stack->command(stack->index())))
                group->setText(localizedUndoActionName(key));
        return;
    }
    // An index of 0 means there is no finished step to name. With undo disabled nothing was
    // pushed, and naming would hit some earlier, unrelated step.
    if (stack->index() <= 0 || ZEditUndoDisabler::isDisabled(this))
        return;
    if (auto* command = const_cast<QUndoCommand*>(stack->command(stack->index() - 1)))
        command->setText(localizedUndoActionName(key));
}

void ZBEditView::undo()
{
    // Typing is broken on both sides of the step, so text typed after an undo does not join what
    // was there before it.
    mTypingBreak = true;
    undoStack()->undo();
    mTypingBreak = true;
}

void ZBEditView::redo()
{
    mTypingBreak = true;
    undoStack()->redo();
    mTypingBreak = true;
}

void ZBEditView::selectionDidChange()
{
    // The view's own cursor moves during an edit are not choices of the user; without this test
    // they would break up typing and overwrite its attributes.
    if (mApplyingEdit)
        return;
    mTypingBreak = true;
    const ZRange sel = selectedRange();
    // The next typed text takes after the character before the caret, or at the very start after
    // the first one. In an empty document the last attributes are kept.
    if (sel.location > 0 || textLength() > 0) {
        PlistDict attributes = attributesAtIndex(document(), sel.location > 0 ? sel.location - 1 : 0);
        attributes.remove(ZTeXMarkerAttribute);
        mTypingAttributes = attributes;
    }
}

// ---- typing

ZRange ZBEditView::markedTextReplacementRange(ZRange replacement) const
{
    const ZRange sel = selectedRange();
    // A replacement that is not given, or starts beyond the end of the selection, falls back on
    // the selection.
    if (replacement.location == NSNotFound || replacement.location > sel.location + sel.length)
        return sel;
    return replacement;
}

void ZBEditView::insertText(const QString& input)
{
    const QString typed = normalizedPastedString(input);
    const ZRange target = selectedRange();
    char16_t key = 0;
    int delay = 0;
    int64_t deleteLen = 0;
    int64_t selOffset = 0;
    // Asks what should follow the typed character, such as an indent or a closing symbol. It has
    // to be asked before the text changes, since it looks at what stands around the caret. A null
    // answer means nothing is added.
    QString extra = postInsert_ForInput_inputKey_delay_deleteLen_selOffset(typed, &key, &delay, &deleteLen, &selOffset);
    ZRange range = target;
    if (deleteLen > 0)
        range.length = uint64_t(deleteLen);
    QString text = typed;
    if (!extra.isNull())
        text += extra;
    // The delegate is asked about the whole insertion, with the added part, so a refusal stops
    // both.
    if (!private_shouldChangeTextInRange_replacementString(range, &text))
        return;
    ZAttrString attributed(text, typingAttributes());
    if (mBiFont && !text.isEmpty()) {
        const ZRange all{0, uint64_t(text.size())};
        // Attributes that carry a font have it fitted to each character; without one, the pair is
        // laid on from scratch with the typing face.
        if (fontOfAttributes(typingAttributes()))
            fixBiFontInRange(&attributed, all, *mBiFont);
        else
            applyBiFontToRange(&attributed, all, *mBiFont, qdFaceFromAttributes(typingAttributes()));
        if (const std::optional<PlistDict> mono = monostyle_attributes())
            attributed.addAttributes(*mono, all);
        removeNonTextAttributes(&attributed, all);
    }
    // During the change the splitter knows where the edit ends and by how much the length changes:
    // "a" typed at 5 over 3 selected characters gives 8 and -2. It is set back to zero below.
    if (ZBEditSplitter* splitter = editSplitter())
        splitter->setEditingLocation_offset(range.location + range.length,
                                            int64_t(text.size()) - int64_t(range.length));
    const ZAttrString replaced = attributedSubstring(document(), range);
    const ZRange selBefore = selectedRange();
    // Read now, because applyReplacement sets the flag and the answer would then be yes for each
    // keystroke.
    const bool breakBefore = mTypingBreak;
    applyReplacement(range, attributed);
    if (!ZEditUndoDisabler::isDisabled(this)) {
        auto* command = new ZBEditCommand(this, range.location, replaced, attributed, selBefore,
                                          range.length == 0 ? ZBEditCommand::kTyping : ZBEditCommand::kOther);
        command->setText(localizedUndoActionName(QStringLiteral("Typing")));
        // After a break, or when something was added to the typed text, the command starts an undo
        // step of its own.
        if (breakBefore || !extra.isNull())
            command->setMergeable(false);
        undoStack()->push(command);
        if (!extra.isNull() || text.contains(u'\n')) {
            // The push may have merged the new command into the one below and deleted it, so the
            // step to close is fetched from the stack again. A line feed can still join the typing
            // before it, but what follows starts a new step.
            if (auto* top = dynamic_cast<const ZBEditCommand*>(undoStack()->command(undoStack()->index() - 1)))
                const_cast<ZBEditCommand*>(top)->closeForMerging();
        }
    }
    if (ZBEditSplitter* splitter = editSplitter())
        splitter->setEditingLocation_offset(0, 0);
    uint64_t caret = range.location + uint64_t(text.size());
    // The offset counts from the start of the insertion: with "{}" put in at 5 and an offset of 1
    // the caret goes to 6, between the two, and not to 7.
    if (!extra.isNull() && selOffset != 0)
        caret = range.location + uint64_t(selOffset);
    // The caret is moved under the flag and the break lifted afterwards, so that the next
    // character can join this step.
    mApplyingEdit = true;
    setSelectedRange({caret, 0});
    mApplyingEdit = false;
    mTypingBreak = false;
    ensureCursorVisible();
    private_didChangeText();
    // Comes last, when the text and the caret are final. The key is 0 when the input was not a
    // single ASCII character.
    balanceBracketForChar(key);
    if (mDelegate)
        mDelegate->setFlashDelay(delay);
}

QString ZBEditView::postInsert_ForInput_inputKey_delay_deleteLen_selOffset(const QString& input, char16_t* key,
                                                                           int* delay, int64_t* deleteLen,
                                                                           int64_t* selOffset)
{
    *key = 0;
    *delay = 0;
    *deleteLen = 0;
    *selOffset = 0;
    // Only a single ASCII character can bring something with it. The results have been set to zero
    // already, so an early return leaves the caller with defined values.
    if (input.size() != 1 || input.at(0).unicode() >= 128)
        return QString();
    *key = input.at(0).unicode();
    const ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    // With automatic indents on, a line break is settled here: each path in this branch returns,
    // so it does not reach the auto-closing below.
    if (defaults.autoIndents() && (*key == u'\r' || *key == u'\n')) {
        const uint64_t caret = selectedRange().location;
        const QTextBlock block = document()->findBlock(int(caret));
        const uint64_t start = uint64_t(block.position());
        if (caret == start)
            return QString();
        const QString line = block.text();
        qsizetype i = 0;
        // Blanks are counted only up to the caret. With four spaces before the text and the caret
        // after the second, the new line gets two, and the other two move down with the rest.
        const qsizetype limit = qsizetype(caret - start);
        while (i < limit && (line.at(i) == u' ' || line.at(i) == u'\t'))
            ++i;
        if (i == 0)
            return QString();
        return line.left(i);
    }
    if (!isTeXMode() || *key == 0)
        return QString();
    const ZRange sel = selectedRange();
    // Auto-closing looks at the characters around the caret, and for a line feed at the math of
    // its paragraph (from the last blank line): only those blocks are read, never the whole text.
    const QTextBlock block = document()->findBlock(int(sel.location));
    QTextBlock first = block.previous().isValid() ? block.previous() : block;
    // For a line break the window reaches back to an empty paragraph or the start of the document;
    // for other keys one paragraph on either side is enough.
    if (*key == u'\n' || *key == u'\r')
        while (first.previous().isValid() && !first.text().isEmpty())
            first = first.previous();
    const QTextBlock last = block.next().isValid() ? block.next() : block;
    const uint64_t from = uint64_t(first.position());
    QString around;
    // The blocks are joined with one character between them, just as the document counts them, so
    // an offset in this string differs from the document position only by `from`. If the window
    // starts at 120, a caret at 130 is handed on as 10.
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        around += b.text();
        if (b == last)
            break;
        around += u'\n';
    }
    const ZAutoCloseResult r = autoCloseSymbol(around, sel.location - from, sel.length, *key);
    *delay = r.delay;
    *deleteLen = r.deleteLength;
    *selOffset = r.caretOffset;
    return r.closing;
}

void ZBEditView::deleteBackward(bool forward)
{
    ZRange range = selectedRange();
    // A selection is removed as a whole, in whichever direction the key would have deleted.
    if (range.length > 0) {
        deleteSelectedRanges(selectedRanges());
        return;
    }
    int kind = ZBEditCommand::kOther;
    if (range.length == 0) {
        QTextCursor c = textCursor();
        if (forward) {
            if (range.location >= textLength())
                return;
            // The cursor finds the range and not a plain step of one, so a character made of
            // several code units goes as a whole.
            c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            kind = ZBEditCommand::kDeleteForward;
        } else {
            if (range.location == 0)
                return;
            c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
            kind = ZBEditCommand::kDeleteBackward;
        }
        range = {uint64_t(c.selectionStart()), uint64_t(c.selectionEnd() - c.selectionStart())};
    }
    // Empty but not null, which the delegate reads as a deletion and not as a change of
    // attributes.
    const QString empty("");
    if (!private_shouldChangeTextInRange_replacementString(range, &empty))
        return;
    const ZAttrString replaced = attributedSubstring(document(), range);
    const ZRange selBefore = selectedRange();
    // Saved before applyReplacement sets the flag. The kind was chosen above, so repeated presses
    // in one direction can become one undo step.
    const bool breakBefore = mTypingBreak;
    applyReplacement(range, ZAttrString());
    if (!ZEditUndoDisabler::isDisabled(this)) {
        auto* command =
            new ZBEditCommand(this, range.location, replaced, ZAttrString(), selBefore, ZBEditCommand::Kind(kind));
        command->setText(localizedUndoActionName(QStringLiteral("Typing")));
        if (breakBefore)
            command->setMergeable(false);
        undoStack()->push(command);
    }
    mApplyingEdit = true;
    setSelectedRange({range.location, 0});
    mApplyingEdit = false;
    // After a deletion by key the flag is down again, and the next press may join this step.
    mTypingBreak = kind == ZBEditCommand::kOther;
    ensureCursorVisible();
    private_didChangeText();
}

void ZBEditView::cutSelection()
{
    const ZRange sel = selectedRange();
    if (sel.length == 0)
        return;
    // The text must be on the clipboard before it leaves the document.
    copy();
    replaceRange_withText(sel, ZBText::textWithStr_isMutable(QString(""), false));
    setActionNameWithUndoKey(QStringLiteral("Clear"));
}

void ZBEditView::keyPressEvent(QKeyEvent* event)
{
    if (mDelegate)
        mDelegate->updateLastInputTime();
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_F5) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier)) &&
        !isReadOnly()) {
        complete();
        return;
    }
    // These shortcuts are caught here before the base class can act on them, because its versions
    // would change the document without a step on the view's stack.
    if (event == QKeySequence::Undo) {
        undo();
        return;
    }
    if (event == QKeySequence::Redo) {
        redo();
        return;
    }
    if (event == QKeySequence::Cut) {
        cutSelection();
        return;
    }
    if (event == QKeySequence::Paste) {
        if (!isReadOnly())
            do_paste();
        return;
    }
    if (event == QKeySequence::Copy) {
        copySelection();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // The keys below this point change the text, so a read-only view leaves them to the base
    // class, which still handles moving and scrolling.
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        deleteBackward(false);
        return;
    }
    if (event == QKeySequence::Delete) {
        deleteBackward(true);
        return;
    }
    if (event == QKeySequence::DeleteStartOfWord || event == QKeySequence::DeleteEndOfWord ||
        event == QKeySequence::DeleteEndOfLine || event == QKeySequence::DeleteCompleteLine) {
        QTextCursor c = textCursor();
        // With a selection these keys remove just that. Otherwise the cursor is stretched to the
        // word or line to remove, and the range goes through the ordinary replacement, so it can
        // be undone.
        if (!c.hasSelection()) {
            if (event == QKeySequence::DeleteStartOfWord)
                c.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
            else if (event == QKeySequence::DeleteEndOfWord)
                c.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
            else if (event == QKeySequence::DeleteEndOfLine)
                c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            else
                c.select(QTextCursor::BlockUnderCursor);
        }
        const ZRange r{uint64_t(c.selectionStart()), uint64_t(c.selectionEnd() - c.selectionStart())};
        if (r.length > 0)
            replaceRange_withText(r, ZBText::textWithStr_isMutable(QString(""), false));
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return goes through insertText like any other key, which gives it the automatic indent
        // and the auto-closing.
        insertText(QStringLiteral("\n"));
        return;
    }
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        insertText(QStringLiteral("\t"));
        return;
    }
    // Swallowed, so that Shift and Tab neither insert anything nor move the focus away.
    if (event->key() == Qt::Key_Backtab)
        return;
    const QString text = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Control characters and shortcuts are not text and go to the base class, which also takes the
    // arrow keys.
    if (!text.isEmpty() && !command && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F) {
        insertText(text);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ZBEditView::inputMethodEvent(QInputMethodEvent* event)
{
    // With nothing to commit or replace, only the composed text changed. The document is
    // untouched, so the base class can show it and no step is recorded.
    if (event->commitString().isEmpty() && event->replacementLength() == 0) {
        QPlainTextEdit::inputMethodEvent(event);
        viewport()->update();
        return;
    }
    // The old preedit goes first, then the commit is one edit, then the new preedit shows.
    QInputMethodEvent clear;
    QPlainTextEdit::inputMethodEvent(&clear);
    ZRange target = selectedRange();
    if (event->replacementLength() > 0 || event->replacementStart() != 0) {
        // The input method counts from the caret: at 20, a start of -3 and a length of 3 mean the
        // range {17, 3}. A start before the text is cut to 0.
        const int64_t start = int64_t(textCursor().position()) + event->replacementStart();
        target =
            markedTextReplacementRange({uint64_t(std::max<int64_t>(0, start)), uint64_t(event->replacementLength())});
    }
    const QString commit = normalizedPastedString(event->commitString());
    // A commit is marked off from the typing on both sides and forms its own undo step, even
    // though it carries the same name.
    if (!commit.isEmpty() || target.length > 0) {
        mTypingBreak = true;
        replaceRange_withText(target, ZBText::textWithStr_isMutable(commit, false));
        setActionNameWithUndoKey(QStringLiteral("Typing"));
        mTypingBreak = true;
    }
    if (!event->preeditString().isEmpty()) {
        QInputMethodEvent preedit(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&preedit);
    }
    event->accept();
    viewport()->update();
}

// ---- pasteboard and drops

bool ZBEditView::canInsertFromMimeData(const QMimeData* source) const
{
    return source && (source->hasText() || source->hasUrls() || source->hasHtml() || source->hasFormat(kZMimeRTF) ||
                      source->hasFormat(kZMimeGraphics) || hasReadableGraphicsData(source));
}

void ZBEditView::insertFromMimeData(const QMimeData* source)
{
    // Qt's own paste and drop come through here, and so take the same road as the view's paste
    // command.
    pasteFromPasteboard(source);
}

void ZBEditView::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
}

// ---- mouse

void ZBEditView::mousePressEvent(QMouseEvent* event)
{
    if (mDelegate)
        mDelegate->updateLastInputTime();
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (event->button() == Qt::LeftButton && mods == Qt::ControlModifier && isTeXMode() && mDelegate &&
        mDelegate->jumpHelperSign() != 0 && mDelegate->jumpHelperSign() != fourCharCode("URL ")) {
        const uint64_t index = charIndexForPoint(viewportToView(event->position()));
        // A click inside the selection leaves it alone, so the jump can use it; elsewhere the
        // caret moves to the click first.
        const ZRange sel = selectedRange();
        if (!(index >= sel.location && index < sel.location + sel.length))
            selectAndShowRange({index, 0});
        mDelegate->jumpToViewer();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && mods == Qt::ShiftModifier) {
        const uint64_t index = charIndexForPoint(viewportToView(event->position()));
        // Only a press that extends the selection to a graphic is used up; otherwise the base
        // class does its usual extending.
        if (extend_GraphicsSelection(index)) {
            event->accept();
            return;
        }
    }
    // A press inside the selection may start a drag of it.
    if (event->button() == Qt::LeftButton && mods == Qt::NoModifier && event->type() == QEvent::MouseButtonPress) {
        const ZRange sel = selectedRange();
        const uint64_t index = charIndexForPoint(viewportToView(event->position()));
        if (sel.length > 0 && index >= sel.location && index < sel.location + sel.length &&
            rectForCharRange(sel).contains(viewportToView(event->position()))) {
            // The press is held back from the base class, which would drop the selection at once.
            // The next move or the release decides whether it was a drag or a click.
            mDragPending = true;
            mDragStartPoint = event->position().toPoint();
            event->accept();
            return;
        }
    }
    mDragPending = false;
    QPlainTextEdit::mousePressEvent(event);
}

void ZBEditView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a graphic goes to the delegate (the document opens the graphic's info).
    if (event->button() == Qt::LeftButton && mDelegate) {
        const QPoint at = event->position().toPoint();
        // The cursor gives the border between two characters nearest to the click, so the graphic
        // can lie on either side of it. Both indices are tried, and the rectangle test picks the
        // one really hit.
        const int position = cursorForPosition(at).position();
        for (const int index : {position, position - 1}) {
            if (index < 0 || uint64_t(index) >= textLength())
                continue;
            ZBGraphicsCell* cell =
                graphicsCellOfAttachment_(attachmentOfAttributes(attributesAtIndex(document(), uint64_t(index))));
            if (!cell)
                continue;
            QTextCursor from(document());
            from.setPosition(index);
            QTextCursor to(document());
            to.setPosition(index + 1);
            const QRect start = cursorRect(from);
            const QRect end = cursorRect(to);
            const QRectF rect(QPointF(start.left(), start.top()),
                              QPointF(std::max(end.left(), start.left() + 1), start.bottom()));
            if (!rect.contains(event->position()))
                continue;
            mDelegate->textView_doubleClickedOnCell_inRect_atIndex(this, cell, rect, uint64_t(index));
            event->accept();
            return;
        }
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

void ZBEditView::mouseMoveEvent(QMouseEvent* event)
{
    if (mDragPending) {
        // Small shakes of the hand stay below the platform's drag distance and do not start a
        // drag.
        if ((event->position().toPoint() - mDragStartPoint).manhattanLength() >= QApplication::startDragDistance()) {
            mDragPending = false;
            startSelectionDrag();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

void ZBEditView::mouseReleaseEvent(QMouseEvent* event)
{
    if (mDragPending) {
        // A click in the selection that did not drag puts the caret there.
        mDragPending = false;
        setSelectedRange({charIndexForPoint(viewportToView(event->position())), 0});
        event->accept();
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

bool ZBEditView::extend_GraphicsSelection(uint64_t index)
{
    const uint64_t n = textLength();
    if (n == 0)
        return false;
    // A click after the last character counts as one on it.
    index = std::min(index, n - 1);
    if (characterAt(index) != kZAttachmentChar)
        return false;
    const ZRange sel = selectedRange();
    if (sel.location == index || (sel.length > 0 && sel.location + sel.length - 1 == index))
        return false;
    ZRange grown;
    // The half of the selection nearer to the click decides which end moves. With {10, 4}
    // selected, a graphic at 20 gives {10, 11} and one at 5 gives {5, 9}. A graphic already at
    // either end returns false.
    if (index >= sel.location + sel.length / 2) {
        const uint64_t end = std::max(index + 1, sel.location + sel.length);
        grown = {sel.location, end - sel.location};
    } else {
        const uint64_t start = std::min(index, sel.location);
        grown = {start, sel.location + sel.length - start};
    }
    setSelectedRange(grown);
    return true;
}

void ZBEditView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenuAtPoint(event->pos());
    // exec returns only when the menu is closed, so it can be deleted right after;
    // contextMenuAtPoint leaves the menu to its caller.
    menu->exec(event->globalPos());
    delete menu;
}

namespace {

std::function<void(QMenu*, ZBEditView*)>& contextMenuFiller()
{
    static std::function<void(QMenu*, ZBEditView*)> fill;
    return fill;
}

}  // namespace

QMenu* ZBEditView::contextMenuAtPoint(const QPoint& viewportPoint)
{
    QMenu* menu = createStandardContextMenu(viewportPoint);
    // The standard items change the text behind the view's back (the text document keeps no
    // undo of its own): they go through the view's commands, as the main menu's items do.
    const auto reroute = [&](const char* name, std::function<void()> command, std::optional<bool> enabled) {
        for (QAction* item : menu->actions()) {
            if (item->objectName() != QLatin1String(name))
                continue;
            // Qt's own connection has to go first, or the item would run both commands.
            item->disconnect();
            connect(item, &QAction::triggered, this, [command = std::move(command)] { command(); });
            // Without a value the item keeps the state Qt gave it for the present selection or
            // clipboard.
            if (enabled)
                item->setEnabled(*enabled);
        }
    };
    const bool editable = !isReadOnly();
    const bool selected = selectedRange().length > 0;
    reroute(
        "edit-undo", [this] { undo(); }, editable && undoStack() && undoStack()->canUndo());
    reroute(
        "edit-redo", [this] { redo(); }, editable && undoStack() && undoStack()->canRedo());
    reroute(
        "edit-cut", [this] { cutSelection(); }, editable && selected);
    reroute(
        "edit-copy", [this] { copySelection(); }, std::nullopt);
    reroute(
        "edit-paste", [this] { do_paste(); }, std::nullopt);
    reroute(
        "edit-delete", [this] { deleteSelectedRanges(selectedRanges()); }, editable && selected);
    addSpellingItemsToMenu(menu, charIndexForPoint(viewportToView(QPointF(viewportPoint))));
    // The program's own items come last, when the standard and spelling items are already in the
    // menu.
    if (contextMenuFiller())
        contextMenuFiller()(menu, this);
    return menu;
}

void ZBEditView::setContextMenuFiller(std::function<void(QMenu* menu, ZBEditView* view)> fill)
{
    contextMenuFiller() = std::move(fill);
}

// ---- frame

void ZBEditView::resizeEvent(QResizeEvent* event)
{
    // Taken before the base class resizes, because the new width can wrap the lines differently
    // and put another character at the top.
    const int64_t index = currentScrollCharIndex();
    const double oldWidth = event->oldSize().width();
    QPlainTextEdit::resizeEvent(event);
    if (!window() || mPrivateFlag_SettingFrameSize)
        return;
    // Scrolling back can cause another resize; the flag keeps that one from starting the same work
    // again. Mirrors and ruler follow when the real view is settled.
    mPrivateFlag_SettingFrameSize = true;
    scrollIfNeeds_ForCharIdx_oldWidth(index, oldWidth);
    mPrivateFlag_SettingFrameSize = false;
    if (ZBEditSplitter* splitter = editSplitter())
        splitter->editViewDidChangeFrameSize();
    if (ZBLineNumView* ruler = lineNumView())
        ruler->editorFrameDidChange();
}

void ZBEditView::setRulerMargin(int width)
{
    // The margin makes room for the ruler, which is then fitted to it.
    setViewportMargins(width, 0, 0, 0);
    for (QObject* child : children())
        if (auto* ruler = dynamic_cast<ZBLineNumView*>(child))
            ruler->adjustSizesToEditor();
}

void ZBEditView::scrollContentsBy(int dx, int dy)
{
    QPlainTextEdit::scrollContentsBy(dx, dy);
    if (ZBLineNumView* ruler = lineNumView())
        ruler->textClipBoundsDidChange();
}

void ZBEditView::invalidateLayoutForRange(ZRange range)
{
    document()->markContentsDirty(int(range.location), int(range.length));
}

// ---- ranges

ZRange ZBEditView::paragraphRangeAtCharIndex(uint64_t index) const
{
    const uint64_t n = textLength();
    const QTextBlock block = document()->findBlock(int(std::min(index, n)));
    const uint64_t start = uint64_t(block.position());
    // A block's length includes its separator, which the last block has without any character in
    // the text. In "ab", line feed, "cd", index 1 gives {0, 3}, while index 4 would give a length
    // of 3 and is cut to {3, 2}.
    const uint64_t end = std::min(n, start + uint64_t(block.length()));
    return {start, end - start};
}

ZRange ZBEditView::paragraphRangeAtIndex_fromCharIndex(int64_t n, uint64_t index) const
{
    QTextBlock block = document()->findBlock(int(std::min(index, textLength())));
    // Moves n paragraphs forward, or back for a negative n, and stops at the first or last one if
    // there are fewer.
    for (; n > 0 && block.next().isValid(); --n)
        block = block.next();
    for (; n < 0 && block.previous().isValid(); ++n)
        block = block.previous();
    const uint64_t start = uint64_t(block.position());
    const uint64_t end = std::min(textLength(), start + uint64_t(block.length()));
    return {start, end - start};
}

ZRange ZBEditView::wordRangeAtCharIndex(uint64_t index) const
{
    const uint64_t n = textLength();
    if (n == 0)
        return {0, 0};
    index = std::min(index, n - 1);
    // The word is looked for in its paragraph alone, so the rest of the text is not copied. The
    // index is made relative for the search and the result moved back.
    const ZRange paragraph = paragraphRangeAtCharIndex(index);
    const ZAttrString text = attributedSubstring(document(), paragraph);
    const ZRange word = wordRangeAtIndex(text, index - paragraph.location);
    return {word.location + paragraph.location, word.length};
}

void ZBEditView::selectAndShowRange(ZRange range)
{
    const uint64_t n = textLength();
    const uint64_t start = std::min(range.location, n);
    const uint64_t end = std::min(std::max(start, range.location + range.length), n);
    setSelectedRange({start, end - start});
    ensureCursorVisible();
}

void ZBEditView::receiveWrapsLines_tabChars_lineHeight(bool wraps, double tabChars, double lineHeight)
{
    // What has changed is settled before anything is set, with the same 0.01 tolerance the setters
    // use. If nothing has, the layout and the scroll position are left alone.
    const bool wrapChanged = wraps != wrapsLines();
    const bool tabChanged = std::abs(tabChars - tabNumChars()) >= 0.01;
    const bool heightChanged = std::abs(lineHeight - lineSpaceMultiple()) >= 0.01;
    if (!wrapChanged && !tabChanged && !heightChanged)
        return;
    ZBEditSplitter* splitter = editSplitter();
    // Both places are saved before the first change. At the end the real view is put back before
    // the mirrors, since they take their layout from it.
    const PlistArray token = splitter ? splitter->editGeometryWillChange() : PlistArray();
    const PlistValue scroll = scrollInfo();
    if (wrapChanged)
        setWrapsLines(wraps);
    if (tabChanged)
        setTabNumChars(tabChars);
    if (heightChanged)
        setLineSpaceMultiple(lineHeight);
    if (tabChanged || heightChanged) {
        invalidateLayoutForRange({0, textLength()});
        if (ZBLineNumView* ruler = lineNumView())
            ruler->invalidate();
    }
    restoreScrollInfo(scroll);
    if (splitter)
        splitter->editGeometryDidChange(token);
    if (mDelegate)
        mDelegate->showSavedStatus();
}

void ZBEditView::pushUndoStep(std::function<void()> undoFn, std::function<void()> redoFn)
{
    // The caller has already carried out the step; this only records it, and with undo disabled
    // the two functions are dropped.
    if (ZEditUndoDisabler::isDisabled(this))
        return;
    undoStack()->push(new ZBFunctionCommand(std::move(undoFn), std::move(redoFn)));
    mTypingBreak = true;
}

void ZBEditView::beginUndoGroup(const QString& key)
{
    if (ZEditUndoDisabler::isDisabled(this))
        return;
    // Steps pushed until endUndoGroup become one. The depth count tells setActionNameWithUndoKey
    // to name the open group and not the step before it.
    undoStack()->beginMacro(localizedUndoActionName(key));
    ++mUndoGroupDepth;
}

void ZBEditView::endUndoGroup()
{
    // Without an open group there is nothing to close, as after a beginUndoGroup that was skipped
    // because undo was disabled.
    if (mUndoGroupDepth == 0)
        return;
    --mUndoGroupDepth;
    undoStack()->endMacro();
    mTypingBreak = true;
}
