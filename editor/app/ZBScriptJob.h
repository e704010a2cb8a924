// Script jobs: the perl, shell, ruby and own-language scripts of script documents and script
// files are run or checked, with their dropped arguments and "FilePath" set to the document
// they work for; output and errors go to the script windows or back to a caller. The script
// setting alert asks before a script without a known header or with other line ends runs.
// Other programs run scripts through the process-text, process-script and process-file
// commands.
#pragma once

#include "DocKinds.h"
#include "PlistValue.h"
#include "ZBAlias.h"
#include "ZBFileRef.h"
#include "ZBShellScriptInfo.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QObject;
class ZBArgDrop;
class ZBDocument;

// Where a script's text comes from: a script document, or a file.
class ZBScriptSrc {
public:
    explicit ZBScriptSrc(ZBDocument* document);
    explicit ZBScriptSrc(const ZBFileRefPtr& file);
    ZBDocument* scriptDoc() const;
    ZBFileRefPtr scriptFile() const;
    // The document's text, or the file read as a document file is; null when unreadable.
    QString scriptText() const;

private:
    QPointer<QObject> mDocument;
    bool mHasDocument = false;
    ZBAliasPtr mAlias;
};

struct ZBScriptInfo {
    std::shared_ptr<ZBScriptSrc> scriptSrc;
    ZBDropArgList dropArgList;
    ZBFileRefPtr envFile;
    QString program;

    static ZBScriptInfo infoWithScriptSrc_argList_envFile(const std::shared_ptr<ZBScriptSrc>& src,
                                                          const ZBDropArgList& args, const ZBFileRefPtr& envFile);
    static ZBScriptInfo infoWithScriptFile_argList_envFile(const ZBFileRefPtr& file, const ZBDropArgList& args,
                                                           const ZBFileRefPtr& envFile);
    ZBDocument* scriptDoc() const { return scriptSrc ? scriptSrc->scriptDoc() : nullptr; }
    ZBFileRefPtr scriptFile() const { return scriptSrc ? scriptSrc->scriptFile() : nullptr; }
};

class ZBScriptJob {
public:
    explicit ZBScriptJob(ZBDocument* document);
    explicit ZBScriptJob(const ZBFileRefPtr& file);
    ~ZBScriptJob();
    ZBScriptJob(const ZBScriptJob&) = delete;
    ZBScriptJob& operator=(const ZBScriptJob&) = delete;
    QString title() const;
    ZBFileRefPtr scriptFile() const { return mScriptSrc->scriptFile(); }
    ZBDocument* scriptDoc() const { return mScriptSrc->scriptDoc(); }
    int scriptKind() const;
    // Runs (act) with the dropped arguments, which it clears, or checks the job's script;
    // false when it was not run.
    bool processWithKind_act(int kind, bool act);
    // The collector of the files and texts dropped on the script, made on first use.
    ZBArgDrop* argDrop();
    size_t argCount() const;
    void clearDropArgList();
    void setDropArgList(const ZBDropArgList& args);
    // Empties the dropped arguments and closes the drop panel.
    void closeArgDropPanel();
    // The process-file command of the script: false with the refusal text in a sheet session.
    bool processFileAEWithArg_error(const PlistDict& arguments, QString* errorText);

private:
    std::shared_ptr<ZBScriptSrc> mScriptSrc;
    std::unique_ptr<ZBArgDrop> mArgDrop;
};

// The kind of a script text (its first line, else the file name's extension).
int scriptKindOfProgram(const QString& program, const ZBFileRefPtr& file);

// Runs one script (10.104); the result, when asked for, takes a perl or shell run's output.
bool processScriptInfo(int kind, bool act, const ZBScriptInfo& info, ZBDocument* document, QString* result);
// Perl through /usr/bin/perl; false (after the "Perl.Ask" alert) when it could not run.
bool runPerlScript(bool act, const QString& program, const ZBFileRefPtr& scriptFile, const ZBFileRefPtr& envFile,
                   const ZBDropArgList& args, QString* outText, QString* errText);
// "FilePath" of the program's environment: the file's path, removed for none.
bool setFilePathEnvironment(const ZBFileRefPtr& file);

// ---- the setting alert

// Bit 1 the line ends are not line feeds (perl and shell), bit 2 no kind was found; the kind
// is filled in when 0.
uint32_t scriptSettingNeeds(ZBDocument* document, int* kind);
int scriptKindIfSettled(ZBDocument* document, int kind);
class ZBScriptSettingAlert {
public:
    // The kind when nothing needs fixing or the user fixed the line ends; else 0.
    static int runModalForScriptDocument_scriptKind(ZBDocument* document, int kind);
    // The proceed operation runs at once, or after the sheet when the user fixed the line ends.
    static void beginSheetForScriptDocument_scriptKind_proceedAction(ZBDocument* document, int kind,
                                                                     std::function<void(int)> proceed);
    // Tests answer the alert: the template name in, the button code out.
    static void setAnswerHook(std::function<int(const QString& templateName)> hook);
};

// ---- scripting commands

QString scriptSheetRefusalText();
ZBFileRefPtr findScriptCollectionFile(const QString& name);
bool processUsingShell(const PlistDict& arguments, const ZBFileRefPtr& file, bool* handled);
bool runCollectionScriptOnFile(ZBDocument* document, const ZBFileRefPtr& file, const QString& name);
bool processTextAppleEvent(const PlistDict& arguments, QString* result);
bool processScriptAppleEvent(const PlistDict& arguments, QString* result);

// ---- the program

// The runner's view of the editor, installed once.
void installScriptHost();
// "processScript:", "inspectScript:" and "abortScript:" for the front document and the
// application, and their validation (false for other items).
std::vector<std::pair<QString, std::function<void(QObject*)>>> scriptAppActions();
bool validateScriptAppItem(QAction* item, bool* enabled);
