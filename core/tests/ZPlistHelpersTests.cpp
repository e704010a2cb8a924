/*
 * Checks how property list values are turned into plain C++ values and back, and how strict each
 * conversion is. Most tests feed a table or a short series of inputs to one family of functions.
 * Output variables are often given a marker value first, which shows whether a refused input
 * leaves them alone and whether an accepted one really writes. The last test follows a shared
 * dictionary through its first change and compares pointers to see when a copy is made.
 */
#include "ZPlistHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ScanBracedNumbers, ReadsExactlyTheCountBetweenBraces)
{
    // A blank may follow a comma but not come before one. The closing brace must come right after
    // the last number wanted, so both two and four numbers fail for a count of 3, while text after
    // the brace is ignored. With a count of 0 the opening brace alone is enough.
    struct Case {
        const char* text;
        int count;
        bool ok;
    };
    const Case cases[] = {
        // clang-format off
        {"{0.5,1,0}", 3, true},
        {"{0.5, 1, 0}", 3, true},
        {"{0.5,1,0} trailing", 3, true},
        {"{0.5,1}", 3, false},
        {"0.5,1,0", 3, false},
        {"{0.5 ,1,0}", 3, false},
        {"{0.5,1,0,4}", 3, false},
        {"{a,1,0}", 3, false},
        {"{", 0, true},
        {"", 0, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        double v[4] = {-1, -1, -1, -1};
        EXPECT_EQ(scanBracedNumbers(QString::fromUtf8(c.text), c.count, v), c.ok) << c.text;
        if (c.ok && c.count == 3) {
            EXPECT_EQ(v[0], 0.5);
            EXPECT_EQ(v[1], 1);
            EXPECT_EQ(v[2], 0);
        }
    }
}

TEST(Colors, PropertyListFormsDropAlpha)
{
    // The components are exact in binary, so they can be compared without a tolerance. The alpha
    // of 0.5 is not stored and comes back as 1.0.
    const PlistDict d = dictionaryFromColor(ZColor(0.25, 0.5, 1.0, 0.5));
    EXPECT_EQ(d.size(), 3u);
    EXPECT_FALSE(d.contains("alpha"));
    auto back = colorFromPlist(PlistValue(d));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->red, 0.25);
    EXPECT_EQ(back->blue, 1.0);
    EXPECT_EQ(back->alpha, 1.0);

    auto fromText = colorFromPlist(PlistValue("{1, 0, 0.5}"));
    ASSERT_TRUE(fromText);
    EXPECT_EQ(fromText->blue, 0.5);

    PlistDict noBlue{{"red", 1.0}, {"green", 0.0}};
    EXPECT_FALSE(colorFromPlist(PlistValue(noBlue)));
    // A component given as text is refused here, although getDoubleValue takes text such as "2.5".
    // All three components have to be present as numbers.
    PlistDict textBlue{{"red", 1.0}, {"green", 0.0}, {"blue", "0.5"}};
    EXPECT_FALSE(colorFromPlist(PlistValue(textBlue)));
    EXPECT_FALSE(colorFromPlist(PlistValue(3)));
    EXPECT_FALSE(colorFromPlist(PlistValue("{1,0}")));
}

TEST(FourCharCode, ExactlyFourAsciiCharacters)
{
    uint32_t code = 7;
    EXPECT_TRUE(fourCharCodeFromString("TEXT", &code));
    // The first character goes into the highest byte: T, E, X, T are 54, 45, 58, 54. Blanks count
    // as characters, so "At  " ends in 2020.
    EXPECT_EQ(code, 0x54455854u);
    EXPECT_TRUE(fourCharCodeFromString("At  ", &code));
    EXPECT_EQ(code, 0x41742020u);
    code = 7;
    // "TEXé" has the right length and fails only because its last character is not ASCII. None of
    // these calls may write to the code, which therefore still holds 7 at the end.
    for (const QString& s :
         {QStringLiteral("TEX"), QStringLiteral("TEXTS"), QString(), QStringLiteral("TEXé"), QStringLiteral("日本")})
        EXPECT_FALSE(fourCharCodeFromString(s, &code)) << s.toStdString();
    EXPECT_EQ(code, 7u);
}

TEST(Unboxing, NumbersAndStringsAnswerNullDoesNot)
{
    // The result tells whether the kind of value can answer, not whether its text is a number.
    // Null and an array give false and leave the variable alone, while "x" gives true and 0.
    int32_t i = 99;
    EXPECT_FALSE(getIntValue(PlistValue(), &i));
    EXPECT_EQ(i, 99);
    EXPECT_FALSE(getIntValue(PlistValue(PlistArray{}), &i));
    EXPECT_EQ(i, 99);

    // The fraction is cut off, not rounded. For text, leading blanks are skipped and reading stops
    // at the first character that does not belong to the number.
    EXPECT_TRUE(getIntValue(boxDouble(3.9), &i));
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(getIntValue(PlistValue(" 42abc"), &i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(getIntValue(PlistValue("x"), &i));
    EXPECT_EQ(i, 0);

    double d = 0;
    EXPECT_TRUE(getDoubleValue(PlistValue("2.5"), &d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(getDoubleValue(boxInt(-4), &d));
    EXPECT_EQ(d, -4);

    struct BoolCase {
        PlistValue v;
        bool expected;
    };
    const BoolCase bools[] = {{"YES", true},  {"no", false},     {" 007", true},         {"0", false},
                              {"true", true}, {boxInt(2), true}, {boxDouble(0.0), false}};
    for (const BoolCase& c : bools) {
        // Starts as the opposite of the expected answer, so a call that wrote nothing would be
        // noticed.
        bool b = !c.expected;
        EXPECT_TRUE(getBoolValue(c.v, &b));
        EXPECT_EQ(b, c.expected) << c.v.description().toStdString();
    }
    signed char B = 5;
    EXPECT_TRUE(getBOOLValue(boxInt(7), &B));
    // A nonzero number is stored as 1 and not as its low byte, so comparing the result with 1
    // works.
    EXPECT_EQ(B, 1);

    uint64_t u = 0;
    // This value lies above INT64_MAX and has too many significant bits for a double, so a detour
    // through one would change it.
    EXPECT_TRUE(getUnsignedLongValue(boxUnsignedLong(0xFFFFFFFFFFFFFFF0ull), &u));
    EXPECT_EQ(u, 0xFFFFFFFFFFFFFFF0ull);
    uint32_t u32 = 0;
    // A negative number is not refused but wraps to the unsigned range.
    EXPECT_TRUE(getUnsignedIntValue(boxInt(-1), &u32));
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    int64_t l = 0;
    // In C++ converting a double that is out of range, or not a number, to an integer is
    // undefined. These lines hold the result to the nearest limit and to 0.
    EXPECT_TRUE(getLongValue(boxDouble(1e300), &l));
    EXPECT_EQ(l, INT64_MAX);
    EXPECT_TRUE(getLongValue(boxDouble(NAN), &l));
    EXPECT_EQ(l, 0);
}

TEST(Casts, GiveNullForOtherKinds)
{
    const PlistValue s("text"), n(3), a(PlistArray{1, 2}), d(PlistDict{{"k", 1}});
    EXPECT_TRUE(castToString(s));
    EXPECT_FALSE(castToString(n));
    EXPECT_TRUE(castToNumber(n));
    // A bool counts as a number.
    EXPECT_TRUE(castToNumber(PlistValue(true)));
    EXPECT_FALSE(castToNumber(s));
    EXPECT_TRUE(castToArray(a));
    EXPECT_FALSE(castToDictionary(a));
    EXPECT_TRUE(castToDictionary(d));
    EXPECT_FALSE(castToData(s));
    EXPECT_FALSE(castToDate(s));
    // An attributed string travels as a shared object inside the value. castToClass goes by the
    // type of that object, so asking for another class gives null.
    const PlistValue attributed(std::make_shared<const ZAttrStringObject>(ZAttrString(QStringLiteral("styled"))));
    ASSERT_TRUE(castToAttributedString(attributed));
    EXPECT_EQ(castToAttributedString(attributed)->string(), "styled");
    EXPECT_FALSE(castToAttributedString(s));
    EXPECT_TRUE(castToClass<ZAttrStringObject>(attributed));
    EXPECT_FALSE(castToClass<ZColor>(attributed));
}

TEST(SetOrRemove, NullRemoves)
{
    // Setting null is how a key is removed, so no null is stored under it.
    PlistDict d{{"a", 1}};
    setOrRemoveObjectForKey(d, PlistValue("x"), "b");
    setOrRemoveObjectForKey(d, PlistValue(), "a");
    EXPECT_FALSE(d.contains("a"));
    EXPECT_EQ(d.value("b"), PlistValue("x"));
}

TEST(ZCopyOnWriteDict, CopiesOnceOnTheFirstRealChange)
{
    auto shared = std::make_shared<const PlistDict>(PlistDict{{"a", 1}, {"b", "x"}});
    // Built from a pointer to const, the wrapper only borrows the dictionary. setValue returns
    // whether something changed, and neither an equal value nor the removal of a missing key may
    // cause a copy.
    ZCopyOnWriteDict cow(shared);
    EXPECT_FALSE(cow.setValue(1.0, "a"));  // equal number: no change
    EXPECT_FALSE(cow.setValue(PlistValue(), "missing"));
    EXPECT_FALSE(cow.isOwned());
    EXPECT_EQ(cow.shared(), shared);

    EXPECT_TRUE(cow.setValue(2, "a"));
    EXPECT_TRUE(cow.isOwned());
    // Remembers the private copy, so that the second change can be seen to go into the same
    // object.
    const auto copy = cow.shared();
    EXPECT_NE(copy, shared);
    EXPECT_TRUE(cow.setValue(PlistValue(), "b"));
    EXPECT_EQ(cow.shared(), copy);  // no second copy
    EXPECT_EQ(shared->value("a"), PlistValue(1));
    EXPECT_TRUE(shared->contains("b"));
    EXPECT_EQ(cow.dict().size(), 1u);

    // Built from a pointer to a dictionary that may be changed, the wrapper writes straight into
    // it, and the owner of the pointer sees the change.
    auto own = std::make_shared<PlistDict>();
    ZCopyOnWriteDict owned(own);
    EXPECT_TRUE(owned.setValue("v", "k"));
    EXPECT_EQ(own->value("k"), PlistValue("v"));
}

}  // namespace
