/*
 * Decodes the same bytes with one ICU converter per candidate encoding and ranks the candidates:
 * fewest conversion errors first, then most non-ASCII characters that took more than one byte.
 * Converters and counts live on between calls, so a text can be fed in pieces, and a character
 * split between two pieces is still recognised. A candidate that reaches a limit ignores further
 * input until the state is cleared. The ranking is rebuilt after creation, after each piece and
 * after clearing.
 */
#include "EncodingSniffer.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>

namespace {

// The Japanese encodings read through the same ICU tables as TextEncoding.cpp, so that a
// candidate the sniffer finds clean also decodes there.
struct KnownConverter {
    CFStringEncoding encoding;
    const char* converter;
    bool macJapanese;
};

// The first two entries share one table and differ only in the flag, which makes openFor install
// the callback that accepts the extra Mac single bytes.
constexpr KnownConverter kKnown[] = {
    {kCFStringEncodingMacJapanese, "ibm-943_P15A-2003", true},
    {kCFStringEncodingDOSJapanese, "ibm-943_P15A-2003", false},
    {kCFStringEncodingEUC_JP, "euc-jp-2007", false},
    {kCFStringEncodingISO_2022_JP, "ISO_2022,locale=ja,version=0", false},
    {kCFStringEncodingUTF8, "UTF-8", false},
};

// Input is examined in slices so that the output and offset buffers stay small.
constexpr int32_t kSlice = 32 * 1024;
// No converter gives more than two UTF-16 units per byte; the rest covers bytes that a
// previous slice left inside the converter.
constexpr int32_t kOutCapacity = 2 * kSlice + 64;

// Mac Japanese has single bytes that code page 932 leaves undefined.
char16_t macJapaneseUndefinedInCP932(unsigned char b)
{
    switch (b) {
    case 0x80: return 0x005C;
    case 0xA0: return 0x00A0;
    case 0xFD: return 0x00A9;
    case 0xFE: return 0x2122;
    case 0xFF: return 0x2026;
    // Zero can stand for "not one of them" because no listed byte maps to U+0000.
    default: return 0;
    }
}

// ICU calls this for input it cannot convert. Clearing the error and writing the replacement lets
// the conversion go on, so the byte does not count as an error; returning with the error set stops
// it.
void acceptMacJapaneseSingles(const void*, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                              UConverterCallbackReason reason, UErrorCode* err)
{
    // ICU also calls back with other reasons, such as reset and close, which need no action here.
    // Longer sequences are real errors, as the extra characters are single bytes.
    if ((reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL) || length != 1) {
        return;  // the error stands and the conversion stops at it
    }
    const char16_t c = macJapaneseUndefinedInCP932(static_cast<unsigned char>(units[0]));
    if (!c) {
        return;
    }
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, reinterpret_cast<const UChar*>(&c), 1, 0, err);
}

// Returns a converter that the caller must close, or null when the encoding is unavailable, has no
// name or cannot be opened by ICU. The table above takes precedence over the IANA name.
UConverter* openFor(CFStringEncoding enc, bool& macJapanese)
{
    macJapanese = false;
    if (!isEncodingAvailable(enc)) {
        return nullptr;
    }
    const char* name = nullptr;
    for (const KnownConverter& k : kKnown) {
        if (k.encoding == enc) {
            name = k.converter;
            macJapanese = k.macJapanese;
        }
    }
    if (!name) {
        for (const EncodingInfo& info : availableEncodings()) {
            if (info.encoding == enc && *info.ianaName) {
                name = info.ianaName;
            }
        }
    }
    if (!name) {
        return nullptr;
    }
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(name, &err);
    if (U_FAILURE(err)) {
        return nullptr;
    }
    if (macJapanese) {
        ucnv_setToUCallBack(cnv, acceptMacJapaneseSingles, nullptr, nullptr, nullptr, &err);
    } else {
        // ICU's default is to substitute bad input and carry on, which would hide the errors to be
        // counted.
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    }
    if (U_FAILURE(err)) {
        ucnv_close(cnv);
        return nullptr;
    }
    return cnv;
}

}  // namespace

struct EncodingSniffer::Candidate {
    CFStringEncoding encoding = 0;
    UConverter* converter = nullptr;
    uint32_t errors = 0;
    uint32_t features = 0;
    bool done = false;  // a limit was reached

    // The converter is null when openFor failed and create is giving up.
    ~Candidate()
    {
        if (converter) {
            ucnv_close(converter);
        }
    }

    void examine(const char* bytes, int64_t length, uint32_t maxErrors, uint32_t maxFeatures, UChar* out,
                 int32_t* offsets);
};

void EncodingSniffer::Candidate::examine(const char* bytes, int64_t length, uint32_t maxErrors, uint32_t maxFeatures,
                                         UChar* out, int32_t* offsets)
{
    // Covers a limit of zero and counts that an earlier call, perhaps with higher limits, has left
    // behind.
    if (errors >= maxErrors || features >= maxFeatures) {
        done = true;
    }
    const char* s = bytes;
    const char* const end = bytes + length;
    while (!done && s < end) {
        const char* const sliceStart = s;
        const char* const sliceEnd = s + std::min<int64_t>(end - s, kSlice);
        UChar* t = out;
        UErrorCode err = U_ZERO_ERROR;
        // No flush: an incomplete character at the end of a slice stays in the converter and is
        // completed by the next slice or the next call.
        ucnv_toUnicode(converter, &t, out + kOutCapacity, &s, sliceEnd, offsets, false, &err);
        const int32_t n = static_cast<int32_t>(t - out);

        // Where the bytes of the last character given out end, relative to the slice.
        int32_t endOffset = static_cast<int32_t>(s - sliceStart);
        // A full output buffer is no fault of the text; the loop simply continues from where s
        // stopped.
        const bool failed = U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR;
        UErrorCode err2 = U_ZERO_ERROR;
        if (failed) {
            char bad[32];
            int8_t badLength = sizeof bad;
            ucnv_getInvalidChars(converter, bad, &badLength, &err2);
            // s already stands behind the invalid bytes, which do not belong to the last character
            // given out.
            endOffset -= U_SUCCESS(err2) ? badLength : 0;
        } else {
            // Bytes read but not yet turned into output. If 10 bytes were read and the last is a
            // lead byte, the last complete character ends at 9. The cap keeps the result from
            // going negative when some pending bytes came from an earlier slice.
            const int32_t pending = ucnv_toUCountPending(converter, &err2);
            endOffset -= U_SUCCESS(err2) ? std::min(pending, endOffset) : 0;
        }

        for (int32_t i = 0; i < n && !done;) {
            UChar32 c = out[i];
            int32_t units = 1;
            if (U16_IS_LEAD(out[i]) && i + 1 < n && U16_IS_TRAIL(out[i + 1])) {
                c = U16_GET_SUPPLEMENTARY(out[i], out[i + 1]);
                units = 2;
            }
            if (c >= 0x80) {
                // A character begun in an earlier slice has no offset here: it took more
                // than one byte.
                bool multiByte = offsets[i] < 0;
                if (!multiByte) {
                    // The length is the distance to the next character's offset. In UTF-8 "aé" the
                    // offsets are 0 and 1 and the end is 3, so "é" took 2 bytes and counts; a
                    // one-byte half-width kana gives 1 and does not.
                    const int32_t next = i + units < n ? offsets[i + units] : endOffset;
                    multiByte = next - offsets[i] >= 2;
                }
                if (multiByte && ++features >= maxFeatures) {
                    done = true;
                }
            }
            i += units;
        }
        // One error per stop, however many bytes were invalid; the next round resumes behind them.
        if (failed && ++errors >= maxErrors) {
            done = true;
        }
    }
}

std::unique_ptr<EncodingSniffer> EncodingSniffer::create(const std::vector<CFStringEncoding>& candidates)
{
    if (candidates.empty()) {
        return nullptr;
    }
    std::unique_ptr<EncodingSniffer> sniffer(new EncodingSniffer);
    for (CFStringEncoding enc : candidates) {
        auto c = std::make_unique<Candidate>();
        c->encoding = enc;
        bool macJapanese = false;
        c->converter = openFor(enc, macJapanese);
        // One unusable candidate fails the whole creation, so a sniffer that exists has a
        // converter for each of its candidates.
        if (!c->converter) {
            return nullptr;
        }
        sniffer->mCandidates.push_back(std::move(c));
    }
    sniffer->order();
    return sniffer;
}

EncodingSniffer::~EncodingSniffer() = default;

void EncodingSniffer::sniff(const char* bytes, int64_t length, uint32_t maxErrors, uint32_t maxFeatures)
{
    if (bytes && length > 0) {
        // One pair of buffers serves the candidates in turn, since nothing in them is needed after
        // a slice has been counted.
        std::vector<UChar> out(kOutCapacity);
        std::vector<int32_t> offsets(kOutCapacity);
        for (auto& c : mCandidates) {
            c->examine(bytes, length, maxErrors, maxFeatures, out.data(), offsets.data());
        }
    }
    order();
}

void EncodingSniffer::clear()
{
    for (auto& c : mCandidates) {
        // Drops a half-read character and any shift state, as in ISO-2022-JP, so that the next
        // text starts fresh.
        ucnv_resetToUnicode(c->converter);
        c->errors = 0;
        c->features = 0;
        c->done = false;
    }
    order();
}

void EncodingSniffer::order()
{
    mResults.clear();
    for (const auto& c : mCandidates) {
        mResults.push_back({c->encoding, c->errors, c->features});
    }
    // Zero errors with 5 features comes before zero with 2, and both before one error with 9. The
    // sort is stable, so ties keep the order in which the caller listed the candidates.
    std::stable_sort(mResults.begin(), mResults.end(), [](const SniffResult& a, const SniffResult& b) {
        if (a.errors != b.errors) {
            return a.errors < b.errors;
        }
        return a.features > b.features;
    });
}
