// What the find engine tells the find panel: show it for a view, and the view last searched.
#pragma once

#include <cstdint>

class QWidget;
class ZFindBook;

void postFindPanel(QWidget* view, ZFindBook* book, uint8_t mode, uint16_t options);
void saveLastFoundTextView(QWidget* view);
