/*
 * Shows a read-only text in a tool window, zoomed so that its laid-out width fills the view.
 * setupBounds measures the text at scale 1, and fitToWidth, called from there and at every resize,
 * derives the zoom from that width. The measurement must therefore follow any change of text or
 * font, as in the panel's constructor. A single shared panel is built at first use.
 */
#include "ZBKeyOperationPanel.h"

#include "ZBGeometry.h"
#include "ZFontTable.h"
#include "ui_KeyOperation.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

// ---- the text view

ZBScalableTextView::ZBScalableTextView(QWidget* parent) : ZBTextView(parent)
{
    setLineWrapMode(QTextEdit::NoWrap);
    setReadOnly(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ZBScalableTextView::setupBounds()
{
    setLineWrapMode(QTextEdit::NoWrap);
    setReadOnly(true);
    // The laid-out size at unit size 1: lines break only at their hard ends.
    setViewScalingOfView(*this, 1.0);
    QTextDocument* doc = document();
    doc->setTextWidth(-1);
    doc->adjustSize();
    mBoundsSize = QSizeF(doc->idealWidth() + 2 * doc->documentMargin(), doc->size().height());
    // Marks the text as not yet fitted, so fitToWidth runs even at an unchanged width and starts
    // at the top.
    mLastWidth = -1;
    fitToWidth();
}

double ZBScalableTextView::fittingScale() const
{
    if (mBoundsSize.width() <= 0)
        return 1.0;
    // A viewport of 900 over a measured width of 600 gives 1.5.
    return viewport()->width() / mBoundsSize.width();
}

void ZBScalableTextView::fitToWidth()
{
    if (mBoundsSize.width() <= 0 || viewport()->width() <= 0)
        return;
    if (mLastWidth >= 0 && std::abs(viewport()->width() - mLastWidth) < 1)
        return;
    // The place at the top as a fraction of the text's height, kept across the zoom.
    QScrollBar* bar = verticalScrollBar();
    const double height = document()->size().height();
    // Scrolled to 250 in a height of 1000 gives 0.25; if the zoom makes the height 1500, the bar
    // is set to 375.
    mLiveResizingScroll = mLastWidth >= 0 && height > 0 ? bar->value() / height : 0;
    mLastWidth = viewport()->width();
    setViewScalingOfView(*this, fittingScale());
    document()->adjustSize();
    bar->setValue(int(std::lround(document()->size().height() * mLiveResizingScroll)));
}

void ZBScalableTextView::resizeEvent(QResizeEvent* event)
{
    ZBTextView::resizeEvent(event);
    fitToWidth();
}

// ---- the panel

ZBKeyOperationPanel::ZBKeyOperationPanel() : mWindow(new QWidget(nullptr, Qt::Tool))
{
    Ui::KeyOperation form;
    form.setupUi(mWindow);
    mTextView = form.text;
    if (std::optional<QFont> mono = fontForName(QStringLiteral("Monaco"), 12))
        mTextView->setBaseFont(*mono);
    mTextView->setupBounds();
}

ZBKeyOperationPanel* ZBKeyOperationPanel::sharedPanel()
{
    static ZBKeyOperationPanel* panel = new ZBKeyOperationPanel;  // kept until the program quits
    return panel;
}

ZBKeyOperationPanel* ZBKeyOperationPanel::showPanel()
{
    ZBKeyOperationPanel* panel = sharedPanel();
    // Keeps the keyboard focus in the window the user is working in.
    panel->mWindow->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->mWindow->show();
    panel->mWindow->raise();
    return panel;
}
