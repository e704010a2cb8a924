// The page display of one previewer window: owns the book shown, the pager that lays its
// pages out, the selection; decides the sizing scale of the view (fixed or fitted to the
// window), keeps the layout in step with the print info, and draws one page for printing.
#pragma once

#include "ZRange.h"
#include "ZViewPref.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QRectF;
class ZBBackground;
class ZBBookPage;
class ZBDocument;
class ZBDrawView;
class ZBDrawSplitter;
class ZBNonFSInfo;
class QTimer;
class ZBook;
class GraphicsContext;
class ZDVIBook;
class ZPager;
class ZPrintInfo;
class ZSelection;

class ZBDrawManager {
public:
    ZBDrawManager(ZBDocument* document, ZBDrawView* drawView);
    ~ZBDrawManager();
    ZBDrawManager(const ZBDrawManager&) = delete;
    ZBDrawManager& operator=(const ZBDrawManager&) = delete;

    ZBDocument* document() const { return mDocument; }
    ZBDrawView* drawView() const { return mDrawView; }
    ZBook* book() const { return mBook.get(); }
    ZDVIBook* dviBook() const;
    ZPager* pager() const { return mPager.get(); }
    ZBDrawSplitter* splitter() const { return mSplitter.get(); }
    ZSelection* selection() const { return mSelection.get(); }
    ZBBackground* background() const { return mBackground.get(); }
    // The page's background before its contents, or after them with darken blending (before
    // them where blending is lost, in PDF); the contents drawn between. The frame is the
    // paper's in the context's current user space.
    void drawPage_withBackground_frame(GraphicsContext& context, ZBBookPage* page, int64_t pageIndex,
                                       const QRectF& frame, const std::function<void()>& contents);
    const SViewPref& viewPref() const;
    uint64_t numberOfPages() const;
    // Hidden pages skipped; null outside the page range.
    ZBBookPage* bookPageAtPage(int64_t index) const;
    // INT64_MAX when the book is not a DVI book or the page has no number.
    int64_t texPageForPage(int64_t index) const;
    double sizingScale() const;
    bool drawsThickTeXChars() const { return mDrawsThickTeXChars; }
    void setDrawsThickTeXChars(bool flag) { mDrawsThickTeXChars = flag; }
    bool ignoresPSSpcls() const;
    void setIgnoresPSSpcls(bool flag);
    bool getSelectedTextPage_range(int64_t* page, ZRange* range) const;
    // The selection rectangle in its page's content coordinates; the zero rect without one.
    QRectF selectedRect() const;
    // The page's content coordinates onto image coordinates: its orientation, then its
    // content origin.
    QTransform contentToImageTransform(int64_t page) const;
    // The text of a DVI page inside the box (image coordinates); not found for other pages
    // and where no glyph lies in the box.
    ZRange clickedTextRangeInPage_boxInImage(int64_t page, const QRectF& box) const;
    bool didReadPages() const { return mDidReadPages; }

    bool hasDviPapersize() const;
    QSizeF paperSize() const;
    QSizeF realPaperSize() const;
    bool dviPapersizeDoesNotMatchRealPrintPaperSize() const;
    // Pages on the print paper instead of the DVI's (a fit to the image becomes a fit to the
    // window).
    void showRealPrintPaper();

    void setInPrintOperation(bool flag);
    bool isInPrintOperation() const { return mInPrintOperation; }
    void refreshAllViews();
    void readjustFrame();

    // ---- layout and sizing
    void setBook_readingPref(std::unique_ptr<ZBook> book, bool readingPref);
    void setViewPref(const SViewPref& pref);
    double normalSizingScale() const;
    double normalSizingScale_AdjustedToFrame() const;
    void setupSizingScale();
    // Without scrolls the current ones are kept.
    void adjustSizeWithOldScrolls(const std::optional<std::vector<QPointF>>& scrolls);
    void checkPrintInfo_isInitial(ZPrintInfo* printInfo, bool isInitial);
    void checkPaperSize_ForPrintInfo_isInitial_refresh(ZPrintInfo* printInfo, bool isInitial, bool refresh);
    // A new book's fit on the paper: the scaling alert and the turn of the paper.
    void checkInitialPaperFit(const QSizeF& printPaper, bool landscape, const QSizeF& dviSize);
    // The scroll records of the panes, top to bottom.
    std::vector<QPointF> currentScrolls() const;

    // ---- full screen
    // The full-screen mode sets the state as it enters and leaves; the panes' scrollers are
    // hidden meanwhile.
    bool isInFullScreenMode() const { return mInFullScreenMode; }
    void setInFullScreenMode(bool flag);
    // Entering and leaving (ZBFullScreen.cpp): the window covers the screen without bars,
    // the page is fitted; leaving puts back what entering changed.
    void toggleFullScreenMode();
    void prepareFullScreenMode();
    void completeFullScreenMode();
    void prepareExitFullScreenMode();
    void completeExitFullScreenMode();
    const ZBNonFSInfo* nonFSInfo() const { return mNonFSInfo.get(); }
    // The huge cursor in full screen: with its cross while the pointer moved in the last
    // 2 seconds or lies over a palette or another window, without it at rest.
    bool showsFSHugeCursor() const;
    void showFSHugeCursor(bool flag);
    void adjustNormalCursor();
    void verify_FSMHugeCursor();
    void mouseMoved();
    void set_NormalCursor();
    bool hasHugeCursorTimer() const;
    bool hugeCursorIsActive() const { return mHugeCursorActive; }

    // ---- drawing: one unit is one point of the paper, origin at its top-left corner.
    void printPage_inCG_bitmapDPI(int64_t pageIndex, GraphicsContext& context, double dpi);

private:
    ZPrintInfo* documentPrintInfo() const;
    void setPagerPaper(const ZPrintInfo* printInfo, bool useDVIPaperSize, bool forceLayout, const QSizeF& dviSize);

    ZBDocument* mDocument;
    ZBDrawView* mDrawView;
    std::unique_ptr<ZBook> mBook;
    std::unique_ptr<ZPager> mPager;
    std::unique_ptr<ZSelection> mSelection;
    std::unique_ptr<ZBDrawSplitter> mSplitter;
    std::unique_ptr<ZBBackground> mBackground;
    bool mDidReadPages = false;
    bool mDrawsThickTeXChars = false;
    bool mInPrintOperation = false;
    bool mInFullScreenMode = false;
    std::unique_ptr<ZBNonFSInfo> mNonFSInfo;
    struct FSTransition {
        std::vector<QPointF> scrolls;
        QRectF windFrame, viewFrame;
    };
    std::optional<FSTransition> mFSCocoaInfo;
    bool mIsShowingHugeCursor = false;
    bool mHugeCursorActive = false;
    QTimer* mHugeCursorTimer = nullptr;
    QPointF mLastMousePoint;
    double mLastMouseTime = 0;
    void releaseFullScreen();
};
