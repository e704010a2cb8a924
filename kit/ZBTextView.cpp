/*
 * Answers geometry questions about a text view (which character is at a point, where a character
 * or line lies, how far to scroll) and zooms ZBTextView. Public functions mostly take and return
 * view units, while the layout and the scroll bars work in pixels, so values are multiplied by
 * unitOf on the way in and divided on the way out. Hit tests go from blockAtY to lineAtY to
 * glyphAtPoint, and the line scrolling, width and range functions build on these lookups.
 * ZBTextView keeps its font, tab interval and inset at their base sizes, and applyUnitSize derives
 * the shown ones from them.
 */
#include "ZBTextView.h"

#include "StringUtils.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace {

// Pixels per view unit. A plain QTextEdit has no zoom of its own, so its units are pixels.
double unitOf(const QTextEdit* view)
{
    if (auto* z = dynamic_cast<const ZBTextView*>(view))
        return z->unitSizeInSuperview().width();
    return 1.0;
}

// characterCount includes the document's final paragraph separator, which is not text here: "abc"
// counts 4 and gives 3, an empty document counts 1 and gives 0.
int64_t textLength(const QTextEdit* view)
{
    return std::max(0, view->document()->characterCount() - 1);
}

// In document pixels. Asking for the rect also makes the layout reach the block, so this must come
// before its lines are read.
QRectF blockRect(const QTextEdit* view, const QTextBlock& block)
{
    return view->document()->documentLayout()->blockBoundingRect(block);
}

// The block whose laid-out rect holds the document height y: the last one above it when y
// lies in a gap or below the text.
QTextBlock blockAtY(const QTextEdit* view, double y)
{
    const QTextDocument* doc = view->document();
    const QPointF probe(doc->documentMargin() + 1, y);
    // The fuzzy hit is just a starting guess, and -1 becomes 0. The loops below settle it by block
    // tops: with blocks at 0, 20 and 40, a y of 38 gives the second and 45 the third.
    const int pos = doc->documentLayout()->hitTest(probe, Qt::FuzzyHit);
    QTextBlock b = doc->findBlock(std::max(pos, 0));
    while (b.isValid() && b.previous().isValid() && blockRect(view, b).top() > y)
        b = b.previous();
    while (b.next().isValid() && blockRect(view, b.next()).top() <= y)
        b = b.next();
    return b;
}

// A line found by height. QTextLine measures from its block, so blockBox is needed to get document
// coordinates; line stays invalid when the block is invalid or has no lines.
struct LineHit {
    QTextBlock block;
    QTextLine line;
    QRectF blockBox;
};

// The line at the document height; the nearest one above or below when none holds it.
LineHit lineAtY(const QTextEdit* view, double y)
{
    LineHit hit;
    hit.block = blockAtY(view, y);
    if (!hit.block.isValid())
        return hit;
    hit.blockBox = blockRect(view, hit.block);
    const QTextLayout* layout = hit.block.layout();
    const double local = y - hit.blockBox.top();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine l = layout->lineAt(i);
        hit.line = l;
        if (local < l.y() + l.height())
            break;
    }
    return hit;
}

// The rect of a line in document coordinates.
QRectF lineRect(const LineHit& h)
{
    return QRectF(h.blockBox.left() + h.line.x(), h.blockBox.top() + h.line.y(), h.line.width(), h.line.height());
}

bool isLastLineOfBlock(const LineHit& h)
{
    return h.line.lineNumber() == h.block.layout()->lineCount() - 1;
}

// The glyph at a document point and the fraction of the distance through it.
bool glyphAtPoint(const QTextEdit* view, QPointF p, int64_t* glyph, double* fraction)
{
    // On false, glyph and fraction are left unset, so callers must test the result first.
    if (textLength(view) == 0)
        return false;
    LineHit h = lineAtY(view, p.y());
    if (!h.line.isValid())
        return false;
    if (!h.block.next().isValid() && isLastLineOfBlock(h) && p.y() >= lineRect(h).bottom()) {
        // Below the last line: beyond the last glyph.
        *glyph = textLength(view) - 1;
        *fraction = 1.0;
        return true;
    }
    const double x = p.x() - h.blockBox.left();
    const int start = h.line.textStart();
    const int end = start + h.line.textLength();
    const int base = h.block.position();
    // The line's glyphs; the last line of a block also holds its line break.
    const bool hasBreak = isLastLineOfBlock(h) && h.block.next().isValid();
    // The line break counts as a glyph at index end. For "ab" followed by another block, start is
    // 0, end is 2 and last is 2, the break.
    const int last = hasBreak ? end : end - 1;
    if (last < start) {
        // An empty last line: no glyph of its own; the glyph before it, beyond its end.
        if (base == 0)
            return false;
        *glyph = base - 1;
        *fraction = 1.0;
        return true;
    }
    for (int i = start; i <= last; ++i) {
        const double x0 = h.line.cursorToX(i);
        // The break has no width in the layout, so it is given half the line height, as in
        // rectForCharIndex.
        const double x1 = i < end ? h.line.cursorToX(i + 1) : x0 + h.line.height() / 2;
        // The first glyph whose right edge lies beyond x wins. A point left of the line gives its
        // first glyph with fraction 0, one right of it the last glyph with fraction 1.0, which
        // callers read as beyond the end.
        if (x < x1 || i == last) {
            *glyph = base + i;
            if (i == last && x >= x1)
                *fraction = 1.0;
            else
                *fraction = x1 > x0 ? std::clamp((x - x0) / (x1 - x0), 0.0, 1.0) : 0.0;
            // x1 > x0 in the fraction above also keeps a glyph without width from dividing by
            // zero.
            return true;
        }
    }
    return false;
}

// The end of the line's contents (before its line break) of the line holding the index.
int64_t lineContentsEnd(const QTextEdit* view, int64_t index)
{
    const QTextBlock b = view->document()->findBlock(int(index));
    if (!b.isValid())
        return textLength(view);
    const QTextLayout* layout = b.layout();
    const QTextLine l = layout->lineForTextPosition(int(index - b.position()));
    if (!l.isValid())
        return b.position() + b.length() - 1;
    // A wrapped line ends where its text ends. The last line of a block ends one before the
    // block's length, because that length counts the separator.
    int64_t e = b.position() + l.textStart() + l.textLength();
    if (l.lineNumber() == layout->lineCount() - 1)
        e = b.position() + b.length() - 1;
    return e;
}

}  // namespace

// ---- ZBTextView

ZBTextView::ZBTextView(QWidget* parent) : QTextEdit(parent)
{
    // The widget's font and the document's margin become the base values that later zooming
    // multiplies.
    mBaseFont = font();
    mInset = document()->documentMargin();
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Paired with stopTrackingCursorAttributes in the destructor.
    trackCursorAttributes(this);
}

ZBTextView::~ZBTextView()
{
    stopTrackingCursorAttributes(this);
}

QFont ZBTextView::zoomedFont(const QFont& base) const
{
    QFont f = base;
    // A base size of p points shows p units high; one unit is mUnit pixels.
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    // A font sized in pixels reports no positive point size and is converted: 16 pixels at 96 dpi
    // are 12 points.
    const double points = base.pointSizeF() > 0 ? base.pointSizeF() : base.pixelSize() * 72.0 / dpi;
    // At 96 dpi a 12 point base with mUnit 1 becomes 9 points, which is 12 pixels; with mUnit 2 it
    // becomes 18 points, or 24 pixels. The lower bound is there because Qt rejects a point size of
    // 0 or less.
    f.setPointSizeF(std::max(points * mUnit * 72.0 / dpi, 0.1));
    return f;
}

void ZBTextView::setBaseFont(const QFont& font)
{
    mBaseFont = font;
    applyUnitSize();
}

void ZBTextView::setBaseTabInterval(double points)
{
    // An interval of 0 or less is stored, but applyUnitSize then leaves the current tab distance
    // as it is.
    mBaseTabInterval = points;
    applyUnitSize();
}

void ZBTextView::setTextContainerInset(double points)
{
    mInset = points;
    applyUnitSize();
}

void ZBTextView::scaleUnitSquareToSize(const QSizeF& factor)
{
    // Factors accumulate: 1.5 applied twice gives 2.25 times the starting unit. The height is
    // ignored, and a width that is not positive leaves the unit unchanged.
    if (factor.width() > 0)
        mUnit *= factor.width();
    applyUnitSize();
}

// Works from the base values, not from the sizes now shown, so repeated zooming adds up no
// rounding. A setter that changes a base value or the unit must end here for the change to show.
void ZBTextView::applyUnitSize()
{
    const QFont f = zoomedFont(mBaseFont);
    document()->setDefaultFont(f);
    setFont(f);
    if (mBaseTabInterval > 0)
        setTabStopDistance(mBaseTabInterval * mUnit);
    document()->setDocumentMargin(mInset * mUnit);
}

// The vectors of scrollForVect: magnitude 1 is a horizontal step, 2 a line and 3 a page; a
// negative sign means up or left.
void ZBTextView::scrollLineUp()
{
    scrollForVect(this, -2);
}
void ZBTextView::scrollLineDown()
{
    scrollForVect(this, 2);
}
void ZBTextView::scrollPageUp()
{
    scrollForVect(this, -3);
}
void ZBTextView::scrollPageDown()
{
    scrollForVect(this, 3);
}

void ZBTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // With a modifier held, or where no word is found, the standard double click takes over.
    if (!selectWordForMouseDown(this, event))
        QTextEdit::mouseDoubleClickEvent(event);
}

void ZBTextView::resizeEvent(QResizeEvent* event)
{
    // The first visible line stays in place when the width changes.
    const bool widthChanged = event->oldSize().width() != event->size().width() && event->oldSize().width() > 0;
    // Must be read before the base class wraps the text anew, since afterwards the same scroll
    // value can show another line. The first resize, from no width, has no position to keep.
    const int64_t top = widthChanged ? charIndexForScrollY(this) : 0;
    QTextEdit::resizeEvent(event);
    if (widthChanged)
        scrollToCharIndex(this, top);
}

// ---- geometry of any text view

int64_t charIndex_ForPoint_insertion(const QTextEdit* view, QPointF point, bool insertion)
{
    const double u = unitOf(view);
    const QPointF p = point * u;
    int64_t glyph = 0;
    double fraction = 0;
    // Empty text gives index 0.
    if (!glyphAtPoint(view, p, &glyph, &fraction))
        return 0;
    int64_t index = glyph;
    // An insertion point goes to the nearer side of the glyph: fraction 0.7 on glyph 4 gives 5,
    // while 0.5 still gives 4.
    if (insertion && fraction > 0.5)
        index = glyph + 1;
    const int64_t length = textLength(view);
    if (insertion && fraction == 1.0) {
        if (index >= length) {
            const QRectF caret = caretRectForCharIndex(view, length);
            if (point.y() > caret.y() + caret.height())
                return length;
            return std::min(index, length);
        }
        if (index != 0) {
            // Right of a line, the glyph is its break and the index after it would start the next
            // line. In "ab\ncd" a click beyond "ab" gives glyph 2 and index 3; the contents end at
            // 2, so the caret stays on the clicked line.
            const int64_t e = lineContentsEnd(view, index - 1);
            if (e < index)
                index = e;
        }
    }
    return std::min(index, length);
}

int64_t charIndexForPoint(const QTextEdit* view, QPointF point)
{
    // Gives the glyph under the point even when the point is in its right half, where the
    // insertion variant would give the next index.
    return charIndex_ForPoint_insertion(view, point, false);
}

int64_t charIndexForInsertionPoint(const QTextEdit* view, QPointF point)
{
    return charIndex_ForPoint_insertion(view, point, true);
}

int64_t charIndexForfLineY(const QTextEdit* view, double y)
{
    const double u = unitOf(view);
    // Looks one unit further down, so a y on the border of two lines, or rounded to just above it,
    // takes the lower line.
    const double top = (y + 1.0) * u;
    const int64_t length = textLength(view);
    const QSizeF docSize = view->document()->documentLayout()->documentSize();
    const double textBottom = docSize.height() - view->document()->documentMargin();
    // The document height includes the bottom margin, which is taken off to find where the text
    // ends. The probe half a pixel higher then falls inside the last line.
    if (top >= textBottom && top > 0) {
        // Below the last line: the end of the text, unless that line is the last one.
        const LineHit last = lineAtY(view, textBottom - 0.5);
        if (!last.line.isValid() || top >= lineRect(last).bottom())
            return length;
    }
    const LineHit h = lineAtY(view, top);
    if (!h.line.isValid())
        return length;
    return h.block.position() + h.line.textStart();
}

QRectF caretRectForCharIndex(const QTextEdit* view, int64_t index)
{
    const double u = unitOf(view);
    QTextCursor c(view->document());
    // Any index is accepted: a negative one gives the start of the text and a large one its end.
    c.setPosition(int(std::clamp<int64_t>(index, 0, textLength(view))));
    const QTextBlock b = c.block();
    const QRectF box = blockRect(view, b);
    const QTextLayout* layout = b.layout();
    const int rel = c.position() - b.position();
    QTextLine l = layout->lineForTextPosition(rel);
    if (!l.isValid() && layout->lineCount() > 0)
        l = layout->lineAt(layout->lineCount() - 1);
    // A block without lines gives a caret one unit wide and as high as the block.
    if (!l.isValid())
        return QRectF(box.topLeft() / u, QSizeF(1, box.height() / u));
    // The width is u pixels, so that the division below leaves a caret of one unit.
    const QRectF r(box.left() + l.cursorToX(rel), box.top() + l.y(), 1.0 * u, l.height());
    return QRectF(r.topLeft() / u, r.size() / u);
}

QRectF rectForCharIndex(const QTextEdit* view, int64_t index)
{
    const int64_t length = textLength(view);
    // There is no character at the end of the text, so the caret's rect stands in for it.
    if (index >= length)
        return caretRectForCharIndex(view, length);
    const double u = unitOf(view);
    const QTextBlock b = view->document()->findBlock(int(index));
    const QRectF box = blockRect(view, b);
    const int rel = int(index - b.position());
    const QTextLine l = b.layout()->lineForTextPosition(rel);
    if (!l.isValid())
        return caretRectForCharIndex(view, index);
    const double x0 = l.cursorToX(rel);
    // The last position of a block is its break, drawn as half a line height wide. In "ab" the
    // block length is 3, so position 2 takes this branch.
    const double x1 = rel < b.length() - 1 ? l.cursorToX(rel + 1) : x0 + l.height() / 2;
    // In right-to-left text the next cursor position lies to the left, hence the minimum and the
    // absolute width.
    const QRectF r(box.left() + std::min(x0, x1), box.top() + l.y(), std::abs(x1 - x0), l.height());
    return QRectF(r.topLeft() / u, r.size() / u);
}

QRectF rectForCharRange(const QTextEdit* view, ZRange range)
{
    const int64_t length = textLength(view);
    const int64_t start = std::min<int64_t>(int64_t(range.location), length);
    const int64_t end = std::min<int64_t>(start + int64_t(range.length), length);
    // An empty range gives the rect of the character at its start, not an empty rect.
    if (end <= start)
        return rectForCharIndex(view, start);
    QRectF all;
    // One rect per line the range covers.
    for (int64_t i = start; i < end;) {
        const QRectF r = rectForCharIndex(view, i);
        const int64_t lineEnd = std::max<int64_t>(lineFragmentRangeForCharIndex(view, i).end(), i + 1);
        const int64_t last = std::min(end, lineEnd) - 1;
        const QRectF e = rectForCharIndex(view, last);
        all = all.united(r.united(e));
        i = std::min(end, lineEnd);
    }
    return all;
}

QRectF charRect_AtLineY(const QTextEdit* view, double y)
{
    // The rect of the line's first character stands for the line: scrollForVect uses its y and
    // height. Below the text it is the caret at the end.
    return rectForCharIndex(view, charIndexForfLineY(view, y));
}

QPointF scrollPosition(const QTextEdit* view)
{
    const double u = unitOf(view);
    return QPointF(view->horizontalScrollBar()->value() / u, view->verticalScrollBar()->value() / u);
}

QRectF visibleRectOfView(const QTextEdit* view)
{
    const double u = unitOf(view);
    return QRectF(scrollPosition(view), QSizeF(view->viewport()->width() / u, view->viewport()->height() / u));
}

QRectF boundsOfView(const QTextEdit* view)
{
    const double u = unitOf(view);
    const QSizeF doc = view->document()->documentLayout()->documentSize();
    const QRectF visible = visibleRectOfView(view);
    // Not smaller than the visible area, even when the text is short.
    return QRectF(0, 0, std::max(doc.width() / u, visible.width()), std::max(doc.height() / u, visible.height()));
}

int64_t charIndexForScrollY(const QTextEdit* view)
{
    const double y = scrollPosition(view).y();
    const int64_t i = charIndexForfLineY(view, y);
    if (i >= textLength(view))
        return i;
    const QRectF r = rectForCharIndex(view, i);
    // A line with at most half its height scrolled away still counts as the first one. For a line
    // at 100 that is 20 high, a scroll position of 110 keeps it and 111 moves on to the next.
    if (r.y() + 0.5 * r.height() >= y)
        return i;
    return charIndexForfLineY(view, r.y() + r.height() + 1.0);
}

int64_t charIndexForScrollPoint(const QTextEdit* view)
{
    const QPointF p = scrollPosition(view);
    // Like charIndexForScrollY, but gives the character at the left edge of the view instead of
    // the line's first.
    const int64_t i = charIndexForPoint(view, p);
    if (i >= textLength(view))
        return i;
    const QRectF r = rectForCharIndex(view, i);
    if (r.y() + 0.5 * r.height() >= p.y())
        return i;
    return charIndexForPoint(view, QPointF(p.x(), r.y() + r.height() + 1.0));
}

void scrollToPoint(QTextEdit* view, QPointF point)
{
    const double u = unitOf(view);
    // Rounded to whole pixels; the scroll bars clamp values outside their range.
    view->horizontalScrollBar()->setValue(int(std::lround(point.x() * u)));
    view->verticalScrollBar()->setValue(int(std::lround(point.y() * u)));
}

void scrollToCharIndex(QTextEdit* view, int64_t index)
{
    // Both axes move, so a character far along an unwrapped line also scrolls the view sideways.
    scrollToPoint(view, rectForCharIndex(view, index).topLeft());
}

bool canScrollForVect(const QTextEdit* view, int vector)
{
    const QRectF bd = boundsOfView(view);
    const QRectF v = visibleRectOfView(view);
    const double u = unitOf(view);
    // The end is judged by the scroll bars' maximum. The tolerance of 0.1 unit below hides
    // differences from the division by u, and lines and pages get the same answer.
    const double maxY = view->verticalScrollBar()->maximum() / u;
    const double maxX = view->horizontalScrollBar()->maximum() / u;
    const bool horizontal = std::abs(vector) == 1;
    if (vector < 0)
        return horizontal ? v.x() - bd.x() > 0.1 : v.y() - bd.y() > 0.1;
    if (vector > 0)
        return horizontal ? maxX - v.x() > 0.1 : maxY - v.y() > 0.1;
    return false;
}

void scrollForVect(QTextEdit* view, int vector)
{
    const int magnitude = std::abs(vector);
    if (vector == 0 || magnitude > 3)
        return;
    const QPointF p = scrollPosition(view);
    const QRectF V = visibleRectOfView(view);
    const double u = unitOf(view);
    if (magnitude == 1) {
        const double step = view->horizontalScrollBar()->singleStep() / u;
        scrollToPoint(view, QPointF(p.x() + (vector > 0 ? step : -step), p.y()));
        return;
    }
    // The line at the top edge, perhaps partly hidden, from which both line and page steps start.
    const QRectF T = charRect_AtLineY(view, V.y());
    double y = p.y();
    if (magnitude == 2) {
        // Going down puts the next line at the top. Going up first completes a cut line: with T at
        // 100, 20 high and the view at 110, 10 units show, not more than 12, so it goes to 100.
        // From 102 it goes to the line before T.
        if (vector > 0)
            y = T.y() + T.height();
        else if (T.y() + T.height() - V.y() <= 0.6 * T.height())
            y = T.y();
        else
            y = charRect_AtLineY(view, T.y() - 2.0).y();
    } else if (vector > 0) {
        QRectF B = charRect_AtLineY(view, V.y() + V.height() - 2.0);
        if (V.y() + V.height() - B.y() <= 0.8 * B.height())
            B = charRect_AtLineY(view, B.y() - 2.0);
        const double t = p.y() + (B.y() - V.y());
        const QRectF L = charRect_AtLineY(view, t + 2.0);
        y = t < L.y() ? L.y() + L.height() : L.y();
    } else {
        QRectF Tb = T;
        if (Tb.y() + Tb.height() - V.y() <= 0.6 * Tb.height())
            Tb = charRect_AtLineY(view, Tb.y() + Tb.height() + 2.0);
        const double t = p.y() - ((V.y() + V.height()) - (Tb.y() + Tb.height()));
        const QRectF L = charRect_AtLineY(view, t + 2.0);
        y = t >= L.y() ? L.y() : charRect_AtLineY(view, L.y() + L.height() + 2.0).y();
    }
    scrollToPoint(view, QPointF(p.x(), y));
}

bool validateScrollMenuItem_enabled(const QTextEdit* view, const QAction* item, bool* enabled)
{
    // Returns whether the item is a scroll command at all; for other items enabled is left
    // untouched. Page and document commands use the line vectors, since only the direction matters
    // to canScrollForVect.
    const QString action = actionName(item);
    int vector = 0;
    if (action == QLatin1String("scrollForVect:"))
        vector = int(item->property("tag").toLongLong());
    else if (action == QLatin1String("scrollLineUp:") || action == QLatin1String("scrollPageUp:") ||
             action == QLatin1String("scrollToBeginningOfDocument:"))
        vector = -2;
    else if (action == QLatin1String("scrollLineDown:") || action == QLatin1String("scrollPageDown:") ||
             action == QLatin1String("scrollToEndOfDocument:"))
        vector = 2;
    else
        return false;
    if (enabled)
        *enabled = canScrollForVect(view, vector);
    return true;
}

ZRange lineFragmentRangeForCharIndex(const QTextEdit* view, int64_t index)
{
    const int64_t length = textLength(view);
    if (length == 0)
        return ZRange{0, 0};
    if (index >= length) {
        // At the end of text that closes with a line break the caret is on an empty line of its
        // own: "ab\n" gives an empty range at 3. For "ab" the index steps back to 1 and gives the
        // line of "b".
        if (lineContentsEnd(view, length - 1) < length)
            return ZRange{uint64_t(length), 0};
        index = length - 1;
    }
    const QTextBlock b = view->document()->findBlock(int(index));
    const int rel = int(index - b.position());
    const QTextLine l = b.layout()->lineForTextPosition(rel);
    if (!l.isValid())
        return ZRange{uint64_t(index), 0};
    int64_t start = b.position() + l.textStart();
    int64_t len = l.textLength();
    // The last line of a block holds its line break.
    if (l.lineNumber() == b.layout()->lineCount() - 1 && b.next().isValid())
        len += 1;
    return ZRange{uint64_t(start), uint64_t(len)};
}

ZRange validateCharRange(const QTextEdit* view, ZRange range)
{
    const int64_t length = textLength(view);
    // A location at or past the end gives an empty range at the end of the text.
    if (int64_t(range.location) >= length)
        return ZRange{uint64_t(length), 0};
    int64_t start = int64_t(range.location);
    int64_t end = std::min<int64_t>(start + int64_t(range.length), length);
    // Whole composed characters: the layout's cursor positions.
    auto isBoundary = [&](int64_t i) {
        if (i <= 0 || i >= length)
            return true;
        const QTextBlock b = view->document()->findBlock(int(i));
        return b.layout()->isValidCursorPosition(int(i - b.position()));
    };
    // A range grows outwards to whole characters, while an empty one moves forward. With a
    // surrogate pair at 4 and 5, the range of one at 5 becomes two at 4, and a caret at 5 goes to
    // 6.
    if (end > start) {
        while (start > 0 && !isBoundary(start))
            --start;
        while (end < length && !isBoundary(end))
            ++end;
        return ZRange{uint64_t(start), uint64_t(end - start)};
    }
    if (start == 0)
        return ZRange{0, 0};
    while (start < length && !isBoundary(start))
        ++start;
    return ZRange{uint64_t(start), 0};
}

bool selectedRangesIncludesCharIndex_forIncludesFlags(const QTextEdit* view, int64_t index, int flags)
{
    const QTextCursor c = view->textCursor();
    int64_t location = c.selectionStart();
    int64_t length = c.selectionEnd() - c.selectionStart();
    // An empty selection includes no index, whatever the flags.
    if (length == 0)
        return false;
    // clang-format off
    switch (flags & 3) {
    // Bit 0 of the flags admits the index at the selection's start, bit 1 the one at its end. A
    // selection from 4 to 8 includes 5 to 7 for 0, 4 to 7 for 1, 5 to 8 for 2 and 4 to 8 for 3.
    case 0: location += 1; length -= 1; break;
    case 2: location += 1; break;
    case 3: length += 1; break;
    default: break;
    }
    // clang-format on
    return location <= index && index < location + length;
}

namespace {

// One visual line: the block and the number of the line in its layout.
struct LineRef {
    QTextBlock block;
    int number = -1;
    bool isValid() const { return block.isValid() && number >= 0; }
};

LineRef lineOfChar(const QTextEdit* view, int64_t index)
{
    const QTextBlock b = view->document()->findBlock(int(index));
    if (!b.isValid())
        return {};
    blockRect(view, b);  // lays the block out
    const QTextLine l = b.layout()->lineForTextPosition(int(index - b.position()));
    if (l.isValid())
        return {b, l.lineNumber()};
    // A position that no line claims is given to the block's last line; a block without lines
    // gives an invalid reference.
    return b.layout()->lineCount() > 0 ? LineRef{b, b.layout()->lineCount() - 1} : LineRef{};
}

LineRef nextLine(const QTextEdit* view, const LineRef& r)
{
    if (r.number + 1 < r.block.layout()->lineCount())
        return {r.block, r.number + 1};
    for (QTextBlock b = r.block.next(); b.isValid(); b = b.next()) {
        // The layout must reach the block before its lines are counted. Blocks without lines are
        // skipped, and an invalid result means the text has ended.
        blockRect(view, b);
        if (b.layout()->lineCount() > 0)
            return {b, 0};
    }
    return {};
}

LineRef previousLine(const QTextEdit* view, const LineRef& r)
{
    if (r.number > 0)
        return {r.block, r.number - 1};
    for (QTextBlock b = r.block.previous(); b.isValid(); b = b.previous()) {
        blockRect(view, b);
        if (b.layout()->lineCount() > 0)
            return {b, b.layout()->lineCount() - 1};
    }
    return {};
}

// The characters of a visual line; the last line of a block holds its line break.
ZRange charRangeOfLine(const LineRef& r)
{
    const QTextLine l = r.block.layout()->lineAt(r.number);
    uint64_t length = uint64_t(l.textLength());
    // The document's last block has no break to count, so the range stays within the text length.
    if (r.number == r.block.layout()->lineCount() - 1 && r.block.next().isValid())
        length += 1;
    return ZRange{uint64_t(r.block.position() + l.textStart()), length};
}

ZRange unionRange(ZRange a, ZRange b)
{
    // Covers whatever lies between the two ranges as well.
    const uint64_t start = std::min(a.location, b.location);
    return ZRange{start, std::max(a.end(), b.end()) - start};
}

}  // namespace

double usedLayoutWidthForCharIndex_lineCount_usedRange(const QTextEdit* view, int64_t index, int64_t lineCount,
                                                       ZRange* usedRange)
{
    const int64_t length = textLength(view);
    index = std::clamp<int64_t>(index, 0, length);
    if (usedRange)
        *usedRange = ZRange{uint64_t(index), 0};
    // A positive count goes down from the line of the index, a negative one up from the line of
    // the character before it. With index 10 and count -2 it measures the line of character 9 and
    // the one above. With nothing to measure the result is 0 and the range is empty at the index.
    const int64_t glyph = lineCount < 0 ? index - 1 : index;
    if (lineCount == 0 || glyph < 0 || glyph >= length)
        return 0;
    const double u = unitOf(view);
    const double margin = view->document()->documentMargin();
    LineRef line = lineOfChar(view, glyph);
    double right = 0;
    bool any = false;
    ZRange range;
    for (int64_t n = std::abs(lineCount); n > 0 && line.isValid(); --n) {
        const ZRange chars = charRangeOfLine(line);
        if (lineCount > 0 && int64_t(chars.location) >= length)
            break;  // the empty last line has no glyphs
        const QTextLine l = line.block.layout()->lineAt(line.number);
        // Spaces that hang past a wrapped line's end are not used.
        const double used = blockRect(view, line.block).left() + l.x() + std::min(l.horizontalAdvance(), l.width());
        // The width is that of the widest line, measured from the document's margin and turned
        // into units.
        right = std::max(right, (used - margin) / u);
        range = any ? unionRange(range, chars) : chars;
        any = true;
        line = lineCount > 0 ? nextLine(view, line) : previousLine(view, line);
    }
    if (usedRange && any)
        *usedRange = range;
    return right;
}

ZRange ensureLayoutForRect(const QTextEdit* view, const QRectF& rect)
{
    const double u = unitOf(view);
    const QTextDocument* doc = view->document();
    const int64_t length = textLength(view);
    const double top = std::max(0.0, rect.top() * u);
    const double bottom = std::max(top, rect.bottom() * u - (rect.height() > 0 ? 0.001 : 0.0));
    // A hit test lays the document out down to its height.
    doc->documentLayout()->hitTest(QPointF(doc->documentMargin(), bottom), Qt::FuzzyHit);
    const LineHit first = lineAtY(view, top);
    // A rect that starts below the text gives an empty range at its end.
    if (!first.line.isValid() || top >= lineRect(first).bottom())
        return ZRange{uint64_t(length), 0};
    const LineHit last = lineAtY(view, bottom);
    const ZRange a = charRangeOfLine({first.block, first.line.lineNumber()});
    const ZRange b = charRangeOfLine({last.block, last.line.lineNumber()});
    const ZRange all = unionRange(a, b);
    return ZRange{all.location, std::min<uint64_t>(all.end(), uint64_t(length)) - all.location};
}

double usedLayoutHeight(const QTextEdit* view)
{
    // Includes the document's margins above and below the text.
    return view->document()->documentLayout()->documentSize().height() / unitOf(view);
}

bool selectWordForMouseDown(QTextEdit* view, const QMouseEvent* event)
{
    if (event->type() != QEvent::MouseButtonDblClick ||
        (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const double u = unitOf(view);
    // The event's position is in viewport pixels; adding the scroll values gives document pixels,
    // which are divided by u for charIndexForPoint.
    const QPointF docPoint =
        event->position() + QPointF(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    const int64_t index = charIndexForPoint(view, docPoint / u);
    // The plain text has one character for each document position, with paragraph separators as
    // line breaks, so its indexes can be used in the cursor below.
    const ZAttrString text(view->document()->toPlainText());
    const ZRange word = wordRangeAtIndex(text, uint64_t(index));
    if (word.length == 0)
        return false;
    // U+FFFC stands for an embedded object such as an image. It is no word, so the caller's own
    // double click handling applies.
    if (word.length == 1 && text.string().at(qsizetype(word.location)) == QChar(0xFFFC))
        return false;
    QTextCursor c(view->document());
    c.setPosition(int(word.location));
    c.setPosition(int(word.location + word.length), QTextCursor::KeepAnchor);
    view->setTextCursor(c);
    return true;
}

double sizingScale(const ZBTextView* view)
{
    return viewScalingOfView(*view);
}

void setSizingScale(ZBTextView* view, double scale)
{
    // Written this way the test also turns away NaN.
    if (!(scale > 0))
        return;
    const double old = sizingScale(view);
    // A change this small is ignored, which also spares the scroll steps another rounding.
    if (std::abs(scale - old) < 0.0001)
        return;
    setViewScalingOfView(*view, scale);
    // A line step stays one zoomed line.
    const double ratio = scale / old;
    // A step of 20 becomes 30 when the scale goes from 1 to 1.5. It stays at least 1, so the bars
    // can still move.
    for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()})
        bar->setSingleStep(std::max(1, int(std::lround(bar->singleStep() * ratio))));
    verify_SizingScaleFrameSize(view);
}

void verify_SizingScaleFrameSize(ZBTextView* view)
{
    // The layout wraps at the viewport's width by itself; what is left is to keep an empty
    // selection where it was, so that the caret is drawn at its new place.
    QTextCursor c = view->textCursor();
    if (!c.hasSelection()) {
        const int at = c.position();
        // The caret goes to 0 and back because setting an unchanged position would move nothing. A
        // caret elsewhere than 0 therefore sends cursorPositionChanged twice.
        c.setPosition(0);
        view->setTextCursor(c);
        c.setPosition(at);
        view->setTextCursor(c);
    }
    view->viewport()->update();
}

double sizingScaledFrameHeight(const ZBTextView* view)
{
    // In pixels, unlike usedLayoutHeight. In a viewport 400 high, a text of 120.4 gives the
    // minimum of 399, and one of 812.6 gives 813.
    const double text = view->document()->documentLayout()->documentSize().height();
    const double minimum = view->viewport()->height() - 1;
    return std::max(std::round(text), minimum);
}
