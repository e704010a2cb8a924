// The editing view's own menu commands: validation, plain-text copy and paste, deleting,
// shifting lines (comment marks, tabs), text styles (faces, sizes, colours, clearing and pasting
// a style, mono-styled text), style-mark text and the paragraph marks.
#include "ZBEditView.h"

#include "StringUtils.h"
#include "ZBEditViewDelegate.h"
#include "ZBInputDlog.h"
#include "ZBLineNumView.h"
#include "ZBQDAttributes.h"
#include "ZBStyleAttributes.h"
#include "ZBStylePlist.h"
#include "ZBTextView.h"
#include "ZEditTextStorage.h"
#include "ZError.h"
#include "ZStyledExchange.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QUndoStack>

#include <cmath>
#include <map>

namespace {

// The tag comes from the action's dynamic "tag" property. A null sender, a missing property or a
// value that doesn't convert to an int all give 0, which performStyleMarkAction ignores and
// shift_LinesByString_forTag takes as a query that changes nothing.
int editCommandTag(const QObject* sender)
{
    if (!sender)
        return 0;
    const QVariant tag = sender->property("tag");
    return tag.isValid() ? tag.toInt() : 0;
}

// The comment mark the comment-out titles were last made for.
QString& titledCommentMark()
{
    // One string shared by every view. It starts out null, so the first validation sets the titles
    // whatever the mark is.
    static QString mark;
    return mark;
}

// Both functions may be empty until setStyleMarkAccess is called, so users test them before
// calling. The pair is held once for all views.
struct ZStyleMarkAccess {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};
ZStyleMarkAccess& styleMarkAccess()
{
    static ZStyleMarkAccess access;
    return access;
}

QString commentTitle(const QString& key, const QString& mark)
{
    QString format = localizedString(key);
    // Without a localized format the built-in English one is used. With the mark "//" the prepend
    // title then reads: Comment Out with “//”.
    if (format.isEmpty())
        format = key == QLatin1String("CommentMark_Prepend") ? QStringLiteral("Comment Out with “%@”")
                                                             : QStringLiteral("Remove “%@” Comments");
    return format.replace(QStringLiteral("%@"), mark);
}

}  // namespace

void ZBEditView::setStyleMarkAccess(std::function<QString()> get, std::function<void(const QString&)> set)
{
    styleMarkAccess() = {std::move(get), std::move(set)};
}

// Falls back to "_#_" when there is no getter or when it returns an empty string, so callers
// always have a non-empty mark to search for.
QString ZBEditView::styleMark()
{
    QString mark = styleMarkAccess().get ? styleMarkAccess().get() : QString();
    return mark.isEmpty() ? QStringLiteral("_#_") : mark;
}

void ZBEditView::registerEditCommands()
{
    // The handlers capture this, and the ones that serve several menu items read the sender's tag
    // to tell them apart. The same action names are tested in validateEditItem, so a renamed
    // command has to change in both places.
    addResponderAction(QStringLiteral("copy:"), [this](QObject*) { copySelection(); });
    addResponderAction(QStringLiteral("paste:"), [this](QObject*) { do_paste(); });
    addResponderAction(QStringLiteral("copyAsPlainText:"), [this](QObject*) { copyAsPlainText(); });
    addResponderAction(QStringLiteral("pasteAsPlainText:"), [this](QObject*) { pasteAsPlainText(); });
    addResponderAction(QStringLiteral("delete:"), [this](QObject*) {
        // An empty selection does nothing, in step with validateEditItem, which enables delete:
        // only for a non-empty one.
        if (selectedRange().length > 0)
            deleteBackward(false);
    });
    addResponderAction(QStringLiteral("commentOutSelection:"),
                       [this](QObject* s) { shift_LinesByString_forTag(commentMark(), editCommandTag(s)); });
    addResponderAction(QStringLiteral("insertTabsAtSelection:"),
                       [this](QObject* s) { shift_LinesByString_forTag(QStringLiteral("\t"), editCommandTag(s)); });
    addResponderAction(QStringLiteral("centerSelectionInVisibleArea:"),
                       [this](QObject*) { scrollToRange_display(selectedRange(), true); });
    addResponderAction(QStringLiteral("toggleMonoStyled:"), [this](QObject*) { toggleMonoStyled(); });
    addResponderAction(QStringLiteral("scaleFontSizes:"), [this](QObject*) { scaleFontSizes(); });
    addResponderAction(QStringLiteral("changeFont:"), [this](QObject* s) { changeFont(s); });
    addResponderAction(QStringLiteral("clearTextStyle:"), [this](QObject*) { clearTextStyle(); });
    addResponderAction(QStringLiteral("pasteStyle:"), [this](QObject*) { pasteStyle(); });
    addResponderAction(QStringLiteral("performStyleMarkAction:"),
                       [this](QObject* s) { performStyleMarkAction(editCommandTag(s)); });
    addResponderAction(QStringLiteral("toggleContinuousSpellChecking:"),
                       [this](QObject*) { setContinuousSpellCheckingEnabled(!mContinuousSpelling); });
    addResponderAction(QStringLiteral("markLine:"), [this](QObject*) {
        if (mDelegate && window() && window()->isActiveWindow())
            mDelegate->editParagraphMarkAt(this, -1);
    });
    addResponderAction(QStringLiteral("changeViewScaling:"), [this](QObject* s) {
        // A result of zero or less means no new scale was chosen, and the current one stays.
        const double scaling = askViewScaling(qobject_cast<QAction*>(s), window(), mSizingScale);
        if (scaling <= 0)
            return;
        setSizingScale(scaling);
        if (mDelegate)
            mDelegate->showSavedStatus();
    });
}

// The return value says whether the item is enabled. *handled is set to true up front and goes
// back to false only when no branch knows the action, in which case the returned true carries no
// decision.
bool ZBEditView::validateEditItem(QAction* item, bool* handled)
{
    *handled = true;
    const QString action = actionName(item);
    const int tag = editCommandTag(item);
    const ZRange sel = selectedRange();
    if (action == QLatin1String("cut:") || action == QLatin1String("copy:") ||
        action == QLatin1String("copyAsPlainText:") || action == QLatin1String("delete:"))
        return sel.length > 0;
    if (action == QLatin1String("paste:"))
        return !isReadOnly();
    if (action == QLatin1String("pasteAsPlainText:"))
        return pasteboardOffersPlainText(QApplication::clipboard()->mimeData());
    if (action == QLatin1String("commentOutSelection:")) {
        if (tag != 1 && tag != -1)
            return true;
        const QString mark = commentMark();
        // Titles are rebuilt only when the mark differs from the one they were last made for. Both
        // items of the pair must be retitled in this pass: once the new mark is stored below,
        // validating the other item skips this block.
        if (titledCommentMark().isNull() || titledCommentMark() != mark) {
            item->setText(commentTitle(
                tag == 1 ? QStringLiteral("CommentMark_Prepend") : QStringLiteral("CommentMark_Remove"), mark));
            // The other item of the pair follows.
            for (QObject* parent : {item->parent()})
                if (auto* menu = qobject_cast<QMenu*>(parent))
                    for (QAction* other : menu->actions())
                        if (other != item && actionName(other) == action && editCommandTag(other) == -tag)
                            other->setText(commentTitle(tag == 1 ? QStringLiteral("CommentMark_Remove")
                                                                 : QStringLiteral("CommentMark_Prepend"),
                                                        mark));
            titledCommentMark() = mark;
        }
        // Commenting out is possible on any line. Removing is enabled only if tag 0, the query
        // form of the shift, finds a line in the selected block that starts with the mark; an
        // empty mark therefore disables it.
        return tag == 1 || shift_LinesByString_forTag(mark, 0);
    }
    if (action == QLatin1String("insertTabsAtSelection:"))
        return tag != -1 || shift_LinesByString_forTag(QStringLiteral("\t"), 0);
    if (action == QLatin1String("toggleMonoStyled:")) {
        setItemState(item, isMonoStyled() ? 1 : 0);
        return true;
    }
    // Clearing is offered unless the text is already plain: all the bits in 62 uniform, no face,
    // the base font size, and colours either absent or black on white. A mixed selection fails the
    // first test, so the item stays enabled.
    if (action == QLatin1String("clearTextStyle:")) {
        uint32_t common = 0;
        const PlistDict attrs = menuStyleFlagsForModes_common(62, &common);
        const ZBQDStylePtr s = qdStyleFromAttributes(attrs, 62);
        double size = fontSizeOfAttributes(attrs);
        // Attributes without an explicit size count as base size; otherwise unstyled text would
        // look as if it had something to clear.
        if (!attrs.contains(ZAttr::FontSize))
            size = fontBaseSize();
        const bool plain = (common & 62) == 62 && s->qdFace() == 0 && std::abs(size - fontBaseSize()) < 0.01 &&
                           (!s->charColor() || colorIsBlack(s->charColor())) &&
                           (!s->backColor() || colorIsWhite(s->backColor())) &&
                           (!s->frameColor() || colorIsWhite(s->frameColor()));
        return !plain;
    }
    if (action == QLatin1String("scaleFontSizes:"))
        return isRichText() && sel.length > 0;
    if (action == QLatin1String("changeViewScaling:"))
        return updateViewScalingMenuItem(item, mSizingScale);
    if (action == QLatin1String("toggleContinuousSpellChecking:")) {
        setItemState(item, mContinuousSpelling ? 1 : 0);
        return true;
    }
    if (action == QLatin1String("performStyleMarkAction:")) {
        // Tag 1 copies, so it needs a selection; tag 2 pastes, so it needs text on the clipboard.
        // The other tags are always enabled.
        if (tag == 1)
            return sel.length > 0;
        if (tag == 2)
            return QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText();
        return true;
    }
    if (action == QLatin1String("pasteStyle:")) {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        // Only formats that can carry styling count; a clipboard with nothing but plain text has
        // no style to paste.
        return data && (data->hasFormat(kZMimeRTF) || data->hasHtml() || data->hasFormat(kZMimeStyles));
    }
    *handled = false;
    return true;
}

// ---- deleting

void ZBEditView::deleteSelectedRanges(const std::vector<ZRange>& ranges)
{
    // Empty ranges are dropped first, so a plain caret leaves the text and the undo stack
    // untouched.
    std::vector<ZRange> sorted;
    for (const ZRange& r : ranges)
        if (r.length > 0)
            sorted.push_back(r);
    if (sorted.empty())
        return;
    std::sort(sorted.begin(), sorted.end(), [](const ZRange& a, const ZRange& b) { return a.location < b.location; });
    breakUndoCoalescing();
    // Ranges go in ascending order, each paired with an empty string. The caret lands at the start
    // of the first one, a position that stays valid because nothing before it is removed: deleting
    // {10, 3} and {2, 4} leaves it at 2. Breaking coalescing on both sides keeps the deletion
    // apart from typing before and after it.
    replaceRanges_withStrings_undoKey(sorted, QStringList(qsizetype(sorted.size()), QString("")),
                                      {sorted.front().location, 0}, QStringLiteral("Clear"));
    breakUndoCoalescing();
}

// ---- shifting lines

bool ZBEditView::shift_LinesByString_forTag(const QString& stringIn, int tag)
{
    // Tag 1 inserts the string at the start of each line, tag 0 only reports whether some line
    // starts with it, and any other tag removes it. An empty string is refused because every line
    // would match it.
    if (stringIn.isEmpty())
        return false;
    const QString string = normalizedPastedString(stringIn);
    const ZRange sel = selectedRange();
    const uint64_t n = textLength();
    const uint64_t blockStart = paragraphRangeAtCharIndex(sel.location).location;
    // The block ends with the line of the last selected character, not the position after it. In
    // "ab\ncd", selecting the first line with its break is {0, 3}; last is then 2, still on the
    // first line, so "cd" is left alone.
    const uint64_t last = sel.length > 0 ? sel.location + sel.length - 1 : sel.location;
    const ZRange lastParagraph = paragraphRangeAtCharIndex(std::min(last, n));
    const uint64_t blockEnd = std::max(blockStart, lastParagraph.location + lastParagraph.length);
    const QString text = plainString();
    std::vector<ZRange> ranges;
    QStringList strings;
    // Every line of the block; an empty last line counts as one.
    for (uint64_t p = blockStart;;) {
        if (tag == 1) {
            // Insertion doesn't look at what the line already holds, so commenting out twice gives
            // two marks, and each removal takes one away again.
            ranges.push_back({p, 0});
            strings << string;
        } else if (QStringView(text).mid(qsizetype(p)).startsWith(string)) {
            // The query stops at the first match, before anything is edited, which makes it cheap
            // enough for menu validation.
            if (tag == 0)
                return true;
            ranges.push_back({p, uint64_t(string.size())});
            strings << QString("");
        }
        const ZRange para = paragraphRangeAtCharIndex(p);
        const uint64_t next = para.location + para.length;
        // next <= p catches a paragraph of zero length at the end of the text, which would
        // otherwise loop forever. The current line has been handled by this point, so a caret on
        // an empty last line still gets its mark.
        if (next <= p || next >= blockEnd || next >= n)
            break;
        p = next;
    }
    if (tag == 0 || ranges.empty())
        return false;
    int64_t growth = 0;
    // The sum is signed because removal shrinks the block. It lets the new selection cover the
    // same lines afterwards: three lines at {10, 30} become {10, 36} when "//" is inserted, and
    // {10, 24} when it is removed from all three.
    for (size_t i = 0; i < ranges.size(); ++i)
        growth += int64_t(strings[qsizetype(i)].size()) - int64_t(ranges[i].length);
    const ZRange after{blockStart, uint64_t(int64_t(blockEnd - blockStart) + growth)};
    breakUndoCoalescing();
    const bool done = replaceRanges_withStrings_undoKey(ranges, strings, after, QStringLiteral("Replace"));
    breakUndoCoalescing();
    return done;
}

// ---- styles

PlistDict ZBEditView::monoStyleDictionary(const ZBQDStyle& style, uint32_t flags)
{
    // Only the flagged parts are written, under the keys that
    // private_setMonoTextAttributes_forStyleFlags reads back. A flagged colour that is null gets
    // no key.
    PlistDict d;
    if (flags & kZStyleSize)
        d.set(QStringLiteral("size"), PlistValue(style.fontSize()));
    if (flags & kZStyleFace)
        d.set(QStringLiteral("face"), PlistValue(int64_t(style.qdFace())));
    auto put = [&](uint32_t flag, const char* key, const ZColorPtr& c) {
        if ((flags & flag) && c)
            d.set(QString::fromLatin1(key), PlistValue(std::shared_ptr<const PlistObject>(c)));
    };
    put(kZStyleForeColor, "color", style.charColor());
    put(kZStyleBackColor, "back", style.backColor());
    put(kZStyleFrameColor, "frame", style.frameColor());
    return d;
}

// The two vectors run in parallel, one styled piece per range. Only attributes may differ from the
// document, not the length of the text, since the same ranges are used again for undo and redo.
// Asking permission is left to the callers.
void ZBEditView::setStyledRuns_inRanges(const std::vector<ZRange>& ranges, const std::vector<ZAttrString>& styled)
{
    std::vector<ZAttrString> before;
    before.reserve(ranges.size());
    for (const ZRange& r : ranges)
        before.push_back(attributedSubstring(document(), r));
    // The mode is fixed now and kept in the undo step, so undo and redo write attributes the way
    // the edit did even if the view has changed mode since.
    const bool mono = !mRichText;
    auto apply = [](ZBEditView* view, const std::vector<ZRange>& rs, const std::vector<ZAttrString>& texts, bool m) {
        QTextCursor block(view->document());
        // One edit block for all ranges makes the document treat them as a single change instead
        // of one for each range.
        block.beginEditBlock();
        for (size_t i = 0; i < rs.size(); ++i)
            setAttributesInDocument(view->document(), rs[i], texts[i], m);
        block.endEditBlock();
        view->viewport()->update();
    };
    apply(this, ranges, styled, mono);
    if (!ZEditUndoDisabler::isDisabled(this)) {
        // The step may outlive the view. The QPointer turns null when the view is destroyed, and
        // both closures then do nothing.
        QPointer<ZBEditView> self(this);
        pushUndoStep(
            [self, ranges, before, mono, apply] {
                if (!self)
                    return;
                apply(self, ranges, before, mono);
                // front() needs at least one range; both callers here return early when they have
                // none.
                self->selectAndShowRange(ranges.front());
                self->private_didChangeText();
            },
            [self, ranges, styled, mono, apply] {
                if (!self)
                    return;
                apply(self, ranges, styled, mono);
                self->private_didChangeText();
            });
    }
}

void ZBEditView::internal_setTextStyle_inRanges(const std::vector<ZRange>& ranges, const ZBQDStyle& style, uint8_t off,
                                                uint32_t flags)
{
    // Permission is asked once for all non-empty ranges together, so a refusal leaves every one of
    // them unchanged.
    std::vector<ZRange> rs;
    for (const ZRange& r : ranges)
        if (r.length > 0)
            rs.push_back(r);
    if (rs.empty() || !private_shouldChangeTextInRanges_replacementStrings(rs, nullptr))
        return;
    // Pairs each distinct old attribute set with its restyled result. The list is shared by all
    // ranges, so a long text that alternates between a few styles converts each of them once.
    std::vector<std::pair<PlistDict, PlistDict>> cache;
    std::vector<ZAttrString> styled;
    for (const ZRange& r : rs) {
        ZAttrString text = attributedSubstring(document(), r);
        // Runs are collected before any is changed, because setting attributes during the
        // enumeration would alter the runs being walked.
        std::vector<std::pair<ZRange, PlistDict>> runs;
        text.enumerateRuns({0, uint64_t(text.length())},
                           [&](const PlistDict& d, ZRange run) { runs.emplace_back(run, d); });
        ZAttrString::EditingBatch batch(text);
        for (const auto& [run, old] : runs) {
            const PlistDict* made = nullptr;
            for (const auto& [k, v] : cache)
                if (k == old) {
                    made = &v;
                    break;
                }
            if (!made) {
                PlistDict now = old;
                applyQDStyleToAttributes(now, flags, style, off);
                cache.emplace_back(old, std::move(now));
                // This points into the vector and is good only until the next emplace_back, which
                // may move the elements; it is used below, before another run can add one.
                made = &cache.back().second;
            }
            text.setAttributes(*made, run);
        }
        styled.push_back(std::move(text));
    }
    setStyledRuns_inRanges(rs, styled);
}

// Applies to the whole text whatever the selection is. Faces in the dictionary are absolute, the
// complete face wanted, and are turned here into the bits to add and the bits to drop.
void ZBEditView::private_setMonoTextAttributes_forStyleFlags(const PlistDict& dictionary, uint32_t flagsIn)
{
    const uint64_t n = textLength();
    if (n == 0 || !private_shouldChangeTextInRange_replacementString({0, n}, nullptr))
        return;
    uint32_t flags = flagsIn;
    uint32_t common = 0;
    const PlistDict current = menuStyleFlagsForModes_common(flags, &common);
    const uint8_t currentFace = qdFaceFromAttributes(current);
    ZBQDStyle s;
    uint8_t off = 0;
    if (flags & kZStyleSize) {
        if (const PlistValue* v = dictionary.number_ForKey(QStringLiteral("size")))
            s.setFontSize(v->real().value_or(0));
        else
            flags &= ~uint32_t(kZStyleSize);
    }
    if (flags & kZStyleFace) {
        if (const PlistValue* v = dictionary.number_ForKey(QStringLiteral("face"))) {
            const uint8_t given = uint8_t(v->integer().value_or(0) & 0x7F);
            // With a current face of 3 and a given face of 6, off is 1 and the bits to set are 4;
            // bit 2, present in both, is left as it is, and the result is 6.
            off = uint8_t(currentFace & ~given);
            s.setQdFace(uint8_t(given & ~currentFace));
        } else {
            flags &= ~uint32_t(kZStyleFace);
        }
    }
    // Colours keep their flag even without a key, unlike size and face, so the style is applied
    // with whatever colorOfAttributes gives for a missing one.
    auto colour = [&](const char* key) -> ZColorPtr { return colorOfAttributes(dictionary, QString::fromLatin1(key)); };
    if (flags & kZStyleForeColor)
        s.setCharColor(colour("color"));
    if (flags & kZStyleBackColor)
        s.setBackColor(colour("back"));
    if (flags & kZStyleFrameColor)
        s.setFrameColor(colour("frame"));
    internal_setTextStyle_inRanges({{0, n}}, s, off, flags);
    private_didChangeText();
}

// Colours and size are set as given, while faces toggle against what the selection has in common.
// The typing attributes change too, so the style also reaches text typed next, even when nothing
// is selected.
void ZBEditView::toggleStyle_forStyleFlags(const ZBQDStyle& style, uint32_t flags)
{
    breakUndoCoalescing();
    ZBQDStyle s = style;
    uint8_t off = 0;
    uint8_t newFace = 0;
    if (flags & kZStyleFace) {
        if (s.qdFace() == 0) {
            // A face of 0 asks for plain text: all seven face bits are switched off.
            off = 127;
        } else {
            uint32_t common = 0;
            const PlistDict attrs = menuStyleFlagsForModes_common(kZStyleFace, &common);
            const uint8_t commonFace = (common & kZStyleFace) ? qdFaceFromAttributes(attrs) : 0;
            // If any requested bit is already common to the selection, the requested bits are
            // turned off; otherwise they are turned on. A face that isn't uniform counts as 0, so
            // a partly bold selection becomes bold throughout.
            if ((common & kZStyleFace) && (commonFace & s.qdFace())) {
                off = s.qdFace();
                s.setQdFace(0);
            }
            // The resulting complete face, needed only for mono-styled text. With a common face of
            // 3, requesting 1 gives off 1 and newFace 2; with a common face of 2 it gives newFace
            // 3.
            newFace = uint8_t((s.qdFace() | commonFace) & ~off);
        }
    }
    PlistDict typing = typingAttributes();
    applyQDStyleToAttributes(typing, flags, s, off);
    setTypingAttributes(typing);
    // Everything pushed up to endUndoGroup is undone as one "Style" step.
    beginUndoGroup(QStringLiteral("Style"));
    if (mRichText) {
        internal_setTextStyle_inRanges(selectedRanges(), s, off, flags);
    } else if (textLength() > 0) {
        // Rich text takes the change as bits to add and drop, but the mono path expects the
        // complete face and works out the difference itself, so the face is replaced here.
        s.setQdFace(newFace);
        private_setMonoTextAttributes_forStyleFlags(monoStyleDictionary(s, flags), flags);
    }
    // Mono-styled text is drawn with the font pair, so a new size has to go into the pair as well.
    if (!mRichText && (flags & kZStyleSize) && s.fontSize() > 0 && mBiFont)
        setBiFont(ZBBiFont::biFontByReplacingWithSize(mBiFont, s.fontSize()));
    endUndoGroup();
    breakUndoCoalescing();
    updateStyleMenus();
}

void ZBEditView::applyZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags)
{
    // The scroll position is taken before the style changes, since new sizes can move the lines,
    // and is put back afterwards.
    const PlistValue scroll = scrollInfo();
    toggleStyle_forStyleFlags(style, flags);
    restoreScrollInfo(scroll);
    updateStyleMenus();
}

void ZBEditView::clearTextStyle()
{
    // Only the size is set on the new style. 62 is 63 without its lowest bit, the same mask
    // validateEditItem uses to decide whether there is anything to clear.
    ZBQDStyle s;
    s.setFontSize(fontBaseSize());
    applyZBQDStyle_forStyleMode(s, 62);
}

void ZBEditView::pasteStyle()
{
    const ZBFileRefPtr doc = docFRef();
    std::optional<ZBText> text = text_FromPboard_forDocFRef(QApplication::clipboard()->mimeData(), doc.get());
    if (!text || !text->isAttributed() || text->length() == 0)
        return;
    const ZAttrString& styled = text->attributedString();
    const ZRange all{0, uint64_t(styled.length())};
    uint32_t flags = 0;
    // Only attributes shared by the whole clipboard text are taken over. If it has one colour but
    // two sizes, the colour is applied and the selection keeps its own sizes.
    const ZBQDStylePtr common = commonQDStyleOfRanges(styled, &all, 1, 63, &flags);
    if (!common || flags == 0)
        return;
    applyZBQDStyle_forStyleMode(*common, flags);
}

void ZBEditView::toggleMonoStyled()
{
    setMonoStyled(!isMonoStyled());
}

// ---- font sizes

void ZBEditView::upDownFontSize(bool up)
{
    // The factors are the square root of 1.2 and its reciprocal, so two steps up enlarge by a
    // fifth and a step down undoes a step up, apart from rounding. In the mono branch sizes are
    // rounded to whole numbers: 12 goes to 13.15 and becomes 13, and back down 11.87 becomes 12.
    const double factor = up ? 1.0954451150103321 : 0.9128709291752769;
    if (!mRichText) {
        // The pair draws mono-styled text: its size is the text's.
        if (textLength() > 0 && mBiFont &&
            private_shouldChangeTextInRange_replacementString({0, textLength()}, nullptr))
            setBiFont(ZBBiFont::biFontByReplacingWithSize(mBiFont, std::round(mBiFont->fontSize() * factor)));
        return;
    }
    receiveFontsScale(factor);
}

void ZBEditView::receiveFontsScale(double factor)
{
    std::vector<ZRange> ranges;
    for (const ZRange& r : selectedRanges())
        if (r.length > 0)
            ranges.push_back(r);
    if (ranges.empty())
        return;
    // scaledFontRuns fills runs and fonts side by side, one font for each run, which is the
    // pairing the next call checks.
    const ZAttrString text = textStorage();
    std::vector<ZRange> runs;
    std::vector<ZSizedFontRef> fonts;
    scaledFontRuns(text, ranges, &runs, &fonts, factor);
    private_ChangeFontSizes_inRanges(fonts, runs);
}

void ZBEditView::private_ChangeFontSizes_inRanges(const std::vector<ZSizedFontRef>& fonts,
                                                  const std::vector<ZRange>& ranges)
{
    if (ranges.empty() || fonts.size() != ranges.size() ||
        !private_shouldChangeTextInRanges_replacementStrings(ranges, nullptr))
        return;
    // The fonts are set on a copy of the whole text, so that the ranges can be used as document
    // positions; the restyled pieces are then cut out and handed over for the undoable change.
    ZAttrString whole = textStorage();
    applyFontRuns(whole, ranges, fonts);
    std::vector<ZAttrString> styled;
    styled.reserve(ranges.size());
    for (const ZRange& r : ranges)
        styled.push_back(whole.substring(r));
    setStyledRuns_inRanges(ranges, styled);
    private_didChangeText();
    updateStyleMenus();
}

// ---- style marks

void ZBEditView::performStyleMarkAction(int tag)
{
    const QString mark = styleMark();
    if (tag == 9) {
        std::shared_ptr<ZBInputDlog> dialog = ZBInputDlog::inputDialogWithKey(QStringLiteral("Input_StyleMark"));
        if (!dialog)
            return;
        const QVariant answer = dialog->runModalForValue(QVariant(mark));
        const QString value = answer.toString();
        // An empty answer keeps the old mark, since an empty one couldn't be told from ordinary
        // text.
        if (!value.isEmpty() && styleMarkAccess().set)
            styleMarkAccess().set(value);
        return;
    }
    if (tag == 1) {
        const ZRange sel = selectedRange();
        if (sel.length == 0)
            return;
        // The clipboard takes ownership of the data object in setMimeData, so it isn't deleted
        // here.
        auto* data = new QMimeData;
        data->setText(styleMarkTextOfRange(textStorage(), sel, mark, fontBaseSize()));
        QApplication::clipboard()->setMimeData(data);
        return;
    }
    if (tag == 2) {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        // Tested again although validation did so, because the clipboard can change between
        // opening the menu and choosing the item.
        if (!data || !data->hasText())
            return;
        const ZBFileRefPtr doc = docFRef();
        ZAttrString text = attributedTextFromStyleMarks(data->text(), mark, doc.get(), fontBaseSize());
        // The parsed text is fitted to the view's font pair before it goes in, so the insertion
        // and its fonts are one replacement.
        if (mBiFont)
            fixBiFontInRange(&text, {0, uint64_t(text.length())}, *mBiFont);
        smartReplaceRange_withText_smartFlag(selectedRange(), ZBText::textWithStr_isMutable(text, true), false);
        // The name is set after the replacement, once there is a step for it to apply to.
        setActionNameWithUndoKey(QStringLiteral("Paste"));
    }
}

// ---- marks

void ZBEditView::receiveMarkName_menukey_atCharIndex(const QString& name, const QString& key, uint64_t index)
{
    // Stays empty when the name is empty, and setMark_atIndex is then called with no mark.
    // Otherwise the record holds a title of at most 255 UTF-16 units and, if given, the menu key.
    std::optional<PlistDict> mark;
    if (!name.isEmpty()) {
        PlistDict record;
        record.set(QStringLiteral("title"), PlistValue(name.left(255)));
        if (!key.isEmpty())
            record.set(QStringLiteral("key"), PlistValue(key));
        mark = record;
    }
    setMark_atIndex(mark, index);
    setActionNameWithUndoKey(QStringLiteral("Mark"));
    if (ZBLineNumView* ruler = lineNumView())
        ruler->update();
}

bool ZBEditView::reportStyle(ZBStyleReport* report) const
{
    uint32_t common = 0;
    const PlistDict attrs = menuStyleFlagsForModes_common(62, &common);
    const ZBQDStylePtr s = qdStyleFromAttributes(attrs, 62);
    report->style = *s;
    // Mono-styled text always reports the base size. Rich text without a font in its attributes
    // still reports the size found there.
    if (!fontOfAttributes(attrs) || !mRichText)
        report->style.setFontSize(mRichText ? fontSizeOfAttributes(attrs) : fontBaseSize());
    // validFlags marks the attributes that are uniform over the selection; the others hold no
    // single value to show.
    report->validFlags = common & 62;
    report->enabledFlags = 63;
    report->fontBaseSize = fontBaseSize();
    report->showsTeXSizes = mRichText && isTeXMode();
    return true;
}

// A cheap fingerprint of what the reported style depends on: selection, undo state, text length,
// mode and document revision. Comparing two serials shows whether the style may have changed
// without collecting attributes. It is a hash, so equal values are very strong evidence but no
// proof.
uint64_t ZBEditView::styleSerial() const
{
    const ZRange sel = selectedRange();
    const QUndoStack* stack = undoStack();
    uint64_t h = 1469598103934665603ull;
    for (uint64_t v : {sel.location, sel.length, uint64_t(stack->index()), uint64_t(stack->count()), textLength(),
                       uint64_t(mRichText), uint64_t(document()->revision())}) {
        // Each value is xored in before the multiplication, so the order counts: a selection of
        // {3, 5} hashes differently from {5, 3}.
        h ^= v + 0x9E3779B97F4A7C15ull;
        h *= 1099511628211ull;
    }
    // Setting the lowest bit means the result is never 0, which leaves 0 free to stand for no
    // serial yet.
    return h | 1;
}
