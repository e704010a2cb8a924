// Script jobs with the real interpreters: perl, sh, bash, ruby and dash run or are checked from
// script documents, their output and errors land in the script windows, dropped arguments and
// "FilePath" reach them unchanged, and the setting alert guards the line ends and the header.
#include "DocTestSupport.h"

#include "ZBEditorJobHost.h"
#include "ZBScriptJob.h"
#include "ZBTextConsole.h"
#include "ZError.h"
#include "ZJobHandler.h"
#include "ZMorvScriptTask.h"
#include "ZProcessEnv.h"
#include "ZTerminalMonitor.h"

#include <QElapsedTimer>
#include <QTextEdit>
#include <QThread>

namespace {

QString windowText(ZBOutputWindow* window)
{
    QTextEdit* view = window->consoleView();
    return view ? view->toPlainText() : QString();
}

class ScriptJob : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        launch();
        installScriptHost();
        ZBOutputWindow::sharedStdOut()->clearAllText(nullptr);
        ZBOutputWindow::sharedStdErr()->clearAllText(nullptr);
        previousFolder = currentDirectoryPath();
        changeCurrentDirectory(tree.root());
    }
    void TearDown() override
    {
        ZBScriptSettingAlert::setAnswerHook(nullptr);
        ZMorvScriptTask::sharedScriptTask().abortScript();
        changeCurrentDirectory(previousFolder);
        DocTest::TearDown();
    }
    static QString out() { return windowText(ZBOutputWindow::sharedStdOut()); }
    static QString err() { return windowText(ZBOutputWindow::sharedStdErr()); }
    // Runs the document's script as the job runs it; what the shell printed.
    static QString runShell(ZBDocument* doc, bool act)
    {
        QString result;
        const ZBScriptInfo info =
            ZBScriptInfo::infoWithScriptSrc_argList_envFile(std::make_shared<ZBScriptSrc>(doc), {}, doc->fileRef());
        EXPECT_TRUE(processScriptInfo(0, act, info, doc, &result));
        return result;
    }
    QString previousFolder;
};

TEST_F(ScriptJob, PerlRunsWithItsArgumentsAndChecks)
{
    const QString path = tree.write("hello.pl", "#!/usr/bin/perl\n"
                                                "use utf8;\n"
                                                "print \"日本語 $ENV{FilePath}\\n\";\n"
                                                "print \"[$_]\\n\" for @ARGV;\n"
                                                "print STDERR \"a warning\\n\";\n");
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    // A file whose name would run a command in a shell, and a quoted text, arrive unchanged.
    const QString odd = tree.write("a b;$(touch x).tex", "x");
    ZBScriptJob job(doc);
    job.setDropArgList({ZBDropArg{ZBFileRef::fileRefWithPath(odd), QString(), false},
                        ZBDropArg{nullptr, QStringLiteral("it's \"quoted\" $HOME"), false}});
    EXPECT_EQ(job.argCount(), 2u);
    ASSERT_TRUE(job.processWithKind_act(0, true));
    EXPECT_EQ(job.argCount(), 0u) << "a run uses up the dropped arguments";
    EXPECT_TRUE(out().contains("日本語 " + path)) << out().toStdString();
    EXPECT_TRUE(out().contains("[" + odd + "]")) << out().toStdString();
    EXPECT_TRUE(out().contains(QStringLiteral("[it's \"quoted\" $HOME]"))) << out().toStdString();
    EXPECT_TRUE(err().contains(QStringLiteral("a warning")));
    EXPECT_FALSE(QFileInfo::exists(tree.path("x"))) << "no shell saw the name";
    EXPECT_EQ(environmentString("FilePath"), path);

    // Checking: perl's report goes to the error window, nothing runs.
    ZBOutputWindow::sharedStdOut()->clearAllText(nullptr);
    ZBOutputWindow::sharedStdErr()->clearAllText(nullptr);
    ASSERT_TRUE(ZBScriptJob(doc).processWithKind_act(0, false));
    EXPECT_TRUE(err().contains(QStringLiteral("syntax OK"))) << err().toStdString();
    EXPECT_FALSE(out().contains(QStringLiteral("日本語")));
    // A syntax error is reported there too.
    ZBDocument* broken = open(tree.write("broken.pl", "#!/usr/bin/perl\nprint (;\n"));
    ZBOutputWindow::sharedStdErr()->clearAllText(nullptr);
    ZBScriptJob(broken).processWithKind_act(0, false);
    EXPECT_TRUE(err().contains(QStringLiteral("syntax error"))) << err().toStdString();
}

TEST_F(ScriptJob, AnUnsavedScriptIsSavedFirstAndCRLinesAskFirst)
{
    const QString path = tree.write("edit.pl", "#!/usr/bin/perl\nprint \"old\\n\";\n");
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    doc->editView()->insertString_atRange_smartFlag_undoKey(QStringLiteral("print \"new\\n\";\n"),
                                                            {uint64_t(doc->editView()->length()), 0}, false,
                                                            QStringLiteral("Typing"));
    ASSERT_TRUE(doc->isDocumentEdited());
    ASSERT_TRUE(ZBScriptJob(doc).processWithKind_act(0, true));
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_TRUE(QString::fromUtf8(readBytes(path)).contains(QStringLiteral("new")));
    EXPECT_TRUE(out().contains(QStringLiteral("old\nnew"))) << out().toStdString();

    // CR line ends: the alert offers line feeds; declined, nothing runs; taken, the script runs.
    const QString crPath = tree.write("cr.pl", "#!/usr/bin/perl\rprint \"cr ran\\n\";\r");
    ZBDocument* cr = open(crPath);
    ASSERT_NE(cr, nullptr);
    ASSERT_NE(cr->EOLType(), 2);
    std::vector<QString> asked;
    int answer = 1001;
    ZBScriptSettingAlert::setAnswerHook([&](const QString& name) {
        asked.push_back(name);
        return answer;
    });
    ZBOutputWindow::sharedStdOut()->clearAllText(nullptr);
    EXPECT_FALSE(ZBScriptJob(cr).processWithKind_act(0, true));
    EXPECT_NE(cr->EOLType(), 2);
    EXPECT_FALSE(out().contains(QStringLiteral("cr ran")));
    answer = 1000;
    EXPECT_TRUE(ZBScriptJob(cr).processWithKind_act(0, true));
    EXPECT_EQ(cr->EOLType(), 2);
    EXPECT_TRUE(out().contains(QStringLiteral("cr ran"))) << out().toStdString();
    EXPECT_EQ(asked, (std::vector<QString>{"Alert_ScriptEOL", "Alert_ScriptEOL"}));
    EXPECT_EQ(readBytes(crPath), QByteArray("#!/usr/bin/perl\nprint \"cr ran\\n\";\n"));

    // No header, no known extension: the header alert, and no button runs it.
    asked.clear();
    ZBDocument* plain = open(tree.write("notes.txt", "print 1;\n"));
    EXPECT_FALSE(ZBScriptJob(plain).processWithKind_act(0, true));
    EXPECT_EQ(asked, std::vector<QString>{"Alert_ScriptHeader"});
    // The sheet form runs the proceed action at once when nothing needs fixing.
    int proceeded = -1;
    ZBScriptSettingAlert::beginSheetForScriptDocument_scriptKind_proceedAction(doc, 0,
                                                                               [&](int kind) { proceeded = kind; });
    EXPECT_EQ(proceeded, int(kScriptKindPerl));
}

TEST_F(ScriptJob, ShellScriptsRunAndCheckByTheirInterpreter)
{
    if (!ZTerminalMonitor::sharedTerminalMonitor())
        GTEST_SKIP() << "no terminal";
    struct Case {
        const char* name;
        const char* text;
        bool checks;  // a syntax check exists
    };
    const Case cases[] = {
        {"plain.sh", "echo ran-$1 > marker-plain\necho done\n", true},
        {"bang.sh", "#!/bin/sh\necho ran > marker-bang\necho done\n", true},
        {"bash.sh", "#!/bin/bash\necho ran > marker-bash\necho done\n", true},
        {"rb.rb", "#!/usr/bin/ruby\nFile.write('marker-rb', 'ran')\nputs 'done'\n", true},
        {"dash.sh", "#!/bin/dash\necho ran > marker-dash\necho done\n", false},
    };
    for (const Case& c : cases) {
        if (QString(c.name).endsWith(".rb") && !QFileInfo::exists("/usr/bin/ruby"))
            continue;
        const QString marker = tree.path(QString("marker-") + QString(c.name).section('.', 0, 0));
        ZBDocument* doc = open(tree.write(c.name, c.text));
        ASSERT_NE(doc, nullptr) << c.name;
        presenter.alerts.clear();
        const QString checked = runShell(doc, false);
        EXPECT_FALSE(QFileInfo::exists(marker)) << c.name << ": checking runs nothing";
        if (c.checks) {
            EXPECT_TRUE(presenter.alerts.empty()) << c.name;
            if (QString(c.name).endsWith(".rb")) {
                EXPECT_TRUE(checked.contains(QStringLiteral("Syntax OK"))) << checked.toStdString();
            }
        } else {
            ASSERT_EQ(presenter.alerts.size(), 1u) << c.name;
            EXPECT_EQ(presenter.alerts[0], errorMessage(QStringLiteral("MorvScript.NoCheckMode")));
        }
        const QString ran = runShell(doc, true);
        EXPECT_TRUE(ran.contains(QStringLiteral("done"))) << c.name << ": " << ran.toStdString();
        EXPECT_TRUE(QFileInfo::exists(marker)) << c.name;
    }
    // A syntax error of a plain shell script shows in the check ("-n").
    ZBDocument* broken = open(tree.write("broken.sh", "if then fi (\n"));
    const ZBScriptInfo info =
        ZBScriptInfo::infoWithScriptSrc_argList_envFile(std::make_shared<ZBScriptSrc>(broken), {}, nullptr);
    QString report;
    ASSERT_TRUE(processScriptInfo(0, false, info, broken, &report));
    const QString terminalText =
        ZTerminalMonitor::sharedTerminalMonitor()->terminalWindow()->consoleView()->toPlainText();
    EXPECT_TRUE((report + terminalText).contains(QStringLiteral("syntax error")))
        << (report + terminalText).toStdString();

    // Dropped arguments reach a shell script as $1, $2: a file name that would run a command in
    // a shell and a quoted text arrive unchanged.
    ZBDocument* echo = open(tree.write("args.sh", "#!/bin/sh\nprintf '[%s]\\n' \"$@\"\n"));
    const QString odd = tree.write("a b;$(touch x).tex", "x");
    const ZBScriptInfo withArgs = ZBScriptInfo::infoWithScriptSrc_argList_envFile(
        std::make_shared<ZBScriptSrc>(echo),
        {ZBDropArg{ZBFileRef::fileRefWithPath(odd), QString(), false},
         ZBDropArg{nullptr, QStringLiteral("it's \"quoted\" $HOME"), false}},
        echo->fileRef());
    QString printed;
    ASSERT_TRUE(processScriptInfo(0, true, withArgs, echo, &printed));
    EXPECT_TRUE(printed.contains("[" + odd + "]")) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("[it's \"quoted\" $HOME]"))) << printed.toStdString();
    EXPECT_FALSE(QFileInfo::exists(tree.path("x")));
}

TEST_F(ScriptJob, AppleScriptRunsNothingAndOwnScriptsGoToTheRunner)
{
    ZBDocument* apple = open(tree.write("a.applescript", "-- applescript\ndo shell script \"touch made\"\n"));
    ASSERT_NE(apple, nullptr);
    EXPECT_EQ(ZBScriptJob(apple).scriptKind(), int(kScriptKindAppleScript));
    EXPECT_TRUE(ZBScriptJob(apple).processWithKind_act(0, true));
    EXPECT_TRUE(err().contains(QStringLiteral("aesend"))) << err().toStdString();
    EXPECT_FALSE(QFileInfo::exists(tree.path("made")));

    ZBDocument* own = open(tree.write("s.txt", "% morv\nwait /..done created\n"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(ZBScriptJob(own).scriptKind(), int(kScriptKindMorv));
    ASSERT_TRUE(ZBScriptJob(own).processWithKind_act(0, true));
    ZMorvScriptTask& task = ZMorvScriptTask::sharedScriptTask();
    EXPECT_TRUE(task.isScriptRunning());
    // A second job-started script is refused while the first runs.
    const ZBMorvScriptPtr first = task.status().script;
    EXPECT_TRUE(ZBScriptJob(own).processWithKind_act(0, true));
    EXPECT_EQ(task.status().script, first);
    task.runnerTick();
    EXPECT_TRUE(task.isWaiting());
    // Closing its document ends it.
    own->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    task.runnerTick();
    EXPECT_FALSE(task.isScriptRunning());

    // A script that does not compile: the heading goes ahead of the compiler's lines.
    presenter.console.clear();
    ZBDocument* bad = open(tree.write("bad.txt", "% morv\ntypeset now\n"));
    ASSERT_TRUE(ZBScriptJob(bad).processWithKind_act(0, true));
    EXPECT_FALSE(task.isScriptRunning());
    ASSERT_FALSE(presenter.console.empty());
}

// A "script NAME" viewer runs the collection script of that name on the DVI file; a name that
// names no script, or leaves the collection, opens nothing.
TEST_F(ScriptJob, AScriptViewerRunsTheCollectionScriptOnTheDVI)
{
    ZBEditorJobHost::install();
    writeBytes(user("TextPrefs/ScriptCollection/show dvi.pl"), "#!/usr/bin/perl\nprint \"viewing [$ARGV[0]]\\n\";\n");
    writeBytes(user("TextPrefs/outside.pl"), "#!/usr/bin/perl\nprint \"outside\\n\";\n");
    const QString source = tree.write("paper 1.tex", "\\documentclass{jarticle}\n");
    const QString dvi = tree.write("paper 1.dvi", "not really a dvi");
    ZBDocument* doc = open(source);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(openOutputWithViewer(doc, doc->fileRef(), QStringLiteral("script show dvi.pl"), nullptr));
    EXPECT_TRUE(out().contains("viewing [" + dvi + "]")) << out().toStdString();
    ZBOutputWindow::sharedStdOut()->clearAllText(nullptr);
    EXPECT_FALSE(openOutputWithViewer(doc, doc->fileRef(), QStringLiteral("script no such.pl"), nullptr));
    EXPECT_FALSE(openOutputWithViewer(doc, doc->fileRef(), QStringLiteral("script ../outside.pl"), nullptr));
    EXPECT_TRUE(out().isEmpty()) << out().toStdString();
}

}  // namespace
