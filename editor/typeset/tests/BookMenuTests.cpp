// The book menu in the shelf menu and the popup of open books.
#include "XferTestSupport.h"

#include "ZResponder.h"

#include <QComboBox>

using namespace zxfer;

namespace {

// The template of the interface file: the four book commands around a separator.
struct BookTemplate {
    QMenu menu;
    BookTemplate()
    {
        const std::pair<const char*, int> items[] = {
            {"Open Log", 1}, {"Open All", 3}, {"Close Sub-files", 4}, {"Close Book", 5}};
        for (const auto& [title, tag] : items) {
            if (tag == 4)
                menu.addSeparator();
            menu.addAction(QString::fromLatin1(title))->setProperty("tag", tag);
        }
        ZBBookMenuTemplate::setTemplate(&menu);
    }
    ~BookTemplate() { ZBBookMenuTemplate::setTemplate(nullptr); }
};

QStringList titles(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

}  // namespace

TEST(BookMenu, TemplateItemsThenOneItemPerSubFile)
{
    BookTemplate templ;
    XferFixture fx;
    ZBBookMenu* menu = fx.book->bookMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->book(), fx.book.get());
    EXPECT_TRUE(fx.host.shelfContainsBook(fx.book.get()));
    EXPECT_EQ(menu->fixedItems(), 5);
    EXPECT_EQ(titles(menu), (QStringList{"Open Log", "Open All", "-", "Close Sub-files", "Close Book", "main.tex"}));
    const QList<QAction*> items = menu->actions();
    EXPECT_EQ(actionName(items[0]), QStringLiteral("processBookMenuSelection:"));
    EXPECT_FALSE(items[0]->isEnabled());  // no log yet
    EXPECT_TRUE(items[1]->isEnabled());

    // A transfer that adds a section shows it the next time the menu opens.
    writeFile(fx.pathOf("ch1.tex"), "x\n");
    ASSERT_TRUE(fx.transfer(QStringLiteral("%#include ch1\n")));
    EXPECT_TRUE(menu->needsRefresh());
    fx.job->hasLog = true;
    menu->menuNeedsUpdate();
    EXPECT_EQ(titles(menu).mid(5), (QStringList{"main.tex", "ch1"}));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());

    // A sub-file item opens its file; a command item runs the book command of its tag.
    QAction* ch1 = menu->actions().last();
    EXPECT_EQ(actionName(ch1), QStringLiteral("openBookItemDocument:"));
    ch1->trigger();
    ASSERT_TRUE(fx.host.find(fx.pathOf("ch1.tex")));
    EXPECT_EQ(fx.host.openFlags.back(), 2u);
    menu->actions()[0]->trigger();
    EXPECT_EQ(fx.job->logsOpened, 1);

    // Input files of the log join the menu; the book's end takes its menu off the shelf.
    fx.book->setInputPathList({"/usr/share/texmf/tex/latex/base/article.cls"});
    menu->menuNeedsUpdate();
    EXPECT_EQ(titles(menu).last(), QStringLiteral("article.cls"));
    fx.book.reset();
    EXPECT_TRUE(fx.host.shelf.actions().isEmpty());
    EXPECT_EQ(fx.host.forgotten.size(), 1u);
}

TEST(BookMenu, PopupListsTheBooksWithSubFiles)
{
    XferFixture a(QStringLiteral("a.tex"));
    XferFixture b(QStringLiteral("b.tex"));
    TestHost host;
    QComboBox combo;
    ZBBookSelPopup popup(&combo, &host);

    // No books: nothing selected and the popup disabled.
    popup.setupWithBook(a.book.get());
    EXPECT_EQ(popup.numBooks(), 0);
    EXPECT_FALSE(combo.isEnabled());
    EXPECT_EQ(popup.selectedBook(), nullptr);

    host.shelfBooks = {a.book.get(), b.book.get()};
    popup.setupWithBook(b.book.get());
    EXPECT_EQ(popup.numBooks(), 2);
    EXPECT_TRUE(combo.isEnabled());
    EXPECT_EQ(combo.itemText(0), QStringLiteral("a.tex"));
    EXPECT_EQ(popup.selectedBook(), b.book.get());
    // A null book keeps the one selected so far.
    popup.setupWithBook(nullptr);
    EXPECT_EQ(popup.selectedBook(), b.book.get());
    // A book that left the shelf is no longer given.
    host.shelfBooks = {a.book.get()};
    EXPECT_EQ(popup.selectedBook(), nullptr);
}
