// The shelf menu with real document windows and a real book: one item per window, the check
// mark on the active window, titles after a save under a new name, and a book's item that
// outlives its window.
#include "DocTestSupport.h"

#include "ZBBook.h"
#include "ZBBookMenu.h"
#include "ZBEditorJobHost.h"
#include "ZBFolderMenuGlue.h"
#include "ZBShelfMenu.h"

#include <QApplication>
#include <QFont>
#include <QWidget>

namespace {

// Gives the titles in shelf order, without the designed items. Comparing whole lists makes a
// duplicate, a missing item or a wrong order show up at once.
QStringList shelfTitles(const ZBShelfMenu& shelf)
{
    QStringList titles;
    for (QAction* item : shelf.shelfItems())
        titles.append(item->text());
    return titles;
}

// Goes through every item instead of stopping at the first checked one, so that a second check
// mark is reported as a failure. Returns null when nothing is checked.
QAction* checkedItem(const ZBShelfMenu& shelf)
{
    QAction* found = nullptr;
    for (QAction* item : shelf.shelfItems())
        if (item->isChecked()) {
            EXPECT_EQ(found, nullptr) << "one check mark at most";
            found = item;
        }
    return found;
}

}  // namespace

// Gives each test a fresh shelf, made after launch() and holding one designed item. The tests then
// add windows by hand or connect the documents to it.
class ShelfMenuTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        launch();
        shelf = std::make_unique<ZBShelfMenu>();
        // Added before awakeFromNib(), this counts as a fixed item: fixedItems() answers 1 and
        // shelfTitles() does not list it.
        shelf->addAction("Designed");
        shelf->awakeFromNib();
        ASSERT_EQ(ZBShelfMenu::sharedShelfMenu(), shelf.get());
    }
    void TearDown() override
    {
        // The shelf is destroyed before the base class takes down its own state, the reverse of
        // the order in SetUp.
        shelf.reset();
        DocTest::TearDown();
    }
    std::unique_ptr<ZBShelfMenu> shelf;
};

TEST_F(ShelfMenuTest, WindowsAreListedOnceCheckedWhenActiveAndRetitled)
{
    QWidget one;
    // The [*] is Qt's placeholder for the modified mark. The item's title must come out without
    // it, as plain one.tex.
    one.setWindowTitle("one.tex[*]");
    QWidget two;
    two.setWindowTitle("two.tex");
    shelf->addWindow(&one);
    // Four calls in all may give only two items: the same window a second time and the null window
    // are both ignored.
    shelf->addWindow(&one);
    shelf->addWindow(&two);
    shelf->addWindow(nullptr);
    EXPECT_EQ(shelf->fixedItems(), 1);
    EXPECT_EQ(shelfTitles(*shelf), (QStringList{"one.tex", "two.tex"}));

    shelf->setActiveWindow(&one);
    EXPECT_EQ(checkedItem(*shelf), shelf->itemForWindow(&one));
    shelf->setActiveWindow(&two);
    EXPECT_EQ(checkedItem(*shelf), shelf->itemForWindow(&two)) << "the mark moves";
    EXPECT_FALSE(shelf->actions().first()->isChecked()) << "designed items are never touched";

    two.setWindowTitle("renamed.tex");
    // The item is retitled in its place, so the order on the shelf stays the same.
    shelf->changeWindow(&two);
    EXPECT_EQ(shelfTitles(*shelf), (QStringList{"one.tex", "renamed.tex"}));

    // Choosing an item keeps the mark where it is until the window really is active.
    shelf->itemForWindow(&one)->trigger();
    EXPECT_EQ(checkedItem(*shelf), shelf->itemForWindow(&two));

    shelf->removeWindow(&two);
    EXPECT_EQ(shelfTitles(*shelf), QStringList{"one.tex"});
    EXPECT_EQ(checkedItem(*shelf), nullptr) << "the checked window went: nothing stays checked";
    EXPECT_EQ(shelf->checkedWindow(), nullptr);
    shelf->removeWindow(&two);  // no longer listed: ignored
    EXPECT_EQ(shelfTitles(*shelf), QStringList{"one.tex"});
}

TEST_F(ShelfMenuTest, DocumentWindowsJoinLeaveAndFollowTheirFile)
{
    // Connected before the first document is opened, so that both windows are announced to this
    // shelf.
    connectDocumentsToShelf(shelf.get());
    const QString a = tree.write("a.tex", "\\documentclass{jarticle}\n");
    const QString b = tree.write("b.tex", "\\documentclass{jarticle}\n");
    ZBDocument* docA = open(a);
    ZBDocument* docB = open(b);
    ASSERT_TRUE(docA && docB);
    // Lets posted events arrive before the shelf is read. The asserts that follow guard the later
    // calls through the items.
    QCoreApplication::processEvents();
    ASSERT_NE(shelf->itemForWindow(docA->windowForSheet()), nullptr);
    ASSERT_NE(shelf->itemForWindow(docB->windowForSheet()), nullptr);
    EXPECT_EQ(shelf->shelfItems().size(), 2);
    EXPECT_TRUE(shelf->itemForWindow(docA->windowForSheet())->text().contains("a.tex"));

    // Saved under a new name: the item takes the new title.
    const QString moved = tree.path("moved.tex");
    bool saved = false;
    // The completion must have run by the time this call returns: saved is checked straight after
    // it, before events are processed. The lambda writes to a local, which is fine only under that
    // condition.
    docA->saveToURL_ofType_forSaveOperation_completion(QUrl::fromLocalFile(moved), docA->fileType(),
                                                       ZSaveOperation::SaveAs,
                                                       [&saved](ZSaveResult r) { saved = r == ZSaveResult::Saved; });
    ASSERT_TRUE(saved);
    QCoreApplication::processEvents();
    // A second pass leaves room for events posted while the first was being handled.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shelf->itemForWindow(docA->windowForSheet())->text().contains("moved.tex"))
        << shelf->itemForWindow(docA->windowForSheet())->text().toStdString();

    // Closing a plain document removes its item.
    QWidget* windowB = docB->windowForSheet();
    docB->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(shelf->itemForWindow(windowB), nullptr);
    EXPECT_EQ(shelf->shelfItems().size(), 1);
}

TEST_F(ShelfMenuTest, ABooksItemOutlivesItsWindowAndReopensTheMainDocument)
{
    ZBEditorJobHost::install();
    connectDocumentsToShelf(shelf.get());
    // A plain window with the same title as the document opened below. The book has to find the
    // document's own item; matching by title could put its menu on this one, which the last check
    // rules out.
    QWidget window;
    window.setWindowTitle("thesis.tex");
    shelf->addWindow(&window);
    // The source includes no other file, so the book counts a single sub-file and
    // booksWithSubFiles() leaves it out.
    const QString main = tree.write("thesis.tex", "\\documentclass{jarticle}\n\\begin{document}\n\\end{document}\n");
    ZBDocument* doc = open(main);
    ASSERT_NE(doc, nullptr);
    QCoreApplication::processEvents();
    ZBBook* book = doc->texJob()->openBook();
    ASSERT_NE(book, nullptr);
    // The book's menu joined the shelf on the document's window.
    QAction* item = shelf->itemForBookMenu(book->bookMenu());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->menu(), book->bookMenu());
    EXPECT_TRUE(shelf->containsBook(book));
    EXPECT_TRUE(shelf->hasBooks());
    EXPECT_TRUE(shelf->booksWithSubFiles().empty()) << "one sub-file only";

    // The locked book is shown by a bold title, and passing null takes the mark away again.
    shelf->markLockedBook(book);
    EXPECT_TRUE(item->font().bold());
    shelf->markLockedBook(nullptr);
    EXPECT_FALSE(item->font().bold());

    // The window goes, the book stays with its submenu.
    QWidget* docWindow = doc->windowForSheet();
    shelf->removeWindow(docWindow);
    EXPECT_EQ(shelf->itemForWindow(docWindow), nullptr);
    ASSERT_EQ(shelf->itemForBookMenu(book->bookMenu()), item);
    EXPECT_EQ(item->menu(), book->bookMenu());
    // Hidden first, because otherwise the visibility check at the end could pass without the item
    // having done anything.
    docWindow->hide();
    // The item no longer has a window of its own, so the way back to the main document leads
    // through its book.
    shelf->openShelfItemWindow(item);
    QCoreApplication::processEvents();
    EXPECT_TRUE(docWindow->isVisible()) << "the main document is shown again";

    // Windows that no item holds are ignored.
    shelf->addBookMenu_forWindow(book->bookMenu(), &window);
    EXPECT_EQ(shelf->itemForWindow(&window)->menu(), nullptr) << "a menu already on the shelf";
}
