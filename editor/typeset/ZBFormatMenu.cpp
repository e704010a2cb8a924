/*
 * Fills menus with the TeX formats of the format tree and marks the current one. One controller
 * class serves both the format menu and the popup of a button; for a popup, item 0 is the button's
 * title and survives rebuilding. Items carry their format as data, which is how marking and
 * choosing find it again. Building discards the old items and their marks, so markTeXFormat has to
 * follow it. The controller of the newest format menu is the main one, and its version number
 * tells other controllers when they are stale.
 */
#include "ZBFormatMenu.h"

#include "ZBTeXBinPath.h"
#include "ZFormat.h"
#include "ZResponder.h"

#include <QAction>
#include <QPushButton>

#include <map>

Q_DECLARE_METATYPE(ZBTeXFormatRef)

namespace {

ZBFormatMenuController* gMainController = nullptr;

const PlistDict& formatRenameTable()
{
    // Read once at first use and kept until the program ends; without a dictionary in the resource
    // nothing is renamed.
    static const PlistDict table = [] {
        const PlistValue v = shellTeXGroupsResource(QStringLiteral("rename"));
        return v.dict() ? *v.dict() : PlistDict();
    }();
    return table;
}

void collectFormatsByTitle(const std::vector<ZFormatMenuNode>& nodes, std::map<QString, ZBTeXFormatRef>* out)
{
    for (const ZFormatMenuNode& n : nodes) {
        // emplace keeps the first format met for a title, in depth-first order; later ones of the
        // same title are ignored.
        if (n.format)
            out->emplace(n.format->title(), n.format);
        else
            collectFormatsByTitle(n.items, out);
    }
}

// The submenu items leading from the menu down to the item, the item last.
bool findPath(QMenu* menu, const std::function<bool(QAction*)>& matches, std::vector<QAction*>* path, int from = 0)
{
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = from; i < actions.size(); ++i) {
        QAction* a = actions[i];
        path->push_back(a);
        if (a->menu()) {
            if (findPath(a->menu(), matches, path))
                return true;
        } else if (matches(a)) {
            return true;
        }
        // A branch that fails takes back what it pushed, so on success the path holds just the
        // submenu holders and the item.
        path->pop_back();
    }
    return false;
}

void removeItems(QMenu* menu, int from)
{
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = from; i < actions.size(); ++i) {
        QAction* a = actions[i];
        menu->removeAction(a);
        // A submenu's own action is a child of that submenu and goes with it, which is why only
        // actions whose parent is this menu are deleted below.
        if (QMenu* sub = a->menu())
            sub->deleteLater();
        if (a->parent() == menu)
            delete a;
    }
}

}  // namespace

ZBTeXFormatRef formatOfMenuItem(const QAction* item)
{
    if (!item)
        return nullptr;
    const QVariant v = item->data();
    return v.canConvert<ZBTeXFormatRef>() ? v.value<ZBTeXFormatRef>() : nullptr;
}

QString formatDisplayTitle(const QString& text)
{
    if (const QString* renamed = formatRenameTable().string_ForKey(text))
        return *renamed;
    if (ZBTeXGroupList* list = shellTeXGroupListHolder().shellTeXGroupList()) {
        // The first group's prefix is dropped: if that group is named "Main", "Main:latex" becomes
        // "latex", while "Main" alone stays as it is. "Main:" becomes empty, and
        // addFormatMenuItems leaves out a submenu with an empty title.
        const QString& first = list->groupAtIndex(0)->groupName();
        if (text.startsWith(first) && text.size() > first.size() && text[first.size()] == QLatin1Char(':'))
            return text.mid(first.size() + 1);
    }
    return text;
}

ZBFormatMenuController::ZBFormatMenuController(QMenu* menu, bool popUp) : mNSMenu(menu), mIsPopUp(popUp) {}

ZBFormatMenuController::~ZBFormatMenuController()
{
    // A newer format menu may have taken over the global, so it is cleared only while it still
    // points here.
    if (gMainController == this)
        gMainController = nullptr;
}

ZBFormatMenuController* ZBFormatMenuController::mainFormatMenuController()
{
    return gMainController;
}

QAction* ZBFormatMenuController::newFormatMenuItem(const ZBTeXFormatRef& format, bool targeted, QObject* parent)
{
    QString title = format->title();
    if (!format->kanjiOptions().isEmpty()) {
        const QStringList parts = format->kanjiOptions().split(QLatin1Char('|'));
        QStringList shown;
        // The order shown is that of this list, not of the options: "utf8|sjis" on platex gives
        // "platex (sjis, utf8)". Other options are not shown, and with none of the three the title
        // stays plain.
        for (const char* opt : {"sjis", "euc", "utf8"}) {
            if (parts.contains(QString::fromLatin1(opt)))
                shown.append(QString::fromLatin1(opt));
        }
        if (!shown.isEmpty())
            title = zformat(QStringLiteral("%@ (%@)"), title, shown.join(QStringLiteral(", ")));
    }
    QAction* item = nullptr;
    // A targeted item calls this controller directly; the other kind is made by newActionItem with
    // the action's name.
    if (targeted) {
        item = new QAction(title, parent);
        setActionName(item, QStringLiteral("applyFormatMenu:"));
        QObject::connect(item, &QAction::triggered, item, [this, item] { applyFormatMenu(item); });
    } else {
        item = newActionItem(title, QStringLiteral("applyFormatMenu:"), 0, parent);
    }
    item->setData(QVariant::fromValue(format));
    return item;
}

bool ZBFormatMenuController::addFormatMenuItems(QMenu* menu, const std::vector<ZFormatMenuNode>& elements, size_t from,
                                                const std::map<QString, ZBTeXFormatRef>& exclusions, bool byIdentity)
{
    for (size_t i = from; i < elements.size(); ++i) {
        const ZFormatMenuNode& e = elements[i];
        if (e.format) {
            const auto found = exclusions.find(e.format->title());
            // By identity, only the very format in the exclusions is left out, so another format
            // sharing its title still appears. Otherwise the title alone decides.
            const bool excluded = found != exclusions.end() && (!byIdentity || found->second == e.format);
            if (!excluded)
                menu->addAction(newFormatMenuItem(e.format, mIsPopUp, menu));
            continue;
        }
        // An array: its name, then at least one element.
        if (e.items.empty())
            continue;
        const QString title = formatDisplayTitle(e.name);
        if (title.isEmpty())
            continue;
        auto* sub = new QMenu(QString(), menu);
        // The submenu is attached only once it has content; one left empty by the exclusions is
        // deleted before the parent menu ever holds it.
        if (addFormatMenuItems(sub, e.items, 0, exclusions, byIdentity)) {
            QAction* holder = menu->addMenu(sub);
            holder->setText(title);
            sub->setTitle(title);
        } else {
            delete sub;
        }
    }
    return !menu->actions().isEmpty();
}

void ZBFormatMenuController::buildFormatMenu()
{
    ++mFormatVersion;
    // A popup keeps item 0, its title.
    removeItems(mNSMenu, mIsPopUp ? 1 : 0);
    mSelectedMenuItem = nullptr;
    // The extra item is a child of a submenu that removeItems has just scheduled for deletion, so
    // the pointer must not be kept.
    mExtraMenuItem = nullptr;
    const auto tree = formatMenuTree();
    if (!tree || tree->empty())
        return;
    const ZFormatMenuNode& first = tree->front();
    std::map<QString, ZBTeXFormatRef> byTitle;
    collectFormatsByTitle(first.items, &byTitle);
    std::map<QString, ZBTeXFormatRef> favourites;
    for (const char* t : {"platex", "latex", "ptex", "tex"}) {
        const auto found = byTitle.find(QString::fromLatin1(t));
        if (found == byTitle.end())
            continue;
        mNSMenu->addAction(newFormatMenuItem(found->second, mIsPopUp, mNSMenu));
        // Formats put at the top are remembered, so that the first group's listing below does not
        // repeat them.
        favourites.insert(*found);
    }
    addFormatMenuItems(mNSMenu, first.items, 0, favourites, true);
    if (tree->size() > 1) {
        mNSMenu->addSeparator();
        // The first group's formats stand directly in the menu; the other groups become submenus,
        // without titles the first group already has when duplicates are ignored.
        addFormatMenuItems(mNSMenu, *tree, 1, ignoresTeXDuplications() ? byTitle : std::map<QString, ZBTeXFormatRef>(),
                           false);
    }
}

void ZBFormatMenuController::rebuildFormatMenu()
{
    const ZBFormatMenuController* main = gMainController;
    const uint32_t version = main ? main->formatVersion() : 0;
    if (version == mFormatVersion)
        return;
    buildFormatMenu();
    // buildFormatMenu raised this controller's own count, so the main one's number is copied over
    // it. With main at 5 and this at 2, building gives 3; left so, the next call would rebuild
    // again.
    mFormatVersion = version;
}

void ZBFormatMenuController::setFormatItemMark(QAction* item, bool on)
{
    std::vector<QAction*> path;
    if (!findPath(
            mNSMenu, [item](QAction* a) { return a == item; }, &path))
        return;
    setItemState(item, on ? 1 : 0);
    // The holders above the item get the mixed state -1, so a closed submenu shows that the mark
    // is inside. The last path entry is the item itself and is skipped.
    for (size_t i = 0; i + 1 < path.size(); ++i)
        setItemState(path[i], on ? -1 : 0);
}

void ZBFormatMenuController::markTeXFormat(const ZBTeXFormatRef& format)
{
    // The old mark goes first, while the item is still in the menu: setFormatItemMark must find it
    // there to clear its holders too.
    if (mSelectedMenuItem) {
        setFormatItemMark(mSelectedMenuItem, false);
        mSelectedMenuItem = nullptr;
    }
    if (mExtraMenuItem) {
        for (QAction* a : mNSMenu->actions()) {
            if (a->menu())
                a->menu()->removeAction(mExtraMenuItem);
        }
        delete mExtraMenuItem;
        mExtraMenuItem = nullptr;
    }
    if (!format)
        return;
    std::vector<QAction*> path;
    QAction* item = nullptr;
    if (findPath(
            mNSMenu, [&](QAction* a) { return format->isEqual(formatOfMenuItem(a).get()); }, &path))
        item = path.back();
    // A format missing from the menu is shown as a disabled item without action in the first
    // submenu, so the mark has a place. If there is no submenu, nothing is marked.
    if (!item) {
        const QList<QAction*> actions = mNSMenu->actions();
        for (qsizetype i = mIsPopUp ? 1 : 0; i < actions.size(); ++i) {
            if (QMenu* sub = actions[i]->menu()) {
                item = newFormatMenuItem(format, false, sub);
                QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
                setActionName(item, QString());
                item->setEnabled(false);
                sub->addAction(item);
                mExtraMenuItem = item;
                break;
            }
        }
    }
    if (!item)
        return;
    mSelectedMenuItem = item;
    setFormatItemMark(item, true);
}

// Does nothing here; ZBFormatButton has the version that takes over the choice.
void ZBFormatMenuController::applyFormatMenu(QAction*) {}

ZBFormatMenu::ZBFormatMenu(const QString& title, QWidget* parent) : QMenu(title, parent)
{
    mController = std::make_unique<ZBFormatMenuController>(this, false);
    gMainController = mController.get();
    static bool observing = false;
    if (!observing) {
        observing = true;
        // Registered once for all format menus. The observer captures nothing and looks up the
        // main controller at each rescan, so it does no work after that controller is gone.
        shellTeXGroupListHolder().addRescanObserver([] {
            if (gMainController)
                gMainController->buildFormatMenu();
        });
    }
}

ZBFormatMenu::~ZBFormatMenu() = default;

ZBFormatButton::ZBFormatButton(QPushButton* button, const ZBTeXFormatRef& current)
    : ZBFormatMenuController(new QMenu(button), true),
      mNSButton(button),
      mCurrentTeXFormat(current ? current : ZBTeXFormat::invalidFormatWithTitle(QString()))
{
    button->setMenu(menu());
    resetButtonTitle();
    mPopUpConnection = QObject::connect(menu(), &QMenu::aboutToShow, menu(), [this] { willPopUp(); });
}

ZBFormatButton::~ZBFormatButton()
{
    // The menu belongs to the button and may outlive this controller, whose address the connected
    // lambda holds.
    QObject::disconnect(mPopUpConnection);
}

void ZBFormatButton::resetButtonTitle()
{
    // Item 0 must exist before it gets the title, and buildFormatMenu relies on it being the
    // title.
    if (menu()->actions().isEmpty())
        menu()->addAction(new QAction(QStringLiteral(""), menu()));
    const QString title = formatDisplayTitle(titleOfTeXFormat(*mCurrentTeXFormat, false));
    menu()->actions().first()->setText(title);
    mNSButton->setText(title);
}

void ZBFormatButton::willPopUp()
{
    // Marking comes last because building throws away the items that carried the mark.
    buildFormatMenu();
    resetButtonTitle();
    markTeXFormat(mCurrentTeXFormat);
}

void ZBFormatButton::applyFormatMenu(QAction* item)
{
    const ZBTeXFormatRef format = formatOfMenuItem(item);
    // Choosing the same format object again counts as no change: neither the callback nor the
    // button's action runs.
    if (!format || format == mCurrentTeXFormat)
        return;
    mCurrentTeXFormat = format;
    resetButtonTitle();
    if (mOnChoice)
        mOnChoice(format);
    // By now the new format is stored and the callback has run, so a receiver of the button's
    // action finds the new state.
    const QString action = actionName(mNSButton);
    if (!action.isEmpty())
        sendAction(action, mNSButton, mNSButton);
}
