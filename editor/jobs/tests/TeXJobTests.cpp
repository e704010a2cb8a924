// Typeset jobs with the installed TeX: the transfer, the passes in the mini terminal with their
// command lines, the reruns LaTeX asks for, the log scanned for errors and the jumps to them,
// the viewers, the settings a file brings with it, and the files a closed book trashes.
#include "JobTestSupport.h"

#include "ZBLogWindow.h"
#include "ZBViewerMenu.h"

#include "StringUtils.h"
#include "ZBCompanionFile.h"
#include "ZBTaskController.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QImage>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>

using namespace zjobs;

namespace {

// Keeping the DVI lets a test look for it after closeBook(); ClosingABookTrashesByTheRules passes
// 0 instead and sees trash.dvi go.
const uint16_t kPlainFlags = kJobKeepDVI;  // no auto-include line, plain text

// Each test writes a source into a temporary folder, registers it with the host, sends the job a
// request and then reads the terminal's text, the job and the files TeX left. The terminal monitor
// and the ZBTeXJob settings are shared by the whole process, so SetUp() sets them anew and a test
// looks only at the terminal text after an offset it saved.
class TeXJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp() at once and the test body doesn't run, but TearDown()
        // still does, so it must cope with nothing having been set up.
        if (!ztest::haveProgram("platex"))
            GTEST_SKIP() << "platex is not installed";
        // The mark source is not a member of the fixture and would outlive the test, so TearDown()
        // takes it back.
        setTeXErrorMarkSource([] { return defaultMarks(); });
        ZBTeXJob::setDefaultTeXFormat(platexFormat());
        ZBTeXJob::setAutoSaveMode(0);
        // Tests may change the count, as the repeat test does with 3; setting it here keeps such a
        // change from reaching the next test.
        ZBTeXJob::setMultiCompileCount(2);
        root = dir.path();
        // A terminal out of view starts each command on an empty text: keep it in view.
        ZTerminalMonitor::sharedTerminalMonitor()->openMiniTerminal();
    }
    void TearDown() override { setTeXErrorMarkSource(nullptr); }

    // Builds a document as a user would have set it up: the file on disk, the same text in the
    // host's document, then flags and format, and last the viewer through the menu. The menu route
    // matters, because a viewer passed to setJobFlag_format_viewer counts as a stored setting and
    // is asked about.
    TestJobDocument* source(const QString& name, const QString& text, CFStringEncoding enc = kCFStringEncodingUTF8,
                            const ZBTeXFormatRef& format = platexFormat(), uint16_t flags = kPlainFlags,
                            const QString& viewer = QStringLiteral("None"))
    {
        const QString path = root + "/" + name;
        // Only Shift JIS goes through dataFromString(); any other encoding is written as UTF-8.
        // The result is dereferenced unchecked, so the text must be representable in Shift JIS.
        QByteArray bytes = enc == kCFStringEncodingDOSJapanese ? *dataFromString(text, enc) : text.toUtf8();
        writeFile(path, bytes);
        TestJobDocument* doc = host.add(path, text, enc);
        doc->job->setJobFlag_format_viewer(&flags, format, nullptr);
        doc->job->applyViewerMenu(viewer);
        return doc;
    }

    // Runs a request to its end and returns whether it started. A timeout is recorded as a failure
    // but doesn't stop the helper, so callers assert the result and then look at the job. Tests
    // that must see the state during a pass call doJob_request() themselves.
    bool typeset(TestJobDocument* doc, uint8_t request = kJobTypeset)
    {
        const bool started = doc->job->doJob_request(request, doc->file);
        EXPECT_TRUE(waitForIdle());
        // What the end of the passes posted (the book's jumps) runs too.
        QElapsedTimer settle;
        settle.start();
        // processEvents() returns as soon as the queue is empty, so one call could miss an event
        // posted by another or by a timer; the loop keeps going for the full 100 ms.
        while (settle.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return started;
    }

    QString terminalText() const { return ZTerminalMonitor::sharedTerminalMonitor()->terminalWindow()->text(); }
    // The offset must be taken from terminalText().size() before the request, and the text must
    // not be cleared in between. Earlier passes of the same engine lie before it and are not
    // counted.
    QString passesSince(qsizetype from, const QString& engine) const
    {
        return passLines(terminalText().mid(from), engine).join('\n');
    }
    static int count(const QString& text, const QString& what) { return int(text.count(what)); }

    // Members are destroyed in reverse order, so with the folder declared first the host and its
    // documents go while their files still exist.
    QTemporaryDir dir;
    QString root;
    TestJobHost host;
    RecordingPresenter alerts;
};

// The Japanese body makes the encoding matter: the same text is typeset from a UTF-8 and from a
// Shift JIS file.
const char* kPLaTeX = "\\documentclass{jarticle}\n\\begin{document}\n日本語の文書です。\n\\end{document}\n";

}  // namespace

// Every row runs a full typeset with its own engine, and a row whose engine isn't installed is
// passed over without failing the rest.
TEST_F(TeXJob, EnginesTypesetTheirDocumentsInEachEncoding)
{
    struct Row {
        const char* name;
        const char* text;
        CFStringEncoding encoding;
        ZBTeXFormatRef format;
        const char* engine;
        // An option the pass's command line must hold. For pdflatex the column holds the option
        // that makes it write a DVI, since the row checks for one like the others.
        const char* kanji;
    } rows[] = {
        {"utf.tex", kPLaTeX, kCFStringEncodingUTF8, platexFormat(), "platex", "-kanji=utf8"},
        {"sjis.tex", kPLaTeX, kCFStringEncodingDOSJapanese, platexFormat(), "platex", "-kanji=sjis"},
        {"up.tex", "\\documentclass{ujarticle}\n\\begin{document}\n아름다운 日本語。\n\\end{document}\n",
         kCFStringEncodingUTF8, uplatexFormat(), "uplatex", "-kanji=utf8"},
        {"latin.tex", "\\documentclass{article}\n\\begin{document}\nPlain Latin text.\n\\end{document}\n",
         kCFStringEncodingUTF8, pdflatexFormat(), "pdflatex", "-output-format=dvi"},
    };
    for (const Row& row : rows) {
        if (!ztest::haveProgram(row.engine))
            continue;
        TestJobDocument* doc = source(row.name, QString::fromUtf8(row.text), row.encoding, row.format);
        const qsizetype from = terminalText().size();
        ASSERT_TRUE(typeset(doc)) << row.name;
        const QString passes = passesSince(from, row.engine);
        EXPECT_EQ(count(passes, "-interaction=scrollmode"), 1) << row.name << "\n" << passes.toStdString();
        EXPECT_TRUE(passes.contains(row.kanji)) << passes.toStdString();
        // The engine is given the transfer file and not the source, so for utf.tex the name after
        // the option is the source's companion with the extension xfer.
        EXPECT_TRUE(passes.contains("-file-line-error-style " + companionName(row.name, "xfer")))
            << passes.toStdString();
        EXPECT_TRUE(doc->job->outputFile("dvi")) << row.name << ": " << terminalText().mid(from).toStdString();
        EXPECT_TRUE(doc->job->canOpenLog()) << row.name;
        // The list can hold entries of other types than "hilite", so a good run need not leave it
        // empty; only an error in first place fails the test.
        EXPECT_TRUE(doc->job->texErrorList().empty() ||
                    doc->job->texErrorList().front()->type() != QLatin1String("hilite"))
            << doc->job->texErrorList().front()->menuTitle().toStdString();
        // The first status is checked and not the last, since typeset() returns after the run,
        // when later statuses may have followed.
        EXPECT_EQ(doc->statuses.front(), 1) << "typesetting while the pass runs";
        EXPECT_FALSE(currentJobHandler());
    }
}

// With the repeat flag the count gives the number of passes: 3 makes two in batch mode and a last
// one in scroll mode.
TEST_F(TeXJob, RepeatRunsItsPassesInBatchModeButTheLast)
{
    ZBTeXJob::setMultiCompileCount(3);
    TestJobDocument* doc = source("repeat.tex", QString::fromUtf8(kPLaTeX), kCFStringEncodingUTF8, platexFormat(),
                                  kPlainFlags | kJobRepeat);
    const qsizetype from = terminalText().size();
    ASSERT_TRUE(typeset(doc));
    const QStringList passes = passLines(terminalText().mid(from), "platex");
    ASSERT_EQ(passes.size(), 3) << terminalText().mid(from).toStdString();
    EXPECT_TRUE(passes[0].contains("-interaction=batchmode"));
    EXPECT_TRUE(passes[1].contains("-interaction=batchmode"));
    EXPECT_TRUE(passes[2].contains("-interaction=scrollmode"));

    // A flash ignores the repeat flag and runs one batch pass.
    const qsizetype again = terminalText().size();
    ASSERT_TRUE(typeset(doc, kJobFlash));
    const QStringList flash = passLines(terminalText().mid(again), "platex");
    ASSERT_EQ(flash.size(), 1);
    EXPECT_TRUE(flash[0].contains("-interaction=batchmode"));
}

// On the first pass there is no .aux file yet, so \ref finds no label, while \label writes one for
// the next pass. The second pass reads it and the rerun stops there. The repeat flag isn't set,
// which is why both passes run in scroll mode.
TEST_F(TeXJob, AnUndefinedReferenceRunsExactlyOneMorePass)
{
    TestJobDocument* doc = source("ref.tex", "\\documentclass{article}\n\\begin{document}\n"
                                             "\\section{One}\\label{one}\nSee \\ref{one}.\n\\end{document}\n");
    const qsizetype from = terminalText().size();
    ASSERT_TRUE(typeset(doc));
    const QStringList passes = passLines(terminalText().mid(from), "platex");
    ASSERT_EQ(passes.size(), 2) << terminalText().mid(from).toStdString();
    EXPECT_TRUE(passes[0].contains("-interaction=scrollmode"));
    EXPECT_TRUE(passes[1].contains("-interaction=scrollmode"));
    EXPECT_FALSE(doc->job->needsRecompile()) << "the second pass resolved the reference";

    // With the reference resolved already, one pass does.
    const qsizetype again = terminalText().size();
    // The book wasn't closed after the first typeset, so ref.aux is still there and the reference
    // resolves at once.
    ASSERT_TRUE(typeset(doc));
    EXPECT_EQ(passLines(terminalText().mid(again), "platex").size(), 1);
}

// The request is sent directly, because the absence of a running job has to be checked before the
// event loop gets a chance to run.
TEST_F(TeXJob, ACompileRequestRunsOneBatchPassAndShowsNothing)
{
    TestJobDocument* doc = source("compile.tex", QString::fromUtf8(kPLaTeX));
    const qsizetype from = terminalText().size();
    ASSERT_TRUE(doc->job->doJob_request(kJobCompile, doc->file));
    EXPECT_FALSE(currentJobHandler()) << "a compile never becomes the running job";
    EXPECT_TRUE(waitForIdle());
    const QStringList passes = passLines(terminalText().mid(from), "platex");
    ASSERT_EQ(passes.size(), 1);
    EXPECT_TRUE(passes[0].contains("-interaction=batchmode"));
    EXPECT_TRUE(doc->statuses.empty());
    EXPECT_FALSE(doc->job->canOpenLog()) << "nothing happens at its end";
    // The DVI proves that the pass did its work, so the empty status list and the closed log are
    // not just signs of a pass that never ran.
    EXPECT_TRUE(doc->job->outputFile("dvi"));
}

TEST_F(TeXJob, ASecondRequestAbortsTheRunningPass)
{
    // A pass that takes a few seconds.
    TestJobDocument* doc =
        source("slow.tex", "\\documentclass{article}\n\\begin{document}\n"
                           "\\count255=0 \\loop\\advance\\count255 by1 \\ifnum\\count255<30000000\\repeat\n"
                           "done\n\\end{document}\n");
    ASSERT_TRUE(doc->job->doJob_request(kJobTypeset, doc->file));
    // The second request has something to abort only once the terminal is busy. The loop to
    // 30000000 is there to keep TeX running until then.
    ASSERT_TRUE(ztest::waitUntil([] { return ZTerminalMonitor::sharedTerminalMonitor()->isTerminalBusy(); }, 20000));
    ZJobHandler* handler = doc->job->jobHandler();
    ZCompileJob* first = handler->compileJob();
    ASSERT_TRUE(first);
    // Typeset Window runs its request whatever runs.
    doc->text.replace("30000000", "10");
    ASSERT_TRUE(doc->job->doJob_request(kJobTypeset, doc->file));
    EXPECT_NE(handler->compileJob(), nullptr);
    // No events are processed between the request and this check, so the abort has to happen
    // inside doJob_request() itself.
    EXPECT_TRUE(terminalText().contains("aborted."));
    EXPECT_TRUE(waitForIdle());
    EXPECT_TRUE(doc->job->outputFile("dvi"));
    // The first pass's end was never reported: one log load, one status cycle.
    EXPECT_EQ(std::count(doc->statuses.begin(), doc->statuses.end(), 1), 2);
}

TEST_F(TeXJob, ErrorsAreListedColouredAndJumpedTo)
{
    const QString text = "\\documentclass{article}\n"               // 1
                         "\\newcommand{\\bold}[1]{\\textbf{#1}}\n"  // 2
                         "\\begin{document}\n"                      // 3
                         "Text \\undefinedcs\\ here.\n"             // 4
                         "Math x^2 outside.\n"                      // 5
                         "\n"                                       // 6
                         "\\bold{runaway\n"                         // 7
                         "\n"                                       // 8
                         "argument}\n"                              // 9
                         "\\end{document}\n";
    TestJobDocument* doc = source("broken.tex", text);
    ASSERT_TRUE(typeset(doc));
    const ZBTeXErrorList& errors = doc->job->texErrorList();
    // Only entries of type "hilite" are collected, so the positions tested below count errors and
    // not the other entries of the list.
    std::vector<std::pair<QString, int64_t>> seen;
    for (const ZBTeXErrorPtr& e : errors)
        if (e->type() == "hilite")
            seen.push_back({e->menuTitle(), e->errTeXLine()});
    ASSERT_GE(seen.size(), 4u) << doc->job->logParser().logText().toStdString();
    EXPECT_TRUE(seen[0].first.startsWith("Undefined control sequence")) << seen[0].first.toStdString();
    EXPECT_EQ(seen[0].second, 4);
    EXPECT_TRUE(seen[1].first.startsWith("Missing $ inserted")) << seen[1].first.toStdString();
    EXPECT_EQ(seen[1].second, 5);
    bool secondDollar = false, runaway = false;
    for (const auto& [title, line] : seen) {
        secondDollar |= title.startsWith("Missing $ inserted") && line == 6;
        runaway |= title.startsWith("Paragraph ended before") && line == 9;  // TeX names the line it read up to
    }
    // Gathers all titles with their lines, so a failed check shows what TeX did report.
    QString titles;
    for (const auto& [title, line] : seen)
        titles += QStringLiteral("%1 @%2\n").arg(title).arg(line);
    EXPECT_TRUE(secondDollar) << titles.toStdString();
    EXPECT_TRUE(runaway) << titles.toStdString();
    // The first error's line is shown in the document, the log window is red there.
    ASSERT_FALSE(doc->shownLines.empty());
    EXPECT_EQ(doc->shownLines.back(), 3);
    // The statuses began with 1 for the running pass; a run that ends with errors leaves 2 as the
    // last one.
    EXPECT_EQ(doc->statuses.back(), 2);
    ZBLogWindow* log = doc->job->logWindow();
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->isVisible());
    // An error stores a character position in the log, but colours are kept by line, so
    // findBlock() turns the position into the block that holds it.
    const QTextBlock block = log->consoleView()->document()->findBlock(int(errors.front()->logTextPos()));
    EXPECT_EQ(log->logView()->lineColor(block.blockNumber()), QColor(255, 0, 0));
    // What the window shows: the error lines in red.
    log->window()->resize(760, 480);
    // grab() draws what is scrolled into view, so the error line has to be brought there first.
    log->logView()->scroll_ToLogPos(errors.front()->logTextPos());
    const QImage shot = log->window()->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The limits let in the blended edges of smoothed letters: (255, 80, 80) counts as
            // red, (255, 128, 128) doesn't.
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(red, 30);
    // The picture is for a person to look at. It goes to the general temporary folder because the
    // fixture's own folder is removed with the test; whether saving worked isn't checked.
    shot.save(QDir::temp().filePath("zb-jobs-log-window.png"));

    // Ctrl-click on the second error's lines jumps to its line.
    doc->shownLines.clear();
    // Finds the error by its line and not by its index. An empty pointer means there is none, and
    // the assertion after it stops the test before the pointer is used.
    const ZBTeXErrorPtr second = [&] {
        for (const ZBTeXErrorPtr& e : errors)
            if (e->type() == "hilite" && e->errTeXLine() == 5)
                return e;
        return ZBTeXErrorPtr();
    }();
    ASSERT_TRUE(second);
    log->makeFront();
    ZBConsoleView* view = log->consoleView();
    QTextCursor at(view->document());
    // Three characters in, the point lies within the error's line and not on its edge, where
    // rounding could hit a neighbour.
    at.setPosition(int(second->logTextPos()) + 3);
    view->setTextCursor(at);
    // cursorRect() is in viewport coordinates, so the line must be scrolled into view before the
    // point is taken, and the event must go to the viewport and not to the view.
    view->ensureCursorVisible();
    const QPoint point = view->cursorRect(at).center();
    QMouseEvent press(QEvent::MouseButtonPress, point, view->viewport()->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::ControlModifier);
    // sendEvent() delivers before it returns, so the jump can be checked without running the event
    // loop.
    QApplication::sendEvent(view->viewport(), &press);
    ASSERT_FALSE(doc->shownLines.empty());
    EXPECT_EQ(doc->shownLines.back(), 4);
}

// The two files reach TeX in different ways. \input is carried out by TeX, which names sub.tex in
// its log. The %#include line is a comment to TeX and is expanded by the job, so an error in
// sec.tex is reported against the transfer file and has to be mapped back.
TEST_F(TeXJob, ErrorsInOtherFilesOpenThoseFiles)
{
    writeFile(root + "/sub.tex", "Fine line.\n\\brokenInSub\n");
    writeFile(root + "/sec.tex", "Section text.\n\nAnother \\brokenInSection\n");
    TestJobDocument* doc = source("book.tex", "\\documentclass{article}\n\\begin{document}\n"
                                              "\\input{sub}\n"
                                              "%#include sec.tex\n"
                                              "\\end{document}\n");
    ASSERT_TRUE(typeset(doc));
    const ZBTeXErrorList& errors = doc->job->texErrorList();
    ASSERT_GE(errors.size(), 2u) << doc->job->logParser().logText().toStdString();
    // The \input file is opened (open flags 2) and shows its line.
    EXPECT_EQ(errors[0]->inputPath(), "./sub.tex");
    EXPECT_EQ(errors[0]->errTeXLine(), 2);
    // Nobody added sub.tex to the host, so finding it means that the end of the typeset opened it
    // for the first error.
    TestJobDocument* sub = host.find(ZBFileRef::fileRefWithPath(root + "/sub.tex"));
    ASSERT_TRUE(sub);
    ASSERT_FALSE(sub->shownLines.empty());
    EXPECT_EQ(sub->shownLines.back(), 1);
    EXPECT_EQ(host.openFlags.front(), 2u);
    // The included section is part of the transfer: the book maps the line to it.
    const ZBTeXErrorPtr inSection = errors[1];
    EXPECT_EQ(inSection->inputPath(), "./book.xfer");
    // Only the first error is jumped to by itself; the second needs this call. Its effect comes
    // later, so the test waits first for the document to open and then for it to show the line.
    doc->job->gotoTeXError(inSection);
    ASSERT_TRUE(
        ztest::waitUntil([&] { return host.find(ZBFileRef::fileRefWithPath(root + "/sec.tex")) != nullptr; }, 5000));
    TestJobDocument* sec = host.find(ZBFileRef::fileRefWithPath(root + "/sec.tex"));
    ASSERT_TRUE(ztest::waitUntil([&] { return !sec->shownLines.empty(); }, 5000));
    // The bad command is in the third line of sec.tex, which is 2 counted from 0, whatever line it
    // has in book.xfer.
    EXPECT_EQ(sec->shownLines.back(), 2);
    // The log's input files reach the book.
    ASSERT_TRUE(doc->job->jobBook());
    EXPECT_TRUE(doc->job->jobBook()->inputPathList().contains("./sub.tex"));
}

TEST_F(TeXJob, AJapaneseMainFileNameStillFindsItsErrors)
{
    TestJobDocument* doc = source(QString::fromUtf8("論文.tex"),
                                  QString::fromUtf8("\\documentclass{jarticle}\n\\begin{document}\n日本語\n\\oops\n"
                                                    "\\end{document}\n"));
    ASSERT_TRUE(typeset(doc));
    ASSERT_FALSE(doc->job->texErrorList().empty()) << doc->job->logParser().logText().toStdString();
    const ZBTeXErrorPtr e = doc->job->texErrorList().front();
    EXPECT_EQ(e->errTeXLine(), 4);
    EXPECT_EQ(e->inputPath(), QString::fromUtf8("./論文.xfer"));
    ASSERT_FALSE(doc->shownLines.empty());
    EXPECT_EQ(doc->shownLines.back(), 3);
}

TEST_F(TeXJob, AMissingInputFileWaitsForTheUserInTheTerminal)
{
    TestJobDocument* doc = source("missing.tex", "\\documentclass{article}\n\\begin{document}\n"
                                                 "\\input{nosuchfile}\nText.\n\\end{document}\n");
    ZBTerminalWindow* terminal = ZTerminalMonitor::sharedTerminalMonitor()->terminalWindow();
    // The window is closed beforehand, so that its being visible later can only come from the
    // job's wait for input.
    terminal->closeWindow();
    // typeset() can't be used here: it waits for the job to end, and TeX won't end before it has
    // an answer.
    ASSERT_TRUE(doc->job->doJob_request(kJobTypeset, doc->file));
    // TeX asks for a file name: after a second or two without output the terminal comes up.
    ASSERT_TRUE(ztest::waitUntil([&] { return terminal->isVisible(); }, 20000));
    EXPECT_TRUE(terminal->text().contains("Enter file name:"));
    EXPECT_TRUE(isTypesetting());
    // Return typed in the terminal goes to TeX, which carries on.
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    // The empty answer makes LaTeX go on without the file, so the pass still writes a DVI and the
    // failed \input stays in the log as an error.
    QApplication::sendEvent(terminal->consoleView(), &ret);
    ASSERT_TRUE(waitForIdle(60000));
    EXPECT_TRUE(doc->job->outputFile("dvi"));
    bool listed = false;
    for (const ZBTeXErrorPtr& e : doc->job->texErrorList())
        listed |= e->menuTitle().contains("nosuchfile.tex' not found");
    EXPECT_TRUE(listed) << doc->job->logParser().logText().toStdString();
}

// The settings a file brings must not run programs until the host agrees. Both outcomes are seen
// by files on disk: written18 appears if TeX ran the shell command, x if the viewer's command ran.
TEST_F(TeXJob, StoredShellEscapeAndViewerWaitForConsent)
{
    const QString text = "\\documentclass{article}\n\\begin{document}\n"
                         "\\immediate\\write18{touch written18}\nx\n\\end{document}\n";
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        host.allowStored = allowed;
        host.shellEscapeQuestions.clear();
        // Both rounds share one folder, so a marker left by an earlier run would pass for a new
        // one.
        QFile::remove(root + "/written18");
        QFile::remove(root + "/x");
        const QString name = allowed ? "allowed.tex" : "refused.tex";
        // source() would apply the viewer through the menu, which counts as the user's own choice.
        // The file and document are therefore made by hand, and flags and viewer go in together as
        // stored settings.
        writeFile(root + "/" + name, text.toUtf8());
        TestJobDocument* doc = host.add(root + "/" + name, text);
        // What the file's settings bring: shell escape and a shell viewer of its own.
        const uint16_t stored = kPlainFlags | kJobShellEscape;
        const QString storedViewer = QStringLiteral("shell touch x");
        doc->job->setJobFlag_format_viewer(&stored, platexFormat(), &storedViewer);
        const qsizetype from = terminalText().size();
        ASSERT_TRUE(typeset(doc));
        const QString passes = passesSince(from, "platex");
        EXPECT_EQ(host.shellEscapeQuestions.size(), 1u);
        EXPECT_EQ(host.viewerQuestions.back(), name + " shell touch x");
        EXPECT_EQ(QFile::exists(root + "/written18"), allowed) << passes.toStdString();
        // A refusal is passed on to TeX as an explicit option; leaving the option out would hand
        // the decision to TeX's own configuration.
        EXPECT_EQ(passes.contains("-no-shell-escape"), !allowed);
        EXPECT_EQ(QFile::exists(root + "/x"), allowed);
        // A refused viewer isn't kept as the job's choice: the job falls back to the default
        // viewer.
        EXPECT_EQ(doc->job->viewer(), allowed ? QString("shell touch x") : defaultViewerName());
        // Asked once per file.
        ASSERT_TRUE(typeset(doc));
        EXPECT_EQ(host.shellEscapeQuestions.size(), 1u);
    }
    // A menu choice needs no answer.
    host.allowStored = false;
    host.shellEscapeQuestions.clear();
    QFile::remove(root + "/written18");
    TestJobDocument* doc = source("menu.tex", text);
    QAction item;
    setActionName(&item, "applyTypesetOptionsMenu:");
    // Tag 7 turns shell escape on, as the table in MenuCommandsSetTheFlagsTheyShow also shows.
    // allowStored is false here, so TeX can run the command only because the choice came from the
    // menu.
    item.setProperty("tag", 7);
    ASSERT_TRUE(doc->job->processJobCmd(&item));
    ASSERT_TRUE(typeset(doc));
    EXPECT_TRUE(host.shellEscapeQuestions.empty());
    EXPECT_TRUE(QFile::exists(root + "/written18"));
}

TEST_F(TeXJob, AJobOfADotEqualsFileUsesTheFilesTeXWrote)
{
    // thesis.tex.= transfers to thesis.tex; TeX writes thesis.log and thesis.dvi.
    const QString viewer =
        writeFile(root + "/view.sh", "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/viewed\"\n", true);
    TestJobDocument* doc =
        source("thesis.tex.=", "\\documentclass{article}\n\\begin{document}\n\\oops text\n\\end{document}\n",
               kCFStringEncodingUTF8, platexFormat(), kPlainFlags, "shell " + viewer);
    ASSERT_TRUE(typeset(doc));
    EXPECT_TRUE(QFile::exists(root + "/thesis.tex"));
    ASSERT_TRUE(doc->job->outputFile("log"));
    EXPECT_EQ(doc->job->outputFile("log")->fileName(), "thesis.log");
    ASSERT_FALSE(doc->job->texErrorList().empty());
    EXPECT_EQ(doc->job->texErrorList().front()->errTeXLine(), 3);
    // The script writes its first argument to a file beside itself, so this shows just what the
    // viewer was given: the DVI's name without a folder. trimmed() takes off the newline from
    // echo.
    EXPECT_EQ(readFile(root + "/viewed").trimmed(), "thesis.dvi");

    // Closing the book trashes by the list but never the source.
    host.autoDelete = {"log", "aux", "tex", ""};
    doc->job->closeBook(false);
    EXPECT_TRUE(QFile::exists(root + "/thesis.tex.="));
    EXPECT_FALSE(QFile::exists(root + "/thesis.log"));
    EXPECT_FALSE(QFile::exists(root + "/thesis.aux"));
    EXPECT_TRUE(QFile::exists(root + "/thesis.dvi")) << "kept by its flag";
}

TEST_F(TeXJob, ClosingABookTrashesByTheRules)
{
    host.autoDelete = {"log", "aux", "tex", "xfer"};
    // The desktop trash keeps its files in Trash/files under XDG_DATA_HOME, so the variable must
    // be set before the test for this path to be the right one.
    const QString trash = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Trash/files";
    // With flags 0 nothing asks to keep the DVI. It isn't on the list of extensions above and
    // still has to go when the book closes.
    TestJobDocument* doc = source("trash.tex", "\\documentclass{article}\n\\begin{document}\nx\n\\end{document}\n",
                                  kCFStringEncodingUTF8, platexFormat(), 0);
    // No pass of this job writes this file; it goes all the same when the book closes.
    writeFile(root + "/Delete_Me.aux", "x");
    ASSERT_TRUE(typeset(doc));
    ASSERT_TRUE(QFile::exists(root + "/trash.dvi"));
    doc->job->closeBook(false);
    for (const char* gone : {"trash.dvi", "trash.log", "trash.aux", "trash.xfer", "Delete_Me.aux"})
        EXPECT_FALSE(QFile::exists(root + "/" + gone)) << gone;
    // "tex" is on the list, yet the job's own source stays.
    EXPECT_TRUE(QFile::exists(root + "/trash.tex"));
    EXPECT_TRUE(QFile::exists(trash + "/trash.log")) << "moved to the trash, not deleted";

    // After a preprocess the transfer file stays; with flag 0x10 everything but the DVI does.
    ASSERT_TRUE(doc->job->doJob_request(kJobPreprocess, nullptr));
    doc->job->closeBook(false);
    EXPECT_TRUE(QFile::exists(root + "/trash.xfer"));
    const uint16_t keep = kJobKeepTemporaries;
    // The flag replaces the earlier 0 and doesn't include kJobKeepDVI, so the DVI is trashed while
    // the log stays, although "log" is on the list.
    doc->job->setJobFlag_format_viewer(&keep, nullptr, nullptr);
    ASSERT_TRUE(typeset(doc));
    doc->job->closeBook(false);
    EXPECT_FALSE(QFile::exists(root + "/trash.dvi"));
    EXPECT_TRUE(QFile::exists(root + "/trash.log"));
}

TEST_F(TeXJob, LookupsFindJobsByFileNameAndDVI)
{
    TestJobDocument* a = source("alpha.tex", "x");
    TestJobDocument* b = source("Beta.tex", "y");
    EXPECT_EQ(jobForFile(a->file), a->job.get());
    // The lookup ignores case: the file was added as Beta.tex.
    EXPECT_EQ(jobForName("beta.tex"), b->job.get());
    EXPECT_EQ(jobForName("alpha"), a->job.get()) << "a name without .tex gets it";
    EXPECT_EQ(documentForJobName(QString()), nullptr);
    // Two jobs with the same DVI and equal scores: none is chosen.
    writeFile(root + "/alpha.dvi", "x");
    const ZBFileRefPtr dvi = ZBFileRef::fileRefWithPath(root + "/alpha.dvi");
    EXPECT_EQ(documentForDvi(dvi, nullptr), a);
    // The twin has the same path as the first document, so neither fits alpha.dvi better, and the
    // tie gives no document instead of the first one found.
    TestJobDocument* twin = host.add(root + "/alpha.tex", "x");
    EXPECT_EQ(documentForDvi(dvi, nullptr), nullptr);
    twin->job->openBook();
    EXPECT_EQ(documentForDvi(dvi, nullptr), twin) << "a book scores higher";
}

// One job goes through all rows, so each expected value builds on the row before. A row checks the
// flags after the command and then whether the menu item shows a mark for them.
TEST_F(TeXJob, MenuCommandsSetTheFlagsTheyShow)
{
    TestJobDocument* doc = source("menu.tex", "x", kCFStringEncodingUTF8, platexFormat(), 0);
    QAction item;
    auto run = [&](const char* action, int tag) {
        setActionName(&item, action);
        item.setProperty("tag", tag);
        return doc->job->processJobCmd(&item);
    };
    auto marked = [&](const char* action, int tag) {
        setActionName(&item, action);
        item.setProperty("tag", tag);
        bool enabled = false;
        // The return value says that the command is known; the mark is read from the item, which
        // the call has updated.
        EXPECT_TRUE(doc->job->updateJobCmdStatus_enabled(&item, &enabled));
        return itemState(&item) == 1;
    };
    // Conversion tag 3 sets both low bits, tag 1 then takes out 0x1 and leaves 0x2 with its item
    // unmarked, and tag 0 clears them. For typesetting, 7 and 6 replace each other's shell flag
    // and 5 removes both, while the repeat and source flags set earlier stay.
    struct Row {
        const char* action;
        int tag;
        uint16_t flags;
        bool marked;
    } rows[] = {
        {"applyConversionOptionsMenu:", 3, 0x3, true},
        {"applyConversionOptionsMenu:", 1, 0x2, false},
        {"applyConversionOptionsMenu:", 0, 0x0, true},
        {"applyTypesetOptionsMenu:", 1, kJobRepeat, true},
        {"applyTypesetOptionsMenu:", 4, uint16_t(kJobRepeat) | kJobSourceSpecials, true},
        {"applyTypesetOptionsMenu:", 7, uint16_t(kJobRepeat) | kJobSourceSpecials | kJobShellEscape, true},
        {"applyTypesetOptionsMenu:", 6, uint16_t(kJobRepeat) | kJobSourceSpecials | kJobNoShellEscape, true},
        {"applyTypesetOptionsMenu:", 5, uint16_t(kJobRepeat) | kJobSourceSpecials, true},
        {"applyTeXEncodingMenu:", 2, uint16_t(kJobRepeat) | kJobSourceSpecials | kJobForceShiftJIS, true},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(run(row.action, row.tag));
        EXPECT_EQ(doc->job->jobFlags(), row.flags) << row.action << " " << row.tag;
        EXPECT_EQ(marked(row.action, row.tag), row.marked) << row.action << " " << row.tag;
    }
    // The document is UTF-8, so Shift JIS here comes from the flag that the last row set.
    EXPECT_EQ(doc->job->getXferCFEnc(), kCFStringEncodingDOSJapanese);
    ASSERT_TRUE(run("applyTeXEncodingMenu:", 1));
    EXPECT_EQ(doc->job->getXferCFEnc(), kCFStringEncodingUTF8);
    EXPECT_TRUE(marked("applyTeXEncodingMenu:", 1));
    // The item had no text of its own, so what is left is just the encoding the update added.
    EXPECT_EQ(item.text(), " (utf8)");
    // Formats without -kanji options take the document's encoding as it is.
    doc->job->applyFormatMenu(uplatexFormat());
    EXPECT_EQ(doc->job->getXferCFEnc(), kCFStringEncodingUTF8);
    doc->job->applyFormatMenu(pdflatexFormat());
    EXPECT_EQ(doc->job->getXferCFEnc(), kCFStringEncodingUTF8);
    EXPECT_GT(doc->savedStatusShown, 0);
}

TEST_F(TeXJob, TheAutomaticRetypesetWaitsForTypingToStopAndNeverRunsDuringAPass)
{
    host.flash = true;
    // Short times keep the test quick; the limits below are worked out from these 0.2 s.
    ZBFlashTask::setFlashSettings(0.2, 0.2);
    const QString slowText = "\\documentclass{article}\n\\begin{document}\n"
                             "\\count255=0 \\loop\\advance\\count255 by1 \\ifnum\\count255<4000000\\repeat\nx\n"
                             "\\end{document}\n";
    TestJobDocument* doc = source("flash.tex", slowText, kCFStringEncodingUTF8, platexFormat(), kPlainFlags, "Galvora");
    ASSERT_EQ(doc->job->jobHandler()->flashCount(), 0) << "the previewer's jobs may flash";
    // A typeset arms it: the document's check starts 0.1 s later.
    const qsizetype from = terminalText().size();
    ASSERT_TRUE(doc->job->doJob_request(kJobTypeset, doc->file));
    EXPECT_EQ(doc->job->jobHandler()->flashCount(), 1);
    EXPECT_EQ(doc->flashIntervals.back(), 0.1);
    // Typing while the pass runs: the check waits for the pass instead of starting one.
    doc->flash->noteTextChanged();
    // The test plays the editor here: it notes the change and then schedules the check itself, as
    // typing would.
    doc->flash->flashAfterTimeInterval(ZBFlashTask::inputTiming());
    ASSERT_TRUE(ztest::waitUntil([] { return currentJobHandler() == nullptr; }, 60000));
    EXPECT_EQ(passLines(terminalText().mid(from), "platex").size(), 1) << "no re-typeset during the pass";
    // The text changed after that typeset started: once the pass is over it runs, in batch mode.
    ASSERT_TRUE(ztest::waitUntil([&] { return passLines(terminalText().mid(from), "platex").size() == 2; }, 20000));
    EXPECT_TRUE(waitForIdle());
    const QStringList passes = passLines(terminalText().mid(from), "platex");
    EXPECT_TRUE(passes[1].contains("-interaction=batchmode"));
    // The second pass has taken in the change, so the mark is cleared; left set, it would ask for
    // yet another pass.
    EXPECT_FALSE(doc->flash->wasModifiedAfterTypeset);

    // Typing again: nothing starts before the input timing has passed after the last key.
    doc->text.replace("4000000", "10");
    const qsizetype again = terminalText().size();
    doc->flash->noteTextChanged();
    // Taken before the check is scheduled, so the time measured is never shorter than the real
    // wait.
    const double typed = absoluteTimeNow();
    doc->flash->flashAfterTimeInterval(ZBFlashTask::inputTiming());
    double started = 0;
    ASSERT_TRUE(ztest::waitUntil(
        [&] {
            if (!passLines(terminalText().mid(again), "platex").isEmpty()) {
                started = absoluteTimeNow();
                return true;
            }
            return false;
        },
        20000));
    // The lower limit is the input timing itself. The upper one is loose, because the start is
    // only noticed when polling sees the command line in the terminal.
    EXPECT_GE(started - typed, 0.2);
    EXPECT_LT(started - typed, 1.5);
    EXPECT_TRUE(waitForIdle());
    // The edit view's typing flag makes the wait ten times as long, at least two seconds.
    doc->flash->noteTextChanged();
    doc->flash->setFlashDelay(1);
    const double next = doc->flash->flash_AndCountNextFlash();
    // Ten times 0.2 s is 2.0 s. The result is what remains of that, so the moments since
    // noteTextChanged() make it a little less and it can't be more.
    EXPECT_GT(next, 1.5);
    EXPECT_LE(next, 2.0);
    // Outside TeX mode nothing happens.
    doc->flash->isTeXMode = [] { return false; };
    // A document that isn't TeX gets -1 in place of a wait in seconds, although its text has just
    // changed.
    EXPECT_EQ(doc->flash->flash_AndCountNextFlash(), -1);
}
