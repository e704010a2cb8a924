// The base of the button menus, the plain menu button and the variety menu.
#include "ZBButtonMenu.h"

#include "ZApplication.h"
#include "ZBDocument.h"
#include "ZBFindGlue.h"
#include "ZBEditView.h"
#include "ZDocumentController.h"
#include "ZMenuUtils.h"
#include "ZTag.h"
#include "ZTextPrefLists.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>

// Builds the control as a single momentary segment at index 0, which the subclasses' menus all
// hang on. The menu opens from the button's pressed signal, not from a completed click, and the
// modifier keys are queried at that moment because the signal carries none.
ZBButtonMenu::ZBButtonMenu(QWidget* parent) : ZBValidatableSegmentedControl(Tracking::Momentary, parent)
{
    addSegment(QString(), 0);
    if (QToolButton* b = segmentButton(0)) {
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAutoRaise(false);
        connect(b, &QToolButton::pressed, this, [this] { mouseDown(QGuiApplication::queryKeyboardModifiers()); });
    }
}

ZBButtonMenu::~ZBButtonMenu() = default;

void ZBButtonMenu::setMenu(QMenu* menu)
{
    mMenu = menu;
    // The window flags are passed along because setParent without them would clear the popup flags
    // and turn the menu into an embedded child widget.
    if (menu && menu->parent() != this)
        menu->setParent(this, menu->windowFlags());
}

void ZBButtonMenu::setDocument(ZBDocument* document)
{
    mDocument = document;
}

void ZBButtonMenu::mouseDown(Qt::KeyboardModifiers modifiers)
{
    if (!mMenu)
        return;
    // Stored before setupItems, since a subclass may read pressModifiers() while it rebuilds its
    // items.
    mPressModifiers = modifiers;
    setupItems();
    popUpMenu();
}

void ZBButtonMenu::popUpMenu()
{
    popUpMenu_forSegment(mMenu, 0);
}

// Works on a copy of the action list, so removals do not shift the index: with 2 static items out
// of 5, the actions at 2, 3 and 4 go. An action is deleted only when the menu or this control is
// its parent; one owned elsewhere is merely taken out.
void ZBButtonMenu::putbackItems()
{
    if (!mMenu)
        return;
    const QList<QAction*> items = mMenu->actions();
    for (qsizetype i = qsizetype(std::max<int64_t>(0, mStaticItemCount)); i < items.size(); ++i) {
        mMenu->removeAction(items[i]);
        if (items[i]->parent() == mMenu || items[i]->parent() == this)
            delete items[i];
    }
}

// A document set explicitly wins over the one found through the window. Null comes back when there
// is no window or its document is not a ZBDocument, so callers must cope with that.
ZBDocument* ZBButtonMenu::targetDocument() const
{
    if (mDocument)
        return mDocument;
    if (!window())
        return nullptr;
    return dynamic_cast<ZBDocument*>(ZDocumentController::sharedDocumentController()->documentForWindow(window()));
}

ZBEditView* ZBButtonMenu::targetEditView() const
{
    return editViewOfDocument(targetDocument());
}

void ZBButtonMenu::recursive_SetTargets_forMenu(ZResponder* target, QMenu* menu)
{
    if (!menu || !target)
        return;
    for (QAction* item : menu->actions()) {
        if (item->menu())
            recursive_SetTargets_forMenu(target, item->menu());
        const QString action = actionName(item);
        // An item that already has a target keeps it, so a later call with another view does not
        // redirect items set earlier.
        if (!action.isEmpty() && !actionTarget(item) && target->respondsToAction(action))
            setActionTarget(item, target);
    }
}

void ZBButtonMenu::setTargetsToEditView()
{
    recursive_SetTargets_forMenu(targetEditView(), mMenu);
}

void ZBButtonMenu::recursive_ValidateMenu(QMenu* menu, QWidget* start)
{
    if (!menu)
        return;
    for (QAction* item : menu->actions()) {
        if (item->menu())
            recursive_ValidateMenu(item->menu(), start);
        // Items without an action name, such as separators, keep their enabled state.
        if (!actionName(item).isEmpty())
            validateActionItem(item, start);
    }
}

void ZBButtonMenu::validateMenu()
{
    recursive_ValidateMenu(mMenu, targetEditView());
}

void ZBButtonMenu::validateItemView()
{
    setEnabled_forSegment(mMenu != nullptr, 0);
}

QAction* ZBButtonMenu::addOwnItem(const QString& title, const QString& action, long tag)
{
    QString shown = title;
    // Qt takes a single ampersand as a mnemonic mark, so "R&D" is passed as "R&&D" to show as
    // "R&D".
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    QAction* item = newActionItem(shown, action, tag, mMenu);
    setActionTarget(item, this);
    mMenu->addAction(item);
    return item;
}

// ---- ZBMenuButton

void ZBMenuButton::setupItems()
{
    if (!menu())
        return;
    // A zero count marks the first press: all the items present then are the designed ones, and
    // their targets are set just this once.
    if (mStaticItemCount == 0) {
        mStaticItemCount = menu()->actions().size();
        setTargetsToEditView();
    }
    validateMenu();
}

// ---- ZBVarietyMenu

ZBVarietyMenu::ZBVarietyMenu(QWidget* parent) : ZBButtonMenu(parent) {}

void ZBVarietyMenu::awakeFromNib()
{
    mStaticItemCount = menu() ? menu()->actions().size() : 0;
}

void ZBVarietyMenu::setupItems()
{
    // Must come first, or the copies from the previous press would pile up in the menu.
    putbackItems();
    validateMenu();
    QMenu* m = menu();
    if (!m)
        return;
    for (const PlistValue& entry : varietyMenuPref().list()) {
        const QString* path = entry.string();
        // Entries that are not strings, or whose path finds no item, are skipped without ending
        // the loop.
        if (QAction* item = path ? menuItemForPath(*path, nullptr) : nullptr) {
            // The copy shows the item's key; the main menu's item answers it.
            if (QAction* copy = copyMenuItemInto(item, m, false))
                copy->setShortcutContext(Qt::WidgetShortcut);
        }
    }
}

void ZBVarietyMenu::popUpMenu()
{
    QMenu* m = menu();
    if (!m)
        return;
    // The items are validated from the edit view as the menu shows.
    if (ZBEditView* view = targetEditView())
        m->setProperty("zbStartWidget", QVariant::fromValue(static_cast<QWidget*>(view)));
    // Validated again here because setupItems validated the menu before it added the copies.
    recursive_ValidateMenu(m, targetEditView());
    popUpMenu_atPoint_forSegment(m, QCursor::pos(), 0);
}
