// The editor's mini terminal: one console window with a prompt and an input line, driven by one
// process monitor. TeX passes, shell scripts and shell viewers run in it as child processes;
// the user types command lines into it.
#pragma once

#include "ZBShellScriptInfo.h"
#include "ZBTeXPass.h"
#include "ZBTextConsole.h"
#include "ZTaskMonitor.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class ZBTerminalWindow;
class ZBTerminalView;

class ZTerminalMonitor : public ZTaskMonitor, public ZTeXPassTerminal {
public:
    ZTerminalMonitor();
    ~ZTerminalMonitor() override;

    static ZTerminalMonitor* sharedTerminalMonitor();
    static bool exists();

    void openMiniTerminal();
    // Runs the arguments (tool first, found on the search path) or the command line.
    void runCommandInTerminal(const QStringList* arguments, const QString& text, std::function<void()> completion);
    void runShellScriptInfoInTerminal(const ZBShellScriptInfo& info, QString* outText, QString* errText, int flags);
    bool waitWhileTerminalRuns(bool dispatch);
    bool setTerminalFolder(const ZBFileRefPtr& file);
    bool isTerminalBusy() const;
    void abortTerminalTask() override;
    void inputLine(const QString& text);

    void output(const QString& outText, const QString& errText) override;
    void finished() override;
    bool idleCheck();

    // What a TeX pass asks of the terminal.
    bool isRunningTask() const override { return isTerminalBusy(); }
    void setTerminalFolderFromFile(const ZBFileRefPtr& file) override { setTerminalFolder(file); }
    void runCommandInTerminal(const QStringList& arguments, std::function<void()> completion) override;

    ZBTerminalWindow* terminalWindow() const { return mTerminalWindow.get(); }
    ZNSTask* task() const { return mTask.get(); }
    const QStringList& queuedLines() const { return mQueuedLines; }
    QString outputText() const { return mStdout.text(); }
    QString errorText() const { return mStderr.text(); }

private:
    void runInTerminal(const QString& header, const std::optional<QStringList>& toolAndArgs, const QString& script,
                       const ZBFileRefPtr& file, const ZBDropArgList* dropArgs, const QString& option);
    void startTerminalTask(const QString& tool);
    void runNextQueuedLine();
    bool runEnvLine(const QString& line);
    bool runCdLine(const QString& line);

    std::unique_ptr<ZNSTask> mTask;
    std::unique_ptr<ZBTerminalWindow> mTerminalWindow;
    bool mRaisedWhileWaiting = false;
    std::function<void()> mCompletion;
    QStringList mQueuedLines;
};

// The words of a header line: tool first ("sh" as /bin/bash); none unless the tool exists.
std::optional<QStringList> splitToolCommand(const QString& header);

class ZBTerminalWindow : public ZBTextConsole {
public:
    explicit ZBTerminalWindow(ZTerminalMonitor* monitor);
    ~ZBTerminalWindow() override;

    void stopTimer();
    void startTimer();
    void timerAction();
    void closeWindow() override;
    void inputConfirmed(QObject* sender) override;
    // Whether the window may close now; a busy terminal asks first.
    bool windowShouldClose();
    void closeSheetDidEnd(int returnCode);
    void appendNewLine();
    void clearText() override;
    void appendNewText(const QString& text);
    void putResultText_errorText(const QString& outText, const QString& errText);
    void putErrorText(const QString& errText);
    void putPrompt();
    void putAbortedString();
    bool validateMenuItem(QAction* item) const;
    void abortScript(QObject* sender);
    void clearAllText(QObject* sender);
    bool timerRunning() const;
    ZBTerminalView* terminalView() const { return mView.get(); }
    int64_t currentTextLength() const override;
    QString text() const;

private:
    ZTerminalMonitor* mMonitor;
    QTimer* mTimer = nullptr;
    int64_t mPromptMark = -1;
    std::unique_ptr<ZBTerminalView> mView;
};

// The input side of the terminal's text view: what output and prompts have fixed, and the
// user's line after it.
class ZBTerminalView : public QObject {
public:
    ZBTerminalView(ZBTerminalWindow* owner, ZBConsoleView* view);
    ~ZBTerminalView() override;

    bool insertNewline();
    bool receivePboardText(const QString& text);
    bool receive_Pboard(const QMimeData* data);
    void insertText_atIndex(const ZBText& text, int64_t index);
    void clearText();
    int64_t currentTextLength() const { return mFixedTextLength; }
    void appendOutput(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZBTerminalWindow* mOwner;
    ZBConsoleView* mView;
    int64_t mFixedTextLength = 0;
};
