/*
 * Carries a previewer document from opening to closing and joins its window, draw manager and
 * toolbar. The file is read before there is a window: the book waits in mInitialBook until
 * windowControllerDidLoadNib has built the draw manager and can hand it over. Later rereads
 * exchange the book through resetBook_resetPrintInfo. Closing drops the draw manager while the
 * document object may live on, so code that can run then tests it for null. The background is
 * saved in the file's resource fork, while view, frame, toolbar and print state go to the window
 * states.
 */
#include "ZBDocument.h"

#include "ZBBackground.h"
#include "ZBBackgroundPanel.h"
#include "PlistCodec.h"
#include "ZBAppDelegate.h"
#include "ZBBookMarksMenu.h"
#include "ZBAlert.h"
#include "ZBDocumentController.h"
#include "ZBPageLayout.h"
#include "ZBRecentItems.h"
#include "ZBTempFile.h"
#include "ZBPDFWriteSheet.h"
#include "ZBPrintTextView.h"
#include "ZAppTexts.h"
#include "ZBDrawManager.h"
#include "ZBDrawSplitter.h"
#include "ZBDrawToolbar.h"
#include "ZBDrawView.h"
#include "ZBGeometry.h"
#include "GraphicsContext.h"
#include "ZBPaths.h"
#include "ZBookInterfaces.h"
#include "ZCGBook.h"
#include "ZDVIBook.h"
#include "ZDVIBookSync.h"
#include "ZDVIFindState.h"
#include "ZError.h"
#include "ZErrorBook.h"
#include "ZPager.h"
#include "ZPlistHelpers.h"
#include "ZPreviewPrefFile.h"
#include "ZResourceFork.h"
#include "ZSelection.h"
#include "ZSrcSpcl.h"
#include "ZSheet.h"
#include "ZTag.h"
#include "ZViewPref.h"

#include <QDateTime>
#include <QDir>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QFileInfo>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// saveSettings stores the settings plist under this type and ID and readPref_ForBook looks it up
// there. Both must use the same pair, and changing it would leave settings already saved in files
// unread.
constexpr uint32_t kPfPlType = 0x5066506C;  // 'PfPl'
constexpr int16_t kPfPlID = 1000;
constexpr uint32_t kGalvoraCreator = 0x67566C76;  // 'gVlv'

// The open documents, front one first: becameFront moves a document to the head, and the
// constructor adds new ones at the tail. The pointers own nothing, so a document must leave the
// list before it is destroyed; close and the destructor both see to that.
std::vector<ZBDocument*>& documentList()
{
    static std::vector<ZBDocument*> list;
    return list;
}

}  // namespace

// ---- the window

ZBDrawWindow::ZBDrawWindow(ZBDocument* document) : mDocument(document)
{
    // The previewer's own full-screen mode instead of the window system's.
    addResponderAction(QStringLiteral("toggleFullScreen:"), [this](QObject*) {
        if (ZBDrawManager* manager = drawManager())
            manager->toggleFullScreenMode();
    });
}

ZBDrawManager* ZBDrawWindow::drawManager() const
{
    return mDocument ? mDocument->drawManager() : nullptr;
}

bool ZBDrawWindow::validateItem(QAction* item)
{
    // Escape leaves full screen but never enters it.
    if (item && actionName(item) == QLatin1String("toggleFullScreen:") &&
        item->shortcut() == QKeySequence(Qt::Key_Escape)) {
        ZBDrawManager* manager = drawManager();
        return manager && manager->isInFullScreenMode();
    }
    // An action the window class does not answer itself is validated by the page view if that
    // responds to it. This is the order performAction uses, so an item is enabled by the same
    // object that will carry it out.
    if (item && !ZDocumentWindow::respondsToAction(actionName(item)))
        if (ZBDrawView* view = mDocument ? mDocument->drawView() : nullptr;
            view && view->respondsToAction(actionName(item)))
            return view->validateItem(item);
    return ZDocumentWindow::validateItem(item);
}

bool ZBDrawWindow::respondsToAction(const QString& action) const
{
    if (ZDocumentWindow::respondsToAction(action))
        return true;
    const ZBDrawView* view = mDocument ? mDocument->drawView() : nullptr;
    return view && view->respondsToAction(action);
}

// The window class has the first claim on an action, and the view gets only what is left. With no
// view, or a view that does not know the action, the result is false and nothing is done.
bool ZBDrawWindow::performAction(const QString& action, QObject* sender)
{
    if (ZDocumentWindow::respondsToAction(action))
        return ZDocumentWindow::performAction(action, sender);
    ZBDrawView* view = mDocument ? mDocument->drawView() : nullptr;
    return view && view->respondsToAction(action) && view->performAction(action, sender);
}

ZBDocument* ZBDrawWindow::drawDocument() const
{
    return mDocument.data();
}

void ZBDrawWindow::changeEvent(QEvent* event)
{
    // The event comes when the window loses activation as well as when it gains it, so
    // isActiveWindow decides. Without it, a window sent to the back would be moved to the head of
    // the document list.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && mDocument)
        mDocument->becameFront();
    if (event->type() == QEvent::ScreenChangeInternal && mDocument)
        mDocument->windowDidChangeBackingProperties();
    // The window exists from makeWindow on, but the toolbar controller only from a later step of
    // windowControllerDidLoadNib, so a title change in between has to find it null.
    if (event->type() == QEvent::WindowTitleChange && mDocument && mDocument->toolbarController())
        mDocument->toolbarController()->refreshFilePath();
    ZDocumentWindow::changeEvent(event);
}

// The cast gives null for a window whose document is of another kind, as it does for a null
// document.
ZBDocument* drawDocumentForWindow(const QWidget* window)
{
    return dynamic_cast<ZBDocument*>(documentForWindow(window));
}

// ---- life cycle

ZBDocument::ZBDocument()
{
    // Only a starting value: a "preservesWindowState" entry in the file's saved state overrides it
    // later, in readWindowStatePlist.
    if (ZBWindowStates* states = ZBWindowStates::sharedStates(); states && states->defaultPreservesWindowState())
        mDocumentFlags |= kDocPreservesWindowState;
    documentList().push_back(this);
    addResponderAction(QStringLiteral("reopen:"), [this](QObject*) { reopen(); });
    // Without a sender the tag is 0, which writes the settings. Only tag -1 removes them.
    addResponderAction(QStringLiteral("saveSettings:"),
                       [this](QObject* sender) { saveSettings(sender ? tagOf(sender) : 0); });
    // Without a sender the tag is 1, which opens the find panel; any other tag repeats the last
    // search.
    addResponderAction(QStringLiteral("performFindPanelAction:"),
                       [this](QObject* sender) { performFindPanelAction(sender ? tagOf(sender) : 1); });
    addResponderAction(QStringLiteral("jumpToHelper:"),
                       [this](QObject* sender) { jumpToHelper(sender ? tagOf(sender) : 0); });
    addResponderAction(QStringLiteral("printDocument:"), [this](QObject*) { printDocument(); });
    addResponderAction(QStringLiteral("runPageLayout:"), [this](QObject*) { runPageLayout(); });
    addResponderAction(QStringLiteral("generatePDFFile:"), [this](QObject*) { generatePDFFile(); });
    addResponderAction(QStringLiteral("copyFileLocation:"), [this](QObject*) {
        if (mFRef)
            QGuiApplication::clipboard()->setText(mFRef->filePath());
    });
    addResponderAction(QStringLiteral("changePreservesWindowState:"),
                       [this](QObject*) { changePreservesWindowState(); });
    addResponderAction(QStringLiteral("arrangeRecentItems:"), [](QObject*) { ZBRecentItemsDlog::openDialog(); });
    addResponderAction(QStringLiteral("myToggleToolbarShown:"), [this](QObject*) { toggleToolbarShown(); });
    addResponderAction(QStringLiteral("actionFSMode:"),
                       [this](QObject* sender) { actionFSMode(sender ? tagOf(sender) : 0); });
    addResponderAction(QStringLiteral("runToolbarCustomizationPalette:"), [this](QObject*) {
        if (mToolbarController && mToolbarController->toolbar())
            mToolbarController->toolbar()->runCustomizationPalette();
    });
    addResponderAction(QStringLiteral("showBackgroundInfo:"), [this](QObject*) { showBackgroundInfo(); });
}

void ZBDocument::refreshSizing()
{
    if (mToolbarController)
        mToolbarController->refreshSizing();
}

// isHidden tells of the toolbar's own state, so a toolbar inside a window that is not on screen
// still counts as shown. The answer is also saved in the window state, where isVisible would
// record a toolbar as missing merely because its window was hidden.
bool ZBDocument::showsToolbar() const
{
    return mToolbarController && mToolbarController->toolbar() && !mToolbarController->toolbar()->isHidden();
}

void ZBDocument::setShowsToolbar(bool flag)
{
    if (mToolbarController && mToolbarController->toolbar())
        mToolbarController->toolbar()->setVisible(flag);
}

void ZBDocument::toggleToolbarShown()
{
    setShowsToolbar(!showsToolbar());
}

void ZBDocument::showBackgroundInfo()
{
    ZBBackgroundPanel::openInfoWindowForDocument(this);
}

bool isInTemporaryItemsFolder(const ZBFileRefPtr& file)
{
    if (!file || file->filePath().isEmpty())
        return false;
    // The program's own folder of temporary items, not the whole temporary directory, where
    // people typeset too.
    const ZBFileRefPtr folder = ZBTempFile::mainDirectory();
    if (!folder || folder->filePath().isEmpty())
        return false;
    // The slash at the end keeps a neighbour with a longer name out: for a folder /t/items, the
    // file /t/items2/a.dvi must not match. cleanPath settles ".." beforehand, so /t/items/../a.dvi
    // counts as outside. The comparison is of text only; links are not resolved.
    const QString inside = QDir::cleanPath(folder->filePath()) + u'/';
    return QDir::cleanPath(file->filePath()).startsWith(inside);
}

// Decides for each action whether its item is enabled, and for some also sets the check mark or
// the title. Actions not named here go to ZDocument. The draw manager may be null, which disables
// the items that need a book.
bool ZBDocument::validateItem(QAction* item)
{
    const QString action = actionName(item);
    // Tag -1 marks the item that removes the settings, which needs a settings resource in the
    // file. The item that saves needs unsaved changes instead.
    if (action == QLatin1String("saveSettings:"))
        return tagOf(item) == -1 ? bool(mDocumentFlags & kDocHasPrefRsrc) : isDocumentEdited();
    if (action == QLatin1String("undo:"))
        return false;
    if (action == QLatin1String("actionFSMode:"))
        return mDrawManager && mDrawManager->isInFullScreenMode();
    if (action == QLatin1String("changePreservesWindowState:")) {
        setItemState(item, preservesWindowState() ? 1 : 0);
        return true;
    }
    if (action == QLatin1String("myToggleToolbarShown:")) {
        // The title names what choosing the item will do, so a toolbar that is showing gives the
        // "hide" text.
        const QString title =
            localizedString(QStringLiteral("MenuTitle"),
                            showsToolbar() ? QStringLiteral("toolbar-hide") : QStringLiteral("toolbar-show"));
        if (!title.isEmpty())
            item->setText(title);
        return true;
    }
    if (action == QLatin1String("runToolbarCustomizationPalette:"))
        return mToolbarController && mToolbarController->toolbar() && showsToolbar();
    if (action == QLatin1String("copyFileLocation:"))
        return mFRef && !isInTemporaryItemsFolder(mFRef);
    if (action == QLatin1String("generatePDFFile:"))
        return mDrawManager && mDrawManager->book() && mFRef;
    ZDVIBook* dvi = mDrawManager ? mDrawManager->dviBook() : nullptr;
    // Opening the panel needs only a DVI book, but repeating a search also needs a text left from
    // an earlier one.
    if (action == QLatin1String("performFindPanelAction:"))
        return dvi && (tagOf(item) == 1 || sharedDVIFindState().findTextLength() > 0);
    if (action == QLatin1String("jumpToHelper:")) {
        // The item with tag 2 is checked while jumps open URLs, and one with another tag while
        // they go to the source. jumpToHelper reads the tag the same way.
        if (dvi)
            setItemState(item, dvi->jumpsToURL() == (tagOf(item) == 2) ? 1 : 0);
        return dvi != nullptr;
    }
    return ZDocument::validateItem(item);
}

ZBDocument::~ZBDocument()
{
    auto& list = documentList();
    // After close the document has already left the list, and the erase then finds nothing to
    // remove.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The draw manager was built on mDrawView, a child of the window, so it has to go before the
    // window takes that view along.
    mDrawManager.reset();
    if (mWindow) {
        ZBDrawWindow* window = mWindow;
        // Cleared before the delete, so that whatever reaches back to this document while the
        // window is being destroyed finds null instead of a half-destroyed window.
        mWindow = nullptr;
        delete window;
    }
}

// Reads the file ahead of any window and leaves the book in mInitialBook for
// windowControllerDidLoadNib. A missing file and a folder both give "File.NotFound"; a file that
// is there but yields no book gives "File.Open". errorKey is set on failure only, and alert
// decides whether the user is told here.
bool ZBDocument::readFromPath(const QString& path, QString* errorKey, bool alert)
{
    mFRef = ZBFileRef::fileRefWithPath(path);
    QString key;
    if (mFRef->fileExists() && !mFRef->isDirectory()) {
        mInitialBook = readFile();
        if (mInitialBook)
            return true;
        key = QStringLiteral("File.Open");
    } else {
        key = QStringLiteral("File.NotFound");
    }
    if (errorKey)
        *errorKey = key;
    if (alert)
        ZFileErr(mFRef, key).alert();
    return false;
}

// Opens mFRef and returns the book, or null when it cannot be read. openBook may name a
// replacement file, in which case mFRef moves to it, so the path can differ after the call. The
// modification time is taken from the final mFRef and is recorded after a failed read too.
std::unique_ptr<ZBook> ZBDocument::readFile()
{
    ZBFileRefPtr replacement;
    std::unique_ptr<ZBook> book;
    {
        // Problems met while the file is read name it.
        ZBook reading(std::make_unique<ZBookFile>(mFRef));
        // Declared after the book it points to, so it is destroyed first. The block limits both to
        // the time openBook runs.
        StErrorBook current(&reading);
        book = openBook(mFRef, &replacement);
    }
    if (replacement && !replacement->isEqualToFileRef(*mFRef))
        mFRef = replacement;
    mFileModificationTime = mFRef->modificationTime();
    return book;
}

bool ZBDocument::readFromURL_ofType_error(const QUrl& url, const QString&, QString* error)
{
    QString key;
    // With no controller there is nobody else to report a failure, so the alert is shown here. A
    // controller can switch the alerts off, and it is handed the error key in either case.
    const bool alert = !ZBDocumentController::shared() || ZBDocumentController::shared()->showsOpenAlerts();
    if (readFromPath(url.toLocalFile(), &key, alert))
        return true;
    if (ZBDocumentController* controller = ZBDocumentController::shared())
        controller->noteOpenErrorKey(key);
    if (error)
        *error = QString::fromUtf8(ZFileErr(mFRef, key).what());
    return false;
}

// The document has no contents of its own to write as data. Saving goes through
// writeSafelyToURL_ofType_forSaveOperation_error, which stores settings with the file that is
// already open.
std::optional<QByteArray> ZBDocument::dataOfType_error(const QString&, QString*)
{
    return std::nullopt;
}

// Saving means putting the settings into mFRef; the URL, the type and the kind of save are not
// used.
bool ZBDocument::writeSafelyToURL_ofType_forSaveOperation_error(const QUrl&, const QString&, ZSaveOperation,
                                                                QString* error)
{
    // A failure was shown by saveSettings itself; the edited mark stays.
    if (error)
        error->clear();
    return saveSettings(0);
}

QWidget* ZBDocument::makeWindow()
{
    // The content widget and the page view are made as its descendants and go with it. The
    // document keeps the window and deletes it in its destructor.
    mWindow = new ZBDrawWindow(this);
    // The content holds the panes; the first one takes the page view.
    auto* content = new QWidget(mWindow);
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    mDrawView = new ZBDrawView(content);
    box->addWidget(mDrawView);
    mWindow->setCentralWidget(content);
    return mWindow;
}

// Finishes opening, in an order that matters. The draw manager comes first, because the steps
// after it reach the pager, the view preferences and the background through it. Frame and default
// preferences are set before the window is shown, and the file's settings are read before the book
// is handed over. Toolbar, splitting and scroll position are restored last, when the book is in
// place.
void ZBDocument::windowControllerDidLoadNib(QWidget*)
{
    // A graphic book may show another file than the one asked for: the document is that file's.
    if (mFRef && !mFRef->filePath().isEmpty() && QUrl::fromLocalFile(mFRef->filePath()) != fileURL())
        setFileURL(QUrl::fromLocalFile(mFRef->filePath()));
    if (mFRef)
        setFileModificationDate(QFileInfo(mFRef->filePath()).lastModified());
    mDrawManager = std::make_unique<ZBDrawManager>(this, mDrawView);
    mToolbarController = std::make_unique<ZBDrawToolbarController>();
    mToolbarController->setupForDocument(this);

    // The saved state is used twice: the frame is taken from it now, and the rest only after the
    // book has been set. It stays empty for a file with no saved state, and both readers accept
    // null.
    std::optional<PlistDict> state;
    if (ZBWindowStates* states = ZBWindowStates::sharedStates())
        state = states->statePlistForFRef(mFRef);
    setupInitialParamsWithStatePlist(state ? &*state : nullptr);
    mWindow->show();
    // Moving the book out leaves mInitialBook empty. With no book the window still opens, and
    // readPref_ForBook is not run.
    if (std::unique_ptr<ZBook> book = std::move(mInitialBook)) {
        readPref_ForBook(book.get());
        resetBook_resetPrintInfo(std::move(book), true);
    }
    readWindowStatePlist(state ? &*state : nullptr);
    // The toolbar shows what the book now allows.
    if (mToolbarController && mToolbarController->toolbar())
        mToolbarController->toolbar()->validateVisibleItems();
    mWindow->raise();
    mWindow->activateWindow();
    mDrawView->setFocus();
    becameFront();
    // Passing this as the context ends the connection when the document is destroyed.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
        if (appState == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
}

// A second call does nothing. The document leaves the list and drops its draw manager before the
// base class closes it, so searches through the list no longer meet it, and callbacks that arrive
// later find mDrawManager null.
void ZBDocument::close()
{
    if (isClosed())
        return;
    auto& list = documentList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    mDrawManager.reset();
    ZDocument::close();
}

void ZBDocument::updateEditedMark()
{
    editedStateMayHaveChanged();
}

void ZBDocument::readPref_ForBook(ZBook* book)
{
    mDocumentFlags &= ~kDocHasPrefRsrc;
    // Any book that is not DVI, and no book at all, gets a second set of defaults in place of
    // those from setupInitialParamsWithStatePlist, which asks for them with true.
    if (!book || !book->asDVIBook()) {
        SViewPref pref;
        getDefaultViewPref(false, &pref);
        mDrawManager->pager()->setViewPref(pref);
    }
    std::optional<PlistDict> settings;
    if (mFRef->hasResFork()) {
        StResourceFile open(mFRef, 1);
        if (open.isOpen()) {
            // getResourceData is not told which file to read, so it has to run while the
            // StResourceFile holds the fork open.
            const std::optional<QByteArray> data = getResourceData(kPfPlType, kPfPlID);
            // Set as soon as the resource exists, even if its data does not parse as a plist. The
            // item that removes the settings therefore stays enabled for unreadable ones as well.
            if (data)
                mDocumentFlags |= kDocHasPrefRsrc;
            if (data)
                settings = plistFromData(*data);
        }
    }
    if (settings) {
        if (const PlistDict* background = settings->dictionary_ForKey("background"))
            mDrawManager->background()->readBackgroundPlist_withAliasOrigin(background, mFRef);
        // The false keeps the saving flags as they are, so print or PDF settings met in the
        // resource do not by themselves start being written to the window state.
        readWindowStatePlist_ViewState_setInternalFlags(&*settings, false);
    }
    if (!(mDocumentFlags & kDocSavesPrintInfo))
        setPrintInfoBasicPlist(nullptr);
    // Has to come last: setPrintInfoBasicPlist replaces the whole print info, and the scale set
    // here would be lost with it.
    mPrintInfo.setPrintScalingFactor(mDrawManager->viewPref().option.scale);
}

// The one place where the draw manager is given a book. A null book is ignored, so callers can
// pass the result of readFile straight in and the old pages stay on screen if the file could not
// be read.
void ZBDocument::resetBook_resetPrintInfo(std::unique_ptr<ZBook> book, bool resetPrintInfo)
{
    if (!book || !mDrawManager)
        return;
    updateEditedMark();
    // Taken before the move, which leaves the unique_ptr empty; StErrorBook still needs the
    // address while the manager sets the book up.
    ZBook* raw = book.get();
    StErrorBook current(raw);
    mDrawManager->setBook_readingPref(std::move(book), resetPrintInfo);
    updateEditedMark();
    mDrawManager->refreshAllViews();
}

// True only if the file exists and still has the time noted by the last readFile. A time that is
// not a number equals nothing, itself included, so an unknown time gives false.
bool ZBDocument::showsFileAsItIs() const
{
    return mFRef && mFRef->fileExists() && mFRef->modificationTime() == mFileModificationTime;
}

// Reads the file again whether or not it has changed. If it has vanished or cannot be read, the
// present book is kept.
void ZBDocument::reopen()
{
    if (!mFRef || !mFRef->fileExists())
        return;
    resetBook_resetPrintInfo(readFile(), false);
}

// The sheet form needs a window to hang on; without one the error is shown as a free-standing
// alert even if a sheet was asked for.
void ZBDocument::showFileError(const QString& key, bool sheet)
{
    ZFileErr error(mFRef, key);
    if (sheet && mWindow)
        error.alertForWindow(mWindow);
    else
        error.alert();
}

void ZBDocument::applicationDidBecomeActive()
{
    if (!mDrawManager)
        return;
    // The flag makes a lost file be reported once, not each time the user comes back to the
    // program. Later activations skip this branch and go on to the check for changes.
    if (!(mDocumentFlags & kDocFileWasLost) && (!mFRef || !mFRef->fileExists())) {
        mDocumentFlags |= kDocFileWasLost;
        showFileError(QStringLiteral("File.NotFound"), mWindow && mWindow->isVisible());
        return;
    }
    ZBook* book = mDrawManager->book();
    if (!book || !book->bookFile())
        return;
    bool reloaded = false;
    // True calls for a fresh read, after which the old book pointer must not be used, as the
    // manager may hold another book. False with reloaded set needs only a redraw, and false
    // without it needs nothing.
    if (book->reloadIfModified(&reloaded)) {
        // A file still being written does not read: the old pages stay until it does.
        if (std::unique_ptr<ZBook> fresh = readFile())
            resetBook_resetPrintInfo(std::move(fresh), false);
        updateEditedMark();
    } else if (reloaded) {
        mDrawManager->refreshAllViews();
    }
}

void ZBDocument::windowDidChangeBackingProperties()
{
    if (!mDrawManager)
        return;
    // The frame is adjusted before the sizing scale is set up, and neither step touches the book.
    mDrawManager->readjustFrame();
    mDrawManager->setupSizingScale();
}

// Takes over the settings from the panel's background, which is only read. The dirty flag marks
// the document as edited until saveSettings has written the background or been told to remove it.
// The flag is set even if the draw manager has gone.
void ZBDocument::receiveBackground(const ZBBackground& background)
{
    if (mDrawManager)
        mDrawManager->background()->importSettings(background);
    mDocumentFlags |= kDocDirtyBackground;
    updateEditedMark();
    if (mDrawManager)
        mDrawManager->refreshAllViews();
}

// Tag -1 removes the settings resource from the file; any other tag writes the current background
// into it. Returns false when there is no file or the resource cannot be written or removed. When
// writing fails the user has already been told by an alert, so callers need not show another.
bool ZBDocument::saveSettings(long senderTag)
{
    if (!mFRef)
        return false;
    if (senderTag == -1) {
        mDocumentFlags &= ~kDocDirtyBackground;
        updateEditedMark();
        if (mFRef->hasResFork()) {
            bool empty = false;
            {
                // Opened with 3 because the fork is changed here; readPref_ForBook, which only
                // reads, opens it with 1.
                StResourceFile open(mFRef, 3);
                if (open.isOpen()) {
                    if (!replaceResource(std::nullopt, kPfPlType, kPfPlID)) {
                        mDocumentFlags &= ~kDocHasPrefRsrc;
                        return false;
                    }
                    // Counted while the fork is still open. If other resource types remain, the
                    // fork is kept with them in it.
                    empty = countResourceTypes() == 0;
                }
            }
            // The fork is removed only after the block above has ended and the StResourceFile no
            // longer holds it.
            if (empty)
                mFRef->removeResFork();
        }
        mDocumentFlags &= ~kDocHasPrefRsrc;
        return true;
    }
    // The edited mark goes only once the settings are in the file.
    const PlistDict dict{
        {"background", mDrawManager ? mDrawManager->background()->backgroundPlistWithAliasOrigin_forFull(mFRef, false)
                                    : PlistDict()}};
    // A file without a resource fork gets one first; if that fails, nothing has been written and
    // the document stays edited.
    if (!mFRef->hasResFork() && !mFRef->addResFork()) {
        ZFileErr(mFRef, QStringLiteral("File.Write")).alert();
        return false;
    }
    bool written = false;
    {
        StResourceFile open(mFRef, 3);
        if (open.isOpen()) {
            const QByteArray data = writePlist(dict, PlistFormat::XML);
            const std::optional<QByteArray> stored = getResourceData(kPfPlType, kPfPlID);
            // Data equal to what is stored counts as written without touching the resource. Empty
            // data means that the plist could not be made, and it counts as a failure so that it
            // does not replace good settings.
            written = !data.isEmpty() && ((stored && *stored == data) || replaceResource(data, kPfPlType, kPfPlID));
        }
    }
    if (!written) {
        ZFileErr(mFRef, QStringLiteral("File.Write")).alert();
        return false;
    }
    mDocumentFlags |= kDocHasPrefRsrc;
    mDocumentFlags &= ~kDocDirtyBackground;
    updateEditedMark();
    // Only the file of a DVI book gets the creator code. This comes after the settings are stored,
    // and its outcome does not affect the result.
    if (mDrawManager && mDrawManager->dviBook())
        mFRef->setHFSSign_hfsType(kGalvoraCreator, 0xFFFFFFFF);
    return true;
}

// ---- scripting

bool ZBDocument::findWithArguments_callerSign_callerFRef(const PlistDict& arguments, uint32_t callerSign,
                                                         const ZBFileRefPtr& callerFRef)
{
    // Carries out a find sent by another program: rereads the file if needed, looks for the place,
    // selects it and brings the window forward. False means that there is no DVI book or no hit;
    // the window is then not raised and nothing is selected. A reread may have happened all the
    // same.
    if (!mDrawManager || !mDrawManager->dviBook())
        return false;
    const ZBFindAESpec spec(arguments);
    if (mFRef && mFRef->fileExists()) {
        const ZBook* book = mDrawManager->book();
        const double time = mFRef->modificationTime();
        // A reread happens on request, when there is no book, or when the file's time differs from
        // the book's. A time that is not a number says nothing about a change, so it does not
        // cause one.
        if (spec.needsReopen() || !book || (!std::isnan(time) && time != book->fileModificationTime()))
            resetBook_resetPrintInfo(readFile(), false);
    }
    // Asked for again, since the reread may have replaced the book or brought one that is not DVI.
    ZDVIBook* dvi = mDrawManager->dviBook();
    if (!dvi)
        return false;
    // The book that answers is the one that sends the inverse search: a reread made a new one.
    if (callerSign != 0)
        dvi->setSyncEditor(callerSign, callerFRef);
    uint64_t page = 0;
    ZRange range;
    bool wholeLine = false;
    if (!findForAESpec(*dvi, spec, &page, &range, &wholeLine))
        return false;
    // The two conditions each add a bit to the base flags, so a whole-line hit found with a
    // preceding text carries both.
    uint32_t flags = 6;
    if (wholeLine)
        flags |= kSelectionMark;
    if (!spec.prevStr().isEmpty())
        flags |= kSelectionAfterPrevious;
    mDrawView->selectTextInPage_range_selFlags(int64_t(page), range, flags);
    mDrawManager->refreshAllViews();
    if (mWindow) {
        mWindow->show();
        mWindow->raise();
        mWindow->activateWindow();
    }
    becameFront();
    return true;
}

// The document's own path comes first, followed by the source files recorded in the book. An empty
// optional means that this is not a DVI document with a path, which differs from a list holding
// only that path, given when no sources are recorded.
std::optional<QStringList> ZBDocument::dviPathList() const
{
    ZDVIBook* dvi = mDrawManager ? mDrawManager->dviBook() : nullptr;
    if (!dvi || !mFRef || mFRef->filePath().isEmpty())
        return std::nullopt;
    QStringList list{mFRef->filePath()};
    ZDVIBookSyncPages pages(*dvi);
    list += pages.sourceFileNames();
    return list;
}

void ZBDocument::setJumpsToURL(bool flag)
{
    if (ZDVIBook* dvi = mDrawManager ? mDrawManager->dviBook() : nullptr)
        dvi->setJumpsToURL(flag);
}

// Follows the place in a page to a URL or to its source, then marks it. The book's jump mode is
// looked at first, and the source is tried only if jumps do not go to URLs and the book has a sync
// creator. With neither, the range is just selected. A failed jump beeps and leaves the selection
// alone.
void ZBDocument::jumpToHelperForPage_selectedRange(int64_t page, ZRange range)
{
    ZDVIBook* dvi = mDrawManager ? mDrawManager->dviBook() : nullptr;
    if (!dvi || page < 0)
        return;
    if (dvi->jumpsToURL()) {
        // The range is passed by address, so the call can change it; what is selected below is the
        // range as it stands afterwards.
        if (!openURLInPageText(*dvi, uint64_t(page), &range)) {
            QApplication::beep();
            return;
        }
        if (range.length == 0)
            return;
    } else if (dvi->syncCreator() != 0) {
        if (!jumpToSource(*dvi, uint64_t(page), range.location, range.length)) {
            QApplication::beep();
            return;
        }
        // A bare position has nothing to highlight, so it is widened to one character to show
        // where the jump started.
        if (range.length == 0)
            range.length = 1;
    } else if (range.length == 0) {
        return;
    }
    if (mDrawView)
        mDrawView->selectTextInPage_range_selFlags(page, range, 6);
}

// ---- find

void ZBDocument::performFindPanelAction(long tag)
{
    if (tag == 1) {
        openFindPanel_AndFind();
        return;
    }
    // Both -1 values rule out a search by source line, so the text search runs, and false makes it
    // go on from the current selection.
    locate_FromTop_inFileIdx_lineNo(false, -1, -1);
    if (mDrawManager)
        mDrawManager->refreshAllViews();
}

// Prepares the find panel with the source file and line that belong to the selection, and with the
// last search text. Without recorded source files both numbers stay 0 and the list of sources is
// empty.
void ZBDocument::openFindPanel_AndFind()
{
    ZDVIBook* dvi = mDrawManager ? mDrawManager->dviBook() : nullptr;
    if (!dvi || !mWindow)
        return;
    ZDVIBookSyncPages pages(*dvi);
    const QStringList sources = pages.sourceFileNames();
    int64_t file = 0, line = 0;
    if (!sources.isEmpty()) {
        int64_t page = 0;
        ZRange range;
        uint64_t location = 0;
        if (mDrawManager->getSelectedTextPage_range(&page, &range)) {
            location = range.location;
        } else {
            // With no text selected, the start of the current page stands in, and a negative page
            // becomes page 0. The location then keeps its initial 0.
            page = std::max<int64_t>(mDrawManager->selection()->page(), 0);
        }
        SSrcInfo info;
        if (uint64_t(page) < pages.pageCount() && pages.isDVIPage(uint64_t(page)) &&
            pages.getSrcInfo_atTextLoc(uint64_t(page), &info, location)) {
            file = info.fileIndex;
            // A line of 0 counts as no line, and the next one known is offered instead.
            line = info.line != 0 ? info.line : info.nextLine;
        } else {
            file = 0;
            line = 1;
        }
    }
    const ZDVIFindState& state = sharedDVIFindState();
    // The search text is kept in two parts, the text before the match and the match itself; the
    // panel gets them joined as one string.
    const QString text = state.previous() + state.main();
    ZBFindPanel::beginSheetForFindReceiver_window_file_line_forTextMode_text_sourceFiles(
        this, mWindow, file, line, state.isValid() && !text.isEmpty(), text, sources);
}

void ZBDocument::receiveFindText_fromTop_file_line(const std::optional<QString>& text, bool fromTop, int64_t fileIndex,
                                                   int64_t line)
{
    ZDVIBook* dvi = mDrawManager ? mDrawManager->dviBook() : nullptr;
    if (!dvi)
        return;
    ZDVIBookSyncPages pages(*dvi);
    const int64_t count = pages.sourceFileNames().size();
    // The count lets the find state check the file index against the sources that exist. Only if
    // it accepts the input is there a search; the views are redrawn in both cases.
    if (sharedDVIFindState().receiveFindText(text.value_or(QString()), fileIndex, line, count)) {
        // With no source files there is no line to look for, and -1 turns the request into a text
        // search.
        if (count == 0)
            fileIndex = -1;
        locate_FromTop_inFileIdx_lineNo(fromTop, fileIndex, line);
    }
    mDrawManager->refreshAllViews();
}

// Selects the place of a source line if both numbers are 0 or more, and otherwise the next match
// of the shared find text. Any negative number is enough to choose the text search. If nothing is
// found it beeps and the selection stays.
void ZBDocument::locate_FromTop_inFileIdx_lineNo(bool fromTop, int64_t fileIndex, int64_t line)
{
    ZDVIBook* dvi = mDrawManager ? mDrawManager->dviBook() : nullptr;
    if (!dvi || !mDrawView)
        return;
    if (fileIndex >= 0 && line >= 0) {
        SSearchWindow found;
        if (!locateSourceLine(*dvi, fileIndex, line, &found)) {
            QApplication::beep();
            return;
        }
        mDrawView->selectTextInPage_range_selFlags(found.startPage, ZRange{uint64_t(found.startPosition), 4}, 14);
        return;
    }
    SSearchWindow window;
    int64_t page = 0;
    ZRange range;
    if (!fromTop && mDrawManager->getSelectedTextPage_range(&page, &range)) {
        window.startPage = page;
        // Starts one position past the beginning of the selection, or the match already selected
        // would be found again: with a selection at 120 the search begins at 121.
        window.startPosition = int64_t(range.location) + 1;
    }
    // The window is filled in by the call: on success it holds the page and the positions of the
    // match in place of the starting point.
    if (findTextInPages(*dvi, &window) == 0) {
        QApplication::beep();
        return;
    }
    const int64_t begin = window.startPosition;
    // Keeps the selection at least one character long: a match reported from 40 to 40 becomes 40
    // to 41.
    const int64_t end = std::max(window.endPosition, begin + 1);
    mDrawView->selectTextInPage_range_selFlags(window.startPage, ZRange{uint64_t(begin), uint64_t(end - begin)}, 14);
}

void ZBDocument::jumpToHelper(long tag)
{
    ZDVIBook* dvi = mDrawManager ? mDrawManager->dviBook() : nullptr;
    if (!dvi)
        return;
    // The choice stays with the book, so later jumps from the page follow it and the menu's check
    // mark moves accordingly.
    dvi->setJumpsToURL(tag == 2);
    jump_ToHelper();
}

void ZBDocument::jump_ToHelper()
{
    if (!mDrawManager)
        return;
    int64_t page = 0;
    ZRange range;
    // Without selected text there is no place to jump from, and only the redraw below takes place.
    if (mDrawManager->getSelectedTextPage_range(&page, &range))
        jumpToHelperForPage_selectedRange(page, range);
    mDrawManager->refreshAllViews();
}

// ---- bookmarks

void ZBDocument::updateBookMarksMenu(QMenu* menu)
{
    ZDVIBook* dvi = mDrawManager ? mDrawManager->dviBook() : nullptr;
    if (!dvi || !menu)
        return;
    // The menu's actions can outlive the page view. The guarded pointer turns null when the view
    // is destroyed, and choosing an item then does nothing.
    QPointer<ZBDrawView> view(mDrawView);
    fillBookMarksMenu(menu, collectBookMarks(*dvi), [view](const QString& mark) {
        if (view)
            view->jumpToBookMark(mark);
    });
}

// ---- printing

bool ZBDocument::canPrint() const
{
    return mDrawManager && mDrawManager->book() && mDrawManager->numberOfPages() > 0;
}

// Prints the printer's page range, or every page if it has none. Returns false if there is nothing
// to print, if the range lies past the end, or if painting on the printer cannot start. It serves
// real printing and the preview alike.
bool ZBDocument::printToPrinter(QPrinter& printer)
{
    if (!canPrint())
        return false;
    // QPrinter counts pages in int, so the number is capped before it is narrowed.
    const int count = int(std::min<uint64_t>(mDrawManager->numberOfPages(), uint64_t(INT32_MAX)));
    int first = printer.fromPage();
    int last = printer.toPage();
    // A first page of 0 means that no range is set. In a document of 10 pages, 3 to 20 prints 3 to
    // 10, while 12 to 20 leaves first above last and prints nothing.
    if (first <= 0) {
        first = 1;
        last = count;
    }
    last = std::min(last, count);
    if (first > last)
        return false;
    // The margins are cleared in a copy, so the document's own print info keeps them.
    ZPrintInfo info = mPrintInfo;
    info.setLeftMargin(0);
    info.setRightMargin(0);
    info.setTopMargin(0);
    info.setBottomMargin(0);
    info.applyToPrinter(printer);
    // Set only after the early returns above, so that no exit leaves the manager in printing mode.
    mDrawManager->setInPrintOperation(true);
    QPainter painter;
    const bool began = painter.begin(&printer);
    if (began) {
        // Pages are drawn in points, 72 to the inch. At 600 dots per inch k is about 8.33, which
        // makes a 612 point width 5100 device pixels.
        const double k = printer.resolution() / 72.0;
        for (int p = first; p <= last; ++p) {
            // painter.begin has already opened the first sheet; calling newPage for it as well
            // would put out a blank one.
            if (p > first)
                printer.newPage();
            painter.save();
            painter.scale(k, k);
            PainterGraphicsContext context(&painter);
            // The printer numbers pages from 1, the draw manager from 0.
            mDrawManager->printPage_inCG_bitmapDPI(p - 1, context, 0);
            painter.restore();
        }
        painter.end();
    }
    mDrawManager->setInPrintOperation(false);
    mDrawManager->refreshAllViews();
    return began;
}

// Entry for printing with the panel. If the DVI paper size does not match the real print paper,
// the user is asked first, and sizeAlertDidEnd_returnCode_info goes on from the answer. A window
// that already has a sheet gets no second one.
void ZBDocument::printDocument()
{
    if (!canPrint())
        return;
    if (mWindow && attachedSheet(mWindow))
        return;
    if (!mDrawManager->dviPapersizeDoesNotMatchRealPrintPaperSize()) {
        printDocumentWithSettings_showPrintPanel(true);
        return;
    }
    std::unique_ptr<ZBAlert> alert = ZBAlert::alertWithTemplateName(QStringLiteral("Alert_PrintBadDviPapersize"));
    QPointer<ZBDocument> self(this);
    // Ownership is released because the alert has to outlive this function until it is answered.
    // The document may be gone by then, hence the guarded pointer.
    alert.release()->beginSheetModalForWindow(mWindow, [self](int code) {
        if (self)
            self->sizeAlertDidEnd_returnCode_info(code);
    });
}

void ZBDocument::printDocumentWithPanel(bool showPrintPanel)
{
    // Without the panel the check of the paper size is left out too, so no question holds up the
    // printing.
    if (showPrintPanel)
        printDocument();
    else
        printDocumentWithSettings_showPrintPanel(false);
}

void ZBDocument::printDocumentWithSettings_showPrintPanel(bool showPrintPanel)
{
    if (!canPrint())
        return;
    // Shared, because the sheet's handler runs long after this function has returned and still
    // needs the printer the panel was set up with.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(displayName());
    if (!showPrintPanel) {
        // Each createDeleter in this method is matched by a releaseDeleter.
        // didPrintDocument_success does it, or the sheet's handler itself if the document has gone
        // in the meantime.
        ZBPrintDeleter::createDeleter();
        didPrintDocument_success(printToPrinter(*printer));
        return;
    }
    if (mWindow && attachedSheet(mWindow))
        return;
    QDialog* panel = prepare_PrintPanel(printer.get());
    const bool preview = qobject_cast<QPrintPreviewDialog*>(panel) != nullptr;
    panel->setAttribute(Qt::WA_DeleteOnClose);
    ZBPrintDeleter::createDeleter();
    QPointer<ZBDocument> self(this);
    beginSheet(panel, mWindow, [self, printer, preview](int code) {
        // After the panel's window has gone.
        QTimer::singleShot(0, [self, printer, preview, code] {
            if (!self) {
                ZBPrintDeleter::releaseDeleter();
                return;
            }
            bool success = code == QDialog::Accepted;
            // A preview prints through its own paint requests while the dialog is open, so
            // printing again here would put out a second copy. Only the plain dialog leaves the
            // work to this point.
            if (success && !preview) {
                // "All pages" prints every page, whatever range was shown.
                if (printer->printRange() == QPrinter::AllPages)
                    printer->setFromTo(0, 0);
                success = self->printToPrinter(*printer);
                if (!success)
                    self->presentError(appFormat(QStringLiteral("CannotPrint"),
                                                 QStringLiteral("The document “%@” could not be printed."),
                                                 self->displayName()));
            }
            self->didPrintDocument_success(success);
        });
    });
}

// Makes either the preview dialog or the plain print dialog, as the print preference says, and
// returns it to the caller, who sets it to delete itself on closing. Both work on the given
// printer, which must live as long as they do.
QDialog* ZBDocument::prepare_PrintPanel(QPrinter* printer)
{
    const int count = int(std::min<uint64_t>(mDrawManager ? mDrawManager->numberOfPages() : 0, uint64_t(INT32_MAX)));
    if (ZBPrintTextView::printPanelShowsPreview()) {
        auto* preview = new QPrintPreviewDialog(printer, mWindow);
        QPointer<ZBDocument> self(this);
        // Emitted for the pages on screen and again for the real printing, so both take the same
        // path. A range left from before is cleared if all pages are wanted.
        connect(preview, &QPrintPreviewDialog::paintRequested, preview, [self](QPrinter* p) {
            if (self) {
                if (p->printRange() == QPrinter::AllPages)
                    p->setFromTo(0, 0);
                self->printToPrinter(*p);
            }
        });
        return preview;
    }
    auto* panel = new QPrintDialog(printer, mWindow);
    panel->setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                      QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    // The upper limit is at least 1, so that the range stays valid for a document without pages.
    panel->setMinMax(1, std::max(count, 1));
    printer->setPrintRange(QPrinter::AllPages);
    printer->setFromTo(1, std::max(count, 1));
    panel->setPrintRange(QAbstractPrintDialog::AllPages);
    return panel;
}

void ZBDocument::didPrintDocument_success(bool)
{
    // Each print that was started ends here while the document lives, a cancelled panel included.
    // The printing mode is cleared again even if printToPrinter has not run.
    ZBPrintDeleter::releaseDeleter();
    if (mDrawManager) {
        mDrawManager->setInPrintOperation(false);
        mDrawManager->refreshAllViews();
    }
}

void ZBDocument::sizeAlertDidEnd_returnCode_info(int returnCode)
{
    // After the alert's window has gone.
    QPointer<ZBDocument> self(this);
    QTimer::singleShot(0, this, [self, returnCode] {
        // The document may have closed between the answer and this later turn of the event loop,
        // which leaves it without a draw manager.
        if (!self || !self->mDrawManager)
            return;
        // The third button goes on to the print panel and the first shows the real paper; any
        // other answer, such as the second button, ends the matter without printing.
        if (returnCode == kZBAlertFirstButtonReturn + 2)
            self->printDocumentWithSettings_showPrintPanel(true);
        else if (returnCode == kZBAlertFirstButtonReturn)
            self->mDrawManager->showRealPrintPaper();
    });
}

void ZBDocument::runPageLayout()
{
    if (!mWindow || attachedSheet(mWindow))
        return;
    auto panel = std::make_shared<ZBPageLayoutPanel>(this, mPrintInfo);
    QPointer<ZBDocument> self(this);
    panel->beginSheet(mWindow, [self](int code, ZBPageLayoutPanel& done) {
        if (self)
            self->pageLayoutDidEnd_returnCode_contextInfo(code, done);
    });
}

void ZBDocument::pageLayoutDidEnd_returnCode_contextInfo(int returnCode, ZBPageLayoutPanel& panel)
{
    // Only code 1 applies the panel; with any other the document's print info stays as it was.
    if (returnCode != 1)
        return;
    panel.accessory().readParamsForDocument();
    shouldChangePrintInfo(panel.printInfo());
}

// Makes the change itself and returns false in every case. From here on the print info is part of
// the saved window state, because the flag tells windowStatePlist to include it.
bool ZBDocument::shouldChangePrintInfo(const ZPrintInfo& printInfo)
{
    setPrintInfo(printInfo);
    mDocumentFlags |= kDocSavesPrintInfo;
    if (mDrawManager)
        mDrawManager->checkPrintInfo_isInitial(&mPrintInfo, false);
    // The shared print info gets a copy with scale 1, so the scale chosen for this document does
    // not spread to others, while the paper and the rest do.
    ZPrintInfo shared = copyPrintInfo(printInfo);
    shared.setPrintScalingFactor(1.0);
    setSharedPrintInfo(shared);
    return false;
}

void ZBDocument::setPrintInfo(const ZPrintInfo& printInfo)
{
    mPrintInfo = printInfo;
    if (mDrawManager)
        mDrawManager->refreshAllViews();
}

void ZBDocument::generatePDFFile()
{
    if (mDrawManager && mDrawManager->book())
        ZBPDFWriteSheet::startSheetForPDFWrite_document(mPDFWritePlist, this);
}

// Keeps the settings for the next PDF sheet, which starts from them, and marks them to be saved
// with the window state.
void ZBDocument::setPDFWritePlist(const PlistDict& settings)
{
    mPDFWritePlist = settings;
    mDocumentFlags |= kDocSavesPDFWrite;
}

// ---- print info

void ZBDocument::setPrintInfoBasicPlist(const PlistDict* dict)
{
    // Works on a copy of the shared print info and lays the given entries over it. Null or an
    // empty dictionary therefore resets the document to the shared settings, and the shared ones
    // are not altered.
    ZPrintInfo info = copyPrintInfo(sharedPrintInfoWithSettings());
    if (dict && !dict->isEmpty())
        applyPrintSettings(*dict, &info);
    mPrintInfo = info;
    if (mDrawManager)
        mDrawManager->refreshAllViews();
}

PlistValue ZBDocument::printInfoBasicPlist() const
{
    return printSettingsOfPrintInfo(&mPrintInfo);
}

// ---- window state

PlistDict ZBDocument::windowStatePlist() const
{
    PlistDict state;
    if (mDrawView && mDrawManager) {
        const QPointF scroll = mDrawView->scrollRecForView();
        // A view wider than its visible part needs both coordinates, stored as a string; otherwise
        // the vertical one is enough and is stored as a number. readWindowStatePlist tells the two
        // forms apart by type. The 0.001 absorbs rounding: 600.0005 against 600 still counts as
        // fitting.
        if (mDrawView->viewSize().width() > mDrawView->visibleRect().width() + 0.001)
            state.set("scroll", stringFromPoint(scroll));
        else
            state.set("scroll", scroll.y());
        state.set("view pref", viewPrefPlist(mDrawManager->viewPref()));
    }
    if (mWindow)
        state.set("frameRatio", stringFromRect(relativeWindowFrame(mWindow)));
    ZBDrawSplitter* splitter = mDrawManager ? mDrawManager->splitter() : nullptr;
    if (splitter && splitter->hasMirrorViews())
        state.set("Splitting", splitter->plistForSave());
    state.set("showsToolbar", showsToolbar());
    state.set("usesThinScroller", splitter && splitter->usesThinScrollers());
    // Print and PDF settings are written only if the document was given its own; otherwise it
    // keeps following the shared ones when opened again.
    if (mDocumentFlags & kDocSavesPrintInfo)
        state.set("printInfo", printInfoBasicPlist());
    if ((mDocumentFlags & kDocSavesPDFWrite) && !mPDFWritePlist.isNull())
        state.set("PDFPrint", mPDFWritePlist);
    state.set("preservesWindowState", preservesWindowState());
    return state;
}

void ZBDocument::saveWindowStatePlist(bool forced)
{
    ZBWindowStates* states = ZBWindowStates::sharedStates();
    if (!states || !mFRef)
        return;
    if (!forced && !preservesWindowState()) {
        // If the default is to preserve, the refusal has to be stored, or the next opening would
        // fall back to the default. If the default is not to preserve, having no entry says the
        // same, so an old one is removed.
        if (states->defaultPreservesWindowState())
            states->saveStatePlist_forFRef(PlistDict{{"preservesWindowState", false}}, mFRef);
        else
            states->saveStatePlist_forFRef(std::nullopt, mFRef);
        return;
    }
    states->saveStatePlist_forFRef(windowStatePlist(), mFRef);
}

bool ZBDocument::windowShouldClose(QWidget*)
{
    return windowShouldClose();
}

bool ZBDocument::windowShouldClose()
{
    // The question can be asked more than once for one closing. The flag makes sure that the state
    // is saved the first time only, before anything has been taken down.
    if (!mClosing) {
        mClosing = true;
        // Closed in full screen: the state kept is the one from before it.
        if (mDrawManager && mDrawManager->isInFullScreenMode())
            mDrawManager->toggleFullScreenMode();
        saveWindowStatePlist(false);
    }
    return true;
}

// Turning the option off drops the stored state at once; turning it on stores nothing yet, as the
// state is written when the window closes.
void ZBDocument::changePreservesWindowState()
{
    mDocumentFlags ^= kDocPreservesWindowState;
    if (!preservesWindowState())
        if (ZBWindowStates* states = ZBWindowStates::sharedStates())
            states->saveStatePlist_forFRef(std::nullopt, mFRef);
}

// True means that the window has been placed and the caller must not place it again. An entry that
// is not a string also ends in true: it gives an empty rectangle, which fitFrameOnBestScreen is
// left to adjust to the window's minimum size.
bool ZBDocument::readWindowStatePlist_FrameRatio(const PlistDict* dict)
{
    if (!dict || !dict->contains("frameRatio") || !mWindow)
        return false;
    const QString* text = dict->string_ForKey("frameRatio");
    QRectF ratio = text ? rectFromString(*text) : QRectF();
    fitFrameOnBestScreen(&ratio, QSizeF(mWindow->minimumSize()));
    long index = -1;
    placeWindowFrame(mWindow, &index, 0, 0, ratio);
    return true;
}

// Shared by the two sources of settings: the window state passes true, so that print and PDF
// settings found there are saved again, and the file's resource passes false. Needs the draw
// manager as soon as there is a view entry.
void ZBDocument::readWindowStatePlist_ViewState_setInternalFlags(const PlistDict* dict, bool setFlags)
{
    if (!dict)
        return;
    if (const PlistDict* view = dict->dictionary_ForKey("view pref")) {
        // Starts from the preferences in force and lets the plist change them, instead of starting
        // from blank ones.
        SViewPref pref = mDrawManager->viewPref();
        readViewPrefPlist(view, &pref);
        mDrawManager->setViewPref(pref);
    }
    if (const PlistDict* print = dict->dictionary_ForKey("printInfo")) {
        if (setFlags)
            mDocumentFlags |= kDocSavesPrintInfo;
        setPrintInfoBasicPlist(print);
    }
    if (const PlistValue* pdf = dict->find("PDFPrint")) {
        if (setFlags)
            mDocumentFlags |= kDocSavesPDFWrite;
        mPDFWritePlist = *pdf;
    }
}

void ZBDocument::readWindowStatePlist(const PlistDict* dict)
{
    if (!dict)
        return;
    // Only a real boolean counts; a plain number such as 1 is ignored and the toolbar stays as it
    // is.
    if (const PlistValue* shows = dict->number_ForKey("showsToolbar"); shows && shows->isBooleanType())
        setShowsToolbar(shows->boolean().value_or(true));
    ZBDrawSplitter* splitter = mDrawManager ? mDrawManager->splitter() : nullptr;
    if (const PlistValue* thin = dict->number_ForKey("usesThinScroller"); thin && thin->isBooleanType() && splitter)
        splitter->setUsesThinScrollers(thin->boolean().value_or(false));
    // The view preferences are applied before the splitting and the scroll position, because those
    // refer to the layout that the preferences produce.
    readWindowStatePlist_ViewState_setInternalFlags(dict, true);
    if (const PlistDict* splitting = dict->dictionary_ForKey("Splitting"); splitting && splitter) {
        // The panes need the window's height before they are made.
        if (mWindow)
            mWindow->layout()->activate();
        splitter->setSplittingForSavedPlist(*splitting);
    } else if (const PlistValue* scroll = dict->find("scroll")) {
        if (scroll->isNumber())
            mDrawView->scrollToPageValue(scroll->real().value_or(0));
        else if (const QString* text = scroll->string())
            mDrawView->setScrollRec_forView(pointFromString(*text));
    }
    if (const PlistValue* preserves = dict->number_ForKey("preservesWindowState");
        preserves && preserves->isBooleanType()) {
        if (preserves->boolean().value_or(false))
            mDocumentFlags |= kDocPreservesWindowState;
        else
            mDocumentFlags &= ~kDocPreservesWindowState;
    }
}

// Sets the default view preferences and places the window, at its saved frame if there is one.
// Otherwise it is staggered against the other documents by an index that placeWindowFrame receives
// and updates.
void ZBDocument::setupInitialParamsWithStatePlist(const PlistDict* dict)
{
    SViewPref pref;
    getDefaultViewPref(true, &pref);
    mDrawManager->pager()->setViewPref(pref);
    if (readWindowStatePlist_FrameRatio(dict))
        return;
    QRectF ratio;
    QPointF step;
    getDefaultWindowFrameRatio(&ratio, &step);
    // Stays -1 if no other document has a staggered place.
    int64_t largest = -1;
    for (ZBDocument* d : documentList())
        if (d != this)
            largest = std::max(largest, d->mWindowLocIndex);
    long index = long(largest);
    placeWindowFrame(mWindow, &index, step.x(), step.y(), ratio);
    mWindowLocIndex = index;
    // An index of 0 while others hold places means that the row has started over. With others at
    // 0, 1 and 2 and this one back at 0, clearing them lets the next window follow 0; otherwise it
    // would be counted from 2 again.
    if (largest >= 0 && index == 0) {
        for (ZBDocument* d : documentList())
            d->mWindowLocIndex = -1;
        mWindowLocIndex = 0;
    }
}

// ---- all documents

const std::vector<ZBDocument*>& ZBDocument::documents()
{
    return documentList();
}

// Moves the document to the head and keeps the order of the others: from A, B, C, bringing C
// forward gives C, A, B. A document that has closed is no longer in the list and is not put back.
void ZBDocument::becameFront()
{
    auto& list = documentList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        std::rotate(list.begin(), it, it + 1);
}

void ZBDocument::refreshAllDocumentsWithFlags(uint32_t flags)
{
    // A copy, so that the loop is not upset if a call below changes the order of the shared list.
    const std::vector<ZBDocument*> list = documentList();
    for (ZBDocument* d : list) {
        if (!d->mDrawManager)
            continue;
        // Flag 2 is handled before flag 1, so the redraw shows the new sizes. Flag 4 reads the
        // file again and comes last. A document whose window is not set up yet has no draw manager
        // and is passed over.
        if (flags & 2)
            d->mDrawManager->adjustSizeWithOldScrolls(std::nullopt);
        if (flags & 1)
            d->mDrawManager->refreshAllViews();
        if (flags & 4)
            d->reopen();
    }
}

ZBDocument* ZBDocument::documentWithFRef(const ZBFileRefPtr& file)
{
    if (!file)
        return nullptr;
    // The list runs from front to back, so if two documents show the same file the one nearer the
    // front is returned.
    for (ZBDocument* d : documentList())
        if (d->mFRef && d->mFRef->isEqualToFileRef(*file))
            return d;
    return nullptr;
}

ZBDocument* ZBDocument::frontDocument()
{
    return documentList().empty() ? nullptr : documentList().front();
}
