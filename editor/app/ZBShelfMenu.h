// The shelf menu lists the editor's windows (documents, consoles, output and log windows) and,
// for a document that heads a book, the book's submenu of sub-files; it checks the main window
// and shows the locked book in bold. The windows monitor keeps the check mark on the main
// window and removes closing windows. (A Linux desktop gives a program no dock menu.)
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <vector>

class ZBBook;
class ZBBookMenu;

class ZBShelfMenu : public QMenu {
public:
    explicit ZBShelfMenu(const QString& title = QString(), QWidget* parent = nullptr);
    ~ZBShelfMenu() override;

    // The designed items become the fixed ones; the menu becomes the program's shelf and the
    // windows monitor starts.
    void awakeFromNib();
    // The program's shelf menu, null before one was set up (and after it went).
    static ZBShelfMenu* sharedShelfMenu();

    void addWindow(QWidget* window);
    void removeWindow(QObject* window);
    void changeWindow(QWidget* window);
    void addBookMenu_forWindow(ZBBookMenu* menu, QObject* window);
    void markLockedBook(ZBBook* book);
    bool containsBook(const ZBBook* book) const;
    std::vector<ZBBook*> booksWithSubFiles() const;
    bool hasBooks() const;
    QAction* itemForWindow(const QObject* window) const;
    QAction* itemForBookMenu(const ZBBookMenu* menu) const;
    void clearCheckMark();
    void setActiveWindow(QWidget* window);
    void openShelfItemWindow(QAction* item);

    int64_t fixedItems() const { return mFixedItems; }
    // The items after the fixed ones.
    QList<QAction*> shelfItems() const;
    ZBBook* lockedBook() const { return mLockedBook; }
    QWidget* checkedWindow() const { return mCheckedWindow; }

    // The title a window is listed under.
    static QString titleForWindow(const QWidget* window);

private:
    QAction* newItemForWindow(QWidget* window);

    int64_t mFixedItems = 0;
    ZBBook* mLockedBook = nullptr;  // not retained
    QPointer<QWidget> mCheckedWindow;
};

// Watches the program's windows: the one that becomes active gets the shelf's check mark, a
// window that closes or goes leaves the shelf.
class ZBWindowsMonitor : public QObject {
public:
    static ZBWindowsMonitor* createWindowsMonitor();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZBWindowsMonitor();
    void focusWindowChanged();
};
