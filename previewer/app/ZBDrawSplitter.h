// The panes of a previewer window. One pane holds the real page view; every other holds a
// mirror that draws the real view's pages again at the same scale and scrolls on its own. The
// splitter keeps the panes' scroll records (page values, so they survive a change of scale),
// centres them for a new image width, hides their scrollers in full screen and says where a
// mirror is scrolled for the saved splitting: a number (the page value) for a pane that shows
// the whole width, "{x, y}" otherwise.
#pragma once

#include "ZBSplitter.h"

#include <QPointF>

#include <vector>

class ZBDrawView;
class ZBDrawSplitter;

class ZBDrawHolderView : public ZBHolderView {
public:
    using ZBHolderView::ZBHolderView;
    // A new pane like the real one: a split scroll view with both scrollers around a mirror of
    // the real view, set up at the real view's scale.
    static ZBDrawHolderView* initWithRealHolder_splitter(ZBHolderView* realHolder, ZBDrawSplitter* splitter);
};

class ZBDrawSplitter : public ZBSplitter {
public:
    ZBDrawSplitter();
    ~ZBDrawSplitter() override;

    // The first pane around the draw view's window content; thin divider, thin scrollers by
    // the preference.
    void initWithInitialView(ZBDrawView* drawView);
    ZBDrawView* drawView() const;

    std::vector<QPointF> currentScrolls() const;
    // Restores as many records as there are both records and panes.
    void restoreScrolls(const std::vector<QPointF>& scrolls);
    void resetScrollPositionsForImageWidth(double width);
    void setupForSizingScale(double scale);
    // Every pane's line and page steps become the "scroll height" preference.
    void windowDidBecomeKey();
    void hideScrollers(bool flag);
    bool scrollersHidden() const { return mScrollersHidden; }

    PlistValue scrollInfoForMirrorView(QAbstractScrollArea* view) override;
    void scrollMirrorView_byScrollInfo(QAbstractScrollArea* view, const PlistValue& info) override;

protected:
    ZBHolderView* newHolderWithFrame(const QRect& frame) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mKeyWindow;
    bool mScrollersHidden = false;
    bool mHorizontalShownBeforeHiding = false;
};
