// The links and anchors a DVI page writes into the PDF page it is drawn on.
#include "ZBDVIPage.h"

#include "ZBoxRegion.h"
#include "GraphicsContext.h"
#include "ZDVIPort.h"
#include "ZPDFLinkSink.h"

#include <QUrl>

#include <algorithm>

// Links come first, measured with the transform the context had on entry; anchors follow under the
// page frame's own transform, with one parse of the page for each anchor name.
void ZBDVIPage::makePDFLinksInCG(GraphicsContext& context)
{
    auto* pdf = dynamic_cast<PDFGraphicsContext*>(&context);
    if (!pdf || !pdf->inPage())
        return;
    SPDFLinkList& list = pdfLinksForContext(pdf);
    // The page under way is the last one counted, so a count of 3 gives index 2. The lower bound
    // keeps a count of 0 from giving -1.
    const int page = std::max(0, pdf->pageCount() - 1);
    const QTransform entry = context.transform();
    const ZBoxRgnList* regions = linkRgnList();
    for (uint64_t i = 0; regions && i < regions->count(); ++i) {
        const std::optional<QByteArray> target = linkURLStringAtIndex(int64_t(i));
        if (!target || target->isEmpty())
            continue;
        SPDFLink link;
        link.page = page;
        if (target->startsWith('#')) {
            link.destination = target->mid(1);
            if (link.destination.isEmpty())
                continue;
        } else {
            const QUrl url = QUrl::fromEncoded(*target);
            if (!url.isValid() || url.isEmpty())
                continue;
            link.url = *target;
        }
        const ZBoxRegion* region = regions->regionAtIndex(i);
        // A region can hold several boxes, and each becomes a link entry of its own with the same
        // target.
        for (uint64_t k = 0; region && k < region->count(); ++k) {
            link.rect = entry.mapRect(region->boundsAtIndex(k));
            list.links.push_back(link);
        }
    }
    // The page frame is applied only now, so that it has no part in the link rectangles above.
    GraphicsStateSaver saved(&context);
    trasnformPageFrameInCG(context);
    const auto& names = spclInfo().anchorNames;
    for (size_t k = 0; k < names.size(); ++k) {
        ZBoxRegion box;
        SDVIIORec record;
        record.range = ZRange::notFound();
        record.index = int64_t(k);
        record.region = &box;
        parsePage_inCG_range_ioRec(kDVIAnchor, &context, nullptr, &record);
        QPointF at(0, 0);
        // A name whose parse yields no box keeps the point (0, 0) and is still listed.
        if (box.count())
            at = box.boundsAtIndex(0).topLeft();
        list.destinations.push_back({page, names[k], at});
    }
}
