/*
 * Anchors the interfaces' destructors here and reaches a graphics cell from its attachment; a null
 * attachment gives null.
 */
#include "ZBTeXDocument.h"

ZBGraphicsCellForTeX::~ZBGraphicsCellForTeX() = default;
ZBTeXDocument::~ZBTeXDocument() = default;
ZBBookJob::~ZBBookJob() = default;
ZBTeXDocumentHost::~ZBTeXDocumentHost() = default;

const ZBGraphicsCellForTeX* graphicsCellOfAttachment(const ZAttachmentPtr& attachment)
{
    return dynamic_cast<const ZBGraphicsCellForTeX*>(attachment.get());
}
