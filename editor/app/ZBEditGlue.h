// The editing views' program-wide parts: the style manager on the main menu, the style mark of
// the preferences, and spelling as you type through the program's checker and skip words.
#pragma once

class QMenu;

void installEditGlue(QMenu* mainMenu);
