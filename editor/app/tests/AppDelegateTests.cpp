/*
 * Runs the application's launch, menus, recent list and quit inside the test process, mostly by
 * calling the delegate or sending menu actions and then reading the shared document controller.
 * The fixture owns the delegate and answers the start-up advice through a hook, so that a launch
 * needs nobody at the screen. The controller, the settings and the application object are shared,
 * so each test must detach what it attached to them. The quit test goes through the application's
 * own launch and terminate, because the order of the closing steps is what it checks. The last two
 * tests need no delegate: they turn key presses into menu key text and offer that text to a
 * registered observer.
 */
#include "AppTestSupport.h"

#include "ZBAppDelegate.h"
#include "ZBPrefTrade.h"
#include "ZBApplication.h"
#include "ZBConsole.h"
#include "ZBGlobalDeleter.h"
#include "ZBDocument.h"
#include "ZBFormatMenu.h"
#include "ZBTeXJob.h"
#include "ZBViewerMenu.h"
#include "ZBRecentItems.h"
#include "ZBAlert.h"
#include "ZBTempFile.h"
#include "ZDocumentController.h"
#include "ZMainMenu.h"
#include "ZSheet.h"
#include "PlistCodec.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace {

ZDocumentController* controller()
{
    return ZDocumentController::sharedDocumentController();
}

// Searches depth first: a submenu's contents are tried before the action that opens it, so a
// nested match wins over its parent. A negative tag matches any item of the action. An action
// without a "tag" property reads as 0, so asking for tag 0 finds it too. Gives null when nothing
// matches.
QAction* item(QMenu* menu, const char* action, int tag = -1)
{
    for (QAction* a : menu->actions()) {
        if (a->menu())
            if (QAction* found = item(a->menu(), action, tag))
                return found;
        if (actionName(a) == QLatin1String(action) && (tag < 0 || a->property("tag").toInt() == tag))
            return a;
    }
    return nullptr;
}

class AppDelegateTest : public PrefsTest {
protected:
    // The order matters. The documents close while the delegate and the hook are still in place,
    // and queued events run before both go. The application holds the address of the fixture's
    // delegate and the hook captures the fixture itself, so both must be let go before the fixture
    // is destroyed.
    void TearDown() override
    {
        controller()->closeAllDocumentsWithoutAsking();
        QCoreApplication::processEvents();
        ZApplication::shared()->setDelegate(nullptr);
        ZBPrefAdvice::setRunHook(nullptr);
        PrefsTest::TearDown();
    }
    // The start-up advice is answered with "Keep My Settings"; it notes how many documents
    // were open when it came.
    void SetUp() override
    {
        PrefsTest::SetUp();
        ZBPrefAdvice::setRunHook([this](ZBPrefAdvice& advice) {
            documentsAtAdvice.push_back(controller()->documents().size());
            // The hook only sets the window's result; 20 is the code of the answer named above.
            advice.window()->setResult(20);
        });
    }
    // Calls the two launch steps by hand in their order, without the application's own launch. The
    // tests rely on one blank untitled document being open afterwards.
    void launchDelegate()
    {
        ZApplication::shared()->setDelegate(&delegate);
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();
    }
    ZBAppDelegate delegate;
    // One entry for each time the advice came, holding the number of open documents at that
    // moment. The single entry 0 thus means that it came once and before any window.
    std::vector<size_t> documentsAtAdvice;
};

TEST_F(AppDelegateTest, LaunchOpensAnUntitledDocumentOnceAndOpenFileNeedsAFile)
{
    launchDelegate();
    ASSERT_NE(delegate.preferenceEnvironment(), nullptr);
    // A new user's settings leave closing brackets off: the advice comes once, before the
    // untitled window.
    EXPECT_EQ(documentsAtAdvice, std::vector<size_t>{0});
    ASSERT_EQ(controller()->documents().size(), 1u);
    EXPECT_TRUE(controller()->documents()[0]->fileURL().isEmpty());
    // The launch has already opened its untitled document, so a second request is refused and the
    // count stays at 1.
    EXPECT_FALSE(delegate.applicationShouldOpenUntitledFile());
    EXPECT_EQ(controller()->documents().size(), 1u);

    // A failed open must also leave the blank window alone, since only a file that really opens
    // may replace it.
    EXPECT_FALSE(delegate.application_openFile(home.filePath("missing.tex")));
    EXPECT_EQ(controller()->documents().size(), 1u);
    // The first file replaces the blank untitled window of the launch.
    EXPECT_TRUE(delegate.application_openFile(QStringLiteral(ZB_SOURCE_DIR "/samples/sample.tex")));
    // Runs whatever the opening has queued before the documents are counted, so that a blank
    // window still on its way out is not counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(controller()->documents().size(), 1u);
    auto* doc = dynamic_cast<ZBDocument*>(controller()->documents()[0]);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->editView()->string().contains(QStringLiteral("吾輩は猫である")));

    // Reopen with a visible window does nothing; without one it opens a document only when
    // "new at reopen" is on.
    EXPECT_FALSE(delegate.applicationShouldHandleReopen_hasVisibleWindows(true));
    EXPECT_EQ(controller()->documents().size(), 1u);
    controller()->closeAllDocumentsWithoutAsking();
    // The shared setting is changed directly and tried with both values, starting each time with
    // no document open. The number of documents decides, so the returned value is not looked at.
    ZAppSettings::shared().newAtReopen = false;
    delegate.applicationShouldHandleReopen_hasVisibleWindows(false);
    EXPECT_TRUE(controller()->documents().empty());
    ZAppSettings::shared().newAtReopen = true;
    delegate.applicationShouldHandleReopen_hasVisibleWindows(false);
    EXPECT_EQ(controller()->documents().size(), 1u);
}

TEST_F(AppDelegateTest, GlobalActionsAreValidatedByTheirDocuments)
{
    launchDelegate();
    std::unique_ptr<QMenu> menu(loadMainMenuFromResources());
    ASSERT_NE(menu, nullptr);
    // Validates with no window given, so the answer does not come from a front document's window.
    // A missing item is reported as a failure of its own; otherwise a misspelt action would pass
    // wherever a disabled item is expected.
    auto enabled = [&](const char* action, int tag = -1) {
        QAction* a = item(menu.get(), action, tag);
        EXPECT_NE(a, nullptr) << action;
        return a && validateActionItem(a, nullptr);
    };
    ZDocument* untitled = controller()->documents().at(0);
    // One clean untitled document.
    EXPECT_TRUE(enabled("closeAllDocuments:"));
    EXPECT_FALSE(enabled("saveAllDocuments:"));
    EXPECT_TRUE(enabled("terminate:"));
    EXPECT_TRUE(enabled("newDocument:"));
    EXPECT_FALSE(enabled("orderFrontConsole:"));  // the console holds no text
    // Items whose part is not in the program yet show disabled.
    EXPECT_TRUE(enabled("showPreferences:"));
    for (const char* later : {"abortTypeset:", "abortScript:", "preprocessAllWindowsTeX:", "splitAllWindows:"})
        EXPECT_FALSE(enabled(later)) << later;
    // With no text view in front Find still shows the panel; Find Next waits for a find text.
    EXPECT_TRUE(enabled("performFindPanelAction:", 1));

    // An edited document enables Save All; a document with a sheet ahead of it disables both.
    auto* doc = static_cast<ZBDocument*>(untitled);
    // Inserts through the editor view with an undo key, as typing does, so that the document
    // counts as edited and not just its text as changed.
    doc->editView()->insertString_atRange_smartFlag_undoKey(QStringLiteral("edited"), {0, 0}, false,
                                                            QStringLiteral("Typing"));
    EXPECT_TRUE(ZBAppDelegate::documentsAllowGlobalAction("saveAllDocuments:"));
    EXPECT_TRUE(delegate.validateItem(item(menu.get(), "saveAllDocuments:")));
    auto* sheet = new QDialog;
    // The document is still edited here, so the sheet alone must turn Save All off. Close All,
    // which needs no edit, goes off with it.
    beginSheet(sheet, untitled->windowForSheet(), [](int) {});
    EXPECT_FALSE(ZBAppDelegate::documentsAllowGlobalAction("saveAllDocuments:"));
    EXPECT_FALSE(ZBAppDelegate::documentsAllowGlobalAction("closeAllDocuments:"));
    // Takes the sheet away again, so that it cannot be the reason for the answers below.
    endSheet(sheet, 0);
    // Undo and redo never at application level.
    EXPECT_FALSE(delegate.validateItem(item(menu.get(), "undo:")));
    appendAppConsoleText(QStringLiteral("a line\n"), false);
    EXPECT_TRUE(enabled("orderFrontConsole:"));

    // The File menu as it shows: validated before it opens.
    QMenu* file = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->menu()->objectName() == "FileMenu")
            file = a->menu();
    ASSERT_NE(file, nullptr);
    // Must come before the popup, because the checks below read the enabled state left on the
    // items and do not validate them again.
    installMenuValidation(file);
    // Unlike exec(), popup() returns at once, so the open menu can be drawn into an image and
    // checked.
    file->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    const QImage shot = file->grab().toImage();
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR));
    shot.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-file-menu.png"));
    EXPECT_TRUE(item(file, "newDocument:")->isEnabled());
    EXPECT_TRUE(item(file, "closeAllDocuments:")->isEnabled());
    EXPECT_TRUE(item(file, "arrangeRecentItems:")->isEnabled());
    EXPECT_TRUE(item(file, "openMemoFilesPref:")->isEnabled());
    file->hide();
}

TEST_F(AppDelegateTest, TheTeXMenuShowsAndSetsTheFrontJobsFormatViewerAndOptions)
{
    // The user's viewers: a shell command, the previewer again and a program that is nowhere.
    QDir().mkpath(user("TextPrefs"));
    // Written before the launch, so that the viewer menus are built from this list.
    writeBytes(
        user("TextPrefs/TextPref.plist"),
        writePlist(PlistValue(PlistDict{{"UnixTeXViewer", PlistDict{{"list", PlistArray{"shell true", "Galvora",
                                                                                        "no-such-viewer-here"}}}}}),
                   PlistFormat::XML));
    launchDelegate();
    QMenu* menu = ZApplication::shared()->mainMenu();
    ASSERT_NE(menu, nullptr);
    auto* viewers = menu->findChild<ZBViewerMenu*>(QStringLiteral("ViewerMenu"));
    auto* show = menu->findChild<ZBShowMenu*>(QStringLiteral("ShowMenu"));
    auto* formats = menu->findChild<ZBFormatMenu*>(QStringLiteral("FormatMenu"));
    ASSERT_TRUE(viewers && show && formats);
    EXPECT_EQ(ZBViewerMenu::sharedViewerMenu(), viewers);
    EXPECT_EQ(ZBShowMenu::sharedShowMenu(), show);
    auto titles = [](QMenu* m) {
        QStringList t;
        for (QAction* a : m->actions())
            if (!a->isSeparator())
                t << a->text();
        return t;
    };
    // Then the default list's viewers that are installed here.
    QStringList installed;
    // The viewers present differ from machine to machine, so the expected titles are put together
    // with the program's own check.
    for (const char* v : {"evince", "okular", "xdvi"})
        if (ZBShowMenu::isValidViewer(QString::fromLatin1(v)))
            installed << QString::fromLatin1(v);
    // From the user's three entries only "shell true" adds a title: Galvora is already there and
    // is not listed twice, and the program that is nowhere is left out. The Show menu has the same
    // titles without "None".
    EXPECT_EQ(titles(viewers), QStringList({"Galvora", "None", "shell true"}) + installed);
    EXPECT_EQ(titles(show), QStringList({"Galvora", "shell true"}) + installed);
    EXPECT_EQ(actionName(viewers->menuAction()), "updateViewerMenu:");

    ASSERT_TRUE(delegate.application_openFile(QStringLiteral(ZB_SOURCE_DIR "/samples/sample.tex")));
    QCoreApplication::processEvents();
    auto* doc = dynamic_cast<ZBDocument*>(controller()->documents().at(0));
    ASSERT_TRUE(doc && doc->texJob());
    ZBTeXJob* job = doc->texJob();
    QWidget* window = doc->window();
    // What the TeX menu shows before it opens: the options of the job's flags (the defaults:
    // auto-include line, styles, keep the DVI, source specials) and its viewer checked.
    QMenu* tex = findMainMenuItemNamed(menu, QStringLiteral("TeXMenu"))->menu();
    ASSERT_NE(tex, nullptr);
    // Does by hand what opening the menus would do, with the document's window as the target, so
    // that the answers come from its job. It does not go down into submenus, which is why each
    // menu is named.
    auto validateAll = [&] {
        for (QMenu* m : std::initializer_list<QMenu*>{
                 tex, viewers, show, formats, findMainMenuItemNamed(menu, QStringLiteral("TypesetOptionsMenu"))->menu(),
                 findMainMenuItemNamed(menu, QStringLiteral("ConversionOptionsMenu"))->menu()})
            for (QAction* a : m->actions())
                if (!a->isSeparator())
                    validateActionItem(a, window);
    };
    validateAll();
    EXPECT_TRUE(viewers->menuAction()->isEnabled());
    ASSERT_NE(viewers->checkedItem(), nullptr);
    EXPECT_EQ(viewers->checkedItem()->text(), job->viewer());
    EXPECT_TRUE(item(menu, "applyViewerMenu:", 2)->isEnabled()) << "None";
    EXPECT_TRUE(item(viewers, "applyViewerMenu:", 0)->isEnabled()) << "a viewer of the preference";
    // Kept from before any choice is made; the toggle further down is compared with it.
    const uint16_t flags = job->jobFlags();
    EXPECT_EQ(itemState(item(menu, "applyTypesetOptionsMenu:", 2)), (flags & kJobKeepDVI) ? 1 : 0);
    EXPECT_EQ(itemState(item(menu, "applyTypesetOptionsMenu:", 1)), (flags & kJobRepeat) ? 1 : 0);
    // Checked only when both low bits are set: a value of 0x1 or 0x2 alone leaves the item off.
    EXPECT_EQ(itemState(item(menu, "applyConversionOptionsMenu:", 3)), (flags & 0x3) == 0x3 ? 1 : 0);
    // The reverse case: this item is checked when neither 0x40 nor 0x80 is set, so either bit
    // alone clears it.
    EXPECT_EQ(itemState(item(menu, "applyTypesetOptionsMenu:", 5)), (flags & 0xC0) ? 0 : 1);
    if (job->texFormat()->isValid()) {
        ASSERT_NE(formats->controller()->selectedMenuItem(), nullptr) << "the job's format is marked";
        EXPECT_EQ(formatOfMenuItem(formats->controller()->selectedMenuItem())->command(), job->texFormat()->command());
    }

    // Choosing in the menus changes the job, and the menus show it the next time.
    QAction* shell = nullptr;
    // Looked up by title, because the viewers share one action name.
    for (QAction* a : viewers->actions())
        if (a->text() == "shell true")
            shell = a;
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(sendAction(actionName(shell), shell, window));
    EXPECT_EQ(job->viewer(), "shell true");
    QAction* repeat = item(menu, "applyTypesetOptionsMenu:", 1);
    ASSERT_TRUE(sendAction(actionName(repeat), repeat, window));
    // Choosing the item flips the bit, so the test holds whichever value the job started with.
    EXPECT_NE(job->jobFlags() & kJobRepeat, flags & kJobRepeat);
    // The marks do not follow the job by themselves; they are brought up to date by validating
    // again.
    validateAll();
    EXPECT_EQ(viewers->checkedItem(), shell);
    EXPECT_EQ(itemState(repeat), (job->jobFlags() & kJobRepeat) ? 1 : 0);
}

TEST_F(AppDelegateTest, ArrangeRecentItemsListsTheRecentDocumentsAndClearingAsksFirst)
{
    launchDelegate();
    QMenu* menu = ZApplication::shared()->mainMenu();
    ASSERT_NE(menu, nullptr);
    const QString a = home.filePath("第一章.tex"), b = home.filePath("main.tex");
    for (const QString& path : {a, b}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\\relax\n");
    }
    ASSERT_TRUE(delegate.application_openFile(a));
    ASSERT_TRUE(delegate.application_openFile(b));
    const QList<QUrl> recents = controller()->recentDocumentURLs();
    ASSERT_GE(recents.size(), 2);
    // The file opened last comes first. Only the first two are compared, since the list may be
    // longer.
    EXPECT_EQ(recents.mid(0, 2), QList<QUrl>({QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)}));

    QAction* arrange = item(menu, "arrangeRecentItems:");
    ASSERT_NE(arrange, nullptr);
    EXPECT_TRUE(validateActionItem(arrange, nullptr));
    arrange->trigger();
    ZBRecentItemsDlog* dialog = ZBRecentItemsDlog::sharedDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->window()->isVisible());
    ASSERT_EQ(dialog->numberOfRowsInTableView(), int(recents.size()));
    EXPECT_EQ(dialog->tableView_objectValueForTableColumn_row("Text", 0).toString(), "main.tex");
    EXPECT_EQ(dialog->tableView_objectValueForTableColumn_row("Text", 1).toString(), "第一章.tex");
    static_cast<QPushButton*>(dialog->ctrlWithTag(2))->click();  // Cancel
    // Cancel does more than hide the window: the shared dialog is gone, and the list is as it was.
    EXPECT_EQ(ZBRecentItemsDlog::sharedDialog(), nullptr);
    EXPECT_EQ(controller()->recentDocumentURLs(), recents);

    // Clear Recent Documents of the launched menu asks; Cancel keeps the list.
    QAction* clear = item(menu, "clearRecentDocuments:");
    ASSERT_NE(clear, nullptr);
    QString message;
    // Has to be queued before the trigger, which does not return while the modal alert is up. The
    // timer fires in the alert's own event loop, notes the message and presses the second button,
    // Cancel.
    QTimer::singleShot(0, [&message] {
        auto* alert = dynamic_cast<ZBAlert*>(QApplication::activeModalWidget());
        ASSERT_TRUE(alert);
        message = alert->messageText();
        alert->buttons()[1]->click();
    });
    clear->trigger();
    EXPECT_EQ(message, "Clear the list of recent items?");
    EXPECT_EQ(controller()->recentDocumentURLs(), recents);
}

TEST_F(AppDelegateTest, QuitWithAnEditedUntitledDocument)
{
    ZApplication* app = ZApplication::shared();
    ASSERT_NE(app, nullptr);
    app->setDelegate(&delegate);
    ASSERT_EQ(app->launch(), -1);
    ASSERT_EQ(controller()->documents().size(), 1u);
    auto* doc = static_cast<ZBDocument*>(controller()->documents()[0]);
    doc->showWindows();
    doc->editView()->insertString_atRange_smartFlag_undoKey(QStringLiteral("日本語の文書"), {0, 0}, false,
                                                            QStringLiteral("Typing"));
    ASSERT_TRUE(doc->isDocumentEdited());
    // A probe for the order of the quit: it must still exist when the deleters run and be gone
    // once the quit is over.
    const ZBFileRefPtr temp = ZBTempFile::makeNewFileWithNameBody_extension("probe", "tmp");
    ASSERT_NE(temp, nullptr);

    // The review asks; Cancel keeps the editor as it was.
    auto answer = [&](int code) {
        // Queued before terminate() is called, so the sheet is looked up only when the timer
        // fires. The code is captured by value because the timer outlives this call.
        QTimer::singleShot(0, [&, code] {
            QDialog* sheet = attachedSheet(doc->windowForSheet());
            ASSERT_NE(sheet, nullptr);
            endSheet(sheet, code);
        });
    };
    answer(kSaveChangesCancel);
    app->terminate();
    QCoreApplication::processEvents();
    // Waits for the cancelled quit to be called off, in at most 20 rounds of up to 50 ms each, so
    // that a quit that hangs fails the test instead of blocking it.
    for (int i = 0; i < 20 && app->isTerminating(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(controller()->documents().size(), 1u);
    EXPECT_NE(delegate.preferenceEnvironment(), nullptr);
    // The size is 0 for a missing file as well as for an empty one; either way a cancelled quit
    // has stored no preferences.
    EXPECT_EQ(QFileInfo(user("Morvane.pref.plist")).size(), 0);

    // Don't Save: the preferences, then the document closed, then the deleters, then the
    // temporary folder emptied.
    std::vector<QString> order;
    QObject orderContext;  // the connection ends with this test
    QObject::connect(controller(), &ZDocumentController::documentRemoved, &orderContext, [&](ZDocument*) {
        order.push_back(QFileInfo(user("Morvane.pref.plist")).size() > 0 ? "closed after prefs"
                                                                         : "closed before prefs");
    });
    // The deleter captures nothing and gets a null argument, so it reaches the list and the probe
    // through these statics. The list is a local of the test, so the deleters must run before the
    // test ends, which the second terminate() sees to.
    static std::vector<QString>* gOrder = &order;
    static ZBFileRefPtr gTemp = temp;
    registerGlobalDeleter(
        [](void*) { gOrder->push_back(gTemp->fileExists() ? "deleters, temp still there" : "deleters, temp gone"); },
        nullptr);
    answer(kSaveChangesDontSave);
    app->terminate();
    // Two waits, each of at most 40 rounds of 50 ms: first for the quit to get under way, then for
    // the document to go.
    for (int i = 0; i < 40 && !app->isTerminating(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 40 && !controller()->documents().empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(order, (std::vector<QString>{"closed after prefs", "deleters, temp still there"}));
    EXPECT_FALSE(temp->fileExists());
    EXPECT_GT(QFileInfo(user("Morvane.pref.plist")).size(), 0);
    EXPECT_EQ(delegate.preferenceEnvironment(), nullptr);
}

TEST(MenuKeyDisplay, KeyPressesAsMenuKeys)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* display;  // null: none
    };
    // Qt's Control stands for Command, Alt for Option and Meta for Control. The signs come in the
    // order Control, Option, Shift, Command and then the key, so Control and Shift with S give the
    // Shift sign, the Command sign and S.
    const Case cases[] = {
        {Qt::Key_S, Qt::ControlModifier, "\u2318S"},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "\u21E7\u2318S"},
        {Qt::Key_F5, Qt::AltModifier | Qt::MetaModifier, "\u2303\u2325F5"},
        {Qt::Key_A, Qt::NoModifier, ""},
        {Qt::Key_Return, Qt::NoModifier, nullptr},
        {Qt::Key_Escape, Qt::NoModifier, nullptr},
    };
    for (const Case& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
        const QString d = menuKeyDisplayForEvent(&e);
        // QString treats a null and an empty string as equal, so the keys that give none need
        // isNull(); a comparison with "" could not tell them apart.
        if (c.display)
            EXPECT_EQ(d, QString::fromUtf8(c.display)) << c.key;
        else
            EXPECT_TRUE(d.isNull()) << c.key;
    }
}

}  // namespace

namespace {

// Notes each text it is offered, including those it refuses, and takes the key only when the text
// is not empty. The window is not owned and must outlive it.
class Observer : public ZBKeyEventObserver {
public:
    explicit Observer(QWidget* w) : mWindow(w) {}
    QWidget* window() const override { return mWindow; }
    bool acceptMenuKeyRep(const QString& display) override
    {
        keys.push_back(display);
        return !display.isEmpty();
    }
    std::vector<QString> keys;

private:
    QWidget* mWindow;
};

TEST(KeyEventObserver, TakesMenuKeysWhileItsWindowIsKey)
{
    QWidget window;
    QWidget other;
    window.show();
    other.show();
    // Made active explicitly, since the observer is asked only while its window is the active one
    // and showing two windows does not settle which that is.
    QApplication::setActiveWindow(&window);
    Observer observer(&window);
    ZBApplication::registerKeyEventObserver_flag(&observer, true);
    QKeyEvent commandK(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    QKeyEvent plainK(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier);
    EXPECT_TRUE(QCoreApplication::sendEvent(&window, &commandK));
    EXPECT_TRUE(commandK.isAccepted());
    QCoreApplication::sendEvent(&window, &plainK);  // no menu key: goes on to the window
    EXPECT_EQ(observer.keys, (std::vector<QString>{QStringLiteral("\u2318K"), QStringLiteral("")}));
    // Unregistering another object leaves it; a key while its window is not key forgets it.
    Observer stranger(&other);
    ZBApplication::registerKeyEventObserver_flag(&stranger, false);
    EXPECT_EQ(ZBApplication::keyEventObserver(), &observer);
    QApplication::setActiveWindow(&other);
    QKeyEvent again(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    // The observer is dropped without being asked: its list still holds just the two earlier
    // entries, Command K and the empty text of the plain K.
    QCoreApplication::sendEvent(&other, &again);
    EXPECT_EQ(ZBApplication::keyEventObserver(), nullptr);
    EXPECT_EQ(observer.keys.size(), 2u);
}

}  // namespace
