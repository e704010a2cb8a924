/*
 * Turns a property-list description into one tree of QMenu and QAction objects and shares it among
 * the windows. makeItem and fillMenu call each other down the description and stop at the first
 * error; buildMainMenu hands over the finished root or nothing. Menu bars hold the root's own
 * actions, not copies, so an item's state is the same in each window, and MenuBarKeeper passes
 * later top-level changes on to them. Key presses need validateKeyEquivalentsForEvent before
 * dispatch, so that shortcuts act on a current enabled state.
 */
#include "ZMainMenu.h"

#include "Bundle.h"
#include "PlistCodec.h"
#include "ZApplication.h"
#include "ZDocument.h"
#include "ZDocumentController.h"
#include "ZError.h"
#include "ZResponder.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace {

// Marks what fillWindowsMenu adds, separator included, so that its next run takes out just those
// entries and leaves the described items in place.
constexpr const char* kWindowItemProperty = "zbWindowItem";
constexpr const char* kRoleProperty = "zbMenuRole";

QString menuTitle(const QString& key)
{
    const QString s = localizedString(QStringLiteral("MainMenu"), key);
    return s.isEmpty() ? key : s;
}

const QString* stringFor(const PlistDict& d, const char* key)
{
    return d.string_ForKey(QString::fromLatin1(key));
}

void fillWindowsMenu(QMenu* menu)
{
    // actions() returns a copy, so removing inside the loop does not disturb it. The item leaves
    // the menu now but is destroyed later, from the event loop.
    for (QAction* a : menu->actions())
        if (a->property(kWindowItemProperty).toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    QList<QWidget*> windows;
    // Minimized windows still count as visible in Qt, so they are listed, and choosing one
    // restores it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && documentForWindow(w))
            windows.append(w);
    if (windows.isEmpty())
        return;
    if (!menu->actions().isEmpty()) {
        QAction* sep = menu->addSeparator();
        sep->setProperty(kWindowItemProperty, true);
    }
    QWidget* active = QApplication::activeWindow();
    for (QWidget* w : windows) {
        QString title = w->windowTitle();
        // Qt's placeholder for the modified mark has no meaning in a menu: "Draft[*]" is listed as
        // "Draft".
        title.replace(QStringLiteral("[*]"), QString());
        QAction* item = menu->addAction(title);
        item->setProperty(kWindowItemProperty, true);
        item->setCheckable(true);
        item->setChecked(w == active);
        // The window may be gone by the time its item is chosen; the pointer is then null and the
        // click does nothing.
        QPointer<QWidget> target(w);
        QObject::connect(item, &QAction::triggered, item, [target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

bool fillMenu(QMenu* menu, const PlistArray& items, QString* error);

// Adds one entry to the parent and returns its action, or null on failure. A separator needs no
// title, anything else does; an "items" array, even an empty one, makes a submenu. Entries added
// before a failure stay in the parent until buildMainMenu deletes the whole tree.
QAction* makeItem(QMenu* parent, const PlistDict& d, QString* error)
{
    if (d.value(QStringLiteral("separator")).boolean().value_or(false))
        return parent->addSeparator();
    const QString* title = stringFor(d, "title");
    if (!title) {
        if (error)
            *error = QStringLiteral("a menu item without a title in \"%1\"").arg(parent->title());
        return nullptr;
    }
    const QString text = menuTitle(*title);
    if (const PlistArray* sub = d.array_ForKey(QStringLiteral("items"))) {
        QMenu* menu = parent->addMenu(text);
        // The action gets the name too, because findMainMenuItemNamed compares the names of
        // actions and would otherwise miss submenus.
        if (const QString* name = stringFor(d, "name"))
            menu->menuAction()->setObjectName(*name), menu->setObjectName(*name);
        // Must be set before fillMenu runs, which reads the role back to choose the refill
        // handler.
        if (const QString* role = stringFor(d, "role"))
            menu->setProperty(kRoleProperty, *role);
        // The action of a submenu is its update hook, validated before the menu holding it shows.
        if (const QString* action = stringFor(d, "action"); action && !action->isEmpty())
            setSubmenuUpdateHook(menu, *action);
        if (!fillMenu(menu, *sub, error))
            return nullptr;
        return menu->menuAction();
    }
    const QString* action = stringFor(d, "action");
    const long tag = long(d.integer_ForKey(QStringLiteral("tag")));
    QAction* item = nullptr;
    if (action && !action->isEmpty()) {
        item = newActionItem(text, *action, tag, parent);
        parent->addAction(item);
    } else {
        // Nothing would answer it.
        item = parent->addAction(text);
        item->setProperty("tag", qlonglong(tag));
        item->setEnabled(false);
    }
    if (const QString* name = stringFor(d, "name"))
        item->setObjectName(*name);
    if (const QString* key = stringFor(d, "key"); key && !key->isEmpty()) {
        const PlistArray* mods = d.array_ForKey(QStringLiteral("modifiers"));
        item->setShortcut(keyEquivalentSequence(*key, mods ? *mods : PlistArray()));
    }
    return item;
}

bool fillMenu(QMenu* menu, const PlistArray& items, QString* error)
{
    for (const PlistValue& v : items) {
        const PlistDict* d = v.dict();
        if (!d) {
            if (error)
                *error = QStringLiteral("an item of \"%1\" is no dictionary").arg(menu->title());
            return false;
        }
        if (!makeItem(menu, *d, error))
            return false;
    }
    installMenuValidation(menu);
    const QString role = menu->property(kRoleProperty).toString();
    if (role == u"recentDocuments") {
        // Refilled at each showing, so nothing has to update the menu in between.
        QObject::connect(menu, &QMenu::aboutToShow, menu,
                         [menu] { ZDocumentController::sharedDocumentController()->fillRecentDocumentsMenu(menu); });
    } else if (role == u"windows") {
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { fillWindowsMenu(menu); });
    }
    return true;
}

void forEachItem(QMenu* menu, const std::function<bool(QAction*)>& visit)
{
    for (QAction* a : menu->actions()) {
        if (!visit(a))
            return;
        if (QMenu* sub = a->menu())
            forEachItem(sub, visit);
    }
}

// Keeps the menu bars in step with the main menu: a menu added to it later shows in every bar.
class MenuBarKeeper : public QObject {
public:
    // As a child of the root, the keeper is deleted with the menu it watches, and of() finds it
    // there instead of making a second one.
    explicit MenuBarKeeper(QMenu* root) : QObject(root)
    {
        setObjectName(QStringLiteral("zbMenuBarKeeper"));
        root->installEventFilter(this);
    }
    static MenuBarKeeper* of(QMenu* root)
    {
        for (QObject* c : root->children())
            if (c->objectName() == u"zbMenuBarKeeper")
                if (auto* k = dynamic_cast<MenuBarKeeper*>(c))
                    return k;
        return new MenuBarKeeper(root);
    }
    void add(QMenuBar* bar) { mBars.append(bar); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::ActionAdded || e->type() == QEvent::ActionRemoved) {
            auto* ae = static_cast<QActionEvent*>(e);
            // A bar destroyed with its window leaves a null entry, which is skipped.
            for (const QPointer<QMenuBar>& bar : mBars) {
                if (!bar)
                    continue;
                if (e->type() == QEvent::ActionAdded)
                    bar->insertAction(ae->before(), ae->action());
                else
                    bar->removeAction(ae->action());
            }
        }
        return false;
    }

private:
    QList<QPointer<QMenuBar>> mBars;
};

}  // namespace

// Command is held unless "nocommand" is given; unknown or non-string modifiers are ignored. "s"
// gives "Ctrl+S", "S" turns shift on and gives "Ctrl+Shift+S", and "Left" with "option" and
// "nocommand" gives "Alt+Left".
QKeySequence keyEquivalentSequence(const QString& key, const PlistArray& modifiers)
{
    bool command = true, shift = false, option = false, control = false;
    for (const PlistValue& m : modifiers) {
        const QString* s = m.string();
        if (!s)
            continue;
        if (*s == u"shift")
            shift = true;
        else if (*s == u"option")
            option = true;
        else if (*s == u"control")
            control = true;
        else if (*s == u"nocommand")
            command = false;
    }
    QString k = key;
    if (k.size() == 1 && k[0].isLetter() && k[0].isUpper())
        shift = true;
    if (k.size() == 1 && k[0].isLetter())
        k = k.toUpper();
    QStringList parts;
    if (command)
        parts << QStringLiteral("Ctrl");
    if (control)
        parts << QStringLiteral("Meta");
    if (option)
        parts << QStringLiteral("Alt");
    if (shift)
        parts << QStringLiteral("Shift");
    parts << k;
    return QKeySequence::fromString(parts.join(u'+'), QKeySequence::PortableText);
}

QMenu* buildMainMenu(const PlistValue& description, QString* error)
{
    const PlistDict* d = description.dict();
    const PlistArray* menus = d ? d->array_ForKey(QStringLiteral("menus")) : nullptr;
    if (!menus) {
        if (error)
            *error = QStringLiteral("the menu description has no \"menus\" array");
        return nullptr;
    }
    auto* root = new QMenu;
    root->setObjectName(QStringLiteral("MainMenu"));
    for (const PlistValue& v : *menus) {
        const PlistDict* m = v.dict();
        if (!m || !m->array_ForKey(QStringLiteral("items"))) {
            if (error)
                *error = QStringLiteral("a menu of the menu bar has no \"items\"");
            // The submenus built so far are children of the root and go with it.
            delete root;
            return nullptr;
        }
        if (!makeItem(root, *m, error)) {
            delete root;
            return nullptr;
        }
    }
    return root;
}

QMenu* loadMainMenuFromResources(const QString& fileName, QString* error)
{
    const QString path = mainBundleResourceFile(fileName);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no \"%1\" in %2").arg(fileName, mainBundleResourcePath());
        return nullptr;
    }
    const PlistReadResult r = readPlistFile(path);
    if (!r.ok()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, r.error);
        return nullptr;
    }
    return buildMainMenu(r.value, error);
}

// The application's main menu must be set before windows call this: without one, the window gets
// no bar and is not registered for later changes. A window that is no QMainWindow gets a new bar,
// placed by its layout if it has one.
QMenuBar* installMainMenuBar(QWidget* window)
{
    ZApplication* app = ZApplication::shared();
    QMenu* root = app ? app->mainMenu() : nullptr;
    if (!root || !window)
        return nullptr;
    QMenuBar* bar = nullptr;
    if (auto* mw = qobject_cast<QMainWindow*>(window)) {
        bar = mw->menuBar();
    } else {
        bar = new QMenuBar(window);
        if (window->layout())
            window->layout()->setMenuBar(bar);
    }
    // menuBar() may return a bar that already has entries; clearing it keeps the menus from
    // showing twice.
    bar->clear();
    for (QAction* a : root->actions())
        bar->addAction(a);
    MenuBarKeeper::of(root)->add(bar);
    return bar;
}

void installMainMenuKeyEquivalents(QWidget* window)
{
    ZApplication* app = ZApplication::shared();
    QMenu* root = app ? app->mainMenu() : nullptr;
    if (!root || !window)
        return;
    // A shortcut works only in windows its action belongs to, hence addAction. Only the items
    // present now are added; ones that join the menu later need another call.
    forEachItem(root, [window](QAction* a) {
        if (!a->menu() && !a->shortcut().isEmpty())
            window->addAction(a);
        return true;
    });
}

QAction* findMainMenuItemWithAction(QMenu* menu, const QString& action)
{
    QAction* found = nullptr;
    if (menu)
        forEachItem(menu, [&](QAction* a) {
            if (actionName(a) == action)
                found = a;
            return !found;
        });
    return found;
}

QAction* findMainMenuItemNamed(QMenu* menu, const QString& name)
{
    QAction* found = nullptr;
    if (menu)
        forEachItem(menu, [&](QAction* a) {
            if (a->objectName() == name)
                found = a;
            return !found;
        });
    return found;
}

// Brings each item whose shortcut matches up to date, since Qt does not fire the shortcut of a
// disabled action. The result tells that a shortcut matched, even if validation then disabled the
// item.
bool validateKeyEquivalentsForEvent(QMenu* mainMenu, const QKeyEvent* event, QWidget* start)
{
    if (!mainMenu || !event)
        return false;
    // Shift is left out on purpose: Shift+A is still typing and returns early. Without modifiers
    // only keys from Escape to F35 in Qt's numbering go on, which includes Delete, the arrows and
    // F5.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    // Plain typing never fires a key equivalent.
    if (!mods && (key < Qt::Key_Escape || key > Qt::Key_F35))
        return false;
    // Shift does count in the comparison, so Ctrl+Shift+S and Ctrl+S stay apart. The keypad flag
    // is dropped because the menu's sequences do not carry it.
    const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(key)));
    bool any = false;
    forEachItem(mainMenu, [&](QAction* a) {
        if (!a->menu() && !a->shortcut().isEmpty() && a->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
            validateActionItem(a, start);
            any = true;
        }
        return true;
    });
    return any;
}
