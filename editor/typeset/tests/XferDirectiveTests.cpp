// The walk of sources into the transfer file: one row per directive and error, with the bytes
// written and the line records the book keeps.
#include "XferTestSupport.h"

#include "ZBXferDirectives.h"

#include <QDateTime>

using namespace zxfer;

namespace {

// One source text with what the transfer must make of it. A row has either output and lines, or a
// null output with an error key and offset.
struct DirectiveRow {
    const char* name;
    const char* input;
    const char* output;  // null: the transfer fails
    // Expected line records in source order: n for n lines in a row that are written, -n for n
    // lines that are left out. "a\n% c\n%d\nb\n" gives {1, -2, 1}.
    std::vector<int64_t> lines;
    const char* errorKey = nullptr;
    // Counted in characters from the start of the input.
    int64_t errorOffset = -1;
};

// The error offset is the start of the line at fault. In "beginliteral without end" that is the
// end of the text: 15 characters for the first line and 3 for "%a\n" make 18. An unclosed
// begincomment reports its opening line instead, hence 0. A comment on a last line without a line
// end still leaves an empty line, so "x\n%#a" becomes "x\n\n".
const DirectiveRow kRows[] = {
    // clang-format off
    {"plain lines", "a\nb\n", "a\nb\n", {2}},
    {"a text without line end gets one", "a", "a\n", {1}},
    {"CR LF is one line end", "a\r\nb\r\n", "a\r\nb\r\n", {2}},
    {"a run of comment lines is one record", "a\n% c\n%d\nb\n", "a\nb\n", {1, -2, 1}},
    {"a capital after %# is a comment", "%#Abc\nx\n", "x\n", {-1, 1}},
    {"a short directive on the last line is a comment", "x\n%#a", "x\n\n", {1, -1}},
    {"an unknown keyword", "x\n%#includex foo\n", nullptr, {}, "Xfer.CommandForm", 2},
    {"noautoinclude", "%#noautoinclude\nx\n", "x\n", {-1, 1}},
    {"format", "%#format  platex \nx\n", "x\n", {-1, 1}},
    {"viadisk", "%#viadisk\nx\n", "x\n", {-1, 1}},
    {"comment drops the next line", "%#comment\nhidden\nx\n", "x\n", {-2, 1}},
    {"comment before an empty line", "%#comment\n\nx\n", nullptr, {}, "Xfer.OneLine", 0},
    {"comment on the last line", "x\n%#comment\n", nullptr, {}, "Xfer.OneLine", 2},
    {"begincomment", "%#begincomment\na\n%#endcomment\nx\n", "x\n", {-3, 1}},
    {"begincomment without end", "%#begincomment\na\n", nullptr, {}, "Xfer.BegComment", 0},
    {"begincomment around an unknown directive", "%#begincomment\n%#bogus\n%#endcomment\n", nullptr, {},
     "Xfer.CommandForm", 15},
    {"endcomment outside", "x\n%#endcomment\n", nullptr, {}, "Xfer.EndComment", 2},
    {"literal keeps a comment line", "%#literal\n% kept\nx\n", "% kept\nx\n", {-1, 1, 1}},
    {"literal on the last line has no effect", "x\n%#literal", "x\n\n", {1, -1}},
    {"beginliteral", "%#beginliteral\n%a\n%b\n%#endliteral\nx\n", "%a\n%b\nx\n", {-1, 2, -1, 1}},
    {"beginliteral without end", "%#beginliteral\n%a\n", nullptr, {}, "Xfer.BegLiteral", 18},
    {"beginliteral ended by another directive", "%#beginliteral\n%a\n%#endcomment\n", nullptr, {},
     "Xfer.BegLiteral", 18},
    {"endliteral outside", "%#endliteral\n", nullptr, {}, "Xfer.EndLiteral", 0},
    {"unixfilename", "%#unixfilename\n%path\nx\n", "%path\nx\n", {-1, 1, 1}},
    {"beginunixfilename", "%#beginunixfilename\n%p\n%#endunixfilename\n", "%p\n", {-1, 1, -1}},
    {"beginunixfilename without end", "%#beginunixfilename\n%p\n", nullptr, {}, "Xfer.BegUnixName", 23},
    {"endunixfilename outside", "%#endunixfilename\n", nullptr, {}, "Xfer.EndUnixName", 0},
    {"command without input line", "%#command\n\\relax\n", nullptr, {}, "Xfer.Command", 10},
    {"begincommand with a plain line", "%#begincommand\n% fine\nno\n%#endcommand\n", nullptr, {},
     "Xfer.Command", 22},
    {"endcommand outside", "%#endcommand\n", nullptr, {}, "Xfer.EndCommand", 0},
    {"include without name", "x\n%#include   \n", nullptr, {}, "Xfer.InclName", 2},
    {"input line without name", "%#command\n\\input\n", nullptr, {}, "Xfer.InclName", 10},
    {"style directives are dropped", "%#usefontdirective\n%#stopsizedirective\nx\n", "x\n", {-1, -1, 1}},
    // clang-format on
};

// GoogleTest finds this function through the namespace of DirectiveRow, so the two must stay
// together. A failure then names the row instead of dumping the bytes of the struct.
void PrintTo(const DirectiveRow& row, std::ostream* os)
{
    *os << row.name;
}

class DirectiveTable : public ::testing::TestWithParam<DirectiveRow> {};

}  // namespace

TEST_P(DirectiveTable, WritesTheBytesAndRecords)
{
    const DirectiveRow& row = GetParam();
    XferFixture fx;
    // Uses the defaults of the fixture: styles are transferred and the encoding is UTF-8, so the
    // output can be compared with the literals byte for byte.
    const std::optional<QByteArray> out = fx.transfer(QString::fromUtf8(row.input));
    if (row.output) {
        ASSERT_TRUE(out.has_value()) << fx.result.bookErr().key.toStdString();
        EXPECT_EQ(*out, QByteArray(row.output));
        EXPECT_EQ(fx.lines(), row.lines);
        // The key must be null, not just unused: a transfer that succeeds leaves no error behind
        // in the result.
        EXPECT_TRUE(fx.result.bookErr().key.isNull());
    } else {
        EXPECT_FALSE(out.has_value());
        EXPECT_EQ(fx.result.bookErr().key, QString::fromLatin1(row.errorKey));
        // No row opens another file, so the error always lies in text 0 and the offset counts from
        // the start of the row's input.
        EXPECT_EQ(fx.result.bookErr().text, 0);
        EXPECT_EQ(fx.result.bookErr().offs, row.errorOffset);
    }
}

INSTANTIATE_TEST_SUITE_P(Xfer, DirectiveTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<DirectiveRow>& row) {
                             std::string s;
                             // Test names may hold only letters, digits and underscores, so "CR LF
                             // is one line end" becomes CR_LF_is_one_line_end. Two rows whose
                             // names differ only in other characters would collide. The cast is
                             // needed because isalnum is undefined for negative char values.
                             for (const char* p = row.param.name; *p; ++p)
                                 s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return s;
                         });

TEST(XferDirectives, KeywordsAndDirectiveLines)
{
    // The lines start at 0, 12, 22 and 25: the first has 11 characters and a line end, the second
    // 9 and a line end, the third 2 and a line end.
    const QString text = QStringLiteral("%#include a\n%#Include\n%#\n%#filedate");
    // The length 9 covers "%#include" up to the end of the keyword and more would be allowed, as
    // the whole line is passed in the loop below.
    EXPECT_EQ(transferDirectiveAtLine(text, 0, 9), int(kXferInclude));
    EXPECT_EQ(transferDirectiveAtLine(text, 12, 9), -1);  // "%#Include"
    EXPECT_EQ(transferDirectiveAtLine(text, 22, 2), -1);  // too short
    EXPECT_TRUE(isTransferDirectiveLine(text, 0));
    EXPECT_FALSE(isTransferDirectiveLine(text, 12));
    EXPECT_FALSE(isTransferDirectiveLine(text, 22));
    EXPECT_TRUE(isTransferDirectiveLine(text, 25));
    // Each keyword must lead back to its own index. This catches a table whose order differs from
    // the enum, and a keyword that is mistaken for a shorter one it begins with.
    for (int i = 0; i < kXferDirectiveCount; ++i) {
        const QString line = "%#" + transferDirectiveKeyword(i);
        EXPECT_EQ(transferDirectiveAtLine(line, 0, uint64_t(line.size())), i) << line.toStdString();
    }
}

TEST(XferDirectives, FirstFormatDirectiveCountsAndNoAutoIncludeIsNoted)
{
    XferFixture fx;
    // The blanks and the tab around the name are not part of it, and the second format line does
    // not replace the first.
    ASSERT_TRUE(fx.transfer(QStringLiteral("%#format \tplatex \n%#format uplatex\n%#noautoinclude\nx\n")));
    EXPECT_EQ(fx.result.formatDirective(), QStringLiteral("platex"));
    EXPECT_TRUE(fx.result.noAutoIncludeDirective());

    // The counterpart: without the directives the format is null rather than empty, and the flag
    // stays off.
    XferFixture none;
    ASSERT_TRUE(none.transfer(QStringLiteral("x\n")));
    EXPECT_TRUE(none.result.formatDirective().isNull());
    EXPECT_FALSE(none.result.noAutoIncludeDirective());
}

// The date line ends with a line end: the source line after it stays a line of its own, and
// its digits do not extend \year.
TEST(XferDirectives, FileDateLineEndsItsLine)
{
    XferFixture fx;
    // The date comes from the modification time of the job file, so it is set after this write,
    // which would otherwise move it to the present.
    writeFile(fx.jobFile->filePath(), "%#filedate\n2026\n");
    {
        QFile f(fx.jobFile->filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // \time in TeX counts minutes since midnight: 5:06 is 5 * 60 + 6 = 306.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2025, 3, 4), QTime(5, 6)), QFileDevice::FileModificationTime));
    }
    const std::optional<QByteArray> out = fx.transfer(QStringLiteral("%#filedate\n2026\n"));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, QByteArray("\\time306 \\day4 \\month3 \\year2025\n2026\n"));
    // Two records of one line each. The date line is generated, so it is not joined with the
    // copied line after it.
    EXPECT_EQ(fx.lines(), (std::vector<int64_t>{1, 1}));
    // The second source line maps to the second transfer line.
    int64_t section = -1, line = -1;
    fx.book->texLineToSectionLine(2, &section, &line);
    EXPECT_EQ(section, 0);
    EXPECT_EQ(line, 1);

    // On the last line without a line end the date line is the text's last line.
    const std::optional<QByteArray> last = fx.transfer(QStringLiteral("x\n%#filedate"));
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, QByteArray("x\n\\time306 \\day4 \\month3 \\year2025\n"));
}

TEST(XferDirectives, LiteralLinesAreWrittenInTheTransferEncodingOrLeftOut)
{
    XferFixture fx;
    // Shift-JIS holds the kana; the emoji line vanishes without a message.
    const QString text = QStringLiteral("%#literal\n%かな\n%#literal\n%\U0001F600\n%#unixfilename\n%かな\nx\n");
    const std::optional<QByteArray> out = fx.transfer(text, kJobTransfersStyles, kCFStringEncodingDOSJapanese);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, QByteArray("%\x82\xa9\x82\xc8\n%\xe3\x81\x8b\xe3\x81\xaa\nx\n"));
    EXPECT_TRUE(fx.result.bookErr().key.isNull());
}

TEST(XferDirectives, StyleMaskDirectivesFollowTheJobFlag)
{
    // The text after the directive is bold, yet no face code is written, because the directive
    // switches the styles off although the job asks for them.
    const ZStyledText bold = StyledText().add("%#stopstylepictdirective\n").add("b\n", 1).value();
    XferFixture fx;
    EXPECT_EQ(*fx.transfer(bold), QByteArray("b\n"));
    const ZStyledText reset =
        StyledText().add("%#stopstylepictdirective\n%#resetstylepictdirective\n").add("b\n", 1).value();
    // After the reset the job's own setting counts again. The bold run includes the line end, so
    // the closing code comes after it.
    EXPECT_EQ(*fx.transfer(reset), QByteArray("{\\ZTeXBEGFace{B}b\n\\ZTeXENDFace}"));
}

TEST(XferDirectives, AutoIncludeLineIsWalkedFirst)
{
    XferFixture fx;
    const std::optional<QByteArray> out =
        fx.transfer(ZStyledText{QStringLiteral("x\ny\n"), nullptr}, kJobTransfersStyles | kJobAutoInclude);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, QByteArray("\\input ZShellTeXAutoInclude\nx\ny\n"));
    // The generated \input line has a record of its own, ahead of the two source lines. Without it
    // the line numbers of the source would be off by one.
    EXPECT_EQ(fx.lines(), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(fx.book->hasAutoInclude());
}
