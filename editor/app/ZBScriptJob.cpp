/*
 * Turns a script, held as an open document or as an alias to a file, into a Perl process, a shell
 * run in the terminal or a compiled Morv task. A job pairs the script's source with its dropped
 * arguments, a script info gathers both for one run, and processScriptInfo settles the kind and
 * starts the run. Menu actions and scripting commands meet in that function, except bare shell
 * lines, which go straight to the terminal. The kind is settled before the document is saved,
 * since settling may change the line endings, and the shared FilePath variable is set before the
 * script starts. The host class near the end lets Morv scripts reach documents, windows and the
 * terminal.
 */
#include "ZBScriptJob.h"

#include "ZMenuUtils.h"

#include "DocKinds.h"
#include "StringUtils.h"
#include "ZBAlert.h"
#include "ZBArgDrop.h"
#include "ZBConsole.h"
#include "ZBDocTextView.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBEditView.h"
#include "ZBHelperInfo.h"
#include "ZBTeXJob.h"
#include "ZBTextConsole.h"
#include "ZError.h"
#include "ZJobHandler.h"
#include "ZMainPrefs.h"
#include "ZMorvFile.h"
#include "ZMorvScriptCompiler.h"
#include "ZMorvScriptTask.h"
#include "ZMorvScripting.h"
#include "ZNSTask.h"
#include "ZPrefEnvironment.h"
#include "ZProcessEnv.h"
#include "ZSheet.h"
#include "ZSubsStr.h"
#include "ZTag.h"
#include "ZTerminalMonitor.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace {

// A function-local static, so it exists by the first call whatever the initialisation order. While
// it is empty, the setting alerts are really shown; once set, it answers in their place.
std::function<int(const QString&)>& alertAnswerHook()
{
    static std::function<int(const QString&)> hook;
    return hook;
}

ZDocumentController* docController()
{
    return ZDocumentController::sharedDocumentController();
}

ZBDocument* frontEditorDocument()
{
    // Documents of other classes and closed ones still in the list are passed over, so the result
    // can lie behind another kind of window.
    for (ZDocument* d : docController()->documentsInWindowOrder())
        if (auto* doc = dynamic_cast<ZBDocument*>(d); doc && !doc->isClosed())
            return doc;
    return nullptr;
}

bool frontWindowHasSheet()
{
    ZBDocument* front = frontEditorDocument();
    QWidget* window = front ? front->windowForSheet() : nullptr;
    // With no editor document in front the answer is false, so commands that need no document can
    // still run.
    return window && attachedSheet(window);
}

ZTerminalMonitor* terminal()
{
    return ZTerminalMonitor::sharedTerminalMonitor();
}

// A text argument of a scripting command, pointing into the dictionary; null when absent or
// not a text.
const QString* stringArgument(const PlistDict& arguments, const char* key)
{
    const PlistValue* value = arguments.find(QString::fromLatin1(key));
    return value ? value->string() : nullptr;
}

// "$#" and "$." of a shell line: the file's name, and that name without its extension, each
// quoted for the shell.
class ZQuotedFileSubsStr : public ZSrcFileSubsStr {
public:
    ZQuotedFileSubsStr() : ZSrcFileSubsStr(QStringLiteral("$")) {}

protected:
    void substitute(QChar letter) override
    {
        if (letter == u'#') {
            result() += shellQuote(given());
            return;
        }
        if (letter == u'.') {
            // The last dot counts, and one at the very start does not: "a.tar.gz" gives "a.tar",
            // while ".profile" has its dot at 0 and stays whole.
            const qsizetype dot = given().lastIndexOf(u'.');
            result() += shellQuote(dot > 0 ? given().left(dot) : given());
            return;
        }
        ZSrcFileSubsStr::substitute(letter);
    }
};

QString documentText(ZBDocument* document)
{
    return document && document->editView() ? document->editView()->string() : QString();
}

// The interpreter of a "#!" line: its first word.
QString interpreterTool(const QString& header)
{
    // An interpreter text "/usr/bin/perl -w" gives "/usr/bin/perl"; an empty or blank one gives an
    // empty string.
    const QStringList words = header.split(u' ', Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first();
}

}  // namespace

// ---- sources and infos

ZBScriptSrc::ZBScriptSrc(ZBDocument* document) : mDocument(document), mHasDocument(true) {}

// A null file leaves the alias null, and the source then has no file and an empty text.
ZBScriptSrc::ZBScriptSrc(const ZBFileRefPtr& file) : mAlias(file ? ZBAlias::aliasWithFRef(file) : nullptr) {}

ZBDocument* ZBScriptSrc::scriptDoc() const
{
    // mHasDocument outlasts the document itself, so a source whose document has gone is still told
    // apart from one made for a file.
    return mHasDocument ? qobject_cast<ZBDocument*>(mDocument.data()) : nullptr;
}

ZBFileRefPtr ZBScriptSrc::scriptFile() const
{
    // A document whose file is not visible counts as having no file. The alias is resolved on
    // every call and without mounting a volume, so asking for the file can give null at one moment
    // and a file at another.
    if (ZBDocument* document = scriptDoc())
        return document->fileIsVisible() ? document->fileRef() : nullptr;
    return mAlias ? mAlias->targetFRefResolvingWithMountFlag(false) : nullptr;
}

QString ZBScriptSrc::scriptText() const
{
    // A document source answers with the live text, unsaved edits included, and with an empty text
    // once the document is gone. A file source reads the disk on each call.
    if (mHasDocument)
        return documentText(scriptDoc());
    const ZBFileRefPtr file = scriptFile();
    if (!file || !file->fileExists())
        return {};
    try {
        ZMorvFile record;
        initDocFile(&record, file);
        bool mono = true;
        const std::optional<ZAttrString> text = readDocFileText(&record, nullptr, nullptr, nullptr, &mono, 0);
        releaseDocFile(&record);
        return text ? text->string() : QString();
    } catch (...) {
        // A file that cannot be read counts as an empty script, so callers need no error handling
        // of their own.
        return {};
    }
}

ZBScriptInfo ZBScriptInfo::infoWithScriptSrc_argList_envFile(const std::shared_ptr<ZBScriptSrc>& src,
                                                             const ZBDropArgList& args, const ZBFileRefPtr& envFile)
{
    ZBScriptInfo info;
    info.scriptSrc = src;
    info.dropArgList = args;
    info.envFile = envFile;
    // The text is taken now. For a file this is what later decides the kind, while
    // processScriptInfo reads a live document again and ignores this copy.
    info.program = src ? src->scriptText() : QString();
    return info;
}

ZBScriptInfo ZBScriptInfo::infoWithScriptFile_argList_envFile(const ZBFileRefPtr& file, const ZBDropArgList& args,
                                                              const ZBFileRefPtr& envFile)
{
    return infoWithScriptSrc_argList_envFile(std::make_shared<ZBScriptSrc>(file), args, envFile);
}

int scriptKindOfProgram(const QString& program, const ZBFileRefPtr& file)
{
    const QString path = file ? file->filePath() : QString();
    // An empty path is passed as null, so the kind is then judged from the text alone.
    return scriptKindOfText(&program, path.isEmpty() ? nullptr : &path);
}

// ---- jobs

ZBScriptJob::ZBScriptJob(ZBDocument* document) : mScriptSrc(std::make_shared<ZBScriptSrc>(document)) {}

ZBScriptJob::ZBScriptJob(const ZBFileRefPtr& file) : mScriptSrc(std::make_shared<ZBScriptSrc>(file)) {}

ZBScriptJob::~ZBScriptJob() = default;

// The drop object is made on first use. argCount, clearDropArgList and closeArgDropPanel test the
// pointer instead of calling this, so that they do not create one just to find it empty.
ZBArgDrop* ZBScriptJob::argDrop()
{
    if (!mArgDrop)
        mArgDrop = std::make_unique<ZBArgDrop>();
    return mArgDrop.get();
}

size_t ZBScriptJob::argCount() const
{
    return mArgDrop ? mArgDrop->dropArgList().size() : 0;
}

void ZBScriptJob::clearDropArgList()
{
    if (mArgDrop)
        mArgDrop->dropArgList().clear();
}

void ZBScriptJob::setDropArgList(const ZBDropArgList& args)
{
    argDrop()->dropArgList() = args;
}

void ZBScriptJob::closeArgDropPanel()
{
    clearDropArgList();
    if (mArgDrop)
        mArgDrop->closeArgDropPanel();
}

QString ZBScriptJob::title() const
{
    if (ZBDocument* document = mScriptSrc->scriptDoc())
        return document->displayName();
    const ZBFileRefPtr file = mScriptSrc->scriptFile();
    return file ? file->fileName() : QString();
}

int ZBScriptJob::scriptKind() const
{
    // Nothing is cached: each call resolves the source and reads its text again, so an edit to the
    // script shows at once.
    return scriptKindOfProgram(mScriptSrc->scriptText(), mScriptSrc->scriptFile());
}

// Without a script document, the front editor document stands in as the one the script works on,
// and its file becomes FilePath. A check (act off) passes no arguments and keeps the dropped ones;
// a run uses them up, even when it fails, so the next run starts with none.
bool ZBScriptJob::processWithKind_act(int kind, bool act)
{
    ZBDocument* document = mScriptSrc->scriptDoc();
    if (!document)
        document = frontEditorDocument();
    const ZBFileRefPtr envFile = document && document->fileIsVisible() ? document->fileRef() : nullptr;
    const ZBScriptInfo info = ZBScriptInfo::infoWithScriptSrc_argList_envFile(
        mScriptSrc, act && mArgDrop ? mArgDrop->dropArgList() : ZBDropArgList(), envFile);
    const bool result = processScriptInfo(kind, act, info, document, nullptr);
    if (act)
        clearDropArgList();
    return result;
}

// ---- runs

bool setFilePathEnvironment(const ZBFileRefPtr& file)
{
    // No file means an empty FilePath, which clears the value of an earlier run. A file without a
    // path is different: the variable keeps its old value and the result is false.
    if (!file)
        return setEnvironmentString(QStringLiteral("FilePath"), QString());
    const QString path = file->filePath();
    if (path.isEmpty())
        return false;
    return setEnvironmentString(QStringLiteral("FilePath"), path);
}

// Builds the command line in perl's order: option, script, arguments. The first step that fails
// stops the building, the process is then not started, and one alert covers both a failed
// preparation and a failed run.
bool runPerlScript(bool act, const QString& program, const ZBFileRefPtr& scriptFile, const ZBFileRefPtr& envFile,
                   const ZBDropArgList& args, QString* outText, QString* errText)
{
    // The one perl process of script runs; a new run ends the old object first.
    static std::unique_ptr<ZNSTask> perlTaskCell;
    // The reset is a step of its own because a plain assignment would build the new task while the
    // old one still exists.
    perlTaskCell.reset();
    perlTaskCell = std::make_unique<ZNSTask>(QStringLiteral("/usr/bin/perl"));
    ZNSTask& task = *perlTaskCell;
    bool ok = true;
    // "-c" makes perl check the syntax instead of running the script. It must come before the
    // script, since perl hands whatever follows the script to the script itself.
    if (!act)
        task.addArg(QStringLiteral("-c"));
    // The file is preferred to the text. Without a file, an empty but non-null text still runs,
    // while a null one means there is no script and counts as failure.
    if (scriptFile && !scriptFile->filePath().isEmpty())
        ok = task.addFileArg(scriptFile);
    else if (!program.isNull())
        ok = task.addScriptText(program);
    else
        ok = false;
    for (const ZBDropArg& a : args) {
        if (!ok)
            break;
        // Three forms of argument: a file, a text handed over in the same way as a script text,
        // and a text placed on the command line as it is.
        if (a.file)
            ok = task.addFileArg(a.file);
        else if (a.viaFile)
            ok = task.addScriptText(a.text);
        else
            task.addArg(a.text);
    }
    if (ok) {
        setFilePathEnvironment(envFile);
        ok = ZBShellRunningPanel::runScriptWithTask_result_error_prefersUTF8(&task, outText, errText,
                                                                             ZAppSettings::shared().scriptPrefersUTF8);
    }
    perlTaskCell.reset();
    if (!ok)
        alertErrorForWindow(QStringLiteral("Perl.Ask"), nullptr);
    return ok;
}

// The result tells whether the request was dealt with, not whether the script succeeded. False
// means the kind stayed unsettled, saving failed or the kind is unknown; a failed Perl run, a busy
// terminal or a Morv text that does not compile still gives true.
bool processScriptInfo(int kind, bool act, const ZBScriptInfo& info, ZBDocument* document, QString* result)
{
    ZBDocument* scriptDoc = info.scriptDoc();
    const QString program = scriptDoc ? documentText(scriptDoc) : info.program;
    const ZBFileRefPtr file = info.scriptFile();
    if (scriptDoc) {
        // A settled kind passes without a question; otherwise the alert may settle it, and 0 from
        // there ends the run. A script file is never asked about: its kind is worked out only when
        // the caller gave none.
        const int settled = scriptKindIfSettled(scriptDoc, kind);
        kind = settled ? settled : ZBScriptSettingAlert::runModalForScriptDocument_scriptKind(scriptDoc, kind);
        if (!kind)
            return false;
    } else if (kind == kScriptKindNone) {
        kind = scriptKindOfProgram(program, file);
    }
    // Perl and shell run the file on disk when there is one, so unsaved edits would be missing
    // from the run. Morv is compiled from the text in memory and needs no save.
    if ((kind == kScriptKindPerl || kind == kScriptKindShell) && scriptDoc && scriptDoc->isDocumentEdited()) {
        try {
            scriptDoc->saveContentsForSaveOp(ZSaveOperation::Save);
        } catch (const ZError& e) {
            e.alertForWindow(scriptDoc->windowForSheet());
            return false;
        }
    }
    // The file the script document was saved to.
    const ZBFileRefPtr runFile = scriptDoc ? (scriptDoc->fileIsVisible() ? scriptDoc->fileRef() : nullptr) : file;
    switch (kind) {
    case kScriptKindShell: {
        QString header, tool;
        {
            QString rest, interpreter;
            const int textKind = scriptKindOfText(&program, nullptr);
            // The text is judged without its path here, so an interpreter is taken from a text
            // that itself reads as Perl or shell. Otherwise header and tool stay empty and the
            // terminal's own shell is used.
            if ((textKind == kScriptKindPerl || textKind == kScriptKindShell) &&
                parseShebangLine(program, &rest, &interpreter)) {
                header = interpreter;
                tool = interpreterTool(interpreter);
            }
        }
        QString option;
        if (!act) {
            // Only the last part of the path counts: "/bin/bash" gives "bash" and the option "-n".
            // Perl and ruby are matched by their beginning, so "perl5" gets "-c" too; "python3"
            // matches nothing and ends with the message.
            const QString name = QFileInfo(tool).fileName();
            // The terminal's own shell (sh runs as bash here) checks with "-n".
            if (tool.isEmpty() || name == u"sh" || name == u"bash")
                option = QStringLiteral("-n");
            else if (name.startsWith(u"perl") || name.startsWith(u"ruby"))
                option = QStringLiteral("-c");
            else {
                ZError(QStringLiteral("MorvScript.NoCheckMode"))
                    .alertForWindow(scriptDoc ? scriptDoc->windowForSheet() : nullptr);
                // True, because the user has been told; false would report the request as not
                // handled.
                return true;
            }
        }
        ZTerminalMonitor* monitor = terminal();
        // Nothing is queued: with a busy terminal the request is dropped, and a caller's result
        // keeps what it held before.
        if (!monitor || monitor->isTerminalBusy())
            return true;
        ZBShellScriptInfo shell;
        if (!header.isEmpty())
            shell.setHeader(header);
        if (runFile)
            shell.setFile(runFile);
        else
            shell.setScript(program);
        // The terminal gets its own copy of the arguments. The job empties its list as soon as
        // this function returns, which must not reach a run under way.
        shell.setDropArgList(std::make_shared<ZBDropArgList>(info.dropArgList));
        shell.setOption(option);
        setFilePathEnvironment(info.envFile);
        QString out;
        // The output is collected for a caller that asked for a result; otherwise null is passed
        // in its place.
        monitor->runShellScriptInfoInTerminal(shell, result ? &out : nullptr, nullptr, result ? 0 : 1);
        if (result)
            *result = out;
        return true;
    }
    case kScriptKindPerl: {
        QString out, err;
        // runPerlScript has already shown the failure, so nothing more is reported here.
        if (!runPerlScript(act, program, runFile, info.envFile, info.dropArgList, &out, &err))
            return true;
        // A caller's result takes the output instead of the console. Without one, a run's output
        // goes to the standard output and a check's to the error output, since what a check prints
        // is its findings. The error text goes to the console in both cases.
        if (result)
            *result = out;
        else if (!out.isEmpty())
            act ? addScriptStdOut(out) : addScriptStdErr(out);
        if (!err.isEmpty())
            addScriptStdErr(err);
        return true;
    }
    case kScriptKindAppleScript:
        // No AppleScript here: say so where script errors go, and how to drive the suite.
        addScriptStdErr(errorMessage(QStringLiteral("MorvScript.NoAppleScript")) + u'\n');
        return true;
    case kScriptKindMorv: {
        // A Morv script works on a document, so without one nothing is compiled or started.
        if (!document)
            return true;
        // Remembered before compiling so that a title can go above the messages the compiler adds.
        // If the console holds 120 characters and grows to 150, the title is inserted at 120; if
        // it did not grow, there is nothing to head and no title is written.
        const int64_t consoleLength = appConsoleTextLength();
        const ZBMorvScriptPtr script = compileMorvScriptText(program);
        if (!script) {
            if (appConsoleTextLength() > consoleLength)
                insertAppConsoleText(errorMessage(QStringLiteral("MorvScript.ErrorTitle")), consoleLength);
            return true;
        }
        // A check ends with the successful compilation.
        if (act) {
            setFilePathEnvironment(info.envFile);
            ZMorvScriptTask::sharedScriptTask().startRootScript(document, script);
        }
        return true;
    }
    default: return false;
    }
}

// ---- the setting alert

uint32_t scriptSettingNeeds(ZBDocument* document, int* kind)
{
    // Collects what stands between the document and a run: 2 when no kind can be found, 1 when a
    // Perl or shell script has an EOL type other than 2. A missing kind excludes the second test,
    // so the result is 0, 1 or 2 but not 3. The kind found is written back through the pointer.
    uint32_t needs = 0;
    if (*kind == kScriptKindNone)
        *kind = ZBScriptJob(document).scriptKind();
    if (*kind == kScriptKindNone)
        needs |= 2;
    if ((*kind == kScriptKindPerl || *kind == kScriptKindShell) && document->EOLType() != 2)
        needs |= 1;
    return needs;
}

int scriptKindIfSettled(ZBDocument* document, int kind)
{
    // The condition is evaluated first, so the kind returned is the one scriptSettingNeeds may
    // just have filled in, not the 0 that was passed.
    return scriptSettingNeeds(document, &kind) == 0 ? kind : 0;
}

void ZBScriptSettingAlert::setAnswerHook(std::function<int(const QString& templateName)> hook)
{
    // An empty function brings the real alerts back.
    alertAnswerHook() = std::move(hook);
}

// Returns the kind to run with, or 0 to stop. It blocks until the answer, so processScriptInfo can
// go on to save and run in the same call.
int ZBScriptSettingAlert::runModalForScriptDocument_scriptKind(ZBDocument* document, int kind)
{
    const uint32_t needs = scriptSettingNeeds(document, &kind);
    if (needs == 0)
        return kind;
    const QString templateName = needs & 2 ? QStringLiteral("Alert_ScriptHeader") : QStringLiteral("Alert_ScriptEOL");
    int answer = 0;
    if (alertAnswerHook()) {
        answer = alertAnswerHook()(templateName);
    } else {
        std::unique_ptr<ZBAlert> alert = ZBAlert::alertWithTemplateName(templateName);
        alert->putMessageParam(document->displayName());
        answer = alert->runModal();
    }
    // Line endings can be put right from here, so the first button does that and the run goes on.
    // A missing kind needs an edit of the script by the user, so that alert ends with 0 whatever
    // the answer.
    if (needs == 1 && answer == kZBAlertFirstButtonReturn) {
        document->setEOLType(2);
        return kind;
    }
    return 0;
}

// The same question as a sheet: the call returns while the sheet is open. proceed is called at
// once when nothing is needed, later when the user accepts new line endings, and otherwise not at
// all.
void ZBScriptSettingAlert::beginSheetForScriptDocument_scriptKind_proceedAction(ZBDocument* document, int kind,
                                                                                std::function<void(int)> proceed)
{
    const uint32_t needs = scriptSettingNeeds(document, &kind);
    if (needs == 0) {
        proceed(kind);
        return;
    }
    const QString templateName = needs & 2 ? QStringLiteral("Alert_ScriptHeader") : QStringLiteral("Alert_ScriptEOL");
    // The document may close while the sheet is up; the guarded pointer is then null and the
    // answer is ignored.
    QPointer<ZBDocument> target(document);
    auto end = [target, needs, kind, proceed](int code) {
        if (!target || code != kZBAlertFirstButtonReturn || needs != 1)
            return;
        target->setEOLType(2);
        proceed(kind);
    };
    // The hook's answer takes the same path as a button, but within this call.
    if (alertAnswerHook()) {
        end(alertAnswerHook()(templateName));
        return;
    }
    // Ownership is given up here because the sheet outlives this function; the unique pointer
    // would destroy the alert on return.
    ZBAlert* alert = ZBAlert::alertWithTemplateName(templateName).release();
    alert->putMessageParam(document->displayName());
    alert->beginSheetModalForWindow(document->windowForSheet(), end);
}

// ---- scripting commands

QString scriptSheetRefusalText()
{
    return QStringLiteral("Script is not allowed during sheet session.");
}

// Looks for a direct child by its plain name. The folder counts before the level: a
// ScriptCollection file of the program is found before a Scripts file of the user. Folders of that
// name are skipped and the search goes on.
ZBFileRefPtr findScriptCollectionFile(const QString& name)
{
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        return nullptr;
    // The user's folder first, then the program's.
    for (const QString& folder : {QStringLiteral("TextPrefs/ScriptCollection"), QStringLiteral("TextPrefs/Scripts")})
        for (int level : {1, 2})
            if (const ZBFileRefPtr dir = prefFolderItem(level, folder); dir && dir->isDirectory())
                if (ZBFileRefPtr file = dir->findChildWithName(name);
                    file && file->fileExists() && !file->isDirectory())
                    return file;
    return nullptr;
}

// A null handled marks the script's own file, whose name goes where the line's "$" escapes stand.
// Otherwise the file was named by the caller, its name is added at the end, and handled tells
// whether a shell line was given at all.
bool processUsingShell(const PlistDict& arguments, const ZBFileRefPtr& file, bool* handled)
{
    if (handled)
        *handled = false;
    const QString* line = stringArgument(arguments, "usingShell");
    if (!line || line->isEmpty() || !file)
        return false;
    // Set before the terminal is tried, so that a failure there is final and the caller does not
    // fall through to another way of opening the file.
    if (handled)
        *handled = true;
    ZTerminalMonitor* monitor = terminal();
    // The command names the file without its folder, so the terminal's folder must be set first;
    // if that fails, the command would look in the wrong place and is not run.
    if (!monitor || !monitor->setTerminalFolder(file))
        return false;
    QString command;
    if (!handled) {
        // The script's own file: every "$" escape's value is quoted for the shell, as a named
        // file is, so a name never adds to or breaks the command.
        ZQuotedFileSubsStr subs;
        command = subs.expand(*line, file->fileName());
    } else {
        // With the line "wc -l" and the file "a b.txt", the command is "wc -l", a space and the
        // quoted name, which the shell sees as one argument.
        command = *line + u' ' + shellQuote(file->fileName());
    }
    ZBShellScriptInfo info;
    info.setScript(command);
    monitor->runShellScriptInfoInTerminal(info, nullptr, nullptr, 1);
    return true;
}

// Runs a command on a file beside the script, trying a shell line, then an application, then a
// collection script. errorText is filled only when a sheet refuses the command; the other failures
// just return false.
bool ZBScriptJob::processFileAEWithArg_error(const PlistDict& arguments, QString* errorText)
{
    if (frontWindowHasSheet()) {
        *errorText = scriptSheetRefusalText();
        return false;
    }
    const ZBFileRefPtr scriptFile = mScriptSrc->scriptFile();
    // Without "named" the script's own file is used. A "named" that is present but empty or not a
    // text is a failure, not a return to the own file.
    if (!arguments.contains("named"))
        return processUsingShell(arguments, scriptFile, nullptr);
    const QString* named = stringArgument(arguments, "named");
    if (!named || named->isEmpty() || !scriptFile)
        return false;
    // The name is checked after the expansion, since the expanded text is what is looked up.
    ZSrcFileSubsStr subs(QStringLiteral("$"));
    const QString name = subs.expand(*named, scriptFile->fileName());
    // A name, not a path: the target stays beside the script.
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        return false;
    const ZBFileRefPtr folder = scriptFile->parent();
    ZBFileRefPtr target = folder ? folder->findChildWithName(name) : nullptr;
    // An alias beside the script stands for its target, and here a volume may be mounted to reach
    // it, unlike in scriptFile().
    if (target && target->fileExists())
        target = ZBAlias::resolveAliasFRef_withMountFlag(target, true);
    if (!target || !target->fileExists())
        return false;
    bool handled = false;
    const bool shellResult = processUsingShell(arguments, target, &handled);
    if (handled)
        return shellResult;
    if (const QString* using_ = stringArgument(arguments, "using"); using_ && !using_->isEmpty()) {
        ZBFileRefPtr application;
        // A slash makes it a path. A path that leads nowhere leaves no application and the command
        // goes on to "usingScript"; a plain name is sought among the helpers, then in the
        // applications folder, and ends the command when not found.
        if (using_->contains(u'/')) {
            application = ZBFileRef::fileRefWithPath(*using_);
            if (!application->fileExists())
                application = nullptr;
        } else {
            application = findHelperApplicationByName(*using_);
            if (!application) {
                const QString found = findApplicationInApplicationsFolder(*using_);
                if (!found.isEmpty())
                    application = ZBFileRef::fileRefWithPath(found);
            }
            if (!application)
                return false;
        }
        if (application)
            return target->openWithApplication_flags(*application, 0x20800);
    }
    ZBDocument* document = mScriptSrc->scriptDoc();
    if (!document)
        document = frontEditorDocument();
    const QString* scriptName = stringArgument(arguments, "usingScript");
    if (!scriptName)
        return false;
    const ZBFileRefPtr script = findScriptCollectionFile(*scriptName);
    if (!script)
        return false;
    // The target is the script's one argument, while FilePath names the document being worked on,
    // so the script can tell the two apart.
    ZBDropArgList args{ZBDropArg{target, QString(), false}};
    const ZBFileRefPtr envFile = document && document->fileIsVisible() ? document->fileRef() : nullptr;
    return processScriptInfo(0, true, ZBScriptInfo::infoWithScriptFile_argList_envFile(script, args, envFile), document,
                             nullptr);
}

bool runCollectionScriptOnFile(ZBDocument* document, const ZBFileRefPtr& file, const QString& name)
{
    const ZBFileRefPtr script = findScriptCollectionFile(name);
    if (!script || !file)
        return false;
    ZBDropArgList args{ZBDropArg{file, QString(), false}};
    // The 0 leaves the kind to be worked out from the script. Without an environment file,
    // FilePath is emptied for this run.
    return processScriptInfo(0, true, ZBScriptInfo::infoWithScriptFile_argList_envFile(script, args, nullptr), document,
                             nullptr);
}

// Passes a text as the one argument to a collection script or a shell line and brings the output
// back in result. On a refusal by a sheet, result holds the message instead, so the return value
// must be looked at first.
bool processTextAppleEvent(const PlistDict& arguments, QString* result)
{
    result->clear();
    if (frontWindowHasSheet()) {
        *result = scriptSheetRefusalText();
        return false;
    }
    const QString* text = stringArgument(arguments, "");
    if (!text)
        return false;
    ZBDropArgList args{ZBDropArg{nullptr, *text, false}};
    const QString* scriptName = stringArgument(arguments, "usingScript");
    // A given script name rules the shell line out: if that script is not found, the command fails
    // even when "usingShell" is there too.
    if (!scriptName) {
        const QString* shell = stringArgument(arguments, "usingShell");
        if (!shell || shell->isEmpty())
            return false;
        ZTerminalMonitor* monitor = terminal();
        if (!monitor)
            return false;
        ZBShellScriptInfo info;
        info.setScript(*shell);
        info.setDropArgList(std::make_shared<ZBDropArgList>(args));
        monitor->runShellScriptInfoInTerminal(info, result, nullptr, 0);
        return true;
    }
    const ZBFileRefPtr script = findScriptCollectionFile(*scriptName);
    if (!script)
        return false;
    return processScriptInfo(0, true, ZBScriptInfo::infoWithScriptFile_argList_envFile(script, args, nullptr), nullptr,
                             result);
}

bool processScriptAppleEvent(const PlistDict& arguments, QString* result)
{
    result->clear();
    if (frontWindowHasSheet()) {
        *result = scriptSheetRefusalText();
        return false;
    }
    const QString* name = stringArgument(arguments, "");
    const ZBFileRefPtr script = name ? findScriptCollectionFile(*name) : nullptr;
    if (!script)
        return false;
    // The argument is optional: the list stays empty without it, while an empty text still counts
    // as one argument.
    ZBDropArgList args;
    if (const QString* argument = stringArgument(arguments, "withArgument"))
        args.push_back(ZBDropArg{nullptr, *argument, false});
    return processScriptInfo(0, true, ZBScriptInfo::infoWithScriptFile_argList_envFile(script, args, nullptr), nullptr,
                             result);
}

// ---- the program's host

namespace {

ZBDocument* asDocument(QObject* object)
{
    // Gives null for a null object as well as for one of another class; the host's methods test
    // for that one case.
    return qobject_cast<ZBDocument*>(object);
}

class ZBEditorScriptHost : public ZMorvScriptHost {
public:
    // The leading "::" picks the free function. Without it the name would mean this method, which
    // would call itself without end.
    ZBFileRefPtr findRegisteredHelperFile(const QString& name) override { return ::findRegisteredHelperFile(name); }
    ZBFileRefPtr findOtherHelperFile(const QString& name) override { return ::findOtherHelperFile(name); }
    // Null for an unsaved document too, by the same visibility test as a script's FilePath.
    ZBFileRefPtr fileOfDocument(QObject* object) override
    {
        ZBDocument* document = asDocument(object);
        return document && document->fileIsVisible() ? document->fileRef() : nullptr;
    }
    QString textOfDocument(QObject* object) override { return documentText(asDocument(object)); }
    bool openLogOfDocument(QObject* object, const ZBFileRefPtr& log) override
    {
        ZBDocument* document = asDocument(object);
        ZBTeXJob* job = document ? document->texJob() : nullptr;
        if (!job || !log)
            return false;
        job->openLogFile(log);
        return true;
    }
    bool writeXferFileOfDocument(QObject* object, const ZBFileRefPtr& file) override
    {
        ZBDocument* document = asDocument(object);
        ZBTeXJob* job = document ? document->texJob() : nullptr;
        return job && job->writeXferFile(file);
    }
    bool switchFormatOfDocument(QObject* object, const QString& format) override
    {
        ZBDocument* document = asDocument(object);
        ZBTeXJob* job = document ? document->texJob() : nullptr;
        if (!job)
            return false;
        job->switchFormatPath(format);
        return true;
    }
    void performActionOfDocument(QObject* object, const QString& selector) override
    {
        ZBDocument* document = asDocument(object);
        if (!document)
            return;
        // Actions expect a sender with a tag, so a temporary item with tag 0 plays that part. It
        // lives on the stack and is gone when the call returns. The window's responders are asked
        // first, the document itself only if none took the action.
        QAction item;
        item.setProperty("tag", 0);
        if (!sendAction(selector, &item, document->windowForSheet()))
            document->performAction(selector, &item);
    }
    void performApplicationAction(const QString& selector) override
    {
        QAction item;
        item.setProperty("tag", 0);
        sendAction(selector, &item, nullptr);
    }
    bool isMainDocument(QObject* object) override
    {
        ZBDocument* document = asDocument(object);
        QWidget* window = document ? document->windowForSheet() : nullptr;
        // Judged by the active window, so no document passes while another program is in front.
        return window && window->isActiveWindow();
    }
    bool performMenuPath(QObject* object, const QString& path) override
    {
        ZBDocument* document = asDocument(object);
        return ::performMenuPath(path, document ? document->windowForSheet() : nullptr);
    }
    QObject* frontDocument() override { return frontEditorDocument(); }
    QObject* documentForJobName(const QString& name) override
    {
        return dynamic_cast<ZBDocument*>(::documentForJobName(name));
    }
    void makeKeyAndOrderFront(QObject* object) override
    {
        if (ZBDocument* document = asDocument(object))
            document->makeKeyDocument();
    }
    QObject* frontWindow() override
    {
        ZBDocument* front = frontEditorDocument();
        return front ? front->windowForSheet() : nullptr;
    }
    bool frontWindowHasSheet() override { return ::frontWindowHasSheet(); }
    QObject* windowOfDocument(QObject* object) override
    {
        ZBDocument* document = asDocument(object);
        return document ? document->windowForSheet() : nullptr;
    }
    bool isTerminalBusy() override { return terminal() && terminal()->isTerminalBusy(); }
    void runCommandInTerminal(const QString& commands) override
    {
        if (terminal())
            terminal()->runCommandInTerminal(nullptr, commands, {});
    }
    void addScriptStdErr(const QString& text) override { ::addScriptStdErr(text); }
    std::optional<ZRange> selectedRangeOfDocument(QObject* object) override
    {
        ZBDocument* document = asDocument(object);
        // No view means no answer at all, while a view without a selection gives the empty range
        // {0, 0}. Of several selections the first is used.
        if (!document || !document->editView())
            return std::nullopt;
        const std::vector<ZRange> ranges = document->editView()->selectedRanges();
        return ranges.empty() ? ZRange{0, 0} : ranges.front();
    }
    void showRangeOfDocument(QObject* object, ZRange range) override
    {
        ZBDocument* document = asDocument(object);
        if (document && document->editView())
            document->editView()->selectAndShowRange(range);
    }
    bool replaceRangeOfDocument(QObject* object, ZRange range, const QString& text, const QString& undoKey) override
    {
        ZBDocument* document = asDocument(object);
        if (!document || !document->editView())
            return false;
        // The change goes through the view with the caller's undo key rather than straight into
        // the text. The smart flag is off, so the text is passed without asking for adjustment.
        document->editView()->insertString_atRange_smartFlag_undoKey(text, range, false, undoKey);
        return true;
    }
    void beep() override { ZBEditView::beep(); }
    void addScriptStdOut(const QString& text) override { ::addScriptStdOut(text); }
};

}  // namespace

void installScriptHost()
{
    // setShared takes a pointer, so the host is static and stays valid for every later script.
    static ZBEditorScriptHost host;
    ZMorvScriptHost::setShared(&host);
    // A document that closes ends the script that works on it.
    QObject::connect(docController(), &ZDocumentController::documentAdded, [](ZDocument* document) {
        // The connection is made as each document is added, so this function must run before the
        // first one opens: documents already open would not end their scripts on closing. A second
        // call would connect everything twice.
        QObject::connect(document, &ZDocument::documentWillClose, [](ZDocument* closing) {
            ZMorvScriptTask::sharedScriptTask().scriptDocumentDidClose(closing);
        });
    });
}

std::vector<std::pair<QString, std::function<void(QObject*)>>> scriptAppActions()
{
    // One maker serves both commands, which differ only in act. The sender's tag is the wanted
    // kind, and 0, or no sender, leaves the kind to be found.
    const auto run = [](bool act) {
        return [act](QObject* sender) {
            ZBDocument* document = frontEditorDocument();
            if (!document || frontWindowHasSheet())
                return;
            const int tag = sender ? int(tagOf(sender)) : 0;
            QPointer<ZBDocument> target(document);
            ZBScriptSettingAlert::beginSheetForScriptDocument_scriptKind_proceedAction(
                document, tag, [target, act](int kind) {
                    // The answer to the sheet may come after the document has closed, hence the
                    // test. When new line endings were accepted, processScriptInfo finds the kind
                    // settled and does not ask again.
                    if (target)
                        target->scriptJob()->processWithKind_act(kind, act);
                });
        };
    };
    return {
        {QStringLiteral("processScript:"), run(true)},
        {QStringLiteral("inspectScript:"), run(false)},
        {QStringLiteral("abortScript:"), [](QObject*) { ZMorvScriptTask::sharedScriptTask().abortScript(); }},
    };
}

// The return value says whether the item belongs to these commands; whether it can be used is in
// enabled, which stays untouched for other items.
bool validateScriptAppItem(QAction* item, bool* enabled)
{
    const QString action = actionName(item);
    if (action == QLatin1String("abortScript:")) {
        *enabled = ZMorvScriptTask::sharedScriptTask().isScriptRunning();
        return true;
    }
    if (action == QLatin1String("processScript:") || action == QLatin1String("inspectScript:")) {
        // Repeats the tests the action makes itself, so that the menu shows beforehand what would
        // be ignored. The item with tag 2 also waits for the terminal to be free.
        ZBDocument* document = frontEditorDocument();
        *enabled = document && document->isScriptDocument() && !frontWindowHasSheet() &&
                   !(tagOf(item) == 2 && terminal() && terminal()->isTerminalBusy());
        return true;
    }
    return false;
}
