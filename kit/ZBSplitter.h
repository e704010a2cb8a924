// The controller of the panes of one document window: it puts the first pane into a split
// view, splits and closes panes, moves the real document view into the pane the user clicks,
// keeps the scrollers of all panes alike and turns the arrangement into a property list that
// documents store and read back:
//   {"views": [{"height": real, "scroll": any}, ... top to bottom], "RealView": index}
// Each application derives its splitter: it makes the panes and mirrors and describes where a
// mirror is scrolled.
#pragma once

#include "PlistValue.h"
#include "ZBSplitPanes.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <QSplitter>

class ZBSplitter : public QObject, public ZBSplitClose_ButtonReceiver {
    Q_OBJECT
public:
    ZBSplitter();
    ~ZBSplitter() override;

    // The divider styles of the split view: thick (1, a new split view's), thin (2), pane
    // splitter (3).
    enum DividerStyle { kThickDivider = 1, kThinDivider = 2, kPaneSplitterDivider = 3 };

    virtual double minimumHolderSize() const { return 80; }
    // Twice the width of a regular scroller.
    virtual double collapsLimitSize() const;

    // Puts the first pane (already in the window) into a new split view.
    void installWithInitialHolder(ZBHolderView* holder);
    QSplitter* splitView() const { return mSplitView; }
    QAbstractScrollArea* realView() const { return mRealView; }
    int numberOfHolders() const;
    ZBHolderView* holderAtIndex(int index) const;
    int indexOfHolder(const ZBHolderView* holder) const;

    ZBHolderView* selectedHolder() const;
    void selectHolder(ZBHolderView* holder);
    bool canSplitHolder(const ZBHolderView* holder) const;
    ZBHolderView* splitHolder(ZBHolderView* holder);
    bool canCloseHolder() const { return numberOfHolders() >= 2; }
    bool hasMirrorViews() const { return canCloseHolder(); }
    void closeHolder(ZBHolderView* holder);
    QRect visibleFrameForHolder(const ZBHolderView* holder) const;
    bool isHolderCollapsed(const ZBHolderView* holder) const;
    void show_CloseButton_inHolder(bool flag, ZBHolderView* holder);
    int dividerThickness() const;
    int dividerStyle() const { return mDividerStyle; }

    void splitOrClose_scrollView(bool split, ZBSplittedScrollView* scrollView) override;
    bool canSplitHolderForScrollView(ZBSplittedScrollView* scrollView) override;

    void setShowsHorizontalScrollers(bool flag);
    bool showsHorizontalScrollers() const;
    void setUsesThinScrollers(bool flag);
    bool usesThinScrollers() const;
    void setNeedsDisplay();
    void redrawSplitButtons();

    PlistDict plistForSave() const;
    void setSplittingForSavedPlist(const PlistDict& plist);

    // Split-view delegate: after the panes were resized by the user or the window.
    virtual void splitViewDidResizeSubviews();
    // A double click on the divider above the pane of that index collapses it.
    void collapseHolderBelowDivider(int index);

protected:
    // A new pane whose split scroll view shows a mirror of the real view and answers to this
    // splitter. The base makes none.
    virtual ZBHolderView* newHolderWithFrame(const QRect& frame);
    // Where a pane's document view is scrolled, and scrolling it back; the base answers 0 and
    // does nothing.
    virtual PlistValue scrollInfoForMirrorView(QAbstractScrollArea* documentView);
    virtual void scrollMirrorView_byScrollInfo(QAbstractScrollArea* documentView, const PlistValue& info);
    // The common part of a new pane: the holder around a split scroll view of the mirror, with
    // the real view's pane as sample.
    ZBHolderView* setupMirrorHolder(ZBHolderView* holder, ZBMirrorView* mirror);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setDividerStyle(int style);
    void setHolderHeights(const std::vector<int>& heights);
    static double unitSizeOf(const QWidget* view);

    QPointer<QSplitter> mSplitView;
    QPointer<QAbstractScrollArea> mRealView;
    QPointer<QWidget> mObservedWindow;
    int mDividerStyle = kThickDivider;
};

// The tint of the scrollers of panes that are not selected: graphite (6), or clear (7) when
// the user's appearance is graphite ("AppleAquaColorVariant" 6 in the cache preferences).
int unselectedScrollerTint();
