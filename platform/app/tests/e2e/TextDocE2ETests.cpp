// The small text program end to end, under X (Xvfb) on a private session bus: this process is
// the program (launched with two files of its command line), driven by simulated input; a
// second launch of the built program and the event client aesend are real processes.
#include "../AppTestSupport.h"
#include "../textdoc/TextDocApp.h"

#include "ZApplication.h"
#include "ZBSplitter.h"
#include "ZBToolbar.h"
#include "ZMainMenu.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QImage>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace apptest;

namespace {

// Both point at locals of main. The tests share this one folder and one running program and build
// on each other's documents, so they depend on running in the order they are written.
QTemporaryDir* gDir = nullptr;
ZApplication* gApp = nullptr;

QString file(const char* name)
{
    return gDir->filePath(QString::fromLatin1(name));
}

// `cmp` of the two files: 0 when they are the same bytes.
int cmp(const QString& a, const QString& b)
{
    return QProcess::execute(QStringLiteral("cmp"), {a, b});
}

// Null when no open document has this path, so the tests also use it to ask whether a file is
// open.
TextDocument* documentOf(const QString& path)
{
    return dynamic_cast<TextDocument*>(controller()->documentForURL(QUrl::fromLocalFile(path)));
}

// Runs the program (or tool) to its end while this program keeps serving its events.
int runAlongside(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    // The child may need an answer from this very process before it can end, so after the start
    // the wait goes through waitFor, which keeps events running; a blocking waitForFinished would
    // leave both waiting. Negative results stand apart from exit codes: -100 for a child that did
    // not start, with output left as it was, and -101 for one that crashed.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -100;
    waitFor([&] { return p.state() == QProcess::NotRunning; }, 60000);
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -101;
}

void focusOn(TextDocument* doc)
{
    QWidget* w = doc->windowForSheet();
    w->show();
    w->raise();
    w->activateWindow();
    doc->editor->setFocus();
    // Window activation under X arrives later as an event, and shortcuts such as Ctrl+S need the
    // active window, so typing has to wait for it.
    waitFor([w] { return QApplication::activeWindow() == w; });
}

QAction* menuItem(const char* action)
{
    return findMainMenuItemWithAction(gApp->mainMenu(), QString::fromLatin1(action));
}

}  // namespace

TEST(TextDoc, OpensTheTwoFilesOfItsCommandLine)
{
    ASSERT_EQ(controller()->documents().size(), 2u);
    // The documents stand in the order of the command line.
    EXPECT_EQ(controller()->documents()[0]->filePath(), file("one.txt"));
    EXPECT_EQ(controller()->documents()[1]->filePath(), file("two.txt"));
    for (ZDocument* d : controller()->documents())
        EXPECT_TRUE(d->windowForSheet()->isVisible());
    EXPECT_EQ(documentOf(file("two.txt"))->editor->toPlainText(), QStringLiteral("二番目の文書\n"));
    EXPECT_TRUE(gApp->hasEventLink());
}

TEST(TextDoc, ASecondLaunchHandsItsFileOverAndEnds)
{
    QByteArray out;
    // Exit code 0 and a third document in this process together show the handover: the child ended
    // by itself, and its file was opened here rather than there.
    EXPECT_EQ(runAlongside(QStringLiteral(ZB_TEXTDOC_PROGRAM), {file("three.txt")}, &out), 0) << out.toStdString();
    ASSERT_TRUE(documentOf(file("three.txt")));
    EXPECT_EQ(documentOf(file("three.txt"))->editor->toPlainText(), QStringLiteral("three\n"));
    EXPECT_EQ(controller()->documents().size(), 3u);
    // Without files it only asks the running program to come forward: no new document.
    EXPECT_EQ(runAlongside(QStringLiteral(ZB_TEXTDOC_PROGRAM), {}, &out), 0) << out.toStdString();
    EXPECT_EQ(controller()->documents().size(), 3u);
}

TEST(TextDoc, WithoutASessionBusTheProgramRunsOnItsOwn)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the child gets this address; this process stays on its own bus. Although three.txt is
    // already open here, the child cannot find that out and has to show the file itself.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ZB_TEXTDOC_PROGRAM), {file("three.txt")});
    ASSERT_TRUE(p.waitForStarted(5000));
    // It neither hands over nor ends: it shows its document.
    EXPECT_FALSE(p.waitForFinished(1500)) << p.readAll().toStdString();
    // The child would run on for good, so it is killed and then waited for, before QProcess is
    // destroyed.
    p.kill();
    p.waitForFinished(5000);
}

TEST(TextDoc, ItsMenuComesFromTheDescriptionAndItemsWithoutATargetAreDisabled)
{
    TextDocument* doc = documentOf(file("one.txt"));
    ASSERT_TRUE(doc);
    focusOn(doc);
    auto* bar = doc->windowForSheet()->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    QStringList titles;
    for (QAction* a : bar->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Window")}));

    // Open the File menu as a click on the bar does; its items are validated as it shows.
    QMenu* fileMenu = bar->actions()[0]->menu();
    ASSERT_TRUE(fileMenu);
    // Items take their enabled state when the menu shows, so the checks below have to wait until
    // it is visible.
    bar->setActiveAction(bar->actions()[0]);
    ASSERT_TRUE(waitFor([&] { return fileMenu->isVisible(); }));
    EXPECT_FALSE(menuItem("typeset:")->isEnabled());        // nothing answers it
    EXPECT_TRUE(menuItem("saveDocumentAs:")->isEnabled());  // the document
    // Holds because no earlier test typed into one.txt; the same goes for the revert item.
    EXPECT_FALSE(menuItem("saveDocument:")->isEnabled());   // clean
    EXPECT_FALSE(menuItem("revertDocumentToSaved:")->isEnabled());
    EXPECT_TRUE(menuItem("newDocument:")->isEnabled());  // the controller
    EXPECT_TRUE(menuItem("terminate:")->isEnabled());    // the application
    EXPECT_EQ(menuItem("saveDocumentTo:")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    // An open popup would take the keys and clicks of the tests that follow.
    fileMenu->hide();
    bar->setActiveAction(nullptr);
}

TEST(TextDoc, SaveRevertAndSaveAsLeaveTheExpectedBytes)
{
    TextDocument* doc = documentOf(file("one.txt"));
    ASSERT_TRUE(doc);
    focusOn(doc);
    // The end of "first\n" is the empty second line, so typing there gives "first\ntyped" with no
    // newline at the end, which is what the expected file holds.
    doc->editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(doc->editor, QStringLiteral("typed"));
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_TRUE(doc->windowForSheet()->isWindowModified());
    QTest::keyClick(doc->editor, Qt::Key_S, Qt::ControlModifier);
    writeFile(file("expect-save.txt"), "first\ntyped");
    EXPECT_EQ(cmp(file("one.txt"), file("expect-save.txt")), 0);
    EXPECT_FALSE(doc->isDocumentEdited());

    // Revert, through its menu item and the question's Revert button.
    QTest::keyClicks(doc->editor, QStringLiteral(" more"));
    EXPECT_TRUE(doc->isDocumentEdited());
    // The menu is not opened here, so the item still has the state of its last showing, when the
    // document was unchanged. It is validated by hand, because trigger does nothing on a disabled
    // action.
    validateActionItem(menuItem("revertDocumentToSaved:"), doc->editor);
    ASSERT_TRUE(menuItem("revertDocumentToSaved:")->isEnabled());
    menuItem("revertDocumentToSaved:")->trigger();
    ASSERT_TRUE(pressSheetButton(doc->windowForSheet(), "Revert"));
    ASSERT_TRUE(waitFor([&] { return !doc->isDocumentEdited(); }));
    EXPECT_EQ(doc->editor->toPlainText(), QStringLiteral("first\ntyped"));
    EXPECT_EQ(cmp(file("one.txt"), file("expect-save.txt")), 0);

    // Save As with Ctrl+Shift+S; the panel takes the new name.
    doc->editor->moveCursor(QTextCursor::End);
    QTest::keyClick(doc->editor, Qt::Key_Return);
    QTest::keyClicks(doc->editor, QStringLiteral("as"));
    QTest::keyClick(doc->editor, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(answerSavePanel(doc->windowForSheet(), file("one-as.txt")));
    ASSERT_TRUE(waitFor([&] { return doc->filePath() == file("one-as.txt"); }));
    writeFile(file("expect-as.txt"), "first\ntyped\nas");
    EXPECT_EQ(cmp(file("one-as.txt"), file("expect-as.txt")), 0);
    // Save As writes the new file only; the old one keeps the bytes of the last save.
    EXPECT_EQ(cmp(file("one.txt"), file("expect-save.txt")), 0);
    // windowTitle returns the raw title. The [*] is Qt's placeholder for the modified mark and is
    // replaced only where the title is drawn.
    EXPECT_EQ(doc->windowForSheet()->windowTitle(), QStringLiteral("one-as.txt[*]"));
}

TEST(TextDoc, ASaveIntoAReadOnlyFolderLeavesTheFileWholeAndTheDocumentChanged)
{
    TextDocument* doc = documentOf(file("locked/four.txt"));
    // Opened on first use, as the file is not on the command line. The folder must still be
    // writable when main puts the file there, so it is locked only below, after the document is
    // open.
    if (!doc) {
        gApp->openFiles({file("locked/four.txt")});
        doc = documentOf(file("locked/four.txt"));
    }
    ASSERT_TRUE(doc);
    focusOn(doc);
    writeFile(file("expect-locked.txt"), "four\n");
    ReadOnlyFolder guard(file("locked"));
    // The cursor of a freshly opened document is at the start, so the text becomes "changed
    // four\n" while the file keeps "four\n".
    QTest::keyClicks(doc->editor, QStringLiteral("changed "));
    QTest::keyClick(doc->editor, Qt::Key_S, Qt::ControlModifier);
    QDialog* error = waitForSheet(doc->windowForSheet());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->objectName(), QStringLiteral("ErrorSheet"));
    EXPECT_EQ(cmp(file("locked/four.txt"), file("expect-locked.txt")), 0);
    // The failed save must not mark the document as saved. It stays changed after this test, and
    // the quit test counts on that.
    EXPECT_TRUE(doc->isDocumentEdited());
    // Hidden files are listed too, so a temporary file left behind by the failed save would show
    // up here.
    EXPECT_EQ(QDir(file("locked")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("four.txt")});
    error->accept();
    waitFor([&] { return !attachedSheet(doc->windowForSheet()); });
}

TEST(TextDoc, ClosingAChangedDocumentShowsTheSheetAndCancelKeepsIt)
{
    TextDocument* doc = documentOf(file("two.txt"));
    ASSERT_TRUE(doc);
    focusOn(doc);
    // Cancel keeps this change, so two.txt is the second changed document that the quit test
    // finds.
    QTest::keyClicks(doc->editor, QStringLiteral("x"));
    QTest::keyClick(doc->editor, Qt::Key_W, Qt::ControlModifier);
    QDialog* sheet = waitForSheet(doc->windowForSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("SaveChangesSheet"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(pressSheetButton(doc->windowForSheet(), "Cancel"));
    // Looked up again by its path, so a document that closed in spite of Cancel is noticed.
    EXPECT_TRUE(documentOf(file("two.txt")));
    EXPECT_TRUE(doc->windowForSheet()->isVisible());
    EXPECT_TRUE(doc->isDocumentEdited());
}

namespace {

// Pixels of the rectangle darker than mid-grey: the strokes of text.
int darkPixels(const QImage& image, const QRect& rect)
{
    int n = 0;
    // Clipped to the image, so that pixel is never asked for a point outside it. With no overlap
    // the rectangle is empty, its bottom lies above its top, and the count is 0.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 110 ? 1 : 0;
    return n;
}

}  // namespace

TEST(TextDoc, AWindowInTwoPanesWithItsToolbar)
{
    QByteArray text;
    // Eighty lines are more than a pane of this window can show, so there is text to scroll to.
    for (int i = 1; i <= 80; ++i)
        text += QStringLiteral("%1行目: 日本語の文章と English text\n").arg(i).toUtf8();
    writeFile(file("five.txt"), text);
    ASSERT_TRUE(gApp->openFiles({file("five.txt")}));
    TextDocument* doc = documentOf(file("five.txt"));
    ASSERT_TRUE(doc);
    QWidget* window = doc->windowForSheet();
    window->resize(720, 560);
    focusOn(doc);
    auto* splitter = window->findChild<ZBSplitter*>();
    auto* toolbar = window->findChild<ZBToolbar*>();
    ASSERT_TRUE(splitter && toolbar);
    EXPECT_EQ(toolbar->itemIdentifiers(),
              (QStringList{QStringLiteral("Save"), QStringLiteral("Revert"), QStringLiteral("Print")}));
    ASSERT_EQ(splitter->numberOfHolders(), 1);

    // The split button over the scroller, pressed as a person does.
    ZBSplitButton* split = nullptr;
    // Takes the first split button that is both visible and enabled; the !split test keeps later
    // ones from replacing it.
    for (QToolButton* b : window->findChildren<QToolButton*>())
        if (auto* s = dynamic_cast<ZBSplitButton*>(b); s && s->isVisible() && s->isEnabled() && !split)
            split = s;
    ASSERT_TRUE(split);
    QTest::mouseClick(split, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return splitter->numberOfHolders() == 2; }));
    // The lower pane shows the text further down.
    doc->editor->verticalScrollBar()->setValue(doc->editor->verticalScrollBar()->maximum() / 2);
    // The condition never holds, so this runs events for the whole time and lets the new pane lay
    // out and paint before the picture is taken.
    waitFor([] { return false; }, 300);

    const QImage shot = window->grab().toImage();
    const QString png = QStringLiteral(ZB_TEST_OUTPUT_DIR "/textdoc-two-panes.png");
    ASSERT_TRUE(shot.save(png));
    std::printf("screenshot: %s\n", qPrintable(png));

    // Both panes show text; the toolbar shows its three buttons' labels.
    ZBHolderView* top = splitter->holderAtIndex(0);
    ZBHolderView* bottom = splitter->holderAtIndex(1);
    // Mapped into the window's coordinates, because the picture is of the whole window. The
    // rectangles are then used directly as pixel positions, which counts on one image pixel per
    // window unit.
    const QRect topRect(top->mapTo(window, QPoint(0, 0)), top->size());
    const QRect bottomRect(bottom->mapTo(window, QPoint(0, 0)), bottom->size());
    EXPECT_GT(topRect.height(), 60);
    EXPECT_GT(bottomRect.height(), 60);
    // QRect::bottom is top + height - 1, the last row inside: a pane at 70 with height 200 ends at
    // 269, and the lower one may start at 269 or below.
    EXPECT_GE(bottomRect.top(), topRect.bottom());
    // An empty pane would have almost no dark pixels; the limit is low enough not to depend on the
    // exact font.
    EXPECT_GT(darkPixels(shot, topRect), 300) << "top pane";
    EXPECT_GT(darkPixels(shot, bottomRect), 300) << "bottom pane";
    const QRect barRect(toolbar->mapTo(window, QPoint(0, 0)), toolbar->size());
    EXPECT_LT(barRect.bottom(), topRect.top() + 1);
    EXPECT_GT(darkPixels(shot, barRect), 40) << "toolbar";
    // The two panes show different parts of the text.
    const QImage a = shot.copy(topRect.adjusted(0, 0, -30, -30));
    // Cut to the size of the first piece, since images of different sizes are unequal whatever
    // they show and the check would then prove nothing.
    const QImage b = shot.copy(QRect(bottomRect.topLeft(), a.size()));
    EXPECT_NE(a, b);
}

TEST(TextDoc, PrintAndOpenRequestsFromTheEventClient)
{
    writeFile(file("six.txt"), "six\n");
    QByteArray out;
    const QString aesend = QStringLiteral(ZB_AESEND);
    // six.txt is not open yet, so the print request has to open it as well. The client ends with 0
    // while the panel is still unanswered: the reply does not wait for the printing.
    EXPECT_EQ(runAlongside(aesend,
                           {QStringLiteral("zTxt"), QStringLiteral("aevt"), QStringLiteral("pdoc"),
                            QStringLiteral("----=file:") + file("six.txt")},
                           &out),
              0)
        << out.toStdString();
    TextDocument* six = documentOf(file("six.txt"));
    ASSERT_TRUE(six);
    // The print panel comes as a sheet on the document's window.
    QDialog* panel = waitForSheet(six->windowForSheet());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->inherits("QPrintDialog"));
    // Rejected, so nothing is printed, and the sheet is gone before the next request comes.
    panel->reject();
    waitFor([&] { return !attachedSheet(six->windowForSheet()); });

    // An open request without its files, and one with a file that is not there, fail.
    EXPECT_EQ(runAlongside(aesend, {QStringLiteral("zTxt"), QStringLiteral("aevt"), QStringLiteral("odoc")}, &out), 1)
        << out.toStdString();
    EXPECT_TRUE(out.contains("-1715")) << out.toStdString();
    EXPECT_EQ(runAlongside(aesend,
                           {QStringLiteral("zTxt"), QStringLiteral("aevt"), QStringLiteral("odoc"),
                            QStringLiteral("----=file:") + file("missing.txt")},
                           &out),
              1)
        << out.toStdString();
    // There is no document window to carry a sheet for a missing file, so the error is an alert of
    // the whole program. The client already has its failure by now, before anyone answers the
    // alert. It must be dismissed, or it would block the quit test.
    ASSERT_TRUE(waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    EXPECT_EQ(QApplication::activeModalWidget()->objectName(), QStringLiteral("ErrorAlert"));
    static_cast<QDialog*>(QApplication::activeModalWidget())->accept();
    waitFor([] { return QApplication::activeModalWidget() == nullptr; });
}

TEST(TextDoc, QuitFromTheEventClientRunsTheReview)
{
    const size_t open = controller()->documents().size();
    // two.txt and four.txt are changed. A quit that is cancelled keeps everything.
    bool cancelled = false, terminated = false;
    QObject::connect(gApp, &ZApplication::terminateCancelled, [&] { cancelled = true; });
    QObject::connect(gApp, &ZApplication::willTerminate, [&] { terminated = true; });
    QByteArray out;
    // 0 means that the request was taken, not that the program ended: the review starts afterwards
    // and can still be cancelled.
    EXPECT_EQ(runAlongside(QStringLiteral(ZB_AESEND),
                           {QStringLiteral("zTxt"), QStringLiteral("aevt"), QStringLiteral("quit")}, &out),
              0)
        << out.toStdString();
    TextDocument* two = documentOf(file("two.txt"));
    TextDocument* four = documentOf(file("locked/four.txt"));
    ASSERT_TRUE(two && four);
    // Either changed document may be asked first, so the test looks for a sheet on both windows
    // and answers the one it finds.
    ASSERT_TRUE(waitFor([&] { return attachedSheet(two->windowForSheet()) || attachedSheet(four->windowForSheet()); }));
    QWidget* asked = attachedSheet(two->windowForSheet()) ? two->windowForSheet() : four->windowForSheet();
    ASSERT_TRUE(pressSheetButton(asked, "Cancel"));
    ASSERT_TRUE(waitFor([&] { return cancelled; }));
    EXPECT_FALSE(terminated);
    EXPECT_EQ(controller()->documents().size(), open);

    // The second time every changed document lets its changes go, and the program ends.
    EXPECT_EQ(runAlongside(QStringLiteral(ZB_AESEND),
                           {QStringLiteral("zTxt"), QStringLiteral("aevt"), QStringLiteral("quit")}, &out),
              0)
        << out.toStdString();
    // One round for each of the two changed documents. Both pointers are used again in the second
    // round, so both documents have to exist until the last answer is given.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(
            waitFor([&] { return attachedSheet(two->windowForSheet()) || attachedSheet(four->windowForSheet()); }));
        QWidget* w = attachedSheet(two->windowForSheet()) ? two->windowForSheet() : four->windowForSheet();
        ASSERT_TRUE(pressSheetButton(w, "DontSave"));
    }
    ASSERT_TRUE(waitFor([&] { return terminated; }));
    // The documents may still be closing when willTerminate arrives, so events run on until the
    // list is empty.
    waitFor([] { return controller()->documents().empty(); });
    EXPECT_TRUE(controller()->documents().empty());
    writeFile(file("expect-two.txt"), "二番目の文書\n");
    // The typed x was dropped with DontSave, so the file still has the bytes main wrote.
    EXPECT_EQ(cmp(file("two.txt"), file("expect-two.txt")), 0);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Declared before the application and so destroyed after it: the folder is there for as long
    // as the program may use its files.
    QTemporaryDir dir;
    gDir = &dir;
    // Set before ZApplication is made, so that settings looked up from then on land in the
    // temporary folder and not in the user's own.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    writeFile(file("one.txt"), "first\n");
    writeFile(file("two.txt"), QStringLiteral("二番目の文書\n").toUtf8());
    writeFile(file("three.txt"), "three\n");
    writeFile(file("locked/four.txt"), "four\n");
    // The program's command line: its two files.
    QByteArray a0 = QByteArray(argv[0]), a1 = file("one.txt").toUtf8(), a2 = file("two.txt").toUtf8();
    char* qargv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    int qargc = 3;
    ZApplication app(qargc, qargv, QStringLiteral("TextDoc"), kTextDocSignature);
    gApp = &app;
    const int code = textDocLaunch(app);
    // A negative code means that the program goes on running. From 0 up it has already ended, for
    // example after handing its files to another one, and the tests would have nothing to drive.
    if (code >= 0) {
        std::fprintf(stderr, "the program ended at its launch (%d): another one runs on this bus?\n", code);
        return 1;
    }
    // No event loop is started here; the tests run events themselves through waitFor and QTest.
    return RUN_ALL_TESTS();
}
