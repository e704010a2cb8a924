#include "ZMainMenuSetup.h"

#include "ZBEditView.h"
#include "ZHierMenu.h"
#include "ZMenuKeyText.h"
#include "ZMenuUtils.h"
#include "ZResponder.h"
#include "ZTextPrefLists.h"

#include <QAction>
#include <QMenu>

namespace {

// The menus that fill themselves, each putting itself into the main menu in the place of its
// menu of the description. Menus of later parts add their installer here.
using ZMainMenuInstaller = void (*)(QMenu* mainMenu);
const ZMainMenuInstaller kSelfFillingMenus[] = {
    installHierMenus,  // Template, Macro, Conversion and Script
};

const char* const kOwnItemsProperty = "zbContextOwnItems";

}  // namespace

void installSelfFillingMenus(QMenu* mainMenu)
{
    if (!mainMenu)
        return;
    for (ZMainMenuInstaller install : kSelfFillingMenus)
        install(mainMenu);
}

void setupMainMenusAtLaunch()
{
    QMenu* mainMenu = applicationMainMenu();
    installSelfFillingMenus(mainMenu);
    templateMenuPref().load();
    macroMenuPref().load();
    conversionMenuPref().load();
    scriptMenuPref().load();
    // The MenuKey list, loaded right after this at launch and whenever its editor ends with OK.
    ZMenuKeyPref::setApplier([](const PlistArray& list) { applyMenuKeyList(list); });
    ZBEditView::setContextMenuFiller(contextMenuFromMainMenu);
    // No window tabs here: the submenu that holds the tab items is hidden.
    if (QAction* merge = mainMenuItemWithAction(QStringLiteral("mergeAllWindows:")))
        for (QObject* holder : merge->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(holder))
                if (QAction* parent = parentMenuItem(menu))
                    parent->setVisible(false);
}

void contextMenuFromMainMenu(QMenu* menu, ZBEditView* view)
{
    if (!menu)
        return;
    const QVariant own = menu->property(kOwnItemsProperty);
    int ownItems = int(menu->actions().size());
    if (own.isValid()) {
        ownItems = own.toInt();
        removeMenuItemsFromIndex(menu, ownItems);
    } else {
        menu->setProperty(kOwnItemsProperty, ownItems);
        // The copies act on the view and are validated through its chain before they show.
        installMenuValidation(menu, view);
    }
    bool separated = ownItems == 0;
    for (const PlistValue& value : contextEditMenuPref().list()) {
        const QString* path = value.string();
        QAction* item = path ? menuItemForPath(*path) : nullptr;
        if (!item || item->isSeparator())
            continue;
        // A whole menu or a submenu always; an item only when its target would perform it now.
        const bool copy = item->menu() ? true : !actionName(item).isEmpty() && validateActionItem(item, view);
        if (!copy)
            continue;
        if (!separated) {
            menu->addSeparator();
            separated = true;
        }
        copyMenuItemInto(item, menu, false);
    }
}

std::vector<std::pair<QString, std::function<void(QObject*)>>> mainMenuAppActions()
{
    return {
        {QStringLiteral("applyScriptMenu:"), [](QObject* sender) { applyScriptMenuForApplication(sender); }},
        {QStringLiteral("openTemplateMenuPrefWindow:"), [](QObject*) { templateMenuPref().openEditor(); }},
        {QStringLiteral("openMacroMenuPrefWindow:"), [](QObject*) { macroMenuPref().openEditor(); }},
        {QStringLiteral("openConversionMenuPrefWindow:"), [](QObject*) { conversionMenuPref().openEditor(); }},
        {QStringLiteral("openScriptMenuPrefWindow:"), [](QObject*) { scriptMenuPref().openEditor(); }},
        {QStringLiteral("openIndexMenuPrefWindow:"), [](QObject*) { ZIndexMenuPref::shared().openEditor(); }},
        {QStringLiteral("openVarietyMenuPrefWindow:"), [](QObject*) { varietyMenuPref().openEditor(); }},
        {QStringLiteral("openContextualEditMenuPrefWindow:"), [](QObject*) { contextEditMenuPref().openEditor(); }},
    };
}
