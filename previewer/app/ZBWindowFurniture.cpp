/*
 * Connects the previewer's icons, file-path hooks and scaling alert at launch, where the alert's
 * starter ignores any object that is not a ZBDocument, and opens the keyboard help panel.
 */
#include "ZBWindowFurniture.h"

#include "ZBDocument.h"
#include "ZBDrawToolbar.h"
#include "ZBKeyOperationPanel.h"
#include "ZBScalingAlert.h"
#include "ZPageOrientation.h"
#include "ZPreviewIconImages.h"

void installWindowFurniture()
{
    installPreviewIconImages();
    ZBDrawToolbarController::installFilePathHooks();
    setScalingAlertStarter([](QObject* document) {
        if (auto* d = dynamic_cast<ZBDocument*>(document))
            ZBScalingAlert::startTimerForDocument(d);
    });
}

void showKeyOperationHelp()
{
    ZBKeyOperationPanel::showPanel();
}
