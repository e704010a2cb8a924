/*
 * Puts the content of a chosen menu item, or any macro or template text, into an edit view and
 * then places the caret. A macro goes through the expander and replaces the selection; a template
 * goes in unexpanded behind the selection. Both paths cut the view's selection back to the text it
 * really holds, insert through the view with an undo key, and set the caret last, since the
 * positions count in the changed text.
 */
#include "ZMacroText.h"

#include "StringUtils.h"
#include "ZBBookMenu.h"
#include "ZBEditView.h"
#include "ZRange.h"

#include <QAction>
#include <QString>
#include <QVariant>

namespace {

bool isMacroLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

}  // namespace

ZMacroApplyer::ZMacroApplyer() : ZSubsStr(QStringLiteral("/")), caretMark(NSNotFound) {}

// A mark adds nothing to the output, so the output's length at that moment is its position.
// "a/|bc/|d" puts the marks at 1 and 3: caretMark 1, selectionLength 2. A third mark measures
// again from the first.
void ZMacroApplyer::substitute(QChar letter)
{
    if (letter != u'|') {
        ZSubsStr::substitute(letter);
        return;
    }
    const uint64_t here = uint64_t(result().size());
    if (caretMark == NSNotFound)
        caretMark = here;
    else
        selectionLength = here - caretMark;
}

void applyMacroText(const QString& text, ZBEditView* view)
{
    if (!view || text.isNull())
        return;
    const QString macro = normalizedPastedString(text);
    const ZRange selection = view->selectedRange();
    if (selection.isNotFound())
        return;
    const QString plain = view->plainString();
    const uint64_t length = uint64_t(plain.size());
    const uint64_t location = std::min(selection.location, length);
    // With 10 characters, a selection {8, 5} becomes {8, 2}.
    const ZRange range{location, std::min(selection.length, length - location)};
    const QString selected = plain.mid(qsizetype(range.location), qsizetype(range.length));
    ZMacroApplyer applyer;
    const QString expansion = applyer.expand(macro, selected);
    view->insertString_atRange_smartFlag_undoKey(expansion, range, false, QStringLiteral("Replace"));
    // The marks count from the start of the expansion, so the insertion point is added to them.
    if (applyer.caretMark == NSNotFound)
        view->setSelectedRange({range.location + uint64_t(expansion.size()), 0});
    else
        view->setSelectedRange({range.location + applyer.caretMark, applyer.selectionLength});
}

void insertTemplateText(const QString& text, ZBEditView* view)
{
    if (!view || text.isEmpty())
        return;
    const ZRange selection = view->selectedRange();
    const uint64_t before = uint64_t(view->plainString().size());
    const uint64_t insertion = selection.isNotFound() ? before : std::min(selection.end(), before);
    view->setSelectedRange({insertion, 0});
    view->insertString_atRange_smartFlag_undoKey(text, {insertion, 0}, false, QStringLiteral("Replace"));
    const uint64_t after = uint64_t(view->plainString().size());
    // Measured as the growth of the document, not as the length of the given text.
    const uint64_t insertedEnd = insertion + (after - before);
    // The first line of the inserted text that holds nothing but its line end gets the caret.
    uint64_t index = insertion;
    while (index < after) {
        const ZRange paragraph = view->paragraphRangeAtCharIndex(index);
        // An empty paragraph would not move the index on, and the loop would not end.
        if (paragraph.length == 0)
            break;
        // For "a\n\nb" inserted at 0 the paragraphs are {0, 2} and {2, 1}; the caret goes to 2.
        if (paragraph.length == 1 && paragraph.end() <= insertedEnd &&
            isMacroLineEnd(view->plainString().at(qsizetype(paragraph.location)))) {
            view->setSelectedRange({paragraph.location, 0});
            return;
        }
        if (paragraph.end() >= insertedEnd)
            break;
        index = paragraph.end();
    }
}

namespace {

QString menuItemContent(const QAction* item)
{
    // Null means no text content, which the callers tell apart from an empty one.
    const QVariant content = item ? menuItemInfoValue(item, QStringLiteral("@HierMenuItemContent")) : QVariant();
    return content.typeId() == QMetaType::QString ? content.toString() : QString();
}

}  // namespace

void applyTemplateMenuItem(QAction* item, ZBEditView* view)
{
    const QString content = menuItemContent(item);
    if (!content.isNull())
        insertTemplateText(content, view);
}

void applyMacroMenuItem(QAction* item, ZBEditView* view)
{
    const QString content = menuItemContent(item);
    if (!content.isNull())
        applyMacroText(content, view);
}
