// Fuzz target over DVI files held in memory, opened as the previewer opens them: the trailer,
// postamble and page chain, the prescan of every page, then each page measured, drawn, read
// and linked, every page query in each of its modes, and the whole input run as one page.
#include "DVIDocument.h"
#include "SDVIIORec.h"
#include "TeXBinFolders.h"
#include "ZBDVIPage.h"
#include "ZBTFM.h"
#include "ZBoxRegion.h"
#include "Bundle.h"
#include "GraphicsContext.h"
#include "ZDVIBook.h"
#include "ZDVIPort.h"
#include "ZError.h"
#include "ZHyperStack.h"
#include "ZPageOutput.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

namespace {

// Alerts of broken pages are expected here: they go nowhere.
class SilentPresenter final : public ZAlertPresenter {
public:
    ZWindowFacts windowFacts(const QObject*) override { return {}; }
    void runModalAlert(const QString&) override {}
    void beginSheetAlert(QObject*, const QString&) override {}
    void appendAppConsoleText(const QString&, bool) override {}
};

void queryEveryMode(ZBDVIPage& page)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    PainterGraphicsContext context(&painter);
    painter.setClipRect(QRectF(0, 0, 30, 30));
    page.pageNo();
    page.pageBounds();
    page.drawInCG(context);
    page.setTextSelClip({0, 3});
    page.drawInCG(context);
    page.textWithRange_space({0, NSNotFound}, false);
    page.textWithRange_space({1, 5}, true);
    std::vector<uint64_t> eols;
    QString text;
    page.getText_styleBlocks_eols_withSpace_scale_inRange(&text, nullptr, &eols, true, 2.0, {0, NSNotFound});
    page.calcSrcPosition();
    SSrcInfo info;
    page.getSrcInfo_atTextLoc(&info, 3);
    page.srcInfoIsAlmostEmpty();
    page.linkURLStringAtIndex(0);
    if (!page.spclInfo().anchorNames.empty())
        page.findMark(page.spclInfo().anchorNames.front());
    std::vector<ZBBookMarkPtr> outline;
    ZHRefMarkList marks;
    page.getBookMarks_hrefMarks_text(outline, &marks, &text);
    page.getBookMarks_hrefMarks_text(outline, nullptr, nullptr);
    ZBoxRegion region;
    page.getRegion_withRange(region, {0, 4});
    page.selectedRangeInCG(context);
    QRectF box;
    page.extendBoxSelection_inCG_extendFlag(&box, context, true);
    page.extendBoxSelection_inCG_extendFlag(&box, context, false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Glyphs are rasterised through Qt's fonts, which want an application object; it is never
    // destroyed, since caches of fonts outlive every static of this file.
    static int argc = 1;
    static char name[] = "previewer_dvi_fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    static SilentPresenter presenter;
    setAlertPresenter(&presenter);
    setMissingReporter([](const QString&, const QString&) {});
    setUpDVIFonts(QStringLiteral(ZB_GALVORA_RESOURCE_DIR), QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
    // Caches of fonts made while inputs run hold Qt font engines that cannot be destroyed once
    // Qt's thread storage is gone at exit: leave before their destructors run.
    std::atexit([] { _exit(0); });
    return 0;
}

// The drawing-special inputs of SpclFuzz.cpp, run by this program when ZB_FUZZ_SPECIALS is set.
int spclFuzzOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool specials = std::getenv("ZB_FUZZ_SPECIALS") != nullptr;
    if (specials)
        return spclFuzzOneInput(data, size);
    // Exactly the input's bytes on the heap, so that a read past them is an overrun.
    const std::unique_ptr<DVIDocument> document =
        DVIDocument::openData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (document) {
        for (uint64_t i = 0; i < document->pageCount(); ++i) {
            document->pageSize(i);
            document->pageOrigin(i);
            document->renderPage(i, 4);
            document->pageText(i);
            document->pageLinks(i);
            if (ZBDVIPage* page = document->page(i))
                queryEveryMode(*page);
        }
    }
    // The input as a page of its own, against the fonts of the document when it had any.
    ZBTFMList none;
    ZBTFMList* fonts = document && document->book().fontList() ? document->book().fontList() : &none;
    for (const uint32_t mode : {uint32_t(kDVIPrescan), uint32_t(kDVIDraw), uint32_t(kDVIText | kDVIStyled)}) {
        std::unique_ptr<ZPageOutput> output = makePageOutput(nullptr);
        ZDVIPort port(fonts, *output);
        try {
            int64_t count0 = 0;
            QRectF bounds;
            port.parsePage(data, size, mode, &count0, &bounds, nullptr, nullptr);
        } catch (const ZError&) {
        }
    }
    return 0;
}
