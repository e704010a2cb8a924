/*
 * Ties the capture of a menu key to the keyboard focus. Gaining focus checks the button and
 * registers it as the key-event observer, and losing focus undoes both. While it is the observer,
 * event() claims shortcut overrides for menu key combinations; acceptMenuKeyRep then shows the key
 * taken and tells the owner which menu item uses it.
 */
#include "ZBMenuKeyButton.h"

#include "ZMenuKeyText.h"

#include <QFocusEvent>
#include <QKeyEvent>

void registerMenuKeyObserver(ZBKeyEventObserver* observer, bool flag)
{
    ZBApplication::registerKeyEventObserver_flag(observer, flag);
}

ZBMenuKeyButton::ZBMenuKeyButton(QWidget* parent) : QPushButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

ZBMenuKeyButton::~ZBMenuKeyButton()
{
    // A button can be destroyed while it still has the focus; the application must not keep a
    // pointer to it.
    registerMenuKeyObserver(this, false);
}

bool ZBMenuKeyButton::acceptMenuKeyRep(const QString& display)
{
    setText(display.isNull() ? QString() : display);
    if (mOwner)
        mOwner->menukey_isUsedWithMenuTitle(display, menuItemTitleForMenuKeyDisplay(display));
    return true;
}

void ZBMenuKeyButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    setChecked(true);
    registerMenuKeyObserver(this, true);
}

void ZBMenuKeyButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    registerMenuKeyObserver(this, false);
    setChecked(false);
}

bool ZBMenuKeyButton::event(QEvent* event)
{
    // While it captures, a key combination of the menus is the button's, not its item's.
    if (event->type() == QEvent::ShortcutOverride && ZBApplication::keyEventObserver() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!menuKeyDisplayForEvent(key).isNull()) {
            event->accept();
            return true;
        }
    }
    return QPushButton::event(event);
}
