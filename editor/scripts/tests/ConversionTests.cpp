// Text conversions: command forms, native regular expressions and transliterations, and the
// perl programs run by the installed perl on real Japanese text.
#include "ZBTextConversion.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Collects conversion errors for as long as it lives. The sink holds a pointer to this object, so
// the destructor has to take it off again.
struct ErrorLog {
    QStringList reports;
    ErrorLog()
    {
        setConversionErrorSink([this](const QString& text) { reports << text; });
    }
    ~ErrorLog() { setConversionErrorSink(nullptr); }
    bool has(const QString& part) const
    {
        for (const QString& r : reports)
            if (r.contains(part))
                return true;
        return false;
    }
};

// Switches the perl mode for one scope. The initializer of old runs before the constructor body,
// so it holds the mode from before the switch.
struct PerlRegEx {
    bool old = ZBTextConversion::usesPerlRegEx();
    explicit PerlRegEx(bool on) { ZBTextConversion::setUsesPerlRegEx(on); }
    ~PerlRegEx() { ZBTextConversion::setUsesPerlRegEx(old); }
};

// Runs one command in the given mode and returns its hits. The range {0, 0} stands for the whole
// text, counted in UTF-16 units. A failed conversion is recorded as a test failure and gives an
// empty result, so the caller can go on.
ZConversionResult run(const QString& command, const QString& text, uint32_t options, bool perl, ZRange range = {0, 0})
{
    PerlRegEx mode(perl);
    ZBTextConversion c(QStringLiteral("Test"));
    EXPECT_NE(c.setConversionCommand_opts(command, options), kConvNone) << command.toStdString();
    if (range == ZRange{0, 0})
        range = {0, uint64_t(text.size())};
    auto result = c.convertText_range_viaTop(text, range, false);
    EXPECT_TRUE(result.has_value()) << command.toStdString();
    return result.value_or(ZConversionResult{});
}

}  // namespace

TEST(ConversionCommands, KindsSlashesAndGrepCommands)
{
    ErrorLog log;
    EXPECT_EQ(conversionKindOfCommand("m/a/", 0), kConvMatch);
    EXPECT_EQ(conversionKindOfCommand("/a/", 0), kConvMatch);
    EXPECT_EQ(conversionKindOfCommand("s/a/b/", 0), kConvSubstitute);
    EXPECT_EQ(conversionKindOfCommand("y/a/b/", 0), kConvTransliterate);
    EXPECT_EQ(conversionKindOfCommand("#!/bin/sh\n", 0), kConvShebang);
    EXPECT_EQ(conversionKindOfCommand("#!/bin/sh\n", kConvOneLineOnly), kConvNone);
    EXPECT_EQ(conversionKindOfCommand("#!! sub Perl_Sub($$)\n", 0), kConvFunction);
    // The same function text is accepted without the option; with it, the two-argument prototype
    // is refused and reported.
    EXPECT_EQ(conversionKindOfCommand("#!! sub Perl_Sub($$)\n", kConvThreeArgFunction), kConvBadFunction);
    // The three-argument form's message, as the resources word it (or its key without them).
    EXPECT_TRUE(log.has("Perl_Sub($$$)") || log.has("Function3"));

    // A slash after one backslash does not split; after two it does.
    EXPECT_FALSE(grepPatternIsValid("a\\/b"));
    EXPECT_TRUE(grepPatternIsValid("a\\\\/b"));
    // The text is x\/y/z: the slash at index 2 follows a backslash and is passed over, so the one
    // at index 4 is found.
    EXPECT_EQ(findUnescaped("x\\/y/z", 0, "/"), 4);
    // The first bracket gains a backslash; the second already has one and is not escaped twice.
    EXPECT_EQ(escapeUnescaped("a[b\\[c]", "["), "a\\[b\\[c]");

    const QString repl = "感じ";
    // A null replacement gives a match, a pointer to one a substitution. Bits 0x1 and 0x4 together
    // give the leading \b and the i flag; 0x2 puts \b behind the word.
    EXPECT_EQ(makeGrepCommand("漢字", nullptr, 0x1 | 0x4, false), "m/\\b漢字/i");
    EXPECT_EQ(makeGrepCommand("漢字", &repl, 0x2, false), "s/漢字\\b/感じ/");
    // The refused function above has left a report, which would spoil the count of three below.
    log.reports.clear();
    EXPECT_TRUE(makeGrepCommand("a/b", nullptr, 0, true).isNull());
    // A backslash in last place would escape the slash that closes the command.
    EXPECT_TRUE(makeGrepCommand("ab\\", nullptr, 0, true).isNull());
    EXPECT_TRUE(makeGrepCommand("", nullptr, 0, true).isNull());
    EXPECT_TRUE(log.has("Slash") || log.reports.size() == 3);
    EXPECT_EQ(log.reports.size(), 3);
    log.reports.clear();
    // With false as the last argument the same refusal gives null but no report.
    EXPECT_TRUE(makeGrepCommand("a/b", nullptr, 0, false).isNull());
    EXPECT_TRUE(log.reports.isEmpty());
}

TEST(ConversionCommands, FormatErrorsNameTheAllowedForms)
{
    ErrorLog log;
    PerlRegEx native(false);
    ZBTextConversion c;
    // A match from a menu that repeats is not allowed; native commands take no written flags.
    EXPECT_EQ(c.setConversionCommand_opts("m/a/", kConvRepeat), kConvNone);
    ASSERT_FALSE(log.reports.isEmpty());
    EXPECT_TRUE(log.reports.back().contains("s///, tr///"));
    EXPECT_FALSE(log.reports.back().contains("m//"));
    EXPECT_EQ(c.setConversionCommand_opts("m/a/", kConvOneLineOnly), kConvMatch);
    EXPECT_TRUE(c.isNative());
    EXPECT_EQ(c.setConversionCommand_opts("s/a/b/i", kConvRepeat), kConvNone);
    EXPECT_EQ(c.setConversionCommand_opts("s/a/b/", kConvRepeat), kConvSubstitute);
    EXPECT_TRUE(c.isNative());
    // The e flag is the exception among written flags: the command is accepted but is no longer
    // native, as its replacement is code to evaluate.
    EXPECT_EQ(c.setConversionCommand_opts("s/a/1+1/e", kConvRepeat), kConvSubstitute);
    EXPECT_FALSE(c.isNative());
    // The open group is found when the command is set, before any text is converted.
    EXPECT_EQ(c.setConversionCommand_opts("s/(/x/", kConvRepeat), kConvNone);
    EXPECT_TRUE(log.reports.back().contains("U_REGEX") || log.reports.back().contains("not valid"));
}

TEST(NativeConversions, RegularExpressionsOverJapaneseText)
{
    const QString text = "漢字かな交じり文の漢字と𠮷野家の漢字";
    const ZConversionResult all = run("s/漢字/感じ/", text, kConvRepeat, false);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (ZConversionHit{{0, 2}, "感じ"}));
    // The character 𠮷 takes two UTF-16 units, so the third match lies at 17, not 16.
    EXPECT_EQ(all[2].range.location, uint64_t(text.lastIndexOf("漢字")));
    // Only the first without repeat; groups and escapes in the template.
    const ZConversionResult one = run("s/(か)(な)/$2\\u0041$1\\x{1F600}\\n/", text, 0, false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].replacement, QString("なAか") + QString::fromUcs4(U"\U0001F600") + "\n");
    // An even run of backslashes leaves the letter to the engine.
    EXPECT_EQ(ZBRegExConversion::rewriteTemplate("\\\\n"), "\\\\n");
    // One hex digit without braces is not taken as an escape and stays as written.
    EXPECT_EQ(ZBRegExConversion::rewriteTemplate("\\x4"), "\\x4");
    // A search over part of the text sees the text before it.
    const ZConversionResult behind =
        run("m/(?<=の)漢字/", text, kConvOneLineOnly, false, {9, uint64_t(text.size()) - 9});
    ASSERT_EQ(behind.size(), 1u);
    // The range begins at 9 and the の that the lookbehind needs is at 8, just outside it.
    EXPECT_EQ(behind[0].range.location, 9u);
    const ZConversionResult anchored = run("m/^漢字/", text, kConvOneLineOnly, false, {9, uint64_t(text.size()) - 9});
    // The start of the range does not count as the start of the text, so ^ fails at 9.
    EXPECT_TRUE(anchored.empty());
}

TEST(NativeConversions, TransliterationsFollowPerl)
{
    struct Case {
        const char* command;
        const char* text;
        const char* expected;
    };
    // Ranges pair up by position. A short second list repeats its last character, so c becomes y,
    // unless d is given, which deletes c. With c the first list is inverted: in "a1b-" the 1 and
    // the hyphen are replaced. Escapes are read before pairing, so \x41 means A.
    const Case cases[] = {
        {"tr/a-c/A-C/", "abcd", "ABCd"},
        {"tr/abc/xy/", "abc", "xyy"},
        {"tr/abc/xy/d", "abc", "xy"},
        {"tr/a-z/_/c", "a1b-", "a_b_"},
        {"y/ぁ-ん/ァ-ン/", "ひらがなカナ", "ヒラガナカナ"},
        {"tr/\\x41\\t/b /", "A\tA", "b b"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QString out = text;
        const ZConversionResult result = run(QString::fromUtf8(c.command), text, kConvRepeat, false);
        // Hits are offsets into the original text. Replacing from the last one back keeps the
        // earlier offsets valid when a replacement has another length, as with the deleted c.
        for (auto it = result.rbegin(); it != result.rend(); ++it)
            out.replace(qsizetype(it->range.location), qsizetype(it->range.length), it->replacement);
        EXPECT_EQ(out.toStdString(), std::string(c.expected)) << c.command;
    }
    EXPECT_EQ(run("tr/a-c/A-C/", "abc", 0, false).size(), 1u);
    // A range that runs backwards, a hyphen with no end and an unknown escape each give no list.
    EXPECT_FALSE(expandTrList("z-a"));
    EXPECT_FALSE(expandTrList("ab-"));
    EXPECT_FALSE(expandTrList("\\q"));
    // A list the table cannot hold runs through perl instead.
    PerlRegEx native(false);
    ZBTextConversion c;
    // The kind stays kConvTransliterate even though perl mode is off; the change to perl shows
    // only in isNative.
    EXPECT_EQ(c.setConversionCommand_opts("tr/z-a/x/", kConvRepeat), kConvTransliterate);
    EXPECT_FALSE(c.isNative());
}

TEST(PerlConversions, OneLineProgramsGiveTheSameMatchesAsNative)
{
    if (!QFileInfo::exists("/usr/bin/perl"))
        GTEST_SKIP() << "no perl";
    const QString text = "第一章 漢字の読み\n漢字と𠮷と漢字。\nabc ABC abc\n";
    for (const char* command : {"s/漢字/感じ/", "s/[aA]b(c)/<$1>/", "s/^/> /", "s/x*/-/", "tr/a-c/A-C/"}) {
        const QString cmd = QString::fromUtf8(command);
        const ZConversionResult native = run(cmd, text, kConvRepeat, false);
        const ZConversionResult perl = run(cmd, text, kConvRepeat, true);
        EXPECT_EQ(perl, native) << command;
        EXPECT_FALSE(perl.empty()) << command;
    }
    // Without repeat the program stops after the first match.
    EXPECT_EQ(run("s/漢字/感じ/", text, 0, true).size(), 1u);
    // Offsets past a character outside the basic plane are UTF-16 offsets.
    const ZConversionResult after = run("m/と漢字/", text, kConvOneLineOnly, true);
    ASSERT_EQ(after.size(), 1u);
    // The first と, at 12, is followed by 𠮷 and does not match. The hit is at 15; counting
    // characters instead of UTF-16 units would give 14.
    EXPECT_EQ(after[0].range.location, uint64_t(text.indexOf("と漢字")));
}

TEST(PerlConversions, ScriptsFunctionsAndTheirFailures)
{
    if (!QFileInfo::exists("/usr/bin/perl"))
        GTEST_SKIP() << "no perl";
    ErrorLog log;
    const QString text = "いろは にほへと";
    {
        ZBTextConversion c;
        // The function gets a start position and the text, and returns start, end and replacement,
        // or nothing when no match is left. The start is the position after the match less the
        // length of $&.
        const QString function =
            "#!! sub Perl_Sub($$) { my ($top, $t) = @_; pos($t) = $top; "
            "return unless $t =~ /\\p{Hiragana}+/g; return (pos($t) - length($&), pos($t), uc('x')); }\n";
        ASSERT_EQ(c.setConversionCommand_opts(function, kConvRepeat), kConvFunction);
        const auto result = c.convertText_range_viaTop(text, {0, uint64_t(text.size())}, false);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->size(), 2u);
        // The second word covers 4 to 8, so the returned end becomes a length of 4.
        EXPECT_EQ(result->at(1), (ZConversionHit{{4, 4}, "X"}));
    }
    {
        // A plain script; warnings are reported and the result still used.
        ZBTextConversion c;
        // A script prints one record per match: the start on a line, the end on a line, then the
        // replacement closed by \x01. Here 0, 1 and "[" become the hit {0, 1}.
        ASSERT_EQ(c.setConversionCommand_opts("print \"0\\n1\\n[\\x01\"; warn \"careful\\n\";", kConvPlainPerl),
                  kConvPerlScript);
        const auto result = c.convertText_range_viaTop(text, {0, uint64_t(text.size())}, true);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, (ZConversionResult{{{0, 1}, "["}}));
        EXPECT_TRUE(log.has("careful"));
    }
    {
        // Nothing printed: no match.
        ZBTextConversion c;
        ASSERT_EQ(c.setConversionCommand_opts("1;", kConvPlainPerl), kConvPerlScript);
        const auto result = c.convertText_range_viaTop(text, {0, 3}, false);
        // An empty result is a success and differs from the missing value that a failed conversion
        // gives.
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->empty());
    }
    {
        // Overlapping records fail the whole conversion.
        log.reports.clear();
        ZBTextConversion c;
        // The records cover 0 to 3 and 2 to 4 and so share position 2. The first alone would be
        // valid, yet no hits are returned.
        ASSERT_EQ(c.setConversionCommand_opts("print \"0\\n3\\na\\x01\" . \"2\\n4\\nb\\x01\";", kConvPlainPerl),
                  kConvPerlScript);
        EXPECT_FALSE(c.convertText_range_viaTop(text, {0, uint64_t(text.size())}, false));
        EXPECT_FALSE(log.reports.isEmpty());
    }
    {
        log.reports.clear();
        ZBTextConversion c;
        EXPECT_EQ(c.setConversionCommand_opts("#!nothing-at-all\n", 0), kConvNone);
        EXPECT_FALSE(log.reports.isEmpty());
    }
    {
        log.reports.clear();
        // The limit belongs to the class, not to one conversion, so it is set to 30 again below.
        // The script sleeps 20 seconds and must be given up after one, with a report.
        ZBShellConversion::setTimeoutSeconds(1);
        ZBTextConversion c;
        ASSERT_EQ(c.setConversionCommand_opts("sleep 20;", kConvPlainPerl), kConvPerlScript);
        EXPECT_FALSE(c.convertText_range_viaTop(text, {0, 1}, false));
        ZBShellConversion::setTimeoutSeconds(30);
        EXPECT_FALSE(log.reports.isEmpty());
    }
}
