// Folder menus on real folders: what one opening of a menu lists, in which order, what it
// scans when the user moves into a folder, what goes when it closes, and what choosing an item
// opens; the TeX documentation menu with the real kpsewhich.
#include "DocTestSupport.h"

#include "LaunchServices.h"
#include "ZBFileOpenerPanel.h"
#include "ZBFolderMenu.h"
#include "ZBTeXBinPath.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace {

// Modifier keys the menus see as held. It is a global because setModifierSource takes a plain
// function, which cannot carry state of its own; SetUp resets it so that no test inherits a key.
Qt::KeyboardModifiers gHeld = Qt::NoModifier;
Qt::KeyboardModifiers heldModifiers()
{
    return gHeld;
}

// Keeps the URLs it is asked to open and reports success, so tests can check what would have been
// opened without starting a program.
class RecordingLauncher : public ZLauncher {
public:
    std::vector<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    bool launchProgram(const QString&, const QStringList&, bool) override { return true; }
    bool isFrontProcess() override { return true; }
};

// Reads the titles as a user sees them: separators are left out, and the doubled ampersand, which
// Qt needs to show a literal one, becomes single again. The start index counts actions, separators
// included.
QStringList titles(const QMenu* menu, int from = 0)
{
    QStringList list;
    const QList<QAction*> items = menu->actions();
    for (qsizetype i = from; i < items.size(); ++i)
        if (!items[i]->isSeparator())
            list.append(items[i]->text().replace(QLatin1String("&&"), QLatin1String("&")));
    return list;
}

// Compares the visible title, with doubled ampersands made single. The first match wins, and the
// result is null when there is none.
QAction* itemTitled(const QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions())
        if (a->text().replace(QLatin1String("&&"), QLatin1String("&")) == title)
            return a;
    return nullptr;
}

void touch(const QString& path, const QByteArray& bytes = QByteArray())
{
    writeBytes(path, bytes);
}

// A menu with a folder as its top level, as the script collection fills its own.
class OneFolderMenu : public ZBFolderMenu {
public:
    explicit OneFolderMenu(QString folder) : mFolder(std::move(folder)) { setupFolderMenu(); }
    // Runs when the top level opens. The old items go first, so a menu opened several times in one
    // test does not list its folder twice.
    void scanRootFolder() override
    {
        deleteAllMenus();
        scanFolderFRef(ZBFileRef::fileRefWithPath(mFolder));
    }
    QString mFolder;
};

// The menu event as the user makes it: the menu opens, then closes.
void openMenu(QMenu* menu)
{
    // Sends the signal that makes a menu fill itself, without putting a window on the screen.
    emit menu->aboutToShow();
}
// The items are not removed while aboutToHide is being handled but later, from the event loop.
// Without processEvents a test would still find them after closing.
void closeMenu(QMenu* menu)
{
    emit menu->aboutToHide();
    QCoreApplication::processEvents();
}

}  // namespace

// Gives each test controlled modifier keys, a recording launcher and an empty recent list, on top
// of the document test's own set-up.
class FolderMenuTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        launch();
        gHeld = Qt::NoModifier;
        ZBFolderMenu::setModifierSource(&heldModifiers);
        setLauncher(&launched);
        // The caches live as long as the process: each test starts without a recent list.
        ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(PlistValue(), "RecentTeXDocFiles");
    }
    // These hooks are static and outlive the test, while the lambdas set in them may refer to its
    // local variables and the launcher is a member of this fixture. They are cleared here, before
    // either can be used after its end.
    void TearDown() override
    {
        ZBFolderMenu::setModifierSource(nullptr);
        ZBFileOpenerPanel::setDefaultApplicationLookup({});
        ZBFileOpenerPanel::setWillRunHook({});
        setLauncher(nullptr);
        DocTest::TearDown();
    }
    // Creates the folder with its missing parents and returns its full path; a folder that already
    // exists is left as it is.
    QString folder(const QString& rel)
    {
        const QString path = home.filePath(rel);
        QDir().mkpath(path);
        return path;
    }
    RecordingLauncher launched;
};

TEST_F(FolderMenuTest, AFolderOf1200EntriesShowsTheFirst1000InNumericCollationOrderWithoutHiddenOnes)
{
    const QString dir = folder("many");
    for (int i = 1; i <= 1190; ++i)
        touch(dir + QStringLiteral("/a%1.tex").arg(i));
    for (int i = 1; i <= 10; ++i)
        touch(dir + QStringLiteral("/.hidden%1").arg(i));
    // The folder holds 1190 visible and 10 hidden files. The limit of 1000 is applied before the
    // hidden ones are dropped, which leaves a1 to a990.
    OneFolderMenu menu(dir);
    openMenu(&menu);
    const QStringList shown = titles(&menu);
    // The hidden entries sort first and count among the first 1000.
    ASSERT_EQ(shown.size(), 990);
    EXPECT_EQ(shown.mid(0, 3), (QStringList{"a1.tex", "a2.tex", "a3.tex"}));
    // Compared character by character, a10 would come before a2.
    EXPECT_LT(shown.indexOf("a2.tex"), shown.indexOf("a10.tex"));
    EXPECT_EQ(shown.last(), "a990.tex");
    // The count covers the items added to the menu, not the 1000 entries looked at.
    EXPECT_EQ(menu.itemsThisEvent(), 990u);
    closeMenu(&menu);
    EXPECT_TRUE(menu.actions().isEmpty()) << "the scanned items go when the menu closes";
    EXPECT_EQ(menu.itemsThisEvent(), 0u);
}

TEST_F(FolderMenuTest, NamesShowAsOnDiskAndSortAsPeopleRead)
{
    const QString dir = folder("names");
    for (const char* name : {"b10", "B2", "a:b", "Tom & Jerry", "日本語.tex", "a1"})
        touch(dir + "/" + QString::fromUtf8(name));
    OneFolderMenu menu(dir);
    openMenu(&menu);
    const QStringList shown = titles(&menu);
    EXPECT_EQ(shown.size(), 6);
    EXPECT_TRUE(shown.contains("a:b")) << "a colon is kept: it is the name on disk";
    EXPECT_TRUE(shown.contains("Tom & Jerry"));
    EXPECT_TRUE(shown.contains(QString::fromUtf8("日本語.tex")));
    // Ignoring case but comparing digit by digit would put b10 first, because 1 sorts before 2.
    EXPECT_LT(shown.indexOf("B2"), shown.indexOf("b10")) << "case aside, numbers by value";
    // By character code the capital B comes before the small a, so this order needs a comparison
    // that ignores case.
    EXPECT_LT(shown.indexOf("a1"), shown.indexOf("B2"));
}

TEST_F(FolderMenuTest, SubfoldersAreScannedOnlyWhenEnteredAndLinksStandForTheirTargets)
{
    const QString dir = folder("root");
    const QString sub = folder("root/chapters");
    touch(sub + "/one.tex");
    touch(sub + "/two.tex");
    const QString elsewhere = folder("elsewhere");
    touch(elsewhere + "/far.tex");
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(dir + "/linked").constData()), 0);
    // The target gone.tex is not created, so the link dangles from the start.
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "/gone.tex").constData(),
                        QFile::encodeName(dir + "/dangling.tex").constData()),
              0);

    OneFolderMenu menu(dir);
    openMenu(&menu);
    // Folders and files share one order by name: the dangling file stands between the two folders.
    EXPECT_EQ(titles(&menu), (QStringList{"chapters", "dangling.tex", "linked"}));
    QMenu* chapters = itemTitled(&menu, "chapters")->menu();
    ASSERT_NE(chapters, nullptr);
    EXPECT_TRUE(chapters->actions().isEmpty()) << "not scanned before the user enters it";
    openMenu(chapters);
    EXPECT_EQ(titles(chapters), (QStringList{"one.tex", "two.tex"}));
    // Scanning the top level is not counted; the one folder is chapters.
    EXPECT_EQ(menu.foldersThisEvent(), 1u);
    openMenu(chapters);
    EXPECT_EQ(titles(chapters).size(), 2) << "entering it again in the same event adds nothing";

    // A link to a folder is a folder; its items are the target's.
    QMenu* linked = itemTitled(&menu, "linked")->menu();
    ASSERT_NE(linked, nullptr);
    openMenu(linked);
    EXPECT_EQ(titles(linked), QStringList{"far.tex"});
    // Asked for opening, the item gives the path in the target folder, not the one that leads
    // through the link.
    EXPECT_EQ(ZBFolderMenu::fileRefForMenuItem_forOpen(linked->actions().first(), true)->filePath(),
              elsewhere + "/far.tex");

    // A dangling link is listed; choosing it says its reference is damaged, with its name.
    itemTitled(&menu, "dangling.tex")->trigger();
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(presenter.alerts[0].contains("dangling.tex")) << presenter.alerts[0].toStdString();
    EXPECT_EQ(lastErrorMessage(), presenter.alerts[0]);
    closeMenu(&menu);
    EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(FolderMenuTest, OneMenuEventScansAtMost500FoldersAndAdds10000Items)
{
    // The menu has 520 subfolders, 20 more than one menu event may scan.
    const QString dir = folder("wide");
    for (int i = 0; i < 520; ++i)
        folder(QStringLiteral("wide/f%1").arg(i));
    OneFolderMenu menu(dir);
    openMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 520);
    for (QAction* item : menu.actions()) {
        // The file is created after the top level was listed and just before its folder is
        // entered. Finding it in the submenu shows that the folder was read on entry.
        touch(ZBFolderMenu::fileRefForMenuItem_forOpen(item, false)->filePath() + "/x.tex");
        openMenu(item->menu());
    }
    EXPECT_EQ(menu.foldersThisEvent(), 500u);
    // Indexes start at 0, so 499 is the 500th folder, the last one scanned.
    EXPECT_EQ(menu.actions()[499]->menu()->actions().size(), 1);
    EXPECT_TRUE(menu.actions()[500]->menu()->actions().isEmpty()) << "the 501st folder is not scanned";
    closeMenu(&menu);

    // Items: 12 folders of 1000 files each stop at 10,000 items in all.
    const QString deep = folder("deep");
    // The 12 folder items count towards the limit as well. With nine full folders the menu holds
    // 12 + 9000 = 9012 items, so the tenth can add 988 and the last two stay empty.
    for (int f = 0; f < 12; ++f) {
        const QString sub = folder(QStringLiteral("deep/d%1").arg(f, 2, 10, QLatin1Char('0')));
        for (int i = 0; i < 1000; ++i)
            touch(sub + QStringLiteral("/%1").arg(i));
    }
    OneFolderMenu big(deep);
    openMenu(&big);
    // Starts with the 12 top-level items, so that the sum can be compared with the menu's own
    // count.
    int listed = int(big.actions().size());
    for (QAction* item : big.actions()) {
        openMenu(item->menu());
        listed += int(item->menu()->actions().size());
    }
    EXPECT_EQ(big.itemsThisEvent(), 10000u);
    EXPECT_EQ(listed, 10000);
    EXPECT_TRUE(big.actions().last()->menu()->actions().isEmpty());
    closeMenu(&big);
    EXPECT_TRUE(big.actions().isEmpty());
    // Closing ends the menu event and resets the count, so the next opening starts with the full
    // allowance.
    EXPECT_EQ(big.foldersThisEvent(), 0u);
}

TEST_F(FolderMenuTest, ScriptCollectionOffersFilesThatAreNotTextOnlyWithAlt)
{
    const QString collection = user("TextPrefs/ScriptCollection");
    QDir().mkpath(collection);
    touch(collection + "/count words.pl", "#!/usr/bin/perl\nprint 1;\n");
    // A PNG signature and header: not a text file by its content or extension.
    touch(collection + "/picture.png", QByteArray::fromHex("89504E470D0A1A0A0000000D49484452"));
    ZBScriptCollectionMenu menu;
    // Added before awakeFromNib, as a designed item would be. It stays first in the menu, which is
    // why the titles below are read from index 1.
    QAction* fixed = menu.addAction("Open Folder");
    menu.awakeFromNib();
    EXPECT_EQ(menu.defaultOpenFlags(), kOpenNoRecent | kOpenAsText);
    openMenu(&menu);
    EXPECT_EQ(titles(&menu, 1), (QStringList{"count words.pl", "picture.png"}));
    EXPECT_TRUE(itemTitled(&menu, "count words.pl")->isEnabled());
    EXPECT_FALSE(itemTitled(&menu, "picture.png")->isEnabled());
    closeMenu(&menu);
    EXPECT_EQ(menu.actions(), QList<QAction*>{fixed}) << "the designed item stays";

    // Alt is set before the menu opens again, because the items get their enabled state while the
    // menu is being filled.
    gHeld = Qt::AltModifier;
    openMenu(&menu);
    EXPECT_TRUE(itemTitled(&menu, "picture.png")->isEnabled());

    // Choosing a script opens it as a text document kept off the recent list.
    itemTitled(&menu, "count words.pl")->trigger();
    // The script is found among the open documents, so it was opened in the editor and not handed
    // to the launcher.
    ZBDocument* doc = ZBDocumentList::documentWithFRef(ZBFileRef::fileRefWithPath(collection + "/count words.pl"));
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(ZBDocumentController::isRecentURLException(doc->fileURL()));
    closeMenu(&menu);
}

TEST_F(FolderMenuTest, CtrlWhenChoosingAsksHowToOpenTheFile)
{
    const QString dir = folder("ask");
    touch(dir + "/manual.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    touch(dir + "/notes.tex", "\\documentclass{jarticle}\n");
    OneFolderMenu menu(dir);
    // Lets the PDF be chosen without Alt; triggering a disabled action would do nothing, and the
    // question would not appear.
    menu.setEnablesAllTypes(true);

    // The press is the tag of the button used to answer: 40 cancels and 30 opens with the default
    // program. An empty title means that the button's text is not checked.
    struct Case {
        const char* name;
        ZDefaultApplication app;
        long press;
        bool defaultEnabled;
        QString defaultTitle;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {"the editor is the default: its button is off", {"morvane.desktop", "Morvane"}, 40, false, {}},
        {"no default application", {}, 40, false, {}},
        {"another program is named on its button", {"org.example.Viewer.desktop", "Document Viewer"}, 30, true, "Document Viewer"},
        // clang-format on
    };
    gHeld = Qt::ControlModifier;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launched.opened.clear();
        ZBFileOpenerPanel::setDefaultApplicationLookup([&](const QString&) { return c.app; });
        bool ran = false;
        ZBFileOpenerPanel::setWillRunHook([&](ZBFileOpenerPanel* panel) {
            ran = true;
            EXPECT_EQ(panel->ctrlWithTag(30)->isEnabled(), c.defaultEnabled);
            if (!c.defaultTitle.isEmpty()) {
                EXPECT_EQ(panel->textForTag(30), c.defaultTitle);
            }
            EXPECT_TRUE(panel->textForTag(100).contains("manual.pdf")) << panel->textForTag(100).toStdString();
            // The hook runs before the panel starts its own event loop. The zero timer puts the
            // press off until that loop is running, and the panel and case are captured by value
            // because the hook has returned by then.
            QTimer::singleShot(0, [panel, c] { panel->myAction(c.press); });
        });
        openMenu(&menu);
        itemTitled(&menu, "manual.pdf")->trigger();
        closeMenu(&menu);
        // Guards against a silent pass: the checks inside the hook count for nothing if the panel
        // was not shown.
        EXPECT_TRUE(ran);
        if (c.press == 30) {
            ASSERT_EQ(launched.opened.size(), 1u);
            EXPECT_EQ(launched.opened[0].toLocalFile(), dir + "/manual.pdf");
        } else {
            EXPECT_TRUE(launched.opened.empty()) << "cancel opens nothing";
        }
    }

    // As text: the file becomes a document.
    ZBFileOpenerPanel::setWillRunHook(
        [](ZBFileOpenerPanel* panel) { QTimer::singleShot(0, [panel] { panel->myAction(10); }); });
    openMenu(&menu);
    itemTitled(&menu, "notes.tex")->trigger();
    closeMenu(&menu);
    EXPECT_NE(ZBDocumentList::documentWithFRef(ZBFileRef::fileRefWithPath(dir + "/notes.tex")), nullptr);

    // Without Ctrl the file opens by its kind, no question asked.
    gHeld = Qt::NoModifier;
    launched.opened.clear();
    ZBFileOpenerPanel::setWillRunHook([](ZBFileOpenerPanel*) { ADD_FAILURE() << "no question without Ctrl"; });
    openMenu(&menu);
    itemTitled(&menu, "manual.pdf")->trigger();
    closeMenu(&menu);
    // The PDF goes straight to the launcher, once, as its kind asks.
    EXPECT_EQ(launched.opened.size(), 1u);
}

TEST_F(FolderMenuTest, TeXDocumentationListsTheInstallationsTreesAndTheRecentFiles)
{
    // The real kpsewhich of Debian's TeX Live names both documentation trees.
    const QStringList roots = ZBTeXDocFileMenu::texDocFoldersForBinPath(QStringLiteral("/usr/bin"));
    // The canonical path follows links, as the menu's own list does. It is empty if the folder
    // does not exist, and the ASSERT below then stops the test.
    const QString texlive = QFileInfo("/usr/share/texlive/texmf-dist/doc").canonicalFilePath();
    ASSERT_FALSE(texlive.isEmpty());
    EXPECT_TRUE(roots.contains(texlive)) << roots.join(' ').toStdString();
    EXPECT_TRUE(roots.contains("/usr/share/texmf/doc")) << roots.join(' ').toStdString();
    // In kpathsea's search paths a leading !! and trailing slashes are search instructions, not
    // parts of the folder name, so they must be gone from the roots.
    for (const QString& root : roots)
        EXPECT_FALSE(root.endsWith('/') || root.contains("!!")) << root.toStdString();
    // The title is made of the last two parts of the path, since doc alone would not tell the
    // trees apart. A path with one part is shown whole.
    EXPECT_EQ(ZBTeXDocFileMenu::titleForRootFolder("/usr/share/texmf/doc"), "texmf/doc");
    EXPECT_EQ(ZBTeXDocFileMenu::titleForRootFolder("/doc"), "/doc");

    ZBTeXDocFileMenu menu;
    menu.addAction("designed");
    menu.awakeFromNib();
    // Unlike in the script collection, the item added beforehand does not count as fixed.
    EXPECT_EQ(menu.fixedItems(), 0u);
    EXPECT_TRUE(menu.enablesAllTypes());
    openMenu(&menu);
    const QStringList shown = titles(&menu);
    EXPECT_TRUE(shown.contains(ZBTeXDocFileMenu::titleForRootFolder(texlive)));
    EXPECT_TRUE(shown.contains("texmf/doc"));
    QAction* tree = itemTitled(&menu, ZBTeXDocFileMenu::titleForRootFolder(texlive));
    ASSERT_TRUE(tree && tree->menu());
    openMenu(tree->menu());
    EXPECT_TRUE(titles(tree->menu()).contains("latex")) << titles(tree->menu()).join(' ').toStdString();
    closeMenu(&menu);

    // A PDF opened twice is one entry, on top; a file that went leaves the list.
    const QString pdfs = folder("docs");
    touch(pdfs + "/first.pdf", "%PDF-1.4\n");
    touch(pdfs + "/second.pdf", "%PDF-1.4\n");
    touch(pdfs + "/gone.pdf", "%PDF-1.4\n");
    // Newest comes first. After the first three files the list is second, first, gone; opening
    // first.pdf again moves it to the top instead of adding it twice. The launcher still gets all
    // four requests.
    for (const char* name : {"gone.pdf", "first.pdf", "second.pdf", "first.pdf"})
        menu.openTargetFRef(ZBFileRef::fileRefWithPath(pdfs + "/" + name));
    EXPECT_EQ(launched.opened.size(), 4u);
    EXPECT_EQ(menu.read_Pref(), (QStringList{pdfs + "/first.pdf", pdfs + "/second.pdf", pdfs + "/gone.pdf"}));
    QFile::remove(pdfs + "/gone.pdf");
    // Opening the menu is what drops the missing file, and the shorter list is stored as well, as
    // the second read shows.
    openMenu(&menu);
    const QStringList after = titles(&menu);
    // The recent files stand at the end of the menu, below the documentation trees.
    EXPECT_EQ(after.mid(after.size() - 2), (QStringList{"first.pdf", "second.pdf"}));
    EXPECT_EQ(menu.read_Pref(), (QStringList{pdfs + "/first.pdf", pdfs + "/second.pdf"}));
    // Every file of the documentation is enabled, whatever its kind.
    EXPECT_TRUE(itemTitled(&menu, "first.pdf")->isEnabled());
    closeMenu(&menu);
}

TEST_F(FolderMenuTest, AnOlderRecentListInTheMainPreferencesMovesToTheCaches)
{
    touch(home.filePath("old.pdf"), "%PDF-1.4\n");
    // SetUp emptied the list in the caches, so what the menu reads first can come from nowhere but
    // this older entry.
    setEachPrefObject(PlistValue(PlistArray{PlistValue(home.filePath("old.pdf"))}), "RecentTeXDocFiles");
    ZBTeXDocFileMenu menu;
    menu.awakeFromNib();
    EXPECT_EQ(menu.read_Pref(), QStringList{home.filePath("old.pdf")});
    // The first read has moved the list and removed the old entry, so the second read below must
    // get it from the caches.
    EXPECT_TRUE(eachPrefObjectForKey("RecentTeXDocFiles").isNull());
    EXPECT_EQ(menu.read_Pref(), QStringList{home.filePath("old.pdf")}) << "kept in the caches";
}

TEST_F(FolderMenuTest, AnItemAtWorkInAModalQuestionOutlivesTheEndOfItsMenuEvent)
{
    const QString dir = folder("modal");
    touch(dir + "/manual.pdf", "%PDF-1.4\n");
    OneFolderMenu menu(dir);
    menu.setEnablesAllTypes(true);
    ZBFileOpenerPanel::setDefaultApplicationLookup([](const QString&) { return ZDefaultApplication(); });
    gHeld = Qt::ControlModifier;
    openMenu(&menu);
    // A QPointer becomes null when its object is deleted, so it can be asked later whether the
    // item still exists.
    QPointer<QAction> item = itemTitled(&menu, "manual.pdf");
    ASSERT_TRUE(item);
    // As a menu does it: the menu hides first, then the chosen item is triggered; the
    // question's own event loop runs the end of the menu event meanwhile.
    emit menu.aboutToHide();
    bool sawItem = false;
    ZBFileOpenerPanel::setWillRunHook([&](ZBFileOpenerPanel* panel) {
        // The 50 ms give the question's event loop time to run the pending end of the menu event
        // before the item is checked. Capturing by reference works because trigger does not return
        // until the panel is answered.
        QTimer::singleShot(50, [&, panel] {
            sawItem = !item.isNull();
            panel->myAction(40);
        });
    });
    item->trigger();
    EXPECT_TRUE(sawItem) << "the item stayed while its question was open";
    EXPECT_FALSE(item.isNull()) << "and until the item's own work returned";
    // With the item's work done, the next run of the event loop may delete it and empty the menu.
    QCoreApplication::processEvents();
    EXPECT_TRUE(item.isNull());
    EXPECT_TRUE(menu.actions().isEmpty());
}
