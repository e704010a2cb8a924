// The reference menu: the occurrences of the selected text (or of the one chosen last) in the
// document or in every source of its book, each with the text around it; choosing one shows it,
// opening its sub-file when needed. Its designed items highlight the occurrences of the
// document's own text or remove the highlight.
#include "ZBButtonMenu.h"

#include "StringUtils.h"
#include "ZBBook.h"
#include "ZBDocument.h"
#include "ZBEditView.h"
#include "ZMenuUtils.h"
#include "ZBFindGlue.h"
#include "ZBTeXJob.h"
#include "ZMainPrefs.h"
#include "ZStrSearch.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace {

constexpr uint32_t kReferenceCaseInsensitive = 1;
// The scan turns on folded matching when either of these bits is set, so case and diacritics are
// ignored together or not at all.
constexpr uint32_t kReferenceDiacriticInsensitive = 128;
// Limit for the highlighting alone; the menu takes its own limit from a preference.
constexpr int64_t kReferenceHiliteMax = 10000;

// Kana, kanji, Hangul and the other scripts of East Asia compare as they stand: their voiced
// and composed forms are letters of their own there.
bool referenceCharStandsAsIs(char16_t c)
{
    // Surrogate halves are left alone because folding works on single UTF-16 units, so a character
    // outside the BMP matches only the same pair.
    return (c >= 0x2E80 && c < 0xFF00) || (c >= 0xAC00 && c < 0xD7A4) || QChar::isSurrogate(c);
}

// The character as a search blind to case and diacritics sees it; 0 for a combining mark.
char16_t foldReferenceChar(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    // This test has to come before the one for marks: U+3099, the combining voiced sound mark,
    // lies in the range and must be compared, not skipped.
    if (referenceCharStandsAsIs(c))
        return c;
    QChar q(c);
    if (q.isMark())
        return 0;
    // Each round keeps the first character of a canonical decomposition, the base letter: É gives
    // E and U+0301, E does not decompose further, and the case folding below makes it e. The
    // repetition serves bases that are themselves composed.
    for (int depth = 0; depth < 4 && q.decompositionTag() == QChar::Canonical; ++depth) {
        const QString d = q.decomposition();
        if (d.isEmpty())
            break;
        q = d.at(0);
    }
    return q.toCaseFolded().unicode();
}

// Finds one label in one text. The text and label are set before the first search, and blind may
// be true only with a non-empty folded label, because next reads its first character.
struct ReferenceMatcher {
    QString text;
    QString label;
    std::u16string folded;  // the label as the blind search sees it
    bool blind = false;
    ZAttrString words;  // for the word boundaries, made on first use
    bool haveWords = false;

    // The end of a blind match at i, -1 when none.
    qsizetype blindMatchAt(qsizetype i) const
    {
        const qsizetype n = text.size();
        qsizetype j = i;
        size_t k = 0;
        while (k < folded.size()) {
            if (j >= n)
                return -1;
            const char16_t f = foldReferenceChar(text.at(j).unicode());
            // A mark met inside a match belongs to the letter before it and is passed over. At the
            // very start it has no such letter in the match, so no match begins on a mark.
            if (f == 0) {
                if (j == i)
                    return -1;
                ++j;  // a combining mark of the character before
                continue;
            }
            if (f != folded[k])
                return -1;
            ++j;
            ++k;
        }
        // Marks after the last letter are taken in too, so the range does not cut an accent from
        // its letter: the label "cafe" matches all five units of "cafe" followed by U+0301.
        while (j < n && foldReferenceChar(text.at(j).unicode()) == 0)
            ++j;
        return j;
    }

    // The next occurrence from the index, {n, 0} when none.
    ZRange next(qsizetype from) const
    {
        const qsizetype n = text.size();
        if (!blind) {
            const qsizetype at = text.indexOf(label, from, Qt::CaseSensitive);
            return at < 0 ? ZRange{uint64_t(n), 0} : ZRange{uint64_t(at), uint64_t(label.size())};
        }
        const char16_t first = folded.front();
        // A character that stands as it is folds to itself, so indexOf can jump to it without
        // folding everything in between.
        const bool direct = referenceCharStandsAsIs(first);
        for (qsizetype i = from; i < n; ++i) {
            if (direct) {
                i = text.indexOf(QChar(first), i);
                if (i < 0)
                    break;
            } else if (foldReferenceChar(text.at(i).unicode()) != first) {
                continue;
            }
            const qsizetype end = blindMatchAt(i);
            if (end > i)
                return {uint64_t(i), uint64_t(end - i)};
        }
        return {uint64_t(n), 0};
    }

    ZRange wordAt(uint64_t index)
    {
        // Built once from the text, so the text must not change after the first word check.
        if (!haveWords) {
            words = ZAttrString(text);
            haveWords = true;
        }
        return wordRangeAtIndex(words, index);
    }
};

}  // namespace

ZBReferenceMenu::ZBReferenceMenu(QWidget* parent) : ZBButtonMenu(parent)
{
    addResponderAction(QStringLiteral("processReferenceMenuItem:"),
                       [this](QObject* sender) { processReferenceMenuItem(qobject_cast<QAction*>(sender)); });
    addResponderAction(QStringLiteral("colorReferenceStrings:"), [this](QObject*) { colorReferenceStrings(); });
    addResponderAction(QStringLiteral("removeReferenceColor:"), [this](QObject*) { removeReferenceColor(); });
}

void ZBReferenceMenu::awakeFromNib()
{
    mStaticItemCount = 3;
}

void ZBReferenceMenu::
    scanEditorWithSearch_options_wordMatch_text_subfile_markLoc_selIndex_references_needsTitles_maxCount(
        const QString& label, uint32_t options, uint8_t wordMatch, const QString& text, int64_t subfile,
        int64_t* markLoc, int64_t* selIndex, std::vector<ZBReference_Info>* references, bool needsTitles,
        int64_t maxCount)
{
    // The limit counts the whole list, not this text's share, because a book search passes the
    // same list through one call for each sub-file.
    if (label.isEmpty() || text.isEmpty() || int64_t(references->size()) >= maxCount)
        return;
    ReferenceMatcher matcher;
    matcher.text = text;
    matcher.label = label;
    if (options & (kReferenceCaseInsensitive | kReferenceDiacriticInsensitive)) {
        for (QChar c : label)
            if (const char16_t f = foldReferenceChar(c.unicode()))
                matcher.folded.push_back(f);
        // A label made of combining marks alone folds to nothing; it is then searched exactly, as
        // it stands.
        matcher.blind = !matcher.folded.empty();
    }
    const int64_t leftWidth = std::max<int64_t>(
        0, heldPrefInteger(QStringLiteral("Edit.Menu"), QStringLiteral("reference menu left width"), 6));
    const int64_t width =
        std::max<int64_t>(1, heldPrefInteger(QStringLiteral("Edit.Menu"), QStringLiteral("auto menus width"), 50));
    const qsizetype n = text.size();
    qsizetype from = 0;
    while (from < n && int64_t(references->size()) < maxCount) {
        const ZRange found = matcher.next(from);
        if (found.length == 0)
            break;
        const uint64_t end = found.location + found.length;
        // Each requested edge must coincide with the edge of the word there. With both flags,
        // "cat" in "concat cat" is found at 3, but its word covers 0 to 6, so the search goes on
        // from max(6, 4) = 6 and accepts the occurrence at 7. The found location plus 1 guarantees
        // progress whatever word range comes back.
        if (wordMatch & (kWordStart | kWordEnd)) {
            const ZRange startWord = (wordMatch & kWordStart) ? matcher.wordAt(found.location) : found;
            const ZRange endWord = (wordMatch & kWordEnd) ? matcher.wordAt(end - 1) : found;
            if (startWord.location != found.location || endWord.location + endWord.length != end) {
                from = qsizetype(std::max(startWord.location + startWord.length, found.location + 1));
                continue;
            }
        }
        QString title;
        if (needsTitles) {
            // The title starts leftWidth characters before the occurrence, or at the start of the
            // text when there are fewer. With the defaults 6 and 50, an occurrence at 100 takes
            // its title from 94 to 144, and one at 3 starts at 0; the end of the text can shorten
            // it.
            const qsizetype start =
                qsizetype(found.location) - qsizetype(std::min<uint64_t>(found.location, uint64_t(leftWidth)));
            title = menuTitleFromText(text.mid(start, qsizetype(std::min<int64_t>(width, n - start))));
        }
        // Picks the first occurrence at or after the mark, which is the selection itself when it
        // matches. The mark then becomes -1, so later occurrences cannot replace the choice.
        if (selIndex && markLoc && *markLoc >= 0 && int64_t(found.location) >= *markLoc) {
            *selIndex = int64_t(references->size());
            *markLoc = -1;
        }
        references->emplace_back(title, subfile, found);
        // Going on from the end keeps occurrences from overlapping: "aa" in "aaaa" is listed at 0
        // and 2, not at 1.
        from = qsizetype(end);
    }
}

std::optional<std::vector<ZBReference_Info>> ZBReferenceMenu::referenceListWithTitles_selIndex_forBook_maxCount(
    bool titles, int64_t* selIndex, ZBBook* book, int64_t maxCount)
{
    // No value means there was no view or no label to look for; an empty list means the label was
    // not found. The label used stays in mCurrentLabel, from where choosing an item makes it the
    // remembered one.
    if (selIndex)
        *selIndex = -1;
    ZBEditView* view = targetEditView();
    if (!view)
        return std::nullopt;
    const ZRange selection = view->selectedRange();
    if (selection.length > 0)
        mCurrentLabel = view->textStorage(selection).string();
    else if (!mUsedLabel.isEmpty())
        mCurrentLabel = mUsedLabel;
    else
        return std::nullopt;
    const Qt::KeyboardModifiers mods = pressModifiers();
    // Alt held down asks for an exact comparison and Shift for whole words; the two can be
    // combined.
    const uint32_t options = (mods & Qt::AltModifier) ? 0 : kReferenceCaseInsensitive | kReferenceDiacriticInsensitive;
    const uint8_t wordMatch = (mods & Qt::ShiftModifier) ? uint8_t(kWordStart | kWordEnd) : uint8_t(0);
    std::vector<ZBReference_Info> list;
    if (book) {
        ZBDocument* own = targetDocument();
        for (int64_t i = 0; i < book->numSubfiles() && int64_t(list.size()) < maxCount; ++i) {
            ZBTeXDocument* opened = nullptr;
            const QString text = textOfBookSubfile(book, i, &opened);
            // Stays -1 for the other sub-files, since the selection's location means something
            // only in the target document's own text.
            int64_t mark = -1;
            if (opened && own && dynamic_cast<ZBDocument*>(dynamic_cast<ZDocument*>(opened)) == own)
                mark = int64_t(selection.location);
            scanEditorWithSearch_options_wordMatch_text_subfile_markLoc_selIndex_references_needsTitles_maxCount(
                mCurrentLabel, options, wordMatch, text, i, &mark, selIndex, &list, titles, maxCount);
        }
    } else {
        int64_t mark = int64_t(selection.location);
        // Sub-file -1 stands for the target document itself; processReferenceMenuItem relies on
        // that sign.
        scanEditorWithSearch_options_wordMatch_text_subfile_markLoc_selIndex_references_needsTitles_maxCount(
            mCurrentLabel, options, wordMatch, view->string(), -1, &mark, selIndex, &list, titles, maxCount);
    }
    return list;
}

void ZBReferenceMenu::setupItems()
{
    putbackItems();
    // The entries and the items go together: each item carries its index into mBuilt, so stale
    // entries must not outlast a rebuild.
    mBuilt.clear();
    QMenu* m = menu();
    if (!m)
        return;
    validateMenu();
    ZBDocument* doc = targetDocument();
    int64_t selIndex = -1;
    const std::optional<std::vector<ZBReference_Info>> list = referenceListWithTitles_selIndex_forBook_maxCount(
        true, &selIndex, doc ? doc->mainBook() : nullptr,
        heldPrefInteger(QStringLiteral("Edit.Menu"), QStringLiteral("reference menu max count"), 100));
    const bool any = list && !list->empty();
    if (any) {
        m->addSeparator();
        mBuilt = *list;
        for (size_t i = 0; i < mBuilt.size(); ++i) {
            QAction* item = addOwnItem(mBuilt[i].title(), QStringLiteral("processReferenceMenuItem:"), 0);
            item->setData(qlonglong(i));
            // Only the occurrence at or after the selection gets a check mark; selIndex is still
            // -1 when there is none, which no index equals.
            if (int64_t(i) == selIndex) {
                item->setCheckable(true);
                item->setChecked(true);
            }
        }
    }
    // The second item of the menu works only while occurrences are listed; value(1) gives null
    // when the menu is shorter than that.
    if (QAction* second = m->actions().value(1))
        second->setEnabled(any);
}

void ZBReferenceMenu::processReferenceMenuItem(QAction* item)
{
    ZBDocument* doc = targetDocument();
    if (!doc || !item)
        return;
    // An item without a numeric index, or with one beyond the present entries, is ignored.
    bool ok = false;
    const qlonglong index = item->data().toLongLong(&ok);
    if (!ok || index < 0 || size_t(index) >= mBuilt.size())
        return;
    // Copied, because the completion handler may run after the menu has been rebuilt and mBuilt
    // replaced.
    const ZBReference_Info info = mBuilt[size_t(index)];
    if (info.subfile() < 0) {
        resume_processReferenceMenuItem_info(doc, info);
        return;
    }
    ZBBook* book = doc->mainBook();
    if (!book)
        return;
    // The menu may be gone when the sub-file has opened, so the handler checks this pointer before
    // it uses the menu.
    QPointer<ZBReferenceMenu> self(this);
    book->openSubfileDoc_completionHandler(info.subfile(), [self, info](ZBTeXDocument* opened) {
        if (self)
            self->resume_processReferenceMenuItem_info(dynamic_cast<ZBDocument*>(dynamic_cast<ZDocument*>(opened)),
                                                       info);
    });
}

void ZBReferenceMenu::resume_processReferenceMenuItem_info(ZBDocument* document, const ZBReference_Info& info)
{
    if (!document)
        return;
    // The label is remembered only once there is a document to show, so an opening that fails
    // keeps the earlier one.
    mUsedLabel = mCurrentLabel;
    if (ZBEditView* view = editViewOfDocument(document))
        view->scrollToRange_display(info.range(), true);
    if (QWidget* w = document->window()) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void ZBReferenceMenu::colorReferenceStrings()
{
    ZBEditView* view = targetEditView();
    if (!view)
        return;
    // No book limits the search to the document's own text, and no titles or selected index are
    // needed. Without a label the list has no value, the ranges stay empty and earlier highlights
    // are replaced by none.
    const std::optional<std::vector<ZBReference_Info>> list =
        referenceListWithTitles_selIndex_forBook_maxCount(false, nullptr, nullptr, kReferenceHiliteMax);
    std::vector<ZRange> ranges;
    if (list) {
        ranges.reserve(list->size());
        for (const ZBReference_Info& info : *list)
            ranges.push_back(info.range());
    }
    view->setReferenceHilites(std::move(ranges));
}

void ZBReferenceMenu::removeReferenceColor()
{
    if (ZBEditView* view = targetEditView())
        view->setReferenceHilites({});
}
