// Conversions between strings and bytes beyond the one-call ones of the encoding layer:
// classic Mac multi-script text with encoding runs, strict and lenient UTF-8, decoding that
// never fails, encoding of ranges with attachment characters, and the incremental decoder of
// child-process output.
#pragma once

#include "TextEncoding.h"
#include "ZArray.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ZEncodingSniffer;

// One run of a classic multi-script text: the byte offset where it starts and its encoding.
// Twelve bytes, the layout the styled-text and pasteboard formats store.
#pragma pack(push, 4)
struct TextEncodingRun {
    uint64_t offset;
    uint32_t textEncoding;
};
#pragma pack(pop)
static_assert(sizeof(TextEncodingRun) == 12);

using ZTextRunArray = ZArray<TextEncodingRun>;

std::unique_ptr<ZTextRunArray> newTextRunArray();
uint64_t textRunCount(const ZTextRunArray& runs);
// Null when the index is outside the array.
const TextEncodingRun* textRunAt(const ZTextRunArray& runs, uint64_t index);
// Adjacent runs of one encoding become one, at the offset of the first.
void mergeTextRuns(ZTextRunArray& runs);

// Encodings tried in priority order for each character, with the converter's option bits.
enum : uint32_t {
    kRunOptionUseFallbacks = 0x01,
    kRunOptionLooseMappings = 0x20,
    kRunOptionTextRuns = 0x80,
};
struct RunConverter {
    std::vector<CFStringEncoding> encodings;  // empty: the converter could not be made
    uint32_t controlFlags = 0;
};
RunConverter makeRunConverter(const std::vector<CFStringEncoding>& encodings);
// Every classic Mac script encoding available here, Mac Japanese taken as Shift-JIS.
const std::vector<CFStringEncoding>& allClassicScriptEncodings();

// The range as classic multi-script bytes, Shift-JIS first, then Mac Roman, then any classic
// script. With runs, the first character none can hold stops the conversion: null, and its
// index in outBadIndex; without runs such characters are left out.
std::optional<QByteArray> unicodeToTextRuns(const QString& s, uint64_t location, uint64_t length,
                                            ZTextRunArray* outRuns, int64_t* outBadIndex);
// Index of the first character (attachments aside) that classic multi-script text cannot hold,
// the length when it holds all; 0 for no string.
uint64_t canEncodeMacClassic(const QString* s);

// Strict UTF-8 check. With a count, stops with true once max(2 x count, 1024) trail bytes are
// seen, and gives back the trail bytes seen.
bool validateUTF8(const char* bytes, uint64_t length, uint64_t* inOutCount);
// UTF-8 to UTF-16. False at an ill-formed or cut sequence (the source left at its lead byte)
// or a full target. With a count, its value on entry is a limit of trail bytes at which the
// conversion ends with true (0: none), and it gives back the trail bytes converted.
bool convertUTF8ToUTF16(const uint8_t** inOutSource, const uint8_t* sourceEnd, char16_t** inOutTarget,
                        char16_t* targetEnd, bool strict, uint64_t* inOutCount);

// The decoder of one output stream of a child process.
void newMacJapaneseSniffer(std::unique_ptr<ZEncodingSniffer>* holder);
void deleteEncodingSniffer(std::unique_ptr<ZEncodingSniffer>* holder);
// Decodes runs of 8-bit bytes as UTF-8 or Shift-JIS, whichever fits, else Mac Roman. With
// outUsed, the final run of bytes from 0x40 up is kept back from its first 8-bit byte, so a
// character cut by the end of the chunk is decoded with the next one; outUsed gives the bytes
// decoded. Never fails.
QString decodeWithSniffer(ZEncodingSniffer* sniffer, const char* bytes, uint64_t length, uint64_t* outUsed);

// UTF-8 whose last character may be cut: with outUsed the cut character is not used. Null when
// the bytes are not UTF-8 otherwise (always on failure without outUsed).
std::optional<QString> decodeUTF8Prefix(const char* bytes, uint64_t length, uint64_t* outUsed);

bool hasTextToUnicodeConverter(CFStringEncoding enc);
// Decodes whatever the bytes: a byte that does not decode becomes its ISO Latin-1 character.
// Null only when the encoding cannot be decoded here.
std::optional<QString> decodeWithTEC(const char* bytes, uint64_t length, CFStringEncoding enc);
// The data read in the encoding whatever its bytes (U+FFFD for what is not Unicode); a null
// string for an encoding that cannot be decoded here.
QString decodeDataWithEncoding(const QByteArray& data, CFStringEncoding enc);

// A range as bytes, attachment characters (U+FFFC) as spaces. outBadIndex gets the index of
// the first character that the encoding cannot hold (NSNotFound when none).
bool encodeStringRange(const QString* s, uint64_t location, uint64_t length, CFStringEncoding enc,
                       uint64_t* outBadIndex, QByteArray* outData);
bool canEncodeStringRange(const QString* s, uint64_t location, uint64_t length, CFStringEncoding enc,
                          uint64_t* outBadIndex);
std::optional<QByteArray> dataForStringRange(const QString* s, uint64_t location, uint64_t length, CFStringEncoding enc,
                                             uint64_t* outBadIndex);
