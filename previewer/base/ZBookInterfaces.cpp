/*
 * Holds the default behaviour of pages, book files and books that derived kinds build on. A book
 * owns its pages and its book file, and page frames are computed on request from the page's bounds
 * and the book's current vertical scale. Changes to scale, flags or alpha go through setters that
 * call the virtual invalidateCaches before storing the new value, so an override still sees the
 * old one.
 */
#include "ZBookInterfaces.h"

#include "ZBFileRef.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A stored value that is not a number never compares equal, so it counts as a change.
bool differs(double a, double b)
{
    return !(a == b);
}
}  // namespace

// ---- pages

void ZBBookPage::drawInCG(GraphicsContext& /*context*/) {}

QRectF ZBBookPage::pageBounds()
{
    return QRectF();
}

QRectF ZBBookPage::pageFrame()
{
    const QRectF b = pageBounds();
    const double s = mBook ? mBook->vertScale() : 1.0;
    return QRectF(b.x() * s, b.y() * s, b.width() * s, b.height() * s);
}

// ---- book files

ZBookFile::ZBookFile(std::shared_ptr<ZBFileRef> file)
    : mFileRef(std::move(file)),
      mModificationTime(mFileRef ? mFileRef->modificationTime() : std::numeric_limits<double>::quiet_NaN())
{
}

ZBookFile::~ZBookFile() = default;

// ---- books

ZBook::ZBook(std::unique_ptr<ZBookFile> bookFile) : mBookFile(std::move(bookFile)) {}

// Pages go before the book file: a page may still look at its book while it is destroyed.
ZBook::~ZBook()
{
    // Members are destroyed in reverse order of declaration, so without this mBookFile, declared
    // after mPages, would go first.
    mPages.clear();
}

// Frames of 600 by 400 and 300 by 800 give 600 by 800, a size neither page has. An empty page slot
// counts as zero.
QSizeF ZBook::maxPageSize()
{
    double width = 0, height = 0;
    for (const auto& page : mPages) {
        const QRectF f = page ? page->pageFrame() : QRectF();
        width = std::max(width, f.width());
        height = std::max(height, f.height());
    }
    return QSizeF(width, height);
}

QRectF ZBook::unionPageFrame()
{
    QRectF u;
    for (const auto& page : mPages) {
        const QRectF f = page ? page->pageFrame() : QRectF();
        // A union without width is replaced, not extended, so leading empty frames do not pull the
        // origin into the result.
        u = u.width() > 0 ? u.united(f) : f;
    }
    return u;
}

bool ZBook::reloadContents()
{
    return mBookFile ? mBookFile->reloadContents() : false;
}

void ZBook::setSizingScale(double scale, bool flag)
{
    if (differs(scale, mSizingScale))
        invalidateCaches();
    mSizingScale = scale;
    // Written directly rather than through setBookFlags, so a change of the flag alone leaves the
    // caches in place.
    mFlags = flag ? (mFlags | kBookSizingMode) : (mFlags & ~kBookSizingMode);
}

void ZBook::setVertScaleRatio(double ratio)
{
    if (differs(ratio, mVertScaleRatio))
        invalidateCaches();
    mVertScaleRatio = ratio;
}

void ZBook::setBookFlags(uint32_t flags)
{
    // The new flags decide, not the old ones: without the retain bit even an unchanged value drops
    // the caches.
    if (!(flags & kBookRetainsGraphics))
        invalidateCaches();
    mFlags = flags;
}

void ZBook::addPage(std::unique_ptr<ZBBookPage> page)
{
    mPages.push_back(std::move(page));
}

ZBBookPage* ZBook::pageAtIndex(uint64_t index, bool skipBroken) const
{
    if (index >= mPages.size())
        return nullptr;
    ZBBookPage* page = mPages[index].get();
    if (skipBroken && page && page->bookPageStatForMask(kBookPageHidden))
        return nullptr;
    return page;
}

std::shared_ptr<ZBFileRef> ZBook::fileRef() const
{
    return mBookFile ? mBookFile->fileRef() : nullptr;
}

double ZBook::fileModificationTime() const
{
    return mBookFile ? mBookFile->modificationTime() : 0;
}

std::shared_ptr<ZBFileRef> ZBook::dataFileRef() const
{
    return mBookFile ? mBookFile->dataFileRef() : nullptr;
}

bool ZBook::reloadIfModified(bool* reloaded)
{
    if (!mBookFile || !mBookFile->fileRef()) {
        if (reloaded)
            *reloaded = false;
        return false;
    }
    const double now = mBookFile->fileRef()->modificationTime();
    // Compared before the reload, which an override may use to update the stored time.
    const bool changed = differs(now, mBookFile->modificationTime());
    const bool again = reloadContents();
    if (reloaded)
        *reloaded = again;
    return changed;
}

void ZBook::changeBookFlags(uint32_t mask, int operation)
{
    uint32_t flags = mFlags;
    if (operation == 0)
        flags &= ~mask;
    else if (operation == 1)
        flags |= mask;
    else
        flags ^= mask;
    // Toggling mask 8 on flags 4 gives 12 and keeps the caches; toggling again gives 4 and drops
    // them.
    setBookFlags(flags);
}

void ZBook::setDrawAlpha(double alpha)
{
    // Measured from the stored alpha, so small steps add up: from 1, 0.9995 is ignored, then
    // 0.9985 is taken. The negated test also rejects a value that is not a number.
    if (!(std::fabs(alpha - mDrawAlpha) > 0.001))
        return;
    invalidateCaches();
    mDrawAlpha = alpha;
}

int64_t ZBook::texPageNumberAt(uint64_t index)
{
    // Hidden pages are not skipped, so they still report their number.
    ZBBookPage* page = pageAtIndex(index, false);
    ZBDVIPageBase* dvi = page ? page->asDVI() : nullptr;
    return dvi ? dvi->pageNo() : int64_t(NSNotFound);
}

int64_t ZBook::indexOfTeXPage(int64_t n)
{
    for (uint64_t i = 0; i < mPages.size(); ++i) {
        ZBDVIPageBase* dvi = mPages[i] ? mPages[i]->asDVI() : nullptr;
        if (dvi && dvi->pageNo() == n)
            return int64_t(i);
    }
    return -1;
}
