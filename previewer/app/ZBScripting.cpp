#include "ZBScripting.h"

#include "AEBus.h"
#include "AEErrors.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBFileRef.h"
#include "ZDVISourceSync.h"

#include <QUrl>

namespace {

constexpr AEEventClass kGalvoraClass = fourCC("gVlv");
constexpr AEEventID kFindRoughly = fourCC("FndR");
constexpr AEEventID kCloseWindow = fourCC("ClsW");
constexpr FourCharCode kDVIsProperty = fourCC("DVIs");
constexpr OSErr kNoSuchObject = -1728;

enum class ArgKind { Text, Number, Flag };
struct ArgCode {
    FourCharCode code;
    const char* key;
    ArgKind kind;
};
// The editor's parameter codes and the scripting keys of the find.
const ArgCode kFindArguments[] = {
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
};

// A source line or a count: a number, or text that reads as one.
std::optional<int64_t> numberOfDesc(const AEDesc& desc)
{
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
    application->reset();
    const AEDesc* pid = event.attribute(aekey::SenderPID);
    const std::optional<int64_t> number = pid ? pid->toInt64() : std::nullopt;
    if (!number)
        return;
    const std::optional<AEProcessInfo> info = ZAEBus::shared().processInfo(*number);
    if (!info || info->signature == 0)
        return;
    *signature = info->signature;
    const QString bundle = info->bundlePath.isEmpty() ? info->executablePath : info->bundlePath;
    if (!bundle.isEmpty())
        *application = ZBFileRef::fileRefWithPath(bundle);
}

}  // namespace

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
    if (!dviPath->isEmpty())
        arguments.set("inDvi", *dviPath);
    return arguments;
}

int handleFindRoughlyEvent(const AEDesc& event)
{
    QString path;
    const PlistDict arguments = findArgumentsOfEvent(event, &path);
    if (path.isEmpty())
        return aeerr::ParamMissed;
    uint32_t signature = 0;
    ZBFileRefPtr caller;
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
        for (int64_t i = 1; i <= direct->count(); ++i)
            paths.push_back(pathOfDesc(*direct->itemAt(i)));
    } else {
        paths.push_back(pathOfDesc(*direct));
    }
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        if (ZBDocument* document = ZBDocument::documentWithFRef(ZBFileRef::fileRefWithPath(path)))
            if (QWidget* window = document->window())
                window->close();  // as its close button: the window state is kept
    }
}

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

void installPreviewerScripting()
{
    ZAEBus& bus = ZAEBus::shared();
    bus.installHandler(kGalvoraClass, kFindRoughly, [](const AEDesc& event, AEDesc& reply) {
        const int result = handleFindRoughlyEvent(event);
        reply.putParam(aekey::DirectObject, AEDesc::fromInt32(result));
        return OSErr(result);
    });
    bus.installHandler(kGalvoraClass, kCloseWindow, [](const AEDesc& event, AEDesc&) {
        handleCloseWindowEvent(event);
        return OSErr(aeerr::NoErr);
    });
    bus.installHandler(fourCC("core"), fourCC("getd"), [](const AEDesc& event, AEDesc& reply) {
        const AEDesc* direct = event.param(aekey::DirectObject);
        const AEDesc* selector = direct ? direct->param(aekey::Selector) : nullptr;
        const std::optional<FourCharCode> property = selector ? selector->toCode() : std::nullopt;
        if (!property)
            return OSErr(aeerr::ParamMissed);
        if (*property == kDVIsProperty) {
            reply.putParam(aekey::DirectObject, dvisList());
            return OSErr(aeerr::NoErr);
        }
        return kNoSuchObject;
    });
}
