/*
 * Runs a script action by action from a repeating timer. pushScript sets the current script and
 * index and starts the timer. Each tick enters runnerTick, which runs a slice while the script has
 * an action left, else takes a return point off the stack, and ends the run when neither is there.
 * An action can itself push a script or end the run while the slice is still on the call stack, so
 * the slice looks at mStatus and mPushCount again after it. A run ends in abortScript, which alone
 * clears mRoot.
 */
#include "ZMorvScriptTask.h"

#include "ZError.h"

#include <QTimer>

ZMorvScriptTask& ZMorvScriptTask::sharedScriptTask()
{
    static ZMorvScriptTask* task = new ZMorvScriptTask;
    return *task;
}

ZMorvScriptTask::ZMorvScriptTask() = default;

ZMorvScriptTask::~ZMorvScriptTask() = default;

void ZMorvScriptTask::startTimer()
{
    stopTimer();
    mTimer = std::make_unique<QTimer>();
    mTimer->setInterval(100);
    QObject::connect(mTimer.get(), &QTimer::timeout, [this] { runnerTick(); });
    mTimer->start();
}

void ZMorvScriptTask::stopTimer()
{
    if (mTimer) {
        mTimer->stop();
        // This can run inside the timer's own timeout, by way of runnerTick, so deletion is left
        // to the event loop; deleting here would destroy the sender during its signal.
        mTimer.release()->deleteLater();
    }
}

bool ZMorvScriptTask::isTimerActive() const
{
    return mTimer && mTimer->isActive();
}

bool ZMorvScriptTask::startRootScript(QObject* document, const ZBMorvScriptPtr& script)
{
    if (mRoot)
        return false;
    mRoot = script;
    return pushScript(document, script);
}

bool ZMorvScriptTask::pushScript(QObject* document, const ZBMorvScriptPtr& script)
{
    const bool nested = script && mTarget && mStatus.script;
    if (nested) {
        // A return point is kept only if the caller has an action after the call: a call at index
        // 4 saves index 5, while a call in last place saves nothing and takes no room on the
        // stack.
        if (mStatus.script->actionCodeAtIndex(mStatus.index + 1) >= 0) {
            if (mStack.size() >= kCallStackLimit) {
                abortScript();
                QObject* window = ZMorvScriptHost::shared() && document
                                      ? ZMorvScriptHost::shared()->windowOfDocument(document)
                                      : nullptr;
                ZError(QStringLiteral("MorvScript.StackOver")).alertForWindow(window);
                return false;
            }
            ZBMorvScriptStatus back = mStatus.duplicate();
            back.index += 1;
            mStack.push_back(back);
        }
    } else {
        mTarget = document;
        // mTarget turns null by itself when the document is destroyed; this flag tells that case
        // from a script started without a document.
        mHadTarget = document != nullptr;
        mStatus.timingSeconds = 0;
    }
    startTimer();
    // Shows runScriptSlice that a call took place even when a script calls itself and the script
    // pointer stays the same.
    ++mPushCount;
    mStatus.script = script;
    mStatus.index = 0;
    lastIdleCheck = 0;
    lastCPUTime = 0;
    watchedProcess = 0;
    return true;
}

void ZMorvScriptTask::abortScript()
{
    mStatus.script = nullptr;
    mStatus.index = 0;
    mWaiting = false;
    mStack.clear();
    mTarget = nullptr;
    mHadTarget = false;
    stopTimer();
    mRoot = nullptr;
}

void ZMorvScriptTask::scriptDocumentDidClose(QObject* document)
{
    if (document && (mTarget == document || (mHadTarget && !mTarget))) {
        mTarget = nullptr;
        mHadTarget = false;
        // Leaves no current script, so the next tick goes straight to abortScript, which drops the
        // return points and the root.
        pushScript(nullptr, nullptr);
    }
}

bool ZMorvScriptTask::isScriptRunning() const
{
    return mTarget && mStatus.script;
}

void ZMorvScriptTask::runnerTick()
{
    // A target document that went ends the run.
    if (mHadTarget && !mTarget) {
        abortScript();
        return;
    }
    while (mStatus.script) {
        if (mStatus.script->actionCodeAtIndex(mStatus.index) >= 0) {
            runScriptSlice();
            return;
        }
        if (mStack.empty())
            break;
        mStatus = mStack.back();
        mStack.pop_back();
    }
    abortScript();
}

void ZMorvScriptTask::runScriptSlice()
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    if (mStatus.index == 0)
        mSkipOnError = false;
    // A copy, since the action may change mStatus.script while the code below still needs the
    // script it started with.
    const ZBMorvScriptPtr script = mStatus.script;
    const double deadline = morvScriptNow() + 60.0;
    int64_t param = 0;
    int code = script->actionCodeAtIndex_param(mStatus.index, &param);
    if (code < 0)
        return;
    for (;;) {
        if (host && host->frontWindowHasSheet()) {
            ZError(QStringLiteral("MorvScript.SheetIsOpen")).alert();
            abortScript();
            return;
        }
        if (mStatus.timingSeconds > 0) {
            if (morvScriptNow() < mNextRunTime)
                return;
            mNextRunTime = 0;
        }
        mWaiting = false;
        if (code == kMSTiming) {
            // The parameter counts sixtieths of a second: 30 gives a pause of 0.5 s after this and
            // each following action, ending at the first tick past that time.
            mStatus.timingSeconds = double(param) / 60.0;
            mSkipOnError = false;
        } else if (code == kMSSkipOnError) {
            mSkipOnError = true;
        } else {
            // Stopped for the length of the action, so that an event loop run inside it cannot
            // tick and start a second slice.
            stopTimer();
            QString errorKey;
            bool failed = false;
            const uint64_t pushes = mPushCount;
            try {
                if (!script->performActionAtIndex_error(mStatus.index, &errorKey)) {
                    // A failure without a key ends the run with no alert, even when errors are to
                    // be skipped.
                    if (errorKey.isEmpty()) {
                        abortScript();
                        return;
                    }
                    failed = !mSkipOnError;
                }
            } catch (const ZError& e) {
                if (!mSkipOnError) {
                    e.alertForWindow(host ? host->frontWindow() : nullptr);
                    abortScript();
                    return;
                }
            }
            if (failed) {
                ZErrorWithOption error(errorKey, script->errorMessage());
                error.alertForWindow(host ? host->frontWindow() : nullptr);
                abortScript();
                return;
            }
            if (!mStatus.script) {
                // The action ended the run (its document closed).
                abortScript();
                return;
            }
            startTimer();
            mSkipOnError = false;
            // A call: the called script starts at the next tick.
            if (mPushCount != pushes)
                return;
        }
        if (!mWaiting)
            mStatus.index += 1;
        if (mStatus.timingSeconds > 0) {
            mNextRunTime = morvScriptNow() + mStatus.timingSeconds;
            return;
        }
        // Tested between actions, so a single long action can overrun the 60 seconds.
        if (morvScriptNow() >= deadline || mWaiting)
            return;
        code = script->actionCodeAtIndex_param(mStatus.index, &param);
        if (code < 0)
            return;
    }
}
