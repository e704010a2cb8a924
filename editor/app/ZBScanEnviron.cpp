/*
 * Brings the TeX environment up to date behind a small modal progress window, and finds the TeX
 * bin folder that a path stands for. offerEnvironmentUpdate checks the input files, asks, and runs
 * either the full update or only the rescan while a panel object is in scope. Each hook that is
 * set replaces one step of this; an unset one leaves the real function in place. The folder search
 * stands apart and is handed to the bin path sheet as its way to resolve a path.
 */
#include "ZBScanEnviron.h"

#include "ZBAppDelegate.h"

#include "ZBAlert.h"
#include "ZBTeXBinPath.h"
#include "ZBTeXBinPathPanel.h"
#include "ZBTeXFormat.h"
#include "ZBTeXInputs.h"
#include "ZBViewerMenu.h"
#include "ZPrefEnvironment.h"
#include "ZTeXCSHash.h"
#include "ZTextPrefLists.h"

#include "ui_ScanEnviron.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QScreen>

#include <deque>
#include <utility>

// ---- the progress window

ZBScanEnvironPanel::ZBScanEnvironPanel(long messageTag) : mWindow(new QDialog)
{
    mWindow->setObjectName(QStringLiteral("ScanEnvironPanel"));
    Ui::ScanEnviron form;
    form.setupUi(mWindow);
    setupCtrlOwnerWithWindow(mWindow);
    mIndicator = form.indicator;
    // The message always appears in field 100, which shownMessage reads, so the rescan's text is
    // copied there.
    if (messageTag == 101)
        setText_forTag(textForTag(101), 100);
    mWindow->setModal(true);
    mWindow->show();
    if (QScreen* screen = mWindow->screen())
        mWindow->move(screen->availableGeometry().center() - mWindow->rect().center());
    // The caller goes straight on to its work on this thread; handling events here gives the
    // window a chance to paint first.
    QCoreApplication::processEvents();
}

ZBScanEnvironPanel::~ZBScanEnvironPanel()
{
    // A progress bar with equal limits of 0 runs as a busy indicator; a maximum of 1 ends that
    // before the window closes.
    if (mIndicator)
        mIndicator->setMaximum(1);
    mWindow->close();
    delete mWindow;
}

// ---- the offer

ZBEnvironmentUpdateHooks& ZBEnvironmentUpdateHooks::shared()
{
    static ZBEnvironmentUpdateHooks hooks;
    return hooks;
}

void updateTeXEnvironment()
{
    rebuildTeXCSNameHash(sharedTeXCSHash());
    ZBAppDelegate::adjustAllDocumentsToEnvironment();
    installTeXInputsViaHelper();
    shellTeXGroupListHolder().rescanShellTeXGroups();
    if (ZBShowMenu* show = ZBShowMenu::sharedShowMenu())
        show->setupViewerMenuItems();
    if (ZBViewerMenu* viewers = ZBViewerMenu::sharedViewerMenu())
        viewers->setupViewerMenuItems();
    ZSkipSpellPref::shared().setNeedsRebuild();
}

void installTeXInputsAndRescan()
{
    // The files are installed before the rescan, the same order as in the full update.
    installTeXInputsViaHelper();
    shellTeXGroupListHolder().rescanShellTeXGroups();
}

void offerEnvironmentUpdate()
{
    ZBEnvironmentUpdateHooks& hooks = ZBEnvironmentUpdateHooks::shared();
    auto upToDate = [&] { return hooks.texInputsAreUpToDate ? hooks.texInputsAreUpToDate() : texInputsAreUpToDate(); };
    if (!upToDate()) {
        const bool update =
            hooks.askUpdate
                ? hooks.askUpdate()
                : ZBAlert::alertWithTemplateName(QStringLiteral("Alert_UpdateEnvironments_Ask"))->runModal() ==
                      kZBAlertFirstButtonReturn;
        if (update) {
            // The panel lives until the return below, so it is still open behind the end message.
            ZBScanEnvironPanel panel(100);
            if (hooks.panelShown)
                hooks.panelShown(panel);
            if (hooks.updateTeXEnvironment)
                hooks.updateTeXEnvironment();
            else
                updateTeXEnvironment();
            // The check is repeated after the update, and success is reported only when the files
            // really are current now.
            if (upToDate()) {
                if (hooks.tellUpdated)
                    hooks.tellUpdated();
                else {
                    std::unique_ptr<ZBAlert> alert =
                        ZBAlert::alertWithTemplateName(QStringLiteral("Alert_UpdateEnvironments_End"));
                    alert->putInformationParam(QString());
                    alert->runModal();
                }
            }
            // The update has its own rescan, so the one below is left to the other cases.
            return;
        }
    }
    ZBScanEnvironPanel panel(101);
    if (hooks.panelShown)
        hooks.panelShown(panel);
    if (hooks.rescan)
        hooks.rescan();
    else
        shellTeXGroupListHolder().rescanShellTeXGroups();
}

// ---- the TeX bin folder of a path

QString texBinFolderOfPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    if (hasKpsewhich(path))
        return path;
    const QFileInfo top(path);
    if (!top.exists() || !top.isDir())
        return {};
    // Breadth first, 6 levels below the path at most, without following links.
    std::deque<std::pair<QString, int>> queue{{top.absoluteFilePath(), 0}};
    while (!queue.empty()) {
        const auto [folder, depth] = queue.front();
        queue.pop_front();
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        // A folder's own entries are examined before its subfolders are queued, so the shallowest
        // kpsewhich wins; sorting by name settles which folder comes first on one level.
        for (const QFileInfo& entry : entries) {
            if (entry.fileName() == QLatin1String("kpsewhich") && entry.isFile() && entry.isExecutable())
                return folder;
        }
        // Folders at level 6 are still searched themselves, but nothing below them is queued.
        if (depth >= 6)
            continue;
        // Linked folders are left out, which prevents endless loops. A kpsewhich that is itself a
        // link still counts, since isFile looks at its target.
        for (const QFileInfo& entry : entries)
            if (!entry.isSymLink() && entry.isDir())
                queue.emplace_back(entry.absoluteFilePath(), depth + 1);
    }
    return {};
}

ZBTeXBinPathPanel* startTeXBinPathSheet(QWidget* window, std::function<void(const QString&)> receiver)
{
    ZBTeXBinPathConfig config;
    config.isTeXBinFolder = [](const QString& folder) { return !folder.isEmpty() && hasKpsewhich(folder); };
    config.folderOfPath = texBinFolderOfPath;
    config.currentPath = shellTeXBinPath();
    return ZBTeXBinPathPanel::startTeXBinPathSheetForPrefWindow_receiver(window, std::move(receiver),
                                                                         std::move(config));
}
