#include "EncodingConversion.h"
#include "EncodingDetection.h"
#include "ZBEncoding.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(ZB_TEST_DATA_DIR "/") + QString::fromUtf8(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

struct FixtureCase {
    const char* file;
    const char* utf8Source;  // what the file holds
    CFStringEncoding expected;
};

// Real Japanese TeX sources made by make-fixtures.sh with iconv and nkf.
const FixtureCase kFixtures[] = {
    {"source.sjis.tex", "source.utf8.tex", kCFStringEncodingDOSJapanese},
    {"source.eucjp.tex", "source.utf8.tex", kCFStringEncodingEUC_JP},
    {"source.jis.tex", "source.utf8.tex", kCFStringEncodingISO_2022_JP},
    {"source.utf8.tex", "source.utf8.tex", kCFStringEncodingUTF8},
    {"source.utf8bom.tex", "source.utf8.tex", kCFStringEncodingUTF8},
    {"source.utf16le-bom.tex", "source.utf8.tex", kCFStringEncodingUTF16},
    {"source.utf16be-bom.tex", "source.utf8.tex", kCFStringEncodingUTF16},
    {"source.utf32le-bom.tex", "source.utf8.tex", kCFStringEncodingUTF32},
    // No mark: a length of 2 modulo 4, and one of a multiple of 4.
    {"source.utf16le.tex", "source.utf8.tex", kCFStringEncodingUTF16LE},
    {"source.utf16be.tex", "source.utf8.tex", kCFStringEncodingUTF16BE},
    {"source-odd.utf16le.tex", nullptr, kCFStringEncodingUTF16LE},
    {"katakana.sjis.tex", "katakana.utf8.tex", kCFStringEncodingDOSJapanese},
    {"katakana.eucjp.tex", "katakana.utf8.tex", kCFStringEncodingEUC_JP},
    {"katakana.jis.tex", "katakana.utf8.tex", kCFStringEncodingISO_2022_JP},
    {"katakana.utf8.tex", "katakana.utf8.tex", kCFStringEncodingUTF8},
    {"yen.utf8.tex", "yen.utf8.tex", kCFStringEncodingUTF8},
    {"notsjis.utf8.tex", "notsjis.utf8.tex", kCFStringEncodingUTF8},
};

}  // namespace

TEST(EncodingDetection, JapaneseFixturesAreDetectedAndDecode)
{
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.file);
        const QByteArray data = fixture(c.file);
        for (CFStringEncoding hint : {CFStringEncoding(kCFStringEncodingDOSJapanese), kNoEncoding}) {
            EXPECT_EQ(detectTextEncoding(data, hint), c.expected) << "hint " << hint;
        }
        if (c.utf8Source) {
            const DecodeResult r = decodeBytes(data, c.expected);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.text, QString::fromUtf8(fixture(c.utf8Source)));
        }
    }
}

TEST(EncodingDetection, CharactersOutsideShiftJISAreFound)
{
    const ZBEncoding* sjis = ZBEncoding::encodingWithCFEnc(kCFStringEncodingDOSJapanese);
    for (const char* file : {"yen.utf8.tex", "notsjis.utf8.tex"}) {
        SCOPED_TRACE(file);
        const QString text = QString::fromUtf8(fixture(file));
        uint64_t index = 0;
        EXPECT_FALSE(sjis->canEncodeText_errorLoc(&text, &index));
        const qsizetype expected = text.contains(QChar(0xA5)) ? text.indexOf(QChar(0xA5)) : text.indexOf(QChar(0xD842));
        EXPECT_EQ(index, uint64_t(expected));
    }
}

TEST(EncodingDetection, ByteOrderMarksAndZeroStatistics)
{
    // A UTF-32 mark wins over the UTF-16 one it begins with.
    EXPECT_EQ(detectTextEncoding(bytes({0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}), kNoEncoding), kCFStringEncodingUTF32);
    EXPECT_EQ(detectTextEncoding(bytes({'a', 0, 'b', 0, 'c', 0}), kNoEncoding), kCFStringEncodingUTF16LE);
    // Four characters are a multiple of 4 bytes and have no zero 16-bit unit: still UTF-16.
    EXPECT_EQ(detectTextEncoding(bytes({'a', 0, 'b', 0, 'c', 0, 'd', 0}), kNoEncoding), kCFStringEncodingUTF16LE);
    EXPECT_EQ(detectTextEncoding(bytes({0, 'a', 0, 'b', 0, 'c', 0, 'd'}), kNoEncoding), kCFStringEncodingUTF16BE);
    EXPECT_EQ(guessUTF16or32ByZeros(bytes({'a', 0, 'b', 0, 'c', 0, 'd'}), 0, true), 0u);
    EXPECT_EQ(guessUTF16or32ByZeros(bytes({'a', 0, 0, 0, 'b', 0, 0, 0}), 0, true), kCFStringEncodingUTF32LE);
    EXPECT_EQ(guessUTF16or32ByZeros(QByteArray(), 0, true), 0u);
    // An explicit 32-bit unit keeps to 32 bits.
    EXPECT_EQ(guessUTF16or32ByZeros(bytes({'a', 0, 'b', 0}), 4, true), 0u);

    EXPECT_EQ(unicodeEncodingFromBOM(bytes({0xEF, 0xBB, 0xBF}), 1), kCFStringEncodingUTF8);
    EXPECT_EQ(unicodeEncodingFromBOM(bytes({0xEF, 0xBB}), 1), 0u);
    EXPECT_EQ(unicodeEncodingFromBOM(bytes({0xFE, 0xFF}), 2), kCFStringEncodingUTF16BE);
    EXPECT_EQ(unicodeEncodingFromBOM(bytes({0xFF, 0xFE}), 2), kCFStringEncodingUTF16LE);
    EXPECT_EQ(unicodeEncodingFromBOM(bytes({0, 0, 0xFE, 0xFF}), 4), kCFStringEncodingUTF32BE);
    EXPECT_EQ(unicodeEncodingFromBOM(bytes({0xFF, 0xFE, 0}), 4), 0u);
    EXPECT_EQ(unicodeEncodingOfData(bytes({0xFF, 0xFE, 'a', 0}), 2), kCFStringEncodingUTF16);
    EXPECT_EQ(unicodeEncodingOfData(bytes({'a', 0}), 3), 0u);
}

TEST(EncodingDetection, HintsWesternTextAndTheSniffer)
{
    EXPECT_EQ(detectTextEncoding(QByteArray(), kCFStringEncodingMacRoman), kCFStringEncodingMacRoman);
    EXPECT_EQ(detectTextEncoding(QByteArray("plain"), kCFStringEncodingUTF8), kCFStringEncodingUTF8);
    // EUC-JP and ISO-2022-JP hints are not taken for ASCII: the sniffer decides.
    EXPECT_EQ(detectTextEncoding(QByteArray(), kCFStringEncodingEUC_JP), kCFStringEncodingDOSJapanese);
    EXPECT_EQ(detectTextEncoding(QByteArray("\\section{x}\n"), kCFStringEncodingISO_2022_JP),
              kCFStringEncodingDOSJapanese);

    // Few 8-bit bytes among many letters: a Western text, whichever family fits better.
    const QString german =
        QString::fromUtf8("Die Männer und die Frauen des Dorfes trafen sich jeden Abend auf dem Platz vor der "
                          "Kirche, um über das Wetter, die Ernte und die Neuigkeiten aus der Stadt zu sprechen. "
                          "Niemand wusste genau, wann dieser Brauch begonnen hatte, aber alle hielten daran fest.\n");
    const QByteArray mac = encodeText(german, kCFStringEncodingMacRoman).bytes;
    ASSERT_TRUE(mac.contains(char(0x8A)));
    EXPECT_EQ(detectTextEncoding(mac, kNoEncoding), kCFStringEncodingMacRoman);
    const QByteArray latin = encodeText(german, kCFStringEncodingISOLatin1).bytes;
    EXPECT_EQ(detectTextEncoding(latin, kNoEncoding), kCFStringEncodingISOLatin1);
}

// Few 8-bit bytes in plain text: the two families' scores decide, and each text below turns
// on one value of the scoring. 0x80 is a letter of the Mac Roman family only, 0xC4 one of the
// Latin-1 family only, 0xB4 the Latin-1 apostrophe; a tie goes to Mac Roman. The text around
// them is ASCII, so they stay under 5 % of the bytes.
TEST(EncodingDetection, FamilyScoresDecideWesternTexts)
{
    const QByteArray filler = QByteArray("the quick brown fox jumps over the lazy dog\n").repeated(8);
    struct Case {
        const char* what;
        QByteArray bytes;
        CFStringEncoding expected;
    };
    const Case cases[] = {
        // clang-format off
        // Latin 3 (0xC4 between letters) against Mac 2 (0x80 beside one letter).
        {"between letters scores more than beside one", "x\xC4x and x\x80 ", kCFStringEncodingISOLatin1},
        // Mac 3 + 0 against Latin 0 + 2: Mac Roman.
        {"the mirror of it", "x\x80x and x\xC4 ", kCFStringEncodingMacRoman},
        // A letter between two spaces scores 0; a byte of no class without a letter beside it
        // scores 1 for the other family.
        {"a lone letter between spaces", "a \x80 b", kCFStringEncodingISOLatin1},
        {"the same between digits", "1\x80" "1", kCFStringEncodingMacRoman},
        // An apostrophe between letters scores 3, more than Mac's 2 for a letter beside one.
        {"an apostrophe between letters", "don\xB4t and x\x80 ", kCFStringEncodingISOLatin1},
        // Beside a space it scores nothing, so Mac's 2 wins.
        {"an apostrophe before a space", "dogs\xB4 and x\x80 ", kCFStringEncodingMacRoman},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray text = filler + c.bytes + '\n' + filler;
        EXPECT_EQ(detectTextEncoding(text, kNoEncoding), c.expected);
    }
}

// Under 5 % of other bytes is a Western text; from 5 % up, text valid as Shift-JIS without
// enough pairs is no Western text: the sniffer's Japanese answer stands.
TEST(EncodingDetection, TheFivePercentRule)
{
    for (int latinLetters : {9, 10}) {
        SCOPED_TRACE(latinLetters);
        QByteArray text = QByteArray("a\xC4z ").repeated(latinLetters);
        text += QByteArray(200 - text.size(), 'q');
        ASSERT_EQ(text.size(), 200);
        EXPECT_EQ(detectTextEncoding(text, kNoEncoding),
                  latinLetters * 20 < 200 ? kCFStringEncodingISOLatin1 : kCFStringEncodingDOSJapanese);
    }
    // A lead byte without its trail makes it no Shift-JIS text: Western again, at any share.
    QByteArray broken = QByteArray("a\xC4z ").repeated(20) + "\x81 ";
    broken += QByteArray(200 - broken.size(), 'q');
    EXPECT_EQ(detectTextEncoding(broken, kNoEncoding), kCFStringEncodingISOLatin1);
}

TEST(EncodingDetection, ByteClassTable)
{
    // Shift-JIS lead bytes run to 0xFC, as in code page 932.
    for (int b : {0x81, 0x9F, 0xE0, 0xEF, 0xF0, 0xFC})
        EXPECT_TRUE(byteClassTable[b] & kByteSJISLead) << b;
    for (int b : {0x80, 0xA0, 0xDF, 0xFD, 0x40})
        EXPECT_FALSE(byteClassTable[b] & kByteSJISLead) << b;
    EXPECT_TRUE(byteClassTable[0xD5] & kByteMacCloseQuote);
    EXPECT_TRUE(byteClassTable[0xD5] & kByteMacApostrophe);
    EXPECT_FALSE(byteClassTable[0xD7] & kByteLatinLetter);
    EXPECT_TRUE(byteClassTable[0x09] & kByteSpace);
    EXPECT_FALSE(byteClassTable[0x1B] & (kByteASCIIText | kByte8Bit));
}

TEST(EncodingDetection, UnicodeFormsAndPlatformNumbers)
{
    int unit = 0, order = 9;
    CFStringEncoding plain = 0;
    EXPECT_EQ(unicodeEncodingInfo(kCFStringEncodingUTF16LE, &unit, &order, &plain), kCFStringEncodingUTF16 + 1);
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(order, -1);
    EXPECT_EQ(plain, kCFStringEncodingUTF16);
    EXPECT_EQ(unicodeEncodingInfo(0x04000100 /* UTF-7 */, &unit, &order, &plain), 0u);
    EXPECT_EQ(unicodeEncodingFor(4, 1), kCFStringEncodingUTF32BE);
    EXPECT_EQ(unicodeEncodingFor(2, 0), kCFStringEncodingUTF16);
    EXPECT_EQ(unicodeEncodingFor(3, 0), 0u);
    EXPECT_TRUE(isUnicodeFamily(kCFStringEncodingUTF32LE));
    EXPECT_FALSE(isUnicodeFamily(kCFStringEncodingDOSJapanese));

    EXPECT_EQ(nsEncodingFromCFEncoding(kCFStringEncodingDOSJapanese), 8u);
    EXPECT_EQ(nsEncodingFromCFEncoding(kCFStringEncodingUTF8), 4u);
    EXPECT_EQ(nsEncodingFromCFEncoding(kNoEncoding), 0u);
    EXPECT_EQ(nsEncodingFromCFEncoding(kCFStringEncodingInvalidId), 0u);
    for (CFStringEncoding e :
         {kCFStringEncodingEUC_JP, kCFStringEncodingMacRoman, kCFStringEncodingUTF16LE, kCFStringEncodingMacJapanese}) {
        EXPECT_EQ(cfEncodingFromNSEncoding(nsEncodingFromCFEncoding(e)), e);
    }
    EXPECT_EQ(cfEncodingFromNSEncoding(0), kNoEncoding);
    const CFStringEncoding cString = defaultCStringCFEncoding();
    EXPECT_TRUE(cString == kNoEncoding || isEncodingAvailable(cString));

    EXPECT_TRUE(isPureASCII("", 0));
    EXPECT_TRUE(isPureASCII("abc\x7F", 4));
    EXPECT_FALSE(isPureASCII("ab\x80", 3));
}
