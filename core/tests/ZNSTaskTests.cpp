// Process objects over real child processes: the order of stream events and open bits, the
// closing of standard input, collected and synchronous runs, scripts and the shown command.
#include "ZBFileRef.h"
#include "ZBTaskController.h"
#include "ZNSTask.h"
#include "ProcessTask.h"
#include "TestApp.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using ztest::ensureApp;
using ztest::waitUntil;

namespace {

// One callback as the observer saw it. Type and open bits are taken at the moment of the call, so
// a test can check that a stream's bit is already cleared when its end is announced.
struct Event {
    int32_t type;
    // Tells a null data pointer from an empty array. A stream's end comes with an empty array and
    // the termination with a null pointer, and both leave data empty.
    bool hasData;
    QByteArray data;
    int32_t flagsAfter;  // the open bits the observer sees
};

// Keeps each event in order of arrival and lets a test react from inside the callback, which is
// how the tests below steer a child while it runs.
class Recorder : public ZTaskObserver {
public:
    // The bytes are copied, so the record does not depend on how long the caller's array lives.
    // onEvent gets a reference into the vector. A hook that ran the event loop could let another
    // event be recorded, and that growth may invalidate the reference.
    void handleTaskEvent(ZNSTask* process, int32_t type, const QByteArray* data) override
    {
        events.push_back({type, data != nullptr, data ? *data : QByteArray(), process->openFlags()});
        if (onEvent)
            onEvent(events.back());
    }
    // A pipe may deliver one write in several pieces, so tests compare the joined bytes and not
    // single events. End events are empty and add nothing.
    QByteArray dataOf(int32_t type) const
    {
        QByteArray all;
        for (const Event& e : events)
            if (e.type == type)
                all += e.data;
        return all;
    }
    std::vector<Event> events;
    std::function<void(const Event&)> onEvent;
};

class ZNSTaskTest : public ::testing::Test {
protected:
    // Process events are delivered from the Qt event loop, so the application object has to exist
    // before a task is launched.
    void SetUp() override { ensureApp(); }
    // Google Test builds a new fixture for each test, so files made here are not seen by the next
    // one.
    QTemporaryDir dir;
};

}  // namespace

// The child ends its error stream, then its output, then itself, each step only after the
// observer heard the one before, so the order is fixed.
TEST_F(ZNSTaskTest, EventsArriveStreamByStreamWithTheirOpenBits)
{
    ZNSTask task(QStringLiteral("/bin/sh"));
    // With sh -c, the first argument after the script becomes $0, so the script finds the test's
    // folder there. The files a and b are the signals that release its two loops.
    task.addArgs(QStringLiteral("-c"),
                 QStringLiteral("printf err >&2; exec 2>&-;"
                                "while [ ! -e \"$0/a\" ]; do sleep 0.01; done;"
                                "printf out; exec 1>&-;"
                                "while [ ! -e \"$0/b\" ]; do sleep 0.01; done"),
                 dir.path());
    Recorder rec;
    // An empty data event is the end of a stream. Only then is the file written that lets the
    // child go on. Without this handshake the ends of the two streams and the exit could be
    // noticed in another order.
    rec.onEvent = [&](const Event& e) {
        if (e.type == kTaskStderr && e.data.isEmpty())
            ztest::writeFile(dir.filePath(QStringLiteral("a")), {});
        if (e.type == kTaskStdout && e.data.isEmpty())
            ztest::writeFile(dir.filePath(QStringLiteral("b")), {});
    };
    rec.observeTask(&task, kTaskStdout | kTaskStderr | kTaskTermination);
    // The bits are 2 for output, 4 for errors and 8 for the termination, so 14 in all. They are
    // set by observing, before the launch.
    EXPECT_EQ(task.openFlags(), 14);
    ASSERT_TRUE(task.launch());
    ASSERT_TRUE(waitUntil([&] { return task.openFlags() == 0; }));

    // Data events in order, each stream's end, then the termination.
    std::vector<int32_t> kinds;
    // Neighbouring data pieces of one stream are folded into one entry, while empty end events are
    // always kept. If "err" came as "e" and "rr", the list would still begin 4, 4: one for the
    // data, one for the end.
    for (const Event& e : rec.events)
        if (kinds.empty() || e.data.isEmpty() || kinds.back() != e.type)
            kinds.push_back(e.type);
    EXPECT_EQ(kinds, (std::vector<int32_t>{4, 4, 2, 2, 8}));
    EXPECT_EQ(rec.dataOf(kTaskStderr), "err");
    EXPECT_EQ(rec.dataOf(kTaskStdout), "out");
    // The last event but one is the end of the output. The bits go from 14 to 10 after the errors
    // end, to 8 after the output ends and to 0 with the termination.
    const Event& outEnd = rec.events[rec.events.size() - 2];
    EXPECT_TRUE(outEnd.hasData);
    EXPECT_EQ(outEnd.flagsAfter, 8);
    EXPECT_FALSE(rec.events.back().hasData);
    EXPECT_EQ(rec.events.back().flagsAfter, 0);
    EXPECT_TRUE(task.pipesClosed());
    // Both variables start with values the finished child must not give, so a getter that wrote
    // nothing would fail the checks.
    bool running = true;
    int status = -1;
    task.getRunningAndStatus(&running, &status);
    EXPECT_FALSE(running);
    EXPECT_EQ(status, 0);
}

// A child that waits for the end of its input gets it once both its outputs have ended.
TEST_F(ZNSTaskTest, InputIsClosedWhenBothOutputsHaveEnded)
{
    ZNSTask task(QStringLiteral("/bin/sh"));
    // The shell closes its own two outputs first, then cat reads until the end of input. The exit
    // with 5 can only be reached when the write end of the input pipe has been closed, which this
    // test never does itself.
    task.addArgs(QStringLiteral("-c"), QStringLiteral("exec 1>&- 2>&-; cat >/dev/null; exit 5"));
    Recorder rec;
    int ends = 0;
    int32_t flagsAtSecondEnd = -1;
    rec.onEvent = [&](const Event& e) {
        // The two ends may come in either order, so they are counted and not named. The increment
        // stands after the other conditions, so short-circuiting keeps data events and the
        // termination out of the count.
        if ((e.type == kTaskStdout || e.type == kTaskStderr) && e.data.isEmpty() && ++ends == 2)
            flagsAtSecondEnd = e.flagsAfter;
    };
    rec.observeTask(&task, kTaskStdin | kTaskStdout | kTaskStderr | kTaskTermination);
    EXPECT_EQ(task.openFlags(), 15);
    ASSERT_TRUE(task.launch());
    ASSERT_TRUE(waitUntil([&] { return task.openFlags() == 0; }));
    // From 15 the two output bits alone would leave 9. The 8 shows that the input's bit 1 is gone
    // as well by the time the observer hears of the second end.
    EXPECT_EQ(flagsAtSecondEnd, 8);
    int status = 0;
    task.getRunningAndStatus(nullptr, &status);
    EXPECT_EQ(status, 5);
    EXPECT_FALSE(task.writeStdin("late"));  // dropped, and we are still here
}

// A long-lived child answers one request after another, as the morpheme tool does: its input
// stays open across replies and ends only when the caller closes it, even with a second child
// started in between (which must not inherit the pipe and hold it open).
TEST_F(ZNSTaskTest, InputStaysOpenAcrossRequestsUntilTheCallerClosesIt)
{
    ZNSTask task(QStringLiteral("/bin/sh"));
    // The empty IFS and -r make read keep blanks and backslashes as sent. At the end of input read
    // fails, the loop ends and the last line is printed, which proves that the child saw the end
    // and was not killed.
    task.addArgs(QStringLiteral("-c"), QStringLiteral("while IFS= read -r line; do printf 'got %s\\n' \"$line\"; done;"
                                                      "printf 'input ended\\n'"));
    Recorder rec;
    rec.observeTask(&task, kTaskStdin | kTaskStdout | kTaskStderr | kTaskTermination);
    ASSERT_TRUE(task.launch());

    // This child is started while the first one's input pipe is open. If it inherited the write
    // end, closing ours later would not end the input, since a pipe ends only when its last writer
    // is gone.
    ZNSTask other(QStringLiteral("/bin/sleep"));
    other.addArg(QStringLiteral("30"));
    Recorder otherRec;
    otherRec.observeTask(&other, kTaskStdout | kTaskTermination);
    ASSERT_TRUE(other.launch());

    QByteArray expected;
    // Each request ends in a newline, because read answers only whole lines. The next one is sent
    // after the full reply to the one before has arrived, so a reply held back until the input
    // closes would fail here.
    for (const QString& word : {QStringLiteral("日本語"), QStringLiteral("second"), QStringLiteral("third")}) {
        ASSERT_TRUE(task.writeStdinString(word + u'\n'));
        expected += "got " + word.toUtf8() + '\n';
        ASSERT_TRUE(waitUntil([&] { return rec.dataOf(kTaskStdout) == expected; }))
            << rec.dataOf(kTaskStdout).toStdString();
        EXPECT_EQ(task.openFlags(), 15);  // all open: the child waits for more
    }
    // A request of 256 KiB, more than a pipe holds, arrives whole too.
    const QByteArray longLine(1 << 18, 'x');
    ASSERT_TRUE(task.writeStdin(longLine + '\n'));
    expected += "got " + longLine + '\n';
    // Only the length is polled and the bytes are compared once afterwards, so a wrong byte shows
    // up as a failed comparison and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return rec.dataOf(kTaskStdout).size() == expected.size(); }));
    EXPECT_EQ(rec.dataOf(kTaskStdout), expected);

    task.nsTask()->pipe(ProcessTask::StandardInput)->closeWriteEnd();
    // The check that follows needs the output to be complete by the time the termination bit
    // clears.
    ASSERT_TRUE(waitUntil([&] { return !(task.openFlags() & kTaskTermination); }));
    EXPECT_TRUE(rec.dataOf(kTaskStdout).endsWith("input ended\n"));
    int status = -1;
    task.getRunningAndStatus(nullptr, &status);
    EXPECT_EQ(status, 0);
    bool otherRunning = false;
    other.getRunningAndStatus(&otherRunning, nullptr);
    // The sleeper must still be alive here, or the first child might have seen its end of input
    // only because the second one had exited.
    EXPECT_TRUE(otherRunning);
    other.terminate();
}

// Sends input in lengths on both sides of multiples of 1024, including none at all, and expects
// the same bytes back from head.
TEST_F(ZNSTaskTest, StandardInputRoundTripsInPieces)
{
    for (qsizetype size : {qsizetype(0), qsizetype(1023), qsizetype(1024), qsizetype(2500), qsizetype(4096)}) {
        QByteArray input(size, '\0');
        // Letters run through the alphabet, with a capital at each multiple of 1024. At i = 1024
        // the remainder by 26 is 10, so 'k' becomes 'K'. A lost, repeated or swapped piece
        // therefore changes the text and not just its length.
        for (qsizetype i = 0; i < size; ++i)
            input[i] = char('a' + i % 26 + (i % 1024 == 0 ? -32 : 0));
        ZNSTask task(QStringLiteral("/usr/bin/head"));
        // head stops after size + 1 bytes, so it finishes without needing the input to be closed.
        // The extra byte is the first of the three UTF-8 bytes of the character sent next, E7,
        // which shows that the string write follows the raw one directly and is encoded as UTF-8.
        task.addArgs(QStringLiteral("-c"), QString::number(size + 1));
        Recorder rec;
        rec.observeTask(&task, kTaskStdin | kTaskStdout | kTaskTermination);
        ASSERT_TRUE(task.launch());
        ASSERT_TRUE(task.writeStdin(input));
        ASSERT_TRUE(task.writeStdinString(QString::fromUtf8("終")));
        ASSERT_TRUE(waitUntil([&] { return rec.dataOf(kTaskStdout).size() >= size + 1; }));
        EXPECT_EQ(rec.dataOf(kTaskStdout), input + QByteArray("\xE7", 1)) << size;
        task.terminate();
    }
}

// Covers two ways to fail: a path that does not exist, and a file that exists but was created
// without the execute permission.
TEST_F(ZNSTaskTest, FailedLaunchGivesFalseAndNoEvents)
{
    QFile plain(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& path : {QStringLiteral("/no/such/tool"), plain.fileName()}) {
        ZNSTask task(path);
        Recorder rec;
        rec.observeTask(&task, kTaskStdout | kTaskStderr | kTaskTermination);
        EXPECT_FALSE(task.launch());
        // A short spin of the loop: nothing may come.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(rec.events.empty());
        // A failed launch leaves the bits as observing set them. Code that waits for them to reach
        // 0 must check the result of launch() first, or it would wait without end.
        EXPECT_EQ(task.openFlags(), 14);
        QByteArray out;
        // A collected run launches the process itself, so the same failure has to come back
        // through its own result. A new object is used for it.
        ZNSTask again(path);
        EXPECT_FALSE(again.runCollectingOutput(&out, false, nullptr));
    }
}

TEST_F(ZNSTaskTest, RunCollectingOutput)
{
    // The result depends on who looks at the exit code. Without a status pointer, exit 3 makes the
    // call false. With one, the call is true and 3 is handed back. When the call does not wait,
    // the exit code plays no part and the result is true.
    struct Case {
        const char* script;
        bool dontWait;
        bool withStatus;
        bool result;
        int status;
    } cases[] = {
        {"printf hello; exit 0", false, false, true, 0},
        {"printf hello; exit 3", false, false, false, 0},
        {"printf hello; exit 3", false, true, true, 3},
        {"printf hello; exit 3", true, false, true, 0},
    };
    for (const Case& c : cases) {
        ZNSTask task(QStringLiteral("/bin/sh"));
        task.addArgs(QStringLiteral("-c"), QString::fromUtf8(c.script));
        QByteArray out;
        int status = -1;
        EXPECT_EQ(task.runCollectingOutput(&out, c.dontWait, c.withStatus ? &status : nullptr), c.result) << c.script;
        // The output is handed over in each row, also where the call returns false.
        EXPECT_EQ(out, "hello");
        if (c.withStatus) {
            EXPECT_EQ(status, c.status);
        }
    }
    // Without waiting, the answer comes as soon as the output has ended.
    ZNSTask lingering(QStringLiteral("/bin/sh"));
    // The shell closes its output and then becomes the sleeper through exec. It stays one process,
    // so terminate() reaches the sleep itself and no orphan is left behind.
    lingering.addArgs(QStringLiteral("-c"), QStringLiteral("printf x; exec 1>&-; exec sleep 60"));
    QByteArray out;
    EXPECT_TRUE(lingering.runCollectingOutput(&out, true, nullptr));
    EXPECT_EQ(out, "x");
    bool running = false;
    lingering.getRunningAndStatus(&running, nullptr);
    EXPECT_TRUE(running);
    lingering.terminate();
}

// The child writes to both streams in turn, 2000 lines each, so the run has to serve two pipes
// side by side. The counts show that no line is lost, and the last check that the streams do not
// mix.
TEST_F(ZNSTaskTest, SyncRunCollectsBothStreams)
{
    ZSyncNSTask task(QStringLiteral("/bin/sh"));
    task.addArgs(QStringLiteral("-c"),
                 QStringLiteral("i=0; while [ $i -lt 2000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done"));
    QByteArray out, err;
    ASSERT_TRUE(task.run(&out, &err, false, 120.0));
    EXPECT_EQ(out.count("\n"), 2000);
    EXPECT_EQ(err.count("\n"), 2000);
    EXPECT_TRUE(out.startsWith("out0\nout1\n"));
    EXPECT_TRUE(err.endsWith("err1999\n"));
    EXPECT_FALSE(out.contains("err"));
}

TEST_F(ZNSTaskTest, SyncRunResults)
{
    // With waiting, exit 1 makes the result false whether or not output was asked for. Without
    // waiting, the same script gives true.
    struct Case {
        const char* script;
        bool wantOut;
        bool dontWait;
        bool result;
    } cases[] = {
        {"exit 0", false, false, true},  // neither stream: only the exit is waited for
        {"exit 1", false, false, false},
        {"printf a; exit 1", true, false, false},
        {"printf a; exit 1", true, true, true},
    };
    for (const Case& c : cases) {
        ZSyncNSTask task(QStringLiteral("/bin/sh"));
        task.addArgs(QStringLiteral("-c"), QString::fromUtf8(c.script));
        QByteArray out;
        EXPECT_EQ(task.run(c.wantOut ? &out : nullptr, nullptr, c.dontWait, 120.0), c.result) << c.script;
        // The output is filled in even when the exit code makes the result false.
        if (c.wantOut) {
            EXPECT_EQ(out, "a");
        }
        // A run that waits returns only after the child has ended. After one that does not wait
        // the child may still be running, so nothing is checked then.
        if (!c.dontWait) {
            bool running = true;
            task.getRunningAndStatus(&running, nullptr);
            EXPECT_FALSE(running);
        }
    }
}

// A child that keeps its output open past the deadline: false, nothing given, still running.
TEST_F(ZNSTaskTest, SyncRunTimesOutWhileOutputIsOpen)
{
    ZSyncNSTask task(QStringLiteral("/bin/sh"));
    task.addArgs(QStringLiteral("-c"), QStringLiteral("printf partial; exec sleep 60"));
    // The text set beforehand shows that the caller's array is not written at all on this path,
    // although the child has already printed "partial". The sleep inherits the open output through
    // exec, so its end does not come before the deadline.
    QByteArray out("untouched");
    EXPECT_FALSE(task.run(&out, nullptr, false, 0.3));
    EXPECT_EQ(out, "untouched");
    bool running = false;
    task.getRunningAndStatus(&running, nullptr);
    EXPECT_TRUE(running);
    task.terminate();
}

// A child that closes its outputs but does not end is killed at the deadline.
TEST_F(ZNSTaskTest, SyncRunKillsAChildThatDoesNotEnd)
{
    ZSyncNSTask task(QStringLiteral("/bin/sh"));
    // Both outputs are closed here, unlike in the test above. The streams are therefore complete
    // and only the exit is missing when the deadline passes, which is why the output is given
    // although the result is false.
    task.addArgs(QStringLiteral("-c"), QStringLiteral("printf done; exec 1>&- 2>&-; exec sleep 60"));
    QByteArray out;
    EXPECT_FALSE(task.run(&out, nullptr, false, 0.3));
    EXPECT_EQ(out, "done");
    bool running = true;
    int status = 0;
    task.getRunningAndStatus(&running, &status);
    EXPECT_FALSE(running);
    // For a child ended by a signal, the status holds the signal's number in the same int that
    // otherwise holds the exit code. Seen alone, the number does not tell the two apart.
    EXPECT_EQ(status, SIGKILL);
}

TEST_F(ZNSTaskTest, ScriptFilesLiveAsLongAsTheProcess)
{
    QString scriptPath;
    {
        ZSyncNSTask task(QStringLiteral("/bin/sh"));
        // The text is written to a file whose path becomes the only argument, so the shell runs it
        // as a script. The Japanese text shows that it passes through the file as UTF-8.
        ASSERT_TRUE(task.addScriptText(QString::fromUtf8("printf '%s' \"日本語\"\n")));
        ASSERT_EQ(task.arguments().size(), 1);
        scriptPath = task.arguments().first();
        EXPECT_TRUE(QFileInfo(scriptPath).fileName().startsWith(QStringLiteral("UnixScript")));
        EXPECT_TRUE(QFileInfo::exists(scriptPath));
        QByteArray out;
        ASSERT_TRUE(task.run(&out, nullptr, false, 120.0));
        EXPECT_EQ(QString::fromUtf8(out), QString::fromUtf8("日本語"));
    }
    EXPECT_FALSE(QFileInfo::exists(scriptPath));
}

TEST_F(ZNSTaskTest, Arguments)
{
    ZNSTask task(QStringLiteral("/bin/echo"));
    // A null string given alone becomes an empty argument, while a null among several is skipped
    // and "b" after it is still added. The five expected entries follow from that.
    task.addArg(QString());
    task.addArgs(QStringLiteral("a"), QString(), QStringLiteral("b"));
    // This number does not fit into 32 bits, so a narrower integer on the way would change it.
    task.addIntArg(-9000000000LL);
    EXPECT_FALSE(task.addFileArg(nullptr));
    EXPECT_TRUE(task.addFileArg(ZBFileRef::fileRefWithPath(dir.path())));
    EXPECT_EQ(task.arguments(), (QStringList{QString(""), "a", "b", "-9000000000", dir.path()}));
    // Qt treats a null and an empty string as equal, so the list comparison above cannot tell them
    // apart. This line can.
    EXPECT_FALSE(task.arguments().first().isNull());
}

TEST(ZNSTaskDisplay, CommandLineForDisplay)
{
    // For bash with -c only the quoted script is shown. For bash with a file the path is dropped
    // but its separating space stays. Other arguments are quoted when they are empty or hold a
    // blank, a quote or "=", while letters beyond ASCII stay bare. In "it's" the single quotes are
    // closed, the quote is put in double quotes, and they are opened again.
    struct Case {
        const char* launchPath;
        QStringList args;
        const char* shown;
    } cases[] = {
        // clang-format off
        {"/bin/bash", {"-c", "ls -l | wc"}, "'ls -l | wc'"},
        {"/bin/bash", {"script.sh"}, " script.sh"},
        {"/usr/bin/platex", {"-kanji=sjis", "-interaction=nonstopmode", "doc.tex"},
         "/usr/bin/platex '-kanji=sjis' '-interaction=nonstopmode' doc.tex"},
        {"/usr/bin/platex", {"文書.tex", "a/b+c-d_e@f^g{h}"}, "/usr/bin/platex 文書.tex a/b+c-d_e@f^g{h}"},
        {"/bin/echo", {"", "it's", "日本 語"}, "/bin/echo '' 'it'\"'\"'s' '日本 語'"},
        // clang-format on
    };
    for (const Case& c : cases) {
        ZNSTask task(QString::fromUtf8(c.launchPath));
        for (const QString& a : c.args)
            task.addArg(a);
        EXPECT_EQ(task.commandLineForDisplay().toStdString(), std::string(c.shown));
    }
}

TEST(ExecutableTool, ExecutableFilesOnly)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("tool"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    // The "#!" line alone does not count: the answer changes only when the execute permission is
    // set.
    EXPECT_FALSE(isExecutableTool(script));
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    EXPECT_TRUE(isExecutableTool(script));
    // Any architecture runs on this system version once executable.
    const QString foreign = dir.filePath(QStringLiteral("ppc-tool"));
    QFile g(foreign);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // The explicit lengths are needed because the bytes include zeros, at which a plain C string
    // would stop. The literal is split after \x7f because E is a hex digit too and would be read
    // as part of the escape.
    g.write(QByteArray("\x7f"
                       "ELF\x01\x02\x01",
                       7) +
            QByteArray(9, '\0') + QByteArray("\0\x02\0\x14", 4));
    g.close();
    g.setPermissions(g.permissions() | QFileDevice::ExeOwner);
    EXPECT_TRUE(isExecutableTool(foreign));
    EXPECT_FALSE(hasIntelArchitecture(foreign));
    // This expects the host's own /bin/true to be an Intel program.
    EXPECT_TRUE(hasIntelArchitecture(QStringLiteral("/bin/true")));
    EXPECT_TRUE(isExecutableTool(QStringLiteral("/bin/true")));
    EXPECT_FALSE(isExecutableTool(dir.path()));  // a folder is searchable, not a program
    EXPECT_FALSE(isExecutableTool(QString()));
    EXPECT_FALSE(isExecutableTool(QStringLiteral("/no/such/tool")));
    // The switch belongs to no object, so it is turned off again at the end for the tests that
    // follow. Clearing first makes the next answer a new one and not one remembered from before
    // the permission was set.
    setExecutableCacheEnabled(true);
    clearExecutableCache();
    EXPECT_TRUE(isExecutableTool(script));
    setExecutableCacheEnabled(false);
}

namespace {

// Counts the posted user events that really reach the object. Everything is still passed on to
// QObject, which handles the other kinds.
class UserEventCounter : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            ++count;
        return QObject::event(e);
    }
    int count = 0;
};

}  // namespace

// A wait that must not dispatch application events keeps them queued; the rest of the loop
// (timers, process streams) goes on.
TEST(PumpEventsWhileWaiting, HoldsOrDispatchesApplicationEvents)
{
    ensureApp();
    UserEventCounter counter;
    // Qt's event queue takes ownership of a posted event, so it is not deleted here.
    QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    bool timerRan = false;
    QTimer::singleShot(0, &counter, [&] { timerRan = true; });
    pumpEventsWhileWaiting(false);
    // One pass may return before the timer has fired, so up to three more are allowed. The count
    // must still be 0 after all of them.
    for (int i = 0; i < 3 && !timerRan; ++i)
        pumpEventsWhileWaiting(false);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(counter.count, 0);
    // The event was only held back and not dropped, so one dispatching call delivers it.
    pumpEventsWhileWaiting(true);
    EXPECT_EQ(counter.count, 1);
}

// The observer may destroy the process it is told about.
TEST_F(ZNSTaskTest, ObserverMayDestroyTheProcess)
{
    // Owns the process it observes and destroys it from inside the callback. The code that called
    // the observer must not touch the process again once the callback has returned.
    class Dropper : public ZTaskObserver {
    public:
        void handleTaskEvent(ZNSTask*, int32_t type, const QByteArray* data) override
        {
            if (type == kTaskStdout && data && !data->isEmpty()) {
                // The bytes are copied before the reset, since the array may belong to the process
                // that is about to go.
                seen = *data;
                task.reset();
            }
        }
        std::unique_ptr<ZNSTask> task;
        QByteArray seen;
    } dropper;
    dropper.task = std::make_unique<ZNSTask>(QStringLiteral("/bin/sh"));
    dropper.task->addArgs(QStringLiteral("-c"), QStringLiteral("printf first; exec sleep 1"));
    dropper.observeTask(dropper.task.get(), kTaskStdout | kTaskTermination);
    ASSERT_TRUE(dropper.task->launch());
    ASSERT_TRUE(waitUntil([&] { return !dropper.task; }));
    EXPECT_EQ(dropper.seen, "first");
    // Lets the loop run on, so that anything still queued for the destroyed process would come up
    // now.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
