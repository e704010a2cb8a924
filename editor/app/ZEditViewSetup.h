// What the editing view takes from the editor's preferences: the closing pairs, the math
// ranges, the TeX special characters and the folders of the control-sequence names.
#pragma once

// Installed once before the launch set-up reads the preferences; the names are read when the
// set-up asks for them, and again at each environment update.
void installEditViewPreferences();
