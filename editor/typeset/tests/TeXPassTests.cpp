// The command line of a TeX pass, the one pending end callback, and a real platex run on a
// transfer file written by the transfer.
#include "XferTestSupport.h"

#include "ZBTeXBinPath.h"
#include "ZBTeXPass.h"

#include "ZNSTask.h"
#include "ZProcessEnv.h"

#include <QStandardPaths>

using namespace zxfer;

namespace {

// The kanji list "euc|jis|sjis|utf8" is what lets texPassArguments add a "-kanji=" option. With
// kCFStringEncodingDOSJapanese the option becomes "-kanji=sjis", and an encoding that has no name
// in the list gets no option.
ZBTeXFormatRef platexFormat()
{
    return ZBTeXFormat::make("platex", "texlive", "platex", QString(), "euc|jis|sjis|utf8", "e-pTeX");
}

// Records the commands; a command ends when the test says so.
class RecordingTerminal : public ZTeXPassTerminal {
public:
    // A command counts as running for as long as its end callback is held, so a test controls this
    // answer through end() and abortTerminalTask().
    bool isRunningTask() const override { return bool(pending); }
    void abortTerminalTask() override
    {
        // Counted even when nothing is pending, so a test can also notice an abort that was not
        // needed.
        ++aborts;
        // A killed child still reports its end, later, from the event loop.
        if (pending)
            aborted.push_back(std::exchange(pending, nullptr));
    }
    void setTerminalFolderFromFile(const ZBFileRefPtr& file) override { folder = file->parent()->filePath(); }
    void runCommandInTerminal(const QStringList& arguments, std::function<void()> completion) override
    {
        // Both runs of a test stay in the list, in the order they were started, so the arguments
        // of an aborted command can still be looked at.
        commands.push_back(arguments);
        pending = std::move(completion);
    }
    void end()
    {
        // The callback is taken out before it is called. It may therefore start another command,
        // whose callback then stays in pending, and a second end() finds nothing to call.
        if (std::function<void()> done = std::exchange(pending, nullptr))
            done();
    }
    std::vector<QStringList> commands;
    std::function<void()> pending;
    std::vector<std::function<void()>> aborted;
    QString folder;
    int aborts = 0;
};

// Runs each command to its end as a child process in the terminal's folder.
class ProcessTerminal : public ZTeXPassTerminal {
public:
    // runCommandInTerminal returns only after the child has ended, so no task is ever left running
    // between calls and the abort below has nothing to do.
    bool isRunningTask() const override { return false; }
    void abortTerminalTask() override {}
    void setTerminalFolderFromFile(const ZBFileRefPtr& file) override { folder = file->parent()->filePath(); }
    void runCommandInTerminal(const QStringList& arguments, std::function<void()> completion) override
    {
        const QString tool = QStandardPaths::findExecutable(arguments.value(0));
        // A failed ASSERT returns from this function at once, so completion is not called and the
        // caller's "ended" flag stays false.
        ASSERT_FALSE(tool.isEmpty()) << arguments.value(0).toStdString();
        const QString previous = currentDirectoryPath();
        // TeX writes its DVI and log into the current directory, so the child has to start in the
        // folder of the transfer file. The directory belongs to the whole process, which is why
        // the previous one is kept for restoring.
        ASSERT_TRUE(changeCurrentDirectory(folder));
        ZSyncNSTask task(tool);
        // Argument 0 is the tool itself, already given to the task by its full path, so only the
        // rest is added.
        for (qsizetype i = 1; i < arguments.size(); ++i)
            task.addArg(arguments[i]);
        QByteArray err;
        // The output is kept in a member so that the test can print it when an expectation fails.
        // The error text is local and is dropped.
        succeeded = task.run(&output, &err, false, 300);
        // Restored before completion runs, so the callback and the rest of the test see the
        // directory they started with.
        changeCurrentDirectory(previous);
        completion();
    }
    QString folder;
    QByteArray output;
    bool succeeded = false;
};

}  // namespace

// One row per option or encoding, then two formats whose engine string or engine kind changes the
// arguments.
TEST(TeXPass, ArgumentsForEachOption)
{
    const ZBTeXFormatRef platex = platexFormat();
    // The end of the command line is the same for every row, so the rows hold only the part before
    // it. The file name comes last, after all options.
    const QString tail = QStringLiteral("-file-line-error-style main.xfer");
    // ISO Latin 1 has no name in the kanji list, so its row has no "-kanji=". When both shell
    // escape options are set, "-shell-escape" wins and "-no-shell-escape" is not written.
    struct Row {
        uint32_t options;
        CFStringEncoding encoding;
        const char* expected;
    } rows[] = {
        {0, kCFStringEncodingDOSJapanese, "platex -interaction=batchmode -kanji=sjis"},
        {kTeXPassLast, kCFStringEncodingDOSJapanese, "platex -interaction=scrollmode -kanji=sjis"},
        {kTeXPassLast, kCFStringEncodingEUC_JP, "platex -interaction=scrollmode -kanji=euc"},
        {0, kCFStringEncodingUTF8, "platex -interaction=batchmode -kanji=utf8"},
        {0, kCFStringEncodingISOLatin1, "platex -interaction=batchmode"},
        {kTeXPassSourceSpecials, kCFStringEncodingUTF8,
         "platex -interaction=batchmode -kanji=utf8 -src-specials=cr,display,hbox,math,par,vbox"},
        {kTeXPassShellEscape, kCFStringEncodingUTF8, "platex -interaction=batchmode -kanji=utf8 -shell-escape"},
        {kTeXPassNoShellEscape, kCFStringEncodingUTF8, "platex -interaction=batchmode -kanji=utf8 -no-shell-escape"},
        {kTeXPassShellEscape | kTeXPassNoShellEscape, kCFStringEncodingUTF8,
         "platex -interaction=batchmode -kanji=utf8 -shell-escape"},
    };
    for (const Row& row : rows) {
        // Joining with spaces lets a row read like a command line. It hides where one argument
        // ends, which the list comparisons further down do check.
        EXPECT_EQ(texPassArguments(*platex, row.encoding, row.options, "main.xfer").join(' '),
                  QString::fromLatin1(row.expected) + " " + tail)
            << row.expected;
    }
    // "-fmt=" stays with the engine, a quoted engine loses its quotes, pdfTeX writes DVI.
    const ZBTeXFormatRef fmt =
        ZBTeXFormat::make("mine", "g", "'/opt/tex/bin/eptex' -fmt=platex-ng", QString(), "sjis|utf8", "e-pTeX");
    // Compared as a list, because here the split matters: the quoted path and "-fmt=platex-ng"
    // must arrive as two separate arguments, ahead of the options the pass adds.
    EXPECT_EQ(texPassArguments(*fmt, kCFStringEncodingUTF8, 0, "a.xfer"),
              (QStringList{"/opt/tex/bin/eptex", "-fmt=platex-ng", "-interaction=batchmode", "-kanji=utf8",
                           "-file-line-error-style", "a.xfer"}));
    // The encoding list is empty, so no "-kanji=" appears even though the encoding is UTF-8.
    const ZBTeXFormatRef pdf = ZBTeXFormat::make("pdflatex", "g", "pdflatex", QString(), QString(), "pdfTeX", true);
    EXPECT_EQ(
        texPassArguments(*pdf, kCFStringEncodingUTF8, 0, "a.xfer"),
        (QStringList{"pdflatex", "-interaction=batchmode", "-output-format=dvi", "-file-line-error-style", "a.xfer"}));
}

// Job flags become pass options the way the compile job hands them on.
TEST(TeXPass, JobFlagsOnTheCommandLine)
{
    // Takes the job flags and whether this is the last pass, and translates flag by flag. The job
    // and pass constants are separate sets of bits, so the flags cannot be handed on unchanged.
    auto optionsOf = [](uint16_t flags, bool last) {
        uint32_t o = last ? uint32_t(kTeXPassLast) : 0u;
        if (flags & kJobSourceSpecials)
            o |= kTeXPassSourceSpecials;
        if (flags & kJobShellEscape)
            o |= kTeXPassShellEscape;
        if (flags & kJobNoShellEscape)
            o |= kTeXPassNoShellEscape;
        return o;
    };
    const ZBTeXFormatRef platex = platexFormat();
    // Of the flags tested by the lambda, 0x2B holds only the one for source specials, so the
    // expected list has "-src-specials" and neither shell escape option. The last pass runs in
    // scrollmode.
    const QStringList args =
        texPassArguments(*platex, kCFStringEncodingDOSJapanese, optionsOf(0x2B, true), "thesis.xfer");
    EXPECT_EQ(args,
              (QStringList{"platex", "-interaction=scrollmode", "-kanji=sjis",
                           "-src-specials=cr,display,hbox,math,par,vbox", "-file-line-error-style", "thesis.xfer"}));
}

// The first command is still pending when the second pass starts. The pass must abort it and then
// make sure that its late end reaches neither the first callback nor the second.
TEST(TeXPass, APassWhileAnotherRunsAbortsItWithoutItsCallback)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/a.xfer", "");
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(dir.path() + "/a.xfer");
    RecordingTerminal terminal;
    int first = 0, second = 0;
    runTeXPass(terminal, file, *platexFormat(), kCFStringEncodingUTF8, 0, [&] { ++first; });
    // The folder must be set from the file, because the command line carries only the file's name.
    EXPECT_EQ(terminal.folder, dir.path());
    runTeXPass(terminal, file, *platexFormat(), kCFStringEncodingUTF8, kTeXPassLast, [&] { ++second; });
    EXPECT_EQ(terminal.aborts, 1);
    // The end of the aborted pass arrives while the new one runs: it calls nobody.
    ASSERT_EQ(terminal.aborted.size(), 1u);
    // Plays the late report of the killed child. If runTeXPass gave the terminal the caller's
    // callback directly, first would become 1 here.
    terminal.aborted[0]();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    // Now the second command ends normally, and only its own callback runs, once.
    terminal.end();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    ASSERT_EQ(terminal.commands.size(), 2u);
    // The bare name is enough since the terminal already stands in the file's folder.
    EXPECT_EQ(terminal.commands[1].last(), QStringLiteral("a.xfer"));
}

TEST(TeXPass, PlatexTypesetsATransferFileWeWrote)
{
    if (QStandardPaths::findExecutable("platex").isEmpty())
        GTEST_SKIP() << "no platex";
    // The transfer file begins with an \input of ZShellTeXAutoInclude, which platex can only find
    // when this folder is on its search path.
    ASSERT_TRUE(setTeXInputsSearchFolder(QDir::cleanPath(QStringLiteral(ZB_TEST_DATA_DIR "/../../ZTeXInputs"))));
    for (CFStringEncoding encoding : {kCFStringEncodingDOSJapanese, kCFStringEncodingEUC_JP, kCFStringEncodingUTF8}) {
        SCOPED_TRACE(encoding);
        // A new fixture, and so a new folder, for each encoding. A DVI or log left by the round
        // before could otherwise satisfy the checks below.
        XferFixture fx(QStringLiteral("paper.tex"));
        const ZStyledText text =
            StyledText()
                .add("\\documentclass{jarticle}\n%#filedate\n% a comment\n\\begin{document}\n日本語の")
                .add("太字の赤", 1, rgb(1, 0, 0))
                .add("と")
                .add("青", 1, rgb(0, 0, 1))
                .add("。\\the\\year\n\\end{document}\n")
                .value();
        // Auto include and style transfer are both needed: the first writes the \input line, the
        // second turns the coloured runs into TeX code.
        const std::optional<QByteArray> written = fx.transfer(text, kJobAutoInclude | kJobTransfersStyles, encoding);
        ASSERT_TRUE(written) << fx.result.bookErr().key.toStdString();
        ASSERT_TRUE(written->startsWith("\\input ZShellTeXAutoInclude\n"));

        ProcessTerminal terminal;
        bool ended = false;
        runTeXPass(terminal, fx.xferFile, *platexFormat(), encoding, kTeXPassLast, [&] { ended = true; });
        // ProcessTerminal calls back before runTeXPass returns, so the flag can be checked without
        // an event loop.
        EXPECT_TRUE(ended);
        EXPECT_TRUE(terminal.succeeded) << terminal.output.toStdString();
        // QFileInfo gives size 0 for a file that does not exist, so this covers a missing DVI as
        // well as an empty one.
        EXPECT_GT(QFileInfo(fx.pathOf("paper.dvi")).size(), 0) << terminal.output.toStdString();
        // No error lines in the log ("file:line: message" with -file-line-error-style).
        const QByteArray log = readFile(fx.pathOf("paper.log"));
        // With -file-line-error-style an error in the transfer file starts with its name and a
        // colon, whatever the line number.
        EXPECT_FALSE(log.contains("paper.xfer:")) << log.toStdString();
        EXPECT_FALSE(log.contains("Missing character")) << log.toStdString();
        // The styled run's colour reached the DVI, and 日 (JIS 0x467C) was read as that kanji.
        const QByteArray dvi = readFile(fx.pathOf("paper.dvi"));
        // Red, rgb(1, 0, 0), appears as its complement in CMYK: cyan 1-1 = 0, magenta 1-0 = 1,
        // yellow 1-0 = 1, and no black.
        EXPECT_TRUE(dvi.contains("color push cmyk 0.000 1.000 1.000 0.000"));
        // In DVI, 0x81 is the command that sets a character with a two-byte code, and the code
        // 0x467C follows it, high byte first. The code is the same for all three encodings of the
        // transfer file.
        EXPECT_TRUE(dvi.contains("\x81\x46\x7c"));
    }
}
