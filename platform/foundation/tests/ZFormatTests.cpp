/*
 * Tests the formatter by comparing finished texts with the expected ones, for ordinary
 * placeholders, for missing or wrong arguments, and under a locale with a decimal comma. Results
 * are compared as UTF-8 strings.
 */
#include "PlistValue.h"
#include "ZFormat.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Holds the finished result, since the calls differ in the number and types of their arguments and
// could not share one table as arguments.
struct Case {
    const char* name;
    QString result;
    const char* expected;
};

TEST(ZFormat, PlaceholdersAndArguments)
{
    // The real object 2.25 gives "2.2" because it is exact in binary and lies halfway, so rounding
    // goes to the even digit.
    const Case cases[] = {
        {"object text", zformat("File %@ is busy", QStringLiteral("a.tex")), "File a.tex is busy"},
        {"japanese text", zformat("%@を開けません", QStringLiteral("日本語.tex")), "日本語.texを開けません"},
        {"signed", zformat("%d|%i|%ld|%lld", -5, 7, 123456789012L, -1LL), "-5|7|123456789012|-1"},
        {"unsigned and hex", zformat("%u %x %X %o %#x", 42u, 255, 255, 8, 255), "42 ff FF 10 0xff"},
        {"width and flags", zformat("[%5d][%-5d][%05d][%+d]", 42, 42, 42, 42), "[   42][42   ][00042][+42]"},
        {"reals", zformat("%f %.2f %g %e", 0.5, 3.14159, 0.25, 1000.0), "0.500000 3.14 0.25 1.000000e+03"},
        {"integer for a real", zformat("%.1f", 3), "3.0"},
        {"percent", zformat("100%% of %@", "it"), "100% of it"},
        {"positions", zformat("%2$@ before %1$@", "one", "two"), "two before one"},
        {"star width", zformat("[%*d]", 4, 7), "[   7]"},
        {"string precision", zformat("[%.3@][%6s]", "abcdef", "ab"), "[abc][    ab]"},
        {"character", zformat("%c%C", 65, 0x3042), "Aあ"},
        {"number object", zformat("%@ %d", PlistValue(12), PlistValue(int64_t(9))), "12 9"},
        {"real object", zformat("%@ %.1f", PlistValue(0.5), PlistValue(2.25)), "0.5 2.2"},
        {"plain number for object", zformat("code %@", 43), "code 43"},
        {"unknown placeholder kept", zformat("50%k done"), "50%k done"},
        {"trailing percent", zformat("ends with %"), "ends with %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result.toStdString(), c.expected) << c.name;
}

TEST(ZFormat, MissingAndWrongArgumentsShowMarkers)
{
    // The marker repeats the placeholder as written, including a position or a star.
    EXPECT_EQ(zformat("a %@ b %d").toStdString(), "a <missing %@> b <missing %d>");
    // The wrong argument is used up by "%d", so nothing is left for "%@".
    EXPECT_EQ(zformat("%d and %@", "text").toStdString(), "<bad %d> and <missing %@>");
    EXPECT_EQ(zformat("%s", 5).toStdString(), "<bad %s>");
    // A real is not cut down to an integer, though an integer does serve "%f".
    EXPECT_EQ(zformat("%d", 2.5).toStdString(), "<bad %d>");
    EXPECT_EQ(zformat("%3$@", "x").toStdString(), "<missing %3$@>");
    EXPECT_EQ(zformat("[%*d]", "w", 5).toStdString(), "[<bad %*d>]");
    // Arguments beyond the placeholders are ignored.
    EXPECT_EQ(zformat("only %@", "one", "two").toStdString(), "only one");
}

TEST(ZFormat, NumbersUseTheCLocaleWhateverTheProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale() may overwrite the returned text, so it is copied first.
    const std::string saved = old ? old : "C";
    // Both locales write a decimal comma; if neither is installed the locale stays as it was.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    EXPECT_EQ(zformat("%.2f", 1.5).toStdString(), "1.50");
    // The locale belongs to the whole process, so it is put back for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
