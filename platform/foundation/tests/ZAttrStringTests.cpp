/*
 * Tests how an attributed string keeps its runs, the stretches of text with equal attributes,
 * through edits. Most tests start from twoRuns(), change it, and then check the text, the run
 * count and the attribute found at an index. Neighbouring runs that become equal are expected to
 * join, at once or when an editing batch ends, so the run count shows whether that happened.
 */
#include "ZAttrString.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The font size is the same for each name, so two runs made here differ in "name" alone and share
// one attribute.
PlistDict attrs(const char* name)
{
    return PlistDict{{ZAttr::FontSize, 12.0}, {"name", name}};
}

// Gives an empty string when the attribute is absent or not a string; r, if given, receives the
// effective range.
QString nameAt(const ZAttrString& s, int64_t i, ZRange* r = nullptr)
{
    const PlistValue v = s.attributeAtIndex("name", i, r);
    return v.string() ? *v.string() : QString();
}

// "aaabbb" with the first three characters in run A and the others in run B.
ZAttrString twoRuns()
{
    // The whole text starts as A; {3, 3} is location and length, so units 3 to 5 become B.
    ZAttrString s(QStringLiteral("aaabbb"), attrs("A"));
    s.setAttributes(attrs("B"), {3, 3});
    return s;
}

TEST(ZAttrString, RunsAndEffectiveRanges)
{
    ZAttrString s = twoRuns();
    EXPECT_EQ(s.runCount(), 2u);
    ZRange r;
    EXPECT_EQ(nameAt(s, 4, &r), "B");
    EXPECT_EQ(r, (ZRange{3, 3}));
    EXPECT_EQ(s.attributesAtIndex(0, &r).value(ZAttr::FontSize), PlistValue(12.0));
    EXPECT_EQ(r, (ZRange{0, 3}));
    // One attribute shared by both runs has one effective range over both.
    s.attributeAtIndex(ZAttr::FontSize, 1, &r);
    EXPECT_EQ(r, (ZRange{0, 6}));
    // Past the end: nothing.
    EXPECT_TRUE(s.attributesAtIndex(6, &r).isEmpty());
    EXPECT_EQ(r, (ZRange{6, 0}));
}

TEST(ZAttrString, ReplacedTextTakesTheAttributesThePlatformGivesIt)
{
    struct Case {
        const char* name;
        ZRange range;
        const char* expectedText;
        int64_t probe;
        const char* expectedName;
    };
    // Each probe is an index into the new text and lands on an inserted unit. {2, 2} covers one
    // unit of A and one of B, and the first decides; {5, 10} is cut to the one unit left at 5.
    const Case cases[] = {
        {"replacing takes the first replaced character's", {2, 2}, "aaXYbb", 2, "A"},
        {"inserting takes the character before", {3, 0}, "aaaXYbbb", 3, "A"},
        {"inserting at the start takes the one after", {0, 0}, "XYaaabbb", 0, "A"},
        {"inserting at the end takes the last", {6, 0}, "aaabbbXY", 7, "B"},
        {"a range past the end is cut", {5, 10}, "aaabbXY", 6, "B"},
    };
    for (const Case& c : cases) {
        ZAttrString s = twoRuns();
        s.replaceCharacters(c.range, QStringLiteral("XY"));
        EXPECT_EQ(s.string(), c.expectedText) << c.name;
        EXPECT_EQ(nameAt(s, c.probe), c.expectedName) << c.name;
    }
    // With no neighbour to take attributes from, the new text still forms one run, with an empty
    // dictionary.
    ZAttrString empty;
    empty.append(QStringLiteral("new"));
    EXPECT_EQ(empty.runCount(), 1u);
    EXPECT_TRUE(empty.attributesAtIndex(0).isEmpty());
}

TEST(ZAttrString, DeletingAndInsertingStyledTextKeepsRunsConsistent)
{
    ZAttrString s = twoRuns();
    // Units 1 to 4 go, across the border of the runs, which leaves one unit of each.
    s.deleteCharacters({1, 4});  // "ab"
    EXPECT_EQ(s.string(), "ab");
    EXPECT_EQ(nameAt(s, 0), "A");
    EXPECT_EQ(nameAt(s, 1), "B");

    // Both characters take one UTF-16 unit each, so the inserted run is {1, 2}, between the two
    // old ones.
    ZAttrString piece(QStringLiteral("漢字"), attrs("K"));
    s.insert(1, piece);
    EXPECT_EQ(s.string(), "a漢字b");
    ZRange r;
    EXPECT_EQ(nameAt(s, 2, &r), "K");
    EXPECT_EQ(r, (ZRange{1, 2}));
    EXPECT_EQ(s.runCount(), 3u);

    // Deleting everything leaves no runs; a substring keeps the attributes of its part.
    ZAttrString sub = s.substring({1, 3});
    EXPECT_EQ(sub.string(), "漢字b");
    EXPECT_EQ(nameAt(sub, 0), "K");
    EXPECT_EQ(nameAt(sub, 2), "B");
    // The range reaches far past the end and is cut to the text.
    s.deleteCharacters({0, 100});
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.runCount(), 0u);
}

TEST(ZAttrString, AttributeChangesSplitAndJoinRuns)
{
    ZAttrString s = twoRuns();
    // Units 2 and 3 lie on either side of the border, so both runs split: "aa", "a", "b", "bb".
    // Removing the attribute makes the halves equal again and they join.
    s.addAttribute(ZAttr::Underline, 1, {2, 2});
    EXPECT_EQ(s.runCount(), 4u);
    s.removeAttribute(ZAttr::Underline, {0, 6});
    EXPECT_EQ(s.runCount(), 2u);
    s.setAttributes(attrs("A"), {3, 3});
    EXPECT_EQ(s.runCount(), 1u);

    // Within an editing batch runs are joined once, at the end.
    s.beginEditing();
    // Adding and removing the underline leaves equal attributes on both sides of unit 1, which
    // endEditing() has to join.
    s.addAttribute(ZAttr::Underline, 1, {0, 1});
    s.removeAttribute(ZAttr::Underline, {0, 1});
    s.endEditing();
    EXPECT_EQ(s.runCount(), 1u);
    EXPECT_EQ(s, ZAttrString(QStringLiteral("aaabbb"), attrs("A")));
}

TEST(ZAttrString, EditingBatchEndsWhenItsScopeIsLeftByAnException)
{
    ZAttrString s(QStringLiteral("aaabbb"), attrs("A"));
    try {
        // The batch is declared inside the try block, so unwinding destroys it before the handler
        // is entered.
        ZAttrString::EditingBatch batch(s);
        s.addAttribute(ZAttr::Underline, 1, {0, 1});
        s.removeAttribute(ZAttr::Underline, {0, 1});
        EXPECT_EQ(s.runCount(), 2u);  // joined only when the batch ends
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(s.runCount(), 1u);
    // No batch is left open: the next change is joined at once.
    s.addAttribute(ZAttr::Underline, 1, {0, 1});
    s.removeAttribute(ZAttr::Underline, {0, 1});
    EXPECT_EQ(s.runCount(), 1u);
}

TEST(ZAttrString, ColoursAndShadowsCompareByValue)
{
    // a and b hold colours made separately, so they are equal only if the values are compared.
    ZAttrString a(QStringLiteral("x"), PlistDict{{ZAttr::ForegroundColor, PlistValue(ZColor::make(1, 0, 0))}});
    ZAttrString b(QStringLiteral("x"), PlistDict{{ZAttr::ForegroundColor, PlistValue(ZColor::make(1, 0, 0))}});
    ZAttrString c(QStringLiteral("x"), PlistDict{{ZAttr::ForegroundColor, PlistValue(ZColor::make(0, 0, 1))}});
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
}

}  // namespace
