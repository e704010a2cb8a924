// Find and replace in the running editor: the find engine's preference sources, the find
// panel's view of the program (the front text view, the books of the shelf, the editors of the
// find preferences), the edit view's find commands and the application's, and the window order
// that the panel walks to find its target.
#pragma once

class QWidget;
class ZBEditView;
class ZDocument;

// Installed once at launch, after the preference environment is set up.
void installFindGlue();
// The edit view of an editor document, null when it has none.
ZBEditView* editViewOfDocument(ZDocument* document);
// The text view of the frontmost window that is an editor document or a console; null when
// there is none.
QWidget* frontFindTargetView();
