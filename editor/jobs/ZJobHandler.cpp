/*
 * Runs the TeX passes of a typeset job, shows the result in a viewer, and maps files and names to
 * the jobs of open documents. A handler's startCompile makes a ZCompileJob, which sends a pass to
 * the terminal; the end of the pass comes back through compilePassDidEnd to the handler in
 * gRunning, whose compileDidEnd schedules another pass or shows the output. startCompile clears
 * gRunning, so makeCurrent has to follow it for that end to arrive. The host and the running
 * handler are global pointers held without ownership.
 */
#include "ZJobHandler.h"

#include "ZMenuUtils.h"

#include "ZBCompanionFile.h"
#include "ZBJobDocument.h"
#include "ZBShellScriptInfo.h"
#include "ZBTeXJob.h"
#include "ZBTeXPass.h"
#include "ZBTransfer.h"
#include "ZBViewerMenu.h"
#include "ZTerminalMonitor.h"

#include "ZApplication.h"
#include "ZBDocDefaults.h"
#include "LaunchServices.h"
#include "ZBPaths.h"
#include "ZBTaskController.h"
#include "ZError.h"
#include "ZMainMenu.h"
#include "ZResponder.h"
#include "StringUtils.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

namespace {

ZJobHandler* gRunning = nullptr;
// Time of the latest start or end of a pass. It is negative until the first one, which
// compileJustFinished reads as "no pass yet".
double gLastPassTime = -1.0;
ZTeXPassTerminal* gTerminal = nullptr;
ZBJobHost* gHost = nullptr;

void stampPassTime()
{
    gLastPassTime = absoluteTimeNow();
}

// Takes a snapshot in the host's document order, skipping null documents and those without a job.
// The pointers are borrowed, and without a host the list is empty, so the lookups below simply
// find nothing.
std::vector<ZBTeXJob*> openJobs()
{
    std::vector<ZBTeXJob*> jobs;
    if (!gHost)
        return jobs;
    for (ZBJobDocument* d : gHost->jobDocuments())
        if (d && d->texJob())
            jobs.push_back(d->texJob());
    return jobs;
}

bool sameFile(const ZBFileRefPtr& a, const ZBFileRefPtr& b)
{
    return a && b && a->isEqualToFileRef(*b);
}

// The program a desktop entry runs: the first word of its "Exec" line, found on PATH unless it
// is a path; null for an entry that is hidden, no application, or names no program that is there.
ZBFileRefPtr programOfDesktopEntry(const QString& path, const QString* wantedName)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    bool inEntry = false;
    QString exec, type, entryName;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys count only inside this group; an entry may have further groups, such as
            // actions, with their own Exec and Name. Keys are compared whole, so a translated
            // "Name[ja]" is passed over, and a repeated key keeps its last value.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Name"))
            entryName = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
    }
    if (hidden || type != QLatin1String("Application") || exec.isEmpty())
        return nullptr;
    if (wantedName && entryName.compare(*wantedName, Qt::CaseInsensitive) != 0)
        return nullptr;
    // A quoted program may contain spaces: "/opt/my viewer/v" %f gives /opt/my viewer/v, while
    // xdvi %f gives xdvi. A quote that is never closed leaves the program empty, and a first word
    // holding a % field code is refused, since neither names a program.
    QString program;
    if (exec.startsWith(QLatin1Char('"'))) {
        const qsizetype close = exec.indexOf(QLatin1Char('"'), 1);
        program = close > 0 ? exec.mid(1, close - 1) : QString();
    } else {
        program = exec.section(QLatin1Char(' '), 0, 0);
    }
    if (program.isEmpty() || program.contains(QLatin1Char('%')))
        return nullptr;
    if (!program.contains(QLatin1Char('/')))
        program = findProgramByName(program);
    const QFileInfo info(program);
    return !program.isEmpty() && info.isFile() && info.isExecutable() ? ZBFileRef::fileRefWithPath(program) : nullptr;
}

}  // namespace

ZBFileRefPtr desktopEntryApplication(const QString& name)
{
    // A slash would let the name lead out of the application folders.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return nullptr;
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    const QString fileName = name.endsWith(QLatin1String(".desktop")) ? name : name + QLatin1String(".desktop");
    // File names are tried in all folders before any displayed Name is looked at. An entry that
    // yields no program, for instance a hidden one, does not end the search; the next folder still
    // gets its turn.
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(fileName);
        if (QFileInfo(path).isFile())
            if (ZBFileRefPtr program = programOfDesktopEntry(path, nullptr))
                return program;
    }
    for (const QString& folder : folders) {
        const QStringList entries = QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString& entry : entries)
            if (ZBFileRefPtr program = programOfDesktopEntry(QDir(folder).filePath(entry), &name))
                return program;
    }
    return nullptr;
}

// ---- the host

ZBJobHost::~ZBJobHost() = default;

ZBFileRefPtr ZBJobHost::findHelperApplicationByName(const QString&)
{
    return nullptr;
}

bool ZBJobHost::runCollectionScriptOnFile(ZBJobDocument*, const ZBFileRefPtr&, const QString&)
{
    return false;
}

bool ZBJobHost::performMenuPath(const QString& path, ZBJobDocument* document)
{
    QObject* window = document ? document->windowForSheet() : nullptr;
    // The leading :: is needed because the bare name would find this member instead of the free
    // function. The cast gives null for a missing window or one that is no widget.
    return ::performMenuPath(path, qobject_cast<QWidget*>(window));
}

bool ZBJobHost::consentsToStoredShellEscape(const ZBFileRefPtr&)
{
    return false;
}

bool ZBJobHost::consentsToStoredViewer(const ZBFileRefPtr&, const QString&)
{
    return false;
}

bool ZBJobHost::flashMode()
{
    return true;
}

bool ZBJobHost::followFocus()
{
    return true;
}

void setJobHost(ZBJobHost* host)
{
    gHost = host;
}

ZBJobHost* jobHost()
{
    return gHost;
}

// ---- program-wide

ZJobHandler* currentJobHandler()
{
    return gRunning;
}

bool compileJustFinished()
{
    return gLastPassTime >= 0 && absoluteTimeNow() - gLastPassTime < 0.001;
}

bool isTypesetting()
{
    return gRunning != nullptr || compileJustFinished();
}

void abortCurrentCompile()
{
    // The handler is stopped first, which empties gRunning. Should the abort then report the end
    // of the pass, compilePassDidEnd finds no handler and neither schedules a pass nor shows
    // output.
    if (gRunning)
        gRunning->stopCompile();
    if (ZTerminalMonitor::exists() && ZTerminalMonitor::sharedTerminalMonitor()->isTerminalBusy())
        passTerminal().abortTerminalTask();
}

void setCurrentJobTeXStatus(int status)
{
    if (!gRunning || !gRunning->requestFile())
        return;
    ZBJobDocument* doc = documentForJobFile(gRunning->requestFile());
    if (!doc)
        return;
    // Going idle does not wipe out status 2 or 3, so these outlast the end of the run. makeCurrent
    // sets the status on the document directly and is not bound by this.
    if (status == 0 && (doc->texStatus() == 2 || doc->texStatus() == 3))
        return;
    doc->setTeXStatus(status);
}

void setPassTerminal(ZTeXPassTerminal* terminal)
{
    gTerminal = terminal;
}

ZTeXPassTerminal& passTerminal()
{
    if (gTerminal)
        return *gTerminal;
    return *ZTerminalMonitor::sharedTerminalMonitor();
}

void compilePassDidEnd()
{
    // Stamped before the handler hears of the end: compileDidEnd may clear gRunning, and the fresh
    // stamp keeps isTypesetting true for another 0.001 on the clock.
    stampPassTime();
    if (gRunning)
        gRunning->compileDidEnd();
}

// ---- the handler

ZJobHandler::ZJobHandler(ZBTeXJob* job) : mJob(job)
{
    // The job is already used here, through viewer() and, in setJobFlashCount, jobDocument(), so
    // it must be able to answer both while its handler is being built.
    if (job->viewer() == kPreviewerName && gHost) {
        if (gHost->flashMode())
            setJobFlashCount(0);
        mFollowPreviewer = gHost->followFocus();
    }
}

ZJobHandler::~ZJobHandler()
{
    mCompile.reset();
    // Without this, the end of a pass still in the terminal would be delivered to a deleted
    // handler.
    if (gRunning == this)
        gRunning = nullptr;
}

// A count of -1 means off, 0 means on with nothing due, and 1 or more means a typeset is due. Jobs
// without a TeX document are forced to -1. The document is asked to flash only when the count
// rises from below 1, so 0 to 1 asks once and 1 to 2 does not ask again.
void ZJobHandler::setJobFlashCount(int64_t count)
{
    const int64_t old = mFlashCount;
    ZBJobDocument* doc = mJob->jobDocument();
    mFlashCount = doc && doc->docKind() == kDocKindTeX ? count : -1;
    if (old < 1 && doc && mFlashCount >= 1)
        doc->flashAfterTimeInterval(0.1);
}

// Prepares for a new run and belongs before startCompile, which looks up the document for the find
// request by mRequestFile. A typeset request sets the count to 1 only if it is not off.
void ZJobHandler::resetText(uint8_t request, const ZBFileRefPtr& requestingFile)
{
    mTextMade = false;
    mCompile.reset();
    mRequestFile = requestingFile;
    if (request == kJobTypeset && mFlashCount >= 0)
        setJobFlashCount(1);
}

void ZJobHandler::startCompile(uint8_t request, const ZBFileRefPtr& transferFile, int64_t passes)
{
    // Only one compile runs at a time, so the current one is dropped even if it is this handler's
    // own. gRunning is null afterwards and is not set again here.
    if (gRunning)
        gRunning->stopCompile();
    mCompile = std::make_unique<ZCompileJob>(mJob, request, request == kJobTypeset ? passes : 0);
    mFlashRequest = request == kJobFlash;
    // Cleared even if the previewer is not followed: showTypesetOutput sends the find request only
    // when prevStr is not empty, so text from an earlier run must not remain.
    mFindSpec.prevStr.clear();
    // The hooks are function objects that may be unset, so isRunning is tested before it is
    // called.
    if (mFollowPreviewer && mJob->viewer() == kPreviewerName && gHost && gHost->hasPreviewerLink() &&
        gHost->previewerLink.isRunning && gHost->previewerLink.isRunning()) {
        if (ZBJobDocument* doc = documentForJobFile(mRequestFile)) {
            mFindSpec.mainStr.clear();
            mFindSpec.prevStr.clear();
            QString relative;
            ZBTeXJob* used = mJob;
            ZBFileRefPtr dvi = gHost->previewerLink.previewerSourceOfDvi
                                   ? gHost->previewerLink.previewerSourceOfDvi(doc->fileRef(), &relative)
                                   : nullptr;
            if (dvi) {
                mSourcePath = relative;
                used = doc->texJob();
            } else {
                mSourcePath = QString(QStringLiteral(""));
            }
            doc->resetTeXFindSpec_srcPath_forTeXJob(&mFindSpec, &mSourcePath, used);
            mFindSpec.needsReopen = true;
        }
    }
    ZCompileJob* compile = mCompile.get();
    compile->start(transferFile);
}

// Makes this handler the receiver of compilePassDidEnd. A handler it displaces has its document
// set to 0 outright, even from status 2 or 3, but keeps its compile job.
void ZJobHandler::makeCurrent()
{
    if (gRunning && gRunning != this) {
        if (ZBJobDocument* d = documentForJobFile(gRunning->mRequestFile))
            d->setTeXStatus(0);
    }
    gRunning = this;
    if (ZBJobDocument* d = documentForJobFile(mRequestFile))
        d->setTeXStatus(1);
}

void ZJobHandler::stopCompile()
{
    mCompile.reset();
    if (gRunning == this) {
        // Must come before gRunning is cleared, because setCurrentJobTeXStatus finds the document
        // through gRunning.
        setCurrentJobTeXStatus(0);
        gRunning = nullptr;
    }
}

// Gives up the running place as stopCompile does, but keeps the compile job.
void ZJobHandler::leaveRunning()
{
    if (gRunning == this) {
        setCurrentJobTeXStatus(0);
        gRunning = nullptr;
    }
}

void ZJobHandler::reportError(const ZError& error)
{
    // Dropping the compile job also tells compileDidEnd, which may be the caller, not to show any
    // output after the error.
    mCompile.reset();
    ZBTeXDocument* doc = gHost && mRequestFile ? gHost->documentWithFRef(mRequestFile) : nullptr;
    QObject* window = doc ? doc->windowForSheet() : nullptr;
    if (window)
        error.alertForWindow(window);
    else
        error.alert();
}

void ZJobHandler::compileDidEnd()
{
    if (mCompile) {
        const int state = mCompile->state();
        // Passes that were asked for are still left, so the log is not read yet. Returning early
        // keeps both the compile job and gRunning in place for the next end.
        if (state == 2) {
            mCompile->scheduleNextPass();
            return;
        }
        ZBTeXJob* work = mJob->workJob();
        if (work) {
            try {
                // State 1 means that a single pass has run, and only then can the log ask for
                // another. The extra pass sets mRepeated, so its end arrives with state 0 and the
                // log cannot cause an endless chain of reruns.
                if (state == 1) {
                    // One read serves both the rerun test and the window.
                    const bool scanned = work->scanLogFile(false);
                    if (scanned && work->needsRecompile()) {
                        mCompile->scheduleNextPass();
                        return;
                    }
                    if (scanned)
                        work->showLoadedLog();
                } else {
                    work->scanLogFile(true);
                }
            } catch (const ZError& e) {
                reportError(e);
            }
        }
        // Null here if reading the log failed and reportError dropped the job; the output is then
        // skipped, but the cleanup below still runs.
        if (mCompile) {
            ZBJobDocument* doc = mJob->jobDocument();
            if (!showTypesetOutput(doc, work ? work : mJob, mFollowPreviewer ? &mFindSpec : nullptr))
                reportError(ZError(QStringLiteral("Typeset.CantShowDVI")));
        }
    }
    mFindSpec.mainStr.clear();
    mFindSpec.prevStr.clear();
    mCompile.reset();
    if (gRunning == this) {
        setCurrentJobTeXStatus(0);
        gRunning = nullptr;
    }
}

bool ZJobHandler::writeXferFile(const ZBFileRefPtr& file)
{
    ZBJobDocument* doc = mJob->jobDocument();
    if (!doc || !doc->fileIsVisible())
        return false;
    // Saving comes before the book is refreshed and the text is gathered, so that files read from
    // disk hold the current edits.
    if (ZBTeXJob::autoSaveMode() != 0 && gHost)
        gHost->saveAllDocumentsForSaveOp(0);
    ZBBook* book = mJob->openBook();
    if (!book)
        return false;
    book->refreshMenu();
    ZXferContext context;
    initXferContext(
        &context, mJob->fillXferRec(), [this] { return mJob->getTextDataForTeX(); }, kXferModePreprocess);
    ZBXferResult result;
    const ZBFileRefPtr written = writeTransferFile(context, result, file);
    if (!written) {
        // Turns automatic typesetting off, so that the same failure does not come up again at the
        // next flash.
        setJobFlashCount(-1);
        book->showError(result.bookErr());
        return false;
    }
    return true;
}

// The result says whether the command belongs to this handler; *enabled is written only for
// commands and tags handled here and otherwise keeps the caller's value.
bool ZJobHandler::validateJobCommand(QAction* item, bool* enabled)
{
    const QString action = actionName(item);
    ZBJobDocument* doc = mJob->jobDocument();
    const bool link = gHost && gHost->hasPreviewerLink();
    if (action == QLatin1String("updateShowMenu:")) {
        *enabled = true;
        if (ZBViewerMenu* menu = ZBViewerMenu::sharedViewerMenu())
            menu->checkViewerName(mJob->viewer());
        return true;
    }
    if (action == QLatin1String("showUsingMenu:")) {
        // The name stored in the item's data goes before its visible text. performJobCommand picks
        // the name by the same rule, and the two must stay alike or the item checked would not be
        // the one run.
        const QString name = item->data().typeId() == QMetaType::QString ? item->data().toString() : item->text();
        *enabled = name == kPreviewerName ? link : true;
        return true;
    }
    if (action == QLatin1String("applyTypesetHandlerMenu:")) {
        // An item without a "tag" property reads as 0 and so counts as the automatic typeset item.
        const long tag = item->property("tag").toLongLong();
        const bool tex = doc && doc->docKind() == kDocKindTeX;
        if (tag == 0) {
            *enabled = tex;
            setItemState(item, mFlashCount >= 0 ? 1 : 0);
        } else if (tag == 1) {
            if (!link) {
                *enabled = false;
                setItemState(item, 0);
            } else if (tex && mJob->viewer() == kPreviewerName) {
                *enabled = true;
                setItemState(item, mFollowPreviewer ? 1 : 0);
            } else {
                *enabled = false;
                setItemState(item, 0);
            }
        }
        return true;
    }
    return false;
}

bool ZJobHandler::performJobCommand(QAction* item)
{
    const QString action = actionName(item);
    if (action == QLatin1String("showUsingMenu:")) {
        showUsingViewer(item->data().typeId() == QMetaType::QString ? item->data().toString() : item->text());
        return true;
    }
    if (action == QLatin1String("applyTypesetHandlerMenu:")) {
        const long tag = item->property("tag").toLongLong();
        // Switches between off and on: -1 becomes 1, which also asks the document for a flash, and
        // 0 or more becomes -1. Without a TeX document the count stays at -1.
        if (tag == 0)
            setJobFlashCount(mFlashCount == -1 ? 1 : -1);
        else if (tag == 1)
            mFollowPreviewer = !mFollowPreviewer;
        return true;
    }
    if (action == QLatin1String("updateShowMenu:"))
        return true;
    return false;
}

// Only a successful opening in the previewer returns its sign; in other cases the job's earlier
// jump helper sign is left alone.
void ZJobHandler::showUsingViewer(const QString& viewer)
{
    if (showOutputUsingViewer(mJob->jobDocument(), mJob->jobFRef(), viewer, mJob) == kPreviewerSign)
        mJob->setJumpHelperSign(kPreviewerSign);
}

void ZJobHandler::closeTypeset()
{
    if (gHost && gHost->hasPreviewerLink() && mJob->viewer() == kPreviewerName &&
        gHost->previewerLink.closeDviInPreviewer)
        gHost->previewerLink.closeDviInPreviewer(mJob->jobFRef());
}

// ---- the compile job

ZBCompileRepeater::ZBCompileRepeater(ZCompileJob* compileJob) : mCompileJob(compileJob), mTimer(new QTimer(this))
{
    // One shot through the event loop lets the call that reported the end of the last pass return
    // before the next pass starts. The compile job owns the repeater until it fires, so dropping
    // the job cancels a pass that is still waiting.
    mTimer->setSingleShot(true);
    connect(mTimer, &QTimer::timeout, this, [this] { compileNext(); });
    mTimer->start(1);
}

ZBCompileRepeater::~ZBCompileRepeater()
{
    mTimer->stop();
}

void ZBCompileRepeater::compileNext()
{
    mCompileJob->repeaterFired();
}

// Copies format, flags and encoding, so that later changes to the job's settings do not alter
// passes still to come.
ZCompileJob::ZCompileJob(ZBTeXJob* job, uint8_t request, int64_t passes) : mRequest(request), mPassesLeft(passes)
{
    const SXferRec rec = job->fillXferRec();
    mFormat = rec.format ? std::make_shared<ZBTeXFormat>(*rec.format) : nullptr;
    mJobFlags = rec.jobFlags;
    mEncoding = rec.encoding;
    // A shell escape that is not allowed is turned into an explicit refusal rather than just
    // dropped, so that runNextPass sends the "no shell escape" option to TeX.
    if ((mJobFlags & kJobShellEscape) && !job->shellEscapeAllowed())
        mJobFlags = uint16_t((mJobFlags & ~kJobShellEscape) | kJobNoShellEscape);
}

ZCompileJob::~ZCompileJob() = default;

void ZCompileJob::start(const ZBFileRefPtr& transferFile)
{
    mRepeated = false;
    mTransferFile = transferFile;
    // The error is thrown before anything is sent to the terminal, and startCompile passes it on
    // to its caller.
    if (!mFormat || !mFormat->isValid())
        throw ZError(QStringLiteral("Typeset.FormatNotFound"));
    runNextPass();
}

void ZCompileJob::runNextPass()
{
    // Counts down before the pass starts. With 2 passes, the first has n = 2 and leaves 1, so
    // state() gives 2; the second has n = 1, carries the "last" option and leaves 0. A rerun asked
    // for by the log has n = 0 and leaves -1.
    const int64_t n = mPassesLeft;
    mPassesLeft = n - 1;
    uint32_t options = 0;
    if (n < 2 && mRequest == kJobTypeset)
        options |= kTeXPassLast;
    if (mJobFlags & kJobSourceSpecials)
        options |= kTeXPassSourceSpecials;
    if (mJobFlags & kJobShellEscape)
        options |= kTeXPassShellEscape;
    else if (mJobFlags & kJobNoShellEscape)
        options |= kTeXPassNoShellEscape;
    // Other requests get an empty callback, so their end does not reach the handler. The callback
    // captures nothing: if this job is gone when the pass ends, no deleted object is touched.
    std::function<void()> end;
    if (mRequest == kJobTypeset || mRequest == kJobFlash)
        end = [] { compilePassDidEnd(); };
    runTeXPass(passTerminal(), mTransferFile, *mFormat, mEncoding, options, end);
    stampPassTime();
}

// 2 means passes are still due, 1 that the only pass so far has run and a rerun is open, 0 that a
// repeated pass was the last.
int ZCompileJob::state() const
{
    if (mPassesLeft > 0)
        return 2;
    return mRepeated ? 0 : 1;
}

void ZCompileJob::scheduleNextPass()
{
    mRepeater.reset();
    mRepeater = std::make_unique<ZBCompileRepeater>(this);
}

void ZCompileJob::repeaterFired()
{
    // This runs inside the repeater's own timer call, so deleting it at once would destroy an
    // object still in use. Releasing it before the pass also keeps a new scheduleNextPass from
    // deleting it.
    mRepeated = true;
    // The repeater goes once this turn of the event loop is over.
    mRepeater.release()->deleteLater();
    runNextPass();
}

// ---- output

ZBFileRefPtr findViewerApplication(const QString& name)
{
    // The host's helpers go first, then the applications folder, the general program search and
    // last the desktop entries.
    if (gHost)
        if (ZBFileRefPtr helper = gHost->findHelperApplicationByName(name))
            return helper;
    const QString inApplications = QDir(ZBFileRef::applicationsFolderPath()).filePath(name);
    // Folders often count as executable too, hence the separate directory test.
    if (!name.contains('/') && QFileInfo(inApplications).isExecutable() && !QFileInfo(inApplications).isDir())
        return ZBFileRef::fileRefWithPath(inApplications);
    if (ZBFileRefPtr found = findApplication(name, 0))
        return found;
    return desktopEntryApplication(name);
}

bool openOutputWithViewer(ZBJobDocument* document, const ZBFileRefPtr& jobFile, const QString& viewer, ZBTeXJob* job)
{
    QString rest;
    const int kind = viewerNameKind(viewer, &rest);
    auto dviOf = [&]() -> ZBFileRefPtr {
        if (job)
            return job->outputFile(QStringLiteral("dvi"));
        return companionFile(jobFile, QStringLiteral("dvi"));
    };
    switch (kind) {
    case kViewerMenu: {
        return gHost ? gHost->performMenuPath(rest, document) : performMenuPath(rest, nullptr);
    }
    case kViewerShell: {
        const ZBFileRefPtr dvi = dviOf();
        if (!dvi)
            return false;
        ZTerminalMonitor* monitor = ZTerminalMonitor::sharedTerminalMonitor();
        // The terminal is moved to the output's folder first, which is why the commands below
        // carry only the file name and not its path.
        if (!monitor->setTerminalFolder(dvi))
            return false;
        ZBShellScriptInfo info;
        if (std::optional<QStringList> words = splitToolCommand(rest)) {
            words->append(dvi->fileName());
            info.setToolAndArgs(words);
        } else {
            // Both values go into one arg() call, so a "%2" inside the user's command is left as
            // it is and not replaced by the file name.
            info.setScript(QStringLiteral("%1 %2").arg(rest, shellQuote(dvi->fileName())));
        }
        monitor->runShellScriptInfoInTerminal(info, nullptr, nullptr, 2);
        return true;
    }
    case kViewerScript: {
        const ZBFileRefPtr dvi = dviOf();
        if (!dvi)
            return false;
        return gHost && gHost->runCollectionScriptOnFile(document, dvi, rest);
    }
    default: break;
    }
    const ZBFileRefPtr app = findViewerApplication(viewer);
    if (!app)
        return false;
    uint32_t sign = 0;
    if (!app->isApplicationWithSign(&sign) && !QFileInfo(app->filePath()).isExecutable())
        return false;
    // The previewer can also be reached as an ordinary application name. It is then driven through
    // its link and given the job file rather than the dvi.
    if (sign == kPreviewerSign) {
        if (!gHost || !gHost->hasPreviewerLink())
            return false;
        return gHost->previewerLink.openDviInPreviewer(jobFile);
    }
    const ZBFileRefPtr dvi = dviOf();
    if (!dvi)
        return false;
    return dvi->openWithApplication_flags(*app, 513);
}

// False makes compileDidEnd report that the output can't be shown. Having no viewer, "None", or no
// link to the previewer therefore returns true, as there is nothing to report.
bool showTypesetOutput(ZBJobDocument* document, ZBTeXJob* workJob, ZBTeXFindSpec* spec)
{
    const ZBFileRefPtr jobFile = workJob->jobFRef();
    const QString viewer = workJob->checkedViewer();
    if (viewer.isNull() || viewer == kNoViewerName)
        return true;
    if (viewer == kPreviewerName) {
        if (!gHost || !gHost->hasPreviewerLink())
            return true;
        const ZPreviewerLinkHooks& link = gHost->previewerLink;
        bool openedNow = false;
        if (!(link.isRunning && link.isRunning())) {
            if (!link.openDviInPreviewer(jobFile))
                return false;
            openedNow = true;
        }
        // The running test is repeated because the previewer may just have been opened. Sending
        // the find request counts as success whatever the hook does; without one, a previewer that
        // was already running is told to open the output again.
        if (spec && !spec->prevStr.isEmpty() && link.isRunning && link.isRunning() && link.sendFindToPreviewer)
            return link.sendFindToPreviewer(jobFile, *spec), true;
        if (!openedNow)
            return link.openDviInPreviewer(jobFile);
        return true;
    }
    return openOutputWithViewer(document, jobFile, viewer, workJob);
}

uint32_t showOutputUsingViewer(ZBJobDocument* document, const ZBFileRefPtr& jobFile, const QString& viewer,
                               ZBTeXJob* job)
{
    if (viewer.isNull())
        return 0;
    if (viewer == kPreviewerName) {
        if (gHost && gHost->hasPreviewerLink() && gHost->previewerLink.openDviInPreviewer(jobFile)) {
            if (gHost->previewerLink.bringPreviewerToFront)
                gHost->previewerLink.bringPreviewerToFront();
            return kPreviewerSign;
        }
        return 0;
    }
    if (viewer != kNoViewerName)
        openOutputWithViewer(document, jobFile, viewer, job);
    return 0;
}

// ---- lookups

ZBTeXJob* jobForFile(const ZBFileRefPtr& file)
{
    for (ZBTeXJob* j : openJobs())
        if (sameFile(j->jobFRef(), file))
            return j;
    return nullptr;
}

ZBTeXJob* jobForName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const QString withTeX = toggleTeXExtension(name, false);
    ZBTeXJob* found = nullptr;
    // The loop does not stop at a match, so the last matching job wins. The name itself is
    // compared without regard to case, its toggled form exactly.
    for (ZBTeXJob* j : openJobs()) {
        const QString n = j->jobName();
        if (n.compare(name, Qt::CaseInsensitive) == 0 || (withTeX != name && n == withTeX))
            found = j;
    }
    return found;
}

ZBTeXJob* jobForBookSubfile(const ZBFileRefPtr& file)
{
    if (!file)
        return nullptr;
    const std::vector<ZBTeXJob*> jobs = openJobs();
    // A book that finds the file at a position above 0 goes before one that finds it at 0, even if
    // the latter's job comes earlier; negative results count as not found.
    for (ZBTeXJob* j : jobs)
        if (ZBBook* b = j->jobBook(); b && b->findSubfile(file) > 0)
            return j;
    for (ZBTeXJob* j : jobs)
        if (ZBBook* b = j->jobBook(); b && b->findSubfile(file) == 0)
            return j;
    return nullptr;
}

ZBJobDocument* documentForJobFile(const ZBFileRefPtr& file)
{
    ZBTeXJob* j = jobForFile(file);
    return j ? j->jobDocument() : nullptr;
}

ZBJobDocument* documentForJobName(const QString& name)
{
    if (name.isNull())
        return nullptr;
    ZBTeXJob* j = jobForName(name);
    return j ? j->jobDocument() : nullptr;
}

ZBJobDocument* documentForDvi(const ZBFileRefPtr& dvi, ZBFileRefPtr* outJobFile)
{
    int best = -1;
    ZBTeXJob* candidate = nullptr;
    for (ZBTeXJob* j : openJobs()) {
        if (sameFile(j->jobFRef(), dvi))
            continue;
        if (!sameFile(j->outputFile(QStringLiteral("dvi")), dvi))
            continue;
        // A real book scores 4, another book 2, and an attached document adds 1. Scores of 3, 3
        // and 5 choose the third job, while 5 and 5 choose none: a tie clears the candidate but
        // keeps the best score, so only a higher score can settle it.
        int score = j->realBook() ? 4 : j->jobBook() ? 2 : 0;
        if (j->jobDocument())
            score += 1;
        if (score > best) {
            best = score;
            candidate = j;
        } else if (score == best) {
            candidate = nullptr;
        }
    }
    if (best <= 0 || !candidate)
        return nullptr;
    if (candidate->jobDocument())
        return candidate->jobDocument();
    // The file is handed out only when the chosen job has no document; otherwise the caller's
    // value stays untouched.
    if (outJobFile)
        *outJobFile = candidate->jobFRef();
    return nullptr;
}

void closeAllBooksAtQuit()
{
    std::vector<ZBTeXJob*> jobs = openJobs();
    const bool closes = ZBDocDefaults::sharedDocDefaults().autoClosesDVI();
    // Closes in reverse of the host's order, over the snapshot, so a change to the host's document
    // list during closing does not upset the loop.
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
        (*it)->closeBook(closes);
}
