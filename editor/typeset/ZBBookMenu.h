// The menu of a book in the shelf menu: the book commands copied from the template menu, then
// one item per sub-file. And the popup of the open books for the panels that work on a book.
#pragma once

#include <QMenu>
#include <QString>

#include <cstdint>

class QComboBox;
class ZBBook;
class ZBTeXDocument;
class ZBTeXDocumentHost;

// The template of book menus: the menu of the interface file that holds the book commands
// (tags 1 open log, 3 open all sub-files, 4 close sub-files, 5 close the book) and separators.
class ZBBookMenuTemplate {
public:
    // Not owned; null forgets it.
    static void setTemplate(const QMenu* menu);
    static const QMenu* templateMenu();
};

inline constexpr const char* kBookItemFRefKey = "BookItemFRef";

class ZBBookMenu : public QMenu {
public:
    // Made for the book and handed to the shelf menu for the document's window; the shelf
    // lists it by its menuAction().
    static ZBBookMenu* addItemForBook_document(ZBBook* book, ZBTeXDocument* document);
    ~ZBBookMenu() override;

    void removeFromShelfMenu();
    void openMainDoc();
    void setNeedsRefresh() { mNeedsRefresh = true; }
    bool needsRefresh() const { return mNeedsRefresh; }
    ZBBook* book() const { return mBook; }
    int fixedItems() const { return mFixedItems; }
    void rescanBook();
    // What the menu does before it shows.
    void menuNeedsUpdate();
    void processBookMenuSelection(QAction* item);
    void openBookItemDocument(QAction* item);

private:
    explicit ZBBookMenu(ZBBook* book);

    int32_t mFixedItems = 0;
    bool mNeedsRefresh = true;
    ZBBook* mBook;  // not owned: the book owns its menu
};

// A value in the dictionary an item holds as its represented object; an invalid value removes it.
void setMenuItemInfoValue(QAction* item, const QString& key, const QVariant& value);
QVariant menuItemInfoValue(const QAction* item, const QString& key);

class ZBBookSelPopup {
public:
    ZBBookSelPopup(QComboBox* popup, ZBTeXDocumentHost* host);
    // A null book keeps the book selected so far.
    void setupWithBook(ZBBook* book);
    int numBooks() const;
    ZBBook* selectedBook() const;

private:
    QComboBox* mPopup;  // not owned
    ZBTeXDocumentHost* mHost;
};
