/*
 * Presents graphics files as books and DVI documents as graphics. Opening tries DVI first, then
 * wraps a graphics loader in a book file and adds one page for each page the loader counts. A page
 * draws by asking that loader for the viewer of its page number and giving it a target rectangle.
 * PICT resources are converted to PDF data before they get a viewer, while a DVI viewer draws a
 * page of the book its loader owns. Pages and DVI viewers hold plain pointers to the book file and
 * the DVI book, so these must outlive them.
 */
#include "ZCGBook.h"

#include "GraphicsContext.h"
#include "ZBDVIPage.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZErrorBook.h"
#include "ZKitCGContext.h"
#include "ZPictDecoder.h"
#include "ZResourceFork.h"

#include <QPaintDevice>
#include <QPainter>

namespace {

constexpr uint32_t kPICTType = 0x50494354;  // 'PICT'

}  // namespace

// ---- ZCGBookFile

ZCGBookFile::ZCGBookFile(std::shared_ptr<ZBFileRef> file, std::unique_ptr<ZBCGLoader> loader)
    : ZBookFile(std::move(file)), mLoader(std::move(loader))
{
}

ZCGBookFile::~ZCGBookFile() = default;

std::shared_ptr<ZBFileRef> ZCGBookFile::dataFileRef() const
{
    if (mLoader)
        if (ZBFileRefPtr data = mLoader->loaderDataFile())
            return data;
    return mFileRef;
}

bool ZCGBookFile::reloadContents()
{
    return mLoader && mLoader->updateLoaderWithForceFlag(false);
}

// ---- ZBCGViewerPage

ZBCGViewerPage::ZBCGViewerPage(ZBook* book, ZCGBookFile* bookFile, uint64_t pageNo)
    : ZBBookPage(book), mBookFile(bookFile), mPageNo(pageNo)
{
}

void ZBCGViewerPage::drawInCG(GraphicsContext& context)
{
    if (!context.painter())
        return;
    GraphicsStateSaver saved(context);
    const double scale = mBook ? mBook->vertScale() : 1.0;
    context.scale(scale, scale);
    const QRectF bounds = pageBounds();
    // The target starts at the origin wherever the bounds start, and only its height takes the
    // page's ratio: bounds of 612 by 792 with a ratio of 1.5 give 612 by 1188.
    const QRectF target(0, 0, bounds.width(), bounds.height() * mVertScaleRatio);
    ZBCGLoader* loader = mBookFile ? mBookFile->loader() : nullptr;
    // A page without bounds has an empty target, which intersects nothing, so it draws nothing.
    if (context.clipBoundingBox().intersects(target) && loader) {
        if (ZBCGViewer* viewer = loader->cgViewerAtPage(mPageNo)) {
            zkit::ZCGContext kitContext(&context);
            SDrawParams params;
            params.alpha = mBook ? mBook->drawAlpha() : 1.0;
            params.darken = bookPageStatForMask(kBookPageBackgroundDrawn);
            viewer->drawInCG_inRect_trim_params(&kitContext, target, nullptr, &params);
        }
    }
}

QRectF ZBCGViewerPage::pageBounds()
{
    ZBCGLoader* loader = mBookFile ? mBookFile->loader() : nullptr;
    ZBCGViewer* viewer = loader ? loader->cgViewerAtPage(mPageNo) : nullptr;
    QRectF bounds;
    if (!viewer || !viewer->getAdjustedBounds(&bounds))
        return QRectF();
    return bounds;
}

// ---- pictures of resource forks

std::unique_ptr<ZBCGViewer> pictViewerForData(const QByteArray& data)
{
    const QByteArray pdf = pictDataToPDFData(data);
    if (pdf.isEmpty())
        return nullptr;
    // This loader ends with the function, so the viewer it returns has to work without it.
    ZBPDFLoader loader(pdf);
    return loader.newViewerAtPage(0);
}

ZBQDPicsLoader::ZBQDPicsLoader(const ZBFileRefPtr& file) : ZBCGLoader(file) {}

uint64_t ZBQDPicsLoader::numberOfPages() const
{
    if (mCachedNumPages < 0) {
        // Zero is stored before the fork is tried, so a file without a readable fork is remembered
        // as having no pages and is not opened again. Only -1 means "not counted yet".
        mCachedNumPages = 0;
        if (mDataFRef && mDataFRef->hasResFork()) {
            StResourceFile open(mDataFRef, 1);
            if (open.isOpen())
                mCachedNumPages = countResourcesOfType(kPICTType);
        }
    }
    return uint64_t(mCachedNumPages);
}

std::unique_ptr<ZBCGViewer> ZBQDPicsLoader::newViewerAtPage(uint64_t page)
{
    if (!mDataFRef || page >= numberOfPages())
        return nullptr;
    // The resource calls below name no file: they depend on the fork opened here, which must stay
    // open until the data has been read.
    StResourceFile open(mDataFRef, 1);
    if (!open.isOpen())
        return nullptr;
    int16_t id = 0;
    QByteArray name;
    // Resource indexes start at 1 and pages at 0, so page 0 is index 1. The index gives the id,
    // and the id then gives the data.
    if (!getIndexedResourceInfo(kPICTType, int(page) + 1, &id, &name))
        return nullptr;
    const std::optional<QByteArray> data = getResourceData(kPICTType, id);
    return data ? pictViewerForData(*data) : nullptr;
}

ZBResPictLoader::ZBResPictLoader(const ZBFileRefPtr& file, const QString& resName) : ZBCGLoader(file), mResName(resName)
{
}

std::unique_ptr<ZBCGViewer> ZBResPictLoader::newViewerAtPage(uint64_t /*page*/)
{
    if (!mDataFRef || mResName.isEmpty())
        return nullptr;
    StResourceFile open(mDataFRef, 1);
    if (!open.isOpen())
        return nullptr;
    const std::optional<QByteArray> data = readNamedResourceData(kPICTType, mResName.toLocal8Bit());
    return data ? pictViewerForData(*data) : nullptr;
}

// ---- DVI files as graphics

ZBDVILoader::ZBDVILoader(const ZBFileRefPtr& file, std::unique_ptr<ZDVIBook> book)
    : ZBCGLoader(file), mDVIBook(std::move(book))
{
    setLoaderFlags(loaderFlags() | kLoaderFlagNoBitmapCache);
}

ZBDVILoader::~ZBDVILoader()
{
    // The viewers point to the DVI book without owning it. Members are destroyed before the base
    // class's part, so viewers still listed there would otherwise outlive the book.
    clearViewerList();
}

uint64_t ZBDVILoader::numberOfPages() const
{
    return mDVIBook ? mDVIBook->pageCount() : 0;
}

std::unique_ptr<ZBCGViewer> ZBDVILoader::newViewerAtPage(uint64_t page)
{
    // The page number is not checked here; if the book has no such page, the viewer's drawing
    // returns false.
    return std::make_unique<ZBDVIViewer>(mDVIBook.get(), page);
}

ZBDVIViewer::ZBDVIViewer(ZDVIBook* book, uint64_t page) : mDVIBook(book), mImagePageNo0(page) {}

bool ZBDVIViewer::getRawBounds_resolution(QRectF* bounds, QSizeF* resolution) const
{
    if (!mDVIBook)
        return false;
    // The same union frame is reported whatever the page number, moved by 72 units, which is one
    // inch at the resolution given below.
    if (bounds)
        *bounds = mDVIBook->unionPageFrame().translated(72, 72);
    if (resolution)
        *resolution = QSizeF(72, 72);
    return true;
}

// Maps the book's union frame onto the target rectangle and lets the page draw itself there. False
// means that nothing was drawn, for want of a page, a painter or a frame with an area.
bool ZBDVIViewer::drawInCG_inRect_trim_params(zkit::ZCGContext* context, const QRectF& rect, const QRectF* trim,
                                              const SDrawParams* params)
{
    ZBBookPage* page = mDVIBook ? mDVIBook->pageAtIndex(mImagePageNo0, false) : nullptr;
    GraphicsContext* graphics = context ? context->cgContext() : nullptr;
    QPainter* painter = graphics ? graphics->painter() : nullptr;
    if (!page || !painter)
        return false;
    QRectF dest = rect;
    if (trim && trim->width() > 0 && trim->height() > 0) {
        // The trim is in fractions of the whole picture, and the destination grows until the
        // trimmed part fills the rectangle. For a rectangle 100 wide at 0 and a trim from 0.25
        // with width 0.5, kx is 200 and the picture runs from -50 to 150.
        const double kx = dest.width() / trim->width(), ky = dest.height() / trim->height();
        dest = QRectF(dest.x() - trim->x() * kx, dest.y() - trim->y() * ky, kx, ky);
    }
    const QRectF f = mDVIBook->unionPageFrame();
    // The scale below divides by both sides of this frame.
    if (f.width() <= 0 || f.height() <= 0)
        return false;
    GraphicsStateSaver saved(graphics);
    if (params) {
        // The factor multiplies the opacity already set, so a graphic inside a half transparent
        // one fades further.
        painter->setOpacity(painter->opacity() * params->alpha);
        if (params->darken)
            painter->setCompositionMode(QPainter::CompositionMode_Darken);
    }
    // The clip is the rectangle asked for, not the enlarged destination; this is what hides the
    // trimmed parts.
    painter->setClipRect(rect, Qt::IntersectClip);
    graphics->translate(dest.x(), dest.y());
    graphics->scale(dest.width() / f.width(), dest.height() / f.height());
    // The page draws its own frame at the origin: place that frame inside the union.
    const QRectF own = page->pageFrame();
    graphics->translate(own.x() - f.x(), own.y() - f.y());
    page->drawInCG(*graphics);
    return true;
}

std::unique_ptr<ZBDVILoader> newDVILoaderForFile(const ZBFileRefPtr& file)
{
    std::unique_ptr<ZDVIBook> book = openDVIBookForInclusion(file);
    if (!book)
        return nullptr;
    return std::make_unique<ZBDVILoader>(file, std::move(book));
}

// ---- opening files as books

std::unique_ptr<ZBook> openGraphicBook(const ZBFileRefPtr& file, ZBFileRefPtr* replacement)
{
    ZGraphicsFileLoader fileLoader(file);
    std::unique_ptr<ZBCGLoader> loader = fileLoader.takeLoader();
    std::unique_ptr<ZCGBookFile> bookFile;
    if (loader) {
        // A picture drawn from another file that is no converted PDF: that file is the book's.
        if (fileLoader.sourceFlags() & 8) {
            // The file is fetched before the loader moves into the book file, since the caller
            // needs it too.
            ZBFileRefPtr data = loader->loaderDataFile();
            bookFile = std::make_unique<ZCGBookFile>(data, std::move(loader));
            if (replacement)
                *replacement = data;
        } else {
            bookFile = std::make_unique<ZCGBookFile>(file, std::move(loader));
        }
    } else {
        // Without a loader for its data, the file may still hold pictures in its resource fork.
        bookFile = std::make_unique<ZCGBookFile>(file, std::make_unique<ZBQDPicsLoader>(file));
    }
    const uint64_t count = bookFile->loader()->numberOfPages();
    if (count == 0) {
        // No book results, so the caller must not be left with a file to switch to.
        if (replacement)
            replacement->reset();
        return nullptr;
    }
    // The pages need the book file after its ownership has passed to the book, so a plain pointer
    // is kept.
    ZCGBookFile* rawFile = bookFile.get();
    auto book = std::make_unique<ZBook>(std::move(bookFile));
    StErrorBook current(book.get());
    for (uint64_t i = 0; i < count; ++i)
        book->addPage(std::make_unique<ZBCGViewerPage>(book.get(), rawFile, i));
    return book;
}

std::unique_ptr<ZBook> openBook(const ZBFileRefPtr& file, ZBFileRefPtr* replacement)
{
    if (replacement)
        replacement->reset();
    if (!file)
        return nullptr;
    bool isDVI = false;
    std::unique_ptr<ZDVIBook> dvi = openDVIBook(file, &isDVI);
    // A file recognised as DVI is never tried as a picture: if its pages could not be read, the
    // null book is returned as it is.
    if (isDVI)
        return dvi;
    return openGraphicBook(file, replacement);
}
