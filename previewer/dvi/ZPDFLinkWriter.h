// What QPdfWriter leaves out of a written PDF, added once the file is complete: the link
// annotations and named destinations its DVI pages collected, and the exact media box of
// each page (the writer rounds page sizes to whole points).
#pragma once

#include "ZPDFLinkSink.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

// Reads the PDF at source and writes it with the links, the destinations and the media box
// (0, 0, size) on every page to target (which may not be the source). False, with target
// not written, when the source is no readable PDF or the target cannot be written.
bool writePDFWithLinks(const QString& source, const QString& target, const SPDFLinkList& links, const QSizeF& mediaBox);
// The same in memory; empty when the data is no readable PDF.
QByteArray pdfDataWithLinks(const QByteArray& pdf, const SPDFLinkList& links, const QSizeF& mediaBox);
