#include "ZBApplication.h"

#include <QKeyEvent>
#include <QWidget>

namespace {

ZBKeyEventObserver* gObserver = nullptr;

QString keyName(int key)
{
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return QStringLiteral("\u232B");
    case Qt::Key_Tab: return QStringLiteral("\u21E5");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("\u21A9");
    case Qt::Key_Escape: return QStringLiteral("\u238B");
    case Qt::Key_Left: return QStringLiteral("\u2190");
    case Qt::Key_Right: return QStringLiteral("\u2192");
    case Qt::Key_Up: return QStringLiteral("\u2191");
    case Qt::Key_Down: return QStringLiteral("\u2193");
    case Qt::Key_Home: return QStringLiteral("\u2196");
    case Qt::Key_End: return QStringLiteral("\u2198");
    case Qt::Key_PageUp: return QStringLiteral("\u21DE");
    case Qt::Key_PageDown: return QStringLiteral("\u21DF");
    case Qt::Key_Space: return QStringLiteral("Space");
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    return {};
}

}  // namespace

QString menuKeyDisplayForEvent(const QKeyEvent* event)
{
    if (!event || event->type() != QEvent::KeyPress)
        return {};
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Command is Ctrl here, Option Alt, Control Meta.
    const bool command = mods & Qt::ControlModifier;
    const bool option = mods & Qt::AltModifier;
    const bool control = mods & Qt::MetaModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = event->key();
    if (!command && !option && !control && !shift && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape))
        return {};
    if (!command && !option && !control)
        return QStringLiteral("");
    QString keyText = keyName(key);
    if (keyText.isEmpty()) {
        if (key >= 0x21 && key < 0x7F)
            keyText = QString(QChar(key)).toUpper();
        else
            return QStringLiteral("");
    }
    QString display;
    if (control)
        display += QChar(0x2303);
    if (option)
        display += QChar(0x2325);
    if (shift)
        display += QChar(0x21E7);
    if (command)
        display += QChar(0x2318);
    return display + keyText;
}

ZBApplication::ZBApplication(int& argc, char** argv, uint32_t signature)
    : ZApplication(argc, argv, QStringLiteral("Morvane"), signature)
{
    installEventFilter(this);
}

ZBApplication::~ZBApplication() { gObserver = nullptr; }

void ZBApplication::registerKeyEventObserver_flag(ZBKeyEventObserver* observer, bool flag)
{
    if (flag)
        gObserver = observer;
    else if (gObserver == observer)
        gObserver = nullptr;
}

ZBKeyEventObserver* ZBApplication::keyEventObserver() { return gObserver; }

bool ZBApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (gObserver && event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        QWidget* window = gObserver->window();
        if (window && window == activeWindow()) {
            const QString display = menuKeyDisplayForEvent(static_cast<QKeyEvent*>(event));
            if (!display.isNull() && gObserver->acceptMenuKeyRep(display))
                return true;
        } else {
            gObserver = nullptr;
        }
    }
    return ZApplication::eventFilter(watched, event);
}
