// Typesetting a document with the installed TeX, running its pages through the interpreter
// into our output device, and the same pages as dvipdfmx and pdftoppm render them.
#pragma once

#include "ZBTFM.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

class QTemporaryDir;
class ZPageOutput;

class DrawFontList : public ZBTFMList {
public:
    ZBTFMPtr tfmWithFontID(int32_t id) override;
};

struct DrawDVI {
    QByteArray bytes;
    DrawFontList fonts;
    // Offsets of each page's bop, in page order.
    std::vector<uint64_t> pages;
    uint64_t postamble = 0;

    bool load(const QString& path, QString* error);
    const uint8_t* pageBytes(size_t i) const;
    uint64_t pageLength(size_t i) const;
};

// The finders of TFMs, JFM maps and the TeX font collection, once per program.
void setUpDrawFinders();

// Runs the engine on the source in the folder; the DVI's path, empty on failure.
QString typeset(const QString& folder, const QString& name, const char* engine, const QByteArray& source,
                QString* log);

// Page i at dpi onto a white bitmap of the size given, DVI origin one inch from the top left.
QImage renderPage(DrawDVI& dvi, size_t page, int width, int height, double dpi, double shiftPoints = 0);
// Runs the parse of page i through an output without a context (for text queries).
void parsePage(DrawDVI& dvi, size_t page, uint32_t mode, ZPageOutput& output, struct SDVIIORec* record);

// dvipdfmx, then pdftoppm at dpi: one image per page; empty when the tools fail.
std::vector<QImage> referencePages(const QString& dviPath, double dpi, QString* log);

// The blurred difference of two renderings, relative to the ink of the reference: about 0
// for the same page, 2 when no ink meets.
double blurredDifference(const QImage& ours, const QImage& reference, int radius = 3);
