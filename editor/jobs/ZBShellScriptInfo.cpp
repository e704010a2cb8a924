/*
 * Runs a script for a caller that waits for its result, and keeps a log of such runs. The monitor
 * launches the task and pumps events while output arrives through its callbacks; text is held back
 * until the delay is over. If the script still runs then, a modal panel takes over the held text,
 * shows what follows and passes typed lines back, until the task finishes or the user stops it.
 * Monitor and panel point at each other: the monitor owns the panel, and the panel's loop ends
 * through the monitor's finished() or its own Stop button. The remaining methods prepare the
 * dropped arguments of a script.
 */
#include "ZBShellScriptInfo.h"

#include "ZBAlias.h"

#include "ZBTaskController.h"
#include "ZBText.h"
#include "StringUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidget>

namespace {

double gPanelDelay = 5.0;
QString gScriptLogFolder;
bool gLogStarted = false;
ZBShellRunningPanel* gCurrentPanel = nullptr;

QString dateDescription(const QDateTime& t)
{
    // date, time of day and zone offset
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
           t.toString(QStringLiteral("t")).replace(QLatin1String("UTC"), QLatin1String("+0000"));
}

QString withLineEnd(const QString& s)
{
    return endsWithLineBreak(s) ? s : s + QLatin1Char('\n');
}

// The first record after the log folder is set replaces the old file and later ones are appended.
// The flag changes after a successful open, so a failed first attempt leaves the next one to start
// the file afresh.
void appendScriptLog(const QDateTime& start, bool aborted, const QString& command, const QString& result,
                     const QString& error)
{
    const QString path = scriptLogPath();
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const bool first = !gLogStarted;
    if (!file.open(first ? (QIODevice::WriteOnly | QIODevice::Truncate) : (QIODevice::WriteOnly | QIODevice::Append)))
        return;
    gLogStarted = true;
    QString text = QStringLiteral("<Script start at ") + dateDescription(start) +
                   (aborted ? QStringLiteral(", aborted at ") : QStringLiteral(", end at ")) +
                   dateDescription(QDateTime::currentDateTime()) + QStringLiteral(">\n<script>\n");
    text += withLineEnd(command);
    if (!result.isEmpty())
        text += QStringLiteral("<result>\n") + withLineEnd(result);
    if (!error.isEmpty())
        text += QStringLiteral("<error>\n") + withLineEnd(error);
    text += QStringLiteral("\n\n");
    file.write(text.toUtf8());
    file.close();
    if (first)
        if (ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(path))
            ref->setHFSSign_hfsType(0x6D52766E /* mRvn */, 0x54455854 /* TEXT */);
}

}  // namespace

// Setting a folder, even the same one again, makes the next run start a new log there.
void setScriptLogFolder(const QString& folder)
{
    gScriptLogFolder = folder;
    gLogStarted = false;
}

QString scriptLogPath()
{
    return gScriptLogFolder.isEmpty() ? QString() : QDir(gScriptLogFolder).filePath(QStringLiteral("ScrptLog"));
}

// ---- the monitor

ZShellProcMonitor::ZShellProcMonitor(ZNSTask* process, bool prefersUTF8) : mTask(process)
{
    (void)prefersUTF8;  // the decoder takes valid UTF-8 as UTF-8 in any case
    mProcess = process;
}

ZShellProcMonitor::~ZShellProcMonitor()
{
    if (mRunningPanel)
        mRunningPanel->closeWindow();
    mRunningPanel.reset();
    mProcess = nullptr;
}

// The delay is shared by all monitors and is read when a run starts.
void ZShellProcMonitor::setPanelDelay(double seconds)
{
    gPanelDelay = seconds;
}

// Waits in two steps under one deadline, first for the pipes to close and then for the end to be
// reported. With the default delay, a script that ends after 2 seconds returns without a panel,
// and one that needs 8 shows it after about 5. An aborted run also returns true, with the output
// collected so far.
bool ZShellProcMonitor::run(QString* outResult, QString* outError)
{
    const QDateTime start = QDateTime::currentDateTime();
    const double deadline = absoluteTimeNow() + gPanelDelay;
    // The observer is in place before the launch so that early output and a quick end are reported
    // too.
    mTask->setObserver(kTaskStdin | kTaskStdout | kTaskStderr | kTaskTermination, this);
    if (!mTask->launch())
        return false;
    while (!mTask->pipesClosed()) {
        if (idleFlush())
            break;
        if (absoluteTimeNow() > deadline)
            break;
        pumpEventsWhileWaiting(true);
    }
    // A script that closed its outputs is ending: its end is reported a moment later, and the
    // running panel is for scripts that still run, not for one that has just finished.
    bool running = false;
    while (!mFinished && mTask->pipesClosed() && mTask->getRunningAndStatus(&running, nullptr) &&
           absoluteTimeNow() <= deadline)
        pumpEventsWhileWaiting(true);
    // Asked again because the loop's condition may have stopped before reaching this call, leaving
    // the flag at its initial value.
    mTask->getRunningAndStatus(&running, nullptr);
    if (!mFinished && (running || !mTask->pipesClosed()))
        showRunningPanel();
    const QString result = mStdout.text();
    const QString error = mStderr.text();
    // Empty output leaves the caller's string as it was, so a caller should clear it beforehand.
    if (outResult && !result.isEmpty())
        *outResult = result;
    if (outError && !error.isEmpty())
        *outError = error;
    appendScriptLog(start, mAborted, mTask->commandLineForDisplay(), result, error);
    return true;
}

void ZShellProcMonitor::output(const QString& outText, const QString& errText)
{
    if (outText.isNull() && errText.isNull())
        return;
    QString err = errText;
    const qsizetype shown = mRunningPanel ? qsizetype(mRunningPanel->currentTextLength()) : mPendingOutput.size();
    // Limits the error text on display; ordinary output does not count, hence the subtraction.
    // With 41000 characters shown, 10000 of them output, 3000 new ones make 34000, and the new
    // text is cut after its first line. Text without a line feed stays whole. The cut affects the
    // display copy, while run() takes its error text from mStderr.
    if (!err.isEmpty() && err.size() - mStdout.length() + shown >= 32769) {
        const qsizetype lf = err.indexOf('\n');
        if (lf >= 0)
            err.truncate(lf + 1);
    }
    if (mRunningPanel) {
        mRunningPanel->appendString(err);
        mRunningPanel->appendString(outText);
        // Moves the start of the input behind the new output, which would otherwise be sent to the
        // script as typed text.
        mRunningPanel->outputAppended();
    } else {
        mPendingOutput += err;
        mPendingOutput += outText;
    }
}

void ZShellProcMonitor::finished()
{
    mFinished = true;
    if (mRunningPanel)
        mRunningPanel->stopModalSession();
}

// Text goes in before the session starts, because the session takes the end of the text as the
// start of the user's input. The call blocks until the session ends.
void ZShellProcMonitor::showRunningPanel()
{
    mRunningPanel = std::make_unique<ZBShellRunningPanel>(this);
    mRunningPanel->appendString(withLineEnd(mTask->commandLineForDisplay()));
    mRunningPanel->appendString(mPendingOutput);
    mPendingOutput.clear();
    mRunningPanel->startModalSession();
}

void ZShellProcMonitor::abort()
{
    // Makes the log record say "aborted at" instead of "end at".
    mAborted = true;
    mTask->terminate();
}

void ZShellProcMonitor::inputLine(const QString& text)
{
    // Typed text is also added to the output, so it appears in the caller's result and in the log
    // as on a terminal.
    mStdout.append(text);
    mTask->writeStdin(text.toUtf8());
}

// ---- the panel

ZBShellRunningPanel::ZBShellRunningPanel(ZShellProcMonitor* monitor)
    : ZBTextConsole(QStringLiteral("ShellRunning")), mMonitor(monitor)
{
    window()->setWindowTitle(QStringLiteral("Running Script"));
    setEditable();
    auto* stop = new QPushButton(QStringLiteral("Stop"), window());
    stop->setProperty("tag", 5);
    window()->layout()->addWidget(stop);
    QObject::connect(stop, &QPushButton::clicked, stop, [this, stop] { myAction(stop); });
    mStopButton = stop;
    consoleView()->installEventFilter(this);
}

ZBShellRunningPanel::~ZBShellRunningPanel()
{
    // Keeps current() from returning a destroyed panel.
    if (gCurrentPanel == this)
        gCurrentPanel = nullptr;
}

ZBShellRunningPanel* ZBShellRunningPanel::current()
{
    return gCurrentPanel;
}

bool ZBShellRunningPanel::runScriptWithTask_result_error_prefersUTF8(ZNSTask* process, QString* outResult,
                                                                     QString* outError, bool prefersUTF8)
{
    ZShellProcMonitor monitor(process, prefersUTF8);
    return monitor.run(outResult, outError);
}

// Blocks in an event loop of its own; the task's callbacks and the Stop button are served from
// inside it and clear mRunning to end it.
void ZBShellRunningPanel::startModalSession()
{
    window()->setWindowModality(Qt::ApplicationModal);
    makeFront();
    mRunning = true;
    gCurrentPanel = this;
    mInputStart = ZBConsole::currentTextLength();
    while (mRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (mMonitor && !mMonitor->aborted()) {
            // the end arrives through the monitor's finished()
        }
    }
    gCurrentPanel = nullptr;
}

void ZBShellRunningPanel::stopModalSession()
{
    mRunning = false;
}

void ZBShellRunningPanel::inputConfirmed(QObject* sender)
{
    const QString text = sender ? sender->property("zbConfirmedText").toString() : QString();
    if (mMonitor)
        mMonitor->inputLine(text);
}

// Return sends everything behind mInputStart, wherever the caret stands. If input starts at 20 and
// "yes" was typed, the script gets "yes" with a line feed and the next input starts at 24.
bool ZBShellRunningPanel::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    const QString all = consoleView()->toPlainText();
    const QString line = all.mid(qsizetype(mInputStart)) + QLatin1Char('\n');
    appendString(QStringLiteral("\n"));
    mInputStart = ZBConsole::currentTextLength();
    if (mMonitor)
        mMonitor->inputLine(line);
    // The key is consumed because the line end was already added above; the view would insert a
    // second one.
    return true;
}

void ZBShellRunningPanel::myAction(QObject* sender)
{
    if (!sender || sender->property("tag").toInt() != 5)
        return;
    // Ends the panel's loop right away instead of waiting for the task to report its end.
    mRunning = false;
    if (mMonitor)
        mMonitor->abort();
}

// ---- dropped arguments

bool ZBDropArg::resolveAlias()
{
    if (!file)
        return true;
    const ZBFileRefPtr target = ZBAlias::resolveAliasFRef_withMountFlag(file, true);
    if (!target)
        return false;
    // Replaced only once the target is known, so a failed alias keeps its original file.
    file = target;
    return true;
}

bool ZBDropArgList::resolve_Aliases()
{
    for (ZBDropArg& arg : *this)
        if (!arg.resolveAlias())
            return false;
    return true;
}

// Lets one list serve several runs: putIndex(3) turns (a, b) into (3, a, b), and putIndex(-1)
// takes the number away again. On an empty list a negative index does nothing.
void ZBDropArgList::putIndex(long index)
{
    if (index >= 0)
        insert(begin(), ZBDropArg::dropArgWithText_sendsViaFile(QString::number(index), false));
    else if (!empty())
        erase(begin());
}
