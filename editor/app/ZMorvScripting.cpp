/*
 * Connects Apple events to the editor: each incoming event is matched by its id against one
 * command table, its parameters are turned into a property-list dictionary, and a runner for the
 * application or for one document does the work. The runner's ZScriptAnswer is then written back
 * as reply parameters and an error code. Whether a command needs a document follows from the last
 * character of its handler name in the table. The get and set property events take a parallel
 * path, through codes translated to scripting keys. Script variables are the state kept here
 * between events, in one map that lasts until it is cleared. Nothing answers until
 * installEditorScripting has registered the handlers on the bus.
 */
#include "ZMorvScripting.h"

#include "ZMenuUtils.h"

#include "AEBus.h"
#include "AEErrors.h"
#include "DocKinds.h"
#include "StringUtils.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBEncoding.h"
#include "ZBFileRef.h"
#include "ZBPaths.h"
#include "ZBPreviewerGlue.h"
#include "ZBScriptJob.h"
#include "ZBShellScriptInfo.h"
#include "ZBTeXBinPath.h"
#include "ZBTeXFormat.h"
#include "ZBTeXInputs.h"
#include "ZBTeXJob.h"
#include "ZError.h"
#include "ZJobHandler.h"
#include "ZMorphanTask.h"
#include "ZProcessEnv.h"
#include "ZTerminalMonitor.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>

namespace {

constexpr AEEventClass kMorvScriptClass = fourCC("zLvn");
// Answered when a specifier leads to no open document, and also when a property code is unknown.
constexpr OSErr kMorvNoSuchObject = -1728;
constexpr OSErr kMorvCantSetProperty = -10003;

// The scripting definition: each command's event id, handler and the keywords of its
// arguments with the names the handlers read them by.
struct MorvScriptParam {
    FourCharCode code;
    // The empty name stands for the direct parameter, so the handlers read that one with
    // arguments.value("").
    const char* name;
};
struct MorvScriptCommand {
    FourCharCode id;
    // The text is not used to call anything: dispatch goes by id. Its last character matters,
    // though, because a trailing colon makes the command one of the application and its absence
    // one of a document.
    const char* handler;
    std::vector<MorvScriptParam> params;
};

const std::vector<MorvScriptCommand>& morvScriptCommands()
{
    // A new command needs a row here and a case in the matching runner,
    // runApplicationScriptCommand or runDocumentScriptCommand. A row without a case is still
    // registered, but its events are answered with EventNotHandled. A case without a row gets no
    // handler, and its arguments would come out empty.
    static const std::vector<MorvScriptCommand> table = {
        // clang-format off
        {fourCC("GetV"), "handleGetVariableCommand:", {{aekey::DirectObject, ""}}},
        {fourCC("SetV"), "handleSetVariableCommand:", {{aekey::DirectObject, ""}, {fourCC("to  "), "to"}}},
        {fourCC("DoMn"), "handleDoMenuCommand:", {{fourCC("path"), "path"}}},
        {fourCC("Conv"), "handleConvertCommand:",
         {{aekey::DirectObject, ""}, {fourCC("AInc"), "autoInclude"}, {fourCC("Dirc"), "directives"}}},
        {fourCC("MShl"), "handleDoMiniShellCommand:", {{fourCC("wCmd"), "withCommand"}, {fourCC("idle"), "idle"}}},
        {fourCC("LAAv"), "handleLAAIsAvailableCommand:", {{fourCC("cnvT"), "convType"}}},
        {fourCC("LAcv"), "handleLAAConvertCommand:",
         {{aekey::DirectObject, ""}, {fourCC("cnvT"), "convType"}, {fourCC("lssy"), "lossy"}}},
        {fourCC("Mktx"), "handleMktexlsrCommand:", {}},
        {fourCC("PrTx"), "handleProcessTextCommand:",
         {{aekey::DirectObject, ""}, {fourCC("uScr"), "usingScript"}, {fourCC("uShl"), "usingShell"}}},
        {fourCC("PrSc"), "handleProcessScriptCommand:", {{aekey::DirectObject, ""}, {fourCC("wArg"), "withArgument"}}},
        {fourCC("ScTX"), "handleScanShellTeXCommand:", {}},
        {fourCC("TrmE"), "handleTrimExtensionCommand:", {{fourCC("Path"), "Path"}}},
        // Commands of a document (the direct parameter names it).
        {fourCC("Rvrt"), "handleRevertCommand", {}},
        {fourCC("Cmpl"), "handleCompileCommand", {}},
        {fourCC("Typs"), "handleTypesetCommand", {}},
        {fourCC("PrFl"), "handleProcessFileCommand",
         {{fourCC("Name"), "named"}, {fourCC("Usng"), "using"}, {fourCC("uScr"), "usingScript"},
          {fourCC("uShl"), "usingShell"}, {fourCC("wArg"), "withArgument"}}},
        {fourCC("ScLg"), "handleScanLogFileCommand", {}},
        {fourCC("ShLg"), "handleShowTeXLogCommand", {}},
        // clang-format on
    };
    return table;
}

const MorvScriptCommand* morvCommandOfID(FourCharCode id)
{
    for (const MorvScriptCommand& c : morvScriptCommands())
        if (c.id == id)
            return &c;
    return nullptr;
}

bool isMorvDocumentCommand(FourCharCode id)
{
    const MorvScriptCommand* c = morvCommandOfID(id);
    // back() needs a non-empty string, so each row must have a handler name.
    // "handleCompileCommand" ends in 'd' and counts as a document command; "handleConvertCommand:"
    // does not.
    return c && QByteArray(c->handler).back() != ':';
}

// Properties of a document: their codes and scripting keys.
const std::pair<FourCharCode, const char*> kMorvDocProperties[] = {
    // clang-format off
    {fourCC("sele"), "selection"},      {fourCC("SlRg"), "selectedRangeInArrayFormat"},
    {fourCC("DcKd"), "documentKind"},   {fourCC("kind"), "kind"},
    {fourCC("EncT"), "encodingType"},   {fourCC("TXfm"), "TeXFormat"},
    {fourCC("DVIv"), "DVIViewer"},      {fourCC("PthP"), "pathParts"},
    {fourCC("AbsP"), "absoluteFilePath"},
    // clang-format on
};
constexpr FourCharCode kMorvWorkingDirectory = fourCC("wDir");
constexpr FourCharCode kMorvShellTeXPath = fourCC("sTeX");

std::map<QString, PlistValue>& morvScriptVariables()
{
    // Created on first use and shared by the get and set commands and clearScriptVariables, so a
    // value set by one event can be read by a later one.
    static std::map<QString, PlistValue> variables;
    return variables;
}

ZScriptAnswer morvFailure(int32_t error, const QString& text = QString())
{
    ZScriptAnswer a;
    a.error = error;
    a.errorText = text;
    return a;
}

ZScriptAnswer morvResult(const PlistValue& value)
{
    ZScriptAnswer a;
    a.result = value;
    return a;
}

// A non-empty text argument, else null.
QString morvTextArgument(const PlistDict& arguments, const char* key)
{
    // Callers test the result with isEmpty(), which covers an argument of another type and an
    // empty text in one check.
    const PlistValue v = arguments.value(key);
    return v.isString() ? *v.string() : QString();
}

// The file of the direct parameter: a path string, else a file URL.
ZBFileRefPtr morvFileArgument(const PlistValue& direct)
{
    const QString* text = direct.string();
    if (!text || text->isEmpty())
        return nullptr;
    QString path = *text;
    if (!path.startsWith(u'/')) {
        const QUrl url(path);
        if (!url.isLocalFile())
            return nullptr;
        path = url.toLocalFile();
    }
    ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    return file && file->fileExists() ? file : nullptr;
}

// Runs the conversion of the document's file into its transfer file with the flags of the
// arguments; false when the job refused or failed.
bool morvRunConvertJob(ZBDocument* document, const PlistDict& arguments)
{
    ZBTeXJob* job = document->texJob();
    // A document without a TeX job has nothing to convert, and this counts as success.
    if (!job)
        return true;
    uint16_t flags = job->jobFlags();
    // A value overrides its bit when it is a real boolean; a number or a missing argument leaves
    // the job's own setting. With job flags 0x2, autoInclude true gives 0x3, and directives false
    // then leaves 0x1. The result is passed to this one request and not stored back in the job
    // here.
    if (const std::optional<bool> on = arguments.value("autoInclude").boolean();
        on && arguments.value("autoInclude").isBooleanType())
        flags = *on ? (flags | 0x1) : (flags & ~0x1);
    if (const std::optional<bool> on = arguments.value("directives").boolean();
        on && arguments.value("directives").isBooleanType())
        flags = *on ? (flags | 0x2) : (flags & ~0x2);
    // Exceptions end here as false, so the convert command still gets to close a document it
    // opened itself. A refusal without an exception also brings the document forward.
    try {
        if (job->doParamJob_jobFlag_request(flags, kJobPreprocess, document->fileRef()))
            return true;
        document->makeKeyDocument();
        return false;
    } catch (...) {
        return false;
    }
}

ZScriptAnswer morvHandleConvertCommand(const PlistDict& arguments)
{
    if (arguments.isEmpty())
        return morvFailure(aeerr::EventFailed);
    const ZBFileRefPtr file = morvFileArgument(arguments.value(""));
    if (!file)
        return morvFailure(aeerr::EventFailed);
    // A document that is already open is converted in place and stays open. The cast also yields
    // null when the open document is of another class, and the file then goes through the opening
    // path below.
    if (auto* open = dynamic_cast<ZBDocument*>(documentForJobFile(file)))
        return morvRunConvertJob(open, arguments) ? ZScriptAnswer() : morvFailure(aeerr::EventFailed);
    // Opening is synchronous here: the file opens, converts and closes before the answer, so
    // the answer is the conversion's own.
    QPointer<ZBDocument> opened;
    // The callback writes to a local variable through a reference, so it must run before this
    // function returns.
    ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(
        file, kOpenShiftKey, [&opened](ZBDocument* document, bool, const QString&) { opened = document; });
    if (!opened)
        return morvFailure(aeerr::EventFailed);
    const bool converted = morvRunConvertJob(opened, arguments);
    // The conversion can close or destroy the document. The QPointer turns null on destruction,
    // and the document is closed here just when the controller still lists it and it is not closed
    // already, which avoids a second close.
    if (opened) {
        const std::vector<ZDocument*>& documents = ZDocumentController::sharedDocumentController()->documents();
        if (std::find(documents.begin(), documents.end(), opened.data()) != documents.end() && !opened->isClosed())
            opened->close();
    }
    return converted ? ZScriptAnswer() : morvFailure(aeerr::EventFailed);
}

ZScriptAnswer morvHandleMiniShellCommand(const PlistDict& arguments)
{
    const QString command = morvTextArgument(arguments, "withCommand");
    if (command.isEmpty())
        return morvFailure(aeerr::EventFailed);
    ZTerminalMonitor* terminal = ZTerminalMonitor::sharedTerminalMonitor();
    if (!terminal)
        return morvFailure(aeerr::EventFailed);
    // With "idle" true the command is handed to the terminal and the answer carries no output.
    // Otherwise the command runs as a script whose output is collected and becomes the result;
    // empty output gives an answer without a result.
    if (arguments.value("idle").boolean().value_or(false)) {
        terminal->runCommandInTerminal(nullptr, command, {});
        return {};
    }
    ZBShellScriptInfo info;
    info.setScript(command);
    QString output;
    terminal->runShellScriptInfoInTerminal(info, &output, nullptr, 0);
    return output.isEmpty() ? ZScriptAnswer() : morvResult(PlistValue(output));
}

// The readings' commands take the "convType" code as a number.
PlistDict morvLAAArguments(const PlistDict& arguments)
{
    // Passes the dictionary through as it is. Both callers keep the copy in a local variable
    // because the functions they call take its address.
    return arguments;
}

}  // namespace

// ---- descriptors and property-list values

PlistValue plistOfScriptDesc(const AEDesc& desc)
{
    // Lists and records are converted recursively, so nested values keep their shape. Descriptor
    // items count from 1, hence the loops run up to and including count(). Record keys become the
    // text of their four-character codes.
    if (desc.isList()) {
        PlistArray array;
        for (int64_t i = 1; i <= desc.count(); ++i)
            array.append(plistOfScriptDesc(*desc.itemAt(i)));
        return PlistValue(array);
    }
    if (desc.isRecord()) {
        PlistDict dict;
        for (int64_t i = 1; i <= desc.count(); ++i)
            dict.set(fourCCString(desc.keyAt(i)), plistOfScriptDesc(*desc.itemAt(i)));
        return PlistValue(dict);
    }
    switch (desc.type()) {
    case aetype::Null: return {};
    case aetype::Boolean:
    case aetype::True:
    case aetype::False: return PlistValue(desc.toBool().value_or(false));
    case aetype::SInt16:
    case aetype::SInt32:
    case aetype::SInt64:
    case aetype::UInt32: return PlistValue(desc.toInt64().value_or(0));
    case aetype::Float32:
    case aetype::Float64: return PlistValue(desc.toDouble().value_or(0));
    // Codes become plain integers, not text: 'aaaa' (0x61616161) arrives as 1633771873. A handler
    // that takes such an argument has to compare numbers.
    case aetype::Type:
    case aetype::Enumerated:
    case aetype::Keyword:
    case aetype::Signature: return PlistValue(int64_t(desc.toCode().value_or(0)));
    case aetype::FileURL:
    case aetype::Alias: return PlistValue(desc.toFilePath().value_or(QString()));
    default: break;
    }
    // Types without a case, text among them, are tried as strings; what has no string form becomes
    // a null value.
    if (const std::optional<QString> s = desc.toString())
        return PlistValue(*s);
    return {};
}

AEDesc scriptDescOfPlist(const PlistValue& value)
{
    // The counterpart of plistOfScriptDesc, though not an exact inverse: a file URL was turned
    // into a path and goes back as text, and a type code goes back as a number. Kinds without a
    // branch here give an empty descriptor.
    if (const PlistArray* array = value.array()) {
        AEDesc list = AEDesc::list();
        for (const PlistValue& v : *array)
            list.append(scriptDescOfPlist(v));
        return list;
    }
    if (const QString* s = value.string())
        return AEDesc::fromUTF8(*s);
    if (value.isBooleanType())
        return AEDesc::fromBool(value.boolean().value_or(false));
    if (value.isIntegerType()) {
        const int64_t n = value.integer().value_or(0);
        // The smaller type is used whenever the number fits: 2147483647 goes out as a 32-bit
        // integer, 2147483648 as a 64-bit one.
        return n >= INT32_MIN && n <= INT32_MAX ? AEDesc::fromInt32(int32_t(n)) : AEDesc::fromInt64(n);
    }
    if (value.isRealType())
        return AEDesc::fromDouble(value.real().value_or(0));
    return AEDesc();
}

PlistDict scriptArgumentsOfEvent(const AEDesc& event)
{
    PlistDict arguments;
    const MorvScriptCommand* command = morvCommandOfID(event.eventID());
    if (!command)
        return arguments;
    // Parameters not listed in the command's row are ignored, and listed ones that the event lacks
    // get no entry, so handlers can tell a missing argument with contains(). An object specifier
    // as the direct parameter gets no entry either, which an application command sees as a missing
    // argument.
    for (const MorvScriptParam& p : command->params)
        if (const AEDesc* v = event.param(p.code)) {
            // The direct parameter of a document command names the document.
            if (p.code == aekey::DirectObject && v->type() == aetype::ObjectSpecifier)
                continue;
            arguments.set(p.name, plistOfScriptDesc(*v));
        }
    return arguments;
}

void clearScriptVariables()
{
    // Afterwards a get of any name answers empty text, as for a name that was never set.
    morvScriptVariables().clear();
}

// ---- application commands

namespace {

// One level of the search: entries in listing order; below the top only those whose names
// begin with the name are looked at. The first prefix match is kept in `first`; an exact
// match ends the search.
bool morvSearchAppFolder(const QString& dir, const QString& name, int depth, QString* first, QString* exact)
{
    // Sorting by name fixes which prefix match comes first, so the same folder contents give the
    // same answer.
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString entryName = entry.fileName();
        if (entryName.startsWith(u'.'))
            continue;
        const bool matches = entryName.startsWith(name, Qt::CaseInsensitive);
        // At the top, folders with other names must still be entered, since the application may
        // lie inside them. For "Foo", both Utils/Foo.app and Utils/FooSuite/Foo.app can be found,
        // but Utils/Bar/Foo.app cannot, because Bar fails the prefix test below the top.
        if (depth > 0 && !matches)
            continue;
        const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(entry.absoluteFilePath());
        // Tested before the folder branch because an application can itself be a folder; it must
        // be taken as a result and not searched.
        const bool application = ref && ref->isApplicationWithSign(nullptr);
        if (entry.isDir() && !application) {
            // Linked folders are not entered (a link to its own folder would loop).
            if (entry.isSymLink())
                continue;
            // The depth limit allows three levels of entries, 0 to 2. The same two result pointers
            // go down, so a prefix match found in an earlier folder keeps its place over later
            // ones, while an exact match deeper down ends all levels at once.
            if (depth < 2 && morvSearchAppFolder(entry.absoluteFilePath(), name, depth + 1, first, exact))
                return true;
            continue;
        }
        if (!matches || !application)
            continue;
        const qsizetype dot = entryName.lastIndexOf(u'.');
        // The last extension is dropped, so "Foo.app" counts as an exact match for "foo". A
        // leading dot is no extension, hence dot > 0.
        const QString bare = dot > 0 ? entryName.left(dot) : entryName;
        if (entryName.compare(name, Qt::CaseInsensitive) == 0 || bare.compare(name, Qt::CaseInsensitive) == 0) {
            *exact = entry.absoluteFilePath();
            return true;
        }
        if (first->isEmpty())
            *first = entry.absoluteFilePath();
    }
    return false;
}

}  // namespace

QString findApplicationInFolder(const QString& folder, const QString& name)
{
    QString first, exact;
    if (name.isEmpty() || folder.isEmpty())
        return {};
    morvSearchAppFolder(folder, name, 0, &first, &exact);
    // An exact match wins even over a prefix match found earlier; both are empty when nothing
    // fits.
    return exact.isEmpty() ? first : exact;
}

QString findApplicationInApplicationsFolder(const QString& name)
{
    const QString folder = ZBFileRef::applicationsFolderPath();
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const qsizetype dot = name.lastIndexOf(u'.');
    // Cuts at the last dot, so "Foo.app" is searched as "Foo". A version is cut too: "Foo 2.1" is
    // searched as "Foo 2", which the prefix rule still matches to "Foo 2.1.app".
    const QString bare = dot > 0 ? name.left(dot) : name;
    const QString found = findApplicationInFolder(folder, bare);
    if (!found.isEmpty() && QFileInfo::exists(found))
        return found;
    // The desktop's application entries stand beside the folder.
    if (const ZBFileRefPtr entry = desktopEntryApplication(bare))
        return entry->filePath();
    return {};
}

ZScriptAnswer runApplicationScriptCommand(uint32_t eventID, const PlistDict& arguments)
{
    switch (eventID) {
    case fourCC("GetV"): {
        const QString name = morvTextArgument(arguments, "");
        if (name.isEmpty())
            return morvFailure(aeerr::ParamMissed);
        const auto it = morvScriptVariables().find(name);
        // An unset name is no error and answers empty text.
        return morvResult(it == morvScriptVariables().end() ? PlistValue(QString()) : it->second);
    }
    case fourCC("SetV"): {
        const QString name = morvTextArgument(arguments, "");
        // Tests that the argument exists, not its content, so that empty text, false and 0 can be
        // stored.
        if (name.isEmpty() || !arguments.contains("to"))
            return morvFailure(aeerr::ParamMissed);
        morvScriptVariables()[name] = arguments.value("to");
        return {};
    }
    case fourCC("DoMn"): {
        const QString path = morvTextArgument(arguments, "path");
        if (path.isEmpty())
            return morvFailure(aeerr::ParamMissed);
        // The item acts on the front document window, whether or not the program is active.
        ZBJobDocument* front = nullptr;
        // Takes the first job document in window order and skips documents of other classes. When
        // there is none, the last failed cast leaves front null.
        for (ZDocument* d : ZDocumentController::sharedDocumentController()->documentsInWindowOrder())
            if ((front = dynamic_cast<ZBJobDocument*>(d)))
                break;
        const bool done =
            jobHost() ? jobHost()->performMenuPath(path, front)
                      : performMenuPath(path, front ? qobject_cast<QWidget*>(front->windowForSheet()) : nullptr);
        return done ? ZScriptAnswer() : morvFailure(aeerr::EventFailed);
    }
    case fourCC("Conv"): return morvHandleConvertCommand(arguments);
    case fourCC("MShl"): return morvHandleMiniShellCommand(arguments);
    case fourCC("LAAv"): {
        QString error;
        const PlistDict a = morvLAAArguments(arguments);
        // Unavailable is a valid result, not a failure: the boolean is returned, and the reason
        // travels beside it as error text.
        ZScriptAnswer answer = morvResult(PlistValue(laaIsAvailable(&a, &error)));
        answer.errorText = error;
        return answer;
    }
    case fourCC("LAcv"): {
        QString error;
        const PlistDict a = morvLAAArguments(arguments);
        const PlistValue readings = laaConvert(&a, &error);
        // No readings at all is a failure. Otherwise the readings are returned, together with
        // whatever text the conversion put in error.
        if (readings.isNull())
            return morvFailure(aeerr::EventFailed, error);
        ZScriptAnswer answer = morvResult(readings);
        answer.errorText = error;
        return answer;
    }
    case fourCC("Mktx"): mktexlsrViaHelper(); return {};
    case fourCC("ScTX"): shellTeXGroupListHolder().rescanShellTeXGroups(); return {};
    case fourCC("TrmE"): {
        const QString path = morvTextArgument(arguments, "Path");
        if (path.isEmpty())
            return morvFailure(aeerr::EventFailed);
        const qsizetype slash = path.lastIndexOf(u'/');
        const qsizetype dot = path.lastIndexOf(u'.');
        // The dot must come after the last slash and not directly behind it. "/a/b.tex" has slash
        // 2 and dot 4, giving "/a/b"; "/a/.tex" (dot 3) and "/a.b/c" (dot before the slash) are
        // returned unchanged. Without a slash the index is -1, and the same test keeps ".tex"
        // whole.
        return morvResult(PlistValue(dot > slash + 1 ? path.left(dot) : path));
    }
    case fourCC("PrTx"):
    case fourCC("PrSc"): {
        QString result;
        // The one string serves both outcomes: the output after success, the error text after
        // failure.
        const bool done = eventID == fourCC("PrTx") ? processTextAppleEvent(arguments, &result)
                                                    : processScriptAppleEvent(arguments, &result);
        if (!done)
            return morvFailure(aeerr::EventFailed, result);
        return result.isEmpty() ? ZScriptAnswer() : morvResult(PlistValue(result));
    }
    default: return morvFailure(aeerr::EventNotHandled);
    }
}

PlistValue applicationScriptProperty(uint32_t code, int32_t* error)
{
    *error = 0;
    if (code == kMorvWorkingDirectory)
        return PlistValue(currentDirectoryPath());
    if (code == kMorvShellTeXPath)
        return PlistValue(shellTeXBinPath());
    *error = kMorvNoSuchObject;
    return {};
}

int32_t setApplicationScriptProperty(uint32_t code, const PlistValue& value)
{
    if (code == kMorvWorkingDirectory) {
        const QString* path = value.string();
        if (!path || path->isEmpty())
            return aeerr::ParamMissed;
        return changeCurrentDirectory(*path) ? 0 : aeerr::EventFailed;
    }
    // The code is known but read-only, so it gets its own error instead of the one for unknown
    // codes.
    if (code == kMorvShellTeXPath)
        return kMorvCantSetProperty;
    return kMorvNoSuchObject;
}

// ---- documents

QString documentPropertyKeyOfCode(uint32_t code)
{
    // An unknown code gives an empty key, which the get and set handlers answer with
    // kMorvNoSuchObject.
    for (const auto& [c, key] : kMorvDocProperties)
        if (c == code)
            return QString::fromLatin1(key);
    return {};
}

ZBDocument* documentOfScriptSpecifier(const AEDesc& specifier)
{
    if (specifier.type() != aetype::ObjectSpecifier)
        return nullptr;
    const AEDesc* want = specifier.param(aekey::Want);
    // toCode() is optional, and an empty one compares unequal, so a descriptor that holds no code
    // is refused here as well.
    if (!want || want->toCode() != fourCC("docu"))
        return nullptr;
    const AEDesc* form = specifier.param(aekey::Form);
    const AEDesc* selector = specifier.param(aekey::Selector);
    if (!form || !selector)
        return nullptr;
    const std::vector<ZBDocument*> documents = ZBDocumentList::allDocuments(true);
    std::vector<ZBDocument*> open;
    // Closed documents are dropped before counting, so that script indexes run over the open ones
    // without gaps.
    for (ZBDocument* d : documents)
        if (!d->isClosed())
            open.push_back(d);
    if (form->toCode() == fourCC("indx")) {
        const std::optional<int64_t> index = selector->toInt64();
        if (!index || *index == 0)
            return nullptr;
        const int64_t count = int64_t(open.size());
        // Script indexes count from 1, negative ones from the end. With three open documents, 1
        // gives 0, 3 gives 2 and -1 gives 2; 4 gives 3 and -4 gives -1, which the range check
        // refuses. Zero was refused above.
        const int64_t i = *index > 0 ? *index - 1 : count + *index;
        return i >= 0 && i < count ? open[size_t(i)] : nullptr;
    }
    if (form->toCode() == fourCC("name")) {
        const std::optional<QString> name = selector->toString();
        if (!name || name->isEmpty())
            return nullptr;
        // Two passes give the display name priority: a document whose file name or path matches is
        // returned just when no open document shows that name.
        for (ZBDocument* d : open)
            if (d->displayName() == *name)
                return d;
        for (ZBDocument* d : open)
            if (const ZBFileRefPtr f = d->fileRef(); f && (f->filePath() == *name || f->fileName() == *name))
                return d;
    }
    return nullptr;
}

PlistValue documentScriptProperty(ZBDocument& document, const QString& key)
{
    // Either pointer can be null, so each key checks the one it needs. A property that has no
    // value gives null, which the get handler still sends as a successful reply.
    ZBDocTextView* view = document.editView();
    ZBTeXJob* job = document.texJob();
    if (key == u"selection") {
        if (!view)
            return {};
        // With several selected ranges the first one is used; with none, an empty range stands in
        // and the text is empty.
        const std::vector<ZRange> ranges = view->selectedRanges();
        const ZRange r = ranges.empty() ? ZRange{} : ranges.front();
        return PlistValue(view->string().mid(qsizetype(r.location), qsizetype(r.length)));
    }
    if (key == u"selectedRangeInArrayFormat") {
        if (!view)
            return {};
        const std::vector<ZRange> ranges = view->selectedRanges();
        const ZRange r = ranges.empty() ? ZRange{} : ranges.front();
        return PlistValue(PlistArray{PlistValue(int64_t(r.location)), PlistValue(int64_t(r.length))});
    }
    if (key == u"documentKind" || key == u"kind")
        return PlistValue(docKindName(document.docType()));
    if (key == u"encodingType")
        return document.encoding() ? PlistValue(document.encoding()->name()) : PlistValue();
    if (key == u"TeXFormat") {
        if (!job)
            return {};
        const ZBTeXFormatRef format = job->texFormat();
        return format ? PlistValue(titleOfTeXFormat(*format, true)) : PlistValue();
    }
    if (key == u"DVIViewer")
        return job ? PlistValue(job->viewer()) : PlistValue();
    const ZBFileRefPtr file = document.fileRef();
    if (key == u"absoluteFilePath")
        return file ? PlistValue(file->filePath()) : PlistValue();
    if (key == u"pathParts") {
        if (!file || file->filePath().isEmpty())
            return {};
        const QFileInfo info(file->filePath());
        const QString name = info.fileName();
        // Splits at the last dot: "/a/b.tar.gz" gives "/a", "b.tar", "gz", "b.tar.gz" and the full
        // path. A name such as ".profile" is all base, with an empty extension. Scripts read the
        // parts by position, so their order must stay.
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString base = dot > 0 ? name.left(dot) : name;
        const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
        return PlistValue(PlistArray{PlistValue(info.path()), PlistValue(base), PlistValue(extension), PlistValue(name),
                                     PlistValue(file->filePath())});
    }
    return {};
}

void setDocumentScriptProperty(ZBDocument& document, const QString& key, const PlistValue& value)
{
    // Returns no status: a value of the wrong type, an unknown name or a missing view or job
    // leaves the document as it was, and the set handler still reports success.
    ZBDocTextView* view = document.editView();
    ZBTeXJob* job = document.texJob();
    if (key == u"selection") {
        const QString* text = value.string();
        if (!text || !view)
            return;
        const std::vector<ZRange> ranges = view->selectedRanges();
        const ZRange r = ranges.empty() ? ZRange{} : ranges.front();
        view->insertString_atRange_smartFlag_undoKey(normalizedPastedString(*text), r, false,
                                                     QStringLiteral("Replace"));
        return;
    }
    if (key == u"selectedRangeInArrayFormat") {
        const PlistArray* pair = value.array();
        if (!pair || pair->size() != 2 || !(*pair)[0].isNumber() || !(*pair)[1].isNumber() || !view)
            return;
        // Read as unsigned numbers, then cut to the text.
        const uint64_t length = uint64_t(std::max<int64_t>(view->length(), 0));
        // The location is cut first, so length - location cannot wrap below zero. In a text of 10,
        // {8, 5} becomes {8, 2}. A location of -1 turns into a huge unsigned number and is cut to
        // 10, which puts an empty selection at the end.
        const uint64_t location = std::min(uint64_t((*pair)[0].integer().value_or(0)), length);
        const uint64_t count = std::min(uint64_t((*pair)[1].integer().value_or(0)), length - location);
        view->setSelectedRanges({ZRange{location, count}});
        return;
    }
    if (key == u"documentKind" || key == u"kind") {
        const QString* name = value.string();
        if (!name || name->isEmpty())
            return;
        // Walks the kind numbers from kDocKindTeX to kDocKindC and compares names without regard
        // to case. A kind numbered outside that range cannot be set by a script.
        for (int kind = kDocKindTeX; kind <= kDocKindC; ++kind)
            if (name->compare(docKindName(kind), Qt::CaseInsensitive) == 0) {
                document.setDocType(kind);
                return;
            }
        return;
    }
    if (key == u"encodingType") {
        const QString* name = value.string();
        if (!name)
            return;
        if (const ZBEncoding* encoding = ZBEncoding::encodingWithName(*name))
            document.setEncoding(encoding);
        return;
    }
    if (key == u"TeXFormat") {
        const QString* title = value.string();
        if (!title || title->isEmpty() || !job)
            return;
        QString text = *title;
        // A title may carry the shell group's name and a colon in front; the lookup gets the title
        // without them.
        const QString shell = shellGroupName() + u':';
        if (text.startsWith(shell))
            text = text.mid(shell.size());
        const ZBTeXFormatRef format = texFormatFromTitle(QString(), text);
        if (format && format->isValid())
            job->setJobFlag_format_viewer(nullptr, format, nullptr);
        return;
    }
    if (key == u"DVIViewer") {
        const QString* name = value.string();
        if (name && !name->isEmpty() && job)
            job->setJobFlag_format_viewer(nullptr, nullptr, name);
        return;
    }
}

ZScriptAnswer runDocumentScriptCommand(ZBDocument& document, uint32_t eventID, const PlistDict& arguments)
{
    ZBTeXJob* job = document.texJob();
    switch (eventID) {
    case fourCC("Rvrt"): document.revert_ToSaved(); return {};
    case fourCC("Cmpl"):
    case fourCC("Typs"): {
        if (!job)
            return morvFailure(aeerr::EventFailed);
        // A ZError is logged instead of shown, and the script gets a plain failure without its
        // text. Other exceptions are not caught here.
        try {
            job->doJob_request(eventID == fourCC("Cmpl") ? kJobCompile : kJobTypeset, document.fileRef());
        } catch (const ZError& e) {
            e.logToConsole(false);
            return morvFailure(aeerr::EventFailed);
        }
        return {};
    }
    case fourCC("ScLg"): {
        if (!job)
            return morvFailure(aeerr::EventFailed);
        try {
            // Two failures are kept apart: a false return answers FileNotFound, a thrown ZError
            // answers EventFailed after an alert for the document's window.
            if (!job->scanLogFile(true))
                return morvFailure(aeerr::FileNotFound);
        } catch (const ZError& e) {
            e.alertForWindow(document.windowForSheet());
            return morvFailure(aeerr::EventFailed);
        }
        return {};
    }
    case fourCC("ShLg"):
        if (!job || !job->canOpenLog())
            return morvFailure(aeerr::FileNotFound);
        job->openLog();
        return {};
    case fourCC("PrFl"): {
        QString error;
        if (!ZBScriptJob(&document).processFileAEWithArg_error(arguments, &error))
            return morvFailure(aeerr::EventFailed, error);
        return {};
    }
    default: return morvFailure(aeerr::EventNotHandled);
    }
}

// ---- the event link

namespace {

OSErr answerMorvScript(const ZScriptAnswer& answer, AEDesc& reply)
{
    // A result is sent just for error 0, but error text is sent in either case, which lets a
    // successful answer carry a remark. The code is narrowed to OSErr on return, so values put
    // into an answer must fit that type.
    if (!answer.result.isNull() && answer.error == 0)
        reply.putParam(aekey::DirectObject, scriptDescOfPlist(answer.result));
    if (!answer.errorText.isEmpty())
        reply.putParam(aekey::ErrorString, AEDesc::fromUTF8(answer.errorText));
    return OSErr(answer.error);
}

}  // namespace

void installEditorScripting()
{
    ZAEBus& bus = ZAEBus::shared();
    for (const MorvScriptCommand& command : morvScriptCommands()) {
        // Copied so that each handler holds its own id by value; the handlers run long after this
        // loop has ended.
        const FourCharCode id = command.id;
        if (isMorvDocumentCommand(id)) {
            bus.installHandler(kMorvScriptClass, id, [id](const AEDesc& event, AEDesc& reply) {
                const AEDesc* direct = event.param(aekey::DirectObject);
                ZBDocument* document = direct ? documentOfScriptSpecifier(*direct) : nullptr;
                // A missing direct parameter and one that leads to no open document get different
                // errors, so a script can tell them apart.
                if (!direct)
                    return OSErr(aeerr::ParamMissed);
                if (!document)
                    return kMorvNoSuchObject;
                return answerMorvScript(runDocumentScriptCommand(*document, id, scriptArgumentsOfEvent(event)), reply);
            });
        } else {
            bus.installHandler(kMorvScriptClass, id, [id](const AEDesc& event, AEDesc& reply) {
                return answerMorvScript(runApplicationScriptCommand(id, scriptArgumentsOfEvent(event)), reply);
            });
        }
    }
    bus.installHandler(fourCC("core"), fourCC("getd"), [](const AEDesc& event, AEDesc& reply) {
        const AEDesc* direct = event.param(aekey::DirectObject);
        FourCharCode property = 0;
        const AEDesc* container = nullptr;
        if (!direct || !propertyOfSpecifier(*direct, &property, &container))
            return OSErr(aeerr::ParamMissed);
        // A property with a container belongs to a document; without one it belongs to the
        // application. A container that is not a document specifier resolves to null and is
        // answered as no such object.
        if (container) {
            ZBDocument* document = documentOfScriptSpecifier(*container);
            if (!document)
                return kMorvNoSuchObject;
            const QString key = documentPropertyKeyOfCode(property);
            if (key.isEmpty())
                return kMorvNoSuchObject;
            const PlistValue value = documentScriptProperty(*document, key);
            reply.putParam(aekey::DirectObject, scriptDescOfPlist(value));
            return OSErr(aeerr::NoErr);
        }
        int32_t error = 0;
        const PlistValue value = applicationScriptProperty(property, &error);
        // An unknown application property leaves the reply without a direct parameter and returns
        // the code alone.
        if (error == 0)
            reply.putParam(aekey::DirectObject, scriptDescOfPlist(value));
        return OSErr(error);
    });
    bus.installHandler(fourCC("core"), fourCC("setd"), [](const AEDesc& event, AEDesc&) {
        const AEDesc* direct = event.param(aekey::DirectObject);
        const AEDesc* data = event.param(fourCC("data"));
        FourCharCode property = 0;
        const AEDesc* container = nullptr;
        if (!direct || !data || !propertyOfSpecifier(*direct, &property, &container))
            return OSErr(aeerr::ParamMissed);
        if (container) {
            ZBDocument* document = documentOfScriptSpecifier(*container);
            if (!document)
                return kMorvNoSuchObject;
            const QString key = documentPropertyKeyOfCode(property);
            if (key.isEmpty())
                return kMorvNoSuchObject;
            // These two derive from the document's file and are refused here, because
            // setDocumentScriptProperty has no way to report an error.
            if (key == u"pathParts" || key == u"absoluteFilePath")
                return kMorvCantSetProperty;
            setDocumentScriptProperty(*document, key, plistOfScriptDesc(*data));
            return OSErr(aeerr::NoErr);
        }
        return OSErr(setApplicationScriptProperty(property, plistOfScriptDesc(*data)));
    });
}
