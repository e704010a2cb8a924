/*
 * Forwards both calls to functions looked up by name in the module, passing every argument by
 * address.
 */
#include "ZPDFLinkWriter.h"

#include "ZSuiteModules.h"
#include "pdflinks/ZPDFLinkModule.h"

// The writer is a module, loaded with the first PDF written.

bool writePDFWithLinks(const QString& source, const QString& target, const SPDFLinkList& links, const QSizeF& mediaBox)
{
    // Looked up once; a null result is kept too, and each later call then returns false.
    static const auto write =
        reinterpret_cast<ZBWritePDFWithLinksFn>(suiteModuleFunction(ZB_PDF_LINK_MODULE, "zbWritePDFWithLinks"));
    return write && write(&source, &target, &links, &mediaBox);
}

QByteArray pdfDataWithLinks(const QByteArray& pdf, const SPDFLinkList& links, const QSizeF& mediaBox)
{
    static const auto data =
        reinterpret_cast<ZBPDFDataWithLinksFn>(suiteModuleFunction(ZB_PDF_LINK_MODULE, "zbPDFDataWithLinks"));
    QByteArray out;
    // On failure, whatever the module left in out is dropped.
    if (!data || !data(&pdf, &links, &mediaBox, &out))
        return {};
    return out;
}
