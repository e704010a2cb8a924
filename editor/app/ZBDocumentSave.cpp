// Saving and reverting an editor document.
#include "ZBDocument.h"

#include "ZBAlert.h"
#include "ZBBiFont.h"
#include "ZBDocDefaults.h"
#include "ZBDocumentController.h"
#include "ZBEncoding.h"
#include "ZBEncodingAlerts.h"
#include "ZBEncodingPanels.h"
#include "ZBPrintEditView.h"
#include "ZSheet.h"
#include "ZBTeXFormat.h"
#include "ZBTeXJob.h"
#include "ZBUntitledFolder.h"
#include "ZBEditView.h"
#include "ZBFindGlue.h"
#include "ZBGraphicsSource.h"
#include "ZBParagraphMarks.h"
#include "ZError.h"
#include "ZMorvFile.h"
#include "ZResPlist.h"
#include "ZTag.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPrinter>
#include <QTextDocument>
#include "ZBTextView.h"
#include <QPointer>
#include <QTimer>

namespace {

// Puts the document's encoding and line ends back when the write ends, however it ends.
class StWrittenValues {
public:
    // Takes the values at construction, so the object must be made before a write changes them. It
    // holds the params by reference and must not outlive them.
    explicit StWrittenValues(ZBDocParams& params)
        : mParams(params), mEncoding(params.encoding()), mEOLType(params.eolType())
    {
    }
    // Runs on a normal end of the block and on a thrown error alike, which lets
    // saveContentsForSaveOp throw from inside its loop without leaving trial values in the
    // document.
    ~StWrittenValues()
    {
        mParams.setEncoding(mEncoding);
        mParams.setEolType(mEOLType);
    }
    // A copy would put the old values back a second time, perhaps after newer ones had been set.
    StWrittenValues(const StWrittenValues&) = delete;
    StWrittenValues& operator=(const StWrittenValues&) = delete;

private:
    ZBDocParams& mParams;
    const ZBEncoding* mEncoding;
    uint8_t mEOLType;
};

}  // namespace

// An untitled document has no file of the user's to write to, so a plain save becomes Save As and
// goes through the panel.
void ZBDocument::saveDocument(QObject*)
{
    const bool untitled = !fileIsVisible();
    process_SaveAction(untitled ? ZSaveOperation::SaveAs : ZSaveOperation::Save);
}

void ZBDocument::saveDocumentAs(QObject*)
{
    process_SaveAction(ZSaveOperation::SaveAs);
}

void ZBDocument::saveDocumentTo(QObject*)
{
    process_SaveAction(ZSaveOperation::SaveTo);
}

// Checks the text against the encoding before any panel opens. When a character does not fit,
// nothing is saved here: the encoding sheet gets the action, and
// receiveEncoding_forSavingAction_returnCode can carry it on. Without an encoding the check is
// skipped.
void ZBDocument::process_SaveAction(ZSaveOperation action)
{
    const QString text = mTextView ? mTextView->string() : QString();
    uint64_t at = 0;
    const ZBEncoding* e = mDocParams.encoding();
    if (e && !e->canEncodeText_errorLoc(&text, &at)) {
        ZBEncodingAlert::beginEncodingSheetForDocument_savingAction(this, action);
        return;
    }
    call_SuperSaveAction(action);
}

// Code 1 goes on with the save, with the given encoding or, for null, the present one; code 2
// selects the offending character instead; other codes drop the save. The text is not checked
// again here, since the write loop in saveContentsForSaveOp deals with an encoding that still does
// not fit.
void ZBDocument::receiveEncoding_forSavingAction_returnCode(const ZBEncoding* encoding, ZSaveOperation action, int code)
{
    if (code == 1) {
        if (encoding)
            mDocParams.setEncoding(encoding);
        call_SuperSaveAction(action);
    } else if (code == 2) {
        show_UnsavableCharacter();
    }
}

void ZBDocument::call_SuperSaveAction(ZSaveOperation action)
{
    // The completion may run after the document has closed, so it holds a guarded pointer and not
    // a plain this.
    QPointer<ZBDocument> self(this);
    const auto done = [self](ZSaveResult r) {
        if (self)
            self->mLastSaveResult = r;
    };
    switch (action) {
    case ZSaveOperation::Save: saveDocumentWithCompletion(done); break;
    case ZSaveOperation::SaveAs:
    case ZSaveOperation::SaveTo: runModalSavePanelForSaveOperation(action, done); break;
    default: break;
    }
}

// Searches anew with the document's present encoding, so the encoding that failed must still be
// set in the params when this is called.
void ZBDocument::show_UnsavableCharacter()
{
    if (!mTextView || !mDocParams.encoding())
        return;
    const QString text = mTextView->string();
    uint64_t at = 0;
    if (!mDocParams.encoding()->canEncodeText_errorLoc(&text, &at) && at < uint64_t(text.size())) {
        // The position counts UTF-16 units, and a character beyond the basic plane takes two.
        // U+1D400 at position 5 is D835 DC00, so the selection is {5, 2}; half a pair is never
        // selected.
        const uint64_t length = QChar::isHighSurrogate(text[qsizetype(at)].unicode()) ? 2 : 1;
        mTextView->selectAndShowRange({at, length});
    }
}

bool ZBDocument::writeSafelyToURL_ofType_forSaveOperation_error(const QUrl& url, const QString&, ZSaveOperation op,
                                                                QString* error)
{
    // The save panel's choice serves this write only.
    struct StAccessoryRelease {
        // A reference to the member itself, so that the destructor clears the document's pointer
        // on every return below. The accessory has to last until saveContentsForSaveOp has read
        // its choices.
        QPointer<ZBSavePanelAccessory>& held;
        ~StAccessoryRelease()
        {
            if (held)
                held->deleteLater();
            held = nullptr;
        }
    } releaseAccessory{mSavePanelAccessory};
    if (error)
        error->clear();
    const QString path = url.toLocalFile();
    ZBFileRefPtr target;
    bool created = false;
    if (QFileInfo::exists(path)) {
        target = ZBFileRef::fileRefWithPath(path);
    } else {
        const QFileInfo info(path);
        const ZBFileRefPtr folder = ZBFileRef::fileRefWithPath(info.absolutePath());
        if (!folder || !folder->isDirectory())
            return false;
        // The file is made before the write because the save works on a file reference, not a
        // path. The created flag remembers this, so that a failed save never deletes a file that
        // was there before.
        target = folder->createChildWithName(info.fileName());
        created = target != nullptr;
    }
    if (!target)
        return false;
    QString message;
    if (!save_ToFRef_operation_errStr(target, op, &message)) {
        // A file made for this save and left empty goes again.
        if (created && target->fileExists() && target->fileSize() == 0)
            target->deleteFile();
        if (error)
            *error = message;
        // The message alone tells the two outcomes apart: save_ToFRef_operation_errStr leaves it
        // empty when the error asks for no alert, and that counts as cancelled.
        mLastSaveResult = message.isEmpty() ? ZSaveResult::Cancelled : ZSaveResult::Failed;
        return false;
    }
    // Save To writes a copy, so the window keeps its modified mark and the document its URL. Only
    // Save As moves the document to the new URL.
    if (op != ZSaveOperation::SaveTo && window())
        window()->setWindowModified(false);
    if (op == ZSaveOperation::SaveAs)
        setFileURL(url);
    mLastSaveResult = ZSaveResult::Saved;
    return true;
}

bool ZBDocument::save_ToFRef_operation_errStr(const ZBFileRefPtr& target, ZSaveOperation op, QString* message)
{
    if (message)
        message->clear();
    // Read before the file reference changes, because the steps after the write still need to know
    // whether the document was untitled.
    const bool wasVisible = fileIsVisible();
    // An untitled document takes its first file as its own whatever was asked, even for Save To.
    // An autosave arriving here counts as a plain save.
    if (!wasVisible)
        op = ZSaveOperation::SaveAs;
    else if (op == ZSaveOperation::AutosaveInPlace)
        op = ZSaveOperation::Save;
    // Two windows on one file would overwrite each other's text. Finding this same document is
    // fine, as that is the ordinary save.
    if (ZBDocument* other = ZBDocumentList::documentWithFRef(target); other && other != this) {
        if (message)
            *message = errorMessage(QStringLiteral("Morv.DupWindow"));
        return false;
    }
    if (op == ZSaveOperation::Save || int(op) >= 3)
        mDocParams.setResTeXFormat(ZBTeXFormat::invalidFormatWithTitle(QString()));
    // Collected before the move, for the job that a first Save As creates below. Without a job the
    // default flags go with an empty format and viewer.
    uint16_t flags = ZBDocParamsStart::shared().defaultJobFlags;
    ZBTeXFormatRef format;
    QString viewer;
    if (mTeXJob)
        mTeXJob->getJobFlag_format_viewer(&flags, &format, &viewer);
    // The way back: Save To returns to this reference after writing, and a failed move returns to
    // it in the catch.
    const ZBFileRefPtr kept = mMorvFile->fileRef;
    const bool moving = op == ZSaveOperation::SaveAs || op == ZSaveOperation::SaveTo;
    try {
        if (moving) {
            // The write goes to whatever file mMorvFile refers to, so the reference must move
            // before saveContentsForSaveOp runs.
            setDocFileRef(mMorvFile.get(), target);
            setDocFileCreator(mMorvFile.get());
        }
        // The graphics pasted into an untitled document go along to its first file.
        const bool copiedGraphics =
            !wasVisible && kept && op == ZSaveOperation::SaveAs && copyGraphicsFolderForSaveAs(kept, target);
        saveContentsForSaveOp(op);
        if (op == ZSaveOperation::SaveTo) {
            setDocFileRef(mMorvFile.get(), kept);
        } else if (op == ZSaveOperation::SaveAs && !mTeXJob) {
            mTeXJob = ZBTeXJob::initWithDocument(this);
            mTeXJob->setJobFlag_format_viewer(&flags, format, &viewer);
        }
        make_WindowTitle();
        // The temporary untitled file goes only after the text has been written and its graphics
        // copied; a failure before this point leaves it in place.
        if (!wasVisible && kept && op != ZSaveOperation::SaveTo && isInUntitledTempFolder(kept))
            deleteDocFileWithCompanions(kept);
        // The view looks for its graphics again next to the new file, now that the copies are
        // there.
        if (copiedGraphics)
            if (ZBEditView* view = editViewOfDocument(this))
                view->rescanGraphicsFiles(target);
        return true;
    } catch (const ZError& e) {
        if (moving)
            setDocFileRef(mMorvFile.get(), kept);
        make_WindowTitle();
        if (e.shouldAlert() && message)
            *message = lastErrorMessage();
        return false;
    }
}

ZBSavePanelAccessory* ZBDocument::savePanelAccessory() const
{
    return mSavePanelAccessory;
}

bool ZBDocument::prepareSavePanel(QFileDialog* panel)
{
    if (mSavePanelAccessory)
        mSavePanelAccessory->deleteLater();
    const QString text = mTextView ? mTextView->string() : QString();
    mSavePanelAccessory = new ZBSavePanelAccessory(panel, mDocParams.encoding(), mDocParams.eolType(), text);
    // The accessory lives until the save that the panel asked for has run; the panel itself
    // goes when it closes, so the accessory is moved to the document.
    ZBSavePanelAccessory* accessory = mSavePanelAccessory;
    connect(panel, &QDialog::finished, this, [this, accessory](int code) {
        accessory->setParent(this);
        // After a cancel no save will use the choice, so the accessory goes at once. After an
        // accept it stays for writeSafelyToURL_ofType_forSaveOperation_error, which releases it.
        if (code != QDialog::Accepted) {
            if (mSavePanelAccessory == accessory)
                mSavePanelAccessory = nullptr;
            accessory->deleteLater();
        }
    });
    return true;
}

void ZBDocument::changeDocType(long tag)
{
    if (tag == 0)
        ZBDocTypePanel::beginSheetForDocTypeDocument(this);
    else
        setDocType(int(tag));
}

// Writes the text, then the settings, to the file mMorvFile refers to, and throws on failure. The
// encoding and line ends start from the document's own; a panel's line ends replace them, its
// encoding only when one was chosen.
void ZBDocument::saveContentsForSaveOp(ZSaveOperation op)
{
    const ZBEncoding* encoding = mDocParams.encoding();
    uint8_t eolType = mDocParams.eolType();
    if (mSavePanelAccessory) {
        if (const ZBEncoding* chosen = mSavePanelAccessory->selectedEncoding())
            encoding = chosen;
        eolType = mSavePanelAccessory->selectedEOLType();
    }
    {
        // The inner block matters: the old values return at its closing brace, before the code
        // below makes the written ones permanent. Declared any wider, it would undo those
        // assignments.
        StWrittenValues keep(mDocParams);
        // Set for the time of the write because the encoding alert and show_UnsavableCharacter
        // work from the document and must meet the encoding being tried.
        mDocParams.setEncoding(encoding);
        mDocParams.setEolType(eolType);
        for (;;) {
            const ZAttrString text = mTextView->textStorage();
            const ZBBiFontPtr pair = mTextView->biFont();
            if (writeDocFileText(mMorvFile.get(), text, eolType, encoding, pair.get(), mTextView->isMonoStyled(),
                                 mDocParams.backupsGraphicsLocs()))
                break;
            // With no encoding or a Unicode one, changing the encoding cannot help, so the failure
            // is reported as a file error. For the others the user is asked for another encoding.
            if (!encoding || encoding->isUnicode())
                throw ZFileErr(mMorvFile->fileRef, QStringLiteral("File.Write"));
            const int code = ZBEncodingAlert::runEncodingModalForDocument(this);
            if (code == 1) {
                // The alert's choice is picked up from the params, and the loop writes again with
                // it. It repeats until a write succeeds or an error is thrown.
                encoding = mDocParams.encoding();
                continue;
            }
            if (code == 2)
                show_UnsavableCharacter();
            throw ZOSErr(0);
        }
    }
    // The written values become both the current and the stored ones. After Save To the document
    // keeps its own values and edited state, and only the copy receives the settings.
    if (op != ZSaveOperation::SaveTo) {
        mDocParams.setEncoding(encoding);
        mDocParams.setResEncoding(encoding);
        mDocParams.setEolType(eolType);
        mDocParams.setResEOLType(eolType);
        setFlag(wasOnceSaved, true);
        savePrefefences_ForSaveOp(op);
        // Autosaved is reached only through saveDocumentForSaveOp, since
        // save_ToFRef_operation_errStr has already turned an autosave into a plain save.
        updateChangeCount(op == ZSaveOperation::AutosaveInPlace ? ZChangeType::Autosaved : ZChangeType::Cleared);
        showSavedStatus();
    } else {
        savePrefefences_ForSaveOp(ZSaveOperation::SaveTo);
        showSavedStatus();
    }
}

// Gathers values to store and keys to delete, then writes both in one call. An empty viewer,
// comment mark or mark list has its key removed, so that an older value does not survive in the
// file. Without a TeX job nothing is written.
void ZBDocument::savePrefefences_ForSaveOp(ZSaveOperation op)
{
    if (!mTeXJob)
        return;
    PlistDict settings;
    QStringList remove;
    uint16_t flags = 0;
    ZBTeXFormatRef format;
    QString viewer;
    mTeXJob->getJobFlag_format_viewer(&flags, &format, &viewer);
    writeJobFlagPrefs(settings, flags);
    settings.set(QStringLiteral("EditIsMonoStyled"), mTextView->isMonoStyled());
    settings.set(QStringLiteral("EditIsScript"), mDocParams.isScriptDoc());
    // Stored the other way round: a script that performs at a drop is written as false here.
    settings.set(QStringLiteral("MultiInputsScript"), !mDocParams.performsAtDrop());
    settings.set(QStringLiteral("TabNumChars"), mTextView->tabNumChars());
    settings.set(QStringLiteral("LineMultiple"), mTextView->lineSpaceMultiple());
    settings.set(QStringLiteral("BackupsGraphicsLocs"), mDocParams.backupsGraphicsLocs());
    setTeXFormatSettings(settings, format, remove);
    if (viewer.isEmpty())
        remove << QStringLiteral("TeXViewer");
    else
        settings.set(QStringLiteral("TeXViewer"), viewer);
    if (mTextView->commentMark().isEmpty())
        remove << QStringLiteral("CommentMark");
    else
        settings.set(QStringLiteral("CommentMark"), mTextView->commentMark());
    const ZBEditView* marked = editViewOfDocument(this);
    const PlistArray marks = marked ? paragraphMarksPlist(marked) : PlistArray();
    if (!marks.isEmpty())
        settings.set(QStringLiteral("MarkList"), marks);
    else
        remove << QStringLiteral("MarkList");
    setScalingSettings(settings, mTextView->sizingScale());
    setDefaultFontSettings(settings);
    addWindowKeysToRemove(remove);
    writeDocFileSettings(mMorvFile.get(), settings, remove);
    // The Res values describe what the document's own file holds, so writing a copy must not touch
    // them.
    if (op == ZSaveOperation::SaveTo)
        return;
    mDocParams.setResTabNumChars(mTextView->tabNumChars());
    mDocParams.setResSizingScale(mTextView->sizingScale());
    mDocParams.setResLineSpaceMultiple(mTextView->lineSpaceMultiple());
    mDocParams.setResJobFlag(flags);
    mDocParams.setResIsMonoStyled(mTextView->isMonoStyled());
    mDocParams.setResIsScriptDoc(mDocParams.isScriptDoc());
    mDocParams.setResPerformsAtDrop(mDocParams.performsAtDrop());
    mDocParams.setResBackupsGraphicsLocs(mDocParams.backupsGraphicsLocs());
    mDocParams.setResCommentMark(mTextView->commentMark());
    mDocParams.setResTeXFormat(format);
    mDocParams.setResViewer(viewer);
}

// Saves without a panel to the present file. True also covers the cases with nothing done, an
// unedited document or autosaving switched off, so it does not prove that a write took place.
// Operations other than AutosaveInPlace are treated as Save.
bool ZBDocument::saveDocumentForSaveOp(ZSaveOperation op)
{
    if (!isDocumentEdited() || !ZBTeXJob::autoSaveMode())
        return true;
    try {
        saveContentsForSaveOp(op == ZSaveOperation::AutosaveInPlace ? ZSaveOperation::AutosaveInPlace
                                                                    : ZSaveOperation::Save);
        return true;
    } catch (const ZError& e) {
        if (e.shouldAlert())
            e.alertForWindow(window());
        return false;
    }
}

// ---- revert

void ZBDocument::revertDocumentToSaved(QObject* sender)
{
    // A sender with a nonzero tag reverts at once, without the question.
    if (sender && tagOf(sender) != 0) {
        revert_ToSaved();
        return;
    }
    auto alert = ZBAlert::alertWithTemplateName(QStringLiteral("Alert_RevertToSaved"));
    if (!alert)
        return;
    alert->setObjectName(QStringLiteral("RevertAlert"));
    alert->putMessageParam(documentTitle());
    QPointer<ZBDocument> self(this);
    alert.release()->beginSheetModalForWindow(window(), [self](int code) {
        // The revert waits for the event loop, so it starts after the alert's callback has
        // returned and not inside it.
        if (self && code == kZBAlertFirstButtonReturn)
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->revert_ToSaved();
            });
    });
}

void ZBDocument::revert_ToSaved()
{
    if (!fileIsVisible() || !checkFileLocation())
        return;
    // Selection and scroll position are noted first, because reading the file replaces the text
    // they belong to.
    const std::vector<ZRange> selection = mTextView->selectedRanges();
    const int64_t scroll = mTextView->currentScrollCharIndex();
    // The file is read before the text goes: when it cannot be read, the text stays.
    if (!readTextFile())
        return;
    mTextView->clearUndo();
    ZRange kept = selection.empty() ? ZRange{0, 0} : selection.front();
    const uint64_t length = uint64_t(mTextView->length());
    // The saved text may be shorter. With 100 characters left, {90, 30} becomes {90, 10} and {150,
    // 5} becomes {100, 0}. The location is limited first, so the subtraction cannot go below zero.
    kept.location = std::min(kept.location, length);
    kept.length = std::min(kept.length, length - kept.location);
    mTextView->selectAndShowRange(kept);
    mTextView->scrollToCharIndex(scroll);
    if (mTeXJob) {
        const uint16_t flags = mDocParams.resJobFlag();
        const QString viewer = mDocParams.resViewer();
        mTeXJob->setJobFlag_format_viewer(&flags, mDocParams.resTeXFormat(), &viewer);
        // The job may settle on another format than the one it was given; the stored value follows
        // it, so the two agree.
        if (mTeXJob->texFormat() != mDocParams.resTeXFormat())
            mDocParams.setResTeXFormat(mTeXJob->texFormat());
    }
    mTextView->clearUndo();
    updateChangeCount(ZChangeType::Cleared);
    // The text has just changed under any output typeset earlier, so it counts as newer than that
    // output.
    mDocParams.setWasModifiedAfterTypeset(true);
    showSavedStatus();
}

bool ZBDocument::printToPrinter(QPrinter& printer)
{
    // Without a panel: the default printer, as the print view lays the pages out.
    if (!mTextView)
        return false;
    const QString title = fileIsVisible() && fileRef() ? fileRef()->filePath() : documentTitle();
    // A copy, so the adjustments for notes affect this printing and not the document's settings.
    ZPrintInfo info = printInfo();
    adjustPrintInfoForNotes(&info, title);
    ZBPrintEditView* view = ZBPrintEditView::initWithKSEditView_filename(mTextView.get(), title);
    if (!view)
        return false;
    const bool ok = view->printToPrinter(&printer, &info);
    view->detachFromSourceView();
    return ok;
}

void ZBDocument::printDocumentWithPanel(bool showPrintPanel)
{
    if (!showPrintPanel) {
        ZDocument::printDocumentWithPanel(false);
        return;
    }
    // One sheet at a time: with another already on the window the request is dropped.
    if (!mTextView || (window() && attachedSheet(window())))
        return;
    const QString title = fileIsVisible() && fileRef() ? fileRef()->filePath() : documentTitle();
    ZBPrintEditView::printEditView_withFilename_printInfo(mTextView.get(), title, printInfo(), this);
}

// Made from the shared settings on first use. The reference ends with the next setPrintInfo, which
// replaces the object, so callers should not keep it.
ZPrintInfo& ZBDocument::printInfo()
{
    if (!mPrintInfo) {
        setFlag(printInfoWasSet, true);
        mPrintInfo = std::make_unique<ZPrintInfo>(sharedPrintInfoWithSettings());
    }
    return *mPrintInfo;
}

void ZBDocument::setPrintInfo(const ZPrintInfo& info)
{
    // Print settings are no edit: no undo step, no change of the edited state.
    mPrintInfo = std::make_unique<ZPrintInfo>(info);
}

// Applies the settings itself, to the document and to the shared ones, and then answers false.
bool ZBDocument::shouldChangePrintInfo(const ZPrintInfo& info)
{
    setPrintInfo(info);
    setSharedPrintInfo(copyPrintInfo(info));
    return false;
}
