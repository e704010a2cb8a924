// Guessing the encoding of a text file from its bytes, byte-order marks, the Unicode forms and
// the platform's string-encoding numbers.
#pragma once

#include "TextEncoding.h"

#include <QByteArray>

#include <array>
#include <cstdint>

// Classes of bytes for the detection; a byte carries the union of the classes whose ranges
// hold it.
inline constexpr uint16_t kByteSJISLead = 0x0001;
inline constexpr uint16_t kByteSJISTrail = 0x0002;
inline constexpr uint16_t kByteASCIIText = 0x0004;
inline constexpr uint16_t kByte8Bit = 0x0008;
inline constexpr uint16_t kByteSpace = 0x0010;
inline constexpr uint16_t kByteASCIILetter = 0x0020;
inline constexpr uint16_t kByteHalfKatakana = 0x0040;
inline constexpr uint16_t kByteMacLetter = 0x0100;      // the Mac Roman family: letter,
inline constexpr uint16_t kByteMacOpenQuote = 0x0200;   // opening quotation mark,
inline constexpr uint16_t kByteMacCloseQuote = 0x0400;  // closing quotation mark,
inline constexpr uint16_t kByteMacApostrophe = 0x0800;  // apostrophe or accent
inline constexpr uint16_t kByteLatinLetter = 0x1000;    // the Latin-1 family, in the same order
inline constexpr uint16_t kByteLatinOpenQuote = 0x2000;
inline constexpr uint16_t kByteLatinCloseQuote = 0x4000;
inline constexpr uint16_t kByteLatinApostrophe = 0x8000;

constexpr std::array<uint16_t, 256> initByteClassTable()
{
    std::array<uint16_t, 256> t{};
    auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
    for (unsigned b = 0; b < 256; ++b) {
        uint16_t c = 0;
        // Lead bytes as code page 932 has them, up to 0xFC.
        if (in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC))
            c |= kByteSJISLead;
        if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC))
            c |= kByteSJISTrail;
        if (b == 0x09 || b == 0x0A || b == 0x0D || in(b, 0x20, 0x7F))
            c |= kByteASCIIText;
        if (b >= 0x80)
            c |= kByte8Bit;
        if (b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20)
            c |= kByteSpace;
        if (in(b, 0x41, 0x5A) || in(b, 0x61, 0x7A))
            c |= kByteASCIILetter;
        if (in(b, 0xA0, 0xDF))
            c |= kByteHalfKatakana;
        if (in(b, 0x80, 0x9F) || b == 0xA7 || b == 0xAE || b == 0xAF || in(b, 0xCB, 0xCF) || b == 0xD8 ||
            in(b, 0xE5, 0xEF) || in(b, 0xF1, 0xF4))
            c |= kByteMacLetter;
        if (b == 0xD2 || b == 0xD4)
            c |= kByteMacOpenQuote;
        if (b == 0xD3 || b == 0xD5)
            c |= kByteMacCloseQuote;
        if (b == 0xAB || b == 0xD5)
            c |= kByteMacApostrophe;
        if (in(b, 0xC0, 0xD6) || in(b, 0xD8, 0xF6) || in(b, 0xF8, 0xFF))
            c |= kByteLatinLetter;
        if (b == 0x91 || b == 0x93)
            c |= kByteLatinOpenQuote;
        if (b == 0x82 || b == 0x84 || b == 0x92 || b == 0x94)
            c |= kByteLatinCloseQuote;
        if (b == 0x92 || b == 0xB4)
            c |= kByteLatinApostrophe;
        t[b] = c;
    }
    return t;
}

// Built at compile time, so it is ready before any code runs.
inline constexpr std::array<uint16_t, 256> byteClassTable = initByteClassTable();

// The encoding of the bytes, or kNoEncoding when nothing fits. The hint is the encoding the
// caller expects (kNoEncoding for none).
CFStringEncoding detectTextEncoding(const QByteArray& data, CFStringEncoding hint);

// A byte-ordered UTF-16 or UTF-32 from the share of zero bytes, or 0. Unit size 2 or 4, or 0
// to choose by the length.
CFStringEncoding guessUTF16or32ByZeros(const QByteArray& data, int unitSize, bool strict);
// UTF-16 or UTF-32 (unit size 2 or 4) of the data, from its mark or its zero bytes; 0 when none.
CFStringEncoding unicodeEncodingOfData(const QByteArray& data, int unitSize);
// The encoding that a byte-order mark of the unit size (1, 2, 4) at the start names, or 0.
CFStringEncoding unicodeEncodingFromBOM(const QByteArray& data, int unitSize);

bool isUnicodeFamily(CFStringEncoding enc);
// For the seven Unicode forms: fills what is asked and gives the plain form + 1; else 0.
// Byte order +1 big-endian, -1 little-endian, 0 for the plain forms.
uint32_t unicodeEncodingInfo(CFStringEncoding enc, int* outUnitSize, int* outByteOrder, CFStringEncoding* outPlainForm);
CFStringEncoding unicodeEncodingFor(int unitSize, int byteOrder);

// The platform's string-encoding numbers.
using NSStringEncoding = uint64_t;
NSStringEncoding nsEncodingFromCFEncoding(CFStringEncoding enc);
CFStringEncoding cfEncodingFromNSEncoding(NSStringEncoding enc);
// The encoding of C strings in the user's locale, kNoEncoding when it has none here.
CFStringEncoding defaultCStringCFEncoding();

bool isPureASCII(const char* bytes, uint64_t length);
