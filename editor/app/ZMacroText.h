// Texts that the Template and Macro menus and the edit palette put into an edit view.
//
// A macro text is expanded over the selection: "/#" is the selected text, "/n" (or "/r") a line
// end, "/t" a tab, "//" one slash, and "/|" marks where the caret goes; a second "/|" makes the
// text between the two marks the new selection. A template is inserted after the selection,
// with the caret on its first empty line.
#pragma once

#include "ZSubsStr.h"

#include <cstdint>

class QAction;
class QString;
class ZBEditView;

// The expander of macro texts: the marker "/", the selected text as the given value.
class ZMacroApplyer : public ZSubsStr {
public:
    ZMacroApplyer();

    // Where the first "/|" stood in the output; NSNotFound while there was none.
    uint64_t caretMark;
    // The output between the first and the last "/|"; 0 with fewer than two.
    uint64_t selectionLength = 0;

protected:
    void substitute(QChar letter) override;
};

// Replaces the selection by the expansion of the macro text, as one undo step "Replace", then
// selects as the marks say (after the inserted text without a mark). Nothing without a
// selection.
void applyMacroText(const QString& text, ZBEditView* view);
// Inserts the text at the end of the selection, as one undo step "Replace"; the caret goes to
// the start of the first empty line of the inserted text, else stays after it.
void insertTemplateText(const QString& text, ZBEditView* view);

// The chosen item's content ("@HierMenuItemContent") through the two above; none does nothing.
void applyTemplateMenuItem(QAction* item, ZBEditView* view);
void applyMacroMenuItem(QAction* item, ZBEditView* view);
