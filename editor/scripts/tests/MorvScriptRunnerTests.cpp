// The runner of the own script language with a host of the test's own: a clock the test
// moves, documents that are plain objects, menus that call other scripts. Ticks are driven by
// hand; every wait has a bound.
#include "TestFiles.h"
#include "ZError.h"
#include "ZMorvScriptCompiler.h"
#include "ZMorvScriptTask.h"

#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

// Answers the runner from fields the tests set, and writes the effects it is asked for into log in
// the order they come. Nothing is really opened, typeset or sent to a terminal, so a test compares
// log with the lines it expects.
class FakeHost : public ZMorvScriptHost {
public:
    // Stands still unless a test moves it; runToEnd adds 0.1 after each tick.
    double clock = 100.0;
    QString folder;  // where the target document's file lives
    // Keyed by address, which is only compared and never followed. A document without an entry has
    // no file.
    std::map<QObject*, QString> fileNames;
    std::vector<QString> log;  // "select NAME", "menu PATH", "terminal TEXT", ...
    // Plays the chosen menu item and may push another script onto the task. Left empty, no menu
    // item is found.
    std::function<bool(const QString&)> menu;
    bool sheet = false;
    bool main = true;
    // Both the front document and a lookup by job name give the first entry in key order, so which
    // names are entered matters less than that there is one.
    std::map<QString, QObject*> jobs;
    // The process given for any application; 0 means that it is not running.
    int64_t watchedPid = 0;

    bool realClock = false;
    QElapsedTimer real;
    // The real clock also starts at 100.0 and counts seconds, from nanoseconds divided by 1e9. The
    // timer named real has to be started before realClock is of use.
    double now() override { return realClock ? 100.0 + double(real.nsecsElapsed()) / 1e9 : clock; }
    int64_t processOfApplication(const ZBFileRefPtr& application) override { return application ? watchedPid : 0; }
    // Only "Busy" is a known helper. Its path merely has to be a file that exists, because the
    // process to watch comes from watchedPid.
    ZBFileRefPtr findRegisteredHelperFile(const QString& name) override
    {
        return name == u"Busy" ? ZBFileRef::fileRefWithPath(QStringLiteral("/bin/sh")) : nullptr;
    }
    ZBFileRefPtr fileOfDocument(QObject* document) override
    {
        const auto it = fileNames.find(document);
        return document && it != fileNames.end() ? ZBFileRef::fileRefWithPath(folder + u'/' + it->second) : nullptr;
    }
    QString textOfDocument(QObject*) override { return {}; }
    bool openLogOfDocument(QObject*, const ZBFileRefPtr& log_) override
    {
        log.push_back("log " + log_->fileName());
        return true;
    }
    bool writeXferFileOfDocument(QObject*, const ZBFileRefPtr& file) override
    {
        // A null file is what an xfer without a name hands over.
        log.push_back("xfer " + (file ? file->fileName() : QStringLiteral("default")));
        return true;
    }
    bool switchFormatOfDocument(QObject*, const QString& format) override
    {
        log.push_back("format " + format);
        return format != u"none";
    }
    void performActionOfDocument(QObject*, const QString& selector) override { log.push_back("doc " + selector); }
    void performApplicationAction(const QString& selector) override { log.push_back("app " + selector); }
    bool isMainDocument(QObject*) override { return main; }
    bool performMenuPath(QObject*, const QString& path) override
    {
        // Written before the call, so the line stands ahead of anything the called script logs.
        log.push_back("menu " + path);
        return menu ? menu(path) : false;
    }
    QObject* frontDocument() override { return jobs.empty() ? nullptr : jobs.begin()->second; }
    QObject* documentForJobName(const QString& name) override
    {
        // Also logged when the lookup fails, so selects() shows attempts and not successes.
        log.push_back("select " + name);
        // Any job name but those beginning with "gone" names the first document.
        return name.startsWith(u"gone") || jobs.empty() ? nullptr : jobs.begin()->second;
    }
    void makeKeyAndOrderFront(QObject*) override {}
    QObject* frontWindow() override { return nullptr; }
    bool frontWindowHasSheet() override { return sheet; }
    QObject* windowOfDocument(QObject*) override { return nullptr; }
    bool isTerminalBusy() override { return false; }
    void runCommandInTerminal(const QString& commands) override { log.push_back("terminal " + commands); }
    void addScriptStdErr(const QString& text) override { log.push_back("stderr " + text); }
};

// The alerts shown, as their texts.
class AlertRecorder : public ZAlertPresenter {
public:
    // Modal and sheet alerts share one list, so the tests do not depend on which way an alert was
    // shown, and no alert blocks the run.
    std::vector<QString> alerts;
    ZWindowFacts windowFacts(const QObject*) override { return {}; }
    void runModalAlert(const QString& text) override { alerts.push_back(text); }
    void beginSheetAlert(QObject*, const QString& text) override { alerts.push_back(text); }
    void appendAppConsoleText(const QString&, bool) override {}
};

class Runner : public ::testing::Test {
protected:
    // The host and the alert presenter are handed over as pointers to members of this fixture, so
    // TearDown has to take both back before the members are destroyed.
    void SetUp() override
    {
        host.folder = tree.root();
        ZMorvScriptHost::setShared(&host);
        setAlertPresenter(&alerts);
        doc = std::make_unique<QObject>();
        host.fileNames[doc.get()] = QStringLiteral("paper.tex");
        tree.write("paper.tex", "\\documentclass{jarticle}\n");
        host.jobs[QStringLiteral("paper")] = doc.get();
    }
    void TearDown() override
    {
        // The task is shared by all tests and outlives them. A run left over by a failed assertion
        // would make the next test's startRootScript refuse its job. It is aborted first, while
        // host and document still exist.
        task().abortScript();
        setAlertPresenter(nullptr);
        ZMorvScriptHost::setShared(nullptr);
    }
    static ZMorvScriptTask& task() { return ZMorvScriptTask::sharedScriptTask(); }
    // Compiles a script that is expected to be valid; on failure the test is marked failed and the
    // null pointer is passed on.
    static ZBMorvScriptPtr script(const QString& text)
    {
        ZBMorvScriptPtr s = compileMorvScriptText(text);
        EXPECT_TRUE(s) << text.toStdString();
        return s;
    }
    // Ticks of 0.1 s until the run ends (at most `ticks`); the number of ticks taken.
    int runToEnd(int ticks = 1000)
    {
        int n = 0;
        // status().script turns null when the run is over. The bound keeps a wait that never ends
        // from hanging the test.
        while (task().status().script && n < ticks) {
            task().runnerTick();
            // Without this step nothing that depends on the host's time, such as the spacing set
            // by timing, would move on.
            host.clock += 0.1;
            ++n;
        }
        return n;
    }
    std::vector<QString> selects() const
    {
        std::vector<QString> out;
        for (const QString& line : host.log)
            if (line.startsWith(u"select "))
                out.push_back(line.mid(7));
        // "select " has 7 characters, so "select b1" gives "b1".
        return out;
    }

    ztest::TempTree tree;
    FakeHost host;
    AlertRecorder alerts;
    std::unique_ptr<QObject> doc;
};

TEST_F(Runner, ACalledScriptRunsFirstThenTheCallerGoesOn)
{
    const ZBMorvScriptPtr called = script("select b1\nselect b2\n");
    // The script is pushed from inside the running domenu action, as a script chosen from a real
    // menu would be.
    host.menu = [&](const QString&) { return task().pushScript(doc.get(), called); };
    ASSERT_TRUE(task().startRootScript(doc.get(), script("select a1\ndomenu Scripts:B\nselect a2\n")));
    EXPECT_TRUE(task().isScriptRunning());
    runToEnd();
    EXPECT_EQ(selects(), (std::vector<QString>{"a1", "b1", "b2", "a2"}));
    EXPECT_FALSE(task().isScriptRunning());
    // The timer must stop with the run, or it would go on ticking with nothing to do.
    EXPECT_FALSE(task().isTimerActive());
    EXPECT_TRUE(alerts.alerts.empty());

    // A call as the last action leaves no return point: after the called script the run ends.
    host.log.clear();
    // A depth this run cannot reach, so the check for 0 below also fails if the menu was never
    // called.
    size_t depthAtCall = 99;
    host.menu = [&](const QString&) {
        const bool pushed = task().pushScript(doc.get(), called);
        // Read straight after the push, because the return point, if there were one, would be gone
        // again by the end of the run.
        depthAtCall = task().callDepth();
        return pushed;
    };
    ASSERT_TRUE(task().startRootScript(doc.get(), script("select a1\ndomenu Scripts:B\n")));
    runToEnd();
    EXPECT_EQ(depthAtCall, 0u);
    EXPECT_EQ(selects(), (std::vector<QString>{"a1", "b1", "b2"}));
}

TEST_F(Runner, ThousandReturnPointsAndTheNextCallStops)
{
    // Each call of the script calls it again before its last action.
    ZBMorvScriptPtr self = script("domenu again\nselect after\n");
    // Every call leaves "select after" undone and so adds one return point: after call 1 the depth
    // is 1, after call 1000 it is 1000, and call 1001 finds the stack full.
    int calls = 0;
    host.jobs[QStringLiteral("after")] = doc.get();
    host.menu = [&](const QString&) {
        ++calls;
        task().pushScript(doc.get(), self);
        return true;  // the menu item was there, whatever its script did
    };
    ASSERT_TRUE(task().startRootScript(doc.get(), self));
    size_t deepest = 0;
    // Ticked by hand instead of through runToEnd, since the depth has to be read after each tick.
    for (int n = 0; n < 5000 && task().status().script; ++n) {
        task().runnerTick();
        deepest = std::max(deepest, task().callDepth());
    }
    EXPECT_EQ(deepest, ZMorvScriptTask::kCallStackLimit);
    EXPECT_EQ(calls, 1001);
    EXPECT_TRUE(selects().empty()) << "the run ended at the overflow";
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0], errorMessage(QStringLiteral("MorvScript.StackOver")));
    EXPECT_FALSE(task().isScriptRunning());
}

TEST_F(Runner, SkipOnErrorCoversTheNextActionOnly)
{
    host.jobs[QStringLiteral("a")] = doc.get();
    host.jobs[QStringLiteral("b")] = doc.get();
    // gone.tex is missing but covered by the skip, so a is selected. gone2.tex is no longer
    // covered and ends the run with an alert before b.
    ASSERT_TRUE(task().startRootScript(doc.get(),
                                       script("skip on error\nopen gone.tex\nselect a\nopen gone2.tex\nselect b\n")));
    runToEnd();
    EXPECT_EQ(selects(), (std::vector<QString>{"a"}));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    // Only the start is compared, as the detail with the file name follows the message.
    EXPECT_TRUE(alerts.alerts[0].startsWith(errorMessage(QStringLiteral("MorvScript.NoSrcFile"))))
        << alerts.alerts[0].toStdString();
    EXPECT_TRUE(alerts.alerts[0].contains(QStringLiteral("gone2.tex"))) << "the detail names the file";

    // An action without an executor ends the run without a word; an unknown menu item is
    // reported.
    alerts.alerts.clear();
    host.log.clear();
    // host.menu is empty here, so the host answers that there is no such item.
    ASSERT_TRUE(task().startRootScript(doc.get(), script("domenu \"Nothing : Here\"\nselect a\n")));
    runToEnd();
    EXPECT_EQ(selects(), std::vector<QString>{});
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_TRUE(alerts.alerts[0].startsWith(errorMessage(QStringLiteral("MorvScript.NoMenu"))));
}

// Timing 30 comes out as 0.5 s between two actions and timing 0 as no gap at all. The clock moves
// 0.1 per tick.
TEST_F(Runner, TimingSpacesTheActions)
{
    for (const char* name : {"1", "2", "3", "4"})
        host.jobs[QString::fromLatin1(name)] = doc.get();
    std::vector<double> at;
    // An ASSERT inside a lambda leaves only the lambda, so the callers check the size of at before
    // they index it.
    const auto run = [&](const QString& text) {
        host.log.clear();
        at.clear();
        ASSERT_TRUE(task().startRootScript(doc.get(), script(text)));
        size_t seen = 0;
        for (int n = 0; n < 200 && task().status().script; ++n) {
            task().runnerTick();
            // Selects that happened in the same tick all get the same time, which is what the
            // check for timing 0 relies on.
            for (; seen < selects().size(); ++seen)
                at.push_back(host.clock);
            // Each action takes 0.5 s of the clock.
            host.clock += 0.1;
        }
    };
    run("timing 30\nselect 1\nselect 2\nselect 3\nselect 4\n");
    ASSERT_EQ(at.size(), 4u);
    // An action can start only on a tick, so a gap may be off by one step of 0.1; the extra 0.001
    // allows for rounding.
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_NEAR(at[i] - at[i - 1], 0.5, 0.101) << i;
    // Timing 0 runs the rest in one slice.
    run("timing 30\nselect 1\ntiming 0\nselect 2\nselect 3\nselect 4\n");
    ASSERT_EQ(at.size(), 4u);
    // at[1] belongs to "select 2", the first select after timing 0, and at[3] to "select 4".
    EXPECT_DOUBLE_EQ(at[3], at[1]);
}

TEST_F(Runner, AClosedTargetEndsTheWaitingRunSilently)
{
    // No paper.dvi exists in the fresh folder, so the wait cannot end by itself.
    ASSERT_TRUE(task().startRootScript(doc.get(), script("wait /..dvi created\nselect paper\n")));
    for (int n = 0; n < 5; ++n)
        task().runnerTick();
    EXPECT_TRUE(task().isWaiting());
    EXPECT_TRUE(task().isScriptRunning());
    task().scriptDocumentDidClose(doc.get());
    // The run is checked after one more tick, the point by which the task must have dropped it.
    task().runnerTick();
    EXPECT_FALSE(task().status().script);
    EXPECT_TRUE(selects().empty());
    EXPECT_TRUE(alerts.alerts.empty());

    // A document that goes without telling ends the run the same way.
    auto other = std::make_unique<QObject>();
    // The entry stays in the map after the document is deleted, so the host would go on naming a
    // file for it. The task has to notice by itself that the object is gone.
    host.fileNames[other.get()] = QStringLiteral("paper.tex");
    ASSERT_TRUE(task().startRootScript(other.get(), script("wait /..dvi created\nselect paper\n")));
    task().runnerTick();
    other.reset();
    task().runnerTick();
    EXPECT_FALSE(task().status().script);
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(Runner, ASheetStopsTheScriptAndOneJobRunsAtATime)
{
    ASSERT_TRUE(task().startRootScript(doc.get(), script("select paper\nselect paper\n")));
    // The first job has not had a tick yet; being started is enough to hold the place.
    EXPECT_FALSE(task().startRootScript(doc.get(), script("select paper\n"))) << "a second job is refused";
    // Raised before the first tick, so not even the first select may run.
    host.sheet = true;
    runToEnd();
    EXPECT_TRUE(selects().empty());
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0], errorMessage(QStringLiteral("MorvScript.SheetIsOpen")));
    host.sheet = false;
    // Once the first has ended, a new job starts.
    ASSERT_TRUE(task().startRootScript(doc.get(), script("select paper\n")));
    runToEnd();
    EXPECT_EQ(selects(), std::vector<QString>{"paper"});
}

// domenu waits while the target's window is not the main one.
TEST_F(Runner, DoMenuWaitsForItsWindow)
{
    host.main = false;
    host.menu = [](const QString&) { return true; };
    ASSERT_TRUE(task().startRootScript(doc.get(), script("domenu \"TeX : Typeset\"\n")));
    // While waiting, the action must not reach performMenuPath, which would leave a line in the
    // log.
    for (int n = 0; n < 10; ++n)
        task().runnerTick();
    EXPECT_TRUE(task().isWaiting());
    EXPECT_TRUE(host.log.empty());
    host.main = true;
    runToEnd();
    EXPECT_EQ(host.log, std::vector<QString>{"menu TeX : Typeset"});
    EXPECT_FALSE(task().status().script);
}

// Actions on real files beside the document paper.tex.
TEST_F(Runner, FileActionsWorkBesideTheDocument)
{
    // Puts the Trash inside the temporary folder, so the delete below does not touch the user's
    // own and its result can be looked up. It has to be set before the delete runs.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tree.path("data")));
    tree.write("paper.dvi", "dvi");
    tree.write("old.dvi", "old");
    tree.write("junk.aux", "aux");
    ZBMorvScript names;
    // Started only to make the document the target that "/" in a name refers to. The lookups below
    // come before the first tick, while this run is still open.
    ASSERT_TRUE(task().startRootScript(doc.get(), script("select paper\n")));
    EXPECT_EQ(names.fileWithName(QStringLiteral("/..dvi"))->filePath(), tree.path("paper.dvi"));
    EXPECT_EQ(names.expandScriptFileName(QStringLiteral("a/nb")), QStringLiteral("a\nb"));
    // A missing file gives null, and the error names the expanded paper.pdf instead of the text as
    // written.
    EXPECT_FALSE(names.fileWithName(QStringLiteral("/..pdf")));
    EXPECT_EQ(names.errorMessage(), QStringLiteral("paper.pdf"));
    // Ends the helper run, as the next start would otherwise be refused.
    runToEnd();

    // Renaming onto a taken name succeeds and leaves both files.
    ASSERT_TRUE(task().startRootScript(
        doc.get(), script("rename /..dvi to old.dvi\ndelete junk.aux\nxfer to /..xfer\nopen /..log as log\n")));
    // Written after the start but before the first tick: a file name is looked up when its action
    // runs, not when the script starts.
    tree.write("paper.log", "log");
    runToEnd();
    // The message is built only if the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(alerts.alerts.empty()) << alerts.alerts.front().toStdString();
    EXPECT_EQ(ztest::readFile(tree.path("paper.dvi")), QByteArray("dvi"));
    EXPECT_EQ(ztest::readFile(tree.path("old.dvi")), QByteArray("old"));
    // Delete goes to the Trash; xfer to a new name makes the file.
    EXPECT_FALSE(QFileInfo::exists(tree.path("junk.aux")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("data/Trash/files/junk.aux")));
    // The fake host only logs the xfer, so the file must have been made by the action itself.
    EXPECT_TRUE(QFileInfo::exists(tree.path("paper.xfer")));
    // "select paper" is left from the first run. Rename and delete leave no line because they work
    // on the files without asking the host.
    EXPECT_EQ(host.log, (std::vector<QString>{"select paper", "xfer paper.xfer", "log paper.log"}));

    // A free name: the file is renamed; erase deletes at once.
    host.log.clear();
    ASSERT_TRUE(task().startRootScript(doc.get(), script("rename /..dvi to \"新しい.dvi\"\nerase old.dvi\n")));
    runToEnd();
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_FALSE(QFileInfo::exists(tree.path("paper.dvi")));
    EXPECT_EQ(ztest::readFile(tree.path("新しい.dvi")), QByteArray("dvi"));
    EXPECT_FALSE(QFileInfo::exists(tree.path("old.dvi")));
    // What sets erase apart from delete: the file is not in the Trash either.
    EXPECT_FALSE(QFileInfo::exists(tree.path("data/Trash/files/old.dvi")));
}

TEST_F(Runner, WaitCreatedEndsWhenAChildMakesTheFile)
{
    ASSERT_TRUE(task().startRootScript(doc.get(), script("wait /..dvi created\nselect done\n")));
    QProcess child;
    // The child writes to a relative name, so it must run in the folder of the document.
    child.setWorkingDirectory(tree.root());
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.5; echo x > paper.dvi")});
    ASSERT_TRUE(child.waitForStarted(5000));
    QElapsedTimer t;
    t.start();
    // Real time is needed here, since the file comes from another process; the pause in the loop
    // keeps it from spinning, and 10 s is the bound.
    while (task().status().script && t.elapsed() < 10000) {
        task().runnerTick();
        QThread::msleep(50);
    }
    child.waitForFinished(5000);
    // The child sleeps 500 ms, but the timer starts a little after it, hence the lower limit.
    EXPECT_GE(t.elapsed(), 400);
    EXPECT_EQ(selects(), std::vector<QString>{"done"});
    // A file that is there already ends the wait at once.
    host.log.clear();
    ASSERT_TRUE(task().startRootScript(doc.get(), script("wait /..dvi created\nselect again\n")));
    // One tick is enough for both the wait and the select after it.
    task().runnerTick();
    EXPECT_EQ(selects(), std::vector<QString>{"again"});
}

// Two idle waits on one program each measure: the second starts its measurement afresh instead
// of ending at once on the first one's numbers.
TEST_F(Runner, TwoIdleWaitsOnABusyThenIdleChildEachMeasure)
{
    QProcess perl;
    // Perl's time counts whole seconds, so the loop is busy for between one and two seconds. The
    // sleep then keeps the process alive and idle, so the second wait has to end by measuring and
    // not because the program is gone.
    perl.start(QStringLiteral("/usr/bin/perl"),
               {QStringLiteral("-e"), QStringLiteral("$t = time + 2; 1 while time < $t; sleep 30;")});
    ASSERT_TRUE(perl.waitForStarted(5000));
    host.watchedPid = perl.processId();
    // The load of a real process can only be set against real time, so the hand-moved clock will
    // not do here.
    host.realClock = true;
    host.real.start();
    ASSERT_TRUE(
        task().startRootScript(doc.get(), script("wait Busy idle 30\nselect one\nwait Busy idle 30\nselect two\n")));
    QElapsedTimer t;
    t.start();
    // -1 means that the first select has not been seen yet.
    qint64 first = -1;
    while (task().status().script && t.elapsed() < 15000) {
        task().runnerTick();
        if (first < 0 && !selects().empty())
            first = t.elapsed();
        QThread::msleep(100);
    }
    // From the first select to the end of the run, which is the length of the second wait plus at
    // most a few ticks.
    const qint64 second = t.elapsed() - first;
    // Perl would otherwise sleep on for the rest of its 30 seconds.
    perl.kill();
    perl.waitForFinished(3000);
    EXPECT_EQ(selects(), (std::vector<QString>{"one", "two"}));
    EXPECT_GE(first, 1000) << "the busy child kept the first wait";
    // Had the second wait used the first one's numbers, it would have ended within a tick or so,
    // far below this limit.
    EXPECT_GE(second, 900) << "the second wait measured";
    EXPECT_LT(second, 3500);
    // A program that does not run ends the wait at once.
    host.watchedPid = 0;
    host.log.clear();
    ASSERT_TRUE(task().startRootScript(doc.get(), script("wait Busy quit\nselect three\n")));
    // With no process to wait for, the wait and the select both finish in this one tick.
    task().runnerTick();
    EXPECT_EQ(selects(), std::vector<QString>{"three"});
}

}  // namespace
