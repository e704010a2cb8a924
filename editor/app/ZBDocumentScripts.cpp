// A script document's own commands: running at a drop, the drop panel, the dropped arguments
// and the script button of its file; and files and texts dropped on its text.
#include "ZBDocument.h"

#include "ZBArgDrop.h"
#include "ZBEditView.h"
#include "ZBScriptButton.h"
#include "ZBScriptJob.h"
#include "ZResponder.h"
#include "ZSheet.h"

#include <QAction>
#include <QPointer>

namespace {

bool documentHasSheet(const ZBDocument* document)
{
    const QWidget* window = document->windowForSheet();
    return window && attachedSheet(window);
}

}  // namespace

// Creates the job on first use. Code that only clears or counts arguments tests mScriptJob
// directly, so that it does not create a job for nothing.
ZBScriptJob* ZBDocument::scriptJob()
{
    if (!mScriptJob)
        mScriptJob = std::make_unique<ZBScriptJob>(this);
    return mScriptJob.get();
}

// Switching off also discards the arguments collected so far; switching on leaves the list alone.
void ZBDocument::setPerformsAtDrop(bool on)
{
    mDocParams.setPerformsAtDrop(on);
    if (!on && mScriptJob)
        mScriptJob->clearDropArgList();
}

bool ZBDocument::acceptsArgumentDropForTextView(const QMimeData* data) const
{
    return isScriptDocument() && ZBArgDrop::isValidSender(ZFileDrag{Qt::CopyAction, data});
}

bool ZBDocument::receiveArgumentDropForTextView(const QMimeData* data)
{
    if (!isScriptDocument())
        return false;
    ZBScriptJob* job = scriptJob();
    ZBArgDrop* drop = job->argDrop();
    // Arguments already in the list have their aliases resolved before the new items join them.
    drop->resolveArgAliases();
    const long count = drop->receiveItemsFromDragSender(ZFileDrag{Qt::CopyAction, data});
    // Three outcomes: a positive count runs the job if the script performs at drops, zero still
    // counts as a handled drop, and a negative count refuses it.
    if (count > 0 && performsAtDrop())
        drop->processWithIndex_ownerJob(0, job);
    return count >= 0;
}

void ZBDocument::registerScriptCommands()
{
    // The script's kind is settled (the setting alert may ask) before the panel or the button.
    addResponderAction(QStringLiteral("openFileDropPanel:"), [this](QObject*) {
        if (!isScriptDocument() || documentHasSheet(this))
            return;
        // The alert may answer after the document has closed, so its callback works through a
        // guarded pointer.
        QPointer<ZBDocument> self(this);
        ZBScriptSettingAlert::beginSheetForScriptDocument_scriptKind_proceedAction(this, 0, [self](int) {
            if (self)
                self->scriptJob()->argDrop()->openArgDropPanelForJob(self->scriptJob());
        });
    });
    addResponderAction(QStringLiteral("makeScriptButton:"), [this](QObject*) {
        if (documentHasSheet(this))
            return;
        QPointer<ZBDocument> self(this);
        ZBScriptSettingAlert::beginSheetForScriptDocument_scriptKind_proceedAction(this, 0, [self](int) {
            if (!self)
                return;
            // The button runs the file: an untitled script has none yet.
            if (!self->fileIsVisible() || !self->fileRef()) {
                ZBEditView::beep();
                return;
            }
            ZBScriptButton::makeButtonWithFRef_info(self->fileRef(), std::nullopt);
        });
    });
    addResponderAction(QStringLiteral("togglePerformsAtDrop:"), [this](QObject*) {
        if (!isScriptDocument())
            return;
        // Goes through the setter and not the params, so that turning the option off clears the
        // argument list too.
        setPerformsAtDrop(!performsAtDrop());
        showSavedStatus();
    });
    addResponderAction(QStringLiteral("clearDropArgList:"), [this](QObject*) {
        if (isScriptDocument() && mScriptJob)
            mScriptJob->clearDropArgList();
    });
}

// The conditions mirror those of the registered actions, so an enabled item does not lead to a
// command that returns at once. For an unknown action handled becomes false and the returned true
// means nothing; callers must look at handled first.
bool ZBDocument::validateScriptItem(QAction* item, bool* handled)
{
    *handled = true;
    const QString action = actionName(item);
    if (action == QLatin1String("openFileDropPanel:"))
        return isScriptDocument() && !documentHasSheet(this);
    if (action == QLatin1String("makeScriptButton:"))
        return !documentHasSheet(this);
    if (action == QLatin1String("togglePerformsAtDrop:")) {
        setItemState(item, performsAtDrop() ? 1 : 0);
        return isScriptDocument();
    }
    // Enabled only while there is something to clear; the pointer test comes first because the job
    // may not exist yet.
    if (action == QLatin1String("clearDropArgList:"))
        return isScriptDocument() && mScriptJob && mScriptJob->argCount() > 0;
    *handled = false;
    return true;
}
