// The palettes, the font panel and the font-size dialogs wired into the program: documents
// ask about their font sizes, the editing views open the scale sheet and report their style
// and font, the font buttons open the font panel.
#pragma once

class ZBEditView;

void installStylePanels();
// The view's selection shown by the style manager, its palettes and the font panel.
void showEditViewStyle(ZBEditView* view, bool kanji);
