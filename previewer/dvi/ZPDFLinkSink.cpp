#include "ZPDFLinkSink.h"

#include <map>

namespace {
std::map<const ZPDFContext*, SPDFLinkList>& lists()
{
    static std::map<const ZPDFContext*, SPDFLinkList> all;
    return all;
}
}  // namespace

SPDFLinkList& pdfLinksForContext(const ZPDFContext* context)
{
    return lists()[context];
}

SPDFLinkList takePDFLinksForContext(const ZPDFContext* context)
{
    auto it = lists().find(context);
    if (it == lists().end())
        return {};
    SPDFLinkList taken = std::move(it->second);
    lists().erase(it);
    return taken;
}
