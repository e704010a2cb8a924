// Typesetting a document with the installed TeX, drawing its pages as the previewer does, and the same pages as dvipdfmx and pdftoppm render them.
#pragma once

#include "DVIDocument.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

class ZPageOutput;

// The finders of TFMs, JFM maps and the TeX font collection, once per program.
void setUpDrawFinders();

// Page i of the document at dpi on a white sheet of paper of the size given in pixels, the
// DVI origin one inch in from the top left as the TeX tools place it, shifted right by the
// points given.
QImage renderOnPaper(DVIDocument& document, uint64_t page, int width, int height, double dpi, double shiftPoints = 0);
// One parse of page i, from the special state it starts with, through the output (into the
// output's context when it has one).
void parsePage(DVIDocument& document, uint64_t page, uint32_t mode, ZPageOutput& output, struct SDVIIORec* record);

// dvipdfmx, then pdftoppm at dpi: one image per page (in grey with gray); empty when the tools fail.
std::vector<QImage> referencePages(const QString& dviPath, double dpi, QString* log, bool gray = false);

// The blurred difference of two renderings, relative to the ink of the reference: about 0
// for the same page, 2 when no ink meets.
double blurredDifference(const QImage& ours, const QImage& reference, int radius = 3);
