// Geometry of a text view: the character under a point or at a height, the rect of a
// character or range, line- and page-aligned scrolling, and the zoom (sizing scale) under
// which the text still wraps at the visible width.
//
// View coordinates are the document's, divided by the view's unit size: at sizing scale 1.0
// one unit is one point at the effective screen resolution. The zoom scales the fonts of the
// text (the base font and the tab interval of the view), so the layout stays the document's
// own and wraps at the visible width.
#pragma once

#include "ZBGeometry.h"
#include "ZRange.h"
#include "ZResponder.h"

#include <QFont>
#include <QTextEdit>

class QAction;
class QTextCharFormat;

class ZBTextView : public QTextEdit, public ZBScalableView, public ZResponder {
public:
    explicit ZBTextView(QWidget* parent = nullptr);
    ~ZBTextView() override;

    // The font and tab interval at unit size 1, in points; the view shows them zoomed.
    void setBaseFont(const QFont& font);
    const QFont& baseFont() const { return mBaseFont; }
    void setBaseTabInterval(double points);
    double baseTabInterval() const { return mBaseTabInterval; }
    // The container inset at unit size 1, in points.
    void setTextContainerInset(double points);
    double textContainerInset() const { return mInset; }
    // The zoomed form of a font of the text.
    QFont zoomedFont(const QFont& base) const;

    QSizeF unitSizeInSuperview() const override { return {mUnit, mUnit}; }
    void scaleUnitSquareToSize(const QSizeF& factor) override;

    void scrollLineUp();
    void scrollLineDown();
    void scrollPageUp();
    void scrollPageDown();

protected:
    // Runs after the unit size changed: the fonts of the text follow the zoom.
    virtual void applyUnitSize();
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont mBaseFont;
    double mBaseTabInterval = 0;
    double mInset = 0;
    double mUnit = 1.0;
};

// Operations on any text view. Indexes and ranges count UTF-16 units.
int64_t charIndex_ForPoint_insertion(const QTextEdit* view, QPointF point, bool insertion);
int64_t charIndexForPoint(const QTextEdit* view, QPointF point);
int64_t charIndexForInsertionPoint(const QTextEdit* view, QPointF point);
int64_t charIndexForfLineY(const QTextEdit* view, double y);
QRectF rectForCharIndex(const QTextEdit* view, int64_t index);
QRectF caretRectForCharIndex(const QTextEdit* view, int64_t index);
QRectF rectForCharRange(const QTextEdit* view, ZRange range);
QRectF charRect_AtLineY(const QTextEdit* view, double y);
QPointF scrollPosition(const QTextEdit* view);
QRectF visibleRectOfView(const QTextEdit* view);
QRectF boundsOfView(const QTextEdit* view);
int64_t charIndexForScrollY(const QTextEdit* view);
int64_t charIndexForScrollPoint(const QTextEdit* view);
void scrollToCharIndex(QTextEdit* view, int64_t index);
void scrollToPoint(QTextEdit* view, QPointF point);
// Vector: magnitude 1 a horizontal line, 2 a text line, 3 a page; negative toward the start.
bool canScrollForVect(const QTextEdit* view, int vector);
void scrollForVect(QTextEdit* view, int vector);
// Whether the item scrolls; then its enabled flag is set.
bool validateScrollMenuItem_enabled(const QTextEdit* view, const QAction* item, bool* enabled);
ZRange lineFragmentRangeForCharIndex(const QTextEdit* view, int64_t index);
ZRange validateCharRange(const QTextEdit* view, ZRange range);
// Include flags: bit 0 the first index of the selection counts, bit 1 the index past its end.
bool selectedRangesIncludesCharIndex_forIncludesFlags(const QTextEdit* view, int64_t index, int flags);
// The greatest right edge, in container coordinates (the view's less the inset), of the used
// rects of |lineCount| visual lines from the one holding the index (negative: backward from
// the one before it); their characters go to the optional range.
double usedLayoutWidthForCharIndex_lineCount_usedRange(const QTextEdit* view, int64_t index, int64_t lineCount,
                                                       ZRange* usedRange);
double usedLayoutHeight(const QTextEdit* view);
// Lays out the whole lines that the rect (view coordinates) touches; their characters.
ZRange ensureLayoutForRect(const QTextEdit* view, const QRectF& rect);
bool selectWordForMouseDown(QTextEdit* view, const QMouseEvent* event);
// A press inside the selection that is held still for the delay pops up the context menu (a
// press outside it first selects the word there); one that moves drags the selection. False
// when the press is left to the view: a double click, a modifier held, a view without a
// window, a release within the delay, a move that starts outside the selection.
bool dragSelectionOrPopContextMenuForEvent_contextMenuDelay(QTextEdit* view, const QMouseEvent* event, double delay);
// The arrow cursor over selected text.
void setArrowCursorInSelection(QTextEdit* view);
// The cursor a character format asks for over its text (the console's arrow). Every
// ZBTextView follows it; another view after `trackCursorAttributes`.
void setCursorAttribute(QTextCharFormat& format, Qt::CursorShape shape);
void trackCursorAttributes(QTextEdit* view);
// Ends that tracking; a view that tracks calls it before its destructor ends.
void stopTrackingCursorAttributes(QTextEdit* view);
// The cursor the view shows at a point of its viewport.
Qt::CursorShape cursorShapeForViewportPoint(QTextEdit* view, QPointF viewportPoint);
// The zoom relative to the effective screen resolution (1.0 = real size).
double sizingScale(const ZBTextView* view);
void setSizingScale(ZBTextView* view, double scale);
void verify_SizingScaleFrameSize(ZBTextView* view);
double sizingScaledFrameHeight(const ZBTextView* view);
