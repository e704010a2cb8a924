/*
 * Builds four menus inside the main menu from preference lists and carries out their items.
 * installHierMenus puts the menus in place, and each is then reachable through its class's
 * shared(). Loading a preference clears its menu and appends the user's entries ahead of the
 * defaults, so a menu must be in place before the load fills it. Each item made from a list
 * carries its plist entry, and its text if it has one, for the action to read back. Script items
 * are compiled on first use and pushed to the shared script task.
 */
#include "ZHierMenu.h"

#include "ZBBookMenu.h"
#include "ZBConsole.h"
#include "ZBConversionMenu.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBEditView.h"
#include "ZBMorvToolbar.h"
#include "ZBScriptJob.h"
#include "ZError.h"
#include "ZMacroText.h"
#include "ZMenuKeyText.h"
#include "ZMenuUtils.h"
#include "ZMorvScriptCompiler.h"
#include "ZMorvScriptTask.h"
#include "ZPrefEnvironment.h"
#include "ZResponder.h"
#include "ZSheet.h"

#include <QAction>
#include <QVariant>

namespace {

// The names under which an item keeps its text, its whole plist entry and, once it has compiled,
// its script.
const QString kContentKey = QStringLiteral("@HierMenuItemContent");
const QString kDictionaryKey = QStringLiteral("@HierMenuItemDictionary");
const QString kScriptKey = QStringLiteral("MorvScript");

// The menus that took their places in the main menu; null before.
template <class M>
M*& hierMenuSlot()
{
    // A template's static exists once per type, so each menu class has a slot of its own.
    static M* menu = nullptr;
    return menu;
}

template <class M>
void awakeHierMenu(M* menu, const char* action)
{
    menu->setHierAction(QString::fromLatin1(action));
    hierMenuSlot<M>() = menu;
    // Without this, shared() would return a dangling pointer after the menu is deleted.
    QObject::connect(menu, &QObject::destroyed, [] { hierMenuSlot<M>() = nullptr; });
}

}  // namespace

// ---- ZBHierMenu

ZBHierMenu::ZBHierMenu(QWidget* parent) : QMenu(parent) {}

ZBHierMenu::~ZBHierMenu() = default;

// Also records how many items the menu holds now. clearMenu removes everything after these, so
// this must run before entries from a list are added.
void ZBHierMenu::setHierAction(const QString& action)
{
    mHierAction = action;
    mFixedItems = actions().size();
}

// The title in the user's language wins, then the neutral "title". An entry with neither shows as
// "untitled" and does not turn into a separator.
QString ZBHierMenu::titleOfEntry(const PlistDict& entry)
{
    const QString* own =
        entry.string_ForKey(isJapaneseLanguage() ? QStringLiteral("title_j") : QStringLiteral("title_e"));
    if (own)
        return *own;
    if (const QString* title = entry.string_ForKey(QStringLiteral("title")))
        return *title;
    return QStringLiteral("untitled");
}

// Makes a separator for a null title or "-", otherwise an item with the menu's action. A null
// content is not recorded, so contentForMenuItem can tell "no text" from an empty text.
QAction* ZBHierMenu::hierMenuItemWithTitle_menuKey_content(const QString& title, const QString& key,
                                                           const QString& content)
{
    if (title.isNull() || title == u"-") {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        return separator;
    }
    QAction* item = newMenuItem(title, mHierAction);
    item->setParent(this);
    ZMenuKey menuKey;
    if (!key.isNull() && parseMenuKeyText(&menuKey, key))
        applyMenuKeyToItem(menuKey, item);
    if (!content.isNull())
        setMenuItemInfoValue(item, kContentKey, content);
    return item;
}

// Appends one item per dictionary and calls itself for nested lists; values that are not
// dictionaries are skipped. It fails only for a null list or menu.
bool ZBHierMenu::addHierList_toMenu(const PlistArray* list, QMenu* menu)
{
    if (!list || !menu)
        return false;
    for (const PlistValue& value : *list) {
        const PlistDict* entry = value.dict();
        if (!entry)
            continue;
        const QString title = titleOfEntry(*entry);
        // An entry with a "list" becomes a submenu, and its "text" and "menukey" are not looked
        // at.
        if (const PlistArray* sublist = entry->array_ForKey(QStringLiteral("list"))) {
            auto* submenu = new QMenu(title, menu);
            // The items of a submenu stay enabled: they do nothing where nothing answers them.
            setMenuAutoenablesItems(submenu, false);
            QAction* item = menu->addMenu(submenu);
            setActionName(item, QString());
            if (!addHierList_toMenu(sublist, submenu))
                return false;
            continue;
        }
        const QString* text = entry->string_ForKey(QStringLiteral("text"));
        // A menu key counts only together with a text.
        const QString* key = text ? entry->string_ForKey(QStringLiteral("menukey")) : nullptr;
        QAction* item = hierMenuItemWithTitle_menuKey_content(title, key ? *key : QString(), text ? *text : QString());
        // The item was created as a child of this menu; handing it to the submenu that shows it
        // lets the two be deleted together.
        if (item->parent() == this && menu != this)
            item->setParent(menu);
        setMenuItemInfoValue(item, kDictionaryKey, QVariant::fromValue(PlistValue(*entry)));
        menu->addAction(item);
    }
    return true;
}

void ZBHierMenu::clearMenu()
{
    removeMenuItemsFromIndex(this, int(mFixedItems));
}

// Null when the item is null or has no text of its own.
QString ZBHierMenu::contentForMenuItem(const QAction* item)
{
    const QVariant content = item ? menuItemInfoValue(item, kContentKey) : QVariant();
    return content.typeId() == QMetaType::QString ? content.toString() : QString();
}

std::optional<PlistDict> ZBHierMenu::dictionaryForMenuItem(const QAction* item)
{
    const QVariant value = item ? menuItemInfoValue(item, kDictionaryKey) : QVariant();
    // The stored type is checked first, so an item without an entry gives no value instead of an
    // empty dictionary.
    if (value.metaType() != QMetaType::fromType<PlistValue>())
        return std::nullopt;
    const PlistValue entry = value.value<PlistValue>();
    if (const PlistDict* d = entry.dict())
        return *d;
    return std::nullopt;
}

void ZBTemplateMenu::awakeFromNib()
{
    // Items added later are created with this action name, under which installHierMenus registers
    // the handler with the editing views.
    awakeHierMenu(this, "applyTemplateMenu:");
}
ZBTemplateMenu* ZBTemplateMenu::shared()
{
    return hierMenuSlot<ZBTemplateMenu>();
}
void ZBMacroMenu::awakeFromNib()
{
    awakeHierMenu(this, "applyMacroMenu:");
}
ZBMacroMenu* ZBMacroMenu::shared()
{
    return hierMenuSlot<ZBMacroMenu>();
}
void ZBConversionMenu::awakeFromNib()
{
    awakeHierMenu(this, "applyConversionMenu:");
}
ZBConversionMenu* ZBConversionMenu::shared()
{
    return hierMenuSlot<ZBConversionMenu>();
}
void ZBScriptMenu::awakeFromNib()
{
    awakeHierMenu(this, "applyScriptMenu:");
}
ZBScriptMenu* ZBScriptMenu::shared()
{
    return hierMenuSlot<ZBScriptMenu>();
}

// ---- the preferences

ZHierMenuPref::ZHierMenuPref(const QString& key, ZBHierMenu* (*menu)())
    : ZPListPref(key, kPrefEditorOutline), mMenu(menu)
{
}

// Counts as loaded even when the menu is not in place; in that case nothing is appended.
void ZHierMenuPref::load()
{
    mLoaded = true;
    clearMenu();
    ZBHierMenu* target = menu();
    if (!target)
        return;
    if (const std::optional<PlistArray> user = listAtLevel(2))
        target->appendPList(&*user);
    if (const std::optional<PlistArray> defaults = listAtLevel(1))
        target->appendPList(&*defaults);
}

// Only the user's entries form the value. The defaults shown below them in the menu are left out,
// and without a user list the array is empty.
PlistValue ZHierMenuPref::value()
{
    const std::optional<PlistArray> user = listAtLevel(2);
    return PlistValue(user ? *user : PlistArray());
}

void ZHierMenuPref::clearMenu()
{
    if (ZBHierMenu* target = menu())
        target->clearMenu();
}

void ZScriptMenuPref::clearMenu()
{
    // The script is aborted first, because the items about to go are the ones that hold the
    // compiled scripts.
    ZMorvScriptTask::sharedScriptTask().abortScript();
    ZHierMenuPref::clearMenu();
}

ZHierMenuPref& templateMenuPref()
{
    // The preference gets a function and not a menu pointer, so it can be created before the menu
    // exists. It is never deleted, which keeps it usable until the program ends.
    static ZHierMenuPref* pref = new ZHierMenuPref(QStringLiteral("TemplateMenu"),
                                                   [] { return static_cast<ZBHierMenu*>(ZBTemplateMenu::shared()); });
    return *pref;
}

ZHierMenuPref& macroMenuPref()
{
    static ZHierMenuPref* pref =
        new ZHierMenuPref(QStringLiteral("MacroMenu"), [] { return static_cast<ZBHierMenu*>(ZBMacroMenu::shared()); });
    return *pref;
}

ZHierMenuPref& conversionMenuPref()
{
    static ZHierMenuPref* pref = new ZHierMenuPref(QStringLiteral("ConversionMenu"),
                                                   [] { return static_cast<ZBHierMenu*>(ZBConversionMenu::shared()); });
    return *pref;
}

ZHierMenuPref& scriptMenuPref()
{
    // The derived class is needed here so that clearing this menu also aborts the running script.
    static ZHierMenuPref* pref = new ZScriptMenuPref(QStringLiteral("ScriptMenu"),
                                                     [] { return static_cast<ZBHierMenu*>(ZBScriptMenu::shared()); });
    return *pref;
}

ZHierMenuPref* hierMenuPrefForKey(const QString& key)
{
    if (key == u"TemplateMenu")
        return &templateMenuPref();
    if (key == u"MacroMenu")
        return &macroMenuPref();
    if (key == u"ConversionMenu")
        return &conversionMenuPref();
    if (key == u"ScriptMenu")
        return &scriptMenuPref();
    return nullptr;
}

// ---- the Script menu

bool runScriptMenuItem(QAction* item, ZBDocument* document)
{
    if (!item)
        return false;
    ZMorvScriptTask& runner = ZMorvScriptTask::sharedScriptTask();
    // A script compiled earlier is run straight from the item. Reloading the menu makes new items,
    // so a changed text is compiled again.
    const QVariant kept = menuItemInfoValue(item, kScriptKey);
    if (kept.metaType() == QMetaType::fromType<ZBMorvScriptPtr>())
        if (const ZBMorvScriptPtr script = kept.value<ZBMorvScriptPtr>())
            return runner.pushScript(document, script);
    const QString content = ZBHierMenu::contentForMenuItem(item);
    // Separators and entries without a text have nothing to run.
    if (content.isNull())
        return false;
    // The length before compiling serves twice: growth shows that the compiler wrote messages, and
    // it marks where they begin. If it was 100 and is 140 now, the title goes in at 100, ahead of
    // the messages.
    const int64_t consoleLength = appConsoleTextLength();
    const ZBMorvScriptPtr script = compileMorvScriptText(content);
    // Only a successful result is kept, so a text that failed is compiled, and its messages shown,
    // each time it is chosen.
    if (script)
        setMenuItemInfoValue(item, kScriptKey, QVariant::fromValue(script));
    if (appConsoleTextLength() > consoleLength) {
        // The compiler's messages stand between the item's title and its text.
        const QString title = item->text().remove(QLatin1Char('&'));
        insertAppConsoleText(errorMessage(QStringLiteral("MorvScript.ShowMenuTitle"), title), consoleLength);
        appendAppConsoleText(errorMessage(QStringLiteral("MorvScript.ShowContent"), content), true);
    }
    // A failed compilation still returns true: the item was handled, and the console has any
    // messages.
    return script ? runner.pushScript(document, script) : true;
}

void applyScriptMenuForDocument(ZBDocument* document, QObject* sender)
{
    if (!document)
        return;
    // While a sheet is attached to the document's window the command does nothing.
    if (attachedSheet(document->windowForSheet()))
        return;
    // The file path environment is set before the script is pushed, so it already names this
    // document when the script starts.
    setFilePathEnvironment(document->fileRef());
    runScriptMenuItem(qobject_cast<QAction*>(sender), document);
}

void applyScriptMenuForApplication(QObject* sender)
{
    // A sheet on the front document blocks the command here too, although the script runs without
    // a document.
    if (ZBDocument* front = ZBDocumentList::frontDocument())
        if (attachedSheet(front->windowForSheet()))
            return;
    setFilePathEnvironment(nullptr);
    runScriptMenuItem(qobject_cast<QAction*>(sender), nullptr);
}

// ---- into the main menu

namespace {

template <class M>
void placeHierMenu(QMenu* mainMenu, const char* name)
{
    auto* menu = new M;
    if (!replaceMainMenuSubmenu(mainMenu, QString::fromLatin1(name), menu))
        return;
    // Done only after the menu has taken its place, so shared() stays null when the main menu has
    // no submenu of that name.
    menu->awakeFromNib();
    installMenuValidation(menu);
}

}  // namespace

void installHierMenus(QMenu* mainMenu)
{
    // Without a main menu only the view actions below are registered.
    if (mainMenu) {
        placeHierMenu<ZBTemplateMenu>(mainMenu, "TemplateMenu");
        placeHierMenu<ZBMacroMenu>(mainMenu, "MacroMenu");
        placeHierMenu<ZBConversionMenu>(mainMenu, "ConversionMenu");
        placeHierMenu<ZBScriptMenu>(mainMenu, "ScriptMenu");
        // A script document's action button offers the Script menu.
        ZBActionToolView::setScriptMenuProvider([] { return static_cast<QMenu*>(ZBScriptMenu::shared()); });
    }
    // The three text-inserting commands share this test, which turns them off in read-only views.
    // The Script action is not among them, as it works on a document or the application and not on
    // a view.
    const auto editable = [](ZBEditView* view, QAction*) { return !view->isReadOnly(); };
    ZBEditView::addProgramAction(
        QStringLiteral("applyTemplateMenu:"),
        [](ZBEditView* view, QObject* sender) { applyTemplateMenuItem(qobject_cast<QAction*>(sender), view); },
        editable);
    ZBEditView::addProgramAction(
        QStringLiteral("applyMacroMenu:"),
        [](ZBEditView* view, QObject* sender) { applyMacroMenuItem(qobject_cast<QAction*>(sender), view); }, editable);
    ZBEditView::addProgramAction(
        QStringLiteral("applyConversionMenu:"),
        [](ZBEditView* view, QObject* sender) { applyConversionMenuItem(qobject_cast<QAction*>(sender), view); },
        editable);
}
