/*
 * Routes three things to the previewer link: steps run at launch and quit, the job host's hooks,
 * and one incoming event. The event's arguments and caller go to the inverse search, and its
 * result is sent back both in the reply and as the handler's error code. The launch step makes
 * nothing while a link exists or when no program path is found.
 */
#include "ZBPreviewerGlue.h"

#include "AEBus.h"
#include "AEErrors.h"
#include "LaunchServices.h"
#include "PlistValue.h"
#include "ZBInverseSearch.h"
#include "ZBJobDocument.h"
#include "ZPrefEnvironment.h"
#include "ZPreviewerLink.h"

namespace {

constexpr AEEventClass kEditorClass = fourCC("zLvn");
constexpr AEEventID kFindRoughlyID = fourCC("FndR");

}  // namespace

int handleFindRoughlyEvent(const AEDesc& event)
{
    uint32_t caller = 0;
    const PlistDict arguments = findArgumentsOfInverseSearch(event, &caller);
    return handleFindRoughly(caller, arguments) ? 0 : aeerr::EventFailed;
}

void installPreviewerLaunchHooks()
{
    ZPrefEnvironmentHooks& hooks = ZPrefEnvironmentHooks::shared();
    if (!hooks.connectHelperApplications)
        hooks.connectHelperApplications = [] {
            if (sharedPreviewerLink())
                return;
            const QString path = suiteProgramPathForSignature(kGalvoraSign);
            if (!path.isEmpty())
                makePreviewerLink(ZBFileRef::fileRefWithPath(path));
        };
    if (!hooks.quitPreviewerAtQuit)
        hooks.quitPreviewerAtQuit = [] {
            // The host's hooks are emptied before the link is deleted, so no job calls into a link
            // that is gone.
            if (ZBJobHost* host = jobHost())
                host->previewerLink = ZPreviewerLinkHooks();
            deleteSharedPreviewerLink(true);
        };
    ZAEBus::shared().installHandler(kEditorClass, kFindRoughlyID, [](const AEDesc& event, AEDesc& reply) {
        const int result = handleFindRoughlyEvent(event);
        reply.putParam(aekey::DirectObject, AEDesc::fromInt32(result));
        return OSErr(result);
    });
}

void connectPreviewerLinkToJobs()
{
    if (ZBJobHost* host = jobHost())
        installPreviewerLinkHooks(*host);
}
