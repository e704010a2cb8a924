/*
 * Blocks a caller in a nested event loop until a helper's reply arrives or a time-out passes. The
 * panel and the indicator share this through two helpers: one runs the loop and publishes its
 * address, the other stores the reply and quits that loop. A wait that times out cancels the
 * request and gives no value. The last part hands the panel and the kit's alerts to the job client
 * as its interface.
 */
#include "ZBSMJobPanels.h"

#include "ZBAlert.h"

#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Runs the loop until the reply comes or the time-out passes; user input goes only to the
// waiting window. Gives whether the reply came.
bool waitInLoop(QEventLoop*& slot, const bool& received, double timeoutSeconds)
{
    // A reply that came before the wait must not start a loop, since nothing would quit it before
    // the time-out.
    if (received)
        return true;
    QEventLoop loop;
    // The loop lives on this stack frame, so the slot points to it only while it runs and is null
    // again before the return.
    slot = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The cap of 24 hours is 86,400,000 ms, which fits an int. The default 1800 s becomes
    // 1,800,000 ms.
    timer.start(int(std::min(timeoutSeconds, 24.0 * 3600) * 1000));
    loop.exec();
    slot = nullptr;
    // The flag is a reference to the caller's member, so this reads what finish set while the loop
    // ran.
    return received;
}

// The flag and the reply are stored before the loop quits, so the waiting code finds both. The
// loop is null when the reply comes outside a wait.
void finish(QEventLoop* loop, bool& received, PlistDict& keep, const PlistDict& reply)
{
    received = true;
    keep = reply;
    if (loop)
        loop->quit();
}

}  // namespace

// The indicator and the label take mWindow as parent in the initialiser list, so mWindow must stay
// declared before them.
ZBSMJobRunningPanel::ZBSMJobRunningPanel(const QString& title, double timeoutSeconds)
    : mWindow(new QDialog),
      mIndicator(new QProgressBar(mWindow)),
      mField(new QLabel(title, mWindow)),
      mTimeout(timeoutSeconds)
{
    mWindow->setObjectName(QStringLiteral("SMJobRunning"));
    mWindow->setWindowModality(Qt::ApplicationModal);
    mWindow->setWindowTitle(title);
    mIndicator->setRange(0, 0);  // spinning: no known end
    mIndicator->setTextVisible(false);
    auto* layout = new QVBoxLayout(mWindow);
    layout->addWidget(mField);
    layout->addWidget(mIndicator);
}

ZBSMJobRunningPanel::~ZBSMJobRunningPanel()
{
    // Deletes the indicator and the label too, as they are its children.
    delete mWindow;
}

std::shared_ptr<ZBSMJobRunningPanel> ZBSMJobRunningPanel::initWithTitle(const QString& title)
{
    return std::make_shared<ZBSMJobRunningPanel>(title);
}

QString ZBSMJobRunningPanel::title() const
{
    return mField->text();
}

// The reply is kept, so a second call after a success returns it at once without showing the
// window.
std::optional<PlistDict> ZBSMJobRunningPanel::waitSMJobReply()
{
    if (!mReceived) {
        mWindow->show();
        const bool came = waitInLoop(mLoop, mReceived, mTimeout);
        mWindow->hide();
        if (!came) {
            cancelRequest();
            return std::nullopt;
        }
    }
    return mReply;
}

void ZBSMJobRunningPanel::smJobFinishedWithReply(const PlistDict& reply)
{
    finish(mLoop, mReceived, mReply, reply);
}

ZBSMJobRunningIndicator::ZBSMJobRunningIndicator(QWidget* parent, double timeoutSeconds)
    : QWidget(parent), mBar(new QProgressBar(this)), mField(new QLabel(this)), mTimeout(timeoutSeconds)
{
    mBar->setRange(0, 0);
    mBar->setTextVisible(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mBar);
    layout->addWidget(mField);
    hide();
}

ZBSMJobRunningIndicator::~ZBSMJobRunningIndicator() = default;

void ZBSMJobRunningIndicator::setText(const QString& text)
{
    mField->setText(text);
}

// Each successful wait uses up its reply, so the same indicator can serve one request after
// another.
std::optional<PlistDict> ZBSMJobRunningIndicator::waitSMJobReply()
{
    show();
    // The indicator's window takes no input while it waits, as a modal session of it would.
    QWidget* top = window();
    // The earlier enabled state is put back afterwards, so a window that was already disabled
    // stays so. An indicator that is its own window is not disabled.
    const bool wasEnabled = top && top != this ? top->isEnabled() : true;
    if (top && top != this)
        top->setEnabled(false);
    const bool came = waitInLoop(mLoop, mReceived, mTimeout);
    if (top && top != this)
        top->setEnabled(wasEnabled);
    hide();
    if (!came) {
        cancelRequest();
        return std::nullopt;
    }
    // A copy of the reply; the indicator forgets it for its next wait.
    PlistDict reply = mReply;
    mReply = PlistDict();
    mReceived = false;
    return reply;
}

void ZBSMJobRunningIndicator::smJobFinishedWithReply(const PlistDict& reply)
{
    finish(mLoop, mReceived, mReply, reply);
}

namespace {

class KitSMJobInterface : public ZBSMJobInterface {
public:
    int runAlertTemplate(const QString& templateName, const QString& informationParam) override
    {
        std::unique_ptr<ZBAlert> alert = ZBAlert::alertWithTemplateName(templateName);
        // Only a null string means no parameter; an empty one is still put in.
        if (!informationParam.isNull())
            alert->putInformationParam(informationParam);
        return alert->runModal();
    }

    std::shared_ptr<ZBSMJobObserverProtocol> makeRunningPanel(const QString& title) override
    {
        return ZBSMJobRunningPanel::initWithTitle(title);
    }
};

}  // namespace

void installSMJobInterface()
{
    // Static, because the pointer handed over must outlive this call.
    static KitSMJobInterface ui;
    setSMJobInterface(&ui);
}
