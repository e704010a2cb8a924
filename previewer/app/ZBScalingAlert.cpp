/*
 * Holds an alert back until its document's window has no sheet, then lets the page layout follow
 * it. Each waiting alert is an object that looks after its own life: a timer calls begin_Alert
 * until the window is free, and finish takes it out of the count and schedules its deletion. A
 * window that closes or hides while the timer still runs ends the alert early. The suppression
 * flag and the count are shared by the whole program.
 */
#include "ZBScalingAlert.h"

#include "ZBAlert.h"
#include "ZBDocument.h"
#include "ZSheet.h"

#include <QCheckBox>
#include <QEvent>
#include <QTimer>

namespace {
bool gSuppressed = false;
int gPending = 0;
}  // namespace

void ZBScalingAlert::startTimerForDocument(ZBDocument* document)
{
    if (gSuppressed || !document || !document->window())
        return;
    new ZBScalingAlert(document);  // lives until it ends
}

bool ZBScalingAlert::isSuppressed()
{
    return gSuppressed;
}

void ZBScalingAlert::setSuppressed(bool flag)
{
    gSuppressed = flag;
}

int ZBScalingAlert::pendingCount()
{
    return gPending;
}

ZBScalingAlert::ZBScalingAlert(ZBDocument* document) : mDocument(document), mWindow(document->window())
{
    ++gPending;
    mWindow->installEventFilter(this);
    mTimer = new QTimer(this);
    mTimer->setInterval(100);
    connect(mTimer, &QTimer::timeout, this, [this] { begin_Alert(); });
    mTimer->start();
}

ZBScalingAlert::~ZBScalingAlert()
{
    invalidate_Timing();
    finish();
}

void ZBScalingAlert::finish()
{
    // The destructor calls this again after a normal end; without the flag the count would drop
    // twice.
    if (mFinished)
        return;
    mFinished = true;
    --gPending;
    deleteLater();
}

void ZBScalingAlert::invalidate_Timing()
{
    if (mTimer) {
        mTimer->stop();
        mTimer->deleteLater();
        mTimer = nullptr;
    }
    if (mWindow)
        mWindow->removeEventFilter(this);
}

bool ZBScalingAlert::eventFilter(QObject* watched, QEvent* event)
{
    // A live timer means the sheet has not been shown yet. Once begin_Alert has dropped the timer,
    // a close or hide no longer ends the object here.
    if (watched == mWindow && (event->type() == QEvent::Close || event->type() == QEvent::Hide) && mTimer)
        window_WillClose();
    return QObject::eventFilter(watched, event);
}

void ZBScalingAlert::window_WillClose()
{
    // The document closed before the alert could show.
    invalidate_Timing();
    finish();
}

void ZBScalingAlert::begin_Alert()
{
    if (!mWindow || !mDocument) {
        window_WillClose();
        return;
    }
    if (attachedSheet(mWindow))
        return;  // the timer tries again
    // The polling stops before the sheet opens, so that no later tick can open a second one.
    invalidate_Timing();
    mWindow->raise();
    mWindow->activateWindow();
    // Released from its smart pointer because it must outlive this call; the end handler deletes
    // it, and only through the event loop, as the alert may still be running its own code then.
    ZBAlert* alert = ZBAlert::alertWithTemplateName(QStringLiteral("Alert_Scaling")).release();
    if (!alert->suppressionButton())
        alert->setShowsSuppressionButton(true);
    alert->beginSheetModalForWindow(mWindow, [this, alert](int code) {
        alert_DidEnd_returnCode(code, alert->suppressionButton() && alert->suppressionButton()->isChecked());
        alert->deleteLater();
    });
}

void ZBScalingAlert::alert_DidEnd_returnCode(int, bool suppress)
{
    gSuppressed = suppress;
    // Copied before finish, which schedules this object's deletion, so the delayed call uses no
    // member. The guarded pointer turns null if the document goes first.
    const QPointer<ZBDocument> document = mDocument;
    finish();
    // Whatever button ended the alert, the page layout follows; the alert's sheet is gone by
    // the time it shows.
    QTimer::singleShot(0, document, [document] {
        if (document)
            document->runPageLayout();
    });
}
