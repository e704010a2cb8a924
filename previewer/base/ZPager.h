// The layout of a document's pages in the draw view's image: pages one below the other,
// each on its paper (from the print info or the DVI papersize special), each turned by its
// own orientation code, the content placed by the view preferences. Answers where papers,
// printable areas and contents lie, which page an image position belongs to, and maps
// between image and page-content coordinates.
//
// Image coordinates: points, y downwards, origin at the top-left corner of the first paper.
#pragma once

#include "ZArray.h"
#include "ZViewPref.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>

class QPainter;
class ZBook;

class ZPager {
public:
    struct SViewPageInfo {
        double top;           // image y of the slot; the closing entry holds the total height
        uint8_t orientation;  // orientation code
    };

    explicit ZPager(ZBook* book);
    ~ZPager();
    ZPager(const ZPager&) = delete;
    ZPager& operator=(const ZPager&) = delete;

    ZBook* book() const { return mBook; }
    void setBook(ZBook* book);
    // The print paper and its printable part (points, from the paper's top-left corner), as the
    // page setup gives them; a fresh pager has A4 printable to its edges.
    void setPaper(const QSizeF& printPaper, const QRectF& imageable, bool useDVIPaperSize, bool forceLayout,
                  const QSizeF& dviSize);
    const SViewPref& viewPref() const { return mViewPref; }
    void setViewPref(const SViewPref& pref);
    void layoutPages();
    bool takeLayoutChanged();
    bool hasDVIPaperSize() const { return mDVIPaper.width() > 0; }
    QSizeF paperSize() const;
    QSizeF printPaperSize() const { return mPrintPaperSize; }
    uint64_t pageCount() const { return mPageCount; }
    int64_t commonQuarterTurn() const { return mCommonQuarterTurn; }

    uint8_t orientationOfPage(uint64_t index) const;
    int commonOrientation() const;
    // The code of pages without one of their own.
    uint8_t defaultOrientation() const { return mDefaultOrientation; }
    // A negative index sets the default of every page.
    void setOrientation(int64_t index, int code);
    uint8_t orientationMask() const { return mOrientationMask; }
    void setOrientationMask(uint8_t mask) { mOrientationMask = mask; }

    void getPaperGeometry(uint64_t index, QSizeF* shownSize, QRectF* printable) const;
    QRectF paperBounds(uint64_t index) const;
    double pageSlotHeight(uint64_t index) const;
    void getPageRects(uint64_t index, QRectF* paper, QRectF* printable, QPointF* contentOrigin) const;
    void placeContentFrame(uint64_t index, QRectF* frame) const;
    QRectF contentFrameOnPaper(uint64_t index) const;
    QRectF contentUnionFrame() const;
    QSizeF imageSize() const;
    QSizeF fitSize() const;

    double pageValueForImageY(double y) const;
    double imageYForPageValue(double value) const;
    void getPageSlot(uint64_t index, double* top, double* height) const;
    // (first page, number of pages) met by the rectangle's vertical extent.
    std::pair<uint64_t, uint64_t> pageRangeForImageRect(const QRectF& rect) const;

    QPointF imagePointToContentPoint(uint64_t index, const QPointF& point) const;
    QRectF imageRectToContentRect(uint64_t index, const QRectF& rect) const;
    QRectF contentRectToImageRect(uint64_t index, const QRectF& rect) const;
    void applyPageTransform(QPainter* context, uint64_t index) const;

private:
    // The effective paper and printable rectangle.
    void effectivePaper(QSizeF* paper, QRectF* printable) const;
    double topOf(uint64_t index) const { return mPageInfos[index].top; }
    bool isLastPage(uint64_t index) const { return index + 1 == mPageCount; }

    ZBook* mBook;
    uint8_t mDefaultOrientation = 0;
    QSizeF mPrintPaperSize;
    QRectF mImageableRect;
    QSizeF mDVIPaper;
    ZArray<SViewPageInfo> mPageInfos;
    uint64_t mPageCount = 0;
    int64_t mCommonQuarterTurn = 0;
    SViewPref mViewPref;
    uint8_t mOrientationMask = 7;
    bool mLayoutChanged = false;
};

// While a page is printed: only the mirror bit of orientation codes applies and the book is
// drawn at scale 1; at the end the mask and the given sizing scale come back.
class StPrintingPager {
public:
    StPrintingPager(ZPager* pager, double sizingScale);
    ~StPrintingPager();
    StPrintingPager(const StPrintingPager&) = delete;
    StPrintingPager& operator=(const StPrintingPager&) = delete;

private:
    ZPager* mPager;
    double mSizingScale;
};
