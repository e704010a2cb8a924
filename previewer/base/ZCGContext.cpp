/*
 * Gives drawing code one handle, mCGContext, to a QPainter that the base class borrows and the
 * bitmap and PDF contexts own. A PDF context starts its painter with the first page, then expects
 * beginPage and endPage in pairs until close ends the painter. ZCGOnePage makes that pairing by
 * scope and links the open scopes through gInnermostPage. The state saver likewise restores in its
 * destructor what its constructor saved.
 */
#include "ZCGContext.h"

#include "ZMutableData.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

ZCGContext::~ZCGContext() = default;

QTransform ZCGContext::getCTM() const
{
    return mCGContext ? mCGContext->transform() : QTransform();
}

void ZCGContext::flipVertically(double height)
{
    flipContextForPageHeight(mCGContext, height);
}

bool ZCGContext::clipIntersectsRect(const QRectF& rect) const
{
    if (!mCGContext)
        return true;
    // Stays null without clipping or a device, and a null rectangle intersects nothing.
    QRectF clip;
    if (mCGContext->hasClipping()) {
        clip = mCGContext->clipBoundingRect();
    } else if (QPaintDevice* device = mCGContext->device()) {
        // The device size is in device coordinates, while the clip bounds and the argument are in
        // logical ones, hence the inverse. Under a scale of 2, a 200 by 100 device gives a clip of
        // 100 by 50.
        clip = mCGContext->transform().inverted().mapRect(
            QRectF(0, 0, device->width(), device->height()));
    }
    return clip.intersects(rect.normalized());
}

void flipContextForPageHeight(QPainter* context, double height)
{
    // Maps y to height - y ahead of the existing transform: with height 792, y = 0 lands at 792
    // and y = 792 at 0.
    if (context)
        context->setTransform(QTransform(1, 0, 0, -1, 0, height), true);
}

// ---- ZBitmapContext

ZBitmapContext::ZBitmapContext() = default;

ZBitmapContext::~ZBitmapContext()
{
    // The painter has to end before the image it draws on is destroyed.
    mPainter.reset();
}

bool ZBitmapContext::create(int width, int height)
{
    // The old painter goes before its image is replaced, and the handle is cleared so that a
    // failed creation leaves no dangling pointer.
    mPainter.reset();
    mCGContext = nullptr;
    auto image = std::make_unique<QImage>(width > 0 ? width : 1, height > 0 ? height : 1,
                                          QImage::Format_ARGB32_Premultiplied);
    if (image->isNull()) {
        mImage.reset();
        return false;
    }
    // A new QImage has uninitialised pixels.
    image->fill(Qt::transparent);
    mImage = std::move(image);
    mPainter = std::make_unique<QPainter>(mImage.get());
    mPainter->setRenderHint(QPainter::Antialiasing, true);
    mCGContext = mPainter.get();
    return true;
}

int ZBitmapContext::pixelWidth() const { return mImage ? mImage->width() : 0; }
int ZBitmapContext::pixelHeight() const { return mImage ? mImage->height() : 0; }

QImage ZBitmapContext::createImage() const
{
    return mImage ? mImage->copy() : QImage();
}

void ZBitmapContext::fillWithWhite()
{
    if (!mPainter)
        return;
    mPainter->save();
    // Transform and clip are lifted so that the whole bitmap is covered, and Source mode replaces
    // pixels instead of blending; restore() brings the caller's state back.
    mPainter->resetTransform();
    mPainter->setClipping(false);
    mPainter->setCompositionMode(QPainter::CompositionMode_Source);
    mPainter->fillRect(QRectF(0, 0, mImage->width(), mImage->height()), QColor::fromRgbF(1, 1, 1, 1));
    mPainter->restore();
}

// ---- ZPDFContext

ZPDFContext::ZPDFContext(QPdfWriter* writer) : mWriter(writer)
{
    // At 72 dots per inch one painter unit is one point, the unit of the page layout.
    if (mWriter)
        mWriter->setResolution(72);
}

ZPDFContext::~ZPDFContext()
{
    close();
}

bool ZPDFContext::beginPage(const QRectF& mediaBox)
{
    if (!mWriter || mInPage)
        return false;
    // The layout has to be set before the page starts, since it does not change a page already
    // begun.
    mWriter->setPageLayout(QPageLayout(QPageSize(mediaBox.size(), QPageSize::Point, QString(),
                                                 QPageSize::ExactMatch),
                                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    // Starting the painter opens the first page by itself, so newPage() is for later pages only.
    // If the start fails the count stays 0 and the next call tries again.
    if (mPageCount == 0) {
        mPainter = std::make_unique<QPainter>();
        if (!mPainter->begin(mWriter)) {
            mPainter.reset();
            return false;
        }
        mCGContext = mPainter.get();
    } else {
        mWriter->newPage();
    }
    ++mPageCount;
    mInPage = true;
    // Paired with the restore in endPage, so the shift by the media box origin does not carry over
    // to the next page.
    mPainter->save();
    mPainter->translate(-mediaBox.x(), -mediaBox.y());
    return true;
}

void ZPDFContext::endPage()
{
    if (!mInPage)
        return;
    mInPage = false;
    mPainter->restore();
}

void ZPDFContext::close()
{
    // An open page is ended first, while the painter can still restore its state. A second close
    // finds nothing left to do, so the destructor may follow an explicit call.
    endPage();
    if (mPainter && mPainter->isActive())
        mPainter->end();
    mPainter.reset();
    mCGContext = nullptr;
}

// ---- guards

ZCGStateSaver::ZCGStateSaver(ZCGContext* context)
    : ZCGStateSaver(context ? context->cgContext() : nullptr)
{
}

ZCGStateSaver::ZCGStateSaver(QPainter* context)
{
    // An inactive painter has no state to save; mSaved then stays null and the destructor does
    // nothing.
    if (context && context->isActive()) {
        context->save();
        mSaved = context;
    }
}

ZCGStateSaver::~ZCGStateSaver()
{
    if (mSaved)
        mSaved->restore();
}

ZCGDataConsumer::ZCGDataConsumer(ZNSMutableData* data)
{
    if (!data || !data->data())
        return;
    // QBuffer does not own the byte array, which must outlive this consumer. Append mode keeps the
    // bytes already there.
    auto buffer = std::make_unique<QBuffer>(data->data().get());
    if (buffer->open(QIODevice::WriteOnly | QIODevice::Append))
        mDevice = std::move(buffer);
}

ZCGDataConsumer::ZCGDataConsumer(const QString& filePath)
{
    if (filePath.isEmpty())
        return;
    auto file = std::make_unique<QFile>(filePath);
    if (file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        mDevice = std::move(file);
}

ZCGDataConsumer::~ZCGDataConsumer() = default;

// ---- ZCGOnePage

namespace {
ZCGOnePage* gInnermostPage = nullptr;
}

// The painter of a PDF page already runs y downwards from the page's top-left corner, so
// the page needs no flip of its own.
ZCGOnePage::ZCGOnePage(ZPDFContext* context, const QRectF& mediaBox)
    : mPrevious(gInnermostPage), mContext(context), mMediaBox(mediaBox)
{
    // False when an outer scope already has a page open; the destructor then leaves that page
    // alone.
    mBegan = mContext && mContext->beginPage(mMediaBox);
    gInnermostPage = this;
}

ZCGOnePage::~ZCGOnePage()
{
    if (mBegan)
        mContext->endPage();
    // Correct only when scopes end in the reverse order of their creation.
    gInnermostPage = mPrevious;
}

ZCGOnePage* ZCGOnePage::innermost()
{
    return gInnermostPage;
}
