// Writing a previewer document as PDF: through the TeX distribution's dvipdfmx (DVI
// documents only) or by drawing each page into a PDF file; the page ranges both take.
#pragma once

#include "PlistValue.h"
#include "ZRange.h"

#include <QString>

#include <optional>
#include <vector>

class ZBDocument;

// Flag bits of the settings.
enum : uint32_t { kPDFCallDvipdfmx = 1, kPDFBitmap = 2, kPDFOpensPDF = 4 };

// The defaults: dvipdfmx, open the finished file, 300 dpi for bitmaps.
uint32_t defaultPDFWriteFlags();
double defaultPDFWriteBitmapDPI();
// The flags of the settings ("CallDvipdfmx", "Bitmap", "OpensPDF"), the defaults for any
// that is not a boolean number.
uint32_t pdfWriteFlags(const PlistValue& settings);
double pdfWriteBitmapDPI(const PlistValue& settings);

// A dictionary of all four keys.
PlistDict pdfWriteSettingsPlist(uint32_t flags, double dpi);
// The program-wide defaults of this run: what the preference file gave (without the bitmap
// bit), or what the last OK of the options sheet chose (with it).
PlistDict programPDFWriteSettings();
// The sheet's choice becomes the defaults; the preference file keeps them without the bitmap.
void setDefaultPDFWriteFlags_dpi(uint32_t flags, double dpi);

// "1-3,5": page indexes from 0 with their counts; none when an item is malformed or names a
// page the document lacks.
std::optional<std::vector<ZRange>> parsePageRanges(const QString& text, uint64_t pageCount);

// Every page of a document as a page string: "1-N", or "1" for a single page.
QString allPagesString(uint64_t pageCount);

// dvipdfmx in the TeX bin folder, else on the search path; null when there is none.
QString dvipdfmxToolPath();
// Runs dvipdfmx on the document's DVI for the pages into the output (the DVI's name with
// "pdf" when null); its log and unusual error output go beside it ("pdf_log", "pdf_err").
// The output is replaced only by a run that ends well within 10 seconds (a longer one is
// stopped) and writes a file; otherwise what was there stays.
bool dvipdfmx_WithOutput_pageRanges(ZBDocument& document, const QString& output, const QString& pages);
// Draws the pages into the file, as vectors or (dpi above 0) as bitmaps, with the pages'
// links and named destinations; a progress sheet with Cancel shows from two pages on. A
// cancel or a bad page string leaves the file as it was.
bool writePDF_ToPath_pages_bitmapDPI(ZBDocument& document, const QString& path, const QString& pages, double dpi);
// Writes with the settings; a failure of dvipdfmx is shown for the document's window, a
// partial file is removed. True when the file is there.
bool pdfWrite_toPath_pages(ZBDocument& document, const PlistDict& settings, const QString& path, const QString& pages);

// The scripting command: "filename", "generator" ("dvipdfm" or "MacOS"), "bitMap dpi",
// "pages". The error text when the command is refused or the writing failed, else null.
QString handleGeneratePDFCommand(ZBDocument& document, const PlistDict& arguments);
