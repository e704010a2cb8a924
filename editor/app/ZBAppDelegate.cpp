/*
 * Takes the editor from launch to quit and serves the menu actions that no document handles. The
 * constructor registers handlers by action name, and validateItem answers whether an item with
 * such a name is enabled. Launch has two halves: the first sets up preferences, menus, jobs and
 * scripting and brings back the last windows, the second offers advice and may open a blank
 * document. The preference environment is the state shared between the steps; it is null after a
 * failed launch and once termination begins, so the steps that use it later test it. Quitting
 * saves first and tears down afterwards.
 */
#include "ZBAppDelegate.h"

#include "ZBConsole.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDocDefaults.h"
#include "ZBEditSplitter.h"
#include "ZBEditView.h"
#include "ZBEditorJobHost.h"
#include "ZBPreviewerGlue.h"
#include "ZBPrefTrade.h"
#include "ZBPrefWindow.h"
#include "ZBEditGlue.h"
#include "ZBEditPalette.h"
#include "ZBFindGlue.h"
#include "ZBFolderMenuGlue.h"
#include "ZFindEngine.h"
#include "ZTag.h"
#include "ZBMorvWindowStates.h"
#include "ZJobHandler.h"
#include "ZBRecentItems.h"
#include "ZBFileRef.h"
#include "ZBGeometry.h"
#include "ZBGlobalDeleter.h"
#include "ZBTempFile.h"
#include "ZDocument.h"
#include "ZDocumentController.h"
#include "ZMainMenu.h"
#include "ZMainMenuSetup.h"
#include "ZMainPrefs.h"
#include "ZBScriptButton.h"
#include "ZBScriptJob.h"
#include "ZMorvScripting.h"
#include "ZPrefEnvironment.h"
#include "ZProcessEnv.h"
#include "ZSheet.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

#include <cstdlib>

namespace {

ZDocumentController* controller()
{
    return ZDocumentController::sharedDocumentController();
}

bool hasAttachedSheet(const ZDocument* document)
{
    // A document without a window counts as one without a sheet, so it does not block a global
    // action.
    const QWidget* window = document->windowForSheet();
    return window && attachedSheet(window);
}

// The document of the front visible window.
ZDocument* frontDocument()
{
    const std::vector<ZDocument*> front = controller()->documentsInWindowOrder();
    return front.empty() ? nullptr : front.front();
}

// The fatal alert of the launch set-up and the end of the process, unless a test set its own.
void installLaunchHooks()
{
    ZPrefEnvironmentHooks& hooks = ZPrefEnvironmentHooks::shared();
    if (!hooks.criticalAlert)
        hooks.criticalAlert = [](const QString& message, const QString& informative) {
            // The box needs a main text: with an empty message the informative text takes that
            // place, and the test below then keeps it from appearing a second time.
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Morvane"),
                            message.isEmpty() ? informative : message);
            if (!message.isEmpty() && !informative.isEmpty())
                box.setInformativeText(informative);
            box.exec();
        };
    if (!hooks.exitProcess)
        hooks.exitProcess = [](int status) { std::exit(status); };
    installPreviewerLaunchHooks();
    if (!hooks.setupMainMenusAtLaunch)
        hooks.setupMainMenusAtLaunch = setupMainMenusAtLaunch;
}

}  // namespace

ZBAppDelegate::ZBAppDelegate()
{
    // The handler asks the same question as validateItem, so the action does nothing when the
    // documents refuse it, even if it arrives without a validated menu item.
    addResponderAction(QStringLiteral("saveAllDocuments:"), [](QObject*) {
        if (documentsAllowGlobalAction(QStringLiteral("saveAllDocuments:")))
            saveAllDocumentsForSaveOp(0);
    });
    addResponderAction(QStringLiteral("closeAllDocuments:"), [](QObject*) {
        if (documentsAllowGlobalAction(QStringLiteral("closeAllDocuments:")))
            ZBDocumentController::sharedDocumentController()->closeAllDocumentsWithDelegate([](bool) {});
    });
    addResponderAction(QStringLiteral("orderFrontConsole:"), [](QObject*) { showAppConsole(); });
    addResponderAction(QStringLiteral("arrangeRecentItems:"), [](QObject*) { ZBRecentItemsDlog::openDialog(); });
    addResponderAction(QStringLiteral("showPreferences:"),
                       [](QObject*) { ZBPrefWindow::openWithItemIdentifier(QString()); });
    // Undo and redo belong to the documents; at application level they are never enabled.
    addResponderAction(QStringLiteral("undo:"), [](QObject*) {});
    addResponderAction(QStringLiteral("redo:"), [](QObject*) {});
    // The modules below bring their own names and handlers. Jobs, scripts, palettes and folder
    // menus also have a validate function that validateItem asks in turn; a new module with items
    // to enable or disable needs both halves.
    for (auto& [action, handler] : jobAppActions())
        addResponderAction(action, std::move(handler));
    for (auto& [action, handler] : scriptAppActions())
        addResponderAction(action, std::move(handler));
    for (auto& [action, handler] : scriptButtonAppActions())
        addResponderAction(action, std::move(handler));
    for (auto& [action, handler] : ZBEditPalette::appActions())
        addResponderAction(action, std::move(handler));
    for (auto& [action, handler] : folderMenuAppActions())
        addResponderAction(action, std::move(handler));
    for (auto& [action, handler] : mainMenuAppActions())
        addResponderAction(action, std::move(handler));
    // With no text view in front, Find and Find Next still reach the find engine.
    addResponderAction(QStringLiteral("performFindPanelAction:"), [](QObject* sender) {
        // Without a sender the tag counts as 0 and nothing happens. Tags 1 and 2 are the pair that
        // validateItem can enable for this action.
        const long tag = sender ? tagOf(sender) : 0;
        if (tag == 1 || tag == 2)
            performFindAction(sharedFindEngine(), nullptr, int(tag));
    });
}

// Defined here because the header just declares ZPrefEnvironment, and the unique_ptr needs the
// complete type to delete it.
ZBAppDelegate::~ZBAppDelegate() = default;

void ZBAppDelegate::applicationWillFinishLaunching()
{
    // The hooks must be in place before the environment is created and starts its work.
    installLaunchHooks();
    // A broken installation ends before anything of the user's is made (the document
    // controller reads the cache preferences, which makes the user folder).
    mEnvironment = std::make_unique<ZPrefEnvironment>();
    // On failure the remaining set-up is skipped and the null mEnvironment tells the later steps
    // that there are no preferences to check or save.
    if (!mEnvironment->findDefaultFolder()) {
        mEnvironment.reset();
        return;
    }
    // The shared document controller exists before anything asks for one.
    ZBDocumentController::sharedDocumentController();
    // The main menu from its description; every document window shows it.
    if (ZApplication* app = ZApplication::shared(); app && !app->mainMenu()) {
        // A menu that cannot be built is logged and the launch goes on. A menu set before this
        // point is kept.
        QString error;
        if (QMenu* menu = loadMainMenuFromResources(QStringLiteral("MainMenu.plist"), &error))
            app->setMainMenu(menu);
        else
            qWarning("The main menu could not be built: %s", qPrintable(error));
    }
    setDefaultPathVariable();
    mEnvironment->setup();
    // Typesetting from the documents: the jobs' view of the program, the TeX Errors submenu.
    ZBEditorJobHost::install();
    connectPreviewerLinkToJobs();
    installFindGlue();
    installPreferences();
    // These installers work on the main menu, so they have to follow the loading above.
    if (ZApplication* app = ZApplication::shared()) {
        installTeXErrorMenu(app->mainMenu());
        installTeXMenus(app->mainMenu());
        installEditGlue(app->mainMenu());
        installFolderMenus(app->mainMenu());
    }
    // Scripts of the editor's language reach the documents, menus and terminal.
    installScriptHost();
    // Other programs drive the editor and its documents over the event link.
    if (ZApplication* app = ZApplication::shared(); app && app->hasEventLink())
        installEditorScripting();
    // The windows open at the last quit come back, and the script buttons.
    ZBMorvWindowStates::shared()->restoreLastWindows();
    // This runs without an application object too; the installer then gets a null menu.
    installScriptButtons(ZApplication::shared() ? ZApplication::shared()->mainMenu() : nullptr);
}

void ZBAppDelegate::applicationDidFinishLaunching()
{
    // The environment is null here when the first half of the launch found no default folder.
    if (mEnvironment)
        mEnvironment->checkHelperTool();
    // Clear Recent Documents asks first.
    if (ZApplication* app = ZApplication::shared(); app && app->mainMenu())
        installClearRecentsAlert(app->mainMenu());
    // Recommended settings that are off are offered once at start, before any untitled window.
    ZBPrefAdvice::runModalIfRequired();
    ZBEditPalette::loadPalettesAtStartup();
    // Called for its effect, not its result. It comes after the last windows were restored, so a
    // document brought back by that step keeps the blank one from opening.
    applicationShouldOpenUntitledFile();
}

void ZBAppDelegate::adjustAllDocumentsToEnvironment()
{
    const ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    // Documents without an edit view have nothing to adjust and are passed over.
    for (ZDocument* document : controller()->documents()) {
        ZBEditView* view = editViewOfDocument(document);
        if (!view)
            continue;
        // The mode of the view picks the setting: a TeX view follows smartInsertsDeletes, another
        // follows smartInsertsDeletesAll. A view that changes mode later needs this choice made
        // again.
        view->setSmartInsertDeleteEnabled(view->isTeXMode() ? defaults.smartInsertsDeletes()
                                                            : defaults.smartInsertsDeletesAll());
        view->viewport()->update();
        if (ZBEditSplitter* splitter = view->editSplitter())
            splitter->refreshTextViewsForRects({});
    }
}

bool ZBAppDelegate::openUntitledAtStartOrReopen()
{
    // The first file opened replaces this window while it stays blank.
    bool opened = false;
    QString failure;
    // The null file asks for an untitled document. The handler writes to locals by reference and
    // they are read right after the call, so it has to run before the call returns; a later
    // callback would write to dead variables.
    ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(
        nullptr, kOpenRememberBlankFrame, [&](ZBDocument* document, bool, const QString& error) {
            opened = document != nullptr;
            failure = error;
        });
    if (!opened) {
        qWarning("%s", qPrintable(failure));
        controller()->presentError(failure);
    }
    return opened;
}

bool ZBAppDelegate::applicationShouldOpenUntitledFile()
{
    if (ZAppSettings::shared().newAtStartup && controller()->documents().empty())
        openUntitledAtStartOrReopen();
    // The answer stays false after a document was opened, because this method has already done the
    // opening itself.
    return false;
}

bool ZBAppDelegate::applicationShouldHandleReopen_hasVisibleWindows(bool hasVisibleWindows)
{
    // The test differs from the one at startup: there an open document of whatever kind prevents a
    // new one, here it takes one that appears in the window order.
    if (!hasVisibleWindows && ZAppSettings::shared().newAtReopen && !frontDocument())
        openUntitledAtStartOrReopen();
    return false;
}

bool ZBAppDelegate::application_openFile(const QString& path)
{
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    // A missing file or a folder is refused without an alert; the caller learns of it from the
    // result alone.
    if (!file->fileExists() || file->isDirectory())
        return false;
    bool opened = false;
    ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(
        file, 0, [&opened](ZBDocument* document, bool, const QString& error) {
            opened = document != nullptr;
            // A failure with an empty message is not shown, though the method still returns false.
            if (!document && !error.isEmpty())
                controller()->presentError(error);
        });
    return opened;
}

ZTerminateReply ZBAppDelegate::applicationShouldTerminate()
{
    // Whatever has to be written from the preferences is written here, since
    // applicationWillTerminate begins by dropping the environment. The answer is Now in each case;
    // nothing in this method holds up the quit.
    closeAllBooksAtQuit();
    if (mEnvironment)
        mEnvironment->savePreferences();
    ZBEditView::writeTeXCompletionsToDisk();
    return ZTerminateReply::Now;
}

void ZBAppDelegate::applicationWillTerminate()
{
    mEnvironment.reset();
    // Untitled documents are closed one by one, the list read again after each close.
    for (;;) {
        // Closing can change the controller's list, so the search starts afresh instead of
        // continuing an iteration. The isClosed test matters for the end of the loop: a closed
        // document still in the list would otherwise be picked again and again.
        ZDocument* untitled = nullptr;
        for (ZDocument* d : controller()->documents())
            if (d->fileURL().isEmpty() && !d->isClosed()) {
                untitled = d;
                break;
            }
        if (!untitled)
            break;
        untitled->close();
    }
    // The palettes' windows and pictures go while the application object still stands.
    ZBEditPalette::releaseAtQuit();
    // The global deleters run after the documents and palettes are gone, and the temporary files
    // go last, when the steps before can no longer need them.
    runGlobalDeleters();
    ZBTempFile::deleteAllContents();
}

void ZBAppDelegate::saveAllDocumentsForSaveOp(int)
{
    // The loop runs over a copy of the list, so a save that changes the controller's list cannot
    // invalidate the iteration.
    for (ZDocument* d : std::vector<ZDocument*>(controller()->documents()))
        d->saveDocumentWithCompletion([](ZSaveResult) {});
}

bool ZBAppDelegate::documentsAllowGlobalAction(const QString& action)
{
    // The first document that decides ends the walk: an attached sheet gives false, a document
    // that suits the action gives true. With a clean first document and an edited second one,
    // neither with a sheet, Save All passes the first and gets true at the second, while Close All
    // gets true at the first. With no documents the answer is false.
    for (ZDocument* d : controller()->documents()) {
        if (hasAttachedSheet(d))
            return false;
        if (action == QLatin1String("closeAllDocuments:"))
            return true;
        if (action == QLatin1String("saveAllDocuments:") && d->isDocumentEdited())
            return true;
        if (action == QLatin1String("preprocessAllWindowsTeX:") && !d->fileURL().isEmpty())
            return true;
    }
    return false;
}

bool ZBAppDelegate::validateItem(QAction* item)
{
    const QString action = actionName(item);
    if (action == QLatin1String("saveAllDocuments:") || action == QLatin1String("closeAllDocuments:"))
        return documentsAllowGlobalAction(action);
    if (action == QLatin1String("undo:") || action == QLatin1String("redo:"))
        return false;
    if (action == QLatin1String("orderFrontConsole:"))
        return appConsoleHasText();
    if (action == QLatin1String("performFindPanelAction:")) {
        const long tag = tagOf(item);
        // The tag is tested first, so other find commands are disabled without asking the find
        // engine.
        return (tag == 1 || tag == 2) && validateFindAction(sharedFindEngine(), nullptr, int(tag));
    }
    // The return value says whether the module knows the action, and enabled carries its answer. A
    // known but disabled item therefore ends here and does not fall through to the next module or
    // the base class.
    if (bool enabled = false; validateJobAppItem(item, &enabled))
        return enabled;
    if (bool enabled = false; validateScriptAppItem(item, &enabled))
        return enabled;
    if (bool enabled = false; ZBEditPalette::validateAppItem(item, &enabled))
        return enabled;
    if (bool enabled = false; validateFolderMenuAppItem(item, &enabled))
        return enabled;
    return ZAppDelegate::validateItem(item);
}
