/*
 * Builds a document window's toolbar and keeps its controls in step with the document. The
 * controller's setupForWindow creates the bar, upgrades an old saved configuration once per run,
 * then refreshes the path and the TeX status; the item factory gets each view from makeView and
 * the controller keeps a pointer to it for later updates. The action button is the busiest part:
 * validateItemView derives its action, label and icon from the document, and its second segment
 * pops up a menu, which may be one borrowed from the menu bar with items hidden for a while.
 */
#include "ZBMorvToolbar.h"

#include "DocKinds.h"
#include "ZApplication.h"
#include "ZBCachePrefsDict.h"
#include "ZBDocTextView.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBTeXFormat.h"
#include "ZBTeXJob.h"
#include "ZIconImages.h"
#include "ZMainMenu.h"
#include "ZMainPrefFile.h"
#include "ZMainPrefs.h"
#include "ZPrefEnvironment.h"
#include "ZResponder.h"
#include "ZTag.h"

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <map>

namespace {

// These values choose the icon of the action button's second segment. Only a warning and a TeX
// error have an image of their own and shorten the pop-up menu; a bad script kind gets the same
// icon as no error.
constexpr int kActionNoError = 0;
constexpr int kActionBadScriptKind = 1;
constexpr int kActionWarning = 2;
constexpr int kActionTeXError = 3;

// Measured once per run: the width of the menu items' segment and of the pull-down arrow.
double gMorvMenuSegmentWidth = 0;
double gMorvPullDownArrowWidth = -1;
bool gMorvToolbarMigrated = false;

// One provider serves all action buttons. It is an empty function until setScriptMenuProvider is
// called, so it must be tested before it is called, as menu_ForToolSegment does.
std::function<QMenu*()>& morvScriptMenuProvider()
{
    static std::function<QMenu*()> provider;
    return provider;
}

int morvIconSizeForMode(int sizeMode)
{
    return sizeMode == kToolbarSizeModeSmall ? 14 : 16;
}

QIcon morvIconNamed(const QString& name, int size)
{
    const ZIconImagePtr image = iconImageNamed(name, size);
    QIcon icon;
    if (!image)
        return icon;
    QPixmap one = QPixmap::fromImage(image->rep1x);
    icon.addPixmap(one);
    if (!image->rep2x.isNull()) {
        QPixmap two = QPixmap::fromImage(image->rep2x);
        // With a ratio of 2, a 32-pixel image counts as 16 points, so Qt uses it as the sharp
        // variant of the 16-point icon and not as a second, larger size.
        two.setDevicePixelRatio(2);
        icon.addPixmap(two);
    }
    return icon;
}

void setSegmentIcon(ZSegmentedControl* control, int segment, const QString& name, int size)
{
    // A null control is accepted because setAllItemsSizeMode passes the views of all menu items,
    // including those that were not put on this toolbar.
    QToolButton* b = control ? control->segmentButton(segment) : nullptr;
    if (!b)
        return;
    b->setIcon(morvIconNamed(name, size));
    b->setIconSize(QSize(size, size));
    b->setProperty("iconName", name);
}

// The items named here get the fixed width and height of a menu button in
// getMinSize_maxSize_forSizeMode; the other items are sized in their own way.
bool isMorvItemWithMenu(const QString& identifier)
{
    return identifier == kSizingScaleItem || identifier == kMarkerMenuItem || identifier == kIndexMenuItem ||
           identifier == kReferenceMenuItem || identifier == kVarietyMenuItem;
}

// The result is null for a widget outside a document's window and also when the window's document
// is of another class, since the cast then fails. Callers must test it.
ZBDocument* morvDocumentOfWidget(const QWidget* w)
{
    if (!w || !w->window())
        return nullptr;
    return dynamic_cast<ZBDocument*>(ZDocumentController::sharedDocumentController()->documentForWindow(w->window()));
}

// The menu of the main menu that holds an item with the action itself (not in a submenu).
QMenu* morvMainMenuHolding(const QString& action)
{
    ZApplication* app = ZApplication::shared();
    QMenu* root = app ? app->mainMenu() : nullptr;
    if (!root)
        return nullptr;
    // Menus are searched in menu bar order and the first match wins. The menu returned is the live
    // one of the menu bar, so whatever is changed in it shows there too.
    for (QAction* top : root->actions()) {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        for (QAction* a : menu->actions())
            if (!a->menu() && actionName(a) == action)
                return menu;
    }
    return nullptr;
}

}  // namespace

// ---- the rules

void migrateMorvToolbarConfiguration(const QString& prefVersion, QStringList* identifiers, int* displayMode,
                                     int* sizeMode)
{
    if (versionHasCurrentFontSizes(prefVersion))
        return;  // written by this suite, or late enough to have every item
    // An empty version counts as older than any limit, so each upgrade below then applies.
    auto below = [&](const char* version) {
        return prefVersion.isEmpty() || compareVersionNumbers(prefVersion, QString::fromLatin1(version)) < 0;
    };
    if (below("5.3a02")) {
        if (displayMode)
            *displayMode = 2;
        if (sizeMode)
            *sizeMode = kToolbarSizeModeSmall;
    }
    if (!identifiers)
        return;
    // Each insertion is made only when the item is missing, so running this on an upgraded list
    // changes nothing. If both version tests hold, the list Jump, File Path, Typeset becomes Jump,
    // Scale, File Path, Synchronicity, Typeset. Without the neighbour it looks for, Synchronicity
    // goes to the end of the list and Scale to the front.
    if (below("6.1b03") && !identifiers->contains(kTeXSynchronicityItem)) {
        const qsizetype at = identifiers->indexOf(kModeButtonsViewItem);
        identifiers->insert(at < 0 ? identifiers->size() : at, kTeXSynchronicityItem);
    }
    if (below("6.1c01") && !identifiers->contains(kSizingScaleItem)) {
        const qsizetype at = identifiers->indexOf(kJumpTargetsItem);
        identifiers->insert(at < 0 ? 0 : at + 1, kSizingScaleItem);
    }
}

QString actionLabelForScriptKind(int scriptKind, int* errorStatus)
{
    if (errorStatus)
        *errorStatus = kActionNoError;
    switch (scriptKind) {
    case kScriptKindPerl: return QStringLiteral("perl");
    case kScriptKindShell: return QStringLiteral("shell");
    case kScriptKindAppleScript: return QStringLiteral("apple");
    case kScriptKindMorv: return QStringLiteral("Morv");
    default:
        // An unknown kind still yields a label to show; the status is the way to tell it from a
        // real one, and it may be passed as null by callers that don't care.
        if (errorStatus)
            *errorStatus = kActionBadScriptKind;
        return QStringLiteral("script ?");
    }
}

QString actionIconForErrorStatus(int errorStatus)
{
    if (errorStatus == kActionWarning)
        return QStringLiteral("Image_Exclamation");
    if (errorStatus == kActionTeXError)
        return QStringLiteral("Image_TeXError");
    return QStringLiteral("Image_PullDownMini");
}

// The two number ranges cross over: TeX status 2 becomes kActionTeXError, which is 3, and TeX
// status 3 becomes kActionWarning, which is 2. Passing a TeX status on unconverted would swap the
// two icons. Any other status, such as the 1 that lights the button, gives no error.
int errorStatusForTeXStatus(int texStatus)
{
    if (texStatus == 2)
        return kActionTeXError;
    if (texStatus == 3)
        return kActionWarning;
    return kActionNoError;
}

// ---- synchronicity switches

ZBTeXSynchronicityView::ZBTeXSynchronicityView(QWidget* parent)
    : ZBValidatableSegmentedControl(Tracking::SelectAny, parent)
{
    // Tag 0 is the switch for typesetting while typing, tag 1 the one for following the caret.
    // setImage_ForSize chooses the image by tag, so tags, tooltips and images must be changed
    // together.
    addSegment(QString(), 0);
    addSegment(QString(), 1);
    for (int i = 0; i < 2; ++i)
        if (QToolButton* b = segmentButton(i))
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (QToolButton* b = segmentButton(0))
        b->setToolTip(tr("Typeset again while typing"));
    if (QToolButton* b = segmentButton(1))
        b->setToolTip(tr("The previewer follows the caret"));
    setActionName(this, QStringLiteral("applyTypesetHandlerMenu:"));
    awakeFromNib();
    setImage_ForSize(16);
}

// The state is shown by the image itself: with the second switch on, its name is
// Image_FollowsFocus-Hilited. The images therefore have to be set again after a change of
// selection, not just after a change of size.
void ZBTeXSynchronicityView::setImage_ForSize(int size)
{
    for (int i = 0; i < segmentCount(); ++i) {
        const bool on = isSelectedForSegment(i);
        const QString base =
            segmentTag(i) == 0 ? QStringLiteral("Image_FlashMode") : QStringLiteral("Image_FollowsFocus");
        setSegmentIcon(this, i, on ? base + QStringLiteral("-Hilited") : base, size);
    }
}

// The base class validates first, so that the images are chosen from the selection as it stands
// afterwards. The icon size comes from the nearest toolbar among the parents; a view outside a
// toolbar uses the default mode.
void ZBTeXSynchronicityView::validateItemView()
{
    ZBValidatableSegmentedControl::validateItemView();
    int mode = kToolbarSizeModeDefault;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* bar = qobject_cast<ZBToolbar*>(w)) {
            mode = bar->sizeMode();
            break;
        }
    setImage_ForSize(morvIconSizeForMode(mode));
}

// ---- the action button

ZBActionToolView::ZBActionToolView(QWidget* parent) : ZSegmentedControl(Tracking::SelectAny, parent)
{
    addSegment(QString(), 0);
    addSegment(QString(), 1);
    if (QToolButton* b = segmentButton(0))
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (QToolButton* b = segmentButton(1))
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(this, &ZSegmentedControl::segmentClicked, this, &ZBActionToolView::segmentWasClicked);
    setToolIcon_WithSize(16);
}

void ZBActionToolView::setScriptMenuProvider(std::function<QMenu*()> provider)
{
    morvScriptMenuProvider() = std::move(provider);
}

ZBDocument* ZBActionToolView::document() const
{
    return morvDocumentOfWidget(this);
}

void ZBActionToolView::setToolIcon_WithSize(int size)
{
    if (segmentCount() < 2)
        return;
    // The stored status is used for TeX documents only. A script document shows the plain arrow
    // whatever the status, and a view that is not yet in a document window is treated like a TeX
    // one.
    QToolButton* b = segmentButton(1);
    b->setText(QString());
    ZBDocument* doc = document();
    const bool tex = !doc || !doc->isScriptDocument();
    setSegmentIcon(this, 1, tex ? actionIconForErrorStatus(mErrorStatus) : actionIconForErrorStatus(0), size);
}

// Brings the whole button in line with the document: action, label, icon, lit state and enabled
// state. Without a document it changes nothing, so a view not yet in its window keeps what it has
// until the next call.
void ZBActionToolView::validateItemView()
{
    ZBDocument* doc = document();
    if (!doc)
        return;
    QString label;
    int status = kActionNoError;
    bool hasLabel = false;
    if (doc->isScriptDocument()) {
        // The first 4096 characters are enough to find the kind from the first line, and they
        // spare a copy of a long text. The path counts only when the file is visible; otherwise
        // null is passed and the text alone decides.
        mAction = QStringLiteral("processScript:");
        // The script's kind from its first line or its name.
        const QString text = doc->editView() ? doc->editView()->string().left(4096) : QString();
        const QString path = doc->fileIsVisible() && doc->fileRef() ? doc->fileRef()->filePath() : QString();
        const int kind = scriptKindOfText(&text, path.isEmpty() ? nullptr : &path);
        label = actionLabelForScriptKind(kind, &status);
        hasLabel = true;
    } else {
        mAction = QStringLiteral("typeset:");
        if (ZBTeXJob* job = doc->texJob()) {
            // When the job has a work job, that one's format is shown, not the format of the job
            // itself.
            ZBTeXJob* work = job->workJob() ? job->workJob() : job;
            if (ZBTeXFormatRef format = work->texFormat()) {
                // The format's own title, without its group.
                label = titleOfTeXFormat(*format, false).section(u':', -1);
                hasLabel = true;
            }
        }
        status = errorStatusForTeXStatus(doc->texStatus());
    }
    setActionName(this, mAction);
    // Label, icon and toolbar layout are touched only when something differs, as this runs at
    // every validation. Without a format there is no new label, so the old one stays and only a
    // changed status leads to an update.
    if ((hasLabel && label != segmentLabel(0)) || status != mErrorStatus) {
        mErrorStatus = status;
        if (hasLabel)
            segmentButton(0)->setText(label);
        int mode = kToolbarSizeModeDefault;
        ZBToolbar* bar = nullptr;
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if ((bar = qobject_cast<ZBToolbar*>(w)))
                break;
        if (bar)
            mode = bar->sizeMode();
        setToolIcon_WithSize(morvIconSizeForMode(mode));
        if (bar)
            bar->setSizeMode(bar->sizeMode());
    }
    mHasLabel = hasLabel;
    // TeX status 1 lights the first segment. The second is always cleared, since it only opens a
    // menu and has no state to show.
    setSelected_forSegment(doc->texStatus() == 1, 0);
    setSelected_forSegment(false, 1);
    // The first segment is enabled only if some responder would take the action, the same action
    // that a click sends.
    const ZResponder* target = targetForAction(mAction, this);
    setEnabled_forSegment(target != nullptr, 0);
}

// Only items that menu_ForToolSegment hid itself are in the list, so an item hidden for another
// reason stays hidden. The pointers are guarded because a menu may be rebuilt, and its actions
// deleted, before this runs.
void ZBActionToolView::restoreHiddenItems()
{
    for (const QPointer<QAction>& a : mHiddenItems)
        if (a)
            a->setVisible(true);
    mHiddenItems.clear();
}

QMenu* ZBActionToolView::menu_ForToolSegment()
{
    ZBDocument* doc = document();
    if (!doc)
        return nullptr;
    // The items hidden for an earlier pop-up may not be back yet. They have to be visible before
    // the menu is looked at again, or they would be missing even when the status no longer calls
    // for the short menu.
    restoreHiddenItems();
    if (doc->isScriptDocument()) {
        QMenu* menu = morvScriptMenuProvider() ? morvScriptMenuProvider()() : nullptr;
        if (menu)
            for (QAction* a : menu->actions())
                if (actionName(a) == u"togglePerformsAtDrop:") {
                    // The check mark is set from this window's document each time the menu is
                    // asked for, as one provider serves the buttons of all windows.
                    a->setCheckable(true);
                    a->setChecked(doc->performsAtDrop());
                }
        return menu;
    }
    QMenu* menu = morvMainMenuHolding(QStringLiteral("typeset:"));
    if (!menu)
        return nullptr;
    // After a warning or an error the menu is cut down to the error submenu and the item of the
    // button's own action. The menu belongs to the menu bar, so each item hidden here is recorded
    // for restoreHiddenItems; an item that was already hidden is not recorded.
    if (mErrorStatus == kActionWarning || mErrorStatus == kActionTeXError) {
        for (QAction* a : menu->actions()) {
            // A submenu is recognised by its update hook or its object name, a plain item by its
            // action. Items with neither, such as separators, have an empty name and are hidden.
            const QString action = a->menu() ? submenuUpdateHook(a->menu()) : actionName(a);
            const bool errors =
                action == u"updateTeXErrorMenu:" || (a->menu() && a->menu()->objectName() == u"TeXErrorMenu");
            const bool keep = errors || (!action.isEmpty() && action == mAction);
            if (!keep && a->isVisible()) {
                a->setVisible(false);
                mHiddenItems.emplace_back(a);
            }
        }
    }
    return menu;
}

void ZBActionToolView::segmentWasClicked(int index)
{
    if (index == 1 && segmentCount() >= 2) {
        // The control tracks with SelectAny, so the click itself has switched the segment on; it
        // is switched off again before the menu opens.
        setSelected_forSegment(false, 1);
        QMenu* menu = menu_ForToolSegment();
        if (!menu)
            return;
        QToolButton* b = segmentButton(1);
        mShownMenu = menu;
        // The menu outlives this pop-up, so the connection removes itself when the menu hides;
        // otherwise one more would pile up with each click. The items come back through a zero
        // timer, when control is in the event loop again, and not while the menu is still closing.
        connect(menu, &QMenu::aboutToHide, this, [this, menu] {
            disconnect(menu, &QMenu::aboutToHide, this, nullptr);
            // The menu bar shows every item again.
            QTimer::singleShot(0, this, [this] { restoreHiddenItems(); });
        });
        menu->popup(b->mapToGlobal(QPoint(0, b->height())));
        return;
    }
    ZBDocument* doc = document();
    // The action is empty until validateItemView has found a document, and a click before that
    // sends nothing.
    if (!mAction.isEmpty())
        sendAction(mAction, this, this);
    // The button shows the document's state, not the click.
    setSelected_forSegment(doc && doc->texStatus() == 1, 0);
    update();
}

// ---- items

void ZBMorvToolbarItem::getMinSize_maxSize_forSizeMode(QSizeF* minSize, QSizeF* maxSize, int sizeMode)
{
    ZBToolbarItem::getMinSize_maxSize_forSizeMode(minSize, maxSize, sizeMode);
    const QString identifier = itemIdentifier();
    if (identifier == kFilePathViewItem) {
        ZBFilePathToolView::adjustMinSize_maxSize_forSizeMode(minSize, maxSize, sizeMode);
    } else if (identifier == kModeButtonsViewItem) {
        // The limits set on the button earlier are lifted first, or the size hint would repeat the
        // old width instead of following the present label. Minimum and maximum are then made
        // equal, so the item is just as wide as its content.
        if (auto* action = qobject_cast<ZBActionToolView*>(view())) {
            if (QToolButton* b = action->segmentButton(0)) {
                b->setMinimumWidth(0);
                b->setMaximumWidth(QWIDGETSIZE_MAX);
            }
            action->adjustSize();
            const double w = action->sizeHint().width();
            minSize->setWidth(w);
            maxSize->setWidth(w);
        }
    } else if (isMorvItemWithMenu(identifier)) {
        auto* control = qobject_cast<ZSegmentedControl*>(view());
        if (gMorvMenuSegmentWidth <= 0)
            gMorvMenuSegmentWidth = 27;
        // The small mode takes 4 points off both widths: an item of 27 by 25 becomes 23 by 25, and
        // its segment shrinks from 27 to 23. The height is the same in both modes.
        double width = 27, segment = gMorvMenuSegmentWidth;
        const double height = 25;
        if (sizeMode == kToolbarSizeModeSmall) {
            width -= 4;
            segment -= 4;
        }
        *minSize = QSizeF(width, height);
        *maxSize = QSizeF(width, height);
        if (control && control->segmentButton(0))
            control->segmentButton(0)->setFixedWidth(int(std::lround(segment)));
    }
}

// ---- the controller

ZBMorvToolbarController::ZBMorvToolbarController() = default;
ZBMorvToolbarController::~ZBMorvToolbarController() = default;

// Lets the next setupForWindow run the configuration upgrade again, as at a fresh launch. The
// hooks of the file path view are not touched; they stay installed for the life of the process.
void ZBMorvToolbarController::resetRunState()
{
    gMorvToolbarMigrated = false;
    gMorvMenuSegmentWidth = 0;
    gMorvPullDownArrowWidth = -1;
}

// This list is the default order and also decides which identifiers get a ZBMorvToolbarItem. An
// identifier added here needs a branch in makeView and an entry in the label table, whose lookup
// with at() throws for a missing key when the item has no label yet.
QStringList ZBMorvToolbarController::myToolbarItemIdentifies() const
{
    return {kJumpTargetsItem, kSizingScaleItem,  kMarkerMenuItem,       kIndexMenuItem,      kReferenceMenuItem,
            kVarietyMenuItem, kFilePathViewItem, kTeXSynchronicityItem, kModeButtonsViewItem};
}

QStringList ZBMorvToolbarController::toolbarDefaultItemIdentifiers(ZBToolbar*)
{
    return myToolbarItemIdentifies();
}

QStringList ZBMorvToolbarController::toolbarAllowedItemIdentifiers(ZBToolbar*)
{
    return myToolbarItemIdentifies() + QStringList{kToolbarPrintItemIdentifier, kToolbarCustomizeItemIdentifier,
                                                   kToolbarFlexibleSpaceItemIdentifier, kToolbarSpaceItemIdentifier,
                                                   kToolbarSeparatorItemIdentifier};
}

void ZBMorvToolbarController::setupForWindow(QWidget* window, ZBDocument* document)
{
    static bool hooksInstalled = false;
    if (!hooksInstalled) {
        hooksInstalled = true;
        // The hooks are static and serve the path views of all windows, so they find the document
        // from the view they are given and capture nothing. An empty path is returned when the
        // document has no visible file.
        ZBFilePathToolView::setFilePathForDisplayHook([](const ZBFilePathToolView* view) -> QString {
            ZBDocument* doc = morvDocumentOfWidget(view);
            if (!doc || !doc->fileIsVisible() || !doc->fileRef())
                return QString();
            return doc->fileRef()->filePath();
        });
        ZBFilePathToolView::setItemIdentifierHook([](const ZBFilePathToolView*) { return kFilePathViewItem; });
    }
    // Must come before the toolbar is set up, because makeView hands this pointer to the menu
    // controls it creates.
    mDocument = document;
    // Looked up before the toolbar exists, so that nothing the setup may store can pass for a
    // configuration saved earlier.
    const bool hadConfiguration = ZBCachePrefsDict::sharedCachePrefsDict()
                                      .cachePlistForKey(ZBToolbar::configurationKey(kMorvToolbarIdentifier))
                                      .dict() != nullptr;
    ZBToolbar* bar = setupWithIdentifier_forWindow(kMorvToolbarIdentifier, window);
    if (!bar)
        return;
    // The upgrade runs for the first toolbar of a run only. The flag is set after the check for a
    // null bar, so a failed setup leaves the upgrade to the next window.
    if (!gMorvToolbarMigrated) {
        gMorvToolbarMigrated = true;
        // What a configuration saved by an older version lacks; a new user has the default set.
        if (hadConfiguration) {
            const ZPrefEnvironment* env = ZPrefEnvironment::shared();
            const QString version = env ? env->prefFileVersion() : QString();
            QStringList identifiers = bar->itemIdentifiers();
            const QStringList before = identifiers;
            // The display mode starts at 0, meaning no change asked for; only the value 2 set by
            // the upgrade is acted on. The size mode starts at the bar's present one, so comparing
            // the two shows whether it was changed.
            int displayMode = 0, sizeMode = bar->sizeMode();
            migrateMorvToolbarConfiguration(version, &identifiers, &displayMode, &sizeMode);
            if (identifiers != before)
                bar->setItemIdentifiers(identifiers);
            if (displayMode == 2)
                bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
            if (sizeMode != bar->sizeMode())
                bar->setSizeMode(sizeMode);
        }
    }
    // makeView refreshed the path view before it stood in a window, when no document could be
    // found for it. Now that the views are in place, the path and the TeX status can be read.
    refreshFilePath();
    showTeXStatus();
    if (gMorvPullDownArrowWidth < 0 && mIndexMenu && mIndexMenu->segmentButton(0))
        gMorvPullDownArrowWidth = std::max(0, mIndexMenu->width() - mIndexMenu->segmentButton(0)->width());
}

// The icons are changed before the items are resized, since the action view is measured by its
// size hint, which depends on its icon. Views that were never created are skipped.
void ZBMorvToolbarController::setAllItemsSizeMode(int sizeMode)
{
    const int size = morvIconSizeForMode(sizeMode);
    setSegmentIcon(mSizingScaleView, 0, QStringLiteral("Image_SizingScale"), size);
    setSegmentIcon(mMarkerMenu, 0, QStringLiteral("Image_CheckMark"), size);
    setSegmentIcon(mIndexMenu, 0, QStringLiteral("Image_IndexMenu"), size);
    setSegmentIcon(mReferenceMenu, 0, QStringLiteral("Image_Reference"), size);
    setSegmentIcon(mVarietyMenu, 0, QStringLiteral("Image_PullDown"), size);
    if (mActionView)
        mActionView->setToolIcon_WithSize(size);
    if (mSynchronicityView)
        mSynchronicityView->setImage_ForSize(size);
    if (ZBToolbar* bar = toolbar())
        for (ZBToolbarItem* item : bar->items())
            item->resetViewSizeForMode(sizeMode);
}

void ZBMorvToolbarController::setupToolItem_withView(ZBToolbarItem* item, QWidget* view)
{
    // The item gets no action or target of its own, as the views made by makeView send their
    // actions themselves.
    setupToolItem_withView_action_target(item, view, QString(), nullptr);
}

QMenu* ZBMorvToolbarController::makeSizingScaleMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto* group = new QActionGroup(menu);
    for (int percent : {50, 75, 100, 125, 150, 200, 300, 400}) {
        QAction* a = menu->addAction(QStringLiteral("%1%").arg(percent));
        a->setCheckable(true);
        a->setData(percent);
        group->addAction(a);
        // Qt emits triggered for a user's choice but not for setChecked, so setting the check
        // marks when the menu opens cannot change the scale.
        connect(a, &QAction::triggered, this, [this, percent] {
            if (mDocument && mDocument->editView()) {
                mDocument->editView()->setSizingScale(percent / 100.0);
                // The scale is a saved setting: the window's edited mark follows it.
                mDocument->showSavedStatus();
            }
        });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // The marks are worked out at each opening, as the scale can change by other means. The
        // tolerance is half a percent: 1.004 still checks 100%, while 1.1 checks nothing. Without
        // a text view 100% is checked.
        const double scale = mDocument && mDocument->editView() ? mDocument->editView()->sizingScale() : 1.0;
        for (QAction* a : menu->actions())
            a->setChecked(std::abs(a->data().toInt() / 100.0 - scale) < 0.005);
    });
    return menu;
}

// Returns a new view without a parent, which the caller puts into a toolbar item, and null for an
// unknown identifier. The pointer kept in the matching member is how later changes of size, path
// and status reach the view.
QWidget* ZBMorvToolbarController::makeView(const QString& identifier)
{
    if (identifier == kJumpTargetsItem) {
        auto* v = new ZBValidatableSegmentedControl(ZSegmentedControl::Tracking::SelectOne);
        v->addSegment(tr("Preview"), 2);
        v->addSegment(tr("Link"), 3);
        if (QToolButton* b = v->segmentButton(0))
            b->setToolTip(tr("Jump to the previewer"));
        if (QToolButton* b = v->segmentButton(1))
            b->setToolTip(tr("Jump to a link of the text"));
        // The document reads the segment's tag from the control that sends the action.
        for (int i = 0; i < v->segmentCount(); ++i)
            if (QToolButton* b = v->segmentButton(i)) {
                const long tag = v->segmentTag(i);
                // Qt emits pressed before clicked, so by the time a click sends the action the
                // control already carries the tag of the segment, 2 for Preview or 3 for Link.
                connect(b, &QToolButton::pressed, v, [v, tag] { setTag(v, tag); });
            }
        setActionName(v, QStringLiteral("jumpToTarget:"));
        v->awakeFromNib();
        mJumpTargetsView = v;
        return v;
    }
    if (identifier == kSizingScaleItem) {
        auto* v = new ZBMenuButton;
        v->setMenu(makeSizingScaleMenu(v));
        v->setDocument(mDocument);
        mSizingScaleView = v;
        return v;
    }
    if (identifier == kMarkerMenuItem) {
        auto* v = new ZBMarkerMenu;
        auto* menu = new QMenu(v);
        menu->addAction(newActionItem(tr("Mark Paragraph…"), QStringLiteral("markLine:"), 0, menu));
        v->setMenu(menu);
        v->setDocument(mDocument);
        v->awakeFromNib();
        mMarkerMenu = v;
        return v;
    }
    if (identifier == kIndexMenuItem) {
        auto* v = new ZBIndexMenu;
        auto* menu = new QMenu(v);
        menu->addAction(newActionItem(tr("Index Menu Items…"), QStringLiteral("openIndexMenuPrefWindow:"), 0, menu));
        v->setMenu(menu);
        v->setDocument(mDocument);
        v->awakeFromNib();
        mIndexMenu = v;
        return v;
    }
    if (identifier == kReferenceMenuItem) {
        auto* v = new ZBReferenceMenu;
        auto* menu = new QMenu(v);
        for (const auto& [title, action] :
             {std::pair{tr("Remove Highlight"), QStringLiteral("removeReferenceColor:")},
              std::pair{tr("Highlight References"), QStringLiteral("colorReferenceStrings:")}}) {
            QAction* item = newActionItem(title, action, 0, menu);
            // These two items are aimed at the reference menu view itself; the find item below
            // gets no explicit target.
            setActionTarget(item, v);
            menu->addAction(item);
        }
        menu->addAction(
            newActionItem(tr("Use Selection for Find"), QStringLiteral("performFindPanelAction:"), 7, menu));
        v->setMenu(menu);
        v->setDocument(mDocument);
        v->awakeFromNib();
        mReferenceMenu = v;
        return v;
    }
    if (identifier == kVarietyMenuItem) {
        auto* v = new ZBVarietyMenu;
        auto* menu = new QMenu(v);
        menu->addAction(
            newActionItem(tr("Variety Menu Items…"), QStringLiteral("openVarietyMenuPrefWindow:"), 0, menu));
        v->setMenu(menu);
        v->setDocument(mDocument);
        v->awakeFromNib();
        mVarietyMenu = v;
        return v;
    }
    if (identifier == kFilePathViewItem) {
        auto* v = new ZBFilePathToolView;
        v->setReadOnly(true);
        mFilePathView = v;
        v->refreshFilePath();
        return v;
    }
    if (identifier == kTeXSynchronicityItem) {
        auto* v = new ZBTeXSynchronicityView;
        mSynchronicityView = v;
        return v;
    }
    if (identifier == kModeButtonsViewItem) {
        auto* v = new ZBActionToolView;
        mActionView = v;
        return v;
    }
    return nullptr;
}

ZBToolbarItem* ZBMorvToolbarController::toolbar_itemForItemIdentifier_willBeInsertedIntoToolbar(
    ZBToolbar* toolbar, const QString& identifier, bool)
{
    // An identifier outside the allowed set, for example one left in a stored configuration,
    // yields null and no item.
    if (!toolbarAllowedItemIdentifiers(toolbar).contains(identifier))
        return nullptr;
    if (!myToolbarItemIdentifies().contains(identifier)) {
        // The platform's own items: printing and customising answer through the responder chain.
        auto* item = new ZBToolbarItem(identifier);
        item->setupLabels();
        // Only these two get a button; spaces and separators are returned without a view.
        if (identifier == kToolbarPrintItemIdentifier || identifier == kToolbarCustomizeItemIdentifier) {
            auto* button = new QToolButton;
            const bool print = identifier == kToolbarPrintItemIdentifier;
            button->setText(print ? tr("Print") : tr("Customize"));
            // The connection lives as long as the button and the controller, and the toolbar may
            // go before them, so it is held by a guarded pointer and tested at the click.
            QPointer<ZBToolbar> bar(toolbar);
            connect(button, &QToolButton::clicked, this, [this, print, bar] {
                if (print) {
                    if (mDocument)
                        mDocument->printDocumentWithPanel(true);
                } else if (bar) {
                    bar->runCustomizationPalette();
                }
            });
            item->setView(button);
        }
        return item;
    }
    auto* item = new ZBMorvToolbarItem(identifier);
    item->setupLabels();
    setupToolItem_withView(item, makeView(identifier));
    // The table is a fallback for identifiers to which setupLabels gave no label; palette label
    // and tooltip are then replaced along with it.
    if (item->label().isEmpty()) {
        // clang-format off
        static const std::map<QString, const char*> labels = {
            {kJumpTargetsItem, "Jump"},        {kSizingScaleItem, "Scale"},     {kMarkerMenuItem, "Marker"},
            {kIndexMenuItem, "Index"},         {kReferenceMenuItem, "Reference"}, {kVarietyMenuItem, "Variety"},
            {kFilePathViewItem, "File Path"},  {kTeXSynchronicityItem, "Synchronicity"},
            {kModeButtonsViewItem, "Typeset"}};
        // clang-format on
        item->setLabel(tr(labels.at(identifier)));
        item->setPaletteLabel(item->label());
        item->setToolTip(item->label());
    }
    return item;
}

void ZBMorvToolbarController::setVisible(bool visible)
{
    // Acts only when the state really changes. isHidden tells whether the bar itself was hidden,
    // so a bar in a window not yet on screen isn't taken for a hidden one, as it would be with
    // isVisible.
    if (ZBToolbar* bar = toolbar(); bar && bar->isHidden() == visible)
        bar->setVisible(visible);
}

void ZBMorvToolbarController::showTeXStatus()
{
    if (mActionView)
        mActionView->validateItemView();
}

void ZBMorvToolbarController::refreshFilePath()
{
    if (mFilePathView)
        mFilePathView->refreshFilePath();
}
