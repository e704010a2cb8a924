/*
 * Checks the encoding layer by running fixed bytes and fixed text through decodeBytes and
 * encodeText and comparing the output, the ok flag and the error position. Most tests walk a table
 * of rows whose byte literals pass through B and whose text literals pass through U, while whole
 * files come from the fixture directory. The tests cover the catalogue of encodings first, then
 * exact mappings, byte-order marks, strict failures and lossy replacement, and last state between
 * calls, odd arguments, long text and threads. The decoded sample source is the only data the
 * tests share, and no test depends on another having run.
 */
#include "TextEncoding.h"

#include <gtest/gtest.h>

#include <QFile>

#include <set>
#include <string_view>
#include <thread>

namespace {

using namespace std::string_view_literals;

// The size comes from the view, so zero bytes inside a literal survive. That holds only for
// literals with the sv suffix: "\x00\x41"sv gives two bytes, while the same literal without it
// would be measured up to its first zero and give none.
QByteArray B(std::string_view s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Needs string literals compiled as UTF-8. It cannot deliver a lone surrogate or a leading U+FEFF,
// so rows that need one add a QChar to the result.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Opened without the Text flag, so line ends arrive untranslated and can be compared byte for
// byte. A file that does not open is recorded as a failure but does not stop the caller, since the
// ASSERT macros cannot be used in a function that returns a value; the caller then gets an empty
// array.
QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(ZB_TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Used on both sides of a comparison so that a failure prints readable bytes, for example "82 a0",
// in place of raw characters.
QString hex(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex(' '));
}

// The sample TeX source in UTF-8 and, made outside this suite, in the three Japanese encodings.
const QString& sampleText()
{
    // Read once, at the first call. The language makes this initialisation safe against
    // simultaneous first calls, which the thread test relies on when it runs alone. If the file is
    // missing, the text stays empty for the rest of the process.
    static const QString text = QString::fromUtf8(fixture("sample.utf8.tex"));
    return text;
}

// The names are compared exactly, so a change of spelling fails here. Code page 932 and plain
// Shift-JIS are separate encodings with separate names and must not be merged.
TEST(EncodingCatalogue, SuiteEncodingsAreAvailableUnderTheirNames)
{
    const struct {
        CFStringEncoding enc;
        const char* name;
    } rows[] = {
        {kCFStringEncodingDOSJapanese, "Japanese (Windows, DOS)"},
        {kCFStringEncodingShiftJIS, "Japanese (Shift JIS)"},
        {kCFStringEncodingEUC_JP, "Japanese (EUC)"},
        {kCFStringEncodingISO_2022_JP, "Japanese (ISO 2022-JP)"},
        {kCFStringEncodingUTF8, "Unicode (UTF-8)"},
        {kCFStringEncodingUTF16, "Unicode (UTF-16)"},
        {kCFStringEncodingUTF32, "Unicode (UTF-32)"},
        {kCFStringEncodingUTF16BE, "Unicode (UTF-16BE)"},
        {kCFStringEncodingMacRoman, "Western (Mac OS Roman)"},
        {kCFStringEncodingISOLatin1, "Western (ISO Latin 1)"},
        {kCFStringEncodingASCII, "Western (ASCII)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(isEncodingAvailable(row.enc));
        EXPECT_EQ(encodingName(row.enc), U(row.name));
    }
}

TEST(EncodingCatalogue, NumbersWithoutConverterAreUnavailable)
{
    // Covers both "none" markers, a number outside the enumeration, and one constant that is
    // declared but has no converter. The position stays at -1 in both directions, which lets a
    // caller tell a missing encoding from input that failed at a known place.
    for (CFStringEncoding enc : std::initializer_list<CFStringEncoding>{
             kNoEncoding, kCFStringEncodingInvalidId, CFStringEncoding{0x12345}, kCFStringEncodingNonLossyASCII}) {
        SCOPED_TRACE(enc);
        EXPECT_FALSE(isEncodingAvailable(enc));
        EXPECT_EQ(encodingName(enc), QString());
        const DecodeResult d = decodeBytes(B("abc"), enc);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.errorOffset, -1);
        const EncodeResult e = encodeText(U("abc"), enc);
        EXPECT_FALSE(e.ok);
        EXPECT_TRUE(e.bytes.isEmpty());
        EXPECT_EQ(e.errorIndex, -1);
    }
}

// Every listed encoding must really convert: a wrong converter name or route shows up here.
TEST(EncodingCatalogue, EveryListedEncodingConvertsPlainText)
{
    const auto& list = availableEncodings();
    // An empty or badly shortened list would let the loop below pass without checking anything.
    ASSERT_GT(list.size(), 30u);
    std::set<CFStringEncoding> seen;
    const QString text = U("TeX 1+1=2\n");
    for (const EncodingInfo& info : list) {
        SCOPED_TRACE(info.name);
        // insert reports false in second when the number is already in the set, so a repeated
        // entry fails at its second appearance.
        EXPECT_TRUE(seen.insert(info.encoding).second) << "listed twice";
        EXPECT_TRUE(isEncodingAvailable(info.encoding));
        EXPECT_EQ(encodingName(info.encoding), U(info.name));
        // The editor tells the Unicode family and the Japanese encodings apart by name.
        EXPECT_EQ(QLatin1String(info.name).startsWith(QLatin1String("Unicode")), isUnicodeEncoding(info.encoding));
        // The sample is pure ASCII without a backslash, so any listed encoding should be able to
        // hold it. For the forms that write a byte-order mark, the equality below also shows that
        // decoding takes the mark off again. The ASSERT lines leave the whole test, so encodings
        // after a failing one are not tried in that run.
        const EncodeResult e = encodeText(text, info.encoding);
        ASSERT_TRUE(e.ok);
        const DecodeResult d = decodeBytes(e.bytes, info.encoding);
        ASSERT_TRUE(d.ok) << d.errorOffset;
        EXPECT_EQ(d.text, text);
    }
}

// The pairs in different case check that case is ignored. "UTF" must not match as a prefix of a
// longer name, and the empty name must not match an entry whose own IANA name is empty.
TEST(EncodingCatalogue, IANANames)
{
    const struct {
        const char* name;
        CFStringEncoding enc;
    } rows[] = {
        {"Shift_JIS", kCFStringEncodingShiftJIS},
        {"shift_jis", kCFStringEncodingShiftJIS},
        {"Windows-31J", kCFStringEncodingDOSJapanese},
        {"EUC-JP", kCFStringEncodingEUC_JP},
        {"iso-2022-jp", kCFStringEncodingISO_2022_JP},
        {"UTF-8", kCFStringEncodingUTF8},
        {"utf-16", kCFStringEncodingUTF16},
        {"UTF-16LE", kCFStringEncodingUTF16LE},
        {"macintosh", kCFStringEncodingMacRoman},
        {"ISO-8859-1", kCFStringEncodingISOLatin1},
        {"US-ASCII", kCFStringEncodingASCII},
        {"x-no-such-charset", kCFStringEncodingInvalidId},
        {"UTF", kCFStringEncodingInvalidId},
        {"", kCFStringEncodingInvalidId},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encodingFromIANAName(U(row.name)), row.enc);
    }
    for (const EncodingInfo& info : availableEncodings()) {
        // Skips entries with an empty name by looking at the first character, so ianaName must
        // never be null. The check below also requires names to be unique: if two entries shared
        // one, the lookup could return only one of them and the other would fail.
        if (*info.ianaName) {
            EXPECT_EQ(encodingFromIANAName(U(info.ianaName)), info.encoding) << info.ianaName;
        }
    }
}

// The seven Unicode numbers share the low half 0x0100 and differ in the high half. 0xFFFF and
// 0x0BFF have that bit set as well, so testing the single bit would wrongly count them in; the
// second loop guards against that.
TEST(EncodingCatalogue, UnicodeFamily)
{
    for (CFStringEncoding enc : std::initializer_list<CFStringEncoding>{
             kCFStringEncodingUTF8, kCFStringEncodingUTF16, kCFStringEncodingUTF16BE, kCFStringEncodingUTF16LE,
             kCFStringEncodingUTF32, kCFStringEncodingUTF32BE, kCFStringEncodingUTF32LE}) {
        EXPECT_TRUE(isUnicodeEncoding(enc)) << enc;
    }
    for (CFStringEncoding enc : std::initializer_list<CFStringEncoding>{
             kCFStringEncodingDOSJapanese, kCFStringEncodingASCII, kCFStringEncodingNonLossyASCII, kNoEncoding}) {
        EXPECT_FALSE(isUnicodeEncoding(enc)) << enc;
    }
}

// The Shift-JIS file is read under both code page 932 and the plain table, so the sample may hold
// only characters on which the two agree; a circled digit would break the second row. Half-width
// kana would break the ISO-2022-JP row. Encoding must give back the file exactly, including where
// the escape sequences stand, and the UTF-8 file must have no mark because none is written.
TEST(JapaneseFiles, DecodeAndEncodeTheSampleSource)
{
    ASSERT_FALSE(sampleText().isEmpty());
    const struct {
        const char* file;
        CFStringEncoding enc;
    } rows[] = {
        // clang-format off
        {"sample.sjis.tex", kCFStringEncodingDOSJapanese},
        {"sample.sjis.tex", kCFStringEncodingShiftJIS},
        {"sample.eucjp.tex", kCFStringEncodingEUC_JP},
        {"sample.jis.tex", kCFStringEncodingISO_2022_JP},
        {"sample.utf8.tex", kCFStringEncodingUTF8},
        // clang-format on
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const QByteArray bytes = fixture(row.file);
        const DecodeResult d = decodeBytes(bytes, row.enc);
        ASSERT_TRUE(d.ok) << d.errorOffset;
        EXPECT_EQ(d.text, sampleText());
        const EncodeResult e = encodeText(sampleText(), row.enc);
        ASSERT_TRUE(e.ok) << e.errorIndex;
        EXPECT_EQ(e.bytes, bytes);
    }
}

// Characters whose mapping differs between Japanese tables; TeX depends on the first row.
TEST(JapaneseFiles, MappingsBothWays)
{
    // Each row must hold the bytes the encoder itself would choose, since the text is also written
    // back and compared. The same cell looks different in each encoding: あ is 24 22 between
    // escapes in ISO-2022-JP, A4 A2 in EUC-JP (each byte plus 0x80) and 82 A0 in Shift-JIS. The
    // wave dash cell must give U+FF5E, not U+301C, in all three encodings that list it, or text
    // could not pass from one to another.
    const struct {
        const char* what;
        CFStringEncoding enc;
        std::string_view bytes;
        const char* text;
    } rows[] = {
        {"backslash, not yen", kCFStringEncodingDOSJapanese, "\\"sv, "\\"},
        {"wave dash", kCFStringEncodingDOSJapanese, "\x81\x60"sv, "\uFF5E"},
        {"NEC circled one", kCFStringEncodingDOSJapanese, "\x87\x40"sv, "\u2460"},
        {"IBM small roman one", kCFStringEncodingDOSJapanese, "\xFA\x40"sv, "\u2170"},
        {"half-width ka", kCFStringEncodingDOSJapanese, "\xB6"sv, "\uFF76"},
        {"first kanji", kCFStringEncodingShiftJIS, "\x88\x9F"sv, "亜"},
        {"last JIS cell", kCFStringEncodingShiftJIS, "\xEA\xA4"sv, "熙"},
        {"because, row 2", kCFStringEncodingShiftJIS, "\x81\xE6"sv, "∵"},
        {"plain wave dash", kCFStringEncodingShiftJIS, "\x81\x60"sv, "\uFF5E"},
        {"EUC wave dash", kCFStringEncodingEUC_JP, "\xA1\xC1"sv, "\uFF5E"},
        {"EUC NEC circled one", kCFStringEncodingEUC_JP, "\xAD\xA1"sv, "\u2460"},
        {"EUC half-width ka", kCFStringEncodingEUC_JP, "\x8E\xB6"sv, "\uFF76"},
        {"EUC JIS X 0212", kCFStringEncodingEUC_JP, "\x8F\xB0\xA1"sv, "丂"},
        {"JIS kana back to ASCII", kCFStringEncodingISO_2022_JP, "\x1B$B$\"\x1B(Ba"sv, "あa"},
        {"JIS Roman yen", kCFStringEncodingISO_2022_JP, "\x1B(J\\\x1B(B"sv, "¥"},
        {"Mac Roman bullet", kCFStringEncodingMacRoman, "\xA5"sv, "•"},
        {"Latin-1 e acute", kCFStringEncodingISOLatin1, "\xE9"sv, "é"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const DecodeResult d = decodeBytes(B(row.bytes), row.enc);
        ASSERT_TRUE(d.ok) << d.errorOffset;
        EXPECT_EQ(d.text, U(row.text));
        const EncodeResult e = encodeText(U(row.text), row.enc);
        ASSERT_TRUE(e.ok) << e.errorIndex;
        EXPECT_EQ(hex(e.bytes), hex(B(row.bytes)));
    }
}

// EUC-JP and code page 932 read the same characters, so a file moves between them losslessly.
TEST(JapaneseFiles, EUCTextSavesAsShiftJIS)
{
    // Adds three characters whose Unicode values vary between tables: A1 C1 has to come out as 81
    // 60, AD A1 as 87 40 and A1 DD as 81 7C. If the two tables disagreed on the character in
    // between, the strict encoding would stop there.
    const DecodeResult d =
        decodeBytes(fixture("sample.eucjp.tex") + B("\xA1\xC1\xAD\xA1\xA1\xDD"sv), kCFStringEncodingEUC_JP);
    ASSERT_TRUE(d.ok);
    const EncodeResult e = encodeText(d.text, kCFStringEncodingDOSJapanese);
    ASSERT_TRUE(e.ok) << e.errorIndex;
    EXPECT_EQ(e.bytes, fixture("sample.sjis.tex") + B("\x81\x60\x87\x40\x81\x7C"sv));
}

TEST(ByteOrderMarks, Decoding)
{
    // Built from QChar: QString::fromUtf8 itself drops a leading mark.
    const struct {
        const char* what;
        // Some literals are split, as in "\xBF" "A", because a hex escape takes every hex digit
        // that follows and would swallow the A. The sv suffix applies to the joined literal and
        // keeps its trailing zero bytes, which the little-endian rows need.
        std::string_view bytes;
        CFStringEncoding enc;
        QString text;
    } rows[] = {
        // clang-format off
        {"UTF-16 little-endian mark", "\xFF\xFE\x41\x00\x42\x30"sv, kCFStringEncodingUTF16,
         U("Aあ")},
        {"UTF-16 big-endian mark", "\xFE\xFF\x00\x41\x30\x42"sv, kCFStringEncodingUTF16, U("Aあ")},
        {"UTF-16 without mark", "\x00\x41\x30\x42"sv, kCFStringEncodingUTF16, U("Aあ")},
        {"UTF-16 mark alone", "\xFF\xFE"sv, kCFStringEncodingUTF16, QString()},
        {"UTF-32 little-endian mark", "\xFF\xFE\x00\x00\x41\x00\x00\x00"sv,
         kCFStringEncodingUTF32, U("A")},
        {"UTF-32 without mark", "\x00\x01\xF6\x00"sv, kCFStringEncodingUTF32, U("😀")},
        {"UTF-16LE keeps it", "\xFF\xFE\x41\x00"sv, kCFStringEncodingUTF16LE, QChar(0xFEFF) + U("A")},
        {"UTF-32BE keeps it", "\x00\x00\xFE\xFF\x00\x00\x00\x41"sv, kCFStringEncodingUTF32BE,
         QChar(0xFEFF) + U("A")},
        {"UTF-8 drops it", "\xEF\xBB\xBF" "A"sv, kCFStringEncodingUTF8, U("A")},
        {"UTF-8 drops only the first", "\xEF\xBB\xBF\xEF\xBB\xBF" "A"sv, kCFStringEncodingUTF8,
         QChar(0xFEFF) + U("A")},
        {"Latin-1 reads its bytes", "\xEF\xBB\xBF"sv, kCFStringEncodingISOLatin1, U("ï»¿")},
        // clang-format on
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const DecodeResult d = decodeBytes(B(row.bytes), row.enc);
        ASSERT_TRUE(d.ok) << d.errorOffset;
        EXPECT_EQ(d.text, row.text);
    }
}

// The first two rows expect a little-endian host. The emoji U+1F600 shows the surrogate
// arithmetic: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give D83D and whose lower ten
// bits 0x200 give DE00. The four bytes of UTF-32 hold the value directly.
TEST(ByteOrderMarks, Encoding)
{
    const struct {
        const char* what;
        const char* text;
        CFStringEncoding enc;
        std::string_view bytes;
    } rows[] = {
        {"UTF-16 behind a little-endian mark", "Aあ", kCFStringEncodingUTF16, "\xFF\xFE\x41\x00\x42\x30"sv},
        {"UTF-32 behind a little-endian mark", "A", kCFStringEncodingUTF32, "\xFF\xFE\x00\x00\x41\x00\x00\x00"sv},
        {"UTF-16BE without mark", "A😀", kCFStringEncodingUTF16BE, "\x00\x41\xD8\x3D\xDE\x00"sv},
        {"UTF-16LE without mark", "A", kCFStringEncodingUTF16LE, "\x41\x00"sv},
        {"UTF-32BE without mark", "😀", kCFStringEncodingUTF32BE, "\x00\x01\xF6\x00"sv},
        {"UTF-8 without mark", "A😀", kCFStringEncodingUTF8, "A\xF0\x9F\x98\x80"sv},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const EncodeResult e = encodeText(U(row.text), row.enc);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(hex(e.bytes), hex(B(row.bytes)));
        // Whatever mark was written must disappear on reading, so the text comes back without a
        // U+FEFF in front.
        EXPECT_EQ(decodeBytes(e.bytes, row.enc).text, U(row.text));
    }
}

TEST(StrictConversion, DecodingStopsAtTheFirstBadSequence)
{
    const struct {
        const char* what;
        std::string_view bytes;
        CFStringEncoding enc;
        // The offset is where the bad sequence starts, counted in the caller's bytes. A bad trail
        // byte is therefore reported at its lead byte (a, 82, space gives 1), a dropped UTF-8 mark
        // still counts (3 + 1 = 4), and so does an escape sequence (the cut kanji after ESC $ B is
        // at 3).
        int64_t offset;
    } rows[] = {
        // clang-format off
        {"ASCII high byte", "ab\x80"sv, kCFStringEncodingASCII, 2},
        {"UTF-8 overlong slash", "a\xC0\xAF"sv, kCFStringEncodingUTF8, 1},
        {"UTF-8 encoded surrogate", "A\xED\xA0\x80"sv, kCFStringEncodingUTF8, 1},
        {"UTF-8 cut at the end", "ab\xE3\x81"sv, kCFStringEncodingUTF8, 2},
        {"UTF-8 offset counts the mark", "\xEF\xBB\xBF" "a\xFF"sv, kCFStringEncodingUTF8, 4},
        {"Shift-JIS lead byte at the end", "\x82\xA0\x82"sv, kCFStringEncodingDOSJapanese, 2},
        {"Shift-JIS bad trail byte", "a\x82 "sv, kCFStringEncodingDOSJapanese, 1},
        {"Shift-JIS empty row", "\x85\x40"sv, kCFStringEncodingDOSJapanese, 0},
        {"plain Shift-JIS NEC row", "\x82\xA0\x87\x40"sv, kCFStringEncodingShiftJIS, 2},
        {"plain Shift-JIS IBM extension", "ab\xFA\x40"sv, kCFStringEncodingShiftJIS, 2},
        {"plain Shift-JIS user area", "\xF0\x40"sv, kCFStringEncodingShiftJIS, 0},
        {"plain Shift-JIS bad byte before an extension", "\x80\x87\x40"sv,
         kCFStringEncodingShiftJIS, 0},
        {"EUC-JP cut at the end", "\xA4\xA2\xA4"sv, kCFStringEncodingEUC_JP, 2},
        {"ISO-2022-JP cut inside a kanji", "\x1B$B$"sv, kCFStringEncodingISO_2022_JP, 3},
        {"ISO-2022-JP unsupported escape", "\x1B$(D0!\x1B(B"sv, kCFStringEncodingISO_2022_JP, 0},
        {"UTF-16 odd length", "\xFF\xFE\x41\x00\x42"sv, kCFStringEncodingUTF16, 4},
        {"UTF-16LE lone surrogate", "\x41\x00\x00\xD8\x41\x00"sv, kCFStringEncodingUTF16LE, 2},
        // clang-format on
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const DecodeResult d = decodeBytes(B(row.bytes), row.enc);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.errorOffset, row.offset);
        // A strict failure hands back no partial text, even when characters before the error
        // decoded well.
        EXPECT_TRUE(d.text.isEmpty());
    }
}

TEST(StrictConversion, EncodingStopsAtTheFirstCharacterItCannotHold)
{
    const struct {
        const char* what;
        // Held as QString because UTF-8 literals cannot express the lone surrogates.
        QString text;
        CFStringEncoding enc;
        // Counted in UTF-16 units, so an emoji that does not fit is reported at its high
        // surrogate. The last two rows swap a character absent from the table with an extension
        // character the plain form refuses; whichever comes first must be reported, so both give
        // 0.
        int64_t index;
    } rows[] = {
        {"kanji in ASCII", U("abあ"), kCFStringEncodingASCII, 2},
        {"kanji in Latin-1", U("Aé漢"), kCFStringEncodingISOLatin1, 2},
        {"yen sign in code page 932", U("a¥"), kCFStringEncodingDOSJapanese, 1},
        {"emoji in Shift-JIS at its high surrogate", U("x😀"), kCFStringEncodingDOSJapanese, 1},
        {"lone surrogate in UTF-8", U("a") + QChar(0xD800) + U("b"), kCFStringEncodingUTF8, 1},
        {"lone surrogate in UTF-16", QChar(0xDC00) + U("b"), kCFStringEncodingUTF16, 0},
        {"half-width kana in ISO-2022-JP", U("aｱ"), kCFStringEncodingISO_2022_JP, 1},
        {"NEC circled one in plain Shift-JIS", U("あ①"), kCFStringEncodingShiftJIS, 1},
        {"IBM small roman in plain Shift-JIS", U("ⅰ"), kCFStringEncodingShiftJIS, 0},
        {"plain Shift-JIS: missing character first", U("¥①"), kCFStringEncodingShiftJIS, 0},
        {"plain Shift-JIS: extension first", U("①¥"), kCFStringEncodingShiftJIS, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const EncodeResult e = encodeText(row.text, row.enc);
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.errorIndex, row.index);
        EXPECT_TRUE(e.bytes.isEmpty());
    }
}

// One bad sequence becomes one U+FFFD, and reading resumes right after it. The cut E3 81 gives one
// mark, not two, and 87 40 in plain Shift-JIS is replaced as a pair, so no stray "@" from the 0x40
// is left behind.
TEST(LossyConversion, DecodingReplacesBadSequences)
{
    const struct {
        const char* what;
        std::string_view bytes;
        CFStringEncoding enc;
        const char* text;
    } rows[] = {
        // clang-format off
        {"ASCII", "a\x80" "b"sv, kCFStringEncodingASCII, "a\uFFFDb"},
        {"UTF-8", "a\xFF" "b\xE3\x81"sv, kCFStringEncodingUTF8, "a\uFFFDb\uFFFD"},
        {"Shift-JIS cut at the end", "\x82\xA0\x82"sv, kCFStringEncodingDOSJapanese, "あ\uFFFD"},
        {"plain Shift-JIS extension", "\x82\xA0\x87\x40\x82\xA2"sv, kCFStringEncodingShiftJIS,
         "あ\uFFFDい"},
        {"EUC-JP", "\xA4\xA2\xFF\xA4\xA4"sv, kCFStringEncodingEUC_JP, "あ\uFFFDい"},
        // clang-format on
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const DecodeResult d = decodeBytes(B(row.bytes), row.enc, ConversionMode::Lossy);
        // Replacement counts as success and leaves no position, so a caller can see that something
        // was replaced only by looking at the text.
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.errorOffset, -1);
        EXPECT_EQ(d.text, U(row.text));
    }
}

TEST(LossyConversion, EncodingSubstitutes)
{
    const EncodeResult ascii = encodeText(U("aあb"), kCFStringEncodingASCII, ConversionMode::Lossy);
    ASSERT_TRUE(ascii.ok);
    EXPECT_EQ(ascii.errorIndex, -1);
    // The substitute itself is left open here, and only its length of one byte and its neighbours
    // are checked. The size must be asserted before front and back, which may not be called on an
    // empty array.
    ASSERT_EQ(ascii.bytes.size(), 3);
    EXPECT_EQ(ascii.bytes.front(), 'a');
    EXPECT_EQ(ascii.bytes.back(), 'b');

    // UTF-8 can hold U+FFFD, so the lone surrogate becomes that character's three bytes, EF BF BD.
    const EncodeResult utf8 = encodeText(U("a") + QChar(0xD800), kCFStringEncodingUTF8, ConversionMode::Lossy);
    ASSERT_TRUE(utf8.ok);
    EXPECT_EQ(hex(utf8.bytes), hex(B("a\xEF\xBF\xBD"sv)));

    // The extension character goes, the characters around it stay.
    const EncodeResult sjis = encodeText(U("あ①い"), kCFStringEncodingShiftJIS, ConversionMode::Lossy);
    ASSERT_TRUE(sjis.ok);
    EXPECT_TRUE(sjis.bytes.startsWith(B("\x82\xA0"sv)));
    EXPECT_TRUE(sjis.bytes.endsWith(B("\x82\xA2"sv)));
    EXPECT_FALSE(sjis.bytes.contains(B("\x87\x40"sv)));
}

// Converters are kept between calls; a call that failed in the middle of a sequence must not
// leak its state into the next one.
TEST(ConverterState, NoStateCarriesOverBetweenCalls)
{
    // The failed call ends in two-byte mode with the lead byte 24 pending. If that mode survived,
    // the next call would read 24 22 as あ in place of the two ASCII characters.
    EXPECT_FALSE(decodeBytes(B("\x1B$B$"sv), kCFStringEncodingISO_2022_JP).ok);
    EXPECT_EQ(decodeBytes(B("$\""sv), kCFStringEncodingISO_2022_JP).text, U("$\""));

    // A kept lead byte 0x82 would take the following "A" as its trail byte.
    EXPECT_FALSE(decodeBytes(B("\x82"sv), kCFStringEncodingDOSJapanese).ok);
    EXPECT_EQ(decodeBytes(B("A"sv), kCFStringEncodingDOSJapanese).text, U("A"));

    // The encoder has switched to kanji when it meets the half-width kana and fails. The next call
    // must start in ASCII, with no escape before "a", and the one after must write its own opening
    // escape and return to ASCII at its end.
    EXPECT_FALSE(encodeText(U("あｱ"), kCFStringEncodingISO_2022_JP).ok);
    EXPECT_EQ(encodeText(U("a"), kCFStringEncodingISO_2022_JP).bytes, B("a"));
    EXPECT_EQ(hex(encodeText(U("あ"), kCFStringEncodingISO_2022_JP).bytes), hex(B("\x1B$B$\"\x1B(B"sv)));

    // The order chosen by a mark lasts for one call only. The second input has no mark and reads
    // big-endian as "B"; in the earlier order it would be U+4200.
    EXPECT_EQ(decodeBytes(B("\xFF\xFE\x41\x00"sv), kCFStringEncodingUTF16).text, U("A"));
    EXPECT_EQ(decodeBytes(B("\x00\x42"sv), kCFStringEncodingUTF16).text, U("B"));
}

// A null pointer is accepted only with length zero. A negative length is refused and does not mean
// "up to the terminating zero", as it does in some Qt calls.
TEST(Arguments, EmptyAndInvalidInput)
{
    const DecodeResult empty = decodeBytes(QByteArray(), kCFStringEncodingUTF8);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.text.isEmpty());
    EXPECT_TRUE(decodeBytes(nullptr, 0, kCFStringEncodingDOSJapanese).ok);
    EXPECT_FALSE(decodeBytes(nullptr, 4, kCFStringEncodingDOSJapanese).ok);
    EXPECT_FALSE(decodeBytes("abc", -1, kCFStringEncodingDOSJapanese).ok);

    const EncodeResult e = encodeText(QString(), kCFStringEncodingEUC_JP);
    EXPECT_TRUE(e.ok);
    EXPECT_TRUE(e.bytes.isEmpty());
}

// Output that outgrows the first buffer guess: three bytes per character in UTF-8, an escape
// pair around every kanji in ISO-2022-JP.
TEST(LongText, OutputLargerThanTheFirstGuess)
{
    // Makes 60000 bytes from 20000 UTF-16 units.
    const QString kana = QString(20000, QChar(0x3042));
    const EncodeResult utf8 = encodeText(kana, kCFStringEncodingUTF8);
    ASSERT_TRUE(utf8.ok);
    EXPECT_EQ(utf8.bytes, kana.toUtf8());

    QString mixed;
    for (int i = 0; i < 5000; ++i) {
        mixed += U("a漢");
    }
    const EncodeResult jis = encodeText(mixed, kCFStringEncodingISO_2022_JP);
    ASSERT_TRUE(jis.ok);
    // Nine bytes for each "a漢": one for the letter, three for the escape into kanji, two for the
    // kanji and three for the escape back to ASCII.
    EXPECT_EQ(jis.bytes.size(), 5000 * 9);
    EXPECT_EQ(decodeBytes(jis.bytes, kCFStringEncodingISO_2022_JP).text, mixed);

    // Here decoding is the side under load: each four-byte sequence becomes two UTF-16 units, and
    // each pair must come through whole.
    QString emoji;
    for (int i = 0; i < 3000; ++i) {
        emoji += U("😀");
    }
    EXPECT_EQ(decodeBytes(emoji.toUtf8(), kCFStringEncodingUTF8).text, emoji);
}

// The encoding test of a text sample runs on the background pool while the main thread reads
// files; each thread must get correct results.
TEST(Threads, ConcurrentConversions)
{
    const QByteArray sjis = fixture("sample.sjis.tex");
    const QByteArray jis = fixture("sample.jis.tex");
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread can count in its own
    // element without a lock. The counts are read only after every thread has been joined.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while the threads run. Everything else is
        // captured by reference and must stay alive until the joins below, so nothing in between
        // may leave the test early.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const DecodeResult d = decodeBytes(sjis, kCFStringEncodingDOSJapanese);
                const EncodeResult e = encodeText(d.text, kCFStringEncodingISO_2022_JP);
                if (!d.ok || d.text != sampleText() || !e.ok || e.bytes != jis) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace

// Mac Japanese is code page 932 but for the yen sign at 0x5C, the backslash at 0x80 and the
// symbols at 0xA0 and 0xFD to 0xFE; a 0x5C or 0x80 inside a double-byte character is a trail byte.
TEST(MacJapanese, DiffersFromCodePage932InItsSingleBytes)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // In 95 5C 5C the first 5C completes 表 and only the second is a yen sign, so a plain search
    // and replace of that byte would damage text. The split in "\x5C" "b" keeps the letter b out
    // of the hex escape.
    const Case cases[] = {
        // clang-format off
        {"yen and backslash", QByteArray("a\x5C" "b\x80" "c"), U("a¥b\\c")},
        {"symbols", QByteArray("\xA0\xFD\xFE"), QString(QChar(0xA0)) + U("©™")},
        {"trail byte 0x5C stays in its character", QByteArray("\x95\x5C\x5C"), U("表¥")},
        {"kana and kanji", QByteArray("\x82\xA0\xB1\x8A\xBF\x8E\x9A"), U("あｱ漢字")},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult d = decodeBytes(c.bytes, kCFStringEncodingMacJapanese);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.text, c.text);
        const EncodeResult e = encodeText(c.text, kCFStringEncodingMacJapanese);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.bytes, c.bytes);
    }
    // The ellipsis reads from 0xFF but is written as the double-byte one.
    EXPECT_EQ(decodeBytes(QByteArray("\xFF"), kCFStringEncodingMacJapanese).text, U("…"));
    EXPECT_EQ(encodeText(U("…"), kCFStringEncodingMacJapanese).bytes, QByteArray("\x81\x63"));
    // Errors are reported at their place in the whole text.
    const EncodeResult bad = encodeText(U("¥aé"), kCFStringEncodingMacJapanese);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.errorIndex, 2);
    // 0x80 is a complete backslash at offset 0, and the lead byte 0x81 without a trail byte fails
    // at 1, so the bytes with a meaning of their own must still be counted in the offset.
    const DecodeResult badBytes = decodeBytes(QByteArray("\x80\x81"), kCFStringEncodingMacJapanese);
    EXPECT_FALSE(badBytes.ok);
    EXPECT_EQ(badBytes.errorOffset, 1);
    EXPECT_EQ(encodingName(kCFStringEncodingMacJapanese), U("Japanese (Mac OS)"));
}

// The encodings ICU has no table for, each against bytes from a table of its own (Python's
// codecs and the published Mac tables), both ways, with their failures.
TEST(EncodingsBeyondICU, ConvertBothWaysAndReportTheirFailures)
{
    // The X0213 row has six UTF-16 units but only four two-byte codes: the first kanji is a
    // surrogate pair, and か with its combining mark shares the code 82 F5. An encoder has to look
    // past か before writing it, or the mark would be left over.
    const struct {
        CFStringEncoding enc;
        const char* name;
        const char* text;
        std::string_view bytes;
    } rows[] = {
        {kCFStringEncodingISOLatin10, "Romanian (ISO Latin 10)", "Șțăî€", "\xAA\xFE\xE3\xEE\xA4"sv},
        {kCFStringEncodingMacIcelandic, "Icelandic (Mac OS)", "ÝýÞþÐð", "\xA0\xE0\xDE\xDF\xDC\xDD"sv},
        {kCFStringEncodingMacUkrainian, "Ukrainian (Mac OS)", "ҐґЄ", "\xA2\xB6\xB8"sv},
        // A plane-2 kanji, a kana with a combining mark held as one code, small katakana,
        // a circled digit.
        {kCFStringEncodingShiftJIS_X0213, "Japanese (Shift JIS X0213)", "𠀋か゚ㇰ①",
         "\x87\xA0\x82\xF5\x83\xEC\x87\x40"sv},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(isEncodingAvailable(row.enc));
        EXPECT_EQ(encodingName(row.enc), U(row.name));
        const EncodeResult e = encodeText(U(row.text), row.enc);
        ASSERT_TRUE(e.ok) << e.errorIndex;
        EXPECT_EQ(hex(e.bytes), hex(B(row.bytes)));
        const DecodeResult d = decodeBytes(B(row.bytes), row.enc);
        ASSERT_TRUE(d.ok) << d.errorOffset;
        EXPECT_EQ(d.text, U(row.text));
    }
    EXPECT_EQ(encodingFromIANAName(QStringLiteral("iso-8859-16")), kCFStringEncodingISOLatin10);

    // Strict: the index of the first character the table lacks, in UTF-16 units.
    const EncodeResult latin10 = encodeText(U("ab日"), kCFStringEncodingISOLatin10);
    EXPECT_FALSE(latin10.ok);
    EXPECT_EQ(latin10.errorIndex, 2);
    EXPECT_TRUE(latin10.bytes.isEmpty());
    // Two characters here are missing from the table; the first one is reported, at its high
    // surrogate.
    const EncodeResult afterPair = encodeText(U("😀x漢"), kCFStringEncodingMacIcelandic);
    EXPECT_EQ(afterPair.errorIndex, 0);
    // Strict decoding stops at a cut double-byte character, with its offset.
    const DecodeResult cut = decodeBytes(B("a\x82\xA0\x82"sv), kCFStringEncodingShiftJIS_X0213);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.errorOffset, 3);
    EXPECT_TRUE(cut.text.isEmpty());

    // Lossy: one substitute for each character, a pair of surrogates counting as one.
    const EncodeResult lossy = encodeText(U("a😀b日c"), kCFStringEncodingISOLatin10, ConversionMode::Lossy);
    ASSERT_TRUE(lossy.ok);
    EXPECT_EQ(lossy.bytes, QByteArray("a?b?c"));
    const DecodeResult lossyIn =
        decodeBytes(B("a\x82\xA0\x82"sv), kCFStringEncodingShiftJIS_X0213, ConversionMode::Lossy);
    ASSERT_TRUE(lossyIn.ok);
    EXPECT_EQ(lossyIn.text, U("aあ\uFFFD"));
}
