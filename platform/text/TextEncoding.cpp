/*
 * Converts between bytes in a platform text encoding and UTF-16 text in a QString, and answers
 * which encodings can be converted at all. A fixed table gives each encoding a route, and the
 * route decides whether the work goes straight through an ICU converter, through a wrapper that
 * corrects an ICU table, through iconv, or through a 256-entry byte table. The public functions
 * first turn the encoding into a table index, which is negative for an encoding whose table did
 * not open when probed, and then branch on the route. ICU converters are cached per thread and
 * reset before reuse, while the probe results and the derived character tables are built once and
 * shared read-only. The helpers append to their output and may leave part of it behind on failure,
 * so the public functions clear the result when a conversion fails.
 */
#include "TextEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cerrno>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>
#include <memory>

namespace {

// How the bytes of an encoding reach its ICU converter.
enum class Route {
    Plain,          // straight through the converter
    UTF8,           // a leading mark is dropped when decoding
    UTF16Host,      // written in the host's order behind a mark
    UTF32Host,      // the same for 32-bit units
    ShiftJISPlain,  // the code page 932 table without its extension rows
    MacJapanese,    // code page 932 with the single bytes that differ on the Mac
    Iconv,          // no ICU table: the C library's iconv, `converter` naming its table
    MacIcelandic,   // Mac Roman (ICU's table, `converter`) with the six Icelandic letters
};

// One row of the table. The route decides how `converter` is read: as an ICU name, or as an iconv
// table name for Route::Iconv. `ianaName` may be empty, and a name lookup then passes over the
// row.
struct Entry {
    CFStringEncoding encoding;
    const char* name;
    const char* ianaName;
    const char* converter;  // ICU's canonical name, so no alias is ambiguous
    Route route = Route::Plain;
};

// The encodings that can be converted, in the order the encoding menus list them. Mac
// Japanese is built on code page 932, Mac Icelandic on Mac Roman. Mac Ukrainian, ISO Latin 10
// and Shift JIS X0213, which ICU has no table for, go through iconv (whose own Mac Icelandic
// table differs from the platform's at 0xA0, 0xDC, 0xDD and 0xE0). The other Mac script encodings that
// neither has (the Chinese and Korean ones, Arabic, Hebrew, Croatian, Romanian) and non-lossy
// ASCII are left out, so they read as unavailable.
constexpr Entry kEntries[] = {
    // clang-format off
    {kCFStringEncodingMacRoman, "Western (Mac OS Roman)", "macintosh", "macos-0_2-10.2"},
    {kCFStringEncodingMacJapanese, "Japanese (Mac OS)", "x-mac-japanese", "ibm-943_P15A-2003",
     Route::MacJapanese},
    {kCFStringEncodingMacGreek, "Greek (Mac OS)", "x-mac-greek", "macos-6_2-10.4"},
    {kCFStringEncodingMacCyrillic, "Cyrillic (Mac OS)", "x-mac-cyrillic", "macos-7_3-10.2"},
    {kCFStringEncodingMacCentralEurRoman, "Central European (Mac OS)", "x-mac-centraleurroman",
     "macos-29-10.2"},
    {kCFStringEncodingMacTurkish, "Turkish (Mac OS)", "x-mac-turkish", "macos-35-10.2"},
    {kCFStringEncodingMacIcelandic, "Icelandic (Mac OS)", "x-mac-icelandic", "macos-0_2-10.2",
     Route::MacIcelandic},
    {kCFStringEncodingMacUkrainian, "Ukrainian (Mac OS)", "x-mac-ukrainian", "MAC-UK", Route::Iconv},
    {kCFStringEncodingUTF16, "Unicode (UTF-16)", "UTF-16", "UTF-16", Route::UTF16Host},
    {kCFStringEncodingUTF8, "Unicode (UTF-8)", "UTF-8", "UTF-8", Route::UTF8},
    {kCFStringEncodingUTF32, "Unicode (UTF-32)", "UTF-32", "UTF-32", Route::UTF32Host},
    {kCFStringEncodingUTF16BE, "Unicode (UTF-16BE)", "UTF-16BE", "UTF-16BE"},
    {kCFStringEncodingUTF16LE, "Unicode (UTF-16LE)", "UTF-16LE", "UTF-16LE"},
    {kCFStringEncodingUTF32BE, "Unicode (UTF-32BE)", "UTF-32BE", "UTF-32BE"},
    {kCFStringEncodingUTF32LE, "Unicode (UTF-32LE)", "UTF-32LE", "UTF-32LE"},
    {kCFStringEncodingISOLatin1, "Western (ISO Latin 1)", "ISO-8859-1", "ISO-8859-1"},
    {kCFStringEncodingISOLatin2, "Central European (ISO Latin 2)", "ISO-8859-2",
     "ibm-912_P100-1995"},
    {kCFStringEncodingISOLatin3, "Western (ISO Latin 3)", "ISO-8859-3", "ibm-913_P100-2000"},
    {kCFStringEncodingISOLatin4, "Central European (ISO Latin 4)", "ISO-8859-4",
     "ibm-914_P100-1995"},
    {kCFStringEncodingISOLatinCyrillic, "Cyrillic (ISO 8859-5)", "ISO-8859-5",
     "ibm-915_P100-1995"},
    {kCFStringEncodingISOLatinArabic, "Arabic (ISO 8859-6)", "ISO-8859-6", "ibm-1089_P100-1995"},
    {kCFStringEncodingISOLatinGreek, "Greek (ISO 8859-7)", "ISO-8859-7", "ibm-9005_X110-2007"},
    {kCFStringEncodingISOLatinHebrew, "Hebrew (ISO 8859-8)", "ISO-8859-8", "ibm-5012_P100-1999"},
    {kCFStringEncodingISOLatin5, "Turkish (ISO Latin 5)", "ISO-8859-9", "ibm-920_P100-1995"},
    {kCFStringEncodingISOLatin6, "Nordic (ISO Latin 6)", "ISO-8859-10", "iso-8859_10-1998"},
    {kCFStringEncodingISOLatin7, "Baltic (ISO Latin 7)", "ISO-8859-13", "ibm-921_P100-1995"},
    {kCFStringEncodingISOLatin8, "Celtic (ISO Latin 8)", "ISO-8859-14", "iso-8859_14-1998"},
    {kCFStringEncodingISOLatin9, "Western (ISO Latin 9)", "ISO-8859-15", "ibm-923_P100-1998"},
    {kCFStringEncodingISOLatin10, "Romanian (ISO Latin 10)", "ISO-8859-16", "ISO-8859-16",
     Route::Iconv},
    {kCFStringEncodingDOSLatinUS, "Latin-US (DOS)", "IBM437", "ibm-437_P100-1995"},
    {kCFStringEncodingDOSJapanese, "Japanese (Windows, DOS)", "Windows-31J", "ibm-943_P15A-2003"},
    {kCFStringEncodingDOSChineseSimplif, "Simplified Chinese (Windows, DOS)", "GBK",
     "windows-936-2000"},
    {kCFStringEncodingDOSKorean, "Korean (Windows, DOS)", "KS_C_5601-1987", "windows-949-2000"},
    {kCFStringEncodingDOSChineseTrad, "Traditional Chinese (Windows, DOS)", "",
     "windows-950-2000"},
    {kCFStringEncodingWindowsLatin1, "Western (Windows Latin 1)", "windows-1252",
     "ibm-5348_P100-1997"},
    {kCFStringEncodingWindowsLatin2, "Central European (Windows Latin 2)", "windows-1250",
     "ibm-5346_P100-1998"},
    {kCFStringEncodingWindowsCyrillic, "Cyrillic (Windows)", "windows-1251", "ibm-5347_P100-1998"},
    {kCFStringEncodingWindowsGreek, "Greek (Windows)", "windows-1253", "ibm-5349_P100-1998"},
    {kCFStringEncodingWindowsLatin5, "Turkish (Windows Latin 5)", "windows-1254",
     "ibm-5350_P100-1998"},
    {kCFStringEncodingWindowsHebrew, "Hebrew (Windows)", "windows-1255", "ibm-5351_P100-1998"},
    {kCFStringEncodingWindowsArabic, "Arabic (Windows)", "windows-1256", "ibm-5352_P100-1998"},
    {kCFStringEncodingWindowsBalticRim, "Baltic (Windows)", "windows-1257", "ibm-5353_P100-1998"},
    {kCFStringEncodingWindowsVietnamese, "Vietnamese (Windows)", "windows-1258",
     "ibm-5354_P100-1998"},
    {kCFStringEncodingASCII, "Western (ASCII)", "US-ASCII", "US-ASCII"},
    {kCFStringEncodingGB_18030_2000, "Chinese (GB 18030)", "GB18030", "gb18030"},
    {kCFStringEncodingISO_2022_JP, "Japanese (ISO 2022-JP)", "ISO-2022-JP",
     "ISO_2022,locale=ja,version=0"},
    {kCFStringEncodingISO_2022_KR, "Korean (ISO 2022-KR)", "ISO-2022-KR",
     "ISO_2022,locale=ko,version=0"},
    // The Windows-compatible table: its wave dash, minus and the NEC rows decode to the same
    // characters as code page 932, so text moves between the two without loss.
    {kCFStringEncodingEUC_JP, "Japanese (EUC)", "EUC-JP", "euc-jp-2007"},
    {kCFStringEncodingEUC_CN, "Simplified Chinese (GB 2312)", "GB2312", "ibm-1383_P110-1999"},
    {kCFStringEncodingEUC_KR, "Korean (EUC)", "EUC-KR", "ibm-970_P110_P110-2006_U2"},
    {kCFStringEncodingShiftJIS, "Japanese (Shift JIS)", "Shift_JIS", "ibm-943_P15A-2003",
     Route::ShiftJISPlain},
    {kCFStringEncodingShiftJIS_X0213, "Japanese (Shift JIS X0213)", "", "SHIFT_JISX0213",
     Route::Iconv},
    {kCFStringEncodingKOI8_R, "Cyrillic (KOI8-R)", "KOI8-R", "ibm-878_P100-1996"},
    {kCFStringEncodingBig5, "Traditional Chinese (Big 5)", "Big5", "windows-950-2000"},
    {kCFStringEncodingKOI8_U, "Ukrainian (KOI8-U)", "KOI8-U", "ibm-1168_P100-2002"},
    // clang-format on
};

constexpr std::size_t kEntryCount = std::size(kEntries);

// The order of UTF-16 units in a QString, as iconv names it.
const char* hostUtf16()
{
    // The order is spelled out because plain "UTF-16" lets iconv add or interpret a byte order
    // mark, while a QString's units carry none.
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// Tests a table by opening a descriptor from it to host UTF-16, the direction decodeWithIconv
// uses, and closing it again.
bool iconvHas(const char* table)
{
    const iconv_t cd = iconv_open(hostUtf16(), table);
    // iconv_open reports failure as -1 cast to the handle type, not as null.
    if (cd == iconv_t(-1))
        return false;
    iconv_close(cd);
    return true;
}

// Gives the caller a new converter to close, or null when ICU lacks the table or the row belongs
// to iconv. The Mac Icelandic row does open one, which serves to show that its Mac Roman base is
// present.
UConverter* openConverter(const Entry& e)
{
    if (e.route == Route::Iconv)
        return nullptr;
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(e.converter, &err);
    if (U_FAILURE(err)) {
        return nullptr;
    }
    return cnv;
}

// `available` runs parallel to kEntries, while `infos` holds just the rows that passed the probe.
// A position in one is therefore not a position in the other.
struct Catalogue {
    std::vector<EncodingInfo> infos;
    std::array<bool, kEntryCount> available{};
};

// Probed once: an ICU build without some tables must not list them.
const Catalogue& catalogue()
{
    // A local static is initialized once even when several threads arrive together, and it is not
    // modified afterwards, so the references handed out stay valid without a lock.
    static const Catalogue cat = [] {
        Catalogue c;
        for (std::size_t i = 0; i < kEntryCount; ++i) {
            UConverter* cnv = openConverter(kEntries[i]);
            if (cnv)
                ucnv_close(cnv);
            // An iconv row has no ICU converter, so it is probed separately. A row is listed if
            // either library can open it.
            if (cnv || (kEntries[i].route == Route::Iconv && iconvHas(kEntries[i].converter))) {
                c.available[i] = true;
                c.infos.push_back({kEntries[i].encoding, kEntries[i].name, kEntries[i].ianaName});
            }
        }
        return c;
    }();
    return cat;
}

// Turns an encoding into its index in kEntries, or -1 when it is not in the table or its converter
// failed the probe. The functions below rely on a non-negative result meaning that the table could
// be opened.
int entryIndex(CFStringEncoding enc)
{
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        if (kEntries[i].encoding == enc) {
            return catalogue().available[i] ? static_cast<int>(i) : -1;
        }
    }
    return -1;
}

// Converters hold conversion state and are not shareable, so each thread keeps its own; the
// encoding test runs on the background pool while the main thread decodes files.
class ConverterCache {
public:
    ~ConverterCache()
    {
        for (UConverter* c : mConverters) {
            if (c) {
                ucnv_close(c);
            }
        }
    }
    // Opens the converter on first use and afterwards returns the same one, reset. The cache keeps
    // ownership, so callers must not close it, and two conversions in one thread must not
    // interleave on the same index. A failed open leaves null in the slot, so the next call tries
    // again.
    UConverter* get(int index)
    {
        UConverter*& c = mConverters[static_cast<std::size_t>(index)];
        if (!c) {
            c = openConverter(kEntries[index]);
        } else {
            ucnv_reset(c);  // a failed call may have left it inside a sequence
        }
        return c;
    }

private:
    std::array<UConverter*, kEntryCount> mConverters{};
};

UConverter* converterFor(int index)
{
    // The cache is destroyed when its thread ends, which closes that thread's converters. A
    // pointer obtained here must therefore not be passed to another thread.
    thread_local ConverterCache cache;
    return cache.get(index);
}

// ICU calls this for each sequence it cannot decode during a lossy conversion. It writes one
// U+FFFD and clears the error, which tells ICU to carry on after the sequence.
void replaceWithFFFD(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                     UErrorCode* err)
{
    // The reasons above UCNV_IRREGULAR are notices that the converter is being reset, closed or
    // cloned. No input is at fault then, and writing a character would put a stray U+FFFD in the
    // text.
    if (reason > UCNV_IRREGULAR) {
        return;
    }
    *err = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// Appends the decoded bytes to out. On a strict failure out is left as it was and
// errorOffset holds the offset of the first bad sequence within these bytes.
bool toUnicode(UConverter* cnv, const char* src, int64_t length, ConversionMode mode, QString& out,
               int64_t& errorOffset)
{
    UErrorCode err = U_ZERO_ERROR;
    // The callback is set on each call because the converter is cached and still carries the one
    // from its last use, which may have been for the other mode.
    if (mode == ConversionMode::Strict) {
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    } else {
        ucnv_setToUCallBack(cnv, replaceWithFFFD, nullptr, nullptr, nullptr, &err);
    }
    const qsizetype base = out.size();
    qsizetype written = base;
    // One unit per byte is enough for single-byte input: 100 bytes get room for 116 units. Input
    // that needs more is handled by the overflow branch.
    out.resize(base + static_cast<qsizetype>(length) + 16);
    const char* s = src;
    const char* end = src + length;
    for (;;) {
        // The pointers are worked out again on each pass because resize may move the buffer. Only
        // `written`, an offset, and `s`, the place in the source, carry over.
        auto* begin = reinterpret_cast<UChar*>(out.data());
        UChar* t = begin + written;
        err = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &t, begin + out.size(), &s, end, nullptr, true, &err);
        written = t - begin;
        // ICU keeps the units that did not fit inside the converter and writes them first on the
        // next call, so the loop must go on with the same converter and without a reset.
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(err)) {
            // ICU stops with `s` just past the bad sequence, so its length is taken off to reach
            // its start. For the bytes 41 FF 42 in UTF-8, `s` is at 2, the sequence is one byte
            // long, and the offset is 1.
            char bad[32];
            int8_t badLength = sizeof bad;
            UErrorCode err2 = U_ZERO_ERROR;
            ucnv_getInvalidChars(cnv, bad, &badLength, &err2);
            if (U_FAILURE(err2)) {
                badLength = 0;
            }
            errorOffset = (s - src) - badLength;
            out.resize(base);
            return false;
        }
        break;
    }
    out.resize(written);
    // For 1000 bytes of two-byte text, 500 units are written into room for at least 1016. The
    // spare 516 exceeds 500 / 4 + 64 = 189, so the text is reallocated to fit.
    if (out.capacity() - written > written / 4 + 64) {
        out.squeeze();  // the first guess is sized for single-byte input
    }
    return true;
}

// Appends the encoded text to out; errorIndex as above, in UTF-16 units of these characters.
bool fromUnicode(UConverter* cnv, const UChar* src, int64_t length, ConversionMode mode, QByteArray& out,
                 int64_t& errorIndex)
{
    UErrorCode err = U_ZERO_ERROR;
    // As in toUnicode, the cached converter may still have the callback of the other mode. The
    // lossy one writes the converter's own substitution character.
    if (mode == ConversionMode::Strict) {
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    } else {
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    }
    const qsizetype base = out.size();
    qsizetype written = base;
    // The guess is capped at two bytes per unit even where a character can take more, so 1000
    // units get at most 2016 bytes. Longer output goes through the doubling below.
    out.resize(base + static_cast<qsizetype>(length) * std::min<int>(ucnv_getMaxCharSize(cnv), 2) + 16);
    const UChar* s = src;
    const UChar* end = src + length;
    for (;;) {
        char* begin = out.data();
        char* t = begin + written;
        err = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv, &t, begin + out.size(), &s, end, nullptr, true, &err);
        written = t - begin;
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(err)) {
            UChar bad[4];
            int8_t badLength = 4;
            UErrorCode err2 = U_ZERO_ERROR;
            ucnv_getInvalidUChars(cnv, bad, &badLength, &err2);
            if (U_FAILURE(err2)) {
                badLength = 0;
            }
            // `s` stands after the refused character, which may be a surrogate pair. Taking off
            // its length in units makes the index point at its first unit.
            errorIndex = (s - src) - badLength;
            out.resize(base);
            return false;
        }
        break;
    }
    out.resize(written);
    if (out.capacity() - written > written / 4 + 64) {
        out.squeeze();
    }
    return true;
}

// Plain Shift-JIS is code page 932 without rows 9-15 (NEC special characters), rows 85-94
// (NEC-selected IBM extensions) and the lead bytes from 0xF0 (user-defined area and IBM
// extensions).
bool isExtensionLead(unsigned char b)
{
    // Each lead byte covers two rows: 0x81 covers rows 1 and 2, so 0x85 to 0x88 cover rows 9 to
    // 16. From 0xE0, which starts at row 63, 0xEB comes to 63 + 11 * 2 = 85.
    return (b >= 0x85 && b <= 0x88) || b >= 0xEB;
}

// The gap from 0xA0 to 0xDF holds single bytes, among them the half-width katakana, so those must
// not take the next byte with them.
bool isShiftJISLead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Trail bytes overlap ASCII from 0x40 up. A byte such as 0x5C can therefore be told apart only by
// scanning from the start of the text, which is why the decoders below step over whole pairs.
bool isShiftJISTrail(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Row 15 shares lead 0x88 with row 16, the first kanji row.
bool isExtensionPair(unsigned char lead, unsigned char trail)
{
    // A trail byte from 0x9F selects the second row of a lead. So 88 9E lies in row 15 and is an
    // extension, while 88 9F lies in row 16 and is kept.
    return isExtensionLead(lead) && !(lead == 0x88 && trail >= 0x9F);
}

// The characters that code page 932 can write only with an extension code; those with a code
// in the standard rows too (the NEC duplicates of row 2 symbols) stay encodable.
const std::bitset<0x10000>& extensionOnlyCharacters()
{
    static const std::bitset<0x10000> set = [] {
        std::bitset<0x10000> s;
        UErrorCode err = U_ZERO_ERROR;
        // This uses a converter of its own because encodeShiftJISPlain calls here while it already
        // holds the thread's cached one. If the table is missing the set stays empty, but the
        // Shift JIS row then fails the probe as well, since it names the same table.
        std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open("ibm-943_P15A-2003", &err), ucnv_close);
        if (U_FAILURE(err)) {
            return s;
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!isShiftJISLead(static_cast<unsigned char>(lead)) ||
                    !isShiftJISTrail(static_cast<unsigned char>(trail)) ||
                    !isExtensionPair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))) {
                    continue;
                }
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                UChar u[4];
                err = U_ZERO_ERROR;
                ucnv_reset(cnv.get());
                // Stopping on errors makes an unassigned pair fail and be skipped, instead of
                // entering the substitute character in the set.
                ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
                // Results that are not exactly one UTF-16 unit are skipped, so the set can be
                // indexed by unit and the text tested unit by unit.
                const int32_t n = ucnv_toUChars(cnv.get(), u, 4, pair, 2, &err);
                if (U_FAILURE(err) || n != 1) {
                    continue;
                }
                char back[8];
                err = U_ZERO_ERROR;
                ucnv_reset(cnv.get());
                const int32_t m = ucnv_fromUChars(cnv.get(), back, sizeof back, u, 1, &err);
                if (U_SUCCESS(err) && m == 2 &&
                    isExtensionPair(static_cast<unsigned char>(back[0]), static_cast<unsigned char>(back[1]))) {
                    s.set(u[0]);
                }
            }
        }
        return s;
    }();
    return set;
}

// Walks the bytes pair by pair and hands the stretches between extension pairs to the converter,
// which would itself accept those pairs. `segment` is the start of the stretch not yet converted,
// and `i` is always at the start of a character.
bool decodeShiftJISPlain(UConverter* cnv, const char* bytes, int64_t length, ConversionMode mode, QString& out,
                         int64_t& errorOffset)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    int64_t segment = 0;
    int64_t i = 0;
    while (i < length) {
        if (!isShiftJISLead(b[i])) {
            ++i;
            continue;
        }
        // Only the lead is stepped over, so the next byte is looked at as a possible character of
        // its own. A lead at the very end also comes here and reaches the converter as a cut
        // sequence.
        if (i + 1 >= length || !isShiftJISTrail(b[i + 1])) {
            ++i;  // the converter reports it
            continue;
        }
        if (!isExtensionPair(b[i], b[i + 1])) {
            i += 2;
            continue;
        }
        // The stretch before the pair is converted first even in strict mode, so that an earlier
        // invalid sequence is the one reported. Its offset counts from the stretch, hence the
        // addition of `segment`.
        if (!toUnicode(cnv, bytes + segment, i - segment, mode, out, errorOffset)) {
            errorOffset += segment;
            return false;
        }
        // For the bytes 41 87 40 the stretch 41 converts, and the pair is then refused at offset
        // 1. A lossy conversion writes one U+FFFD for the two bytes and goes on at offset 3.
        if (mode == ConversionMode::Strict) {
            errorOffset = i;
            return false;
        }
        out.append(QChar(0xFFFD));
        i += 2;
        segment = i;
        ucnv_reset(cnv);
    }
    if (!toUnicode(cnv, bytes + segment, length - segment, mode, out, errorOffset)) {
        errorOffset += segment;
        return false;
    }
    return true;
}

// Looks for the first character that has only an extension code, since the converter would encode
// it without complaint. Text with none, the common case, goes to the converter in one piece and is
// not copied.
bool encodeShiftJISPlain(UConverter* cnv, const QString& text, ConversionMode mode, QByteArray& out,
                         int64_t& errorIndex)
{
    const auto& excluded = extensionOnlyCharacters();
    qsizetype first = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (excluded.test(text.at(i).unicode())) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        return fromUnicode(cnv, reinterpret_cast<const UChar*>(text.constData()), text.size(), mode, out, errorIndex);
    }
    // The characters before `first` are converted only to learn whether one of them fails sooner.
    // The bytes are thrown away, and `first` is the error if they all pass.
    if (mode == ConversionMode::Strict) {
        // A character the table itself lacks may come before the first extension character.
        if (!fromUnicode(cnv, reinterpret_cast<const UChar*>(text.constData()), first, mode, out, errorIndex)) {
            return false;
        }
        out.clear();
        errorIndex = first;
        return false;
    }
    QString copy = text;
    for (qsizetype i = first; i < copy.size(); ++i) {
        if (excluded.test(copy.at(i).unicode())) {
            // One unit replaces one unit, so the length and the positions of the other characters
            // stay the same. The converter has no code for U+FFFD and its lossy callback writes
            // the substitute.
            copy[i] = QChar(0xFFFD);  // not in the table, so it takes the substitute
        }
    }
    return fromUnicode(cnv, reinterpret_cast<const UChar*>(copy.constData()), copy.size(), mode, out, errorIndex);
}

// The single bytes in which Mac Japanese differs from code page 932: the yen sign at 0x5C,
// the backslash at 0x80, and the no-break space, copyright, trade mark and ellipsis at 0xA0
// and 0xFD to 0xFF.
char16_t macJapaneseSingleByte(unsigned char b)
{
    switch (b) {
    case 0x5C: return 0x00A5;
    case 0x80: return 0x005C;
    case 0xA0: return 0x00A0;
    case 0xFD: return 0x00A9;
    case 0xFE: return 0x2122;
    case 0xFF: return 0x2026;
    default: return 0;
    }
}

// The reverse of the table above, with -1 for characters left to the converter. The backslash must
// be caught here because 0x5C reads back as the yen sign. The ellipsis is not listed: code page
// 932 has a two-byte code for it, so a byte 0xFF that is decoded and encoded again becomes that
// code.
int macJapaneseByteFor(char16_t c)
{
    switch (c) {
    case 0x00A5: return 0x5C;
    case 0x005C: return 0x80;
    case 0x00A0: return 0xA0;
    case 0x00A9: return 0xFD;
    case 0x2122: return 0xFE;
    default: return -1;
    }
}

// Splits the input at the bytes that differ on the Mac, writes their characters directly and sends
// the stretches between them through the converter.
bool decodeMacJapanese(UConverter* cnv, const char* bytes, int64_t length, ConversionMode mode, QString& out,
                       int64_t& errorOffset)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    int64_t segment = 0;
    int64_t i = 0;
    // Converts what lies between `segment` and `upTo`, and makes a failing offset relative to the
    // whole input. An empty stretch, as between two special bytes in a row, counts as success.
    auto flush = [&](int64_t upTo) {
        if (upTo > segment && !toUnicode(cnv, bytes + segment, upTo - segment, mode, out, errorOffset)) {
            errorOffset += segment;
            return false;
        }
        return true;
    };
    while (i < length) {
        // In 95 5C the second byte belongs to a kanji, while a 5C standing alone is the yen sign.
        // Stepping over both bytes keeps the trail out of the lookup below. A lead that is the
        // last byte falls through and is left for the converter to judge.
        if (isShiftJISLead(b[i]) && i + 1 < length) {
            i += 2;  // a trail byte may be 0x5C or 0x80
            continue;
        }
        if (const char16_t c = macJapaneseSingleByte(b[i])) {
            if (!flush(i))
                return false;
            out.append(QChar(c));
            segment = ++i;
            continue;
        }
        ++i;
    }
    return flush(length);
}

// Works like decodeMacJapanese in the other direction, on UTF-16 units. There is no pair to step
// over, since none of the special characters is a surrogate.
bool encodeMacJapanese(UConverter* cnv, const QString& text, ConversionMode mode, QByteArray& out, int64_t& errorIndex)
{
    const auto* units = reinterpret_cast<const UChar*>(text.constData());
    qsizetype segment = 0;
    auto flush = [&](qsizetype upTo) {
        if (upTo > segment && !fromUnicode(cnv, units + segment, upTo - segment, mode, out, errorIndex)) {
            // fromUnicode counts from the start of the stretch, so an error at unit 2 of a stretch
            // that begins at 5 is reported as 7.
            errorIndex += segment;
            return false;
        }
        return true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int byte = macJapaneseByteFor(text.at(i).unicode());
        if (byte < 0)
            continue;
        if (!flush(i))
            return false;
        out.append(char(byte));
        segment = i + 1;
    }
    return flush(text.size());
}

// A conversion through iconv, whose descriptors hold shift state: each call opens its own.
struct IconvHandle {
    iconv_t cd;
    IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (ok())
            iconv_close(cd);
    }
    bool ok() const { return cd != iconv_t(-1); }
};

// Converts `length` bytes with iconv, appending to `out`. A sequence iconv refuses stops a
// strict conversion (its offset in `errorAt`, in bytes of the input) and takes `substitute` in
// a lossy one, the input going on `unit` bytes later (a character later for UTF-16 input).
bool iconvConvert(iconv_t cd, const char* src, size_t length, ConversionMode mode, QByteArray& out,
                  const QByteArray& substitute, size_t unit, int64_t& errorAt)
{
    // A call without buffers puts the descriptor in its initial shift state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const qsizetype base = out.size();
    qsizetype written = base;
    // Single-byte input becomes two bytes per character in UTF-16, so 100 bytes need 200 and get
    // 232.
    out.resize(base + qsizetype(length) * 2 + 32);
    char* in = const_cast<char*>(src);
    size_t inLeft = length;
    bool flushing = false;
    for (;;) {
        char* to = out.data() + written;
        size_t outLeft = size_t(out.size() - written);
        const size_t r = flushing ? iconv(cd, nullptr, nullptr, &to, &outLeft) : iconv(cd, &in, &inLeft, &to, &outLeft);
        // errno is saved at once because later library calls may change it. It has meaning only
        // when iconv returned -1.
        const int e = errno;
        written = to - out.data();
        if (r != size_t(-1)) {
            if (flushing)
                break;
            flushing = true;  // the end: the table may hold a character back
            continue;
        }
        // iconv has already moved `in` and `inLeft` past what it converted, so the next pass goes
        // on from there with a larger buffer.
        if (e == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ: a sequence without a mapping; EINVAL: one cut short by the end.
        if (mode == ConversionMode::Strict) {
            // iconv leaves `in` at the start of the refused sequence. The bytes consumed so far,
            // `length - inLeft`, are thus its offset.
            errorAt = int64_t(length - inLeft);
            out.resize(base);
            return false;
        }
        // The buffer is larger than what has been written. It is cut to that point first, or the
        // substitute would land after the unused space.
        out.resize(written);
        out.append(substitute);
        written = out.size();
        out.resize(written + qsizetype(inLeft) * 2 + 32);
        size_t skip = std::min(unit, inLeft);
        // The units are in host order, as hostUtf16 names them, and are copied out so that they
        // can be read as char16_t. For D83D DE00 with no mapping, four bytes are skipped and one
        // substitute stands for both units; a lone surrogate skips two.
        if (unit == 2 && inLeft >= 4) {
            // A surrogate pair is one character: it takes one substitute.
            char16_t pair[2];
            std::memcpy(pair, in, 4);
            if (QChar::isHighSurrogate(pair[0]) && QChar::isLowSurrogate(pair[1]))
                skip = 4;
        }
        in += skip;
        inLeft -= skip;
        // Clears the state left by the refused sequence, so the bytes after it are read from a
        // fresh start.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(written);
    return true;
}

// Has iconv write host-order UTF-16 into a byte buffer and then appends that as text. If the table
// cannot be opened, `errorOffset` keeps the value the caller gave it.
bool decodeWithIconv(const char* table, const char* bytes, int64_t length, ConversionMode mode, QString& out,
                     int64_t& errorOffset)
{
    IconvHandle h(hostUtf16(), table);
    if (!h.ok())
        return false;
    static const char16_t replacement = 0xFFFD;
    QByteArray units;
    // With a unit of 1, a lossy conversion tries again one byte after the refused position. The
    // substitute is U+FFFD as two bytes in host order, like the output around it.
    if (!iconvConvert(h.cd, bytes, size_t(length), mode, units,
                      QByteArray(reinterpret_cast<const char*>(&replacement), 2), 1, errorOffset))
        return false;
    out.append(QStringView(reinterpret_cast<const char16_t*>(units.constData()), units.size() / 2));
    return true;
}

bool encodeWithIconv(const char* table, const QString& text, ConversionMode mode, QByteArray& out, int64_t& errorIndex)
{
    IconvHandle h(table, hostUtf16());
    if (!h.ok())
        return false;
    int64_t errorByte = -1;
    const bool ok = iconvConvert(h.cd, reinterpret_cast<const char*>(text.constData()), size_t(text.size()) * 2, mode,
                                 out, QByteArray("?"), 2, errorByte);
    // iconv counts bytes, and the caller wants UTF-16 units: a failure at byte 6 is unit 3.
    if (!ok)
        errorIndex = errorByte / 2;
    return ok;
}

// Mac Icelandic is Mac Roman with six letters in place of symbols.
struct ByteTable {
    std::array<char16_t, 256> toUnicode{};
    std::vector<std::pair<char16_t, uchar>> fromUnicode;  // sorted by character
    bool ok = false;
};

const ByteTable& macIcelandicTable()
{
    static const ByteTable table = [] {
        ByteTable t;
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(ucnv_open("macos-0_2-10.2", &err), ucnv_close);
        // The table goes back with `ok` still false here, and also below if a byte does not decode
        // to exactly one unit. The functions that use it then refuse to convert.
        if (U_FAILURE(err))
            return t;
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            UChar u[4];
            err = U_ZERO_ERROR;
            ucnv_reset(cnv.get());
            if (ucnv_toUChars(cnv.get(), u, 4, &byte, 1, &err) != 1 || U_FAILURE(err))
                return t;
            t.toUnicode[size_t(b)] = u[0];
        }
        const std::pair<int, char16_t> icelandic[] = {{0xA0, 0x00DD}, {0xDC, 0x00D0}, {0xDD, 0x00F0},
                                                      {0xDE, 0x00DE}, {0xDF, 0x00FE}, {0xE0, 0x00FD}};
        // The letters go in before the reverse list is made. Thus 0xA0 decodes to U+00DD and
        // U+00DD encodes to 0xA0, and the Mac Roman symbol that stood there no longer encodes to
        // that byte.
        for (const auto& [b, c] : icelandic)
            t.toUnicode[size_t(b)] = c;
        for (int b = 0; b < 256; ++b)
            t.fromUnicode.emplace_back(t.toUnicode[size_t(b)], uchar(b));
        // Pairs sort by character and then by byte, as the binary search in encodeByTable
        // requires. If two bytes had the same character, the lower byte would be found.
        std::sort(t.fromUnicode.begin(), t.fromUnicode.end());
        t.ok = true;
        return t;
    }();
    return table;
}

// Takes no mode because a completed table has a character for each of the 256 byte values, so
// strict and lossy decoding give the same text.
bool decodeByTable(const ByteTable& t, const char* bytes, int64_t length, QString& out)
{
    if (!t.ok)
        return false;
    const qsizetype base = out.size();
    out.resize(base + qsizetype(length));
    char16_t* o = reinterpret_cast<char16_t*>(out.data()) + base;
    // The cast to uchar matters where char is signed: byte 0xA0 would otherwise be a negative
    // index.
    for (int64_t i = 0; i < length; ++i)
        o[i] = t.toUnicode[uchar(bytes[i])];
    return true;
}

// Looks up each unit by binary search. On a strict failure the bytes written so far stay in `out`,
// and encodeText clears them.
bool encodeByTable(const ByteTable& t, const QString& text, ConversionMode mode, QByteArray& out, int64_t& errorIndex)
{
    if (!t.ok)
        return false;
    const auto& reverse = t.fromUnicode;
    out.reserve(out.size() + text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const auto it =
            std::lower_bound(reverse.begin(), reverse.end(), c, [](const auto& e, char16_t v) { return e.first < v; });
        // lower_bound gives the first character not less than `c`, which may be a different one or
        // the end of the list, so both are checked.
        if (it != reverse.end() && it->first == c) {
            out.append(char(it->second));
            continue;
        }
        if (mode == ConversionMode::Strict) {
            errorIndex = i;
            return false;
        }
        out.append('?');
        // The low half of a pair is skipped so that a character outside the 16-bit range gives one
        // question mark, not two. A lone surrogate gives one as well.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return true;
}

// Writes U+FEFF in the host's byte order, FF FE on a little-endian machine for 16-bit units. The
// lengths are passed explicitly because the 32-bit marks contain zero bytes, at which a plain C
// string would end.
void appendMark(QByteArray& out, int unitSize)
{
    const bool little = std::endian::native == std::endian::little;
    if (unitSize == 2) {
        out.append(little ? "\xFF\xFE" : "\xFE\xFF", 2);
    } else {
        out.append(little ? QByteArray("\xFF\xFE\x00\x00", 4) : QByteArray("\x00\x00\xFE\xFF", 4));
    }
}

// Finds the row whose converter writes units in the host's order, or -1 if that converter is not
// available.
int hostOrderIndex(int unitSize)
{
    const bool little = std::endian::native == std::endian::little;
    if (unitSize == 2) {
        return entryIndex(little ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF16BE);
    }
    return entryIndex(little ? kCFStringEncodingUTF32LE : kCFStringEncodingUTF32BE);
}

}  // namespace

bool isEncodingAvailable(CFStringEncoding enc)
{
    return entryIndex(enc) >= 0;
}

const std::vector<EncodingInfo>& availableEncodings()
{
    return catalogue().infos;
}

// Gives a null string for an encoding that cannot be converted, even if the table has a name for
// it.
QString encodingName(CFStringEncoding enc)
{
    const int i = entryIndex(enc);
    return i < 0 ? QString() : QString::fromUtf8(kEntries[i].name);
}

CFStringEncoding encodingFromIANAName(const QString& name)
{
    if (name.isEmpty()) {
        return kCFStringEncodingInvalidId;
    }
    for (const EncodingInfo& info : availableEncodings()) {
        // Several rows have an empty name, which must not count as a match. The comparison ignores
        // case, so "big5" finds Big5, and the first match in table order wins.
        if (*info.ianaName && name.compare(QLatin1String(info.ianaName), Qt::CaseInsensitive) == 0) {
            return info.encoding;
        }
    }
    return kCFStringEncodingInvalidId;
}

// Tells by the encoding constant alone and does not ask whether a converter is available.
bool isUnicodeEncoding(CFStringEncoding enc)
{
    switch (enc) {
    case kCFStringEncodingUTF8:
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE: return true;
    default: return false;
    }
}

// Checks the input, picks the route and returns the text, or on failure an empty text with the
// byte offset that was reported. An offset of -1 means that the failure was not tied to a place in
// the input.
DecodeResult decodeBytes(const char* bytes, int64_t length, CFStringEncoding enc, ConversionMode mode)
{
    DecodeResult r;
    const int index = entryIndex(enc);
    // A null pointer is accepted when the length is zero; that case succeeds below with empty
    // text.
    if (index < 0 || length < 0 || (!bytes && length > 0)) {
        return r;
    }
    if (length == 0) {
        r.ok = true;
        return r;
    }
    // The byte table and iconv are dealt with before a converter is requested, since iconv rows
    // have none and would be taken for a failed open.
    if (kEntries[index].route == Route::MacIcelandic) {
        r.ok = decodeByTable(macIcelandicTable(), bytes, length, r.text);
        return r;
    }
    if (kEntries[index].route == Route::Iconv) {
        int64_t offset = -1;
        r.ok = decodeWithIconv(kEntries[index].converter, bytes, length, mode, r.text, offset);
        if (!r.ok) {
            r.text.clear();
            r.errorOffset = offset;
        }
        return r;
    }
    UConverter* cnv = converterFor(index);
    if (!cnv) {
        return r;
    }
    int64_t skipped = 0;
    // One leading UTF-8 mark is dropped, since it is a signature and not text. Input made up of
    // the mark alone decodes to empty text.
    if (kEntries[index].route == Route::UTF8 && length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        skipped = 3;
    }
    int64_t offset = -1;
    if (kEntries[index].route == Route::ShiftJISPlain) {
        r.ok = decodeShiftJISPlain(cnv, bytes, length, mode, r.text, offset);
    } else if (kEntries[index].route == Route::MacJapanese) {
        r.ok = decodeMacJapanese(cnv, bytes, length, mode, r.text, offset);
    } else {
        // The UTF-16 and UTF-32 rows with a mark also come this way, as ICU's converters of those
        // names read the mark themselves to choose the byte order.
        r.ok = toUnicode(cnv, bytes + skipped, length - skipped, mode, r.text, offset);
    }
    if (!r.ok) {
        r.text.clear();
        // Offsets are relative to the caller's bytes, so a dropped mark is counted again. In EF BB
        // BF 41 FF the converter reports 1 and the result says 4.
        r.errorOffset = offset + skipped;
    }
    return r;
}

DecodeResult decodeBytes(const QByteArray& bytes, CFStringEncoding enc, ConversionMode mode)
{
    return decodeBytes(bytes.constData(), bytes.size(), enc, mode);
}

// The counterpart of decodeBytes, with errors given as an index in UTF-16 units of `text`. Empty
// text goes through the same path as other text and gives empty bytes, or just the mark for UTF-16
// and UTF-32.
EncodeResult encodeText(const QString& text, CFStringEncoding enc, ConversionMode mode)
{
    EncodeResult r;
    int index = entryIndex(enc);
    if (index < 0) {
        return r;
    }
    // The route is kept from the original row because `index` may be changed below to the row of
    // the host-order converter.
    const Route route = kEntries[index].route;
    if (route == Route::MacIcelandic) {
        int64_t errorIndex = -1;
        r.ok = encodeByTable(macIcelandicTable(), text, mode, r.bytes, errorIndex);
        if (!r.ok) {
            r.bytes.clear();
            r.errorIndex = errorIndex;
        }
        return r;
    }
    if (route == Route::Iconv) {
        int64_t errorIndex = -1;
        r.ok = encodeWithIconv(kEntries[index].converter, text, mode, r.bytes, errorIndex);
        if (!r.ok) {
            r.bytes.clear();
            r.errorIndex = errorIndex;
        }
        return r;
    }
    if (route == Route::UTF16Host || route == Route::UTF32Host) {
        const int unitSize = route == Route::UTF16Host ? 2 : 4;
        index = hostOrderIndex(unitSize);
        if (index < 0) {
            return r;
        }
        // The converters with a fixed byte order write no mark of their own, so it goes in first
        // and the text is appended after it.
        appendMark(r.bytes, unitSize);
    }
    UConverter* cnv = converterFor(index);
    if (!cnv) {
        // The mark may already have been written, and a failed result must not carry it.
        r.bytes.clear();
        return r;
    }
    int64_t errorIndex = -1;
    if (route == Route::ShiftJISPlain) {
        r.ok = encodeShiftJISPlain(cnv, text, mode, r.bytes, errorIndex);
    } else if (route == Route::MacJapanese) {
        r.ok = encodeMacJapanese(cnv, text, mode, r.bytes, errorIndex);
    } else {
        r.ok =
            fromUnicode(cnv, reinterpret_cast<const UChar*>(text.constData()), text.size(), mode, r.bytes, errorIndex);
    }
    if (!r.ok) {
        r.bytes.clear();
        r.errorIndex = errorIndex;
    }
    return r;
}
