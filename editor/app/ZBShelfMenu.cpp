/*
 * Keeps a menu in which a fixed leading block is followed by items for windows and books. Each
 * link from an item to its window or book menu is an info value on the item, and lookups scan the
 * items for it. awakeFromNib has to run once the fixed items are in place, as it publishes the
 * menu through a static slot. From then on the monitor finds it there, moving the check mark on
 * focus changes and dropping windows after they close.
 */
#include "ZBShelfMenu.h"

#include "ZBBook.h"
#include "ZBBookMenu.h"
#include "ZBConsole.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace {

// An item carries the window key alone for a plain window, both keys for a book with its window
// open, and the menu key alone once that window has left.
constexpr const char* kBookWindowKey = "BookWindow";
constexpr const char* kBookMenuKey = "BookMenu";

ZBShelfMenu*& shelfSlot()
{
    static ZBShelfMenu* shelf = nullptr;
    return shelf;
}

ZBWindowsMonitor*& monitorSlot()
{
    static ZBWindowsMonitor* monitor = nullptr;
    return monitor;
}

QObject* infoObject(const QAction* item, const char* key)
{
    // Gives null when the key is not set, which callers take as "no such link".
    return menuItemInfoValue(item, QString::fromLatin1(key)).value<QObject*>();
}

QString shelfTitleText(const QString& title)
{
    // A single ampersand in menu text marks a shortcut letter, so "R&D" is stored as "R&&D" and
    // shows as "R&D".
    QString text = title;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

ZBShelfMenu::ZBShelfMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {}

ZBShelfMenu::~ZBShelfMenu()
{
    // A menu that was never published, or was replaced by another, leaves the slot alone.
    if (shelfSlot() == this)
        shelfSlot() = nullptr;
    // Book menus belong to their books: they only leave this menu.
    for (QAction* item : shelfItems())
        if (infoObject(item, kBookMenuKey))
            removeAction(item);
}

void ZBShelfMenu::awakeFromNib()
{
    // Counted once: an item already present now is taken as fixed, and lookups by window or book
    // will not see it.
    mFixedItems = actions().size();
    shelfSlot() = this;
    ZBWindowsMonitor::createWindowsMonitor();
}

ZBShelfMenu* ZBShelfMenu::sharedShelfMenu()
{
    return shelfSlot();
}

QList<QAction*> ZBShelfMenu::shelfItems() const
{
    const QList<QAction*> all = actions();
    // With 3 fixed items out of 5 the last 2 are returned; if fewer items than the fixed count
    // remain, the list is empty.
    return all.mid(qsizetype(std::min<int64_t>(mFixedItems, all.size())));
}

QString ZBShelfMenu::titleForWindow(const QWidget* window)
{
    if (!window)
        return {};
    QString title = window->windowTitle();
    // Qt's placeholder for the modified mark is cut out: "notes.txt[*]" is listed as "notes.txt".
    title.remove(QLatin1String("[*]"));
    return title;
}

// Compares addresses without using the object, so it also serves for a window that is being
// destroyed.
QAction* ZBShelfMenu::itemForWindow(const QObject* window) const
{
    if (!window)
        return nullptr;
    for (QAction* item : shelfItems())
        if (infoObject(item, kBookWindowKey) == window)
            return item;
    return nullptr;
}

QAction* ZBShelfMenu::itemForBookMenu(const ZBBookMenu* menu) const
{
    if (!menu)
        return nullptr;
    for (QAction* item : shelfItems())
        if (infoObject(item, kBookMenuKey) == menu)
            return item;
    return nullptr;
}

QAction* ZBShelfMenu::newItemForWindow(QWidget* window)
{
    auto* item = new QAction(shelfTitleText(titleForWindow(window)), this);
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, item] { openShelfItemWindow(item); });
    return item;
}

void ZBShelfMenu::addWindow(QWidget* window)
{
    // A window gets at most one item; adding it again changes nothing.
    if (!window || itemForWindow(window))
        return;
    QAction* item = newItemForWindow(window);
    addAction(item);
    setMenuItemInfoValue(item, QString::fromLatin1(kBookWindowKey), QVariant::fromValue<QObject*>(window));
    window->installEventFilter(ZBWindowsMonitor::createWindowsMonitor());
    // A window that left and came back is connected twice; the second call then finds no item and
    // returns.
    connect(window, &QObject::destroyed, this, [this, window] { removeWindow(window); });
    // The window may have become active before it was listed; setActiveWindow remembered it, and
    // the mark is set now.
    if (window == mCheckedWindow)
        item->setChecked(true);
}

void ZBShelfMenu::removeWindow(QObject* window)
{
    QAction* item = itemForWindow(window);
    if (!item)
        return;
    if (mCheckedWindow == window)
        mCheckedWindow = nullptr;
    item->setChecked(false);
    // Without the window link, openShelfItemWindow falls through to the book menu.
    if (infoObject(item, kBookMenuKey)) {
        // The book stays on the shelf; choosing its item opens its main document again.
        setMenuItemInfoValue(item, QString::fromLatin1(kBookWindowKey), QVariant());
        return;
    }
    // Removing only detaches the action from the menu, so it has to be deleted as well.
    removeAction(item);
    item->deleteLater();
}

void ZBShelfMenu::changeWindow(QWidget* window)
{
    if (QAction* item = itemForWindow(window))
        item->setText(shelfTitleText(titleForWindow(window)));
}

void ZBShelfMenu::addBookMenu_forWindow(ZBBookMenu* menu, QObject* window)
{
    QAction* item = itemForWindow(window);
    if (!item || !menu || itemForBookMenu(menu))
        return;
    // The book menu's own item takes the window's place, so that the book's going removes it.
    QAction* bookItem = menu->menuAction();
    if (bookItem == item)
        return;
    bookItem->setText(item->text());
    bookItem->setCheckable(true);
    bookItem->setChecked(item->isChecked());
    bookItem->setData(item->data());
    setMenuItemInfoValue(bookItem, QString::fromLatin1(kBookMenuKey), QVariant::fromValue<QObject*>(menu));
    // Inserted before the old item is removed, because that item marks the position to keep.
    insertAction(item, bookItem);
    removeAction(item);
    item->deleteLater();
    // markLockedBook may have run while the book had no item, so the bold type is made up for
    // here.
    if (menu->book() && menu->book() == mLockedBook) {
        QFont font = bookItem->font();
        font.setBold(true);
        bookItem->setFont(font);
    }
}

void ZBShelfMenu::markLockedBook(ZBBook* book)
{
    if (book == mLockedBook)
        return;
    const auto setBold = [this](ZBBook* b, bool bold) {
        if (!b)
            return;
        if (QAction* item = itemForBookMenu(b->bookMenu())) {
            QFont font = item->font();
            font.setBold(bold);
            item->setFont(font);
        }
    };
    // The previous book is still used here, so it must stay alive until another call, with null
    // for instance, replaces it.
    setBold(mLockedBook, false);
    mLockedBook = book;
    setBold(book, true);
}

bool ZBShelfMenu::containsBook(const ZBBook* book) const
{
    if (!book)
        return false;
    // The cast relies on addBookMenu_forWindow storing nothing but a ZBBookMenu under this key.
    for (QAction* item : shelfItems())
        if (auto* menu = static_cast<ZBBookMenu*>(infoObject(item, kBookMenuKey)); menu && menu->book() == book)
            return true;
    return false;
}

std::vector<ZBBook*> ZBShelfMenu::booksWithSubFiles() const
{
    std::vector<ZBBook*> books;
    for (QAction* item : shelfItems())
        if (auto* menu = static_cast<ZBBookMenu*>(infoObject(item, kBookMenuKey)))
            if (ZBBook* book = menu->book(); book && book->numSubfiles() >= 2)
                books.push_back(book);
    return books;
}

bool ZBShelfMenu::hasBooks() const
{
    for (QAction* item : shelfItems())
        if (auto* menu = static_cast<ZBBookMenu*>(infoObject(item, kBookMenuKey)); menu && menu->book())
            return true;
    return false;
}

void ZBShelfMenu::clearCheckMark()
{
    if (QAction* item = itemForWindow(mCheckedWindow))
        item->setChecked(false);
    mCheckedWindow = nullptr;
}

void ZBShelfMenu::setActiveWindow(QWidget* window)
{
    // Null is let through, so that passing it clears the mark.
    if (window && window == mCheckedWindow)
        return;
    // Has to come before the assignment, since it finds the old item through mCheckedWindow.
    clearCheckMark();
    mCheckedWindow = window;
    if (QAction* item = itemForWindow(window))
        item->setChecked(true);
}

void ZBShelfMenu::openShelfItemWindow(QAction* item)
{
    if (!item)
        return;
    // Choosing a checkable item flips its mark: the mark stays with the main window.
    item->setChecked(item == itemForWindow(mCheckedWindow));
    // The stored pointer is only compared with the live top-level windows, and used after a match.
    if (QObject* object = infoObject(item, kBookWindowKey)) {
        // Still a window of the program?
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window == object) {
                window->show();
                window->raise();
                window->activateWindow();
                return;
            }
        return;
    }
    if (auto* menu = static_cast<ZBBookMenu*>(infoObject(item, kBookMenuKey)))
        menu->openMainDoc();
}

// ---- the windows monitor

ZBWindowsMonitor::ZBWindowsMonitor()
{
    connect(qApp, &QApplication::focusChanged, this, [this] { focusWindowChanged(); });
}

ZBWindowsMonitor* ZBWindowsMonitor::createWindowsMonitor()
{
    if (!monitorSlot())
        monitorSlot() = new ZBWindowsMonitor;
    return monitorSlot();
}

void ZBWindowsMonitor::focusWindowChanged()
{
    ZBShelfMenu* shelf = ZBShelfMenu::sharedShelfMenu();
    // Null while another program is in front; the mark then stays where it was.
    QWidget* active = QApplication::activeWindow();
    // A menu's popup is no window of the shelf: the main window stays checked.
    if (!shelf || !active || qobject_cast<QMenu*>(active))
        return;
    // Consoles, output and log windows join the shelf as they come to the front.
    for (QObject* child : active->children())
        if (dynamic_cast<ZBConsoleView*>(child)) {
            // Listed before setActiveWindow, which needs an item to check; for a window already
            // listed this does nothing.
            shelf->addWindow(active);
            break;
        }
    shelf->setActiveWindow(active);
}

bool ZBWindowsMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched->isWidgetType()) {
        // A close can still be refused: the window leaves once it is really gone from the screen.
        QPointer<QWidget> window(static_cast<QWidget*>(watched));
        // The filter sees the close before the window does, so the check waits for the next turn
        // of the event loop. By then the window may be deleted or the shelf gone, hence the
        // guarded pointer and the fresh lookup.
        QTimer::singleShot(0, this, [window] {
            if (window && !window->isVisible())
                if (ZBShelfMenu* shelf = ZBShelfMenu::sharedShelfMenu())
                    shelf->removeWindow(window);
        });
    }
    // The base returns false, so the close still reaches the window.
    return QObject::eventFilter(watched, event);
}
