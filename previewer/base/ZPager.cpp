/*
 * Stacks a book's pages into one tall image and converts positions between that image and the
 * content of a page. Paper, view preferences and orientation codes feed layoutPages, which stores
 * the running top of each slot plus a closing entry with the total height. The position lookups
 * read those stored tops, so a change of paper or orientation has to be followed by a layout.
 * Content is placed on the unturned paper first, and the orientation is then applied within that
 * paper's frame. Codes are masked when orientationOfPage reads them, so printing can suppress
 * turns without touching the stored codes.
 */
#include "ZPager.h"

#include "ZBookInterfaces.h"
#include "ZPageOrientation.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPageGap = 3.0;

// NaN fails both comparisons, so it counts as out of range and setViewPref replaces it by 1.0.
bool scaleInRange(double scale)
{
    return scale >= 0.001 && scale <= 1000;
}

QRectF transposed(const QRectF& r)
{
    return QRectF(r.y(), r.x(), r.height(), r.width());
}

}  // namespace

ZPager::ZPager(ZBook* book) : mBook(book)
{
    // A fresh pager's record is all zero apart from the sizing and the print scale.
    mViewPref.adjust = {kAdjustCenter, kAdjustCenter, QPointF()};
    mViewPref.sizing = {kSizingScale, 1.0};
    mViewPref.option = SViewOption{};
    const QSizeF a4(595, 842);
    // The paper members start as invalid sizes, so this call sees a changed paper and leaves
    // mLayoutChanged set: the first takeLayoutChanged of a fresh pager returns true.
    setPaper(a4, QRectF(QPointF(0, 0), a4), true, false, QSizeF());
    layoutPages();
}

ZPager::~ZPager() = default;

void ZPager::setBook(ZBook* book)
{
    mBook = book;
    layoutPages();
}

void ZPager::effectivePaper(QSizeF* paper, QRectF* printable) const
{
    if (mDVIPaper.width() > 0 && mViewPref.option.dviPaperSize) {
        *paper = mDVIPaper;
        *printable = QRectF(QPointF(0, 0), mDVIPaper);
    } else {
        *paper = mPrintPaperSize;
        *printable = mImageableRect;
    }
}

QSizeF ZPager::paperSize() const
{
    QSizeF paper;
    QRectF printable;
    effectivePaper(&paper, &printable);
    return paper;
}

void ZPager::setPaper(const QSizeF& printPaper, const QRectF& imageable, bool useDVIPaperSize, bool forceLayout,
                      const QSizeF& dviSize)
{
    // The effective paper is compared before and after, because a new print paper alters nothing
    // in the layout while a DVI size is in force.
    QSizeF oldPaper;
    QRectF oldPrintable;
    effectivePaper(&oldPaper, &oldPrintable);

    mDVIPaper = dviSize;
    mPrintPaperSize = printPaper;
    mImageableRect = imageable.intersected(QRectF(QPointF(0, 0), mPrintPaperSize));
    // This can switch the preference on but not off; false leaves the earlier choice, which
    // setViewPref can change.
    if (dviSize.width() > 0 && useDVIPaperSize)
        mViewPref.option.dviPaperSize = true;

    QSizeF paper;
    QRectF printable;
    effectivePaper(&paper, &printable);
    if (forceLayout || paper != oldPaper || printable.x() != oldPrintable.x() || printable.y() != oldPrintable.y() ||
        printable.width() != oldPrintable.width() || printable.height() != oldPrintable.height()) {
        mLayoutChanged = true;
        layoutPages();
    }
}

void ZPager::setViewPref(const SViewPref& pref)
{
    const bool separate = mViewPref.option.separatePaper;
    const bool dviPaper = mViewPref.option.dviPaperSize;
    mViewPref = pref;
    if (!scaleInRange(mViewPref.sizing.sizingScale))
        mViewPref.sizing.sizingScale = 1.0;
    if (!scaleInRange(mViewPref.option.scale))
        mViewPref.option.scale = 1.0;
    // Alignment, offset and scale do not enter the slot heights, so these two flags alone call for
    // a new layout. mLayoutChanged stays as it was on this path.
    if (separate != mViewPref.option.separatePaper || dviPaper != mViewPref.option.dviPaperSize)
        layoutPages();
}

// Carries over the codes of pages that remain, then sums the slot heights into the tops.
// mCommonQuarterTurn ends as 0 or 1 when the pages agree in bit 0 of their codes, and as -1 when
// they are mixed.
void ZPager::layoutPages()
{
    const uint64_t oldCount = mPageCount;
    const uint64_t newCount = mBook ? mBook->pageCount() : 0;
    mPageInfos.setCount(newCount + 1);
    if (oldCount <= newCount) {
        // The fill starts at the former closing entry, which may now be a real page, and includes
        // the new closing one. Growing from 3 to 5 pages sets entries 3, 4 and 5 and keeps 0 to 2.
        for (uint64_t i = oldCount; i <= newCount; ++i)
            mPageInfos[i].orientation = mDefaultOrientation;
    }
    // Must be set before the loop, since pageSlotHeight finds the last page by comparing with
    // mPageCount.
    mPageCount = newCount;
    const uint8_t firstTurn = mPageInfos[0].orientation & 1;
    mCommonQuarterTurn = firstTurn;
    double top = 0;
    for (uint64_t i = 0; i < newCount; ++i) {
        mPageInfos[i].top = top;
        if ((mPageInfos[i].orientation & 1) != firstTurn)
            mCommonQuarterTurn = -1;
        top += pageSlotHeight(i);
    }
    mPageInfos[newCount].top = top;
}

bool ZPager::takeLayoutChanged()
{
    const bool changed = mLayoutChanged;
    mLayoutChanged = false;
    return changed;
}

uint8_t ZPager::orientationOfPage(uint64_t index) const
{
    if (index < mPageInfos.count())
        return mOrientationMask & mPageInfos[index].orientation;
    return mDefaultOrientation;
}

// Compares the stored codes without the mask, mirror bit included; -1 means that the pages differ.
int ZPager::commonOrientation() const
{
    const uint8_t first = mPageInfos[0].orientation;
    for (uint64_t i = 1; i < mPageCount; ++i) {
        if (mPageInfos[i].orientation != first)
            return -1;
    }
    return first;
}

void ZPager::setOrientation(int64_t index, int code)
{
    const auto c = uint8_t(code & 7);
    if (index < 0) {
        mDefaultOrientation = c;
        // With the old count at zero, layoutPages refills from entry 0, so the new default also
        // replaces codes set on single pages.
        mPageCount = 0;
        layoutPages();
        return;
    }
    if (uint64_t(index) >= mPageCount)
        return;
    if (mPageInfos[uint64_t(index)].orientation == c)
        return;
    mPageInfos[uint64_t(index)].orientation = c;
    layoutPages();
}

void ZPager::getPaperGeometry(uint64_t index, QSizeF* shownSize, QRectF* printable) const
{
    QSizeF paper;
    QRectF p;
    effectivePaper(&paper, &p);
    const double W = paper.width(), H = paper.height();
    const double x = p.x(), y = p.y(), w = p.width(), h = p.height();
    QSizeF size;
    QRectF rect;
    // Bits 0 and 1 select the turn, and odd turns swap the paper's sides. A printable area (20,
    // 30, 500 x 700) on 595 x 842 paper becomes (30, 75, 700 x 500) on 842 x 595 in case 1,
    // because 595 - (20 + 500) = 75.
    switch (orientationOfPage(index) & mOrientationMask & 3) {
    case 1:
        size = QSizeF(H, W);
        rect = QRectF(y, W - (x + w), h, w);
        break;
    case 2:
        size = QSizeF(W, H);
        rect = QRectF(W - (x + w), H - (y + h), w, h);
        break;
    case 3:
        size = QSizeF(H, W);
        rect = QRectF(H - (y + h), x, h, w);
        break;
    default:
        size = QSizeF(W, H);
        rect = QRectF(x, y, w, h);
        break;
    }
    if (shownSize)
        *shownSize = size;
    if (printable)
        *printable = rect;
}

QRectF ZPager::paperBounds(uint64_t index) const
{
    QSizeF size;
    getPaperGeometry(index, &size, nullptr);
    return QRectF(QPointF(0, 0), size);
}

double ZPager::pageSlotHeight(uint64_t index) const
{
    QSizeF shown;
    QRectF printable;
    getPaperGeometry(index, &shown, &printable);
    const bool last = isLastPage(index);
    if (mViewPref.option.separatePaper)
        return shown.height() + (last ? 0 : kPageGap);
    // Run-on pages advance by the printable height, so neighbouring papers may overlap by their
    // margins. With a printable area at y 18, 806 high, and no DVI size, page 0 of several takes
    // 806 + 18 + 3 = 827 points; page 1's printable area then starts at 827 and its paper at 809.
    const double gap = mDVIPaper.width() <= 0 ? kPageGap : 0;
    double slot = printable.height();
    if (index == 0)
        slot += printable.y();
    slot += last ? shown.height() - (gap + printable.height()) : gap;
    return slot;
}

void ZPager::getPageRects(uint64_t index, QRectF* paper, QRectF* printable, QPointF* contentOrigin) const
{
    // Indexes past the end are clamped to the closing entry, which has a top but no page of its
    // own.
    const uint64_t i = std::min(index, mPageCount);
    QSizeF shown;
    QRectF p;
    getPaperGeometry(i, &shown, &p);
    double top = topOf(i);
    // Run-on pages start their printable area at the slot's top; page 0's slot holds its
    // top margin, so its paper starts at 0.
    if (!mViewPref.option.separatePaper && i > 0)
        top -= p.y();
    if (paper)
        *paper = QRectF(0, top, shown.width(), shown.height());
    if (printable)
        *printable = QRectF(p.x(), top + p.y(), p.width(), p.height());
    if (contentOrigin)
        *contentOrigin = QPointF(0, top) + contentFrameOnPaper(i).topLeft();
}

// Moves the frame without resizing it, measuring against the unturned paper. For centring, a 395
// wide frame on 595 wide paper with a scaled offset of 10 lands at (595 - 395) / 2 + 10 = 110. An
// alignment outside the three cases keeps the frame's own position plus the offset.
void ZPager::placeContentFrame(uint64_t /*index*/, QRectF* frame) const
{
    if (!frame)
        return;
    const QSizeF paper = paperSize();
    const double ox = mViewPref.adjust.offset.x() * mViewPref.option.scale;
    const double oy = mViewPref.adjust.offset.y() * mViewPref.option.scale;
    auto place = [](int8_t alignment, double extent, double size, double own, double offset) {
        switch (alignment) {
        case kAdjustFar: return extent - size + offset;
        case kAdjustCenter: return (extent - size) / 2 + offset;
        case kAdjustNear: return offset;
        default: return own + offset;
        }
    };
    frame->moveTo(place(mViewPref.adjust.horizontal, paper.width(), frame->width(), frame->x(), ox),
                  place(mViewPref.adjust.vertical, paper.height(), frame->height(), frame->y(), oy));
}

QRectF ZPager::contentFrameOnPaper(uint64_t index) const
{
    ZBBookPage* page = mBook ? mBook->pageAtIndex(index, true) : nullptr;
    if (!page)
        return QRectF();
    QRectF frame = page->pageFrame();
    placeContentFrame(index, &frame);
    return frame;
}

QRectF ZPager::contentUnionFrame() const
{
    QRectF r = mBook ? mBook->unionPageFrame() : QRectF();
    // With mixed turns the union must cover both the upright and the turned form of the content.
    if (mCommonQuarterTurn == -1)
        r = r.united(transposed(r));
    else if (mCommonQuarterTurn == 1)
        r = transposed(r);
    placeContentFrame(0, &r);
    return r;
}

QSizeF ZPager::imageSize() const
{
    const QSizeF paper = paperSize();
    double width;
    if (mViewPref.sizing.sizing == kSizingFitToImage)
        width = contentUnionFrame().width();
    else if (mCommonQuarterTurn == 1)
        width = paper.height();
    else if (mCommonQuarterTurn == -1)
        width = std::max(paper.width(), paper.height());
    else
        width = paper.width();
    // The closing entry's top is the height of the whole image.
    return QSizeF(width, topOf(mPageCount));
}

QSizeF ZPager::fitSize() const
{
    const QSizeF paper = paperSize();
    if (mCommonQuarterTurn == 1)
        return paper.transposed();
    if (mCommonQuarterTurn == -1) {
        const double m = std::max(paper.width(), paper.height());
        return QSizeF(m, m);
    }
    return paper;
}

// The integer part is the page and the fraction the position within its slot. Two separate A4
// papers have tops 0 and 845 and end at 1687, so y 1266 gives 1 + 421 / 842 = 1.5. Values above
// the image give 0, values below it the page count.
double ZPager::pageValueForImageY(double y) const
{
    if (mPageCount == 0)
        return 0.0;
    uint64_t i;
    if (y <= 0) {
        i = 0;
    } else if (y >= topOf(mPageCount - 1)) {
        i = mPageCount - 1;
    } else {
        // The search keeps topOf(lo) <= y < topOf(hi), which the two tests above establish.
        uint64_t lo = 0, hi = mPageCount;
        while (hi - lo > 1) {
            const uint64_t mid = (lo + hi) / 2;
            if (y < topOf(mid))
                hi = mid;
            else
                lo = mid;
        }
        i = lo;
    }
    const double top = topOf(i), next = topOf(i + 1);
    // The strict comparisons also rule out a division by zero for a slot without height.
    if (top < y && y < next)
        return double(i) + (y - top) / (next - top);
    if (y >= next)
        return double(i + 1);
    return double(i);
}

// Reverses pageValueForImageY: with the same two pages, 1.5 gives 845 + 0.5 * 842 = 1266. A value
// at or past the page count gives the total height.
double ZPager::imageYForPageValue(double value) const
{
    const double n = std::floor(value);
    uint64_t i = 0;
    if (n > 0)
        i = n >= double(mPageCount) ? mPageCount : uint64_t(n);
    const double height = i < mPageCount ? topOf(i + 1) - topOf(i) : 0.0;
    return topOf(i) + (value - n) * height;
}

void ZPager::getPageSlot(uint64_t index, double* top, double* height) const
{
    const uint64_t i = std::min(index, mPageCount);
    if (top)
        *top = topOf(i);
    if (height)
        *height = i < mPageCount ? topOf(i + 1) - topOf(i) : 0.0;
}

std::pair<uint64_t, uint64_t> ZPager::pageRangeForImageRect(const QRectF& rect) const
{
    const auto first = uint64_t(std::floor(pageValueForImageY(rect.y())));
    const auto last = uint64_t(std::floor(pageValueForImageY(rect.y() + rect.height())));
    // The page holding the lower edge counts too, unless that edge is at or past the image's end,
    // where the value equals the page count and names no page. From y 100 to 900 on the two A4
    // papers the result is (0, 2).
    return {first, last - first + (last < mPageCount ? 1 : 0)};
}

// Undoes the orientation before subtracting the origin, because contentOrigin is measured on the
// unturned content. contentRectToImageRect runs the same steps in the opposite order.
QPointF ZPager::imagePointToContentPoint(uint64_t index, const QPointF& point) const
{
    QRectF paper;
    QPointF origin;
    getPageRects(index, &paper, nullptr, &origin);
    QPointF p = point;
    mapPointByOrientation(-int(orientationOfPage(index)), &p, paper);
    return p - origin;
}

QRectF ZPager::imageRectToContentRect(uint64_t index, const QRectF& rect) const
{
    QRectF paper;
    QPointF origin;
    getPageRects(index, &paper, nullptr, &origin);
    QRectF r = rect;
    mapRectByOrientation(-int(orientationOfPage(index)), &r, paper);
    r.translate(-origin);
    return r;
}

QRectF ZPager::contentRectToImageRect(uint64_t index, const QRectF& rect) const
{
    QRectF paper;
    QPointF origin;
    getPageRects(index, &paper, nullptr, &origin);
    QRectF r = rect.translated(origin);
    mapRectByOrientation(orientationOfPage(index), &r, paper);
    return r;
}

// Takes the same paper frame and code as the coordinate mappings, so drawn content and mapped
// points agree.
void ZPager::applyPageTransform(QPainter* context, uint64_t index) const
{
    QRectF paper;
    getPageRects(index, &paper, nullptr, nullptr);
    applyOrientation(context, orientationOfPage(index), paper);
}

StPrintingPager::StPrintingPager(ZPager* pager, double sizingScale) : mPager(pager), mSizingScale(sizingScale)
{
    if (!mPager)
        return;
    // Changing the mask does not lay the pages out again; the slot tops stay as last computed.
    mPager->setOrientationMask(4);
    if (ZBook* book = mPager->book())
        book->setSizingScale(1.0, false);
}

StPrintingPager::~StPrintingPager()
{
    if (!mPager)
        return;
    // Restores the fixed value 7, not the mask found at construction, so these objects must not be
    // nested on one pager.
    mPager->setOrientationMask(7);
    if (ZBook* book = mPager->book())
        book->setSizingScale(mSizingScale, false);
}
