// The TeX panels: "tex" (the TeX bin folder, the default format, viewer and transfer) and
// "tex-detail" (saving, kept files, automatic and repeated typesetting, the DVI).
#include "ZBPrefPanels.h"

#include "PrefShared.h"
#include "ZBDocDefaults.h"
#include "ZBDocParams.h"
#include "ZBFormatMenu.h"
#include "ZBScanEnviron.h"
#include "ZBTaskController.h"
#include "ZBTeXBinPath.h"
#include "ZBTeXBinPathPanel.h"
#include "ZBTeXFormat.h"
#include "ZBTeXInputs.h"
#include "ZBTeXJob.h"
#include "ZBViewerMenu.h"
#include "ZMainPrefs.h"
#include "ZTag.h"
#include "ZTextPrefLists.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>

namespace {

// Each viewer item keeps its viewer name under this role, apart from the tag kept under kTagRole,
// so a viewer can be found again by name after the menu is rebuilt.
constexpr int kViewerNameRole = Qt::UserRole + 1;

uint16_t jobFlags()
{
    return ZBDocParamsStart::shared().defaultJobFlags;
}
// The bits are changed in two places: the start parameters, which jobFlags() reads back, and
// ZBTeXJob. Writing only one would leave the panel and the job class with different defaults. The
// casts bring the result back to 16 bits after integer promotion.
void setJobFlag(uint16_t mask, bool on)
{
    uint16_t flags = jobFlags();
    flags = on ? uint16_t(flags | mask) : uint16_t(flags & ~mask);
    ZBDocParamsStart::shared().defaultJobFlags = flags;
    ZBTeXJob::setDefaultJobFlags(flags);
}
// Like setJobFlag, this keeps two copies in step: app().embedMask, from which the panel fills its
// boxes, and the style mask of ZBTeXJob. A mask may cover several bits, which are then set or
// cleared together.
void setEmbedBits(uint8_t mask, bool on)
{
    app().embedMask = on ? uint8_t(app().embedMask | mask) : uint8_t(app().embedMask & ~mask);
    ZBTeXJob::setStyleMask(app().embedMask);
}

// A missing group list counts as zero groups, so callers can compare the number without a null
// check.
size_t formatGroupCount()
{
    ZBTeXGroupList* list = shellTeXGroupListHolder().shellTeXGroupList();
    return list ? list->numberOfGroups() : 0;
}

// The title of the viewer pop-up's last item as the form gave it, kept from the first build.
QString& viewerEditTitle()
{
    // The title is handed out by reference so that setupViewerMenuWithInit can fill it in. A null
    // string means that it has not been captured yet.
    static QString title;
    return title;
}

// The constructor fills the controls from the stored defaults, and panelAction writes each change
// back by control tag. A TeX folder, whether picked from the pop-up, chosen in the sheet or passed
// in through receiveTeXBinPathForPanel, goes through receiveTeXBinPath, which accepts it only if
// it holds kpsewhich and then has rescanShellTeXWithFlags apply it.
class ZBTeXPrefPanel : public ZBPrefPanel {
public:
    ZBTeXPrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        if (auto* folders = qobject_cast<QComboBox*>(ctrlWithTag(810))) {
            // The form's last item (choose a folder) stays; the found folders go on top.
            while (folders->count() > 1)
                folders->removeItem(0);
            // The separator goes in first, and the folders are then inserted from index 0, which
            // pushes it down. Two folders give: folder, folder, separator, the form's last item.
            folders->insertSeparator(0);
            QStringList paths = orderedTeXBinPaths().value_or(QStringList());
            // With no folder found, /usr/bin is offered, so the pop-up has a first entry and
            // mSelectedTeXBinPath is not left empty.
            if (paths.isEmpty())
                paths << QStringLiteral("/usr/bin");
            for (int i = 0; i < paths.size(); ++i)
                folders->insertItem(i, paths[i], qlonglong(0));
            for (int i = 0; i < paths.size(); ++i)
                folders->setItemData(i, qlonglong(0), kTagRole);
            folders->setCurrentIndex(0);
            mSelectedTeXBinPath = folders->itemText(0);
        }
        setBool_forTag(ignoresTeXDuplications(), 811);
        // The duplicates box can be used only with at least two format groups.
        // rescanShellTeXWithFlags repeats this test because a rescan can change the number.
        setEnabled_forTag(formatGroupCount() >= 2, 811);
        if (auto* button = qobject_cast<QPushButton*>(ctrlWithTag(815))) {
            mFormatButton = std::make_unique<ZBFormatButton>(button, ZBTeXJob::defaultTeXFormat());
            // A null or invalid format is ignored, and the default format stays as it was.
            mFormatButton->setChoiceHandler([](const ZBTeXFormatRef& format) {
                if (format && format->isValid())
                    ZBTeXJob::setDefaultTeXFormat(format);
            });
        }
        selectSubTag_forTag((jobFlags() & 0x100) ? 1 : 0, 816);
        setBool_forTag(jobFlags() & 0x01, 830);
        setBool_forTag(jobFlags() & 0x02, 840);
        const uint8_t mask = app().embedMask;
        setBool_forTag(mask & 0x08, 841);
        // This box stands for two bits and is ticked only when both are set. A mask of 0x10 gives
        // 0x10 after the AND, not 0x30, so the box shows off; ticking it sets both bits.
        setBool_forTag((mask & 0x30) == 0x30, 842);
        setBool_forTag(mask & 0x04, 843);
        setBool_forTag(mask & 0x02, 844);
        setBool_forTag(mask & 0x01, 845);
        setBool_forTag(mask & 0x40, 846);
        if (mFormatButton)
            mFormatButton->resetButtonTitle();
        setupViewerMenuWithInit(true);
    }

    QComboBox* folderPopUp() const { return qobject_cast<QComboBox*>(ctrlWithTag(810)); }

    // Shows a folder in the pop-up and adds it at the top if it is not listed. The new entry goes
    // above the separator, so the last item is still the one that opens the sheet.
    void selectFolderItem(const QString& path)
    {
        QComboBox* popUp = folderPopUp();
        if (!popUp)
            return;
        int index = popUp->findText(path);
        if (index < 0) {
            popUp->insertItem(0, path);
            popUp->setItemData(0, qlonglong(0), kTagRole);
            index = 0;
        }
        popUp->setCurrentIndex(index);
    }

    // A folder without kpsewhich is refused, and the pop-up goes back to the last accepted one. An
    // accepted folder must be stored before the rescan, which reads mSelectedTeXBinPath and takes
    // no path of its own. Flags of 0 mean that work is done only if the folder differs from the
    // one in use.
    void receiveTeXBinPath(const QString& path)
    {
        if (!path.isEmpty() && hasKpsewhich(path)) {
            mSelectedTeXBinPath = path;
            selectFolderItem(path);
            rescanShellTeXWithFlags(0);
        } else {
            selectFolderItem(mSelectedTeXBinPath);
        }
    }

    // Bit 1 of the flags asks for the install and rescan, and bit 2 adds mktexlsr before it. A
    // changed folder sets bit 1 by itself: flags 0 with a new folder become 1, while flags 0 with
    // the same folder run neither step.
    void rescanShellTeXWithFlags(int flags)
    {
        const bool valid = hasKpsewhich(mSelectedTeXBinPath);
        if (valid) {
            // The comparison has to come before setShellTeXBinPath; afterwards the two paths would
            // agree and a change of folder would go unnoticed.
            const QString current = shellTeXBinPath();
            if (current.isEmpty() || current != mSelectedTeXBinPath)
                flags |= 1;
            setShellTeXBinPath(mSelectedTeXBinPath);
        }
        if (valid && (flags & 1)) {
            qInfo("Start Progress in RescanShellTeX");
            setShowsProgressIndicator_showsFlag(2, true);
            ZBTeXPrefHooks& hooks = ZBTeXPrefHooks::shared();
            // A hook that is set replaces the real action; an empty one falls through to it.
            // mktexlsr runs before the rescan.
            if (flags & 2)
                hooks.mktexlsr ? hooks.mktexlsr() : mktexlsrViaHelper();
            hooks.installAndRescan ? hooks.installAndRescan() : installTeXInputsAndRescan();
            setShowsProgressIndicator_showsFlag(2, false);
            qInfo("End Progress in RescanShellTeX");
        }
        setEnabled_forTag(formatGroupCount() >= 2, 811);
        // For an invalid folder, bit 1 can only have come from the caller, since the code above
        // adds it for valid folders alone. The alert therefore answers an explicit request to
        // rescan.
        if (!valid && (flags & 1))
            alertInvalidTeXBin(mSelectedTeXBinPath);
    }

    // Rebuilds the viewer pop-up from the shared viewer menu and selects a viewer by name, since
    // positions may shift between builds. With init the name is the stored default, otherwise the
    // one now selected.
    void setupViewerMenuWithInit(bool init)
    {
        auto* popUp = qobject_cast<QComboBox*>(ctrlWithTag(820));
        ZBViewerMenu* viewers = ZBViewerMenu::sharedViewerMenu();
        if (!popUp)
            return;
        if (viewers)
            viewers->updateIfRequired();
        // This must happen before the first clear(), which removes the form's item. Later builds
        // take the title from here.
        if (viewerEditTitle().isNull())
            viewerEditTitle() = popUp->count() ? popUp->itemText(popUp->count() - 1) : QString();
        // The wanted name is read before clear(), which would take the current item and its data
        // away.
        const QString wanted = init ? defaultViewerName() : popUp->currentData(kViewerNameRole).toString();
        popUp->clear();
        if (viewers) {
            // The menu is only a temporary source: texts and names are copied into the pop-up's
            // items before it goes out of scope.
            QMenu copy;
            viewers->duplicateToMenu(&copy);
            for (QAction* item : copy.actions()) {
                if (item->isSeparator()) {
                    popUp->insertSeparator(popUp->count());
                    continue;
                }
                // An ampersand marks a shortcut letter in a menu, but a combo box would show it as
                // text.
                popUp->addItem(item->text().remove(QLatin1Char('&')));
                popUp->setItemData(popUp->count() - 1, viewers->viewerNameForItem(item), kViewerNameRole);
                // The tag is the position counted from 1, separators included. After two viewers
                // and a separator, the next viewer has index 3 and tag 4.
                popUp->setItemData(popUp->count() - 1, qlonglong(popUp->count()), kTagRole);
            }
        }
        popUp->insertSeparator(popUp->count());
        popUp->addItem(viewerEditTitle());
        popUp->setItemData(popUp->count() - 1, qlonglong(-1), kTagRole);
        mSelectedViewerItem = -1;
        // The last item opens the editor and is left out of the search. The null test skips
        // separators, whose missing name would otherwise compare equal to an empty wanted name.
        for (int i = 0; i < popUp->count() - 1; ++i)
            if (!popUp->itemData(i, kViewerNameRole).isNull() &&
                popUp->itemData(i, kViewerNameRole).toString() == wanted) {
                mSelectedViewerItem = i;
                popUp->setCurrentIndex(i);
                break;
            }
        // updatePanel compares this count with the current one and rebuilds the menu only after
        // the viewer list has changed.
        mViewerMenuVersion = ZUnixViewerPref::shared().changeCount();
    }

    void updatePanel() override
    {
        if (ZUnixViewerPref::shared().changeCount() != mViewerMenuVersion)
            setupViewerMenuWithInit(false);
        if (mFormatButton)
            mFormatButton->resetButtonTitle();
    }

    // Returns true for a tag this panel handles, even if nothing had to change, and false for a
    // tag it doesn't know.
    bool panelAction(QWidget* sender) override
    {
        const long tag = tagOf(sender);
        switch (tag) {
        case 810: {
            auto* popUp = qobject_cast<QComboBox*>(sender);
            if (popUp && popUp->currentIndex() == popUp->count() - 1) {
                selectFolderItem(mSelectedTeXBinPath);  // until the sheet answers
                // The callback uses this panel, so the panel must still exist when the sheet
                // answers.
                startTeXBinPathSheet(window(), [this](const QString& path) { receiveTeXBinPath(path); });
            } else if (popUp) {
                receiveTeXBinPath(popUp->currentText());
            }
            return true;
        }
        case 811:
            setIgnoresTeXDuplications(read_Bool(sender));
            if (ZBFormatMenuController* menu = ZBFormatMenuController::mainFormatMenuController())
                menu->buildFormatMenu();
            return true;
        case 812: {
            // The executable cache is emptied before the rescan checks the folder again.
            clearExecutableCache();
            const ZBTeXPrefHooks& hooks = ZBTeXPrefHooks::shared();
            const bool option =
                hooks.optionKeyHeld ? hooks.optionKeyHeld() : (QGuiApplication::keyboardModifiers() & Qt::AltModifier);
            // This button always sets bit 1, so the rescan runs even if the folder is unchanged.
            // Holding Option passes 1 and skips mktexlsr; without it, 3 runs both steps.
            rescanShellTeXWithFlags(option ? 1 : 3);
            return true;
        }
        case 816: setJobFlag(0x100, selected_Tag(sender) == 1); return true;
        case 820: {
            auto* popUp = qobject_cast<QComboBox*>(sender);
            if (!popUp)
                return true;
            // The last item is a command and not a viewer, so the previous choice is shown again
            // and the stored default viewer is left alone.
            if (popUp->currentIndex() == popUp->count() - 1) {
                if (mSelectedViewerItem >= 0)
                    popUp->setCurrentIndex(mSelectedViewerItem);
                ZUnixViewerPref::shared().openEditor();
            } else {
                mSelectedViewerItem = popUp->currentIndex();
                setDefaultViewerName(popUp->currentData(kViewerNameRole).toString());
            }
            return true;
        }
        case 830: setJobFlag(0x01, read_Bool(sender)); return true;
        case 840: setJobFlag(0x02, read_Bool(sender)); return true;
        case 841: setEmbedBits(0x08, read_Bool(sender)); return true;
        case 842: setEmbedBits(0x30, read_Bool(sender)); return true;
        case 843: setEmbedBits(0x04, read_Bool(sender)); return true;
        case 844: setEmbedBits(0x02, read_Bool(sender)); return true;
        case 845: setEmbedBits(0x01, read_Bool(sender)); return true;
        case 846: setEmbedBits(0x40, read_Bool(sender)); return true;
        default: return false;
        }
    }

    const QString& selectedTeXBinPath() const { return mSelectedTeXBinPath; }

private:
    std::unique_ptr<ZBFormatButton> mFormatButton;
    // Index of the viewer to return to after the editor item is picked; -1 if the wanted viewer
    // was not in the menu.
    int mSelectedViewerItem = -1;
    uint32_t mViewerMenuVersion = 0;
    // The last accepted folder, at first the top entry of the pop-up. It is what the pop-up
    // returns to when a folder is refused.
    QString mSelectedTeXBinPath;
};

// Most controls here map to one stored value each. The exception is automatic saving, where boxes
// 910 and 911 together form one mode: 0 for off, 1 for 910 alone, 2 for both.
class ZBTeXDetailPrefPanel : public ZBPrefPanel {
public:
    ZBTeXDetailPrefPanel(ZBPrefWindow* owner, QWidget* view) : ZBPrefPanel(owner, view)
    {
        const int mode = app().autoSaveMode;
        setBool_forTag(mode != 0, 910);
        setBool_forTag(mode == 2, 911);
        setBool_forTag(jobFlags() & 0x08, 912);
        // Bit 0x10 is stored the other way round: the box is ticked when the bit is clear, and
        // panelAction negates it again on the way back.
        setBool_forTag(!(jobFlags() & 0x10), 913);
        setBool_forTag(app().newJobFlashMode, 920);
        setFloatDecimals_forTag(2, 921);
        setDouble_forTag(app().flashInputTiming, 921);
        setFloatDecimals_forTag(2, 922);
        setDouble_forTag(app().flashInterval, 922);
        setBool_forTag(jobFlags() & 0x04, 930);
        selectSubTag_forTag(long(app().multiCompileCount), 931);
        setBool_forTag(app().newJobFollowsFocus, 940);
        setBool_forTag(dd().autoOpensDVI(), 950);
        setBool_forTag(dd().autoClosesDVI(), 952);
        setBool_forTag(dd().autoClosesTeXViewer(), 955);
    }

    // Works the mode out from the boxes as they stand, so the caller must bring 910 and 911 into
    // agreement first. Box 911 is tested first: with both ticked the mode is 2, with only 910 it
    // is 1.
    void applyAutoSaveMode()
    {
        const int mode = boolForTag(911) ? 2 : boolForTag(910) ? 1 : 0;
        app().autoSaveMode = mode;
        ZBTeXJob::setAutoSaveMode(mode);
    }

    bool panelAction(QWidget* sender) override
    {
        switch (tagOf(sender)) {
        case 900: ZTeXErrorMarkPref::shared().openEditor(); return true;
        case 910:
            // Turning 910 off must also clear 911; otherwise applyAutoSaveMode would still see 911
            // ticked and give mode 2.
            if (!read_Bool(sender))
                setBool_forTag(false, 911);
            applyAutoSaveMode();
            return true;
        case 911:
            // Mode 2 includes 910, so ticking 911 ticks it too. Unticking 911 leaves 910 on, and
            // the mode drops from 2 to 1.
            if (read_Bool(sender))
                setBool_forTag(true, 910);
            applyAutoSaveMode();
            return true;
        case 912: setJobFlag(0x08, read_Bool(sender)); return true;
        case 913: setJobFlag(0x10, !read_Bool(sender)); return true;
        case 914: ZTeXAutoDeletePref::shared().openEditor(); return true;
        case 920: app().newJobFlashMode = read_Bool(sender); return true;
        case 921: app().flashInputTiming = verifiedValueForItem_min_max(sender, 0, 3600); return true;
        case 922: app().flashInterval = verifiedValueForItem_min_max(sender, 0, 3600); return true;
        case 930: setJobFlag(0x04, read_Bool(sender)); return true;
        case 931:
            app().multiCompileCount = selected_Tag(sender);
            // The job class is given the value just stored in the settings, so both hold the same
            // count.
            ZBTeXJob::setMultiCompileCount(app().multiCompileCount);
            return true;
        case 940: app().newJobFollowsFocus = read_Bool(sender); return true;
        case 950: dd().setAutoOpensDVI(read_Bool(sender)); return true;
        case 951: ZAutoOpenDVIPref::shared().openEditor(); return true;
        case 952: dd().setAutoClosesDVI(read_Bool(sender)); return true;
        case 955: dd().setAutoClosesTeXViewer(read_Bool(sender)); return true;
        default: return false;
        }
    }
};

}  // namespace

// One set of hooks serves the whole program. A hook left empty means that the panel carries out
// the real action.
ZBTeXPrefHooks& ZBTeXPrefHooks::shared()
{
    static ZBTeXPrefHooks hooks;
    return hooks;
}

std::unique_ptr<ZBPrefPanel> makeTeXPrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBTeXPrefPanel>(owner, view);
}
std::unique_ptr<ZBPrefPanel> makeTeXDetailPrefPanel(ZBPrefWindow* owner, QWidget* view)
{
    return std::make_unique<ZBTeXDetailPrefPanel>(owner, view);
}

// Lets code outside deliver a folder although the panel class is private to this file. The folder
// passes the same kpsewhich check as one from the sheet. A null panel, or one of another kind, is
// ignored.
void receiveTeXBinPathForPanel(ZBPrefPanel* panel, const QString& path)
{
    if (auto* tex = dynamic_cast<ZBTeXPrefPanel*>(panel))
        tex->receiveTeXBinPath(path);
}
