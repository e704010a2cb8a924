// The document's own menu commands: copying the file's path or name, the document kind, the
// graphics and window-state switches, opening the path under the selection, sending the
// window back, and the jump targets.
#include "ZBDocument.h"
#include "ZHierMenu.h"

#include "ZBBook.h"
#include "ZBDocumentController.h"
#include "ZBEditView.h"
#include "ZBMemoMenu.h"
#include "ZBMorvWindowStates.h"
#include "ZBTeXJob.h"
#include "ZMorvFile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>

namespace {

// A missing sender and a sender without a "tag" property both give 0, so 0 doubles as the default
// choice of each command that reads the tag.
int documentItemTag(const QObject* sender)
{
    const QVariant tag = sender ? sender->property("tag") : QVariant();
    return tag.isValid() ? tag.toInt() : 0;
}

// Each sign is four ASCII bytes packed with the first character in the high byte; the second one
// ends in a space (0x20).
constexpr uint32_t kPreviewerSign = 0x67566C76;  // 'gVlv'
constexpr uint32_t kLinkSign = 0x55524C20;       // 'URL '

// 0 stands for no target, and validateDocumentItem tests for it, so that a tag without a sign is
// not marked when the job's own sign is 0 too.
uint32_t jumpSignOfTag(int tag)
{
    return tag == 2 ? kPreviewerSign : tag == 3 ? kLinkSign : 0;
}

}  // namespace

// The action names are the keys shared with validateDocumentItem and must stay spelled the same in
// both, or a command falls through its own test there. The handlers capture this, so they must not
// run after the document is gone.
void ZBDocument::registerDocumentCommands()
{
    addResponderAction(QStringLiteral("copyFilePath:"), [this](QObject* s) {
        const int tag = documentItemTag(s);
        const ZBFileRefPtr file = fileRef();
        QString text;
        // Tag 1 gives the whole path and tag 3 the last component. Any other tag, or a document
        // without a visible file, leaves the text empty, and the clipboard is set all the same.
        if (file && fileIsVisible())
            text = tag == 1 ? file->filePath() : tag == 3 ? QFileInfo(file->filePath()).fileName() : QString();
        auto* data = new QMimeData;
        data->setText(text);
        // The clipboard takes ownership of the data object, so it is not deleted here.
        QApplication::clipboard()->setMimeData(data);
    });
    addResponderAction(QStringLiteral("toggleBackupsGraphicsLocs:"),
                       [this](QObject*) { mDocParams.setBackupsGraphicsLocs(!mDocParams.backupsGraphicsLocs()); });
    addResponderAction(QStringLiteral("changeDocType:"), [this](QObject* s) { changeDocType(documentItemTag(s)); });
    addResponderAction(QStringLiteral("changePreservesWindowState:"), [this](QObject*) {
        const bool on = !mDocParams.preservesWindowState();
        mDocParams.setPreservesWindowState(on);
        // Switching off also hands the shared window states an empty state for this file;
        // switching on stores nothing at this point.
        if (!on)
            if (ZBMorvWindowStates* states = ZBMorvWindowStates::shared(); states && fileRef())
                states->saveStatePlist_forFRef(std::nullopt, fileRef());
    });
    addResponderAction(QStringLiteral("reopenDocument:"), [this](QObject*) { revert_ToSaved(); });
    addResponderAction(QStringLiteral("recordFileAsMemo:"), [this](QObject*) {
        if (fileIsVisible() && fileRef())
            ZBMemoMenu::addMemoFRef(fileRef());
    });
    addResponderAction(QStringLiteral("applyScriptMenu:"), [this](QObject* s) { applyScriptMenuForDocument(this, s); });
    addResponderAction(QStringLiteral("arrangeBack:"), [this](QObject*) {
        QWidget* w = window();
        if (!w)
            return;
        w->lower();
        // The first other document window comes to the front.
        for (ZDocument* other : ZBDocumentController::sharedDocumentController()->documents()) {
            auto* doc = dynamic_cast<ZBDocument*>(other);
            // The cast passes over documents of other classes. When no other visible window is
            // found, lowering this one is the whole effect.
            if (doc && doc != this && doc->window() && doc->window()->isVisible()) {
                doc->window()->raise();
                doc->window()->activateWindow();
                break;
            }
        }
    });
    addResponderAction(QStringLiteral("openSelectedPath:"),
                       [this](QObject* s) { openSelectedPath(documentItemTag(s)); });
    addResponderAction(QStringLiteral("jumpToTarget:"), [this](QObject* s) { jumpToTarget(documentItemTag(s)); });
    registerScriptCommands();
}

// Sets the check marks and tells whether the item is enabled. handled starts as true and goes back
// to false only when neither this method nor the script validator knows the action; the caller
// must then ignore the result.
bool ZBDocument::validateDocumentItem(QAction* item, bool* handled)
{
    *handled = true;
    const QString action = actionName(item);
    const int tag = documentItemTag(item);
    if (action == QLatin1String("copyFilePath:") || action == QLatin1String("recordFileAsMemo:"))
        return fileIsVisible();
    if (action == QLatin1String("toggleBackupsGraphicsLocs:")) {
        setItemState(item, mDocParams.backupsGraphicsLocs() ? 1 : 0);
        return true;
    }
    if (action == QLatin1String("changeDocType:")) {
        // Tag 0 opens the document-type sheet and names no kind, so it gets no mark.
        if (tag != 0)
            setItemState(item, tag == docType() ? 1 : 0);
        return true;
    }
    if (action == QLatin1String("changePreservesWindowState:")) {
        setItemState(item, mDocParams.preservesWindowState() ? 1 : 0);
        return true;
    }
    if (action == QLatin1String("openSelectedPath:")) {
        const std::vector<ZRange> ranges = mTextView ? mTextView->selectedRanges() : std::vector<ZRange>();
        const uint64_t length = ranges.empty() ? 0 : ranges.front().length;
        // Only the first range counts, with the same limits of 1 to 2048 as in openSelectedPath;
        // change both together.
        return length >= 1 && length <= 2048;
    }
    if (action == QLatin1String("jumpToTarget:")) {
        if (!mTeXJob)
            return false;
        const uint32_t sign = mTeXJob->jumpHelperSign();
        setItemState(item, sign == jumpSignOfTag(tag) && jumpSignOfTag(tag) != 0 ? 1 : 0);
        if (tag == 2) {
            // The work job answers for the previewer when there is one, otherwise the document's
            // own job does.
            ZBTeXJob* job = mTeXJob->workJob() ? mTeXJob->workJob() : mTeXJob.get();
            return job->canJumpToPreviewer();
        }
        return true;
    }
    if (action == QLatin1String("reopenDocument:") || action == QLatin1String("arrangeBack:"))
        return true;
    // The script validator writes handled itself, and its result counts only when it leaves it
    // true.
    if (const bool enabled = validateScriptItem(item, handled); *handled)
        return enabled;
    *handled = false;
    return true;
}

void ZBDocument::openSelectedPath(int tag)
{
    if (!mTextView)
        return;
    const std::vector<ZRange> ranges = mTextView->selectedRanges();
    // The limits are checked again because the method is public and can be called without the menu
    // item having been validated.
    if (ranges.empty() || ranges.front().length < 1 || ranges.front().length > 2048)
        return;
    const QString name = mTextView->string().mid(qsizetype(ranges.front().location), qsizetype(ranges.front().length));
    // Stays null for a document without a visible file; the search then has no starting folder.
    ZBFileRefPtr folder;
    if (fileIsVisible() && fileRef())
        folder = fileRef()->parent();
    const ZBFileRefPtr found = ZBBook::searchPath_withFinder_start(name, folder);
    if (!found) {
        ZBEditView::beep();
        return;
    }
    // 10 is 2 with the bit 8 added, so tag 0 opens with one flag more than the other tags do.
    ZBDocumentController::openFRef_withOpenFlags_opener(found, tag != 0 ? 2 : 10, 0);
}

// Works in two steps. With the job's sign at 0, a first call with tag 2 only stores the previewer
// sign; a second call with tag 2 finds it equal and makes the jump. Choosing tag 3 in between
// stores the other sign, so tag 2 needs two calls again.
void ZBDocument::jumpToTarget(int tag)
{
    if (!mTeXJob || (tag != 2 && tag != 3))
        return;
    const uint32_t target = jumpSignOfTag(tag);
    if (mTeXJob->jumpHelperSign() != target) {
        // The first choice only marks the target.
        mTeXJob->setJumpHelperSign(target);
        return;
    }
    if (tag == 2) {
        if (!jumpToPreviewerAndBringFront(true))
            ZBEditView::beep();
        return;
    }
    // A link of the text: the editor's text carries none of its own, so there is nothing to open.
    mTeXJob->setJumpHelperSign(target);
    ZBEditView::beep();
}
