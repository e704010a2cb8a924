// The editor's application object: the suite's application with the key-event observer, an
// object that takes key presses as menu keys while its window is key (the menu-key buttons and
// the menu-key editor register while they wait for a key combination).
#pragma once

#include "ZApplication.h"

#include <QString>

class QKeyEvent;
class QWidget;

class ZBKeyEventObserver {
public:
    virtual ~ZBKeyEventObserver() = default;
    virtual QWidget* window() const = 0;
    // True when the observer took the key.
    virtual bool acceptMenuKeyRep(const QString& display) = 0;
};

// The display form of a key press as a menu key: the modifier symbols (Control, Option, Shift,
// Command) then the key; "" for a press that is no menu key; null for Return or Escape without
// modifiers and for events that are no key presses.
QString menuKeyDisplayForEvent(const QKeyEvent* event);

class ZBApplication : public ZApplication {
    Q_OBJECT
public:
    // Tests give signature 0: such a program never hands over to a running copy.
    ZBApplication(int& argc, char** argv, uint32_t signature = 0x6D52766E /* 'mRvn' */);
    ~ZBApplication() override;

    // On: the object becomes the observer (replacing any other). Off: the observer is cleared
    // only when it is this object.
    static void registerKeyEventObserver_flag(ZBKeyEventObserver* observer, bool flag);
    static ZBKeyEventObserver* keyEventObserver();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
