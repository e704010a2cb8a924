// Books of graphics files (PDF, PostScript, EPS, PICT and bitmap images): one page per page
// of the file's graphics loader; the opening of any file as a book; and DVI files seen as
// graphics (a loader whose viewers draw DVI pages), for inclusions and backgrounds.
#pragma once

#include "ZBCGLoader.h"
#include "ZBookInterfaces.h"

#include <memory>

class ZDVIBook;

// A book file over a graphics loader.
class ZCGBookFile : public ZBookFile {
public:
    ZCGBookFile(std::shared_ptr<ZBFileRef> file, std::unique_ptr<ZBCGLoader> loader);
    ~ZCGBookFile() override;

    // The file the loader draws (a converted PDF, say); the file itself without a loader.
    std::shared_ptr<ZBFileRef> dataFileRef() const override;
    // Whether the loader changed on an update that is not forced.
    bool reloadContents() override;
    ZBCGLoader* loader() const { return mLoader.get(); }

private:
    std::unique_ptr<ZBCGLoader> mLoader;
};

class ZBCGViewerPage : public ZBBookPage {
public:
    ZBCGViewerPage(ZBook* book, ZCGBookFile* bookFile, uint64_t pageNo);
    void drawInCG(GraphicsContext& context) override;
    QRectF pageBounds() override;
    uint64_t pageNo() const { return mPageNo; }

private:
    ZCGBookFile* mBookFile;
    uint64_t mPageNo;
};

// The pages are the 'PICT' resources of the file's resource fork, in index order.
class ZBQDPicsLoader : public ZBCGLoader {
public:
    explicit ZBQDPicsLoader(const ZBFileRefPtr& file);
    uint64_t numberOfPages() const override;
    std::unique_ptr<ZBCGViewer> newViewerAtPage(uint64_t page) override;

private:
    mutable int64_t mCachedNumPages = -1;
};

// One page: the 'PICT' resource of the name in the file's resource fork.
class ZBResPictLoader : public ZBCGLoader {
public:
    ZBResPictLoader(const ZBFileRefPtr& file, const QString& resName);
    uint64_t numberOfPages() const override { return 1; }
    std::unique_ptr<ZBCGViewer> newViewerAtPage(uint64_t page) override;

private:
    QString mResName;
};

// A viewer of PICT data; null when the picture cannot be drawn.
std::unique_ptr<ZBCGViewer> pictViewerForData(const QByteArray& data);

class ZBDVILoader : public ZBCGLoader {
public:
    ZBDVILoader(const ZBFileRefPtr& file, std::unique_ptr<ZDVIBook> book);
    ~ZBDVILoader() override;
    uint64_t numberOfPages() const override;
    std::unique_ptr<ZBCGViewer> newViewerAtPage(uint64_t page) override;
    ZDVIBook* dviBook() const { return mDVIBook.get(); }

private:
    std::unique_ptr<ZDVIBook> mDVIBook;
};

class ZBDVIViewer : public ZBCGViewer {
public:
    ZBDVIViewer(ZDVIBook* book, uint64_t page);
    bool isValidViewer() const override { return mDVIBook != nullptr; }
    bool getRawBounds_resolution(QRectF* bounds, QSizeF* resolution) const override;
    bool drawInCG_inRect_trim_params(zkit::ZCGContext* context, const QRectF& rect, const QRectF* trim,
                                     const SDrawParams* params) override;

private:
    ZDVIBook* mDVIBook;
    uint64_t mImagePageNo0;
};

// A DVI file as a graphic; null when it cannot be read or is nested five deep already.
std::unique_ptr<ZBDVILoader> newDVILoaderForFile(const ZBFileRefPtr& file);

// The book of a graphics file; null when it has no pages. The replacement is set when the
// book shows another file that the caller is to take as the document's file.
std::unique_ptr<ZBook> openGraphicBook(const ZBFileRefPtr& file, ZBFileRefPtr* replacement);
// A DVI book for a DVI file, else the graphic book; null when neither reads.
std::unique_ptr<ZBook> openBook(const ZBFileRefPtr& file, ZBFileRefPtr* replacement);
