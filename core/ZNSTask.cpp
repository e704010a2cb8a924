/*
 * Runs a child program through the controller that each process object creates for itself and that
 * owns the underlying process. Arguments gather in a list here and reach that process at launch.
 * Output is then collected in one of two ways: by blocking reads on the pipe, or by turning the
 * event loop while the controller reports data to an observer and clears its open flags. Pipes or
 * observers must be set up before the launch. The last part is a bounded event-loop wait that can
 * hold application-defined events back.
 */
#include "ZNSTask.h"
#include "ZSysLog.h"

#include "ProcessTask.h"
#include "StringUtils.h"
#include "ZBFileRef.h"
#include "ZBTaskController.h"
#include "ZBTempFile.h"
#include "ZError.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace {

// One turn of the event loop, at most the slice long.
void turnEventLoop(QEventLoop::ProcessEventsFlags flags, int sliceMs)
{
    if (!QCoreApplication::instance())
        return;
    // WaitForMoreEvents blocks until something arrives, so this timer's own event is what ends the
    // turn when nothing else happens. Without it a quiet loop would sleep past the slice, and
    // callers could not check their deadlines.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(sliceMs);
    QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

constexpr int kSyncSliceMs = 10;
constexpr int kPumpSliceMs = 100;

// True as soon as one ASCII character is neither a letter, a digit nor in the safe set: "a b" and
// "x=1" need quotes, "file-1.tex" does not.
bool needsQuoting(const QString& arg)
{
    static const QString kSafe = QStringLiteral("/+-._@^{}");
    for (const QChar c : arg) {
        const char16_t u = c.unicode();
        // Characters outside ASCII do not call for quotes by themselves, so "é.tex" is shown bare.
        if (u < 0x01 || u > 0x7F)
            continue;
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || kSafe.contains(c))
            continue;
        return true;
    }
    return false;
}

}  // namespace

// ---- ZTaskObserver

ZTaskObserver::~ZTaskObserver() = default;

void ZTaskObserver::taskEvent(ZNSTask* process, int32_t type, const QByteArray* data)
{
    handleTaskEvent(process, type, data);
}

void ZTaskObserver::observeTask(ZNSTask* process, int32_t types)
{
    process->controller()->setObserver_forTypes(this, types);
}

// ---- ZNSTask

ZNSTask::ZNSTask(const QString& launchPath) : mController(ZBTaskController::initWithZNSTask(this))
{
    mController->setLaunchPath(launchPath);
}

ZNSTask::~ZNSTask() = default;

ProcessTask* ZNSTask::nsTask() const
{
    return mController->nsTask();
}

void ZNSTask::addArg(const QString& arg)
{
    // A null string still takes a place in the list, so the arguments after it keep their
    // positions.
    mArgs.append(arg.isNull() ? QString(QStringLiteral("")) : arg);
}

void ZNSTask::addArgs(const QString& a1, const QString& a2, const QString& a3, const QString& a4, const QString& a5)
{
    // Null marks an unused parameter; an empty string that is not null is appended as an empty
    // argument.
    for (const QString* a : {&a1, &a2, &a3, &a4, &a5}) {
        if (!a->isNull())
            mArgs.append(*a);
    }
}

void ZNSTask::addIntArg(int64_t value)
{
    mArgs.append(QString::number(qlonglong(value)));
}

// Gives false and appends nothing for a null reference or an empty path, so the caller must test
// the result before it launches.
bool ZNSTask::addFileArg(const std::shared_ptr<ZBFileRef>& file)
{
    const QString path = file ? file->filePath() : QString();
    if (path.isEmpty())
        return false;
    mArgs.append(path);
    return true;
}

bool ZNSTask::addScriptData(const QByteArray& data)
{
    std::unique_ptr<ZBTempFile> temp;
    try {
        temp = std::make_unique<ZBTempFile>(QStringLiteral("UnixScript"));
    } catch (const ZError& e) {
        e.alert();
        return false;
    }
    const std::shared_ptr<ZBFileRef>& ref = temp->fileRef();
    if (!ref || !ref->writeData(data))
        return false;  // the temporary file deletes itself
    // The path goes into the arguments and the file object into the member list, which keeps the
    // script on disk for the child to read. Both happen only after the write succeeded, so a
    // failure leaves the arguments unchanged.
    mArgs.append(ref->filePath());
    mTempFiles.push_back(std::move(temp));
    return true;
}

bool ZNSTask::addScriptText(const QString& text)
{
    return addScriptData(text.toUtf8());
}

void ZNSTask::setObserver(int32_t types, ZTaskObserver* observer)
{
    mController->setObserver_forTypes(observer, types);
}

bool ZNSTask::launch()
{
    ProcessTask* task = nsTask();
    // The arguments are handed over here, so those added after the launch do not reach this child.
    task->setArguments(mArgs);
    try {
        task->launch();
    } catch (const ProcessLaunchError& e) {
        logSystemLine(QStringLiteral("Caught %1: %2").arg(e.name(), e.reason()));
        return false;
    }
    return true;
}

bool ZNSTask::writeStdin(const QByteArray& data)
{
    // Data goes out in pieces of at most 1024 bytes: 2500 bytes make writes of 1024, 1024 and 452.
    // When a piece fails, the earlier ones have already been written, so false does not mean that
    // the child received nothing.
    constexpr qsizetype kPiece = 1024;
    ProcessPipe* in = nsTask()->pipe(ProcessTask::StandardInput);
    if (!in || !(openFlags() & kTaskStdin))
        return false;
    for (qsizetype at = 0; at < data.size(); at += kPiece) {
        if (!in->writeAll(data.constData() + at, std::min(kPiece, data.size() - at)))
            return false;
    }
    return true;
}

bool ZNSTask::writeStdinString(const QString& text)
{
    return writeStdin(text.toUtf8());
}

bool ZNSTask::runCollectingOutput(QByteArray* outData, bool dontWait, int* outStatus)
{
    // The pipe is set up before the launch so that the child starts with it, and without
    // asynchronous reading, because the loop below reads it directly. This method blocks its
    // thread with no time limit and does not turn the event loop.
    if (!mController->setupTaskPipeForOneType_async(kTaskStdout, false) || !launch())
        return false;
    ProcessTask* task = nsTask();
    ProcessPipe* out = task->pipe(ProcessTask::StandardOutput);
    QByteArray collected;
    for (;;) {
        // An empty chunk is taken as the end of the stream.
        const QByteArray chunk = out->readAvailableData();
        if (chunk.isEmpty())
            break;
        // Output is read to the end even when the caller does not want it, because a child that
        // fills an unread pipe blocks and would not exit.
        if (outData)
            collected += chunk;
    }
    if (outData)
        *outData = collected;
    if (dontWait)
        return true;
    task->waitUntilExit();
    const int status = task->terminationStatus();
    // With a place for the status, true means only that the child ended: an exit with 1 gives true
    // and stores 1. Without one, the same exit gives false.
    if (outStatus) {
        *outStatus = status;
        return true;
    }
    return status == 0;
}

int32_t ZNSTask::openFlags() const
{
    return mController->openFlags();
}

bool ZNSTask::pipesClosed() const
{
    // Only the two output streams count; an open standard input or a pending termination does not.
    return (openFlags() & (kTaskStdout | kTaskStderr)) == 0;
}

bool ZNSTask::getRunningAndStatus(bool* outRunning, int* outStatus) const
{
    ProcessTask* task = nsTask();
    const bool running = task->isRunning();
    if (outRunning)
        *outRunning = running;
    // The status is 0 while the child runs and before it was launched, so a 0 means success only
    // for a child known to have ended.
    if (outStatus)
        *outStatus = running || !task->isLaunched() ? 0 : task->terminationStatus();
    return running;
}

double ZNSTask::lastAccessTime() const
{
    return mController->lastAccessTime();
}

void ZNSTask::terminate()
{
    nsTask()->terminate();
}

QString ZNSTask::commandLineForDisplay() const
{
    const QString launchPath = nsTask()->launchPath();
    QString text = launchPath;
    for (const QString& arg : mArgs) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        if (arg.isEmpty())
            text += QStringLiteral("''");
        else if (needsQuoting(arg))
            text += shellQuote(arg);
        else
            text += arg;
    }
    // A shell command line shows as the command alone.
    if (launchPath == QLatin1String("/bin/bash")) {
        // Nine is the length of "/bin/bash". With the arguments "-c" and "ls" the text goes from
        // "/bin/bash -c ls" to " -c ls", and then to "ls".
        text.remove(0, 9);
        if (text.startsWith(QLatin1String(" -c ")))
            text.remove(0, 4);
    }
    return text;
}

// ---- ZSyncNSTask

ZSyncNSTask::ZSyncNSTask(const QString& launchPath) : ZNSTask(launchPath) {}

ZSyncNSTask::~ZSyncNSTask() = default;

bool ZSyncNSTask::run(QByteArray* outData, QByteArray* errData, bool dontWait, double timeoutSeconds)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 timeoutMs = qint64(timeoutSeconds * 1000.0);
    auto pastDeadline = [&] { return clock.elapsed() >= timeoutMs; };

    // Termination is observed even when no output is wanted, since its flag is what the second
    // wait below watches.
    int32_t types = kTaskTermination;
    mOutData.reset();
    mErrData.reset();
    if (outData) {
        types |= kTaskStdout;
        mOutData = std::make_unique<QByteArray>();
    }
    if (errData) {
        types |= kTaskStderr;
        mErrData = std::make_unique<QByteArray>();
    }
    // Registering before the launch ensures that no output or early exit goes unobserved.
    observeTask(this, types);
    if (!launch())
        return false;

    while (openFlags() & (kTaskStdout | kTaskStderr)) {
        if (pastDeadline())
            return false;
        // Data arrives inside this call, through `handleTaskEvent`, which fills the buffers.
        // AllEvents lets user input through as well, so other application code can run before
        // `run` returns.
        turnEventLoop(QEventLoop::AllEvents, kSyncSliceMs);
    }
    // The outputs are handed over before the wait for the end, so they are filled in even when
    // that wait returns false for a kill or a non-zero status.
    if (outData)
        *outData = *mOutData;
    if (errData)
        *errData = *mErrData;
    if (dontWait)
        return true;

    // The wait for the end has the same deadline: a child that keeps running after closing
    // its outputs would otherwise hold the caller for ever.
    while (openFlags() & kTaskTermination) {
        if (pastDeadline()) {
            ProcessTask* task = nsTask();
            // The kill is followed by a limited wait, so that the caller is not held up here
            // without end either.
            task->kill();
            task->waitUntilExit(1000);
            logSystemLine(QStringLiteral("%1 did not end within %2 seconds and was killed")
                              .arg(commandLineForDisplay())
                              .arg(timeoutSeconds));
            return false;
        }
        turnEventLoop(QEventLoop::AllEvents, kSyncSliceMs);
    }
    return nsTask()->terminationStatus() == 0;
}

void ZSyncNSTask::handleTaskEvent(ZNSTask*, int32_t type, const QByteArray* data)
{
    // A termination carries no data; the loops in `run` notice it through the open flags instead.
    if (!data)
        return;
    if (type == kTaskStdout && mOutData)
        mOutData->append(*data);
    else if (type == kTaskStderr && mErrData)
        mErrData->append(*data);
}

// ---- waits of the typesetting jobs

namespace {

// Keeps application-defined events back during a wait that must not dispatch them.
class HeldEventFilter : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() < QEvent::User || event->type() > QEvent::MaxUser)
            return false;
        // Returning true stops delivery, and Qt deletes the original event afterwards, so a clone
        // is kept. The guarded pointer turns null if the receiver is destroyed during the wait.
        held.push_back({QPointer<QObject>(receiver), std::unique_ptr<QEvent>(event->clone())});
        return true;
    }
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> held;
};

}  // namespace

void pumpEventsWhileWaiting(bool dispatch)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (dispatch) {
        turnEventLoop(QEventLoop::ExcludeUserInputEvents, kPumpSliceMs);
        return;
    }
    HeldEventFilter filter;
    // A filter on the application object sees events for every receiver in the main thread, not
    // just those of one object.
    app->installEventFilter(&filter);
    turnEventLoop(QEventLoop::ExcludeUserInputEvents, kPumpSliceMs);
    // The filter comes off before the held events are posted again, so that it cannot catch them a
    // second time.
    app->removeEventFilter(&filter);
    // Posted again in their order, for the next turn that may dispatch them.
    for (HeldEventFilter::Held& h : filter.held) {
        // `postEvent` takes ownership, hence the release. An event whose receiver has gone stays
        // in the filter's list and is freed with it.
        if (h.receiver)
            QCoreApplication::postEvent(h.receiver, h.event.release());
    }
}
