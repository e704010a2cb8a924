// The page view of a previewer window: a scroll area whose viewport paints the part of the
// document's laid-out pages that is exposed, at the sizing scale. Positions are kept in image
// coordinates (points at scale 1, y downwards, pages one below the other) and as page values,
// so that they survive a change of scale; paging, zoom, fit kinds, rotation and the
// navigation keys move the visible part.
#pragma once

#include "ZBGeometry.h"
#include "ZBSplitter.h"
#include "ZBMouseTracker.h"
#include "ZRange.h"
#include "ZResponder.h"

#include <QAbstractScrollArea>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QNativeGestureEvent;
class QPainterPath;
class QTimer;
class ZAttrString;
class ZColor;
class ZBBookPage;
class ZBLinkPressTracker;
struct ZBGraphicsFormat;
class ZRectsRgn;
class ZBDrawManager;
class GraphicsContext;

// Every scroll and sizing operation names the pane's document view it acts on: this view, or a
// mirror of it in another pane (which draws these pages again through drawMirroredRect).
class ZBDrawView : public QAbstractScrollArea, public ZResponder, public ZBScalableView, public ZBMirroredView {
public:
    explicit ZBDrawView(QWidget* parent = nullptr);
    ~ZBDrawView() override;

    void setDrawManager(ZBDrawManager* manager) { mManager = manager; }
    ZBDrawManager* drawManager() const { return mManager; }

    // ---- geometry (image and view units are points at the sizing scale)
    double sizingScale() const { return mSizingScale; }
    // Screen pixels of one image unit.
    double pixelsPerUnit() const;
    // The view's size in its own units: at least the visible width, the image's height.
    QSizeF viewSize() const;
    // The visible part of the view, in view units.
    QRectF visibleRect() const;
    QPointF imageScroll_ForView() const { return imageScroll_ForView(this); }
    void setImageScroll_forView(const QPointF& point) { setImageScroll_forView(point, this); }
    // The same for a pane's document view (this view or a mirror of it); a null view has a
    // zero visible rect.
    QSizeF viewSizeForView(const QAbstractScrollArea* view) const;
    QRectF visibleRectOfView(const QAbstractScrollArea* view) const;
    QPointF imageScroll_ForView(const QAbstractScrollArea* view) const;
    void setImageScroll_forView(const QPointF& point, QAbstractScrollArea* view);
    QPointF viewPointFromImagePoint(const QPointF& point) const;
    QPointF imagePointFromViewPoint(const QPointF& point) const;
    QRectF visibleImageRect() const;
    void setupForSizingScale(double scale) { setupForSizingScale_forView(scale, this); }
    void setupForSizingScale_forView(double scale, QAbstractScrollArea* view);
    // Scrolls so that the view point is at the top left of the visible area.
    void scrollPoint(const QPointF& point) { scrollPoint_forView(point, this); }
    void scrollPoint_forView(const QPointF& point, QAbstractScrollArea* view);
    // Centres the image horizontally.
    void resetScrollPositionForImageWidth();

    // ---- drawing
    // Draws what lies in the clip rectangle (image coordinates); the painter maps image
    // coordinates to the device.
    void draw_InCG_inClipRect(GraphicsContext& context, const QRectF& clip, bool ownView);
    void drawPaper_InCG_forPageRange(GraphicsContext& context, uint64_t first, uint64_t count);
    // Grabs the visible part as the screen shows it.
    QImage grabViewport();
    // Redisplay requests: what the pane and its mirrors keep of their last drawing is dropped
    // (the whole of it, or the pixels of the viewport rectangle), and the view is drawn again.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const QRect& viewportRect);
    // How often this pane drew pages anew; a paint that only shows again what was drawn
    // (under a moving overlay, say) copies it and does not count.
    uint64_t pageDrawCount() const;

    // ---- scroll positions and navigation
    QPointF scrollRecForView() const { return scrollRecForView(this); }
    void setScrollRec_forView(const QPointF& rec) { setScrollRec_forView(rec, this); }
    QPointF scrollRecForView(const QAbstractScrollArea* view) const;
    void setScrollRec_forView(const QPointF& rec, QAbstractScrollArea* view);
    void scrollToPageValue_forView(double value, QAbstractScrollArea* view);
    double scrollPageValue() const;
    void scrollToPageValue_remember(double value, bool remember);
    void scrollToPageValue(double value) { scrollToPageValue_remember(value, false); }
    int64_t currentPage() const;
    void showSelectionWithMargin(bool withMargin);
    void scrollPageBy(int64_t count);
    void scrollLineByX_y(double dx, double dy);
    void goBack();
    // The toolbar's arrows: the sender's value (reset to 0) in pages up, times the page count
    // with Alt held.
    void gotoPageViaToolbarArrow(QObject* sender);
    // The page panel for the current page, as a sheet; its answer comes back here: a document
    // page, or a TeX page (document page INT64_MAX) that must exist in a DVI book, else the
    // view beeps. The jump can be undone by goBack.
    void jumpToPage();
    void receiveDocPage_texPage(int64_t docPage, int64_t texPage);
    // The system beep; tests count it.
    static void setBeepHandler(std::function<void()> handler);
    static void beep();
    double preLocation() const { return mPreLocation; }
    // Work the first page does not need: runs once the view has drawn (right away while it is
    // not on the screen).
    void callAfterNextPaint(std::function<void()> work);
    double pageScrollFraction() const { return mPageScrollFraction; }

    // ---- the selection
    // Selection flags: 2 scroll into view and redisplay old and new, 4 clear a graphics
    // selection first, 8 with 2: scroll with margin, 16 line mode, 32 its direction.
    void selectTextInPage_range_selFlags(int64_t page, ZRange range, uint32_t flags);
    void release_selection();
    // The selection box in image coordinates; empty without a selection.
    QRectF calc_SelectionBox() const;
    // Redisplays the rectangle (image coordinates), or the selection box.
    void refreshSelectedRect(const std::optional<QRectF>& rect = std::nullopt);
    // Switches the selection between text (1) and graphics (2), keeping what it covers; false
    // when a graphics selection of a page without text cannot become text.
    bool set_SelMode(int mode);
    // Select All: the whole paper of the selection's page, or of the current page.
    void selectAll();
    // Tags: bit 0 moves the start (else the end), bit 1 lengthens forward (else backward).
    void extendTextSelection(long tag);
    // A positive tag grows the rectangle to the content it meets, others fit it to the
    // content inside.
    void extendGrafSelection(long tag);
    // An empty rectangle (content coordinates) leaves no selection.
    void selectGraphicsInPage_rect(int64_t page, const QRectF& rect);
    // The selection's rectangles in image coordinates.
    bool calc_PageSelRgn(ZRectsRgn& list) const;
    // Follows a link target of the DVI book ("#anchor", a file or a URL); an anchor's text is
    // selected and shown. A target that cannot be followed beeps.
    void jumpToBookMark(const QString& target);

    // ---- jumps to the source
    // The image point under a position of the viewport.
    QPointF imagePointAtViewportPos(const QPointF& pos) const;
    // The character of the page under the image point; not found when none is.
    ZRange textRangeAtImagePoint(int64_t page, const QPointF& point) const;
    // Jumps to the source (or the URL) for the point: the selection when the point is in it,
    // else the place of the character under it.
    void click_TextAtPoint(const QPointF& point);

    // ---- links, contextual jumps and cursors
    // The link under the image point: its page, its outline (image coordinates) and its
    // target. False when there is none, or its target is empty.
    bool getLinkTarget_AtPoint_page_path_address(const QPointF& point, int64_t* page, QPainterPath* path,
                                                 QString* target) const;
    bool imagePt_IsInLink(const QPointF& point) const;
    bool imagePt_IsInSelRgn(const QPointF& point) const;
    // Follows the link at the point. As a button, the link is highlighted while the pressed
    // pointer is inside it and followed only when the button is released there.
    void click_HyperAtPoint_canbeButton(const QPointF& point, bool canBeButton);
    // A pressed link being tracked.
    bool isTrackingLink() const;
    bool canContextJumpToLink() const;
    // 0 follows the link at the menu's point, 1 jumps to the source there, 2 opens the URL
    // found in the page text there.
    void contextJumpToTarget(int kind);
    QPointF contextMenuLocation() const { return mContextMenuLocation; }
    // The view's contextual menu, asked for at a point of the viewport.
    QMenu* menuForEvent(const QPointF& viewportPos);
    void popUpContextMenu(const QPointF& viewportPos, const QPoint& globalPos);
    // The cursor for the keys held at the mouse: Ctrl over a link or the text selection the
    // pointing hand, Alt the glass, both the closed hand.
    void flagsChanged(Qt::KeyboardModifiers modifiers);
    // Image coordinates onto the viewport's pixels.
    QTransform imageToViewportTransform() const;

    // ---- the mouse: each gesture is a tracker fed by the view's mouse events
    // A press of the left button at a viewport position, after the wait for the contextual
    // menu: by the keys and the click count it selects, drags the glass or the page, follows a
    // link or jumps to the source.
    void dispatchPress(const QPointF& viewportPos, Qt::KeyboardModifiers modifiers, int clickCount);
    void click_TrackAtPoint_withShiftKey(const QPointF& point, bool shift);
    void clickTrack_TextAtPoint_inPage_extends_limitRect(const QPointF& point, int64_t page, bool extends,
                                                         const QRectF& limit);
    void clickTrack_GraphicsAtPoint_inPage_extends_limitRect(const QPointF& point, int64_t page, bool extends,
                                                             const QRectF& limit);
    void click_GlassAtPoint(const QPointF& point);
    void set_GlassMag(bool on);
    bool inGlassMagMode() const { return mInGlassMagMode; }
    void click_OffsetAtWindowPoint(const QPointF& viewportPos);
    bool isTracking() const { return mTracker != nullptr; }
    ZBMouseTracker* tracker() const { return mTracker.get(); }
    // A press held still that has not yet become a gesture or the contextual menu.
    bool hasPendingPress() const { return mPendingPress.has_value(); }
    // Ends the gesture as if the button went up at its last point.
    void endTracking();
    // Backing pixels of one image unit.
    double backingScale() const;
    // While a text drag's overlay shows the selection, the pages do not draw it.
    void setSelectionInOverlay(bool flag);

    // ---- copy, export and dragging of the selection
    struct SExporterParam {
        double dpi = 0;
        double scale = 1;
    };
    // The selection's styled text; without a text selection none (only) or the current page's.
    std::optional<ZAttrString> attributedStringFromSel_WithSelOnlyFlag(bool selectionOnly) const;
    // The page to draw, the source rectangle at the scale (a scale of 0 or less becomes the
    // backing scale) and the paper at it; null without the page.
    ZBBookPage* bookPageForSelectionWithScale_frame_paper(double* scale, QRectF* frame, QRectF* paper) const;
    void drawToSave_Page_inCG_withScale_sourceFrame_paper_drawsBack(int64_t page, GraphicsContext& context,
                                                                    double scale, const QRectF& source,
                                                                    const QRectF& paper, bool drawsBack);
    // The selection as a bitmap; the resolution used is given back through dpi (none: the
    // backing scale).
    QImage selectionImageRef_WithDPI_scale_drawsBack_fillsWhite(double* dpi, double scale, bool drawsBack,
                                                                bool fillsWhite) const;
    // A one-page PDF of the selection, its links as link annotations.
    QByteArray selectionPDFData_ViaPDFWithScale(double scale) const;
    QByteArray selectionPDFData_WithXPDFType_param(int type, const SExporterParam& param) const;
    // The graphics selection in the copy format, with that format's identifier.
    QByteArray selectionData_WithUTI(QString* uti) const;
    bool writeSelection_ToFRef_withGraphicsFormat_exporterParam(const QString& path, const ZBGraphicsFormat& format,
                                                                const SExporterParam& param) const;
    // Text as plain text and RTF; graphics in the copy format.
    void copyViewSelection();
    void copyWithSelMode(long tag);
    void exportViewSelection();
    // A drag of the selection out of the program: text as plain text and RTF, graphics as
    // a file written when the drag starts (offered as its URL) with the copy format's data.
    void startDragSelection();
    // The graphics file for a drop in the folder: the book's name with "sel", a number and the
    // copy format's extension; null when it cannot be written.
    QString namesOfPromisedFilesDroppedAtDestination(const QString& folder);
    QImage imageForDragWithLocation(QPointF* location) const;
    // A press in the selection: moved far enough it drags the selection, released where it
    // was pressed it leaves no selection.
    void beginSelectionDrag(const QPointF& viewportPos);

    // ---- menu validation and view commands
    // Enabled state, and check mark when the item has one, of the view's commands.
    bool validateMenuItem(QAction* item);
    bool validateItem(QAction* item) override;
    void toggleDviPapersize();
    void toggleSeparatesPapers();
    void toggleHidesPrintFrame();
    void toggleOverwritesSelectionColor();
    void toggleThickTeXChars();
    void toggleThinScrollers();
    // The selected pane splits in two, or closes.
    void split();
    void closeSplit();
    bool usesThinScrollers() const;
    void toggleShowsGraphics();
    void toggleRetainsGraphics();
    void toggleIgnoresPSSpecials();

    // ---- zoom and rotation
    // Menu tags: -1 zoom in, -2 zoom out, percentages otherwise.
    void changeViewScaling(long tag);
    // -10 fit to window, -11 fit to width, -12 fit to image, other tags fixed scale.
    void setViewSizingAdjust(long tag);
    void rotateImage(int tag);
    void rotateAllImages(int tag);
    void set_Xform_forPage(int code, int64_t page);
    // Pinch: the factor less one, as the gesture reports it.
    void magnifyBy(double magnification, const QPointF& viewportPoint);
    void swipe(double dx, double dy);
    // Only keys of one character without Shift, Control, Alt or Meta.
    bool handle_KeyEvent(QKeyEvent* event);

    // ZBScalableView
    QSizeF unitSizeInSuperview() const override;
    void scaleUnitSquareToSize(const QSizeF& factor) override;
    // ZBMirroredView: mirrors draw the pages at this view's scale, as other views (never the
    // selection colour of the key window, never an overlay's part).
    QSize mirroredDocumentSize() const override;
    void drawMirroredRect(QPainter* painter, const QRect& documentRect) const override;
    // Scroll steps of every pane: the "scroll height" preference.
    void applyScrollHeight(QAbstractScrollArea* view) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct SPaneCaches;
    // The selection colour of the pane: the view itself follows the state of its window.
    ZColor selectionColourForPane(bool ownView) const;
    // Draws the pane's pixels of the rectangle (viewport units) at the scroll position.
    void drawPane(QPainter& painter, const QRect& rect, const QPoint& scroll, bool ownView) const;
    void updateScrollBars();
    void installActions();
    void installLinkActions();
    void installSelectionActions();
    void installCopyActions();
    void holdTimerFired();
    void startPendingPress();
    void lastTrackedPointWas(const QPointF& viewportPos) { mLastTrackedPos = viewportPos; }
    friend class ZBLinkPressTracker;

    ZBDrawManager* mManager = nullptr;
    double mSizingScale = 1.0;
    double mPreLocation = -1.0;
    double mPageScrollFraction = 0.0;
    void runAfterPaint();
    bool mInGlassMagMode = false;
    std::vector<std::function<void()>> mAfterPaint;
    bool mUpdatingScrollBars = false;
    QPointF mContextMenuLocation;
    QPointer<QMenu> mViewMenu;
    struct PendingPress {
        QPointF pos;
        QPointF global;
        Qt::KeyboardModifiers modifiers;
        int clickCount = 1;
    };
    std::optional<PendingPress> mPendingPress;
    QTimer* mHoldTimer = nullptr;
    std::unique_ptr<ZBMouseTracker> mTracker;
    QPointF mLastTrackedPos;
    bool mSelectionInOverlay = false;
    std::unique_ptr<SPaneCaches> mPaneCaches;
    uint64_t mDrawGeneration = 0;
};
