/*
 * Opens a DVI book from a file or from bytes in memory and answers questions about its pages. The
 * document owns the book, and the per-page calls go through one lookup whose null result they turn
 * into an empty value or no drawing. Pages are laid out in points, 72 to the inch, and a render
 * scales them to pixels. Link areas exist only after a draw, so asking for links may run one that
 * paints nothing.
 */
#include "DVIDocument.h"

#include "GraphicsContext.h"
#include "ZBDVIPage.h"
#include "ZBFileRef.h"
#include "ZBTeXFontCollection.h"
#include "ZBoxRegion.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZTFMFinders.h"

#include <QColor>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// An image past this many pixels (a gigabyte of ARGB) is refused rather than tried.
constexpr double kMaxImagePixels = double(1 << 28);

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

std::unique_ptr<DVIDocument> DVIDocument::openFile(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        setError(error, QStringLiteral("No file at %1.").arg(path));
        return nullptr;
    }
    if (!info.isReadable()) {
        setError(error, QStringLiteral("%1 cannot be read.").arg(path));
        return nullptr;
    }
    bool isDVI = false;
    // isDVI is filled in even when no book comes back, which lets the message below tell a damaged
    // DVI file from some other kind of file.
    std::unique_ptr<ZDVIBook> book = openDVIBook(ZBFileRef::fileRefWithPath(info.absoluteFilePath()), &isDVI);
    if (!book) {
        setError(error, isDVI ? QStringLiteral("%1 is damaged: its pages cannot be read.").arg(path)
                              : QStringLiteral("%1 is not a DVI file.").arg(path));
        return nullptr;
    }
    return std::make_unique<DVIDocument>(std::move(book));
}

std::unique_ptr<DVIDocument> DVIDocument::openData(const QByteArray& data, QString* error, const QString& path)
{
    // Stays null when no path is given. A given path is made absolute, so that a later change of
    // the working directory does not matter.
    std::shared_ptr<ZBFileRef> file;
    if (!path.isEmpty())
        file = ZBFileRef::fileRefWithPath(QFileInfo(path).absoluteFilePath());
    auto book = std::make_unique<ZDVIBook>(std::make_unique<ZDVIDataBookFile>(data, std::move(file)));
    if (!book->preScanPages()) {
        setError(error, QStringLiteral("The data is not a readable DVI file."));
        return nullptr;
    }
    return std::make_unique<DVIDocument>(std::move(book));
}

DVIDocument::DVIDocument(std::unique_ptr<ZDVIBook> book) : mBook(std::move(book)) {}

// Defined here, where ZDVIBook is a complete type, as std::unique_ptr needs in order to delete the
// book.
DVIDocument::~DVIDocument() = default;

uint64_t DVIDocument::pageCount() const
{
    return mBook->pageCount();
}

ZBDVIPage* DVIDocument::page(uint64_t index)
{
    ZBBookPage* p = mBook->pageAtIndex(index, false);
    // The cast is not checked at run time, so it relies on the book's DVI pages being ZBDVIPage
    // objects.
    return p ? static_cast<ZBDVIPage*>(p->asDVI()) : nullptr;
}

int64_t DVIDocument::pageNumber(uint64_t index)
{
    ZBDVIPage* p = page(index);
    // 0 also stands for a missing page, so it does not prove that the page exists.
    return p ? p->pageNo() : 0;
}

QSizeF DVIDocument::pageSize(uint64_t index)
{
    ZBDVIPage* p = page(index);
    return p ? p->pageFrame().size() : QSizeF();
}

QPointF DVIDocument::pageOrigin(uint64_t index)
{
    ZBDVIPage* p = page(index);
    return p ? p->pageFrame().topLeft() : QPointF();
}

QImage DVIDocument::renderPage(uint64_t index, double dpi)
{
    ZBDVIPage* p = page(index);
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!p || !(dpi > 0))
        return {};
    const QSizeF size = p->pageFrame().size();
    const double k = dpi / 72.0;
    // Rounding up keeps a partly covered last row or column: 595.28 points at 72 dpi give 596
    // pixels. The minimum of 1 lets an empty frame still produce an image.
    const double w = std::max(1.0, std::ceil(size.width() * k)), h = std::max(1.0, std::ceil(size.height() * k));
    // Tested on doubles, before the conversion to int. Both sides are at least 1, so a product
    // within 2^28 means that each side fits an int. A page of 612 by 792 points passes at 1000 dpi
    // with 93.5 million pixels and is refused at 2000 dpi with 374 million.
    if (!(w * h <= kMaxImagePixels))
        return {};
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    const std::optional<ZColor> colour = p->pageColor();
    image.fill(
        colour ? QColor::fromRgbF(float(colour->red), float(colour->green), float(colour->blue), float(colour->alpha))
               : QColor(Qt::white));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    PainterGraphicsContext context(&painter);
    context.scale(k, k);
    p->drawInCG(context);
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

void DVIDocument::drawPage(uint64_t index, GraphicsContext& context)
{
    ZBDVIPage* p = page(index);
    if (!p || !context.painter())
        return;
    // The frame itself is not used. The call comes before the draw, as it does in renderPage and
    // pageLinks, and that order should be kept.
    p->pageFrame();
    GraphicsStateSaver saved(context);
    p->drawInCG(context);
}

QString DVIDocument::pageText(uint64_t index)
{
    ZBDVIPage* p = page(index);
    return p ? p->textWithRange_space({0, NSNotFound}, true) : QString();
}

std::vector<DVILink> DVIDocument::pageLinks(uint64_t index)
{
    std::vector<DVILink> links;
    ZBDVIPage* p = page(index);
    if (!p)
        return links;
    // The regions are made by a draw at the book's scale: one into the measuring context
    // makes them without painting the page.
    ZBoxRgnList* regions = p->linkRgnList();
    // The draw is skipped when the regions were already made at the book's current scale. The list
    // pointer is fetched before the draw and read after it.
    if (p->spclInfo().linkRegionScale != mBook->vertScale()) {
        p->pageFrame();
        MeasuringGraphicsContext context;
        p->drawInCG(context);
    }
    // A link without a target still gets an entry, so positions in the result match the region
    // indexes. A link that covers several boxes, such as one running over two lines, gets one
    // rectangle for each.
    for (uint64_t i = 0; i < regions->count(); ++i) {
        DVILink link;
        if (std::optional<QByteArray> target = p->linkURLStringAtIndex(int64_t(i)))
            link.target = *target;
        if (const ZBoxRegion* region = regions->regionAtIndex(i))
            for (uint64_t k = 0; k < region->count(); ++k)
                link.rects.push_back(region->boundsAtIndex(k));
        links.push_back(std::move(link));
    }
    return links;
}

void setUpDVIFonts(const QString& resourceFolder, const QString& defaultPrefsFolder)
{
    static std::once_flag once;
    // Only the first call that completes takes effect; later calls return without looking at their
    // folders. If the setup throws, the next call tries again.
    std::call_once(once, [&] {
        setupTFMFindersWithDefaultPrefs(resourceFolder, defaultPrefsFolder);
        installTeXFontCollectionLookup();
    });
}
