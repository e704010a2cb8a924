// The panes of a document window: one holds the real editing view and its ruler, every other
// a mirror that draws the real view again at its own place, with a ruler of its own. Mirrors
// keep their places by character index, so they show the same text whatever changes above
// them, and whatever changes the layout (wrap width, fonts, zoom).
#pragma once

#include "PlistValue.h"
#include "ZBLineNumView.h"
#include "ZBSplitter.h"

#include <QPointer>
#include <QScrollBar>

#include <cstdint>

class ZBEditView;
class ZBEditMirrorView;
class ZBLineMirrorView;

class ZBTrackingScroller : public QScrollBar {
public:
    explicit ZBTrackingScroller(class ZBEditSplitter* owner);
    static ZBTrackingScroller* replaceVerticalScrollerForView_splitter(QAbstractScrollArea* view,
                                                                       ZBEditSplitter* splitter);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<ZBEditSplitter> mOwnerSplitter;
    bool mTracking = false;
};

class ZBEditHolderView : public ZBHolderView {
public:
    using ZBHolderView::ZBHolderView;
    // The ruler of the pane: the real one, or the mirror's.
    QWidget* lineView() const;
};

class ZBEditSplitter : public ZBSplitter {
public:
    ZBEditSplitter();
    ~ZBEditSplitter() override;

    // The first pane, made around the window's content that holds the edit view.
    void initWithEditView_lineView(ZBEditView* editView, ZBLineNumView* lineView);
    ZBEditView* realEditView() const { return mEditView; }
    ZBLineNumView* lineView() const { return mLineView; }
    std::vector<ZBEditMirrorView*> mirrorViews() const;

    void refreshTextViewsForRects(const std::vector<QRect>& rects);
    void refreshLineViewsForRect(const QRect& rect);
    void invalidateLineViews();
    void setEditingLocation_offset(uint64_t location, int64_t offset);
    void getEditingLocation_offset(uint64_t* location, int64_t* offset) const;
    // Every change of the text: each mirror's top character follows it.
    void textDidChange(uint64_t position, uint64_t removed, uint64_t added);
    void setHasHorizontalScrollers(bool flag);
    PlistArray editGeometryWillChange();
    void editGeometryDidChange(const PlistArray& info);
    void setIsScrollingByKnob(QScrollBar* scroller);
    bool isScrollingOutsideTextView(const QWidget* view) const;
    void editViewDidChangeFrameSize();
    void documentDidAdjustViews();
    void splitViewDidResizeSubviews() override;

    // The follow rule: the top character i after an edit that ended at L (in the old text)
    // and changed the length by D.
    static int64_t followEdit(int64_t i, uint64_t L, int64_t D);

protected:
    ZBHolderView* newHolderWithFrame(const QRect& frame) override;
    PlistValue scrollInfoForMirrorView(QAbstractScrollArea* documentView) override;
    void scrollMirrorView_byScrollInfo(QAbstractScrollArea* documentView, const PlistValue& info) override;

private:
    bool concerns(const ZBHolderView* holder) const;

    QPointer<ZBEditView> mEditView;
    QPointer<ZBLineNumView> mLineView;
    QPointer<ZBHolderView> mTrackingHolder;
    uint64_t mEditingLocation = 0;
    int64_t mEditingOffset = 0;
};

class ZBEditMirrorView : public ZBMirrorView, public ZBRulerHost {
public:
    ZBEditMirrorView(ZBEditView* realView, ZBEditSplitter* splitter);
    ZBEditView* realEditView() const;
    ZBLineMirrorView* lineMirror() const { return mLineMirror; }

    int64_t currentScrollCharIndex() const;
    void scrollToCharIndex(int64_t index);
    int64_t scrollCharIndex() const { return mScrollCharIndex; }
    void setScrollCharIndex(int64_t index) { mScrollCharIndex = index; }
    PlistValue scrollInfo() const;
    void restoreScrollInfo(const PlistValue& info);
    void editViewDidChangeFrameSize();
    void lineViewWillDraw();
    void setRulerMargin(int width) override;
    // The top of the pane in the real view's coordinates.
    double topY() const;
    std::vector<struct ZVisibleBlock> shownBlocks() const;
    void fixScrollRanges();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int64_t mScrollCharIndex = -1;
    bool mFixing = false;
    ZBLineMirrorView* mLineMirror = nullptr;
};

class ZBLineMirrorView : public QWidget {
public:
    explicit ZBLineMirrorView(ZBEditMirrorView* textView);
    void invalidate();
    void refreshRect(const QRect& rect);
    void adjustToTextView();
    int64_t startLineNumber() const { return mStartLineNumber; }
    int64_t startLineCharIndex() const { return mStartLineCharIndex; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZBEditMirrorView* mTextView;
    int64_t mStartLineNumber = 1;
    int64_t mStartLineCharIndex = 0;
};
