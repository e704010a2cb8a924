// The editor's link to its previewer, Galvora: opening a job's DVI there, the forward find of
// the editor's place, closing a job's DVI, the question which DVI files it has open and which
// sources made them, bringing it to the front, and quitting it at the editor's quit when the
// editor started it. Everything goes over the event link; "running" means a program of the
// previewer's signature serves events on the session bus.
//
// One link exists while the program runs (`sharedPreviewerLink`), made at launch from the
// previewer program. Main thread only.
#pragma once

#include "ZBAlias.h"
#include "ZBFileRef.h"

#include <QString>

#include <cstdint>

class AEDesc;
class ZBJobHost;
class ZBTeXFindSpec;

inline constexpr uint32_t kGalvoraSign = 0x67566C76;  // gVlv
// The oldest previewer that answers every event sent here.
inline constexpr const char* kOldestPreviewerVersion = "5.0c15";

struct ZPreviewerLink {
    ZBFileRefPtr appFile;  // the configured previewer; cleared once it no longer exists
    ZBAliasPtr appAlias;   // the copy last found or running
};

// The states of the previewer.
enum : int { kPreviewerNotFound = 0, kPreviewerFound = 1, kPreviewerRunning = 2 };

// Send modes of the forward find (the low two bits).
enum : int {
    kFindSendNoReply = 1,  // 0 and 1: no reply, the previewer may interact
    kFindSendQueued = 2,   // a reply later, never interact; the return identifier is given back
    kFindSendWait = 3,     // waits for the answer: success when it carries no error
};

ZPreviewerLink* sharedPreviewerLink();
// Makes the program's link (replacing any other); notes whether the previewer was running.
ZPreviewerLink* makePreviewerLink(const ZBFileRefPtr& application);
void releasePreviewerLink(ZPreviewerLink* link);
// Quits the previewer when the editor started it and the defaults ask for it, then releases
// and deletes the program's link.
void deleteSharedPreviewerLink(bool quitPreviewer);
bool previewerWasRunning();

int previewerState(ZPreviewerLink& link);
bool isPreviewerRunning(ZPreviewerLink& link);
// The DVI of the job file opens in the previewer: a running one is sent the open event, else it
// is started with the file, the editor staying in front.
bool openDviInPreviewer(ZPreviewerLink& link, const ZBFileRefPtr& jobFile);
bool sendFindToPreviewer(ZPreviewerLink& link, const ZBFileRefPtr& jobFile, const ZBTeXFindSpec& spec,
                         bool bringToFront, int sendMode, int16_t* returnID = nullptr);
bool bringPreviewerToFront(ZPreviewerLink& link);
bool closeDviInPreviewer(ZPreviewerLink& link, const ZBFileRefPtr& jobFile);
bool previewerHasDvi(ZPreviewerLink& link, const ZBFileRefPtr& file);
// The open DVI one of whose sources is the file, with that source's path relative to the DVI.
ZBFileRefPtr previewerSourceOfDvi(ZPreviewerLink& link, const ZBFileRefPtr& source, QString* relativeSource);
void quitPreviewerAtQuit(ZPreviewerLink& link);

// The forward-find event for the DVI (parameters in the order the previewer reads them).
bool fillForwardFindEvent(AEDesc& event, const QString& dviPath, const ZBTeXFindSpec& spec);

// Whether a previewer of that short version is older than the oldest that answers the editor:
// versions compare part by part, numbers as numbers ("10.0" is newer than "5.0c15", "5.0c9"
// older). An unknown (null) version is not.
bool previewerVersionIsTooOld(const QString& version);
// The short version of a program of the suite: "CFBundleShortVersionString" of the
// "Info.plist" in its share folder; null when it has none.
QString programShortVersion(const ZBFileRef& program);

// The jobs reach the program's link through the host's hooks.
void installPreviewerLinkHooks(ZBJobHost& host);
