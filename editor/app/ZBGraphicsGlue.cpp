#include "ZBGraphicsGlue.h"

#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBGraphicsCell.h"

void installDocumentGraphicsGlue()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    installGraphicsCellHooks();
    setGraphicsWindowLookup([](const ZBFileRefPtr& doc) -> QObject* {
        ZBDocument* document = doc ? ZBDocumentList::documentWithFRef(doc) : nullptr;
        return document ? document->windowForSheet() : nullptr;
    });
}
