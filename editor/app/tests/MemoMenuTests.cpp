// The memo files: the Memo menu built from the stored list, the question for a lost memo,
// the start-up memos and their marks, the record-as-memo command and the panel's "Open" box.
#include "DocTestSupport.h"

#include "Bookmark.h"
#include "ZBAlert.h"
#include "ZBHelperInfo.h"
#include "ZBMemoMenu.h"
#include "ZResponder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QFile>
#include <QTimer>
#include <QUndoStack>

namespace {

// Builds one entry of the memo list, with the alias object itself stored under kAliasItemKey. The
// check on the alias is non-fatal, so a failure is reported with its path and the entry is still
// returned. Tests that need a lost file make the entry while the file exists and remove the file
// afterwards.
PlistDict memoEntry(const QString& path, bool atStartUp = false)
{
    PlistDict entry;
    const ZBAliasPtr alias = ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(path));
    EXPECT_TRUE(alias) << path.toStdString();
    entry.set(kAliasItemKey, PlistValue(std::static_pointer_cast<const PlistObject>(alias)));
    // The key is written only for a marked memo. The tests below rely on this when they ask with
    // contains() whether an entry carries a mark at all.
    if (atStartUp)
        entry.set("opensAtStartUp", PlistValue(true));
    return entry;
}

// Reads an entry back to a path through its alias. A value that is no dictionary, or one that
// gives no alias, yields a null string, so a comparison with a real path fails in the test instead
// of dereferencing null.
QString entryPath(const PlistValue& v)
{
    const ZBAliasPtr alias = v.dict() ? ZBAlias::aliasOfItem(*v.dict()) : nullptr;
    return alias ? alias->infoPath() : QString();
}

// Presses the alert's button of that title once it runs.
void answerAlertWith(const QString& title, QString* seenMessage)
{
    // trigger() does not return while the modal alert runs, so the answer has to be queued before
    // it. The zero timer fires from the alert's own event loop. The string behind seenMessage must
    // live until then.
    QTimer::singleShot(0, [title, seenMessage] {
        auto* alert = dynamic_cast<ZBAlert*>(QApplication::activeModalWidget());
        if (!alert) {
            ADD_FAILURE() << "no alert is running";
            return;
        }
        *seenMessage = alert->messageText();
        // Buttons are matched by their exact text, so a changed button title ends in the failure
        // below.
        for (QPushButton* b : alert->buttons())
            if (b->text() == title) {
                b->click();
                return;
            }
        // Rejecting the alert ends its event loop, so a wrong title gives a failed test and not
        // one that hangs.
        ADD_FAILURE() << "no button " << title.toStdString();
        alert->reject();
    });
}

}  // namespace

// Fixture for the memo tests: a launched application and a memo list read afresh for each test.
class MemoMenuTest : public DocTest {
protected:
    // The cached list belongs to the class and not to a menu object, so it would carry over from
    // one test to the next. Dropping it after launch() makes the first read of a test go to the
    // stored list.
    void SetUp() override
    {
        DocTest::SetUp();
        launch();
        ZBMemoMenu::forgetCachedList();
    }
    void TearDown() override
    {
        ZBMemoMenu::forgetCachedList();
        DocTest::TearDown();
    }
    // Writes a small file below the test's home folder and returns its full path, the form in
    // which entryPath() results are compared.
    QString file(const QString& rel, const QByteArray& bytes = "memo\n")
    {
        const QString path = home.filePath(rel);
        writeBytes(path, bytes);
        return path;
    }
};

TEST_F(MemoMenuTest, TheMenuShowsTheListWithTitlesThatTellSameNamesApart)
{
    const QString a = file("thesis/notes.tex");
    const QString b = file("talk/notes.tex");
    const QString c = file("todo.txt");
    // refs holds just the folder papers, and the PDF lies one level deeper. The submenu of refs
    // therefore has one item, which stands for papers.
    QDir().mkpath(home.filePath("refs/papers"));
    file("refs/papers/one.pdf");
    ZBMemoMenu::setSharedAliasItemList(PlistArray{PlistValue(memoEntry(a)), PlistValue(memoEntry(b)),
                                                  PlistValue(memoEntry(c)),
                                                  PlistValue(memoEntry(home.filePath("refs")))});
    ZBMemoMenu menu;
    menu.awakeFromNib();
    EXPECT_TRUE(menu.opensOnlyOnTracking());
    EXPECT_EQ(menu.defaultOpenFlags(), kOpenNoRecent | kOpenAsText);
    // The signal is emitted by hand in place of showing the menu. It is what fills the menu, so
    // the actions can be read only after it.
    emit menu.aboutToShow();
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_NE(items[0]->text(), items[1]->text());
    EXPECT_TRUE(items[0]->text().contains("thesis")) << items[0]->text().toStdString();
    EXPECT_TRUE(items[1]->text().contains("talk")) << items[1]->text().toStdString();
    EXPECT_EQ(items[2]->text(), "todo.txt");
    // A folder memo has its contents as a submenu, scanned when entered.
    ASSERT_NE(items[3]->menu(), nullptr);
    emit items[3]->menu()->aboutToShow();
    EXPECT_EQ(items[3]->menu()->actions().size(), 1);

    items[2]->trigger();
    ZBDocument* doc = ZBDocumentList::documentWithFRef(ZBFileRef::fileRefWithPath(c));
    ASSERT_NE(doc, nullptr) << "chosen memos open as text";
    // A document opened from this menu is kept out of the recent files, in line with kOpenNoRecent
    // in the default flags.
    EXPECT_TRUE(ZBDocumentController::isRecentURLException(doc->fileURL()));
    emit menu.aboutToHide();
    // The emptying is checked after a turn of the event loop, so it need not happen within
    // aboutToHide itself.
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu.actions().isEmpty());
}

// The lost path is listed twice, first and last, and the last entry also carries the start-up
// mark. Deleting must go by path and not by entry: from three entries one is left, though only the
// first item was chosen.
TEST_F(MemoMenuTest, ALostMemoAsksToDeleteEveryEntryOfItsPath)
{
    const QString lost = file("lost.tex");
    const QString kept = file("kept.tex");
    ZBMemoMenu::setSharedAliasItemList(
        PlistArray{PlistValue(memoEntry(lost)), PlistValue(memoEntry(kept)), PlistValue(memoEntry(lost, true))});
    ZBMemoMenu menu;
    menu.awakeFromNib();
    // The file goes only after its two entries were made, so they hold aliases to a file that did
    // exist.
    ASSERT_TRUE(QFile::remove(lost));

    // Declining keeps the entries.
    emit menu.aboutToShow();
    QString message;
    // The answer is queued before the item is triggered, because trigger() comes back only when
    // the alert has been closed.
    answerAlertWith("Cancel", &message);
    menu.actions().first()->trigger();
    EXPECT_TRUE(message.contains("lost.tex")) << message.toStdString();
    EXPECT_TRUE(message.startsWith("Delete the alias")) << "the alias-deleting question: " << message.toStdString();
    EXPECT_EQ(ZBMemoMenu::sharedAliasItemList().size(), 3u);
    EXPECT_TRUE(presenter.alerts.empty()) << "the question replaces the error alert";
    // The menu is closed and emptied as after real use, so the second round builds its items anew
    // from the list.
    emit menu.aboutToHide();
    QCoreApplication::processEvents();

    emit menu.aboutToShow();
    answerAlertWith("Delete", &message);
    menu.actions().first()->trigger();
    // Both entries of lost.tex are gone, the marked one included, and kept.tex moves up from place
    // 1 to place 0.
    const PlistArray left = ZBMemoMenu::sharedAliasItemList();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(entryPath(left[0]), kept);
    // And so it is stored.
    ZBMemoMenu::forgetCachedList();
    EXPECT_EQ(ZBMemoMenu::sharedAliasItemList().size(), 1u);
}

// The four entries cover the cases: marked and present, marked and deleted, marked on an absent
// volume, and unmarked. Only the first may open, and only the second may lose its mark.
TEST_F(MemoMenuTest, StartUpMemosOpenAndOnlyAMissingFileLosesItsMark)
{
    const QString open1 = file("daily.tex");
    const QString gone = file("gone.tex");
    const QString plain = file("plain.tex");
    // A memo on a volume whose mount point is not there.
    auto record = zfiles::makeBookmarkRecord(plain);
    ASSERT_TRUE(record);
    record->mountPoint = home.filePath("volumes/USB");
    record->path = home.filePath("volumes/USB/away.tex");
    // The folders taken over from plain.tex are dropped, so the record no longer carries places
    // that belong to the real file.
    record->searchFolders.clear();
    const PlistDict offlinePlist{{"bookmark", zfiles::encodeBookmark(*record)}, {"path", record->path}};
    // This entry is made from its plist form, since memoEntry() starts from a path and there is no
    // file at this one.
    const std::optional<PlistDict> offline = ZBAlias::aliasItemFromPlist(offlinePlist);
    ASSERT_TRUE(offline);
    PlistDict offlineEntry = *offline;
    offlineEntry.set("opensAtStartUp", PlistValue(true));

    ZBMemoMenu::setSharedAliasItemList(PlistArray{PlistValue(memoEntry(open1, true)), PlistValue(memoEntry(gone, true)),
                                                  PlistValue(offlineEntry), PlistValue(memoEntry(plain))});
    ASSERT_TRUE(QFile::remove(gone));
    ZBMemoMenu::forgetCachedList();  // a new launch reads the stored list

    // The call returns the entries it opened and also updates the marks in the stored list. Three
    // entries are marked, but just one file can be reached.
    const PlistArray opened = ZBMemoMenu::memoAliasesWithAutoOpen();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(entryPath(opened[0]), open1);

    // The cache is dropped once more, so the marks checked next are those that were stored and not
    // just those in memory.
    ZBMemoMenu::forgetCachedList();
    const PlistArray stored = ZBMemoMenu::sharedAliasItemList();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_TRUE(isMemoOpenedAtStartUp(*stored[0].dict()));
    EXPECT_FALSE(isMemoOpenedAtStartUp(*stored[1].dict())) << "its file is gone";
    EXPECT_TRUE(isMemoOpenedAtStartUp(*stored[2].dict())) << "its volume may come back";
    // Asking for the key is stricter than isMemoOpenedAtStartUp(), which could not tell a missing
    // flag from one stored as false.
    EXPECT_FALSE(stored[3].dict()->contains("opensAtStartUp"));
    EXPECT_EQ(entryPath(stored[2]), home.filePath("volumes/USB/away.tex"));

    // The flag is present only when on.
    const PlistDict on = memoItemWithOpensAtStartUp(*stored[3].dict(), true);
    EXPECT_TRUE(isMemoOpenedAtStartUp(on));
    EXPECT_FALSE(memoItemWithOpensAtStartUp(on, false).contains("opensAtStartUp"));
}

// The command is refused for a document without a file. For a saved one it adds a single entry
// without the start-up mark, however often it is performed; here it is performed twice.
TEST_F(MemoMenuTest, RecordAsMemoAddsTheDocumentsFileOnce)
{
    const QString path = file("chapter.tex", "\\section{章}\n");
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ZBDocument* blank = untitled();
    ASSERT_NE(blank, nullptr);
    QAction item("Record as Memo");
    // The item is validated by its action name, so the name has to be set before validateItem() is
    // asked.
    setActionName(&item, "recordFileAsMemo:");
    EXPECT_FALSE(blank->validateItem(&item)) << "an untitled document has no file to keep";
    ASSERT_TRUE(doc->validateItem(&item));
    doc->performAction("recordFileAsMemo:", &item);
    doc->performAction("recordFileAsMemo:", &item);
    const PlistArray list = ZBMemoMenu::sharedAliasItemList();
    ASSERT_EQ(list.size(), 1u) << "a file that is already a memo is not added again";
    EXPECT_EQ(entryPath(list[0]), path);
    EXPECT_FALSE(list[0].dict()->contains("opensAtStartUp"));
    // Reads the preference itself, without ZBMemoMenu, to show that the list was stored as an
    // array under this key.
    const PlistValue stored = eachPrefObjectForKey("MemoFiles");
    ASSERT_TRUE(stored.array());
    EXPECT_EQ(stored.array()->size(), 1u);
}

// Ticking the box changes the panel's own state, which undo and redo move back and forth. The
// shared list changes only when the panel is confirmed.
TEST_F(MemoMenuTest, ThePanelsOpenBoxIsForFilesOnlyAndUndoable)
{
    const QString memo = file("memo.tex");
    QDir().mkpath(home.filePath("folder"));
    ZBMemoMenu::setSharedAliasItemList(
        PlistArray{PlistValue(memoEntry(memo)), PlistValue(memoEntry(home.filePath("folder")))});
    ZBMemoFilesPanel* panel = ZBMemoFilesPanel::openMemoFilesPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(ZBMemoFilesPanel::openMemoFilesPanel(), panel) << "one panel";
    QAbstractItemModel* model = panel->tableView()->model();
    const int open = panel->tableView()->columnWithIdentifier("Open");
    ASSERT_GE(open, 0);
    // Rows follow the order of the list set above: row 0 is memo.tex and row 1 is the folder.
    const QModelIndex fileCell = model->index(0, open);
    const QModelIndex folderCell = model->index(1, open);
    EXPECT_EQ(model->data(fileCell, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model->flags(fileCell) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model->flags(folderCell) & Qt::ItemIsEnabled) << "a folder cannot open at start-up";
    // The model also refuses the change itself, so the disabled look of the cell is not the only
    // guard for a folder.
    EXPECT_FALSE(model->setData(folderCell, Qt::Checked, Qt::CheckStateRole));

    ASSERT_TRUE(model->setData(fileCell, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model->data(fileCell, Qt::CheckStateRole).toInt(), Qt::Checked);
    panel->undoManager()->undo();
    EXPECT_EQ(model->data(fileCell, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Redo leaves the box ticked again, so the shared list still being unmarked shows that the
    // edit has not left the panel.
    panel->undoManager()->redo();
    EXPECT_FALSE(isMemoOpenedAtStartUp(*ZBMemoMenu::sharedAliasItemList()[0].dict())) << "written only on OK";
    // The control with tag 1 confirms the panel. Events are then processed, so that whatever the
    // click left pending is done before the list is read.
    qobject_cast<QAbstractButton*>(panel->ctrlWithTag(1))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(isMemoOpenedAtStartUp(*ZBMemoMenu::sharedAliasItemList()[0].dict()));
    EXPECT_FALSE(isMemoOpenedAtStartUp(*ZBMemoMenu::sharedAliasItemList()[1].dict()));
}
