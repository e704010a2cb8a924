/*
 * Shows a book's pages in a scrolling pane and turns keys, gestures and named actions into
 * scrolling, page jumps, zoom and rotation. Three coordinate spaces meet here: viewport pixels,
 * view units (pixels divided by pixelsPerUnit) and image units, which may be shifted sideways
 * against view units when the pages do not fill the pane. A paint goes from paintEvent or
 * drawMirroredRect through a pixel cache to drawPane, which sets the painter to image units and
 * hands the visible part to draw_InCG_inClipRect. Positions are held by the scroll bars in pixels,
 * so a new scale has to reach their ranges before a position is set. Pages, selection and
 * preferences come from the manager; without one the pane is painted plain grey.
 */
#include "ZBDrawView.h"

#include "StThickCharStroke.h"
#include "ZBBackground.h"
#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBGeometry.h"
#include "ZBInputDlog.h"
#include "ZBPagePanel.h"
#include "ZBPageImageCache.h"
#include "ZBookInterfaces.h"
#include "GraphicsContext.h"
#include "ZErrorBook.h"
#include "ZPager.h"
#include "ZPreviewPrefValues.h"
#include "ZSelection.h"
#include "ZBoxRegion.h"
#include "ZBDVIPage.h"
#include "ZDVIBook.h"
#include "ZDVIBookSync.h"
#include "ZDVIFindState.h"
#include "ZTag.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QScrollBar>

#include <climits>
#include <cmath>
#include <functional>

namespace {

const QColor kBackgroundGrey = QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1.0f);

QRgb rgbaOf(const ZColor& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)).rgba();
}

}  // namespace

// The drawn pixels of the view's own pane and of each mirror pane showing its pages.
struct ZBDrawView::SPaneCaches {
    ZBPageImageCache own;
    // The QPointer turns null when the pane is destroyed, which marks the entry for removal. The
    // cache sits behind a unique_ptr, so a reference to it stays good when the vector grows.
    std::vector<std::pair<QPointer<QWidget>, std::unique_ptr<ZBPageImageCache>>> mirrors;

    // Drops the entries of destroyed panes first, so that their pixels are not kept as long as the
    // view lives, then finds the pane's cache or makes an empty one.
    ZBPageImageCache& mirror(QWidget* device)
    {
        std::erase_if(mirrors, [](const auto& entry) { return entry.first.isNull(); });
        for (auto& [widget, cache] : mirrors)
            if (widget == device)
                return *cache;
        mirrors.emplace_back(device, std::make_unique<ZBPageImageCache>());
        return *mirrors.back().second;
    }
};

ZBDrawView::ZBDrawView(QWidget* parent) : QAbstractScrollArea(parent), mPaneCaches(std::make_unique<SPaneCaches>())
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // Qt does not clear the viewport before a paint with this attribute, so the paint code has to
    // cover the whole region it is given. That is why the drawing starts with a grey fill.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(16);
    horizontalScrollBar()->setSingleStep(16);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    installActions();
    installLinkActions();
    installSelectionActions();
}

ZBDrawView::~ZBDrawView()
{
    // A gesture still going ends without acting on a view that is going away.
    mPendingPress.reset();
    mTracker.reset();
}

void ZBDrawView::installActions()
{
    // An action may be performed without a sender, as keyPressEvent does; the tag is then 0.
    const auto tagged = [](QObject* sender) { return sender ? tagOf(sender) : 0L; };
    addResponderAction("scrollLeft:", [this](QObject*) { scrollLineByX_y(-1, 0); });
    addResponderAction("scrollRight:", [this](QObject*) { scrollLineByX_y(1, 0); });
    addResponderAction("scrollLineUp:", [this](QObject*) { scrollLineByX_y(0, -1); });
    addResponderAction("scrollLineDown:", [this](QObject*) { scrollLineByX_y(0, 1); });
    addResponderAction("scrollPageUp:", [this](QObject*) { scrollPageBy(-1); });
    addResponderAction("scrollPageDown:", [this](QObject*) { scrollPageBy(1); });
    // The arrow keys reach this action by name from keyPressEvent, so the preference is looked up
    // in one place for keys and other senders.
    addResponderAction("scrollUp:", [this](QObject*) {
        if (previewPrefs().prefUpDownArrowKeyScrollsPage)
            scrollPageBy(-1);
        else
            scrollLineByX_y(0, -1);
    });
    addResponderAction("scrollDown:", [this](QObject*) {
        if (previewPrefs().prefUpDownArrowKeyScrollsPage)
            scrollPageBy(1);
        else
            scrollLineByX_y(0, 1);
    });
    const auto toStart = [this](QObject*) { scrollToPageValue_remember(0.0, false); };
    // A page value past the last page is enough to reach the end, because scrollPoint_forView
    // holds the result at the scroll bar's maximum.
    const auto toEnd = [this](QObject*) {
        if (mManager)
            scrollToPageValue_remember(double(mManager->numberOfPages()) + 1, false);
    };
    addResponderAction("moveToBeginningOfDocument:", toStart);
    addResponderAction("scrollToBeginningOfDocument:", toStart);
    addResponderAction("moveToEndOfDocument:", toEnd);
    addResponderAction("scrollToEndOfDocument:", toEnd);
    addResponderAction("goBack:", [this](QObject*) { goBack(); });
    addResponderAction("gotoPageViaToolbarArrow:", [this](QObject* sender) { gotoPageViaToolbarArrow(sender); });
    addResponderAction("jumpToPage:", [this](QObject*) { jumpToPage(); });
    addResponderAction("jumpToSelection:", [this](QObject*) { showSelectionWithMargin(false); });
    addResponderAction("changeViewScaling:", [this, tagged](QObject* s) { changeViewScaling(tagged(s)); });
    addResponderAction("setViewSizingAdjust:", [this, tagged](QObject* s) { setViewSizingAdjust(tagged(s)); });
    addResponderAction("rotateImage:", [this, tagged](QObject* s) { rotateImage(int(tagged(s))); });
    addResponderAction("rotateAllImages:", [this, tagged](QObject* s) { rotateAllImages(int(tagged(s))); });
}

// ---- geometry

double ZBDrawView::pixelsPerUnit() const
{
    // A unit is 1/72 inch at scale 1. At 96 dots per inch and a scale of 1.5 this gives 1.5 * 96 /
    // 72 = 2 pixels per unit.
    return mSizingScale * effectiveScreenDotsPerInch() / 72.0;
}

QSizeF ZBDrawView::viewSize() const
{
    return viewSizeForView(this);
}

QSizeF ZBDrawView::viewSizeForView(const QAbstractScrollArea* view) const
{
    if (!mManager || !view)
        return QSizeF(0, 0);
    const QSizeF image = mManager->pager()->imageSize();
    const double ppu = pixelsPerUnit();
    // The width is at least that of the pane, so pages narrower than the pane leave the horizontal
    // bar no range. The height is not widened in this way.
    return QSizeF(std::max(image.width(), view->viewport()->width() / ppu), image.height());
}

QRectF ZBDrawView::visibleRect() const
{
    return visibleRectOfView(this);
}

QRectF ZBDrawView::visibleRectOfView(const QAbstractScrollArea* view) const
{
    if (!view)
        return QRectF();
    const double ppu = pixelsPerUnit();
    const QSizeF size = viewSizeForView(view);
    return QRectF(view->horizontalScrollBar()->value() / ppu, view->verticalScrollBar()->value() / ppu,
                  std::min(view->viewport()->width() / ppu, size.width()),
                  std::min(view->viewport()->height() / ppu, size.height()));
}

// Gives the image coordinate at the pane's left edge and the scrolled y. The x need not match the
// horizontal bar: it is negative when narrow pages are centred, and comes from the page contents
// when they are fitted to the pane.
QPointF ZBDrawView::imageScroll_ForView(const QAbstractScrollArea* view) const
{
    if (!mManager)
        return QPointF();
    const QRectF visible = visibleRectOfView(view);
    const ZPager& pager = *mManager->pager();
    if (!mInGlassMagMode && mManager->viewPref().sizing.sizing == kSizingFitToImage) {
        // Centres the contents instead of the paper. Contents from x = 100 to 500 in a pane 500
        // units wide give 100 - (500 - 400) / 2 = 50, so the result can be positive although
        // nothing has been scrolled.
        const QRectF r = pager.contentUnionFrame();
        return QPointF(r.x() - (visible.width() - r.width()) / 2, visible.y());
    }
    const double w = pager.imageSize().width();
    // A 600 unit image in an 800 unit pane gives -100, which leaves 100 units of grey on either
    // side.
    if (visible.width() > w)
        return QPointF(std::round(visible.width() - w) * -0.5, visible.y());
    return visible.topLeft();
}

void ZBDrawView::setImageScroll_forView(const QPointF& point, QAbstractScrollArea* view)
{
    if (!mManager || !view)
        return;
    double x = point.x();
    // For a centred image imageScroll_ForView reports a negative x, and callers hand that value
    // back here. It is no bar position, so it becomes 0.
    if (mManager->pager()->imageSize().width() <= visibleRectOfView(view).width())
        x = 0;
    scrollPoint_forView(QPointF(x, point.y()), view);
}

void ZBDrawView::scrollPoint_forView(const QPointF& point, QAbstractScrollArea* view)
{
    if (!view)
        return;
    const double ppu = pixelsPerUnit();
    QScrollBar* h = view->horizontalScrollBar();
    QScrollBar* v = view->verticalScrollBar();
    // Rounding to the nearest pixel means that a position read back can differ slightly from the
    // one set; scrollPageBy allows for this.
    h->setValue(std::clamp(int(std::lround(point.x() * ppu)), h->minimum(), h->maximum()));
    v->setValue(std::clamp(int(std::lround(point.y() * ppu)), v->minimum(), v->maximum()));
}

// Inverse of imagePointFromViewPoint; the two must keep the same test. A positive offset from
// ordinary scrolling is already in the bar's value and must not be taken off again, so the shift
// applies just for a centred image or one fitted by its contents. The offset is that of this
// view's own pane.
QPointF ZBDrawView::viewPointFromImagePoint(const QPointF& point) const
{
    const double s = imageScroll_ForView().x();
    const bool shifted =
        mInGlassMagMode ? s < 0 : (s < 0 || (mManager && mManager->viewPref().sizing.sizing == kSizingFitToImage));
    return shifted ? QPointF(point.x() - s, point.y()) : point;
}

// With a 600 unit image centred in an 800 unit pane, view x 0 becomes image x -100, and view x 100
// is the left edge of the paper. The y passes through unchanged.
QPointF ZBDrawView::imagePointFromViewPoint(const QPointF& point) const
{
    const double s = imageScroll_ForView().x();
    const bool shifted =
        mInGlassMagMode ? s < 0 : (s < 0 || (mManager && mManager->viewPref().sizing.sizing == kSizingFitToImage));
    return shifted ? QPointF(point.x() + s, point.y()) : point;
}

QRectF ZBDrawView::visibleImageRect() const
{
    if (!mManager)
        return QRectF();
    QRectF r = visibleRect();
    r.moveTopLeft(imagePointFromViewPoint(r.topLeft()));
    return r;
}

void ZBDrawView::setupForSizingScale_forView(double scale, QAbstractScrollArea* view)
{
    // The scale must stay above zero because pixel positions are divided by pixelsPerUnit
    // throughout; a value of zero or less becomes 1.
    mSizingScale = scale > 0 ? scale : 1.0;
    if (view == this || !view) {
        updateScrollBars();
        setNeedsDisplay();
    } else if (auto* mirror = dynamic_cast<ZBMirrorView*>(view)) {
        // The mirror takes this view's scale and document size.
        mirror->refreshFromRealView();
        applyScrollHeight(mirror);
    }
}

void ZBDrawView::applyScrollHeight(QAbstractScrollArea* view) const
{
    if (!view)
        return;
    // The preference is in units and the bars step in pixels: 30 units at 2 pixels per unit make a
    // step of 60. At least one pixel is kept so that a small scale does not stop the arrows.
    const int step = std::max(1, int(std::lround(previewPrefs().prefScrollHeight * pixelsPerUnit())));
    view->horizontalScrollBar()->setSingleStep(step);
    view->verticalScrollBar()->setSingleStep(step);
}

QSize ZBDrawView::mirroredDocumentSize() const
{
    const double ppu = pixelsPerUnit();
    const QSizeF size = viewSize();
    // The small deduction keeps a rounding error from adding a pixel: 800.0000001 gives 800, while
    // 800.4 still gives 801. updateScrollBars rounds the same way, so mirror and view agree on the
    // size.
    return QSize(int(std::ceil(size.width() * ppu - 0.001)), int(std::ceil(size.height() * ppu - 0.001)));
}

void ZBDrawView::drawMirroredRect(QPainter* painter, const QRect& documentRect) const
{
    if (!painter)
        return;
    auto* device = dynamic_cast<QWidget*>(painter->device());
    const QTransform world = painter->worldTransform();
    // The cache key can describe a shift by whole pixels but no scaling or turning. A painter with
    // such a transform, or one that does not paint on a widget, is drawn to directly, with its own
    // transform doing the placing.
    if (!mManager || mManager->isInPrintOperation() || !device || world.type() > QTransform::TxTranslate) {
        painter->fillRect(documentRect, kBackgroundGrey);
        if (!mManager || mManager->isInPrintOperation())
            return;
        // drawPane leaves the painter translated and scaled, so the caller's state is saved around
        // it.
        painter->save();
        drawPane(*painter, documentRect, QPoint(0, 0), false);
        painter->restore();
        return;
    }
    // The mirror's painter maps the document onto its pane by its scroll position.
    const QPoint scroll(-qRound(world.dx()), -qRound(world.dy()));
    ZBPageImageCache::Key key;
    key.scroll = scroll;
    key.size = device->size();
    key.imageOrigin = imagePointFromViewPoint(QPointF(0, 0));
    key.pixelRatio = device->devicePixelRatioF();
    key.scale = pixelsPerUnit();
    key.selectionColour = rgbaOf(selectionColourForPane(false));
    // Mirror caches are not dropped by setNeedsDisplay. It raises this number instead, and pixels
    // kept under an older number no longer match the key.
    key.generation = mDrawGeneration;
    mPaneCaches->mirror(device).paint(
        *painter, QRegion(documentRect.translated(-scroll)), key,
        [&](QPainter& p, const QRegion& parts) { drawPane(p, parts.boundingRect(), scroll, false); });
}

void ZBDrawView::updateScrollBars()
{
    if (!mManager)
        return;
    // Setting a range can move a bar's value and so call scrollContentsBy before the other bar has
    // been set up. The flag marks that time.
    mUpdatingScrollBars = true;
    const double ppu = pixelsPerUnit();
    const QSizeF size = viewSize();
    const int width = int(std::ceil(size.width() * ppu - 0.001));
    const int height = int(std::ceil(size.height() * ppu - 0.001));
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // The range is what does not fit: a document 1000 pixels wide in a 600 pixel viewport scrolls
    // from 0 to 400, and one that fits gets 0 to 0.
    h->setRange(0, std::max(0, width - viewport()->width()));
    h->setPageStep(viewport()->width());
    v->setRange(0, std::max(0, height - viewport()->height()));
    v->setPageStep(viewport()->height());
    applyScrollHeight(this);
    mUpdatingScrollBars = false;
}

void ZBDrawView::resetScrollPositionForImageWidth()
{
    QScrollBar* h = horizontalScrollBar();
    h->setValue((h->minimum() + h->maximum()) / 2);
}

QSizeF ZBDrawView::unitSizeInSuperview() const
{
    return QSizeF(mSizingScale, mSizingScale);
}

void ZBDrawView::scaleUnitSquareToSize(const QSizeF& factor)
{
    // Width alone counts, since the view has a single scale for both directions.
    setupForSizingScale(mSizingScale * factor.width());
}

// ---- drawing

void ZBDrawView::callAfterNextPaint(std::function<void()> work)
{
    if (!work)
        return;
    if (!isVisible()) {
        work();
        return;
    }
    mAfterPaint.push_back(std::move(work));
    setNeedsDisplay();
    // A window that never draws (covered, minimised) still gets the work done.
    QTimer::singleShot(1000, this, [this] { runAfterPaint(); });
}

void ZBDrawView::runAfterPaint()
{
    // The list is emptied before the work runs. Work that queues more does not disturb the loop,
    // and a second call, from the paint's timer or the one-second timer, finds nothing left to
    // repeat.
    std::vector<std::function<void()>> work;
    work.swap(mAfterPaint);
    if (work.empty())
        return;
    // What was drawn goes to the screen before the work holds the event loop up.
    QGuiApplication::sync();
    for (const auto& w : work)
        w();
}

void ZBDrawView::paintEvent(QPaintEvent* event)
{
    // A zero timer fires after control is back in the event loop, so the work does not run while
    // this paint is still under way.
    if (!mAfterPaint.empty())
        QTimer::singleShot(0, this, [this] { runAfterPaint(); });
    QPainter painter(viewport());
    if (!mManager || (mManager->isInPrintOperation())) {
        painter.fillRect(event->rect(), kBackgroundGrey);
        // The grey was painted past the cache, so the page pixels it still holds are given up.
        mPaneCaches->own.drop();
        return;
    }
    // No generation is set here as it is for mirrors, because setNeedsDisplay and
    // setNeedsDisplayInRect drop the pixels of this cache directly.
    ZBPageImageCache::Key key;
    key.scroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    key.size = viewport()->size();
    key.imageOrigin = imagePointFromViewPoint(QPointF(0, 0));
    key.pixelRatio = painter.device()->devicePixelRatioF();
    key.scale = pixelsPerUnit();
    key.selectionColour = rgbaOf(selectionColourForPane(true));
    mPaneCaches->own.paint(painter, event->region(), key, [&](QPainter& p, const QRegion& parts) {
        drawPane(p, parts.boundingRect(), key.scroll, true);
    });
}

void ZBDrawView::drawPane(QPainter& painter, const QRect& rect, const QPoint& scroll, bool ownView) const
{
    // Done before the transform is set, as the rectangle is in pane pixels.
    painter.fillRect(rect, kBackgroundGrey);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double ppu = pixelsPerUnit();
    // The order matters: an image point q ends up at pixel (q - p) * ppu - scroll. The scroll is
    // in pixels and must stay outside the scaling, while the origin p is in image units and
    // belongs inside it.
    painter.translate(-QPointF(scroll));
    painter.scale(ppu, ppu);
    const QPointF p = imagePointFromViewPoint(QPointF(0, 0));
    painter.translate(-p);
    const QRectF dirty = QRectF(rect).translated(QPointF(scroll));
    // The same mapping backwards, for the rectangle to draw. At 2 pixels per unit and a vertical
    // scroll of 400, pane rows 0 to 600 become image y 200 to 500.
    const QRectF clip(dirty.x() / ppu + p.x(), dirty.y() / ppu + p.y(), dirty.width() / ppu, dirty.height() / ppu);
    PainterGraphicsContext context(&painter);
    const_cast<ZBDrawView*>(this)->draw_InCG_inClipRect(context, clip, ownView);
}

// Anything that changes what the pages look like must come through here or setNeedsDisplayInRect;
// an update of the viewport alone could be served from the old pixels.
void ZBDrawView::setNeedsDisplay()
{
    ++mDrawGeneration;
    mPaneCaches->own.drop();
    viewport()->update();
}

void ZBDrawView::setNeedsDisplayInRect(const QRect& viewportRect)
{
    ++mDrawGeneration;
    mPaneCaches->own.drop(viewportRect);
    viewport()->update(viewportRect);
}

uint64_t ZBDrawView::pageDrawCount() const
{
    return mPaneCaches->own.drawCount();
}

// The result is part of the cache key, so a change of active window or front document leads to new
// pixels at the next paint without a separate call. Mirror panes keep the first colour whichever
// window is active.
ZColor ZBDrawView::selectionColourForPane(bool ownView) const
{
    ZColor colour = systemSelectionColor(false);
    if (ownView && mManager) {
        if (window() && window()->isActiveWindow())
            colour = systemSelectionColor(true);
        else if (mManager->document() && mManager->document() == ZBDocument::frontDocument())
            colour = selectionColor2();
    }
    return colour;
}

void ZBDrawView::drawPaper_InCG_forPageRange(GraphicsContext& context, uint64_t first, uint64_t count)
{
    QPainter* painter = context.painter();
    painter->save();
    for (uint64_t i = first; i < first + count; ++i) {
        QRectF paper;
        mManager->pager()->getPageRects(i, &paper, nullptr, nullptr);
        painter->fillRect(paper, Qt::white);
    }
    painter->restore();
}

void ZBDrawView::draw_InCG_inClipRect(GraphicsContext& context, const QRectF& clipIn, bool ownView)
{
    QPainter* painter = context.painter();
    if (!painter || !mManager || clipIn.isEmpty())
        return;
    ZBook* book = mManager->book();
    if (!book || !book->fileRef())
        return;
    painter->save();
    // The enlarged rectangle also goes to the pager, so a page beginning within two units of the
    // edge is drawn too.
    const QRectF clip = clipIn.adjusted(-2, -2, 2, 2);
    painter->setClipRect(clip, Qt::IntersectClip);
    StErrorBook errorBook(book);
    ZPager& pager = *mManager->pager();
    const auto [first, count] = pager.pageRangeForImageRect(clip);
    // The paper of the whole range goes down before the contents of its first page, so the white
    // of a later page cannot cover contents that reach over from an earlier one.
    drawPaper_InCG_forPageRange(context, first, count);

    const ZColor selectionColor = selectionColourForPane(ownView);
    ZSelection& selection = *mManager->selection();
    const SViewPref& pref = mManager->viewPref();
    for (uint64_t p = first; p < first + count; ++p) {
        QRectF paper, printable;
        QPointF origin;
        pager.getPageRects(p, &paper, &printable, &origin);
        ZBBookPage* bp = mManager->bookPageAtPage(int64_t(p));
        if (!bp)
            continue;
        // The text region has to be brought up to date before the selection is drawn further down,
        // and just the page that holds the selection can supply it.
        ZBDVIPageBase* dvi = bp->asDVI();
        if (dvi && (selection.mode() & 1) && selection.page() == int64_t(p))
            selection.updateTextRegion(dvi);
        ZBBackground& background = *mManager->background();
        // Set again at each drawing, because the page object may have been drawn before under a
        // different background.
        bp->setBookPageFlag_forMask(background.backgroundRec().swapsCharColor, kBookPageSwapsCharColor);
        background.verifyFigureBook();
        mManager->drawPage_withBackground_frame(context, bp, int64_t(p), paper, [&] {
            painter->save();
            pager.applyPageTransform(painter, p);
            painter->translate(origin);
            // While a text drag shows the selection in its overlay, the pages leave it out.
            const bool onPage = selection.page() == int64_t(p) && (selection.mode() == 1 || selection.mode() == 2) &&
                                !(mSelectionInOverlay && ownView);
            // Decides whether the selection goes over or under the page. With
            // overwritesSelectionColor it goes over in both modes; without it mode 1 goes under,
            // so the characters stay on top, and mode 2 still goes over.
            bool after = true;
            if (!pref.option.overwritesSelectionColor)
                after = selection.mode() == 2;
            if (onPage && !after)
                selection.draw(context, selectionColor, false);
            {
                // The inner block ends the life of this object before a selection is drawn over
                // the page.
                StThickCharStroke thick(mManager->drawsThickTeXChars());
                bp->drawInCG(context);
            }
            if (onPage && after)
                selection.draw(context, selectionColor, true);
            painter->restore();
        });

        if (pref.option.showsPrintFrame) {
            painter->save();
            // Fits a frame one pixel wide to the pixel grid: the rectangle is widened to whole
            // pixels and mapped back, and lw is the length of one pixel in the current units. At 2
            // pixels per unit lw is 0.5, and moving the line in by 0.25 puts its whole width
            // inside the rectangle instead of across two pixel rows.
            const QTransform device = painter->transform();
            const QRectF deviceRect = device.mapRect(printable).toAlignedRect();
            const QTransform inverse = device.inverted();
            const QRectF r = inverse.mapRect(deviceRect);
            const double lw = inverse.map(QLineF(0, 0, 1, 0)).length();
            QPen pen(kBackgroundGrey);
            pen.setWidthF(lw);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(r.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2));
            painter->restore();
        }
    }
    painter->restore();
}

QImage ZBDrawView::grabViewport()
{
    return viewport()->grab().toImage();
}

void ZBDrawView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The glass's scroll bars come and go with it; its scale lasts until the release.
    if (mManager && !mInGlassMagMode)
        mManager->adjustSizeWithOldScrolls(std::nullopt);
}

// Qt calls this when a bar's value changes, also when updateScrollBars shortens a range and so
// moves the value.
void ZBDrawView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    setNeedsDisplay();
}

// ---- scroll positions

QPointF ZBDrawView::scrollRecForView(const QAbstractScrollArea* view) const
{
    if (!mManager)
        return QPointF();
    const QRectF visible = visibleRectOfView(view);
    return QPointF(imagePointFromViewPoint(visible.topLeft()).x(), mManager->pager()->pageValueForImageY(visible.y()));
}

void ZBDrawView::setScrollRec_forView(const QPointF& rec, QAbstractScrollArea* view)
{
    if (!mManager)
        return;
    setImageScroll_forView(QPointF(rec.x(), mManager->pager()->imageYForPageValue(rec.y())), view);
}

void ZBDrawView::scrollToPageValue_forView(double value, QAbstractScrollArea* view)
{
    if (!mManager || !view)
        return;
    setImageScroll_forView(QPointF(imageScroll_ForView(view).x(), mManager->pager()->imageYForPageValue(value)), view);
}

double ZBDrawView::scrollPageValue() const
{
    return scrollRecForView().y();
}

void ZBDrawView::scrollToPageValue_remember(double value, bool remember)
{
    if (!mManager)
        return;
    // Read before the scroll, since afterwards the old place is gone.
    const double old = scrollPageValue();
    setImageScroll_forView(QPointF(imageScroll_ForView().x(), mManager->pager()->imageYForPageValue(value)));
    if (remember)
        mPreLocation = old;
}

// Gives the page that counts as shown, or -1 without a manager or pages. It can be the page after
// the one at the top edge.
int64_t ZBDrawView::currentPage() const
{
    if (!mManager || mManager->numberOfPages() == 0)
        return -1;
    const double v = scrollPageValue();
    const int64_t n = int64_t(mManager->numberOfPages());
    const int64_t p = int64_t(std::floor(v));
    if (p >= n - 1)
        return n - 1;
    if (v - double(p) > 0.5) {
        const QRectF visible = visibleImageRect();
        double top = 0, height = 0;
        // Past the middle of a page, the one with more in sight wins. With 700 to 1300 visible and
        // the next page running from 900 to 1700, that page shows 400 units against 200 of the
        // page above, so it is the current one.
        mManager->pager()->getPageSlot(uint64_t(p + 1), &top, &height);
        if (std::min(top + height, visible.bottom()) - top > top - visible.top())
            return p + 1;
    }
    return p;
}

// Moves by whole pages and keeps the place within the page. The fraction is remembered between
// calls so that rounding to pixels does not add up over many steps.
void ZBDrawView::scrollPageBy(int64_t n)
{
    if (!mManager)
        return;
    // The room the scroll bar gives, which whole pixels may make a little larger.
    const double room = verticalScrollBar()->maximum() / pixelsPerUnit();
    if (room <= 0)
        return;
    const double last = mManager->pager()->pageValueForImageY(room);
    const double pv = scrollPageValue();
    const double f = mPageScrollFraction;
    const double d = pv - f;
    double base;
    // The view is still where the last step left it, within a hundredth of a page, so the exact
    // fraction is used again. Rounding can pick the wrong neighbour: with a fraction of -0.5 and a
    // position of 2.495, round gives 2 and base 1.5, and the correction brings it to 2.5.
    if (std::fabs(d - std::round(d)) < 0.01) {
        base = std::round(pv) + f;
        if (base - pv > 0.1)
            base -= 1;
        if (base - pv < -0.1)
            base += 1;
    } else {
        // The user has scrolled in between, so the present place gives the new fraction, from -0.5
        // to 0.5.
        mPageScrollFraction = pv - std::round(pv);
        base = pv;
    }
    double t = base + double(n);
    // A step above the start stops at the top of the first page if a later page is current.
    // Otherwise the fraction is kept: 0.4 - 1 = -0.6 becomes 0.4 again, which is no move.
    if (t < 0)
        t = currentPage() > 0 ? 0.0 : t - std::floor(t);
    else if (t > last)
        t = t - std::ceil(t - last - 1e-9);  // whole pages back; a rounding error is none
    // After a step was held back at either end the target may equal the start. From 8.6 with a
    // last position of 9.2, one page on gives 9.6, which goes back to 8.6, and nothing scrolls.
    if (std::fabs(t - base) >= 0.5)
        scrollToPageValue(t);
}

void ZBDrawView::scrollLineByX_y(double dx, double dy)
{
    const QPointF s = imageScroll_ForView();
    const double h = previewPrefs().prefScrollHeight;
    setImageScroll_forView(QPointF(s.x() + dx * h, s.y() + dy * h));
}

namespace {
// One handler serves all views. Being local to a function, it is built at first use and can be set
// early in the program's start.
std::function<void()>& beepHandler()
{
    static std::function<void()> handler;
    return handler;
}
}  // namespace

void ZBDrawView::setBeepHandler(std::function<void()> handler)
{
    beepHandler() = std::move(handler);
}

// An empty handler leaves the sound to Qt.
void ZBDrawView::beep()
{
    if (beepHandler())
        beepHandler()();
    else
        QApplication::beep();
}

void ZBDrawView::jumpToPage()
{
    const int64_t page = currentPage();
    if (!mManager || page < 0)
        return;
    ZBPagePanel::beginSheetForPageReceiver_window_docPage_texPage_numPages(
        this, window(), page, mManager->texPageForPage(page), int64_t(mManager->numberOfPages()));
}

void ZBDrawView::receiveDocPage_texPage(int64_t docPage, int64_t texPage)
{
    if (!mManager)
        return;
    int64_t page = docPage;
    // INT64_MAX as document page means that the TeX page number is to be looked up. A book that is
    // not DVI, or a number it does not have, gives a negative page and a beep, and the view stays
    // put.
    if (docPage == INT64_MAX) {
        ZBook* book = mManager->book();
        page = book && book->asDVIBook() ? book->indexOfTeXPage(texPage) : -1;
        if (page < 0) {
            beep();
            return;
        }
    }
    scrollToPageValue_remember(double(page), true);
}

void ZBDrawView::gotoPageViaToolbarArrow(QObject* sender)
{
    if (!sender || !mManager)
        return;
    const int64_t v = sender->property("zbValue").toLongLong();
    // Reset at once, so that a later trigger does not act on the same value again.
    sender->setProperty("zbValue", 0);
    int64_t step = v;
    if (QGuiApplication::keyboardModifiers() & Qt::AltModifier)
        step = v * int64_t(mManager->numberOfPages());
    if (step != 0)
        scrollPageBy(-step);
}

void ZBDrawView::goBack()
{
    // A value of -1 or less stands for no remembered place. Going back remembers the place left,
    // so two calls in a row return: from 7 with 2 remembered it goes to 2 and remembers 7.
    if (mPreLocation > -1.0)
        scrollToPageValue_remember(mPreLocation, true);
}

// ---- the selection

QRectF ZBDrawView::calc_SelectionBox() const
{
    if (!mManager)
        return {};
    const ZSelection& selection = *mManager->selection();
    QRectF r;
    // The rectangle is asked for at scale 1, in the content coordinates of its page, and the pager
    // then places it in the image. An empty result tells callers that there is nothing to show.
    if (selection.page() < 0 || !selection.scaledRect(&r, 1.0) || r.isEmpty())
        return {};
    return mManager->pager()->contentRectToImageRect(uint64_t(selection.page()), r);
}

void ZBDrawView::refreshSelectedRect(const std::optional<QRectF>& rect)
{
    if (!mManager)
        return;
    // A caller can pass the box of an earlier selection, which can no longer be worked out from
    // the present one.
    QRectF r = rect ? *rect : calc_SelectionBox();
    if (r.isEmpty())
        return;
    r = mManager->selection()->refreshRect(r) & visibleImageRect();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const QPointF topLeft = viewPointFromImagePoint(r.topLeft());
    const QPointF bottomRight = viewPointFromImagePoint(r.bottomRight());
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const double k = pixelsPerUnit();
    // From view units to viewport pixels: y 120 at 2 pixels per unit with a scroll of 200 is row
    // 40. The extra pixel around it covers edges that fall between pixels.
    const QRectF device(topLeft * k - scroll, bottomRight * k - scroll);
    setNeedsDisplayInRect(device.normalized().toAlignedRect().adjusted(-1, -1, 1, 1));
}

void ZBDrawView::release_selection()
{
    if (!mManager)
        return;
    // Must come before clear, because the area to redraw is worked out from the selection.
    refreshSelectedRect();
    mManager->selection()->clear();
}

// Of the flags, 2 scrolls the selection into sight, 8 asks for the margin while doing so, and 4
// releases a graphics selection first and redraws the old place. The mark and after-previous flags
// are passed on to the expansion of the range. A page that is not DVI leaves the selection as it
// is.
void ZBDrawView::selectTextInPage_range_selFlags(int64_t page, ZRange range, uint32_t flags)
{
    if (!mManager)
        return;
    ZSelection& selection = *mManager->selection();
    // Taken before the selection changes, as its old box is lost afterwards.
    const QRectF old = calc_SelectionBox();
    if ((flags & 4) && selection.mode() == ZSelection::kGraphicsMode && selection.page() >= 0)
        release_selection();
    if (page >= 0) {
        ZBBookPage* bp = mManager->bookPageAtPage(page);
        if (ZBDVIPage* dvi = bp ? dynamic_cast<ZBDVIPage*>(bp->asDVI()) : nullptr) {
            if (range.isNotFound()) {
                // Nothing to select (a drag gone out of sight): text mode with nothing selected,
                // not the last character that clamping the range to the text would make of it.
                selection.setMode(ZSelection::kTextMode);
            } else {
                expandTextSelectionInPage(*dvi, &range, flags & (kSelectionMark | kSelectionAfterPrevious));
                selection.setMode(ZSelection::kTextMode);
                selection.selectText(page, dvi, range);
            }
        }
    }
    mManager->refreshAllViews();
    const QPointF s0 = imageScroll_ForView();
    if (flags & 2) {
        showSelectionWithMargin(flags & 8);
        refreshSelectedRect();
        const QPointF s1 = imageScroll_ForView();
        if (!old.isEmpty())
            refreshSelectedRect(old.translated(-(s1 - s0)));
    } else if ((flags & 4) && !old.isEmpty()) {
        refreshSelectedRect(old);
    }
}

// ---- jumps to the source

QPointF ZBDrawView::imagePointAtViewportPos(const QPointF& pos) const
{
    const double ppu = pixelsPerUnit();
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return imagePointFromViewPoint((pos + scroll) / ppu);
}

// Finds the character under a point by a binary search over text lengths. The result is one
// character long, or not found if the page is out of range, is not a DVI page or has no text at
// the point.
ZRange ZBDrawView::textRangeAtImagePoint(int64_t page, const QPointF& point) const
{
    if (!mManager || page < 0 || uint64_t(page) >= mManager->numberOfPages())
        return ZRange::notFound();
    ZBBookPage* bp = mManager->bookPageAtPage(page);
    ZBDVIPage* dvi = bp ? dynamic_cast<ZBDVIPage*>(bp->asDVI()) : nullptr;
    if (!dvi)
        return ZRange::notFound();
    QString text;
    dvi->getText_runs_eols(&text, nullptr, nullptr);
    const uint64_t length = uint64_t(text.size());
    const QPointF content = mManager->pager()->imagePointToContentPoint(uint64_t(page), point);
    const auto covers = [dvi, &content](uint64_t count) {
        ZBoxRegion region;
        dvi->getRegion_withRange(region, ZRange{0, count});
        return region.containsPoint(content);
    };
    // The search below needs a count that is known to cover the point, so this test has to come
    // first.
    if (length == 0 || !covers(length))
        return ZRange::notFound();
    // The characters from the start cover more of the page the more of them there are: the
    // first count that covers the point ends with the character under it.
    uint64_t low = 1, high = length;
    while (low < high) {
        // Throughout the loop high covers the point and counts below low do not. If 13 characters
        // cover it and 12 do not, both ends meet at 13 and the result is the character at index
        // 12.
        const uint64_t mid = low + (high - low) / 2;
        if (covers(mid))
            high = mid;
        else
            low = mid + 1;
    }
    return ZRange{low - 1, 1};
}

// Jumps to the source for a click. A click inside the text selection uses that selection;
// elsewhere the character under the point is looked up and its expanded range gives the place.
void ZBDrawView::click_TextAtPoint(const QPointF& point)
{
    if (!mManager || !mManager->dviBook())
        return;
    ZSelection& selection = *mManager->selection();
    int64_t page = -1;
    ZRange range;
    // The point is converted to the page's content coordinates first, which is what the selection
    // is compared in here.
    if (selection.getTextSelection(&page, &range) && page >= 0 &&
        selection.containsImagePoint(mManager->pager()->imagePointToContentPoint(uint64_t(page), point))) {
        if (range.length < 5)
            range.length = 0;  // the place only
    } else {
        page = int64_t(std::floor(mManager->pager()->pageValueForImageY(point.y())));
        range = textRangeAtImagePoint(page, point);
        if (range.isNotFound())
            return;
        ZBBookPage* bp = mManager->bookPageAtPage(page);
        if (ZBDVIPage* dvi = bp ? dynamic_cast<ZBDVIPage*>(bp->asDVI()) : nullptr)
            expandTextSelectionInPage(*dvi, &range, 0);
        // Just the start of the expanded range is passed on, so the expansion matters where it
        // moves the start.
        range.length = 0;
    }
    if (ZBDocument* document = mManager->document())
        document->jumpToHelperForPage_selectedRange(page, range);
}

void ZBDrawView::jumpToBookMark(const QString& target)
{
    ZDVIBook* dvi = mManager ? mManager->dviBook() : nullptr;
    if (!dvi)
        return;
    int64_t page = -1;
    ZRange range;
    if (!followLinkTarget(*dvi, target, &page, &range)) {
        QApplication::beep();
        return;
    }
    // 14 is 2 + 4 + 8: scroll to the target with the margin, and release a graphics selection. A
    // target can be followed without giving a page; then the selection stays as it is.
    if (page >= 0)
        selectTextInPage_range_selFlags(page, range, 14);
}

void ZBDrawView::showSelectionWithMargin(bool withMargin)
{
    if (!mManager)
        return;
    ZSelection& selection = *mManager->selection();
    QRectF r;
    if (selection.page() < 0 || !selection.scaledRect(&r, 1.0))
        return;
    r = mManager->pager()->contentRectToImageRect(uint64_t(selection.page()), r);
    const double pv = scrollPageValue();
    const QRectF vis = visibleImageRect();
    // dx and dy say how far the selection has to move on the pane, so they are taken off the
    // scroll position at the end. With the visible part starting at 100 and the selection at 40,
    // dx is 60 and the scroll goes to 40. If both sides stick out, the left one wins.
    double dx = 0;
    if (vis.x() > r.x())
        dx = vis.x() - r.x();
    else if (r.right() > vis.right())
        dx = vis.right() - r.right();
    double dy = 0;
    if (withMargin) {
        const SViewPref& pref = mManager->viewPref();
        const double m = pref.adjust.offset.y() * pref.option.scale;
        const double lead = std::min(m, vis.height() / 2);
        // Puts the middle of the selection lead + m below the top. With m = 72, a view from 1000
        // to 1600 and a selection centred at 2010, dy is 72 + 1000 - 2010 + 72 = -866, which
        // brings the middle to 144 below the top.
        dy = lead + vis.y() - (r.y() + r.height() / 2) + m;
        // In a view too short for the margins, or for a selection taller than the view (a
        // bookmark's whole section), that would leave the start of the selection out of
        // sight: then the start comes below the top, as far as the selection still fits.
        const double top = r.y() + dy;
        if (top < vis.y() || top + std::min(r.height(), vis.height()) > vis.bottom())
            dy = vis.y() + std::min(lead, std::max(0.0, vis.height() - r.height())) - r.y();
    } else {
        // Without the margin the view moves just when the selection is closer to an edge than g,
        // which is 30 units or a tenth of a low view: 20 units at a height of 200.
        const double g = std::min(30.0, 0.1 * vis.height());
        if (r.y() < vis.y() + g)
            dy = vis.y() + g - r.y();
        else if (r.bottom() > vis.bottom() - g)
            dy = (vis.bottom() - g) - r.bottom();
    }
    const QPointF s = imageScroll_ForView();
    setImageScroll_forView(QPointF(s.x() - dx, s.y() - dy));
    // A move that rounds to nothing does not replace the place goBack returns to.
    if (std::round(dy) != 0)
        mPreLocation = pv;
}

// ---- zoom and rotation

void ZBDrawView::changeViewScaling(long tag)
{
    if (!mManager)
        return;
    // A temporary action that does nothing but carry the tag to askViewScaling. A result of zero
    // or less leaves the scale alone.
    QAction item;
    setTag(&item, tag);
    const double s = askViewScaling(&item, nullptr, mManager->normalSizingScale());
    if (s <= 0)
        return;
    SViewPref pref = mManager->viewPref();
    pref.sizing.sizing = kSizingScale;
    pref.sizing.sizingScale = s;
    mManager->setViewPref(pref);
    mManager->refreshAllViews();
}

void ZBDrawView::setViewSizingAdjust(long tag)
{
    if (!mManager)
        return;
    SViewPref pref = mManager->viewPref();
    const uint8_t kind = sizingForMenuTag(tag);
    pref.sizing.sizing = kind;
    // The tag is a percentage here: 150 gives a scale of 1.5. For other kinds of sizing the stored
    // scale is kept.
    if (kind == kSizingScale && tag > 0)
        pref.sizing.sizingScale = double(tag) * 0.01;
    mManager->setViewPref(pref);
    mManager->refreshAllViews();
}

void ZBDrawView::set_Xform_forPage(int code, int64_t page)
{
    if (!mManager)
        return;
    // The positions are saved before the turn, because turning changes the page sizes they are
    // worked out from.
    const std::vector<QPointF> kept = mManager->currentScrolls();
    mManager->pager()->setOrientation(page, code);
    mManager->adjustSizeWithOldScrolls(kept);
    mManager->refreshAllViews();
}

// The low two bits hold the turn and are replaced, not added to; bit 4 is a separate switch that
// tag 4 flips. From code 5, tag 2 gives 6 and tag 4 gives 1.
static int rotatedCode(int old, int tag)
{
    if (tag == 4)
        return old ^ 4;
    return (old & ~3) | (tag & 3);
}

void ZBDrawView::rotateImage(int tag)
{
    if (!mManager)
        return;
    const int64_t p = currentPage();
    if (p < 0)
        return;
    set_Xform_forPage(rotatedCode(mManager->pager()->orientationOfPage(uint64_t(p)), tag), p);
}

void ZBDrawView::rotateAllImages(int tag)
{
    if (!mManager)
        return;
    const double pv = scrollPageValue();
    const int old = mManager->pager()->defaultOrientation();
    // A page of -1 addresses the default orientation instead of a single page. Afterwards the view
    // goes to the top of the page it was on, as the old place within the page means little once it
    // is turned.
    set_Xform_forPage(rotatedCode(old, tag), -1);
    scrollToPageValue(std::floor(pv));
}

// Zooms by a relative change, 0.1 being a tenth larger, and keeps the image point under the
// fingers where it is. A change of -1 or less would leave no size and is ignored.
void ZBDrawView::magnifyBy(double magnification, const QPointF& viewportPoint)
{
    if (!mManager)
        return;
    const double f = magnification + 1;
    if (f <= 0)
        return;
    const double s = mManager->normalSizingScale();
    const double ppu = pixelsPerUnit();
    const QPointF viewPoint =
        QPointF(horizontalScrollBar()->value() + viewportPoint.x(), verticalScrollBar()->value() + viewportPoint.y()) /
        ppu;
    // This point and the scroll position must be read while the old scale still holds.
    const QPointF q = imagePointFromViewPoint(viewPoint);
    const QPointF c = imageScroll_ForView();
    SViewPref pref = mManager->viewPref();
    pref.sizing.sizing = kSizingScale;
    pref.sizing.sizingScale = s * f;
    mManager->setViewPref(pref);
    // The distance from the pane's edge to the fixed point shrinks in units as the scale grows.
    // With the point at 500, the edge at 300 and f = 2, the new edge is 500 - 200 / 2 = 400: half
    // the units at twice the scale, so the same pixels.
    setImageScroll_forView(QPointF(q.x() - (q.x() - c.x()) / f, q.y() - (q.y() - c.y()) / f));
    mManager->refreshAllViews();
}

void ZBDrawView::swipe(double dx, double dy)
{
    // A sideways movement takes precedence; the vertical one counts when there is none.
    const double d = dx != 0 ? dx : dy;
    if (d < 0)
        scrollPageBy(-1);
    else if (d > 0)
        scrollPageBy(1);
}

bool ZBDrawView::handle_KeyEvent(QKeyEvent* event)
{
    // The keypad modifier is left out of the mask, so Home, End and the page keys on the keypad
    // count as unmodified.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->key() == Qt::Key_Escape)
        return false;  // full screen is not part of this window
    if (mods)
        return false;
    switch (event->key()) {
    case Qt::Key_Home: scrollToPageValue_remember(0.0, false); return true;
    case Qt::Key_End:
        if (mManager)
            scrollToPageValue_remember(double(mManager->numberOfPages()) + 1, false);
        return true;
    case Qt::Key_PageUp: scrollPageBy(-1); return true;
    case Qt::Key_PageDown: scrollPageBy(1); return true;
    default: return false;
    }
}

void ZBDrawView::keyPressEvent(QKeyEvent* event)
{
    if (handle_KeyEvent(event))
        return;
    // Shift is let through so that Shift+Space can page backwards.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain) {
        switch (event->key()) {
        case Qt::Key_Up: performAction("scrollUp:", nullptr); return;
        case Qt::Key_Down: performAction("scrollDown:", nullptr); return;
        case Qt::Key_Left: scrollLineByX_y(-1, 0); return;
        case Qt::Key_Right: scrollLineByX_y(1, 0); return;
        case Qt::Key_Space: scrollPageBy(event->modifiers() & Qt::ShiftModifier ? -1 : 1); return;
        default: break;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool ZBDrawView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture: magnifyBy(gesture->value(), gesture->position()); return true;
        // The movement is reversed, so a gesture with a negative delta scrolls to a later page.
        case Qt::SwipeNativeGesture: swipe(-gesture->delta().x(), -gesture->delta().y()); return true;
        default: break;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}
