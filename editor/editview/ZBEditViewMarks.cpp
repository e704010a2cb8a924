// The comment mark, paragraph marks, the style of the selection, graphics cells and the
// hand-over of the text to the TeX transfer.
#include "ZBEditView.h"

#include "ZBBiFont.h"
#include "ZBEditSplitter.h"
#include "ZBEditViewDelegate.h"
#include "ZBDocDefaults.h"
#include "ZBLineNumView.h"
#include "ZBQDAttributes.h"
#include "ZBStyleAttributes.h"
#include "ZEditTextStorage.h"

#include <QTextDocument>
#include <QUndoStack>
#include <QWidget>

namespace {

// An undo step for paragraph marks. It keeps the mark list before and after the change, both for
// the same range, and undo and redo each hand one of them to private_setMarks_inRange, which
// replaces whatever marks the range then holds.
class ZBMarksCommand : public QUndoCommand {
public:
    ZBMarksCommand(ZBEditView* view, std::optional<PlistArray> oldMarks, std::optional<PlistArray> newMarks,
                   ZRange range)
        : mView(view), mOld(std::move(oldMarks)), mNew(std::move(newMarks)), mRange(range)
    {
    }
    void redo() override
    {
        // QUndoStack::push calls redo at once, but private_setMarks_inRange pushes this command in
        // the middle of setting the marks itself. The first redo is therefore swallowed; without
        // that the change would run a second time from inside itself.
        if (mFirst) {
            mFirst = false;
            return;
        }
        if (mView)
            mView->private_setMarks_inRange(mNew, mRange);
    }
    void undo() override
    {
        if (mView)
            mView->private_setMarks_inRange(mOld, mRange);
    }

private:
    // Becomes null when the view is destroyed, so a step that outlives its view does nothing.
    QPointer<ZBEditView> mView;
    // Both lists are flat pairs: a mark, then its absolute character position. No value means that
    // the range had, or gets, no marks.
    std::optional<PlistArray> mOld;
    std::optional<PlistArray> mNew;
    ZRange mRange;
    bool mFirst = true;
};

}  // namespace

void ZBEditView::setCommentMark(const QString& mark)
{
    // An empty mark is ignored, and the layout manager keeps the one it has.
    if (mark.isEmpty())
        return;
    mLayoutManager.setCommentStr(mark);
    const ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    // The smart insert setting is read again here, from one of two defaults according to the mode;
    // later pastes use the stored flag.
    mSmartInsertDelete = isTeXMode() ? defaults.smartInsertsDeletes() : defaults.smartInsertsDeletesAll();
    viewport()->update();
    if (ZBEditSplitter* splitter = editSplitter())
        splitter->refreshTextViewsForRects({});
}

// Replaces all marks in the range by the given list. It works on an attributed copy of the text:
// old marks are collected for undo and stripped, new ones are added, then the copy's attributes
// are written back. The characters themselves do not change.
void ZBEditView::private_setMarks_inRange(const std::optional<PlistArray>& marks, ZRange range)
{
    // The range is cut to the text. With 10 characters, {8, 5} becomes {8, 2}, and a start past
    // the end becomes the empty range {10, 0}.
    const uint64_t n = textLength();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    ZAttrString styled = attributedSubstring(document(), range);
    PlistArray old;
    // Each run that carries a mark is noted once, at its start. Run positions count from the start
    // of the copy, so range.location is added to make them absolute, as the undo step needs them.
    styled.enumerateRuns({0, uint64_t(styled.length())}, [&](const PlistDict& attributes, ZRange run) {
        if (const PlistValue* mark = attributes.find(ZTeXMarkerAttribute)) {
            if (!mark->isNull()) {
                old.append(*mark);
                old.append(PlistValue(int64_t(range.location + run.location)));
            }
        }
    });
    // With nothing to take off and nothing to put on, no undo step is left and no change is
    // reported.
    const bool noNew = !marks || marks->isEmpty();
    if (old.isEmpty() && noNew)
        return;
    // Asked before anything is pushed or altered, so a refusal leaves both the undo stack and the
    // text as they were.
    if (!private_shouldChangeTextInRange_replacementString(range, nullptr))
        return;
    if (!ZEditUndoDisabler::isDisabled(this))
        undoStack()->push(
            new ZBMarksCommand(this, old.isEmpty() ? std::nullopt : std::optional<PlistArray>(old), marks, range));
    if (!mRichText)
        selectAndShowRange({range.location, 0});
    if (!old.isEmpty())
        styled.removeAttribute(ZTeXMarkerAttribute, {0, uint64_t(styled.length())});
    // Positions in the list are absolute and are turned back into offsets in the copy. For the
    // range {40, 12}, position 40 gives offset 0, while 52 lies outside and is skipped, as is a
    // position that is no integer. A last entry without a partner is ignored too.
    if (marks) {
        // Steps by pairs: the mark at i, its position at i + 1.
        for (int64_t i = 0; i + 1 < marks->count(); i += 2) {
            const std::optional<int64_t> at = marks->at(i + 1).integer();
            if (!at || *at < int64_t(range.location) || *at >= int64_t(range.location + range.length))
                continue;
            styled.addAttribute(ZTeXMarkerAttribute, marks->at(i), {uint64_t(*at) - range.location, 1});
        }
    }
    // The earlier value is put back afterwards rather than false, so that a call made during
    // another edit does not end that edit's flag too soon.
    const bool wasApplying = mApplyingEdit;
    mApplyingEdit = true;
    setAttributesInDocument(document(), range, styled, !mRichText);
    mApplyingEdit = wasApplying;
    if (ZBLineNumView* ruler = lineNumView())
        ruler->refreshMarkForCharIndex(range.location);
    private_didChangeText();
}

// Sets the mark of the paragraph that holds index, or removes it when mark has no value. Any index
// within the paragraph will do, since the mark is stored at the paragraph's first character. An
// index at or past the end of the text does nothing.
void ZBEditView::setMark_atIndex(const std::optional<PlistDict>& mark, uint64_t index)
{
    if (index >= textLength())
        return;
    const ZRange line = paragraphRangeAtCharIndex(index);
    std::optional<PlistArray> marks;
    if (mark) {
        PlistArray list;
        list.append(PlistValue(*mark));
        list.append(PlistValue(int64_t(line.location)));
        marks = list;
    }
    private_setMarks_inRange(marks, line);
}

// Putting a mark where there is one asks the delegate to edit it; putting one where there is none
// sets the default record. Taking away works only on an existing mark, and without one nothing
// happens.
void ZBEditView::setMarkAtIndex_putFlag(uint64_t index, bool put)
{
    if (index >= textLength())
        return;
    const ZRange line = paragraphRangeAtCharIndex(index);
    ZRange found;
    const std::optional<PlistDict> mark = findParagraphMarkInRange_foundRange(line, &found);
    if (put && mark) {
        if (mDelegate)
            mDelegate->editParagraphMarkAt(this, int64_t(index));
    } else if (!put && mark) {
        // The action is named after the call, because the undo step it names is pushed during it.
        setMark_atIndex(std::nullopt, found.location);
        setActionNameWithUndoKey(QStringLiteral("Mark"));
        if (ZBLineNumView* ruler = lineNumView())
            ruler->refreshMarkForCharIndex(found.location);
    } else if (put) {
        setMark_atIndex(defaultParagraphMarkRecord(this, index), index);
        setActionNameWithUndoKey(QStringLiteral("Mark"));
    }
}

// Returns the first mark in the range, in text order. found is written only on success and
// receives the whole paragraph, not the run that carries the mark. An empty range, or one that
// starts at or past the end of the text, finds nothing.
std::optional<PlistDict> ZBEditView::findParagraphMarkInRange_foundRange(ZRange range, ZRange* found) const
{
    const uint64_t n = textLength();
    if (range.location >= n)
        return std::nullopt;
    range.length = std::min(range.length, n - range.location);
    for (QTextBlock block = document()->findBlock(int(range.location)); block.isValid(); block = block.next()) {
        const uint64_t start = uint64_t(block.position());
        if (start >= range.location + range.length)
            break;
        // Marks sit on a paragraph's first character; a run check of the block is enough.
        for (uint64_t at : {std::max(start, range.location)}) {
            // The search starts at the later of block start and range start: for a block at 30 and
            // a range from 40, at 40. It then goes from run to run instead of reading every
            // character.
            ZRange run;
            for (uint64_t i = at;
                 i < std::min<uint64_t>(range.location + range.length, start + uint64_t(block.length()));) {
                const PlistDict attributes = attributesAtIndex(document(), i, &run);
                if (const PlistDict* mark = attributes.dictionary_ForKey(ZTeXMarkerAttribute)) {
                    if (found)
                        *found = paragraphRangeAtCharIndex(i);
                    return *mark;
                }
                // i + 1 is the least step, so the loop moves on even if the run reported does not
                // reach past i.
                i = std::max(i + 1, run.location + run.length);
            }
        }
    }
    return std::nullopt;
}

PlistDict ZBEditView::uniformStyleFlags_ForModes_ranges(uint32_t modes, const std::vector<ZRange>& ranges,
                                                        uint32_t* common) const
{
    // Only the stretch that the ranges cover is read (menus ask this for every item).
    const uint64_t n = textLength();
    // lo and hi become the hull of the clamped ranges. For {5, 3} and {20, 2} they are 5 and 22,
    // so 17 characters are read and the ranges become {0, 3} and {15, 2} within them. If no range
    // is given, lo stays above hi, and the check after the loop makes the stretch empty.
    uint64_t lo = n, hi = 0;
    for (const ZRange& r : ranges) {
        const uint64_t a = std::min(r.location, n);
        lo = std::min(lo, a);
        // The length is cut to n - a before the addition, so a huge length cannot overflow.
        hi = std::max(hi, std::min(n, a + std::min(r.length, n - a)));
    }
    if (lo > hi)
        lo = hi;
    const ZAttrString text = textStorage({lo, hi - lo});
    std::vector<ZRange> clipped;
    for (ZRange r : ranges) {
        r.location = std::min(r.location, n);
        r.length = std::min(r.length, n - r.location);
        r.location = r.location >= lo ? r.location - lo : 0;
        clipped.push_back(r);
    }
    uint32_t flags = 0;
    const ZBQDStylePtr style = commonQDStyleOfRanges(text, clipped.data(), uint64_t(clipped.size()), modes, &flags);
    if (common)
        *common = flags;
    PlistDict attributes;
    if (style) {
        ZBQDStyle s = *style;
        // A style without a size, in a view without rich text, takes the size of the view's font
        // pair. This is done on a copy of the common style.
        if ((modes & 1) && !mRichText && s.fontSize() <= 0 && mBiFont)
            s.setFontSize(mBiFont->fontSize());
        applyQDStyleToAttributes(attributes, modes, s, 0);
        // The attributes hold no font, which the size goes with there: the common size is
        // reported on its own, so that a 13.5 pt selection reads as 13.5 pt, not the default.
        if ((modes & kZStyleSize) && s.fontSize() > 0 && !attributes.contains(ZAttr::FontSize))
            attributes.set(ZAttr::FontSize, s.fontSize());
    }
    return attributes;
}

PlistDict ZBEditView::uniformStyleFlagsForModes_range_common(uint32_t modes, ZRange range, uint32_t* common) const
{
    return uniformStyleFlags_ForModes_ranges(modes, {range}, common);
}

// What the style menus show for the current selection. A mere caret reports the typing attributes
// and counts all requested modes as common, since no text can differ.
PlistDict ZBEditView::menuStyleFlagsForModes_common(uint32_t modes, uint32_t* common) const
{
    ZRange first = selectedRange();
    if (first.length == 0) {
        if (common)
            *common = modes;
        return typingAttributes();
    }
    // Without rich text only the first selected character is read, however long the selection is:
    // {120, 4000} is looked up as {120, 1}.
    if (!mRichText)
        return uniformStyleFlags_ForModes_ranges(modes, {{first.location, 1}}, common);
    return uniformStyleFlags_ForModes_ranges(modes, {first}, common);
}

// Compares the runs by PostScript font name. An empty range and a range with mixed fonts both give
// a null string.
QString ZBEditView::uniformFontName_InRange(ZRange range) const
{
    const ZAttrString text = textStorage(range);
    if (text.isEmpty())
        return QString();
    QString name;
    bool same = true;
    text.enumerateRuns({0, uint64_t(text.length())}, [&](const PlistDict& attributes, ZRange) {
        ZBFont* font = fontOfAttributes(attributes);
        const QString ps = font ? font->postscriptName() : QString();
        if (name.isNull())
            name = ps;
        else if (name != ps)
            same = false;
    });
    return same ? name : QString();
}

bool ZBEditView::menuStyleIsKanjis() const
{
    const ZRange sel = selectedRange();
    const uint64_t n = textLength();
    if (sel.length == 0) {
        if (n == 0)
            return false;
        // A caret is judged by the character before it: at 7 by character 6. At the start of the
        // text there is none before it, so character 0 is used.
        const uint64_t at = sel.location == 0 ? 0 : sel.location - 1;
        return isKanjiCharAtIndex(textStorage({at, 1}).string(), 0);
    }
    const QString text = textStorage(sel).string();
    return rangeIsAllKanji(text, {0, uint64_t(text.size())});
}

void ZBEditView::updateStyleMenus()
{
    // Only the view in the active window reports, so that a background window cannot overwrite
    // what the menus show.
    if (!window() || !window()->isActiveWindow() || !mDelegate)
        return;
    uint32_t common = 0;
    const PlistDict style = menuStyleFlagsForModes_common(63, &common);
    mDelegate->showStyle(style, common, menuStyleIsKanjis());
}

// A graphic is held as one placeholder character whose attribute carries the cell. It replaces the
// selection; a null attachment returns false and leaves the selection alone.
bool ZBEditView::insertGraphicsAttachment(const PlistValue& attachment)
{
    if (attachment.isNull())
        return false;
    PlistDict attributes;
    attributes.set(ZAttr::GraphicsCell, attachment);
    ZAttrString text(QString(QChar(kZAttachmentChar)), attributes);
    replaceRange_withText(selectedRange(), ZBText::textWithStr_isMutable(text, false));
    setActionNameWithUndoKey(QStringLiteral("Replace"));
    return true;
}

// Returns the position of the first placeholder whose cell equals the given one, or -1. The string
// is searched for the placeholder first, so attributes are read only where a cell can be.
int64_t ZBEditView::find_GraphicsCell(const PlistValue& cell) const
{
    const QString text = plainString();
    for (qsizetype i = text.indexOf(QChar(kZAttachmentChar)); i >= 0;
         i = text.indexOf(QChar(kZAttachmentChar), i + 1)) {
        const PlistDict attributes = attributesAtIndex(document(), uint64_t(i));
        if (const PlistValue* value = attributes.find(ZAttr::GraphicsCell); value && *value == cell)
            return i;
    }
    return -1;
}

void ZBEditView::getTeXData_forRange(QString* string, std::unique_ptr<ZBQDAttributes>* styles, ZRange range) const
{
    const ZAttrString text = textStorage();
    // The whole text is handed over, not just the range; range limits only the styles. Either
    // output may be null if the caller does not want it.
    if (string)
        *string = text.string();
    if (!styles)
        return;
    double base = 0;
    // The base size comes from the first run before the range that has a font with a size other
    // than 0. It stays 0 if there is no such run or the range starts at 0.
    if (range.location > 0 && !text.isEmpty()) {
        for (uint64_t i = 0; i < range.location && base == 0; ++i) {
            ZRange run;
            const PlistDict attributes = text.attributesAtIndex(int64_t(i), &run);
            if (fontOfAttributes(attributes))
                base = fontSizeOfAttributes(attributes);
            // Jumps to the last character of the run, and the loop's ++i then lands on the next
            // run.
            i = run.location + run.length - 1;
        }
    }
    *styles = ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(text, range, base, !mRichText);
}
