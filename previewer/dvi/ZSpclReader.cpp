/*
 * Cuts the text of a special into words, keywords, numbers and delimited pieces, and matches them
 * against fixed keyword tables. The methods of ZSpclReader share one cursor that moves towards
 * mEnd, so the order of the calls decides how a text is understood. The reading methods skip
 * leading blanks first and stop at the end of the range. The free functions build on them:
 * readPaperSize calls readDimension twice, which reads a number and then looks up its unit.
 */
#include "ZSpclReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// A word's index is its keyword code, which classifySpecialKeyword returns, so the order must not
// change on its own.
const char* const kSpecialWords[] = {"src",
                                     "color",
                                     "background",
                                     "MacFace",
                                     "MacFont",
                                     "pict",
                                     "psfile",
                                     "epsfile",
                                     "em",
                                     "genericbitmap",
                                     "dviimagefile",
                                     "pdf",
                                     "html",
                                     "ps",
                                     "landscape",
                                     "papersize",
                                     "tpic",
                                     "pn",
                                     "fp",
                                     "ip",
                                     "da",
                                     "dt",
                                     "pa",
                                     "ar",
                                     "ia",
                                     "sp",
                                     "sh",
                                     "wh",
                                     "bk",
                                     "tx",
                                     "rt",
                                     "bz",
                                     "pictfile",
                                     "picture",
                                     "illustration",
                                     "postscriptfile",
                                     "rawpostscriptfile"};
static_assert(std::size(kSpecialWords) == kSpecialKeywordCount);

// Parallel to kTeXUnitFactors: a unit added or moved here needs the same change there.
const char* const kUnitWords[] = {"pt", "pc", "in", "bp", "cm", "mm", "dd", "cc", "sp"};

const char* const kPDFWords[] = {"begintransform", "btrans", "bt",     "endtransform", "etrans",  "et",  "rotate",
                                 "scale",          "xscale", "yscale", "matrix",       "bgcolor", "bbc", "bgc",
                                 "begincolor",     "bcolor", "bc",     "endcolor",     "ecolor",  "ec",  "setcolor",
                                 "scolor",         "sc"};

bool isBlank(uint8_t c)
{
    // Takes in the space and all control characters below it, such as tab, line ends and NUL.
    return c < 33;
}

}  // namespace

const ZKeywordTable kSpecialKeywords{kSpecialWords, int(std::size(kSpecialWords))};
const ZKeywordTable kTeXUnits{kUnitWords, int(std::size(kUnitWords))};
// TeX points per unit, in the order of kUnitWords: 72.27 to the inch, 72.27 / 72 = 1.00375 to the
// big point, 1 / 65536 to the scaled point.
const double kTeXUnitFactors[] = {1.0,
                                  12.0,
                                  72.27,
                                  1.00375,
                                  28.452755905511808,
                                  2.845275590551181,
                                  1.070008643042351,
                                  12.840103716508212,
                                  1.52587890625e-05};
const ZKeywordTable kPDFTransformWords{kPDFWords, int(std::size(kPDFWords))};

// Covers the next bytes of the parent, cut to what the parent still has when the stated length is
// too large. With advance the parent ends up behind them.
ZSpclReader::ZSpclReader(ZDVIReader& parent, uint64_t length, bool advance)
{
    const uint64_t n = std::min(length, parent.remaining());
    // Has to come before the parent moves, as the range starts at the parent's cursor.
    setRange(parent.cursor(), n);
    if (advance)
        parent.setCursor(parent.cursor() + n);
}

void ZSpclReader::skipBlanks()
{
    while (mCursor < mEnd && isBlank(*mCursor))
        ++mCursor;
}

// Blanks on both sides of the character are skipped. When it is not there, the leading blanks are
// still consumed.
bool ZSpclReader::expectChar(char c)
{
    skipBlanks();
    if (mCursor < mEnd && *mCursor == uint8_t(c)) {
        ++mCursor;
        skipBlanks();
        return true;
    }
    return false;
}

// Reads a quoted text without its quotes, or a bare word. A missing closing quote lets the text
// run to the end. An empty result can mean the end of the range or an empty pair of quotes.
ZSpclText ZSpclReader::readWord()
{
    skipBlanks();
    if (atEnd())
        return {};
    const uint8_t* start = mCursor;
    const uint8_t* stop;
    if (*mCursor == '"' || *mCursor == '\'') {
        const uint8_t quote = *mCursor++;
        start = mCursor;
        while (mCursor < mEnd && *mCursor != quote)
            ++mCursor;
        stop = mCursor;
        if (mCursor < mEnd)
            ++mCursor;
    } else {
        // Only a space ends a bare word; a tab or line end inside it stays part of it.
        while (mCursor < mEnd && *mCursor != ' ')
            ++mCursor;
        stop = mCursor;
    }
    skipBlanks();
    return {reinterpret_cast<const char*>(start), size_t(stop - start)};
}

// Takes ASCII letters and then one delimiter if it follows directly, so "rgb=1" gives "rgb" and
// leaves the cursor on the 1. The result is empty when no letter comes first.
ZSpclText ZSpclReader::readKeyword(char delimiter)
{
    skipBlanks();
    const uint8_t* start = mCursor;
    while (mCursor < mEnd && ((*mCursor | 0x20) >= 'a' && (*mCursor | 0x20) <= 'z'))
        ++mCursor;
    const ZSpclText word{reinterpret_cast<const char*>(start), size_t(mCursor - start)};
    if (mCursor < mEnd && *mCursor == uint8_t(delimiter))
        ++mCursor;
    skipBlanks();
    return word;
}

// Reads a decimal number without exponent. The divisor applies to numbers written without a point;
// 0 counts as 1. On failure the result is left untouched and just blanks are consumed.
bool ZSpclReader::readNumber(double* result, int divisor)
{
    skipBlanks();
    const uint8_t* start = mCursor;
    bool sign = false, negative = false, point = false;
    double value = 0, fraction = 1;
    while (mCursor < mEnd) {
        const uint8_t c = *mCursor;
        if (c == '+' || c == '-') {
            if (sign)
                break;
            sign = true;
            negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (point)
                fraction *= 10;
        } else if (c == '.') {
            if (point) {
                ++mCursor;
                break;
            }
            point = true;
        } else if (c == ',') {
            // One comma after the number is consumed with it, so "1,0,0" can be read by three
            // calls in a row.
            ++mCursor;
            break;
        } else {
            break;
        }
        ++mCursor;
    }
    if (mCursor == start)
        return false;
    // With a divisor of 1000, "250" gives 250 / 1000 = 0.25, while "0.25" gives 25 / 100 = 0.25.
    double r = point ? value / fraction : value / (divisor ? divisor : 1);
    *result = negative ? -r : r;
    return true;
}

// The delimiter is consumed but not returned. Without one, the rest of the range is the result.
ZSpclText ZSpclReader::readUntilChar(char c)
{
    skipBlanks();
    const uint8_t* start = mCursor;
    while (mCursor < mEnd && *mCursor != uint8_t(c))
        ++mCursor;
    const ZSpclText text{reinterpret_cast<const char*>(start), size_t(mCursor - start)};
    if (mCursor < mEnd)
        ++mCursor;
    return text;
}

// Compares whole words with regard to case and returns the index of the first match, or -1.
int findKeyword(const ZKeywordTable& table, ZSpclText text)
{
    for (int i = 0; i < table.count; ++i) {
        if (text == table.entries[i])
            return i;
    }
    return -1;
}

// Returns the table's own string, or null when the word is not in it.
const char* lookupKeyword(const ZKeywordTable& table, ZSpclText text)
{
    const int i = findKeyword(table, text);
    return i < 0 ? nullptr : table.entries[i];
}

// "epsfile" is reported as "psfile", so callers have one code to handle for both. An unknown word
// gives -1.
int classifySpecialKeyword(ZSpclText text)
{
    const int i = findKeyword(kSpecialKeywords, text);
    return i == kSpclEPSFile ? int(kSpclPSFile) : i;
}

bool containsUpperCase(ZSpclText text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A missing number is no failure: the result keeps the value it came with. A number with an
// unknown or missing unit returns false.
bool readDimension(ZSpclReader& reader, double* result)
{
    double number = 0;
    if (!reader.readNumber(&number))
        return true;
    // Takes the text up to the comma, which must be exactly the unit. "210mm,297mm" gives 210 and
    // "mm", hence about 597.5 points, and leaves the cursor at 297.
    const ZSpclText unit = reader.readUntilChar(',');
    const int i = findKeyword(kTeXUnits, unit);
    if (i < 0)
        return false;
    *result = number * kTeXUnitFactors[i];
    return true;
}

// Works on copies, so the size changes only when both dimensions were accepted. A dimension that
// is left out keeps its old value.
bool readPaperSize(ZSpclReader& reader, QSizeF* size)
{
    double w = size->width(), h = size->height();
    if (!readDimension(reader, &w) || !readDimension(reader, &h))
        return false;
    *size = QSizeF(w, h);
    return true;
}
