// The one runner of the own script language: it performs the current script's actions in
// slices driven by a 0.1 s timer, repeats a waiting action at the next tick, keeps the return
// points of scripts called from running ones (1000 at most), and stops at the first error
// unless the script asked to skip it. At most one script runs at a time.
#pragma once

#include "ZMorvScript.h"

#include <QPointer>

#include <memory>
#include <vector>

class QTimer;

struct ZBMorvScriptStatus {
    ZBMorvScriptPtr script;
    int32_t index = 0;
    double timingSeconds = 0;
    ZBMorvScriptStatus duplicate() const { return *this; }
};

class ZMorvScriptTask {
public:
    static ZMorvScriptTask& sharedScriptTask();
    ~ZMorvScriptTask();

    // False, doing nothing, while a job-started script runs.
    bool startRootScript(QObject* document, const ZBMorvScriptPtr& script);
    // Starts a script, or calls it from the running one; false only when the call stack is full.
    bool pushScript(QObject* document, const ZBMorvScriptPtr& script);
    void abortScript();
    void scriptDocumentDidClose(QObject* document);
    bool isScriptRunning() const;
    void setScriptWaiting(bool waiting) { mWaiting = waiting; }
    bool isWaiting() const { return mWaiting; }
    QObject* targetDocument() const { return mTarget; }
    void setTargetDocument(QObject* document) { mTarget = document; }
    bool hasRootScript() const { return mRoot != nullptr; }
    bool isTimerActive() const;
    const ZBMorvScriptStatus& status() const { return mStatus; }
    size_t callDepth() const { return mStack.size(); }

    // One tick of the timer.
    void runnerTick();

    // The idle test's state (see watchApplicationIdle).
    double lastIdleCheck = 0;
    double lastCPUTime = 0;
    int64_t watchedProcess = 0;

    static constexpr size_t kCallStackLimit = 1000;

private:
    ZMorvScriptTask();
    void runScriptSlice();
    void startTimer();
    void stopTimer();

    ZBMorvScriptPtr mRoot;
    std::vector<ZBMorvScriptStatus> mStack;
    QPointer<QObject> mTarget;
    bool mHadTarget = false;
    std::unique_ptr<QTimer> mTimer;
    ZBMorvScriptStatus mStatus;
    double mNextRunTime = 0;
    bool mSkipOnError = false;
    bool mWaiting = false;
    uint64_t mPushCount = 0;
};
