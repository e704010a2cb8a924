/*
 * Keeps the extra panes of an editor in step with the one real editing view. A mirror holds no
 * text: it paints through the real view at its own scroll position and remembers the index of the
 * character at its top. Text changes shift that index by followEdit, while changes of layout are
 * wrapped in editGeometryWillChange and editGeometryDidChange, which save the indices and scroll
 * back to them. While a scroll bar is held down, the splitter records that pane, and concerns()
 * limits the frame and ruler updates to it until the release brings the others up to date.
 */
#include "ZBEditSplitter.h"

#include "ZBEditView.h"
#include "ZBTypesetter.h"
#include "ZError.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <cmath>

// ---- tracking scroller

ZBTrackingScroller::ZBTrackingScroller(ZBEditSplitter* owner) : QScrollBar(Qt::Vertical), mOwnerSplitter(owner) {}

ZBTrackingScroller* ZBTrackingScroller::replaceVerticalScrollerForView_splitter(QAbstractScrollArea* view,
                                                                                ZBEditSplitter* splitter)
{
    auto* scroller = new ZBTrackingScroller(splitter);
    view->setVerticalScrollBar(scroller);
    return scroller;
}

void ZBTrackingScroller::mousePressEvent(QMouseEvent* event)
{
    // The splitter is told before the base class handles the press, so a scroll caused by the
    // press itself already finds the tracked pane recorded.
    if (mOwnerSplitter && event->button() == Qt::LeftButton) {
        mTracking = true;
        mOwnerSplitter->setIsScrollingByKnob(this);
    }
    QScrollBar::mousePressEvent(event);
}

void ZBTrackingScroller::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class finishes its own scrolling first; only then is the tracking ended, which
    // brings the panes back in step through editViewDidChangeFrameSize.
    QScrollBar::mouseReleaseEvent(event);
    if (mTracking && mOwnerSplitter) {
        mTracking = false;
        mOwnerSplitter->setIsScrollingByKnob(nullptr);
    }
}

// ---- holder

QWidget* ZBEditHolderView::lineView() const
{
    QAbstractScrollArea* view = documentView();
    if (!view)
        return nullptr;
    // A mirror pane answers with its own ruler. In the real pane the ruler is looked for among the
    // direct children of the view, and null comes back when there is none.
    if (auto* mirror = dynamic_cast<ZBEditMirrorView*>(view))
        return mirror->lineMirror();
    for (QObject* child : view->children())
        if (auto* ruler = dynamic_cast<ZBLineNumView*>(child))
            return ruler;
    return nullptr;
}

// ---- splitter

ZBEditSplitter::ZBEditSplitter() = default;
ZBEditSplitter::~ZBEditSplitter() = default;

void ZBEditSplitter::initWithEditView_lineView(ZBEditView* editView, ZBLineNumView* lineView)
{
    // The tooltips belong to the scroll view class and not to one splitter, so they are set once,
    // when the first splitter is set up.
    static bool tipsSet = false;
    if (!tipsSet) {
        tipsSet = true;
        ZBSplittedScrollView::setDefaultSplitToolTip_closeToolTip(
            localizedString(QStringLiteral("ToolTip"), QStringLiteral("split-split")),
            localizedString(QStringLiteral("ToolTip"), QStringLiteral("split-close")));
    }
    mEditView = editView;
    mLineView = lineView;
    ZBTrackingScroller::replaceVerticalScrollerForView_splitter(editView, this);
    QWidget* content = editView->parentWidget();
    ZBHolderView* holder = ZBHolderView::initialHolderWithContent_forSplitter<ZBEditHolderView>(content, this);
    installWithInitialHolder(holder);
    mEditingLocation = 0;
    mEditingOffset = 0;
    if (thinScrollersPreference())
        setUsesThinScrollers(true);
}

std::vector<ZBEditMirrorView*> ZBEditSplitter::mirrorViews() const
{
    std::vector<ZBEditMirrorView*> mirrors;
    for (int i = 0; i < numberOfHolders(); ++i)
        if (auto* mirror = dynamic_cast<ZBEditMirrorView*>(holderAtIndex(i)->documentView()))
            mirrors.push_back(mirror);
    return mirrors;
}

ZBHolderView* ZBEditSplitter::newHolderWithFrame(const QRect& frame)
{
    if (!mEditView)
        return nullptr;
    auto* holder = new ZBEditHolderView;
    holder->setGeometry(frame);
    auto* mirror = new ZBEditMirrorView(mEditView, this);
    ZBTrackingScroller::replaceVerticalScrollerForView_splitter(mirror, this);
    setupMirrorHolder(holder, mirror);
    // A width of 0 does more than close the gap: setRulerMargin also hides the mirror's ruler.
    mirror->setRulerMargin(mLineView && mLineView->isVisibleRuler() ? mLineView->rulerWidth() : 0);
    mirror->fixScrollRanges();
    return holder;
}

PlistValue ZBEditSplitter::scrollInfoForMirrorView(QAbstractScrollArea* documentView)
{
    if (auto* mirror = dynamic_cast<ZBEditMirrorView*>(documentView))
        return PlistValue(int64_t(mirror->currentScrollCharIndex()));
    if (auto* real = dynamic_cast<ZBEditView*>(documentView))
        return PlistValue(int64_t(real->currentScrollCharIndex()));
    return PlistValue(0);
}

void ZBEditSplitter::scrollMirrorView_byScrollInfo(QAbstractScrollArea* documentView, const PlistValue& info)
{
    const std::optional<int64_t> index = info.integer();
    if (!index)
        return;
    if (auto* mirror = dynamic_cast<ZBEditMirrorView*>(documentView))
        mirror->scrollToCharIndex(*index);
    else if (auto* real = dynamic_cast<ZBEditView*>(documentView))
        real->scrollToCharIndex(uint64_t(std::max<int64_t>(0, *index)));
}

bool ZBEditSplitter::concerns(const ZBHolderView* holder) const
{
    // The selected pane is left out because the real view is there. While a scroll bar is held,
    // only its pane counts; if that is the selected pane itself, no mirror passes either test and
    // none is updated until the release.
    if (holder == selectedHolder())
        return false;
    if (mTrackingHolder)
        return holder == mTrackingHolder;
    return true;
}

void ZBEditSplitter::refreshTextViewsForRects(const std::vector<QRect>& rects)
{
    for (ZBEditMirrorView* mirror : mirrorViews()) {
        if (rects.empty())
            mirror->viewport()->update();
        for (const QRect& r : rects)
            mirror->viewport()->update(r);
    }
}

void ZBEditSplitter::refreshLineViewsForRect(const QRect& rect)
{
    for (ZBEditMirrorView* mirror : mirrorViews()) {
        if (!concerns(mirror->holder()))
            continue;
        if (ZBLineMirrorView* ruler = mirror->lineMirror())
            ruler->refreshRect(rect);
    }
}

void ZBEditSplitter::invalidateLineViews()
{
    for (ZBEditMirrorView* mirror : mirrorViews()) {
        if (!concerns(mirror->holder()))
            continue;
        if (ZBLineMirrorView* ruler = mirror->lineMirror())
            ruler->invalidate();
    }
}

void ZBEditSplitter::setEditingLocation_offset(uint64_t location, int64_t offset)
{
    mEditingLocation = location;
    mEditingOffset = offset;
}

void ZBEditSplitter::getEditingLocation_offset(uint64_t* location, int64_t* offset) const
{
    if (location)
        *location = mEditingLocation;
    if (offset)
        *offset = mEditingOffset;
}

int64_t ZBEditSplitter::followEdit(int64_t i, uint64_t L, int64_t D)
{
    // Before L the place is kept unless its text is gone: deleting 10 characters at 100 gives L =
    // 110 and D = -10, so 50 stays 50, 105 becomes 100 and 200 becomes 190. Text inserted exactly
    // at the top character, 5 at 100, gives L = 100 and D = 5 and moves the top from 100 to 105,
    // so the same character stays on top. A negative index means no place and passes through.
    if (i < 0)
        return i;
    if (uint64_t(i) < L)
        return std::min<int64_t>(int64_t(L) + D, i);
    return std::max<int64_t>(0, i + D);
}

void ZBEditSplitter::textDidChange(uint64_t position, uint64_t removed, uint64_t added)
{
    if (removed == added && removed > 0)
        return;  // a change of attributes: the characters stay where they are
    // The end of the edit counted in the old text, since the mirrors' indices still refer to that
    // text.
    const uint64_t L = position + removed;
    const int64_t D = int64_t(added) - int64_t(removed);
    for (ZBEditMirrorView* mirror : mirrorViews()) {
        const int64_t i = mirror->scrollCharIndex();
        if (i < 0)
            continue;
        const int64_t moved = followEdit(i, L, D);
        mirror->fixScrollRanges();
        mirror->scrollToCharIndex(moved);
    }
}

void ZBEditSplitter::setHasHorizontalScrollers(bool flag)
{
    const bool small = numberOfHolders() > 1 || thinScrollersPreference();
    for (int i = 0; i < numberOfHolders(); ++i) {
        QAbstractScrollArea* view = holderAtIndex(i)->documentView();
        if (!view)
            continue;
        setScrollersPresence(view, 1, flag ? 1 : 0);
        if (flag) {
            if (mEditView && view != mEditView)
                copyScrollAmounts(view, mEditView);
            setSmallScrollers(view, 1, small ? 1 : 0);
            if (ZBSplittedScrollView* scroll = holderAtIndex(i)->scrollView())
                scroll->setScrollersSelected(holderAtIndex(i) == selectedHolder());
        }
    }
}

PlistArray ZBEditSplitter::editGeometryWillChange()
{
    // The places come out in the order of mirrorViews, and editGeometryDidChange matches them by
    // position alone, so panes must not be added, removed or reordered between the two calls.
    PlistArray info;
    for (ZBEditMirrorView* mirror : mirrorViews())
        info.append(mirror->scrollInfo());
    return info;
}

void ZBEditSplitter::editGeometryDidChange(const PlistArray& info)
{
    int64_t i = 0;
    for (ZBEditMirrorView* mirror : mirrorViews()) {
        if (i >= info.count())
            break;
        // The new layout must be known before the place is restored: the ranges are set first
        // because a scroll bar cuts a value off at its maximum.
        mirror->refreshFromRealView();
        mirror->fixScrollRanges();
        if (mEditView)
            copyScrollAmounts(mirror, mEditView);
        mirror->restoreScrollInfo(info.at(i));
        if (ZBLineMirrorView* ruler = mirror->lineMirror())
            ruler->invalidate();
        ++i;
    }
}

void ZBEditSplitter::setIsScrollingByKnob(QScrollBar* scroller)
{
    if (scroller) {
        // The scroll bar does not know its pane, so the holder is found by walking up its parents.
        for (QWidget* w = scroller; w; w = w->parentWidget()) {
            if (auto* holder = dynamic_cast<ZBHolderView*>(w)) {
                mTrackingHolder = holder;
                break;
            }
        }
        return;
    }
    // The tracked pane is cleared before the final update, as concerns() would otherwise still
    // leave out the other mirrors. The old value is kept for the test below: the end of outside
    // scrolling is reported only if the pane was not the selected one.
    const ZBHolderView* was = mTrackingHolder;
    mTrackingHolder = nullptr;
    if (was && was != selectedHolder()) {
        if (mEditView)
            mEditView->outsideScrollingDidEnd();
        if (mLineView)
            mLineView->outsideScrollingDidEnd();
    }
    editViewDidChangeFrameSize();
}

bool ZBEditSplitter::isScrollingOutsideTextView(const QWidget* view) const
{
    return mTrackingHolder && mTrackingHolder->documentView() != view;
}

void ZBEditSplitter::editViewDidChangeFrameSize()
{
    for (ZBEditMirrorView* mirror : mirrorViews()) {
        if (!concerns(mirror->holder()))
            continue;
        mirror->editViewDidChangeFrameSize();
        if (ZBLineMirrorView* ruler = mirror->lineMirror())
            ruler->adjustToTextView();
    }
}

void ZBEditSplitter::documentDidAdjustViews()
{
    const bool visible = mLineView && mLineView->isVisibleRuler();
    for (ZBEditMirrorView* mirror : mirrorViews()) {
        mirror->setRulerMargin(visible ? mLineView->rulerWidth() : 0);
        if (ZBLineMirrorView* ruler = mirror->lineMirror())
            ruler->setVisible(visible);
    }
}

void ZBEditSplitter::splitViewDidResizeSubviews()
{
    // With no index given, restoreScrollInfo falls back on the mirror's own recorded character, so
    // a new pane size does not change what is at its top.
    for (ZBEditMirrorView* mirror : mirrorViews())
        mirror->restoreScrollInfo(PlistValue());
    ZBSplitter::splitViewDidResizeSubviews();
}

// ---- mirror pane

ZBEditMirrorView::ZBEditMirrorView(ZBEditView* realView, ZBEditSplitter* splitter) : ZBMirrorView(realView, splitter)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setCursor(Qt::IBeamCursor);
    mLineMirror = new ZBLineMirrorView(this);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // A range set from elsewhere is computed again from the real view's document; mFixing keeps
    // this from calling itself without end.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fixScrollRanges(); });
    QAbstractTextDocumentLayout* layout = realView->document()->documentLayout();
    connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fixScrollRanges(); });
    connect(layout, &QAbstractTextDocumentLayout::update, viewport(), [this] { viewport()->update(); });
}

ZBEditView* ZBEditMirrorView::realEditView() const
{
    return dynamic_cast<ZBEditView*>(realView());
}

void ZBEditMirrorView::fixScrollRanges()
{
    ZBEditView* real = realEditView();
    if (!real || mFixing)
        return;
    mFixing = true;
    const double lineHeight = real->lineHeight();
    // The plain text layout gives its height in lines, not pixels, and the vertical bar counts
    // lines too. With 100 lines, a line height of 16 and a viewport 400 high, 25 lines show and
    // the range is 0 to 75.
    const int lines = int(real->document()->documentLayout()->documentSize().height());
    const int shownLines = std::max(1, int(viewport()->height() / lineHeight));
    verticalScrollBar()->setRange(0, std::max(0, lines - shownLines));
    verticalScrollBar()->setPageStep(shownLines);
    verticalScrollBar()->setSingleStep(1);
    const QSize doc = real->mirroredDocumentSize();
    horizontalScrollBar()->setRange(0, std::max(0, doc.width() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    mFixing = false;
}

double ZBEditMirrorView::topY() const
{
    const ZBEditView* real = realEditView();
    return real ? verticalScrollBar()->value() * real->lineHeight() : 0;
}

std::vector<ZVisibleBlock> ZBEditMirrorView::shownBlocks() const
{
    const ZBEditView* real = realEditView();
    if (!real)
        return {};
    // The blocks come with tops in the real view's coordinates and are moved up by the pane's top,
    // so the ruler can draw from 0.
    const double top = topY();
    std::vector<ZVisibleBlock> blocks = real->blocksFromLine(top, viewport()->height());
    for (ZVisibleBlock& b : blocks)
        b.top -= top;
    return blocks;
}

void ZBEditMirrorView::paintEvent(QPaintEvent* event)
{
    ZBEditView* real = realEditView();
    if (!real)
        return;
    QPainter painter(viewport());
    painter.fillRect(event->rect(), viewport()->palette().base());
    const QPointF scroll(horizontalScrollBar()->value(), topY());
    // The exposed rectangle is moved into document coordinates and the painter the other way, so
    // the real view can draw as if it were scrolled here. Scrolled to 160, a strip at 20 in the
    // pane is 180 in the document.
    const QRect documentRect = event->rect().translated(scroll.toPoint());
    painter.translate(-scroll);
    painter.setClipRect(documentRect);
    real->drawMirroredRect(&painter, documentRect);
    mScrollCharIndex = currentScrollCharIndex();
}

void ZBEditMirrorView::resizeEvent(QResizeEvent* event)
{
    ZBMirrorView::resizeEvent(event);
    fixScrollRanges();
    if (mLineMirror)
        mLineMirror->adjustToTextView();
}

void ZBEditMirrorView::scrollContentsBy(int dx, int dy)
{
    ZBMirrorView::scrollContentsBy(dx, dy);
    lineViewWillDraw();
    if (mLineMirror)
        mLineMirror->update();
}

void ZBEditMirrorView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && (event->mimeData()->hasText() || event->mimeData()->hasUrls()))
        event->acceptProposedAction();
}

void ZBEditMirrorView::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void ZBEditMirrorView::dropEvent(QDropEvent* event)
{
    // The real view takes the drop in this pane: the pane becomes the selected one, where the
    // real view shows what this pane showed, and the drop goes to it at the same place.
    ZBEditView* real = realEditView();
    ZBHolderView* pane = holder();
    if (!real || !pane || !splitter()) {
        event->ignore();
        return;
    }
    // What the drop carried is read out before the panes are switched, and the position keeps its
    // meaning because the real view takes over this same pane.
    const QPointF at = event->position();
    const QMimeData* data = event->mimeData();
    const Qt::DropActions actions = event->possibleActions();
    const Qt::MouseButtons buttons = event->buttons();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    QObject* source = event->source();
    splitter()->selectHolder(pane);
    (void)source;
    // A drop is expected to follow an enter, and this drag entered the mirror, so an enter is sent
    // to the real viewport first.
    QDragEnterEvent enter(at.toPoint(), actions, data, buttons, modifiers);
    QApplication::sendEvent(real->viewport(), &enter);
    QDropEvent drop(at, actions, data, buttons, modifiers);
    QApplication::sendEvent(real->viewport(), &drop);
    // The outcome goes back into the outer event, from which the drag source learns whether the
    // text was copied, moved or refused.
    event->setDropAction(drop.dropAction());
    event->setAccepted(drop.isAccepted());
}

int64_t ZBEditMirrorView::currentScrollCharIndex() const
{
    const ZBEditView* real = realEditView();
    if (!real)
        return -1;
    // Half a unit down puts the point inside the top line and not on the border with the line
    // above: with line height 16 and the bar at 10, it asks for 160.5.
    const double y = topY() + 0.5;
    if (real->wrapsLines())
        return int64_t(real->charIndexForfLineY(y));
    return int64_t(real->charIndexForPoint(QPointF(horizontalScrollBar()->value(), y)));
}

void ZBEditMirrorView::scrollToCharIndex(int64_t index)
{
    ZBEditView* real = realEditView();
    if (!real || index < 0)
        return;
    const uint64_t at = std::min<uint64_t>(uint64_t(index), real->textLength());
    fixScrollRanges();
    verticalScrollBar()->setValue(int(real->lineNumberOfCharIndex(at)));
    if (!real->wrapsLines())
        horizontalScrollBar()->setValue(int(real->rectForCharIndex(at).x()));
    // Set after the bars have moved, since moving them runs scrollContentsBy, which records a
    // place of its own.
    mScrollCharIndex = int64_t(at);
    viewport()->update();
    if (mLineMirror)
        mLineMirror->update();
}

PlistValue ZBEditMirrorView::scrollInfo() const
{
    return PlistValue(int64_t(mScrollCharIndex));
}

void ZBEditMirrorView::restoreScrollInfo(const PlistValue& info)
{
    if (const std::optional<int64_t> index = info.integer())
        scrollToCharIndex(*index);
    else if (mScrollCharIndex >= 0)
        scrollToCharIndex(mScrollCharIndex);
}

void ZBEditMirrorView::editViewDidChangeFrameSize()
{
    fixScrollRanges();
    if (mScrollCharIndex >= 0)
        scrollToCharIndex(mScrollCharIndex);
}

void ZBEditMirrorView::lineViewWillDraw()
{
    mScrollCharIndex = currentScrollCharIndex();
}

void ZBEditMirrorView::setRulerMargin(int width)
{
    setViewportMargins(width, 0, 0, 0);
    if (mLineMirror) {
        mLineMirror->setVisible(width > 0);
        mLineMirror->adjustToTextView();
    }
    fixScrollRanges();
}

// ---- mirror ruler

ZBLineMirrorView::ZBLineMirrorView(ZBEditMirrorView* textView) : QWidget(textView), mTextView(textView)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f));
    setPalette(p);
}

void ZBLineMirrorView::adjustToTextView()
{
    // The ruler fills the strip that setViewportMargins left free beside the text, so it must be
    // adjusted after the margin changes.
    const QRect port = mTextView->viewport()->geometry();
    setGeometry(0, port.top(), port.left(), port.height());
}

void ZBLineMirrorView::invalidate()
{
    // Forgets the start line kept from the last drawing; pointers to both values go to
    // externalDrawRect at the next paint.
    mStartLineNumber = -1;
    mStartLineCharIndex = -1;
    update();
}

void ZBLineMirrorView::refreshRect(const QRect& rect)
{
    if (rect.isNull())
        update();
    else
        update(rect);
}

void ZBLineMirrorView::paintEvent(QPaintEvent* event)
{
    ZBEditView* real = mTextView->realEditView();
    ZBEditSplitter* splitter = dynamic_cast<ZBEditSplitter*>(mTextView->splitter());
    ZBLineNumView* ruler = splitter ? splitter->lineView() : nullptr;
    if (!real || !ruler || !ruler->isVisibleRuler())
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f));
    ruler->externalDrawRect(&painter, event->rect(), this, mTextView->shownBlocks(), &mStartLineNumber,
                            &mStartLineCharIndex);
}
