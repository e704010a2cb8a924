/*
 * Holds the state that the pages of a DVI document share while they parse and draw. A new book has
 * no pages until preScanPages has read the file, stored the fonts and sizes, and prescanned the
 * pages in order. The cached images and special handlers live in a separate record reached through
 * bookGraphics, which the destructor must drop explicitly. When one book replaces another,
 * takeStateFrom carries over the settings and the images.
 */
#include "ZDVIBook.h"

#include "ZErrorBook.h"

#include "ZBDVIPage.h"
#include "ZBTFM.h"
#include "ZDVIBookFile.h"
#include "ZDVIGfxHandlers.h"
#include "ZGraphicsSpcl.h"
#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZRenderContext.h"

namespace {
constexpr uint32_t kEditorSignature = 0x6D52766E;  // 'mRvn'
constexpr double kTeXToPlatformPoints = 0.9962640099626402;
}  // namespace

ZDVIBook::ZDVIBook(std::unique_ptr<ZDVIBookFile> bookFile)
    : ZBook(nullptr),
      mSyncCreator(kEditorSignature),
      mLastSourceLine(int64_t(NSNotFound)),
      mLastFoundPage(int64_t(NSNotFound))
{
    // The kind has to be read before the file is moved into the base class's member.
    const uint32_t kind = bookFile ? bookFile->kindTag() : 0;
    mBookFile = std::move(bookFile);
    mSpclBuff = std::make_unique<ZDVISpclBuff>(kind);
    mCharCache = std::make_unique<ZDVICharCache>();
    mRenderContext = std::make_unique<ZRenderContext>();
    mFlags |= kBookGraphicsApply | kBookShowsGraphics | kBookRetainsGraphics;
    // The graphics record owns the handlers; this pointer only borrows them.
    mSpclHandlers = bookGraphics(this).handlers.get();
}

// The pages parse with the special state and fonts: they go first, the cache of characters
// before the fonts it points into, and the drawers before the fonts they draw with.
ZDVIBook::~ZDVIBook()
{
    mPages.clear();
    dropBookGraphics(this);
    mCharCache.reset();
    mRenderContext.reset();
}

ZDVIBookFile* ZDVIBook::dviBookFile() const
{
    return static_cast<ZDVIBookFile*>(mBookFile.get());
}

bool ZDVIBook::preScanPages()
{
    ZDVIBookFile* file = dviBookFile();
    if (!file)
        return false;
    StErrorBook errorBook(this);
    std::unique_ptr<ZBDVITFMList> fonts;
    std::vector<SDVIPageBlock> blocks;
    double mag = 1.0;
    QSizeF size;
    if (!file->readPages(&mag, &size, &fonts, &blocks))
        return false;
    // The members change only after a successful read, and before the pages are made, because the
    // prescans use the fonts.
    mFontList = std::move(fonts);
    mMagnification = mag;
    mPageSize = size;
    mPages.reserve(blocks.size());
    // Each prescan starts from the state the pages before it left.
    for (SDVIPageBlock& block : blocks) {
        auto page = std::make_unique<ZBDVIPage>(this, mPageSize, std::move(block));
        page->preScanPage();
        addPage(std::move(page));
    }
    return true;
}

void ZDVIBook::takeStateFrom(ZBook* old)
{
    ZDVIBook* dvi = old ? old->asDVIBook() : nullptr;
    if (dvi) {
        mSyncCreator = dvi->mSyncCreator;
        mSyncApplication = dvi->mSyncApplication;
        mJumpsToURL = dvi->mJumpsToURL;
        mLastSourcePath = dvi->mLastSourcePath;
        mLastSourceLine = dvi->mLastSourceLine;
        mLastFoundPage = dvi->mLastFoundPage;
        mSizingScale = dvi->mSizingScale;
        mFlags = dvi->mFlags;
        SDVIBookGraphics& mine = bookGraphics(this);
        SDVIBookGraphics& theirs = bookGraphics(dvi);
        // Moving the images saves loading them again and leaves the old book without any.
        mine.images = std::move(theirs.images);
        mine.sizingImageCount = theirs.sizingImageCount;
    }
    // Images taken over may have changed on disk, so they are checked at once.
    reloadContents();
}

// Cached graphics are what can change under an unchanged DVI file; without them nothing does.
bool ZDVIBook::reloadContents()
{
    const std::unique_ptr<ZDVIImageList>& images = bookGraphics(this).images;
    return images && images->reloadChanged();
}

void ZDVIBook::setSizingScale(double scale, bool flag)
{
    // A new scale drops the images altogether. At an unchanged scale, entering sizing mode notes
    // the image count and leaving it cuts the list back: with 3 images on entry and 5 at the end,
    // the last 2 go. The negated equality makes a NaN scale count as a change.
    if (!(scale == mSizingScale)) {
        mSizingScale = scale;
        invalidateCaches();
    } else if (SDVIBookGraphics& g = bookGraphics(this); g.images && flag != bool(mFlags & kBookSizingMode)) {
        // Graphics loaded only for sizing are dropped when sizing ends.
        if (flag)
            g.sizingImageCount = g.images->count();
        else
            g.images->truncate(g.sizingImageCount);
    }
    // The flag is stored last because the branch above compares against the old one.
    mFlags = flag ? (mFlags | kBookSizingMode) : (mFlags & ~kBookSizingMode);
}

double ZDVIBook::vertScale() const
{
    // A ratio of 1 and a magnification of 2 give about 1.9925.
    return mVertScaleRatio * mMagnification * kTeXToPlatformPoints;
}

void ZDVIBook::invalidateCaches()
{
    bookGraphics(this).images.reset();
}

bool ZDVIBook::isTexturesBook() const
{
    return dynamic_cast<const ZTexturesBookFile*>(mBookFile.get()) != nullptr;
}

void ZDVIBook::setSyncEditor(uint32_t creator, std::shared_ptr<ZBFileRef> application)
{
    mSyncCreator = creator;
    mSyncApplication = std::move(application);
}

bool ZDVIBook::getDVIPaperSize(bool* landscape, QSizeF* size) const
{
    if (landscape)
        *landscape = mSpclBuff->landscape;
    if (size)
        *size = mSpclBuff->paperSize;
    return mSpclBuff->paperSize.width() > 0 && mSpclBuff->paperSize.height() > 0;
}

bool ZDVIBook::noteMissingFontOnce(const QString& name)
{
    if (mMissingFonts.contains(name))
        return false;
    mMissingFonts.append(name);
    return true;
}
