/*
 * Turns a list of item identifiers into a toolbar of widgets, remembers its configuration in the
 * cached preferences and lets the user rearrange it. setItemIdentifiers() is the central path: it
 * keeps the items it can, makes the others itself or through the controller, and has rebuild()
 * wrap each item's view in a widget action and size it for the current mode. Changes to the items,
 * size mode or display mode are saved while autosaving is on. The controller restores a stored
 * configuration or starts from the default set. The customisation sheet edits its own copy of the
 * identifiers and hands it back through the same setters when accepted.
 */
#include "ZBToolbar.h"

#include "ZBCachePrefsDict.h"
#include "ZBCtrlOwner.h"
#include "ZBToolbarControls.h"
#include "ZError.h"
#include "ZResponder.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>

// These strings are also written into saved configurations; with another spelling, a restored
// toolbar would drop the item unless the controller allowed the old name.
const QString kToolbarSeparatorItemIdentifier = QStringLiteral("NSToolbarSeparatorItem");
const QString kToolbarSpaceItemIdentifier = QStringLiteral("NSToolbarSpaceItem");
const QString kToolbarFlexibleSpaceItemIdentifier = QStringLiteral("NSToolbarFlexibleSpaceItem");

namespace {

// configurationDictionary() writes under these keys and setConfigurationFromDictionary() reads
// them back, so a changed key makes that part of stored configurations go unread.
const QString kItemIdentifiersKey = QStringLiteral("TB Item Identifiers");
const QString kSizeModeKey = QStringLiteral("TB Size Mode");
const QString kDisplayModeKey = QStringLiteral("TB Display Mode");

// Standard items are special in three places: the toolbar makes them without the controller, a
// stored configuration may name them even if the controller does not allow them, and the sheet
// lets them repeat.
bool isStandardItem(const QString& identifier)
{
    return identifier == kToolbarSeparatorItemIdentifier || identifier == kToolbarSpaceItemIdentifier ||
           identifier == kToolbarFlexibleSpaceItemIdentifier;
}

// A text of the customisation sheet and menu, with its English form when the table lacks it.
QString sheetText(const char* key, const char* english)
{
    // An empty text counts as a missing one. The English form is read as UTF-8 because some of the
    // texts hold arrows or an ellipsis.
    const QString text = localizedString(QStringLiteral("ToolbarCustomize"), QString::fromLatin1(key));
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}

// Item views live inside their item's widget action; this one follows the item.
class ZBItemAction : public QWidgetAction {
public:
    // With the item as parent, rebuild() finds the action again among the item's children, and the
    // action is destroyed along with the item.
    explicit ZBItemAction(QObject* parent) : QWidgetAction(parent) {}
};

}  // namespace

ZBValidatableItemView::~ZBValidatableItemView() = default;

// ---- ZBToolbarItem

ZBToolbarItem::ZBToolbarItem(const QString& identifier, QObject* parent)
    : QObject(parent), mIdentifier(identifier), mLabel(identifier), mPaletteLabel(identifier)
{
}

ZBToolbarItem::~ZBToolbarItem()
{
    // The item owns its view. It is deleted here, before the QObject base destroys the child
    // action that may hold it as default widget.
    delete mView.data();
}

void ZBToolbarItem::setToolTip(const QString& tip)
{
    // The tip is kept even without a view; setView() applies it to a view that comes later.
    mToolTip = tip;
    if (mView)
        mView->setToolTip(tip);
}

std::optional<PlistDict> ZBToolbarItem::setupLabels()
{
    // Without a dictionary for the identifier, the labels stay as they were and the caller gets no
    // value.
    const PlistValue entry = localizedObject(QStringLiteral("Toolbar"), mIdentifier);
    const PlistDict* dict = entry.dict();
    if (!dict)
        return std::nullopt;
    const QString* label = dict->string_ForKey(QStringLiteral("label"));
    const QString* palette = dict->string_ForKey(QStringLiteral("paletteLabel"));
    const QString* tip = dict->string_ForKey(QStringLiteral("tooltip"));
    // The label is set first because the other two fall back on it: an entry holding only the
    // label "Print" gives "Print" as palette label and tooltip too, while an entry without a label
    // uses the identifier.
    setLabel(label ? *label : mIdentifier);
    setPaletteLabel(palette ? *palette : mLabel);
    setToolTip(tip ? *tip : mLabel);
    return *dict;
}

void ZBToolbarItem::setView(QWidget* view)
{
    // Setting the same view again must not delete it; a different view, or null, destroys the old
    // one.
    if (mView && mView != view)
        delete mView.data();
    mView = view;
    if (!view) {
        mInitialSize = QSizeF(0, 0);
        return;
    }
    // A view that was given a size explicitly keeps it; otherwise its size hint counts. The result
    // is the base from which the sizes for the modes are worked out.
    const QSize size = view->testAttribute(Qt::WA_Resized) ? view->size() : view->sizeHint();
    mInitialSize = QSizeF(size);
    view->resize(size);
    if (!mToolTip.isEmpty())
        view->setToolTip(mToolTip);
    const ZBToolbar* bar = toolbar();
    resetViewSizeForMode(bar ? bar->sizeMode() : kToolbarSizeModeDefault);
}

void ZBToolbarItem::getMinSize_maxSize_forSizeMode(QSizeF* minSize, QSizeF* maxSize, int sizeMode)
{
    // Minimum and maximum are equal, so the view gets a fixed size. Small mode takes 4 off a
    // height of 21 or more and uses 15 below that: 22 becomes 18, 20 becomes 15. Starting from the
    // initial size keeps repeated mode changes from adding up.
    QSizeF size = mInitialSize;
    if (sizeMode == kToolbarSizeModeSmall)
        size.setHeight(mInitialSize.height() >= 21 ? mInitialSize.height() - 4 : 15);
    *minSize = size;
    *maxSize = size;
}

void ZBToolbarItem::resetViewSizeForMode(int sizeMode)
{
    if (!mView)
        return;
    QSizeF minSize, maxSize;
    getMinSize_maxSize_forSizeMode(&minSize, &maxSize, sizeMode);
    // The current size is moved into the allowed range. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    const double width =
        std::clamp(double(mView->width()), minSize.width(), std::max(minSize.width(), maxSize.width()));
    const double height =
        std::clamp(double(mView->height()), minSize.height(), std::max(minSize.height(), maxSize.height()));
    setMaxSize(maxSize);
    setMinSize(minSize);
    mView->setMinimumSize(minSize.toSize());
    mView->setMaximumSize(maxSize.toSize());
    mView->resize(QSizeF(width, height).toSize());
    setMaxSize(maxSize);
    setMinSize(minSize);
}

QWidget* ZBToolbarItem::labelledBox()
{
    // The box is made once and then handed out again, since the view already sits in its layout.
    // Without a box or a view the result is null.
    if (mBox || !mView)
        return mBox;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // A view that takes the width it is given keeps doing so inside the box.
    const bool stretches = mView->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    // An empty alignment lets the view fill the column's width; a view that does not expand is
    // centred at its own width instead.
    column->addWidget(mView, 0, stretches ? Qt::Alignment() : Qt::AlignHCenter);
    box->setSizePolicy(stretches ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Preferred);
    mLabelView = new QLabel(mLabel, box);
    QFont small = mLabelView->font();
    // The label uses 85 percent of the normal font size but at least 7 points: 13 gives 11.05,
    // while 8 would give 6.8 and so becomes 7.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() * 0.85));
    mLabelView->setFont(small);
    mLabelView->setAlignment(Qt::AlignHCenter);
    column->addWidget(mLabelView);
    // The label stays hidden until setShowsLabel() asks for it. The view is shown explicitly
    // because moving a widget to a new parent hides it.
    mLabelView->hide();
    mView->show();
    mBox = box;
    return box;
}

void ZBToolbarItem::setShowsLabel(bool flag)
{
    // There is no label before labelledBox() has made one, so the call then has no effect. The
    // text is copied anew each time, which picks up a label changed since.
    if (!mLabelView)
        return;
    mLabelView->setText(mLabel);
    mLabelView->setVisible(flag);
}

bool ZBToolbarItem::showsLabel() const
{
    // isHidden() tells whether the label itself was hidden, so the answer also holds while the
    // toolbar's window is not on screen.
    return mLabelView && !mLabelView->isHidden();
}

void ZBToolbarItem::validate()
{
    // Only a view that also implements the validation interface takes part; for a missing view or
    // any other the cast gives null.
    if (auto* validatable = dynamic_cast<ZBValidatableItemView*>(mView.data()))
        validatable->validateItemView();
}

void ZBToolbarItem::setAction_target(const QString& action, ZResponder* target)
{
    mAction = action;
    mTarget = target;
}

ZBToolbar* ZBToolbarItem::toolbar() const
{
    // The toolbar is known only through the QObject parent, so an item that has not been given one
    // yet gets null here and is sized for the default mode.
    return qobject_cast<ZBToolbar*>(parent());
}

// ---- ZBToolbar

ZBToolbar::ZBToolbar(const QString& identifier, ZBToolbarController* controller, QWidget* parent)
    : QToolBar(parent), mIdentifier(identifier), mController(controller), mValidator(new QTimer(this))
{
    // QMainWindow uses the object name to recognise a toolbar when it saves and restores its
    // state.
    setObjectName(identifier);
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Items are validated by polling. The timer starts with the first show and runs on while the
    // toolbar is hidden, when its ticks do nothing.
    mValidator->setInterval(300);
    connect(mValidator, &QTimer::timeout, this, [this] {
        if (isVisible())
            validateVisibleItems();
    });
}

ZBToolbar::~ZBToolbar() = default;

ZBToolbar* ZBToolbar::initWithIdentifier_controller(const QString& identifier, ZBToolbarController* controller)
{
    return new ZBToolbar(identifier, controller);
}

void ZBToolbar::setSizeMode(int sizeMode)
{
    if (mController)
        mController->setAllItemsSizeMode(sizeMode);
    // The mode must be set before saveConfiguration(), which reads it. The views are resized
    // through the controller; without one, only the icon size and the remembered mode change.
    mSizeMode = sizeMode;
    const int icon = sizeMode == kToolbarSizeModeSmall ? 16 : 24;
    setIconSize(QSize(icon, icon));
    if (mController)
        mController->setAllItemsSizeMode(sizeMode);
    saveConfiguration();
}

void ZBToolbar::setDisplayMode(int displayMode)
{
    mDisplayMode = displayMode;
    // Any mode other than icon with label hides the labels. Items without a labelled box ignore
    // the call, though the mode is still remembered.
    for (ZBToolbarItem* item : mItems)
        item->setShowsLabel(displayMode == kToolbarDisplayModeIconAndLabel);
    saveConfiguration();
}

ZBToolbarItem* ZBToolbar::toolbarItem_WithIdentifier(const QString& identifier) const
{
    // Spaces and separators can occur several times; the first one in toolbar order is returned.
    for (ZBToolbarItem* item : mItems)
        if (item->itemIdentifier() == identifier)
            return item;
    return nullptr;
}

long ZBToolbar::indexOfToolbarItem_WithIdentifier(const QString& identifier) const
{
    for (size_t i = 0; i < mItems.size(); ++i)
        if (mItems[i]->itemIdentifier() == identifier)
            return long(i);
    return -1;
}

QStringList ZBToolbar::itemIdentifiers() const
{
    QStringList identifiers;
    for (const ZBToolbarItem* item : mItems)
        identifiers << item->itemIdentifier();
    return identifiers;
}

// Null means that the item cannot be made: there is no controller, or the controller returned
// none. The toolbar becomes the parent of every item returned, which makes it the owner and lets
// the item find its toolbar.
ZBToolbarItem* ZBToolbar::makeItem(const QString& identifier, bool willBeInserted)
{
    if (isStandardItem(identifier)) {
        auto* item = new ZBToolbarItem(identifier, this);
        auto* view = new QWidget;
        if (identifier == kToolbarSeparatorItemIdentifier) {
            auto* line = new QFrame(view);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            auto* box = new QHBoxLayout(view);
            // In the view of 10 by 22 these margins leave 2 by 18 for the line.
            box->setContentsMargins(4, 2, 4, 2);
            box->addWidget(line);
            // Resizing before setView() matters: it marks the size as explicit, so setView() takes
            // it instead of the size hint.
            view->resize(10, 22);
        } else if (identifier == kToolbarSpaceItemIdentifier) {
            view->resize(16, 22);
        } else {
            view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            view->resize(16, 22);
        }
        item->setView(view);
        if (identifier == kToolbarFlexibleSpaceItemIdentifier) {
            view->setMinimumWidth(16);
            view->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        return item;
    }
    if (!mController)
        return nullptr;
    ZBToolbarItem* item =
        mController->toolbar_itemForItemIdentifier_willBeInsertedIntoToolbar(this, identifier, willBeInserted);
    if (item)
        item->setParent(this);
    return item;
}

void ZBToolbar::setItemIdentifiers(const QStringList& identifiers)
{
    std::vector<ZBToolbarItem*> old = mItems;
    std::vector<ZBToolbarItem*> items;
    for (const QString& identifier : identifiers) {
        // A reused item leaves the old list, so no item is placed twice. Going from A, space, B to
        // B, space, space keeps B and the one space, makes a second space and leaves A to be
        // deleted.
        auto reuse = std::find_if(old.begin(), old.end(),
                                  [&](ZBToolbarItem* item) { return item->itemIdentifier() == identifier; });
        if (reuse != old.end()) {
            items.push_back(*reuse);
            old.erase(reuse);
        } else if (ZBToolbarItem* item = makeItem(identifier, true)) {
            // An identifier for which no item can be made is passed over, so the toolbar can end
            // up with fewer items than were asked for.
            items.push_back(item);
        }
    }
    // The actions belong to the items, so they leave the toolbar before any item is deleted.
    // actions() returns a copy, which allows removal during the loop.
    for (QAction* a : actions())
        removeAction(a);
    for (ZBToolbarItem* item : old)
        delete item;
    // The list is replaced before rebuild() walks it, because the former one still names the items
    // just deleted.
    mItems = items;
    rebuild();
    saveConfiguration();
}

void ZBToolbar::insertItemWithItemIdentifier_atIndex(const QString& identifier, int index)
{
    QStringList identifiers = itemIdentifiers();
    // An index out of range goes to the nearer end: with three items, -1 inserts at 0 and 9
    // appends at 3.
    identifiers.insert(std::clamp(index, 0, int(identifiers.size())), identifier);
    setItemIdentifiers(identifiers);
}

void ZBToolbar::removeItemAtIndex(int index)
{
    QStringList identifiers = itemIdentifiers();
    if (index < 0 || index >= identifiers.size())
        return;
    // Items of the same identifier are reused in order, so the one at the index is the one
    // that goes.
    ZBToolbarItem* gone = mItems[size_t(index)];
    // The item is taken out by position and not through setItemIdentifiers(): with two spaces and
    // index 0, that would keep the first space and delete the second.
    mItems.erase(mItems.begin() + index);
    for (QAction* a : actions())
        removeAction(a);
    delete gone;
    rebuild();
    saveConfiguration();
}

void ZBToolbar::rebuild()
{
    // Every action comes off and is added again, which puts the toolbar in the order of mItems.
    for (QAction* a : actions())
        removeAction(a);
    for (ZBToolbarItem* item : mItems) {
        // An item that was in the toolbar before keeps its action and the widget in it. Only
        // direct children count, so an action deeper in the item is not mistaken for it.
        auto* action = item->findChild<QWidgetAction*>(QString(), Qt::FindDirectChildrenOnly);
        const bool labels = mController && mController->supportsDisplayModes();
        if (!action) {
            action = new ZBItemAction(item);
            if (item->view())
                action->setDefaultWidget(labels ? item->labelledBox() : item->view());
        }
        action->setToolTip(item->toolTip());
        addAction(action);
        if (labels)
            item->setShowsLabel(mDisplayMode == kToolbarDisplayModeIconAndLabel);
        // A view without a box becomes a child of the toolbar itself and is shown here; a boxed
        // one was already shown inside its box.
        if (item->view() && item->view()->parentWidget() == this)
            item->view()->show();
    }
    // Newly made items get the current size mode here, once they are in mItems.
    if (mController)
        mController->setAllItemsSizeMode(mSizeMode);
}

void ZBToolbar::setAutosavesConfiguration(bool flag)
{
    // Switching this on stores nothing by itself; the next change does.
    mAutosaves = flag;
}

QString ZBToolbar::configurationKey(const QString& identifier)
{
    // Toolbars with the same identifier share one stored configuration.
    return QStringLiteral("NSToolbar Configuration ") + identifier;
}

PlistDict ZBToolbar::configurationDictionary() const
{
    PlistArray identifiers;
    for (const QString& identifier : itemIdentifiers())
        identifiers.append(PlistValue(identifier));
    PlistDict configuration;
    configuration.set(kItemIdentifiersKey, PlistValue(identifiers));
    configuration.set(kSizeModeKey, PlistValue(mSizeMode));
    if (mController && mController->supportsDisplayModes())
        configuration.set(kDisplayModeKey, PlistValue(mDisplayMode));
    return configuration;
}

void ZBToolbar::setConfigurationFromDictionary(const PlistDict& configuration)
{
    const QStringList allowed = mController ? mController->toolbarAllowedItemIdentifiers(this) : QStringList();
    // Names that are neither standard nor allowed by the controller are dropped. A missing array
    // leaves the items alone, while an empty one empties the toolbar.
    if (const PlistArray* stored = configuration.array_ForKey(kItemIdentifiersKey)) {
        QStringList identifiers;
        for (const PlistValue& v : *stored)
            if (const QString* identifier = v.string())
                if (isStandardItem(*identifier) || allowed.contains(*identifier))
                    identifiers << *identifier;
        setItemIdentifiers(identifiers);
    }
    // A mode that is not a whole number from 0 to 2 is ignored and the present one stays; the
    // display mode below is treated likewise, with 3 as its upper limit.
    if (const PlistValue* mode = configuration.number_ForKey(kSizeModeKey))
        if (mode->integer() && *mode->integer() >= 0 && *mode->integer() <= 2)
            setSizeMode(int(*mode->integer()));
    if (const PlistValue* mode = configuration.number_ForKey(kDisplayModeKey))
        if (mode->integer() && *mode->integer() >= 0 && *mode->integer() <= 3)
            setDisplayMode(int(*mode->integer()));
}

void ZBToolbar::saveConfiguration()
{
    if (!mAutosaves)
        return;
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(PlistValue(configurationDictionary()),
                                                                    configurationKey(mIdentifier));
}

void ZBToolbar::validateVisibleItems()
{
    for (ZBToolbarItem* item : mItems)
        item->validate();
}

void ZBToolbar::showEvent(QShowEvent* event)
{
    QToolBar::showEvent(event);
    // Validating at once spares the items from showing an outdated state until the first tick, 300
    // ms later.
    validateVisibleItems();
    mValidator->start();
}

void ZBToolbar::contextMenuEvent(QContextMenuEvent* event)
{
    if (!mAllowsUserCustomization) {
        QToolBar::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* small = menu.addAction(sheetText("small", "Use Small Size"));
    small->setCheckable(true);
    small->setChecked(mSizeMode == kToolbarSizeModeSmall);
    menu.addSeparator();
    QAction* customize = menu.addAction(sheetText("menu", "Customize Toolbar…"));
    QAction* chosen = menu.exec(event->globalPos());
    // Triggering a checkable action flips it first, so isChecked() is already the wanted state:
    // from small size it reads false and selects regular. A dismissed menu gives null, which
    // matches neither action.
    if (chosen == small)
        setSizeMode(small->isChecked() ? kToolbarSizeModeSmall : kToolbarSizeModeRegular);
    else if (chosen == customize)
        runCustomizationPalette();
    event->accept();
}

QDialog* ZBToolbar::runCustomizationPalette()
{
    auto* sheet = new ZBToolbarCustomizeSheet(this);
    QDialog* dialog = sheet->dialog();
    // The sheet object lives until this callback, which frees it after Cancel as well as Done.
    // apply() has to run first because it reads the chosen sizes from the dialog's controls.
    beginSheet(dialog, window(), [sheet](int code) {
        if (code == QDialog::Accepted)
            sheet->apply();
        sheet->dialog()->deleteLater();
        delete sheet;
    });
    return dialog;
}

// ---- ZBToolbarController

ZBToolbarController::ZBToolbarController() = default;
ZBToolbarController::~ZBToolbarController() = default;

ZBToolbar* ZBToolbarController::setupWithIdentifier_forWindow(const QString& identifier, QWidget* window)
{
    ZBToolbar* bar = ZBToolbar::initWithIdentifier_controller(identifier, this);
    // This must precede the configuration below: setAllItemsSizeMode() does nothing while mToolbar
    // is unset.
    mToolbar = bar;
    bar->setAllowsUserCustomization(true);
    bar->setAutosavesConfiguration(true);
    const PlistValue stored =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(ZBToolbar::configurationKey(identifier));
    // Autosaving is already on, so the default set is stored as soon as it is used for the first
    // time.
    if (const PlistDict* configuration = stored.dict())
        bar->setConfigurationFromDictionary(*configuration);
    else
        bar->setItemIdentifiers(toolbarDefaultItemIdentifiers(bar));
    // A main window takes the toolbar into its top area. In another window it becomes the first
    // widget of a box layout, is added to any other layout, or stays a plain child if there is
    // none. Without a window it has no parent.
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->addToolBar(Qt::TopToolBarArea, bar);
    } else if (window) {
        bar->setParent(window);
        if (auto* box = qobject_cast<QBoxLayout*>(window->layout()))
            box->insertWidget(0, bar);
        else if (window->layout())
            window->layout()->addWidget(bar);
        bar->show();
    }
    setAllItemsSizeMode(bar->sizeMode());
    return bar;
}

void ZBToolbarController::setupToolItem_withView_action_target(ZBToolbarItem* item, QWidget* view,
                                                               const QString& action, ZResponder* target)
{
    // The view is set even when the action is empty; such an item just sends nothing.
    item->setView(view);
    if (action.isEmpty())
        return;
    item->setAction_target(action, target);
    setActionName(view, action);
    // A segmented control made in code gets its validation items now, with the action.
    if (auto* segments = dynamic_cast<ZBValidatableSegmentedControl*>(view)) {
        segments->awakeFromNib();
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(view)) {
        // The button is the context of the connection, which therefore ends with it. The target is
        // kept as a plain pointer and has to outlive the button; without a target, the action goes
        // through sendAction().
        connect(button, &QAbstractButton::clicked, button, [button, action, target] {
            if (target)
                target->performAction(action, button);
            else
                sendAction(action, button, button);
        });
    }
}

void ZBToolbarController::setAllItemsSizeMode(int sizeMode)
{
    if (!mToolbar)
        return;
    for (ZBToolbarItem* item : mToolbar->items())
        item->resetViewSizeForMode(sizeMode);
}

// ---- the customisation sheet

ZBToolbarCustomizeSheet::ZBToolbarCustomizeSheet(ZBToolbar* toolbar) : mToolbar(toolbar), mDialog(new QDialog)
{
    // The sheet works on this copy, so the toolbar does not change until apply().
    mIdentifiers = toolbar->itemIdentifiers();
    if (toolbar->controller())
        mAllowed = toolbar->controller()->toolbarAllowedItemIdentifiers(toolbar);
    // The standard items are offered even if the controller does not list them, and are not
    // doubled if it does.
    for (const QString& standard :
         {kToolbarSeparatorItemIdentifier, kToolbarSpaceItemIdentifier, kToolbarFlexibleSpaceItemIdentifier})
        if (!mAllowed.contains(standard))
            mAllowed << standard;

    mDialog->setWindowTitle(sheetText("title", "Customize Toolbar"));
    auto* outer = new QVBoxLayout(mDialog);
    auto* lists = new QHBoxLayout;
    outer->addLayout(lists);

    auto* allowedColumn = new QVBoxLayout;
    allowedColumn->addWidget(new QLabel(sheetText("allowed", "Items you can add:")));
    auto* allowed = new QListWidget;
    // The tags are how the other methods find the controls again: 10 the allowed list, 11 the
    // toolbar's list, 30 the size and 31 the display choice. A changed tag must change there too.
    setTag(allowed, 10);
    for (const QString& identifier : mAllowed) {
        auto* row = new QListWidgetItem(paletteLabelFor(identifier), allowed);
        // The row shows a palette label, so the identifier travels along as data for
        // addSelectedAllowedItem().
        row->setData(Qt::UserRole, identifier);
    }
    allowedColumn->addWidget(allowed);
    lists->addLayout(allowedColumn);

    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    const struct {
        long tag;
        const char* key;
        const char* english;
    } moves[] = {{20, "add", "Add →"}, {21, "remove", "← Remove"}, {22, "up", "Move Up"}, {23, "down", "Move Down"}};
    for (const auto& m : moves) {
        auto* b = new QPushButton(sheetText(m.key, m.english));
        setTag(b, m.tag);
        // Without this, a focused button in a dialog would take the Return key from Done.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        QObject::connect(b, &QPushButton::clicked, mDialog, [this, tag = m.tag] {
            if (tag == 20)
                addSelectedAllowedItem();
            else if (tag == 21)
                removeSelectedItem();
            else
                moveSelectedItem(tag == 22 ? -1 : 1);
        });
    }
    buttons->addStretch();
    lists->addLayout(buttons);

    auto* itemsColumn = new QVBoxLayout;
    itemsColumn->addWidget(new QLabel(sheetText("items", "Items in the toolbar:")));
    auto* items = new QListWidget;
    setTag(items, 11);
    itemsColumn->addWidget(items);
    lists->addLayout(itemsColumn);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(sheetText("size", "Size:")));
    auto* size = new QComboBox;
    setTag(size, 30);
    size->addItem(sheetText("regular", "Regular"), 1);
    size->setItemData(0, qlonglong(1), kTagRole);
    size->addItem(sheetText("smallSize", "Small"), 2);
    size->setItemData(1, qlonglong(2), kTagRole);
    // Any size mode other than small appears as Regular, and accepting the sheet then sets it as
    // such.
    size->setCurrentIndex(toolbar->sizeMode() == kToolbarSizeModeSmall ? 1 : 0);
    bottom->addWidget(size);
    // The display choice exists only if the controller supports it; apply() and displayMode() take
    // its absence as the sign to leave the mode alone.
    if (toolbar->controller() && toolbar->controller()->supportsDisplayModes()) {
        bottom->addWidget(new QLabel(sheetText("show", "Show:")));
        auto* display = new QComboBox;
        setTag(display, 31);
        display->addItem(sheetText("iconAndLabel", "Icon and Text"));
        display->setItemData(0, qlonglong(kToolbarDisplayModeIconAndLabel), kTagRole);
        display->addItem(sheetText("iconOnly", "Icon Only"));
        display->setItemData(1, qlonglong(kToolbarDisplayModeIconOnly), kTagRole);
        display->setCurrentIndex(toolbar->displayMode() == kToolbarDisplayModeIconAndLabel ? 0 : 1);
        bottom->addWidget(display);
    }
    auto* defaults = new QPushButton(sheetText("default", "Use Default Set"));
    setTag(defaults, 24);
    defaults->setAutoDefault(false);
    QObject::connect(defaults, &QPushButton::clicked, mDialog, [this] { useDefaultSet(); });
    bottom->addWidget(defaults);
    bottom->addStretch();
    auto* cancel = new QPushButton(sheetText("cancel", "Cancel"));
    setTag(cancel, 2);
    QObject::connect(cancel, &QPushButton::clicked, mDialog, &QDialog::reject);
    bottom->addWidget(cancel);
    auto* done = new QPushButton(sheetText("done", "Done"));
    setTag(done, 1);
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, mDialog, &QDialog::accept);
    bottom->addWidget(done);
    outer->addLayout(bottom);
    refill(-1);
}

ZBToolbarCustomizeSheet::~ZBToolbarCustomizeSheet() = default;

QString ZBToolbarCustomizeSheet::paletteLabelFor(const QString& identifier)
{
    if (identifier == kToolbarSeparatorItemIdentifier)
        return sheetText("separator", "Separator");
    if (identifier == kToolbarSpaceItemIdentifier)
        return sheetText("space", "Space");
    if (identifier == kToolbarFlexibleSpaceItemIdentifier)
        return sheetText("flexibleSpace", "Flexible Space");
    // An item already in the toolbar answers for itself, which avoids making another one just for
    // its label.
    if (mToolbar)
        if (ZBToolbarItem* item = mToolbar->toolbarItem_WithIdentifier(identifier))
            return item->paletteLabel();
    if (mToolbar && mToolbar->controller()) {
        // An item made only to be shown in the palette.
        std::unique_ptr<ZBToolbarItem> probe(
            mToolbar->controller()->toolbar_itemForItemIdentifier_willBeInsertedIntoToolbar(mToolbar, identifier,
                                                                                            false));
        // The probe is destroyed on return, so only its label survives. If the controller makes no
        // item, the bare identifier serves as label.
        if (probe)
            return probe->paletteLabel();
    }
    return identifier;
}

int ZBToolbarCustomizeSheet::sizeMode() const
{
    return int(selected_Tag(viewWithTag(mDialog, 30)));
}

int ZBToolbarCustomizeSheet::displayMode() const
{
    if (QWidget* display = viewWithTag(mDialog, 31))
        return int(selected_Tag(display));
    return mToolbar ? mToolbar->displayMode() : kToolbarDisplayModeDefault;
}

void ZBToolbarCustomizeSheet::refill(int selectRow)
{
    auto* items = static_cast<QListWidget*>(viewWithTag(mDialog, 11));
    // Rows are rebuilt from mIdentifiers, so a row number is always an index into it. Clearing
    // loses the selection, which is why callers pass the row to select; -1 selects none.
    items->clear();
    for (const QString& identifier : mIdentifiers) {
        auto* row = new QListWidgetItem(paletteLabelFor(identifier), items);
        row->setData(Qt::UserRole, identifier);
    }
    if (selectRow >= 0 && selectRow < items->count())
        items->setCurrentRow(selectRow);
}

void ZBToolbarCustomizeSheet::selectAllowedRow(int row)
{
    static_cast<QListWidget*>(viewWithTag(mDialog, 10))->setCurrentRow(row);
}

void ZBToolbarCustomizeSheet::selectItemRow(int row)
{
    static_cast<QListWidget*>(viewWithTag(mDialog, 11))->setCurrentRow(row);
}

void ZBToolbarCustomizeSheet::addSelectedAllowedItem()
{
    auto* allowed = static_cast<QListWidget*>(viewWithTag(mDialog, 10));
    auto* items = static_cast<QListWidget*>(viewWithTag(mDialog, 11));
    const QListWidgetItem* row = allowed->currentItem();
    if (!row)
        return;
    const QString identifier = row->data(Qt::UserRole).toString();
    // An item shows once; spaces and separators as often as wanted.
    if (!isStandardItem(identifier) && mIdentifiers.contains(identifier))
        return;
    // The new item goes after the selected row, or to the end without a selection: with row 1
    // selected it lands at 2. It is then selected itself, so repeated additions follow one
    // another.
    const int at = items->currentRow() >= 0 ? items->currentRow() + 1 : int(mIdentifiers.size());
    mIdentifiers.insert(at, identifier);
    refill(at);
}

void ZBToolbarCustomizeSheet::removeSelectedItem()
{
    auto* items = static_cast<QListWidget*>(viewWithTag(mDialog, 11));
    const int row = items->currentRow();
    if (row < 0 || row >= mIdentifiers.size())
        return;
    mIdentifiers.removeAt(row);
    // The selection stays at the same place, or moves up if the last row went: removing row 2 of
    // three selects row 1. Removing the only row gives -1, no selection.
    refill(std::min(row, int(mIdentifiers.size()) - 1));
}

void ZBToolbarCustomizeSheet::moveSelectedItem(int delta)
{
    auto* items = static_cast<QListWidget*>(viewWithTag(mDialog, 11));
    const int row = items->currentRow();
    const int to = row + delta;
    // The row needs its own check: with nothing selected it is -1, and moving down would give 0, a
    // valid destination.
    if (row < 0 || to < 0 || to >= mIdentifiers.size())
        return;
    mIdentifiers.move(row, to);
    refill(to);
}

void ZBToolbarCustomizeSheet::useDefaultSet()
{
    // Only the list of items is reset; the size and display choices stay as the user left them.
    // Without a controller the list is merely shown again.
    if (mToolbar && mToolbar->controller())
        mIdentifiers = mToolbar->controller()->toolbarDefaultItemIdentifiers(mToolbar);
    refill(-1);
}

void ZBToolbarCustomizeSheet::apply()
{
    if (!mToolbar)
        return;
    // The items come first, so that the size and display modes set afterwards also reach those
    // just made.
    mToolbar->setItemIdentifiers(mIdentifiers);
    mToolbar->setSizeMode(sizeMode());
    if (viewWithTag(mDialog, 31))
        mToolbar->setDisplayMode(displayMode());
}
