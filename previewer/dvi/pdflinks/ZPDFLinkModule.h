// The entry points of the link writer's module (see ZPDFLinkWriter.h for what they do), by
// name, for the loader in ZPDFLinkWriter.cpp.
#pragma once

#include "ZPDFLinkSink.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

// The module's file name, without the prefix and suffix of the platform.
#define ZB_PDF_LINK_MODULE "zb_pdflinks"

extern "C" {
using ZBWritePDFWithLinksFn = bool (*)(const QString* source, const QString* target, const SPDFLinkList* links,
                                       const QSizeF* mediaBox);
using ZBPDFDataWithLinksFn = bool (*)(const QByteArray* pdf, const SPDFLinkList* links, const QSizeF* mediaBox,
                                      QByteArray* out);
bool zbWritePDFWithLinks(const QString* source, const QString* target, const SPDFLinkList* links,
                         const QSizeF* mediaBox);
bool zbPDFDataWithLinks(const QByteArray* pdf, const SPDFLinkList* links, const QSizeF* mediaBox, QByteArray* out);
}
