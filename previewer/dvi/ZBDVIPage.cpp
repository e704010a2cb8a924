/*
 * Answers questions about one DVI page by running its bytes through a fresh port, the mode bits
 * choosing what the run does and the record carrying a range in and results out. The queries go
 * through parsePage_inCG_range_ioRec, which makes the output device, to parsePage_withOutput,
 * which joins the book's shared special state to the page's own. The prescan has to come first,
 * since it saves in mSpclInfo the state that the other runs restore. Drawing also leaves link
 * regions there, which the link frames and the PDF links read afterwards.
 */
#include "ZBDVIPage.h"

#include "ZBFileRef.h"
#include "ZBStyleBlock.h"
#include "ZBoxRegion.h"
#include "GraphicsContext.h"
#include "ZKitCGContext.h"
#include "ZDVIBook.h"
#include "ZDVIGfxHandlers.h"
#include "ZDVIPageOutput.h"
#include "ZDVIPort.h"
#include "ZError.h"
#include "ZErrorBook.h"
#include "ZHyperStack.h"
#include "ZPageOutput.h"
#include "ZRGBAColour.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace {

std::function<QObject*(const ZBFileRef&)>& windowFinder()
{
    // Being local to the function, the finder is built on first use, so it can be installed
    // whatever the order of static initialisation.
    static std::function<QObject*(const ZBFileRef&)> finder;
    return finder;
}

QString textFromCodes(const std::vector<uint16_t>& codes)
{
    // The codes are taken as UTF-16 units and copied, so the string outlives the vector. A
    // character outside the basic plane counts as two positions in text ranges.
    return QString(reinterpret_cast<const QChar*>(codes.data()), qsizetype(codes.size()));
}

}  // namespace

void setDVIErrorWindowFinder(std::function<QObject*(const ZBFileRef&)> finder)
{
    windowFinder() = std::move(finder);
}

ZBDVIPage::ZBDVIPage(ZDVIBook* book, QSizeF pageSize, SDVIPageBlock dviData)
    : ZBDVIPageBase(book), mDVIData(std::move(dviData)), mTeXPageSize(pageSize)
{
}

ZBDVIPage::~ZBDVIPage() = default;

ZDVIBook* ZBDVIPage::dviBook() const
{
    return static_cast<ZDVIBook*>(mBook);
}

void ZBDVIPage::reportError(const ZError& error)
{
    QObject* window = nullptr;
    const std::shared_ptr<ZBFileRef> file = mBook ? mBook->fileRef() : nullptr;
    if (file && windowFinder())
        window = windowFinder()(*file);
    if (window)
        error.alertForWindow(window);
    else
        error.alert();
}

void ZBDVIPage::parsePage_inCG_range_ioRec(uint32_t mode, GraphicsContext* context, QRectF* rect, SDVIIORec* record)
{
    ZDVIBook* book = dviBook();
    std::unique_ptr<ZPageOutput> output =
        makePageOutput(context, bookPageStatForMask(kBookPagePrinting), book && book->isTexturesBook(),
                       book ? &book->renderContext() : nullptr);
    parsePage_withOutput(*output, mode, context, rect, record);
}

// Each ZError ends in here, so callers get no sign of a failed run and go on with whatever was
// collected before the throw. Without a book nothing runs and the outputs stay as they were.
void ZBDVIPage::parsePage_withOutput(ZPageOutput& output, uint32_t mode, GraphicsContext* context, QRectF* rect,
                                     SDVIIORec* record)
{
    ZDVIBook* book = dviBook();
    if (!book)
        return;
    if (book->bookFlags() & kBookIgnoresPSSpcls)
        mode |= kDVIIgnorePS;
    // Missing fonts and graphics met during the parse name this book's file.
    StErrorBook errorBook(book);
    try {
        // While the page runs, a graphic of the same file further down is refused.
        const std::shared_ptr<ZBFileRef> file = book->fileRef();
        StDVIInclusion inChain(file.get());
        bookGraphics(book).parsingPageStatus = mBookPageStat;
        ZDVIPort port(book->fontList(), output, book->specialHandlers());
        port.setContext(context);
        port.setCharCache(&book->charCache());
        port.setRenderContext(&book->renderContext());
        SDVIRuleOptions rules;
        rules.printing = bookPageStatForMask(kBookPagePrinting);
        port.setRuleOptions(rules);
        ZDVISpclBuff& state = book->spclBuff();
        state.beginParse(mode, &port);
        // The buffer belongs to the book and holds what the last page run left in it, perhaps
        // another page's state. The prescan records the state in which this page begins; later
        // runs put that back, so pages can be run in whatever order they are asked for.
        if (mode & kDVIPrescan)
            state.savePageState(mSpclInfo);
        else
            state.restorePageState(mSpclInfo, record);
        state.invert = bookPageStatForMask(kBookPageSwapsCharColor);
        port.parsePage(mDVIData.bytes(), mDVIData.length, mode, &mPageNo, rect, &state, record);
        if (mode & kDVIPrescan)
            state.endPrescanPage(mSpclInfo);
        // Reached only when nothing was thrown, so a broken run keeps the colour learnt before.
        // pageColor answers from this value without a run of its own.
        mSpclInfo.pageColour = state.backgroundColour;
    } catch (const ZError& e) {
        // A broken page says so once; its redraws fail the same way in silence.
        if (e.key().startsWith(QStringLiteral("DVI."))) {
            if (bookPageStatForMask(kBookPageHidden))
                return;
            setBookPageFlag_forMask(true, kBookPageHidden);
        }
        reportError(e);
    }
}

void ZBDVIPage::preScanPage()
{
    parsePage_inCG_range_ioRec(kDVIPrescan, nullptr, nullptr, nullptr);
}

int64_t ZBDVIPage::pageNo()
{
    // A page whose prescan broke is not run again: it would only report the same error.
    if (mPageNo == int64_t(NSNotFound) && !bookPageStatForMask(kBookPageHidden))
        preScanPage();
    return mPageNo;
}

void ZBDVIPage::drawInCG(GraphicsContext& context)
{
    const double alpha = mBook ? mBook->drawAlpha() : 1.0;
    QPainter* painter = context.painter();
    if (alpha != 1.0 && painter) {
        GraphicsStateSaver saved(context);
        // Multiplied rather than set, so that an opacity the caller already gave still counts: 0.5
        // under a book alpha of 0.5 draws at 0.25.
        painter->setOpacity(painter->opacity() * alpha);
        drawInCG_withIORec(context, nullptr);
        return;
    }
    drawInCG_withIORec(context, nullptr);
}

void ZBDVIPage::drawInCG_withIORec(GraphicsContext& context, const SDVIIORec* record)
{
    uint32_t mode = kDVIDraw | kDVIClipTest;
    SDVIIORec copy;
    SDVIIORec* used = nullptr;
    if (record) {
        // The parse writes into its record, so it gets a copy: the caller's stays as it is, and
        // the selection clip below can replace the range.
        copy = *record;
        used = &copy;
    }
    if (!mTextSelClip.isNotFound()) {
        used = &copy;
        copy.range = mTextSelClip;
        // Cleared before the parse, so even a draw that fails uses the clip up and the next draw
        // shows the whole page again.
        mTextSelClip = ZRange::notFound();
        mode |= kDVIRangeOnly;
    }
    const double scale = mBook ? mBook->vertScale() : 1.0;
    // The regions hold the book's scale they were drawn at. At another scale they are dropped, and
    // the marker 0 tells the step after the parse that new ones are being made.
    if (scale != mSpclInfo.linkRegionScale) {
        mSpclInfo.linkRegions.removeAll();
        mSpclInfo.linkRegionScale = 0;
    }
    // Taken before the page transform is added, so that taking it off the regions later leaves the
    // book's scale and the ink offset in them.
    const QTransform entry = context.transform();
    {
        GraphicsStateSaver saved(&context);
        trasnformPageFrameInCG(context);
        parsePage_inCG_range_ioRec(mode, &context, nullptr, used);
    }
    // Fresh regions come in device coordinates, and the caller's own transform is taken off once:
    // under a shift of 100, a box at 150 is kept at 50. Redraws at the same scale must skip this,
    // or the shift would come off twice.
    if (mSpclInfo.linkRegionScale == 0) {
        mSpclInfo.linkRegionScale = scale;
        mSpclInfo.linkRegions.applyInverseTransform(entry);
    }
    // A printed page, or one written into the PDF writer's page, carries its links along.
    if (bookPageStatForMask(kBookPagePrinting) || zkit::ZCGOnePage::innermost())
        makePDFLinksInCG(context);
    // The saved state is back by now, so the frames are stroked in the coordinates the regions are
    // kept in.
    strokeLinkFrames(context);
}

void ZBDVIPage::strokeLinkFrames(GraphicsContext& context)
{
    QPainter* painter = context.painter();
    const SDVIOutputPrefs& prefs = dviOutputPrefs();
    // Bit 2 decides whether frames are drawn and bit 1 whether they take the preference colour: 3
    // strokes in that colour, 2 in the painter's current pen colour, and 1 draws nothing.
    const uint32_t bits = useColorForOutput(bookPageStatForMask(kBookPagePrinting));
    if (!painter || !prefs.linkLineUseColour || !(bits & 2) || mSpclInfo.linkRegions.count() == 0)
        return;
    GraphicsStateSaver saved(context);
    QPen pen = painter->pen();
    if (bits & 1) {
        const ZRGBA& c = prefs.linkLineColour;
        pen.setColor(QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)));
    }
    pen.setWidthF(0.33);
    pen.setCosmetic(false);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const ZBoxRgnList& regions = mSpclInfo.linkRegions;
    for (uint64_t i = 0; i < regions.count(); ++i)
        if (const std::optional<QPainterPath> outline = regions.regionAtIndex(i)->createOutlinePath(std::nullopt, 0))
            painter->strokePath(*outline, pen);
}

ZBoxRgnList* ZBDVIPage::linkRgnList()
{
    return &mSpclInfo.linkRegions;
}

void ZBDVIPage::trasnformPageFrameInCG(GraphicsContext& context)
{
    const double s = mBook ? mBook->vertScale() : 1.0;
    // The shift comes after the scale and so counts in unscaled page units: with the ink at x = 10
    // and a scale of 2, x = 15 lands at 10. Until pageBounds has measured the ink, the corner is
    // 0, 0 and nothing is shifted.
    context.scale(s, s * mVertScaleRatio);
    context.translate(-mImageFrame.x(), -mImageFrame.y());
}

QRectF ZBDVIPage::pageBounds()
{
    // The width starts at -1, which makes the first call measure; a measured frame is then kept.
    // No page transform is applied here, because that transform itself depends on the result.
    if (!(mImageFrame.width() > 0)) {
        MeasuringGraphicsContext measure;
        const QTransform ctm = measure.transform();
        QRectF device;
        parsePage_inCG_range_ioRec(kDVIBounds, &measure, &device, nullptr);
        mImageFrame = ctm.inverted().mapRect(device);
    }
    // The right and bottom edges stay at the TeX size: ink starting at x = 72 on a page 400 wide
    // gives a width of 328.
    return QRectF(mImageFrame.x(), mImageFrame.y(), mTeXPageSize.width() - mImageFrame.x(),
                  mTeXPageSize.height() - mImageFrame.y());
}

std::optional<ZColor> ZBDVIPage::pageColor()
{
    const ZRGBA& c = mSpclInfo.pageColour;
    if (rgbaIsWhite(c))
        return std::nullopt;
    return ZColor(c.red, c.green, c.blue, c.alpha);
}

std::optional<QByteArray> ZBDVIPage::linkURLStringAtIndex(int64_t index)
{
    QByteArray target;
    SDVIIORec record;
    record.range = {0, NSNotFound};
    record.index = index;
    record.resultString = &target;
    parsePage_inCG_range_ioRec(kDVILink, nullptr, nullptr, &record);
    if (target.isEmpty())
        return std::nullopt;
    return target;
}

ZRange ZBDVIPage::findMark(const QByteArray& name)
{
    const auto& names = mSpclInfo.anchorNames;
    // The parse knows anchors by their index, so the name is looked up first. An unknown name
    // costs no run, and of duplicate names the first wins.
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        return ZRange::notFound();
    ZRange found = ZRange::notFound();
    SDVIIORec record;
    record.range = ZRange::notFound();
    record.index = int64_t(it - names.begin());
    record.resultRange = &found;
    parsePage_inCG_range_ioRec(kDVIAnchor, nullptr, nullptr, &record);
    return found.isNotFound() ? record.range : found;
}

void ZBDVIPage::getText_styleBlocks_eols_withSpace_scale_inRange(
    QString* text, std::vector<std::shared_ptr<ZBStyleBlock>>* styleBlocks, std::vector<uint64_t>* eols, bool withSpace,
    double scale, ZRange range)
{
    // A scale of 0 asks for the font sizes as they stand. Otherwise the book's scale counts too:
    // size 10 at a book scale of 1.2 and a scale of 2 becomes 24.
    const double factor = scale != 0 ? (mBook ? mBook->vertScale() : 1.0) * scale : 1.0;
    if (!withSpace && range == ZRange{0, NSNotFound} && mPageText && text) {
        *text = *mPageText;
        text = nullptr;
    }
    if (!text && !styleBlocks && !eols)
        return;
    std::vector<uint16_t> codes;
    SDVIIORec record;
    record.range = range;
    record.index = 0;
    record.codes = text ? &codes : nullptr;
    record.styleBlocks = styleBlocks;
    record.eols = eols;
    parsePage_inCG_range_ioRec(withSpace ? uint32_t(kDVIText | kDVIStyled) : uint32_t(kDVIText), nullptr, nullptr,
                               &record);
    if (text)
        *text = textFromCodes(codes);
    if (styleBlocks && factor != 1.0) {
        for (auto& block : *styleBlocks) {
            // Blocks are held by shared pointers, so a resized block replaces the old one instead
            // of changing it under other holders.
            if (block)
                block = ZBStyleBlock::styleBlockWithFontSpec_size_color_blockLoc(
                    block->fontSpec(), block->fontSize() * factor, block->fontColor(), block->blockLoc());
        }
    }
}

QString ZBDVIPage::textWithRange_space(ZRange range, bool space)
{
    QString text;
    getText_styleBlocks_eols_withSpace_scale_inRange(&text, nullptr, nullptr, space, 0, range);
    return text;
}

void ZBDVIPage::calcSrcPosition()
{
    if (mSpclInfo.srcSpecials.positionsComputed)
        return;
    parsePage_inCG_range_ioRec(kDVISrc, nullptr, nullptr, nullptr);
    // Set even when the run failed, since its error was caught further down; a broken page is not
    // run again for this.
    mSpclInfo.srcSpecials.positionsComputed = true;
}

bool ZBDVIPage::getSrcInfo_atTextLoc(SSrcInfo* info, uint64_t location)
{
    calcSrcPosition();
    return getSrcInfo(mSpclInfo.srcSpecials, location, info);
}

bool ZBDVIPage::getLastSrcLine_file(int64_t* line, int64_t* fileIndex) const
{
    return getLastSrcLine(mSpclInfo.srcSpecials, fileIndex, line);
}

void ZBDVIPage::addSrcSpcls_withPage(std::vector<SSrcSpclXRec>& array, uint64_t pageIndex)
{
    calcSrcPosition();
    addSrcSpcls(mSpclInfo.srcSpecials, array, int64_t(pageIndex));
}

bool ZBDVIPage::srcInfoIsAlmostEmpty()
{
    const uint64_t records = mSpclInfo.srcSpecials.count();
    // The cheap test on the count spares a text run. After it, each record needs 100 characters: 2
    // records pass with 250 characters but not with 150, and no records always pass.
    if (records > 2)
        return false;
    return records * 100 <= uint64_t(textWithRange_space({0, NSNotFound}, false).size());
}

void ZBDVIPage::getBookMarks_hrefMarks_text(std::vector<ZBBookMarkPtr>& outline, ZHRefMarkList* hrefMarks,
                                            QString* text)
{
    // The caller's lists are lent to the special state for this one run and must be taken back
    // below, or a later run could write through dangling pointers. Href marks are text positions,
    // so gathering them needs the text mode as well.
    mSpclInfo.outlineMarks = &outline;
    mSpclInfo.hrefMarks = hrefMarks;
    std::vector<uint16_t> codes;
    SDVIIORec record;
    record.index = 0;
    record.codes = (hrefMarks && text) ? &codes : nullptr;
    const uint32_t mode = hrefMarks ? (kDVIText | kDVIStyled | kDVIMarks) : kDVIMarks;
    parsePage_inCG_range_ioRec(mode, nullptr, nullptr, &record);
    if (text)
        *text = textFromCodes(codes);
    mSpclInfo.outlineMarks = nullptr;
    mSpclInfo.hrefMarks = nullptr;
}

void ZBDVIPage::getRegion_withRange(ZBoxRegion& region, ZRange range)
{
    // Called for its effect: the page transform below needs the ink's corner, which may not have
    // been measured yet.
    pageBounds();
    MeasuringGraphicsContext measure;
    const QTransform remembered = measure.transform();
    trasnformPageFrameInCG(measure);
    SDVIIORec record;
    record.range = range;
    record.region = &region;
    record.index = -1;
    parsePage_inCG_range_ioRec(kDVIRegion, &measure, nullptr, &record);
    // Only the starting transform is taken off, so the region keeps the book's scale and the ink
    // offset.
    region.applyTransform(remembered.inverted());
}

ZRange ZBDVIPage::selectedRangeInCG(GraphicsContext& context)
{
    SDVIIORec record;
    record.range = ZRange::notFound();
    {
        GraphicsStateSaver saved(&context);
        trasnformPageFrameInCG(context);
        parsePage_inCG_range_ioRec(kDVISelectedRange | kDVIClipTest, &context, nullptr, &record);
    }
    return record.range.isNotFound() ? ZRange::notFound() : record.range;
}

void ZBDVIPage::extendBoxSelection_inCG_extendFlag(QRectF* rect, GraphicsContext& context, bool extend)
{
    // Starts empty and is handed over even when no box matched, so the caller's old rectangle
    // never survives the call.
    QRectF found;
    {
        GraphicsStateSaver saved(&context);
        trasnformPageFrameInCG(context);
        parsePage_inCG_range_ioRec((extend ? kDVIBoxIntersecting : kDVIBoxInside) | kDVIClipTest, &context, &found,
                                   nullptr);
    }
    if (rect)
        *rect = found;
}
