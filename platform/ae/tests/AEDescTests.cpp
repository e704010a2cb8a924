/*
 * Checks descriptor values by building them, reading them back, coercing them to other types,
 * flattening them to bytes and printing them as text. One nested event from sampleEvent serves the
 * round-trip, truncation and text tests, while header and u32 assemble bytes by hand, so that the
 * refusal cases do not depend on flattenDesc. Tests build their own values and share no state, so
 * their order does not matter.
 */
#include "AEDesc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AEDesc, NullAndConstructors)
{
    AEDesc n;
    EXPECT_TRUE(n.isNull());
    EXPECT_EQ(n.type(), aetype::Null);
    EXPECT_EQ(AEDesc::fromInt32(-5).toInt32(), -5);
    // Bit 40 lies outside 32 bits, so a detour through int32 would show up here as 0.
    EXPECT_EQ(AEDesc::fromInt64(int64_t(1) << 40).toInt64(), int64_t(1) << 40);
    EXPECT_EQ(AEDesc::fromBool(true).toBool(), true);
    EXPECT_EQ(AEDesc::fromDouble(2.5).toDouble(), 2.5);
    EXPECT_EQ(AEDesc::fromCode(aetype::Type, fourCC("FndR")).toCode(), fourCC("FndR"));
    // 'utxt' is UTF-16 little-endian without a mark.
    AEDesc u = AEDesc::fromUnicodeText(QStringLiteral("あa"));
    // The kana is U+3042, so its low byte 42 comes first, then 30; the letter gives 61 00. The
    // explicit length 4 keeps the last zero byte, which a constructor that stops at the terminator
    // would drop.
    EXPECT_EQ(u.data(), QByteArray("\x42\x30\x61\x00", 4));
    EXPECT_EQ(u.toString(), QStringLiteral("あa"));
    // The space and the non-ASCII characters would show if an escaped URL leaked out: both readers
    // must give back the plain path.
    AEDesc f = AEDesc::fromFilePath(QStringLiteral("/tmp/文書 1.dvi"));
    EXPECT_EQ(f.type(), aetype::FileURL);
    EXPECT_EQ(f.toFilePath(), QStringLiteral("/tmp/文書 1.dvi"));
    EXPECT_EQ(f.toString(), QStringLiteral("/tmp/文書 1.dvi"));
}

TEST(AEDesc, ListsAndRecords)
{
    // Positions count from 1, and putItem at 0 appends. The list goes from [1] to [1, 2], then
    // position 1 is replaced, which gives [3, 2]. Position 4 is refused because it lies beyond the
    // two items, and the list stays as it was.
    AEDesc l = AEDesc::list();
    EXPECT_TRUE(l.append(AEDesc::fromInt32(1)));
    EXPECT_TRUE(l.putItem(0, AEDesc::fromInt32(2)));
    EXPECT_TRUE(l.putItem(1, AEDesc::fromInt32(3)));
    EXPECT_FALSE(l.putItem(4, AEDesc::fromInt32(4)));
    ASSERT_EQ(l.count(), 2);
    EXPECT_EQ(l.itemAt(1)->toInt32(), 3);
    EXPECT_EQ(l.itemAt(3), nullptr);
    // Position 0 appends in putItem but names no item when read.
    EXPECT_EQ(l.itemAt(0), nullptr);
    // A list refuses a keyword; the record below likewise refuses append, which would leave an
    // item without one.
    EXPECT_FALSE(l.putParam(fourCC("abcd"), AEDesc()));

    AEDesc r = AEDesc::record();
    r.putParam(fourCC("SlLn"), AEDesc::fromInt32(3));
    r.putParam(fourCC("Text"), AEDesc::fromUnicodeText(QStringLiteral("x")));
    r.putParam(fourCC("SlLn"), AEDesc::fromInt32(4));  // replaces, keeps its place
    ASSERT_EQ(r.count(), 2);
    EXPECT_EQ(r.keyAt(1), fourCC("SlLn"));
    EXPECT_EQ(r.param(fourCC("SlLn"))->toInt32(), 4);
    EXPECT_TRUE(r.removeParam(fourCC("SlLn")));
    EXPECT_EQ(r.param(fourCC("SlLn")), nullptr);
    EXPECT_FALSE(r.append(AEDesc()));

    AEDesc e = AEDesc::event(fourCC("gVlv"), fourCC("FndR"), AEDesc::fromCode(aetype::Signature, fourCC("gVlv")));
    EXPECT_EQ(e.eventClass(), fourCC("gVlv"));
    EXPECT_EQ(e.eventID(), fourCC("FndR"));
    EXPECT_TRUE(e.isRecord());
    EXPECT_EQ(e.attribute(aekey::Address)->type(), aetype::Signature);
    // The target address is an attribute and is kept apart from the parameters, so a lookup by the
    // same keyword among the parameters finds nothing.
    EXPECT_EQ(e.param(aekey::Address), nullptr);
}

struct CoercionCase {
    const char* name;
    AEDesc from;
    DescType to;
    // Empty means that the coercion must be refused, not that the result is a null descriptor.
    std::optional<AEDesc> expected;
};

TEST(AEDesc, CoercionTable)
{
    // Copies the value's own bytes in the machine's order. The argument's type sets the length, so
    // it must have the exact width of the descriptor type: int32_t(1234) gives four bytes.
    auto raw = [](DescType t, auto v) { return AEDesc(t, QByteArray(reinterpret_cast<const char*>(&v), sizeof v)); };
    // Numbers are refused rather than rounded or wrapped: 2.5 has no integer form, 40000 exceeds
    // the 16-bit maximum 32767, and -1 has no unsigned form. Data of the wrong size fails too, as
    // with 3 bytes for a 32-bit integer or for UTF-16. Text may have spaces around a number but no
    // other characters. External UTF-16 is read big-endian unless a mark says otherwise, so 30 42,
    // FE FF 30 42 and FF FE 42 30 all mean the same character. The bytes E6 BC are the start of a
    // three-byte UTF-8 sequence that never ends.
    const CoercionCase cases[] = {
        // clang-format off
        {"long to doub", AEDesc::fromInt32(7), aetype::Float64, AEDesc::fromDouble(7)},
        {"integral doub to long", AEDesc::fromDouble(-3), aetype::SInt32, AEDesc::fromInt32(-3)},
        {"fraction does not become long", AEDesc::fromDouble(2.5), aetype::SInt32, std::nullopt},
        {"comp too big for long", AEDesc::fromInt64(int64_t(1) << 33), aetype::SInt32, std::nullopt},
        {"long too big for shor", AEDesc::fromInt32(40000), aetype::SInt16, std::nullopt},
        {"negative to magn", AEDesc::fromInt32(-1), aetype::UInt32, std::nullopt},
        {"long with 3 bytes", AEDesc(aetype::SInt32, QByteArray(3, 0)), aetype::Float64, std::nullopt},
        {"text to long", AEDesc::fromUnicodeText(QStringLiteral(" 42 ")), aetype::SInt32, AEDesc::fromInt32(42)},
        {"bad text to long", AEDesc::fromUnicodeText(QStringLiteral("4x")), aetype::SInt32, std::nullopt},
        {"text to doub", AEDesc::fromUTF8(QStringLiteral("1.5")), aetype::Float64, AEDesc::fromDouble(1.5)},
        {"long to utf8", AEDesc::fromInt32(-12), aetype::UTF8, AEDesc::fromUTF8(QStringLiteral("-12"))},
        {"true to bool", AEDesc(aetype::True, {}), aetype::Boolean, AEDesc::fromBool(true)},
        {"bool to long", AEDesc::fromBool(true), aetype::SInt32, AEDesc::fromInt32(1)},
        {"long 2 to bool", AEDesc::fromInt32(2), aetype::Boolean, std::nullopt},
        {"bool byte 2", AEDesc(aetype::Boolean, QByteArray(1, 2)), aetype::SInt32, std::nullopt},
        {"text false to bool", AEDesc::fromUnicodeText(QStringLiteral("false")), aetype::Boolean, AEDesc::fromBool(false)},
        {"utf8 to utxt", AEDesc::fromUTF8(QStringLiteral("漢字")), aetype::UnicodeText,
         AEDesc::fromUnicodeText(QStringLiteral("漢字"))},
        {"bad utf8", AEDesc(aetype::UTF8, QByteArray("\xE6\xBC", 2)), aetype::UnicodeText, std::nullopt},
        {"odd utxt", AEDesc(aetype::UnicodeText, QByteArray(3, 'a')), aetype::UTF8, std::nullopt},
        {"ut16 big-endian without mark", AEDesc(aetype::UTF16External, QByteArray("\x30\x42", 2)), aetype::UTF8,
         AEDesc::fromUTF8(QStringLiteral("あ"))},
        {"ut16 with FE FF", AEDesc(aetype::UTF16External, QByteArray("\xFE\xFF\x30\x42", 4)), aetype::UTF8,
         AEDesc::fromUTF8(QStringLiteral("あ"))},
        {"ut16 with FF FE", AEDesc(aetype::UTF16External, QByteArray("\xFF\xFE\x42\x30", 4)), aetype::UTF8,
         AEDesc::fromUTF8(QStringLiteral("あ"))},
        {"type to enum", AEDesc::fromCode(aetype::Type, fourCC("prop")), aetype::Enumerated,
         AEDesc::fromCode(aetype::Enumerated, fourCC("prop"))},
        {"text to type", AEDesc::fromUnicodeText(QStringLiteral("FndR")), aetype::Type,
         AEDesc::fromCode(aetype::Type, fourCC("FndR"))},
        {"long text to type", AEDesc::fromUnicodeText(QStringLiteral("FndRx")), aetype::Type, std::nullopt},
        {"path to furl", AEDesc::fromUnicodeText(QStringLiteral("/a/b.tex")), aetype::FileURL,
         AEDesc::fromFilePath(QStringLiteral("/a/b.tex"))},
        {"relative path to furl", AEDesc::fromUnicodeText(QStringLiteral("b.tex")), aetype::FileURL, std::nullopt},
        {"furl to alis", AEDesc::fromFilePath(QStringLiteral("/x")), aetype::Alias,
         AEDesc(aetype::Alias, AEDesc::fromFilePath(QStringLiteral("/x")).data())},
        {"http url is no file", AEDesc(aetype::FileURL, "http://example.org/x"), aetype::UnicodeText, std::nullopt},
        {"psn to kpid", AEDesc::fromProcess(1234), aetype::ProcessID, raw(aetype::ProcessID, int32_t(1234))},
        {"one-item list", [] { AEDesc l = AEDesc::list(); l.append(AEDesc::fromInt32(5)); return l; }(),
         aetype::Float64, AEDesc::fromDouble(5)},
        {"wildcard", AEDesc::fromInt32(5), aetype::Wildcard, AEDesc::fromInt32(5)},
        {"record to long", AEDesc::record(), aetype::SInt32, std::nullopt},
        {"null to text", AEDesc(), aetype::UnicodeText, std::nullopt},
        // clang-format on
    };
    for (const CoercionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<AEDesc> got = coerceDesc(c.from, c.to);
        // Comparing presence first makes it legal to dereference c.expected below. ASSERT leaves
        // the whole test, so rows after a failing one are not run.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected) << aeDescText(*got).toStdString();
        }
    }
    // A value becomes a list of itself.
    auto l = coerceDesc(AEDesc::fromInt32(1), aetype::List);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->count(), 1);
}

// Gathers the shapes that flattening has to carry: non-ASCII paths and texts, an integer, a list,
// a record with a type of its own inside that list, and a null parameter. Other tests rely on the
// details: the record must stay item 2 of 'list', and ReadableText compares the printed form of
// that whole list.
AEDesc sampleEvent()
{
    AEDesc e = AEDesc::event(fourCC("gVlv"), fourCC("FndR"), AEDesc::fromCode(aetype::Signature, fourCC("gVlv")));
    e.putParam(fourCC("iDvi"), AEDesc::fromFilePath(QStringLiteral("/tmp/論文.dvi")));
    e.putParam(fourCC("Prev"), AEDesc::fromUnicodeText(QStringLiteral("前の文")));
    e.putParam(fourCC("Text"), AEDesc::fromUnicodeText(QStringLiteral("本文です")));
    e.putParam(fourCC("SlLn"), AEDesc::fromInt32(4));
    AEDesc files = AEDesc::list();
    files.append(AEDesc::fromFilePath(QStringLiteral("/a.dvi")));
    AEDesc rec = AEDesc::record(fourCC("cust"));
    rec.putParam(fourCC("FndB"), AEDesc::fromInt32(10));
    files.append(rec);
    e.putParam(fourCC("list"), files);
    e.putParam(fourCC("nul "), AEDesc());
    return e;
}

TEST(AEDescFlat, RoundTripKeepsEverything)
{
    AEDesc e = sampleEvent();
    QString error;
    auto back = unflattenDesc(flattenDesc(e), &error);
    ASSERT_TRUE(back) << error.toStdString();
    // Equality alone would also pass if the comparison overlooked something, so a text, the
    // record's own type and the null are then read back one by one.
    EXPECT_EQ(*back, e);
    EXPECT_EQ(back->param(fourCC("Prev"))->toString(), QStringLiteral("前の文"));
    EXPECT_EQ(back->param(fourCC("list"))->itemAt(2)->type(), fourCC("cust"));
    EXPECT_TRUE(back->param(fourCC("nul "))->isNull());
}

TEST(AEDescFlat, EveryTruncationIsAClearError)
{
    QByteArray flat = flattenDesc(sampleEvent());
    // Runs through every proper prefix, from no bytes at all to one byte short of the whole. The
    // error string is new in each pass, so a message from an earlier cut cannot satisfy the check.
    for (qsizetype n = 0; n < flat.size(); ++n) {
        QString error;
        EXPECT_FALSE(unflattenDesc(flat.left(n), &error)) << n;
        EXPECT_TRUE(error.startsWith(u"malformed descriptor")) << error.toStdString();
    }
    QString error;
    // Bytes left over are an error as well, and the message counts them: one added character gives
    // 1.
    EXPECT_FALSE(unflattenDesc(flat + "x", &error));
    EXPECT_TRUE(error.contains(u"1 bytes after the end")) << error.toStdString();
}

// The four mark bytes and version 1, which open a flattened descriptor. The version case below
// changes just the last byte to 2.
QByteArray header()
{
    return QByteArray("zbAE\x01", 5);
}
// Writes the highest byte first: 0x10000000 becomes 10 00 00 00. The length 4 keeps zero bytes,
// which are frequent in small numbers.
QByteArray u32(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// After the header a descriptor is its type, one kind byte and a 32-bit data length or item count.
// Kind 0 is plain data, 1 a list, 2 a record and 3 an event; in a record a keyword precedes each
// item. Each case breaks one rule and names a part of the message, so a refusal for a different
// reason fails the test.
TEST(AEDescFlat, HostileInput)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    // Forty lists, each holding the next, with a null in the innermost. The bytes are otherwise
    // complete, so the depth limit of 32 is what must stop the reader.
    QByteArray deep = header();
    for (int i = 0; i < 40; ++i)
        deep += u32(aetype::List) + '\x01' + u32(1);
    // The zero kind is added as a character: the same escape as a string literal would append
    // nothing.
    deep += u32(aetype::Null) + '\x00' + u32(0);
    QByteArray dupKeys = header() + u32(aetype::Record) + '\x02' + u32(2) + u32(fourCC("abcd")) + u32(aetype::Null) +
                         '\x00' + u32(0) + u32(fourCC("abcd")) + u32(aetype::Null) + '\x00' + u32(0);
    // The two huge cases claim 4294967295 bytes and 268435456 items with nothing behind them, so
    // the claim has to be compared with the bytes that are left.
    const Case cases[] = {
        {"not ours", QByteArray("bplist00"), "not a flattened descriptor"},
        {"other version", QByteArray("zbAE\x02", 5) + u32(0), "unknown version 2"},
        {"huge data length", header() + u32(aetype::UTF8) + '\x00' + u32(0xFFFFFFFF), "data of 4294967295 bytes"},
        {"huge count", header() + u32(aetype::List) + '\x01' + u32(0x10000000), "items cannot fit"},
        {"unknown kind", header() + u32(aetype::Null) + '\x07', "unknown kind 7"},
        {"list of another type", header() + u32(aetype::UTF8) + '\x01' + u32(0), "a list of type utf8"},
        {"event of another type", header() + u32(aetype::Record) + '\x03' + u32(0) + u32(0), "an event of type reco"},
        {"atomic list", header() + u32(aetype::List) + '\x00' + u32(0), "cannot hold plain data"},
        {"too deep", deep, "nested deeper than 32"},
        {"keyword twice", dupKeys, "keyword abcd given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(unflattenDesc(c.bytes, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
    }
    QString error;
    // One byte over the limit. The zeros would also fail for lacking the mark, so the word in the
    // message shows that the size is tested before the content.
    EXPECT_FALSE(unflattenDesc(QByteArray(kMaxFlatDescSize + 1, 0), &error));
    EXPECT_TRUE(error.contains(u"limit")) << error.toStdString();
}

TEST(AEDesc, ReadableText)
{
    AEDesc e = sampleEvent();
    QString t = aeDescText(*e.param(fourCC("list")));
    // A file URL prints as its plain path after the type, and a record shows its type before the
    // brace when that is not the usual one; the plain record below shows none.
    EXPECT_EQ(t, QStringLiteral("['furl':\"/a.dvi\", 'cust'{'FndB': 10}]"));
    AEDesc r = AEDesc::record();
    r.putParam(aekey::DirectObject, AEDesc::fromUnicodeText(QStringLiteral("a\"b\\")));
    // Quotes and backslashes in text are escaped, unprintable characters of a keyword become hex
    // escapes, and data of an unfamiliar type prints as hex digits, here 01ff.
    r.putParam(fourCC("x\0\x01y"), AEDesc(fourCC("odd "), QByteArray("\x01\xff", 2)));
    EXPECT_EQ(aeDescText(r), QStringLiteral("{'----': \"a\\\"b\\\\\", 'x\\x00\\x01y': 'odd ':x\"01ff\"}"));
}

}  // namespace
