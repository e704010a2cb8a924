/*
 * Answers the Apple events by which scripts and editors drive the previewer. One handler for each
 * event is registered on the shared bus; it decodes the event's descriptors into plain values or a
 * dictionary, finds the document meant and leaves the work to it. For getting and setting, a
 * property specifier is taken apart first: with a container it concerns a document, without one
 * the program itself. Outcomes go back as error codes, and the find and PDF commands also put a
 * result or a message in the reply.
 */
#include "ZBScripting.h"
#include "ZBPrintPrefWindow.h"

#include "AEBus.h"
#include "AEErrors.h"
#include "ZBAEHelpers.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBFileRef.h"
#include "ZBDrawManager.h"
#include "ZBPDFWrite.h"
#include "ZDVIBook.h"
#include "ZDVISourceSync.h"
#include "ZPreviewPrefFile.h"
#include "TeXBinFolders.h"
#include "ZTFMFinders.h"

#include <QFileInfo>
#include <QUrl>

namespace {

constexpr AEEventClass kGalvoraClass = fourCC("gVlv");
constexpr AEEventID kFindRoughly = fourCC("FndR");
constexpr AEEventID kCloseWindow = fourCC("ClsW");
constexpr FourCharCode kDVIsProperty = fourCC("DVIs");
constexpr AEEventID kReopen = fourCC("ReOp");
constexpr AEEventID kGeneratePDF = fourCC("GPDF");
constexpr FourCharCode kTeXBinProperty = fourCC("TXbn");
constexpr FourCharCode kDocumentClass = fourCC("docu");
constexpr OSErr kNoSuchObject = -1728;
constexpr OSErr kCantSetProperty = -10003;

// Properties of a document.
constexpr FourCharCode kLandscape = fourCC("LdSc");
constexpr FourCharCode kPaperName = fourCC("PpNm");
constexpr FourCharCode kPaperWidth = fourCC("PpWd");
constexpr FourCharCode kPaperHeight = fourCC("PpHt");
constexpr FourCharCode kJumpsToURL = fourCC("JmpU");

enum class ArgKind { Text, Number, Flag };
// One row of the find's table: the event parameter to look for, the key it is stored under and the
// conversion it gets. A new argument needs only a new row.
struct ArgCode {
    FourCharCode code;
    const char* key;
    ArgKind kind;
};
// The editor's parameter codes and the scripting keys of the find.
const ArgCode kFindArguments[] = {
    // clang-format off
    {aekey::DirectObject, "", ArgKind::Text},
    {fourCC("Text"), "text", ArgKind::Text},
    {fourCC("Prev"), "previousText", ArgKind::Text},
    {fourCC("SlLn"), "selectedLength", ArgKind::Number},
    {fourCC("Selc"), "selecting", ArgKind::Flag},
    {fourCC("FndO"), "reopen", ArgKind::Flag},
    {fourCC("At  "), "withSource", ArgKind::Text},
    {fourCC("FndB"), "startLine", ArgKind::Number},
    {fourCC("FndE"), "untilLine", ArgKind::Number},
    {fourCC("SrcL"), "sourceLine", ArgKind::Number},
    // clang-format on
};

// A source line or a count: a number, or text that reads as one.
std::optional<int64_t> numberOfDesc(const AEDesc& desc)
{
    // The descriptor's own number wins and text is tried after it, so " 42 " gives 42 while "4x"
    // gives nothing.
    if (const std::optional<int64_t> n = desc.toInt64())
        return n;
    if (const std::optional<QString> s = desc.toString()) {
        bool ok = false;
        const qlonglong v = s->trimmed().toLongLong(&ok);
        if (ok)
            return int64_t(v);
    }
    return std::nullopt;
}

// A path string, a file URL or a file descriptor; empty for anything else.
QString pathOfDesc(const AEDesc& desc)
{
    // The file descriptor is tried first, then text that starts with a slash, then a file URL. A
    // relative name such as "a.dvi" matches none of them and gives an empty path.
    if (const std::optional<QString> p = desc.toFilePath(); p && !p->isEmpty())
        return *p;
    if (const std::optional<QString> s = desc.toString()) {
        if (s->startsWith(u'/'))
            return *s;
        const QUrl url(*s);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

// The application of the sender, found by its process: its signature and bundle.
void senderOfEvent(const AEDesc& event, uint32_t* signature, ZBFileRefPtr* application)
{
    *signature = 0;
    // Both results are cleared before anything is looked up, so every early return leaves
    // signature 0 and no application.
    application->reset();
    const AEDesc* pid = event.attribute(aekey::SenderPID);
    const std::optional<int64_t> number = pid ? pid->toInt64() : std::nullopt;
    if (!number)
        return;
    const std::optional<AEProcessInfo> info = ZAEBus::shared().processInfo(*number);
    if (!info || info->signature == 0)
        return;
    *signature = info->signature;
    // A process without a bundle is represented by its executable.
    const QString bundle = info->bundlePath.isEmpty() ? info->executablePath : info->bundlePath;
    if (!bundle.isEmpty())
        *application = ZBFileRef::fileRefWithPath(bundle);
}

}  // namespace

// Resolves a document specifier by position or by name. Another class, another form, a missing
// part or no match gives null, which the handlers answer with kNoSuchObject.
ZBDocument* documentOfSpecifier(const AEDesc& spec)
{
    if (spec.type() != aetype::ObjectSpecifier)
        return nullptr;
    const AEDesc* want = spec.param(aekey::Want);
    if (!want || want->toCode() != kDocumentClass)
        return nullptr;
    const AEDesc* form = spec.param(aekey::Form);
    const AEDesc* selector = spec.param(aekey::Selector);
    const std::optional<FourCharCode> how = form ? form->toCode() : std::nullopt;
    if (!how || !selector)
        return nullptr;
    const std::vector<ZBDocument*>& documents = ZBDocument::documents();
    if (*how == fourCC("indx")) {
        const std::optional<int64_t> index = selector->toInt64();
        if (!index || *index == 0)
            return nullptr;
        const int64_t count = int64_t(documents.size());
        // Positions count from 1, negative ones from the end. With three documents, 1 gives slot 0
        // and -1 gives 3 - 1 = slot 2, while 4 and -4 give 3 and -1 and fail the range check.
        const int64_t at = *index > 0 ? *index - 1 : count + *index;
        return at >= 0 && at < count ? documents[size_t(at)] : nullptr;
    }
    if (*how == fourCC("name")) {
        const std::optional<QString> name = selector->toString();
        if (!name)
            return nullptr;
        // The name may be the displayed one or the full file path; when several documents match,
        // the first in the list is taken.
        for (ZBDocument* d : documents)
            if (d->displayName() == *name || (d->fileRef() && d->fileRef()->filePath() == *name))
                return d;
    }
    return nullptr;
}

// The error is set on every path, so the caller need not initialize it; the returned value counts
// only when it is NoErr.
AEDesc documentPropertyValue(ZBDocument& document, FourCharCode property, OSErr* error)
{
    *error = aeerr::NoErr;
    const ZPrintInfo& info = document.printInfo();
    switch (property) {
    case kLandscape: return AEDesc::fromBool(info.isLandscape());
    case kPaperName: {
        // A document without a paper name answers with empty text, not with an error.
        const QString* name = info.dictionary().string_ForKey(ZPrintKey::PaperName);
        return AEDesc::fromUTF8(name ? *name : QString());
    }
    case kPaperWidth: return AEDesc::fromDouble(info.effectivePaperSize().width());
    case kPaperHeight: return AEDesc::fromDouble(info.effectivePaperSize().height());
    default: break;
    }
    *error = kNoSuchObject;
    return AEDesc();
}

OSErr setDocumentProperty(ZBDocument& document, FourCharCode property, const AEDesc& value)
{
    // The changes go into a copy, and the document gets it only at the end, so a value that cannot
    // be converted leaves the document as it was.
    ZPrintInfo info = document.printInfo();
    switch (property) {
    case kLandscape: {
        const std::optional<int64_t> n = value.toInt64();
        const std::optional<bool> b = value.toBool();
        if (!n && !b)
            return aeerr::ParamMissed;
        // A number is stored as it came; a boolean is used only when there is no number, true as 1
        // and false as 0.
        info.dictionary().set(ZPrintKey::Orientation, n ? *n : int64_t(*b ? 1 : 0));
        break;
    }
    case kPaperName: {
        const std::optional<QString> name = value.toString();
        if (!name)
            return aeerr::ParamMissed;
        info.dictionary().set(ZPrintKey::PaperName, *name);
        break;
    }
    case kPaperWidth:
    case kPaperHeight: {
        // The negated comparison below also turns away NaN, which a plain "less or equal" would
        // let through. Such a value changes nothing, yet the command reports success.
        const std::optional<double> v = value.toDouble();
        if (!v)
            return aeerr::ParamMissed;
        // Sizes of a point or less are no paper.
        if (!(*v > 1.0))
            return aeerr::NoErr;
        // Only one side changes and the other is carried over: a width of 500 on a 612 by 792
        // sheet gives 500 by 792.
        const QSizeF size = info.effectivePaperSize();
        info.setPaperSize(property == kPaperWidth ? QSizeF(*v, size.height()) : QSizeF(size.width(), *v));
        break;
    }
    case kJumpsToURL: {
        const std::optional<bool> b = value.toBool();
        if (!b)
            return aeerr::ParamMissed;
        // This is kept by the document itself and not in the print settings, so it returns before
        // they are written back.
        document.setJumpsToURL(*b);
        return aeerr::NoErr;
    }
    default: return kCantSetProperty;
    }
    document.setPrintInfo(info);
    // The manager gets the settings the document now holds, not the local copy, so this has to
    // come after setPrintInfo.
    if (ZBDrawManager* manager = document.drawManager())
        manager->checkPrintInfo_isInitial(&document.printInfo(), false);
    return aeerr::NoErr;
}

bool receiveShellTeXPath(const QString& path)
{
    return ZBPrintPrefWindow::receiveShellTeXPath(path);
}

// Collects the find's arguments. A parameter that is absent or does not convert leaves its key out
// instead of standing there as 0 or empty, and a later row with the same key would replace an
// earlier value.
PlistDict findArgumentsOfEvent(const AEDesc& event, QString* dviPath)
{
    PlistDict arguments;
    for (const ArgCode& a : kFindArguments) {
        const AEDesc* v = event.param(a.code);
        if (!v)
            continue;
        switch (a.kind) {
        case ArgKind::Text:
            if (const std::optional<QString> s = v->toString())
                arguments.set(a.key, *s);
            break;
        case ArgKind::Number: {
            // Lines come as the editor writes them (eight bytes under a 32-bit type too).
            std::optional<int64_t> n = sourceLineFromParam(event, a.code);
            // The general conversion is only the second choice; it lets a line number sent as text
            // through.
            if (!n)
                n = numberOfDesc(*v);
            if (n)
                arguments.set(a.key, *n);
            break;
        }
        case ArgKind::Flag:
            if (const std::optional<bool> b = v->toBool())
                arguments.set(a.key, *b);
            break;
        }
    }
    const AEDesc* dvi = event.param(fourCC("iDvi"));
    *dviPath = dvi ? pathOfDesc(*dvi) : QString();
    // The DVI path goes out twice: to the caller, who finds or opens the document by it, and among
    // the arguments for the find.
    if (!dviPath->isEmpty())
        arguments.set("inDvi", *dviPath);
    return arguments;
}

// Runs a find from outside: the document is looked up among the open ones and opened only if it is
// not there. Returns 0 when the find succeeds, ParamMissed without a usable DVI path, and
// EventFailed when the document does not open or the find fails.
int handleFindRoughlyEvent(const AEDesc& event)
{
    QString path;
    const PlistDict arguments = findArgumentsOfEvent(event, &path);
    if (path.isEmpty())
        return aeerr::ParamMissed;
    uint32_t signature = 0;
    ZBFileRefPtr caller;
    // The sender goes along to the find; if it cannot be identified the signature is 0 and the
    // reference is null, and the find still runs.
    senderOfEvent(event, &signature, &caller);
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    ZBDocument* document = ZBDocument::documentWithFRef(file);
    // Opening is synchronous here: the answer is the find's real result.
    if (!document)
        document = ZBDocumentController::openDocumentWithoutAlert(path);
    if (!document)
        return aeerr::EventFailed;
    return document->findWithArguments_callerSign_callerFRef(arguments, signature, caller) ? 0 : aeerr::EventFailed;
}

void handleCloseWindowEvent(const AEDesc& event)
{
    const AEDesc* direct = event.param(aekey::DirectObject);
    if (!direct)
        return;
    std::vector<QString> paths;
    if (direct->isList()) {
        // Items of a descriptor list are counted from 1, so the last index is the count itself.
        for (int64_t i = 1; i <= direct->count(); ++i)
            paths.push_back(pathOfDesc(*direct->itemAt(i)));
    } else {
        paths.push_back(pathOfDesc(*direct));
    }
    // Each path is looked up only when its turn comes, so no document pointer is held across the
    // closing of an earlier window. Paths that could not be read, and files with no open document,
    // are passed over.
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        if (ZBDocument* document = ZBDocument::documentWithFRef(ZBFileRef::fileRefWithPath(path)))
            if (QWidget* window = document->window())
                window->close();  // as its close button: the window state is kept
    }
}

// Builds a list of lists, one for each document with paths: the first path as a file descriptor,
// the rest as text. Documents without paths are skipped, so a place in this list need not be the
// document's position in a specifier.
AEDesc dvisList()
{
    AEDesc list = AEDesc::list();
    for (ZBDocument* document : ZBDocument::documents()) {
        const std::optional<QStringList> paths = document->dviPathList();
        if (!paths || paths->isEmpty())
            continue;
        AEDesc item = AEDesc::list();
        item.append(AEDesc::fromFilePath(paths->first()));
        for (qsizetype i = 1; i < paths->size(); ++i)
            item.append(AEDesc::fromUTF8(paths->at(i)));
        list.append(item);
    }
    return list;
}

// Registers the handlers on the shared bus. They capture nothing and look documents up anew for
// each event, so they keep no pointer to a document that may have closed.
void installPreviewerScripting()
{
    ZAEBus& bus = ZAEBus::shared();
    bus.installHandler(kGalvoraClass, kFindRoughly, [](const AEDesc& event, AEDesc& reply) {
        const int result = handleFindRoughlyEvent(event);
        // The same number goes into the reply and back as the handler's error code, so a sender
        // can read the outcome in either place.
        reply.putParam(aekey::DirectObject, AEDesc::fromInt32(result));
        return OSErr(result);
    });
    bus.installHandler(kGalvoraClass, kCloseWindow, [](const AEDesc& event, AEDesc&) {
        handleCloseWindowEvent(event);
        return OSErr(aeerr::NoErr);
    });
    bus.installHandler(fourCC("core"), fourCC("getd"), [](const AEDesc& event, AEDesc& reply) {
        const AEDesc* direct = event.param(aekey::DirectObject);
        FourCharCode property = 0;
        const AEDesc* container = nullptr;
        if (!direct || !propertyOfSpecifier(*direct, &property, &container))
            return OSErr(aeerr::ParamMissed);
        // A container means the property belongs to something, and here that can only be a
        // document; the program's own properties come without one.
        if (container) {
            ZBDocument* document = documentOfSpecifier(*container);
            if (!document)
                return kNoSuchObject;
            OSErr error = aeerr::NoErr;
            // The value is put in the reply only on success; on an error the reply stays without a
            // direct object.
            const AEDesc value = documentPropertyValue(*document, property, &error);
            if (error == aeerr::NoErr)
                reply.putParam(aekey::DirectObject, value);
            return error;
        }
        if (property == kDVIsProperty) {
            reply.putParam(aekey::DirectObject, dvisList());
            return OSErr(aeerr::NoErr);
        }
        if (property == kTeXBinProperty) {
            const QString path = texBinPath();
            // With no folder set the answer is an empty descriptor, so a script can tell it from a
            // path.
            reply.putParam(aekey::DirectObject, path.isEmpty() ? AEDesc() : AEDesc::fromUTF8(path));
            return OSErr(aeerr::NoErr);
        }
        return kNoSuchObject;
    });
    bus.installHandler(fourCC("core"), fourCC("setd"), [](const AEDesc& event, AEDesc&) {
        const AEDesc* direct = event.param(aekey::DirectObject);
        const AEDesc* data = event.param(fourCC("data"));
        FourCharCode property = 0;
        const AEDesc* container = nullptr;
        if (!direct || !data || !propertyOfSpecifier(*direct, &property, &container))
            return OSErr(aeerr::ParamMissed);
        if (container) {
            ZBDocument* document = documentOfSpecifier(*container);
            return document ? setDocumentProperty(*document, property, *data) : kNoSuchObject;
        }
        if (property == kTeXBinProperty) {
            // Lists and records are refused before any conversion to text. A folder that is not
            // accepted gives the same error as a missing value.
            const std::optional<QString> path = data->isList() || data->isRecord() ? std::nullopt : data->toString();
            return OSErr(path && receiveShellTeXPath(*path) ? aeerr::NoErr : aeerr::ParamMissed);
        }
        return kCantSetProperty;
    });
    bus.installHandler(kGalvoraClass, kReopen, [](const AEDesc& event, AEDesc&) {
        const AEDesc* direct = event.param(aekey::DirectObject);
        // The front document stands in only when the event names none. A direct object that
        // resolves to no document is an error, so a wrong name never reloads some other document.
        ZBDocument* document = direct ? documentOfSpecifier(*direct) : ZBDocument::frontDocument();
        if (!document)
            return kNoSuchObject;
        document->reopen();
        return OSErr(aeerr::NoErr);
    });
    bus.installHandler(kGalvoraClass, kGeneratePDF, [](const AEDesc& event, AEDesc& reply) {
        const AEDesc* direct = event.param(aekey::DirectObject);
        ZBDocument* document = direct ? documentOfSpecifier(*direct) : ZBDocument::frontDocument();
        if (!document)
            return kNoSuchObject;
        PlistDict arguments;
        const std::pair<FourCharCode, const char*> keys[] = {
            {fourCC("flnm"), "filename"}, {fourCC("Gnrt"), "generator"}, {fourCC("Page"), "pages"}};
        // Only parameters that are present and read as text are entered; the others leave their
        // keys out for the command to see.
        for (const auto& [code, key] : keys)
            if (const AEDesc* v = event.param(code))
                if (const std::optional<QString> text = v->toString())
                    arguments.set(key, *text);
        // A resolution that is not a number is passed on as text and not dropped, so the command
        // still sees that one was given.
        if (const AEDesc* dpi = event.param(fourCC("BDpi"))) {
            if (const std::optional<double> v = dpi->toDouble())
                arguments.set("bitMap dpi", *v);
            else
                arguments.set("bitMap dpi", dpi->toString().value_or(QString()));
        }
        // An empty result means success; any other text is the message that goes into the reply
        // beside the EventFailed code.
        const QString failure = handleGeneratePDFCommand(*document, arguments);
        if (failure.isEmpty())
            return OSErr(aeerr::NoErr);
        reply.putParam(aekey::ErrorString, AEDesc::fromUTF8(failure));
        return OSErr(aeerr::EventFailed);
    });
}
