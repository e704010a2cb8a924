/*
 * Carries a TeX job from source text to typeset result and back to the source when something
 * fails. A request opens the job's book, saves documents if the settings say so, writes a transfer
 * file, and hands that file to the job handler to compile. The log is then parsed, and its errors
 * are traced to a line, a section or a character in a document. Jobs can be nested: a sub-job
 * takes its settings from its super job, and workJob() picks the job that does the typesetting.
 * New jobs copy their flags, format and viewer from program-wide defaults, so later changes to one
 * job stay its own.
 */
#include "ZBTeXJob.h"

#include "ZBCompanionFile.h"
#include "ZBDocDefaults.h"
#include "ZBFormatMenu.h"
#include "ZBJobDocument.h"
#include "ZBLogWindow.h"
#include "ZBTeXEncodingName.h"
#include "ZBTransfer.h"
#include "ZBViewerMenu.h"
#include "ZJobHandler.h"

#include "EncodingConversion.h"
#include "ZError.h"
#include "ZResponder.h"

#include <QAction>
#include <QMenu>

namespace {

// Flags and format are copied into a job when it is built, so changing them here does not touch
// existing jobs. The auto-save mode, compile count and style mask are read at each use and take
// effect at once.
struct JobDefaults {
    int autoSaveMode = 2;
    int64_t multiCompileCount = 2;
    uint16_t jobFlags = 0x2B;
    uint8_t styleMask = 0x7E;
    QString formatCommand;
    QString formatText = QStringLiteral("platex");
    ZBTeXFormatRef format;
};

// A function-local static is built on first call, so the defaults can be used without depending on
// the initialization order of other globals.
JobDefaults& defaults()
{
    static JobDefaults d;
    return d;
}

// The encoding menu item's title as it was before any encoding name was appended. A null string
// means it has not been captured yet.
QString& firstEncodingTitle()
{
    static QString title;
    return title;
}

bool isMissingCharacterError(const ZBTeXError& e)
{
    const QString* key = e.prefInfo().string_ForKey("key");
    return key && *key == QLatin1String("Missing character:");
}

}  // namespace

ZBJobDocument::~ZBJobDocument() = default;

bool ZBJobDocument::resetTeXFindSpec_srcPath_forTeXJob(ZBTeXFindSpec*, QString*, ZBTeXJob*)
{
    return false;
}

void ZBJobDocument::typesetDidStart() {}

bool ZBJobDocument::findRoughAE_inMainDoc(ZBTeXFindSpec&, ZBJobDocument*)
{
    return false;
}

// ---- program-wide settings

int ZBTeXJob::autoSaveMode()
{
    return defaults().autoSaveMode;
}
void ZBTeXJob::setAutoSaveMode(int mode)
{
    defaults().autoSaveMode = mode;
}
int64_t ZBTeXJob::multiCompileCount()
{
    return defaults().multiCompileCount;
}
void ZBTeXJob::setMultiCompileCount(int64_t count)
{
    defaults().multiCompileCount = count;
}
uint16_t ZBTeXJob::defaultJobFlags()
{
    return defaults().jobFlags;
}
void ZBTeXJob::setDefaultJobFlags(uint16_t flags)
{
    defaults().jobFlags = flags;
}
uint8_t ZBTeXJob::styleMask()
{
    return defaults().styleMask;
}
void ZBTeXJob::setStyleMask(uint8_t mask)
{
    defaults().styleMask = mask;
}

// An empty argument leaves the stored string alone. The strings are read only when
// defaultTeXFormat() has no valid format at hand, so they do not replace one that is already
// resolved.
void ZBTeXJob::setDefaultFormatInfo_formatStr(const QString& command, const QString& formatText)
{
    if (!command.isEmpty())
        defaults().formatCommand = command;
    if (!formatText.isEmpty())
        defaults().formatText = formatText;
}

// Stores a copy, so later edits to the caller's format do not leak into the defaults. Null is
// ignored.
void ZBTeXJob::setDefaultTeXFormat(const ZBTeXFormatRef& format)
{
    if (format)
        defaults().format = std::make_shared<ZBTeXFormat>(*format);
}

// Resolves the format on first need. The two strings are used for one lookup and then cleared; the
// result can be null or invalid, and callers have to check for that.
ZBTeXFormatRef ZBTeXJob::defaultTeXFormat()
{
    JobDefaults& d = defaults();
    if (!d.format || !d.format->isValid()) {
        d.format = texFormatFromTitle(d.formatCommand, d.formatText);
        d.formatCommand.clear();
        d.formatText.clear();
    }
    return d.format;
}

// ---- life

ZBTeXJob::ZBTeXJob(ZBJobDocument* document)
    : mDocument(document),
      mLogParser(std::make_unique<ZLogParser>()),
      mJobFlags(defaultJobFlags()),
      mViewer(defaultViewerName())
{
    const ZBTeXFormatRef format = defaultTeXFormat();
    mTeXFormat = format ? std::make_shared<ZBTeXFormat>(*format) : nullptr;
    // This job has no handler yet, so workJob() cannot return it here. A result means that another
    // job already covers this file, and the new job joins it as a sub-job.
    ZBTeXJob* work = workJob();
    if (work && work != this)
        makeSubJobOfSuper(work);
}

std::unique_ptr<ZBTeXJob> ZBTeXJob::initWithDocument(ZBJobDocument* document)
{
    return std::make_unique<ZBTeXJob>(document);
}

ZBTeXJob::~ZBTeXJob()
{
    // The preview window closes only if this job has scanned or transferred something and both the
    // shared setting and the job's own autoClosesDVI() agree.
    const bool closesWindow =
        (mScanned || mXfered) && ZBDocDefaults::sharedDocDefaults().autoClosesDVI() && autoClosesDVI();
    // Must come before the handler is destroyed, because closing the preview goes through it.
    closeBook(closesWindow);
    // For a sub-job closeBook() only closes the log window without destroying it. The window was
    // given pointers to this job and its parser, so it has to go before they do.
    mLogWindow.reset();
    // closeBook() returns early for a sub-job without reaching its own leaveRunning() call, so the
    // check is repeated here to keep a dying handler from staying current.
    if (currentJobHandler() == mHandler.get() && mHandler)
        mHandler->leaveRunning();
    mHandler.reset();
    // The super job keeps plain pointers to its sub-jobs, so this one must leave the list before
    // its memory goes away.
    if (mSuperJob)
        mSuperJob->removeSubJob(this);
    for (ZBTeXJob* sub : mSubJobList)
        if (sub->mDocument)
            sub->superDeleted();
}

// Creates the book on first use and returns the same one afterwards. Having a book also changes
// job lookup: mainJob() then answers with this job itself.
ZBBook* ZBTeXJob::openBook()
{
    if (!mBook)
        mBook = std::make_unique<ZBBook>(this, jobHost());
    return mBook.get();
}

// Two flags act separately. The DVI goes unless kJobKeepDVI is set, and this is settled before
// kJobKeepTemporaries is looked at, so keeping temporaries does not by itself keep the DVI. After
// that, the files on the host's auto-delete list go, except the spared ones.
void ZBTeXJob::trashCompanions()
{
    const ZBFileRefPtr jobFile = jobFRef();
    std::vector<ZBFileRefPtr> spared;
    if (jobFile)
        spared.push_back(jobFile);  // the source itself never goes
    if (const ZBFileRefPtr dvi = outputFile(QStringLiteral("dvi"))) {
        if (!(mJobFlags & kJobKeepDVI))
            dvi->moveToTrashFolder();
        else
            spared.push_back(dvi);
    }
    if (mJobFlags & kJobKeepTemporaries)
        return;
    // After a preprocess request from the menu the transfer file is the result the user asked for,
    // so it survives even if its extension is on the list.
    if (mXferedByMenu)
        if (const ZBFileRefPtr xfer = companionFile(jobFile, QStringLiteral("xfer")))
            spared.push_back(xfer);
    // Compares the files referred to, not the pointers, since separate lookups may yield separate
    // objects for one file.
    auto isSpared = [&](const ZBFileRefPtr& f) {
        for (const ZBFileRefPtr& s : spared)
            if (s && f->isEqualToFileRef(*s))
                return true;
        return false;
    };
    const QStringList extensions = jobHost() ? jobHost()->texAutoDeleteList() : QStringList();
    bool hadAux = false;
    for (const QString& ext : extensions) {
        if (ext == QLatin1String("aux"))
            hadAux = true;
        const ZBFileRefPtr f = outputFile(ext);
        if (f && !isSpared(f))
            f->moveToTrashFolder();
    }
    // This extra file is considered only when "aux" is on the auto-delete list.
    if (hadAux && jobFile) {
        const ZBFileRefPtr deleteMe = jobFile->findBrotherWithName(QStringLiteral("Delete_Me.aux"));
        if (deleteMe && deleteMe->fileExists() && !deleteMe->isDirectory() && !isSpared(deleteMe))
            deleteMe->moveToTrashFolder();
    }
}

// A sub-job gives up only its book and closes its log window; preview, running state and companion
// files are left alone. For other jobs the book must still exist when the companions are
// considered, because a missing book means there is nothing to clean up.
void ZBTeXJob::closeBook(bool closePreviewerWindow)
{
    if (mSuperJob) {
        mBook.reset();
        if (mLogWindow)
            mLogWindow->close();
        return;
    }
    if (closePreviewerWindow)
        closeTypeset();
    if (mHandler && currentJobHandler() == mHandler.get())
        mHandler->leaveRunning();
    if (mBook && mXfered)
        trashCompanions();
    mBook.reset();
    if (mLogWindow)
        mLogWindow->close();
    mLogWindow.reset();
}

void ZBTeXJob::closeTypeset()
{
    if (mHandler)
        mHandler->closeTypeset();
}

void ZBTeXJob::makeSubJobOfSuper(ZBTeXJob* super)
{
    if (mSuperJob || !super || super == this)
        return;
    // Has to run before mSuperJob is set. Afterwards closeBook() would take the short sub-job
    // branch and leave the preview and companions of the job's independent life behind.
    closeBook(true);
    mHandler.reset();
    mSuperJob = super;
    super->addSubJob(this);
    // The handler is replaced only after the link is in place, so the new one is built for a job
    // that already is a sub-job.
    mHandler = std::make_unique<ZJobHandler>(this);
}

// Adding a job twice has no effect. The list does not own its entries.
void ZBTeXJob::addSubJob(ZBTeXJob* job)
{
    if (std::find(mSubJobList.begin(), mSubJobList.end(), job) == mSubJobList.end())
        mSubJobList.push_back(job);
}

void ZBTeXJob::removeSubJob(ZBTeXJob* job)
{
    mSubJobList.erase(std::remove(mSubJobList.begin(), mSubJobList.end(), job), mSubJobList.end());
}

// Finds the job that typesets for this one, or null if it has no handler. A job with its own book,
// handler and transfer wins; then the super job is asked, then the job whose book contains this
// file, and last this job itself. For a sub-job A without a book under M that has all three, M's
// call returns M at once, and so does A's.
ZBTeXJob* ZBTeXJob::workJob()
{
    if (mBook && mHandler && mXfered)
        return this;
    if (mSuperJob) {
        ZBTeXJob* w = mSuperJob->workJob();
        if (w)
            return w->mHandler ? w : nullptr;
    }
    ZBTeXJob* found = jobForBookSubfile(jobFRef());
    ZBTeXJob* j = found ? found : this;
    return j->mHandler ? j : nullptr;
}

// Looser than workJob(): a book alone is enough to choose this job, no handler is required at the
// end, and the result is never null.
ZBTeXJob* ZBTeXJob::mainJob()
{
    if (mBook)
        return this;
    if (mSuperJob)
        if (ZBTeXJob* w = mSuperJob->workJob())
            return w;
    ZBTeXJob* found = jobForBookSubfile(jobFRef());
    return found ? found : this;
}

// Gives the book only once the handler reports that the text was made. Until then line lookups
// must not rely on it, and findTeXLine() uses the document instead.
ZBBook* ZBTeXJob::realBook() const
{
    return mHandler && mHandler->textMade() ? mBook.get() : nullptr;
}

ZBTeXDocument* ZBTeXJob::document() const
{
    return mDocument;
}

ZJobHandler* ZBTeXJob::flashingJobHandler() const
{
    return mBook && mHandler && mHandler->flashCount() > 0 ? mHandler.get() : nullptr;
}

// ---- files

ZBFileRefPtr ZBTeXJob::jobFRef() const
{
    return mDocument ? mDocument->fileRef() : nullptr;
}

QString ZBTeXJob::jobName() const
{
    const ZBFileRefPtr f = jobFRef();
    return f ? f->fileName() : QString();
}

QString ZBTeXJob::convName() const
{
    return companionName(jobName(), QStringLiteral("xfer"));
}

// The name is built in two steps, first the transfer name and then the extension, because TeX
// names its output after the transfer file. Returns null unless a regular file exists there, so
// callers need no further existence check.
ZBFileRefPtr ZBTeXJob::outputFile(const QString& extension) const
{
    const ZBFileRefPtr jobFile = jobFRef();
    if (!jobFile)
        return nullptr;
    const QString transfer = companionName(jobFile->fileName(), QStringLiteral("xfer"));
    const ZBFileRefPtr f = jobFile->findBrotherWithName(companionName(transfer, extension));
    return f && f->fileExists() && !f->isDirectory() ? f : nullptr;
}

// An open document wins over the disk, so unsaved edits are included. Without either source the
// text is empty.
ZStyledText ZBTeXJob::getTextDataForTeX() const
{
    if (mDocument)
        return mDocument->getTextDataForTeX();
    if (jobHost() && jobFRef())
        return jobHost()->readDocFileStyledText(jobFRef());
    return {};
}

// ---- settings

void ZBTeXJob::setJobFlag_format_viewer(const uint16_t* flags, const ZBTeXFormatRef& format, const QString* viewerIn)
{
    if (flags) {
        mJobFlags = *flags;
        // Consent is needed only when the incoming flags turn shell escape on while the
        // program-wide defaults have it off. If the defaults already allow it, nothing is asked.
        const bool stored = (*flags & kJobShellEscape) && !(defaultJobFlags() & kJobShellEscape);
        mShellEscapeConsent = stored ? kConsentAsk : kConsentNone;
    }
    if (format)
        mTeXFormat = std::make_shared<ZBTeXFormat>(*format);
    const QString viewer = viewerIn ? *viewerIn : QString();
    if (!viewer.isNull()) {
        mViewer = viewer;
        // Only a viewer that is neither built in nor the program default needs the user's consent,
        // which checkedViewer() asks for on first use.
        const bool own = viewer != kPreviewerName && viewer != kNoViewerName && viewer != defaultViewerName();
        mViewerConsent = own ? kConsentAsk : kConsentNone;
    }
    // Comes before the sign is chosen below, since canJumpToPreviewer() needs a work job and a job
    // without a handler does not count as one.
    if (!mHandler)
        mHandler = std::make_unique<ZJobHandler>(this);
    // Zero means no sign was chosen yet. A main job's sign is inherited unless it is zero or
    // kURLSign; otherwise the previewer is taken if reachable, and the URL sign if not.
    if (!viewer.isNull() && mJumpHelperSign == 0) {
        ZBTeXJob* main = mainJob();
        if (main && main != this && main->mJumpHelperSign != 0 && main->mJumpHelperSign != kURLSign)
            mJumpHelperSign = main->mJumpHelperSign;
        else
            mJumpHelperSign = canJumpToPreviewer() ? kPreviewerSign : kURLSign;
    }
}

void ZBTeXJob::getJobFlag_format_viewer(uint16_t* flags, ZBTeXFormatRef* format, QString* viewer)
{
    if (flags)
        *flags = mJobFlags;
    if (format)
        *format = texFormat();
    if (viewer)
        *viewer = mViewer;
}

// Falls back to an invalid placeholder instead of null, because callers such as doJob_request()
// dereference the result and test isValid().
ZBTeXFormatRef ZBTeXJob::texFormat()
{
    if (!mTeXFormat) {
        const ZBTeXFormatRef d = defaultTeXFormat();
        mTeXFormat =
            d ? std::make_shared<ZBTeXFormat>(*d) : ZBTeXFormat::invalidFormatWithTitle(QStringLiteral("platex"));
    }
    return mTeXFormat;
}

void ZBTeXJob::switchFormatPath(const QString& formatText)
{
    if (formatText.isEmpty())
        return;
    const ZBTeXFormatRef f = texFormatFromTitle(QString(), formatText);
    if (f && f->isValid() && f.get() != mTeXFormat.get())
        mTeXFormat = std::make_shared<ZBTeXFormat>(*f);
}

void ZBTeXJob::applyFormatMenu(const ZBTeXFormatRef& format)
{
    if (!format || (mTeXFormat && format->isEqual(mTeXFormat.get())))
        return;
    mTeXFormat = std::make_shared<ZBTeXFormat>(*format);
    if (mDocument && mDocument->docKind() != kDocKindTeX)
        mDocument->setDocType(kDocKindTeX);
    // The choice is stored all the same, but a format directive in the source puts its own format
    // back when the next transfer file is written, so the user is told.
    if (mFormatIsLocked)
        alertErrorForWindow(QStringLiteral("Typeset.LockedFormat"), mDocument ? mDocument->windowForSheet() : nullptr);
    if (mDocument)
        mDocument->showSavedStatus();
}

void ZBTeXJob::applyViewerMenu(const QString& name)
{
    mViewer = name.isNull() ? defaultViewerName() : name;
    mViewerConsent = kConsentNone;
}

// True means the run may go ahead, not that shell escape is on: with the flag off the answer is
// also true. A sub-job leaves the decision to its super job.
bool ZBTeXJob::shellEscapeAllowed()
{
    if (mSuperJob)
        return mSuperJob->shellEscapeAllowed();
    if (!(mJobFlags & kJobShellEscape) || mShellEscapeConsent == kConsentNone || mShellEscapeConsent == kConsentGiven)
        return true;
    // The user is asked once and the answer is kept until the flags are set again or a menu choice
    // resets it. Without a host nobody can be asked, which counts as refusal.
    if (mShellEscapeConsent == kConsentAsk) {
        const bool yes = jobHost() && jobHost()->consentsToStoredShellEscape(jobFRef());
        mShellEscapeConsent = yes ? kConsentGiven : kConsentRefused;
    }
    return mShellEscapeConsent == kConsentGiven;
}

// Refusal replaces the viewer with the default one, which needs no consent, so the question is not
// repeated.
QString ZBTeXJob::checkedViewer()
{
    if (mViewerConsent == kConsentAsk) {
        const bool yes = jobHost() && jobHost()->consentsToStoredViewer(jobFRef(), mViewer);
        mViewerConsent = yes ? kConsentGiven : kConsentNone;
        if (!yes)
            mViewer = defaultViewerName();
    }
    return mViewer;
}

// The document's own encoding is used only if it has a TeX name and the format has a kanji option
// for it. In all other cases, including a missing document or the forcing flag, the transfer is
// written in DOS Japanese.
CFStringEncoding ZBTeXJob::getXferCFEnc()
{
    if (!mDocument || (mJobFlags & kJobForceShiftJIS))
        return kCFStringEncodingDOSJapanese;
    QString name;
    const CFStringEncoding enc = texEncodingName(mDocument->documentEncoding(), &name);
    if (name.isEmpty())
        return kCFStringEncodingDOSJapanese;
    const ZBTeXFormatRef f = texFormat();
    return f && !f->kanjiOptForCFEnc(enc).isNull() ? enc : kCFStringEncodingDOSJapanese;
}

// Looks only one level up, at the super job's own field. Zero means that neither has chosen.
uint32_t ZBTeXJob::jumpHelperSign() const
{
    if (mJumpHelperSign)
        return mJumpHelperSign;
    return mSuperJob ? mSuperJob->mJumpHelperSign : 0;
}

// The previewer sign is refused, and the old sign kept, while the previewer cannot be reached.
bool ZBTeXJob::setJumpHelperSign(uint32_t sign)
{
    if (sign == kPreviewerSign && !canJumpToPreviewer())
        return false;
    mJumpHelperSign = sign;
    return true;
}

bool ZBTeXJob::canJumpToPreviewer()
{
    return jobHost() && jobHost()->hasPreviewerLink() && workJob() != nullptr;
}

// ---- work

SXferRec ZBTeXJob::fillXferRec()
{
    SXferRec rec;
    // A sub-job takes all settings from its super job, recursively, but drops automatic inclusion.
    // File and book are filled in below from the job itself.
    if (mSuperJob) {
        rec = mSuperJob->fillXferRec();
        rec.jobFlags &= ~uint16_t(kJobAutoInclude);
    } else {
        rec.jobFlags = mJobFlags;
        rec.styleMask = styleMask();
        rec.scanOrCompile = false;
        rec.format = texFormat();
        rec.encoding = getXferCFEnc();
    }
    rec.jobFile = jobFRef();
    rec.book = mBook.get();
    return rec;
}

// Runs one request in a fixed order: book and state flags, saving, format check, transfer file,
// compile. Scan and preprocess requests start no compile. False means that no transfer file could
// be made.
bool ZBTeXJob::doJob_request(uint8_t request, const ZBFileRefPtr& requestingFile)
{
    openBook();
    mScanned = true;
    if (request != kJobScan) {
        mXfered = true;
        mXferedByMenu = request == kJobPreprocess;
    }
    if (request != kJobScan && autoSaveMode() != 0 && jobHost()) {
        // In mode 1 a flash skips saving once flashes have been counted: with flashCount() at 0
        // the documents are saved, at 1 they are not. Mode 0 never saves, and other modes save on
        // each request except a scan.
        const bool skip = request == kJobFlash && autoSaveMode() == 1 && mHandler && mHandler->flashCount() > 0;
        if (!skip)
            jobHost()->saveAllDocumentsForSaveOp(request == kJobFlash ? 4 : 0);
    }
    // The TeX installation may have changed since the format was resolved, so the groups are
    // rescanned and the format is looked up again by title. If that fails, the invalid format
    // stays.
    if (!texFormat()->isValid()) {
        shellTeXGroupListHolder().rescanShellTeXGroups();
        const ZBTeXFormatRef f = texFormatFromTitle(QString(), titleOfTeXFormat(*texFormat(), false));
        if (f && f->isValid())
            setJobFlag_format_viewer(nullptr, f, nullptr);
    }
    // makeJobText_request() returns null when there is no handler, so beyond this check mHandler
    // is set.
    const ZBFileRefPtr transfer = makeJobText_request(request, requestingFile);
    if (!transfer)
        return false;
    // Zero unless the repeat flag is set, and always zero for a flash. With the flag on and the
    // default count, a typeset gets 2.
    const int64_t passes = request != kJobFlash && (mJobFlags & kJobRepeat) ? multiCompileCount() : 0;
    if (request == kJobCompile) {
        mHandler->startCompile(kJobCompile, transfer, passes);
    } else if (request == kJobTypeset || request == kJobFlash) {
        mHandler->startCompile(request, transfer, passes);
        mHandler->makeCurrent();
        setJumpHelperSign(kPreviewerSign);
    } else if (request == kJobPreprocess) {
        return true;
    }
    mCompiled = true;
    if (mDocument)
        mDocument->typesetDidStart();
    // The request may come from a section file rather than the main document. That document is
    // told as well, but not twice when both are the same.
    if (ZBJobDocument* requesting = documentForJobFile(requestingFile); requesting && requesting != mDocument)
        requesting->typesetDidStart();
    return true;
}

// The flags replace the job's own and stay in force after this run.
bool ZBTeXJob::doParamJob_jobFlag_request(uint16_t flags, uint8_t request, const ZBFileRefPtr& requestingFile)
{
    mJobFlags = flags;
    return doJob_request(request, requestingFile);
}

// Directives in the source are known only after the transfer file is written, so a second round
// may be needed. If the first round used format A and the source names B, mTeXFormat becomes B and
// the file is written again; now the formats match and the file is returned. A source that still
// asks for a change after two rounds yields null.
ZBFileRefPtr ZBTeXJob::makeJobText_request(uint8_t request, const ZBFileRefPtr& requestingFile)
{
    for (int round = 0; round < 2; ++round) {
        if (!mHandler)
            return nullptr;
        mHandler->resetText(request, requestingFile);
        ZXferContext context;
        initXferContext(
            &context, fillXferRec(), [this] { return getTextDataForTeX(); }, request);
        if (mBook)
            mBook->refreshMenu();
        ZBXferResult result;
        const ZBFileRefPtr file = writeTransferFile(context, result, nullptr);
        if (!file) {
            // Compile and flash requests fail silently; the others show the error in the book.
            if (request == kJobCompile || request == kJobFlash)
                return nullptr;
            if (mBook)
                mBook->showError(result.bookErr());
            return nullptr;
        }
        bool redo = false;
        if ((mJobFlags & kJobAutoInclude) && result.noAutoIncludeDirective()) {
            // Clearing the flag makes the next round write without automatic inclusion. It stays
            // cleared for later runs too.
            mJobFlags &= ~uint16_t(kJobAutoInclude);
            redo = true;
        }
        if (!result.formatDirective().isNull()) {
            const ZBTeXFormatRef f = texFormatFromTitle(QString(), result.formatDirective());
            if (f && f->isValid()) {
                if (!f->isEqual(texFormat().get())) {
                    mTeXFormat = std::make_shared<ZBTeXFormat>(*f);
                    redo = true;
                }
                // The lock is set even when the formats already match, as the source still
                // dictates the format. A directive that names no valid format leaves the lock
                // unchanged.
                mFormatIsLocked = true;
            }
        } else {
            mFormatIsLocked = false;
        }
        mNoIncludeIsLocked = result.noAutoIncludeDirective();
        if (!redo) {
            // From here on realBook() gives out the book.
            mHandler->setTextMade(true);
            return file;
        }
    }
    return nullptr;
}

bool ZBTeXJob::writeXferFile(const ZBFileRefPtr& file)
{
    return mHandler && mHandler->writeXferFile(file);
}

// Returns whether the command was handled. Actions not known here go to the handler, and without
// one the answer is false.
bool ZBTeXJob::processJobCmd(QAction* item)
{
    const QString action = actionName(item);
    const long tag = item->property("tag").toLongLong();
    auto done = [this] {
        if (mDocument)
            mDocument->showSavedStatus();
        return true;
    };
    if (action == QLatin1String("applyFormatMenu:")) {
        applyFormatMenu(formatOfMenuItem(item));
        return done();
    }
    if (action == QLatin1String("applyTeXEncodingMenu:")) {
        if (tag == 2)
            mJobFlags |= kJobForceShiftJIS;
        else
            mJobFlags &= ~uint16_t(kJobForceShiftJIS);
        return done();
    }
    if (action == QLatin1String("applyViewerMenu:")) {
        QString name = item->data().typeId() == QMetaType::QString ? item->data().toString() : item->text();
        applyViewerMenu(name);
        return done();
    }
    if (action == QLatin1String("applyConversionOptionsMenu:")) {
        switch (tag) {
        case 0: mJobFlags &= ~uint16_t(0x3); break;
        case 1:
            mJobFlags ^= kJobAutoInclude;
            // The flag is on now, but the source's directive will clear it again while the next
            // transfer file is written, hence the alert.
            if ((mJobFlags & kJobAutoInclude) && mNoIncludeIsLocked)
                alertErrorForWindow(QStringLiteral("Typeset.LockedNoInclude"),
                                    mDocument ? mDocument->windowForSheet() : nullptr);
            break;
        case 2: mJobFlags ^= kJobTransfersStyles; break;
        case 3: mJobFlags |= 0x3; break;
        default: break;
        }
        return done();
    }
    if (action == QLatin1String("typeset:")) {
        if (!isTypesetting()) {
            // Typesetting runs in the work job with that job's file as the requester, even when
            // the command came from a sub-job.
            ZBTeXJob* work = workJob();
            if (!work)
                throw ZError(QStringLiteral("Typeset.CantTypeset"));
            work->doJob_request(kJobTypeset, work->jobFRef());
        }
        return done();
    }
    if (action == QLatin1String("applyTypesetOptionsMenu:")) {
        static const uint16_t toggles[] = {0, kJobRepeat, kJobKeepDVI, kJobKeepTemporaries, kJobSourceSpecials};
        // Tags 1 to 4 flip one flag each, found by using the tag as index. Tags 5 to 7 select one
        // of three shell escape states: neither flag, forbidden, or allowed; the two flags never
        // end up set together.
        if (tag >= 1 && tag <= 4)
            mJobFlags ^= toggles[tag];
        else if (tag == 5)
            mJobFlags &= ~uint16_t(kJobShellEscape | kJobNoShellEscape);
        else if (tag == 6)
            mJobFlags = uint16_t((mJobFlags | kJobNoShellEscape) & ~kJobShellEscape);
        else if (tag == 7)
            mJobFlags = uint16_t((mJobFlags | kJobShellEscape) & ~kJobNoShellEscape);
        // With consent reset, shellEscapeAllowed() answers true without a question.
        if (tag >= 5 && tag <= 7)
            mShellEscapeConsent = kConsentNone;  // the user's own choice
        return done();
    }
    if (action == QLatin1String("applyTypesetHandlerMenu:")) {
        return mHandler && mHandler->performJobCommand(item);
    }
    if (action == QLatin1String("openLogWindow:")) {
        openLog();
        return done();
    }
    if (action == QLatin1String("gotoTeXErrorLine:")) {
        gotoTeXErrorMenu(item);
        return done();
    }
    if (action == QLatin1String("preprocessTeX:")) {
        doJob_request(kJobPreprocess, nullptr);
        return done();
    }
    return mHandler && mHandler->performJobCommand(item);
}

// Returns whether the item is known here; the enabled value and the check mark are set separately.
// On false, the enabled value may be untouched and the caller has to decide.
bool ZBTeXJob::updateJobCmdStatus_enabled(QAction* item, bool* enabled)
{
    const QString action = actionName(item);
    const long tag = item->property("tag").toLongLong();
    auto mark = [item](bool on) { setItemState(item, on ? 1 : 0); };
    if (action == QLatin1String("updateFormatMenu:")) {
        *enabled = true;
        if (ZBFormatMenuController* menu = ZBFormatMenuController::mainFormatMenuController())
            menu->markTeXFormat(texFormat());
        return true;
    }
    if (action == QLatin1String("applyTeXEncodingMenu:")) {
        *enabled = mHandler != nullptr;
        bool forced;
        const ZBEncoding* docEnc = mDocument ? mDocument->documentEncoding() : nullptr;
        QString name;
        const CFStringEncoding cf = texEncodingName(docEnc, &name);
        // For these two encodings the flag itself is shown, because getXferCFEnc() can return DOS
        // Japanese for them even with the flag off, and the result would not tell the two cases
        // apart.
        if (!name.isEmpty() && (cf == 0x600 || cf == kCFStringEncodingDOSJapanese))
            forced = (mJobFlags & kJobForceShiftJIS) != 0;
        else
            forced = getXferCFEnc() == kCFStringEncodingDOSJapanese;
        if (tag == 2) {
            mark(forced || !*enabled);
        } else if (tag == 1) {
            // The title is captured once, before a name is added. Otherwise each update would
            // append to the last result; "Text" becomes "Text (X)" and the next update starts from
            // "Text" again.
            if (firstEncodingTitle().isNull())
                firstEncodingTitle() = item->text();
            item->setText(name.isEmpty() ? firstEncodingTitle()
                                         : QStringLiteral("%1 (%2)").arg(firstEncodingTitle(), name));
            // The document's encoding cannot be chosen if TeX has no name for it or the format has
            // no kanji option for it, matching the fallback in getXferCFEnc().
            if (name.isEmpty() || texFormat()->kanjiOptForCFEnc(cf).isNull())
                *enabled = false;
            mark(!forced && *enabled);
        }
        return true;
    }
    if (action == QLatin1String("updateViewerMenu:") || action == QLatin1String("updateConversionOptionsMenu:") ||
        action == QLatin1String("updateTypesetOptionsMenu:")) {
        *enabled = true;
        return true;
    }
    if (action == QLatin1String("applyViewerMenu:")) {
        const QString name = item->data().typeId() == QMetaType::QString ? item->data().toString() : item->text();
        if (name == kNoViewerName) {
            *enabled = true;
            return true;
        }
        if (name == kPreviewerName) {
            *enabled = jobHost() && jobHost()->hasPreviewerLink();
            return true;
        }
        return false;
    }
    if (action == QLatin1String("applyConversionOptionsMenu:")) {
        if (tag > 3)
            return false;
        *enabled = true;
        const bool a = mJobFlags & kJobAutoInclude, s = mJobFlags & kJobTransfersStyles;
        // Tag 0 is checked with both options off and tag 3 with both on. With both on, tags 1 and
        // 2 are checked as well, since each follows its own flag.
        mark(tag == 0 ? (!a && !s) : tag == 1 ? a : tag == 2 ? s : (a && s));
        return true;
    }
    if (action == QLatin1String("typeset:")) {
        *enabled = !isTypesetting();
        return true;
    }
    if (action == QLatin1String("applyTypesetOptionsMenu:")) {
        *enabled = true;
        static const uint16_t bits[] = {0, kJobRepeat, kJobKeepDVI, kJobKeepTemporaries, kJobSourceSpecials};
        if (tag >= 1 && tag <= 4)
            mark(mJobFlags & bits[tag]);
        else if (tag == 5)
            mark(!(mJobFlags & (kJobShellEscape | kJobNoShellEscape)));
        else if (tag == 6)
            mark(mJobFlags & kJobNoShellEscape);
        else if (tag == 7)
            mark(mJobFlags & kJobShellEscape);
        return true;
    }
    if (action == QLatin1String("applyTypesetHandlerMenu:")) {
        // Starts unchecked and disabled, which is the final state when there is no handler to say
        // otherwise.
        mark(false);
        *enabled = false;
        if (mHandler)
            mHandler->validateJobCommand(item, enabled);
        return true;
    }
    if (action == QLatin1String("openLogWindow:")) {
        *enabled = canOpenLog();
        return true;
    }
    if (action == QLatin1String("updateTeXErrorMenu:")) {
        *enabled = updateTeXErrorSubmenu(item, this);
        return true;
    }
    if (action == QLatin1String("preprocessTeX:")) {
        *enabled = mDocument && mDocument->fileIsVisible();
        return true;
    }
    return mHandler && mHandler->validateJobCommand(item, enabled);
}

// ---- log

void ZBTeXJob::loadLog_openLog(const ZBFileRefPtr& logFile, bool open)
{
    // The log is read in the encoding chosen for the transfer. A missing or empty input list
    // leaves the book's list as it was.
    mLogParser->readLog(logFile, getXferCFEnc());
    if (open)
        showLoadedLog();
    if (const std::optional<QStringList> inputs = mLogParser->inputPathList(); inputs && !inputs->isEmpty())
        openBook()->setInputPathList(*inputs);
}

// The window keeps a plain pointer to the parser owned by this job, so it must not outlive the
// job.
void ZBTeXJob::showLoadedLog()
{
    if (!mLogWindow)
        mLogWindow = std::make_unique<ZBLogWindow>(this, mLogParser.get());
    mLogWindow->loadLog();
}

bool ZBTeXJob::scanLogFile(bool open)
{
    const ZBFileRefPtr log = outputFile(QStringLiteral("log"));
    if (!log)
        return false;
    loadLog_openLog(log, open);
    return true;
}

void ZBTeXJob::openLogFile(const ZBFileRefPtr& logFile)
{
    loadLog_openLog(logFile, true);
    openLog();
}

void ZBTeXJob::openLog()
{
    if (!mLogWindow)
        mLogWindow = std::make_unique<ZBLogWindow>(this, mLogParser.get());
    mLogWindow->reopen();
    mLogWindow->makeFront();
}

bool ZBTeXJob::canOpenLog() const
{
    return !mLogParser->logText().isEmpty();
}

void ZBTeXJob::showTeXErrorLog(int64_t position)
{
    openLog();
    if (mLogWindow)
        mLogWindow->selectLineAt(position);
}

bool ZBTeXJob::needsRecompile()
{
    return mLogParser->hasRerunWarnings();
}

// Parser and book receive the same list, so both resolve error paths alike. An empty list does not
// erase what is there.
void ZBTeXJob::setInputPathList(const QStringList& list)
{
    if (list.isEmpty())
        return;
    mLogParser->setInputPathList(list);
    openBook()->setInputPathList(list);
}

std::optional<QStringList> ZBTeXJob::inputPathList()
{
    return mLogParser->inputPathList();
}

const ZBTeXErrorList& ZBTeXJob::texErrorList()
{
    return mLogParser->texErrorList();
}

void ZBTeXJob::gotoTeXErrorMenu(QAction* item)
{
    // The item carries the error's address as a number. It is only compared with the errors now in
    // the list, never dereferenced, and without a match nothing happens.
    const quintptr wanted = item->property("zbTeXError").value<quintptr>();
    for (const ZBTeXErrorPtr& e : texErrorList())
        if (quintptr(e.get()) == wanted) {
            gotoTeXError(e);
            return;
        }
}

// Returns the index of the first character reported as not encodable, or -1. Text must fit DOS
// Japanese for all formats; outside the pTeX family it must also fit encoding 0x600. A null format
// counts as outside.
int64_t unencodableCharacterIndex(const QString& text, const ZBTeXFormat* format)
{
    if (text.isEmpty())
        return -1;
    uint64_t bad = 0;
    if (!canEncodeStringRange(&text, 0, uint64_t(text.size()), kCFStringEncodingDOSJapanese, &bad))
        return int64_t(bad);
    // The name test is case-sensitive: "upTeX" ends in "pTeX" and passes, while "platex" does not
    // and qualifies only through its kanji options.
    const bool ptexFamily =
        format && (!format->kanjiOptions().isEmpty() || format->runName().endsWith(QLatin1String("pTeX")));
    if (ptexFamily)
        return -1;
    if (!canEncodeStringRange(&text, 0, uint64_t(text.size()), 0x600, &bad))
        return int64_t(bad);
    return -1;
}

// The text must be the document's own, because the index found in it is used as a position in that
// document. False means that nothing was selected.
bool ZBTeXJob::selectUnencodableCharacter(ZBJobDocument* document, const QString& text)
{
    ZBTeXJob* work = workJob();
    const ZBTeXFormatRef f = work ? work->texFormat() : texFormat();
    const int64_t at = unencodableCharacterIndex(text, f.get());
    if (at < 0)
        return false;
    document->showCharRange_selectedRange_ordersFront(ZRange{uint64_t(at), 1}, false);
    return true;
}

// Tries the most precise place first: the offending character, then the source line, then the
// position in the log. Nothing happens if the error has none of them.
void ZBTeXJob::showErrorInDocument(ZBJobDocument* document, const ZBTeXErrorPtr& error)
{
    if (!document)
        return;
    if (isMissingCharacterError(*error) && error->errTeXLine() < 1 &&
        selectUnencodableCharacter(document, document->getTextDataForTeX().text))
        return;
    if (error->errTeXLine() >= 1) {
        document->showParagraphAtIndex(error->errTeXLine() - 1);
        return;
    }
    if (error->logTextPos() >= 1)
        if (ZBTeXJob* job = document->texJob())
            job->showTeXErrorLog(error->logTextPos());
}

void ZBTeXJob::gotoTeXError(const ZBTeXErrorPtr& error)
{
    if (!error)
        return;
    const bool missing = isMissingCharacterError(*error);
    const ZBFileRefPtr jobFile = jobFRef();
    // 2: an error in another file opens that file
    if (error->errTeXLine() >= 1 && !error->inputPath().isEmpty()) {
        const ZBFileRefPtr file = ZBBook::resolveInputPath_root(error->inputPath(), jobFile);
        // An error in the job's own file falls through to the last case. If the job has no file,
        // any resolved file counts as another one.
        if (file && !(jobFile && file->isEqualToFileRef(*jobFile))) {
            ZBJobDocument* open = nullptr;
            for (ZBJobDocument* d : jobHost() ? jobHost()->jobDocuments() : std::vector<ZBJobDocument*>())
                if (d->fileRef() && d->fileRef()->isEqualToFileRef(*file))
                    open = d;
            if (open) {
                open->makeKeyDocument();
                showErrorInDocument(open, error);
                return;
            }
            if (jobHost()) {
                // The document may open later, after the error list has been replaced, so the
                // callback keeps its own copy of the pointer.
                ZBTeXErrorPtr kept = error;
                jobHost()->openDocumentWithFRef_openFlags(file, 2, [this, kept](ZBTeXDocument* doc) {
                    if (auto* d = dynamic_cast<ZBJobDocument*>(doc))
                        showErrorInDocument(d, kept);
                });
            }
            return;
        }
    }
    // 3: a character the transfer could not write, searched in the sections
    if (missing && error->errTeXLine() < 1 && mBook) {
        // Sections are searched in book order and the first hit ends the search. For a section
        // whose job has a document, that document's text is examined; otherwise the file is read.
        for (int64_t i = 0; i < mBook->numSections(); ++i) {
            QString name;
            bool isSection = false;
            const ZBFileRefPtr file = mBook->subFileAtIndex_name_isSection(i, &name, &isSection);
            if (!isSection || !file)
                continue;
            ZBTeXJob* sectionJob = jobForName(file->fileName());
            if (sectionJob && sectionJob->mDocument) {
                if (selectUnencodableCharacter(sectionJob->mDocument, sectionJob->mDocument->getTextDataForTeX().text))
                    return;
                // The document's text has just been searched, so the copy on disk is not
                // consulted.
                continue;
            }
            QString text;
            try {
                text = jobHost() ? jobHost()->readDocFileStyledText(file).text : QString();
            } catch (const ZError&) {
                // One unreadable section ends the whole search, and the general handling below
                // takes over.
                break;
            }
            // The same choice of format as in selectUnencodableCharacter(), so both searches agree
            // on which character is at fault.
            ZBTeXFormatRef f = workJob() ? workJob()->texFormat() : texFormat();
            if (unencodableCharacterIndex(text, f.get()) >= 0) {
                if (ZBJobDocument* d = documentForJobFile(file)) {
                    d->makeKeyDocument();
                    selectUnencodableCharacter(d, text);
                } else if (jobHost()) {
                    jobHost()->openDocumentWithFRef_openFlags(file, 2, nullptr);
                }
                return;
            }
        }
    }
    // 4
    if (error->errTeXLine() >= 1)
        findTeXLine(error->errTeXLine());
    else
        showErrorInDocument(mDocument, error);
}

// The line counts from 1. With made text the book finds the place; without it the number is taken
// as a line of the document itself, so 12 shows paragraph 11.
void ZBTeXJob::findTeXLine(int64_t texLine)
{
    ZBBook* book = realBook();
    if (!book) {
        if (mDocument)
            mDocument->showParagraphAtIndex(texLine - 1);
        return;
    }
    book->findTeXLine_completionHandler(texLine, nullptr);
}

// Returns -1 when there is no book to map the line.
int64_t ZBTeXJob::lineInFile_line(const QString& fileName, int64_t line) const
{
    if (!mBook)
        return -1;
    return mBook->getLineForFile_line(fileName, line);
}
