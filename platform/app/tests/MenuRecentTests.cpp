/*
 * Checks the main menu built from a property-list description, the validation and dispatch of its
 * items, the list of recent documents, and the tags on a compiled form. The menu tests install a
 * new main menu in the shared application, find items by their action string, and then validate or
 * trigger them to see which responder answers. The recent-document tests work on the shared
 * controller and the shared cache preferences, so their fixture resets both the list and its limit
 * before each test. Storing the list and reading it with a second controller stands for the step
 * from one launch to the next.
 */
#include "AppTestSupport.h"
#include "form/SampleForm.h"

#include "Bookmark.h"
#include "PlistCodec.h"
#include "ZApplication.h"
#include "ZMainMenu.h"
#include "ZTag.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace apptest;

namespace {

// The entries are chosen for what the tests look up: "s" against "S" for the added Shift, an
// action that nobody answers, an item with no action, a menu found by name rather than title, and
// a submenu whose role marks it for the recent documents.
const char kDescription[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>menus</key><array>
  <dict><key>title</key><string>File</string><key>items</key><array>
    <dict><key>title</key><string>New</string><key>action</key><string>newDocument:</string><key>key</key><string>n</string></dict>
    <dict><key>title</key><string>Open Recent</string><key>role</key><string>recentDocuments</string><key>items</key><array>
      <dict><key>title</key><string>Clear Menu</string><key>action</key><string>clearRecentDocuments:</string></dict>
    </array></dict>
    <dict><key>separator</key><true/></dict>
    <dict><key>title</key><string>Save</string><key>action</key><string>saveDocument:</string><key>key</key><string>s</string></dict>
    <dict><key>title</key><string>Save As…</string><key>action</key><string>saveDocumentAs:</string><key>key</key><string>S</string></dict>
    <dict><key>title</key><string>Typeset</string><key>action</key><string>typesetNowhere:</string><key>key</key><string>t</string><key>tag</key><integer>4</integer></dict>
    <dict><key>title</key><string>Placeholder</string></dict>
  </array></dict>
  <dict><key>title</key><string>Edit</string><key>name</key><string>EditMenu</string><key>items</key><array>
    <dict><key>title</key><string>Undo</string><key>action</key><string>undo:</string><key>key</key><string>z</string></dict>
    <dict><key>title</key><string>Find Next</string><key>action</key><string>findNext:</string><key>key</key><string>g</string>
          <key>modifiers</key><array><string>option</string></array></dict>
  </array></dict>
</array></dict></plist>)";

// Returns null both when the text can't be read as a property list and when no menu can be built
// from it. Only the second case can fill error. The caller gets the menu as a bare pointer.
QMenu* menuFromText(const char* text, QString* error = nullptr)
{
    const PlistReadResult r = readPlist(QByteArray(text));
    return r.ok() ? buildMainMenu(r.value, error) : nullptr;
}

class MenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        ZApplication::shared()->setMainMenu(menuFromText(kDescription));
        // Stops here if the description did not yield a menu; the tests use the menu without
        // checking it again.
        ASSERT_TRUE(ZApplication::shared()->mainMenu());
        controller()->clearRecentDocuments();
        writeFile(mDir.filePath(QStringLiteral("a.txt")), "alpha\n");
    }
    void TearDown() override { controller()->closeAllDocumentsWithoutAsking(); }
    // Looks the item up anew on every call, so it must be used after SetUp has installed the menu.
    QAction* item(const char* action)
    {
        return findMainMenuItemWithAction(ZApplication::shared()->mainMenu(), QString::fromLatin1(action));
    }
    QTemporaryDir mDir;
};

// A responder that counts one action and can refuse it.
class Counter : public ZResponder {
public:
    explicit Counter(const QString& action)
    {
        // The handler captures this, so the object has to stay at its address for as long as the
        // action can reach it.
        addResponderAction(action, [this](QObject*) { ++count; });
    }
    // Ignores which item is asked about; the one flag decides for all of them.
    bool validateItem(QAction*) override { return enabled; }
    int count = 0;
    bool enabled = true;
};

}  // namespace

TEST_F(MenuTest, TheDescriptionGivesTitlesKeysTagsAndRoles)
{
    QMenu* root = ZApplication::shared()->mainMenu();
    ASSERT_EQ(root->actions().size(), 2);
    EXPECT_EQ(root->actions()[0]->text(), QStringLiteral("File"));
    EXPECT_EQ(findMainMenuItemNamed(root, QStringLiteral("EditMenu")), root->actions()[1]);
    // Command is Ctrl; an upper-case letter adds Shift; Option is Alt.
    EXPECT_EQ(item("saveDocument:")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(item("saveDocumentAs:")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    EXPECT_EQ(item("findNext:")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+G")));
    EXPECT_EQ(tagOf(item("typesetNowhere:")), 4);

    QString error;
    // The text is a readable property list, but its menu entry is a string instead of a
    // dictionary. The non-empty error shows that building the menu refused it, and not the reader.
    // In the second text the root itself is an array.
    EXPECT_FALSE(
        menuFromText("<plist><dict><key>menus</key><array><string>File</string></array></dict></plist>", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(menuFromText("<plist><array/></plist>", &error));
}

TEST_F(MenuTest, ItemsAreValidatedThroughTheChainAndDisabledWithoutATarget)
{
    TextDocument* doc = openText(mDir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(doc);
    QWidget* window = doc->windowForSheet();
    // Every document window shows the main menu.
    auto* bar = window->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->actions().size(), 2);

    // The parent object of a menu item is the menu that holds it, which leads from one known item
    // to the whole File menu.
    auto* file = qobject_cast<QMenu*>(item("saveDocument:")->parent());
    ASSERT_TRUE(file);
    window->activateWindow();
    doc->editor->setFocus();
    // Goes over the plain items of the File menu, leaving out separators and submenus. It has to
    // run again after a change to the document, because the enabled state is stored in the item.
    auto validate = [&] {
        for (QAction* a : file->actions())
            if (!a->isSeparator() && !a->menu())
                validateActionItem(a, doc->editor);
    };
    validate();
    EXPECT_TRUE(item("newDocument:")->isEnabled());      // the controller
    EXPECT_FALSE(item("saveDocument:")->isEnabled());    // clean document with a file
    EXPECT_TRUE(item("saveDocumentAs:")->isEnabled());   // the document
    EXPECT_FALSE(item("typesetNowhere:")->isEnabled());  // nobody answers it
    // This item has no action string, so item() can't find it and the search goes by title.
    QAction* placeholder = nullptr;
    for (QAction* a : file->actions())
        if (a->text() == u"Placeholder")
            placeholder = a;
    ASSERT_TRUE(placeholder);
    EXPECT_FALSE(placeholder->isEnabled());  // no action at all
    doc->setTextUndoably(QStringLiteral("changed\n"));
    validate();
    // The change made just before is the only difference from the first round, so Save follows the
    // document's edited state.
    EXPECT_TRUE(item("saveDocument:")->isEnabled());
    // The undo item takes the step's name.
    validateActionItem(item("undo:"), doc->editor);
    EXPECT_TRUE(item("undo:")->isEnabled());
    EXPECT_EQ(item("undo:")->text(), QStringLiteral("Undo Typing"));
}

TEST_F(MenuTest, ASubmenuWithAnUpdateHookIsValidatedWithTheMenuHoldingIt)
{
    // This menu is not handed to the application, so the test owns it and deletes it at the end.
    std::unique_ptr<QMenu> root(menuFromText(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>menus</key><array>
  <dict><key>title</key><string>TeX</string><key>items</key><array>
    <dict><key>title</key><string>Options</string><key>name</key><string>OptionsMenu</string>
          <key>action</key><string>updateOptionsMenu:</string><key>items</key><array>
      <dict><key>title</key><string>Repeat</string><key>action</key><string>applyOptions:</string></dict>
    </array></dict>
    <dict><key>title</key><string>Plain</string><key>name</key><string>PlainMenu</string><key>items</key><array/></dict>
  </array></dict>
</array></dict></plist>)"));
    ASSERT_TRUE(root);
    QMenu* tex = root->actions()[0]->menu();
    QAction* options = findMainMenuItemNamed(root.get(), QStringLiteral("OptionsMenu"));
    QAction* plain = findMainMenuItemNamed(root.get(), QStringLiteral("PlainMenu"));
    ASSERT_TRUE(tex && options && plain);
    EXPECT_EQ(submenuUpdateHook(options->menu()), QStringLiteral("updateOptionsMenu:"));
    EXPECT_TRUE(submenuUpdateHook(plain->menu()).isEmpty());
    // Emitting the signal does what opening the menu would trigger, without a popup on the screen.
    Q_EMIT tex->aboutToShow();
    EXPECT_FALSE(options->isEnabled()) << "nobody answers its hook";
    EXPECT_TRUE(plain->isEnabled()) << "a submenu without a hook is left alone";

    // Answers the hook's action, which makes the submenu item count as having a target, and counts
    // how often it is asked to validate.
    class Hook : public ZResponder {
    public:
        Hook()
        {
            addResponderAction(QStringLiteral("updateOptionsMenu:"), [](QObject*) {});
        }
        bool validateItem(QAction* item) override
        {
            ++validations;
            item->menu()->actions()[0]->setText(QStringLiteral("Repeat (on)"));  // what a hook may do
            return true;
        }
        int validations = 0;
    } hook;
    ZResponder* app = applicationResponder();
    setApplicationResponder(&hook);
    Q_EMIT tex->aboutToShow();
    // The old responder goes back before the checks, so the application does not keep a pointer to
    // the local hook when the test ends.
    setApplicationResponder(app);
    // One opening of the menu must ask the hook exactly once.
    EXPECT_EQ(hook.validations, 1);
    EXPECT_TRUE(options->isEnabled());
    EXPECT_EQ(options->menu()->actions()[0]->text(), QStringLiteral("Repeat (on)"));
}

TEST_F(MenuTest, AnItemWithATargetOfItsOwnSkipsTheChain)
{
    // The way a program puts a question in front of "Clear Recent Documents".
    Counter asker(QStringLiteral("clearRecentDocuments:"));
    QAction* clear = item("clearRecentDocuments:");
    // From here the item goes straight to asker. Setting the target to null further down gives it
    // back to the chain, where the controller answers it.
    setActionTarget(clear, &asker);
    controller()->noteNewRecentDocumentURL(QUrl::fromLocalFile(mDir.filePath(QStringLiteral("a.txt"))));
    clear->trigger();
    EXPECT_EQ(asker.count, 1);
    EXPECT_EQ(controller()->recentDocumentURLs().size(), 1);  // the controller was not reached
    // With its own target the item takes its enabled state from there too: a refusal disables it
    // although the controller could still clear the list.
    asker.enabled = false;
    EXPECT_FALSE(validateActionItem(clear));
    setActionTarget(clear, nullptr);
    EXPECT_TRUE(validateActionItem(clear));
    clear->trigger();
    EXPECT_TRUE(controller()->recentDocumentURLs().isEmpty());
}

TEST_F(MenuTest, AKeyEquivalentIsValidatedBeforeItFiresAlsoInAFloatingPanel)
{
    Counter app(QStringLiteral("findNext:"));
    // The delegate's place in the chain: after the application.
    struct Delegate : ZAppDelegate {
        ZResponder* target = nullptr;
        // Makes target the next link after the delegate, so findNext: reaches the counter when
        // nothing earlier answers it.
        ZResponder* nextResponder() const override { return target; }
    } delegate;
    delegate.target = &app;
    ZApplication::shared()->setDelegate(&delegate);

    TextDocument* doc = openText(mDir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(doc);
    QWidget* window = doc->windowForSheet();
    window->activateWindow();
    doc->editor->setFocus();
    // Qt matches a window's shortcuts against the active window, so the key press has to wait
    // until the activation has happened.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));

    QTest::keyClick(doc->editor, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(app.count, 1);
    // The refusal is known only to the responder; the item itself was enabled a moment ago. The
    // unchanged count shows that the key press asked again before firing.
    app.enabled = false;
    QTest::keyClick(doc->editor, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(app.count, 1);
    EXPECT_FALSE(item("findNext:")->isEnabled());

    // A floating panel given the keys: the same validation.
    QWidget panel(nullptr, Qt::Tool);
    // The panel has no menu bar of its own, so the shortcuts of the main menu must be given to it.
    installMainMenuKeyEquivalents(&panel);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &panel; }));
    // The item is still disabled from the refusal above. The count can reach 2 only if the key
    // press validates it again and finds it allowed.
    app.enabled = true;
    QTest::keyClick(&panel, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(app.count, 2);
    ZApplication::shared()->setDelegate(nullptr);
}

TEST_F(MenuTest, TheOpenRecentMenuListsTheRecentDocuments)
{
    const QString a = mDir.filePath(QStringLiteral("a.txt"));
    writeFile(mDir.filePath(QStringLiteral("b.txt")), "bee\n");
    controller()->setRecentDocumentURLs(
        {QUrl::fromLocalFile(mDir.filePath(QStringLiteral("b.txt"))), QUrl::fromLocalFile(a)});
    // Clear Menu sits inside Open Recent, so its parent is the submenu that is to be filled.
    auto* recent = qobject_cast<QMenu*>(item("clearRecentDocuments:")->parent());
    ASSERT_TRUE(recent);
    controller()->fillRecentDocumentsMenu(recent);
    QStringList titles;
    for (QAction* x : recent->actions())
        titles << (x->isSeparator() ? QStringLiteral("-") : x->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("b.txt"), QStringLiteral("a.txt"), QStringLiteral("-"),
                                   QStringLiteral("Clear Menu")}));
    // Filling again replaces the entries; choosing one opens it.
    controller()->fillRecentDocumentsMenu(recent);
    // Two files, the separator and Clear Menu make 4; a second filling that added instead of
    // replacing would give more.
    EXPECT_EQ(recent->actions().size(), 4);
    // Index 1 is the second file, a.txt, so the document that opens shows that an entry is tied to
    // its own file and not to the first one.
    recent->actions()[1]->trigger();
    ASSERT_EQ(controller()->documents().size(), 1u);
    EXPECT_EQ(controller()->documents()[0]->filePath(), a);
}

// ---- recent documents

namespace {

class RecentTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Fifteen files are more than the default limit of 10, so a list that is cut off can be
        // told from one that is kept whole.
        for (int i = 0; i < 15; ++i) {
            const QString p = mDir.filePath(QStringLiteral("f%1.txt").arg(i));
            writeFile(p, "x");
            urls << QUrl::fromLocalFile(p);
        }
        controller()->clearRecentDocuments();
        // Storing an empty value takes back a limit set by an earlier test, so the default applies
        // again.
        ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(PlistValue(),
                                                                        QString::fromLatin1(kRecentDocumentsLimitKey));
    }
    void setLimit(int64_t n)
    {
        ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(PlistValue(n),
                                                                        QString::fromLatin1(kRecentDocumentsLimitKey));
    }
    QTemporaryDir mDir;
    QList<QUrl> urls;
};

}  // namespace

TEST_F(RecentTest, TheLimitComesFromTheCachePreferences)
{
    EXPECT_EQ(controller()->maximumRecentDocumentCount(), 10);
    setLimit(3);
    EXPECT_EQ(controller()->maximumRecentDocumentCount(), 3);
    // Zero and negative limits fall back to the default of 10 instead of giving an empty list.
    for (int64_t bad : {0, -2}) {
        setLimit(bad);
        EXPECT_EQ(controller()->maximumRecentDocumentCount(), 10);
    }
}

TEST_F(RecentTest, ReplacingTheListKeepsItsOrderUpToTheLimit)
{
    controller()->setRecentDocumentURLs(urls);
    // The first ten stay, f0 to f9, in the order given; the five at the end are dropped.
    EXPECT_EQ(controller()->recentDocumentURLs(), urls.mid(0, 10));
    controller()->setRecentDocumentURLs({});
    EXPECT_TRUE(controller()->recentDocumentURLs().isEmpty());
}

TEST_F(RecentTest, ANewRecentDocumentGoesFirstOnce)
{
    setLimit(3);
    // With a limit of 3, noting f0 to f3 in turn pushes out f0 and leaves f3, f2, f1. Noting f1
    // again moves it to the front without a second entry: f1, f3, f2.
    for (int i = 0; i < 4; ++i)
        controller()->noteNewRecentDocumentURL(urls[i]);
    EXPECT_EQ(controller()->recentDocumentURLs(), (QList<QUrl>{urls[3], urls[2], urls[1]}));
    controller()->noteNewRecentDocumentURL(urls[1]);
    EXPECT_EQ(controller()->recentDocumentURLs(), (QList<QUrl>{urls[1], urls[3], urls[2]}));
    controller()->noteNewRecentDocumentURL(QUrl(QStringLiteral("https://example.org/x.txt")));
    EXPECT_EQ(controller()->recentDocumentURLs().size(), 3);
    controller()->clearRecentDocuments();
    EXPECT_TRUE(controller()->recentDocumentURLs().isEmpty());
}

TEST_F(RecentTest, TheListIsStoredAsBookmarksAndFindsMovedFiles)
{
    controller()->setRecentDocumentURLs({urls[0], urls[1], urls[2]});
    // Writes the list to the cache preferences, from which both the check below and the second
    // controller read it.
    controller()->saveCurrentPref();
    const PlistValue stored =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(QString::fromLatin1(kRecentDocumentsCacheKey));
    ASSERT_TRUE(stored.array());
    ASSERT_EQ(stored.array()->count(), 3);
    const QByteArray* first = (*stored.array())[0].data();
    // The entries are bookmark data and not paths, which is what allows a file to be found again
    // after it was renamed.
    EXPECT_TRUE(first && zfiles::isBookmarkData(*first));
    // Meanwhile f1 moves within its folder and f2 goes away.
    const QString moved = mDir.filePath(QStringLiteral("moved.txt"));
    ASSERT_TRUE(QFile::rename(urls[1].toLocalFile(), moved));
    ASSERT_TRUE(QFile::remove(urls[2].toLocalFile()));

    // A controller that reads the stored list, as the next launch does.
    ZDocumentController fresh;
    // f0 is unchanged, f1 comes back under its new name in its old place, and f2 is left out
    // because its file no longer exists.
    EXPECT_EQ(fresh.recentDocumentURLs(), (QList<QUrl>{urls[0], QUrl::fromLocalFile(moved)}));
}

// ---- forms

TEST(Forms, AFormIsCompiledWithItsLibraryAndItsControlsCarryTheirTags)
{
    SampleForm form;
    QWidget* field = viewWithTag(&form, 10);
    QWidget* toggle = viewWithTag(&form, 20);
    QWidget* ok = viewWithTag(&form, 1);
    ASSERT_TRUE(field && toggle && ok);
    // inherits() compares class names, so the test needs no headers for the controls.
    EXPECT_TRUE(field->inherits("QLineEdit"));
    EXPECT_TRUE(toggle->inherits("QCheckBox"));
    EXPECT_EQ(ok->objectName(), QStringLiteral("okButton"));
    // A tag that no control carries gives null, so callers have to check the result before using
    // it.
    EXPECT_EQ(viewWithTag(&form, 99), nullptr);
}
