/*
 * Shows one report at a time in a console window that is filled anew for each. An event filter on
 * the window sends its close through windowShouldClose, which empties the text and lets the close
 * go on.
 */
#include "ZBReportWindow.h"

#include "ZBFrameAutosave.h"
#include "ZBText.h"
#include "ZError.h"

#include <QEvent>

namespace {

class ReportCloseWatcher : public QObject {
public:
    // The watcher holds a plain pointer to its owner and is itself a child of the window, so it
    // goes when the window does.
    ReportCloseWatcher(ZBReportWindow* owner, QObject* parent) : QObject(parent), mOwner(owner) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close && !mOwner->windowShouldClose()) {
            event->ignore();
            return true;
        }
        return false;
    }

private:
    ZBReportWindow* mOwner;
};

}  // namespace

ZBReportWindow::ZBReportWindow(const QString& titleKey) : ZBConsole(QStringLiteral("ReportWindow")), mTitleKey(titleKey)
{
    // A report is read from its top, so the view must not follow the text as it is appended.
    setAutoScrollsToLast(false);
    QString title = localizedString(QStringLiteral("ReportWindow"), titleKey);
    // The key itself serves as the title when the lookup gives nothing.
    window()->setWindowTitle(title.isEmpty() ? titleKey : title);
    setFrameAutosaveName(window(), titleKey);
    window()->installEventFilter(new ReportCloseWatcher(this, window()));
}

ZBReportWindow::~ZBReportWindow() = default;

ZBReportWindow* ZBReportWindow::initWithTitleKey(const QString& titleKey)
{
    return new ZBReportWindow(titleKey);
}

void ZBReportWindow::reportText(const QString& text)
{
    clearText();
    appendText(ZBText::textWithStr_isMutable(text, false));
    scrollToFirst();
    makeFront();
}

QString ZBReportWindow::reportedText() const
{
    return consoleView()->toPlainText();
}

bool ZBReportWindow::windowShouldClose()
{
    clearText();
    return true;
}
