// The editor's documents edit in the TeX-aware editing view: its maker for the document
// windows, and what the view takes from the editor's preferences (the closing pairs, the math
// ranges, the TeX special characters and the folders of the control-sequence names).
#pragma once

// Installed once before the launch set-up reads the preferences: the maker of the document
// windows' view and the preferences the view reads.
void installEditView();
