/*
 * Builds the folder, memo and shelf menus and puts them where the main menu holds placeholders of
 * fixed names. Each menu is woken only after it has its place. The shelf is fed by signals: each
 * document gets its own connections, which look the shared shelf up again whenever they fire. Two
 * application commands and their validation are supplied here as well, tied together by their
 * action names.
 */
#include "ZBFolderMenuGlue.h"
#include "ZMenuUtils.h"

#include "ZBConsole.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBFolderMenu.h"
#include "ZBMemoMenu.h"
#include "ZBShelfMenu.h"
#include "ZResponder.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

// The top-level menu of that name (a menu of the menu bar) gives its place to the menu.
bool adoptTopLevelMenuPlace(QMenu* mainMenu, const QString& name, QMenu* menu)
{
    // Only menus directly in the bar are searched, and the last match wins; without one the
    // general submenu replacement is tried.
    QMenu* built = nullptr;
    for (QAction* a : mainMenu->actions())
        if (a->menu() && a->menu()->objectName() == name)
            built = a->menu();
    if (!built)
        return replaceMainMenuSubmenu(mainMenu, name, menu);
    // The window flags are passed along because setParent with a parent alone resets them, and the
    // menu would no longer be a popup.
    menu->setParent(mainMenu, menu->windowFlags());
    menu->setTitle(built->title());
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    // actions() returns a copy, so removing inside the loop is fine. Items move to the new parent
    // first, as those still owned by the old menu would die with it.
    for (QAction* item : built->actions()) {
        built->removeAction(item);
        item->setParent(menu);
        menu->addAction(item);
    }
    // Inserted before the old entry is removed, since that entry marks the position.
    mainMenu->insertMenu(built->menuAction(), menu);
    mainMenu->removeAction(built->menuAction());
    delete built;
    return true;
}

// A document's window joins the shelf once it is set up, is retitled after a save under
// another name and leaves when the document closes.
void watchDocumentForShelf(ZDocument* document)
{
    auto* doc = qobject_cast<ZBDocument*>(document);
    if (!doc)
        return;
    QPointer<ZBDocument> guard(doc);
    // Run on textLoaded and once from the event loop; a run that finds no window yet adds nothing.
    const auto add = [guard] {
        ZBShelfMenu* shelf = ZBShelfMenu::sharedShelfMenu();
        if (!shelf || !guard)
            return;
        if (QWidget* window = guard->windowForSheet()) {
            shelf->addWindow(window);
            if (window->isActiveWindow())
                shelf->setActiveWindow(window);
        }
    };
    QObject::connect(doc, &ZBDocument::textLoaded, doc, add);
    QTimer::singleShot(0, doc, add);
    QObject::connect(doc, &ZDocument::fileURLChanged, doc, [guard] {
        // The window takes its new title first.
        QTimer::singleShot(0, guard, [guard] {
            if (ZBShelfMenu* shelf = ZBShelfMenu::sharedShelfMenu(); shelf && guard && guard->windowForSheet())
                shelf->changeWindow(guard->windowForSheet());
        });
    });
    QObject::connect(doc, &ZDocument::documentWillClose, doc, [guard] {
        if (ZBShelfMenu* shelf = ZBShelfMenu::sharedShelfMenu(); shelf && guard)
            if (QWidget* window = guard->windowForSheet())
                shelf->removeWindow(window);
    });
}

}  // namespace

void installFolderMenus(QMenu* mainMenu)
{
    // Set before the null check, so the memo hook exists even without a main menu. Entries that
    // are no dictionary, have no alias or whose target is not found are passed over.
    ZBDocumentHooks::shared().autoOpenMemoPaths = [] {
        std::vector<QString> paths;
        for (const PlistValue& v : ZBMemoMenu::memoAliasesWithAutoOpen())
            if (const PlistDict* entry = v.dict())
                if (const ZBAliasPtr alias = ZBAlias::aliasOfItem(*entry))
                    if (const ZBFileRefPtr target = alias->targetFRef())
                        paths.push_back(target->filePath());
        return paths;
    };
    if (!mainMenu)
        return;
    auto* scripts = new ZBScriptCollectionMenu;
    if (replaceMainMenuSubmenu(mainMenu, QStringLiteral("ScriptCollectionMenu"), scripts))
        scripts->awakeFromNib();
    auto* texDoc = new ZBTeXDocFileMenu;
    if (replaceMainMenuSubmenu(mainMenu, QStringLiteral("TeXDocMenu"), texDoc))
        texDoc->awakeFromNib();
    auto* memos = new ZBMemoMenu;
    if (replaceMainMenuSubmenu(mainMenu, QStringLiteral("MemoMenu"), memos))
        memos->awakeFromNib();
    auto* shelf = new ZBShelfMenu;
    if (adoptTopLevelMenuPlace(mainMenu, QStringLiteral("ShelfMenu"), shelf)) {
        shelf->awakeFromNib();
        connectDocumentsToShelf(shelf);
    }
}

void connectDocumentsToShelf(QObject* context)
{
    ZBDocumentController* controller = ZBDocumentController::sharedDocumentController();
    // The context bounds only the documentAdded connection; the connections of a watched document
    // last as long as that document.
    for (ZDocument* document : controller->documents())
        watchDocumentForShelf(document);
    QObject::connect(controller, &ZDocumentController::documentAdded, context,
                     [](ZDocument* document) { watchDocumentForShelf(document); });
}

std::vector<std::pair<QString, std::function<void(QObject*)>>> folderMenuAppActions()
{
    return {
        {QStringLiteral("openScriptCollectionPref:"),
         [](QObject*) { ZBScriptCollectionMenu::openScriptCollectionFolder(); }},
        {QStringLiteral("openMemoFilesPref:"), [](QObject*) { ZBMemoFilesPanel::openMemoFilesPanel(); }},
    };
}

bool validateFolderMenuAppItem(QAction* item, bool* enabled)
{
    // For other items `enabled` is left untouched, so the caller's value stands. The names must
    // match those in folderMenuAppActions.
    const QString action = actionName(item);
    if (action == QLatin1String("openScriptCollectionPref:") || action == QLatin1String("openMemoFilesPref:")) {
        *enabled = true;
        return true;
    }
    return false;
}
