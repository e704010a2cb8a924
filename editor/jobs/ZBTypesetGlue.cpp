/*
 * Connects a document to its typeset job and repeats the typeset by itself once the user pauses.
 * The free functions hand commands to a job and turn a thrown ZError into an alert and a false
 * result. ZBFlashTask keeps at most one timer: each tick asks flash_AndCountNextFlash, which
 * either returns the seconds until the next look, starts the job, or returns -1 to end the cycle.
 * The document has to report typing and typeset starts, since the decision rests on those times
 * and on the modified flag.
 */
#include "ZBTypesetGlue.h"

#include "ZBJobDocument.h"
#include "ZBTeXJob.h"
#include "ZJobHandler.h"

#include "ZBTaskController.h"
#include "ZError.h"
#include "ZResponder.h"

#include <QAction>
#include <QCursor>
#include <QTimer>

#include <cstdio>

namespace {

// Both are in seconds and shared by the flash tasks of all documents.
double gInputTiming = 0.2;
double gInterval = 0.2;

void showOnWindow(ZBJobDocument* document, const ZError& error)
{
    QObject* window = document ? document->windowForSheet() : nullptr;
    if (window)
        error.alertForWindow(window);
    else
        error.alert();
}

}  // namespace

bool processJobSelector_withMenuItem(ZBJobDocument* document, const QString& action, QAction* item)
{
    ZBTeXJob* own = document ? document->texJob() : nullptr;
    if (!own)
        return false;
    ZBTeXJob* work = own->workJob();
    ZBTeXJob* deciding = work ? work : own;
    std::unique_ptr<QAction> made;
    if (!item) {
        made = std::make_unique<QAction>(QString());
        setActionName(made.get(), action);
        item = made.get();
    }
    try {
        return deciding->processJobCmd(item);
    } catch (const ZError& e) {
        showOnWindow(document, e);
    }
    return false;
}

bool typesetWindow(ZBJobDocument* document)
{
    ZBTeXJob* job = document ? document->texJob() : nullptr;
    if (!job)
        return false;
    try {
        // Goes to the document's own job, not to the work job that menu commands prefer.
        return job->doJob_request(kJobTypeset, job->jobFRef());
    } catch (const ZError& e) {
        showOnWindow(document, e);
    }
    return false;
}

bool scanWindowAsTeX(ZBJobDocument* document)
{
    ZBTeXJob* job = document ? document->texJob() : nullptr;
    if (!job)
        return false;
    try {
        return job->doJob_request(kJobScan, nullptr);
    } catch (const ZError& e) {
        showOnWindow(document, e);
    }
    return false;
}

// ---- the automatic re-typeset

ZBFlashTask::ZBFlashTask(ZBJobDocument* document) : mDocument(document) {}

ZBFlashTask::~ZBFlashTask() = default;

void ZBFlashTask::setFlashSettings(double inputTiming, double interval)
{
    // Limits both to between zero and one hour. A timer already running keeps its interval; the
    // new values count from the next check.
    gInputTiming = std::clamp(inputTiming, 0.0, 3600.0);
    gInterval = std::clamp(interval, 0.0, 3600.0);
}

double ZBFlashTask::inputTiming()
{
    return gInputTiming;
}
double ZBFlashTask::interval()
{
    return gInterval;
}

// Replaces a pending timer, so two checks never wait side by side. The half rounds to whole
// milliseconds: 0.0126 s gives 13.1 and is cut to 13. Negative times become 0.
void ZBFlashTask::flashAfterTimeInterval(double seconds)
{
    invalidateFlashTask();
    mTaskTimer = new QTimer(this);
    mTaskTimer->setInterval(int(std::max(0.0, seconds) * 1000.0 + 0.5));
    connect(mTaskTimer, &QTimer::timeout, this, [this] { processFlashTask(); });
    mTaskTimer->start();
}

void ZBFlashTask::invalidateFlashTask()
{
    if (mTaskTimer) {
        mTaskTimer->stop();
        // This can run inside the timer's own timeout signal, where deleting the sender directly
        // would be unsafe. Clearing the pointer at once makes isScheduled false without waiting
        // for the deletion.
        mTaskTimer->deleteLater();
        mTaskTimer = nullptr;
    }
}

bool ZBFlashTask::isScheduled() const
{
    return mTaskTimer != nullptr;
}

double ZBFlashTask::timerInterval() const
{
    return mTaskTimer ? mTaskTimer->interval() / 1000.0 : -1;
}

// A nonzero value lengthens the wait at the next check that gets as far as the delay; 2 also
// cancels the check now pending.
void ZBFlashTask::setFlashDelay(uint8_t delay)
{
    mFlashDelay = delay;
    if (delay == 2)
        invalidateFlashTask();
}

void ZBFlashTask::processFlashTask()
{
    const double next = flash_AndCountNextFlash();
    if (next >= 0)
        flashAfterTimeInterval(next);
    else
        invalidateFlashTask();
}

void ZBFlashTask::get_LastInputTime_mouseTime(double* inputTime, double* activityTime)
{
    const QPoint mouse = mousePosition ? mousePosition() : QCursor::pos();
    // Mouse movement is noticed by comparing positions, so its time is that of the check which saw
    // the change, not of the movement itself.
    if (mouse != lastMousePosition) {
        lastMousePosition = mouse;
        lastMouseTime = absoluteTimeNow();
    }
    if (inputTime)
        *inputTime = lastInputTime;
    if (activityTime)
        *activityTime = std::max(lastMouseTime, lastInputTime);
}

void ZBFlashTask::noteTextChanged()
{
    lastInputTime = absoluteTimeNow();
    wasModifiedAfterTypeset = true;
}

void ZBFlashTask::noteTypesetStarted()
{
    lastTypesetTime = absoluteTimeNow();
}

// Tests run from "can this document flash at all" to "is it time yet". With both settings at 0.2,
// a typeset at 100.0, typing at 103.0 and a mouse move seen at 103.1, the due time is max(100.2,
// 103.3) = 103.3; a check at 103.15 returns about 0.15.
double ZBFlashTask::flash_AndCountNextFlash()
{
    if (isTeXMode && !isTeXMode())
        return -1;
    ZBTeXJob* job = mDocument ? mDocument->texJob() : nullptr;
    if (!job) {
        std::fprintf(stderr, "mJob is nil in flash_AndCountNextFlash\n");
        return -1;
    }
    ZBTeXJob* work = job->workJob();
    ZJobHandler* flashing = work ? work->flashingJobHandler() : nullptr;
    if (!flashing)
        return -1;
    // The floor keeps an interval setting of 0 from re-arming the timer without pause while a
    // typeset runs.
    const double minInterval = std::max(gInterval, 0.01);
    if (isTypesetting())
        return minInterval;
    if (!wasModifiedAfterTypeset)
        return -1;
    double input = 0, activity = 0;
    get_LastInputTime_mouseTime(&input, &activity);
    // A typeset begun after the last typing already covers that text.
    if (lastTypesetTime > input)
        return -1;
    double delay = gInputTiming;
    if (mFlashDelay != 0) {
        // The long wait is ten times the input timing but at least 2 seconds, so 0.2 gives 2.0 and
        // 0.5 gives 5.0. It is used up by this one check.
        delay = std::max(10.0 * gInputTiming, 2.0);
        mFlashDelay = 0;
    }
    const double when = std::max(lastTypesetTime + minInterval, activity + delay);
    const double now = absoluteTimeNow();
    if (when > now)
        return when - now;
    // Stopped first, because the timer repeats and could fire again if the job lets events
    // through.
    invalidateFlashTask();
    bool accepted = false;
    try {
        // When another document's job does the work and this one is an input file of its book, the
        // save comes before the job starts, so that the job can find the current text on disk.
        if (work != job && work->jobBook() && work->jobBook()->isInputSubfile(mDocument->fileRef()) && plainSave)
            plainSave();
        accepted = work->doJob_request(kJobFlash, job->jobFRef());
        // Cleared just for an accepted request; after a refusal or an error the text still counts
        // as not typeset.
        if (accepted)
            wasModifiedAfterTypeset = false;
    } catch (const ZError& e) {
        showOnWindow(mDocument, e);
    }
    if (!accepted && flashing->flashCount() > 0)
        flashing->setJobFlashCount(0);
    return -1;
}
