// Actions and the responder chain. A menu item, button or key sends an action by name
// ("changeViewScaling:", "printDocument:") to the first object of the chain that answers it:
// the focused widget and its ancestors, each with the objects it hands on to (a window to its
// document), then the application delegate. Before a menu shows, each of its items is
// validated through the same chain: the target decides enabled, check or mixed mark, title.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QObject;
class QWidget;

class ZResponder {
public:
    using Handler = std::function<void(QObject* sender)>;

    ZResponder() = default;
    ZResponder(const ZResponder&) = delete;
    ZResponder& operator=(const ZResponder&) = delete;
    virtual ~ZResponder();

    virtual bool respondsToAction(const QString& action) const;
    // Runs the action's handler; false when this object has none.
    virtual bool performAction(const QString& action, QObject* sender);
    // Whether the item is enabled; may also set its state and title. Only asked of the
    // object that answers the item's action.
    virtual bool validateItem(QAction* item);
    // The object after this one that is not its parent widget (a window's document).
    virtual ZResponder* nextResponder() const { return nullptr; }

protected:
    void addResponderAction(const QString& action, Handler handler);

private:
    std::map<QString, Handler> mActions;
};

// The chain from the widget (the focused widget, else the active window, when null).
std::vector<ZResponder*> responderChain(QWidget* start = nullptr);
ZResponder* targetForAction(const QString& action, QWidget* start = nullptr);
// Sends the action to its target; false when nothing answered.
bool sendAction(const QString& action, QObject* sender, QWidget* start = nullptr);

// The last object of every chain, followed by its own next responders (the application, its
// delegate, the document controller); not owned, null removes it.
void setApplicationResponder(ZResponder* responder);
ZResponder* applicationResponder();

// The object that comes after a window in the chain (its document), with its own next
// responders; not owned, null removes it. The window may be any top-level widget.
void setWindowNextResponder(QWidget* window, ZResponder* next);
ZResponder* windowNextResponder(const QWidget* window);

// The action an item or button sends (property "zbAction").
void setActionName(QObject* item, const QString& action);
QString actionName(const QObject* item);

// A fixed target of an item: it receives the item's action and validates it instead of the
// chain (a program-wide object that asks before the command runs). Not owned: the target
// outlives the item or is cleared with null.
void setActionTarget(QObject* item, ZResponder* target);
ZResponder* actionTarget(const QObject* item);

// Check state of an item: 0 off, 1 on, -1 mixed (drawn as a dash, which Qt menus lack).
void setItemState(QAction* item, int state);
int itemState(const QAction* item);

// An item that sends the action through the chain when triggered; the tag is its "tag".
QAction* newActionItem(const QString& title, const QString& action, long tag, QObject* parent);
// The button sends the action through the chain when clicked.
void connectButtonAction(QAbstractButton* button, const QString& action);
// Enables the item by its target in the chain (disabled when none answers it).
bool validateActionItem(QAction* item, QWidget* start = nullptr);
// Validates the menu's items (submenus when they show) each time before it shows. A start
// widget, when given, begins the chain instead of the focused widget (context menus).
void installMenuValidation(QMenu* menu, QWidget* start = nullptr);
// Off: the submenu's items keep the enabled state they are given (no validation is installed on
// it when the menu holding it shows). On by default.
void setMenuAutoenablesItems(QMenu* menu, bool flag);
bool menuAutoenablesItems(const QMenu* menu);
// The submenu's item sends the action as its update hook: it is validated with the other items
// of the menu holding it (its answerer enables it and may fill or mark the submenu).
void setSubmenuUpdateHook(QMenu* submenu, const QString& action);
QString submenuUpdateHook(const QMenu* submenu);
