/*
 * Connects a child process's pipes and its end to an observer. setObserver_forTypes opens the
 * requested pipes and sets their open bits; read completions and the termination then arrive in
 * callObserver, which clears the bits of ended streams, closes the child's input once its outputs
 * are done, tells the observer and starts the next read. The observer may destroy the controller
 * during that call, so a shared flag is tested before members are used again.
 */
#include "ZBTaskController.h"

#include "ExecutableCheck.h"
#include "ProcessTask.h"
#include "ZBFileRef.h"
#include "ZNSTask.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

double absoluteTimeNow()
{
    // 31 years with 8 leap days are 11323 days, times 86400 seconds.
    constexpr double kSecondsFrom1970To2001 = 978307200.0;
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kSecondsFrom1970To2001;
}

ZBTaskController::ZBTaskController(ZNSTask* owner)
    : mNSTask(std::make_unique<ProcessTask>()),
      mCPTask(owner),
      mLastAccessTime(absoluteTimeNow()),
      mAlive(std::make_shared<bool>(true))
{
}

std::unique_ptr<ZBTaskController> ZBTaskController::initWithZNSTask(ZNSTask* owner)
{
    return std::make_unique<ZBTaskController>(owner);
}

ZBTaskController::~ZBTaskController()
{
    *mAlive = false;
    // The task's notifiers go with it; no callback reaches this object afterwards.
    mNSTask->setTerminationHandler(nullptr);
}

void ZBTaskController::setLaunchPath(const QString& path)
{
    if (!path.isNull())
        mNSTask->setLaunchPath(path);
    mLastAccessTime = absoluteTimeNow();
}

void ZBTaskController::setObserver_forTypes(ZTaskObserver* observer, int32_t types)
{
    mObserver = observer;
    // Other bits are dropped, so the open flags hold nothing but these four; bits from earlier
    // calls stay set.
    types &= kTaskStdin | kTaskStdout | kTaskStderr | kTaskTermination;
    mOpenFlags |= types;
    if (types & kTaskStdin)
        setupTaskPipeForOneType_async(kTaskStdin, false);
    if (types & kTaskStdout)
        setupTaskPipeForOneType_async(kTaskStdout, true);
    if (types & kTaskStderr)
        setupTaskPipeForOneType_async(kTaskStderr, true);
    if (types & kTaskTermination) {
        mNSTask->setTerminationHandler([this] {
            ZTaskNotification n;
            n.kind = ZTaskNotification::Termination;
            callObserver(n);
        });
    }
}

bool ZBTaskController::setupTaskPipeForOneType_async(int32_t type, bool background)
{
    ProcessTask::Stream stream;
    switch (type) {
    case kTaskStdin: stream = ProcessTask::StandardInput; break;
    case kTaskStdout: stream = ProcessTask::StandardOutput; break;
    case kTaskStderr: stream = ProcessTask::StandardError; break;
    default: return false;
    }
    ProcessPipe* pipe = mNSTask->setPipe(stream);
    if (!pipe)
        return false;
    // The child's input is written to, so it gets a pipe but no background read.
    if (background && type != kTaskStdin)
        readInBackground(pipe);
    return true;
}

void ZBTaskController::readInBackground(ProcessPipe* pipe)
{
    // Asks for one chunk; callObserver comes back here for the next after a chunk that was not
    // empty.
    pipe->readInBackgroundAndNotify([this, pipe](const QByteArray& data) {
        ZTaskNotification n;
        n.kind = ZTaskNotification::ReadCompletion;
        n.handle = pipe;
        n.data = data;
        callObserver(n);
    });
}

void ZBTaskController::callObserver(const ZTaskNotification& notification)
{
    // Without an observer the event ends here: no bit is cleared and no further read is started.
    if (!mObserver)
        return;
    int32_t type = kTaskEventOther;
    const QByteArray* data = nullptr;
    ProcessPipe* readPipe = nullptr;
    switch (notification.kind) {
    case ZTaskNotification::Termination:
        mOpenFlags &= ~kTaskTermination;
        type = kTaskTermination;
        break;
    case ZTaskNotification::ReadCompletion: {
        ProcessPipe* out = mNSTask->pipe(ProcessTask::StandardOutput);
        ProcessPipe* err = mNSTask->pipe(ProcessTask::StandardError);
        // A handle that is not the output pipe is taken to be the error pipe.
        readPipe = notification.handle == out ? out : err;
        type = notification.handle == out ? kTaskStdout : kTaskStderr;
        data = &notification.data;
        // An empty chunk marks the end of the stream. The bit goes before the observer is told, so
        // openFlags() is already up to date inside the callback.
        if (data->isEmpty())
            mOpenFlags &= ~type;
        break;
    }
    case ZTaskNotification::Other: break;
    }
    // A child whose outputs have ended gets the end of its input.
    if ((mOpenFlags & (kTaskStdin | kTaskStdout | kTaskStderr)) == kTaskStdin && mNSTask->isRunning()) {
        // With all three streams open the masked bits are 7; the end of stdout leaves 5 and the
        // end of stderr leaves 1, which brings us here. Clearing the input's bit keeps this from
        // running again.
        if (ProcessPipe* in = mNSTask->pipe(ProcessTask::StandardInput))
            in->closeWriteEnd();
        mOpenFlags &= ~kTaskStdin;
    }
    // A local copy keeps the flag itself in existence when the observer destroys this object; the
    // member could no longer be read then.
    const std::shared_ptr<bool> alive = mAlive;
    mObserver->taskEvent(mCPTask, type, data);
    if (!*alive)
        return;
    // The next read waits until the observer has returned, and an empty chunk ends the chain.
    if (data && !data->isEmpty() && readPipe)
        readInBackground(readPipe);
    mLastAccessTime = absoluteTimeNow();
}

bool isExecutableTool(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    // Folders pass the X_OK test too, where it means search permission, so they are ruled out
    // separately.
    if (::access(p.constData(), X_OK) != 0 || ::stat(p.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (osVersion() > 0x0A08FF)
        return true;
    return hasIntelArchitecture(path);
}

bool hasIntelArchitecture(const QString& path)
{
    return canRunOnThisMachine(path);
}

void setExecutableCacheEnabled(bool) {}

void clearExecutableCache() {}
