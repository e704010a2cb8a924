/*
 * Holds one link list per context in a process-wide map until it is taken.
 */
#include "ZPDFLinkSink.h"

#include <map>

namespace {
std::map<const PDFGraphicsContext*, SPDFLinkList>& lists()
{
    static std::map<const PDFGraphicsContext*, SPDFLinkList> all;
    return all;
}
}  // namespace

SPDFLinkList& pdfLinksForContext(const PDFGraphicsContext* context)
{
    // Map nodes do not move, so the reference survives lists added for other contexts.
    return lists()[context];
}

SPDFLinkList takePDFLinksForContext(const PDFGraphicsContext* context)
{
    auto it = lists().find(context);
    if (it == lists().end())
        return {};
    SPDFLinkList taken = std::move(it->second);
    lists().erase(it);
    return taken;
}
