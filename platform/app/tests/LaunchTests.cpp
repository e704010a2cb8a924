// The application's launch and quit in the test process (no files on its command line, no
// event link). Each test launches the application once.
#include "AppTestSupport.h"

#include "ZApplication.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace apptest;

namespace {

// Writes callbacks into calls in the order they arrive and answers them from the public fields,
// which a test sets beforehand. The question about the last window is answered without an entry,
// so it does not appear in the compared lists.
class RecordingDelegate : public ZAppDelegate {
public:
    QStringList calls;
    bool openUntitled = true;
    bool reopenHandled = true;
    bool endAfterLastWindow = false;
    ZTerminateReply reply = ZTerminateReply::Now;

    void applicationWillFinishLaunching() override
    {
        calls << QStringLiteral("will");
        controller();
    }
    void applicationDidFinishLaunching() override { calls << QStringLiteral("did"); }
    bool applicationShouldOpenUntitledFile() override
    {
        calls << QStringLiteral("shouldOpenUntitled");
        return openUntitled;
    }
    bool applicationOpenUntitledFile() override
    {
        calls << QStringLiteral("openUntitled");
        // Passes on to the base class, which does the actual opening; the tests count the
        // resulting document.
        return ZAppDelegate::applicationOpenUntitledFile();
    }
    bool applicationShouldHandleReopen_hasVisibleWindows(bool visible) override
    {
        // The argument becomes part of the entry, so a test can see what the application believed
        // about visible windows.
        calls << (visible ? QStringLiteral("reopen(visible)") : QStringLiteral("reopen(none)"));
        return reopenHandled;
    }
    ZTerminateReply applicationShouldTerminate() override
    {
        calls << QStringLiteral("shouldTerminate");
        return reply;
    }
    void applicationWillTerminate() override
    {
        // Records how many documents are open at this moment: "willTerminate(1)" while one is
        // still open, "willTerminate(0)" when the last one is already gone.
        calls << QStringLiteral("willTerminate(") + QString::number(controller()->documents().size()) + u')';
    }
    bool applicationShouldTerminateAfterLastWindowClosed() override { return endAfterLastWindow; }
};

class LaunchTest : public testing::Test {
protected:
    void SetUp() override { ZApplication::shared()->setDelegate(&delegate); }
    // The application holds a pointer to a member of the fixture, so it is taken back before the
    // fixture is destroyed.
    void TearDown() override { ZApplication::shared()->setDelegate(nullptr); }
    RecordingDelegate delegate;
};

}  // namespace

TEST_F(LaunchTest, TheHalvesRunInOrderAndAnUntitledDocumentFollowsWithoutFiles)
{
    EXPECT_EQ(ZApplication::shared()->launch(), -1);
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("will"), QStringLiteral("did"),
                                           QStringLiteral("shouldOpenUntitled"), QStringLiteral("openUntitled")}));
    ASSERT_EQ(controller()->documents().size(), 1u);
    EXPECT_TRUE(controller()->documents()[0]->fileURL().isEmpty());
    EXPECT_TRUE(ZApplication::shared()->isLaunched());
    EXPECT_FALSE(ZApplication::shared()->hasEventLink());
}

TEST_F(LaunchTest, ReopenOpensAnUntitledDocumentOnlyWithoutAVisibleWindow)
{
    // Keeps the launch from opening a document, so one that appears later can only come from
    // reopen().
    delegate.openUntitled = false;
    ZApplication::shared()->launch();
    EXPECT_TRUE(controller()->documents().empty());

    delegate.calls.clear();
    delegate.openUntitled = true;
    // A plain widget is enough to count as a visible window; it need not belong to a document.
    QWidget other;
    other.show();
    ZApplication::shared()->reopen();
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("reopen(visible)")});
    EXPECT_TRUE(controller()->documents().empty());
    other.hide();

    // The delegate may keep the program from acting on it.
    delegate.calls.clear();
    delegate.reopenHandled = false;
    // With reopenHandled false the sequence stops after the reopen entry: the delegate is not even
    // asked about an untitled document.
    ZApplication::shared()->reopen();
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("reopen(none)")});
    EXPECT_TRUE(controller()->documents().empty());

    delegate.calls.clear();
    delegate.reopenHandled = true;
    ZApplication::shared()->reopen();
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("reopen(none)"), QStringLiteral("shouldOpenUntitled"),
                                           QStringLiteral("openUntitled")}));
    EXPECT_EQ(controller()->documents().size(), 1u);
}

TEST_F(LaunchTest, OpenRequestsTellWhetherEveryFileOpened)
{
    delegate.openUntitled = false;
    ZApplication::shared()->launch();
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    EXPECT_TRUE(ZApplication::shared()->openFiles({dir.filePath(QStringLiteral("a.txt"))}));
    // One missing file makes the whole answer false, but a.txt still counts as opened. It is
    // already open, so the number of documents stays at 1.
    EXPECT_FALSE(ZApplication::shared()->openFiles(
        {dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("none.txt"))}));
    EXPECT_EQ(controller()->documents().size(), 1u);
    // The failure was shown.
    ASSERT_TRUE(waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    EXPECT_EQ(QApplication::activeModalWidget()->objectName(), QStringLiteral("ErrorAlert"));
    // A modal dialog blocks the application's other windows, so it is dismissed before the test
    // ends.
    static_cast<QDialog*>(QApplication::activeModalWidget())->accept();
}

TEST_F(LaunchTest, TheQuitWaitsForALaterAnswerOfTheDelegate)
{
    delegate.openUntitled = false;
    ZApplication::shared()->launch();
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    // The document is left unchanged, so no question about saving comes before the delegate is
    // asked.
    ASSERT_TRUE(openText(dir.filePath(QStringLiteral("a.txt"))));
    bool cancelled = false;
    QObject::connect(ZApplication::shared(), &ZApplication::terminateCancelled, [&] { cancelled = true; });

    delegate.reply = ZTerminateReply::Later;
    delegate.calls.clear();
    // With Later the call returns while the quit is pending, and isTerminating() stays true until
    // the reply. A reply of false emits terminateCancelled and resets the state, so that a new
    // quit can start.
    ZApplication::shared()->terminate();
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("shouldTerminate")});
    EXPECT_TRUE(ZApplication::shared()->isTerminating());
    ZApplication::shared()->replyToApplicationShouldTerminate(false);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(ZApplication::shared()->isTerminating());

    delegate.calls.clear();
    // The delegate's reply is still Later, so this quit also waits; this time it is told to go on.
    ZApplication::shared()->terminate();
    ZApplication::shared()->replyToApplicationShouldTerminate(true);
    // The second half runs with the documents still open; they close after it.
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("shouldTerminate"), QStringLiteral("willTerminate(1)")}));
    EXPECT_TRUE(controller()->documents().empty());
}

TEST_F(LaunchTest, ADelegateThatSaysCancelKeepsTheProgramAndAChangedDocumentIsAskedFirst)
{
    delegate.openUntitled = false;
    ZApplication::shared()->launch();
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    TextDocument* doc = openText(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(doc);
    // The unsaved change puts the review of documents in front of the delegate's decision.
    doc->setTextUndoably(QStringLiteral("b"));
    delegate.reply = ZTerminateReply::Cancel;
    delegate.calls.clear();
    ZApplication::shared()->terminate();
    // Nothing of the quit runs before the review is answered.
    EXPECT_TRUE(delegate.calls.isEmpty());
    // Giving up the change lets the quit go on to the delegate, whose Cancel then stops it. The
    // document therefore stays open, and the file keeps "a".
    ASSERT_TRUE(pressSheetButton(doc->windowForSheet(), "DontSave"));
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("shouldTerminate")});
    EXPECT_EQ(controller()->documents().size(), 1u);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("a.txt"))), QByteArray("a"));
}

TEST_F(LaunchTest, ClosingTheLastWindowEndsTheProgramWhenTheDelegateAgrees)
{
    delegate.openUntitled = false;
    delegate.endAfterLastWindow = true;
    ZApplication::shared()->launch();
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    writeFile(dir.filePath(QStringLiteral("b.txt")), "b");
    TextDocument* a = openText(dir.filePath(QStringLiteral("a.txt")));
    TextDocument* b = openText(dir.filePath(QStringLiteral("b.txt")));
    ASSERT_TRUE(a && b);
    a->windowForSheet()->close();
    // The condition can't become true, so this waits out its full time. That gives a quit wrongly
    // caused by the first close a chance to show before its absence is checked.
    waitFor([] { return false; }, 100);
    EXPECT_FALSE(delegate.calls.contains(QStringLiteral("shouldTerminate")));
    b->windowForSheet()->close();
    // The quit follows the close after a delay. The 0 in the entry shows that b was already gone
    // when the second half ran.
    ASSERT_TRUE(waitFor([&] { return delegate.calls.contains(QStringLiteral("willTerminate(0)")); }));
}
