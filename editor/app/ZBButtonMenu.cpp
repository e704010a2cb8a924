// The base of the button menus, the plain menu button and the variety menu.
#include "ZBButtonMenu.h"

#include "ZApplication.h"
#include "ZBDocument.h"
#include "ZBFindGlue.h"
#include "ZBEditView.h"
#include "ZDocumentController.h"
#include "ZTag.h"
#include "ZTextPrefLists.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>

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
    mPressModifiers = modifiers;
    setupItems();
    popUpMenu();
}

void ZBButtonMenu::popUpMenu()
{
    popUpMenu_forSegment(mMenu, 0);
}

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
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    QAction* item = newActionItem(shown, action, tag, mMenu);
    setActionTarget(item, this);
    mMenu->addAction(item);
    return item;
}

QString ZBButtonMenu::menuTitleFromText(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral(" ");
    QString s = text;
    while (s.contains(QLatin1String("  ")))
        s.replace(QLatin1String("  "), QLatin1String(" "));
    while (s.contains(QLatin1String("\t\t")))
        s.replace(QLatin1String("\t\t"), QLatin1String("\t"));
    if (s.startsWith(u' '))
        s.remove(0, 1);
    for (QChar& c : s) {
        switch (c.unicode()) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029: c = QChar(0x23CE); break;
        case 0xFFFC: c = QChar(0x25B1); break;
        case 0x09: c = QChar(0x21E5); break;
        default:
            if (c.unicode() < 0x20)
                c = QChar(0x25C6);
        }
    }
    return s.isEmpty() ? QStringLiteral(" ") : s;
}

// ---- ZBMenuButton

void ZBMenuButton::setupItems()
{
    if (!menu())
        return;
    if (mStaticItemCount == 0) {
        mStaticItemCount = menu()->actions().size();
        setTargetsToEditView();
    }
    validateMenu();
}

// ---- ZBVarietyMenu

namespace {

QString plainMenuTitle(const QAction* item)
{
    QString title = item->text();
    title.remove(QLatin1Char('&'));
    return title;
}

QAction* varietyItemWithTitle(QMenu* menu, const QString& title)
{
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && plainMenuTitle(a) == title)
            return a;
    for (QAction* a : menu->actions())
        if (QAction* found = varietyItemWithTitle(a->menu(), title))
            return found;
    return nullptr;
}

}  // namespace

ZBVarietyMenu::ZBVarietyMenu(QWidget* parent) : ZBButtonMenu(parent) {}

void ZBVarietyMenu::awakeFromNib()
{
    mStaticItemCount = menu() ? menu()->actions().size() : 0;
}

QAction* ZBVarietyMenu::menuItemForPath(const QString& path, bool* enabled)
{
    ZApplication* app = ZApplication::shared();
    QMenu* root = app ? app->mainMenu() : nullptr;
    if (!root || path.isEmpty())
        return nullptr;
    if (QAction* whole = varietyItemWithTitle(root, path)) {
        if (enabled)
            *enabled = whole->isEnabled();
        return whole;
    }
    const QString separator = QStringLiteral(" : ");
    if (!path.contains(separator))
        return nullptr;
    QStringList parts = path.split(separator);
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    if (parts.size() < 2)
        return nullptr;
    bool on = true;
    QMenu* current = root;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* a : current->actions())
            if (!a->isSeparator() && plainMenuTitle(a) == parts[i]) {
                found = a;
                break;
            }
        if (!found)
            return nullptr;
        on = on && found->isEnabled();
        if (i == parts.size() - 1) {
            if (enabled)
                *enabled = on;
            return found;
        }
        current = found->menu();
        if (!current)
            return nullptr;
    }
    return nullptr;
}

QAction* ZBVarietyMenu::copyMenuItemInto(QAction* item, QMenu* menu, bool noAutoenable)
{
    if (!item || !menu)
        return nullptr;
    if (item->isSeparator())
        return menu->addSeparator();
    QAction* copy = newActionItem(item->text(), actionName(item), tagOf(item), menu);
    copy->setShortcut(item->shortcut());
    copy->setShortcutContext(Qt::WidgetShortcut);
    setActionTarget(copy, actionTarget(item));
    copy->setData(item->data());
    copy->setCheckable(item->isCheckable());
    copy->setChecked(item->isChecked());
    setItemState(copy, itemState(item));
    copy->setFont(item->font());
    copy->setIcon(item->icon());
    if (QMenu* source = item->menu()) {
        // The source fills itself as it would before it shows.
        emit source->aboutToShow();
        auto* sub = new QMenu(menu);
        sub->setProperty("zbNoAutoenable", noAutoenable || source->property("zbNoAutoenable").toBool());
        for (QAction* a : source->actions())
            copyMenuItemInto(a, sub, noAutoenable);
        copy->setMenu(sub);
    } else if (actionName(item).isEmpty()) {
        copy->setEnabled(false);
    }
    menu->addAction(copy);
    return copy;
}

void ZBVarietyMenu::setupItems()
{
    putbackItems();
    validateMenu();
    QMenu* m = menu();
    if (!m)
        return;
    for (const PlistValue& entry : varietyMenuPref().list()) {
        const QString* path = entry.string();
        if (QAction* item = path ? menuItemForPath(*path, nullptr) : nullptr)
            copyMenuItemInto(item, m, false);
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
    recursive_ValidateMenu(m, targetEditView());
    popUpMenu_atPoint_forSegment(m, QCursor::pos(), 0);
}
