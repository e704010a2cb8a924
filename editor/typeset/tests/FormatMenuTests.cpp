/*
 * Checks the menus that offer TeX formats: the main format menu with its controller, a menu that
 * follows it, and the popup on a button. The fixture puts three installations into the shared
 * group list holder; menus take their items from there, so the list has to be set before a menu is
 * built. The tests read items back as plain strings, then mark or trigger them and look at states,
 * selection and the extra item.
 */
#include "ZBFormatMenu.h"
#include "ZBTeXFormat.h"
#include "ZResponder.h"

#include <QAction>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A null dir or kanji becomes a null QString, so callers can leave both out. The menus use dir to
// choose a submenu and kanji for the list in parentheses.
ZBTeXFormatRef fmt(const char* title, const char* group, const char* command, const char* dir = nullptr,
                   const char* kanji = nullptr)
{
    return ZBTeXFormat::make(title, group, command, dir ? QString(dir) : QString(), kanji ? QString(kanji) : QString());
}

// Flattens one menu level so that a single comparison covers order, separators and nesting: a
// separator gives "-", and an item with a submenu gives its text plus ">", as in "eptex>".
QStringList menuTitles(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out.append(a->isSeparator() ? QString("-") : a->menu() ? a->text() + ">" : a->text());
    return out;
}

// Takes the bare title, without the ">" that menuTitles adds, and passes over a plain item even
// when its text matches.
QMenu* submenu(const QMenu* menu, const QString& title)
{
    for (const QAction* a : menu->actions()) {
        if (a->menu() && a->text() == title)
            return a->menu();
    }
    return nullptr;
}

class FormatMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto list = std::make_unique<ZBTeXGroupList>();
        ZBTeXGroup* a = list->addGroupWithName_binPath("texlive", "/usr/bin");
        mPlatex = fmt("platex", "texlive", "/usr/bin/platex", "eptex", "euc|jis|sjis|utf8");
        // amstex is added first and platex fifth, yet the menu is expected to start with platex
        // and latex: that order comes from building the menu, not from this list.
        for (const auto& f : {fmt("amstex", "texlive", "/usr/bin/pdftex -fmt=amstex"),
                              fmt("latex", "texlive", "/usr/bin/pdftex -fmt=latex"),
                              fmt("ptex", "texlive", "/usr/bin/ptex", nullptr, "euc|jis"),
                              fmt("eptex", "texlive", "/usr/bin/eptex", "eptex", "euc|jis|sjis|utf8"), mPlatex,
                              fmt("pdflatex", "texlive", "/usr/bin/pdflatex", "pdftex"),
                              fmt("pdftex", "texlive", "/usr/bin/pdftex", "pdftex")})
            a->addTeXFormat(f);
        ZBTeXGroup* b = list->addGroupWithName_binPath("texlive2013/x86_64-linux", "/tl/bin");
        mOtherPlatex = fmt("platex", "texlive2013/x86_64-linux", "/tl/bin/platex");
        b->addTeXFormat(mOtherPlatex);
        b->addTeXFormat(fmt("lualatex", "texlive2013/x86_64-linux", "/tl/bin/lualatex"));
        ZBTeXGroup* c = list->addGroupWithName_binPath("dup", "/dup/bin");
        // Shares its title with the first group's latex but not its command, and still counts as a
        // duplicate.
        c->addTeXFormat(fmt("latex", "dup", "/dup/bin/pdftex -fmt=latex"));
        shellTeXGroupListHolder().setList(std::move(list));
    }
    void TearDown() override
    {
        // The setting outlives the fixture and one test switches it off, while the tests expect to
        // start with it on.
        setIgnoresTeXDuplications(true);
        shellTeXGroupListHolder().setList(nullptr);
    }
    ZBTeXFormatRef mPlatex;
    ZBTeXFormatRef mOtherPlatex;
};

TEST_F(FormatMenus, MainMenuOrderSubmenusAndGroups)
{
    ZBFormatMenu menu("Format");
    ZBFormatMenuController* c = menu.controller();
    ASSERT_EQ(ZBFormatMenuController::mainFormatMenuController(), c);
    c->buildFormatMenu();
    EXPECT_EQ(c->formatVersion(), 1u);
    // platex has dir "eptex" like eptex itself, yet stays at the top level while eptex goes to the
    // submenu. From "euc|jis|sjis|utf8" the item shows sjis, euc, utf8 in that order and drops
    // jis; "euc|jis" leaves just euc.
    EXPECT_EQ(menuTitles(&menu), QStringList({"platex (sjis, euc, utf8)", "latex", "ptex (euc)", "amstex", "eptex>",
                                              "pdftex>", "-", "texlive2013/x86_64-linux>"}));
    EXPECT_EQ(menuTitles(submenu(&menu, "eptex")), QStringList({"eptex (sjis, euc, utf8)"}));
    EXPECT_EQ(menuTitles(submenu(&menu, "pdftex")), QStringList({"pdflatex", "pdftex"}));
    // The other installation's platex is left out while duplications are ignored, and "dup"
    // brings nothing new: no empty submenu.
    EXPECT_EQ(menuTitles(submenu(&menu, "texlive2013/x86_64-linux")), QStringList({"lualatex"}));
    EXPECT_EQ(formatOfMenuItem(menu.actions().first()), mPlatex);
    EXPECT_EQ(actionName(menu.actions().first()), "applyFormatMenu:");

    // The setting takes effect while a menu is built, so the menu is built again before it is
    // read.
    setIgnoresTeXDuplications(false);
    c->buildFormatMenu();
    EXPECT_EQ(menuTitles(submenu(&menu, "texlive2013/x86_64-linux")), QStringList({"platex", "lualatex"}));
    EXPECT_EQ(menuTitles(submenu(&menu, "dup")), QStringList({"latex"}));

    // A menu that follows the main one builds only when the main one was built since.
    QMenu other;
    ZBFormatMenuController follower(&other, false);
    follower.rebuildFormatMenu();
    EXPECT_EQ(follower.formatVersion(), c->formatVersion());
    EXPECT_FALSE(other.actions().isEmpty());
    // Emptied by hand as a probe: both versions are equal now, so the second rebuild must leave
    // the menu alone.
    other.clear();
    follower.rebuildFormatMenu();
    EXPECT_TRUE(other.actions().isEmpty());
}

TEST_F(FormatMenus, MarksAndExtraItem)
{
    ZBFormatMenu menu("Format");
    ZBFormatMenuController* c = menu.controller();
    c->buildFormatMenu();
    // The same format as another object still matches (title ignoring case, command exactly).
    c->markTeXFormat(fmt("PDFLATEX", "texlive", "/usr/bin/pdflatex"));
    QMenu* pdf = submenu(&menu, "pdftex");
    ASSERT_TRUE(c->selectedMenuItem());
    EXPECT_EQ(c->selectedMenuItem(), pdf->actions().first());
    // State 1 is the marked item, 0 an unmarked one, and -1 an item whose submenu holds the mark.
    EXPECT_EQ(itemState(c->selectedMenuItem()), 1);
    QAction* pdfHolder = nullptr;
    for (QAction* a : menu.actions())
        if (a->menu() == pdf)
            pdfHolder = a;
    EXPECT_EQ(itemState(pdfHolder), -1);

    // A format no item lists: a disabled item at the end of the first submenu.
    const auto gone = fmt("gone", "texlive", "/usr/bin/gone");
    c->markTeXFormat(gone);
    // The earlier mark has to go first: its holder drops from -1 to 0 while the eptex submenu
    // grows from one item to two.
    EXPECT_EQ(itemState(pdfHolder), 0);
    QMenu* first = submenu(&menu, "eptex");
    ASSERT_EQ(first->actions().size(), 2);
    QAction* extra = first->actions().last();
    EXPECT_EQ(extra, c->extraMenuItem());
    EXPECT_FALSE(extra->isEnabled());
    EXPECT_EQ(extra->text(), "gone");
    EXPECT_EQ(itemState(extra), 1);
    // Marking a listed format takes the extra item out again, so the pointer extra must not be
    // used from here on.
    c->markTeXFormat(mPlatex);
    EXPECT_EQ(first->actions().size(), 1);
    EXPECT_EQ(c->extraMenuItem(), nullptr);
    EXPECT_EQ(itemState(menu.actions().first()), 1);

    // A rescan rebuilds the main menu.
    shellTeXGroupListHolder().setList(nullptr);
    // Read after the list is cleared, so that the comparison counts just the build caused by the
    // rescan.
    const uint32_t version = c->formatVersion();
    shellTeXGroupListHolder().addRescanObserver([] {});
    // Without a usable scan (this test sets no installation) the menu is rebuilt empty or
    // from the machine: either way it was built again.
    shellTeXGroupListHolder().rescanShellTeXGroups();
    EXPECT_EQ(c->formatVersion(), version + 1);
}

TEST_F(FormatMenus, ButtonShowsAndChoosesTheDefaultFormat)
{
    QPushButton button;
    ZBFormatButton popup(&button, mOtherPlatex);
    // Formats of other installations show their group.
    EXPECT_EQ(button.text(), "texlive2013/x86_64-linux:platex");
    popup.willPopUp();
    QMenu* menu = button.menu();
    ASSERT_TRUE(menu);
    // The first item carries the button's own text. Formats start at index 1, hence mid(1, 2) and
    // actions()[1] below.
    EXPECT_EQ(menu->actions().first()->text(), "texlive2013/x86_64-linux:platex");
    EXPECT_EQ(menuTitles(menu).mid(1, 2), QStringList({"platex (sjis, euc, utf8)", "latex"}));
    // Marked with duplications ignored: the other platex is not listed, so it is an extra item.
    ASSERT_TRUE(popup.extraMenuItem());

    ZBTeXFormatRef chosen;
    popup.setChoiceHandler([&](const ZBTeXFormatRef& f) { chosen = f; });
    menu->actions()[1]->trigger();
    EXPECT_EQ(chosen, mPlatex);
    EXPECT_EQ(popup.currentTeXFormat(), mPlatex);
    // The first installation's formats show by title alone.
    EXPECT_EQ(button.text(), "platex");
    chosen = nullptr;
    popup.applyFormatMenu(menu->actions()[1]);  // the same format again: no choice
    EXPECT_EQ(chosen, nullptr);

    // "texlive" alone gets its display name, and in front of a title it is dropped.
    // "texlivex:platex" stays whole, so the name must match right up to the colon.
    EXPECT_EQ(formatDisplayTitle("texlive"), "TeX Live");
    EXPECT_EQ(formatDisplayTitle("texlive:platex"), "platex");
    EXPECT_EQ(formatDisplayTitle("texlivex:platex"), "texlivex:platex");
}

TEST(FormatMenusEmpty, NoGroupsGiveEmptyMenus)
{
    shellTeXGroupListHolder().setList(std::make_unique<ZBTeXGroupList>());
    QPushButton button;
    ZBFormatButton popup(&button, nullptr);
    popup.willPopUp();
    EXPECT_EQ(button.menu()->actions().size(), 1);  // the title item only
    EXPECT_EQ(button.text(), "INVALID");
    // Nothing lists this format and there is no submenu to take an extra item, so marking it
    // leaves no selection.
    popup.markTeXFormat(ZBTeXFormat::make("platex", QString(), "/usr/bin/platex"));
    EXPECT_EQ(popup.selectedMenuItem(), nullptr);
    shellTeXGroupListHolder().setList(nullptr);
}

}  // namespace
