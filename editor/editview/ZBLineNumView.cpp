/*
 * Draws the paragraph numbers, the highlight of the current paragraph and the check marks in a
 * strip beside an editing view. Painting takes the visible blocks from the view, works out the
 * number of the first one and counts up from there. That first number and its character index are
 * remembered as a starting point for the next paint, so a change to the text must go through
 * editorWasModified, which discards them. Font and digit count are defaults shared by all rulers,
 * taken over in setEditView, while the font is also renewed in readjustViewSize. A ruler that is
 * hidden skips most updates and forgets its remembered state.
 */
#include "ZBLineNumView.h"

#include "ZBEditSplitter.h"
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBGeometry.h"
#include "ZFontTable.h"
#include "ZIconImages.h"
#include "ZKitColors.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include <cmath>

ZBRulerHost::~ZBRulerHost() = default;

namespace {

struct RulerClassValues {
    QString fontName = QStringLiteral("Courier");
    double fontSize = 12;
    bool fontMissing = false;
    double digits = 3.0;
};

RulerClassValues& classValues()
{
    static RulerClassValues values;
    return values;
}

const QColor kRulerBackground = QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f);
const QColor kRulerText = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);

}  // namespace

// An empty name or a size of 0 or less keeps the present value: an empty name with 14 changes only
// the size. Existing rulers keep their font until readjustViewSize is called.
void ZBLineNumView::setLineNumFontName_size(const QString& name, double size)
{
    if (name.isEmpty() && size <= 0)
        return;
    RulerClassValues& values = classValues();
    const QString useName = name.isEmpty() ? values.fontName : name;
    const double useSize = size > 0 ? size : values.fontSize;
    // The name is stored even when no such font is found; the flag makes lineNumFont go straight
    // to its fallback.
    values.fontMissing = !fontForName(useName, useSize).has_value();
    values.fontName = useName;
    values.fontSize = useSize;
}

// Falls back from the chosen font to Courier 12 and then to a generic monospace 12, so a usable
// font is always returned.
QFont ZBLineNumView::lineNumFont()
{
    const RulerClassValues& values = classValues();
    if (!values.fontMissing)
        if (std::optional<QFont> f = fontForName(values.fontName, values.fontSize))
            return *f;
    if (std::optional<QFont> f = fontForName(QStringLiteral("Courier"), 12))
        return *f;
    QFont f(QStringLiteral("monospace"));
    f.setPointSizeF(12);
    return f;
}

QFont ZBLineNumView::lineNumDisplayFont_ForView()
{
    // The size in whole device pixels, so that numbers keep their size on any screen.
    QFont f = lineNumFont();
    // If a point is 4/3 pixel, 12 points become 16 pixels. The lower bound is there because Qt
    // does not accept a pixel size of 0 or less.
    f.setPixelSize(int(std::max(1.0, std::round(f.pointSizeF() * screenPixelsForPoints(1.0)))));
    return f;
}

// Values outside 1 to 10 are ignored. A ruler reads the default in setEditView, so later changes
// do not reach rulers already set up.
void ZBLineNumView::setDefaultDigits(double digits)
{
    if (digits >= 1.0 && digits <= 10.0)
        classValues().digits = digits;
}

double ZBLineNumView::defaultDigits()
{
    return classValues().digits;
}

ZBLineNumView::ZBLineNumView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, kRulerBackground);
    setPalette(p);
}

ZBLineNumView::~ZBLineNumView() = default;

void ZBLineNumView::setEditView(ZBEditView* view)
{
    mEditView = view;
    // Paragraph 1 at index 0 is a true starting point for any text, so counting can build on it at
    // once.
    mStartLineNumber = 1;
    mStartLineCharIndex = 0;
    mHilitedCharIndex = -1;
    mDigits = defaultDigits();
    mFont = lineNumDisplayFont_ForView();
    mDrawingView = this;
    adjustWidthForDigits();
}

void ZBLineNumView::readjustViewSize()
{
    mFont = lineNumDisplayFont_ForView();
    // Forces the next paint to measure again; otherwise the width taken in the old font would
    // still place the numbers.
    mMeasuredDigits = 0;
    adjustWidthForDigits();
}

// Changes below 0.1 digit are dropped, which spares a new layout for a difference that hardly
// shows.
void ZBLineNumView::setDigits(double digits)
{
    if (digits < 1.0 || digits > 10.0 || std::abs(digits - mDigits) < 0.1)
        return;
    mDigits = digits;
    adjustWidthForDigits();
}

bool ZBLineNumView::isVisibleRuler() const
{
    return !isHidden() && (!parentWidget() || !parentWidget()->isHidden());
}

void ZBLineNumView::setRulerVisible(bool flag)
{
    setVisible(flag);
    // A hidden ruler gives its margin back to the text by setting it to 0.
    if (auto* host = dynamic_cast<ZBRulerHost*>(parentWidget()))
        host->setRulerMargin(flag ? mWidth : 0);
    if (mEditView)
        if (ZBEditSplitter* splitter = mEditView->editSplitter())
            splitter->documentDidAdjustViews();
}

// More than a query: when the ruler is hidden it also drops the remembered start and the
// highlight. Updates are skipped in that state, so the old index could be wrong when the ruler is
// shown again, and counting then begins from the top.
bool ZBLineNumView::isSilent()
{
    if (isVisibleRuler())
        return false;
    mStartLineCharIndex = -1;
    mHilitedCharIndex = -1;
    return true;
}

// The digit count may be a fraction. With 3.5 digits and zeros 7 wide, three zeros measure 21,
// scaled to 24.5; with 4 for padding that is 28.5, and the width becomes 29. The sum is first
// rounded to device pixels, then to a whole logical unit.
void ZBLineNumView::adjustWidthForDigits()
{
    const int n = std::max(1, int(mDigits));
    const QFontMetricsF metrics(mFont);
    const double zeros = metrics.horizontalAdvance(QString(n, u'0'));
    const double digitsWidth = mDigits / n * zeros;
    const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    mWidth = int(std::round((digitsWidth + 4) * ratio) / ratio + 0.5);
    mWidth = std::max(mWidth, 1);
    // A hidden ruler must not claim a margin; setRulerVisible sets it when the ruler appears.
    if (auto* host = dynamic_cast<ZBRulerHost*>(parentWidget()); host && !isHidden())
        host->setRulerMargin(mWidth);
    adjustSizesToEditor();
    update();
}

// Places the ruler directly left of the viewport with the same top and height, which lets vertical
// viewport coordinates serve as ruler coordinates. A ruler with another parent is left where it
// is.
void ZBLineNumView::adjustSizesToEditor()
{
    if (!mEditView || parentWidget() != mEditView)
        return;
    const QRect port = mEditView->viewport()->geometry();
    setGeometry(port.left() - mWidth, port.top(), mWidth, port.height());
}

void ZBLineNumView::editorFrameDidChange()
{
    if (isSilent())
        return;
    editorWasModified();
}

void ZBLineNumView::editorWasModified()
{
    if (isSilent())
        return;
    adjustSizesToEditor();
    invalidate();
}

void ZBLineNumView::invalidate()
{
    if (isSilent())
        return;
    mStartLineCharIndex = -1;
    // The highlight is cleared without refreshing its box, as the whole ruler is repainted next
    // anyway.
    setHilited_withRefresh(false, false);
    update();
    if (mEditView)
        if (ZBEditSplitter* splitter = mEditView->editSplitter())
            splitter->invalidateLineViews();
}

void ZBLineNumView::textClipBoundsDidChange()
{
    if (isSilent() || !mEditView)
        return;
    // While the splitter scrolls from outside this view, nothing is moved or repainted here;
    // outsideScrollingDidEnd catches up.
    if (ZBEditSplitter* splitter = mEditView->editSplitter();
        splitter && splitter->isScrollingOutsideTextView(mEditView))
        return;
    adjustSizesToEditor();
    update();
}

void ZBLineNumView::outsideScrollingDidEnd()
{
    if (isSilent())
        return;
    adjustSizesToEditor();
    textClipBoundsDidChange();
}

void ZBLineNumView::setHilited_withRefresh(bool flag, bool refresh)
{
    // The old box has to be refreshed before its index is overwritten, or the former highlight
    // would stay on screen.
    if (refresh && mHilitedCharIndex >= 0)
        refreshBoxAtCharIndex(uint64_t(mHilitedCharIndex));
    mHilitedCharIndex = -1;
    if (flag && mEditView) {
        uint64_t at = mEditView->selectedRange().location;
        // The index is moved to the paragraph start because painting compares it with block
        // positions. At the end of the text it is kept as is; after a final line break that is the
        // start of the empty last paragraph.
        if (at < mEditView->textLength())
            at = mEditView->paragraphRangeAtCharIndex(at).location;
        mHilitedCharIndex = int64_t(at);
        if (refresh)
            refreshBoxAtCharIndex(at);
    }
}

void ZBLineNumView::hiliteSelectedParagraph()
{
    if (isSilent())
        return;
    setHilited_withRefresh(true, true);
}

void ZBLineNumView::refreshHilite()
{
    if (mHilitedCharIndex >= 0)
        refreshBoxAtCharIndex(uint64_t(mHilitedCharIndex));
}

void ZBLineNumView::refreshMarkForCharIndex(uint64_t index)
{
    if (isSilent() || !mEditView)
        return;
    const uint64_t at = index < mEditView->textLength() ? mEditView->paragraphRangeAtCharIndex(index).location : index;
    refreshBoxAtCharIndex(at);
}

void ZBLineNumView::refreshBoxAtCharIndex(uint64_t index)
{
    if (!mEditView)
        return;
    const QRectF r = mEditView->rectForCharIndex(index);
    const QPointF top = mEditView->viewToViewport(r.topLeft());
    // Rounds outward so that fractional positions are covered: a top of 40.6 and height of 15.2
    // give a row from 40 with height 17. Rows scrolled out of sight end up empty and cause no
    // repaint.
    const QRect row = QRect(0, int(std::floor(top.y())), width(), int(std::ceil(r.height())) + 1).intersected(rect());
    if (!row.isEmpty())
        update(row);
    if (ZBEditSplitter* splitter = mEditView->editSplitter())
        splitter->refreshLineViewsForRect(QRect());
}

// Counts the paragraph starts passed between two positions. Needs an edit view, which is not
// checked here.
int64_t ZBLineNumView::countParagraphs(uint64_t from, uint64_t to) const
{
    const QTextDocument* document = mEditView->document();
    return document->findBlock(int(to)).blockNumber() - document->findBlock(int(from)).blockNumber();
}

// Counts from whichever known point is nearer, the remembered start or the top of the text. With
// paragraph 50 remembered at index 1000, a start of 1200 counts forward from there, 600 counts
// back, and 300 counts from the top. The result becomes the new remembered start, so an outdated
// one would carry its error into later paints.
void ZBLineNumView::getStartParagraphRange_number_atPosition(const QTextBlock& first, ZRange* range, int64_t* number)
{
    const uint64_t start = uint64_t(first.position());
    const int64_t c = mStartLineCharIndex;
    const int64_t m = mStartLineNumber;
    int64_t n;
    if (c < 0)
        n = countParagraphs(0, start) + 1;
    else if (int64_t(start) >= c)
        n = m + countParagraphs(uint64_t(c), start);
    else if (int64_t(start) >= c / 2)
        n = m - countParagraphs(start, uint64_t(c));
    else
        n = countParagraphs(0, start) + 1;
    mStartLineCharIndex = int64_t(start);
    mStartLineNumber = n;
    if (range)
        *range = {start, uint64_t(first.length())};
    if (number)
        *number = n;
}

void ZBLineNumView::paintEvent(QPaintEvent* event)
{
    if (!mEditView)
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), kRulerBackground);
    mDrawingView = this;
    do_DrawRect(&painter, event->rect(), mEditView->visibleBlocks(), false);
}

// Draws the same numbers into another widget. The caller's start pair is swapped in for the
// drawing and back out afterwards, so each drawing place keeps its own counting point and the
// caller gets the updated values. Both pointers must be valid.
void ZBLineNumView::externalDrawRect(QPainter* painter, const QRect& rect, QWidget* drawingView,
                                     const std::vector<ZVisibleBlock>& blocks, int64_t* startLineNumber,
                                     int64_t* startLineCharIndex)
{
    std::swap(mStartLineNumber, *startLineNumber);
    std::swap(mStartLineCharIndex, *startLineCharIndex);
    mDrawingView = drawingView;
    do_DrawRect(painter, rect, blocks, true);
    std::swap(mStartLineNumber, *startLineNumber);
    std::swap(mStartLineCharIndex, *startLineCharIndex);
    mDrawingView = this;
}

void ZBLineNumView::do_DrawRect(QPainter* painter, const QRect& rect, const std::vector<ZVisibleBlock>& blocks,
                                bool external)
{
    if (!mEditView || blocks.empty())
        return;
    const QWidget* drawing = mDrawingView ? mDrawingView : this;
    const double width = drawing->width();
    const double room = std::max(1.0, width - 4);
    const double boxWidth = width - 2;
    const QFontMetricsF metrics(mFont);
    const double textHeight = metrics.height();
    const uint64_t length = mEditView->textLength();
    // The first paragraph that reaches the rectangle.
    size_t firstIndex = 0;
    // Stops at the last block at the latest, so firstIndex stays valid even if every block lies
    // above the rectangle.
    while (firstIndex + 1 < blocks.size() && blocks[firstIndex].top + blocks[firstIndex].height <= rect.top())
        ++firstIndex;
    int64_t number = 0;
    ZRange paragraph;
    getStartParagraphRange_number_atPosition(blocks[firstIndex].block, &paragraph, &number);
    // Editing may have left the index inside a paragraph; it is moved to the start again, as the
    // loop below tests for equality.
    if (mHilitedCharIndex >= 0 && uint64_t(mHilitedCharIndex) <= length && uint64_t(mHilitedCharIndex) < length)
        mHilitedCharIndex = int64_t(mEditView->paragraphRangeAtCharIndex(uint64_t(mHilitedCharIndex)).location);
    if (paragraph.location > length)
        return;
    painter->save();
    painter->setFont(mFont);
    const bool active = !external && window() && window()->isActiveWindow();
    const ZIconImagePtr check = iconImageNamed(QStringLiteral("Image_CheckMark"), 16);
    for (size_t i = firstIndex; i < blocks.size(); ++i) {
        const ZVisibleBlock& shown = blocks[i];
        const QTextLayout* layout = shown.block.layout();
        if (!layout || layout->lineCount() == 0)
            break;
        const QTextLine first = layout->lineAt(0);
        const double lineTop = shown.top + first.y();
        const double lineHeight = first.height();
        // QRect's bottom is the last row inside, hence the + 1. The blocks run downwards, so the
        // first one below the rectangle ends the loop.
        if (lineTop >= rect.bottom() + 1 || lineHeight <= 0)
            break;
        // The number sits at the bottom of the paragraph's first line; wrapped lines get none.
        // With a line top of 100, line height 20 and text height 14 it starts at 106.
        const double numberTop = lineTop + lineHeight - textHeight;
        const uint64_t start = uint64_t(shown.block.position());
        ZRange found;
        const bool marked = start < length && mEditView->findParagraphMarkInRange_foundRange(
                                                  {start, uint64_t(shown.block.length())}, &found);
        const QRectF box(0, lineTop, boxWidth, lineHeight);
        if (box.intersects(QRectF(rect))) {
            const QString text = QString::number(number);
            if (int64_t(start) == mHilitedCharIndex)
                painter->fillRect(box, selectionColor(active));
            if (marked && check) {
                const double ratio = painter->device()->devicePixelRatioF();
                const QImage& image = ratio > 1.5 && !check->rep2x.isNull() ? check->rep2x : check->rep1x;
                const double x = std::round(1 * ratio) / ratio;
                // The lower edge of the 16-unit image is set at 0.9 of the text height and snapped
                // to device pixels: from 106 and 14 comes 102.6, drawn at 103 on a plain screen
                // and at 102.5 at ratio 2.
                const double y = std::round((numberTop + 0.9 * textHeight - 16) * ratio) / ratio;
                painter->drawImage(QRectF(x, y, 16, 16), image);
            }
            // The measured width only grows, so once a longer number has appeared, shorter ones
            // are squeezed by the same factor and digits keep one width.
            if (int(text.size()) > mMeasuredDigits) {
                mMeasuredDigits = int(text.size());
                mMeasuredWidth = metrics.horizontalAdvance(QString(mMeasuredDigits, u'0'));
            }
            const double drawn = std::min(room, mMeasuredWidth);
            const double squeeze = mMeasuredWidth > room ? room / mMeasuredWidth : 1.0;
            painter->save();
            painter->setPen(kRulerText);
            // The right edge of the number lands on boxWidth, squeezed or not. With room for 21
            // and four digits 7 wide, the measured width is 28, the factor 0.75 and the drawn
            // width 21.
            painter->translate(boxWidth - drawn, numberTop);
            painter->scale(squeeze, 1.0);
            const double textWidth = metrics.horizontalAdvance(text);
            painter->drawText(QPointF(mMeasuredWidth - textWidth, metrics.ascent()), text);
            painter->restore();
        }
        // Counted for blocks whose box was not drawn as well, or the following numbers would be
        // too low.
        ++number;
        // A text that ends with a line break numbers its empty last paragraph too; the document
        // holds that paragraph as a block of its own.
    }
    painter->restore();
}

// Passed on to the viewport, so the text scrolls when the pointer is over the ruler.
void ZBLineNumView::wheelEvent(QWheelEvent* event)
{
    if (mEditView)
        QCoreApplication::sendEvent(mEditView->viewport(), event);
}

QMenu* ZBLineNumView::menuForEvent(const QPoint& position)
{
    auto* menu = new QMenu(this);
    uint64_t index = 0;
    if (mEditView) {
        // Only the height of the click matters; x is set to 0 to hit the start of the line beside
        // it.
        const QPointF view = mEditView->viewportToView(QPointF(0, position.y()));
        index = mEditView->charIndexForPoint(view);
    }
    QAction* set = menu->addAction(tr("Set Mark"));
    set->setProperty("tag", 1);
    QAction* remove = menu->addAction(tr("Remove Mark"));
    remove->setProperty("tag", 0);
    for (QAction* action : {set, remove}) {
        // The index is stored when the menu is built, so the mark goes to the clicked place rather
        // than to the caret.
        action->setData(QVariant::fromValue<qulonglong>(index));
        connect(action, &QAction::triggered, this,
                [this, action] { setLineMark(action->property("tag").toInt(), action->data().toULongLong()); });
    }
    return menu;
}

void ZBLineNumView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForEvent(event->pos());
    menu->exec(event->globalPos());
    // The menu is a child of the ruler and would otherwise remain until the ruler is destroyed,
    // one more for each click.
    menu->deleteLater();
}

// Tag 1 puts a mark; any other value removes it.
void ZBLineNumView::setLineMark(int tag, uint64_t index)
{
    if (mEditView)
        mEditView->setMarkAtIndex_putFlag(index, tag == 1);
}
