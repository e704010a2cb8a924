// Books: sections found for includes, the records of a transfer and the line maps between the
// transfer file and the sources, errors shown at their place, sub-files and book commands.
#include "XferTestSupport.h"

#include "ZBCompanionFile.h"

using namespace zxfer;

namespace {

// Drops the empty piece that split() leaves after a final line feed, so "a\nb\n" gives two lines
// and transfer line t stands at index t - 1.
QStringList linesOf(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// main.tex includes ch1 (which includes ch2) and asks for ch2 again through an input line.
struct ThreeSources : XferFixture {
    // Twelve source lines, counted from 0 in the section lines below. The expected records and
    // offsets depend on their order, so an added line changes the numbers in several tests.
    const QByteArray main = "\\documentclass{jarticle}\n"
                            "%#include ch1\n"
                            "\\begin{document}\n"
                            "% a comment\n"
                            "% and another\n"
                            "本文 main\n"
                            "%#command\n"
                            "\\input ch2\n"
                            "%#begincomment\n"
                            "hidden\n"
                            "%#endcomment\n"
                            "\\end{document}\n";
    // The missing final line end is deliberate: the transfer has to add one, or \begin{document}
    // would run on behind ch1's last line.
    const QByteArray ch1 = "ch1 first\n"
                           "%#include \"ch2\"\n"
                           "ch1 second\n"
                           "ch1 last without line end";
    const QByteArray ch2 = "ch2 a\n"
                           "%ch2 comment\n"
                           "ch2 b\n";

    ThreeSources()
    {
        writeFile(jobFile->filePath(), main);
        writeFile(pathOf("parts/ch1.tex"), ch1);
        writeFile(pathOf("parts/ch2.tex"), ch2);
    }
    std::optional<QByteArray> run(uint16_t flags = kJobTransfersStyles | kJobAutoInclude)
    {
        return transfer(ZStyledText{QString::fromUtf8(main), nullptr}, flags);
    }
    // Reads the file from disk, so it matches the transfer only while no open document supplies
    // other text for the section.
    QStringList sourceLines(int64_t section) const
    {
        const QString path = book->sectionAtIndex(section)->mFRef->filePath();
        return QString::fromUtf8(readFile(path)).split('\n');
    }
};

}  // namespace

TEST(Book, IncludesBecomeSectionsOnce)
{
    ThreeSources fx;
    const std::optional<QByteArray> out = fx.run();
    ASSERT_TRUE(out) << fx.result.bookErr().key.toStdString();
    ASSERT_EQ(fx.book->numSections(), 3);
    EXPECT_EQ(fx.book->sectionAtIndex(0)->mName, QStringLiteral("main.tex"));
    EXPECT_EQ(fx.book->sectionAtIndex(1)->mName, QStringLiteral("ch1"));
    EXPECT_EQ(fx.book->sectionAtIndex(2)->mName, QStringLiteral("ch2"));
    EXPECT_EQ(fx.book->sectionAtIndex(2)->mFRef->filePath(), fx.pathOf("parts/ch2.tex"));
    // ch2 appears once, where ch1 includes it; main's later \input ch2 writes nothing more.
    // Comment lines, directives and the comment block leave no blank lines behind.
    EXPECT_EQ(*out, QByteArray("\\input ZShellTeXAutoInclude\n"
                               "\\documentclass{jarticle}\n"
                               "ch1 first\n"
                               "ch2 a\n"
                               "ch2 b\n"
                               "ch1 second\n"
                               "ch1 last without line end\n"
                               "\\begin{document}\n"
                               "本文 main\n"
                               "\\end{document}\n"));
    // Section 0's records stay together although ch1's were added in between.
    EXPECT_EQ(fx.lines(0), (std::vector<int64_t>{1, 1, -1, 1, -2, 1, -1, -1, -3, 1}));
    // A positive count stands for lines written, a negative one for source lines left out. Here
    // one line is copied, the include line dropped and two more copied, which accounts for ch1's
    // four lines. Section 0's counts come to 13 in absolute value: main's twelve lines and the
    // auto-include line written ahead of them.
    EXPECT_EQ(fx.lines(1), (std::vector<int64_t>{1, -1, 2}));
    EXPECT_EQ(fx.lines(2), (std::vector<int64_t>{1, -1, 1}));
    // The input line of an existing section is a dropped line without include.
    const SXferCount& input = fx.book->counter()[fx.book->sectionAtIndex(0)->mLineRange.location + 7];
    // Record 7 is reached by counting from the section's first record: auto-include line,
    // \documentclass, include, \begin, two comments, text, %#command, then the \input line.
    EXPECT_EQ(input.section, -1);
    // Every record ends where the next one written after it begins.
    uint64_t covered = 0;
    // The spans are bytes of output, not characters, and dropped lines must not add to the sum.
    for (const SXferCount& r : fx.book->counter())
        covered += r.endPos - r.outputPos;
    EXPECT_EQ(covered, uint64_t(out->size()));
}

TEST(Book, TransferLinesAndSourceLinesMapBothWays)
{
    // Both settings are run because the auto-include line moves every later transfer line down by
    // one.
    for (uint16_t flags : {uint16_t(kJobTransfersStyles), uint16_t(kJobTransfersStyles | kJobAutoInclude)}) {
        ThreeSources fx;
        const std::optional<QByteArray> out = fx.run(flags);
        ASSERT_TRUE(out);
        const QStringList transfer = linesOf(*out);
        const int64_t first = (flags & kJobAutoInclude) ? 2 : 1;
        for (int64_t t = first; t <= transfer.size(); ++t) {
            int64_t section = -1, line = -1;
            fx.book->texLineToSectionLine(t, &section, &line);
            ASSERT_GE(section, 0);
            EXPECT_EQ(fx.sourceLines(section).value(line), transfer[t - 1]) << "transfer line " << t;
            // The way back gives a transfer line counted from 0, hence t - 1.
            EXPECT_EQ(fx.book->getLineForFile_line(fx.book->sectionAtIndex(section)->mName, line), t - 1)
                << "transfer line " << t;
        }
        if (flags & kJobAutoInclude) {
            int64_t section = -1, line = -1;
            fx.book->texLineToSectionLine(2, &section, &line);
            EXPECT_EQ(section, 0);
            EXPECT_EQ(line, 0);
        }
        // A line past the transfer falls back to section 0; unknown names map nowhere.
        int64_t section = -1, line = -1;
        fx.book->texLineToSectionLine(1000, &section, &line);
        EXPECT_EQ(section, 0);
        EXPECT_EQ(fx.book->getLineForFile_line(QStringLiteral("nothere"), 0), -1);
        // Names are matched without regard to case or the .tex extension.
        EXPECT_EQ(fx.book->getLineForFile_line(QStringLiteral("CH2.TEX"), 2),
                  fx.book->getLineForFile_line(QStringLiteral("ch2"), 2));
    }
}

TEST(Book, AnErrorAtATransferLineOpensItsSectionAtItsLine)
{
    ThreeSources fx;
    const std::optional<QByteArray> out = fx.run();
    ASSERT_TRUE(out);
    const int64_t texLine = linesOf(*out).indexOf(QStringLiteral("ch2 b")) + 1;
    ZBTeXDocument* found = nullptr;
    int64_t foundLine = -1;
    fx.book->documentForTeXLine_completionHandler(texLine, [&](ZBTeXDocument* doc, int64_t line) {
        found = doc;
        foundLine = line;
    });
    // The handler has to run before the call returns, since the result is read at once and the
    // lambda writes to locals of this test.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fileRef()->filePath(), fx.pathOf("parts/ch2.tex"));
    EXPECT_EQ(foundLine, 2);
    EXPECT_EQ(fx.host.openFlags, (std::vector<uint32_t>{2}));

    bool shown = false;
    // Where the first call only hands over document and line, this one also makes the document
    // show the line.
    fx.book->findTeXLine_completionHandler(texLine, [&](bool ok) { shown = ok; });
    EXPECT_TRUE(shown);
    EXPECT_EQ(fx.host.find(fx.pathOf("parts/ch2.tex"))->shownLines, (std::vector<int64_t>{2}));
}

TEST(Book, AnOpenSectionDocumentGivesItsOwnText)
{
    ThreeSources fx;
    ZBFileRefPtr ch1 = ZBFileRef::fileRefWithPath(fx.pathOf("parts/ch1.tex"));
    // The document is registered under its path before the run, while the disk keeps the old ch1.
    // The edited text no longer includes ch2, so only main's \input line can bring that section
    // in.
    fx.host.docs[ch1->filePath()] = std::make_unique<TestDocument>(ch1, ZStyledText{"edited ch1\n", nullptr});
    const std::optional<QByteArray> out = fx.run(kJobTransfersStyles);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->contains("edited ch1\n"));
    EXPECT_FALSE(out->contains("ch1 first"));
    EXPECT_EQ(fx.book->numSections(), 3);  // ch2 now through the input line
}

TEST(Book, SameFileByCaseOrExtensionIsNoNewSection)
{
    XferFixture fx;
    writeFile(fx.pathOf("ch1.tex"), "one\n");
    ASSERT_TRUE(
        fx.transfer(QStringLiteral("%#include ch1\n%#include CH1.tex\n%#include ch1.TEX\n%#include ./ch1\nx\n")));
    EXPECT_EQ(fx.book->numSections(), 2);
    // Each include line gets a record of its own, even when its file is already a section;
    // neighbouring comment lines, by contrast, share one record, as the -2 in ThreeSources shows.
    EXPECT_EQ(fx.lines(0), (std::vector<int64_t>{-1, -1, -1, -1, 1}));

    // A quoted name may hold blanks.
    writeFile(fx.pathOf("my part.tex"), "two\n");
    // The text after the closing quote is ignored, and the name finds "my part.tex" without its
    // extension. The same book is used again, and nothing of the first transfer's output may
    // remain.
    const std::optional<QByteArray> out = fx.transfer(QStringLiteral("%#include \"my part\" trailing\nx\n"));
    ASSERT_TRUE(out) << fx.result.bookErr().key.toStdString();
    EXPECT_EQ(*out, QByteArray("two\nx\n"));
}

TEST(Book, AMissingIncludeIsShownWithItsSectionName)
{
    RecordingPresenter presenter;
    XferFixture fx;
    const QString text = QStringLiteral("x\n%#include nothere\n");
    EXPECT_FALSE(fx.transfer(text));
    const ZBBookErr err = fx.result.bookErr();
    EXPECT_EQ(err.key, QStringLiteral("Xfer.InclFile"));
    // The place is given as section 0, the text holding the include, while file 1 is the section
    // that could not be read. Offset 2 is the start of the include line, just after "x" and its
    // line feed.
    EXPECT_EQ(err.text, 0);
    EXPECT_EQ(err.file, 1);
    EXPECT_EQ(err.offs, 2);
    ASSERT_EQ(fx.book->numSections(), 2);
    // The failed include stays in the book as a section without a file, so code that walks the
    // sections has to expect a null mFRef.
    EXPECT_FALSE(fx.book->sectionAtIndex(1)->mFRef);

    // The alert takes its name from the failed section, but the document opened and scrolled is
    // the one that contains the include.
    fx.book->showError(err);
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(presenter.alerts[0].endsWith("(nothere)")) << presenter.alerts[0].toStdString();
    TestDocument* opened = fx.host.find(fx.jobFile->filePath());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->scrolledTo, (std::vector<ZRange>{ZRange{2, 0}}));

    // An error without a key shows nothing, so the alert count stays at 1.
    fx.book->showError(ZBBookErr());
    EXPECT_EQ(presenter.alerts.size(), 1u);
}

TEST(Book, InputPathsAndSubFiles)
{
    XferFixture fx;
    writeFile(fx.pathOf("main.xfer"), "");
    writeFile(fx.pathOf("style.sty"), "");
    const ZBFileRefPtr sty = ZBFileRef::fileRefWithPath(fx.pathOf("style.sty"));
    EXPECT_TRUE(ZBBook::resolveInputPath_root("./style.sty", fx.jobFile)->isEqualToFileRef(*sty));
    // The transfer file's own name stands for the job file, even though a main.xfer exists on
    // disk.
    EXPECT_TRUE(ZBBook::resolveInputPath_root("./main.xfer", fx.jobFile)->isEqualToFileRef(*fx.jobFile));
    EXPECT_TRUE(ZBBook::resolveInputPath_root(fx.pathOf("style.sty"), fx.jobFile)->isEqualToFileRef(*sty));

    fx.book->setInputPathList({"./style.sty", "/no/such/file.cls"});
    // One section and two input paths: sections come first, so style.sty has index 1. The path
    // that does not exist still counts, and index 2 gives a null reference.
    EXPECT_EQ(fx.book->numSubfiles(), 3);
    QString name;
    bool isSection = true;
    EXPECT_TRUE(fx.book->subFileAtIndex_name_isSection(1, &name, &isSection)->isEqualToFileRef(*sty));
    EXPECT_EQ(name, QStringLiteral("style.sty"));
    EXPECT_FALSE(isSection);
    EXPECT_FALSE(fx.book->subFileAtIndex(2));
    EXPECT_EQ(fx.book->findSubfile(sty), 1);
    EXPECT_TRUE(fx.book->isInputSubfile(sty));
    EXPECT_EQ(fx.book->findSubfile(fx.jobFile), 0);
    EXPECT_FALSE(fx.book->isInputSubfile(fx.jobFile));
    // A trailing ".=" is only taken off, without adding the new extension; otherwise just the last
    // extension is replaced, so "a.b.tex" keeps its "a.b".
    EXPECT_EQ(companionName("thesis.tex.=", "xfer"), QStringLiteral("thesis.tex"));
    EXPECT_EQ(companionName("a.b.tex", "xfer"), QStringLiteral("a.b.xfer"));
}

TEST(Book, CommandsOpenAndCloseTheSubFiles)
{
    ThreeSources fx;
    ASSERT_TRUE(fx.run());
    // The log command follows the job's state at the time of each status update, so it is checked
    // with and without a log.
    fx.job->hasLog = false;
    QAction logItem("Log");
    logItem.setProperty("tag", 1);
    fx.book->updateBookCmdStatus(&logItem);
    EXPECT_FALSE(logItem.isEnabled());
    fx.job->hasLog = true;
    fx.book->updateBookCmdStatus(&logItem);
    EXPECT_TRUE(logItem.isEnabled());
    fx.book->processBookCommand(1);
    EXPECT_EQ(fx.job->logsOpened, 1);

    // Command 3 opens all three sections, main included; command 4 then closes only ch1 and ch2
    // and leaves the job file's document open.
    fx.book->processBookCommand(3);
    EXPECT_EQ(fx.host.docs.size(), 3u);
    fx.book->processBookCommand(4);
    EXPECT_EQ(fx.host.find(fx.pathOf("parts/ch1.tex"))->closed, 1);
    EXPECT_EQ(fx.host.find(fx.pathOf("parts/ch2.tex"))->closed, 1);
    EXPECT_EQ(fx.host.find(fx.jobFile->filePath())->closed, 0);

    // Closing the book closes the job's own document when the shelf lists the book.
    TestDocument own(fx.jobFile, {});
    fx.job->doc = &own;
    fx.book->processBookCommand(5);
    EXPECT_EQ(own.closed, 1);
    // Index 2 is ch2, the third section, and its text is the whole source, comment line included.
    EXPECT_EQ(textOfBookSubfile(fx.book.get(), 2, nullptr), QString::fromUtf8(fx.ch2));
}

TEST(Book, CommandBlockIncludesEveryInputLine)
{
    XferFixture fx;
    writeFile(fx.pathOf("a.tex"), "A\n");
    writeFile(fx.pathOf("b.tex"), "B");
    // Inside the block each \input line is an include, also with blanks before it, and the note
    // between them is dropped.
    const std::optional<QByteArray> out =
        fx.transfer(QStringLiteral("%#begincommand\n\\input a\n% note\n  \\input b.tex\n%#endcommand\nx\n"));
    ASSERT_TRUE(out) << fx.result.bookErr().key.toStdString();
    EXPECT_EQ(*out, QByteArray("A\nB\nx\n"));
    // Five separate records for the block, its two marker lines included, then the one copied
    // line.
    EXPECT_EQ(fx.lines(0), (std::vector<int64_t>{-1, -1, -1, -1, -1, 1}));
    ASSERT_EQ(fx.book->numSections(), 3);
    // The section is named as the line writes it, with the extension kept.
    EXPECT_EQ(fx.book->sectionAtIndex(2)->mName, QStringLiteral("b.tex"));
    int64_t section = -1, line = -1;
    fx.book->texLineToSectionLine(3, &section, &line);
    EXPECT_EQ(section, 0);
    EXPECT_EQ(line, 5);
}
