/*
 * Opens graphics of four kinds and draws their pages into a graphics context. A loader holds the
 * opened document or the encoded image bytes and makes a viewer for a page when it is first asked
 * for; viewers share that data through shared pointers. PostScript and PICT are converted to PDF
 * first and then take the PDF path. ZGraphicsFileLoader chooses the loader from the kind of the
 * UTI and, when destroyed, leaves a PDF loader in a process-wide place for the next one on the
 * same file. The UTI tables are process-wide as well, so registrations change how later files are
 * recognized.
 */
#include "ZBCGLoader.h"

#include "GraphicsContext.h"
#include "ZBAlias.h"
#include "ZBFileTypes.h"
#include "ZBPDFConversion.h"
#include "ZSuiteModules.h"
#include "pdfrender/ZPDFRenderModule.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <mutex>

// Gives the loader and its viewers joint ownership of one document. openPDF makes a handle only
// around an opened document, so code holding a handle uses the document without a null test.
struct ZPDFDocumentHandle {
    std::unique_ptr<ZPDFRenderDocument> document;
};

// The bytes stay encoded and each viewer decodes its own page from them. The count is at least 1
// once openImageSource has succeeded.
struct ZImageSourceHandle {
    QByteArray bytes;
    QByteArray format;
    int count = 0;
};

namespace {
// The PDF library is a module, loaded with the first PDF.
std::shared_ptr<ZPDFDocumentHandle> openPDF(const QString& path, const QByteArray* data)
{
    const auto open = reinterpret_cast<ZBOpenPDFRenderDocumentFn>(
        suiteModuleFunction(ZB_PDF_RENDER_MODULE, "zbOpenPDFRenderDocument"));
    // Without the module function there is no document, and the caller gets null just as for a
    // file that cannot be opened. Callers pass either a path and null data, or an empty path and
    // the data.
    std::unique_ptr<ZPDFRenderDocument> doc(open ? open(&path, data) : nullptr);
    if (!doc)
        return nullptr;
    auto handle = std::make_shared<ZPDFDocumentHandle>();
    handle->document = std::move(doc);
    return handle;
}

std::shared_ptr<ZImageSourceHandle> openImageSource(const QByteArray& bytes, const QByteArray& hint)
{
    if (bytes.isEmpty())
        return nullptr;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // With an empty hint Qt finds the format from the content.
    QImageReader reader(&buffer, hint);
    if (!reader.canRead())
        return nullptr;
    auto handle = std::make_shared<ZImageSourceHandle>();
    handle->bytes = bytes;
    // The format the reader settled on is kept, so that later readers of the same bytes need not
    // rely on the caller's hint.
    handle->format = reader.format();
    // Some formats report 0 or a negative number of images although they can be read; these count
    // as one page.
    handle->count = std::max(1, reader.imageCount());
    return handle;
}

// NaN on either side counts as a difference, even NaN against NaN, so a time that is not a number
// reads as changed.
bool timesDiffer(double a, double b)
{
    return std::isnan(a) || std::isnan(b) || a != b;
}

class ZBPDFViewer : public ZBCGViewer {
public:
    // The page number is compared as 64 bits before it is narrowed to int, so a huge number cannot
    // wrap round to an existing page. A page out of range leaves a null page, and isValidViewer
    // then returns false.
    ZBPDFViewer(std::shared_ptr<ZPDFDocumentHandle> document, uint64_t page)
        : mPDFDocumentRef(std::move(document)),
          mPDFPageRef(mPDFDocumentRef && page < uint64_t(mPDFDocumentRef->document->pageCount())
                          ? mPDFDocumentRef->document->newPage(int(page))
                          : nullptr)
    {
    }
    bool isValidViewer() const override { return mPDFPageRef != nullptr; }
    // PDF units are points, hence 72 per inch. The resolution is written even when there is no
    // page, while the bounds are then set empty and the result is false.
    bool getRawBounds_resolution(QRectF* bounds, QSizeF* resolution) const override
    {
        if (resolution)
            *resolution = QSizeF(72, 72);
        if (!mPDFPageRef) {
            if (bounds)
                *bounds = QRectF();
            return false;
        }
        if (bounds)
            *bounds = QRectF(QPointF(0, 0), mPDFPageRef->pageSize());
        return true;
    }
    bool drawInCG_inRect_trim_params(zkit::ZCGContext* context, const QRectF& rect, const QRectF* trim,
                                     const SDrawParams* params) override
    {
        GraphicsContext* cg = context ? context->cgContext() : nullptr;
        if (!mPDFPageRef || !cg)
            return false;
        zkit::ZCGStateSaver saver(cg);
        const QRectF unit(0, 0, 1, 1);
        QRectF full;
        zkit::clipToTrim(cg, trim ? trim : &unit, &full, rect);
        if (params)
            zkit::applyDrawParams(cg, *params);
        // The page size is the divisor of the scale below, so an empty page has to stop here.
        QRectF box;
        getRawBounds_resolution(&box, nullptr);
        if (box.width() <= 0 || box.height() <= 0)
            return false;
        // Pages are already laid out top-down like our contexts, so no flip is needed.
        cg->translate(full.x(), full.y());
        // The three calls act on a page point in reverse: its box origin moves to zero, then it is
        // scaled, then it moves to the corner of full. A page of 612 x 792 placed in a full of 306
        // x 396 is scaled by 0.5 both ways.
        cg->scale(full.width() / box.width(), full.height() / box.height());
        cg->translate(-box.x(), -box.y());
        if (QPainter* painter = cg->painter()) {
            // Poppler's painter back end replaces the world transform with the page's own, so
            // an axis-aligned placement goes into the view transform, which it leaves alone.
            const QTransform placed = painter->combinedTransform();
            // Window and viewport can express only a shift and a positive scale. Any rotation,
            // shear or mirroring shows in these four numbers and takes the bitmap branch.
            if (placed.m12() == 0 && placed.m21() == 0 && placed.m11() > 0 && placed.m22() > 0) {
                // The viewport takes whole numbers, so a large window is what preserves the scale:
                // 1.23456 becomes a viewport 123456 wide, where a window of 1000 would round it to
                // 1235. The offset is rounded to whole device units.
                constexpr int kWindow = 100000;
                painter->setWorldTransform(QTransform());
                painter->setWindow(0, 0, kWindow, kWindow);
                painter->setViewport(int(std::lround(placed.dx())), int(std::lround(placed.dy())),
                                     int(std::lround(kWindow * placed.m11())),
                                     int(std::lround(kWindow * placed.m22())));
                painter->setViewTransformEnabled(true);
                mPDFPageRef->renderToPainter(painter);
            } else {
                // A turned or mirrored placement cannot go into the view transform: the page
                // goes in as a bitmap at the device's resolution, placed by the world
                // transform like any image.
                const double scale =
                    std::max(std::hypot(placed.m11(), placed.m12()), std::hypot(placed.m21(), placed.m22()));
                // The longer of the two transformed axes sets the resolution. A quarter turn at
                // double size has m11 = 0 and m12 = 2, which gives scale 2 and 144 dpi. A zero or
                // non-finite scale falls back to 72 dpi.
                double dpi = 72.0 * (std::isfinite(scale) && scale > 0 ? scale : 1.0);
                const double pixels = box.width() * box.height() * (dpi / 72.0) * (dpi / 72.0);
                constexpr double kMaxPixels = 40e6;
                // Pixels grow with the square of the resolution, hence the root. A 612 x 792 page
                // at 720 dpi would need about 48.5 million pixels, so it is rendered at about 654
                // dpi.
                if (pixels > kMaxPixels)
                    dpi *= std::sqrt(kMaxPixels / pixels);
                const QImage image = mPDFPageRef->renderToImage(dpi);
                if (!image.isNull()) {
                    painter->setRenderHint(QPainter::SmoothPixmapTransform);
                    // The world transform is untouched in this branch, so the box in page units
                    // lands in the right place whatever the bitmap's resolution.
                    painter->drawImage(box, image);
                }
            }
        } else
            cg->fillRect(box);  // measuring: the page's extent
        ZCGLifeExtender::keepAlive(mPDFDocumentRef);
        return true;
    }

private:
    // Declared before the page because the constructor reads it to make the page, and because
    // members are destroyed in reverse: the page goes before this share of its document.
    std::shared_ptr<ZPDFDocumentHandle> mPDFDocumentRef;
    std::unique_ptr<ZPDFRenderPage> mPDFPageRef;
};

// Decodes its page anew for each question about bounds and each drawing, so a viewer in a loader's
// list holds no pixels, at the cost of repeated decoding.
class ZBCGImageViewer : public ZBCGViewer {
public:
    ZBCGImageViewer(std::shared_ptr<ZImageSourceHandle> source, uint64_t page)
        : mSourceRef(std::move(source)), mImagePageNo0(page)
    {
    }
    QImage newImageRef() const
    {
        if (!mSourceRef)
            return QImage();
        QBuffer buffer;
        buffer.setData(mSourceRef->bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, mSourceRef->format);
        // A fresh reader already stands at the first image, so page 0 needs no jump. This matters
        // for formats that cannot jump and would report failure.
        if (mImagePageNo0 > 0 && !reader.jumpToImage(int(mImagePageNo0)))
            return QImage();
        return reader.read();
    }
    // Judges by the page count without decoding, so a damaged image can be valid here and still
    // fail in getRawBounds_resolution.
    bool isValidViewer() const override { return mSourceRef && int64_t(mImagePageNo0) < mSourceRef->count; }
    bool getRawBounds_resolution(QRectF* bounds, QSizeF* resolution) const override
    {
        const QImage image = newImageRef();
        if (image.isNull())
            return false;
        // Qt gives images without a resolution its own default; such images are 72 dpi here.
        static const int defaultDPM = QImage(1, 1, QImage::Format_ARGB32).dotsPerMeterX();
        // Files keep whole dots per meter, so 72 dpi is stored as 2835 (72.009): a tenth of a
        // dot per inch is as exact as the files are.
        auto dpi = [](int dpm) { return dpm <= 0 || dpm == defaultDPM ? 72.0 : std::round(dpm * 0.0254 * 10) / 10; };
        // 300 dpi stored as 11811 dots per meter comes to 299.9994 and is rounded to 300. A
        // missing or zero value becomes 72, so callers can divide by the resolution.
        if (resolution)
            *resolution = QSizeF(dpi(image.dotsPerMeterX()), dpi(image.dotsPerMeterY()));
        if (bounds)
            *bounds = QRectF(0, 0, image.width(), image.height());
        return true;
    }
    bool drawInCG_inRect_trim_params(zkit::ZCGContext* context, const QRectF& rect, const QRectF* trim,
                                     const SDrawParams* params) override
    {
        GraphicsContext* cg = context ? context->cgContext() : nullptr;
        const QImage image = newImageRef();
        if (image.isNull() || !cg)
            return false;
        zkit::ZCGStateSaver saver(cg);
        QRectF full;
        // The whole image is drawn into full, not into rect; the trimming comes from the clip set
        // here.
        zkit::clipToTrim(cg, trim, &full, rect);
        if (params)
            zkit::applyDrawParams(cg, *params);
        cg->drawImage(full, image);
        return true;
    }

private:
    std::shared_ptr<ZImageSourceHandle> mSourceRef;
    uint64_t mImagePageNo0;
};
}  // namespace

ZBCGViewer::~ZBCGViewer() = default;
bool ZBCGViewer::getRawBounds_resolution(QRectF*, QSizeF*) const
{
    return false;
}
bool ZBCGViewer::drawInCG_inRect_trim_params(zkit::ZCGContext*, const QRectF&, const QRectF*, const SDrawParams*)
{
    return false;
}

// An image of 600 x 300 pixels at 150 per inch is scaled by 72 / 150 = 0.48 to 288 x 144 points.
// On failure the output is left as it was, so callers must check the result.
bool ZBCGViewer::getAdjustedBounds(QRectF* out) const
{
    QRectF raw;
    QSizeF res;
    if (!getRawBounds_resolution(&raw, &res) || res.width() <= 0 || res.height() <= 0)
        return false;
    const double sx = 72.0 / res.width(), sy = 72.0 / res.height();
    *out = QRectF(raw.x() * sx, raw.y() * sy, raw.width() * sx, raw.height() * sy);
    return true;
}

ZBCGLoader::ZBCGLoader(const ZBFileRefPtr& file)
{
    if (file)
        assignDataFile(file);
}

// A derived loader's own handle is already released when this runs. The viewers can still be
// cleared here because each holds its own share of the data.
ZBCGLoader::~ZBCGLoader()
{
    assignDataFile(nullptr);
    clearViewerList();
}

// The date stored here is the baseline for isSourceFileModified. Viewers are not touched: whoever
// assigns another file must also clear the list.
void ZBCGLoader::assignDataFile(const ZBFileRefPtr& file)
{
    if (file) {
        mDataFRef = file;
        mDataFileDate = file->modificationTime();
    } else if (mDataFRef) {
        mDataFRef.reset();
        mDataFileDate = 0;
    }
}

// Ends the life of the pointers that cgViewerAtPage has returned.
void ZBCGLoader::clearViewerList()
{
    mViewerList.clear();
}

bool ZBCGLoader::isSourceFileModified() const
{
    return mDataFRef && timesDiffer(mDataFRef->modificationTime(), mDataFileDate);
}

// A true result tells the derived loader to reopen its data. The test for a change is virtual, so
// a derived class can include other files in it. Without a data file even force returns false.
bool ZBCGLoader::updateLoaderWithForceFlag(bool force)
{
    if (!force && !isSourceFileModified())
        return false;
    if (!mDataFRef)
        return false;
    mDataFileDate = mDataFRef->modificationTime();
    clearViewerList();
    return true;
}

// Viewers are kept by page number. Asking for page 4 first makes five slots, four of them null. A
// failed page is not recorded and is tried again next time. Growing the list moves only the owning
// pointers, so viewers handed out earlier stay where they are.
ZBCGViewer* ZBCGLoader::cgViewerAtPage(uint64_t page)
{
    if (page < mViewerList.size() && mViewerList[page])
        return mViewerList[page].get();
    std::unique_ptr<ZBCGViewer> viewer = newViewerAtPage(page);
    if (!viewer)
        return nullptr;
    if (mViewerList.size() <= page)
        mViewerList.resize(page + 1);
    mViewerList[page] = std::move(viewer);
    return mViewerList[page].get();
}

std::unique_ptr<ZBCGViewer> ZBCGLoader::newViewerAtPage(uint64_t)
{
    return nullptr;
}

ZBPDFLoader::ZBPDFLoader(const ZBFileRefPtr& file) : ZBCGLoader(file)
{
    openFromDataFile();
}

// Data in memory has no file, so updating such a loader returns false unless a file is assigned to
// it.
ZBPDFLoader::ZBPDFLoader(const QByteArray& data) : ZBCGLoader(nullptr)
{
    if (!data.isEmpty())
        mPDFDocumentRef = openPDF(QString(), &data);
}

ZBPDFLoader::~ZBPDFLoader() = default;

// The earlier document is replaced only when the new one opens, so a file that is unreadable for
// the moment does not empty the loader.
void ZBPDFLoader::openFromDataFile()
{
    if (mDataFRef && !mDataFRef->filePath().isEmpty())
        if (auto doc = openPDF(mDataFRef->filePath(), nullptr))
            mPDFDocumentRef = std::move(doc);
}

uint64_t ZBPDFLoader::numberOfPages() const
{
    return mPDFDocumentRef ? uint64_t(mPDFDocumentRef->document->pageCount()) : 0;
}

bool ZBPDFLoader::updateLoaderWithForceFlag(bool force)
{
    if (!mDataFRef)
        return false;
    // The base is asked without force, so it clears the viewers only when the file has changed.
    // Force then applies only to reopening the document.
    const bool changed = ZBCGLoader::updateLoaderWithForceFlag(false);
    if (!force && !changed)
        return false;
    openFromDataFile();
    return true;
}

// A page out of range still gets a viewer, one that reports itself invalid; null means that there
// is no document at all.
std::unique_ptr<ZBCGViewer> ZBPDFLoader::newViewerAtPage(uint64_t page)
{
    if (!mPDFDocumentRef)
        return nullptr;
    return std::make_unique<ZBPDFViewer>(mPDFDocumentRef, page);
}

// The conversion runs before the base class is built, so the base treats the converted PDF as its
// data file. The original is kept apart for loaderSourceFile and for later conversions.
ZBPSLoader::ZBPSLoader(const ZBFileRefPtr& source) : ZBPDFLoader(convertPSToPDF(source, false)), mSourceFRef(source)
{
    if (mDataFRef)
        mConversionSourceDate = conversionSourceDate(mDataFRef);
    // Compares the source with the date recorded for the PDF and converts again if they differ.
    // When there is no converted PDF the recorded date stays 0 and this returns at once.
    updateLoaderWithForceFlag(false);
}

bool ZBPSLoader::isSourceFileModified() const
{
    if (ZBCGLoader::isSourceFileModified())
        return true;
    // A recorded date of 0 means there is nothing to compare with. Otherwise a source time of
    // 1000.7 matches a recorded 1000, as both are cut to whole seconds.
    if (mConversionSourceDate == 0 || !mSourceFRef)
        return false;
    // The record keeps whole seconds (its property-list date form).
    return timesDiffer(std::floor(mSourceFRef->modificationTime()), std::floor(mConversionSourceDate));
}

bool ZBPSLoader::updateLoaderWithForceFlag(bool force)
{
    if (!force && !isSourceFileModified())
        return false;
    // When this conversion fails, the previous PDF, its viewers and the recorded date all stay in
    // use.
    ZBFileRefPtr pdf = convertPSToPDF(mSourceFRef, true);
    if (!pdf)
        return false;
    assignDataFile(pdf);
    clearViewerList();
    // Has to be set before the update below, which comes back to this class's isSourceFileModified
    // and would otherwise compare with the old date.
    mConversionSourceDate = conversionSourceDate(pdf);
    // Force is needed because assignDataFile has just stored the new PDF's date, so nothing looks
    // changed any more.
    ZBPDFLoader::updateLoaderWithForceFlag(true);
    return true;
}

ZBQDPictLoader::ZBQDPictLoader(const ZBFileRefPtr& source) : ZBPDFLoader(convertPICTToPDF(source)), mSourceFRef(source)
{
}

std::unique_ptr<ZBCGLoader> newQDPictLoader(const ZBFileRefPtr& file)
{
    return std::make_unique<ZBQDPictLoader>(file);
}

ZBCGImageLoader::ZBCGImageLoader(const ZBFileRefPtr& file) : ZBCGLoader(file)
{
    if (file)
        if (auto bytes = file->readData())
            mCGImageSourceRef = openImageSource(*bytes, QByteArray());
}

ZBCGImageLoader::ZBCGImageLoader(const QByteArray& data, const QString& typeHint) : ZBCGLoader(nullptr)
{
    const QString ext = extensionForUTI(typeHint);
    // The extension text can list several, separated by spaces; only the first serves as the
    // format name, so "jpg jpeg" would give "jpg".
    mCGImageSourceRef = openImageSource(data, ext.section(' ', 0, 0).toLatin1());
}

ZBCGImageLoader::~ZBCGImageLoader() = default;

uint64_t ZBCGImageLoader::numberOfPages() const
{
    return mCGImageSourceRef ? uint64_t(mCGImageSourceRef->count) : 0;
}

bool ZBCGImageLoader::updateLoaderWithForceFlag(bool force)
{
    if (!mDataFRef)
        return false;
    if (!force && !ZBCGLoader::updateLoaderWithForceFlag(false))
        return false;
    // The new bytes replace the old source only when they can be read as an image; otherwise the
    // loader goes on with what it had.
    if (auto bytes = mDataFRef->readData())
        if (auto source = openImageSource(*bytes, QByteArray()))
            mCGImageSourceRef = std::move(source);
    return true;
}

std::unique_ptr<ZBCGViewer> ZBCGImageLoader::newViewerAtPage(uint64_t page)
{
    if (!mCGImageSourceRef)
        return nullptr;
    return std::make_unique<ZBCGImageViewer>(mCGImageSourceRef, page);
}

namespace {
// Each table stays null until the first registration that needs it, so lookups test the pointer
// first.
struct UTITables {
    std::unique_ptr<QHash<uint32_t, QString>> types;
    std::unique_ptr<QHash<QString, QString>> extensions;
    std::unique_ptr<QHash<QString, QString>> aliases;
};
// Built on first use, so registrations work even from the initializers of other static objects.
UTITables& tables()
{
    static UTITables t;
    return t;
}
}  // namespace

// One call can fill up to three tables; a type of 0 or an empty string skips its table. A later
// registration for the same key replaces the earlier one.
void registerGraphicTypeUTI(uint32_t fileType, const QString& extension, const QString& sourceUTI,
                            const QString& targetUTI)
{
    if (targetUTI.isEmpty())
        return;
    UTITables& t = tables();
    if (fileType) {
        if (!t.types)
            t.types = std::make_unique<QHash<uint32_t, QString>>();
        t.types->insert(fileType, targetUTI);
    }
    if (!extension.isEmpty()) {
        if (!t.extensions)
            t.extensions = std::make_unique<QHash<QString, QString>>();
        // The key is stored as given. graphicsUTIOfFile looks extensions up in lower case, so they
        // must be registered in lower case and without the dot.
        t.extensions->insert(extension, targetUTI);
    }
    if (!sourceUTI.isEmpty()) {
        if (!t.aliases)
            t.aliases = std::make_unique<QHash<QString, QString>>();
        t.aliases->insert(sourceUTI, targetUTI);
    }
}

int graphicsKindOfUTI(const QString& utiIn)
{
    if (utiIn.isEmpty())
        return 0;
    QString uti = utiIn;
    // One step only: with A registered to B and B to C, A is judged as B.
    if (tables().aliases && tables().aliases->contains(uti))
        uti = tables().aliases->value(uti);
    if (uti == QLatin1String("com.adobe.pdf"))
        return 1;
    if (uti == QLatin1String("com.adobe.postscript") || uti == QLatin1String("com.adobe.encapsulated-postscript"))
        return 2;
    if (uti == QLatin1String("com.apple.pict"))
        return 3;
    // What the image readers of this installation can read.
    const QString ext = extensionForUTI(uti).section(' ', 0, 0);
    if (!ext.isEmpty() && QImageReader::supportedImageFormats().contains(ext.toLatin1()))
        return 4;
    return 0;
}

// The first candidate with a known graphics kind wins, registered extensions before registered
// types and both before the general lookups. A missing table entry yields an empty string, which
// has kind 0 and lets the search go on.
QString graphicsUTIForType(uint32_t fileType, const QString& extension)
{
    UTITables& t = tables();
    QString uti;
    if (t.extensions && !extension.isEmpty() && graphicsKindOfUTI(uti = t.extensions->value(extension)))
        return uti;
    if (fileType && t.types && graphicsKindOfUTI(uti = t.types->value(fileType)))
        return uti;
    // This type is tried before the general extension lookup, so a PICT file with a misleading
    // extension is still taken for PICT unless a registration matched first.
    const uint32_t pict = 0x50494354;
    if (fileType == pict && graphicsKindOfUTI(uti = utiForOSType(pict)))
        return uti;
    if (graphicsKindOfUTI(uti = utiForExtension(extension)))
        return uti;
    if (graphicsKindOfUTI(uti = utiForOSType(fileType)))
        return uti;
    return QString();
}

QString graphicsUTIOfFile(const ZBFileRefPtr& fileIn)
{
    ZBFileRefPtr file = fileIn ? ZBAlias::resolveAliasFRef(fileIn) : nullptr;
    uint32_t creator = 0, type = 0;
    if (!file || !file->getHFSSign_hfsType(&creator, &type))
        return QString();
    const QString name = file->fileName();
    const int dot = name.lastIndexOf('.');
    // A dot at the very start makes no extension: "photo.JPG" gives "jpg", ".hidden" gives none.
    QString uti = graphicsUTIForType(type, dot > 0 ? name.mid(dot + 1).toLower() : QString());
    if (uti.isEmpty()) {
        uti = contentTypeOfFileRef(file);
        if (!graphicsKindOfUTI(uti))
            uti.clear();
    }
    return uti;
}

namespace {
// The PDF loader of the last file loader to go, kept for the next one on the same file:
// reading a graphic's type, then its size, then drawing it first each ask for a loader, and
// one opening of the document serves all three. One loader only, so that a document of many
// large graphics does not hold them all before each is drawn.
struct SKeptLoader {
    // Guards the three members below. They are set together, and path is cleared when the loader
    // is taken out.
    std::mutex lock;
    QString path;
    QString uti;
    std::unique_ptr<ZBCGLoader> loader;
};

SKeptLoader& keptLoader()
{
    static SKeptLoader kept;
    return kept;
}

// An empty key means that the loader is not to be kept. The destructor and loader() both use it,
// so only PDF loaders are stored and searched for.
QString keptLoaderKey(const ZBFileRefPtr& file, const QString& uti)
{
    return file && graphicsKindOfUTI(uti) == 1 ? file->filePath() : QString();
}
}  // namespace

// An alias that cannot be resolved leaves the file as passed. The caller's UTI is used only if it
// names a known graphics kind; otherwise the type is worked out from the file.
ZGraphicsFileLoader::ZGraphicsFileLoader(const ZBFileRefPtr& file, const QString& uti)
    : mFile(file ? ZBAlias::resolveAliasFRef(file) : nullptr)
{
    if (!mFile)
        mFile = file;
    mUTI = graphicsKindOfUTI(uti) ? uti : graphicsUTIOfFile(file);
}

ZGraphicsFileLoader::~ZGraphicsFileLoader()
{
    const QString path = keptLoaderKey(mFile, mUTI);
    if (!mLoader || path.isEmpty())
        return;
    // Declared before the guard, so it is destroyed after the guard: the loader pushed out closes
    // its document when the lock is already released.
    std::unique_ptr<ZBCGLoader> previous;
    SKeptLoader& kept = keptLoader();
    std::lock_guard<std::mutex> guard(kept.lock);
    previous = std::move(kept.loader);
    kept.path = path;
    kept.uti = mUTI;
    kept.loader = std::move(mLoader);
}

ZBCGLoader* ZGraphicsFileLoader::loader()
{
    if (mLoader)
        return mLoader.get();
    if (mUTI.isEmpty())
        return nullptr;
    if (const QString path = keptLoaderKey(mFile, mUTI); !path.isEmpty()) {
        std::unique_ptr<ZBCGLoader> reused;
        SKeptLoader& kept = keptLoader();
        {
            std::lock_guard<std::mutex> guard(kept.lock);
            if (kept.loader && kept.path == path && kept.uti == mUTI) {
                // Moved out and not shared, so a loader has one user at a time, and a second
                // request for the same file meanwhile opens its own.
                reused = std::move(kept.loader);
                kept.path.clear();
            }
        }
        // A file rewritten since is opened afresh.
        if (reused && !reused->isSourceFileModified()) {
            mLoader = std::move(reused);
            return mLoader.get();
        }
    }
    switch (graphicsKindOfUTI(mUTI)) {
    case 1: mLoader = std::make_unique<ZBPDFLoader>(mFile); break;
    case 2: mLoader = std::make_unique<ZBPSLoader>(mFile); break;
    case 3: mLoader = newQDPictLoader(mFile); break;
    case 4: mLoader = std::make_unique<ZBCGImageLoader>(mFile); break;
    default: break;
    }
    // Clearing the UTI makes later calls return null at once.
    if (!mLoader)
        mUTI.clear();
    return mLoader.get();
}

// Once the loader is handed over, the destructor has nothing to keep, and another call to loader()
// would make a new one.
std::unique_ptr<ZBCGLoader> ZGraphicsFileLoader::takeLoader()
{
    loader();
    return std::move(mLoader);
}

bool ZGraphicsFileLoader::isValid()
{
    ZBCGLoader* l = loader();
    ZBCGViewer* v = l ? l->cgViewerAtPage(0) : nullptr;
    return v && v->isValidViewer();
}

bool ZGraphicsFileLoader::getRawBounds(uint64_t page, QRectF* bounds, QSizeF* resolution)
{
    ZBCGLoader* l = loader();
    ZBCGViewer* v = l ? l->cgViewerAtPage(page) : nullptr;
    if (!v) {
        if (bounds)
            *bounds = QRectF();
        if (resolution)
            *resolution = QSizeF(0, 0);
        return false;
    }
    return v->getRawBounds_resolution(bounds, resolution);
}

ZBFileRefPtr ZGraphicsFileLoader::dataFile()
{
    ZBCGLoader* l = loader();
    return l ? l->loaderDataFile() : nullptr;
}

// PDF and bitmaps are answered from the UTI alone. For PostScript and PICT the data file is
// needed, so a first call may build the loader and run the conversion. The kind is read beforehand
// because loader() can clear the UTI.
uint32_t ZGraphicsFileLoader::sourceFlags()
{
    const int kind = graphicsKindOfUTI(mUTI);
    if (kind == 1)
        return 6;
    if (kind != 2 && kind != 3)
        return 0;
    ZBFileRefPtr data = dataFile();
    // True without a data file, when the data file is the source itself, or when isConvertedPDF
    // recognizes it; a PDF from elsewhere gets the other value.
    const bool plain = !data || (mFile && data->isEqualToFileRef(*mFile)) || isConvertedPDF(data);
    if (kind == 2)
        return plain ? 3 : 7;
    return plain ? 2 : 14;
}
