/*
 * Runs shell commands for the Mini Terminal window and shows their output there. The view collects
 * typed or pasted text, the window hands it to ZTerminalMonitor::inputLine, and the monitor either
 * writes it to the stdin of the running task or starts a new task and queues the remaining lines.
 * output() passes results to the window, and finished() moves on to the next queued line. The
 * monitor holds one task at a time, so starting another ends the previous one. In the view,
 * mFixedTextLength divides settled text from the line still being typed.
 */
#include "ZTerminalMonitor.h"

#include "ZBAlert.h"
#include "ZBGlobalDeleter.h"
#include "ZBText.h"
#include "ZBTaskController.h"
#include "ProcessTask.h"
#include "ZProcessEnv.h"
#include "ZResponder.h"
#include "StringUtils.h"
#include "ZAttrString.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

// Filled on first use by sharedTerminalMonitor and cleared by the destructor, so exists() can ask
// without creating a monitor and its window.
ZTerminalMonitor* gMonitor = nullptr;

std::function<void()>& stopCompileHook()
{
    // A local static is built on first use, so the hook can be set at any point of the start-up.
    static std::function<void()> hook;
    return hook;
}

void logTerminalLine(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

// A name with a slash is taken as a path. A bare one is searched in PATH and passed on unchanged
// when nothing is found.
QString resolveTool(const QString& tool)
{
    if (tool.contains('/'))
        return tool;
    const QString found = QStandardPaths::findExecutable(tool);
    return found.isEmpty() ? tool : found;
}

bool isLineEnd(QChar c)
{
    return c == '\n' || c == '\r';
}

}  // namespace

void setTerminalStopCompileHook(std::function<void()> hook);
void setTerminalStopCompileHook(std::function<void()> hook)
{
    stopCompileHook() = std::move(hook);
}

// Splits at spaces only, so quotes in the header do not hold an argument together. "sh -e" gives
// "/bin/bash" and "-e". An empty result tells runInTerminal to use bash and pass the header as an
// argument.
std::optional<QStringList> splitToolCommand(const QString& header)
{
    QStringList parts = header.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    if (QFileInfo(parts[0]).fileName() == QLatin1String("sh"))
        parts[0] = QStringLiteral("/bin/bash");
    // There is no PATH search here: a bare name counts only if such a file exists in the current
    // directory.
    const QFileInfo tool(parts[0]);
    if (!tool.exists() || tool.isDir())
        return std::nullopt;
    return parts;
}

// ---- the monitor

ZTerminalMonitor::ZTerminalMonitor()
{
    mTerminalWindow = std::make_unique<ZBTerminalWindow>(this);
    mTerminalWindow->putPrompt();
}

ZTerminalMonitor::~ZTerminalMonitor()
{
    if (mTask)
        mTask->terminate();
    // mProcess only points at the task that mTask owns, so it is cleared first. The window goes
    // last, after the task that could still send it output.
    mProcess = nullptr;
    mTask.reset();
    mTerminalWindow.reset();
    if (gMonitor == this)
        gMonitor = nullptr;
}

ZTerminalMonitor* ZTerminalMonitor::sharedTerminalMonitor()
{
    if (!gMonitor) {
        gMonitor = new ZTerminalMonitor;
        registerGlobalDeleter([](void* m) { delete static_cast<ZTerminalMonitor*>(m); }, gMonitor);
    }
    return gMonitor;
}

bool ZTerminalMonitor::exists()
{
    return gMonitor != nullptr;
}

void ZTerminalMonitor::openMiniTerminal()
{
    // Closing the window empties its text, so a reopened terminal needs its prompt again.
    if (mTerminalWindow->currentTextLength() == 0)
        mTerminalWindow->putPrompt();
    mTerminalWindow->makeFront();
}

void ZTerminalMonitor::runCommandInTerminal(const QStringList& arguments, std::function<void()> completion)
{
    // The null string stands for "no script". An empty one would be taken as a script and add an
    // argument.
    runCommandInTerminal(&arguments, QString(), std::move(completion));
}

void ZTerminalMonitor::runCommandInTerminal(const QStringList* arguments, const QString& text,
                                            std::function<void()> completion)
{
    // A hidden terminal starts over with a clean text; a visible one keeps what the user can see.
    if (!mTerminalWindow->isVisible()) {
        mTerminalWindow->clearText();
        mTerminalWindow->putPrompt();
    }
    mCompletion = std::move(completion);
    mTerminalWindow->startTimer();
    std::optional<QStringList> toolAndArgs;
    if (arguments)
        toolAndArgs = *arguments;
    runInTerminal(QString(), toolAndArgs, text, nullptr, nullptr, QString());
}

// Prepares a task without launching it, after ending any earlier one. Callers add the arguments
// and then launch, or drop the task again when the line was handled here.
void ZTerminalMonitor::startTerminalTask(const QString& tool)
{
    if (mTask) {
        bool running = false;
        mTask->getRunningAndStatus(&running, nullptr);
        if (running) {
            logTerminalLine(QStringLiteral("terminate NSTask:%1 %2")
                                .arg(mTask->nsTask()->launchPath(), mTask->arguments().join(' ')));
            mTask->terminate();
        }
        mProcess = nullptr;
        mTask.reset();
    }
    // Both buffers hold the output of one task only; runShellScriptInfoInTerminal reads them after
    // its wait.
    mStdout.clear();
    mStderr.clear();
    mTask = std::make_unique<ZNSTask>(resolveTool(tool));
    mProcess = mTask.get();
    mTask->setObserver(kTaskStdin | kTaskStdout | kTaskStderr | kTaskTermination, this);
    mTerminalWindow->startTimer();
    // Each new task may bring the window forward once more, see idleCheck.
    mRaisedWhileWaiting = false;
}

// Handles "env NAME=value" in the editor's own process, since a variable set in a child shell
// would be lost when that shell ends. On false the caller lets the shell run the line.
bool ZTerminalMonitor::runEnvLine(const QString& line)
{
    qsizetype i = 4;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    QChar quote;
    qsizetype j = i;
    // Finds the end of the first word, where blanks inside quotes do not count: in env A="x y" the
    // word is A="x y", quotes included.
    for (; j < line.size(); ++j) {
        const QChar c = line[j];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            break;
        }
    }
    if (!quote.isNull())
        return false;
    const QString word = line.mid(i, j - i);
    const qsizetype eq = word.indexOf('=');
    // Refuses a word without "=" and one with an empty name, such as "=x".
    if (eq <= 0)
        return false;
    return setEnvironmentString(word.left(eq), word.mid(eq + 1));
}

// A child shell cannot change the editor's folder, so it runs the cd only to work out the target,
// with variables and "~" expanded by bash, and the editor then changes to the folder printed. On
// false the line runs as an ordinary command, which lets the user see the complaint.
bool ZTerminalMonitor::runCdLine(const QString& line)
{
    QString command = line;
    while (command.endsWith('\n'))
        command.chop(1);
    ZSyncNSTask shell(QStringLiteral("/bin/bash"));
    shell.addArg(QStringLiteral("-c"));
    shell.addArg(QStringLiteral("%1; pwd").arg(command));
    QByteArray out, err;
    // The pwd after the cd succeeds even when the cd did not: its complaint tells.
    if (!shell.run(&out, &err, false, 30) || !err.isEmpty())
        return false;
    const qsizetype lf = out.lastIndexOf('\n');
    if (lf < 0)
        return false;
    const QByteArray path = out.left(lf);
    // Only the last line is the folder; a command that prints "hello" first yields "hello\n/tmp\n"
    // and still gives /tmp. With a single line prev is -1 and the whole text is taken.
    const qsizetype prev = path.lastIndexOf('\n');
    return changeCurrentDirectory(QString::fromUtf8(path.mid(prev + 1)));
}

// Builds one command line from a header, a ready tool with arguments, a script text or a script
// file, and launches it. A single line without extras takes a short way on which env and cd are
// handled here; the rest is put together in a fixed order: option, tool arguments or header,
// script, dropped arguments.
void ZTerminalMonitor::runInTerminal(const QString& header, const std::optional<QStringList>& toolAndArgsIn,
                                     const QString& script, const ZBFileRefPtr& file, const ZBDropArgList* dropArgs,
                                     const QString& option)
{
    QString firstLine;
    bool scriptMode = false;
    if (header.isNull() && !script.isNull()) {
        if (!script.isEmpty()) {
            const QStringList parts = script.split(QLatin1Char('\n'));
            firstLine = parts.first();
            // A trailing line end does not make a script of several lines: "ls\n" splits into "ls"
            // and "" and stays a one-line command, while "a\nb" becomes a script.
            scriptMode = parts.size() > 2 || (parts.size() == 2 && !parts[1].isEmpty());
            // With arguments the text runs from a script file, so they are $1, $2, ...: under
            // "-c" the first would be $0.
            if (dropArgs && !dropArgs->empty() && toolAndArgsIn == std::nullopt)
                scriptMode = true;
        }
    }
    // A tool given by the caller wins; the header is parsed only without one.
    std::optional<QStringList> toolAndArgs = toolAndArgsIn;
    if (!toolAndArgs && !header.isNull())
        toolAndArgs = splitToolCommand(header);
    startTerminalTask(toolAndArgs && !toolAndArgs->isEmpty() ? toolAndArgs->first() : QStringLiteral("/bin/bash"));
    // A script of several lines goes to the shell as its script file; one line as "-c".
    if (!script.isNull() && !toolAndArgs && !scriptMode)
        mTask->addArg(QStringLiteral("-c"));
    // True only for a bare one-line command, which is also the only case whose command line is not
    // echoed, since the user's own line already stands in the terminal.
    const bool plain =
        header.isNull() && option.isEmpty() && (!dropArgs || dropArgs->empty()) && !file && !scriptMode && !toolAndArgs;
    if (plain) {
        if (firstLine.startsWith(QLatin1String("env ")) && runEnvLine(firstLine)) {
            // The prepared task was never launched, so no end will be reported for it; the queue
            // has to be moved on by hand.
            mProcess = nullptr;
            mTask.reset();
            runNextQueuedLine();
            return;
        }
        if (firstLine.startsWith(QLatin1String("cd ")) && runCdLine(firstLine)) {
            mProcess = nullptr;
            mTask.reset();
            runNextQueuedLine();
            return;
        }
        mTask->addArg(firstLine);
        mTask->launch();
        return;
    }
    if (!option.isEmpty())
        mTask->addArg(option);
    if (toolAndArgs) {
        for (qsizetype i = 1; i < toolAndArgs->size(); ++i)
            mTask->addArg((*toolAndArgs)[i]);
    } else if (!header.isNull()) {
        mTask->addArg(header);
    }
    if (file)
        mTask->addFileArg(file);
    else if (scriptMode)
        mTask->addScriptText(script);
    else if (!toolAndArgs || !script.isNull())
        mTask->addArg(script);
    // Dropped arguments follow the script so that the shell sees them as its parameters. One
    // marked viaFile is handed over through addScriptText instead of as a plain argument.
    if (dropArgs) {
        for (const ZBDropArg& a : *dropArgs) {
            if (a.file)
                mTask->addFileArg(a.file);
            else if (a.viaFile)
                mTask->addScriptText(a.text);
            else
                mTask->addArg(a.text);
        }
    }
    mTerminalWindow->appendNewText(mTask->commandLineForDisplay() + QStringLiteral("\n"));
    mTask->launch();
}

// Runs a script and waits for it, so the texts can be returned directly. Bit 1 of the flags brings
// the window forward for errors, or for output while it is hidden; bit 2 waits without dispatching
// events.
void ZTerminalMonitor::runShellScriptInfoInTerminal(const ZBShellScriptInfo& info, QString* outText, QString* errText,
                                                    int flags)
{
    if (!mTerminalWindow->isVisible()) {
        mTerminalWindow->clearText();
        mTerminalWindow->putPrompt();
    }
    // Nobody is called back here; a completion left from an earlier command must not fire for this
    // one.
    mCompletion = nullptr;
    runInTerminal(info.header(), info.toolAndArgs(), info.script(), info.file(), info.dropArgList().get(),
                  info.option());
    waitWhileTerminalRuns(!(flags & 2));
    const QString out = mStdout.text();
    const QString err = mStderr.text();
    if (outText) {
        // Repeated prompts are harmless: putPrompt does nothing while the text still ends at the
        // last one.
        mTerminalWindow->putPrompt();
        *outText = out;
    }
    if (errText) {
        mTerminalWindow->putPrompt();
        *errText = err;
    }
    mTerminalWindow->putPrompt();
    if ((flags & 1) && (!err.isEmpty() || (!out.isEmpty() && !mTerminalWindow->isVisible())))
        mTerminalWindow->makeFront();
}

// Returns false after 60 seconds, when the task is aborted. The timer is stopped first so
// idleCheck does not raise the window during the wait.
bool ZTerminalMonitor::waitWhileTerminalRuns(bool dispatch)
{
    mTerminalWindow->stopTimer();
    const double deadline = absoluteTimeNow() + 60.0;
    // mTask is tested on every round because events handled in the loop can abort and delete it.
    while (mTask && !mTask->pipesClosed()) {
        if (absoluteTimeNow() > deadline) {
            abortTerminalTask();
            return false;
        }
        pumpEventsWhileWaiting(dispatch);
    }
    return true;
}

bool ZTerminalMonitor::setTerminalFolder(const ZBFileRefPtr& file)
{
    if (!file)
        return false;
    if (file->isDirectory())
        return changeCurrentDirectory(file->filePath());
    const ZBFileRefPtr parent = file->parent();
    return parent && changeCurrentDirectory(parent->filePath());
}

bool ZTerminalMonitor::isTerminalBusy() const
{
    // Busy lasts until the pipes are closed, which can be later than the end of the process, so
    // late output still counts.
    return mTask && !mTask->pipesClosed();
}

void ZTerminalMonitor::abortTerminalTask()
{
    if (mTask) {
        mTask->terminate();
        mProcess = nullptr;
        mTask.reset();  // its end is no longer reported
    }
    // Moved out first, because runNextQueuedLine goes through runCommandInTerminal, which
    // overwrites mCompletion.
    std::function<void()> completion = std::move(mCompletion);
    mCompletion = nullptr;
    runNextQueuedLine();
    mTerminalWindow->putAbortedString();
    mTerminalWindow->putPrompt();
    mTerminalWindow->stopTimer();
    if (completion)
        completion();
}

void ZTerminalMonitor::inputLine(const QString& text)
{
    if (isTerminalBusy()) {
        // While a task runs, the text is its input and not a new command. Restarting the timer
        // gives the program another full second before idleCheck looks at it.
        mTask->writeStdin(text.toUtf8());
        mTerminalWindow->startTimer();
        return;
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    // The split leaves an empty string after the final line end: "ls\npwd\n" runs "ls" now and
    // queues "pwd".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Pressing Return on an empty line still passes a non-null string, so it counts as an empty
    // script and not as a missing one.
    const QString first = lines.isEmpty() ? QString(QStringLiteral("")) : lines.takeFirst();
    mQueuedLines = lines;
    runCommandInTerminal(nullptr, first, nullptr);
    mTerminalWindow->startTimer();
}

// Starts one line only. The following ones wait until finished() or abortTerminalTask() comes back
// here, and the prompt appears once the queue is empty.
void ZTerminalMonitor::runNextQueuedLine()
{
    mTerminalWindow->stopTimer();
    if (!mQueuedLines.isEmpty()) {
        const QString line = mQueuedLines.takeFirst();
        runCommandInTerminal(nullptr, line, nullptr);
        return;
    }
    mTerminalWindow->putPrompt();
}

void ZTerminalMonitor::output(const QString& outText, const QString& errText)
{
    // A null outText marks a pure error message; empty output is not null and takes the other way.
    if (outText.isNull())
        mTerminalWindow->putErrorText(errText);
    else
        mTerminalWindow->putResultText_errorText(outText, errText);
}

void ZTerminalMonitor::finished()
{
    // The completion is taken out before the next line starts, since that line stores its own; it
    // is called last.
    std::function<void()> completion = std::move(mCompletion);
    mCompletion = nullptr;
    runNextQueuedLine();
    if (completion)
        completion();
}

// Called by the window's timer each second. Raises the terminal when the running task seems to
// wait, at most once per task, so the window does not keep jumping in front of the user.
bool ZTerminalMonitor::idleCheck()
{
    if (!isTerminalBusy() || mRaisedWhileWaiting)
        return false;
    if (!idleFlush())
        return false;
    mTerminalWindow->makeFront();
    mRaisedWhileWaiting = true;
    return true;
}

// ---- the window

namespace {

// Turns the window's close event into the question windowShouldClose; a refused close is ignored
// and not passed on.
class TerminalCloseFilter : public QObject {
public:
    // The terminal owns its filter: the filter never outlives the terminal it asks.
    explicit TerminalCloseFilter(ZBTerminalWindow* owner) : QObject(owner), mOwner(owner) {}
    bool allowClose = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close && !allowClose) {
            if (!mOwner->windowShouldClose()) {
                event->ignore();
                return true;
            }
        }
        return false;
    }

private:
    ZBTerminalWindow* mOwner;
};

}  // namespace

ZBTerminalWindow::ZBTerminalWindow(ZTerminalMonitor* monitor)
    : ZBTextConsole(QStringLiteral("Terminal")), mMonitor(monitor)
{
    window()->setWindowTitle(QStringLiteral("Mini Terminal"));
    setEditable();
    mView = std::make_unique<ZBTerminalView>(this, consoleView());
    mTimer = new QTimer(this);
    // Milliseconds; this is the rhythm of idleCheck while a command runs.
    mTimer->setInterval(1000);
    QObject::connect(mTimer, &QTimer::timeout, this, [this] { timerAction(); });
    window()->installEventFilter(new TerminalCloseFilter(this));
}

ZBTerminalWindow::~ZBTerminalWindow()
{
    stopTimer();
}

void ZBTerminalWindow::stopTimer()
{
    if (mTimer)
        mTimer->stop();
}

void ZBTerminalWindow::startTimer()
{
    if (mTimer)
        mTimer->start();
}

bool ZBTerminalWindow::timerRunning() const
{
    return mTimer && mTimer->isActive();
}

void ZBTerminalWindow::timerAction()
{
    mMonitor->idleCheck();
}

void ZBTerminalWindow::closeWindow()
{
    stopTimer();
    ZBTextConsole::closeWindow();
}

void ZBTerminalWindow::inputConfirmed(QObject* sender)
{
    // The call carries only its sender, so the view leaves the confirmed text in this property
    // just before it calls.
    const QString text = sender ? sender->property("zbConfirmedText").toString() : QString();
    mMonitor->inputLine(text);
}

bool ZBTerminalWindow::windowShouldClose()
{
    if (mMonitor->isTerminalBusy()) {
        std::unique_ptr<ZBAlert> alert = ZBAlert::alertWithTemplateName(QStringLiteral("Alert_AbortTerminal"));
        ZBAlert* shown = alert.release();
        // The sheet answers later, after this method has returned. The close is refused for now,
        // and closeSheetDidEnd closes the window if the user agrees.
        shown->beginSheetModalForWindow(window(), [this](int code) { closeSheetDidEnd(code); });
        return false;
    }
    clearText();
    stopTimer();
    return true;
}

void ZBTerminalWindow::closeSheetDidEnd(int returnCode)
{
    if (returnCode != kZBAlertFirstButtonReturn)
        return;
    clearText();
    stopTimer();
    // An unset hook is empty, and calling an empty std::function would throw.
    if (stopCompileHook())
        stopCompileHook()();
    mMonitor->abortTerminalTask();
    // Removes what abortTerminalTask has just written, the "aborted." line and a prompt, so the
    // next opening starts empty.
    clearText();
    ZBConsole::closeWindow();
}

int64_t ZBTerminalWindow::currentTextLength() const
{
    // Zero while the view does not exist yet, as during construction.
    return mView ? mView->currentTextLength() : 0;
}

QString ZBTerminalWindow::text() const
{
    return consoleView()->toPlainText();
}

void ZBTerminalWindow::appendNewLine()
{
    // Looks only at the text up to currentTextLength. An empty terminal or one that already ends a
    // line gets no extra blank line.
    const QString t = text().left(int(currentTextLength()));
    if (!t.isEmpty() && !isLineEnd(t.back()))
        appendNewText(QStringLiteral("\n"));
    else
        consoleView()->moveCursor(QTextCursor::End);
}

void ZBTerminalWindow::clearText()
{
    mView->clearText();
    // No length equals -1, so the next putPrompt is sure to write one.
    mPromptMark = -1;
}

void ZBTerminalWindow::appendNewText(const QString& text)
{
    if (text.isEmpty())
        return;
    mView->insertText_atIndex(ZBText::textWithStr_isMutable(text, false), mView->currentTextLength());
}

void ZBTerminalWindow::putResultText_errorText(const QString& outText, const QString& errText)
{
    // Errors go in first and as they are; only the normal output passes through appendOutput,
    // which resolves overstrikes.
    if (!errText.isEmpty())
        appendNewText(errText);
    mView->appendOutput(outText);
    consoleView()->moveCursor(QTextCursor::End);
    consoleView()->ensureCursorVisible();
}

void ZBTerminalWindow::putErrorText(const QString& errText)
{
    appendNewText(errText);
    consoleView()->ensureCursorVisible();
}

void ZBTerminalWindow::putPrompt()
{
    // The mark is the text length right after the last prompt. If it still fits, nothing was added
    // since and a second prompt would only repeat it.
    if (currentTextLength() == mPromptMark)
        return;
    appendNewLine();
    appendNewText(QStringLiteral("[%1] : ").arg(currentDirectoryPath()));
    mPromptMark = currentTextLength();
    consoleView()->moveCursor(QTextCursor::End);
}

void ZBTerminalWindow::putAbortedString()
{
    appendNewLine();
    appendNewText(QStringLiteral("aborted.\n"));
}

bool ZBTerminalWindow::validateMenuItem(QAction* item) const
{
    if (actionName(item) == QLatin1String("abortScript:"))
        return mMonitor->isTerminalBusy();
    return ZBTextConsole::validateMenuItem(item);
}

void ZBTerminalWindow::abortScript(QObject*)
{
    mMonitor->abortTerminalTask();
}

void ZBTerminalWindow::clearAllText(QObject*)
{
    clearText();
    putPrompt();
}

// ---- the view

ZBTerminalView::ZBTerminalView(ZBTerminalWindow* owner, ZBConsoleView* view) : mOwner(owner), mView(view)
{
    mView->installEventFilter(this);
    // The viewport gets the filter too, because in a Qt scroll area drops arrive there while keys
    // go to the view itself.
    mView->viewport()->installEventFilter(this);
    mView->setAcceptDrops(true);
}

ZBTerminalView::~ZBTerminalView()
{
    if (mView) {
        mView->removeEventFilter(this);
        mView->viewport()->removeEventFilter(this);
    }
}

bool ZBTerminalView::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return with a modifier falls through to the view's own handling. True keeps the view
        // from inserting the line end a second time.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            insertNewline();
            return true;
        }
        if (key->matches(QKeySequence::Paste)) {
            receive_Pboard(QApplication::clipboard()->mimeData());
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        receive_Pboard(drop->mimeData());
        drop->acceptProposedAction();
        return true;
    }
    return false;
}

bool ZBTerminalView::insertNewline()
{
    // Text before the mark is settled output; Return there would not confirm a line.
    if (mView->textCursor().position() < mFixedTextLength) {
        QApplication::beep();
        return false;
    }
    // The line end goes to the end of the text wherever the caret stands, so Return in the middle
    // of "ls -l" confirms the whole line instead of cutting it.
    QTextCursor end(mView->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("\n"));
    mView->setTextCursor(end);
    const QString all = mView->toPlainText();
    const QString line = all.mid(qsizetype(mFixedTextLength));
    // Moved before the line is handed on, so that the output it causes lands behind it.
    mFixedTextLength = all.size();
    setProperty("zbConfirmedText", line);
    mOwner->inputConfirmed(this);
    return true;
}

bool ZBTerminalView::receive_Pboard(const QMimeData* data)
{
    QString text;
    if (data && data->hasText()) {
        text = data->text();
    } else if (data && data->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths.append(shellQuote(url.toLocalFile()));
        text = paths.join(QLatin1Char(' '));
    }
    // Missing data leaves the text empty, which receivePboardText answers with a beep.
    return receivePboardText(text);
}

bool ZBTerminalView::receivePboardText(const QString& pasted)
{
    if (pasted.isEmpty()) {
        QApplication::beep();
        return false;
    }
    QString text = pasted;
    // The pair has to be replaced first; otherwise "\r\n" would turn into two line ends and add an
    // empty command.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor end(mView->document());
    end.movePosition(QTextCursor::End);
    const int pasteStart = end.position();
    end.insertText(text);
    mView->setTextCursor(end);
    const qsizetype lastEnd = text.lastIndexOf('\n');
    if (lastEnd >= 0) {
        const QString all = mView->toPlainText();
        // Everything up to the last pasted line end is confirmed, the rest stays editable. With
        // the mark at 10, "ls " typed and "-l\npwd" pasted, pasteStart is 13 and upTo 16: "ls
        // -l\n" runs and "pwd" remains.
        const qsizetype upTo = pasteStart + lastEnd + 1;
        const QString confirmed = all.mid(qsizetype(mFixedTextLength), upTo - qsizetype(mFixedTextLength));
        mFixedTextLength = upTo;
        setProperty("zbConfirmedText", confirmed);
        mOwner->inputConfirmed(this);
    }
    return true;
}

// Inserts text while keeping the mark and the caret right. Output put in at the mark pushes the
// half-typed line along: 5 characters at mark 10 move the mark to 15, and the typed text starts
// there.
void ZBTerminalView::insertText_atIndex(const ZBText& text, int64_t index)
{
    const int64_t before = mView->currentTextLength();
    const QTextCursor caret = mView->textCursor();
    const bool follows = caret.position() >= index;
    mView->insertText_atIndex(text, index);
    // Measured on the view and not taken from the text, so the mark follows what was really
    // inserted.
    const int64_t added = mView->currentTextLength() - before;
    if (index <= mFixedTextLength)
        mFixedTextLength += added;
    if (follows) {
        QTextCursor c = mView->textCursor();
        // Only a caret that the insertion left behind is moved; one already past the new text
        // stays.
        if (c.position() < index + added) {
            c.setPosition(int(index + added));
            mView->setTextCursor(c);
        }
    }
}

void ZBTerminalView::clearText()
{
    mView->clearText();
    // The mark must drop with the text, or later input would be cut at a position that no longer
    // exists.
    mFixedTextLength = 0;
}

// Shows program output at the mark, before any half-typed line. Overstrikes as used by manual
// pages (character, backspace, character) are reduced to one coloured character.
void ZBTerminalView::appendOutput(const QString& input)
{
    if (input.isEmpty())
        return;
    const QChar bs(0x08);
    if (!input.contains(bs)) {
        insertText_atIndex(ZBText::textWithStr_isMutable(input, false), mFixedTextLength);
        return;
    }
    QString text = input;
    // An overstrike cut between two chunks is joined again.
    const QString fixed = mView->toPlainText().left(qsizetype(mFixedTextLength));
    int moved = 0;
    // Takes back two characters when the settled text ends in "x, backspace", or one when the new
    // chunk begins with the backspace. They are removed from the view and put before the new text,
    // and the mark goes back with them.
    if (fixed.size() >= 2 && fixed.back() == bs)
        moved = 2;
    else if (text.startsWith(bs) && !fixed.isEmpty())
        moved = 1;
    if (moved > 0) {
        QTextCursor c(mView->document());
        c.setPosition(int(mFixedTextLength - moved));
        c.setPosition(int(mFixedTextLength), QTextCursor::KeepAnchor);
        text.prepend(c.selectedText());
        c.removeSelectedText();
        mFixedTextLength -= moved;
    }
    enum Colour : uint8_t { None, Red, Blue, Green };
    std::vector<uint8_t> colours(size_t(text.size()), None);
    // Runs from the end so that a removal does not shift the places still to be visited. Tripled
    // strikes shrink step by step: "A\bA\bA" becomes "A\bA" and then "A".
    for (qsizetype p = text.size() - 1; p > 0; --p) {
        if (text[p] != bs || p + 1 >= text.size())
            continue;
        const QChar a = text[p - 1];
        const QChar b = text[p + 1];
        if (a == b || a == '_' || (a == '+' && b != '_')) {
            // The later character stays and takes the colour: "A\bA" gives a red A, "_\bx" a blue
            // x, "+\bo" a green o.
            const uint8_t colour = a == b ? Red : a == '_' ? Blue : Green;
            text.remove(p - 1, 2);
            // The colours are cut exactly like the text, so both keep the same length and index.
            colours.erase(colours.begin() + (p - 1), colours.begin() + (p + 1));
            colours[size_t(p - 1)] = colour;
            --p;
        } else if (b == '_') {
            text.remove(p, 2);
            colours.erase(colours.begin() + p, colours.begin() + (p + 2));
            colours[size_t(p - 1)] = Blue;
        }
    }
    ZAttrString attributed(text);
    // Joins neighbours of the same colour into one run, so "NAME" in red needs a single attribute;
    // uncoloured runs get none.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype j = i;
        while (j < text.size() && colours[size_t(j)] == colours[size_t(i)])
            ++j;
        if (colours[size_t(i)] != None) {
            const uint8_t c = colours[size_t(i)];
            auto colour = c == Red    ? ZColor::make(1, 0, 0)
                          : c == Blue ? ZColor::make(0, 0, 1)
                                      : ZColor::make(0, 0.6, 0);
            attributed.addAttribute(ZAttr::ForegroundColor, PlistValue(std::shared_ptr<const PlistObject>(colour)),
                                    ZRange{uint64_t(i), uint64_t(j - i)});
        }
        i = j;
    }
    insertText_atIndex(ZBText::textWithStr_isMutable(attributed, false), mFixedTextLength);
}
