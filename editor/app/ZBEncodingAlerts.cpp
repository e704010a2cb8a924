/*
 * Warns about freshly loaded documents with doubtful text and runs the dialogs in which an
 * encoding is chosen. The tester collects documents for a second, sorts them into three kinds and
 * shows one alert after another, as a sheet or window message for a single document and as a modal
 * alert for several. Each alert's end schedules the next through the event loop. The alert classes
 * share one pattern: build the form, look controls up by tag, and turn the button's result code
 * into a change of the document. The reload panel differs in that it stays open while encodings
 * are tried.
 */
#include "ZBEncodingAlerts.h"

#include "ZBDocDefaults.h"
#include "ZBDocument.h"
#include "ZBEncoding.h"
#include "ZBEncodingSelector.h"
#include "ZError.h"
#include "ZFormat.h"
#include "ZSheet.h"
#include "ZTag.h"

#include "ui_BadCharacter.h"
#include "ui_EncodingAlert.h"
#include "ui_OldEncoding.h"
#include "ui_ReloadEncoding.h"

#include <QAbstractButton>
#include <QLayout>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QToolButton>
#include <QTimer>

namespace {

const ZBEncoding* utf8()
{
    return ZBEncoding::encodingWithCFEnc(kCFStringEncodingUTF8);
}

// False for a null encoding. The position of the first failure is required by the call but not
// used.
bool canHold(const ZBEncoding* e, const QString& text)
{
    uint64_t at = 0;
    return e && e->canEncodeText_errorLoc(&text, &at);
}

// The message label in the bold system font one point larger than the system size.
void emphasize(QWidget* label)
{
    if (!label)
        return;
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 1);
    label->setFont(f);
}

// Each button of the dialog ends it with its own code.
void connectButtons(QDialog* dialog, const std::vector<std::pair<long, int>>& codes)
{
    // A tag without a button in the dialog is skipped. Codes of 0 for the cancelling button agree
    // with what QDialog returns when it is closed by Escape.
    for (const auto& [tag, code] : codes)
        if (auto* b = qobject_cast<QAbstractButton*>(viewWithTag(dialog, tag))) {
            // A plain copy, because C++17 does not let a lambda capture a structured binding.
            const int c = code;
            QObject::connect(b, &QAbstractButton::clicked, dialog, [dialog, c] {
                // The same dialog can run as a sheet or modally, so the way to end it is decided
                // at the click.
                if (isSheet(dialog))
                    endSheet(dialog, c);
                else
                    dialog->done(c);
            });
        }
}

// Drops documents that were destroyed, whose pointers have become null, and those closed but not
// yet destroyed.
std::vector<QPointer<ZBDocument>> alive(const std::vector<QPointer<ZBDocument>>& docs)
{
    std::vector<QPointer<ZBDocument>> out;
    for (const QPointer<ZBDocument>& d : docs)
        if (d && !d->isClosed())
            out.push_back(d);
    return out;
}

}  // namespace

// ---- bad characters

bool StBadCharRemover::isBad(char16_t c)
{
    // Tab through carriage return (0x09 to 0x0D) and the next-line character 0x85 are kept, so
    // 0x0A passes while 0x1B and 0x80 are bad. 0x7F lies outside both ranges and stays.
    return (c <= 0x1F && !(c >= 0x09 && c <= 0x0D)) || (c >= 0x80 && c <= 0x9F && c != 0x85);
}

// Works in place in two passes and returns the number of UTF-16 units removed, so a lone surrogate
// half counts as one. The control characters go first: two halves with a control character between
// them become neighbours and then survive as a pair.
uint64_t StBadCharRemover::removeBadCharacters(QString* text)
{
    if (!text)
        return 0;
    const qsizetype before = text->size();
    // Runs of control characters.
    qsizetype i = 0;
    while (i < text->size()) {
        if (!isBad((*text)[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text->size() && isBad((*text)[j].unicode()))
            ++j;
        // The index stays put, since the text after the run has moved down to it. In A, 0x01,
        // 0x02, B the run from 1 to 3 goes and B is next at index 1.
        text->remove(i, j - i);
    }
    // Surrogate halves: a pair stays, a lone half goes.
    QString out;
    out.reserve(text->size());
    const qsizetype n = text->size();
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t c = (*text)[k].unicode();
        if (c < kHighSurrogateStart || c >= kSurrogateEnd) {
            out.append(QChar(c));
        } else if (c < kLowSurrogateStart && k + 1 < n && (*text)[k + 1].unicode() >= kLowSurrogateStart &&
                   (*text)[k + 1].unicode() < kSurrogateEnd) {
            out.append(QChar(c));
            out.append((*text)[k + 1]);
            // Steps over the low half just copied, which would otherwise be taken for a lone one
            // and dropped.
            ++k;
        }
    }
    *text = out;
    return uint64_t(before - text->size());
}

// ---- the encoding pop-up

ZBEncodingPopup::ZBEncodingPopup(QWidget* formPopUp) : mButton(new QToolButton), mSelector(nullptr)
{
    // The new button takes over the object name and tag, so lookups by tag find it where the
    // form's pop-up was. The form's widget is deleted here, and the caller must not use its
    // pointer afterwards.
    if (formPopUp) {
        mButton->setObjectName(formPopUp->objectName());
        mButton->setProperty("tag", formPopUp->property("tag"));
        mButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QWidget* parent = formPopUp->parentWidget();
        QLayout* layout = parent ? parent->layout() : nullptr;
        // The layout hands back the old pop-up's item: it is ours to delete.
        if (QLayoutItem* old = layout ? layout->replaceWidget(formPopUp, mButton) : nullptr) {
            delete old;
            delete formPopUp;
        } else {
            // Reached when there is no layout or the layout does not hold the widget; the geometry
            // has to be copied before the old widget is deleted.
            mButton->setParent(parent);
            mButton->setGeometry(formPopUp->geometry());
            delete formPopUp;
        }
    }
    mSelector = new ZBEncodingSelector(mButton);
}

void ZBEncodingPopup::select(const ZBEncoding* encoding)
{
    mSelector->selectEncoding(encoding);
}

const ZBEncoding* ZBEncodingPopup::selected() const
{
    return mSelector->selectedEncoding();
}

// ---- the loaded-file tester

ZBLoadedFinalTester& ZBLoadedFinalTester::shared()
{
    static ZBLoadedFinalTester* tester = new ZBLoadedFinalTester;  // kept for the program's life
    return *tester;
}

bool ZBLoadedFinalTester::testEncodingForDocument(ZBDocument* document)
{
    return shared().addTestDocument(document);
}

// Removes the document both from the lists still being collected and from the alerts already
// queued. A queue entry may become empty by this; showNext skips it.
void ZBLoadedFinalTester::documentWillClose(ZBDocument* document)
{
    ZBLoadedFinalTester& t = shared();
    for (auto* list : {&t.mOldEncodingDocuments, &t.mCharRemovedDocuments, &t.mBadCharacterDocuments})
        list->erase(std::remove(list->begin(), list->end(), document), list->end());
    for (auto& entry : t.mQueue)
        entry.second.erase(std::remove(entry.second.begin(), entry.second.end(), document), entry.second.end());
}

bool ZBLoadedFinalTester::isAlertPending() const
{
    return mPostAlertTimer && mPostAlertTimer->isActive();
}

// The stage is a fallback ladder: the encoding set for old files, then the default encoding, then
// UTF-8.
const ZBEncoding* ZBLoadedFinalTester::proposedOldEncoding() const
{
    ZBDocDefaults& d = ZBDocDefaults::sharedDocDefaults();
    switch (mEncodingStage) {
    case 0: return d.encodingForOldEncoding();
    case 1: return d.encoding();
    default: return utf8();
    }
}

// Returns whether the document has anything to be told about. One document can meet several
// conditions and then goes into several lists.
bool ZBLoadedFinalTester::addTestDocument(ZBDocument* document)
{
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    // The file must exist on disk, so a document without one does not bring up the old-encoding
    // warning.
    const bool old = defaults.warnsForOldEncoding() && document->fileRef() && document->fileRef()->fileExists() &&
                     document->encoding() && document->encoding()->isMacClassic();
    const bool removed = document->removedChars() > 0;
    const bool bad = document->containsBadCharacters();
    if (!old && !removed && !bad)
        return false;
    // A running timer is not restarted: documents added at 0 and 700 ms are both told about at
    // 1000 ms, and a steady stream of files cannot put the alert off.
    if (!isAlertPending()) {
        if (!mPostAlertTimer) {
            mPostAlertTimer = new QTimer(this);
            mPostAlertTimer->setSingleShot(true);
            connect(mPostAlertTimer, &QTimer::timeout, this, [this] { postAlert(); });
        }
        mPostAlertTimer->start(1000);
    }
    if (old) {
        mOldEncodingDocuments.emplace_back(document);
        const QString text = document->editView()->string();
        // Each text may push the proposed encoding further down the ladder, and is also added as a
        // sample that narrows the encodings offered later.
        selectNextEncodingStageForSampleText(text);
        if (!mOldEncodingQueue)
            mOldEncodingQueue = std::make_shared<ZBEncodingOpQueue>();
        ZBEncodingSample sample;
        sample.text = text;
        mOldEncodingQueue->addSample_forEncodings(sample, ZBEncoding::allEncodings());
    }
    if (removed)
        mCharRemovedDocuments.emplace_back(document);
    if (bad)
        mBadCharacterDocuments.emplace_back(document);
    return true;
}

// Moves the stage forward, never back. A text the first encoding cannot hold leads to stage 1, and
// the same text is then tried against the default encoding, so one call can go from 0 to 2.
void ZBLoadedFinalTester::selectNextEncodingStageForSampleText(const QString& text)
{
    ZBDocDefaults& d = ZBDocDefaults::sharedDocDefaults();
    if (mEncodingStage == 0) {
        const ZBEncoding* forOld = d.encodingForOldEncoding();
        if (canHold(forOld, text))
            return;
        // If both settings name the same encoding, stage 1 would fail on the same text, so it is
        // passed over.
        mEncodingStage = forOld == d.encoding() ? 2 : 1;
    }
    if (mEncodingStage == 1 && !canHold(d.encoding(), text))
        mEncodingStage = 2;
}

// Moves the collected documents into the queue in a fixed order: old encoding, removed characters,
// bad characters. The lists are then emptied, so documents loaded while an alert is up start a new
// round.
void ZBLoadedFinalTester::postAlert()
{
    // Every kind that is due is told, one after the other.
    if (std::vector<QPointer<ZBDocument>> docs = alive(mOldEncodingDocuments); !docs.empty())
        mQueue.emplace_back(0, docs);
    // Handed over to the alert, so that samples of documents loaded from now on go into a new
    // queue.
    mPostedOldEncodingQueue = std::move(mOldEncodingQueue);
    mOldEncodingQueue.reset();
    if (std::vector<QPointer<ZBDocument>> docs = alive(mCharRemovedDocuments); !docs.empty())
        mQueue.emplace_back(1, docs);
    if (std::vector<QPointer<ZBDocument>> docs = alive(mBadCharacterDocuments); !docs.empty())
        mQueue.emplace_back(2, docs);
    mOldEncodingDocuments.clear();
    mCharRemovedDocuments.clear();
    mBadCharacterDocuments.clear();
    // While an alert is up its end leads to showNext, which will reach the new entries; starting
    // here as well would open two at once.
    if (!mShowing)
        showNext();
}

void ZBLoadedFinalTester::showNext()
{
    while (!mQueue.empty()) {
        auto [kind, docs] = mQueue.front();
        // Taken off the queue before the alert opens, because a modal alert runs its own event
        // loop in which the queue can change.
        mQueue.erase(mQueue.begin());
        // Checked again because documents may have closed while earlier alerts were up.
        docs = alive(docs);
        if (docs.empty())
            continue;
        mShowing = true;
        if (kind == 0)
            showOldEncoding(docs);
        else if (kind == 1)
            showRemovedChars(docs);
        else
            showBadCharacters(docs);
        // One alert per call. mShowing stays true until a later call finds the queue empty.
        return;
    }
    mShowing = false;
}

void ZBLoadedFinalTester::showOldEncoding(std::vector<QPointer<ZBDocument>> docs)
{
    const ZBEncoding* proposed = proposedOldEncoding();
    std::shared_ptr<ZBEncodingOpQueue> queue = std::move(mPostedOldEncodingQueue);
    mPostedOldEncodingQueue.reset();
    if (docs.size() == 1) {
        // The alert for a sheet must outlive this call; it deletes itself when the sheet ends. The
        // modal one below can live on the stack.
        auto* alert = new ZBOldEncodingAlert;
        alert->setEncodingOpQueue(queue);
        alert->beginSheetForEncodingOpQueue_initialEncoding_forDocument(
            proposed, docs.front(), [this] { QTimer::singleShot(0, this, [this] { showNext(); }); });
        return;
    }
    ZBOldEncodingAlert alert;
    alert.setEncodingOpQueue(queue);
    // Null means cancelled, and the documents stay as they are.
    if (const ZBEncoding* chosen = alert.runModalForEncodingOpQueue_initialEncoding(proposed))
        for (const QPointer<ZBDocument>& d : docs)
            if (d) {
                // The pointer is tested just above because the document may have been destroyed
                // during the modal loop. The file is saved at once, so that it is on disk in the
                // chosen encoding.
                d->setEncoding(chosen);
                d->saveDocument(nullptr);
            }
    // Posted to the event loop so that this alert is unwound before the next one opens.
    QTimer::singleShot(0, this, [this] { showNext(); });
}

void ZBLoadedFinalTester::showRemovedChars(std::vector<QPointer<ZBDocument>> docs)
{
    if (docs.size() == 1) {
        ZBDocument* d = docs.front();
        // With one document the message can give the count of removed characters; with several a
        // general message without a number is shown.
        const ZError e(QStringLiteral("File.InvalidChars2"), qulonglong(d->removedChars()));
        e.alertForWindow(d->window());
    } else {
        ZError(QStringLiteral("File.InvalidChars")).alert();
    }
    QTimer::singleShot(0, this, [this] { showNext(); });
}

void ZBLoadedFinalTester::showBadCharacters(std::vector<QPointer<ZBDocument>> docs)
{
    if (docs.size() == 1) {
        auto* alert = new ZBBadCharacterAlert;
        alert->beginSheetForDocument(docs.front(), [this] { QTimer::singleShot(0, this, [this] { showNext(); }); });
        return;
    }
    // One answer applies to all the documents that still exist.
    if (ZBBadCharacterAlert::runModal())
        for (const QPointer<ZBDocument>& d : docs)
            if (d)
                d->deleteBadCharacters();
    QTimer::singleShot(0, this, [this] { showNext(); });
}

// ---- the old-format alert

ZBOldEncodingAlert::ZBOldEncodingAlert() : mWindow(new QDialog)
{
    mWindow->setObjectName(QStringLiteral("OldEncodingAlert"));
    // The form object can be a local: the widgets it creates belong to the dialog and stay after
    // it is gone.
    Ui::OldEncoding form;
    form.setupUi(mWindow);
    // Has to come before the lookups by tag, which search the window given here.
    setupCtrlOwnerWithWindow(mWindow);
    mEncodingSelector = std::make_unique<ZBEncodingPopup>(ctrlWithTag(100));
    connectButtons(mWindow, {{10, 1}, {20, 0}});
}

ZBOldEncodingAlert::~ZBOldEncodingAlert()
{
    delete mWindow;
}

ZBEncodingSelector* ZBOldEncodingAlert::selector() const
{
    return mEncodingSelector->selector();
}

// Label 110 holds a format that is filled with the text of 111 for a sheet or 112 for a modal
// alert. The result overwrites the format, so set up an alert once.
void ZBOldEncodingAlert::setupForEncodingOpQueue_initialEncoding_forSheet(const ZBEncoding* encoding, bool isSheet)
{
    setText_forTag(zformat(textForTag(110), textForTag(isSheet ? 111 : 112)), 110);
    emphasize(ctrlWithTag(110));
    // The documents' texts decide which encodings are offered; the old format is not.
    ZBEncodingSelector* selector = mEncodingSelector->selector();
    if (mEncodingOpQueue)
        selector->setEncodingOpQueue(mEncodingOpQueue);
    for (const ZBEncoding* e : ZBEncoding::complexEncodings())
        if (e->isMacClassic())
            selector->disallowEncoding(e);
    // Selected after the restrictions are in place, so the choice is made among the encodings that
    // remain.
    mEncodingSelector->select(encoding);
    setBool_forTag(false, 30);
}

const ZBEncoding* ZBOldEncodingAlert::resultEncodingForReturnCode(int code)
{
    // Comes before the check box is read, so ticking it and then cancelling leaves the warning on.
    if (code != 1)
        return nullptr;
    if (boolForTag(30))
        ZBDocDefaults::sharedDocDefaults().setWarnsForOldEncoding(false);
    return mEncodingSelector->selected();
}

// Returns at once; the answer is handled in the closure when the sheet ends. The order there is
// the change of encoding, the save, then onEnd, which brings up the next alert.
void ZBOldEncodingAlert::beginSheetForEncodingOpQueue_initialEncoding_forDocument(const ZBEncoding* encoding,
                                                                                  ZBDocument* document,
                                                                                  std::function<void()> onEnd)
{
    mDocumentForSheet = document;
    setupForEncodingOpQueue_initialEncoding_forSheet(encoding, true);
    // Brings the document forward first, since the sheet may concern a window behind others.
    if (QWidget* w = document->window()) {
        w->raise();
        w->activateWindow();
    }
    beginSheet(mWindow, document->window(), [this, onEnd](int code) {
        if (const ZBEncoding* e = resultEncodingForReturnCode(code); e && mDocumentForSheet) {
            mDocumentForSheet->setEncoding(e);
            mDocumentForSheet->saveDocument(nullptr);
        }
        if (onEnd)
            onEnd();
        // Deferred, because this handler is still running on behalf of the dialog that the
        // destructor deletes.
        deleteLater();
    });
}

const ZBEncoding* ZBOldEncodingAlert::runModalForEncodingOpQueue_initialEncoding(const ZBEncoding* encoding)
{
    setupForEncodingOpQueue_initialEncoding_forSheet(encoding, false);
    const int code = mWindow->exec();
    mWindow->hide();
    return resultEncodingForReturnCode(code);
}

// ---- the bad-character alert

ZBBadCharacterAlert::ZBBadCharacterAlert() : mWindow(new QDialog)
{
    mWindow->setObjectName(QStringLiteral("BadCharacterAlert"));
    Ui::BadCharacter form;
    form.setupUi(mWindow);
    setupCtrlOwnerWithWindow(mWindow);
    connectButtons(mWindow, {{10, 1}, {20, 0}});
}

ZBBadCharacterAlert::~ZBBadCharacterAlert()
{
    delete mWindow;
}

// Fills the label as the old-format alert does, with the same limit of one set-up per alert.
void ZBBadCharacterAlert::setup_ForSheet(bool isSheet)
{
    setText_forTag(zformat(textForTag(110), textForTag(isSheet ? 111 : 112)), 110);
    emphasize(ctrlWithTag(110));
}

void ZBBadCharacterAlert::beginSheetForDocument(ZBDocument* document, std::function<void()> onEnd)
{
    mDocumentForSheet = document;
    setup_ForSheet(true);
    beginSheet(mWindow, document->window(), [this, onEnd](int code) {
        // The document is tested again because it may have gone while the sheet was open.
        if (code == 1 && mDocumentForSheet)
            mDocumentForSheet->deleteBadCharacters();
        if (onEnd)
            onEnd();
        deleteLater();
    });
}

bool ZBBadCharacterAlert::runModal()
{
    ZBBadCharacterAlert alert;
    alert.setup_ForSheet(false);
    const int code = alert.mWindow->exec();
    alert.mWindow->hide();
    // Closing the dialog by Escape gives 0 and counts as a refusal, like the button with tag 20.
    return code == 1;
}

// ---- the encoding alert

ZBEncodingAlert::ZBEncodingAlert() : mWindow(new QDialog)
{
    mWindow->setObjectName(QStringLiteral("EncodingAlert"));
    Ui::EncodingAlert form;
    form.setupUi(mWindow);
    setupCtrlOwnerWithWindow(mWindow);
    mEncodingSelector = std::make_unique<ZBEncodingPopup>(ctrlWithTag(200));
    // Three outcomes: 1 takes the selected encoding, 0 cancels, and 2 is passed to the caller
    // without being acted on here.
    connectButtons(mWindow, {{10, 1}, {30, 2}, {20, 0}});
}

ZBEncodingAlert::~ZBEncodingAlert()
{
    delete mWindow;
}

// Prepares the alert for both the modal run and the sheet. The title version fills label 100's own
// format with title and encoding name; the sheet, attached to its document, takes the format from
// 101 with the name alone. A document without an encoding gives an empty name.
void ZBEncodingAlert::setupForEncodingDocument_showsTitle(ZBDocument* document, bool showsTitle)
{
    mDocument = document;
    const ZBEncoding* current = document->encoding();
    const QString name = current ? current->description() : QString();
    if (showsTitle)
        setText_forTag(zformat(textForTag(100), document->documentTitle(), name), 100);
    else
        setText_forTag(zformat(textForTag(101), name), 100);
    emphasize(ctrlWithTag(100));
    const QString text = document->editView() ? document->editView()->string() : QString();
    // Only encodings that hold the text; never the document's own, nor a document type but the
    // old Mac format.
    ZBEncodingSelector* selector = mEncodingSelector->selector();
    selector->setFilterSample(text);
    selector->disallowEncs_comment(ZBEncodingSelector::kDisallowComplex, QString());
    selector->disallowEncoding(current);
    const ZBEncoding* proposed = ZBDocDefaults::sharedDocDefaults().encoding();
    // The default encoding is proposed only if it is set, differs from the current one and can
    // hold the text; otherwise UTF-8 is proposed.
    if (!proposed || proposed == current || !canHold(proposed, text))
        proposed = utf8();
    mEncodingSelector->select(proposed);
}

const ZBEncoding* ZBEncodingAlert::selectedEncoding() const
{
    return mEncodingSelector->selected();
}

// Sets the encoding for code 1 and returns the code unchanged, so the caller can tell 0 from 2.
int ZBEncodingAlert::runEncodingModalForDocument_instance(ZBDocument* document)
{
    setupForEncodingDocument_showsTitle(document, true);
    const int code = mWindow->exec();
    mWindow->hide();
    if (code == 1 && mDocument)
        mDocument->setEncoding(selectedEncoding());
    return code;
}

int ZBEncodingAlert::runEncodingModalForDocument(ZBDocument* document)
{
    ZBEncodingAlert alert;
    return alert.runEncodingModalForDocument_instance(document);
}

// The alert is made on the heap and released in the sheet's handler. The document hears of every
// outcome, with a null encoding for any code other than 1.
void ZBEncodingAlert::beginEncodingSheetForDocument_savingAction(ZBDocument* document, ZSaveOperation action)
{
    auto* alert = new ZBEncodingAlert;
    alert->mSavingAction = action;
    alert->setupForEncodingDocument_showsTitle(document, false);
    beginSheet(alert->mWindow, document->window(), [alert](int code) {
        // What the document needs is copied out of the alert here, because the alert is gone by
        // the time the posted call runs.
        const ZBEncoding* chosen = code == 1 ? alert->selectedEncoding() : nullptr;
        QPointer<ZBDocument> doc = alert->mDocument;
        const ZSaveOperation saving = alert->mSavingAction;
        alert->deleteLater();
        // Posted so that the sheet has finished before the document acts on the answer. With the
        // document as context, the call is dropped if the document is destroyed first.
        if (doc)
            QTimer::singleShot(0, doc, [doc, chosen, saving, code] {
                if (doc)
                    doc->receiveEncoding_forSavingAction_returnCode(chosen, saving, code);
            });
    });
}

// ---- the reload panel

ZBReloadEncodingPanel::ZBReloadEncodingPanel() : mWindow(new QDialog)
{
    mWindow->setObjectName(QStringLiteral("ReloadEncodingPanel"));
    Ui::ReloadEncoding form;
    form.setupUi(mWindow);
    setupCtrlOwnerWithWindow(mWindow);
    mEncodingSelector = std::make_unique<ZBEncodingPopup>(ctrlWithTag(100));
    // These buttons do not end the dialog as in the alerts; they go to myAction with their tag,
    // and a change of encoding arrives there as 100.
    for (long tag : {10L, 20L, 30L})
        if (auto* b = qobject_cast<QAbstractButton*>(ctrlWithTag(tag)))
            connect(b, &QAbstractButton::clicked, this, [this, tag] { myAction(tag); });
    connect(mEncodingSelector->selector(), &ZBEncodingSelector::encodingChanged, this, [this] { myAction(100); });
}

ZBReloadEncodingPanel::~ZBReloadEncodingPanel()
{
    delete mWindow;
}

ZBEncodingSelector* ZBReloadEncodingPanel::selector() const
{
    return mEncodingSelector->selector();
}

void ZBReloadEncodingPanel::refill()
{
    // With filtering on, only encodings that decode the file are offered; off, every encoding
    // that can read bytes of its length.
    mEncodingSelector->selector()->setShouldFilter(longForTag(30) == 0);
}

// Opens the panel as a sheet and returns it while it is still showing. The panel deletes itself
// when the sheet ends, so the caller must not keep the pointer beyond that.
ZBReloadEncodingPanel* ZBReloadEncodingPanel::reloadEncodingForDocument_encoding(ZBDocument* document,
                                                                                 const ZBEncoding* encoding)
{
    auto* panel = new ZBReloadEncodingPanel;
    panel->mDocument = document;
    // A document without a file, or with one that cannot be read, leaves the sample empty.
    if (document->fileRef())
        panel->mSample = document->fileRef()->readData().value_or(QByteArray());
    panel->setLong_forTag(0, 30);
    // The sample and the filter state go in before the selection, so that the list is already
    // narrowed when the encoding is chosen.
    panel->mEncodingSelector->selector()->setFilterSample(panel->mSample);
    panel->refill();
    panel->mEncodingSelector->select(encoding);
    // Done after the selection, so that a change signalled by it cannot leave the reload button
    // enabled.
    panel->setEnabled_forTag(false, 10);
    beginSheet(panel->mWindow, document->window(), [panel](int) { panel->deleteLater(); });
    return panel;
}

// Button 10 is enabled while there is something new to apply. Choosing an encoding enables it,
// reloading disables it again, and the panel stays open for another try until 20 closes it.
void ZBReloadEncodingPanel::myAction(long tag)
{
    switch (tag) {
    case 100: setEnabled_forTag(true, 10); break;
    case 10:
        // The second argument is true while box 30 is off, the same state in which the list is
        // filtered.
        if (mDocument)
            mDocument->reloadTextWithEncoding_exact(mEncodingSelector->selected(), longForTag(30) == 0);
        setEnabled_forTag(false, 10);
        break;
    case 30:
        refill();
        // Switching the filter off also changes how the reload is asked for, so the same encoding
        // may be applied again. Switching it back on leaves the button as it was.
        if (longForTag(30) != 0)
            setEnabled_forTag(true, 10);
        break;
    case 20: endSheet(mWindow, 0); break;
    default: break;
    }
}
