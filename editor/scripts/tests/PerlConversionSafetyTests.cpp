// One-line commands through perl and natively, beside characters outside the basic plane, with
// patterns, replacements and tr lists that would run commands if perl read them as code; the
// range and output forms of perl functions; "#!" scripts run by their header's words.
#include "ScriptTestText.h"
#include "ZBTextConversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Switches the static regular expression setting for one scope. The initializer of old runs before
// the constructor body, so it holds the setting as it was before the switch, and the destructor
// puts it back on every way out, including the early return of a failed ASSERT.
struct PerlMode {
    bool old = ZBTextConversion::usesPerlRegEx();
    explicit PerlMode(bool on) { ZBTextConversion::setUsesPerlRegEx(on); }
    ~PerlMode() { ZBTextConversion::setUsesPerlRegEx(old); }
};

// Collects conversion error reports while it lives. The sink holds this object's address, so the
// object must stay where it was built, and the destructor takes the sink away before reports is
// destroyed. It sets the sink to null, not to an earlier one, so two of these should not overlap.
struct Errors {
    QStringList reports;
    Errors()
    {
        setConversionErrorSink([this](const QString& text) { reports << text; });
    }
    ~Errors() { setConversionErrorSink(nullptr); }
};

// The text with the results applied; null when the conversion failed.
std::optional<QString> applied(const QString& command, const QString& text, ZRange range, uint32_t options, bool perl)
{
    // The mode is set before the conversion exists, so that the command is both read and run under
    // it.
    PerlMode mode(perl);
    ZBTextConversion c(QStringLiteral("SafetyTest"));
    if (c.setConversionCommand_opts(command, options) == kConvNone)
        return std::nullopt;
    const auto result = c.convertText_range_viaTop(text, range, false);
    if (!result)
        return std::nullopt;
    QString out = text;
    // Replacing from the last hit to the first keeps the earlier offsets valid when a replacement
    // has another length. With hits at 2 and 5, the edit at 5 leaves 2 where it was; the other way
    // round, a longer text at 2 would shift 5. This relies on hits in ascending order.
    for (auto it = result->rbegin(); it != result->rend(); ++it) {
        // Hits count from the start of the whole text, not of the range, and must lie inside the
        // range. EXPECT is used because a failing ASSERT returns without a value, which this
        // function cannot do.
        EXPECT_GE(it->range.location, range.location) << command.toStdString();
        EXPECT_LE(it->range.end(), range.end()) << command.toStdString();
        out.replace(qsizetype(it->range.location), qsizetype(it->range.length), it->replacement);
    }
    return out;
}

}  // namespace

TEST(PerlConversionOffsets, AstralCharactersBeforeInsideAndAfterTheRange)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    // The range is the middle part "[...]" (brackets excluded); 😀 and 𠮷 sit on every side.
    struct Case {
        QString command;
        QString middle;    // inside the range
        QString expected;  // the middle after the command
    };
    const QString x = QStringLiteral("x");
    // In the second case the dot must take 😀 as one character; half of its surrogate pair in $1
    // would break the text.
    const Case cases[] = {
        {"s/x/Y/", "b" + kSmile + "x" + kYoshi + "x", "b" + kSmile + "Y" + kYoshi + "Y"},
        {"s/" + kYoshi + "(.)/<$1>/", "a" + kYoshi + kSmile + "x", "a<" + kSmile + ">x"},
        {"s/(.)x/$1$1/", kSmile + "x" + "漢x", kSmile + kSmile + "漢漢"},
        {"tr/x/Y/", kYoshi + "x" + kSmile + "x", kYoshi + "Y" + kSmile + "Y"},
        {"y/a-c/A-C/", "a" + kSmile + "b" + kYoshi + "c", "A" + kSmile + "B" + kYoshi + "C"},
    };
    // This prefix is 9 UTF-16 units but 7 code points, so a start passed on in the wrong unit
    // lands two places off. The x characters here and in the suffix would turn into Y if a command
    // reached beyond the range.
    const QString before = "a" + kSmile + "bx" + kYoshi + "x[";
    const QString after = "]x" + kSmile + "x" + kYoshi + "x";
    for (const Case& c : cases) {
        const QString text = before + c.middle + after;
        // Ranges are in UTF-16 units, as QString counts them.
        const ZRange range{uint64_t(before.size()), uint64_t(c.middle.size())};
        for (bool perl : {true, false}) {
            const auto out = applied(c.command, text, range, kConvRepeat, perl);
            ASSERT_TRUE(out) << c.command.toStdString() << (perl ? " perl" : " native");
            EXPECT_EQ(out->toStdString(), (before + c.expected + after).toStdString())
                << c.command.toStdString() << (perl ? " perl" : " native");
        }
    }
    // The first match only, without repeat, is the one inside the range.
    const QString text = before + "x" + kSmile + "x" + after;
    // The 3 units are "x" and the two halves of 😀, so the second x lies outside. With options 0
    // there is no kConvRepeat, and the x characters in the prefix must not count as the first
    // match.
    const auto once = applied("s/x/Y/", text, {uint64_t(before.size()), 3}, 0, true);
    ASSERT_TRUE(once);
    EXPECT_EQ(*once, before + "Y" + kSmile + "x" + after);
}

TEST(PerlConversionSafety, PatternsAndReplacementsAreDataNotCode)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    // Some of these commands may fail to convert, which the test allows; their reports are
    // collected here.
    Errors errors;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString oldDir = QDir::currentPath();
    // "touch x" names a relative file, so the temporary folder becomes the current one and a
    // command that did run would show as x in it.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The first two are perl's code blocks inside a pattern. The other three run code when perl
    // interpolates a string: through an array, through a reference, and in a subscript.
    const QString hostile[] = {
        "(?{ system 'touch x' })", "(??{ system 'touch x' })", "@{[ `touch x` ]}",
        "${\\ system 'touch x'}",  "$a[system 'touch x']",
    };
    // The text holds the three interpolating forms word for word, so they also occur as plain
    // characters of the input. 漢字 at the start is what the replacement commands look for.
    const QString text = QStringLiteral("漢字 @{[ `touch x` ]} と $a[system 'touch x'] の ${\\ system 'touch x'} 文");
    const ZRange all{0, uint64_t(text.size())};
    for (const QString& h : hostile) {
        for (bool perl : {true, false}) {
            // As the find text of a grep find and replace, and as the replacement.
            const QString asPattern = makeGrepCommand(h, nullptr, 0, false);
            const QString replacement = QStringLiteral("R");
            const QString asFindReplace = makeGrepCommand(h, &replacement, 0, false);
            const QString find = QStringLiteral("漢字");
            const QString asReplacement = makeGrepCommand(find, &h, 0, false);
            ASSERT_FALSE(asReplacement.isNull());
            // A pattern may give no command at all, so a null one is skipped. The results are
            // dropped too: what counts is the check for the file x further down.
            for (const QString& command : {asPattern, asFindReplace})
                if (!command.isNull())
                    applied(command, text, all, kConvOneLineOnly, perl);
            // A replacement is its text (perl's "\ " being a space).
            const auto out = applied(asReplacement, text, all, kConvOneLineOnly, perl);
            ASSERT_TRUE(out) << h.toStdString();
            EXPECT_EQ(out->toStdString(), QString(text).replace(0, 2, QString(h).replace("\\ ", " ")).toStdString())
                << h.toStdString();
            // The same as Conversion menu commands.
            applied("s/" + h + "/R/", text, all, kConvRepeat, perl);
            applied("s/文/" + h + "/", text, all, kConvRepeat, perl);
            applied("tr/" + h + "/R/", text, all, kConvRepeat, perl);
            applied("tr/a/" + h + "/", text, all, kConvRepeat, perl);
            // The file is not removed between rounds, so once a command has run, the later rounds
            // fail as well; the first report names the form and mode to look at.
            EXPECT_FALSE(QFileInfo::exists(dir.filePath("x"))) << h.toStdString() << (perl ? " perl" : " native");
        }
    }
    // A pattern that reads as a pattern matches as one: "$a[...]" is an end of line, a letter
    // and a class, so it finds nothing here; "@{[" matches its own characters.
    const auto literal = applied("s/@\\{\\[ `touch x` \\]\\}/R/", text, all, kConvRepeat, true);
    ASSERT_TRUE(literal);
    EXPECT_EQ(*literal, QString(text).replace("@{[ `touch x` ]}", "R"));
    // Only a written "e" evaluates the replacement.
    const auto evaluated = applied("s/(漢)字/uc('k') . length($1)/e", text, all, 0, true);
    ASSERT_TRUE(evaluated);
    // uc gives "K" and length gives 1 because $1 is one character; counted in UTF-8 bytes, 漢 would
    // give 3. The space is the one that follows 漢字 in the text.
    EXPECT_TRUE(evaluated->startsWith("K1 "));
    QDir::setCurrent(oldDir);
}

TEST(PerlConversionSafety, ReplacementsExpandByPerlsRules)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    struct Case {
        const char* command;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"s/(\\w+) (\\w+)/$2 ${1}!/", "hello world", "world hello!"},
        {"s/(\\w+)/\\u$1/", "hello", "Hello"},
        {"s/(\\w+) (\\w+)/\\U$1\\E $2/", "hello world", "HELLO world"},
        {"s/(\\w+)/\\L\\u$1/", "HELLO", "Hello"},
        {"s/o/[$&]/", "foo", "f[o]o"},
        {"s/ /\\t\\n/", "a b", "a\t\nb"},
        {"s/b/\\x{263A}\\x41/", "abc", "a☺Ac"},
        {"s/b/\\\\\\$1\\@x/", "abc", "a\\$1@xc"},
        {"s/(b)|(z)/[$2]/", "abc", "a[]c"},
        {"s/の/$9/", "日本の", "日本"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // With options 0 only the first match changes, which is why "foo" becomes "f[o]o" with its
        // last o untouched.
        const auto out = applied(QString::fromUtf8(c.command), text, {0, uint64_t(text.size())}, 0, true);
        ASSERT_TRUE(out) << c.command;
        EXPECT_EQ(out->toStdString(), std::string(c.expected)) << c.command;
    }
    // A "$" or backslash written as an escape stays that character in the native template too.
    EXPECT_EQ(ZBRegExConversion::rewriteTemplate("\\x241"), "\\$1");
    // "\x5c" is a backslash and the n after it a plain letter. The template must therefore keep an
    // escaped backslash and an n, since a bare "\n" would become a line break.
    EXPECT_EQ(ZBRegExConversion::rewriteTemplate("\\x5cn"), "\\\\n");
    for (bool perl : {true, false}) {
        // The pattern has a group, so a "$1" left active would put "b" into the result instead of
        // the two characters "$1".
        const auto out = applied("s/(b)/\\x241\\x5cn/", "abc", {0, 3}, 0, perl);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, "a$1\\nc") << (perl ? "perl" : "native");
    }
}

TEST(PerlConversionSafety, TransliterationsGivePerlsOwnResults)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    // perl itself runs each tr on the text; the table must agree through perl and natively.
    auto perlTr = [](const QString& search, const QString& replace, const QString& flags, const QString& text) {
        QProcess p;
        // With -CSDA perl reads its arguments and standard streams as UTF-8, and the undefined $/
        // makes it read the whole input at once. The lists go into the source of an eval because
        // tr does not interpolate variables. The closing 1 keeps a tr that changed nothing, and so
        // returned 0, from reaching die.
        p.start("/usr/bin/perl",
                {"-CSDA", "-e",
                 "local $/; my $t = <STDIN>; eval \"\\$t =~ tr/$ARGV[0]/$ARGV[1]/$ARGV[2]; 1\" or die $@; print $t;",
                 search, replace, flags});
        p.write(text.toUtf8());
        // perl reads up to the end of its input, so the channel has to be closed before the wait,
        // or perl would still be reading when the ten seconds are over.
        p.closeWriteChannel();
        p.waitForFinished(10000);
        // A tr that perl cannot compile dies with a message here, so a bad case shows up as such
        // and not as a wrong table.
        EXPECT_TRUE(p.readAllStandardError().isEmpty()) << search.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    struct Case {
        QString search, replace, flags;
    };
    // Short lists follow perl: "abc" to "x" with d deletes b and c, while an empty list without d
    // leaves the text as it is. "a\-z" is the three characters a, - and z, not a range. In "x𠮷"
    // the second place is the whole kanji, not half of its pair.
    const Case cases[] = {
        // clang-format off
        {"a-c", "A-C", ""},
        {"a-c", "", "d"},
        {"abc", "x", "d"},
        {"a", "_", "c"},
        {"a-z", "_", "c"},
        {"a-z", "", "cd"},
        {"^a", "x", ""},
        {"$a", "@", ""},
        {"@$", "ab", ""},
        {"[]", "<>", ""},
        {"\\\\", "|", ""},
        {"\\/", "|", ""},
        {"a\\-z", "123", ""},
        {"ぁ-ん", "ァ-ン", ""},
        {kSmile, "!", ""},
        {"x" + kYoshi, "y吉", ""},
        {"abc", "", ""},
        // clang-format on
    };
    // With the c flag the emoji, the kanji and the final line break are each one character outside
    // the list, so each must give a single "_".
    const QString text = QStringLiteral("abc ^$@ [x] \\/ a-z ひらがな ") + kSmile + kYoshi + QStringLiteral(" xyz\n");
    for (const Case& c : cases) {
        const QString expected = perlTr(c.search, c.replace, c.flags, text);
        const QString command = "tr/" + c.search + "/" + c.replace + "/" + c.flags;
        for (bool perl : {true, false}) {
            const auto out = applied(command, text, {0, uint64_t(text.size())}, kConvRepeat, perl);
            ASSERT_TRUE(out) << command.toStdString();
            EXPECT_EQ(out->toStdString(), expected.toStdString())
                << command.toStdString() << (perl ? " perl" : " native");
        }
    }
}

TEST(PerlConversionForms, RangeAndOutputFormsCountCodePoints)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    Errors errors;
    // 𠮷 is code point 3 but starts at unit 4, and c is code point 4 at unit 6. The range {4, 6}
    // used below covers "𠮷cd😀", which a script sees as 3 to 7.
    const QString text = kSmile + "ab" + kYoshi + "cd" + kSmile + "ef";
    // The function gets the range in code points and answers in code points.
    {
        ZBTextConversion c;
        const QString function = "#!! sub Perl_Sub($$$) { my ($t, $e, $s) = @_; my $i = index($s, 'c');"
                                 " return ($i, $i + 2, $i + 2, $i + 2, uc(substr($s, $i, 2)) . substr($s, $t, 1)); }\n";
        ASSERT_EQ(c.setConversionCommand_opts(function, kConvThreeArgFunction), kConvFunction);
        ZRange rep, sel;
        // The start value 99 shows that success writes 0 and does not just leave the variable
        // alone.
        int64_t code = 99;
        const QString* t = &text;
        const auto out = c.processText_file_argRng_repRng_selRng_errCode(t, QString(), {4, 6}, &rep, &sel, &code);
        ASSERT_TRUE(out);
        EXPECT_EQ(code, 0);
        // The script finds c at code point 4 and answers 4 to 6 for the replacement, which is
        // units 6 to 8. The selection 6 to 6 becomes an empty range at unit 8.
        EXPECT_EQ(rep, (ZRange{uint64_t(text.indexOf("cd")), 2}));
        EXPECT_EQ(sel, (ZRange{uint64_t(text.indexOf("cd")) + 2, 0}));
        EXPECT_EQ(*out, "CD" + kYoshi);
    }
    {
        // A negative start is an error code for the caller.
        ZBTextConversion c;
        ASSERT_EQ(
            c.setConversionCommand_opts("#!! sub Perl_Sub($$$) { return (-2, 0, 0, 0, ''); }\n", kConvThreeArgFunction),
            kConvFunction);
        ZRange rep, sel;
        int64_t code = 0;
        // The call still succeeds, with an empty text, so a caller must look at the code as well
        // as at the result.
        ASSERT_TRUE(c.processText_file_argRng_repRng_selRng_errCode(&text, QString(), {0, 1}, &rep, &sel, &code));
        EXPECT_EQ(code, -2);
        EXPECT_EQ(rep, (ZRange{0, 0}));
    }
    {
        // The output form prints the function's value whole; the file is "FilePath".
        QTemporaryDir dir;
        const QString path = dir.filePath("body.tex");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        ZBTextConversion c;
        ASSERT_EQ(c.setConversionCommand_opts("#!! sub Perl_Sub($$$) { my ($t, $e, $s) = @_; "
                                              "return substr($s, $t, $e - $t) . '|' . $ENV{FilePath}; }\n",
                                              kConvThreeArgFunction | kConvOutputFunction),
                  kConvFunction);
        const auto out =
            c.processText_file_argRng_repRng_selRng_errCode(&text, path, {4, 6}, nullptr, nullptr, nullptr);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, kYoshi + "cd" + kSmile + "|" + path);
        // The variable is there for the script, but this process must not be left with it after
        // the call.
        EXPECT_TRUE(qgetenv("FilePath").isEmpty());
        // Without a text the program reads the file itself.
        const auto fromFile =
            c.processText_file_argRng_repRng_selRng_errCode(nullptr, path, {0, 3}, nullptr, nullptr, nullptr);
        ASSERT_TRUE(fromFile);
        // "😀ab" is three code points but four units, so with no text given the length 3 counts
        // code points.
        EXPECT_EQ(*fromFile, kSmile + "ab|" + path);
        // A file whose name reads as a command to perl's two-argument open is only read.
        const QString odd = dir.filePath("touch made |");
        ASSERT_TRUE(QFile::copy(path, odd));
        const QString oldDir = QDir::currentPath();
        // The check for "made" looks in this folder, so a relative name has to land here.
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        const auto fromOdd =
            c.processText_file_argRng_repRng_selRng_errCode(nullptr, odd, {0, 3}, nullptr, nullptr, nullptr);
        // Restored before the next ASSERT, which would leave the function on failure.
        QDir::setCurrent(oldDir);
        ASSERT_TRUE(fromOdd);
        EXPECT_EQ(*fromOdd, kSmile + "ab|" + odd);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("made")));
    }
    {
        // A reply without its two ranges.
        errors.reports.clear();
        ZBTextConversion c;
        ASSERT_EQ(c.setConversionCommand_opts("print 'oops';", kConvPlainPerl), kConvPerlScript);
        ZRange rep, sel;
        int64_t code = 0;
        // "oops" holds no numbers to read as ranges, so the call fails and the reply is quoted in
        // the report.
        EXPECT_FALSE(c.processText_file_argRng_repRng_selRng_errCode(&text, QString(), {0, 1}, &rep, &sel, &code));
        ASSERT_FALSE(errors.reports.isEmpty());
        EXPECT_TRUE(errors.reports.back().contains("oops"));
    }
    {
        // Native conversions have no such form.
        PerlMode native(false);
        ZBTextConversion c;
        // The command itself is accepted; only this way of running it is refused, so the failure
        // belongs to the call below.
        ASSERT_EQ(c.setConversionCommand_opts("s/a/b/", 0), kConvSubstitute);
        EXPECT_FALSE(
            c.processText_file_argRng_repRng_selRng_errCode(&text, QString(), {0, 1}, nullptr, nullptr, nullptr));
    }
}

TEST(PerlConversionForms, ShebangScriptsRunTheirHeadersWords)
{
    // に is code point 4 but unit 5, because 😀 before it takes two units.
    const QString text = "いろは" + kSmile + "にほへと";
    struct Case {
        const char* tool;
        QString script;
    };
    // Each script prints its start, the start plus one, and an X ended by the character 1, which
    // is the reply form for one hit. The shell and ruby versions show that the form does not
    // depend on perl.
    const Case cases[] = {
        {"/usr/bin/perl", "#!/usr/bin/perl -w\nmy ($t, $e) = @ARGV; print \"$t\\n\", $t + 1, \"\\nX\\x01\";\n"},
        {"/usr/bin/ruby", "#!/usr/bin/env ruby\nt = ARGV[0].to_i\nprint \"#{t}\\n#{t + 1}\\nX\\u0001\"\n"},
        {"/bin/sh", "#!/bin/sh\nprintf '%s\\n%s\\nX\\001' \"$1\" \"$(($1 + 1))\"\n"},
    };
    for (const Case& c : cases) {
        // A tool that is not installed is passed over without a skip message.
        if (!QFileInfo::exists(c.tool))
            continue;
        ZBTextConversion conv;
        ASSERT_EQ(conv.setConversionCommand_opts(c.script, 0), kConvShebang) << c.tool;
        // The script gets code points: the start 4 is "に" after 😀.
        const auto result = conv.convertText_range_viaTop(text, {5, 2}, false);
        ASSERT_TRUE(result) << c.tool;
        ASSERT_EQ(result->size(), 1u) << c.tool;
        // The script answers 4 to 5 in code points, which comes back as unit 5 with length 1,
        // although the range given covered two characters.
        EXPECT_EQ(result->front(), (ZConversionHit{{5, 1}, "X"})) << c.tool;
    }
}
