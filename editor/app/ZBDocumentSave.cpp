// Saving and reverting an editor document.
#include "ZBDocument.h"

#include "ZBAlert.h"
#include "ZBBiFont.h"
#include "ZBDocDefaults.h"
#include "ZBDocumentController.h"
#include "ZBEncoding.h"
#include "ZBEncodingAlerts.h"
#include "ZBTeXFormat.h"
#include "ZBTeXJob.h"
#include "ZBUntitledFolder.h"
#include "ZError.h"
#include "ZMorvFile.h"
#include "ZResPlist.h"
#include "ZTag.h"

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
    explicit StWrittenValues(ZBDocParams& params)
        : mParams(params), mEncoding(params.encoding()), mEOLType(params.eolType())
    {
    }
    ~StWrittenValues()
    {
        mParams.setEncoding(mEncoding);
        mParams.setEolType(mEOLType);
    }
    StWrittenValues(const StWrittenValues&) = delete;
    StWrittenValues& operator=(const StWrittenValues&) = delete;

private:
    ZBDocParams& mParams;
    const ZBEncoding* mEncoding;
    uint8_t mEOLType;
};

}  // namespace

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
    QPointer<ZBDocument> self(this);
    const auto done = [self](ZSaveResult r) {
        if (self)
            self->mLastSaveResult = r;
    };
    switch (action) {
    case ZSaveOperation::Save:
        saveDocumentWithCompletion(done);
        break;
    case ZSaveOperation::SaveAs:
    case ZSaveOperation::SaveTo:
        runModalSavePanelForSaveOperation(action, done);
        break;
    default:
        break;
    }
}

void ZBDocument::show_UnsavableCharacter()
{
    if (!mTextView || !mDocParams.encoding())
        return;
    const QString text = mTextView->string();
    uint64_t at = 0;
    if (!mDocParams.encoding()->canEncodeText_errorLoc(&text, &at) && at < uint64_t(text.size())) {
        const uint64_t length = QChar::isHighSurrogate(text[qsizetype(at)].unicode()) ? 2 : 1;
        mTextView->selectAndShowRange({at, length});
    }
}

bool ZBDocument::writeSafelyToURL_ofType_forSaveOperation_error(const QUrl& url, const QString&, ZSaveOperation op,
                                                                 QString* error)
{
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
        mLastSaveResult = message.isEmpty() ? ZSaveResult::Cancelled : ZSaveResult::Failed;
        return false;
    }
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
    const bool wasVisible = fileIsVisible();
    if (!wasVisible)
        op = ZSaveOperation::SaveAs;
    else if (op == ZSaveOperation::AutosaveInPlace)
        op = ZSaveOperation::Save;
    if (ZBDocument* other = ZBDocumentList::documentWithFRef(target); other && other != this) {
        if (message)
            *message = errorMessage(QStringLiteral("Morv.DupWindow"));
        return false;
    }
    if (op == ZSaveOperation::Save || int(op) >= 3)
        mDocParams.setResTeXFormat(ZBTeXFormat::invalidFormatWithTitle(QString()));
    uint16_t flags = ZBDocParamsStart::shared().defaultJobFlags;
    ZBTeXFormatRef format;
    QString viewer;
    if (mTeXJob)
        mTeXJob->getJobFlag_format_viewer(&flags, &format, &viewer);
    const ZBFileRefPtr kept = mMorvFile->fileRef;
    const bool moving = op == ZSaveOperation::SaveAs || op == ZSaveOperation::SaveTo;
    try {
        if (moving) {
            setDocFileRef(mMorvFile.get(), target);
            setDocFileCreator(mMorvFile.get());
        }
        saveContentsForSaveOp(op);
        if (op == ZSaveOperation::SaveTo) {
            setDocFileRef(mMorvFile.get(), kept);
        } else if (op == ZSaveOperation::SaveAs && !mTeXJob) {
            mTeXJob = ZBTeXJob::initWithDocument(this);
            mTeXJob->setJobFlag_format_viewer(&flags, format, &viewer);
        }
        make_WindowTitle();
        if (!wasVisible && kept && op != ZSaveOperation::SaveTo && isInUntitledTempFolder(kept))
            deleteDocFileWithCompanions(kept);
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

void ZBDocument::saveContentsForSaveOp(ZSaveOperation op)
{
    const ZBEncoding* encoding = mDocParams.encoding();
    const uint8_t eolType = mDocParams.eolType();
    {
        StWrittenValues keep(mDocParams);
        mDocParams.setEncoding(encoding);
        mDocParams.setEolType(eolType);
        for (;;) {
            const ZAttrString text = mTextView->textStorage();
            const ZBBiFontPtr pair = mTextView->biFont();
            if (writeDocFileText(mMorvFile.get(), text, eolType, encoding, pair.get(), mTextView->isMonoStyled(),
                                 mDocParams.backupsGraphicsLocs()))
                break;
            if (!encoding || encoding->isUnicode())
                throw ZFileErr(mMorvFile->fileRef, QStringLiteral("File.Write"));
            const int code = ZBEncodingAlert::runEncodingModalForDocument(this);
            if (code == 1) {
                encoding = mDocParams.encoding();
                continue;
            }
            if (code == 2)
                show_UnsavableCharacter();
            throw ZOSErr(0);
        }
    }
    if (op != ZSaveOperation::SaveTo) {
        mDocParams.setEncoding(encoding);
        mDocParams.setResEncoding(encoding);
        mDocParams.setEolType(eolType);
        mDocParams.setResEOLType(eolType);
        setFlag(wasOnceSaved, true);
        savePrefefences_ForSaveOp(op);
        updateChangeCount(op == ZSaveOperation::AutosaveInPlace ? ZChangeType::Autosaved : ZChangeType::Cleared);
        showSavedStatus();
    } else {
        savePrefefences_ForSaveOp(ZSaveOperation::SaveTo);
        showSavedStatus();
    }
}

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
    if (mStoredMarkList && !mStoredMarkList->isEmpty())
        settings.set(QStringLiteral("MarkList"), *mStoredMarkList);
    else
        remove << QStringLiteral("MarkList");
    setScalingSettings(settings, mTextView->sizingScale());
    setDefaultFontSettings(settings);
    addWindowKeysToRemove(remove);
    writeDocFileSettings(mMorvFile.get(), settings, remove);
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
    const std::vector<ZRange> selection = mTextView->selectedRanges();
    const int64_t scroll = mTextView->currentScrollCharIndex();
    // The file is read before the text goes: when it cannot be read, the text stays.
    if (!readTextFile())
        return;
    mTextView->clearUndo();
    ZRange kept = selection.empty() ? ZRange{0, 0} : selection.front();
    const uint64_t length = uint64_t(mTextView->length());
    kept.location = std::min(kept.location, length);
    kept.length = std::min(kept.length, length - kept.location);
    mTextView->selectAndShowRange(kept);
    mTextView->scrollToCharIndex(scroll);
    if (mTeXJob) {
        const uint16_t flags = mDocParams.resJobFlag();
        const QString viewer = mDocParams.resViewer();
        mTeXJob->setJobFlag_format_viewer(&flags, mDocParams.resTeXFormat(), &viewer);
        if (mTeXJob->texFormat() != mDocParams.resTeXFormat())
            mDocParams.setResTeXFormat(mTeXJob->texFormat());
    }
    mTextView->clearUndo();
    updateChangeCount(ZChangeType::Cleared);
    mDocParams.setWasModifiedAfterTypeset(true);
    showSavedStatus();
}

bool ZBDocument::printToPrinter(QPrinter& printer)
{
    if (!mTextView)
        return false;
    QTextDocument doc(mTextView->string());
    // The editing view is no kit text view: its widget carries the font then.
    if (ZBTextView* view = mTextView->textView())
        doc.setDefaultFont(view->baseFont());
    else
        doc.setDefaultFont(mTextView->widget()->font());
    doc.print(&printer);
    return true;
}
