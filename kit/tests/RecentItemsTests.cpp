/*
 * Tests the list of recent documents, its limit, the dialog that edits both and the question asked
 * before the list is cleared. One document controller holds the list for the whole process and the
 * limit sits in the shared preferences cache, so the fixture resets both for each test. The dialog
 * edits a copy, and only its OK button carries the changes to the controller and the preference.
 * Alerts are modal, so a test queues the answer before it triggers the action that opens one.
 */
#include "KitTestSupport.h"
#include "ZBAlert.h"
#include "ZBCachePrefsDict.h"
#include "ZBRecentItems.h"
#include "ZDocumentController.h"
#include "ZResponder.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// The shared document controller of these tests, with a maximum the test sets.
class RecentDocsController : public ZDocumentController {
public:
    // Serves as the limit whenever the preference holds none, so tests change it to reach each
    // fallback.
    int maximum = 10;
    int maximumRecentDocumentCount() const override { return maximum; }
};

// Built on first use and never freed, since it stays the shared controller until the process ends.
// The check inside shows that constructing it is enough to make it the shared one.
RecentDocsController* controller()
{
    static RecentDocsController* shared = [] {
        auto* c = new RecentDocsController;
        EXPECT_EQ(ZDocumentController::sharedDocumentController(), c);
        return c;
    }();
    return shared;
}

const QString kLimitKey = QString::fromLatin1(kRecentDocumentsLimitKey);

void setLimitDefault(const PlistValue& value)
{
    // A default-constructed value acts as no preference at all, which is how the fixture resets
    // the limit.
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(value, kLimitKey);
}

struct Files {
    explicit Files(int count, const QString& prefix = "f")
    {
        // Pads the number to two digits, giving f00.tex, f01.tex and so on, so the names also sort
        // in the order of the list.
        for (int i = 0; i < count; ++i)
            urls.append(make(QString("%1%2.tex").arg(prefix).arg(i, 2, 10, QChar('0'))));
    }
    QUrl make(const QString& relative)
    {
        const QString path = dir.filePath(relative);
        // Opening a file does not create its folder, so a test that passes a path with a subfolder
        // has to make that folder first.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("\\documentclass{jarticle}\n");
        return QUrl::fromLocalFile(path);
    }
    // The folder and its files are deleted with this struct, so it has to outlive every use of the
    // URLs.
    QTemporaryDir dir;
    QList<QUrl> urls;
};

class RecentItems : public testing::Test {
protected:
    void SetUp() override
    {
        controller()->maximum = 10;
        setLimitDefault(PlistValue());
        controller()->clearRecentDocuments();
    }
    void TearDown() override
    {
        // A failed check can leave the shared dialog open, and the next test would then get it
        // with its edits. Tag 2 is Cancel, which closes it without writing.
        if (ZBRecentItemsDlog* d = ZBRecentItemsDlog::sharedDialog())
            d->myAction(d->ctrlWithTag(2));
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setLimitDefault(PlistValue());
    }
};

// Presses the alert's button of that index once the alert runs.
void answerNextAlert(int button, QString* message)
{
    // The timer fires inside the alert's own event loop, so this has to be called just before the
    // action that opens the alert. The message is written through the captured pointer at that
    // point, and its string must still exist then.
    QTimer::singleShot(0, [=] {
        auto* alert = dynamic_cast<ZBAlert*>(QApplication::activeModalWidget());
        ASSERT_TRUE(alert);
        *message = alert->messageText();
        alert->buttons()[size_t(button)]->click();
    });
}

}  // namespace

TEST_F(RecentItems, TheLimitAndReplacingTheList)
{
    // The preference counts unless it is 0 or missing, then the controller's maximum unless that
    // is 0, then 10. The cases go through this in turn: none and 0 give 10, none and 7 give 7, 12
    // over 7 gives 12, 0 over 7 gives 7.
    controller()->maximum = 0;
    EXPECT_EQ(recentDocumentsLimit(), 10);
    controller()->maximum = 7;
    EXPECT_EQ(recentDocumentsLimit(), 7);
    setLimitDefault(PlistValue(12));
    EXPECT_EQ(recentDocumentsLimit(), 12);
    setLimitDefault(PlistValue(0));
    EXPECT_EQ(recentDocumentsLimit(), 7);

    setLimitDefault(PlistValue(10));
    controller()->maximum = 10;
    Files files(15);
    writeRecentDocumentURLs(files.urls);
    // Fifteen URLs meet a limit of 10: the first ten stay in their order and the excess is cut
    // from the end.
    EXPECT_EQ(controller()->recentDocumentURLs(), files.urls.mid(0, 10));
    writeRecentDocumentURLs({});
    EXPECT_TRUE(controller()->recentDocumentURLs().isEmpty());

    ZBRecentItemsController plain;
    plain.setMaxNumberOfRecentItems(0);
    // A maximum of 0 is not taken over, while the 4 below is written through to the preference.
    EXPECT_EQ(plain.maxNumberOfRecentItems(), 10);
    plain.setMaxNumberOfRecentItems(4);
    EXPECT_EQ(ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(kLimitKey).integer(), 4);
}

TEST_F(RecentItems, TheDialogShowsTheListAndOKWritesItsOrderAndLimit)
{
    Files files(0);
    QDir(files.dir.path()).mkpath("a");
    QDir(files.dir.path()).mkpath("b");
    // Two files share the name main.tex in different folders, and the third is unique, so both
    // kinds of row title occur.
    const QUrl a2 = files.make("a/main.tex"), b = files.make("b/main.tex"), c = files.make("b/付録.tex");
    writeRecentDocumentURLs({a2, b, c});
    ASSERT_EQ(controller()->recentDocumentURLs(), QList<QUrl>({a2, b, c}));

    ZBRecentItemsDlog* dialog = ZBRecentItemsDlog::openDialog();
    EXPECT_EQ(ZBRecentItemsDlog::openDialog(), dialog);  // one dialog
    ASSERT_EQ(dialog->numberOfRowsInTableView(), 3);
    // Files of the same name tell their folders.
    const QString t0 = dialog->tableView_objectValueForTableColumn_row("Text", 0).toString();
    const QString t1 = dialog->tableView_objectValueForTableColumn_row("Text", 1).toString();
    EXPECT_NE(t0, t1);
    EXPECT_TRUE(t0.contains("a")) << t0.toStdString();
    EXPECT_EQ(dialog->tableView_objectValueForTableColumn_row("Text", 2).toString(), "付録.tex");
    EXPECT_TRUE(dialog->tableView_objectValueForTableColumn_row("Image", 2).canConvert<QImage>());
    // The modified mark of the window and the OK button, tag 1, follow each other through all the
    // edits below. Tag 10 is the field for the limit.
    EXPECT_FALSE(dialog->window()->isWindowModified());
    EXPECT_FALSE(dialog->ctrlWithTag(1)->isEnabled());
    EXPECT_EQ(dialog->textForTag(10), "10");

    // 0 is no limit: not edited, and OK keeps the old one.
    dialog->setText_forTag("0", 10);
    EXPECT_FALSE(dialog->window()->isWindowModified());
    EXPECT_FALSE(dialog->ctrlWithTag(1)->isEnabled());
    dialog->setText_forTag("2", 10);
    EXPECT_TRUE(dialog->window()->isWindowModified());
    EXPECT_TRUE(dialog->ctrlWithTag(1)->isEnabled());
    // Typing the first number again clears the mark, so the edited state comes from a comparison
    // with the starting values and not from a flag that the first change sets.
    dialog->setText_forTag("10", 10);
    EXPECT_FALSE(dialog->window()->isWindowModified());

    // A deletion marks it edited, its undo not any more.
    dialog->removeTableViewItemsAtIndexes({1});
    EXPECT_TRUE(dialog->window()->isWindowModified());
    EXPECT_TRUE(dialog->ctrlWithTag(1)->isEnabled());
    // Undo has to restore the row and also take back the edited state.
    dialog->undoManager()->undo();
    EXPECT_FALSE(dialog->window()->isWindowModified());
    EXPECT_FALSE(dialog->ctrlWithTag(1)->isEnabled());

    // The switch shows the help in place of the list and the buttons.
    auto* help = qobject_cast<QAbstractButton*>(dialog->ctrlWithTag(20));
    help->click();
    // isHidden tells whether the control itself was hidden, whatever the state of its window. Tag
    // 21 is the list and tag 22 the help.
    EXPECT_TRUE(dialog->ctrlWithTag(21)->isHidden());
    EXPECT_TRUE(dialog->ctrlWithTag(1)->isHidden());
    EXPECT_FALSE(dialog->ctrlWithTag(22)->isHidden());
    help->click();
    EXPECT_FALSE(dialog->ctrlWithTag(21)->isHidden());
    EXPECT_TRUE(dialog->ctrlWithTag(22)->isHidden());

    // Move the last row to the top, delete the middle one, OK with a new limit.
    QMimeData* drag = dialog->tableView_writeRowsWithIndexes({2});
    // The rows start as a2, b, c. Dropping row 2 at position 0 gives c, a2, b, and removing index
    // 1 then takes out a2, so OK has to write c, b.
    ASSERT_TRUE(dialog->tableView_acceptDrop_row({dialog->tableView(), drag}, 0));
    // The drop does not take over the mime data, so the caller deletes it.
    delete drag;
    dialog->removeTableViewItemsAtIndexes({1});
    dialog->setText_forTag("5", 10);
    static_cast<QPushButton*>(dialog->ctrlWithTag(1))->click();
    // The shared pointer is cleared as soon as OK is clicked, without waiting for events, so the
    // next openDialog makes a new dialog from the list just written.
    EXPECT_EQ(ZBRecentItemsDlog::sharedDialog(), nullptr);
    EXPECT_EQ(controller()->recentDocumentURLs(), QList<QUrl>({c, b}));
    EXPECT_EQ(recentDocumentsLimit(), 5);

    // Cancel writes nothing.
    dialog = ZBRecentItemsDlog::openDialog();
    dialog->removeTableViewItemsAtIndexes({0});
    static_cast<QPushButton*>(dialog->ctrlWithTag(2))->click();
    EXPECT_EQ(controller()->recentDocumentURLs(), QList<QUrl>({c, b}));
}

TEST_F(RecentItems, ClearingAsksFirst)
{
    Files files(3);
    QMenu menu;
    QMenu* file = menu.addMenu("File");
    QAction* clear = newActionItem("Clear Menu", "clearRecentDocuments:", 0, file);
    file->addAction(clear);
    // The item sits in a submenu, so the search has to go below the menu that is passed in.
    installClearRecentsAlert(&menu);

    writeRecentDocumentURLs(files.urls);
    QString message;
    answerNextAlert(1, &message);  // Cancel
    // trigger() returns only after the queued click has ended the alert, so the message and the
    // list can be checked right away.
    clear->trigger();
    EXPECT_EQ(message, "Clear the list of recent items?");
    EXPECT_EQ(controller()->recentDocumentURLs(), files.urls);
    // The document controller still decides whether the item is enabled.
    setApplicationResponder(controller());
    EXPECT_TRUE(validateActionItem(clear));
    // The responder is set for the whole application, so it is taken back before the next step and
    // later tests.
    setApplicationResponder(nullptr);

    answerNextAlert(0, &message);  // Clear
    clear->trigger();
    EXPECT_TRUE(controller()->recentDocumentURLs().isEmpty());

    // A main menu without the item: nothing to install, nothing fails.
    QMenu bare;
    bare.addMenu("Edit");
    installClearRecentsAlert(&bare);
}
