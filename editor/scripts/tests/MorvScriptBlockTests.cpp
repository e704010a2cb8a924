// Perl and shell bodies of the own script language that read a document's window, selection or
// file through the installed perl and shell, and change its text or write to the output
// window; their failures (time-out, standard error, no interpreter, malformed replies).
#include "ScriptTestText.h"
#include "TestFiles.h"
#include "ZError.h"
#include "ZBTextConversion.h"
#include "ZMorvScriptCompiler.h"
#include "ZMorvScriptTask.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// One document: its text, selection and file; what the block did to it.
class DocHost : public ZMorvScriptHost {
public:
    QString text;
    ZRange selection;
    QString filePath;
    QStringList stdOut, stdErr;
    int beeps = 0;
    int edits = 0;
    QString undoKey;

    ZBFileRefPtr fileOfDocument(QObject*) override
    {
        return filePath.isEmpty() ? nullptr : ZBFileRef::fileRefWithPath(filePath);
    }
    QString textOfDocument(QObject*) override { return text; }
    bool openLogOfDocument(QObject*, const ZBFileRefPtr&) override { return false; }
    bool writeXferFileOfDocument(QObject*, const ZBFileRefPtr&) override { return false; }
    bool switchFormatOfDocument(QObject*, const QString&) override { return false; }
    void performActionOfDocument(QObject*, const QString&) override {}
    void performApplicationAction(const QString&) override {}
    bool isMainDocument(QObject*) override { return true; }
    bool performMenuPath(QObject*, const QString&) override { return false; }
    QObject* frontDocument() override { return nullptr; }
    QObject* documentForJobName(const QString&) override { return nullptr; }
    void makeKeyAndOrderFront(QObject*) override {}
    QObject* frontWindow() override { return nullptr; }
    bool frontWindowHasSheet() override { return false; }
    QObject* windowOfDocument(QObject*) override { return nullptr; }
    bool isTerminalBusy() override { return false; }
    void runCommandInTerminal(const QString&) override {}
    void addScriptStdErr(const QString& t) override { stdErr << t; }
    std::optional<ZRange> selectedRangeOfDocument(QObject*) override { return selection; }
    void showRangeOfDocument(QObject*, ZRange range) override { selection = range; }
    bool replaceRangeOfDocument(QObject*, ZRange range, const QString& t, const QString& key) override
    {
        text.replace(qsizetype(range.location), qsizetype(range.length), t);
        ++edits;
        undoKey = key;
        return true;
    }
    void beep() override { ++beeps; }
    void addScriptStdOut(const QString& t) override { stdOut << t; }
};

class ScriptBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZMorvScriptHost::setShared(&host);
        ZMorvScriptTask::sharedScriptTask().setTargetDocument(&document);
        setConversionErrorSink([this](const QString& t) { reports << t; });
        host.text = kYoshi + "野" + kSmile + "abc" + kSmile + "漢字";
        const QString abc = "abc";
        host.selection = {uint64_t(host.text.indexOf(abc)), 3};
        host.filePath = tree.write("paper.tex", host.text.toUtf8());
    }
    void TearDown() override
    {
        ZBShellConversion::setTimeoutSeconds(30);
        setConversionErrorSink(nullptr);
        ZMorvScriptTask::sharedScriptTask().setTargetDocument(nullptr);
        ZMorvScriptHost::setShared(nullptr);
    }
    // Compiles the one block and runs it; its error key ("" on success).
    QString run(const QString& head, const QString& body)
    {
        ZBMorvScriptPtr script = compileMorvScriptText(head + "\nEND\n" + body + "END\n");
        EXPECT_TRUE(script) << head.toStdString();
        if (!script)
            return QStringLiteral("compile");
        QString key;
        return script->performActionAtIndex_error(0, &key) ? QString() : key;
    }
    // A report of the key, as the resources word it.
    bool reportedKey(const QString& key) const
    {
        const QString text = localizedString(QStringLiteral("Conversion_Error"), key);
        return reported(text.isEmpty() ? key : text.left(text.indexOf(QStringLiteral("%"))));
    }
    bool reported(const QString& part) const
    {
        for (const QString& r : reports)
            if (r.contains(part))
                return true;
        return false;
    }
    ztest::TempTree tree;
    DocHost host;
    QObject document;
    QStringList reports;
};

// Replaces the range handed over by its text in capitals between brackets, and selects it.
const QString kUpper = "my ($top, $end, $file) = @ARGV; open(my $f, '<', $file) or die; local $/; my $t = <$f>;\n"
                       "my $s = substr($t, $top, $end - $top);\n"
                       "print \"$top\\n$end\\n$top\\n\", $top + length($s) + 2, \"\\n<\", uc($s), \">\";\n";

}  // namespace

TEST_F(ScriptBlocks, PerlReadsTheWindowTheSelectionOrTheFile)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    const QString expected = kYoshi + "野" + kSmile + "<ABC>" + kSmile + "漢字";
    for (const char* head : {"perl window", "perl selection"}) {
        SetUp();
        EXPECT_EQ(run(head, kUpper), "") << head << reports.join("\n").toStdString();
        EXPECT_EQ(host.text, expected) << head;
        EXPECT_EQ(host.selection, (ZRange{uint64_t(expected.indexOf("<ABC>")), 5})) << head;
        EXPECT_EQ(host.edits, 1);
        EXPECT_EQ(host.undoKey, "Replace");
        host.edits = 0;
    }
    // A file source writes to the output window; the program reads the file itself.
    SetUp();
    EXPECT_EQ(
        run("perl file",
            "my ($top, $end, $file) = @ARGV; open(my $f, '<', $file) or die; local $/;\n"
            "my $t = <$f>; print substr($t, $top, $end - $top), '|', $file eq $ENV{FilePath} ? 'same' : 'other';\n"),
        "");
    EXPECT_EQ(host.stdOut, QStringList{"abc|same"});
    EXPECT_TRUE(reports.isEmpty()) << reports.join("\n").toStdString();
}

TEST_F(ScriptBlocks, PerlToOutputAndShellOnTheSelection)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    EXPECT_EQ(run("perl to output", "use utf8; my ($top, $end) = @ARGV; print \"from $top to $end: 漢字\\n\";\n"), "");
    // The window's selection, in characters: 𠮷野😀 before it.
    EXPECT_EQ(host.stdOut, QStringList{"from 3 to 6: 漢字\n"});
    EXPECT_EQ(host.edits, 0);
    // A shell body on the selection: the whole selected text in capitals, the caret after it.
    host.selection = {0, uint64_t(host.text.indexOf("c")) + 1};
    EXPECT_EQ(run("shell selection",
                  "#!/bin/sh\nprintf '%s\\n%s\\n%s\\n%s\\n' \"$1\" \"$2\" \"$2\" \"$2\"\ntr a-z A-Z < \"$3\"\n"),
              "")
        << reports.join("\n").toStdString();
    EXPECT_EQ(host.text, kYoshi + "野" + kSmile + "ABC" + kSmile + "漢字");
    EXPECT_EQ(host.selection, (ZRange{uint64_t(host.text.indexOf("C")) + 1, 0}));
}

TEST_F(ScriptBlocks, ErrorCodesTimeOutsAndReports)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    const QString before = host.text;
    // -2 as the replace start: a beep, nothing changed, the script goes on.
    EXPECT_EQ(run("perl window", "print \"-2\\n0\\n0\\n0\\n\";\n"), "");
    EXPECT_EQ(host.beeps, 1);
    // Another negative code: no change, no beep.
    EXPECT_EQ(run("perl window", "print \"-5\\n0\\n0\\n0\\n\";\n"), "");
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(host.text, before);
    EXPECT_EQ(host.edits, 0);
    // Standard error is reported with the numbered listing; the reply is still used.
    EXPECT_EQ(run("perl window", "warn \"careful\\n\";\nprint \"0\\n0\\n0\\n0\\nX\";\n"), "");
    EXPECT_TRUE(reported("careful")) << reports.join("\n").toStdString();
    EXPECT_TRUE(reported("1: warn \"careful\\n\";")) << reports.join("\n").toStdString();
    EXPECT_EQ(host.text, "X" + before);
    // A "#!" body naming nothing that exists.
    reports.clear();
    EXPECT_EQ(run("shell selection", "#!/no/such/tool\necho\n"), "MorvScript.Handle");
    EXPECT_TRUE(reportedKey("Tool"));
    // A perl that sleeps past the time-out is killed.
    reports.clear();
    ZBShellConversion::setTimeoutSeconds(1);
    const QString pidFile = tree.path("pid");
    EXPECT_EQ(run("perl window", "open(my $p, '>', '" + pidFile + "') or die; print $p $$; close($p); sleep 30;\n"),
              "MorvScript.Handle");
    EXPECT_TRUE(reportedKey("Timeout")) << reports.join("\n").toStdString();
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(f.readAll().toLongLong());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    // Without a document the block cannot run.
    ZMorvScriptTask::sharedScriptTask().setTargetDocument(nullptr);
    EXPECT_EQ(run("perl window", kUpper), "MorvScript.Handle");
}

TEST_F(ScriptBlocks, MalformedRepliesAreReportedByTheirKind)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    // The range-and-replacement records of a conversion.
    struct Case {
        const char* program;
        const char* key;  // null: a result
        size_t hits;
    };
    const Case cases[] = {
        {"print \"0\\n2\\na\\x01\" . \"1\\n3\\nb\\x01\";", "Range", 0},
        {"print \"x\\ny\\n\";", "ResultForm", 0},
        {"print \"0\\n1\\na\\x01\" . \"-1\\n0\\nskipped\\x01\" . \"2\\n99\\nbeyond\\x01\";", nullptr, 1},
        {"print \"3\\n2\\na\\x01\";", "Range", 0},
    };
    const QString text = "いろは" + kSmile + "にほへと";
    for (const Case& c : cases) {
        reports.clear();
        ZBTextConversion conversion;
        ASSERT_EQ(conversion.setConversionCommand_opts(c.program, kConvPlainPerl), kConvPerlScript);
        const auto result = conversion.convertText_range_viaTop(text, {0, uint64_t(text.size())}, false);
        if (c.key) {
            EXPECT_FALSE(result) << c.program;
            EXPECT_TRUE(reportedKey(c.key)) << c.program << reports.join("\n").toStdString();
        } else {
            ASSERT_TRUE(result) << c.program;
            EXPECT_EQ(result->size(), c.hits) << c.program;
        }
    }
    // A block's reply without its two ranges.
    reports.clear();
    EXPECT_EQ(run("perl window", "print \"0\\nzero\\n\";\n"), "MorvScript.Handle");
    EXPECT_TRUE(reportedKey("ResultForm2")) << reports.join("\n").toStdString();
}
