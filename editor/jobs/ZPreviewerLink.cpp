/*
 * Finds the previewer on the event bus or by its file and drives it with Apple events. Opening,
 * finding and closing take a job file, derive its DVI with dviOfJob, and ask previewerState,
 * directly or through linkedProcess, how things stand; that call also renews link.appAlias, so the
 * state is worked out afresh for each request. gLink owns the one link. makePreviewerLink has to
 * run before installPreviewerLinkHooks, which otherwise leaves the host with empty hooks, and the
 * gWasRunning it records decides whether the previewer may be quit at the end.
 */
#include "ZPreviewerLink.h"

#include "AEBus.h"
#include "AEErrors.h"
#include "LaunchServices.h"
#include "PlistCodec.h"
#include "ZBAEHelpers.h"
#include "ZBCompanionFile.h"
#include "ZBDocDefaults.h"
#include "ZBJobDocument.h"
#include "ZError.h"
#include "ZMainPrefFile.h"
#include "ZBRoughFind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

namespace {

// The find and close events use the previewer's signature as their event class; the open and
// get-data events below keep the standard classes "aevt" and "core".
constexpr AEEventClass kGalvoraClass = kGalvoraSign;
constexpr AEEventID kFindID = fourCC("FndR");
constexpr AEEventID kCloseID = fourCC("ClsW");
constexpr FourCharCode kDVIsProperty = fourCC("DVIs");

// Sole owner of the link. The raw pointers handed out only borrow it and dangle after the next
// makePreviewerLink or deleteSharedPreviewerLink.
std::unique_ptr<ZPreviewerLink> gLink;
bool gWasRunning = false;
// Limits the version warning to the first open that finds an application; it is not reset when the
// link is replaced.
bool gVersionChecked = false;

// The running previewer: the program that serves events under its signature.
std::optional<AEProcessInfo> runningPreviewer()
{
    for (const AEProcessInfo& p : ZAEBus::shared().runningPrograms())
        if (p.signature == kGalvoraSign)
            return p;
    return std::nullopt;
}

// The running program started from the file.
std::optional<AEProcessInfo> processOfProgram(const ZBFileRef& program)
{
    for (const AEProcessInfo& p : ZAEBus::shared().runningPrograms()) {
        if (p.executablePath.isEmpty())
            continue;
        // Both sides are compared as file references, so isEqual decides and not the spelling of
        // the path.
        const ZBFileRefPtr exe = ZBFileRef::fileRefWithPath(p.executablePath);
        if (exe && exe->isEqual(&program))
            return p;
    }
    return std::nullopt;
}

// The file behind the alias, or null when there is no alias or its target is gone, so a non-null
// result existed a moment ago and can be started.
ZBFileRefPtr aliasTarget(ZPreviewerLink& link)
{
    if (!link.appAlias)
        return nullptr;
    ZBFileRefPtr target = link.appAlias->targetFRefResolvingWithMountFlag(false);
    return target && target->fileExists() ? target : nullptr;
}

// The process of the application the link stands for, in state 2.
std::optional<AEProcessInfo> linkedProcess(ZPreviewerLink& link)
{
    // This call must come first: it refreshes link.appAlias, which the next step resolves.
    if (previewerState(link) != kPreviewerRunning)
        return std::nullopt;
    // The process started from the linked file is preferred; the signature alone is the fallback
    // when no process reports that path.
    if (const ZBFileRefPtr app = aliasTarget(link))
        if (std::optional<AEProcessInfo> p = processOfProgram(*app))
            return p;
    return runningPreviewer();
}

ZBFileRefPtr dviOfJob(const ZBFileRefPtr& jobFile)
{
    return jobFile ? companionFile(jobFile, QStringLiteral("dvi")) : nullptr;
}

// Each open DVI of the previewer with the sources its specials name; empty when it does not
// answer.
std::optional<AEDesc> queryPreviewerDvis(ZPreviewerLink& link)
{
    const std::optional<AEProcessInfo> process = linkedProcess(link);
    if (!process)
        return std::nullopt;
    AEDesc event = AEDesc::event(fourCC("core"), fourCC("getd"), AEDesc::fromProcess(process->pid));
    event.putParam(aekey::DirectObject, AEDesc::propertySpecifier(kDVIsProperty));
    AEDesc reply;
    const uint32_t mode = aesendmode::WaitReply | aesendmode::CanInteract | aesendmode::CanSwitchLayer;
    // Blocks until the answer or the timeout. Two failures are told apart here: the event did not
    // get through, or it did and the reply carries an error.
    if (ZAEBus::shared().send(event, &reply, mode, kAEDefaultTimeout) != 0 || aeReplyError(reply) != 0)
        return std::nullopt;
    const AEDesc* list = reply.param(aekey::DirectObject);
    if (!list || !list->isList())
        return std::nullopt;
    // Returned by value, because the list belongs to the local reply and goes away with it.
    return *list;
}

}  // namespace

ZPreviewerLink* sharedPreviewerLink()
{
    return gLink.get();
}

// Pointers from an earlier call become invalid here. The state query does two jobs: it tells
// whether the previewer already runs and fills the new link's alias.
ZPreviewerLink* makePreviewerLink(const ZBFileRefPtr& application)
{
    if (gLink)
        releasePreviewerLink(gLink.get());
    gLink = std::make_unique<ZPreviewerLink>();
    gLink->appFile = application;
    gWasRunning = previewerState(*gLink) == kPreviewerRunning;
    return gLink.get();
}

// Empties the link but does not free it; the memory stays with gLink. Null is accepted.
void releasePreviewerLink(ZPreviewerLink* link)
{
    if (!link)
        return;
    link->appFile.reset();
    link->appAlias.reset();
}

void deleteSharedPreviewerLink(bool quitPreviewer)
{
    if (!gLink)
        return;
    // The quit comes before the release, while the link still holds the files by which the process
    // is found.
    if (quitPreviewer)
        quitPreviewerAtQuit(*gLink);
    releasePreviewerLink(gLink.get());
    gLink.reset();
}

bool previewerWasRunning()
{
    return gWasRunning;
}

// Tries three sources in order: a running program with the previewer's signature, the application
// the alias remembers, then the configured file. Each success leaves appAlias pointing at the copy
// found, so callers can use aliasTarget right after a state other than not found.
int previewerState(ZPreviewerLink& link)
{
    if (const std::optional<AEProcessInfo> running = runningPreviewer()) {
        const ZBFileRefPtr app = ZBFileRef::fileRefWithPath(running->executablePath);
        // A running program whose file has been removed does not count, since no alias could be
        // made to it; the search goes on with the remembered files.
        if (app && app->fileExists()) {
            link.appAlias = ZBAlias::aliasWithFRef(app);
            return kPreviewerRunning;
        }
    }
    if (aliasTarget(link))
        return kPreviewerFound;
    // The alias is stale at this point. It is dropped before the configured file gets its turn, so
    // that a failure leaves nothing behind.
    link.appAlias.reset();
    if (link.appFile && link.appFile->fileExists()) {
        link.appAlias = ZBAlias::aliasWithFRef(link.appFile);
        return processOfProgram(*link.appFile) ? kPreviewerRunning : kPreviewerFound;
    }
    link.appFile.reset();
    return kPreviewerNotFound;
}

bool isPreviewerRunning(ZPreviewerLink& link)
{
    return previewerState(link) > kPreviewerFound;
}

bool previewerVersionIsTooOld(const QString& version)
{
    return !version.isNull() && compareVersionNumbers(version, QString::fromLatin1(kOldestPreviewerVersion)) < 0;
}

QString programShortVersion(const ZBFileRef& program)
{
    const QFileInfo info(program.filePath());
    // For a program at /usr/bin/Galvora this gives /usr/bin/../share/galvora/Info.plist: the
    // folder name is the program's file name in lower case.
    const QString plist = info.dir().absoluteFilePath(QStringLiteral("../share/") + info.fileName().toLower() +
                                                      QStringLiteral("/Info.plist"));
    QFile f(plist);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Reads at most 1 MiB (1 << 20 bytes), which bounds the work when the file is unexpectedly
    // large. A plist whose root is not a dictionary ends as a null version.
    const PlistReadResult r = readPlist(f.read(1 << 20));
    const PlistDict* dict = r.value.dict();
    const QString* version = dict ? dict->string_ForKey("CFBundleShortVersionString") : nullptr;
    return version ? *version : QString();
}

bool openDviInPreviewer(ZPreviewerLink& link, const ZBFileRefPtr& jobFile)
{
    const ZBFileRefPtr dvi = dviOfJob(jobFile);
    if (!dvi)
        return false;
    const int state = previewerState(link);
    if (state == kPreviewerNotFound)
        return false;
    const ZBFileRefPtr app = aliasTarget(link);
    if (!gVersionChecked && app) {
        // Set before the check, so the alert appears at most once per run. A version that is too
        // old only warns; the DVI is opened all the same.
        gVersionChecked = true;
        if (previewerVersionIsTooOld(programShortVersion(*app)))
            ZError(QStringLiteral("Galvora.Version")).alert();
    }
    if (state == kPreviewerRunning) {
        // The previewer can quit between the state query and this one. Without a process the code
        // falls through and starts the application with the file.
        if (const std::optional<AEProcessInfo> process = linkedProcess(link)) {
            AEDesc event = AEDesc::event(fourCC("aevt"), fourCC("odoc"), AEDesc::fromProcess(process->pid));
            AEDesc list = AEDesc::list();
            if (!appendFileToList(&list, *dvi))
                return false;
            event.putParam(aekey::DirectObject, list);
            // No reply is asked for, so true means the event was sent, not that the DVI is open.
            return ZAEBus::shared().send(event, nullptr, aesendmode::NoReply, kAEDefaultTimeout) == 0;
        }
    }
    // Started with the file, detached; the editor stays in front.
    return app && dvi->openWithApplication_flags(*app, 513);
}

bool fillForwardFindEvent(AEDesc& event, const QString& dviPath, const ZBTeXFindSpec& spec)
{
    // The DVI path is the one parameter the event cannot do without; failures of the later ones
    // are not reported.
    if (!putTextParam(&event, fourCC("iDvi"), dviPath))
        return false;
    // Null means "not given" and leaves the parameter out, while an empty but non-null string is
    // still sent.
    if (!spec.prevStr.isNull())
        putTextParam(&event, fourCC("Prev"), spec.prevStr);
    if (!spec.mainStr.isNull())
        putTextParam(&event, fourCC("Text"), spec.mainStr);
    if (spec.selectedLength != 0) {
        // The parameter is a signed 32-bit number, so a longer selection is capped: 3000000000 is
        // sent as 2147483647.
        const int32_t length = int32_t(std::min<uint64_t>(spec.selectedLength, INT32_MAX));
        putParamPtr(&event, fourCC("SlLn"), aetype::SInt32, &length, 4);
    }
    const uint8_t selected = spec.isSelected ? 1 : 0;
    putParamPtr(&event, fourCC("Selc"), aetype::Boolean, &selected, 1);
    const uint8_t reopen = spec.needsReopen ? 1 : 0;
    putParamPtr(&event, fourCC("FndO"), aetype::Boolean, &reopen, 1);
    if (!spec.srcPath.isEmpty())
        putTextParam(&event, fourCC("At  "), spec.srcPath);
    if (!spec.srcLineRange.isNotFound()) {
        // The range goes out as its first line and the line after its last: location 12 with
        // length 3 gives FndB 12 and FndE 15.
        const ZRange lines = spec.srcLineRange;
        putSourceLineParam(event, fourCC("FndB"), int64_t(lines.location), kEditorSourceLineType);
        // An open end stays open: the line after the last is then "none" too.
        const uint64_t after = lines.length == NSNotFound ? NSNotFound : lines.location + lines.length;
        putSourceLineParam(event, fourCC("FndE"), int64_t(after), kEditorSourceLineType);
    }
    return true;
}

bool sendFindToPreviewer(ZPreviewerLink& link, const ZBFileRefPtr& jobFile, const ZBTeXFindSpec& spec,
                         bool bringToFront, int sendMode, int16_t* returnID)
{
    const ZBFileRefPtr dvi = dviOfJob(jobFile);
    if (!dvi)
        return false;
    const int state = previewerState(link);
    if (state == kPreviewerNotFound)
        return false;
    if (state == kPreviewerFound) {
        // Started without waiting: the find goes once it serves events, at the next attempt.
        const ZBFileRefPtr app = aliasTarget(link);
        if (app)
            app->openAsApplicationWithSyncFlag(false);
        // Right after the start the program is usually not on the bus yet. The caller then gets
        // false and has to send the find again.
        if (!runningPreviewer())
            return false;
    }
    AEDesc event;
    // Addressed by signature and not by process, unlike the open and close events.
    createAppleEventToSignature(kGalvoraSign, kGalvoraClass, kFindID, &event);
    if (!fillForwardFindEvent(event, dvi->filePath(), spec))
        return false;
    bool sent = false;
    // Only the low two bits select the mode, so 0 and 1 both land in the default case and a value
    // such as 6 acts as 2.
    switch (sendMode & 3) {
    case kFindSendQueued: {
        const uint32_t mode = aesendmode::NoReply;
        sent = ZAEBus::shared().send(event, nullptr, mode, kAEDefaultTimeout) == 0;
        if (sent && returnID) {
            // The identifier is read from the event after it was sent; the caller gets 0 when the
            // event has none.
            const AEDesc* id = event.attribute(aekey::ReturnID);
            const std::optional<int64_t> n = id ? id->toInt64() : std::nullopt;
            *returnID = int16_t(n.value_or(0));
        }
        break;
    }
    case kFindSendWait: {
        AEDesc reply;
        const uint32_t mode = aesendmode::WaitReply | aesendmode::CanInteract | aesendmode::CanSwitchLayer;
        sent = ZAEBus::shared().send(event, &reply, mode, kAEDefaultTimeout) == 0 && int16_t(aeReplyError(reply)) == 0;
        break;
    }
    default: {
        const uint32_t mode = aesendmode::NoReply | aesendmode::CanInteract | aesendmode::CanSwitchLayer;
        sent = ZAEBus::shared().send(event, nullptr, mode, kAEDefaultTimeout) == 0;
        break;
    }
    }
    // The result of coming to the front replaces that of the send: false here can also mean the
    // find arrived but the previewer stayed behind.
    if (sent && bringToFront)
        return bringPreviewerToFront(link);
    return sent;
}

bool bringPreviewerToFront(ZPreviewerLink& link)
{
    const std::optional<AEProcessInfo> process = linkedProcess(link);
    return process && bringProcessToFront(process->pid, true);
}

// True means nothing of the job needs closing any more or the request went out. A job without a
// DVI and a previewer that is not running therefore both count as success.
bool closeDviInPreviewer(ZPreviewerLink& link, const ZBFileRefPtr& jobFile)
{
    const ZBFileRefPtr dvi = dviOfJob(jobFile);
    if (!dvi)
        return true;
    const std::optional<AEProcessInfo> process = linkedProcess(link);
    if (!process)
        return true;
    AEDesc event = AEDesc::event(kGalvoraClass, kCloseID, AEDesc::fromProcess(process->pid));
    AEDesc list = AEDesc::list();
    if (!appendFileToList(&list, *dvi))
        return false;
    event.putParam(aekey::DirectObject, list);
    return ZAEBus::shared().send(event, nullptr, aesendmode::NoReply, kAEDefaultTimeout) == 0;
}

bool previewerHasDvi(ZPreviewerLink& link, const ZBFileRefPtr& file)
{
    if (!file)
        return false;
    const std::optional<AEDesc> list = queryPreviewerDvis(link);
    if (!list)
        return false;
    // List items count from 1. Each entry is itself a list with the DVI first and its sources from
    // the second place on.
    for (int64_t i = 1; i <= list->count(); ++i) {
        const AEDesc* item = list->itemAt(i);
        const ZBFileRefPtr dvi = item && item->isList() ? fileRefFromListItem(*item, 1) : nullptr;
        if (dvi && dvi->isEqual(file.get()))
            return true;
    }
    return false;
}

ZBFileRefPtr previewerSourceOfDvi(ZPreviewerLink& link, const ZBFileRefPtr& source, QString* relativeSource)
{
    if (!source)
        return nullptr;
    const std::optional<AEDesc> list = queryPreviewerDvis(link);
    if (!list)
        return nullptr;
    for (int64_t i = 1; i <= list->count(); ++i) {
        const AEDesc* item = list->itemAt(i);
        const ZBFileRefPtr dvi = item && item->isList() ? fileRefFromListItem(*item, 1) : nullptr;
        if (!dvi)
            return nullptr;
        const QDir folder = QFileInfo(dvi->filePath()).dir();
        for (int64_t k = 2; k <= item->count(); ++k) {
            const QString relative = stringFromListItem(*item, k);
            if (relative.isEmpty())
                continue;
            // Source names are relative to the DVI's folder: "../ch1.tex" beside
            // /work/out/book.dvi becomes /work/ch1.tex. An absolute name is kept as it is.
            const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(QDir::cleanPath(folder.absoluteFilePath(relative)));
            if (file && file->isEqual(source.get())) {
                // Written only on a match, in the previewer's own spelling and not the cleaned
                // path.
                if (relativeSource)
                    *relativeSource = relative;
                return dvi;
            }
        }
    }
    return nullptr;
}

void quitPreviewerAtQuit(ZPreviewerLink& link)
{
    // A previewer that was already running when the link was made is the user's own and stays open
    // whatever the defaults say.
    if (gWasRunning || !ZBDocDefaults::sharedDocDefaults().autoClosesTeXViewer())
        return;
    if (const std::optional<AEProcessInfo> process = linkedProcess(link))
        quitApplication(process->pid);
}

void installPreviewerLinkHooks(ZBJobHost& host)
{
    ZPreviewerLinkHooks& hooks = host.previewerLink;
    if (!sharedPreviewerLink()) {
        hooks = ZPreviewerLinkHooks();
        return;
    }
    // The hooks look the link up on each call instead of capturing it, so they stay valid when it
    // is replaced and answer false or null once it is deleted.
    hooks.isRunning = [] { return sharedPreviewerLink() && isPreviewerRunning(*sharedPreviewerLink()); };
    hooks.openDviInPreviewer = [](const ZBFileRefPtr& file) {
        return sharedPreviewerLink() && openDviInPreviewer(*sharedPreviewerLink(), file);
    };
    // Neither waits for an answer nor brings the previewer forward; the host has a separate hook
    // for that.
    hooks.sendFindToPreviewer = [](const ZBFileRefPtr& file, const ZBTeXFindSpec& spec) {
        return sharedPreviewerLink() &&
               sendFindToPreviewer(*sharedPreviewerLink(), file, spec, false, kFindSendNoReply);
    };
    hooks.closeDviInPreviewer = [](const ZBFileRefPtr& file) {
        if (sharedPreviewerLink())
            closeDviInPreviewer(*sharedPreviewerLink(), file);
    };
    hooks.previewerSourceOfDvi = [](const ZBFileRefPtr& source, QString* relative) -> ZBFileRefPtr {
        return sharedPreviewerLink() ? previewerSourceOfDvi(*sharedPreviewerLink(), source, relative) : nullptr;
    };
    hooks.bringPreviewerToFront = [] { return sharedPreviewerLink() && bringPreviewerToFront(*sharedPreviewerLink()); };
}
