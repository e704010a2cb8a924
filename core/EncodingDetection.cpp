/*
 * Guesses the encoding of a byte buffer and translates between several ways of naming encodings.
 * The guess goes from strong evidence to weak: byte-order marks, then the pattern of zero bytes,
 * then one pass that weighs Shift-JIS pairs against Mac Roman and Latin-1 letters. That pass only
 * gives a provisional verdict; a sniffer for Japanese encodings and a strict UTF-8 check then
 * confirm or overrule it. The Unicode helpers use 0 for no answer, which cannot be confused with a
 * result because they give only Unicode forms. Nothing here keeps state between calls.
 */
#include "EncodingDetection.h"

#include "EncodingConversion.h"
#include "ZEncodingSniffer.h"

#include <algorithm>
#include <cstring>

#include <langinfo.h>
#include <locale.h>

namespace {

// What the byte statistics alone suggest. Japanese and Other lead to the same results in the end;
// only the two western values change the final answer.
enum class Verdict { Japanese, MacRoman, Latin1, Other };

// The length is passed explicitly because some marks contain zero bytes, which would end a C
// string early.
bool startsWith(const QByteArray& data, const char* mark, qsizetype n)
{
    return data.size() >= n && std::memcmp(data.constData(), mark, size_t(n)) == 0;
}

// How much an 8-bit byte of a family's letter class L looks like text of that family, from
// its neighbours' classes.
int familyScore(uint16_t prev, uint16_t cls, uint16_t next, uint16_t letter)
{
    // ASCII letters count as neighbours for both families, since accented letters mostly stand
    // inside words of plain ones.
    const uint16_t letterish = letter | kByteASCIILetter;
    const bool prevLetter = prev & letterish;
    const bool nextLetter = next & letterish;
    if (cls & letter) {
        if (prevLetter && nextLetter)
            return 3;
        if (prevLetter || nextLetter)
            return 2;
        return (prev & kByteSpace) && (next & kByteSpace) ? 0 : 1;
    }
    // Relies on the bit layout of the class constants: each family's open quote, close quote and
    // apostrophe follow its letter bit in that order. For Mac Roman, 0x0100 gives 0x0200, 0x0400
    // and 0x0800.
    const uint16_t open = letter << 1, close = letter << 2, apostrophe = letter << 3;
    if ((cls & open) && (prev & kByteSpace) && nextLetter)
        return 2;
    if ((cls & close) && prevLetter && (next & kByteSpace))
        return 2;
    if ((cls & apostrophe) && prevLetter && nextLetter)
        return 3;
    // A quote or accent in a place that does not suit it is no evidence for the family.
    if (cls & (open | close | apostrophe))
        return 0;
    // A byte with no role in this family speaks slightly against it when it touches a letter. Byte
    // 0x8E between two ASCII letters scores 3 for Mac Roman and 0 for Latin-1.
    return !prevLetter && !nextLetter ? 1 : 0;
}

bool isJapaneseHint(CFStringEncoding hint)
{
    return hint == kCFStringEncodingDOSJapanese || isUnicodeFamily(hint);
}

}  // namespace

CFStringEncoding detectTextEncoding(const QByteArray& data, CFStringEncoding hint)
{
    const qsizetype n = data.size();
    if (startsWith(data, "\xEF\xBB\xBF", 3)) {
        return kCFStringEncodingUTF8;
    }
    // The four-byte marks must be tried first, because the little-endian UTF-32 mark FF FE 00 00
    // begins with the UTF-16 mark FF FE. The plain form is returned, as the mark itself tells the
    // byte order.
    if (n % 4 == 0 && unicodeEncodingFromBOM(data, 4)) {
        return kCFStringEncodingUTF32;
    }
    if (n % 2 == 0 && unicodeEncodingFromBOM(data, 2)) {
        return kCFStringEncodingUTF16;
    }
    if (const CFStringEncoding byZeros = guessUTF16or32ByZeros(data, 0, true)) {
        return byZeros;
    }

    const auto* b = reinterpret_cast<const uint8_t*>(data.constData());
    qsizetype ascii = 0, pairBytes = 0, katakana = 0;
    bool sjisValid = true;
    int64_t macScore = 0, latinScore = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uint16_t cls = byteClassTable[b[i]];
        if (cls & kByteASCIIText) {
            ++ascii;
        }
        if (!(cls & kByte8Bit)) {
            continue;
        }
        // The ends of the data count as spaces, so a quotation mark at the very start or end can
        // still score.
        const uint16_t prev = i > 0 ? byteClassTable[b[i - 1]] : kByteSpace;
        const uint16_t next = i + 1 < n ? byteClassTable[b[i + 1]] : kByteSpace;
        macScore += familyScore(prev, cls, next, kByteMacLetter);
        latinScore += familyScore(prev, cls, next, kByteLatinLetter);
        if (cls & kByteSJISLead) {
            if (i + 1 < n && (next & kByteSJISTrail)) {
                pairBytes += 2;
                // Skips the trail byte, so it is neither scored nor counted as ASCII or katakana.
                // The pair 82 A0 adds 2 to pairBytes and leaves katakana alone, although A0 is in
                // the katakana range.
                ++i;
                continue;
            }
            // Only a lead byte without a valid trail clears this, including a lead that is the
            // last byte of the data.
            sjisValid = false;
        }
        if (cls & kByteHalfKatakana) {
            ++katakana;
        }
    }

    // A tie goes to Mac Roman.
    const Verdict western = macScore < latinScore ? Verdict::Latin1 : Verdict::MacRoman;
    Verdict verdict;
    // Plain ASCII gives no evidence, so a hint that agrees with it is returned at once; empty data
    // comes here too. Control characters other than tab, line feed and carriage return do not
    // count as ASCII text, so data with escape sequences goes on to the later tests.
    if (ascii == n) {
        switch (hint) {
        case kCFStringEncodingMacRoman:
        case kCFStringEncodingISOLatin1:
        case kCFStringEncodingDOSJapanese:
        case kCFStringEncodingASCII:
        case kCFStringEncodingUTF8: return hint;
        default: verdict = Verdict::Other;
        }
    } else if (isJapaneseHint(hint) && katakana == 0 && pairBytes > 0 && sjisValid) {
        verdict = Verdict::Japanese;
    } else if (katakana == 0 && sjisValid && pairBytes >= 101 && pairBytes * 100 >= n) {
        verdict = Verdict::Japanese;
    } else if ((n - ascii) * 20 < n) {
        verdict = western;
    } else if (sjisValid) {
        verdict = pairBytes * 20 >= n ? Verdict::Japanese : Verdict::Other;
    } else {
        verdict = western;
    }

    static const CFStringEncoding candidates[] = {kCFStringEncodingMacJapanese, kCFStringEncodingEUC_JP,
                                                  kCFStringEncodingISO_2022_JP};
    ZEncodingSniffer sniffer(std::size(candidates), candidates);
    if (!sniffer.sniff(data.constData(), uint64_t(n))) {
        return kNoEncoding;
    }
    const CFStringEncoding best = sniffer.candidates()[0];
    const uint64_t errors = sniffer.errorCounts()[0];
    const uint64_t features = sniffer.featureCounts()[0];
    // Asking for one more than the feature count lets the check run far enough to beat that count
    // in the comparison below, even if it stops early. Malformed UTF-8 is set to 0 and so loses
    // both tests.
    uint64_t utf8Trail = features + 1;
    if (!validateUTF8(data.constData(), uint64_t(n), &utf8Trail)) {
        utf8Trail = 0;
    }
    // Even the best Japanese candidate has errors, so a single multi-byte UTF-8 character is
    // enough to settle on UTF-8. Otherwise the choice is between the western encodings.
    if (errors > 0) {
        if (utf8Trail > 0)
            return kCFStringEncodingUTF8;
        return verdict == Verdict::Latin1 ? kCFStringEncodingISOLatin1 : kCFStringEncodingMacRoman;
    }
    // When Japanese fits as well, UTF-8 needs strictly more trail bytes than the sniffer found
    // features: 60 trail bytes win against 59 features but lose against 60.
    if (utf8Trail > features) {
        return kCFStringEncodingUTF8;
    }
    // The sniffer tests Shift-JIS as Mac Japanese, but the answer is given as DOS Japanese. A
    // western verdict overrides it here, though not for the other two candidates.
    if (best == kCFStringEncodingMacJapanese) {
        switch (verdict) {
        case Verdict::MacRoman: return kCFStringEncodingMacRoman;
        case Verdict::Latin1: return kCFStringEncodingISOLatin1;
        default: return kCFStringEncodingDOSJapanese;
        }
    }
    return best;
}

// Characters below U+0100 have a zero high byte in UTF-16, so the side where zeros gather shows
// the byte order: 61 00 62 00 has two zeros at odd offsets and is little-endian. Without strict, a
// tie or a lack of zeros still answers big-endian.
CFStringEncoding guessUTF16or32ByZeros(const QByteArray& data, int unitSize, bool strict)
{
    const auto* b = reinterpret_cast<const uint8_t*>(data.constData());
    const qsizetype n = data.size();
    auto sixteen = [&]() -> CFStringEncoding {
        if (unitSize == 4 || n % 2 != 0) {
            return 0;
        }
        qsizetype even = 0, odd = 0;
        for (qsizetype i = 0; i < n; i += 2) {
            even += b[i] == 0;
            odd += b[i + 1] == 0;
        }
        const qsizetype most = std::max(even, odd), least = std::min(even, odd);
        // Strict wants zeros on one side in at least 10% of the units, and at most a tenth as many
        // on the other. For 200 bytes, that is 10 zeros or more; with 50 on one side, the other
        // may have 5.
        if (strict && (most == 0 || most * 20 < n || least * 20 > most * 2)) {
            return 0;
        }
        return even < odd ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF16BE;
    };
    auto thirtyTwo = [&]() -> CFStringEncoding {
        qsizetype z0 = 0, z2 = 0;
        for (qsizetype i = 0; i + 4 <= n; i += 4) {
            z0 += b[i] == 0 && b[i + 1] == 0;
            z2 += b[i + 2] == 0 && b[i + 3] == 0;
        }
        const qsizetype most = std::max(z0, z2), least = std::min(z0, z2);
        // The same 10% limits, counted in zero halves of four-byte units: 400 bytes need at least
        // 10.
        if (strict && (most == 0 || most * 40 < n || least * 40 > most * 4)) {
            return 0;
        }
        return z0 < z2 ? kCFStringEncodingUTF32LE : kCFStringEncodingUTF32BE;
    };
    CFStringEncoding answer;
    if (unitSize == 2 || n % 4 != 0) {
        answer = sixteen();
    } else {
        answer = thirtyTwo();
        // UTF-16 of an even number of characters is a multiple of 4 bytes too.
        if (!answer && unitSize == 0) {
            answer = sixteen();
        }
    }
    // Zero bytes also occur in binary data, so a strict guess must decode without error as well.
    if (answer && strict && !decodeBytes(data, answer).ok) {
        return 0;
    }
    return answer;
}

// A mark gives the plain form, while its absence gives a byte-ordered one. For unit sizes 2 and 4
// the lenient guess answers whenever the length is a whole number of units, so 0 then means a cut
// unit.
CFStringEncoding unicodeEncodingOfData(const QByteArray& data, int unitSize)
{
    if (unitSize != 1 && unitSize != 2 && unitSize != 4) {
        return 0;
    }
    if (unitSize > 1 && data.size() % unitSize == 0 && unicodeEncodingFromBOM(data, unitSize)) {
        return unitSize == 2 ? kCFStringEncodingUTF16 : kCFStringEncodingUTF32;
    }
    return guessUTF16or32ByZeros(data, unitSize, false);
}

// Gives the byte-ordered form of the mark. Callers that do not know the unit size must ask for 4
// before 2, as FF FE 00 00 satisfies both.
CFStringEncoding unicodeEncodingFromBOM(const QByteArray& data, int unitSize)
{
    switch (unitSize) {
    case 1: return startsWith(data, "\xEF\xBB\xBF", 3) ? kCFStringEncodingUTF8 : CFStringEncoding(0);
    case 2:
        if (startsWith(data, "\xFE\xFF", 2))
            return kCFStringEncodingUTF16BE;
        return startsWith(data, "\xFF\xFE", 2) ? kCFStringEncodingUTF16LE : CFStringEncoding(0);
    case 4:
        if (startsWith(data, "\x00\x00\xFE\xFF", 4))
            return kCFStringEncodingUTF32BE;
        return startsWith(data, "\xFF\xFE\x00\x00", 4) ? kCFStringEncodingUTF32LE : CFStringEncoding(0);
    default: return 0;
    }
}

bool isUnicodeFamily(CFStringEncoding enc)
{
    return enc != kCFStringEncodingInvalidId && (enc & 0xFFFF) == kCFStringEncodingUTF16;
}

uint32_t unicodeEncodingInfo(CFStringEncoding enc, int* outUnitSize, int* outByteOrder, CFStringEncoding* outPlainForm)
{
    int unit = 0, order = 0;
    CFStringEncoding plain = 0;
    // clang-format off
    switch (enc) {
    case kCFStringEncodingUTF8: unit = 1; plain = enc; break;
    case kCFStringEncodingUTF16: unit = 2; plain = enc; break;
    case kCFStringEncodingUTF16BE: unit = 2; order = 1; plain = kCFStringEncodingUTF16; break;
    case kCFStringEncodingUTF16LE: unit = 2; order = -1; plain = kCFStringEncodingUTF16; break;
    case kCFStringEncodingUTF32: unit = 4; plain = enc; break;
    case kCFStringEncodingUTF32BE: unit = 4; order = 1; plain = kCFStringEncodingUTF32; break;
    case kCFStringEncodingUTF32LE: unit = 4; order = -1; plain = kCFStringEncodingUTF32; break;
    // The outputs are left untouched here, so callers must check the result before reading them.
    default: return 0;
    }
    // clang-format on
    if (outUnitSize)
        *outUnitSize = unit;
    if (outByteOrder)
        *outByteOrder = order;
    if (outPlainForm)
        *outPlainForm = plain;
    return plain + 1;
}

CFStringEncoding unicodeEncodingFor(int unitSize, int byteOrder)
{
    switch (unitSize) {
    case 1: return kCFStringEncodingUTF8;
    case 2:
        return byteOrder == 0  ? kCFStringEncodingUTF16
               : byteOrder > 0 ? kCFStringEncodingUTF16BE
                               : kCFStringEncodingUTF16LE;
    case 4:
        return byteOrder == 0  ? kCFStringEncodingUTF32
               : byteOrder > 0 ? kCFStringEncodingUTF32BE
                               : kCFStringEncodingUTF32LE;
    default: return 0;
    }
}

namespace {

// The platform's own numbers of its first encodings; every other encoding is its
// CFStringEncoding with the top bit set.
struct NSPair {
    NSStringEncoding ns;
    CFStringEncoding cf;
};
// No number occurs twice on either side, so a listed encoding survives the trip in both
// directions.
constexpr NSPair kNSPairs[] = {
    // clang-format off
    {1, kCFStringEncodingASCII},           {2, 0x0B01 /* NextStep Latin */},
    {3, kCFStringEncodingEUC_JP},          {4, kCFStringEncodingUTF8},
    {5, kCFStringEncodingISOLatin1},       {6, 33 /* Mac Symbol */},
    {7, kCFStringEncodingNonLossyASCII},   {8, kCFStringEncodingDOSJapanese},
    {9, kCFStringEncodingISOLatin2},       {10, kCFStringEncodingUTF16},
    {11, kCFStringEncodingWindowsCyrillic}, {12, kCFStringEncodingWindowsLatin1},
    {13, kCFStringEncodingWindowsGreek},   {14, kCFStringEncodingWindowsLatin5},
    {15, kCFStringEncodingWindowsLatin2},  {21, kCFStringEncodingISO_2022_JP},
    {30, kCFStringEncodingMacRoman},
    // clang-format on
};
constexpr NSStringEncoding kNSTopBit = 0x80000000u;

}  // namespace

NSStringEncoding nsEncodingFromCFEncoding(CFStringEncoding enc)
{
    if (enc == kNoEncoding || enc == kCFStringEncodingInvalidId) {
        return 0;
    }
    for (const NSPair& p : kNSPairs) {
        if (p.cf == enc) {
            return p.ns;
        }
    }
    // Listed encodings are returned without an availability check; others must be available.
    // Big-endian UTF-16, 0x10000100, becomes 0x90000100.
    return isEncodingAvailable(enc) ? (kNSTopBit | enc) : 0;
}

CFStringEncoding cfEncodingFromNSEncoding(NSStringEncoding enc)
{
    if (enc == 0) {
        return kNoEncoding;
    }
    if (enc & kNSTopBit) {
        return CFStringEncoding(enc & ~kNSTopBit);
    }
    for (const NSPair& p : kNSPairs) {
        if (p.ns == enc) {
            return p.cf;
        }
    }
    // An unlisted small number is reported as invalid, which differs from the kNoEncoding given
    // for 0.
    return kCFStringEncodingInvalidId;
}

CFStringEncoding defaultCStringCFEncoding()
{
    // The user's locale from the environment, whatever the process has set for itself.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
    if (!loc) {
        return kNoEncoding;
    }
    // The codeset name belongs to the locale object, so it is copied before the locale is freed.
    const QString codeset = QString::fromLatin1(nl_langinfo_l(CODESET, loc));
    freelocale(loc);
    if (codeset == QLatin1String("ANSI_X3.4-1968")) {
        return kCFStringEncodingASCII;  // the C locale's name for it
    }
    const CFStringEncoding enc = encodingFromIANAName(codeset);
    return enc == kCFStringEncodingInvalidId ? kNoEncoding : enc;
}

bool isPureASCII(const char* bytes, uint64_t length)
{
    if (!bytes) {
        return true;
    }
    // The cast matters where char is signed: byte 0x80 would be negative there and pass as ASCII.
    return std::none_of(bytes, bytes + length, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}
