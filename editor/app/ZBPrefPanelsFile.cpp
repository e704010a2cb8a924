// The file, environment and script panels: "file", "environ" and "script".
#include "ZBPrefPanels.h"

#include "PrefShared.h"
#include "DocKinds.h"
#include "ZBAlias.h"
#include "ZBAppFilter.h"
#include "ZBDocDefaults.h"
#include "ZBEncoding.h"
#include "ZBEncodingSelector.h"
#include "ZBFileRef.h"
#include "ZBHelperInfo.h"
#include "ZBInputDlog.h"
#include "ZBPrefTrade.h"
#include "ZBScanEnviron.h"
#include "ZBTaskController.h"
#include "ZBTextConversion.h"
#include "ZError.h"
#include "ZMainPrefs.h"
#include "ZBPaths.h"
#include "ZPrefEnvironment.h"
#include "ZPreviewerLink.h"
#include "ZSheet.h"
#include "ZTag.h"
#include "ZBAEHelpers.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QToolButton>

namespace {

// ---- "file"

class ZBFilePrefPanel : public ZBPrefPanel {
public:
    // Fills the controls from the document defaults. The comment mark has to be in field 120
    // before syncDocTypeToValue runs, since that method reads the field and not the defaults.
    ZBFilePrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        setBool_forTag(dd().isScriptDoc(), 130);
        selectSubTag_forTag(dd().eolType(), 150);
        if (auto* button = qobject_cast<QToolButton*>(ctrlWithTag(140))) {
            mEncodingSelector = std::make_unique<ZBEncodingSelector>(button);
            mEncodingSelector->setShouldFilter(false);
            // The current encoding is selected before the signal is connected, so this first
            // selection does not come back as a user's choice. Later changes are sent through
            // panelAction as if button 140 had been used.
            mEncodingSelector->selectEncoding(dd().encoding());
            QObject::connect(mEncodingSelector.get(), &ZBEncodingSelector::encodingChanged, button,
                             [this, button] { panelAction(button); });
        }
        setBool_forTag(dd().warnsForOldEncoding(), 141);
        setText_forTag(dd().commentMark(), 120);
        syncDocTypeToValue();
        setBool_forTag(dd().backupsGraphicsLocs(), 160);
        setLong_forTag(long(dd().graphicsLocsBackupCount()), 161);
        selectSubTag_forTag(aliasPrefersFileID() ? 1 : 0, 170);
    }

    // The kind pop-up from the comment mark ("%" standing for an empty one).
    void syncDocTypeToValue()
    {
        // Reads the control, so a mark that was just typed counts before it is stored. Just the
        // pop-up is set here; the kind's other defaults are not applied.
        QString mark = textForTag(120);
        if (mark.isEmpty())
            mark = QStringLiteral("%");
        selectSubTag_forTag(docKindFromName(mark), 110);
    }

    // A kind's defaults go to the document defaults and the controls.
    void syncValueToDocType(int kind)
    {
        DocKindDefaults defaults;
        // The encoding now in use goes in as the starting value and may be replaced through the
        // pointer, so a kind can keep it or bring its own.
        const ZBEncoding* encoding = mEncodingSelector ? mEncodingSelector->selectedEncoding() : dd().encoding();
        // A kind without defaults leaves the settings and the controls as they were.
        if (!getDocKindDefaults(kind, &defaults, &encoding))
            return;
        dd().setIsScriptDoc(defaults.isScript);
        setBool_forTag(defaults.isScript, 130);
        dd().setEolType(defaults.eolType);
        selectSubTag_forTag(defaults.eolType, 150);
        // With no encoding, both the default and the selector keep their present one.
        if (encoding) {
            dd().setEncoding(encoding);
            if (mEncodingSelector)
                mEncodingSelector->selectEncoding(encoding);
        }
        // An empty mark becomes "%", the same rule that case 120 and the kind pop-up follow.
        const QString mark = defaults.commentMark.isEmpty() ? QStringLiteral("%") : defaults.commentMark;
        dd().setCommentMark(mark);
        setText_forTag(mark, 120);
    }

    bool panelAction(QWidget* sender) override
    {
        switch (tagOf(sender)) {
        case 110: syncValueToDocType(int(selected_Tag(sender))); return true;
        case 120: {
            // A typed mark moves the kind pop-up but does not call syncValueToDocType, so line
            // ending, encoding and script flag stay as the user set them.
            syncDocTypeToValue();
            const QString mark = read_Text(sender);
            dd().setCommentMark(mark.isEmpty() ? QStringLiteral("%") : mark);
            return true;
        }
        case 130: dd().setIsScriptDoc(read_Bool(sender)); return true;
        case 140:
            // Reached from the selector's signal as well as from the button. Without a selection
            // the stored encoding is kept.
            if (mEncodingSelector && mEncodingSelector->selectedEncoding())
                dd().setEncoding(mEncodingSelector->selectedEncoding());
            return true;
        case 141: dd().setWarnsForOldEncoding(read_Bool(sender)); return true;
        case 150: dd().setEolType(eolTypeFromPopupTag(int(selected_Tag(sender)))); return true;
        case 160: dd().setBackupsGraphicsLocs(read_Bool(sender)); return true;
        case 161: {
            const long count = read_Long(sender);
            // A count below 1 is refused and the field goes back to the stored number. The test
            // must precede the cast, as -1 would turn into 18446744073709551615.
            if (count >= 1)
                dd().setGraphicsLocsBackupCount(uint64_t(count));
            else
                write_Long(sender, long(dd().graphicsLocsBackupCount()));
            return true;
        }
        // The pop-up tags 0 and 1 stand for false and true, matching the selection made in the
        // constructor.
        case 170: setAliasPrefersFileID(selected_Tag(sender) != 0); return true;
        default: return false;
        }
    }

private:
    // Stays null when the page has no tool button 140, so the methods test it before use.
    std::unique_ptr<ZBEncodingSelector> mEncodingSelector;
};

// ---- "environ"

uint32_t signOfHelperTag(long tag)
{
    // Each tag other than 1351 counts as the spelling checker, so this may be called for 1351 and
    // 1356 alone. Another helper box needs its own branch.
    return tag == 1351 ? kHelperSignPreviewer : kHelperSignSpelling;
}

// Works on copies of the registered helpers. A box or a chosen file first changes the copy, and
// applyAppSelection_forTag then compares it with the registered helper and carries the change
// over, reconnecting if use or file differ.
class ZBEnvPrefPanel : public ZBPrefPanel {
public:
    ZBEnvPrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        for (const ZBHelperInfoPtr& helper : registeredHelpers()) {
            ZBHelperInfoPtr copy = helper->duplicate();
            // A helper whose file no longer validates starts with its box off. This touches the
            // copy; the registered helper is changed later, when a selection is applied.
            if (!copy->validateFile())
                copy->setUses(false);
            mHelperList.push_back(copy);
        }
        setBool_forTag(helperCopy(kHelperSignPreviewer) && helperCopy(kHelperSignPreviewer)->uses(), 1351);
        setBool_forTag(helperCopy(kHelperSignSpelling) && helperCopy(kHelperSignSpelling)->uses(), 1356);
        setBool_forTag(showsPrefAdvice(), 1380);
    }

    // Gives the panel's own copy, not the registered helper, and may be null. Changes made through
    // the result stay in the panel's list.
    ZBHelperInfoPtr helperCopy(uint32_t sign) const { return registeredHelperWithSign(mHelperList, sign); }

    // The application that the open panel starts from: the copy's own file when it is an
    // application of the signature, a running one, or the one the system knows.
    static ZBFileRefPtr startingApplication(const ZBHelperInfo& copy)
    {
        // A candidate must exist, be an application and carry the helper's signature. The null
        // test comes first, so the lookups below can pass their result unchecked.
        auto isApp = [&copy](const ZBFileRefPtr& file) {
            uint32_t creator = 0;
            return file && file->fileExists() && file->isApplicationWithSign(&creator) && creator == copy.sign();
        };
        if (copy.fileRef() && isApp(copy.fileRef()))
            return copy.fileRef();
        if (copy.alias())
            if (ZBFileRefPtr resolved = copy.alias()->targetFRefResolvingWithMountFlag(true); isApp(resolved))
                return resolved;
        if (ZBFileRefPtr running = findProcessBySignature(copy.sign(), nullptr); isApp(running))
            return running;
        if (ZBFileRefPtr known = findApplication(copy.name(), copy.sign()); isApp(known))
            return known;
        // Without a starting point the panel opens with the "where" text and no file selected.
        return nullptr;
    }

    void scanItemAppForTag(long tag)
    {
        ZBHelperInfoPtr copy = helperCopy(signOfHelperTag(tag));
        if (!copy)
            return;
        // Use is switched off first and must be earned again below. A cancelled panel therefore
        // ends with the box unticked, even if the helper was in use before.
        copy->setUses(false);
        // The box already has its new state here; unticked means there is nothing to choose, and
        // the switch-off is applied at once.
        if (!boolForTag(tag)) {
            applyAppSelection_forTag(nullptr, tag);
            return;
        }
        if (copy->sign() == kHelperSignSpelling) {
            // The spelling checker is the program's own: it has no file to choose.
            copy->setUses(true);
            applyAppSelection_forTag(nullptr, tag);
            return;
        }
        const ZBFileRefPtr start = startingApplication(*copy);
        const PlistValue strings = localizedObject(QStringLiteral("Helper_Location"), QString());
        const PlistDict texts = strings.dict() ? *strings.dict() : PlistDict();
        // A missing text gives an empty string, so the panel still opens when the strings cannot
        // be found.
        auto text = [&texts](const char* key) {
            const QString* s = texts.string_ForKey(QString::fromLatin1(key));
            return s ? *s : QString();
        };
        auto* panel = new QFileDialog(window());
        panel->setOption(QFileDialog::DontUseNativeDialog);
        panel->setFileMode(QFileDialog::ExistingFile);
        panel->setWindowTitle(text("title"));
        panel->setLabelText(QFileDialog::Accept, text("select"));
        // With a known application the user is asked to confirm it, otherwise to find it; the
        // helper's name is put into the text.
        panel->setLabelText(QFileDialog::LookIn, zformat(text(start ? "isthis" : "where"), copy->name()));
        setPanelDirectoryFromPath(panel, start ? start->filePath() : QString());
        if (start)
            panel->selectFile(start->filePath());
        auto filter = std::make_shared<ZBAppFilter>(copy->sign(), 0);
        filter->attachToPanel(panel);
        mOpenPanel = panel;
        // Runs for acceptance and for cancelling. The captured filter pointer keeps the filter
        // alive as long as the panel can use it.
        QObject::connect(panel, &QFileDialog::finished, panel, [this, panel, filter, tag, copy](int result) {
            ZBFileRefPtr chosen;
            if (result == QDialog::Accepted && !panel->selectedFiles().isEmpty()) {
                ZBFileRefPtr file = ZBFileRef::fileRefWithPath(panel->selectedFiles().first());
                uint32_t creator = 0;
                // The signature is checked once more on the selected file. Another application
                // counts as no choice and is handled like a cancel.
                if (file->isApplicationWithSign(&creator) && creator == copy->sign())
                    chosen = file;
            }
            // The panel is still sending its signal at this point, so it must not be deleted
            // directly.
            panel->deleteLater();
            mOpenPanel = nullptr;
            applyAppSelection_forTag(chosen, tag);
        });
        panel->setWindowModality(Qt::WindowModal);
        // Returns at once; the choice is handled in the lambda above. Until then the box is ticked
        // while the copy is still marked as not in use.
        panel->open();
    }

    // Carries the copy's state to the box and the registered helper. A null file means no new
    // file, which is the case for unticking, cancelling and the spelling checker.
    void applyAppSelection_forTag(const ZBFileRefPtr& file, long tag)
    {
        ZBHelperInfoPtr copy = helperCopy(signOfHelperTag(tag));
        if (!copy)
            return;
        if (file)
            copy->setUsesFRef(file);
        // The box follows the copy and not the click, which unticks it after a cancelled or
        // unsuitable choice.
        setBool_forTag(copy->uses(), tag);
        if (!copy->uses() || !copy->validateFile())
            copy->clearFile();
        ZBHelperInfoPtr registered = registeredHelperWithSign(registeredHelpers(), copy->sign());
        if (!registered)
            return;
        // A difference in use is enough. If both are in use, their files decide: two unequal files
        // differ, and so does a file against none, while two helpers without a file count as the
        // same. With both out of use, files are not compared.
        const bool differs =
            copy->uses() != registered->uses() ||
            (copy->uses() && registered->uses() &&
             !(copy->fileRef() && registered->fileRef() && copy->fileRef()->isEqualToFileRef(*registered->fileRef())) &&
             (copy->fileRef() || registered->fileRef()));
        if (differs) {
            // The link to the previewer is released before the registered helper changes, and the
            // new connection is made after it, so the old link is not kept beside the new one.
            if (copy->sign() == kHelperSignPreviewer && sharedPreviewerLink())
                releasePreviewerLink(sharedPreviewerLink());
            // Must come before connectHelperApplications, which is to work with the new helper
            // data.
            registered->setHelperInfo(*copy);
            connectHelperApplications();
            ++mRelinkCount;
        }
        // Reached without a difference too, since the comparison covers just use and file and the
        // copy may hold other changes.
        registered->setHelperInfo(*copy);
    }

    bool panelAction(QWidget* sender) override
    {
        switch (tagOf(sender)) {
        case 1311:
            if (ZPrefEnvironment* env = ZPrefEnvironment::shared(); env && env->userFolder())
                env->userFolder()->openAsFolder();
            return true;
        case 1312:
            // The cache is emptied before the update, so that programs found earlier are not
            // simply taken from it.
            clearExecutableCache();
            qInfo("Start Progress for tag_ScanEnvironment");
            // The indicator is on while updateTeXEnvironment runs; the call sits between the two
            // switches, so a return added there must also turn it off.
            setShowsProgressIndicator_showsFlag(1, true);
            updateTeXEnvironment();
            setShowsProgressIndicator_showsFlag(1, false);
            qInfo("End Progress for tag_ScanEnvironment");
            return true;
        case 1320: ZBPrefTradeWindow::openPrefTradeWindowForType_windowForSheet(false, window()); return true;
        case 1321: ZBPrefTradeWindow::openPrefTradeWindowForType_windowForSheet(true, window()); return true;
        case 1351:
        case 1356: scanItemAppForTag(tagOf(sender)); return true;
        case 1360: ZBOtherHelperListPref::openOtherHelperListPanel(); return true;
        case 1380: setShowsPrefAdvice(read_Bool(sender)); return true;
        default: return false;
        }
    }

    // Null except while the user is choosing an application.
    QFileDialog* openPanel() const { return mOpenPanel; }
    int relinkCount() const { return mRelinkCount; }

private:
    std::vector<ZBHelperInfoPtr> mHelperList;
    // Not owned: the window is the panel's parent, and the finished handler schedules its deletion
    // and clears this pointer.
    QFileDialog* mOpenPanel = nullptr;
    // Counts how often a changed helper led to a reconnection; unchanged selections don't add to
    // it.
    int mRelinkCount = 0;
};

// ---- "script"

class ZBScriptPrefPanel : public ZBPrefPanel {
public:
    // The two boxes are set before the pop-up is looked up, because a page without the pop-up
    // leaves the constructor early.
    ZBScriptPrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        setBool_forTag(ZAppSettings::shared().scriptPrefersUTF8, 1222);
        setBool_forTag(ZAppSettings::shared().usesPerlRegEx, 1223);
        auto* popUp = qobject_cast<QComboBox*>(ctrlWithTag(1224));
        if (!popUp)
            return;
        // The first item stays, as it stands for no particular version; the rest is replaced by
        // the installed ones. Removing from the end takes items 2 and 1 out of a list of three and
        // leaves item 0.
        while (popUp->count() > 1)
            popUp->removeItem(popUp->count() - 1);
        for (const QString& version : installedPerlVersions())
            popUp->addItem(version);
        const QString current = perlVersionEnvironment();
        // A null string selects the first item. So does a version that is no longer in the list,
        // where findText gives -1; the stored version is not changed by this.
        const int index = current.isNull() ? 0 : popUp->findText(current);
        popUp->setCurrentIndex(index < 0 ? 0 : index);
    }

    bool panelAction(QWidget* sender) override
    {
        switch (tagOf(sender)) {
        case 1222: ZAppSettings::shared().scriptPrefersUTF8 = read_Bool(sender); return true;
        case 1223:
            ZAppSettings::shared().usesPerlRegEx = read_Bool(sender);
            // The text conversion is told as well as the settings, so both must be set together.
            ZBTextConversion::setUsesPerlRegEx(read_Bool(sender));
            return true;
        case 1224:
            // The first item, or none at all (-1), stores a null string, which the constructor
            // reads back as item 0.
            if (auto* popUp = qobject_cast<QComboBox*>(sender))
                setPerlVersionEnvironment(popUp->currentIndex() <= 0 ? QString() : popUp->currentText());
            return true;
        default: return false;
        }
    }
};

}  // namespace

// As with the editing panels, the classes stay local to this file and the caller owns the panel it
// gets.
std::unique_ptr<ZBPrefPanel> makeFilePrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBFilePrefPanel>(owner, view);
}
std::unique_ptr<ZBPrefPanel> makeEnvPrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBEnvPrefPanel>(owner, view);
}
std::unique_ptr<ZBPrefPanel> makeScriptPrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBScriptPrefPanel>(owner, view);
}
