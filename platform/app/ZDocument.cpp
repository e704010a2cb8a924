/*
 * Loads, saves, reverts, prints and closes one document and keeps its windows in step with it.
 * Every save ends in finishSave, which alone updates the type, file and edited state and reports
 * one result to the completion. The edited state combines a change counter with the undo stack and
 * is pushed to the windows as it changes. Questions are sheets answered later, so work continues
 * in callbacks that first check through a QPointer that the document still exists. Closing a
 * window is intercepted by an event filter and goes through the review before close() tears
 * everything down.
 */
#include "ZDocument.h"

#include "ZAppTexts.h"
#include "ZBFileRef.h"
#include "ZBSafeSave.h"
#include "ZDocumentController.h"
#include "ZSheet.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Key of the dynamic property that leads from a window back to its document. addWindow sets it,
// removeWindow and close() clear it, and documentForWindow reads it.
constexpr const char* kDocumentProperty = "zbDocument";

// One count for the whole process. It only goes up, so the number of a closed untitled document is
// not used again in the same run.
int& untitledCounter()
{
    static int count = 0;
    return count;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The suffix filter of the save panel for a type, from the controller's type table.
QString filterForType(const QString& type)
{
    const ZDocumentType* t = ZDocumentController::hasSharedDocumentController()
                                 ? ZDocumentController::sharedDocumentController()->documentTypeNamed(type)
                                 : nullptr;
    // An unknown type, or one without extensions, gets a filter that accepts every file.
    if (!t || t->extensions.isEmpty())
        return type + QStringLiteral(" (*)");
    QStringList globs;
    // A type "Text" with the extensions txt and text gives "Text (*.txt *.text)". typeForFilter
    // compares these strings exactly, so a filter for the save panel has to be built here.
    for (const QString& e : t->extensions)
        globs << QStringLiteral("*.") + e;
    return QStringLiteral("%1 (%2)").arg(type, globs.join(u' '));
}

// The answer of a question sheet: the code of the button that was pressed (QMessageBox ends with
// its own code for buttons of its own), else the code it ended with.
int sheetAnswer(QMessageBox* box, int code)
{
    if (QAbstractButton* b = box->clickedButton()) {
        // Only buttons made by addAnswer carry this property. For any other button it is invalid,
        // and the code the box ended with counts.
        const QVariant v = b->property("zbReturnCode");
        if (v.isValid())
            return v.toInt();
    }
    return code;
}

// Stores the answer on the button itself, where sheetAnswer finds it again. The object name does
// not depend on the displayed title, so it stays the same in every language.
QPushButton* addAnswer(QMessageBox* box, const QString& title, QMessageBox::ButtonRole role, const char* name, int code)
{
    QPushButton* b = box->addButton(title, role);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("zbReturnCode", code);
    return b;
}

// Goes back from the chosen filter to its type by building the filter of each type again. When two
// types share a filter the first wins; an unmatched filter also gives the first type, and an empty
// list gives an empty type.
QString typeForFilter(const QStringList& types, const QString& filter)
{
    for (const QString& t : types)
        if (filterForType(t) == filter)
            return t;
    return types.isEmpty() ? QString() : types.first();
}

}  // namespace

ZDocument* documentForWindow(const QWidget* window)
{
    if (!window)
        return nullptr;
    // Any widget inside a window will do, since the property is looked up on its top-level window.
    // A window without the property gives an empty variant and so null.
    return qobject_cast<ZDocument*>(qvariant_cast<QObject*>(window->window()->property(kDocumentProperty)));
}

ZDocument::ZDocument() : mUndoStack(new QUndoStack(this))
{
    // One undo step can emit both signals. That is harmless, because editedStateMayHaveChanged
    // emits editedChanged only when the state differs from the last one announced.
    connect(mUndoStack, &QUndoStack::cleanChanged, this, [this] { editedStateMayHaveChanged(); });
    connect(mUndoStack, &QUndoStack::indexChanged, this, [this] { editedStateMayHaveChanged(); });
    addResponderAction(QStringLiteral("saveDocument:"), [this](QObject*) { saveDocumentWithCompletion(nullptr); });
    addResponderAction(QStringLiteral("saveDocumentAs:"),
                       [this](QObject*) { runModalSavePanelForSaveOperation(ZSaveOperation::SaveAs, nullptr); });
    addResponderAction(QStringLiteral("saveDocumentTo:"),
                       [this](QObject*) { runModalSavePanelForSaveOperation(ZSaveOperation::SaveTo, nullptr); });
    addResponderAction(QStringLiteral("revertDocumentToSaved:"), [this](QObject* s) { revertDocumentToSaved(s); });
    addResponderAction(QStringLiteral("printDocument:"), [this](QObject*) { printDocumentWithPanel(true); });
    addResponderAction(QStringLiteral("undo:"), [this](QObject*) { mUndoStack->undo(); });
    addResponderAction(QStringLiteral("redo:"), [this](QObject*) { mUndoStack->redo(); });
    // A close that arrives as an action names no window, so it acts on the first live window of
    // the document.
    addResponderAction(QStringLiteral("performClose:"), [this](QObject*) { performCloseFromWindow(windowForSheet()); });
}

ZDocument::~ZDocument()
{
    // close() has already done this for a closed document; only one deleted without close() still
    // has to leave the controller.
    if (!mClosed && ZDocumentController::hasSharedDocumentController())
        ZDocumentController::sharedDocumentController()->removeDocument(this);
    // After close() the list is empty and the loop does nothing. Otherwise the filter and the
    // responder link go before each window is deleted, so that its destruction does not call back
    // into this half-destroyed document.
    mClosingWindows = true;
    for (const QPointer<QWidget>& w : mWindows) {
        if (!w)
            continue;
        w->removeEventFilter(this);
        setWindowNextResponder(w, nullptr);
        delete w.data();
    }
}

// The titles are updated before the signal, so a receiver of fileURLChanged already finds the new
// name on the windows. Setting the same URL again emits nothing.
void ZDocument::setFileURL(const QUrl& url)
{
    if (url == mFileURL)
        return;
    mFileURL = url;
    synchronizeWindowTitleWithDocumentName();
    emit fileURLChanged(url);
}

QString ZDocument::displayName() const
{
    if (!mFileURL.isEmpty())
        return QFileInfo(mFileURL.toLocalFile()).fileName();
    // The number is taken when the name is first asked for without a file, and is then kept. The
    // first such document is "Untitled", the next "Untitled 2".
    if (mUntitledNumber == 0)
        mUntitledNumber = ++untitledCounter();
    const QString base = appText(QStringLiteral("Untitled"), QStringLiteral("Untitled"));
    return mUntitledNumber == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(mUntitledNumber);
}

// ---- reading and writing

bool ZDocument::readFromURL_ofType_error(const QUrl& url, const QString& type, QString* error)
{
    // Only the contents and the modification date are taken here; the document's URL and type are
    // left for the caller to set.
    const QString path = url.toLocalFile();
    QFile f(path);
    if (QFileInfo(path).isDir()) {
        if (error)
            *error =
                appFormat(QStringLiteral("IsFolder"), QStringLiteral("“%@” is a folder."), QFileInfo(path).fileName());
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = appFormat(QStringLiteral("CannotOpen"), QStringLiteral("The document “%@” could not be opened."),
                               QFileInfo(path).fileName()) +
                     u' ' + f.errorString();
        return false;
    }
    const QByteArray data = f.readAll();
    // readAll returns whatever it got even when reading broke off, so the error state must be
    // checked before the data is parsed, or a truncated file would pass as complete.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = appFormat(QStringLiteral("CannotOpen"), QStringLiteral("The document “%@” could not be opened."),
                               QFileInfo(path).fileName()) +
                     u' ' + f.errorString();
        return false;
    }
    if (!readFromData_ofType_error(data, type, error))
        return false;
    // Recorded only after the contents were accepted, so a failed read keeps the previous date.
    mFileModificationDate = QFileInfo(path).lastModified();
    return true;
}

// The default refuses every type; a document class that reads data overrides this.
bool ZDocument::readFromData_ofType_error(const QByteArray&, const QString& type, QString* error)
{
    if (error)
        *error = appFormat(QStringLiteral("CannotRead"),
                           QStringLiteral("The program cannot read documents of the type “%@”."), type);
    return false;
}

// The default refuses every type. An override that returns nothing and leaves the error empty
// makes the save count as cancelled, without an alert.
std::optional<QByteArray> ZDocument::dataOfType_error(const QString& type, QString* error)
{
    if (error)
        *error = appFormat(QStringLiteral("CannotWrite"),
                           QStringLiteral("The program cannot write documents of the type “%@”."), type);
    return std::nullopt;
}

bool ZDocument::writeSafelyToURL_ofType_forSaveOperation_error(const QUrl& url, const QString& type, ZSaveOperation,
                                                               QString* error)
{
    QString why;
    const std::optional<QByteArray> data = dataOfType_error(type, &why);
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    const QString failed =
        appFormat(QStringLiteral("CannotSave"), QStringLiteral("The document “%@” could not be saved."), name);
    if (!data) {
        // An empty reason is passed on as an empty error, which finishSave reports as Cancelled
        // instead of showing a failure.
        if (error)
            *error = why.isEmpty() ? QString() : failed + u' ' + why;
        return false;
    }
    const QString path = url.toLocalFile();
    // The folder must already exist. For /a/b/c.txt this tests /a/b, and a missing one is reported
    // with the system's "no such file" text. A URL that is not a local file has an empty path and
    // fails here too.
    if (path.isEmpty() || !QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        if (error)
            *error = failed + u' ' + errnoText(ENOENT);
        return false;
    }
    bool denied = false;
    // Cleared so that a value left by an earlier call is not reported as the cause. If the save
    // fails without setting errno, the general I/O error text is used.
    errno = 0;
    if (!safeSaveData(ZBURLFileRef::make(path), *data, &denied)) {
        if (error)
            *error = failed + u' ' +
                     (denied ? appText(QStringLiteral("NoPermission"),
                                       QStringLiteral("You don't have permission to write there."))
                             : errnoText(errno ? errno : EIO));
        return false;
    }
    return true;
}

QStringList ZDocument::writableTypesForSaveOperation(ZSaveOperation) const
{
    // A document with a type offers only that one, whatever the operation; a new one offers the
    // controller's default type. With an empty list the save panel gets no filters and the chosen
    // type comes out empty.
    if (!mFileType.isEmpty())
        return {mFileType};
    if (ZDocumentController::hasSharedDocumentController()) {
        const QString t = ZDocumentController::sharedDocumentController()->defaultType();
        if (!t.isEmpty())
            return {t};
    }
    return {};
}

// Hook to adjust the save panel before it shows. Returning false abandons the save, which is then
// reported as Cancelled.
bool ZDocument::prepareSavePanel(QFileDialog*)
{
    return true;
}

// ---- saving

void ZDocument::saveDocumentWithCompletion(ZSaveCompletion completion)
{
    // A document without a file has nowhere to save to, so a plain Save becomes a Save As with the
    // panel.
    if (mFileURL.isEmpty()) {
        runModalSavePanelForSaveOperation(ZSaveOperation::SaveAs, std::move(completion));
        return;
    }
    saveToURL_ofType_forSaveOperation_completion(mFileURL, mFileType, ZSaveOperation::Save, std::move(completion));
}

void ZDocument::runModalSavePanelForSaveOperation(ZSaveOperation op, ZSaveCompletion completion)
{
    QWidget* window = windowForSheet();
    // A window carries one sheet at a time. When it is taken, the caller gets its answer at once
    // instead of waiting for a panel that will not appear.
    if (window && attachedSheet(window)) {
        if (completion)
            completion(ZSaveResult::Cancelled);
        return;
    }
    auto* panel = new QFileDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog is a widget with a layout that an override of prepareSavePanel can reach,
    // which a native dialog does not offer.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setObjectName(QStringLiteral("SavePanel"));
    const QStringList types = writableTypesForSaveOperation(op);
    QStringList filters;
    for (const QString& t : types)
        filters << filterForType(t);
    if (!filters.isEmpty()) {
        // The filters must be in place first, since selectNameFilter can only pick one of them.
        panel->setNameFilters(filters);
        if (types.contains(mFileType))
            panel->selectNameFilter(filterForType(mFileType));
    }
    if (!mFileURL.isEmpty()) {
        const QFileInfo fi(mFileURL.toLocalFile());
        panel->setDirectory(fi.absolutePath());
        panel->selectFile(fi.fileName());
    } else {
        panel->selectFile(displayName());
    }
    if (!prepareSavePanel(panel)) {
        // The panel was never shown, so WA_DeleteOnClose will not remove it and it is deleted
        // here.
        delete panel;
        if (completion)
            completion(ZSaveResult::Cancelled);
        return;
    }
    QPointer<ZDocument> self(this);
    beginSheet(panel, window, [self, panel, op, types, completion](int code) {
        if (!self)
            return;
        if (code != QDialog::Accepted || panel->selectedFiles().isEmpty()) {
            if (completion)
                completion(ZSaveResult::Cancelled);
            return;
        }
        // Made absolute so that the stored URL does not depend on the current folder.
        const QUrl url = QUrl::fromLocalFile(QFileInfo(panel->selectedFiles().first()).absoluteFilePath());
        const QString type = typeForFilter(types, panel->selectedNameFilter());
        // The panel goes before the save, so that an error can show as the next sheet.
        QTimer::singleShot(0, self, [self, url, type, op, completion] {
            if (self)
                self->saveToURL_ofType_forSaveOperation_completion(url, type, op, completion);
        });
    });
}

void ZDocument::saveToURL_ofType_forSaveOperation_completion(const QUrl& url, const QString& type, ZSaveOperation op,
                                                             ZSaveCompletion completion)
{
    // Saving over the file of another open document would leave two documents of one file.
    if (op != ZSaveOperation::Save && ZDocumentController::hasSharedDocumentController()) {
        ZDocument* other = ZDocumentController::sharedDocumentController()->documentForURL(url);
        if (other && other != this) {
            const QString text =
                appFormat(QStringLiteral("OpenElsewhere"),
                          QStringLiteral("The document “%@” is open in another window. Close it first."),
                          QFileInfo(url.toLocalFile()).fileName());
            // The refusal goes through finishSave like a failed write, so the user sees the text
            // and the completion gets Failed. Nothing has been written at this point.
            finishSave(url, type, op, false, text, std::move(completion));
            return;
        }
    }
    QString error;
    const bool ok = writeSafelyToURL_ofType_forSaveOperation_error(url, type, op, &error);
    finishSave(url, type, op, ok, error, std::move(completion));
}

void ZDocument::finishSave(const QUrl& url, const QString& type, ZSaveOperation op, bool ok, const QString& error,
                           ZSaveCompletion completion)
{
    if (!ok) {
        // Failure without a text means that the save was called off, so no alert is shown.
        if (error.isEmpty()) {
            if (completion)
                completion(ZSaveResult::Cancelled);
            return;
        }
        presentError(error);
        if (completion)
            completion(ZSaveResult::Failed);
        return;
    }
    // SaveTo and AutosaveElsewhere write a copy: the document keeps its file, its type and its
    // unsaved changes.
    if (op != ZSaveOperation::SaveTo && op != ZSaveOperation::AutosaveElsewhere) {
        mFileType = type;
        mFileModificationDate = QFileInfo(url.toLocalFile()).lastModified();
        // Compared before setFileURL, after which the two would be equal. A Save to the same file
        // is thus not noted as a recent document again, while a first save or a Save As to a new
        // place is.
        const bool moved = url != mFileURL;
        setFileURL(url);
        updateChangeCount(op == ZSaveOperation::AutosaveInPlace ? ZChangeType::Autosaved : ZChangeType::Cleared);
        if (moved && ZDocumentController::hasSharedDocumentController())
            ZDocumentController::sharedDocumentController()->noteNewRecentDocument(this);
    }
    if (completion)
        completion(ZSaveResult::Saved);
}

bool ZDocument::revertToContentsOfURL_ofType_error(const QUrl& url, const QString& type, QString* error)
{
    // When the read fails, the undo stack and the edited state are left alone.
    if (!readFromURL_ofType_error(url, type, error))
        return false;
    // The undo commands belong to the contents just replaced and would not fit the new ones, so
    // they are dropped.
    mUndoStack->clear();
    updateChangeCount(ZChangeType::Cleared);
    return true;
}

void ZDocument::revertDocumentToSaved(QObject*)
{
    if (mFileURL.isEmpty())
        return;
    QWidget* window = windowForSheet();
    if (window && attachedSheet(window))
        return;
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("RevertSheet"));
    box->setIcon(QMessageBox::Warning);
    box->setText(
        appFormat(QStringLiteral("RevertQuestion"),
                  QStringLiteral("Do you want to revert to the most recently saved version of the document “%@”?"),
                  displayName()));
    box->setInformativeText(
        appText(QStringLiteral("RevertInfo"), QStringLiteral("Your current changes will be lost.")));
    // The sheet borrows the codes of the save question: kSaveChangesSave means "revert" here.
    QPushButton* revert = addAnswer(box, appText(QStringLiteral("Revert"), QStringLiteral("Revert")),
                                    QMessageBox::AcceptRole, "Revert", kSaveChangesSave);
    QPushButton* cancel = addAnswer(box, appText(QStringLiteral("Cancel"), QStringLiteral("Cancel")),
                                    QMessageBox::RejectRole, "Cancel", kSaveChangesCancel);
    box->setDefaultButton(revert);
    box->setEscapeButton(cancel);
    QPointer<ZDocument> self(this);
    beginSheet(box, window, [self, box](int code) {
        if (!self || sheetAnswer(box, code) != kSaveChangesSave)
            return;
        // Run from the event loop after the question has ended, so that an error can take its
        // place as a sheet.
        QTimer::singleShot(0, self, [self] {
            if (!self)
                return;
            QString error;
            if (!self->revertToContentsOfURL_ofType_error(self->mFileURL, self->mFileType, &error) && !error.isEmpty())
                self->presentError(error);
        });
    });
}

// ---- edited state

bool ZDocument::isDocumentEdited() const
{
    // Either source alone marks the document as edited. The count may also go below zero: one
    // Undone after a save gives -1, which is a change from the saved state too.
    return mChangeCount != 0 || !mUndoStack->isClean();
}

void ZDocument::updateChangeCount(ZChangeType change)
{
    switch (change) {
    case ZChangeType::Done:
    case ZChangeType::Redone:
    case ZChangeType::ReadOtherContents: ++mChangeCount; break;
    case ZChangeType::Undone: --mChangeCount; break;
    case ZChangeType::Cleared:
    case ZChangeType::Autosaved:
        // The count is zeroed first because setClean can emit cleanChanged, which runs
        // editedStateMayHaveChanged at once; it then already sees the final state.
        mChangeCount = 0;
        mUndoStack->setClean();
        break;
    }
    editedStateMayHaveChanged();
}

void ZDocument::editedStateMayHaveChanged()
{
    const bool edited = isDocumentEdited();
    // The windows are updated on each call, the signal is sent only on a real change. mLastEdited
    // holds the state last announced.
    for (const QPointer<QWidget>& w : mWindows)
        if (w)
            w->setWindowModified(edited);
    if (edited != mLastEdited) {
        mLastEdited = edited;
        emit editedChanged(edited);
    }
}

// ---- windows

void ZDocument::makeWindowControllers()
{
    // makeWindow may give null, and the document then stays without a window. The load hook runs
    // after addWindow, so an override finds the window already linked to the document.
    if (QWidget* w = makeWindow()) {
        addWindow(w);
        windowControllerDidLoadNib(w);
    }
}

void ZDocument::addWindow(QWidget* window)
{
    if (!window)
        return;
    // The top-level window is what is stored, so passing a widget inside it has the same effect.
    window = window->window();
    // A second entry for the same window would make performCloseFromWindow count two open windows
    // and skip the review.
    if (std::find(mWindows.begin(), mWindows.end(), window) != mWindows.end())
        return;
    mWindows.emplace_back(window);
    // Stored as a QObject pointer because documentForWindow reads exactly that type from the
    // variant.
    window->setProperty(kDocumentProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    setWindowNextResponder(window, this);
    window->installEventFilter(this);
    synchronizeWindowTitleWithDocumentName();
    window->setWindowModified(isDocumentEdited());
}

// Undoes what addWindow set up but does not delete the window, which is left to the caller. It
// needs the top-level window itself; a widget inside it is not found and nothing changes.
void ZDocument::removeWindow(QWidget* window)
{
    auto it = std::find(mWindows.begin(), mWindows.end(), window);
    if (it == mWindows.end())
        return;
    mWindows.erase(it);
    window->removeEventFilter(this);
    window->setProperty(kDocumentProperty, QVariant());
    setWindowNextResponder(window, nullptr);
}

QWidget* ZDocument::windowForSheet() const
{
    // Entries are QPointers and turn null when a window is deleted elsewhere, so the first live
    // one is taken. Null means that sheets are shown without a window.
    for (const QPointer<QWidget>& w : mWindows)
        if (w)
            return w;
    return nullptr;
}

void ZDocument::showWindows()
{
    for (const QPointer<QWidget>& w : mWindows) {
        if (!w)
            continue;
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void ZDocument::synchronizeWindowTitleWithDocumentName()
{
    // "[*]" is Qt's placeholder for the modified mark, which appears there while setWindowModified
    // is true. For a document without a file, displayName may take its untitled number here.
    const QString title = displayName() + QStringLiteral("[*]");
    for (const QPointer<QWidget>& w : mWindows)
        if (w)
            w->setWindowTitle(title);
}

bool ZDocument::eventFilter(QObject* watched, QEvent* event)
{
    // The close is refused for now, since the answer of the review may come much later; close()
    // then hides and deletes the window itself. mClosingWindows lets close events through once the
    // document is going away.
    if (event->type() == QEvent::Close && !mClosingWindows) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && window->isWindow()) {
            event->ignore();
            performCloseFromWindow(window);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ZDocument::performCloseFromWindow(QWidget* window)
{
    // A repeated close request is dropped while the question is open or another sheet is on the
    // window.
    if (mClosed || mAskingToClose || (window && attachedSheet(window)))
        return;
    if (window && !windowShouldClose(window))
        return;
    int open = 0;
    for (const QPointer<QWidget>& w : mWindows)
        open += w ? 1 : 0;
    // With two or more live windows the document stays open in the others, so there is nothing to
    // review. Only the last window, or a call without a window, goes on to close the document.
    if (window && open > 1) {
        // One of several windows: only that one goes.
        removeWindow(window);
        window->hide();
        // Deferred because this can run inside the window's own close event, where deleting it at
        // once would destroy the receiver of the event being handled.
        window->deleteLater();
        return;
    }
    QPointer<ZDocument> self(this);
    canCloseDocumentWithCompletion([self](bool shouldClose) {
        if (self && shouldClose)
            self->close();
    });
}

// ---- closing

void ZDocument::canCloseDocumentWithCompletion(ZCloseCompletion completion)
{
    // The completion can run before this method returns, as here, or after the user has answered;
    // callers must cope with both.
    if (!isDocumentEdited()) {
        completion(true);
        return;
    }
    QWidget* window = windowForSheet();
    // A question that cannot be asked now counts as "do not close", so no changes are lost.
    if (mAskingToClose || (window && attachedSheet(window))) {
        completion(false);
        return;
    }
    mAskingToClose = true;
    // A hidden or covered window is brought forward first, so that the user sees which document is
    // meant.
    if (window) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("SaveChangesSheet"));
    box->setIcon(QMessageBox::Warning);
    box->setText(appFormat(QStringLiteral("SaveChanges"),
                           QStringLiteral("Do you want to save the changes made to the document “%@”?"),
                           displayName()));
    box->setInformativeText(appText(QStringLiteral("SaveChangesInfo"),
                                    QStringLiteral("Your changes will be lost if you don't save them.")));
    QPushButton* save = addAnswer(box, appText(QStringLiteral("Save"), QStringLiteral("Save")), QMessageBox::AcceptRole,
                                  "Save", kSaveChangesSave);
    addAnswer(box, appText(QStringLiteral("DontSave"), QStringLiteral("Don't Save")), QMessageBox::DestructiveRole,
              "DontSave", kSaveChangesDontSave);
    QPushButton* cancel = addAnswer(box, appText(QStringLiteral("Cancel"), QStringLiteral("Cancel")),
                                    QMessageBox::RejectRole, "Cancel", kSaveChangesCancel);
    box->setDefaultButton(save);
    // Escape counts as Cancel, so dismissing the sheet keeps the document open.
    box->setEscapeButton(cancel);
    QPointer<ZDocument> self(this);
    beginSheet(box, window, [self, box, completion](int answer) {
        if (!self)
            return;
        const int code = sheetAnswer(box, answer);
        // Cleared before any completion runs, so that the document can be asked again from within
        // it or after a cancelled save.
        self->mAskingToClose = false;
        if (code == kSaveChangesDontSave) {
            completion(true);
        } else if (code == kSaveChangesSave) {
            // After the sheet has gone, so that the save panel can take its place.
            QTimer::singleShot(0, self, [self, completion] {
                if (!self)
                    return;
                // Only a completed save lets the close proceed; a cancelled save panel and a
                // failed write both answer false.
                self->saveDocumentWithCompletion([completion](ZSaveResult r) { completion(r == ZSaveResult::Saved); });
            });
        } else {
            completion(false);
        }
    });
}

void ZDocument::close()
{
    if (mClosed)
        return;
    // Set before the signal, so that a receiver calling close() again returns at once. The windows
    // are still attached while documentWillClose is delivered.
    mClosed = true;
    emit documentWillClose(this);
    mClosingWindows = true;
    for (const QPointer<QWidget>& w : mWindows) {
        if (!w)
            continue;
        w->removeEventFilter(this);
        setWindowNextResponder(w, nullptr);
        w->setProperty(kDocumentProperty, QVariant());
        w->hide();
        // Hidden now but deleted later, because close() may be running inside an event of one of
        // these windows.
        w->deleteLater();
    }
    // Emptied so that the destructor does not delete windows already scheduled for deletion.
    mWindows.clear();
    if (ZDocumentController::hasSharedDocumentController())
        ZDocumentController::sharedDocumentController()->removeDocument(this);
    // Deferred so that the callers still on the stack, such as the completion in
    // performCloseFromWindow, can return through a living object.
    deleteLater();
}

// ---- printing

void ZDocument::printDocumentWithPanel(bool showPrintPanel)
{
    // Shared because the dialog only points to the printer, and the printing itself happens after
    // this method has returned. The callbacks keep it alive until then.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(displayName());
    if (!showPrintPanel) {
        if (!printToPrinter(*printer))
            presentError(appFormat(QStringLiteral("CannotPrint"),
                                   QStringLiteral("The document “%@” could not be printed."), displayName()));
        return;
    }
    QWidget* window = windowForSheet();
    if (window && attachedSheet(window))
        return;
    auto* panel = new QPrintDialog(printer.get(), window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ZDocument> self(this);
    beginSheet(panel, window, [self, printer](int code) {
        if (!self || code != QDialog::Accepted)
            return;
        // Printing waits for the event loop, so the panel's callback returns first and a failure
        // can show as the next sheet.
        QTimer::singleShot(0, self, [self, printer] {
            if (self && !self->printToPrinter(*printer))
                self->presentError(appFormat(QStringLiteral("CannotPrint"),
                                             QStringLiteral("The document “%@” could not be printed."),
                                             self->displayName()));
        });
    });
}

// The default prints nothing and reports failure, which leads to the "could not be printed"
// message; a document that prints overrides it.
bool ZDocument::printToPrinter(QPrinter&)
{
    return false;
}

// ---- errors

void ZDocument::presentError(const QString& message, const QString& informative)
{
    QWidget* window = windowForSheet();
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("ErrorSheet"));
    box->setIcon(QMessageBox::Critical);
    box->setText(message);
    if (!informative.isEmpty())
        box->setInformativeText(informative);
    box->addButton(QMessageBox::Ok);
    // When another sheet holds the window, the error is shown without attaching it, so the message
    // is not lost.
    if (window && !attachedSheet(window))
        beginSheet(box, window, nullptr);
    else
        beginSheet(box, nullptr, nullptr);
}

// ---- validation

bool ZDocument::validateItem(QAction* item)
{
    const QString action = actionName(item);
    // A document without a file can be saved even when unchanged, since it does not exist on disk
    // yet.
    if (action == u"saveDocument:")
        return isDocumentEdited() || mFileURL.isEmpty();
    // Reverting needs both a file to read again and changes to give up.
    if (action == u"revertDocumentToSaved:")
        return !mFileURL.isEmpty() && isDocumentEdited();
    if (action == u"printDocument:")
        return canPrint();
    if (action == u"undo:" || action == u"redo:") {
        const bool undo = action == u"undo:";
        const QString base = undo ? appText(QStringLiteral("Undo"), QStringLiteral("Undo"))
                                  : appText(QStringLiteral("Redo"), QStringLiteral("Redo"));
        const QString text = undo ? mUndoStack->undoText() : mUndoStack->redoText();
        // Validation also names the step: an undo text "Typing" gives "Undo Typing", and an empty
        // one leaves the plain "Undo".
        item->setText(text.isEmpty() ? base : base + u' ' + text);
        return undo ? mUndoStack->canUndo() : mUndoStack->canRedo();
    }
    // The other actions, such as Save As and Close, stay enabled.
    return true;
}
