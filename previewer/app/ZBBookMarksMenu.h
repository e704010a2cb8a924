// The Bookmarks menu of the front document: the outline of its DVI book as nested submenus.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class ZBBookMark;

// The deepest outline level shown; deeper bookmarks are left out.
inline constexpr int64_t kBookMarkLevelLimit = 10;

// Adds the bookmarks to the menu: the outermost level is the menu itself, each deeper level
// the submenu of the item before it (an empty item stands for a level that has no bookmark of
// its own). Choosing an item calls `jump` with its mark ("" when it has none).
void fillBookMarksMenu(QMenu* menu, const std::vector<std::shared_ptr<ZBBookMark>>& marks,
                       const std::function<void(const QString& mark)>& jump);
