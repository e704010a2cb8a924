#include "ZBDocument.h"

#include "PlistCodec.h"
#include "ZBAppDelegate.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBGeometry.h"
#include "ZBPaths.h"
#include "ZBookInterfaces.h"
#include "ZCGBook.h"
#include "ZDVIBook.h"
#include "ZError.h"
#include "ZErrorBook.h"
#include "ZPager.h"
#include "ZPlistHelpers.h"
#include "ZPreviewPrefFile.h"
#include "ZResourceFork.h"
#include "ZViewPref.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QGuiApplication>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kPfPlType = 0x5066506C;  // 'PfPl'
constexpr int16_t kPfPlID = 1000;
constexpr uint32_t kGalvoraCreator = 0x67566C76;  // 'gVlv'

std::vector<ZBDocument*>& documentList()
{
    static std::vector<ZBDocument*> list;
    return list;
}

}  // namespace

// ---- the window

ZBDrawWindow::ZBDrawWindow(ZBDocument* document) : mDocument(document)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

ZResponder* ZBDrawWindow::nextResponder() const
{
    return mDocument;
}

void ZBDrawWindow::closeEvent(QCloseEvent* event)
{
    if (mDocument && !mDocument->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (ZBDocument* document = mDocument) {
        mDocument = nullptr;
        document->deleteLater();
    }
}

void ZBDrawWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && mDocument)
        mDocument->becameFront();
    if (event->type() == QEvent::ScreenChangeInternal && mDocument)
        mDocument->windowDidChangeBackingProperties();
    QMainWindow::changeEvent(event);
}

// ---- life cycle

ZBDocument::ZBDocument()
{
    if (ZBWindowStates* states = ZBWindowStates::sharedStates(); states && states->defaultPreservesWindowState())
        mDocumentFlags |= kDocPreservesWindowState;
    documentList().push_back(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
}

ZBDocument::~ZBDocument()
{
    auto& list = documentList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    mDrawManager.reset();
    if (mWindow) {
        ZBDrawWindow* window = mWindow;
        mWindow = nullptr;
        delete window;
    }
}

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

std::unique_ptr<ZBook> ZBDocument::readFile()
{
    ZBFileRefPtr replacement;
    std::unique_ptr<ZBook> book;
    {
        // Problems met while the file is read name it.
        ZBook reading(std::make_unique<ZBookFile>(mFRef));
        StErrorBook current(&reading);
        book = openBook(mFRef, &replacement);
    }
    if (replacement && !replacement->isEqualToFileRef(*mFRef))
        mFRef = replacement;
    mFileModificationTime = mFRef->modificationTime();
    return book;
}

void ZBDocument::makeWindow()
{
    mWindow = new ZBDrawWindow(this);
    mWindow->setWindowTitle(mFRef ? mFRef->fileName() + QStringLiteral("[*]") : QStringLiteral("Galvora"));
    mDrawView = new ZBDrawView(mWindow);
    mWindow->setCentralWidget(mDrawView);
    if (ZBAppDelegate* delegate = ZBAppDelegate::shared())
        delegate->buildMainMenu(mWindow->menuBar());
    mDrawManager = std::make_unique<ZBDrawManager>(this, mDrawView);

    std::optional<PlistDict> state;
    if (ZBWindowStates* states = ZBWindowStates::sharedStates())
        state = states->statePlistForFRef(mFRef);
    setupInitialParamsWithStatePlist(state ? &*state : nullptr);
    mWindow->show();
    if (std::unique_ptr<ZBook> book = std::move(mInitialBook)) {
        readPref_ForBook(book.get());
        resetBook_resetPrintInfo(std::move(book), true);
    }
    readWindowStatePlist(state ? &*state : nullptr);
    mWindow->raise();
    mWindow->activateWindow();
    mDrawView->setFocus();
    becameFront();
}

void ZBDocument::close()
{
    if (mWindow)
        mWindow->close();
}

void ZBDocument::updateEditedMark()
{
    if (mWindow)
        mWindow->setWindowModified(isDocumentEdited());
}

void ZBDocument::readPref_ForBook(ZBook* book)
{
    mDocumentFlags &= ~kDocHasPrefRsrc;
    if (!book || !book->asDVIBook()) {
        SViewPref pref;
        getDefaultViewPref(false, &pref);
        mDrawManager->pager()->setViewPref(pref);
    }
    std::optional<PlistDict> settings;
    if (mFRef->hasResFork()) {
        StResourceFile open(mFRef, 1);
        if (open.isOpen()) {
            const std::optional<QByteArray> data = getResourceData(kPfPlType, kPfPlID);
            if (data)
                mDocumentFlags |= kDocHasPrefRsrc;
            if (data)
                settings = plistFromData(*data);
        }
    }
    if (settings) {
        if (const PlistDict* background = settings->dictionary_ForKey("background"))
            mBackgroundPlist = *background;
        readWindowStatePlist_ViewState_setInternalFlags(&*settings, false);
    }
    if (!(mDocumentFlags & kDocSavesPrintInfo))
        setPrintInfoBasicPlist(nullptr);
    mPrintInfo.setPrintScalingFactor(mDrawManager->viewPref().option.scale);
}

void ZBDocument::resetBook_resetPrintInfo(std::unique_ptr<ZBook> book, bool resetPrintInfo)
{
    if (!book)
        return;
    updateEditedMark();
    ZBook* raw = book.get();
    StErrorBook current(raw);
    mDrawManager->setBook_readingPref(std::move(book), resetPrintInfo);
    updateEditedMark();
    mDrawManager->refreshAllViews();
}

void ZBDocument::reopen()
{
    if (!mFRef || !mFRef->fileExists())
        return;
    resetBook_resetPrintInfo(readFile(), false);
}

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
    if (!(mDocumentFlags & kDocFileWasLost) && (!mFRef || !mFRef->fileExists())) {
        mDocumentFlags |= kDocFileWasLost;
        showFileError(QStringLiteral("File.NotFound"), mWindow && mWindow->isVisible());
        return;
    }
    ZBook* book = mDrawManager->book();
    if (!book || !book->bookFile())
        return;
    bool reloaded = false;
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
    mDrawManager->readjustFrame();
    mDrawManager->setupSizingScale();
}

void ZBDocument::receiveBackgroundPlist(const PlistDict& background)
{
    mBackgroundPlist = background;
    mDocumentFlags |= kDocDirtyBackground;
    updateEditedMark();
    if (mDrawManager)
        mDrawManager->refreshAllViews();
}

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
                StResourceFile open(mFRef, 3);
                if (open.isOpen()) {
                    if (!replaceResource(std::nullopt, kPfPlType, kPfPlID)) {
                        mDocumentFlags &= ~kDocHasPrefRsrc;
                        return false;
                    }
                    empty = countResourceTypes() == 0;
                }
            }
            if (empty)
                mFRef->removeResFork();
        }
        mDocumentFlags &= ~kDocHasPrefRsrc;
        return true;
    }
    // The edited mark goes only once the settings are in the file.
    const PlistDict dict{{"background", mBackgroundPlist}};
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
    if (mDrawManager && mDrawManager->dviBook())
        mFRef->setHFSSign_hfsType(kGalvoraCreator, 0xFFFFFFFF);
    return true;
}

// ---- print info

void ZBDocument::setPrintInfoBasicPlist(const PlistDict* dict)
{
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
        if (mDrawView->viewSize().width() > mDrawView->visibleRect().width() + 0.001)
            state.set("scroll", stringFromPoint(scroll));
        else
            state.set("scroll", scroll.y());
        state.set("view pref", viewPrefPlist(mDrawManager->viewPref()));
    }
    if (mWindow)
        state.set("frameRatio", stringFromRect(relativeWindowFrame(mWindow)));
    state.set("showsToolbar", false);
    state.set("usesThinScroller", false);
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
        if (states->defaultPreservesWindowState())
            states->saveStatePlist_forFRef(PlistDict{{"preservesWindowState", false}}, mFRef);
        else
            states->saveStatePlist_forFRef(std::nullopt, mFRef);
        return;
    }
    states->saveStatePlist_forFRef(windowStatePlist(), mFRef);
}

bool ZBDocument::windowShouldClose()
{
    if (!mClosing) {
        mClosing = true;
        saveWindowStatePlist(false);
    }
    return true;
}

void ZBDocument::changePreservesWindowState()
{
    mDocumentFlags ^= kDocPreservesWindowState;
    if (!preservesWindowState())
        if (ZBWindowStates* states = ZBWindowStates::sharedStates())
            states->saveStatePlist_forFRef(std::nullopt, mFRef);
}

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

void ZBDocument::readWindowStatePlist_ViewState_setInternalFlags(const PlistDict* dict, bool setFlags)
{
    if (!dict)
        return;
    if (const PlistDict* view = dict->dictionary_ForKey("view pref")) {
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
    readWindowStatePlist_ViewState_setInternalFlags(dict, true);
    if (const PlistValue* scroll = dict->find("scroll")) {
        if (scroll->isNumber())
            mDrawView->scrollToPageValue(scroll->real().value_or(0));
        else if (const QString* text = scroll->string())
            mDrawView->setScrollRec_forView(pointFromString(*text));
    }
    if (const PlistValue* preserves = dict->number_ForKey("preservesWindowState"); preserves && preserves->isBooleanType()) {
        if (preserves->boolean().value_or(false))
            mDocumentFlags |= kDocPreservesWindowState;
        else
            mDocumentFlags &= ~kDocPreservesWindowState;
    }
}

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
    int64_t largest = -1;
    for (ZBDocument* d : documentList())
        if (d != this)
            largest = std::max(largest, d->mWindowLocIndex);
    long index = long(largest);
    placeWindowFrame(mWindow, &index, step.x(), step.y(), ratio);
    mWindowLocIndex = index;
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

void ZBDocument::becameFront()
{
    auto& list = documentList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        std::rotate(list.begin(), it, it + 1);
}

void ZBDocument::refreshAllDocumentsWithFlags(uint32_t flags)
{
    const std::vector<ZBDocument*> list = documentList();
    for (ZBDocument* d : list) {
        if (!d->mDrawManager)
            continue;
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
    for (ZBDocument* d : documentList())
        if (d->mFRef && d->mFRef->isEqualToFileRef(*file))
            return d;
    return nullptr;
}

ZBDocument* ZBDocument::frontDocument()
{
    return documentList().empty() ? nullptr : documentList().front();
}
