// The tokenizer of specials and the keyword tables the handlers share. Tokens point into the
// special's bytes; nothing is copied.
#pragma once

#include "ZDVIReader.h"

#include <QSizeF>

#include <cstdint>
#include <string_view>

using ZSpclText = std::string_view;

class ZSpclReader : public ZDVIReader {
public:
    // Over the next length bytes of the parent (clipped to what it has left).
    ZSpclReader(ZDVIReader& parent, uint64_t length, bool advance);
    ZSpclReader(const uint8_t* bytes, uint64_t length) : ZDVIReader(bytes, length) {}

    void skipBlanks();
    bool expectChar(char c);
    ZSpclText readWord();
    ZSpclText readKeyword(char delimiter);
    bool readNumber(double* result, int divisor = 1);
    ZSpclText readUntilChar(char c);
    int peek() const { return atEnd() ? -1 : *mCursor; }
};

struct ZKeywordTable {
    const char* const* entries;
    int count;
};

int findKeyword(const ZKeywordTable& table, ZSpclText text);
const char* lookupKeyword(const ZKeywordTable& table, ZSpclText text);
int classifySpecialKeyword(ZSpclText text);
bool containsUpperCase(ZSpclText text);

extern const ZKeywordTable kSpecialKeywords;
extern const ZKeywordTable kTeXUnits;
extern const double kTeXUnitFactors[];
extern const ZKeywordTable kPDFTransformWords;

enum ESpecialKeyword {
    kSpclSrc = 0,
    kSpclColor,
    kSpclBackground,
    kSpclMacFace,
    kSpclMacFont,
    kSpclPict,
    kSpclPSFile,
    kSpclEPSFile,
    kSpclEm,
    kSpclGenericBitmap,
    kSpclDVIImageFile,
    kSpclPDF,
    kSpclHTML,
    kSpclPS,
    kSpclLandscape,
    kSpclPaperSize,
    kSpclTpic,
    kSpclTpicFirst = 17,
    kSpclTpicLast = 31,
    kSpclPictFile = 32,
    kSpclPicture,
    kSpclIllustration,
    kSpclPostScriptFile,
    kSpclRawPostScriptFile,
    kSpecialKeywordCount
};

// A number and its unit up to the next ",", in TeX points. No number: true, result kept.
bool readDimension(ZSpclReader& reader, double* result);
bool readPaperSize(ZSpclReader& reader, QSizeF* size);
