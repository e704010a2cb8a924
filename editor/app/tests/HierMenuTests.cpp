// The Template, Macro, Conversion and Script menus built from the text preferences: the user's
// entries before the application's after the fixed items, reloads that replace, nested lists,
// separators and titles, keys, and items that act through the responder chain; Script items
// compiled once, with compiler messages between the two headings in the console.
#include "AppTestSupport.h"
#include "MenuTestSupport.h"

#include "Bundle.h"
#include "PlistCodec.h"
#include "ZAttrString.h"
#include "ZBBookMenu.h"
#include "ZBConsole.h"
#include "ZBEditView.h"
#include "ZBKit.h"
#include "ZError.h"
#include "ZHierMenu.h"
#include "ZMainMenuSetup.h"
#include "ZMorvScript.h"
#include "ZMorvScriptTask.h"
#include "ZTextPrefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Wraps literal key and value pairs as one menu entry. A nested "list" is passed as a PlistValue
// around a PlistArray of further entries, so the same helper builds submenus to any depth.
PlistValue menuEntry(std::initializer_list<std::pair<const char*, PlistValue>> pairs)
{
    PlistDict d;
    for (const auto& [key, value] : pairs)
        d.set(QString::fromUtf8(key), value);
    return PlistValue(d);
}

// Goes through UTF-8 because titles such as 日本語 stand in the source as UTF-8 bytes.
PlistValue text(const char* s)
{
    return PlistValue(QString::fromUtf8(s));
}

// Puts the array under the key "list", which is the shape the text preferences keep and also the
// shape a submenu entry has.
PlistDict listPref(const PlistArray& list)
{
    PlistDict d;
    d.set(QStringLiteral("list"), PlistValue(list));
    return d;
}

// Tests of menus filled straight from the shared text preference store, with no preference files
// involved. The store outlives a test, so it is reset both before and after each one.
class HierMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set again for every test because the Japanese part of one test points the bundle at a
        // temporary folder and leaves it there.
        setMainBundleResourcePath(QStringLiteral(ZB_TEST_RESOURCE_DIR));
        ZTextPrefStore::shared().reset();
        mainMenu = installTestMainMenu();
        // A fatal failure in SetUp() makes the framework skip the test body, so the bodies can use
        // mainMenu without checking it.
        ASSERT_NE(mainMenu, nullptr);
        installSelfFillingMenus(mainMenu);
    }
    void TearDown() override { ZTextPrefStore::shared().reset(); }
    // Fills both halves of the store under one key. It changes the store only: a test then calls
    // load() on the matching preference to rebuild the menu from it. Either array may be empty,
    // which leaves that half with a list of no entries.
    void setLists(const char* key, const PlistArray& user, const PlistArray& defaults)
    {
        ZTextPrefStore& store = ZTextPrefStore::shared();
        store.defaults.set(QString::fromLatin1(key), PlistValue(listPref(defaults)));
        // The user half can be absent, so an empty dictionary is put in place before a key is set
        // through it.
        if (!store.user)
            store.user = PlistDict();
        store.user->set(QString::fromLatin1(key), PlistValue(listPref(user)));
    }
    QMenu* mainMenu = nullptr;
};

}  // namespace

TEST_F(HierMenuTest, TheUsersEntriesComeFirstAndAReloadReplacesThem)
{
    ZBTemplateMenu* menu = ZBTemplateMenu::shared();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(topMenu(mainMenu, QStringLiteral("Template")), menu) << "the menu took its place in the main menu";
    EXPECT_EQ(menu->fixedItemCount(), 2);
    setLists("TemplateMenu",
             {menuEntry({{"title", text("u1")}, {"text", text("1")}}),
              menuEntry({{"title", text("u2")}, {"text", text("2")}})},
             {menuEntry({{"title", text("a1")}, {"text", text("3")}}),
              menuEntry({{"title", text("a2")}, {"text", text("4")}}),
              menuEntry({{"title", text("a3")}, {"text", text("5")}})});
    // Rows 0 and 1 are the two fixed items, then two user entries and three application entries. A
    // second load that appended instead of replacing would give twelve rows, not seven.
    const QStringList expected{"Edit Template Menu…", "---", "u1", "u2", "a1", "a2", "a3"};
    templateMenuPref().load();
    EXPECT_EQ(itemTitles(menu), expected);
    templateMenuPref().load();
    EXPECT_EQ(itemTitles(menu), expected) << "five again, not ten";
    // The outline editor shows and edits the user's list alone.
    EXPECT_EQ(templateMenuPref().value().array()->count(), 2);
    // Row 2 is the first row after the fixed items, and so the user's first entry.
    const QAction* u1 = menu->actions().at(2);
    EXPECT_EQ(ZBHierMenu::contentForMenuItem(u1), QStringLiteral("1"));
    EXPECT_EQ(actionName(u1), QStringLiteral("applyTemplateMenu:"));
    ASSERT_TRUE(ZBHierMenu::dictionaryForMenuItem(u1));
    EXPECT_EQ(*ZBHierMenu::dictionaryForMenuItem(u1)->string_ForKey(QStringLiteral("title")), QStringLiteral("u1"));
    // The item that opens a submenu carries no action name of its own. hierAction() is the name
    // given to the entries below it, as "u1" shows above.
    EXPECT_EQ(actionName(ZBMacroMenu::shared()->menuAction()), QString());
    EXPECT_EQ(ZBMacroMenu::shared()->hierAction(), QStringLiteral("applyMacroMenu:"));
    EXPECT_EQ(ZBConversionMenu::shared()->hierAction(), QStringLiteral("applyConversionMenu:"));
    EXPECT_EQ(ZBScriptMenu::shared()->hierAction(), QStringLiteral("applyScriptMenu:"));
}

TEST_F(HierMenuTest, EntriesBecomeItemsSeparatorsAndSubmenus)
{
    // Ten entries give nine items, because the bare string is skipped while an entry without a
    // title still shows as "untitled". "title_e" wins over "title" in this interface, and "title"
    // serves where there is no "title_e", as with "Fallback", even when a "title_j" exists.
    const PlistArray list{
        menuEntry({{"title", text("-")}}),
        menuEntry({{"title", text("-")},
                   {"list", PlistValue(PlistArray{menuEntry({{"title", text("x")}, {"text", text("x")}})})}}),
        menuEntry({{"text", text("no title")}}),
        text("a string is no entry"),
        menuEntry(
            {{"title", text("T")}, {"title_j", text("日本語")}, {"title_e", text("English")}, {"text", text("t")}}),
        menuEntry({{"title", text("Fallback")}, {"title_j", text("代わり")}, {"text", text("f")}}),
        menuEntry({{"title", text("Keyed")}, {"text", text("k")}, {"menukey", text("K-S")}}),
        menuEntry({{"title", text("Bad key")}, {"text", text("b")}, {"menukey", text("k")}}),
        menuEntry({{"title", text("Key without text")}, {"menukey", text("L")}}),
        menuEntry({{"title", text("Env")},
                   {"list", PlistValue(PlistArray{
                                menuEntry({{"title", text("itemize")}, {"text", text("\\begin{itemize}")}}),
                                menuEntry({{"title", text("Inner")},
                                           {"list", PlistValue(PlistArray{menuEntry(
                                                        {{"title", text("deep")}, {"text", text("d")}})})}})})}}),
    };
    setLists("MacroMenu", {}, list);
    macroMenuPref().load();
    ZBMacroMenu* menu = ZBMacroMenu::shared();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(itemTitles(menu, 2), (QStringList{"---", "-", "untitled", "English", "Fallback", "Keyed", "Bad key",
                                                "Key without text", "Env"}));
    // This list counts from the fixed items, unlike the titles checked above, which start at row
    // 2. Row 2 is the separator, row 3 the "-" submenu, row 7 "Keyed" and row 10 "Env".
    const QList<QAction*> items = menu->actions();
    ASSERT_NE(items[3]->menu(), nullptr) << "a titled \"-\" with a list is a submenu";
    EXPECT_EQ(itemTitles(items[3]->menu()), QStringList{"x"});
    // In "K-S" the letter comes first and the modifier after the hyphen, and Ctrl is added in
    // either case of use here. The lowercase "k" of the next row is not accepted as a key, so that
    // item is kept but has no shortcut.
    EXPECT_EQ(items[7]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    EXPECT_TRUE(items[8]->shortcut().isEmpty());
    // "Key without text" has a menukey but nothing to insert, and gets no shortcut. Its content is
    // a null string, which is how a caller tells a missing text from one that is there.
    EXPECT_TRUE(items[9]->shortcut().isEmpty());
    EXPECT_TRUE(ZBHierMenu::contentForMenuItem(items[9]).isNull());
    QMenu* env = items[10]->menu();
    ASSERT_NE(env, nullptr);
    EXPECT_FALSE(menuAutoenablesItems(env)) << "the items of submenus are not validated";
    EXPECT_EQ(itemTitles(env), (QStringList{"itemize", "Inner"}));
    ASSERT_NE(env->actions()[1]->menu(), nullptr);
    QAction* deep = env->actions()[1]->menu()->actions().value(0);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(ZBHierMenu::contentForMenuItem(deep), QStringLiteral("d"));
    // Two levels down, the item still carries the action name of the top menu, so nesting does not
    // change what a choice sends.
    EXPECT_EQ(actionName(deep), QStringLiteral("applyMacroMenu:"));

    // A Japanese interface shows "title_j".
    QTemporaryDir japanese;
    ASSERT_TRUE(japanese.isValid());
    QFile table(japanese.filePath(QStringLiteral("Language.plist")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>Language</key><string>Japanese</string></dict></plist>)");
    // Closing flushes the table to disk before the load below has to read it.
    table.close();
    setMainBundleResourcePath(japanese.path());
    macroMenuPref().load();
    // Rows 5 and 6 are the entries that showed "English" and "Fallback" before. With the language
    // switched, "title_j" wins over both "title_e" and "title". The menu is rebuilt by load(), so
    // a changed language shows only after another load.
    EXPECT_EQ(itemTitles(menu, 5).mid(0, 2), (QStringList{"日本語", "代わり"}));
}

TEST_F(HierMenuTest, MacroAndTemplateItemsActOnTheFocusedView)
{
    // The user list is empty, so the application's entry moves up to row 2, directly after the
    // fixed items. The same holds for the template menu below.
    setLists("MacroMenu", {}, {menuEntry({{"title", text("Emphasis")}, {"text", text("\\emph{/#}")}})});
    setLists("TemplateMenu", {},
             {menuEntry({{"title", text("Doc")}, {"text", text("\\begin{document}\n\n\\end{document}\n")}})});
    macroMenuPref().load();
    templateMenuPref().load();
    QMainWindow window;
    auto* view = new ZBEditView;
    view->setupInitialStatus();
    const ZAttrString sample(QStringLiteral("日本語の文章"));
    view->useAttributedString_monoStyledFlag(&sample, 0);
    // The window takes ownership of the view here and deletes it at the end of the test.
    window.setCentralWidget(view);
    window.show();
    window.activateWindow();
    view->setFocus();
    QElapsedTimer t;
    t.start();
    // Window activation is asynchronous, so events are handled until it arrives or five seconds
    // pass. The assertion after the loop matters because the items act on the view that has the
    // focus; without it the later checks would fail for an unrelated reason.
    while (!window.isActiveWindow() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(QApplication::focusWidget(), view);
    // The first three UTF-16 units are 日本語, which the macro puts in place of its "/#".
    view->setSelectedRange({0, 3});
    QAction* emphasis = ZBMacroMenu::shared()->actions().value(2);
    ASSERT_NE(emphasis, nullptr);
    // Sends by hand the signal a menu gives when it opens, before the enabled state of its item is
    // read.
    emit ZBMacroMenu::shared()->aboutToShow();
    EXPECT_TRUE(emphasis->isEnabled()) << "the view answers the item";
    emphasis->trigger();
    EXPECT_EQ(view->plainString(), QStringLiteral("\\emph{日本語}の文章"));
    view->setSelectedRange({0, 0});
    ZBTemplateMenu::shared()->actions().value(2)->trigger();
    EXPECT_TRUE(view->plainString().startsWith(QStringLiteral("\\begin{document}\n\n\\end{document}\n\\emph")));
    // "\begin{document}" has 16 characters and its line end makes 17, so the empty line starts at
    // 17. The caret was at 0 before the insertion, so no offset is added.
    EXPECT_EQ(view->selectedRange().location, 17u) << "the caret on the template's empty line";
}

TEST_F(HierMenuTest, AScriptItemCompilesOnceAndAFailingOneLogsBetweenTheHeadings)
{
    initInterfaceKit();
    // The user's script lands on row 3 and the application's broken one on row 4, because this
    // menu has three fixed items where the others here have two.
    setLists("ScriptMenu", {menuEntry({{"title", text("Select")}, {"text", text("domenu \"Edit : Select All\"\n")}})},
             {menuEntry({{"title", text("Broken")}, {"text", text("frobnicate the text\n")}})});
    scriptMenuPref().load();
    ZBScriptMenu* menu = ZBScriptMenu::shared();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->fixedItemCount(), 3);
    QAction* good = menu->actions().value(3);
    QAction* broken = menu->actions().value(4);
    ASSERT_TRUE(good && broken);
    EXPECT_TRUE(runScriptMenuItem(good, nullptr));
    // The first run leaves the compiled script on the item itself, under "MorvScript". Keeping it
    // there ties its life to the item.
    const QVariant first = menuItemInfoValue(good, QStringLiteral("MorvScript"));
    ASSERT_EQ(first.metaType(), QMetaType::fromType<ZBMorvScriptPtr>());
    // The script task is shared, so the first run is ended before the same item is run again. The
    // second run is aborted as well, to leave nothing behind for the checks that follow.
    ZMorvScriptTask::sharedScriptTask().abortScript();
    EXPECT_TRUE(runScriptMenuItem(good, nullptr));
    EXPECT_EQ(menuItemInfoValue(good, QStringLiteral("MorvScript")).value<ZBMorvScriptPtr>(),
              first.value<ZBMorvScriptPtr>())
        << "compiled once";
    ZMorvScriptTask::sharedScriptTask().abortScript();

    // The console is shared and may already hold text from earlier runs. Remembering its length
    // lets the search below look only at what this run adds.
    const int64_t before = appConsoleTextLength();
    EXPECT_TRUE(runScriptMenuItem(broken, nullptr)) << "nothing runs, and that is no failure";
    // A failed compilation stores nothing on the item, which is why the next choice compiles again
    // and logs again.
    EXPECT_FALSE(menuItemInfoValue(broken, QStringLiteral("MorvScript")).isValid());
    const QString console = sharedAppConsole()->consoleView()->toPlainText().mid(before);
    const qsizetype title =
        console.indexOf(errorMessage(QStringLiteral("MorvScript.ShowMenuTitle"), QStringLiteral("Broken")).trimmed());
    // The word also stands in the script text under the second heading. Since indexOf() finds the
    // first occurrence, the order check below passes only if the compiler's message has the word
    // ahead of that heading.
    const qsizetype message = console.indexOf(QStringLiteral("frobnicate"));
    const qsizetype content = console.indexOf(
        errorMessage(QStringLiteral("MorvScript.ShowContent"), QStringLiteral("frobnicate the text\n")).trimmed());
    ASSERT_GE(title, 0) << console.toStdString();
    EXPECT_GT(message, title) << console.toStdString();
    EXPECT_GT(content, message) << console.toStdString();
    // Tried again next time: the console grows again.
    const int64_t after = appConsoleTextLength();
    runScriptMenuItem(broken, nullptr);
    EXPECT_GT(appConsoleTextLength(), after);
    // An item without content runs nothing.
    QAction empty(QStringLiteral("empty"), nullptr);
    // The result tells the two cases apart: false for an item with no content, true for one whose
    // content did not compile.
    EXPECT_FALSE(runScriptMenuItem(&empty, nullptr));
}

namespace {

// Menu tests that go through launch() and quit(), so that the lists come from preference files
// instead of being put into the store. The base class is set up first, then the launch, then the
// menus.
class HierMenuPrefTest : public PrefsTest {
protected:
    void SetUp() override
    {
        PrefsTest::SetUp();
        launch();
        mainMenu = installTestMainMenu();
        installSelfFillingMenus(mainMenu);
    }
    QMenu* mainMenu = nullptr;
};

}  // namespace

TEST_F(HierMenuPrefTest, TheOutlineEditorsOKRebuildsTheMenuAndKeepsTheUsersList)
{
    macroMenuPref().load();
    ZBMacroMenu* menu = ZBMacroMenu::shared();
    ASSERT_NE(menu, nullptr);
    // Taken from the menu itself, so the test holds for whatever macros the application brings
    // along.
    const QStringList defaults = itemTitles(menu, 2);
    ASSERT_FALSE(defaults.isEmpty()) << "the application's macros";
    const PlistArray mine{menuEntry({{"title", text("Mine")}, {"text", text("<</#>>")}})};
    EXPECT_TRUE(macroMenuPref().editorDidEnd(1, PlistValue(mine)));
    EXPECT_EQ(itemTitles(menu, 2), QStringList{"Mine"} + defaults);
    // The edited preference keeps only the user's entry. The application's macros are joined to it
    // in the menu, not copied into the user's list, where they would appear twice after the next
    // load.
    EXPECT_EQ(macroMenuPref().value(), PlistValue(mine));
    // The user's file holds the list; the next launch builds the same menu.
    quit();
    launch();
    macroMenuPref().load();
    EXPECT_EQ(itemTitles(menu, 2), QStringList{"Mine"} + defaults);
}
