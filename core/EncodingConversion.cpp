/*
 * Converts text between UTF-16 and byte encodings where a plain converter call is not enough.
 * Going out, text is split over several classic encodings with a list of runs, or a range is
 * encoded in one encoding with attachment characters written as spaces. Coming in, bytes are
 * decoded as UTF-8 with a possibly cut end, as process output of unknown encoding, or in a given
 * encoding with bad input replaced instead of refused. encodeText and decodeBytes do most of the
 * conversion; the code here chooses the pieces, turns their relative error positions into
 * positions in the whole, and decides what happens at a fault.
 */
#include "EncodingConversion.h"

#include "ByteHelpers.h"
#include "EncodingDetection.h"
#include "ZEncodingSniffer.h"
#include "ZRange.h"

#include <algorithm>
#include <array>
#include <bit>

// ---------------------------------------------------------------------------------------------
// Encoding runs

std::unique_ptr<ZTextRunArray> newTextRunArray()
{
    return std::make_unique<ZTextRunArray>();
}

uint64_t textRunCount(const ZTextRunArray& runs)
{
    return runs.count();
}

const TextEncodingRun* textRunAt(const ZTextRunArray& runs, uint64_t index)
{
    return runs.at(index);
}

// Compacts the array in place, keeping the first of neighbouring runs with the same encoding. A
// run ends where the next one starts, so dropping a start joins the two: encodings A, A, B, A at
// offsets 0, 4, 9, 12 become A, B, A at 0, 9, 12.
void mergeTextRuns(ZTextRunArray& runs)
{
    const uint64_t n = runs.count();
    // An empty array has to leave here, since kept starts at 1 and would give it a run it does not
    // have.
    if (n < 2) {
        return;
    }
    TextEncodingRun* r = runs.data();
    uint64_t kept = 1;
    for (uint64_t i = 1; i < n; ++i) {
        if (r[i].textEncoding != r[kept - 1].textEncoding) {
            r[kept++] = r[i];
        }
    }
    runs.setCount(kept);
}

// ---------------------------------------------------------------------------------------------
// Classic multi-script text

RunConverter makeRunConverter(const std::vector<CFStringEncoding>& encodings)
{
    RunConverter c;
    // One unavailable encoding empties the whole converter, and convertRuns then refuses all text
    // with index 0.
    if (encodings.empty() || !std::all_of(encodings.begin(), encodings.end(), isEncodingAvailable)) {
        return c;
    }
    c.encodings = encodings;
    c.controlFlags = kRunOptionTextRuns | kRunOptionLooseMappings;
    if (encodings.size() == 1 && encodings[0] == 33) {  // Mac Symbol
        c.controlFlags |= kRunOptionUseFallbacks;
    }
    return c;
}

const std::vector<CFStringEncoding>& allClassicScriptEncodings()
{
    static const std::vector<CFStringEncoding> list = [] {
        std::vector<CFStringEncoding> l;
        for (const EncodingInfo& info : availableEncodings()) {
            if (info.encoding <= 33) {
                l.push_back(info.encoding);
            }
        }
        // The replacement keeps the place in the list, which matters because convertRuns takes the
        // first encoding that holds a character.
        if (!l.empty() && isEncodingAvailable(kCFStringEncodingDOSJapanese)) {
            auto it = std::find(l.begin(), l.end(), kCFStringEncodingMacJapanese);
            if (it != l.end()) {
                *it = kCFStringEncodingDOSJapanese;
            }
        }
        return l;
    }();
    return list;
}

namespace {

enum class Unconvertible {
    Stop,                  // give up at the first such character
    Skip,                  // leave it out
    StopUnlessAttachment,  // give up, but leave out attachment characters
};

// Shares the characters of s without copying, so the result must not be used after s is changed or
// destroyed.
QString view(const QString& s, qsizetype from, qsizetype n)
{
    return QString::fromRawData(s.constData() + from, n);
}

// Converts the characters one run at a time: each character goes to the first encoding of the
// list that holds it. False with the index of the character that stopped it.
bool convertRuns(const RunConverter& conv, const QString& text, Unconvertible policy, QByteArray* out,
                 ZTextRunArray* runs, int64_t* badIndex)
{
    *badIndex = -1;
    if (conv.encodings.empty()) {
        *badIndex = 0;
        return false;
    }
    // The offset is taken before the bytes are added, so it marks the start of the run.
    // Neighbouring runs may have the same encoding; merging them is left to the caller.
    auto appendRun = [&](CFStringEncoding enc, const QByteArray& bytes) {
        if (runs) {
            runs->append({static_cast<uint64_t>(out ? out->size() : 0), enc});
        }
        if (out) {
            out->append(bytes);
        }
    };
    const CFStringEncoding first = conv.encodings.front();
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        // The whole remainder is tried in the first encoding. Suppose é is held by the second
        // encoding alone, in one byte: "aéb" stops at index 1, "a" becomes a run at offset 0, é
        // one at offset 1, and "b" one at offset 2.
        const EncodeResult r = encodeText(view(text, pos, n - pos), first);
        if (r.ok) {
            appendRun(first, r.bytes);
            break;
        }
        // The error index counts from pos. A negative one is taken as 0, so the character at pos
        // is treated as the one that failed.
        const qsizetype stop = pos + static_cast<qsizetype>(std::max<int64_t>(r.errorIndex, 0));
        if (stop > pos) {
            appendRun(first, encodeText(view(text, pos, stop - pos), first).bytes);
        }
        // A surrogate pair is offered to the other encodings whole; a lone surrogate is one unit.
        const qsizetype len =
            stop + 1 < n && text.at(stop).isHighSurrogate() && text.at(stop + 1).isLowSurrogate() ? 2 : 1;
        bool found = false;
        // Starts at 1 because the first encoding has just refused this character.
        for (size_t e = 1; e < conv.encodings.size() && !found; ++e) {
            const EncodeResult c = encodeText(view(text, stop, len), conv.encodings[e]);
            if (c.ok) {
                appendRun(conv.encodings[e], c.bytes);
                found = true;
            }
        }
        if (found) {
            pos = stop + len;
            continue;
        }
        if (policy == Unconvertible::Stop ||
            (policy == Unconvertible::StopUnlessAttachment && text.at(stop) != QChar(0xFFFC))) {
            *badIndex = stop;
            return false;
        }
        // A skipped surrogate pair takes two turns: its high half is passed over here, and its low
        // half is then met as a lone surrogate.
        pos = stop + 1;  // one UTF-16 unit
    }
    return true;
}

// In Mac Japanese the backslash is 0x80; where a run of it holds one outside a double-byte
// character, the file takes the ASCII backslash.
void backslashesToASCII(QByteArray& bytes, const ZTextRunArray& runs)
{
    for (uint64_t i = 0; i < runs.count(); ++i) {
        // The mask drops the high bits, so variants of Mac Japanese count as well.
        if ((runs[i].textEncoding & 0xFFFF) != kCFStringEncodingMacJapanese) {
            continue;
        }
        const uint64_t end = i + 1 < runs.count() ? runs[i + 1].offset : uint64_t(bytes.size());
        for (uint64_t j = runs[i].offset; j < end; ++j) {
            const auto b = static_cast<unsigned char>(bytes[qsizetype(j)]);
            // Steps over the trail byte too, since 0x80 is a valid trail: 0x83 0x80 stays as it
            // is, while 0x80 by itself becomes 0x5C.
            if (shiftJISByteClasses[b] & kShiftJISLeadByte) {
                ++j;
            } else if (b == 0x80) {
                bytes[qsizetype(j)] = 0x5C;
            }
        }
    }
}

}  // namespace

// Tries Japanese with Mac Roman first and turns to the full list of classic encodings when a
// character fits neither. A caller that takes the runs gets a failure at the first character no
// encoding holds; one that passes null for them gets such characters left out. On failure outRuns
// is not touched.
std::optional<QByteArray> unicodeToTextRuns(const QString& s, uint64_t location, uint64_t length,
                                            ZTextRunArray* outRuns, int64_t* outBadIndex)
{
    int64_t bad = -1;
    const uint64_t size = static_cast<uint64_t>(s.size());
    const uint64_t loc = std::min(location, size);
    // Limiting the length by what is left after loc avoids adding two large numbers, so a huge
    // length simply means up to the end.
    const QString chars = s.mid(qsizetype(loc), qsizetype(std::min(length, size - loc)));
    const Unconvertible policy = outRuns ? Unconvertible::Stop : Unconvertible::Skip;

    QByteArray out;
    ZTextRunArray runs;
    bool ok = convertRuns(makeRunConverter({kCFStringEncodingDOSJapanese, kCFStringEncodingMacRoman}), chars, policy,
                          &out, &runs, &bad);
    if (!ok) {
        // A failed pass leaves the bytes and runs from before the fault, which would otherwise
        // stand in front of the second result.
        out.clear();
        runs.removeAll(false);
        // The runs are gathered even when the caller does not want them, because
        // backslashesToASCII needs their limits.
        ok = convertRuns(makeRunConverter(allClassicScriptEncodings()), chars, policy, &out, &runs, &bad);
        if (ok) {
            backslashesToASCII(out, runs);
        }
    }
    if (!ok) {
        if (outBadIndex) {
            *outBadIndex = bad + int64_t(loc);
        }
        return std::nullopt;
    }
    if (outBadIndex) {
        *outBadIndex = -1;
    }
    if (outRuns) {
        mergeTextRuns(runs);
        outRuns->removeAll(false);
        if (runs.count()) {
            outRuns->insertElements(0, runs.data(), runs.count());
        }
    }
    return out;
}

// Returns how many leading UTF-16 units can be encoded, passing over attachment characters. The
// full size means all of the text; a character at index 4 that no encoding holds gives 4. A null
// string gives 0.
uint64_t canEncodeMacClassic(const QString* s)
{
    if (!s) {
        return 0;
    }
    int64_t bad = -1;
    if (convertRuns(makeRunConverter(allClassicScriptEncodings()), *s, Unconvertible::StopUnlessAttachment, nullptr,
                    nullptr, &bad)) {
        return uint64_t(s->size());
    }
    return uint64_t(std::max<int64_t>(bad, 0));
}

// ---------------------------------------------------------------------------------------------
// UTF-8

namespace {

// Maps a lead byte to the number of bytes that should follow. ASCII and continuation bytes both
// give 0, and 0xF8 and above give 4 or 5; wellFormedUTF8 sorts out which of these are valid.
constexpr std::array<uint8_t, 256> kUTF8TrailCount = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        t[b] = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    }
    return t;
}();

// The caller must have checked that trail + 1 bytes can be read.
bool wellFormedUTF8(const uint8_t* s, int trail)
{
    const uint8_t lead = s[0];
    if (trail == 0) {
        return lead < 0x80;
    }
    // 0xC0 and 0xC1 could only spell ASCII in two bytes, and leads above 0xF4 lie beyond U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4) {
        return false;
    }
    uint8_t lo = 0x80, hi = 0xBF;
    // Four leads narrow the second byte: 0xE0 and 0xF0 to shut out overlong forms, 0xED to shut
    // out surrogates, and 0xF4 to stay within U+10FFFF.
    switch (lead) {
    case 0xE0: lo = 0xA0; break;
    case 0xED: hi = 0x9F; break;
    case 0xF0: lo = 0x90; break;
    case 0xF4: hi = 0x8F; break;
    default: break;
    }
    if (s[1] < lo || s[1] > hi) {
        return false;
    }
    for (int i = 2; i <= trail; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Decodes until the source ends, a fault occurs, the target is full or the count limit is reached,
// and leaves both pointers just after the last character handled. A null target only checks and
// counts. The count goes in as a limit on continuation bytes, with 0 for none, and comes out as
// the number seen.
bool convertUTF8ToUTF16(const uint8_t** inOutSource, const uint8_t* sourceEnd, char16_t** inOutTarget,
                        char16_t* targetEnd, bool strict, uint64_t* inOutCount)
{
    const uint64_t limit = inOutCount ? *inOutCount : 0;
    uint64_t count = 0;
    const uint8_t* s = *inOutSource;
    char16_t* t = inOutTarget ? *inOutTarget : nullptr;
    bool ok = true;
    while (s < sourceEnd) {
        const int trail = kUTF8TrailCount[*s];
        // A character cut off by the end of the source fails like a malformed one, with the source
        // pointer left on its lead byte.
        if (sourceEnd - s <= trail || !wellFormedUTF8(s, trail)) {
            ok = false;
            break;
        }
        // The mask keeps the payload bits of the lead. For E3 81 82, trail is 2 and the mask 0x0F,
        // giving 3; the next two bytes make it 0xC1 and then 0x3042.
        char32_t c = trail == 0 ? *s : *s & (0x3F >> trail);
        for (int i = 1; i <= trail; ++i) {
            c = (c << 6) | (s[i] & 0x3F);
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            if (strict) {
                ok = false;
                break;
            }
            c = 0xFFFD;
        }
        if (inOutTarget) {
            const int units = c > 0xFFFF ? 2 : 1;
            // Room for both halves is checked before either is written, so a surrogate pair is
            // never split at the end of the target.
            if (targetEnd - t < units) {
                ok = false;
                break;
            }
            if (units == 2) {
                *t++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
                *t++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                *t++ = char16_t(c);
            }
        }
        s += trail + 1;
        count += uint64_t(trail);
        // Reaching the limit counts as success although source bytes may be left unread.
        if (limit && count >= limit) {
            break;
        }
    }
    *inOutSource = s;
    if (inOutTarget) {
        *inOutTarget = t;
    }
    if (inOutCount) {
        *inOutCount = count;
    }
    return ok;
}

// With a count, checking may stop early, so true then vouches only for the part that was read. The
// limit is twice the incoming count but at least 1024 continuation bytes: 100 gives 1024, 600
// gives 1200. Null bytes are an empty, valid text.
bool validateUTF8(const char* bytes, uint64_t length, uint64_t* inOutCount)
{
    const auto* s = reinterpret_cast<const uint8_t*>(bytes);
    if (!s) {
        length = 0;
    }
    uint64_t count = 0;
    if (inOutCount) {
        count = std::max<uint64_t>(*inOutCount * 2, 1024);
    }
    const bool ok = convertUTF8ToUTF16(&s, s + length, nullptr, nullptr, true, inOutCount ? &count : nullptr);
    if (inOutCount) {
        *inOutCount = count;
    }
    return ok;
}

// Decodes bytes whose last character may be cut off, as when they arrive in blocks. With outUsed,
// such a tail is left out and outUsed tells where it starts, so that the caller can read it again
// with the next bytes. Without outUsed, a cut tail is a failure like any other fault.
std::optional<QString> decodeUTF8Prefix(const char* bytes, uint64_t length, uint64_t* outUsed)
{
    if (!bytes) {
        length = 0;
    }
    DecodeResult r = decodeBytes(bytes, int64_t(length), kCFStringEncodingUTF8);
    if (r.ok) {
        if (outUsed) {
            *outUsed = length;
        }
        return r.text;
    }
    if (!outUsed) {
        return std::nullopt;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(bytes);
    const uint64_t windowStart = length > 6 ? length - 6 : 0;
    uint64_t lead = length;
    // Walks back over continuation bytes to just after the last byte that is not one.
    while (lead > windowStart && b[lead - 1] >= 0x80 && b[lead - 1] <= 0xBF) {
        --lead;
    }
    if (lead == windowStart) {
        return std::nullopt;  // no lead byte in the last six
    }
    --lead;
    // A tail of E3 81 has 2 bytes and needs 2 after the lead, so 2 < 2 is false and it counts as
    // cut. With E3 81 82 the test 2 < 3 holds, and the fault must be elsewhere.
    if (uint64_t(kUTF8TrailCount[b[lead]]) < length - lead) {
        return std::nullopt;  // the last character is whole: the fault lies elsewhere
    }
    // There is nothing but the start of one character: an empty text with 0 bytes used, not a
    // failure.
    if (lead == 0) {
        *outUsed = 0;
        return QString();
    }
    r = decodeBytes(bytes, int64_t(lead), kCFStringEncodingUTF8);
    if (!r.ok) {
        return std::nullopt;
    }
    *outUsed = lead;
    return r.text;
}

// ---------------------------------------------------------------------------------------------
// Child-process output

void newMacJapaneseSniffer(std::unique_ptr<ZEncodingSniffer>* holder)
{
    const CFStringEncoding macJapanese = kCFStringEncodingMacJapanese;
    *holder = std::make_unique<ZEncodingSniffer>(1, &macJapanese);
}

void deleteEncodingSniffer(std::unique_ptr<ZEncodingSniffer>* holder)
{
    if (holder) {
        holder->reset();
    }
}

namespace {

// Leaves out unchanged on failure, so the caller can try another encoding on the same run.
void appendDecoded(QString& out, const char* bytes, qsizetype n, CFStringEncoding enc, bool& ok)
{
    const DecodeResult r = decodeBytes(bytes, n, enc);
    ok = r.ok;
    if (ok) {
        out += r.text;
    }
}

// Tests the run both as UTF-8 and with the sniffer, then decodes it in the candidates that passed.
// If both pass, the larger count wins, continuation bytes against the sniffer's features, and a
// tie goes to Japanese. Mac Roman and then ASCII are the fallback, also when there is no sniffer.
void decodeEightBitRun(ZEncodingSniffer* sniffer, const char* run, qsizetype n, QString& out)
{
    if (sniffer && sniffer->hasSniffer()) {
        uint64_t trail = uint64_t(1) << 60;  // no limit
        const bool utf8 = validateUTF8(run, uint64_t(n), &trail);
        // The sniffer is used again for run after run, so the counts of the last one must go
        // first.
        sniffer->clear();
        const bool clean =
            sniffer->sniff(run, uint64_t(n)) && !sniffer->errorCounts().empty() && sniffer->errorCounts()[0] == 0;
        CFStringEncoding order[2] = {kNoEncoding, kNoEncoding};
        if (utf8 && clean) {
            const bool utf8First = trail > sniffer->featureCounts()[0];
            order[0] = utf8First ? kCFStringEncodingUTF8 : kCFStringEncodingDOSJapanese;
            order[1] = utf8First ? kCFStringEncodingDOSJapanese : kCFStringEncodingUTF8;
        } else if (utf8) {
            order[0] = kCFStringEncodingUTF8;
        } else if (clean) {
            order[0] = kCFStringEncodingDOSJapanese;
        }
        for (CFStringEncoding enc : order) {
            bool ok = false;
            // The comma expression makes the call first and then tests the ok it has set.
            if (enc != kNoEncoding && (appendDecoded(out, run, n, enc, ok), ok)) {
                return;
            }
        }
    }
    bool ok = false;
    appendDecoded(out, run, n, kCFStringEncodingMacRoman, ok);
    if (!ok) {
        appendDecoded(out, run, n, kCFStringEncodingASCII, ok);
    }
}

}  // namespace

QString decodeWithSniffer(ZEncodingSniffer* sniffer, const char* bytes, uint64_t length, uint64_t* outUsed)
{
    QString out;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes);
    if (!b) {
        length = 0;
    }
    uint64_t used = length;
    if (outUsed) {
        // Finds a point that cannot lie inside a character. A byte below 0x40 is never a trail
        // byte, so the search goes back to just after the last of these and then forward over
        // ASCII. For 61 62 0A 83 5C it stops at 3, leaving 83 5C for the next call.
        uint64_t i = length;
        while (i > 0 && b[i - 1] >= 0x40) {
            --i;
        }
        while (i < length && b[i] < 0x80) {
            ++i;
        }
        used = i;
        *outUsed = used;
    }
    uint64_t i = 0;
    while (i < used) {
        uint64_t j = i + 1;
        if (b[i] < 0x80) {
            while (j < used && b[j] < 0x80) {
                ++j;
            }
            out += QLatin1String(bytes + i, qsizetype(j - i));  // all below 0x80: ASCII
        } else {
            // The run goes on through ASCII from 0x40 up, because such a byte can be the second
            // half of a Shift-JIS character, as 5C is in 83 5C.
            while (j < used && b[j] >= 0x40) {
                ++j;
            }
            decodeEightBitRun(sniffer, bytes + i, qsizetype(j - i), out);
        }
        i = j;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Decoding that never fails

bool hasTextToUnicodeConverter(CFStringEncoding enc)
{
    return isEncodingAvailable(enc);
}

// Gives no value only when the encoding has no converter. A byte that does not decode becomes the
// character with the same number, and decoding goes on after it.
std::optional<QString> decodeWithTEC(const char* bytes, uint64_t length, CFStringEncoding enc)
{
    if (!hasTextToUnicodeConverter(enc)) {
        return std::nullopt;
    }
    if (!bytes) {
        length = 0;
    }
    // A stateful encoding must be read in one piece; the others in slices, so that a file
    // with many bad bytes is not decoded again from each of them to its end.
    const bool stateful = enc == kCFStringEncodingISO_2022_JP || enc == kCFStringEncodingISO_2022_KR;
    constexpr int64_t kSlice = 1 << 20;
    QString out;
    int64_t pos = 0;
    const auto total = int64_t(length);
    while (pos < total) {
        const int64_t window = stateful ? total - pos : std::min(total - pos, kSlice);
        const bool last = pos + window == total;
        const DecodeResult r = decodeBytes(bytes + pos, window, enc);
        if (r.ok) {
            out += r.text;
            pos += window;
            continue;
        }
        const int64_t stop = std::max<int64_t>(r.errorOffset, 0);
        if (stop > 0) {
            out += decodeBytes(bytes + pos, stop, enc, ConversionMode::Lossy).text;
        }
        // The new window starts at this character. If it was merely cut, it is now whole; if it is
        // really bad, it fails at offset 0 and is replaced below. A window that is not the last is
        // a full slice, so stop is above 0 here and the loop moves on.
        if (!last && stop >= window - 8) {
            pos += stop;  // a character cut by the slice: read it with the next one
            continue;
        }
        out += QChar(static_cast<unsigned char>(bytes[pos + stop]));  // ISO Latin-1
        pos += stop + 1;
    }
    return out;
}

namespace {

QString decodeUnicodeUnits(const QByteArray& data, CFStringEncoding enc, int unitSize, int byteOrder)
{
    const auto* b = reinterpret_cast<const uint8_t*>(data.constData());
    qsizetype n = data.size();
    // A byte-order mark overrides the order the encoding names, and is not part of the text. The
    // content is used for a guess only when there is neither a mark nor a named order.
    if (const CFStringEncoding bom = unicodeEncodingFromBOM(data, unitSize)) {
        unicodeEncodingInfo(bom, nullptr, &byteOrder, nullptr);
        b += unitSize;
        n -= unitSize;
    } else if (byteOrder == 0) {
        if (const CFStringEncoding guess = unicodeEncodingOfData(data, unitSize)) {
            unicodeEncodingInfo(guess, nullptr, &byteOrder, nullptr);
        }
    }
    (void)enc;
    const bool big = byteOrder >= 0;  // the plain forms read big-endian
    QString out;
    out.reserve(n / unitSize + 1);
    auto unit16 = [&](qsizetype i) -> char16_t {
        return big ? char16_t(b[i] << 8 | b[i + 1]) : char16_t(b[i + 1] << 8 | b[i]);
    };
    qsizetype i = 0;
    if (unitSize == 2) {
        for (; i + 2 <= n; i += 2) {
            const char16_t u = unit16(i);
            if (QChar::isHighSurrogate(u) && i + 4 <= n && QChar::isLowSurrogate(unit16(i + 2))) {
                out += QChar(u);
                out += QChar(unit16(i + 2));
                // Together with the loop's own step this passes both halves of the pair.
                i += 2;
            } else if (QChar::isSurrogate(u)) {
                out += QChar(0xFFFD);
            } else {
                out += QChar(u);
            }
        }
    } else {
        for (; i + 4 <= n; i += 4) {
            const char32_t c =
                big ? char32_t(b[i]) << 24 | char32_t(b[i + 1]) << 16 | char32_t(b[i + 2]) << 8 | b[i + 3]
                    : char32_t(b[i + 3]) << 24 | char32_t(b[i + 2]) << 16 | char32_t(b[i + 1]) << 8 | b[i];
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                out += QChar(0xFFFD);
            } else {
                out += QString::fromUcs4(&c, 1);
            }
        }
    }
    // Leftover bytes, one for 16-bit units or up to three for 32-bit units, become a single
    // replacement character.
    if (i < n) {
        out += QChar(0xFFFD);
    }
    return out;
}

}  // namespace

QString decodeDataWithEncoding(const QByteArray& data, CFStringEncoding enc)
{
    int unitSize = 0;
    int byteOrder = 0;
    if (enc == kCFStringEncodingUTF8) {
        // A source byte yields at most one UTF-16 unit, replacements included, so the target
        // cannot fill up and a false result below always means bad input.
        QString out(data.size() * 2 + 2, Qt::Uninitialized);
        const auto* s = reinterpret_cast<const uint8_t*>(data.constData());
        const uint8_t* const end = s + data.size();
        auto* t = reinterpret_cast<char16_t*>(out.data());
        char16_t* const tEnd = t + out.size();
        // Decoding resumes one byte after a fault, so E3 81 41 gives two replacement characters
        // and then "A".
        while (!convertUTF8ToUTF16(&s, end, &t, tEnd, false, nullptr) && s < end) {
            ++s;
            *t++ = 0xFFFD;
        }
        out.truncate(t - reinterpret_cast<char16_t*>(out.data()));
        return out;
    }
    if (unicodeEncodingInfo(enc, &unitSize, &byteOrder, nullptr) && unitSize > 1) {
        return decodeUnicodeUnits(data, enc, unitSize, byteOrder);
    }
    // An encoding without a converter gives an empty string, the same as empty data does.
    return decodeWithTEC(data.constData(), uint64_t(data.size()), enc).value_or(QString());
}

// ---------------------------------------------------------------------------------------------
// Encoding ranges

bool encodeStringRange(const QString* s, uint64_t location, uint64_t length, CFStringEncoding enc,
                       uint64_t* outBadIndex, QByteArray* outData)
{
    uint64_t bad = NSNotFound;
    auto fail = [&](uint64_t index) {
        if (outBadIndex) {
            *outBadIndex = index;
        }
        return false;
    };
    if (!s) {
        return fail(location);
    }
    if (outBadIndex) {
        *outBadIndex = bad;
    }
    const uint64_t size = uint64_t(s->size());
    // A range reaching past the end is cut to the string, and an empty one succeeds without asking
    // the encoding.
    const uint64_t loc = std::min(location, size);
    const uint64_t end = loc + std::min(length, size - loc);
    if (loc == end) {
        return true;
    }
    // Without a byte-order mark, in the host's order.
    const bool little = std::endian::native == std::endian::little;
    if (enc == kCFStringEncodingUTF16) {
        enc = little ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF16BE;
    } else if (enc == kCFStringEncodingUTF32) {
        enc = little ? kCFStringEncodingUTF32LE : kCFStringEncodingUTF32BE;
    }
    QByteArray space;
    uint64_t pos = loc;
    while (pos < end) {
        uint64_t next = pos;
        // Pieces between attachment characters (U+FFFC) are encoded one by one, with a space for
        // each attachment: "ab", an attachment and "c" in ASCII give 61 62 20 63.
        while (next < end && s->at(qsizetype(next)) != QChar(0xFFFC)) {
            ++next;
        }
        if (next > pos) {
            const EncodeResult r = encodeText(view(*s, qsizetype(pos), qsizetype(next - pos)), enc);
            if (!r.ok) {
                // The error index counts from the start of the piece, so pos is added to make it
                // an index into the whole string.
                return fail(pos + uint64_t(std::max<int64_t>(r.errorIndex, 0)));
            }
            if (outData) {
                outData->append(r.bytes);
            }
        }
        if (next == end) {
            break;
        }
        // The space is encoded once, at the first attachment. An encoding that cannot give one
        // fails at that attachment's index.
        if (space.isEmpty()) {
            const EncodeResult sp = encodeText(QStringLiteral(" "), enc);
            if (!sp.ok || sp.bytes.isEmpty()) {
                return fail(next);
            }
            space = sp.bytes;
        }
        if (outData) {
            outData->append(space);
        }
        pos = next + 1;
    }
    return true;
}

bool canEncodeStringRange(const QString* s, uint64_t location, uint64_t length, CFStringEncoding enc,
                          uint64_t* outBadIndex)
{
    // Runs the same steps as dataForStringRange without storing the bytes, so the two agree on
    // what can be encoded.
    return encodeStringRange(s, location, length, enc, outBadIndex, nullptr);
}

std::optional<QByteArray> dataForStringRange(const QString* s, uint64_t location, uint64_t length, CFStringEncoding enc,
                                             uint64_t* outBadIndex)
{
    QByteArray data;
    // A failure can leave the pieces before the fault in data; they are dropped here, so the
    // caller never gets part of a range.
    if (!encodeStringRange(s, location, length, enc, outBadIndex, &data)) {
        return std::nullopt;
    }
    return data;
}
