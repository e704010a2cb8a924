/*
 * Keeps the book, its page layout, the selection and the view's scale in step when one of them
 * changes. A new book, view preference or print info goes to the pager; a scale is then computed
 * from the preference and the viewport and given to the view or splitter, the book and the
 * document. Scroll positions are recorded before such a change and put back after it. With a view
 * present, the first book's paper check waits for a paint. Printing uses the same pager in a
 * temporary printing state.
 */
#include "ZBDrawManager.h"

#include "StThickCharStroke.h"
#include "ZBBackground.h"
#include "ZCGBook.h"
#include "ZBDocument.h"
#include "ZBDrawSplitter.h"
#include "ZBDrawView.h"
#include "ZBGeometry.h"
#include "ZBookInterfaces.h"
#include "GraphicsContext.h"
#include "ZBDVIPage.h"
#include "ZDVIBook.h"
#include "ZPageBitmap.h"
#include "ZPageOrientation.h"
#include "ZPager.h"
#include "ZPreviewPrefValues.h"
#include "ZPrintUtils.h"
#include "ZSelection.h"
#include "ZBFullScreen.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QWidget>

#include <climits>
#include <cmath>

// The pager is built from the raw book pointer, so mBook has to stay declared before mPager in the
// class: members are initialized in declaration order.
ZBDrawManager::ZBDrawManager(ZBDocument* document, ZBDrawView* drawView)
    : mDocument(document),
      mDrawView(drawView),
      mBook(std::make_unique<ZBook>()),
      mPager(std::make_unique<ZPager>(mBook.get())),
      mSelection(std::make_unique<ZSelection>())
{
    // Figures of backgrounds open as the previewer opens files.
    ZBBackground::setBookOpener(openBook);
    mBackground = std::make_unique<ZBBackground>();
    // No document print info is used yet: the null makes the pager start with the shared print
    // info's paper.
    setPagerPaper(nullptr, true, false, QSizeF());
    if (mDrawView) {
        mDrawView->setDrawManager(this);
        // Panes need a parent widget to be placed in. Without one there is no splitter, and the
        // methods below fall back to the single view.
        if (mDrawView->parentWidget()) {
            mSplitter = std::make_unique<ZBDrawSplitter>();
            mSplitter->initWithInitialView(mDrawView);
        }
    }
}

void ZBDrawManager::setInFullScreenMode(bool flag)
{
    mInFullScreenMode = flag;
    if (mSplitter)
        mSplitter->hideScrollers(flag);
}

// The pager takes its paper from the document's page setup, or from the shared one.
void ZBDrawManager::setPagerPaper(const ZPrintInfo* printInfo, bool useDVIPaperSize, bool forceLayout,
                                  const QSizeF& dviSize)
{
    const ZPrintInfo& info = printInfo ? *printInfo : sharedPrintInfoWithSettings();
    mPager->setPaper(info.effectivePaperSize(), info.imageablePageBounds(), useDVIPaperSize, forceLayout, dviSize);
}

ZBDrawManager::~ZBDrawManager()
{
    releaseFullScreen();
    // The view outlives this call and holds a pointer to the manager, so it is detached before the
    // members go away.
    if (mDrawView)
        mDrawView->setDrawManager(nullptr);
    mBook.reset();
    mPager.reset();
    mSelection.reset();
}

ZDVIBook* ZBDrawManager::dviBook() const
{
    return mBook ? mBook->asDVIBook() : nullptr;
}

const SViewPref& ZBDrawManager::viewPref() const
{
    return mPager->viewPref();
}

uint64_t ZBDrawManager::numberOfPages() const
{
    return mBook ? mBook->pageCount() : 0;
}

ZBBookPage* ZBDrawManager::bookPageAtPage(int64_t index) const
{
    if (!mBook || index < 0)
        return nullptr;
    return mBook->pageAtIndex(uint64_t(index), true);
}

int64_t ZBDrawManager::texPageForPage(int64_t index) const
{
    if (!dviBook() || index < 0)
        return INT64_MAX;
    const int64_t n = mBook->texPageNumberAt(uint64_t(index));
    return n == INT64_MAX ? INT64_MAX : n;
}

double ZBDrawManager::sizingScale() const
{
    return mDrawView ? mDrawView->sizingScale() : 1.0;
}

bool ZBDrawManager::ignoresPSSpcls() const
{
    return dviBook() && (mBook->bookFlags() & kBookIgnoresPSSpcls);
}

void ZBDrawManager::setIgnoresPSSpcls(bool flag)
{
    if (dviBook())
        mBook->changeBookFlags(kBookIgnoresPSSpcls, flag ? 1 : 0);
    refreshAllViews();
}

bool ZBDrawManager::getSelectedTextPage_range(int64_t* page, ZRange* range) const
{
    // The lowest bit of the mode stands for a text selection, so mode 2 counts as none. In that
    // case the page becomes -1 and the range is not written.
    if ((mSelection->mode() & 1) && mSelection->page() >= 0) {
        *page = mSelection->page();
        *range = mSelection->range();
        return true;
    }
    *page = -1;
    return false;
}

QRectF ZBDrawManager::selectedRect() const
{
    QRectF r;
    // A scale of 1.0 leaves the rectangle in content units, independent of the view's zoom.
    if (mSelection->page() < 0 || !mSelection->scaledRect(&r, 1.0))
        return QRectF();
    return r;
}

QTransform ZBDrawManager::contentToImageTransform(int64_t page) const
{
    if (page < 0)
        return QTransform();
    // The pager applies a page's orientation to a painter instead of returning a matrix. A painter
    // needs a device to be active, so a one-pixel image serves; nothing is drawn on it.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    mPager->applyPageTransform(&painter, uint64_t(page));
    QPointF origin;
    mPager->getPageRects(uint64_t(page), nullptr, nullptr, &origin);
    // A translation added last acts first on a point: content is moved to its origin on the page
    // and then turned with the page. Swapping the two steps would shift turned pages along the
    // wrong axis.
    painter.translate(origin);
    return painter.worldTransform();
}

ZRange ZBDrawManager::clickedTextRangeInPage_boxInImage(int64_t page, const QRectF& box) const
{
    if (page < 0 || uint64_t(page) >= numberOfPages())
        return ZRange::notFound();
    ZBBookPage* bp = bookPageAtPage(page);
    auto* dvi = bp ? dynamic_cast<ZBDVIPage*>(bp->asDVI()) : nullptr;
    if (!dvi)
        return ZRange::notFound();
    // A context that draws nowhere, clipped to the box, in which the page reports the text
    // it would draw there.
    MeasuringGraphicsContext context;
    // The box is in image coordinates, so the clip must be set before the page's transform is
    // added. After it, the same numbers would be read as content coordinates.
    context.clipToRect(box);
    context.concat(contentToImageTransform(page));
    return dvi->selectedRangeInCG(context);
}

bool ZBDrawManager::hasDviPapersize() const
{
    return mPager->hasDVIPaperSize();
}

QSizeF ZBDrawManager::paperSize() const
{
    return mPager->paperSize();
}

QSizeF ZBDrawManager::realPaperSize() const
{
    return mPager->printPaperSize();
}

bool ZBDrawManager::dviPapersizeDoesNotMatchRealPrintPaperSize() const
{
    if (!hasDviPapersize())
        return false;
    const QSizeF p = paperSize(), r = realPaperSize();
    // A paper size without extent can't be compared, and the check keeps the divisions below from
    // dividing by zero.
    if (r.width() <= 0 || r.height() <= 0)
        return false;
    // One percent of tolerance absorbs rounding between units. A width of 595 against 595.28
    // passes as equal, while 595 against 612 is off by 2.8 percent and counts as a mismatch.
    return std::fabs(p.width() / r.width() - 1) > 0.01 || std::fabs(p.height() / r.height() - 1) > 0.01;
}

void ZBDrawManager::showRealPrintPaper()
{
    // This toggles: a second call returns to the other paper. A fit to the image that was changed
    // to a fit to the window stays changed, however.
    SViewPref pref = viewPref();
    if (pref.sizing.sizing == kSizingFitToImage)
        pref.sizing.sizing = kSizingFitToWindow;
    pref.option.dviPaperSize = !pref.option.dviPaperSize;
    setViewPref(pref);
    checkPrintInfo_isInitial(documentPrintInfo(), false);
    refreshAllViews();
}

void ZBDrawManager::setInPrintOperation(bool flag)
{
    mInPrintOperation = flag;
}

void ZBDrawManager::refreshAllViews()
{
    // While printing, the pager may be laid out for the printer, so the views are not asked to
    // repaint.
    if (mInPrintOperation || !mDrawView)
        return;
    mDrawView->setNeedsDisplay();
    if (mSplitter)
        mSplitter->setNeedsDisplay();
}

void ZBDrawManager::readjustFrame()
{
    QWidget* window = mDrawView ? mDrawView->window() : nullptr;
    if (!window)
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The outer frame includes the title bar and borders, which have to fit on the screen too.
    const QRect outer = window->frameGeometry();
    QRectF frame = outer;
    if (!moveRectIntoRect(&frame, true, screen->availableGeometry()) || frame == QRectF(outer))
        return;
    const QRect inner = window->geometry();
    window->move(frame.toRect().topLeft());
    // QWidget::resize takes the size without decorations, whereas the fitted frame includes them.
    // So just the shrinkage is subtracted: an outer width cut from 1000 to 900 turns an inner
    // width of 990 into 890.
    window->resize(inner.width() - int(outer.width() - frame.width()),
                   inner.height() - int(outer.height() - frame.height()));
}

// ---- layout and sizing

double ZBDrawManager::normalSizingScale() const
{
    const SSizingRec& sizing = viewPref().sizing;
    if (sizing.sizing == kSizingScale)
        return sizing.sizingScale;
    return normalSizingScale_AdjustedToFrame();
}

// Gives the scale at which the page fits as the preference asks, or 1.0 when there is no book,
// page, view or usable size to fit to.
double ZBDrawManager::normalSizingScale_AdjustedToFrame() const
{
    if (!mBook || mBook->pageCount() == 0 || !mDrawView)
        return 1.0;
    const QSize clip = mDrawView->viewport()->size();
    const double W = clip.width();
    double H = clip.height();
    // Split in panes, a fit to the window fits the whole content less the pane's scroller.
    if (mSplitter && mSplitter->numberOfHolders() > 1 && mSplitter->splitView()) {
        const QScrollBar* bar = mDrawView->horizontalScrollBar();
        // A single pane's viewport would be too low here, so the height comes from the whole split
        // view. A hidden scroll bar takes no room and is not subtracted.
        H = mSplitter->splitView()->height() - (bar && bar->isVisible() ? bar->height() : 0);
    }
    const QSizeF fit = mPager->fitSize();
    if (fit.width() <= 0 || fit.height() <= 0)
        return 1.0;
    double r = 1.0;
    switch (viewPref().sizing.sizing) {
    // The tighter direction decides, so that both fit: a viewport of 1224 by 792 on a page of 612
    // by 792 gives min(2, 1) = 1.
    case kSizingFitToWindow: r = std::min(W / fit.width(), H / fit.height()); break;
    case kSizingFitToWidth: r = W / fit.width(); break;
    case kSizingFitToImage: {
        const double w = mPager->contentUnionFrame().width();
        if (w <= 0)
            return 1.0;
        // The factor leaves two percent of the width free around the content.
        r = W / w * 0.98;
        break;
    }
    default: return 1.0;
    }
    // So far r is in pixels per point; this turns it into a scale where 1.0 is natural size on the
    // screen. A viewport 918 wide on a fit width of 612 gives 1.5, and at 108 dots per inch 1.5 *
    // 72 / 108 = 1.0.
    return r * 72.0 / effectiveScreenDotsPerInch();
}

void ZBDrawManager::setupSizingScale()
{
    // Computed once, so that the view, or every pane of the splitter, and the book receive the
    // same value.
    const double scale = normalSizingScale();
    if (mSplitter)
        mSplitter->setupForSizingScale(scale);
    else if (mDrawView)
        mDrawView->setupForSizingScale(scale);
    if (mBook)
        mBook->setSizingScale(scale, false);
    if (mDocument)
        mDocument->refreshSizing();
}

std::vector<QPointF> ZBDrawManager::currentScrolls() const
{
    if (mSplitter)
        return mSplitter->currentScrolls();
    return mDrawView ? std::vector<QPointF>{mDrawView->scrollRecForView()} : std::vector<QPointF>();
}

void ZBDrawManager::adjustSizeWithOldScrolls(const std::optional<std::vector<QPointF>>& scrolls)
{
    // The current positions must be read before the scale changes below. An empty list that was
    // passed in is not the same as none: it is taken as given.
    const std::vector<QPointF> kept = scrolls ? *scrolls : currentScrolls();
    setupSizingScale();
    if (mSplitter)
        mSplitter->restoreScrolls(kept);
    else if (mDrawView && !kept.empty())
        mDrawView->setScrollRec_forView(kept.front());
    // The fitted scale depends on the viewport and on the scroll bar, so it is worked out again
    // for the book once the scrolls are in place.
    if (mBook)
        mBook->setSizingScale(normalSizingScale(), false);
}

// Replaces the book, which may be null. The first book with pages gets the initial treatment of
// print info and scroll positions; later ones, such as a reread file, keep the place the reader
// was at.
void ZBDrawManager::setBook_readingPref(std::unique_ptr<ZBook> book, bool readingPref)
{
    const std::vector<QPointF> scrolls = currentScrolls();
    const bool readBefore = mDidReadPages;
    // The old book must still exist here, since the new one takes over its state.
    if (book && mBook)
        book->takeStateFrom(mBook.get());
    // The pager holds a plain pointer, and the assignment below destroys the old book. Letting go
    // first keeps the pager from pointing at freed memory.
    mPager->setBook(nullptr);
    mBook = std::move(book);
    mPager->setBook(mBook.get());
    // Once set it is not cleared here, so an empty first book leaves the next one to be treated as
    // the first.
    if (mBook && mBook->pageCount() > 0)
        mDidReadPages = true;

    if (!readBefore) {
        if (mBook)
            mBook->setVertScaleRatio(viewPref().option.scale);
        adjustSizeWithOldScrolls(scrolls);
    } else {
        setupSizingScale();
    }

    // Page indexes start at 0, so a selection on page 9 is dropped when the new book has just 9
    // pages.
    if (!mBook || mSelection->page() >= int64_t(mBook->pageCount()))
        mSelection->clear();
    // A book that is not DVI has no text to select, so a text selection turns into mode 2.
    if (mSelection->mode() == 1 && (!mBook || !mBook->asDVIBook()))
        mSelection->setMode(2);
    int64_t page = -1;
    ZRange range;
    // The range is selected again on the new book's page, because the old page object went away
    // with its book.
    if (getSelectedTextPage_range(&page, &range))
        if (ZBBookPage* bp = bookPageAtPage(page))
            if (ZBDVIPageBase* dvi = bp->asDVI())
                mSelection->selectText(page, dvi, range);

    if (!readBefore) {
        // With readingPref false the null print info ends the paper check right after the pager
        // gets its paper: no scaling alert and no turning of the paper.
        checkPrintInfo_isInitial(readingPref ? documentPrintInfo() : nullptr, true);
        if (mSplitter)
            mSplitter->resetScrollPositionsForImageWidth(mPager->imageSize().width());
        else if (mDrawView)
            mDrawView->resetScrollPositionForImageWidth();
    } else {
        checkPaperSize_ForPrintInfo_isInitial_refresh(documentPrintInfo(), false, false);
    }
    if (mBook)
        mBook->setVertScaleRatio(viewPref().option.scale);
    adjustSizeWithOldScrolls(scrolls);
}

void ZBDrawManager::setViewPref(const SViewPref& pref)
{
    const std::vector<QPointF> scrolls = currentScrolls();
    mPager->setViewPref(pref);
    // Read back from the pager, so that the print info and the book get the value the pager really
    // holds.
    const double scale = mPager->viewPref().option.scale;
    if (ZPrintInfo* info = documentPrintInfo())
        info->setPrintScalingFactor(scale);
    if (mBook)
        mBook->setVertScaleRatio(scale);
    // A fitted sizing leaves the horizontal scroll bar off; a fixed scale can make the page wider
    // than the window and needs it.
    if (mSplitter)
        mSplitter->setShowsHorizontalScrollers(pref.sizing.sizing == kSizingScale);
    else if (mDrawView)
        mDrawView->setHorizontalScrollBarPolicy(pref.sizing.sizing == kSizingScale ? Qt::ScrollBarAsNeeded
                                                                                   : Qt::ScrollBarAlwaysOff);
    adjustSizeWithOldScrolls(scrolls);
    refreshAllViews();
}

ZPrintInfo* ZBDrawManager::documentPrintInfo() const
{
    return mDocument ? &mDocument->printInfo() : nullptr;
}

// Brings the print info's scaling factor into the view preference and the book, then checks the
// paper. A null print info skips the scaling part.
void ZBDrawManager::checkPrintInfo_isInitial(ZPrintInfo* printInfo, bool isInitial)
{
    const std::vector<QPointF> scrolls = currentScrolls();
    // The result is dropped on purpose: it clears an earlier change, so that the test at the end
    // answers for the changes made in this call.
    mPager->takeLayoutChanged();
    bool scaleChanged = false;
    if (printInfo) {
        SViewPref pref = viewPref();
        const double old = pref.option.scale;
        pref.option.scale = printInfo->printScalingFactor();
        mPager->setViewPref(pref);
        if (mBook)
            mBook->setVertScaleRatio(printInfo->printScalingFactor());
        // A changed scale is passed on as the request to force a new layout, even if the paper
        // itself is the same.
        scaleChanged = pref.option.scale != old;
    }
    checkPaperSize_ForPrintInfo_isInitial_refresh(printInfo, isInitial, scaleChanged);
    if (!mInPrintOperation && mPager->takeLayoutChanged())
        adjustSizeWithOldScrolls(scrolls);
}

void ZBDrawManager::checkPaperSize_ForPrintInfo_isInitial_refresh(ZPrintInfo* printInfo, bool isInitial, bool refresh)
{
    if (!mBook)
        return;
    const QSizeF printPaper = printInfo ? printInfo->effectivePaperSize() : QSizeF(0, 0);
    bool landscape = false;
    QSizeF dviSize(0, 0);
    // A zero size tells the pager and the fit check that the book names no paper of its own. Books
    // other than DVI keep the zero size set above.
    if (ZDVIBook* dvi = dviBook())
        if (!dvi->getDVIPaperSize(&landscape, &dviSize))
            dviSize = QSizeF(0, 0);
    // The initial flag doubles as the wish to use the DVI's paper size, and refresh as the forced
    // layout.
    setPagerPaper(printInfo, isInitial, refresh, dviSize);
    if (!isInitial || !printInfo)
        return;
    // The largest page asks every page for its bounds: the first page goes to the screen first.
    if (mDrawView && !mInPrintOperation) {
        // The document may be closed before the paint comes. QPointer then turns null, and the
        // manager is fetched through it because capturing this would leave a dangling pointer.
        const QPointer<ZBDocument> document(mDocument);
        mDrawView->callAfterNextPaint([document, printPaper, landscape, dviSize] {
            if (document && document->drawManager())
                document->drawManager()->checkInitialPaperFit(printPaper, landscape, dviSize);
        });
        return;
    }
    checkInitialPaperFit(printPaper, landscape, dviSize);
}

// May run long after the book was set, so the book and print info are looked up anew. The paper
// and DVI sizes are those measured when the check was scheduled.
void ZBDrawManager::checkInitialPaperFit(const QSizeF& printPaper, bool landscape, const QSizeF& dviSize)
{
    ZPrintInfo* printInfo = documentPrintInfo();
    if (!mBook || !printInfo)
        return;
    const std::vector<QPointF> scrolls = currentScrolls();
    mPager->takeLayoutChanged();
    QSizeF content = mBook->maxPageSize();
    // A missing, non-numeric or non-positive factor leaves the content at natural size. With 0.5,
    // a page of 612 by 792 is checked as 306 by 396.
    if (const PlistValue* f = printInfo->dictionary().number_ForKey(QStringLiteral("NSPrintScalingFactor")))
        if (const double k = f->real().value_or(0); k > 0)
            content *= k;
    startScalingAlertIfOversized(mDocument, content.width(), content.height(), printPaper.width(), printPaper.height());
    if (!previewPrefs().prefOrientsPaper)
        return;
    // When the DVI doesn't declare landscape, the sizes decide: its own paper if it names one,
    // else the largest page as placed. A DVI paper of 842 by 595 on a print paper of 595 by 842
    // needs the turn. A declared landscape turns the paper unless the print info is landscape
    // already.
    if (!landscape) {
        bool turn = false;
        if (dviSize.width() > 0)
            turn = paperFitsOnlyRotated(dviSize.width(), dviSize.height(), printPaper.width(), printPaper.height());
        else
            turn = placedPageFitsOnlyRotated(content.width(), content.height(), printPaper.width(), printPaper.height(),
                                             viewPref().adjust);
        if (!turn)
            return;
    } else if (printInfo->isLandscape()) {
        return;
    }
    // Switch the orientation: the paper size turns with it.
    const QSizeF paper = printInfo->effectivePaperSize();
    // The paper size was read above, before the orientation changes, so that the swap below starts
    // from the unturned size: 595 by 842 becomes 842 by 595.
    printInfo->dictionary().set(ZPrintKey::Orientation, int64_t(printInfo->isLandscape() ? 0 : 1));
    printInfo->setPaperSize(QSizeF(paper.height(), paper.width()));
    setPagerPaper(printInfo, true, false, dviSize);
    // Turning the paper can change the page layout, so the scale is fitted again and the recorded
    // scrolls are restored.
    if (!mInPrintOperation && mPager->takeLayoutChanged()) {
        adjustSizeWithOldScrolls(scrolls);
        refreshAllViews();
    }
}

// ---- drawing a page for printing

void ZBDrawManager::drawPage_withBackground_frame(GraphicsContext& context, ZBBookPage* page, int64_t pageIndex,
                                                  const QRectF& frame, const std::function<void()>& contents)
{
    const bool after = mBackground->drawsAfterContentsIn(context);
    // The result of the background drawing is stored as a page flag before contents() runs, so it
    // is in place while the page draws.
    if (!after)
        page->setBookPageFlag_forMask(
            mBackground->drawInCG_frame_forBookPage_page(context, frame, page, uint64_t(pageIndex)),
            kBookPageBackgroundDrawn);
    contents();
    if (after) {
        mBackground->drawInCG_frame_forBookPage_page(context, frame, page, uint64_t(pageIndex));
        // Drawn after the contents, the background must not leave the flag set for a later drawing
        // of this page.
        page->setBookPageFlag_forMask(false, kBookPageBackgroundDrawn);
    }
}

void ZBDrawManager::printPage_inCG_bitmapDPI(int64_t pageIndex, GraphicsContext& context, double dpi)
{
    ZBBookPage* page = bookPageAtPage(pageIndex);
    QPainter* painter = context.painter();
    if (!page || !painter)
        return;
    // Marks the page as printing until the end of the method. The early return stands before this
    // line, so the flag is not left behind.
    page->setBookPageFlag_forMask(true, kBookPagePrinting);
    {
        // The printing state lasts as long as this object, that is, to the end of the block. The
        // frame, paper size and orientation are all read inside it so that they belong to the same
        // layout.
        StPrintingPager printing(mPager.get(), sizingScale());
        const QRectF contentFrame = mPager->contentFrameOnPaper(uint64_t(pageIndex));
        painter->save();
        const QRectF paper(QPointF(0, 0), paperSize());
        applyOrientation(painter, mPager->orientationOfPage(uint64_t(pageIndex)), paper);
        mBackground->verifyFigureBook();
        // A dpi of 0 or less asks for direct drawing. The same path takes over when drawing as a
        // bitmap returns false, so the page is still printed.
        if (dpi <= 0 || !drawPageAsBitmap(context, dpi, mDrawsThickTeXChars, page, mBackground.get(),
                                          uint64_t(pageIndex), contentFrame, paper)) {
            drawPage_withBackground_frame(context, page, pageIndex, paper, [&] {
                painter->save();
                // The clip is given in paper coordinates and so comes before the move to the
                // content's origin; content reaching over the paper's edge is cut off.
                painter->setClipRect(paper, Qt::IntersectClip);
                painter->translate(contentFrame.topLeft());
                // Stays in force until the end of this lambda and so covers the drawing of the
                // page, but not the background.
                StThickCharStroke thick(mDrawsThickTeXChars);
                page->drawInCG(context);
                painter->restore();
            });
        }
        painter->restore();
    }
    page->setBookPageFlag_forMask(false, kBookPagePrinting);
}
