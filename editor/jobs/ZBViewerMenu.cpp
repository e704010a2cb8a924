/*
 * Interprets viewer names and builds the menus that offer them. A name is an application or
 * carries a "menu", "shell" or "script" prefix. Both menus keep the items they had at awakeFromNib
 * and add the viewers from an installed list source behind them, rebuilding before they are shown
 * when the source's version number differs from the one last built. ZBViewerMenu also keeps a
 * check mark on one item, which it must give up before a rebuild deletes that item.
 */
#include "ZBViewerMenu.h"

#include "ZBJobDocument.h"
#include "ZJobHandler.h"
#include "ZResponder.h"

#include <QAction>
#include <QPointer>

namespace {

QString& defaultViewer()
{
    static QString name = kPreviewerName;
    return name;
}

std::function<std::optional<QStringList>()>& viewerList()
{
    static std::function<std::optional<QStringList>()> list;
    return list;
}

std::function<uint32_t()>& viewerVersion()
{
    static std::function<uint32_t()> version;
    return version;
}

// A QPointer turns null when the menu is destroyed, so the shared accessors return null then and
// no dangling pointer.
QPointer<ZBShowMenu>& sharedShow()
{
    static QPointer<ZBShowMenu> menu;
    return menu;
}

QPointer<ZBViewerMenu>& sharedViewer()
{
    static QPointer<ZBViewerMenu> menu;
    return menu;
}

uint32_t currentVersion()
{
    return viewerVersion() ? viewerVersion()() : 0;
}

}  // namespace

// Splits a name into its kind and what follows the prefix, ignoring the prefix's case. One pair of
// matching quotes is removed: shell "open x" gives kViewerShell and open x. Two quotes with
// nothing between them stay, as the rest must have at least 3 characters. A name without a prefix
// is an application and is returned whole.
int viewerNameKind(const QString& name, QString* outRest)
{
    static const struct {
        const char* prefix;
        int kind;
    } prefixes[] = {{"menu ", kViewerMenu}, {"shell ", kViewerShell}, {"script ", kViewerScript}};
    for (const auto& p : prefixes) {
        const QString prefix = QString::fromLatin1(p.prefix);
        if (name.startsWith(prefix, Qt::CaseInsensitive)) {
            QString rest = name.mid(prefix.size());
            if (rest.size() >= 3 &&
                ((rest.startsWith('"') && rest.endsWith('"')) || (rest.startsWith('\'') && rest.endsWith('\''))))
                rest = rest.mid(1, rest.size() - 2);
            if (outRest)
                *outRest = rest;
            return p.kind;
        }
    }
    if (outRest)
        *outRest = name;
    return kViewerApplication;
}

QString defaultViewerName()
{
    return defaultViewer();
}

// A null name leaves the default alone, but an empty one that is not null is stored.
void setDefaultViewerName(const QString& name)
{
    if (!name.isNull())
        defaultViewer() = name;
}

// Maps special spellings to the names used elsewhere: empty means the current default, ":gVlv" the
// previewer and a single space no viewer. Other names pass unchanged.
QString normalizeViewerName(const QString& name)
{
    if (name.isEmpty())
        return defaultViewerName();
    if (name == QLatin1String(":gVlv"))
        return kPreviewerName;
    if (name == QLatin1String(" "))
        return kNoViewerName;
    return name;
}

// The menus compare version numbers, not lists, so a changed list goes unnoticed until the version
// function returns another number.
void setViewerListSource(std::function<std::optional<QStringList>()> list, std::function<uint32_t()> version)
{
    viewerList() = std::move(list);
    viewerVersion() = std::move(version);
}

// ---- the Show menu

ZBShowMenu::ZBShowMenu(const QString& title, QWidget* parent) : QMenu(title, parent)
{
    // Qt emits aboutToShow before the menu appears, so the user sees the rebuilt items.
    connect(this, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
}

ZBShowMenu::~ZBShowMenu() = default;

ZBShowMenu* ZBShowMenu::sharedShowMenu()
{
    return sharedShow();
}

bool ZBShowMenu::isValidViewer(const QString& name)
{
    if (name.startsWith(QLatin1String("menu ")) || name.startsWith(QLatin1String("shell ")) ||
        name.startsWith(QLatin1String("script ")))
        return true;
    return findViewerApplication(name) != nullptr;
}

void ZBShowMenu::storeViewerName_forTag(const QString& name, int tag)
{
    for (QAction* a : actions())
        if (a->property("tag").toInt() == tag && !a->isSeparator())
            a->setData(name);
}

// The stored name goes first because an item's visible title may differ from the viewer it stands
// for; the title serves just for items without one.
QString ZBShowMenu::viewerNameForItem(const QAction* item) const
{
    if (!item)
        return QString();
    if (item->data().typeId() == QMetaType::QString)
        return item->data().toString();
    return item->text();
}

void ZBShowMenu::awakeFromNib()
{
    sharedShow() = this;
    // The actions present now become the fixed part, so they must be added before this call.
    // Whatever comes later sits behind this count and is deleted at the next rebuild.
    mFixedItems = int(actions().size());
    mAction = QStringLiteral("showUsingMenu:");
    storeViewerName_forTag(kPreviewerName, 1);
}

void ZBShowMenu::menuNeedsUpdate()
{
    updateIfRequired();
}

void ZBShowMenu::setupViewerMenuItems()
{
    QList<QAction*> items = actions();
    // With 3 fixed items and 5 viewers this deletes indexes 7 down to 3. Names that
    // itemForViewerName appended go with them.
    for (int i = int(items.size()) - 1; i >= mFixedItems; --i) {
        removeAction(items[i]);
        delete items[i];
    }
    items = actions();
    QStringList fixedNames;
    for (QAction* a : items)
        if (!a->isSeparator()) {
            setActionName(a, mAction);
            fixedNames.append(viewerNameForItem(a));
        }
    if (viewerList()) {
        if (const std::optional<QStringList> viewers = viewerList()()) {
            for (const QString& v : *viewers) {
                // A viewer the fixed items already offer ("Galvora") is not listed twice.
                if (fixedNames.contains(v, Qt::CaseInsensitive) || !isValidViewer(v))
                    continue;
                QAction* a = newActionItem(v, mAction, 0, this);
                addAction(a);
            }
        }
    }
    // Recorded even when the source gave no list, so the menu is not rebuilt at each opening until
    // the version changes.
    mMenuVersion = currentVersion();
}

void ZBShowMenu::updateIfRequired()
{
    if (mMenuVersion != currentVersion())
        setupViewerMenuItems();
}

// ---- the viewer menu

ZBViewerMenu::ZBViewerMenu(const QString& title, QWidget* parent) : ZBShowMenu(title, parent) {}

ZBViewerMenu::~ZBViewerMenu() = default;

ZBViewerMenu* ZBViewerMenu::sharedViewerMenu()
{
    return sharedViewer();
}

void ZBViewerMenu::awakeFromNib()
{
    mFixedItems = int(actions().size());
    mCheckedItem = nullptr;
    mAction = QStringLiteral("applyViewerMenu:");
    // Registers itself here and does not call the base method, which would replace the shared Show
    // menu with this one.
    sharedViewer() = this;
    storeViewerName_forTag(kPreviewerName, 1);
    storeViewerName_forTag(kNoViewerName, 2);
}

void ZBViewerMenu::setupViewerMenuItems()
{
    // Unchecked and forgotten before the base class deletes the added items, since the checked one
    // may be among them and the pointer would dangle. After a rebuild no item is checked until
    // checkViewerName is called.
    if (mCheckedItem)
        setItemState(mCheckedItem, 0);
    mCheckedItem = nullptr;
    ZBShowMenu::setupViewerMenuItems();
}

// Searches the stored names exactly first, so an item whose title differs from its viewer is still
// found, then the titles without regard to case. A name matching neither gets an item of its own,
// so a document's unlisted viewer can be shown as checked. Null yields no item.
QAction* ZBViewerMenu::itemForViewerName(const QString& name)
{
    if (name.isNull())
        return nullptr;
    for (QAction* a : actions())
        if (a->data().typeId() == QMetaType::QString && a->data().toString() == name)
            return a;
    for (QAction* a : actions())
        if (!a->isSeparator() && a->text().compare(name, Qt::CaseInsensitive) == 0)
            return a;
    QAction* a = newActionItem(name, mAction, 0, this);
    addAction(a);
    return a;
}

// Moves the mark so that at most one item carries it; a null name just removes it.
void ZBViewerMenu::checkViewerName(const QString& name)
{
    if (mCheckedItem) {
        setItemState(mCheckedItem, 0);
        mCheckedItem = nullptr;
    }
    mCheckedItem = itemForViewerName(name);
    if (mCheckedItem)
        setItemState(mCheckedItem, 1);
}

// Copies titles, separators and stored viewer names, but neither the action names nor the check
// mark, which the owner of the target menu has to set.
void ZBViewerMenu::duplicateToMenu(QMenu* menu) const
{
    for (QAction* a : actions()) {
        if (a->isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction* copy = menu->addAction(a->text());
        if (a->data().typeId() == QMetaType::QString)
            copy->setData(a->data());
    }
}
