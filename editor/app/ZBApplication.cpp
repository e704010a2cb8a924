/*
 * Turns key presses into menu-key text and offers them to one registered observer before the
 * widgets get them. The application filters its own events, so presses for its widgets pass
 * through eventFilter first. A press the observer takes stops there; others go on to the base
 * class.
 */
#include "ZBApplication.h"

#include "ZMenuKeyText.h"

#include <QKeyEvent>
#include <QWidget>

namespace {

// Not owned: an observer must unregister before it is destroyed. Null means that nobody waits for
// a key.
ZBKeyEventObserver* gObserver = nullptr;

}  // namespace

QString menuKeyDisplayForEvent(const QKeyEvent* event)
{
    if (!event || event->type() != QEvent::KeyPress)
        return {};
    ZMenuKey key;
    if (menuKeyFromEvent(&key, event))
        return menuKeyDisplayOf(key);
    // Return and Escape alone go on as usual.
    const bool modified =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!modified && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Escape))
        return {};
    // This string is not null, so eventFilter still offers the press to the observer; the null
    // results above bypass it.
    return QStringLiteral("");
}

ZBApplication::ZBApplication(int& argc, char** argv, uint32_t signature)
    : ZApplication(argc, argv, QStringLiteral("Morvane"), signature)
{
    installEventFilter(this);
}

ZBApplication::~ZBApplication()
{
    gObserver = nullptr;
}

void ZBApplication::registerKeyEventObserver_flag(ZBKeyEventObserver* observer, bool flag)
{
    if (flag)
        gObserver = observer;
    else if (gObserver == observer)
        gObserver = nullptr;
}

ZBKeyEventObserver* ZBApplication::keyEventObserver()
{
    return gObserver;
}

bool ZBApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (gObserver && event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        QWidget* window = gObserver->window();
        if (window && window == activeWindow()) {
            const QString display = menuKeyDisplayForEvent(static_cast<QKeyEvent*>(event));
            if (!display.isNull() && gObserver->acceptMenuKeyRep(display))
                return true;
        } else {
            // A key press in another window ends the registration for good; the observer has to
            // register again.
            gObserver = nullptr;
        }
    }
    return ZApplication::eventFilter(watched, event);
}
