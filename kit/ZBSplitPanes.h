// The panes of a document window shown in several parts stacked top to bottom. One pane holds
// the real document view; every other pane holds a mirror that draws the real view again at
// its own scroll position. A pane (ZBHolderView) holds its scroll view (ZBSplittedScrollView),
// which holds the pane's document view, a scroll area: the real view or a ZBMirrorView. The
// split and close buttons stand above the document view's vertical scroller.
//
// Mirrors draw through the real view: a real view that is a ZBMirroredView draws any document
// rectangle for them; a text view (QTextEdit) is drawn from its document.
#pragma once

#include "ZBGeometry.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QPainter;
class ZBHolderView;
class ZBSplitter;
class ZBSplittedScrollView;

// What a mirror needs of the real document view: the size of its document and the drawing of
// a part of it, both in the pixels its own scroll bars count.
class ZBMirroredView {
public:
    virtual ~ZBMirroredView();
    virtual QSize mirroredDocumentSize() const = 0;
    // Draws the document rectangle at its own place (the painter is set up in document pixels).
    virtual void drawMirroredRect(QPainter* painter, const QRect& documentRect) const = 0;
};

class ZBSplitClose_ButtonReceiver {
public:
    virtual ~ZBSplitClose_ButtonReceiver();
    virtual void splitOrClose_scrollView(bool split, ZBSplittedScrollView* scrollView) = 0;
    virtual bool canSplitHolderForScrollView(ZBSplittedScrollView* scrollView) = 0;
};

// Qt widgets have their origin at the top left already; the class stands for the flipped base
// of holders and mirrors.
class ZBFlippedView : public QWidget {
public:
    explicit ZBFlippedView(QWidget* parent = nullptr) : QWidget(parent) {}
};

class ZBSplitButton : public QToolButton {
public:
    explicit ZBSplitButton(QWidget* parent = nullptr) : QToolButton(parent) {}
    // Whether the button shows the selection tint now.
    bool isTinted() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ZBMirrorView : public QAbstractScrollArea, public ZBScalableView {
public:
    ZBMirrorView(QAbstractScrollArea* realView, ZBSplitter* splitter, QWidget* parent = nullptr);

    QAbstractScrollArea* realView() const { return mRealView; }
    ZBSplitter* splitter() const { return mSplitter; }
    ZBHolderView* holder() const;
    // Takes the real view's document size and zoom again and redraws.
    void refreshFromRealView();

    QSizeF unitSizeInSuperview() const override { return {mUnit, mUnit}; }
    void scaleUnitSquareToSize(const QSizeF& factor) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool realViewIsHidden() const;
    QSize documentSize() const;

    QPointer<QAbstractScrollArea> mRealView;
    QPointer<ZBSplitter> mSplitter;
    double mUnit = 1.0;
};

class ZBSplittedScrollView : public QWidget {
public:
    // A new split scroll view put in the place of the scroll area, which becomes its document
    // view; the close button is hidden.
    static ZBSplittedScrollView* splittedScrollViewReplacingScrollView(QAbstractScrollArea* scrollView);
    // A split scroll view for a new pane around the document view, with the sample's vertical
    // scroller size and scroll amounts; both buttons show.
    static ZBSplittedScrollView* initWithSampleScrollView(const QAbstractScrollArea* sample,
                                                          QAbstractScrollArea* documentView);
    void replaceInitialScrollView(QAbstractScrollArea* scrollView);

    QAbstractScrollArea* documentView() const { return mDocumentView; }
    void setButtonReceiver(ZBSplitClose_ButtonReceiver* receiver) { mButtonReceiver = receiver; }
    ZBSplitClose_ButtonReceiver* buttonReceiver() const { return mButtonReceiver; }
    void setSplitToolTip_closeToolTip(const QString& splitTip, const QString& closeTip);
    // The tool tips of the buttons of panes made from now on.
    static void setDefaultSplitToolTip_closeToolTip(const QString& splitTip, const QString& closeTip);
    ZBHolderView* holder() const;

    void setScrollersSelected(bool flag);
    // The control tint of the scrollers: 0 default (selected), 6 graphite, 7 clear.
    int scrollersTint() const { return mTint; }
    void enableSplitButton(bool flag);
    void showCloseButton(bool flag);
    void redrawSplitButtons();
    void adjustButtons();
    void adjustScrollers();
    void splitOrClose(QAbstractButton* sender);

    ZBSplitButton* splitButton() const { return mSplitButton; }
    ZBSplitButton* closeButton() const { return mCloseButton; }
    // Where the vertical scroller starts below the buttons (0, w + 1 or 2w + 1).
    int scrollerTop() const;

protected:
    explicit ZBSplittedScrollView(QWidget* parent = nullptr);
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setDocumentView(QAbstractScrollArea* view);
    void setupButton(ZBSplitButton* button, const QString& icon);
    int scrollerWidth() const;

    ZBSplitClose_ButtonReceiver* mButtonReceiver = nullptr;
    QPointer<QAbstractScrollArea> mDocumentView;
    QWidget* mButtonColumn;
    ZBSplitButton* mSplitButton;
    ZBSplitButton* mCloseButton;
    bool mCloseShown = true;
    int mTint = 0;
};

class ZBHolderView : public ZBFlippedView {
public:
    explicit ZBHolderView(QWidget* parent = nullptr);

    // The first pane: every widget of the content moves into a new holder (made by the factory,
    // so that an application's holder class is made), whose scroll area is replaced by a split
    // scroll view answering to the splitter.
    template <class Holder = ZBHolderView>
    static Holder* initialHolderWithContent_forSplitter(QWidget* content, ZBSplitClose_ButtonReceiver* splitter)
    {
        auto* holder = new Holder;
        setupInitialHolder(holder, content, splitter);
        return holder;
    }
    static void setupInitialHolder(ZBHolderView* holder, QWidget* content, ZBSplitClose_ButtonReceiver* splitter);

    ZBSplittedScrollView* scrollView() const;
    QAbstractScrollArea* documentView() const;
    // After the contents were exchanged: refits them and scrolls the document view (units).
    void contentsDidSwapWithScrollPt(std::optional<QPointF> point);
    void setNeedsDisplay(bool flag);
    // Adds the widget last, filling the pane's width.
    void addSubview(QWidget* view);
};

void copyScrollAmounts(QAbstractScrollArea* target, const QAbstractScrollArea* source);
void copyAutoresizing(QWidget* target, const QWidget* source);
// Moves every widget of the source, first to last, into the target (its layout order when it
// has one).
void moveSubviews(QWidget* target, QWidget* source);
// Scrolls a document view so that the point (in its units) is at its top left.
void scrollDocumentViewToPoint(QAbstractScrollArea* view, const QPointF& point);
// The document rectangle a scroll area shows, in its pixels.
QRect visibleDocumentPixels(const QAbstractScrollArea* view);
