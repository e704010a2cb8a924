/*
 * Converts PostScript and PICT files to PDF and keeps track of where each result lies. Both
 * converters first ask the cache list for a destination, which is a PDF beside the source or,
 * failing that, a file in a temporary folder. They fill it with Ghostscript's output or the
 * picture decoder's, and discard or empty it on failure. After success a record goes into the
 * PDF's resource fork; a later reconversion reads it to tell a converted PDF from one that a
 * person made.
 */
#include "ZBPDFConversion.h"

#include "PlistCodec.h"
#include "ZBFileIO.h"
#include "ZPictDecoder.h"
#include "ZBFileTypes.h"
#include "ZBTempFile.h"
#include "ProcessTask.h"
#include "ZNSTask.h"
#include "ZProcessEnv.h"
#include "ZResourceFork.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtDebug>

#include <cstdio>

namespace {
constexpr uint32_t kPDFcType = 0x50444663;  // 'PDFc'
constexpr int16_t kPDFcID = 9999;
constexpr double kGhostscriptTimeout = 120.0;
double gGhostscriptTimeLimit = kGhostscriptTimeout;
const char* const kPostScriptUTI = "com.adobe.postscript";

std::unique_ptr<ZBTempPDFCacheList> gList;
ZBFileRefPtr gCacheFolder;
// Unset until the first conversion needs it. An empty path means that there is no tool, and the
// search is not repeated.
std::optional<QString> gGhostscript;

QString pdfExtension()
{
    return extensionForUTI(QStringLiteral("com.adobe.pdf")).section(' ', 0, 0);
}

ZBTempPDFCacheList& list()
{
    if (!gList) {
        gList = std::make_unique<ZBTempPDFCacheList>();
        // The folder is made only together with the list. If it is null,
        // create_TempFileForSrc_index returns null from then on.
        gCacheFolder = ZBTempFile::makeSubDirectory(QStringLiteral("TempPDF_Cache"));
    }
    return *gList;
}

bool madeByConversion(const ZBFileRefPtr& pdf)
{
    return readPDFConversionInfo(pdf).has_value();
}
}  // namespace

// A valid index does not promise a PDF: after invalidateTempFile the entry stays, with a null
// file.
int ZBTempPDFCacheList::find_TempPDFForSrc_pdf(const ZBFileRefPtr& source, ZBFileRefPtr* pdf) const
{
    for (size_t i = 0; i < mInfoList.size(); ++i)
        if (mInfoList[i].src->isEqualToFileRef(*source)) {
            if (pdf)
                *pdf = mInfoList[i].pdf;
            return int(i);
        }
    return -1;
}

ZBFileRefPtr ZBTempPDFCacheList::create_TempFileForSrc_index(const ZBFileRefPtr& source, int index)
{
    if (!gCacheFolder)
        return nullptr;
    QString body = source->fileName();
    // Cuts only the last extension, and a leading dot does not count as one: "fig.v2.eps" gives
    // "fig.v2", while ".eps" stays whole.
    if (const int dot = body.lastIndexOf('.'); dot > 0)
        body.truncate(dot);
    ZBFileRefPtr file = createUniqueChild(gCacheFolder, body, pdfExtension(), false);
    if (!file)
        return nullptr;
    file->setHFSSign_hfsType(0, osTypeForUTI(QStringLiteral("com.adobe.pdf")));
    if (index < 0)
        mInfoList.push_back({source, file});
    else
        mInfoList[size_t(index)].pdf = file;
    return file;
}

// Returns 0 for no file, 1 for a file still to be filled and 2 for a PDF to use as it is. It tries
// the cached entry, then a PDF beside the source, then a new cache file. The pdf argument is
// written without a check and must not be null.
int ZBTempPDFCacheList::findPDFOrCreateEmptyFileForSrc_pdf_reconvert(const ZBFileRefPtr& source, ZBFileRefPtr* pdf,
                                                                     bool reconvert)
{
    if (!source)
        return 0;
    int index = -1;
    if (gList) {
        ZBFileRefPtr held;
        index = gList->find_TempPDFForSrc_pdf(source, &held);
        if (index >= 0) {
            if (!reconvert) {
                *pdf = held;
                // A known source without a file had its PDF invalidated, so it yields 0 until a
                // caller asks for reconversion.
                return held ? 2 : 0;
            }
            if (held && held->makeEmpty()) {
                *pdf = held;
                return 1;
            }
        }
    }
    if (index < 0) {
        if (ZBFileRefPtr brother = source->findBrotherWithExtension(pdfExtension());
            brother && !brother->isDirectory()) {
            if (!reconvert) {
                *pdf = brother;
                // Any neighbour with content is taken as finished; the dates of source and PDF are
                // not compared here.
                return brother->fileSize() ? 2 : 1;
            }
            // A PDF that a person made beside the source is never overwritten.
            if ((brother->fileSize() == 0 || madeByConversion(brother)) && brother->makeEmpty()) {
                *pdf = brother;
                return 1;
            }
        } else if (ZBFileRefPtr made = source->createBrotherWithExtension(pdfExtension())) {
            if (made->setHFSSign_hfsType(0, osTypeForUTI(QStringLiteral("com.adobe.pdf")))) {
                *pdf = made;
                return 1;
            }
        }
    }
    // Reached when no PDF beside the source could be made or reused. A known index gets the new
    // file in its old entry, and -1 adds an entry.
    ZBFileRefPtr temp = list().create_TempFileForSrc_index(source, index);
    *pdf = temp;
    return temp ? 1 : 0;
}

void ZBTempPDFCacheList::invalidateTempFile(const ZBFileRefPtr& source)
{
    if (!gList || !source)
        return;
    // A PDF beside the source has no entry here and is not touched, which is why the converters
    // delete an empty one themselves.
    const int index = gList->find_TempPDFForSrc_pdf(source, nullptr);
    if (index < 0 || !gList->mInfoList[size_t(index)].pdf)
        return;
    gList->mInfoList[size_t(index)].pdf->deleteFile();
    gList->mInfoList[size_t(index)].pdf.reset();
}

bool ZBTempPDFCacheList::isConvertedTempFile(const ZBFileRefPtr& file)
{
    if (!gList || !gCacheFolder || !file)
        return false;
    ZBFileRefPtr parent = file->parent();
    // Judged by the folder alone, so a converted PDF beside its source gives false.
    return parent && parent->isEqualToFileRef(*gCacheFolder);
}

bool isConvertedPDF(const ZBFileRefPtr& file)
{
    return ZBTempPDFCacheList::isConvertedTempFile(file);
}

void setGhostscriptPath(const QString& path)
{
    // A null string is ignored, but an empty one is stored and turns the Ghostscript conversion
    // off, since no search follows.
    if (!path.isNull())
        gGhostscript = path;
}

// Gives an empty list if no box is found, nullopt for a box without area, and otherwise two size
// options. The last plain box counts, but a HiResBoundingBox wins and ends the search. A box given
// as "(atend)" has no numbers and is passed over.
std::optional<QStringList> psPageSizeArguments(const QByteArray& head)
{
    QString text = QString::fromLatin1(head);
    text.replace('\r', '\n');
    bool found = false;
    double llx = 0, lly = 0, urx = 0, ury = 0;
    for (const QString& line : text.split('\n')) {
        const QByteArray bytes = line.toLatin1();
        double v[4];
        if (std::sscanf(bytes.constData(), "%%%%BoundingBox:%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]) == 4) {
            llx = v[0], lly = v[1], urx = v[2], ury = v[3];
            found = true;
        } else if (std::sscanf(bytes.constData(), "%%%%HiResBoundingBox:%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]) ==
                   4) {
            llx = v[0], lly = v[1], urx = v[2], ury = v[3];
            found = true;
            break;
        }
    }
    if (!found)
        return QStringList();
    // A box without area would make Ghostscript fall back to its default paper size.
    if (urx - llx <= 0 || ury - lly <= 0)
        return std::nullopt;
    // The page is measured from the origin, so adding the lower-left offset leaves an equal margin
    // on the far side: the box 36 36 236 136 gives 272 by 172.
    const float width = float(llx + urx), height = float(lly + ury);
    return QStringList{QString::asprintf("-dDEVICEWIDTHPOINTS=%f", double(width)),
                       QString::asprintf("-dDEVICEHEIGHTPOINTS=%f", double(height))};
}

void setGhostscriptTimeLimit(double seconds)
{
    // Zero, a negative value or NaN restores the default of 120 seconds.
    gGhostscriptTimeLimit = seconds > 0 ? seconds : kGhostscriptTimeout;
}

double ghostscriptTimeLimit()
{
    return gGhostscriptTimeLimit;
}

ZBFileRefPtr convertPSToPDF(const ZBFileRefPtr& source, bool reconvert)
{
    ZBFileRefPtr pdf;
    const int found = ZBTempPDFCacheList::findPDFOrCreateEmptyFileForSrc_pdf_reconvert(source, &pdf, reconvert);
    if (found == 0)
        return nullptr;
    if (found == 2 && !reconvert)
        return pdf;
    if (!gGhostscript)
        gGhostscript = whichTool(QStringLiteral("gs"), QString(), QString());
    bool converted = false;
    if (!gGhostscript->isEmpty() && !pdf->filePath().isEmpty()) {
        std::optional<QStringList> size = QStringList();
        // If the source cannot be read here, size stays an empty list and Ghostscript runs without
        // a page size; only nullopt refuses the file.
        if (auto io = ZBFileIO::fileIOWithFRef_permission_accessDenied(source, 1))
            if (auto head = io->readDataOfLength(1024))
                size = psPageSizeArguments(*head);
        if (!size) {
            qWarning().noquote() << "ps2pdf refused: empty bounding box. file =" << source->filePath();
            ZBTempPDFCacheList::invalidateTempFile(source);
            // Cache files were already deleted by the line above, so this removes just an empty
            // PDF beside the source.
            if (pdf->fileSize() == 0 && !isConvertedPDF(pdf))
                pdf->deleteFile();
            return nullptr;
        }
        ZSyncNSTask task(*gGhostscript);
        // PostScript is a program: it gets no file access beyond its output.
        task.addArgs(QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-dBATCH"),
                     QStringLiteral("-dNOPAUSE"), QStringLiteral("-dQUIET"));
        for (const QString& a : *size)
            task.addArg(a);
        // Ghostscript reads "%d" in an output name as a page number.
        QString out = pdf->filePath();
        out.replace('%', QStringLiteral("%%"));
        task.addArg(QStringLiteral("-sOutputFile=") + out);
        task.addArg(source->filePath());
        QByteArray outData, errData;
        const bool ok = task.run(&outData, &errData, false, gGhostscriptTimeLimit);
        // A program that runs past the limit (a loop, a huge page) still holds its output:
        // the task leaves it running, so it is stopped here.
        bool running = false;
        int status = 0;
        if (!ok && task.getRunningAndStatus(&running, &status) && running) {
            task.nsTask()->kill();
            // The process should be gone before its output is emptied below, as it could otherwise
            // write there again.
            task.nsTask()->waitUntilExit(2000);
            qWarning().noquote() << "ps2pdf by gs stopped after" << gGhostscriptTimeLimit
                                 << "seconds. file =" << source->filePath();
        }
        converted = ok && pdf->fileSize() != 0;
        if (!converted) {
            qWarning().noquote() << "ps2pdf by gs failed. file =" << source->filePath()
                                 << QString::fromLocal8Bit(errData).trimmed();
            // With an empty neighbour the next call gets 1 and tries again; a partial file would
            // get 2 and pass for a finished PDF.
            pdf->makeEmpty();
        }
    }
    if (!converted) {
        // No other PostScript interpreter is at hand here.
        qWarning().noquote() << QStringLiteral("ps2pdf by gs failed. system %1. file = %2")
                                    .arg(QStringLiteral("failed"), source->filePath());
        ZBTempPDFCacheList::invalidateTempFile(source);
        return nullptr;
    }
    // The record allows a later reconversion to overwrite this PDF when it lies beside the source.
    writePDFConversionInfo(pdf, source, QString::fromLatin1(kPostScriptUTI));
    return pdf;
}

void writePDFConversionInfo(const ZBFileRefPtr& pdf, const ZBFileRefPtr& source, const QString& sourceUTI)
{
    if (!pdf)
        return;
    // Starting from the old record preserves keys that are not set here, and the old source name
    // when no new one is given.
    PlistDict info = readPDFConversionInfo(pdf).value_or(PlistDict());
    const PlistDate now = PlistDate::now();
    info.set("ZPDFConversion_Application", QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (source && !source->fileName().isEmpty())
        info.set("ZPDFConversion_SourceName", source->fileName());
    if (!sourceUTI.isEmpty())
        info.set("ZPDFConversion_SourceUTI", sourceUTI);
    const double srcTime = source ? source->modificationTime() : std::nan("");
    info.set("ZPDFConversion_SourceDate", std::isnan(srcTime) ? now : PlistDate{srcTime});
    info.set("ZPDFConversion_Date", now);
    // The fork is added before it is opened for writing. replaceResource takes no file argument
    // and relies on the open file, so it must stay within its scope. If opening fails, the record
    // is left out and the caller is not told.
    pdf->addResFork();
    StResourceFile file(pdf, 2);
    if (file.isOpen())
        replaceResource(writePlist(PlistValue(info), PlistFormat::XML), kPDFcType, kPDFcID);
}

std::optional<PlistDict> readPDFConversionInfo(const ZBFileRefPtr& pdf)
{
    if (!pdf || !pdf->hasResFork())
        return std::nullopt;
    StResourceFile file(pdf, 1);
    if (!file.isOpen())
        return std::nullopt;
    const std::optional<QByteArray> data = getResourceData(kPDFcType, kPDFcID);
    if (!data)
        return std::nullopt;
    const PlistReadResult read = readPlist(*data);
    if (!read.ok() || !read.value.dict())
        return std::nullopt;
    return *read.value.dict();
}

double conversionSourceDate(const ZBFileRefPtr& pdf)
{
    const std::optional<PlistDict> info = readPDFConversionInfo(pdf);
    const PlistDate* date = info ? info->date_ForKey("ZPDFConversion_SourceDate") : nullptr;
    // On the same scale as the source's modificationTime(), from which it is normally written; 0
    // means no record or no date in it.
    return date ? date->seconds : 0;
}

ZBFileRefPtr convertPICTToPDF(const ZBFileRefPtr& source)
{
    ZBFileRefPtr pdf;
    const int found = ZBTempPDFCacheList::findPDFOrCreateEmptyFileForSrc_pdf_reconvert(source, &pdf, false);
    if (found == 0)
        return nullptr;
    if (found == 2)
        return pdf;
    // A file of 512 bytes or less counts as a failure; one of 600 bytes passes 88 on to the
    // decoder.
    const std::optional<QByteArray> data = source->readData();
    // The file starts with a 512-byte header that the picture data does not include.
    const QByteArray converted = data && data->size() > 512 ? pictDataToPDFData(data->mid(512)) : QByteArray();
    if (converted.isEmpty() || !pdf->writeData(converted)) {
        // After this a source with a cache entry yields null at once on later calls, since this
        // function does not ask for reconversion.
        ZBTempPDFCacheList::invalidateTempFile(source);
        if (!isConvertedPDF(pdf) && pdf->fileSize() == 0)
            pdf->deleteFile();
        return nullptr;
    }
    writePDFConversionInfo(pdf, source, QStringLiteral("com.apple.pict"));
    return pdf;
}
