/*
 * Builds a book's menu, keeps it up to date, and fills the popup for choosing a book. The menu has
 * a fixed head copied from the template and a tail of sub-file items; mFixedItems marks the border
 * and mNeedsRefresh tells whether the tail is stale. Showing the menu runs menuNeedsUpdate, which
 * renews a stale tail and then the command states. A choice finds its target through data kept on
 * the item: a tag for commands, a file reference for sub-files.
 */
#include "ZBBookMenu.h"

#include "ZBBook.h"

#include "ZResponder.h"

#include <QAction>
#include <QComboBox>
#include <QVariantMap>

Q_DECLARE_METATYPE(ZBFileRefPtr)

namespace {

const QMenu*& templateSlot()
{
    static const QMenu* menu = nullptr;
    return menu;
}

}  // namespace

void ZBBookMenuTemplate::setTemplate(const QMenu* menu)
{
    templateSlot() = menu;
}

const QMenu* ZBBookMenuTemplate::templateMenu()
{
    return templateSlot();
}

void setMenuItemInfoValue(QAction* item, const QString& key, const QVariant& value)
{
    // toMap gives a copy, empty for an item without data, so the changed map has to be stored
    // back.
    QVariantMap info = item->data().toMap();
    if (value.isValid())
        info.insert(key, value);
    else
        info.remove(key);
    item->setData(info);
}

QVariant menuItemInfoValue(const QAction* item, const QString& key)
{
    return item->data().toMap().value(key);
}

// ---- the book menu

ZBBookMenu::ZBBookMenu(ZBBook* book) : QMenu(QString()), mBook(book)
{
    connect(this, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
}

ZBBookMenu::~ZBBookMenu() = default;

ZBBookMenu* ZBBookMenu::addItemForBook_document(ZBBook* book, ZBTeXDocument* document)
{
    ZBBookMenu* menu = new ZBBookMenu(book);
    if (const QMenu* templ = ZBBookMenuTemplate::templateMenu()) {
        for (QAction* t : templ->actions()) {
            if (t->isSeparator()) {
                menu->addSeparator();
                continue;
            }
            QAction* item = menu->addAction(t->text());
            const int tag = t->property("tag").toInt();
            item->setProperty("tag", tag);
            setActionName(item, QStringLiteral("processBookMenuSelection:"));
            QObject::connect(item, &QAction::triggered, menu, [menu, item] { menu->processBookMenuSelection(item); });
        }
    }
    // Must be set before menuNeedsUpdate: rescanBook removes everything from this index on, so at
    // 0 it would take the commands just copied. Separators count too: four commands and one
    // separator give 5, and sub-files start at index 5.
    menu->mFixedItems = int32_t(menu->actions().size());
    menu->mNeedsRefresh = true;
    menu->menuNeedsUpdate();
    if (ZBTeXDocumentHost* host = book->host())
        host->addBookMenu_forWindow(menu, document ? document->windowForSheet() : nullptr);
    return menu;
}

void ZBBookMenu::removeFromShelfMenu()
{
    QAction* item = menuAction();
    for (QObject* holder : item->associatedObjects()) {
        if (QWidget* w = qobject_cast<QWidget*>(holder); w && w != this)
            w->removeAction(item);
    }
}

void ZBBookMenu::openMainDoc()
{
    mBook->openSubfileDoc_completionHandler(0, [](ZBTeXDocument*) {});
}

void ZBBookMenu::rescanBook()
{
    if (!mNeedsRefresh)
        return;
    mNeedsRefresh = false;
    const QList<QAction*> items = actions();
    for (qsizetype i = mFixedItems; i < items.size(); ++i) {
        removeAction(items[i]);
        // Items made by addAction(name) below have this menu as parent; an action owned elsewhere
        // is merely taken out.
        if (items[i]->parent() == this)
            delete items[i];
    }
    for (int64_t i = 0; i < mBook->numSubfiles(); ++i) {
        QString name;
        const ZBFileRefPtr file = mBook->subFileAtIndex_name_isSection(i, &name, nullptr);
        if (name.isEmpty())
            continue;
        QAction* item = addAction(name);
        setActionName(item, QStringLiteral("openBookItemDocument:"));
        // An entry without a file is still listed, but openBookItemDocument finds no reference on
        // it and does nothing.
        if (file)
            setMenuItemInfoValue(item, QString::fromLatin1(kBookItemFRefKey), QVariant::fromValue(file));
        connect(item, &QAction::triggered, this, [this, item] { openBookItemDocument(item); });
    }
}

void ZBBookMenu::menuNeedsUpdate()
{
    rescanBook();
    const QList<QAction*> items = actions();
    // The command states are renewed on every call, even when rescanBook had nothing to do.
    for (qsizetype i = 0; i < mFixedItems && i < items.size(); ++i) {
        if (!items[i]->isSeparator())
            mBook->updateBookCmdStatus(items[i]);
    }
}

void ZBBookMenu::processBookMenuSelection(QAction* item)
{
    if (item)
        mBook->processBookCommand(item->property("tag").toInt());
}

void ZBBookMenu::openBookItemDocument(QAction* item)
{
    if (!item)
        return;
    const ZBFileRefPtr file = menuItemInfoValue(item, QString::fromLatin1(kBookItemFRefKey)).value<ZBFileRefPtr>();
    if (file && mBook->host())
        mBook->host()->openDocumentWithFRef_openFlags(file, 2, [](ZBTeXDocument*) {});
}

// ---- the book popup

ZBBookSelPopup::ZBBookSelPopup(QComboBox* popup, ZBTeXDocumentHost* host) : mPopup(popup), mHost(host) {}

void ZBBookSelPopup::setupWithBook(ZBBook* book)
{
    // Has to be read before clear(), which drops the current entry and its data.
    if (!book)
        book = selectedBook();
    mPopup->clear();
    if (mHost) {
        for (ZBBook* b : mHost->booksWithSubFiles())
            mPopup->addItem(b->texJob()->jobName(), QVariant::fromValue(reinterpret_cast<quintptr>(b)));
    }
    // findData gives -1 for a book not in the list. Without a book, -1 must be set explicitly,
    // because a combo box selects its first entry by itself when it stops being empty.
    mPopup->setCurrentIndex(book ? mPopup->findData(QVariant::fromValue(reinterpret_cast<quintptr>(book))) : -1);
    mPopup->setEnabled(mPopup->count() > 0);
}

int ZBBookSelPopup::numBooks() const
{
    return mPopup->count();
}

ZBBook* ZBBookSelPopup::selectedBook() const
{
    if (mPopup->currentIndex() < 0 || !mHost)
        return nullptr;
    // This number is only compared with the addresses of listed books, never turned back into a
    // pointer.
    const quintptr p = mPopup->currentData().value<quintptr>();
    // Only a book that still lives: the popup may outlast one.
    for (ZBBook* b : mHost->booksWithSubFiles()) {
        if (reinterpret_cast<quintptr>(b) == p)
            return b;
    }
    return nullptr;
}
