// The Conversion menu's action: the chosen item's command (s///, tr///, y///, a "#!! sub
// Perl_Sub($$)" function or a "#!" script) rewrites the selected text, as one undo step.
#pragma once

#include "ZRange.h"

#include <QString>

#include <vector>

class QAction;
class ZBEditView;

// The item's content under "@HierMenuItemContent"; none does nothing.
void applyConversionMenuItem(QAction* item, ZBEditView* view);

// The command over the selected ranges (ascending, not overlapping) of the view: results that
// lie wholly inside one selected range replace their text, the text between the ranges stays.
// One undo step "Replace"; then the ranges, grown or shrunk by their replacements, are
// selected. False when nothing changed.
bool applyConversionCommand(const QString& command, ZBEditView* view, const std::vector<ZRange>& selectedRanges);
