// PostScript and EPS graphics are drawn through a PDF made from them: a PDF beside the
// source when one can be made there (so TeX can use it too), else a temporary one. The PDF's
// resource fork records which source it was made from and when.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"

#include <QStringList>

#include <optional>

class ZBTempPDFCacheList {
public:
    // 0 failure, 1 an empty PDF is ready to be filled, 2 an existing PDF is used unchanged.
    static int findPDFOrCreateEmptyFileForSrc_pdf_reconvert(const ZBFileRefPtr& source, ZBFileRefPtr* pdf,
                                                            bool reconvert);
    static void invalidateTempFile(const ZBFileRefPtr& source);
    static bool isConvertedTempFile(const ZBFileRefPtr& file);

    int find_TempPDFForSrc_pdf(const ZBFileRefPtr& source, ZBFileRefPtr* pdf) const;
    ZBFileRefPtr create_TempFileForSrc_index(const ZBFileRefPtr& source, int index);

private:
    struct Entry {
        ZBFileRefPtr src, pdf;
    };
    std::vector<Entry> mInfoList;
};

bool isConvertedPDF(const ZBFileRefPtr& file);
void setGhostscriptPath(const QString& path);
// How long one conversion may run before Ghostscript is stopped: 120 seconds unless set
// (tests set it low).
void setGhostscriptTimeLimit(double seconds);
double ghostscriptTimeLimit();
ZBFileRefPtr convertPSToPDF(const ZBFileRefPtr& source, bool reconvert);
// Only pictures made of bitmaps convert (see ZPictDecoder.h).
ZBFileRefPtr convertPICTToPDF(const ZBFileRefPtr& source);
// The Ghostscript size arguments from the head of a PostScript file; nullopt when the box
// it gives has no area (such a file is not converted), an empty list without a box.
std::optional<QStringList> psPageSizeArguments(const QByteArray& head);
void writePDFConversionInfo(const ZBFileRefPtr& pdf, const ZBFileRefPtr& source, const QString& sourceUTI);
std::optional<PlistDict> readPDFConversionInfo(const ZBFileRefPtr& pdf);
double conversionSourceDate(const ZBFileRefPtr& pdf);
