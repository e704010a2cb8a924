/*
 * Builds the panes of a split view: a holder contains a split scroll view, which contains either
 * the real document view or a mirror that paints the same document at its own scroll position.
 * Split and close buttons sit in a column above the vertical scroller and pass their clicks to a
 * button receiver. Their size follows the scroller's width, so resizes of the pane or the scroller
 * run the same two adjusting steps. A click in a mirror asks the splitter to select that pane. The
 * helpers at the end move widgets between parents and turn document points into scroll positions.
 */
#include "ZBSplitPanes.h"

#include "ZBSplitter.h"
#include "ZBTypesetter.h"
#include "ZIconImages.h"
#include "ZKitColors.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace {

// The default tips are read when a split scroll view is constructed, so a change reaches later
// views and leaves existing ones alone.
QString& defaultSplitTip()
{
    static QString tip;
    return tip;
}

QString& defaultCloseTip()
{
    static QString tip;
    return tip;
}

// A view that is not scalable, or reports a width of 0 or less, counts as unscaled, so callers can
// multiply by the result without a check.
double unitScaleOfView(const QWidget* view)
{
    if (const auto* s = dynamic_cast<const ZBScalableView*>(view)) {
        const double w = s->unitSizeInSuperview().width();
        return w > 0 ? w : 1.0;
    }
    return 1.0;
}

// The search starts at the parent, so the widget itself is not a candidate. Gives null for a null
// widget or when no ancestor has the type.
template <class T>
T* enclosing(const QWidget* w)
{
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* t = dynamic_cast<T*>(p))
            return t;
    return nullptr;
}

// Hidden by a call, not only not shown yet (a new child of a shown widget is not shown yet).
bool explicitlyHidden(const QWidget* w)
{
    return w->testAttribute(Qt::WA_WState_Hidden) && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// Reuses a vertical box layout that is already there. A view with a layout of another kind does
// not fit here, because a QWidget keeps its first layout and refuses a second.
QVBoxLayout* stackLayoutOf(QWidget* view)
{
    if (auto* box = qobject_cast<QVBoxLayout*>(view->layout()))
        return box;
    auto* box = new QVBoxLayout(view);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return box;
}

// The palette of a scroller in the tint: the default look, graphite or clear.
void applyTint(QScrollBar* bar, int tint)
{
    bar->setProperty("zbControlTint", tint);
    if (tint == 0) {
        // An empty palette drops the bar's own colours, so it inherits the usual ones again.
        bar->setPalette(QPalette());
        return;
    }
    QPalette p = QApplication::palette(bar);
    const int base = tint == 7 ? 238 : 176;
    for (QPalette::ColorRole role : {QPalette::Button, QPalette::Highlight, QPalette::Light, QPalette::Midlight})
        p.setColor(role, QColor(base, base, base));
    // The window colour lies halfway between the base grey and white, rounded down: 176 gives 176
    // + 79 / 2 = 215, and 238 gives 238 + 17 / 2 = 246.
    p.setColor(QPalette::Window, QColor(base + (255 - base) / 2, base + (255 - base) / 2, base + (255 - base) / 2));
    bar->setPalette(p);
}

}  // namespace

ZBMirroredView::~ZBMirroredView() = default;
ZBSplitClose_ButtonReceiver::~ZBSplitClose_ButtonReceiver() = default;

// ---- ZBSplitButton

bool ZBSplitButton::isTinted() const
{
    // The tint marks the pane with the real view, and only when there is something to tell it
    // from: the splitter must have at least two widgets and the pane's document view must not be a
    // mirror.
    const QSplitter* split = enclosing<QSplitter>(this);
    if (!split || split->count() < 2)
        return false;
    const ZBSplittedScrollView* scrollView = enclosing<ZBSplittedScrollView>(this);
    return scrollView && !dynamic_cast<ZBMirrorView*>(scrollView->documentView());
}

void ZBSplitButton::paintEvent(QPaintEvent* event)
{
    // The button is painted first and the colour laid over it. Darken keeps the darker value of
    // each channel, so a dark icon stays visible through the tint.
    QToolButton::paintEvent(event);
    if (!isTinted())
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Darken);
    painter.fillRect(rect(), selectionColor(window()->isActiveWindow()));
}

// ---- ZBMirrorView

ZBMirrorView::ZBMirrorView(QAbstractScrollArea* realView, ZBSplitter* splitter, QWidget* parent)
    : QAbstractScrollArea(parent), mRealView(realView), mSplitter(splitter)
{
    setFrameShape(realView->frameShape());
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(realView->horizontalScrollBarPolicy());
    setVerticalScrollBarPolicy(realView->verticalScrollBarPolicy());
    // The scaling mode comes over here, while the scale itself is read by refreshFromRealView at
    // the end.
    if (const auto* scalable = dynamic_cast<const ZBScalableView*>(realView))
        setViewScalingOfView(*this, viewScalingOfView(*scalable));
    if (auto* text = qobject_cast<QTextEdit*>(realView)) {
        viewport()->setPalette(text->viewport()->palette());
        QAbstractTextDocumentLayout* layout = text->document()->documentLayout();
        // The mirror has no document of its own, so it follows the real text's layout: a new size
        // changes the scroll ranges, and a repaint request redraws the whole viewport. The mirror
        // and its viewport are the connection contexts, so the connections end with them.
        connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { refreshFromRealView(); });
        connect(layout, &QAbstractTextDocumentLayout::update, viewport(), [this] { viewport()->update(); });
    }
    refreshFromRealView();
}

ZBHolderView* ZBMirrorView::holder() const
{
    return enclosing<ZBHolderView>(this);
}

// Factors build up: 2 and then 1.5 give a unit of 3 when starting from 1. Only the width counts,
// and a factor of 0 or less is ignored.
void ZBMirrorView::scaleUnitSquareToSize(const QSizeF& factor)
{
    if (factor.width() > 0)
        mUnit *= factor.width();
}

// Asks the most exact source first: the view's own answer, then the text document. For other views
// the size is worked out from scrolling: a vertical maximum of 600 with a viewport 400 high means
// a document 1000 high.
QSize ZBMirrorView::documentSize() const
{
    if (!mRealView)
        return {};
    if (const auto* mirrored = dynamic_cast<const ZBMirroredView*>(mRealView.data()))
        return mirrored->mirroredDocumentSize();
    if (const auto* text = qobject_cast<const QTextEdit*>(mRealView.data()))
        return text->document()->size().toSize();
    const QWidget* port = mRealView->viewport();
    return {mRealView->horizontalScrollBar()->maximum() + port->width(),
            mRealView->verticalScrollBar()->maximum() + port->height()};
}

// Has to run whenever the document, the scale or the viewport changes, since the ranges depend on
// all of them. A document 1000 high in a viewport 300 high scrolls from 0 to 700; one that fits
// gets the range 0 to 0.
void ZBMirrorView::refreshFromRealView()
{
    if (mRealView)
        if (const auto* scalable = dynamic_cast<const ZBScalableView*>(mRealView.data()))
            mUnit = scalable->unitSizeInSuperview().width() > 0 ? scalable->unitSizeInSuperview().width() : 1.0;
    const QSize doc = documentSize();
    const QSize port = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, doc.width() - port.width()));
    horizontalScrollBar()->setPageStep(port.width());
    verticalScrollBar()->setRange(0, std::max(0, doc.height() - port.height()));
    verticalScrollBar()->setPageStep(port.height());
    if (mRealView) {
        horizontalScrollBar()->setSingleStep(mRealView->horizontalScrollBar()->singleStep());
        verticalScrollBar()->setSingleStep(mRealView->verticalScrollBar()->singleStep());
    }
    viewport()->update();
}

// Goes up from the real view to its window, because a hidden ancestor hides the view as well. A
// missing real view counts as hidden, which lets paintEvent use the pointer after this one check.
bool ZBMirrorView::realViewIsHidden() const
{
    if (!mRealView)
        return true;
    for (const QWidget* w = mRealView; w; w = w->parentWidget()) {
        if (explicitlyHidden(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

void ZBMirrorView::paintEvent(QPaintEvent* event)
{
    if (realViewIsHidden())
        return;
    // The painter is moved so that drawing happens in document coordinates. With the scroller at
    // 200, an exposed strip from 0 to 50 in the viewport is the document's 200 to 250, and only
    // that part is drawn.
    QPainter painter(viewport());
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRect documentRect = event->rect().translated(scroll);
    painter.translate(-scroll);
    painter.setClipRect(documentRect);
    if (const auto* mirrored = dynamic_cast<const ZBMirroredView*>(mRealView.data())) {
        mirrored->drawMirroredRect(&painter, documentRect);
    } else if (const auto* text = qobject_cast<const QTextEdit*>(mRealView.data())) {
        // The text layout draws directly with the real view's palette. No selection or cursor is
        // set in the context, so the mirror shows neither.
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = documentRect;
        context.palette = text->palette();
        text->document()->documentLayout()->draw(&painter, context);
    }
}

void ZBMirrorView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The scroll range is the document's size less the viewport's, so it changes with each resize.
    refreshFromRealView();
}

// The distances are not used: the whole viewport is painted again from the new scroll values.
void ZBMirrorView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void ZBMirrorView::mousePressEvent(QMouseEvent* event)
{
    // The pane is looked up before the selection, and the selection comes before the click is
    // passed on. The position is sent unchanged, so it is right only once the real view shows this
    // pane's place.
    ZBHolderView* pane = holder();
    if (mSplitter && pane)
        mSplitter->selectHolder(pane);
    // With Alt or Ctrl (Option, Command) held the click goes on to the real view, which now
    // shows this pane's place.
    if ((event->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) && mRealView) {
        QMouseEvent again(event->type(), event->position(), event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers());
        QApplication::sendEvent(mRealView->viewport(), &again);
    }
    // Keeps the press from going on to the parent widgets.
    event->accept();
}

// ---- ZBSplittedScrollView

ZBSplittedScrollView::ZBSplittedScrollView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stackLayoutOf(this);
    // The column starts as a child of this view and moves beside the scroller once there is a
    // document view.
    mButtonColumn = new QWidget(this);
    mButtonColumn->setObjectName(QStringLiteral("splitButtons"));
    mSplitButton = new ZBSplitButton(mButtonColumn);
    mCloseButton = new ZBSplitButton(mButtonColumn);
    setupButton(mSplitButton, QStringLiteral("Image_SplitIcon"));
    setupButton(mCloseButton, QStringLiteral("Image_SplitIcon-Close"));
    setSplitToolTip_closeToolTip(defaultSplitTip(), defaultCloseTip());
}

// Only the icon's name is kept here. The image is made in adjustButtons, where the scroller's
// width is known. Without focus, a click on a button leaves the keyboard with the document.
void ZBSplittedScrollView::setupButton(ZBSplitButton* button, const QString& icon)
{
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(false);
    button->setText(QString());
    button->setProperty("zbIconName", icon);
    connect(button, &QToolButton::clicked, this, [this, button] { splitOrClose(button); });
}

// The pane made here starts without a close button.
ZBSplittedScrollView* ZBSplittedScrollView::splittedScrollViewReplacingScrollView(QAbstractScrollArea* scrollView)
{
    auto* view = new ZBSplittedScrollView;
    view->replaceInitialScrollView(scrollView);
    view->showCloseButton(false);
    return view;
}

// The sample is optional and only lends its geometry, scroller size and scroll steps; the document
// view is what the new pane takes in. The buttons are adjusted again at the end because the
// scroller size may have changed after setDocumentView.
ZBSplittedScrollView* ZBSplittedScrollView::initWithSampleScrollView(const QAbstractScrollArea* sample,
                                                                     QAbstractScrollArea* documentView)
{
    auto* view = new ZBSplittedScrollView;
    if (sample)
        view->setGeometry(sample->geometry());
    view->setDocumentView(documentView);
    if (sample) {
        setSmallScrollers(documentView, 2, smallScrollers(sample) & 2);
        copyScrollAmounts(documentView, sample);
    }
    view->adjustButtons();
    view->adjustScrollers();
    return view;
}

void ZBSplittedScrollView::replaceInitialScrollView(QAbstractScrollArea* scrollView)
{
    QWidget* parent = scrollView->parentWidget();
    setGeometry(scrollView->geometry());
    copyAutoresizing(this, scrollView);
    // Read before any move, since a change of parent hides a widget and the earlier state would be
    // lost.
    const bool wasHidden = explicitlyHidden(scrollView);
    // Take the scroll area's place among its siblings, then take it in.
    if (parent) {
        if (QLayout* layout = parent->layout(); layout && layout->indexOf(scrollView) >= 0) {
            // replaceWidget hands back the old layout item, which the caller must delete. The
            // scroll area itself is not deleted with it.
            delete layout->replaceWidget(scrollView, this);
        } else {
            // Without a layout the place among the siblings is kept by stacking, and this has to
            // happen while the scroll area is still a child of the same parent.
            setParent(parent);
            stackUnder(scrollView);
        }
    }
    setDocumentView(scrollView);
    setVisible(!wasHidden);
}

// Takes the view into this widget's layout, which makes this widget its parent. A view hidden by a
// call stays hidden. The buttons and their column are adjusted last, because their sizes come from
// the scroller set up before.
void ZBSplittedScrollView::setDocumentView(QAbstractScrollArea* view)
{
    mDocumentView = view;
    const bool wasHidden = explicitlyHidden(view);
    stackLayoutOf(this)->addWidget(view);
    view->setVisible(!wasHidden);
    setScrollersPresence(view, 2, 2);
    // The buttons stand above the scroller, so the scroller always shows.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Qt moves the column into the scroll area's own scroll bar container, so from here on it is
    // no longer a direct child of this widget.
    view->addScrollBarWidget(mButtonColumn, Qt::AlignTop);
    // Lets eventFilter notice when the scroller gets another size.
    view->verticalScrollBar()->installEventFilter(this);
    adjustButtons();
    adjustScrollers();
}

void ZBSplittedScrollView::setSplitToolTip_closeToolTip(const QString& splitTip, const QString& closeTip)
{
    mSplitButton->setToolTip(splitTip);
    mCloseButton->setToolTip(closeTip);
}

void ZBSplittedScrollView::setDefaultSplitToolTip_closeToolTip(const QString& splitTip, const QString& closeTip)
{
    defaultSplitTip() = splitTip;
    defaultCloseTip() = closeTip;
}

ZBHolderView* ZBSplittedScrollView::holder() const
{
    return dynamic_cast<ZBHolderView*>(parentWidget());
}

// The tint is remembered even when there is no document view to colour yet.
void ZBSplittedScrollView::setScrollersSelected(bool flag)
{
    mTint = flag ? 0 : unselectedScrollerTint();
    if (!mDocumentView)
        return;
    applyTint(mDocumentView->horizontalScrollBar(), mTint);
    applyTint(mDocumentView->verticalScrollBar(), mTint);
}

void ZBSplittedScrollView::enableSplitButton(bool flag)
{
    if (mSplitButton->isEnabled() != flag)
        mSplitButton->setEnabled(flag);
}

// Nothing happens when the state is already right, which spares a repaint and a new column height.
void ZBSplittedScrollView::showCloseButton(bool flag)
{
    if (mCloseShown == flag || explicitlyHidden(mSplitButton))
        return;  // the close button shows only together with the split button
    mCloseShown = flag;
    mCloseButton->setVisible(flag);
    redrawSplitButtons();
    adjustScrollers();
}

void ZBSplittedScrollView::redrawSplitButtons()
{
    mSplitButton->update();
    mCloseButton->update();
}

// Uses the size the bar asks for, not its present width, so the answer is right before the first
// layout. A bar limited below its hint gives the limit: hint 16 and maximum 11 give 11. Without a
// document view the width is 0.
int ZBSplittedScrollView::scrollerWidth() const
{
    if (!mDocumentView)
        return 0;
    const QScrollBar* bar = mDocumentView->verticalScrollBar();
    return std::min(bar->sizeHint().width(), bar->maximumWidth());
}

// Keeps both buttons square and as wide as the scroller. At a width of 15 the split button lies at
// y 0 and the close button at y 15, each 15 by 15 with an icon of 13. Icons are made again only
// when the width changes, and a width of 0 leaves the sizes alone.
void ZBSplittedScrollView::adjustButtons()
{
    const int w = scrollerWidth();
    for (ZBSplitButton* button : {mSplitButton, mCloseButton}) {
        QRect frame = button->geometry();
        frame.moveLeft(0);  // the scroller's x in the column above it
        if (std::abs(button->width() - w) > 0 && w != 0) {
            frame = QRect(0, button == mCloseButton ? w : 0, w, w);
            button->setFixedSize(w, w);
            setButtonIcon(button, button->property("zbIconName").toString(), std::max(1, w - 2));
            button->setIconSize(QSize(std::max(1, w - 2), std::max(1, w - 2)));
        }
        if (button->geometry() != frame)
            button->setGeometry(frame);
        // The receiver decides whether this pane can be split again. Without a receiver the split
        // button is disabled, so this method must run again once one is set.
        if (button == mSplitButton && !explicitlyHidden(mSplitButton))
            enableSplitButton(mButtonReceiver && mButtonReceiver->canSplitHolderForScrollView(this));
    }
    if (w > 0)
        mButtonColumn->setFixedWidth(w);
}

// The height taken from the scroller, with one extra point: at a width of 15 it is 16 for the
// split button alone and 31 for both. A hidden split button gives 0, whatever the close button's
// state.
int ZBSplittedScrollView::scrollerTop() const
{
    const int w = scrollerWidth();
    if (explicitlyHidden(mSplitButton))
        return 0;
    return mCloseShown ? 2 * w + 1 : w + 1;
}

void ZBSplittedScrollView::adjustScrollers()
{
    const int top = scrollerTop();
    // A new column height resizes the scroller, whose resize event leads back here through
    // eventFilter. Returning when nothing differs ends that circle.
    if (mButtonColumn->height() == top && explicitlyHidden(mButtonColumn) == (top == 0))
        return;
    // The column above the scroller is as high as the visible buttons and a point more.
    mButtonColumn->setFixedHeight(top);
    mButtonColumn->setVisible(top > 0);
}

void ZBSplittedScrollView::splitOrClose(QAbstractButton* sender)
{
    // The receiver gets true for a split and false for a close. Without a receiver the click does
    // nothing.
    if (mButtonReceiver)
        mButtonReceiver->splitOrClose_scrollView(sender == mSplitButton, this);
}

void ZBSplittedScrollView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    adjustButtons();
    adjustScrollers();
}

bool ZBSplittedScrollView::eventFilter(QObject* watched, QEvent* event)
{
    // A scroller switched to another size re-squares the buttons.
    if (mDocumentView && watched == mDocumentView->verticalScrollBar() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        adjustButtons();
        adjustScrollers();
    }
    // The event is only watched, so the scroller still gets it.
    return QWidget::eventFilter(watched, event);
}

// ---- ZBHolderView

ZBHolderView::ZBHolderView(QWidget* parent) : ZBFlippedView(parent)
{
    stackLayoutOf(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The content's widgets move into the holder before the holder is added to the content; in the
// other order the holder would be among the widgets to move into itself.
void ZBHolderView::setupInitialHolder(ZBHolderView* holder, QWidget* content, ZBSplitClose_ButtonReceiver* splitter)
{
    holder->setGeometry(content->rect());
    moveSubviews(holder, content);
    if (content->layout())
        content->layout()->addWidget(holder);
    else
        stackLayoutOf(content)->addWidget(holder);
    holder->show();
    // The first scroll area of the content becomes the pane's split scroll view.
    QAbstractScrollArea* area = nullptr;
    // Looks only at the holder's direct layout items, so a scroll area nested deeper is not found
    // and the pane then gets no split buttons.
    for (int i = 0; i < holder->layout()->count() && !area; ++i)
        area = qobject_cast<QAbstractScrollArea*>(holder->layout()->itemAt(i)->widget());
    if (!area)
        return;
    ZBSplittedScrollView* scrollView = ZBSplittedScrollView::splittedScrollViewReplacingScrollView(area);
    // The buttons were first adjusted while there was no receiver, which left the split button
    // disabled. Setting the receiver and adjusting again enables it if a split is possible.
    scrollView->setButtonReceiver(splitter);
    scrollView->adjustButtons();
}

// Gives the first split scroll view in layout order, or null for a pane without one.
ZBSplittedScrollView* ZBHolderView::scrollView() const
{
    for (int i = 0; i < layout()->count(); ++i)
        if (auto* view = dynamic_cast<ZBSplittedScrollView*>(layout()->itemAt(i)->widget()))
            return view;
    return nullptr;
}

QAbstractScrollArea* ZBHolderView::documentView() const
{
    const ZBSplittedScrollView* view = scrollView();
    return view ? view->documentView() : nullptr;
}

// Called after panes have exchanged their contents. Without a point the scroll position is left
// alone.
void ZBHolderView::contentsDidSwapWithScrollPt(std::optional<QPointF> point)
{
    // Every widget of the pane takes the pane's height (the layout does), now.
    layout()->activate();
    for (int i = 0; i < layout()->count(); ++i) {
        QWidget* w = layout()->itemAt(i)->widget();
        if (!w)
            continue;
        w->resize(width(), height());
        if (auto* view = dynamic_cast<ZBSplittedScrollView*>(w); view && view->documentView()) {
            // A mirror takes its ranges from the new pane size here. This has to come before the
            // scrolling below, since a scroll bar cuts a value to its present range.
            if (auto* mirror = dynamic_cast<ZBMirrorView*>(view->documentView()))
                mirror->refreshFromRealView();
            view->documentView()->viewport()->update();
        }
    }
    if (point && documentView())
        scrollDocumentViewToPoint(documentView(), *point);
}

// Passing false does not cancel a repaint already asked for. A mirror also refreshes its ranges,
// as the document may have changed its size.
void ZBHolderView::setNeedsDisplay(bool flag)
{
    if (!flag)
        return;
    update();
    if (QAbstractScrollArea* view = documentView()) {
        if (auto* mirror = dynamic_cast<ZBMirrorView*>(view))
            mirror->refreshFromRealView();
        view->viewport()->update();
    }
}

void ZBHolderView::addSubview(QWidget* view)
{
    stackLayoutOf(this)->addWidget(view);
    view->show();
}

// ---- helpers

void copyScrollAmounts(QAbstractScrollArea* target, const QAbstractScrollArea* source)
{
    // Missing views or the same view on both sides leave everything unchanged.
    if (!target || !source || target == source)
        return;
    target->horizontalScrollBar()->setSingleStep(source->horizontalScrollBar()->singleStep());
    target->verticalScrollBar()->setSingleStep(source->verticalScrollBar()->singleStep());
    target->horizontalScrollBar()->setPageStep(source->horizontalScrollBar()->pageStep());
    target->verticalScrollBar()->setPageStep(source->verticalScrollBar()->pageStep());
}

void copyAutoresizing(QWidget* target, const QWidget* source)
{
    target->setSizePolicy(source->sizePolicy());
}

void moveSubviews(QWidget* target, QWidget* source)
{
    // The widgets are collected before the first one moves, because moving changes both the layout
    // and the child list being read. Those in the layout come first, in layout order, and then the
    // children outside it.
    QList<QWidget*> views;
    if (QLayout* layout = source->layout()) {
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* w = layout->itemAt(i)->widget())
                views.append(w);
    }
    for (QObject* child : source->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Child windows such as dialogs stay with the source, and a widget already found through
        // the layout is not added twice.
        if (w && !w->isWindow() && !views.contains(w))
            views.append(w);
    }
    QVBoxLayout* into = stackLayoutOf(target);
    for (QWidget* w : views) {
        // A change of parent hides a widget, so the state is noted before and restored after the
        // move. Only widgets hidden by a call stay hidden.
        const bool wasHidden = explicitlyHidden(w);
        if (source->layout())
            source->layout()->removeWidget(w);
        w->setParent(target);
        into->addWidget(w);
        w->setVisible(!wasHidden);
    }
}

// The point is in the document's units and the scrollers count pixels, so it is multiplied by the
// view's scale and rounded: 100.4 at a scale of 1.5 is 150.6 and becomes 151. Values outside the
// range are cut by the scroll bar.
void scrollDocumentViewToPoint(QAbstractScrollArea* view, const QPointF& point)
{
    if (!view)
        return;
    const double s = unitScaleOfView(view);
    view->horizontalScrollBar()->setValue(int(std::lround(point.x() * s)));
    view->verticalScrollBar()->setValue(int(std::lround(point.y() * s)));
}

// The result is in scaled pixels, not in the units scrollDocumentViewToPoint takes. Scrolled to 0
// and 200 with a viewport of 300 by 400, it starts at (0, 200) and is 300 by 400. The view must
// not be null.
QRect visibleDocumentPixels(const QAbstractScrollArea* view)
{
    return QRect(QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()),
                 view->viewport()->size());
}
