// The editing view's drawing (its own and its mirrors'), its geometry in view coordinates,
// bracket balancing and scrolling.
#include "ZBEditView.h"

#include "ZBCaretOverlay.h"
#include "ZBDocDefaults.h"
#include "ZBEditSplitter.h"
#include "ZBEditViewDelegate.h"
#include "ZBLineNumView.h"
#include "ZBStyleAttributes.h"
#include "ZEditTextStorage.h"
#include "ZKitColors.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRegion>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

// ---- geometry

double ZBEditView::viewYOfBlock(const QTextBlock& block) const
{
    // Lines have one common height and wrapped lines count too, so a block whose first line is 10
    // lies at 160 when lines are 16 high.
    return block.isValid() ? block.firstLineNumber() * mLineHeight : 0;
}

double ZBEditView::scrollY() const
{
    const QTextBlock first = firstVisibleBlock();
    // The offset is negative for the part scrolled away: a first block at 160 with an offset of
    // -32 gives 192.
    return viewYOfBlock(first) - contentOffset().y();
}

// View coordinates are those of the whole text and do not change with scrolling; viewToViewport is
// the inverse.
QPointF ZBEditView::viewportToView(QPointF p) const
{
    return {p.x() - contentOffset().x(), p.y() + scrollY()};
}

QPointF ZBEditView::viewToViewport(QPointF p) const
{
    return {p.x() + contentOffset().x(), p.y() - scrollY()};
}

QRectF ZBEditView::visibleViewRect() const
{
    return QRectF(viewportToView(QPointF(0, 0)), QSizeF(viewport()->size()));
}

namespace {

const QTextLayout* laidOutBlock(const QTextDocument* document, const QTextBlock& block)
{
    // The plain text layout breaks blocks into lines lazily. Asking for the bounding rectangle
    // forces that; without it the layout has no lines and lookups in it fail.
    if (block.layout() && block.layout()->lineCount() == 0)
        document->documentLayout()->blockBoundingRect(block);
    return block.layout();
}

}  // namespace

void ZBEditView::ensureLayoutForViewRect(const QRectF& rect) const
{
    // The returned blocks are not needed: collecting them asks for the height of each, which lays
    // it out.
    blocksFromLine(rect.top(), rect.height());
}

int64_t ZBEditView::lineNumberOfCharIndex(uint64_t index) const
{
    const QTextBlock block = document()->findBlock(int(std::min(index, textLength())));
    if (!block.isValid())
        return 0;
    const QTextLayout* layout = laidOutBlock(document(), block);
    const int inBlock = int(index) - block.position();
    const QTextLine line = layout ? layout->lineForTextPosition(inBlock) : QTextLine();
    return block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0);
}

// The result is in view coordinates. An index past the end is taken as the end of the text, and an
// empty rectangle means that no line was found.
QRectF ZBEditView::rectForCharIndex(uint64_t index) const
{
    const uint64_t n = textLength();
    index = std::min(index, n);
    const QTextBlock block = document()->findBlock(int(index));
    if (!block.isValid())
        return {};
    const QTextLayout* layout = laidOutBlock(document(), block);
    const int inBlock = int(index) - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return {};
    const double x = line.cursorToX(inBlock);
    // The block's length includes its separator, so in "abc", of length 4, position 3 has no next
    // character. It takes the average character width, which keeps the rectangle from being empty.
    const double next = inBlock < block.length() - 1 ? line.cursorToX(inBlock + 1) : x;
    const double width = next > x ? next - x : QFontMetricsF(document()->defaultFont()).averageCharWidth();
    return QRectF(layout->position().x() + x, viewYOfBlock(block) + line.y(), width, line.height());
}

QRectF ZBEditView::rectForCharRange(ZRange range) const
{
    const QRectF first = rectForCharIndex(range.location);
    // An empty range gives a rectangle without width at the caret, which callers still use for its
    // place and height.
    if (range.length == 0)
        return QRectF(first.x(), first.y(), 0, first.height());
    const QRectF last = rectForCharIndex(range.location + range.length - 1);
    QRectF united = first.united(last);
    // The united boxes of the first and last character would miss the wider lines between them, so
    // a range over several lines takes the full width.
    if (last.top() > first.top()) {
        united.setLeft(0);
        united.setRight(std::max<double>(viewport()->width(), united.right()));
    }
    return united;
}

uint64_t ZBEditView::charIndexForfLineY(double viewY) const
{
    const int lineNumber = std::max(0, int(std::floor(viewY / mLineHeight)));
    QTextBlock block = document()->findBlockByLineNumber(lineNumber);
    if (!block.isValid())
        block = document()->lastBlock();
    const QTextLayout* layout = laidOutBlock(document(), block);
    const int inBlock = std::clamp(lineNumber - block.firstLineNumber(), 0, std::max(0, layout->lineCount() - 1));
    const QTextLine line = layout->lineAt(inBlock);
    return uint64_t(block.position() + (line.isValid() ? line.textStart() : 0));
}

// Unlike charIndexForfLineY, a point below the text gives the end of the text. Within a line the
// result is the caret position nearest to the point.
uint64_t ZBEditView::charIndexForPoint(QPointF viewPoint) const
{
    const int lineNumber = std::max(0, int(std::floor(viewPoint.y() / mLineHeight)));
    QTextBlock block = document()->findBlockByLineNumber(lineNumber);
    if (!block.isValid())
        return textLength();
    const QTextLayout* layout = laidOutBlock(document(), block);
    const int inBlock = std::clamp(lineNumber - block.firstLineNumber(), 0, std::max(0, layout->lineCount() - 1));
    const QTextLine line = layout->lineAt(inBlock);
    if (!line.isValid())
        return uint64_t(block.position());
    return uint64_t(block.position() + line.xToCursor(viewPoint.x() - layout->position().x()));
}

void ZBEditView::scrollToViewY(double y)
{
    verticalScrollBar()->setValue(int(std::lround(std::max(0.0, y) / mLineHeight)));
}

void ZBEditView::scrollToCharIndex(uint64_t index)
{
    verticalScrollBar()->setValue(int(lineNumberOfCharIndex(index)));
    // The horizontal bar does count pixels, and it matters only when long lines are not wrapped.
    if (!wrapsLines())
        horizontalScrollBar()->setValue(int(rectForCharIndex(index).x()));
}

// The first block is the one that holds the line at topY, so it may begin above it. The tops are
// in view coordinates, while visibleBlocks gives them in the viewport's.
std::vector<ZVisibleBlock> ZBEditView::blocksFromLine(double topY, double height) const
{
    std::vector<ZVisibleBlock> shown;
    const int lineNumber = std::max(0, int(std::floor(topY / mLineHeight)));
    QTextBlock block = document()->findBlockByLineNumber(lineNumber);
    if (!block.isValid())
        return shown;
    double y = viewYOfBlock(block);
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    while (block.isValid() && y < topY + height) {
        // Asking for the height also lays the block out, so the heights summed here are those of
        // the wrapped text.
        const double h = layout->blockBoundingRect(block).height();
        shown.push_back({block, y, h});
        y += h;
        block = block.next();
    }
    return shown;
}

std::vector<ZVisibleBlock> ZBEditView::visibleBlocks() const
{
    std::vector<ZVisibleBlock> shown;
    QTextBlock block = firstVisibleBlock();
    // The first block may start above the viewport, in which case its top is negative.
    double top = contentOffset().y();
    const double bottom = viewport()->height();
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    while (block.isValid() && top <= bottom) {
        const double h = layout->blockBoundingRect(block).height();
        shown.push_back({block, top, h});
        top += h;
        block = block.next();
    }
    return shown;
}

QSize ZBEditView::mirroredDocumentSize() const
{
    const double lines = document()->documentLayout()->documentSize().height();
    const int width =
        wrapsLines() ? viewport()->width()
                     : int(document()->documentLayout()->documentSize().width() + 2 * document()->documentMargin());
    return QSize(width, int(std::ceil(lines * mLineHeight + 2 * document()->documentMargin())));
}

// ---- drawing

namespace {

// Ranges of a block whose text has a colour of its own (rich text): the colouring leaves them.
std::vector<ZRange> ownColorRanges(const QTextBlock& block)
{
    std::vector<ZRange> ranges;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat format = f.charFormat();
        if (!format.hasProperty(QTextFormat::ForegroundBrush))
            continue;
        const QColor c = format.foreground().color();
        // Text set to black, or nearly so, counts as having no colour of its own and may be
        // coloured by category.
        if (c.redF() < 0.001 && c.greenF() < 0.001 && c.blueF() < 0.001)
            continue;
        // Positions are made relative to the block, as those of the coloured segments are.
        ranges.push_back({uint64_t(f.position() - block.position()), uint64_t(f.length())});
    }
    return ranges;
}

}  // namespace

// Serves both the view and its mirrors. The top in shown and x must be in the painter's
// coordinates: the viewport's for paintEvent, the whole text's for a mirror. The order of the
// steps is the order of the layers, from the backgrounds up to the caret.
void ZBEditView::drawBlock(QPainter* painter, const ZVisibleBlock& shown, const QRect& clip, bool withCaret,
                           bool isMirror, double x) const
{
    const QTextBlock& block = shown.block;
    QTextLayout* layout = block.layout();
    if (!layout)
        return;
    const QPointF offset(x, shown.top);
    const double right = std::max<double>(clip.right(), viewport()->width());
    // The reference highlight, the selection, then the coloured runs, under the text.
    drawReferenceHilites(painter, shown, offset);
    {
        const ZRange sel = selectedRange();
        // A mirror shows the selection in its inactive colour even while this view has the focus.
        const bool active = !isMirror && hasFocus() && window() && window()->isActiveWindow();
        ZSelectedRangeDrawer selection(document(), {sel}, hasMarkedText(), mLayoutManager.isDrawingDragImage(),
                                       selectionColor(active));
        selection.draw(painter, block, offset, right);
    }
    drawBackColorForBlock(painter, document(), block, offset, right);

    // The coloured segments, by colour, as regions of their glyph boxes: the text is drawn once
    // outside them in its own colour and once inside each in that colour.
    std::vector<std::pair<QColor, QRegion>> colours;
    const ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    if (defaults.showsTeXColor()) {
        // A block's text leaves out its separator, so the line break is added back for the
        // analysis. For "abc" it sees four characters, but segments are asked for the first three.
        QString text = block.text();
        if (block.next().isValid())
            text.append(u'\n');
        const std::vector<ZRange> own = mRichText ? ownColorRanges(block) : std::vector<ZRange>();
        // Text being composed by an input method is in the layout but not in the block's text, so
        // positions behind it differ between the two.
        const int preeditAt = layout->preeditAreaText().isEmpty() ? -1 : layout->preeditAreaPosition();
        const int preeditLength = int(layout->preeditAreaText().size());
        const QPointF origin = offset + layout->position();
        // A segment that wraps gets one box on each line it touches. The smaller x and the
        // absolute width also serve text that runs from right to left.
        auto addBoxes = [&](QRegion& region, int start, int end) {
            for (int l = 0; l < layout->lineCount(); ++l) {
                const QTextLine line = layout->lineAt(l);
                const int ls = line.textStart();
                const int le = ls + line.textLength();
                const int s0 = std::max(start, ls), e0 = std::min(end, le);
                if (s0 >= e0)
                    continue;
                const double x0 = line.cursorToX(s0), x1 = line.cursorToX(e0);
                const QRectF box(origin.x() + std::min(x0, x1), origin.y() + line.y(), std::abs(x1 - x0),
                                 line.height());
                region += box.toAlignedRect();
            }
        };
        for (const ZTeXColorSegment& s : mLayoutManager.texColorSegments(text, 0, uint64_t(block.length() - 1))) {
            if (s.category == 0)
                continue;
            const QColor colour = colorForTeXCategory(s.category);
            if (!colour.isValid())
                continue;
            // Cut out what has a colour of its own.
            std::vector<ZRange> parts{{s.location, s.length}};
            // Each range with its own colour is subtracted in turn and may split a part in two: 4
            // to 6 taken out of 2 to 10 leaves 2 to 4 and 6 to 10.
            for (const ZRange& o : own) {
                std::vector<ZRange> next;
                for (const ZRange& p : parts) {
                    const uint64_t pe = p.location + p.length, oe = o.location + o.length;
                    if (oe <= p.location || o.location >= pe) {
                        next.push_back(p);
                        continue;
                    }
                    if (o.location > p.location)
                        next.push_back({p.location, o.location - p.location});
                    if (oe < pe)
                        next.push_back({oe, pe - oe});
                }
                parts.swap(next);
            }
            // Categories that share a colour share a region, so the text is drawn again once for
            // each colour, not for each segment.
            auto it = std::find_if(colours.begin(), colours.end(), [&](const auto& c) { return c.first == colour; });
            if (it == colours.end()) {
                colours.emplace_back(colour, QRegion());
                it = colours.end() - 1;
            }
            for (const ZRange& p : parts) {
                int start = int(p.location), end = int(p.location + p.length);
                // With 2 composed characters at 5, a part from 6 to 9 lies at 8 to 11 in the
                // layout.
                if (preeditAt >= 0 && start >= preeditAt) {
                    start += preeditLength;
                    end += preeditLength;
                }
                addBoxes(it->second, start, end);
            }
        }
    }
    if (colours.empty()) {
        layout->draw(painter, offset, {}, clip);
    } else {
        QRegion coloured;
        for (const auto& c : colours)
            coloured += c.second;
        painter->save();
        // The coloured boxes are left out here. Otherwise their glyphs would be drawn twice and
        // the smooth edges of the first colour would show around the second. Intersecting respects
        // a clip already set on the painter.
        painter->setClipRegion(QRegion(clip) - coloured, Qt::IntersectClip);
        layout->draw(painter, offset, {}, clip);
        painter->restore();
        for (const auto& [colour, region] : colours) {
            const QRegion inside = region & QRegion(clip);
            if (inside.isEmpty())
                continue;
            painter->save();
            painter->setClipRegion(inside, Qt::IntersectClip);
            painter->setPen(colour);
            // Only the lines that hold the colour are drawn again.
            layout->draw(painter, offset, {}, inside.boundingRect());
            painter->restore();
        }
    }
    if (mContinuousSpelling && !mLayoutManager.isDrawingDragImage())
        drawSpellingUnderlines(painter, shown, x);
    if (!withCaret || mCaretHidden)
        return;
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    const int blpos = block.position();
    const int bllen = block.length();
    // While text is being composed the cursor position can be below -1, and the block that holds
    // that text then draws the caret.
    const bool drawCursor = context.cursorPosition >= blpos && context.cursorPosition < blpos + bllen;
    if (drawCursor || (context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty())) {
        int cpos = context.cursorPosition;
        if (cpos < -1)
            cpos = layout->preeditAreaPosition() - (cpos + 2);
        else
            cpos -= blpos;
        layout->drawCursor(painter, offset, cpos, cursorWidth());
    }
}

void ZBEditView::paintEvent(QPaintEvent* event)
{
    // Drawing can lead back here; the flag makes such a nested paint return at once.
    if (mPrivateFlag_Drawing)
        return;
    mPrivateFlag_Drawing = true;
    QPainter painter(viewport());
    const QRect clip = event->rect();
    painter.fillRect(clip, viewport()->palette().base());
    painter.setPen(palette().text().color());
    for (const ZVisibleBlock& shown : visibleBlocks()) {
        if (shown.top + shown.height < clip.top() || shown.top > clip.bottom())
            continue;
        drawBlock(&painter, shown, clip, true, false, contentOffset().x());
    }
    mPrivateFlag_Drawing = false;
    const ZBEditSplitter* splitter = editSplitter();
    // The top position is recorded only while there are mirrors; -1 marks that none is kept, which
    // outsideScrollingDidEnd and scrollIfNeeds_ForCharIdx_oldWidth treat as nothing to do.
    mScrollCharIndex = splitter && splitter->hasMirrorViews() ? currentScrollCharIndex() : -1;
}

// The rectangle is in coordinates of the whole text, so the blocks come from blocksFromLine and
// the horizontal offset is 0, however far this view is scrolled.
void ZBEditView::drawMirroredRect(QPainter* painter, const QRect& documentRect) const
{
    painter->setPen(palette().text().color());
    const std::vector<ZVisibleBlock> shown = blocksFromLine(documentRect.top(), documentRect.height());
    for (const ZVisibleBlock& b : shown)
        drawBlock(painter, b, documentRect, false, true, 0);
}

// ---- bracket balancing

uint64_t ZBEditView::find_BalanceLeft_right(char16_t left, char16_t right) const
{
    // Expects the caret right after the closing bracket, which stands at c - 1; the search starts
    // before it. With fewer than two characters there is nothing to search.
    const uint64_t c = selectedRange().location;
    if (c < 2)
        return NSNotFound;
    int depth = 0;
    QTextBlock block = document()->findBlock(int(c - 1));
    // Backward over [0, c - 1), block by block, so no copy of the whole text is made.
    int64_t i = int64_t(c) - 2;
    while (block.isValid() && i >= 0) {
        const int64_t start = block.position();
        const QString text = block.text();
        for (; i >= start; --i) {
            const int64_t inBlock = i - start;
            const QChar ch = inBlock < text.size() ? text.at(qsizetype(inBlock)) : QChar(u'\n');
            // Each further closing bracket must be paired off first. In "(a(b))" with the caret at
            // 6, the one at 4 raises the depth, the opening at 2 lowers it, and the opening at 0
            // is the answer.
            if (ch == right) {
                ++depth;
            } else if (ch == left) {
                if (depth == 0)
                    return uint64_t(i);
                --depth;
            }
        }
        // The search goes on at the separator of the block before, which counts as a line break.
        block = block.previous();
        if (block.isValid())
            i = std::min<int64_t>(i, block.position() + block.length() - 1);
    }
    return NSNotFound;
}

void ZBEditView::balanceBracketForChar(char16_t c)
{
    const ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    if (!defaults.checksBracket())
        return;
    if (defaults.autoIndents() && (c == u'\n' || c == u'\r'))
        return;
    // A result of 0 means that the character closes nothing, so ordinary typing ends here without
    // a search.
    const char16_t left = defaults.balanceLeftChar(c);
    if (left == 0)
        return;
    const uint64_t found = find_BalanceLeft_right(left, c);
    if (found == NSNotFound) {
        beep();
        return;
    }
    const QRectF r = rectForCharIndex(found);
    const QRectF inViewport(viewToViewport(r.topLeft()), r.size());
    const QRectF visible = inViewport.intersected(QRectF(viewport()->rect()));
    // A match scrolled out of view is neither shown nor answered with a beep, which is kept for a
    // missing one.
    if (visible.isEmpty())
        return;
    // The caret stays hidden until this object goes out of scope, after the highlight call
    // returns.
    ZInsertionPointHider hider(this);
    ZBHiliteCaretView::hiliteCaretForView_frame_interval(viewport(), visible, defaults.bracketTiming());
}

ZInsertionPointHider::ZInsertionPointHider(ZBEditView* view) : mView(view)
{
    // A caret that is already hidden is left alone and not noted, so the destructor does not show
    // one that something else hid.
    if (view && view->selectedRange().length == 0 && !view->caretHidden()) {
        view->setCaretHidden(true);
        mHid = true;
    }
}

ZInsertionPointHider::~ZInsertionPointHider()
{
    if (mView && mHid)
        mView->setCaretHidden(false);
}

void ZBEditView::setCaretHidden(bool hidden)
{
    mCaretHidden = hidden;
    viewport()->update();
}

// ---- scroll position

int64_t ZBEditView::currentScrollCharIndex() const
{
    const QPointF top = viewportToView(QPointF(0, 0));
    if (wrapsLines())
        return int64_t(charIndexForfLineY(top.y() + 0.5));
    return int64_t(charIndexForPoint(QPointF(top.x(), top.y() + 0.5)));
}

PlistValue ZBEditView::scrollInfo() const
{
    // During a live resize the position saved before it is reported, as the current one shifts
    // while lines wrap anew.
    if (mScrollBeforeLiveResizing)
        return *mScrollBeforeLiveResizing;
    return PlistValue(int64_t(currentScrollCharIndex()));
}

void ZBEditView::restoreScrollInfo(const PlistValue& info)
{
    // The saved position also wins over the one passed in. A value that is not an integer leaves
    // the view where it is.
    const PlistValue& use = mScrollBeforeLiveResizing ? *mScrollBeforeLiveResizing : info;
    if (const std::optional<int64_t> index = use.integer())
        scrollToCharIndex(uint64_t(std::max<int64_t>(0, *index)));
}

void ZBEditView::scrollIfNeeds_ForCharIdx_oldWidth(int64_t index, double oldWidth)
{
    if (index < 0)
        return;
    ZBEditSplitter* splitter = editSplitter();
    // While the splitter reports scrolling outside this view, an equal index is no proof that the
    // view is in place, so the check is passed over.
    const bool outside = splitter && splitter->isScrollingOutsideTextView(this);
    if (!outside && currentScrollCharIndex() == index)
        return;
    // With the width unchanged, a view whose top left corner is within a pixel of the character is
    // left alone, which avoids needless scrolling.
    if (width() == oldWidth) {
        const QRectF r = rectForCharIndex(uint64_t(index));
        const QPointF top = viewportToView(QPointF(0, 0));
        if (std::abs(top.x() - r.x()) < 1 && std::abs(top.y() - r.y()) < 1)
            return;
    }
    scrollToCharIndex(uint64_t(index));
}

void ZBEditView::setSizingScale(double scale)
{
    if (scale == mSizingScale || scale <= 0)
        return;
    ZBEditSplitter* splitter = editSplitter();
    // Geometry and scroll position must be read before the scale changes, since they describe the
    // old layout and are put back into the new one.
    const PlistArray saved = splitter ? splitter->editGeometryWillChange() : PlistArray();
    const PlistValue info = scrollInfo();
    mSizingScale = scale;
    resetDefaultParagraphStyle();
    viewport()->update();
    if (ZBLineNumView* ruler = lineNumView())
        ruler->invalidate();
    const std::optional<int64_t> index = info.integer();
    // An index below 1 means that the text was shown from its top, so there is nothing to restore.
    if (!(index && *index < 1))
        restoreScrollInfo(info);
    if (splitter)
        splitter->editGeometryDidChange(saved);
}

void ZBEditView::outsideScrollingDidEnd()
{
    if (mScrollCharIndex >= 0)
        scrollToCharIndex(uint64_t(mScrollCharIndex));
}

// ---- scrolling to places

int64_t ZBEditView::topOffset_ForDest_view(double usedHeight, const QRectF& visible) const
{
    QRectF r = rectForCharRange(selectedRange());
    const double V = visible.height();
    const double t = V / 6;
    // A selection that fits gets a margin of a sixth of the height on both sides; a taller one is
    // grown evenly to fill the view. At a height of 600 the margin is 100, and a selection 500
    // high gets 50 on each side.
    if (r.height() < V - 2 * t) {
        r.adjust(0, -t, 0, t);
    } else if (r.height() < V) {
        const double grow = (V - r.height()) / 2;
        r.adjust(0, -grow, 0, grow);
    }
    const double top = std::max(0.0, r.top());
    const double bottom = std::min(usedHeight, r.bottom());
    r = QRectF(visible.x(), top, visible.width(), std::max(0.0, bottom - top));
    if (r.top() >= visible.top() && r.bottom() <= visible.bottom())
        return -1;
    const double a = r.top() - visible.top();
    const double b = r.bottom() - visible.bottom();
    double d;
    // The shorter of the two moves is taken. With 0 to 600 visible and the padded selection at 900
    // to 1120, the distances are 900 and 520, so the view moves by 520. A selection that already
    // spans the view stays.
    if (a >= 0 && b >= 0)
        d = std::min(a, b);
    else if ((a < 0 && b > 0) || (b < 0 && a > 0))
        return -1;
    else
        d = std::max(a, b);
    const QRectF start = rectForCharIndex(selectedRange().location);
    // Half a line is added so that rounding down picks the nearest line for the top.
    return int64_t(charIndexForfLineY(visible.top() + d + start.height() / 2));
}

void ZBEditView::scrollToRange_display(ZRange range, bool display)
{
    // NSNotFound stands for the current selection. Other ranges are cut to the text: in 100
    // characters, {90, 50} becomes {90, 10}.
    if (range.location == NSNotFound)
        range = selectedRange();
    const uint64_t n = textLength();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    if (!display) {
        selectAndShowRange(range);
        return;
    }
    // The selection is set first because topOffset_ForDest_view measures it, not the range.
    setSelectedRange(range);
    const double used = mirroredDocumentSize().height();
    const int64_t top = topOffset_ForDest_view(used, visibleViewRect());
    if (top >= 0)
        scrollToCharIndex(uint64_t(top));
    selectAndShowRange(range);
    if (ZBLineNumView* ruler = lineNumView())
        ruler->hiliteSelectedParagraph();
}

void ZBEditView::scrollToParagraph_charIndex_display(int64_t n, int64_t offset, bool display)
{
    ZRange range = paragraphRangeAtIndex_fromCharIndex(n, 0);
    // An offset other than 0 asks for a place counted from the start of the paragraph, so the
    // range becomes a caret there, kept within the text.
    if (offset != 0) {
        const int64_t at = std::clamp<int64_t>(int64_t(range.location) + offset, 0, int64_t(textLength()));
        range = {uint64_t(at), 0};
    }
    if (!display) {
        scrollToRange_display({range.location, 0}, false);
        return;
    }
    scrollToRange_display(range, true);
    // The paragraph is seen selected for a moment.
    QElapsedTimer timer;
    timer.start();
    const int pause = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 2;
    // Events are handled during the pause so that the selection gets painted, but user input waits
    // until it is over. A double click interval of 400 ms gives a pause of 200.
    while (timer.elapsed() < pause)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    selectAndShowRange({range.location, 0});
}
