// The help window listing the previewer's keyboard operations. Its text keeps its line
// breaks and is scaled to fill the window's width: wider, the text grows, and the line at the
// top stays at the top.
#pragma once

#include "ZBTextView.h"

#include <QPointer>
#include <QSizeF>

class QWidget;

class ZBScalableTextView : public ZBTextView {
public:
    explicit ZBScalableTextView(QWidget* parent = nullptr);
    // No wrapping, read only; the laid-out size of the whole text at unit size 1 is kept,
    // and the text is zoomed to the view's width.
    void setupBounds();
    QSizeF boundsSize() const { return mBoundsSize; }
    // The zoom that fits the text to the width.
    double fittingScale() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitToWidth();

    QSizeF mBoundsSize;
    double mLiveResizingScroll = 0;
    int mLastWidth = -1;
};

class ZBKeyOperationPanel {
public:
    // Made on first use, kept for the run; brought to the front without becoming key.
    static ZBKeyOperationPanel* showPanel();
    static ZBKeyOperationPanel* sharedPanel();
    QWidget* window() const { return mWindow; }
    ZBScalableTextView* textView() const { return mTextView; }

private:
    ZBKeyOperationPanel();

    QPointer<QWidget> mWindow;
    ZBScalableTextView* mTextView = nullptr;
};
