// What a previewer window gives away of its selection: styled text, and pictures of a
// graphics selection (PDF with its links, bitmap PDF or an image format), by Copy, by Save
// Selection As and by dragging.
#include "ZBDrawView.h"

#include "GraphicsContext.h"
#include "StThickCharStroke.h"
#include "ZBBackground.h"
#include "ZApplication.h"
#include "ZAttrString.h"
#include "ZBDVIPage.h"
#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBExportFormats.h"
#include "ZBFileRef.h"
#include "ZBRTFWriter.h"
#include "ZBTempFile.h"
#include "ZBookInterfaces.h"
#include "ZError.h"
#include "ZKitCGContext.h"
#include "ZPDFLinkSink.h"
#include "ZPDFLinkWriter.h"
#include "ZPageOrientation.h"
#include "ZPager.h"
#include "ZPreviewPrefFile.h"
#include "ZPreviewPrefValues.h"
#include "ZSelection.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>

#include <cmath>
#include <memory>

namespace {

// Turns the current selection into bytes as styled text, as a drawing into a PDF, or as a bitmap
// that is stored in an image format or wrapped in a PDF. Graphics output passes two steps:
// bookPageForSelectionWithScale_frame_paper picks the page and its scaled rectangle, then
// drawToSave_Page_inCG_withScale_sourceFrame_paper_drawsBack draws that piece at the origin of a
// context. Copying, saving and dragging differ in the preferences they pass and in where the bytes
// go. Empty data means failure throughout, so a copy that yields none leaves the clipboard as it
// was.
bool copyTurnsQuarter(uint8_t orientation)
{
    return (orientation & 1) != 0;
}

// The image in the format's identifier, with its resolution.
QByteArray copyImageData(const QImage& image, const QString& uti, double dpi)
{
    QImage stamped = image;
    if (dpi > 0) {
        // Qt keeps resolution in dots per metre and an inch is 0.0254 m, so 300 dpi is stored as
        // 11811. With dpi zero or below, the image keeps the resolution it came with.
        const int dpm = int(std::lround(dpi / 0.0254));
        stamped.setDotsPerMeterX(dpm);
        stamped.setDotsPerMeterY(dpm);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The writer knows its formats by their file-name extensions.
    QImageWriter writer(&buffer, zexport::extensionForFormat({uti, false}).toLatin1());
    if (!writer.write(stamped))
        return {};
    return data;
}

// A one-page PDF that holds the image filling a page of its size at the resolution.
QByteArray copyPDFDataFromImage(const QImage& image, double dpiX, double dpiY)
{
    // Written as !(x > 0) so that NaN is refused along with zero and negative values; both
    // resolutions are divisors below.
    if (image.isNull() || !(dpiX > 0) || !(dpiY > 0))
        return {};
    // Pixels become points of 1/72 inch: 600 pixels at 300 dpi give 144 points.
    const QSizeF size(image.width() * 72.0 / dpiX, image.height() * 72.0 / dpiY);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        // The scopes set the order of the ending: the page object goes first, then the context is
        // closed, then the writer is destroyed. Only after that is the buffer closed and its data
        // read, since the writer may still write while it is being finished.
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        PDFGraphicsContext pdf(&writer);
        {
            zkit::ZCGOnePage one(&pdf, QRectF(QPointF(0, 0), size));
            if (QPainter* painter = pdf.painter())
                painter->drawImage(QRectF(QPointF(0, 0), size), image);
        }
        pdf.close();
        takePDFLinksForContext(&pdf);
    }
    buffer.close();
    // The page holds just a picture, so the link list passed on is empty.
    return pdfDataWithLinks(data, {}, size);
}

}  // namespace

void ZBDrawView::installCopyActions()
{
    addResponderAction("copy:", [this](QObject*) { copyViewSelection(); });
    // An action sent without a sender counts as tag 0.
    addResponderAction("copyWithSelMode:", [this](QObject* s) { copyWithSelMode(s ? tagOf(s) : 0); });
    addResponderAction("saveSelectionAs:", [this](QObject*) {
        // The save panel opens only when the switch to graphics mode succeeds; the views are
        // refreshed first so that they show the selection about to be saved.
        if (set_SelMode(ZSelection::kGraphicsMode)) {
            if (mManager)
                mManager->refreshAllViews();
            exportViewSelection();
        }
    });
}

// Returns the styled text of the selected range. Without one, selectionOnly decides: true gives
// nothing, false falls back to the current page. Copy passes false and dragging passes true. A
// page that is not a ZBDVIPage gives nothing either way.
std::optional<ZAttrString> ZBDrawView::attributedStringFromSel_WithSelOnlyFlag(bool selectionOnly) const
{
    if (!mManager)
        return std::nullopt;
    int64_t page = -1;
    ZRange range;
    if (!mManager->getSelectedTextPage_range(&page, &range)) {
        if (selectionOnly)
            return std::nullopt;
        page = currentPage();
        // The range starts at 0 and takes the not-found location as its length, so it names no
        // real end of the text.
        range = ZRange{0, ZRange::notFound().location};
    }
    auto* dvi = dynamic_cast<ZBDVIPage*>(mManager->bookPageAtPage(page));
    if (!dvi)
        return std::nullopt;
    return dvi->attributedTextWithRange_space_scale(range, true, previewPrefs().prefCopyTextScale);
}

// Resolves what is to be drawn. The scale goes in and out: zero or less is replaced by the backing
// scale, and the caller must use the value it gets back. The frame is the selection's rectangle in
// scaled page coordinates, or the whole page from the origin when there is none; at scale 2 a page
// of 612 by 792 gives 1224 by 1584. On a null result the frame and the paper are not set.
ZBBookPage* ZBDrawView::bookPageForSelectionWithScale_frame_paper(double* scale, QRectF* frame, QRectF* paper) const
{
    if (!mManager)
        return nullptr;
    if (*scale <= 0)
        *scale = backingScale();
    const ZSelection& selection = *mManager->selection();
    const int64_t p = selection.page() >= 0 ? selection.page() : currentPage();
    ZBBookPage* page = mManager->bookPageAtPage(p);
    if (!page)
        return nullptr;
    QRectF r;
    if (selection.page() >= 0 && selection.scaledRect(&r, *scale)) {
        *frame = r;
    } else {
        const QRectF whole = page->pageFrame();
        *frame = QRectF(0, 0, whole.width() * *scale, whole.height() * *scale);
    }
    // The paper rectangle is optional and keeps its own origin, which the background placement in
    // the drawing method depends on.
    if (paper) {
        const QRectF b = mManager->pager()->paperBounds(uint64_t(p));
        *paper = QRectF(b.x() * *scale, b.y() * *scale, b.width() * *scale, b.height() * *scale);
    }
    return page;
}

// Draws the part of page p inside src so that its top left corner falls on the context's origin.
// Both src and paper must already be multiplied by scale, as
// bookPageForSelectionWithScale_frame_paper delivers them. Nothing is drawn without a page or a
// painter.
void ZBDrawView::drawToSave_Page_inCG_withScale_sourceFrame_paper_drawsBack(int64_t p, GraphicsContext& context,
                                                                            double scale, const QRectF& src,
                                                                            const QRectF& paper, bool back)
{
    ZBBookPage* page = mManager ? mManager->bookPageAtPage(p) : nullptr;
    QPainter* painter = context.painter();
    if (!page || !painter)
        return;
    const uint8_t x = mManager->pager()->orientationOfPage(uint64_t(p));
    auto contents = [&] {
        painter->save();
        if (x != 0) {
            // The orientation is applied to the box as it will appear, so a quarter turn swaps the
            // sides: a source of 200 by 100 fills a box of 100 by 200. The callers size their
            // bitmap or PDF page by the same rule.
            const QSizeF size = copyTurnsQuarter(x) ? src.size().transposed() : src.size();
            applyOrientation(painter, x, QRectF(QPointF(0, 0), size));
        }
        // QPainter applies the latest transform first, so points are scaled, then shifted, then
        // turned. With scale 2 and src at (180, 80), page point (100, 50) goes to (200, 100) and
        // then to (20, 20). Swapping the two calls would scale the shift as well.
        painter->translate(-src.x(), -src.y());
        painter->scale(scale, scale);
        {
            StThickCharStroke thick(mManager->drawsThickTeXChars());
            page->drawInCG(context);
        }
        painter->restore();
    };
    if (back) {
        // The background is placed by the paper, not by the selection: src is mapped into the
        // turned paper, and the paper is then moved back by that corner. Paper at (-72, -72) with
        // a mapped corner at (100, 50) gives a frame at (-172, -122).
        QRectF s2 = src;
        mapRectByOrientation(x, &s2, paper);
        const QRectF frame(paper.x() - s2.x(), paper.y() - s2.y(), paper.width(), paper.height());
        mManager->background()->verifyFigureBook();
        mManager->drawPage_withBackground_frame(context, page, p, frame, contents);
    } else {
        contents();
    }
    // Cleared on both paths, so the flag does not stay set on the page after this drawing.
    page->setBookPageFlag_forMask(false, kBookPageBackgroundDrawn);
}

// Renders the selection, or the current page when there is none, into a bitmap. A null dpi asks
// for the backing scale. Otherwise dpi is also an output: it receives the resolution really used,
// which the callers need for the size of the result.
QImage ZBDrawView::selectionImageRef_WithDPI_scale_drawsBack_fillsWhite(double* dpi, double scale, bool back,
                                                                        bool white) const
{
    // Pixels per page unit: 300 dpi at scale 1 gives about 4.17. A result of zero is replaced by
    // the backing scale in the next call.
    double k = dpi ? *dpi / 72.0 * scale : 0;
    QRectF frame, paper;
    if (!bookPageForSelectionWithScale_frame_paper(&k, &frame, &paper))
        return {};
    const ZSelection& selection = *mManager->selection();
    const int64_t p = selection.page() >= 0 ? selection.page() : currentPage();
    const uint8_t x = mManager->pager()->orientationOfPage(uint64_t(p));
    // Fractions of a pixel are cut off, so 100.9 becomes 100 and a selection narrower than one
    // pixel yields no image.
    uint64_t w = uint64_t(frame.width()), h = uint64_t(frame.height());
    if (copyTurnsQuarter(x))
        std::swap(w, h);
    // The inverse of the formula for k. A positive dpi comes back as it was, while dpi 0 with a
    // backing scale of 2 and scale 1 comes back as 144.
    if (dpi)
        *dpi = k * 72.0 / scale;
    zkit::ZBitmapContext bitmap;
    if (w == 0 || h == 0 || !bitmap.create(w, h))
        return {};
    GraphicsContext* context = bitmap.cgContext();
    if (!context)
        return {};
    // Must come before the drawing, which goes on top of it.
    if (white && context->painter())
        context->painter()->fillRect(QRectF(0, 0, double(w), double(h)), Qt::white);
    const_cast<ZBDrawView*>(this)->drawToSave_Page_inCG_withScale_sourceFrame_paper_drawsBack(p, *context, k, frame,
                                                                                              paper, back);
    QImage image = bitmap.createImage();
    if (dpi && *dpi > 0) {
        const int dpm = int(std::lround(*dpi / 0.0254));
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
    }
    return image;
}

// Draws the page straight into a PDF instead of going through a bitmap. Here a selection is
// required; there is no fallback to the current page as in
// selectionImageRef_WithDPI_scale_drawsBack_fillsWhite. One scaled unit is one point, so a frame
// of 200 by 100 makes a page of that size.
QByteArray ZBDrawView::selectionPDFData_ViaPDFWithScale(double scale) const
{
    QRectF frame, paper;
    double k = scale;
    if (!mManager || mManager->selection()->page() < 0 ||
        !bookPageForSelectionWithScale_frame_paper(&k, &frame, &paper))
        return {};
    const int64_t p = mManager->selection()->page();
    const uint8_t x = mManager->pager()->orientationOfPage(uint64_t(p));
    const QSizeF box = copyTurnsQuarter(x) ? frame.size().transposed() : frame.size();
    if (box.isEmpty())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    SPDFLinkList links;
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(box, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setCreator(QStringLiteral("Galvora"));
        PDFGraphicsContext pdf(&writer);
        {
            zkit::ZCGOnePage one(&pdf, QRectF(QPointF(0, 0), box));
            const_cast<ZBDrawView*>(this)->drawToSave_Page_inCG_withScale_sourceFrame_paper_drawsBack(p, pdf, k, frame,
                                                                                                      paper, true);
        }
        pdf.close();
        // The links are looked up by the context's address, so they are fetched after the drawing
        // and while the context still exists.
        links = takePDFLinksForContext(&pdf);
    }
    buffer.close();
    // Links outside the selection stay out.
    const QRectF page(QPointF(0, 0), box);
    std::vector<SPDFLink> inside;
    for (SPDFLink& link : links.links) {
        // A link that crosses the edge is cut to the page: on a page of 200 by 100, one at (180,
        // 90) sized 40 by 20 keeps 20 by 10. One wholly outside becomes empty and is dropped.
        link.rect &= page;
        if (!link.rect.isEmpty())
            inside.push_back(link);
    }
    links.links = std::move(inside);
    return pdfDataWithLinks(data, links, box);
}

// Type 2 is the bitmap in a PDF; other types are drawn directly and ignore the dpi. For the
// bitmap, scale enlarges the page and dpi only its detail: 100 units at 300 dpi and scale 2 make
// 833 pixels, or about 200 points.
QByteArray ZBDrawView::selectionPDFData_WithXPDFType_param(int type, const SExporterParam& param) const
{
    if (type != 2)
        return selectionPDFData_ViaPDFWithScale(param.scale);
    double dpi = param.dpi;
    const QImage image = selectionImageRef_WithDPI_scale_drawsBack_fillsWhite(&dpi, param.scale, true, false);
    return copyPDFDataFromImage(image, dpi, dpi);
}

QByteArray ZBDrawView::selectionData_WithUTI(QString* uti) const
{
    const ZBGraphicsFormat& format = copyGraphicsFormat();
    // Set before rendering, so the caller gets the identifier even when the data turns out empty.
    if (uti)
        *uti = format.uti;
    const ZPreviewPrefValues& prefs = previewPrefs();
    if (format.pdfKind() == 0) {
        double dpi = prefs.prefCopyGraphDPI;
        const QImage image = selectionImageRef_WithDPI_scale_drawsBack_fillsWhite(
            &dpi, prefs.prefCopyGraphScale, true, formatNeedsWhiteBackground(format.uti));
        if (image.isNull())
            return {};
        return copyImageData(image, format.uti, dpi);
    }
    return selectionPDFData_WithXPDFType_param(format.pdfKind(), {prefs.prefCopyGraphDPI, prefs.prefCopyGraphScale});
}

bool ZBDrawView::writeSelection_ToFRef_withGraphicsFormat_exporterParam(const QString& path,
                                                                        const ZBGraphicsFormat& format,
                                                                        const SExporterParam& param) const
{
    QByteArray data;
    if (format.pdfKind() != 0) {
        data = selectionPDFData_WithXPDFType_param(format.pdfKind(), param);
    } else {
        double dpi = param.dpi;
        const QImage image = selectionImageRef_WithDPI_scale_drawsBack_fillsWhite(
            &dpi, param.scale, true, formatNeedsWhiteBackground(format.uti));
        if (!image.isNull())
            data = copyImageData(image, format.uti, dpi);
    }
    // Tested before the file is opened for truncation, so this method does not touch an existing
    // file when there is nothing to write.
    if (data.isEmpty())
        return false;
    QFile file(path);
    // A short write counts as failure; the callers then remove the file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

void ZBDrawView::copyViewSelection()
{
    if (!mManager || mManager->selection()->page() < 0)
        return;
    // The clipboard takes ownership at the end of the method. Until then the object belongs to
    // this code, so each early return deletes it.
    auto* mime = new QMimeData;
    if (mManager->selection()->mode() == ZSelection::kTextMode) {
        const std::optional<ZAttrString> text = attributedStringFromSel_WithSelOnlyFlag(false);
        if (!text) {
            delete mime;
            return;
        }
        mime->setText(text->string());
        mime->setData(QStringLiteral("text/rtf"), rtfFromAttributedString(*text));
    } else {
        QString uti;
        const QByteArray data = selectionData_WithUTI(&uti);
        const QString type = pasteboardTypeForUTI(uti);
        if (data.isEmpty() || type.isEmpty()) {
            delete mime;
            return;
        }
        mime->setData(type, data);
    }
    QGuiApplication::clipboard()->setMimeData(mime);
}

void ZBDrawView::copyWithSelMode(long tag)
{
    // The mode is the low byte of the tag: 0x102 selects mode 2. When the mode cannot be set,
    // nothing is copied.
    if (set_SelMode(int(tag & 0xFF))) {
        if (mManager)
            mManager->refreshAllViews();
        copyViewSelection();
    }
}

void ZBDrawView::exportViewSelection()
{
    // The sheet's callback holds the accessory by shared pointer, which keeps it alive until the
    // panel closes. The view is held by a guarded pointer because it may be gone by then; the
    // panel is disposed of in either case.
    auto accessory = std::make_shared<ZBExportAccessory>();
    QFileDialog* panel = accessory->setupSavePanel(window());
    QPointer<ZBDrawView> self(this);
    ::beginSheet(panel, window(), [self, accessory, panel](int code) {
        panel->hide();
        panel->deleteLater();
        if (code != QDialog::Accepted || !self)
            return;
        const QString path = accessory->fileRefForSave();
        if (path.isEmpty())
            return;
        const ZPreviewPrefValues& prefs = previewPrefs();
        if (!self->writeSelection_ToFRef_withGraphicsFormat_exporterParam(
                path, exportGraphicsFormat(), {prefs.prefExportDPI, prefs.prefExportScale})) {
            // A write that stopped halfway may have left a partial file.
            QFile::remove(path);
            alertErrorForWindow(QStringLiteral("Print.CantSaveBitMap"), self->window());
        }
    });
}

// ---- dragging

namespace {

class ZBSelectionDragTracker : public ZBMouseTracker {
public:
    ZBSelectionDragTracker(ZBDrawView* view, const QPointF& start)
        : mView(view), mStart(start), mAlive(std::make_shared<bool>(true))
    {
    }
    ~ZBSelectionDragTracker() override { *mAlive = false; }
    void dragTo(const QMouseEvent& event) override
    {
        // The distance is |dx| + |dy|: a move of 6 and 5 counts as 11. Once started, later moves
        // do nothing.
        if (mStarted || (event.position() - mStart).manhattanLength() < QApplication::startDragDistance())
            return;
        mStarted = true;
        // After this event: the drag runs its own loop until the drop. A gesture that ends
        // first (a release, the focus lost) starts none.
        QPointer<ZBDrawView> view(mView);
        // The callback keeps its own reference to the flag. The destructor sets it to false, so a
        // tracker that has ended is noticed without touching its memory.
        std::shared_ptr<bool> alive = mAlive;
        QTimer::singleShot(0, mView, [view, alive] {
            if (!view || !*alive)
                return;
            // Tracking ends before the drag's loop begins. The callback uses only what it
            // captured, never the tracker itself.
            view->endTracking();
            view->startDragSelection();
        });
    }
    void releaseAt(const QMouseEvent&) override
    {
        if (mStarted)
            return;
        // A click in the selection, not a drag: it selects nothing, as a click elsewhere.
        mView->release_selection();
        if (mView->drawManager())
            mView->drawManager()->refreshAllViews();
    }

private:
    ZBDrawView* mView;
    QPointF mStart;
    bool mStarted = false;
    std::shared_ptr<bool> mAlive;
};

}  // namespace

void ZBDrawView::beginSelectionDrag(const QPointF& viewportPos)
{
    mTracker = std::make_unique<ZBSelectionDragTracker>(this, viewportPos);
}

// Builds the faded picture that follows the pointer. The location receives the lower left corner
// of the selection in view coordinates, and only when an image is returned.
QImage ZBDrawView::imageForDragWithLocation(QPointF* location) const
{
    if (!mManager)
        return {};
    const QRectF r = mManager->selectedRect();
    const int64_t p = mManager->selection()->page();
    if (r.isEmpty() || p < 0)
        return {};
    const QRectF i = mManager->contentToImageTransform(p).mapRect(r);
    if (i.isEmpty())
        return {};
    const bool graphics = mManager->selection()->mode() == ZSelection::kGraphicsMode;
    // The null dpi selects the backing scale. Text is drawn without the background, which leaves
    // the area around the characters out of the picture.
    const QImage image = selectionImageRef_WithDPI_scale_drawsBack_fillsWhite(nullptr, 1.0, graphics, false);
    if (image.isNull())
        return {};
    QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(0.7);
    painter.drawImage(0, 0, image);
    painter.end();
    if (location)
        *location = viewPointFromImagePoint(QPointF(i.x(), i.y() + i.height()));
    return faded;
}

// Writes the selection into the folder under a unique name and returns the path, or an empty
// string on failure. The copy preferences apply here, not those of export.
QString ZBDrawView::namesOfPromisedFilesDroppedAtDestination(const QString& folder)
{
    if (!QFileInfo(folder).isDir() || !mManager)
        return {};
    const ZBGraphicsFormat format = copyGraphicsFormat();
    QString body = QStringLiteral("selection");
    if (ZBook* book = mManager->book())
        if (const ZBFileRefPtr file = book->dataFileRef(); file && !QFileInfo(file->filePath()).fileName().isEmpty())
            body = QFileInfo(file->filePath()).completeBaseName() + QStringLiteral(".sel");
    const ZBFileRefPtr made =
        createUniqueChild(ZBFileRef::fileRefWithPath(folder), body, zexport::extensionForFormat(format), false);
    if (!made)
        return {};
    const ZPreviewPrefValues& prefs = previewPrefs();
    if (!writeSelection_ToFRef_withGraphicsFormat_exporterParam(made->filePath(), format,
                                                                {prefs.prefCopyGraphDPI, prefs.prefCopyGraphScale})) {
        // Removes what was made under that name, so no empty or partial file stays in the folder.
        QFile::remove(made->filePath());
        return {};
    }
    return made->filePath();
}

void ZBDrawView::startDragSelection()
{
    if (!mManager || mManager->selection()->page() < 0)
        return;
    QPointF location;
    auto* mime = new QMimeData;
    const bool text = mManager->selection()->mode() == ZSelection::kTextMode;
    if (text) {
        const std::optional<ZAttrString> styled = attributedStringFromSel_WithSelOnlyFlag(true);
        if (!styled || styled->isEmpty()) {
            delete mime;
            return;
        }
        mime->setText(styled->string());
        mime->setData(QStringLiteral("text/rtf"), rtfFromAttributedString(*styled));
    } else {
        // Written now, into the program's temporary folder: whoever takes the drop gets the file.
        const ZBFileRefPtr temp = temporaryItemsFolderRef();
        const QString file = temp ? namesOfPromisedFilesDroppedAtDestination(temp->filePath()) : QString();
        if (file.isEmpty()) {
            delete mime;
            return;
        }
        mime->setUrls({QUrl::fromLocalFile(file)});
        QString uti;
        const QByteArray data = selectionData_WithUTI(&uti);
        // The picture itself is an addition to the file; if it cannot be made, the drag still goes
        // on with the file's URL.
        if (!data.isEmpty())
            mime->setData(pasteboardTypeForUTI(uti), data);
    }
    // A text drag shows only the selected characters.
    if (text)
        if (auto* dvi = dynamic_cast<ZBDVIPage*>(mManager->bookPageAtPage(mManager->selection()->page())))
            dvi->setTextSelClip(mManager->selection()->range());
    // Drawn after the text clip is set, since the image is rendered from the same page object.
    // Without an image there is no drag.
    const QImage image = imageForDragWithLocation(&location);
    if (image.isNull()) {
        delete mime;
        return;
    }
    auto* drag = new QDrag(this);
    // From here the drag owns the data, so nothing below deletes it.
    drag->setMimeData(mime);
    drag->setPixmap(QPixmap::fromImage(image));
    // Runs until the drop or its cancellation. Only copying is offered, so the target cannot ask
    // for a move.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
