/*
 * Answers what typeset jobs ask of the editor and wires the jobs' menus and commands to it.
 * install registers one host object and pushes the preferences into the jobs; after that the jobs
 * call back through the host, which forwards to the document list, the preferences, the consent
 * questions and the shelf. The host keeps no state of its own. The free functions supply the
 * application's TeX commands with their validation, and fill the TeX menus.
 */
#include "ZBEditorJobHost.h"
#include "ZMenuUtils.h"

#include "ZBAppDelegate.h"
#include "ZBDocParams.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBScriptJob.h"
#include "ZBQDAttributes.h"
#include "ZBFormatMenu.h"
#include "ZBJobConsent.h"
#include "ZBShellScriptInfo.h"
#include "ZBShelfMenu.h"
#include "ZBTeXBinPath.h"
#include "ZBTeXInputs.h"
#include "ZBTeXJob.h"
#include "ZBTypesetGlue.h"
#include "ZBViewerMenu.h"
#include "ZError.h"
#include "ZJobHandler.h"
#include "ZLogParser.h"
#include "ZMainPrefs.h"
#include "ZMorvFile.h"
#include "ZPrefEnvironment.h"
#include "ZPrefFolders.h"
#include "ZResponder.h"
#include "ZTerminalMonitor.h"
#include "ZTextPrefLists.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include <algorithm>

namespace {

// Null when no document is in front; the consent questions below then get no window.
QWidget* frontWindow()
{
    ZBDocument* front = ZBDocumentList::frontDocument();
    return front ? front->window() : nullptr;
}

}  // namespace

ZBEditorJobHost::ZBEditorJobHost() = default;

ZBEditorJobHost::~ZBEditorJobHost()
{
    // Unregisters only itself, so destroying one host leaves another that has taken its place
    // registered.
    if (jobHost() == this)
        setJobHost(nullptr);
}

void ZBEditorJobHost::install()
{
    // Built on the first call and destroyed at program exit, where the destructor clears the
    // registration. Later calls find it registered but still repeat the steps below, so the
    // preferences are handed over again.
    static ZBEditorJobHost host;
    if (jobHost() != &host)
        setJobHost(&host);
    // The marks are looked up whenever the source is called, so it follows the preference without
    // a new install.
    setTeXErrorMarkSource([] { return ZTeXErrorMarkPref::shared().marks(); });
    // Every transfer file reads the editor's own TeX inputs: TeX finds them in the program's
    // folder ahead of its own path, whether or not a copy was installed in a TeX tree.
    const QString inputs = texInputsSourceFolder();
    if (!inputs.isNull() && QFileInfo(inputs).isDir())
        setTeXInputsSearchFolder(inputs);
    applyPreferences();
}

// The jobs get these values by setter calls, so a changed preference reaches them when this runs
// again.
void ZBEditorJobHost::applyPreferences()
{
    const ZAppSettings& app = ZAppSettings::shared();
    ZBTeXJob::setAutoSaveMode(app.autoSaveMode);
    ZBTeXJob::setMultiCompileCount(app.multiCompileCount);
    ZBTeXJob::setStyleMask(app.embedMask);
    ZBTeXJob::setDefaultJobFlags(ZBDocParamsStart::shared().defaultJobFlags);
    // An empty preference is not passed on, which leaves the format set before in force; the
    // viewer name below works the same way.
    if (!ZBDocParamsStart::shared().defaultTeXFormat.isEmpty())
        ZBTeXJob::setDefaultFormatInfo_formatStr(QString(), ZBDocParamsStart::shared().defaultTeXFormat);
    if (!ZBDocParamsStart::shared().defaultViewerName.isEmpty())
        setDefaultViewerName(ZBDocParamsStart::shared().defaultViewerName);
    ZBFlashTask::setFlashSettings(app.flashInputTiming, app.flashInterval);
}

std::vector<ZBJobDocument*> ZBEditorJobHost::jobDocuments()
{
    std::vector<ZBJobDocument*> list;
    // The list can still hold documents that are closed, so they are left out here and when
    // saving.
    for (ZBDocument* d : ZBDocumentList::allDocuments(true))
        if (!d->isClosed())
            list.push_back(d);
    return list;
}

void ZBEditorJobHost::saveAllDocumentsForSaveOp(int saveOperation)
{
    // The interface carries the operation as a plain int, so the number must be a valid
    // ZSaveOperation value.
    for (ZBDocument* d : ZBDocumentList::allDocuments(true))
        if (!d->isClosed())
            d->saveDocumentForSaveOp(ZSaveOperation(saveOperation));
}

QStringList ZBEditorJobHost::texAutoDeleteList()
{
    QStringList list;
    // Entries of the preference list that are not strings are skipped.
    for (const PlistValue& v : ZTeXAutoDeletePref::shared().list())
        if (const QString* s = v.string())
            list.push_back(*s);
    return list;
}

bool ZBEditorJobHost::consentsToStoredShellEscape(const ZBFileRefPtr& file)
{
    return shellEscapeConsented(file, frontWindow());
}

bool ZBEditorJobHost::consentsToStoredViewer(const ZBFileRefPtr& file, const QString& viewer)
{
    return storedViewerConsented(file, viewer, frontWindow());
}

bool ZBEditorJobHost::flashMode()
{
    return ZAppSettings::shared().newJobFlashMode;
}

bool ZBEditorJobHost::followFocus()
{
    return ZAppSettings::shared().newJobFollowsFocus;
}

ZBTeXDocument* ZBEditorJobHost::documentForJobFile(const ZBFileRefPtr& file)
{
    // The leading :: is essential: without it the name would find this member and the call would
    // recurse without end. The same holds for documentForJobName and runCollectionScriptOnFile.
    return ::documentForJobFile(file);
}

ZBTeXDocument* ZBEditorJobHost::documentForJobName(const QString& name)
{
    return ::documentForJobName(name);
}

ZBFileRefPtr ZBEditorJobHost::jobFileForName(const QString& name)
{
    // A name without a job gives a null file reference.
    ZBTeXJob* job = jobForName(name);
    return job ? job->jobFRef() : nullptr;
}

ZBTeXDocument* ZBEditorJobHost::documentWithFRef(const ZBFileRefPtr& file)
{
    return ZBDocumentList::documentWithFRef(file);
}

bool ZBEditorJobHost::runCollectionScriptOnFile(ZBJobDocument* document, const ZBFileRefPtr& file, const QString& name)
{
    // A job document of another class becomes null in the cast, and that null is passed on.
    return ::runCollectionScriptOnFile(dynamic_cast<ZBDocument*>(document), file, name);
}

void ZBEditorJobHost::openDocumentWithFRef_openFlags(const ZBFileRefPtr& file, uint32_t openFlags,
                                                     DocumentHandler handler)
{
    // The flags are narrowed to eight bits, so 0x101 arrives as 0x01. The handler is captured by
    // value and so outlives this call; of the three results it gets just the document.
    ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(
        file, uint8_t(openFlags), [handler](ZBDocument* document, bool, const QString&) {
            if (handler)
                handler(document);
        });
}

ZStyledText ZBEditorJobHost::readDocFileStyledText(const ZBFileRefPtr& file)
{
    ZMorvFile record;
    initDocFile(&record, file);
    bool mono = true;
    const std::optional<ZAttrString> text = readDocFileText(&record, nullptr, nullptr, nullptr, &mono, 0);
    // Released before the result is tested, so the failure below does not leave the record open.
    releaseDocFile(&record);
    // Failure is a missing value, not an empty string: an empty file that was read gives an empty
    // styled text.
    if (!text)
        throw ZFileErr(file, QStringLiteral("File.Read"));
    // A file with styles of its own hands them on, as its open document would.
    std::shared_ptr<const ZBQDAttributes> styles;
    if (!mono)
        styles = ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(
            *text, ZRange{0, uint64_t(text->length())}, 0, false);
    return ZStyledText{text->string(), std::move(styles)};
}

void ZBEditorJobHost::addBookMenu_forWindow(ZBBookMenu* menu, QObject* window)
{
    // Without a shelf menu the request is dropped; the two queries below answer false and an empty
    // list.
    if (ZBShelfMenu* shelf = ZBShelfMenu::sharedShelfMenu())
        shelf->addBookMenu_forWindow(menu, window);
}

bool ZBEditorJobHost::shelfContainsBook(const ZBBook* book)
{
    ZBShelfMenu* shelf = ZBShelfMenu::sharedShelfMenu();
    return shelf && shelf->containsBook(book);
}

std::vector<ZBBook*> ZBEditorJobHost::booksWithSubFiles()
{
    ZBShelfMenu* shelf = ZBShelfMenu::sharedShelfMenu();
    return shelf ? shelf->booksWithSubFiles() : std::vector<ZBBook*>();
}

// This class declares no fields, so it has no record of the book to drop.
void ZBEditorJobHost::forgetFoundBook(const ZBBook*) {}

// The names, colon included, must match those tested in validateJobAppItem; a new command needs an
// entry in both.
std::vector<std::pair<QString, std::function<void(QObject*)>>> jobAppActions()
{
    return {
        {QStringLiteral("abortTypeset:"),
         [](QObject*) {
             abortCurrentCompile();
             ZTerminalMonitor::sharedTerminalMonitor()->abortTerminalTask();
         }},
        {QStringLiteral("preprocessAllWindowsTeX:"),
         [](QObject*) {
             // Tested again when the command runs, with the same question as the validation,
             // because the answer may have changed since the menu was validated.
             if (ZBAppDelegate::documentsAllowGlobalAction(QStringLiteral("preprocessAllWindowsTeX:")))
                 preprocessAllWindows();
         }},
        {QStringLiteral("openMiniTerminalWindow:"),
         [](QObject*) { ZTerminalMonitor::sharedTerminalMonitor()->openMiniTerminal(); }},
    };
}

// Writes the enabled state only when it answers true, so the caller must not read it after false.
bool validateJobAppItem(QAction* item, bool* enabled)
{
    const QString action = actionName(item);
    if (action == QLatin1String("abortTypeset:"))
        *enabled = currentJobHandler() != nullptr;
    else if (action == QLatin1String("preprocessAllWindowsTeX:"))
        *enabled = ZBAppDelegate::documentsAllowGlobalAction(action);
    else if (action == QLatin1String("openMiniTerminalWindow:"))
        *enabled = true;
    else
        return false;
    return true;
}

void preprocessAllWindows()
{
    std::vector<ZBTeXJob*> done;
    try {
        for (ZBDocument* d : ZBDocumentList::allDocuments(false)) {
            if (d->isClosed() || !d->fileIsVisible() || !d->texJob())
                continue;
            ZBTeXJob* job = d->texJob()->workJob();
            // Documents of one book can share a work job: three chapters with the same one start a
            // single run.
            if (!job || std::find(done.begin(), done.end(), job) != done.end())
                continue;
            done.push_back(job);
            job->doJob_request(kJobPreprocess, nullptr);
        }
    } catch (const ZError& e) {
        e.alert();
    }
}

void installTeXErrorMenu(QMenu* mainMenu)
{
    if (!mainMenu)
        return;
    auto* errors = mainMenu->findChild<QMenu*>(QStringLiteral("TeXErrorMenu"));
    if (!errors)
        return;
    // If the parent is not a menu this is null, and the refill then hangs on the submenu alone.
    auto* texMenu = qobject_cast<QMenu*>(errors->parent());
    auto refill = [errors] {
        ZBDocument* front = ZBDocumentList::frontDocument();
        // The job that does the work is preferred to the document's own; without a front document
        // the update gets null.
        ZBTeXJob* job = front ? front->texJob() : nullptr;
        if (job && job->workJob())
            job = job->workJob();
        updateTeXErrorSubmenu(errors->menuAction(), job);
    };
    // Refilling when the parent opens brings the submenu's own item up to date before the submenu
    // is entered. Naming the submenu as context ends both connections when it is destroyed, so the
    // captured pointer is not used afterwards.
    if (texMenu)
        QObject::connect(texMenu, &QMenu::aboutToShow, errors, refill);
    QObject::connect(errors, &QMenu::aboutToShow, errors, refill);
}

void installTeXMenus(QMenu* mainMenu)
{
    // The viewer test, the viewer list and the script log folder are set before the menu is
    // checked, so they are in place without a main menu too.
    ZUnixViewerPref::setViewerTest([](const QString& name) { return ZBShowMenu::isValidViewer(name); });
    setViewerListSource([] { return ZUnixViewerPref::shared().validViewers(); },
                        [] { return ZUnixViewerPref::shared().changeCount(); });
    if (const ZBFileRefPtr folder = prefFolderItem(kPrefLevelUser | kPrefLevelCreate, QStringLiteral("TextPrefs")))
        setScriptLogFolder(folder->filePath());
    if (!mainMenu)
        return;
    auto* formats = new ZBFormatMenu(QString());
    // The menu is filled only once it has taken the old submenu's place.
    if (replaceMainMenuSubmenu(mainMenu, QStringLiteral("FormatMenu"), formats))
        formats->controller()->buildFormatMenu();
    auto* viewers = new ZBViewerMenu;
    if (replaceMainMenuSubmenu(mainMenu, QStringLiteral("ViewerMenu"), viewers)) {
        // This menu is made with new rather than loaded from a form, so awakeFromNib is called by
        // hand, before the items are set up.
        viewers->awakeFromNib();
        viewers->setupViewerMenuItems();
    }
    auto* show = new ZBShowMenu;
    if (replaceMainMenuSubmenu(mainMenu, QStringLiteral("ShowMenu"), show)) {
        show->awakeFromNib();
        show->setupViewerMenuItems();
    }
}
