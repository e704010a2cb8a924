// The reference highlight: ranges of the text drawn on yellow. They are the view's own, like
// the colouring, so that highlighting changes neither the document nor its undo history; the
// ranges follow the edits of the text.
#include "ZBEditView.h"

#include "ZBEditSplitter.h"

#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

void ZBEditView::setReferenceHilites(std::vector<ZRange> ranges)
{
    const uint64_t n = textLength();
    std::sort(ranges.begin(), ranges.end(), [](ZRange a, ZRange b) { return a.location < b.location; });
    std::vector<ZRange> kept;
    kept.reserve(ranges.size());
    for (const ZRange& r : ranges) {
        if (r.length == 0 || r.location >= n)
            continue;
        const ZRange clipped{r.location, std::min(r.length, n - r.location)};
        if (!kept.empty() && kept.back().location + kept.back().length > clipped.location)
            continue;  // overlapping the one before
        kept.push_back(clipped);
    }
    if (kept.empty() && mReferenceHilites.empty())
        return;
    mReferenceHilites = std::move(kept);
    if (!mHiliteTracking) {
        mHiliteTracking = true;
        connect(document(), &QTextDocument::contentsChange, this,
                [this](int position, int removed, int added) { moveReferenceHilites(position, removed, added); });
    }
    viewport()->update();
    if (ZBEditSplitter* splitter = editSplitter())
        splitter->refreshTextViewsForRects({});
}

void ZBEditView::moveReferenceHilites(int position, int removed, int added)
{
    if (mReferenceHilites.empty() || position < 0)
        return;
    const uint64_t at = uint64_t(position);
    const uint64_t cut = at + uint64_t(std::max(0, removed));
    const int64_t delta = int64_t(added) - int64_t(removed);
    std::vector<ZRange> moved;
    moved.reserve(mReferenceHilites.size());
    for (const ZRange& r : mReferenceHilites) {
        const uint64_t end = r.location + r.length;
        if (end <= at) {
            moved.push_back(r);  // before the change
        } else if (r.location >= cut) {
            moved.push_back({uint64_t(int64_t(r.location) + delta), r.length});  // after it
        } else if (removed == added) {
            moved.push_back(r);  // a change of formats, or the same number of characters replaced
        } else if (at > r.location && cut < end) {
            // Typing or deleting strictly inside the range: it grows or shrinks with the text.
            const int64_t length = int64_t(r.length) + delta;
            if (length > 0)
                moved.push_back({r.location, uint64_t(length)});
        }
        // Otherwise the edit replaced the highlighted text or cut into it: the range goes.
    }
    mReferenceHilites.swap(moved);
}

void ZBEditView::drawReferenceHilites(QPainter* painter, const ZVisibleBlock& shown, QPointF offset) const
{
    if (mReferenceHilites.empty())
        return;
    const QTextBlock& block = shown.block;
    QTextLayout* layout = block.layout();
    if (!layout)
        return;
    const uint64_t start = uint64_t(block.position());
    const uint64_t end = start + uint64_t(std::max(0, block.length() - 1));
    // The first range that ends after the block's start.
    auto it = std::lower_bound(mReferenceHilites.begin(), mReferenceHilites.end(), start,
                               [](const ZRange& r, uint64_t s) { return r.location + r.length <= s; });
    if (it == mReferenceHilites.end() || it->location >= end)
        return;
    const int preeditAt = layout->preeditAreaText().isEmpty() ? -1 : layout->preeditAreaPosition();
    const int preeditLength = int(layout->preeditAreaText().size());
    const QPointF origin = offset + layout->position();
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgbF(1, 1, 0, 1));
    for (; it != mReferenceHilites.end() && it->location < end; ++it) {
        int s = int(std::max(it->location, start) - start);
        int e = int(std::min(it->location + it->length, end) - start);
        if (preeditAt >= 0 && s >= preeditAt) {
            s += preeditLength;
            e += preeditLength;
        }
        for (int l = 0; l < layout->lineCount(); ++l) {
            const QTextLine line = layout->lineAt(l);
            const int ls = line.textStart();
            const int le = ls + line.textLength();
            const int s0 = std::max(s, ls), e0 = std::min(e, le);
            if (s0 >= e0)
                continue;
            const double x0 = line.cursorToX(s0), x1 = line.cursorToX(e0);
            painter->drawRect(
                QRectF(origin.x() + std::min(x0, x1), origin.y() + line.y(), std::abs(x1 - x0), line.height()));
        }
    }
    painter->restore();
}
