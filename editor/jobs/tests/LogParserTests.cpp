// The TeX log scanner: TeX's wrapped lines joined again, the files TeX opened, the errors the
// TeXErrorMark entries classify, and the decoding of logs in the Japanese encodings.
#include "JobTestSupport.h"

#include "ZBFileRef.h"

using namespace zjobs;

namespace {

// Checks the log scanner from raw bytes up to the error menu. The early cases feed joinLogLines
// directly, or give scanErrors lines that are already split; the later ones write a log to a
// temporary directory and go through readLog, which also has to decode it. The fixture installs
// the table of error marks before a case runs, as the classification depends on it. Cases on split
// lines get a new parser for each scan, while several readLog cases read twice with one parser to
// show that the second log replaces what the first left.
QByteArray ascii(int length, char fill = 'x')
{
    return QByteArray(length, fill);
}

// Passes null for the banner flag and the extension, so joinLogLines has to accept callers that
// want only the lines.
std::vector<QByteArray> join(const QByteArray& text)
{
    return zlog::joinLogLines(text, nullptr, nullptr);
}

struct Scanned {
    bool result = false;
    QStringList inputs;
    ZBTeXErrorList errors;
};

// The parser is gone when the caller looks at the result, so the errors must stay usable without
// it. A stop of -1 scans to the end; other values are character offsets into the lines as if each
// ended in one newline.
Scanned scan(const QStringList& lines, int64_t stop = -1)
{
    ZLogParser parser;
    Scanned s;
    s.result = parser.scanErrors(&lines, &s.inputs, &s.errors, stop);
    return s;
}

class LogParser : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTeXErrorMarkSource([] { return defaultMarks(); });
    }
    // The source is set through a free function and would outlast the fixture, so it is taken away
    // again after the case.
    void TearDown() override { setTeXErrorMarkSource(nullptr); }
};

}  // namespace

TEST_F(LogParser, WrappedLinesJoinOnlyWhereTeXCutThem)
{
    const QByteArray w79 = ascii(79);
    // A newline after 79 bytes counts as TeX's cut unless the line ends in ")" or the next one
    // looks like a fresh start. At 78 bytes it counts only if the end suggests a character that
    // did not fit: 72 + 6 for " a^^e3" makes 78 and joins, 73 + 5 for " a^^M" makes 78 and does
    // not.
    struct Row {
        QByteArray text;
        size_t lines;
        const char* what;
    } rows[] = {
        {w79 + "\nplain text\n", 1, "79 bytes then text"},
        {w79 + "\nl.12 \\foo\n", 2, "79 bytes then an l. line"},
        {w79 + "\n(./next.tex\n", 2, "79 bytes then an opening"},
        {w79 + "\n! Error\n", 2, "79 bytes then an error"},
        {ascii(78) + ")\nmore\n", 2, "ends with )"},
        {ascii(72) + " a^^e3\nrest\n", 1, "78 bytes, last word ^^e3"},
        {ascii(73) + " a^^M\nrest\n", 2, "78 bytes, last word ^^M"},
        {ascii(75) + " a^\nrest\n", 1, "78 bytes, last word ends in ^"},
        {ascii(75) + " \xe3\x81\nrest\n", 1, "78 bytes, last byte 8-bit"},
        {ascii(77) + "\nrest\n", 2, "77 bytes"},
        {ascii(78) + "\nrest\n", 2, "78 ASCII bytes, plain last word"},
        {w79 + "\n", 1, "a last line is never joined"},
    };
    for (const Row& row : rows) {
        // The newline that ends the text adds no empty line, which is why the first row expects 1
        // and not 2.
        const std::vector<QByteArray> lines = join(row.text);
        EXPECT_EQ(lines.size(), row.lines) << row.what;
    }
    // The joined line holds both pieces end to end.
    const std::vector<QByteArray> joined = join(w79 + "\nplain text\nnext\n");
    ASSERT_EQ(joined.size(), 2u);
    // The cut newline is dropped and no space takes its place: 79 + 10 bytes give one line of 89.
    // That line's own newline is kept as a real end, so "next" stands alone.
    EXPECT_EQ(joined[0], w79 + "plain text");
}

TEST_F(LogParser, BannerAndMainExtensionComeFromTheHeader)
{
    bool fileLine = false;
    QByteArray ext;
    zlog::joinLogLines("This is e-pTeX\n file:line:error style messages enabled.\n**main.xfer\n(./main.xfer\n",
                       &fileLine, &ext);
    EXPECT_TRUE(fileLine);
    EXPECT_EQ(ext, "xfer");
    // The flag is still true from the call before, so joinLogLines must write false itself when it
    // finds no banner in time.
    zlog::joinLogLines("**\"my file.xfer\"\n file:line:error style messages enabled.\n", &fileLine, &ext);
    EXPECT_FALSE(fileLine) << "the banner counts only before the ** line";
    EXPECT_EQ(ext, "xfer");
}

// The list of inputs shows only what was opened. The path on an error shows which file was open at
// that point, so an error is placed wherever the nesting itself is to be checked.
TEST_F(LogParser, InputFilesNestAndCloseAsTeXPrintsThem)
{
    // a, b inside a; a closed; a page number; c to the end.
    Scanned s = scan({"(./a.tex (./b.tex) ) [1] (./c.tex", "! Undefined control sequence.", "l.3 \\foo", "", ")"});
    // Files are listed in the order they open, not the order they close, and the page number
    // between them disturbs neither.
    EXPECT_EQ(s.inputs, (QStringList{"./a.tex", "./b.tex", "./c.tex"}));
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0]->inputPath(), "./c.tex");

    s = scan({"(./a.tex (./b.tex", "! Undefined control sequence.", "l.5 \\x", "", ") )"});
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0]->inputPath(), "./b.tex") << "the innermost open file";

    // "))x" closes nothing: b stays open around the error.
    s = scan({"(./a.tex (./b.tex", "))x", "! Bad.", "l.1 y", "", "))"});
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0]->inputPath(), "./b.tex");

    // An ignored file opens and closes on its line.
    s = scan({"(./main.tex", "(./foo.sty File ignored)", "! Bad.", "l.2 z", "", ")"});
    // The ignored file still counts as an input, but must not stay open, or the error after it
    // would be put down to foo.sty.
    EXPECT_EQ(s.inputs, (QStringList{"./main.tex", "./foo.sty"}));
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0]->inputPath(), "./main.tex");

    // Names with a trailing ")" and system files.
    s = scan({"(/usr/share/texlive/texmf-dist/tex/latex/base/size10.clo) (./x.aux)"});
    // The ")" that closes a file directly follows its name and must not become part of it. System
    // files are kept at this level; inputPathList is what leaves them out.
    EXPECT_EQ(s.inputs, (QStringList{"/usr/share/texlive/texmf-dist/tex/latex/base/size10.clo", "./x.aux"}));
}

TEST_F(LogParser, PlainErrorsTakeLineAndContextFromTheirLLine)
{
    const QStringList lines{"(./main.tex",
                            "! Undefined control sequence.",
                            "l.12 \\foo",
                            "          bar",
                            "",
                            "! Missing $ inserted.",
                            "<inserted text> ",
                            "                $",
                            "l.14 x^",
                            "        2",
                            "",
                            ")"};
    const Scanned s = scan(lines);
    ASSERT_EQ(s.errors.size(), 2u);
    // The final dot gives way to a colon and the text after the line number. The continuation line
    // "bar" stays out of the title.
    EXPECT_EQ(s.errors[0]->menuTitle(), "! Undefined control sequence: \\foo");
    EXPECT_EQ(s.errors[0]->errTeXLine(), 12);
    // The first line has 11 characters and a newline, so the error starts at offset 12.
    EXPECT_EQ(s.errors[0]->logTextPos(), lines[0].size() + 1);
    EXPECT_EQ(s.errors[0]->inputPath(), "./main.tex");
    EXPECT_EQ(s.errors[0]->type(), "hilite");
    // The second error's position is the true offset of its line.
    int64_t offset = 0;
    // Every line counts its length plus one, the empty one included. Skipping empty lines in the
    // sum would shift each later position.
    for (int i = 0; i < 5; ++i)
        offset += lines[i].size() + 1;
    EXPECT_EQ(s.errors[1]->logTextPos(), offset);
    EXPECT_EQ(s.errors[1]->menuTitle(), "! Missing $ inserted: x^");
    EXPECT_EQ(s.errors[1]->errTeXLine(), 14);
}

TEST_F(LogParser, AnErrorWithoutLLineKeepsTheNextErrorItsOwn)
{
    const Scanned s = scan({"! LaTeX Error: File `nofile.tex' not found.", "Type X to quit or <RETURN> to proceed,",
                            "! Undefined control sequence.", "l.7 \\bar", "", "Output written."});
    ASSERT_EQ(s.errors.size(), 2u);
    EXPECT_EQ(s.errors[0]->errTeXLine(), 0);
    // The first dot in this message is the one inside nofile.tex, so the dot at the end stays.
    EXPECT_EQ(s.errors[0]->menuTitle(), "! LaTeX Error: File `nofile.tex' not found.")
        << "only a first dot at the end goes";
    EXPECT_EQ(s.errors[1]->errTeXLine(), 7);
    EXPECT_EQ(s.errors[1]->menuTitle(), "! Undefined control sequence: \\bar");
}

TEST_F(LogParser, FileLineErrorModeNeedsTheBannerInTheFirstTenLines)
{
    QStringList lines{"This is e-pTeX",
                      " file:line:error style messages enabled.",
                      "**main.xfer",
                      "(./main.xfer",
                      "./main.xfer:12: Undefined control sequence.",
                      "l.12 \\foo",
                      "",
                      ")"};
    Scanned s = scan(lines);
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0]->inputPath(), "./main.xfer");
    EXPECT_EQ(s.errors[0]->errTeXLine(), 12);
    // The path and line number are cut from the front and go into their own fields, and the title
    // has no "! " as in plain mode.
    EXPECT_EQ(s.errors[0]->menuTitle(), "Undefined control sequence: \\foo");

    QStringList late;
    for (int i = 0; i < 10; ++i)
        late.append(QStringLiteral("filler %1").arg(i));
    // Ten filler lines move the banner from index 1 to index 11, past the ten lines in which it
    // counts.
    late += lines;
    s = scan(late);
    EXPECT_TRUE(s.errors.empty()) << "a late banner leaves the plain mode, where ./ lines are no errors";
}

TEST_F(LogParser, TableEntriesClassifyWarnings)
{
    const Scanned s = scan({"LaTeX Warning: Reference `sec' on page 1 undefined on input line 5.",
                            "Missing character: There is no ^^A in font cmr10!",
                            "Overfull \\hbox (3.0pt too wide) in paragraph at lines 8--9",
                            "LaTeX Warning: Label(s) may have changed. Rerun to get cross-references right.",
                            "Package hyperref Warning: nothing marks this"});
    // Five lines give four errors, as the hyperref warning matches no entry of the table.
    ASSERT_EQ(s.errors.size(), 4u);
    EXPECT_EQ(s.errors[0]->errTeXLine(), 5);
    EXPECT_EQ(s.errors[0]->type(), "menu");
    // A table match without a line number gives -1, unlike the 0 of a "!" error that has no l.
    // line.
    EXPECT_EQ(s.errors[1]->errTeXLine(), -1);
    // Of a range such as 8--9 the first line is taken.
    EXPECT_EQ(s.errors[2]->errTeXLine(), 8);
    EXPECT_EQ(s.errors[3]->errTeXLine(), -1) << "a prefix match without its line marker";
}

TEST_F(LogParser, StopPositionAndEmptyInput)
{
    EXPECT_TRUE(scan({}).result);
    EXPECT_TRUE(scan({}).errors.empty());
    ZLogParser parser;
    // A null list is a failure, while an empty one above is a scan that succeeds and finds
    // nothing.
    EXPECT_FALSE(parser.scanErrors(nullptr, nullptr, nullptr, -1));
    const QStringList lines{"text before", "more", "! Undefined control sequence.", "l.3 \\x", "", "after"};
    EXPECT_FALSE(scan(lines, 3).result) << "stopped before the first error";
    // The error line starts at 12 + 5 = 17 and its l. line at 47, so 30 falls inside the error. An
    // error begun before the stop is still completed from the lines after it.
    const Scanned inside = scan(lines, 30);
    EXPECT_TRUE(inside.result);
    ASSERT_EQ(inside.errors.size(), 1u);
    EXPECT_EQ(inside.errors[0]->errTeXLine(), 3);
}

TEST_F(LogParser, EmergencyStopEndsTheScan)
{
    const Scanned s = scan({"! Undefined control sequence.", "l.1 \\x", "", "! Emergency stop.", "<*> main.xfer", "",
                            "! Undefined control sequence.", "l.9 \\y", ""});
    // The scan ends at the emergency stop, so the error at l.9 is never reached.
    ASSERT_EQ(s.errors.size(), 1u);
}

TEST_F(LogParser, RerunWarningsAndTheFirstMarkedError)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/main.log";
    writeFile(path, "(./main.xfer\n"
                    "LaTeX Warning: Reference `x' on page 1 undefined on input line 4.\n"
                    "Overfull \\hbox (1pt too wide) in paragraph at lines 2--3\n"
                    "! Undefined control sequence.\n"
                    "l.6 \\oops\n"
                    "\n"
                    ")\n");
    ZLogParser parser;
    parser.readLog(ZBFileRef::fileRefWithPath(path), kCFStringEncodingUTF8);
    EXPECT_TRUE(parser.hasRerunWarnings());
    // The hilite error is the third entry in the log and still wins over the two warnings before
    // it.
    const ZBTeXErrorPtr first = parser.firstMarkedError();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->errTeXLine(), 6) << "the hilite error with a line marker comes first";
    EXPECT_EQ(first->inputPath(), "./main.xfer");

    writeFile(path, "Overfull \\hbox (1pt too wide) in paragraph at lines 2--3\n");
    parser.readLog(ZBFileRef::fileRefWithPath(path), kCFStringEncodingUTF8);
    EXPECT_FALSE(parser.hasRerunWarnings());
    // With no hilite error in the log, a plain warning is returned instead of nothing.
    ASSERT_TRUE(parser.firstMarkedError());
    EXPECT_EQ(parser.firstMarkedError()->type(), "warning");

    EXPECT_THROW(parser.readLog(ZBFileRef::fileRefWithPath(dir.path() + "/none.log"), kCFStringEncodingUTF8), ZError);
    EXPECT_FALSE(parser.logText().isEmpty()) << "a failed read leaves the record";
}

TEST_F(LogParser, InputPathsLeaveOutSystemFilesAndTheJobsSiblings)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/main.log";
    writeFile(path, "(./main.xfer (/usr/share/texlive/a.cls) (./main.aux) (./chap1.tex) (./figs/x.tex)\n"
                    "(./main.toc) (./main.extra.tex))\n");
    ZLogParser parser;
    parser.readLog(ZBFileRef::fileRefWithPath(path), kCFStringEncodingUTF8);
    // The log is main.log, so main.xfer, main.aux and main.toc count as the job's own. Only the
    // last extension is taken off for this: main.extra.tex has the base name main.extra and stays.
    EXPECT_EQ(parser.inputPathList(), (QStringList{"./chap1.tex", "./figs/x.tex", "./main.extra.tex"}));
    writeFile(path, "no files here\n");
    parser.readLog(ZBFileRef::fileRefWithPath(path), kCFStringEncodingUTF8);
    // A log that opens no files gives no list at all, which callers must tell from an empty one.
    EXPECT_FALSE(parser.inputPathList());
}

TEST_F(LogParser, EUCLogsDecodeThroughShiftJIS)
{
    // 日本語 in EUC-JP and in Shift-JIS.
    QByteArray euc("\xC6\xFC\xCB\xDC\xB8\xEC");
    // The conversion is done in place, two bytes for two: C6 FC becomes 93 FA.
    ASSERT_TRUE(zlog::eucToShiftJIS(euc));
    EXPECT_EQ(euc, QByteArray("\x93\xFA\x96\x7B\x8C\xEA"));
    QByteArray cut("\xC6");
    // A lead byte without its second byte makes the conversion fail.
    EXPECT_FALSE(zlog::eucToShiftJIS(cut));

    QTemporaryDir dir;
    const QString path = dir.path() + "/main.log";
    writeFile(path, QByteArray("! Undefined control sequence.\nl.2 \xC6\xFC\xCB\xDC\xB8\xEC\\foo\n\n"));
    ZLogParser parser;
    parser.readLog(ZBFileRef::fileRefWithPath(path), kCFStringEncodingEUC_JP);
    ASSERT_EQ(parser.texErrorList().size(), 1u);
    EXPECT_EQ(parser.texErrorList()[0]->menuTitle(), QString::fromUtf8("! Undefined control sequence: 日本語\\foo"));
    // The same bytes in a UTF-8 log fall back to the sniffer, which finds the Japanese text.
    parser.readLog(ZBFileRef::fileRefWithPath(path), kCFStringEncodingUTF8);
    // U+FFFD is what a decoder puts in place of bytes it cannot read, so its absence shows that
    // the text was not forced through UTF-8.
    EXPECT_FALSE(parser.logText().contains(QChar(0xFFFD)));
}

TEST_F(LogParser, AJapaneseMainFileNameStandsForTheLogsOwnName)
{
    // platex prints the name on the ** line as given, in its messages in its own encoding.
    QTemporaryDir dir;
    const QString path = dir.path() + QString::fromUtf8("/論文.log");
    // The ** line below holds the name in UTF-8 and the messages hold it in EUC-JP, so no single
    // encoding reads the whole log. The log file itself must bear the same name for the case to
    // work.
    QByteArray log = " file:line:error style messages enabled.\n";
    log += QByteArray("**\xE8\xAB\x96\xE6\x96\x87.xfer\n");
    log += QByteArray("(./\xCF\xC0\xCA\xB8.xfer\n");
    log += QByteArray("./\xCF\xC0\xCA\xB8.xfer:3: Undefined control sequence.\nl.3 \\foo\n\n)\n");
    writeFile(path, log);
    ZLogParser parser;
    parser.readLog(ZBFileRef::fileRefWithPath(path), kCFStringEncodingUTF8);
    ASSERT_EQ(parser.texErrorList().size(), 1u);
    EXPECT_EQ(parser.texErrorList()[0]->inputPath(), QString::fromUtf8("./論文.xfer"));
    EXPECT_EQ(parser.texErrorList()[0]->errTeXLine(), 3);
}

TEST_F(LogParser, TheErrorSubmenuListsTheJobsErrors)
{
    QTemporaryDir dir;
    TestJobHost host;
    ZBTeXJob::setDefaultTeXFormat(platexFormat());
    TestJobDocument* doc = host.add(dir.path() + "/main.tex", "x");
    writeFile(dir.path() + "/main.log",
              "! Undefined control sequence.\nl.2 \\a\n\n! Undefined control sequence.\nl.3 \\b\n\n");
    doc->job->loadLog_openLog(ZBFileRef::fileRefWithPath(dir.path() + "/main.log"), false);
    QAction item("Errors");
    EXPECT_TRUE(updateTeXErrorSubmenu(&item, doc->job.get()));
    ASSERT_TRUE(item.menu());
    ASSERT_EQ(item.menu()->actions().size(), 2);
    EXPECT_EQ(item.menu()->actions()[1]->text(), "! Undefined control sequence: \\b");
    QAction* first = item.menu()->actions()[0];
    EXPECT_TRUE(updateTeXErrorSubmenu(&item, doc->job.get()));
    // The pointers are compared, not the titles: a second update with unchanged errors must not
    // rebuild the menu.
    EXPECT_EQ(item.menu()->actions()[0], first) << "the same errors keep their items";
    EXPECT_FALSE(updateTeXErrorSubmenu(&item, nullptr));
    // Without a job the items go but the menu object stays on the action.
    EXPECT_TRUE(item.menu()->actions().isEmpty());
    // A QAction does not own the menu set on it, so the case deletes it.
    delete item.menu();
}
