/*
 * Connects error reporting to alerts, sheets and the application console by registering one
 * presenter object, and installs the job interface.
 */
#include "ZBKit.h"

#include "ZBSMJobPanels.h"

#include "ZBAlert.h"
#include "ZBConsole.h"
#include "ZError.h"
#include "ZSheet.h"

#include <QWidget>
#include <QWindow>

namespace {

class KitAlertPresenter : public ZAlertPresenter {
public:
    ZWindowFacts windowFacts(const QObject* window) override
    {
        ZWindowFacts facts;
        // A widget deep inside a window may be passed: the facts are those of its top-level
        // window. A null or non-widget object yields the default facts.
        const auto* w = qobject_cast<const QWidget*>(window);
        if (!w)
            return facts;
        w = w->window();
        facts.onScreen = w->isVisible() && w->screen() != nullptr;
        facts.hasAttachedSheet = attachedSheet(w) != nullptr;
        facts.isSheet = isSheet(w);
        facts.visible = w->isVisible() && !w->isMinimized();
        return facts;
    }

    void runModalAlert(const QString& informativeText) override
    {
        ZBAlert::alertWithStyle_message_information(kZBAlertWarningStyle, QString(), informativeText)->runModal();
    }

    void beginSheetAlert(QObject* window, const QString& informativeText) override
    {
        ZBAlert* alert =
            ZBAlert::alertWithStyle_message_information(kZBAlertWarningStyle, QString(), informativeText).release();
        // The alert was released from its owner above, so this callback has to delete it.
        alert->beginSheetModalForWindow(qobject_cast<QWidget*>(window), [alert](int) { alert->deleteLater(); });
    }

    void appendAppConsoleText(const QString& text, bool bringToFront) override
    {
        ::appendAppConsoleText(text, bringToFront);
    }
};

}  // namespace

void initInterfaceKit()
{
    // Static, because only the address is handed on and it must stay valid after this returns.
    static KitAlertPresenter presenter;
    setAlertPresenter(&presenter);
    installSMJobInterface();
}
