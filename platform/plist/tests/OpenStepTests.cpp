// The old-style text reader and the reader of all three forms: what it reads, what it
// refuses (with the other readers' limits), and how the forms are told apart.
#include "PlistCodec.h"

#include <gtest/gtest.h>

namespace {

// Builds `depth` arrays one inside the other. The innermost empty array counts as the first level,
// so the loop starts at 1 and wraps depth - 1 times: nested(512) matches 512 opening parentheses,
// nested(1) is just an empty array.
PlistValue nested(int depth)
{
    PlistValue v = PlistArray{};
    for (int i = 1; i < depth; ++i)
        v = PlistArray{v};
    return v;
}

}  // namespace

TEST(PlistOpenStep, ReadsStringsDataArraysAndDictionaries)
{
    struct Case {
        const char* name;
        QByteArray text;
        PlistValue expected;
    };
    // Digits stay text in this form: the 2 in `b = 2` is expected as the string "2", not as an
    // integer. A key without a value gets its own name as value, and pairs without outer braces
    // still give a dictionary. Data holding a zero byte is built with a count, since a C string
    // would end at that byte.
    const Case cases[] = {
        {"unquoted word", "hello", "hello"},
        {"quoted with escapes", R"("a\tb\n\"q\" \\ \101 \U65e5")", "a\tb\n\"q\" \\ A \u65e5"},
        {"single quotes", "'it is'", "it is"},
        {"utf-8 text", "\"日本語 😀\"", "日本語 😀"},
        {"data", "<0fbd7761 2a>", QByteArray("\x0f\xbd\x77\x61\x2a")},
        {"empty data", "<>", QByteArray()},
        {"array with trailing comma", "(a, \"b c\", <00>,)", PlistArray{"a", "b c", QByteArray(1, '\0')}},
        {"empty array", "( )", PlistArray{}},
        {"dictionary", "{ b = 2; a = (x); \"k k\" = { }; }",
         PlistDict{{"a", PlistArray{"x"}}, {"b", "2"}, {"k k", PlistDict{}}}},
        {"comments", "/* head */ { a = 1; // line\n b = 2; }", PlistDict{{"a", "1"}, {"b", "2"}}},
        {"strings-file form", "a = 1;\n\"b\" = \"two\";", PlistDict{{"a", "1"}, {"b", "two"}}},
        {"key without value", "{ a; }", PlistDict{{"a", "a"}}},
        {"utf-8 mark", "\xEF\xBB\xBF(x)", PlistArray{"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlistReadResult r = readPlistAnyFormat(c.text);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.format, PlistFormat::OpenStep);
        EXPECT_TRUE(r.value == c.expected) << r.value.description().toStdString();
    }
    // UTF-16 with its mark is converted first.
    QByteArray utf16("\xFF\xFE", 2);
    // Low byte first, to match the mark FF FE: U+65E5 is appended as E5 65.
    for (QChar ch : QStringLiteral("(\"日本\")"))
        utf16 += char(ch.unicode() & 0xFF), utf16 += char(ch.unicode() >> 8);
    const PlistReadResult r16 = readPlistAnyFormat(utf16);
    ASSERT_TRUE(r16.ok()) << r16.error.toStdString();
    EXPECT_TRUE(r16.value == PlistValue(PlistArray{"日本"}));
}

TEST(PlistOpenStep, RefusesMalformedTextWithTheReadersLimits)
{
    struct Case {
        const char* name;
        QByteArray text;
        const char* inError;
    };
    QByteArray deep = QByteArray("(").repeated(600) + QByteArray(")").repeated(600);
    // Left unclosed on purpose: expecting "deeper" rather than "not closed" shows that the depth
    // limit stops the reader while braces are still being opened, not once the end of the text is
    // reached.
    QByteArray veryDeep = QByteArray("{a=").repeated(1000000);
    const Case cases[] = {
        {"empty", "", "empty"},
        {"only space", "  \n ", "no value"},
        {"unclosed array", "(a, b", "not closed"},
        {"missing comma", "(a b)", "\",\""},
        {"unclosed dictionary", "{ a = 1;", "not closed"},
        {"missing semicolon", "{ a = 1 }", "\";\""},
        {"missing equals", "{ a 1; }", "\"=\""},
        {"unclosed string", "\"abc", "not closed"},
        {"odd data", "<0fb>", "odd number"},
        {"bad data", "<0fzz>", "hexadecimal"},
        {"unclosed comment", "/* x", "comment"},
        {"text after the value", "(a) b", "after the end"},
        {"nul escape", "\"a\\0b\"", "NUL"},
        {"600 deep", deep, "deeper"},
        {"a million deep", veryDeep, "deeper"},
        {"bad utf-8", "(\"\xC3\x28\")", "UTF-8"},
    };
    // `inError` is a fragment of the message, enough to show that the text was refused for the
    // intended reason. The value must be null even when elements were read before the failure, as
    // in "(a, b".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlistReadResult r = readPlistAnyFormat(c.text);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.value.isNull());
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.inError))) << r.error.toStdString();
    }
    // 512 levels still read, as in the other forms.
    const QByteArray limit = QByteArray("(").repeated(512) + QByteArray(")").repeated(512);
    EXPECT_TRUE(readPlistAnyFormat(limit).value == nested(512));
}

TEST(PlistOpenStep, TheReaderOfAllFormsTellsThemApart)
{
    // The comparisons below use ==, under which true equals 1, so they check content and the
    // detected form but not the exact kind of each number.
    const PlistValue v = PlistDict{{"a", PlistArray{1, 2.5, true}}, {"d", QByteArray("xy")}};
    const PlistReadResult xml = readPlistAnyFormat(writePlist(v, PlistFormat::XML));
    EXPECT_EQ(xml.format, PlistFormat::XML);
    EXPECT_TRUE(xml.value == v);
    const PlistReadResult bin = readPlistAnyFormat(writePlist(v, PlistFormat::Binary));
    EXPECT_EQ(bin.format, PlistFormat::Binary);
    EXPECT_TRUE(bin.value == v);
    // A bare XML element is XML; "<dead beef>" is old-style data.
    EXPECT_EQ(readPlistAnyFormat("<data>AA==</data>").format, PlistFormat::XML);
    EXPECT_EQ(readPlistAnyFormat("<array/>").format, PlistFormat::XML);
    // This begins with "<" just as XML does, so the first character cannot decide the form. The
    // eight digits pair up across the space into the four bytes DE AD BE EF.
    const PlistReadResult data = readPlistAnyFormat("<dead beef>");
    EXPECT_EQ(data.format, PlistFormat::OpenStep);
    EXPECT_TRUE(data.value == PlistValue(QByteArray("\xde\xad\xbe\xef")));
    // The XML and binary reader alone still refuses old-style text.
    EXPECT_FALSE(readPlist("(a, b)").ok());
    // The old-style form is read, never written.
    QString error;
    // A refused write shows as empty bytes together with a message.
    EXPECT_TRUE(writePlist(v, PlistFormat::OpenStep, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // The codes are pinned as numbers, so reordering or renumbering the enumeration fails here.
    EXPECT_EQ(plistFormatCode(PlistFormat::OpenStep), 1);
    EXPECT_EQ(plistFormatCode(PlistFormat::XML), 100);
    EXPECT_EQ(plistFormatCode(PlistFormat::Binary), 200);
}
