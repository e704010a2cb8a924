/*
 * Tests the regular expressions and the code point sets, both of which report positions in UTF-16
 * units. The expression tests cover groups, options, templates and a bad pattern. The set test
 * compares the search with a plain scan, one code point at a time, from each start in a mixed
 * text.
 */
#include "ZCharSet.h"
#include "ZRegularExpression.h"

#include <gtest/gtest.h>

namespace {

TEST(ZRegularExpression, MatchesGroupsAndRanges)
{
    QString error;
    // After C++ unescaping the pattern begins with an escaped backslash. Group 1 is the command
    // name and group 2 the text between the braces.
    auto re = ZRegularExpression::make(QStringLiteral("\\\\(section|chapter)\\{([^}]*)\\}"), 0, &error);
    ASSERT_TRUE(re) << error.toStdString();
    EXPECT_EQ(re->numberOfCaptureGroups(), 2);
    const QString text = QStringLiteral("\\chapter{序章}\n本文\n\\section{節}");
    const auto all = re->matchesInString(text, {0, uint64_t(text.size())});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(text.mid(qsizetype(all[0].ranges[2].location), qsizetype(all[0].ranges[2].length)), "序章");
    EXPECT_EQ(text.mid(qsizetype(all[1].ranges[1].location), qsizetype(all[1].ranges[1].length)), "section");
    // A search range limits the matches.
    EXPECT_FALSE(re->firstMatchInString(text, {1, 10}));
    // An optional group that took no part is not found.
    auto opt = ZRegularExpression::make(QStringLiteral("a(b)?c"), 0);
    // The match is the whole "ac"; the optional group still has its entry in ranges, so index 1
    // exists.
    const auto m = opt->firstMatchInString(QStringLiteral("ac"), {0, 2});
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->ranges[1].isNotFound());
}

TEST(ZRegularExpression, OptionsReplacementAndBadPatterns)
{
    auto ci = ZRegularExpression::make(QStringLiteral("^tex$"), kRegexCaseInsensitive | kRegexAnchorsMatchLines);
    EXPECT_EQ(ci->matchesInString(QStringLiteral("TeX\nplain\ntex"), {0, 13}).size(), 2u);

    // The dot is an ordinary character here, so "axb" does not match.
    auto literal = ZRegularExpression::make(QStringLiteral("a.b"), kRegexIgnoreMetacharacters);
    EXPECT_FALSE(literal->firstMatchInString(QStringLiteral("axb"), {0, 3}));
    EXPECT_TRUE(literal->firstMatchInString(QStringLiteral("a.b"), {0, 3}));

    auto swap = ZRegularExpression::make(QStringLiteral("(\\w+)=(\\w+)"), 0);
    QString s = QStringLiteral("a=1, b=2");
    // The template ends in a backslash and "$", which gives a plain "$". The match "a=1" becomes
    // "1:a$", and the ", " between the matches is kept.
    EXPECT_EQ(swap->replaceMatchesInString(s, {0, uint64_t(s.size())}, QStringLiteral("$2:$1\\$")), 2);
    EXPECT_EQ(s, "1:a$, 2:b$");

    QString error;
    EXPECT_FALSE(ZRegularExpression::make(QStringLiteral("(unclosed"), 0, &error));
    // The error text quotes the pattern.
    EXPECT_TRUE(error.contains("(unclosed"));
}

TEST(ZCharSet, RangesInversionAndSurrogates)
{
    // a-c and b-f overlap and merge into a-f, six code points, and the emoji adds a second range
    // and the seventh.
    const ZCharSet s = ZCharSet::fromRanges({{'a', 'c'}, {'b', 'f'}, {0x1F600, 0x1F600}});
    EXPECT_EQ(s.ranges().size(), 2u);
    EXPECT_EQ(s.size(), 7u);
    EXPECT_TRUE(s.contains('f'));
    EXPECT_FALSE(s.contains('g'));
    EXPECT_TRUE(s.inverted().contains('g'));
    EXPECT_FALSE(s.inverted().contains(0x1F600));
    EXPECT_EQ(s.inverted().inverted(), s);
    // The emoji is a surrogate pair at units 2 and 3, and its first unit is reported.
    const QString text = QStringLiteral("xy😀z");
    EXPECT_EQ(findCharFromSet(text, s, 0, text.size()), 2);
    // The search finds the first member from every start, in the set and in its inverse, over
    // text whose code points move between ranges and gaps (the first gap, inner ones, the last).
    const ZCharSet japanese = ZCharSet::fromRanges({{0x3000, 0x30FF}, {0x4E00, 0x9FFF}, {0xFF01, 0xFF9F}});
    const QString mixed = QStringLiteral("TeX \u3067\u65e5\u672c\u8a9e\uff76 and \u03b1\U0001F600\u3002x");
    const ZCharSet others = japanese.inverted();
    for (const ZCharSet* set : {&japanese, &others, &s}) {
        // Starts include the text's end, where nothing can be found, and the second half of the
        // surrogate pair.
        for (qsizetype from = 0; from <= mixed.size(); ++from) {
            qsizetype expected = -1;
            for (qsizetype i = from; i < mixed.size() && expected < 0;) {
                // codePointAt() sets len to the units taken, so the scan steps over a whole pair.
                int len = 1;
                if (set->contains(codePointAt(mixed, i, &len)))
                    expected = i;
                i += len;
            }
            EXPECT_EQ(findCharFromSet(mixed, *set, from, mixed.size()), expected) << from;
        }
    }
    // U+3000, the ideographic space, belongs to the category Zs.
    EXPECT_EQ(ZCharSet::fromPattern(QStringLiteral("[[:Zs:]]")).contains(0x3000), true);
    // A malformed pattern gives an empty set.
    EXPECT_TRUE(ZCharSet::fromPattern(QStringLiteral("[bad")).isEmpty());
}

}  // namespace
