/*
 * Prints a copy of a document, leaving the one on screen alone. A print stores its settings in
 * mCurrent, fits the layout to them and shows a panel; when the sheet closes, the pages are drawn,
 * the delegate is told and the view is freed. The width must be set before paging: layOut then
 * records line tops and bottoms in mLines, and pageBreaks cuts them into the spans that counting,
 * page rectangles and drawing share. Layout units are 720 to the inch, text units are ten of
 * those, and a text unit times the print scale is a paper point.
 */
#include "ZBPrintTextView.h"

#include "ZBTextView.h"
#include "ZSheet.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <optional>
#include <vector>

namespace {

bool gShowsPreview = false;
// The layout is made on a device of this resolution, so that pages are the same on any
// printer; drawing scales it.
constexpr double kLayoutDPI = 720.0;
// Layout units per text unit, 720 / 72 = 10: a width of 468 is laid out as 4680.
constexpr double kDevicePerPoint = kLayoutDPI / 72.0;
// The share of a page's height that may stay blank at its foot to keep a line whole.
constexpr double kHeightAdjustLimit = 0.2;

// A unified ideograph and a radical of the Kangxi block (or of the supplement, where it has a
// compatibility form) often share one glyph, and the PDF writer's text map names the first code
// point of that glyph, the radical: text copied from the PDF then reads ⽇本語 for 日本語. The
// map names the ideograph instead, unless the printed text holds the radical and not the
// ideograph. The maps are written uncompressed and each code keeps its length, so the file's
// offsets stay as they are.
std::optional<char16_t> ideographOfRadical(char16_t radical)
{
    if (radical < 0x2E80 || radical > 0x2FDF)
        return std::nullopt;
    // Compatibility normalization turns U+2F47 into U+65E5. A radical without such a form comes
    // back unchanged and is left alone, as is a result longer than one UTF-16 unit.
    const QString form = QString(QChar(radical)).normalized(QString::NormalizationForm_KC);
    if (form.size() != 1 || form[0].unicode() == radical)
        return std::nullopt;
    return form[0].unicode();
}

// Walks the file from one begincmap to its endcmap at a time and overwrites four hex digits with
// four others, so offsets found in the copied map stay valid in the whole file while it is being
// changed.
void repairPdfTextMaps(const QString& path, const QString& printedText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray pdf = file.readAll();
    file.close();
    bool changed = false;
    static const QByteArray begin("begincmap"), end("endcmap");
    for (qsizetype from = pdf.indexOf(begin); from >= 0; from = pdf.indexOf(begin, from)) {
        const qsizetype to = pdf.indexOf(end, from);
        if (to < 0)
            break;
        // Every code of the target side: the entries of bfchar lists and of bfrange arrays,
        // and the target of a one-code range.
        const QByteArray cmap = pdf.mid(from, to - from);
        qsizetype line = 0;
        bool inChars = false, inRanges = false;
        while (line < cmap.size()) {
            qsizetype next = cmap.indexOf('\n', line);
            if (next < 0)
                next = cmap.size();
            const QByteArray text = cmap.mid(line, next - line).trimmed();
            if (text.endsWith("beginbfchar"))
                inChars = true;
            else if (text.endsWith("beginbfrange"))
                inRanges = true;
            else if (text == "endbfchar" || text == "endbfrange")
                inChars = inRanges = false;
            else if (inChars || inRanges) {
                // In the line "<0003> <2F47>" the offsets are 1 and 8, counted from the line's
                // start; the second is the target.
                std::vector<qsizetype> codes;  // offsets of the hex digits within the line
                for (qsizetype i = cmap.indexOf('<', line); i >= 0 && i < next; i = cmap.indexOf('<', i + 1))
                    codes.push_back(i + 1);
                const qsizetype bracket = cmap.indexOf('[', line);
                std::vector<qsizetype> targets;
                if (inChars && codes.size() == 2)
                    targets.push_back(codes[1]);
                else if (inRanges && bracket >= 0 && bracket < next) {
                    for (qsizetype c : codes)
                        if (c > bracket)
                            targets.push_back(c);
                } else if (inRanges && codes.size() == 3 && cmap.mid(codes[0], 4) == cmap.mid(codes[1], 4))
                    targets.push_back(codes[2]);
                for (qsizetype c : targets) {
                    // Only targets of exactly four digits are handled; a longer one stands for
                    // several characters.
                    if (cmap.size() < c + 5 || cmap[c + 4] != '>')
                        continue;
                    bool ok = false;
                    const char16_t code = char16_t(cmap.mid(c, 4).toUInt(&ok, 16));
                    const std::optional<char16_t> ideograph = ok ? ideographOfRadical(code) : std::nullopt;
                    if (!ideograph)
                        continue;
                    if (printedText.contains(QChar(code)) && !printedText.contains(QChar(*ideograph)))
                        continue;
                    pdf.replace(from + c, 4, QByteArray::number(uint(*ideograph), 16).toUpper().rightJustified(4, '0'));
                    changed = true;
                }
            }
            line = next + 1;
        }
        from = to;
    }
    if (changed && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(pdf);
}

}  // namespace

ZBPrintTextView* ZBPrintTextView::printViewForTextView(QTextEdit* source)
{
    return source ? new ZBPrintTextView(source) : nullptr;
}

// The source's document is the QObject parent, so the view goes when the document does. The
// one-pixel image is never drawn on; it only lends the layout its resolution.
ZBPrintTextView::ZBPrintTextView(QTextEdit* source)
    : QObject(source->document()), mSource(source), mMeasure(std::make_unique<QImage>(1, 1, QImage::Format_RGB32))
{
    // The text at its own size, not the screen's zoom.
    if (auto* z = dynamic_cast<ZBTextView*>(source)) {
        const QFont font = z->baseFont();
        setUpDocument(source->document(), &font, z->baseTabInterval());
    } else {
        setUpDocument(source->document(), nullptr, 0);
    }
}

ZBPrintTextView::ZBPrintTextView(QWidget* sourceWidget, const QTextDocument* sourceDocument, const QFont& font,
                                 double tabInterval)
    : QObject(const_cast<QTextDocument*>(sourceDocument)),
      mSource(sourceWidget),
      mMeasure(std::make_unique<QImage>(1, 1, QImage::Format_RGB32))
{
    setUpDocument(sourceDocument, &font, tabInterval);
}

void ZBPrintTextView::setUpDocument(const QTextDocument* source, const QFont* font, double tabInterval)
{
    // QImage keeps its resolution in dots per metre: 720 / 0.0254 rounds to 28346.
    const int dpm = int(std::lround(kLayoutDPI / 0.0254));
    mMeasure->setDotsPerMeterX(dpm);
    mMeasure->setDotsPerMeterY(dpm);
    // The clone can take another width, font and wrap mode without disturbing the text on screen.
    mDocument.reset(source->clone());
    mDocument->setUndoRedoEnabled(false);
    mDocument->setDocumentMargin(0);
    mDocument->setUseDesignMetrics(true);
    mDocument->documentLayout()->setPaintDevice(mMeasure.get());
    QTextOption option = mDocument->defaultTextOption();
    if (font)
        mDocument->setDefaultFont(*font);
    // Tab stops are measured in layout units, so an interval of 36 becomes 360.
    if (tabInterval > 0)
        option.setTabStopDistance(tabInterval * kDevicePerPoint);
    // A word wider than the line breaks inside itself instead of running past the right margin.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    mDocument->setDefaultTextOption(option);
    if (mSource) {
        mFrameSize = QSizeF(mSource->width(), mSource->height());
        mBoundsSize = mFrameSize;
    }
}

ZBPrintTextView::~ZBPrintTextView() = default;

QTextEdit* ZBPrintTextView::sourceView() const
{
    return qobject_cast<QTextEdit*>(mSource.data());
}

void ZBPrintTextView::drawPageBorderWithSize(QPainter*, const QSizeF&) {}

void ZBPrintTextView::detachFromSourceView()
{
    // Deletion waits for the event loop, so the sheet's callback can finish running on this
    // object.
    deleteLater();
}

QString ZBPrintTextView::printJobTitle() const
{
    return mSource ? mSource->window()->windowTitle() : QString();
}

// Refills mLines in document order. A line's y is relative to its block, hence the block's top is
// added; dividing by kDevicePerPoint brings both edges back to text units. The last entry's bottom
// serves as the text's total height.
void ZBPrintTextView::layOut()
{
    ++mLayoutPasses;
    mDocument->setTextWidth(mBoundsSize.width() * kDevicePerPoint);
    mLines.clear();
    QAbstractTextDocumentLayout* layout = mDocument->documentLayout();
    for (QTextBlock b = mDocument->begin(); b.isValid(); b = b.next()) {
        const QRectF box = layout->blockBoundingRect(b);
        const QTextLayout* tl = b.layout();
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine l = tl->lineAt(i);
            mLines.emplace_back((box.top() + l.y()) / kDevicePerPoint,
                                (box.top() + l.y() + l.height()) / kDevicePerPoint);
        }
    }
}

// The frame is in paper points and the bounds in text units. Paper 612 wide with margins of 72
// leaves W = 468; at scale 0.5 the text is laid out 936 wide, and the frame's height is half the
// last line's bottom.
void ZBPrintTextView::resizeToPrintForPrintInfo(const ZPrintInfo& info)
{
    const double W = info.effectivePaperSize().width() - info.leftMargin() - info.rightMargin();
    const double scale = info.printScalingFactor() > 0 ? info.printScalingFactor() : 1.0;
    const double w = W / scale;
    // mResizedWidth starts at 0, so a source widget that happens to have the right width already
    // does not suppress the first layout.
    if (std::abs(mFrameSize.width() - W) < 0.0001 && std::abs(mBoundsSize.width() - w) < 0.0001 &&
        std::abs(mResizedWidth - w) < 0.0001)
        return;
    mResizedWidth = w;
    mFrameSize = QSizeF(W, 100);
    mBoundsSize = QSizeF(w, 100 / scale);
    layOut();
    if (!mDocument->isEmpty() && !mLines.empty())
        mFrameSize = QSizeF(W, scale * mLines.back().second);
}

bool ZBPrintTextView::get_totalHeight_pageHeight_forPrintInfo(double* totalHeight, double* pageHeight,
                                                              const ZPrintInfo& info)
{
    if (mDocument->isEmpty())
        return false;
    // Lays out at the present bounds width, so resizeToPrintForPrintInfo has to come first for the
    // paper's width to count.
    if (mLines.empty())
        layOut();
    *totalHeight = mLines.empty() ? 0.0 : mLines.back().second;
    const QSizeF paper = info.effectivePaperSize();
    double H = paper.height() - info.top_Margin() - info.bottom_Margin();
    const QRectF i = QRectF(0, 0, paper.width(), H).intersected(info.imageablePageBounds());
    if (i.height() < H)
        H = i.height();
    // Brings the height to text units: 648 points at scale 0.5 hold 1296 units of text.
    if (info.printScalingFactor() != 0)
        H /= info.printScalingFactor();
    *pageHeight = H;
    return true;
}

// Finds where a page really ends. For a page from 0 to 648 the limit is 518.4: a line from 640 to
// 655 moves to the next page, which ends this one at 640, while a tall line from 500 to 700 starts
// above the limit and is cut at 648.
double ZBPrintTextView::adjustedBottom(double top, double bottom, double pageHeight) const
{
    const double limit = bottom - kHeightAdjustLimit * pageHeight;
    for (const auto& [lineTop, lineBottom] : mLines) {
        if (lineTop < bottom && lineBottom > bottom) {
            // A line that the page edge would cut goes to the next page.
            if (lineTop > top && lineTop >= limit)
                return lineTop;
            return bottom;
        }
        if (lineTop >= bottom)
            break;
    }
    return bottom;
}

std::vector<std::pair<double, double>> ZBPrintTextView::pageBreaks(const ZPrintInfo& info)
{
    std::vector<std::pair<double, double>> pages;
    double total = 0, H = 0;
    if (!get_totalHeight_pageHeight_forPrintInfo(&total, &H, info) || !(H > 0))
        return pages;
    // Each page starts where the one before ended, so no text is lost or repeated. With a total of
    // 1000, a height of 648 and a first break at 640, the pages are 0 to 640 and 640 to 1288; the
    // last may reach past the text.
    for (double top = 0; top < total;) {
        const double bottom = adjustedBottom(top, top + H, H);
        pages.emplace_back(top, bottom);
        top = bottom;
    }
    return pages;
}

// An empty text counts as one page, though pageBreaks gives it none; a page height that is not
// positive gives 0.
int64_t ZBPrintTextView::numberOfPagesForPrintInfo(const ZPrintInfo& info)
{
    double total = 0, H = 0;
    if (!get_totalHeight_pageHeight_forPrintInfo(&total, &H, info))
        return 1;
    if (!(total > 0))
        return 0;
    return int64_t(pageBreaks(info).size());
}

QRectF ZBPrintTextView::rectForPage(int64_t page)
{
    const std::vector<std::pair<double, double>> pages = pageBreaks(mCurrent);
    if (page < 1 || page > int64_t(pages.size()))
        return QRectF();
    const auto& [top, bottom] = pages[size_t(page - 1)];
    return QRectF(0, top, mFrameSize.width(), bottom - top);
}

void ZBPrintTextView::adjustPrintInfo(ZPrintInfo* info)
{
    if (!info)
        return;
    resizeToPrintForPrintInfo(*info);
    const bool all = info->printAllPages();
    const int64_t last = info->printLastPage();
    const int64_t n = numberOfPagesForPrintInfo(*info);
    // A chosen last page survives only if it lay below the previous count and still exists. With
    // 10 pages before and 12 now, a last page of 4 stays, but 10 meant the end and becomes 12.
    if (!all && last < mLastNumberOfPages && last <= n)
        return;
    info->setPrintLastPage(n);
    mLastNumberOfPages = n;
    if (all)
        info->setPrintAllPages(true);
}

bool ZBPrintTextView::knowsPageRange(int64_t* first, int64_t* length)
{
    // Refits the stored settings before counting, so the count belongs to the current layout;
    // first keeps the caller's value.
    adjustPrintInfo(&mCurrent);
    (void)first;
    *length = numberOfPagesForPrintInfo(mCurrent);
    return true;
}

QDialog* ZBPrintTextView::preparePrintPanel(QPrinter* printer)
{
    if (gShowsPreview) {
        auto* preview = new QPrintPreviewDialog(printer);
        // The preview calls this when it needs its pages, so they are drawn while the dialog is
        // open and with its own printer.
        connect(preview, &QPrintPreviewDialog::paintRequested, this,
                [this](QPrinter* p) { printToPrinter(p, &mCurrent); });
        return preview;
    }
    auto* panel = new QPrintDialog(printer);
    // Paper size, orientation and scale on the panel itself, and printing the selection.
    panel->setOptions(QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintSelection |
                      QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                      QAbstractPrintDialog::PrintCollateCopies);
    return panel;
}

bool ZBPrintTextView::printToPrinter(QPrinter* printer, ZPrintInfo* info)
{
    info->applyToPrinter(*printer);
    adjustPrintInfo(info);
    mCurrent = *info;
    const std::vector<std::pair<double, double>> pages = pageBreaks(*info);
    // Bounding last by the page count keeps the index below in range; without pages, last is 0 and
    // the loop does not run.
    int64_t first = 1, last = int64_t(pages.size());
    if (!info->printAllPages())
        last = std::min(last, info->printLastPage());
    if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        first = printer->fromPage();
        last = std::min<int64_t>(last, printer->toPage());
    }
    printer->setDocName(printJobTitle());
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    const double scale = info->printScalingFactor() > 0 ? info->printScalingFactor() : 1.0;
    const double devicePerPoint = printer->resolution() / 72.0;
    for (int64_t n = first; n <= last; ++n) {
        if (n > first)
            printer->newPage();
        const auto& [top, bottom] = pages[size_t(n - 1)];
        // The transforms act on the text in reverse order: the page's top moves to 0, layout units
        // become scaled points, the margins are added, and points become printer dots. On a 1200
        // dpi printer with a top margin of 72, the page's first line starts at dot 1200.
        painter.save();
        painter.scale(devicePerPoint, devicePerPoint);
        painter.translate(info->leftMargin(), info->top_Margin());
        painter.scale(scale / kDevicePerPoint, scale / kDevicePerPoint);
        painter.translate(0, -top * kDevicePerPoint);
        const QRectF clip(0, top * kDevicePerPoint, mBoundsSize.width() * kDevicePerPoint,
                          (bottom - top) * kDevicePerPoint);
        // The layout draws from the whole document, so the clip keeps the neighbouring pages'
        // lines out of the margins.
        painter.setClipRect(clip);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        // Text without a colour of its own prints black, even when the screen's palette is light
        // on dark.
        context.palette.setColor(QPalette::Text, Qt::black);
        mDocument->documentLayout()->draw(&painter, context);
        painter.restore();
        // Set before the border is drawn, since an override reads the number through
        // currentPageNumber.
        mCurrentPage = n;
        painter.save();
        painter.scale(devicePerPoint, devicePerPoint);
        drawPageBorderWithSize(&painter, info->effectivePaperSize());
        painter.restore();
    }
    mCurrentPage = 0;
    // The PDF is complete only once the painter has ended, so its text maps are repaired after
    // this.
    if (!painter.end())
        return false;
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        repairPdfTextMaps(printer->outputFileName(), mDocument->toPlainText());
    return true;
}

void ZBPrintTextView::printWithPrintInfo_delegate(const ZPrintInfo& info, ZBFinishPrintDelegate* delegate)
{
    mFinishPrintDelegate = delegate;
    mCurrent = info;
    mCurrent.dictionary().set(ZPrintKey::HorizontallyCentered, false);
    mCurrent.dictionary().set(ZPrintKey::VerticallyCentered, false);
    mCurrent.dictionary().set(ZPrintKey::HorizontalPagination, int64_t(2));  // clip
    mCurrent.dictionary().set(ZPrintKey::VerticalPagination, int64_t(0));    // automatic
    mCurrent.setPrintAllPages(true);
    adjustPrintInfo(&mCurrent);
    ZBPrintDeleter::createDeleter();
    // A member, because the panel and the sheet's callback still use the printer later.
    mPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    mCurrent.applyToPrinter(*mPrinter);
    QDialog* panel = preparePrintPanel(mPrinter.get());
    const bool preview = qobject_cast<QPrintPreviewDialog*>(panel) != nullptr;
    beginSheet(panel, mSource ? mSource->window() : nullptr, [this, panel, preview](int code) {
        bool success = code == QDialog::Accepted;
        // A preview has already painted through its signal, so only the print dialog's choices are
        // read back and printed here. On cancel nothing is drawn, but the delegate is still told,
        // with false.
        if (success && !preview) {
            mCurrent.takeFromPrinter(*mPrinter);
            success = printToPrinter(mPrinter.get(), &mCurrent);
        }
        panel->deleteLater();
        printOperationDidRun_success(success);
    });
}

void ZBPrintTextView::printOperationDidRun_success(bool success)
{
    ZBPrintDeleter::releaseDeleter();
    // The delegate and settings are copied first, so nothing after the detach reads this object.
    ZBFinishPrintDelegate* delegate = mFinishPrintDelegate;
    const ZPrintInfo used = mCurrent;
    detachFromSourceView();
    if (delegate)
        delegate->didFinishPrintOperation_withSuccess(used, success);
}

void ZBPrintTextView::setPrintPanelShowsPreview(bool flag)
{
    gShowsPreview = flag;
}

bool ZBPrintTextView::printPanelShowsPreview()
{
    return gShowsPreview;
}
