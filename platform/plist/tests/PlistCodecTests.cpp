/*
 * Checks the XML and binary property-list reader and writer against each other, against files
 * built byte by byte, and against Python's plistlib. Most round trips go through roundTrip, which
 * writes and reads one value, and identical, which compares the result without letting number
 * kinds blur. A rich sample value feeds the table, file, damage and truncation tests. Hand-made
 * binaries come from makeBinary and bytes in the support header, with object 0 as the top object
 * in these tests. Throughout, a failed read must give an error and a null value, and a failed
 * write must give empty bytes and an error.
 */
#include "PlistCodec.h"
#include "PlistTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace {

// The forms that can be written. The old-style text form is left out because writePlist refuses
// it, so a round trip through it is impossible.
const PlistFormat kForms[] = {PlistFormat::XML, PlistFormat::Binary};

// The text is more than a label: the plistlib test passes it to its script, which writes binary
// for exactly "binary" and XML for anything else. Rewording it would make that script produce the
// wrong form.
const char* formName(PlistFormat f)
{
    return f == PlistFormat::XML ? "XML" : "binary";
}

// Uses EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that
// returns a value. After a failure it still returns whatever was read, possibly null, so a caller
// must check the type before it dereferences the result.
PlistValue roundTrip(const PlistValue& v, PlistFormat form)
{
    QString error;
    const QByteArray bytes = writePlist(v, form, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const PlistReadResult r = readPlist(bytes);
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.format, form);
    return r.value;
}

// Exact equality: PlistValue's == lets 1 equal true and 1.0, which would hide a kind change.
bool identical(const PlistValue& a, const PlistValue& b)
{
    // This check also makes the pointers taken from `b` below valid: once the types match, an
    // array in `a` means an array in `b`, and likewise for dictionaries.
    if (a.type() != b.type())
        return false;
    if (const PlistArray* x = a.array()) {
        const PlistArray* y = b.array();
        if (x->size() != y->size())
            return false;
        for (size_t i = 0; i < x->size(); ++i) {
            if (!identical((*x)[i], (*y)[i]))
                return false;
        }
        return true;
    }
    if (const PlistDict* x = a.dict()) {
        const PlistDict* y = b.dict();
        if (x->size() != y->size())
            return false;
        // Looking up the keys of one side is enough. The sizes are equal and keys are unique, so
        // if every key of x is in y, y has no further ones.
        for (const auto& [k, v] : *x) {
            const PlistValue* w = y->find(k);
            if (!w || !identical(v, *w))
                return false;
        }
        return true;
    }
    // Reached by scalars of the same type, where == has no differing kinds to blur.
    return a == b;
}

// One sample of what both forms must keep. Its members are bound by what the writers accept: no
// null, no NUL character in a string, and dates in whole seconds because XML drops fractions. The
// integers sit around width limits, such as 255 and 256 or -2^31 - 1. The real 1.0 must not come
// back as an integer, and 5e-324 is the smallest positive double. Byte arrays with zeros are given
// a length, as a C string would stop at the first zero. Some malformed-input cases also depend on
// this value staying small.
PlistValue richValue()
{
    return PlistDict{
        // clang-format off
        {"日本語", "漢字とかなカナ、ﾊﾝｶｸ"},
        {"emoji", QString::fromUtf8("😀👍🏽 𠮷野家")},
        {"empty", ""},
        {"controls", "tab\there\r\nline\x01\x1f\x7f"},
        {"markup", "<key>&amp;</key> ]]> \"'"},
        {"spaces", "  lead and trail  "},
        {"ints", PlistArray{0, 1, -1, -5, 255, 256, -129, int64_t(1) << 32, -(int64_t(1) << 31) - 1,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()}},
        {"reals", PlistArray{0.0, 0.5, -2.25, 0.1, 1.0 / 3.0, 1e300, -1e-300, 5e-324, 1.0,
                             123456789.125}},
        {"bools", PlistArray{true, false}},
        {"dates", PlistArray{PlistDate{0}, PlistDate{599627045}, PlistDate{-978307200},
                             PlistDate{4102444800.0 - 978307200.0}}},
        {"data", PlistArray{QByteArray(), QByteArray("\0\0\0", 3), QByteArray("\xff\x00\x80", 3),
                            QByteArray(100, '\0')}},
        {"emptyArray", PlistArray{}},
        {"emptyDict", PlistDict{}},
        {"nested", PlistArray{PlistDict{{"a", PlistArray{PlistArray{PlistDict{{"b", 1}}}}}},
                              PlistArray{}}},
        // clang-format on
    };
}

TEST(PlistCodec, RoundTripsATableOfValues)
{
    // A copy, not a reference: dict() points into the temporary from richValue(), which is gone at
    // the end of this statement.
    const PlistDict whole = *richValue().dict();
    for (PlistFormat form : kForms) {
        SCOPED_TRACE(formName(form));
        // Each member is first written alone as a top-level value, so a failure names its key. The
        // whole dictionary follows after the loop.
        for (const auto& [key, value] : whole) {
            SCOPED_TRACE(key.string().toStdString());
            const PlistValue back = roundTrip(value, form);
            EXPECT_TRUE(identical(back, value)) << back.description().toStdString();
        }
        EXPECT_TRUE(identical(roundTrip(richValue(), form), richValue()));
        // Top-level scalars are property lists too.
        EXPECT_TRUE(identical(roundTrip("かな", form), PlistValue("かな")));
        EXPECT_TRUE(identical(roundTrip(-5, form), PlistValue(-5)));
    }
}

TEST(PlistCodec, NonFiniteReals)
{
    for (PlistFormat form : kForms) {
        SCOPED_TRACE(formName(form));
        const PlistValue back =
            roundTrip(PlistArray{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()},
                      form);
        // Must hold before the lines below dereference array(), which is null for any other type.
        ASSERT_TRUE(back.isArray());
        EXPECT_EQ(back.array()->at(0).real(), std::numeric_limits<double>::infinity());
        EXPECT_EQ(back.array()->at(1).real(), -std::numeric_limits<double>::infinity());
        // NaN is not equal to itself, so neither EXPECT_EQ nor a comparison of the whole array
        // could confirm it.
        EXPECT_TRUE(std::isnan(*back.array()->at(2).real()));
    }
}

TEST(PlistCodec, BinaryDatesKeepTheirFullPrecision)
{
    // Fractions below zero, microsecond-breaking fractions and dates far outside 32-bit
    // seconds (the platform's distant past and future) all survive the binary form.
    for (double s : {0.5, -0.5, -4.75, 5.999999, 1234.000000123, 63113904000.0, -63114076800.0, -1e-9}) {
        SCOPED_TRACE(s);
        const PlistValue back = roundTrip(PlistDate{s}, PlistFormat::Binary);
        ASSERT_TRUE(back.isDate());
        // Exact equality is intended. A detour through Unix seconds would already fail for -1e-9:
        // doubles near 978307200 lie about 1.2e-7 apart, so the sum would round to 978307200 and
        // the fraction would be lost.
        EXPECT_EQ(back.date()->seconds, s);
    }
}

TEST(PlistCodec, XmlDatesKeepWholeSeconds)
{
    // The last two values lie 730,485 days after and 730,487 days before the reference date, so
    // the calendar arithmetic of writer and reader must agree over about two thousand years in
    // both directions.
    for (double s : {0.0, 599627045.0, -978307200.0, 63113904000.0, -63114076800.0}) {
        SCOPED_TRACE(s);
        const PlistValue back = roundTrip(PlistDate{s}, PlistFormat::XML);
        ASSERT_TRUE(back.isDate());
        EXPECT_EQ(back.date()->seconds, s);
    }
    QString error;
    const QByteArray xml = writePlist(PlistDate{599627045.75}, PlistFormat::XML, &error);
    // The fraction is cut, not rounded: 599627045.75 is written as second 05, although rounding
    // would give 06.
    EXPECT_TRUE(xml.contains("<date>2020-01-02T03:04:05Z</date>")) << xml.toStdString();
}

TEST(PlistCodec, WritesTheStandardXmlForm)
{
    QString error;
    const QByteArray xml = writePlist(PlistDict{{"a", PlistArray{1}}}, PlistFormat::XML, &error);
    EXPECT_TRUE(error.isEmpty());
    // Compared byte for byte, including the line breaks and the tabs: one tab for the keys of the
    // top dictionary, two for the items of the array inside it. The top dictionary itself is not
    // indented below the plist element.
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                               "<plist version=\"1.0\">\n<dict>\n\t<key>a</key>\n\t<array>\n"
                               "\t\t<integer>1</integer>\n"))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains("</plist>"));
}

TEST(PlistCodec, WritesKeysSorted)
{
    // Added in an unsorted order on purpose; many keys so that a hashed store would show.
    PlistDict d;
    // Filled from keys(), that is, from the order of the in-memory map, which goes by UTF-16 code
    // units. The two written forms are then compared with it.
    QStringList expected;
    for (int i = 199; i >= 0; --i)
        d.set(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), i);
    // Chosen to tell sort rules apart. The emoji starts with the surrogate D83D and so comes
    // before the fullwidth letter U+FF21, while sorting by code point would put U+1F600 after it.
    // Likewise "B" (0x42) comes before "_" (0x5F) and "a" (0x61), which a case-insensitive order
    // would change.
    for (const char* k : {"b", "B", "a", "_", "Ａ", "😀", "日本", "にほん"})
        d.set(QString::fromUtf8(k), 0);
    for (const PlistKey& k : d.keys())
        expected << k.string();
    // Pins the expected order itself, as the comparisons below would also pass if the map and the
    // writer shared a wrong order.
    ASSERT_EQ(expected.first(), "B");

    QString error;
    const QByteArray xml = writePlist(d, PlistFormat::XML, &error);
    qsizetype pos = 0;
    for (const QString& k : expected) {
        // The search starts just behind the previous key, so a key written too early is not found
        // and gives -1. That fails the check below, for the first key too: with pos at 0, -1 is
        // not greater than -1.
        const qsizetype at = xml.indexOf("<key>" + k.toUtf8() + "</key>", pos);
        ASSERT_GT(at, pos - 1) << k.toStdString();
        pos = at + 1;
    }

    // The binary form: the key objects of the top dictionary, in the order the file lists them.
    const QByteArray bin = writePlist(d, PlistFormat::Binary, &error);
    EXPECT_EQ(binaryTopKeys(bin), expected);
}

TEST(PlistCodec, ReadsXmlAsThePlatformWritesIt)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Bytes</key>
	<data>
	AAEC/w==
	</data>
	<key>Count</key>
	<integer>-5</integer>
	<key>Date</key>
	<date>2021-03-04T05:06:07Z</date>
	<key>Flag</key>
	<true/>
	<key>Off</key>
	<false/>
	<key>List</key>
	<array>
		<string>a &amp; b</string>
		<dict/>
		<array/>
		<string></string>
	</array>
	<key>Name</key>
	<string>日本語のテキスト</string>
	<key>Ratio</key>
	<real>0.75</real>
	<key>Whole</key>
	<real>2</real>
</dict>
</plist>
)";
    const PlistReadResult r = readPlist(xml);
    // Stops the test here on an error, since the value would be null and the pointers taken from
    // it below unusable.
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.format, PlistFormat::XML);
    const PlistDict* d = r.value.dict();
    ASSERT_NE(d, nullptr);
    // The base64 text stands between line breaks and tabs, which must be skipped. The length 4 is
    // given because the first expected byte is zero.
    EXPECT_EQ(*d->data_ForKey("Bytes"), QByteArray("\x00\x01\x02\xff", 4));
    EXPECT_TRUE(d->find("Count")->isIntegerType());
    EXPECT_EQ(d->integer_ForKey("Count"), -5);
    // The expected moment is computed by Qt's calendar, independently of the conversion under
    // test.
    const double date = double(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(d->date_ForKey("Date")->toUnixSeconds(), date);
    EXPECT_TRUE(d->find("Flag")->isBooleanType());
    EXPECT_EQ(d->find("Flag")->boolean(), true);
    EXPECT_EQ(d->find("Off")->boolean(), false);
    const PlistArray* list = d->array_ForKey("List");
    ASSERT_NE(list, nullptr);
    // Counts the empty elements as well: the empty dictionary, array and string must each keep
    // their place instead of being dropped.
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ(*list->string_AtIndex(0), "a & b");
    EXPECT_TRUE(list->dictionary_AtIndex(1)->isEmpty());
    EXPECT_TRUE(list->array_AtIndex(2)->isEmpty());
    EXPECT_EQ(*list->string_AtIndex(3), "");
    EXPECT_EQ(*d->string_ForKey("Name"), QString::fromUtf8("日本語のテキスト"));
    EXPECT_EQ(d->find("Ratio")->real(), 0.75);
    // The element name decides the kind, not the digits: "2" in a real element stays a real.
    EXPECT_TRUE(d->find("Whole")->isRealType());
}

TEST(PlistCodec, ReadsBinaryIntegersOfEverySize)
{
    // 1, 2, 4 and 8-byte integers; the 8-byte form is how the platform writes negatives;
    // a 16-byte integer carries its value in the low 8 bytes.
    const QByteArray bin = makeBinary({
        bytes({0xA5, 1, 2, 3, 4, 5}),
        bytes({0x10, 0xFF}),
        bytes({0x11, 0x01, 0x00}),
        bytes({0x12, 0x80, 0x00, 0x00, 0x00}),
        bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}),
        bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}),
    });
    // Object 0 (A5) is an array of five references. Below eight bytes the integers are unsigned:
    // FF is 255, not -1, and 80 00 00 00 is 2147483648. In the 8-byte form the top bit is a sign,
    // so the bytes ending in FB give -5.
    const PlistReadResult r = readPlist(bin);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.format, PlistFormat::Binary);
    EXPECT_TRUE(identical(r.value, PlistArray{255, 256, int64_t(0x80000000), -5, 7}));
}

TEST(PlistCodec, NulInsideAString)
{
    // libplist passes strings as C strings: writing would cut them short, so it is refused.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    for (PlistFormat form : kForms) {
        QString error;
        // The NUL sits inside an array here and in a dictionary key below, so both ways of writing
        // a string are covered.
        EXPECT_TRUE(writePlist(PlistArray{withNul}, form, &error).isEmpty());
        EXPECT_TRUE(error.contains("NUL")) << error.toStdString();
        // Emptied so that the next check cannot pass on the message left by the previous write.
        error.clear();
        EXPECT_TRUE(writePlist(PlistDict{{withNul, 1}}, form, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }
    // Reading one (ASCII and UTF-16 forms) is an error rather than a shortened string.
    for (const QByteArray& s : {bytes({0x53, 'a', 0, 'b'}), bytes({0x62, 0, 'a', 0, 0})}) {
        // The string is object 1 behind a one-element array. Marker 0x53 is an ASCII string of
        // three characters, 0x62 a UTF-16 string of two units, here "a" and NUL.
        const PlistReadResult r = readPlist(makeBinary({bytes({0xA1, 1}), s}));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.value.isNull());
        EXPECT_TRUE(r.error.contains("NUL")) << r.error.toStdString();
    }
}

TEST(PlistCodec, RefusesValuesItCannotWrite)
{
    struct Case {
        const char* name;
        PlistValue value;
        const char* errorPart;
    };
    // The second null lies two containers deep, so the check has to reach nested values and not
    // just the top one. The integer key stands beside a valid string key, which must not make the
    // dictionary acceptable.
    const Case cases[] = {
        {"null", PlistValue(), "null"},
        {"null inside", PlistArray{1, PlistDict{{"x", PlistValue()}}}, "null"},
        {"object", PlistDict{{"o", PlistValue(std::make_shared<PlistObject>())}}, "<object>"},
        {"integer key", PlistDict{{"a", 1}, {PlistKey(int64_t(3)), 2}}, "integer key 3"},
    };
    for (const Case& c : cases) {
        for (PlistFormat form : kForms) {
            SCOPED_TRACE(std::string(c.name) + " " + formName(form));
            QString error;
            EXPECT_TRUE(writePlist(c.value, form, &error).isEmpty());
            EXPECT_TRUE(error.contains(c.errorPart)) << error.toStdString();
        }
    }
    // Starts with old text to show that a successful write clears the message. Callers may
    // therefore judge success by the error string alone, as roundTrip does.
    QString error = "stale";
    EXPECT_FALSE(writePlist(1, PlistFormat::XML, &error).isEmpty());
    EXPECT_TRUE(error.isEmpty());
}

// Wraps an empty array `depth` times, so the result holds depth + 1 arrays: nestedArrays(512) is
// 513 of them. The count differs from a helper that includes the innermost array in its depth,
// which matters when testing the exact limit.
PlistValue nestedArrays(int depth)
{
    PlistValue v = PlistArray{};
    for (int i = 0; i < depth; ++i)
        v = PlistArray{v};
    return v;
}

TEST(PlistCodec, MalformedInputGivesAnError)
{
    // The base for the damaged copies below, which change single bytes or cut the end. They rely
    // on the fixed 32-byte trailer at the end of a binary property list.
    const QByteArray validBinary = writePlist(richValue(), PlistFormat::Binary);
    ASSERT_FALSE(validBinary.isEmpty());
    QByteArray badTopObject = validBinary;
    // Ninth byte from the end: the lowest byte of the top object's number, which becomes 127. That
    // is out of range as long as richValue takes no more than 127 objects, so a much larger sample
    // would defeat this case.
    badTopObject[badTopObject.size() - 9] = char(0x7F);
    QByteArray tableOutside = validBinary;
    // Second-lowest byte of the offset table's position. It moves the table to 0x7F00 or beyond,
    // at least 32,512 bytes in, which lies outside the file while the sample stays small.
    tableOutside[tableOutside.size() - 2] = char(0x7F);

    // obj i = [obj i+1, obj i+1]: 2^40 values once expanded.
    std::vector<QByteArray> bomb;
    // Objects 0 to 39 are arrays of two references to the next object, and object 40 is the string
    // that ends the chain. No object contains itself, so a check for cycles alone would not stop
    // it.
    for (int i = 0; i < 40; ++i)
        bomb.push_back(bytes({0xA2, i + 1, i + 1}));
    bomb.push_back(bytes({0x51, 'x'}));

    std::vector<QByteArray> deep;
    // References take two bytes, high byte first, because 1,001 objects do not fit in one: object
    // 299 points to 300 as 01 2C. makeBinary must be told the same width, 2.
    for (int i = 0; i < 1000; ++i)
        deep.push_back(bytes({0xA1, (i + 1) >> 8, (i + 1) & 0xFF}));
    deep.push_back(bytes({0xA0}));

    QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    deepXml += QByteArray("<array>").repeated(1000) + QByteArray("</array>").repeated(1000);
    deepXml += "</plist>";

    struct Case {
        const char* name;
        QByteArray input;
    };
    // Besides broken XML, these break the binary form one rule at a time. "offset outside" turns
    // the second object's offset, 10 (8 header bytes and a 2-byte array), into 65,536. "missing
    // ref" names object 9 of two. "string past end" claims 2^63 - 1 characters, so adding its
    // position to the length would overflow a signed 64-bit number.
    const Case cases[] = {
        // clang-format off
        {"empty", QByteArray()},
        {"spaces", "   \n"},
        {"plain text", "hello, world"},
        {"truncated xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"unclosed array", "<plist version=\"1.0\"><array><integer>1</integer></plist>"},
        {"unknown element", "<plist version=\"1.0\"><thing/></plist>"},
        {"string as key", "<plist version=\"1.0\"><dict><string>a</string></dict></plist>"},
        {"nul entity", "<plist version=\"1.0\"><string>a&#0;b</string></plist>"},
        {"header only", "bplist00"},
        {"other version", "bplist15" + QByteArray(40, '\0')},
        {"cut trailer", validBinary.left(validBinary.size() - 5)},
        {"cut half", validBinary.left(validBinary.size() / 2)},
        {"zeroed trailer", validBinary.left(validBinary.size() - 32) + QByteArray(32, '\0')},
        {"top object out of range", badTopObject},
        {"offset table outside", tableOutside},
        {"offset outside", makeBinary({bytes({0xA1, 1}), bytes({0x10, 1})}).replace(
                               QByteArray("\x00\x00\x00\x0A", 4), QByteArray("\x00\x01\x00\x00", 4))},
        {"missing ref", makeBinary({bytes({0xA2, 1, 9}), bytes({0x10, 1})})},
        {"contains itself", makeBinary({bytes({0xA1, 0})})},
        {"key not a string", makeBinary({bytes({0xD1, 1, 1}), bytes({0x10, 1})})},
        {"string past end", makeBinary({bytes({0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 'a'})})},
        {"unknown marker", makeBinary({bytes({0xA1, 1}), bytes({0x70})})},
        {"expansion bomb", makeBinary(bomb)},
        {"deep binary", makeBinary(deep, 2)},
        {"deep xml", deepXml},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlistReadResult r = readPlist(c.input);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.value.isNull());
    }
    // These inputs could also be refused for some unrelated reason. The message fragments make
    // sure that the intended limit is the one that stopped them.
    EXPECT_TRUE(readPlist(QByteArray()).error.contains("empty"));
    EXPECT_TRUE(readPlist(makeBinary(bomb)).error.contains("expand"));
    EXPECT_TRUE(readPlist(makeBinary(deep, 2)).error.contains("deeper"));
    EXPECT_TRUE(readPlist(deepXml).error.contains("deeper"));

    // Nesting just within the limit still reads; one level more cannot be written.
    EXPECT_TRUE(readPlist(writePlist(nestedArrays(512), PlistFormat::Binary)).ok());
    EXPECT_TRUE(readPlist(writePlist(nestedArrays(512), PlistFormat::XML)).ok());
    QString error;
    // One wrap more than the line above, and the writer refuses it itself. It thus does not
    // produce a file nested too deeply for the reader.
    EXPECT_TRUE(writePlist(nestedArrays(513), PlistFormat::XML, &error).isEmpty());
    EXPECT_TRUE(error.contains("deeper"));
}

TEST(PlistCodec, ReadsKeyedArchiveReferences)
{
    // Marker 0x80 is a reference with a one-byte number, here 0x2A. It is read as a dictionary
    // with the single key CF$UID and the integer 42, so it fits the value types there are.
    const PlistReadResult r = readPlist(makeBinary({bytes({0xA1, 1}), bytes({0x80, 0x2A})}));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_TRUE(identical(r.value, PlistArray{PlistDict{{"CF$UID", 42}}}));
}

TEST(PlistCodec, RefusesNestingTooDeepBeforeReadingIt)
{
    // A million levels (15 MB): refused at the limit, with no deep tree built and freed.
    const int n = 1000000;
    // Well-formed apart from its depth, so nothing but the limit can refuse it.
    const QByteArray deepArrays =
        "<plist version=\"1.0\">" + QByteArray("<array>").repeated(n) + QByteArray("</array>").repeated(n) + "</plist>";
    QByteArray deepDicts = "<plist version=\"1.0\">";
    // Dictionaries nest through the value of a key, a different path through the reader than
    // arrays in arrays.
    for (int i = 0; i < 200000; ++i)
        deepDicts += "<dict><key>k</key>";
    deepDicts += "<true/>";
    for (int i = 0; i < 200000; ++i)
        deepDicts += "</dict>";
    deepDicts += "</plist>";
    // Unclosed, as a frame cut short would be.
    const QByteArray unclosed = QByteArray("<array>").repeated(n);
    const QByteArray* inputs[] = {&deepArrays, &deepDicts, &unclosed};
    for (const QByteArray* input : inputs) {
        const PlistReadResult r = readPlist(*input);
        EXPECT_FALSE(r.ok());
        // For the unclosed input too the message must be about depth, which shows that the limit
        // acts while elements are opened and not after the whole text has been matched.
        EXPECT_TRUE(r.error.contains("deeper")) << r.error.toStdString();
    }
    // The same in the binary form: object i holds object i + 1, 4-byte references.
    std::vector<QByteArray> chain;
    // The number of the next object is split high byte first: object 255 points to 256 as 00 00 01
    // 00. With 200,001 objects, two-byte references would not reach the end of the chain.
    for (int i = 0; i < 200000; ++i) {
        const int next = i + 1;
        chain.push_back(bytes({0xA1, next >> 24, (next >> 16) & 0xFF, (next >> 8) & 0xFF, next & 0xFF}));
    }
    chain.push_back(bytes({0xA0}));
    const PlistReadResult r = readPlist(makeBinary(chain, 4));
    EXPECT_TRUE(r.error.contains("deeper")) << r.error.toStdString();
}

TEST(PlistCodec, ReadsBinaryOffsetsAndReferencesOfEverySize)
{
    // Includes widths such as 3, 5 and 7, which the writer test below does not expect from our own
    // files but which the trailer can state.
    for (int size = 1; size <= 8; ++size) {
        SCOPED_TRACE(size);
        // The references 1 and 2 are padded with leading zeros to the width under test: width 3
        // gives A2 00 00 01 00 00 02.
        QByteArray array = bytes({0xA2});
        for (int ref : {1, 2})
            for (int k = size - 1; k >= 0; --k)
                array += char(k == 0 ? ref : 0);
        const PlistReadResult r = readPlist(makeBinary({array, bytes({0x10, 7}), bytes({0x51, 'x'})}, size, 0, size));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_TRUE(identical(r.value, PlistArray{7, "x"}));
    }
    // The nearest widths outside 1 to 8. The file is a lone integer that uses no references, yet a
    // bad reference size must still be refused from the trailer.
    for (int bad : {0, 9}) {
        EXPECT_TRUE(readPlist(makeBinary({bytes({0x10, 7})}, bad)).error.contains("trailer"));
        EXPECT_TRUE(readPlist(makeBinary({bytes({0x10, 7})}, 1, 0, bad)).error.contains("trailer"));
    }
}

// The trailer's offset and reference sizes of a binary property list.
std::pair<int, int> fieldSizes(const QByteArray& bin)
{
    // Bytes 6 and 7 of the 32-byte trailer: first the width of an offset, then the width of a
    // reference. Callers must pass a complete binary file.
    return {bin[bin.size() - 26], bin[bin.size() - 25]};
}

TEST(PlistCodec, WritesLargeBinaryListsWithWiderOffsetsAndReferences)
{
    // Past 256 and 65,536 objects the references widen, past 64 KiB and 4 GiB of objects the
    // offsets: each at the sizes every reader takes.
    struct Case {
        int strings;
        int stringLength;
        std::pair<int, int> sizes;
    };
    // The sizes are {offset, reference}. 300 strings make 301 objects, past one byte, so both
    // widths are 2. 100 strings of 1,000 characters stay at 101 objects but pass 65,536 bytes: the
    // offset width goes to 4, not 3, and the reference width stays 1. 70,000 strings pass both
    // limits.
    const Case cases[] = {
        {10, 4, {1, 1}},
        {300, 4, {2, 2}},
        {100, 1000, {4, 1}},
        {70000, 8, {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strings);
        PlistArray a;
        // Every string contains its own number, such as "xxx7", so all differ and the object count
        // stays as planned even if equal strings were stored once.
        for (int i = 0; i < c.strings; ++i)
            a.append(QString::number(i).rightJustified(c.stringLength, u'x'));
        const QByteArray bin = writePlist(a, PlistFormat::Binary);
        EXPECT_EQ(fieldSizes(bin), c.sizes);
        const PlistReadResult r = readPlist(bin);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_TRUE(identical(r.value, a));
    }
}

TEST(PlistCodec, IntegersOverTheWholeSignedAndUnsignedRange)
{
    // The smallest unsigned value beyond the signed range, its successor, and the largest 64-bit
    // number.
    const uint64_t big[] = {uint64_t(1) << 63, (uint64_t(1) << 63) + 1, ~uint64_t(0)};
    for (PlistFormat form : kForms) {
        SCOPED_TRACE(formName(form));
        for (uint64_t u : big) {
            const PlistValue back = roundTrip(PlistValue((unsigned long long)u), form);
            EXPECT_TRUE(back.isLargeUnsigned());
            EXPECT_EQ(back.unsignedInteger(), u);
            // integer() cannot hold these values and gives the largest signed number instead, so
            // unsignedInteger() is the one to use for them.
            EXPECT_EQ(back.integer(), std::numeric_limits<int64_t>::max());
            EXPECT_FALSE(back == PlistValue(int64_t(u)));  // not the negative number of its bits
        }
        // -2^63 has the same 64 bits as 2^63, the first value above. The file and the reader must
        // keep the sign apart from the bits, or one would turn into the other.
        const PlistValue min = roundTrip(std::numeric_limits<int64_t>::min(), form);
        EXPECT_FALSE(min.isLargeUnsigned());
        EXPECT_EQ(min.integer(), std::numeric_limits<int64_t>::min());
    }
    const QByteArray xml = writePlist(PlistValue((unsigned long long)~uint64_t(0)), PlistFormat::XML);
    EXPECT_TRUE(xml.contains("<integer>18446744073709551615</integer>")) << xml.toStdString();

    struct Case {
        const char* text;
        bool ok;
    };
    // Pairs around both ends of the range: 2^64 - 1 reads and 2^64 does not, -2^63 reads and -2^63
    // - 1 does not. White space around the digits is accepted, but not an empty element, trailing
    // letters or a fraction.
    const Case cases[] = {
        // clang-format off
        {"18446744073709551615", true}, {"9223372036854775808", true},
        {"-9223372036854775808", true}, {"0x10", true},
        {"  42\n", true},               {"18446744073709551616", false},
        {"-9223372036854775809", false}, {"", false},
        {"12abc", false},               {"1.5", false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray doc = QByteArray("<plist version=\"1.0\"><integer>") + c.text + "</integer></plist>";
        EXPECT_EQ(readPlist(doc).ok(), c.ok) << readPlist(doc).error.toStdString();
    }
    // The table above just checks that hexadecimal is accepted; this checks that it is also
    // converted as such.
    EXPECT_EQ(readPlist("<plist><integer>0x10</integer></plist>").value.integer(), 16);
    // A 16-byte binary integer with bits in its high half does not fit 64 bits.
    QByteArray wide = bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 1});
    // With the high half set to 1 and these eight zero bytes the number is 2^64. Taking the low
    // half alone would silently read it as 0.
    wide += QByteArray(8, '\0');
    EXPECT_FALSE(readPlist(makeBinary({wide})).ok());
}

TEST(PlistCodec, RefusesXmlThatIsNotUtf8)
{
    struct Case {
        const char* name;
        QByteArray bad;
    };
    // Each entry breaks a different rule of UTF-8. C0 AF and E0 80 AF are longer spellings of "/"
    // (0x2F), ED A0 80 encodes the surrogate U+D800, and F4 90 80 80 would be U+110000. E3 81
    // lacks its third byte, so the "<" of the closing tag follows instead.
    const Case cases[] = {
        // clang-format off
        {"Latin-1 byte", "caf\xE9"},
        {"lone continuation", "a\x80z"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"cut sequence", "\xE3\x81"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text and keys are both tried, so a check made for string elements alone would not be
        // enough.
        for (const char* where : {"string", "key"}) {
            QByteArray doc = "<plist version=\"1.0\">";
            doc += QByteArray(where) == "key" ? "<dict><key>" + c.bad + "</key><true/></dict>"
                                              : "<string>" + c.bad + "</string>";
            doc += "</plist>";
            const PlistReadResult r = readPlist(doc);
            EXPECT_FALSE(r.ok());
            EXPECT_TRUE(r.error.contains("UTF-8")) << r.error.toStdString();
        }
    }
    // Valid multi-byte text, a byte-order mark and a UTF-16 file still read.
    const QString text = QString::fromUtf8("日本語 😀 ü");
    EXPECT_EQ(*readPlist("\xEF\xBB\xBF<plist><string>" + text.toUtf8() + "</string></plist>").value.string(), text);
    const QString doc16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>" + text + "</string></plist>";
    QByteArray utf16("\xFF\xFE");
    // utf16() gives the units in the byte order of the machine, so the mark FF FE in front is
    // right on little-endian machines. Two bytes per unit; the emoji takes two units, which size()
    // already counts.
    utf16 += QByteArray(reinterpret_cast<const char*>(doc16.utf16()), doc16.size() * 2);
    const PlistReadResult r16 = readPlist(utf16);
    ASSERT_TRUE(r16.ok()) << r16.error.toStdString();
    EXPECT_EQ(*r16.value.string(), text);
}

TEST(PlistCodec, RealsKeepTheirSignAndEveryBit)
{
    // Includes negative zero, two subnormal numbers, the largest finite double, and whole numbers
    // that could be mistaken for integers.
    const double values[] = {-0.0, 0.1, -1e-320, 1.7976931348623157e308, 2.0, 1e21, 4.9e-324};
    for (PlistFormat form : kForms) {
        SCOPED_TRACE(formName(form));
        for (double d : values) {
            SCOPED_TRACE(d);
            const PlistValue back = roundTrip(d, form);
            ASSERT_TRUE(back.isRealType());
            const double got = *back.real();
            // Compares the bytes because == treats -0.0 and 0.0 as equal and would hide a lost
            // sign.
            EXPECT_EQ(std::memcmp(&got, &d, sizeof d), 0) << got;
        }
    }
    // The spellings other writers use for special and out-of-range values.
    struct Case {
        const char* text;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Numbers too large for a double become infinity with their sign, and 1e-999, too small for
    // one, becomes 0. Neither is an error.
    const Case cases[] = {{"+infinity", inf}, {"-inf", -inf},  {"INF", inf},  {"1e999", inf},
                          {"-1e999", -inf},   {"1e-999", 0.0}, {"+2.5", 2.5}, {" 3 ", 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PlistReadResult r = readPlist(QByteArray("<plist><real>") + c.text + "</real></plist>");
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(*r.value.real(), c.value);
    }
    // A decimal comma is refused, so reading must not depend on the user's locale.
    EXPECT_FALSE(readPlist("<plist><real>1,5</real></plist>").ok());
    EXPECT_FALSE(readPlist("<plist><real></real></plist>").ok());
}

TEST(PlistCodec, ReadsTheXmlFormsOfOtherWriters)
{
    struct Case {
        const char* name;
        QByteArray xml;
        PlistValue value;
    };
    // The comment in the string leaves one joined text, "ab". In the document type, the ">" inside
    // the comment must not end the declaration. The split CDATA sections together give "]]>",
    // which a single one cannot hold. Line ends stay as they are, CR included. A repeated key
    // keeps its last value. The date is one second before 2000, a leap year: 366 * 86400 + 1 =
    // 31622401 seconds before 2001.
    const Case cases[] = {
        // clang-format off
        {"bare value", "<dict><key>a</key><integer>1</integer></dict>", PlistDict{{"a", 1}}},
        {"comments and instructions",
         "<?xml version=\"1.0\"?><!-- c --><plist version=\"1.0\"><!-- d --><array>"
         "<?pi x?><string>a<!-- in text -->b</string></array></plist>\n<!-- end -->",
         PlistArray{"ab"}},
        {"doctype with an internal subset",
         "<!DOCTYPE plist [ <!ENTITY x \"expanded\"> <!-- ] > --> ]><plist><string>y</string>"
         "</plist>",
         "y"},
        {"CDATA", "<plist><string><![CDATA[<a> & ]]]]><![CDATA[>]]></string></plist>", "<a> & ]]>"},
        {"character references", "<plist><string>&#x65E5;&#26412;&#x1F600;&quot;&apos;</string></plist>",
         QString::fromUtf8("日本😀\"'")},
        {"line ends kept", "<plist><string>a\r\nb\rc</string></plist>", "a\r\nb\rc"},
        {"empty elements", "<plist><array><string/><data/><dict/></array></plist>",
         PlistArray{"", QByteArray(), PlistDict{}}},
        {"data with spaces", "<plist><data> AAEC\n\t/w== </data></plist>",
         QByteArray("\x00\x01\x02\xff", 4)},
        {"repeated key", "<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>",
         PlistDict{{"a", false}}},
        {"date", "<plist><date>1999-12-31T23:59:59Z</date></plist>", PlistDate{-31622401}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlistReadResult r = readPlist(c.xml);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_TRUE(identical(r.value, c.value)) << r.value.description().toStdString();
    }
    // Each of these has one flaw in a short document: for example an undeclared entity, a
    // reference to a lone surrogate, a key without a value, month 13, or a key standing outside a
    // dictionary.
    const char* bad[] = {
        "<plist><string>&foo;</string></plist>",
        "<plist><string>&#xD800;</string></plist>",
        "<plist><string>a</plist>",
        "<plist><string>a</string></plist>trailing",
        "<plist></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><array>text</array></plist>",
        "<plist><data>AA!=</data></plist>",
        "<plist><date>2020-13-01T00:00:00Z</date></plist>",
        "<plist><date>2020-01-01 00:00:00</date></plist>",
        "<plist><key>a</key></plist>",
    };
    for (const char* xml : bad) {
        SCOPED_TRACE(xml);
        EXPECT_FALSE(readPlist(xml).ok());
    }
}

// Runs Python's plistlib on `input` (a script reading stdin, writing stdout).
QByteArray runPython(const QString& script, const QByteArray& input, bool* ok)
{
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
    *ok = p.waitForStarted(10000);
    // Without a started process there is nothing to read, so the caller gets empty output and must
    // look at `ok`.
    if (!*ok)
        return {};
    p.write(input);
    // Ends the script's standard input. The script reads until end of file, so without this it
    // would wait on, and the call would run into the 60-second limit.
    p.closeWriteChannel();
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!*ok)
        ADD_FAILURE() << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

TEST(PlistCodecInterop, PythonsPlistlibReadsOursAndWeReadItsOwn)
{
    // Python makes the values, writes them in both forms and prints a canonical text of them;
    // what we read must print the same, and what we write Python must read back to the same.
    const QString make = QStringLiteral(R"(
import plistlib, sys, datetime
v = {"big": [2**63, 2**64 - 1, -2**63, 2**63 - 1, 0, -1, 255, 65536],
     "reals": [-0.0, 0.1, 1e300, 5e-324],
     "text": ["日本語のテキスト", "a & <b>", "😀", ""],
     "date": datetime.datetime(2020, 1, 2, 3, 4, 5),
     "bytes": bytes(range(256)),
     "nested": {"t": True, "f": False, "a": [[[]]], "d": {}},
     "many": ["s%d" % (i % 700) for i in range(70000)]}
fmt = plistlib.FMT_BINARY if sys.argv[1] == "binary" else plistlib.FMT_XML
sys.stdout.buffer.write(plistlib.dumps(v, fmt=fmt, sort_keys=True))
)");
    // Run on what we wrote. The reals are compared as packed bytes, since Python too treats -0.0
    // and 0.0 as equal, and the script prints "ok" after all its assertions have held.
    const QString check = QStringLiteral(R"(
import plistlib, sys, struct
v = plistlib.loads(sys.stdin.buffer.read())
assert v["big"] == [2**63, 2**64 - 1, -2**63, 2**63 - 1, 0, -1, 255, 65536], v["big"]
assert [struct.pack(">d", x) for x in v["reals"]] == [struct.pack(">d", x) for x in [-0.0, 0.1, 1e300, 5e-324]]
assert v["text"] == ["日本語のテキスト", "a & <b>", "😀", ""]
assert v["date"].isoformat() == "2020-01-02T03:04:05", v["date"]
assert v["bytes"] == bytes(range(256))
assert v["nested"] == {"t": True, "f": False, "a": [[[]]], "d": {}}
assert v["many"] == ["s%d" % (i % 700) for i in range(70000)]
print("ok")
)");
    for (PlistFormat form : kForms) {
        SCOPED_TRACE(formName(form));
        QProcess p;
        // After `-c` and the script, the form's name arrives as sys.argv[1] and selects the format
        // Python writes.
        p.start(QStringLiteral("python3"), {QStringLiteral("-c"), make, QString::fromLatin1(formName(form))});
        ASSERT_TRUE(p.waitForFinished(60000)) << "python3 did not run";
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const PlistReadResult r = readPlist(p.readAllStandardOutput());
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        ASSERT_EQ(r.format, form);
        const PlistDict& d = *r.value.dict();
        const PlistArray& big = *d.array_ForKey("big");
        EXPECT_EQ(big[0].unsignedInteger(), uint64_t(1) << 63);
        EXPECT_EQ(big[1].unsignedInteger(), ~uint64_t(0));
        EXPECT_EQ(big[2].integer(), std::numeric_limits<int64_t>::min());
        // Asks for the sign bit, because a comparison with -0.0 would also accept 0.0.
        EXPECT_TRUE(std::signbit(*d.array_ForKey("reals")->at(0).real()));
        EXPECT_EQ(d.array_ForKey("text")->at(0), PlistValue(QString::fromUtf8("日本語のテキスト")));
        EXPECT_EQ(d.date_ForKey("date")->seconds, 599627045.0);
        EXPECT_EQ(d.data_ForKey("bytes")->size(), 256);
        // 70,000 entries but just 700 different strings. Entries that share an object must still
        // be counted and read one by one.
        EXPECT_EQ(d.array_ForKey("many")->size(), 70000u);

        // Writes the value that came from Python's file rather than a fresh one, so an error in
        // either direction shows up in Python's final check.
        const QByteArray ours = writePlist(r.value, form);
        bool ok = false;
        EXPECT_EQ(runPython(check, ours, &ok), "ok\n");
        EXPECT_TRUE(ok);
    }
}

// Truncations and bit flips of valid input: each parse must return, ok or not.
TEST(PlistCodecFuzz, DamagedInputNeverCrashes)
{
    // A fixed seed: the generator gives the same numbers on each run, so a failing input can be
    // reproduced.
    std::mt19937 random(1234);
    for (PlistFormat form : kForms) {
        const QByteArray valid = writePlist(richValue(), form);
        ASSERT_FALSE(valid.isEmpty());
        auto check = [](const QByteArray& input) {
            const PlistReadResult r = readPlist(input);
            // Damage may leave a readable file, so success is allowed. What must hold is that an
            // error and a value exclude each other, with no partial result beside an error.
            EXPECT_EQ(r.ok(), !r.value.isNull());
        };
        // Every proper prefix, from the empty input to the file without its last byte.
        for (qsizetype n = 0; n < valid.size(); ++n)
            check(valid.left(n));
        for (qsizetype i = 0; i < valid.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray damaged = valid;
                damaged[i] = char(damaged[i] ^ (1 << bit));
                check(damaged);
            }
        }
        for (int round = 0; round < 2000; ++round) {
            QByteArray damaged = valid;
            // One to eight random bytes are overwritten. Together they can reach combinations that
            // a single flipped bit cannot, such as a length and an offset damaged at once.
            const int changes = 1 + int(random() % 8);
            for (int k = 0; k < changes; ++k)
                damaged[qsizetype(random() % uint32_t(damaged.size()))] = char(random());
            check(damaged);
        }
    }
    for (int round = 0; round < 500; ++round) {
        QByteArray noise(qsizetype(random() % 200), '\0');
        for (char& c : noise)
            c = char(random());
        // Every second round gets the binary header, as plain noise would hardly ever get past the
        // detection of the form and reach the binary reader.
        if (round % 2)
            noise.prepend("bplist00");
        readPlist(noise);
    }
}

TEST(PlistCodecFile, WritesAndReadsFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Morvane.pref.plist");
    for (PlistFormat form : kForms) {
        QString error;
        // The second form is written over the file of the first, so replacing an existing file is
        // covered as well.
        ASSERT_TRUE(writePlistFile(richValue(), path, form, &error)) << error.toStdString();
        const PlistReadResult r = readPlistFile(path);
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.format, form);
        EXPECT_TRUE(identical(r.value, richValue()));
    }

    // A value that cannot be written leaves the old file as it was.
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QString error;
    // The null is refused before the old file is replaced. `before` was read above so that the
    // contents can be compared afterwards.
    EXPECT_FALSE(writePlistFile(PlistArray{PlistValue()}, path, PlistFormat::XML, &error));
    EXPECT_TRUE(error.contains(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // Hidden files are counted too, so a temporary file left behind by the failed write would show
    // up. This must stay ahead of the creation of junk.plist below, which adds a second file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    const QString missing = dir.filePath("missing.plist");
    const PlistReadResult r = readPlistFile(missing);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.value.isNull());
    EXPECT_TRUE(r.error.contains(missing));

    const QString unwritable = dir.filePath("no/such/folder/x.plist");
    EXPECT_FALSE(writePlistFile(1, unwritable, PlistFormat::Binary, &error));
    // `error` still held the message about the other path, so finding this path in it proves that
    // a new message was set.
    EXPECT_TRUE(error.contains(unwritable)) << error.toStdString();

    QFile junk(dir.filePath("junk.plist"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("bplist00 garbage");
    // Closing flushes the text to disk; before that, readPlistFile could see an empty file and
    // fail for another reason.
    junk.close();
    const PlistReadResult bad = readPlistFile(junk.fileName());
    EXPECT_FALSE(bad.ok());
    // An error from parsing must name the file as well, not just an error from opening it.
    EXPECT_TRUE(bad.error.contains(junk.fileName()));
}

}  // namespace
