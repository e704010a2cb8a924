#include "ZPDFLinkWriter.h"

#include "pdflinks/ZPDFLinkModule.h"

#include <QFileInfo>
#include <QLibrary>

#include <cstdio>
#include <mutex>

namespace {

// The writer's module, loaded on the first write: it lies in lib/ztexsuite/ beside the bin/
// folder of the program (or the tests/ and bench/ folders of a build).
struct LinkModule {
    ZBWritePDFWithLinksFn write = nullptr;
    ZBPDFDataWithLinksFn data = nullptr;
};

const LinkModule& linkModule()
{
    static LinkModule module;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        const QString programFolder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
        QLibrary library(programFolder + QStringLiteral("/../lib/ztexsuite/") + QStringLiteral(ZB_PDF_LINK_MODULE));
        if (!library.load()) {
            std::fprintf(stderr, "The PDF link writer could not be loaded: %s\n", qPrintable(library.errorString()));
            return;
        }
        module.write = reinterpret_cast<ZBWritePDFWithLinksFn>(library.resolve("zbWritePDFWithLinks"));
        module.data = reinterpret_cast<ZBPDFDataWithLinksFn>(library.resolve("zbPDFDataWithLinks"));
    });
    return module;
}

}  // namespace

bool writePDFWithLinks(const QString& source, const QString& target, const SPDFLinkList& links, const QSizeF& mediaBox)
{
    const LinkModule& module = linkModule();
    return module.write && module.write(&source, &target, &links, &mediaBox);
}

QByteArray pdfDataWithLinks(const QByteArray& pdf, const SPDFLinkList& links, const QSizeF& mediaBox)
{
    const LinkModule& module = linkModule();
    QByteArray out;
    if (!module.data || !module.data(&pdf, &links, &mediaBox, &out))
        return {};
    return out;
}
