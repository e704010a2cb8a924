/*
 * Checks PlistValue and its containers purely in memory, with no file parsing. The tests cover
 * copies that must stay independent, equality across number kinds, the printed text, key order in
 * a dictionary, and getters that answer for one kind or convert to an integer. Each test builds
 * its own values, so they share no state and can run in any order.
 */
#include "PlistTestSupport.h"
#include "PlistValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Overrides the text that a plain PlistObject gives as "<object>", so the description test can
// tell that the override is reached through a value.
struct Named : PlistObject {
    QString description() const override { return QStringLiteral("<named>"); }
};

TEST(PlistValue, ChangingACopyLeavesTheOriginal)
{
    PlistDict inner{{"k", 1}};
    PlistValue original(PlistDict{{"list", PlistArray{"a", "b"}}, {"inner", inner}});
    PlistValue copy = original;

    // Writing goes through the mutable accessors at each level. Separating only the outer
    // dictionary would not be enough: if the two still shared the list, the append would show up
    // in the original.
    PlistDict* d = copy.mutableDict();
    ASSERT_NE(d, nullptr);
    d->set("added", true);
    d->find("list")->mutableArray()->append("c");
    d->find("inner")->mutableDict()->set_Integer_forKey(2, "k");

    // The original must keep two entries, a two-item list and k = 1, while the copy has three
    // items and k = 2.
    EXPECT_EQ(original.dict()->size(), 2u);
    EXPECT_EQ(original.dict()->array_ForKey("list")->size(), 2u);
    EXPECT_EQ(original.dict()->dictionary_ForKey("inner")->integer_ForKey("k"), 1);
    EXPECT_EQ(copy.dict()->array_ForKey("list")->size(), 3u);
    EXPECT_EQ(copy.dict()->dictionary_ForKey("inner")->integer_ForKey("k"), 2);

    // Sole owner: no copy is made, so pointers stay valid.
    const PlistDict* before = copy.dict();
    EXPECT_EQ(copy.mutableDict(), before);
    // Asking for the wrong kind gives null; the text is not turned into an array.
    EXPECT_EQ(PlistValue("text").mutableArray(), nullptr);
}

TEST(PlistValue, NumbersCompareByValueAcrossKinds)
{
    // Booleans take part in number comparison as 1 and 0.
    EXPECT_EQ(PlistValue(true), PlistValue(1));
    EXPECT_EQ(PlistValue(1), PlistValue(1.0));
    EXPECT_EQ(PlistValue(false), PlistValue(0.0));
    EXPECT_NE(PlistValue(1), PlistValue(1.5));
    EXPECT_NE(PlistValue(1), PlistValue("1"));
    // 2^53 + 1 is not representable; it must not equal the real 2^53.
    EXPECT_NE(PlistValue(int64_t(9007199254740993)), PlistValue(9007199254740992.0));
    // The integer is 2^63 - 1 and the real is 2^63. Converting the integer to double would round
    // it up to 2^63 and make the two look equal, so equality can't rest on that conversion.
    EXPECT_NE(PlistValue(std::numeric_limits<int64_t>::max()), PlistValue(9223372036854775808.0));
    // The minimum is exactly -2^63, which a double holds without rounding, so here the two are
    // equal.
    EXPECT_EQ(PlistValue(std::numeric_limits<int64_t>::min()), PlistValue(-9223372036854775808.0));
    // Arrays compare item by item under the same number rule, so 1 matches 1.0 inside them too.
    EXPECT_EQ(PlistValue(PlistArray{1, "x"}), PlistValue(PlistArray{1.0, "x"}));
    EXPECT_NE(PlistValue(PlistArray{}), PlistValue(PlistDict{}));
    EXPECT_EQ(PlistValue(), PlistValue(nullptr));

    // Reals are cut toward zero: -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ(PlistValue(2.9).integer(), 2);
    EXPECT_EQ(PlistValue(-2.9).integer(), -2);
    // Out-of-range reals clamp to the nearest limit; a bare C++ cast would be undefined here.
    EXPECT_EQ(PlistValue(1e300).integer(), std::numeric_limits<int64_t>::max());
    // Text is not parsed as a number, even when it is all digits.
    EXPECT_EQ(PlistValue("5").integer(), std::nullopt);
}

TEST(PlistValue, Description)
{
    struct Case {
        PlistValue value;
        const char* text;
    };
    // Half a second before the 2001 epoch must print as 23:59:59 of the day before, so seconds
    // round down, not toward zero. The byte array is given its length because its first byte is
    // zero. Empty strings and strings with a space are quoted. A nested array opens at eight
    // spaces, as do its items, and closes at four.
    const Case cases[] = {
        {PlistValue("かな漢字"), "かな漢字"},
        {PlistValue(-42), "-42"},
        {PlistValue(0.5), "0.5"},
        {PlistValue(1.0), "1"},
        {PlistValue(0.1), "0.1"},
        {PlistValue(true), "1"},
        {PlistValue(false), "0"},
        {PlistValue(PlistDate{0}), "2001-01-01 00:00:00 +0000"},
        {PlistValue(PlistDate{-0.5}), "2000-12-31 23:59:59 +0000"},
        {PlistValue(PlistDate::fromUnixSeconds(0)), "1970-01-01 00:00:00 +0000"},
        {PlistValue(QByteArray("\x00\x01\xff", 3)), "{length = 3, bytes = 0x0001ff}"},
        {PlistValue(), "(null)"},
        {PlistValue(std::make_shared<PlistObject>()), "<object>"},
        {PlistValue(std::make_shared<Named>()), "<named>"},
        {PlistValue(PlistArray{"a", "b"}), "(\n    a,\n    b\n)"},
        {PlistValue(PlistDict{{"key", "value"}}), "{\n    key = value;\n}"},
        {PlistValue(PlistArray{}), "(\n)"},
        {PlistValue(PlistDict{{"a b", ""}, {"n", 3}}), "{\n    \"a b\" = \"\";\n    n = 3;\n}"},
        // The inner array is named a value: PlistArray{PlistArray{...}} would be a copy to clang.
        {PlistValue(PlistArray{PlistValue(PlistArray{"x"})}), "(\n        (\n        x\n    )\n)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.description().toStdString(), c.text);
}

TEST(PlistKey, IntegersFirstThenStringsByCodeUnits)
{
    // The emoji's first UTF-16 unit (0xD83D) is below U+FF21, so it sorts first although its
    // code point is larger.
    const QString emoji = QString::fromUtf8("😀");
    const QString fullwidth = QString::fromUtf8("Ａ");
    PlistDict d;
    // The keys go in out of order, so the order read back comes from the dictionary and not from
    // insertion.
    for (const PlistKey& k : {PlistKey(fullwidth), PlistKey(emoji), PlistKey("b"), PlistKey("B"), PlistKey(int64_t(10)),
                              PlistKey(int64_t(-3)), PlistKey("a"), PlistKey("")})
        d.set(k, 0);
    const std::vector<PlistKey> keys = d.keys();
    // Stops the test here on a wrong count, since the lines below index up to 7.
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[0].integer(), -3);
    EXPECT_EQ(keys[1].integer(), 10);
    EXPECT_EQ(keys[2].string(), "");
    // "B" (0x42) comes before "a" (0x61): the order is by code unit, not alphabetical without
    // regard to case.
    EXPECT_EQ(keys[3].string(), "B");
    EXPECT_EQ(keys[4].string(), "a");
    EXPECT_EQ(keys[5].string(), "b");
    EXPECT_EQ(keys[6].string(), emoji);
    EXPECT_EQ(keys[7].string(), fullwidth);
}

TEST(PlistTypedGetters, AnswerOnlyTheirOwnKind)
{
    const PlistArray items{"text",       7,           2.5, true, PlistArray{}, PlistDict{}, QByteArray("x"),
                           PlistDate{3}, PlistValue()};
    // Holds the same values under the keys "0" to "8", so array and dictionary getters can be
    // checked side by side.
    PlistDict dict;
    for (int64_t i = 0; i < items.count(); ++i)
        dict.set(QString::number(i), items[size_t(i)]);

    // Runs two past the nine items. There at() gives a null value and the dictionary has no such
    // key, so every getter must return null.
    for (int64_t i = 0; i < items.count() + 2; ++i) {
        const PlistValue v = items.at(i);
        const QString key = QString::number(i);
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(items.string_AtIndex(i) != nullptr, v.isString());
        EXPECT_EQ(items.number_AtIndex(i) != nullptr, v.isNumber());
        EXPECT_EQ(items.array_AtIndex(i) != nullptr, v.isArray());
        EXPECT_EQ(items.dictionary_AtIndex(i) != nullptr, v.isDict());
        EXPECT_EQ(items.data_AtIndex(i) != nullptr, v.isData());
        EXPECT_EQ(items.date_AtIndex(i) != nullptr, v.isDate());
        EXPECT_EQ(dict.string_ForKey(key) != nullptr, v.isString());
        EXPECT_EQ(dict.number_ForKey(key) != nullptr, v.isNumber());
        EXPECT_EQ(dict.array_ForKey(key) != nullptr, v.isArray());
        EXPECT_EQ(dict.dictionary_ForKey(key) != nullptr, v.isDict());
        EXPECT_EQ(dict.data_ForKey(key) != nullptr, v.isData());
        EXPECT_EQ(dict.date_ForKey(key) != nullptr, v.isDate());
    }
    EXPECT_EQ(*items.string_AtIndex(0), "text");
    EXPECT_EQ(items.number_AtIndex(3)->boolean(), true);
    EXPECT_EQ(items.date_AtIndex(7)->seconds, 3);
    EXPECT_EQ(items.string_AtIndex(-1), nullptr);
    // Negative indexes must be refused before any use as an unsigned position, down to the
    // smallest one.
    EXPECT_EQ(items.number_AtIndex(std::numeric_limits<int64_t>::min()), nullptr);
    EXPECT_TRUE(items.at(-1).isNull());
}

TEST(PlistIntegerKeys, BoxedAsSignedNumbers)
{
    PlistDict d;
    // The value comes first and the key second: this stores -7 under key 3.
    d.set_Integer_forInteger(-7, 3);
    d.set_Integer_forInteger(std::numeric_limits<int64_t>::min(), -1);
    d.set_Integer_forKey(12, "count");
    d.set_Object_forInteger("label", 4);
    d.set(PlistKey(int64_t(5)), 2.75);
    d.set(PlistKey(int64_t(6)), true);

    EXPECT_EQ(d.integer_ForInteger(3), -7);
    EXPECT_EQ(d.integer_ForInteger(-1), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(d.integer_ForKey("count"), 12);
    EXPECT_EQ(d.integer_ForKey(PlistKey(int64_t(3))), -7);
    EXPECT_EQ(d.integer_ForInteger(5), 2);
    EXPECT_EQ(d.integer_ForInteger(6), 1);
    // A missing key and a value that isn't a number both read as 0, so this form can't tell them
    // from a stored zero; the get_ form below can.
    EXPECT_EQ(d.integer_ForInteger(99), 0);
    EXPECT_EQ(d.integer_ForInteger(4), 0);
    EXPECT_EQ(d.object_ForInteger(4), PlistValue("label"));
    EXPECT_TRUE(d.object_ForInteger(99).isNull());
    // An integer key and the string of its digits are different keys.
    EXPECT_EQ(d.integer_ForKey("3"), 0);

    // Starts at a value not stored in the dictionary, to show that a failed lookup leaves the
    // output untouched.
    int64_t out = 42;
    EXPECT_FALSE(d.get_Integer_forInteger(&out, 99));
    EXPECT_FALSE(d.get_Integer_forInteger(&out, 4));
    EXPECT_FALSE(d.get_Integer_forKey(&out, "missing"));
    EXPECT_EQ(out, 42);
    EXPECT_TRUE(d.get_Integer_forInteger(&out, 3));
    EXPECT_EQ(out, -7);
    EXPECT_TRUE(d.get_Integer_forKey(&out, "count"));
    EXPECT_EQ(out, 12);
    // The real 2.75 counts as found and is cut to 2, as in integer_ForInteger.
    EXPECT_TRUE(d.get_Integer_forInteger(&out, 5));
    EXPECT_EQ(out, 2);
}

}  // namespace
