// The built editor driven by other programs: `aesend` sends the editor's scripting commands
// over the event link of a session bus of the test's own, with the program under Xvfb and a
// fresh preference folder.
#include "MorvaneProgramTest.h"
#include "RunTestPaths.h"
#include "XvfbScreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct SendResult {
    int status = -1;  // aesend's exit status: 0 answered, 1 an error answered, 2 not delivered
    QString output;   // the result as text (-r)
    QString error;    // aesend's error line
};

QByteArray ztest_read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ScriptingRun : public ztest::MorvaneProgramTest {
protected:
    // Waits until the editor answers on the event link (a property it always has).
    bool waitForEventLink()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            if (send({"core", "getd", "----=prop:sTeX"}, 3).status == 0)
                return true;
            QThread::msleep(300);
        }
        return false;
    }
    SendResult send(const QStringList& args, int seconds = 30)
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(kBin + "/aesend", QStringList{"-r", "-t", QString::number(seconds), "mRvn"} + args);
        SendResult r;
        if (!p.waitForFinished((seconds + 10) * 1000)) {
            p.kill();
            p.waitForFinished(2000);
            return r;
        }
        r.status = p.exitCode();
        r.output = QString::fromUtf8(p.readAllStandardOutput());
        if (r.output.endsWith(u'\n'))
            r.output.chop(1);
        r.error = QString::fromUtf8(p.readAllStandardError()).trimmed();
        return r;
    }
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    bool quitEditor()
    {
        if (send({"aevt", "quit"}).status != 0)
            return false;
        return editor->waitForFinished(20000) && editor->exitStatus() == QProcess::NormalExit;
    }
};

// Each command refused with its error number: a missing argument is -1715, a failed command
// -10000, a document that is not open -1728.
TEST_F(ScriptingRun, EveryCommandRefusesMissingAndBadArguments)
{
    startEditor({});
    ASSERT_TRUE(waitForEventLink());
    const QString missing = dir.filePath("work/missing.tex");
    struct Case {
        QStringList args;
        const char* error;
    };
    const Case cases[] = {
        {{"zLvn", "GetV"}, "error -1715"},
        {{"zLvn", "SetV", "----=utf8:x"}, "error -1715"},
        {{"zLvn", "DoMn"}, "error -1715"},
        {{"zLvn", "DoMn", "path=utf8:NoSuchMenu : NoSuchItem"}, "error -10000"},
        {{"zLvn", "Conv"}, "error -10000"},
        {{"zLvn", "Conv", "----=file:" + missing}, "error -10000"},
        {{"zLvn", "MShl"}, "error -10000"},
        {{"zLvn", "TrmE"}, "error -10000"},
        {{"zLvn", "LAcv", "cnvT=type:LAsp"}, "error -10000"},
        {{"zLvn", "Rvrt"}, "error -1715"},
        {{"zLvn", "Typs", "----=docu:nothing.tex"}, "error -1728"},
        {{"zLvn", "ShLg", "----=docu:#5"}, "error -1728"},
        {{"core", "getd", "----=prop:sele@docu:nothing.tex"}, "error -1728"},
        {{"core", "setd", "----=prop:sTeX", "data=utf8:/tmp"}, "error -10003"},
        {{"core", "getd", "----=prop:zzzz"}, "error -1728"},
    };
    for (const Case& c : cases) {
        const SendResult r = send(c.args);
        EXPECT_EQ(r.status, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.error)))
            << c.args.join(' ').toStdString() << ": " << r.error.toStdString();
    }
    ASSERT_TRUE(quitEditor());
}

// The application's own commands and properties answer what they did.
TEST_F(ScriptingRun, VariablesMiniShellWorkingFolderAndTeXFolder)
{
    startEditor({});
    ASSERT_TRUE(waitForEventLink());
    EXPECT_EQ(send({"zLvn", "SetV", "----=utf8:名前", "to  =utf8:値です"}).status, 0);
    EXPECT_EQ(send({"zLvn", "GetV", "----=utf8:名前"}).output, QStringLiteral("値です"));
    EXPECT_EQ(send({"zLvn", "TrmE", "Path=utf8:/a/b.c/論文.tex"}).output, QStringLiteral("/a/b.c/論文"));
    EXPECT_EQ(send({"zLvn", "TrmE", "Path=utf8:/a/b.c/README"}).output, QStringLiteral("/a/b.c/README"));
    EXPECT_EQ(send({"core", "getd", "----=prop:sTeX"}).output, QStringLiteral("/usr/bin"));

    // The working folder is where the mini shell's commands run.
    const QString work = QFileInfo(dir.filePath("work")).canonicalFilePath();
    EXPECT_EQ(send({"core", "setd", "----=prop:wDir", "data=utf8:" + work}).status, 0);
    EXPECT_EQ(send({"core", "getd", "----=prop:wDir"}).output, work);
    EXPECT_EQ(send({"zLvn", "MShl", "wCmd=utf8:pwd"}).output.toStdString(), (work + "\n").toStdString());
    EXPECT_EQ(send({"zLvn", "MShl", "wCmd=utf8:echo 日本"}).output.toStdString(), "日本\n");
    // Idle: the command goes to the terminal and nothing comes back.
    const SendResult idle = send({"zLvn", "MShl", "wCmd=utf8:echo idle > idle.txt", "idle=bool:true"});
    EXPECT_EQ(idle.status, 0);
    EXPECT_TRUE(idle.output.isEmpty()) << idle.output.toStdString();
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(dir.filePath("work/idle.txt")) && t.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("work/idle.txt")));
    // The readings through the real Morphan.
    EXPECT_EQ(send({"zLvn", "LAcv", "----=utf8:漢字の読み方", "cnvT=type:LAsp"}).output,
              QStringLiteral("カンジノヨミカタ"));
    EXPECT_EQ(send({"zLvn", "LAAv", "cnvT=type:LAmr"}).output, QStringLiteral("true"));
    // A menu path performs the item: File/New opens an untitled document.
    EXPECT_EQ(send({"zLvn", "DoMn", "path=utf8:File : New"}).status, 0);
    EXPECT_EQ(send({"core", "getd", "----=prop:DcKd@docu:#1"}).status, 0);
    ASSERT_TRUE(quitEditor());
}

// A new user puts text into an open document from a shell and reads it back, by the
// document's name and by its index; then the document typesets with the real platex and a
// source that is not open converts before the answer.
TEST_F(ScriptingRun, TextGoesIntoAnOpenDocumentAndTheDocumentTypesets)
{
    const QString paper = dir.filePath("work/paper.tex");
    writeFile(
        paper,
        QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n日本語の文書。\n\\end{document}\n").toUtf8());
    startEditor({paper});
    ASSERT_TRUE(waitForEventLink());
    QElapsedTimer t;
    t.start();
    while (send({"core", "getd", "----=prop:AbsP@docu:paper.tex"}, 3).status != 0 && t.elapsed() < 20000)
        QThread::msleep(300);
    EXPECT_EQ(send({"core", "getd", "----=prop:AbsP@docu:paper.tex"}).output, paper);
    EXPECT_EQ(send({"core", "getd", "----=prop:DcKd@docu:#1"}).output.toStdString(), "TeX");

    // Select the body line and replace it.
    const QString body = QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n");
    EXPECT_EQ(send({"core", "setd", "----=prop:SlRg@docu:paper.tex", "data+=long:" + QString::number(body.size()),
                    "data+=long:7"})
                  .status,
              0);
    EXPECT_EQ(send({"core", "getd", "----=prop:sele@docu:paper.tex"}).output, QStringLiteral("日本語の文書。"));
    EXPECT_EQ(send({"core", "setd", "----=prop:sele@docu:#1", "data=utf8:スクリプトで書いた文。"}).status, 0);
    // Read the whole text back.
    EXPECT_EQ(send({"core", "setd", "----=prop:SlRg@docu:#1", "data+=long:0", "data+=long:1000"}).status, 0);
    const QString text = send({"core", "getd", "----=prop:sele@docu:#1"}).output;
    EXPECT_EQ(text.toStdString(), (body + QStringLiteral("スクリプトで書いた文。\n\\end{document}\n")).toStdString());

    // The document typesets: the DVI appears beside it.
    EXPECT_EQ(send({"zLvn", "Typs", "----=docu:paper.tex"}).status, 0);
    t.restart();
    while (!QFileInfo::exists(dir.filePath("work/paper.dvi")) && t.elapsed() < 60000)
        QThread::msleep(300);
    ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"))
        .save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-scripted-typeset.png"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("work/paper.dvi")));

    // Converting a source that is not open answers once its transfer file is written.
    const QString other = dir.filePath("work/other.tex");
    writeFile(other,
              QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n別の文書。\n\\end{document}\n").toUtf8());
    const SendResult converted = send({"zLvn", "Conv", "----=file:" + other});
    EXPECT_EQ(converted.status, 0) << converted.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("work/other.xfer")));
    ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0")).save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-scripted.png"));
    // The document has changes; quitting asks, so it is closed without saving by the test.
    editor->terminate();
    editor->waitForFinished(10000);
}

// Other programs run the editor's scripts: a shell line or a collection script on a text, a
// collection script with an argument, and the process-file command of an open script; names
// with blanks, quotes and semicolons stay one word; a sheet refuses them all.
TEST_F(ScriptingRun, ScriptsRunForOtherProgramsWithTheirArgumentsAsOneWord)
{
    const QString collection = dir.filePath("config/Morvane Preferences/TextPrefs/ScriptCollection");
    QDir().mkpath(collection);
    writeFile(collection + "/upper.pl", "#!/usr/bin/perl\nprint uc($ARGV[0]), \"\\n\";\n");
    writeFile(collection + "/echo-arg.sh", "#!/bin/sh\nprintf 'got:%s|%s\\n' \"$1\" \"$FilePath\"\n");
    const QString work = dir.filePath("work");
    writeFile(work + "/make.pl", "#!/usr/bin/perl\nprint \"make\\n\";\n");
    writeFile(work + "/make.pdf", "PDF of make");
    writeFile(work + "/x y'z;w.pdf", "odd PDF");
    writeFile(work + "/my make;x.pl", "#!/usr/bin/perl\n");
    startEditor({work + "/make.pl", work + "/my make;x.pl"});
    ASSERT_TRUE(waitForEventLink());
    QElapsedTimer t;
    t.start();
    while (send({"core", "getd", "----=prop:AbsP@docu:my make;x.pl"}, 3).status != 0 && t.elapsed() < 20000)
        QThread::msleep(300);

    // Process text: a shell line gets the text as $1, a collection script as its argument.
    EXPECT_EQ(
        send({"zLvn", "PrTx", "----=utf8:hello 日本", "uShl=utf8:printf %s \"$1\" | tr a-z A-Z"}).output.toStdString(),
        "HELLO 日本");
    EXPECT_EQ(send({"zLvn", "PrTx", "----=utf8:abc", "uScr=utf8:upper.pl"}).output.toStdString(), "ABC\n");
    const SendResult none = send({"zLvn", "PrTx", "----=utf8:abc", "uScr=utf8:missing.pl"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.error.contains("-10000"));
    EXPECT_EQ(send({"zLvn", "PrTx", "----=utf8:abc"}).status, 1);
    // Process script with an argument that a shell would split.
    EXPECT_EQ(send({"zLvn", "PrSc", "----=utf8:echo-arg.sh", "wArg=utf8:a b'c;d $(x)"}).output.toStdString(),
              "got:a b'c;d $(x)|\n");
    EXPECT_EQ(send({"zLvn", "PrSc", "----=utf8:../../../../../bin/ls"}).status, 1) << "only scripts of the folders";

    // Process file: "$." names the file beside the script without its extension.
    const QString copy = "uShl=utf8:sh -c 'cat \"$0\" > copied.txt'";
    SendResult r = send({"zLvn", "PrFl", "----=docu:make.pl", "Name=utf8:$..pdf", copy});
    EXPECT_EQ(r.status, 0) << r.error.toStdString();
    EXPECT_EQ(ztest_read(work + "/copied.txt"), QByteArray("PDF of make"));
    r = send({"zLvn", "PrFl", "----=docu:make.pl", "Name=utf8:x y'z;w.pdf", copy});
    EXPECT_EQ(r.status, 0) << r.error.toStdString();
    EXPECT_EQ(ztest_read(work + "/copied.txt"), QByteArray("odd PDF"));
    EXPECT_FALSE(QFileInfo::exists(work + "/w.pdf"));
    EXPECT_EQ(send({"zLvn", "PrFl", "----=docu:make.pl", "Name=utf8:nothing.pdf", copy}).status, 1);
    // Without a name the script's own name enters the line, quoted.
    r = send({"zLvn", "PrFl", "----=docu:my make;x.pl", "uShl=utf8:cat $# > own.txt"});
    EXPECT_EQ(r.status, 0) << r.error.toStdString();
    EXPECT_EQ(ztest_read(work + "/own.txt"), QByteArray("#!/usr/bin/perl\n"));
    EXPECT_FALSE(QFileInfo::exists(work + "/x.pl"));

    // A sheet on the front window refuses every script command.
    EXPECT_EQ(send({"core", "setd", "----=prop:sele@docu:#1", "data=utf8:# changed\n"}).status, 0);
    EXPECT_EQ(send({"zLvn", "DoMn", "path=utf8:File : Close"}).status, 0);
    QThread::msleep(500);
    for (const QStringList& args : {QStringList{"zLvn", "PrTx", "----=utf8:abc", "uScr=utf8:upper.pl"},
                                    QStringList{"zLvn", "PrSc", "----=utf8:upper.pl"},
                                    QStringList{"zLvn", "PrFl", "----=docu:#2", "uShl=utf8:true"}}) {
        const SendResult refused = send(args);
        EXPECT_EQ(refused.status, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(refused.error.contains("-10000: Script is not allowed during sheet session."))
            << refused.error.toStdString();
    }
    editor->kill();
    editor->waitForFinished(10000);
}

// A new user writes a perl script and runs it from the Script menu: its lines show in the
// script output window. A script of the editor's own language typesets the sample through the
// TeX menu, waits for its DVI and ends without a word.
TEST_F(ScriptingRun, ANewUserRunsAPerlScriptAndAScriptTypesetsTheSample)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    const auto xdotool = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("/usr/bin/xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const auto windowNamed = [&](const QString& name) {
        QElapsedTimer t;
        t.start();
        QString w;
        while ((w = xdotool({"search", "--onlyvisible", "--name", name}).section('\n', 0, 0)).isEmpty() &&
               t.elapsed() < 30000)
            QThread::msleep(300);
        return w;
    };
    const QString work = dir.filePath("work");
    QFile::copy(QStringLiteral(ZB_SOURCE_DIR "/samples/sample.tex"), work + "/sample.tex");
    writeFile(work + "/hello.pl",
              "#!/usr/bin/perl\nuse utf8;\nprint \"こんにちは、スクリプト\\n\";\nprint \"line $_\\n\" for 1..3;\n");
    writeFile(work + "/typeset.txt", "% morv script\nselect sample\ndomenu \"TeX : Typeset\"\nwait /..dvi created\n");
    // Windows come to the front as the program opens them: no focus is forced from outside,
    // whose time stamp would keep the program's own activations from taking effect.
    startEditor({work + "/hello.pl"});
    ASSERT_TRUE(waitForEventLink());
    ASSERT_FALSE(windowNamed(QStringLiteral("hello.pl")).isEmpty());
    QThread::msleep(1000);
    EXPECT_EQ(send({"zLvn", "DoMn", "path=utf8:Script : Run Script"}).status, 0);
    const QString output = windowNamed(QStringLiteral("Script Output"));
    ASSERT_FALSE(output.isEmpty()) << "no output window";
    xdotool({"windowraise", output});
    QThread::msleep(800);
    const QImage screen = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    screen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-script-output.png"));
    // Four lines of text in the output window.
    int inkRows = 0;
    for (int y = 0; y < screen.height(); ++y) {
        int ink = 0;
        for (int x = 0; x < screen.width(); ++x)
            ink += qGray(screen.pixel(x, y)) < 90 ? 1 : 0;
        inkRows += ink > 8 ? 1 : 0;
    }
    EXPECT_GT(inkRows, 20);

    editor->kill();
    editor->waitForFinished(10000);

    // The own-language script: from its window, Run.
    startEditor({work + "/sample.tex", work + "/typeset.txt"});
    ASSERT_TRUE(waitForEventLink());
    ASSERT_FALSE(windowNamed(QStringLiteral("typeset.txt")).isEmpty());
    QThread::msleep(1000);
    EXPECT_EQ(send({"zLvn", "DoMn", "path=utf8:Script : Run Script"}).status, 0);
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(work + "/sample.dvi") && t.elapsed() < 60000)
        QThread::msleep(300);
    EXPECT_TRUE(QFileInfo::exists(work + "/sample.dvi"));
    QThread::msleep(1500);
    ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"))
        .save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-script-typeset.png"));
    // It ended silently: nothing runs any more (Abort Script is off), no error window came up.
    QElapsedTimer end;
    end.start();
    SendResult abort;
    while ((abort = send({"zLvn", "DoMn", "path=utf8:Script : Abort Script"})).status == 0 && end.elapsed() < 10000)
        QThread::msleep(300);
    EXPECT_EQ(abort.status, 1) << "the script still runs";
    EXPECT_TRUE(xdotool({"search", "--onlyvisible", "--name", "Script Errors"}).isEmpty());
    editor->kill();
    editor->waitForFinished(10000);
}

}  // namespace
