// The links and named destinations that DVI pages give the PDF being written. A PDF context
// draws with QPdfWriter, which writes no annotations; they are kept here per context and
// added to the file once it is complete.
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRectF>

#include <vector>

class PDFGraphicsContext;

struct SPDFLink {
    int page = 0;            // from 0
    QRectF rect;             // in the page's default space, points, y down from the top
    QByteArray url;          // a URL link, or
    QByteArray destination;  // a link to the named destination
};

struct SPDFDestination {
    int page = 0;
    QByteArray name;
    QPointF point;
};

struct SPDFLinkList {
    std::vector<SPDFLink> links;
    std::vector<SPDFDestination> destinations;
};

// The list of the context, made on first use.
SPDFLinkList& pdfLinksForContext(const PDFGraphicsContext* context);
// Hands the list over and forgets it (when the context's file is complete).
SPDFLinkList takePDFLinksForContext(const PDFGraphicsContext* context);
