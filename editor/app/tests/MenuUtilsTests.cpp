// Menu titles from texts, menu paths (whole titles, components, a trailing " : ", disabled
// ancestors), performing items and actions, deep copies, title faces, the contextual menu that
// copies main-menu items, and the launch set-up hiding the window-tab items.
#include "MenuTestSupport.h"

#include "ZBBookMenu.h"
#include "ZMainMenuSetup.h"
#include "ZMenuUtils.h"
#include "ZResponder.h"
#include "ZTag.h"
#include "ZTextPrefs.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Answers five actions and notes each call as the action name with the sender's tag: Copy chosen
// from the menu gives "copy:0", and a call without a sender would end in -1.
class Answerer : public ZResponder {
public:
    Answerer()
    {
        // The action pointer is captured by value. It points to a string literal, so it stays
        // valid after the loop has ended.
        for (const char* action : {"copy:", "cut:", "bigger:", "smaller:", "undo:"})
            addResponderAction(QString::fromLatin1(action), [this, action](QObject* sender) {
                performed.push_back(QString::fromLatin1(action) + QString::number(sender ? tagOf(sender) : -1));
            });
    }
    // "cut:" is registered above but does not validate, which gives the tests an action that is
    // known and yet disabled.
    bool validateItem(QAction* item) override { return actionName(item) != u"cut:"; }
    QStringList performed;
};

class MenuUtilsTest : public ::testing::Test {
protected:
    // Each test gets its own main menu, so changed tags, titles or enabled states do not reach the
    // next one.
    void SetUp() override
    {
        mainMenu = installTestMainMenu();
        setApplicationResponder(&answerer);
    }
    // The responder is a member of the fixture and is destroyed with it, so the application must
    // let go of it first. The preference store is shared as well, and the contextual menu test
    // writes to it.
    void TearDown() override
    {
        setApplicationResponder(nullptr);
        ZTextPrefStore::shared().reset();
    }
    QMenu* mainMenu = nullptr;
    Answerer answerer;
};

}  // namespace

// Line ends, tabs and other unprintable characters become visible signs, so a title stays on one
// line. Leading spaces go and a run of spaces shrinks to one.
TEST(MenuTitle, OneLineFromAnyText)
{
    // A run of tabs shrinks to one sign, but "\r\n" gives two, one for each character. Empty or
    // blank text gives a single space, so a title is never empty in these cases.
    const struct {
        const char* text;
        const char* title;
    } cases[] = {
        {"", " "},
        {" ", " "},
        {"two\nlines\twith a tab", "two\u23CElines\u21E5with a tab"},
        {"  lead", "lead"},
        {"a   b", "a b"},
        {"a\t\t\tb", "a\u21E5b"},
        {"\r\n", "\u23CE\u23CE"},
        {"x\u2028y\u0085z", "x\u23CEy\u23CEz"},
        {"pic \uFFFC", "pic \u25B1"},
        {"bell\x07", "bell\u25C6"},
        {"日本語の  見出し", "日本語の 見出し"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuTitleFromText(QString::fromUtf8(c.text)), QString::fromUtf8(c.title)) << c.text;
}

// A path is tried first as a whole title and then as components split at " : ". "Bigger" thus
// finds the nested item directly, and "Format : odd" is found though Format has no item called
// "odd".
TEST_F(MenuUtilsTest, PathsNameMainMenuItems)
{
    QAction* copy = menuItemWithTitleInMenu(QStringLiteral("Copy"), mainMenu);
    QAction* bigger = menuItemWithTitleInMenu(QStringLiteral("Bigger"), mainMenu);
    QAction* odd = menuItemWithTitleInMenu(QStringLiteral("Format : odd"), mainMenu);
    ASSERT_TRUE(copy && bigger && odd);
    // A trailing separator is allowed after an item, but "Edit : " names none. A path that goes on
    // below an item without a submenu finds nothing either.
    const struct {
        const char* path;
        QAction* item;
    } cases[] = {
        {"Edit : Copy", copy},
        {"Edit : Copy : ", copy},
        {"Copy", copy},
        {"Bigger", bigger},
        {"Format : Size : Bigger", bigger},
        {"Format : odd", odd},  // a whole title comes first
        {"Edit : Nope", nullptr},
        {"Nope", nullptr},
        {"Edit : ", nullptr},
        {"Format : Size : Bigger : More", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuItemForPath(QString::fromUtf8(c.path)), c.item) << c.path;
    bool enabled = false;
    EXPECT_EQ(menuItemForPath(QStringLiteral("Format : Size : Bigger"), &enabled), bigger);
    EXPECT_TRUE(enabled);
    // Only the top menu is disabled, not Bigger itself. The path through Format then reports it as
    // disabled but still returns the item, so a caller has to look at both results.
    topMenu(mainMenu, QStringLiteral("Format"))->menuAction()->setEnabled(false);
    EXPECT_EQ(menuItemForPath(QStringLiteral("Format : Size : Bigger"), &enabled), bigger);
    EXPECT_FALSE(enabled) << "a disabled ancestor";
    EXPECT_EQ(menuItemForPath(QStringLiteral("Bigger"), &enabled), bigger);
    EXPECT_TRUE(enabled) << "a whole title tells the item's own state";
    EXPECT_EQ(mainMenuItemWithAction(QStringLiteral("smaller:")), menuItemForPath(QStringLiteral("Smaller")));
    EXPECT_EQ(menuItemWithActionAndTag(topMenu(mainMenu, QStringLiteral("Edit")), QStringLiteral("copy:"), 0), copy);
    // Action and tag must both match. The item has no tag set, which counts as 0, so asking for 3
    // finds nothing.
    EXPECT_EQ(menuItemWithActionAndTag(topMenu(mainMenu, QStringLiteral("Edit")), QStringLiteral("copy:"), 3), nullptr);
    QAction* size = menuItemForPath(QStringLiteral("Format : Size"));
    EXPECT_EQ(parentMenuItem(size->menu()), size);
    // The main menu hangs under no item, which ends a walk upwards through the parents.
    EXPECT_EQ(parentMenuItem(mainMenu), nullptr);
}

// Covers the ways to perform something: by path, by action name with a tag, and by the item
// itself. The false results stand for an unknown path, an item that does not validate, an empty
// action and a null item.
TEST_F(MenuUtilsTest, ItemsAndActionsArePerformed)
{
    EXPECT_TRUE(performMenuPath(QStringLiteral("Edit : Copy")));
    EXPECT_TRUE(performMenuPath(QStringLiteral("Format : Size : Bigger")));
    EXPECT_FALSE(performMenuPath(QStringLiteral("Edit : Nope")));
    EXPECT_FALSE(performMenuPath(QStringLiteral("Edit : Cut"))) << "disabled there now";
    EXPECT_TRUE(performActionWithTag(QStringLiteral("undo:"), 7));
    EXPECT_FALSE(performActionWithTag(QString(), 7));
    EXPECT_FALSE(performMenuItem(nullptr));
    // Refused calls leave no trace, so only three of the seven are noted. Items from the menu
    // bring their own tag 0, while the call by action name passes on its 7.
    EXPECT_EQ(answerer.performed, (QStringList{"copy:0", "bigger:0", "undo:7"}));
    // A fixed target answers instead of the chain.
    Answerer fixed;
    QAction* item = newMenuItem(QStringLiteral("Cut"), QStringLiteral("cut:"), QStringLiteral("x"));
    // With a target set, the application's responder is not asked. The target does not validate
    // "cut:" either, yet performMenuItem() carries it out, where performMenuPath() above refused.
    setActionTarget(item, &fixed);
    EXPECT_TRUE(performMenuItem(item));
    EXPECT_EQ(fixed.performed, QStringList{"cut:0"});
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
    // The item was never added to a menu, so nothing else owns it.
    delete item;
}

// A copied item brings its submenus, shortcut, tag, action and extra values along. Title faces are
// set by naming the traits to add and those to take away.
TEST_F(MenuUtilsTest, CopiesAreDeepAndFacesChangeOnlyWhenNew)
{
    QMenu target;
    QAction* format = topMenu(mainMenu, QStringLiteral("Format"))->menuAction();
    // Passing true here gives a copy whose submenu does not enable its items by itself. The title
    // checks then go two levels down, to show that the inner menu was copied too.
    QAction* copy = copyMenuItemInto(format, &target, true);
    ASSERT_NE(copy->menu(), nullptr);
    EXPECT_FALSE(menuAutoenablesItems(copy->menu()));
    EXPECT_EQ(itemTitles(copy->menu()), (QStringList{"Size", "Format : odd"}));
    EXPECT_EQ(itemTitles(copy->menu()->actions()[0]->menu()), (QStringList{"Bigger", "Smaller"}));
    QAction* edit = menuItemForPath(QStringLiteral("Edit : Copy"));
    // tagOf() reads this property, so the 5 set on the original must turn up on the copy and in
    // what the responder notes.
    edit->setProperty("tag", 5);
    setMenuItemInfoValue(edit, QStringLiteral("key"), QStringLiteral("value"));
    QAction* item = copyMenuItemInto(edit, &target, false);
    EXPECT_EQ(item->shortcut(), edit->shortcut());
    EXPECT_EQ(tagOf(item), 5);
    EXPECT_EQ(menuItemInfoValue(item, QStringLiteral("key")).toString(), QStringLiteral("value"));
    item->trigger();
    EXPECT_EQ(answerer.performed, QStringList{"copy:5"}) << "the copy acts as the item";
    // An item without an action has nothing to perform and is disabled in the copy. Undo has an
    // answering responder and stays enabled.
    QAction plain(QStringLiteral("no action"));
    EXPECT_FALSE(copyMenuItemInto(&plain, &target, false)->isEnabled());
    EXPECT_TRUE(
        copyMenuItemInto(topMenu(mainMenu, QStringLiteral("Edit"))->actions().value(0), &target, false)->isEnabled());
    // The target has taken four copies by now: Format, Copy, the item without an action, and Undo.
    // Removing from index 1 on leaves only Format.
    removeMenuItemsFromIndex(&target, 1);
    EXPECT_EQ(target.actions().size(), 1);

    setMenuItemTitleFace(item, kMenuTitleBold, 0);
    EXPECT_TRUE(item->font().bold());
    const QFont bold = item->font();
    setMenuItemTitleFace(item, kMenuTitleBold, 0);
    EXPECT_EQ(item->font(), bold) << "bold on bold changes nothing";
    // The third argument names the trait to take away, so one call changes the face from bold to
    // italic.
    setMenuItemTitleFace(item, kMenuTitleItalic, kMenuTitleBold);
    EXPECT_FALSE(item->font().bold());
    EXPECT_TRUE(item->font().italic());
}

// The contextual menu is filled from a preference list of main-menu paths. Of the six elements two
// are copied; the others fail to validate, have no target, name nothing or, like the number, are
// no path at all.
TEST_F(MenuUtilsTest, TheContextualMenuCopiesTheListedItemsOnce)
{
    ZTextPrefStore& store = ZTextPrefStore::shared();
    PlistDict pref;
    pref.set(
        QStringLiteral("list"),
        PlistValue(PlistArray{PlistValue(QStringLiteral("Edit : Copy")), PlistValue(QStringLiteral("Format")),
                              PlistValue(QStringLiteral("Edit : Cut")), PlistValue(QStringLiteral("Edit : Nobody")),
                              PlistValue(QStringLiteral("Nowhere : Item")), PlistValue(42)}));
    // The preference must be in place before the menu is filled, since that call reads the list
    // from the shared store.
    store.defaults.set(QStringLiteral("ContextEditMenu"), PlistValue(pref));
    QMenu menu;
    menu.addAction(QStringLiteral("own 1"));
    menu.addAction(QStringLiteral("own 2"));
    contextMenuFromMainMenu(&menu, nullptr);
    const QStringList first = itemTitles(&menu);
    EXPECT_EQ(first, (QStringList{"own 1", "own 2", "---", "Copy", "Format"}))
        << "Cut does not validate, Nobody has no target, Nowhere names nothing";
    // Index 4 follows the two own items, the separator and Copy. A path that names a menu brings
    // its submenu along.
    ASSERT_NE(menu.actions()[4]->menu(), nullptr);
    EXPECT_EQ(itemTitles(menu.actions()[4]->menu()), (QStringList{"Size", "Format : odd"})) << "the whole menu";
    // A menu may be filled again each time it is opened. The second call replaces the earlier
    // copies and their separator and keeps the menu's own two items.
    contextMenuFromMainMenu(&menu, nullptr);
    EXPECT_EQ(itemTitles(&menu), first) << "the same items, not twice as many";
}

// The set-up hides the tab submenu but keeps it in the menu, so the pointer found beforehand still
// answers. Minimize stays visible, which shows that the Window menu as a whole is not hidden.
TEST_F(MenuUtilsTest, TheLaunchSetUpHidesTheWindowTabs)
{
    QAction* tabs = menuItemForPath(QStringLiteral("Window : Window Tabs"));
    ASSERT_NE(tabs, nullptr);
    setupMainMenusAtLaunch();
    EXPECT_FALSE(tabs->isVisible());
    EXPECT_TRUE(menuItemForPath(QStringLiteral("Window : Minimize"))->isVisible());
}
