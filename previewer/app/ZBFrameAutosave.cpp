/*
 * Gives a window its stored frame back when it gets a name, then keeps the stored frame current
 * through an event filter. The name lives in a dynamic property of the window and the filter looks
 * it up again at each event, so both share no other state. The stored frame is applied before a
 * first filter is installed, so that restoring does not write the frame back.
 */
#include "ZBFrameAutosave.h"

#include "PlistValue.h"
#include "ZBCachePrefsDict.h"
#include "ZPreviewPrefFile.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

constexpr const char* kNameProperty = "zbFrameAutosaveName";
// The saver declares no meta-object of its own: it is found among a window's children by name.
constexpr const char* kSaverName = "zbFrameSaver";

QString cacheKey(const QString& name)
{
    return QStringLiteral("WindowFrame ") + name;
}

class FrameSaver : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide: {
            auto* window = qobject_cast<QWidget*>(watched);
            const QString name = frameAutosaveName(window);
            // A window that is not visible is not stored, so geometry set up before it is shown
            // cannot replace the saved frame.
            if (window && !name.isEmpty() && window->isVisible())
                ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(
                    PlistValue(stringFromRect(QRectF(window->geometry()))), cacheKey(name));
            break;
        }
        default: break;
        }
        return false;
    }
};

}  // namespace

void setFrameAutosaveName(QWidget* window, const QString& name)
{
    if (!window || name.isEmpty())
        return;
    window->setProperty(kNameProperty, name);
    const PlistValue stored = ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(cacheKey(name));
    if (const QString* text = stored.string()) {
        const QRect frame = rectFromString(*text).toRect();
        // A frame off every screen is not given back.
        bool onScreen = false;
        for (const QScreen* s : QGuiApplication::screens())
            onScreen = onScreen || s->availableGeometry().intersects(frame);
        if (frame.width() > 0 && frame.height() > 0 && onScreen)
            window->setGeometry(frame);
    }
    // One saver per window is enough: a later call with another name changes the property, which
    // the present saver reads. The window is its parent and deletes it.
    if (!window->findChild<QObject*>(QLatin1String(kSaverName), Qt::FindDirectChildrenOnly)) {
        auto* saver = new FrameSaver(window);
        saver->setObjectName(QLatin1String(kSaverName));
        window->installEventFilter(saver);
    }
}

QString frameAutosaveName(const QWidget* window)
{
    return window ? window->property(kNameProperty).toString() : QString();
}
