/*
 * Builds a script as a list of actions and performs them one at a time by index. The add methods
 * append to the list; performActionAtIndex_error clears the last error and hands the chosen action
 * to its executor, which works on the runner's target document through the shared host. An
 * executor answers false with an error key when it fails, and the detail goes into the error
 * message. Waiting is not blocking: an executor sets the runner's waiting flag and returns true at
 * once. The host's base methods at the end work through /proc, signals and Apple events, or do
 * nothing.
 */
#include "ZMorvScript.h"

#include "ZBAEHelpers.h"
#include "ZBPaths.h"
#include "ZError.h"
#include "ZMorvScriptTask.h"
#include "ZBTextConversion.h"
#include "ZSubsStr.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Not owned: setShared only stores the pointer and the host's destructor clears it. It is null
// until a host is set, so the executors test it before use.
ZMorvScriptHost* gHost = nullptr;

ZMorvScriptTask& runner()
{
    return ZMorvScriptTask::sharedScriptTask();
}

// The general error key, for failures that have no more telling key such as MorvScript.NoSrcFile.
QString handleError()
{
    return QStringLiteral("MorvScript.Handle");
}

}  // namespace

// ---- actions

void ZBMSAction::set_ObjCase_toKind_name(int objCase, int16_t kind, const QString& name)
{
    // Case 0 is the file object; any other number means the target.
    ZBMSObj& object = objCase == 0 ? mFile : mTarg;
    object.kind = kind;
    // The name is kept for three kinds only and dropped for the rest. doSetFormat, doMenu and
    // doSelect read the file object's name without looking at its kind, so their actions must be
    // built with one of these three.
    object.name = (kind == kMSObjFile || kind == kMSObjApp || kind == kMSObjName) ? name : QString();
}

int64_t ZBMSAction::paramInt() const
{
    // Only a value stored as a 64-bit integer counts; a text or an absent parameter reads as 0.
    return mParam.typeId() == QMetaType::LongLong ? mParam.toLongLong() : 0;
}

QString ZBMSAction::paramText() const
{
    return mParam.typeId() == QMetaType::QString ? mParam.toString() : QString();
}

// ---- building

void ZBMorvScript::addObjectCode_fileKind_fileName_targKind_targName(int8_t code, int fileKind, const QString& fileName,
                                                                     int targKind, const QString& targName)
{
    ZBMSAction action(code);
    // A negative kind leaves that object as the action's constructor made it, which is how the
    // shorter overload leaves out the target.
    if (fileKind >= 0)
        action.set_ObjCase_toKind_name(0, int16_t(fileKind), fileName);
    if (targKind >= 0)
        action.set_ObjCase_toKind_name(1, int16_t(targKind), targName);
    mActionList.push_back(std::move(action));
}

void ZBMorvScript::addObjectCode_fileKind_fileName(int8_t code, int fileKind, const QString& fileName)
{
    addObjectCode_fileKind_fileName_targKind_targName(code, fileKind, fileName, -1, QString());
}

void ZBMorvScript::addActionSEL(const QString& selector)
{
    ZBMSAction action(kMSCommand);
    action.set_ParamSEL(selector);
    mActionList.push_back(std::move(action));
}

// The number is either kMSWaitDeleted or kMSWaitCreated or an idle share in sixtieths; doWait
// tells them apart.
void ZBMorvScript::addWait_fileName_idle(int fileKind, const QString& fileName, int64_t idle)
{
    ZBMSAction action(kMSWait);
    action.set_ObjCase_toKind_name(0, int16_t(fileKind), fileName);
    action.set_ParamInt(idle);
    mActionList.push_back(std::move(action));
}

// A timing has no case in performActionAtIndex_error, so performing it gives false with an empty
// key. Its value is read through actionCodeAtIndex_param.
void ZBMorvScript::addTiming(int64_t sixtieths)
{
    ZBMSAction action(kMSTiming);
    action.set_ParamInt(sixtieths);
    mActionList.push_back(std::move(action));
}

void ZBMorvScript::addScriptCode_fileKind_targKind_text(int8_t code, int fileKind, int targKind, const QString& text)
{
    // Only the kinds of the two objects matter to doMorvScript, which takes the file, window or
    // selection from the target document; so no names are stored.
    ZBMSAction action(code);
    action.set_ObjCase_toKind_name(0, int16_t(fileKind), QString());
    action.set_ObjCase_toKind_name(1, int16_t(targKind), QString());
    // AppleScript has no compiler here: its body is kept as text and fails when run.
    action.set_ParamObj(text.isNull() ? QStringLiteral("") : text);
    mActionList.push_back(std::move(action));
}

// ---- queries

const ZBMSAction* ZBMorvScript::actionAtIndex(int64_t index) const
{
    // Null outside the list. The pointer leads into the vector, so adding an action may invalidate
    // it.
    return index >= 0 && size_t(index) < mActionList.size() ? &mActionList[size_t(index)] : nullptr;
}

// Gives -1 for an index outside the list and then leaves *param untouched; for an action without
// an integer parameter *param becomes 0.
int ZBMorvScript::actionCodeAtIndex_param(int64_t index, int64_t* param) const
{
    const ZBMSAction* action = actionAtIndex(index);
    if (!action)
        return -1;
    if (param)
        *param = action->paramInt();
    return action->code();
}

// The error key must not be null. False with an empty key means that nothing could be performed
// (bad index or a code without executor); false with a key means that the executor failed.
bool ZBMorvScript::performActionAtIndex_error(int64_t index, QString* errorKey)
{
    mErrorMsg.clear();
    errorKey->clear();
    const ZBMSAction* found = actionAtIndex(index);
    if (!found)
        return false;
    const ZBMSAction action = *found;  // an action may change the list's owner's state
    switch (action.code()) {
    case kMSOpen: return doOpen(action, errorKey);
    case kMSXfer: return doTeXXfer(action, errorKey);
    case kMSSend: return doSend(action, errorKey);
    case kMSRename: return doRename(action, errorKey);
    case kMSDelete: return doDelete(action, errorKey, false);
    // Erase removes the file for good, where kMSDelete moves it to the trash.
    case kMSErase: return doDelete(action, errorKey, true);
    case kMSQuit: return doQuit(action, errorKey);
    case kMSWait: return doWait(action, errorKey);
    case kMSOpenLog: return doOpenLog(action, errorKey);
    case kMSCommand: return doCommand(action, errorKey);
    case kMSFormat: return doSetFormat(action, errorKey);
    case kMSMenu: return doMenu(action, errorKey);
    case kMSPerl:
    case kMSAppleScript:
    case kMSShell: return doMorvScript(action, errorKey);
    case kMSSelect: return doSelect(action, errorKey);
    default: return false;  // no executor: the key stays ""
    }
}

// ---- files and applications

QString ZBMorvScript::expandScriptFileName(const QString& name) const
{
    // Names are expanded against the target document's file name. Without a host, a document or a
    // file name the result is an empty string, which callers take as a failure.
    QObject* document = runner().targetDocument();
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    const ZBFileRefPtr file = document && host ? host->fileOfDocument(document) : nullptr;
    if (!file || file->fileName().isEmpty())
        return {};
    ZSrcFileSubsStr subs(QStringLiteral("/"));
    return subs.expand(name, file->fileName());
}

// Returns an existing file that is not a directory, or null with the sought name in the error
// message. Relative names are resolved from the folder of the target document's file.
ZBFileRefPtr ZBMorvScript::fileWithName_create(const QString& name, bool create)
{
    const QString expanded = expandScriptFileName(name);
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    const ZBFileRefPtr document = host ? host->fileOfDocument(runner().targetDocument()) : nullptr;
    ZBFileRefPtr file;
    if (!expanded.isEmpty() && document) {
        const ZBFileRefPtr folder = document->parent();
        file = resolvePathFromFileRef(folder, expanded, 0);
        if (create && (!file || !file->fileExists())) {
            // Only the last component may be missing; it is made as an empty file.
            const qsizetype slash = expanded.lastIndexOf(u'/');
            // For "out/a.log" the last slash is at 3, so "out" is resolved and "a.log" made in it.
            // For "/a.log" the slash is at 0 and the part before it would be empty, hence "/".
            // Without a slash the document's folder is the parent, and mid(0) below takes the
            // whole name.
            const ZBFileRefPtr parent =
                slash < 0 ? folder
                          : resolvePathFromFileRef(folder, slash == 0 ? QStringLiteral("/") : expanded.left(slash), 0);
            if (parent && parent->isDirectory())
                file = parent->createChildWithName(expanded.mid(slash + 1));
        }
    }
    // Tested again after a creation, so a child that could not be made ends as a failure too.
    if (file && file->fileExists() && !file->isDirectory())
        return file;
    setErrorMessage(expanded.isEmpty() ? name : expanded);
    return nullptr;
}

ZBFileRefPtr ZBMorvScript::targWithName(const QString& name)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    ZBFileRefPtr file = host ? host->findRegisteredHelperFile(name) : nullptr;
    // The second lookup goes by the last path component only: "tools/viewer" is sought as
    // "viewer".
    if (!file && host)
        file = host->findOtherHelperFile(name.section(u'/', -1));
    if (!file)
        setErrorMessage(name);
    return file;
}

// Only files and applications lead to a file reference. Other kinds give null without setting an
// error message, so the caller's key is then the whole report.
ZBFileRefPtr ZBMorvScript::objSpec(const ZBMSObj& object)
{
    if (object.kind == kMSObjFile)
        return fileWithName(object.name);
    if (object.kind == kMSObjApp)
        return targWithName(object.name);
    return nullptr;
}

// ---- the executors

bool ZBMorvScript::doOpen(const ZBMSAction& action, QString* errorKey)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    const ZBFileRefPtr file = objSpec(action.fileObj());
    if (!file) {
        *errorKey = QStringLiteral("MorvScript.NoSrcFile");
        return false;
    }
    ZBFileRefPtr application;
    // A target of another kind is ignored: the application stays null and the host opens the file
    // without a chosen program.
    if (action.targObj().kind == kMSObjFile || action.targObj().kind == kMSObjApp) {
        application = objSpec(action.targObj());
        if (!application) {
            *errorKey = QStringLiteral("MorvScript.NoTrgFile");
            return false;
        }
    }
    if (!host || !host->openFile_withApplication(file, application)) {
        setErrorMessage(file->fileName());
        *errorKey = handleError();
        return false;
    }
    return true;
}

bool ZBMorvScript::doOpenLog(const ZBMSAction& action, QString* errorKey)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    const ZBFileRefPtr file = objSpec(action.fileObj());
    if (!file) {
        *errorKey = QStringLiteral("MorvScript.NoSrcFile");
        return false;
    }
    QObject* document = runner().targetDocument();
    if (!document || !host || !host->openLogOfDocument(document, file)) {
        *errorKey = handleError();
        return false;
    }
    return true;
}

bool ZBMorvScript::doTeXXfer(const ZBMSAction& action, QString* errorKey)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    ZBFileRefPtr file;
    // A named target is created when missing, since the transfer is about to write it. Without a
    // target the host gets a null file; a target of another kind is refused.
    if (action.targObj().kind == kMSObjName) {
        file = fileWithName_create(action.targObj().name, true);
        if (!file) {
            *errorKey = handleError();
            return false;
        }
    } else if (action.targObj().kind != kMSObjNone) {
        *errorKey = handleError();
        return false;
    }
    QObject* document = runner().targetDocument();
    if (!document || !host || !host->writeXferFileOfDocument(document, file)) {
        *errorKey = handleError();
        return false;
    }
    return true;
}

bool ZBMorvScript::doSend(const ZBMSAction& action, QString* errorKey)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    // The application is looked up first, so when both sides are missing the target is the one
    // reported.
    const ZBFileRefPtr application = objSpec(action.targObj());
    if (!application) {
        *errorKey = QStringLiteral("MorvScript.NoTrgFile");
        return false;
    }
    const int16_t source = action.fileObj().kind;
    if (source == kMSObjFile || source == kMSObjApp) {
        const ZBFileRefPtr file = objSpec(action.fileObj());
        if (!file) {
            *errorKey = QStringLiteral("MorvScript.NoSrcFile");
            return false;
        }
        if (host && host->sendDoScript(application, file, QString()))
            return true;
    } else if (source == kMSObjWindow) {
        // With no target document there is no window text to send, and the step counts as done.
        // Source kinds other than file, application and window fall through to the failure below.
        QObject* document = runner().targetDocument();
        if (!document)
            return true;
        // A send that does not arrive is a failure like any other.
        if (host && host->sendDoScript(application, nullptr, host->textOfDocument(document)))
            return true;
    }
    setErrorMessage(application->fileName());
    *errorKey = handleError();
    return false;
}

bool ZBMorvScript::doRename(const ZBMSAction& action, QString* errorKey)
{
    const ZBFileRefPtr file = objSpec(action.fileObj());
    if (!file) {
        *errorKey = QStringLiteral("MorvScript.NoSrcFile");
        return false;
    }
    if (fileWithName(action.targObj().name))
        return true;  // the name is taken: both files stay as they are
    // The new name gets the same expansion as a file name; an empty result, as without a document,
    // must not reach renameTo.
    const QString name = expandScriptFileName(action.targObj().name);
    if (name.isEmpty() || !file->renameTo(name)) {
        setErrorMessage(file->fileName());
        *errorKey = handleError();
        return false;
    }
    return true;
}

bool ZBMorvScript::doDelete(const ZBMSAction& action, QString* errorKey, bool erase)
{
    const ZBFileRefPtr file = objSpec(action.fileObj());
    if (!file) {
        *errorKey = QStringLiteral("MorvScript.NoSrcFile");
        return false;
    }
    if (!(erase ? file->deleteFile() : file->moveToTrashFolder())) {
        setErrorMessage(file->fileName());
        *errorKey = handleError();
        return false;
    }
    return true;
}

bool ZBMorvScript::doQuit(const ZBMSAction& action, QString* errorKey)
{
    const ZBFileRefPtr application = objSpec(action.fileObj());
    if (!application) {
        *errorKey = QStringLiteral("MorvScript.NoTrgFile");
        return false;
    }
    // The host's answer is not looked at: once the application's file is found, the step succeeds
    // whether or not a process was there to quit.
    if (ZMorvScriptHost* host = ZMorvScriptHost::shared())
        host->quitApplication(application);
    return true;
}

// Decides once whether the script has to go on waiting and returns; it never sleeps. Three forms
// exist: the terminal being busy, a file appearing or disappearing, and an application becoming
// idle.
bool ZBMorvScript::doWait(const ZBMSAction& action, QString* errorKey)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    const int64_t param = action.paramInt();
    bool waiting = false;
    if (action.fileObj().kind == kMSObjShell) {
        waiting = host && host->isTerminalBusy();
    } else if (param == kMSWaitDeleted || param == kMSWaitCreated) {
        const ZBFileRefPtr file = objSpec(action.fileObj());
        // A file that is not found is an answer here, not an error: waiting for deletion ends when
        // the lookup fails, waiting for creation when it succeeds.
        waiting = param == kMSWaitDeleted ? file != nullptr : file == nullptr;
    } else {
        const ZBFileRefPtr application = objSpec(action.fileObj());
        if (!application) {
            *errorKey = QStringLiteral("MorvScript.NoTrgFile");
            return false;
        }
        // The parameter counts sixtieths: 54 gives an idle share of 0.9. From 60 on the share is
        // 1.0 or more, and the wait lasts until the process is gone.
        watchApplicationIdle(application, double(param) / 60.0);
        return true;
    }
    runner().setScriptWaiting(waiting);
    return true;
}

bool ZBMorvScript::doCommand(const ZBMSAction& action, QString*)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    if (!host)
        return true;
    // Without a target document the action goes to the application as a whole.
    if (QObject* document = runner().targetDocument())
        host->performActionOfDocument(document, action.paramSEL());
    else
        host->performApplicationAction(action.paramSEL());
    return true;
}

bool ZBMorvScript::doSetFormat(const ZBMSAction& action, QString* errorKey)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    // The reference stays good while the format is switched, because performActionAtIndex_error
    // holds its own copy of the action.
    const QString& name = action.fileObj().name;
    QObject* document = runner().targetDocument();
    if (!name.isEmpty() && document && host && host->switchFormatOfDocument(document, name))
        return true;
    if (!name.isEmpty())
        setErrorMessage(name);
    *errorKey = handleError();
    return false;
}

bool ZBMorvScript::doMenu(const ZBMSAction& action, QString* errorKey)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    QObject* document = runner().targetDocument();
    // The menu path is performed only once the target document is the main one. Until then the
    // step reports success with the waiting flag set, though nothing has been performed yet.
    if (document && host && !host->isMainDocument(document)) {
        runner().setScriptWaiting(true);
        return true;
    }
    const QString& path = action.fileObj().name;
    if (!path.isEmpty() && host) {
        // Clears the flag that an earlier call may have set while the document was not yet the
        // main one.
        runner().setScriptWaiting(false);
        bool found = false;
        // An exception from a menu command must not escape into the runner; it is reported like a
        // menu that was not found.
        try {
            found = host->performMenuPath(document, path);
        } catch (...) {
            found = false;
        }
        if (found)
            return true;
    }
    if (!path.isEmpty())
        setErrorMessage(path);
    *errorKey = QStringLiteral("MorvScript.NoMenu");
    return false;
}

bool ZBMorvScript::doSelect(const ZBMSAction& action, QString* errorKey)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    runner().setScriptWaiting(false);
    const QString& name = action.fileObj().name;
    // An empty name means the front document, otherwise the one with that job name.
    QObject* document = !host ? nullptr : name.isEmpty() ? host->frontDocument() : host->documentForJobName(name);
    if (!document) {
        setErrorMessage(name);
        *errorKey = QStringLiteral("MorvScript.NoWind");
        return false;
    }
    host->makeKeyAndOrderFront(document);
    // Later steps take their document from the runner, so this decides what they act on. When no
    // document is found the old target stays.
    runner().setTargetDocument(document);
    return true;
}

// Runs a script body over the target document in three stages: choose the input and the argument
// range, let the shared conversion run the program, then either add its output to the script
// output or replace a range in the document with it.
bool ZBMorvScript::doMorvScript(const ZBMSAction& action, QString* errorKey)
{
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    if (!action.hasParam() || !host) {
        *errorKey = handleError();
        return false;
    }
    if (action.code() == kMSAppleScript) {
        host->addScriptStdErr(::errorMessage(QStringLiteral("MorvScript.NoAppleScript")) + u'\n');
        *errorKey = handleError();
        return false;
    }
    // A shell body without a source object goes to the terminal as it is; no text is passed and no
    // result is awaited.
    if (action.code() == kMSShell && action.fileObj().kind == kMSObjNone) {
        host->runCommandInTerminal(action.paramText());
        return true;
    }
    // The body reads the document's file, its window or its selection.
    QObject* document = runner().targetDocument();
    const int16_t source = action.fileObj().kind;
    // An absent selection stops the script, not an empty one. The base host gives none, so a host
    // must override selectedRangeOfDocument for scripts to run on a document.
    const std::optional<ZRange> selection = document ? host->selectedRangeOfDocument(document) : std::nullopt;
    if (!selection || (source != kMSObjFile && source != kMSObjWindow && source != kMSObjSelection)) {
        *errorKey = handleError();
        return false;
    }
    QString text;
    // Starts as the selection in UTF-16 units of the whole text, which is already right for a
    // window source.
    ZRange argRange = *selection;
    // Where the text handed over begins in the document; added to the returned ranges at the end.
    // It stays 0 unless the source is the selection.
    uint64_t shift = 0;
    QString filePath;
    if (const ZBFileRefPtr file = host->fileOfDocument(document))
        filePath = file->filePath();
    // The program reads the file itself; its places count the characters of the text shown.
    const QString shown = source == kMSObjFile ? host->textOfDocument(document) : QString();
    if (source == kMSObjFile) {
        if (filePath.isEmpty()) {
            *errorKey = handleError();
            return false;
        }
        const uint64_t top = uint64_t(utf16ToCodePointOffset(shown, int64_t(selection->location)));
        // Both ends are converted, not the length, because a surrogate pair is two units but one
        // code point. With a pair first in the text, a selection at 2 of length 1 becomes {1, 1}.
        argRange = {top, uint64_t(utf16ToCodePointOffset(shown, int64_t(selection->end()))) - top};
    } else {
        text = host->textOfDocument(document);
        if (source == kMSObjSelection) {
            // The program sees only the selected text, so its argument range starts at 0. With a
            // selection at 10 of length 5 it gets {0, 5}, and a replace range it returns at 2
            // means 12 in the document.
            text = text.mid(qsizetype(selection->location), qsizetype(selection->length));
            argRange = {0, selection->length};
            shift = selection->location;
        }
    }
    const bool toOutput = action.targObj().kind == kMSObjOutput;
    uint32_t options = action.code() == kMSPerl ? (kConvPlainPerl | kConvThreeArgFunction) : kConvThreeArgFunction;
    if (toOutput)
        options |= kConvOutputFunction;
    // One conversion serves all script actions and is never deleted. It holds the command last
    // set, so each run sets its own command before using it.
    static ZBTextConversion* conversion = new ZBTextConversion(QStringLiteral("MorvScript"));
    if (conversion->setConversionCommand_opts(action.paramText(), options) == kConvNone) {
        *errorKey = handleError();
        return false;
    }
    // A null text makes the conversion hand the file to the program instead.
    const QString* input = source == kMSObjFile ? nullptr : &text;
    if (toOutput) {
        const std::optional<QString> out = conversion->processText_file_argRng_repRng_selRng_errCode(
            input, filePath, argRange, nullptr, nullptr, nullptr);
        if (!out) {
            *errorKey = handleError();
            return false;
        }
        // An empty output is a success that simply adds nothing.
        if (!out->isEmpty())
            host->addScriptStdOut(*out);
        return true;
    }
    ZRange replace, select;
    int64_t code = 0;
    const std::optional<QString> out =
        conversion->processText_file_argRng_repRng_selRng_errCode(input, filePath, argRange, &replace, &select, &code);
    if (!out) {
        *errorKey = handleError();
        return false;
    }
    // The code comes from a negative start given by the program: -2 asks for a beep, and other
    // codes end the step quietly. None of them changes the document or counts as an error.
    if (code == -2) {
        host->beep();
        return true;
    }
    if (code != 0)
        return true;
    if (source == kMSObjFile) {
        // The replace range counts in the text shown, the selection range in that text changed.
        auto toUnits = [](const QString& in, ZRange r) {
            const uint64_t top = uint64_t(codePointToUtf16Offset(in, int64_t(r.location)));
            return ZRange{top, uint64_t(codePointToUtf16Offset(in, int64_t(r.end()))) - top};
        };
        // The replace range has to be converted first, since the changed text is cut at UTF-16
        // offsets.
        replace = toUnits(shown, replace);
        // With "abcd" shown, a replace range of {1, 2} and the output "XYZ", this is "aXYZd"; the
        // selection range is then counted in that text.
        const QString changed = shown.left(qsizetype(replace.location)) + *out + shown.mid(qsizetype(replace.end()));
        select = toUnits(changed, select);
    }
    replace.location += shift;
    select.location += shift;
    host->showRangeOfDocument(document, replace);
    if (!host->replaceRangeOfDocument(document, replace, *out, QStringLiteral("Replace"))) {
        *errorKey = handleError();
        return false;
    }
    // Only after the replacement does this range fit the document, because it counts in the
    // changed text.
    host->showRangeOfDocument(document, select);
    return true;
}

// ---- the idle test

void watchApplicationIdle(const ZBFileRefPtr& application, double ratio)
{
    // Measures over repeated calls, with the last check time, process and processor time kept in
    // the task. Waiting is assumed first and lifted only when the process is gone, its usage
    // cannot be read or it proves idle.
    ZMorvScriptTask& task = runner();
    ZMorvScriptHost* host = ZMorvScriptHost::shared();
    task.setScriptWaiting(true);
    const double now = morvScriptNow();
    // A running measurement is looked at no more than once a second; calls in between leave the
    // script waiting.
    if (task.lastIdleCheck > 0 && now - task.lastIdleCheck < 1.0)
        return;
    // Meaningful only when a last check exists; the branch that uses it tests for that.
    const double elapsed = now - task.lastIdleCheck;
    const int64_t pid = host ? host->processOfApplication(application) : 0;
    if (pid == 0) {
        task.setScriptWaiting(false);
        return;
    }
    if (ratio < 1.0) {
        // The host cannot be null here: without one the process number is 0 and the function has
        // returned.
        const std::optional<double> cpu = host->cpuSecondsOfProcess(pid);
        if (!cpu) {
            task.setScriptWaiting(false);
            return;
        }
        // Without a last check this call only records where the measurement starts.
        if (task.lastIdleCheck > 0 && pid == task.watchedProcess) {
            const double delta = *cpu - task.lastCPUTime;
            // Stored before the test, so that a busy result starts the next interval from this
            // reading.
            task.lastCPUTime = *cpu;
            // With a ratio of 0.9 and 2 seconds elapsed, the process is idle if it used no more
            // than about 0.2 seconds of processor time.
            if (delta <= (1.0 - ratio) * elapsed) {
                // Idle: the next wait measures afresh.
                task.setScriptWaiting(false);
                task.lastIdleCheck = 0;
                task.watchedProcess = 0;
                task.lastCPUTime = 0;
                return;
            }
        } else {
            // First reading, or the application now runs as another process: old figures would not
            // compare, so this only sets the starting point.
            task.watchedProcess = pid;
            task.lastCPUTime = *cpu;
        }
    }
    // Set together with the processor time above, so both cover the same interval. It is also
    // reached when the ratio is 1.0 or more, which limits the process lookup to once a second.
    task.lastIdleCheck = now;
}

// ---- the host

ZMorvScriptHost::~ZMorvScriptHost()
{
    // Only the current host clears the pointer, so destroying an older one leaves its successor in
    // place.
    if (gHost == this)
        gHost = nullptr;
}

ZMorvScriptHost* ZMorvScriptHost::shared()
{
    return gHost;
}

void ZMorvScriptHost::setShared(ZMorvScriptHost* host)
{
    gHost = host;
}

double morvScriptNow()
{
    // The host's clock comes first, so a host that overrides now() sets the time for the idle
    // test.
    if (gHost)
        return gHost->now();
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Starts at 1.0 because watchApplicationIdle takes a last check time of 0 to mean that there
    // was none.
    return 1.0 + double(clock.nsecsElapsed()) / 1e9;
}

std::optional<ZRange> ZMorvScriptHost::selectedRangeOfDocument(QObject*)
{
    return std::nullopt;
}
void ZMorvScriptHost::showRangeOfDocument(QObject*, ZRange) {}
// The base answer is false, so a script that has a replacement to make fails unless the host
// overrides this.
bool ZMorvScriptHost::replaceRangeOfDocument(QObject*, ZRange, const QString&, const QString&)
{
    return false;
}
void ZMorvScriptHost::beep() {}
void ZMorvScriptHost::addScriptStdOut(const QString&) {}

// Begins at 1.0 for the same reason as morvScriptNow, but on a clock of its own that starts at the
// first call.
double ZMorvScriptHost::now()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return 1.0 + double(clock.nsecsElapsed()) / 1e9;
}

// Asks the process registry first, then searches /proc. Gives 0 when no process is found, and the
// first match when several run the same executable.
int64_t ZMorvScriptHost::processOfApplication(const ZBFileRefPtr& application)
{
    if (!application)
        return 0;
    ZProcessSerial process = 0;
    if (findProcessOfApplication(*application, &process) && process > 0)
        return process;
    // Any program: this user's processes whose executable is the file.
    const QString wanted = QFileInfo(application->filePath()).canonicalFilePath();
    // The canonical path is empty when the file does not exist; without this test it could equal
    // the empty path of an unreadable exe link.
    if (wanted.isEmpty())
        return 0;
    const uid_t me = getuid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const int64_t pid = entry.toLongLong(&isPid);
        if (!isPid || pid == int64_t(getpid()))
            continue;
        struct stat info {};
        const QByteArray dir = QFile::encodeName(QStringLiteral("/proc/") + entry);
        // A process may end between the listing and this call; the failed stat then just skips it.
        if (stat(dir.constData(), &info) != 0 || info.st_uid != me)
            continue;
        // Both paths have their symbolic links resolved. For a script the link leads to its
        // interpreter, so a script file is not matched here.
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath() == wanted)
            return pid;
    }
    return 0;
}

std::optional<double> ZMorvScriptHost::cpuSecondsOfProcess(int64_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name is in parentheses and may hold blanks: fields count after the last ")".
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skipping the parenthesis and the blank after it makes index 0 field 3: in "42 (a b) S 1" the
    // list begins with "S". Field n is thus at index n - 3, which puts utime at 11 and stime at
    // 12.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 3 is the state; utime and stime are fields 14 and 15 of the whole line.
    if (fields.size() < 13)
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    const double ticks = double(fields[11].toLongLong(&ok1) + fields[12].toLongLong(&ok2));
    if (!ok1 || !ok2)
        return std::nullopt;
    // Clock ticks become seconds: 250 ticks at 100 per second are 2.5.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

bool ZMorvScriptHost::openFile_withApplication(const ZBFileRefPtr& file, const ZBFileRefPtr& application)
{
    if (!file)
        return false;
    return application ? file->openWithApplication_flags(*application, 0x20800) : file->open();
}

bool ZMorvScriptHost::sendDoScript(const ZBFileRefPtr& application, const ZBFileRefPtr& file, const QString& text)
{
    if (!application)
        return false;
    // The program is opened before the event is made, so that there is something to receive it.
    application->openAsApplication();
    AEDesc event;
    // Only the suite's programs are reached: others have no event link.
    if (!createAppleEventToApplication(*application, fourCC("misc"), fourCC("dosc"), &event))
        return false;
    // The direct object is either the file or the text; when a file is given the text is ignored.
    if (file && !putFileParam(&event, aekey::DirectObject, *file))
        return false;
    if (!file && !putTextParam(&event, aekey::DirectObject, text))
        return false;
    return sendAppleEvent(event, nullptr);
}

bool ZMorvScriptHost::quitApplication(const ZBFileRefPtr& application)
{
    ZProcessSerial process = 0;
    if (application && findProcessOfApplication(*application, &process) && process > 0)
        return ::quitApplication(process);
    const int64_t pid = processOfApplication(application);
    // No process counts as already quit. The test also keeps 0 and negative numbers from kill,
    // which would signal whole process groups. True means that the signal was sent, not that the
    // process has ended.
    return pid <= 0 || kill(pid_t(pid), SIGTERM) == 0;
}

// Finds nothing by itself, like findOtherHelperFile below; unless a host overrides one of them,
// targWithName fails for each name.
ZBFileRefPtr ZMorvScriptHost::findRegisteredHelperFile(const QString&)
{
    return nullptr;
}

ZBFileRefPtr ZMorvScriptHost::findOtherHelperFile(const QString&)
{
    return nullptr;
}
