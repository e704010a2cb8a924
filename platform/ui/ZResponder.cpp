/*
 * Finds the object that handles a command by its name and keeps menu items in step with it. The
 * chain is built afresh for each lookup, and the first object in it that answers wins; sending and
 * validating share this search unless an item has a fixed target. Links from windows and items to
 * responders are dynamic properties holding plain addresses, so they own nothing. Validation runs
 * on menus given to installMenuValidation, and spreads to a submenu when the menu holding it
 * shows.
 */
#include "ZResponder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

constexpr const char* kActionProperty = "zbAction";
constexpr const char* kStateProperty = "zbState";
constexpr const char* kTargetProperty = "zbTarget";
constexpr const char* kWindowNextProperty = "zbWindowNext";

ZResponder*& appResponder()
{
    static ZResponder* responder = nullptr;
    return responder;
}

// An object already in the chain keeps its first, nearer place.
void appendOnce(std::vector<ZResponder*>& chain, ZResponder* r)
{
    if (r && std::find(chain.begin(), chain.end(), r) == chain.end())
        chain.push_back(r);
}

void appendWithNext(std::vector<ZResponder*>& chain, ZResponder* r)
{
    for (; r; r = r->nextResponder()) {
        if (std::find(chain.begin(), chain.end(), r) != chain.end())
            return;  // a loop of next responders ends here
        chain.push_back(r);
    }
}

// ZResponder is no QObject, so its address travels as an integer. It has to be stored from a
// ZResponder pointer, as setPointerProperty does: in a class that also inherits QWidget the two
// base addresses can differ.
ZResponder* pointerProperty(const QObject* o, const char* name)
{
    return o ? reinterpret_cast<ZResponder*>(o->property(name).value<quintptr>()) : nullptr;
}

void setPointerProperty(QObject* o, const char* name, ZResponder* r)
{
    // Setting an invalid QVariant removes a dynamic property, so a later read gives null.
    o->setProperty(name, r ? QVariant::fromValue(reinterpret_cast<quintptr>(r)) : QVariant());
}

// Drawn once, on the first call, which needs a running QApplication for the pixmap and the
// palette.
const QIcon& mixedMarkIcon()
{
    static const QIcon icon = [] {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setPen(QPen(QApplication::palette().color(QPalette::Text), 2.0));
        p.drawLine(QPointF(4, 8), QPointF(12, 8));
        return QIcon(pm);
    }();
    return icon;
}

// The widget that had the focus before the menu bar took it (a menu closed with Escape leaves
// the bar in keyboard mode, holding the focus): menus validate and act for that widget.
QPointer<QWidget>& focusBeforeMenuBar()
{
    static QPointer<QWidget> widget;
    return widget;
}

void followFocusOutsideMenus()
{
    static bool following = false;
    if (following || !qApp)
        return;
    // One connection serves the whole program, however many chains are built.
    following = true;
    if (QWidget* now = QApplication::focusWidget(); now && !qobject_cast<QMenuBar*>(now))
        focusBeforeMenuBar() = now;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        // Menus, menu bars and a loss of focus to nothing are passed over, so the remembered
        // widget stays the one the user was working in.
        if (now && !qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenu*>(now))
            focusBeforeMenuBar() = now;
    });
}

}  // namespace

// Only the application's link is cleared here. A responder set as a window's next one or as an
// item's target has to be cleared by its user before it goes.
ZResponder::~ZResponder()
{
    if (appResponder() == this)
        appResponder() = nullptr;
}

bool ZResponder::respondsToAction(const QString& action) const
{
    return mActions.count(action) != 0;
}

bool ZResponder::performAction(const QString& action, QObject* sender)
{
    const auto it = mActions.find(action);
    if (it == mActions.end())
        return false;
    it->second(sender);
    return true;
}

bool ZResponder::validateItem(QAction*)
{
    return true;
}

// A second handler for the same name replaces the first.
void ZResponder::addResponderAction(const QString& action, Handler handler)
{
    mActions[action] = std::move(handler);
}

std::vector<ZResponder*> responderChain(QWidget* start)
{
    followFocusOutsideMenus();
    if (!start)
        start = QApplication::focusWidget();
    if (qobject_cast<QMenuBar*>(start)) {
        QWidget* before = focusBeforeMenuBar();
        // The remembered widget counts only within the menu bar's own window; otherwise the action
        // could reach another window.
        if (before && before->window() == start->window())
            start = before;
    }
    if (!start)
        start = QApplication::activeWindow();
    std::vector<ZResponder*> chain;
    // The walk goes on past windows: a dialog whose parent is a document window also reaches that
    // window and the responder set after it.
    for (QWidget* w = start; w; w = w->parentWidget()) {
        ZResponder* r = dynamic_cast<ZResponder*>(w);
        for (; r; r = r->nextResponder())
            appendOnce(chain, r);
        if (w->isWindow())
            appendWithNext(chain, windowNextResponder(w));
    }
    // With no focus and no active window, the chain consists of the application's responders
    // alone.
    appendWithNext(chain, appResponder());
    return chain;
}

ZResponder* targetForAction(const QString& action, QWidget* start)
{
    for (ZResponder* r : responderChain(start))
        if (r->respondsToAction(action))
            return r;
    return nullptr;
}

bool sendAction(const QString& action, QObject* sender, QWidget* start)
{
    ZResponder* target = targetForAction(action, start);
    return target && target->performAction(action, sender);
}

void setApplicationResponder(ZResponder* responder)
{
    appResponder() = responder;
}

ZResponder* applicationResponder()
{
    return appResponder();
}

void setWindowNextResponder(QWidget* window, ZResponder* next)
{
    if (window)
        setPointerProperty(window, kWindowNextProperty, next);
}

ZResponder* windowNextResponder(const QWidget* window)
{
    return pointerProperty(window, kWindowNextProperty);
}

void setActionTarget(QObject* item, ZResponder* target)
{
    if (item)
        setPointerProperty(item, kTargetProperty, target);
}

ZResponder* actionTarget(const QObject* item)
{
    return pointerProperty(item, kTargetProperty);
}

void setActionName(QObject* item, const QString& action)
{
    item->setProperty(kActionProperty, action);
}

QString actionName(const QObject* item)
{
    return item ? item->property(kActionProperty).toString() : QString();
}

void setItemState(QAction* item, int state)
{
    // Other values are brought into range: 5 becomes 1 and -3 becomes -1.
    state = state < 0 ? -1 : (state > 0 ? 1 : 0);
    // QAction knows only checked and unchecked, so the property is what tells mixed from off.
    item->setProperty(kStateProperty, state);
    item->setCheckable(true);
    item->setChecked(state == 1);
    // Qt draws no mixed mark, so a dash stands in the icon column.
    item->setIcon(state == -1 ? mixedMarkIcon() : QIcon());
}

int itemState(const QAction* item)
{
    const QVariant v = item->property(kStateProperty);
    if (v.isValid())
        return v.toInt();
    return item->isChecked() ? 1 : 0;
}

QAction* newActionItem(const QString& title, const QString& action, long tag, QObject* parent)
{
    auto* item = new QAction(title, parent);
    setActionName(item, action);
    item->setProperty("tag", qlonglong(tag));
    QObject::connect(item, &QAction::triggered, item, [item] {
        // A fixed target gets the action alone; the chain is not tried even when the target has no
        // handler for it. Target and name are read at each trigger, so later changes count.
        if (ZResponder* target = actionTarget(item)) {
            target->performAction(actionName(item), item);
            return;
        }
        QWidget* start = nullptr;
        // Only an item whose parent object is a menu finds a start widget; others begin at the
        // focus.
        if (auto* menu = qobject_cast<QMenu*>(item->parent()))
            start = qvariant_cast<QWidget*>(menu->property("zbStartWidget"));
        sendAction(actionName(item), item, start);
    });
    return item;
}

void connectButtonAction(QAbstractButton* button, const QString& action)
{
    setActionName(button, action);
    // The chain begins at the button itself, so its own ancestors answer wherever the focus is.
    // Each call adds a connection, so call it once for a button.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button] { sendAction(actionName(button), button, button); });
}

bool validateActionItem(QAction* item, QWidget* start)
{
    const QString action = actionName(item);
    // An item without an action keeps the enabled state it was given.
    if (action.isEmpty())
        return item->isEnabled();
    ZResponder* target = actionTarget(item);
    // A fixed target that does not answer leaves the item disabled, without a search of the chain.
    if (target && !target->respondsToAction(action))
        target = nullptr;
    else if (!target)
        target = targetForAction(action, start);
    const bool enabled = target && target->validateItem(item);
    item->setEnabled(enabled);
    return enabled;
}

void setSubmenuUpdateHook(QMenu* submenu, const QString& action)
{
    setActionName(submenu->menuAction(), action);
    // The flag tells an update hook from a plain action name on the same item; an empty action
    // switches the hook off.
    submenu->menuAction()->setProperty("zbUpdateHook", !action.isEmpty());
}

QString submenuUpdateHook(const QMenu* submenu)
{
    return submenu->menuAction()->property("zbUpdateHook").toBool() ? actionName(submenu->menuAction()) : QString();
}

void installMenuValidation(QMenu* menu, QWidget* start)
{
    if (start)
        menu->setProperty("zbStartWidget", QVariant::fromValue(start));
    QPointer<QWidget> from(start);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, from] {
        for (QAction* item : menu->actions()) {
            if (QMenu* sub = item->menu()) {
                // The mark keeps a submenu from being connected again each time the holding menu
                // shows. Submenus added later are picked up at the next showing.
                if (!sub->property("zbValidated").toBool() && menuAutoenablesItems(sub)) {
                    sub->setProperty("zbValidated", true);
                    installMenuValidation(sub, from);
                }
                // This runs before the submenu opens, so its answerer can still fill it. Without a
                // hook the submenu's own item is left untouched.
                if (!submenuUpdateHook(sub).isEmpty())
                    validateActionItem(item, from);
                continue;
            }
            if (!item->isSeparator())
                validateActionItem(item, from);
        }
    });
}

void setMenuAutoenablesItems(QMenu* menu, bool flag)
{
    // The flag is stored inverted so that a menu never given one reads as on. Set it before the
    // holding menu first shows, since validation once connected stays.
    if (menu)
        menu->setProperty("zbNoAutoenable", !flag);
}

bool menuAutoenablesItems(const QMenu* menu)
{
    return menu && !menu->property("zbNoAutoenable").toBool();
}
