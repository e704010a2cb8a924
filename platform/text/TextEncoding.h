// String encodings by their CFStringEncoding numbers, the numbers stored in the suite's files
// and preferences, converted through ICU.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

using CFStringEncoding = uint32_t;

enum : CFStringEncoding {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingMacJapanese = 1,
    kCFStringEncodingMacChineseTrad = 2,
    kCFStringEncodingMacKorean = 3,
    kCFStringEncodingMacArabic = 4,
    kCFStringEncodingMacHebrew = 5,
    kCFStringEncodingMacGreek = 6,
    kCFStringEncodingMacCyrillic = 7,
    kCFStringEncodingMacChineseSimp = 25,
    kCFStringEncodingMacCentralEurRoman = 29,
    kCFStringEncodingMacTurkish = 35,
    kCFStringEncodingMacCroatian = 36,
    kCFStringEncodingMacIcelandic = 37,
    kCFStringEncodingMacRomanian = 38,
    kCFStringEncodingMacUkrainian = 0x98,
    kCFStringEncodingUTF16 = 0x0100,
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingUTF32 = 0x0c000100,
    kCFStringEncodingUTF16BE = 0x10000100,
    kCFStringEncodingUTF16LE = 0x14000100,
    kCFStringEncodingUTF32BE = 0x18000100,
    kCFStringEncodingUTF32LE = 0x1c000100,
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingISOLatin2 = 0x0202,
    kCFStringEncodingISOLatin3 = 0x0203,
    kCFStringEncodingISOLatin4 = 0x0204,
    kCFStringEncodingISOLatinCyrillic = 0x0205,
    kCFStringEncodingISOLatinArabic = 0x0206,
    kCFStringEncodingISOLatinGreek = 0x0207,
    kCFStringEncodingISOLatinHebrew = 0x0208,
    kCFStringEncodingISOLatin5 = 0x0209,
    kCFStringEncodingISOLatin6 = 0x020A,
    kCFStringEncodingISOLatin7 = 0x020D,
    kCFStringEncodingISOLatin8 = 0x020E,
    kCFStringEncodingISOLatin9 = 0x020F,
    kCFStringEncodingISOLatin10 = 0x0210,
    kCFStringEncodingDOSLatinUS = 0x0400,
    kCFStringEncodingDOSJapanese = 0x0420,  // code page 932: the suite's "Shift-JIS"
    kCFStringEncodingDOSChineseSimplif = 0x0421,
    kCFStringEncodingDOSKorean = 0x0422,
    kCFStringEncodingDOSChineseTrad = 0x0423,
    kCFStringEncodingWindowsLatin1 = 0x0500,
    kCFStringEncodingWindowsLatin2 = 0x0501,
    kCFStringEncodingWindowsCyrillic = 0x0502,
    kCFStringEncodingWindowsGreek = 0x0503,
    kCFStringEncodingWindowsLatin5 = 0x0504,
    kCFStringEncodingWindowsHebrew = 0x0505,
    kCFStringEncodingWindowsArabic = 0x0506,
    kCFStringEncodingWindowsBalticRim = 0x0507,
    kCFStringEncodingWindowsVietnamese = 0x0508,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingShiftJIS_X0213 = 0x0628,
    kCFStringEncodingGB_18030_2000 = 0x0632,
    kCFStringEncodingISO_2022_JP = 0x0820,
    kCFStringEncodingISO_2022_KR = 0x0840,
    kCFStringEncodingEUC_JP = 0x0920,
    kCFStringEncodingEUC_CN = 0x0930,
    kCFStringEncodingEUC_KR = 0x0940,
    kCFStringEncodingShiftJIS = 0x0A01,  // plain JIS X 0208 Shift-JIS, without the 932 extensions
    kCFStringEncodingKOI8_R = 0x0A02,
    kCFStringEncodingBig5 = 0x0A03,
    kCFStringEncodingKOI8_U = 0x0A08,
    kCFStringEncodingNonLossyASCII = 0x0BFF,
    kCFStringEncodingInvalidId = 0xFFFFFFFFu,
};

// The suite's own "no encoding" marker, used where a 16-bit field holds an encoding.
constexpr CFStringEncoding kNoEncoding = 0xFFFF;

enum class ConversionMode {
    Strict,  // stop at the first byte sequence or character the encoding cannot take
    Lossy,   // replace it (U+FFFD when decoding, the encoding's substitute when encoding)
};

struct EncodingInfo {
    CFStringEncoding encoding;
    const char* name;      // the platform's display name, "Japanese (Shift JIS)"
    const char* ianaName;  // the charset name in files and mail headers, "" when none
};

// Whether the number names an encoding this layer can convert (0xFFFF, 0xFFFFFFFF and
// unknown numbers cannot).
bool isEncodingAvailable(CFStringEncoding enc);

// The available encodings in the platform's order.
const std::vector<EncodingInfo>& availableEncodings();

// The display name, "" for an unavailable encoding.
QString encodingName(CFStringEncoding enc);
// The encoding of an IANA charset name (case-insensitive), kCFStringEncodingInvalidId when none.
CFStringEncoding encodingFromIANAName(const QString& name);

// Whether the encoding is one of the Unicode forms (UTF-8, UTF-16 and UTF-32 in any order).
bool isUnicodeEncoding(CFStringEncoding enc);

struct DecodeResult {
    QString text;
    bool ok = false;           // false: the input did not decode (strict), or no such encoding
    int64_t errorOffset = -1;  // strict failure: byte offset of the first bad sequence
};

struct EncodeResult {
    QByteArray bytes;
    bool ok = false;          // false: a character could not be represented (strict)
    int64_t errorIndex = -1;  // strict failure: UTF-16 index of the first such character
};

// Bytes to text. For the UTF-16 and UTF-32 forms without a stated order (0x100, 0x0c000100)
// a leading byte-order mark chooses the order and is dropped; without one they read
// big-endian. Other encodings keep a leading U+FEFF as a character, except UTF-8, which drops
// its mark as the platform does.
DecodeResult decodeBytes(const char* bytes, int64_t length, CFStringEncoding enc,
                         ConversionMode mode = ConversionMode::Strict);
DecodeResult decodeBytes(const QByteArray& bytes, CFStringEncoding enc, ConversionMode mode = ConversionMode::Strict);

// Text to bytes, without a byte-order mark except for 0x100 and 0x0c000100, which are
// written in the host's order (little-endian) behind their mark, as the platform writes them.
EncodeResult encodeText(const QString& text, CFStringEncoding enc, ConversionMode mode = ConversionMode::Strict);
