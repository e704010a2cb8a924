// The mini terminal: typed lines (cd and env handled by the editor itself), pasted lines run
// one after another, overstrike colours, aborting, the wait for a scripted command, and the
// running panel of scripts whose result goes back to their caller.
#include "JobTestSupport.h"

#include "ZBShellScriptInfo.h"
#include "ZNSTask.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

using namespace zjobs;

namespace {

// All tests here share this one terminal, so text from earlier tests can still be in it. Tests
// that need exact contents clear it first.
ZTerminalMonitor* monitor()
{
    return ZTerminalMonitor::sharedTerminalMonitor();
}

QString text()
{
    return monitor()->terminalWindow()->text();
}

// Types at the end of the text, where the line being entered is, and presses Return. The view's
// own cursor is moved there too, since the key acts on the view. The event is delivered before the
// function returns, but a started command may still be running then.
void typeLine(const QString& line)
{
    ZBConsoleView* view = monitor()->terminalWindow()->consoleView();
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    view->setTextCursor(end);
    end.insertText(line);
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(view, &ret);
}

bool idle()
{
    // Gives up after 20 seconds and returns false, so a hanging command fails the test instead of
    // blocking it.
    return ztest::waitUntil([] { return !monitor()->isTerminalBusy(); }, 20000);
}

// The colour of the character at the index of the terminal's text; invalid for none.
QColor colourAt(int index)
{
    // A cursor's character format is that of the character before it, so the character at index 0
    // is read from position 1.
    QTextCursor c(monitor()->terminalWindow()->consoleView()->document());
    c.setPosition(index + 1);
    const QBrush b = c.charFormat().foreground();
    return b.style() == Qt::NoBrush ? QColor() : b.color();
}

// The working directory belongs to the process and not to the terminal, so it is saved before a
// test and put back after it, while the temporary folder still exists.
class Terminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = currentDirectoryPath();
        changeCurrentDirectory(dir.path());
        monitor()->openMiniTerminal();
    }
    void TearDown() override { changeCurrentDirectory(previous); }
    QTemporaryDir dir;
    QString previous;
};

}  // namespace

TEST_F(Terminal, CdAndEnvLinesChangeTheEditorsOwnState)
{
    // The path is resolved first, because the temporary folder may lie behind a symbolic link and
    // the comparisons below are exact.
    const QString target = QDir(dir.path()).canonicalPath();
    typeLine("cd " + target);
    EXPECT_FALSE(monitor()->task()) << "no visible process";
    EXPECT_TRUE(text().endsWith("[" + target + "] : ")) << text().toStdString();
    EXPECT_EQ(currentDirectoryPath(), target);

    typeLine("cd /nonexistent-folder");
    ASSERT_TRUE(idle());
    EXPECT_TRUE(text().contains("No such file or directory")) << text().toStdString();
    // A cd that fails must leave the earlier folder in place.
    EXPECT_EQ(currentDirectoryPath(), target);

    typeLine("env ZBTERMTEST=\"a b\"");
    EXPECT_EQ(environmentString("ZBTERMTEST"), "\"a b\"") << "quotes kept";
    typeLine("echo value=$ZBTERMTEST");
    // The shell started for the line has to inherit the variable set in the editor. The quotes are
    // part of the value, so echo prints them.
    ASSERT_TRUE(idle());
    EXPECT_TRUE(text().contains("value=\"a b\"")) << text().toStdString();
    typeLine("env");
    ASSERT_TRUE(idle());
    EXPECT_TRUE(text().contains("ZBTERMTEST=")) << "env alone runs the shell's env";
}

TEST_F(Terminal, PastedLinesRunOneAfterAnother)
{
    QMimeData data;
    // The pause keeps the first command running, so the other two lines are still queued when the
    // count is checked.
    data.setText("echo first; sleep 0.3\necho second\necho third\n");
    monitor()->terminalWindow()->terminalView()->receive_Pboard(&data);
    EXPECT_EQ(monitor()->queuedLines().size(), 2);
    // The typed lines stay in view; the output is on lines of its own.
    ASSERT_TRUE(ztest::waitUntil([] { return text().contains("\nthird\n"); }, 20000));
    ASSERT_TRUE(idle());
    const QString t = text();
    // A newline before the word tells output from input: in the typed line "echo first" a space
    // comes before it.
    EXPECT_LT(t.indexOf("\nfirst\n"), t.indexOf("\nsecond\n"));
    EXPECT_LT(t.indexOf("\nsecond\n"), t.indexOf("\nthird\n"));
    EXPECT_TRUE(monitor()->queuedLines().isEmpty());
    // A paste without a line end stays as input.
    QMimeData partial;
    partial.setText("echo pending");
    monitor()->terminalWindow()->terminalView()->receive_Pboard(&partial);
    EXPECT_FALSE(monitor()->isTerminalBusy());
    EXPECT_TRUE(text().endsWith("echo pending"));
}

TEST_F(Terminal, OverstrikeColoursTheKeptCharacter)
{
    // The same character struck twice is bold and turns red, an underscore on either side of the
    // backspace is underlining and turns blue, and o over + is a bullet and turns green. Any other
    // pair stays as it came, backspace included, with no colour.
    struct Row {
        const char* output;
        const char* shown;
        QColor colour;
    } rows[] = {
        // clang-format off
        {"b\bb", "b", QColor(255, 0, 0)},
        {"_\bx", "x", QColor(0, 0, 255)},
        {"x\b_", "x", QColor(0, 0, 255)},
        {"+\bo", "o", QColor::fromRgbF(0, 0.6f, 0)},
        {"a\bz", "a\bz", QColor()},
        // clang-format on
    };
    ZBTerminalView* view = monitor()->terminalWindow()->terminalView();
    for (const Row& row : rows) {
        // Clearing puts the row's output at the start, so colourAt(0) reads its first character.
        monitor()->terminalWindow()->clearText();
        view->appendOutput(QString::fromLatin1(row.output));
        EXPECT_EQ(text(), QString::fromLatin1(row.shown)) << row.output;
        EXPECT_EQ(colourAt(0), row.colour) << row.output;
    }
    // An overstrike cut between two chunks is joined again.
    monitor()->terminalWindow()->clearText();
    view->appendOutput("ab");
    // The backspace reaches back over the b already shown and the new b replaces it: the text
    // stays "ab" and only the character at index 1 turns red.
    view->appendOutput("\bb");
    EXPECT_EQ(text(), "ab");
    EXPECT_EQ(colourAt(1), QColor(255, 0, 0));
    // A backspace at the very start of an empty terminal moves nothing.
    monitor()->terminalWindow()->clearText();
    view->appendOutput("\bq");
    EXPECT_EQ(text(), QString::fromLatin1("\bq"));
}

// A message that arrives while the user types must not split or swallow the unfinished line, so it
// goes in ahead of it.
TEST_F(Terminal, OutputGoesBeforeTheLineBeingTyped)
{
    ZBTerminalWindow* w = monitor()->terminalWindow();
    w->clearAllText(nullptr);
    ZBConsoleView* view = w->consoleView();
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    end.insertText("half typed");
    w->putErrorText("message\n");
    EXPECT_TRUE(text().endsWith("message\nhalf typed")) << text().toStdString();
    // The length ends where the typed line begins: the whole text less the 10 characters of "half
    // typed".
    EXPECT_EQ(w->currentTextLength(), text().size() - QString("half typed").size());
}

TEST_F(Terminal, AbortEndsTheCommandAndCallsItsCompletionOnce)
{
    int completions = 0;
    // Sleeping 30 seconds outlasts the test, so only the abort can end the command.
    const QStringList args{"/bin/sleep", "30"};
    monitor()->runCommandInTerminal(&args, QString(), [&] { ++completions; });
    ASSERT_TRUE(monitor()->isTerminalBusy());
    QAction abort;
    setActionName(&abort, "abortScript:");
    EXPECT_TRUE(monitor()->terminalWindow()->validateMenuItem(&abort));
    monitor()->terminalWindow()->abortScript(nullptr);
    // The completion has run by the time abortScript() returns; no events are processed in
    // between.
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(monitor()->isTerminalBusy());
    EXPECT_FALSE(monitor()->terminalWindow()->validateMenuItem(&abort));
    EXPECT_TRUE(text().contains("aborted.\n"));
    // No late end of the killed process reaches the completion again.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(completions, 1);
}

// The rows give the script as one line, as several lines, as a tool with arguments and as a file
// with a header. Each output stream has to come back apart from the other.
TEST_F(Terminal, ScriptDescriptionsRunAndHandBackTheirOutput)
{
    struct Row {
        std::function<void(ZBShellScriptInfo&)> fill;
        const char* out;
        const char* err;
    } rows[] = {
        // clang-format off
        {[](ZBShellScriptInfo& i) { i.setScript("echo one"); }, "one\n", ""},
        {[](ZBShellScriptInfo& i) { i.setScript("echo a\necho b >&2\n"); }, "a\n", "b\n"},
        {[](ZBShellScriptInfo& i) { i.setToolAndArgs(QStringList{"/bin/echo", "x y"}); }, "x y\n", ""},
        {[this](ZBShellScriptInfo& i) {
             i.setHeader("sh -e");
             i.setFile(ZBFileRef::fileRefWithPath(writeFile(dir.path() + "/script.sh", "echo from-file\n")));
         },
         "from-file\n", ""},
        // clang-format on
    };
    for (const Row& row : rows) {
        ZBShellScriptInfo info;
        row.fill(info);
        QString out, err;
        // The call returns only when the script has ended, so both strings can be compared at
        // once.
        monitor()->runShellScriptInfoInTerminal(info, &out, &err, 0);
        EXPECT_EQ(out, QString::fromLatin1(row.out)) << row.out;
        EXPECT_EQ(err, QString::fromLatin1(row.err)) << row.out;
    }
    // The tool of a header that names none falls back to the shell.
    EXPECT_FALSE(splitToolCommand("/no/such/tool -x"));
    // The bare name sh becomes a full path and its argument is kept. A tool that doesn't exist
    // gives no result at all.
    EXPECT_EQ(splitToolCommand("sh -c"), (QStringList{"/bin/bash", "-c"}));
}

TEST(RunningPanel, AQuickScriptNeverShowsThePanelButIsLogged)
{
    QTemporaryDir dir;
    // The log goes to a fresh folder, so its first entry is the one this test writes.
    setScriptLogFolder(dir.path());
    ZNSTask task("/bin/sh");
    task.addArgs("-c", "echo done; echo oops >&2");
    QString out, err;
    ASSERT_TRUE(ZBShellRunningPanel::runScriptWithTask_result_error_prefersUTF8(&task, &out, &err, true));
    EXPECT_EQ(out, "done\n");
    EXPECT_EQ(err, "oops\n");
    ZNSTask silent("/bin/true");
    // A caller that doesn't want the output may pass null for both strings.
    ASSERT_TRUE(ZBShellRunningPanel::runScriptWithTask_result_error_prefersUTF8(&silent, nullptr, nullptr, true));
    const QString log = QString::fromUtf8(readFile(scriptLogPath()));
    EXPECT_TRUE(log.startsWith("<Script start at ")) << log.toStdString();
    EXPECT_TRUE(log.contains(", end at "));
    EXPECT_TRUE(log.contains("<result>\ndone\n<error>\noops\n\n\n"));
    // A run without output writes its head, its command and the blank lines.
    const qsizetype last = log.lastIndexOf("<Script start at ");
    // Looking from the last head on leaves out the entry of the first script.
    const QString tail = log.mid(last);
    EXPECT_TRUE(tail.endsWith(">\n<script>\n/bin/true\n\n\n")) << tail.toStdString();
    ZNSTask missing("/no/such/program");
    EXPECT_FALSE(ZBShellRunningPanel::runScriptWithTask_result_error_prefersUTF8(&missing, nullptr, nullptr, true));
}

// Scripts that end at once never flash the panel, however late their end is reported after
// their outputs closed.
TEST(RunningPanel, ScriptsThatEndAtOnceNeverShowThePanel)
{
    QTemporaryDir dir;
    setScriptLogFolder(dir.path());
    // The delay is far longer than these scripts take, so a panel that shows was brought up by
    // something other than the delay.
    ZShellProcMonitor::setPanelDelay(5.0);
    // Installed on the application, the filter sees the events of all its widgets, so it catches
    // even a panel shown for a moment. It returns false so that the events still reach their
    // receivers.
    struct ShowCounter : QObject {
        int shown = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show)
                if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow() && w->windowTitle() == "Running Script")
                    ++shown;
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);
    // Whether a script's end or the closing of its outputs is noticed first varies from run to
    // run, so it is tried 30 times.
    for (int i = 0; i < 30; ++i) {
        ZNSTask task("/bin/sh");
        task.addArgs("-c", "i=0; while [ $i -lt 50 ]; do echo \"line $i\"; i=$((i+1)); done");
        QString out;
        ASSERT_TRUE(ZBShellRunningPanel::runScriptWithTask_result_error_prefersUTF8(&task, &out, nullptr, true));
        EXPECT_TRUE(out.endsWith("line 49\n"));
    }
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.shown, 0);
}

TEST(RunningPanel, APromptingScriptGetsThePanelAndCanBeStopped)
{
    QTemporaryDir dir;
    setScriptLogFolder(dir.path());
    ZShellProcMonitor::setPanelDelay(5.0);
    ZNSTask task("/bin/sh");
    // Three parts matter: a prompt without a line end, an echo that proves the answer arrived, and
    // a long sleep so that the script is still running when it is stopped.
    task.addArgs("-c", "printf 'Name? '; read answer; echo \"hello $answer\"; sleep 30");
    QString out;
    QElapsedTimer clock;
    clock.start();
    bool sawPanel = false;
    // Stays -1 if the panel never comes, which would pass the time limit below; the check of
    // sawPanel covers that case.
    qint64 shownAfter = -1;
    // Answer the prompt in the panel, then stop the script.
    QTimer driver;
    // 0 waits for the panel, 1 for the script's answer, and 2 means that the stop button was used.
    // The timer does this because the call under test blocks, and only the events it processes let
    // anything else run.
    int step = 0;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        ZBShellRunningPanel* panel = ZBShellRunningPanel::current();
        if (!panel)
            return;
        if (step == 0) {
            sawPanel = true;
            shownAfter = clock.elapsed();
            QTextCursor end(panel->consoleView()->document());
            end.movePosition(QTextCursor::End);
            end.insertText("world");
            QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
            QApplication::sendEvent(panel->consoleView(), &ret);
            step = 1;
        } else if (step == 1 && panel->consoleView()->toPlainText().contains("hello world")) {
            panel->myAction(panel->stopButton());
            step = 2;
        }
    });
    driver.start(50);
    // A stopped script still counts as run: the call returns true with the output written before
    // the stop, and the abort is noted in the log.
    ASSERT_TRUE(ZBShellRunningPanel::runScriptWithTask_result_error_prefersUTF8(&task, &out, nullptr, true));
    EXPECT_TRUE(sawPanel);
    EXPECT_LT(shownAfter, 4500) << "a waiting prompt brings the panel before the five seconds";
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(out.contains("hello world")) << out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(readFile(scriptLogPath())).contains(", aborted at "));
}
