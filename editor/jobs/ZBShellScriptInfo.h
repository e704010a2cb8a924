// What a script, a viewer command or a scripting request asks to run, and the run of a script
// whose result goes back to its caller: silent for up to five seconds, then a modal panel in
// which the user can type input or stop it. Every such run is appended to the script log.
#pragma once

#include "ZBFileRef.h"
#include "ZTaskMonitor.h"
#include "ZBTextConsole.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Arguments dropped on a script: files, or texts passed directly or through a script file.
struct ZBDropArg {
    ZBFileRefPtr file;
    QString text;
    bool viaFile = false;

    static ZBDropArg dropArgWithFRef(const ZBFileRefPtr& file) { return ZBDropArg{file, QString(), false}; }
    static ZBDropArg dropArgWithText_sendsViaFile(const QString& text, bool viaFile)
    {
        return ZBDropArg{nullptr, text, viaFile};
    }
    // A dropped text: it reaches the script through a file.
    static ZBDropArg dropArgWithStr(const QString& text) { return dropArgWithText_sendsViaFile(text, true); }
    bool sendsTextViaFile() const { return !file && viaFile; }
    // A file argument takes the target of an alias file (a plain file stays); false when the
    // alias leads nowhere. A text is always resolved.
    bool resolveAlias();
};

// The arguments of one run, in order.
class ZBDropArgList : public std::vector<ZBDropArg> {
public:
    using std::vector<ZBDropArg>::vector;
    void appendDropArg(const ZBDropArg& arg) { push_back(arg); }
    const std::vector<ZBDropArg>& argList() const { return *this; }
    void clearArgs() { clear(); }
    // Resolves the arguments in order; false at the first that fails (the rest stay as they are).
    bool resolve_Aliases();
    // A run number of 0 or more goes in front as a text argument; a negative one removes the
    // first argument.
    void putIndex(long index);
};

class ZBShellScriptInfo {
public:
    static std::shared_ptr<ZBShellScriptInfo> shellScriptInfo() { return std::make_shared<ZBShellScriptInfo>(); }

    const std::optional<QStringList>& toolAndArgs() const { return mToolAndArgs; }
    void setToolAndArgs(const std::optional<QStringList>& v) { mToolAndArgs = v; }
    const QString& header() const { return mHeader; }
    void setHeader(const QString& v) { mHeader = v; }
    const QString& script() const { return mScript; }
    void setScript(const QString& v) { mScript = v; }
    const ZBFileRefPtr& file() const { return mFile; }
    void setFile(const ZBFileRefPtr& v) { mFile = v; }
    const std::shared_ptr<ZBDropArgList>& dropArgList() const { return mDropArgList; }
    void setDropArgList(const std::shared_ptr<ZBDropArgList>& v) { mDropArgList = v; }
    const QString& option() const { return mOption; }
    void setOption(const QString& v) { mOption = v; }

private:
    std::optional<QStringList> mToolAndArgs;
    QString mHeader;  // null: none
    QString mScript;  // null: none
    ZBFileRefPtr mFile;
    std::shared_ptr<ZBDropArgList> mDropArgList;
    QString mOption;
};

class ZBShellRunningPanel;

class ZShellProcMonitor : public ZTaskMonitor {
public:
    ZShellProcMonitor(ZNSTask* process, bool prefersUTF8);
    ~ZShellProcMonitor() override;

    // False only when the process cannot be launched.
    bool run(QString* outResult, QString* outError);
    void output(const QString& outText, const QString& errText) override;
    void finished() override;
    void showRunningPanel();
    void abort();
    void inputLine(const QString& text);
    ZBShellRunningPanel* runningPanel() const { return mRunningPanel.get(); }
    bool aborted() const { return mAborted; }

    // How long the run waits silently before the panel shows.
    static void setPanelDelay(double seconds);

private:
    ZNSTask* mTask;
    bool mAborted = false;
    bool mFinished = false;
    std::unique_ptr<ZBShellRunningPanel> mRunningPanel;
    QString mPendingOutput;
};

class ZBShellRunningPanel : public ZBTextConsole {
public:
    explicit ZBShellRunningPanel(ZShellProcMonitor* monitor);
    ~ZBShellRunningPanel() override;

    static bool runScriptWithTask_result_error_prefersUTF8(ZNSTask* process, QString* outResult, QString* outError,
                                                           bool prefersUTF8);
    void startModalSession();
    void stopModalSession();
    void inputConfirmed(QObject* sender) override;
    void myAction(QObject* sender);
    // The panel that runs now, for tests and the program's Stop key.
    static ZBShellRunningPanel* current();
    QWidget* stopButton() const { return mStopButton; }
    void outputAppended() { mInputStart = ZBConsole::currentTextLength(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZShellProcMonitor* mMonitor;
    QWidget* mStopButton = nullptr;
    bool mRunning = false;
    int64_t mInputStart = 0;
};

// The script log "ScrptLog" of the user's "TextPrefs" folder; the program sets where it is.
void setScriptLogFolder(const QString& folder);
QString scriptLogPath();
