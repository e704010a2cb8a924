/*
 * Checks the byte search, comparison and Shift JIS class helpers against tables of named cases.
 * Each test walks its table under SCOPED_TRACE, so a failure tells which row broke, and the three
 * helper tests add calls with null pointers and zero lengths. Ranges are passed as pointer and
 * size, which lets rows contain NUL bytes.
 */
#include "ByteHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(ByteHelpersTest, FindBytes)
{
    // The s suffix keeps embedded NULs that a plain literal would cut off at the first one. In
    // "a\0b\0c" the NUL at 1 is followed by b, so "\0c" must be found at 3. The "aab" row makes
    // the search restart after a match that fails on its second byte.
    const struct {
        const char* name;
        std::string range, needle;
        uint64_t expected;
    } cases[] = {
        {"emptyNeedleInEmptyRange", "", "", 0},
        {"emptyNeedle", "abc", "", 0},
        {"first", "abcabc", "bc", 1},
        {"atEnd", "abc", "c", 2},
        {"whole", "abc", "abc", 0},
        {"afterPartialMatch", "aab", "ab", 1},
        {"longerThanRange", "abc", "abcd", NSNotFound},
        {"inEmptyRange", "", "a", NSNotFound},
        {"absent", "abc", "x", NSNotFound},
        {"withNulBytes", "a\0b\0c"s, "\0c"s, 3},
        {"highBytes", "\x81\x40\x82\xA0", "\x82\xA0", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findBytes(c.range.data(), c.range.size(), c.needle.data(), c.needle.size()), c.expected);
    }
    // An empty needle is found at 0 even in a null range, while a needle of one byte is not found
    // there.
    EXPECT_EQ(findBytes(nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(findBytes(nullptr, 0, "a", 1), NSNotFound);
}

TEST(ByteHelpersTest, LastIndexOfByte)
{
    // The result counts from the start of the range: the last 'a' of "abcab" is at 3. The 0xFF
    // literal is split into pieces because a hex escape would otherwise swallow the following a or
    // b as further digits. That row also fails if bytes are compared as signed values.
    const struct {
        const char* name;
        std::string range;
        uint8_t byte;
        uint64_t expected;
    } cases[] = {
        // clang-format off
        {"emptyRange", "", 'a', NSNotFound},
        {"absent", "abc", 'z', NSNotFound},
        {"single", "a", 'a', 0},
        {"last", "abca", 'a', 3},
        {"notAtEnd", "abcab", 'a', 3},
        {"nul", "a\0b"s, 0, 1},
        {"highByte", "\xFF" "a\xFF" "b", 0xFF, 2},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lastIndexOfByte(c.range.data(), c.range.size(), c.byte), c.expected);
    }
    EXPECT_EQ(lastIndexOfByte(nullptr, 0, 0), NSNotFound);
}

TEST(ByteHelpersTest, EqualPrefixSuffix)
{
    // The flags ask whether b stands at the start or end of a, not the reverse: with a "ab" and b
    // "abc" all three are false. An empty b is both prefix and suffix of "abc" without being equal
    // to it.
    const struct {
        const char* name;
        std::string a, b;
        bool equal, prefix, suffix;  // of b in a
    } cases[] = {
        // clang-format off
        {"bothEmpty", "", "", true, true, true},
        {"emptyB", "abc", "", false, true, true},
        {"same", "abc", "abc", true, true, true},
        {"head", "abc", "ab", false, true, false},
        {"tail", "abc", "bc", false, false, true},
        {"middle", "abc", "b", false, false, false},
        {"longer", "ab", "abc", false, false, false},
        {"sameLengthDiffers", "abc", "abd", false, false, false},
        {"nulBytes", "a\0c"s, "a\0c"s, true, true, true},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytesEqual(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.equal);
        EXPECT_EQ(bytesHavePrefix(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.prefix);
        EXPECT_EQ(bytesHaveSuffix(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.suffix);
    }
    // A null pointer and a real pointer count as equal when both lengths are 0.
    EXPECT_TRUE(bytesEqual(nullptr, 0, "", 0));
    EXPECT_TRUE(bytesHavePrefix(nullptr, 0, nullptr, 0));
    EXPECT_TRUE(bytesHaveSuffix(nullptr, 0, nullptr, 0));
}

TEST(ByteHelpersTest, ShiftJISByteClasses)
{
    constexpr uint8_t lead = kShiftJISLeadByte, trail = kShiftJISTrailByte;
    // Rows sit on both sides of the class borders, such as 0x3F and 0x40, or 0x7E, 0x7F and 0x80,
    // where 0x7F is a gap in the trail range. From 0xA0 to 0xDF a byte may trail but not lead. The
    // byte is held as unsigned so that the trace prints a number and not a character.
    const struct {
        unsigned byte;
        uint8_t classes;
    } cases[] = {
        // clang-format off
        {0x00, 0},           {0x3F, 0},     {0x40, trail},        {0x7E, trail},
        {0x7F, 0},           {0x80, trail}, {0x81, lead | trail}, {0x9F, lead | trail},
        {0xA0, trail},       {0xDF, trail}, {0xE0, lead | trail}, {0xFC, lead | trail},
        {0xFD, 0},           {0xFF, 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(shiftJISByteClasses[c.byte], c.classes);
    }
    // Evaluated by the compiler, so the build breaks if the table stops being usable in constant
    // expressions.
    static_assert(shiftJISByteClasses[0x81] == (kShiftJISLeadByte | kShiftJISTrailByte));
}

}  // namespace
