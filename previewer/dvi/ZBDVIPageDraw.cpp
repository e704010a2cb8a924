// The page's styled text and the links it writes into a PDF.
#include "ZBDVIPage.h"

#include "ZBFont.h"
#include "ZBStyleBlock.h"
#include "ZBoxRegion.h"
#include "ZCGContext.h"
#include "ZDVIPort.h"
#include "ZHyperStack.h"
#include "ZPDFLinkSink.h"

#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>

// Turns the style blocks into attributes over ranges of the text. A block knows only where it
// starts, so it runs to the next block's start or the end of the text: starts 0 and 5 in a text of
// 8 give {0, 5} and {5, 3}. Blocks have to come in ascending order; one that shares its start with
// the next is dropped.
ZAttrString ZBDVIPage::attributedTextWithRange_space_scale(ZRange range, bool space, double scale)
{
    QString text;
    std::vector<std::shared_ptr<ZBStyleBlock>> blocks;
    getText_styleBlocks_eols_withSpace_scale_inRange(&text, &blocks, nullptr, space, scale, range);
    ZAttrString out(text);
    const auto length = uint64_t(text.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        const ZBStyleBlock& block = *blocks[i];
        const uint64_t start = block.blockLoc();
        if (start >= length)
            continue;
        const uint64_t end = i + 1 < blocks.size() ? std::min(blocks[i + 1]->blockLoc(), length) : length;
        if (end <= start)
            continue;
        PlistDict attrs;
        const ZRGBA& c = block.fontColor();
        if (!rgbaIsBlack(c))
            attrs.set(ZAttr::ForegroundColor, PlistValue(ZColor::make(c.red, c.green, c.blue, c.alpha)));
        const ZBFontSpecPtr& spec = block.fontSpec();
        uint8_t face = 0;
        if (spec) {
            if (spec->font())
                attrs.set(ZAttr::Font, zfont::fontAttrValue(spec->font()));
            face = spec->face();
            if (spec->slant() != 0) {
                attrs.set(ZAttr::Obliqueness, PlistValue(spec->slant()));
                // An explicit slant stands in for the italic bit, which is cleared so that the
                // fixed 0.25 below does not replace it.
                face &= uint8_t(~kQDItalic);
            }
            if (spec->extension() > 0) {
                // Stored as a logarithm, hence the test for a value above 0: an extension of 1
                // gives 0, and 1.2 gives about 0.18.
                attrs.set(ZAttr::Expansion, PlistValue(std::log(spec->extension())));
                face &= uint8_t(~(kQDCondense | kQDExtend));
            }
        }
        attrs.set(ZAttr::FontSize, PlistValue(block.fontSize()));
        if (face & (kQDBold | kQDOutline)) {
            const bool bold = face & kQDBold, outline = face & kQDOutline;
            // In AppKit's convention a negative width strokes and fills, while a positive one only
            // strokes. Bold alone therefore takes -3, outline alone 3, and both together a heavier
            // outline of 5.
            attrs.set(ZAttr::StrokeWidth, PlistValue(bold && outline ? 5.0 : bold ? -3.0 : 3.0));
        }
        if ((face & kQDItalic) && !attrs.contains(ZAttr::Obliqueness))
            attrs.set(ZAttr::Obliqueness, PlistValue(0.25));
        if (face & kQDShadow) {
            auto shadow = std::make_shared<ZShadow>();
            shadow->offsetX = 3;
            shadow->offsetY = -3;
            attrs.set(ZAttr::Shadow, PlistValue(std::shared_ptr<const PlistObject>(shadow)));
        }
        out.setAttributes(attrs, {start, end - start});
    }
    return out;
}

void ZBDVIPage::makePDFLinksInCG(ZCGContext& context)
{
    ZPDFContext* pdf = context.asPDFContext();
    QPainter* painter = context.cgContext();
    if (!pdf || !painter)
        return;
    SPDFLinkList& list = pdfLinksForContext(pdf);
    const int page = std::max(0, pdf->pageCount() - 1);
    // The link regions already contain the page's scale and offset, so they are mapped with the
    // transform found on entry, before the page frame is added for the anchors.
    const QTransform entry = context.getCTM();
    const ZBoxRgnList* regions = linkRgnList();
    for (uint64_t i = 0; regions && i < regions->count(); ++i) {
        // Each link costs a run of the page. The index must mean the same link here as in the
        // region list, since target and boxes are paired by it alone.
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
        for (uint64_t k = 0; region && k < region->count(); ++k) {
            link.rect = entry.mapRect(region->boundsAtIndex(k));
            // One entry goes in for each box, so a link broken over two lines becomes two entries
            // with the same target.
            list.links.push_back(link);
        }
    }
    ZCGStateSaver saved(&context);
    // Anchors, unlike the link regions, are found by running the page again, so the page transform
    // has to be in force for their boxes to land where the page was drawn.
    trasnformPageFrameInCG(painter);
    const auto& names = spclInfo().anchorNames;
    for (size_t k = 0; k < names.size(); ++k) {
        ZBoxRegion box;
        SDVIIORec record;
        record.range = ZRange::notFound();
        record.index = int64_t(k);
        record.region = &box;
        parsePage_inCG_range_ioRec(kDVIAnchor, &context, nullptr, &record);
        QPointF at(0, 0);
        // An anchor whose run yields no box is still listed, at 0, 0, so links to its name find a
        // destination on this page.
        if (box.count())
            at = box.boundsAtIndex(0).topLeft();
        list.destinations.push_back({page, names[k], at});
    }
}
