// What the graphics loader asks of a PDF, answered by the module that holds the PDF library
// (zb_pdfrender): a start loads neither it nor the libraries it needs.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

class QPainter;

// The module's file name, without the prefix and suffix of the platform.
#define ZB_PDF_RENDER_MODULE "zb_pdfrender"

class ZPDFRenderPage {
public:
    virtual ~ZPDFRenderPage() = default;
    // In points.
    virtual QSizeF pageSize() const = 0;
    // At 72 dpi through the painter's view transform (the world transform is the page's own).
    virtual void renderToPainter(QPainter* painter) = 0;
    virtual QImage renderToImage(double dpi) = 0;
};

class ZPDFRenderDocument {
public:
    virtual ~ZPDFRenderDocument() = default;
    virtual int pageCount() const = 0;
    // The page (the caller's); null past the last one. It must go before its document.
    virtual ZPDFRenderPage* newPage(int index) = 0;
};

extern "C" {
// The document of the file (data null) or of the data (path ignored), antialiased and drawn
// through the painter back end; null when it does not read or is locked. The caller's.
using ZBOpenPDFRenderDocumentFn = ZPDFRenderDocument* (*)(const QString* path, const QByteArray* data);
ZPDFRenderDocument* zbOpenPDFRenderDocument(const QString* path, const QByteArray* data);
}
