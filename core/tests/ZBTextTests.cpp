/*
 * Covers the text holder ZBText, the shared character sets and ZCharSetLoop, which splits a string
 * into runs by such a set. ZBText holds either plain or attributed characters, and the tests check
 * that its flags, its replacements and their counts fit both forms. The sets are probed with
 * single members and near misses. The loop is checked on whole, empty and overlong ranges.
 */
#include "ZBText.h"

#include <gtest/gtest.h>

namespace {

TEST(ZBText, FlagsFollowWhatIsHeld)
{
    const ZBText empty = ZBText::text();
    EXPECT_FALSE(empty.isAttributed());
    EXPECT_FALSE(empty.isMutable());
    EXPECT_EQ(empty.length(), 0);

    EXPECT_TRUE(ZBText::textWithNothing().isAttributed());

    ZBText t = ZBText::textWithStr_isMutable(QStringLiteral("日本語"), false);
    EXPECT_FALSE(t.isAttributed());
    EXPECT_EQ(t.length(), 3);
    // Asking for the mutable string is what makes the text mutable, although it was created with
    // false, so the flag is checked after this call.
    ASSERT_TRUE(t.mutableString());
    EXPECT_TRUE(t.isMutable());
    // The pointer leads to the held characters themselves; the append is visible in string()
    // without storing anything back.
    t.mutableString()->append(QStringLiteral("です"));
    EXPECT_EQ(t.string(), "日本語です");

    t.makeAttributed();
    EXPECT_TRUE(t.isAttributed());
    EXPECT_EQ(t.attributedString().string(), "日本語です");
    // Once attributed, the text no longer has a plain string to hand out, and callers must expect
    // null.
    EXPECT_FALSE(t.mutableString());
}

TEST(ZBText, ReplaceStringCountsAndNeverSearchesInsertedText)
{
    // The count is the number of replacements. "aaaa" holds "aa" twice without overlap, at 0 and
    // 2, and so becomes "aa". Turning "a" into "ab" in "aa" stops after 2, because the inserted
    // "a" is not searched again. An empty target matches nothing and gives 0.
    struct Case {
        const char* text;
        const char* target;
        const char* replacement;
        int64_t count;
        const char* result;
    };
    const Case cases[] = {
        // clang-format off
        {"aaaa", "aa", "a", 2, "aa"},
        {"aa", "a", "ab", 2, "abab"},
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},
        {"¥n¥t", "¥", "\\", 2, "\\n\\t"},
        {"ああいあ", "あ", "", 3, "い"},
        // clang-format on
    };
    for (const Case& c : cases) {
        // Both forms have to give the same count and the same characters.
        for (bool attributed : {false, true}) {
            ZBText t = ZBText::textWithStr_isMutable(QString::fromUtf8(c.text), false);
            if (attributed)
                t.makeAttributed();
            EXPECT_EQ(t.replaceString_withString(QString::fromUtf8(c.target), QString::fromUtf8(c.replacement)),
                      c.count)
                << c.text << (attributed ? " attributed" : "");
            EXPECT_EQ(t.string().toStdString(), c.result) << c.text;
        }
    }
}

TEST(ZBText, ReplacementsTakeTheAttributesOfTheReplacedCharacter)
{
    // All three characters start with n = 1, then the range {1, 1} gives the hyphen n = 2.
    // Replacing it with two hyphens has to yield 1, 2, 2, 1.
    ZAttrString s(QStringLiteral("x-y"), PlistDict{{"n", 1}});
    s.setAttributes(PlistDict{{"n", 2}}, {1, 1});
    ZBText t = ZBText::textWithStr_isMutable(s, true);
    EXPECT_EQ(t.replaceString_withString("-", "--"), 1);
    const ZAttrString& r = t.attributedString();
    EXPECT_EQ(r.string(), "x--y");
    EXPECT_EQ(r.attributeAtIndex("n", 1), PlistValue(2));
    EXPECT_EQ(r.attributeAtIndex("n", 2), PlistValue(2));
    EXPECT_EQ(r.attributeAtIndex("n", 3), PlistValue(1));

    ZBText k = ZBText::textWithStr_isMutable(QStringLiteral("ｱa ｲ"), false);
    // The two half-width letters are replaced and counted one by one, while the ordinary "a" and
    // the space between them stay.
    EXPECT_EQ(k.replaceCharSet_withString(halfwidthKatakanaCharacterSet(), "K"), 2);
    EXPECT_EQ(k.string(), "Ka K");
}

TEST(CharacterSets, MembersAndInverses)
{
    const ZCharSet* set = nullptr;
    const ZCharSet* inverse = nullptr;
    const ZCharSet& sjis = shiftJISDoubleByteCharacterSet(&set, &inverse);
    // The same object is returned and stored through the pointer, so comparing addresses is
    // enough.
    EXPECT_EQ(set, &sjis);
    EXPECT_TRUE(sjis.contains(0x3042));   // あ
    EXPECT_TRUE(sjis.contains(0x6F22));   // 漢
    EXPECT_TRUE(sjis.contains(0x2460));   // ① of the 932 extensions
    EXPECT_FALSE(sjis.contains(0xFF71));  // half-width ｱ is one byte
    EXPECT_FALSE(sjis.contains('A'));
    EXPECT_TRUE(inverse->contains(0xFF71));
    // U+FFE2 reads from both 81CA and an extension row; it belongs through the pair it writes.
    EXPECT_TRUE(sjis.contains(0xFFE2));

    EXPECT_EQ(halfwidthKatakanaCharacterSet().size(), 63u);
    EXPECT_TRUE(lineBreakCharacterSet().contains(0x2028));
    EXPECT_FALSE(otherLineBreakCharacterSet().contains('\n'));
    EXPECT_TRUE(otherLineBreakCharacterSet().contains('\r'));
    EXPECT_TRUE(whitespaceCharacterSet().contains('\t'));
    EXPECT_TRUE(whitespaceCharacterSet().contains(0x3000));
    // Line breaks are kept out of the plain whitespace set; code that wants both needs the
    // combined one below.
    EXPECT_FALSE(whitespaceCharacterSet().contains('\n'));
    EXPECT_TRUE(whitespaceAndLineBreakCharacterSet().contains('\n'));
    EXPECT_TRUE(controlAndSpaceCharacterSet().contains(0x7F));
    EXPECT_TRUE(letterCharacterSet().contains(0x6F22));
    EXPECT_TRUE(uppercaseLetterCharacterSet().contains(0x00C9));
    EXPECT_FALSE(asciiLetterCharacterSet().contains(0x00E9));
    EXPECT_TRUE(wordCharacterSet().contains('z'));
    EXPECT_TRUE(wordCharacterSet().contains(0x3042));
    EXPECT_FALSE(wordCharacterSet().contains('1'));

    // The caller owns the cache. The first call fills it with the set and its inverse, and a
    // repeated call for the same number returns the very same object.
    ZCharSetCache cache;
    const ZCharSet& digits = predefinedCharacterSet(4, cache);
    EXPECT_TRUE(digits.contains(0x0663));  // Arabic-Indic three
    EXPECT_EQ(&predefinedCharacterSet(4, cache), &digits);
    EXPECT_TRUE(cache.inverse->contains('a'));

    // The last argument chooses between the listed characters and their inverse: with false, 'a'
    // belongs because it is not a brace.
    EXPECT_TRUE(newCharacterSetFromString(QStringLiteral("{}"), true).contains('}'));
    EXPECT_TRUE(newCharacterSetFromString(QStringLiteral("{}"), false).contains('a'));
    // The second argument is a length, so 'a' with 3 covers a, b and c but not d.
    EXPECT_TRUE(newCharacterSetFromRange('a', 3, true).contains('c'));
    EXPECT_FALSE(newCharacterSetFromRange('a', 3, true).contains('d'));
}

TEST(ZCharSetLoop, AlternatingRuns)
{
    ZRange r;
    bool inside = false;
    // Each call to next reports one run as start and length and whether it lies in the set. "ab12"
    // gives {0, 2} inside, {2, 2} outside, then false.
    ZCharSetLoop loop(asciiLetterCharacterSet, QStringLiteral("ab12"), {0, 4});
    ASSERT_TRUE(loop.next(&r, &inside));
    EXPECT_EQ(r, (ZRange{0, 2}));
    EXPECT_TRUE(inside);
    ASSERT_TRUE(loop.next(&r, &inside));
    EXPECT_EQ(r, (ZRange{2, 2}));
    EXPECT_FALSE(inside);
    EXPECT_FALSE(loop.next(&r, &inside));

    ZCharSetLoop empty(asciiLetterCharacterSet, QStringLiteral("ab12"), {1, 0});
    EXPECT_FALSE(empty.next(&r, &inside));

    // A range past the end is cut; a walk may start outside the set.
    ZCharSetLoop cut(wordCharacterSet, QStringLiteral("1漢字x"), {0, 99});
    // The text has 4 characters, so the length 99 is cut to 4. The digit is no word character and
    // forms the first run {0, 1}; the other three follow as {1, 3}.
    ASSERT_TRUE(cut.next(&r, &inside));
    EXPECT_EQ(r, (ZRange{0, 1}));
    EXPECT_FALSE(inside);
    ASSERT_TRUE(cut.next(&r, &inside));
    EXPECT_EQ(r, (ZRange{1, 3}));
    EXPECT_TRUE(inside);
    EXPECT_FALSE(cut.next(&r, &inside));
}

}  // namespace
