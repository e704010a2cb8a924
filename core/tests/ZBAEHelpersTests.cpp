/*
 * Exercises the helpers that turn event descriptors into readable text, strings, file references
 * and plain numbers. The tests build descriptors in memory, pass them through a helper and compare
 * what comes out. Much of the checking concerns the difference between a failure, seen as a null
 * string, a null pointer or false, and a result that is valid but empty. The event test fills one
 * event with put calls and reads the same parameters back, so its later checks depend on the
 * earlier puts.
 */
#include "ZBAEHelpers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ZBAEHelpers, FourCharCodeText)
{
    // Letters and spaces stand as they are, other bytes here become a backslash and two hex
    // digits. 0x3C61005C holds the bytes 3C 61 00 5C, so its text starts with the escaped bracket
    // 3c followed by a plain "a". Brackets and backslash are escaped because the output uses them
    // as its own marks.
    struct Case {
        FourCharCode code;
        const char* text;
    } cases[] = {
        {fourCC("TEXT"), "<TEXT>"},
        {0x3C61005C, "<\\3ca\\00\\5c>"},
        {fourCC("At  "), "<At  >"},
        {0x3E7F1FFF, "<\\3e\\7f\\1f\\ff>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fourCharCodeText(c.code), QString::fromLatin1(c.text));
}

TEST(ZBAEHelpers, DescribeDescriptor)
{
    AEDesc l = AEDesc::list();
    l.append(AEDesc(aetype::True, {}));
    l.append(AEDesc::fromUnicodeText(QStringLiteral("a\"b")));
    EXPECT_EQ(describeDescriptor(l), QStringLiteral("{<YES>, \"a\\\"b\"}"));

    AEDesc r = AEDesc::record();
    r.putParam(fourCC("SlLn"), AEDesc::fromInt32(3));
    r.putParam(fourCC("Selc"), AEDesc::fromBool(false));
    r.putParam(fourCC("iDvi"), AEDesc::fromFilePath(QStringLiteral("/tmp/論文.dvi")));
    r.putParam(fourCC("wnt "), AEDesc::fromCode(aetype::Type, fourCC("prop")));
    // Parameters are listed in the order they were put, and the trailing space of a code is kept.
    EXPECT_EQ(describeDescriptor(r),
              QStringLiteral("{<SlLn> = 3, <Selc> = <NO>, <iDvi> = <path>\"/tmp/論文.dvi\", <wnt > = <prop>}"));

    EXPECT_EQ(describeDescriptor(AEDesc()), QStringLiteral("<null>"));
    EXPECT_EQ(describeDescriptor(AEDesc::fromDouble(2.5)), QStringLiteral("2.5"));
    EXPECT_EQ(describeDescriptor(AEDesc::fromUTF8(QStringLiteral("c:\\x"))), QStringLiteral("\"c:\\\\x\""));
    // Data of a type without its own notation is printed in hex, in groups of four bytes: five
    // bytes give 01020304 and then 05.
    EXPECT_EQ(describeDescriptor(AEDesc(fourCC("blob"), QByteArray("\x01\x02\x03\x04\x05", 5))),
              QStringLiteral("<blob><01020304 05>"));
    EXPECT_EQ(describeDescriptor(AEDesc(fourCC("none"), {})), QStringLiteral("<none><unknown>"));
    // A file descriptor that names no file is shown like any other.
    EXPECT_EQ(describeDescriptor(AEDesc(aetype::FileURL, "http://x/")), QStringLiteral("<furl><68747470 3a2f2f78 2f>"));

    EXPECT_TRUE(descriptorDisplayText(nullptr).isNull());
    AEDesc null;
    // A null descriptor gives empty text, a null pointer gives a null string. The isNull check
    // below is needed because QString compares null and empty as equal.
    EXPECT_EQ(descriptorDisplayText(&null), QStringLiteral(""));
    EXPECT_FALSE(descriptorDisplayText(&null).isNull());
    AEDesc one = AEDesc::fromInt32(1);
    EXPECT_EQ(descriptorDisplayText(&one), QStringLiteral("1"));
}

TEST(ZBAEHelpers, StringFromListItem)
{
    AEDesc l = AEDesc::list();
    l.append(AEDesc(aetype::Text, QByteArray("\x93\xfa\x96\x7b\x8c\xea", 6)));           // 日本語 in Shift-JIS
    // After the mark FF FE the low byte comes first: 42 30 is U+3042 and 44 30 is U+3044.
    l.append(AEDesc(aetype::UTF16External, QByteArray("\xFF\xFE\x42\x30\x44\x30", 6)));  // あい, marked LE
    l.append(AEDesc(aetype::UTF16External, QByteArray("\x30\x42", 2)));                  // no mark: big-endian
    l.append(AEDesc::fromUTF8(QStringLiteral("漢字")));
    l.append(AEDesc(aetype::UTF8, QByteArray("\xE6\xBC", 2)));                 // cut UTF-8
    l.append(AEDesc::fromInt32(12));                                           // coerced to 'utxt'
    l.append(AEDesc(aetype::UnicodeText, QByteArray("\xFE\xFF\x30\x42", 4)));  // a mark wins over LE
    l.append(AEDesc::record());                                                // no text at all
    l.append(AEDesc(aetype::UTF8, QByteArray()));
    EXPECT_EQ(stringFromListItem(l, 1), QStringLiteral("日本語"));
    EXPECT_EQ(stringFromListItem(l, 2), QStringLiteral("あい"));
    EXPECT_EQ(stringFromListItem(l, 3), QStringLiteral("あ"));
    EXPECT_EQ(stringFromListItem(l, 4), QStringLiteral("漢字"));
    // The two bytes E6 BC begin a three-byte character; the item gives null rather than a partial
    // string.
    EXPECT_TRUE(stringFromListItem(l, 5).isNull());
    EXPECT_EQ(stringFromListItem(l, 6), QStringLiteral("12"));
    EXPECT_EQ(stringFromListItem(l, 7), QStringLiteral("あ"));
    EXPECT_TRUE(stringFromListItem(l, 8).isNull());
    EXPECT_EQ(stringFromListItem(l, 9), QStringLiteral(""));
    EXPECT_FALSE(stringFromListItem(l, 9).isNull());
    // Items count from 1, so with nine items both 10 and 0 are out of range and give null.
    EXPECT_TRUE(stringFromListItem(l, 10).isNull());
    EXPECT_TRUE(stringFromListItem(l, 0).isNull());
}

TEST(ZBAEHelpers, ParametersAndFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("第1章.tex"));
    ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);

    AEDesc e;
    ASSERT_TRUE(createAppleEventToSignature(fourCC("gVlv"), fourCC("gVlv"), fourCC("FndR"), &e));
    EXPECT_EQ(e.attribute(aekey::Address)->type(), aetype::Signature);
    ASSERT_TRUE(putFileParam(&e, fourCC("At  "), *file));
    EXPECT_EQ(e.param(fourCC("At  "))->type(), aetype::Alias);
    EXPECT_TRUE(putTextParam(&e, fourCC("Text"), QStringLiteral("本文")));
    // A null string is refused, while the empty string on the next line is a valid value.
    EXPECT_FALSE(putTextParam(&e, fourCC("Prev"), QString()));
    EXPECT_TRUE(putTextParam(&e, fourCC("Prev"), QStringLiteral("")));
    const int32_t len = 7;
    ASSERT_TRUE(putParamPtr(&e, fourCC("SlLn"), aetype::SInt32, &len, sizeof len));

    int32_t got32 = 0;
    EXPECT_TRUE(getParamPtr(e, fourCC("SlLn"), aetype::SInt32, &got32, sizeof got32));
    EXPECT_EQ(got32, 7);
    double gotD = 0;
    // The stored 32-bit integer is converted to the requested type on reading.
    EXPECT_TRUE(getParamPtr(e, fourCC("SlLn"), aetype::Float64, &gotD, sizeof gotD));
    EXPECT_EQ(gotD, 7.0);
    int16_t small = 0;
    size_t actual = 0;
    // The converted value needs 8 bytes but the buffer has 2. The call fails and still reports the
    // needed size.
    EXPECT_FALSE(getParamPtr(e, fourCC("SlLn"), aetype::Float64, &small, sizeof small, &actual));
    EXPECT_EQ(actual, 8u);
    EXPECT_FALSE(getParamPtr(e, fourCC("none"), aetype::SInt32, &got32, sizeof got32));
    EXPECT_FALSE(getParamPtr(e, fourCC("Text"), aetype::SInt32, &got32, sizeof got32));
    FourCharCode cls = 0;
    EXPECT_TRUE(getAttributePtr(e, aekey::EventClass, aetype::Type, &cls, sizeof cls));
    EXPECT_EQ(cls, fourCC("gVlv"));

    auto url = fileURLFromDesc(*e.param(fourCC("At  ")));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), path);
    EXPECT_FALSE(fileURLFromDesc(AEDesc::fromInt32(1)));

    AEDesc list = AEDesc::list();
    ASSERT_TRUE(appendFileToList(&list, *file));
    list.append(AEDesc::fromInt32(3));
    ZBFileRefPtr back = fileRefFromListItem(list, 1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->filePath(), path);
    // Item 2 is a number and item 3 lies past the end; both give a null reference.
    EXPECT_FALSE(fileRefFromListItem(list, 2));
    EXPECT_FALSE(fileRefFromListItem(list, 3));
    EXPECT_FALSE(appendFileToList(&e, *file));  // an event is no list

    auto alias = aliasDescriptorForFileRef(*file);
    ASSERT_TRUE(alias);
    EXPECT_EQ(*alias, *e.param(fourCC("At  ")));

    // The wildcard type asks for the stored bytes without conversion, whereas UTF8 turns the
    // number 5 into the text "5".
    EXPECT_EQ(descDataAsType(AEDesc::fromInt32(5), aetype::Wildcard), AEDesc::fromInt32(5).data());
    EXPECT_EQ(descDataAsType(AEDesc::fromInt32(5), aetype::UTF8), QByteArray("5"));
    EXPECT_FALSE(descDataAsType(AEDesc::fromUTF8(QStringLiteral("x")), aetype::SInt32));

    disposeDesc(&e);
    EXPECT_TRUE(e.isNull());
    AEDesc other = AEDesc::fromInt32(1);
    initNullDesc(&other);
    EXPECT_TRUE(other.isNull());
}

TEST(ZBAEHelpers, ApplicationThatIsNotRunning)
{
    ZBFileRefPtr app = ZBFileRef::fileRefWithPath(QStringLiteral("/nonexistent/bin/Galvora"));
    AEDesc e;
    EXPECT_FALSE(createAppleEventToApplication(*app, fourCC("gVlv"), fourCC("FndR"), &e));
    EXPECT_TRUE(e.isNull());
    ZProcessSerial p = -1;
    EXPECT_FALSE(findProcessOfApplication(*app, &p));
    // A failed search leaves the caller's variable as it was.
    EXPECT_EQ(p, -1);
    EXPECT_FALSE(findProcessBySignature(fourCC("zbNR"), &p));
    EXPECT_FALSE(processBundleFileRef(999999999, nullptr));
}

}  // namespace
