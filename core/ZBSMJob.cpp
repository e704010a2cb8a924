/*
 * Sends requests to a privileged helper and waits for the answer, installing the helper first when
 * it is missing or out of date. A request method builds a dictionary and an observer,
 * authorizeHelperJob makes sure the helper can be run, and a ZBSMJobOp starts the child and writes
 * the framed request. The caller then pumps the main loop in the observer's wait, while task
 * notifications collect the output and setReply hands the result to the observer. A started op
 * lives in a main-thread list until it has both replied and ended. The installation itself is a
 * shell script run through pkexec.
 */
#include "ZBSMJob.h"

#include "Bundle.h"
#include "StringUtils.h"
#include "ZBFileRef.h"
#include "ZBSMJobWire.h"
#include "ZBTaskController.h"
#include "ZBTempFile.h"
#include "ZOperationQueue.h"
#include "ProcessTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

// A static inside the function is built on first use, so the label can be set or read during other
// static initialization too.
QString& labelStore()
{
    static QString label = QStringLiteral("Morvane.SMJobHelper2");
    return label;
}

// Empty means that no path was set; applicationHelperPath then derives one from the label.
QString& helperPathStore()
{
    static QString path;
    return path;
}

ZBSMJobInterface* gInterface = nullptr;

// Requests whose helper has not ended yet; main thread only.
std::vector<std::unique_ptr<ZBSMJobOp>>& runningOps()
{
    // The list owns each started request, since the caller keeps no pointer to it. finishIfDone
    // takes the entry out again.
    static std::vector<std::unique_ptr<ZBSMJobOp>> ops;
    return ops;
}

constexpr const char kPkexec[] = "/usr/bin/pkexec";
constexpr double kPanelTimeoutSeconds = 1800.0;
// Covers the whole pkexec run, so the time the administrator takes to authenticate counts against
// it.
constexpr double kInstallTimeoutSeconds = 300.0;

// Goes by the effective user, which is what decides whether pkexec is needed.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// A shell script run as root through pkexec; its error output on failure.
bool runAsAdministrator(const QString& script, QString* errorText)
{
    // The script reaches sh as a single argument and is parsed there, so callers must pass paths
    // through shellQuote.
    ZSyncNSTask task(QString::fromLatin1(kPkexec));
    task.addArgs(QStringLiteral("/bin/sh"), QStringLiteral("-c"), script);
    QByteArray out;
    QByteArray err;
    const bool ok = task.run(&out, &err, false, kInstallTimeoutSeconds);
    // On success errorText stays untouched; on failure it may be empty, when the command printed
    // nothing.
    if (!ok && errorText)
        *errorText = QString::fromLocal8Bit(err).trimmed();
    return ok;
}

}  // namespace

void smJobSystemLog(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void setSMJobInterface(ZBSMJobInterface* ui)
{
    gInterface = ui;
}

ZBSMJobInterface* smJobInterface()
{
    return gInterface;
}

// ---- waits

ZBSMJobObserverProtocol::~ZBSMJobObserverProtocol() = default;

// Does nothing once setReply has cleared the handler, so a request that was already answered is
// not stopped.
void ZBSMJobObserverProtocol::cancelRequest()
{
    if (mCancel)
        mCancel();
}

// Waits by pumping events rather than blocking, because the helper's output and the reply arrive
// on this same thread. Other main-thread work can therefore run before this returns.
std::optional<PlistDict> ZBSMJobObserver::waitSMJobReply()
{
    QElapsedTimer clock;
    clock.start();
    // The time-out is in seconds and the clock in milliseconds: the default 120.0 gives 120000.
    while (!mDidFinish && clock.elapsed() < qint64(mTimeout * 1000.0))
        pumpEventsWhileWaiting(true);
    // Tests the flag and not the clock, so a reply delivered by the last pump still counts even if
    // the time has passed.
    if (!mDidFinish) {
        cancelRequest();
        return std::nullopt;
    }
    return mReply;
}

void ZBSMJobObserver::smJobFinishedWithReply(const PlistDict& reply)
{
    mDidFinish = true;
    mReply = reply;
}

// ---- installed state and installation

void helperInstallState(int* firstState, int* currentState)
{
    // The state found by the first call in this process, kept for later callers. Zero can mean
    // "not looked yet" because the state constants start at 1.
    static int first = 0;
    const QString label = ZBSMJob::helperLabel();
    const QStringList files = helperFilePaths(label);
    int state = kSMJobNotInstalled;
    // files[0] is the installed policy and files[1] the installed helper program; the install
    // script below relies on the same order.
    if (QFileInfo::exists(files[1])) {
        const int64_t installed = bundleVersionOfURL(files[1]);
        const int64_t own = bundleVersionOfURL(ZBSMJob::applicationHelperPath());
        // Current needs a non-zero version equal to the application's own, and the policy in
        // place. Any difference counts as old: installed 12 against own 11 is replaced just like
        // 10 against 11, and 0 against 0 is old too.
        state = installed != 0 && installed == own && QFileInfo::exists(files[0]) ? kSMJobCurrent : kSMJobOld;
    }
    if (first == 0) {
        first = state;
        if (state == kSMJobOld)
            smJobSystemLog(QStringLiteral("SMJobHelper is old. Requires update."));
        else if (state == kSMJobNotInstalled)
            smJobSystemLog(QStringLiteral("SMJobHelper is not installed. Requires install."));
    }
    if (firstState)
        *firstState = first;
    if (currentState)
        *currentState = state;
}

// Returns true at once for root or a current helper; otherwise copies program and policy into
// place in one pkexec run, so the administrator is asked once for both.
bool authorizeHelperJob(ZBSMJobAuthorization* outAuth)
{
    outAuth->granted = false;
    // Root runs the application's own helper directly: nothing to install.
    if (runningAsRoot()) {
        outAuth->granted = true;
        return true;
    }
    int state = 0;
    helperInstallState(nullptr, &state);
    if (state == kSMJobCurrent) {
        outAuth->granted = true;
        return true;
    }
    const QString label = ZBSMJob::helperLabel();
    const QStringList files = helperFilePaths(label);
    const QString program = ZBSMJob::applicationHelperPath();
    const QString policy = mainBundleResourceFile(label + QStringLiteral(".policy"));
    // Checked before the script is built, so nobody is asked to authenticate for an installation
    // that has nothing to copy.
    if (!QFileInfo::exists(program) || policy.isEmpty()) {
        smJobSystemLog(QStringLiteral("Failed to install SMJobHelper.\n%1")
                           .arg(QStringLiteral("The application has no helper to install.")));
        smJobSystemLog(QStringLiteral("Failed to install helper."));
        return false;
    }
    QString script;
    // The parts are chained with &&, so a failed removal stops the installation and the whole
    // script reports failure.
    if (state == kSMJobOld)
        script += QStringLiteral("rm -f %1 %2 && ").arg(shellQuote(files[0]), shellQuote(files[1]));
    // The policy is copied last. If that step fails, the program exists without its policy, which
    // helperInstallState reports as old, and the next attempt removes and copies again. The
    // multi-argument arg() fills all places in one pass, so a path containing "%1" is not
    // expanded.
    script += QStringLiteral("install -d -m 0755 %1 %2 && install -m 0755 -o root -g root %3 %4 && "
                             "install -m 0644 -o root -g root %5 %6")
                  .arg(shellQuote(QFileInfo(files[1]).path()), shellQuote(QFileInfo(files[0]).path()),
                       shellQuote(program), shellQuote(files[1]), shellQuote(policy), shellQuote(files[0]));
    QString error;
    if (!runAsAdministrator(script, &error)) {
        smJobSystemLog(QStringLiteral("Failed to install SMJobHelper.\n%1").arg(error));
        smJobSystemLog(QStringLiteral("Failed to install helper."));
        return false;
    }
    if (state == kSMJobOld)
        smJobSystemLog(QStringLiteral("Old SMJobHelper was removed successfully."));
    smJobSystemLog(QStringLiteral("SMJobHelper was installed successfully."));
    outAuth->granted = true;
    return true;
}

// ---- the request on its way

ZBSMJobOp::ZBSMJobOp(ZBSMJobAuthorization* /*auth*/, const PlistDict& request,
                     std::shared_ptr<ZBSMJobObserverProtocol> observer)
    : mRequest(request), mObserver(std::move(observer))
{
    // The mere presence of "log" in the request, whatever its value, makes the log start with the
    // command's name.
    if (mRequest.contains("log")) {
        if (const QString* command = mRequest.string_ForKey("command"))
            mOpLog = *command;
    }
}

ZBSMJobOp::~ZBSMJobOp() = default;

// Puts each text on a new line: "permission" followed by "done" gives "permission", a line break,
// "done".
void ZBSMJobOp::appendLog(const QString& text)
{
    if (text.isEmpty())
        return;
    if (!mOpLog.endsWith(QLatin1Char('\n')))
        mOpLog.append(QLatin1Char('\n'));
    mOpLog.append(text);
}

bool ZBSMJobOp::processSMJobWithAuth_request_observer(ZBSMJobAuthorization* auth, const PlistDict& request,
                                                      std::shared_ptr<ZBSMJobObserverProtocol> observer)
{
    // Only a started op enters the list. One that fails to start is destroyed on return, and its
    // observer is never called.
    auto op = std::make_unique<ZBSMJobOp>(auth, request, std::move(observer));
    if (!op->start())
        return false;
    runningOps().push_back(std::move(op));
    return true;
}

// Encodes the request before creating the task, so a request that cannot be encoded starts no
// process.
bool ZBSMJobOp::start()
{
    PlistDict message;
    if (!setPlistAsXPCData(message, QStringLiteral("request"), mRequest))
        return false;
    const QByteArray frame = encodeHelperFrame(message);
    if (frame.isEmpty())
        return false;
    const QString label = ZBSMJob::helperLabel();
    // Root runs the application's own copy; otherwise pkexec gets the installed copy as its first
    // argument, the one authorizeHelperJob has checked.
    if (runningAsRoot()) {
        mTask = std::make_unique<ZNSTask>(ZBSMJob::applicationHelperPath());
    } else {
        mTask = std::make_unique<ZNSTask>(QString::fromLatin1(kPkexec));
        mTask->addArg(helperFilePaths(label)[1]);
    }
    // Set before the launch, so that early output or an early end is not missed.
    mTask->setObserver(kTaskStdin | kTaskStdout | kTaskStderr | kTaskTermination, this);
    if (!mTask->launch() || !mTask->writeStdin(frame)) {
        smJobSystemLog(QStringLiteral("Failed to create XPC connection."));
        // Launched but not written to: the child would wait for a request that never comes, so it
        // is ended.
        if (mTask->nsTask()->isLaunched())
            mTask->terminate();
        // Still owned by the caller, which drops it: the controller stops its notifications.
        return false;
    }
    // The handler captures this. That holds because setReply clears it, and finishIfDone does not
    // drop the op before setReply has run.
    mObserver->setCancelHandler([this] { cancel(); });
    return true;
}

// Leaves the op in the list; the termination notification that follows supplies the missing reply
// and has it removed.
void ZBSMJobOp::cancel()
{
    if (mTask && !mEnded)
        mTask->nsTask()->kill();
}

void ZBSMJobOp::handleTaskEvent(ZNSTask* process, int32_t type, const QByteArray* data)
{
    (void)process;
    if (type == kTaskStdout && data && !data->isEmpty() && !mReplied) {
        // A frame may arrive in pieces, so the bytes are kept and a new reader parses them from
        // the start each time until the frame is whole.
        mPending += *data;
        ZBHelperFrameReader reader;
        reader.append(mPending);
        PlistDict message;
        const ZBHelperFrameReader::Status status = reader.next(&message);
        if (status == ZBHelperFrameReader::Status::NeedMore)
            return;
        mPending.clear();
        // A malformed frame, or one without a usable "reply", becomes a nil reply, which setReply
        // turns into an error.
        setReply(status == ZBHelperFrameReader::Status::Message ? plistFromXPCData(message, QStringLiteral("reply"))
                                                                : std::nullopt);
        // One request per helper: closing its input ends it.
        if (ProcessPipe* in = mTask->nsTask()->pipe(ProcessTask::StandardInput))
            in->closeWriteEnd();
    } else if (type == kTaskStderr && data && !data->isEmpty()) {
        // Text that comes after setReply still enters the log but not the reply, which already
        // holds its own copy.
        appendLog(QString::fromLocal8Bit(*data).trimmed());
    } else if (type == kTaskTermination) {
        // Set before finishIfDone is called, which does nothing without it.
        mEnded = true;
        if (!mReplied) {
            const int status = mTask->nsTask()->terminationStatus();
            // pkexec's own statuses: the administrator refused or no agent could ask.
            if (!runningAsRoot() && (status == 126 || status == 127))
                appendLog(QStringLiteral("Not authorized to run the helper."));
            // Must come before setReply, which copies the log into the result.
            appendLog(QStringLiteral("SMJobHelper ended without a reply."));
            setReply(std::nullopt);
        }
        finishIfDone();
    }
}

// The first call wins. The helper's own log is added after the client's, and the joined text
// replaces "log" in the result: command "mktexlsr" with helper log "ok" gives both, on two lines.
void ZBSMJobOp::setReply(const std::optional<PlistDict>& reply)
{
    if (mReplied)
        return;
    mReplied = true;
    PlistDict result = reply ? *reply : PlistDict();
    if (reply) {
        if (const QString* log = reply->string_ForKey("log"))
            appendLog(*log);
    } else if (!result.contains("error")) {
        result.set("error", QStringLiteral("SMJobHelper ended without a reply."));
    }
    if (!mOpLog.isEmpty())
        result.set("log", mOpLog);
    std::shared_ptr<ZBSMJobObserverProtocol> observer = mObserver;
    observer->setCancelHandler(nullptr);
    // Captures the observer and the result by value and not the op, so the delivery does not
    // depend on the op still being in the list.
    performOnMainThread([observer, result] { observer->smJobFinishedWithReply(result); });
}

// Called on termination, where a reply has been set by then, be it the helper's or the nil one.
void ZBSMJobOp::finishIfDone()
{
    if (!mEnded || !mReplied)
        return;
    ZBSMJobOp* self = this;
    // Not from inside its own notification.
    performOnMainThread([self] {
        auto& ops = runningOps();
        for (auto it = ops.begin(); it != ops.end(); ++it) {
            // The pointer is only compared, never followed, so an op already gone from the list
            // does no harm here. Erasing destroys the op together with its task.
            if (it->get() == self) {
                ops.erase(it);
                break;
            }
        }
    });
}

// ---- the client

void ZBSMJob::setHelperLabel(const QString& label)
{
    labelStore() = label;
}

QString ZBSMJob::helperLabel()
{
    return labelStore();
}

void ZBSMJob::setApplicationHelperPath(const QString& path)
{
    helperPathStore() = path;
}

QString ZBSMJob::applicationHelperPath()
{
    if (!helperPathStore().isEmpty())
        return helperPathStore();
    // Installed beside the application's program in bin/.
    return QDir(QCoreApplication::applicationDirPath()).filePath(helperLabel());
}

bool ZBSMJob::process_Request_observer_authorization(const PlistDict& request,
                                                     std::shared_ptr<ZBSMJobObserverProtocol> observer,
                                                     ZBSMJobAuthorization* auth)
{
    // Cleared first, so a request that fails to start or times out does not leave the previous
    // reply in lastReply.
    mLastReply.reset();
    if (!ZBSMJobOp::processSMJobWithAuth_request_observer(auth, request, observer))
        return false;
    const std::optional<PlistDict> reply = observer->waitSMJobReply();
    mLastReply = reply;
    if (!reply)
        return false;
    const QString* commandText = request.string_ForKey("command");
    const QString command = commandText ? *commandText : QString();
    if (const QString* error = reply->string_ForKey("error"))
        smJobSystemLog(QStringLiteral("%1 ERR:\n%2").arg(command, *error));
    if (const QString* log = reply->string_ForKey("log"))
        smJobSystemLog(QStringLiteral("%1 LOG:\n%2").arg(command, *log));
    // Success is the presence of "response", whatever its value. A reply with only "error" gives
    // false, and its text stays available through lastReply.
    return reply->contains("response");
}

bool ZBSMJob::processRequest_withObserver(const PlistDict& request, std::shared_ptr<ZBSMJobObserverProtocol> observer)
{
    ZBSMJobAuthorization auth;
    if (!authorizeHelperJob(&auth))
        return false;
    return process_Request_observer_authorization(request, std::move(observer), &auth);
}

// Falls back to the plain wait both without an interface and when the interface returns no panel.
std::shared_ptr<ZBSMJobObserverProtocol> ZBSMJob::panelObserver(const QString& title)
{
    if (gInterface) {
        if (std::shared_ptr<ZBSMJobObserverProtocol> panel = gInterface->makeRunningPanel(title))
            return panel;
    }
    return std::make_shared<ZBSMJobObserver>(kPanelTimeoutSeconds);
}

bool ZBSMJob::removeOldHelper(const QString& label)
{
    return processRequest_withObserver({{"command", "removeolds"}, {"helpername", label}},
                                       std::make_shared<ZBSMJobObserver>());
}

// Uses the plain observer with its default 120 seconds and no panel, as removeOldHelper does; the
// TeX commands below go through panelObserver.
bool ZBSMJob::setPermissionOfFile_mode(const QString& path, uint16_t mode)
{
    return processRequest_withObserver({{"command", "permission"}, {"path", path}, {"mode", unsigned(mode)}},
                                       std::make_shared<ZBSMJobObserver>());
}

namespace {

PlistArray arrayOf(const QStringList& list)
{
    PlistArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

}  // namespace

bool ZBSMJob::mktexlsrAtBins_panelTitle(const QStringList& bins, const QString& title)
{
    return processRequest_withObserver({{"command", "mktexlsr"}, {"texbin", arrayOf(bins)}}, panelObserver(title));
}

bool ZBSMJob::pdfKanjiEmbedForTeXBin_type_title(const QString& texBin, const QString& type, const QString& title)
{
    return processRequest_withObserver({{"command", "kanjiembed"}, {"texbin", texBin}, {"embedtype", type}},
                                       panelObserver(title));
}

bool ZBSMJob::copyZTeXInputs_to_bins_panelTitle(const QString& source, const QStringList& targets,
                                                const QStringList& bins, const QString& title)
{
    return processRequest_withObserver(
        {{"command", "ztexinputs"}, {"copysrc", source}, {"copytrgs", arrayOf(targets)}, {"texbin", arrayOf(bins)}},
        panelObserver(title));
}

// Proves the whole route on a temporary file. Since setPermissionOfFile_mode passes through
// authorizeHelperJob, this also installs a missing or old helper, which installSMJobHelper depends
// on.
bool ZBSMJob::test_ChMod()
{
    const ZBFileRefPtr file =
        createUniqueChild(temporaryItemsFolderRef(), QStringLiteral("SMJobPerm"), QStringLiteral("test"), false);
    if (!file)
        return false;
    // The helper never gives write to everyone: the round trip uses the owner and group bits.
    constexpr uint16_t kWrite = 0220;
    bool ok = false;
    uint16_t mode = 0;
    // The mode is read back from the file after each request instead of relying on the reply. A
    // file of 0644 should become 0444 here, then 0664 in the next step.
    if (file->getPermissionMode(&mode) && setPermissionOfFile_mode(file->filePath(), uint16_t(mode & ~0222)) &&
        file->getPermissionMode(&mode) && !(mode & 0222)) {
        ok = setPermissionOfFile_mode(file->filePath(), uint16_t(mode | kWrite)) && file->getPermissionMode(&mode) &&
             (mode & kWrite) == kWrite;
    }
    // Reached whether the round trip worked or not, so the test file is removed either way.
    file->deleteFile();
    return ok;
}

// Asks, then lets test_ChMod install and try the helper. If that fails, it deletes the installed
// files and tries once more from nothing.
bool ZBSMJob::installSMJobHelper()
{
    int state = 0;
    helperInstallState(nullptr, &state);
    if (state == kSMJobCurrent || runningAsRoot())
        return true;
    // Without an interface there is nobody to ask, so the answer is no; 1000 is the first button.
    if (!gInterface || gInterface->runAlertTemplate(QStringLiteral("Alert_SMJobNeedsInstall"), QString()) != 1000)
        return false;
    if (test_ChMod())
        return true;
    gInterface->runAlertTemplate(QStringLiteral("Alert_SMJobRetryInstall"), QString());
    QStringList lines;
    // Removing both files makes the next state "not installed", so the second test copies
    // everything anew even where the versions matched.
    for (const QString& path : helperFilePaths(helperLabel()))
        lines.append(QStringLiteral("rm -f %1").arg(shellQuote(path)));
    QString error;
    // A failed removal is only logged; the second test decides the result.
    if (!runAsAdministrator(lines.join(QLatin1Char('\n')), &error))
        smJobSystemLog(error);
    if (test_ChMod())
        return true;
    gInterface->runAlertTemplate(QStringLiteral("Alert_SMJobInstallFailed"), QString());
    return false;
}
