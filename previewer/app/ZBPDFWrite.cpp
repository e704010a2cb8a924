#include "ZBPDFWrite.h"

#include "AEDesc.h"
#include "GraphicsContext.h"
#include "LaunchServices.h"
#include "TeXBinFolders.h"
#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBFileRef.h"
#include "ZBPaths.h"
#include "ZError.h"
#include "ZKitCGContext.h"
#include "ZNSTask.h"
#include "ZPDFLinkSink.h"
#include "ZProcessEnv.h"
#include "ZDVIBook.h"
#include "ZBookInterfaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <cmath>

namespace {

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

void writeAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size())
        file.commit();
}

void removeFileIfAny(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        QFile::remove(path);
}

}  // namespace

uint32_t defaultPDFWriteFlags()
{
    return kPDFCallDvipdfmx | kPDFOpensPDF;
}

double defaultPDFWriteBitmapDPI()
{
    return 300.0;
}

uint32_t pdfWriteFlags(const PlistValue& settings)
{
    uint32_t flags = defaultPDFWriteFlags();
    const PlistDict* d = settings.dict();
    if (!d)
        return flags;
    const std::pair<const char*, uint32_t> keys[] = {
        {"CallDvipdfmx", kPDFCallDvipdfmx}, {"Bitmap", kPDFBitmap}, {"OpensPDF", kPDFOpensPDF}};
    for (const auto& [key, bit] : keys)
        if (const PlistValue* v = d->number_ForKey(QString::fromLatin1(key)); v && v->isBooleanType())
            flags = v->boolean().value_or(false) ? (flags | bit) : (flags & ~bit);
    return flags;
}

double pdfWriteBitmapDPI(const PlistValue& settings)
{
    if (const PlistDict* d = settings.dict())
        if (const PlistValue* v = d->number_ForKey(QStringLiteral("BitmapDPI")))
            if (const double dpi = v->real().value_or(0); dpi > 0)
                return dpi;
    return defaultPDFWriteBitmapDPI();
}

std::optional<std::vector<ZRange>> parsePageRanges(const QString& text, uint64_t pageCount)
{
    std::vector<ZRange> ranges;
    for (const QString& item : text.split(u',')) {
        const QStringList parts = item.split(u'-');
        if (parts.size() != 1 && parts.size() != 2)
            return std::nullopt;
        bool ok = false;
        const qlonglong first = parts[0].trimmed().toLongLong(&ok);
        if (!ok || first < 1 || uint64_t(first) > pageCount)
            return std::nullopt;
        uint64_t length = 1;
        if (parts.size() == 2) {
            const qlonglong last = parts[1].trimmed().toLongLong(&ok);
            if (!ok || last <= first || uint64_t(last) > pageCount)
                return std::nullopt;
            length = uint64_t(last - first + 1);
        }
        ranges.push_back(ZRange{uint64_t(first - 1), length});
    }
    if (ranges.empty())
        return std::nullopt;
    return ranges;
}

QString dvipdfmxToolPath()
{
    const QString bin = texBinPath();
    if (!bin.isEmpty() && isExecutableFile(bin + QStringLiteral("/dvipdfmx")))
        return bin + QStringLiteral("/dvipdfmx");
    const QString found = whichTool(QStringLiteral("dvipdfmx"), QStringLiteral("/usr/local/bin/dvipdfmx"), QString());
    return !found.isEmpty() && isExecutableFile(found) ? found : QString();
}

bool dvipdfmx_WithOutput_pageRanges(ZBDocument& document, const QString& output, const QString& pages)
{
    const QString tool = dvipdfmxToolPath();
    const ZBFileRefPtr& file = document.fileRef();
    ZBDrawManager* manager = document.drawManager();
    if (tool.isEmpty() || !file || !manager)
        return false;
    const QString dvi = file->filePath();
    const QFileInfo named(output.isEmpty() ? dvi : output);
    const QString stem = named.path() + u'/' + named.completeBaseName();
    const QString log = stem + QStringLiteral(".pdf_log"), err = stem + QStringLiteral(".pdf_err");
    removeFileIfAny(log);
    removeFileIfAny(err);

    ZSyncNSTask task(tool);
    const QSizeF paper = manager->paperSize();
    // In PostScript points: dvipdfmx reads "pt" as TeX's smaller points.
    task.addArgs(QStringLiteral("-p"), QStringLiteral("%1bp,%2bp").arg(paper.width()).arg(paper.height()));
    task.addArgs(QStringLiteral("-s"), pages);
    if (!output.isEmpty())
        task.addArgs(QStringLiteral("-o"), output);
    task.addArg(dvi);
    // The tool runs in the DVI's folder, where its included files are.
    const QString previous = currentDirectoryPath();
    changeCurrentDirectory(QFileInfo(dvi).absolutePath());
    QByteArray out, error;
    const bool ran = task.run(&out, &error, false, 10.0);
    changeCurrentDirectory(previous);
    if (!out.isEmpty())
        writeAtomically(log, out);
    if (!error.isEmpty()) {
        static const QRegularExpression normal(QStringLiteral("^.*\\n[\\[\\]\\d]*\\n\\d+ bytes written\\n$"));
        const QString text = QString::fromUtf8(error);
        if (text.toUtf8() != error || !normal.match(text).hasMatch())
            writeAtomically(err, error);
    }
    return ran;
}

bool writePDF_ToPath_pages_bitmapDPI(ZBDocument& document, const QString& path, const QString& pages, double dpi)
{
    ZBDrawManager* manager = document.drawManager();
    if (!manager)
        return false;
    const std::optional<std::vector<ZRange>> ranges = parsePageRanges(pages, manager->numberOfPages());
    if (!ranges)
        return false;
    const QSizeF paper = manager->paperSize();
    QPdfWriter writer(path);
    writer.setPageLayout(QPageLayout(QPageSize(paper, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setCreator(QStringLiteral("Galvora"));
    writer.setTitle(document.displayName());
    PDFGraphicsContext pdf(&writer);
    manager->setInPrintOperation(true);
    for (const ZRange& range : *ranges)
        for (uint64_t p = range.location; p < range.location + range.length; ++p) {
            zkit::ZCGOnePage one(&pdf, QRectF(QPointF(0, 0), paper));
            manager->printPage_inCG_bitmapDPI(int64_t(p), pdf, dpi);
        }
    pdf.close();
    takePDFLinksForContext(&pdf);
    manager->setInPrintOperation(false);
    manager->refreshAllViews();
    return true;
}

bool pdfWrite_toPath_pages(ZBDocument& document, const PlistDict& settings, const QString& pathIn, const QString& pages)
{
    const ZBFileRefPtr& file = document.fileRef();
    if (!file)
        return false;
    const QString path = pathIn.isEmpty() ? replacePathExtension(file->filePath(), QStringLiteral("pdf")) : pathIn;
    document.setPDFWritePlist(settings);
    const uint32_t flags = pdfWriteFlags(settings);
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return false;
    bool written = false;
    const bool dvi = document.drawManager() && document.drawManager()->dviBook();
    if (!(flags & kPDFCallDvipdfmx) || !dvi) {
        written = writePDF_ToPath_pages_bitmapDPI(document, path, pages, (flags & kPDFBitmap) ? pdfWriteBitmapDPI(settings) : 0);
    } else {
        dvipdfmx_WithOutput_pageRanges(document, path, pages);
        written = QFileInfo(path).isFile() && QFileInfo(path).size() > 0;
        if (!written) {
            ZError error(QStringLiteral("PDFPrint"), QFileInfo(path).fileName());
            if (document.window() && document.window()->isVisible())
                error.alertForWindow(document.window());
            else
                error.alert();
        }
    }
    if (!written) {
        removeFileIfAny(path);
        return false;
    }
    const ZBFileRefPtr pdf = ZBFileRef::fileRefWithPath(path);
    pdf->setHFSSign_hfsType(0, fourCC("PDF "));
    if (flags & kPDFOpensPDF)
        launcher().openUrl(QUrl::fromLocalFile(path));
    return true;
}

QString handleGeneratePDFCommand(ZBDocument& document, const PlistDict& arguments)
{
    const ZBFileRefPtr& file = document.fileRef();
    ZBDrawManager* manager = document.drawManager();
    if (!file || !manager || !manager->book())
        return QStringLiteral("The document has no pages.");
    const QString source = file->filePath();
    QString target;
    if (const QString* name = arguments.string_ForKey(QStringLiteral("filename")); name && !name->isEmpty()) {
        target = *name;
        if (QFileInfo(target).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
            target += QStringLiteral(".pdf");
        if (!target.startsWith(u'/'))
            target = QFileInfo(source).absolutePath() + u'/' + target;
    } else {
        target = replacePathExtension(source, QStringLiteral("pdf"));
    }
    if (QFileInfo::exists(target) && QFileInfo(target).canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        return QStringLiteral("Target file \"%1\" is same as source file.").arg(target);

    PlistDict settings;
    uint32_t flags = defaultPDFWriteFlags();
    if (const QString* generator = arguments.string_ForKey(QStringLiteral("generator"))) {
        if (generator->compare(QLatin1String("dvipdfm"), Qt::CaseInsensitive) == 0)
            flags |= kPDFCallDvipdfmx;
        else if (generator->compare(QLatin1String("MacOS"), Qt::CaseInsensitive) == 0)
            flags &= ~kPDFCallDvipdfmx;
    }
    double dpi = 0;
    if (const PlistValue* given = arguments.find(QStringLiteral("bitMap dpi"))) {
        const std::optional<double> value = given->real();
        if (!value || !(*value > 1.0)) {
            const QString shown = given->string() ? *given->string() : QString::number(value.value_or(0), 'g', 10);
            return QStringLiteral("bitMap dpi %1 is invalid.").arg(shown);
        }
        dpi = *value;
        flags &= ~kPDFCallDvipdfmx;
    }
    settings.set("CallDvipdfmx", bool(flags & kPDFCallDvipdfmx));
    settings.set("Bitmap", bool(flags & kPDFBitmap));
    settings.set("OpensPDF", bool(flags & kPDFOpensPDF));
    settings.set("BitmapDPI", dpi);

    QString pages = QStringLiteral("1-%1").arg(manager->numberOfPages());
    if (const QString* given = arguments.string_ForKey(QStringLiteral("pages"))) {
        if (!parsePageRanges(*given, manager->numberOfPages()))
            return QStringLiteral("pages \"%1\" is invalid.").arg(*given);
        pages = *given;
    }
    if (!pdfWrite_toPath_pages(document, settings, target, pages))
        return QStringLiteral("The PDF file \"%1\" could not be written.").arg(target);
    return QString();
}
