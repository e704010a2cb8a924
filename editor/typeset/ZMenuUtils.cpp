/*
 * Finds, builds, copies, restyles and performs QAction items. Titles are compared as shown,
 * through shownTitle(), and actions by the name that actionName() gives. Performing by path runs
 * from menuItemForPath() through validateActionItem() to performMenuItem(), which picks the item's
 * own trigger, its fixed target or the responder chain. The functions that remove or move items
 * look at the Qt parent: what the menu owns is deleted or gets a new owner, what others own keeps
 * its parent.
 */
#include "ZMenuUtils.h"

#include "ZApplication.h"
#include "ZMainMenu.h"
#include "ZResponder.h"

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QStringList>

namespace {

// A title as shown, without the mnemonic markers of Qt ("&&" is one "&").
QString shownTitle(const QAction* item)
{
    const QString text = item->text();
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "Save && &Quit" gives "Save & Quit": a pair leaves one "&" and is passed as a whole, a
        // lone one is dropped.
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                out += u'&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

QAction* itemWithTitle(QMenu* menu, const QString& title)
{
    for (QAction* item : menu->actions())
        if (!item->isSeparator() && shownTitle(item) == title)
            return item;
    return nullptr;
}

uint8_t titleFace(const QAction* item)
{
    const QFont font = item->font();
    uint8_t bits = 0;
    if (font.bold())
        bits |= kMenuTitleBold;
    if (font.italic())
        bits |= kMenuTitleItalic;
    if (font.underline())
        bits |= kMenuTitleUnderline;
    return bits;
}

}  // namespace

QMenu* applicationMainMenu()
{
    ZApplication* app = ZApplication::shared();
    return app ? app->mainMenu() : nullptr;
}

void removeMenuItemsFromIndex(QMenu* menu, int index)
{
    if (!menu)
        return;
    const QList<QAction*> items = menu->actions();
    for (qsizetype i = std::max(0, index); i < items.size(); ++i) {
        QAction* item = items[i];
        menu->removeAction(item);
        // The action of a submenu has the submenu as its parent, so the submenu is what has to go.
        // deleteLater() waits for the event loop, so that an item can be removed while its own
        // signal is still being handled.
        if (QMenu* sub = item->menu(); sub && sub->parent() == menu)
            sub->deleteLater();
        else if (item->parent() == menu)
            item->deleteLater();
    }
}

QAction* menuItemWithActionAndTag(QMenu* menu, const QString& action, long tag)
{
    if (!menu)
        return nullptr;
    for (QAction* item : menu->actions())
        if (actionName(item) == action && item->property("tag").toLongLong() == tag)
            return item;
    return nullptr;
}

QAction* newMenuItem(const QString& title, const QString& action, const QString& key)
{
    QAction* item = newActionItem(title, action, 0, nullptr);
    if (!key.isEmpty())
        item->setShortcut(keyEquivalentSequence(key, {}));
    return item;
}

QAction* addMenuItem(QMenu* menu, const QString& title, const QString& action, const QString& key)
{
    if (!menu)
        return nullptr;
    QAction* item = newMenuItem(title, action, key);
    // newMenuItem() makes an item without an owner; with the menu as its parent it goes when the
    // menu goes, and removeMenuItemsFromIndex() can delete it.
    item->setParent(menu);
    menu->addAction(item);
    return item;
}

QAction* parentMenuItem(QMenu* menu)
{
    if (!menu)
        return nullptr;
    // The Qt parent tells who holds the menu. The actions are checked as well, since a submenu can
    // be taken off its holder and still have it as parent.
    auto* holder = qobject_cast<QMenu*>(menu->parent());
    if (!holder)
        return nullptr;
    QAction* item = menu->menuAction();
    return holder->actions().contains(item) ? item : nullptr;
}

QAction* copyMenuItemInto(QAction* item, QMenu* menu, bool noAutoenable)
{
    if (!item || !menu)
        return nullptr;
    if (item->isSeparator())
        return menu->addSeparator();
    const QString action = actionName(item);
    QAction* copy = nullptr;
    if (QMenu* source = item->menu()) {
        // The source shows its current items, as it would when it opens.
        emit source->aboutToShow();
        auto* sub = new QMenu(item->text(), menu);
        setMenuAutoenablesItems(sub, noAutoenable ? false : menuAutoenablesItems(source));
        copy = menu->addMenu(sub);
        if (!submenuUpdateHook(source).isEmpty())
            setSubmenuUpdateHook(sub, submenuUpdateHook(source));
        for (QAction* child : source->actions())
            copyMenuItemInto(child, sub, noAutoenable);
    } else {
        copy = action.isEmpty() ? new QAction(item->text(), menu) : newActionItem(item->text(), action, 0, menu);
        menu->addAction(copy);
        // A new QAction has none of the source's connections, so without an action name choosing
        // it would do nothing.
        if (action.isEmpty())
            copy->setEnabled(false);
    }
    copy->setProperty("tag", item->property("tag"));
    copy->setShortcut(item->shortcut());
    setActionTarget(copy, actionTarget(item));
    copy->setData(item->data());
    copy->setFont(item->font());
    if (item->isCheckable() || item->property("zbState").isValid())
        setItemState(copy, itemState(item));
    return copy;
}

QString menuTitleFromText(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral(" ");
    QString title = text;
    // One pass only halves a run, so it repeats until no pair is left: five spaces become three,
    // then two, then one. A leading run is by then a single space, so dropping one is enough.
    while (title.contains(QLatin1String("  ")))
        title.replace(QLatin1String("  "), QLatin1String(" "));
    while (title.contains(QLatin1String("\t\t")))
        title.replace(QLatin1String("\t\t"), QLatin1String("\t"));
    if (title.startsWith(u' '))
        title.remove(0, 1);
    // Line breaks and tabs are tested before the general control range, which would show a line
    // feed or a tab as ◆. "a\t\tb\n" ends up as "a⇥b⏎", while a CR LF pair gives two ⏎.
    for (QChar& c : title) {
        const char16_t u = c.unicode();
        if (u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QChar(0x23CE);
        else if (u == 0xFFFC)
            c = QChar(0x25B1);
        else if (u == 0x09)
            c = QChar(0x21E5);
        else if (u < 0x20)
            c = QChar(0x25C6);
    }
    return title.isEmpty() ? QStringLiteral(" ") : title;
}

void setMenuItemTitleFace(QAction* item, uint8_t set, uint8_t clear)
{
    // Bold, italic and underline: menus here draw no shadow.
    constexpr uint8_t kFaces = kMenuTitleBold | kMenuTitleItalic | kMenuTitleUnderline;
    if (!item || item->isSeparator())
        return;
    const uint8_t current = titleFace(item);
    // Clear wins over set when a bit is in both. A bold item (1) with set 2 and clear 1 gives (1 |
    // 2) & ~1 = 2, italic only.
    const uint8_t wanted = uint8_t(((current | set) & ~clear) & kFaces);
    if (wanted == current)
        return;
    QFont font = item->font();
    font.setBold(wanted & kMenuTitleBold);
    font.setItalic(wanted & kMenuTitleItalic);
    font.setUnderline(wanted & kMenuTitleUnderline);
    item->setFont(font);
}

bool performMenuItem(QAction* item, QWidget* start)
{
    if (!item)
        return false;
    const QPointer<QAction> keep(item);
    const QString action = actionName(item);
    if (action.isEmpty()) {
        // Items that act by themselves (the recent documents, the windows).
        if (item->menu() || item->isSeparator() || !item->isEnabled())
            return false;
        item->trigger();
        return true;
    }
    // A fixed target that does not respond to the action is passed over, and the responder chain
    // gets its turn.
    if (ZResponder* target = actionTarget(item); target && target->respondsToAction(action)) {
        target->performAction(action, item);
        return true;
    }
    return sendAction(action, item, start);
}

bool performActionWithTag(const QString& action, long tag, ZResponder* target, QWidget* start)
{
    if (action.isEmpty())
        return false;
    // Lives on the stack for this one call, so whoever handles the action must not keep the
    // pointer to its sender.
    QAction item(QString(), nullptr);
    setActionName(&item, action);
    item.setProperty("tag", qlonglong(tag));
    if (target)
        setActionTarget(&item, target);
    return performMenuItem(&item, start);
}

QAction* menuItemWithTitleInMenu(const QString& title, QMenu* menu)
{
    if (!menu)
        return nullptr;
    // The whole level comes before any submenu, so a title here beats the same title deeper in an
    // earlier submenu.
    if (QAction* item = itemWithTitle(menu, title))
        return item;
    for (QAction* item : menu->actions())
        if (QMenu* sub = item->menu())
            if (QAction* found = menuItemWithTitleInMenu(title, sub))
                return found;
    return nullptr;
}

QAction* menuItemForPath(const QString& path, bool* enabled)
{
    QMenu* menu = applicationMainMenu();
    if (!menu || path.isEmpty())
        return nullptr;
    if (QAction* item = menuItemWithTitleInMenu(path, menu)) {
        if (enabled)
            *enabled = item->isEnabled();
        return item;
    }
    static const QString kSeparator = QStringLiteral(" : ");
    if (!path.contains(kSeparator))
        return nullptr;
    QStringList components = path.split(kSeparator);
    // A trailing separator leaves an empty last part, which is dropped: "TeX : Format : " names
    // the Format item itself, and "Edit : " has one part left and gives null.
    if (components.last().isEmpty())
        components.removeLast();
    if (components.size() < 2)
        return nullptr;
    bool allEnabled = true;
    for (qsizetype i = 0; i < components.size(); ++i) {
        QAction* item = itemWithTitle(menu, components[i]);
        if (!item)
            return nullptr;
        if (!item->isEnabled())
            allEnabled = false;
        if (i + 1 == components.size()) {
            if (enabled)
                *enabled = allEnabled;
            return item;
        }
        menu = item->menu();
        if (!menu)
            return nullptr;
    }
    return nullptr;
}

bool performMenuPath(const QString& path, QWidget* window)
{
    QAction* item = menuItemForPath(path);
    if (!item)
        return false;
    // As from the menu: the chain of the window begins at the widget that has its keyboard.
    if (window && window->focusWidget())
        window = window->focusWidget();
    // What the user could not choose now, a script cannot either.
    if (!actionName(item).isEmpty() && !validateActionItem(item, window))
        return false;
    performMenuItem(item, window);
    return true;
}

QAction* menuItemWithAction(QMenu* menu, const QString& action)
{
    if (!menu)
        return nullptr;
    // Unlike the search by title, a submenu is searched as soon as its item is passed, so a match
    // inside an earlier submenu beats a later item of this menu.
    for (QAction* item : menu->actions()) {
        if (!item->isSeparator() && actionName(item) == action)
            return item;
        if (QMenu* sub = item->menu())
            if (QAction* found = menuItemWithAction(sub, action))
                return found;
    }
    return nullptr;
}

QAction* mainMenuItemWithAction(const QString& action)
{
    return menuItemWithAction(applicationMainMenu(), action);
}

bool replaceMainMenuSubmenu(QMenu* mainMenu, const QString& name, QMenu* menu)
{
    auto* built = mainMenu ? mainMenu->findChild<QMenu*>(name) : nullptr;
    auto* holder = built ? qobject_cast<QMenu*>(built->parent()) : nullptr;
    if (!holder) {
        delete menu;
        return false;
    }
    // The flags are passed along because setParent() with a parent alone resets them, and a menu
    // without its popup flag would be drawn inside its parent.
    menu->setParent(holder, menu->windowFlags());
    menu->setTitle(built->title());
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    setSubmenuUpdateHook(menu, submenuUpdateHook(built));
    for (QAction* item : built->actions()) {
        built->removeAction(item);
        // What the old menu owns moves to the new one, otherwise the delete at the end would take
        // it along.
        if (item->parent() == built)
            item->setParent(menu);
        if (QMenu* sub = item->menu(); sub && sub->parent() == built)
            sub->setParent(menu, sub->windowFlags());
        menu->addAction(item);
    }
    // The old action marks the place, so the new one goes in before the old one is removed.
    holder->insertMenu(built->menuAction(), menu);
    holder->removeAction(built->menuAction());
    delete built;
    return true;
}
