// A compiled script of the editor's own command language: an ordered list of actions, each
// with an action code, two operands (a source or file, and a target) and one parameter. The
// compiler fills it; the runner performs one action at a time through the script's executors,
// which reach the program through the script host.
#pragma once

#include "ZRange.h"

#include "ZBFileRef.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QObject;

// Operand kinds (bits).
enum : int16_t {
    kMSObjNone = 0,
    kMSObjFile = 1,
    kMSObjApp = 2,
    kMSObjName = 4,  // a new file name, or a plain text (format, menu path, job name)
    kMSObjWindow = 8,
    kMSObjAll = 16,
    kMSObjSelection = 32,
    kMSObjOutput = 64,
    kMSObjShell = 128,
};

// Action codes.
enum : int8_t {
    kMSOpen = 0,
    kMSXfer = 1,
    kMSSend = 2,
    kMSRename = 3,
    kMSDelete = 4,
    kMSErase = 5,
    kMSQuit = 6,
    kMSWait = 7,
    kMSOpenLog = 8,
    kMSCommand = 9,
    kMSSkipOnError = 10,
    kMSFormat = 11,
    kMSMenu = 12,
    kMSTiming = 13,
    kMSPerl = 14,
    kMSAppleScript = 15,
    kMSShell = 16,
    kMSSelect = 17,
};

// Wait parameters besides the idle share 0..60.
constexpr int kMSWaitCreated = -10000;
constexpr int kMSWaitDeleted = -10001;
constexpr int kMSWaitShellFree = -10002;

struct ZBMSObj {
    int16_t kind = kMSObjNone;
    QString name;  // kept for kinds 1, 2 and 4 only
};

class ZBMSAction {
public:
    explicit ZBMSAction(int8_t code) : mCode(code) {}
    // Case 0 the file operand, 1 the target; the name is kept only for kinds 1, 2 and 4.
    void set_ObjCase_toKind_name(int objCase, int16_t kind, const QString& name);
    void set_ParamSEL(const QString& selector) { mSEL = selector; }
    void set_ParamInt(int64_t value) { mParam = QVariant::fromValue<qlonglong>(value); }
    void set_ParamObj(const QString& text) { mParam = text; }

    int8_t code() const { return mCode; }
    const ZBMSObj& fileObj() const { return mFile; }
    const ZBMSObj& targObj() const { return mTarg; }
    const QString& paramSEL() const { return mSEL; }
    // 0 when the parameter is no number.
    int64_t paramInt() const;
    // The body text of an embedded script (null when none).
    QString paramText() const;
    bool hasParam() const { return mParam.isValid(); }

private:
    int8_t mCode;
    ZBMSObj mFile;
    ZBMSObj mTarg;
    QString mSEL;
    QVariant mParam;
};

class ZMorvScriptHost;
class ZMorvScriptTask;

class ZBMorvScript {
public:
    ZBMorvScript() = default;

    // ---- building (the compiler)
    void addObjectCode_fileKind_fileName_targKind_targName(int8_t code, int fileKind, const QString& fileName,
                                                           int targKind, const QString& targName);
    void addObjectCode_fileKind_fileName(int8_t code, int fileKind, const QString& fileName);
    void addActionSEL(const QString& selector);
    void addWait_fileName_idle(int fileKind, const QString& fileName, int64_t idle);
    void addTiming(int64_t sixtieths);
    void addScriptCode_fileKind_targKind_text(int8_t code, int fileKind, int targKind, const QString& text);

    // ---- queries and execution (the runner)
    size_t count() const { return mActionList.size(); }
    const ZBMSAction* actionAtIndex(int64_t index) const;
    // -1 past the end.
    int actionCodeAtIndex_param(int64_t index, int64_t* param) const;
    int actionCodeAtIndex(int64_t index) const { return actionCodeAtIndex_param(index, nullptr); }
    // False with the error key "" past the end or for a code without an executor; else the
    // executor's result, with its error key when it failed.
    bool performActionAtIndex_error(int64_t index, QString* errorKey);
    const QString& errorMessage() const { return mErrorMsg; }
    void setErrorMessage(const QString& detail) { mErrorMsg = detail; }

    // ---- file and application lookup, relative to the runner's target document
    QString expandScriptFileName(const QString& name) const;
    ZBFileRefPtr fileWithName_create(const QString& name, bool create);
    ZBFileRefPtr fileWithName(const QString& name) { return fileWithName_create(name, false); }
    ZBFileRefPtr targWithName(const QString& name);
    ZBFileRefPtr objSpec(const ZBMSObj& object);

private:
    bool doOpen(const ZBMSAction& action, QString* errorKey);
    bool doOpenLog(const ZBMSAction& action, QString* errorKey);
    bool doTeXXfer(const ZBMSAction& action, QString* errorKey);
    bool doSend(const ZBMSAction& action, QString* errorKey);
    bool doRename(const ZBMSAction& action, QString* errorKey);
    bool doDelete(const ZBMSAction& action, QString* errorKey, bool erase);
    bool doQuit(const ZBMSAction& action, QString* errorKey);
    bool doWait(const ZBMSAction& action, QString* errorKey);
    bool doCommand(const ZBMSAction& action, QString* errorKey);
    bool doSetFormat(const ZBMSAction& action, QString* errorKey);
    bool doMenu(const ZBMSAction& action, QString* errorKey);
    bool doSelect(const ZBMSAction& action, QString* errorKey);
    bool doMorvScript(const ZBMSAction& action, QString* errorKey);

    std::vector<ZBMSAction> mActionList;
    QString mErrorMsg;
};
using ZBMorvScriptPtr = std::shared_ptr<ZBMorvScript>;

// The runner's clock in seconds: the host's, else a steady clock.
double morvScriptNow();

// The waiting test of an application's idle share: true while it is still busy.
void watchApplicationIdle(const ZBFileRefPtr& application, double ratio);

// What the actions and the runner need of the program. Documents are the program's document
// objects; the runner forgets one that goes.
class ZMorvScriptHost {
public:
    virtual ~ZMorvScriptHost();
    static ZMorvScriptHost* shared();
    // Not owned; null removes it.
    static void setShared(ZMorvScriptHost* host);

    // ---- time (seconds) and applications
    virtual double now();
    // The process id of the running application of that file, 0 when it does not run.
    virtual int64_t processOfApplication(const ZBFileRefPtr& application);
    // CPU seconds the process has used; null when it cannot be read.
    virtual std::optional<double> cpuSecondsOfProcess(int64_t pid);
    virtual bool openFile_withApplication(const ZBFileRefPtr& file, const ZBFileRefPtr& application);
    virtual bool sendDoScript(const ZBFileRefPtr& application, const ZBFileRefPtr& file, const QString& text);
    virtual bool quitApplication(const ZBFileRefPtr& application);
    virtual ZBFileRefPtr findRegisteredHelperFile(const QString& name);
    virtual ZBFileRefPtr findOtherHelperFile(const QString& name);

    // ---- documents
    virtual ZBFileRefPtr fileOfDocument(QObject* document) = 0;
    virtual QString textOfDocument(QObject* document) = 0;
    virtual bool openLogOfDocument(QObject* document, const ZBFileRefPtr& log) = 0;
    // Null file: the job's default transfer file.
    virtual bool writeXferFileOfDocument(QObject* document, const ZBFileRefPtr& file) = 0;
    virtual bool switchFormatOfDocument(QObject* document, const QString& format) = 0;
    virtual void performActionOfDocument(QObject* document, const QString& selector) = 0;
    virtual void performApplicationAction(const QString& selector) = 0;
    // Whether the document's window is the main window.
    virtual bool isMainDocument(QObject* document) = 0;
    // False when no item has that path ("Menu : Item"); the document may be null.
    virtual bool performMenuPath(QObject* document, const QString& path) = 0;
    virtual QObject* frontDocument() = 0;
    virtual QObject* documentForJobName(const QString& name) = 0;
    virtual void makeKeyAndOrderFront(QObject* document) = 0;
    // The window an alert is shown for, and whether a sheet is attached to the front window.
    virtual QObject* frontWindow() = 0;
    virtual bool frontWindowHasSheet() = 0;
    virtual QObject* windowOfDocument(QObject* document) = 0;

    // ---- the mini terminal and the script windows
    virtual bool isTerminalBusy() = 0;
    virtual void runCommandInTerminal(const QString& commands) = 0;
    virtual void addScriptStdErr(const QString& text) = 0;

    // ---- the edit view of a document, for embedded perl and shell bodies
    // Null when the document has no edit view.
    virtual std::optional<ZRange> selectedRangeOfDocument(QObject* document);
    // Selects the range and scrolls it into view.
    virtual void showRangeOfDocument(QObject* document, ZRange range);
    // One undoable edit named by the undo key.
    virtual bool replaceRangeOfDocument(QObject* document, ZRange range, const QString& text, const QString& undoKey);
    virtual void beep();
    virtual void addScriptStdOut(const QString& text);
};
