// The folder menus, the memo files and the shelf in the running editor: the menus of the main
// menu named "ScriptCollectionMenu", "TeXDocMenu", "MemoMenu" and "ShelfMenu" become the
// folder, memo and shelf menus, the documents join the shelf, and the start-up memos open at
// launch.
#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QObject;

void installFolderMenus(QMenu* mainMenu);
// The editor's documents, open now and opened later, join the shelf menu while the context lives.
void connectDocumentsToShelf(QObject* context);

// The application's commands for them: the script-collection folder and the memo-files panel.
std::vector<std::pair<QString, std::function<void(QObject*)>>> folderMenuAppActions();
// True when the item is one of those commands; `enabled` then says whether it is.
bool validateFolderMenuAppItem(QAction* item, bool* enabled);
