// A button that takes the next key combination as a menu key while it has the focus: its title
// becomes the key's display form ("" for a key that can be no menu key), and its owner is told
// which main-menu item already uses that key.
#pragma once

#include "ZBApplication.h"

#include <QPushButton>

class ZBMenuKeyOwner {
public:
    virtual ~ZBMenuKeyOwner() = default;
    // The display form just taken and the title of the main-menu item using it (null: none).
    virtual void menukey_isUsedWithMenuTitle(const QString& display, const QString& title) = 0;
};

class ZBMenuKeyButton : public QPushButton, public ZBKeyEventObserver {
public:
    explicit ZBMenuKeyButton(QWidget* parent = nullptr);
    ~ZBMenuKeyButton() override;

    void setOwnerDlog(ZBMenuKeyOwner* owner) { mOwner = owner; }
    bool acceptMenuKeyRep(const QString& display) override;
    QWidget* window() const override { return QPushButton::window(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    ZBMenuKeyOwner* mOwner = nullptr;  // not owned
};

// Registers the object as the application's key-event observer, or removes it when it is the one.
void registerMenuKeyObserver(ZBKeyEventObserver* observer, bool flag);
