#include "ZBAppDelegate.h"

#include "ZBAlert.h"
#include "ZBAlias.h"
#include "ZBCachePrefsDict.h"
#include "ZBDocument.h"
#include "ZBDrawView.h"
#include "ZBErrorPanel.h"
#include "ZBGlobalDeleter.h"
#include "ZBTempFile.h"
#include "ZError.h"
#include "ZPreviewPrefEnvironment.h"
#include "ZPreviewerEachPrefs.h"
#include "ZProcessEnv.h"
#include "ZTFMFinders.h"
#include "ZTag.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <cstdio>

namespace {

ZBAppDelegate*& delegateSlot()
{
    static ZBAppDelegate* delegate = nullptr;
    return delegate;
}

bool eachBool(const QString& key, bool fallback)
{
    const PlistValue v = previewerEachPrefObject(key);
    return v.isNumber() ? v.boolean().value_or(fallback) : fallback;
}

QAction* addItem(QMenu* menu, const QString& title, const QString& action, long tag = 0,
                 const QKeySequence& key = QKeySequence())
{
    QAction* item = menu->addAction(title);
    setActionName(item, action);
    if (tag)
        setTag(item, tag);
    if (!key.isEmpty())
        item->setShortcut(key);
    QObject::connect(item, &QAction::triggered, item, [item, action] { sendAction(action, item); });
    return item;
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

// ---- document controller

ZBDocument* ZBDocumentController::openDocumentWithPath(const QString& path, bool display, QString* errorKey)
{
    auto document = std::make_unique<ZBDocument>();
    if (!document->readFromPath(path, errorKey, display))
        return nullptr;
    document->makeWindow();
    return document.release();  // the window's close deletes it
}

// ---- application delegate

ZBAppDelegate::ZBAppDelegate()
{
    delegateSlot() = this;
    setApplicationResponder(this);
    addResponderAction("openDocument:", [this](QObject*) { openDocumentPanel(); });
    addResponderAction("performClose:", [](QObject*) {
        if (QWidget* window = QApplication::activeWindow())
            window->close();
    });
    addResponderAction("terminate:", [this](QObject*) { terminate(); });
    addResponderAction("sendToBack:", [this](QObject*) { sendToBack(); });
    addResponderAction("showErrorPanel:", [](QObject*) { ZBErrorPanel::errorPanel()->makeFrontImmediately(true); });
    addResponderAction("reopen:", [](QObject*) {
        if (ZBDocument* d = ZBDocument::frontDocument())
            d->reopen();
    });
}

ZBAppDelegate::~ZBAppDelegate()
{
    if (!mTerminated && mEnvironment)
        applicationWillTerminate();
    for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
        delete d;
    setApplicationResponder(nullptr);
    if (delegateSlot() == this)
        delegateSlot() = nullptr;
    if (ZPreviewPrefEnvironment::shared() == mEnvironment.get())
        ZPreviewPrefEnvironment::setShared(nullptr);
}

ZBAppDelegate* ZBAppDelegate::shared()
{
    return delegateSlot();
}

bool ZBAppDelegate::applicationWillFinishLaunching(bool showAlerts)
{
    editPathVariable(QString(),
                     QStringLiteral("~/bin:/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin:/opt/local/bin:/opt/local/sbin"),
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
    if (mEnvironment->takeHelperMissing() && showAlerts)
        ZBAlert::alertWithTemplateName(QStringLiteral("Alert_HelperMissing"))->runModal();

    ZBDrawWindowStates* states = ZBWindowStates::sharedStates<ZBDrawWindowStates>();
    if (states) {
        states->setRestoresLastWindows(eachBool(QStringLiteral("RestoresLastWindows"), true));
        states->setDefaultPreservesWindowState(eachBool(QStringLiteral("SavesWindowState"), true));
        states->restoreLastWindows([this](const QString& path) { return application_openFile(path); });
    }
    return true;
}

void ZBAppDelegate::applicationDidFinishLaunching() {}

bool ZBAppDelegate::application_openFile(const QString& path)
{
    ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    if (!file->fileExists()) {
        ZFileErr(file, QStringLiteral("File.NotFound")).alert();
        return false;
    }
    if (ZBDocument* open = ZBDocument::documentWithFRef(file)) {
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

void ZBAppDelegate::terminate()
{
    if (mTerminating)
        return;
    mTerminating = true;
    applicationWillTerminate();
    for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
        delete d;
    QCoreApplication::quit();
}

void ZBAppDelegate::applicationWillTerminate()
{
    if (mTerminated)
        return;
    mTerminated = true;
    if (mEnvironment)
        mEnvironment->savePreferences();
    releaseTFMFinders();
    if (mEnvironment)
        mEnvironment->trashObsoleteItems();
    runGlobalDeleters();
    ZBTempFile::deleteAllContents();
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

void ZBAppDelegate::openDocumentPanel()
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        QApplication::activeWindow(), QStringLiteral("Open"), QString(),
        QStringLiteral("Documents (*.dvi *.pdf *.ps *.eps *.png *.jpg *.jpeg *.tif *.tiff *.gif *.bmp *.pict);;All files (*)"));
    for (const QString& path : paths)
        application_openFile(path);
}

void ZBAppDelegate::buildMainMenu(QMenuBar* bar)
{
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    addItem(file, QStringLiteral("&Open…"), "openDocument:", 0, QKeySequence::Open);
    addItem(file, QStringLiteral("&Reload"), "reopen:", 0, QKeySequence(QStringLiteral("Ctrl+R")));
    addItem(file, QStringLiteral("&Close"), "performClose:", 0, QKeySequence::Close);
    file->addSeparator();
    addItem(file, QStringLiteral("&Quit"), "terminate:", 0, QKeySequence::Quit);

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    addItem(view, QStringLiteral("Zoom &In"), "changeViewScaling:", -1, QKeySequence::ZoomIn);
    addItem(view, QStringLiteral("Zoom &Out"), "changeViewScaling:", -2, QKeySequence::ZoomOut);
    addItem(view, QStringLiteral("&Actual Size"), "changeViewScaling:", 100, QKeySequence(QStringLiteral("Ctrl+0")));
    addItem(view, QStringLiteral("200 %"), "changeViewScaling:", 200);
    view->addSeparator();
    addItem(view, QStringLiteral("Fit to &Window"), "setViewSizingAdjust:", -10, QKeySequence(QStringLiteral("Ctrl+1")));
    addItem(view, QStringLiteral("Fit to Wi&dth"), "setViewSizingAdjust:", -11, QKeySequence(QStringLiteral("Ctrl+2")));
    addItem(view, QStringLiteral("Fit to &Image"), "setViewSizingAdjust:", -12, QKeySequence(QStringLiteral("Ctrl+3")));
    view->addSeparator();
    const char* const turns[] = {"Upright", "Quarter Turn Left", "Half Turn", "Quarter Turn Right", "Mirror"};
    QMenu* page = view->addMenu(QStringLiteral("Rotate &Page"));
    QMenu* all = view->addMenu(QStringLiteral("Rotate All Pa&ges"));
    for (int tag = 0; tag < 5; ++tag) {
        addItem(page, QString::fromUtf8(turns[tag]), "rotateImage:", tag);
        addItem(all, QString::fromUtf8(turns[tag]), "rotateAllImages:", tag);
    }

    QMenu* go = bar->addMenu(QStringLiteral("&Go"));
    addItem(go, QStringLiteral("&Next Page"), "scrollPageDown:", 0, QKeySequence(QStringLiteral("Ctrl+Down")));
    addItem(go, QStringLiteral("&Previous Page"), "scrollPageUp:", 0, QKeySequence(QStringLiteral("Ctrl+Up")));
    addItem(go, QStringLiteral("&First Page"), "moveToBeginningOfDocument:", 0, QKeySequence(QStringLiteral("Ctrl+Home")));
    addItem(go, QStringLiteral("&Last Page"), "moveToEndOfDocument:", 0, QKeySequence(QStringLiteral("Ctrl+End")));
    addItem(go, QStringLiteral("Go &Back"), "goBack:", 0, QKeySequence(QStringLiteral("Ctrl+[")));

    QMenu* window = bar->addMenu(QStringLiteral("&Window"));
    addItem(window, QStringLiteral("Send to &Back"), "sendToBack:");
    addItem(window, QStringLiteral("&Errors"), "showErrorPanel:");
}
