#include "ZBAppDelegate.h"

#include "ZBWindowFurniture.h"
#include "ZBFullScreen.h"
#include "ZBFSPanels.h"
#include "ZBDrawManager.h"

#include "ZBSMJob.h"

#include "ZBAlert.h"
#include "ZBAlias.h"
#include "ZBCachePrefsDict.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBKit.h"
#include "ZBRecentItems.h"
#include "ZBScripting.h"
#include "ZBDrawView.h"
#include "ZBErrorPanel.h"
#include "ZBFontMapPanel.h"
#include "ZBPrintPrefWindow.h"
#include "ZBGlobalDeleter.h"
#include "ZBTempFile.h"
#include "ZError.h"
#include "ZPreviewPrefEnvironment.h"
#include "ZPreviewerEachPrefs.h"
#include "ZProcessEnv.h"
#include "ZTFMFinders.h"
#include "ZMainMenu.h"
#include "ZDVISourceSync.h"
#include "ZTag.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

ZBAppDelegate*& delegateSlot()
{
    static ZBAppDelegate* delegate = nullptr;
    return delegate;
}

bool& terminatingFlag()
{
    static bool flag = false;
    return flag;
}

bool eachBool(const QString& key, bool fallback)
{
    const PlistValue v = previewerEachPrefObject(key);
    return v.isNumber() ? v.boolean().value_or(fallback) : fallback;
}

}  // namespace

// ---- window states

std::vector<ZBWindowStateDocument*> ZBDrawWindowStates::windowStateDocuments() const
{
    std::vector<ZBWindowStateDocument*> out;
    for (ZBDocument* d : ZBDocument::documents())
        out.push_back(d);
    return out;
}

void ZBDrawWindowStates::restoreLastWindows(const std::function<bool(const QString&)>& open)
{
    std::optional<std::vector<PlistDict>> items = lastWindowAliasItems();
    if (items && !items->empty()) {
        const PlistDict p2s = path2StateDictionary();
        synchronizeAliasItems_withP2SDictionary(*items, &p2s);
        for (const PlistDict& item : *items) {
            ZBAliasPtr alias = ZBAlias::aliasOfItem(item);
            ZBFileRefPtr file = alias ? alias->targetFRefResolvingWithMountFlag(false) : nullptr;
            if (file && file->fileExists() && !file->isInTrashFolder() && !file->filePath().isEmpty())
                open(file->filePath());
        }
    }
    startValidation();
}

// ---- application delegate

ZBAppDelegate::ZBAppDelegate()
{
    delegateSlot() = this;
    addResponderAction("sendToBack:", [this](QObject*) { sendToBack(); });
    addResponderAction("showErrorPanel:", [](QObject*) { ZBErrorPanel::errorPanel()->makeFrontImmediately(true); });
    addResponderAction("openPrefDialog:", [](QObject*) { ZBPrintPrefWindow::openPrefDialog(); });
    addResponderAction("showKeyOperationHelp:", [](QObject*) { showKeyOperationHelp(); });
}

ZBAppDelegate::~ZBAppDelegate()
{
    if (!mTerminated && mEnvironment)
        applicationWillTerminate();
    // Documents closed at the quit wait for the event loop to delete them; it has ended.
    for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
        delete d;
    if (delegateSlot() == this)
        delegateSlot() = nullptr;
    if (ZPreviewPrefEnvironment::shared() == mEnvironment.get())
        ZPreviewPrefEnvironment::setShared(nullptr);
}

ZBAppDelegate* ZBAppDelegate::shared()
{
    return delegateSlot();
}

bool ZBAppDelegate::isTerminating()
{
    return terminatingFlag();
}

bool ZBAppDelegate::setUpLaunch(bool showAlerts)
{
    // The first document controller made is the shared one.
    ZBDocumentController::makeShared();
    // The previewer's toolbar images, and the window furniture's hooks of the kit.
    installWindowFurniture();
    // What full screen does to the desktop.
    installFullScreenUIHandler();
    editPathVariable(
        QString(),
        QStringLiteral(
            "~/bin:/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin:/opt/local/bin:/opt/local/sbin"),
        false);
    mEnvironment = std::make_unique<ZPreviewPrefEnvironment>();
    ZPreviewPrefEnvironment::setShared(mEnvironment.get());
    const ZPreviewPrefEnvironment::SetupResult result = mEnvironment->setup();
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.errorMessage.toUtf8().constData());
        if (showAlerts) {
            std::unique_ptr<ZBAlert> alert = ZBAlert::alertWithStyle_message_information(
                2, result.broken ? result.errorMessage : QString(), result.broken ? QString() : result.errorMessage);
            alert->runModal();
        }
        mEnvironment.reset();
        ZPreviewPrefEnvironment::setShared(nullptr);
        return false;
    }
    ZBErrorPanel::installAsMissingReporter();
    // The font map panels, the font scan's progress and the documents' refresh after a save.
    ZBFontMapPanel::installPanels();
    if (mEnvironment->takeHelperMissing() && showAlerts)
        ZBAlert::alertWithTemplateName(QStringLiteral("Alert_HelperMissing"))->runModal();

    if (ZApplication* app = ZApplication::shared(); app && app->hasEventLink())
        installPreviewerScripting();
    // A DVI file named by a link opens here, once the click that asked for it is over.
    setLinkDVIOpener([](const ZBFileRefPtr& file) {
        const QString path = file ? file->filePath() : QString();
        if (path.isEmpty())
            return false;
        QTimer::singleShot(0, qApp, [path] { ZBDocumentController::openDocumentWithPath(path); });
        return true;
    });
    // The main menu from its description; every document window shows it.
    if (ZApplication* app = ZApplication::shared(); app && !app->mainMenu()) {
        QString error;
        if (QMenu* menu = loadMainMenuFromResources(QStringLiteral("MainMenu.plist"), &error))
            app->setMainMenu(menu);
        else
            std::fprintf(stderr, "Galvora: the main menu could not be built: %s\n", error.toUtf8().constData());
    }

    ZBDrawWindowStates* states = ZBWindowStates::sharedStates<ZBDrawWindowStates>();
    if (states) {
        states->setRestoresLastWindows(eachBool(QStringLiteral("RestoresLastWindows"), true));
        states->setDefaultPreservesWindowState(eachBool(QStringLiteral("SavesWindowState"), true));
        states->restoreLastWindows([this](const QString& path) { return application_openFile(path); });
    }
    return true;
}

void ZBAppDelegate::applicationWillFinishLaunching()
{
    // Alerts of the program show as the kit's windows.
    initInterfaceKit();
    // The previewer's own privileged helper switches the kanji embedding of dvipdfmx.
    ZBSMJob::setHelperLabel(QStringLiteral("Galvora.SMJobHelper"));
    // A broken installation or preference folder ends the process before anything else.
    if (!setUpLaunch(true))
        std::exit(1);
    // The launch's files open next.
    setOpensLaunchFiles(true);
}

void ZBAppDelegate::applicationDidFinishLaunching()
{
    setOpensLaunchFiles(false);
    ZApplication* app = ZApplication::shared();
    if (app && app->mainMenu()) {
        installClearRecentsAlert(app->mainMenu());
        QAction* bookmarks = findMainMenuItemNamed(app->mainMenu(), QStringLiteral("BookmarksMenu"));
        if (QMenu* menu = bookmarks ? bookmarks->menu() : nullptr)
            QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { updateBookMarksMenu(menu); });
    }
    // Started with nothing to show: the open panel is where a person begins.
    if (ZBDocument::documents().empty() && app && !app->launchFilesArePrintRequests())
        ZDocumentController::sharedDocumentController()->openDocument(nullptr);
}

bool ZBAppDelegate::applicationShouldHandleReopen_hasVisibleWindows(bool hasVisibleWindows)
{
    if (!hasVisibleWindows && ZBDocument::documents().empty())
        ZDocumentController::sharedDocumentController()->openDocument(nullptr);
    return false;
}

bool ZBAppDelegate::application_openFile(const QString& path)
{
    ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    if (!file->fileExists()) {
        ZFileErr(file, QStringLiteral("File.NotFound")).alert();
        return false;
    }
    if (ZBDocument* open = ZBDocument::documentWithFRef(file)) {
        // A window the launch has just brought back shows the file as it is: it is not read
        // a second time. Any later open of an open file rereads it.
        if (!(mOpensLaunchFiles && open->showsFileAsItIs()))
            open->reopen();
        if (open->window()) {
            open->window()->raise();
            open->window()->activateWindow();
        }
        open->becameFront();
        return true;
    }
    // Nothing opened is a failure, whatever the document reported.
    return ZBDocumentController::openDocumentWithPath(path) != nullptr;
}

void ZBAppDelegate::applicationWillTerminate()
{
    if (mTerminated)
        return;
    mTerminated = true;
    // A window in full screen is kept with the frame and view it had before.
    for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
        if (d->drawManager() && d->drawManager()->isInFullScreenMode())
            d->drawManager()->toggleFullScreenMode();
    ZBFSPanel::releaseAll();
    ZBPrintPrefWindow::releaseShared();
    if (mEnvironment)
        mEnvironment->savePreferences();
    releaseTFMFinders();
    if (mEnvironment)
        mEnvironment->trashObsoleteItems();
    runGlobalDeleters();
    ZBTempFile::deleteAllContents();
    terminatingFlag() = true;
}

void ZBAppDelegate::updateBookMarksMenu(QMenu* menu)
{
    // The placeholder title is the one the menu first showed.
    static const QString placeholder = menu->actions().isEmpty() ? QString() : menu->actions().first()->text();
    menu->clear();
    // The submenus of the last outline go with it.
    for (QMenu* sub : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        delete sub;
    if (ZBDocument* front = ZBDocument::frontDocument())
        front->updateBookMarksMenu(menu);
    if (menu->actions().isEmpty())
        menu->addAction(placeholder)->setEnabled(false);
}

bool ZBAppDelegate::validateItem(QAction* item)
{
    if (actionName(item) == QLatin1String("sendToBack:"))
        return ZBDocument::documents().size() > 1;
    return ZAppDelegate::validateItem(item);
}

void ZBAppDelegate::sendToBack()
{
    ZBDocument* front = ZBDocument::frontDocument();
    if (!front || ZBDocument::documents().size() < 2 || !front->window())
        return;
    front->window()->lower();
    std::vector<ZBDocument*> list = ZBDocument::documents();
    ZBDocument* next = list[1];
    if (next->window()) {
        next->window()->raise();
        next->window()->activateWindow();
    }
    next->becameFront();
}
